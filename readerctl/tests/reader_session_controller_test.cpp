// The reader controller in a real reader session: every window entry gets
// one, automatic reading runs through it, and what its commands add to a
// book is in the book's annotation file after the session closes and is
// shown again when the book is opened once more.
#include "browser/reader_session.h"
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "layout/link_action.h"
#include "platform/audio/wave_out.h"
#include "readerctl/audio_panel.h"
#include "readerctl/lookup_list.h"
#include "readerctl/lookup_list_page.h"
#include "readerctl/tests/controller_fixture.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// The user's data and temporary folders in a scratch folder of the test.
struct UserFolders : test::UserFolders {
    // In each test this is the first object declared, so the folders are made before the session
    // that uses them and destroyed after it.
    UserFolders()
        : test::UserFolders("quil-controller-session")
    {
    }
};

// Member order matters here: the session is handed ui and lists by address, so both stand above
// it, are built before it and are destroyed after it.
struct ReadingSession {
    test::RecordingUi ui;
    ReaderListStore lists;
    ReaderSession session;
    ViewerWindow* window = nullptr;

    // Succeeds only when the window, its frame and the book's document are all there. The test on
    // window comes first because frame() goes through the main entry and follows it without a null
    // check.
    bool open(const std::string& book, const std::string& capture_device = "default")
    {
        // Comes before any window is opened, so the main window's entry can be given a reader
        // controller along with the capture device named here.
        use_reader_controllers(session, ui, &lists, capture_device);
        // Both calls report failure by a true result. When the first fails, the second is not
        // tried.
        if (session.open(0, true) || session.create_documents(0))
            return false;
        window = session.open_main_window({0, 0, 240, 160}, utf16_from_utf8(book));
        // Handles whatever messages opening the window has queued before the document is looked
        // for.
        platform::pump_messages();
        return window && frame() && frame()->document();
    }
    BrowserFrame* frame() { return session.main_entry()->frame(); }
    ReaderController* controller()
    {
        // Null when the entry has some other kind of controller, so the tests assert the result
        // before using it.
        return dynamic_cast<ReaderController*>(session.main_entry()->controller());
    }
    // Runs code as a page element's event script of the main frame.
    bool run(const char16_t* code)
    {
        // No element is given, so the code runs for the frame as a whole. The result is asserted
        // where a test depends on the script being accepted; elsewhere it is dropped and the
        // effects are checked instead.
        return frame()->run_element_script(nullptr, SharedWString(code), Point {7, 9});
    }
};

TEST(ReaderControllerInASession, EveryWindowGetsOneAndAutomaticReadingRunsThroughIt)
{
    UserFolders folders;
    test::BookFolder books;
    // The text has to run past its first page, since the timer message below must have a page to
    // turn to.
    const std::string book = books.write_book("long.prc", test::long_text(40));
    ReadingSession reading;
    // The device name differs from open's default, so finding it in the controller's environment
    // shows that it was handed through.
    ASSERT_TRUE(reading.open(book, "plughw:1"));
    ReaderController* controller = reading.controller();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->browser_frame(), reading.frame());
    EXPECT_EQ(reading.frame()->controller(), controller);
    EXPECT_EQ(controller->environment().capture_device, "plughw:1");

    const int32_t first = reading.frame()->current_page();
    // This message is a toggle: sent here it starts automatic reading, and the same message sent
    // again below stops it. Sending runs the handler before returning, so the state can be checked
    // on the next line.
    platform::send_message(reading.window->window_handle(), platform::WM_APP + 4, 0, 0);
    AutoScroller& s = reading.session.main_entry()->auto_scroller();
    ASSERT_TRUE(s.is_running());
    // The timer message is sent by hand, so the test waits for no real time. One tick turns
    // exactly one page, whatever page the book opened at.
    platform::send_message(reading.window->window_handle(), platform::WM_TIMER, s.timer_id(), 0);
    EXPECT_EQ(reading.frame()->current_page(), first + 1);
    platform::send_message(reading.window->window_handle(), platform::WM_APP + 4, 0, 0);
    EXPECT_FALSE(s.is_running());

    // Commands queued by the frame run from the window's own timer.
    controller->schedule_command(RC_FIRST_PAGE);
    // The timer's id is read after the command is queued, since it belongs to the pending command.
    // If the book opened at page 1, the tick above left it at page 2 and this brings it back to 1.
    platform::send_message(reading.window->window_handle(), platform::WM_TIMER,
        uintptr_t(controller->pending_timer()), 0);
    EXPECT_EQ(reading.frame()->current_page(), 1);

    // A pop-up window has a controller of its own.
    ViewerEntry* popup
        = reading.session.create_popup_entry(SharedWString(u"Side"), {0, 0, 80, 60}, 0, 0);
    ASSERT_NE(popup, nullptr);
    auto* entry = static_cast<SessionEntry*>(popup);
    EXPECT_NE(dynamic_cast<ReaderController*>(entry->controller()), nullptr);
    EXPECT_NE(entry->controller(), controller);
    // The pop-up's controller is a separate object, yet it gets the same capture device as the
    // main window's.
    EXPECT_EQ(static_cast<ReaderController*>(entry->controller())->environment().capture_device,
        "plughw:1");
    reading.session.close();
}

TEST(ReaderControllerInASession, ItsSystemLanguageIsTheUsersLocale)
{
    UserFolders folders;
    test::BookFolder books;
    const std::string book = books.write_book("short.prc", test::long_text(2));
    // A row holds LC_ALL, LC_MESSAGES, LANG and the language expected. The first of the three that
    // is set decides: in the second row de_DE in LC_MESSAGES beats fr_FR in LANG and gives 0x407.
    // With none set the result is 0x409, the same as for en_GB.
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        uint16_t language;
    } cases[] = {
        {nullptr, nullptr, "fr_FR.UTF-8", 0x40C},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", 0x407},
        {"en_GB.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8", 0x409},
        {nullptr, nullptr, nullptr, 0x409},
    };
    for (const Case& c : cases) {
        // These stand above the session, so the locale is in place when its controller is made and
        // lasts until the session is gone.
        test::ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang);
        ReadingSession reading;
        ASSERT_TRUE(reading.open(book));
        ASSERT_NE(reading.controller(), nullptr);
        EXPECT_EQ(reading.controller()->environment().system_language, c.language)
            << (c.lang ? c.lang : "no locale");
        reading.session.close();
    }
}

TEST(ReaderControllerInASession, PageScriptsReachTheControllerOfTheirWindow)
{
    UserFolders folders;
    test::BookFolder books;
    const std::string book = books.write_book("scripted.prc", test::long_text(10));
    ReadingSession reading;
    ASSERT_TRUE(reading.open(book));
    ReaderController& controller = *reading.controller();
    // The controller is itself the script host, so what the scripts below do shows up in its own
    // state or in the recording ui.
    EXPECT_EQ(reading.frame()->controller()->script_host(), &controller);
    test::RecordingUi& ui = reading.ui;

    // Web addresses: http and https only.
    (void)reading.run(u"window.start_web_browser('https://example.org/a');");
    (void)reading.run(u"window.start_web_browser('file:///etc/passwd');");
    // Comparing the whole list checks both calls at once: the https address was passed on and the
    // file address added nothing.
    EXPECT_EQ(ui.opened, std::vector<std::string> {"https://example.org/a"});

    // A program a page names: asked once, naming it; started as an
    // argument vector on the user's yes only.
    struct Start {
        int answer; // 2: Cancel

        size_t started;
    };
    // Cancel goes first on purpose. Each pass clears the record of started programs, so after the
    // loop it still holds the start from the OK pass, which the checks below the loop read.
    for (const Start& c : {Start {2, 0}, Start {BOX_OK, 1}}) {
        ui.boxes.clear();
        ui.started.clear();
        ui.box_answers = {c.answer};
        (void)reading.run(u"window.start_external_app('/usr/bin/xterm', '-e rm -rf ~');");
        ASSERT_EQ(ui.boxes.size(), 1u) << c.answer;
        // The question shows the program and its arguments joined by a space, so the user sees the
        // whole command before answering.
        EXPECT_NE(ui.boxes[0].text.find(u"/usr/bin/xterm -e rm -rf ~"), std::u16string::npos);
        ASSERT_EQ(ui.started.size(), c.started) << c.answer;
    }
    EXPECT_EQ(ui.started[0].program, "/usr/bin/xterm");
    // The argument text stays one string: it is not split at its spaces and the tilde is not
    // expanded, as a shell would do.
    EXPECT_EQ(ui.started[0].args, std::vector<std::string> {"-e rm -rf ~"});

    // A flash closes from a timer: nothing waits.
    (void)reading.run(u"window.flash_message('saved');");
    EXPECT_TRUE(controller.flash_shown());

    // Audio a page names that is not there plays nothing.
    (void)reading.run(u"audio.play('missing.ogg');");
    EXPECT_FALSE(controller.audio_player().is_playing());
}

TEST(ReaderControllerInASession, AudioAPageNamesPlaysFromItsBookAndTheTrackItChooses)
{
    UserFolders folders;
    test::BookFolder books;
    test::BookBuilder builder;
    builder.text = "<html><body><p>Songs</p></body></html>";
    test::PdbImage image = builder.image();
    // The link names a record by its index, so it is built before the record is added. With 5
    // records in the image the link is songs.prc$5, and the push below puts the audio at index 5.
    const std::string ogg = "songs.prc$" + std::to_string(image.records.size());
    // Only the opening letters are those of an Ogg stream. That is enough here, because the test
    // looks at the playlist and the current item, not at sound.
    image.records.push_back(test::bytes("OggS and the rest of a stream"));
    const std::string book = books.write("songs.prc", image.build());
    ReadingSession reading;
    ASSERT_TRUE(reading.open(book));
    ReaderController& controller = *reading.controller();

    // Semicolons part the tracks and a bar parts a link from its title. Both tracks use the same
    // record, so only the item's index tells them apart.
    const std::string list = ogg + "|First;" + ogg + "|Second";
    (void)reading.run(utf16_from_utf8("audio.play('" + list + "');").c_str());
    ASSERT_NE(controller.audio_playlist(), nullptr);
    EXPECT_EQ(controller.audio_playlist()->count(), 2u);
    EXPECT_EQ(controller.audio_player().current_item(), 0);
    (void)reading.run(u"audio.goto_track(1);");
    EXPECT_EQ(controller.audio_player().current_item(), 1);
    // A track past the list's end leaves the player where it was.
    (void)reading.run(u"audio.goto_track(2);");
    // Tracks count from 0, so a list of two has items 0 and 1, and asking for 2 changes nothing.
    EXPECT_EQ(controller.audio_player().current_item(), 1);
    // A list with a link out of the book's folder plays nothing at all.
    (void)reading.run(utf16_from_utf8("audio.play('" + ogg + ";../outside.prc$1');").c_str());
    // The first link is a good one, but one bad link rejects the whole list. The two-track
    // playlist from before is gone as well.
    EXPECT_EQ(controller.audio_playlist(), nullptr);
    reading.session.close();
}

TEST(ReaderControllerInASession, AudioShowMakesTheAudioPanelThePagePlayingTheLinkItNames)
{
    // This test plays a real sound file, so the output device is named before the session opens
    // and no sound card is needed.
    platform::set_wave_out_device("null");
    UserFolders folders;
    test::BookFolder books;
    std::ifstream in(
        "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga", std::ios::binary);
    ASSERT_TRUE(in) << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    test::BookBuilder builder;
    builder.text = "<html><body><p>Songs</p></body></html>";
    test::PdbImage image = builder.image();
    const std::string ogg = "songs.prc$" + std::to_string(image.records.size());
    // The empty braces make an end-of-stream iterator, so the record takes every byte of the file.
    image.records.push_back(test::Bytes((std::istreambuf_iterator<char>(in)), {}));
    const std::string book = books.write("songs.prc", image.build());
    ReadingSession reading;
    ASSERT_TRUE(reading.open(book));
    ReaderController& controller = *reading.controller();
    // Looks the content up afresh at each call and gives null when the frame shows something other
    // than an audio panel. A panel pointer must be fetched again after each page change, since the
    // frame owns the panel and may have replaced it.
    auto shown_panel = [&] { return dynamic_cast<AudioPanel*>(reading.frame()->owned_content()); };

    const std::string first = ogg + "|First";
    ASSERT_TRUE(reading.run(utf16_from_utf8("audio.show('" + first + "');").c_str()));
    AudioPanel* panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(test::narrow(panel->audio_link()), first);
    EXPECT_EQ(test::narrow(reading.frame()->link().fragment), "$audio");
    EXPECT_TRUE(panel->shown());
    ASSERT_NE(controller.audio_playlist(), nullptr);
    EXPECT_EQ(controller.audio_playlist()->count(), 1u);
    EXPECT_EQ(controller.audio_player().current_item(), 0);
    // A bookmark here is named after the track.
    SharedWString title;
    EXPECT_TRUE(reading.frame()->text_at_position(title));
    EXPECT_EQ(test::narrow(title), "First");

    // Another audio page takes the place of the one shown: the old panel
    // going does not stop the new one's audio.
    const std::string second = ogg + "|Second;" + ogg + "|Third";
    ASSERT_TRUE(reading.run(utf16_from_utf8("audio.show('" + second + "');").c_str()));
    panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(test::narrow(panel->audio_link()), second);
    // A null playlist would mean the old panel had cleared it while going, and a count of 1 would
    // be the first page's list still in place.
    ASSERT_NE(controller.audio_playlist(), nullptr);
    EXPECT_EQ(controller.audio_playlist()->count(), 2u);

    // Back: the first audio page again, playing its own link.
    (void)controller.execute(RC_HISTORY_BACK, 0);
    // Anything the command queued is handled before the content is looked at.
    platform::pump_messages();
    panel = shown_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(test::narrow(panel->audio_link()), first);
    ASSERT_NE(controller.audio_playlist(), nullptr);
    EXPECT_EQ(controller.audio_playlist()->count(), 1u);

    // Back to the book's page: the audio page goes and its audio stops.
    (void)controller.execute(RC_HISTORY_BACK, 0);
    platform::pump_messages();
    // The history ran from the book's page to the first audio page to the second, so two steps
    // back arrive at the book's page.
    EXPECT_EQ(shown_panel(), nullptr);
    EXPECT_EQ(reading.frame()->content_kind(), FRAME_CONTENT_PAGE_VIEW);
    EXPECT_EQ(controller.audio_playlist(), nullptr);
    reading.session.close();
}

TEST(ReaderControllerInASession, TheCartOfPageScriptsIsTheStoresAndExportsStayInTheExportFolder)
{
    UserFolders folders;
    test::BookFolder books;
    const std::string book = books.write_book("shop.prc", test::long_text(10));
    ReadingSession reading;
    ASSERT_TRUE(reading.open(book));
    struct Step {
        const char16_t* code;
        uint32_t count;
    };
    // All steps act on one cart, so each count builds on the step before. Adding aspirin again
    // leaves 2, as a duplicate is not added; removing index 0 leaves 1; index 7 is past the end
    // and removes nothing; the export leaves the cart as it was; the reset empties it.
    const Step steps[] = {
        {u"cart.add('list', 'aspirin');", 1},
        {u"cart.add('list', 'ibuprofen', 'A1');", 2},
        {u"cart.add('list', 'aspirin');", 2},
        {u"cart.remove('list', 0);", 1},
        {u"cart.remove('list', 7);", 1},
        {u"cart.export('list', '../../outside/evil.xml');", 1},
        {u"cart.reset('list');", 0},
    };
    for (const Step& step : steps) {
        (void)reading.run(step.code);
        ASSERT_NE(reading.lists.cart(), nullptr);
        // The step is a reference into the array, so the pointer difference is its index from 0,
        // which names the failing step.
        EXPECT_EQ(reading.lists.cart()->count(), step.count) << "step " << (&step - steps);
    }
    // The export went into the export folder under the wish's last name.
    const fs::path exports = fs::path(std::getenv("XDG_DATA_HOME"));
    // Searches the whole tree below the data folder, so the test does not depend on where in it
    // the exports folder lies.
    bool in_exports = false;
    for (const auto& file : fs::recursive_directory_iterator(exports))
        in_exports |= file.path().filename() == "evil.xml"
            && file.path().parent_path().filename() == "exports";
    EXPECT_TRUE(in_exports);
    // Nothing where the wish points, from the book's folder or the program's.
    for (const fs::path& from : {fs::path(book).parent_path(), fs::current_path()})
        EXPECT_FALSE(fs::exists(from / "../../outside/evil.xml")) << from;
    reading.session.close();
}

// Kind, range, style word and note of one annotation of a book.
struct StoredMark {
    AnnotationKind kind = ANNOTATION_NONE;
    uint32_t start = 0, end = 0, value = 0;
    std::u16string note;
    // Compares all five fields, which lets the last check of the test below compare whole lists of
    // marks with one ==.
    bool operator==(const StoredMark&) const = default;
};

// Copies the marks out in the order the store's cursor gives them, or returns an empty list when
// the frame has no annotation store. The result holds no pointers into the store, so it can be
// kept after the session closes.
std::vector<StoredMark> stored_marks(BrowserFrame& frame)
{
    std::vector<StoredMark> out;
    BookAnnotationFile* store = frame.annotation_store();
    if (!store)
        return out;
    BookmarkCursor cursor;
    // The range takes in every position a 32-bit offset can name, so the walk covers the whole
    // book and ends when no further record is found.
    for (uint32_t id = store->find_bookmark_at(0, 0xFFFFFFFFu, cursor); id != ANNOTATION_NO_RECORD;
         id = store->next_bookmark(cursor)) {
        StoredMark mark;
        uint32_t primary = 0, secondary = 0, count = 0;
        // A false result means the record was read. The primary and secondary values are required
        // by the call but not kept.
        EXPECT_FALSE(
            store->read_bookmark(id, mark.start, mark.end, primary, secondary, mark.value));
        mark.kind = store->bookmark_kind(id);
        // The note comes as a pointer and a length, so it is copied by count. A null pointer means
        // no note and leaves the string empty.
        if (const char16_t* units = store->bookmark_note(id, count))
            mark.note.assign(units, count);
        out.push_back(mark);
    }
    return out;
}

// Joins the kinds as bits, so two highlights look the same as one. Checks that care about the
// number of marks also compare the list's size.
AnnotationKind kinds_of(const std::vector<StoredMark>& marks)
{
    AnnotationKind kinds = ANNOTATION_NONE;
    for (const StoredMark& mark : marks)
        kinds |= mark.kind;
    return kinds;
}

TEST(ReaderControllerInASession, WhatTheCommandsAddIsInTheBooksFileWhenItOpensAgain)
{
    UserFolders folders;
    test::BookFolder books;
    const std::string book = books.write_book("novel.prc", test::long_text(40));
    // Declared outside the block so that it outlives the first session and can be compared with
    // what the second one reads.
    std::vector<StoredMark> before;
    {
        ReadingSession reading;
        ASSERT_TRUE(reading.open(book));
        ReaderController& controller = *reading.controller();
        BrowserFrame& frame = *reading.frame();
        // Where words are on the page: the area of a word cursor selection.
        auto area_of_words = [&](int skip, int words) {
            frame.paint(nullptr);
            PageSelector& selector = frame.page_view().selector();
            selector.clear_selection();
            for (int i = 0; i <= skip; ++i)
                EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
            selector.anchor_from_word_cursor(ANCHOR_START, false);
            for (int i = 1; i < words; ++i)
                EXPECT_TRUE(selector.word_cursor_command(WORD_NEXT));
            selector.anchor_from_word_cursor(ANCHOR_END, false);
            uint32_t start = 0, end = 0;
            SharedWString text;
            Rect area;
            EXPECT_TRUE(frame.get_selection(start, end, text, area));
            // The area is all that is wanted; a selection left behind would still be there when
            // the mouse drag begins.
            selector.clear_selection();
            return area;
        };
        // The reader drags over words with the mouse and picks from the
        // context menu that comes up.
        const platform::WindowHandle w = reading.window->window_handle();
        auto drag = [&](const Rect& over, uint32_t menu_choice) {
            // The answer is queued before the mouse moves, because the menu comes up and asks for
            // it while the drag is being handled.
            reading.ui.menu_answers.push_back(menu_choice);
            const int32_t y = over.y + over.height / 2;
            // The press and release fall 2 units inside the area's ends, at half its height, so
            // both land on the words. For an area from x 10 to x 60 the drag goes from 12 to 58.
            platform::send_message(w, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON,
                platform::make_lparam(over.x + 2, y));
            platform::send_message(w, platform::WM_MOUSEMOVE, platform::MK_LBUTTON,
                platform::make_lparam(over.right() - 2, y));
            // The key state is 0 here because the button is no longer held once it is released.
            platform::send_message(
                w, platform::WM_LBUTTONUP, 0, platform::make_lparam(over.right() - 2, y));
            platform::pump_messages();
        };
        // Both areas are measured before the first drag, since measuring moves the word cursor and
        // clears the selection.
        const Rect first_words = area_of_words(0, 2);
        const Rect later_words = area_of_words(3, 2);
        drag(first_words, CONTEXT_MENU_BASE + RC_HIGHLIGHT);
        ASSERT_EQ(reading.ui.menus.size(), 1u);
        EXPECT_EQ(kinds_of(stored_marks(frame)), ANNOTATION_HIGHLIGHT);
        drag(later_words, CONTEXT_MENU_BASE + RC_NOTE);
        ASSERT_EQ(reading.ui.menus.size(), 2u);
        ASSERT_EQ(reading.ui.notes.size(), 1u);
        // The ui only records the request for a note. The test plays the user: it copies the
        // request, fills in the text and hands it back to the controller, which then stores the
        // note.
        AnnotationRequest answer = reading.ui.notes[0];
        answer.text = SharedWString(u"remember this");
        controller.apply_annotation(answer);
        // The bookmark goes on another page than the words marked above, and that page's range is
        // kept to check where the bookmark falls.
        ASSERT_TRUE(frame.go_to_page(2));
        frame.paint(nullptr);
        TextRange page;
        ASSERT_TRUE(frame.current_range(page.start, page.end));
        (void)controller.execute(RC_TOGGLE_BOOKMARK, 0);

        before = stored_marks(frame);
        // Three marks with three different kinds among them means one of each, which neither check
        // shows alone.
        ASSERT_EQ(before.size(), 3u);
        EXPECT_EQ(kinds_of(before), ANNOTATION_HIGHLIGHT | ANNOTATION_NOTE | ANNOTATION_BOOKMARK);
        for (const StoredMark& mark : before) {
            // A bookmark marks a place on the page; the others cover words.
            if (mark.kind == ANNOTATION_BOOKMARK) {
                EXPECT_GE(mark.start, page.start);
                EXPECT_LT(mark.start, page.end);
            } else {
                EXPECT_LT(mark.start, mark.end) << bits_of(mark.kind);
            }
            EXPECT_EQ(mark.note, mark.kind == ANNOTATION_NOTE ? u"remember this" : u"")
                << bits_of(mark.kind);
        }
        // The session has to close before the annotation file is looked for and the book is opened
        // again.
        reading.session.close();
    }
    // The annotation file lies beside the book under the same name: novel.prc has novel.qst.
    ASSERT_TRUE(fs::exists(fs::path(book).replace_extension(".qst")));

    ReadingSession again;
    ASSERT_TRUE(again.open(book));
    // The second session has its own ui and lists, so the marks come back from the book's file.
    // They must match in number, order and every field.
    EXPECT_EQ(stored_marks(*again.frame()), before);
    again.session.close();
}

// A lookup's manual-search item opens its dictionary in the window and
// searches its index for the word, as the page script it once was did
// ("window.open(dictionary, ''); index_search('', '', word)").
TEST(ReaderControllerInASession, AManualSearchOpensTheDictionaryAtTheWord)
{
    install_book_index_tables();
    UserFolders folders;
    test::BookFolder books;
    const std::string book = books.write_book("novel.prc", test::long_text(4));
    const std::string dictionary = books.write("dict.prc", test::dictionary_book(true));
    LinkActionRef search = make_counted<LinkAction>();
    ASSERT_NE(search, nullptr);
    search->set_manual_search(wide(dictionary), wide("abb"));
    // The order of the two calls matters: the search runs on the index of the book that the first
    // call opens.
    const std::u16string script
        = u"window.open('" + utf16_from_utf8(dictionary) + u"','');index_search('','','abb')";
    // Both ways go through the same checks, each in a fresh session, so the item is held to the
    // script's result.
    for (bool as_script : {true, false}) {
        SCOPED_TRACE(as_script ? "the script" : "the item");
        ReadingSession reading;
        ASSERT_TRUE(reading.open(book));
        // A book's pages may not name files outside its folder: the frame
        // shows none, as when a lookup runs over the library.
        reading.frame()->close_document();
        if (as_script)
            ASSERT_TRUE(reading.run(script.c_str()));
        else
            ASSERT_TRUE(reading.frame()->handle_link_action(*search));
        platform::pump_messages();
        SharedWString shown;
        // The composed link must be the dictionary's path and nothing more, with no trace of the
        // search word in it.
        ASSERT_TRUE(reading.frame()->link().compose(shown, false));
        EXPECT_EQ(narrow(shown), dictionary);
        auto* page = dynamic_cast<LookupListContent*>(reading.frame()->owned_content());
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->list().current_table(), nullptr);
        EXPECT_EQ(narrow(page->list().word()), "abb");
        // No message box came up on the way, so the word was looked up without the user being told
        // of an error.
        EXPECT_TRUE(reading.ui.boxes.empty());
        reading.session.close();
    }
}

} // namespace
} // namespace quil
