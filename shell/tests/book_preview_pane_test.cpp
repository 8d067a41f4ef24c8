// The book preview pane on the headless display: where its cover and texts
// go at the bottom (140 pixels) and at the right (170), a cover scaled into
// its box, the slide over timer 121 on a fake clock, a row without an
// abstract closing the pane, texts shown literally, and covers that are
// missing, truncated or not of their type hidden.
#include "core/text/text_boundary.h"
#include "platform/gfx/png_io.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/book_preview_pane.h"
#include "shell/main_frame.h"
#include "shell/startup.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// The main window's side: it counts the relayouts the slide asks for.
int g_sizes = 0;
// Counts and then passes the message on, so the parent otherwise behaves like a plain window.
intptr_t parent_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_SIZE)
        ++g_sizes;
    return def_window_proc(window, message, wparam, lparam);
}

// Each test gets a pane in an 800 x 600 parent, with a private documents folder for its covers.
// The folders are declared before the environment override, which reads their root, and the
// override is undone first.
class PreviewPane : public ::testing::Test {
protected:
    FakeClock clock {1000};
    test::UserFolders folders {"preview-pane"};
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    BookPreviewPane pane;
    WindowHandle main = nullptr;
    fs::path covers;

    void SetUp() override
    {
        init_window_system();
        install_process_services(); // the entity table among them
        set_loop_clock(&clock);
        if (!is_class_registered("PreviewTestMain"))
            register_class({"PreviewTestMain", parent_proc, 0, 0});
        // The client size matters: the rectangles expected below are worked out from 800 x 600.
        main = create_window("PreviewTestMain", "", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
        ASSERT_TRUE(main);
        ASSERT_TRUE(pane.create(main));
        // Where the pane looks for covers, reached through the documents folder set above; a
        // picture written elsewhere would not be found.
        covers = folders.root() / "docs" / "My eBooks" / "Covers";
        fs::create_directories(covers);
        place(true);
        // Creating and placing windows may already have sent sizes; the tests count from here.
        g_sizes = 0;
    }
    void TearDown() override
    {
        // The pane is a child of the main window, so it is taken down before its parent.
        pane.destroy();
        destroy_window(main);
        set_loop_clock(nullptr);
    }
    // The frame's layout: the full size of the place, and the room of the
    // shown size.
    void place(bool bottom)
    {
        pane.set_bottom_layout(bottom);
        pane.set_full_extent(bottom ? PREVIEW_EXTENT_BOTTOM : PREVIEW_EXTENT_RIGHT);
        // The full size of the place, not the extent reached so far in a slide. At the bottom it
        // gives a top edge of 600 - 140 = 460, at the right a left edge of 800 - 170 = 630.
        int32_t e = pane.full_size();
        pane.move(bottom ? IntRect {0, 600 - e, 800, 600} : IntRect {800 - e, 0, 800, 600});
    }
    // Lets one step of the slide fall due and handles it; several steps need several calls.
    void tick()
    {
        clock.advance(PANE_SLIDE_MS);
        loop_clock_changed();
        pump_messages();
    }
    void write_png(const std::string& name, int width, int height)
    {
        Surface s(width, height, 0xFF336699);
        // A failed assertion here leaves only this helper. The test is marked as failed but runs
        // on.
        ASSERT_TRUE(save_png(s, (covers / name).string()));
    }
    void write_bytes(const std::string& name, const test::Bytes& bytes)
    {
        // Binary mode keeps the bytes exactly as given, which the truncated and mislabelled
        // pictures depend on.
        std::ofstream(covers / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static PreviewRow row(const char16_t* name, const char16_t* author, const char16_t* abstract,
        const char16_t* cover)
    {
        return {String(name), String(author), String(abstract), String(cover)};
    }
    // A child's rectangle in the pane's client coordinates.
    IntRect child_rect(uint32_t id)
    {
        IntRect r;
        EXPECT_TRUE(get_window_rect(pane.control(id), r));
        IntPoint origin {r.left, r.top};
        // Window rectangles are in screen coordinates. Only the corner is converted; the size is
        // the same in both systems and is added back.
        screen_to_client(pane.PaneWindow::window(), origin);
        return {origin.x, origin.y, origin.x + r.width(), origin.y + r.height()};
    }
    std::u16string shown(uint32_t id) { return PaneWindow::shown_text(pane.control(id)); }
};

// Left, top, right, bottom as a string, so that a mismatch prints readable numbers.
std::string text(const IntRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right)
        + "," + std::to_string(r.bottom);
}

TEST_F(PreviewPane, TheCoverAndTextsTakeTheirPlacesAtTheBottomAndAtTheRight)
{
    write_png("wide.png", 340, 200);
    struct Case {
        const char* label;
        bool bottom;
        const char* cover;
        const char* title;
        const char* author;
        const char* abstract_rect;
    } cases[] = {
        // 340 x 200 into 170 x 120: 170 x 100, centred in the box's height.
        {"bottom", true, "10,20,180,120", "190,10,800,40", "190,40,800,70", "190,70,800,130"},
        // 340 x 200 into 150 x 225: 150 x 88 at the top; texts below it.
        {"right", false, "10,10,160,98", "10,108,160,138", "10,138,160,168", "10,168,160,600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        place(c.bottom);
        // The cover is given as an address, yet the picture was saved as plain wide.png: only the
        // last part of the path names the file.
        PreviewRow r = row(u"Title", u"Someone", u"An abstract.", u"http://h/img/wide.png");
        pane.show_row(&r);
        EXPECT_TRUE(pane.has_cover());
        // At the bottom the scale is 170/340, so the height is 100 and the 20 pixels left over put
        // the top at 10 + 10 = 20. At the right 200 * 150/340 is 88.2, cut to 88, so the cover
        // ends at 98 and the title starts 10 below it.
        EXPECT_EQ(text(pane.cover_rect()), c.cover);
        EXPECT_EQ(text(child_rect(PREVIEW_COVER_ID)), c.cover);
        // The child counts as shown only when the pane around it is, so its own state is checked
        // only once the pane is visible.
        EXPECT_TRUE(
            platform::is_window_visible(pane.control(PREVIEW_COVER_ID)) || !pane.is_visible());
        EXPECT_EQ(text(child_rect(PREVIEW_TITLE_ID)), c.title);
        EXPECT_EQ(text(child_rect(PREVIEW_AUTHOR_ID)), c.author);
        EXPECT_EQ(text(child_rect(PREVIEW_ABSTRACT_ID)), c.abstract_rect);
        auto shown_picture = pane.control_picture(PREVIEW_COVER_ID);
        ASSERT_TRUE(shown_picture);
        // The control holds a picture already scaled to the box, not the 340 x 200 original.
        EXPECT_EQ(shown_picture->width(), pane.cover_rect().width());
        EXPECT_EQ(shown_picture->height(), pane.cover_rect().height());
    }
}

TEST_F(PreviewPane, SlidingInTakesFourteenTicksOfTenMillisecondsAndOutAsMany)
{
    // The author and cover are empty on purpose: the abstract alone is enough to open the pane.
    PreviewRow r = row(u"Title", u"", u"Abstract", u"");
    pane.show_row(&r);
    EXPECT_TRUE(pane.is_visible());
    EXPECT_TRUE(pane.sliding());
    // 140 pixels at 10 a tick make 14 ticks. After 13 the extent is 130 and the slide must still
    // be running; the 14th completes it and stops it.
    for (int i = 1; i <= 13; ++i) {
        tick();
        ASSERT_EQ(pane.extent(), 10 * i) << "tick " << i;
        ASSERT_TRUE(pane.sliding()) << "tick " << i;
    }
    tick();
    EXPECT_EQ(pane.extent(), 140);
    EXPECT_FALSE(pane.sliding());
    EXPECT_EQ(g_sizes, 14); // a relayout of the main window each tick
    // A tick too many: the extent must not run past the full size.
    tick();
    EXPECT_EQ(pane.extent(), 140);
    // The same row again: already shown, nothing moves.
    pane.show_row(&r);
    EXPECT_FALSE(pane.sliding());
    // Out again.
    pane.slide_closed();
    // Closing takes the same 14 steps back to 0.
    for (int i = 0; i < 14; ++i)
        tick();
    EXPECT_EQ(pane.extent(), 0);
    EXPECT_FALSE(pane.sliding());
}

TEST_F(PreviewPane, ARowWithoutAbstractOrNoRowClosesThePaneEvenWithTitleAndCover)
{
    write_png("c.png", 40, 40);
    PreviewRow full = row(u"Title", u"Author", u"Abstract", u"c.png");
    PreviewRow bare = row(u"Title", u"Author", u"", u"c.png");
    // A row with an empty abstract and no row at all must act alike, although the first still has
    // a title and a cover that exists.
    const PreviewRow* closings[] = {&bare, nullptr};
    for (const PreviewRow* closing : closings) {
        // Opened afresh each time round, since the previous case left the pane closed.
        pane.show_row(&full);
        for (int i = 0; i < 14; ++i)
            tick();
        ASSERT_EQ(pane.extent(), 140);
        pane.show_row(closing);
        // Closing is a slide too: the pane is still on its way right after the call and reaches 0
        // only after the 14 ticks.
        EXPECT_TRUE(pane.sliding());
        for (int i = 0; i < 14; ++i)
            tick();
        EXPECT_EQ(pane.extent(), 0);
    }
}

TEST_F(PreviewPane, TextsShowLiterallyAndAnAbstractThatIsNotMarkupShowsRaw)
{
    struct Case {
        // What the row holds. Well-formed text loses its tags and has its entities decoded; text
        // that does not parse, such as a bare "&" or an unclosed tag, is kept character for
        // character.
        const char16_t *name, *author, *abstract_text;
        // What the controls must show. "By " goes before an author, but an empty author stays
        // empty instead of leaving a lone "By ".
        const char16_t *title_shown, *author_shown, *abstract_shown;
    } cases[] = {
        {u"Salt &amp; Pepper", u"Smith & Jones", u"<p>A <b>bold</b> tale &amp; more.</p>",
            u"Salt & Pepper", u"By Smith & Jones", u"A bold tale & more."},
        {u"T", u"", u"Plain words", u"T", u"", u"Plain words"},
        // Not well-formed: shown as written.
        {u"T", u"A", u"Fish & chips <b>unclosed", u"T", u"By A", u"Fish & chips <b>unclosed"},
        {u"T", u"A", u"1 < 2 and 3 > 2", u"T", u"By A", u"1 < 2 and 3 > 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::utf8(String(c.abstract_text)));
        PreviewRow r = row(c.name, c.author, c.abstract_text, u"");
        pane.show_row(&r);
        // Read without a single tick: the texts are set by show_row itself, not at the end of the
        // slide.
        EXPECT_EQ(shown(PREVIEW_TITLE_ID), c.title_shown);
        EXPECT_EQ(shown(PREVIEW_AUTHOR_ID), c.author_shown);
        EXPECT_EQ(shown(PREVIEW_ABSTRACT_ID), c.abstract_shown);
    }
}

TEST_F(PreviewPane, MissingDamagedOrMislabelledCoversAreHiddenAndTheTextsStartAtTheEdge)
{
    write_png("good.png", 60, 60);
    test::Bytes png;
    {
        std::ifstream in(covers / "good.png", std::ios::binary);
        png.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The first half keeps the header intact, so only a decoder that insists on complete data
    // turns this file down.
    write_bytes("cut.png", test::Bytes(png.begin(), png.begin() + long(png.size() / 2)));
    test::GifSpec gif;
    gif.palette = {0, 0, 0, 255, 255, 255};
    gif.pixels.assign(16, 1);
    // The same bytes load as real.gif below, so it is the mismatch between name and content that
    // hides this one.
    write_bytes("gif.png", test::make_gif(gif)); // a GIF named as a PNG
    write_bytes("real.gif", test::make_gif(gif));
    write_bytes("notes.txt", test::Bytes {'h', 'i'});
    struct Case {
        const char16_t* cover;
        bool shown;
    } cases[] = {
        {u"good.png", true},
        {u"real.gif", true},
        {u"absent.png", false},
        {u"cut.png", false},
        {u"gif.png", false},
        {u"notes.txt", false},
        {u"", false},
        {u"../../../etc/passwd", false},
    };
    // One pane serves all the cases in order. The absent file comes right after two covers that
    // were shown, so the earlier picture has to be cleared and not just left in place.
    for (const Case& c : cases) {
        SCOPED_TRACE(test::utf8(String(c.cover)));
        PreviewRow r = row(u"T", u"A", u"Abstract", c.cover);
        pane.show_row(&r);
        EXPECT_EQ(pane.has_cover(), c.shown);
        if (!c.shown) {
            // Without a cover the rectangle is empty and the title moves to the 10 pixel margin,
            // where a 170 pixel wide cover would have put it at 190.
            EXPECT_EQ(text(pane.cover_rect()), "0,0,0,0");
            EXPECT_FALSE(platform::is_window_visible(pane.control(PREVIEW_COVER_ID)));
            EXPECT_EQ(child_rect(PREVIEW_TITLE_ID).left, 10);
        }
    }
}

TEST_F(PreviewPane, ThePaneFollowsTheMainWindowsBottomEdgeAtTheSameSize)
{
    pane.move(IntRect {0, 460, 800, 600});
    // As if the main window had grown by 100 pixels: the size stays 800 x 140 and only the
    // position changes. A pane that acted only on a new size would stay at 460.
    pane.move(IntRect {0, 560, 800, 700});
    IntRect r;
    ASSERT_TRUE(get_window_rect(pane.PaneWindow::window(), r));
    IntPoint origin {r.left, r.top};
    // Measured in the main window's client area, the same coordinates that move was given.
    screen_to_client(main, origin);
    EXPECT_EQ(origin.y, 560);
}

} // namespace
} // namespace quil
