// The read-write database and the factory: saving (80-byte empty file, temp
// file renamed over the old one), editing, the flags and implementations the
// factory picks, and damaged or foreign files that must never be overwritten.
#include "bookfile/open_record_database.h"
#include "bookfile/palm_database_file.h"
#include "bookfile/tests/test_files.h"
#include "core/base/byte_order.h"
#include "core/files/win32_file.h"
#include "platform/sys/save_file.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace quil {
namespace {

using test::Bytes;
using test::PdbImage;
using test::ScratchFolder;

// Opening with these flags never creates a file: a missing path comes back null with
// DB_CANNOT_OPEN, and a file that is not a database comes back null with DB_INVALID.
constexpr FileOpen READ_EXISTING = OPEN_READ_SHARED;
constexpr FileOpen RW_ALWAYS = OPEN_READ_WRITE_ALWAYS;
// The annotation files' words: hidden, with the bit nothing reads.
constexpr FileOpen RW_EXISTING
    = FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING | FILE_HIDDEN | FILE_UNUSED_BIT;
// Both FILE_OPEN_EXISTING and FILE_OPEN_ALWAYS are set here. The added bit decides what happens to
// a damaged file: RW_EXISTING refuses it, while this value yields an empty database and leaves the
// file's bytes as they were.
constexpr FileOpen RW_ALWAYS_HIDDEN = RW_EXISTING | FILE_OPEN_ALWAYS;

// The creator code goes before the type in the call, the reverse of their order in the file, where
// the type comes first. That is why the saved header reads "DATAQUIL" from byte 60.
std::unique_ptr<RecordDatabase> open_db(const String& path, FileOpen flags, int32_t* code)
{
    return open_record_database(path, flags, four_cc("QUIL"), four_cc("DATA"), code);
}

TEST(PalmDatabaseFile, EmptyDatabaseSavesEightyBytes)
{
    ScratchFolder dir;
    int32_t code = -1;
    {
        // Nothing here calls save(). The file is written when db is destroyed at the end of the
        // block, so the bytes can only be checked after it.
        auto db = open_db(dir.text_path("new.pdb"), RW_ALWAYS, &code);
        ASSERT_TRUE(db);
        EXPECT_EQ(code, DB_OK);
        EXPECT_FALSE(db->is_read_only());
        EXPECT_TRUE(db->loads_slowly());
    }
    Bytes file = dir.read("new.pdb");
    // 80 is the 78-byte header, which includes a record count of zero, plus the two zero bytes
    // that follow the record table. With no records the table itself takes no space.
    ASSERT_EQ(file.size(), 80u);
    EXPECT_EQ(file[78], 0);
    EXPECT_EQ(file[79], 0);
    EXPECT_EQ(std::string((char*)&file[60], 8), "DATAQUIL");
    EXPECT_NE(read_be32(&file[36]), 0u); // creation date set
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());
}

TEST(PalmDatabaseFile, EditsSurviveASaveAndReopen)
{
    ScratchFolder dir;
    int32_t code = -1;
    {
        auto db = open_db(dir.text_path("db.pdb"), RW_ALWAYS, &code);
        ASSERT_TRUE(db);
        // Forty digits are more than the 32-byte name field can hold. The first 31 are kept and
        // the last byte is the terminator, which the reopened database confirms below.
        db->set_name("0123456789012345678901234567890123456789");
        const char* words[] = {"pear", "apple", "kiwi"};
        // Inserting past the count appends; ids come from the seed.
        for (const char* w : words) {
            PdbRecord* r = db->insert_record(60000, 4);
            ASSERT_TRUE(r);
            // Four bytes are copied without a terminator, so "apple" is stored as "appl" while
            // "pear" and "kiwi" fit exactly.
            r->write(0, w, 4);
            db->release_record(r, true);
        }
        uint32_t id = 99;
        // Ids were handed out as 0, 1, 2 in insertion order, so kiwi at index 2 has id 2.
        ASSERT_TRUE(db->record_info(2, nullptr, &id));
        EXPECT_EQ(id, 2u);
        // Sorting reorders the records to "appl" (id 1), "kiwi" (id 2), "pear" (id 0). The resize
        // and delete below rely on those new positions.
        EXPECT_TRUE(db->sort_stable([](const uint8_t* a, const uint8_t* b, uint32_t, uint32_t,
                                        void*) { return int16_t(std::memcmp(a, b, 4)); },
            nullptr));
        EXPECT_TRUE(db->resize_record(0, 2)); // "ap"
        EXPECT_TRUE(db->delete_record(1)); // kiwi
    }
    auto db = open_db(dir.text_path("db.pdb"), READ_EXISTING, &code);
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->is_read_only());
    EXPECT_FALSE(db->loads_slowly()); // the mapped reader
    EXPECT_EQ(std::string(db->name(), 32), std::string("0123456789012345678901234567890") + '\0');
    ASSERT_EQ(db->record_count(), 2);
    PdbRecord* r = db->get_record(0);
    EXPECT_EQ(std::string((char*)r->data(), r->size()), "ap");
    db->release_record(r, false);
    uint32_t id = 0;
    // An id travels with its record: pear was inserted first, sorted to index 2, then moved to
    // index 1 when kiwi was deleted, and still has id 0.
    ASSERT_TRUE(db->record_info(1, nullptr, &id));
    EXPECT_EQ(id, 0u); // pear, the first inserted
}

TEST(PalmDatabaseFile, SavingReplacesTheFileInsteadOfWritingIntoIt)
{
    ScratchFolder dir;
    PdbImage img;
    img.records = {test::bytes("old")};
    dir.write("db.pdb", img.build());
    int32_t code = -1;
    // This reader stays open across the save below. Had the save written into the same file, the
    // reader's view would have changed under it.
    auto before = open_db(dir.text_path("db.pdb"), READ_EXISTING, &code);
    ASSERT_TRUE(before);
    {
        auto db = open_db(dir.text_path("db.pdb"), RW_EXISTING, &code);
        ASSERT_TRUE(db);
        PdbRecord* r = db->get_record(0);
        r->write(0, "new", 3);
        db->release_record(r, true);
        EXPECT_TRUE(db->save());
        EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());
        // Still attached to the file at the path: a second save works too.
        EXPECT_TRUE(db->save());
    }
    // The reader mapped before the save still sees the old, whole file.
    PdbRecord* old = before->get_record(0);
    EXPECT_EQ(std::string((char*)old->data(), 3), "old");
    before->release_record(old, false);
    Bytes now = dir.read("db.pdb");
    // The image has a single record and record data comes last in the file, so the final three
    // bytes are that record.
    EXPECT_EQ(std::string(now.end() - 3, now.end()), "new");
}

TEST(OpenRecordDatabase, FlagsPickTheImplementation)
{
    ScratchFolder dir;
    int32_t code = -1;
    EXPECT_FALSE(open_db(dir.text_path("missing.pdb"), READ_EXISTING, &code));
    EXPECT_EQ(code, DB_CANNOT_OPEN);
    // A hundred bytes is longer than the header, so length alone does not rule this file out. Read
    // as a header, bytes 76 and 77 give a count of 0x6A6A, or 27242 records, whose table could not
    // fit.
    dir.write("junk.txt", Bytes(100, 'j'));
    EXPECT_FALSE(open_db(dir.text_path("junk.txt"), READ_EXISTING, &code));
    EXPECT_EQ(code, DB_INVALID);
    {
        // With a create bit the read-only open falls back to reading the
        // file on demand; it stays read-only and never writes.
        auto db = open_db(dir.text_path("junk.txt"), READ_EXISTING | FILE_MAY_CREATE, &code);
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->is_read_only());
        // can_edit() is true even on a read-only database, so it does not tell a caller that an
        // edit will be accepted. The null from insert_record does.
        EXPECT_TRUE(db->can_edit());
        EXPECT_EQ(db->insert_record(0, 4), nullptr);
        EXPECT_FALSE(db->save());
    }
    EXPECT_EQ(dir.read("junk.txt"), Bytes(100, 'j'));
    {
        auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"), &code);
        ASSERT_TRUE(db);
        EXPECT_EQ(code, DB_OK);
        PdbRecord* r = db->insert_record(0, 8);
        ASSERT_TRUE(r);
        db->release_record(r, true);
        uint32_t type = 0;
        // Outputs the caller does not want are passed as null; the fourth argument receives the
        // type.
        db->info(nullptr, nullptr, nullptr, &type, nullptr);
        EXPECT_EQ(type, four_cc("DATA"));
    }
    EXPECT_FALSE(dir.exists("none"));
}

TEST(OpenRecordDatabase, ForeignAndShortFilesAreNeverOverwritten)
{
    ScratchFolder dir;
    int32_t code = -1;
    // A short file that is not a database: writable in memory, but closing
    // leaves the user's bytes alone.
    dir.write("short.bin", Bytes(10, 'x'));
    {
        auto db = open_db(dir.text_path("short.bin"), RW_ALWAYS, &code);
        ASSERT_TRUE(db);
        EXPECT_EQ(code, DB_OK);
        EXPECT_EQ(db->record_count(), 0);
        uint32_t type = 0;
        db->info(nullptr, nullptr, nullptr, &type, nullptr);
        // Ten bytes cannot hold a header, so the type comes from the one passed to the open call.
        EXPECT_EQ(type, four_cc("DATA"));
    }
    EXPECT_EQ(dir.read("short.bin"), Bytes(10, 'x'));
    // An empty file is simply a new database.
    dir.write("empty.pdb", {});
    // The returned pointer is not kept, so the database is destroyed at the end of this statement,
    // and that writes the 80 bytes.
    open_db(dir.text_path("empty.pdb"), RW_ALWAYS, &code);
    EXPECT_EQ(dir.read("empty.pdb").size(), 80u);
}

TEST(OpenRecordDatabase, DamagedTablesFailOrAreKeptWhole)
{
    ScratchFolder dir;
    PdbImage img;
    img.records = {test::bytes("aaaa"), test::bytes("bbbb"), test::bytes("cccc")};
    Bytes good = img.build();
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    // Table entries are 8 bytes each from byte 78 and begin with the record's offset. The good
    // image has records at 104, 108 and 112 and is 116 bytes long. The first case moves record 1
    // to 113, past record 2; the second puts record 2 at 166; the third leaves 88 bytes, one entry
    // and a quarter of the next; the fourth claims 65535 entries, which need 524280 bytes.
    const Case cases[] = {
        {"offsets that do not rise",
            [](Bytes& f) { write_u32_be(&f[78 + 8], read_be32(&f[78 + 16]) + 1); }},
        {"record past the end of the file",
            [](Bytes& f) { write_u32_be(&f[78 + 16], uint32_t(f.size() + 50)); }},
        {"table cut short", [](Bytes& f) { f.resize(78 + 10); }},
        {"record list longer than the file", [](Bytes& f) { write_u16_be(&f[76], 0xFFFF); }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the faults do not add up.
        Bytes file = good;
        c.damage(file);
        dir.write("bad.pdb", file);
        int32_t refused = -1;
        EXPECT_FALSE(open_db(dir.text_path("bad.pdb"), RW_EXISTING, &refused)) << c.what;
        EXPECT_EQ(refused, DB_INVALID) << c.what;
        {
            int32_t code = -1;
            auto db = open_db(dir.text_path("bad.pdb"), RW_ALWAYS_HIDDEN, &code);
            ASSERT_TRUE(db) << c.what;
            EXPECT_EQ(db->record_count(), 0) << c.what;
        }
        // Read after the inner block has closed the database, so a write made on closing would
        // show up here too.
        EXPECT_EQ(dir.read("bad.pdb"), file) << c.what;
    }
}

TEST(OpenRecordDatabase, RecordsOfSixteenMegabytesMarkTheDatabaseDamaged)
{
    ScratchFolder dir;
    PdbImage img;
    img.records = {test::bytes("head")};
    dir.write("big.pdb", img.build());
    // A sparse tail makes the only record 16 MB long.
    std::filesystem::resize_file(dir.path("big.pdb"), 78 + 8 + 2 + 0x1000000);
    int32_t code = -1;
    // No length is stored for a record; the last one runs to the end of the file. Data starts at
    // 78 + 8 + 2 = 88, so the resized file gives this record exactly 0x1000000 bytes, one more
    // than 24 bits can express.
    EXPECT_FALSE(open_db(dir.text_path("big.pdb"), RW_EXISTING, &code));
    EXPECT_EQ(code, DB_INVALID);
    {
        auto db = open_db(dir.text_path("big.pdb"), RW_ALWAYS_HIDDEN, &code);
        ASSERT_TRUE(db);
    }
    EXPECT_EQ(std::filesystem::file_size(dir.path("big.pdb")), 78u + 8 + 2 + 0x1000000);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(PalmDatabaseFile, RecordsReadFromTheFileInModeOne)
{
    ScratchFolder dir;
    PdbImage img;
    img.records = {test::bytes("first"), test::bytes("second"), test::bytes("3")};
    img.ids = {5, 6, 7};
    dir.write("db.pdb", img.build());
    auto file = std::make_unique<Win32File>();
    ASSERT_TRUE(file->open(dir.text_path("db.pdb"), OPEN_READ_SHARED, 0));
    // Built directly rather than through the factory, so that the mode is fixed by the test. The
    // database takes ownership of the file, which has to be open already, and is made read-only
    // before load().
    PalmDatabaseFile db(std::move(file), PalmDatabaseFile::MODE_ON_FILE);
    db.set_read_only(true);
    ASSERT_TRUE(db.load());
    ASSERT_EQ(db.record_count(), 3);
    PdbRecord* r = db.get_record(1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string((char*)r->data(), r->size()), "second");
    db.release_record(r, false);
    uint32_t sizes[3] = {};
    EXPECT_TRUE(db.record_sizes(0, 3, sizes));
    EXPECT_EQ(sizes[2], 1u);
    // Records 2 and 3 are asked for but only 0 to 2 exist, so the whole request fails rather than
    // returning part of it.
    EXPECT_FALSE(db.record_sizes(2, 2, sizes));
    char out[8] = {};
    // The arguments are record, offset within it, and length: four bytes from offset 1 of "first".
    EXPECT_TRUE(db.read_bytes(0, 1, 4, out));
    EXPECT_EQ(std::string(out, 4), "irst");
    uint16_t index = 0;
    EXPECT_TRUE(db.find_record_by_id(7, &index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(db.can_edit());
    EXPECT_EQ(db.insert_record(0, 2), nullptr);
    EXPECT_FALSE(db.delete_record(0));
    EXPECT_FALSE(db.resize_record(0, 1));
    EXPECT_FALSE(db.save());
}

TEST(PdbReader, RefreshSeesAGrownFileAndRefusesAShrunkOne)
{
    ScratchFolder dir;
    PdbImage img;
    img.records = {test::bytes("aaaa"), test::bytes("bb")};
    Bytes bytes = img.build();
    dir.write("db.pdb", bytes);
    int32_t code = -1;
    auto db = open_db(dir.text_path("db.pdb"), READ_EXISTING, &code);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->can_refresh());
    Bytes grown = bytes;
    grown.push_back('c');
    dir.write("db.pdb", grown);
    ASSERT_TRUE(db->refresh());
    uint32_t size = 0;
    ASSERT_TRUE(db->record_size(1, &size));
    // The extra byte lands at the end of the file, so the last record grows from "bb" to three
    // bytes although its table entry is unchanged.
    EXPECT_EQ(size, 3u);
    Bytes shrunk(bytes.begin(), bytes.begin() + 80);
    dir.write("db.pdb", shrunk);
    EXPECT_FALSE(db->refresh());
    // Eighty bytes hold the header and only two bytes of the table. After the failed refresh the
    // old records are no longer handed out, so callers must expect null from a database that
    // opened well.
    EXPECT_EQ(db->get_record(0), nullptr);
}

// A write past a record's end fails and leaves the record as it was, in
// every kind of record view.
TEST(PalmDatabaseFile, RecordWritesStayInsideTheRecord)
{
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    ASSERT_TRUE(db);
    PdbRecord* file_record = db->insert_record(0, 8);
    ASSERT_TRUE(file_record);
    ASSERT_TRUE(file_record->write(0, "abcdefgh", 8));
    uint8_t block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // This view wraps the local block and does not belong to db, so only file_record is released
    // at the end.
    MemoryRecord memory_record(block, 8);
    // An empty write at the end (8+0) fits, but one beyond it (9+0) does not. The last two cases
    // guard against overflow: in 32 bits 1 + 0xFFFFFFFF wraps to 0 and 0xFFFFFFFF + 2 wraps to 1,
    // so a check on the plain sum would let both through.
    struct Case {
        uint32_t offset;
        uint32_t length;
        bool fits;
    } cases[] = {{0, 8, true}, {7, 1, true}, {8, 0, true}, {7, 2, false}, {8, 1, false},
        {9, 0, false}, {1, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 2, false}};
    const char bytes[] = "XXXXXXXXXX";
    for (PdbRecord* r : {file_record, static_cast<PdbRecord*>(&memory_record)}) {
        for (const Case& c : cases) {
            Bytes before(r->data(), r->data() + 8);
            // A write that does not fit reads nothing, whatever its length.
            bool fits = r->write(c.offset, bytes, c.length);
            EXPECT_EQ(fits, c.fits) << c.offset << "+" << c.length;
            if (!c.fits) {
                EXPECT_EQ(Bytes(r->data(), r->data() + 8), before) << c.offset << "+" << c.length;
            }
            // Restores the contents after a write that fitted, so every case starts from the same
            // eight bytes.
            ASSERT_TRUE(r->write(0, "abcdefgh", 8));
        }
    }
    db->release_record(file_record, true);
}

} // namespace
} // namespace quil
