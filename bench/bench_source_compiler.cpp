// The source compiler at book sizes: python3-doc's HTML pages compiled one
// by one into a publisher's text stream (bytes of source a second), and one
// source of a 50 KB and of a 50 MB body, with the peak memory the compile
// adds beyond the source text itself.
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace quil;

const char* const PYTHON_DOCS = "/usr/share/doc/python3-doc/html";

std::vector<std::string> python_pages(uint64_t& bytes)
{
    std::vector<std::string> pages;
    bytes = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(PYTHON_DOCS, ec))
        if (e.is_regular_file() && e.path().extension() == ".html") {
            pages.push_back(e.path().string());
            bytes += e.file_size();
        }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// Loads and compiles one source into the publisher's text stream.
bool compile_source(Publisher& p, const std::string& path)
{
    SourceCompiler c(p);
    String text;
    int32_t code_page = 0;
    return c.load_source(path_from_utf8(path), text, code_page, CODEPAGE_UTF8)
        && c.compile(p.text_stream(), text, code_page, false, false, false);
}

void BM_CompilePythonDocs(benchmark::State& state)
{
    uint64_t bytes = 0;
    std::vector<std::string> pages = python_pages(bytes);
    if (pages.empty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    for (auto _ : state) {
        Publisher p;
        p.reset();
        for (const std::string& page : pages)
            if (!compile_source(p, page)) {
                state.SkipWithError(("not compiled: " + page).c_str());
                return;
            }
        benchmark::DoNotOptimize(p.text_stream().seek(0, 1));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.counters["pages"] = double(pages.size());
}
BENCHMARK(BM_CompilePythonDocs)->Unit(benchmark::kMillisecond)->UseRealTime();

long peak_kb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One source whose body holds paragraphs up to the size asked for.
void BM_CompileOneLargeBody(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    std::filesystem::path file = std::filesystem::temp_directory_path()
        / ("quil-bench-body-" + std::to_string(size) + ".html");
    {
        std::ofstream out(file, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<html><head><title>t</title></head><body><div>";
        // No links: each pending link is a record of the publisher's (its
        // target path with it), which the compiler's own memory is not.
        std::string paragraph = "<p>A paragraph of the body with <b>some</b> markup and "
                                "<i>a few</i> words <span>in it</span>.</p>\n";
        for (size_t written = 0; written < size; written += paragraph.size())
            out << paragraph;
        out << "</div></body></html>";
    }
    long before = peak_kb(), loaded = before, compiled = before;
    for (auto _ : state) {
        Publisher p;
        p.reset();
        SourceCompiler c(p);
        String text;
        int32_t code_page = 0;
        if (!c.load_source(path_from_utf8(file.string()), text, code_page, CODEPAGE_UTF8)) {
            state.SkipWithError("not loaded");
            break;
        }
        loaded = peak_kb();
        if (!c.compile(p.text_stream(), text, code_page, false, false, false)) {
            state.SkipWithError("not compiled");
            break;
        }
        compiled = peak_kb();
    }
    std::filesystem::remove(file);
    // High-water marks: reading the file, then what the compile adds on top.
    state.counters["load_peak_growth_MB"] = double(std::max(0L, loaded - before)) / 1024.0;
    state.counters["compile_peak_growth_MB"] = double(std::max(0L, compiled - loaded)) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_CompileOneLargeBody)
    ->Arg(50 << 10)
    ->Arg(50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace
