// Huffman/dictionary compression: the code construction and its tables, the
// record layouts, and texts compressed and read back through the reader's
// decoder record by record.
#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/palm_database_file.h"
#include "core/base/byte_order.h"
#include "core/files/win32_file.h"
#include "core/thread/progress_task.h"
#include "publish/compiler/huff_cdic_compressor.h"
#include "publish/compiler/tests/record_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>

namespace quil {
namespace {

struct Compressed {
    std::unique_ptr<RecordDatabase> dictionary = test::memory_database();
    std::unique_ptr<RecordDatabase> huffman = test::memory_database();
    std::unique_ptr<RecordDatabase> text = test::memory_database();
    std::vector<HuffMessage> messages;
    std::vector<uint32_t> sizes;
    bool stopped = false;
    int32_t error = 0;
    uint32_t passes = 0;
    uint64_t total = 0;
};

// Into the databases c holds.
void compress_into(Compressed& c, const std::string& text, uint32_t record_size,
    ProgressTask* progress, uint32_t node_limit, bool records_apart)
{
    HuffCdicCompressor h(
        reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), record_size);
    if (node_limit)
        h.set_node_limit(node_limit);
    h.set_progress(progress);
    h.set_records_apart(records_apart);
    h.set_messages([&](const HuffMessage& m) { c.messages.push_back(m); });
    c.stopped = h.compress(*c.dictionary, *c.huffman, *c.text);
    c.error = h.error();
    c.sizes = h.record_sizes();
    c.passes = h.passes();
    c.total = h.total_bytes();
}

Compressed compress(const std::string& text, uint32_t record_size = 4096,
    ProgressTask* progress = nullptr, uint32_t node_limit = 0, bool records_apart = true)
{
    Compressed c;
    compress_into(c, text, record_size, progress, node_limit, records_apart);
    return c;
}

// A database in memory that refuses to insert a record once it holds limit.
class RefusingDatabase : public PalmDatabaseFile {
public:
    explicit RefusingDatabase(uint16_t limit)
        : PalmDatabaseFile(nullptr, MODE_IN_MEMORY)
        , m_limit(limit)
    {
        start_new(four_cc("QUIL"), four_cc("DATA"));
        set_memory_only(true);
    }
    PdbRecord* insert_record(uint16_t index, uint32_t size) override
    {
        return record_count() >= m_limit ? nullptr : PalmDatabaseFile::insert_record(index, size);
    }

private:
    uint16_t m_limit;
};

std::vector<std::vector<uint8_t>> all_records(RecordDatabase& db)
{
    std::vector<std::vector<uint8_t>> out;
    for (uint16_t i = 0; i < db.record_count(); ++i)
        out.push_back(test::record(db, i));
    return out;
}

uint64_t record_bytes(RecordDatabase& db)
{
    uint64_t n = 0;
    for (uint16_t i = 0; i < db.record_count(); ++i)
        n += test::record(db, i).size();
    return n;
}

// The text records decoded with the reader's decoder, one string a record.
std::vector<std::string> read_back(Compressed& c)
{
    std::vector<std::vector<uint8_t>> tables;
    std::vector<HuffCdicTable> views;
    for (uint16_t i = 0; i < c.dictionary->record_count(); ++i)
        tables.push_back(test::record(*c.dictionary, i));
    for (auto& t : tables)
        views.push_back({t.data() + read_be32(&t[4]), uint32_t(t.size() - read_be32(&t[4]))});
    std::vector<uint8_t> huff = test::record(*c.huffman, 0);
    HuffCdicDecoder decoder;
    decoder.init(views.data(), uint32_t(views.size()), read_be32(&tables[0][12]),
        uint32_t(views.size() + 1), huff.data() + read_be32(&huff[16]),
        huff.data() + read_be32(&huff[20]));
    std::vector<std::string> out;
    std::vector<uint8_t> buffer(1 << 16);
    for (uint16_t i = 0; i < c.text->record_count(); ++i) {
        std::vector<uint8_t> r = test::record(*c.text, i);
        decoder.set_output(buffer.data(), uint32_t(buffer.size()));
        uint32_t n = decoder.decompress_record(r.data(), uint32_t(r.size()));
        EXPECT_FALSE(decoder.damaged()) << "record " << i;
        out.emplace_back(reinterpret_cast<char*>(buffer.data()), n);
    }
    return out;
}

std::string file_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The pruning the compression makes after the build.
void prune(PhraseTrie& t)
{
    t.order_siblings();
    t.eliminate_substrings(4);
    t.eliminate_covered();
}

// Bytes mostly of four low values, one in seven any byte.
std::string skewed_bytes(std::mt19937& random, size_t bytes)
{
    std::string s;
    while (s.size() < bytes)
        s += char(random() % 7 == 0 ? random() % 256 : random() % 4);
    return s;
}

// Runs of 1 to 40 of one of three letters.
std::string letter_runs(std::mt19937& random, size_t bytes)
{
    std::string s;
    while (s.size() < bytes)
        s += std::string(1 + random() % 40, char('a' + random() % 3));
    return s;
}

// A page of the Python manual's sources (the python3-doc package).
std::string manual_page(const std::string& name)
{
    return file_text(("/usr/share/doc/python3.11/html/_sources/" + name + ".rst.txt").c_str());
}

std::string english_text(size_t bytes)
{
    static const char* words[] = {"the", "reader", "shows", "every", "page", "of", "a", "book",
        "and", "keeps", "its", "place", "while", "you", "turn", "pages", "forward", "or", "back",
        "with", "notes", "in", "margin", "chapter", "word", "lookup", "dictionary", "library"};
    std::mt19937 random(7);
    std::string s;
    while (s.size() < bytes) {
        s += words[random() % (sizeof(words) / sizeof(words[0]))];
        s += random() % 11 == 0 ? ".\n" : " ";
    }
    s.resize(bytes);
    return s;
}

// 400 lines of 37 kinds, each phrase met again and again.
std::string repeated_lines_text()
{
    std::string s;
    for (int i = 0; i < 400; ++i)
        s += "line " + std::to_string(i % 37) + " of the same old text\n";
    return s;
}

bool has_message(const Compressed& c, int32_t code)
{
    for (const HuffMessage& m : c.messages)
        if (m.code == code)
            return true;
    return false;
}

TEST(HuffmanCode, ThreeSymbolsGiveTheCanonicalCodeAndTables)
{
    HuffmanCode code;
    code.add_symbol(1, 0, false);
    code.add_symbol(0, 9, false); // frequency 0 adds nothing
    code.add_symbol(1, 1, false);
    code.add_symbol(2, 2, false);
    code.build();
    ASSERT_EQ(code.symbols().size(), 3u);
    EXPECT_EQ(code.symbols()[0].length, 2);
    EXPECT_EQ(code.symbols()[1].length, 2);
    EXPECT_EQ(code.symbols()[2].length, 1);
    EXPECT_EQ(code.symbols()[0].code, 0u);
    EXPECT_EQ(code.symbols()[1].code, 1u);
    EXPECT_EQ(code.symbols()[2].code, 1u);
    EXPECT_EQ(code.total_bytes(), 1u); // 2 + 2 + 2 bits
    code.build_tables();
    const uint32_t* lengths = code.length_table();
    EXPECT_EQ(lengths[2 * 1], 0u); // length 2: smallest code 0, top 2
    EXPECT_EQ(lengths[2 * 1 + 1], 2u);
    EXPECT_EQ(lengths[0], 1u); // length 1: smallest code 1, top 1
    EXPECT_EQ(lengths[1], 1u);
    const uint32_t* table = code.code_table();
    // 00xxxxxx and 01xxxxxx: length 2, terminal, top 2; 1xxxxxxx: length 1.
    EXPECT_EQ(table[0x00], 2u | 0x80 | (2u << 8));
    EXPECT_EQ(table[0x40], 2u | 0x80 | (2u << 8));
    EXPECT_EQ(table[0x80], 1u | 0x80 | (1u << 8));
    // Entries no code starts in take the entry below them.
    EXPECT_EQ(table[0x3F], table[0x00]);
    EXPECT_EQ(table[0xFF], table[0x80]);
}

// The code lengths of the heap's steps taken one swap at a time: sift-down
// takes the right child only when it is strictly smaller and stops at a
// child not strictly smaller; a new node climbs while strictly smaller.
std::vector<uint32_t> lengths_one_swap_at_a_time(const std::vector<uint32_t>& frequencies)
{
    const uint32_t m = uint32_t(frequencies.size());
    std::vector<uint64_t> f(frequencies.begin(), frequencies.end());
    f.resize(2 * size_t(m));
    std::vector<uint32_t> parent(2 * size_t(m), 0);
    std::vector<uint32_t> heap(size_t(m) + 1);
    uint32_t size = m;
    for (uint32_t i = 0; i < m; ++i)
        heap[i + 1] = i;
    auto sift_down = [&](uint32_t i) {
        for (uint32_t c; (c = 2 * i) <= size; i = c) {
            if (c + 1 <= size && f[heap[c + 1]] < f[heap[c]])
                ++c;
            if (!(f[heap[c]] < f[heap[i]]))
                return;
            std::swap(heap[c], heap[i]);
        }
    };
    for (uint32_t i = size / 2; i >= 1; --i)
        sift_down(i);
    uint32_t next = m;
    for (; size > 1; ++next) {
        uint32_t two[2];
        for (uint32_t& t : two) {
            t = heap[1];
            heap[1] = heap[size--];
            sift_down(1);
        }
        f[next] = f[two[0]] + f[two[1]];
        parent[two[0]] = parent[two[1]] = next;
        heap[++size] = next;
        for (uint32_t i = size; i > 1 && f[heap[i]] < f[heap[i / 2]]; i /= 2)
            std::swap(heap[i], heap[i / 2]);
    }
    std::vector<uint32_t> depth(next, 0);
    for (uint32_t i = next - 1; i-- > 0;)
        depth[i] = depth[parent[i]] + 1;
    std::vector<uint32_t> count(64, 0);
    for (uint32_t i = 0; i < m; ++i)
        ++count[depth[i]];
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0, current = 63; i < m; ++i) {
        while (count[current] == 0)
            --current;
        --count[current];
        lengths.push_back(current);
    }
    return lengths;
}

TEST(HuffmanCode, LengthsAreThoseOfTheHeapStepsTakenOneSwapAtATime)
{
    // Few distinct frequencies make many ties, where the order of the
    // heap's steps decides which lengths come out.
    std::mt19937 random(17);
    for (int k = 0; k < 300; ++k) {
        const uint32_t m = 2 + random() % (k % 10 == 0 ? 3000 : 80);
        const uint32_t range = k % 3 == 0 ? 3 : k % 3 == 1 ? 40 : 100000;
        std::vector<uint32_t> frequencies(m);
        for (uint32_t& f : frequencies)
            f = 1 + random() % range;
        if (k % 4 != 0)
            std::sort(frequencies.begin(), frequencies.end());
        HuffmanCode code;
        for (uint32_t i = 0; i < m; ++i)
            code.add_symbol(frequencies[i], i, false);
        code.build();
        const std::vector<uint32_t> expected = lengths_one_swap_at_a_time(frequencies);
        ASSERT_EQ(code.symbols().size(), m);
        for (uint32_t i = 0; i < m; ++i)
            ASSERT_EQ(code.symbols()[i].length, expected[i]) << "case " << k << " symbol " << i;
    }
}

TEST(HuffmanCode, FibonacciFrequenciesGiveACodeLongerThan32Bits)
{
    // The driver refuses such a code with error 239.
    HuffmanCode code;
    uint32_t a = 1;
    uint32_t b = 1;
    for (uint32_t i = 0; i < 36; ++i) {
        code.add_symbol(a, i, false);
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    code.build();
    EXPECT_GT(code.longest(), HuffmanCode::LENGTHS);
    EXPECT_EQ(code.longest(), 35u);
}

TEST(HuffmanCode, CodesLongerThanEightBitsShareAFirstByteWithoutTerminalFlag)
{
    // Frequencies 1, 1, 2, 4, ..., 2^11: lengths 12, 12, 11, ..., 1.
    HuffmanCode code;
    code.add_symbol(1, 0, false);
    for (uint32_t i = 0; i < 12; ++i)
        code.add_symbol(1u << i, i + 1, false);
    code.build();
    EXPECT_EQ(code.longest(), 12u);
    code.build_tables();
    // Every code of 9 bits or more starts with eight zero bits.
    uint32_t e0 = code.code_table()[0];
    EXPECT_EQ(e0 & 0x80, 0u);
    EXPECT_EQ(e0 & 0x1F, 9u); // the shortest code that starts there
}

TEST(BitWriter, PutsValuesOfAnyWidthMostSignificantFirstAndPadsAtEachFlush)
{
    // Against the bits written out one at a time; values carry bits above
    // their width, which must not show.
    std::mt19937 random(5);
    std::vector<uint8_t> buffer;
    BitWriter bits(buffer);
    std::vector<uint8_t> expected;
    std::vector<bool> pending;
    auto flush_expected = [&]() {
        while (pending.size() % 8 != 0)
            pending.push_back(false);
        for (size_t i = 0; i < pending.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t b = 0; b < 8; ++b)
                byte = uint8_t(byte << 1 | pending[i + b]);
            expected.push_back(byte);
        }
        uint32_t n = uint32_t(pending.size() / 8);
        pending.clear();
        return n;
    };
    for (int i = 0; i < 20000; ++i) {
        if (random() % 40 == 0) {
            uint32_t n = flush_expected();
            ASSERT_EQ(bits.flush(), n) << "flush after put " << i;
            continue;
        }
        const uint32_t width = i < 33 ? uint32_t(i) : uint32_t(random() % 33);
        const uint32_t value = uint32_t(random());
        bits.put(value, width);
        for (uint32_t b = width; b-- > 0;)
            pending.push_back(value >> b & 1);
    }
    EXPECT_EQ(bits.flush(), flush_expected());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(bits.flush(), 0u);
}

TEST(HuffmanCode, EveryCodeReadsBackWhenALengthBetweenHasNoCodes)
{
    // Lengths 12, 12, 12, 12, 10, 9, ..., 1: none of 11 bits. The four codes
    // of 12 bits and those of 10 and 9 share their first eight bits, so the
    // reader steps through the lengths from 9 and must pass over 11.
    const uint32_t frequencies[] = {1, 1, 1, 1, 5, 10, 20, 40, 80, 160, 320, 640, 1280, 2560};
    const uint32_t m = uint32_t(std::size(frequencies));
    HuffmanCode code;
    for (uint32_t i = 0; i < m; ++i)
        code.add_symbol(frequencies[i], i, false);
    code.build();
    ASSERT_EQ(code.longest(), 12u);
    ASSERT_EQ(code.symbols()[4].length, 10);
    code.build_tables();
    EXPECT_EQ(code.code_table()[0] & 0x9F, 9u); // not terminal: 9 bits or more

    // A dictionary of one raw byte per symbol, entry m - 1 - p for symbol p.
    constexpr uint32_t ENTRY_BITS = 4;
    std::vector<uint8_t> table(2u << ENTRY_BITS);
    for (uint32_t e = 0; e < m; ++e) {
        uint32_t offset = uint32_t(table.size());
        table[2 * e] = uint8_t(offset >> 8);
        table[2 * e + 1] = uint8_t(offset);
        table.insert(table.end(), {0x80, 0x01, uint8_t('A' + e), 0});
    }
    std::vector<uint8_t> codes(HuffCdicDecoder::CODE_TABLE_BYTES);
    std::vector<uint8_t> limits(HuffCdicDecoder::LIMITS_TABLE_BYTES);
    for (uint32_t i = 0; i < 256; ++i)
        write_u32_le(&codes[4 * i], code.code_table()[i]);
    for (uint32_t i = 0; i < 64; ++i)
        write_u32_le(&limits[4 * i], code.length_table()[i]);
    HuffCdicTable view {table.data(), uint32_t(table.size())};

    // A record decoded alone by the reader's decoder.
    auto decoded = [&](const std::vector<uint8_t>& record) {
        HuffCdicDecoder decoder;
        decoder.init(&view, 1, ENTRY_BITS, 2, codes.data(), limits.data());
        std::vector<uint8_t> out(64);
        decoder.set_output(out.data(), uint32_t(out.size()));
        uint32_t n = decoder.decompress_record(record.data(), uint32_t(record.size()));
        EXPECT_FALSE(decoder.damaged());
        return std::string(reinterpret_cast<char*>(out.data()), n);
    };

    // Each code alone, and all of them in a row, longest first and last.
    std::vector<uint8_t> stream;
    BitWriter bits(stream);
    std::string all;
    for (uint32_t p = 0; p < m; ++p) {
        const HuffmanSymbol& s = code.symbols()[p];
        std::vector<uint8_t> one;
        BitWriter single(one);
        single.put(s.code, s.length);
        single.flush();
        EXPECT_EQ(decoded(one), std::string(1, char('A' + m - 1 - p)))
            << "symbol " << p << ", " << int(s.length) << " bits";
        bits.put(s.code, s.length);
        all += char('A' + m - 1 - p);
    }
    for (uint32_t p = m; p-- > 0;) {
        bits.put(code.symbols()[p].code, code.symbols()[p].length);
        all += char('A' + m - 1 - p);
    }
    bits.flush();
    EXPECT_EQ(decoded(stream), all);
}

TEST(HuffCdicCompressor, ThresholdAndEntriesPerRecord)
{
    EXPECT_EQ(HuffCdicCompressor::threshold(100), 20u);
    EXPECT_EQ(HuffCdicCompressor::threshold(2u << 20), 200u);
    EXPECT_EQ(HuffCdicCompressor::threshold(10u << 20), (10240u + 36864u) * 100 / 19456);
    EXPECT_EQ(HuffCdicCompressor::entries_per_record({8, 8, 8, 8, 8}), 4u);
    EXPECT_EQ(HuffCdicCompressor::entries_per_record({8}), 1u);
    // Entries of 20,000 bytes: three would reach 61,440 with the header.
    EXPECT_EQ(HuffCdicCompressor::entries_per_record({20000, 20000, 20000, 20000, 20000}), 2u);
}

TEST(HuffCdicCompressor, RealTextReadsBackRecordByRecord)
{
    std::string text = file_text("/usr/share/common-licenses/GPL-3");
    ASSERT_GT(text.size(), 30000u);
    Compressed c = compress(text);
    ASSERT_FALSE(c.stopped) << c.error;
    EXPECT_GE(c.passes, 2u);
    std::vector<std::string> records = read_back(c);
    ASSERT_EQ(records.size(), c.sizes.size());
    std::string joined;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].size(), c.sizes[i]) << "record " << i;
        EXPECT_LE(records[i].size(), 4096u);
        joined += records[i];
    }
    EXPECT_EQ(joined, text);
    uint64_t stored = 0;
    for (uint16_t i = 0; i < c.text->record_count(); ++i)
        stored += test::record(*c.text, i).size();
    EXPECT_LT(stored, text.size() / 2);
}

TEST(HuffCdicCompressor, RecordLayouts)
{
    std::string text = english_text(60000);
    Compressed c = compress(text, 1024);
    ASSERT_FALSE(c.stopped) << c.error;
    std::vector<uint8_t> huff = test::record(*c.huffman, 0);
    ASSERT_EQ(huff.size(), HUFF_RECORD_BYTES);
    EXPECT_EQ(std::memcmp(huff.data(), "HUFF", 4), 0);
    EXPECT_EQ(read_be32(&huff[4]), 24u);
    EXPECT_EQ(read_be32(&huff[8]), 24u);
    EXPECT_EQ(read_be32(&huff[12]), 1048u);
    EXPECT_EQ(read_be32(&huff[16]), 1304u);
    EXPECT_EQ(read_be32(&huff[20]), 2328u);
    for (uint32_t i = 0; i < 256 + 64; ++i) {
        uint32_t be = read_be32(&huff[24 + 4 * i]);
        uint32_t le = read_le32(&huff[1304 + 4 * i]);
        ASSERT_EQ(be, le) << i;
    }
    uint32_t total = 0;
    uint32_t k = 0;
    for (uint16_t r = 0; r < c.dictionary->record_count(); ++r) {
        std::vector<uint8_t> d = test::record(*c.dictionary, r);
        ASSERT_EQ(std::memcmp(d.data(), "CDIC", 4), 0);
        EXPECT_EQ(read_be32(&d[4]), 16u);
        if (r == 0) {
            total = read_be32(&d[8]);
            k = read_be32(&d[12]);
        }
        EXPECT_EQ(read_be32(&d[8]), total);
        uint32_t slots = std::min<uint32_t>(1u << k, total - r * (1u << k));
        for (uint32_t s = 0; s < slots; ++s) {
            uint32_t at = 16 + read_be16(&d[16 + 2 * s]);
            ASSERT_LT(at + 2, d.size());
            EXPECT_EQ(at % 2, 0u);
            uint16_t word = read_be16(&d[at]);
            if (word & 0x8000) {
                EXPECT_LT(word & 0x7FFF, 10) << "raw entries are phrases below 10 bytes";
            }
        }
        if (r + 1 < c.dictionary->record_count()) {
            EXPECT_EQ(d.size() % 4, 0u);
        }
    }
    EXPECT_GT(total, 0u);
    std::vector<std::string> records = read_back(c);
    std::string joined;
    for (auto& r : records)
        joined += r;
    EXPECT_EQ(joined, text);
}

TEST(HuffCdicCompressor, OneRepeatedCharacterFallsBackToPalmDoc)
{
    Compressed c = compress(std::string(20000, 'a'));
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.error, 0);
    EXPECT_TRUE(has_message(c, HUFF_MESSAGE_FALLBACK));
    EXPECT_EQ(c.text->record_count(), 0u);
}

TEST(HuffCdicCompressor, EveryByteValueAndRandomBytesReadBack)
{
    std::mt19937 random(3);
    std::string text;
    for (int i = 0; i < 40000; ++i)
        text += char(random() % 4 == 0 ? random() % 256 : "abcabcabd"[random() % 9]);
    for (int b = 0; b < 256; ++b)
        text += char(b);
    Compressed c = compress(text, 512);
    if (c.stopped) {
        EXPECT_EQ(c.error, 0);
        return;
    }
    std::string joined;
    for (auto& r : read_back(c))
        joined += r;
    EXPECT_EQ(joined, text);
}

TEST(HuffCdicCompressor, TextsOfAnyShapeReadBackOrFallBackWithNoRecords)
{
    std::mt19937 random(11);
    std::string runs;
    while (runs.size() < 20000)
        runs += std::string(1 + random() % 200, char(random() % 256));
    std::string every_value_in_runs;
    for (int b = 0; b < 256; ++b)
        every_value_in_runs += std::string(64, char(b));
    const struct {
        const char* name;
        std::string text;
        uint32_t node_limit;
    } cases[] = {
        {"no text", "", 0},
        {"one byte", "x", 0},
        {"two bytes", "xy", 0},
        {"long runs of random bytes", runs, 0},
        {"every byte value in runs of 64", every_value_in_runs, 0},
        {"more nodes than the limit", english_text(60000), 1024},
    };
    for (const auto& k : cases) {
        Compressed c = compress(k.text, 4096, nullptr, k.node_limit);
        if (c.stopped) {
            // PalmDoc instead, and nothing of the dictionary's records left.
            EXPECT_EQ(c.error, 0) << k.name;
            EXPECT_EQ(c.text->record_count(), 0u) << k.name;
            EXPECT_EQ(c.dictionary->record_count(), 0u) << k.name;
            continue;
        }
        std::vector<std::string> records = read_back(c);
        ASSERT_EQ(records.size(), c.sizes.size()) << k.name;
        std::string joined;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].size(), c.sizes[i]) << k.name << " record " << i;
            EXPECT_LE(records[i].size(), 4096u) << k.name;
            joined += records[i];
        }
        EXPECT_TRUE(joined == k.text) << k.name;
    }
    // The node limit is what sends that text to PalmDoc.
    EXPECT_FALSE(compress(english_text(60000)).stopped);
}

TEST(
    HuffCdicCompressor, TheBestPassWrittenApartWritesWhatItWouldBeforeTheNextPassAndWhatItsSizeSaid)
{
    std::mt19937 random(13);
    const struct {
        const char* name;
        std::string text;
        uint32_t record_size;
    } cases[] = {
        {"licence", file_text("/usr/share/common-licenses/GPL-3"), 4096},
        {"manual page", manual_page("library/threading"), 4096},
        {"words in small records", english_text(60000), 1024},
        {"repeated lines", repeated_lines_text(), 256},
        {"skewed bytes", skewed_bytes(random, 30000), 512},
    };
    for (const auto& k : cases) {
        ASSERT_GT(k.text.size(), 10000u) << k.name;
        Compressed apart = compress(k.text, k.record_size);
        Compressed here = compress(k.text, k.record_size, nullptr, 0, false);
        ASSERT_FALSE(apart.stopped) << k.name << " " << apart.error;
        ASSERT_FALSE(here.stopped) << k.name << " " << here.error;
        EXPECT_GE(apart.passes, 2u) << k.name;
        EXPECT_EQ(apart.passes, here.passes) << k.name;
        EXPECT_EQ(apart.total, here.total) << k.name;
        EXPECT_EQ(apart.sizes, here.sizes) << k.name;
        EXPECT_TRUE(all_records(*apart.text) == all_records(*here.text)) << k.name;
        EXPECT_TRUE(all_records(*apart.dictionary) == all_records(*here.dictionary)) << k.name;
        EXPECT_TRUE(all_records(*apart.huffman) == all_records(*here.huffman)) << k.name;
        ASSERT_EQ(apart.messages.size(), here.messages.size()) << k.name;
        for (size_t i = 0; i < apart.messages.size(); ++i) {
            EXPECT_EQ(apart.messages[i].code, here.messages[i].code) << k.name << " " << i;
            EXPECT_EQ(apart.messages[i].values[0], here.messages[i].values[0]) << k.name;
            EXPECT_EQ(apart.messages[i].values[1], here.messages[i].values[1]) << k.name;
        }
        // The sizes worked out before writing are those of the records kept:
        // the total, and the dictionary's in the best pass's message, the
        // one before the last pass's.
        const uint64_t dictionary = record_bytes(*apart.dictionary) + record_bytes(*apart.huffman);
        EXPECT_EQ(apart.total, record_bytes(*apart.text) + dictionary) << k.name;
        std::vector<uint32_t> dictionaries;
        for (const HuffMessage& m : apart.messages)
            if (m.code == HUFF_MESSAGE_DICTIONARY)
                dictionaries.push_back(m.values[0]);
        ASSERT_EQ(dictionaries.size(), apart.passes) << k.name;
        EXPECT_EQ(dictionaries[dictionaries.size() - 2], dictionary) << k.name;
        std::string joined;
        for (auto& r : read_back(apart))
            joined += r;
        EXPECT_TRUE(joined == k.text) << k.name;
    }
}

TEST(HuffCdicCompressor, ARecordADatabaseRefusesGivesError242WrittenApartOrNot)
{
    const std::string text = english_text(60000);
    for (bool apart : {true, false})
        for (int which = 0; which < 3; ++which) {
            Compressed c;
            std::unique_ptr<RecordDatabase>& refusing = which == 0 ? c.text
                : which == 1                                       ? c.dictionary
                                                                   : c.huffman;
            refusing = std::make_unique<RefusingDatabase>(which == 0 ? 3 : 0);
            compress_into(c, text, 1024, nullptr, 0, apart);
            EXPECT_TRUE(c.stopped) << which << " " << apart;
            EXPECT_EQ(c.error, HUFF_ERROR_FAILED) << which << " " << apart;
        }
}

TEST(HuffCdicCompressor, MemoryRunningOutInAnyPassGivesError242)
{
    // The message handler runs on the compression's thread between its
    // steps: throwing there is memory running out at that step, in the
    // third writing pass while the second's records are written apart too.
    // (A build without room falls back to PalmDoc, as one at the node limit.)
    const std::string text = english_text(60000);
    const struct {
        int32_t code;
        uint32_t value;
    } points[] = {
        {HUFF_MESSAGE_PASS, 1},
        {HUFF_MESSAGE_PASS, 2},
        {HUFF_MESSAGE_PASS, 5},
        {HUFF_MESSAGE_RATIO, 0},
    };
    for (bool apart : {true, false})
        for (const auto& at : points) {
            Compressed c;
            HuffCdicCompressor h(
                reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1024);
            h.set_records_apart(apart);
            bool thrown = false;
            h.set_messages([&](const HuffMessage& m) {
                if (!thrown && m.code == at.code && (at.value == 0 || m.values[0] == at.value)) {
                    thrown = true;
                    throw std::bad_alloc();
                }
            });
            EXPECT_TRUE(h.compress(*c.dictionary, *c.huffman, *c.text)) << at.code << " " << apart;
            EXPECT_TRUE(thrown) << at.code << " " << at.value;
            EXPECT_EQ(h.error(), HUFF_ERROR_FAILED) << at.code << " " << at.value << " " << apart;
        }
}

TEST(HuffCdicCompressor, CancelGivesErrorOne)
{
    ProgressRoot root;
    root.cancel();
    Compressed c = compress(english_text(50000), 4096, &root);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.error, HUFF_ERROR_CANCELLED);
}

TEST(PhraseTrie, DistinctBytesGiveSingleBytePhrasesWithTheirFrequencies)
{
    std::string text;
    for (int b = 0; b < 256; ++b)
        text += char(b);
    PhraseTrie trie(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1u << 20);
    ASSERT_TRUE(trie.build(4096));
    uint32_t nodes = 0;
    trie.for_each_node([&](uint32_t q, uint32_t, uint32_t length) {
        ++nodes;
        EXPECT_EQ(length, 1u);
        EXPECT_EQ(trie.node(q).count, 1u);
    });
    EXPECT_EQ(nodes, 256u);
}

TEST(PhraseTrie, EveryByteIsARootChildOfLengthOneWithItsFrequency)
{
    std::string text = "abracadabra abracadabra abracadabra!";
    PhraseTrie trie(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1u << 20);
    ASSERT_TRUE(trie.build(4096));
    for (char ch : std::string("abrcd !")) {
        uint32_t q = trie.find(reinterpret_cast<const uint8_t*>(&ch), 1);
        ASSERT_NE(q, PhraseTrie::NONE) << ch;
        EXPECT_EQ(trie.node(q).length, 1u);
        EXPECT_EQ(trie.node(q).count, uint32_t(std::count(text.begin(), text.end(), ch))) << ch;
    }
    const char* repeated = "abracadabra ";
    EXPECT_NE(trie.find(reinterpret_cast<const uint8_t*>(repeated), 11), PhraseTrie::NONE);
}

// Every node in list order with its phrase, count and mark.
std::string trie_listing(const PhraseTrie& trie)
{
    std::string out;
    trie.for_each_node([&](uint32_t q, uint32_t start, uint32_t length) {
        out += std::to_string(start) + "+" + std::to_string(length) + ":"
            + std::to_string(trie.node(q).count) + "/" + std::to_string(trie.node(q).mark) + " ";
    });
    return out;
}

// Every node by number with its links, edge, count and mark.
std::string node_table(const PhraseTrie& trie)
{
    std::string out;
    for (uint32_t i = 0; i < trie.node_count(); ++i) {
        const PhraseTrie::Node& n = trie.node(i);
        out += std::to_string(n.next) + "," + std::to_string(n.child) + "," + std::to_string(n.pos)
            + "+" + std::to_string(n.length) + ":" + std::to_string(n.count) + "/"
            + std::to_string(n.mark) + " ";
    }
    return out;
}

TEST(PhraseTrie, GroupedAndWalkedBuildsGiveTheSameTrie)
{
    std::mt19937 random(5);
    const std::string runs = letter_runs(random, 30000);
    const std::string skewed = skewed_bytes(random, 30000);
    const std::string repeated_lines = repeated_lines_text();
    const struct {
        const char* name;
        std::string text;
        uint32_t depth;
        uint32_t node_limit;
    } cases[] = {
        {"english", english_text(40000), 4096, 1u << 20},
        {"english to depth 6", english_text(40000), 6, 1u << 20},
        // Sorted in runs of groups on several threads.
        {"english, long", english_text(300000), 4096, 1u << 20},
        {"runs of three letters", runs, 4096, 1u << 20},
        {"skewed bytes", skewed, 4096, 1u << 20},
        {"repeated lines", repeated_lines, 4096, 1u << 20},
        {"repeated lines beyond the node limit", repeated_lines, 4096, 1500},
        {"one byte", "x", 4096, 1u << 20},
        {"no text", "", 4096, 1u << 20},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        PhraseTrie grouped(bytes, n, k.node_limit);
        PhraseTrie walked(bytes, n, k.node_limit);
        walked.set_walked_build(n);
        std::vector<uint32_t> depths[2];
        grouped.set_messages([&](int32_t, uint32_t d) { depths[0].push_back(d); });
        walked.set_messages([&](int32_t, uint32_t d) { depths[1].push_back(d); });
        bool built = grouped.build(k.depth);
        ASSERT_EQ(built, walked.build(k.depth)) << k.name;
        EXPECT_EQ(depths[0], depths[1]) << k.name;
        if (!built)
            continue;
        EXPECT_EQ(grouped.build_steps(), walked.build_steps()) << k.name;
        EXPECT_EQ(grouped.node_count(), walked.node_count()) << k.name;
        EXPECT_EQ(trie_listing(grouped), trie_listing(walked)) << k.name;
        EXPECT_EQ(node_table(grouped), node_table(walked)) << k.name;
        // What the compression does next keeps them alike.
        for (PhraseTrie* t : {&grouped, &walked}) {
            prune(*t);
        }
        EXPECT_EQ(trie_listing(grouped), trie_listing(walked)) << k.name;
        EXPECT_EQ(node_table(grouped), node_table(walked)) << k.name;
    }
}

TEST(PhraseTrie, NodesAreNumberedBreadthFirst)
{
    // Wide levels are numbered in runs on several threads: every part size
    // gives the numbers of one breadth-first walk in list order.
    std::mt19937 random(3);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"english", english_text(30000)},
        {"skewed bytes", skewed_bytes(random, 20000)},
        {"manual page", manual_page("library/time")},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        std::string first;
        for (uint32_t part : {0u, 1u, 5u, 64u}) {
            PhraseTrie t(bytes, uint32_t(k.text.size()), 1u << 20);
            t.set_part_nodes(part);
            ASSERT_TRUE(t.build(4096)) << k.name;
            std::vector<uint32_t> walk {PhraseTrie::ROOT};
            for (size_t i = 0; i < walk.size(); ++i) {
                const uint32_t kid = t.node(walk[i]).child;
                if (kid != PhraseTrie::NONE)
                    for (uint32_t c = kid;;) {
                        walk.push_back(c);
                        c = t.node(c).next;
                        if (c == kid)
                            break;
                    }
            }
            ASSERT_EQ(walk.size(), t.node_count()) << k.name << ", parts of " << part;
            for (uint32_t i = 0; i < walk.size(); ++i)
                ASSERT_EQ(walk[i], i) << k.name << ", parts of " << part;
            if (part == 0)
                first = node_table(t);
            EXPECT_EQ(node_table(t), first) << k.name << ", parts of " << part;
        }
    }
}

TEST(PhraseTrie, GroupedAndWalkedBuildsRunOutOfNodesAlike)
{
    // The grouped build makes only the pass nodes that stay, yet it fails
    // at the node limit where the walk, which makes every pass node first,
    // runs out: one node below the least the walk needs, and not at it.
    std::mt19937 random(5);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"english", english_text(40000)},
        {"skewed bytes", skewed_bytes(random, 20000)},
        {"runs of three letters", letter_runs(random, 20000)},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        auto builds = [&](uint32_t limit, bool walked) {
            PhraseTrie t(bytes, n, limit);
            if (walked)
                t.set_walked_build(n);
            return t.build(4096);
        };
        uint32_t low = 1024; // the least limit the trie takes
        uint32_t high = 1u << 20;
        ASSERT_FALSE(builds(low, true)) << k.name;
        ASSERT_TRUE(builds(high, true)) << k.name;
        while (high - low > 1) {
            const uint32_t middle = low + (high - low) / 2;
            (builds(middle, true) ? high : low) = middle;
        }
        EXPECT_FALSE(builds(low, false)) << k.name;
        EXPECT_TRUE(builds(high, false)) << k.name;
    }
}

TEST(PhraseTrie, TheSelectionOverBlocksOfPathsEqualsTheWalkAtEachPosition)
{
    // Paths walked ahead, a block at a time, hold until a node on them is
    // split or changes its kind of mark; texts of several blocks with many
    // splits and first uses select the same phrases as walking each path
    // where it is needed.
    std::mt19937 random(9);
    const std::string skewed = skewed_bytes(random, 40000);
    const std::string runs = letter_runs(random, 40000);
    const struct {
        const char* name;
        std::string text;
        uint32_t threshold;
    } cases[] = {
        {"english", english_text(60000), 20},
        {"english, low threshold", english_text(60000), 2},
        {"skewed bytes", skewed, 20},
        {"runs of three letters", runs, 20},
        {"repeated lines", repeated_lines_text(), 20},
        {"one byte", "x", 20},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        PhraseTrie blocks(bytes, n, 1u << 20);
        PhraseTrie walked(bytes, n, 1u << 20);
        walked.set_path_blocks(false);
        uint32_t built = 0;
        for (PhraseTrie* t : {&blocks, &walked}) {
            ASSERT_TRUE(t->build(4096)) << k.name;
            prune(*t);
            built = t->node_count();
            ASSERT_TRUE(t->select(k.threshold)) << k.name;
        }
        EXPECT_GT(walked.node_count(), 1u) << k.name;
        // The visiting order kept from before the splits is not used after them.
        uint32_t visited = 0;
        blocks.for_each_node([&](uint32_t, uint32_t, uint32_t) { ++visited; });
        EXPECT_EQ(visited, blocks.node_count() - 1) << k.name;
        if (std::string(k.name) == "english") {
            EXPECT_GT(blocks.node_count(), built) << k.name;
        }
        EXPECT_EQ(blocks.node_count(), walked.node_count()) << k.name;
        EXPECT_EQ(trie_listing(blocks), trie_listing(walked)) << k.name;
    }
}

TEST(PhraseTrie, ACancelledSelectionEndsWhileTheNextPathsAreWalked)
{
    // The first look at the progress task comes some blocks into the text,
    // with the next block's paths being walked on other threads: the
    // selection ends there, and so do they.
    const std::string text = english_text(200000);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (bool cancel : {false, true}) {
        PhraseTrie t(bytes, uint32_t(text.size()), 1u << 20);
        ASSERT_TRUE(t.build(4096));
        prune(t);
        ProgressRoot root;
        t.set_progress(&root);
        if (cancel)
            root.cancel();
        EXPECT_EQ(t.select(20), !cancel);
        EXPECT_EQ(t.cancelled(), cancel);
        EXPECT_FALSE(t.out_of_memory());
    }
}

TEST(PhraseTrie, TheStepLimitEndsTheBuildAfterThePassThatReachesIt)
{
    // Texts too long to keep every position walk the rest from the root in
    // each pass; the step limit bounds that walk for any text. The build
    // stops after the pass that reached the limit, as a build to that depth.
    const std::string repeated_lines = repeated_lines_text();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"repeated lines", repeated_lines},
        {"one byte", std::string(3000, 'x')},
        {"english", english_text(20000)},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        PhraseTrie full(bytes, n, 1u << 20);
        full.set_walked_build(n / 8);
        ASSERT_TRUE(full.build(4096)) << k.name;
        const uint64_t limit = full.build_steps() / 3;
        PhraseTrie limited(bytes, n, 1u << 20);
        limited.set_walked_build(n / 8);
        limited.set_step_limit(limit);
        uint32_t last = 0;
        limited.set_messages([&](int32_t, uint32_t d) { last = d; });
        ASSERT_TRUE(limited.build(4096)) << k.name;
        EXPECT_GE(limited.build_steps(), limit) << k.name;
        EXPECT_LT(limited.build_steps(), full.build_steps()) << k.name;
        PhraseTrie shallow(bytes, n, 1u << 20);
        shallow.set_walked_build(n / 8);
        ASSERT_TRUE(shallow.build(last + 1)) << k.name;
        EXPECT_EQ(shallow.build_steps(), limited.build_steps()) << k.name;
        EXPECT_EQ(trie_listing(shallow), trie_listing(limited)) << k.name;
    }
}

// The trie of a text built, pruned and selected as the compression does.
void prepare(PhraseTrie& t, uint32_t length)
{
    ASSERT_TRUE(t.build(4096));
    prune(t);
    ASSERT_TRUE(t.select(HuffCdicCompressor::threshold(length)));
    t.clear_short_marks();
}

// What the compression's parses make of a prepared trie, pass by pass: the
// tokens taken, then each listed phrase with its token list and every
// node's mark.
std::vector<std::vector<uint32_t>> pass_results(PhraseTrie& t)
{
    struct Tokens : PhraseSink {
        std::vector<uint32_t> taken;
        bool take(uint32_t node, uint32_t length) override
        {
            taken.push_back(node);
            taken.push_back(length);
            return true;
        }
    };
    std::vector<std::vector<uint32_t>> out;
    std::vector<PhraseTrie::Phrase> phrases;
    for (int pass = 0; pass < 4; ++pass) {
        Tokens sink;
        EXPECT_TRUE(t.parse(pass == 0 ? nullptr : &sink));
        EXPECT_TRUE(t.phrase_list(pass > 0, phrases));
        std::vector<uint32_t> listed;
        for (const PhraseTrie::Phrase& p : phrases) {
            listed.insert(listed.end(), {p.node, p.start, p.length, p.token_count});
            if (p.tokens != PhraseTrie::NONE)
                listed.insert(listed.end(), t.token_pool().begin() + p.tokens,
                    t.token_pool().begin() + p.tokens + p.token_count);
        }
        for (uint32_t i = 0; i < t.node_count(); ++i)
            listed.push_back(uint32_t(t.node(i).mark));
        out.push_back(std::move(sink.taken));
        out.push_back(std::move(listed));
        t.trim(20);
    }
    return out;
}

// Texts whose parses make many first uses, short runs and long phrases.
struct ParsedText {
    const char* name;
    std::string text;
};

std::vector<ParsedText> parsed_texts()
{
    std::mt19937 random(3);
    const std::string skewed = skewed_bytes(random, 40000);
    const std::string runs = letter_runs(random, 40000);
    return {
        {"english", english_text(60000)},
        {"licence", file_text("/usr/share/common-licenses/GPL-3")},
        {"skewed bytes", skewed},
        {"runs of three letters", runs},
        {"repeated lines", repeated_lines_text()},
        {"one byte", "x"},
        // Marked-up pages whose long phrases come again a few bytes after
        // their first use.
        {"two manual pages", manual_page("library/threading") + manual_page("library/time")},
        // The second page alone: there a short phrase's first use changes
        // the scores a few bytes on, in the same short run.
        {"a manual page", manual_page("library/time")},
    };
}

// Each text's results from two tries that setup(trie, 0 or 1) sets apart.
template <class Setup> void expect_equal_passes(Setup&& setup)
{
    for (const ParsedText& k : parsed_texts()) {
        ASSERT_FALSE(k.text.empty()) << k.name;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        std::vector<std::vector<uint32_t>> results[2];
        for (int which = 0; which < 2; ++which) {
            PhraseTrie t(bytes, n, 1u << 20);
            setup(t, which);
            prepare(t, n);
            if (testing::Test::HasFatalFailure())
                return;
            results[which] = pass_results(t);
        }
        EXPECT_FALSE(results[0][2].empty()) << k.name;
        ASSERT_EQ(results[0].size(), results[1].size()) << k.name;
        for (size_t r = 0; r < results[0].size(); ++r)
            EXPECT_EQ(results[0][r], results[1][r]) << k.name << ", result " << r;
    }
}

TEST(PhraseTrie, TheParsesOverChainsEqualTheWalkedParses)
{
    // The chains and the memo stand for what walking down the trie finds:
    // the parses of the compression's passes take the same phrases and list
    // the same ones with the same token lists either way.
    expect_equal_passes([](PhraseTrie& t, int which) {
        if (which == 1)
            t.set_walked_parse();
    });
}

TEST(PhraseTrie, ChainsOfPositionsGroupedByTheirNodesEqualThoseOfEachPathWalked)
{
    // Each position's deepest phrase found for the positions that share a
    // node at once gives the parses the same phrases as walking each path.
    expect_equal_passes([](PhraseTrie& t, int which) {
        if (which == 1)
            t.set_walked_chains();
    });
}

TEST(PhraseTrie, PhraseListsMadeInPartsOnThreadsEqualThoseMadeOneParseAfterTheOther)
{
    // The long phrases' parses on several threads, their uses counted
    // afterwards, list the same phrases with the same token lists and uses
    // as parsing them one after the other, counting each use as it comes;
    // the list's and the trim's walks in parts on threads list and trim the
    // same phrases as one walk.
    expect_equal_passes([](PhraseTrie& t, int which) { t.set_list_parts(which == 0 ? 1 : 7); });
}

TEST(PhraseTrie, ShortRunsParsedOnAThreadOfTheirOwnEqualThoseParsedWhereTheTopLevelMeetsThem)
{
    // The top level hands its short runs and its tokens over in their order;
    // the tokens, uses and lists are those of parsing each short run before
    // the long phrase after it is taken.
    expect_equal_passes([](PhraseTrie& t, int which) { t.set_short_runs_apart(which == 1); });
}

TEST(PhraseTrie, AFailingSinkOrACancelEndsTheParseWithItsShortRunsApartOrNot)
{
    // A sink that fails at its 500th token; the progress task cancelled
    // after a first parse, in the second.
    struct Failing : PhraseSink {
        uint32_t left = 500;
        bool take(uint32_t, uint32_t) override { return --left > 0; }
    };
    const std::string text = english_text(60000);
    for (bool apart : {true, false})
        for (bool cancel : {false, true}) {
            PhraseTrie t(
                reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1u << 20);
            t.set_short_runs_apart(apart);
            ProgressRoot root;
            t.set_progress(&root);
            prepare(t, uint32_t(text.size()));
            ASSERT_TRUE(t.parse(nullptr));
            Failing sink;
            if (cancel)
                root.cancel();
            EXPECT_FALSE(t.parse(cancel ? nullptr : &sink)) << apart << cancel;
            EXPECT_EQ(t.cancelled(), cancel) << apart << cancel;
        }
}

TEST(PhraseTrie, SubstringEliminationOnThreadsEqualsTheRuleTakenNodeByNode)
{
    // The rule as it reads, node by node in the walk's order: for each
    // substring made of whole edges of the node's path (from the first edge
    // on, the longest first), looked up from the root, the first one that
    // is there and not eliminated and that the ratio test passes eliminates
    // the node. The elimination's parts on threads are whole subtrees below
    // the root's children, or, split further, a node alone and the subtrees
    // below it.
    std::mt19937 random(11);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"english", english_text(20000)},
        {"repeated lines", repeated_lines_text()},
        {"skewed bytes", skewed_bytes(random, 12000)},
        {"runs of three letters", letter_runs(random, 12000)},
        {"manual page", manual_page("library/time")},
    };
    for (const auto& k : cases) {
        ASSERT_FALSE(k.text.empty()) << k.name;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        PhraseTrie t(bytes, uint32_t(k.text.size()), 1u << 20);
        ASSERT_TRUE(t.build(4096)) << k.name;
        t.order_siblings();
        std::vector<int32_t> marks(t.node_count(), 0);
        uint32_t eliminated = 0;
        t.for_each_node([&](uint32_t q, uint32_t start, uint32_t c) {
            const uint8_t* s = bytes + start;
            std::vector<uint32_t> ends {0}; // edge boundaries of the path
            for (uint32_t l = 1; l <= c; ++l)
                if (t.find(s, l) != PhraseTrie::NONE)
                    ends.push_back(l);
            const uint32_t nq = t.node(q).count;
            for (size_t i = 0; i + 1 < ends.size(); ++i)
                for (size_t j = ends.size() - 1; j > i; --j) {
                    const uint32_t f = ends[j] - ends[i];
                    if (f >= c || f <= 1 || c / (c - f) <= 4)
                        continue;
                    const uint32_t x = t.find(s + ends[i], f);
                    if (x == PhraseTrie::NONE || marks[x] == PhraseTrie::ELIMINATED)
                        continue;
                    const uint32_t g = t.node(x).count;
                    const uint32_t denominator = (c - f) * g;
                    if (denominator != 0 && c * (g - nq) / denominator > 4 && c >= 5) {
                        marks[q] = PhraseTrie::ELIMINATED;
                        ++eliminated;
                        return;
                    }
                }
        });
        EXPECT_GT(eliminated, 0u) << k.name;
        for (uint32_t part : {0u, 1u, 64u}) {
            PhraseTrie parted(bytes, uint32_t(k.text.size()), 1u << 20);
            ASSERT_TRUE(parted.build(4096)) << k.name;
            parted.order_siblings();
            parted.set_part_nodes(part);
            parted.eliminate_substrings(4);
            std::vector<int32_t> got(parted.node_count());
            for (uint32_t i = 0; i < parted.node_count(); ++i)
                got[i] = parted.node(i).mark;
            EXPECT_EQ(got, marks) << k.name << ", parts of " << part;
        }
    }
}

TEST(PhraseTrie, TheVisitsTakeChildrenBeforeTheirParentAndSiblingsInListOrder)
{
    // The kept order of the visits against a walk down the sibling lists,
    // once built and once more after the selection split nodes.
    for (const ParsedText& k : parsed_texts()) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        const uint32_t n = uint32_t(k.text.size());
        PhraseTrie t(bytes, n, 1u << 20);
        ASSERT_TRUE(t.build(4096)) << k.name;
        for (int stage = 0; stage < 2; ++stage) {
            if (stage == 1) {
                prune(t);
                ASSERT_TRUE(t.select(HuffCdicCompressor::threshold(n))) << k.name;
            }
            std::vector<uint32_t> walked;
            struct Frame {
                uint32_t node;
                uint32_t depth;
                uint32_t next; // the child to go down to next, or NONE
            };
            std::vector<Frame> stack {{PhraseTrie::ROOT, 0, t.node(PhraseTrie::ROOT).child}};
            while (!stack.empty()) {
                Frame& f = stack.back();
                if (f.next != PhraseTrie::NONE) {
                    const uint32_t c = f.next;
                    const uint32_t after = t.node(c).next;
                    f.next = after == t.node(f.node).child ? PhraseTrie::NONE : after;
                    stack.push_back({c, f.depth + t.node(c).length, t.node(c).child});
                    continue;
                }
                if (f.node != PhraseTrie::ROOT) {
                    const PhraseTrie::Node& q = t.node(f.node);
                    walked.insert(walked.end(), {f.node, q.pos + q.length - f.depth, f.depth});
                }
                stack.pop_back();
            }
            std::vector<uint32_t> visited;
            t.for_each_node([&](uint32_t q, uint32_t start, uint32_t length) {
                visited.insert(visited.end(), {q, start, length});
            });
            EXPECT_EQ(visited.size(), 3 * (t.live_node_count() - 1)) << k.name;
            EXPECT_EQ(visited, walked) << k.name << ", stage " << stage;
        }
    }
}

TEST(PhraseTrie, CoveredEliminationOnThreadsEqualsTheRuleTakenNodeByNode)
{
    // The rule as it reads, children before their parents: a node longer
    // than 4 bytes whose children not eliminated have its count goes.
    std::mt19937 random(13);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"english", english_text(20000)},
        {"runs of three letters", letter_runs(random, 12000)},
        {"skewed bytes", skewed_bytes(random, 12000)},
        {"manual page", manual_page("library/time")},
    };
    for (const auto& k : cases) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(k.text.data());
        PhraseTrie t(bytes, uint32_t(k.text.size()), 1u << 20);
        ASSERT_TRUE(t.build(4096)) << k.name;
        t.order_siblings();
        t.eliminate_substrings(4);
        std::vector<int32_t> marks(t.node_count());
        for (uint32_t i = 0; i < t.node_count(); ++i)
            marks[i] = t.node(i).mark;
        uint32_t eliminated = 0;
        t.for_each_node([&](uint32_t q, uint32_t, uint32_t c) {
            const PhraseTrie::Node& n = t.node(q);
            if (n.child == PhraseTrie::NONE || marks[q] == PhraseTrie::ELIMINATED)
                return;
            uint64_t sum = 0;
            for (uint32_t x = n.child;;) {
                if (marks[x] != PhraseTrie::ELIMINATED)
                    sum += t.node(x).count;
                x = t.node(x).next;
                if (x == n.child)
                    break;
            }
            if (sum == n.count && c > 4) {
                marks[q] = PhraseTrie::ELIMINATED;
                ++eliminated;
            }
        });
        t.eliminate_covered();
        std::vector<int32_t> got(t.node_count());
        for (uint32_t i = 0; i < t.node_count(); ++i)
            got[i] = t.node(i).mark;
        EXPECT_GT(eliminated, 0u) << k.name;
        EXPECT_EQ(got, marks) << k.name;
    }
}

TEST(PhraseTrie, TrimmingNeverEliminatesSingleBytes)
{
    std::string text = english_text(20000);
    PhraseTrie trie(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1u << 20);
    ASSERT_TRUE(trie.build(4096));
    ASSERT_TRUE(trie.select(20));
    trie.clear_short_marks();
    ASSERT_TRUE(trie.parse(nullptr));
    trie.trim(100);
    trie.for_each_node([&](uint32_t q, uint32_t, uint32_t length) {
        if (length == 1) {
            EXPECT_NE(trie.node(q).mark, PhraseTrie::ELIMINATED);
        } else if (trie.node(q).count > 0) {
            EXPECT_EQ(trie.node(q).mark, PhraseTrie::ELIMINATED);
        }
    });
}

} // namespace
} // namespace quil
