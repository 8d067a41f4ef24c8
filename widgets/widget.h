// The windowless widget tree: every element the reader draws inside one of
// its own windows is a Widget; the widgets of a window form a tree whose
// root (a DrawingContext) owns the window. The tree routes pointer events
// by hit testing in z-order with capture and hover hand-over, keeps the
// keyboard focus per focus scope, offers keys to hooks and then up the
// focus chain, chains layout, paints back to front and maps coordinates.
// User-interface thread only; handlers may destroy their own widget, so
// every dispatch loop holds weak references.
#pragma once

#include "core/util/geometry.h"
#include "core/util/weak_ref.h"

#include <cstdint>
#include <vector>

namespace quil {

class ContainerWidget;
class DrawingContext;
class Widget;

// The input event widgets receive: the event in the low byte of the code,
// 0x100 Shift, 0x200 Control, 0x400 a focus-moving variant.
struct KeyEvent {
    uint32_t code = 0;
    char16_t character = 0;
};

constexpr uint32_t KEY_PAGE_DOWN = 1, KEY_PAGE_UP = 2, KEY_WHEEL_TOWARD = 3, KEY_WHEEL_AWAY = 4,
                   KEY_UP = 7, KEY_DOWN = 8, KEY_RIGHT = 9, KEY_LEFT = 10, KEY_SPACE = 12,
                   KEY_BACKSPACE = 14, KEY_HOME = 16, KEY_END = 17, KEY_ESCAPE = 19,
                   KEY_DELETE = 20, KEY_ENTER = 24, KEY_CHAR = 26, KEY_NEXT_FIELD = 0x401,
                   KEY_PREVIOUS_FIELD = 0x402;
// From a native edit field: the wheel towards and away from the user, and
// an Enter that no widget took as KEY_ENTER.
constexpr uint32_t KEY_EDIT_WHEEL_TOWARD = 5, KEY_EDIT_WHEEL_AWAY = 6, KEY_EDIT_ENTER = 18;
constexpr uint32_t KEY_SHIFT = 0x100, KEY_CONTROL = 0x200, KEY_FOCUS_MOVE = 0x400;

// A weak link to a widget: reads null once the widget is destroyed.
class WidgetRef {
public:
    WidgetRef() = default;
    explicit WidgetRef(Widget* w) { set(w); }
    WidgetRef(const WidgetRef&) = delete;
    WidgetRef& operator=(const WidgetRef&) = delete;
    void set(Widget* w);
    void reset()
    {
        m_ref.reset();
        m_widget = nullptr;
    }
    Widget* get() const { return m_ref ? m_widget : nullptr; }
    explicit operator bool() const { return get() != nullptr; }

private:
    WeakRef m_ref;
    Widget* m_widget = nullptr;
};

class Widget {
public:
    Widget() = default;
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;
    virtual ~Widget();

    virtual ContainerWidget* as_container() { return nullptr; }
    virtual bool capture_mouse(bool hover);
    virtual bool release_mouse(int flag);
    virtual bool on_capture(bool captured) { return false; }
    virtual bool is_showable() { return false; }
    virtual bool show(bool visible) { return false; }
    virtual bool is_shown() { return false; }
    virtual bool hit_test(const Point& p) = 0;
    virtual bool mouse_down(const Point& p) { return false; }
    virtual bool mouse_move(uint32_t buttons, const Point& p) { return false; }
    virtual bool mouse_up(const Point& p) { return false; }
    virtual bool set_hover(bool hovered) { return false; }
    virtual bool key(const KeyEvent& e) { return false; }
    virtual bool insert_text(const char16_t* text, int32_t length) { return false; }
    virtual void sibling_area_notice(const Rect& r, int32_t value) { }
    virtual void on_orientation(int orientation) { }
    virtual void close_popups(void* argument) { }
    virtual void paint(const Rect* r) { }
    virtual void do_command(int command) { }
    virtual bool is_command_enabled(int command) { return false; }
    virtual bool is_command_checked(int command) { return false; }
    virtual void set_cursor(int kind);
    virtual DrawingContext* begin_draw(bool offscreen);
    virtual bool end_draw();
    virtual void placement(Transform2D& out, bool outer) { out = Transform2D(); }
    virtual bool set_focus();
    virtual bool kill_focus();
    virtual void on_focus(bool focused) { }
    virtual bool is_focus_scope() { return false; }
    virtual void show_focus(bool shown) { }
    virtual void layout(const Rect& available, Rect& remaining) = 0;
    virtual bool intersects(const Rect& r) { return true; }
    virtual bool get_own_area(Rect& out) { return false; }
    virtual int32_t z_order() = 0;
    virtual int32_t layer() { return -128; }
    virtual void show_offset(int32_t reserved, int32_t offset) { }

    bool set_parent(ContainerWidget* new_parent);
    void detach();
    Widget* find_root();
    ContainerWidget* find_focus_scope();
    Widget* focus_widget();
    bool request_key_hook(int32_t priority);
    void drop_key_hook();
    bool is_covered(const Rect& r);
    Transform2D transform_to(bool include_own, bool stop_outside, Widget* target);
    Point map_to(const Point& p, bool include_own, bool stop_outside, Widget* target, bool forward);
    bool path_to(Widget* descendant, std::vector<int32_t>& out);
    Widget* widget_at_path(const std::vector<int32_t>& path);
    static uint32_t remap_key_for_orientation(int orientation, uint32_t code);
    // Page Down, Down or Right (whatever the modifiers): a key that moves forward.
    static bool is_forward_key(uint32_t code);

    ContainerWidget* parent() const { return m_parent; }
    ContainerWidget* focus_scope() const { return m_focus_scope; }
    bool is_focused() const { return m_focused; }
    bool is_captured() const { return m_captured; }
    bool is_laid_out() const { return m_laid_out; }
    void set_laid_out(bool on) { m_laid_out = on; }
    WeakRefList& anchor() { return m_anchor; }

protected:
    bool m_captured = false;

private:
    friend class ContainerWidget;
    WeakRefList m_anchor;
    bool m_laid_out = false;
    ContainerWidget* m_focus_scope = nullptr;
    bool m_focused = false;
    ContainerWidget* m_parent = nullptr;
};

class ContainerWidget : public Widget {
public:
    ContainerWidget() = default;
    ~ContainerWidget() override;

    ContainerWidget* as_container() override { return this; }
    bool on_capture(bool captured) override;
    bool hit_test(const Point& p) override;
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    bool set_hover(bool hovered) override;
    bool key(const KeyEvent& e) override;
    // Text from the input method goes to the focused child.
    bool insert_text(const char16_t* text, int32_t length) override;
    void sibling_area_notice(const Rect& r, int32_t value) override;
    void on_orientation(int orientation) override;
    void close_popups(void* argument) override;
    void paint(const Rect* r) override { paint_children(r); }
    void layout(const Rect& available, Rect& remaining) override;
    bool intersects(const Rect& r) override;
    int32_t z_order() override { return 0; }

    virtual bool later_sibling_intersects(Widget* child, const Rect& r);
    virtual void child_capture(Widget* child, bool hover);
    virtual void child_release(Widget* child, int flag);
    virtual void set_active_child(Widget* w);
    virtual void clear_active_child(Widget* w);
    virtual void child_activated(Widget* w, Widget* via, bool active);
    virtual void after_child_paint() { }

    bool add_child(Widget* w);
    void remove_child(Widget* w);
    bool hit_child(const Point& p, Widget*& out, bool leave_when_missed);
    void paint_children(const Rect* r);
    void activate(Widget* w, bool on);
    void blur();
    void restore_focus(Widget* except);
    bool add_key_hook(Widget* w, int32_t priority);
    void remove_key_hook(Widget* w);

    const std::vector<Widget*>& children() const { return m_children; }
    Widget* hover_child() const { return m_hover; }
    bool hover_captured() const { return m_hover_captured; }
    Widget* focused_widget() const { return m_focus_widget; }
    Widget* previous_focus() const { return m_prev_focus.get(); }
    struct KeyHook {
        int32_t priority;
        Widget* widget;
    };
    const std::vector<KeyHook>& key_hooks() const { return m_key_hooks; }

private:
    template <typename Fn> bool route(const Point& p, Fn fn);

    Widget* m_hover = nullptr;
    bool m_hover_captured = false;
    bool m_hover_wants_leave = false;
    Widget* m_focus_widget = nullptr;
    WidgetRef m_prev_focus;
    std::vector<KeyHook> m_key_hooks; // ascending priority
    std::vector<Widget*> m_children; // index 0 lies furthest back
};

} // namespace quil
