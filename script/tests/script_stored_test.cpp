// The stored program form: round trips whole and byte by byte, code pages,
// and the loader's checks of versions, counts, indexes and code words.
#include <gtest/gtest.h>

#include <vector>

#include "core/text/string.h"
#include "script/script_compiler.h"
#include "testsupport/script/script_harness.h"

using namespace quil;
using namespace quil::test;

namespace {

// Compiles short script texts, writes the programs in their stored form and feeds the bytes back
// through a loader, then compares or runs the result. The helpers form a chain: compiled gives a
// program, stored gives its bytes, load feeds them whole or in pieces and returns a status, and
// expect_same matches two programs part by part. The rejection cases damage good bytes at a known
// place and expect a status other than 0. A load needs an empty target, so the tests that expect
// success make a new program first.
ScriptProgramRef compiled(const std::string& text)
{
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError e;
    EXPECT_TRUE(compile_script(ScriptText(u(text)), *p, e)) << text;
    return p;
}

std::vector<uint8_t> stored(const std::string& text, int32_t code_page = CODEPAGE_UTF16)
{
    ScriptProgramRef p = compiled(text);
    std::vector<uint8_t> out;
    EXPECT_TRUE(p->write_stored(out, code_page));
    return out;
}

// With piece 0 the bytes go over in one feed, otherwise in slices of at most piece bytes, and the
// first status other than 0 ends the loop. Twelve bytes with piece 7 go over as 7 and 5.
int32_t load(const std::vector<uint8_t>& bytes, ScriptProgram& p, size_t piece = 0)
{
    ScriptProgramLoader loader;
    int32_t st = 0;
    if (!piece) {
        st = loader.feed(p, bytes.data(), bytes.size(), CODEPAGE_UTF16);
    } else {
        for (size_t i = 0; i < bytes.size() && !st; i += piece)
            st = loader.feed(
                p, bytes.data() + i, std::min(piece, bytes.size() - i), CODEPAGE_UTF16);
    }
    // Input that stops early may bring no error from feed itself, so a loader still waiting for
    // bytes counts as a failure here.
    if (!st && !loader.finished())
        st = SS_CORRUPT;
    return st;
}

void expect_same(const ScriptProgram& a, const ScriptProgram& b)
{
    EXPECT_EQ(a.code, b.code);
    // The sizes are asserted before each loop so that an index valid for a is valid for b too. A
    // failed assertion leaves this helper, not the test that called it.
    ASSERT_EQ(a.strings.size(), b.strings.size());
    for (size_t i = 0; i < a.strings.size(); ++i)
        EXPECT_EQ(a.strings[i], b.strings[i]);
    ASSERT_EQ(a.declarations.size(), b.declarations.size());
    for (size_t i = 0; i < a.declarations.size(); ++i) {
        EXPECT_EQ(a.declarations[i].key, b.declarations[i].key);
        EXPECT_EQ(a.declarations[i].kind, b.declarations[i].kind);
        EXPECT_EQ(a.declarations[i].name, b.declarations[i].name);
        EXPECT_EQ(a.declarations[i].function, b.declarations[i].function);
    }
    ASSERT_EQ(a.functions.size(), b.functions.size());
    for (size_t i = 0; i < a.functions.size(); ++i) {
        EXPECT_EQ(a.functions[i].start, b.functions[i].start);
        EXPECT_EQ(a.functions[i].end, b.functions[i].end);
    }
}

// The loop adds 0, 1, 2 and 3 to total, so a run must end with label holding "sum: 6". The text
// has variables, a function and a string, which puts entries in every part that expect_same
// compares.
const char* SAMPLE = "var total = 0;\nfunction add(a, b) { var t = a + b; return t; }\n"
                     "for (var i = 0; i < 4; i++) total = add(total, i);\nlabel = 'sum: ' + total;";

} // namespace

TEST(StoredPrograms, EmptyProgram)
{
    auto bytes = stored("");
    // Four version bytes come first, then six numbers, each ending at the byte whose top bit is
    // set. The four counts take one byte each, the fifth number takes three and the last takes
    // one: 12 bytes in all.
    EXPECT_EQ(
        bytes, (std::vector<uint8_t> {0, 0, 0, 1, 0x80, 0x80, 0x80, 0x80, 0x6A, 0x7B, 0x83, 0x80}));
    ScriptProgramRef p = ScriptProgram::make();
    EXPECT_EQ(load(bytes, *p), 0);
    EXPECT_TRUE(p->empty());
}

TEST(StoredPrograms, RoundTripWholeAndByteByByteAndRun)
{
    ScriptProgramRef original = compiled(SAMPLE);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(original->write_stored(bytes, CODEPAGE_UTF16));
    // Pieces of 1, 3 and 7 bytes cut the four-byte code words at changing places, so the loader
    // has to carry a partly read value from one feed to the next.
    for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
        ScriptProgramRef p = ScriptProgram::make();
        EXPECT_EQ(load(bytes, *p, piece), 0) << piece;
        expect_same(*original, *p);
        // The loaded program runs like the compiled one.
        ScriptBox box;
        ScriptError err;
        EXPECT_EQ(box.engine.run(box.heap, *p, box.scope, box.global, nullptr, nullptr, err), 0);
        EXPECT_EQ(box.get("label"), "'sum: 6'");
    }
}

TEST(StoredPrograms, CodePagesConvertStrings)
{
    // U+00E9 and U+20AC exist in 1252; U+4E2D does not and becomes "?".
    std::string text = "x = 'a';";
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError e;
    std::u16string src = u"x = '\u00e9\u20ac\u4e2d';";
    ASSERT_TRUE(compile_script(ScriptText(src), *p, e));
    // The strings are stored in a different page on each pass, but load asks for UTF-16 every
    // time, so one kind of text can be compared throughout.
    for (int32_t cp : {1252, CODEPAGE_UTF8, CODEPAGE_UTF16}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(p->write_stored(bytes, cp));
        ScriptProgramRef q = ScriptProgram::make();
        EXPECT_EQ(load(bytes, *q), 0) << cp;
        // The name x is string 0 and the literal is string 1.
        ASSERT_EQ(q->strings.size(), 2u);
        std::u16string want = cp == 1252 ? u"\u00e9\u20ac?" : u"\u00e9\u20ac\u4e2d";
        EXPECT_EQ(q->strings[1], std::u16string_view(want)) << cp;
    }
    p.reset();
    std::vector<uint8_t> out;
    ScriptProgramRef failed = compiled("x = 1;");
    // A program marked as failed must not be stored, and the refusal has to leave the output
    // empty.
    failed->failed = true;
    EXPECT_FALSE(failed->write_stored(out, CODEPAGE_UTF16));
    EXPECT_TRUE(out.empty());
}

TEST(StoredPrograms, LoaderRejectsBadData)
{
    auto good = stored(SAMPLE);
    // Each edit works on a fresh copy of the good bytes, so the damage from one case does not
    // reach the next.
    auto with = [&](auto edit) {
        auto b = good;
        edit(b);
        ScriptProgramRef p = ScriptProgram::make();
        int32_t st = load(b, *p);
        return st;
    };
    // Byte 3 is the last of the version bytes. A wrong version has its own status, 17, apart from
    // the 18 for damaged contents.
    EXPECT_EQ(with([](std::vector<uint8_t>& b) { b[3] = 2; }), 17);
    EXPECT_EQ(with([](std::vector<uint8_t>& b) { b.push_back(0); }), 18);
    EXPECT_EQ(with([](std::vector<uint8_t>& b) { b.pop_back(); }), 18);
    EXPECT_EQ(with([](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }), 18);
    // Header: four counts, code page, total. A huge code count is refused.
    EXPECT_EQ(with([](std::vector<uint8_t>& b) {
        // One byte gives way to four. The first three have the top bit clear and 0x8F has it set,
        // so the number runs on until that last byte.
        b.erase(b.begin() + 6);
        b.insert(b.begin() + 6, {0x7F, 0x7F, 0x7F, 0x8F});
    }),
        18);
    // Declaration fields: kind 3 is refused.
    std::vector<uint8_t> bytes = stored("var a;");
    ScriptProgramRef src = compiled("var a;");
    ASSERT_EQ(src->declarations.size(), 1u);
    src.reset();
    // Past the version and the six header numbers; the declaration's second number is its kind.
    size_t pos = 4;
    // The inner loop steps past one number: it stops after the byte with the top bit set, leaving
    // pos on the first byte of the next.
    for (int i = 0; i < 6; ++i)
        while (!(bytes[pos++] & 0x80)) { }
    pos += 5; // key -1 takes five bytes
    // Confirms that pos has reached the kind, stored as 1 with the end bit, before the byte is
    // changed to 3 in the same form.
    ASSERT_EQ(bytes[pos], 0x81);
    auto bad_kind = bytes;
    bad_kind[pos] = 0x83;
    ScriptProgramRef p = ScriptProgram::make();
    EXPECT_EQ(load(bad_kind, *p), 18);
    EXPECT_TRUE(p->failed);
    p.reset();
    // A bad opcode in the code is refused when the load completes.
    auto code_bytes = stored("x = 1;");
    ScriptProgramRef cp = compiled("x = 1;");
    // Counted from the end: the string takes 3 bytes, one for its length and two for its single
    // unit, and before it stand the code words at 4 bytes each.
    size_t first_word
        = code_bytes.size() - 4 * cp->code.size() - 1 - 2; // strings: one of length 2 ("x")
    cp.reset();
    code_bytes[first_word + 3] = 0x3F;
    p = ScriptProgram::make();
    EXPECT_EQ(load(code_bytes, *p), 18);
    p.reset();
    // A program that is not empty refuses a load.
    ScriptProgramRef busy = compiled("x = 1;");
    ScriptProgramLoader loader;
    // The bytes are good, so the status 28 comes from the state of the target alone.
    EXPECT_EQ(loader.feed(*busy, good.data(), good.size(), CODEPAGE_UTF16), 28);
}

TEST(StoredPrograms, FunctionEndingAtCodeEnd)
{
    ScriptProgramRef p = ScriptProgram::make();
    ScriptCompileError e;
    ScriptText name(u"handler");
    // Passing a name lets a bare return statement compile, which yields a program whose code
    // belongs to that function.
    ASSERT_TRUE(compile_script(ScriptText(u"return 1;"), *p, e, &name));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(p->write_stored(bytes, CODEPAGE_UTF16));
    ScriptProgramRef q = ScriptProgram::make();
    EXPECT_EQ(load(bytes, *q), 0);
    expect_same(*p, *q);
}

// A function with an empty body as the last thing of the text starts at the
// code's end; its stored form loads back.
TEST(StoredPrograms, EmptyFunctionAtCodeEnd)
{
    ScriptProgramRef p = compiled("o = new Object(); function r(n) { }");
    ASSERT_EQ(p->functions.size(), 1u);
    // This start is one past the last code word, an index the loader must accept for a function
    // without code.
    EXPECT_EQ(p->functions[0].start, p->code_length());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(p->write_stored(bytes, CODEPAGE_UTF16));
    ScriptProgramRef q = ScriptProgram::make();
    EXPECT_EQ(load(bytes, *q, 3), 0);
    expect_same(*p, *q);
}
