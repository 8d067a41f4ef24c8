// Select statements as a table: rewriting, statuses 19 and 20, aliases,
// quoted sources, "<>", "is null", "?", negation, and the plans they build
// over the written dictionary.
#include "database/select_language.h"
#include "script/script_value.h"
#include "testsupport/dictionary/search_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace quil::test;

// Runs select statements against a small fixture dictionary and compares the results with
// predicates evaluated over the fixture's own word list. SelectFixture joins the parts a query
// needs: the document, Links for sources given as quoted texts and Fields for tagged columns. A
// statement that succeeds yields a result set holding a plan, which is walked by position and
// turned back into words; one that fails must leave the set null. The plan test drives
// QueryCompiler directly to see the rewritten condition and the node kinds. The remaining tests
// cover late filters, replaced results and size limits.
class Fields : public QueryFieldResolver {
public:
    int32_t field_tag(BookDatabase&, BookDatabase&, const char16_t* name, uint32_t length) override
    {
        // "gloss" is the one name with a tag; other names get 255. The case `color is null`
        // depends on that answer and must end in status 20.
        return std::u16string(name, length) == u"gloss" ? TAG_GLOSS : 255;
    }
};

// Opens the single quoted source the statements may use. The table pointer is borrowed, so the
// table has to outlive this object.
class Links : public QueryLinkOpener {
public:
    explicit Links(BookDatabase* table)
        : m_table(table)
    {
    }
    Ref<DataSource> open_link(const SharedWString& link, const OebLink&) override
    {
        // A null result is how an unopenable source is reported; 'elsewhere.book' takes this path
        // and the statement ends in status 20.
        if (narrow(link) != "dict.book")
            return nullptr;
        return Ref<DataSource>(m_table);
    }

private:
    BookDatabase* m_table;
};

struct SelectFixture : ::testing::Test {
    // Member order matters: links reads t.words while it is being initialized, and services stores
    // the addresses of links and fields. With t first, the tables also outlive the borrowed
    // pointer in links.
    SearchTables t;
    Fields fields;
    Links links {t.words.get()};
    QueryServices services {&links, &fields};

    // Returns the status and leaves the plan in set. The text is passed as pointer and length, so
    // the length has to come from the converted UTF-16 string and not from the query's bytes.
    int32_t run(const std::string& query, Ref<SearchResultSet>& set)
    {
        std::u16string q = u16(query);
        return execute_query(q.data(), uint32_t(q.size()), t.doc.get(), set, services);
    }
    // Walks the plan with first and next until POSITION_INVALID, and uses the ordinal of each
    // position as an index into word_list. The limit of 1000 words turns a walk that never ends
    // into a failed comparison instead of a hanging test.
    std::vector<std::string> matches(SearchResultSet& set)
    {
        std::vector<std::string> out;
        for (IndexPosition p = set.first(); !(p == POSITION_INVALID) && out.size() < 1000;
             p = set.next(p))
            out.push_back(t.word_list[size_t(set.ordinal(p))]);
        return out;
    }
    // Builds the expected words by asking the predicate about each entry number and word. It goes
    // in word_list order, so comparing with matches checks the order of the walk as well as its
    // content.
    std::vector<std::string> where(const std::function<bool(int32_t, const std::string&)>& f)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < t.word_list.size(); ++i)
            if (f(int32_t(i), t.word_list[i]))
                out.push_back(t.word_list[i]);
        return out;
    }
};

TEST_F(SelectFixture, StatementsAsATable)
{
    // rfind with start 0 can only match at the front, which makes this a prefix test. The lambda
    // keeps just the pointer, which is enough because the callers pass string literals.
    auto starts = [](const char* p) {
        return [p](int32_t, const std::string& w) { return w.rfind(p, 0) == 0; };
    };
    struct Case {
        std::string query;
        int32_t status;
        std::function<bool(int32_t, const std::string&)> want; // none: the plan is not walked
    };
    // Some expectations are particular to this language. `gloss is null` selects the entries for
    // which has_gloss is true, and `is not null` selects the others. An unfilled `?` on pos gives
    // a valid plan without matches, while on orth it is status 20. A key that has no entries, such
    // as 'adverb', gives an empty result and no error. `__qst_bwhere` in place of `where` keeps
    // every word in the result, but after `where` it is a syntax error.
    const std::vector<Case> cases = {
        {"SELECT * FROM words", 0, [](int32_t, const std::string&) { return true; }},
        {"select * from words where orth like 'ab%'", 0, starts("ab")},
        {"SELECT * FROM 'dict.book' AS tab WHERE tab LIKE 'ab%'", 0, starts("ab")},
        {"SeLeCt * FrOm 'dict.book' As tab wHeRe tab LiKe 'be%'", 0, starts("be")},
        // The alias is compared exactly: "TAB" names a table of that name, which does not exist.
        {"SELECT * FROM 'dict.book' AS tab WHERE TAB LIKE 'ab%'", 20, nullptr},
        {"select * from words as w where w like 'a%' and orth <> 'abc'", 0,
            [](int32_t, const std::string& w) { return w[0] == 'a' && w != "abc"; }},
        {"select * from words where orth != 'abc' and orth like 'ab%'", 0,
            [](int32_t, const std::string& w) { return w.rfind("ab", 0) == 0 && w != "abc"; }},
        {"select * from words where orth = 'bat' or orth = 'tea'", 0,
            [](int32_t, const std::string& w) { return w == "bat" || w == "tea"; }},
        {"select * from words where orth = 'it''s'", 0,
            [](int32_t, const std::string& w) { return w == "it's"; }},
        {"select * from words where not orth like 'a%'", 0,
            [](int32_t, const std::string& w) { return w[0] != 'a'; }},
        {"select * from words where not (orth like 'a%' or orth like 'm%')", 0,
            [](int32_t, const std::string& w) { return w[0] != 'a' && w[0] != 'm'; }},
        {"select * from words where orth anagram_of 'tea'", 0,
            [](int32_t, const std::string& w) {
                // These are the words of the fixture made of exactly the letters a, e and t; the
                // word itself counts as its own anagram.
                return w == "ate" || w == "eat" || w == "eta" || w == "tea";
            }},
        {"select * from words where orth not anagram_of 'tea' and orth like '_a_'", 0,
            [](int32_t, const std::string& w) {
                // Of ate, eat, eta and tea only "eat" has its 'a' in the middle, so it is the only
                // word that the negated anagram takes away from the '_a_' matches.
                return w.size() == 3 && w[1] == 'a' && w != "eat";
            }},
        {"select * from words where gloss is null", 0,
            [&](int32_t n, const std::string&) { return t.has_gloss(n); }},
        {"select * from words where gloss is not null and orth like 'b%'", 0,
            [&](int32_t n, const std::string& w) { return !t.has_gloss(n) && w[0] == 'b'; }},
        {"select * from words where pos = 'noun'", 0,
            [&](int32_t n, const std::string&) {
                // key_lists holds entry numbers and not words, so the search is for n, the same
                // number that where counts.
                auto& l = t.key_lists["noun"];
                return std::find(l.begin(), l.end(), n) != l.end();
            }},
        {"select * from words where pos <> 'noun' and orth like 'b%'", 0,
            [&](int32_t n, const std::string& w) {
                auto& l = t.key_lists["noun"];
                return w[0] == 'b' && std::find(l.begin(), l.end(), n) == l.end();
            }},
        {"select * from words where pos = 'adverb'", 0,
            [](int32_t, const std::string&) { return false; }},
        {"select * from words where orth = others", 0,
            [](int32_t, const std::string& w) {
                // The right side is a table name, so orth is compared with the keys of that table.
                // These five words are the ones found in both tables, and they explain the next
                // case: among the words in e, "eat" is in others and drops out under `<>`, leaving
                // "eta".
                return w == "abc" || w == "bat" || w == "eat" || w == "mb1" || w == "tea";
            }},
        {"select * from words, others as o where orth <> o and orth like 'e%'", 0,
            [](int32_t, const std::string& w) { return w == "eta"; }},
        {"select * from words where pos = ?", 0, [](int32_t, const std::string&) { return false; }},
        {"select * from words where __qst_bwhere orth like 'a%'", 19, nullptr},
        {"select * from words __qst_bwhere orth like 'a%'", 0,
            [](int32_t, const std::string&) { return true; }},
        // Syntax errors.
        {"", 19, nullptr},
        {"select orth from words", 19, nullptr},
        {"select * words", 19, nullptr},
        {"select * from words where", 19, nullptr},
        {"select * from words where orth < 'b'", 19, nullptr},
        {"select * from words where orth > 'b'", 19, nullptr},
        {"select * from words where orth <= 'b'", 19, nullptr},
        {"select * from words where orth <> null", 19, nullptr},
        {"select * from words where orth like", 19, nullptr},
        {"select * from words where 'a' like orth", 19, nullptr},
        {"select * from words where orth like 'a%' orth like 'b%'", 19, nullptr},
        {"select * from words where orth like 'a%' and", 19, nullptr},
        {"select * from words where orth and orth", 19, nullptr},
        {"select * from words where orth like 2", 19, nullptr},
        {"select * from words where orth like 'a' + 'b'", 19, nullptr},
        {"select * from words where orth like eval('x')", 19, nullptr},
        {"select * from words where orth like 'a%'; orth = 'b'", 19, nullptr},
        {"select * from 'dict.book' where orth like 'a%'", 19, nullptr},
        // Unknown tables and conditions that cannot be built.
        {"select * from nosuch", 20, nullptr},
        {"select *", 20, nullptr},
        {"select * from 'elsewhere.book' as b", 20, nullptr},
        {"select * from words where nosuch like 'a%'", 20, nullptr},
        {"select * from words where orth = ?", 20, nullptr},
        {"select * from words where pos = others", 20, nullptr},
        {"select * from words where orth like others", 20, nullptr},
        {"select * from words where color is null", 20, nullptr},
        {"select * from words where orth anagram_of 'tea%x'", 20, nullptr},
    };
    for (const Case& c : cases) {
        Ref<SearchResultSet> set;
        int32_t status = run(c.query, set);
        // EXPECT with the query as message lets the rest of the table run and names the statement
        // that failed.
        EXPECT_EQ(status, c.status) << c.query;
        if (status != 0) {
            EXPECT_EQ(set, nullptr) << c.query;
            continue;
        }
        // This has to be an ASSERT, since the walk below dereferences the set.
        ASSERT_NE(set, nullptr) << c.query;
        if (c.want) {
            EXPECT_EQ(matches(*set), where(c.want)) << c.query;
        }
        set.reset();
    }
    // The query statuses double as script error numbers, so the message is looked up with the same
    // constant the query returns.
    EXPECT_STREQ(script_error_text(QUERY_SYNTAX), "Error: Syntax error in SQL request");
    EXPECT_STREQ(script_error_text(QUERY_UNKNOWN),
        "Error: Unknown object (table or column) referenced in SQL request");
}

TEST_F(SelectFixture, RewritingAndPlanKinds)
{
    struct Case {
        const char* query;
        // The text after rewriting, compared character by character, including the blank at its
        // end. Keywords become operators here: `like` turns into >>>, `not like` into >> and `not
        // anagram_of` into !==.
        const char* condition;
        // Node kinds in the order the plan stores them, operands before their operator: `a or b`
        // gives a, b, PLAN_OR. Negation leaves no node of its own. It is pushed into the
        // conditions, so `not (x and y)` becomes not-x, not-y, PLAN_OR.
        std::vector<int32_t> kinds;
    };
    const Case cases[] = {
        {"select * from words where orth like 'a%'", "orth >>> 'a%' ", {PLAN_LIKE}},
        {"select * from words where orth not like 'a%'", "orth >> 'a%' ", {PLAN_NOT_LIKE}},
        {"select * from words where orth not anagram_of 'tea'", "orth !== 'tea' ",
            {PLAN_NOT_LETTERS}},
        {"select * from words where gloss is not null", "gloss == __qst_notnull ",
            {PLAN_LACKS_TAG}},
        {"select * from words where orth <> 'a' or orth = 'b'", "orth != 'a' || orth == 'b' ",
            {PLAN_NOT_EQUAL, PLAN_EQUAL, PLAN_OR}},
        {"select * from words where not (orth like 'a%' and orth like '%b')",
            "1^ ( orth >>> 'a%' && orth >>> '%b' ) ", {PLAN_NOT_LIKE, PLAN_NOT_LIKE, PLAN_OR}},
        {"select * from words where pos = ?", "pos == __qst_question ", {PLAN_IN_LIST}},
        {"select * from words __qst_bwhere orth like 'a%'", "-(orth >>> 'a%' )",
            {PLAN_LIKE, PLAN_ALL_LAST}},
    };
    for (const Case& c : cases) {
        QueryCompiler compiler(t.doc.get(), services);
        std::u16string q = u16(c.query);
        // The compiler fills a set that the caller provides, unlike execute_query, which hands one
        // back. The test therefore creates the set itself.
        Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(nullptr));
        // Stops on failure, because the condition and nodes read below are only meaningful for a
        // statement that compiled.
        ASSERT_EQ(compiler.run(q.data(), uint32_t(q.size()), *set), 0) << c.query;
        EXPECT_EQ(compiler.condition(), u16(c.condition)) << c.query;
        std::vector<int32_t> kinds;
        for (uint32_t i = 0; i < set->node_count(); ++i)
            kinds.push_back(set->node(i).kind);
        EXPECT_EQ(kinds, c.kinds) << c.query;
        set.reset();
    }
    // Quote escaping: '' is one quote, a backslash stays a backslash.
    std::u16string q = u"x 'it''s \\ ok' \"a'b\"";
    // Both literals are escaped once more for C++: the input holds one backslash and the result
    // two. The single quote within the double-quoted text is left as it is.
    EXPECT_EQ(
        QueryCompiler::escape_quotes(q.data(), uint32_t(q.size())), u"x 'it\\'s \\\\ ok' \"a'b\"");
    // Sources: identifiers with and without alias, quoted texts with one.
    QueryCompiler compiler(t.doc.get(), services);
    // The statement lists four items but three sources are expected: the last item adds none and
    // does not make rewrite fail.
    ASSERT_TRUE(compiler.rewrite(u"select * from words as w, 'x.book' as b, others, ''"));
    ASSERT_EQ(compiler.sources().size(), 3u);
    // An identifier is stored with the prefix `$table=`, and without an alias its own name serves
    // as one, as for others below. A quoted text is stored unchanged.
    EXPECT_EQ(compiler.sources()[0],
        std::make_pair(std::u16string(u"$table=words"), std::u16string(u"w")));
    EXPECT_EQ(
        compiler.sources()[1], std::make_pair(std::u16string(u"x.book"), std::u16string(u"b")));
    EXPECT_EQ(compiler.sources()[2],
        std::make_pair(std::u16string(u"$table=others"), std::u16string(u"others")));
}

TEST_F(SelectFixture, FilterOfAQuestionMarkIsFilledByTheCaller)
{
    Ref<SearchResultSet> set;
    ASSERT_EQ(run("select * from words where pos = ? and orth like 'b%'", set), 0);
    // The one `?` makes one filter, which is what makes index 0 valid in set_filter below.
    ASSERT_EQ(set->filter_count(), 1u);
    IndexPosition p;
    // The position comes from the key table, not the word table, because the filter selects the
    // list of entries kept under a key.
    ASSERT_TRUE(t.keys->search_key(u"verb", 4, p, false));
    // Must come before the walk. The compiled plan is reused as it is, and with "verb" filled in
    // only the words in b under that key remain.
    set->set_filter(0, p, 0);
    EXPECT_EQ(matches(*set), (std::vector<std::string> {"bat", "beat"}));
    set.reset();
}

TEST_F(SelectFixture, ResultIsReplacedAndReleased)
{
    Ref<SearchResultSet> set;
    ASSERT_EQ(run("select * from words where orth like 'a%'", set), 0);
    // The second reference keeps the first set alive across the next query. Without it the new set
    // could get the same address, and the comparison below would prove nothing.
    Ref<SearchResultSet> old = set;
    ASSERT_EQ(run("select * from words where orth like 'b%'", set), 0);
    EXPECT_NE(set, old);
    EXPECT_EQ(old->references(), 1); // the query let go of the old set
    old.reset();
    // set still holds the 'b%' result here, so this shows that a failing query also clears what an
    // earlier one left.
    ASSERT_EQ(run("select * from nosuch", set), 20);
    EXPECT_EQ(set, nullptr);
}

TEST_F(SelectFixture, UnboundedStatementsFailInsteadOfGrowing)
{
    Ref<SearchResultSet> set;
    // The parentheses are balanced, so the syntax error can only come from the depth of nesting.
    std::string deep = "select * from words where ";
    for (int i = 0; i < 2000; ++i)
        deep += "(";
    deep += "orth like 'a%'";
    for (int i = 0; i < 2000; ++i)
        deep += ")";
    EXPECT_EQ(run(deep, set), 19);
    // 2000 is an even number of negations, so the statement would mean plain `like 'a%'` if its
    // length were accepted.
    std::string nots = "select * from words where ";
    for (int i = 0; i < 2000; ++i)
        nots += "not ";
    nots += "orth like 'a%'";
    EXPECT_EQ(run(nots, set), 19);
    // 5000 comparisons, a0 to a4999, without any nesting. The status differs from the cases above:
    // the text is valid syntax, but its plan cannot be built, which gives 20.
    std::string wide = "select * from words where orth = 'a0'";
    for (int i = 1; i < 5000; ++i)
        wide += " or orth = 'a" + std::to_string(i) + "'";
    EXPECT_EQ(run(wide, set), 20);
    std::string sources = "select * from words";
    for (int i = 0; i < 100; ++i)
        sources += ", others";
    EXPECT_EQ(run(sources, set), 19);
    // The four statements share one set, and it must still be null after the last of them.
    EXPECT_EQ(set, nullptr);
    // Within the bounds, a long OR list works.
    std::string fine = "select * from words where orth = 'bat'";
    // Makes 101 comparisons in total, of which only 'bat' names a word in the table.
    for (int i = 0; i < 100; ++i)
        fine += " or orth = 'x" + std::to_string(i) + "'";
    ASSERT_EQ(run(fine, set), 0);
    EXPECT_EQ(matches(*set), (std::vector<std::string> {"bat"}));
    set.reset();
}

} // namespace
} // namespace quil
