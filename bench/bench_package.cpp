// Package speed: a package of 5,000 items loaded, every id looked up (node
// and manifest entry) and saved; the language of a 300 KB file, judged on a
// word list (no language reaches a decision, so the whole sample is read)
// and on an English manual (decided early).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "publish/package/language_detector.h"
#include "publish/package/package_document.h"

using namespace quil;

namespace {

// Measures two separate things: working with a large package document, and detecting a text's
// language. The inputs are scratch files prepared before the timed loops, a generated package for
// the first and the start of an installed text for the second. Both hand paths to the code under
// test, so file access is part of the time.
constexpr int ITEMS = 5000;

// The process id keeps two runs at the same time apart, and the same name gives the same path
// again within one run, which the removal of saved.opf relies on.
std::filesystem::path scratch(const std::string& name)
{
    return std::filesystem::temp_directory_path()
        / ("quil-bench-package-" + std::to_string(::getpid()) + "-" + name);
}

String path_string(const std::filesystem::path& p)
{
    String s(p.string().c_str(), CODEPAGE_UTF8);
    s.select_all();
    return s;
}

std::filesystem::path large_package()
{
    // The static initializer writes the file on the first call; later calls just return its path.
    // The stream closes when the lambda ends, so the file is complete before anyone gets the path.
    static std::filesystem::path path = [] {
        std::filesystem::path p = scratch("large.opf");
        std::ofstream out(p, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"uid\">\n"
               " <metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
               "<dc:Title>A large book</dc:Title></dc-metadata><x-metadata>"
               "<output content-type=\"text/x-oeb1-document\"/></x-metadata></metadata>\n "
               "<manifest>\n";
        // Every fifth item is a picture, and %20 puts an escaped space into both path parts. Item
        // 100 is part%203/chapter%20100.html with type image/jpeg.
        for (int i = 1; i <= ITEMS; ++i)
            out << "  <item id=\"item" << i << "\" href=\"part%20" << i % 97 << "/chapter%20" << i
                << ".html\" media-type=\"" << (i % 5 ? "text/html" : "image/jpeg") << "\"/>\n";
        out << " </manifest>\n <spine>\n";
        // Items 1, 6, 11 up to 4996: 1,000 entries, none a multiple of 5, so the spine names text
        // items and no pictures.
        for (int i = 1; i <= ITEMS; i += 5)
            out << "  <itemref idref=\"item" << i << "\"/>\n";
        out << " </spine>\n <guide/>\n</package>\n";
        return p;
    }();
    return path;
}

void BM_PackageLoadLookUpAndSave(benchmark::State& state)
{
    String path = path_string(large_package());
    String saved = path_string(scratch("saved.opf"));
    std::vector<String> ids;
    // The ids are made ahead of the loop, so building strings is not counted as lookup time.
    for (int i = 1; i <= ITEMS; ++i) {
        String id(("item" + std::to_string(i)).c_str(), CODEPAGE_UTF8);
        id.select_all();
        ids.push_back(id);
    }
    for (auto _ : state) {
        PackageDocument doc;
        if (!doc.load(path)) {
            state.SkipWithError("the package did not load");
            return;
        }
        String href, media;
        for (const String& id : ids) {
            benchmark::DoNotOptimize(doc.find_item_node(id));
            benchmark::DoNotOptimize(doc.find_manifest_item(id, href, media));
        }
        doc.save(saved);
    }
    std::filesystem::remove(scratch("saved.opf"));
}
BENCHMARK(BM_PackageLoadLookUpAndSave)->Unit(benchmark::kMillisecond);

// The first 300 KB of a real text, copied into a scratch file.
std::filesystem::path sample(const char* source, const std::string& name)
{
    std::ifstream in(source, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    // The minimum keeps resize() from padding a shorter text with zero bytes.
    bytes.resize(std::min<size_t>(bytes.size(), LANGUAGE_SAMPLE_BYTES));
    std::filesystem::path p = scratch(name);
    // The temporary stream closes at the end of this statement, so the file can be measured and
    // read as soon as the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

void language_of(benchmark::State& state, const char* source, const char* name)
{
    std::filesystem::path p = sample(source, name);
    // A source that can't be opened gives an empty sample, which this limit catches along with
    // texts too short to be useful.
    if (std::filesystem::file_size(p) < 10000) {
        state.SkipWithError("the sample text is missing");
        return;
    }
    String path = path_string(p);
    uint16_t language = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(language = LanguageDetector::detect_file_language(path));
    state.counters["language"] = language;
    // The size has to be taken before the file is removed below.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(p)));
    std::filesystem::remove(p);
}

void BM_LanguageOfAWordList(benchmark::State& state)
{
    language_of(state, "/usr/share/dict/american-english", "words.txt");
}
BENCHMARK(BM_LanguageOfAWordList)->Unit(benchmark::kMillisecond);

void BM_LanguageOfAManual(benchmark::State& state)
{
    language_of(state, "/usr/share/doc/python3-doc/html/library/stdtypes.html", "manual.html");
}
BENCHMARK(BM_LanguageOfAManual)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
