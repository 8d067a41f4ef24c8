// Opening a 3 MB book to its first page as the reader opens one: the text
// of Debian's licence files (/usr/share/common-licenses, in name order,
// repeated to 3 MB) as a compressed PalmDoc document, which the reader lays
// out as plain text, and the same text as a compressed markup book, with
// the real fonts on pages of 1920 x 1080 and a 16-pixel face. The plain
// text's content kind is told from the head of its text, so the two open
// alike.
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tools/page_renderer.h"
#include "testsupport/book_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quil;

constexpr size_t BOOK_BYTES = 3u * 1024 * 1024;
constexpr int32_t W = 1920, H = 1080;
constexpr const char LICENCES[] = "/usr/share/common-licenses";

const std::string& licence_text()
{
    static const std::string text = [] {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(LICENCES, error))
            if (entry.is_regular_file(error))
                files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::string all;
        while (!files.empty() && all.size() < BOOK_BYTES)
            for (const std::string& f : files)
                all += test::read_file(f) + "\n";
        if (all.size() > BOOK_BYTES)
            all.resize(all.rfind('\n', BOOK_BYTES) + 1);
        return all;
    }();
    return text;
}

const std::vector<uint8_t>& image_of(bool markup)
{
    static const std::vector<uint8_t> plain = test::palmdoc_document(licence_text(), true).build();
    static const std::vector<uint8_t> book = [] {
        test::BookBuilder b;
        b.spec.compression = 2;
        b.text = test::html_of_plain_text(licence_text());
        return b.image().build();
    }();
    return markup ? book : plain;
}

// Arg 0: the PalmDoc document; 1: the markup book.
void BM_OpenToFirstPage(benchmark::State& state)
{
    const bool markup = state.range(0) == 1;
    const std::vector<uint8_t>& image = image_of(markup);
    if (licence_text().empty()) {
        state.SkipWithError("no licence texts under /usr/share/common-licenses");
        return;
    }
    for (auto _ : state) {
        BookFileReader reader;
        PageRenderer renderer(W, H, false);
        auto db = std::make_unique<PdbReader>();
        std::string error;
        const bool ok = db->open_memory(image.data(), image.size())
            && reader.open(std::move(db), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) == BOOK_OK
            && renderer.open(reader, &reader, error)
            && renderer.formatter().ensure_next_record(
                uint32_t(renderer.formatter().current_page_offset()), 0);
        if (!ok || reader.content_kind() != (markup ? SOURCE_MARKUP : SOURCE_TEXT)) {
            state.SkipWithError("the book does not open as it should");
            return;
        }
    }
    state.counters["text bytes"] = double(licence_text().size());
}
BENCHMARK(BM_OpenToFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
