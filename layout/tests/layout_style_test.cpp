// Element styles: the defaults table, inheritance by mode, the attributes
// the resolver applies (fonts, colours, links, titles, blocks, cells), size
// steps that stop at their ends, and styles computed again from the records
// of a restored open-element stack.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/containers/byte_stream.h"
#include "layout/element_source.h"
#include "layout/html_content_document.h"
#include "layout/layout_style.h"
#include "layout/style_stack.h"
#include "layout/tests/memory_source.h"
#include "markup/attribute_value.h"

namespace quil {
namespace {

// These numbers go straight into find_element_defaults and the resolver, so each has to equal the
// code the element table gives its tag; a wrong one would quietly test another element.
enum : uint16_t {
    H1 = 7,
    H2 = 8,
    H3 = 9,
    H5 = 11,
    BIG = 13,
    SMALL = 14,
    U = 15,
    I = 16,
    B = 18,
    CODE = 22,
    Q = 25,
    P = 31,
    BR = 32,
    HR = 33,
    BLOCKQUOTE = 34,
    CENTER = 35,
    DIV = 36,
    SPAN = 37,
    UL = 38,
    OL = 39,
    LI = 40,
    DT = 42,
    TABLE = 44,
    TR = 45,
    TD = 46,
    TH = 47,
    A = 48,
    IMG = 50,
    SUB = 78,
    SUP = 79,
    SECTION = 122,
    FONT = 132,
    NU = 134,
    PRE = 150,
};

// An element whose attributes are texts, converted by the default look-ups.
struct Element : ElementSource {
    uint16_t tag;
    std::vector<std::pair<uint16_t, std::u16string>> attributes;

    explicit Element(uint16_t t, std::vector<std::pair<uint16_t, std::u16string>> a = {})
        : tag(t)
        , attributes(std::move(a))
    {
    }
    bool position_word(uint32_t& w) override
    {
        w = 0;
        return true;
    }
    // Both flags are written on each call, so the caller never reads one it left unset.
    uint16_t tag_id(bool& e, bool& i) override
    {
        e = i = false;
        return tag;
    }
    uint32_t attribute_count() override { return uint32_t(attributes.size()); }
    // Past the end it returns false and leaves id and text untouched. The text is handed over as
    // written, so that number, colour and length conversion is done by the base class and tested
    // with it.
    bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) override
    {
        if (index >= attributes.size())
            return false;
        id = attributes[index].first;
        text = SharedWString(
            attributes[index].second.data(), uint32_t(attributes[index].second.size()));
        return true;
    }
};

// Knows a single name by exact comparison, so a name passed with its blanks or with the rest of a
// list would give 0 and fail the face test.
struct FixedFaces : FaceMapper {
    uint8_t face_index(const char16_t* name, uint32_t length) override
    {
        // Built from pointer and length, as a name cut out of a longer FACE list has no terminator
        // of its own.
        std::u16string n(name, length);
        return n == u"Courier" ? 5 : 0;
    }
};

// Puts an empty literal in place of a null chars(), so that the string constructor is not handed a
// null pointer.
std::u16string text_of(const SharedWString& s)
{
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// SetUp runs before each test, so a test may change root or context freely. The resolver is given
// the context anew on each call, which lets a test switch an option between two calls and compare
// the results.
struct Styles : ::testing::Test {
    StyleContext context;
    LayoutStyle root;

    void SetUp() override
    {
        context.initial.text.text_colour = Colour::rgb(0, 0, 0);
        // The indent and the two spaces have values of their own, auto 20, 4 and 5, so that a test
        // can tell a length taken from the initial style from one an element sets.
        context.initial.block.first_line_indent = LayoutLength::auto_length(20);
        context.initial.block.space_before = LayoutLength::pixels(4);
        context.initial.block.space_after = LayoutLength::pixels(5);
        context.link_colour = Colour::rgb(0, 0, 200);
        // Copied last, once the initial style is filled in. From here on the two are separate: a
        // test that changes root can tell what came from the parent from what came from the
        // initial style.
        root = context.initial;
    }
    // Takes the element by value because the resolver wants a reference it can modify, which a
    // temporary could not bind to. It expects success, so elements without a defaults entry must
    // call resolve_element_style themselves.
    LayoutStyle resolve(Element element, const LayoutStyle& parent, StyleChanges* out = nullptr)
    {
        LayoutStyle style;
        StyleChanges changes;
        EXPECT_TRUE(resolve_element_style(element, context, parent, style, changes));
        if (out)
            *out = changes;
        return style;
    }
    LayoutStyle resolve(Element element) { return resolve(std::move(element), root); }
};

TEST(ElementDefaults, TableSortedAndComplete)
{
    ASSERT_EQ(ELEMENT_DEFAULTS_COUNT, 49u);
    // Strictly less, so a code entered twice fails as well as one out of order.
    for (uint32_t i = 1; i < ELEMENT_DEFAULTS_COUNT; ++i)
        EXPECT_LT(ELEMENT_DEFAULTS[i - 1].code, ELEMENT_DEFAULTS[i].code) << i;
    // Compares addresses: the look-up has to return the entry itself, for the first and last rows
    // too.
    for (const ElementDefaults& e : ELEMENT_DEFAULTS)
        EXPECT_EQ(find_element_defaults(e.code), &e) << e.code;
    // Two real tags without an entry, then numbers that are in no row, all of which must give null
    // and not a neighbouring row.
    EXPECT_EQ(find_element_defaults(Q), nullptr);
    EXPECT_EQ(find_element_defaults(IMG), nullptr);
    EXPECT_EQ(find_element_defaults(0), nullptr);
    EXPECT_EQ(find_element_defaults(1000), nullptr);

    // Display and breaks of a few rows.
    struct Row {
        uint16_t code;
        uint32_t display, before, after;
    };
    // Plain numbers instead of the enumerators, so that a renumbered enumeration shows up here.
    // BR's 1 before it is STYLE_BREAK_LINE and H1's 3 is STYLE_BREAK_PAGE, as later tests name
    // them.
    const Row rows[] = {{H1, 1, 3, 2}, {H2, 1, 1, 2}, {P, 1, 2, 2}, {LI, 1, 1, 1}, {DT, 1, 0, 1},
        {BR, 2, 1, 0}, {HR, 2, 3, 0}, {TABLE, 3, 1, 4}, {TR, 7, 0, 5}, {TH, 8, 0, 6},
        {SECTION, 9, 3, 3}, {A, 0, 0, 0}, {PRE, 1, 2, 2}};
    for (const Row& r : rows) {
        const ElementDefaults* e = find_element_defaults(r.code);
        ASSERT_NE(e, nullptr) << r.code;
        EXPECT_EQ(e->display, r.display) << r.code;
        EXPECT_EQ(e->break_before, r.before) << r.code;
        EXPECT_EQ(e->break_after, r.after) << r.code;
    }
}

TEST_F(Styles, ElementWithoutEntryTakesItsParent)
{
    // Size and alignment are moved off the initial style, so a result reset to the initial one
    // would not pass for the parent's.
    root.text.font.size = 5;
    root.block.alignment = ALIGN_RIGHT;
    for (uint16_t code : {Q, IMG}) {
        // COLOR and ALIGN are given to show that without an entry even attributes are not applied.
        Element e(code, {{ATTR_COLOR, u"red"}, {ATTR_ALIGN, u"left"}});
        LayoutStyle out;
        StyleChanges changes;
        // All four start out true, which proves that the resolver clears them even on the path
        // where it returns false.
        changes.text = changes.block = changes.structure = changes.cell_background = true;
        // False means there is no entry, not that the output is unusable: it has been filled with
        // the parent's style.
        EXPECT_FALSE(resolve_element_style(e, context, root, out, changes));
        EXPECT_EQ(out.text.font, root.text.font);
        EXPECT_EQ(out.text.text_colour, root.text.text_colour);
        EXPECT_EQ(out.block.alignment, ALIGN_RIGHT);
        EXPECT_FALSE(changes.text || changes.block || changes.structure || changes.cell_background);
    }
}

TEST_F(Styles, HeadingsAndTextFlags)
{
    // The parent is italic, underlined and raised, so the exact comparison of flags below shows
    // that a heading drops all of these and does not merely add bold.
    root.text.set_flag(TEXT_ITALIC, true);
    root.text.set_flag(TEXT_UNDERLINE, true);
    root.text.set_position(POSITION_SUPERSCRIPT);
    struct Case {
        uint16_t code;
        int8_t size;
        bool bold;
    };
    for (const Case& c :
        {Case {H1, 12, false}, Case {H2, 9, false}, Case {H3, 6, true}, Case {H5, 3, true}}) {
        StyleChanges changes;
        LayoutStyle s = resolve(Element(c.code), root, &changes);
        EXPECT_EQ(s.text.font.size, c.size) << c.code;
        EXPECT_EQ(s.text.flags(), c.bold ? TEXT_BOLD : 0) << c.code; // italic, underline off
        EXPECT_EQ(s.text.position(), POSITION_NORMAL) << c.code;
        EXPECT_TRUE(changes.text && changes.block && changes.structure) << c.code;
        // The view's paragraph lengths, not the parent's.
        EXPECT_EQ(s.block.space_before, LayoutLength::pixels(4)) << c.code;
    }

    // Flags add up down the tree and QST:NU takes the underline away.
    LayoutStyle b = resolve(Element(B));
    LayoutStyle bi = resolve(Element(I), b);
    EXPECT_EQ(bi.text.flags(), TEXT_BOLD | TEXT_ITALIC | TEXT_UNDERLINE);
    EXPECT_EQ(bi.text.position(), POSITION_SUPERSCRIPT);
    // Clears the underline bit alone, and a U inside it can set the bit again.
    LayoutStyle nu = resolve(Element(NU), bi);
    EXPECT_EQ(nu.text.flags(), TEXT_BOLD | TEXT_ITALIC);
    EXPECT_EQ(resolve(Element(U), nu).text.flags(), TEXT_BOLD | TEXT_ITALIC | TEXT_UNDERLINE);
    EXPECT_EQ(resolve(Element(SUB)).text.position(), POSITION_SUBSCRIPT);
    EXPECT_EQ(resolve(Element(SUP)).text.position(), POSITION_SUPERSCRIPT);
    EXPECT_EQ(resolve(Element(CODE)).text.font.face, FACE_FIXED_PITCH);
    // PRE keeps its white space, in the fixed-width face, and so does what
    // stands in it; other elements lay it out as one space.
    LayoutStyle pre = resolve(Element(PRE));
    EXPECT_EQ(pre.text.font.face, FACE_FIXED_PITCH);
    EXPECT_EQ(pre.white_space, WHITE_SPACE_PRE);
    EXPECT_EQ(resolve(Element(B), pre).white_space, WHITE_SPACE_PRE);
    EXPECT_EQ(resolve(Element(P)).white_space, WHITE_SPACE_NORMAL);
    EXPECT_EQ(b.white_space, WHITE_SPACE_NORMAL);
    // An inline element with nothing to change reports no change.
    StyleChanges changes;
    // SPAN has an entry but no attributes here, so a caller can skip the work of a style change.
    resolve(Element(SPAN), bi, &changes);
    EXPECT_FALSE(changes.text || changes.block || changes.structure);
}

TEST_F(Styles, SizeSteps)
{
    struct Case {
        const char* what;
        int8_t parent;
        uint16_t code;
        std::u16string size;
        int8_t out;
    };
    // An unsigned SIZE from 1 to 7 is absolute, so the parent's size does not matter: 7 gives 12
    // and 1 gives -6. A signed one moves the parent's by three steps for each unit: 4 + 2 * 3 = 10
    // and 4 - 1 * 3 = 1. BIG and SMALL move it by three.
    const Case cases[] = {
        {"BIG", 0, BIG, u"", 3},
        {"SMALL", 0, SMALL, u"", -3},
        {"FONT 7", 0, FONT, u"7", 12},
        {"FONT 1", 5, FONT, u"1", -6},
        {"FONT 8 leaves it", 5, FONT, u"8", 5},
        {"FONT 0 leaves it", 5, FONT, u"0", 5},
        {"FONT +2", 4, FONT, u"+2", 10},
        {"FONT -1", 4, FONT, u"-1", 1},
        // Steps stop at the ends of the signed byte instead of wrapping.
        {"FONT +100 is the largest", 0, FONT, u"+100", SIZE_STEP_MAX},
        {"FONT -100 is the smallest", 0, FONT, u"-100", SIZE_STEP_MIN},
        {"FONT +1 at the top", 126, FONT, u"+1", SIZE_STEP_MAX},
        {"BIG at the top", 126, BIG, u"", SIZE_STEP_MAX},
        {"SMALL at the bottom", -127, SMALL, u"", SIZE_STEP_MIN},
    };
    for (const Case& c : cases) {
        LayoutStyle parent = root;
        parent.text.font.size = c.parent;
        std::vector<std::pair<uint16_t, std::u16string>> attributes;
        // An empty size stands for no SIZE attribute at all, which is not the same as one with an
        // empty text.
        if (!c.size.empty())
            attributes.push_back({ATTR_SIZE, c.size});
        StyleChanges changes;
        LayoutStyle s = resolve(Element(c.code, attributes), parent, &changes);
        EXPECT_EQ(s.text.font.size, c.out) << c.what;
        // FONT reports a text change only if the size moved: SIZE 8 on a parent of 5 leaves 5 and
        // reports none. BIG and SMALL must report one whatever comes out.
        EXPECT_EQ(changes.text, c.out != c.parent || c.code != FONT) << c.what;
    }
    // Nested BIG climbs to the largest step and stays there.
    LayoutStyle s = root;
    // Three steps each from 0: the 42nd reaches 126, the 43rd would be 129 and stops at 127, and
    // the rest must leave it there.
    for (int i = 0; i < 100; ++i)
        s = resolve(Element(BIG), s);
    EXPECT_EQ(s.text.font.size, SIZE_STEP_MAX);
}

TEST_F(Styles, FontFaceAndColours)
{
    FixedFaces faces;
    // The context keeps a pointer to this local object, so it has to be taken out again before the
    // object goes.
    context.face_mapper = &faces;
    LayoutStyle s = resolve(Element(FONT,
        {{ATTR_FACE, u"  Courier , Mono"}, {ATTR_COLOR, u"#ff0000"}, {ATTR_BGCOLOR, u"blue"}}));
    // The first name of the list, with the blanks around it cut, is what the mapper sees; 5 is its
    // answer for exactly that name.
    EXPECT_EQ(s.text.font.face, 5);
    EXPECT_EQ(s.text.text_colour, Colour::rgb(255, 0, 0));
    // On an inline element BGCOLOR colours the text's background, not the block's or the cell's.
    EXPECT_EQ(s.text.background, Colour::rgb(0, 0, 255));
    // An unknown face changes nothing, nor does a face without a mapper.
    EXPECT_EQ(
        resolve(Element(FONT, {{ATTR_FACE, u"Nowhere"}})).text.font.face, root.text.font.face);
    context.face_mapper = nullptr;
    EXPECT_EQ(
        resolve(Element(FONT, {{ATTR_FACE, u"Courier"}})).text.font.face, root.text.font.face);
    // Every inline element takes COLOR.
    EXPECT_EQ(
        resolve(Element(B, {{ATTR_COLOR, u"lime"}})).text.text_colour, Colour::rgb(0, 255, 0));
    LayoutStyle lang = resolve(Element(SPAN, {{ATTR_LANG, u"fr"}}));
    EXPECT_NE(lang.text.language, 0);
    // The language is inherited even through a table, which resets the rest.
    EXPECT_EQ(resolve(Element(TABLE), lang).text.language, lang.text.language);
}

TEST_F(Styles, Anchors)
{
    const std::vector<std::pair<uint16_t, std::u16string>> href = {{ATTR_HREF, u"page.html"}};
    StyleChanges changes;
    LayoutStyle a = resolve(Element(A, href), root, &changes);
    // Asserted, not expected, because the next lines follow the link.
    ASSERT_TRUE(a.text.link);
    EXPECT_EQ(a.text.link->kind(), LINK_ACTION_OPEN_LINK);
    EXPECT_EQ(a.text.text_colour, context.link_colour); // no COLOR: the link colour
    EXPECT_FALSE(a.text.flags() & TEXT_UNDERLINE); // underline-links off
    EXPECT_TRUE(changes.text);

    // Read at each resolution, so the same anchor now comes out underlined.
    context.underline_links = 1;
    EXPECT_TRUE(resolve(Element(A, href)).text.flags() & TEXT_UNDERLINE);
    auto with_nu = href;
    // Its text is empty: that the attribute is there is enough to keep the underline off.
    with_nu.push_back({ATTR_NU, u""});
    EXPECT_FALSE(resolve(Element(A, with_nu)).text.flags() & TEXT_UNDERLINE);
    auto with_colour = href;
    with_colour.push_back({ATTR_COLOR, u"red"});
    // The anchor's own COLOR goes before the link colour.
    EXPECT_EQ(resolve(Element(A, with_colour)).text.text_colour, Colour::rgb(255, 0, 0));

    // An anchor that names no action leaves no link and takes no link colour.
    LayoutStyle plain = resolve(Element(A, {{ATTR_NAME, u"here"}}));
    EXPECT_FALSE(plain.text.link);
    EXPECT_EQ(plain.text.text_colour, root.text.text_colour);
    EXPECT_FALSE(plain.text.flags() & TEXT_UNDERLINE);
    // Text inside a link shares the link's record.
    LayoutStyle inner = resolve(Element(B), a);
    EXPECT_EQ(inner.text.link, a.text.link);
}

TEST_F(Styles, TitlesGetPrivateLinks)
{
    LayoutStyle a = resolve(Element(A, {{ATTR_HREF, u"x.html"}, {ATTR_TITLE, u"outer"}}));
    ASSERT_TRUE(a.text.link);
    EXPECT_EQ(text_of(a.text.link->title()), u"outer");

    // TITLE inside the link: a private copy, so the parent's keeps its title.
    LayoutStyle inner = resolve(Element(SPAN, {{ATTR_TITLE, u"inner"}, {ATTR_NAME, u"n"}}), a);
    ASSERT_TRUE(inner.text.link);
    EXPECT_NE(inner.text.link, a.text.link);
    EXPECT_EQ(text_of(inner.text.link->title()), u"inner");
    EXPECT_EQ(text_of(inner.text.link->name()), u"n");
    // The copy carries the action along, kind and target, and only the title and name are
    // replaced; the text inside therefore still opens the same page.
    EXPECT_EQ(inner.text.link->kind(), LINK_ACTION_OPEN_LINK);
    EXPECT_EQ(text_of(inner.text.link->text()), u"x.html");
    EXPECT_EQ(text_of(a.text.link->title()), u"outer");
    // A count of one shows that the copy holds no reference to the record it was made from.
    EXPECT_EQ(a.text.link->references(), 1); // only the anchor's style holds it

    // TITLE without a link: a new empty action of kind 0.
    StyleChanges changes;
    LayoutStyle titled = resolve(Element(DIV, {{ATTR_TITLE, u"tip"}}), root, &changes);
    ASSERT_TRUE(titled.text.link);
    EXPECT_EQ(titled.text.link->kind(), LINK_ACTION_NONE);
    EXPECT_EQ(text_of(titled.text.link->title()), u"tip");
    // The link is part of the text style, so a title alone counts as a text change, even on a
    // block.
    EXPECT_TRUE(changes.text);
}

TEST_F(Styles, BlockLengthsAndLists)
{
    LayoutStyle q1 = resolve(Element(BLOCKQUOTE));
    EXPECT_EQ(q1.block.left_indent, LayoutLength::em(1));
    // Same unit, so the indents add up with the nesting: 1 em + 1 em.
    EXPECT_EQ(resolve(Element(BLOCKQUOTE), q1).block.left_indent, LayoutLength::em(2));
    // A parent indent in another unit stays as it is.
    LayoutStyle px = root;
    px.block.left_indent = LayoutLength::pixels(10);
    EXPECT_EQ(resolve(Element(BLOCKQUOTE), px).block.left_indent, LayoutLength::pixels(10));

    LayoutStyle ul = resolve(Element(UL));
    EXPECT_EQ(ul.block.list_kind(), LIST_UNORDERED);
    EXPECT_EQ(ul.block.list_style(), 1);
    // An ordered list inside an unordered one replaces both the kind and the style it would
    // inherit, while the indent goes on from the parent's: 1 em + 1 em = 2.
    LayoutStyle ol = resolve(Element(OL), ul);
    EXPECT_EQ(ol.block.list_kind(), LIST_ORDERED);
    EXPECT_EQ(ol.block.list_style(), 0);
    EXPECT_EQ(ol.block.left_indent, LayoutLength::em(2));
    LayoutStyle li = resolve(Element(LI), ol);
    // Set to 0, so that an item does not start with the view's paragraph indent of auto 20.
    EXPECT_EQ(li.block.first_line_indent, LayoutLength::pixels(0));
    EXPECT_EQ(li.block.list_kind(), LIST_ORDERED); // inherited
    LayoutStyle dt = resolve(Element(DT), ol);
    EXPECT_TRUE(dt.text.flags() & TEXT_BOLD);
    // The list's 2 em and one more of its own.
    EXPECT_EQ(dt.block.left_indent, LayoutLength::em(3));
}

TEST_F(Styles, ParagraphIndentsAndSpacing)
{
    // A plain P keeps the view's auto first-line indent; a centred P and
    // every other block get 0.
    LayoutStyle p = resolve(Element(P));
    EXPECT_EQ(p.block.first_line_indent, LayoutLength::auto_length(20));
    // Without HEIGHT a P gets 6 pixels before it, not the view's 4, but keeps the view's 5 after
    // it.
    EXPECT_EQ(p.block.space_before, LayoutLength::pixels(6)); // no HEIGHT
    EXPECT_EQ(p.block.space_after, LayoutLength::pixels(5));
    EXPECT_EQ(resolve(Element(P, {{ATTR_ALIGN, u"center"}})).block.first_line_indent,
        LayoutLength::pixels(0));
    EXPECT_EQ(resolve(Element(DIV)).block.first_line_indent, LayoutLength::pixels(0));
    LayoutStyle centre = resolve(Element(CENTER));
    EXPECT_EQ(centre.block.alignment, ALIGN_CENTER);
    EXPECT_EQ(centre.block.first_line_indent, LayoutLength::pixels(0));

    // On a P, WIDTH sets the first-line indent and HEIGHT the space before; neither sizes the
    // paragraph itself.
    LayoutStyle wide = resolve(Element(P, {{ATTR_WIDTH, u"2em"}, {ATTR_HEIGHT, u"9"}}));
    EXPECT_EQ(wide.block.first_line_indent, LayoutLength::em(2));
    EXPECT_EQ(wide.block.space_before, LayoutLength::pixels(9));

    LayoutStyle br = resolve(Element(BR, {{ATTR_HEIGHT, u"12"}}));
    // HEIGHT turns the line break into a paragraph break, whose space before is the height given.
    // The space after is set to 0 so that the view's 5 pixels do not add to it.
    EXPECT_EQ(br.break_before, STYLE_BREAK_PARAGRAPH);
    EXPECT_EQ(br.block.space_before, LayoutLength::pixels(12));
    EXPECT_EQ(br.block.space_after, LayoutLength::pixels(0));
    EXPECT_EQ(resolve(Element(BR)).break_before, STYLE_BREAK_LINE);
    // ALIGN belongs to blocks, not to breaks and rules.
    EXPECT_EQ(resolve(Element(HR, {{ATTR_ALIGN, u"right"}})).block.alignment, root.block.alignment);
}

TEST_F(Styles, BlockBackgroundAndBorders)
{
    // White here makes the next DIV repeat the colour it already stands on.
    root.block.background = Colour::rgb(255, 255, 255);
    LayoutStyle same = resolve(Element(DIV, {{ATTR_BGCOLOR, u"white"}}));
    // The bit is set by comparison with the parent's background, not by the attribute being
    // present.
    EXPECT_FALSE(same.block.flags & BLOCK_OWN_BACKGROUND);
    LayoutStyle own = resolve(Element(DIV, {{ATTR_BGCOLOR, u"#804020"}}));
    EXPECT_TRUE(own.block.flags & BLOCK_OWN_BACKGROUND);
    // The own-background bit is never inherited.
    EXPECT_FALSE(resolve(Element(DIV), own).block.flags & BLOCK_OWN_BACKGROUND);

    LayoutStyle bordered = resolve(Element(DIV, {{ATTR_BGCOLOR, u"#804020"}, {ATTR_BORDER, u"1"}}));
    EXPECT_TRUE(bordered.block.flags & BLOCK_BORDERED);
    EXPECT_TRUE(bordered.block.flags & BLOCK_OWN_BACKGROUND);
    // Without BORDERCOLOR the border is the background with each part halved: 0x80, 0x40, 0x20
    // become 0x40, 0x20, 0x10. An explicit colour, as in the next case, takes its place.
    EXPECT_EQ(bordered.block.border_colour, Colour::rgb(0x40, 0x20, 0x10)); // halved
    LayoutStyle coloured = resolve(Element(
        DIV, {{ATTR_BGCOLOR, u"#804020"}, {ATTR_BORDER, u"2"}, {ATTR_BORDERCOLOR, u"red"}}));
    EXPECT_EQ(coloured.block.border_colour, Colour::rgb(255, 0, 0));
    // The value counts, not the attribute's presence: 0 means no border.
    EXPECT_FALSE(resolve(Element(DIV, {{ATTR_BORDER, u"0"}})).block.flags & BLOCK_BORDERED);
}

TEST_F(Styles, TablesRowsCellsSections)
{
    LayoutStyle styled = root;
    // Bold, a larger size and an indent around the table, to show that none of the font or indent
    // gets in.
    styled.text.set_flag(TEXT_BOLD, true);
    styled.text.font.size = 6;
    styled.block.left_indent = LayoutLength::em(2);
    StyleChanges changes;
    LayoutStyle table = resolve(Element(TABLE), styled, &changes);
    // A table starts afresh from the context's initial style; a row or cell, in contrast, goes on
    // from its parent.
    EXPECT_EQ(table.text.font, context.initial.text.font);
    EXPECT_EQ(table.block.left_indent, context.initial.block.left_indent);
    EXPECT_TRUE(changes.text && changes.block && changes.structure);

    LayoutStyle tr
        = resolve(Element(TR, {{ATTR_ALIGN, u"right"}, {ATTR_BGCOLOR, u"red"}}), table, &changes);
    EXPECT_EQ(tr.block.alignment, ALIGN_RIGHT);
    // A row's BGCOLOR goes to cell_background, from where its cells take it, and not to the
    // block's background.
    EXPECT_EQ(tr.cell_background, Colour::rgb(255, 0, 0));
    EXPECT_TRUE(changes.cell_background);
    LayoutStyle td = resolve(Element(TD), tr, &changes);
    EXPECT_EQ(td.cell_background, Colour::rgb(255, 0, 0)); // inherited
    // The cell has the colour but did not set it, and only an element that sets one reports the
    // change.
    EXPECT_FALSE(changes.cell_background);
    EXPECT_TRUE(resolve(Element(TH), tr).text.flags() & TEXT_BOLD);
    LayoutStyle section = resolve(Element(SECTION, {{ATTR_BGCOLOR, u"blue"}}), root, &changes);
    // SECTION shares this path with rows: its BGCOLOR is a cell background too.
    EXPECT_EQ(section.cell_background, Colour::rgb(0, 0, 255));
    EXPECT_TRUE(changes.cell_background);
}

TEST_F(Styles, ShownRulesStayOnThePage)
{
    EXPECT_EQ(resolve(Element(HR)).break_before, STYLE_BREAK_PAGE);
    EXPECT_EQ(resolve(Element(H1)).break_before, STYLE_BREAK_PAGE);
    // With rules shown, the elements that would start a new page stay on the current one, so their
    // page breaks become line breaks.
    context.show_rules = 1;
    StyleChanges changes;
    LayoutStyle hr = resolve(Element(HR), root, &changes);
    EXPECT_EQ(hr.break_before, STYLE_BREAK_LINE);
    // HR has no break after it in the defaults table; a shown rule needs one, so that the text
    // after it starts on its own line.
    EXPECT_EQ(hr.break_after, STYLE_BREAK_LINE);
    EXPECT_TRUE(changes.structure);
    LayoutStyle h1 = resolve(Element(H1));
    EXPECT_EQ(h1.break_before, STYLE_BREAK_LINE);
    EXPECT_EQ(h1.break_after, STYLE_BREAK_PARAGRAPH);
}

// Every mode of a length and of the size, on one made-up entry.
TEST(InheritStyle, ModeValues)
{
    // Initial and parent differ in each value, 1 against 4 and 100 pixels against 3 em, so the
    // result tells which of them a mode read.
    LayoutStyle initial, parent;
    initial.text.font.size = 1;
    parent.text.font.size = 4;
    initial.block.left_indent = LayoutLength::pixels(100);
    parent.block.left_indent = LayoutLength::em(3);
    struct Case {
        uint8_t mode;
        int8_t size;
        LayoutLength indent;
    };
    // Two size steps count as 2 * 3 = 6: 4 + 6 = 10, 4 - 6 = -2, and 6 alone for the default mode.
    // The entry's indent of 2 em works on the parent's 3 em the same way: 5, 1 and 2. The initial
    // mode ignores both parent and entry, and the counter mode gives the parent's value for either
    // property.
    const Case cases[] = {
        {MODE_PARENT, 4, LayoutLength::em(3)},
        {MODE_PARENT_PLUS, 10, LayoutLength::em(5)},
        {MODE_PARENT_MINUS, -2, LayoutLength::em(1)},
        {MODE_DEFAULT, 6, LayoutLength::em(2)},
        {MODE_INITIAL, 1, LayoutLength::pixels(100)},
        {MODE_COUNTER, 4, LayoutLength::em(3)},
    };
    for (const Case& c : cases) {
        ElementDefaults e;
        // The group mode is looked at first: unless it says to go by property, the modes of the
        // single properties below have no effect.
        e.modes[MI_TEXT_GROUP] = MODE_BY_PROPERTY;
        e.modes[MI_BLOCK_GROUP] = MODE_BY_PROPERTY;
        e.modes[MI_SIZE] = c.mode;
        e.size_steps = 2;
        e.modes[MI_LENGTH_0] = c.mode; // the left indent
        e.lengths[LEN_LEFT_INDENT] = LayoutLength::em(2);
        LayoutStyle out;
        StyleChanges changes = inherit_style(initial, parent, e, out);
        EXPECT_EQ(out.text.font.size, c.size) << int(c.mode);
        EXPECT_EQ(out.block.left_indent, c.indent) << int(c.mode);
        // Reported even for the parent mode, where nothing differs: going by property counts as a
        // change without comparing the values.
        EXPECT_TRUE(changes.text && changes.block) << int(c.mode);
        // The entry has no display and no breaks of its own; a break after it, set further down,
        // is enough to turn this on.
        EXPECT_FALSE(changes.structure);
    }

    // Group modes: 0 the parent's whole style unchanged, 4 the initial one.
    parent.text.set_flag(TEXT_ITALIC, true);
    parent.block.flags = BLOCK_OWN_BACKGROUND | BLOCK_BORDERED;
    parent.text.language = 9;
    ElementDefaults whole;
    whole.break_after = STYLE_BREAK_LINE;
    LayoutStyle out;
    StyleChanges changes = inherit_style(initial, parent, whole, out);
    // No change is reported although one flag bit is dropped from the block style on the way.
    EXPECT_FALSE(changes.text || changes.block);
    EXPECT_TRUE(changes.structure);
    EXPECT_EQ(out.text.font, parent.text.font);
    EXPECT_EQ(out.block.flags, BLOCK_BORDERED); // the own-background bit is cleared
    whole.modes[MI_TEXT_GROUP] = whole.modes[MI_BLOCK_GROUP] = MODE_INITIAL;
    changes = inherit_style(initial, parent, whole, out);
    EXPECT_TRUE(changes.text && changes.block);
    EXPECT_EQ(out.text.font, initial.text.font);
    // Language stands outside the group modes: even with the text taken from the initial style it
    // comes from the parent.
    EXPECT_EQ(out.text.language, 9); // always the parent's
}

TEST(BlockStyle, DecorationDiffers)
{
    BlockStyle plain, other;
    EXPECT_FALSE(block_decoration_differs(plain, other));
    other.background = Colour::rgb(1, 2, 3);
    EXPECT_TRUE(block_decoration_differs(plain, other));
    other = plain;
    other.flags = BLOCK_BORDERED;
    EXPECT_TRUE(block_decoration_differs(plain, other));
    plain.flags = BLOCK_BORDERED;
    // Both are bordered now and their border colours are still equal, so the flag alone makes no
    // difference.
    EXPECT_FALSE(block_decoration_differs(plain, other));
    other.border_colour = Colour::rgb(9, 9, 9);
    EXPECT_TRUE(block_decoration_differs(plain, other));
    // Without borders the border colour does not matter.
    plain.flags = other.flags = 0;
    EXPECT_FALSE(block_decoration_differs(plain, other));
}

TEST(TrimBlanks, BothEnds)
{
    const char16_t* t = u" \t\r\nab c \n";
    // Counts the whole text, four blanks at the front and two at the end among them.
    uint32_t n = 10;
    const char16_t* s = t;
    uint32_t m = n;
    // Moves the pointer and shortens the length together without touching the text: 10 - 4 = 6
    // characters are left, and the second call cuts two more from the end. The blank between b and
    // c stays.
    trim_blanks(s, m, true, false);
    EXPECT_EQ(std::u16string(s, m), u"ab c \n");
    trim_blanks(s, m, false, true);
    EXPECT_EQ(std::u16string(s, m), u"ab c");
    s = u"   ";
    m = 3;
    trim_blanks(s, m, true, true);
    // The trimming has to stop at length 0 when there is nothing but blanks, or the length would
    // wrap round.
    EXPECT_EQ(m, 0u);
}

// The markup stack keeps only records; the styles come back by resolution.
TEST_F(Styles, RestoredStackResolvesItsStyles)
{
    StyleStack stack;
    Element div(DIV, {{ATTR_ALIGN, u"right"}});
    Element a(A, {{ATTR_HREF, u"next.html"}, {ATTR_TITLE, u"go"}});
    Element b(B);
    // Each style is resolved against the one before it, which is the nesting the pushes below
    // repeat, outermost first. The restored stack has to come to the same styles from its records
    // alone.
    LayoutStyle s1 = resolve(div), s2 = resolve(a, s1), s3 = resolve(b, s2);
    ASSERT_TRUE(stack.push_element(div, s1));
    ASSERT_TRUE(stack.push_element(a, s2));
    ASSERT_TRUE(stack.push_element(b, s3));
    // HREF and TITLE are kept as texts by the element table's flag.
    SharedWString href;
    ASSERT_TRUE(stack.find_text(uint32_t(stack.find_tag(A, true)), ATTR_HREF, href));
    EXPECT_EQ(text_of(href), u"next.html");

    ByteStream out;
    ASSERT_TRUE(stack.serialize(out));
    // Writing left the cursor behind the last byte; reading has to start at the first.
    out.set_cursor(0);
    StyleStack back;
    // The context is passed in because the bytes hold no styles: they are resolved again from the
    // records, from the outermost inwards, and another link colour here would give another result.
    ASSERT_TRUE(back.deserialize(out, context));
    ASSERT_EQ(back.record_count(), 3u);
    // Counted from the innermost element: 0 is the B, 1 the anchor around it.
    const LayoutStyle& top = *back.from_top(0);
    EXPECT_EQ(top.text.flags(), s3.text.flags());
    EXPECT_EQ(top.text.text_colour, context.link_colour);
    EXPECT_EQ(top.block.alignment, ALIGN_RIGHT);
    ASSERT_TRUE(top.text.link);
    EXPECT_EQ(top.text.link->kind(), LINK_ACTION_OPEN_LINK);
    EXPECT_EQ(text_of(top.text.link->text()), u"next.html");
    EXPECT_EQ(text_of(top.text.link->title()), u"go");
    // The B inside the link shares the link's record, as when pushed.
    EXPECT_EQ(top.text.link, back.from_top(1)->text.link);
}

// A page read through the content document: each start tag's style is
// resolved against the style of the element around it and pushed; end tags
// pop; empty elements never stay on the stack.
TEST_F(Styles, StylesOfADocumentsTags)
{
    test::MemorySource source(u"<html><body><div align=right title=d><a href=\"n.html\">"
                              u"<b>x<br>y</b></a></div></body></html>");
    HtmlContentDocument doc;
    doc.attach(&source, 0);
    ASSERT_TRUE(doc.seek(0, false));
    StyleStack stack;
    std::vector<uint32_t> depth_at_text;
    LayoutStyle at_x, br;
    // A bound on the tokens, so that a document that never reports its end cannot hang the test.
    for (int guard = 0; guard < 1000; ++guard) {
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_TAG) {
            LayoutStyle style;
            StyleChanges changes;
            // Called for start and end tags alike: the stack itself decides whether to push, to
            // pop or to keep nothing, but style is filled in for an empty element as well.
            ASSERT_TRUE(stack.push_document_tag(doc, context, style, changes));
            bool end = false, empty = false;
            if (doc.tag_info(end, empty) == BR)
                br = style;
        } else if (kind == CONTENT_TEXT) {
            depth_at_text.push_back(stack.record_count());
            // A copy, since the entry it comes from is popped by the end tags that follow.
            if (doc.token_text().length() == 1 && doc.token_text().chars()[0] == u'x')
                at_x = *stack.from_top(0);
        }
    }
    // html, body, div, a, b around both texts: the BR was not kept.
    EXPECT_EQ(depth_at_text, (std::vector<uint32_t> {5, 5}));
    // The end tags have taken off all that the start tags put on.
    EXPECT_EQ(stack.record_count(), 0u);
    EXPECT_TRUE(at_x.text.flags() & TEXT_BOLD);
    EXPECT_EQ(at_x.block.alignment, ALIGN_RIGHT);
    ASSERT_TRUE(at_x.text.link);
    EXPECT_EQ(at_x.text.link->kind(), LINK_ACTION_OPEN_LINK);
    EXPECT_EQ(text_of(at_x.text.link->text()), u"n.html");
    EXPECT_EQ(at_x.text.text_colour, context.link_colour);
    // The empty element's own style was resolved all the same.
    EXPECT_EQ(br.display, DISPLAY_BREAK);
    // Inherited from the B around it, which shows that the break was resolved against the top of
    // the stack.
    EXPECT_TRUE(br.text.flags() & TEXT_BOLD);
}

} // namespace
} // namespace quil
