// The e-book builder writes books the reader opens as written: record 0's
// headers at their offsets, text records with their trailing data, the
// padding, index, image, frame and end records in the file's order, the
// version and database-name rules, and a book saved whole or not at all.
// The cases here hold what only the writer's own calls reach (lists, parts
// and frame records of any content, books without compressed text, the
// writer's messages and conditions, faults put in between its steps); books
// compiled from sources are checked beside the compile driver.
#include "bookfile/exth_block.h"
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"
#include "platform/sys/save_file.h"
#include "publish/compiler/ebook_builder.h"
#include "publish/compiler/huff_cdic_compressor.h"
#include "testsupport/book_file_records.h"
#include "testsupport/huff_fixture.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>

namespace quil {
namespace {

using test::BookFolder;
using test::Bytes;

using test::open_reader;

std::string words(size_t size, uint32_t seed)
{
    return test::book_words(size, seed);
}

uint32_t be32(const Bytes& r, size_t at)
{
    return test::word_at(r, at);
}

// Adds one record of these bytes and reports whether it was written in full. A null database, as
// an accessor of the writer may return, gives false instead of a crash. Cases rely on call order
// being record order: the first record appended to a part is that part's record 0, which index
// fields then name.
bool append_bytes(RecordDatabase* db, const Bytes& bytes)
{
    // Position 0xFFFF lies past any record the cases make, so the new record goes to the end and
    // the ones before it keep their numbers.
    PdbRecord* r = db ? db->insert_record(0xFFFF, uint32_t(bytes.size())) : nullptr;
    if (!r)
        return false;
    bool ok = r->write(0, bytes.data(), uint32_t(bytes.size()));
    // The record is given back even when the write failed, so that a failing case leaves no record
    // held in the database.
    db->release_record(r, true);
    return ok;
}

// One book of one text through the writer: opened with its name, length
// and type by start, its text compressed and the book written by finish.
// Each case makes the calls its rule needs (parts, lists, packer) between
// the two, in the order the writer takes them.
struct WriterBook {
    EbookBuilder b;
    // Kept apart from saved, so that a case can tell a book that write_book refused from one that
    // failed while the output was being closed.
    bool written = false;
    bool saved = false;

    // Goes no further than the name, length and type, so a case can still add parts, lists or a
    // packer. False means the output could not be opened, and nothing else has then been set.
    bool start(const std::string& path, const std::string& text,
        uint16_t compression = COMPRESSION_NONE_KIND, int32_t encoding = CODEPAGE_WINDOWS_1252,
        const std::string& full_name = "Fixture book")
    {
        if (!b.open_output(path_from_utf8(path), compression))
            return false;
        String name;
        // The bytes of full_name are read in the book's own encoding, so a case must spell them to
        // match: "Caf\xC3\xA9" is four characters under 65001 but five under Windows-1252.
        name.assign(full_name.data(), uint32_t(full_name.size()), encoding);
        b.set_full_name(name);
        b.set_text_length(uint32_t(text.size()));
        b.set_book_type(2, encoding, 9);
        return true;
    }
    // The parts closed and the text compressed; false on the writer's error.
    bool compress(const std::string& text)
    {
        // Both parts are closed before the text is compressed, so index and image records must be
        // appended before this call. A case that fills a part closes it itself as well.
        b.close_image_part();
        b.close_index_part();
        b.compress_text(bytes(text), uint32_t(text.size()));
        return b.status().ok();
    }
    // Writes and closes the output. Called without compress, it makes a book whose text was never
    // compressed or, in the Huffman cases, one whose text records the case put in the part by
    // hand.
    bool write(const std::string& text, bool lowest = true)
    {
        // On the way through finish the parts are already closed by compress, so closing them here
        // is a second call. The writer has to accept that, since cases that skip compress have no
        // other close.
        b.close_image_part();
        b.close_index_part();
        // After an earlier error write_book is not called at all, and written stays false.
        written = b.status().ok() && b.write_book(lowest, bytes(text), uint32_t(text.size()));
        // Runs whether or not the book was written: this is where the output either takes the
        // place of the old file or is given up. Cases that expect a failure look at the folder
        // afterwards.
        saved = b.close_output();
        return saved;
    }
    bool finish(const std::string& text, bool lowest = true)
    {
        return compress(text) && write(text, lowest);
    }
    // Gives the first message with this code, or null when the writer sent none. Cases test for
    // null before they read the numbers, except where an earlier line has already done so.
    const EbookBuilder::Message* find(int32_t code) const
    {
        for (const EbookBuilder::Message& m : b.messages())
            if (m.code == code)
                return &m;
        return nullptr;
    }
    static const uint8_t* bytes(const std::string& text)
    {
        return reinterpret_cast<const uint8_t*>(text.data());
    }
};

// ---- record 0 -------------------------------------------------------------------------

// An empty name and a book without compressed text: neither comes out of a
// compile, which refuses a book without title and always compresses.
TEST(EbookRecord0, FullNameEndsWithTwoToFiveZerosToAMultipleOfFour)
{
    BookFolder dir;
    for (std::string name : {"", "a", "ab", "abc", "abcd", "The full name of a book"}) {
        for (bool metadata : {false, true}) {
            // The two ways through the writer give the two layouts. Without compressed text there
            // is no metadata block and the name follows the fixed header; with it the block comes
            // between them and moves the name.
            std::string text = metadata ? "some text" : "";
            WriterBook book;
            ASSERT_TRUE(book.start(
                dir.path("n.prc"), text, COMPRESSION_NONE_KIND, CODEPAGE_WINDOWS_1252, name));
            ASSERT_TRUE(metadata ? book.finish(text) : book.write(text)) << name;
            Bytes r0 = test::book_records(dir.path("n.prc"))[0];
            uint32_t offset = be32(r0, 84);
            EXPECT_EQ(be32(r0, 88), name.size());
            if (!metadata) {
                EXPECT_EQ(offset, 244u) << name;
                // Two zeros are added and the sum is rounded up to four. For "ab" that is 244 + 2
                // + 2 = 248, already a multiple, so two zeros; for "abc" it is 249, rounded to
                // 252, so five.
                EXPECT_EQ(r0.size(), (244 + name.size() + 2 + 3) & ~size_t(3)) << name;
                EXPECT_EQ(be32(r0, 128) & 0x40, 0u);
            } else {
                // The block's length depends on what metadata the writer adds, so no exact offset
                // is expected here: just that the name starts later than 244 and on a multiple of
                // four.
                EXPECT_GT(offset, 244u);
                EXPECT_EQ(offset % 4, 0u);
            }
            EXPECT_EQ(r0.size() % 4, 0u) << name;
            EXPECT_EQ(std::string(r0.begin() + offset, r0.begin() + offset + name.size()), name);
            ASSERT_GE(r0.size(), offset + name.size() + 2);
            // Checks the whole tail up to the end of the record, so stale bytes in the rounding
            // would be found as well as a missing terminator.
            for (size_t i = offset + name.size(); i < r0.size(); ++i)
                EXPECT_EQ(r0[i], 0) << name;
        }
    }
}

// ---- text records ---------------------------------------------------------------------

// Span lists of any index and entry numbers over bytes of every value.
TEST(EbookText, TextsOfAnyBytesComeBackAsTheyWere)
{
    BookFolder dir;
    // The fixed seed makes a failure repeat with the same bytes on the next run.
    std::mt19937 rng(31);
    for (int32_t encoding : {CODEPAGE_WINDOWS_1252, CODEPAGE_UTF8}) {
        for (uint16_t compression : {COMPRESSION_NONE_KIND, COMPRESSION_PALMDOC_KIND}) {
            // Bytes of every value, continuation bytes in runs across the
            // record ends included.
            std::string text;
            // The text is five full records and one of 77 bytes. Positions 4091 to 4095 of each
            // full record hold bytes 0x80 to 0xBF, which in UTF-8 look like the inside of a
            // character, so the writer has to cope with a record end that falls within one.
            for (int k = 0; k < 5 * 4096 + 77; ++k)
                text += char(k % 4096 > 4090 ? 0x80 + rng() % 64 : rng() % 256);
            WriterBook book;
            ASSERT_TRUE(book.start(dir.path("any.prc"), text, compression, encoding));
            // The first span runs to 30000, well past the 20557 bytes of text, and the second
            // covers 4000 to 4200 and so crosses the first record end. Neither may change the text
            // that is read back.
            ASSERT_EQ(
                book.b.set_index_spans({{0, 30000, 1, 0}, {4000, 200, 2, 5}}), ListFailed::NO);
            // 4095 and 4096 are the last byte of the first record and the first byte of the
            // second, where an error of one would put a boundary in the wrong record.
            ASSERT_EQ(book.b.set_boundaries({1, 4095, 4096, 9000}, {}), ListFailed::NO);
            ASSERT_TRUE(book.finish(text))
                << encoding << " " << compression << " error " << book.b.status().error();
            auto opened = open_reader(dir.path("any.prc"), encoding);
            ASSERT_EQ(opened->status, BOOK_OK);
            std::string served = test::served_text(opened->reader);
            // Compared as a plain truth value so that a failure prints the position of the first
            // difference and not 20 KB of binary text.
            EXPECT_TRUE(served == text) << encoding << " " << compression << ": at "
                                        << test::first_difference(served, text);
        }
    }
}

// The writer's messages stay inside the compile driver.
TEST(EbookText, EmptyTextGivesNoTextRecordsAndNoRatio)
{
    BookFolder dir;
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("e.prc"), ""));
    ASSERT_TRUE(book.finish(""));
    std::vector<Bytes> records = test::book_records(dir.path("e.prc"));
    // Just record 0 and the end record: with no text there is no padding record either, although
    // books with text have one in the other cases.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(read_be16(records[0].data() + 8), 0);
    // A ratio would divide by a text length of zero, so the message is left out, while the file
    // statistics are still sent.
    EXPECT_EQ(book.find(EBOOK_MSG_RATIO), nullptr);
    ASSERT_NE(book.find(EBOOK_MSG_FILE_STATS), nullptr);
    EXPECT_EQ(book.find(EBOOK_MSG_FILE_STATS)->second, 2u);
    auto opened = open_reader(dir.path("e.prc"), 1252);
    EXPECT_EQ(opened->status, BOOK_OK);
    EXPECT_EQ(test::served_text(opened->reader), "");
}

// Index and image records of any bytes, and the writer's messages.
TEST(EbookText, StatisticsCountTheRecordsOfEachGroup)
{
    BookFolder dir;
    // 8192 + 10 bytes make two full records and a third of 10 bytes, which is where the count of 3
    // in the expected messages comes from.
    const std::string text(8192 + 10, 'q');
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("s.prc"), text));
    ASSERT_TRUE(append_bytes(book.b.image_part(), Bytes(7, 3)));
    book.b.close_image_part();
    for (const Bytes& r : {Bytes(10, 1), Bytes(30, 2)})
        ASSERT_TRUE(append_bytes(book.b.index_part(), r));
    book.b.close_index_part();
    ASSERT_EQ(book.b.set_boundaries({1}, {}), ListFailed::NO);
    ASSERT_TRUE(book.finish(text));
    std::vector<Bytes> records = test::book_records(dir.path("s.prc"));
    uint64_t total = 0;
    for (const Bytes& r : records)
        total += r.size();
    // Message 39 counts text, 41 the index records (10 + 30 bytes in 2 records), 42 the trailing
    // data and 45 the whole file. Message 44 is what is left: total less 8202, 4 and 40 bytes, and
    // less the 3 text and 2 index records. The 7-byte image record falls into that rest and has no
    // line of its own.
    struct Want {
        int32_t code;
        uint64_t first, second;
    } wants[] = {{39, 8202, 3}, {40, 0, 0}, {41, 40, 2}, {42, 4, 3}, {43, 0, 0},
        {44, total - 8202 - 4 - 40, records.size() - 5}, {45, total, records.size()}, {29, 100, 0},
        {31, 6, 0}, {34, 4096, 0}, {12, 2, 0}};
    for (Want w : wants) {
        const EbookBuilder::Message* m = book.find(w.code);
        ASSERT_NE(m, nullptr) << w.code;
        EXPECT_EQ(m->first, w.first) << w.code;
        EXPECT_EQ(m->second, w.second) << w.code;
    }
    EXPECT_EQ(book.find(EBOOK_MSG_NAME)->text, "Fixture_book");
}

// ---- trailing entries -----------------------------------------------------------------

TEST(EbookTrailing, BackwardSizeFieldsReadFromTheEnd)
{
    // Seven bits go in each byte, highest first, and bit 0x80 marks the first byte. A reader going
    // backwards from the end thus knows where to stop: 128 is 1 * 128 + 0, written 0x81 0x00. The
    // values sit on both sides of the points where another byte is needed.
    struct Case {
        uint32_t value;
        Bytes bytes;
    } cases[] = {{1, {0x81}}, {127, {0xFF}}, {128, {0x81, 0x00}}, {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x00, 0x00}}, {(1u << 28) - 1, {0xFF, 0x7F, 0x7F, 0x7F}},
        {1u << 28, {0x81, 0x00, 0x00, 0x00, 0x00}}};
    for (const Case& c : cases) {
        // Five bytes are needed from 1 << 28 upwards, because four bytes of seven bits hold no
        // more than (1 << 28) - 1.
        uint8_t out[5];
        uint32_t n = write_backward_size(out, c.value);
        EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.value;
        EXPECT_EQ(backward_size_length(c.value), c.bytes.size());
    }
}

// Entries of one index in a row, each 5 bytes long and 10 apart.
std::vector<SpanEntry> row(uint32_t at, uint32_t index, uint32_t first, uint32_t count)
{
    std::vector<SpanEntry> out;
    for (uint32_t k = 0; k < count; ++k)
        out.push_back({at + 10 * k, 5, index, first + k});
    return out;
}

// Reads the span entry of one text record back through the reader. A missing entry is reported
// here and gives an empty list, so the comparison that follows fails on the count and does not
// read through null.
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

// Entry and offset are signed and wider than the numbers written, which leaves -1 free to mean
// that an item carries no offset.
struct WantItem {
    uint32_t index;
    int64_t entry;
    uint32_t count;
    int64_t offset;
};

void expect_items(const std::vector<SpanItem>& got, const std::vector<WantItem>& want, int record)
{
    // The assertion leaves this helper and not the test that called it, so the remaining records
    // are still compared after one has the wrong number of items.
    ASSERT_EQ(got.size(), want.size()) << "record " << record;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_TRUE(got[i].has_index) << record << ":" << i;
        EXPECT_EQ(got[i].index_number, want[i].index) << record << ":" << i;
        EXPECT_EQ(got[i].entry, want[i].entry) << record << ":" << i;
        EXPECT_EQ(got[i].count, want[i].count) << record << ":" << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << record << ":" << i;
    }
}

// Span entries of any index and entry numbers: a compiled book's spans
// are its own indexes' entries.
TEST(EbookTrailing, SpanEntriesWriteRunsDifferencesAndOffsets)
{
    BookFolder dir;
    // Five records of 4096 bytes, 20480 in all. The long span ends at 20000, which is 3616 bytes
    // into record 5, so records 1 to 4 are covered to their ends and record 5 is not.
    const std::string text = words(5 * 4096, 5);
    // A long entry over four records and more, then in record 1 a run of
    // twelve entries, and in record 2 entries that jump about.
    std::vector<SpanEntry> spans = {{0, 20000, 7, 100}};
    for (const SpanEntry& e : row(10, 3, 0, 12))
        spans.push_back(e);
    // Pairs of index and entry number, placed ten bytes apart from 4100 on. They go forwards,
    // backwards and from one index to another, so none continues the one before it and each must
    // come back as an item of its own.
    uint32_t jumps[][2] = {{3, 20}, {3, 15}, {3, 30}, {5, 1}, {5, 3}, {3, 2}, {3, 9}};
    for (uint32_t k = 0; k < 7; ++k)
        spans.push_back({4100 + 10 * k, 5, jumps[k][0], jumps[k][1]});
    // Entries without an index are left out.
    spans.push_back({30, 5, NO_INDEX_RECORD, 1});
    // The expected items stand in text order, so the shuffle shows that callers may hand over
    // spans in any order. The entry without an index lies at 30, in the middle of the run of
    // twelve, and would disturb it if it were kept.
    std::shuffle(spans.begin(), spans.end(), std::mt19937(9));
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("s.prc"), text));
    ASSERT_EQ(book.b.set_index_spans(spans), ListFailed::NO);
    ASSERT_TRUE(book.finish(text));
    std::vector<Bytes> records = test::book_records(dir.path("s.prc"));
    // Record 1's entry byte for byte: the covering entry with offset 0, the
    // run of ten with the offset of the eleventh, then a difference run.
    Bytes tail(records[1].end() - 11, records[1].end());
    // A forward number ends at the byte with bit 0x80: 0x06 0xA3 is 6 * 128 + 35 = 803, or 100 * 8
    // + 3, so entry 100 with three flag bits. Then come index 7 (0x87) and offset 0 (0x80). In the
    // next item 0x0A is the count of ten and 0xEE the offset 110. The last byte, 0x8B, is the
    // backward size: 11 bytes, itself included.
    EXPECT_EQ(tail, (Bytes {0x06, 0xA3, 0x87, 0x80, 0x87, 0x83, 0x0A, 0xEE, 0x94, 0x02, 0x8B}));
    auto opened = open_reader(dir.path("s.prc"), 1252);
    ASSERT_EQ(opened->status, BOOK_OK);
    // The run starts at 10 with steps of 10, so its eleventh entry starts at 10 + 10 * 10 = 110,
    // the offset stored with the first ten. Entries 10 and 11 follow as a second item without an
    // offset.
    expect_items(
        span_items(opened->reader, 1), {{7, 100, 1, 0}, {3, 0, 10, 110}, {3, 10, 2, -1}}, 1);
    // Offsets count from the start of the record. Entry 3 of index 5 is at 4140 and the entry
    // after it at 4150, which is 4150 - 4096 = 54 in record 2.
    expect_items(span_items(opened->reader, 2),
        {{7, 100, 1, 0}, {3, 20, 1, -1}, {3, 15, 1, -1}, {3, 30, 1, -1}, {5, 1, 1, -1},
            {5, 3, 1, 54}, {3, 2, 1, -1}, {3, 9, 1, -1}},
        2);
    expect_items(span_items(opened->reader, 3), {{7, 100, 1, 0}}, 3);
    expect_items(span_items(opened->reader, 4), {{7, 100, 1, 0}}, 4);
    // The long entry ends inside record 5: written, without an offset.
    expect_items(span_items(opened->reader, 5), {{7, 100, 1, -1}}, 5);
    EXPECT_EQ(test::served_text(opened->reader), text);
}

// ---- groups after the text ------------------------------------------------------------

// Index records of any bytes in any slot: a compiled book's slots name the
// indexes its builder wrote (checked beside the publisher).
TEST(EbookGroups, IndexFieldsAreRebasedToTheFirstNonTextRecord)
{
    BookFolder dir;
    const std::string text(5001, 'i');
    // Slots start out as unused; three are then given numbers that count within the index part,
    // out of order and starting at 0, so that 0 is seen to be a real record and not taken for an
    // empty slot.
    std::vector<uint32_t> index(INDEX_SLOT_COUNT, NO_INDEX_RECORD);
    index[INDEX_DEFAULT_LOOKUP] = 0;
    index[INDEX_ITEM] = 2;
    index[INDEX_DEFAULT_KEY] = 1;
    const std::vector<Bytes> index_records = {Bytes(12, 0xA1), Bytes(5, 0xA2), Bytes(8, 0xA3)};
    const std::vector<Bytes> image_records = {Bytes(20, 0xB1), Bytes(1, 0xB2)};
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("i.prc"), text));
    for (const Bytes& r : image_records)
        ASSERT_TRUE(append_bytes(book.b.image_part(), r));
    book.b.close_image_part();
    for (const Bytes& r : index_records)
        ASSERT_TRUE(append_bytes(book.b.index_part(), r));
    book.b.close_index_part();
    // Callers give numbers counted within the index part, since the number of text records before
    // it is not known until the text has been compressed. The writer adds the group's start when
    // it fills record 0.
    book.b.set_index_records(index[INDEX_DEFAULT_LOOKUP], index[INDEX_INFLECTION],
        index[INDEX_MASTER], index[INDEX_FIRST_SECONDARY], index[INDEX_DOCUMENT]);
    book.b.set_extra_index_records(index[INDEX_SPECIALITY], index[INDEX_INTERACTION_CLASS],
        index[INDEX_INTERACTION_TEXT], index[INDEX_EXTERNAL_ANCHOR], index[INDEX_SCRIPT_OBJECT],
        index[INDEX_ITEM], index[INDEX_DEFAULT_KEY]);
    ASSERT_TRUE(book.finish(text));
    std::vector<Bytes> records = test::book_records(dir.path("i.prc"));
    const Bytes& r0 = records[0];
    uint32_t first = be32(r0, 80);
    EXPECT_EQ(first, 4u); // record 0, two text records, padding
    for (size_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot) {
        // The unused mark must pass through as it is. With the start added it would become an
        // ordinary record number and the reader would look for an index there.
        uint32_t want = index[slot] == NO_INDEX_RECORD ? NO_INDEX_RECORD : index[slot] + first;
        EXPECT_EQ(be32(r0, INDEX_SLOT_OFFSETS[slot]), want) << INDEX_SLOT_OFFSETS[slot];
    }
    // The image group starts right after the three index records: 4 + 3 = 7, although the image
    // part was filled first. The order of the groups is the file's and not that of the calls.
    EXPECT_EQ(be32(r0, 108), first + 3);
    // The item index alone asks for version 5.
    EXPECT_EQ(be32(r0, 36), 5u);
    ASSERT_EQ(records.size(), first + 3 + 2 + 1);
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(records[first + k], index_records[k]);
    for (size_t k = 0; k < 2; ++k)
        EXPECT_EQ(records[first + 3 + k], image_records[k]);
    auto opened = open_reader(dir.path("i.prc"), 1252);
    ASSERT_EQ(opened->status, BOOK_OK);
    EXPECT_EQ(opened->reader.index_record(0), first);
    EXPECT_EQ(opened->reader.index_record(8), first + 2);
}

// Stands in for the real packer: it writes a chosen number of small tagged records and then
// accepts or refuses. Both the no-section and the refusing case leave records behind in the
// database, so the writer itself has to keep them out of the book.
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
        // Writes one FDST, one FLIS and then m_fcis times FCIS, the index being held at 2 from
        // there on. With m_fcis at 0 two records are still written.
        for (int k = 0; k < 2 + m_fcis; ++k) {
            const char* tag = tags[std::min(k, 2)];
            EXPECT_TRUE(append_bytes(&db, Bytes(tag, tag + 4)));
        }
        // The numbers are those of records in the finished book, counted from first, and not
        // within the frame part. The result is filled in before a refusal too, so the writer must
        // go by the return value and not by the fields.
        result.first_fdst = first;
        result.fdst_count = 1;
        result.first_flis = m_fcis ? uint16_t(first + 1) : 0xFFFF;
        result.flis_count = m_fcis ? 1 : 0;
        result.first_fcis = m_fcis ? uint16_t(first + 2) : 0xFFFF;
        result.fcis_count = m_fcis;
        result.text_parts = 2;
        return !m_fail;
    }
    // Starts at 0, so finding 65001 here after a book proves that the writer passed the book's
    // encoding on.
    int32_t m_code_page = 0;

private:
    uint16_t m_fcis;
    bool m_fail;
};

// A packer that writes any number of records or refuses: the compile
// driver's packer writes what its sections need.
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
        const std::string text = "framed text!";
        WriterBook book;
        ASSERT_TRUE(book.start(dir.path("f.prc"), text, COMPRESSION_NONE_KIND, 65001));
        ASSERT_TRUE(book.compress(text));
        // Comes after compress, because the packer is told the number its first record will have
        // in the book, and that depends on how many text records come before it.
        book.b.write_frame_records(packer);
        ASSERT_TRUE(book.write(text));
        EXPECT_EQ(packer.m_code_page, 65001);
        std::vector<Bytes> records = test::book_records(dir.path("f.prc"));
        const Bytes& r0 = records[0];
        uint32_t group = 3; // record 0, one text record, padding
        if (c.present) {
            // Record 0, text, padding, FDST, FLIS, the FCIS records and the end record: with two
            // FCIS that is 3 + 2 + 2 + 1 = 8.
            ASSERT_EQ(records.size(), group + 2 + c.fcis + 1);
            EXPECT_EQ(std::string(records[group].begin(), records[group].end()), "FDST");
            EXPECT_EQ(be32(r0, 192), group);
            EXPECT_EQ(be32(r0, 196), 2u);
            EXPECT_EQ(be32(r0, 200), group + 2);
            EXPECT_EQ(be32(r0, 204), c.fcis);
            EXPECT_EQ(be32(r0, 208), group + 1);
            EXPECT_EQ(be32(r0, 212), 1u);
        } else {
            // Four records, with nothing from the packer, and record 0 falls back to one text part
            // and no first FDST record even though the packer had reported two parts.
            ASSERT_EQ(records.size(), group + 1);
            EXPECT_EQ(be32(r0, 192), 0xFFFFFFFFu);
            EXPECT_EQ(be32(r0, 196), 1u);
            EXPECT_EQ(be32(r0, 204), 0u);
        }
        auto opened = open_reader(dir.path("f.prc"), 65001);
        EXPECT_EQ(opened->status, BOOK_OK);
    }
}

// ---- version, names, sizes ------------------------------------------------------------

TEST(EbookVersion, RulesTwoToSeven)
{
    struct Case {
        const char* what;
        // Changes one plain header and its facts into the case to be tested. A plain function
        // pointer is enough because none of the lambdas captures anything.
        void (*set)(EbookHeader&, VersionFacts&);
        uint32_t version;
    } cases[] = {
        {"plain", [](EbookHeader&, VersionFacts&) {}, 2},
        {"not lowest", [](EbookHeader&, VersionFacts& f) { f.lowest = false; }, 7},
        {"unicode keys, item index",
            [](EbookHeader& h, VersionFacts& f) {
                // Unicode keys count just when an index that holds such keys is there. The item
                // index alone gives 5, and both together give 7; unicode keys without it, or with
                // nothing but an inflection index, stay at 2.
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
        // Set before the case is applied, since "not lowest" has to be able to turn it off again.
        // Every other case asks for the lowest version that can hold what the book contains.
        facts.lowest = true;
        c.set(header, facts);
        // Where several rules apply the highest version wins. Of the trailing flags, 1 alone
        // leaves version 2, while 3 and 4 give 6, so bits 2 and 4 raise the version and the
        // multibyte bit does not.
        EXPECT_EQ(file_version(header, facts), c.version) << c.what;
    }
}

// A book without compressed text comes out of no compile.
TEST(EbookVersion, WrittenBooksCarryTheVersionTwiceAndTheReaderTakesIt)
{
    BookFolder dir;
    // One step up at a time: no compressed text gives 2, compressing adds metadata and gives 4,
    // UTF-8 gives 5, and not asking for the lowest gives 7 for the same Windows-1252 text that had
    // 4.
    struct Case {
        bool lowest;
        bool skip_compress;
        int32_t encoding;
        uint32_t version;
    } cases[] = {{true, true, 1252, 2}, {true, false, 1252, 4}, {true, false, 65001, 5},
        {false, false, 1252, 7}};
    for (const Case& c : cases) {
        const std::string text = c.skip_compress ? "" : "text";
        WriterBook book;
        ASSERT_TRUE(book.start(dir.path("v.prc"), text, COMPRESSION_NONE_KIND, c.encoding));
        ASSERT_TRUE(c.skip_compress ? book.write(text, c.lowest) : book.finish(text, c.lowest));
        Bytes r0 = test::book_records(dir.path("v.prc"))[0];
        EXPECT_EQ(be32(r0, 36), c.version);
        EXPECT_EQ(be32(r0, 104), c.version);
        // A book whose text was never compressed names no record size.
        if (c.skip_compress)
            continue;
        auto opened = open_reader(dir.path("v.prc"), c.encoding);
        ASSERT_EQ(opened->status, BOOK_OK) << c.version;
        EXPECT_EQ(opened->reader.file_version(), int32_t(c.version));
        EXPECT_EQ(test::served_text(opened->reader), text);
    }
}

TEST(EbookNames, PalmDatabaseNameRule)
{
    // From version 4 a name of up to 27 characters stays whole. One of 28 or more keeps its first
    // 12 and last 14 with a hyphen between, 27 again. Spaces become underscores, accents are
    // dropped, and signs other than hyphen, dot and underscore are left out. For U+03A9 the code
    // is 937 = 36 * 26 + 1, so "B". Version 2 leaves the characters alone and cuts at 31 bytes.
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
        // The version 2 rule works on bytes of the book's encoding and not on UTF-16 units, so the
        // name is converted first, as it would be in a book of that version.
        if (c.version == 2)
            name.convert_to(1252);
        EXPECT_EQ(palm_database_name(name, c.version), c.want);
    }
}

// The writer's condition 93 stays inside the compile driver.
TEST(EbookNames, ExplicitNamesThatChangeRecordCondition93)
{
    BookFolder dir;
    // The condition is recorded when a name the caller chose had to be altered, since that caller
    // may expect to find it unchanged. A name derived from the title is altered without notice.
    // The comma in the long title goes before the cut, so the last 14 characters are
    // "rs_Or_So_Right".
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
        WriterBook book;
        ASSERT_TRUE(book.start(dir.path("n.prc"), "t", COMPRESSION_NONE_KIND, 65001, c.full_name));
        if (c.explicit_name)
            book.b.set_database_name(String(c.explicit_name->c_str()));
        // The book is still finished and saved when the name was changed: condition 93 is a notice
        // and not an error.
        ASSERT_TRUE(book.finish("t"));
        EXPECT_EQ(book.b.status().condition(), c.condition) << c.want;
        std::unique_ptr<RecordDatabase> db = test::open_book(dir.path("n.prc"));
        ASSERT_NE(db, nullptr);
        // The name field is 32 bytes long, so the search for its end is limited to that and cannot
        // run on into other data.
        EXPECT_EQ(std::string(db->name(), strnlen(db->name(), 32)), c.want);
        auto opened = open_reader(dir.path("n.prc"), 65001);
        ASSERT_EQ(opened->status, BOOK_OK);
    }
}

TEST(EbookSizes, RecordSizeThresholds)
{
    // The size goes up when the length reaches a set number of records: 61440 * 4096 = 251658240
    // moves to 8192, and 61440 * 8192 = 503316480 to 16384. Huffman books move earlier, at 53760 *
    // 4096 = 220200960. The largest size, 61440, serves up to 64512 records, 3963617280 bytes; one
    // byte more gives 0, meaning that no size fits.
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
    // Lengths are 64-bit on the way in, and the pairs one byte apart show on which side of each
    // limit the change happens.
    for (const Case& c : cases)
        EXPECT_EQ(text_record_size(c.length, c.compression), c.size) << c.length;
}

// A DATP record has 12 bytes of header, one word for each DATP record, one word for every 16 text
// records and a 16-bit size for each text record. A full one describes 27312 = 16 * 1707 text
// records, so its block words come out even.
TEST(EbookSizes, DatpRecordsDescribe27312TextRecordsEach)
{
    EXPECT_EQ(datp_record_count(0), 0u);
    EXPECT_EQ(datp_record_count(1), 1u);
    EXPECT_EQ(datp_record_count(27312), 1u);
    EXPECT_EQ(datp_record_count(27313), 2u);
    EXPECT_EQ(datp_record_size(1, 1), 24u); // 12 + 4 + 4 + 2, rounded up
    EXPECT_EQ(datp_record_size(2, 27312), 12 + 8 + 4 * 1707 + 2 * 27312u);
    std::vector<uint32_t> sizes(27313);
    // Sizes differ from one record to the next and repeat every 97, which is no multiple of 16, so
    // a sum taken over the wrong block of records would not match by chance.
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
    // The words after the header are running ends: where the text of the first 27312 records
    // stops, then where the text of all 27313 does.
    EXPECT_EQ(be32(a, 12), uint32_t(first_end));
    EXPECT_EQ(be32(a, 16), uint32_t(first_end + sizes[27312]));
    EXPECT_EQ(be32(a, 20), 0u); // the first record starts the text
    // The second block word is the text offset of record 16, the sum of sizes 0 to 15: 64000 + 120
    // = 64120.
    EXPECT_EQ(be32(a, 24), 4000u * 16 + (0 + 15) * 16 / 2);
    EXPECT_EQ(read_be16(a.data() + 20 + 4 * 1707), sizes[0]);
    EXPECT_EQ(read_be16(b.data() + 10), 1);
    // The second carries no lengths: its first word is the offset of its
    // one record, then its size, then zeros.
    EXPECT_EQ(be32(b, 12), uint32_t(first_end));
    EXPECT_EQ(read_be16(b.data() + 16), sizes[27312]);
    // The record is as large as if it had the two length words, 12 + 8 + 4 + 2 = 26 rounded up to
    // 28, but its data ends at 18. The unused bytes must be zeros.
    for (size_t i = 18; i < b.size(); ++i)
        EXPECT_EQ(b[i], 0);
}

// ---- Huffman/dictionary books --------------------------------------------------------

// What the Huffman/dictionary compressor will leave in the part databases,
// made with the reader's test tables: four phrases and the 256 bytes.
void fill_huffman_parts(EbookBuilder& b, const test::HuffFixture& huff, const std::string& text,
    const std::string& encoded_text)
{
    ASSERT_TRUE(append_bytes(b.huffman_text_part(HuffmanPart::TABLES), huff.huff_record()));
    for (const Bytes& cdic : huff.cdic_records())
        ASSERT_TRUE(append_bytes(b.huffman_text_part(HuffmanPart::DICTIONARY), cdic));
    std::vector<uint32_t> sizes;
    for (size_t at = 0; at < text.size(); at += 4096) {
        size_t n = std::min<size_t>(4096, text.size() - at);
        std::vector<uint32_t> symbols;
        // Symbols 0 to 3 are the phrases, so byte value n is symbol 4 + n. The cast keeps bytes
        // above 127 from turning into negative numbers where char is signed.
        for (size_t k = at; k < at + n; ++k)
            symbols.push_back(4 + uint8_t(encoded_text[k]));
        ASSERT_TRUE(append_bytes(b.huffman_text_part(HuffmanPart::TEXT), huff.encode(symbols)));
        // The size kept is that of the plain text and not of the encoded record, because the
        // position tables built from it describe offsets in the text. The last piece may be
        // shorter: 13288 bytes give three sizes of 4096 and one of 1000.
        sizes.push_back(uint32_t(n));
    }
    // compress_text is not called on this path, so the record size and the list of sizes have to
    // be handed over before the book is written.
    b.set_text_record_sizes(4096, sizes);
}

test::HuffFixture phrase_tables()
{
    auto to_bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    // Four phrases come first and the 256 single bytes after them, the order on which the 4 + byte
    // numbering in fill_huffman_parts depends.
    return test::HuffFixture(
        test::HuffFixture::byte_entries({{3, true, to_bytes("the ")}, {4, true, to_bytes("and ")},
            {5, true, to_bytes("")}, {6, true, to_bytes("ing")}}),
        4);
}

// The code, dictionary and text records of the test's own tables, right or
// wrong: a compile's come from its compressor.
TEST(EbookHuffman, DictionaryBooksCarryTheirTablesAndPositionsAfterTheIndexes)
{
    BookFolder dir;
    test::HuffFixture huff = phrase_tables();
    const std::string text = words(3 * 4096 + 1000, 21);
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("h.prc"), text, COMPRESSION_HUFFMAN_KIND));
    ASSERT_TRUE(append_bytes(book.b.image_part(), Bytes(9, 0x22)));
    book.b.close_image_part();
    ASSERT_TRUE(append_bytes(book.b.index_part(), Bytes(16, 0x11)));
    book.b.close_index_part();
    ASSERT_EQ(book.b.set_boundaries({5, 5000}, {}), ListFailed::NO);
    fill_huffman_parts(book.b, huff, text, text);
    // Uses write and not finish, since finish would run the real compressor over parts that are
    // already filled.
    ASSERT_TRUE(book.write(text)) << book.b.status().error();
    EXPECT_NE(book.find(EBOOK_MSG_READ_BACK), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("h.prc"));
    const Bytes& r0 = records[0];
    uint32_t first = be32(r0, 80);
    EXPECT_EQ(read_be16(r0.data()), 17480);
    // The group order after the text is index, Huffman tables, images and then the position
    // records. With one index and one image record every start below follows from the one before
    // it.
    EXPECT_EQ(be32(r0, 112), first + 1); // after the one index record
    EXPECT_EQ(be32(r0, 116), 1 + huff.cdic_records().size());
    EXPECT_EQ(records[first + 1], huff.huff_record());
    EXPECT_EQ(be32(r0, 108), first + 1 + be32(r0, 116));
    EXPECT_EQ(be32(r0, 120), be32(r0, 108) + 1); // after the one image record
    EXPECT_EQ(be32(r0, 124), 1u);
    const Bytes& datp = records[be32(r0, 120)];
    EXPECT_EQ(std::string(datp.begin(), datp.begin() + 4), "DATP");
    // The one DATP record describes all four text records, so its single end word is the length of
    // the whole text.
    EXPECT_EQ(be32(datp, 12), text.size());
    EXPECT_EQ(datp.size(), datp_record_size(1, 4));
    auto opened = open_reader(dir.path("h.prc"), 1252);
    ASSERT_EQ(opened->status, BOOK_OK);
    EXPECT_EQ(opened->reader.compression(), BookFileReader::COMPRESSION_HUFF);
    EXPECT_EQ(test::served_text(opened->reader), text);
}

TEST(EbookHuffman, ARecordThatDoesNotDecodeToTheTextIsError241AndNoBook)
{
    // An older book is saved under the same name first, so the case can show that a failed write
    // leaves it as it was.
    BookFolder dir;
    {
        WriterBook good;
        ASSERT_TRUE(good.start(dir.path("news.prc"), "yesterday's book"));
        ASSERT_TRUE(good.finish("yesterday's book"));
    }
    Bytes before = dir.read("news.prc");
    test::HuffFixture huff = phrase_tables();
    const std::string text = words(3 * 4096 + 1000, 22);
    std::string wrong = text;
    // Changes one byte, at 8199 in the third text record, so the check has to decode past the
    // first records to find it. The tables and records are otherwise well formed.
    wrong[2 * 4096 + 7] ^= 0x20;
    {
        WriterBook book;
        ASSERT_TRUE(book.start(dir.path("news.prc"), text, COMPRESSION_HUFFMAN_KIND));
        fill_huffman_parts(book.b, huff, text, wrong);
        EXPECT_FALSE(book.write(text));
        EXPECT_EQ(book.b.status().error(), EBOOK_ERR_READ_BACK);
        EXPECT_FALSE(book.written);
    }
    // Checked after the writer has gone out of scope, so anything its destructor still does to the
    // output or to a temporary file beside it would show here.
    EXPECT_EQ(dir.read("news.prc"), before);
    EXPECT_EQ(dir.names(), std::vector<std::string> {"news.prc"});
}

// The compressor's messages stay inside the compile driver.
TEST(EbookHuffman, ARealTextIsCompressedWrittenAndReadBack)
{
    BookFolder dir;
    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Short or missing input would make the case meaningless: a text too small for a useful
    // dictionary could end in the PalmDoc fallback.
    ASSERT_GT(text.size(), 30000u);
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("gpl.prc"), text, COMPRESSION_HUFFMAN_KIND));
    ASSERT_TRUE(book.finish(text)) << book.b.status().error();
    EXPECT_NE(book.find(HUFF_MESSAGE_RATIO), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("gpl.prc"));
    EXPECT_EQ(read_be16(records[0].data()), 17480);
    auto opened = open_reader(dir.path("gpl.prc"), 1252);
    ASSERT_EQ(opened->status, BOOK_OK);
    EXPECT_EQ(opened->reader.compression(), BookFileReader::COMPRESSION_HUFF);
    EXPECT_EQ(test::served_text(opened->reader), text);
    uint64_t text_bytes = 0;
    // Text records start at 1, and there is one for each started 4096 bytes, hence the rounding
    // up. Index, table and end records after them are kept out of the sum.
    for (uint32_t i = 1; i <= records.size() && i <= (text.size() + 4095) / 4096; ++i)
        text_bytes += records[i].size();
    EXPECT_LT(text_bytes, text.size() / 2);
}

// The compressor's messages stay inside the compile driver.
TEST(EbookHuffman, ATextWhoseCodeIsTooShortIsWrittenWithPalmDoc)
{
    BookFolder dir;
    // A text of one repeated letter needs a code for a single symbol, which is shorter than the
    // compressor accepts.
    const std::string text(30000, 'z');
    WriterBook book;
    ASSERT_TRUE(book.start(dir.path("z.prc"), text, COMPRESSION_HUFFMAN_KIND));
    ASSERT_TRUE(book.finish(text)) << book.b.status().error();
    EXPECT_NE(book.find(HUFF_MESSAGE_FALLBACK), nullptr);
    std::vector<Bytes> records = test::book_records(dir.path("z.prc"));
    // Record 0 must name the method really used and not the one asked for, since a reader picks
    // its decoder from this field.
    EXPECT_EQ(read_be16(records[0].data()), COMPRESSION_PALMDOC_KIND);
    auto opened = open_reader(dir.path("z.prc"), 1252);
    ASSERT_EQ(opened->status, BOOK_OK);
    EXPECT_EQ(opened->reader.compression(), BookFileReader::COMPRESSION_PALMDOC);
    EXPECT_EQ(test::served_text(opened->reader), text);
}

// ---- saving whole or not at all -------------------------------------------------------

// A part database that goes away between the writer's steps; cancelled and
// failed compiles are checked beside the compile driver.
TEST(EbookSave, APartDatabaseLostBeforeTheWriteKeepsTheOldBookAndLeavesNoTemporaries)
{
    BookFolder dir;
    {
        const std::string good = words(20000, 11);
        WriterBook book;
        ASSERT_TRUE(book.start(dir.path("book.prc"), good));
        ASSERT_TRUE(book.finish(good));
    }
    Bytes before = dir.read("book.prc");
    std::vector<std::string> part_paths;
    {
        const std::string text = words(40000, 12);
        WriterBook book;
        // Taken while the writer lives, because the paths are needed after it is gone, to see that
        // each file was removed.
        part_paths = book.b.part_paths();
        ASSERT_TRUE(book.start(dir.path("book.prc"), text, COMPRESSION_PALMDOC_KIND));
        ASSERT_TRUE(book.compress(text));
        // Path 2 is the part that holds the compressed text. It goes away after compress has
        // succeeded, so the error comes while the book is being put together, the moment at which
        // an old book would be at risk.
        std::filesystem::remove(book.b.part_paths()[2]);
        EXPECT_FALSE(book.write(text));
        EXPECT_EQ(book.b.status().error(), EBOOK_ERR_PART_DATABASE);
    }
    EXPECT_EQ(dir.read("book.prc"), before);
    EXPECT_EQ(dir.names(), std::vector<std::string> {"book.prc"});
    for (const std::string& part : part_paths)
        EXPECT_FALSE(std::filesystem::exists(part)) << part;
}

TEST(EbookSave, CancelAddsNoFurtherTextRecord)
{
    // Declared before the writer, which is given its address, so that it is still there when the
    // writer is destroyed.
    test::CancelAtStep cancel(3);
    EbookBuilder b;
    BookFolder dir;
    ASSERT_TRUE(b.open_output(path_from_utf8(dir.path("c.prc")), COMPRESSION_NONE_KIND));
    b.set_progress_task(&cancel);
    std::string text = words(10 * 4096, 2);
    b.compress_text(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    EXPECT_EQ(b.status().error(), EBOOK_ERR_CANCELLED);
    std::unique_ptr<RecordDatabase> part = test::open_book(b.part_paths()[2]);
    ASSERT_NE(part, nullptr);
    // The cancel comes at the third step, so three of the ten text records are in the part. The
    // part is opened while the writer still lives, as its destructor would delete the file.
    EXPECT_EQ(part->record_count(), 3u);
}

// Six part files share one base name, and the base itself is the last of the seven paths. The base
// is also checked to be gone at the end, so a writer must not leave it behind either.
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
    // The error stays with the writer after the failed open, so a caller that goes on anyway is
    // refused and gets no book. With a length of 0 the null text is never read.
    EXPECT_FALSE(b.write_book(true, nullptr, 0));
}

} // namespace
} // namespace quil
