// Huffman/dictionary compression of 10 MB of English text (the reStructured
// sources of the Python manual, in file order) in 4096-byte records: the
// compression's speed, its size beside PalmDoc's, and the reader's decoder
// on the records it wrote beside zstd on the same 4 KB texts. The 20 MB
// licence text of the book-write benchmark is compressed too and read back
// record by record.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_licence_text.h"
#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "publish/compiler/huff_cdic_compressor.h"
#include "publish/compiler/palmdoc_compress.h"

using namespace quil;

namespace {

// The book compressor, the PalmDoc and zstd comparisons and the decoder's output limit share this
// piece size, so their figures describe the same cuts of text. Changing it changes all of them
// together.
constexpr uint32_t RECORD = 4096;
// QUIL_BENCH_HUFF_MB sets another size for quick looks.
size_t text_bytes()
{
    const char* mb = std::getenv("QUIL_BENCH_HUFF_MB");
    // Unset gives 10 << 20 = 10,485,760 bytes. atoi yields 0 for words that are not a number, and
    // the max lifts that, zero and negatives to 1 MB.
    return (mb ? size_t(std::max(1, std::atoi(mb))) : 10u) << 20;
}

const std::string& text()
{
    // Built on the first call and kept for the whole run, so pointers into it stay good. The
    // benchmarks call text() before their timed loops, which keeps the file reading out of the
    // measurement.
    static std::string t = [] {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(
                 "/usr/share/doc/python3.11/html/_sources"))
            if (e.is_regular_file() && e.path().extension() == ".txt")
                files.push_back(e.path().string());
        // Directory iteration has no fixed order. Sorting makes the same files give the same text
        // on every run, without which the book hash and the percentages could not be compared
        // between runs.
        std::sort(files.begin(), files.end());
        std::string out;
        const size_t wanted = text_bytes();
        // When one round of the files is too short, the round starts again and the text repeats.
        // An empty list ends the loop at once and leaves the text empty.
        while (out.size() < wanted && !files.empty())
            for (const std::string& f : files) {
                std::ifstream in(f, std::ios::binary);
                out.append(std::istreambuf_iterator<char>(in), {});
                if (out.size() >= wanted)
                    break;
            }
        // The last file usually overshoots, so the tail is cut off. The min keeps resize from
        // padding a short text with zero bytes.
        out.resize(std::min(out.size(), wanted));
        return out;
    }();
    return t;
}

// One compressed book: the three databases the compressor fills, and its figures. Only written()
// sets ok; the benchmarks that fill a Written themselves test the result of compress directly.
struct Written {
    std::unique_ptr<RecordDatabase> dictionary
        = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    std::unique_ptr<RecordDatabase> huffman = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    std::unique_ptr<RecordDatabase> records = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    uint32_t passes = 0;
    uint64_t total = 0;
    bool ok = false;
};

// Copies the bytes before the record is released, so the result does not depend on the database's
// buffer. The index must name an existing record, because the pointer is used straight away.
std::vector<uint8_t> record(RecordDatabase& db, uint16_t i)
{
    PdbRecord* r = db.get_record(i, false);
    std::vector<uint8_t> bytes(r->data(), r->data() + r->size());
    db.release_record(r, false);
    return bytes;
}

Written& written()
{
    // The compression runs once, at the first call, and the outcome is kept even when it failed.
    // Callers must therefore look at ok before they read the databases.
    static Written w = [] {
        Written out;
        const std::string& t = text();
        HuffCdicCompressor c(
            reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size()), RECORD);
        out.ok = !c.compress(*out.dictionary, *out.huffman, *out.records);
        out.passes = c.passes();
        out.total = c.total_bytes();
        return out;
    }();
    return w;
}

// Each piece is compressed on its own and only its length is kept; the next piece overwrites the
// buffer. A text of 10,000 bytes is cut into 4096, 4096 and 1808.
uint64_t palmdoc_bytes(const uint8_t* t, size_t size)
{
    std::vector<uint8_t> out(2 * RECORD);
    uint64_t total = 0;
    for (size_t at = 0; at < size; at += RECORD)
        total
            += palmdoc_compress(t + at, out.data(), uint32_t(std::min<size_t>(RECORD, size - at)));
    return total;
}

uint64_t palmdoc_bytes()
{
    const std::string& t = text();
    return palmdoc_bytes(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

// FNV-1a over every record of the three databases, each record's size
// first: equal hashes before and after a change mean the same book.
uint64_t book_hash(Written& w)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // The order of the databases is part of the hash: changing it gives another value for the same
    // book.
    for (RecordDatabase* db : {w.records.get(), w.dictionary.get(), w.huffman.get()})
        for (uint16_t i = 0; i < db->record_count(); ++i) {
            std::vector<uint8_t> bytes = record(*db, i);
            uint8_t size[4];
            // Hashing the size marks where each record ends. Without it, records "ab" and "c"
            // would hash the same as "a" and "bc".
            write_u32_be(size, uint32_t(bytes.size()));
            for (uint8_t b : size)
                mix(b);
            for (uint8_t b : bytes)
                mix(b);
        }
    return h;
}

// The reader's decoder over the dictionary and code records written.
struct Reading {
    // The views point into the buffers of tables, and the decoder is given pointers into huff, so
    // neither may change while the decoder is in use. A copied Reading would still have views into
    // the original's bytes.
    std::vector<std::vector<uint8_t>> tables;
    std::vector<HuffCdicTable> views;
    std::vector<uint8_t> huff;
    HuffCdicDecoder decoder;
    explicit Reading(Written& w)
    {
        for (uint16_t i = 0; i < w.dictionary->record_count(); ++i)
            tables.push_back(record(*w.dictionary, i));
        // The big-endian word at byte 4 says where the view starts, and the rest of the record
        // belongs to it: a record of 1000 bytes with 16 there gives 984 bytes from offset 16.
        for (auto& t : tables)
            views.push_back({t.data() + read_be32(&t[4]), uint32_t(t.size() - read_be32(&t[4]))});
        huff = record(*w.huffman, 0);
        // Needs at least one dictionary record, since a word of the first is read here. The two
        // offsets taken from the huffman record count from that record's own start.
        decoder.init(views.data(), uint32_t(views.size()), read_be32(&tables[0][12]),
            uint32_t(views.size() + 1), huff.data() + read_be32(&huff[16]),
            huff.data() + read_be32(&huff[20]));
    }
};

void BM_HuffCdicCompress10MB(benchmark::State& state)
{
    const std::string& t = text();
    uint64_t total = 0;
    uint32_t passes = 0;
    uint64_t hash = 0;
    for (auto _ : state) {
        // New databases for each pass, so no records from an earlier pass reach the hash.
        Written w;
        HuffCdicCompressor c(
            reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size()), RECORD);
        if (c.compress(*w.dictionary, *w.huffman, *w.records)) {
            state.SkipWithError("the compression fell back or failed");
            return;
        }
        total = c.total_bytes();
        passes = c.passes();
        // Hashing copies and walks every record, so the clock is stopped for it.
        state.PauseTiming();
        hash = book_hash(w);
        state.ResumeTiming();
    }
    char label[32];
    std::snprintf(label, sizeof label, "book %016llx", static_cast<unsigned long long>(hash));
    state.SetLabel(label);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
    uint64_t palmdoc = palmdoc_bytes();
    // With 10 MB of text, 4 MB from this compressor and 5 MB from PalmDoc, the three figures are
    // 40, 50 and 80.
    state.counters["text %"] = 100.0 * double(total) / double(t.size());
    state.counters["PalmDoc text %"] = 100.0 * double(palmdoc) / double(t.size());
    state.counters["of PalmDoc %"] = 100.0 * double(total) / double(palmdoc);
    state.counters["writing passes"] = passes;
}
// Wall time: parts of the compression run on several threads.
BENCHMARK(BM_HuffCdicCompress10MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_HuffCdicDecodeWritten(benchmark::State& state)
{
    Written& w = written();
    if (!w.ok) {
        state.SkipWithError("the compression fell back or failed");
        return;
    }
    Reading reading(w);
    HuffCdicDecoder& decoder = reading.decoder;
    // The records are copied out beforehand, so the loop times decoding and not database access.
    std::vector<std::vector<uint8_t>> records;
    for (uint16_t i = 0; i < w.records->record_count(); ++i)
        records.push_back(record(*w.records, i));
    std::vector<uint8_t> out(RECORD + 64);
    uint64_t produced = 0;
    for (auto _ : state)
        for (const auto& r : records) {
            // Points the output back to the start of the buffer, so each record overwrites the one
            // before. The bytes are not compared here; the licence benchmark does that.
            decoder.set_output(out.data(), RECORD);
            produced += decoder.decompress_record(r.data(), uint32_t(r.size()));
        }
    benchmark::DoNotOptimize(produced);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text().size()));
}
BENCHMARK(BM_HuffCdicDecodeWritten)->Unit(benchmark::kMillisecond);

void BM_ZstdSameRecords(benchmark::State& state)
{
    const std::string& t = text();
    std::vector<std::vector<uint8_t>> records;
    // Each piece becomes a zstd frame of its own, so it decompresses without its neighbours, as
    // the book's records do. This happens before the timed loop.
    for (size_t at = 0; at < t.size(); at += RECORD) {
        size_t n = std::min<size_t>(RECORD, t.size() - at);
        std::vector<uint8_t> z(ZSTD_compressBound(n));
        z.resize(ZSTD_compress(z.data(), z.size(), t.data() + at, n, ZSTD_CLEVEL_DEFAULT));
        records.push_back(std::move(z));
    }
    // One context serves all the records, so creating it is not part of the time.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::vector<uint8_t> out(2 * RECORD);
    uint64_t produced = 0;
    for (auto _ : state)
        for (const auto& r : records)
            produced += ZSTD_decompressDCtx(context, out.data(), out.size(), r.data(), r.size());
    ZSTD_freeDCtx(context);
    benchmark::DoNotOptimize(produced);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
}
BENCHMARK(BM_ZstdSameRecords)->Unit(benchmark::kMillisecond);

// The licence text: whole texts repeated many times over, so that nearly
// every phrase recurs at the same distance.
void BM_HuffCdicLicence20MB(benchmark::State& state)
{
    const std::vector<uint8_t>& t = bench::licence_text_20mb();
    // Declared outside the loop because the book of the last pass is read back after the timing.
    Written w;
    for (auto _ : state) {
        w = Written();
        HuffCdicCompressor c(t.data(), uint32_t(t.size()), RECORD);
        if (c.compress(*w.dictionary, *w.huffman, *w.records)) {
            state.SkipWithError("the compression fell back or failed");
            return;
        }
        w.total = c.total_bytes();
        w.passes = c.passes();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.size()));
    // Every record decodes alone to its part of the text.
    Reading reading(w);
    std::vector<uint8_t> out(RECORD + 64);
    size_t at = 0;
    for (uint16_t i = 0; i < w.records->record_count(); ++i) {
        std::vector<uint8_t> r = record(*w.records, i);
        reading.decoder.set_output(out.data(), RECORD);
        uint32_t n = reading.decoder.decompress_record(r.data(), uint32_t(r.size()));
        // The order of the tests matters: the length is checked against the text before std::equal
        // reads that far.
        if (n == 0 || at + n > t.size()
            || !std::equal(out.begin(), out.begin() + n, t.begin() + at)) {
            state.SkipWithError("a record did not read back");
            return;
        }
        at += n;
    }
    // Records that all match could still stop early, so the position reached must be the end of
    // the text.
    if (at != t.size()) {
        state.SkipWithError("the records did not hold the whole text");
        return;
    }
    uint64_t palmdoc = palmdoc_bytes(t.data(), t.size());
    state.counters["text %"] = 100.0 * double(w.total) / double(t.size());
    state.counters["of PalmDoc %"] = 100.0 * double(w.total) / double(palmdoc);
    state.counters["writing passes"] = w.passes;
}
BENCHMARK(BM_HuffCdicLicence20MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
