// Object database and log saves that fail on the disk: a full disk, a
// refused flush, a failed reopen or rename is a failed save the caller
// sees, with the old file whole and no temporary left.
#include "bookfile/record_database.h"
#include "core/text/string.h"
#include "database/log_database.h"
#include "database/object_database.h"
#include "database/tests/ebase_test_util.h"
#include "platform/sys/file_fault.h"
#include "platform/sys/save_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace quil {
namespace {

using platform::FileFault;
using test::w;

struct Fault {
    const char* what;
    FileFault operation;
    int error;
};

const Fault FAULTS[] = {
    {"full disk", FileFault::WRITE, ENOSPC},
    {"read-only folder", FileFault::CREATE, EACCES},
    {"refused flush", FileFault::FLUSH, EIO},
    {"failed reopen", FileFault::OPEN, EACCES},
    {"failed rename", FileFault::RENAME, EXDEV},
};

// The test's folder, removed with everything in it at the end.
class Scratch {
public:
    Scratch()
        : m_folder(test::temp_folder("fault"))
    {
    }
    ~Scratch() { std::filesystem::remove_all(m_folder); }
    std::string path(const char* name) const { return m_folder + "/" + name; }
    bool clean() const { return platform::save_temporaries(m_folder).empty(); }

private:
    std::string m_folder;
};

TEST(ObjectDatabaseSaveFault, AFailedStepFailsTheSaveAndKeepsTheOldFile)
{
    for (const Fault& f : FAULTS) {
        SCOPED_TRACE(f.what);
        Scratch dir;
        const std::string path = dir.path("db.ebase");
        ObjectDatabase db;
        DbTable* t = db.table(db.create_table(w("t")));
        t->add_column(w("s"), TYPE_STRING);
        t->add_row();
        t->set_text(0, 0, w("old"));
        std::u16string p = test::u16(path);
        ASSERT_TRUE(db.set_path(p.c_str()));
        ASSERT_FALSE(db.save());
        const std::vector<uint8_t> before = test::read_file(path);
        t->set_text(0, 0, w("new"));
        {
            platform::FileFaultScope faults;
            // The save opens the old file first; the fault meets the step
            // after that open.
            faults.arm(f.operation, f.error, f.operation == FileFault::OPEN ? 1 : 0);
            EXPECT_TRUE(db.save()); // true: the save failed
            EXPECT_EQ(platform::take_file_fault(f.operation), 0) << "the fault was never met";
        }
        EXPECT_EQ(test::read_file(path), before);
        EXPECT_TRUE(dir.clean());
        EXPECT_FALSE(db.save());
        EXPECT_NE(test::read_file(path), before);
    }
}

TEST(LogDatabaseSaveFault, AFailedStepFailsTheSaveAndKeepsTheOldFile)
{
    for (const Fault& f : FAULTS) {
        SCOPED_TRACE(f.what);
        Scratch dir;
        LogDatabase log(open_log_database(String(test::u16(dir.path("log.qsl")).c_str())));
        ASSERT_NE(log.database(), nullptr);
        ASSERT_GE(log.intern_text(w("first"), 1, 2), 0);
        ASSERT_TRUE(log.save());
        const std::vector<uint8_t> before = test::read_file(dir.path("log.qsl"));
        ASSERT_GE(log.intern_text(w("second"), 1, 2), 0);
        {
            platform::FileFaultScope faults;
            faults.arm(f.operation, f.error);
            EXPECT_FALSE(log.save());
            EXPECT_EQ(platform::take_file_fault(f.operation), 0) << "the fault was never met";
        }
        EXPECT_EQ(test::read_file(dir.path("log.qsl")), before);
        EXPECT_TRUE(dir.clean());
        EXPECT_TRUE(log.save());
        EXPECT_NE(test::read_file(dir.path("log.qsl")), before);
    }
}

} // namespace
} // namespace quil
