// The annotations pane over a real annotation file: its rows and texts, the
// filters by kind with their captions and counts, going to a row and
// deleting one.
#include "bookfile/annotation_store.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/window_system.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/annotations_pane.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"
#include "testsupport/scratch_path.h"
#include "widgets/image_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Decimal digits and the minus sign are ASCII, so widening each char gives the right UTF-16: 12
// becomes u"12".
std::u16string test_number(int n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The book shown, as the pane asks for it: the file, the goings and the
// deletions.
class FileTarget : public AnnotationTarget {
public:
    // Not owned; the fixture's m_file holds the file. Null stands for a book without an annotation
    // file.
    BookAnnotationFile* store = nullptr;
    // The ids in the order they were asked for, so a test sees both which annotation was opened
    // and how often.
    std::vector<uint32_t> gone_to;
    // Makes delete_annotation fail without touching the file.
    bool refuse_delete = false;

    BookAnnotationFile* annotation_store() override { return store; }
    bool go_to_annotation(uint32_t id) override
    {
        gone_to.push_back(id);
        return true;
    }
    bool delete_annotation(uint32_t id) override
    {
        // The file answers true when it failed.
        return !refuse_delete && store && !store->delete_bookmark(id);
    }
};

// Joins a real annotation file in a scratch folder, a FileTarget over it and a pane inside an 800
// by 600 view. Tests add annotations to the file first and then call reload or a filter command,
// because the pane does not notice additions by itself.
class AnnotationsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        init_window_system();
        m_folder = test::scratch_path("annotations-pane");
        fs::create_directories(m_folder);
        m_file = std::make_unique<BookAnnotationFile>();
        // The file's calls answer true on failure, hence the ASSERT_FALSE here and the
        // EXPECT_FALSE checks in add.
        ASSERT_FALSE(m_file->create(
            string_of((m_folder / "Some Book.prc").u16string()), "Some Book", 9, false));
        m_target.store = m_file.get();
        WindowClass cls;
        cls.name = "AnnotationsPaneTestView";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        // The view starts at 0,0, so a pane moved to x 600 has its pixels at x 600 and up in the
        // view's surface. The drawing tests count on that.
        m_view = create_window(
            "AnnotationsPaneTestView", "", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
        ASSERT_TRUE(m_pane.create(m_view, &m_target));
    }
    void TearDown() override
    {
        (void)destroy_window(m_view);
        // The file is closed after the window is gone, since the pane reaches it through m_target,
        // and before its folder is removed.
        m_file.reset();
        fs::remove_all(m_folder);
    }
    // An annotation at start of the kind with a note and a title (either may be empty).
    uint32_t add(uint32_t start, AnnotationKind kind, const std::u16string& note,
        const std::u16string& title = u"")
    {
        // The annotation spans five positions from start. The tests use rising starts, which makes
        // the listed order the order of adding.
        uint32_t id = m_file->add_bookmark(start, start + 5, 0, start, 0, kind);
        EXPECT_NE(id, ANNOTATION_NO_RECORD);
        if (!note.empty()) {
            EXPECT_FALSE(m_file->set_bookmark_note(id, note.data(), uint32_t(note.size())));
        }
        if (!title.empty()) {
            EXPECT_FALSE(m_file->set_bookmark_label(id, title.data(), uint32_t(title.size())));
        }
        return id;
    }
    // A bookmark "b1" and a note "n1" listed in the pane shown at the
    // right of the view; the pane's window.
    WindowHandle shown_bookmark_and_note()
    {
        add(10, ANNOTATION_BOOKMARK, u"b1");
        add(20, ANNOTATION_NOTE, u"n1");
        // -1 asks for no annotation, so the pane starts with no row selected.
        m_pane.reload(-1);
        m_pane.move(600, 0, 800, 400);
        m_pane.show(true);
        return m_pane.window();
    }
    // The texts of the rows listed.
    std::vector<std::u16string> rows() const
    {
        std::vector<std::u16string> out;
        // The pane's rows are indices into its items: a filter shortens the rows and leaves the
        // items whole, so the texts must be looked up through the index.
        for (size_t i : m_pane.rows())
            out.push_back(m_pane.items()[i].text);
        return out;
    }

    fs::path m_folder;
    std::unique_ptr<BookAnnotationFile> m_file;
    FileTarget m_target;
    WindowHandle m_view = nullptr;
    AnnotationsPane m_pane;
};

TEST_F(AnnotationsPaneTest, ListsEveryAnnotationWithItsTextOnOneLine)
{
    // The four cases are a title without a note, a note whose line break must turn into one space,
    // an annotation with neither, which still gets a row with empty text, and a kind the pane has
    // no picture for.
    add(10, ANNOTATION_BOOKMARK, u"", u"Chapter one");
    add(20, ANNOTATION_NOTE, u"first line\r\nsecond line");
    add(30, ANNOTATION_HIGHLIGHT, u"");
    add(40, AnnotationKind(0x200), u"an odd kind");
    m_pane.reload(-1);
    EXPECT_EQ(rows(),
        (std::vector<std::u16string> {
            u"Chapter one", u"first line second line", u"", u"an odd kind"}));
    EXPECT_EQ(m_pane.button_text(), u"All (4)");
    // Icons by kind; a kind outside the table has none.
    const auto& items = m_pane.items();
    EXPECT_EQ(items[0].image, 0);
    EXPECT_EQ(items[1].image, 4);
    EXPECT_EQ(items[2].image, 5);
    EXPECT_EQ(items[3].image, -1);
    EXPECT_EQ(m_pane.selected_row(), -1);
}

TEST_F(AnnotationsPaneTest, EachFilterListsItsKindAndCountsIt)
{
    add(10, ANNOTATION_BOOKMARK, u"b1");
    add(20, ANNOTATION_NOTE, u"n1");
    add(30, ANNOTATION_NOTE, u"n2");
    add(40, ANNOTATION_HIGHLIGHT, u"h1");
    add(50, ANNOTATION_DRAWING, u"d1");
    add(60, ANNOTATION_CORRECTION, u"c1");
    add(70, ANNOTATION_LINK, u"l1");
    // The caption's count is that of the kind listed. The commands run one after another on the
    // same pane, so each filter must replace the one before it, and the last case brings the full
    // list back.
    struct Case {
        uint32_t command;
        std::u16string button;
        std::vector<std::u16string> rows;
    } cases[] = {
        {40088, u"Bookmarks (1)", {u"b1"}},
        {40089, u"Notes (2)", {u"n1", u"n2"}},
        {40094, u"Highlights (1)", {u"h1"}},
        {40091, u"Drawing (1)", {u"d1"}},
        {40090, u"Modify (1)", {u"c1"}},
        {40092, u"Links (1)", {u"l1"}},
        {40093, u"All (7)", {u"b1", u"n1", u"n2", u"h1", u"d1", u"c1", u"l1"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_pane.command(c.command)) << c.command;
        EXPECT_EQ(m_pane.button_text(), c.button) << c.command;
        EXPECT_EQ(rows(), c.rows) << c.command;
        // The other kinds stay among the items.
        EXPECT_EQ(m_pane.items().size(), 7u) << c.command;
    }
    // A number next to the filter commands that is not one of them must be reported as not
    // handled.
    EXPECT_FALSE(m_pane.command(40095));
}

TEST_F(AnnotationsPaneTest, AReloadSelectsTheAnnotationAskedFor)
{
    add(10, ANNOTATION_BOOKMARK, u"b1");
    uint32_t note = add(20, ANNOTATION_NOTE, u"n1");
    add(30, ANNOTATION_NOTE, u"n2");
    // The annotation is found by its id, and the row depends on the filter: among b1, n1, n2 the
    // note n1 is row 1, while among the notes alone it is row 0.
    m_pane.reload(note);
    EXPECT_EQ(m_pane.selected_row(), 1);
    ASSERT_TRUE(m_pane.command(40089));
    // Changing the filter drops the selection; the reload that follows has to ask for the note
    // again.
    EXPECT_EQ(m_pane.selected_row(), -1);
    m_pane.reload(note);
    EXPECT_EQ(m_pane.selected_row(), 0);
}

TEST_F(AnnotationsPaneTest, GoingToARowGoesToItsAnnotation)
{
    add(10, ANNOTATION_BOOKMARK, u"b1");
    uint32_t second = add(20, ANNOTATION_NOTE, u"n1");
    m_pane.reload(-1);
    // With nothing selected there is nowhere to go, and the target must not be called.
    EXPECT_FALSE(m_pane.go_to_selected());
    EXPECT_TRUE(m_target.gone_to.empty());
    // A click on the second row.
    const int32_t y = ANNOTATION_BUTTON_HEIGHT + ANNOTATION_ROW_HEIGHT + 3;
    // The point lies 3 pixels into the second row, which starts one row height below the button.
    ASSERT_EQ(m_pane.row_at(20, y), 1);
    // Five row heights down is below the two rows listed, and y 3 in the next check falls on the
    // button. Neither is a row.
    EXPECT_EQ(m_pane.row_at(20, ANNOTATION_BUTTON_HEIGHT + 5 * ANNOTATION_ROW_HEIGHT), -1);
    EXPECT_EQ(m_pane.row_at(20, 3), -1);
    send_message(m_pane.window(), WM_LBUTTONDOWN, 0, make_lparam(20, y));
    EXPECT_EQ(m_pane.selected_row(), 1);
    EXPECT_EQ(m_target.gone_to, (std::vector<uint32_t> {second}));
    // The Open command goes to the selected row as the click did, so the target is called a second
    // time.
    EXPECT_TRUE(m_pane.command(MENU_ANNOTATION_OPEN));
    EXPECT_EQ(m_target.gone_to.size(), 2u);
}

TEST_F(AnnotationsPaneTest, DeletingSelectsTheRowThatTookItsPlace)
{
    add(10, ANNOTATION_BOOKMARK, u"a");
    add(20, ANNOTATION_BOOKMARK, u"b");
    add(30, ANNOTATION_BOOKMARK, u"c");
    m_pane.reload(-1);
    // The steps share one pane and each starts from the list the step before left: a, b, c loses b
    // and selects c at index 1, then loses c and falls back to a at 0, then loses a and selects
    // nothing.
    struct Step {
        int32_t select;
        std::vector<std::u16string> rows;
        int32_t selected;
    } steps[] = {
        {1, {u"a", u"c"}, 1}, // the middle row: the next one takes its index
        {1, {u"a"}, 0}, // the last row: the new last row
        {0, {}, -1},
    };
    for (const Step& s : steps) {
        m_pane.select_row(s.select);
        ASSERT_TRUE(m_pane.delete_selected());
        EXPECT_EQ(rows(), s.rows);
        EXPECT_EQ(m_pane.selected_row(), s.selected);
    }
    EXPECT_FALSE(m_pane.delete_selected()) << "nothing is selected";
    EXPECT_EQ(m_pane.button_text(), u"All (0)");
}

TEST_F(AnnotationsPaneTest, ARefusedDeletionLeavesTheListAsItWas)
{
    add(10, ANNOTATION_BOOKMARK, u"a");
    m_pane.reload(-1);
    m_pane.select_row(0);
    m_target.refuse_delete = true;
    // The target refuses, so the row has to stay listed and selected; removing it early would show
    // a list that no longer matches the file.
    EXPECT_FALSE(m_pane.delete_selected());
    EXPECT_EQ(rows(), (std::vector<std::u16string> {u"a"}));
    EXPECT_EQ(m_pane.selected_row(), 0);
}

TEST_F(AnnotationsPaneTest, WithoutAFileTheListIsEmptyAndTheButtonKeepsItsText)
{
    add(10, ANNOTATION_NOTE, u"n");
    // No reload came before this, so the filter command itself reads the file and finds the note.
    ASSERT_TRUE(m_pane.command(40089));
    EXPECT_EQ(m_pane.button_text(), u"Notes (1)");
    m_target.store = nullptr;
    m_pane.reload(-1);
    EXPECT_TRUE(m_pane.rows().empty());
    EXPECT_TRUE(m_pane.items().empty());
    // Without a file the rows and items are emptied, but the caption is not counted anew: it stays
    // "Notes (1)" and does not become "Notes (0)".
    EXPECT_EQ(m_pane.button_text(), u"Notes (1)");
}

TEST_F(AnnotationsPaneTest, EachRowShowsThePictureOfItsKindBeforeItsText)
{
    // The kinds stand in the order of the picture list, so the first six rows use pictures 0 to 5
    // and the icons table below can be indexed by an item's image. The seventh kind has no picture
    // and gives -1.
    const AnnotationKind kinds[] = {ANNOTATION_BOOKMARK, ANNOTATION_CORRECTION, ANNOTATION_LINK,
        ANNOTATION_DRAWING, ANNOTATION_NOTE, ANNOTATION_HIGHLIGHT, AnnotationKind(0x200)};
    for (size_t i = 0; i < std::size(kinds); ++i)
        add(uint32_t(10 * (i + 1)), kinds[i], u"x");
    m_pane.reload(-1);
    m_pane.move(600, 0, 800, 500);
    m_pane.show(true);
    // The painting happens while messages are handled, so the surface is read after this.
    pump_messages();
    const Surface* screen = window_surface(m_view);
    ASSERT_NE(screen, nullptr);
    // The pane's pictures are the icons of the kinds, in the list's order.
    const uint32_t icons[] = {417, 304, 305, 416, 414, 415};
    ASSERT_NE(m_pane.images(), nullptr);
    ASSERT_EQ(m_pane.images()->count(), 6);
    for (size_t row = 0; row < std::size(kinds); ++row) {
        const int32_t image = m_pane.items()[row].image;
        SurfaceRef icon
            = image >= 0 ? load_icon_resource(icons[image], ANNOTATION_ICON_SIZE) : nullptr;
        // Positions are in the view's surface, hence the pane's left edge of 600. Vertically the
        // icon is centred in its row.
        const int32_t left = 600 + ANNOTATION_ICON_LEFT;
        const int32_t top = ANNOTATION_BUTTON_HEIGHT + int32_t(row) * ANNOTATION_ROW_HEIGHT
            + (ANNOTATION_ROW_HEIGHT - ANNOTATION_ICON_SIZE) / 2;
        int matching = 0, opaque = 0, blank = 0;
        for (int32_t y = 0; y < ANNOTATION_ICON_SIZE; ++y)
            for (int32_t x = 0; x < ANNOTATION_ICON_SIZE; ++x) {
                // The mask drops the top byte, so that colours are compared without alpha.
                const uint32_t shown = screen->pixel(left + x, top + y) & 0xFFFFFF;
                blank += shown == 0xFFFFFF;
                // Only fully opaque icon pixels are compared, because the others are mixed with
                // the background and their result depends on the blending.
                if (icon && icon->pixel(x, y) >> 24 == 0xFF) {
                    ++opaque;
                    matching += shown == (icon->pixel(x, y) & 0xFFFFFF);
                }
            }
        // A row with a picture must show every opaque pixel of it; a row without one must leave
        // the whole icon square white.
        if (icon) {
            EXPECT_EQ(matching, opaque) << "row " << row;
        } else {
            EXPECT_EQ(blank, ANNOTATION_ICON_SIZE * ANNOTATION_ICON_SIZE)
                << "a kind outside the table has no picture";
        }
        // The text follows the picture, not over it.
        int text_ink = 0;
        // Looks at a strip 12 pixels wide from where the text starts. One pixel that is not white
        // proves that the text "x" was drawn there.
        for (int32_t y = top; y < top + ANNOTATION_ICON_SIZE; ++y)
            for (int32_t x = 600 + ANNOTATION_TEXT_LEFT; x < 600 + ANNOTATION_TEXT_LEFT + 12; ++x)
                text_ink += (screen->pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_GT(text_ink, 0) << "row " << row << " shows no text after its picture";
    }
}

TEST_F(AnnotationsPaneTest, AListLongerThanThePaneScrollsAndEveryRowStaysReachable)
{
    std::vector<uint32_t> ids;
    for (int i = 0; i < 30; ++i)
        ids.push_back(add(uint32_t(10 * (i + 1)), ANNOTATION_BOOKMARK, u"row " + test_number(i)));
    m_pane.reload(-1);
    // Room for ten rows.
    m_pane.move(600, 0, 800, ANNOTATION_BUTTON_HEIGHT + 10 * ANNOTATION_ROW_HEIGHT);
    m_pane.show(true);
    pump_messages();
    // With 30 rows and room for 10, the highest possible top row is 20, the limit the steps below
    // run into.
    ASSERT_EQ(m_pane.visible_rows(), 10);
    EXPECT_EQ(m_pane.top_row(), 0);
    const WindowHandle w = m_pane.window();
    // The middle of a row as shown on the screen, counted from the top of the pane and not from
    // the start of the list.
    auto row_y = [](int shown) {
        return ANNOTATION_BUTTON_HEIGHT + shown * ANNOTATION_ROW_HEIGHT + ANNOTATION_ROW_HEIGHT / 2;
    };
    // The notches travel as a signed 16-bit number in the high word. The cast through uint16_t
    // keeps a negative value from spreading its sign into the bits above: with a delta of 120, one
    // notch down is 0xFF88 in that word.
    auto wheel = [&](int notches) {
        send_message(
            w, WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(notches * WHEEL_DELTA))) << 16, 0);
    };
    auto key = [&](uintptr_t vk) { send_message(w, WM_KEYDOWN, vk, 0); };
    // The pane is 200 pixels wide with the scroll bar at its right edge, so this x is the middle
    // of the bar.
    const int32_t bar_x = 200 - ANNOTATION_SCROLL_WIDTH / 2;
    // Each step starts from the state the one before left. A notch moves three rows. End shows
    // rows 20 to 29, Up to 28 needs no scrolling, and Page Up goes nine rows up to 19, which
    // becomes the top. Presses on the bar move ten rows and leave the selection alone. Twenty
    // notches would be 60 rows, so the top stops at 20.
    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t top, selected;
    } steps[] = {
        {"a notch towards the user", [&] { wheel(-1); }, 3, -1},
        {"a notch back", [&] { wheel(1); }, 0, -1},
        {"past the top", [&] { wheel(4); }, 0, -1},
        {"End selects the last row and shows it", [&] { key(VK_END); }, 20, 29},
        {"Up", [&] { key(VK_UP); }, 20, 28},
        {"Page Up", [&] { key(VK_PRIOR); }, 19, 19},
        {"Home", [&] { key(VK_HOME); }, 0, 0},
        {"a press below the thumb: a page down",
            [&] { send_message(w, WM_LBUTTONDOWN, 0, make_lparam(bar_x, row_y(9))); }, 10, 0},
        {"a press above it: a page up",
            [&] { send_message(w, WM_LBUTTONDOWN, 0, make_lparam(bar_x, row_y(0))); }, 0, 0},
        {"far past the end", [&] { wheel(-20); }, 20, 0},
    };
    for (const Step& st : steps) {
        st.act();
        EXPECT_EQ(m_pane.top_row(), st.top) << st.what;
        EXPECT_EQ(m_pane.selected_row(), st.selected) << st.what;
    }
    // The thumb dragged to the top shows the first rows again.
    send_message(w, WM_LBUTTONDOWN, 0, make_lparam(bar_x, 10 * ANNOTATION_ROW_HEIGHT + 20));
    // The press before this took hold of the thumb at the bottom of the bar. The move goes above
    // the bar's start, so the top row must stop at 0.
    send_message(w, WM_MOUSEMOVE, MK_LBUTTON, make_lparam(bar_x, 0));
    send_message(w, WM_LBUTTONUP, 0, make_lparam(bar_x, 0));
    EXPECT_EQ(m_pane.top_row(), 0) << "the thumb did not follow the drag";

    // A click on a row of the scrolled list goes to that row's annotation,
    // and a click on the scroll bar to none.
    wheel(-2);
    // Two notches of three rows make 6 the top row, so the third row shown, number 2 on the
    // screen, is row 8 of the list.
    ASSERT_EQ(m_pane.top_row(), 6);
    send_message(w, WM_LBUTTONDOWN, 0, make_lparam(20, row_y(2)));
    EXPECT_EQ(m_pane.selected_row(), 8);
    EXPECT_EQ(m_target.gone_to, (std::vector<uint32_t> {ids[8]}));
    EXPECT_EQ(m_pane.row_at(bar_x, row_y(2)), -1);

    // A filter that lists fewer rows than fit shows them from the first.
    add(5, ANNOTATION_NOTE, u"the note");
    // The list was scrolled to row 6, which a list of one note does not have; the top must return
    // to 0 or the note would be out of sight.
    ASSERT_TRUE(m_pane.command(40089));
    EXPECT_EQ(m_pane.top_row(), 0);
    EXPECT_EQ(m_pane.row_at(20, row_y(0)), 0);
}

TEST_F(AnnotationsPaneTest, AnEmptyListSaysSoInGrey)
{
    m_pane.move(600, 0, 800, 400);
    m_pane.show(true);
    // Reloads and repaints before counting, so both calls below see the file as it is then. Only
    // pixels of exactly this grey count, which leaves out the softened edges of the letters.
    auto grey_pixels = [&] {
        m_pane.reload(-1);
        pump_messages();
        const Surface* screen = window_surface(m_view);
        int n = 0;
        for (int32_t y = ANNOTATION_BUTTON_HEIGHT; y < 400; ++y)
            for (int32_t x = 600; x < 800; ++x)
                n += (screen->pixel(x, y) & 0xFFFFFF) == 0x999999;
        return n;
    };
    // A threshold well above zero, so that a few stray pixels do not pass for a line of text.
    EXPECT_GT(grey_pixels(), 30) << "the empty list says nothing";
    add(10, ANNOTATION_NOTE, u"n");
    EXPECT_EQ(grey_pixels(), 0) << "a listed row still shows the empty list's text";
}

TEST_F(AnnotationsPaneTest, TheButtonsMenuDropsWhenLetGoOverItAndItsChoiceFilters)
{
    // Stands in for the menu system: it records the popups and answers them with the command set
    // by answer_popup, so no real menu waits for a choice.
    FakeMenus menus;
    const WindowHandle w = shown_bookmark_and_note();
    const intptr_t on_button = make_lparam(20, ANNOTATION_BUTTON_HEIGHT / 2);
    // Pressed and let go elsewhere: no menu.
    send_message(w, WM_LBUTTONDOWN, 0, on_button);
    // The release at y 200 is below the button, which cancels the press.
    send_message(w, WM_LBUTTONUP, 0, make_lparam(20, 200));
    EXPECT_TRUE(menus.popups.empty());
    // Pressed: the menu waits for the release over the button.
    menus.answer_popup(40089);
    send_message(w, WM_LBUTTONDOWN, 0, on_button);
    EXPECT_TRUE(menus.popups.empty());
    send_message(w, WM_LBUTTONUP, 0, on_button);
    ASSERT_EQ(menus.popups.size(), 1u);
    // Below the button at its left edge, 4 pixels above its bottom.
    EXPECT_EQ(menus.popups[0].x, 600);
    EXPECT_EQ(menus.popups[0].y, ANNOTATION_BUTTON_HEIGHT - 4);
    // The order in which the menu lists the filters, with All first.
    EXPECT_EQ(menus.popups[0].commands,
        (std::vector<uint32_t> {40093, 40088, 40090, 40092, 40091, 40089, 40094}));
    // The fake menu's answer must have the same effect as the command sent directly: filter,
    // caption and rows all change.
    EXPECT_EQ(m_pane.filter(), ANNOTATION_NOTE);
    EXPECT_EQ(m_pane.button_text(), u"Notes (1)");
    EXPECT_EQ(rows(), (std::vector<std::u16string> {u"n1"}));

    // The row's menu: Delete takes the annotation the right click selected.
    menus.answer_popup(MENU_ANNOTATION_DELETE);
    // The filter now lists n1 alone, so a point 3 pixels below the button hits it. Its deletion
    // leaves no note, and the caption counts 0.
    send_message(w, WM_RBUTTONUP, 0, make_lparam(20, ANNOTATION_BUTTON_HEIGHT + 3));
    ASSERT_EQ(menus.popups.size(), 2u);
    EXPECT_EQ(menus.popups[1].commands,
        (std::vector<uint32_t> {MENU_ANNOTATION_OPEN, MENU_ANNOTATION_DELETE}));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(m_pane.button_text(), u"Notes (0)");
}

TEST_F(AnnotationsPaneTest, ARightClickBelowTheRowsOffersNoRowsMenuAndDeletesNothing)
{
    FakeMenus menus;
    const WindowHandle w = shown_bookmark_and_note();
    // The first row is selected by a click; the right click falls below
    // the last row.
    send_message(w, WM_LBUTTONDOWN, 0, make_lparam(20, ANNOTATION_BUTTON_HEIGHT + 3));
    send_message(w, WM_LBUTTONUP, 0, make_lparam(20, ANNOTATION_BUTTON_HEIGHT + 3));
    ASSERT_EQ(m_pane.selected_row(), 0);
    // No popup uses up this answer at the first right click, so it is still there for the second
    // one, over a row.
    menus.answer_popup(MENU_ANNOTATION_DELETE);
    send_message(w, WM_RBUTTONUP, 0, make_lparam(20, 380));
    EXPECT_TRUE(menus.popups.empty());
    // The click below the rows clears the selection. Had b1 stayed selected, a delete command
    // could still reach a row the user did not point at.
    EXPECT_EQ(m_pane.selected_row(), -1);
    EXPECT_EQ(rows(), (std::vector<std::u16string> {u"b1", u"n1"}));
    // Over a row the menu is that row's.
    send_message(w, WM_RBUTTONUP, 0, make_lparam(20, ANNOTATION_BUTTON_HEIGHT + 3));
    ASSERT_EQ(menus.popups.size(), 1u);
    // The second click selects the first row before its menu opens, so the waiting answer deletes
    // b1 and leaves n1.
    EXPECT_EQ(rows(), (std::vector<std::u16string> {u"n1"}));
}

TEST(AnnotationRowText, ALongTextIsCutToItsWidthAndEndsWithDots)
{
    // The surface only backs the device context for measuring text; nothing is drawn, so its size
    // does not matter.
    Surface s(10, 10);
    DeviceContext dc(&s, 0, 0, s.bounds());
    FontRef font = create_font(make_font(string_of(u"Tahoma"), 13, false, false, false));
    (void)dc.select_font(font);
    auto width_of = [&](const std::u16string& t) {
        int32_t cx = 0, cy = 0;
        EXPECT_TRUE(dc.text_extent(t.data(), int(t.size()), cx, cy));
        return cx;
    };
    const std::u16string long_text
        = u"A note that runs on well past the strip of the pane it is listed in";
    const std::u16string short_text = u"Short";
    // Covers both sides of the limit: a text as wide as the room stays whole, and one pixel less
    // than the long text needs already cuts it.
    struct Case {
        std::u16string text;
        int32_t width;
        bool cut;
    } cases[] = {
        {short_text, width_of(short_text), false}, // exactly fits
        {short_text, 200, false}, {long_text, 150, true},
        {long_text, width_of(long_text) - 1, true},
        {long_text, 2, true}, // room for nothing but the dots
    };
    for (const Case& c : cases) {
        const std::u16string shown = text_in_width(dc, c.text, c.width);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text) << c.width;
            continue;
        }
        ASSERT_GE(shown.size(), 3u) << c.width;
        EXPECT_EQ(shown.substr(shown.size() - 3), u"...") << c.width;
        // Apart from the three dots, what is shown must be the unchanged beginning of the text.
        EXPECT_EQ(c.text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0)
            << "the text's start is kept";
        // In a width of 2 not even the dots fit. They are returned all the same, so the check of
        // the width is left out for that case.
        if (c.width >= width_of(u"...")) {
            EXPECT_LE(width_of(shown), c.width) << c.width;
        }
    }
}

TEST_F(AnnotationsPaneTest, MovesAndShowsAsTheViewAsks)
{
    EXPECT_FALSE(m_pane.is_visible());
    // The arguments are left, top, right and bottom, not a size: 600 to 800 gives the width of 200
    // expected below.
    m_pane.move(600, 0, 800, 500);
    m_pane.show(true);
    EXPECT_TRUE(m_pane.is_visible());
    IntRect r;
    ASSERT_TRUE(get_client_rect(m_pane.window(), r));
    EXPECT_EQ(r.width(), 200);
    EXPECT_EQ(r.height(), 500);
    m_pane.show(false);
    EXPECT_FALSE(m_pane.is_visible());
}

} // namespace
} // namespace quil
