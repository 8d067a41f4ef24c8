// What marks and runs do on a real drawing context: a mark box draws its
// outline in its colour (red for colour number 0), a box without annotation
// draws nothing, and a text run measures in the current font.
#include <gtest/gtest.h>

#include "layout/annotation_marks.h"
#include "layout/content_flow.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

namespace quil {
namespace {

constexpr uint32_t WHITE = 0xFFFFFFFFu;

struct Window {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    Window()
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 40, 30, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
    }
    uint32_t at(int x, int y) const
    {
        return platform::window_surface(surface.window_handle())->pixel(x, y);
    }
};

TEST(MarkBoxDrawing, OutlineInTheColourNumber)
{
    struct Case {
        const char* what;
        uint32_t annotation;
        uint8_t flags;
        uint32_t pixel;
    };
    const Case cases[] = {
        {"number 0 draws red", 3, 0, 0xFFFF0000u},
        {"number 3 draws blue", 3, 3, 0xFF0000FFu},
        {"no annotation draws nothing", ANNOTATION_NO_RECORD, 3, WHITE},
    };
    for (const Case& c : cases) {
        Window w;
        w.dc.begin_draw(false);
        MarkBox {Rect {5, 5, 10, 8}, c.annotation, c.flags}.draw(w.dc);
        w.dc.end_draw();
        EXPECT_EQ(w.at(5, 5), c.pixel) << c.what; // the outline
        EXPECT_EQ(w.at(5, 12), c.pixel) << c.what;
        EXPECT_EQ(w.at(9, 9), WHITE) << c.what; // not filled
    }
}

TEST(TextRunMeasure, InTheCurrentFont)
{
    Window w;
    w.dc.begin_draw(false);
    w.dc.set_font({-16, 0, 2});
    TextRun one, three;
    one.text = SharedWString(u"W");
    three.text = SharedWString(u"WWW");
    ASSERT_TRUE(one.measure(w.dc));
    ASSERT_TRUE(three.measure(w.dc));
    w.dc.end_draw();
    EXPECT_GT(one.width, 0);
    EXPECT_GT(one.height, 0);
    EXPECT_EQ(three.width, 3 * one.width);
    EXPECT_EQ(three.height, one.height);
}

} // namespace
} // namespace quil
