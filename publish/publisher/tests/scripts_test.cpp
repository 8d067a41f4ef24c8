// Scripts as the source compiler rewrites them: cleaning (comments gone,
// quoted texts kept, blank lines at the ends removed and counted), the
// function scan with its five faults, the script tag's end offset, and the
// handler in a compile (functions registered, the first error kept).
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "database/book_index_tables.h"
#include "publish/publisher/html_build.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/scripts.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/script/script_harness.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace scripts_test {

using test::SourceTree;
using test::written_bytes;

String utf8(const std::string& s)
{
    return test::utf8_string(s);
}

// Hands back the stored bytes untouched, whatever the code page, so it compares cleanly only with
// UTF-8 results. The UTF-16 case reads wide_data() instead.
std::string bytes_of(const String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byte_length());
}

struct CleanCase {
    // Also serves as the test's name through the lambda at the table's end, so it has to be unique
    // and made of letters, digits and underscores.
    const char* name;
    std::string text;
    bool raw;
    std::string cleaned;
    int32_t error;
    // Counts lines dropped at the start of the text. Blank lines dropped at the end don't add to
    // it, as trailing_blank_lines shows with 0.
    int32_t lines_removed;
};

class CleanScript : public ::testing::TestWithParam<CleanCase> { };

// One row per run. The row's name is added to each check, so a failure tells which case broke even
// when several checks fail together.
TEST_P(CleanScript, GivesTheTextTheReaderRuns)
{
    const CleanCase& c = GetParam();
    String out;
    ErrorState status;
    // Starts at zero, so what the cleaner leaves here is exactly the number of lines it took away.
    int32_t lines = 0;
    ScriptCleanInput in;
    in.text = utf8(c.text);
    in.line_counter = &lines;
    in.output = &out;
    in.status = &status;
    in.raw = c.raw ? 1 : 0;
    clean_script_text(in);
    EXPECT_EQ(bytes_of(out), c.cleaned) << c.name;
    EXPECT_EQ(out.code_page(), CODEPAGE_UTF8) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
    EXPECT_EQ(lines, c.lines_removed) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CleanScript,
    ::testing::Values(CleanCase {"leading_blank_and_comment_open_lines",
                          "\n  \n<!-- hide\nvar a = 1;\n-->\n", false, "var a = 1;\r\n-->", 0, 3},
        CleanCase {
            "trailing_blank_lines", "a();\n\nb();\n \n\t\n", false, "a();\r\n\r\nb();", 0, 0},
        CleanCase {"lines_trimmed", "  x = 1;  \n\ty = 2;\t", false, "x = 1;\r\ny = 2;", 0, 0},
        CleanCase {"line_ends_unified", "a\rb\r\nc\nd", false, "a\r\nb\r\nc\r\nd", 0, 0},
        CleanCase {"slashes_in_quotes_kept", "u = \"http://x/*y*/\"; // note", false,
            "u = \"http://x/*y*/\"; ", 0, 0},
        CleanCase {"escaped_quote", "s = 'it\\'s // no'; t = 1; // yes", false,
            "s = 'it\\'s // no'; t = 1; ", 0, 0},
        CleanCase {"inline_block_comment", "a /* b */ c /* d */ e", false, "a  c  e", 0, 0},
        CleanCase {"block_over_lines_keeps_them", "a /* one\ntwo\nthree */ b\nc", false,
            "a \r\n\r\n b\r\nc", 0, 0},
        CleanCase {"open_quote", "var s = \"never closed;\nx();", false,
            "var s = \"never closed;\r\nx();", SCRIPT_ERR_OPEN_QUOTE, 0},
        CleanCase {"open_comment", "x();\n/* never closed\ny();", false, "x();\r\n\r\n",
            SCRIPT_ERR_OPEN_COMMENT, 0},
        CleanCase {
            "raw_keeps_blanks_and_lines", "\n  x  // c\n\n", true, "\r\n  x  \r\n\r\n", 0, 0},
        CleanCase {"raw_keeps_comment_open_line", "<!--\nx", true, "<!--\r\nx", 0, 0},
        CleanCase {"only_blank_lines", "\n \n\n", false, "", 0, 4},
        CleanCase {
            "utf8_letters", "s = \"\xC3\xA9\"; // \xC3\xA9", false, "s = \"\xC3\xA9\"; ", 0, 0}),
    [](const ::testing::TestParamInfo<CleanCase>& i) { return std::string(i.param.name); });

TEST(CleanScript, AnEmptyTextLeavesTheOutputAsItWas)
{
    // A non-empty start value tells an output left alone apart from one that was set to nothing.
    String out = utf8("before");
    ErrorState status;
    // No line counter is given here, so the cleaner has to cope without one.
    ScriptCleanInput in;
    in.text = utf8("");
    in.output = &out;
    in.status = &status;
    clean_script_text(in);
    EXPECT_EQ(bytes_of(out), "before");
    EXPECT_TRUE(status.ok());
}

// With open_comment set, an unclosed comment is no fault: the flag carries it to the next call.
// Without it, the same text ends in SCRIPT_ERR_OPEN_COMMENT, as in the table's open_comment row.
TEST(CleanScript, ACommentOpenAtTheEndGoesToTheStateAndOnToTheNextBlock)
{
    uint8_t open = 0;
    ErrorState status;
    auto clean = [&](const std::string& text) {
        String out;
        ScriptCleanInput in;
        in.text = utf8(text);
        in.output = &out;
        in.status = &status;
        in.open_comment = &open;
        // Raw mode keeps the line ends at the edges of each block, so the results show that a
        // comment's own line ends stay in both halves.
        in.raw = 1;
        clean_script_text(in);
        return bytes_of(out);
    };
    EXPECT_EQ(clean("a(); /* opens\nstill"), "a(); \r\n");
    EXPECT_EQ(open, 1);
    EXPECT_EQ(clean("in it\nends */ b();"), "\r\n b();");
    EXPECT_EQ(open, 0);
    EXPECT_TRUE(status.ok());
}

TEST(CleanScript, UTF16TextIsCleanedInItsOwnUnits)
{
    String text;
    // U+00E9 is one 16-bit unit here but two bytes in UTF-8. The slashes within the quotes must
    // stay while the real comment goes.
    text.assign_utf16(u"\n x = \"//\u00e9\"; // c\n");
    String out;
    ErrorState status;
    int32_t lines = 0;
    ScriptCleanInput in;
    in.text = text;
    in.output = &out;
    in.status = &status;
    in.line_counter = &lines;
    clean_script_text(in);
    // Stops the test at once if the code page is wrong, since the next check reads the data as
    // 16-bit units and halves the byte length.
    ASSERT_EQ(out.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(std::u16string(out.wide_data(), out.byte_length() / 2), u"x = \"//\u00e9\"; ");
    EXPECT_EQ(lines, 1);
}

// ---- the script tag ----

TEST(ScriptTag, CountsFromItsOwnStartToTheScriptsEnd)
{
    // The number is the tag's own size plus the script's length, and its digits are part of that
    // size. The fixed text takes 45 bytes, so length 1000 gives 45 + 4 + 1000 = 1049. At 999949,
    // six digits would give 1000000, which needs seven, so the tag grows to 52 bytes and the
    // number to 1000001. A leading zero counts as a tag byte too: "097" is 48 + 49.
    struct Case {
        uint32_t length;
        const char* number;
        size_t tag_bytes;
    } cases[] = {
        {0, "47", 47},
        {49, "097", 48},
        {100, "148", 48},
        {1000, "1049", 49},
        {100000, "100051", 51},
        {999948, "999999", 51},
        {999949, "1000001", 52},
        // Counting its own digit makes the number one digit longer.
        {9999948, "10000001", 53},
    };
    for (const Case& c : cases) {
        std::string tag = script_start_tag(c.length);
        EXPECT_EQ(
            tag, std::string("<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+") + c.number + " >")
            << c.length;
        EXPECT_EQ(tag.size(), c.tag_bytes) << c.length;
        // Checks the sum apart from the expected string, so a mistyped table row can't pass
        // unnoticed. stoull reads "097" as decimal 97.
        EXPECT_EQ(std::stoull(c.number), tag.size() + c.length) << c.length;
    }
}

// ---- the function scan ----

struct ScanCase {
    const char* name;
    std::string script;
    // Zero when the scan ends well. Functions found before a fault stay in the list, as
    // name_after_a_good_one expects f_a along with its error.
    int32_t error;
    // name, then the text from the function's line start to its end
    std::vector<std::pair<std::string, std::string>> functions;
};

class FunctionScan : public ::testing::TestWithParam<ScanCase> { };

TEST_P(FunctionScan, FindsTopLevelFunctions)
{
    const ScanCase& c = GetParam();
    ScriptFunctionList list;
    int32_t line = 0;
    // Passes the list's own status as the one to fill, so the error is read back from the list
    // afterwards.
    list.parse(utf8(c.script), &line, list.status());
    EXPECT_EQ(list.status().error(), c.error) << c.name;
    // start and end are offsets into the cleaned text, not the source. In
    // two_parameters_over_lines "var k = 1;" and its CR LF take 12 bytes, so f_add starts at 12.
    std::string cleaned = bytes_of(list.cleaned_text());
    // Must stop on a mismatch, because the loop indexes the expected list by the same i.
    ASSERT_EQ(list.functions().count(), c.functions.size()) << c.name;
    for (uint32_t i = 0; i < list.functions().count(); ++i) {
        const ScriptFunction& f = list.functions()[i];
        EXPECT_EQ(bytes_of(f.name), c.functions[i].first) << c.name;
        // substr cuts off silently at the end of the text, so an end that lies too far would
        // otherwise look right for a function that closes the script.
        ASSERT_LE(f.end, cleaned.size()) << c.name;
        EXPECT_EQ(cleaned.substr(f.start, f.end - f.start), c.functions[i].second) << c.name;
    }
}

// Braces and parentheses within quotes don't count: F_One returns "}" and f_two has ')' as a
// default value. The prefix is accepted in either case, and whatever follows a closing brace on
// the same line is skipped, like x() after F_One. A line counts only if it begins with the word
// function itself, so functional() and "var f = function" are passed over. In body_not_closed two
// braces open and one closes. When cleaning fails, the scan doesn't run and the list stays empty.
INSTANTIATE_TEST_SUITE_P(Table, FunctionScan,
    ::testing::Values(
        ScanCase {"two_parameters_over_lines",
            "var k = 1;\nfunction f_add(a, b)\n{\n  if (a) { a = a; }\n  return a + b;\n} // "
            "done\n",
            0, {{"f_add", "function f_add(a, b)\r\n{\r\nif (a) { a = a; }\r\nreturn a + b;\r\n}"}}},
        ScanCase {"two_functions_rest_of_line_skipped",
            "function F_One() { return \"}\"; } x();\nfunction f_two(s = ')') { }", 0,
            {{"F_One", "function F_One() { return \"}\"; }"},
                {"f_two", "function f_two(s = ')') { }"}}},
        ScanCase {"other_lines_skipped", "functional();\nvar f = function (x) { };", 0, {}},
        ScanCase {"name_without_prefix", "function add(a, b) { return a + b; }", 273, {}},
        ScanCase {"name_after_a_good_one", "function f_a() { }\nfunction b() { }", 273,
            {{"f_a", "function f_a() { }"}}},
        ScanCase {"header_without_parameters", "function f_a { }", 275, {}},
        ScanCase {"header_without_brace", "function f_a(x) return x;", 275, {}},
        ScanCase {"header_at_the_end", "function f_a(x", 275, {}},
        ScanCase {"body_not_closed", "function f_a() {\n  if (x) {\n}", 272, {}},
        ScanCase {"cleaning_failed_no_scan", "function f_a() { s = \"open; }", 271, {}}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

// Both the error and the condition set beforehand must be gone after a good parse. A caller that
// wants to keep an earlier error therefore has to hold it somewhere else.
TEST(FunctionScan, ParseClearsTheStatusItIsGiven)
{
    ScriptFunctionList list;
    ErrorState status;
    status.set_error(SCRIPT_ERR_OPEN_BODY);
    status.set_condition(SRC_COND_SCRIPT_TYPE);
    // A null line counter is accepted.
    list.parse(utf8("function f_a() { }"), nullptr, status);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(status.condition(), 0);
    EXPECT_EQ(list.functions().count(), 1u);
}

// ---- the handler in a compile ----

struct ScriptCompile {
    SourceTree tree;
    Publisher p;
    // True when both loading and compiling succeed. A script fault doesn't make it false: the
    // faulty rows expect ok together with an error.
    bool ok = false;
    int32_t error = 0;
    int32_t condition = 0;
    std::string bytes;

    // Resets the publisher before a test touches it, so a test that needs an index builder creates
    // it after this and before compile().
    ScriptCompile() { p.reset(); }
    void compile(const std::string& body)
    {
        std::string path = tree.write("a.html", "<html><body>" + body + "</body></html>");
        SourceCompiler c(p);
        String text;
        int32_t code_page = 0;
        // The compile runs only if the load succeeded, and uses the text and code page the load
        // filled in. Error and condition are read in either case.
        ok = c.load_source(path_from_utf8(path), text, code_page, CODEPAGE_UTF8)
            && c.compile(p.text_stream(), text, code_page, false, true, false);
        error = c.error();
        condition = c.condition();
        bytes = written_bytes(p.text_stream());
    }
};

TEST(ScriptHandler, RewritesTheScriptWithItsEndOffset)
{
    // In "cleaned" the comment-open line and "// c" go, leaving "x(); ", CR LF and "-->", 10 bytes
    // after a 47-byte tag, hence 57. A script of another type, or of none, loses its tags and its
    // content becomes plain text; that sets a condition, not an error.
    struct Case {
        const char* name;
        std::string body;
        std::string bytes;
        int32_t error;
        int32_t condition;
    } cases[] = {
        {"cleaned", "a<script type=\"text/javascript\">\n<!--\nx(); // c\n--></script>b",
            "a<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+57 >x(); \r\n--></SCRIPT>b ", 0, 0},
        {"type_case_ignored", "<script TYPE=\"Text/JavaScript\">x()</script>",
            "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+50 >x()</SCRIPT> ", 0, 0},
        {"less_than_in_code", "<script type=\"text/javascript\">if (a<b) go();</script>",
            "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+61 >if (a<b) go();</SCRIPT> ", 0, 0},
        {"other_type_is_text", "a<script type=\"text/vbscript\">x()</script>b", "ax()b ", 0,
            SRC_COND_SCRIPT_TYPE},
        {"no_type_is_text", "<script>x()</script>", "x() ", 0, SRC_COND_SCRIPT_TYPE},
        {"faulty_still_rewritten", "<script type=\"text/javascript\">s = 'open</script>",
            "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+56 >s = 'open</SCRIPT> ",
            SCRIPT_ERR_OPEN_QUOTE, 0},
        {"empty", "<script type=\"text/javascript\"></script>",
            "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+47 ></SCRIPT> ", 0, 0},
    };
    for (const Case& c : cases) {
        ScriptCompile s;
        s.compile(c.body);
        EXPECT_TRUE(s.ok) << c.name;
        EXPECT_EQ(s.bytes, c.bytes) << c.name;
        EXPECT_EQ(s.error, c.error) << c.name;
        EXPECT_EQ(s.condition, c.condition) << c.name;
        // The tag's number leads from its "<" to the script's end.
        size_t at = s.bytes.find("ENDFILEPOS=+");
        // Rows whose script became text have no tag, so there is no offset to check.
        if (at != std::string::npos) {
            size_t start = s.bytes.find("<SCRIPT");
            size_t end = s.bytes.find("</SCRIPT>");
            // Skips the 12 characters of "ENDFILEPOS=+"; stoul then stops at the blank before ">".
            EXPECT_EQ(std::stoul(s.bytes.substr(at + 12)), end - start) << c.name;
        }
    }
}

TEST(ScriptHandler, AScriptOfMegabytesIsRewrittenWhole)
{
    std::string script = "\n<!--\n";
    std::string body;
    // Each line holds "//" and a lone "{" inside quotes. Taking either for code would cut the line
    // short or leave the function's body unclosed.
    for (int i = 0; i < 2000; ++i)
        body += "  x = x + 'a//b' + \"{\"; // a note of the line\n";
    // The running number keeps the names apart, since a repeated name fails the book. Each body is
    // about 92,000 bytes, so fewer than sixty functions reach the five megabytes.
    for (int f = 0; script.size() < (5u << 20); ++f)
        script += "function f_n" + std::to_string(f) + "(x)\n{\n" + body + "  return x;\n}\n";
    ScriptCompile s;
    // Gives the publisher an index builder, as the duplicate test does, so the status check below
    // also covers the functions' registration.
    ASSERT_TRUE(s.p.create_index_builder(65001, 9, String(u""), String(u"")));
    s.compile("<script type=\"text/javascript\">" + script + "</script>");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.error, 0);
    EXPECT_TRUE(s.p.status().ok()) << s.p.status().error();
    size_t start = s.bytes.find("<SCRIPT");
    size_t end = s.bytes.find("</SCRIPT>");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(std::stoul(s.bytes.substr(s.bytes.find("ENDFILEPOS=+") + 12)), end - start);
    // Seven digits: the tag is 52 bytes.
    EXPECT_EQ(s.bytes.find(" >", start), start + 50);
    // The quoted 'a//b' stays in the output but doesn't match this search, so a hit could only be
    // a comment left behind.
    EXPECT_EQ(s.bytes.find("// a note"), std::string::npos);
}

TEST(ScriptHandler, ALaterScriptKeepsTheFirstError)
{
    // A sound script after a broken one leaves the broken one's error.
    ScriptCompile s;
    // g lacks the f_ prefix and fails; the sound f_ok after it must not wipe that error.
    s.compile("<script type=\"text/javascript\">function g() { }</script>"
              "<script type=\"text/javascript\">function f_ok() { }</script>");
    EXPECT_EQ(s.error, SCRIPT_ERR_FUNCTION_NAME);
    ScriptCompile t;
    // Here the second script is faulty as well, and its fault must not replace the open quote of
    // the first.
    t.compile("<script type=\"text/javascript\">x = \"open</script>"
              "<script type=\"text/javascript\">function f_() {</script>");
    EXPECT_EQ(t.error, SCRIPT_ERR_OPEN_QUOTE);
}

// The repeat is found across two script blocks and lands in the publisher's status, with the name
// in a notice. f_A differs from f_a only in case; the last notice must name f_a.
TEST(ScriptHandler, ADuplicateFunctionFailsTheBookWith222)
{
    ScriptCompile s;
    ASSERT_TRUE(s.p.create_index_builder(65001, 9, String(u""), String(u"")));
    s.compile("<script type=\"text/javascript\">function f_a() { }</script>"
              "<script type=\"text/javascript\">function f_A() { }\nfunction f_a() { }</script>");
    EXPECT_EQ(s.p.status().error(), PUB_ERR_SCRIPT_TWICE);
    ASSERT_FALSE(s.p.notices().empty());
    EXPECT_EQ(s.p.notices().back().argument, "f_a");
}

// A book with scripts built from its file in one call: the reader finds
// each function through its name and the text there runs in the script
// engine.
TEST(ScriptHandler, TheReaderFindsAndRunsEachFunction)
{
    install_book_index_tables();
    SourceTree tree;
    std::string path = tree.write("book.html",
        "<html><head><title>Scripts</title></head><body><p>Sums</p>"
        "<script type=\"text/javascript\">\n// helpers\nfunction f_add(a, b)\n{\n  /* sum */ "
        "return a + b;\n}\nfunction f_twice(s) { return s + \"//\" + s; }\n</script>"
        "<p>more</p><script type=\"text/javascript\">function f_neg(x) {\n return -x;\n}"
        "</script></body></html>");
    std::string book = tree.path("book.prc");
    ASSERT_TRUE(build_html_file(utf8(path), utf8(book), 2, 2, false, true, false, nullptr, false));

    int32_t open_code = 0;
    auto db = open_record_database(utf8(book), OPEN_READ_SHARED, 0, 0, &open_code);
    ASSERT_NE(db, nullptr);
    // Declared after db, so it is destroyed first and doesn't outlive the database it reads.
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    std::string served = test::served_text(reader);
    struct Call {
        std::u16string name;
        std::string call;
        std::string result;
    } calls[] = {
        {u"f_add", "f_add(2, 3)", "n:5"},
        {u"f_twice", "f_twice('ab')", "'ab//ab'"},
        {u"f_neg", "f_neg(4)", "i:-4"},
    };
    for (const Call& c : calls) {
        LinkTarget t;
        // Looks the function up by its bare name. The target's position is where its text starts
        // in the served text, and extra[0] is its length.
        ASSERT_TRUE(reader.resolve_target(c.name.data(), uint32_t(c.name.size()), 7, -1, t))
            << c.call;
        // A negative position would turn into a huge size_t, and substr would throw.
        ASSERT_GE(t.position, 0);
        std::string code = served.substr(size_t(t.position), size_t(t.extra[0]));
        // rfind with position 0 tests only the start of the string, so the target must point right
        // at the word function.
        EXPECT_EQ(code.rfind("function ", 0), 0u) << code;
        // A fresh box for each call, so each function has to run from its own text without help
        // from the others.
        test::ScriptBox box;
        // Runs the function's text, then stores the call's result in r, which is read back next.
        // For f_twice the result 'ab//ab' also shows that the quoted slashes came through the
        // cleaning.
        EXPECT_EQ(box.run(code + "\r\nr = " + c.call + ";"), 0) << code;
        EXPECT_EQ(box.get("r"), c.result) << code;
    }
}

} // namespace scripts_test
} // namespace quil
