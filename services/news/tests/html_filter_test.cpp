// The HTML filter: its options as words and bits, drop caps, dissolved
// tables, and the removal of whatever could run in the reader, under every
// set of options.
#include "services/news/html_filter.h"

#include "markup/html_dtd.h"
#include "services/news/tests/news_fixture.h"
#include "testsupport/safe_markup_check.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ascii;
using test::wide;

// Builds the DTD at the first call and returns the same object to later callers, so the filtered
// pages in these tests share one table. The object is created with new and not deleted here, which
// keeps the returned reference valid until the process ends.
HtmlDtd& site_dtd()
{
    // A static initialised by a lambda that runs once: build() has finished before the pointer is
    // stored, so no caller gets an empty DTD.
    static BookHtmlDtd* dtd = [] {
        auto* d = new BookHtmlDtd(false);
        d->build();
        return d;
    }();
    return *dtd;
}

// Sends one page through HtmlFilter::apply and narrows the result for comparison with plain
// literals. A null words passes a null option text, so bits decide; an empty words still passes a
// text, and bits do not matter. The two differ: "" drops font tags, while null with bits 0 keeps
// them.
std::string filter(const std::string& page, const char* words, int32_t bits = 0)
{
    String text = wide(page);
    String out;
    // Declared outside the call because its address is passed to apply; the address is taken only
    // when words is not null.
    String w = words ? wide(words) : String();
    HtmlFilter::apply(
        &text, nullptr, out, words ? &w : nullptr, bits, nullptr, 0, String(u""), &site_dtd());
    return ascii(out);
}

TEST(HtmlFilterOptions, WordsAndBitsAsOneTable)
{
    // The flags are the expected option values. The first three are compared with no_tables,
    // no_font and no_form, so true there means removed, not kept.
    struct Case {
        const char* words; // null: from the bits
        int32_t bits;
        bool tables, font, form, pics, tags, lettrine;
    };
    // The rows fix the defaults and the order of words. Empty words give no_tables and no_font,
    // while bits 0 sets nothing. Bit 1 is no_tables, 2 no_font, 4 no_form and 8 get_pics. A later
    // word overrides an earlier one: "no-tables keep-tables" leaves tables alone. The last row
    // shows that case does not matter, that an unknown word is skipped, and that bits 15 is
    // ignored beside words, since get_pics stays false.
    const Case cases[] = {
        {"", 0, true, true, false, false, false, false},
        {"keep-tables keep-font no-form", 0, false, false, true, false, false, false},
        {"no-tables keep-tables", 0, false, true, false, false, false, false},
        {"get-pics no-tags lettrine(*_#.png)", 0, true, true, false, true, true, true},
        {nullptr, 0, false, false, false, false, false, false},
        {nullptr, 1, true, false, false, false, false, false},
        {nullptr, 2 | 4, false, true, true, false, false, false},
        {nullptr, 8, false, false, false, true, false, false},
        {"KEEP-FORM NO-FORM unknown", 15, true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words ? c.words : "bits " + std::to_string(c.bits));
        HtmlFilterOptions o = c.words ? HtmlFilterOptions::from_words(wide(c.words))
                                      : HtmlFilterOptions::from_bits(c.bits);
        EXPECT_EQ(o.no_tables, c.tables);
        EXPECT_EQ(o.no_font, c.font);
        EXPECT_EQ(o.no_form, c.form);
        EXPECT_EQ(o.get_pics, c.pics);
        EXPECT_EQ(o.no_tags, c.tags);
        EXPECT_EQ(o.lettrine, c.lettrine);
        // The way back to bits is compared only for rows that began as bits; for the word rows the
        // bits column is not an expectation.
        if (!c.words) {
            EXPECT_EQ(o.bits(), c.bits);
        }
    }
    // The text between the brackets is the pattern, without the brackets. A bare lettrine falls
    // back to "#.gif", the pattern the plain lettrine rows of the output table depend on.
    EXPECT_EQ(
        HtmlFilterOptions::from_words(wide("lettrine(*_#.png)")).lettrine_pattern, u"*_#.png");
    EXPECT_EQ(HtmlFilterOptions::from_words(wide("lettrine")).lettrine_pattern, u"#.gif");
}

TEST(HtmlFilterOutput, OptionsAsOneTable)
{
    struct Case {
        const char* words;
        int32_t bits;
        const char* page;
        const char* out;
    };
    // In the lettrine rows a matching picture is replaced by its letter: t.gif before "he end"
    // gives "The end". With the pattern cap_#.png, cap_q.png becomes Q but t.gif no longer matches
    // and stays a picture. The name long.gif has more than one character where # takes one, so it
    // stays too. The no-form row loses the texts of select and textarea along with the form, and
    // keeps the space after "Find".
    const Case cases[] = {
        // Defaults: tables dissolved, fonts dropped, forms kept, html/body unwrapped, head out.
        {"", 0,
            "<html><head><title>T</title></head><body><p><font color=red>red</font> "
            "text</p></body></html>",
            "<p>red text</p>"},
        {"keep-font", 0, "<p><font color=\"red\">red</font></p>",
            "<p><font color=\"red\">red</font></p>"},
        {nullptr, 0, "<p><font>x</font></p>", "<p><font>x</font></p>"},
        {nullptr, 2, "<p><font>x</font></p>", "<p>x</p>"},
        {"no-form", 0,
            "<form action=\"/s\"><p>Find <input name=\"q\"><select><option>a</option></select>"
            "<textarea>t</textarea></p></form>",
            "<p>Find </p>"},
        {"", 0, "<form action=\"/s\"><p>Find <input name=\"q\"></p></form>",
            "<form action=\"/s\"><p>Find <input name=\"q\"></p></form>"},
        {"no-tags", 0, "<p>One <b>two</b><!-- c --> three</p>", "One two three"},
        {"keep-tables", 0, "<table><tr><td>a</td></tr></table>",
            "<table><tr><td>a</td></tr></table>"},
        {"lettrine", 0, "<p><img src=\"t.gif\" alt=\"x\">he end</p>", "<p>The end</p>"},
        {"lettrine(cap_#.png)", 0, "<p><img src=\"cap_q.png\">uite <img src=\"t.gif\"></p>",
            "<p>Quite <img src=\"t.gif\"></p>"},
        {"lettrine", 0, "<p><img src=\"long.gif\"></p>", "<p><img src=\"long.gif\"></p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.words ? c.words : "bits") + ": " + c.page);
        // The whole output is compared, so a stray space or a leftover end tag fails a row as
        // surely as a wrong word.
        EXPECT_EQ(filter(c.page, c.words, c.bits), c.out);
    }
}

// A dissolved table opens with a break, puts one space between the cells of a row and ends each
// row with a break. Two rows therefore share the break between them: "a b", break, "c", break. The
// tbody leaves no trace, and text after the table follows the last break directly.
TEST(HtmlFilterOutput, ARowOfThreeCellsUnderNoTables)
{
    EXPECT_EQ(filter("<table><tr><td>one</td><td>two</td><th>three</th></tr></table>", ""),
        "<br>one two three<br>");
    EXPECT_EQ(filter("<table><tbody><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></tbody>"
                     "</table>after",
                  ""),
        "<br>a b<br>c<br>after");
}

TEST(HtmlFilterRemoval, EachDangerousConstructInNothingOfItOut)
{
    // An empty kept demands nothing, because searching for an empty text succeeds at position 0;
    // only gone and the markup check count for such a row.
    struct Case {
        const char* page;
        const char* gone; // a text that must not be in the output
        const char* kept; // a text that must be
    };
    // Several link rows spell one scheme in different ways: mixed case after a space, 115 as the
    // number of the letter s, a tab inside the word, a number without its semicolon. They expect
    // the same result, a link that has lost its href and kept its text. A filter comparing the raw
    // attribute text would pass the first spelling and miss these.
    const Case cases[] = {
        {"<p>a<script>alert(1)</script>b</p>", "alert", "<p>ab</p>"},
        {"<p>a<SCRIPT type=\"text/javascript\">x=1</SCRIPT>b</p>", "x=1", "ab"},
        {"<p>a<svg:script>alert(2)</svg:script>b</p>", "alert", "ab"},
        {"<body onload=\"steal()\"><p onclick='x()' title=\"t\">text</p></body>", "steal",
            "<p title=\"t\">text</p>"},
        {"<p ONMOUSEOVER=\"x()\">t</p>", "x()", "<p>t</p>"},
        {"<object data=\"a.swf\"><param name=\"p\">fallback</object>", "a.swf", ""},
        {"<embed src=\"a.swf\"><p>after</p>", "a.swf", "after"},
        {"<applet code=\"A.class\">no java</applet><p>k</p>", "A.class", "<p>k</p>"},
        {"<iframe src=\"http://evil/\">inner</iframe><p>k</p>", "evil", "<p>k</p>"},
        {"<frameset><frame src=\"http://evil/f\"></frameset><p>k</p>", "evil", ""},
        {"<head><base href=\"http://evil/\"></head><p>k</p>", "evil", "<p>k</p>"},
        {"<p><base href=\"http://evil/\">k</p>", "evil", "k"},
        {"<p><link rel=\"stylesheet\" href=\"http://evil/s.css\">k</p>", "evil", "k"},
        {"<p><meta http-equiv=\"refresh\" content=\"0;url=http://evil/\">k</p>", "evil", "k"},
        {"<p><META HTTP-EQUIV=\"Refresh\" CONTENT=\"0;url=http://evil/\">k</p>", "evil", "k"},
        {"<p><a href=\"javascript:alert(1)\">link</a></p>", "javascript", "<a>link</a>"},
        {"<p><a href=\" JaVaScRiPt:alert(1)\">l</a></p>", "alert", "<a>l</a>"},
        {"<p><a href=\"java&#115;cript:alert(1)\">l</a></p>", "alert", "<a>l</a>"},
        {"<p><a href=\"java&#x09;script:alert(1)\">l</a></p>", "alert", "<a>l</a>"},
        {"<p><a href=\"javascript&#58alert(1)\">l</a></p>", "alert", "<a>l</a>"},
        {"<p><a href=\"vbscript:msgbox\">l</a></p>", "msgbox", "<a>l</a>"},
        {"<p><img src=\"data:text/html;base64,PHNjcmlwdD4=\"></p>", "data:", "<img>"},
        {"<form action=\"javascript:go()\"><p>f</p></form>", "go()", "<p>f</p>"},
        {"<p><a href=\"#anchor0_1\">in</a><a href=\"img0_1.gif\">p</a><a "
         "href=\"mailto:a@b\">m</a><a href=\"https://x/\">h</a><a href=\"ftp://x/\">f</a></p>",
            "javascript",
            "<p><a href=\"#anchor0_1\">in</a><a href=\"img0_1.gif\">p</a><a "
            "href=\"mailto:a@b\">m</a><a href=\"https://x/\">h</a><a href=\"ftp://x/\">f</a></p>"},
        // A value or a text that would become a tag when read again.
        {"<p title=\"</p><script>alert(1)</script>\">t</p>", "<script", "t"},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>", "<img",
            ""},
        {"<p>&lt;script&gt;shown&lt;/script&gt;</p>", "<script", "&lt;script&gt;shown"},
        {"<p><!-- <script>alert(1)</script> -->c</p>", "alert", "<p>c</p>"},
        {"<p><![CDATA[<script>alert(1)</script>]]>c</p>", "<script", "c"},
        {"<p><svg/onload=alert(1)>x</p>", "onload", "x"},
        {"<svg><a><animate attributeName=\"href\" values=\"javascript:alert(1)\"/>"
         "<text>go</text></a></svg>",
            "javascript", "go"},
    };
    // The removals must not depend on the options, so the rows are repeated under word sets that
    // keep, drop or rewrite different parts of a page.
    const char* option_sets[]
        = {"", "keep-tables keep-font keep-form", "no-tags", "lettrine", "get-pics no-form"};
    for (const Case& c : cases) {
        for (const char* words : option_sets) {
            SCOPED_TRACE(std::string(words) + ": " + c.page);
            std::string out = filter(c.page, words);
            EXPECT_EQ(out.find(c.gone), std::string::npos) << out;
            // A second judgement that does not rely on the row's own text: the output is read
            // again for markup that could run, which catches a construct that gone does not name.
            EXPECT_EQ(test::unsafe_markup(utf16_of(wide(out))), "") << out;
            // With no-tags the output has lost the tags that many kept texts contain, so that
            // comparison is left out for this set.
            if (std::string(words) != "no-tags") {
                EXPECT_NE(out.find(c.kept), std::string::npos) << out;
            }
        }
        // The same page once more with the options taken from bits: 15 is 1 + 2 + 4 + 8, the four
        // options that have a bit in the table above.
        std::string out = filter(c.page, nullptr, 15);
        EXPECT_EQ(out.find(c.gone), std::string::npos) << out;
    }
}

TEST(HtmlFilterRemoval, TheCheckSeesWhatABrowserWouldRun)
{
    // The removal tests lean on unsafe_markup, so it is tested itself: a check that answered with
    // an empty text for every page would let them pass. The samples include a slash in place of
    // the space before an attribute, the colon as a named entity, a prefixed script tag and a
    // plain comment.
    const char* unsafe[] = {"<script>x</script>", "<p/onclick=x>", "<a href=java&#115cript:x>",
        "<a href='javascript&colon;x'>", "<!-- c -->", "<svg:script>", "<meta http-equiv=refresh>",
        "<iframe src=x>", "<img src=\"x\" onerror='y'>"};
    for (const char* page : unsafe)
        EXPECT_NE(test::unsafe_markup(utf16_of(wide(page))), "") << page;
    // The opposite sample: a > inside quotes, a bare < in text, an entity and a link within the
    // page must give no finding, or the removal tests would fail on good output.
    EXPECT_EQ(test::unsafe_markup(u"<p title=\"a>b\">1 < 2 &amp; <a href=\"#x\">y</a></p>"), "");
}

TEST(HtmlFilterRemoval, TextThatDoesNotParseComesOutAsPlainText)
{
    // The empty page does not parse: nothing comes out.
    EXPECT_EQ(filter("", ""), "");
    // Works on the characters without a parse. The b tag goes up to its closing >, the comment
    // goes as one piece although it holds a > of its own, and the unfinished "<g" at the end is
    // dropped, which leaves a, e and f.
    EXPECT_EQ(HtmlFilter::remove_tags(u"a<b c=\"d\">e<!-- <x> -->f<g"), u"aef");
}

TEST(HtmlFilterLettrine, PatternsAsOneTable)
{
    // A letter of 0 means that the pattern gives no drop cap for this source.
    struct Case {
        const char16_t* pattern;
        const char16_t* src;
        char16_t letter;
    };
    // In a pattern # captures one character, * covers a run and ? stands for one character.
    // "*_#.png" on cap_b.png therefore gives B, while "?_#.png" fails because one ? cannot cover
    // "cap". Letters come back in upper case, digits as they are, and the comparison ignores case,
    // as T.GIF shows.
    const Case cases[] = {
        {u"#.gif", u"t.gif", u'T'}, {u"#.gif", u"T.GIF", u'T'}, {u"#.gif", u"7.gif", u'7'},
        {u"#.gif", u"tt.gif", 0}, {u"*/#.gif", u"http://x/caps/a.gif", u'A'},
        {u"*_#.png", u"cap_b.png", u'B'}, {u"?_#.png", u"cap_b.png", 0},
        {u"#*", u"q-anything", u'Q'}, {u"*.gif", u"t.gif", 0}, // nothing captured
    };
    for (const Case& c : cases)
        EXPECT_EQ(match_lettrine(c.pattern, c.src), c.letter) << ascii(string_of(c.src));
}

} // namespace
} // namespace quil
