// Data sources: bounded reads, record runs read plainly and through a
// filter (in any order, always the bytes a forward read gives), lent data,
// file ranges, and the owner list of a document.
#include "browser/data_sources.h"

#include "bookfile/open_record_database.h"
#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "database/source_list_document.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace quil {
namespace {

using test::Bytes;

// A stateful keystream: what a byte decodes to depends on every byte the
// filter saw before it, so a filter that skipped or repeated bytes shows.
class KeystreamFilter : public ByteFilter {
public:
    // The clone does not copy the running key; it starts again from the initial one. One factory
    // can therefore supply a fresh filter for every block. The caller gets a raw pointer.
    ByteFilter* clone() const override { return new KeystreamFilter(); }
    void encode(const uint8_t* src, uint8_t* dst, uint32_t n) override { decode(src, dst, n); }
    void decode(const uint8_t* src, uint8_t* dst, uint32_t n) override
    {
        // The source byte is read again after the write. In place, the key therefore takes in the
        // decoded byte: a first byte of 0 gives 0x5A and a next key of 0x47, where separate
        // buffers would give 0xED. filtered_forward decodes in place.
        for (uint32_t i = 0; i < n; ++i) {
            dst[i] = uint8_t(src[i] ^ m_key);
            m_key = uint8_t(m_key * 31 + src[i] + 7);
        }
    }

private:
    uint8_t m_key = 0x5A;
};

Bytes pattern(uint32_t size, uint32_t seed)
{
    Bytes b(size);
    // The last term keeps the pattern from repeating every 256 bytes, so reads that are off by a
    // multiple of 256 show up. With seed 3, byte 0 is 51 and byte 256 is 59.
    for (uint32_t i = 0; i < size; ++i)
        b[i] = uint8_t((i * 131 + seed * 17 + (i >> 5)) & 0xFF);
    return b;
}

// Records of the given sizes in a memory database; their bytes, joined.
std::unique_ptr<RecordDatabase> records_of(const std::vector<uint32_t>& sizes, Bytes& joined)
{
    // Record i is filled with seed i + 1, so equal sizes still give different bytes. The joined
    // bytes are appended to what the caller passes; it has to start empty for its offsets to match
    // those of the run.
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    for (uint32_t i = 0; i < sizes.size(); ++i) {
        Bytes b = pattern(sizes[i], i + 1);
        PdbRecord* r = db->insert_record(uint16_t(i), sizes[i]);
        EXPECT_NE(r, nullptr);
        r->write(0, b.data(), sizes[i]);
        db->release_record(r, true);
        joined.insert(joined.end(), b.begin(), b.end());
    }
    return db;
}

// What the filtered run reads forward: each 1024-byte block through a fresh
// filter.
Bytes filtered_forward(const Bytes& plain)
{
    Bytes out = plain;
    // The last block may be short: 4100 bytes make four full blocks and one of 4 bytes.
    for (size_t at = 0; at < out.size(); at += RecordDataSource::FILTER_BLOCK) {
        KeystreamFilter f;
        uint32_t n = uint32_t(std::min<size_t>(RecordDataSource::FILTER_BLOCK, out.size() - at));
        f.decode(out.data() + at, out.data() + at, n);
    }
    return out;
}

// Binds with an EXPECT because a function that returns a value cannot use ASSERT, so a source
// comes back even when the bind failed. The database is passed as a raw pointer, and the tests
// keep it alive longer than the source.
Ref<RecordDataSource> bound(RecordDatabase* db, uint32_t record, uint32_t run,
    RecordFilterMode mode = RecordFilterMode::PLAIN, const ByteFilter* factory = nullptr)
{
    auto s = make_counted<RecordDataSource>();
    EXPECT_TRUE(s->bind(db, record, run, mode, factory));
    return s;
}

TEST(DataSource, ReadRangeStopsAtTheEnd)
{
    Bytes data = pattern(100, 3);
    auto s = make_counted<MemoryDataSource>();
    s->set_block(data.data(), uint32_t(data.size()));
    struct Case {
        const char* label;
        // A range that starts inside the data is cut to what is left: 90 + 50 reads 10 bytes.
        // Asking for nothing succeeds, while a start at or past the end fails.
        uint32_t offset, count;
        bool ok;
        uint32_t read;
    } cases[] = {
        {"inside", 10, 20, true, 20},
        {"more than is left", 90, 50, true, 10},
        {"nothing asked", 5, 0, true, 0},
        {"at the end", 100, 1, false, 0},
        {"past the end", 200, 1, false, 0},
    };
    for (const Case& c : cases) {
        uint8_t out[64] = {};
        // Starts at a value no row expects, which proves that the count is written on failure too.
        uint32_t read = 77;
        EXPECT_EQ(s->read_range(c.offset, out, c.count, &read), c.ok) << c.label;
        EXPECT_EQ(read, c.read) << c.label;
        if (c.ok && c.read) {
            EXPECT_EQ(0, memcmp(out, data.data() + c.offset, c.read)) << c.label;
        }
    }
    uint32_t length = 0;
    EXPECT_TRUE(s->length(&length));
    EXPECT_EQ(length, 100u);
    EXPECT_EQ(s->source_kind(), DataSource::PLAIN_SOURCE_KIND);
    EXPECT_EQ(s->table_number(), -1);
    // raw_read reads exactly what is asked or nothing.
    uint8_t out[8];
    // Just 4 bytes are left at 96. read_range would give those, but raw_read refuses.
    EXPECT_FALSE(s->raw_read(96, out, 8));
}

TEST(RecordDataSource, PlainRunReadsAcrossRecords)
{
    Bytes joined;
    auto db = records_of({300, 5, 700, 40}, joined);
    auto whole = bound(db.get(), 0, 4);
    // The records start at 0, 300, 305 and 1005, and the run is 1045 bytes long.
    ASSERT_EQ(whole->raw_length(), joined.size());
    Bytes out(joined.size());
    ASSERT_TRUE(whole->raw_read(0, out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, joined);
    Bytes middle(20);
    // Takes the last 5 bytes of record 0, the 5 of record 1 and the first 10 of record 2.
    ASSERT_TRUE(whole->raw_read(295, middle.data(), 20)); // spans records 0, 1 and 2
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), joined.begin() + 295));
    // Begins at 1042 and asks for 4 bytes, one more than remain.
    EXPECT_FALSE(whole->raw_read(uint32_t(joined.size()) - 3, middle.data(), 4));

    // A run of a single record can lend its bytes even from a memory database, as one record is
    // one block. Record 2 begins at 305 in the joined bytes.
    auto one = bound(db.get(), 2, 1);
    EXPECT_EQ(one->raw_length(), 700u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(one->whole_data(&data, &size));
    EXPECT_EQ(size, 700u);
    EXPECT_TRUE(std::equal(data, data + size, joined.begin() + 305));
    // A run of a database that is not mapped lends nothing.
    EXPECT_FALSE(whole->whole_data(&data, &size));
}

TEST(RecordDataSource, BindRefusesWhatIsNotThere)
{
    Bytes joined;
    auto db = records_of({10, 10}, joined);
    auto s = make_counted<RecordDataSource>();
    EXPECT_FALSE(s->bind(nullptr, 0, 1, RecordFilterMode::PLAIN, nullptr));
    EXPECT_FALSE(s->bind(db.get(), 0, 0, RecordFilterMode::PLAIN, nullptr));
    // Record 1 exists, but a run of two from there would need a record 2. The whole run is
    // refused, not shortened.
    EXPECT_FALSE(s->bind(db.get(), 1, 2, RecordFilterMode::PLAIN, nullptr));
    EXPECT_FALSE(s->bind(db.get(), 2, 1, RecordFilterMode::PLAIN, nullptr));
    // After four refusals the source is still unbound and has no length.
    EXPECT_EQ(s->raw_length(), 0u);
}

TEST(RecordDataSource, FilteredReadsInAnyOrderEqualAForwardRead)
{
    Bytes joined;
    auto db = records_of({1500, 1000, 700, 900}, joined); // 4100 bytes, five blocks
    Bytes expected = filtered_forward(joined);
    KeystreamFilter factory;

    // One read over the whole run crosses every block border, so it checks that the filter starts
    // afresh at each of them.
    auto forward = bound(db.get(), 0, 4, RecordFilterMode::FILTERED, &factory);
    Bytes all(joined.size());
    ASSERT_TRUE(forward->raw_read(0, all.data(), uint32_t(all.size())));
    EXPECT_EQ(all, expected);

    struct Piece {
        uint32_t offset, count;
    };
    // Besides the jumps back, these cover a 2-byte read across the border at 1024, a whole block
    // read on its own, reads that continue where the last one ended (500 to 1100 to 2000 to 2048),
    // an empty read, and the last byte of the run.
    const std::vector<std::vector<Piece>> orders = {
        {{3000, 200}, {100, 50}}, // a later range read before an earlier one
        {{4000, 100}, {2048, 1024}, {1023, 2}, {0, 1}},
        {{500, 600}, {1100, 900}, {2000, 48}, {10, 5}}, // forward runs, then a jump back
        {{1024, 0}, {4099, 1}, {1, 4098}},
    };
    for (size_t k = 0; k < orders.size(); ++k) {
        // Each order gets a new source, so filter state or cached data left by one order cannot
        // help the next.
        auto s = bound(db.get(), 0, 4, RecordFilterMode::FILTERED, &factory);
        for (const Piece& p : orders[k]) {
            Bytes out(p.count);
            ASSERT_TRUE(s->raw_read(p.offset, out.data(), p.count)) << k << " at " << p.offset;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin() + p.offset))
                << "order " << k << " at " << p.offset;
        }
    }
}

TEST(RecordDataSource, FilteredWithoutFactoryReadsNothing)
{
    Bytes joined;
    auto db = records_of({100}, joined);
    // Binding without a factory succeeds; the lack shows at the first read that wants bytes, while
    // a read of none still passes.
    auto s = bound(db.get(), 0, 1, RecordFilterMode::FILTERED, nullptr);
    uint8_t out[10];
    EXPECT_TRUE(s->raw_read(0, out, 0));
    EXPECT_FALSE(s->raw_read(0, out, 10));
}

TEST(RecordDataSource, MappedRunLendsItsBytes)
{
    test::PdbImage image;
    // The sizes are 200, 250 and 300 bytes.
    for (uint32_t i = 0; i < 3; ++i)
        image.records.push_back(pattern(200 + i * 50, i));
    Bytes file = image.build();
    auto path = test::scratch_path("quil-records") += ".pdb";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the database opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    int32_t code = -1;
    String name(path.string().c_str(), 65001);
    auto db = open_record_database(name, OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_TRUE(db) << code;
    ASSERT_TRUE(db->is_read_only());
    auto s = bound(db.get(), 1, 2);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Unlike the memory database, a mapped file can lend a run of several records, as one stretch
    // of 250 + 300 bytes.
    ASSERT_TRUE(s->whole_data(&data, &size));
    ASSERT_EQ(size, 250u + 300u);
    Bytes want = image.records[1];
    want.insert(want.end(), image.records[2].begin(), image.records[2].end());
    EXPECT_TRUE(std::equal(data, data + size, want.begin()));
    // The source goes before the database it reads from, and the database before the file, because
    // Windows does not delete a file that is still mapped.
    s.reset();
    db.reset();
    std::filesystem::remove(path);
}

TEST(RecordDataSource, NumberAndName)
{
    Bytes joined;
    auto db = records_of({4}, joined);
    auto s = bound(db.get(), 0, 1);
    s->set_number(7);
    s->set_name(SharedWString(u"pic.png"));
    // The sign tells on which side the source's number lies: 7 against 3 gives 1, and 7 against 9
    // gives -1.
    EXPECT_EQ(s->match_id(3), 1);
    EXPECT_EQ(s->match_id(7), 0);
    EXPECT_EQ(s->match_id(9), -1);
    EXPECT_EQ(s->match_name(SharedWString(u"pic.png")), 0);
    // A name that is just the beginning of the source's name does not match.
    EXPECT_NE(s->match_name(SharedWString(u"pic.pn")), 0);
}

class FileRange : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = test::scratch_path("quil-range");
        m_bytes = pattern(5000, 9);
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data()), std::streamsize(m_bytes.size()));
    }
    void TearDown() override { std::filesystem::remove(m_path); }

    // Opens a new file object on every call, because bind takes ownership of the one it is given.
    std::unique_ptr<Win32File> open_file()
    {
        auto f = std::make_unique<Win32File>();
        EXPECT_TRUE(f->open(String(m_path.string().c_str(), 65001), OPEN_READ_SHARED, 0));
        return f;
    }

    std::filesystem::path m_path;
    Bytes m_bytes;
};

TEST_F(FileRange, EndMinusOneCoversTheRestOfTheFile)
{
    auto s = make_counted<FileDataSource>();
    // The range runs from 1000 to the end of the 5000-byte file. Offsets given to the source count
    // from 1000, so 3984 is byte 4984 of the file.
    ASSERT_TRUE(s->bind(open_file(), 1000, FileDataSource::TO_END));
    EXPECT_EQ(s->raw_length(), 4000u);
    uint8_t before[16];
    ASSERT_TRUE(s->raw_read(3984, before, 16)); // from the file
    EXPECT_EQ(0, memcmp(before, m_bytes.data() + 4984, 16));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Reads before and after this call must agree, although the later ones no longer come from the
    // file.
    ASSERT_TRUE(s->whole_data(&data, &size));
    ASSERT_EQ(size, 4000u);
    EXPECT_TRUE(std::equal(data, data + size, m_bytes.begin() + 1000));
    uint8_t after[16];
    ASSERT_TRUE(s->raw_read(0, after, 16)); // from the loaded buffer
    EXPECT_EQ(0, memcmp(after, m_bytes.data() + 1000, 16));
    // 3990 + 16 is 4006, past the 4000 bytes of the range; the file ends there as well.
    EXPECT_FALSE(s->raw_read(3990, after, 16));
    // No number was set, and the source matches 0.
    EXPECT_EQ(s->match_id(0), 0);
    EXPECT_NE(s->match_id(5), 0);
}

TEST_F(FileRange, BindChecksTheRange)
{
    // The end is exclusive, so 10 to 20 is 10 bytes and equal ends make a valid empty range. A
    // refused bind leaves the length at 0.
    struct Case {
        const char* label;
        uint32_t start;
        int64_t end;
        bool ok;
        uint32_t length;
    } cases[] = {
        {"part", 10, 20, true, 10},
        {"empty", 30, 30, true, 0},
        {"end before start", 40, 39, false, 0},
        {"past the file", 0, 5001, false, 0},
        {"start at the end", 5000, FileDataSource::TO_END, true, 0},
    };
    for (const Case& c : cases) {
        auto s = make_counted<FileDataSource>();
        EXPECT_EQ(s->bind(open_file(), c.start, c.end), c.ok) << c.label;
        EXPECT_EQ(s->raw_length(), c.length) << c.label;
    }
    auto empty = make_counted<FileDataSource>();
    ASSERT_TRUE(empty->bind(open_file(), 7, 7));
    // Neither starting value is a result the test expects, so it sees that both are overwritten.
    // The pointer is never followed.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint32_t size = 9;
    EXPECT_TRUE(empty->whole_data(&data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(DataSourceOwner, DocumentFindsItsSourcesAndLivesAsLongAsThey)
{
    Bytes joined;
    auto db = records_of({8, 8, 8}, joined);
    auto doc = make_counted<SourceListDocument>();
    std::vector<Ref<RecordDataSource>> sources;
    for (int32_t i = 0; i < 3; ++i) {
        sources.push_back(bound(db.get(), uint32_t(i), 1));
        // The numbers are 10, 11 and 12 and the names a, b and a; the repeated name shows which
        // source a lookup prefers.
        sources.back()->set_number(10 + i);
        sources.back()->set_name(SharedWString(i == 1 ? u"b" : u"a"));
        ASSERT_TRUE(doc->add_data_source(sources.back().get()));
        EXPECT_EQ(sources.back()->owner(), doc.get());
    }
    EXPECT_EQ(doc->find_part_by_id(11).get(), sources[1].get());
    EXPECT_EQ(doc->find_part_by_name(SharedWString(u"a")).get(), sources[0].get()); // the first
    EXPECT_EQ(doc->find_part_by_id(99), nullptr);
    EXPECT_EQ(doc->find_part_by_name(SharedWString(u"c")), nullptr);

    // A plain pointer that holds no reference. It stays usable after doc is reset because the
    // sources keep the document alive.
    PageDocument* raw = doc.get();
    int32_t holds = raw->references();
    doc.reset();
    EXPECT_EQ(raw->references(), holds - 1); // the sources keep it
    // The document's list does not keep a source alive: dropping the last reference takes the
    // source out of the list.
    sources[0].reset();
    ASSERT_EQ(raw->data_source_count(), 2u);
    EXPECT_EQ(raw->data_source(0), sources[1].get()); // order kept
    EXPECT_EQ(raw->data_source(1), sources[2].get());
    // Taken before the sources go; without it, clearing them would release the last reference and
    // destroy the document before its count is read.
    Ref<PageDocument> again(raw);
    sources.clear();
    EXPECT_EQ(again->data_source_count(), 0u);
}

} // namespace
} // namespace quil
