// The HTML content document: token kinds and texts, references, nesting
// repair, seeking, skipping elements, replay, and the saved state with its
// refusals of damaged blocks.
#include "core/containers/byte_stream.h"
#include "layout/element_table.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/token_dump.h"
#include "layout/tests/utf8_text.h"
#include "script/keyword_trie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::MemorySource;
using test::to_u16;

// Turns a markup name into its numeric code. An unknown name records a failure but doesn't stop
// the test: 0 comes back, which is not a known element, so later comparisons in the same test fail
// as well.
uint32_t code(const char16_t* name)
{
    // Stays 0 when the lookup finds nothing, so a failed lookup returns a fixed number rather than
    // an uninitialised one.
    uint16_t value = 0;
    EXPECT_TRUE(find_markup_name(name, int32_t(std::char_traits<char16_t>::length(name)), value))
        << "no name";
    return value;
}

std::string utf8(const std::u16string& text)
{
    return test::utf8_of(text.data(), text.size());
}

// Tokens written as "<31>" (a start tag by its code), "</31>", "<32/>",
// the text in UTF-8, "_" (white space) and "zwnj".
std::string describe(HtmlContentDocument& doc, int32_t kind)
{
    // The token's content must be fetched from the document before the next call to next_token,
    // because token_text and tag_info speak of the token just delivered.
    switch (kind) {
    case CONTENT_TEXT:
        return utf8(to_u16(doc.token_text()));
    case CONTENT_SPACE:
        return "_";
    case CONTENT_ZWNJ:
        return "zwnj";
    case CONTENT_TAG: {
        bool end = false;
        bool empty = false;
        uint32_t c = doc.tag_info(end, empty);
        return std::string(end ? "</" : "<") + std::to_string(c) + (empty ? "/>" : ">");
    }
    // CONTENT_END and CONTENT_AGAIN would land here too, so callers filter both out before they
    // ask for a description.
    default:
        return "?";
    }
}

// Spells an expected tag exactly as describe spells a delivered one. The two formats must change
// together, or comparisons fail although the document is right. A name is used here because the
// codes are hard to read in a table of cases.
std::string tag(const char16_t* name, bool end = false, bool empty = false)
{
    return std::string(end ? "</" : "<") + std::to_string(code(name)) + (empty ? "/>" : ">");
}

// A document positioned at the start of a text held in memory. The source is declared before the
// document that is given its address, so it is built first and destroyed last; a copied Reader
// would have a document still attached to the source of the original.
struct Reader {
    MemorySource source;
    HtmlContentDocument doc;
    explicit Reader(const std::u16string& text, uint32_t window = 4096, bool wide = false)
        : source(text, window, wide)
    {
        // Attach comes before seek, since seeking needs a source to position in. The false asks
        // for no resynchronisation: offset 0 is a known token start, whereas the seek tests pass
        // true to land in the middle of a word or tag.
        doc.attach(&source, 0);
        doc.seek(0, false);
    }
    // Delivered tokens up to the end; kind-4 results are counted.
    std::vector<std::string> all(uint32_t* again = nullptr)
    {
        std::vector<std::string> out;
        // The bound counts calls, CONTENT_AGAIN results included. It turns a document that never
        // reports its end into a failed comparison instead of a test that hangs.
        for (int guard = 0; guard < 100000; ++guard) {
            int32_t kind = doc.next_token();
            if (kind == CONTENT_END)
                break;
            // The call did some work but has no token to hand over yet, for example when a word is
            // still being gathered around a reference. Asking again is the correct response;
            // treating it as the end would lose the rest.
            if (kind == CONTENT_AGAIN) {
                if (again)
                    ++*again;
                continue;
            }
            out.push_back(describe(doc, kind));
        }
        return out;
    }
    // The next delivered token.
    std::string next()
    {
        // Swallows CONTENT_AGAIN, so tests that care about that result call next_token directly.
        // The end of the text comes back as "end", which a word "end" in the markup would also
        // give, so texts read this way must not contain that word.
        for (;;) {
            int32_t kind = doc.next_token();
            if (kind != CONTENT_AGAIN)
                return kind == CONTENT_END ? "end" : describe(doc, kind);
        }
    }
};

using Tokens = std::vector<std::string>;
// Twelve characters long, which is the base of the offsets expected in the tests below: the first
// character of a body text stands at offset 12.
const std::u16string HEAD = u"<html><body>";

// Puts the two start tags of HEAD before the expected tokens. No end tags are added, because
// elements still open when the text runs out are not closed by tokens of their own.
Tokens with_head(Tokens rest)
{
    Tokens out {tag(u"HTML"), tag(u"BODY")};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(ElementTable, CategoriesAndFlagsOfTheNames)
{
    // Each row pairs a name with the three properties that nesting repair depends on: what may
    // contain it, whether another tag may close it implicitly, and whether it can stay open at
    // all.
    struct Case {
        const char16_t* name;
        uint32_t category;
        bool optional;
        bool empty;
    } cases[] = {
        {u"B", CATEGORY_INLINE, false, false},
        {u"BR", CATEGORY_INLINE, false, true},
        {u"P", CATEGORY_BLOCK, true, false},
        {u"H3", CATEGORY_BLOCK, false, false},
        {u"IMG", CATEGORY_OBJECT, false, true},
        {u"QST:PAGEBREAK", CATEGORY_OBJECT, false, true},
        {u"QST:FRAMESET", CATEGORY_SECTION, true, false},
        {u"TH", CATEGORY_CELL, true, false},
        {u"TR", CATEGORY_ROW, true, false},
        {u"TBODY", CATEGORY_ROW_GROUP, true, false},
        {u"TABLE", CATEGORY_TABLE, false, false},
        {u"HTML", CATEGORY_ROOT, false, false},
        {u"DD", CATEGORY_DEFINITION_ITEM, true, false},
        {u"OL", CATEGORY_LIST, false, false},
        {u"LI", CATEGORY_LIST_ITEM, true, false},
        {u"FORM", CATEGORY_FORM, false, false},
        {u"LABEL", CATEGORY_FORM_CONTROL, false, true},
        {u"OPTION", CATEGORY_OPTION, true, false},
        {u"DIV", CATEGORY_DIVISION, false, false},
        {u"PRE", CATEGORY_BLOCK, false, false},
        {u"DC:LANGUAGE", CATEGORY_RAW_TEXT, false, false},
    };
    for (const Case& c : cases) {
        // The numeric code is printed on failure, not the name, so a failing row has to be traced
        // back from the code to its name.
        uint32_t n = code(c.name);
        EXPECT_TRUE(is_known_element(n));
        EXPECT_EQ(element_category(n), c.category) << n;
        EXPECT_EQ(end_tag_optional(n), c.optional) << n;
        EXPECT_EQ(is_empty_element(n), c.empty) << n;
    }
    // Attribute names share one code space with elements, so a lookup that succeeds does not prove
    // that the name is an element. The element table must refuse these codes itself.
    for (const char16_t* attribute : {u"ALIGN", u"COLSPAN", u"QST:IGNORE", u"INPUT_RESTRICT"})
        EXPECT_FALSE(is_known_element(code(attribute)));
    for (const char16_t* text : {u"HREF", u"TITLE", u"STYLE", u"PHON", u"ONLOAD"})
        EXPECT_TRUE(is_text_valued_attribute(code(text)));
    EXPECT_FALSE(is_text_valued_attribute(code(u"WIDTH")));
    EXPECT_TRUE(is_object_element(code(u"SCRIPT")));
    EXPECT_TRUE(is_object_element(code(u"FORM")));
    EXPECT_TRUE(is_block_or_list_element(code(u"DL")));
    EXPECT_FALSE(is_block_or_list_element(code(u"DIV")));
    EXPECT_TRUE(is_table_part(code(u"TD")));
    EXPECT_FALSE(is_known_element(0));
    EXPECT_FALSE(is_known_element(151));
    // A code far beyond the table has to give category 0, not a read outside the table's bounds.
    EXPECT_EQ(element_category(1000), 0u);
}

TEST(ContentDocument, TokensOfPlainMarkup)
{
    // Two spaces between the words give a single white space token, and the comma stays part of
    // its word. BR comes out once with the empty mark and has no end tag to follow.
    Reader r(u"<html><body><p class=\"a\">Hello,  world<br/></p></body></html>");
    EXPECT_EQ(r.all(),
        with_head({tag(u"P"), "Hello,", "_", "world", tag(u"BR", false, true), tag(u"P", true),
            tag(u"BODY", true), tag(u"HTML", true)}));
}

TEST(ContentDocument, NestingRepair)
{
    struct Case {
        const char* what;
        std::u16string body;
        Tokens tokens;
    } cases[] = {
        {"a second P closes the first", u"<p>one<p>two",
            {tag(u"P"), "one", tag(u"P", true), tag(u"P"), "two"}},
        {"a stray end tag vanishes", u"<b>word</i>", {tag(u"B"), "word"}},
        {"an end tag of an empty element vanishes", u"a</br>b<br>",
            {"a", "b", tag(u"BR", false, true)}},
        {"QST:IGNORE drops the tag, not its content", u"<b qst:ignore>x</b>y", {"x", "y"}},
        {"an end tag closes what is open above its match", u"<div><b><i>x</div>y",
            {tag(u"DIV"), tag(u"B"), tag(u"I"), "x", tag(u"I", true), tag(u"B", true),
                tag(u"DIV", true), "y"}},
        {"a new cell closes the open one", u"<table inline><tr><td>a<td>b</table>",
            {tag(u"TABLE"), tag(u"TR"), tag(u"TD"), "a", tag(u"TD", true), tag(u"TD"), "b",
                tag(u"TD", true), tag(u"TR", true), tag(u"TABLE", true)}},
        {"an empty-element cell still opens", u"<table inline><tr><td/>a",
            {tag(u"TABLE"), tag(u"TR"), tag(u"TD"), "a"}},
        {"a list item closes its sibling", u"<ul><li>a<li>b</ul>",
            {tag(u"UL"), tag(u"LI"), "a", tag(u"LI", true), tag(u"LI"), "b", tag(u"LI", true),
                tag(u"UL", true)}},
        {"an option holds no division, which still ends a word", u"<select><option><div>x",
            {tag(u"SELECT"), tag(u"OPTION"), "_", "x"}},
        {"unknown elements and attributes are skipped", u"<x-y>a<span zz=\"1\">b",
            {"a", tag(u"SPAN"), "b"}},
        {"comments, declarations and instructions vanish", u"<!-- a<b> -->x<!doctype y><?pi z?>w",
            {"x", "w"}},
        {"a tag broken by a stray character goes whole", u"<p =x>a<p>b", {"a", tag(u"P"), "b"}},
    };
    // A new Reader for each case, as elements left open by one text would change how the next is
    // repaired.
    for (const Case& c : cases) {
        Reader r(HEAD + c.body);
        EXPECT_EQ(r.all(), with_head(c.tokens)) << c.what;
    }
    // With nothing open only the root and sections start; a block dropped
    // stands between words.
    Reader bare(u"<p>a<body>b");
    // The words come out even though no element is open around them. Only the P tag is replaced,
    // by white space, so that text on both sides of a dropped block can't run together.
    EXPECT_EQ(bare.all(), (Tokens {"_", "a", tag(u"BODY"), "b"}));
}

TEST(ContentDocument, ImpliedEndTagsReportTheOffsetOfTheirCause)
{
    std::u16string text = HEAD + u"<p>one<p>two";
    Reader r(text);
    // The four tokens are HTML, BODY, P and "one", which leaves the reading place right before the
    // second P.
    for (int i = 0; i < 4; ++i)
        r.next();
    // The second P is read first and held back behind the end tag it implies.
    ASSERT_EQ(r.doc.next_token(), CONTENT_AGAIN);
    // The offset is that of the tag that caused the end tag: 12 for the head, 3 for the first P
    // and 3 for "one" make 18. The reader has already gone past the second P by then, so this
    // isn't the raw reading place.
    uint32_t offset = 0;
    ASSERT_TRUE(r.doc.current_offset(offset));
    EXPECT_EQ(offset, uint32_t(text.find(u"<p>two")));
    EXPECT_EQ(r.next(), tag(u"P", true));
    EXPECT_EQ(r.next(), tag(u"P"));
}

TEST(ContentDocument, Tables)
{
    // Books of format version 1 show only tables marked inline.
    // The parts of a table not shown stand between words.
    Reader inline_only(HEAD + u"<table><tr><td>a</td></tr></table><table inline>b</table>");
    // Three start tags and three end tags of the hidden table each give one white space token,
    // hence three before "a" and three after it. The cell's text is still delivered. This is also
    // the state of a document for which no table setting was made.
    EXPECT_EQ(inline_only.all(),
        with_head({"_", "_", "_", "a", "_", "_", "_", tag(u"TABLE"), "b", tag(u"TABLE", true)}));
    // A table holds rows and row groups only, and no table inside it.
    Reader any(HEAD + u"<table><td>a</td><tr><td>b<table>c</table>");
    // TD directly under TABLE is refused and becomes white space, as does its end tag. The TABLE
    // inside the cell is refused too, so its end tag finds the outer table as its match and closes
    // TD, TR and TABLE in turn.
    any.doc.set_inline_tables_only(false);
    EXPECT_EQ(any.all(),
        with_head({tag(u"TABLE"), "_", "a", "_", tag(u"TR"), tag(u"TD"), "b", "_", "c",
            tag(u"TD", true), tag(u"TR", true), tag(u"TABLE", true)}));
}

TEST(ContentDocument, WordLimitsAndEastAsianText)
{
    uint32_t again = 0;
    // 75 letters are cut at 30, giving pieces of 30, 30 and 15. Windows of 16 characters make the
    // pieces cross window borders, which must not shift the cuts.
    Reader letters(HEAD + std::u16string(75, u'q'), 16);
    Tokens t = letters.all(&again);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[2].size(), 30u);
    EXPECT_EQ(t[3].size(), 30u);
    EXPECT_EQ(t[4].size(), 15u);
    // The cuts deliver a token each time, so none of these calls comes back without one.
    EXPECT_EQ(again, 0u);
    // Each of the three ideographs is a token of its own, so with HTML and BODY there are five.
    // The window of 2 puts a border between the second and the third.
    Reader cjk(HEAD + u"\u65E5\u672C\u8A9E", 2);
    EXPECT_EQ(cjk.all().size(), 5u);
}

TEST(ContentDocument, ReferencesInsideWords)
{
    struct Case {
        std::u16string text;
        Tokens tokens;
        // Calls that return CONTENT_AGAIN while the text is read. "caf&eacute;s" is gathered from
        // the pieces "caf", the reference and "s", so two calls come back before the word does.
        // Seven references in a row give a word of six, costing five such calls, and then a word
        // of one.
        uint32_t again;
    } cases[] = {
        {u"caf&eacute;s", {"caf\xC3\xA9s"}, 2},
        {u"a&amp;b&lt;c", {"a&b<c"}, 4},
        {u"x&zwnj;y", {"x", "zwnj", "y"}, 1},
        {u"&zwnj;", {"zwnj"}, 0},
        {u"&#0;z", {"z"}, 1},
        {u"e\u0301", {"e\xCC\x81"}, 0},
        // A combining mark that a cut at 30 characters puts at the start of a run.
        {std::u16string(30, u'e') + u"\u0301x", {std::string(30, 'e') + "\xCC\x81x"}, 1},
        {u"&amp;&amp;&amp;&amp;&amp;&amp;&amp;", {"&&&&&&", "&"}, 5},
        // A reference met again gives what it gave the first time.
        {u"&amp; &amp; &#233; &#233; &zwnj; &zwnj; &#0; &#0; &bogus; &bogus; &#x263A; &#x263A;",
            {"&", "_", "&", "_", "\xC3\xA9", "_", "\xC3\xA9", "_", "zwnj", "_", "zwnj", "_", "_",
                "_", "&bogus;", "_", "&bogus;", "_", "\xE2\x98\xBA", "_", "\xE2\x98\xBA"},
            2},
    };
    for (const Case& c : cases) {
        // The count has to be the same for both sizes: gathering follows the pieces in the markup
        // and not the borders of windows, even when a 3 character window splits a reference.
        for (uint32_t window : {4096u, 3u}) {
            Reader r(HEAD + c.text, window);
            uint32_t again = 0;
            EXPECT_EQ(r.all(&again), with_head(c.tokens)) << utf8(c.text);
            EXPECT_EQ(again, c.again) << utf8(c.text);
        }
    }
}

TEST(ContentDocument, ScriptContentIsOneRawText)
{
    // The "<", the "&&" and the spaces stay in one token: inside SCRIPT neither tags, references
    // nor word breaks are recognised until an end tag comes.
    Reader r(HEAD + u"<script type=\"text/javascript\">if (a < b && c > d) x();</script>z");
    EXPECT_EQ(r.all(),
        with_head({tag(u"SCRIPT"), "if (a < b && c > d) x();", tag(u"SCRIPT", true), "z"}));
    // Raw text ends at any end tag; what follows is markup again.
    Reader other(HEAD + u"<script>a</b>c</script>d");
    // The end tag of B stops the raw text but vanishes as a token, since no B is open. SCRIPT
    // stays open meanwhile, so "c" is read as an ordinary word and the later end tag of SCRIPT
    // still has its match.
    EXPECT_EQ(other.all(), with_head({tag(u"SCRIPT"), "a", "c", tag(u"SCRIPT", true), "d"}));
}

TEST(ContentDocument, LongTokensThroughOneCharacterWindows)
{
    // A script, an attribute value and a comment of 8,000 characters each,
    // every character a window of its own: each window is loaded once, the
    // long tokens come out whole, and the windows go back. (Looking through
    // all held windows at each new one made this take minutes.)
    const std::u16string run(8000, u'x');
    Reader r(
        HEAD + u"<script>" + run + u"</script><p title=\"" + run + u"\">a<!--" + run + u"-->b</p>",
        1);
    // The 30 character limit on words doesn't apply to raw text, so the script's 8,000 characters
    // must come back as one token. The title's value and the comment leave no token of their own.
    const Tokens got = r.all();
    EXPECT_EQ(got,
        with_head({tag(u"SCRIPT"), std::string(run.begin(), run.end()), tag(u"SCRIPT", true),
            tag(u"P"), "a", "b", tag(u"P", true)}));
    // With one character to a window, loading each window once means as many loads as characters.
    // A higher number would mean that windows were dropped and fetched again while a long token
    // was being read.
    EXPECT_EQ(size_t(r.source.loads()), r.source.text().size());
    r.doc.release_buffers();
    // After the release just a handful of windows may still be held; thousands here would mean
    // that the windows under the long tokens were kept.
    EXPECT_LE(r.source.outstanding(), 4);
}

TEST(ContentDocument, AttributesOfTheLastTag)
{
    // Mixes single quotes, double quotes, no quotes and no value at all, with an unknown name in
    // the middle that must not disturb its neighbours.
    Reader r(HEAD
        + u"<a href='x.htm#n&amp;1' name=top onclick=go() title=\"T\" bogus=1 id>link</a>"
          u"<img src=\"i.gif\" width=\"50%\" align=center border=2>");
    EXPECT_EQ(r.next(), tag(u"HTML"));
    r.next();
    ASSERT_EQ(r.next(), tag(u"A"));
    SharedWString text;
    ASSERT_TRUE(r.doc.attribute_text(code(u"HREF"), text));
    // The reference inside the value is resolved, so "&amp;" arrives as a single "&".
    EXPECT_EQ(to_u16(text), u"x.htm#n&1");
    ASSERT_TRUE(r.doc.attribute_text(code(u"NAME"), text));
    EXPECT_EQ(to_u16(text), u"top");
    ASSERT_TRUE(r.doc.attribute_text(code(u"ONCLICK"), text));
    EXPECT_EQ(to_u16(text), u"go()");
    ASSERT_TRUE(r.doc.attribute_text(code(u"ID"), text));
    // An attribute written without a value is reported as present with empty text, unlike ALT
    // below, which is absent and makes the call return false.
    EXPECT_EQ(to_u16(text), u"");
    EXPECT_FALSE(r.doc.attribute_text(code(u"ALT"), text));
    // HREF, NAME, ONCLICK, TITLE and ID are counted; the unknown "bogus" is not stored.
    EXPECT_EQ(r.doc.attribute_count(), 5u);
    EXPECT_EQ(r.next(), "link");
    EXPECT_EQ(r.next(), tag(u"A", true));
    // An end tag replaces the stored attributes with none, so attributes must be read before going
    // on to the next tag.
    EXPECT_EQ(r.doc.attribute_count(), 0u);
    ASSERT_EQ(r.next(), tag(u"IMG", false, true));
    uint32_t value = 0;
    ASSERT_TRUE(r.doc.attribute_value(code(u"BORDER"), value));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(r.doc.attribute_value(code(u"ALIGN"), value));
    // The word "center" read as a number gives its keyword's code, 3, while a numeric value such
    // as BORDER's gives the number itself. The same attribute can also be read as text.
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(r.doc.attribute_value(code(u"HEIGHT"), value));
}

TEST(ContentDocument, AnAttributeWithoutAValueKeepsItsTag)
{
    // Unknown names (NOWRAP, NOSHADE) are not kept, known ones count as
    // present; the tag and its other attributes stay, whichever reader.
    struct Case {
        const char* label;
        std::u16string markup;
        Tokens tokens;
        const char16_t* present; // an attribute the first tag has
        const char16_t* value; // its value
    } cases[] = {
        {"an unknown name alone", u"<p nowrap>a</p>", {tag(u"P"), "a", tag(u"P", true)}, nullptr,
            nullptr},
        {"before a known one", u"<p noshade align=center>a", {tag(u"P"), "a"}, u"ALIGN", u"center"},
        {"after a known one", u"<p align=center nowrap >a", {tag(u"P"), "a"}, u"ALIGN", u"center"},
        {"an unknown name with a value", u"<p nowrap=nowrap align='r'>a", {tag(u"P"), "a"},
            u"ALIGN", u"r"},
        {"a known name without a value", u"<p class>a", {tag(u"P"), "a"}, u"CLASS", u""},
        {"a table cell", u"<table><tr><td nowrap>a</td></tr></table>",
            {tag(u"TABLE"), tag(u"TR"), tag(u"TD"), "a", tag(u"TD", true), tag(u"TR", true),
                tag(u"TABLE", true)},
            nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Both readers must pass the same cases: true reads tags straight from the window, false
        // goes through the token tables.
        for (bool window_reader : {true, false}) {
            Reader r(HEAD + c.markup);
            // Without this the table case would give white space in place of its tags, because its
            // TABLE isn't marked inline.
            r.doc.set_inline_tables_only(false);
            r.doc.set_window_reader(window_reader);
            r.next();
            r.next();
            // Kept aside because the attributes belong to the last tag read: they are checked
            // before the loop below moves on.
            const std::string first = r.next();
            EXPECT_EQ(first, c.tokens[0]) << c.label;
            if (c.present) {
                SharedWString text;
                EXPECT_TRUE(r.doc.attribute_text(code(c.present), text)) << c.label;
                EXPECT_EQ(to_u16(text), c.value) << c.label;
            }
            Tokens rest {first};
            for (std::string t = r.next(); t != "end"; t = r.next())
                rest.push_back(t);
            EXPECT_EQ(rest, c.tokens) << c.label << (window_reader ? "" : " (tables)");
        }
    }
    // Form controls read their flags without values.
    Reader r(HEAD + u"<select><option selected>o</option></select><input type=checkbox checked>");
    r.next();
    r.next();
    ASSERT_EQ(r.next(), tag(u"SELECT"));
    ASSERT_EQ(r.next(), tag(u"OPTION"));
    SharedWString text;
    EXPECT_TRUE(r.doc.attribute_text(code(u"SELECTED"), text));
    // These three calls pass over "o" and the end tags of OPTION and SELECT, so that INPUT comes
    // next.
    r.next();
    r.next();
    r.next();
    ASSERT_EQ(r.next(), tag(u"INPUT", false, true));
    EXPECT_TRUE(r.doc.attribute_text(code(u"CHECKED"), text));
}

TEST(ContentDocument, SeekingWithResynchronisation)
{
    std::u16string text = HEAD + u"<p>alpha <img src=\"a.gif\"> beta gamma<b>delta</b>";
    // A place inside the text, found by searching for a fragment and adding a skip, and the first
    // token expected after resynchronising there. The rest of a word or tag that was cut into is
    // not delivered, as half a word would be wrong text.
    struct Case {
        const char16_t* inside;
        uint32_t skip;
        std::string next;
    } cases[] = {
        {u"src=", 1, "_"}, // inside IMG: after its ">"
        {u"eta gamma", 0, "_"}, // inside a word: its white space
        {u"amma", 0, tag(u"B")}, // a tag comes first
    };
    for (const Case& c : cases) {
        Reader r(text);
        // True makes the document look forward for the next clean token start. From inside "gamma"
        // the first one is the tag of B, because no white space lies between them.
        ASSERT_TRUE(r.doc.seek(uint32_t(text.find(c.inside)) + c.skip, true));
        EXPECT_EQ(r.next(), c.next) << utf8(c.inside);
    }
    Reader r(text);
    ASSERT_TRUE(r.doc.seek(uint32_t(text.find(u"beta")) + 1, true));
    EXPECT_EQ(r.next(), "_");
    EXPECT_EQ(r.next(), "gamma");
    // The jump passed over the tags of HTML, BODY and P without reading them. The first two are
    // taken as open so that content has a place to nest in; the P is not restored.
    EXPECT_EQ(r.doc.open_count(), 2u); // HTML and BODY are open after a seek
}

TEST(ContentDocument, SkipElement)
{
    // The inner DIV has an end tag of its own. Skipping has to match nesting, or it would stop
    // there and deliver "c".
    Reader r(HEAD + u"<div>a<div>b</div>c</div>d");
    r.next();
    r.next();
    ASSERT_EQ(r.next(), tag(u"DIV"));
    ASSERT_TRUE(r.doc.skip_element());
    bool end = false;
    bool empty = false;
    // After a successful skip the current token is the end tag of the skipped element, so the
    // caller sees the element close and reads on behind it.
    EXPECT_EQ(r.doc.tag_info(end, empty), code(u"DIV"));
    EXPECT_TRUE(end);
    EXPECT_EQ(r.next(), "d");
    // A DIV that is never closed has no end to skip to, so the call has to report failure and not
    // claim to have found one.
    Reader open(HEAD + u"<div>a");
    open.next();
    open.next();
    open.next();
    EXPECT_FALSE(open.doc.skip_element());
}

// A delivered token with the offset that was current just before the call that gave it, which is a
// place rewind_to accepts.
struct Delivered {
    std::string token;
    uint32_t offset;
};

std::vector<Delivered> read_with_offsets(HtmlContentDocument& doc)
{
    std::vector<Delivered> out;
    for (int guard = 0; guard < 100000; ++guard) {
        // Taken afresh before each call. When calls return CONTENT_AGAIN first, the offset kept is
        // the one before the call that finally delivered the token.
        uint32_t before = 0;
        doc.current_offset(before);
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind != CONTENT_AGAIN)
            out.push_back({describe(doc, kind), before});
    }
    return out;
}

TEST(ContentDocument, RewindReplaysTextWithoutTheStructure)
{
    std::u16string text = HEAD
        + u"<p>The <b>quick</b> brown <img src=x> fox <i>jumps</i> over &amp; the <br> lazy "
          u"dog.</p><p>Next one.</p>";
    // The run with a window of 5 makes the rewind go back over many windows, where the large
    // window covers the whole text at once.
    for (uint32_t window : {4096u, 5u}) {
        Reader fresh(text, window);
        std::vector<Delivered> all = read_with_offsets(fresh.doc);
        // Guards the searches below, which rely on "over" and "brown" being among the tokens.
        ASSERT_GT(all.size(), 20u);
        // Stop after the token "over"; go back to the white space after "brown".
        size_t stop = 0;
        while (all[stop].token != "over")
            ++stop;
        size_t back = 0;
        while (all[back].token != "brown")
            ++back;
        ++back;

        Reader r(text, window);
        // Counts delivered tokens only, so that i matches an index into the list above. When the
        // loop ends, the token "over" has just been delivered.
        for (size_t i = 0; i <= stop;) {
            int32_t kind = r.doc.next_token();
            if (kind != CONTENT_AGAIN)
                ++i;
        }
        // The furthest place reached. Tags before it have already changed the open elements, so
        // the replay must not apply them a second time.
        uint32_t limit = 0;
        r.doc.current_offset(limit);
        r.doc.rewind_to(all[back].offset);
        std::vector<Delivered> replay = read_with_offsets(r.doc);
        std::vector<std::string> expected;
        for (size_t i = back; i < all.size(); ++i) {
            bool structural
                = all[i].token[0] == '<' && all[i].token.find("/>") == std::string::npos;
            if (all[i].offset < limit && structural)
                continue;
            expected.push_back(all[i].token);
        }
        std::vector<std::string> got;
        for (const Delivered& d : replay)
            got.push_back(d.token);
        EXPECT_EQ(got, expected) << window;
        // Had the replay opened or closed elements again, the nesting at the end would differ from
        // that of a document read straight through.
        EXPECT_EQ(r.doc.open_count(), fresh.doc.open_count());
    }
}

TEST(ContentDocument, SavedStatesHaveThePartsLayout)
{
    std::u16string text = HEAD + u"<div><p><b>one<p>two</p></div>";
    Reader r(text);
    for (int i = 0; i < 5; ++i)
        r.next(); // HTML BODY DIV P B
    ByteStream three;
    Reader small(HEAD + u"<p>x y");
    small.next();
    small.next();
    small.next();
    ASSERT_TRUE(small.doc.save_state(three));
    // Three four-byte numbers and one byte for each of the three open elements make 15, padded to
    // 16. With no end tags waiting, no offset follows.
    EXPECT_EQ(three.length(), 16u);

    EXPECT_EQ(r.next(), "one");
    // The second P is read: it closes B and P, which wait as end tags.
    ASSERT_EQ(r.doc.next_token(), CONTENT_AGAIN);
    ByteStream block;
    ASSERT_TRUE(r.doc.save_state(block));
    ASSERT_EQ(block.length(), 24u);
    // Big-endian: reading place 29, five open elements, two waiting end tags. Then come the open
    // codes from the outermost (HTML, BODY, DIV, P, B) and the waiting ones from the innermost (B,
    // P). That makes 19 bytes, one zero pads to 20, and the last number is 26, where the second P
    // begins.
    const uint8_t expected[]
        = {0, 0, 0, 29, 0, 0, 0, 5, 0, 0, 0, 2, 1, 2, 36, 31, 18, 18, 31, 0, 0, 0, 0, 26};
    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(*block.bytes().at(i), expected[i]) << i;

    std::vector<std::string> rest;
    for (std::string t = r.next(); t != "end"; t = r.next())
        rest.push_back(t);
    EXPECT_EQ(rest,
        (Tokens {tag(u"B", true), tag(u"P", true), tag(u"P"), "two", tag(u"P", true),
            tag(u"DIV", true)}));

    // Restored into another document, reading goes on the same way.
    Reader again(text);
    // The cursor stands at the end after writing, so it has to go back before the block can be
    // read.
    block.set_cursor(0);
    ASSERT_TRUE(again.doc.restore_state(block));
    // Restoring must consume the padding and the offset too, or whatever is stored after this
    // block would be read from the wrong place.
    EXPECT_EQ(block.remaining(), 0u);
    uint32_t offset = 0;
    again.doc.current_offset(offset);
    // While end tags wait, the current offset is that of the P that caused them, 26, and not the
    // saved reading place, 29.
    EXPECT_EQ(offset, 26u);
    std::vector<std::string> restored;
    for (std::string t = again.next(); t != "end"; t = again.next())
        restored.push_back(t);
    EXPECT_EQ(restored, rest);

    Reader three_again(HEAD + u"<p>x y");
    three.set_cursor(0);
    ASSERT_TRUE(three_again.doc.restore_state(three));
    EXPECT_EQ(three_again.doc.open_count(), 3u);
    // The saved place lies after P and before its text, so the first word comes next and no start
    // tag is repeated.
    EXPECT_EQ(three_again.next(), "x");
}

TEST(ContentDocument, StartTagThatClosesOpenElementsKeepsItsAttributes)
{
    // Each case: the attributes the tag that closes the open element has
    // when it comes, after the end tags it made (which have none).
    struct Case {
        const char* label;
        std::u16string markup;
        // Name of the element that occurs twice; its second start tag is the one that gets held
        // back behind the end tags it implies.
        const char16_t* closing;
        std::vector<std::u16string> values;
    };
    const Case cases[] = {
        {"a second P", u"<p title=a>one<p title=b align=center>two", u"P", {u"b"}},
        {"a second OPTION", u"<select><option value=1>One<option value=2 selected>Two</select>",
            u"OPTION", {u"2"}},
        {"a list item after nested inline elements", u"<ul><li><b>a<li title=c>b</ul>", u"LI",
            {u"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Reader r(HEAD + c.markup);
        const std::string start = tag(c.closing);
        std::string t;
        // Up to the element's first start tag, then to its second.
        for (int i = 0; i < 2; ++i) {
            // The first pass stops at the element that will be closed. The second stops at the tag
            // that closes it and checks the implied end tags on the way. Testing for "end" keeps a
            // missing tag from looping for ever.
            for (t = r.next(); t != start && t != "end"; t = r.next()) {
                if (i == 1 && t.rfind("</", 0) == 0) {
                    EXPECT_EQ(r.doc.attribute_count(), 0u) << t;
                }
            }
        }
        ASSERT_EQ(t, start);
        std::vector<std::u16string> values;
        for (uint32_t k = 0; k < r.doc.attribute_count(); ++k) {
            const AttributeRecord* a = r.doc.attribute_at(k);
            // TITLE and VALUE differ between the two tags of a case, so finding "b" and not "a"
            // shows that the attributes are those of the held tag. Others, such as ALIGN and
            // SELECTED, are left out of the comparison.
            if (a->code == code(u"TITLE") || a->code == code(u"VALUE"))
                values.push_back(to_u16(a->value));
        }
        EXPECT_EQ(values, c.values);
        EXPECT_GE(r.doc.attribute_count(), 1u);
    }
}

TEST(ContentDocument, DamagedStateBlocksAreRefused)
{
    // Builds a stream holding exactly these bytes with its cursor at the start, ready for
    // restore_state.
    auto block = [](std::vector<uint8_t> bytes) {
        ByteStream s;
        s.write(bytes.data(), uint32_t(bytes.size()));
        s.set_cursor(0);
        return s;
    };
    struct Case {
        const char* what;
        // Laid out as a saved state: reading place, number of open elements, number of waiting end
        // tags, the codes, padding and an offset. In the second case the count is 9 but three code
        // bytes follow; a count of 0x7FFFFFFF plus the 12 byte head no longer fits a signed 32 bit
        // number.
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"shorter than its head", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"more open elements than the block holds", {0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0, 0, 1, 2, 36}},
        {"a count beyond any nesting", {0, 0, 0, 5, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 2}},
        {"more waiting end tags than open elements",
            {0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2, 1, 1, 1, 0, 0, 0, 0, 5}},
        {"code 0", {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0}},
        {"a code past the table", {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 1, 200, 0, 0}},
        {"an attribute code", {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 1, 51, 0, 0}},
        {"an empty element open", {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 1, 32, 0, 0}},
        {"an end tag for an element not innermost",
            {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 1, 0, 0, 0, 0, 5}},
        {"the waiting end tags' offset missing", {0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 2, 0}},
    };
    for (const Case& c : cases) {
        // Read as far as the P, so the document has three open elements and a next word that a
        // half applied restore would disturb.
        Reader r(HEAD + u"<p>word");
        r.next();
        r.next();
        r.next();
        ByteStream s = block(c.bytes);
        EXPECT_FALSE(r.doc.restore_state(s)) << c.what;
        // A refusal leaves the cursor where the block began, even when the fault lies in its last
        // bytes.
        EXPECT_EQ(s.cursor(), 0u) << c.what;
        // The stream itself must not be marked as failed, which a read past its end could do, so a
        // short block has to be noticed by its length.
        EXPECT_TRUE(s.is_ok()) << c.what;
        // Nothing changed: the document reads on where it was.
        EXPECT_EQ(r.doc.open_count(), 3u) << c.what;
        EXPECT_EQ(r.next(), "word") << c.what;
    }
}

TEST(ContentDocument, NestingIsCapped)
{
    std::u16string text = HEAD;
    // Far more nested elements than the document will track; the paragraphs after them come when
    // the nesting is already at its limit.
    for (int i = 0; i < 100000; ++i)
        text += u"<b>";
    for (int i = 0; i < 1000; ++i)
        text += u"<p>x";
    Reader r(text);
    uint32_t tags = 0;
    uint32_t words = 0;
    uint32_t deepest = 0;
    for (;;) {
        int32_t kind = r.doc.next_token();
        if (kind == CONTENT_END)
            break;
        tags += kind == CONTENT_TAG;
        words += kind == CONTENT_TEXT;
        deepest = std::max(deepest, r.doc.open_count());
    }
    // Equality shows both that the limit was reached and that it was never passed.
    EXPECT_EQ(deepest, HtmlContentDocument::MAX_OPEN_ELEMENTS);
    // Text is still delivered at the limit: all 1,000 words arrive although their elements may
    // have no room to open.
    EXPECT_EQ(words, 1000u);
    ByteStream s;
    // A state saved from such a deep document must also be accepted, so the check on the count
    // when restoring has to allow the limit itself.
    ASSERT_TRUE(r.doc.save_state(s));
    s.set_cursor(0);
    HtmlContentDocument other;
    // Attaching is enough before a restore; no seek is needed, since the block brings the reading
    // place with it.
    other.attach(&r.source, 0);
    EXPECT_TRUE(other.restore_state(s));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

std::vector<std::string> full_tokens(const std::u16string& text, uint32_t window, bool direct)
{
    MemorySource source(text, window);
    HtmlContentDocument doc;
    // The reader is chosen before the first token is read, so the whole text goes through one of
    // the two.
    doc.set_window_reader(direct);
    doc.attach(&source, 0);
    doc.seek(0, false);
    return test::token_dump(doc);
}

// Tags, words and white space read straight from the window give the
// tokens, attributes and offsets that the token tables give, through
// windows large and small.
TEST(ContentDocument, WindowReaderGivesTheTablesTokens)
{
    // Mostly irregular markup: unclosed quotes, spaces inside tags, odd name characters,
    // references without a semicolon. Nothing here states the right tokens, so a change that
    // alters both readers alike passes unnoticed; the expected tokens of the tests above are what
    // guard against that.
    const char16_t* cases[] = {
        u"<p>one <b>two</b> three</p>",
        u"<p class=\"a b\" id='x'>t</p><br/><br /><hr>",
        u"<img src=pic.png alt=\"\"><img src=\"\" alt=''>",
        u"<a href=x/>a</a><a href=/>b</a><a href=\"a&amp;b\">c</a>",
        u"<p checked nowrap class=x>t</p><td unknownattr=1>u</td>",
        u"< p>x</ p ><p\n\tclass\r\n=\n\"v\">y</p>",
        u"<p class=\"unterminated>z</p><p>after</p>",
        u"<unknowntag a=1>text</unknowntag><p>p</p>",
        u"<p a=\"q\"b=\"r\">x</p><p =x>y</p><p \"q\">z</p>",
        u"<script type=\"text/javascript\">if (a < b) x = '</p>';</script><p>t</p>",
        u"<p xml:lang=\"en\" data-x=\"1\" class=v\"w>t</p>",
        u"<p title=\"\u00e9t\u00e9\">caf\u00e9</p><p title=&amp;>x</p>",
        u"<1p>x</1p><_p>y</_p><p/ >z",
        u"<p class=\"'x'\" id='\"y\"'>q</p><p class=\"a\"\"b\">r</p>",
        u"<qst:pagebreak>a<q:x>b</q:x><dc:language>en</dc:language>",
        u"<p>abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789 x</p>",
        u"<p>a                                          b\t\r\n\x0bc\x0c</p>",
        u"<p>caf\u0065\u0301 x&amp;y z&#233; na\u00efve \u4e2d\u6587 end</p>",
        u"a &amp; b &amp c &#8212; d &#x2014;e &unknown; f &zwnj; g &#0; h & i &; j",
        u"&abcdefghijklmnopqrstuvwxyz0123456789; &abcdefghijklmnopqrstuvwxy12; &lt;&gt;&quot;",
        u"<p ab:c=d id:x=\"1\" i:d=e class=a:b>t</p><p class=ab:c>u</p>",
    };
    for (const char16_t* text : cases) {
        const std::u16string s(text);
        // A window of 1 puts a border after each character. The sizes 3, 7 and 13 let the borders
        // fall at different places within names, values and references.
        for (uint32_t window : {4096u, 1u, 3u, 7u, 13u}) {
            EXPECT_EQ(full_tokens(s, window, true), full_tokens(s, window, false))
                << utf8(s) << " window " << window;
        }
    }
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// The tokens and offsets from the reading place to the end.
std::vector<std::string> rest_with_offsets(HtmlContentDocument& doc)
{
    std::vector<std::string> out;
    // Joining token and offset in one string lets a single comparison of lists check both, and a
    // failure prints them side by side.
    for (const Delivered& d : read_with_offsets(doc))
        out.push_back(d.token + "@" + std::to_string(d.offset));
    return out;
}

// After `stop` tokens: rewound to the offset the token `back` began at and
// read to the end, then a state saved there restored and read to the end.
std::vector<std::string> replayed_tokens(
    const std::u16string& text, uint32_t window, bool direct, size_t stop, size_t back)
{
    MemorySource source(text, window);
    HtmlContentDocument doc;
    doc.set_window_reader(direct);
    doc.attach(&source, 0);
    doc.seek(0, false);
    std::vector<uint32_t> offsets;
    // Index i of the list ends up as the offset from which token i was delivered. The loop may
    // stop short of the wanted number when the text ends first.
    while (offsets.size() < stop) {
        uint32_t before = 0;
        doc.current_offset(before);
        const int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind != CONTENT_AGAIN)
            offsets.push_back(before);
    }
    // Taken before the rewind, so the block describes the place where reading stopped and not the
    // one the replay starts from.
    ByteStream state;
    EXPECT_TRUE(doc.save_state(state));
    std::vector<std::string> out;
    // If the text ended before that many tokens, there is no offset to go back to and the result
    // holds the restored part alone.
    if (back < offsets.size()) {
        doc.rewind_to(offsets[back]);
        out = rest_with_offsets(doc);
    }
    // Marks the border between the two parts, so that a token missing from one and extra in the
    // other can't cancel out.
    out.push_back("restored");
    // A source of its own, so the restored document depends on nothing the first one has already
    // loaded.
    MemorySource again_source(text, window);
    HtmlContentDocument again;
    again.set_window_reader(direct);
    again.attach(&again_source, 0);
    state.set_cursor(0);
    EXPECT_TRUE(again.restore_state(state));
    for (const std::string& token : rest_with_offsets(again))
        out.push_back(token);
    return out;
}

// Replay after a rewind and reading on from a restored state give the same
// tokens with the window reader as through the token tables, wherever the
// reading stopped: amid held tags, gathered references and raw text.
TEST(ContentDocument, WindowReaderGivesTheTablesTokensAfterRewindAndRestore)
{
    // One text with most of what can be pending at a stop: a reference inside a word, implied end
    // tags of P, LI, TD and DT, raw script text and a zwnj between words.
    const std::u16string text = HEAD
        + u"<p>one <b>two</b> th&amp;ree<p class=x>four &zwnj; five<ul><li>a<li>b</ul>"
          u"<script>if (a < b) x;</script> six&#233;s <table inline><tr><td>c<td>d</table>"
          u"<dl><dt>t<dd>u</dl> seven eight</p>";
    for (uint32_t window : {4096u, 1u, 6u}) {
        // Stops after 1, 4, 7 and so on up to 46 tokens, so that reading breaks off at many
        // different states.
        for (size_t stop = 1; stop < 48; stop += 3) {
            // One rewind goes halfway back and the other a single token. At a stop of 1 both are
            // 0, which just repeats the comparison.
            for (size_t back : {stop / 2, stop > 0 ? stop - 1 : 0}) {
                EXPECT_EQ(replayed_tokens(text, window, true, stop, back),
                    replayed_tokens(text, window, false, stop, back))
                    << "window " << window << " stop " << stop << " back " << back;
            }
        }
    }
}

} // namespace
} // namespace quil
