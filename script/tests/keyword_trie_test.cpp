// Keyword tries, atom names and the entity table.
#include <gtest/gtest.h>

#include <string>

#include "script/char_entity_table.h"
#include "script/keyword_trie.h"
#include "script/script_atoms.h"

using namespace quil;

namespace {
// Checks the tries that turn names into numbers, the atom names, and the table between characters
// and entity indexes. The helper folds the found flag and the value of a lookup into one number,
// so 0 stands for a miss and the tests expect nonzero values for hits. The later tests also feed a
// trie in steps and convert table entries in both directions.
int look(const TrieNode* root, std::u16string s, bool nocase = false)
{
    uint16_t v = 0;
    bool ok = nocase ? keyword_trie_lookup_nocase(s.data(), int32_t(s.size()), root, v)
                     : keyword_trie_lookup(s.data(), int32_t(s.size()), root, v);
    return ok ? v : 0;
}
} // namespace

TEST(KeywordTries, ScriptNames)
{
    struct {
        const char16_t* name;
        int atom;
    } cases[] = {
        {u"break", 1},
        {u"false", 20},
        {u"__litteralstr", 21},
        {u"document", 23},
        {u"Remove", 74},
        {u"remove", 74},
        {u"Clear", 113},
        {u"clear", 113},
        {u"length", 281},
        {u"LCID", 315},
        {u"Math", 261},
        {u"eval", 244},
        {u"getTimeZoneOffset", 221},
        {u"abs", 166},
    };
    // Two spellings may share an atom, as "Remove" and "remove" do with 74.
    for (auto& c : cases)
        EXPECT_EQ(look(SCRIPT_NAME_TRIE, c.name), c.atom);
    // A lookup must match a whole name: neither a prefix of "break" nor a longer word that begins
    // with it counts.
    EXPECT_EQ(look(SCRIPT_NAME_TRIE, u"bre"), 0);
    EXPECT_EQ(look(SCRIPT_NAME_TRIE, u"breaks"), 0);
    EXPECT_EQ(look(SCRIPT_NAME_TRIE, u""), 0);
    EXPECT_EQ(look(SCRIPT_NAME_TRIE, u"MATH"), 0); // case kept
}

TEST(KeywordTries, EveryAtomNameRoundTrips)
{
    int named = 0;
    for (int a = 1; a < SCRIPT_ATOM_COUNT; ++a) {
        ScriptText n = script_atom_name(a);
        if (n.empty())
            continue;
        ++named;
        // The names of these two atoms hold both spellings in a row, so no round trip is asked of
        // them. They are counted before the skip and belong to the 298.
        if (a == 74 || a == 113)
            continue;
        EXPECT_EQ(script_atom_of(n.data(), n.size()), a);
    }
    EXPECT_EQ(named, 298);
    EXPECT_EQ(script_atom_name(74), std::u16string_view(u"Removeremove"));
    EXPECT_EQ(script_atom_name(113), std::u16string_view(u"clearClear"));
    EXPECT_TRUE(script_atom_name(317).empty());
    EXPECT_TRUE(script_atom_name(0).empty());
}

TEST(KeywordTries, MarkupAndValueKeywords)
{
    EXPECT_EQ(look(MARKUP_NAME_TRIE, u"html", true), 1);
    EXPECT_EQ(look(MARKUP_NAME_TRIE, u"Input_Restrict", true), 149);
    EXPECT_EQ(look(MARKUP_NAME_TRIE, u"qst:auto-submit", true), 146);
    EXPECT_EQ(look(MARKUP_NAME_TRIE, u"B", true), 18);
    // The start value -7 reveals whether a lookup writes its result: a hit replaces it, and the
    // miss below must leave it alone.
    int32_t code = -7;
    std::u16string s = u"x-www-form-urlencoded";
    EXPECT_TRUE(find_value_keyword(s.data(), int32_t(s.size()), code));
    EXPECT_EQ(code, 42);
    struct {
        const char16_t* k;
        int v;
    } cases[] = {
        {u"black", 1},
        {u"Aqua", 16},
        {u"poetry", 22},
        {u"TEXTTOP", 29},
        {u"xml", 40},
        {u"multipart/form-data", 41},
        {u"APPLICATION/X-WWW-FORM-URLENCODED", 42},
        {u"post", 45},
        {u"poly", 48},
        {u"no", 51},
        {u"latn", 54},
    };
    for (auto& c : cases)
        EXPECT_EQ(look(VALUE_KEYWORD_TRIE, c.k, true), c.v);
    code = -7;
    s = u"purpleish";
    EXPECT_FALSE(find_value_keyword(s.data(), int32_t(s.size()), code));
    EXPECT_EQ(code, -7);
}

TEST(KeywordTries, EntitiesAndResumableSteps)
{
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"quot"), 1);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"amp"), 2);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"apos"), 3);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"nbsp"), 6);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"yuml"), 101);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"OElig"), 102);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"hellip"), 180);
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"diams"), 253);
    // Entity names keep their case, so "AMP" misses although "amp" is found.
    EXPECT_EQ(look(ENTITY_NAME_TRIE, u"AMP"), 0);

    // The cursor carries the place in the trie from call to call. After "am" no entity is complete
    // and the value becomes 0 instead of 99; the "p" then completes "amp" with 2.
    const TrieNode* cur = entity_name_trie();
    uint16_t v = 99;
    EXPECT_FALSE(keyword_trie_step(u"am", 2, cur, v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(keyword_trie_step(u"p", 1, cur, v));
    EXPECT_EQ(v, 2);
    cur = entity_name_trie();
    EXPECT_FALSE(keyword_trie_step(u"lt", 2, cur, v));
    EXPECT_EQ(v, 4);
    // "lt" has no continuation with "t", so the step returns true and clears the value.
    EXPECT_TRUE(keyword_trie_step(u"t", 1, cur, v));
    EXPECT_EQ(v, 0);
    cur = entity_name_trie();
    // A step over no characters leaves the cursor at the root.
    EXPECT_FALSE(keyword_trie_step(u"", 0, cur, v));
    EXPECT_EQ(cur, entity_name_trie());
}

TEST(CharEntityTable, Lookups)
{
    EXPECT_EQ(find_char_entry(0x2026), 180);
    EXPECT_EQ(char_entry_code(180), 0x2026);
    // Index 0 means no entry, in both directions.
    EXPECT_EQ(find_char_entry(0x41), 0);
    EXPECT_EQ(char_entry_code(0), 0);
    EXPECT_EQ(find_char_entry(0x2666), 253);
    EXPECT_EQ(find_char_entry(0x22), 1);
    EXPECT_EQ(find_char_entry(0x10000), 0);
    // The round trip also shows that no two of the 253 entries share a character, since the lookup
    // could return just one of them.
    for (int i = 1; i <= 253; ++i)
        EXPECT_EQ(find_char_entry(char_entry_code(i)), i);
    EXPECT_EQ(char_entry_code(162), 0x2002);
    EXPECT_EQ(char_entry_code(165), 0x200C);
    EXPECT_EQ(char_entry_code(188), 0x20AC);
    EXPECT_EQ(char_entry_code(192), 0x2122);
    const char16_t* t;
    int32_t n;
    // Entry 6, "nbsp" above, comes back as a pointer and a length of one unit.
    char_entry_text(6, t, n);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(t[0], 0xA0);
}
