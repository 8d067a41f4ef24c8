// The compiler: emitted code words, string pooling, labels, error codes with
// their lines, columns and token names, and bounded nesting.
#include <gtest/gtest.h>

#include <vector>

#include "script/script_compiler.h"
#include "script/script_value.h"
#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {

// Compiles short scripts and inspects the outcome: code words, string pool, declarations, function
// ranges and errors. The constructor does the whole compile, so a test creates one object and then
// reads the success flag, the program or the error from it. The code is a flat list in which an
// instruction word, holding an opcode and its operand count, is followed by that many operand
// words; W builds such a word for comparison. The last test compiles into an existing program a
// second time.
struct Compiled {
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError e;
    bool ok = false;
    explicit Compiled(const std::string& text, const char16_t* fname = nullptr)
    {
        // The name needs to live only as long as the compile call. Without one a null pointer is
        // passed, which is not the same as an empty name.
        ScriptText n(fname ? std::u16string(fname) : std::u16string());
        ok = compile_script(ScriptText(u(text)), *p, e, fname ? &n : nullptr);
    }
    // Code words without LINE instructions, as "op:operands" pieces.
    std::vector<uint32_t> words() const { return p->code; }
};

uint32_t W(uint32_t op, uint32_t n)
{
    return code_word(op, n);
}

} // namespace

TEST(ScriptCompiler, AssignmentExample)
{
    Compiled c("x = 1 + 2;");
    ASSERT_TRUE(c.ok);
    // Seven instructions with six operands make 13 words. The numbers 1 and 2 stand in source
    // order as operands of opcode 7.
    std::vector<uint32_t> want
        = {W(9, 1), 0, W(3, 0), W(7, 1), 1, W(7, 1), 2, W(2, 1), 48, W(2, 1), 30, W(4, 1), 1};
    EXPECT_EQ(c.words(), want);
    ASSERT_EQ(c.p->strings.size(), 1u);
    EXPECT_EQ(c.p->strings[0], std::u16string_view(u"x"));
}

TEST(ScriptCompiler, EmptyTextAndDoLoop)
{
    Compiled empty("");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.p->empty());
    Compiled d("do { x++; } while (x < 3)");
    ASSERT_TRUE(d.ok);
    auto& code = d.p->code;
    // Guards the index size() - 2 below.
    ASSERT_GE(code.size(), 2u);
    EXPECT_EQ(code[code.size() - 2], W(13, 1));
    EXPECT_EQ(code.back(), 0u); // back to the loop start
}

TEST(ScriptCompiler, NumbersStringsAndAtoms)
{
    Compiled ten("x = 1234567890;");
    ASSERT_TRUE(ten.ok);
    // The first three words belong to the assignment's target, so the number starts at index 3.
    // Ten digits take the form with two operands, although this value would fit in 32 bits; nine
    // digits take one operand.
    EXPECT_EQ(ten.p->code[3], W(6, 2));
    Compiled nine("x = 123456789;");
    EXPECT_EQ(nine.p->code[3], W(7, 1));
    EXPECT_EQ(nine.p->code[4], 123456789u);
    Compiled atom("x = a.document;");
    ASSERT_TRUE(atom.ok);
    bool found = false;
    // Stops one word early because the pair i and i + 1 is read.
    for (size_t i = 0; i + 1 < atom.p->code.size(); ++i)
        if (atom.p->code[i] == W(10, 1) && atom.p->code[i + 1] == 23)
            found = true;
    EXPECT_TRUE(found);
    // Variable names enter the pool too. Only b comes between the first two 's', so the second
    // reuses the entry; c, p, d, q, e, r and f come before the last one, which gets a new entry.
    Compiled strings("a = 's'; b = 's'; c = 'p'; d = 'q'; e = 'r'; f = 's';");
    ASSERT_TRUE(strings.ok);
    int count_s = 0;
    for (auto& s : strings.p->strings)
        if (s == std::u16string_view(u"s"))
            ++count_s;
    EXPECT_EQ(count_s, 2); // pooled within three, new after three others
}

TEST(ScriptCompiler, ErrorCodesLinesAndTokenNames)
{
    struct {
        const char* text;
        int code;
        int line;
        const char* token;
    } cases[] = {
        {"switch (x) { }", 13, 1, ""},
        {"x = a ? 1 : 2;", 13, 1, ""},
        {"return 5;", 6, 1, ""},
        {"break;", 5, 1, ""},
        {"while (1) { function f() { break; } }", 5, 1, ""},
        {"x = 'abc\ny';", 4, 1, ""},
        {"x = a.typeof;", 2, 1, "typeof"},
        {"x = (1 + 2;", 3, 1, ")"},
        {"x = 1;\n\n}", 2, 3, "}"},
        {"{ x = 1;", 3, 1, "}"},
        {"x = 1 +", 8, 1, ""},
        {"var 5;", 3, 1, "identifier"},
        {"function (a) {}", 3, 1, "identifier"},
        {"function f(a) x", 3, 1, "{"},
        {"do x++; until (x)", 3, 1, "while"},
        {"x = #;", 9, 1, ""},
        {"x = 08;", 9, 1, ""},
        {"x = function() {};", 2, 1, "function"},
        {"x = !;", 2, 1, ";"},
        {"x = a[1;", 2, 1, ";"},
        {"x = f(1 2);", 3, 1, ")"},
        {"var a = 1 b", 3, 1, ";"},
        {"x = 1; continue;", 5, 1, ""},
        {"x = a !b;", 2, 1, "!"},
    };
    for (auto& c : cases) {
        Compiled r(c.text);
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.e.code, c.code) << c.text;
        EXPECT_EQ(r.e.line, c.line) << c.text;
        EXPECT_EQ(narrow(r.e.text.view()), c.token) << c.text;
    }
    // Columns count from 0: in "  y = ;" the second semicolon of the text has six characters
    // before it.
    Compiled col("x = 1;\n  y = ;");
    EXPECT_EQ(col.e.code, 2);
    EXPECT_EQ(col.e.line, 2);
    EXPECT_EQ(col.e.column, 6);
    EXPECT_STREQ(script_compile_error_text(3), "Error: Unexpected token, expected token was: ");
    EXPECT_STREQ(script_token_name(79), "hexadecimal number");
}

TEST(ScriptCompiler, FunctionNameAllowsReturn)
{
    // With a name the whole text becomes the body of one function, so the return that gave code 6
    // above is accepted, and the range covers all the code.
    Compiled c("return 5;", u"__widget_event");
    EXPECT_TRUE(c.ok);
    ASSERT_EQ(c.p->functions.size(), 1u);
    EXPECT_EQ(c.p->functions[0].start, 0);
    EXPECT_EQ(c.p->functions[0].end, c.p->code_length());
    ASSERT_EQ(c.p->declarations.size(), 1u);
    EXPECT_EQ(c.p->declarations[0].kind, DECL_FUNCTION);
}

TEST(ScriptCompiler, DeclarationsAndLabels)
{
    Compiled c("var a, b = 2; function f(p, q) { var r; }");
    ASSERT_TRUE(c.ok);
    // The key is -1 outside functions and otherwise the index of the enclosing function, so f
    // itself has -1 and its parameters and variable have 0. The kinds are 0 for a parameter, 1 for
    // a variable and 2 for a function.
    struct {
        int key, kind;
        const char16_t* name;
    } want[] = {
        {-1, 1, u"a"},
        {-1, 1, u"b"},
        {-1, 2, u"f"},
        {0, 0, u"p"},
        {0, 0, u"q"},
        {0, 1, u"r"},
    };
    ASSERT_EQ(c.p->declarations.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c.p->declarations[i].key, want[i].key);
        EXPECT_EQ(c.p->declarations[i].kind, want[i].kind);
        EXPECT_EQ(
            c.p->strings[size_t(c.p->declarations[i].name)], std::u16string_view(want[i].name));
    }
    // The jump over the body lands after it.
    ScriptFunctionRange r = c.p->functions[0];
    // The two words directly before the body are the jump and its target, which equals the end of
    // the range.
    EXPECT_EQ(c.p->code[size_t(r.start) - 2], W(11, 1));
    EXPECT_EQ(int32_t(c.p->code[size_t(r.start) - 1]), r.end);
}

TEST(ScriptCompiler, DeepNestingIsBounded)
{
    // Parentheses, blocks and prefix operators are each nested 20000 deep and must be refused,
    // while 100 levels must still compile.
    std::string deep(20000, '(');
    deep += "1";
    deep += std::string(20000, ')');
    Compiled c("x = " + deep + ";");
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.e.code, 1);
    // The blocks are never closed, so this text is an error at any depth; what counts is that the
    // compile returns.
    std::string blocks(20000, '{');
    Compiled b(blocks);
    EXPECT_FALSE(b.ok);
    std::string prefix(20000, '!');
    Compiled p("x = " + prefix + "1;");
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.e.code, 1);
    std::string ok_nesting(100, '(');
    Compiled fine("x = " + ok_nesting + "1" + std::string(100, ')') + ";");
    EXPECT_TRUE(fine.ok);
}

TEST(ScriptCompiler, LinesAreCounted)
{
    Compiled c("a = 1;\r\nb = 2;\n\nc = 3;");
    ASSERT_TRUE(c.ok);
    std::vector<uint32_t> lines;
    // Moves from instruction to instruction, so an operand that happens to look like a LINE word
    // is not counted.
    for (size_t i = 0; i < c.p->code.size(); i += 1 + word_operands(c.p->code[i]))
        if (word_opcode(c.p->code[i]) == script_op::LINE)
            lines.push_back(c.p->code[i + 1]);
    EXPECT_EQ(lines, (std::vector<uint32_t> {2, 3, 4}));
}

// Equal pool strings share the first one's buffer (names then compare by
// their buffer); a second compile into the same program leaves the earlier
// entries as they are.
TEST(ScriptCompiler, EqualPoolStringsShareOneBuffer)
{
    Compiled c("var ab = 1; var cd = 2; var e1 = 3; var e2 = 4; var e3 = 5; ab = e1 + e2 + e3 + cd;"
               " var t = 'ab' + 'cd';");
    ASSERT_TRUE(c.ok);
    // Counts the entries equal to s and checks that they all use the buffer of the first.
    auto shared_by = [&](const std::u16string& s) {
        const char16_t* first = nullptr;
        int n = 0;
        for (const ScriptText& t : c.p->strings) {
            if (t.view() != s)
                continue;
            if (!first)
                first = t.chars();
            EXPECT_EQ(t.chars(), first);
            ++n;
        }
        return n;
    };
    // At least two entries are needed, or there would be no sharing to test.
    EXPECT_GT(shared_by(u"ab"), 1);
    EXPECT_GT(shared_by(u"cd"), 1);
    std::vector<const char16_t*> before;
    for (const ScriptText& t : c.p->strings)
        before.push_back(t.chars());
    size_t known = c.p->strings.size();
    ScriptCompileError e;
    ASSERT_TRUE(compile_script(ScriptText(u"e1 = e2 + e3; ab = cd;"), *c.p, e));
    // The second compile must add entries to the same pool, so the loop below compares old entries
    // in a pool that has really grown.
    ASSERT_GT(c.p->strings.size(), known);
    for (size_t i = 0; i < known; ++i)
        EXPECT_EQ(c.p->strings[i].chars(), before[i]);
    // The new "ab" also shares the buffer that the first compile made.
    EXPECT_GT(shared_by(u"ab"), 2);
}
