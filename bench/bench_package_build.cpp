// Build speed on a package of 2,000 steps, the shape of a large book made
// from XML chapters through one shared process description (each chapter
// read by its step, each page written), with a contents step reading every
// page: collecting and ordering the steps, and a run in which everything is
// up to date.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "markup/markup_document.h"
#include "publish/package/build_process.h"
#include "publish/package/package_document.h"
#include "publish/package/tests/declaring_plugin.h"

using namespace quil;

namespace {

// Times the build machinery on a generated package whose files lie in a scratch folder: 1,999
// chapter steps and one contents step. BigPackage writes the files once and both benchmarks share
// them through big(). One benchmark repeats loading and collecting with a new BuildProcess, the
// other repeats run() on one that is already collected. Both install the plugin hook before any
// build work and clear it after their loops.
constexpr int STEPS = 2000;

// The factory given to the hook; it ignores its argument, so any plugin asked for is a new
// DeclaringPlugin.
std::unique_ptr<BuildPlugin> plugins(const String&)
{
    return std::make_unique<test::DeclaringPlugin>();
}

// Owns the scratch folder: the constructor fills it and the destructor deletes it with all its
// contents.
struct BigPackage {
    std::filesystem::path folder;
    std::filesystem::path opf;
    BigPackage()
    {
        folder = std::filesystem::temp_directory_path()
            / ("quil-bench-build-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        opf = folder / "book.opf";
        std::ofstream out(opf);
        out << "<?xml version=\"1.0\" "
               "encoding=\"utf-8\"?>\n<package><metadata><dc-metadata/></metadata>"
               "<manifest>\n<process-description id=\"xml2html\"><process plugin-id=\"x\" "
               "href=\"*.xml\">"
               "<input href=\"*.xml\"/><stylesheet href=\"book.xsl\"/><output href=\"*.html\" "
               "id=\"*\" "
               "media-type=\"text/html\"/></process></process-description>\n";
        // Starts at 1 and stops below STEPS, which leaves one step of the 2,000 for the contents
        // item.
        for (int i = 1; i < STEPS; ++i)
            out << "<item id=\"ch" << i << "\" href=\"ch" << i
                << ".xml\" process-id=\"xml2html\"/>\n";
        out << "<item id=\"toc\" href=\"toc.xml\" plugin-id=\"x\">";
        // The inputs are the pages the chapter steps put out, so the contents step depends on all
        // 1,999 of them.
        for (int i = 1; i < STEPS; ++i)
            out << "<input href=\"ch" << i << ".html\"/>";
        out << "<output href=\"toc.html\" id=\"tocpage\"/></item>\n</manifest><spine/></package>\n";
        // Closed by hand because the stream would otherwise stay open, perhaps with unwritten
        // text, until the constructor ends.
        out.close();
        // Sources are dated an hour back while the pages keep the present time, so each output is
        // newer than its source and counts as up to date.
        auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        for (int i = 1; i < STEPS; ++i) {
            std::ofstream(folder / ("ch" + std::to_string(i) + ".xml")) << "x";
            std::filesystem::last_write_time(folder / ("ch" + std::to_string(i) + ".xml"), old);
            std::ofstream(folder / ("ch" + std::to_string(i) + ".html")) << "y";
        }
        std::ofstream(folder / "toc.xml") << "x";
        std::filesystem::last_write_time(folder / "toc.xml", old);
        std::ofstream(folder / "toc.html") << "y";
    }
    ~BigPackage() { std::filesystem::remove_all(folder); }
    String path() const
    {
        String s(opf.string().c_str(), CODEPAGE_UTF8);
        s.select_all();
        return s;
    }
};

// Built on first use and, being static, destroyed at normal program exit, which removes the
// folder.
BigPackage& big()
{
    static BigPackage package;
    return package;
}

void BM_CollectAndOrder2000Steps(benchmark::State& state)
{
    set_build_plugin_hook(plugins);
    // Loaded once outside the loop; the timed passes share this document and build their steps
    // from it afresh.
    PackageDocument doc;
    if (!doc.load(big().path())) {
        state.SkipWithError("the package did not load");
        return;
    }
    for (auto _ : state) {
        BuildProcess build;
        // The order matters: load() comes before collect_files(), and the steps are counted after
        // both. A wrong count stops the benchmark rather than timing a smaller build.
        if (!build.load(doc, PackagePathSet(), big().path()) || !build.collect_files()
            || build.steps().size() != STEPS) {
            state.SkipWithError("the build did not collect its steps");
            return;
        }
    }
    set_build_plugin_hook(nullptr);
}
BENCHMARK(BM_CollectAndOrder2000Steps)->Unit(benchmark::kMillisecond);

void BM_RunWith2000StepsUpToDate(benchmark::State& state)
{
    set_build_plugin_hook(plugins);
    PackageDocument doc;
    BuildProcess build;
    // The first run() happens here, untimed, so the loop measures repeated runs on a build that
    // has already been through one.
    if (!doc.load(big().path()) || !build.load(doc, PackagePathSet(), big().path())
        || !build.collect_files() || !build.run()) {
        state.SkipWithError("the first build failed");
        return;
    }
    for (auto _ : state)
        if (!build.run())
            state.SkipWithError("a run failed");
    set_build_plugin_hook(nullptr);
}
BENCHMARK(BM_RunWith2000StepsUpToDate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
