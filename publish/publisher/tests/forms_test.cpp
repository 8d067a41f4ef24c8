// Forms as the source compiler reads them: every form named uniquely in the
// book (the written tag carrying the final name), controls by kind with
// their values and selected options, and the special-table entries the
// reader looks them up by.
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "publish/compiler/index_writer.h"
#include "publish/publisher/forms.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/dictionary/index_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::SourceTree;
using test::written_bytes;
using Values = std::vector<uint32_t>;

// A publisher with one main part, a scratch source tree and, unless told otherwise, an index
// builder. A test compiles its pages first and then looks at text(), codes() or values(). The
// first values() call writes the table and keeps it, so whatever is compiled after that call shows
// in text() and codes() but not in values().
struct FormBook {
    SourceTree tree;
    Publisher p;
    std::unique_ptr<RecordDatabase> db;
    // What writing the index returned, needed again for each lookup; -1 until the first values()
    // call.
    int32_t header = -1;

    // With false there is no index builder, and values() must not be called, since it goes through
    // p.index_builder(). The check is an EXPECT because a fatal assertion cannot be used in a
    // constructor.
    explicit FormBook(bool with_index = true)
    {
        p.reset();
        p.add_main_part();
        if (with_index) {
            EXPECT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
        }
    }
    // Wraps the body in a bare page, writes it to the tree and compiles it as UTF-8. Several pages
    // can go into one book, and a second one is given its own name.
    bool compile(const std::string& body, const std::string& name = "page.html")
    {
        std::string path = tree.write(name, "<html><body>" + body + "</body></html>");
        return p.compile_source_file(
            path_from_utf8(path), CODEPAGE_UTF8, false, true, false, nullptr);
    }
    std::string text() { return written_bytes(p.text_stream()); }
    // The special table written and read back through the reader's index.
    Values values(const std::u16string& key, uint8_t tag)
    {
        // Written once and kept, so several lookups in one test read the same table. Forms added
        // later would need a new FormBook to be seen here.
        if (!db) {
            db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
            header = p.index_builder()->script_object_index().write(*db);
        }
        // Gives the flat list of numbers stored for that key under that tag. An entry or a tag
        // that is not there gives an empty list, which is how the tests prove that something was
        // not recorded.
        return test::index_tag_values(db.get(), header, key, tag);
    }
    // The condition codes alone, in the order they were reported, so a test can compare the whole
    // sequence and notice an extra one too.
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> out;
        for (const PublisherNotice& n : p.notices())
            out.push_back(n.code);
        return out;
    }
};

// Widens byte by byte without decoding, so it is right for ASCII only. The keys passed to it are
// ASCII names and decimal positions.
std::u16string u16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

TEST(Forms, UnnamedFormsGetGeneratedNamesInTheirTags)
{
    FormBook b;
    // One form has no name attribute and the other has an empty one; both count as nameless and
    // use up one generated name each.
    ASSERT_TRUE(b.compile("<form action=\"oeb:a\"><input name=\"q\"/></form>"
                          "<form name=\"\"><input name=\"r\"/></form>"));
    const std::string text = b.text();
    // The generated name is added after the attributes already there, while in the second form it
    // takes the place of the empty value, so the tag never carries two name attributes.
    EXPECT_NE(text.find("<form action=\"oeb:a\" name=\"1__form\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<form name=\"2__form\">"), std::string::npos) << text;
    EXPECT_EQ(b.codes(), (std::vector<int32_t> {SRC_COND_FORM_NAMELESS, SRC_COND_FORM_NAMELESS}));
    // Under tag 1 a form's own entry holds 1 and a control's entry holds its kind. The control's
    // key is the final form name, a dot and the control name, here "2__form.r".
    EXPECT_EQ(b.values(u"1__form", 1), Values({1}));
    EXPECT_EQ(b.values(u"2__form.r", 1), Values({CONTROL_TEXT}));
}

TEST(Forms, AReusedNameGetsTheNextGeneratedName)
{
    FormBook b;
    ASSERT_TRUE(b.compile("<form name=\"order\"><input name=\"a\"/></form>"
                          "<form name=\"order\"><input name=\"b\"/></form>"));
    const std::string text = b.text();
    EXPECT_NE(text.find("<form name=\"order\">"), std::string::npos) << text;
    // The number counts generated names and not forms: this is the second form of the book, but
    // the first to need a generated name, so it gets 1.
    EXPECT_NE(text.find("<form name=\"1__form\">"), std::string::npos) << text;
    ASSERT_FALSE(b.p.notices().empty());
    EXPECT_EQ(b.p.notices().back().code, PUB_COND_FORM_NAME_TAKEN);
    // The argument is the name that was refused, not the one given in its place.
    EXPECT_EQ(b.p.notices().back().argument, "order");
    EXPECT_EQ(b.values(u"order.a", 1), Values({CONTROL_TEXT}));
    EXPECT_EQ(b.values(u"1__form.b", 1), Values({CONTROL_TEXT}));
}

TEST(Forms, AFormInsideAFormKeepsItsControlsUnderTheOuterOne)
{
    FormBook b;
    ASSERT_TRUE(b.compile("<form name=\"outer\"><input name=\"a\"/>"
                          "<form name=\"inner\"><input name=\"b\"/></form>"
                          "<input name=\"c\"/></form>"));
    // The codes follow the markup. The inner start tag is refused because "outer" is open, the
    // first end tag closes "outer" without a notice, "c" then finds no open form, and the last end
    // tag has nothing left to close.
    EXPECT_EQ(b.codes(),
        (std::vector<int32_t> {PUB_COND_FORM_OPEN, PUB_COND_CONTROL_OUTSIDE, PUB_COND_FORM_END}));
    EXPECT_EQ(b.values(u"outer.a", 1), Values({CONTROL_TEXT}));
    EXPECT_EQ(b.values(u"outer.b", 1), Values({CONTROL_TEXT}));
    // The refused form leaves no entry of its own, although its control "b" was kept under
    // "outer".
    EXPECT_EQ(b.values(u"inner", 1), Values());
    // The inner end closed the outer form: "c" is outside any form.
    EXPECT_EQ(b.values(u"outer.c", 1), Values());
}

// "&amp;" as the program's entity table reads it.
bool amp_only(const char16_t* name, uint32_t length, uint32_t& character)
{
    // The name is compared by its length and not up to a terminator. On false the character is
    // left as it was and the reference counts as unknown.
    if (length != 3 || std::u16string(name, length) != u"amp")
        return false;
    character = '&';
    return true;
}

// The resolver is set for the whole program and not for one book, so it has to be taken back when
// the test ends. A destructor does that even when a fatal assertion leaves the test early. It sets
// null and does not restore an earlier resolver.
struct EntityScope {
    EntityScope() { set_entity_resolver(amp_only); }
    ~EntityScope() { set_entity_resolver(nullptr); }
};

TEST(Forms, ControlsByKind)
{
    EntityScope entities;
    // The rows fix the reading rules. An unknown type and "password" become text, and the type is
    // matched without regard to case. A textarea takes its value attribute and never its content.
    // A select with nothing selected takes its first option and stores no flag, and an option
    // without a value attribute gives its text.
    struct Case {
        const char* markup;
        const char* key;
        int32_t kind;
        const char* value;
        // Pairs of flag code and number: {5, 1} for a checked control, {6, 2} for a select whose
        // third option is selected, counting from 0. Options inside an optgroup are counted in the
        // same run, so "y" is {6, 1}.
        Values flags; // tag 7
    } cases[] = {
        {"<input name=\"c\"/>", "f.c", CONTROL_TEXT, "", {}},
        {"<input name=\"c\" type=\"bogus\" value=\"v\"/>", "f.c", CONTROL_TEXT, "v", {}},
        {"<input name=\"c\" type=\"password\"/>", "f.c", CONTROL_TEXT, "", {}},
        {"<input name=\"c\" type=\"CheckBox\" checked/>", "f.c", CONTROL_CHECKBOX, "", {5, 1}},
        {"<input name=\"c\" type=\"checkbox\"/>", "f.c", CONTROL_CHECKBOX, "", {}},
        {"<input name=\"c\" type=\"file\"/>", "f.c", CONTROL_FILE, "", {}},
        {"<input name=\"c\" type=\"button\" value=\"Go\"/>", "f.c", CONTROL_BUTTON_INPUT, "Go", {}},
        {"<input name=\"c\" type=\"hidden\" value=\"h\"/>", "f.c", CONTROL_HIDDEN, "h", {}},
        {"<input name=\"c\" type=\"reset\"/>", "f.c", CONTROL_RESET, "", {}},
        {"<input name=\"c\" type=\"submit\" value=\"Send\"/>", "f.c", CONTROL_SUBMIT, "Send", {}},
        {"<input name=\"c\" type=\"image\"/>", "f.c", CONTROL_IMAGE, "", {}},
        {"<input name=\"c\" type=\"radio\" value=\"1\" checked=\"checked\"/>", "f.c", CONTROL_RADIO,
            "1", {5, 1}},
        {"<textarea name=\"c\" value=\"attr\">content</textarea>", "f.c", CONTROL_TEXTAREA, "attr",
            {}},
        {"<textarea name=\"c\">content only</textarea>", "f.c", CONTROL_TEXTAREA, "", {}},
        {"<button name=\"c\" value=\"b\">Press</button>", "f.c", CONTROL_BUTTON, "b", {}},
        {"<select name=\"c\"><option value=\"a\">A</option><option value=\"b\">B</option>"
         "<option value=\"z\" selected>Z</option></select>",
            "f.c", CONTROL_SELECT, "z", {6, 2}},
        {"<select name=\"c\"><option value=\"a\">A</option><option>B</option></select>", "f.c",
            CONTROL_SELECT, "a", {}},
        {"<select name=\"c\"><option>First text</option><option>B</option></select>", "f.c",
            CONTROL_SELECT, "First text", {}},
        {"<select name=\"c\"><optgroup><option>x</option><option selected>y</option></optgroup>"
         "</select>",
            "f.c", CONTROL_SELECT, "y", {6, 1}},
        {"<input name=\"c\" value=\"a&amp;b &#233;\"/>", "f.c", CONTROL_TEXT, "a&b \xC3\xA9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        // A new book for each row, since each row uses the form name "f" and the key "f.c", and a
        // book's table is written only once.
        FormBook b;
        ASSERT_TRUE(b.compile(std::string("<form name=\"f\">") + c.markup + "</form>"));
        EXPECT_EQ(b.values(u16(c.key), 1), Values({uint32_t(c.kind)}));
        EXPECT_EQ(b.values(u16(c.key), 7), c.flags);
        Values texts = b.values(u16(c.key), 11);
        // An empty value is not stored as an empty text: the control simply has nothing under tag
        // 11.
        if (*c.value == 0) {
            EXPECT_EQ(texts, Values());
        } else {
            // Fatal because the next lines index the list; a failure here ends the whole loop and
            // not just this row.
            ASSERT_EQ(texts.size(), 3u);
            EXPECT_EQ(texts[0], FORM_TEXT_VALUE);
            // The length is in UTF-8 bytes after references are decoded. "a&amp;b &#233;" becomes
            // four ASCII characters and one of two bytes, so 6 is stored.
            EXPECT_EQ(texts[2], std::string(c.value).size());
        }
        // The tag is written whatever the control.
        std::string tag(c.markup, std::string(c.markup).find_first_of(" >"));
        EXPECT_NE(b.text().find(tag), std::string::npos);
    }
}

// Each of these pages still compiles; what is wrong in a control is told by a notice and does not
// stop the book.
TEST(Forms, FaultsOfControlsAreConditions)
{
    struct Case {
        const char* markup;
        // The full list expected, so a code reported twice fails as well. Two selected options
        // give the same code as the multiple attribute, and one value with two undecodable
        // references gives a single code.
        std::vector<int32_t> codes;
    } cases[] = {
        {"<input type=\"text\"/>", {SRC_COND_CONTROL_NAMELESS}},
        {"<select name=\"s\" multiple><option>a</option></select>", {SRC_COND_SELECT_MULTIPLE}},
        {"<select name=\"s\"><option selected>a</option><option selected>b</option></select>",
            {SRC_COND_SELECT_MULTIPLE}},
        {"<input name=\"v\" value=\"&bogus; &#xZZ;\"/>", {SRC_COND_CONTROL_VALUE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        FormBook b;
        ASSERT_TRUE(b.compile(std::string("<form name=\"f\">") + c.markup + "</form>"));
        EXPECT_EQ(b.codes(), c.codes);
    }
    // A control with no form around it needs its own book, because the loop above puts each row
    // inside a form.
    FormBook b;
    ASSERT_TRUE(b.compile("<input name=\"stray\"/>"));
    EXPECT_EQ(b.codes(), (std::vector<int32_t> {PUB_COND_CONTROL_OUTSIDE}));
}

TEST(Forms, TheEntriesOfOneFormStandInTheTablesOrder)
{
    FormBook b;
    // The two qst flags are spelled "yes" and "YES" on purpose: both must be read as set.
    ASSERT_TRUE(b.compile("<p>x</p><form name=\"order\" action=\"oeb:cart\" method=\"post\" "
                          "enctype=\"text/plain\" onsubmit=\"go()\" qst:auto-submit=\"yes\" "
                          "qst:persistent=\"YES\"><input name=\"qty\" value=\"1\"/>"
                          "<input name=\"gift\" type=\"checkbox\" checked/></form>"));
    const std::string text = b.text();
    // Positions are byte offsets in the written text and not in the source page, so they are
    // looked up in the output instead of being fixed numbers.
    const int32_t start = int32_t(text.find("<form"));
    const int32_t end = int32_t(text.find("</form>"));
    const int32_t qty = int32_t(text.find("<input name=\"qty\""));
    const int32_t gift = int32_t(text.find("<input name=\"gift\""));
    // Tag 6 holds where the start tag begins and where the end tag begins, so the "</form>" itself
    // lies after the range.
    EXPECT_EQ(b.values(u"order", 6), Values({uint32_t(start), uint32_t(end)}));
    EXPECT_EQ(b.values(u"order", 1), Values({1}));
    Values texts = b.values(u"order", 11);
    // Four texts of three numbers each. The lengths checked below are those of "oeb:cart" (8),
    // "post" (4), "text/plain" (10) and "go()" (4).
    ASSERT_EQ(texts.size(), 12u);
    // action, method, enctype, onsubmit: code, stored text, its length.
    EXPECT_EQ(texts[0], FORM_TEXT_ACTION);
    EXPECT_EQ(texts[2], 8u);
    EXPECT_EQ(texts[3], FORM_TEXT_METHOD);
    EXPECT_EQ(texts[5], 4u);
    EXPECT_EQ(texts[6], FORM_TEXT_ENCTYPE);
    EXPECT_EQ(texts[8], 10u);
    EXPECT_EQ(texts[9], FORM_TEXT_ONSUBMIT);
    EXPECT_EQ(texts[11], 4u);
    EXPECT_EQ(b.values(u"order", 7), Values({FORM_FLAG_AUTO_SUBMIT, 1, FORM_FLAG_PERSISTENT, 1}));
    EXPECT_EQ(b.values(u"order.qty", 2), Values({uint32_t(qty)}));
    EXPECT_EQ(b.values(u"order.qty", 1), Values({CONTROL_TEXT}));
    EXPECT_EQ(b.values(u"order.qty", 11).size(), 3u);
    EXPECT_EQ(b.values(u"order.gift", 2), Values({uint32_t(gift)}));
    EXPECT_EQ(b.values(u"order.gift", 7), Values({FORM_FLAG_CHECKED, 1}));
    // Both controls lead to the form's entry; their positions to both.
    Values form_of_qty = b.values(u"order.qty", 21);
    // The number itself depends on how the entries are laid out, so it is only required to be
    // single and the same wherever the form is referred to.
    ASSERT_EQ(form_of_qty.size(), 1u);
    EXPECT_EQ(b.values(u"order.gift", 21), form_of_qty);
    // A control can also be found by its position, with the decimal offset as the key. Tag 21
    // leads from there to the form and tag 22 to the control itself, which is why tag 22 differs
    // between the two.
    EXPECT_EQ(b.values(u16(std::to_string(qty)), 21), form_of_qty);
    EXPECT_EQ(b.values(u16(std::to_string(gift)), 21), form_of_qty);
    EXPECT_EQ(b.values(u16(std::to_string(qty)), 22).size(), 1u);
    EXPECT_NE(b.values(u16(std::to_string(qty)), 22), b.values(u16(std::to_string(gift)), 22));
}

TEST(Forms, ControlsInAFramePartStoreNoPositions)
{
    FormBook b;
    // The frame's page must be in the tree before the main page is compiled, because compiling the
    // main page reads it.
    b.tree.write(
        "side.html", "<body><form name=\"side\"><input name=\"q\" value=\"v\"/></form></body>");
    ASSERT_TRUE(b.compile("<qst:slave-frame src=\"side.html\" display=\"top\"/>main"));
    EXPECT_EQ(b.values(u"side", 1), Values({1}));
    // Only the position tags, 6 for the form and 2 for the control, are left out. Kind and value
    // are recorded as in the main text.
    EXPECT_EQ(b.values(u"side", 6), Values());
    EXPECT_EQ(b.values(u"side.q", 1), Values({CONTROL_TEXT}));
    EXPECT_EQ(b.values(u"side.q", 2), Values());
    EXPECT_EQ(b.values(u"side.q", 11).size(), 3u);
}

TEST(Forms, WithoutAnIndexBuilderNothingIsNamedOrRecorded)
{
    FormBook b(false);
    // Two forms in a row, so that a first form left open would be reported when the second begins.
    ASSERT_TRUE(b.compile("<form><input name=\"a\"/></form><form><input name=\"b\"/></form>"));
    EXPECT_NE(b.text().find("<form><input name=\"a\"/></form>"), std::string::npos) << b.text();
    // Neither a form in a form nor a form end without one.
    for (int32_t code : b.codes())
        EXPECT_EQ(code, SRC_COND_FORM_NAMELESS);
}

TEST(Forms, GeneratedNamesStopAfterAThousandRefusals)
{
    FormBook b;
    // The same table the book uses, so names taken here are taken for the publisher too.
    IndexRecordWriter& table = b.p.index_builder()->script_object_index();
    // Every name the first thousand tries would give is taken already.
    uint32_t probe = 0;
    // Each call succeeds at its first try and moves probe on by one, which takes the names for 1
    // up to FORM_NAME_TRIES.
    for (int i = 0; i < FORM_NAME_TRIES; ++i) {
        FormRecord taken;
        ASSERT_TRUE(taken.make_unique_name(table, probe));
    }
    FormRecord form;
    // Starting again from 0 runs into each of those names in turn. The counter stays where the
    // tries ended, and the name is left empty instead of holding the last one tried.
    uint32_t counter = 0;
    EXPECT_FALSE(form.make_unique_name(table, counter));
    EXPECT_EQ(counter, uint32_t(FORM_NAME_TRIES));
    EXPECT_TRUE(form.name.is_empty());
    // The form the publisher cannot name is not written; its tag stays as
    // it was.
    ASSERT_TRUE(b.compile("<form><input name=\"x\"/></form>"));
    EXPECT_NE(b.text().find("<form><input"), std::string::npos);
    // A control recorded under an empty form name would have this key. The call also writes the
    // table, so the second page below can be checked only through its text.
    EXPECT_EQ(b.values(u".x", 1), Values());
    ASSERT_TRUE(b.compile("<form><input name=\"y\"/></form>", "second.html"));
    // The publisher's counter is not set back after a refusal or between pages. The first page
    // used up 1 to 1000, so this one tries 1001, which is RT in base 36 (27 * 36 + 29).
    EXPECT_NE(b.text().find("name=\"RT__form\""), std::string::npos) << b.text();
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Hostile forms end with their codes, within bounds, and the text written.
TEST(FormsBadInput, FormsNestedAThousandDeep)
{
    {
        std::string nested;
        for (int i = 0; i < 1000; ++i)
            nested += "<form name=\"n" + std::to_string(i) + "\"><input name=\"c\"/>";
        for (int i = 0; i < 1000; ++i)
            nested += "</form>";
        FormBook b;
        ASSERT_TRUE(b.compile(nested));
        size_t open = 0, ends = 0, outside = 0;
        for (int32_t code : b.codes()) {
            // A comparison adds 0 or 1, so each line counts one code.
            open += code == PUB_COND_FORM_OPEN;
            ends += code == PUB_COND_FORM_END;
            outside += code == PUB_COND_CONTROL_OUTSIDE;
        }
        // "n0" is the one form that opens; the other 999 start tags are refused. The first end tag
        // closes it and 999 are left over. All controls come before the first end tag, so none is
        // outside.
        EXPECT_EQ(open, 999u);
        EXPECT_EQ(ends, 999u);
        EXPECT_EQ(outside, 0u);
        // Every control went to the outer form, under one key.
        EXPECT_EQ(b.values(u"n0.c", 1).size(), 1000u);
    }
}

TEST(FormsBadInput, AFormOfAHundredThousandControls)
{
    {
        std::string many = "<form name=\"big\">";
        for (int i = 0; i < 100000; ++i)
            many += "<input name=\"c" + std::to_string(i) + "\" value=\"" + std::to_string(i)
                + "\"/>";
        many += "</form>";
        FormBook b;
        ASSERT_TRUE(b.compile(many));
        EXPECT_TRUE(b.p.status().ok());
        // The first and the last control are looked up, so both ends of the long run must have
        // reached the table.
        EXPECT_EQ(b.values(u"big.c0", 1), Values({CONTROL_TEXT}));
        EXPECT_EQ(b.values(u"big.c99999", 11).size(), 3u);
    }
}

TEST(FormsBadInput, ASelectOfAMillionOptionsTheLastSelected)
{
    {
        std::string select = "<form name=\"f\"><select name=\"s\">";
        // Room for the whole string at once: 999999 options of 18 bytes are just under 18 million
        // bytes, and 20 MiB is about 21 million.
        select.reserve(20u << 20);
        for (int i = 0; i < 999999; ++i)
            select += "<option>o</option>";
        select += "<option value=\"last\" selected>x</option></select></form>";
        FormBook b;
        ASSERT_TRUE(b.compile(select));
        // Options count from 0, so with 999999 plain ones before it the selected one has the
        // number 999999.
        EXPECT_EQ(b.values(u"f.s", 7), Values({FORM_FLAG_SELECTED, 999999}));
        Values texts = b.values(u"f.s", 11);
        ASSERT_EQ(texts.size(), 3u);
        // The selected one is the first selected: its value replaces the
        // first option's text.
        EXPECT_EQ(texts[2], 4u);
    }
}

TEST(FormsBadInput, OptionsWithoutValuesAndReferencesThatCannotBeDecoded)
{
    {
        FormBook b;
        // The numbers are beyond what Unicode allows: 0x110000 is one past its last code point,
        // and 0xD800, the same as 55296, is half of a surrogate pair.
        ASSERT_TRUE(b.compile("<form name=\"f\"><select name=\"s\"><option></option>"
                              "<option selected></option></select>"
                              "<input name=\"r\" value=\"&#xFFFFFFFF;&#0;&bogus;&#;&\"/>"
                              "<input name=\"&#xD800;\" value=\"&#55296;&#x110000;\"/></form>"));
        EXPECT_EQ(b.values(u"f.s", 7), Values({FORM_FLAG_SELECTED, 1}));
        // The selected option has neither a value nor a text. Its number is still stored, but
        // there is no value to store.
        EXPECT_EQ(b.values(u"f.s", 11), Values());
        size_t undecoded = 0;
        for (int32_t code : b.codes())
            undecoded += code == SRC_COND_CONTROL_VALUE;
        // The value of "r" alone holds five pieces that cannot be decoded, yet the whole form
        // gives two codes: the code is not repeated for each reference.
        EXPECT_EQ(undecoded, 2u);
        EXPECT_EQ(b.values(u"f.r", 1), Values({CONTROL_TEXT}));
    }
}

} // namespace
} // namespace quil
