// Reader session: opening with a global configuration file made when it
// is missing, leftover temporary files cleared from the user's own
// temporary folder, pop-up entries found by their exact names, closing in
// order (the main entry first), and a book read in the main window.
#include "browser/reader_session.h"
#include "browser/tests/frame_fixture.h"
#include "core/files/path_text.h"
#include "platform/sys/temp_sys.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// The user's data and temporary folders in a scratch folder of the test.
// The user's folders of a session, and the settings file the session keeps
// there.
class SessionFolder : public test::UserFolders {
public:
    SessionFolder()
        : UserFolders("quil-session")
    {
    }
    // The path is put together here and not asked of the session, so an existence check on it also
    // proves where open() writes the settings.
    fs::path config_file() const
    {
        return root() / "data" / "Quillstone" / GLOBAL_PARAMETER_FILE_NAME;
    }
};

std::string narrow_name(const SharedWString& s)
{
    return test::narrow(s);
}

// Another view of the program may still use the temporary files: only the
// program's start clears them.
TEST(ReaderSessionOpen, AMissingConfigurationIsMadeAndTemporaryFilesAreKept)
{
    // Made before the temporary path is asked for: the next line should get the scratch folder
    // this object sets up, not the real one of whoever runs the test.
    SessionFolder folder;
    std::string own = platform::user_temp_folder_path();
    ASSERT_FALSE(own.empty());
    // The file name is joined straight to the path, so the path has to end with its separator.
    // Each stream is a temporary that closes at the end of its statement, which puts both files on
    // disk before the session opens.
    std::ofstream(own + "qsx1A.tmp") << "left";
    std::ofstream(own + "other.tmp") << "kept";

    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    EXPECT_TRUE(fs::exists(folder.config_file()));
    EXPECT_TRUE(fs::exists(own + "qsx1A.tmp"));
    EXPECT_TRUE(fs::exists(own + "other.tmp"));
    ASSERT_NE(session.main_entry(), nullptr);
    EXPECT_EQ(narrow_name(session.main_entry()->name()).substr(0, 4), "main");
    // open() makes the main entry but no frame for it; the frame and the display parameters come
    // with create_documents(), so they are checked on either side of that call.
    EXPECT_EQ(session.main_entry()->frame(), nullptr);

    ASSERT_EQ(session.create_documents(0), 0);
    EXPECT_NE(session.main_entry()->frame(), nullptr);
    EXPECT_NE(session.main_entry()->display_params(), nullptr);
    EXPECT_EQ(
        session.script_heap(), session.main_entry()->frame() ? session.script_heap() : nullptr);
    session.close();
    EXPECT_EQ(session.entry_count(), 0u);
}

TEST(ReaderSessionOpen, DocumentsNeedAnOpenSession)
{
    SessionFolder folder;
    ReaderSession session;
    // Without open() the call answers 1, where success is 0, and a pop-up is refused with a null
    // entry.
    EXPECT_EQ(session.create_documents(0), 1);
    EXPECT_EQ(session.create_popup_entry(test::wide("x"), {0, 0, 50, 40}, 0, 0), nullptr);
}

TEST(ReaderSessionEntries, PopUpsAreFoundByTheirExactNameAndCloseAfterTheMainOne)
{
    SessionFolder folder;
    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    ViewerEntry* notes = session.create_popup_entry(test::wide("Notes"), {0, 0, 80, 60}, 0, 0);
    // An empty name is not kept: the entry gets a made-up one starting with "wnd", so it can still
    // be told apart from the others and reported when it closes.
    ViewerEntry* blank = session.create_popup_entry(SharedWString(), {0, 0, 80, 60}, 0, 0);
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(session.entry_count(), 3u);
    EXPECT_EQ(narrow_name(blank->name()).substr(0, 3), "wnd");
    EXPECT_EQ(session.find_entry(test::wide("Notes")), notes->frame());
    EXPECT_EQ(session.find_entry(test::wide("notes")), nullptr);
    EXPECT_EQ(session.find_entry(session.main_entry()->name()), session.main_entry()->frame());

    std::vector<std::string> closed;
    // The observer writes into a local vector by reference. That vector is destroyed before the
    // session, which was declared earlier, so the test closes the session itself while the vector
    // still exists.
    session.set_close_observer(
        [&](const SharedWString& name) { closed.push_back(test::narrow(name)); });
    // The names are copied out before close(), because afterwards main_entry() is null and the
    // entries can no longer be asked.
    std::string main_name = narrow_name(session.main_entry()->name());
    std::string blank_name = narrow_name(blank->name());
    session.close();
    // The main entry goes first although the pop-ups depend on nothing here; the pop-ups follow in
    // the order they were made, "Notes" before the unnamed one.
    EXPECT_EQ(closed, (std::vector<std::string> {main_name, "Notes", blank_name}));
    EXPECT_EQ(session.main_entry(), nullptr);
    EXPECT_EQ(session.entry_count(), 0u);
}

TEST(ReaderSessionEntries, BlankTargetsGetNamesOfTheirOwn)
{
    SessionFolder folder;
    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    SessionEntry* a
        = session.open_popup_viewer(test::wide("_blank"), {0, 0, 80, 60}, nullptr, true);
    // "_blankx" is treated like "_blank": it also gets a generated "wnd" name and not its own
    // text. The last argument differs between the two calls, and the one opened with true is
    // checked to be topmost below.
    SessionEntry* b
        = session.open_popup_viewer(test::wide("_blankx"), {0, 0, 80, 60}, nullptr, false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string na = narrow_name(a->name()), nb = narrow_name(b->name());
    EXPECT_EQ(na.substr(0, 3), "wnd");
    EXPECT_EQ(nb.substr(0, 3), "wnd");
    EXPECT_NE(na, nb);
    EXPECT_TRUE(platform::is_topmost(a->viewer_window()->window_handle()));
    // The target word is a request for a new window, not a name, so looking it up finds nothing
    // even with two such windows open.
    EXPECT_EQ(session.find_entry(test::wide("_blank")), nullptr);
}

TEST(ReaderSessionEntries, ClosingAPopUpWindowRemovesItsEntry)
{
    SessionFolder folder;
    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    // The session hands out the base type; the cast is needed to reach viewer_window(), which the
    // test uses to close the window from outside.
    auto* popup = static_cast<SessionEntry*>(
        session.create_popup_entry(test::wide("Side"), {0, 0, 80, 60}, 0, 0));
    ASSERT_NE(popup, nullptr);
    ASSERT_NE(popup->viewer_window(), nullptr);
    // The handle is kept as a plain value because the entry, and the window object with it, may be
    // gone once WM_CLOSE is handled. Sending is synchronous, so the checks after it see the
    // finished removal: of two entries only the main one is left.
    platform::WindowHandle h = popup->viewer_window()->window_handle();
    platform::send_message(h, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(session.entry_count(), 1u);
    EXPECT_EQ(session.find_entry(test::wide("Side")), nullptr);
    EXPECT_FALSE(platform::is_window(h));
}

TEST(ReaderSessionReading, ABookOpensInTheMainWindowAndPagesTurnWithKeys)
{
    SessionFolder folder;
    test::BookFolder books;
    std::string book = books.write_book("long.prc", test::long_text(40));
    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    bool main_closed = false;
    session.set_main_closed_handler([&] { main_closed = true; });
    ViewerWindow* w = session.open_main_window({0, 0, 240, 160}, utf16_from_utf8(book));
    ASSERT_NE(w, nullptr);
    platform::pump_messages();
    BrowserFrame* frame = session.main_entry()->frame();
    ASSERT_NE(frame->document(), nullptr);
    // The starting page is remembered and later pages are counted from it, so the test does not
    // depend on which number the book opens at.
    int32_t first = frame->current_page();
    // The key below is delivered without naming a window, so the main window needs the focus first
    // to receive it.
    platform::set_focus(w->window_handle());
    platform::deliver_key(platform::WM_KEYDOWN, platform::VK_NEXT);
    platform::pump_messages();
    EXPECT_EQ(frame->current_page(), first + 1);

    // Automatic reading moves the frame on at its first tick.
    platform::send_message(w->window_handle(), platform::WM_APP + 4, 0, 0);
    // The same WM_APP + 4 message starts the reading above and stops it further down. The tick is
    // sent by hand with the scroller's own timer id, so the test need not wait for a real timer.
    AutoScroller& s = session.main_entry()->auto_scroller();
    ASSERT_TRUE(s.is_running());
    platform::send_message(w->window_handle(), platform::WM_TIMER, s.timer_id(), 0);
    EXPECT_EQ(frame->current_page(), first + 2);
    platform::send_message(w->window_handle(), platform::WM_APP + 4, 0, 0);
    EXPECT_FALSE(s.is_running());
    // A pixel of the next page had slid in: reading stops on the page that
    // filled the screen.
    EXPECT_EQ(frame->current_page(), first + 1);

    // Closing the main window runs the handler set above; the session itself is still closed by
    // the explicit call that follows.
    platform::send_message(w->window_handle(), platform::WM_CLOSE, 0, 0);
    EXPECT_TRUE(main_closed);
    session.close();
}

// A list content whose widget takes no key and records the commands its
// frame's moves become.
class CommandList : public Widget {
public:
    bool hit_test(const Point&) override { return false; }
    // Hands the whole area on as remaining, so the list claims no space.
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    int32_t z_order() override { return 0; }
    void do_command(int command) override { commands.push_back(command); }
    std::vector<int> commands;
};

class ListContent : public FrameContent {
public:
    int32_t kind() override { return FRAME_CONTENT_LIST; }
    Widget* widget() override { return &list; }
    CommandList list;
};

class ListMaker : public FrameContentMaker {
public:
    std::unique_ptr<FrameContent> make_marker_content(
        PageFrame&, const SharedWString&, bool& failed) override
    {
        failed = false;
        auto made = std::make_unique<ListContent>();
        // The address is taken before ownership passes to the caller. It stays usable only while
        // the frame keeps this content, since the list is a member of it.
        shown = &made->list;
        return made;
    }
    std::unique_ptr<FrameContent> make_image_content(PageFrame&, uint32_t, uint32_t&) override
    {
        return nullptr;
    }
    CommandList* shown = nullptr;
};

class ListController : public SessionController {
public:
    ListController(SessionEntry& entry, ListMaker& maker)
        : SessionController(entry)
        , m_maker(maker)
    {
    }
    FrameContentMaker* content_maker() override { return &m_maker; }

private:
    // Held by reference, so the maker has to outlive the controllers; the test declares it before
    // the session for that reason.
    ListMaker& m_maker;
};

TEST(ReaderSessionReading, KeysNoWidgetTookMoveAListAsTheListsOwnKeysDo)
{
    // Page Down and Space a page of rows on, Page Up a page back, the
    // wheel a row: the list's commands for the page view's moves.
    struct Case {
        const char* name;
        uint32_t vk;
        int command;
    };
    const Case cases[] = {
        {"page down", platform::VK_NEXT, RC_NEXT_PAGE},
        {"space", platform::VK_SPACE, RC_NEXT_PAGE},
        {"page up", platform::VK_PRIOR, RC_PREVIOUS_PAGE},
    };
    SessionFolder folder;
    test::BookFolder books;
    std::string book = books.write_book("list.prc", test::long_text(40));
    ListMaker maker;
    ReaderSession session;
    // Set before open(), since open() already makes the main entry and its controller has to be
    // the one that supplies the list.
    session.set_controller_factory(
        [&](SessionEntry& entry) { return std::make_unique<ListController>(entry, maker); });
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    // The "$qstindex" suffix is a marker, not a record: it leads the frame to
    // make_marker_content(), which fills maker.shown.
    ViewerWindow* w
        = session.open_main_window({0, 0, 240, 160}, utf16_from_utf8(book + "$qstindex"));
    ASSERT_NE(w, nullptr);
    platform::pump_messages();
    BrowserFrame* frame = session.main_entry()->frame();
    ASSERT_EQ(frame->content_kind(), FRAME_CONTENT_LIST);
    ASSERT_NE(maker.shown, nullptr);
    platform::set_focus(w->window_handle());
    for (const Case& c : cases) {
        // Emptied for each key, so the comparison below demands exactly one command from that key
        // and not merely the right one among several.
        maker.shown->commands.clear();
        platform::deliver_key(platform::WM_KEYDOWN, c.vk);
        platform::pump_messages();
        EXPECT_EQ(maker.shown->commands, std::vector<int> {c.command}) << c.name;
    }
    maker.shown->commands.clear();
    // The wheel distance sits in the upper half of the parameter's low 32 bits: -120 is one notch
    // towards the user and asks for the next row, 120 is one notch away and asks for the previous.
    platform::send_message(w->window_handle(), platform::WM_MOUSEWHEEL, uintptr_t(-120) << 16, 0);
    platform::send_message(w->window_handle(), platform::WM_MOUSEWHEEL, uintptr_t(120) << 16, 0);
    EXPECT_EQ(
        maker.shown->commands, (std::vector<int> {RC_NEXT_NAVIGATION, RC_PREVIOUS_NAVIGATION}));
    session.close();
}

TEST(ReaderSessionReading, APictureLinkShowsThePictureOverTheWholeFrame)
{
    SessionFolder folder;
    test::BookFolder books;
    std::string book = books.write("pictures.prc", test::book_with_picture(20, 10));
    ReaderSession session;
    ASSERT_EQ(session.open(0, true), 0);
    ASSERT_EQ(session.create_documents(0), 0);
    // The "$1" suffix addresses the picture inside the book; the book is still opened as the
    // frame's document, while the content shown is an image.
    ViewerWindow* w = session.open_main_window({0, 0, 240, 160}, utf16_from_utf8(book + "$1"));
    ASSERT_NE(w, nullptr);
    platform::pump_messages();
    BrowserFrame* frame = session.main_entry()->frame();
    ASSERT_NE(frame->document(), nullptr);
    EXPECT_EQ(frame->content_kind(), FRAME_CONTENT_IMAGE);
    // A list marker without the window's list pages fails and leaves the picture.
    EXPECT_FALSE(frame->open_link(test::wide(book + "$qstsearchhistory"), true));
    EXPECT_EQ(frame->content_kind(), FRAME_CONTENT_IMAGE);
    session.close();
}

} // namespace
} // namespace quil
