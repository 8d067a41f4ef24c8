// Annotation marks: the walk over a book's bookmarks and highlights, the
// tints, colours and decorations they give text, the highlight's action as
// the text's link, and the mark boxes' segment breaks, merges and swaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/files/path_text.h"
#include "layout/annotation_marks.h"
#include "testsupport/scratch_path.h"

namespace quil {
namespace {

constexpr Colour WHITE = Colour::rgb(255, 255, 255);
constexpr Colour BLACK = Colour::rgb(0, 0, 0);

struct Marks : ::testing::Test {
    std::filesystem::path dir = test::scratch_path("quil-marks");
    std::unique_ptr<BookAnnotationFile> store = std::make_unique<BookAnnotationFile>();
    MarkState marks;

    void SetUp() override
    {
        std::filesystem::create_directories(dir);
        ASSERT_FALSE(store->create(path_from_utf8((dir / "Book.prc").string()), "Book", 4, false));
    }
    void TearDown() override
    {
        store.reset();
        std::filesystem::remove_all(dir);
    }
    uint32_t add(uint32_t start, uint32_t end, uint32_t code, AnnotationKind kind)
    {
        uint32_t id = store->add_bookmark(start, end, 0, 0, code, kind);
        EXPECT_NE(id, ANNOTATION_NO_RECORD);
        return id;
    }
    void start(uint32_t offset = 0, bool actions = false)
    {
        marks.reset(store.get(), Colour::rgb(255, 255, 0), 0x36, BLACK);
        marks.begin_walk(offset, NO_MARK);
        marks.advance(offset, actions);
    }
};

TEST(MarkColours, Table)
{
    EXPECT_EQ(MARK_COLOURS[0], BLACK);
    EXPECT_EQ(MARK_COLOURS[1], Colour::rgb(255, 0, 0));
    EXPECT_EQ(MARK_COLOURS[4], Colour::rgb(0, 255, 255));
    EXPECT_EQ(MARK_COLOURS[5], Colour::rgb(255, 0, 255));
    EXPECT_EQ(MARK_COLOURS[6], Colour::rgb(255, 255, 0));
    EXPECT_EQ(MARK_COLOURS[8], WHITE);
    EXPECT_EQ(MARK_COLOURS[12], BLACK);
    // 15: red, green and blue in the upper three bytes.
    EXPECT_EQ(mark_colour(0x3322110F), Colour::rgb(0x11, 0x22, 0x33));
}

TEST_F(Marks, WalkReportsBeginningsAndEnds)
{
    uint32_t h = add(10, 20, 0x31, ANNOTATION_NOTE);
    add(30, 35, 0x80, ANNOTATION_HIGHLIGHT);
    start();
    EXPECT_FALSE(marks.has_marks());
    EXPECT_EQ(marks.next_change(), 10u);
    // Before the next change nothing is read.
    EXPECT_FALSE(marks.advance(5, false));
    EXPECT_TRUE(marks.advance(12, false));
    EXPECT_TRUE(marks.has_highlight());
    EXPECT_EQ(marks.highlight_annotation(), h);
    EXPECT_EQ(marks.highlight_code(), 0x31u);
    EXPECT_TRUE(marks.changed());
    EXPECT_EQ(marks.next_change(), 20u);
    EXPECT_FALSE(marks.advance(19, false));
    EXPECT_TRUE(marks.advance(20, false)); // the highlight ends
    EXPECT_FALSE(marks.has_highlight());
    EXPECT_EQ(marks.next_change(), 30u);
    EXPECT_TRUE(marks.advance(31, false));
    EXPECT_EQ(marks.mark_code(), 0x80u);
    EXPECT_FALSE(marks.has_highlight());
    EXPECT_TRUE(marks.has_marks());
    EXPECT_TRUE(marks.advance(40, false));
    EXPECT_FALSE(marks.has_marks());
    EXPECT_EQ(marks.next_change(), NO_MARK);
    EXPECT_FALSE(marks.advance(1000, false));
}

TEST_F(Marks, MarkEndingInsideAHighlightEndsOnTime)
{
    add(0, 100, 0x30, ANNOTATION_NOTE);
    add(10, 20, 0x02, ANNOTATION_HIGHLIGHT);
    start();
    EXPECT_TRUE(marks.has_highlight());
    EXPECT_TRUE(marks.advance(10, false));
    EXPECT_EQ(marks.mark_code(), 0x02u);
    // The mark's end comes first, not the highlight's.
    EXPECT_EQ(marks.next_change(), 20u);
    EXPECT_TRUE(marks.advance(20, false));
    EXPECT_EQ(marks.mark_code(), NO_MARK);
    EXPECT_TRUE(marks.has_highlight());
    EXPECT_EQ(marks.next_change(), 100u);
}

TEST_F(Marks, HighlightTints)
{
    add(0, 10, 0x31, ANNOTATION_NOTE);
    start();
    TextStyle in, out;
    in.text_colour = BLACK;
    in.background = WHITE;
    marks.apply(in, WHITE, out);
    // 14/15 white plus 1/15 black, and the colour number's red text.
    EXPECT_EQ(out.background, Colour::rgb(238, 238, 238));
    EXPECT_EQ(out.text_colour, Colour::rgb(255, 0, 0));
    EXPECT_FALSE(out.flags() & (TEXT_UNDERLINE | TEXT_STRIKE));

    // No background: the page's; no text colour: the default highlight text colour.
    TextStyle bare;
    marks.apply(bare, Colour::rgb(0, 0, 150), out);
    EXPECT_EQ(out.background, Colour::rgb(0, 0, 140));
    // The input is left alone.
    EXPECT_TRUE(bare.background.is_none());
}

TEST_F(Marks, CodesByCase)
{
    struct Case {
        const char* what;
        uint32_t code;
        AnnotationKind kind;
        Colour background, text;
        uint8_t flags;
    };
    const Case cases[] = {
        {"underline and strike, no tint", 0xC2, ANNOTATION_NOTE, WHITE, BLACK,
            TEXT_UNDERLINE | TEXT_STRIKE},
        {"tint, colour number 0 keeps the text", 0x10, ANNOTATION_NOTE, Colour::rgb(238, 238, 238),
            BLACK, 0},
        {"tint with a custom colour", 0x4080201F, ANNOTATION_NOTE, Colour::rgb(238, 238, 238),
            Colour::rgb(0x20, 0x80, 0x40), 0},
        {"low byte 0 takes the default 0x36", 0x100, ANNOTATION_CORRECTION,
            Colour::rgb(238, 238, 238), Colour::rgb(255, 255, 0), 0},
        {"highlight mark strike", 0x45, ANNOTATION_HIGHLIGHT, WHITE, BLACK, TEXT_STRIKE},
        {"highlight mark underline", 0x83, ANNOTATION_HIGHLIGHT, WHITE, BLACK, TEXT_UNDERLINE},
        {"highlight mark colour", 0x04, ANNOTATION_HIGHLIGHT, Colour::rgb(0, 255, 255), BLACK, 0},
        {"highlight mark default colour", 0x00, ANNOTATION_HIGHLIGHT, Colour::rgb(255, 255, 0),
            BLACK, 0},
        {"highlight mark custom colour", 0x0302010F, ANNOTATION_HIGHLIGHT, Colour::rgb(1, 2, 3),
            BLACK, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = add(0, 10, c.code, c.kind);
        start();
        TextStyle in, out;
        in.text_colour = BLACK;
        in.background = WHITE;
        marks.apply(in, WHITE, out);
        EXPECT_EQ(out.background, c.background) << c.what;
        EXPECT_EQ(out.text_colour, c.text) << c.what;
        EXPECT_EQ(out.flags(), c.flags) << c.what;
        ASSERT_FALSE(store->delete_bookmark(id)) << c.what;
    }
}

TEST_F(Marks, HighlightWithANote)
{
    uint32_t note = add(500, 500, 0, ANNOTATION_DRAWING);
    uint32_t h = add(0, 10, 0x31, ANNOTATION_NOTE);
    ASSERT_FALSE(store->set_bookmark_tag_value(h, note));
    start();
    EXPECT_EQ(marks.highlight_note(), note);
    TextStyle bare, out;
    marks.apply(bare, WHITE, out);
    // Underlined only, red when the text had no colour, no tint.
    EXPECT_EQ(out.text_colour, Colour::rgb(255, 0, 0));
    EXPECT_EQ(out.flags(), TEXT_UNDERLINE);
    EXPECT_TRUE(out.background.is_none());
    TextStyle blue;
    blue.text_colour = Colour::rgb(0, 0, 255);
    marks.apply(blue, WHITE, out);
    EXPECT_EQ(out.text_colour, Colour::rgb(0, 0, 255));
}

TEST_F(Marks, HighlightActionBecomesTheLink)
{
    uint32_t h = add(0, 10, 0x31, ANNOTATION_NOTE);
    start(0, true);
    ASSERT_TRUE(marks.highlight_action());
    EXPECT_EQ(marks.highlight_action()->kind(), LINK_ACTION_COMMAND_WITH_ARGUMENT);
    EXPECT_EQ(marks.highlight_action()->value(), int32_t(h));

    TextStyle plain, out;
    marks.link_for_text(plain, out);
    EXPECT_EQ(out.link, marks.highlight_action());

    // A title-only link gets a private copy turned into the action's script.
    TextStyle titled;
    titled.link = make_counted<LinkAction>();
    titled.link->set_title(SharedWString(u"tip"));
    marks.link_for_text(titled, out);
    ASSERT_TRUE(out.link);
    EXPECT_NE(out.link, titled.link);
    EXPECT_EQ(out.link->kind(), LINK_ACTION_SCRIPT);
    EXPECT_EQ(titled.link->kind(), LINK_ACTION_NONE);
    EXPECT_EQ(out.link->title().length(), 3u);

    // A real link stays.
    TextStyle linked;
    linked.link = make_counted<LinkAction>();
    linked.link->set_open_link(SharedWString(u"a.html"));
    marks.link_for_text(linked, out);
    EXPECT_EQ(out.link, linked.link);

    // Without actions wanted the text keeps its own link.
    start(0, false);
    EXPECT_FALSE(marks.highlight_action());
    marks.link_for_text(plain, out);
    EXPECT_FALSE(out.link);
}

TEST_F(Marks, CopiesShareStyleAndAction)
{
    add(0, 10, 0x31, ANNOTATION_NOTE);
    start(0, true);
    marks.text_style.link = make_counted<LinkAction>();
    MarkState copy = marks;
    EXPECT_EQ(copy.highlight_action(), marks.highlight_action());
    EXPECT_EQ(copy.text_style.link, marks.text_style.link);
    EXPECT_EQ(marks.highlight_action()->references(), 2);
    marks.end_highlight();
    EXPECT_FALSE(marks.has_highlight());
    EXPECT_FALSE(marks.highlight_action());
    EXPECT_EQ(copy.highlight_action()->references(), 1);
}

TEST_F(Marks, SegmentBreaks)
{
    uint32_t note = add(500, 500, 0, ANNOTATION_DRAWING);
    uint32_t h = add(0, 10, 0x31, ANNOTATION_NOTE);
    start();
    TextStyle text;
    MarkBox box;
    bool first_icon = false;
    // A highlight began: one break, then the flag is spent.
    EXPECT_TRUE(box.segment_break(false, true, first_icon, marks, text));
    EXPECT_FALSE(box.segment_break(false, true, first_icon, marks, text));

    // Icon boxes: only the first, and never with icons off.
    MarkBox icon;
    icon.flags = MARK_BOX_ICON;
    EXPECT_FALSE(icon.segment_break(true, false, first_icon, marks, text));
    EXPECT_TRUE(icon.segment_break(false, false, first_icon, marks, text));
    EXPECT_TRUE(first_icon);
    EXPECT_FALSE(icon.segment_break(false, false, first_icon, marks, text));

    // With a note over text without a real link, no break when notes matter.
    ASSERT_FALSE(store->set_bookmark_tag_value(h, note));
    start();
    EXPECT_FALSE(box.segment_break(false, true, first_icon, marks, text));
    EXPECT_FALSE(marks.changed());
    start();
    text.link = make_counted<LinkAction>();
    text.link->set_open_link(SharedWString(u"x"));
    EXPECT_TRUE(box.segment_break(false, true, first_icon, marks, text));
    start();
    EXPECT_TRUE(box.segment_break(false, false, first_icon, marks, MarkState().text_style));
}

TEST(MarkBox, ExtendMergeSwap)
{
    MarkBox a {Rect {0, 10, 5, 8}, 7, MARK_BOX_ICON | 2};
    MarkBox b {Rect {5, 10, 6, 8}, 7, MARK_BOX_ICON | 2};
    // Two adjacent icon boxes of one annotation merge into one rectangle.
    EXPECT_TRUE(a.merge_or_swap(b));
    EXPECT_EQ(a.rect, (Rect {0, 10, 11, 8}));

    // Of different annotations they are swapped, not merged.
    MarkBox c {Rect {20, 10, 4, 8}, 9, MARK_BOX_ICON | 2};
    MarkBox d = a;
    EXPECT_FALSE(d.merge_or_swap(c));
    EXPECT_EQ(d.annotation, 9u);
    EXPECT_EQ(c.annotation, 7u);
    EXPECT_EQ(c.rect, (Rect {0, 10, 11, 8}));

    // Only icon boxes take part.
    MarkBox plain {Rect {30, 10, 4, 8}, 7, 2};
    MarkBox e = a;
    EXPECT_FALSE(e.merge_or_swap(plain));
    EXPECT_EQ(e.rect, a.rect);
    EXPECT_EQ(plain.annotation, 7u);

    // A box without annotation takes the other whole; with one it grows
    // only over another annotated box.
    MarkBox empty;
    empty.extend(plain);
    EXPECT_EQ(empty.rect, plain.rect);
    EXPECT_EQ(empty.annotation, 7u);
    MarkBox none {Rect {100, 100, 1, 1}, ANNOTATION_NO_RECORD, 0};
    e.extend(none);
    EXPECT_EQ(e.rect, a.rect);
}

} // namespace
} // namespace quil
