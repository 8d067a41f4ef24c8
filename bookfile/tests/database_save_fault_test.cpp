// Saves that fail: a full disk, a folder that takes no new file, a flush
// the device refuses, a reopen or a rename that fails. Each is a failed
// save the caller sees, with the old file whole and no temporary left; the
// database stays usable and a later save writes it.
#include "bookfile/annotation_store.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palm_database_file.h"
#include "bookfile/tests/test_files.h"
#include "core/files/win32_file.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_fault.h"
#include "platform/sys/save_file.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace quil {
namespace {

using platform::FileFault;
using test::Bytes;
using test::ScratchFolder;

struct Fault {
    const char* what;
    FileFault operation;
    int error;
    uint32_t file_error;
};

const Fault FAULTS[] = {
    {"full disk", FileFault::WRITE, ENOSPC, platform::ERROR_DISK_FULL},
    {"read-only folder", FileFault::CREATE, EACCES, platform::ERROR_ACCESS_DENIED},
    {"refused flush", FileFault::FLUSH, EIO, 0},
    {"failed reopen", FileFault::OPEN, EACCES, platform::ERROR_ACCESS_DENIED},
    {"failed rename", FileFault::RENAME, EXDEV, platform::ERROR_NOT_SAME_DEVICE},
};

std::unique_ptr<RecordDatabase> open_rw(
    const ScratchFolder& dir, FileOpen flags = OPEN_READ_WRITE_ALWAYS)
{
    return open_record_database(
        dir.text_path("db.pdb"), flags, four_cc("QUIL"), four_cc("DATA"), nullptr);
}

void put_record(RecordDatabase& db, const std::string& text)
{
    PdbRecord* r
        = db.record_count() ? db.get_record(0, true) : db.insert_record(0, uint32_t(text.size()));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size(), text.size());
    r->write(0, text.data(), uint32_t(text.size()));
    db.release_record(r, true);
}

std::string last_record_text(const Bytes& file, size_t n)
{
    return file.size() < n ? std::string() : std::string(file.end() - long(n), file.end());
}

TEST(PalmDatabaseSaveFault, EveryFailedStepFailsTheSaveAndKeepsTheOldFile)
{
    for (const Fault& f : FAULTS) {
        SCOPED_TRACE(f.what);
        ScratchFolder dir;
        auto db = open_rw(dir);
        ASSERT_TRUE(db);
        put_record(*db, "old");
        ASSERT_TRUE(db->save());
        const Bytes before = dir.read("db.pdb");
        put_record(*db, "new");
        {
            platform::FileFaultScope faults;
            faults.arm(f.operation, f.error);
            EXPECT_FALSE(db->save());
            if (f.file_error) {
                EXPECT_EQ(platform::file_last_error(), f.file_error);
            }
            EXPECT_EQ(platform::take_file_fault(f.operation), 0) << "the fault was never met";
        }
        EXPECT_EQ(dir.read("db.pdb"), before);
        EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());
        // Still attached to its file: the next save writes the new record.
        ASSERT_TRUE(db->save());
        EXPECT_EQ(last_record_text(dir.read("db.pdb"), 3), "new");
        put_record(*db, "end");
        ASSERT_TRUE(db->save());
        EXPECT_EQ(last_record_text(dir.read("db.pdb"), 3), "end");
    }
}

TEST(PalmDatabaseSaveFault, SavingIntoAnOpenFileReportsARefusedFlush)
{
    ScratchFolder dir;
    auto db = open_rw(dir);
    ASSERT_TRUE(db);
    put_record(*db, "abc");
    auto* palm = dynamic_cast<PalmDatabaseFile*>(db.get());
    ASSERT_NE(palm, nullptr);
    Win32File out(dir.text_path("copy.pdb"), FILE_CREATE_NEW | FILE_WRITE, 0);
    ASSERT_TRUE(out.is_open());
    {
        platform::FileFaultScope faults;
        faults.arm(FileFault::FLUSH, EIO);
        EXPECT_FALSE(palm->save_to(out));
    }
    EXPECT_TRUE(palm->save_to(out));
    out.close();
    EXPECT_EQ(last_record_text(dir.read("copy.pdb"), 3), "abc");
}

TEST(PalmDatabaseSaveFault, TheClosingSaveReportsItsResult)
{
    ScratchFolder dir;
    auto db = open_rw(dir);
    ASSERT_TRUE(db);
    put_record(*db, "old");
    ASSERT_TRUE(db->save());
    const Bytes before = dir.read("db.pdb");
    put_record(*db, "new");
    auto* palm = dynamic_cast<PalmDatabaseFile*>(db.get());
    ASSERT_NE(palm, nullptr);
    {
        platform::FileFaultScope faults;
        faults.arm(FileFault::RENAME, EACCES);
        EXPECT_FALSE(palm->save_before_close());
    }
    // Nothing more is written when the database goes.
    db.reset();
    EXPECT_EQ(dir.read("db.pdb"), before);
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());

    // A read-only database has nothing to write and reports no failure.
    auto reader = open_rw(dir, OPEN_READ_SHARED);
    ASSERT_TRUE(reader);
    auto* file = dynamic_cast<PalmDatabaseFile*>(reader.get());
    if (file) {
        EXPECT_TRUE(file->save_before_close());
    }
}

// A database whose file goes when it is closed keeps its saved contents
// until then: the save must not delete the file it just wrote.
TEST(PalmDatabaseSaveFault, ADeleteOnCloseDatabaseKeepsItsSavedFileUntilClosed)
{
    ScratchFolder dir;
    auto db = open_rw(dir, OPEN_READ_WRITE_ALWAYS | FILE_DELETE_ON_CLOSE);
    ASSERT_TRUE(db);
    put_record(*db, "tmp");
    ASSERT_TRUE(db->save());
    EXPECT_EQ(last_record_text(dir.read("db.pdb"), 3), "tmp");
    ASSERT_TRUE(db->save());
    EXPECT_TRUE(dir.exists("db.pdb"));
    db.reset();
    EXPECT_FALSE(dir.exists("db.pdb"));
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());
}

class AnnotationSaveFault : public ::testing::Test {
protected:
    ScratchFolder dir;
    String book = dir.text_path("Book.prc");
};

TEST_F(AnnotationSaveFault, CloseReportsAFailedSaveAndKeepsTheFile)
{
    dir.write("Book.prc", test::bytes("book"));
    BookAnnotationFile f;
    ASSERT_FALSE(f.create(book, "Book", 4, false));
    ASSERT_FALSE(f.set_visit_counter(1));
    ASSERT_FALSE(f.save());
    const Bytes before = dir.read("Book.qst");
    ASSERT_FALSE(f.set_visit_counter(2));
    {
        platform::FileFaultScope faults;
        faults.arm(FileFault::WRITE, ENOSPC);
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(dir.read("Book.qst"), before);
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());

    ASSERT_FALSE(f.open(book, false));
    EXPECT_EQ(f.visit_counter(), 1u);
    ASSERT_FALSE(f.set_visit_counter(3));
    EXPECT_FALSE(f.close());
    ASSERT_FALSE(f.open(book, true));
    EXPECT_EQ(f.visit_counter(), 3u);
    EXPECT_FALSE(f.close());
}

// A changed content stamp drops the bookmarks only once the file as it
// stood is kept aside, and the new stamp is saved at once, so the question
// is settled; a copy or a save that fails is reported with its reason.
TEST_F(AnnotationSaveFault, AChangedStampIsSettledOnceTheBookmarksAreSafe)
{
    dir.write("Book.prc", test::bytes("book"));
    {
        BookAnnotationFile f;
        ASSERT_FALSE(f.create(book, "Book", 4, false));
        ASSERT_FALSE(f.set_content_stamp(1));
        ASSERT_NE(f.add_bookmark(5, 6, 0, 0, 0, ANNOTATION_NONE), ANNOTATION_NO_RECORD);
        ASSERT_FALSE(f.close());
    }
    const Bytes before = dir.read("Book.qst");
    auto stamp_on_disk = [&]() {
        BookAnnotationFile reader;
        EXPECT_FALSE(reader.open(book, true));
        return reader.content_stamp();
    };
    BookAnnotationFile f;
    ASSERT_FALSE(f.open(book, false));
    {
        platform::FileFaultScope faults;
        faults.arm(FileFault::WRITE, ENOSPC);
        EXPECT_EQ(f.check_content_stamp(2), ContentStampCheck::KEEP_FAILED);
        EXPECT_EQ(platform::file_last_error(), platform::ERROR_DISK_FULL);
    }
    EXPECT_EQ(f.content_stamp(), 1u);
    EXPECT_EQ(f.database()->record_count(), 2u);
    EXPECT_FALSE(dir.exists("Book.qst.bak"));
    EXPECT_EQ(dir.read("Book.qst"), before);

    EXPECT_EQ(f.check_content_stamp(2), ContentStampCheck::RENEWED);
    EXPECT_EQ(f.database()->record_count(), 1u);
    EXPECT_EQ(dir.read("Book.qst.bak"), before);
    EXPECT_EQ(stamp_on_disk(), 2u); // in the file before any close
    EXPECT_EQ(f.check_content_stamp(2), ContentStampCheck::MATCHES);
    ASSERT_FALSE(f.close());
    ASSERT_FALSE(f.open(book, false));
    EXPECT_EQ(f.check_content_stamp(2), ContentStampCheck::MATCHES);
    EXPECT_FALSE(dir.exists("Book.qst.bak.2"));

    // The copy is kept but the save fails: the file stays as it was.
    const Bytes renewed = dir.read("Book.qst");
    ASSERT_NE(f.add_bookmark(7, 8, 0, 0, 0, ANNOTATION_NONE), ANNOTATION_NO_RECORD);
    {
        platform::FileFaultScope faults;
        faults.arm(FileFault::RENAME, EACCES);
        EXPECT_EQ(f.check_content_stamp(3), ContentStampCheck::SAVE_FAILED);
        EXPECT_EQ(platform::file_last_error(), platform::ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(dir.read("Book.qst"), renewed);
    EXPECT_TRUE(dir.exists("Book.qst.bak.2"));
    EXPECT_TRUE(platform::save_temporaries(dir.root().string()).empty());

    BookAnnotationFile read_only;
    ASSERT_FALSE(read_only.open(book, true));
    EXPECT_EQ(read_only.check_content_stamp(9), ContentStampCheck::READ_ONLY);
}

} // namespace
} // namespace quil
