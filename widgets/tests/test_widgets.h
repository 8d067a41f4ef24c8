// Widgets for the tests: a rectangle that logs what reaches it.
#pragma once

#include "widgets/drawing_context.h"

#include <functional>
#include <string>
#include <vector>

namespace quil::test {

struct EventLog {
    std::vector<std::string> lines;
    void add(const std::string& s) { lines.push_back(s); }
    std::string joined() const
    {
        std::string out;
        for (const auto& l : lines)
            out += (out.empty() ? "" : " ") + l;
        return out;
    }
    void clear() { lines.clear(); }
};

class Box : public Widget {
public:
    Box(std::string name, EventLog* log, Rect area, int32_t z = 0, int32_t layer = -128)
        : m_name(std::move(name))
        , m_log(log)
        , m_area(area)
        , m_z(z)
        , m_layer(layer)
    {
    }
    bool hit_test(const Point& p) override { return m_area.contains(p); }
    // note() returns true, so a press, move or release counts as handled.
    bool mouse_down(const Point& p) override { return note("down"); }
    bool mouse_move(uint32_t, const Point&) override { return note("move"); }
    bool mouse_up(const Point&) override { return note("up"); }
    bool set_hover(bool on) override
    {
        note(on ? "enter" : "leave");
        return wants_leave;
    }
    bool key(const KeyEvent& e) override
    {
        note("key");
        // A key function set by the test decides the answer; consumes_keys counts only without
        // one.
        if (on_key)
            return on_key(e);
        return consumes_keys;
    }
    void on_focus(bool on) override { note(on ? "focus" : "blur"); }
    bool on_capture(bool on) override
    {
        note(on ? "captured" : "released");
        return false;
    }
    void paint(const Rect*) override
    {
        note("paint");
        if (on_paint)
            on_paint();
    }
    void layout(const Rect& available, Rect& remaining) override
    {
        // Takes a strip from the top and passes on the rest: with take_height 20, a room of {0, 0,
        // 100, 80} leaves {0, 20, 100, 60}. At the default of 0 the box becomes empty in height.
        m_area = {available.x, available.y, available.width, take_height};
        remaining = {available.x, available.y + take_height, available.width,
            available.height - take_height};
    }
    bool intersects(const Rect& r) override { return m_area.overlaps(r); }
    int32_t z_order() override { return m_z; }
    int32_t layer() override { return m_layer; }
    bool is_showable() override { return showable; }
    bool is_shown() override { return shown; }

    const Rect& area() const { return m_area; }
    bool wants_leave = false;
    bool consumes_keys = false;
    bool showable = false, shown = true;
    int32_t take_height = 0;
    std::function<bool(const KeyEvent&)> on_key;
    std::function<void()> on_paint;

private:
    // Without a log nothing is recorded, but the result is still true.
    bool note(const char* what)
    {
        if (m_log)
            m_log->add(m_name + ":" + what);
        return true;
    }
    std::string m_name;
    // Not owned and may be null; a log that is given must outlive the box.
    EventLog* m_log;
    Rect m_area;
    int32_t m_z, m_layer;
};

// A container with its own area for hit tests of nested trees.
class Group : public ContainerWidget {
public:
    bool is_focus_scope() override { return scope; }
    bool scope = false;
};

} // namespace quil::test
