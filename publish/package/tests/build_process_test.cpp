// The build process: loading plugins, collecting and ordering steps, the
// time test, running with its parameters file, reporting and select_items.
#include "publish/package/build_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/thread/progress_task.h"
#include "platform/sys/file_fault.h"
#include "publish/package/build_package_document.h"
#include "publish/package/tests/build_fixture.h"
#include "testsupport/command_output.h"

namespace quil {
namespace {

using test::build_log;
using test::text;
using test::u8s;

// Exercises the package build from manifest text to finished products. A test writes book.opf,
// loads it into m_doc, hands that document to m_build, collects files and steps, and may then run
// them; each stage needs the one before it to have succeeded. Steps are held as element numbers
// that are looked up in m_doc, so the document and the build are loaded together. A recording
// plugin does the work of a converter, and build_log() keeps what it prepared and ran, which is
// how order and skipped steps are checked. The parameters file in the cache folder carries
// knowledge from one run to the next.
class Build : public test::BuildFolder {
protected:
    // Loads the package into m_doc and the build; false when either fails.
    bool load(const std::string& manifest, const std::string& spine = "")
    {
        // The name is the same on each call, so a second load in one test replaces the package
        // while the products and the cache from the first stay in the folder. The tests of
        // repeated runs depend on that.
        m_path = write("book.opf", package(manifest, spine));
        if (!m_doc.load(test::path_string(m_path)))
            return false;
        return m_build.load(m_doc, PackagePathSet(), test::path_string(m_path));
    }
    bool collect(const std::string& manifest, const std::string& spine = "")
    {
        // Collecting is not tried after a failed load, so a false result alone does not tell which
        // stage refused; tests that care look at status() too.
        return load(manifest, spine) && m_build.collect_files();
    }
    std::vector<std::string> step_ids()
    {
        std::vector<std::string> ids;
        for (const BuildProcess::StepRef& s : m_build.steps()) {
            String id;
            // A step whose item has no id shows up as "?" instead of being dropped, so the list
            // keeps one entry for each step.
            ids.push_back(m_doc.get_attribute(uint32_t(s.item_element), String(u"id"), id, false)
                    ? text(id)
                    : "?");
        }
        return ids;
    }
    int notices(int32_t code)
    {
        int n = 0;
        for (const BuildNotice& notice : m_build.notices())
            n += notice.code == code;
        return n;
    }
    // Ages are counted back from m_now, so a negative age lies in the future: -5 makes a file five
    // seconds newer than the start of the test, and so newer than products written moments
    // earlier.
    void set_time(const std::string& name, int seconds_ago)
    {
        std::filesystem::last_write_time(
            folder() / name, m_now - std::chrono::seconds(seconds_ago));
    }
    // Read once for each test, so that two files given the same age get exactly the same time.
    // Asking the clock on each call would break the "equal times" case.
    std::filesystem::file_time_type m_now = std::filesystem::file_time_type::clock::now();

    PackageDocument m_doc;
    BuildProcess m_build;
    std::filesystem::path m_path;
};

// A step of the recording plugin: reads ins, writes outs.
std::string item(const std::string& id, const std::string& ins, const std::string& outs,
    const std::string& plugin = "record")
{
    // The item's href is made from its id and has nothing to do with ins: item("b", "a.html",
    // "b.html") has the href b.src but reads a.html.
    std::string s = "<item id='" + id + "' href='" + id
        + ".src' media-type='text/x-src' plugin-id='" + plugin + "'>";
    // The body sets b before the loop steps to b + 1. For "c.out d.out", a is 0 and b is 5, then a
    // is 6 and b is 11, and a = 12 ends the loop. An empty string gives no inputs.
    for (size_t a = 0, b; a < ins.size(); a = b + 1) {
        b = ins.find(' ', a);
        // The end of the string has to replace npos, because npos + 1 wraps round to 0 and the
        // loop would start over without end.
        if (b == std::string::npos)
            b = ins.size();
        s += "<input href='" + ins.substr(a, b - a) + "'/>";
    }
    for (size_t a = 0, b; a < outs.size(); a = b + 1) {
        b = outs.find(' ', a);
        if (b == std::string::npos)
            b = outs.size();
        std::string out = outs.substr(a, b - a);
        // Each product has its own path as its id, which lets a test look it up with
        // find_product("a.html").
        s += "<output href='" + out + "' id='" + out + "' media-type='text/html'/>";
    }
    return s + "</item>";
}

TEST_F(Build, AnAllPlainPackageHasNoStepsAndRunsWithoutItsCache)
{
    // The second item has no id and is still collected as a file; the id-less item in the test of
    // hrefs and ids, which lacks this type, makes collecting fail.
    ASSERT_TRUE(collect("<item id='a' href='a.html' media-type='text/html'/>"
                        "<item href='sub/b.opf' type='qst-special-child'/>"));
    EXPECT_TRUE(m_build.steps().empty());
    ASSERT_EQ(m_build.files().count(), 2u);
    EXPECT_EQ(m_build.files()[0].kind, BUILD_FILE_PLAIN_ITEM);
    EXPECT_TRUE(m_build.run());
    // With no steps there are no parameters to compare or keep, so a run must not even create the
    // cache folder.
    EXPECT_FALSE(std::filesystem::exists(cache())) << "nothing read or written";
    String path, media;
    // The item's id is "a"; finding it as "A" shows that ids are compared without regard to case.
    EXPECT_TRUE(m_build.find_product(u8s("A"), path, media));
    EXPECT_EQ(text(path), "a.html");
}

TEST_F(Build, LoadingRefusesRepeatedIdsUnknownPluginsAndFailedStarts)
{
    // Two items without an id already count as a repeated id, though a single one loads. Items and
    // process descriptions share one set of ids, as the second case shows. A plugin is looked up
    // whether the item or a process inside it names it, and one that is found but cannot start has
    // an error of its own.
    struct Case {
        const char* manifest;
        int32_t error;
    } cases[] = {
        {"<item href='a'/><item href='b'/>", BUILD_ERR_ID_TWICE},
        {"<item id='x' href='a'/><process-description id='x'/>", BUILD_ERR_ID_TWICE},
        {"<item id='x' href='a' plugin-id='nobody'/>", BUILD_ERR_NO_PLUGIN},
        {"<item id='x' href='a'><process plugin-id='nobody'/></item>", BUILD_ERR_NO_PLUGIN},
        {"<item id='x' href='a' plugin-id='no-init'/>", BUILD_ERR_INIT_FAILED},
        {"<item id='x' href='a' plugin-id='video-convert'/>", BUILD_ERR_NO_PLUGIN},
    };
    // A new document and build for each case keep the status of one failure from passing for the
    // result of the next.
    for (const Case& c : cases) {
        PackageDocument doc;
        BuildProcess build;
        std::filesystem::path p = write("case.opf", package(c.manifest));
        ASSERT_TRUE(doc.load(test::path_string(p))) << c.manifest;
        EXPECT_FALSE(build.load(doc, PackagePathSet(), test::path_string(p))) << c.manifest;
        EXPECT_EQ(build.status().error(), c.error) << c.manifest;
    }
}

TEST_F(Build, OnePluginServesEveryItemNamingItsIdInAnyCase)
{
    ASSERT_TRUE(collect(item("a", "a.src", "a.html") + item("b", "b.src", "b.html", "RECORD")
        + item("c", "c.src", "c.html", "Record")));
    // Three spellings of the same plugin id leave one entry in the log, so the plugin was created
    // once and shared by the three items.
    EXPECT_EQ(build_log().plugins, (std::vector<std::string> {"record"}));
    EXPECT_EQ(step_ids(), (std::vector<std::string> {"a", "b", "c"}));
}

TEST_F(Build, ACommandPluginsCheckFailsAndItsItemIsUsedAsItStands)
{
    // Collecting succeeds although the status holds an error: a failed check costs the item its
    // step, not the whole package its build. Callers therefore cannot take true to mean that
    // nothing was reported.
    ASSERT_TRUE(
        collect("<item id='x' href='x.html' media-type='text/html' plugin-id='cmd:make all'/>"));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_CHECK_FAILED);
    ASSERT_EQ(m_build.files().count(), 1u);
    EXPECT_EQ(m_build.files()[0].kind, BUILD_FILE_PLAIN_ITEM);
    EXPECT_TRUE(m_build.steps().empty());
}

TEST_F(Build, CollectingLeavesOutXmlmakeAndNeedsHrefsAndIds)
{
    // The xmlmake item is skipped without failing the collection, so its id finds no product while
    // the step beside it is collected as usual.
    ASSERT_TRUE(
        collect("<item id='m' href='m.xml' plugin-id='xmlmake'/>" + item("a", "a.src", "a.html")));
    String path, media;
    EXPECT_FALSE(m_build.find_product(u8s("m"), path, media));
    EXPECT_TRUE(m_build.find_product(u8s("a.html"), path, media));
    EXPECT_FALSE(collect("<item id='nohref'/>"));
    EXPECT_FALSE(collect("<item href='noid.html'/>"));
    // Inputs without an output leave nothing to make. That is told through the status, while
    // collecting itself still returns true.
    ASSERT_TRUE(collect("<item id='d' href='d' plugin-id='record'><input href='x'/></item>"));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_ONLY_DEPENDENCIES);
}

TEST_F(Build, APathMadeTwiceOrAnIdNobodyMakesStopsTheOrdering)
{
    // A plain item listing what a later step makes: the product comes second.
    EXPECT_FALSE(collect(
        "<item id='p' href='out.html' media-type='text/html'/>" + item("s", "in.src", "out.html")));
    // The order in the manifest decides. Here the plain item has claimed out.html before the
    // step's output arrives, and a product may not take a path that is already listed.
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_PRODUCED_TWICE);
    // The other way round the plain item refers to the product's file.
    ASSERT_TRUE(collect(
        item("s", "in.src", "out.html") + "<item id='p' href='out.html' media-type='text/html'/>"));
    EXPECT_EQ(step_ids(), (std::vector<std::string> {"s"}));
    // No item or output has the id "ghost". An unknown idref stops the ordering, unlike an unknown
    // href, which may simply be a file on disk.
    EXPECT_FALSE(collect("<item id='s' href='s' plugin-id='record'><input idref='ghost'/><output "
                         "href='o'/></item>"));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_UNKNOWN_ID);
}

TEST_F(Build, StepsThatWaitForEachOtherAreEachToldOnce)
{
    // Step a reads what b makes and b reads what a makes, so neither can ever be first.
    EXPECT_FALSE(collect(item("a", "b.out", "a.out") + item("b", "a.out", "b.out")));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_BLOCKED);
    EXPECT_EQ(notices(BUILD_ERR_BLOCKED), 2) << "a.out and b.out, once each";
    // An input that no step makes does not block anything. It is taken for a source file, even
    // though no such file exists in the folder, and the step keeps its place.
    ASSERT_TRUE(collect(item("a", "nobody-makes.txt", "a.out")));
    EXPECT_EQ(step_ids(), (std::vector<std::string> {"a"}));
}

TEST_F(Build, StepsRunInWavesOfTheirInputs)
{
    // A step joins the first wave after all its inputs are made, and inside a wave the manifest's
    // order is kept. In the first case b and a need only src, and b is listed first; then come d
    // and c, then e, which needs both, then f. The second case tells waves from a plain pass
    // through the manifest: a pass would give a, b, c, but b must wait for the wave after a, so c
    // goes ahead of it. In the third, y has no inputs and starts at once.
    struct Case {
        std::string manifest;
        std::vector<std::string> order;
    } cases[] = {
        {item("f", "e.out", "f.out") + item("e", "c.out d.out", "e.out")
                + item("d", "b.out", "d.out") + item("c", "a.out", "c.out")
                + item("b", "src", "b.out") + item("a", "src", "a.out"),
            {"b", "a", "d", "c", "e", "f"}},
        {item("a", "src", "a.out") + item("b", "a.out", "b.out") + item("c", "src", "c.out"),
            {"a", "c", "b"}},
        {item("x", "y.out", "x.out") + item("y", "", "y.out") + "<item id='src' href='src'/>",
            {"y", "x"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(collect(c.manifest)) << c.manifest;
        EXPECT_EQ(step_ids(), c.order) << c.manifest;
    }
}

TEST_F(Build, TheTimeTestComparesTheNewestInputWithTheOldestOutput)
{
    // A larger age means an older file: ages 10 and 20 are an input written after its output.
    // Equal times count as out of date, since they cannot show which file was written last. A
    // missing file on either side also means the step has to run.
    struct Case {
        const char* name;
        int input_age; // seconds; -1 missing
        int output_age;
        bool out_of_date;
    } cases[] = {
        {"newer input", 10, 20, true},
        {"older input", 20, 10, false},
        {"equal times", 15, 15, true},
        {"missing product", 20, -1, true},
        {"missing input", -1, 10, true},
    };
    for (const Case& c : cases) {
        // Both files go first, so that one left by the previous case cannot stand where this case
        // wants it missing.
        std::filesystem::remove(folder() / "in.src");
        std::filesystem::remove(folder() / "out.html");
        if (c.input_age >= 0) {
            write("in.src", "x");
            set_time("in.src", c.input_age);
        }
        if (c.output_age >= 0) {
            write("out.html", "y");
            set_time("out.html", c.output_age);
        }
        ASSERT_TRUE(collect(item("s", "in.src", "out.html"))) << c.name;
        const BuildProcess::StepRef& s = m_build.steps().at(0);
        EXPECT_EQ(m_build.is_out_of_date(s.item_element, s.step_element), c.out_of_date) << c.name;
    }
    // Numbers that match no step answer true, so doubt leads to running a step rather than
    // skipping it.
    EXPECT_TRUE(m_build.is_out_of_date(12345, 6)) << "an unknown step";
}

// Writes its product with exactly its input's time, as a product written in
// the same clock tick as its input gets.
class SameTickPlugin : public test::RecordingPlugin {
public:
    // Passes "record" to the base class, so the steps made by item() go by the same plugin id as
    // before.
    SameTickPlugin()
        : RecordingPlugin("record")
    {
    }
    // Lets the recording plugin write the product and then sets the product's time back to the
    // input's. The names a.src and a.html are fixed, so it only suits a step that reads the one
    // and writes the other.
    bool run(BuildStep& step) override
    {
        // last_write_time throws when a file is missing, so a failed run has to return before the
        // times are touched.
        if (!RecordingPlugin::run(step))
            return false;
        std::filesystem::path folder = std::filesystem::path(text(step.package_path)).parent_path();
        std::filesystem::last_write_time(
            folder / "a.html", std::filesystem::last_write_time(folder / "a.src"));
        return true;
    }
};

TEST_F(Build, AStepThatRanLeavesItsProductsNewerThanItsInputs)
{
    // The hook has to be in place before collect(), because loading the package is when plugins
    // are looked up and started.
    set_build_plugin_hook([](const String&) -> std::unique_ptr<BuildPlugin> {
        return std::make_unique<SameTickPlugin>();
    });
    write("a.src", "A");
    set_time("a.src", 30);
    ASSERT_TRUE(collect(item("a", "a.src", "a.html")));
    ASSERT_TRUE(m_build.run());
    const BuildProcess::StepRef& s = m_build.steps().at(0);
    // The plugin left both times equal, which the time test calls out of date. The answer can only
    // be false if the build itself moves the product's time past its input's after the step;
    // otherwise the step would run again on each build.
    EXPECT_FALSE(m_build.is_out_of_date(s.item_element, s.step_element));
    EXPECT_GT(std::filesystem::last_write_time(folder() / "a.html"),
        std::filesystem::last_write_time(folder() / "a.src"));
}

TEST_F(Build, ASecondRunRunsNothingAndAChangedProcessRunsAgain)
{
    write("a.src", "A");
    std::string manifest = item("a", "a.src", "a.html") + item("b", "a.html", "b.html");
    ASSERT_TRUE(collect(manifest));
    ASSERT_TRUE(m_build.run());
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"a", "b"}));
    // The recording plugin wraps what it read in its step's id, so the nesting proves that b read
    // a's finished product and not an older file.
    EXPECT_EQ(read(folder() / "b.html"), "b(a(A))");
    EXPECT_EQ(m_build.status().warning(), BUILD_WARN_STEP_RAN);
    int status = 0;
    // An outside parser checks that the saved file is well-formed. xmllint must be installed, or
    // the shell's own failure status fails the test; error output is joined in so that the message
    // shows it.
    std::string lint = test::command_output("xmllint --noout "
            + test::shell_quoted((cache() / "build_parameters.xml").string()) + " 2>&1",
        status);
    EXPECT_EQ(status, 0) << lint;

    // The log outlives a run, so it is cleared before each one whose steps are to be counted.
    build_log().clear();
    ASSERT_TRUE(collect(manifest));
    ASSERT_TRUE(m_build.run());
    EXPECT_TRUE(build_log().ran.empty());

    // An attribute of the step element alone changes nothing; a child does.
    std::string attribute = manifest;
    // The text replaced is 23 characters long and its first match is on item a, which is its own
    // step element. Only what stands inside a step element is kept as its parameters, so a change
    // to the element's own attributes goes unnoticed.
    attribute.replace(attribute.find("media-type='text/x-src'"), 23, "media-type='text/y-src'");
    build_log().clear();
    ASSERT_TRUE(collect(attribute));
    ASSERT_TRUE(m_build.run());
    EXPECT_TRUE(build_log().ran.empty());
    std::string child = manifest;
    // The 21 characters are the whole input element of a. Its new attribute is inside the step, so
    // the stored text no longer matches and a runs; b's parameters are the same, but a.html is now
    // newer than b.html.
    child.replace(child.find("<input href='a.src'/>"), 21, "<input href='a.src' note='new'/>");
    build_log().clear();
    ASSERT_TRUE(collect(child));
    ASSERT_TRUE(m_build.run());
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"a", "b"})) << "b's input was made again";
}

TEST_F(Build, AStepThatReportsAnErrorFailsTheRunAndTheStepsBeforeKeepTheirParameters)
{
    write("a.src", "A");
    ASSERT_TRUE(
        collect(item("a", "a.src", "a.html") + item("b", "a.html", "b.html", "record-reports")));
    // The failure of b must not lose what was recorded for a, which finished before it.
    EXPECT_FALSE(m_build.run());
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_STEP_FAILED);
    build_log().clear();
    ASSERT_TRUE(collect(item("a", "a.src", "a.html") + item("b", "a.html", "b.html", "record")));
    ASSERT_TRUE(m_build.run());
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"b"})) << "a's parameters were kept";
    // A plugin that returns failure and one that only reports an error end in the same status
    // code.
    ASSERT_TRUE(collect(item("c", "a.src", "c.html", "record-fails")));
    EXPECT_FALSE(m_build.run());
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_STEP_FAILED);
}

TEST_F(Build, ProgressWeighsOnlyTheStepsThatRunAndCanStopTheRun)
{
    write("a.src", "A");
    write("b.src", "B");
    std::string manifest = item("a", "a.src", "a.html") + item("b", "b.src", "b.html");
    ASSERT_TRUE(collect(manifest));
    ASSERT_TRUE(m_build.run());
    write("b.src", "B2");
    // The future time makes b.src newer than the b.html just written, so b is the one step that is
    // out of date.
    set_time("b.src", -5);
    build_log().clear();
    ASSERT_TRUE(collect(manifest));
    ProgressRoot root;
    m_build.set_progress(&root);
    ASSERT_TRUE(m_build.run());
    // The progress object is a local that is destroyed before the build, so the build must not
    // keep a pointer to it.
    m_build.set_progress(nullptr);
    EXPECT_EQ(build_log().prepared, (std::vector<std::string> {"b"}));
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"b"}));
    ASSERT_EQ(root.child_count(), 2u);

    ASSERT_TRUE(collect(item("s", "a.src", "s.html", "record-stops")));
    ProgressRoot cancelled;
    // Cancelled before the run begins. The step still starts, as s.html does not exist; its plugin
    // is told false the one time it reports progress, and the run fails.
    cancelled.cancel();
    m_build.set_progress(&cancelled);
    EXPECT_FALSE(m_build.run());
    m_build.set_progress(nullptr);
    EXPECT_EQ(build_log().progress_answers_false, 1);
}

TEST_F(Build, ReportsNameThePluginAndTheItem)
{
    // Loading is enough here, since reporting needs no collected steps.
    ASSERT_TRUE(load(item("a", "a.src", "a.html")));
    BuildPlugin* plugin = nullptr;
    m_build.report(plugin, nullptr, REPORT_INFORMATION, u8s("hello"));
    EXPECT_EQ(m_build.status().warning(), BUILD_WARN_INFORMATION);
    MarkupDocument steps;
    ASSERT_TRUE(m_build.build_step_document(int32_t(m_doc.find_item_node(u8s("a"))), steps, false));
    // The step points into the steps document and does not own it, so the document has to outlive
    // each report made with the step.
    BuildStep step {
        &steps, int32_t(steps.child_element(0, u8s("item"))), String(), String(), &m_build};
    m_build.report(plugin, &step, REPORT_WARNING, u8s("careful"));
    EXPECT_EQ(m_build.status().condition(), BUILD_COND_WARNING);
    // The id in a report is read from the step element at the time of the report. Without it the
    // name is empty, which differs from the "(none)" given when there is no step at all.
    steps.remove_attribute(uint32_t(step.step_element), u8s("id"));
    m_build.report(plugin, &step, REPORT_ERROR, u8s("broken"));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_PLUGIN_REPORTED);
    ASSERT_EQ(m_build.notices().size(), 3u);
    EXPECT_EQ(test::text(string_of(m_build.notices()[0].first)), "plugin(none), item(none): ");
    // The plugin pointer was null in each call, so the name "record" comes from the step.
    EXPECT_EQ(test::text(string_of(m_build.notices()[1].first)), "plugin(record), item(a): ");
    EXPECT_EQ(test::text(string_of(m_build.notices()[2].first)), "plugin(record), item(): ");
    NullBuildSink sink;
    EXPECT_TRUE(sink.progress(nullptr, step, 99));
}

TEST_F(Build, SelectItemsGivesSpinePositions)
{
    ASSERT_TRUE(
        load("<item id='a' href='a.html'/><item id='b' href='b.html'/><item id='c' href='c.html' "
             "title='one'><title>two</title></item>",
            "<itemref idref='b'/><itemref idref='a'/>"));
    ChunkArray<TocSource> list;
    String value_path = u8s("@href");
    ASSERT_TRUE(m_build.select_items(u8s("/package/manifest/item"), &value_path, list));
    ASSERT_EQ(list.count(), 3u);
    // The list follows the manifest, while position is the place in the spine: b is first there
    // and a second, so a has 1 and b has 0. Item c is in no itemref and gets -1.
    EXPECT_EQ(list[0].position, 1);
    EXPECT_EQ(list[1].position, 0);
    EXPECT_EQ(list[2].position, -1);
    EXPECT_EQ(text(list[2].value), "c.html");
    ChunkArray<TocSource> two;
    // Item c has both a title attribute and a title child, so the value path finds two nodes. The
    // selection still returns true, and only the status tells of it.
    String both = u8s("@title|title");
    ASSERT_TRUE(m_build.select_items(u8s("/package/manifest/item"), &both, two));
    EXPECT_EQ(m_build.status().error(), BUILD_ERR_SEVERAL_NODES);
}

TEST_F(Build, ProductsOutsideThePackageAreRefusedAndCleanDeletesOnlyProducts)
{
    std::filesystem::path outside = test::scratch_path("quil-outside-product");
    std::ofstream(outside) << "keep me";
    write("a.src", "A");
    // One product is given by an absolute path and one climbs out with "../..". Either would let a
    // build write, and clean() delete, files that are not the package's.
    ASSERT_TRUE(collect(item("a", "a.src", "a.html")
        + "<item id='evil' href='e' plugin-id='record'><input href='a.src'/><output href='"
        + outside.string() + "'/></item>"
        + "<item id='up' href='u' plugin-id='record'><input href='a.src'/><output "
          "href='../../x'/></item>"));
    // Each refused item gets its own notice, and the good step beside them stays.
    EXPECT_EQ(notices(BUILD_ERR_CHECK_FAILED), 2);
    EXPECT_EQ(step_ids(), (std::vector<std::string> {"a"}));
    ASSERT_TRUE(m_build.run());
    ASSERT_TRUE(std::filesystem::exists(folder() / "a.html"));
    m_build.clean();
    EXPECT_FALSE(std::filesystem::exists(folder() / "a.html"));
    EXPECT_FALSE(std::filesystem::exists(cache() / "build_parameters.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder() / "a.src"));
    EXPECT_EQ(read(outside), "keep me");
    // This file lies outside the fixture's folder, so the test removes it itself.
    std::filesystem::remove(outside);
}

TEST_F(Build, TheParametersFileIsSavedWholeOrNotAtAll)
{
    write("a.src", "A");
    ASSERT_TRUE(collect(item("a", "a.src", "a.html")));
    ASSERT_TRUE(m_build.run());
    std::string before = read(cache() / "build_parameters.xml");
    write("a.src", "changed");
    // Without a newer input the step would be skipped, and there would be no new parameters to
    // save.
    set_time("a.src", -5);
    {
        platform::FileFaultScope faults;
        // With the rename failing, the old parameters file must stay byte for byte, so new
        // contents may only reach its name as the last act of saving. The steps did succeed, so
        // the run is still true, and the loss shows only as a condition.
        faults.arm(platform::FileFault::RENAME, EIO);
        ASSERT_TRUE(collect(item("a", "a.src", "a.html")));
        EXPECT_TRUE(m_build.run());
    }
    EXPECT_EQ(m_build.status().condition(), BUILD_COND_PARAMETERS_NOT_SAVED);
    EXPECT_EQ(read(cache() / "build_parameters.xml"), before);
    // A damaged file is no record: every step runs again.
    write("book_opfcache/build_parameters.xml", "<build-parameters><item id='a'><item");
    build_log().clear();
    // The source has not changed since the last run made a.html, so the unreadable record is what
    // makes the step run.
    ASSERT_TRUE(collect(item("a", "a.src", "a.html")));
    ASSERT_TRUE(m_build.run());
    EXPECT_EQ(build_log().ran, (std::vector<std::string> {"a"}));
}

TEST(BuildParametersFile, StoresStepsByPositionAndGivesTheirText)
{
    // Works on BuildParameters directly, without a package. The inner block ends the first object
    // before the second loads the file, so the last check reads what was saved and not what was
    // still in memory.
    std::filesystem::path p = test::scratch_path("quil-parameters.xml");
    MarkupDocument source;
    String text = u8s("<s1 a='1'><x>one</x></s1><s2><y/></s2><s3>three</s3>");
    text.set_cursor(NO_POSITION, 1);
    source.set_parse_mode(PARSE_XML);
    source.parse(text);
    const MarkupNode& root = source.node_unchecked(0);
    {
        BuildParameters parameters;
        // Loading also tells the object its path, which save() needs since it takes none.
        parameters.load(test::path_string(p));
        parameters.store_step(u8s("item1"), 0, source, int32_t(root.child(0)));
        parameters.store_step(u8s("item1"), 1, source, int32_t(root.child(1)));
        // Storing at a position that is taken replaces the step there: "one" gives way to "three",
        // and position 1 keeps its own.
        parameters.store_step(u8s("item1"), 0, source, int32_t(root.child(2)));
        String stored;
        ASSERT_TRUE(parameters.stored_step_text(u8s("item1"), 0, stored));
        // The text is what stands inside the element. The s3 tags are left out, as were the
        // attributes of s1, which is why changed attributes on a step do not make it run again.
        EXPECT_EQ(test::text(stored), "three");
        ASSERT_TRUE(parameters.stored_step_text(u8s("item1"), 1, stored));
        EXPECT_EQ(test::text(stored), "<y/>");
        EXPECT_FALSE(parameters.stored_step_text(u8s("item1"), 2, stored));
        EXPECT_FALSE(parameters.stored_step_text(u8s("item2"), 0, stored));
        ASSERT_TRUE(parameters.save());
    }
    BuildParameters again;
    again.load(test::path_string(p));
    String stored;
    ASSERT_TRUE(again.stored_step_text(u8s("item1"), 0, stored));
    EXPECT_EQ(test::text(stored), "three");
    std::filesystem::remove(p);
}

} // namespace
} // namespace quil
