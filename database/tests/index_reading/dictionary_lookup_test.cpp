// Dictionary word lookup: elision, equal entries and redirects, compound
// splitting by language and caller choice, and the UTF-8 road of ORDT tables.
#include "testsupport/dictionary/dictionary_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace testing_dictionary;
using Keys = std::vector<std::u16string>;

// Returns the keys found in list order, so the comparisons below also check order. With choice
// false the table's language decides about splitting compounds; with choice true, allowed decides.
Keys lookup(
    BookDatabase& table, const std::u16string& word, bool choice = false, bool allowed = false)
{
    PositionList list;
    table.lookup_word(word.data(), uint32_t(word.size()), list, choice, allowed, true);
    return keys_of(table, list);
}

TEST(DictionaryLookup, ElisionDropsTheArticle)
{
    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x40C);
    // The table holds "l'" as a headword too, so the tests can show that a dropped article is not
    // itself reported.
    for (const char* k : {"eau", "u", "x'", "l'"})
        b.add_headword(k);
    ASSERT_TRUE(b.build(built, false));
    EXPECT_EQ(lookup(*built.table, u"l'eau"), Keys {u"eau"});
    EXPECT_EQ(lookup(*built.table, u"d'u"), Keys {u"u"});
    // Nothing follows the apostrophe, so the word is looked up whole and found as it stands.
    EXPECT_EQ(lookup(*built.table, u"x'"), Keys {u"x'"});
    // The rest, "air", is no headword, and the lookup does not fall back to the entry "l'".
    EXPECT_TRUE(lookup(*built.table, u"l'air").empty());
}

TEST(DictionaryLookup, ElisionInUtf8Tables)
{
    BuiltDictionary built;
    DictionaryBuilder b(CODEPAGE_UTF16, 0x40C);
    // Headwords go in as UTF-8 bytes while the lookup passes UTF-16. This word is three characters
    // but five bytes, so lengths in the two forms differ.
    b.add_headword("\xC3\xA9t\xC3\xA9"); // été
    b.add_headword("o'");
    ASSERT_TRUE(b.build(built, false));
    EXPECT_EQ(lookup(*built.table, u"l'\u00e9t\u00e9"), Keys {u"\u00e9t\u00e9"});
    EXPECT_EQ(lookup(*built.table, u"o'"), Keys {u"o'"});
}

TEST(DictionaryLookup, EqualEntriesInTableOrderAndRedirectsOnce)
{
    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x409);
    int32_t target = b.add_headword("bank");
    int32_t first = b.add_headword("bar", true);
    int32_t second = b.add_headword("bar", true);
    int32_t third = b.add_headword("bar", true);
    // Numbers the equal entries 1 to 3 in the order they were added, so the loop below can tell
    // them apart. 257 is 256 + 1: one value per group in tag 1.
    b.add_value(first, 1, 257);
    b.add_value(second, 2, 257);
    b.add_value(third, 3, 257);
    ASSERT_TRUE(b.build(built, false));
    PositionList list;
    ASSERT_TRUE(built.table->lookup_word(u"bar", 3, list, false, false, true));
    ASSERT_EQ(list.count(), 3u);
    IndexEntryReader reader(*built.table);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t length = 0, per_group = 0, value = 0;
        // These reader calls return zero on success, hence the false checks. They must run in this
        // order: seek to the entry, find the tag, then read its values.
        ASSERT_FALSE(reader.seek(list[i]));
        ASSERT_FALSE(reader.find_tag(1, length, per_group));
        ASSERT_FALSE(reader.read_values(&value, 1, false));
        EXPECT_EQ(value, i + 1);
    }

    // Two of three equal keys redirect to one entry: it appears once.
    BuiltDictionary redirected;
    DictionaryBuilder r(1252, 0x409);
    target = r.add_headword("bank");
    uint32_t to = uint32_t(target);
    for (int i = 0; i < 3; ++i) {
        int32_t e = r.add_headword("bar", true);
        // Tag 25 holds the entry to go to instead. The first two "bar" entries point to "bank" and
        // the third stands for itself, which gives "bank" once and then "bar".
        if (i < 2)
            r.writer().add_values(e, &to, 256 + 25);
    }
    ASSERT_TRUE(r.build(redirected, false));
    EXPECT_EQ(lookup(*redirected.table, u"bar"), (Keys {u"bank", u"bar"}));
}

struct CompoundCase {
    int32_t language;
    const char16_t* word;
    bool choice, allowed;
    Keys expected;
};

TEST(DictionaryLookup, CompoundSplitting)
{
    // Both tables get the same headwords, so any difference between the German and English results
    // comes from the language alone.
    auto make = [](int32_t language, BuiltDictionary& built) {
        DictionaryBuilder b(1252, language);
        for (const char* k :
            {"haus", "boot", "arbeit", "amt", "schiff", "fahrt", "herz", "brecher", "haustier"})
            b.add_headword(k);
        return b.build(built, false);
    };
    BuiltDictionary german, english;
    ASSERT_TRUE(make(0x407, german));
    ASSERT_TRUE(make(0x409, english));
    // Expected keys name the last part before the first. "arbeitsamt" needs the linking "s"
    // skipped between its parts. The English rows show that the same word splits only when the
    // caller chooses and allows it.
    const CompoundCase cases[] = {
        {0x407, u"hausboot", false, false, {u"boot", u"haus"}},
        {0x407, u"arbeitsamt", false, false, {u"amt", u"arbeit"}},
        {0x407, u"schiffahrt", false, false, {u"fahrt", u"schiff"}}, // one f for both parts
        {0x407, u"herzensbrecher", false, false, {u"brecher", u"herz"}}, // linking "ens"
        {0x407, u"hausboot", true, false, {}}, // the caller refused
        {0x407, u"haustier", false, false, {u"haustier"}}, // found whole: not split
        {0x407, u"amtx", false, false, {}}, // four letters
        {0x409, u"hausboot", false, false, {}},
        {0x409, u"hausboot", true, false, {}},
        {0x409, u"hausboot", true, true, {u"boot", u"haus"}},
        {0x409, u"arbeitsamt", true, true, {u"amt", u"arbeit"}},
    };
    for (const CompoundCase& c : cases) {
        BookDatabase& table = c.language == 0x407 ? *german.table : *english.table;
        EXPECT_EQ(lookup(table, c.word, c.choice, c.allowed), c.expected)
            << std::string(c.word, c.word + std::char_traits<char16_t>::length(c.word));
    }
}

TEST(DictionaryLookup, CompoundPartsUseInflections)
{
    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x407);
    int32_t haus = b.add_headword("haus");
    // "hauses" and "boote" exist only as inflected forms, not as headwords of their own.
    b.add_form(haus, "hauses", "genitive");
    int32_t boot = b.add_headword("boot");
    b.add_form(boot, "boote", "plural");
    ASSERT_TRUE(b.build(built));
    // The second part, "boote", matches through its plural form, and the result names the headword
    // "boot".
    EXPECT_EQ(lookup(*built.table, u"hausboote"), (Keys {u"boot", u"haus"}));
    EXPECT_EQ(lookup(*built.table, u"boote"), Keys {u"boot"});
}

TEST(DictionaryLookup, EmptyWordAndClosedTable)
{
    BuiltDictionary built;
    DictionaryBuilder b(1252, 0x409);
    b.add_headword("a");
    ASSERT_TRUE(b.build(built, false));
    PositionList list;
    // Splitting is chosen and allowed in both calls, so the failures come from the empty word and
    // from the table that was never opened. The shared list must still be empty after both.
    EXPECT_FALSE(built.table->lookup_word(u"", 0, list, true, true, true));
    BookDatabase closed;
    EXPECT_FALSE(closed.lookup_word(u"abc", 3, list, true, true, true));
    EXPECT_EQ(list.count(), 0u);
}

} // namespace
} // namespace quil
