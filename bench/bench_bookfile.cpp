// Book-file benchmarks: PalmDoc and Huffman/dictionary decoding record by
// record over a 4 MB text and over real books (texts from /usr/share made
// into PalmDoc documents by Debian's txt2pdbdoc), beside lz4 and zstd
// decoding the same 4 KB records; opening a 10 MB book to serve its first
// block, and a PalmDoc document of 2 and 10 MB to its length and first block.
#include "bookfile/book_file_reader.h"
#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palmdoc.h"
#include "bookfile/pdb_reader.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/huff_fixture.h"
#include "testsupport/scratch_path.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <random>

namespace {

using namespace quil;
using test::Bytes;

// Bytes of text to a record before compression. The fixtures cut their texts by it, and RealBook
// checks that txt2pdbdoc cuts at the same size.
constexpr uint32_t RECORD = 4096;

std::string book_text(size_t size)
{
    // A fixed seed, and the generator's raw numbers instead of a library distribution, give the
    // same text on any standard library, so runs can be compared.
    std::mt19937 rng(42);
    const char* words[] = {"the ", "reader ", "of ", "Quillstone ", "books ", "and ", "pages ",
        "<p>", "</p>\n", "turning ", "words, ", "stone. "};
    std::string t;
    // The longest word has 11 bytes, so the loop overshoots by at most 10 and the string does not
    // grow again. The resize below then cuts the last word where the size falls.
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
    // One slot for each 12-bit hash; -1 means no position yet. The table is local to the call, so
    // a match cannot reach into an earlier record and a record can be decoded by itself.
    std::vector<int32_t> last(1 << 12, -1);
    size_t i = 0;
    while (i < n) {
        // The hash and the comparison read three bytes, so the last two bytes of the input skip
        // the search and go to the single-byte forms below.
        if (i + 3 <= n) {
            uint32_t h = (in[i] * 506832829u ^ in[i + 1] * 2654435761u ^ in[i + 2]) >> 20 & 0xFFF;
            int32_t cand = last[h];
            // The old position is read before the slot is overwritten, otherwise the bytes would
            // match themselves at distance 0. Positions passed over inside a match are not
            // entered, which costs a little compression and no correctness.
            last[h] = int32_t(i);
            // The distance has 11 bits in the pair, hence 2047. Different bytes can share a hash,
            // so the three bytes are compared before the match is used.
            if (cand >= 0 && i - cand <= 2047 && std::memcmp(in + cand, in + i, 3) == 0) {
                size_t len = 3;
                // A match may run past i into the bytes it is coding: a row of one letter becomes
                // a match at distance 1. Ten is the longest length that the three bits hold, as 3
                // is taken off.
                while (len < 10 && i + len < n && in[cand + len] == in[i + len])
                    ++len;
                // Top bit set, then the distance, then the length less 3. Distance 5 and length 7
                // give 0x8000 + 0x28 + 4 = 0x802C, the bytes 80 2C. The largest pair is 0xBFFF, so
                // the first byte stays within 80 to BF and cannot be taken for a space pair.
                uint32_t pair = 0x8000 | uint32_t(i - cand) << 3 | uint32_t(len - 3);
                out.push_back(uint8_t(pair >> 8));
                out.push_back(uint8_t(pair));
                i += len;
                continue;
            }
        }
        uint8_t c = in[i];
        // A space and a following byte of 40 to 7F fold into one byte of C0 to FF: a space and 't'
        // (74) become F4. This is tried before the plain form, which would take the space alone.
        if (c == ' ' && i + 1 < n && in[i + 1] >= 0x40 && in[i + 1] < 0x80) {
            out.push_back(uint8_t(in[i + 1] ^ 0x80));
            i += 2;
        } else if (c == 0 || (c >= 9 && c < 0x80)) {
            // Zero and the bytes 09 to 7F stand for themselves.
            out.push_back(c);
            ++i;
        } else {
            // Bytes 1 to 8 and those from 80 up have another meaning in the stream, so they go
            // behind a count of 1: E9 is written 01 E9. A run of such bytes is not gathered under
            // one count.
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
        // 4 MB divides evenly into 1024 records, so a full RECORD can be read at each step. A text
        // size that is no multiple would need its last piece cut short.
        for (size_t at = 0; at < text.size(); at += RECORD)
            records.push_back(fast_palmdoc((const uint8_t*)text.data() + at, RECORD));
    }
};

void BM_PalmDocDecompress(benchmark::State& state)
{
    // The library may call this function several times while it settles the number of iterations;
    // a static fixture is built once for all of them.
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
    // Counts the bytes of text produced, not the compressed bytes read.
    state.SetBytesProcessed(int64_t(state.iterations()) * (4 << 20));
}
BENCHMARK(BM_PalmDocDecompress)->Unit(benchmark::kMillisecond);

struct HuffRecords {
    std::unique_ptr<test::HuffFixture> huff;
    std::vector<Bytes> records;
    // Each entry holds an address inside one of huff's dictionary records, not a copy, so huff has
    // to live as long as the tables are used.
    std::vector<HuffCdicTable> tables;
    HuffRecords()
    {
        // Phrases with short codes, bytes with 9-bit codes.
        auto to_bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
        // The code lengths have to leave room for one another. These phrases take 1/8 + 2/16 +
        // 2/32 + 2/64 = 11/32 of the code space and 256 bytes at 9 bits take half, 27/32 together.
        // Shorter phrase codes could push the sum past one.
        std::vector<test::HuffEntry> phrases = {{3, true, to_bytes("the ")},
            {4, true, to_bytes("reader ")}, {4, true, to_bytes("Quillstone ")},
            {5, true, to_bytes("books ")}, {5, true, to_bytes("pages ")},
            {6, true, to_bytes("and ")}, {6, true, to_bytes("of ")}};
        // The 8 is given again to the decoder's init in the benchmark below; the two have to
        // agree.
        huff = std::make_unique<test::HuffFixture>(test::HuffFixture::byte_entries(phrases), 8);
        std::string text = book_text(4 << 20);
        // In the same order as the phrases above, since a word's index here is used as its symbol.
        const char* words[] = {"the ", "reader ", "Quillstone ", "books ", "pages ", "and ", "of "};
        for (size_t at = 0; at < text.size(); at += RECORD) {
            std::vector<uint32_t> symbols;
            size_t i = at, end = at + RECORD;
            while (i < end) {
                bool matched = false;
                for (uint32_t w = 0; w < 7; ++w) {
                    size_t n = std::strlen(words[w]);
                    // A phrase has to end within the record, because records are decoded one at a
                    // time. A word cut by the border is spelled in single bytes on both sides of
                    // it.
                    if (i + n <= end && text.compare(i, n, words[w]) == 0) {
                        symbols.push_back(w);
                        i += n;
                        matched = true;
                        break;
                    }
                }
                // The seven phrases hold symbols 0 to 6, so a byte's symbol is its value plus 7:
                // '<' (60) becomes 67. Adding a phrase changes this 7 and the loop's bound.
                if (!matched)
                    symbols.push_back(7 + uint8_t(text[i++]));
            }
            records.push_back(huff->encode(symbols));
        }
        // The first 16 bytes of a dictionary record are its header; the table starts behind them
        // and its size is less by as much.
        for (auto& r : huff->cdic_records())
            tables.push_back({r.data() + 16, uint32_t(r.size() - 16)});
    }
};

void BM_HuffCdicDecompress(benchmark::State& state)
{
    static HuffRecords fixture;
    const Bytes& h = fixture.huff->huff_record();
    HuffCdicDecoder decoder;
    // Bytes 16 and 20 of the Huffman record hold two big-endian offsets, counted from the record's
    // start, which are turned into addresses here. Set-up is done once, outside the loop, so
    // decoding alone is timed.
    decoder.init(fixture.tables.data(), uint32_t(fixture.tables.size()), 8,
        uint32_t(fixture.tables.size() + 1), h.data() + read_be32(&h[16]),
        h.data() + read_be32(&h[20]));
    std::vector<uint8_t> out(RECORD + 64);
    for (auto _ : state) {
        for (const Bytes& r : fixture.records) {
            // Set again before each record, so each is written from the start of the buffer over
            // the one before. The limit is one record's text, though the buffer is 64 bytes
            // larger.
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
        // Compression and text are set before record0 is asked for, as that record describes them.
        b.text = book_text(10 << 20);
        test::PdbImage img;
        img.records.push_back(b.record0());
        // Record 0 comes first and the text follows from record 1, compressed by the quick
        // compressor above instead of the fixture's own, with a short closing record after it.
        for (size_t at = 0; at < b.text.size(); at += RECORD)
            img.records.push_back(fast_palmdoc(
                (const uint8_t*)b.text.data() + at, std::min<size_t>(RECORD, b.text.size() - at)));
        img.records.push_back(test::bytes("end"));
        Bytes bytes = img.build();
        // The stream closes when the constructor ends, so the file is complete before the first
        // open.
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), std::streamsize(bytes.size()));
    }
    ~BigBookFile() { std::filesystem::remove(path); }
};

// Opens the book file as the reader does and serves its first block; with a
// length of 0 or more, the text's length is asked for and checked too.
bool open_to_first_block(benchmark::State& state, const String& path, int64_t length)
{
    int32_t code = 0;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    BookFileReader reader;
    // The test of db comes first, so an empty pointer is not passed on. After the move the reader
    // owns the database and closes it on leaving this function, which puts closing inside the
    // measured time.
    if (!db || reader.open(std::move(db), nullptr, 1252, CODEPAGE_UTF16) != BOOK_OK) {
        state.SkipWithError("open failed");
        return false;
    }
    // A length of -1 skips the question entirely, so a caller who does not want the length's cost
    // in the figure does not pay it.
    if (length >= 0 && reader.text_length() != uint64_t(length)) {
        state.SkipWithError("the text length is not the text's");
        return false;
    }
    TextBlock block;
    if (!reader.get_block(0, &block, 0, false)) {
        state.SkipWithError("no first block");
        return false;
    }
    // Reading one byte makes sure that the block's text has been produced.
    benchmark::DoNotOptimize(block.data[0]);
    // The block is given back while the reader still exists.
    reader.release_block(block.id);
    return true;
}

void BM_OpenBookFirstBlock(benchmark::State& state)
{
    static BigBookFile fixture;
    String path = path_from_utf8(fixture.path);
    // On failure the helper has already marked the run as skipped; leaving the loop is the
    // caller's part.
    for (auto _ : state)
        if (!open_to_first_block(state, path, -1))
            break;
}
BENCHMARK(BM_OpenBookFirstBlock)->Unit(benchmark::kMicrosecond);

// ---- Real books ----------------------------------------------------------

// A benchmark over fixtures that did not build would measure nothing: stop.
[[noreturn]] void set_up_failed(const std::string& what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what.c_str());
    std::abort();
}

std::string read_whole(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string and no error, so callers have to judge
    // the result by its size or by opening it.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The regular files of a folder whose names end so, in name order, joined.
std::string joined_files(const char* folder, const std::string& ending)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // With an error code in place of an exception, a missing folder yields no entries and so an
    // empty text. The size check in real_texts then stops the program with the text's name.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps the subtraction from going below zero. An empty ending fits any
        // name, which is how the licence folder is read whole; compressed files are left out.
        if (entry.is_regular_file(error) && name.size() >= ending.size()
            && name.compare(name.size() - ending.size(), ending.size(), ending) == 0
            && name.find(".gz") == std::string::npos)
            files.push_back(entry.path());
    }
    // A folder is listed in no fixed order, so sorting keeps the joined text the same from run to
    // run.
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& f : files)
        all += read_whole(f) + "\n";
    return all;
}

struct RealText {
    const char* name;
    std::string text;
};

// Texts that nobody here wrote: legal prose, a manual's plain-text sources
// and a manual in HTML (packages base-files, python3-doc and
// debian-reference-en).
const std::vector<RealText>& real_texts()
{
    static const std::vector<RealText> texts = [] {
        std::vector<RealText> t = {
            {"licences", joined_files("/usr/share/common-licenses", "")},
            {"python manual sources",
                joined_files("/usr/share/doc/python3-doc/html/_sources/tutorial", ".txt")
                    + joined_files("/usr/share/doc/python3-doc/html/_sources/howto", ".txt")},
            {"debian reference html",
                joined_files("/usr/share/doc/debian-reference-en/docs", ".html")},
        };
        // 64 KB is 16 records, the least that is accepted as a text worth timing.
        for (const RealText& r : t)
            if (r.text.size() < 64 * 1024)
                set_up_failed(std::string("too little text for ") + r.name);
        return t;
    }();
    return texts;
}

// A PalmDoc document of the text as txt2pdbdoc writes it; the file's bytes.
Bytes txt2pdbdoc_document(const std::string& text)
{
    const std::filesystem::path dir = test::scratch_path("quil-bench-palmdoc");
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the stream, so the text is on disk before the command reads it.
        std::ofstream out(dir / "in.txt", std::ios::binary);
        out.write(text.data(), std::streamsize(text.size()));
    }
    // The quotes keep a path with spaces as one argument; the tool's own output is thrown away.
    const std::string command = "txt2pdbdoc -b Bench '" + (dir / "in.txt").string() + "' '"
        + (dir / "out.pdb").string() + "' > /dev/null";
    // The shell also returns nonzero when the tool is not installed, so this one test covers a
    // missing tool and a failed run.
    if (std::system(command.c_str()) != 0)
        set_up_failed("txt2pdbdoc (scripts/install-deps.sh installs it)");
    std::string bytes = read_whole(dir / "out.pdb");
    std::filesystem::remove_all(dir);
    return Bytes(bytes.begin(), bytes.end());
}

// The text records of a PalmDoc document (record 0 names their count).
std::vector<Bytes> text_records(const Bytes& file)
{
    PdbReader db;
    if (!db.open_memory(file.data(), file.size()))
        set_up_failed("txt2pdbdoc's document does not open");
    uint32_t size = 0;
    const uint8_t* head = db.map_record(0, &size);
    // The count is read from bytes 8 and 9, so a short record 0 is refused before the read.
    if (!head || size < 16)
        set_up_failed("record 0 of the document");
    std::vector<Bytes> records;
    // Text records are numbered from 1: a count of 3 reads records 1, 2 and 3. The counter has 32
    // bits, so a count of 65535 still ends the loop.
    for (uint32_t r = 1; r <= read_be16(head + 8); ++r) {
        const uint8_t* d = db.map_record(uint16_t(r), &size);
        if (!d)
            set_up_failed("a text record of the document");
        // The bytes are copied because the database that maps them is gone when this function
        // returns.
        records.emplace_back(d, d + size);
    }
    return records;
}

uint32_t palmdoc_tokens(const Bytes& record)
{
    // A lead byte of 1 to 8 takes that many raw bytes with it, one of 80 to BF takes one more, and
    // any other stands alone. F4 80 2C 01 E9 is three tokens: a space pair, a match and a raw
    // byte. If a record ends inside a token, i passes the end and the loop stops.
    uint32_t tokens = 0;
    for (size_t i = 0; i < record.size(); ++tokens) {
        uint8_t b = record[i++];
        if (b >= 1 && b <= 8)
            i += b;
        else if (b >= 0x80 && b < 0xC0)
            ++i;
    }
    return tokens;
}

// Huffman code lengths of the frequencies (each above zero).
std::vector<uint32_t> huffman_lengths(const std::vector<uint64_t>& freq)
{
    struct Node {
        uint64_t weight;
        int32_t left, right;
    };
    // The leaves go in first, so a leaf's index is its symbol; joined nodes follow. A left child
    // of -1 marks a leaf.
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int32_t>;
    // The lightest node comes out first. Equal weights are ordered by index, so the same
    // frequencies give the same lengths on each run.
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (size_t i = 0; i < freq.size(); ++i) {
        nodes.push_back({freq[i], -1, -1});
        queue.push({freq[i], int32_t(i)});
    }
    while (queue.size() > 1) {
        Item a = queue.top();
        queue.pop();
        Item b = queue.top();
        queue.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        queue.push({a.first + b.first, int32_t(nodes.size() - 1)});
    }
    std::vector<uint32_t> lengths(freq.size(), 0);
    // The last node made is the root, and a leaf's depth is its code length. Frequencies 1, 1, 2
    // join the first two into a node of weight 2, then that with the third: lengths 2, 2, 1. There
    // have to be at least two symbols, as a lone one would get length 0; RealHuff passes 256 or
    // more.
    std::vector<std::pair<int32_t, uint32_t>> stack = {{int32_t(nodes.size() - 1), 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (nodes[n].left < 0) {
            lengths[n] = depth;
            continue;
        }
        stack.push_back({nodes[n].left, depth + 1});
        stack.push_back({nodes[n].right, depth + 1});
    }
    return lengths;
}

bool is_letter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A Huffman/dictionary compression of the records' texts in the shape of a
// real one: the 256 bytes and the book's most frequent phrases, code
// lengths from their frequencies.
struct RealHuff {
    std::unique_ptr<test::HuffFixture> huff;
    std::vector<Bytes> records;
    std::vector<HuffCdicTable> tables;
    // Codes over all records together, the divisor for the benchmark's bytes a code.
    size_t codes = 0;

    explicit RealHuff(const std::vector<std::string>& texts)
    {
        // Phrases: a word with the space behind it, a run of white space,
        // of digits or of up to eight other marks (markup's "</p>\n", say).
        auto phrase_end = [](const std::string& t, size_t i) {
            auto kind = [](uint8_t c) {
                return is_letter(c)                      ? 0
                    : c == ' ' || c == '\n' || c == '\t' ? 1
                    : c >= '0' && c <= '9'               ? 2
                    : c < 0x80                           ? 3
                                                         : 4;
            };
            // The phrase runs on while the kind stays the same. Marks stop after eight, a word
            // takes one space with it, and a byte from 80 up is a phrase of one byte, so the end
            // is at least one past the start.
            const int k = kind(uint8_t(t[i]));
            size_t j = i + 1;
            while (j < t.size() && kind(uint8_t(t[j])) == k && (k != 3 || j - i < 8))
                ++j;
            if (k == 0 && j < t.size() && t[j] == ' ')
                ++j;
            return k == 4 ? i + 1 : j;
        };
        // The texts are cut twice, here to count and below to encode, by the same function, so a
        // phrase counted here is met again at the same places.
        std::map<std::string, uint64_t> counts;
        for (const std::string& t : texts) {
            for (size_t i = 0; i < t.size();) {
                size_t j = phrase_end(t, i);
                // A single byte has its own symbol already and needs no dictionary phrase.
                if (j - i >= 2)
                    ++counts[t.substr(i, j - i)];
                i = j > i ? j : i + 1;
            }
        }
        std::vector<std::pair<uint64_t, std::string>> ranked;
        // Phrases seen fewer than three times are dropped. The rest are ranked by how many symbols
        // they save over spelling out the bytes: "the " seen 100 times scores 100 x 3 = 300.
        for (auto& [p, n] : counts)
            if (n >= 3)
                ranked.push_back({n * (p.size() - 1), p});
        // Sorting through reverse iterators puts the highest score first, so the cut to 3000 drops
        // the least useful phrases.
        std::sort(ranked.rbegin(), ranked.rend());
        if (ranked.size() > 3000)
            ranked.resize(3000);
        std::map<std::string, uint32_t> phrase_symbol;
        std::vector<Bytes> symbol_bytes;
        // The bytes come first, so symbols 0 to 255 are the byte values themselves and phrases
        // start at 256. The encoding below relies on this when it pushes a byte as its own symbol.
        for (uint32_t b = 0; b < 256; ++b)
            symbol_bytes.push_back({uint8_t(b)});
        for (auto& [w, p] : ranked) {
            phrase_symbol[p] = uint32_t(symbol_bytes.size());
            symbol_bytes.emplace_back(p.begin(), p.end());
        }
        std::vector<std::vector<uint32_t>> streams;
        // Starting at 1 keeps each frequency above zero, as huffman_lengths requires, and gives a
        // code to symbols that do not occur in these texts.
        std::vector<uint64_t> freq(symbol_bytes.size(), 1);
        for (const std::string& t : texts) {
            std::vector<uint32_t> symbols;
            for (size_t i = 0; i < t.size();) {
                size_t j = phrase_end(t, i);
                auto found
                    = j - i >= 2 ? phrase_symbol.find(t.substr(i, j - i)) : phrase_symbol.end();
                if (found != phrase_symbol.end()) {
                    symbols.push_back(found->second);
                    i = j;
                    continue;
                }
                // A phrase that was not kept is spelled byte by byte: a rare word of four letters
                // and its space costs five codes.
                for (size_t k = i; k < (j > i ? j : i + 1); ++k)
                    symbols.push_back(uint8_t(t[k]));
                i = j > i ? j : i + 1;
            }
            for (uint32_t s : symbols)
                ++freq[s];
            // Counted before the move below, which leaves the vector without its symbols.
            codes += symbols.size();
            streams.push_back(std::move(symbols));
        }
        std::vector<uint32_t> lengths = huffman_lengths(freq);
        std::vector<uint32_t> order(lengths.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Entries go to the fixture from the shortest code to the longest, as in the hand-made
        // list of HuffRecords. The stable sort keeps lower symbols first among equal lengths.
        std::stable_sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return lengths[a] < lengths[b]; });
        // The inverse of order: if order[0] is symbol 300, entry_of[300] is 0. The streams were
        // written in symbols, but the fixture encodes by entry number.
        std::vector<uint32_t> entry_of(order.size());
        std::vector<test::HuffEntry> entries;
        for (uint32_t e = 0; e < order.size(); ++e) {
            // Very uneven frequencies can make a code of any length, so the limit is tested here
            // before the fixture is built.
            if (lengths[order[e]] > 32)
                set_up_failed("a Huffman code longer than 32 bits");
            entry_of[order[e]] = e;
            entries.push_back({lengths[order[e]], true, symbol_bytes[order[e]]});
        }
        huff = std::make_unique<test::HuffFixture>(std::move(entries), 10);
        for (std::vector<uint32_t>& symbols : streams) {
            // The symbols are renumbered in place, so a stream can go through this loop once.
            for (uint32_t& s : symbols)
                s = entry_of[s];
            records.push_back(huff->encode(symbols));
        }
        for (auto& r : huff->cdic_records())
            tables.push_back({r.data() + 16, uint32_t(r.size() - 16)});
    }

    // The decoder is given addresses inside this object, so the object has to outlive it. The
    // entry bits are asked of the fixture, which leaves the number 10 in one place.
    void init(HuffCdicDecoder& decoder) const
    {
        const Bytes& h = huff->huff_record();
        decoder.init(tables.data(), uint32_t(tables.size()), huff->entry_bits(),
            uint32_t(tables.size() + 1), h.data() + read_be32(&h[16]),
            h.data() + read_be32(&h[20]));
    }
};

// One real text as txt2pdbdoc's PalmDoc records, as the Huffman records
// above, and each record's text compressed on its own by lz4 and by zstd.
struct RealBook {
    std::string name;
    size_t text_bytes = 0;
    std::vector<std::string> texts;
    std::vector<Bytes> palmdoc;
    std::unique_ptr<RealHuff> huff;
    std::vector<Bytes> lz4;
    std::vector<Bytes> zstd;
    double bytes_per_token = 0;

    explicit RealBook(const RealText& real)
        : name(real.name)
        , text_bytes(real.text.size())
    {
        palmdoc = text_records(txt2pdbdoc_document(real.text));
        uint64_t tokens = 0;
        // The last piece may be shorter than RECORD. The slices are the reference against which
        // both decoders are checked below.
        for (size_t at = 0; at < real.text.size(); at += RECORD)
            texts.push_back(real.text.substr(at, RECORD));
        // Equal counts come first, since the loop below pairs record r with slice r.
        if (texts.size() != palmdoc.size())
            set_up_failed(name + ": txt2pdbdoc's records are not of 4096 bytes");
        std::vector<uint8_t> out(2 * RECORD + 32);
        for (size_t r = 0; r < texts.size(); ++r) {
            tokens += palmdoc_tokens(palmdoc[r]);
            uint32_t produced = 0;
            // The timed loops do not look at their results, so wrong output would pass there
            // unseen. Each record is decoded and compared once here, before any timing.
            if (!palmdoc_decompress(palmdoc[r].data(), uint32_t(palmdoc[r].size()), out.data(),
                    uint32_t(out.size()), &produced)
                || std::string(out.begin(), out.begin() + produced) != texts[r])
                set_up_failed(name + ": a PalmDoc record does not decode to its text");
            const std::string& t = texts[r];
            // Room for the worst case first, then the vector is cut to the size written. Each
            // record is compressed without knowledge of the others, as the PalmDoc and Huffman
            // records are.
            Bytes l(size_t(LZ4_compressBound(int(t.size()))));
            l.resize(size_t(
                LZ4_compress_default(t.data(), (char*)l.data(), int(t.size()), int(l.size()))));
            lz4.push_back(std::move(l));
            Bytes z(ZSTD_compressBound(t.size()));
            z.resize(ZSTD_compress(z.data(), z.size(), t.data(), t.size(), ZSTD_CLEVEL_DEFAULT));
            zstd.push_back(std::move(z));
        }
        bytes_per_token = double(text_bytes) / double(tokens);
        huff = std::make_unique<RealHuff>(texts);
        HuffCdicDecoder decoder;
        huff->init(decoder);
        // One decoder goes through all records in turn, as in the benchmark. The damage flag is
        // tested beside the text.
        for (size_t r = 0; r < texts.size(); ++r) {
            decoder.set_output(out.data(), RECORD);
            uint32_t n = decoder.decompress_record(
                huff->records[r].data(), uint32_t(huff->records[r].size()));
            if (decoder.damaged() || std::string(out.begin(), out.begin() + n) != texts[r])
                set_up_failed(name + ": a Huffman record does not decode to its text");
        }
    }
};

const RealBook& real_book(size_t index)
{
    // Books are made on first use and kept, so the four codecs share one set-up for a text. An
    // index has to be below the number of texts, which the ranges 0 to 2 of the benchmarks repeat.
    static std::vector<std::unique_ptr<RealBook>> books(real_texts().size());
    if (!books[index])
        books[index] = std::make_unique<RealBook>(real_texts()[index]);
    return *books[index];
}

// Speed is given in bytes of text for every codec, so their figures compare directly however well
// each one compresses.
void finish_real(benchmark::State& state, const RealBook& book)
{
    state.SetLabel(book.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(book.text_bytes));
}

// Arg: the book (0 licences, 1 the manual's sources, 2 the HTML manual).
void BM_PalmDocRealBook(benchmark::State& state)
{
    const RealBook& book = real_book(size_t(state.range(0)));
    std::vector<uint8_t> out(2 * RECORD + 32);
    for (auto _ : state) {
        for (const Bytes& r : book.palmdoc) {
            uint32_t produced = 0;
            palmdoc_decompress(
                r.data(), uint32_t(r.size()), out.data(), uint32_t(out.size()), &produced);
            benchmark::DoNotOptimize(produced);
        }
    }
    finish_real(state, book);
    state.counters["bytes a token"] = book.bytes_per_token;
}
BENCHMARK(BM_PalmDocRealBook)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Lz4RealBook(benchmark::State& state)
{
    const RealBook& book = real_book(size_t(state.range(0)));
    std::vector<char> out(2 * RECORD + 32);
    for (auto _ : state) {
        for (const Bytes& r : book.lz4) {
            // The safe form is given the buffer's size and stays within it.
            int produced = LZ4_decompress_safe(
                (const char*)r.data(), out.data(), int(r.size()), int(out.size()));
            benchmark::DoNotOptimize(produced);
        }
    }
    finish_real(state, book);
}
BENCHMARK(BM_Lz4RealBook)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_HuffCdicRealBook(benchmark::State& state)
{
    const RealBook& book = real_book(size_t(state.range(0)));
    HuffCdicDecoder decoder;
    // The decoder is set up once, so a round measures decoding without table preparation.
    book.huff->init(decoder);
    std::vector<uint8_t> out(RECORD + 64);
    for (auto _ : state) {
        for (const Bytes& r : book.huff->records) {
            decoder.set_output(out.data(), RECORD);
            benchmark::DoNotOptimize(decoder.decompress_record(r.data(), uint32_t(r.size())));
        }
    }
    finish_real(state, book);
    state.counters["bytes a code"] = double(book.text_bytes) / double(book.huff->codes);
}
BENCHMARK(BM_HuffCdicRealBook)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ZstdRealBook(benchmark::State& state)
{
    const RealBook& book = real_book(size_t(state.range(0)));
    // One context serves all records, which keeps its allocation out of the timing; it is freed
    // after the loop.
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::vector<uint8_t> out(2 * RECORD + 32);
    for (auto _ : state) {
        for (const Bytes& r : book.zstd) {
            size_t produced
                = ZSTD_decompressDCtx(context, out.data(), out.size(), r.data(), r.size());
            benchmark::DoNotOptimize(produced);
        }
    }
    ZSTD_freeDCtx(context);
    finish_real(state, book);
}
BENCHMARK(BM_ZstdRealBook)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A PalmDoc document of real text (the three texts above, repeated to the
// size) written by txt2pdbdoc, kept in a file while the program runs.
struct PalmDocFile {
    std::filesystem::path path;
    size_t text_bytes = 0;
    explicit PalmDocFile(size_t size)
    {
        std::string text;
        while (text.size() < size)
            for (const RealText& r : real_texts())
                text += r.text;
        // The repeated text is cut to the exact size, because the benchmark compares the reader's
        // text length with this number.
        text.resize(size);
        text_bytes = text.size();
        Bytes bytes = txt2pdbdoc_document(text);
        path = test::scratch_path("quil-bench-document");
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)bytes.data(), std::streamsize(bytes.size()));
    }
    ~PalmDocFile() { std::filesystem::remove(path); }
};

// Arg: the text's size in MB. As the reader opens a document: the file,
// record 0, the text's length and the first block.
void BM_OpenPalmDocDocument(benchmark::State& state)
{
    // One file for each size, made on the first call for that size and kept for later ones. The
    // files are removed when the map is destroyed at the program's end.
    static std::map<int64_t, std::unique_ptr<PalmDocFile>> files;
    auto& file = files[state.range(0)];
    if (!file)
        file = std::make_unique<PalmDocFile>(size_t(state.range(0)) << 20);
    const String path = path_from_utf8(file->path.string());
    // Passing the real length makes the helper ask the reader for it, so that work is in the
    // measured time, unlike in BM_OpenBookFirstBlock.
    for (auto _ : state)
        if (!open_to_first_block(state, path, int64_t(file->text_bytes)))
            break;
}
BENCHMARK(BM_OpenPalmDocDocument)->Arg(2)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace
