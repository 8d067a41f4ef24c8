// Book-file benchmarks: PalmDoc and Huffman/dictionary decoding record by
// record over a 4 MB text, and opening a 10 MB book to serve its first block.
#include "bookfile/book_file_reader.h"
#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palmdoc.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/huff_fixture.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace quil;
using test::Bytes;

constexpr uint32_t RECORD = 4096;

std::string book_text(size_t size)
{
    std::mt19937 rng(42);
    const char* words[] = {"the ", "reader ", "of ", "Quillstone ", "books ", "and ", "pages ",
        "<p>", "</p>\n", "turning ", "words, ", "stone. "};
    std::string t;
    t.reserve(size + 16);
    while (t.size() < size)
        t += words[rng() % 12];
    t.resize(size);
    return t;
}

// A quick PalmDoc compressor (hash of three bytes -> last position) so the
// fixture builds in moments; the decoder's speed is what is measured.
Bytes fast_palmdoc(const uint8_t* in, size_t n)
{
    Bytes out;
    std::vector<int32_t> last(1 << 12, -1);
    size_t i = 0;
    while (i < n) {
        if (i + 3 <= n) {
            uint32_t h = (in[i] * 506832829u ^ in[i + 1] * 2654435761u ^ in[i + 2]) >> 20 & 0xFFF;
            int32_t cand = last[h];
            last[h] = int32_t(i);
            if (cand >= 0 && i - cand <= 2047 && std::memcmp(in + cand, in + i, 3) == 0) {
                size_t len = 3;
                while (len < 10 && i + len < n && in[cand + len] == in[i + len])
                    ++len;
                uint32_t pair = 0x8000 | uint32_t(i - cand) << 3 | uint32_t(len - 3);
                out.push_back(uint8_t(pair >> 8));
                out.push_back(uint8_t(pair));
                i += len;
                continue;
            }
        }
        uint8_t c = in[i];
        if (c == ' ' && i + 1 < n && in[i + 1] >= 0x40 && in[i + 1] < 0x80) {
            out.push_back(uint8_t(in[i + 1] ^ 0x80));
            i += 2;
        } else if (c == 0 || (c >= 9 && c < 0x80)) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(1);
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

struct PalmDocRecords {
    std::vector<Bytes> records;
    PalmDocRecords()
    {
        std::string text = book_text(4 << 20);
        for (size_t at = 0; at < text.size(); at += RECORD)
            records.push_back(fast_palmdoc((const uint8_t*)text.data() + at, RECORD));
    }
};

void BM_PalmDocDecompress(benchmark::State& state)
{
    static PalmDocRecords fixture;
    std::vector<uint8_t> out(2 * RECORD + 32);
    for (auto _ : state) {
        for (const Bytes& r : fixture.records) {
            uint32_t produced = 0;
            palmdoc_decompress(
                r.data(), uint32_t(r.size()), out.data(), uint32_t(out.size()), &produced);
            benchmark::DoNotOptimize(produced);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_PalmDocDecompress)->Unit(benchmark::kMillisecond);

struct HuffRecords {
    std::unique_ptr<test::HuffFixture> huff;
    std::vector<Bytes> records;
    std::vector<HuffCdicTable> tables;
    HuffRecords()
    {
        // Phrases with short codes, bytes with 9-bit codes.
        auto to_bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
        std::vector<test::HuffEntry> phrases = {{3, true, to_bytes("the ")},
            {4, true, to_bytes("reader ")}, {4, true, to_bytes("Quillstone ")},
            {5, true, to_bytes("books ")}, {5, true, to_bytes("pages ")},
            {6, true, to_bytes("and ")}, {6, true, to_bytes("of ")}};
        huff = std::make_unique<test::HuffFixture>(test::HuffFixture::byte_entries(phrases), 8);
        std::string text = book_text(4 << 20);
        const char* words[] = {"the ", "reader ", "Quillstone ", "books ", "pages ", "and ", "of "};
        for (size_t at = 0; at < text.size(); at += RECORD) {
            std::vector<uint32_t> symbols;
            size_t i = at, end = at + RECORD;
            while (i < end) {
                bool matched = false;
                for (uint32_t w = 0; w < 7; ++w) {
                    size_t n = std::strlen(words[w]);
                    if (i + n <= end && text.compare(i, n, words[w]) == 0) {
                        symbols.push_back(w);
                        i += n;
                        matched = true;
                        break;
                    }
                }
                if (!matched)
                    symbols.push_back(7 + uint8_t(text[i++]));
            }
            records.push_back(huff->encode(symbols));
        }
        for (auto& r : huff->cdic_records())
            tables.push_back({r.data() + 16, uint32_t(r.size() - 16)});
    }
};

void BM_HuffCdicDecompress(benchmark::State& state)
{
    static HuffRecords fixture;
    const Bytes& h = fixture.huff->huff_record();
    HuffCdicDecoder decoder;
    decoder.init(fixture.tables.data(), uint32_t(fixture.tables.size()), 8,
        uint32_t(fixture.tables.size() + 1), h.data() + read_be32(&h[16]),
        h.data() + read_be32(&h[20]));
    std::vector<uint8_t> out(RECORD + 64);
    for (auto _ : state) {
        for (const Bytes& r : fixture.records) {
            decoder.set_output(out.data(), RECORD);
            benchmark::DoNotOptimize(decoder.decompress_record(r.data(), uint32_t(r.size())));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_HuffCdicDecompress)->Unit(benchmark::kMillisecond);

struct BigBookFile {
    std::string path;
    BigBookFile()
    {
        path = (std::filesystem::temp_directory_path() / "quil-bench-10mb.quil").string();
        test::BookBuilder b;
        b.spec.compression = 2;
        b.text = book_text(10 << 20);
        test::PdbImage img;
        img.records.push_back(b.record0());
        for (size_t at = 0; at < b.text.size(); at += RECORD)
            img.records.push_back(fast_palmdoc(
                (const uint8_t*)b.text.data() + at, std::min<size_t>(RECORD, b.text.size() - at)));
        img.records.push_back(test::bytes("end"));
        Bytes bytes = img.build();
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), std::streamsize(bytes.size()));
    }
    ~BigBookFile() { std::filesystem::remove(path); }
};

void BM_OpenBookFirstBlock(benchmark::State& state)
{
    static BigBookFile fixture;
    String path = path_from_utf8(fixture.path);
    for (auto _ : state) {
        int32_t code = 0;
        std::unique_ptr<RecordDatabase> db
            = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
        BookFileReader reader;
        if (!db || reader.open(std::move(db), nullptr, 1252, CODEPAGE_UTF16) != BOOK_OK) {
            state.SkipWithError("open failed");
            break;
        }
        TextBlock block;
        if (!reader.get_block(0, &block, 0, false)) {
            state.SkipWithError("no first block");
            break;
        }
        benchmark::DoNotOptimize(block.data[0]);
        reader.release_block(block.id);
    }
}
BENCHMARK(BM_OpenBookFirstBlock)->Unit(benchmark::kMicrosecond);

} // namespace
