// Query plans over a written dictionary: every node kind forward and
// backward against a reference, negation by De Morgan, OR and AND laziness,
// the limited scan, key-set lists and filters, text conditions.
#include "database/search_result_set.h"
#include "testsupport/dictionary/search_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace quil {
namespace {

using namespace quil::test;

// A reference LIKE over a word: "_" one character, "%" any run, other
// characters equal by weight; characters of weight 0 are left out first.
bool like_reference(const std::string& word, const std::string& pattern, const uint8_t* weights)
{
    // Without a weight table each byte is its own weight, so only equal bytes match. The cast to
    // uint8_t keeps characters above 0x7F from becoming a negative index.
    auto w = [&](char c) { return weights ? weights[uint8_t(c)] : uint8_t(c); };
    std::string k, p;
    for (char c : word)
        if (w(c))
            k += c;
    // The wildcards are kept before their weight is looked at. A "_" or "%" that weighs 0 in the
    // table would otherwise drop out of the pattern and change what it matches.
    for (char c : pattern)
        if (c == '_' || c == '%' || w(c))
            p += c;
    // m(i, j) tells whether the rest of the word from i matches the rest of the pattern from j.
    // The lambda calls itself through the std::function it is stored in, hence the named type and
    // the capture by reference.
    std::function<bool(size_t, size_t)> m = [&](size_t i, size_t j) -> bool {
        if (j == p.size())
            return i == k.size();
        // A run either ends here (the pattern moves on) or swallows one character and stays open.
        // For "a%b" and "axxb" the run takes both x, then b meets b and both strings end together.
        if (p[j] == '%')
            return m(i, j + 1) || (i < k.size() && m(i + 1, j));
        // This comes after the "%" case because a run may still match nothing at the end of the
        // word: "ab%" on "ab" reaches the "%" with no character left and must succeed.
        if (i == k.size())
            return false;
        if (p[j] != '_' && w(p[j]) != w(k[i]))
            return false;
        return m(i + 1, j + 1);
    };
    return m(0, 0);
}

// Uses up one letter, or else one wildcard, for each character of the word, and then holds what
// remains against the leftover limit. It compares bytes and not weights, so the letters must be
// given in the case of the words.
bool anagram_reference(const std::string& word, std::string letters, int wild, int leftover)
{
    std::multiset<char> left(letters.begin(), letters.end());
    for (char c : word) {
        auto it = left.find(c);
        // Erasing through the iterator removes a single copy. Erasing by value would take every
        // equal letter at once, and "aab" would then refuse "aba".
        if (it != left.end())
            left.erase(it);
        else if (wild > 0)
            --wild;
        else
            return false;
    }
    // Unused wildcards count as leftovers too. With letters "ta" and one wildcard, "tea" leaves 0
    // and fits a limit of 0, while "ta" leaves the wildcard and does not.
    return int(left.size()) + wild <= leftover;
}

// Collects entry numbers from the first match until POSITION_INVALID, the end on this side. The
// cap turns a walk that goes round in circles into a failed comparison instead of a hang.
std::vector<int32_t> walk_forward(SearchResultSet& set)
{
    std::vector<int32_t> out;
    for (IndexPosition p = set.first(); !(p == POSITION_INVALID); p = set.next(p)) {
        out.push_back(set.ordinal(p));
        if (out.size() > 10000)
            break;
    }
    return out;
}

// Mirror of walk_forward: it starts from POSITION_INVALID, past the last match, and ends at
// POSITION_NONE, before the first. Each number goes in at the front, so the result is ascending
// and can be compared with the same list as the forward walk.
std::vector<int32_t> walk_backward(SearchResultSet& set)
{
    std::vector<int32_t> out;
    for (IndexPosition p = set.previous(POSITION_INVALID); !(p == POSITION_NONE);
         p = set.previous(p)) {
        out.insert(out.begin(), set.ordinal(p));
        if (out.size() > 10000)
            break;
    }
    return out;
}

// The index into word_list serves as the entry number, so the fixture's word list must stand in
// the order of the written table. The predicate gets both the number and the word, since list
// conditions need the first and text conditions the second.
std::vector<int32_t> expected(
    const SearchTables& t, const std::function<bool(int32_t, const std::string&)>& f)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < t.word_list.size(); ++i)
        if (f(int32_t(i), t.word_list[i]))
            out.push_back(int32_t(i));
    return out;
}

// Turns numbers into words so that a failed comparison prints something readable. The lookup is
// unchecked, so the numbers must be valid entries of word_list.
std::vector<std::string> names(const SearchTables& t, const std::vector<int32_t>& numbers)
{
    std::vector<std::string> out;
    for (int32_t n : numbers)
        out.push_back(t.word_list[size_t(n)]);
    return out;
}

// Holds the tables and one result set with an empty plan. The set is declared after the tables
// because its initializer reads t.words, and the destructor lets go of it while the tables still
// exist.
struct Fixture : ::testing::Test {
    SearchTables t;
    Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    ~Fixture() override { set.reset(); }
    // Adds one text condition to the plan. The assertion returns only from this helper, so a
    // refused condition marks the test as failed but the caller goes on.
    void like(const char* pattern, int32_t kind = PLAN_LIKE)
    {
        std::u16string p = u16(pattern);
        ASSERT_FALSE(set->add_text_condition(p.data(), uint32_t(p.size()), kind, false)) << pattern;
    }
    // The two calls report in opposite ways: search_key returns true when the key is found,
    // whereas the add functions return true when they refuse.
    void key_set(const char* key, bool negated)
    {
        IndexPosition p;
        std::u16string k = u16(key);
        ASSERT_TRUE(t.keys->search_key(k.data(), uint32_t(k.size()), p, false)) << key;
        ASSERT_FALSE(set->add_key_set(t.keys.get(), p, TAG_WORDS, negated));
    }
    // Every plan is walked in both directions against one list, so a condition that steps
    // correctly only forward is caught here.
    void check(const std::vector<int32_t>& want, const char* what)
    {
        EXPECT_EQ(names(t, walk_forward(*set)), names(t, want)) << what << " forward";
        EXPECT_EQ(names(t, walk_backward(*set)), names(t, want)) << what << " backward";
    }
};

TEST_F(Fixture, LikePatternsAgreeWithReference)
{
    // The reference uses the weights of the table under test, so that both fold letters alike;
    // "ABB%" then has to find "abbey".
    const uint8_t* weights = t.words->collation().collation_table;
    const char* patterns[] = {"a%", "ab%", "%", "_", "__", "%e%", "a_e%", "%at", "b%t", "%a%e%",
        "ABB%", "m_1%", "%_", "t_a", "zeal", "nothing%", "%q%"};
    for (const char* p : patterns) {
        for (int32_t kind : {PLAN_LIKE, PLAN_NOT_LIKE}) {
            // Conditions are appended to the plan a set already has, so each pattern and kind
            // needs a new set.
            set.reset();
            set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
            like(p, kind);
            bool negated = kind == PLAN_NOT_LIKE;
            check(expected(t,
                      [&](int32_t, const std::string& w) {
                          // Comparing with negated inverts the reference for NOT LIKE: a word that
                          // matches gives true != true, which is false, and is left out.
                          return like_reference(w, p, weights) != negated;
                      }),
                p);
        }
    }
}

TEST_F(Fixture, LikePrefixJumpsOverTheRest)
{
    like("ab%");
    // The counter is cleared after the condition is added, so that the bounds below speak of the
    // walk alone. With the seven matches listed here the first bound is 7 * 2 + 2 = 16 entries.
    set->reset_examined();
    std::vector<int32_t> got = walk_forward(*set);
    EXPECT_EQ(names(t, got),
        (std::vector<std::string> {"ab", "abate", "abbey", "abc", "abd", "able", "about"}));
    // The prefix range and one entry past it, not the whole table.
    EXPECT_LE(set->examined(), got.size() * 2 + 2);
    // Ties the count to the size of the table as well, so that the test fails if the walk goes on
    // through the words after the prefix.
    EXPECT_LT(set->examined(), t.word_list.size() / 2);
}

TEST_F(Fixture, LimitedLikeStopsAfterEachEntry)
{
    // "m%1" lies in a run of m-words of which few end in 1.
    like("m%9");
    int32_t start = t.number_of("ma0");
    // Makes sure the fixture has a word that fits the pattern, so that the loop has something to
    // reach.
    int32_t match = t.number_of("md29");
    ASSERT_GE(match, 0);
    int32_t n = start;
    int stops = 0;
    // limited works in both directions: it goes in as true and comes back true only when the
    // returned entry is a match. It is therefore set again before each call, and the walk goes on
    // from the entry after the one returned.
    for (;;) {
        bool limited = true;
        int32_t r = set->evaluate(0, 0, limited, n);
        // Also stops the test on a negative result, which must not be used as an index into the
        // word list. Since r is never below n, r + 1 always moves the walk forward.
        ASSERT_GE(r, n);
        if (limited) {
            EXPECT_EQ(names(t, {r}).front().back(), '9');
            break;
        }
        EXPECT_EQ(r, n); // stopped at the entry it examined, which is no match
        ++stops;
        n = r + 1;
    }
    // Several stops show that a limited call hands back control at entries that do not match,
    // instead of running on to the match.
    EXPECT_GT(stops, 5);
    // Without the flag the same walk finds the first match in one call.
    bool plain = false;
    // Passed in as false, the flag stays false although a match is found, so here it says nothing
    // about success; only the returned entry does.
    int32_t first = set->evaluate(0, 0, plain, start);
    EXPECT_FALSE(plain);
    EXPECT_EQ(names(t, {first}).front().back(), '9');
}

TEST_F(Fixture, KeySetListsAndTheirComplements)
{
    key_set("noun", false);
    // The list is compared as it stands, so the fixture must keep it in table order.
    check(t.key_lists["noun"], "noun");
    set.reset();
    set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    key_set("run", true);
    // A set gives a quick test for membership; the complement is then every entry number that is
    // not in it.
    std::set<int32_t> run(t.key_lists["run"].begin(), t.key_lists["run"].end());
    check(expected(t, [&](int32_t n, const std::string&) { return !run.count(n); }), "not run");
    // A key that is not found gives an empty list: nothing, or everything negated.
    set.reset();
    set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    // POSITION_NONE in place of a key is accepted and not refused, so a query for an unknown key
    // still makes a valid plan.
    ASSERT_FALSE(set->add_key_set(t.keys.get(), POSITION_NONE, TAG_WORDS, false));
    check({}, "empty list");
    set.reset();
    set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    ASSERT_FALSE(set->add_key_set(t.keys.get(), POSITION_NONE, TAG_WORDS, true));
    check(expected(t, [](int32_t, const std::string&) { return true; }), "empty list negated");
}

TEST_F(Fixture, OrOfTwoListsYieldsEachEntryOnceInOrder)
{
    key_set("noun", false);
    key_set("verb", false);
    ASSERT_FALSE(set->add_operator(PLAN_OR));
    // The std::set puts the numbers in order and drops doubles. An entry on both lists, such as
    // "bat", must come out of the OR once and not twice.
    std::set<int32_t> both(t.key_lists["noun"].begin(), t.key_lists["noun"].end());
    both.insert(t.key_lists["verb"].begin(), t.key_lists["verb"].end());
    check(std::vector<int32_t>(both.begin(), both.end()), "noun or verb");
}

TEST_F(Fixture, AndLetsTheListJumpAheadOfTheScan)
{
    // Plans are built operands first: the operator added after the two conditions joins them. The
    // LIKE has no prefix to narrow it, so any saving must come from the list.
    like("%a%");
    key_set("verb", false);
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    set->reset_examined();
    std::vector<int32_t> got = walk_forward(*set);
    const uint8_t* weights = t.words->collation().collation_table;
    std::vector<int32_t> want;
    for (int32_t n : t.key_lists["verb"])
        if (like_reference(t.word_list[size_t(n)], "%a%", weights))
            want.push_back(n);
    // The scan only looks at the entries that the list names.
    EXPECT_LT(set->examined(), t.word_list.size());
    EXPECT_EQ(names(t, got), names(t, want));
    // The backward walk comes after the counter has been read, so the entries it visits do not
    // spoil the bound above.
    EXPECT_EQ(names(t, walk_backward(*set)), names(t, want));
}

TEST_F(Fixture, NegationFollowsDeMorgan)
{
    const uint8_t* weights = t.words->collation().collation_table;
    // The order of the calls fixes the tree. The OR takes the two conditions before it, noun and
    // NOT %t, and the AND then joins a% with that result.
    like("a%");
    key_set("noun", false);
    like("%t", PLAN_NOT_LIKE);
    ASSERT_FALSE(set->add_operator(PLAN_OR));
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    // Negation adds no node of its own. It rewrites the five that are there: each leaf turns into
    // its opposite and the two operators change places, so the root, the last node, goes from AND
    // to OR.
    ASSERT_FALSE(set->add_operator(PLAN_NEGATE));
    // a% AND (noun OR NOT %t), negated: NOT a% OR (NOT noun AND %t).
    std::vector<int32_t> kinds;
    for (uint32_t i = 0; i < set->node_count(); ++i)
        kinds.push_back(set->node(i).kind);
    EXPECT_EQ(kinds,
        (std::vector<int32_t> {PLAN_NOT_LIKE, PLAN_NOT_IN_LIST, PLAN_LIKE, PLAN_AND, PLAN_OR}));
    std::set<int32_t> noun(t.key_lists["noun"].begin(), t.key_lists["noun"].end());
    check(expected(t,
              [&](int32_t n, const std::string& w) {
                  // The reference evaluates the plan as it was before the negation and inverts the
                  // whole, so it does not depend on the rewriting being tested.
                  return !(like_reference(w, "a%", weights)
                      && (noun.count(n) || !like_reference(w, "%t", weights)));
              }),
        "not (a and (b or not c))");
    // Negating twice gives the plan back.
    ASSERT_FALSE(set->add_operator(PLAN_NEGATE));
    // Node 4 is the root, since operands stand before their operator. The root and the first leaf
    // are back to the kinds they were added with.
    EXPECT_EQ(set->node(4).kind, PLAN_AND);
    EXPECT_EQ(set->node(0).kind, PLAN_LIKE);
}

TEST_F(Fixture, EveryLeafKindBothWays)
{
    // The expectations below hold this set by reference, so it must live until the last case has
    // run.
    std::set<std::string> other(t.other_list.begin(), t.other_list.end());
    struct Case {
        const char* what;
        std::function<void(Fixture&)> build;
        std::function<bool(int32_t, const std::string&)> want;
    };
    // Makes a build step for a text condition. The inner lambda copies s and kind because it runs
    // after this call has returned; the pointer stays good because the cases pass string literals.
    auto text = [](const char* s, int32_t kind) {
        return [s, kind](Fixture& f) {
            std::u16string p = u16(s);
            ASSERT_FALSE(f.set->add_text_condition(p.data(), uint32_t(p.size()), kind, false)) << s;
        };
    };
    // In the letter patterns "%1" allows one leftover and "?" is one wildcard, so "tea%1" is
    // checked as letters tea with limit 1, and "t?a" as letters ta with one wildcard. "BAT" finds
    // "bat" because equality goes by weight.
    std::vector<Case> cases = {
        {"in table", [](Fixture& f) { ASSERT_FALSE(f.set->add_in_table(f.t.others.get(), false)); },
            [&](int32_t, const std::string& w) { return other.count(w) > 0; }},
        {"not in table",
            [](Fixture& f) { ASSERT_FALSE(f.set->add_in_table(f.t.others.get(), true)); },
            [&](int32_t, const std::string& w) { return other.count(w) == 0; }},
        {"has tag", [](Fixture& f) { ASSERT_FALSE(f.set->add_has_tag(TAG_GLOSS, false)); },
            [&](int32_t n, const std::string&) { return t.has_gloss(n); }},
        {"lacks tag", [](Fixture& f) { ASSERT_FALSE(f.set->add_has_tag(TAG_GLOSS, true)); },
            [&](int32_t n, const std::string&) { return !t.has_gloss(n); }},
        {"equal", text("BAT", PLAN_EQUAL),
            [](int32_t, const std::string& w) { return w == "bat"; }},
        {"not equal", text("bat", PLAN_NOT_EQUAL),
            [](int32_t, const std::string& w) { return w != "bat"; }},
        {"equal to nothing", text("bax", PLAN_EQUAL),
            [](int32_t, const std::string&) { return false; }},
        {"anagram", text("tea", PLAN_LETTERS),
            [](int32_t, const std::string& w) { return anagram_reference(w, "tea", 0, 0); }},
        {"not anagram", text("tea", PLAN_NOT_LETTERS),
            [](int32_t, const std::string& w) { return !anagram_reference(w, "tea", 0, 0); }},
        {"anagram leftover", text("tea%1", PLAN_LETTERS),
            [](int32_t, const std::string& w) { return anagram_reference(w, "tea", 0, 1); }},
        {"anagram wildcard", text("t?a", PLAN_LETTERS),
            [](int32_t, const std::string& w) { return anagram_reference(w, "ta", 1, 0); }},
        {"every", [](Fixture& f) { ASSERT_FALSE(f.set->add_all(true)); },
            [](int32_t, const std::string&) { return true; }},
        {"none", [](Fixture& f) { ASSERT_FALSE(f.set->add_all(false)); },
            [](int32_t, const std::string&) { return false; }},
        {"character without a code: like is none", text("a\xe2\x80", PLAN_LIKE),
            [](int32_t, const std::string&) { return false; }},
        {"left alone",
            [&](Fixture& f) {
                // The condition added first is the left operand, the one that decides which
                // entries PLAN_LEFT walks. The a% after it must neither add to nor narrow that
                // list.
                text("b%", PLAN_LIKE)(f);
                text("a%", PLAN_LIKE)(f);
                ASSERT_FALSE(f.set->add_operator(PLAN_LEFT));
            },
            [](int32_t, const std::string& w) { return w[0] == 'b'; }},
        {"all as last node",
            [&](Fixture& f) {
                text("b%", PLAN_LIKE)(f);
                // This operator takes a single operand, and the walk then lists every entry
                // whether the operand holds or not.
                ASSERT_FALSE(f.set->add_operator(PLAN_ALL_LAST));
            },
            [](int32_t, const std::string&) { return true; }},
    };
    for (const Case& c : cases) {
        set.reset();
        set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
        c.build(*this);
        check(expected(t, c.want), c.what);
    }
    // The anagram pattern tea fits eat and ate and not teas.
    EXPECT_TRUE(anagram_reference("eat", "tea", 0, 0));
    EXPECT_FALSE(anagram_reference("teas", "tea", 0, 0));
}

TEST_F(Fixture, CharacterWithoutACodeNegatedIsEveryEntry)
{
    // U+4E00 has no 1252 code: NOT LIKE and "<>" hold for every entry.
    std::u16string p = u"\u4e00%";
    // The pattern is settled while the plan is built: a negated condition becomes a PLAN_EVERY
    // node and a plain one PLAN_NONE, so no text is compared during a walk.
    ASSERT_FALSE(set->add_text_condition(p.data(), uint32_t(p.size()), PLAN_NOT_LIKE, false));
    EXPECT_EQ(set->node(0).kind, PLAN_EVERY);
    // The two conditions are left unjoined, since only the kinds of their nodes are read and the
    // plan is not walked.
    ASSERT_FALSE(set->add_text_condition(p.data(), uint32_t(p.size()), PLAN_EQUAL, false));
    EXPECT_EQ(set->node(1).kind, PLAN_NONE);
}

TEST_F(Fixture, RefusedConditions)
{
    EXPECT_TRUE(set->add_has_tag(-1, false));
    EXPECT_TRUE(set->add_operator(PLAN_AND)); // no operands yet
    EXPECT_TRUE(set->add_operator(PLAN_NEGATE));
    // What follows "%" in a letter pattern must be a number of leftovers, so the x makes the
    // pattern invalid.
    std::u16string bad = u"tea%x";
    EXPECT_TRUE(set->add_text_condition(bad.data(), uint32_t(bad.size()), PLAN_LETTERS, false));
    std::u16string empty = u"%";
    // The length argument, and not the "%" in the buffer, makes this pattern empty.
    EXPECT_TRUE(set->add_text_condition(empty.data(), 0, PLAN_LIKE, false));
    // A refused call must leave the plan as it was. The loop below also relies on this: it starts
    // from zero nodes and fills the plan exactly to its limit.
    EXPECT_EQ(set->node_count(), 0u);
    // A plan has a bounded size.
    for (uint32_t i = 0; i < MAX_PLAN_NODES; ++i)
        ASSERT_FALSE(set->add_all(true));
    // One node more than MAX_PLAN_NODES is refused, while each of those before it was accepted.
    EXPECT_TRUE(set->add_all(true));
}

TEST_F(Fixture, WalkEdges)
{
    like("ab%");
    IndexPosition first = set->first();
    EXPECT_EQ(set->ordinal(first), t.number_of("ab"));
    // POSITION_NONE lies before the first match and POSITION_INVALID after the last. A step
    // outward from either stays where it is, and a step inward gives the nearest match, so a walk
    // never wraps round.
    EXPECT_EQ(set->previous(first), POSITION_NONE);
    EXPECT_EQ(set->next(POSITION_NONE), first);
    EXPECT_EQ(set->next(POSITION_INVALID), POSITION_INVALID);
    EXPECT_EQ(set->previous(POSITION_NONE), POSITION_NONE);
    EXPECT_EQ(set->ordinal(set->previous(POSITION_INVALID)), t.number_of("about"));
    EXPECT_EQ(set->next(set->previous(POSITION_INVALID)), POSITION_INVALID);
    // locate: the first match at or after a position.
    EXPECT_EQ(set->ordinal(set->locate(t.words->number_to_position(t.number_of("abc")))),
        t.number_of("abc"));
    // "a" is in the table but does not fit "ab%", so locate moves forward to the next entry that
    // does.
    EXPECT_EQ(set->ordinal(set->locate(t.words->number_to_position(t.number_of("a")))),
        t.number_of("ab"));
    // "act" sorts after "about", the last match, so nothing is left to find.
    EXPECT_EQ(set->locate(t.words->number_to_position(t.number_of("act"))), POSITION_INVALID);
    SharedWString text;
    EXPECT_TRUE(set->key_text(first, text));
    EXPECT_EQ(narrow(text), "ab");
}

TEST_F(Fixture, FindTextAndRandom)
{
    like("ab%");
    IndexPosition p = POSITION_NONE;
    std::u16string abc = u"abc";
    // p is both input and output: it gives the place to continue from and receives the match, or
    // POSITION_INVALID when there is none.
    EXPECT_TRUE(set->find_text(abc.data(), 3, true, p));
    EXPECT_EQ(set->ordinal(p), t.number_of("abc"));
    // Continuing from an equal key: the next match must have the same key.
    EXPECT_FALSE(set->find_text(abc.data(), 3, false, p));
    EXPECT_EQ(p, POSITION_INVALID);
    std::u16string bat = u"bat";
    p = POSITION_NONE;
    EXPECT_FALSE(set->find_text(bat.data(), 3, true, p)); // not a match of the plan
    // A fixed seed makes the 50 draws the same on every run, so the check on the number of
    // different entries cannot fail by chance.
    set->set_seed(12345);
    std::set<int32_t> seen;
    for (int i = 0; i < 50; ++i) {
        IndexPosition r = set->random();
        // Must stop the test here, because the ordinal of the result is used as an index into the
        // word list on the next line.
        ASSERT_FALSE(r == POSITION_INVALID);
        std::string w = t.word_list[size_t(set->ordinal(r))];
        EXPECT_EQ(w.substr(0, 2), "ab");
        seen.insert(set->ordinal(r));
    }
    EXPECT_GT(seen.size(), 2u);
}

TEST_F(Fixture, FiltersAreFilledLater)
{
    // A filter is a list condition whose key comes later. Until one is set it holds for no entry,
    // so the plan is valid but yields nothing.
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    EXPECT_EQ(set->filter_count(), 1u);
    Ref<BookDatabase> table = set->filter_table(0);
    EXPECT_EQ(table.get(), t.keys.get());
    table.reset();
    check({}, "unfilled");
    IndexPosition p;
    ASSERT_TRUE(t.keys->search_key(u"verb", 4, p, false));
    // The position belongs to the key table of the filter and not to the table of words whose
    // entries are listed.
    set->set_filter(0, p, 0);
    check(t.key_lists["verb"], "filled");
    set->clear_filter(0, 0);
    check({}, "cleared");
}

// ---- levels: the filters as the lookup list walks them ----

struct Levels : Fixture {
    // Uses EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function with a result does not allow.
    IndexPosition key(const char* k)
    {
        IndexPosition p;
        std::u16string text = u16(k);
        EXPECT_TRUE(t.keys->search_key(text.data(), uint32_t(text.size()), p, false)) << k;
        return p;
    }
    // Lists the keys of one level from its beginning. The text is read from that level's own
    // table, since a position on a filter level refers to the key table and not to the words.
    std::vector<std::string> level_keys(uint32_t level)
    {
        Ref<BookDatabase> table = set->level_table(level);
        std::vector<std::string> out;
        for (IndexPosition p = set->locate(level, {1, 0}); !(p == POSITION_INVALID);
             p = set->next(level, p)) {
            SharedWString k;
            table->key_text(p, k);
            out.push_back(narrow(k));
            if (out.size() > 1000)
                break;
        }
        return out;
    }
    // Brings a list into the form a walk yields, ascending and without doubles. The sort has to
    // come first, because std::unique only drops equal neighbours.
    std::vector<int32_t> sorted(std::vector<int32_t> v)
    {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }
    std::vector<int32_t> list_of(const std::string& k) { return sorted(t.key_lists[k]); }
};

TEST_F(Levels, EachFilterIsALevelOfItsTableAndTheLastListsTheMatches)
{
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    // Called once the plan is complete and before a choice is made. Unlike the add functions it
    // returns true on success.
    ASSERT_TRUE(set->allocate_navigation());
    EXPECT_EQ(set->marked_levels(), 1u);
    EXPECT_EQ(set->level_table(0).get(), t.keys.get());
    // Levels are counted from 0 with the filters first, so one filter gives level 0 for its keys
    // and level 1 for the words. Level 2 does not exist and has no table.
    EXPECT_EQ(set->level_table(1).get(), t.words.get());
    EXPECT_EQ(set->level_table(2).get(), nullptr);
    EXPECT_FALSE(set->marks_matches());

    // The level before the last walks its table both ways.
    EXPECT_EQ(level_keys(0), (std::vector<std::string> {"noun", "run", "verb"}));
    const IndexPosition verb = key("verb"), noun = key("noun");
    // A filter level keeps the same end marks as the matches: back from POSITION_INVALID gives the
    // last key, and back from the first key gives POSITION_NONE.
    EXPECT_EQ(set->previous(0, POSITION_INVALID), verb);
    EXPECT_EQ(set->previous(0, noun), POSITION_NONE);
    EXPECT_EQ(set->next(0, verb), POSITION_INVALID);

    // Nothing chosen: no matches. A choice lists its entries, and a new
    // choice replaces it.
    EXPECT_EQ(set->chosen(0), POSITION_NONE);
    check({}, "nothing chosen");
    set->choose(0, verb);
    EXPECT_EQ(set->chosen(0), verb);
    check(list_of("verb"), "verb chosen");
    set->choose(0, noun);
    check(list_of("noun"), "noun chosen");
    IndexPosition last = set->previous(1, POSITION_INVALID);
    // The set remembers where the latest step on the level of matches arrived, which here is the
    // last noun.
    EXPECT_EQ(set->current_match(), last);
    EXPECT_EQ(set->ordinal(last), list_of("noun").back());
}

TEST_F(Levels, ANewChoiceIsNotAnsweredFromTheLastWalk)
{
    // filter OR key LIKE 'ze%': the OR keeps its operands' pending results
    // from one step to the next, and a new choice must drop them.
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    like("ze%");
    ASSERT_FALSE(set->add_operator(PLAN_OR));
    ASSERT_TRUE(set->allocate_navigation());
    const int32_t zeal = t.number_of("zeal");
    std::vector<int32_t> want = list_of("verb");
    // zeal is put at the end and may already be on the chosen list, so the list goes through
    // sorted before it is compared.
    want.push_back(zeal);
    set->choose(0, key("verb"));
    check(sorted(want), "verb or ze");
    want = list_of("run");
    want.push_back(zeal);
    set->choose(0, key("run"));
    check(sorted(want), "run or ze");
    // Clearing the filter also withdraws the choice of its level. The left side of the OR is then
    // empty and only the word found by the LIKE remains.
    set->clear_filter(0, 0);
    EXPECT_EQ(set->chosen(0), POSITION_NONE);
    check({zeal}, "cleared");
}

TEST_F(Levels, TwoFiltersNarrowInTurnAndAnEarlierChoiceClearsTheLater)
{
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    ASSERT_TRUE(set->allocate_navigation());
    EXPECT_EQ(set->marked_levels(), 2u);
    EXPECT_EQ(set->level_table(1).get(), t.keys.get());
    set->choose(0, key("noun"));
    set->choose(1, key("verb"));
    // "bat" is the only entry on both lists, so the second choice narrows the nouns down to that
    // one word.
    check({t.number_of("bat")}, "noun and verb");
    // The second level was already on verb, but a choice on the first clears it. The AND then has
    // an empty operand and yields nothing until the second level is chosen again.
    set->choose(0, key("verb"));
    EXPECT_EQ(set->chosen(1), POSITION_NONE);
    check({}, "the second level to choose again");
    set->choose(1, key("verb"));
    // With the same key on both levels the AND of the list with itself is the list unchanged.
    check(list_of("verb"), "verb and verb");
}

// Kind 3 lists every entry and marks the ones its condition holds; kind 2
// lists its left operand and marks what the right one holds.
TEST_F(Levels, TheMarkingConditionMarksTheListedEntries)
{
    // listed says which words the walk must give and marked which of them is_match must accept;
    // marked is only asked about words that are listed.
    struct Case {
        const char* name;
        bool marks;
        std::function<void(Levels&)> build;
        std::function<bool(const std::string&)> listed, marked;
    };
    const Case cases[] = {
        {"every entry, b marked", true,
            [](Levels& f) {
                f.like("b%");
                ASSERT_FALSE(f.set->add_operator(PLAN_ALL_LAST));
            },
            [](const std::string&) { return true; },
            [](const std::string& w) { return w[0] == 'b'; }},
        {"a words, those with t marked", true,
            [](Levels& f) {
                // The first pattern decides what is listed and the second what is marked: "about"
                // is listed and marked, "able" is listed only.
                f.like("a%");
                f.like("%t%");
                ASSERT_FALSE(f.set->add_operator(PLAN_LEFT));
            },
            [](const std::string& w) { return w[0] == 'a'; },
            [](const std::string& w) { return w.find('t') != std::string::npos; }},
        {"no marking node: every listed entry is a match", false, [](Levels& f) { f.like("t%"); },
            [](const std::string& w) { return w[0] == 't'; },
            [](const std::string&) { return true; }},
    };
    for (const Case& c : cases) {
        set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
        c.build(*this);
        ASSERT_TRUE(set->allocate_navigation());
        EXPECT_EQ(set->marks_matches(), c.marks) << c.name;
        std::vector<std::string> listed, marked, want_listed, want_marked;
        for (IndexPosition p = set->first(); !(p == POSITION_INVALID); p = set->next(p)) {
            const std::string w = t.word_list[size_t(set->ordinal(p))];
            listed.push_back(w);
            // These plans have no filter, so the matches themselves are level 0.
            if (set->is_match(0, p))
                marked.push_back(w);
        }
        for (const std::string& w : t.word_list)
            if (c.listed(w)) {
                want_listed.push_back(w);
                if (c.marked(w))
                    want_marked.push_back(w);
            }
        EXPECT_EQ(listed, want_listed) << c.name;
        EXPECT_EQ(marked, want_marked) << c.name;
        // A position that names no entry is not a match, and neither is an entry asked for on
        // level 1, which these plans do not have.
        EXPECT_FALSE(set->is_match(0, POSITION_NONE)) << c.name;
        EXPECT_FALSE(set->is_match(1, set->first())) << c.name;
    }
}

// On a marked level an entry is a match when choosing it leaves a marked
// entry among the listed ones; trying it keeps the level's own choice.
TEST_F(Levels, AnEntryOfAMarkedLevelIsAMatchWhenItsChoiceLeavesOne)
{
    struct Case {
        const char* name;
        std::function<void(Levels&)> build;
    };
    const Case cases[] = {
        {"every entry, chosen z words marked",
            [](Levels& f) {
                // The marking condition is the chosen list AND z%, while every entry is listed. In
                // the second case the chosen list alone is listed and z% marks within it.
                ASSERT_FALSE(f.set->add_filter(f.t.keys.get(), false));
                f.like("z%");
                ASSERT_FALSE(f.set->add_operator(PLAN_AND));
                ASSERT_FALSE(f.set->add_operator(PLAN_ALL_LAST));
            }},
        {"the chosen words, z words marked",
            [](Levels& f) {
                ASSERT_FALSE(f.set->add_filter(f.t.keys.get(), false));
                f.like("z%");
                ASSERT_FALSE(f.set->add_operator(PLAN_LEFT));
            }},
    };
    for (const Case& c : cases) {
        set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
        c.build(*this);
        ASSERT_TRUE(set->allocate_navigation());
        EXPECT_TRUE(set->marks_matches());
        // A standing choice that differs from some of the keys tried below, so that a try which
        // overwrote it would show up.
        set->choose(0, key("verb"));
        for (const char* k : {"noun", "run", "verb"}) {
            // A key counts as a match if at least one word on its list begins with z.
            bool want = false;
            for (int32_t n : t.key_lists[k])
                want = want || t.word_list[size_t(n)][0] == 'z';
            EXPECT_EQ(set->is_match(0, key(k)), want) << c.name << " " << k;
        }
        EXPECT_TRUE(set->is_match(0, key("noun"))) << c.name; // zeal is a noun
        // Trying kept the choice: no listed entry is a marked one.
        EXPECT_EQ(set->chosen(0), key("verb"));
        // With verb still chosen, entries are listed but none is marked. A choice left behind from
        // trying noun would make zeal count here.
        int32_t listed = 0, marked = 0;
        for (IndexPosition p = set->first(); !(p == POSITION_INVALID); p = set->next(p)) {
            ++listed;
            marked += set->is_match(1, p);
        }
        EXPECT_GT(listed, 0) << c.name;
        EXPECT_EQ(marked, 0) << c.name;
        // Once noun is really chosen, zeal itself is a match on level 1, the level of the words.
        set->choose(0, key("noun"));
        EXPECT_TRUE(set->is_match(1, t.words->number_to_position(t.number_of("zeal")))) << c.name;
    }
}

// A level after the one tried is open: its unchosen filter narrows nothing.
TEST_F(Levels, LaterLevelsDoNotNarrowTheTryOfAnEarlierOne)
{
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    ASSERT_FALSE(set->add_filter(t.keys.get(), false));
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    like("z%");
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    ASSERT_TRUE(set->allocate_navigation());
    // An unfilled filter normally holds for nothing, and the AND would then reject every key of
    // the first level. The try has to treat the second level as open to find zeal among the nouns.
    EXPECT_TRUE(set->is_match(0, key("noun")));
    EXPECT_FALSE(set->is_match(0, key("verb")));
    set->choose(0, key("noun"));
    // With noun chosen on level 0, noun on level 1 leaves zeal. The verb list shares only "bat"
    // with the nouns, which does not begin with z, so verb leaves nothing.
    EXPECT_TRUE(set->is_match(1, key("noun")));
    EXPECT_FALSE(set->is_match(1, key("verb")));
    // Trying changed nothing: the second level is still to choose.
    check({}, "second level open");
}

TEST(SearchResultSet, EmptyTableYieldsNothing)
{
    // A set without a table is valid: each way of moving through it answers with its end mark, and
    // a search for text finds nothing.
    Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(nullptr));
    EXPECT_EQ(set->first(), POSITION_INVALID);
    EXPECT_EQ(set->previous(POSITION_INVALID), POSITION_NONE);
    EXPECT_EQ(set->random(), POSITION_INVALID);
    IndexPosition p = POSITION_NONE;
    EXPECT_FALSE(set->find_text(u"a", 1, true, p));
    set.reset();
}

} // namespace
} // namespace quil

namespace quil {
namespace {

using namespace quil::test;

// A LIKE with expand set is narrowed by the character index behind the
// table: the same matches, fewer entries examined; a pattern that neither
// its prefix nor the index narrows fails. The writer leaves out lists of
// more than 2.5% of the entries, so here single letters and positions have
// none and letter pairs do.
TEST(SearchResultSetNarrowing, CharacterIndexListsJoinTheLike)
{
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    std::vector<std::string> words;
    // The words come from plain unsigned arithmetic, which wraps by definition, so they are the
    // same on every run. Their lengths go from 4 to 8 letters.
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        uint32_t x = uint32_t(i) * 2654435761u;
        for (int j = 0; j < 4 + i % 5; ++j, x = x * 1103515245u + 12345u)
            w += char('a' + (x >> 16) % 26);
        words.push_back(w);
    }
    // These give each pattern that is to be narrowed at least one sure match: "quizzes" for
    // "%qu%zz%", "squeezing" for "squ%" and "%ing", "quiz" for "qu%".
    for (const char* w : {"quiz", "quizzes", "squeezing", "jazzing"})
        words.push_back(w);
    test::TableWriter writer(1252, 0x409);
    ASSERT_FALSE(writer.enable_similar_words(true, false));
    for (const std::string& w : words)
        writer.add_entry(reinterpret_cast<const uint8_t*>(w.data()), uint32_t(w.size()), false,
            nullptr, 0, nullptr);
    int32_t header = writer.write(*db);
    ASSERT_EQ(header, 0);
    Ref<SourceListDocument> doc = Ref<SourceListDocument>::adopt(new SourceListDocument());
    Ref<BookDatabase> table = open_table(*db, *doc, header, "table=words");
    ASSERT_GT(table->header().following_tables, 0u);
    // The next table begins right after this one: its header record, the entry records and the
    // string records. With the header at 0, 40 entry records and 10 string records, that would be
    // record 51.
    uint32_t next
        = uint32_t(header) + table->header().entry_count + table->header().string_records + 1;
    Ref<BookDatabase> index = open_table(*db, *doc, int32_t(next), "character index");

    struct Walk {
        bool failed = false;
        std::vector<int32_t> matches;
        uint64_t examined = 0;
        uint32_t nodes = 0;
    };
    // Builds and walks a one-condition plan in a new set, so that nodes and examined entries
    // belong to this pattern alone. A refused condition is reported as failed with no matches, and
    // it is not walked.
    auto walk = [&](const char* pattern, bool expand) {
        Walk w;
        Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(table.get()));
        std::u16string p = u16(pattern);
        w.failed = set->add_text_condition(p.data(), uint32_t(p.size()), PLAN_LIKE, expand);
        w.nodes = set->node_count();
        // Cleared after the condition is built, so that only the entries visited by the walk are
        // compared.
        set->reset_examined();
        if (!w.failed)
            for (IndexPosition q = set->first(); !(q == POSITION_INVALID); q = set->next(q))
                w.matches.push_back(set->ordinal(q));
        w.examined = set->examined();
        set.reset();
        return w;
    };
    struct Case {
        const char* pattern;
        bool narrowed; // else the condition fails
        // Each list brings two nodes, itself and the AND that joins it to the plan. One LIKE with
        // two lists makes 1 + 2 * 2 = 5, with one list 3.
        uint32_t nodes;
    };
    const Case cases[] = {
        {"%qu%zz%", true, 5}, // two pairs: LIKE, list, AND, list, AND
        {"%ing", true, 5},
        {"qu%", true, 3}, // a prefix of two and one pair
        {"squ%", true, 5}, // a prefix of three, and the pairs "sq" and "qu"
        {"%zz%", false, 0}, // one pair and no prefix
        {"_q%z%", false, 0}, // only single letters and positions
        {"%z%", false, 0},
    };
    for (const Case& c : cases) {
        // The same pattern without expand is the reference: it may look at more entries but must
        // find the same ones.
        Walk plain = walk(c.pattern, false);
        Walk narrowed = walk(c.pattern, true);
        EXPECT_EQ(!narrowed.failed, c.narrowed) << c.pattern;
        if (!c.narrowed)
            continue;
        EXPECT_EQ(narrowed.nodes, c.nodes) << c.pattern;
        EXPECT_EQ(narrowed.matches, plain.matches) << c.pattern;
        // Guards against a comparison of two empty lists, which would succeed without showing
        // anything.
        EXPECT_FALSE(plain.matches.empty()) << c.pattern;
    }
    // An infix pattern visits far fewer entries through the lists.
    EXPECT_LT(walk("%qu%zz%", true).examined * 4, walk("%qu%zz%", false).examined);
    // Let go in the reverse order of opening, the tables before the document they were opened
    // with, and all of them while the database is still there.
    index.reset();
    table.reset();
    doc.reset();
}

} // namespace
} // namespace quil
