// Style to presentational markup: attributes per element, font and emphasis
// wrappers in nesting order, spacers and page breaks, and escaping of values
// written into tags.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "markup/computed_style.h"
#include "markup/style_markup.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::dump;
using test::str;
using test::u8;

// The element as dump() shows it, then the four markup texts in the order they surround it. The
// case rows below fill this by position, so reordering the members would silently swap their
// meaning.
struct Result {
    std::string element, before, open, close, after;
};

// Parses the element, applies the declarations and converts.
Result convert(const std::string& element_markup, const std::string& name,
    const std::vector<std::pair<const char*, const char*>>& declarations)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text = u8(element_markup);
    doc.parse(text);
    // Parsed as XML, the input has a single outer element, and that is the one converted.
    uint32_t node = doc.first_element();
    ComputedStyle style(CODEPAGE_UTF8);
    for (const auto& d : declarations)
        style.apply_declaration(u8(d.first), u8(d.second));
    // The name is handed over separately from the node and steers the conversion: bold on a span
    // gives <b>, but on an element named b it gives nothing.
    style.element_name = u8(name);
    style.to_markup(doc, node);
    // The dump must come after to_markup(), which rewrites the element's attributes in the
    // document as well as filling the texts in style.
    return {dump(doc, node), str(style.before_markup), str(style.open_markup),
        str(style.close_markup), str(style.after_markup)};
}

TEST(StyleMarkup, TagBuilders)
{
    String t = u8("x");
    // The last argument says whether to write the closing bracket. With false the text stops at
    // "<a", so attributes can follow and the caller adds the '>' itself.
    append_tag(t, u8("a"), TAG_START, false);
    append_attribute(t, u8("href"), u8("b.html"));
    t.append_char('>');
    append_tag(t, u8("br"), TAG_EMPTY, true);
    append_tag(t, u8("a"), TAG_END, true);
    EXPECT_EQ(str(t), "x<a href=\"b.html\"><br/></a>");
    // Puts a complete "<p>" in front of everything collected so far, without disturbing the text
    // behind it.
    prepend_tag(t, u8("p"), TAG_START);
    EXPECT_EQ(str(t), "<p>x<a href=\"b.html\"><br/></a>");

    // Into a UTF-16 text: names and values are converted.
    String w;
    // Assigning an empty UTF-16 text fixes the code page of w before anything is appended. The
    // UTF-8 pieces then have to be converted to it, not the other way round.
    w.assign_utf16(u"");
    append_tag(w, u8("font"), TAG_START, false);
    append_attribute(w, u8("face"), u8("Caf\xC3\xA9"));
    EXPECT_EQ(w.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(str(w), "<font face=\"Caf\xC3\xA9\"");
}

TEST(StyleMarkup, QuotesInValuesCannotBreakTheTag)
{
    String t = u8("");
    append_attribute(t, u8("face"), u8("\"Times\" onload=\"x"));
    std::string s = str(t);
    // The text starts with a blank, then face=" up to position 6, so the search from 7 begins just
    // behind the opening quote. The next double quote found must be the last character, which
    // means those in the value were escaped.
    EXPECT_EQ(s.find('"', 7), s.size() - 1) << s; // one closing quote, at the end
    Result r = convert("<span>t</span>", "span", {{"font-family", "\"A&B\""}});
    // Here the quotes and the ampersand arrive through a style declaration, so the whole
    // conversion is covered and not just the builder. The attribute must follow "<font " directly.
    EXPECT_EQ(r.open.find("face=\"&quot;A&amp;B&quot;\""), std::string("<font ").size()) << r.open;
}

TEST(StyleMarkup, Cases)
{
    struct Case {
        const char* markup;
        const char* name;
        std::vector<std::pair<const char*, const char*>> declarations;
        Result expected;
    };
    // Wrappers nest with font outside b and i, and pre outside b, and the closing text reverses
    // that order. An indent of 1.5em becomes width 2em, and class and style attributes are
    // removed. A 10px margin loses its unit while 1em keeps it. Before the element the page break
    // precedes the spacer; after it the spacer comes first, so the break is outermost on both
    // sides. A break value of avoid writes nothing.
    const Case cases[] = {
        {"<p style=\"s\">t</p>", "p", {{"text-indent", "1.5em"}, {"text-align", "center"}},
            {"p['t',@width=2em,@align=center]", "", "", "", ""}},
        {"<span>t</span>", "span",
            {{"font-weight", "bold"}, {"font-style", "italic"}, {"color", "red"}},
            {"span['t']", "", "<font color=\"red\"><b><i>", "</i></b></font>", ""}},
        {"<b>t</b>", "b", {{"font-weight", "bold"}}, {"b['t']", "", "", "", ""}},
        {"<sup>t</sup>", "sup", {{"vertical-align", "super"}}, {"sup['t']", "", "", "", ""}},
        {"<span>t</span>", "span", {{"vertical-align", "sub"}, {"text-decoration", "underline"}},
            {"span['t']", "", "<u><sub>", "</sub></u>", ""}},
        {"<span>t</span>", "span", {{"text-decoration", "line-through"}},
            {"span['t']", "", "<strike>", "</strike>", ""}},
        {"<div>t</div>", "div", {{"white-space", "pre"}, {"font-weight", "bold"}},
            {"div['t']", "", "<pre><b>", "</b></pre>", ""}},
        {"<pre>t</pre>", "pre", {{"white-space", "pre"}}, {"pre['t']", "", "", "", ""}},
        {"<div>t</div>", "div", {{"white-space", "nowrap"}}, {"div['t']", "", "", "", ""}},
        {"<font>t</font>", "font", {{"font-size", "12px"}}, {"font['t',@size=2]", "", "", "", ""}},
        {"<table/>", "table", {{"border-style", "none"}}, {"table[@border=0]", "", "", "", ""}},
        {"<table/>", "table", {{"border", "2px solid"}}, {"table[@border=1]", "", "", "", ""}},
        {"<table/>", "table", {{"border-width", "0"}, {"border-style", "solid"}},
            {"table[@border=0]", "", "", "", ""}},
        {"<p>t</p>", "p", {{"border-style", "none"}}, {"p['t']", "", "", "", ""}},
        {"<h3>t</h3>", "h3", {{"border-style", "solid"}, {"background-color", "#eee"}},
            {"h3['t',@bgcolor=#eee,@border=1]", "", "", "", ""}},
        {"<td>t</td>", "td", {{"background-color", "silver"}, {"text-align", "right"}},
            {"td['t',@bgcolor=silver]", "", "", "", ""}},
        {"<div>t</div>", "div", {{"page-break-before", "always"}, {"margin-top", "10px"}},
            {"div['t']", "<qst:pagebreak/><div height=\"10\"></div>", "", "", ""}},
        {"<div>t</div>", "div", {{"margin-bottom", "1em"}, {"page-break-after", "right"}},
            {"div['t']", "", "", "", "<div height=\"1em\"></div><qst:pagebreak/>"}},
        {"<div>t</div>", "div", {{"page-break-before", "avoid"}}, {"div['t']", "", "", "", ""}},
        {"<em class=\"c\">t</em>", "em", {{"width", "50%"}, {"display", "none"}},
            {"em['t']", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        // Every row gets a new document and style, so no declaration carries over. The five parts
        // are compared one by one so that a failure names the part that differs.
        Result r = convert(c.markup, c.name, c.declarations);
        EXPECT_EQ(r.element, c.expected.element) << c.markup;
        EXPECT_EQ(r.before, c.expected.before) << c.markup;
        EXPECT_EQ(r.open, c.expected.open) << c.markup;
        EXPECT_EQ(r.close, c.expected.close) << c.markup;
        EXPECT_EQ(r.after, c.expected.after) << c.markup;
    }
}

TEST(StyleMarkup, MarkupTextsKeepTheElementsCodePage)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text = u8("<span>t</span>");
    doc.parse(text);
    // The style is UTF-16 while the document and the declarations are UTF-8. The texts must follow
    // the style's code page.
    ComputedStyle style(CODEPAGE_UTF16);
    style.apply_declaration(u8("font-weight"), u8("bold"));
    style.element_name = u8("span");
    style.to_markup(doc, doc.first_element());
    EXPECT_EQ(style.open_markup.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(str(style.open_markup), "<b>");
    // A second conversion starts from empty texts.
    style.to_markup(doc, doc.first_element());
    // Texts left over from the first call would give "</b></b>" here.
    EXPECT_EQ(str(style.close_markup), "</b>");
}

} // namespace
} // namespace quil
