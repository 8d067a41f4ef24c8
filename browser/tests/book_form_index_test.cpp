// The book's index of forms over a special table the test writes: a form's
// entry read into the form's record with its texts, flags and range, an
// entry that names its form followed to it, and entries a damaged or
// hostile book holds (texts past the pool, unknown keywords, a form number
// past the table, no number at all) read without harm.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "browser/book_form_index.h"
#include "browser/form_controls.h"
#include "browser/tests/frame_fixture.h"
#include "core/files/path_text.h"
#include "database/book_index_tables.h"
#include "database/form_entries.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::one;
using test::pair;

// Where record 0 names the special table and the base of the tables.
constexpr uint32_t SPECIAL_TABLE_FIELD = 72, TABLE_BASE_FIELD = 80;

struct FormTable {
    // Entries and their values go into this one writer. Nothing reaches the book until forms_book
    // calls write on it, so texts may be added after the entry that uses them.
    test::IndexWriter table;
    int32_t text(const char* t) { return table.w.add_pool_data_text(String(t, 1252)); }
    // A text group of the code as the reader's pool reads it.
    void add_text(int32_t entry, uint32_t code, const char* t)
    {
        // The middle value is the pool position plus one, and the length counts bytes without the
        // closing zero: "post" has length 4.
        uint32_t values[3] = {code, uint32_t(text(t)) + 1, uint32_t(std::string(t).size())};
        // The count of values stands above the low byte of the tag, so 3 * 256 says that three
        // values follow. A true result would mean failure.
        EXPECT_FALSE(table.w.add_values(entry, values, 3 * 256 + FORM_TAG_TEXTS));
    }
};

// The book: entries in key order "77" (names form 1), "full", "odd",
// "plain", "wild" (names entry 500).
test::Bytes forms_book()
{
    test::BookBuilder builder;
    builder.text = "<html><body><p>Forms are in the table.</p></body></html>";
    std::unique_ptr<RecordDatabase> db = test::book_records(builder);
    // Read before the table is written into the database, because the base stored in record 0 is
    // the record count without the table's own records.
    const uint32_t base = db->record_count();
    FormTable t;
    t.table.w.set_name(String("special", 1252));
    // The range and both flags are groups of two values. A flag's group holds the flag and then
    // its setting, so one entry can carry several groups under the same tag.
    const int32_t full = t.table.add("full",
        {{one(FORM_TAG_KIND), {CONTROL_FORM}}, {pair(FORM_TAG_RANGE), {10, 90}},
            {pair(FORM_TAG_FLAGS), {FORM_FLAG_AUTO_SUBMIT, 1}},
            {pair(FORM_TAG_FLAGS), {FORM_FLAG_PERSISTENT, 1}}});
    t.add_text(full, FORM_TEXT_ACTION, "go.htm");
    t.add_text(full, FORM_TEXT_METHOD, "post");
    t.add_text(full, FORM_TEXT_ENCTYPE, "multipart/form-data");
    t.add_text(full, FORM_TEXT_ONSUBMIT, "ok()");
    // The flag is present but set to 0. The test expects false, so a reader must look at the
    // setting and not just at the flag's presence.
    const int32_t odd = t.table.add("odd",
        {{one(FORM_TAG_KIND), {CONTROL_FORM}}, {pair(FORM_TAG_FLAGS), {FORM_FLAG_AUTO_SUBMIT, 0}}});
    t.add_text(odd, FORM_TEXT_METHOD, "sideways");
    t.add_text(odd, FORM_TEXT_ENCTYPE, "nonsense");
    // Written by hand since add_text can make only positions that exist. The position lies far
    // past the pool, and the form's action is expected to come out empty.
    uint32_t past_pool[3] = {FORM_TEXT_ACTION, 0x7FFF0000u, 40};
    EXPECT_FALSE(t.table.w.add_values(odd, past_pool, 3 * 256 + FORM_TAG_TEXTS));
    t.table.add("plain", {{one(FORM_TAG_KIND), {CONTROL_FORM}}});
    const int32_t offset = t.table.add("77", {});
    const int32_t wild = t.table.add("wild", {});
    // Entry numbers count from 0 in key order, not in the order of the add calls. "77" sorts
    // first, so 1 is "full", and 500 lies far past the five entries.
    uint32_t form_number = 1, far_number = 500;
    EXPECT_FALSE(t.table.w.add_number_values(offset, &form_number, one(FORM_TAG_FORM)));
    EXPECT_FALSE(t.table.w.add_number_values(wild, &far_number, one(FORM_TAG_FORM)));
    // The table must be written before record 0 can name it, and the image is made last so that it
    // holds both patched fields.
    const int32_t header = t.table.w.write(*db);
    test::patch32(*db, 0, SPECIAL_TABLE_FIELD, uint32_t(header));
    test::patch32(*db, 0, TABLE_BASE_FIELD, base);
    return test::book_image(*db);
}

TEST(BookFormIndex, FormsAreReadFromTheirEntriesAndDamagedEntriesDoNoHarm)
{
    install_book_index_tables();
    test::BookFolder folder;
    const std::string path = folder.write("forms.prc", forms_book());
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16), BOOK_OK);
    int32_t record = -1;
    BookDatabase* table = reader.open_index_by_kind(5, &record);
    ASSERT_NE(table, nullptr);
    // The reference adopts the raw pointer that the reader handed out, so the table's lifetime is
    // tied to the index from here on. The document reference is left empty.
    BookFormIndex index(Ref<BookDatabase>::adopt(table), Ref<PageDocument>());

    // The member defaults describe a form whose entry says nothing. Cases that are not found leave
    // them out, since the loop stops before comparing them.
    struct Case {
        const char* label;
        const char16_t* key;
        bool follow;
        bool found;
        const char16_t* name = u"";
        const char16_t* action = u"";
        int32_t method = FORM_METHOD_GET;
        int32_t enctype = FORM_ENCTYPE_URLENCODED;
        const char16_t* onsubmit = u"";
        uint32_t range[2] = {0, 0};
        bool auto_submit = false, persistent = false;
    } cases[] = {
        {"every text, flag and the range", u"full", false, true, u"full", u"go.htm",
            FORM_METHOD_POST, FORM_ENCTYPE_MULTIPART, u"ok()", {10, 90}, true, true},
        {"a kind only: the defaults", u"plain", false, true, u"plain", u"", FORM_METHOD_GET,
            FORM_ENCTYPE_URLENCODED, u"", {0, 0}, false, false},
        {"unknown keywords, a text past the pool", u"odd", false, true, u"odd", u"",
            FORM_METHOD_GET, FORM_ENCTYPE_URLENCODED, u"", {0, 0}, false, false},
        {"an offset's entry followed to its form", u"77", true, true, u"full", u"go.htm",
            FORM_METHOD_POST, FORM_ENCTYPE_MULTIPART, u"ok()", {10, 90}, true, true},
        {"a form number past the table", u"wild", true, false},
        {"followed without a form number", u"plain", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int32_t number = -1;
        ASSERT_TRUE(index.find_key(SharedWString(c.key), number));
        // A new record for each case, so that texts or flags read for an earlier case cannot make
        // a later one pass.
        FormIndexForm form;
        ASSERT_EQ(index.read_form(number, c.follow, form), c.found);
        if (!c.found)
            continue;
        // For "77" the expected name is "full": the name comes from the entry that was followed
        // to, not from the key that was looked up.
        EXPECT_EQ(utf16_of(form.name), std::u16string(c.name));
        EXPECT_EQ(utf16_of(form.action), std::u16string(c.action));
        EXPECT_EQ(form.method, c.method);
        EXPECT_EQ(form.enctype, c.enctype);
        EXPECT_EQ(utf16_of(form.onsubmit), std::u16string(c.onsubmit));
        EXPECT_EQ(form.range[0], c.range[0]);
        EXPECT_EQ(form.range[1], c.range[1]);
        EXPECT_EQ(form.auto_submit, c.auto_submit);
        EXPECT_EQ(form.persistent, c.persistent);
    }
    // Numbers that name no entry.
    FormIndexForm none;
    // The five entries are numbered 0 to 4, so 5 is the first number past the end and -1 the last
    // one before the start. Following must fail for them just as plain reading does.
    for (int32_t number : {-1, 5, 1 << 20, INT32_MAX}) {
        EXPECT_FALSE(index.read_form(number, false, none)) << number;
        EXPECT_FALSE(index.read_form(number, true, none)) << number;
    }
}

} // namespace
} // namespace quil
