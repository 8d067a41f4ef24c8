// The voice recorder's buttons as plain figures drawn on the button.
#include "readerctl/recorder_figures.h"

#include "widgets/drawing_context.h"

namespace quil {

namespace {

// A recorder button drawn as its sign: a red disc to record, a black square
// to stop, a green triangle to play, on a light face with a frame.
class RecorderFigure : public RecorderIcon {
public:
    explicit RecorderFigure(int32_t id)
        : m_id(id)
    {
    }
    void draw(DrawingContext& dc, const Rect& r) override
    {
        dc.set_line_colour(Colour::rgb(128, 128, 128));
        dc.set_fill_colour(Colour::rgb(236, 236, 236));
        dc.draw_rect(r, true);
        const int32_t cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        const int32_t half = r.width / 4;
        if (m_id == RecorderControl::ICON_RECORD) {
            dc.set_line_colour(Colour::rgb(200, 0, 0));
            dc.set_fill_colour(Colour::rgb(200, 0, 0));
            dc.draw_circle(Point {cx, cy}, half, true);
        } else if (m_id == RecorderControl::ICON_STOP) {
            dc.set_line_colour(Colour::rgb(0, 0, 0));
            dc.set_fill_colour(Colour::rgb(0, 0, 0));
            dc.draw_rect(Rect {cx - half, cy - half, 2 * half, 2 * half}, true);
        } else {
            // A triangle pointing right, drawn as lines of falling length.
            dc.set_line_colour(Colour::rgb(0, 140, 0));
            for (int32_t i = 0; i <= half; ++i) {
                const int32_t x = cx - half + 2 * i;
                dc.draw_line(Point {x, cy - half + i}, Point {x, cy + half - i + 1});
                dc.draw_line(Point {x + 1, cy - half + i}, Point {x + 1, cy + half - i + 1});
            }
        }
    }

private:
    int32_t m_id;
};

} // namespace

std::unique_ptr<RecorderIcon> RecorderFigures::load_view_picture(int32_t id)
{
    if (id != RecorderControl::ICON_RECORD && id != RecorderControl::ICON_STOP
        && id != RecorderControl::ICON_PLAY)
        return nullptr;
    return std::make_unique<RecorderFigure>(id);
}

} // namespace quil
