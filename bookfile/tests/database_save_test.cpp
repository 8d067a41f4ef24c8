// Saving a Palm database killed part-way: the file is the old database or
// the new one, whole, and a later save clears the temporary left behind.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/files/path_text.h"
#include "testsupport/platform/save_kill_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

constexpr FileOpen RW_ALWAYS = OPEN_READ_WRITE_ALWAYS;
constexpr uint16_t RECORDS = 32;
constexpr uint32_t RECORD_SIZE = 8192;

bool save_version(const std::string& folder, int version)
{
    int32_t code = -1;
    std::unique_ptr<RecordDatabase> db(open_record_database(
        path_from_utf8(folder + "/books.pdb"), RW_ALWAYS, four_cc("QUIL"), four_cc("DATA"), &code));
    if (!db)
        return false;
    // The records are made once and rewritten after: ids and the id seed
    // stay the same, so each version's bytes do not depend on the last one.
    std::vector<uint8_t> bytes(RECORD_SIZE);
    for (uint16_t i = 0; i < RECORDS; ++i) {
        for (uint32_t b = 0; b < RECORD_SIZE; ++b)
            bytes[b] = uint8_t(b * 3 + i + uint32_t(version) * 11);
        PdbRecord* r
            = i < db->record_count() ? db->get_record(i, true) : db->insert_record(i, RECORD_SIZE);
        if (!r)
            return false;
        r->write(0, bytes.data(), RECORD_SIZE);
        db->release_record(r, true);
    }
    const uint32_t date = 0x40000000;
    db->set_dates(&date, &date, &date);
    return db->save();
}

TEST(PalmDatabaseSaveKilled, LeavesTheOldDatabaseOrTheNew)
{
    save_check::SavedKind kind;
    kind.file = "books.pdb";
    kind.save = save_version;
    auto report = save_check::check_saves_survive_kills(kind, 12, 31337);
    EXPECT_EQ(report.killed_at_step, 6);
    EXPECT_GT(report.steps, 8);
}

} // namespace
} // namespace quil
