// The command dispatch of the main window: the ranges and special commands
// after the command table, the table's commands on the panes (check marks,
// radio marks, the resize), the view commands and messages it posts, the
// files and folders it asks for, and what reaches the current view.
#include "core/files/path_text.h"
#include "resources/string_ids.h"
#include "shell/command_dispatch.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/reader_settings.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"
#include "testsupport/scratch_path.h"

#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/native_controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quil {
// A namespace of this file: the test programs compile a few files together.
namespace command_dispatch_test {

using namespace platform;

// Drives the main window's command dispatch against a recording host and fake menus, then compares
// the records with what each command should cause. A test hands a command to the dispatch through
// run; requests to the frame land in Host::calls, and messages posted to the window reach
// main_proc when the queue is pumped and land in the fixture's messages list. Order can be checked
// within either record, but not between the two. This pointer links the free window procedure to
// the running fixture: SetUp sets it, TearDown clears it, and while it is null main_proc records
// nothing.
std::vector<std::string>* g_messages = nullptr;

// Cuts each UTF-16 unit down to one char, which keeps ASCII intact and garbles anything beyond it,
// so texts compared through the log should stay ASCII.
std::string narrow(const String& s)
{
    std::string out;
    for (char16_t c : utf16_of(s))
        out += char(c);
    return out;
}

// Records the messages the tests look for and ends them here with 0, so a posted command such as
// 1101 is noted but not dispatched a second time. Other messages, and all of them while no list is
// set, take the default handling.
intptr_t main_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (g_messages) {
        switch (msg) {
        case WM_SIZE:
            g_messages->push_back("size");
            return 0;
        case WM_CUT:
            g_messages->push_back("cut");
            return 0;
        case WM_COPY:
            g_messages->push_back("copy");
            return 0;
        case WM_PASTE:
            g_messages->push_back("paste");
            return 0;
        case WM_CLOSE:
            g_messages->push_back("close");
            return 0;
        case WM_COMMAND:
            // The command is the low word of the parameter; the mask drops whatever the high word
            // carries.
            g_messages->push_back("command " + std::to_string(wp & 0xFFFF));
            return 0;
        case MSG_UPDATE_ENEWS:
            g_messages->push_back("update enews");
            return 0;
        // The two parameters carry a posted string list, which is taken back here into texts and a
        // kind. The log keeps the kind and the number of texts, as in "view 128 texts 2"; the
        // texts themselves are not compared.
        case MSG_VIEW_COMMAND: {
            StringArray texts;
            intptr_t kind = 0;
            take_posted_string_list(wp, lp, texts, kind);
            g_messages->push_back(
                "view " + std::to_string(kind) + " texts " + std::to_string(texts.count()));
            return 0;
        }
        default:
            break;
        }
    }
    return def_window_proc(h, msg, wp, lp);
}

// The frame's side, recording what the dispatch asks.
struct Host : CommandHost {
    WindowHandle window = nullptr;
    NoPopupFillers no_fillers;
    // Built from no_fillers, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    MainMenus main_menus {no_fillers};
    std::vector<std::string> calls;
    // Starting states that the pane tests count on: the first toggle of the top bar or the left
    // pane turns it off, the first toggle of the annotations turns them on.
    bool top_bar = true, left_pane = true, preview = false, annotations = false;
    int32_t mode = 0;
    // What the host reports back: has_view is the result of view_command, and answer that of
    // adding or opening a file, converting and the device commands. Tests flip them to see whether
    // the dispatch passes a failure on as "not handled".
    bool has_view = true, answer = true;
    // Negative stands for a toolbar without the button; a test sets 30 to get the right-aligned
    // popup.
    int32_t button_width = -1;
    // Prepared answers for the dialogs, used up from the front by next; nullopt plays a cancelled
    // dialog.
    std::vector<std::optional<std::u16string>> files, folders, addresses;
    std::vector<std::u16string> filters;

    void log(const std::string& s) { calls.push_back(s); }
    WindowHandle main_window() override { return window; }
    FrameMenus* menus() override { return &main_menus; }
    // Flips the flag and returns the new state, not the old one; the menu's check mark is expected
    // to follow this result.
    bool toggle_top_bar() override { return top_bar = !top_bar; }
    bool toggle_left_pane() override { return left_pane = !left_pane; }
    bool toggle_preview_pane() override { return preview = !preview; }
    void place_preview_pane(bool bottom) override { log(bottom ? "bottom" : "right"); }
    bool toggle_annotations_pane() override { return annotations = !annotations; }
    void toggle_fullscreen() override { log("fullscreen"); }
    void broadcast_refresh() override { log("refresh"); }
    void run_options(uint32_t page) override { log("options " + std::to_string(page)); }
    bool add_and_open_file(const String& path) override
    {
        log("open " + narrow(path));
        return answer;
    }
    int32_t current_view_mode() override { return mode; }
    void update_current_view_details() override { log("details"); }
    bool view_command(uint32_t command, intptr_t) override
    {
        log("view " + std::to_string(command));
        return has_view;
    }
    void show_from_tray() override { log("from tray"); }
    int32_t toolbar_button_width(uint32_t) override { return button_width; }
    // log returns nothing, so the comma operator records the call first and then yields the
    // result.
    bool new_reading_list() override { return log("new list"), true; }
    bool delete_reading_list() override { return log("delete list"), true; }
    bool rename_selected() override { return log("rename"), true; }
    bool library_add_file(const String& path) override
    {
        // Logs the file name alone, because the folders the tests add from lie below a scratch
        // path that differs between machines.
        log("add " + std::filesystem::path(narrow(path)).filename().string());
        return answer;
    }
    void library_redraw(bool on) override { log(on ? "redraw on" : "redraw off"); }
    bool library_add_subscription(const String& path) override
    {
        log("subscribe " + narrow(path));
        return true;
    }
    void check_update() override { log("check update"); }
    bool convert_chosen_file() override { return log("convert"), answer; }
    bool device_command(uint32_t command) override
    {
        log("device " + std::to_string(command));
        return answer;
    }
    void select_store(uint32_t index) override { log("store " + std::to_string(index)); }
    uint32_t store_count() override { return 3; }
    void store_view_reset() override { log("store reset"); }
    void navigate_store_page(const String& address) override { log("navigate " + narrow(address)); }
    bool account_command(uint32_t command) override
    {
        log("account " + std::to_string(command));
        return false; // no account view
    }
    void reader_execute(uint32_t command) override { log("reader " + std::to_string(command)); }
    void show_volume_popup() override { log("volume"); }
    void activate_lookup_popup() override { log("lookup"); }
    void send_to_menu(Menu&) override { }
    void install_menu(Menu&) override { }
    // Two entries with the commands 1100 and 1101, the start of the store range. The dispatch
    // fills its popup through this, and one test calls it directly to fill the submenu of the menu
    // bar.
    void store_menu(Menu& popup) override
    {
        popup.append(1100, u"First store");
        popup.append(1101, u"Second store");
    }
    String help_host() override { return string_of(u"https://help.test"); }
    std::u16string program_folder = u"/opt/reader";
    String program_folder_path() override { return string_of(program_folder); }
    bool ask_address(String& address) override { return next(addresses, address); }
    // Gives out the front answer and removes it. With no answers left, or nullopt at the front, it
    // returns false and leaves out alone; the nullopt is not removed, so later calls are cancelled
    // too until the test assigns a new list.
    static bool next(std::vector<std::optional<std::u16string>>& answers, String& out)
    {
        if (answers.empty() || !answers.front())
            return false;
        out = string_of(*answers.front());
        answers.erase(answers.begin());
        return true;
    }
    bool choose_file(const char16_t* filter, String& path) override
    {
        std::u16string f;
        // The filter is a row of strings, each ended by a null, with one more null after the last.
        // The loop stops where two nulls meet and writes '|' for a single one, so "A\0*.a\0\0"
        // becomes "A|*.a". A null pointer gives an empty text.
        for (const char16_t* p = filter; p && (*p || p[1]); ++p)
            f += *p ? *p : u'|';
        // Recorded before the answer is looked up, so a cancelled dialog leaves its filter here as
        // well.
        filters.push_back(f);
        return next(files, path);
    }
    bool choose_folder(String& folder, const String& prompt) override
    {
        log("folder prompt " + narrow(prompt));
        return next(folders, folder);
    }
    bool shell_open(const String& address) override
    {
        log("shell " + narrow(address));
        return true;
    }
    bool run_command_line(const String& command) override
    {
        log("run " + narrow(command));
        return true;
    }
};

class CommandDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the window exists, because main_proc may be called while the window is being
        // created.
        g_messages = &messages;
        WindowClass cls;
        cls.name = "CommandDispatchTest";
        cls.proc = main_proc;
        register_class(cls);
        host.window = create_window(
            "CommandDispatchTest", "", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
        // The menus are created for the window, so it must exist by now; without them the lookups
        // in item would have nothing to search, hence the assertion that stops the test.
        ASSERT_TRUE(host.main_menus.create(host.window));
        host.main_menus.set_menu(true);
    }
    void TearDown() override
    {
        // The menus are detached while the window is still there. The list pointer is cleared
        // last, as destroying the window and emptying the queue can still call main_proc.
        host.main_menus.manager().attach(nullptr, nullptr);
        destroy_window(host.window);
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE)) { } // the quit message of Exit
        g_messages = nullptr;
    }
    // Runs a command; the messages it posted are dispatched after it.
    bool run(uint32_t command, intptr_t lparam = 0)
    {
        // The result is taken before pumping, so it is the dispatch's own answer and not affected
        // by what the posted messages do.
        bool handled = dispatch.on_command(command, lparam);
        pump_messages();
        return handled;
    }
    const MenuItem& item(uint32_t command)
    {
        // Dereferenced without a check: a command that is not in the menu would crash here instead
        // of failing an expectation.
        return *host.main_menus.manager().menu()->find_command(command);
    }

    std::vector<std::string> messages;
    FakeMenus fake;
    Host host;
    // Holds on to the host, so it stays declared after it and is destroyed before it. The fake
    // menus come ahead of both, in place before the host builds its own menus.
    CommandDispatch dispatch {host};
};

TEST_F(CommandDispatchTest, RangesAndSpecialCommandsAfterTheTable)
{
    struct Case {
        uint32_t command;
        bool handled;
        std::vector<std::string> calls;
    };
    // The rows sit on the edges of the ranges. 1500 and 2000 go to the device, while 1499 falls
    // through to the view. The stores run from 1100 to 1199 and the index is the command less
    // 1100: 1101 gives 1 and 1199 gives 99, even though store_count says 3, and 1200 is a view
    // command again. The account rows expect false because the host's account_command returns
    // false.
    const Case cases[] = {
        {1500, true, {"device 1500"}},
        {2000, true, {"device 2000"}},
        {1499, true, {"view 1499"}},
        {CMD_SEND_TO_DEVICE, true, {"device 40145"}},
        {CMD_INSTALL_DEVICE, true, {"device 40067"}},
        {1101, true, {"store 1", "store reset"}},
        {1199, true, {"store 99", "store reset"}},
        {1200, true, {"view 1200"}},
        {MENU_TOOLS_LOGON, false, {"account 40036"}},
        {CMD_CHANGE_ACCOUNT, false, {"account 40108"}},
        {CMD_PREVIOUS_TRACK, true, {"reader 115"}},
        {CMD_STOP_TRACK, true, {"reader 114"}},
        {CMD_NEXT_TRACK, true, {"reader 113"}},
        {CMD_VOLUME, true, {"volume", "view 40151"}},
        {CMD_SELECT_ALL, true, {"view 40053"}},
        {CMD_TRAY_OPEN, true, {"from tray"}},
        {CMD_RUN_DEVICE_PROGRAM, true, {"run \"/opt/reader/vorazoza_ua_pc.exe\""}},
        {CMD_DEVICE_OPTIONS, true, {"options 1"}},
        {MENU_TOOLS_OPTIONS, true, {"options 0"}},
        {MENU_SOURCES_MY_LIBRARY, true, {"refresh"}},
        {MENU_VIEW_FULLSCREEN, true, {"fullscreen"}},
        {CMD_DELETE_READING_LIST, true, {"delete list"}},
        {CMD_LOOKUP_POPUP, true, {"lookup"}},
        {MENU_HELP_CHECK_FOR_QUIL_READER_UPDATE, true, {"check update"}},
    };
    for (const Case& c : cases) {
        // Each row is compared with the whole list, so calls left from the row before would fail
        // it.
        host.calls.clear();
        EXPECT_EQ(run(c.command), c.handled) << c.command;
        EXPECT_EQ(host.calls, c.calls) << c.command;
    }
    // The command in the low word; the high word says where it came from.
    host.calls.clear();
    // With 1 in the high word the view must still get plain 40053, so the dispatch has to cut the
    // command to 16 bits before it compares or forwards it.
    EXPECT_TRUE(dispatch.on_command(CMD_SELECT_ALL | (1u << 16), 0));
    EXPECT_EQ(host.calls, std::vector<std::string> {"view 40053"});
    // Without a current view the rest is not handled.
    host.has_view = false;
    // Neither command has a handler of its own: both end at view_command, whose false comes back
    // as the result.
    EXPECT_FALSE(run(12345));
    EXPECT_FALSE(run(MENU_EDIT_UNDO));
}

TEST_F(CommandDispatchTest, AStoreOfTheListIsMarkedAndShown)
{
    // The store submenu is emptied and refilled with the host's two stores, so that 1100 and 1101
    // exist as items and their marks can be read.
    host.main_menus.manager().menu()->at(2)->submenu->at(POPUP_STORES)->submenu->items.clear();
    host.store_menu(*host.main_menus.manager().menu()->at(2)->submenu->at(POPUP_STORES)->submenu);
    EXPECT_TRUE(run(1101));
    EXPECT_TRUE(item(1101).state & MFS_CHECKED);
    EXPECT_FALSE(item(1100).state & MFS_CHECKED);
    // The store command also posts a view command of kind 128, the same kind that the eBook store
    // source posts.
    EXPECT_EQ(messages, std::vector<std::string> {"view 128 texts 2"});
}

TEST_F(CommandDispatchTest, TheStoreButtonTracksTheStoresAtItsPoint)
{
    // Fixes in advance what the fake popup returns, since nobody is there to choose from the menu.
    fake.answer_popup(1101);
    // The point travels in the second parameter, x in the low word and y in the high word. The
    // result is false although the popup was shown.
    EXPECT_FALSE(run(MENU_EBOOKSTORE, make_lparam(100, 40)));
    ASSERT_EQ(fake.popups.size(), 1u);
    EXPECT_EQ(fake.popups[0].flags, TPM_LEFTALIGN);
    EXPECT_EQ(fake.popups[0].x, 100);
    EXPECT_EQ(fake.popups[0].y, 40);
    EXPECT_EQ(fake.popups[0].commands, (std::vector<uint32_t> {1100, 1101}));
    // The chosen store comes back to the window as a command of its own.
    EXPECT_EQ(messages, std::vector<std::string> {"command 1101"});
    // With the toolbar's button: right-aligned at the button's right edge.
    host.button_width = 30;
    EXPECT_FALSE(run(MENU_EBOOKSTORE, make_lparam(100, 40)));
    EXPECT_EQ(fake.popups[1].flags, TPM_RIGHTALIGN);
    // The point's x plus the button's width: 100 + 30 = 130.
    EXPECT_EQ(fake.popups[1].x, 130);
}

TEST_F(CommandDispatchTest, PaneCommandsMarkTheirItemsAndResize)
{
    struct Case {
        uint32_t command;
        uint32_t marked; // the item whose check mark follows
        bool checked;
    };
    // The rows build on each other, since the host keeps its states: the toolbar starts on, so its
    // first toggle clears the mark and the second sets it again. The preview rows must stay in the
    // order bottom, right for the radio check after the loop.
    const Case cases[] = {
        {MENU_VIEW_TOOLBAR, MENU_VIEW_TOOLBAR, false},
        {MENU_VIEW_TOOLBAR, MENU_VIEW_TOOLBAR, true},
        {MENU_VIEW_LEFT_PANE, MENU_VIEW_LEFT_PANE, false},
        {MENU_VIEW_ANNOTATIONS_PANE, MENU_VIEW_ANNOTATIONS_PANE, true},
        {MENU_PREVIEW_PANE_BOTTOM, MENU_PREVIEW_PANE_BOTTOM, true},
        {MENU_PREVIEW_PANE_RIGHT, MENU_PREVIEW_PANE_RIGHT, true},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_TRUE(run(c.command));
        EXPECT_EQ(bool(item(c.marked).state & MFS_CHECKED), c.checked) << c.command;
        // Exactly one size message per command: the window is told to lay out its panes again,
        // once.
        EXPECT_EQ(messages, std::vector<std::string> {"size"}) << c.command;
    }
    EXPECT_FALSE(item(MENU_PREVIEW_PANE_BOTTOM).state & MFS_CHECKED); // the radio moved
    // The preview pane of a view in mode 2 is brought up to date.
    host.calls.clear();
    // The rows above ran in mode 0; in mode 2 the details are refreshed as well, after the pane
    // has been placed, so they go to the pane in its new position.
    host.mode = 2;
    run(MENU_PREVIEW_PANE_BOTTOM);
    EXPECT_EQ(host.calls, (std::vector<std::string> {"bottom", "details"}));
}

TEST_F(CommandDispatchTest, PostedCommandsAndMessages)
{
    struct Case {
        uint32_t command;
        std::vector<std::string> messages;
    };
    // The number after "view" is the kind carried by the posted view command. Updating the news
    // posts two messages, and the view command has to arrive ahead of the update.
    const Case cases[] = {
        {MENU_SOURCES_NOW_READING, {"view 1 texts 2"}},
        {MENU_SOURCES_MY_DEVICE_LIST, {"view 256 texts 2"}},
        {MENU_SOURCES_ONLINE_ACCOUNT, {"view 512 texts 2"}},
        {MENU_SOURCES_ENEWSSTAND, {"view 1024 texts 2"}},
        {MENU_SOURCES_EBOOKSTORE, {"view 128 texts 2"}},
        {MENU_FILE_UPDATE_NOW, {"view 16 texts 2", "update enews"}},
        {MENU_EDIT_CUT, {"cut"}},
        {MENU_EDIT_COPY, {"copy"}},
        {MENU_EDIT_PASTE, {"paste"}},
    };
    for (const Case& c : cases) {
        messages.clear();
        EXPECT_TRUE(run(c.command)) << c.command;
        EXPECT_EQ(messages, c.messages) << c.command;
    }
    // Exit closes the window and ends the loop.
    messages.clear();
    // Calls the dispatch directly instead of through run, because pumping would take the two
    // messages that are examined below. The close must come out before the quit, or the loop would
    // end with the window still open.
    EXPECT_TRUE(dispatch.on_command(MENU_FILE_EXIT, 0));
    Message m;
    ASSERT_TRUE(peek_message(m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_CLOSE);
    ASSERT_TRUE(peek_message(m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(CommandDispatchTest, HelpPagesOpenTheirAddress)
{
    const std::pair<uint32_t, const char*> cases[] = {{MENU_HELP_QUIL_READER_HELP, "Help"},
        {MENU_HELP_CUSTOMER_ONLINE_SUPPORT, "Support"}, {MENU_HELP_KEYBOARD_SHORTCUTS, "Shortcuts"},
        {MENU_HELP_HOT_TIPS, "Tips"}, {MENU_HELP_PROVIDE_FEEDBACK, "Feedback"}};
    for (const auto& [command, word] : cases) {
        host.calls.clear();
        EXPECT_TRUE(run(command));
        // The address is the host from help_host, a fixed path and the page's word as the Link
        // parameter. One call is expected, so each page is opened once.
        EXPECT_EQ(host.calls,
            std::vector<std::string> {
                std::string("shell https://help.test/en/readerdesktop/default.asp?Link=") + word});
    }
}

TEST(HelpHost, IsTheSettingsWebAddressOrTheProductsOwn)
{
    // The host the help pages have when the settings name none (or name
    // something that is not a web address).
    struct HostOnly : Host {
        // Host replaces help_host with a fixed address; this goes back to the base class's own
        // version, the one under examination here.
        String help_host() override { return CommandHost::help_host(); }
    };
    namespace fs = std::filesystem;
    fs::path folder = test::scratch_path("dispatch-help-host");
    fs::create_directories(folder);
    ReaderSettings settings(path_from_utf8((folder / "quilreader.xml").string()));
    struct Case {
        const char16_t* setting; // null: no key
        // Order matters: the row without a setting has to run first, as the later rows write the
        // key and nothing removes it. Addresses starting with http or https are taken over
        // unchanged, port included; an empty text and the file and javascript addresses give the
        // built-in host.
        const char* host;
    } cases[] = {
        {nullptr, "https://help.quillstone.example"},
        {u"https://help.example.org", "https://help.example.org"},
        {u"http://localhost:8080", "http://localhost:8080"},
        {u"", "https://help.quillstone.example"},
        {u"file:///etc/passwd", "https://help.quillstone.example"},
        {u"javascript:alert(1)", "https://help.quillstone.example"},
    };
    HostOnly host;
    for (const Case& c : cases) {
        if (c.setting)
            ReaderSettings::set_string(u"General", u"HelpHost", string_of(c.setting));
        EXPECT_EQ(utf8_bytes(host.help_host()), c.host);
    }
    fs::remove_all(folder);
}

TEST_F(CommandDispatchTest, FilesAndAddressesTheCommandsAskFor)
{
    // Open: the book filter, then the file is added and opened.
    host.files = {u"/books/a.prc"};
    EXPECT_TRUE(run(MENU_FILE_OPEN));
    ASSERT_EQ(host.filters.size(), 1u);
    // The '|' characters stand for the nulls of the real filter, which pairs a label with its
    // patterns; one entry holds two patterns parted by a semicolon.
    EXPECT_EQ(host.filters[0],
        u"Quillstone Files|*.prc|Palm Doc (*.pdb)|*.pdb|Text Files|*.txt|HTML Files|*.htm;*.html");
    host.files = {std::nullopt};
    EXPECT_FALSE(run(MENU_FILE_OPEN)); // cancelled
    host.files = {u"/books/b.pdb"};
    host.answer = false;
    EXPECT_FALSE(run(MENU_ADD_TO_FILE)); // the library's answer
    host.answer = true;
    // eNews files: only the extension "enews" subscribes; always false.
    host.files = {u"/news/a.ENews", u"/news/b.txt", u"/news.enews/c"};
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(run(MENU_FILE_OPEN_ENEWS_FILE));
    EXPECT_EQ(host.filters.back(), u"");
    // The address dialog: Open URL and the never-enabled 40055 both work when sent.
    host.addresses = {u"http://store.test/x", u"http://store.test/x"};
    EXPECT_TRUE(run(CMD_OPEN_ADDRESS));
    EXPECT_TRUE(run(MENU_FILE_OPEN_URL));
    host.addresses = {std::nullopt};
    EXPECT_FALSE(run(MENU_FILE_OPEN_URL));
    // The calls of the whole test in order. Cancelled dialogs and the two rejected news files
    // leave no entry, and the failed add is listed because the library was asked before it
    // refused.
    EXPECT_EQ(host.calls,
        (std::vector<std::string> {"open /books/a.prc", "add b.pdb", "subscribe /news/a.ENews",
            "navigate http://store.test/x", "navigate http://store.test/x"}));
}

TEST_F(CommandDispatchTest, AddingAFolderAddsItsBooksBelowIt)
{
    namespace fs = std::filesystem;
    fs::path root = test::scratch_path("dispatch-folder");
    fs::create_directories(root / "sub" / "deeper");
    // Five names should be found, at three depths and in mixed case. The others must be passed
    // over: an unknown extension, none at all, "h.prc.bak", where the last extension counts, and a
    // news file, which is no book here.
    for (const char* name : {"a.prc", "b.PDB", "c.Html", "sub/d.htm", "sub/deeper/e.txt", "f.doc",
             "g", "sub/h.prc.bak", "i.enews"})
        std::ofstream(root / name) << "x";

    host.folders = {root.u16string()};
    EXPECT_TRUE(run(MENU_ADD_TO_FOLDER));
    // Guards the iterators below: the prompt, the switch-off and the switch-on must be there
    // before two entries are cut from the front and one from the end.
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls.front(),
        "folder prompt Select the folder containing the eBooks you want to add in the library:");
    // Redrawing is off while files are added and comes back on as the last step; without that the
    // library would stay frozen on screen.
    EXPECT_EQ(host.calls[1], "redraw off");
    EXPECT_EQ(host.calls.back(), "redraw on");
    std::vector<std::string> added(host.calls.begin() + 2, host.calls.end() - 1);
    // The order in which a directory is listed is not defined, so the names are sorted before they
    // are compared.
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added,
        (std::vector<std::string> {
            "add a.prc", "add b.PDB", "add c.Html", "add d.htm", "add e.txt"}));

    // Cancelled, or a folder that cannot be listed: nothing is added.
    host.calls.clear();
    host.folders = {std::nullopt, (root / "missing").u16string()};
    EXPECT_FALSE(run(MENU_ADD_TO_FOLDER));
    EXPECT_FALSE(run(MENU_ADD_TO_FOLDER));
    EXPECT_EQ(host.calls.size(), 2u); // the two prompts
    fs::remove_all(root);
}

TEST_F(CommandDispatchTest, TheAboutBoxShowsTheVersionAndTheLicence)
{
    namespace fs = std::filesystem;
    fs::path folder = test::scratch_path("dispatch-about");
    fs::create_directories(folder);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the about box reads it.
    std::ofstream(folder / "license.txt") << "The licence of this copy.";
    host.program_folder = folder.u16string();

    FakeDialogKit kit;
    std::u16string version, licence, title, product, cancel;
    // Each flag starts at the opposite of what is expected, so the test fails if the dialog never
    // appears and the lambda never runs.
    bool back = true, next = true, finish = true, cancel_focused = false;
    // Queued before the command, because the about box is modal: run returns once the box is
    // closed. The lambda works on the open dialog, copies what it needs into the locals while the
    // controls exist, and presses the cancel button at the end so that the command can finish.
    kit.then([&] {
        WindowHandle sheet = kit.top();
        version = kit_text(kit.item(1087));
        licence = kit_text(kit.item(1086));
        title = kit_text(kit.item(1089));
        product = kit_text(kit.item(1091));
        WindowHandle cancel_button = get_dlg_item(sheet, IDCANCEL);
        cancel = kit_text(cancel_button);
        back = is_control_visible(get_dlg_item(sheet, ID_WIZBACK));
        next = is_control_visible(get_dlg_item(sheet, ID_WIZNEXT));
        finish = is_control_visible(get_dlg_item(sheet, ID_WIZFINISH));
        cancel_focused = kit_focus(sheet) == cancel_button;
        user_press(cancel_button);
    });
    EXPECT_TRUE(run(MENU_HELP_ABOUT));
    fs::remove_all(folder);

    EXPECT_EQ(version, u"version : 5.0 - Build 524");
    EXPECT_EQ(licence, u"The licence of this copy.");
    EXPECT_EQ(title, u"About Quillstone Reader");
    EXPECT_EQ(product, u"Quillstone Reader");
    EXPECT_EQ(cancel, u"OK");
    EXPECT_FALSE(back || next || finish);
    EXPECT_TRUE(cancel_focused);
}

} // namespace command_dispatch_test
} // namespace quil
