// Style sheets: reading style texts into rules (selectors, declarations,
// comments, at-rules, broken blocks) and the cascade by specificity and
// source order, including style attributes and the link pseudo-class.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "markup/computed_style.h"
#include "markup/style_sheet.h"
#include "markup/tests/markup_test_util.h"
#include "testsupport/scratch_path.h"

namespace quil {
namespace {

using test::dump;
using test::str;
using test::u8;

// Writes a sheet as one compact line, for example "p,.note{color=red;}", so a whole reading can be
// compared as a string. Empty selector parts are left out, but the braces are written even for a
// rule without declarations, so "p{}" still shows that the rule was kept.
std::string rules(const StyleSheet& sheet)
{
    std::string out;
    for (uint32_t r = 0; r < sheet.rule_count(); ++r) {
        const CssRule& rule = sheet.rule(r);
        for (uint32_t s = 0; s < rule.selectors.count(); ++s) {
            const CssSelector& sel = rule.selectors.at(s);
            out += (s ? "," : "") + str(sel.element);
            if (!sel.cls.is_empty())
                out += "." + str(sel.cls);
            if (!sel.id.is_empty())
                out += "#" + str(sel.id);
            if (!sel.pseudo.is_empty())
                out += ":" + str(sel.pseudo);
        }
        out += "{";
        for (uint32_t d = 0; d < rule.declarations.count(); ++d)
            out += str(rule.declarations.at(d).name) + "=" + str(rule.declarations.at(d).value)
                + ";";
        out += "}";
    }
    return out;
}

TEST(StyleSheet, Reading)
{
    struct Case {
        const char* css;
        const char* rules;
    };
    const Case cases[] = {
        {"p, .note {color: red}", "p,.note{color=red;}"}, {"div p {color: red}", "div{color=red;}"},
        {"<!-- p {color: red} -->", "p{color=red;}"},
        {"p {color: red} </style> h1 {color: blue}", "p{color=red;}"},
        {"@import url(x.css); p {color: red}", "p{color=red;}"},
        {"p {color red; font-size: 12px} h2 {x: y}", "p{}h2{x=y;}"},
        {"/* a */ p.x#y:first-line /* b */ {color:/* c */red /* d */ blue ;}",
            "p.x#y:first-line{color=red   blue;}"},
        {"a.b.c {x: 1}", "a.b.c{x=1;}"}, {"#a:b {x: 1}", "#a:b{x=1;}"}, {"* {x: 1}", "*{x=1;}"},
        {"p {x: ; : y; z: 1}", "p{z=1;}"}, {"} p {x: 1}", "p{x=1;}"},
        {"p {x: 1; y: 2", "p{x=1;y=2;}"},
        {"p {x: \"a;b\"}", "p{x=\"a;}"}, // no quoting: the rest lacks a ':'
    };
    for (const Case& c : cases) {
        // parse_text() adds to the rules already there, so each row needs its own sheet.
        StyleSheet sheet;
        // Even the broken texts count as read. What was malformed shows in the rules and not in
        // the return value.
        EXPECT_TRUE(sheet.parse_text(u8(c.css)));
        EXPECT_EQ(rules(sheet), c.rules) << c.css;
    }
}

TEST(StyleSheet, OrderNumbersCountEveryDeclaration)
{
    StyleSheet sheet;
    // x takes number 0, the dropped declaration uses up 1, and y gets 2. The second text then goes
    // on at 3 instead of starting again, which keeps source order comparable across texts.
    sheet.parse_text(u8("p {x: 1; : dropped; y: 2}"));
    sheet.parse_text(u8("p {z: 3}"));
    ASSERT_EQ(sheet.rule_count(), 2u);
    EXPECT_EQ(sheet.rule(0).declarations.at(0).order, 0u);
    EXPECT_EQ(sheet.rule(0).declarations.at(1).order, 2u);
    EXPECT_EQ(sheet.rule(1).declarations.at(0).order, 3u);
}

// Rules taken over from another sheet are those a read of its text would
// give here: the same rules after ours, declarations numbered after ours,
// and the cascade picks the same declaration.
TEST(StyleSheet, AppendedRulesReadAsTheTextWould)
{
    // The starting texts are an empty sheet, one whose dropped declaration puts the numbering
    // ahead of the stored count, and one with several rules and a selector stronger than any taken
    // over.
    const char* const before[] = {"", "p {x: 1; : dropped; y: 2}", "p.k {color: red} h1 {z: 3}"};
    const char* const taken = "p {color: blue; w: 4} .k {color: green} p:first-line {v: 5}";
    for (const char* first : before) {
        StyleSheet read, appended, source;
        read.parse_text(u8(first));
        appended.parse_text(u8(first));
        read.parse_text(u8(taken));
        source.parse_text(u8(taken));
        appended.append_rules(source);
        // With the second starting text the numbering stands at 3. The source has four
        // declarations, so the first copy gets 3 to 6 and the second 7 to 10.
        appended.append_rules(source); // twice: the second after the first
        // Now read has seen the first text and then the taken text twice, matching the two
        // appends.
        read.parse_text(u8(taken));
        EXPECT_EQ(rules(appended), rules(read)) << first;
        // This must hold before the loops below, which index the appended sheet by the counts of
        // the read one.
        ASSERT_EQ(appended.rule_count(), read.rule_count()) << first;
        for (uint32_t r = 0; r < read.rule_count(); ++r)
            for (uint32_t d = 0; d < read.rule(r).declarations.count(); ++d)
                EXPECT_EQ(appended.rule(r).declarations.at(d).order,
                    read.rule(r).declarations.at(d).order)
                    << first << " rule " << r;
        // The cascade's choice among them is the same too.
        std::string colors[2];
        StyleSheet* sheets[2] = {&read, &appended};
        for (int k = 0; k < 2; ++k) {
            // One more rule is parsed into both sheets, so numbering after an append is exercised
            // too. It does not win: .k outweighs p and gives green for the first two starting
            // texts, and p.k gives red for the third.
            sheets[k]->parse_text(u8("p {color: black}"));
            // Each sheet gets its own document, because applying a style rewrites the element and
            // would take away the class the other sheet has to match.
            MarkupDocument doc;
            doc.set_parse_mode(PARSE_XML);
            String text = u8("<p class=\"k\">t</p>");
            doc.parse(text);
            uint32_t node = doc.first_element();
            ASSERT_TRUE(sheets[k]->apply_to_element(doc, node)) << first;
            ComputedStyle* top = sheets[k]->top_style_for(doc, node);
            ASSERT_NE(top, nullptr);
            colors[k] = str(top->color);
        }
        EXPECT_EQ(colors[1], colors[0]) << first;
        // Two empty colours would also be equal, so this makes sure a rule really took effect.
        EXPECT_FALSE(colors[0].empty()) << first;
    }
}

// What a single cascade left behind. The colour stays empty when no style was pushed, which the
// table below relies on for its non-matching rows.
struct Applied {
    bool pushed;
    std::string color, element;
};

// Runs one style text over the outer element of one piece of markup. Sheet and document are local,
// so no style stack or rewritten attribute reaches the next case.
Applied apply(const std::string& css, const std::string& markup)
{
    StyleSheet sheet;
    sheet.parse_text(u8(css));
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text = u8(markup);
    doc.parse(text);
    uint32_t node = doc.first_element();
    // The result tells whether a style was pushed. A false result means the stack is unchanged and
    // there is no top style to ask for.
    Applied a {sheet.apply_to_element(doc, node), "", ""};
    if (a.pushed) {
        ComputedStyle* top = sheet.top_style_for(doc, node);
        EXPECT_NE(top, nullptr);
        // The check above does not stop the function when it fails, and the stopping kind cannot
        // be used in a function that returns a value, so the pointer is tested again.
        if (top)
            a.color = str(top->color);
    }
    a.element = dump(doc, node);
    return a;
}

TEST(StyleSheet, Cascade)
{
    struct Case {
        const char* css;
        const char* markup;
        bool pushed;
        const char* color;
    };
    // A style attribute beats an id, an id beats a class and a class beats an element name; at
    // equal weight the later declaration wins. Names and ids match in either case. :link needs an
    // href, and :visited does not match even with one. A class value of "a b" is not matched by
    // .a, a rule without declarations pushes nothing, and an empty selector matches any element,
    // here q.
    const Case cases[] = {
        {"p {color: red} p {color: blue}", "<p/>", true, "blue"},
        {"#x {color: red} p {color: blue}", "<p id=\"x\"/>", true, "red"},
        {"#x {color: red} .c {color: blue}", "<p id=\"X\" class=\"c\"/>", true, "red"},
        {".c {color: red} p {color: blue}", "<p class=\"c\"/>", true, "red"},
        {"p.c {color: red} .c {color: blue}", "<p class=\"c\"/>", true, "red"},
        {"#x {color: red}", "<p id=\"x\" style=\"color: green\"/>", true, "green"},
        {"", "<p style=\"color: green; color: teal\"/>", true, "teal"},
        {"a:link {color: red}", "<a href=\"b.html\"/>", true, "red"},
        {"a:link {color: red}", "<a name=\"n\"/>", false, ""},
        {"a:visited {color: red}", "<a href=\"b.html\"/>", false, ""},
        {"div p {color: red}", "<div/>", true, "red"},
        {"div p {color: red}", "<p/>", false, ""},
        {"p {}", "<p/>", false, ""},
        {"P {color: red}", "<p/>", true, "red"},
        {".a b {color: red}", "<p class=\"a b\"/>", false, ""},
        {"{color: red}", "<q/>", true, "red"},
    };
    for (const Case& c : cases) {
        Applied a = apply(c.css, c.markup);
        EXPECT_EQ(a.pushed, c.pushed) << c.css << " on " << c.markup;
        EXPECT_EQ(a.color, c.color) << c.css << " on " << c.markup;
    }
}

TEST(StyleSheet, FirstMatchingSelectorGivesSpecificity)
{
    // p, .note: the p selector matches first, so the rule weighs 1 and a
    // later class-only rule (10) wins.
    Applied a = apply("p, .note {color: red} .note {color: blue}", "<p class=\"note\"/>");
    EXPECT_EQ(a.color, "blue");
    Applied b = apply(".note, p {color: red} .note {color: blue}", "<p class=\"note\"/>");
    // The matching selector .note comes first here, so the rule weighs 10 like the one after it,
    // and the tie goes to the later rule.
    EXPECT_EQ(b.color, "blue"); // same weight, later order
    Applied c = apply(".note {color: blue} .note, p {color: red}", "<p class=\"note\"/>");
    // The same tie with the rules swapped, so red is now the later declaration. This shows that
    // order decides and not the number of selectors in a rule.
    EXPECT_EQ(c.color, "red");
}

// The cascade compares ASCII parts as bytes in lower case: it must answer
// as the comparison of characters does, for any case and for parts that
// are not ASCII.
TEST(StyleSheet, KeyedMatchingAnswersAsTheCharacterComparison)
{
    StyleSheet sheet;
    // Rules are numbered from 0 in this order, and the list expected at the end refers to them: P
    // 0, .Note 1, #Top 2, a:LINK 3, DIV.x#y 4, the two with accented letters 5 and 6, and the span
    // list 7.
    ASSERT_TRUE(sheet.parse_text(u8("P {a:1} .Note {a:2} #Top {a:3} a:LINK {a:4} DIV.x#y {a:5} "
                                    "p.caf\xc3\xa9 {a:6} \xc3\x89l {a:7} span, .Note {a:8}")));
    struct Element {
        const char* name;
        const char* cls;
        const char* id;
        const char* pseudo;
    } elements[] = {{"p", "", "", ""}, {"P", "note", "", ""}, {"div", "X", "Y", ""},
        {"a", "", "", "link"}, {"h1", "", "TOP", ""}, {"p", "caf\xc3\xa9", "", ""},
        {"p", "CAF\xc3\x89", "", ""}, {"\xc3\x89l", "", "", ""}, {"\xc3\xa9l", "", "", ""},
        {"span", "", "", ""}, {"", "", "", ""}, {"DIV", "x", "y", "link"}};
    ASSERT_EQ(sheet.rule_count(), 8u);
    int matched = 0;
    for (const Element& e : elements) {
        String name = u8(e.name), cls = u8(e.cls), id = u8(e.id), pseudo = u8(e.pseudo);
        for (String* s : {&name, &cls, &id, &pseudo})
            s->select_all();
        // The keys are made once per element and then reused for every rule, while the original
        // strings are still passed along for parts that are not ASCII.
        CssElementKeys keys = css_element_keys(name, cls, id, pseudo);
        std::vector<uint32_t> tried;
        sheet.candidate_rules(keys, tried);
        for (uint32_t r = 0; r < sheet.rule_count(); ++r) {
            // The comparison by characters is the reference. A negative result means no match;
            // otherwise it is the weight of the selector that matched.
            int32_t by_characters = sheet.rule(r).matches(name, cls, id, pseudo);
            // Every rule that matches is among those the cascade tries.
            if (keys.ascii && by_characters >= 0) {
                // The list of candidates may hold rules that do not match, but it must not miss
                // one that does, or the cascade would lose its declarations.
                EXPECT_NE(std::find(tried.begin(), tried.end(), r), tried.end())
                    << e.name << "." << e.cls << " rule " << r;
            }
            // The results are compared as numbers, so the keyed form has to agree on the weight as
            // well as on whether the rule matches.
            EXPECT_EQ(sheet.rule(r).matches(keys, name, cls, id, pseudo), by_characters)
                << e.name << "." << e.cls << "#" << e.id << ":" << e.pseudo << " rule " << r;
            matched += by_characters >= 0;
        }
    }
    // P, .Note (twice), #Top, a:LINK, DIV.x#y (twice), p.cafe and El match.
    EXPECT_EQ(matched, 13);
    // An element of the class only tries the class's rules and those that
    // are not ASCII.
    String none, note = u8("NOTE");
    for (String* s : {&none, &note})
        s->select_all();
    std::vector<uint32_t> tried;
    sheet.candidate_rules(css_element_keys(none, note, none, none), tried);
    // Rule 7 is found through its second selector. The comparison is exact, so the indices must
    // come in ascending order and without repeats.
    EXPECT_EQ(tried, (std::vector<uint32_t> {1, 5, 6, 7}));
}

TEST(StyleSheet, ElementRewrittenAndStack)
{
    StyleSheet sheet;
    sheet.parse_text(u8("p {text-align: center; font-weight: bold}"));
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text = u8("<div><p class=\"k\" style=\"text-indent: 1.5em\">t</p></div>");
    doc.parse(text);
    uint32_t div = doc.first_element();
    uint32_t p = doc.child_element(div, u8("p"));
    ASSERT_TRUE(doc.valid(p));
    EXPECT_FALSE(sheet.apply_to_element(doc, div));
    // No rule fits the div, so nothing may be pushed. A caller that pops only after a true result
    // depends on this.
    EXPECT_EQ(sheet.style_depth(), 0u);
    ASSERT_TRUE(sheet.apply_to_element(doc, p));
    // The declarations from the rule and from the style attribute both end up as attributes, with
    // 1.5em written as 2em, while the original class and style attributes are gone.
    EXPECT_EQ(dump(doc, p), "p['t',@width=2em,@align=center]");
    ComputedStyle* top = sheet.top_style_for(doc, p);
    ASSERT_NE(top, nullptr);
    // Bold has no attribute form on the element, so it appears as a wrapper text in the pushed
    // style.
    EXPECT_EQ(str(top->open_markup), "<b>");
    EXPECT_EQ(sheet.top_style_for(doc, div), nullptr); // names differ
    EXPECT_TRUE(sheet.pop_style());
    // Popping an empty stack reports false, so one push allows exactly one successful pop.
    EXPECT_FALSE(sheet.pop_style());
    EXPECT_FALSE(sheet.apply_to_element(doc, 9999)); // no such node
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// The name is joined to the scratch path with a dash, not as a file inside it. A name with slashes
// therefore points into a folder that does not exist, which the failing write below makes use of.
std::string temp_path(const char* name)
{
    return quil::test::scratch_path("quil-style-sheet").string() + "-" + name;
}

// Binary mode keeps the bytes exactly as given, line ends included. A failed open marks the test
// as failed but leaves just this helper; the calling test goes on.
void write_bytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Reads in blocks of 256 bytes and appends as many as each read delivered, so a short last block
// adds no leftover bytes. A file that cannot be opened gives an empty string.
std::string read_bytes(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out.append(buffer, n);
    std::fclose(f);
    return out;
}

TEST(StyleSheetFiles, CharsetRule)
{
    struct Case {
        const char* text;
        int32_t code_page;
    };
    // The rule counts only at the very start of the text, where even one leading blank rules it
    // out. It also needs both quotes and the semicolon, and a name that is known. Case and the
    // number of blanks after the keyword do not matter. In all other cases the answer is -1, and
    // iso-8859-1 is read as 1252.
    const Case cases[] = {
        {"@charset \"utf-8\"; p {}", CODEPAGE_UTF8},
        {"@CHARSET   \"UTF-8\" ;", CODEPAGE_UTF8},
        {"@charset \"iso-8859-1\";", 1252},
        {"@charset utf-8;", -1},
        {"@charset \"utf-8", -1},
        {"@charset \"utf-8\"", -1},
        {"@charset \"klingon\";", -1},
        {" @charset \"utf-8\";", -1},
        {"p {color: red}", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_charset_rule(u8(c.text)), c.code_page) << c.text;
}

TEST(StyleSheetFiles, LoadTagsByCharsetOrDefault)
{
    std::string path = temp_path("charset.css");
    // The accented letter is two bytes in UTF-8 but would be two separate characters in 1252, so
    // the checks can tell which code page was used.
    write_bytes(path, "@charset \"utf-8\";\np {font-family: Caf\xC3\xA9}");
    StyleSheet sheet;
    // The second argument is the code page to assume when the file names none, and the third is
    // the one to convert to, with -1 for no conversion. Here the charset rule has to win over
    // 1252.
    ASSERT_TRUE(sheet.load_file(u8(path), 1252, -1));
    ASSERT_EQ(sheet.rule_count(), 1u);
    const String& value = sheet.rule(0).declarations.at(0).value;
    EXPECT_EQ(value.code_page(), CODEPAGE_UTF8);
    EXPECT_EQ(str(value), "Caf\xC3\xA9");

    // Without the rule the default code page tags the bytes.
    write_bytes(path, "p {font-family: Caf\xE9}");
    StyleSheet plain;
    ASSERT_TRUE(plain.load_file(u8(path), 1252, -1));
    EXPECT_EQ(plain.rule(0).declarations.at(0).value.code_page(), 1252);
    // The stored value keeps the single byte E9 and its 1252 tag. str() converts for the
    // comparison, which is why two bytes are expected.
    EXPECT_EQ(str(plain.rule(0).declarations.at(0).value), "Caf\xC3\xA9");

    // A target code page converts first.
    StyleSheet wide;
    ASSERT_TRUE(wide.load_file(u8(path), 1252, CODEPAGE_UTF16));
    // The conversion happens before parsing, so the values cut from the text are UTF-16
    // themselves.
    EXPECT_EQ(wide.rule(0).declarations.at(0).value.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(wide.error(), 0);
    std::remove(path.c_str());
}

TEST(StyleSheetFiles, FailedConversionStillParses)
{
    std::string path = temp_path("convert.css");
    write_bytes(path, "p {color: red}");
    StyleSheet sheet;
    // The result stays true because the text is still parsed as it was read. A caller who needs
    // the target code page has to look at error() as well.
    ASSERT_TRUE(sheet.load_file(u8(path), 1252, 12345)); // no such code page
    EXPECT_EQ(sheet.error(), STYLE_ERR_CONVERSION);
    ASSERT_EQ(sheet.rule_count(), 1u);
    EXPECT_EQ(str(sheet.rule(0).declarations.at(0).value), "red");
    std::remove(path.c_str());
}

TEST(StyleSheetFiles, UnreadableFile)
{
    StyleSheet sheet;
    // The file is never created. Unlike a failed conversion this returns false, and the sheet is
    // left without rules.
    EXPECT_FALSE(sheet.load_file(u8(temp_path("missing.css")), 1252, -1));
    EXPECT_EQ(sheet.error(), STYLE_ERR_FILE_UNREADABLE);
    EXPECT_EQ(sheet.rule_count(), 0u);
}

TEST(StyleSheetFiles, WriteDump)
{
    StyleSheet sheet;
    sheet.parse_text(u8("p, .note {color: red; margin: 0} a.y:link {x: 1}"));
    std::string path = temp_path("dump.css");
    ASSERT_TRUE(sheet.write_file(u8(path)));
    // The dump follows a fixed layout and not the source text: selectors joined by a comma and a
    // blank, one tab before each declaration, no blank after the colon, and CRLF line ends. That
    // is why the file is read back in binary.
    EXPECT_EQ(read_bytes(path),
        "p, .note\r\n{\r\n\tcolor:red;\r\n\tmargin:0;\r\n}\r\n"
        "a.y:link\r\n{\r\n\tx:1;\r\n}\r\n");
    std::remove(path.c_str());

    EXPECT_FALSE(sheet.write_file(u8(temp_path("no/such/folder/dump.css"))));
    // A dump that cannot be opened has its own error code, apart from the one for a sheet that
    // cannot be read.
    EXPECT_EQ(sheet.error(), STYLE_ERR_DUMP_FILE);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// A book's style sheet of the usual generated kind, run over a chapter as
// the publisher does: every start tag cascades, end tags pop.
TEST(StyleSheetBook, ChapterToPresentationalMarkup)
{
    // The comment and the @charset rule produce no rules, and a selector list such as "h1, h2"
    // makes one rule, which gives the nine expected below.
    const char* css = "/* book.css */\n"
                      "@charset \"utf-8\";\n"
                      "body { margin: 0 5%; text-align: justify; font-size: medium; }\n"
                      "h1, h2 { text-align: center; page-break-before: always; margin-top: 2em; }\n"
                      "h1.title { font-size: 2em; font-weight: bold; }\n"
                      "p { text-indent: 1.5em; margin: 0; }\n"
                      "p.noindent { text-indent: 0; }\n"
                      "span.smallcaps { font-variant: small-caps; }\n"
                      "em, i { font-style: italic; }\n"
                      "sup.footnote-ref { vertical-align: super; font-size: 75%; }\n"
                      "blockquote { margin: 1em 2em; }\n";
    StyleSheet sheet;
    sheet.parse_text(u8(css));
    EXPECT_EQ(sheet.rule_count(), 9u);

    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String text
        = u8("<body><h1 class=\"title\">T</h1><p class=\"noindent\">A<em>b</em>"
             "<sup class=\"footnote-ref\">1</sup></p><p style=\"text-align: right\">C</p></body>");
    doc.parse(text);
    uint32_t body = doc.first_element();
    std::string out;
    // Walks the elements depth first, writing the markup texts around them.
    std::function<void(uint32_t)> walk = [&](uint32_t node) {
        // Applying comes before the dump and before the children are visited, because it rewrites
        // this element and pushes the style whose texts are needed around it.
        bool styled = sheet.apply_to_element(doc, node);
        // The pointer is used again after the children have been walked, so it has to stay valid
        // while their styles are pushed and popped above it.
        ComputedStyle* s = styled ? sheet.top_style_for(doc, node) : nullptr;
        out += (s ? str(s->before_markup) : "") + "{" + dump(doc, node) + "}"
            + (s ? str(s->open_markup) : "");
        // Fetched after the style was applied, since that adds and removes attributes, and
        // attributes are nodes like texts and elements.
        const MarkupNode& rec = doc.node_unchecked(node);
        for (uint32_t i = 0; i < rec.child_count(); ++i)
            if (doc.node_unchecked(rec.child(i)).kind == NODE_ELEMENT)
                walk(rec.child(i));
        if (s) {
            out += str(s->close_markup) + "/" + str(s->after_markup);
            // Pops only what this element pushed. By then each child has popped its own style, so
            // the top of the stack is this element's again, and the depth is back at 0 after the
            // walk.
            sheet.pop_style();
        }
    };
    walk(body);
    EXPECT_EQ(sheet.style_depth(), 0u);
    // Spacers of height 0 come from the zero margins of body and p.
    EXPECT_EQ(out,
        "<div height=\"0\"></div>"
        "{body[h1[@class=title,'T'],p[@class=noindent,'A',em['b'],sup[@class=footnote-ref,'1']],"
        "p[@style=text-align: right,'C']]}<font size=\"4\">"
        "<qst:pagebreak/><div height=\"2em\"></div>{h1['T',@align=center]}<font "
        "size=\"+3\"><b></b></font>/"
        "<div height=\"0\"></div>{p['A',em['b'],sup[@class=footnote-ref,'1'],@width=0]}"
        "{em['b']}<i></i>/"
        "{sup['1']}<font size=\"-1\"></font>/"
        "/<div height=\"0\"></div>"
        "<div height=\"0\"></div>{p['C',@width=2em,@align=right]}/<div height=\"0\"></div>"
        "</font>/<div height=\"0\"></div>");
}

} // namespace
} // namespace quil
