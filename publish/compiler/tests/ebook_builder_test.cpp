// The e-book builder writes books the reader opens as written: record 0's
// headers at their offsets, text records with their trailing data, the
// padding, index, image, frame and end records in the file's order, the
// version and database-name rules, and a book saved whole or not at all.
#include "bookfile/exth_block.h"
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "platform/sys/save_file.h"
#include "publish/compiler/huff_cdic_compressor.h"
#include "publish/compiler/tests/book_plan.h"
#include "testsupport/huff_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace quil {
namespace {

using test::BookFolder;
using test::BookPlan;
using test::Bytes;
using test::WriteOutcome;

std::string words(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    const char* list[] = {"quill", "stone", "reader", "the", "of", "and", "caf\xE9", "\n"};
    std::string t;
    while (t.size() < size) {
        t += list[rng() % 8];
        t += ' ';
    }
    t.resize(size);
    return t;
}

uint32_t be32(const Bytes& r, size_t at)
{
    return read_be32(r.data() + at);
}

struct OpenedBook {
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    int32_t status = -1;
};

std::unique_ptr<OpenedBook> open_reader(const std::string& path, int32_t encoding)
{
    auto book = std::make_unique<OpenedBook>();
    book->db = test::open_book(path);
    if (book->db)
        book->status = book->reader.open(*book->db, nullptr, encoding, encoding);
    return book;
}

// ---- record 0 -------------------------------------------------------------------------

TEST(EbookRecord0, HeadersCarryEveryFieldAtItsOffset)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = words(10001, 1);
    plan.locale = 0x10409;
    plan.input_language = 7;
    plan.output_language = 9;
    plan.flags = 0x1000;
    WriteOutcome out = test::write_plan(plan, dir.path("b.prc"));
    ASSERT_TRUE(out.written) << out.error;
    ASSERT_TRUE(out.saved);
    std::vector<Bytes> records = test::book_records(dir.path("b.prc"));
    ASSERT_EQ(records.size(), 1u + 3 + 1 + 1); // record 0, text, padding, end
    const Bytes& r0 = records[0];
    struct Field {
        size_t at;
        uint32_t value;
    } fields[] = {{4, 10001}, {16, read_be32("QUIL")}, {20, 228}, {24, 2}, {28, 1252}, {36, 4},
        {40, NO_INDEX_RECORD}, {80, 5}, {84, 244 + 0}, {88, 12}, {92, 0x0409}, {96, 7}, {100, 9},
        {104, 4}, {108, 5}, {112, 0}, {116, 0}, {120, 0}, {124, 0}, {128, 0x1000 | 0x10 | 0x40},
        {164, NO_INDEX_RECORD}, {168, 0xFFFFFFFF}, {192, 0xFFFFFFFF}, {196, 1}, {200, 0}, {204, 0},
        {208, 0}, {212, 0}, {224, 0xFFFFFFFF}, {228, 0}, {232, NO_INDEX_RECORD}, {236, 0xFFFFFFFF},
        {240, 0}};
    uint32_t metadata_length = be32(r0, 244 + 4);
    for (Field f : fields) {
        uint32_t want = f.at == 84 ? 244 + ((metadata_length + 3) & ~3u) : f.value;
        EXPECT_EQ(be32(r0, f.at), want) << "offset " << f.at;
    }
    EXPECT_EQ(read_be16(r0.data()), 1);
    EXPECT_EQ(read_be16(r0.data() + 8), 3);
    EXPECT_EQ(read_be16(r0.data() + 10), 4096);
    EXPECT_EQ(read_be16(r0.data() + 12), 0);
    EXPECT_EQ(std::string(r0.begin() + 244, r0.begin() + 248), "EXTH");
    EXPECT_EQ(records.back(), (Bytes {0xE9, 0x8E, 0x0D, 0x0A}));
    // The metadata block holds the Unicode block record of the text.
    UnicodeBlockStats stats;
    stats.scan_text(
        reinterpret_cast<const uint8_t*>(plan.text.data()), uint32_t(plan.text.size()), 1252);
    uint32_t length = 0;
    const uint8_t* item = find_metadata_item(300, r0.data(), uint32_t(r0.size()), &length);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Bytes(item, item + length), stats.serialise());
}

TEST(EbookRecord0, FullNameEndsWithTwoToFiveZerosToAMultipleOfFour)
{
    BookFolder dir;
    for (std::string name : {"", "a", "ab", "abc", "abcd", "The full name of a book"}) {
        for (bool metadata : {false, true}) {
            BookPlan plan;
            plan.text = metadata ? "some text" : "";
            plan.skip_compress = !metadata;
            plan.full_name = name;
            ASSERT_TRUE(test::write_plan(plan, dir.path("n.prc")).saved) << name;
            Bytes r0 = test::book_records(dir.path("n.prc"))[0];
            uint32_t offset = be32(r0, 84);
            EXPECT_EQ(be32(r0, 88), name.size());
            if (!metadata) {
                EXPECT_EQ(offset, 244u) << name;
                EXPECT_EQ(r0.size(), (244 + name.size() + 2 + 3) & ~size_t(3)) << name;
                EXPECT_EQ(be32(r0, 128) & 0x40, 0u);
            } else {
                EXPECT_GT(offset, 244u);
                EXPECT_EQ(offset % 4, 0u);
            }
            EXPECT_EQ(r0.size() % 4, 0u) << name;
            EXPECT_EQ(std::string(r0.begin() + offset, r0.begin() + offset + name.size()), name);
            ASSERT_GE(r0.size(), offset + name.size() + 2);
            for (size_t i = offset + name.size(); i < r0.size(); ++i)
                EXPECT_EQ(r0[i], 0) << name;
        }
    }
}

TEST(EbookRecord0, EveryBookHasAFreshUniqueIdentifier)
{
    BookFolder dir;
    std::set<uint32_t> ids;
    for (int i = 0; i < 8; ++i) {
        BookPlan plan;
        plan.text = "same text";
        ASSERT_TRUE(test::write_plan(plan, dir.path("u.prc")).saved);
        ids.insert(be32(test::book_records(dir.path("u.prc"))[0], 32));
    }
    EXPECT_EQ(ids.size(), 8u);
}

// ---- text records ---------------------------------------------------------------------

TEST(EbookText, ReaderServesTheTextOfEveryCompressionRecordSizeAndEncoding)
{
    BookFolder dir;
    struct Case {
        size_t size;
        uint16_t compression;
        int32_t encoding;
    } cases[] = {{0, 1, 1252}, {1, 2, 1252}, {4095, 1, 1252}, {4096, 2, 1252}, {4097, 2, 65001},
        {3 * 4096 + 17, 1, 65001}, {50000, 2, 65001}, {50000, 2, 1252}};
    for (const Case& c : cases) {
        BookPlan plan;
        plan.text = c.encoding == 65001 ? std::string() : words(c.size, uint32_t(c.size));
        // Two- to four-byte characters, cut anywhere by the records.
        const char* utf8[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
        std::mt19937 rng(uint32_t(c.size));
        while (c.encoding == 65001 && plan.text.size() < c.size)
            plan.text += utf8[rng() % 5];
        plan.compression = c.compression;
        plan.encoding = c.encoding;
        WriteOutcome out = test::write_plan(plan, dir.path("t.prc"));
        ASSERT_TRUE(out.saved) << c.size << " error " << out.error;
        auto book = open_reader(dir.path("t.prc"), c.encoding);
        ASSERT_EQ(book->status, BOOK_OK) << c.size;
        EXPECT_EQ(book->reader.compression(), c.compression == 2 ? 1 : 0);
        EXPECT_EQ(book->reader.text_encoding(), c.encoding);
        EXPECT_EQ(book->reader.text_record_count(), (plan.text.size() + 4095) / 4096);
        EXPECT_EQ(book->reader.text_length(), plan.text.size());
        std::string served = test::served_text(book->reader);
        EXPECT_EQ(served.size(), plan.text.size()) << c.size;
        EXPECT_TRUE(served == plan.text)
            << c.size << " first difference at " << test::first_difference(served, plan.text);
    }
}

TEST(EbookText, TextsOfAnyBytesComeBackAsTheyWere)
{
    BookFolder dir;
    std::mt19937 rng(31);
    for (int32_t encoding : {CODEPAGE_WINDOWS_1252, CODEPAGE_UTF8}) {
        for (uint16_t compression : {COMPRESSION_NONE_KIND, COMPRESSION_PALMDOC_KIND}) {
            // Bytes of every value, continuation bytes in runs across the
            // record ends included.
            BookPlan plan;
            for (int k = 0; k < 5 * 4096 + 77; ++k)
                plan.text += char(k % 4096 > 4090 ? 0x80 + rng() % 64 : rng() % 256);
            plan.encoding = encoding;
            plan.compression = compression;
            plan.boundaries = {1, 4095, 4096, 9000};
            plan.spans = {{0, 30000, 1, 0}, {4000, 200, 2, 5}};
            WriteOutcome out = test::write_plan(plan, dir.path("any.prc"));
            ASSERT_TRUE(out.saved) << encoding << " " << compression << " error " << out.error;
            auto book = open_reader(dir.path("any.prc"), encoding);
            ASSERT_EQ(book->status, BOOK_OK);
            std::string served = test::served_text(book->reader);
            EXPECT_TRUE(served == plan.text) << encoding << " " << compression << ": at "
                                             << test::first_difference(served, plan.text);
        }
    }
}

TEST(EbookText, AUtf8CharacterSplitAcrossRecordsTravelsInTheMultibyteBytes)
{
    BookFolder dir;
    BookPlan plan;
    plan.encoding = 65001;
    plan.text = std::string(4095, 'a') + "\xE2\x82\xAC" + std::string(100, 'b');
    ASSERT_TRUE(test::write_plan(plan, dir.path("m.prc")).saved);
    std::vector<Bytes> records = test::book_records(dir.path("m.prc"));
    Bytes first(plan.text.begin(), plan.text.begin() + 4096);
    first.insert(first.end(), {0x82, 0xAC, 0x02});
    EXPECT_EQ(records[1], first);
    Bytes second(plan.text.begin() + 4096, plan.text.end());
    second.push_back(0x20);
    EXPECT_EQ(records[2], second);
    EXPECT_EQ(be32(records[0], 240), 1u);
    EXPECT_EQ(be32(records[0], 36), 5u);
}

TEST(EbookText, PaddingRecordMakesTheTextRecordsAMultipleOfFour)
{
    BookFolder dir;
    struct Case {
        size_t size;
        int32_t encoding;
        size_t padding; // 0: none
    } cases[] = {{4096, 1252, 0}, {4097, 1252, 3}, {4098, 1252, 2}, {4100, 1252, 0},
        {4097, 65001, 1}, {0, 1252, 0}};
    for (const Case& c : cases) {
        BookPlan plan;
        plan.text = std::string(c.size, 'x');
        plan.encoding = c.encoding;
        ASSERT_TRUE(test::write_plan(plan, dir.path("p.prc")).saved);
        std::vector<Bytes> records = test::book_records(dir.path("p.prc"));
        size_t text_records = (c.size + 4095) / 4096;
        ASSERT_EQ(records.size(), 2 + text_records + (c.padding ? 1 : 0)) << c.size;
        EXPECT_EQ(be32(records[0], 80), 1 + text_records + (c.padding ? 1 : 0));
        if (c.padding) {
            EXPECT_EQ(records[1 + text_records], Bytes(c.padding, 0)) << c.size;
        }
    }
}

TEST(EbookText, EmptyTextGivesNoTextRecordsAndNoRatio)
{
    BookFolder dir;
    BookPlan plan;
    WriteOutcome out = test::write_plan(plan, dir.path("e.prc"));
    ASSERT_TRUE(out.saved);
    std::vector<Bytes> records = test::book_records(dir.path("e.prc"));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(read_be16(records[0].data() + 8), 0);
    EXPECT_EQ(out.find(EBOOK_MSG_RATIO), nullptr);
    ASSERT_NE(out.find(EBOOK_MSG_FILE_STATS), nullptr);
    EXPECT_EQ(out.find(EBOOK_MSG_FILE_STATS)->second, 2u);
    auto book = open_reader(dir.path("e.prc"), 1252);
    EXPECT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(test::served_text(book->reader), "");
}

TEST(EbookText, StatisticsCountTheRecordsOfEachGroup)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = std::string(8192 + 10, 'q');
    plan.boundaries = {1};
    plan.index_records = {Bytes(10, 1), Bytes(30, 2)};
    plan.image_records = {Bytes(7, 3)};
    WriteOutcome out = test::write_plan(plan, dir.path("s.prc"));
    ASSERT_TRUE(out.saved);
    std::vector<Bytes> records = test::book_records(dir.path("s.prc"));
    uint64_t total = 0;
    for (const Bytes& r : records)
        total += r.size();
    struct Want {
        int32_t code;
        uint64_t first, second;
    } wants[] = {{39, 8202, 3}, {40, 0, 0}, {41, 40, 2}, {42, 4, 3}, {43, 0, 0},
        {44, total - 8202 - 4 - 40, records.size() - 5}, {45, total, records.size()}, {29, 100, 0},
        {31, 6, 0}, {34, 4096, 0}, {12, 2, 0}};
    for (Want w : wants) {
        const EbookBuilder::Message* m = out.find(w.code);
        ASSERT_NE(m, nullptr) << w.code;
        EXPECT_EQ(m->first, w.first) << w.code;
        EXPECT_EQ(m->second, w.second) << w.code;
    }
    EXPECT_EQ(out.find(EBOOK_MSG_NAME)->text, "Fixture_book");
}

// ---- trailing entries -----------------------------------------------------------------

TEST(EbookTrailing, BackwardSizeFieldsReadFromTheEnd)
{
    struct Case {
        uint32_t value;
        Bytes bytes;
    } cases[] = {{1, {0x81}}, {127, {0xFF}}, {128, {0x81, 0x00}}, {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x00, 0x00}}, {(1u << 28) - 1, {0xFF, 0x7F, 0x7F, 0x7F}},
        {1u << 28, {0x81, 0x00, 0x00, 0x00, 0x00}}};
    for (const Case& c : cases) {
        uint8_t out[5];
        uint32_t n = write_backward_size(out, c.value);
        EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.value;
        EXPECT_EQ(backward_size_length(c.value), c.bytes.size());
    }
}

TEST(EbookTrailing, BoundaryEntriesReadBackInUnitsOfEight)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = words(3 * 4096, 3);
    plan.boundaries = {10, 100, 101, 5003, 5010, 8100};
    plan.round_up = {1, 0, 1, 0, 1, 0};
    WriteOutcome out = test::write_plan(plan, dir.path("b.prc"));
    ASSERT_TRUE(out.saved);
    std::vector<Bytes> records = test::book_records(dir.path("b.prc"));
    EXPECT_EQ(be32(records[0], 240), 4u);
    EXPECT_EQ(be32(records[0], 36), 6u);
    // The last record has no boundary: its entry is the size byte alone.
    EXPECT_EQ(records[3].back(), 0x81);
    EXPECT_EQ(records[3].size(), 4097u);
    auto book = open_reader(dir.path("b.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    std::vector<std::vector<uint32_t>> want = {{16, 96, 104}, {5000, 5016, 8096}, {}};
    for (uint16_t r = 1; r <= 3; ++r) {
        uint32_t length = 0;
        const uint8_t* p = book->reader.flagged_entry(r, 2, &length);
        ASSERT_NE(p, nullptr) << r;
        std::vector<uint32_t> positions;
        EXPECT_TRUE(read_boundary_positions(p, length, (r - 1) * 4096, positions));
        EXPECT_EQ(positions, want[r - 1]) << r;
    }
    EXPECT_EQ(test::served_text(book->reader), plan.text);
}

// Entries of one index in a row, each 5 bytes long and 10 apart.
std::vector<SpanEntry> row(uint32_t at, uint32_t index, uint32_t first, uint32_t count)
{
    std::vector<SpanEntry> out;
    for (uint32_t k = 0; k < count; ++k)
        out.push_back({at + 10 * k, 5, index, first + k});
    return out;
}

std::vector<SpanItem> span_items(BookFileReader& reader, uint16_t record)
{
    uint32_t length = 0;
    const uint8_t* p = reader.flagged_entry(record, 1, &length);
    std::vector<SpanItem> items;
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_TRUE(read_span_items(p, length, items));
    }
    return items;
}

struct WantItem {
    uint32_t index;
    int64_t entry;
    uint32_t count;
    int64_t offset;
};

void expect_items(const std::vector<SpanItem>& got, const std::vector<WantItem>& want, int record)
{
    ASSERT_EQ(got.size(), want.size()) << "record " << record;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(got[i].has_index) << record << ":" << i;
        EXPECT_EQ(got[i].index_number, want[i].index) << record << ":" << i;
        EXPECT_EQ(got[i].entry, want[i].entry) << record << ":" << i;
        EXPECT_EQ(got[i].count, want[i].count) << record << ":" << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << record << ":" << i;
    }
}

TEST(EbookTrailing, SpanEntriesWriteRunsDifferencesAndOffsets)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = words(5 * 4096, 5);
    // A long entry over four records and more, then in record 1 a run of
    // twelve entries, and in record 2 entries that jump about.
    plan.spans = {{0, 20000, 7, 100}};
    for (const SpanEntry& e : row(10, 3, 0, 12))
        plan.spans.push_back(e);
    uint32_t jumps[][2] = {{3, 20}, {3, 15}, {3, 30}, {5, 1}, {5, 3}, {3, 2}, {3, 9}};
    for (uint32_t k = 0; k < 7; ++k)
        plan.spans.push_back({4100 + 10 * k, 5, jumps[k][0], jumps[k][1]});
    // Entries without an index are left out.
    plan.spans.push_back({30, 5, NO_INDEX_RECORD, 1});
    std::shuffle(plan.spans.begin(), plan.spans.end(), std::mt19937(9));
    ASSERT_TRUE(test::write_plan(plan, dir.path("s.prc")).saved);
    std::vector<Bytes> records = test::book_records(dir.path("s.prc"));
    EXPECT_EQ(be32(records[0], 240), 2u);
    // Record 1's entry byte for byte: the covering entry with offset 0, the
    // run of ten with the offset of the eleventh, then a difference run.
    Bytes tail(records[1].end() - 11, records[1].end());
    EXPECT_EQ(tail, (Bytes {0x06, 0xA3, 0x87, 0x80, 0x87, 0x83, 0x0A, 0xEE, 0x94, 0x02, 0x8B}));
    auto book = open_reader(dir.path("s.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    expect_items(span_items(book->reader, 1), {{7, 100, 1, 0}, {3, 0, 10, 110}, {3, 10, 2, -1}}, 1);
    expect_items(span_items(book->reader, 2),
        {{7, 100, 1, 0}, {3, 20, 1, -1}, {3, 15, 1, -1}, {3, 30, 1, -1}, {5, 1, 1, -1},
            {5, 3, 1, 54}, {3, 2, 1, -1}, {3, 9, 1, -1}},
        2);
    expect_items(span_items(book->reader, 3), {{7, 100, 1, 0}}, 3);
    expect_items(span_items(book->reader, 4), {{7, 100, 1, 0}}, 4);
    // The long entry ends inside record 5: written, without an offset.
    expect_items(span_items(book->reader, 5), {{7, 100, 1, -1}}, 5);
    EXPECT_EQ(test::served_text(book->reader), plan.text);
}

TEST(EbookTrailing, TrailingDataThatDoesNotFitFailsTheWrite)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = words(4096 * 2, 7);
    // 40,000 boundaries in the first record need more than the scratch.
    plan.boundaries.assign(40000, 0);
    WriteOutcome out = test::write_plan(plan, dir.path("f.prc"));
    EXPECT_FALSE(out.written);
    EXPECT_FALSE(out.saved);
    EXPECT_EQ(out.error, EBOOK_ERR_TRAILING_DATA);
    EXPECT_TRUE(dir.names().empty());
}

// ---- groups after the text ------------------------------------------------------------

TEST(EbookGroups, IndexFieldsAreRebasedToTheFirstNonTextRecord)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = std::string(5001, 'i');
    plan.index[INDEX_DEFAULT_LOOKUP] = 0;
    plan.index[INDEX_ITEM] = 2;
    plan.index[INDEX_DEFAULT_KEY] = 1;
    plan.index_records = {Bytes(12, 0xA1), Bytes(5, 0xA2), Bytes(8, 0xA3)};
    plan.image_records = {Bytes(20, 0xB1), Bytes(1, 0xB2)};
    ASSERT_TRUE(test::write_plan(plan, dir.path("i.prc")).saved);
    std::vector<Bytes> records = test::book_records(dir.path("i.prc"));
    const Bytes& r0 = records[0];
    uint32_t first = be32(r0, 80);
    EXPECT_EQ(first, 4u); // record 0, two text records, padding
    for (size_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
        uint32_t want
            = plan.index[slot] == NO_INDEX_RECORD ? NO_INDEX_RECORD : plan.index[slot] + first;
        EXPECT_EQ(be32(r0, INDEX_SLOT_OFFSETS[slot]), want) << INDEX_SLOT_OFFSETS[slot];
    }
    EXPECT_EQ(be32(r0, 108), first + 3);
    EXPECT_EQ(be32(r0, 36), 5u);
    ASSERT_EQ(records.size(), first + 3 + 2 + 1);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(records[first + k], plan.index_records[k]);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(records[first + 3 + k], plan.image_records[k]);
    auto book = open_reader(dir.path("i.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(book->reader.index_record(0), first);
    EXPECT_EQ(book->reader.index_record(8), first + 2);
}

class RecordingPacker : public FramePacker {
public:
    RecordingPacker(uint16_t fcis, bool fail)
        : m_fcis(fcis)
        , m_fail(fail)
    {
    }
    void set_code_page(int32_t code_page) override { m_code_page = code_page; }
    bool write(RecordDatabase& db, uint16_t first, PackerResult& result) override
    {
        const char* tags[] = {"FDST", "FLIS", "FCIS"};
        for (int k = 0; k < 2 + m_fcis; ++k) {
            const char* tag = tags[std::min(k, 2)];
            EXPECT_TRUE(test::append_bytes(&db, Bytes(tag, tag + 4)));
        }
        result.first_fdst = first;
        result.fdst_count = 1;
        result.first_flis = m_fcis ? uint16_t(first + 1) : 0xFFFF;
        result.flis_count = m_fcis ? 1 : 0;
        result.first_fcis = m_fcis ? uint16_t(first + 2) : 0xFFFF;
        result.fcis_count = m_fcis;
        result.text_parts = 2;
        return !m_fail;
    }
    int32_t m_code_page = 0;

private:
    uint16_t m_fcis;
    bool m_fail;
};

TEST(EbookGroups, FrameRecordsComeBeforeTheEndRecordOnlyWithSections)
{
    BookFolder dir;
    struct Case {
        uint16_t fcis;
        bool fail;
        bool present;
    } cases[] = {{1, false, true}, {2, false, true}, {0, false, false}, {1, true, false}};
    for (const Case& c : cases) {
        RecordingPacker packer(c.fcis, c.fail);
        BookPlan plan;
        plan.text = "framed text!";
        plan.encoding = 65001;
        plan.packer = &packer;
        ASSERT_TRUE(test::write_plan(plan, dir.path("f.prc")).saved);
        EXPECT_EQ(packer.m_code_page, 65001);
        std::vector<Bytes> records = test::book_records(dir.path("f.prc"));
        const Bytes& r0 = records[0];
        uint32_t group = 3; // record 0, one text record, padding
        if (c.present) {
            ASSERT_EQ(records.size(), group + 2 + c.fcis + 1);
            EXPECT_EQ(std::string(records[group].begin(), records[group].end()), "FDST");
            EXPECT_EQ(be32(r0, 192), group);
            EXPECT_EQ(be32(r0, 196), 2u);
            EXPECT_EQ(be32(r0, 200), group + 2);
            EXPECT_EQ(be32(r0, 204), c.fcis);
            EXPECT_EQ(be32(r0, 208), group + 1);
            EXPECT_EQ(be32(r0, 212), 1u);
        } else {
            ASSERT_EQ(records.size(), group + 1);
            EXPECT_EQ(be32(r0, 192), 0xFFFFFFFFu);
            EXPECT_EQ(be32(r0, 196), 1u);
            EXPECT_EQ(be32(r0, 204), 0u);
        }
        auto book = open_reader(dir.path("f.prc"), 65001);
        EXPECT_EQ(book->status, BOOK_OK);
    }
}

// ---- version, names, sizes ------------------------------------------------------------

TEST(EbookVersion, RulesTwoToSeven)
{
    struct Case {
        const char* what;
        void (*set)(EbookHeader&, VersionFacts&);
        uint32_t version;
    } cases[] = {
        {"plain", [](EbookHeader&, VersionFacts&) {}, 2},
        {"not lowest", [](EbookHeader&, VersionFacts& f) { f.lowest = false; }, 7},
        {"unicode keys, item index",
            [](EbookHeader& h, VersionFacts& f) {
                f.unicode_index = true;
                h.index[INDEX_ITEM] = 0;
            },
            7},
        {"unicode keys, no such index",
            [](EbookHeader&, VersionFacts& f) { f.unicode_index = true; }, 2},
        {"unicode keys, inflection only",
            [](EbookHeader& h, VersionFacts& f) {
                f.unicode_index = true;
                h.index[INDEX_INFLECTION] = 0;
            },
            2},
        {"span entries", [](EbookHeader& h, VersionFacts&) { h.trailing_flags = 3; }, 6},
        {"boundary entries", [](EbookHeader& h, VersionFacts&) { h.trailing_flags = 4; }, 6},
        {"multibyte only", [](EbookHeader& h, VersionFacts&) { h.trailing_flags = 1; }, 2},
        {"utf-8", [](EbookHeader& h, VersionFacts&) { h.encoding = 65001; }, 5},
        {"version 5 asked", [](EbookHeader&, VersionFacts& f) { f.require_version5 = true; }, 5},
        {"item index", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_ITEM] = 4; }, 5},
        {"text parts", [](EbookHeader& h, VersionFacts&) { h.text_parts = 2; }, 4},
        {"document index", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_DOCUMENT] = 0; }, 4},
        {"metadata", [](EbookHeader&, VersionFacts& f) { f.has_metadata = true; }, 4},
        {"lookup index", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_DEFAULT_LOOKUP] = 0; },
            3},
        {"anchor index", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_EXTERNAL_ANCHOR] = 1; },
            3},
        {"script index", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_SCRIPT_OBJECT] = 1; },
            3},
        {"master index only", [](EbookHeader& h, VersionFacts&) { h.index[INDEX_MASTER] = 1; }, 2},
        {"flags", [](EbookHeader& h, VersionFacts&) { h.flags = 0x1000; }, 3},
        {"explicit name", [](EbookHeader&, VersionFacts& f) { f.explicit_name = true; }, 3},
        {"huffman", [](EbookHeader& h, VersionFacts&) { h.compression = 17480; }, 3},
        {"palmdoc", [](EbookHeader& h, VersionFacts&) { h.compression = 2; }, 2},
    };
    for (const Case& c : cases) {
        EbookHeader header;
        VersionFacts facts;
        facts.lowest = true;
        c.set(header, facts);
        EXPECT_EQ(file_version(header, facts), c.version) << c.what;
    }
}

TEST(EbookVersion, WrittenBooksCarryTheVersionTwiceAndTheReaderTakesIt)
{
    BookFolder dir;
    struct Case {
        bool lowest;
        bool skip_compress;
        int32_t encoding;
        uint32_t version;
    } cases[] = {{true, true, 1252, 2}, {true, false, 1252, 4}, {true, false, 65001, 5},
        {false, false, 1252, 7}};
    for (const Case& c : cases) {
        BookPlan plan;
        plan.lowest = c.lowest;
        plan.skip_compress = c.skip_compress;
        plan.encoding = c.encoding;
        plan.text = c.skip_compress ? "" : "text";
        ASSERT_TRUE(test::write_plan(plan, dir.path("v.prc")).saved);
        Bytes r0 = test::book_records(dir.path("v.prc"))[0];
        EXPECT_EQ(be32(r0, 36), c.version);
        EXPECT_EQ(be32(r0, 104), c.version);
        // A book whose text was never compressed names no record size.
        if (c.skip_compress)
            continue;
        auto book = open_reader(dir.path("v.prc"), c.encoding);
        ASSERT_EQ(book->status, BOOK_OK) << c.version;
        EXPECT_EQ(book->reader.file_version(), int32_t(c.version));
        EXPECT_EQ(test::served_text(book->reader), plan.text);
    }
}

TEST(EbookNames, PalmDatabaseNameRule)
{
    struct Case {
        std::u16string name;
        uint32_t version;
        std::string want;
    } cases[] = {
        {u"The Quill Stone", 4, "The_Quill_Stone"},
        {u"abcdefghijklmnopqrstuvwxyz0123456789ABCD", 4, "abcdefghijkl-0123456789ABCD"},
        {u"abcdefghijklmnopqrstuvwxyz0", 4, "abcdefghijklmnopqrstuvwxyz0"},
        {u"abcdefghijklmnopqrstuvwxyz01", 4, "abcdefghijkl-opqrstuvwxyz01"},
        {u"Caf\u00E9 No\u00EBl", 4, "Cafe_Noel"},
        // Above 256: "A" plus the code modulo 26.
        {u"\u03A9\u03BC", 4, "BU"},
        {u"a-b.c_d!?/(e)", 4, "a-b.c_de"},
        {u"Plain name!", 2, "Plain name!"},
        {u"A name longer than the thirty-one bytes", 2, "A name longer than the thirty-o"},
    };
    for (const Case& c : cases) {
        String name(c.name.c_str());
        if (c.version == 2)
            name.convert_to(1252);
        EXPECT_EQ(palm_database_name(name, c.version), c.want);
    }
}

TEST(EbookNames, ExplicitNamesThatChangeRecordCondition93)
{
    BookFolder dir;
    struct Case {
        std::optional<std::u16string> explicit_name;
        std::string full_name;
        std::string want;
        int32_t condition;
    } cases[] = {
        {std::nullopt, "A Title Of Forty Characters Or So, Right", "A_Title_Of_F-rs_Or_So_Right",
            0},
        {std::nullopt, "Caf\xC3\xA9 !", "Cafe_", 0},
        {u"my-book.v1", "x", "my-book.v1", 0},
        {u"My Book!", "x", "My_Book", EBOOK_COND_DATABASE_NAME},
        {u"Na\u00EFve", "x", "Naive", EBOOK_COND_DATABASE_NAME},
    };
    for (const Case& c : cases) {
        BookPlan plan;
        plan.text = "t";
        plan.encoding = 65001;
        plan.full_name = c.full_name;
        plan.database_name = c.explicit_name;
        WriteOutcome out = test::write_plan(plan, dir.path("n.prc"));
        ASSERT_TRUE(out.saved);
        EXPECT_EQ(out.condition, c.condition) << c.want;
        std::unique_ptr<RecordDatabase> db = test::open_book(dir.path("n.prc"));
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(std::string(db->name(), strnlen(db->name(), 32)), c.want);
        auto book = open_reader(dir.path("n.prc"), 65001);
        ASSERT_EQ(book->status, BOOK_OK);
    }
}

TEST(EbookSizes, RecordSizeThresholds)
{
    struct Case {
        uint64_t length;
        uint16_t compression;
        uint32_t size;
    } cases[] = {{0, 1, 4096}, {251658239, 2, 4096}, {251658240, 2, 8192}, {251658240, 1, 8192},
        {220200959, 17480, 4096}, {220200960, 17480, 8192}, {230000000, 17480, 8192},
        {230000000, 2, 4096}, {503316479, 1, 8192}, {503316480, 1, 16384}, {1006632960, 2, 32768},
        {1992294399, 2, 32768}, {1992294400, 2, 61440}, {1887436800, 17480, 61440},
        {3963617280u, 2, 61440}, {3963617280u, 17480, 61440}, {3963617281u, 2, 0},
        {3963617281u, 17480, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(text_record_size(c.length, c.compression), c.size) << c.length;
}

TEST(EbookSizes, DatpRecordsDescribe27312TextRecordsEach)
{
    EXPECT_EQ(datp_record_count(0), 0u);
    EXPECT_EQ(datp_record_count(1), 1u);
    EXPECT_EQ(datp_record_count(27312), 1u);
    EXPECT_EQ(datp_record_count(27313), 2u);
    EXPECT_EQ(datp_record_size(1, 1), 24u); // 12 + 4 + 4 + 2, rounded up
    EXPECT_EQ(datp_record_size(2, 27312), 12 + 8 + 4 * 1707 + 2 * 27312u);
    std::vector<uint32_t> sizes(27313);
    for (uint32_t i = 0; i < sizes.size(); ++i)
        sizes[i] = 4000 + i % 97;
    std::vector<std::vector<uint8_t>> records = build_datp_records(sizes);
    ASSERT_EQ(records.size(), 2u);
    uint64_t first_end = 0;
    for (uint32_t i = 0; i < 27312; ++i)
        first_end += sizes[i];
    const Bytes& a = records[0];
    const Bytes& b = records[1];
    EXPECT_EQ(a.size(), datp_record_size(2, 27312));
    EXPECT_EQ(b.size(), datp_record_size(2, 1));
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "DATP");
    EXPECT_EQ(be32(a, 4), 12u);
    EXPECT_EQ(a[8], 2);
    EXPECT_EQ(a[9], 4);
    EXPECT_EQ(read_be16(a.data() + 10), 27312);
    EXPECT_EQ(be32(a, 12), uint32_t(first_end));
    EXPECT_EQ(be32(a, 16), uint32_t(first_end + sizes[27312]));
    EXPECT_EQ(be32(a, 20), 0u); // the first record starts the text
    EXPECT_EQ(be32(a, 24), 4000u * 16 + (0 + 15) * 16 / 2);
    EXPECT_EQ(read_be16(a.data() + 20 + 4 * 1707), sizes[0]);
    EXPECT_EQ(read_be16(b.data() + 10), 1);
    // The second carries no lengths: its first word is the offset of its
    // one record, then its size, then zeros.
    EXPECT_EQ(be32(b, 12), uint32_t(first_end));
    EXPECT_EQ(read_be16(b.data() + 16), sizes[27312]);
    for (size_t i = 18; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0);
}

// ---- Huffman/dictionary books --------------------------------------------------------

// What the Huffman/dictionary compressor will leave in the part databases,
// made with the reader's test tables: four phrases and the 256 bytes.
void fill_huffman_parts(EbookBuilder& b, const test::HuffFixture& huff, const std::string& text,
    const std::string& encoded_text)
{
    ASSERT_TRUE(test::append_bytes(b.huffman_text_part(HuffmanPart::TABLES), huff.huff_record()));
    for (const Bytes& cdic : huff.cdic_records())
        ASSERT_TRUE(test::append_bytes(b.huffman_text_part(HuffmanPart::DICTIONARY), cdic));
    std::vector<uint32_t> sizes;
    for (size_t at = 0; at < text.size(); at += 4096) {
        size_t n = std::min<size_t>(4096, text.size() - at);
        std::vector<uint32_t> symbols;
        for (size_t k = at; k < at + n; ++k)
            symbols.push_back(4 + uint8_t(encoded_text[k]));
        ASSERT_TRUE(
            test::append_bytes(b.huffman_text_part(HuffmanPart::TEXT), huff.encode(symbols)));
        sizes.push_back(uint32_t(n));
    }
    b.set_text_record_sizes(4096, sizes);
}

test::HuffFixture phrase_tables()
{
    auto to_bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    return test::HuffFixture(
        test::HuffFixture::byte_entries({{3, true, to_bytes("the ")}, {4, true, to_bytes("and ")},
            {5, true, to_bytes("")}, {6, true, to_bytes("ing")}}),
        4);
}

TEST(EbookHuffman, DictionaryBooksCarryTheirTablesAndPositionsAfterTheIndexes)
{
    BookFolder dir;
    test::HuffFixture huff = phrase_tables();
    BookPlan plan;
    plan.text = words(3 * 4096 + 1000, 21);
    plan.compression = COMPRESSION_HUFFMAN_KIND;
    plan.skip_compress = true;
    plan.boundaries = {5, 5000};
    plan.index_records = {Bytes(16, 0x11)};
    plan.image_records = {Bytes(9, 0x22)};
    plan.before_write = [&](EbookBuilder& b) { fill_huffman_parts(b, huff, plan.text, plan.text); };
    WriteOutcome out = test::write_plan(plan, dir.path("h.prc"));
    ASSERT_TRUE(out.saved) << out.error;
    EXPECT_NE(out.find(EBOOK_MSG_READ_BACK), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("h.prc"));
    const Bytes& r0 = records[0];
    uint32_t first = be32(r0, 80);
    EXPECT_EQ(read_be16(r0.data()), 17480);
    EXPECT_EQ(be32(r0, 112), first + 1); // after the one index record
    EXPECT_EQ(be32(r0, 116), 1 + huff.cdic_records().size());
    EXPECT_EQ(records[first + 1], huff.huff_record());
    EXPECT_EQ(be32(r0, 108), first + 1 + be32(r0, 116));
    EXPECT_EQ(be32(r0, 120), be32(r0, 108) + 1); // after the one image record
    EXPECT_EQ(be32(r0, 124), 1u);
    const Bytes& datp = records[be32(r0, 120)];
    EXPECT_EQ(std::string(datp.begin(), datp.begin() + 4), "DATP");
    EXPECT_EQ(be32(datp, 12), plan.text.size());
    EXPECT_EQ(datp.size(), datp_record_size(1, 4));
    auto book = open_reader(dir.path("h.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(book->reader.compression(), BookFileReader::COMPRESSION_HUFF);
    EXPECT_EQ(test::served_text(book->reader), plan.text);
}

TEST(EbookHuffman, ARecordThatDoesNotDecodeToTheTextIsError241AndNoBook)
{
    BookFolder dir;
    BookPlan good;
    good.text = "yesterday's book";
    ASSERT_TRUE(test::write_plan(good, dir.path("news.prc")).saved);
    Bytes before = dir.read("news.prc");
    test::HuffFixture huff = phrase_tables();
    BookPlan plan;
    plan.text = words(3 * 4096 + 1000, 22);
    std::string wrong = plan.text;
    wrong[2 * 4096 + 7] ^= 0x20;
    plan.compression = COMPRESSION_HUFFMAN_KIND;
    plan.skip_compress = true;
    plan.before_write = [&](EbookBuilder& b) { fill_huffman_parts(b, huff, plan.text, wrong); };
    WriteOutcome out = test::write_plan(plan, dir.path("news.prc"));
    EXPECT_EQ(out.error, EBOOK_ERR_READ_BACK);
    EXPECT_FALSE(out.written);
    EXPECT_FALSE(out.saved);
    EXPECT_EQ(dir.read("news.prc"), before);
    EXPECT_EQ(dir.names(), std::vector<std::string> {"news.prc"});
}

TEST(EbookHuffman, ARealTextIsCompressedWrittenAndReadBack)
{
    BookFolder dir;
    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    BookPlan plan;
    plan.text.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(plan.text.size(), 30000u);
    plan.compression = COMPRESSION_HUFFMAN_KIND;
    WriteOutcome out = test::write_plan(plan, dir.path("gpl.prc"));
    ASSERT_TRUE(out.saved) << out.error;
    EXPECT_NE(out.find(HUFF_MESSAGE_RATIO), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("gpl.prc"));
    EXPECT_EQ(read_be16(records[0].data()), 17480);
    auto book = open_reader(dir.path("gpl.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(book->reader.compression(), BookFileReader::COMPRESSION_HUFF);
    EXPECT_EQ(test::served_text(book->reader), plan.text);
    uint64_t text_bytes = 0;
    for (uint32_t i = 1; i <= records.size() && i <= (plan.text.size() + 4095) / 4096; ++i)
        text_bytes += records[i].size();
    EXPECT_LT(text_bytes, plan.text.size() / 2);
}

TEST(EbookHuffman, AUtf8BookReadsBackWholeWhereCodeBytesLookLikeContinuations)
{
    // The reader asks whether a record's text begins inside a character;
    // the record's first bytes are code bits, not that text.
    BookFolder dir;
    BookPlan plan;
    for (const char* name : {"GPL-3", "LGPL-2.1", "Apache-2.0", "MPL-2.0"}) {
        std::ifstream in(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
        plan.text.append(std::istreambuf_iterator<char>(in), {});
    }
    plan.compression = COMPRESSION_HUFFMAN_KIND;
    plan.encoding = CODEPAGE_UTF8;
    WriteOutcome out = test::write_plan(plan, dir.path("gpl.prc"));
    ASSERT_TRUE(out.saved) << out.error;
    std::vector<Bytes> records = test::book_records(dir.path("gpl.prc"));
    ASSERT_EQ(read_be16(records[0].data()), 17480);
    auto book = open_reader(dir.path("gpl.prc"), CODEPAGE_UTF8);
    ASSERT_EQ(book->status, BOOK_OK);
    int like_continuations = 0;
    for (uint32_t i = 2; i <= book->reader.text_record_count(); ++i)
        like_continuations += (records[i][0] & 0xC0) == 0x80;
    ASSERT_GT(like_continuations, 0);
    std::vector<uint32_t> starts;
    std::string served = test::served_text(book->reader, &starts);
    EXPECT_TRUE(served == plan.text)
        << "first difference at " << test::first_difference(served, plan.text) << " of "
        << plan.text.size();
    EXPECT_EQ(starts.size(), book->reader.text_record_count());
}

TEST(EbookHuffman, ATextWhoseCodeIsTooShortIsWrittenWithPalmDoc)
{
    BookFolder dir;
    BookPlan plan;
    plan.text = std::string(30000, 'z');
    plan.compression = COMPRESSION_HUFFMAN_KIND;
    WriteOutcome out = test::write_plan(plan, dir.path("z.prc"));
    ASSERT_TRUE(out.saved) << out.error;
    EXPECT_NE(out.find(HUFF_MESSAGE_FALLBACK), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("z.prc"));
    EXPECT_EQ(read_be16(records[0].data()), COMPRESSION_PALMDOC_KIND);
    auto book = open_reader(dir.path("z.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(book->reader.compression(), BookFileReader::COMPRESSION_PALMDOC);
    EXPECT_EQ(test::served_text(book->reader), plan.text);
}

// ---- saving whole or not at all -------------------------------------------------------

class CancelAt : public ProgressRoot {
public:
    explicit CancelAt(uint32_t at)
        : m_at(at)
    {
    }
    void on_progress(ProgressTask* task) override
    {
        uint32_t done = 0;
        uint32_t total = 0;
        task->steps(&done, &total);
        if (done >= m_at)
            cancel();
    }

private:
    uint32_t m_at;
};

TEST(EbookSave, FailedOrCancelledWritesKeepTheOldBookAndLeaveNoTemporaries)
{
    BookFolder dir;
    BookPlan good;
    good.text = words(20000, 11);
    ASSERT_TRUE(test::write_plan(good, dir.path("book.prc")).saved);
    Bytes before = dir.read("book.prc");
    struct Case {
        const char* what;
        int32_t error;
        std::function<void(BookPlan&)> change;
    } cases[] = {
        {"cancelled", EBOOK_ERR_CANCELLED, nullptr},
        {"huffman cancelled", EBOOK_ERR_CANCELLED,
            [](BookPlan& p) { p.compression = COMPRESSION_HUFFMAN_KIND; }},
        {"trailing data", EBOOK_ERR_TRAILING_DATA,
            [](BookPlan& p) { p.boundaries.assign(40000, 0); }},
        {"text part gone", EBOOK_ERR_PART_DATABASE,
            [](BookPlan& p) {
                p.before_write
                    = [](EbookBuilder& b) { std::filesystem::remove(b.part_paths()[2]); };
            }},
    };
    for (const Case& c : cases) {
        CancelAt cancel(3);
        BookPlan plan;
        plan.text = words(40000, 12);
        plan.compression = COMPRESSION_PALMDOC_KIND;
        if (c.error == EBOOK_ERR_CANCELLED)
            plan.progress = &cancel;
        if (c.change)
            c.change(plan);
        WriteOutcome out = test::write_plan(plan, dir.path("book.prc"));
        EXPECT_EQ(out.error, c.error) << c.what;
        EXPECT_FALSE(out.saved) << c.what;
        EXPECT_EQ(dir.read("book.prc"), before) << c.what;
        EXPECT_EQ(dir.names(), std::vector<std::string> {"book.prc"}) << c.what;
        for (const std::string& part : out.part_paths)
            EXPECT_FALSE(std::filesystem::exists(part)) << c.what << " " << part;
    }
}

TEST(EbookSave, CancelAddsNoFurtherTextRecord)
{
    CancelAt cancel(3);
    EbookBuilder b;
    BookFolder dir;
    ASSERT_TRUE(b.open_output(path_from_utf8(dir.path("c.prc")), COMPRESSION_NONE_KIND));
    b.set_progress_task(&cancel);
    std::string text = words(10 * 4096, 2);
    b.compress_text(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    EXPECT_EQ(b.status().error(), EBOOK_ERR_CANCELLED);
    std::unique_ptr<RecordDatabase> part = test::open_book(b.part_paths()[2]);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->record_count(), 3u);
}

TEST(EbookSave, PartDatabasesAreTemporaryFilesRemovedByTheDestructor)
{
    std::vector<std::string> paths;
    {
        EbookBuilder b;
        paths = b.part_paths();
        ASSERT_EQ(paths.size(), 7u);
        for (const std::string& p : paths) {
            std::string name = std::filesystem::path(p).filename().string();
            EXPECT_EQ(name.substr(0, 3), "qsx") << p;
            EXPECT_EQ(std::filesystem::path(p).parent_path(),
                std::filesystem::path(paths.back()).parent_path());
        }
        const char* extensions[] = {".mhuf", ".mdic", ".mtxt", ".mmed", ".midx", ".frm"};
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(paths[k], paths.back() + extensions[k]);
            EXPECT_TRUE(std::filesystem::exists(paths[k])) << paths[k];
        }
    }
    for (const std::string& p : paths)
        EXPECT_FALSE(std::filesystem::exists(p)) << p;
}

TEST(EbookSave, OutputThatCannotBeCreatedIsError182)
{
    EbookBuilder b;
    EXPECT_FALSE(b.open_output(path_from_utf8("/nonexistent-folder/x/book.prc"), 1));
    EXPECT_EQ(b.status().error(), EBOOK_ERR_OUTPUT);
    EXPECT_FALSE(b.write_book(true, nullptr, 0));
}

} // namespace
} // namespace quil
