// Server pages: translation of page text into script (the directive, code,
// expression and literal blocks, line numbers), runs against the page
// objects (Response, Server, Request, Session, Frameset), redirects that
// keep the page's Session, the end of a page, the error block, the output
// marks and yields, the document source that reads a run as it goes, and
// a page frame that shows what a page wrote.
#include "browser/server_page_document.h"

#include "browser/data_sources.h"
#include "browser/tests/frame_fixture.h"
#include "core/text/string.h"
#include "layout/page_formatter.h"
#include "layout/tests/memory_source.h"
#include "platform/ui/window_system.h"
#include "script/server_page_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace server_pages_test {

// Widens one byte to one UTF-16 unit, so offsets in the narrow string are also offsets in the wide
// one. That holds for the ASCII pages used here; a multi-byte character would come out as several
// wrong units.
std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Turns each unit from 128 up into a question mark, so the result keeps the length of the text and
// a stray character shows up in a failed comparison.
std::string ascii(const SharedWString& t)
{
    std::string o;
    for (uint32_t i = 0; i < t.length(); ++i)
        o += t[i] < 128 ? char(t[i]) : '?';
    return o;
}

SharedWString text_of(const std::string& s)
{
    std::u16string w = wide(s);
    return SharedWString(w.data(), uint32_t(w.size()));
}

// Joins the chunks the host holds at this moment without resuming the run. At a pause it therefore
// gives only what has been written so far, unlike read_all, which makes a source carry on to its
// end.
std::string output_of(const ServerPageHost& host)
{
    std::string o;
    for (uint32_t i = 0; i < host.output().count(); ++i)
        o += ascii(host.output()[i]);
    return o;
}

// Everything a source gives, read window by window from the start.
std::string read_all(DocumentSource& source, uint32_t* windows = nullptr)
{
    std::string o;
    uint32_t offset = 0;
    TextBlock block;
    // A false return is the only way out of the loop, so the source has to refuse the offset just
    // past its last character. For a page still running, asking for the next block is also what
    // moves the run forward.
    while (source.get_block(offset, &block, 0, false)) {
        const char16_t* p = reinterpret_cast<const char16_t*>(block.data);
        // A block may begin before the offset asked for, so the copy starts at the difference.
        // With offset 10 and a block starting at 7, the first character taken is p[3].
        for (uint32_t i = offset - block.start; i < block.length; ++i)
            o += p[i] < 128 ? char(p[i]) : '?';
        // Goes on from the end of the block, not by a fixed window size, since blocks differ in
        // length.
        offset = block.start + block.length;
        // The block goes back only after its characters have been copied, because p points into
        // the block's data.
        source.release_block(block.id);
        if (windows)
            ++*windows;
    }
    return o;
}

constexpr const char* DIRECTIVE = "<%@Language=Javascript%>";

// A page opened as the document manager opens one.
struct Page {
    // Stays the same over several calls of open, which is how Session values pass from one visit
    // to the next. It is declared before the opening, so the opening and its document are
    // destroyed first.
    ServerPageCache cache;
    ServerPageOpening opening;

    // Replaces the result of the previous call, and with it the document that result held. The
    // query part of the link is what the page reads through Request.
    ServerPageOpening& open(const std::string& text, const std::string& link = "page.asp")
    {
        std::u16string w = wide(text);
        opening
            = open_server_page_text(cache, text_of(link), nullptr, w.data(), uint32_t(w.size()));
        return opening;
    }
    // Gives a marker instead of failing when there is no document, so a comparison with the
    // expected text reports the case. Reading also finishes a run that was paused at a yield.
    std::string shown()
    {
        return opening.document ? read_all(opening.document->page_source()) : "<none>";
    }
};

// The document that holds a server page: its text in small windows (tokens
// go across them), and records as data sources.
class HoldingPage : public PageDocument {
public:
    // Windows of 7 characters mean that the directive, 24 characters long, always spans at least
    // four of them.
    explicit HoldingPage(const std::string& text)
        : m_source(wide(text), 7)
    {
    }
    DocumentSource* source() override { return &m_source; }
    // Inner paths as a book's name index gives them: a type, a start and a
    // length.
    bool locate_path(const SharedWString& path, LinkTarget& target) override
    {
        // Compares only the part before the question mark, so "page.asp?n=21" finds the entry
        // "page.asp". Without a question mark, find gives npos and substr keeps the whole path.
        for (const Named& n : named)
            if (ascii(path).substr(0, ascii(path).find('?')) == n.name) {
                target = LinkTarget();
                target.position = n.start;
                target.extra[0] = n.length;
                target.extra[1] = n.type;
                return true;
            }
        return false;
    }
    // The start and length count characters in the holder's own text, the same text that source()
    // gives out.
    struct Named {
        std::string name;
        int32_t type;
        int32_t start;
        int32_t length;
    };
    std::vector<Named> named;
    // A null result stands for a record the book does not have. The stored program test depends on
    // it when its range runs past the last record.
    Ref<DataSource> record_source(int32_t number, int32_t flag) override
    {
        if (number < 0 || size_t(number) >= records.size())
            return nullptr;
        Ref<MemoryDataSource> block = Ref<MemoryDataSource>::adopt(new MemoryDataSource());
        block->set_block(records[size_t(number)].data(), uint32_t(records[size_t(number)].size()));
        return block;
    }
    // Lets a test check that the blocks taken from the holder's text were given back.
    test::MemorySource& memory() { return m_source; }

    std::vector<std::vector<uint8_t>> records;

private:
    test::MemorySource m_source;
};

// ---- translation ----

TEST(ServerPageTranslation, DirectiveAndBlocks)
{
    struct Case {
        const char* label;
        const char* page;
        bool ok;
    };
    // Blanks may stand before the at sign and before the closing mark, but not after the at sign,
    // and the letter case must match. Literal text may come ahead of the directive; a code block
    // may not.
    const Case cases[] = {
        {"plain directive", "<%@Language=Javascript%>x", true},
        {"blanks and line breaks around it", "<% \t\r\n@Language=Javascript \n%>x", true},
        {"blank after the at sign", "<%@ Language=Javascript%>x", false},
        {"other case", "<%@language=javascript%>x", false},
        {"another first block", "<% var a = 1; %><%@Language=Javascript%>", false},
        {"only literal text", "<html>a % < b</html>", false},
        {"code block without its end", "<%@Language=Javascript%>a<% var x", false},
        {"text before the directive", "<html>\n<%@Language=Javascript%>x", true},
        {"empty page", "", false},
    };
    for (const Case& c : cases) {
        ServerPageTranslator t;
        std::u16string w = wide(c.page);
        EXPECT_EQ(t.translate_text(w.data(), uint32_t(w.size())), c.ok) << c.label;
    }
}

TEST(ServerPageTranslation, ScriptTextKeepsPageLines)
{
    struct Case {
        const char* label;
        const char* page;
        const char* script;
        std::vector<std::string> literals;
    };
    // The number in each __litteralstr call is an index into the literals list. Text before the
    // directive is literal 0 even when empty, and so is the empty text between two blocks, but
    // nothing is added for an empty tail. Line feeds inside a literal are repeated as breaks after
    // its Write call, so "a\nb\nc\n" leaves three. Code keeps its own line feeds.
    const Case cases[] = {
        {"expression block", "<%@Language=Javascript%><%= a + 1 %>",
            "Response.Write (__litteralstr 0);Response.Write (__litteralstr 1);Response.Write (  a "
            "+ 1 );",
            {"", ""}},
        {"literal with three line feeds", "<%@Language=Javascript%>a\nb\nc\n",
            "Response.Write (__litteralstr 0);Response.Write (__litteralstr 1);\r\n\r\n\r\n",
            {"", "a\nb\nc\n"}},
        {"code copied as it is", "<%@Language=Javascript%><% var x = 1;\n %>t",
            "Response.Write (__litteralstr 0);Response.Write (__litteralstr 1); var x = 1;\n "
            "Response.Write (__litteralstr 2);",
            {"", "", "t"}},
        {"directive line breaks still count", "<%\n@Language=Javascript\n%>t",
            "Response.Write (__litteralstr 0);\r\n\r\nResponse.Write (__litteralstr 1);",
            {"", "t"}},
    };
    for (const Case& c : cases) {
        ServerPageTranslator t;
        std::u16string w = wide(c.page);
        ASSERT_TRUE(t.translate_text(w.data(), uint32_t(w.size()))) << c.label;
        EXPECT_EQ(ascii(t.script_text()), c.script) << c.label;
        std::vector<std::string> literals;
        // The whole list is compared in order, because a shifted index would make the script write
        // the wrong piece of page text.
        for (uint32_t i = 0; i < t.literals().count(); ++i)
            literals.push_back(ascii(t.literals()[i]));
        EXPECT_EQ(literals, c.literals) << c.label;
    }
}

TEST(ServerPageTranslation, LongRunsOfLineBreaksComeInPieces)
{
    // All 30 line feeds belong to one literal, so the script needs 30 breaks after a single Write
    // call. One break too few would move the reported line of each later error.
    std::string page = std::string(DIRECTIVE) + std::string(30, '\n');
    ServerPageTranslator t;
    std::u16string w = wide(page);
    ASSERT_TRUE(t.translate_text(w.data(), uint32_t(w.size())));
    std::string script = ascii(t.script_text());
    size_t pairs = 0;
    // Searching on from at + 2 steps over the pair just found, so each pair is counted once.
    for (size_t at = script.find("\r\n"); at != std::string::npos; at = script.find("\r\n", at + 2))
        ++pairs;
    EXPECT_EQ(pairs, 30u);
}

TEST(ServerPageTranslation, ErrorsCarryPageLines)
{
    // A compile error and a run-time error on line 4 of the page.
    Page compile;
    compile.open(std::string(DIRECTIVE) + "a\nb\nc\n<% var = ; %>");
    EXPECT_EQ(compile.opening.status, SS_CANNOT_PARSE);
    ScriptProgramRef program = ScriptProgram::make();
    ScriptCompileError error;
    std::u16string w = wide(std::string(DIRECTIVE) + "a\nb\nc\n<% var = ; %>");
    // Compiles the same text directly, since this call hands back the error with its line, while
    // the check on the opening sees only the status.
    EXPECT_EQ(compile_server_page_text(w.data(), uint32_t(w.size()), *program, nullptr, &error),
        SS_CANNOT_PARSE);
    EXPECT_EQ(error.line, 4);

    ServerPageCache cache;
    std::unique_ptr<ServerPageHost> host;
    w = wide(std::string(DIRECTIVE) + "a\n<% var ok = 1;\n %>b\n<% missing_function(); %>");
    ASSERT_EQ(
        cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host), SS_OK);
    // Opening only compiled the page, so the unknown function is not noticed until the run reaches
    // it.
    EXPECT_NE(host->run(), SS_OK);
    EXPECT_EQ(host->last_error().line, 4);
}

TEST(ServerPageTranslation, PageTextInARangeOfItsDocument)
{
    // The text on both sides of the page holds code blocks. Reading from the start of the document
    // would meet a block ahead of the directive, which is refused, so a good result shows that the
    // range was kept.
    const std::string before = "<html>not the page<% x %>";
    const std::string page = std::string(DIRECTIVE) + "<b><%= 6 * 7 %></b>";
    Ref<HoldingPage> holder
        = Ref<HoldingPage>::adopt(new HoldingPage(before + page + "<% after %>"));
    ServerPageCache cache;
    // The last two numbers are the start and the end of the range in characters, the end not
    // included.
    ScriptReference reference {ScriptReference::PAGE_TEXT, 0, uint32_t(before.size()),
        uint32_t(before.size() + page.size())};
    ServerPageOpening opening = open_server_page(cache, text_of("p.asp"), holder.get(), reference);
    EXPECT_EQ(opening.status, SS_OK);
    ASSERT_TRUE(opening.document);
    EXPECT_EQ(read_all(opening.document->page_source()), "<b>42</b>");
    // Each window borrowed from the holder's text must have been released by now, since the
    // translated page no longer reads from it.
    EXPECT_EQ(holder->memory().outstanding(), 0);
    EXPECT_EQ(opening.document->holder(), holder.get());

    // A content document and formatter over the page.
    ContentDocument* content = nullptr;
    PageFormatter* formatter = nullptr;
    ASSERT_TRUE(opening.document->make_formatter(&content, &formatter, 0));
    EXPECT_TRUE(content && formatter);
    // The pair made together is handed back together, while the document that made it still
    // exists.
    opening.document->release_formatter(content, formatter);
}

TEST(ServerPageTranslation, InnerPathsOfAContainer)
{
    const std::string before = "<p>plain part</p>";
    const std::string page = std::string(DIRECTIVE) + "<%= Request('n') * 2 %>";
    Ref<HoldingPage> holder = Ref<HoldingPage>::adopt(new HoldingPage(before + page));
    // The two entries split the holder's text between them without a gap: the plain part first,
    // then the page from the character where the plain part ends.
    holder->named = {{"part.html", 0, 0, int32_t(before.size())},
        {"page.asp", 2, int32_t(before.size()), int32_t(page.size())}};
    ServerPageCache cache;
    // The path is found without its query, yet the query still reaches the page: Request('n')
    // gives 21 and the page writes 21 * 2 = 42.
    ServerPageOpening opening = open_inner_server_page(
        cache, text_of("page.asp?n=21"), holder.get(), text_of("page.asp?n=21"));
    EXPECT_EQ(opening.status, SS_OK);
    ASSERT_TRUE(opening.document);
    EXPECT_EQ(read_all(opening.document->page_source()), "42");
    // One path is found but names the plain part, the other is not found at all. Both end with the
    // same status and no document, and the earlier page's document must not remain in the result.
    for (const char* path : {"part.html", "missing.asp"}) {
        opening = open_inner_server_page(cache, text_of(path), holder.get(), text_of(path));
        EXPECT_EQ(opening.status, SS_NOT_IMPLEMENTED) << path;
        EXPECT_FALSE(opening.document) << path;
    }
}

TEST(ServerPageTranslation, StoredPrograms)
{
    ScriptProgramRef compiled = ScriptProgram::make();
    std::u16string w = wide(std::string(DIRECTIVE) + "stored <%= 1 + 2 %>");
    ASSERT_EQ(compile_server_page_text(w.data(), uint32_t(w.size()), *compiled, nullptr), SS_OK);
    std::vector<uint8_t> stored;
    ASSERT_TRUE(compiled->write_stored(stored, 1252));
    // With more than 20 bytes, each of the five pieces made below has something in it, so leaving
    // out the last one really does lose data.
    ASSERT_GT(stored.size(), 20u);

    struct Case {
        const char* label;
        int32_t kind;
        uint32_t first;
        uint32_t end; // records [first, end) of five
        int32_t status;
    };
    // The end of a range is not included, so 1 to 6 takes records 1 to 5. Ending at 5 drops the
    // last piece, which gives its own status, and ending at 9 asks for records 6 to 8, which the
    // holder answers with null.
    const Case cases[] = {
        {"every record", ScriptReference::STORED_PROGRAM, 1, 6, SS_OK},
        {"last record missing", ScriptReference::STORED_PROGRAM, 1, 5, SERVER_PAGE_INCOMPLETE},
        {"a record beyond the book", ScriptReference::STORED_PROGRAM, 1, 9, SS_CANNOT_LOAD},
        {"unknown kind", 4, 1, 6, SS_NOT_IMPLEMENTED},
    };
    for (const Case& c : cases) {
        // The holder's text is empty, so what the page shows can come only from the records.
        Ref<HoldingPage> holder = Ref<HoldingPage>::adopt(new HoldingPage(""));
        holder->records.resize(6);
        // Record 0 is the book's own; the program follows in five pieces.
        const size_t piece = (stored.size() + 4) / 5;
        for (size_t i = 0; i < 5; ++i) {
            size_t from = std::min(stored.size(), i * piece);
            // Clamped to the size because the last piece may be short: for 21 bytes it would
            // otherwise end at 25.
            size_t to = std::min(stored.size(), from + piece);
            holder->records[i + 1].assign(stored.begin() + long(from), stored.begin() + long(to));
        }
        ServerPageCache cache;
        ServerPageOpening opening = open_server_page(
            cache, text_of("p.asp"), holder.get(), ScriptReference {c.kind, 0, c.first, c.end});
        EXPECT_EQ(opening.status, c.status) << c.label;
        if (c.status == SS_OK) {
            ASSERT_TRUE(opening.document) << c.label;
            EXPECT_EQ(read_all(opening.document->page_source()), "stored 3") << c.label;
        } else {
            EXPECT_FALSE(opening.document) << c.label;
        }
    }
}

// ---- the page objects ----

TEST(ServerPageObjects, QueryString)
{
    struct Case {
        const char* expression;
        const char* shown;
    };
    // A value asked for by name is decoded, so x%20y shows as "x y", while a call without a name
    // gives the query as it was written. A missing name is undefined, not an empty string, which
    // is what lets a page test for it.
    const Case cases[] = {
        {"Request.QueryString('b')", "x y"},
        {"Request.QueryString('a')", "1"},
        {"Request.QueryString()", "a=1&b=x%20y"},
        {"typeof Request.QueryString('c')", "undefined"},
        {"Request('b')", "x y"},
        {"Request.ServerVariables('HTTP_HOST').length", "0"},
    };
    for (const Case& c : cases) {
        Page page;
        page.open(std::string(DIRECTIVE) + "<%= " + c.expression + " %>", "page.asp?a=1&b=x%20y");
        EXPECT_EQ(page.opening.status, SS_OK) << c.expression;
        EXPECT_EQ(page.shown(), c.shown) << c.expression;
    }
}

TEST(ServerPageObjects, ServerAndProperties)
{
    struct Case {
        const char* expression;
        const char* shown;
    };
    // A blank is encoded as %20, not as a plus sign. The last sum shows "0" only if its four
    // properties are numbers: an undefined one would make it NaN, and a string would be joined on
    // as text.
    const Case cases[] = {
        {"Server.HTMLEncode('<a href=\"x\">&</a>')", "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {"Server.URLEncode('a b&c')", "a%20b%26c"},
        {"Response.Buffer", "true"},
        {"Response.ContentType", "text/html"},
        {"Response.Status", "1"},
        {"Server.ScriptTimeout + Session.Timeout + Session.SessionID + Session.LCID", "0"},
    };
    for (const Case& c : cases) {
        Page page;
        page.open(std::string(DIRECTIVE) + "<%= " + c.expression + " %>");
        EXPECT_EQ(page.opening.status, SS_OK) << c.expression;
        EXPECT_EQ(page.shown(), c.shown) << c.expression;
    }
}

TEST(ServerPageObjects, SettingPropertiesChangesNothing)
{
    Page page;
    // The assignments must be accepted without an error, since a failing statement would change
    // the status, but the values read back are still the fixed ones.
    page.open(std::string(DIRECTIVE)
        + "<% Response.Status = 5; Response.ContentType = 'x'; Session.LCID = 9; %>"
          "<%= Response.Status %> <%= Response.ContentType %> <%= Session.LCID %>");
    EXPECT_EQ(page.opening.status, SS_OK);
    EXPECT_EQ(page.shown(), "1 text/html 0");
}

TEST(ServerPageObjects, WrongCountsAndWrongObjects)
{
    struct Case {
        const char* statement;
        int32_t status;
    };
    // Request() and Request.QueryString() may be called without a name, but Session() may not.
    // Flush takes extra arguments, while End and Clear are strict. An object used as a plain
    // value, in a sum or as text to write, fails with SS_CANNOT_GET.
    const Case cases[] = {
        {"Response.Write('a', 'b');", SS_BAD_PARAM_COUNT},
        {"Response.Write();", SS_BAD_PARAM_COUNT},
        {"Response.End(1);", SS_BAD_PARAM_COUNT},
        {"Response.AddHeader('a');", SS_BAD_PARAM_COUNT},
        {"Response.Clear();", SS_BAD_PARAM_COUNT},
        {"Server.HTMLEncode();", SS_BAD_PARAM_COUNT},
        {"Frameset.Use();", SS_BAD_PARAM_COUNT},
        {"Session();", SS_BAD_PARAM_COUNT},
        {"Request.Write('a');", SS_MEMBER_UNKNOWN},
        {"var x = Request * 2;", SS_CANNOT_GET},
        {"Response.Write(Session);", SS_CANNOT_GET},
        {"Response.AppendToLog('x'); Response.AddHeader('a', 'b'); Response.Flush(1, 2);", SS_OK},
    };
    for (const Case& c : cases) {
        Page page;
        page.open(std::string(DIRECTIVE) + "<% " + c.statement + " %>");
        // The page is run as part of opening it, so an error raised by the statement comes back in
        // the opening's status.
        EXPECT_EQ(page.opening.status, c.status) << c.statement;
    }
}

// ---- ends, redirects and errors ----

TEST(ServerPageRuns, EndShowsWhatWasWritten)
{
    Page page;
    // Literal text is itself written by the script, so the order on the page is the order of the
    // output. End stops the script before the Write call for "three" and counts as a normal
    // finish.
    page.open(
        std::string(DIRECTIVE) + "<p>one</p><% Response.Write('two'); Response.End(); %>three");
    EXPECT_EQ(page.opening.status, SS_OK);
    EXPECT_EQ(page.shown(), "<p>one</p>two");
}

TEST(ServerPageRuns, SameSiteRedirectKeepsSession)
{
    Page page;
    // The first run finds no count, stores 1 and redirects to its own page. The second run, now
    // with again=yes, stores 2 and goes on to write the text. The redirect must end the first run,
    // or its own count would show as well.
    const std::string text = std::string(DIRECTIVE)
        + "<% var n = Session('count'); if (typeof n != 'number') n = 0; Session('count') = n + 1;"
          " if (Request('again') != 'yes') Response.Redirect('page.asp?again=yes'); %>"
          "count <%= Session('count') %> <%= Request() %>";
    page.open(text, "page.asp?first=1");
    EXPECT_EQ(page.opening.status, SS_OK);
    // A redirect to the same page is followed while opening, so the caller gets a finished page
    // and has nothing left to open.
    EXPECT_FALSE(page.opening.redirected);
    EXPECT_EQ(page.shown(), "count 2 again=yes");
    // The two links differ only in their query and share one state, so the query is no part of
    // what tells pages apart.
    EXPECT_EQ(page.cache.page_state_count(), 1u);

    // The next visit of the page sees the same Session object.
    page.open(text, "page.asp?again=yes");
    EXPECT_EQ(page.shown(), "count 3 again=yes");
}

TEST(ServerPageRuns, RedirectElsewhereOpensThatPage)
{
    Page page;
    // A redirect to another page is not followed here. The opening hands its target back, query
    // included, and drops the text written before it.
    page.open(std::string(DIRECTIVE) + "before<% Response.Redirect('other.asp?x=1'); %>after");
    EXPECT_TRUE(page.opening.redirected);
    EXPECT_FALSE(page.opening.document);
    EXPECT_EQ(ascii(page.opening.redirect), "other.asp?x=1");
}

TEST(ServerPageRuns, PageThatAlwaysRedirectsToItselfStops)
{
    Page page;
    // Each run redirects again whatever its query, so only a limit in the opening code can end
    // this. The single x shows that the text of the repeated runs is not added up.
    page.open(std::string(DIRECTIVE) + "x<% Response.Redirect('page.asp?again'); %>");
    ASSERT_TRUE(page.opening.document);
    EXPECT_FALSE(page.opening.redirected);
    EXPECT_EQ(page.shown(), "x");
}

TEST(ServerPageRuns, ErrorBlockFollowsTheWrittenTextEscaped)
{
    Page page;
    // The link holds the four characters that need escaping. In the error block they must come out
    // as entities, or the link would be read as markup of the page.
    page.open(std::string(DIRECTIVE) + "<p>kept</p><% Response.Write('too'); no_such(); %>lost",
        "page.asp?q=<b>&r=\"");
    // A failed run gives both an error status and a document, so the status alone does not tell
    // whether there is something to show.
    EXPECT_NE(page.opening.status, SS_OK);
    ASSERT_TRUE(page.opening.document);
    EXPECT_EQ(page.shown(),
        "<p>kept</p>too><html><body></table>Some error happened while executing a script."
        "<br/><b>Script</b>: page.asp?q=&lt;b&gt;&amp;r=&quot;");
}

// ---- output ----

TEST(ServerPageOutput, LongChunkMovesTheMarkFirst)
{
    struct Case {
        int length;
        uint32_t mark;
    };
    // Chunks: the two empty literals before the code block, "ab", the long
    // text. The run pauses at the Flush, before the page ends.
    const Case cases[] = {{2046, 0}, {2049, 3}};
    for (const Case& c : cases) {
        ServerPageCache cache;
        std::unique_ptr<ServerPageHost> host;
        std::u16string w = wide(std::string(DIRECTIVE)
            + "<% Response.Write('ab'); var s = ''; for (var i = 0; i < " + std::to_string(c.length)
            + "; i++) s = s + 'x'; Response.Write(s); Response.Flush(); %>c");
        ASSERT_EQ(
            cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host),
            SS_OK);
        // run() returns SS_OK for a pause as well as for an end, which is why run_in_progress is
        // asked next.
        EXPECT_EQ(host->run(), SS_OK);
        ASSERT_TRUE(host->run_in_progress()) << c.length;
        EXPECT_EQ(host->output().count(), 4u) << c.length;
        EXPECT_EQ(host->flush_mark(), c.mark) << c.length;
        bool finished = false;
        // Only the literal "c" is left after the Flush, so a single step reaches the end.
        EXPECT_EQ(host->step(finished), SS_OK);
        EXPECT_TRUE(finished);
        // A finished run has announced all of its output.
        EXPECT_EQ(host->flush_mark(), host->output().count()) << c.length;
    }
}

TEST(ServerPageOutput, WriteBeyondTheOutputBoundIsOutOfMemory)
{
    ServerPageCache cache;
    std::unique_ptr<ServerPageHost> host;
    std::u16string w
        = wide(std::string(DIRECTIVE) + "<% Response.Write('12345'); Response.Write('678'); %>");
    ASSERT_EQ(
        cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host), SS_OK);
    // Has to be set before the run starts. The first text brings the output to 5 characters; the
    // second would make it 8, above the bound of 6.
    host->set_output_limit(6);
    EXPECT_EQ(host->run(), SS_NO_MEMORY);
    EXPECT_EQ(host->response_state(), ResponseState::out_of_memory);
    EXPECT_EQ(host->last_error().status, SS_NO_MEMORY);
    // A text that does not fit is refused whole: no "6" is added to fill the last place.
    EXPECT_EQ(output_of(*host), "12345");
}

TEST(ServerPageOutput, FlushYieldsAndTheSourceReadsOn)
{
    ServerPageCache cache;
    std::unique_ptr<ServerPageHost> host;
    std::u16string w = wide(std::string(DIRECTIVE)
        + "<% Response.Write('a'); Response.Flush();"
          " for (var i = 0; i < 30; i++) Response.Write('b'); %>end");
    ASSERT_EQ(
        cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host), SS_OK);
    EXPECT_EQ(host->run(), SS_OK);
    ASSERT_TRUE(host->run_in_progress());
    EXPECT_EQ(output_of(*host), "a");
    bool finished = false;
    // A step does not always reach the end. This one yields after 11 of the 30 writes, which
    // leaves 19 and the closing literal for the source to fetch.
    EXPECT_EQ(host->step(finished), SS_OK);
    EXPECT_FALSE(finished);
    EXPECT_EQ(output_of(*host), "a" + std::string(11, 'b'));

    ServerPageDocument source;
    // The source takes over the host in the middle of its run, with 12 characters already written,
    // and must still give those from offset 0. The local pointer is empty from here on.
    source.bind_run(std::move(host), nullptr, false);
    // The length cannot be known while the script can still write, so the largest value stands in
    // for it until the run ends.
    EXPECT_EQ(source.text_length(), UINT32_MAX);
    uint32_t windows = 0;
    EXPECT_EQ(read_all(source, &windows), "a" + std::string(30, 'b') + "end");
    EXPECT_TRUE(source.run_finished());
    EXPECT_EQ(source.text_length(), 34u);
    // The source lets go of the host once the run is finished and goes on answering from the text
    // it has.
    EXPECT_FALSE(source.host());
    // One window for each chunk that has text: "a", thirty times "b" and "end" make 1 + 30 + 1 =
    // 32. The two empty literals at the start give none.
    EXPECT_EQ(windows, 32u);
}

TEST(ServerPageOutput, HeadOfTheOutput)
{
    Page page;
    // The title is put together from a literal tag and a computed value, so it runs across chunks.
    // The meta tags differ in case and quoting, and the one in the body must not be counted as
    // part of the head.
    page.open(std::string(DIRECTIVE)
        + "<html><head><Title><%= 'Made ' + 1 %></Title>"
          "<meta name=\"author\" content='Ann B'><META NAME=k CONTENT=v/></head>"
          "<body><meta name=\"late\" content=\"no\"></body></html>");
    ASSERT_TRUE(page.opening.document);
    ServerPageDocument& source = page.opening.document->page_source();
    SharedWString title;
    ASSERT_TRUE(source.title(title));
    EXPECT_EQ(ascii(title), "Made 1");
    EXPECT_EQ(source.info_value(2), 2);
    EXPECT_EQ(source.info_value(3), 1);
    EXPECT_EQ(source.info_value(4), -1);
    EXPECT_EQ(source.info_value(7), 0);
    EXPECT_TRUE(source.answer(ANSWER_META_ENTRIES, nullptr));
    LinkTarget item;
    // The type field carries the name of the entry and the title field its content. The slash that
    // ends the unquoted tag is not part of the value, so "v/" gives "v".
    ASSERT_TRUE(source.list_item(1, ANSWER_META_ENTRIES, item));
    EXPECT_EQ(ascii(item.type), "k");
    EXPECT_EQ(ascii(item.title), "v");
    ASSERT_TRUE(source.list_item(0, ANSWER_META_ENTRIES, item));
    EXPECT_EQ(ascii(item.title), "Ann B");
    // Only the two entries of the head exist; index 2 would be the one in the body.
    EXPECT_FALSE(source.list_item(2, ANSWER_META_ENTRIES, item));
    ASSERT_TRUE(source.list_item(0, ANSWER_TITLE, item));
    EXPECT_EQ(item.kind, ANSWER_TITLE);
    EXPECT_EQ(ascii(item.type), "title");
    EXPECT_EQ(ascii(item.title), "Made 1");
    EXPECT_FALSE(source.list_item(1, ANSWER_TITLE, item));
}

TEST(ServerPageOutput, APageOutlivesItsCache)
{
    // A run paused at its Flush keeps going after the cache (and the
    // document manager with it) has gone.
    std::unique_ptr<ServerPageDocument> source;
    {
        ServerPageCache cache;
        std::unique_ptr<ServerPageHost> host;
        std::u16string w = wide(std::string(DIRECTIVE)
            + "<% Session('n') = 5; Response.Write('a'); Response.Flush(); %>b<%= Session('n') %>");
        ASSERT_EQ(
            cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host),
            SS_OK);
        EXPECT_EQ(host->run(), SS_OK);
        ASSERT_TRUE(host->run_in_progress());
        source = std::make_unique<ServerPageDocument>();
        // The run, paused after storing 5 in Session, moves into the source, which is declared
        // outside this block and so is still there when the cache is destroyed.
        source->bind_run(std::move(host), nullptr, false);
    }
    // The "b" and the 5 are written only now, so the run itself has to keep the Session values and
    // the compiled script alive.
    EXPECT_EQ(read_all(*source), "ab5");
}

TEST(ServerPageOutput, PlainSourceOverTexts)
{
    ServerPageDocument source;
    ASSERT_TRUE(source.append_text(text_of("<html><head><TITLE>Hi</TITLE></head>")));
    // An empty text still counts as a chunk but adds nothing to the length.
    ASSERT_TRUE(source.append_text(SharedWString()));
    // Five characters more than one window, so this chunk has to be given out in two blocks.
    std::u16string big(SERVER_PAGE_WINDOW + 5, u'x');
    ASSERT_TRUE(source.append_text(SharedWString(big.data(), uint32_t(big.size()))));
    EXPECT_EQ(source.chunk_count(), 3u);
    EXPECT_EQ(source.text_length(), 36u + SERVER_PAGE_WINDOW + 5);
    SharedWString title;
    ASSERT_TRUE(source.title(title));
    EXPECT_EQ(ascii(title), "Hi");
    TextBlock block;
    // Asks for a place inside the second block. The answer starts at the block's own start, one
    // character before the offset asked for, which is why read_all subtracts.
    ASSERT_TRUE(source.get_block(36 + SERVER_PAGE_WINDOW + 1, &block, 0, false));
    EXPECT_EQ(block.start, 36u + SERVER_PAGE_WINDOW);
    EXPECT_EQ(block.length, 5u);
    // The offset equal to the length is already past the end: the last character is at 36 +
    // SERVER_PAGE_WINDOW + 4.
    EXPECT_FALSE(source.get_block(36 + SERVER_PAGE_WINDOW + 5, &block, 0, false));
}

} // namespace server_pages_test
} // namespace quil

// ---- in a frame ----

namespace quil {
namespace server_pages_test {

// The document that holds a page and names a frame set "menu" at 300.
class FramesetHolder : public test::MemorySource {
public:
    FramesetHolder()
        : test::MemorySource(u"holder")
    {
    }
    bool resolve_target(const char16_t* text, uint32_t length, int32_t kind, int32_t extra,
        LinkTarget& target) override
    {
        if (kind != 0 || std::u16string(text, length) != u"menu")
            return false;
        target = LinkTarget();
        target.position = 300;
        return true;
    }
    // Agrees only to a plain question about position 300, with no previous place and nothing to
    // fill in. The page source must therefore put its own values in place of those its caller
    // gave.
    bool tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
        uint32_t previous_position, uint32_t* range) override
    {
        // Noted before the test, so a question about a wrong position is recorded too.
        asked.push_back(position);
        return position == 300 && !changed && previous_position == UINT32_MAX && !range;
    }
    std::vector<uint32_t> asked;
};

TEST(ServerPageOutput, FramesetUseShowsThatFrameSetEverywhere)
{
    struct Case {
        const char* name;
        int64_t offset;
    };
    // The holder does not know the second name; the source then reports -1 and has no tree node to
    // show.
    const Case cases[] = {{"menu", 300}, {"nothing", -1}};
    for (const Case& c : cases) {
        ServerPageCache cache;
        std::unique_ptr<ServerPageHost> host;
        std::u16string w = wide(std::string(DIRECTIVE) + "<% Frameset.Use('" + c.name + "'); %>x");
        ASSERT_EQ(
            cache.open_page_text(text_of("p.asp"), nullptr, w.data(), uint32_t(w.size()), host),
            SS_OK);
        EXPECT_EQ(host->run(), SS_OK);
        // Declared before the source, which gets only a pointer to it, so the holder is destroyed
        // after the source.
        FramesetHolder holder;
        ServerPageDocument source;
        source.bind_run(std::move(host), &holder, true);
        EXPECT_EQ(source.frameset_offset(), c.offset) << c.name;
        bool changed = false;
        // Filled with 9 so that the later checks prove both ends were written.
        uint32_t range[2] = {9, 9};
        // Position 40 means nothing to the holder. The source asks about 300 instead and reports a
        // range over the whole page, since one frame set serves all of it.
        const bool tree = source.tree_node_at(40, nullptr, &changed, UINT32_MAX, range);
        EXPECT_EQ(tree, c.offset >= 0) << c.name;
        if (c.offset < 0)
            continue;
        EXPECT_TRUE(changed);
        EXPECT_EQ(range[0], 0u);
        EXPECT_EQ(range[1], source.text_length());
        // Once shown, another place is no change.
        EXPECT_TRUE(source.tree_node_at(0, nullptr, &changed, 40, nullptr));
        EXPECT_FALSE(changed);
        EXPECT_EQ(holder.asked, (std::vector<uint32_t> {300, 300}));
    }
}

TEST(ServerPageFrame, AFrameShowsThePageItWrote)
{
    // The frame keeps the page's place in an annotation file beside it.
    test::BookFolder folder;
    // The folder is declared ahead of the rig and the page, so it still exists while those two are
    // destroyed.
    test::FrameRig rig;
    Page page;
    // The loop's brace opens in one code block and closes in another, so the literal between them
    // is written on each pass, giving 40 rows.
    page.open(std::string(DIRECTIVE)
            + "<html><body><% for (var i = 0; i < 40; i++) { %><p>Row <%= i %> of the list</p><% "
              "} %>"
              "</body></html>",
        folder.path("page.asp"));
    ASSERT_TRUE(page.opening.document);
    // The frame gets a bare pointer, so the page's opening goes on owning the document while it is
    // shown.
    ASSERT_TRUE(rig.frame->show_document(page.opening.document.get(), SharedWString(), true));
    ASSERT_TRUE(rig.frame->formatter());
    EXPECT_EQ(rig.frame->document(), page.opening.document.get());
    rig.surface.root_widget().paint(nullptr);
    const platform::Surface* surface = platform::window_surface(rig.surface.window_handle());
    ASSERT_TRUE(surface);
    // Counts pixels whose low byte is in the darker half. A loose lower bound proves that text was
    // painted without tying the test to the exact shapes of a font.
    int dark = 0;
    for (int y = 0; y < test::FrameRig::HEIGHT; ++y)
        for (int x = 0; x < test::FrameRig::WIDTH; ++x)
            if ((surface->pixel(x, y) & 0xFF) < 0x80)
                ++dark;
    EXPECT_GT(dark, 50); // the rows' text is drawn
}

} // namespace server_pages_test
} // namespace quil
