// A real book read in the main frame's Now Reading view on the headless
// display: bookmarks and notes added through the view's commands show in
// the annotations pane, a note is written in its note window, a row of the
// pane goes back to its page, and the search box finds in the book with
// the find mode going on from a match.
#include "browser/viewer_window.h"
#include "core/program/program_folders.h"
#include "core/thread/progress_task.h"
#include "database/page_document.h"
#include "layout/document_scanner.h"
#include "platform/gfx/png_io.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "services/library_model.h"
#include "shell/book_viewer.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/menu_bar.h"
#include "shell/note_window.h"
#include "shell/now_reading_view.h"
#include "shell/string_text.h"
#include "shell/tests/session_links.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"
#include "widgets/scale_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::wide;

std::string book_text(int paragraphs)
{
    std::string text = "<html><body>";
    for (int k = 0; k < paragraphs; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " runs over a few lines so that a page holds only some of them, and the "
              "reader turns to the next page for the rest of the fixture's words.</p>";
    return text + "<p>The closing word is Zanzibar.</p></body></html>";
}

class ReadingInTheView : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        m_folder = test::scratch_path("now-reading-book");
        fs::create_directories(m_folder / "data");
        fs::create_directories(m_folder / "tmp");
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(START_NORMAL, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
        test::BookBuilder b;
        b.text = book_text(60);
        test::Bytes bytes = b.image().build();
        std::string path = (m_folder / "book.prc").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(m_frame->add_and_open_file(string_of(fs::path(path).u16string())));
        pump_messages();
        m_view = dynamic_cast<ReaderViewHost*>(m_frame->reader_host());
        ASSERT_NE(m_view, nullptr);
        ASSERT_EQ(m_frame->current_view(), &m_view->view());
        ASSERT_NO_FATAL_FAILURE(wait_for_queued_commands());
    }
    // An opening (and a note window's closing) queues reader commands for a
    // timer, the page's keyboard focus among them: a user's next step comes
    // after them.
    void wait_for_queued_commands()
    {
        ASSERT_TRUE(m_view->viewer() && m_view->viewer()->session());
        ReaderSession& session = *m_view->viewer()->session();
        ASSERT_TRUE(test::wait_until(
            "the reader commands queued", [&] { return test::commands_waiting(session) == 0; },
            [] { pump_messages(); }));
    }
    void TearDown() override
    {
        close_note_dialogs();
        m_frame.reset();
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        m_tmp.reset();
        m_data.reset();
        fs::remove_all(m_folder);
    }
    void command(uint32_t id)
    {
        send_message(m_frame->window(), WM_COMMAND, id, 0);
        pump_messages();
    }
    Surface page_pixels()
    {
        pump_messages();
        Surface out;
        const Surface* s = window_surface(m_frame->window());
        const IntRect& v = m_frame->view_rect();
        const IntRect& p = m_view->page_rect();
        if (!s)
            return out;
        out.resize(p.width(), p.height());
        for (int32_t y = 0; y < p.height(); ++y)
            for (int32_t x = 0; x < p.width(); ++x)
                out.row(y)[x] = s->pixel(v.left + p.left + x, v.top + p.top + y);
        return out;
    }
    static int differing(const Surface& a, const Surface& b)
    {
        int n = 0;
        for (int32_t y = 0; y < a.height(); ++y)
            for (int32_t x = 0; x < a.width(); ++x)
                n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
        return n;
    }
    // Whether the main toolbar shows a button with the text.
    bool toolbar_has(const std::u16string& text)
    {
        MainToolbar* bar = m_frame->toolbar();
        if (!bar)
            return false;
        for (const auto& b : bar->buttons())
            if (utf16_of(b.text) == text)
                return true;
        return false;
    }
    std::vector<std::u16string> pane_rows()
    {
        std::vector<std::u16string> out;
        AnnotationsPane& pane = m_view->annotations_pane();
        for (size_t i : pane.rows())
            out.push_back(pane.items()[i].text);
        return out;
    }

    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp;
    std::unique_ptr<MainFrame> m_frame;
    ReaderViewHost* m_view = nullptr;
};

TEST_F(ReadingInTheView, ABookmarkShowsInThePaneAndItsRowGoesBackToIt)
{
    m_view->show_annotations_pane(true);
    AnnotationsPane& pane = m_view->annotations_pane();
    EXPECT_TRUE(pane.is_visible());
    EXPECT_TRUE(pane_rows().empty());
    command(MENU_GO_TO_LAST_PAGE);
    command(40048); // a spread back from the end
    const Surface unmarked = page_pixels();
    command(MENU_TOOLS_ADD_BOOKMARK);
    // The page shows its mark.
    const Surface marked = page_pixels();
    EXPECT_GT(differing(unmarked, marked), 0);
    ASSERT_EQ(pane_rows().size(), 1u);
    EXPECT_EQ(pane.items()[0].kind, ANNOTATION_BOOKMARK);
    EXPECT_EQ(pane.button_text(), u"All (1)");
    // The toolbar's button now removes the bookmark.
    std::vector<ToolbarButtonSpec> buttons = m_view->toolbar_buttons();
    ASSERT_EQ(buttons.size(), 12u);
    EXPECT_EQ(buttons[7].text_id, 5224u);

    command(MENU_GO_TO_FIRST_PAGE);
    EXPECT_GT(differing(marked, page_pixels()), 300);
    // A click on the row goes back to the bookmarked page.
    send_message(pane.window(), WM_LBUTTONDOWN, 0,
        make_lparam(20, ANNOTATION_BUTTON_HEIGHT + ANNOTATION_ROW_HEIGHT / 2));
    pump_messages();
    EXPECT_EQ(pane.selected_row(), 0);
    EXPECT_EQ(differing(marked, page_pixels()), 0) << "the row did not go to the bookmark";

    // The same button takes the bookmark away again.
    command(MENU_TOOLS_ADD_BOOKMARK);
    EXPECT_TRUE(pane_rows().empty());
    EXPECT_EQ(m_view->toolbar_buttons()[7].text_id, 5002u);
}

TEST_F(ReadingInTheView, ANoteIsWrittenInItsWindowAndListed)
{
    command(MENU_TOOLS_ADD_ANNOTATION);
    ASSERT_EQ(open_note_dialog_count(), 1);
    // The note's text field has the focus, in the note window.
    WindowHandle field = get_focus();
    ASSERT_NE(field, nullptr);
    WindowHandle note = window_parent(field);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(window_class_name(note), "NoteDlg");
    (void)set_window_text(field, u"Remember this page");
    send_message(note, WM_COMMAND, NOTE_CLOSE_ID, 0);
    pump_messages();
    EXPECT_EQ(open_note_dialog_count(), 0);
    EXPECT_EQ(pane_rows(), (std::vector<std::u16string> {u"Remember this page"}));
    EXPECT_EQ(m_view->annotations_pane().items()[0].kind, ANNOTATION_NOTE);
    // Deleting it from the pane takes it out of the book.
    AnnotationsPane& pane = m_view->annotations_pane();
    pane.select_row(0);
    EXPECT_TRUE(pane.delete_selected());
    EXPECT_TRUE(pane_rows().empty());
}

// The rows of the page between the first and the last that differ, or
// (-1, -1) when none does.
std::pair<int32_t, int32_t> differing_rows(const Surface& a, const Surface& b)
{
    std::pair<int32_t, int32_t> rows {-1, -1};
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.second = y;
                break;
            }
    return rows;
}

TEST_F(ReadingInTheView, ANoteWithoutASelectionGoesAtTheWordThePointerIsOverOrBeside)
{
    const IntRect& v = m_frame->view_rect();
    const IntRect& p = m_view->page_rect();
    const Surface unmarked = page_pixels();
    // The page's first row of text (more ink than the page's rule down its
    // side): a note off the page goes at its start.
    int32_t first_text = -1;
    for (int32_t y = 0; y < unmarked.height() && first_text < 0; ++y) {
        int ink = 0;
        for (int32_t x = 0; x < unmarked.width(); ++x)
            ink += test::near_colour(unmarked.pixel(x, y), 0, 0x60);
        if (ink > 10)
            first_text = y;
    }
    ASSERT_GE(first_text, 0);
    struct Case {
        const char* name;
        IntPoint pointer; // in the main window
        int32_t row; // where on the page the note's mark begins
    } cases[] = {
        {"over a word halfway down",
            {v.left + p.left + p.width() / 2, v.top + p.top + p.height() / 2}, p.height() / 2},
        {"in the margin beside a line", {v.left + p.left + 3, v.top + p.top + p.height() * 2 / 3},
            p.height() * 2 / 3},
        {"off the page", {2, 2}, first_text},
    };
    // The bubble opened with the pointer where it is, and its field.
    auto open_note = [&](WindowHandle& field) {
        ASSERT_NO_FATAL_FAILURE(wait_for_queued_commands());
        command(MENU_TOOLS_ADD_ANNOTATION);
        ASSERT_EQ(open_note_dialog_count(), 1);
        field = get_focus();
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(window_class_name(window_parent(field)), "NoteDlg");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliver_mouse(m_frame->window(), WM_MOUSEMOVE, c.pointer, 0);
        pump_messages();
        WindowHandle field = nullptr;
        ASSERT_NO_FATAL_FAILURE(open_note(field));
        EXPECT_EQ(window_text(field), u"");
        (void)set_window_text(field, u"Noted here");
        send_message(window_parent(field), WM_COMMAND, NOTE_CLOSE_ID, 0);
        pump_messages();
        // The mark begins on the line at the pointer's height (a line is
        // some 20 rows high).
        const auto [top, bottom] = differing_rows(unmarked, page_pixels());
        ASSERT_GE(top, 0) << "no mark on the page";
        EXPECT_LE(std::abs(top - c.row), 20) << "the note is not where the pointer was";
        EXPECT_LE(bottom - top, 60);

        // Far from it the bubble opens empty; at the same place it shows
        // the note, and Delete there takes the note away.
        const IntPoint away {v.left + p.left + p.width() / 2,
            v.top + p.top + (c.row > p.height() / 2 ? p.height() / 6 : p.height() * 5 / 6)};
        deliver_mouse(m_frame->window(), WM_MOUSEMOVE, away, 0);
        pump_messages();
        ASSERT_NO_FATAL_FAILURE(open_note(field));
        EXPECT_EQ(window_text(field), u"");
        send_message(window_parent(field), WM_COMMAND, NOTE_DELETE_ID, 0);
        pump_messages();
        deliver_mouse(m_frame->window(), WM_MOUSEMOVE, c.pointer, 0);
        pump_messages();
        ASSERT_NO_FATAL_FAILURE(open_note(field));
        EXPECT_EQ(window_text(field).substr(0, 10), u"Noted here")
            << "the note is not found at its place";
        send_message(window_parent(field), WM_COMMAND, NOTE_DELETE_ID, 0);
        pump_messages();
        EXPECT_EQ(differing(unmarked, page_pixels()), 0) << "the note is still on the page";
        EXPECT_TRUE(pane_rows().empty());
    }
}

TEST_F(ReadingInTheView, APageTurnKeepsTheOpenNoteAndClosesItsWindow)
{
    const Surface first = page_pixels();
    command(MENU_TOOLS_ADD_ANNOTATION);
    ASSERT_EQ(open_note_dialog_count(), 1);
    WindowHandle field = get_focus();
    ASSERT_NE(field, nullptr);
    (void)set_window_text(field, u"Written before the turn");
    // The page turns under the open window: the note is kept as Close
    // keeps it, for the text it was opened over, and its window goes.
    command(40049); // Next page
    EXPECT_GT(differing(first, page_pixels()), 300) << "the page did not turn";
    EXPECT_EQ(open_note_dialog_count(), 0);
    EXPECT_EQ(pane_rows(), (std::vector<std::u16string> {u"Written before the turn"}));
    command(40048); // Previous page
    EXPECT_EQ(open_note_dialog_count(), 0);
    EXPECT_EQ(pane_rows().size(), 1u);
}

TEST_F(ReadingInTheView, LeavingTheBookKeepsTheOpenNoteAndClosesItsWindow)
{
    const std::string book = (m_folder / "book.prc").string();
    const std::string other = (m_folder / "other.prc").string();
    {
        test::BookBuilder b;
        b.text = book_text(3);
        const test::Bytes bytes = b.image().build();
        std::ofstream(other, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Each note on a page of its own, so that none replaces another.
    struct Case {
        const char* name;
        uint32_t page;
        std::function<void()> leave;
    } cases[] = {
        {"another book opened", MENU_GO_TO_FIRST_PAGE,
            [&] { ASSERT_TRUE(m_frame->add_and_open_file(string_of(utf16_from_utf8(other)))); }},
        {"another view shown", MENU_GO_TO_LAST_PAGE,
            [&] { ASSERT_TRUE(m_frame->show_view(VIEW_LIBRARY_ALL, wide(u""), wide(u""))); }},
        {"the view closed", 40049, [&] { m_view->view().close(); }}, // the page after the first
    };
    // The pointer off the page: each note at its page's start.
    deliver_mouse(m_frame->window(), WM_MOUSEMOVE, IntPoint {2, 2}, 0);
    int kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_frame->add_and_open_file(string_of(utf16_from_utf8(book))));
        pump_messages();
        command(MENU_GO_TO_FIRST_PAGE);
        command(c.page);
        ASSERT_NO_FATAL_FAILURE(wait_for_queued_commands());
        command(MENU_TOOLS_ADD_ANNOTATION);
        ASSERT_EQ(open_note_dialog_count(), 1);
        WindowHandle field = get_focus();
        ASSERT_NE(field, nullptr);
        const std::u16string text = u"Written before leaving " + utf16_from_utf8(c.name);
        (void)set_window_text(field, text);
        c.leave();
        pump_messages();
        EXPECT_EQ(open_note_dialog_count(), 0);
        // The book read again lists the note.
        ASSERT_TRUE(m_frame->add_and_open_file(string_of(utf16_from_utf8(book))));
        pump_messages();
        const std::vector<std::u16string> rows = pane_rows();
        EXPECT_NE(std::find(rows.begin(), rows.end(), text), rows.end()) << "the note was dropped";
        EXPECT_EQ(rows.size(), size_t(++kept));
    }
}

TEST_F(ReadingInTheView, DeletingARowOfThePaneKeepsTheOpenNoteAndDeletesThatRow)
{
    // A bookmark late in the book, then a note written before it: the note
    // comes before the bookmark in the file.
    command(MENU_GO_TO_LAST_PAGE);
    command(MENU_TOOLS_ADD_BOOKMARK);
    command(MENU_GO_TO_FIRST_PAGE);
    deliver_mouse(m_frame->window(), WM_MOUSEMOVE, IntPoint {2, 2}, 0);
    ASSERT_NO_FATAL_FAILURE(wait_for_queued_commands());
    command(MENU_TOOLS_ADD_ANNOTATION);
    ASSERT_EQ(open_note_dialog_count(), 1);
    WindowHandle field = get_focus();
    ASSERT_NE(field, nullptr);
    (void)set_window_text(field, u"Typed while a row went");
    AnnotationsPane& pane = m_view->annotations_pane();
    ASSERT_EQ(pane.items().size(), 1u);
    pane.select_row(0);
    EXPECT_TRUE(pane.delete_selected());
    EXPECT_EQ(open_note_dialog_count(), 0);
    EXPECT_EQ(pane_rows(), (std::vector<std::u16string> {u"Typed while a row went"}));
    EXPECT_EQ(pane.items()[0].kind, ANNOTATION_NOTE);
}

TEST_F(ReadingInTheView, TheSearchBoxFindsAndGoesOnFromTheMatch)
{
    FakeDialogKit kit;
    // The program's start-up installs the layout engine's scanners.
    const ScannerFactory before = scanner_factory();
    set_scanner_factory(make_document_scanner);
    struct Restore {
        ScannerFactory factory;
        ~Restore() { set_scanner_factory(factory); }
    } restore {before};
    Surface start = page_pixels();
    ASSERT_TRUE(m_view->set_search_text(string_of(u"Zanzibar")));
    EXPECT_GT(differing(start, page_pixels()), 300) << "the match's page is not shown";
    // A match in the mode Find first goes on as Find next.
    EXPECT_EQ(m_view->find_mode(), FIND_MODE_NEXT);
    std::unique_ptr<Menu> menu = m_view->search_scope_menu();
    EXPECT_TRUE(menu->find_command(MENU_FIND_NEXT)->state & MFS_CHECKED);
    EXPECT_TRUE(kit.boxes.empty());
    // Nothing after the last match: the box says so and the mode stays.
    EXPECT_FALSE(m_view->set_search_text(string_of(u"Zanzibar")));
    EXPECT_EQ(m_view->find_mode(), FIND_MODE_NEXT);
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text, u"No matches were found");
    EXPECT_EQ(kit.boxes[0].caption, u"Search results");
    // Find last from there goes back to the match and goes on backwards.
    command(MENU_FIND_LAST);
    ASSERT_TRUE(m_view->set_search_text(string_of(u"paragraph 3 ")));
    EXPECT_EQ(m_view->find_mode(), FIND_MODE_PREVIOUS);
}

TEST_F(ReadingInTheView, AMatchIsOnThePageShownAndSelected)
{
    FakeDialogKit kit;
    struct Restore {
        ScannerFactory factory = scanner_factory();
        ~Restore() { set_scanner_factory(factory); }
    } restore;
    set_scanner_factory(make_document_scanner);
    // The fixture's text is ASCII: its offsets are those of the document.
    const std::string text = book_text(60);
    struct Case {
        const char* name;
        uint32_t mode;
        const char* phrase;
    } cases[] = {
        {"forward", MENU_FIND_FIRST, "Zanzibar"},
        {"backward", MENU_FIND_LAST, "Paragraph 31 runs"},
        {"inside a word", MENU_FIND_FIRST, "anzib"},
    };
    ASSERT_NE(m_view->viewer()->viewer(), nullptr);
    const WindowHandle page = m_view->viewer()->viewer()->window_handle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(MENU_GO_TO_FIRST_PAGE);
        command(c.mode);
        ASSERT_TRUE(m_view->set_search_text(string_of(utf16_from_utf8(c.phrase))));
        const Surface selected = page_pixels();
        const uint32_t at
            = uint32_t(c.mode == MENU_FIND_LAST ? text.rfind(c.phrase) : text.find(c.phrase));
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(m_view->book().page_range(start, end));
        EXPECT_LE(start, at);
        EXPECT_GT(end, at);
        // Escape on the page ends the selection: the words it covered turn
        // back from inverted.
        set_focus(page);
        deliver_key(WM_KEYDOWN, VK_ESCAPE);
        EXPECT_GT(differing(selected, page_pixels()), 200) << "the match is not selected";
    }
    EXPECT_TRUE(kit.boxes.empty());
}

TEST_F(ReadingInTheView, TwoPagesAndNewspaperColumnsShareThePageAndTurnAsOne)
{
    FakeDialogKit kit;
    const ScannerFactory before = scanner_factory();
    set_scanner_factory(make_document_scanner);
    struct Restore {
        ScannerFactory factory;
        ~Restore() { set_scanner_factory(factory); }
    } restore {before};
    struct Case {
        const char* name;
        uint32_t command;
        int fewest, most;
    };
    const Case cases[] = {
        {"full width", MENU_LAYOUT_FULL_WIDTH, 1, 1},
        {"two pages", MENU_LAYOUT_2_PAGE_DISPLAY, 2, 2},
        {"newspaper", MENU_LAYOUT_NEWSPAPER_MODE, 3, 4},
        {"one page again", MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, 1, 1},
    };
    ShownBook& book = m_view->book();
    // The fixture's text is ASCII: its offsets are those of the document.
    const std::string text = book_text(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(c.command);
        command(MENU_GO_TO_FIRST_PAGE);
        const Surface page = page_pixels();
        if (std::getenv("QUIL_SAVE_SCREENS"))
            (void)save_png(page, std::string("/tmp/arr35-") + c.name + ".png");
        EXPECT_GE(test::text_columns(page), c.fewest);
        EXPECT_LE(test::text_columns(page), c.most);
        // The next page starts where the last column ends, and back.
        uint32_t start = 0, end = 0, next = 0, next_end = 0;
        ASSERT_TRUE(book.page_range(start, end));
        command(MENU_GO_TO_NEXT_PAGE);
        ASSERT_TRUE(book.page_range(next, next_end));
        EXPECT_EQ(next, end);
        command(MENU_GO_TO_PREVIOUS_PAGE);
        ASSERT_TRUE(book.page_range(next, next_end));
        EXPECT_EQ(next, start);
        EXPECT_EQ(differing(page, page_pixels()), 0);
        // The last paragraph that starts on the page lies in its last
        // column; Find next from the page finds it and shows it.
        std::u16string last;
        uint32_t last_at = 0;
        for (int k = 0; k < 60; ++k) {
            const std::string word = "Paragraph " + std::to_string(k) + " runs";
            const uint32_t at = uint32_t(text.find(word));
            if (at >= start && at < end) {
                last = std::u16string(word.begin(), word.end());
                last_at = at;
            }
        }
        ASSERT_FALSE(last.empty());
        if (c.fewest > 1) {
            EXPECT_GT(last_at, start + (end - start) / 2);
        }
        command(MENU_FIND_NEXT);
        ASSERT_TRUE(m_view->set_search_text(string_of(last)));
        pump_messages();
        ASSERT_TRUE(book.page_range(start, end));
        EXPECT_LE(start, last_at);
        EXPECT_GT(end, last_at);
        // From the next page, Find previous goes back to it.
        command(MENU_GO_TO_NEXT_PAGE);
        command(MENU_FIND_PREVIOUS);
        ASSERT_TRUE(m_view->set_search_text(string_of(last)));
        pump_messages();
        ASSERT_TRUE(book.page_range(start, end));
        EXPECT_LE(start, last_at);
        EXPECT_GT(end, last_at);
    }
    EXPECT_TRUE(kit.boxes.empty());
}

TEST_F(ReadingInTheView, AutomaticReadingStopsWhenThePageTakesColumns)
{
    FakeClock clock(1000);
    set_loop_clock(&clock);
    struct Restore {
        ~Restore() { set_loop_clock(nullptr); }
    } restore;
    auto wait = [&](int64_t ms) {
        for (int64_t t = 0; t < ms; t += 50) {
            clock.advance(50);
            loop_clock_changed();
            pump_messages();
        }
    };
    uint32_t start = 0, end = 0, now = 0, now_end = 0;
    ASSERT_TRUE(m_view->book().page_range(start, end));
    // Reading on its own moves on from one page to the next.
    command(MENU_VIEW_AUTOSCROLL);
    wait(60000);
    ASSERT_TRUE(m_view->book().page_range(now, now_end));
    ASSERT_GT(now, start) << "automatic reading did not move on";
    // Two pages: the reading stops where it is.
    command(MENU_LAYOUT_2_PAGE_DISPLAY);
    ASSERT_TRUE(m_view->book().page_range(start, end));
    const Surface page = page_pixels();
    wait(60000);
    ASSERT_TRUE(m_view->book().page_range(now, now_end));
    EXPECT_EQ(now, start);
    EXPECT_EQ(differing(page, page_pixels()), 0);
    EXPECT_EQ(test::text_columns(page), 2);
}

TEST_F(ReadingInTheView, ThePaneFollowsChangesMadeBesideTheViewsCommands)
{
    constexpr int32_t READER_ADD_BOOKMARK = 16;
    m_view->show_annotations_pane(true);
    AnnotationsPane& pane = m_view->annotations_pane();
    const std::string book = (m_folder / "book.prc").string();
    // Twice: in the view's first reader session, and in the one made when
    // the book is opened again after the view closed it.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        command(MENU_GO_TO_LAST_PAGE);
        // The reader controller's command, as the Tools menu and the keys run it.
        (void)m_view->book().execute(READER_ADD_BOOKMARK);
        ASSERT_EQ(pane_rows().size(), 1u);
        EXPECT_EQ(pane.items()[0].kind, ANNOTATION_BOOKMARK);
        EXPECT_EQ(pane.selected_row(), 0) << "the added bookmark is not selected";
        EXPECT_EQ(pane.button_text(), u"All (1)");
        pump_messages();
        EXPECT_TRUE(toolbar_has(u"Remove bookmark"));
        // Deleted by the frame.
        ASSERT_TRUE(m_view->book().delete_annotation(pane.items()[0].id));
        EXPECT_TRUE(pane_rows().empty());
        EXPECT_EQ(pane.button_text(), u"All (0)");
        pump_messages();
        EXPECT_FALSE(toolbar_has(u"Remove bookmark"));
        EXPECT_TRUE(toolbar_has(u"Add Bookmark"));
        // The view's own command selects the bookmark it added too.
        command(MENU_TOOLS_ADD_BOOKMARK);
        ASSERT_EQ(pane_rows().size(), 1u);
        EXPECT_EQ(pane.selected_row(), 0) << "the view's bookmark is not selected";
        ASSERT_TRUE(m_view->book().delete_annotation(pane.items()[0].id));
        m_view->close();
        ASSERT_TRUE(m_view->open_book(string_of(fs::path(book).u16string())));
        pump_messages();
        m_view->show_annotations_pane(true);
    }
}

TEST_F(ReadingInTheView, TheReadingTaskFollowsThePagesTurned)
{
    ProgressTask* task = m_view->reading_task();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(m_view->reading_task_kind(), SHOWN_BOOK);
    // (page shown, page count); the count is the layout's as it stands.
    auto steps = [&] {
        uint32_t done = 0, total = 0;
        task->steps(&done, &total);
        return std::pair<uint32_t, uint32_t> {done, total};
    };
    EXPECT_EQ(steps().first, 1u);
    EXPECT_GT(steps().second, 2u);
    command(MENU_GO_TO_NEXT_PAGE);
    EXPECT_EQ(steps().first, 2u);
    command(MENU_GO_TO_LAST_PAGE);
    EXPECT_EQ(steps().first, steps().second);
    EXPECT_GT(steps().first, 2u);
    command(MENU_GO_TO_FIRST_PAGE);
    EXPECT_EQ(steps().first, 1u);
    // The indicator at its end goes to the last page.
    m_view->go_to_position({1, 1});
    pump_messages();
    EXPECT_EQ(steps().first, steps().second);
    EXPECT_EQ(m_view->reading_task(), task);
}

TEST_F(ReadingInTheView, TheViewMenusPaneCommandShowsThePaneBesideThePageAndHidesIt)
{
    IntRect before;
    ASSERT_TRUE(get_client_rect(m_view->window(), before));
    ASSERT_GT(before.width(), ANNOTATIONS_PANE_WIDTH);
    const IntRect full_page = m_view->page_rect();
    AnnotationsPane& pane = m_view->annotations_pane();
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        command(MENU_VIEW_ANNOTATIONS_PANE);
        // The main window lays its panes out again at the size it has.
        IntRect view;
        ASSERT_TRUE(get_client_rect(m_view->window(), view));
        EXPECT_EQ(view, before);
        EXPECT_EQ(pane.is_visible(), shown);
        EXPECT_EQ(m_view->annotations_pane_shown(), shown);
        if (shown) {
            IntRect strip;
            ASSERT_TRUE(get_client_rect(pane.window(), strip));
            EXPECT_EQ(strip.width(), ANNOTATIONS_PANE_WIDTH);
            EXPECT_EQ(strip.height(), view.height());
            EXPECT_LE(m_view->page_rect().right, view.width() - ANNOTATIONS_PANE_WIDTH);
        } else {
            EXPECT_EQ(m_view->page_rect(), full_page);
        }
    }
}

TEST_F(ReadingInTheView, TheSelectedFileIsTheShownBooksLibraryEntry)
{
    const String book = string_of(fs::path(m_folder / "book.prc").u16string());
    LibraryModel* library = m_frame->library_model();
    ASSERT_NE(library, nullptr);
    // A book the library does not hold has no entry to send.
    String path, key;
    BookEntry* entry = nullptr;
    ASSERT_FALSE(library->find_by_path(book, &entry));
    EXPECT_FALSE(m_view->selected_file(path, key));

    ASSERT_NE(library->add_file(book), nullptr);
    ASSERT_TRUE(m_view->selected_file(path, key));
    EXPECT_EQ(utf16_of(path), utf16_of(book));
    ASSERT_FALSE(utf16_of(key).empty());
    // The key names the book: the entry shown, or the copy of the same book
    // the opening put into the library folder (both hold that key).
    SharedWString back;
    const std::u16string units = utf16_of(key);
    ASSERT_TRUE(library->path_for_key(SharedWString(units.data(), uint32_t(units.size())), back));
    String folder;
    ASSERT_TRUE(library_folder(folder));
    const std::u16string named(back.chars(), back.length());
    EXPECT_TRUE(named == utf16_of(book) || named == utf16_of(folder) + u"book.prc")
        << test::utf8(string_of(named));
    // Without a book shown there is nothing to send.
    m_view->close();
    EXPECT_FALSE(m_view->selected_file(path, key));
}

TEST_F(ReadingInTheView, TheToolbarsLayoutMenuComesBackThroughTheMainWindow)
{
    FakeMenus menus;
    menus.answer_popup(MENU_LAYOUT_2_PAGE_DISPLAY);
    const intptr_t at = intptr_t((uint32_t(140) << 16) | 300); // x 300, y 140
    send_message(m_frame->window(), WM_COMMAND, CMD_LAYOUT_MENU, at);
    pump_messages();
    ASSERT_EQ(menus.popups.size(), 1u);
    EXPECT_EQ(menus.popups[0].owner, m_frame->window());
    EXPECT_EQ(menus.popups[0].x, 300);
    EXPECT_EQ(menus.popups[0].y, 140);
    EXPECT_EQ(menus.popups[0].commands,
        (std::vector<uint32_t> {MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, MENU_LAYOUT_2_PAGE_DISPLAY,
            MENU_LAYOUT_FULL_WIDTH, MENU_LAYOUT_NEWSPAPER_MODE, 0, MENU_VIEW_ANNOTATIONS_PANE, 0,
            MENU_VIEW_AUTOSCROLL}));
    EXPECT_EQ(m_view->layout(), LAYOUT_TWO_PAGES);
}

TEST_F(ReadingInTheView, TheBookmarkButtonFollowsThePageShown)
{
    EXPECT_TRUE(toolbar_has(u"Add Bookmark"));
    command(MENU_TOOLS_ADD_BOOKMARK);
    EXPECT_TRUE(toolbar_has(u"Remove bookmark"));
    command(MENU_GO_TO_NEXT_PAGE);
    EXPECT_TRUE(toolbar_has(u"Add Bookmark"));
    EXPECT_FALSE(toolbar_has(u"Remove bookmark"));
    command(MENU_GO_TO_PREVIOUS_PAGE);
    EXPECT_TRUE(toolbar_has(u"Remove bookmark"));
}

} // namespace
} // namespace quil
