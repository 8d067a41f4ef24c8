// The package build end to end: an OEB package over python3-doc's HTML
// pages (copied with their pictures and style sheets into a folder of the
// benchmark's own, as a package lies beside its documents) built into one
// book with compression 1: bytes of source a second, and the peak memory
// beside the compiled text for a quarter, half and all of the pages. Run
// each size in a process of its own for the peak
// (--benchmark_filter=BM_BuildPythonDocsPackage/530).
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quil;
namespace fs = std::filesystem;

const char* const PYTHON_DOCS = "/usr/share/doc/python3-doc/html";

long peak_kb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The pages copied beside a package that names the first count of them.
struct PythonPackage {
    fs::path folder;
    std::string package;
    uint64_t bytes = 0;
    size_t pages = 0;

    explicit PythonPackage(size_t count)
    {
        folder = fs::temp_directory_path() / ("quil-bench-package-" + std::to_string(count));
        fs::remove_all(folder);
        std::vector<fs::path> pages_found;
        std::error_code ec;
        fs::path root = fs::canonical(PYTHON_DOCS, ec);
        if (ec)
            return;
        for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
            fs::path relative = fs::relative(e.path(), root);
            if (!e.is_regular_file())
                continue;
            std::string top = relative.begin()->string();
            bool html = e.path().extension() == ".html";
            if (!html && top != "_images" && top != "_static")
                continue;
            fs::create_directories((folder / relative).parent_path());
            fs::copy_file(e.path(), folder / relative);
            if (html)
                pages_found.push_back(relative);
        }
        std::sort(pages_found.begin(), pages_found.end());
        pages_found.resize(std::min(count, pages_found.size()));
        std::string manifest, spine;
        for (size_t i = 0; i < pages_found.size(); ++i) {
            std::string id = "p" + std::to_string(i);
            manifest += "<item id=\"" + id + "\" href=\"" + pages_found[i].string()
                + "\" media-type=\"text/html\"/>";
            spine += "<itemref idref=\"" + id + "\"/>";
            bytes += fs::file_size(folder / pages_found[i]);
        }
        pages = pages_found.size();
        package = (folder / "python.opf").string();
        std::ofstream(package)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"u\">"
               "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
               "<dc:Title>Python</dc:Title><dc:Language>en</dc:Language></dc-metadata>"
               "<x-metadata><output encoding=\"utf-8\"/></x-metadata></metadata><manifest>"
            << manifest << "</manifest><spine>" << spine << "</spine></package>\n";
    }
    ~PythonPackage() { fs::remove_all(folder); }
};

void BM_BuildPythonDocsPackage(benchmark::State& state)
{
    PythonPackage source(size_t(state.range(0)));
    if (source.pages == 0) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    std::string book = (source.folder / "python.prc").string();
    long before = peak_kb();
    uint64_t text_length = 0;
    for (auto _ : state) {
        Publisher p;
        if (!p.build_package(path_from_utf8(source.package), path_from_utf8(book), 1, 0, false,
                true, false, nullptr, false, nullptr)) {
            state.SkipWithError(("not built: error " + std::to_string(p.status().error())).c_str());
            return;
        }
        text_length = uint64_t(p.body_length());
    }
    long peak = peak_kb();
    state.SetBytesProcessed(int64_t(state.iterations() * source.bytes));
    state.counters["pages"] = double(source.pages);
    state.counters["source_MB"] = double(source.bytes) / 1048576.0;
    state.counters["text_MB"] = double(text_length) / 1048576.0;
    state.counters["peak_growth_MB"] = double(std::max(0L, peak - before)) / 1024.0;
    state.counters["beyond_text_MB"]
        = double(std::max(0L, peak - before)) / 1024.0 - double(text_length) / 1048576.0;
}
BENCHMARK(BM_BuildPythonDocsPackage)
    ->Arg(132)
    ->Arg(265)
    ->Arg(530)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
