// The left pane in the main frame on the headless display: its nine fixed
// nodes and the view each opens, reading lists made ("New Reading List",
// then with 2), renamed, merged after the question and deleted, device
// folders arriving from a worker thread and going, and library rows
// dropped on reading lists.
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/list_view.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/left_pane.h"
#include "shell/main_frame.h"
#include "shell/tests/shell_test_text.h"
#include "shell/view_kinds.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// Stands in for whatever window a book is dragged from. The pane holds a pointer to it from SetUp
// on, and the entry stays null until a test sets one.
class OneBook : public DraggedBook {
public:
    BookEntry* dragged_entry() override { return entry; }
    // Not owned: the drop test points it at an entry that the library handed out.
    BookEntry* entry = nullptr;
};

class LeftPaneInFrame : public ::testing::Test {
protected:
    // The environment is pointed into the scratch folder before the frame is built, so folders
    // looked up through these variables while it starts resolve there and not in the user's home.
    // A failed ASSERT here makes gtest skip the test body, so no test runs with a null pane, but
    // TearDown still runs.
    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1280, 1024});
        m_folder = test::scratch_path("left-pane");
        fs::create_directories(m_folder / "data");
        fs::create_directories(m_folder / "tmp");
        fs::create_directories(m_folder / "home");
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        m_tmp = std::make_unique<test::ScopedEnv>("TMPDIR", (m_folder / "tmp").c_str());
        m_home = std::make_unique<test::ScopedEnv>("HOME", (m_folder / "home").c_str());
        m_config
            = std::make_unique<test::ScopedEnv>("XDG_CONFIG_HOME", (m_folder / "config").c_str());
        m_frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of(fs::path(m_folder / "quilreader.xml").u16string()));
        m_frame->set_start_mode(0, wide(u""));
        ASSERT_TRUE(m_frame->create_window());
        pump_messages();
        pane = dynamic_cast<LeftPane*>(m_frame->left_pane());
        ASSERT_NE(pane, nullptr);
        // The pane keeps the address of a fixture member. That member is declared after the frame
        // and so would be destroyed before it, which is one reason TearDown resets the frame
        // explicitly.
        pane->set_dragged_book(&dragged);
    }
    void TearDown() override
    {
        // Messages still queued are handled while their windows exist; the loop after the reset
        // takes what destroying the frame leaves behind.
        pump_messages();
        m_frame.reset();
        Message m;
        // The queue outlives this fixture, so it is emptied here. A WM_QUIT is taken off but not
        // dispatched, which keeps it from ending a message loop in a later test.
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                (void)dispatch_message(m);
        fs::remove_all(m_folder);
    }
    // Captions as displayed, in row order, so a reading list's text includes its count suffix, as
    // in "New Reading List [1]".
    std::vector<std::u16string> rows()
    {
        std::vector<std::u16string> out;
        for (int32_t r = 0; r < pane->row_count(); ++r)
            out.push_back(pane->item_at(r)->column_text(0));
        return out;
    }
    // The middle of a row, in the main window's client area.
    IntPoint row_point(int32_t row)
    {
        IntRect r;
        EXPECT_TRUE(list_view_item_rect(pane->window(), row, r));
        // The result passes through screen coordinates because the pane and the main window have
        // different client origins. A row from y 40 to 60 gives 50 before that shift.
        IntPoint p {r.left + 20, (r.top + r.bottom) / 2};
        EXPECT_TRUE(client_to_screen(pane->window(), p));
        EXPECT_TRUE(screen_to_client(m_frame->window(), p));
        return p;
    }
    // The mouse messages go to the main window and not to the pane, so the frame's own routing to
    // the child is exercised too. The queue is pumped after each half, letting the press take
    // effect before the release.
    void click(int32_t row)
    {
        IntPoint p = row_point(row);
        deliver_mouse(m_frame->window(), WM_LBUTTONDOWN, p, MK_LBUTTON);
        pump_messages();
        deliver_mouse(m_frame->window(), WM_LBUTTONUP, p, 0);
        pump_messages();
    }
    LibraryModel& library() { return *m_frame->library_model(); }
    fs::path write_book(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        test::Bytes bytes = test::palmdoc_document("A few words.", false).build();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and is complete when the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    FakeDialogKit kit;
    FakeWebViews web;
    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_data, m_tmp, m_home, m_config;
    std::unique_ptr<MainFrame> m_frame;
    LeftPane* pane = nullptr;
    OneBook dragged;
};

TEST_F(LeftPaneInFrame, NineFixedNodesEachOpenTheirView)
{
    // Fatal on purpose: the comparison below takes nine elements from the start of the vector,
    // which would run past its end with fewer rows.
    ASSERT_GE(pane->row_count(), 9);
    std::vector<std::u16string> texts = rows();
    EXPECT_EQ(std::vector<std::u16string>(texts.begin(), texts.begin() + 9),
        (std::vector<std::u16string> {u"Now Reading", u"My library", u"eBooks", u"eNews", u"eDocs",
            u"My Device List", u"Online Account", u"eBookstore", u"eNewsstand"}));
    struct Case {
        int32_t row;
        int32_t kind;
    } cases[] = {{1, VIEW_LIBRARY_ALL}, {2, VIEW_LIBRARY_EBOOKS}, {3, VIEW_LIBRARY_ENEWS},
        {4, VIEW_LIBRARY_EDOCS}, {7, VIEW_STORE}, {8, VIEW_NEWSSTAND}, {5, VIEW_DEVICES}};
    // Opening the online account signs in, and a cancelled logon shows the
    // library again (the account view's tests): its node is only read.
    EXPECT_EQ(static_cast<SourceNode*>(pane->item_at(6))->view_kind, VIEW_ONLINE_ACCOUNT);
    for (const Case& c : cases) {
        click(c.row);
        EXPECT_EQ(pane->selected_row(), c.row) << c.row;
        auto* node = static_cast<SourceNode*>(pane->item_at(c.row));
        EXPECT_EQ(node->view_kind, c.kind);
    }
    // The frame selects the node of a view shown by other means.
    ASSERT_TRUE(m_frame->show_view(VIEW_LIBRARY_EBOOKS, wide(u""), wide(u"")));
    EXPECT_EQ(pane->selected_row(), 2);
    String caption(u"");
    // A fixed node yields no caption, whereas a selected device does, as the device test shows.
    EXPECT_FALSE(pane->selected_caption(caption));
}

TEST_F(LeftPaneInFrame, NewListsCountOnAndARenameOntoAnotherMergesAfterTheQuestion)
{
    ASSERT_TRUE(pane->new_reading_list());
    // A new list opens with its label in edit. Ending the edit without text keeps the default
    // name, and the list exists either way.
    user_end_label_edit(pane->window(), std::nullopt);
    ASSERT_TRUE(pane->new_reading_list());
    int32_t second = pane->row_count() - 1;
    // The label edit holds the caption; a new name renames the list.
    EXPECT_TRUE(user_end_label_edit(pane->window(), u"Later; maybe\t[2]"));
    EXPECT_TRUE(library().has_reading_list(wide(u"New Reading List")));
    EXPECT_TRUE(library().has_reading_list(wide(u"Later; maybe\t[2]")));
    EXPECT_FALSE(library().has_reading_list(wide(u"New Reading List 2")));
    EXPECT_EQ(rows().back(), u"Later; maybe\t[2]");
    // The rename freed "New Reading List 2", so the third list takes that number again and not 3.
    ASSERT_TRUE(pane->new_reading_list());
    user_end_label_edit(pane->window(), std::nullopt);
    EXPECT_EQ(rows().back(), u"New Reading List 2");

    // Onto an existing name: No keeps both, Yes merges and the node goes.
    pane->select_row(second);
    // The answer has to be set before the edit ends, because the question comes up inside that
    // call.
    kit.answer_message_box(IDNO);
    ASSERT_TRUE(pane->rename_selected());
    EXPECT_FALSE(user_end_label_edit(pane->window(), u"New Reading List"));
    // Exactly one box so far, so the earlier rename to an unused name asked nothing.
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].caption, u"Confirmation");
    EXPECT_TRUE(library().has_reading_list(wide(u"Later; maybe\t[2]")));
    // Three lists at this point; the merge leaves two.
    size_t before = pane->reading_lists().size();
    kit.answer_message_box(IDYES);
    pane->select_row(second);
    ASSERT_TRUE(pane->rename_selected());
    user_end_label_edit(pane->window(), u"New Reading List");
    EXPECT_FALSE(library().has_reading_list(wide(u"Later; maybe\t[2]")));
    EXPECT_EQ(pane->reading_lists().size(), before - 1);
    // An empty name is refused.
    pane->select_row(pane->row_count() - 1);
    ASSERT_TRUE(pane->rename_selected());
    EXPECT_FALSE(user_end_label_edit(pane->window(), u""));
    EXPECT_EQ(rows().back(), u"New Reading List 2");
    // Fixed nodes take no new name.
    pane->select_row(1);
    // Either refusal passes: the rename may not start at all, or the edit may reject the text. The
    // short circuit ends an edit only if one was started.
    EXPECT_FALSE(pane->rename_selected() && user_end_label_edit(pane->window(), u"Mine"));
    EXPECT_EQ(rows()[1], u"My library");
}

TEST_F(LeftPaneInFrame, DeletingAListAsksAndSelectsTheRowAtItsPlace)
{
    ASSERT_TRUE(pane->new_reading_list());
    user_end_label_edit(pane->window(), std::nullopt);
    ASSERT_TRUE(pane->new_reading_list());
    user_end_label_edit(pane->window(), std::nullopt);
    // New lists go to the end, so with nine fixed nodes and two lists there are 11 rows and the
    // first list is row 9.
    int32_t first = pane->row_count() - 2;
    pane->select_row(first);
    kit.answer_message_box(IDNO);
    EXPECT_FALSE(pane->delete_reading_list());
    EXPECT_EQ(pane->reading_lists().size(), 2u);
    kit.answer_message_box(IDYES);
    EXPECT_TRUE(pane->delete_reading_list());
    EXPECT_EQ(kit.boxes.back().text, u"Are you sure that you want to delete this reading list?");
    EXPECT_FALSE(library().has_reading_list(wide(u"New Reading List")));
    // The second list moves up into the deleted row's index, so the selection keeps its number but
    // now stands on another list.
    EXPECT_EQ(pane->selected_row(), first);
    EXPECT_EQ(rows()[size_t(first)], u"New Reading List 2");
    // The Delete key on a fixed node does nothing.
    pane->select_row(1);
    EXPECT_FALSE(pane->delete_reading_list());
    // One box for the No and one for the Yes; the fixed node raised none.
    EXPECT_EQ(kit.boxes.size(), 2u);
}

TEST_F(LeftPaneInFrame, DeviceFoldersOfOneDriveShareANodeAndLeaveOneByOne)
{
    fs::path card = m_folder / "card";
    fs::create_directories(card / "Books");
    fs::create_directories(card / "News");
    String books = string_of((card / "Books").u16string());
    String news = string_of((card / "News").u16string());
    // From a worker thread, as the library model tells it.
    std::thread([&] { pane->folder_scanned(books, wide(u"Card")); }).join();
    // The join guarantees the worker's call has returned, so anything it queued for this thread is
    // handled here, before the checks.
    pump_messages();
    ASSERT_EQ(pane->devices().size(), 1u);
    EXPECT_EQ(rows()[9], u"Card");
    // Called on the window's own thread, so the result is checked without pumping. The label
    // differs from the first one, yet the folder joins the existing node, which takes the newer
    // label.
    pane->add_device_folder(news, wide(u"Card (2)"));
    ASSERT_EQ(pane->devices().size(), 1u);
    // Folders are kept in one string in order of arrival, with a semicolon between them.
    EXPECT_EQ(utf8(pane->devices()[0]->folders), utf8(books) + ";" + utf8(news));
    EXPECT_EQ(rows()[9], u"Card (2)");
    ASSERT_TRUE(pane->new_reading_list());
    user_end_label_edit(pane->window(), std::nullopt);
    EXPECT_EQ(rows()[10], u"New Reading List"); // lists come after devices

    click(9);
    String caption(u"");
    EXPECT_TRUE(pane->selected_caption(caption));
    EXPECT_EQ(utf8(caption), "Card (2)");
    // Removing one of the two folders keeps the node; it goes when the last folder does, and the
    // list below moves from row 10 to row 9.
    std::thread([&] { pane->folder_removed(books); }).join();
    pump_messages();
    ASSERT_EQ(pane->devices().size(), 1u);
    EXPECT_EQ(utf8(pane->devices()[0]->folders), utf8(news));
    pane->remove_device_folder(news);
    pump_messages();
    EXPECT_TRUE(pane->devices().empty());
    EXPECT_EQ(rows()[9], u"New Reading List");
    // The selected device gone: the library's All view returns.
    EXPECT_EQ(pane->selected_row(), 1);
}

TEST_F(LeftPaneInFrame, ARowDroppedOnAListJoinsItOnce)
{
    String folder(u"");
    ASSERT_TRUE(library_folder(folder));
    // The book is placed inside the library folder itself, which the prefix check on the entry's
    // path relies on later.
    fs::path book = write_book(fs::path(utf8(folder)) / "drop.pdb");
    BookEntry* entry = library().add_file(string_of(book.u16string()));
    ASSERT_NE(entry, nullptr);
    dragged.entry = entry;
    ASSERT_TRUE(pane->new_reading_list());
    user_end_label_edit(pane->window(), std::nullopt);
    int32_t row = pane->row_count() - 1;

    pane->drag_over(row_point(row));
    // Masked, since the row may carry other state bits such as selection or focus.
    EXPECT_EQ(list_view_item_state(pane->window(), row) & LVIS_DROPHILITED, LVIS_DROPHILITED);
    pane->drag_over(row_point(1));
    EXPECT_EQ(list_view_item_state(pane->window(), row) & LVIS_DROPHILITED, 0u);
    EXPECT_FALSE(pane->drop(row_point(1))); // not a list
    String path(u"");
    (void)entry->get_path(path);
    ASSERT_EQ(utf8(path).rfind(utf8(folder), 0), 0u) << utf8(path) << " " << utf8(folder);
    // The second drop also reports success, but the count stays at 1 because the book is already
    // in the list.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(pane->drop(row_point(row)));
        EXPECT_TRUE(entry->in_reading_list(wide(u"New Reading List")));
        EXPECT_EQ(rows().back(), u"New Reading List [1]") << i;
    }
    // Takes the count from 1 to 0, and at zero the suffix disappears instead of reading "[0]".
    pane->change_count(wide(u"New Reading List"), -1);
    EXPECT_EQ(rows().back(), u"New Reading List");
}

} // namespace
} // namespace quil
