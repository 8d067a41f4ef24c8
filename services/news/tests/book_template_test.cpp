// The book template: loading (encodings, the template mode's elements and
// the compiled select paths), its instructions as one table of template,
// data and output, the renderer's dispatch, anchors, images and date, data
// kept from becoming markup, and templates and data of hostile shapes.
#include "services/news/book_template.h"

#include "core/text/text_boundary.h"
#include "core/time/date_time.h"
#include "services/news/grabber_channel.h"
#include "services/news/news_grabber.h"
#include "services/news/tests/news_fixture.h"
#include "services/web_connector.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::ascii;

namespace fs = std::filesystem;

// Gives each test an empty scratch folder and removes it with its content afterwards, so no
// template file is left for the next test to load by mistake.
class TemplateFiles : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    String write(const std::string& content)
    {
        // Binary mode keeps the bytes as given, which the encoding cases depend on. The stream is
        // a temporary and closes at the end of the statement, before the caller loads the file.
        std::ofstream(folder / "book.xsl", std::ios::binary) << content;
        return String((folder / "book.xsl").u16string().c_str());
    }
    // The texts of the template's text nodes, joined.
    static std::u16string texts(const BookTemplate& t)
    {
        // Texts are joined in node order with nothing between them, so a string that the parser
        // split over two nodes is still found.
        std::u16string out;
        for (uint32_t i = 0; i < t.node_count(); ++i)
            if (t.node_unchecked(i).kind == NODE_TEXT)
                out += utf16_of(t.value_of(t.node_unchecked(i)));
        return out;
    }
    fs::path folder = test::scratch_path("quil-book-template");
};

TEST_F(TemplateFiles, OnlyTemplateInstructionsBecomeElementsAndTheirPathsAreCompiled)
{
    BookTemplate t;
    // The html, body, h1 and p tags are not instructions and must stay plain text; only the xsl
    // names may turn into elements.
    t.load(write("<xsl:stylesheet><html><body><h1><xsl:value-of select='/enews/title'/></h1>"
                 "<xsl:for-each select='//item' index='n'><p>x</p></xsl:for-each>"
                 "</body></html></xsl:stylesheet>"));
    ASSERT_TRUE(t.ok()) << t.error();
    std::string elements;
    uint32_t compiled = 0;
    for (uint32_t i = 0; i < t.node_count(); ++i) {
        const MarkupNode& n = t.node_unchecked(i);
        if (n.kind == NODE_ELEMENT)
            elements += ascii(t.value_of(n)) + " ";
        // A step index of 0 or more means that the select attribute at this node has a compiled
        // path.
        if (n.kind == NODE_ATTRIBUTE && t.name_is(n, "select") && t.query_step(i) >= 0)
            ++compiled;
    }
    EXPECT_EQ(elements, "xsl:stylesheet xsl:value-of xsl:for-each ");
    EXPECT_EQ(compiled, 2u);
    // The index attribute of the for-each registers one loop counter when the template loads.
    EXPECT_EQ(t.index_counters.count(), 1u);
    EXPECT_NE(texts(t).find(u"<h1>"), std::u16string::npos);
}

TEST_F(TemplateFiles, EncodingsFromTheStylesheetTheMetaCharsetOrTheAnsiPage)
{
    // The same word in four forms. The letter after "caf" is the two bytes C3 A9 in UTF-8 and the
    // single byte E9 in the ANSI page. UTF-8 is announced in turn by the stylesheet's encoding
    // attribute, the meta charset and a byte order mark; without any of these the ANSI page
    // applies, where byte 80 is the euro sign.
    struct Case {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"<xsl:stylesheet encoding='utf-8'>caf\xc3\xa9</xsl:stylesheet>", u"caf\u00e9"},
        {"<html><head><meta http-equiv='Content-Type' content='text/html; charset=utf-8'>"
         "</head><xsl:stylesheet>caf\xc3\xa9</xsl:stylesheet></html>",
            u"caf\u00e9"},
        {"<xsl:stylesheet>caf\xe9 \x80</xsl:stylesheet>", u"caf\u00e9 \u20ac"},
        {"\xef\xbb\xbf<xsl:stylesheet>caf\xc3\xa9</xsl:stylesheet>", u"caf\u00e9"},
    };
    int k = 0;
    for (const Case& c : cases) {
        BookTemplate t;
        t.load(write(c.bytes));
        std::u16string got = texts(t);
        // Makes a readable failure message: ASCII is shown as it is, other units as a backslash, u
        // and their decimal value, so E9 appears as 233.
        std::string shown;
        for (char16_t u : got)
            shown += u < 128 ? std::string(1, char(u)) : "\\u" + std::to_string(int(u));
        EXPECT_NE(got.find(c.expected), std::u16string::npos) << "case " << k << ": " << shown;
        ++k;
    }
}

TEST_F(TemplateFiles, AnUnreadableTemplateIsError55)
{
    BookTemplate t;
    t.load(String((folder / "missing.xsl").u16string().c_str()));
    EXPECT_EQ(t.error(), TEMPLATE_ERR_UNREADABLE);
}

// Turns test bytes into a String labelled UTF-8, so that what the tests write as plain C++ strings
// is read in one known encoding. Template texts and data both pass through here.
String utf8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    t.select_all();
    t.set_cursor(NO_POSITION, 1);
    return t;
}

std::string text_of(const String& s)
{
    // Selecting and converting change the string, so this works on a copy and leaves the caller's
    // text alone.
    String copy = s;
    copy.select_all();
    copy.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byte_length());
}

void parse_data(MarkupDocument& doc, const std::string& xml)
{
    // The mode must be set before parse; the data is read as XML, not with the rules for
    // templates.
    doc.set_parse_mode(PARSE_XML);
    String text = utf8(xml);
    doc.parse(text);
}

std::string saved(MarkupDocument& out)
{
    String s;
    out.save_to_string(s, 0, CODEPAGE_UTF8, String());
    return text_of(s);
}

// Renders body (inside one stylesheet) over data; the output as saved.
struct Rendered {
    // The saved output in UTF-8, so it compares byte for byte with the expected strings.
    std::string html;
    int32_t error = 0;
    int32_t condition = 0;
    uint32_t pieces = 0; // children of the output root
};

// Takes the template from the caller, who can set a clock, a step limit or an image channel before
// the call and read the counters after it. The body is wrapped in a single stylesheet element, so
// the cases hold only the instructions they test.
Rendered render(BookTemplate& tpl, const std::string& body, const std::string& data)
{
    String text = utf8("<xsl:stylesheet>" + body + "</xsl:stylesheet>");
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot stand in a
    // function that returns one. Rendering goes on after a failed load.
    EXPECT_TRUE(tpl.load_text(text)) << body << " " << tpl.error();
    MarkupDocument source, out;
    parse_data(source, data);
    // Starts at node 0 of the template with node 0 of the data as context, which is why the select
    // paths in the cases begin at the data's root element, such as "r/i".
    tpl.render_node(source, out, 0, 0);
    Rendered r;
    r.html = saved(out);
    r.error = tpl.error();
    r.condition = tpl.condition();
    // An output without nodes has no node 0 to ask, so it counts as no pieces.
    r.pieces = out.node_count() ? out.node_unchecked(0).child_count() : 0;
    return r;
}

// For cases that need nothing but the result; the template is gone when the call returns.
Rendered render(const std::string& body, const std::string& data)
{
    BookTemplate tpl;
    return render(tpl, body, data);
}

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

TEST(BookTemplateInstructions, TemplateDataAndOutputAsOneTable)
{
    // Twenty a and thirty b: a cut at 20 characters must leave no b at all.
    const std::string fifty = repeat('a', 20) + repeat('b', 30);
    // The limit runs over the whole selection and not over each node: of 100 characters the first
    // two articles use 45 + 45 = 90, so the third keeps 10 of its 45. Tags do not count towards
    // it.
    const std::string three_articles = "<r><art>" + repeat('x', 45) + "</art><art>"
        + repeat('y', 45) + "</art><art>" + repeat('z', 45) + "</art></r>";
    const std::string items = "<r><i>1</i><i>2</i><i>3</i></r>";
    // Points the rows pin down: max-char='3x' is read as 3; a context over three nodes renders for
    // the first only; an attribute instruction writes into the last open start tag already in the
    // output, passing over the self-closed br, and writes nothing when there is no such tag.
    struct Case {
        const char* what;
        std::string body;
        std::string data;
        std::string html;
        int32_t condition;
    } cases[] = {
        {"value-of cut to max-char", "<p><xsl:value-of select='r/t' max-char='20'/></p>",
            "<r><t>" + fifty + "</t></r>", "<p>" + repeat('a', 20) + "</p>", 0},
        {"value-of of a text node cut", "<xsl:value-of select='r/@v' max-char='3x'/>",
            "<r v='abcdef'/>", "abc", 0},
        {"copy over three articles cut at 100 characters",
            "<xsl:copy select='r/art' max-char='100'/>", three_articles,
            "<art>" + repeat('x', 45) + "</art><art>" + repeat('y', 45) + "</art><art>"
                + repeat('z', 10) + "</art>",
            0},
        {"copy without a limit", "<xsl:copy select='r/art'/>", "<r><art k='v'>a<b>c</b></art></r>",
            "<art k=\"v\">a<b>c</b></art>", 0},
        {"no-tags over two elements", "<xsl:value-of select='r/i' html-filter='No-Tags'/>",
            "<r><i><b>one</b> &amp; x</i><i>two</i></r>", "one &amp; xtwo", 0},
        {"if-exist and if-not-exist on nothing",
            "<xsl:if-exist select='r/none'>A</xsl:if-exist>"
            "<xsl:if-not-exist select='r/none'>B</xsl:if-not-exist>",
            items, "B", 0},
        {"if-exist on something", "<xsl:if-exist select='r/i'>A</xsl:if-exist>", items, "A", 0},
        {"context over three nodes renders once",
            "<xsl:context select='r/i'>[<xsl:value-of/>]</xsl:context>", items, "[1]", 0},
        {"attribute into the last start tag, past self-closed tags, escaped",
            "<a href='x'><br/><xsl:attribute name='title' select='r/t'/>",
            "<r><t>say \"hi\" &lt;b&gt; &amp;</t></r>",
            "<a href='x' title=\"say &quot;hi&quot; &lt;b&gt; &amp;\"><br/>", 0},
        {"attribute from an element's texts", "<p><xsl:attribute name='id' select='r/t'/>",
            "<r><t>a<b>b</b>c</t></r>", "<p id=\"abc\">", 0},
        {"attribute without a start tag writes nothing",
            "x/><xsl:attribute name='id' select='r/i'/>", items, "x/>", 0},
        {"for-each over nothing", "<xsl:for-each select='r/none' index='n'>X</xsl:for-each>", items,
            "", 0},
        {"for-each over three", "<xsl:for-each select='r/i'>(<xsl:value-of/>)</xsl:for-each>",
            items, "(1)(2)(3)", 0},
        {"for-each without a path", "<xsl:for-each>X</xsl:for-each>", items, "",
            TEMPLATE_COND_NO_PATH},
        {"if-exist without a path", "<xsl:if-exist>X</xsl:if-exist>", items, "",
            TEMPLATE_COND_NO_PATH},
        {"context without a path", "<xsl:context>X</xsl:context>", items, "",
            TEMPLATE_COND_NO_PATH},
        {"value-of without path or context", "a<xsl:value-of/>b", items, "ab", 0},
    };
    for (const Case& c : cases) {
        Rendered r = render(c.body, c.data);
        EXPECT_EQ(r.html, c.html) << c.what;
        // An instruction without its path is a condition and not an error, so the error stays 0 in
        // each row and the rest of the template still renders.
        EXPECT_EQ(r.error, 0) << c.what;
        EXPECT_EQ(r.condition, c.condition) << c.what;
    }
}

TEST(BookTemplateInstructions, PlainTextOfTwoElementsIsOneTextNode)
{
    Rendered r = render(
        "<xsl:value-of select='r/i' html-filter='no-tags'/>", "<r><i><b>one</b></i><i>two</i></r>");
    EXPECT_EQ(r.html, "onetwo");
    // The two selected elements give one joined text under the output root, not one node for each
    // element.
    EXPECT_EQ(r.pieces, 1u);
}

TEST(BookTemplateInstructions, LoopCounterCountsTheLoopAndStaysAtZeroOverNothing)
{
    BookTemplate tpl;
    // The path '../i[#n]' uses the running counter as a position. Positions count from 0, so round
    // one picks the first i, and the three rounds give 1, 2 and 3.
    Rendered r = render(tpl,
        "<xsl:for-each select='r/i' index='n'><xsl:value-of select='../i[#n]'/></xsl:for-each>"
        "<xsl:for-each select='r/none' index='m'>X</xsl:for-each>",
        "<r><i>1</i><i>2</i><i>3</i></r>");
    EXPECT_EQ(r.html, "123");
    ASSERT_EQ(tpl.index_counters.count(), 2u);
    // After the loop the counter stands at the number of rounds, 3. The loop over nothing never
    // raised its own counter.
    EXPECT_EQ(tpl.index_counters.at(0), 3u);
    EXPECT_EQ(tpl.index_counters.at(1), 0u);
}

TEST(BookTemplateInstructions, InstructionOutsideTheTemplateIsError57)
{
    BookTemplate tpl;
    String text = utf8("<xsl:stylesheet>x</xsl:stylesheet>");
    ASSERT_TRUE(tpl.load_text(text));
    MarkupDocument source, out;
    parse_data(source, "<r/>");
    out.reset();
    using Render
        = void (BookTemplate::*)(const MarkupDocument&, MarkupDocument&, uint32_t, uint32_t);
    // Each instruction is called directly with a template node beyond the last one and must refuse
    // it itself, without render_node checking the index first.
    Render calls[] = {&BookTemplate::render_children, &BookTemplate::render_copy,
        &BookTemplate::render_value_of, &BookTemplate::render_for_each,
        &BookTemplate::render_context, &BookTemplate::render_attribute,
        &BookTemplate::render_image};
    for (Render call : calls) {
        // Clears the error of the call before, so that the expectation below can be met only by
        // this call.
        tpl.clear();
        (tpl.*call)(source, out, tpl.node_count() + 5, 0);
        EXPECT_EQ(tpl.error(), TEMPLATE_ERR_INSTRUCTION);
    }
    tpl.clear();
    // The index equal to node_count is the first one past the end. Here the answer is the node
    // error, different from the one of the instructions.
    tpl.render_node(source, out, tpl.node_count(), 0);
    EXPECT_EQ(tpl.error(), TEMPLATE_ERR_NODE);
    // None of the refused calls may have written anything to the output.
    EXPECT_EQ(out.node_unchecked(0).child_count(), 0u);
}

// ---------------------------------------------------------------------------
// The renderer

TEST(BookTemplateRenderer, DispatchAnchorsAndUnknownWords)
{
    const std::string items = "<r><i>1</i><i>2</i><i>3</i></r>"; // r 1, i 2 4 6
    // An anchor name lists the node and its ancestors, innermost first, each as element name and
    // node index: the second i is node 4 under r at node 1, hence "i_4_r_1_". Links without a
    // single clear target still render their content and set a condition. An unknown word drops
    // its whole content, even the known instruction inside it.
    struct Case {
        const char* what;
        std::string body; // the whole template
        std::string html;
        int32_t condition;
    } cases[] = {
        {"the first of two stylesheets",
            "<xsl:stylesheet>A</xsl:stylesheet><xsl:stylesheet>B</xsl:stylesheet>", "A", 0},
        {"text outside the stylesheet is not rendered", "x<xsl:stylesheet>A</xsl:stylesheet>y", "A",
            0},
        {"ahref over three nodes links to the first",
            "<xsl:stylesheet><xsl:ahref select='r/i'>L</xsl:ahref></xsl:stylesheet>",
            "<a href=\"#i_2_r_1_\" >L</a>", TEMPLATE_COND_ANCHOR_TARGETS},
        {"ahref over nothing",
            "<xsl:stylesheet><xsl:ahref select='r/x'>L</xsl:ahref></xsl:stylesheet>", "L",
            TEMPLATE_COND_ANCHOR_TARGETS},
        {"aname in a loop names the current node",
            "<xsl:stylesheet><xsl:for-each select='r/i'><xsl:aname><xsl:value-of/></xsl:aname>"
            "</xsl:for-each></xsl:stylesheet>",
            "<a name=\"i_2_r_1_\" >1</a><a name=\"i_4_r_1_\" >2</a><a name=\"i_6_r_1_\" >3</a>", 0},
        {"aname at the root has no target",
            "<xsl:stylesheet><xsl:aname>x</xsl:aname></xsl:stylesheet>", "x",
            TEMPLATE_COND_ANCHOR_TARGETS},
        {"an unknown word renders nothing, the text around it is copied",
            "<xsl:stylesheet>a<xsl:bogus>in<xsl:value-of select='r/i'/></xsl:bogus>b"
            "</xsl:stylesheet>",
            "ab", TEMPLATE_COND_UNKNOWN},
        {"comments render nothing",
            "<xsl:stylesheet>a<xsl:comment>c</xsl:comment>b</xsl:stylesheet>", "ab", 0},
        {"names without regard to case",
            "<xsl:stylesheet><XSL:Value-Of select='r/i[1]'/></xsl:stylesheet>", "2", 0},
    };
    for (const Case& c : cases) {
        // A new template for each row, so a condition set by one row cannot pass for the result of
        // the next.
        BookTemplate tpl;
        String text = utf8(c.body);
        ASSERT_TRUE(tpl.load_text(text)) << c.what;
        MarkupDocument source, out;
        parse_data(source, items);
        tpl.render_node(source, out, 0, 0);
        EXPECT_EQ(saved(out), c.html) << c.what;
        EXPECT_EQ(tpl.error(), 0) << c.what;
        EXPECT_EQ(tpl.condition(), c.condition) << c.what;
    }
}

// A grabber whose jobs are queued but never run: the template's pictures
// become download jobs of its first channel.
class TemplateImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pages 0 to 3 must exist, because the include in the first test names page 3 and the
        // pending counts are read from the pages.
        while (channel.page_count() < 4) {
            channel.pages.emplace_back();
            channel.pages.back().document = std::make_unique<MarkupDocument>();
        }
        // With a channel set, picture references are queued as jobs and rewritten to the jobs'
        // target names; without one they are written as they are.
        tpl.image_channel = &channel;
        tpl.base = utf8("http://base/news/");
    }
    FetchJob* job(uint32_t i) { return grabber.job_at(i); }

    // The order of these members matters. The grabber takes a pointer to the connector, the
    // channel is a reference into the grabber and the template gets the channel's address.
    // Destruction runs backwards, so each goes before what it points to.
    WebConnector web;
    NewsGrabber grabber {&web, nullptr, nullptr};
    GrabberChannel& channel = grabber.channel(0);
    BookTemplate tpl;
};

TEST_F(TemplateImages, AnIncludedDocumentsImageResolvesAgainstItsAddressAndCountsOnItsPage)
{
    Rendered r = render(tpl,
        "<xsl:for-each select='r/inc/pic'><xsl:img select='src' select-log='@log'>!</xsl:img>"
        "</xsl:for-each><xsl:img select='r/top'/><xsl:img select='r/top'/>",
        "<r><inc incurl='http://h/dir/page.html' incsec='3x'><pic log='a\"b'><src>p.gif</src>"
        "</pic></inc><top>http://pics/t.png</top></r>");
    // Three image instructions, but only two different addresses.
    ASSERT_EQ(grabber.job_count(), 2u);
    EXPECT_EQ(ascii(job(0)->url), "http://h/dir/p.gif");
    EXPECT_EQ(job(0)->context.page_index, 3);
    EXPECT_EQ(job(0)->kind, JOB_FILE);
    // Counted on the include's page, and the picture outside it on page 0.
    EXPECT_EQ(channel.page(3)->pending, 1);
    // The picture outside the include is used twice and counts once, so page 0 waits for a single
    // job.
    EXPECT_EQ(channel.page(0)->pending, 1);
    // Outside an include the page is 0; a picture used twice is fetched once.
    EXPECT_EQ(ascii(job(1)->url), "http://pics/t.png");
    EXPECT_EQ(job(1)->context.page_index, 0);
    // The target names are chosen when the jobs are queued, so the expected markup is put together
    // from the jobs and not written out here.
    std::string first = ascii(job(0)->target_name), top = ascii(job(1)->target_name);
    EXPECT_EQ(r.html,
        "<img src=\"" + first + "\" logas=\"a&quot;b\" />!<img src=\"" + top + "\" /><img src=\""
            + top + "\" />");
}

TEST_F(TemplateImages, TemplateImagesAreFetchedAgainstTheBaseAndRenamed)
{
    // These pictures are in the template's own text, not in the data. Only a real img tag with a
    // src counts: the one in the comment, the empty src and the tag named image stay untouched.
    Rendered r = render(tpl,
        "<p><img alt=x src=\"logo.png\"><!-- <img src='no.gif'> --><IMG SRC='a&amp;b.gif'/>"
        "<img src=''><image src='not.gif'><img src=\"logo.png\"></p>",
        "<r/>");
    ASSERT_EQ(grabber.job_count(), 2u);
    EXPECT_EQ(ascii(job(0)->url), "http://base/news/logo.png");
    EXPECT_EQ(job(0)->context.page_index, 0);
    // The entity in the attribute is decoded before the address is built, so the fetch asks for
    // "a&b.gif".
    EXPECT_EQ(ascii(job(1)->url), "http://base/news/a&b.gif");
    std::string logo = ascii(job(0)->target_name), other = ascii(job(1)->target_name);
    // An empty name would leave the page with a blank reference, and equal names would make one
    // picture overwrite the other.
    EXPECT_FALSE(logo.empty());
    EXPECT_NE(logo, other);
    // Only the value of src is replaced; the other attributes, the kind of quotes and the case of
    // the tag name stay as the template has them. Both uses of the logo get the same name.
    EXPECT_EQ(r.html,
        "<p><img alt=x src=\"" + logo + "\"><!-- <img src='no.gif'> --><IMG SRC='" + other
            + "'/><img src=''><image src='not.gif'><img src=\"" + logo + "\"></p>");
}

TEST(BookTemplateRenderer, WithoutAChannelReferencesStayEscaped)
{
    // The quote in the data would end the src value and let onload become an attribute of its own;
    // written as an entity, it stays part of the value.
    Rendered r = render("<xsl:img select='r/p'/>", "<r><p>a.gif\" onload=\"x</p></r>");
    EXPECT_EQ(r.html, "<img src=\"a.gif&quot; onload=&quot;x\" />");
}

TEST(BookTemplateRenderer, DateAtAFixedClock)
{
    BookTemplate tpl;
    // 15 June 2001, noon UTC: the same year in every time zone.
    tpl.set_clock(992606400000.0);
    // Text between single quotes in a format is copied literally, so 'y:' followed by yy gives
    // "y:01".
    Rendered r = render(tpl, "<xsl:date format='yyyy'/>|<xsl:date format=\"'y:'yy\"/>", "<r/>");
    EXPECT_EQ(r.html, "2001|y:01");
    // Without set_clock the template uses the current time, which is compared with the year read
    // here.
    BookTemplate now;
    Rendered year = render(now, "<xsl:date format='yyyy'/>", "<r/>");
    DateTime t;
    t.set_now();
    DateFields f;
    ASSERT_TRUE(t.fields(false, f));
    EXPECT_EQ(year.html, std::to_string(f.year));
    BookTemplate shortdate;
    shortdate.set_clock(992606400000.0);
    // No format is given, so the exact text is left open; it only must not be empty.
    EXPECT_FALSE(render(shortdate, "<xsl:date/>", "<r/>").html.empty());
}

TEST(BookTemplateRenderer, RandomPicksFromTheSelection)
{
    // Each i holds its own position as text, 0 to 49, so the rendered number tells which node was
    // picked.
    std::string data = "<r>";
    for (int i = 0; i < 50; ++i)
        data += "<i>" + std::to_string(i) + "</i>";
    data += "</r>";
    std::string seen;
    for (int k = 0; k < 20; ++k) {
        Rendered r = render("<xsl:value-of select='r/i[#random]'/>,", data);
        ASSERT_EQ(r.error, 0);
        // The output is a number and a comma, such as "17,"; stoi stops at the comma.
        int v = std::stoi(r.html);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 50);
        seen += r.html;
    }
    // Twenty picks of fifty are not all the same.
    std::string first = seen.substr(0, seen.find(',') + 1), all;
    for (int k = 0; k < 20; ++k)
        all += first;
    EXPECT_NE(seen, all);
}

// ---------------------------------------------------------------------------
// Data stays data

TEST(BookTemplateSafety, DataTextIsMarkupOnlyUnderRawText)
{
    // Text from the data is escaped again on its way out, whether it came from entities, character
    // data or an attribute. The exception is an element marked content="raw-text", whose markup
    // goes through. With no-tags even raw markup is reduced to its text and then escaped: "<b>a
    // &lt; b</b>" ends as "a &lt; b".
    struct Case {
        const char* what;
        std::string body;
        std::string data;
        std::string html;
    } cases[] = {
        {"an escaped text stays escaped", "<xsl:value-of select='r/t'/>",
            "<r><t>&lt;script&gt;x()&lt;/script&gt;</t></r>", "&lt;script&gt;x()&lt;/script&gt;"},
        {"a section of character data", "<xsl:for-each select='r/t'><xsl:value-of/></xsl:for-each>",
            "<r><t><![CDATA[<b>x</b>]]></t></r>", "&lt;b&gt;x&lt;/b&gt;"},
        {"an attribute value", "<xsl:value-of select='r/@v'/>", "<r v='&lt;i&gt;'/>", "&lt;i&gt;"},
        {"a raw-text element's text is markup", "<xsl:value-of select='r/body'/>",
            "<r><body content=\"raw-text\"><p>para</p></body></r>", "<p>para</p>"},
        {"a raw-text element copied whole", "<xsl:copy select='r/body'/>",
            "<r><body content=\"raw-text\"><p>para</p></body></r>",
            "<body content=\"raw-text\"><p>para</p></body>"},
        {"a copied element's texts and values", "<xsl:copy select='r/e'/>",
            "<r><e a='x&quot;y' b='&lt;'><![CDATA[<script>]]></e></r>",
            "<e a=\"x&quot;y\" b=\"&lt;\">&lt;script&gt;</e>"},
        {"elements and attributes that could run are left out of a copy",
            "<xsl:copy select='r/e'/>",
            "<r><e onclick='x' href='javascript:a()' title='t' src='http://h/p.gif'>"
            "<script>x()</script><svg:script>y</svg:script><p>t</p><iframe "
            "src='http://h/'/></e></r>",
            "<e title=\"t\" src=\"http://h/p.gif\"><p>t</p></e>"},
        {"an image reference of another scheme is not written",
            "<xsl:img select='r/p'/><xsl:img select='r/q'/>",
            "<r><p>javascript:alert(1)</p><q>http://h/q.gif</q></r>",
            "<img src=\"http://h/q.gif\" />"},
        {"plain text of raw markup is escaped",
            "<xsl:value-of select='r/e' html-filter='no-tags'/>",
            "<r><e><body content=\"raw-text\"><b>a &lt; b</b></body></e></r>", "a &lt; b"},
    };
    for (const Case& c : cases) {
        Rendered r = render(c.body, c.data);
        EXPECT_EQ(r.html, c.html) << c.what;
        EXPECT_EQ(r.error, 0) << c.what;
    }
}

TEST(BookTemplateSafety, AttributeNamesThatWouldBreakTheTagAreNotWritten)
{
    // The name has a blank and an equals sign; written as it is, it would put a second attribute,
    // onclick, into the tag. The instruction writes nothing and the start tag stays whole.
    Rendered r = render("<p><xsl:attribute name='a onclick=x' select='r/t'/>", "<r><t>v</t></r>");
    EXPECT_EQ(r.html, "<p>");
}

// ---------------------------------------------------------------------------
// Hostile shapes

TEST(BookTemplateBadInput, DeepNestingStopsWithError56)
{
    std::string body;
    // Far more levels than the renderer allows. It has to stop with an error of its own before the
    // call stack runs out, and the innermost text must not appear.
    for (int i = 0; i < 5000; ++i)
        body += "<xsl:if-exist select='r'>";
    body += "deep";
    for (int i = 0; i < 5000; ++i)
        body += "</xsl:if-exist>";
    Rendered r = render(body, "<r/>");
    EXPECT_EQ(r.error, TEMPLATE_ERR_NODE);
    EXPECT_EQ(r.html, "");
    // Deep data is copied and searched without recursion.
    std::string data;
    // The limit is for nested instructions, not for data: 20,000 nested elements must pass through
    // the text, attribute and anchor instructions without an error.
    for (int i = 0; i < 20000; ++i)
        data += "<d>";
    data += "x";
    for (int i = 0; i < 20000; ++i)
        data += "</d>";
    Rendered copied = render("<xsl:value-of select='d' html-filter='no-tags'/>"
                             "<xsl:attribute name='t' select='d'/><xsl:ahref select='d'/>",
        data);
    EXPECT_EQ(copied.error, 0);
    // Only the start is compared, since the link that follows names an ancestor chain that is of
    // no interest here.
    EXPECT_EQ(copied.html.substr(0, 1), "x");
}

TEST(BookTemplateBadInput, LoopsNestedOverLargeSelectionsStopAtTheStepLimit)
{
    std::string data = "<r>";
    // Three loops nested over the same 100 elements would render 100 x 100 x 100 = 1,000,000
    // values, ten times the limit set below.
    for (int i = 0; i < 100; ++i)
        data += "<i>" + std::to_string(i) + "</i>";
    data += "</r>";
    BookTemplate tpl;
    tpl.set_step_limit(100000);
    Rendered r = render(tpl,
        "<xsl:for-each select='r/i'><xsl:for-each select='../i'><xsl:for-each select='../i'>"
        "<xsl:value-of/></xsl:for-each></xsl:for-each></xsl:for-each>",
        data);
    EXPECT_EQ(r.error, TEMPLATE_ERR_INSTRUCTION);
    // The output made before the stop is still there, but it has fewer pieces than the limit has
    // steps.
    EXPECT_LT(r.pieces, 100000u);
    // Ten thousand articles stay well inside the default limit.
    std::string many = "<enews>";
    for (int i = 0; i < 10000; ++i)
        many += "<item><title>t" + std::to_string(i) + "</title><d>text</d></item>";
    many += "</enews>";
    Rendered all = render("<xsl:for-each select='enews/item'><h2><xsl:aname><xsl:value-of "
                          "select='title'/></xsl:aname></h2><xsl:copy select='d'/></xsl:for-each>",
        many);
    EXPECT_EQ(all.error, 0);
    // Finding the last article shows that the loop ran to its end and was not cut short somewhere
    // in between.
    EXPECT_NE(all.html.find("t9999</a></h2><d>text</d>"), std::string::npos);
}

TEST(BookTemplateBadInput, HugeTextsAndUnbalancedTemplates)
{
    // 4,194,304 characters in a single text node, used once with a cut and once whole.
    std::string huge = repeat('w', 4 << 20);
    Rendered r = render("<xsl:value-of select='r/t' max-char='10'/>|<xsl:copy select='r/t'/>",
        "<r><t>" + huge + "</t></r>");
    EXPECT_EQ(r.error, 0);
    // Ten characters from the cut value, one for the bar, then the whole text with the 7
    // characters of "<t>" and "</t>".
    EXPECT_EQ(r.html.size(), 10 + 1 + huge.size() + 7);
    // An instruction never closed and an end tag of none.
    for (const char* t : {"<xsl:stylesheet><xsl:for-each select='r/i'>x",
             "<xsl:stylesheet>a</xsl:for-each>b</xsl:stylesheet>",
             "<xsl:stylesheet><xsl:value-of select='r/i[' /></xsl:stylesheet>",
             "<xsl:stylesheet><xsl:img select='r/i'><xsl:img/></xsl:img></xsl:stylesheet>"}) {
        // Nothing is asserted about these templates: a loop left open, a stray end tag, a broken
        // path and an image inside an image. Even if loading reports a failure the rendering and
        // saving still run, and they have to come to an end.
        BookTemplate tpl;
        String text = utf8(t);
        (void)tpl.load_text(text);
        MarkupDocument source, out;
        parse_data(source, "<r><i>1</i></r>");
        tpl.render_node(source, out, 0, 0);
        (void)saved(out);
    }
}

} // namespace
} // namespace quil
