// Outside check: the .ebase and log files this subsystem writes load with an
// independent Palm database reader (Debian's Palm::PDB, through
// testsupport/palm_pdb_dump.pl), which shows the header fields and record
// bytes the formats give.
#include "database/log_database.h"
#include "database/tests/ebase_test_util.h"
#include "testsupport/palm_pdb_dump.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::hex;
using test::w;

using test::palm_pdb_lines;

// Only a line that starts with the whole "key=" counts, so "type" does not match a line such as
// "types=...". The first match wins. A missing key comes back as a marker text, so a failed
// comparison shows which field the dump lacked.
std::string field(const std::vector<std::string>& lines, const std::string& key)
{
    for (const std::string& l : lines)
        if (l.compare(0, key.size() + 1, key + "=") == 0)
            return l.substr(key.size() + 1);
    return "<missing " + key + ">";
}

// "1" when the header's attribute list names the flag, else "0".
std::string header_flag(const std::vector<std::string>& lines, const std::string& name)
{
    std::string list = field(lines, "header_attributes");
    // The marker for a missing line is passed on as it is. Otherwise a dump without any attribute
    // line would read as "0", the same as a flag that is clear.
    if (list.rfind("<missing", 0) == 0)
        return list;
    // Commas are put around both the list and the name so that only a whole entry matches:
    // "backup" is found in ",backup," but not inside a longer name.
    return ("," + list + ",").find("," + name + ",") != std::string::npos ? "1" : "0";
}

std::string record_hex(const std::vector<std::string>& lines, int i)
{
    // The space after the number keeps record 1 from matching the line of record 10.
    std::string prefix = "record " + std::to_string(i) + " ";
    for (const std::string& l : lines) {
        size_t data = l.find(" data=");
        if (l.compare(0, prefix.size(), prefix) == 0 && data != std::string::npos)
            return l.substr(data + 6);
    }
    return "<missing record>";
}

// The first database has no name and no tables and still gives one record. The second has one
// table with a pooled and a byte column. Each is saved and destroyed before the reader opens its
// file.
TEST(PalmPdbCheck, EmptyAndFilledObjectDatabases)
{
    std::string folder = test::temp_folder("pdb");
    std::string empty_path = folder + "/empty.ebase";
    std::string full_path = folder + "/full.ebase";
    {
        ObjectDatabase db;
        std::u16string p = test::u16(empty_path);
        db.set_path(p.c_str());
        // save() returns true when it fails, so ASSERT_FALSE asks for a successful save.
        ASSERT_FALSE(db.save());
    }
    {
        ObjectDatabase db;
        db.set_name(w("Vocabulary"));
        DbTable* t = db.table(db.create_table(w("words")));
        t->add_column(w("orth"), TYPE_POOLED_STRING);
        t->add_column(w("n"), TYPE_UBYTE);
        t->add_row();
        t->set_text(0, 0, w("quill"));
        t->set_int(0, 1, 7);
        // The second row gets no values, so the expected record also covers a row whose fields are
        // unset.
        t->add_row();
        std::u16string p = test::u16(full_path);
        db.set_path(p.c_str());
        ASSERT_FALSE(db.save());
    }
    int status = 0;
    std::vector<std::string> empty = palm_pdb_lines(empty_path, status);
    // On failure the first line of the dump is shown as the message; the test for an empty list
    // keeps empty[0] from being read when there is none.
    ASSERT_EQ(status, 0) << (empty.empty() ? "" : empty[0]);
    EXPECT_EQ(field(empty, "type"), "DUMP");
    EXPECT_EQ(field(empty, "creator"), "QUIL");
    EXPECT_EQ(header_flag(empty, "resource"), "0");
    EXPECT_EQ(field(empty, "records"), "1");
    EXPECT_EQ(record_hex(empty, 0), "44554d500000000c00000001808080");

    std::vector<std::string> full = palm_pdb_lines(full_path, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(field(full, "type"), "DUMP");
    EXPECT_EQ(field(full, "records"), "1");
    test::StreamBytes want;
    // The order of these calls is the order of the bytes: database name, table and columns with
    // their types, then the pooled text "quill", and after it the rows, where 7 is the value set
    // in column "n" of row 0.
    want.text("Vocabulary").number(1).text("words").number(2).number(2);
    want.text("orth").number(TYPE_POOLED_STRING).text("n").number(TYPE_UBYTE);
    want.number(1).text("quill");
    want.number(0).number(0).number(7);
    want.number(3);
    EXPECT_EQ(record_hex(full, 0), hex(want.record()));
}

TEST(PalmPdbCheck, LogDatabase)
{
    // The slash at the end is needed because the file name is joined on directly below.
    std::string folder = test::temp_folder("pdblog") + "/";
    {
        LogDatabase log(open_default_log(String(test::u16(folder).c_str())));
        ASSERT_NE(log.database(), nullptr);
        LogPrefixDescription p;
        p.name = w("head");
        // "Quill", counted below, begins with this prefix, which is why its counter record carries
        // the id of "head".
        p.prefix = w("Q");
        log.register_prefix(p);
        log.count_text(w("Quill"));
        LogWriter* writer = log.begin_log(w("book"), 1, 2);
        ASSERT_NE(writer, nullptr);
        writer->append(w("pos"), w("9"));
        writer->commit();
        // The writer belongs to the caller and is deleted while the log it came from still exists.
        delete writer;
    }
    int status = 0;
    std::vector<std::string> lines = palm_pdb_lines(folder + "quilbook.qsl", status);
    ASSERT_EQ(status, 0) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(field(lines, "type"), "LogF");
    EXPECT_EQ(field(lines, "creator"), "QUIL");
    EXPECT_EQ(header_flag(lines, "backup"), "0");
    // The count is compared as text because field() returns text. A wrong count stops the test
    // before single records are compared.
    ASSERT_EQ(field(lines, "records"), "4");
    // Kind 0 "head" (numbers 0, 0), kind 0 "book" (1, 2), the counter, the chunk.
    EXPECT_EQ(record_hex(lines, 0), "000000000004" + hex({'h', 'e', 'a', 'd'}));
    // Records do not stand in order of their unique ids: "book" has id 2, yet it comes second,
    // ahead of the counter made before it.
    EXPECT_EQ(record_hex(lines, 1), "000102000004" + hex({'b', 'o', 'o', 'k'}));
    // One count_text call gives a count of 1 in the last of the 41 bytes; the space after "Quill"
    // stays zero.
    std::vector<uint8_t> counter(41, 0);
    counter[0] = 1;
    std::string quill = "Quill";
    std::copy(quill.begin(), quill.end(), counter.begin() + 1);
    // Bytes 33 to 36: the id of "head", the first record made (unique id 0).
    counter[40] = 1;
    EXPECT_EQ(record_hex(lines, 2), hex(counter));
    // Chunk of "book" (unique id 2, made after the counter): header, then
    // L = 2 * (3 + 1) + 2 = 10 and "pos=9" as big-endian UTF-16.
    std::vector<uint8_t> chunk = {2, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0xFD, 0xEA, 0, 0, 0, 20,
        0, 0, 0, 10, 0, 'p', 0, 'o', 0, 's', 0, '=', 0, '9'};
    // The bytes above come to 34: 20 of header, 4 of length and 10 of text. Two zeros bring them
    // to 36.
    chunk.resize(36, 0); // zero padding to a multiple of 4, then cut there
    EXPECT_EQ(record_hex(lines, 3), hex(chunk));
}

} // namespace
} // namespace quil
