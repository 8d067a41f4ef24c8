// The reader program's controls on a virtual display (Xvfb), pressed as a
// user presses them and read back from the screen: the top bar drawn whole
// at every start under a plain window manager (openbox), full screen over
// the whole screen and back, the go-to-page dialog (captioned, above the
// reading window, telling a text that is no page), the search box's edit
// keys, a click in the page taking the keyboard back from the search box,
// the audio toolbar's volume slider, the title of a book that has
// none of its own, and File > Open and the About box without a critical
// message of the toolkit, the licence shown.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/book_fixture.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_F10_KEY = 0xffc7, XK_LEFT_KEY = 0xff51, XK_UP_KEY = 0xff52,
                        XK_RIGHT_KEY = 0xff53, XK_RETURN_KEY = 0xff0d, XK_ESCAPE_KEY = 0xff1b,
                        XK_HOME_KEY = 0xff50, XK_BACKSPACE_KEY = 0xff08, XK_DOWN_KEY = 0xff54,
                        XK_PAGE_DOWN_KEY = 0xff56;
constexpr char GO_TO_PAGE_TITLE[] = "Go to page";

// The keys that type a text of small letters, digits and spaces.
std::vector<XKey> typed(const std::string& text)
{
    std::vector<XKey> keys;
    for (char c : text)
        keys.push_back({static_cast<unsigned long>(static_cast<unsigned char>(c))});
    return keys;
}

XKey with_control(char c)
{
    return {static_cast<unsigned long>(c), true};
}

// The display of every test here, started once: GTK does not open a
// second display in one process.
class ReaderControlsOnADisplay : public DisplaySuite<SCREEN_WIDTH, SCREEN_HEIGHT> { };

// One run of the program on the display, with or without a window manager,
// on a book written for it; its standard error stream kept.
class ReaderRun {
public:
    ReaderRun(const std::string& stem, bool window_manager)
        : m_folder(reader_scratch(stem))
        , m_environment(m_folder)
    {
        if (window_manager) {
            m_manager = std::make_unique<WindowManager>();
            if (!m_manager->started())
                m_failed = "openbox could not start (scripts/install-deps.sh)";
        }
    }
    ~ReaderRun()
    {
        if (m_reader > 0)
            (void)quit_reader(m_reader);
        m_manager.reset();
        if (!::testing::Test::HasFailure())
            fs::remove_all(m_folder);
    }
    const std::string& failed() const { return m_failed; }
    const fs::path& folder() const { return m_folder; }
    std::string out(const std::string& name) const { return (m_folder / name).string(); }
    std::string log_text() const
    {
        std::ifstream in(m_folder / "reader.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Starts the program on the book and waits for its page; false (with
    // a picture kept) when none comes.
    ::testing::AssertionResult start(const std::string& book)
    {
        m_reader = start_reader_logged({book}, out("reader.log"));
        if (m_reader <= 0)
            return ::testing::AssertionFailure() << "the reader did not start";
        ::testing::AssertionResult shown = wait_for_book_view(m_screen, m_view);
        keep(m_screen, out("start.png"), !shown);
        if (shown && !find_toolbar(m_screen, m_toolbar))
            return ::testing::AssertionFailure() << "no toolbar on the screen";
        return shown;
    }
    int quit()
    {
        const int code = quit_reader(m_reader);
        m_reader = -1;
        return code;
    }
    const IntRect& view() const { return m_view; }
    const IntRect& toolbar() const { return m_toolbar; }
    Surface& screen() { return m_screen; }

private:
    fs::path m_folder;
    ReaderRunEnvironment m_environment;
    std::unique_ptr<WindowManager> m_manager;
    std::string m_failed;
    pid_t m_reader = -1;
    Surface m_screen;
    IntRect m_view, m_toolbar;
};

#define START_RUN(run, book)                                                                       \
    if (!(run).failed().empty())                                                                   \
        GTEST_FAIL() << (run).failed();                                                            \
    ASSERT_TRUE((run).start(book))

// The colour of the screen at a point as a COLORREF.
ColorRef at(const Surface& s, int32_t x, int32_t y)
{
    return colorref_from_argb(s.pixel(x, y));
}

int channel_sum(ColorRef c)
{
    return int(c & 0xFF) + int((c >> 8) & 0xFF) + int((c >> 16) & 0xFF);
}

TEST_F(ReaderControlsOnADisplay, UnderAWindowManagerTheTopBarIsDrawnWholeAtEveryStart)
{
    // The bar's background runs from light grey-brown at its top to dark
    // grey at its bottom, behind the caption window too; a start that
    // drew it before the window was mapped left it flat and dark, with a
    // light box round the caption.
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ReaderRun run("reader-top-bar-paint", true);
        const std::string book = write_book(run.folder() / "books" / "paint.prc");
        START_RUN(run, book);
        const IntRect band = caption_band(run.toolbar());
        Surface settled = settled_view(band, [](const Surface& s) {
            IntRect indicator;
            return find_indicator(s, indicator);
        });
        ASSERT_FALSE(settled.is_empty()) << "no caption in the top bar";
        IntRect indicator;
        ASSERT_TRUE(find_indicator(settled, indicator));
        Surface& screen = run.screen();
        ASSERT_TRUE(gtk_capture_screen(screen));
        bool whole = true;
        // Columns of the bar's own background: at its left end, just left of
        // the caption's indicator (inside the caption window), and left of
        // the search box.
        const int32_t left = band.left + 4, inside = band.left + indicator.left - 3,
                      right = band.right - 4;
        for (int32_t y = band.top + 1; y < band.bottom - 1; ++y) {
            const ColorRef a = at(screen, left, y);
            whole = whole && near_colour(screen.pixel(right, y), a, 6);
            if (y >= band.top + indicator.top && y < band.top + indicator.bottom)
                whole = whole && near_colour(screen.pixel(inside, y), a, 6);
        }
        const ColorRef top = at(screen, left, band.top + 1),
                       bottom = at(screen, left, band.bottom - 2);
        whole = whole && channel_sum(top) > channel_sum(bottom) + 100;
        keep(screen, run.out("bar.png"), !whole);
        EXPECT_TRUE(whole) << "the top bar is not drawn whole: top " << std::hex << top
                           << ", bottom " << bottom;
        EXPECT_EQ(run.quit(), 0);
    }
}

TEST_F(ReaderControlsOnADisplay, FullScreenCoversTheScreenAndEscapeBringsTheWindowBack)
{
    ReaderRun run("reader-full-screen", true);
    const std::string book = write_book(run.folder() / "books" / "full.prc");
    START_RUN(run, book);
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(window_rect(READER_TITLE, left, top, width, height));
    // The desktop's frame and title bar above the window.
    EXPECT_GT(top, 0);
    EXPECT_LT(height, SCREEN_HEIGHT);
    const IntRect toolbar = run.toolbar();

    // View > Fullscreen: the last items of the View menu are Autoscroll,
    // Fullscreen and Orientation.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE,
        {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_UP_KEY}, {XK_UP_KEY}, {XK_RETURN_KEY}}));
    int l = 0, t = 0, w = 0, h = 0;
    Surface& screen = run.screen();
    const bool covered = bool(wait_until(
        "the window over the whole screen",
        [&] {
            return window_rect(READER_TITLE, l, t, w, h) && l == 0 && t == 0 && w == SCREEN_WIDTH
                && h == SCREEN_HEIGHT;
        },
        pump_display));
    IntRect bar;
    // The toolbar at the top of the screen, across it: no menu bar, top bar
    // or left pane, and nothing of the desktop's.
    const bool on_top = covered
        && bool(wait_for_screen("the toolbar at the screen's top", screen, [&](const Surface& s) {
               return find_toolbar(s, bar) && bar.top <= 1 && bar.left <= 1
                   && bar.right >= SCREEN_WIDTH - 1;
           }));
    keep(screen, run.out("full.png"), !on_top);
    EXPECT_TRUE(covered) << "the window is at " << l << "," << t << " " << w << "x" << h;
    EXPECT_TRUE(on_top) << "the screen shows more than the reader";

    // Escape: the window at its place again, with its frame and its panes.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_ESCAPE_KEY}}));
    const bool back = bool(wait_until(
        "the window at its place",
        [&] {
            return window_rect(READER_TITLE, l, t, w, h) && l == left && t == top && w == width
                && h == height;
        },
        pump_display));
    EXPECT_TRUE(back) << "the window is at " << l << "," << t << " " << w << "x" << h << ", was at "
                      << left << "," << top << " " << width << "x" << height;
    const bool panes = bool(wait_for_screen("the panes again", screen,
        [&](const Surface& s) { return find_toolbar(s, bar) && bar == toolbar; }));
    keep(screen, run.out("back.png"), !panes);
    EXPECT_TRUE(panes) << "the toolbar is not back at its place";
    EXPECT_EQ(run.quit(), 0);
}

TEST_F(ReaderControlsOnADisplay, TheGoToPageDialogIsCaptionedStaysAboveAndTellsATextThatIsNoPage)
{
    ReaderRun run("reader-go-to-page", true);
    const std::string book = write_book(run.folder() / "books" / "pages.prc");
    START_RUN(run, book);
    const IntRect band = caption_band(run.toolbar());
    Surface caption = settled_view(band, [](const Surface& s) {
        IntRect indicator;
        return find_indicator(s, indicator) && white(s) > 40;
    });
    IntRect indicator;
    ASSERT_TRUE(find_indicator(caption, indicator)) << "no caption in the top bar";
    // The page number ("Pg. 1") at the indicator's right: a click there
    // asks for a page.
    ASSERT_TRUE(click_at(
        band.left + indicator.right + 14, band.top + (indicator.top + indicator.bottom) / 2));
    std::vector<ScreenRect> dialogs;
    ASSERT_TRUE(wait_until(
        "the go-to-page dialog",
        [&] { return !(dialogs = titled_windows(GO_TO_PAGE_TITLE)).empty(); }, pump_display))
        << "no window titled \"Go to page\"";
    const ScreenRect d = dialogs[0];
    EXPECT_LT(d.right - d.left, 420) << "the dialog is wider than its table";
    EXPECT_LT(d.bottom - d.top, 200) << "the dialog is higher than its table";
    Surface& screen = run.screen();
    EXPECT_TRUE(wait_until(
        "the dialog above the reading window",
        [] { return stacked_above(GO_TO_PAGE_TITLE, READER_TITLE); }, pump_display));

    // A click on the reading window leaves the dialog above it.
    ASSERT_TRUE(click_at(run.view().left + 40, run.view().bottom - 40));
    pump_display();
    ASSERT_TRUE(gtk_capture_screen(screen));
    const bool above = stacked_above(GO_TO_PAGE_TITLE, READER_TITLE);
    keep(screen, run.out("above.png"), !above);
    EXPECT_TRUE(above) << "the reading window came over the dialog";

    // A text that is no page: the dialog stays and a box tells which pages
    // there are; the box's OK goes back to the dialog.
    ASSERT_TRUE(press_keys_in_window(
        GO_TO_PAGE_TITLE, {with_control('a'), {'a'}, {'b'}, {'c'}, {XK_RETURN_KEY}}));
    ASSERT_TRUE(wait_until(
        "the box telling the pages", [&] { return titled_windows(GO_TO_PAGE_TITLE).size() == 2; },
        pump_display))
        << "nothing tells that abc is no page";
    ASSERT_TRUE(press_keys({{XK_RETURN_KEY}}));
    ASSERT_TRUE(wait_until(
        "the box gone", [&] { return titled_windows(GO_TO_PAGE_TITLE).size() == 1; },
        pump_display));
    EXPECT_TRUE(stacked_above(GO_TO_PAGE_TITLE, READER_TITLE))
        << "the reading window came over the dialog";
    // A page of the book: the dialog goes, the caption shows the page.
    ASSERT_TRUE(
        press_keys_in_window(GO_TO_PAGE_TITLE, {with_control('a'), {'2'}, {XK_RETURN_KEY}}));
    EXPECT_TRUE(wait_until(
        "the dialog gone", [&] { return titled_windows(GO_TO_PAGE_TITLE).empty(); }, pump_display));
    const Surface moved
        = settled_view(band, [&](const Surface& s) { return differing(s, caption) > 0; });
    EXPECT_FALSE(moved.is_empty()) << "the caption did not follow the page chosen";
    EXPECT_EQ(run.quit(), 0);
}

// The page once it shows another part of the book than before (a turn or
// a scroll); empty, with a picture of the screen kept, when none comes.
Surface moved_page(
    ReaderRun& run, const IntRect& page, const Surface& before, const std::string& picture)
{
    const Surface moved = settled_view(
        page, [&](const Surface& s) { return inked(s) > 500 && differing(s, before) > 500; });
    if (gtk_capture_screen(run.screen()))
        keep(run.screen(), run.out(picture), moved.is_empty());
    return moved;
}

TEST_F(ReaderControlsOnADisplay, TheSearchBoxTakesTheEditKeys)
{
    ReaderRun run("reader-search-box", false);
    const std::string book = write_book(run.folder() / "books" / "search.prc");
    START_RUN(run, book);
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, run.view());
    Surface last = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
    ASSERT_FALSE(last.is_empty());
    // The search box sits at the top bar's right, over the band's end.
    const IntRect& bar = run.toolbar();
    const int32_t box_x = bar.right - 170 + 20, box_y = bar.top - 1 - TOP_BAR_HEIGHT + 17;
    ASSERT_TRUE(click_at(box_x, box_y)); // the cue goes
    // Each search finds its paragraph further on: the page turns there.
    struct Step {
        const char* label;
        std::vector<XKey> keys;
    };
    std::vector<Step> steps;
    // Ctrl+A selects what was typed, which the next text replaces.
    std::vector<XKey> replace = typed("zzz");
    replace.push_back(with_control('a'));
    for (const XKey& k : typed("paragraph 30"))
        replace.push_back(k);
    steps.push_back({"select all and type over", replace});
    // Home puts the caret at the start, where the typing goes in.
    std::vector<XKey> home = {with_control('a'), {XK_BACKSPACE_KEY}};
    for (const XKey& k : typed("aragraph 45"))
        home.push_back(k);
    home.push_back({XK_HOME_KEY});
    home.push_back({'p'});
    steps.push_back({"home and type", home});
    // Cut leaves the box empty and paste brings the text back over another.
    std::vector<XKey> paste = {with_control('a'), {XK_BACKSPACE_KEY}};
    for (const XKey& k : typed("paragraph 60"))
        paste.push_back(k);
    for (const XKey& k : {with_control('a'), with_control('x')})
        paste.push_back(k);
    for (const XKey& k : typed("junk"))
        paste.push_back(k);
    for (const XKey& k : {with_control('a'), with_control('v')})
        paste.push_back(k);
    steps.push_back({"cut and paste", paste});
    for (Step& step : steps) {
        SCOPED_TRACE(step.label);
        step.keys.push_back({XK_RETURN_KEY});
        ASSERT_TRUE(press_keys(step.keys));
        const Surface turned = moved_page(run, page, last, "search.png");
        ASSERT_FALSE(turned.is_empty()) << "the search did not find the paragraph";
        last = turned;
    }
    EXPECT_EQ(run.quit(), 0);
}

TEST_F(ReaderControlsOnADisplay, AfterASearchAClickInThePageGivesItTheKeysAndTheWheel)
{
    ReaderRun run("reader-page-focus", true);
    const std::string book = write_book(run.folder() / "books" / "focus.prc");
    START_RUN(run, book);
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, run.view());
    const IntRect& bar = run.toolbar();
    const Surface first = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
    ASSERT_FALSE(first.is_empty());
    const int32_t box_x = bar.right - 170 + 20, box_y = bar.top - 1 - TOP_BAR_HEIGHT + 17;
    const IntRect cue_run {box_x - 16, box_y - 6, box_x + 100, box_y + 6};
    ASSERT_TRUE(click_at(box_x, box_y));
    // The window manager lets the click through to the window only once it
    // has seen it (it takes clicks for its focus): keys typed meanwhile would
    // overtake it. The box's cue goes when the click has arrived.
    Surface screen;
    ASSERT_TRUE(wait_for_screen("the search box to take the click", screen, [&](const Surface& s) {
        return cue_run.width() * cue_run.height() - count_near(s, cue_run, 0xFFFFFF, 0x30) < 40;
    }));
    std::vector<XKey> search = typed("paragraph 30");
    search.push_back({XK_RETURN_KEY});
    ASSERT_TRUE(press_keys(search));
    // The match's page, its words selected, drawn whole.
    Surface found = moved_page(run, page, first, "found.png");
    ASSERT_FALSE(found.is_empty()) << "the search did not find the paragraph";
    // The search leaves the keyboard in its box; a click in the middle of
    // the page (no edge that turns it) takes it to the page, where each of
    // these turns or scrolls it on.
    struct Move {
        const char* label;
        std::function<bool()> go;
    } moves[] = {
        {"Page Down", [] { return press_keys({{XK_PAGE_DOWN_KEY}}); }},
        {"Down", [] { return press_keys({{XK_DOWN_KEY}}); }},
        {"the wheel",
            [&] {
                return wheel_at(page.left + page.width() / 2, page.top + page.height() / 2, true);
            }},
    };
    ASSERT_TRUE(click_at(page.left + page.width() / 2, page.top + page.height() / 2));
    // The click ends the match's selection.
    found = settled_view(page, [&](const Surface& s) { return differing(s, found) > 0; });
    ASSERT_FALSE(found.is_empty()) << "the click did not reach the page";
    for (const Move& move : moves) {
        SCOPED_TRACE(move.label);
        ASSERT_TRUE(move.go());
        const Surface moved = moved_page(run, page, found, "moved.png");
        ASSERT_FALSE(moved.is_empty()) << "the page did not move: the keyboard is elsewhere";
        found = moved;
    }
    EXPECT_EQ(run.quit(), 0);
}

// The toolbar's buttons on the screen from left to right: runs of columns
// that show something other than the toolbar's blue.
std::vector<IntRect> toolbar_buttons(const Surface& s, const IntRect& bar)
{
    std::vector<IntRect> buttons;
    int32_t gap = 100;
    for (int32_t x = bar.left; x < bar.right; ++x) {
        bool ink = false;
        for (int32_t y = bar.top + 3; y < bar.bottom - 3 && !ink; ++y)
            ink = !near_colour(s.pixel(x, y), TOOLBAR_BLUE, 24);
        if (ink && gap >= 10)
            buttons.push_back({x, bar.top, x + 1, bar.bottom});
        else if (ink)
            buttons.back().right = x + 1;
        gap = ink ? 0 : gap + 1;
    }
    return buttons;
}

// An audio book: its page links to the audio page of its Ogg track.
std::string write_audio_book(const fs::path& path)
{
    std::ifstream in(
        "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga", std::ios::binary);
    EXPECT_TRUE(in) << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    BookBuilder b;
    PdbImage image = b.image();
    const std::string track = path.filename().string() + "$" + std::to_string(image.records.size());
    b.text = book_text("<h1><a onclick=\"audio.show('" + track + "|First;" + track
        + "|Second')\">Listen to the book</a></h1>");
    image = b.image();
    image.records.push_back(Bytes((std::istreambuf_iterator<char>(in)), {}));
    const Bytes bytes = image.build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

TEST_F(ReaderControlsOnADisplay, TheAudioToolbarsVolumeButtonDropsTheSliderBelowIt)
{
    ReaderRun run("reader-volume", false);
    const std::string book = write_audio_book(run.folder() / "books" / "songs.prc");
    START_RUN(run, book);
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, run.view());
    const Surface first = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
    const IntRect link = link_box(first);
    ASSERT_GT(link.width(), 40) << "the page shows no link";
    const std::vector<IntRect> book_buttons = toolbar_buttons(run.screen(), run.toolbar());
    ASSERT_TRUE(click_at(
        page.left + (link.left + link.right) / 2, page.top + (link.top + link.bottom) / 2));
    // The audio toolbar: pause or play, previous, next track, volume, options.
    Surface& screen = run.screen();
    std::vector<IntRect> buttons;
    const bool audio = bool(wait_for_screen("the audio toolbar", screen, [&](const Surface& s) {
        buttons = toolbar_buttons(s, run.toolbar());
        return buttons.size() == 5 && buttons.size() != book_buttons.size();
    }));
    keep(screen, run.out("audio.png"), !audio);
    ASSERT_TRUE(audio) << buttons.size() << " buttons on the toolbar";
    const IntRect volume = buttons[3];
    const int32_t x = (volume.left + volume.right) / 2;
    ASSERT_TRUE(click_at(x, (volume.top + volume.bottom) / 2));
    int left = 0, top = 0;
    const bool dropped = bool(wait_until(
        "the volume slider", [&] { return find_window_of_size(180, 10, left, top); },
        pump_display));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, run.out("slider.png"), !dropped);
    ASSERT_TRUE(dropped) << "no slider of 180 by 10 pixels";
    EXPECT_NEAR(left, x, 2);
    EXPECT_NEAR(top, run.toolbar().bottom, 2);
    // It goes when the user clicks elsewhere.
    ASSERT_TRUE(click_at(page.left + 40, page.bottom - 40));
    EXPECT_TRUE(wait_until(
        "the slider gone", [&] { return !find_window_of_size(180, 10, left, top); }, pump_display));
    EXPECT_EQ(run.quit(), 0);
}

TEST_F(ReaderControlsOnADisplay, TheCaptionShowsTheNameOfABookWithoutATitle)
{
    ReaderRun run("reader-plain-title", false);
    // A PalmDoc text as the outside tool writes it: its name is all it has.
    const fs::path text = run.folder() / "books" / "plain.txt";
    {
        std::ofstream out(text);
        for (int k = 0; k < 200; ++k)
            out << "Line " << k << " of a plain text book runs over a few words.\n";
    }
    const fs::path book = run.folder() / "books" / "plain.prc";
    const std::string command = "txt2pdbdoc 'Plain Words Book' " + shell_quoted(text.string()) + " "
        + shell_quoted(book.string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "txt2pdbdoc (scripts/install-deps.sh)";
    START_RUN(run, book.string());
    const IntRect band = caption_band(run.toolbar());
    // The title's white letters on the caption's first line, above the
    // indicator.
    Surface& screen = run.screen();
    int title_ink = 0;
    const Surface shown = settled_view(band, [&](const Surface& s) {
        IntRect indicator;
        if (!find_indicator(s, indicator))
            return false;
        title_ink = count_near(s, {0, 0, s.width(), indicator.top}, 0xFFFFFF, 0x30);
        return title_ink > 60;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, run.out("title.png"), shown.is_empty());
    EXPECT_FALSE(shown.is_empty())
        << "no title above the indicator (" << title_ink << " light pixels)";
    EXPECT_EQ(run.quit(), 0);
}

TEST_F(ReaderControlsOnADisplay, FileOpenAndTheAboutBoxShowWithoutCriticalsAndTheLicenceShows)
{
    ReaderRun run("reader-open-about", true);
    const std::string book = write_book(run.folder() / "books" / "open.prc");
    START_RUN(run, book);
    // File > Open: the chooser, then Escape.
    Surface& screen = run.screen();
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_F10_KEY}}));
    ASSERT_TRUE(wait_until(
        "the File menu", [] { return menu_shown(); }, pump_display));
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_DOWN_KEY}, {XK_RETURN_KEY}}));
    const bool chooser = bool(wait_until(
        "the file chooser", [&] { return !titled_windows("Open").empty(); }, pump_display));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, run.out("open.png"), !chooser);
    ASSERT_TRUE(chooser) << "no window titled \"Open\"";
    // Typing a place into it, as a user does, then Escape: again, now and
    // then, while the place's completion takes it.
    ASSERT_TRUE(press_keys_in_window("Open", typed("/tmp")));
    int checks = 0;
    ASSERT_TRUE(wait_until(
        "the chooser gone", [&] { return titled_windows("Open").empty(); },
        [&] {
            if (checks++ % 50 == 0)
                (void)press_keys_in_window("Open", {{XK_ESCAPE_KEY}});
            pump_display();
        }));
    // Help > About...: the sheet over the window, the licence in its text.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_F10_KEY}}));
    ASSERT_TRUE(wait_until(
        "the File menu", [] { return menu_shown(); }, pump_display));
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_LEFT_KEY}, {XK_UP_KEY}, {XK_RETURN_KEY}}));
    std::vector<ScreenRect> shown;
    ASSERT_TRUE(wait_until(
        "the About box", [&] { return (shown = titled_windows(READER_TITLE)).size() == 2; },
        pump_display));
    // The sheet is the smaller of the two.
    const ScreenRect sheet = *std::min_element(
        shown.begin(), shown.end(), [](const ScreenRect& a, const ScreenRect& b) {
            return a.right - a.left < b.right - b.left;
        });
    // The licence's lines in dark letters in the lower part of the page.
    const IntRect licence {
        sheet.left, sheet.top + (sheet.bottom - sheet.top) / 3, sheet.right, sheet.bottom - 40};
    const bool text = bool(wait_for_screen("the licence", screen,
        [&](const Surface& s) { return count_near(s, licence, 0, 0x50) > 400; }));
    keep(screen, run.out("about.png"), !text);
    EXPECT_TRUE(text) << "the licence text is empty";
    ASSERT_TRUE(press_keys({{XK_RETURN_KEY}}));
    EXPECT_TRUE(wait_until(
        "the About box gone", [&] { return titled_windows(READER_TITLE).size() == 1; },
        pump_display));
    EXPECT_EQ(run.quit(), 0);
    const std::string log = run.log_text();
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
}

} // namespace
} // namespace quil
