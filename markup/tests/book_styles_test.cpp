// Style sheets of the kinds real XHTML books carry (a scanned-text archive
// edition, a document converter's e-book output, a typeset novel), each
// cascaded over a passage of its book the way the publisher compiles it:
// every start tag cascades, and the element is written with its rewritten
// attributes and the four markup texts around it.
#include <gtest/gtest.h>

#include <string>

#include "markup/computed_style.h"
#include "markup/markup_document.h"
#include "markup/style_sheet.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::str;
using test::u8;

// The presentational markup of one element and its descendants.
void compile(StyleSheet& sheet, MarkupDocument& doc, uint32_t node, std::string& out)
{
    // The cascade must run first: it rewrites the node's attributes and, when it returns true,
    // leaves a style on the sheet's stack for this element. That style stays there while the
    // descendants are compiled and is popped at the end of this function.
    const bool styled = sheet.apply_to_element(doc, node);
    ComputedStyle* style = styled ? sheet.top_style_for(doc, node) : nullptr;
    // Looked up after the cascade, so the loops below see the attributes as the sheet left them.
    // In the archive book the p with class "center" is written with align="center" and no class.
    const MarkupNode& rec = doc.node_unchecked(node);
    const std::string name = str(doc.value_of(rec));
    if (style)
        out += str(style->before_markup);
    out += "<" + name;
    // A node keeps its attributes and its content in one child list. The list is walked twice
    // because the opening markup has to come after the last attribute and before the first piece
    // of content.
    for (uint32_t i = 0; i < rec.child_count(); ++i) {
        const MarkupNode& child = doc.node_unchecked(rec.child(i));
        if (child.kind == NODE_ATTRIBUTE)
            out += " " + str(doc.name_of(child)) + "=\"" + str(doc.value_of(child)) + "\"";
    }
    out += ">";
    // Opening markup goes inside the element, so a page number becomes a span holding a font tag,
    // while the spacer divs and page breaks of before_markup stay outside the start tag.
    if (style)
        out += str(style->open_markup);
    // Text and elements are written in document order; other kinds, such as comments, are passed
    // over. Text goes out as stored, without escaping.
    for (uint32_t i = 0; i < rec.child_count(); ++i) {
        const MarkupNode& child = doc.node_unchecked(rec.child(i));
        if (child.kind == NODE_TEXT)
            out += str(doc.value_of(child));
        else if (child.kind == NODE_ELEMENT)
            compile(sheet, doc, rec.child(i), out);
    }
    // The style pointer is used again here, after the children have pushed and popped styles of
    // their own. The sheet must therefore keep an outer style in place while inner ones come and
    // go.
    if (style)
        out += str(style->close_markup);
    out += "</" + name + ">";
    // The pop comes after the last use of the style. It happens once for an element that got a
    // style and not at all for the others; an extra or missing pop would give the following
    // siblings the wrong stack and show up in the depth check of compile_book.
    if (style) {
        out += str(style->after_markup);
        sheet.pop_style();
    }
}

// The book's style element is read, then its body compiled.
std::string compile_book(const std::string& xhtml)
{
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text = u8(xhtml);
    doc.parse(text);
    uint32_t html = doc.first_element();
    uint32_t head = doc.child_element(html, u8("head"));
    uint32_t style = doc.child_element(head, u8("style"));
    uint32_t body = doc.child_element(html, u8("body"));
    // EXPECT records a failure but carries on, so the test that follows is what stops the function
    // before invalid nodes are used. The empty result then fails the caller's comparison as well.
    EXPECT_TRUE(doc.valid(style) && doc.valid(body));
    if (!doc.valid(style) || !doc.valid(body))
        return {};
    StyleSheet sheet;
    String css;
    // The rules have to be parsed before the body is compiled, since the cascade runs during that
    // walk.
    doc.node_text_in_code_page(style, css, false, CODEPAGE_UTF8);
    sheet.parse_text(css);
    std::string out;
    compile(sheet, doc, body, out);
    // Zero means that the pushes and pops of the whole walk balanced.
    EXPECT_EQ(sheet.style_depth(), 0u);
    return out;
}

// Both parts are pasted in unescaped and read as XML, so the CSS must not contain "<" or "&", and
// the body must bring its own body tags.
std::string book(const std::string& css, const std::string& body)
{
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title><style "
           "type=\"text/css\">"
        + css + "</style></head>" + body + "</html>";
}

TEST(BookStyles, ArchiveEdition)
{
    // Vertical margins become spacer divs with whole numbers: .51em rounds to 1em, .49em to 0em,
    // and the 1.5em of the blockquote to 2em. The left and right margins leave no trace in the
    // expected text.
    const std::string css
        = "body { margin-left: 10%; margin-right: 10%; }\n"
          "h1,h2,h3 { text-align: center; clear: both; }\n"
          "h2 { page-break-before: always; margin-top: 3em; }\n"
          "p { margin-top: .51em; text-align: justify; margin-bottom: .49em; }\n"
          ".center { text-align: center; }\n"
          ".smcap { font-variant: small-caps; }\n"
          ".pagenum { position: absolute; right: 4%; font-size: smaller; text-align: right;\n"
          "           font-style: normal; color: #A9A9A9; }\n"
          "blockquote { margin: 1.5em 10%; }\n"
          ".poem { margin-left: 10%; margin-right: 10%; text-align: left; }\n"
          ".poem span.i2 { display: block; margin-left: 2em; }\n"
          "a:link { color: #0000ff; text-decoration: none; }\n"
          "a:visited { color: #800080; }\n";
    // The heading's anchor has an id but no href and gets no colour, while the link in the last
    // paragraph takes the a:link blue and not the a:visited colour. The centred paragraph shows a
    // class rule winning over the justify of the plain p rule.
    const std::string body = "<body><h2><a id=\"CHAPTER_I\">CHAPTER I.</a></h2>"
                             "<p><span class=\"pagenum\">[Pg 1]</span>It was a <span "
                             "class=\"smcap\">dark</span> night.</p>"
                             "<p class=\"center\">* * *</p>"
                             "<blockquote><p>Quoted.</p></blockquote>"
                             "<div class=\"poem\"><span class=\"i2\">A line</span></div>"
                             "<p>See <a href=\"#CHAPTER_I\">the start</a>.</p></body>";
    // ".poem span.i2" is read as ".poem": the span keeps its class, unstyled.
    EXPECT_EQ(compile_book(book(css, body)),
        "<body>"
        "<qst:pagebreak/><div height=\"3em\"></div><h2 align=\"center\"><a "
        "id=\"CHAPTER_I\">CHAPTER I.</a></h2>"
        "<div height=\"1em\"></div><p align=\"justify\">"
        "<span><font size=\"-1\" color=\"#A9A9A9\">[Pg 1]</font></span>It was a <span>dark</span> "
        "night.</p>"
        "<div height=\"0em\"></div>"
        "<div height=\"1em\"></div><p align=\"center\">* * *</p><div height=\"0em\"></div>"
        "<div height=\"2em\"></div><blockquote>"
        "<div height=\"1em\"></div><p align=\"justify\">Quoted.</p><div height=\"0em\"></div>"
        "</blockquote><div height=\"2em\"></div>"
        "<div align=\"left\"><span class=\"i2\">A line</span></div>"
        "<div height=\"1em\"></div><p align=\"justify\">See <a href=\"#CHAPTER_I\">"
        "<font color=\"#0000ff\">the start</font></a>.</p><div height=\"0em\"></div>"
        "</body>");
}

TEST(BookStyles, ConverterOutput)
{
    // The body margin of 5% puts a spacer before and after the body element itself, and the medium
    // font size becomes size 4 around all its content. The hanging indent of -1.5em rounds away
    // from zero to a width of -2em.
    const std::string css
        = "/* This defines styles and classes used in the book */\n"
          "body { margin: 5%; text-align: justify; font-size: medium; }\n"
          "code { font-family: monospace; }\n"
          "h1 { text-align: left; }\n"
          "h2 { text-align: left; }\n"
          "h1.title { }\n"
          "nav#toc ol, nav#landmarks ol { padding: 0; margin-left: 1em; }\n"
          "nav#toc ol li, nav#landmarks ol li { list-style-type: none; margin: 0; padding: 0; }\n"
          "a.footnote-ref { vertical-align: super; }\n"
          "em, em em em, em em em em em { font-style: italic;}\n"
          "em em, em em em em { font-style: normal; }\n"
          "code{ white-space: pre-wrap; }\n"
          "span.smallcaps{ font-variant: small-caps; }\n"
          "span.underline{ text-decoration: underline; }\n"
          "q { quotes: \"\xE2\x80\x9C\" \"\xE2\x80\x9D\" \"\xE2\x80\x98\" \"\xE2\x80\x99\"; }\n"
          "div.column{ display: inline-block; vertical-align: top; width: 50%; }\n"
          "div.hanging-indent{margin-left: 1.5em; text-indent: -1.5em;}\n";
    // The footnote link gets a sup from its style in addition to the sup element it already
    // contains, hence the doubled tags. The section matches no rule and so keeps its class,
    // whereas the h1 loses its class and takes the left alignment.
    const std::string body
        = "<body><section id=\"intro\" class=\"level1\"><h1 class=\"title\">Introduction</h1>"
          "<p>Text with <em>emphasis</em>, <code>code()</code> and a note"
          "<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\"><sup>1</sup></a>.</p>"
          "<p><span class=\"underline\">Underlined</span> and <span "
          "class=\"smallcaps\">Caps</span>.</p>"
          "<div class=\"hanging-indent\"><p>Ref.</p></div></section></body>";
    // Descendant selectors keep their first element, so "em em" (normal)
    // comes after "em" (italic) and wins.
    EXPECT_EQ(compile_book(book(css, body)),
        "<div height=\"5%\"></div><body><font size=\"4\">"
        "<section id=\"intro\" class=\"level1\">"
        "<h1 align=\"left\">Introduction</h1>"
        "<p>Text with <em>emphasis</em>, <code><font face=\"monospace\">code()</font></code> and a "
        "note"
        "<a href=\"#fn1\" id=\"fnref1\"><sup><sup>1</sup></sup></a>.</p>"
        "<p><span><u>Underlined</u></span> and <span>Caps</span>.</p>"
        "<div width=\"-2em\"><p>Ref.</p></div>"
        "</section></font></body><div height=\"5%\"></div>");
}

TEST(BookStyles, TypesetNovel)
{
    // The sheet mixes things that leave no markup, such as the @charset line and
    // "page-break-after: avoid", with sizes that are converted: 18pt is 24 pixels and gives font
    // size 5, 12px gives 2, 0.8em gives -1, and a bottom margin of 0.5em rounds up to 1em.
    const std::string css
        = "@charset \"utf-8\";\n"
          "p { margin: 0; text-indent: 1em; }\n"
          "h2 + p, hr + p { text-indent: 0; }\n"
          ".dedication { text-align: center; font-style: italic; margin-top: 20%; }\n"
          "b.caps, span.caps { font-variant: small-caps; font-weight: bold; }\n"
          ".letter { margin: 1em 2.5em; }\n"
          ".signature { text-align: right; font-size: 0.8em; }\n"
          "span.red { color: #8b0000; font-family: \"Linux Libertine\", serif; }\n"
          "table.toc { border: 1px solid; background-color: #eeeeee; }\n"
          "table.plain { border-style: none; }\n"
          "td.num { text-align: right; background-color: yellow; }\n"
          "h3 { font-size: 18pt; font-weight: normal; page-break-after: avoid; margin-bottom: "
          "0.5em }\n"
          "h4 { page-break-after: always; font-size: 12px; text-decoration: line-through; }\n"
          "sub.chem { vertical-align: sub; }\n";
    // A b or sub element whose style asks for the same effect isn't wrapped a second time, while
    // the span with the same bold rule gets a b inside. The signature also checks that an inline
    // style attribute joins the cascade and is then dropped from the output. The letter overrides
    // the zero margin of p but keeps its 1em indent.
    const std::string body
        = "<body><div class=\"dedication\"><p>To M.</p></div>"
          "<h3>Part One</h3><h4>Draft</h4>"
          "<p class=\"letter\">Dear <span class=\"caps\">Sir</span>, <b class=\"caps\">H</b>"
          "<sub class=\"chem\">2</sub>O and <span class=\"red\">red ink</span>.</p>"
          "<p class=\"signature\" style=\"font-weight: bold\">Yours.</p>"
          "<table class=\"toc\"><tr><td class=\"num\">1</td><td>One</td></tr></table>"
          "<table class=\"plain\"><tr><td>x</td></tr></table></body>";
    // The quoted font family is escaped inside the face attribute; a td
    // takes only its background colour.
    EXPECT_EQ(compile_book(book(css, body)),
        "<body>"
        "<div height=\"20%\"></div><div align=\"center\"><i>"
        "<div height=\"0\"></div><p width=\"1em\">To M.</p><div height=\"0\"></div>"
        "</i></div>"
        "<h3><font size=\"5\">Part One</font></h3><div height=\"1em\"></div>"
        "<h4><font size=\"2\"><strike>Draft</strike></font></h4><qst:pagebreak/>"
        "<div height=\"1em\"></div><p width=\"1em\">Dear <span><b>Sir</b></span>, <b>H</b>"
        "<sub>2</sub>O and <span><font face=\"&quot;Linux Libertine&quot;, serif\" "
        "color=\"#8b0000\">red ink</font>"
        "</span>.</p><div height=\"1em\"></div>"
        "<div height=\"0\"></div><p width=\"1em\" align=\"right\"><font "
        "size=\"-1\"><b>Yours.</b></font></p>"
        "<div height=\"0\"></div>"
        "<table bgcolor=\"#eeeeee\" border=\"1\"><tr><td bgcolor=\"yellow\">1</td>"
        "<td>One</td></tr></table>"
        "<table border=\"0\"><tr><td>x</td></tr></table></body>");
}

} // namespace
} // namespace quil
