// Token tables of every language: token codes, longest matches, cut strings,
// table switches and buffer-end continuation.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "script/token_scanner.h"

using namespace quil;

namespace {

// Runs texts through the scanner with the five table sets and checks the codes and the pieces of
// text that come out. The helper tokens plays the consumer: it clears the scanner, scans one
// token, records it as a Tok, and changes table when the token's info asks for it. The helper
// single reduces that to one code for texts that must form a single token. Other tests drive the
// scanner directly to check limits, table choice and tokens that span buffers. The last test
// compares it with Walk, a plain unit-by-unit reading of the same tables, over generated texts.
struct Tok {
    int code;
    std::u16string text;
    bool operator==(const Tok& o) const { return code == o.code && text == o.text; }
};

// Gives failed comparisons a readable form. Each unit is narrowed to one char, so only ASCII text
// prints as it was written.
std::ostream& operator<<(std::ostream& os, const Tok& t)
{
    return os << t.code << ":" << std::string(t.text.begin(), t.text.end());
}

// Cuts a whole text into tokens (no-token stops the walk with code -1).
std::vector<Tok> tokens(const TokenTableSet& set, const std::u16string& s)
{
    TokenScanner sc;
    sc.load_tables(set);
    std::vector<Tok> out;
    int32_t pos = 0;
    int32_t n = int32_t(s.size());
    while (pos < n) {
        // The scanner keeps its state between scans so that a token can continue. Without this
        // call the next token would start in the state where the last one ended.
        sc.begin_token();
        int32_t start = pos;
        // The limit is counted down and ends a token when it reaches 0. Starting from -1 it moves
        // away from 0, so the token has no length limit.
        int32_t limit = -1;
        sc.scan(s.data(), pos, n - pos, limit);
        out.push_back({sc.accept_code(), s.substr(start, pos - start)});
        // The result is recorded before this check, so a failed text ends with a Tok of code -1.
        // The test for an unmoved position keeps an empty token from repeating forever.
        if (sc.accept_code() < 0 || pos == start)
            break;
        const TokenInfo* info = sc.info(sc.accept_code());
        // A switching token decides which table reads the text after it, as when a tag's opening
        // leads into its attributes. The change must come before the next scan.
        if (info && info->switches())
            sc.select_table(info->next_table);
    }
    return out;
}

int single(const TokenTableSet& set, const std::u16string& s)
{
    auto t = tokens(set, s);
    // The value -100 means that the text split up or was not used to its end, which keeps that
    // case apart from a scan that gave -1.
    if (t.size() != 1 || t[0].text != s)
        return -100;
    return t[0].code;
}

} // namespace

TEST(ScriptTokens, EveryOperatorIsOneToken)
{
    struct {
        const char16_t* text;
        int code;
        int id;
    } cases[] = {
        {u":", 0, 22},
        {u";", 1, 21},
        {u",", 2, 23},
        {u".", 3, 24},
        {u"}", 4, 19},
        {u"{", 5, 20},
        {u"]", 6, 25},
        {u"[", 7, 26},
        {u")", 8, 27},
        {u"(", 9, 28},
        {u"?", 10, 29},
        {u"~", 32, 51},
        {u"=", 11, 30},
        {u"==", 36, 54},
        {u"===", 35, 53},
        {u"!", 33, 52},
        {u"!=", 30, 49},
        {u"!==", 34, 66},
        {u"-", 26, 45},
        {u"--", 27, 46},
        {u"-=", 12, 31},
        {u"+", 29, 48},
        {u"++", 28, 47},
        {u"+=", 13, 32},
        {u"%", 23, 42},
        {u"%=", 14, 33},
        {u"/", 25, 44},
        {u"/=", 15, 34},
        {u"*", 24, 43},
        {u"*=", 16, 35},
        {u"&", 45, 63},
        {u"&&", 44, 62},
        {u"&=", 17, 36},
        {u"|", 47, 65},
        {u"||", 46, 64},
        {u"|=", 18, 37},
        {u"^", 31, 50},
        {u"^=", 22, 41},
        {u">", 41, 59},
        {u">=", 37, 55},
        {u">>", 40, 58},
        {u">>=", 20, 39},
        {u">>>", 39, 57},
        {u">>>=", 19, 38},
        {u"<", 43, 61},
        {u"<=", 38, 56},
        {u"<<", 42, 60},
        {u"<<=", 21, 40},
    };
    // This scanner is used just to look up infos; single makes its own for the scanning.
    TokenScanner sc;
    sc.load_tables(SCRIPT_TOKENS);
    for (auto& c : cases) {
        // An operator that begins with a shorter one must still come out whole: ">>>=" gives 19,
        // not the 39 of ">>>" followed by an "=".
        EXPECT_EQ(single(SCRIPT_TOKENS, c.text), c.code)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        // The accept code is the index of the info, while id is a separate number: ">" has code 41
        // and id 59.
        EXPECT_EQ(sc.info(c.code)->id, c.id);
        EXPECT_EQ(sc.info(c.code)->kind, TOKEN_PLAIN);
    }
}

TEST(ScriptTokens, NamesNumbersStringsAndBlanks)
{
    struct {
        const char16_t* text;
        int code;
    } cases[] = {
        {u"abc_9", 48},
        {u"_x", 48},
        {u"123", 50},
        {u"0", 51},
        {u"017", 51},
        {u"0x1fA", 52},
        {u"1.", 49},
        {u"1.5", 49},
        {u".5", 49},
        {u"1.5e+3", 49},
        {u"2E7", 49},
        {u"08.5", 49},
        {u"'a\\'b'", 55},
        {u"\"x\\x4y\"", 55},
        {u"\"\\101\"", 55},
        {u"'it\\?'", 55},
        {u"\n", 53},
        {u"\r", 53},
        {u"\r\n", 53},
        {u"\n\r", 53},
        {u" \t ", 54},
    };
    // The rows hold near neighbours on purpose. "017" is 51, yet "08.5" is 49 because the point
    // makes it a fraction, and a line break of two units is one token in either order.
    for (auto& c : cases)
        EXPECT_EQ(single(SCRIPT_TOKENS, c.text), c.code)
            << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    TokenScanner sc;
    sc.load_tables(SCRIPT_TOKENS);
    EXPECT_EQ(sc.info(48)->id, 74);
    EXPECT_EQ(sc.info(49)->id, 75);
    EXPECT_EQ(sc.info(55)->id, 77);
    // Line breaks and blanks still come out as tokens; it is their kind that tells a consumer to
    // pass over them.
    EXPECT_TRUE(sc.info(53)->skipped());
    EXPECT_TRUE(sc.info(54)->skipped());
}

TEST(ScriptTokens, NoTokenCasesAndSplits)
{
    // No token: "0x" without digits, an exponent without digits, 08, a bad escape, odd characters.
    for (const char16_t* s :
        {u"0xg", u"5e", u"1.5e+", u"08", u"'a\\qb'", u"#", u"@", u"`", u"\\", u"$a", u"\u00e9"}) {
        auto t = tokens(SCRIPT_TOKENS, s);
        ASSERT_FALSE(t.empty());
        // The check is on the last entry because a text may yield good tokens before the scan
        // fails.
        EXPECT_EQ(t.back().code, -1) << std::string(s, s + std::char_traits<char16_t>::length(s));
    }
    // 0X1F: an octal zero followed by an identifier.
    EXPECT_EQ(tokens(SCRIPT_TOKENS, u"0X1F"), (std::vector<Tok> {{51, u"0"}, {48, u"X1F"}}));
    // A string cut by a line break is a string token without its closing quote.
    EXPECT_EQ(tokens(SCRIPT_TOKENS, u"\"ab\ncd"),
        (std::vector<Tok> {{55, u"\"ab"}, {53, u"\n"}, {48, u"cd"}}));
    // The operator takes all four of its units and leaves b for the next token.
    EXPECT_EQ(tokens(SCRIPT_TOKENS, u"a>>>=b"),
        (std::vector<Tok> {{48, u"a"}, {19, u">>>="}, {48, u"b"}}));
    EXPECT_EQ(
        tokens(SCRIPT_TOKENS, u"x!==y"), (std::vector<Tok> {{48, u"x"}, {34, u"!=="}, {48, u"y"}}));
}

TEST(ScriptTokens, EmptyBufferAndContinuation)
{
    TokenScanner sc;
    sc.load_tables(SCRIPT_TOKENS);
    sc.begin_token();
    int32_t pos = 0, limit = 5;
    // With no units the scan returns at once. The limit of 5 is not used up, so the token is not
    // complete, and the start state has no code to give.
    EXPECT_FALSE(sc.scan(u"", pos, 0, limit));
    EXPECT_EQ(sc.accept_code(), -1);
    // ">>" then ">=" in a second buffer: one token ">>>=".
    const char16_t* a = u">>";
    const char16_t* b = u">=;";
    sc.begin_token();
    pos = 0;
    limit = -1;
    // The units ran out while ">>" could still grow, so the scan returns false although 40 is
    // already set as the code if nothing follows.
    EXPECT_FALSE(sc.scan(a, pos, 2, limit));
    EXPECT_EQ(sc.accept_code(), 40);
    // The position restarts because b is a separate buffer. There is no begin_token here, since
    // the state reached after ">>" must carry over.
    pos = 0;
    EXPECT_TRUE(sc.scan(b, pos, 3, limit));
    EXPECT_EQ(sc.accept_code(), 19);
    // Only ">=" is taken from the second buffer; the ";" stays for the next token.
    EXPECT_EQ(pos, 2);
    // The limit ends a token early.
    sc.begin_token();
    pos = 0;
    // Four letters are available, but the count falls from 2 to 0 after "ab", which ends the name
    // there.
    limit = 2;
    EXPECT_TRUE(sc.scan(u"abcd", pos, 4, limit));
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(sc.accept_code(), 48);
}

TEST(MarkupTokens, TagsAttributesTextAndComments)
{
    // The text passes through several tables: tags, attributes, plain text and a comment. Two
    // results are easy to misjudge: the unquoted value takes the slash and becomes "1/", and the
    // comment's closing "-->" belongs to the token of its text.
    auto t = tokens(MARKUP_TOKENS, u"<p class=\"a b\" x=1/>hi &amp; <!-- c --></P>");
    std::vector<Tok> want = {
        {6, u"<"},
        {17, u"p"},
        {12, u" "},
        {17, u"class"},
        {13, u"="},
        {10, u"\"a b\""},
        {12, u" "},
        {17, u"x"},
        {13, u"="},
        {16, u"1/"},
        {15, u">"},
        {9, u"hi"},
        {7, u" "},
        {8, u"&amp;"},
        {7, u" "},
        {4, u"<!--"},
        {1, u" c -->"},
        {5, u"</"},
        {17, u"P"},
        {15, u">"},
    };
    EXPECT_EQ(t, want);
    TokenScanner sc;
    sc.load_tables(MARKUP_TOKENS);
    // Loading a set selects its start table, which is 6 for markup.
    EXPECT_EQ(sc.current_table(), 6u);
    EXPECT_EQ(sc.info(6)->id, 5);
    EXPECT_EQ(sc.info(8)->id, 16);
    EXPECT_EQ(sc.info(14)->id, 9);
}

TEST(MarkupTokens, RawTextAndSkipTables)
{
    TokenScanner sc;
    sc.load_tables(MARKUP_TOKENS);
    struct {
        uint32_t table;
        const char16_t* text;
        int code;
        int len;
    } cases[] = {
        {0, u"if (a<b) x();</script>", 18, 15},
        {3, u"junk here>rest", 0, 10},
        {2, u" = 'v w' x", 11, 9},
        {4, u"a -- b -->x", 1, 10},
        {6, u"<?xml", 2, 2},
        {6, u"<!DOCTYPE", 3, 2},
    };
    for (auto& c : cases) {
        // Loading again returns to the start table, so each row selects its table from the same
        // position.
        sc.load_tables(MARKUP_TOKENS);
        sc.select_table(c.table);
        sc.begin_token();
        int32_t pos = 0, limit = -1;
        int32_t n = int32_t(std::char_traits<char16_t>::length(c.text));
        // In the first row the "<" of "a<b" does not end the raw text; the 13 units before the
        // closing tag and its "</" make 15. In the third row the blank after the quoted value is
        // taken as well, giving 9.
        sc.scan(c.text, pos, n, limit);
        EXPECT_EQ(sc.accept_code(), c.code) << c.table;
        EXPECT_EQ(pos, c.len) << c.table;
    }
}

TEST(ServerPageTokens, LiteralAndScript)
{
    // A "%" or "<" standing alone does not open a script, so the whole text stays one literal.
    EXPECT_EQ(tokens(SERVER_PAGE_TOKENS, u"a % < b"), (std::vector<Tok> {{1, u"a % < b"}}));
    EXPECT_EQ(tokens(SERVER_PAGE_TOKENS, u"<%x%>t"),
        (std::vector<Tok> {{2, u"<%"}, {0, u"x%>"}, {1, u"t"}}));
    // The script part has no closing "%>", so the units run out in a state that has no code.
    auto t = tokens(SERVER_PAGE_TOKENS, u"<%x");
    EXPECT_EQ(t.back().code, -1);
}

TEST(WordAndLineTokens, Runs)
{
    EXPECT_EQ(tokens(WORD_TOKENS, u"ab <i>c&eacute; d"),
        (std::vector<Tok> {{3, u"ab"}, {4, u" "}, {2, u"<i>"}, {3, u"c"}, {0, u"&eacute;"},
            {4, u" "}, {3, u"d"}}));
    // A "<" without its ">" forms no token, though the word before it does.
    EXPECT_EQ(tokens(WORD_TOKENS, u"a<b").back().code, -1);
    EXPECT_EQ(tokens(TEXT_LINE_TOKENS, u"ab  \tc\r\n\n\u00e9"),
        (std::vector<Tok> {
            {0, u"ab"}, {2, u"  \t"}, {0, u"c"}, {3, u"\r\n"}, {3, u"\n"}, {0, u"\u00e9"}}));
    // Two spaces alone give code 1, while the run with a tab in the check above gives 2.
    EXPECT_EQ(
        tokens(TEXT_LINE_TOKENS, u"a  b"), (std::vector<Tok> {{0, u"a"}, {1, u"  "}, {0, u"b"}}));
    EXPECT_EQ(tokens(TEXT_LINE_TOKENS, u"\x01").back().code, -1);
}

namespace {

// The tables walked one unit at a time, as their layout says: the result
// that scan must give however it takes the units.
struct Walk {
    const TokenTableSet* set;
    uint32_t table;
    // State and accept code stay in the object between steps, so a token can be walked over
    // several pieces. The test clears both before each token.
    int32_t state = 0;
    int32_t accept = -1;

    // Has the same contract as scan: true when the token is complete, false when the units ran out
    // first, with position and limit moved by the units taken.
    bool step(const char16_t* text, int32_t& position, int32_t available, int32_t& limit)
    {
        const int8_t* moves = set->transitions[table];
        const uint8_t* classes = set->classes[table];
        const uint32_t width = set->widths[table];
        for (; available > 0; --available) {
            char16_t c = text[position];
            // A state is a row of width entries and a unit's class is the column. Units from 128
            // up share class entry 128.
            int32_t move = moves[classes[c < 128 ? c : 128] + width * uint32_t(state)];
            // A move of -1 ends the token before this unit, which is not consumed. The code comes
            // from the last column of the state's row.
            if (move == -1) {
                accept = moves[width * uint32_t(state) + width - 1];
                return true;
            }
            ++position;
            // A move of -2 or less consumes the unit and carries the code itself: -2 gives 0 and
            // -21 gives 19.
            if (move <= -2) {
                accept = -move - 2;
                return true;
            }
            state = move;
            if (--limit == 0) {
                accept = moves[width * uint32_t(state) + width - 1];
                return true;
            }
        }
        // The code is set even though the token may go on, so a caller at the end of the text
        // knows what it has.
        accept = moves[width * uint32_t(state) + width - 1];
        return limit == 0;
    }
};

} // namespace

// Every table of every set over texts of the units its rules name (long
// runs, wide units, limits, texts cut into pieces): scan gives the walk's
// tokens, positions, limits, states and results.
TEST(TokenScanner, RunsGiveWhatTheUnitWalkGives)
{
    const TokenTableSet* sets[]
        = {&SCRIPT_TOKENS, &MARKUP_TOKENS, &SERVER_PAGE_TOKENS, &WORD_TOKENS, &TEXT_LINE_TOKENS};
    const std::u16string alphabet = u"<</>!?-=&#;'\"% \t\r\naZ09x._\u00e9\u3042\u200c*+()";
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The upper half is returned because the low bits of such a generator repeat after short
        // periods. Results lie between 0 and 65535.
        return seed >> 16;
    };
    uint32_t tokens_checked = 0;
    for (const TokenTableSet* set : sets) {
        for (uint32_t table = 0; table < set->table_count; ++table) {
            for (int round = 0; round < 150; ++round) {
                std::u16string text;
                const uint32_t length = next() % 200;
                while (text.size() < length) {
                    // Runs of one unit as well as mixed units.
                    char16_t u = alphabet[next() % alphabet.size()];
                    // One time in four the unit is repeated 0 to 39 times, which reaches the
                    // scanner's run handling. The text can therefore end up longer than length.
                    text.append(next() % 4 == 0 ? next() % 40 : 1, u);
                }
                TokenScanner sc;
                sc.load_tables(*set);
                sc.select_table(table);
                Walk walk {set, table};
                int32_t position = 0;
                const int32_t n = int32_t(text.size());
                while (position < n) {
                    sc.begin_token();
                    walk.state = 0;
                    walk.accept = -1;
                    // About one token in three gets a limit from 0 to 7. A limit of 0 acts like
                    // none, since the first unit takes it to -1.
                    const int32_t start_limit = next() % 3 == 0 ? int32_t(next() % 8) : -1;
                    int32_t limit = start_limit;
                    int32_t walk_limit = start_limit;
                    int32_t walk_position = position;
                    const int32_t start = position;
                    // The token's units handed over in pieces.
                    bool done = false;
                    bool walk_done = false;
                    while (!done && position < n) {
                        // Pieces of 1 to 50 units cut words and runs at arbitrary places. Both
                        // sides get the same piece, and their states carry over to the next.
                        const int32_t piece = 1 + int32_t(next() % 50);
                        const int32_t available = std::min(piece, n - position);
                        done = sc.scan(text.data(), position, available, limit);
                        walk_done = walk.step(text.data(), walk_position, available, walk_limit);
                        // These checks are fatal because once the two disagree, later differences
                        // would just follow from the first.
                        ASSERT_EQ(done, walk_done) << table << " at " << start;
                        ASSERT_EQ(position, walk_position) << table << " at " << start;
                        ASSERT_EQ(limit, walk_limit) << table << " at " << start;
                        ASSERT_EQ(sc.state(), walk.state) << table << " at " << start;
                        ASSERT_EQ(sc.accept_code(), walk.accept) << table << " at " << start;
                        if (!done && position - start > 0 && available == 0)
                            break;
                    }
                    ++tokens_checked;
                    // A failed or empty token would leave nothing sensible to continue from, so
                    // the rest of this text is given up.
                    if (position == start || sc.accept_code() < 0)
                        break;
                }
            }
        }
    }
    // Guards against a pass that compared next to nothing, for example because most texts ended at
    // their first token.
    EXPECT_GT(tokens_checked, 10000u);
}
