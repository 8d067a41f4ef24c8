// The frame's query list page in the reader controller's window on a
// private Xvfb display: a select that lists every word and marks the ones
// starting with "a", drawn by the window's own paint through the
// auto-scroller's page buffer.
#include "browser/view_commands.h"
#include "database/book_index_tables.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "readerctl/lookup_list.h"
#include "readerctl/lookup_list_page.h"
#include "readerctl/tests/controller_fixture.h"
#include "readerctl/tests/marker_resources.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"
#include "testsupport/dictionary/level_tables_fixture.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/auto_scroller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

constexpr uint32_t MARK = 403;
// The rows of the query's words that the page marks.
const std::vector<std::string> MARKED = {"ab", "abbey", "able"};

TEST(LookupPageDisplay, AFramesQueryListPageShowsItsMarksOnScreen)
{
    install_book_index_tables();
    test::MarkerResources resources(MARK);
    ASSERT_FALSE(resources.png.empty());
    set_resource_source(&resources);
    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());
    Surface shown;
    std::vector<std::string> rows, marked;
    {
        test::ControllerRig rig;
        const std::string book = rig.folder.write("dict.prc", test::dictionary_book(true, true));
        rig.open(book);
        ViewCommand command(COMMAND_ATOM_SQL_SEARCH, COMMAND_ATOM_DOCUMENT);
        ASSERT_GE(command.add_argument(
                      SharedWString(u"select * from words __qst_bwhere words like 'a%'"), 0),
            0);
        ASSERT_GE(command.add_argument(SharedWString(u"Words"), 0), 0);
        OebLink link;
        ASSERT_TRUE(link.parse(test::wide(book), true));
        ASSERT_TRUE(rig.frame->open_link_with_command(link, command));
        auto* page = dynamic_cast<LookupListContent*>(rig.frame->owned_content());
        ASSERT_NE(page, nullptr);
        page->set_bullet(int32_t(MARK), false);
        // The page reaches the window through the auto-scroller's page
        // buffer, as in a viewer window (the rig's own scroller only
        // records commands).
        rig.surface.root_widget().set_auto_scroller(nullptr);
        AutoScroller scroller;
        (void)scroller.attach(rig.surface.root_widget(), *rig.controller,
            test::ControllerRig::WIDTH, test::ControllerRig::HEIGHT);
        WindowHandle h = rig.surface.window_handle();
        // What a viewer window's paint does: the window's area drawn again
        // into the buffer and copied back.
        const int drawn_before = gtk_draw_count(h);
        scroller.repaint(
            scroller.convert_rect({0, 0, test::ControllerRig::WIDTH, test::ControllerRig::HEIGHT}));
        scroller.flush();
        // The rows and the marks the display shows of them.
        LookupList& list = page->list();
        auto read_marks = [&] {
            rows.clear();
            marked.clear();
            for (uint32_t i = 0; i < list.rows().count(); ++i) {
                const LookupRow& row = list.rows()[i];
                SharedWString key;
                list.current_table()->key_text(row.entry, key);
                rows.push_back(test::narrow(key));
                const int32_t side = list.row_height();
                if (test::red_pixels(&shown, {row.rect.x, row.rect.y, side, side}) > 50)
                    marked.push_back(rows.back());
            }
        };
        const bool captured = test::pump_until(
            "a drawing after the repaint", [&] { return gtk_draw_count(h) > drawn_before; });
        (void)test::pump_until("the marks on the display", [&] {
            if (!gtk_capture_window(h, shown))
                return false;
            read_marks();
            return marked == MARKED;
        });
        scroller.detach();
        ASSERT_TRUE(captured);
    }
    gtk_display_stop();
    display.stop();
    const std::string out = quil::test::scratch_path("quil-lookup-page").string();
    if (std::getenv("QUIL_KEEP_SCREENSHOTS"))
        save_png(shown, out + "-screenshot.png");
    EXPECT_EQ(rows, (std::vector<std::string> {"ab", "abbey", "able", "bat", "cat"}));
    EXPECT_EQ(marked, MARKED) << out;
    set_resource_source(nullptr);
}

} // namespace
} // namespace quil
