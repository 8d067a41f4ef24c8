// The server-page pass: the directive checked, code-block comments removed
// with the page's lines kept, the page written and compiled, its program
// stored on request, pages read back in their own code page, and the flow
// of one page in the publisher.
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/server_pages.h"
#include "publish/publisher/tests/source_fixture.h"
#include "script/script_program.h"
#include "script/server_page_translator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quil {
namespace server_pages_test {

using test::SourceTree;
using test::written_bytes;

// Builds small server pages in memory, runs them through compile_server_page and checks three
// results: the bytes left in a scratch file, the error or condition kept in an ErrorState and,
// when a program is asked for, the strings of the program loaded back from those bytes. page_text
// makes the input String with its code page, and Trailer owns the scratch file and hides the bytes
// that stood in it first. The flow tests hand pages to a Publisher instead and compare the ranges
// of its parts with its frame stream.
String page_text(const std::string& s, int32_t code_page = CODEPAGE_UTF8)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), code_page);
    return t;
}

std::u16string wide(const ScriptText& t)
{
    // The literal stands in when chars() is null, so the constructor is not given a null pointer.
    return std::u16string(t.chars() ? t.chars() : u"", t.length());
}

// A scratch file the pass writes into, after a few bytes of its own.
struct Trailer {
    // Declared before file, so file is destroyed first, while the tree that holds it still exists.
    SourceTree tree;
    Win32File file;
    Trailer()
    {
        std::string path = tree.write("trailer.bin", "");
        EXPECT_TRUE(file.open(path_from_utf8(path), OPEN_CREATE_READ_WRITE, 0)) << path;
        // The page has to begin at offset 4: a pass that wrote from the start of the file would
        // shift what page() returns.
        EXPECT_EQ(file.write("head", 4), 4u);
    }
    // A refused page leaves the four bytes alone and gives an empty string here. A file cut below
    // four bytes would make substr throw.
    std::string page() { return written_bytes(file).substr(4); }
};

// The program a stored page holds; the loader's status.
int32_t load_program(const std::string& bytes, ScriptProgramRef& program)
{
    program = ScriptProgram::make();
    ScriptProgramLoader loader;
    int32_t status = loader.feed(
        *program, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), CODEPAGE_UTF8);
    // The loader's own nonzero status wins. Bytes that feed accepts but that stop short of a whole
    // program become -1, so a truncated program cannot pass as 0.
    return status ? status : loader.finished() ? 0 : -1;
}

bool has_string(const ScriptProgram& program, const std::u16string& text)
{
    for (const ScriptText& s : program.strings)
        if (wide(s) == text)
            return true;
    return false;
}

// The pass writes this back as "<%@Language=Javascript%>", 24 characters, with the blanks and the
// code page gone.
constexpr const char* JS = "<%@ Language=Javascript Codepage=65001 %>";

TEST(ServerPagePass, WritesThePageByTheRules)
{
    struct Case {
        const char* name;
        // In comment_across_blocks the comment opens in one block and closes in the next. Its four
        // line breaks, one inside the first block and three in the text between, all come out
        // again, the bare \n as \r\n, so later code keeps its line number.
        std::string page;
        // True means the page was written, not that its code is sound: open_quote_in_code returns
        // true and still reports 271.
        bool result;
        std::string written;
        int32_t error;
        // A condition does not stop the page: no_code_page sets one, returns true and has its text
        // written.
        int32_t condition;
    } cases[] = {
        {"no_blocks_unchanged", "<p>plain</p>\r\n<p>two</p>", true, "<p>plain</p>\r\n<p>two</p>", 0,
            0},
        {"directive_replaced_lines_kept",
            "<%@ LANGUAGE = \"JavaScript\"\r\n CODEPAGE=65001 %>\r\n<p><%= 1 + 2 %></p>", true,
            "<%@Language=Javascript\r\n%>\r\n<p><%= 1 + 2 %></p>", 0, 0},
        {"comment_across_blocks",
            std::string(JS) + "A<% x = 1; /* open\n%>\r\nhidden\r\nline\r\n<% still */ y = 2; %>B",
            true, "<%@Language=Javascript%>A<% x = 1; \r\n%>\r\n\r\n\r\n<% y = 2; %>B", 0, 0},
        {"line_comments_in_code", std::string(JS) + "<% var a = 'x//y'; // note\r\n a = 2; %>",
            true, "<%@Language=Javascript%><% var a = 'x//y'; \r\n a = 2; %>", 0, 0},
        {"no_code_page", "<%@Language=Javascript%>x", true, "<%@Language=Javascript%>x", 0,
            PUB_COND_PAGE_CODE_PAGE},
        {"other_language", "<%@ Language=VBScript %>x<% y %>", false, "", PUB_ERR_PAGE_DIRECTIVE,
            0},
        {"directive_words_out_of_order", "<%@ Javascript = Language %>", false, "",
            PUB_ERR_PAGE_DIRECTIVE, 0},
        {"first_block_no_directive", "<% x = 1; %>", false, "", PUB_ERR_PAGE_DIRECTIVE, 0},
        {"block_without_close", std::string(JS) + "a<% x = 1;", false, "", PUB_ERR_PAGE_BLOCK, 0},
        {"block_closed_twice", std::string(JS) + "a<% x %> b %> c", false, "", PUB_ERR_PAGE_BLOCK,
            0},
        {"open_quote_in_code", std::string(JS) + "<% s = \"open %>", true,
            "<%@Language=Javascript%><% s = \"open %>", 271, 0},
    };
    for (const Case& c : cases) {
        // A new file and status for each row, so neither bytes nor an error carry over to the
        // next.
        Trailer t;
        ErrorState status;
        EXPECT_EQ(
            publishing::compile_server_page(page_text(c.page), t.file, false, status), c.result)
            << c.name;
        EXPECT_EQ(t.page(), c.written) << c.name;
        EXPECT_EQ(status.error(), c.error) << c.name;
        EXPECT_EQ(status.condition(), c.condition) << c.name;
    }
}

TEST(ServerPagePass, StoresTheCompiledProgramInPlaceOfTheText)
{
    Trailer t;
    ErrorState status;
    std::string page = std::string(JS) + "<p>sum <%= 1 + 2 %></p>";
    ASSERT_TRUE(publishing::compile_server_page(page_text(page), t.file, true, status));
    EXPECT_TRUE(status.ok()) << status.error();
    std::string stored = t.page();
    ASSERT_NE(stored, page);
    // The file ends where the program does.
    EXPECT_EQ(t.file.seek(0, 1), int64_t(4 + stored.size()));
    ScriptProgramRef program;
    ASSERT_EQ(load_program(stored, program), 0);
    ASSERT_TRUE(script_code_is_valid(*program));
    // The page text ahead of the block is held as one string, its trailing blank included.
    EXPECT_TRUE(has_string(*program, u"<p>sum "));

    // A page the reader's compiler does not take stays as text.
    Trailer u;
    ASSERT_TRUE(publishing::compile_server_page(page_text("<p>no code</p>"), u.file, true, status));
    EXPECT_EQ(u.page(), "<p>no code</p>");
    Trailer v;
    // The block is properly closed, so the pass accepts the page. The code in it gives no program,
    // and the text with its shortened directive stays.
    std::string broken = std::string(JS) + "<% if ( %>";
    ASSERT_TRUE(publishing::compile_server_page(page_text(broken), v.file, true, status));
    EXPECT_EQ(v.page(), "<%@Language=Javascript%><% if ( %>");
}

TEST(ServerPagePass, ThousandsOfBlocksAndACommentThatNeverCloses)
{
    // Every block after the opening one lies inside the comment: the text
    // between keeps only its line breaks, and the page is still written.
    std::string page = std::string(JS) + "<% x = 1; /* never closed %>";
    // The comment is dropped up to the end of its block, but the closing mark of the block stays.
    std::string expected = "<%@Language=Javascript%><% x = 1; %>";
    for (int i = 0; i < 5000; ++i) {
        page += "<p>text</p>\r\n<% y = " + std::to_string(i) + "; %>";
        // Each round has one line break in its text, which survives, and a block whose whole
        // content is comment, which shrinks to its two marks.
        expected += "\r\n<%%>";
    }
    // Still inside the comment and without a line break, so it adds nothing to the expected page,
    // and its quote opens no string.
    page += "tail \"open";
    Trailer t;
    ErrorState status;
    ASSERT_TRUE(publishing::compile_server_page(page_text(page), t.file, false, status));
    EXPECT_TRUE(status.ok()) << status.error();
    // Compared inside EXPECT_TRUE so that a failure prints 200 characters and not the whole page
    // of 5000 blocks.
    EXPECT_TRUE(t.page() == expected) << t.page().substr(0, 200);

    // The same blocks without the comment: one of them left open fails the
    // page with 201 and writes nothing.
    Trailer u;
    std::string open = std::string(JS);
    for (int i = 0; i < 5000; ++i)
        open += "<% y = " + std::to_string(i) + "; %>a";
    open += "<% z = 2;";
    ASSERT_FALSE(publishing::compile_server_page(page_text(open), u.file, true, status));
    EXPECT_EQ(status.error(), PUB_ERR_PAGE_BLOCK);
    EXPECT_EQ(u.page(), "");
}

TEST(ServerPagePass, APageIsReadBackInItsOwnCodePage)
{
    // The same page as UTF-8 and as Windows-1252: one program.
    struct Case {
        const char* name;
        std::string page;
        int32_t code_page;
    } cases[] = {
        {"utf8", std::string(JS) + "<p>\xC3\xA9t\xC3\xA9</p><% Response.Write(\"\xC3\xA9\"); %>",
            CODEPAGE_UTF8},
        {"cp1252",
            "<%@ Language=Javascript Codepage=1252 %><p>\xE9t\xE9</p><% "
            "Response.Write(\"\xE9\"); %>",
            1252},
    };
    for (const Case& c : cases) {
        Trailer t;
        ErrorState status;
        ASSERT_TRUE(
            publishing::compile_server_page(page_text(c.page, c.code_page), t.file, true, status))
            << c.name;
        ScriptProgramRef program;
        // load_program reads both rows as UTF-8, so the stored program no longer depends on the
        // code page of the page it came from.
        ASSERT_EQ(load_program(t.page(), program), 0) << c.name;
        std::vector<std::u16string> strings;
        for (const ScriptText& s : program->strings)
            strings.push_back(wide(s));
        EXPECT_NE(std::find(strings.begin(), strings.end(), u"<p>\u00e9t\u00e9</p>"), strings.end())
            << c.name;
        EXPECT_NE(std::find(strings.begin(), strings.end(), u"\u00e9"), strings.end()) << c.name;
    }
}

// Picks the allocations to fail: the 30000 letters of the page below are over the limit, while
// small requests still succeed.
bool refuse_large(size_t bytes)
{
    return bytes >= 20000;
}

TEST(ServerPagePass, NoMemoryToReadThePageBackStoresNothing)
{
    Trailer t;
    ErrorState status;
    std::string page = std::string(JS) + "<p>" + std::string(30000, 'a') + "</p>";
    // Made before the hook is set, since this copy of the page is itself over the limit.
    String text = page_text(page);
    set_alloc_fail_hook(refuse_large);
    bool result = publishing::compile_server_page(text, t.file, true, status);
    // Taken off before the checks, so that nothing after the call runs under it.
    set_alloc_fail_hook(nullptr);
    // Unlike code that does not compile, a lack of memory fails the call, although the text has
    // been written by then.
    EXPECT_FALSE(result);
    EXPECT_EQ(status.error(), PUB_ERR_PAGE_PROGRAM);
    // The text stays; no program replaced it.
    EXPECT_TRUE(t.page() == "<%@Language=Javascript%><p>" + std::string(30000, 'a') + "</p>");
}

TEST(ServerPageFlow, APageIsOneFlowAndAFailedOneIsTakenBack)
{
    SourceTree tree;
    Publisher p;
    p.reset();
    p.add_main_part();
    std::string good = std::string(JS) + "<p>order</p>";
    ASSERT_TRUE(p.add_server_page_flow(page_text("pages/order.asp"), page_text(good)));
    EXPECT_EQ(p.status().warning(), PUB_PROGRESS_LOADING);
    // The same path in other letter case is taken as the page already added: the call succeeds,
    // adds no part, and "other" does not reach the stream.
    ASSERT_TRUE(p.add_server_page_flow(page_text("PAGES/Order.asp"), page_text("other")));
    ASSERT_EQ(p.parts().size(), 2u);
    EXPECT_EQ(p.parts()[1].start, 0);
    // The rewritten directive has 24 bytes and "<p>order</p>" has 12, which gives 36.
    EXPECT_EQ(p.parts()[1].end, 36);
    EXPECT_FALSE(p.add_server_page_flow(page_text("bad.asp"), page_text("<%@ Language=VB %>")));
    EXPECT_EQ(p.status().error(), PUB_ERR_PAGE_DIRECTIVE);
    EXPECT_EQ(p.parts().size(), 2u);
    // The stream holds the first page alone; the refused one left no bytes behind.
    EXPECT_EQ(written_bytes(p.frame_stream()), "<%@Language=Javascript%><p>order</p>");
}

TEST(ServerPageFlow, ASourceFileWithTheAspExtensionBecomesAFlow)
{
    SourceTree tree;
    std::string path = tree.write("shop/cart.asp",
        "<%@ Language=Javascript Codepage=65001 %>\r\n<p>caf\xC3\xA9 <%= 2 * 3 %></p>");
    for (bool binary : {false, true}) {
        // A new publisher for each mode, so the page is parts()[1] and the frame stream holds
        // nothing else.
        Publisher p;
        p.reset();
        p.server_pages_binary = binary;
        ASSERT_TRUE(p.begin_body(true));
        ASSERT_TRUE(
            p.compile_source_file(path_from_utf8(path), CODEPAGE_UTF8, true, true, false, nullptr))
            << p.status().error();
        ASSERT_EQ(p.parts().size(), 2u);
        std::string flow = written_bytes(p.frame_stream());
        ASSERT_FALSE(flow.empty()) << p.status().error() << " " << p.parts()[1].end;
        EXPECT_EQ(size_t(p.parts()[1].end - p.parts()[1].start), flow.size());
        if (!binary) {
            EXPECT_EQ(flow, "<%@Language=Javascript%>\r\n<p>caf\xC3\xA9 <%= 2 * 3 %></p>");
            continue;
        }
        ScriptProgramRef program;
        ASSERT_EQ(load_program(flow, program), 0);
        // The string begins with the line break that followed the directive and ends at the block,
        // with the two UTF-8 bytes read as one character.
        EXPECT_TRUE(has_string(*program, u"\r\n<p>caf\u00e9 "));
    }
}

} // namespace server_pages_test
} // namespace quil
