// The HTML build and book scripts at book sizes: one 10 MB HTML file of
// python3-doc's page bodies built into a book with PalmDoc compression end to
// end (bytes of source a second), and 10 MB of page script (python3-doc's
// own script code as the bodies of "f_" functions) cleaned and scanned for
// its functions.
#include "core/files/path_text.h"
#include "publish/publisher/html_build.h"
#include "publish/publisher/scripts.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quil;

const char* const PYTHON_DOCS = "/usr/share/doc/python3-doc/html";
constexpr size_t TARGET_BYTES = 10u << 20;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bodies of python3-doc's pages, in name order, until there are 10 MB.
std::string python_bodies()
{
    std::vector<std::filesystem::path> pages;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(PYTHON_DOCS, ec))
        if (e.is_regular_file() && e.path().extension() == ".html")
            pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    std::string out;
    for (const auto& page : pages) {
        std::string text = read_file(page);
        size_t open = text.find("<body");
        open = open == std::string::npos ? open : text.find('>', open);
        size_t close = text.rfind("</body>");
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        out.append(text, open + 1, close - open - 1);
        if (out.size() >= TARGET_BYTES)
            break;
    }
    return out;
}

void BM_BuildHtmlFile(benchmark::State& state)
{
    std::string body = python_bodies();
    if (body.size() < TARGET_BYTES) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "quil-bench-html";
    std::filesystem::create_directories(folder);
    std::string source = (folder / "book.html").string();
    std::ofstream(source, std::ios::binary)
        << "<!DOCTYPE html><html><head><meta charset=\"utf-8\" /><title>Python pages</title>"
           "</head><body>"
        << body << "</body></html>";
    const uint64_t bytes = std::filesystem::file_size(source);
    std::string book = (folder / "book.prc").string();
    for (auto _ : state) {
        if (!build_html_file(path_from_utf8(source), path_from_utf8(book), 1, 2, false, true, false,
                nullptr, false)) {
            state.SkipWithError("not built");
            break;
        }
    }
    state.counters["book_MB"] = double(std::filesystem::file_size(book)) / (1 << 20);
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_BuildHtmlFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// python3-doc's script code (comments, strings, nested blocks) as the bodies
// of numbered functions, until there are 10 MB.
std::string page_script(uint32_t& functions)
{
    std::string code;
    for (const char* name : {"searchtools.js", "doctools.js", "sidebar.js", "menu.js"})
        code += read_file(std::filesystem::path(PYTHON_DOCS) / "_static" / name) + "\n";
    std::string out = "<!--\n";
    functions = 0;
    while (!code.empty() && out.size() < TARGET_BYTES) {
        out += "function f_part" + std::to_string(functions++) + "(query, options)\n{\n";
        out += code;
        out += "\n}\n\n";
    }
    return out;
}

void BM_CleanAndScanScript(benchmark::State& state)
{
    uint32_t expected = 0;
    std::string script = page_script(expected);
    String text;
    text.assign(script.data(), uint32_t(script.size()), CODEPAGE_UTF8);
    uint32_t found = 0;
    for (auto _ : state) {
        ScriptFunctionList list;
        int32_t line = 0;
        list.parse(text, &line, list.status());
        if (!list.status().ok()) {
            state.SkipWithError(("script error " + std::to_string(list.status().error())).c_str());
            break;
        }
        found = list.functions().count();
        benchmark::DoNotOptimize(list.cleaned_text().byte_length());
    }
    if (found != expected)
        state.SkipWithError("functions missed");
    state.counters["functions"] = double(found);
    state.SetBytesProcessed(int64_t(state.iterations() * script.size()));
}
BENCHMARK(BM_CleanAndScanScript)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
