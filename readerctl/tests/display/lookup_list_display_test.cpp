// The lookup list of a result set with levels in a real GTK window on a
// private Xvfb display: a group chosen on the first level, its words on
// the second with the matches marked at their left. What the display shows
// must be what the headless window system draws for the same list.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "readerctl/lookup_list.h"
#include "readerctl/tests/marker_resources.h"
#include "testsupport/dictionary/level_tables_fixture.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

constexpr int W = 260, H = 220;
constexpr uint32_t MARK = 403;

// What the list asks of its window: an input line that draws nothing of
// its own (a native edit would be the display's).
class PlainHost : public LookupListHost {
public:
    struct Line : LookupInputLine {
        SharedWString value;
        Rect place;
        void set_text(const SharedWString& t) override { value = t; }
        SharedWString text() override { return value; }
        void set_active(bool) override { }
        Rect rect() override { return place; }
    };
    Line* line = nullptr;
    Rect view_rect() override { return {0, 0, W, H}; }
    std::unique_ptr<LookupInputLine> make_input_line(uint32_t, const Rect& r, Widget&) override
    {
        auto made = std::make_unique<Line>();
        made->place = r;
        line = made.get();
        return made;
    }
};

// The list in a window at (40, 30), gone down to the words of "second".
struct ListWindow {
    test::LevelTables tables;
    Ref<SearchResultSet> set = tables.marking_set();
    DrawingSurfaceWindow window {nullptr, true};
    PlainHost host;
    std::unique_ptr<LookupList> list;
    ~ListWindow()
    {
        if (list)
            list->detach();
        list.reset();
        set.reset();
    }
    bool open()
    {
        if (!window.create(nullptr, 40, 30, 40 + W, 30 + H, false))
            return false;
        list = std::make_unique<LookupList>(host, &window.root_widget());
        if (!list->set_parent(&window.root_widget()))
            return false;
        list->set_match_marker(int32_t(MARK), false);
        list->bind_result_set(set.get(), SharedWString(u"Groups%%%Words of %key"), SharedWString());
        Rect rest;
        list->layout({0, 0, W, H}, rest);
        if (!list->set_visible(true) || !host.line)
            return false;
        host.line->value = SharedWString(u"second");
        (void)list->key({KEY_CHAR, 0});
        (void)list->key({24, 0});
        window.show(true);
        return list->current_level() == 1;
    }
    // The words whose rows carry the mark in the picture.
    std::vector<std::string> marked(const Surface& picture)
    {
        std::vector<std::string> out;
        const ChunkArray<LookupRow>& rows = list->rows();
        for (uint32_t i = 0; i < rows.count(); ++i) {
            const int32_t h = list->row_height();
            if (test::red_pixels(&picture, {rows[i].rect.x, rows[i].rect.y, h, h}) > 50)
                out.push_back(tables.key(*tables.words, rows[i].entry));
        }
        return out;
    }
};

TEST(LookupListDisplay, AResultSetsMarksShowOnScreenAsHeadlessDrawsThem)
{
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
    std::vector<std::string> marked_on_screen;
    {
        ListWindow on_screen;
        ASSERT_TRUE(on_screen.open());
        WindowHandle h = on_screen.window.window_handle();
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
        ASSERT_EQ(on_screen.list->rows().count(), 6u);
        marked_on_screen = on_screen.marked(shown);
    }
    gtk_display_stop();
    display.stop();

    // Of the words of "second", those with an i.
    EXPECT_EQ(marked_on_screen, (std::vector<std::string> {"india", "juliet"}));
    ListWindow headless;
    ASSERT_TRUE(headless.open());
    pump_messages();
    const Surface* drawn = window_surface(headless.window.window_handle());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), W);
    ASSERT_EQ(shown.height(), H);
    const int differing = differing_pixels(shown, *drawn);
    const std::string out = quil::test::scratch_path("quil-lookup-list").string();
    if (differing || std::getenv("QUIL_KEEP_SCREENSHOTS")) {
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
    }
    EXPECT_EQ(differing, 0) << "pictures in " << out << "-*.png";
    set_resource_source(nullptr);
}

} // namespace
} // namespace quil
