// The build's out-of-date decisions and order beside GNU make's: the same
// steps written as a Makefile (grouped targets for steps with several
// products), the file times set with touch -d at distinct seconds, and the
// steps make runs, in a copy of the folder with recipes that touch their
// targets, compared with those the build runs, over a table of scenarios.
// (make -n does not carry a grouped target's remaking on to the targets
// that depend on it; a real run does.) The build's order is by waves,
// make's depth first, so the order is checked against the graph instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "publish/package/tests/build_fixture.h"
#include "testsupport/command_output.h"

namespace quil {
namespace {

using test::build_log;
using test::command_output;
using test::shell_quoted;

struct Step {
    std::string id;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

const std::vector<Step> GRAPH = {
    {"f", {"d.out", "e2.out"}, {"f.out"}},
    {"a", {"src1.txt"}, {"a.out"}},
    {"b", {"src2.txt"}, {"b.out"}},
    {"c", {"a.out"}, {"c.out"}},
    {"d", {"a.out", "b.out"}, {"d.out"}},
    {"e", {"c.out"}, {"e1.out", "e2.out"}},
};

class BuildBesideMake : public test::BuildFolder {
protected:
    void SetUp() override
    {
        test::BuildFolder::SetUp();
        std::string manifest, makefile = "all:";
        for (const Step& s : GRAPH)
            for (const std::string& out : s.outputs)
                makefile += " " + out;
        makefile += "\n";
        for (const Step& s : GRAPH) {
            manifest += "<item id='" + s.id + "' href='" + s.id + ".step' plugin-id='record'>";
            for (const std::string& in : s.inputs)
                manifest += "<input href='" + in + "'/>";
            for (const std::string& out : s.outputs)
                manifest += "<output href='" + out + "'/>";
            manifest += "</item>";
            std::string targets;
            for (const std::string& out : s.outputs)
                targets += (targets.empty() ? "" : " ") + out;
            std::string inputs;
            for (const std::string& in : s.inputs)
                inputs += " " + in;
            makefile += targets + (s.outputs.size() > 1 ? " &:" : ":") + inputs + "\n\t@touch "
                + targets + "; echo step " + s.id + "\n";
        }
        m_package = write("book.opf", package(manifest));
        write("Makefile", makefile);
        write("src1.txt", "one");
        write("src2.txt", "two");
        m_base = std::time(nullptr) - 100000;
    }

    // Every source at the base time, every product later in graph order,
    // at distinct seconds: everything up to date for make and the build.
    void settle()
    {
        touch("src1.txt", 0);
        touch("src2.txt", 1);
        int second = 10;
        for (const char* order : {"a", "b", "c", "d", "e", "f"})
            for (const Step& s : GRAPH)
                if (s.id == order)
                    for (const std::string& out : s.outputs)
                        if (std::filesystem::exists(folder() / out))
                            touch(out, second++);
    }
    void touch(const std::string& name, int second)
    {
        std::time_t t = m_base + second;
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::gmtime(&t));
        int status = 0;
        std::string out = command_output("TZ=UTC touch -d " + shell_quoted(stamp) + " "
                + shell_quoted((folder() / name).string()) + " 2>&1",
            status);
        ASSERT_EQ(status, 0) << out;
    }
    std::set<std::string> make_runs()
    {
        std::filesystem::path copy = folder() / "make";
        std::filesystem::remove_all(copy);
        int status = 0;
        std::string out = command_output("mkdir " + shell_quoted(copy.string()) + " && find "
                + shell_quoted(folder().string()) + " -maxdepth 1 -type f -exec cp -p {} "
                + shell_quoted(copy.string()) + " ';' && make -C " + shell_quoted(copy.string())
                + " all 2>&1",
            status);
        EXPECT_EQ(status, 0) << out;
        std::set<std::string> steps;
        size_t at = 0;
        while ((at = out.find("\nstep ", at)) != std::string::npos) {
            at += 6;
            steps.insert(out.substr(at, out.find('\n', at) - at));
        }
        return steps;
    }
    std::vector<std::string> build()
    {
        build_log().clear();
        PackageDocument doc;
        BuildProcess process;
        String path = test::path_string(m_package);
        EXPECT_TRUE(doc.load(path));
        EXPECT_TRUE(process.load(doc, PackagePathSet(), path));
        EXPECT_TRUE(process.collect_files());
        EXPECT_TRUE(process.run()) << process.status().error();
        int status = 0;
        std::string lint = command_output("xmllint --noout "
                + shell_quoted((folder() / "book_opfcache/build_parameters.xml").string())
                + " 2>&1",
            status);
        EXPECT_EQ(status, 0) << lint;
        return build_log().ran;
    }
    // Every step after the steps whose products it reads.
    void expect_graph_order(const std::vector<std::string>& ran)
    {
        std::map<std::string, std::string> maker;
        for (const Step& s : GRAPH)
            for (const std::string& out : s.outputs)
                maker[out] = s.id;
        for (size_t i = 0; i < ran.size(); ++i)
            for (const Step& s : GRAPH)
                if (s.id == ran[i])
                    for (const std::string& in : s.inputs) {
                        auto m = maker.find(in);
                        if (m == maker.end())
                            continue;
                        auto at = std::find(ran.begin(), ran.end(), m->second);
                        EXPECT_TRUE(at == ran.end() || size_t(at - ran.begin()) < i)
                            << ran[i] << " ran before " << m->second;
                    }
    }

    std::filesystem::path m_package;
    std::time_t m_base = 0;
};

TEST_F(BuildBesideMake, TheBuildRunsWhatMakeWouldRun)
{
    struct Scenario {
        const char* name;
        const char* file; // touched at the second, or deleted when second is -1
        int second;
    } scenarios[] = {
        {"fresh folder", nullptr, 0},
        {"nothing changed", nullptr, 0},
        {"one input touched", "src2.txt", 500},
        {"a product deleted", "d.out", -1},
        {"a middle product touched", "c.out", 600},
        {"the first input touched", "src1.txt", 700},
        {"nothing changed again", nullptr, 0},
    };
    for (const Scenario& s : scenarios) {
        settle();
        if (s.file && s.second < 0)
            std::filesystem::remove(folder() / s.file);
        else if (s.file)
            touch(s.file, s.second);
        std::set<std::string> expected = make_runs();
        std::vector<std::string> ran = build();
        EXPECT_EQ(std::set<std::string>(ran.begin(), ran.end()), expected) << s.name;
        EXPECT_EQ(ran.size(), expected.size()) << s.name << ": a step ran twice";
        expect_graph_order(ran);
        std::printf("%-26s make %zu steps, build %zu\n", s.name, expected.size(), ran.size());
    }
}

} // namespace
} // namespace quil
