// The note window: its colours from HSV, its bubble shape, and the pop-up
// on the headless display applying its text on "Close", an empty text on
// "Delete", and nothing when it is closed from outside.
#include "platform/ui/native_controls.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "readerctl/controller_dialogs.h"
#include "shell/note_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// Each case is converted to HSV and back, so both directions are checked with the same numbers.
TEST(HsvColour, ConvertsBothWays)
{
    // Grey and black both have saturation 0 but differ in hue: grey is marked with -1, black with
    // 0. In the last case red is the largest part and blue exceeds green, so the hue is 60 * (0 -
    // 0.5) / 1 = -30, which wraps round to 330.
    struct Case {
        const char* label;
        float r, g, b;
        float hue, saturation, value;
    } cases[] = {
        {"pure red", 1, 0, 0, 0, 1, 1},
        {"a grey", 0.5f, 0.5f, 0.5f, -1, 0, 0.5f},
        {"black", 0, 0, 0, 0, 0, 0},
        {"pure blue", 0, 0, 1, 240, 1, 1},
        {"a red below blue wraps round", 1, 0, 0.5f, 330, 1, 1},
    };
    for (const Case& c : cases) {
        HsvColour hsv;
        hsv.red = c.r, hsv.green = c.g, hsv.blue = c.b;
        hsv.from_rgb();
        EXPECT_FLOAT_EQ(hsv.hue, c.hue) << c.label;
        EXPECT_FLOAT_EQ(hsv.saturation, c.saturation) << c.label;
        EXPECT_FLOAT_EQ(hsv.value, c.value) << c.label;
        // Puts a value outside the range of a colour into all three parts, so a part that to_rgb
        // failed to write would show.
        hsv.red = hsv.green = hsv.blue = -7;
        hsv.to_rgb();
        // Compares with a small tolerance, since the way through hue and back can leave rounding
        // errors.
        EXPECT_NEAR(hsv.red, c.r, 1e-6) << c.label;
        EXPECT_NEAR(hsv.green, c.g, 1e-6) << c.label;
        EXPECT_NEAR(hsv.blue, c.b, 1e-6) << c.label;
    }
}

// Packs the colour with red in the lowest byte: rgb(254, 171, 50) is 0x32ABFE. Each part must be
// at most 255, as nothing is masked and a larger one would spill into the next.
ColorRef rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16;
}

// The kind decides the window class together with the colours. The prompt and the "none" kind are
// listed to show that they share the look of a plain note.
TEST(NoteLook, CorrectionsAreGreyAndEveryOtherKindCream)
{
    struct Case {
        AnnotationKind kind;
        std::string class_name;
        ColorRef background, frame;
    } cases[] = {
        {ANNOTATION_CORRECTION, "ModifyDlg", rgb(240, 240, 240), rgb(160, 160, 160)},
        {ANNOTATION_NOTE, "NoteDlg", rgb(254, 232, 200), rgb(254, 171, 50)},
        {NOTE_KIND_PROMPT, "NoteDlg", rgb(254, 232, 200), rgb(254, 171, 50)},
        {ANNOTATION_NONE, "NoteDlg", rgb(254, 232, 200), rgb(254, 171, 50)},
    };
    for (const Case& c : cases) {
        NoteLook look = note_look(c.kind);
        EXPECT_EQ(look.class_name, c.class_name) << bits_of(c.kind);
        EXPECT_EQ(look.background, c.background) << bits_of(c.kind);
        EXPECT_EQ(look.frame, c.frame) << bits_of(c.kind);
    }
}

// For a window of 250 by 100 the body begins a quarter of the way down, at 25. The pointer is a
// triangle with its tip on the top edge and its base, from 37 to 87, on the body's top edge.
TEST(NoteShape, TheBodyFillsTheLowerThreeQuartersUnderThePointer)
{
    NoteShape s = note_shape(NOTE_WIDTH, NOTE_HEIGHT);
    EXPECT_EQ(s.body, (IntRect {0, 25, 250, 100}));
    EXPECT_EQ(s.pointer[0], (IntPoint {25, 0}));
    EXPECT_EQ(s.pointer[1], (IntPoint {37, 25}));
    EXPECT_EQ(s.pointer[2], (IntPoint {87, 25}));
    // The points lie close to the edges on purpose. At height 20 the triangle runs from about 34.6
    // to 74.6, so x = 60 is inside; at height 10 it ends near 50, so x = 120 is not. The right
    // edge is exclusive: 249 can belong to the shape and 250 cannot.
    struct Case {
        int32_t x, y;
        bool inside;
    } cases[] = {
        {25, 0, true},
        {24, 0, false},
        {60, 20, true},
        {120, 10, false},
        {0, 25, false}, // the body's corners are rounded
        {249, 99, false},
        {0, 30, true},
        {249, 94, true},
        {125, 25, true},
        {250, 99, false},
        {5, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.contains(c.x, c.y), c.inside) << c.x << "," << c.y;
}

// Opens note windows over a plain owner window and collects what they apply. A test acts on the
// window by messages or pointer input, then looks at the collected requests and at whether the
// window still exists.
class NoteWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        // Gives the headless display a known size, with ample room for the owner and for a bubble
        // opened at the positions the tests use.
        set_default_work_area(IntRect {0, 0, 1024, 768});
        WindowClass cls;
        cls.name = "NoteWindowTestOwner";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        m_owner = create_window(
            "NoteWindowTestOwner", "", WS_VISIBLE, 100, 50, 600, 400, nullptr, nullptr);
        ASSERT_NE(m_owner, nullptr);
    }
    // The dialogs hold a callback that writes into this fixture, so they are closed here, ahead of
    // their owner and while the list of requests still exists.
    void TearDown() override
    {
        close_note_dialogs();
        (void)destroy_window(m_owner);
        pump_messages();
    }
    // Opens a window of the kind with the text; the dialog's window.
    WindowHandle open(AnnotationKind kind, const std::u16string& text, const Rect& area = {})
    {
        // The dialog is set up first and then handed over to open together with its ownership.
        auto dialog = std::make_unique<NoteDialog>();
        // The text and the range are locals of this helper. The index 3 and the range from 10 to
        // 20 are markers that the test of "Close" looks for in the request it gets back.
        SharedWString note(text.c_str(), uint32_t(text.size()));
        TextRange range(10, 20);
        dialog->setup([this](const AnnotationRequest& r) { m_applied.push_back(r); }, kind, &note,
            3, &range, nullptr, &area);
        // Kept because the unique pointer is empty after the move. It can be used while the window
        // is open, not after it has closed.
        NoteDialog* d = dialog.get();
        if (!NoteDialog::open(std::move(dialog), m_owner))
            return nullptr;
        pump_messages();
        return d->window();
    }
    // Reads the dialog from the window's user data with an unchecked cast, so the handle must be
    // that of an open note window.
    static NoteDialog* dialog_of(WindowHandle w)
    {
        return reinterpret_cast<NoteDialog*>(window_user_data(w));
    }
    // An empty text may come with a null pointer, which a string must not be built from, so an
    // empty literal takes its place. The index must be below the number of requests collected.
    std::u16string applied_text(size_t i) const
    {
        const SharedWString& t = m_applied[i].text;
        return std::u16string(t.chars() ? t.chars() : u"", t.length());
    }

    WindowHandle m_owner = nullptr;
    // The requests in the order they were applied; one that was closed without applying leaves no
    // entry.
    std::vector<AnnotationRequest> m_applied;
};

// Checks the window as it opens, then edits the text and clicks "Close". The request must carry
// the edited text and, unchanged, the kind, index and range that were given to setup.
TEST_F(NoteWindow, ClosePassesTheEditedTextAndTheRequestBack)
{
    WindowHandle w = open(ANNOTATION_NOTE, u"first words");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_class_name(w), "NoteDlg");
    NoteDialog* d = dialog_of(w);
    ASSERT_TRUE(d && d->text_field());
    EXPECT_EQ(window_text(d->text_field()), u"first words");
    // The field has the focus from the start, so typing goes to it without a click.
    EXPECT_EQ(get_focus(), d->text_field());
    // The field is in the bubble's colour, in the note's font.
    const NativeControlState* field = native_control_state(d->text_field());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(is_multiline_edit(d->text_field()));
    EXPECT_EQ(field->background, std::optional<ColorRef>(note_look(ANNOTATION_NOTE).background));
    ASSERT_TRUE(field->font.has_value());
    EXPECT_EQ(field->font->face_name, u"Tahoma");
    EXPECT_EQ(field->font->height, 15);
    (void)set_window_text(d->text_field(), u"second words");
    // A click on "Close" at the bottom right of the bubble.
    send_message(w, WM_LBUTTONUP, 0, make_lparam(NOTE_WIDTH - 20, NOTE_HEIGHT - 10));
    // No messages are pumped after the click, so the window has to be gone by the time the sent
    // message returns.
    EXPECT_FALSE(is_window(w));
    EXPECT_EQ(open_note_dialog_count(), 0);
    ASSERT_EQ(m_applied.size(), 1u);
    EXPECT_EQ(applied_text(0), u"second words");
    EXPECT_EQ(m_applied[0].kind, ANNOTATION_NOTE);
    EXPECT_EQ(m_applied[0].index, 3);
    EXPECT_EQ(m_applied[0].range.start, 10u);
    EXPECT_EQ(m_applied[0].range.end, 20u);
}

TEST_F(NoteWindow, ReturnInTheFieldStartsANewLineOfTheNote)
{
    WindowHandle w = open(ANNOTATION_NOTE, u"");
    ASSERT_NE(w, nullptr);
    // Return arrives as the single character "\r", and the edit field stores it as "\r\n", so
    // twelve typed characters become a text of thirteen. The keys are sent without naming a window
    // and reach the field because it has the focus.
    for (char16_t c : std::u16string(u"first\rsecond"))
        deliver_key(WM_CHAR, c);
    pump_messages();
    ASSERT_TRUE(is_window(w)) << "Return does not close the note";
    // The command does the same as a click on the link: it applies the text and closes the window.
    send_message(w, WM_COMMAND, NOTE_CLOSE_ID, 0);
    ASSERT_EQ(m_applied.size(), 1u);
    EXPECT_EQ(applied_text(0), u"first\r\nsecond");
}

// Deleting is reported as an ordinary request whose text is empty, so the receiver must read an
// empty text as a removal. The kind still tells which sort of annotation is meant.
TEST_F(NoteWindow, DeleteAppliesAnEmptyTextWhateverTheFieldHolds)
{
    WindowHandle w = open(ANNOTATION_CORRECTION, u"a correction");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(window_class_name(w), "ModifyDlg");
    send_message(w, WM_COMMAND, NOTE_DELETE_ID, 0);
    EXPECT_FALSE(is_window(w));
    ASSERT_EQ(m_applied.size(), 1u);
    EXPECT_EQ(applied_text(0), u"");
    EXPECT_EQ(m_applied[0].kind, ANNOTATION_CORRECTION);
}

// Several notes of both kinds can be open at once. Closing them from outside ends every one of
// them and drops their texts without a request.
TEST_F(NoteWindow, ClosingFromOutsideAppliesNothing)
{
    WindowHandle a = open(ANNOTATION_NOTE, u"one");
    WindowHandle b = open(ANNOTATION_CORRECTION, u"two");
    WindowHandle c = open(ANNOTATION_NOTE, u"three");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(open_note_dialog_count(), 3);
    close_note_dialogs();
    EXPECT_FALSE(is_window(a) || is_window(b) || is_window(c));
    EXPECT_EQ(open_note_dialog_count(), 0);
    EXPECT_TRUE(m_applied.empty());
}

TEST_F(NoteWindow, OpensAtTheAnchorsCentreOrWithoutOneAtThePointer)
{
    IntRect owner;
    // The expected positions are worked out from the owner's real place on the screen, as the
    // anchor and the pointer are given relative to it.
    ASSERT_TRUE(get_window_rect(m_owner, owner));
    // The pointer last moved over the owner at (200, 150) of its client area.
    deliver_mouse(m_owner, WM_MOUSEMOVE, {200, 150}, 0);
    pump_messages();
    // The centre of the first anchor is 40 + 100 / 2 = 90 across and 60 + 20 / 2 = 70 down. An
    // anchor of no width counts as none, even with a position and a height, and the pointer's
    // (200, 150) is used.
    struct Case {
        const char* label;
        Rect area;
        IntPoint at;
    } cases[] = {
        {"an anchor", {40, 60, 100, 20}, {owner.left + 90, owner.top + 70}},
        {"an anchor of no width", {40, 60, 0, 20}, {owner.left + 200, owner.top + 150}},
        {"no anchor", {}, {owner.left + 200, owner.top + 150}},
    };
    for (const Case& c : cases) {
        WindowHandle w = open(ANNOTATION_NOTE, u"", c.area);
        ASSERT_NE(w, nullptr) << c.label;
        IntRect r;
        ASSERT_TRUE(get_window_rect(w, r));
        // It is the window's top left corner that lands on the point, not the tip of the drawn
        // pointer, which lies 25 further right.
        EXPECT_EQ(r.left, c.at.x) << c.label;
        EXPECT_EQ(r.top, c.at.y) << c.label;
        EXPECT_EQ(r.width(), NOTE_WIDTH) << c.label;
        EXPECT_EQ(r.height(), NOTE_HEIGHT) << c.label;
        // Each case starts with no note open; the pointer stays where it was for the next one.
        close_note_dialogs();
    }
}

TEST_F(NoteWindow, ThePopUpIsCutToTheBubbleAndTranslucent)
{
    WindowHandle w = open(ANNOTATION_NOTE, u"");
    ASSERT_NE(w, nullptr);
    const Region* shape = window_region(w);
    ASSERT_NE(shape, nullptr);
    // The window's region has to equal the area that note_shape computes, so what is shown and
    // what the pointer can hit share one outline.
    EXPECT_EQ(*shape, note_shape(NOTE_WIDTH, NOTE_HEIGHT).area);
    EXPECT_EQ(window_alpha(w), NOTE_ALPHA);
    // The pointer finds the bubble only inside its shape.
    IntRect r;
    ASSERT_TRUE(get_window_rect(w, r));
    // The first point lies in the triangle. The other two are within the window's rectangle but
    // beside the triangle and above the body, so no window is found there.
    EXPECT_EQ(window_from_point(w, {r.left + 60, r.top + 20}), w);
    EXPECT_EQ(window_from_point(w, {r.left + 5, r.top + 5}), nullptr);
    EXPECT_EQ(window_from_point(w, {r.left + 200, r.top + 10}), nullptr);
}

TEST_F(NoteWindow, ALinkUnderThePointerIsUnderlinedAndShowsTheHand)
{
    WindowHandle w = open(ANNOTATION_NOTE, u"");
    ASSERT_NE(w, nullptr);
    // The same surface is read again after each repaint, so the counts below reflect what is drawn
    // at that moment.
    const Surface* s = window_surface(w);
    ASSERT_NE(s, nullptr);
    // The dark pixels of a command's text (its link colour, not the cream).
    auto link_pixels = [&](int32_t left, int32_t right) {
        int n = 0;
        // Looks at rows 80 to 94, clear of the frame along the bottom. The low byte is red, which
        // is 254 in both the cream and the frame, so neither is counted and the dark text is.
        for (int32_t y = NOTE_HEIGHT - 20; y < NOTE_HEIGHT - 5; ++y)
            for (int32_t x = left; x < right; ++x)
                n += (colorref_from_argb(s->pixel(x, y)) & 0xFF) < 0x80;
        return n;
    };
    // Counts before any hovering, "Close" in columns 200 to 246 and "Delete" in 140 to 199. An
    // underline shows as more than ten extra dark pixels in one of them while the other keeps its
    // count.
    const int close_before = link_pixels(NOTE_WIDTH - 50, NOTE_WIDTH - 3);
    const int delete_before = link_pixels(NOTE_WIDTH - 110, NOTE_WIDTH - 50);
    ASSERT_GT(close_before, 10);
    deliver_mouse(w, WM_MOUSEMOVE, {NOTE_WIDTH - 25, NOTE_HEIGHT - 12}, 0);
    // The pointer message and the repaint it causes are both handled here, so the pixels must not
    // be counted earlier.
    pump_messages();
    EXPECT_EQ(current_cursor(), IDC_HAND);
    EXPECT_GT(link_pixels(NOTE_WIDTH - 50, NOTE_WIDTH - 3), close_before + 10)
        << "Close underlined";
    EXPECT_EQ(link_pixels(NOTE_WIDTH - 110, NOTE_WIDTH - 50), delete_before);
    // Over the field the arrow, and no link is underlined.
    deliver_mouse(w, WM_MOUSEMOVE, {60, 60}, 0);
    pump_messages();
    EXPECT_NE(current_cursor(), IDC_HAND);
    // The count returns exactly to its starting value, so the underline has been painted over in
    // full.
    EXPECT_EQ(link_pixels(NOTE_WIDTH - 50, NOTE_WIDTH - 3), close_before);
    // Leaving the bubble from a link takes its underline away.
    deliver_mouse(w, WM_MOUSEMOVE, {NOTE_WIDTH - 80, NOTE_HEIGHT - 12}, 0);
    pump_messages();
    EXPECT_GT(link_pixels(NOTE_WIDTH - 110, NOTE_WIDTH - 50), delete_before + 10);
    deliver_pointer_left(w);
    pump_messages();
    EXPECT_EQ(link_pixels(NOTE_WIDTH - 110, NOTE_WIDTH - 50), delete_before);
}

TEST_F(NoteWindow, TheBubbleIsDrawnInItsColoursWithItsFrame)
{
    WindowHandle w = open(ANNOTATION_NOTE, u"");
    ASSERT_NE(w, nullptr);
    // Has the window painted before its pixels are read.
    update_window(w);
    pump_messages();
    const Surface* s = window_surface(w);
    ASSERT_NE(s, nullptr);
    auto colour_at = [&](int32_t x, int32_t y) { return colorref_from_argb(s->pixel(x, y)); };
    // The colours are taken from note_look, so this test checks where they are used; their values
    // are checked in the test of the looks.
    const NoteLook look = note_look(ANNOTATION_NOTE);
    EXPECT_EQ(colour_at(125, 99), look.frame) << "the body's bottom frame";
    EXPECT_EQ(colour_at(0, 60), look.frame) << "the body's left frame";
    EXPECT_EQ(colour_at(5, 60), look.background) << "inside the body";
    EXPECT_EQ(colour_at(60, 20), look.background) << "inside the pointer";
    // The frame is open between the pointer's base corners at 37 and 87, so x = 60 shows the
    // background there, while x = 120 on the same row lies on the frame.
    EXPECT_EQ(colour_at(60, 25), look.background) << "where the pointer meets the body";
    EXPECT_EQ(colour_at(25, 0), look.frame) << "the pointer's tip";
    EXPECT_EQ(colour_at(120, 25), look.frame) << "the body's top beside the pointer";
    // The surface covers the whole rectangle, including the parts the region cuts away, and those
    // stay white.
    EXPECT_EQ(colour_at(0, 25), ColorRef(0xFFFFFF)) << "outside a rounded corner";
    EXPECT_EQ(colour_at(5, 5), ColorRef(0xFFFFFF)) << "outside the bubble";
}

} // namespace
} // namespace quil
