// Page lists on a real display: a GTK window on a private Xvfb display
// shows a page surface with a SELECT whose "sql:" source runs on a
// dictionary's index; its pop-up list opens below it with the index's
// headwords, and the pop-up window, read back from the display server, must
// show what the headless window system draws for the same select. A list
// panel of the dictionary's rows (labels, italic and upright rows, the
// status line) on the same display is what headless draws too.
#include "browser/forms.h"
#include "browser/list_panel.h"
#include "browser/record_set_select.h"
#include "browser/tests/form_layout.h"
#include "database/search_result_set.h"
#include "database/select_language.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "testsupport/dictionary/search_fixture.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/window_widget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The page: its select's queries run on the fixture's dictionary index.
struct QueryPage : FormPage {
    // The dictionary index behind the page's queries. The page owns it, so each scene builds its
    // own copy and nothing carries over from the on-screen run to the headless one.
    test::SearchTables tables;
    // Scripts, control scripts and links do nothing here; the select's query is the one request
    // this page answers.
    bool run_script(ScriptObject*, const SharedWString&, SharedWString&) override { return false; }
    void run_control_script(
        ElementScriptObject&, int32_t, const SharedWString&, const Point&) override
    {
    }
    bool open_link(const SharedWString&) override { return false; }
    // Returns the status of execute_query unchanged, where 0 is success. On any other status out
    // is set to null, so a list left in it by the caller cannot pass for a result.
    int32_t run_select_query(const SharedWString& statement, Ref<EntryList>& out) override
    {
        Ref<SearchResultSet> results;
        const int32_t status
            = execute_query(statement.chars(), statement.length(), tables.doc.get(), results);
        out = status == 0 ? Ref<EntryList>(results) : nullptr;
        return status;
    }
};

// Builds the same page and open pop-up for both window systems. Members are destroyed in reverse
// order: the surface goes first, the page with its index last, after the document, the controls
// and the registry that were given pointers to their predecessors.
struct SelectScene {
    QueryPage page;
    FormRegistry registry;
    test::MemorySource source {
        u"<body><form name=f><select name=s src=\"sql:select * from words\"/></form>"};
    HtmlContentDocument doc;
    std::vector<Ref<ElementScriptObject>> controls;
    DrawingSurfaceWindow surface {nullptr, false};

    // Returns null as soon as a step fails. The pointer is borrowed: controls holds the reference,
    // so it is good only while the scene lives.
    RecordSetSelect* open()
    {
        if (!surface.create(nullptr, 40, 30, 40 + 400, 30 + 300, false))
            return nullptr;
        surface.show(true);
        // The page is registered before the forms are laid out, so the select made during layout
        // can reach run_select_query.
        registry.set_window_context(&page);
        doc.attach(&source, 0);
        doc.seek(0, false);
        // Exactly one control is required because the cast below is unchecked and relies on the
        // markup's single select with a "sql:" source.
        if (!test::lay_out_forms(doc, registry, 1, 100000, controls) || controls.size() != 1)
            return nullptr;
        auto& select = static_cast<RecordSetSelect&>(*controls[0]);
        // The font is fixed before measuring, since the select's natural size, and with it the
        // pop-up's expected place and width, follows from it.
        select.apply_font(FontSpec {16, 0x80, 1});
        select.set_page_surface(&surface.root_widget());
        ObjectSizing sizing;
        bool restyle = false;
        int32_t descent = 0, kept[2] = {0, 0};
        DrawingContext* dc = surface.root_widget().begin_draw(false);
        if (!dc || !select.measure_for_text(sizing, *dc, restyle, descent, kept))
            return nullptr;
        surface.root_widget().end_draw();
        (void)select.Widget::set_parent(&surface.root_widget());
        // The select takes the natural size just measured, with its corner at 30, 20 in the
        // surface.
        select.set_rectangle(
            {30, 20, sizing.natural.width, sizing.natural.height}, Colour::none(), 0);
        (void)select.show(true);
        select.paint(nullptr);
        return select.open_popup(true) ? &select : nullptr;
    }
    // This body runs before any member is destroyed, so the pop-up closes and the select leaves
    // its parent while the surface still exists. After an open that failed early there is no
    // control to undo.
    ~SelectScene()
    {
        if (!controls.empty()) {
            auto& select = static_cast<RecordSetSelect&>(*controls[0]);
            select.option_list().close_popup();
            select.Widget::detach();
        }
    }
};

TEST(SelectPopupDisplay, TheDropDownShowsTheIndexRowsAsHeadlessDrawsThem)
{
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());

    // These values outlive the block below, because the on-screen scene must be gone before GTK
    // stops.
    Surface shown;
    Rect placed, select_rect;
    size_t rows = 0;
    {
        SelectScene on_screen;
        RecordSetSelect* select = on_screen.open();
        ASSERT_NE(select, nullptr);
        SelectOptionList& list = select->option_list();
        ASSERT_TRUE(list.record_set_mode());
        WindowWidget* popup = list.popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup->own_window(), nullptr);
        // Reads the pop-up's own window, not the page surface, so only the list is compared.
        ASSERT_TRUE(test::wait_for_drawing(popup->own_window(), shown));
        placed = popup->placement_rect();
        select_rect = select->rectangle();
        rows = list.list().rows().size();
    }
    // GTK stops before the Xvfb display it is connected to. With it stopped, the next scene's
    // windows come from the headless system.
    gtk_display_stop();
    display.stop();

    // Below the select, as wide, with as many rows as ten lines hold.
    EXPECT_EQ(placed.y, select_rect.bottom() + 1);
    EXPECT_EQ(placed.width, select_rect.width);
    EXPECT_EQ(rows, 10u);

    SelectScene headless;
    RecordSetSelect* select = headless.open();
    ASSERT_NE(select, nullptr);
    pump_messages();
    // This is a pointer to the window's surface, so the headless scene stays in scope until the
    // comparison is done.
    const Surface* drawn = window_surface(select->option_list().popup()->own_window());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), drawn->width());
    ASSERT_EQ(shown.height(), drawn->height());
    // Counts pure black pixels, ignoring the top byte. Without this check two equally blank
    // pictures would pass.
    int inked = 0;
    for (int y = 0; y < drawn->height(); ++y)
        for (int x = 0; x < drawn->width(); ++x)
            inked += (drawn->pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(inked, 200); // the outline and the headwords
    // There is no tolerance: one differing pixel saves both pictures and fails the test.
    const int differing = differing_pixels(shown, *drawn);
    const std::string out = test::scratch_path("quil-select-display").string();
    if (differing) {
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
        ADD_FAILURE() << differing << " pixels differ; pictures in " << out << "-*.png";
    }
}

// A list panel of the index's rows in a window of its own.
struct PanelScene {
    test::SearchTables tables;
    DrawingSurfaceWindow surface {nullptr, false};
    // Declared after the surface and the tables, so it is destroyed before both.
    ListPanel panel {nullptr};
    bool open()
    {
        if (!surface.create(nullptr, 40, 30, 40 + 320, 30 + 240, false))
            return false;
        surface.show(true);
        (void)panel.set_parent(&surface.root_widget());
        (void)panel.show(true);
        Ref<SearchResultSet> results;
        // 19 is the length of the statement in characters. A zero status with no result set also
        // counts as failure.
        if (execute_query(u"select * from words", 19, tables.doc.get(), results) || !results)
            return false;
        panel.list().set_source(results);
        panel.set_title(SharedWString(u"My English Vocabulary List"));
        panel.set_footer(SharedWString(u"The word has been added to your list"));
        Rect rest;
        // The panel fills the whole 320 by 240 surface; nothing reads rest afterwards.
        panel.layout({0, 0, 320, 240}, rest);
        (void)panel.list().page_command(65);
        panel.list().select_row(1, LIST_PART_TEXT);
        // The window was shown before the panel had any content, so a repaint is requested once
        // everything is set.
        surface.root_widget().invalidate(nullptr);
        return true;
    }
    // Takes the panel off the root widget while the surface that owns that widget is still alive.
    ~PanelScene() { panel.detach(); }
};

TEST(PageListDisplay, TheListPanelOnScreenIsWhatHeadlessDraws)
{
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());
    Surface shown;
    size_t rows = 0;
    {
        PanelScene on_screen;
        ASSERT_TRUE(on_screen.open());
        // Here the panel is drawn inside the surface's window, so that whole window is read back.
        ASSERT_TRUE(test::wait_for_drawing(on_screen.surface.window_handle(), shown));
        rows = on_screen.panel.list().rows().size();
    }
    gtk_display_stop();
    display.stop();
    // Guards against a match between two panels without rows.
    EXPECT_GT(rows, 3u);

    PanelScene headless;
    ASSERT_TRUE(headless.open());
    pump_messages();
    const Surface* drawn = window_surface(headless.surface.window_handle());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), drawn->width());
    ASSERT_EQ(shown.height(), drawn->height());
    // The rows' navy text and the title and status boxes' frames.
    int navy = 0, frame = 0;
    for (int y = 0; y < drawn->height(); ++y)
        for (int x = 0; x < drawn->width(); ++x) {
            const uint32_t p = drawn->pixel(x, y) & 0xFFFFFF;
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // Blue must lead both other channels by more than 40. 0x000080 counts (128 against 0),
            // and so does its half blend with white, 0x8080C0 (192 against 168); the frame grey
            // 0x7F7F7F does not (127 against 167).
            navy += b > r + 40 && b > g + 40; // the text, smoothed at its edges
            frame += p == 0x7F7F7F;
        }
    EXPECT_GT(navy, 100);
    EXPECT_GT(frame, 100);
    const int differing = differing_pixels(shown, *drawn);
    // A different name from the select test's, so the pictures of one failure do not overwrite the
    // other's.
    const std::string out = test::scratch_path("quil-list-panel-display").string();
    if (differing) {
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
        ADD_FAILURE() << differing << " pixels differ; pictures in " << out << "-*.png";
    }
}

} // namespace
} // namespace quil
