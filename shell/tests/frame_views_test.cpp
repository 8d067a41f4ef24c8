// The views the main frame builds in this program, on the headless
// display: each shows its title and (where it has one) the search box in
// the top bar, the library's title names its category, and commands the
// main window does not take reach the view shown.
#include "platform/audio/wave_out.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/tray_fake.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/command_line.h"
#include "shell/feed_url_dialog.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/now_reading_view.h"
#include "shell/pane_window.h"
#include "shell/reader_settings.h"
#include "shell/tests/shell_test_text.h"
#include "shell/top_bar.h"
#include "shell/top_bar_frame.h"
#include "shell/view_menus.h"
#include "shell/volume_popup.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

// Runs the main frame on the headless display and checks what it shows around its views: the top
// bar, the menus, the toolbar, the tray icon and the window's own pixels. Each test of the fixture
// gets a new frame over a scratch folder, with the data and temporary folders redirected there
// before the frame is built. Tests act through show_view, on_command or delivered window messages
// and then read the result back, pumping messages where the work was posted. Afterwards the frame
// goes first, then the messages left in the queue, then the folder. The test of the store list
// needs no frame and works on a menu alone.
class FrameViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1280, 1024});
        m_folder = test::scratch_path("frame-views");
        fs::create_directories(m_folder / "data");
        fs::create_directories(m_folder / "tmp");
        // Both variables are set before the frame is constructed, so nothing it looks up while
        // starting can lead outside the scratch folder. The objects are kept as fields so that the
        // settings last for the whole test.
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        // The start mode has to be known before create_window, which brings the frame up.
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
    }
    void TearDown() override
    {
        // What the views posted to the window runs while it is there.
        pump_messages();
        m_frame.reset();
        // Messages that outlived the frame are taken out here, so that none is left for the next
        // test. A quit message is removed but not dispatched, and the rest go through the normal
        // dispatch.
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        fs::remove_all(m_folder);
    }
    // A book open in Now Reading, which takes its commands while it shows one.
    void open_a_book()
    {
        // Builds a one-paragraph book, writes it to the scratch folder and opens it as a user's
        // file would be. The stream is a temporary, so the file is closed and complete before it
        // is opened. A failed ASSERT here ends only this helper.
        test::BookBuilder b;
        b.text = "<html><body><p>A page of the book.</p></body></html>";
        test::Bytes bytes = b.image().build();
        const fs::path path = m_folder / "open.prc";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(m_frame->add_and_open_file(string_of(path.u16string())));
        pump_messages();
    }
    // Looks the bar up anew at each call, and needs the frame's window to exist.
    TopBar& bar() { return *top_bar_of(m_frame->top_bar()); }
    std::u16string title() { return PaneWindow::shown_text(bar().title_control()); }
    bool search_box_shown() { return is_window_visible(bar().search_box()); }
    // Null when the view shown offers no top bar interface, which is why the tests assert it
    // before using it.
    TopBarView* bar_view() { return dynamic_cast<TopBarView*>(m_frame->current_view()); }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp;
    std::unique_ptr<MainFrame> m_frame;
};

TEST_F(FrameViews, EachViewShowsItsTitleAndSearchBoxInTheTopBar)
{
    // The views are shown one after another in the same frame, so each step also checks that the
    // title and the search box of the view before it are replaced. Only the feeds and the device
    // list are expected without a search box.
    struct Case {
        int32_t kind;
        std::u16string title;
        bool search_box;
    } cases[] = {
        {VIEW_LIBRARY_ALL, u"My library - All", true},
        {VIEW_LIBRARY_EBOOKS, u"My library - eBooks", true},
        {VIEW_LIBRARY_ENEWS, u"My library - eNews", true},
        {VIEW_LIBRARY_EDOCS, u"My library - eDocs", true},
        {VIEW_LIBRARY_EAUDIO, u"My library - eAudio", true},
        {VIEW_NOW_READING, u"Now Reading", true},
        {VIEW_STORE, u"eBookstore", true},
        {VIEW_NEWSSTAND, u"eNewsstand", true},
        {VIEW_FEEDS, u"RSS feeds", false},
        {VIEW_DEVICES, u"My Device List", false},
        {VIEW_ONLINE_ACCOUNT, u"Online Account", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_frame->show_view(c.kind, wide(u""), wide(u""))) << c.kind;
        EXPECT_EQ(title(), c.title) << c.kind;
        EXPECT_EQ(search_box_shown(), c.search_box) << c.kind;
    }
}

TEST_F(FrameViews, TheScopeButtonOffersTheViewsOwnMenu)
{
    // The library: its search scopes, the field checked.
    ASSERT_TRUE(bar_view());
    bar_view()->set_search_field(SEARCH_SCOPE_AUTHOR);
    std::unique_ptr<Menu> scopes = bar_view()->search_scope_menu();
    ASSERT_TRUE(scopes);
    EXPECT_EQ(scopes->items[0].command, MENU_SEARCH_ALL);
    EXPECT_TRUE(scopes->find_command(MENU_SEARCH_AUTHOR)->state & MFS_CHECKED);
    // Now Reading: the ways of finding, which its commands change.
    open_a_book();
    ASSERT_TRUE(m_frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    EXPECT_TRUE(m_frame->on_command(MENU_FIND_PREVIOUS, 0));
    EXPECT_TRUE(m_frame->on_command(MENU_FIND_MATCH_CASE, 0));
    // The menu is fetched after the two commands, so its marks show the state they left. Searching
    // backwards and matching case are independent of each other and both stay marked, while the
    // ways not chosen stay clear.
    std::unique_ptr<Menu> find = bar_view()->search_scope_menu();
    ASSERT_TRUE(find);
    EXPECT_TRUE(find->find_command(MENU_FIND_PREVIOUS)->state & MFS_CHECKED);
    EXPECT_FALSE(find->find_command(MENU_FIND_FIRST)->state & MFS_CHECKED);
    EXPECT_TRUE(find->find_command(MENU_FIND_MATCH_CASE)->state & MFS_CHECKED);
    EXPECT_FALSE(find->find_command(MENU_FIND_WHOLE_WORD)->state & MFS_CHECKED);
}

TEST_F(FrameViews, CommandsTheWindowDoesNotTakeGoToTheViewShown)
{
    auto* menus = dynamic_cast<MainMenus*>(m_frame->menus());
    ASSERT_TRUE(menus);
    // A reference to the frame's live menu, so each check below reads the marks as the last
    // command left them.
    Menu& bar = *menus->manager().menu();
    // The library takes no find command; Now Reading does, and its layouts
    // move the Layout menu's radio item and Autoscroll's enabling.
    EXPECT_FALSE(m_frame->on_command(MENU_FIND_NEXT, 0));
    open_a_book();
    ASSERT_TRUE(m_frame->show_view(VIEW_NOW_READING, wide(u""), wide(u"")));
    EXPECT_TRUE(m_frame->on_command(MENU_LAYOUT_2_PAGE_DISPLAY, 0));
    EXPECT_TRUE(bar.find_command(MENU_LAYOUT_2_PAGE_DISPLAY)->state & MFS_CHECKED);
    EXPECT_FALSE(bar.find_command(MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO)->state & MFS_CHECKED);
    // The result is compared with the full mask and not just with zero, so an item that carried
    // only a part of the greyed bits would not pass. Two pages leave Autoscroll greyed, and the
    // full-width layout enables it again.
    EXPECT_EQ(bar.find_command(MENU_VIEW_AUTOSCROLL)->state & MFS_GRAYED, MFS_GRAYED);
    EXPECT_TRUE(m_frame->on_command(MENU_LAYOUT_FULL_WIDTH, 0));
    EXPECT_EQ(bar.find_command(MENU_VIEW_AUTOSCROLL)->state & MFS_GRAYED, 0u);
    // A command no one takes stays unhandled.
    EXPECT_FALSE(m_frame->on_command(39999, 0));
}

// The bounding box of the page link's blue on the main window's surface.
IntRect link_on(const Surface& s)
{
    // The box starts inside out, left and top at the far edges and right and bottom at zero, so
    // the first matching pixel sets all four sides. Right and bottom lie one past the last pixel:
    // a single match at x 10 gives left 10 and right 11.
    IntRect box {s.width(), s.height(), 0, 0};
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x) {
            const uint32_t p = s.pixel(x, y);
            // The lowest byte is blue, then green, then red. 0xFF0000FF passes, while white fails
            // because its green and red are not below 64; the margins let the softened edges of
            // the letters count too.
            if ((p & 0xFF) >= 128 && ((p >> 8) & 0xFF) < 64 && ((p >> 16) & 0xFF) < 64) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    // With no match right is still 0 and cannot exceed left, so an empty rectangle is returned and
    // the caller's width check fails.
    return box.right > box.left ? box : IntRect {};
}

TEST_F(FrameViews, TheAudioToolbarStepsThroughTheTracksAndDropsItsVolumeSlider)
{
    // Chosen before the book is opened, so that the player finds the silent device when it starts.
    platform::set_wave_out_device("null");
    std::ifstream in(
        "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga", std::ios::binary);
    ASSERT_TRUE(in) << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    // A book whose link shows its two tracks' audio page, as a reader
    // starts an audio book.
    test::BookBuilder b;
    // This first image is built only to count its records. Records are numbered from 0, so the
    // count is the number the next record will get: with 5 records, 0 to 4, the sound added at the
    // end is record 5 and the link says "songs.prc$5". The text is then set and the image built
    // again, which relies on both texts needing the same number of records.
    test::PdbImage image = b.image();
    const std::string track = "songs.prc$" + std::to_string(image.records.size());
    b.text = "<html><body><h1><a onclick=\"audio.show('" + track + "|First;" + track
        + "|Second')\">Listen to the book</a></h1></body></html>";
    image = b.image();
    // The sound has to be the first record added, to land at the number the link names. Both
    // tracks point to this one record and differ only in their names, so the track's name is what
    // tells them apart.
    image.records.push_back(test::Bytes((std::istreambuf_iterator<char>(in)), {}));
    const test::Bytes bytes = image.build();
    const fs::path path = m_folder / "songs.prc";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(m_frame->add_and_open_file(string_of(path.u16string())));
    pump_messages();
    // The link is searched for in the window's pixels, so the page must have been painted first.
    paint_pending_windows();
    const WindowHandle main = m_frame->window();
    const IntRect link = link_on(*window_surface(main));
    ASSERT_GT(link.width(), 20) << "the page shows no link";

    // The surface is the window's client area; the toolbar's place is on the screen.
    const IntPoint at {(link.left + link.right) / 2, (link.top + link.bottom) / 2};
    // Where the client area begins on the screen. Window rectangles are in screen coordinates and
    // mouse messages in client ones, so press() subtracts this.
    IntPoint origin;
    ASSERT_TRUE(client_to_screen(main, origin));
    deliver_mouse(main, WM_LBUTTONDOWN, at, MK_LBUTTON);
    deliver_mouse(main, WM_LBUTTONUP, at, 0);
    // A cast to a reference throws if the host is of another type, so the test fails here and does
    // not go on with a null pointer.
    auto& host = dynamic_cast<ReaderViewHost&>(*m_frame->reader_host());
    auto until = [](const char* what, auto done) {
        return test::wait_until(what, done, [] { (void)pump_messages(); });
    };
    ShownBook& book = host.book();
    ASSERT_NE(host.reading(), nullptr);
    ShownReading& reading = *host.reading();
    // The track plays on the test's silent device far faster than it lasts:
    // what is checked is the track the player is at.
    ASSERT_TRUE(until("the audio page", [&] { return book.document_kind() == SHOWN_AUDIO; }));
    IntRect found;
    ASSERT_TRUE(until("the audio toolbar",
        [&] { return m_frame->toolbar()->button_rect(CMD_NEXT_TRACK, found); }));

    // Each button as the user presses it, on the toolbar.
    auto press = [&](uint32_t command) {
        // The button's rectangle is relative to the toolbar. Adding the toolbar's place on the
        // screen and subtracting the client origin gives the point for the main window: a button
        // from x 100 to 140 on a toolbar at 4, with the origin at 4, is pressed at 4 + 120 - 4 =
        // 120. False means the button is not on the toolbar or the toolbar has no rectangle.
        IntRect r, bar;
        if (!m_frame->toolbar()->button_rect(int32_t(command), r)
            || !get_window_rect(m_frame->toolbar()->window(), bar))
            return false;
        const IntPoint p {bar.left + (r.left + r.right) / 2 - origin.x,
            bar.top + (r.top + r.bottom) / 2 - origin.y};
        // The pointer is moved over the button before it is pressed, in the order a real mouse
        // would report it.
        deliver_mouse(main, WM_MOUSEMOVE, p, 0);
        deliver_mouse(main, WM_LBUTTONDOWN, p, MK_LBUTTON);
        deliver_mouse(main, WM_LBUTTONUP, p, 0);
        pump_messages();
        return true;
    };
    EXPECT_EQ(reading.track_name(), u"First");
    ASSERT_TRUE(press(CMD_NEXT_TRACK));
    EXPECT_TRUE(until("the next track", [&] { return reading.track_name() == u"Second"; }));
    ASSERT_TRUE(press(CMD_PREVIOUS_TRACK));
    EXPECT_TRUE(until("the track before", [&] { return reading.track_name() == u"First"; }));
    // Pause, and again: the player stays at its track.
    ASSERT_TRUE(press(CMD_STOP_TRACK));
    ASSERT_TRUE(press(CMD_STOP_TRACK));
    EXPECT_EQ(reading.track_name(), u"First");

    // The volume button: the slider below the toolbar at the pointer, at
    // the player's volume (none once the track has played to its end).
    ASSERT_TRUE(press(CMD_VOLUME));
    // Fetched after the press, since it is that press that brings the slider up. The pointer was
    // at the button's centre, which is why the slider's left edge is expected there.
    VolumePopup* slider = m_frame->volume_popup();
    ASSERT_TRUE(slider && slider->window()) << "no volume slider";
    IntRect r, bar, button;
    ASSERT_TRUE(get_window_rect(slider->window(), r));
    ASSERT_TRUE(get_window_rect(m_frame->toolbar()->window(), bar));
    ASSERT_TRUE(m_frame->toolbar()->button_rect(CMD_VOLUME, button));
    EXPECT_EQ(r.width(), VolumePopup::WIDTH);
    EXPECT_EQ(r.height(), VolumePopup::HEIGHT);
    EXPECT_EQ(r.top, bar.bottom);
    EXPECT_EQ(r.left, bar.left + (button.left + button.right) / 2);
    EXPECT_EQ(slider->value(), host.volume());
    EXPECT_EQ(get_focus(), slider->window());
    // These coordinates are relative to the slider's own window. Halfway across stands for half of
    // the full volume 0xFFFF, about 0x7FFF, and the tolerance of 0x0800 leaves room for the
    // slider's margins and rounding.
    deliver_mouse(slider->window(), WM_LBUTTONDOWN, {VolumePopup::WIDTH / 2, 5}, MK_LBUTTON);
    deliver_mouse(slider->window(), WM_LBUTTONUP, {VolumePopup::WIDTH / 2, 5}, 0);
    pump_messages();
    EXPECT_NEAR(double(slider->value()), 0x7FFF, 0x0800);
    // Elsewhere the slider goes.
    (void)set_focus(main);
    pump_messages();
    EXPECT_EQ(slider->window(), nullptr);
    m_frame->close_frame();
}

TEST_F(FrameViews, TheTopBarsCaptionShowsTheBooksTitleOrElseItsName)
{
    struct Case {
        const char* label;
        // The image is kept unbuilt, and its bytes are made inside the loop for each case. The
        // label also names the file, so the caption expected cannot have come from the file's
        // name.
        test::PdbImage image;
        std::u16string caption;
    };
    test::BookBuilder titled;
    titled.text = "<html><body><p>A page of the book.</p></body></html>";
    test::PdbImage plain = test::palmdoc_document("A plain text of a few words.", false);
    // The text has no title of its own, so the name stored in the database is what the caption
    // falls back on.
    plain.name = "Plain Words";
    const Case cases[] = {
        {"a book with a title", titled.image(), u"A Fixture Book"},
        {"a PalmDoc text", plain, u"Plain Words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const test::Bytes bytes = c.image.build();
        const fs::path path = m_folder / (std::string(c.label) + ".prc");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(m_frame->add_and_open_file(string_of(path.u16string())));
        auto caption
            = [&] { return utf16_of(bar().caption_window().caption_bar().label1().text()); };
        // The caption may be set some messages after the file is opened, so it is polled. The text
        // printed on failure is narrowed character by character, which is enough for the plain
        // ASCII titles used here.
        EXPECT_TRUE(test::wait_until(
            "the caption", [&] { return caption() == c.caption; }, [] { (void)pump_messages(); }))
            << std::string(caption().begin(), caption().end());
    }
}

TEST_F(FrameViews, TheWorkTimersBlinkTheTrayIconWhileTheSettingLetsThem)
{
    struct Case {
        uintptr_t timer;
        bool show_icon;
        // The first tick puts the icon into the area and the second changes it, hence "add" and
        // then "modify". With the setting off neither tick may touch the area.
        std::vector<std::string> area; // what the notification area saw over two ticks
    } cases[] = {
        {TIMER_NEWS_UPDATE, true, {"add", "modify"}},
        {TIMER_DEVICE_TRANSFER, true, {"add", "modify"}},
        {TIMER_NEWS_UPDATE, false, {}},
        {TIMER_DEVICE_TRANSFER, false, {}},
    };
    for (const Case& c : cases) {
        // Each case has a fake area of its own, so its log begins empty.
        FakeTray area;
        ReaderSettings::set_bool(u"General", u"ShowSysTrayIcon", c.show_icon);
        for (int tick = 0; tick < 2; ++tick)
            EXPECT_EQ(send_message(m_frame->window(), WM_TIMER, c.timer, 0), 0);
        std::vector<std::string> seen;
        // Removals are left out of the comparison, which is only about the icon being added and
        // changed.
        for (const std::string& entry : area.log())
            if (entry.rfind("delete", 0) != 0)
                seen.push_back(entry);
        EXPECT_EQ(seen, c.area) << c.timer << " " << c.show_icon;
    }
}

TEST_F(FrameViews, ThePreviewPaneMovesToTheSideChosenInTheMenu)
{
    auto* menus = dynamic_cast<MainMenus*>(m_frame->menus());
    ASSERT_TRUE(menus);
    Menu& bar = *menus->manager().menu();
    FramePreviewPane* pane = m_frame->preview_pane();
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->at_bottom());
    EXPECT_TRUE(bar.find_command(MENU_PREVIEW_PANE_BOTTOM)->state & MFS_CHECKED);
    // The right side is chosen twice in a row: choosing the side the pane already has must be
    // accepted and change nothing.
    struct Case {
        uint32_t command;
        bool bottom;
    } cases[] = {{MENU_PREVIEW_PANE_RIGHT, false}, {MENU_PREVIEW_PANE_RIGHT, false},
        {MENU_PREVIEW_PANE_BOTTOM, true}};
    for (const Case& c : cases) {
        EXPECT_TRUE(m_frame->on_command(c.command, 0));
        EXPECT_EQ(pane->at_bottom(), c.bottom) << c.command;
        EXPECT_TRUE(bar.find_command(c.command)->state & MFS_CHECKED);
        // The two items act as a radio pair, so the one not chosen has to lose its mark.
        EXPECT_FALSE(
            bar.find_command(c.bottom ? MENU_PREVIEW_PANE_RIGHT : MENU_PREVIEW_PANE_BOTTOM)->state
            & MFS_CHECKED);
    }
}

TEST(StoreListMenu, ListsTheStoresWithTheChosenOneMarked)
{
    // Supplies the names and the choice, and leaves fill_menu, the code under test, as the base
    // class has it.
    struct Stores : FrameStoreList {
        std::vector<std::u16string> list;
        uint32_t chosen = 0;
        std::vector<std::u16string> names() override { return list; }
        uint32_t selected() override { return chosen; }
    };
    struct Case {
        // Commands count up from 1100 by position. Lists of no store or one end with a separator
        // and longer ones do not. The choice 7 in a list of two is brought down to the last
        // position, 1, so command 1101 gets the mark.
        std::vector<std::u16string> stores;
        uint32_t chosen;
        std::vector<std::string> items; // command and mark, "-" a separator
    } cases[] = {
        {{}, 0, {"-"}},
        {{u"Fictionwise"}, 0, {"1100 (r)", "-"}},
        {{u"A", u"B", u"C"}, 1, {"1100", "1101 (r)", "1102"}},
        // A choice beyond the list marks the last store.
        {{u"A", u"B"}, 7, {"1100", "1101 (r)"}},
    };
    for (const Case& c : cases) {
        Stores stores;
        stores.list = c.stores;
        stores.chosen = c.chosen;
        Menu popup;
        stores.fill_menu(popup);
        // Each item is reduced to one short string, so that order, commands, marks and separators
        // are compared together.
        std::vector<std::string> items;
        for (const MenuItem& it : popup.items)
            items.push_back(it.type & MFT_SEPARATOR
                    ? "-"
                    : std::to_string(it.command) + (it.state & MFS_CHECKED ? " (r)" : ""));
        EXPECT_EQ(items, c.items) << c.stores.size();
        if (!c.stores.empty()) {
            EXPECT_EQ(popup.items[0].text, c.stores[0]);
        }
    }
}

TEST_F(FrameViews, ThePlaceholderPopupsAreFilledByTheFramesServicesAsTheyOpen)
{
    auto* menus = dynamic_cast<MainMenus*>(m_frame->menus());
    ASSERT_TRUE(menus);
    Menu& bar = *menus->manager().menu();
    // The third drop-down of the bar holds the popup. The reference stays in use after the message
    // because the popup is filled in place.
    Menu& stores = *bar.at(2)->submenu->at(POPUP_STORES)->submenu;
    ASSERT_EQ(stores.items.size(), 1u); // the placeholder
    // Sends what the window gets when a popup is about to open: the popup itself in the first
    // argument and its position in the second. The frame fills the popup while handling it, so the
    // items can be read right after.
    send_message(
        m_frame->window(), WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(&stores), POPUP_STORES);
    // Without a stores file the built-in store, chosen, and the separator
    // of a list of fewer than two.
    ASSERT_EQ(stores.items.size(), 2u);
    EXPECT_EQ(stores.items[0].text, u"Quillstone");
    EXPECT_TRUE(stores.items[0].state & MFS_CHECKED);
    EXPECT_TRUE(stores.items[1].type & MFT_SEPARATOR);
    // The send-to and install popups open empty without the device list.
    for (auto [drop_down, position] : {std::pair {0u, POPUP_SEND_TO}, {4u, POPUP_INSTALL_DEVICE}}) {
        Menu& popup = *bar.at(drop_down)->submenu->at(position)->submenu;
        send_message(
            m_frame->window(), WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(&popup), position);
        EXPECT_TRUE(popup.items.empty()) << position;
    }
}

TEST_F(FrameViews, OpenUrlAsksForAnAddressAndSendsTheStoresPageThere)
{
    FakeDialogKit kit;
    // In place before the store view is shown, so that the page the view makes is this fake one,
    // counted just below.
    FakeWebViews web; // the store's page
    ASSERT_TRUE(m_frame->show_view(VIEW_STORE, wide(u""), wide(u"")));
    FrameStoreView* store = m_frame->store_view();
    ASSERT_TRUE(store);
    ASSERT_EQ(web.made.size(), 1u);
    const FakeWebView& page = *web.made[0];
    std::u16string prompt, caption;
    // Both start as true, the opposite of what is expected, so that the checks at the end fail if
    // the step that reads the dialog never runs.
    bool check_box_shown = true, browse_shown = true;
    struct Case {
        std::vector<std::u16string> typed; // each followed by OK; none: Cancel
        bool handled;
        std::u16string address; // the store's address after it
    } cases[] = {
        {{u"http://store.test/new"}, true, u"http://store.test/new"},
        // OK on an empty line keeps the dialog open; the next address counts.
        {{u"", u"https://store.test/second"}, true, u"https://store.test/second"},
        {{}, false, u"https://store.test/second"},
    };
    for (const Case& c : cases) {
        // Steps are queued before the command and run while the dialog is open, each in its turn.
        // This first one only reads the dialog's texts and controls, which are gone once it
        // closes.
        kit.then([&] {
            prompt = kit_text(kit.item(FEED_URL_PROMPT));
            caption = kit_text(kit.top());
            check_box_shown = is_window_visible(kit.item(FEED_URL_ADD_TO_LIBRARY));
            browse_shown = is_window_visible(kit.item(FEED_URL_BROWSE));
        });
        // Each address takes two steps, typing and OK. For the second case the empty line and the
        // real address are both answered in one dialog, so only one navigation comes of it.
        for (const std::u16string& text : c.typed) {
            kit.then([&kit, text] { kit.type(FEED_URL_EDIT, text); });
            kit.then([&kit] { kit.press(1); });
        }
        if (c.typed.empty())
            kit.then([&kit] { kit.press(2); });
        EXPECT_EQ(m_frame->on_command(MENU_FILE_OPEN_URL, 0), c.handled);
        ASSERT_FALSE(page.navigations.empty());
        // The cancelled case expects the address of the case before it, which shows that
        // cancelling sends the page nowhere.
        EXPECT_EQ(page.navigations.back(), c.address);
    }
    EXPECT_EQ(prompt, u"Enter the URL of a RSS feed");
    EXPECT_EQ(caption, u"Open RSS Feed");
    EXPECT_FALSE(check_box_shown);
    EXPECT_FALSE(browse_shown);
}

TEST_F(FrameViews, TheWindowCarriesTheProgramsIcon)
{
    SurfaceRef icon = window_icon(m_frame->window());
    ASSERT_TRUE(icon);
    // Loaded at the width of the window's icon, so that the two can be compared pixel by pixel
    // without scaling.
    SurfaceRef program = load_icon_resource(ICON_PROGRAM, icon->width());
    ASSERT_TRUE(program);
    EXPECT_EQ(icon->width(), icon->height());
    int same = 0;
    for (int32_t y = 0; y < icon->height(); ++y)
        for (int32_t x = 0; x < icon->width(); ++x)
            same += icon->pixel(x, y) == program->pixel(x, y);
    // Every pixel has to agree; a single one that differs makes the count fall short of the area.
    EXPECT_EQ(same, icon->width() * icon->height());
    // Only top-level windows have one.
    EXPECT_FALSE(set_window_icon(m_frame->top_bar()->window(), program));
}

TEST_F(FrameViews, AnEmptyViewShowsItsTitleInGreyAcrossItsMiddle)
{
    // Grey pixels of the view's rectangle, and their band of rows.
    auto grey_in_view = [&](int32_t& first_row, int32_t& last_row) {
        pump_messages();
        const Surface* s = window_surface(m_frame->window());
        const IntRect& v = m_frame->view_rect();
        int n = 0;
        // The band starts inside out, first row at the bottom and last row at the top, and closes
        // around the grey pixels as they are found. Without a surface the loops do not run and the
        // count stays 0.
        first_row = v.bottom;
        last_row = v.top;
        for (int32_t y = v.top; s && y < v.bottom; ++y)
            for (int32_t x = v.left; x < v.right; ++x)
                if (colorref_from_argb(s->pixel(x, y)) == 0x999999) {
                    ++n;
                    first_row = std::min(first_row, y);
                    last_row = std::max(last_row, y);
                }
        return n;
    };
    // (The library is a list of its own, with its title in the top bar.)
    for (int32_t kind : {VIEW_DEVICES, VIEW_STORE, VIEW_NEWSSTAND, VIEW_FEEDS}) {
        ASSERT_TRUE(m_frame->show_view(kind, wide(u""), wide(u"")));
        int32_t first = 0, last = 0;
        // More than 200 pixels are asked for, so a few stray grey ones elsewhere in the view
        // cannot pass for a title.
        EXPECT_GT(grey_in_view(first, last), 200) << kind;
        // One line of the 60-pixel font, about the middle of the view.
        const IntRect& v = m_frame->view_rect();
        int32_t middle = (v.top + v.bottom) / 2;
        // The band must begin above the middle and end below it, and span no more than 60 rows, so
        // a title wrapped to two lines or set at the top would fail.
        EXPECT_LT(first, middle) << kind;
        EXPECT_GT(last, middle) << kind;
        EXPECT_LE(last - first, 60) << kind;
    }
}

TEST_F(FrameViews, ABookThatCannotBeOpenedIsToldByViewsThatExist)
{
    std::vector<std::string> reports;
    // The reporter writes into the local list, so it is taken away again before the test ends. The
    // messages are pumped while it is still in place, to catch a report made from posted work.
    set_absent_service_reporter([&](const String& text) { reports.push_back(test::utf8(text)); });
    EXPECT_FALSE(m_frame->add_and_open_file(wide(u"/books/a.prc")));
    pump_messages();
    set_absent_service_reporter(nullptr);
    // The view exists now: nothing is reported as missing from this build.
    // It said why, then took the user to the library.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(m_frame->current_view(), m_frame->library_view());
}

// A news manager whose update runs while the test says so.
class SwitchedNews : public FrameNewsManager {
public:
    // Keeps a reference to the factory's flag and not a copy. The test can thus switch the update
    // on and off under a running frame, and a stop ordered by the frame is written back to the
    // same flag.
    explicit SwitchedNews(bool& running)
        : m_running(running)
    {
    }
    bool is_updating() override { return m_running; }
    void stop_update() override { m_running = false; }
    void update_all() override { m_running = true; }
    void update_sync_plan() override { }
    void update_all_and_wait() override { }

private:
    bool& m_running;
};

// Replaces only the news manager; every other service is what the base factory gives. The flag
// lives here, so the factory must outlast the frame that uses it.
class SwitchedNewsServices : public FrameServiceFactory {
public:
    std::unique_ptr<FrameNewsManager> make_news_manager(MainFrame&, FrameDeviceManager&) override
    {
        return std::make_unique<SwitchedNews>(running);
    }
    bool running = false;
};

// The toolbar's buttons as "command text [image]", "~" after a greyed
// one's text, "|" for the spacer.
std::string buttons_of(const MainToolbar& bar)
{
    // A greyed button, a spacer and a plain one come out as "40146 Start reading~ [0], |, 40079
    // eNewsstand [25]". Command 0 marks the spacer, whose text and image are skipped.
    std::string out;
    for (const ToolbarButton& b : bar.buttons()) {
        if (!out.empty())
            out += ", ";
        if (b.command == 0) {
            out += "|";
            continue;
        }
        out += std::to_string(b.command) + " " + test::utf8(b.text);
        if (b.state & TBSTATE_INDETERMINATE)
            out += "~";
        out += " [" + std::to_string(b.image) + "]";
    }
    return out;
}

TEST_F(FrameViews, TheLibrarysButtonsFollowItsCategoryAndTheNewsUpdate)
{
    SwitchedNewsServices services;
    // The fixture's frame is released before another is made over the same settings path, this
    // time with the services of the test.
    m_frame.reset();
    m_frame = std::make_unique<MainFrame>(services, default_frame_parts(),
        string_of(fs::path(m_folder / "quilreader.xml").u16string()));
    m_frame->set_start_mode(START_NORMAL, wide(u""));
    ASSERT_TRUE(m_frame->create_window());
    struct Case {
        int32_t kind;
        bool updating;
        std::string buttons;
    } cases[] = {
        // No row is chosen: "Start reading" is greyed where a row would
        // be needed.
        {VIEW_LIBRARY_ALL, false,
            "40146 Start reading~ [0], 40145 Send to handheld [2], 40113 Filter by [14], "
            "40136 Update now [15]"},
        {VIEW_LIBRARY_ALL, true,
            "40146 Start reading~ [0], 40145 Send to handheld [2], 40113 Filter by [14], |, "
            "40136 Stop updating [27]"},
        {VIEW_LIBRARY_EBOOKS, true,
            "40146 Start reading [0], 40145 Send to handheld [2], 40004 New Reading List [28], |, "
            "40110 eBookstore [24]"},
        {VIEW_LIBRARY_ENEWS, false,
            "40146 Start reading~ [0], 40136 Update now [15], |, 40079 eNewsstand [25]"},
        {VIEW_LIBRARY_ENEWS, true,
            "40146 Start reading~ [0], 40136 Stop updating [27], |, 40079 eNewsstand [25]"},
        {VIEW_LIBRARY_EDOCS, false,
            "40146 Start reading [0], 40145 Send to handheld [2], |, 40054 Convert file... [-1]"},
        {VIEW_LIBRARY_EAUDIO, false,
            "40141 Start playing [0], 40145 Send to handheld [2], |, 40110 eBookstore [24]"},
    };
    for (const Case& c : cases) {
        // The flag is set before the view is shown, because the toolbar is built for the state
        // found at that moment. The first two cases show the same category twice and differ only
        // in this flag, so the buttons must be renewed even when the view stays the same.
        services.running = c.updating;
        ASSERT_TRUE(m_frame->show_view(c.kind, wide(u""), wide(u""))) << c.kind;
        ASSERT_NE(m_frame->toolbar(), nullptr);
        EXPECT_EQ(buttons_of(*m_frame->toolbar()), c.buttons) << c.kind << " " << c.updating;
    }
    // The frame stops the update as it ends, through the news manager over
    // this test's services: it ends before they do.
    pump_messages();
    m_frame.reset();
}

} // namespace
} // namespace quil
