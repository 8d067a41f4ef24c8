// Entry display lines: headwords with cut characters and homonym marks,
// display templates with literals, fields from the naming table,
// separators, the lead field and template errors.
#include "database/entry_display.h"

#include "testsupport/dictionary/dictionary_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace testing_dictionary;

// The low byte is the tag number, the next byte the field kind, the third the text subtype. Tag
// number 9 matches the values added under 256 + 9 below.
constexpr uint32_t GRAM_CODE = 9 | (FIELD_TEXT << 8) | (FIELD_TEXT_STRING << 16);
constexpr uint32_t FREQ_CODE = 10 | (FIELD_NUMBER << 8);
// A relative field is shown as its own value added to the one under tag 257: 100 there and 5 under
// 256 + 12 print as 105.
constexpr uint32_t RANK_CODE = 12 | (FIELD_RELATIVE << 8);

struct DisplayBook : ::testing::Test {
    BuiltDictionary built;
    Ref<BookDatabase> naming = Ref<BookDatabase>::adopt(new BookDatabase());
    std::map<std::string, IndexPosition> at;

    void SetUp() override
    {
        DictionaryBuilder b(1252, 0x409);
        test::TableWriter& w = b.writer();
        // Text values are stored as the number the pool returns, so tags 261 and 256 + 9 hold
        // references and not characters.
        auto pool = [&](const std::string& s) {
            return uint32_t(w.add_pool_data_text(String(s.c_str(), 1252)));
        };
        auto with_template = [&](const std::string& key, const std::string& text) {
            int32_t e = b.add_headword(key);
            b.add_value(e, pool(text), 261);
            return e;
        };
        b.add_headword("plain");
        int32_t cut = b.add_headword("xxcut");
        // Tag 259 counts the characters to drop from the front of the key: 2 turns "xxcut" into
        // "cut". The search still uses the full key.
        b.add_value(cut, 2, 259);
        int32_t second = b.add_headword("bank2");
        // The homonym number sits above the low five bits, so homonym 2 is stored as 64 and
        // homonym 12 as 384.
        b.add_value(second, 2 << 5, 260);
        int32_t twelfth = b.add_headword("bank12");
        b.add_value(twelfth, 12 << 5, 260);
        with_template("quoted", "'['orth']'");
        // Quotes enclose literal text, and a doubled quote inside a literal stands for one
        // apostrophe.
        with_template("apostrophe", "'it''s 'orth");
        // Text between bars separates repeated values of the field before it. The three values
        // added next are joined by ", " in the order they were added.
        int32_t listed = with_template("listed", "orth' : 'gram|, |");
        for (const char* g : {"noun", "verb", "adj"})
            b.add_value(listed, pool(g), 256 + 9);
        int32_t numbers = with_template("numbers", "orth' 'freq' 'rank");
        b.add_value(numbers, 40, 256 + 10);
        b.add_value(numbers, 100, 257);
        b.add_value(numbers, 5, 256 + 12);
        with_template("unknown", "orth' 'nosuchfield");
        with_template("unclosed", "orth' (");
        int32_t lead = with_template("leading", "orth' - 'gram");
        b.add_value(lead, pool("noun"), 256 + 9);
        ASSERT_TRUE(b.build(built, false));
        built.table->set_base_record(0);

        test::TableWriter names(1252, 0x409);
        int32_t e = -1;
        uint32_t record = uint32_t(built.header);
        // Each naming entry holds three words: the field code, the header record of the headword
        // table and the tag number. The tag 779 is 3 * 256 + 11, in step with those three words.
        uint32_t gram[3] = {GRAM_CODE, record, 9}, freq[3] = {FREQ_CODE, record, 10},
                 rank[3] = {RANK_CODE, record, 12};
        // Only these three names go into the table. The templates also use orth, which therefore
        // resolves without an entry here.
        names.add_entry(bytes_of("gram"), 4, false, gram, 779, &e);
        names.add_entry(bytes_of("freq"), 4, false, freq, 779, &e);
        names.add_entry(bytes_of("rank"), 4, false, rank, 779, &e);
        int32_t naming_record = names.write(*built.db);
        ASSERT_GE(naming_record, 0);
        // open_index returns false on success, unlike build above, which returns true.
        ASSERT_FALSE(naming->open_index(built.db.get(), naming_record));
    }
    // The naming table was opened on a raw pointer to built.db, so it is released while that
    // database still exists.
    void TearDown() override { naming.reset(); }

    // Finds the key and returns its display line. A null lead is passed with length 0 and leaves
    // the fields in template order.
    std::u16string line(const std::u16string& key, const char16_t* lead = nullptr)
    {
        IndexPosition p;
        EXPECT_TRUE(built.table->search_key(key.data(), uint32_t(key.size()), p, true));
        DictionaryIndex index(built.table.get(), naming.get());
        SharedWString out;
        index.entry_text(
            out, p, lead, lead ? uint32_t(std::char_traits<char16_t>::length(lead)) : 0);
        // Building a string from a null pointer is undefined, so an empty literal replaces null
        // chars().
        return std::u16string(out.chars() ? out.chars() : u"", out.length());
    }
};

TEST_F(DisplayBook, HeadwordsWithCutsAndHomonymMarks)
{
    EXPECT_EQ(line(u"plain"), u"plain");
    EXPECT_EQ(line(u"xxcut"), u"cut");
    EXPECT_EQ(line(u"bank2"), u"bank2\u00B2");
    // A number of two digits gets a space and parentheses in place of a superscript.
    EXPECT_EQ(line(u"bank12"), u"bank12 (12)");
    std::u16string mark;
    append_homonym_mark(mark, 1);
    append_homonym_mark(mark, 3);
    // Zero appends nothing, so the mark keeps just the superscripts for 1 and 3.
    append_homonym_mark(mark, 0);
    EXPECT_EQ(mark, u"\u00B9\u00B3");
}

TEST_F(DisplayBook, TemplatesWithLiteralsFieldsAndSeparators)
{
    EXPECT_EQ(line(u"quoted"), u"[quoted]");
    EXPECT_EQ(line(u"apostrophe"), u"it's apostrophe");
    EXPECT_EQ(line(u"listed"), u"listed : noun, verb, adj");
    EXPECT_EQ(line(u"numbers"), u"numbers 40 105");
    // The lead field comes first while the literal " - " keeps its place between the two fields.
    EXPECT_EQ(line(u"leading", u"gram"), u"noun - leading");
    EXPECT_EQ(line(u"leading"), u"leading - noun");
}

TEST_F(DisplayBook, BadTemplatesAndPositionsGiveTheErrorLine)
{
    // One field that cannot be resolved replaces the whole line with the error text; the headword
    // before it is not shown either.
    EXPECT_EQ(line(u"unknown"), ENTRY_ERROR_TEXT);
    EXPECT_EQ(line(u"unclosed"), ENTRY_ERROR_TEXT);
    // The entry's own template is valid here; the unknown lead name alone causes the error.
    EXPECT_EQ(line(u"leading", u"nosuchfield"), ENTRY_ERROR_TEXT);
    DictionaryIndex index(built.table.get(), naming.get());
    SharedWString out;
    index.entry_text(out, POSITION_NONE);
    EXPECT_EQ(std::u16string(out.chars(), out.length()), ENTRY_ERROR_TEXT);
    // Record 1 exists, but the entry number is far past its end.
    index.entry_text(out, IndexPosition {1, 9999});
    EXPECT_EQ(std::u16string(out.chars(), out.length()), ENTRY_ERROR_TEXT);
}

TEST_F(DisplayBook, ParseResults)
{
    EntryTemplate t;
    // The space between the field name and the bar gives result 2, distinct from the 1 that the
    // malformed texts below return.
    const std::u16string bar = u"orth |, |";
    EXPECT_EQ(
        t.parse(bar.data(), uint32_t(bar.size()), naming.get(), built.table.get(), nullptr, 0), 2);
    const std::u16string ok = u"orth|; |' x'";
    EXPECT_EQ(
        t.parse(ok.data(), uint32_t(ok.size()), naming.get(), built.table.get(), nullptr, 0), 0);
    // The same object has just failed a parse, so a count of exactly 3 also shows that no items
    // were left over from it.
    ASSERT_EQ(t.item_count(), 3u);
    EXPECT_EQ(t.item(0).separator, 1);
    for (const char16_t* bad : {u"orth'", u"orth|, ", u"gram", u"'a"}) {
        std::u16string text = bad;
        // The name gram is well formed and fails only because no naming table is passed. The other
        // three texts leave a quote or a bar unclosed.
        BookDatabase* names = text == u"gram" ? nullptr : naming.get();
        EXPECT_EQ(
            t.parse(text.data(), uint32_t(text.size()), names, built.table.get(), nullptr, 0), 1)
            << std::string(text.begin(), text.end());
    }
}

TEST_F(DisplayBook, RecordSetFieldNamesResolveWhatTheNamingTableLacks)
{
    struct GrammarName : TemplateFieldNames {
        std::vector<std::u16string> asked;
        bool resolve_field_name(
            BookDatabase*, const char16_t* name, uint32_t length, uint32_t& code) override
        {
            asked.emplace_back(name, length);
            if (asked.back() != u"grammar")
                return false;
            // Returning the code of gram makes "grammar" read the same values, though the naming
            // table has no such name.
            code = GRAM_CODE;
            return true;
        }
    } names;
    EntryTemplate t(&names);
    const std::u16string text = u"orth' 'grammar|/|";
    EXPECT_EQ(
        t.parse(text.data(), uint32_t(text.size()), naming.get(), built.table.get(), nullptr, 0),
        0);
    EntryFieldCursor cursor(built.table.get(), naming.get());
    IndexPosition p;
    // Only the field values of "listed" are used: t is rendered directly, so its "/" separates
    // them and not the ", " of the entry's stored template.
    ASSERT_TRUE(built.table->search_key(u"listed", 6, p, true));
    cursor.move_to(p);
    char16_t out[DISPLAY_CAPACITY];
    uint32_t length = 0;
    t.render(out, length, DISPLAY_CAPACITY, cursor);
    EXPECT_EQ(std::u16string(out, length), u"listed noun/verb/adj");
    const std::u16string unknown = u"orth' 'nosuchfield";
    EXPECT_EQ(t.parse(unknown.data(), uint32_t(unknown.size()), naming.get(), built.table.get(),
                  nullptr, 0),
        1);

    // A display line hands the names its entry's template lacks to the same field names.
    names.asked.clear();
    DictionaryIndex index(built.table.get(), naming.get(), &names);
    ASSERT_TRUE(built.table->search_key(u"unknown", 7, p, true));
    SharedWString shown;
    index.entry_text(shown, p);
    EXPECT_EQ(std::u16string(shown.chars(), shown.length()), ENTRY_ERROR_TEXT);
    // Exactly one request is expected: orth never reaches the fallback, and nosuchfield is asked
    // for once before the line fails.
    EXPECT_EQ(names.asked, std::vector<std::u16string> {u"nosuchfield"});
}

TEST_F(DisplayBook, LinesStopAtTheCapacity)
{
    EntryTemplate t;
    // The literal and the key "plain" would make 305 characters. Parsing accepts the long literal;
    // the limit applies when rendering.
    std::u16string text = u"'" + std::u16string(300, u'a') + u"'orth";
    ASSERT_EQ(
        t.parse(text.data(), uint32_t(text.size()), naming.get(), built.table.get(), nullptr, 0),
        0);
    EntryFieldCursor cursor(built.table.get(), naming.get());
    IndexPosition p;
    ASSERT_TRUE(built.table->search_key(u"plain", 5, p, true));
    cursor.move_to(p);
    char16_t out[DISPLAY_CAPACITY];
    uint32_t length = 0;
    t.render(out, length, DISPLAY_CAPACITY, cursor);
    // The text is cut without an error, and its length stays one below the capacity passed in.
    EXPECT_EQ(length, DISPLAY_CAPACITY - 1);
}

} // namespace
} // namespace quil
