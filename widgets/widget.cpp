// Widget tree: parent links, capture chain, hover hand-over, focus scopes,
// key hooks, layout chaining, painting order and coordinate mapping.
#include "widgets/widget.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace quil {

// Attaches to the widget's anchor, which its destructor kills, so get() turns null by itself. The
// old link is dropped first, so a null w simply leaves the reference empty.
void WidgetRef::set(Widget* w)
{
    m_ref.reset();
    m_widget = w;
    if (w)
        m_ref.attach(&w->anchor());
    // If the link did not come about, the raw pointer goes too: the two are set together or not at
    // all.
    if (!m_ref)
        m_widget = nullptr;
}

// ---- Widget ----

Widget::~Widget()
{
    // The destructors of derived classes have already run, so the virtual calls made from here
    // reach Widget's own versions: is_showable() is false and show() is not called.
    drop_key_hook();
    detach();
    // Last, so references taken by the focus and capture code while detaching still see this
    // widget.
    m_anchor.kill();
}

bool Widget::capture_mouse(bool hover)
{
    if (m_captured)
        return true;
    // Set before the parent is told, so a nested call for the same widget returns at once. The
    // parent's child_capture captures in its turn, which carries the capture up to the root; there
    // on_capture(true) ends the climb.
    m_captured = true;
    if (m_parent)
        m_parent->child_capture(this, hover);
    else
        on_capture(true);
    return true;
}

bool Widget::release_mouse(int flag)
{
    if (!m_captured)
        return false;
    if (m_parent)
        m_parent->child_release(this, flag);
    else
        on_capture(false);
    m_captured = false;
    return true;
}

void Widget::set_cursor(int kind)
{
    // Climbs until an override handles it; in a tree without one the request is dropped.
    if (m_parent)
        m_parent->set_cursor(kind);
}

DrawingContext* Widget::begin_draw(bool offscreen)
{
    return m_parent ? m_parent->begin_draw(offscreen) : nullptr;
}

bool Widget::end_draw()
{
    return m_parent ? m_parent->end_draw() : false;
}

bool Widget::set_focus()
{
    if (m_focused)
        return true;
    // For a container that is a focus scope this is the container itself, so a scope can hold
    // itself as its focused widget. key() and insert_text() test for that case.
    ContainerWidget* scope = find_focus_scope();
    if (!scope)
        return false;
    scope->set_active_child(this);
    return true;
}

bool Widget::kill_focus()
{
    if (!m_focused || !m_focus_scope)
        return false;
    // The scope then tries to give the focus back to the widget that had it before.
    m_focus_scope->clear_active_child(this);
    return true;
}

bool Widget::set_parent(ContainerWidget* new_parent)
{
    if (m_parent == new_parent)
        return true;
    // Done before detaching, while the parent link still stands, so the old parent hears through
    // child_activated that the focus is leaving.
    kill_focus();
    detach();
    if (!new_parent)
        return true;
    // Fails only when memory runs out; the widget then stays without a parent, its old place
    // already given up.
    if (!new_parent->add_child(this))
        return false;
    m_parent = new_parent;
    return true;
}

void Widget::detach()
{
    // Hiding and releasing the mouse come while the parent is still linked, since the release has
    // to travel up through it.
    if (is_showable())
        show(false);
    release_mouse(0);
    if (m_parent) {
        // The hook list lies at the root, which is found through m_parent, so this must precede
        // clearing the link.
        drop_key_hook();
        m_parent->remove_child(this);
        m_parent = nullptr;
        // With the link cut, a previously focused widget inside the detached branch no longer
        // finds this scope, and restore_focus will not choose it.
        kill_focus();
    }
}

// Null for a widget without a parent, so the root itself gets null here and not its own address;
// callers test m_parent first.
Widget* Widget::find_root()
{
    if (!m_parent)
        return nullptr;
    Widget* w = this;
    while (w->m_parent)
        w = w->m_parent;
    return w;
}

ContainerWidget* Widget::find_focus_scope()
{
    ContainerWidget* c = as_container() ? as_container() : m_parent;
    while (c && !c->is_focus_scope())
        c = c->m_parent;
    return c;
}

Widget* Widget::focus_widget()
{
    // A container's own focus comes first. Otherwise the enclosing scope's focused widget counts
    // only if it lies beneath this one; the walk starts at its parent, so a focused widget is not
    // reported as its own descendant.
    if (ContainerWidget* self = as_container(); self && self->focused_widget())
        return self->focused_widget();
    ContainerWidget* scope = find_focus_scope();
    if (!scope || scope == this || !scope->focused_widget())
        return nullptr;
    for (Widget* w = scope->focused_widget()->m_parent; w; w = w->m_parent)
        if (w == this)
            return scope->focused_widget();
    return nullptr;
}

bool Widget::request_key_hook(int32_t priority)
{
    if (!m_parent)
        return false;
    ContainerWidget* root = find_root()->as_container();
    return root && root->add_key_hook(this, priority);
}

void Widget::drop_key_hook()
{
    if (!m_parent)
        return;
    if (ContainerWidget* root = find_root()->as_container())
        root->remove_key_hook(this);
}

bool Widget::is_covered(const Rect& r)
{
    // At each level the siblings in front of this branch are tested, then those of the parent, up
    // to the root. The rectangle is passed unchanged to every level.
    for (Widget* w = this; w->m_parent; w = w->m_parent)
        if (w->m_parent->later_sibling_intersects(w, r))
            return true;
    return false;
}

Transform2D Widget::transform_to(bool include_own, bool stop_outside, Widget* target)
{
    Transform2D t;
    // With the widget as its own target, equal flags give the identity, include_own alone gives
    // its inner placement, and stop_outside alone gives the inverse of that.
    if (target == this) {
        if (include_own == stop_outside)
            return t;
        Transform2D inner;
        placement(inner, false);
        if (include_own)
            return inner;
        inner.inverse(t);
        return t;
    }
    if (include_own)
        placement(t, true);
    Widget* w = m_parent;
    // Adds the outer placement of each ancestor below the target. For a widget in A in target B
    // that is the widget's own (if asked), then A's, then B's inner one unless stop_outside. A
    // null target, or one that is not an ancestor, takes the climb through the root.
    for (; w && w != target; w = w->m_parent) {
        Transform2D outer, both;
        w->placement(outer, true);
        t.then(outer, both);
        t = both;
    }
    if (!stop_outside && w == target && w) {
        Transform2D inner, both;
        w->placement(inner, false);
        t.then(inner, both);
        t = both;
    }
    return t;
}

Point Widget::map_to(
    const Point& p, bool include_own, bool stop_outside, Widget* target, bool forward)
{
    Transform2D t = transform_to(include_own, stop_outside, target);
    if (!forward) {
        Transform2D inv;
        t.inverse(inv);
        t = inv;
    }
    return t.map_point(p);
}

bool Widget::path_to(Widget* descendant, std::vector<int32_t>& out)
{
    out.clear();
    // Indices are gathered from the bottom up and reversed at the end: the third child of the
    // first child pushes 2, then 0, and yields {0, 2}. The widget itself gives an empty path and
    // true; a widget outside this branch gives an empty path and false.
    for (Widget* w = descendant; w; w = w->m_parent) {
        if (w == this) {
            std::reverse(out.begin(), out.end());
            return true;
        }
        if (!w->m_parent)
            break;
        const auto& c = w->m_parent->children();
        out.push_back(int32_t(std::find(c.begin(), c.end(), w) - c.begin()));
    }
    out.clear();
    return false;
}

// The inverse of path_to; an empty path is this widget. Indices count from the back, so a path
// holds only until siblings are added or removed along it.
Widget* Widget::widget_at_path(const std::vector<int32_t>& path)
{
    Widget* w = this;
    for (int32_t index : path) {
        ContainerWidget* c = w->as_container();
        if (!c || index < 0 || size_t(index) >= c->children().size())
            return nullptr;
        w = c->children()[size_t(index)];
    }
    return w;
}

uint32_t Widget::remap_key_for_orientation(int orientation, uint32_t code)
{
    // Keeps the event and the modifier bits and drops everything above them, even when no turning
    // follows.
    code &= 0x7FF;
    uint32_t ev = code & 0xFF;
    if (ev < 1 || ev > 22 || orientation < 1 || orientation > 3)
        return code;
    struct Row {
        uint8_t ev, o1, o2, o3;
    };
    // Only the arrows turn with the view: Page Down, Page Up and the wheel
    // mean the next and the previous page whichever way the page is turned.
    static constexpr Row table[] = {{7, 9, 10, 8}, {8, 10, 9, 7}, {9, 8, 7, 10}, {10, 7, 8, 9},
        {21, 21, 22, 22}, {22, 22, 21, 21}};
    for (const Row& r : table)
        if (r.ev == ev) {
            // Only the low byte changes: Shift with Up, 0x107, becomes 0x109 in orientation 1,
            // Shift with Right, and 0x108 in orientation 3, Shift with Down.
            uint32_t to = orientation == 1 ? r.o1 : orientation == 2 ? r.o2 : r.o3;
            return (code & ~0xFFu) | to;
        }
    return code;
}

bool Widget::is_forward_key(uint32_t code)
{
    // The modifiers are masked off, so KEY_NEXT_FIELD, 0x401, counts as forward too.
    uint32_t ev = code & 0xFF;
    return ev == 1 || ev == 8 || ev == 9;
}

// ---- ContainerWidget ----

ContainerWidget::~ContainerWidget()
{
    // Children still attached (a handler destroyed their container during a
    // dispatch) are left without parent rather than with a dangling one.
    for (Widget* c : m_children) {
        c->m_parent = nullptr;
        c->m_captured = false;
    }
    // The focused widget may lie deeper than the direct children, so the loop above need not have
    // reached it. Its scope pointer is cleared here without calling on_focus.
    if (m_focus_widget && m_focus_widget != this && m_focus_widget->m_focus_scope == this) {
        m_focus_widget->m_focus_scope = nullptr;
        m_focus_widget->m_focused = false;
    }
    m_key_hooks.clear();
    m_children.clear();
    m_hover = nullptr;
    m_focus_widget = nullptr;
    m_prev_focus.reset();
}

bool ContainerWidget::on_capture(bool captured)
{
    if (captured)
        return true;
    if (m_hover && m_hover_captured) {
        // Cleared first, so the release_mouse at the end of child_release finds nothing held and
        // does not climb to the parent a second time.
        m_captured = false;
        child_release(m_hover, 0);
        return true;
    }
    return false;
}

bool ContainerWidget::hit_test(const Point& p)
{
    Widget* out;
    // Passes false so that a mere test leaves the hover state alone.
    return hit_child(p, out, false);
}

bool ContainerWidget::hit_child(const Point& p, Widget*& out, bool leave_when_missed)
{
    out = nullptr;
    // While a child holds the capture it gets every event, wherever the point lies.
    if (m_hover && m_hover_captured) {
        out = m_hover;
        return true;
    }
    WidgetRef self(this);
    Widget* hover = m_hover;
    // The hover child is asked once, here, and the answer reused in both passes. It gets no
    // precedence by this: a child in front of it that is hit still wins.
    bool hover_hit = hover && hover->hit_test(p);
    if (!self)
        return false;
    // The first pass asks only children with a layer above -128, the default; the second asks all
    // of them. Within a pass the search runs from the front, the end of the list, to the back.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = m_children.size(); i-- > 0;) {
            // A hit test may have shortened the list.
            if (i >= m_children.size())
                continue;
            Widget* c = m_children[i];
            if (pass == 0 && c->layer() <= -128)
                continue;
            if (c == hover) {
                if (hover_hit) {
                    out = c;
                    return true;
                }
                continue;
            }
            bool hit = c->hit_test(p);
            if (!self)
                return false;
            if (hit) {
                out = c;
                return true;
            }
        }
    }
    if (leave_when_missed && m_hover)
        set_hover(false);
    return false;
}

template <typename Fn> bool ContainerWidget::route(const Point& p, Fn fn)
{
    WidgetRef self(this);
    Widget* child;
    if (!hit_child(p, child, true) || !self)
        return false;
    if (child != m_hover) {
        Widget* old = m_hover;
        bool wanted = m_hover_wants_leave;
        WidgetRef keep(child);
        // Only a child whose set_hover(true) returned true is told that the pointer left.
        if (old && wanted)
            old->set_hover(false);
        if (!self || !keep)
            return false;
        // The new child is recorded before it is told, so calls it makes back into this container
        // find it as the hover child. Either handler may destroy the container or the child, hence
        // the test after each.
        m_hover = child;
        m_hover_captured = false;
        m_hover_wants_leave = false;
        bool wants = child->set_hover(true);
        if (!self || !keep)
            return false;
        m_hover_wants_leave = wants;
    }
    // Nothing of this object is touched after the handler, which may have destroyed it.
    return fn(child);
}

bool ContainerWidget::mouse_down(const Point& p)
{
    return route(p, [&](Widget* c) { return c->mouse_down(p); });
}

bool ContainerWidget::mouse_move(uint32_t buttons, const Point& p)
{
    return route(p, [&](Widget* c) { return c->mouse_move(buttons, p); });
}

bool ContainerWidget::mouse_up(const Point& p)
{
    return route(p, [&](Widget* c) { return c->mouse_up(p); });
}

bool ContainerWidget::set_hover(bool hovered)
{
    if (hovered)
        return false;
    if (!m_hover || m_hover_captured)
        return false;
    Widget* h = m_hover;
    // Forgotten before the call, since the child's handler may come back here or destroy this
    // container.
    m_hover = nullptr;
    m_hover_wants_leave = false;
    return h->set_hover(false);
}

bool ContainerWidget::key(const KeyEvent& e)
{
    WidgetRef self(this);
    // Hooks run from the end of the list, so the highest priority comes first.
    for (int64_t i = int64_t(m_key_hooks.size()) - 1; !m_key_hooks.empty() && i >= 0; --i) {
        // A hook that declined the key may have removed others, so the index is brought back
        // inside the list.
        i = std::min<int64_t>(i, int64_t(m_key_hooks.size()) - 1);
        Widget* w = m_key_hooks[size_t(i)].widget;
        if (w->key(e))
            return true;
        if (!self)
            return false;
    }
    Widget* w = m_focus_widget;
    // The key climbs from the focused widget to just below this container. Stopping at this keeps
    // a scope that is its own focused widget from calling itself without end.
    while (w && w != this) {
        WidgetRef wr(w);
        if (w->key(e))
            return true;
        if (!wr || !self)
            return false;
        w = w->parent();
    }
    return false;
}

bool ContainerWidget::insert_text(const char16_t* text, int32_t length)
{
    Widget* w = m_focus_widget;
    return w && w != this && w->insert_text(text, length);
}

void ContainerWidget::sibling_area_notice(const Rect& r, int32_t value)
{
    // A copy, because a handler may add or remove children, which would invalidate the iteration.
    std::vector<Widget*> list = m_children;
    for (Widget* c : list)
        c->sibling_area_notice(r, value);
}

void ContainerWidget::on_orientation(int orientation)
{
    std::vector<Widget*> list = m_children;
    for (Widget* c : list)
        c->on_orientation(orientation);
}

void ContainerWidget::close_popups(void* argument)
{
    WidgetRef self(this);
    for (size_t i = 0; self && i < m_children.size(); ++i)
        m_children[i]->close_popups(argument);
}

void ContainerWidget::layout(const Rect& available, Rect& remaining)
{
    Rect r = available;
    for (size_t i = 0; i < m_children.size(); ++i) {
        Rect out;
        // What a child leaves over is what the next one gets, starting with the furthest back.
        // Without children the whole area remains.
        m_children[i]->layout(r, out);
        r = out;
    }
    remaining = r;
}

bool ContainerWidget::intersects(const Rect& r)
{
    for (Widget* c : m_children)
        if (c->intersects(r))
            return true;
    return false;
}

bool ContainerWidget::later_sibling_intersects(Widget* child, const Rect& r)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return false;
    for (++it; it != m_children.end(); ++it)
        if ((*it)->intersects(r))
            return true;
    return false;
}

void ContainerWidget::child_capture(Widget* child, bool hover)
{
    if (m_hover && m_hover_captured && m_hover != child) {
        Widget* other = m_hover;
        other->m_captured = false;
        // This also gives up the container's own capture up the tree; capture_mouse below takes it
        // again.
        child_release(other, m_hover_wants_leave ? 1 : 0);
    } else if (m_hover && m_hover != child && m_hover_wants_leave) {
        m_hover->set_hover(false);
    }
    // The state is complete before the child's handlers run. Its wish for a leave notice is known
    // only once set_hover returns, and without hover no notice is owed.
    m_hover = child;
    m_hover_captured = true;
    m_hover_wants_leave = false;
    m_hover_wants_leave = hover ? child->set_hover(true) : false;
    child->on_capture(true);
    // Makes each ancestor record this branch as its captured child, so that later events find
    // their way down to it.
    capture_mouse(false);
}

void ContainerWidget::child_release(Widget* child, int flag)
{
    m_hover_captured = false;
    WidgetRef self(this);
    WidgetRef keep(child);
    // The leave notice precedes the loss of capture; either handler may destroy the child, so the
    // reference is tested again each time.
    if (m_hover == child && m_hover_wants_leave)
        child->set_hover(false);
    if (keep) {
        child->on_capture(false);
        if (keep)
            child->m_captured = false;
    }
    if (!self)
        return;
    if (m_hover == child) {
        m_hover = nullptr;
        m_hover_wants_leave = false;
    }
    release_mouse(0);
}

void ContainerWidget::activate(Widget* w, bool on)
{
    WidgetRef self(this);
    WidgetRef wr(w);
    if (on) {
        // Scope and focused widget are set before on_focus so the handler can read them. The
        // focused flag follows only if the handler neither destroyed anything nor moved the focus
        // elsewhere.
        w->m_focus_scope = this;
        m_focus_widget = w;
        w->on_focus(true);
        if (self && wr && m_focus_widget == w) {
            w->m_focused = true;
            if (w->m_parent)
                w->m_parent->child_activated(w, nullptr, true);
        }
        return;
    }
    w->on_focus(false);
    if (wr) {
        w->m_focused = false;
        if (w->m_parent)
            w->m_parent->child_activated(w, nullptr, false);
        if (wr)
            w->m_focus_scope = nullptr;
    }
    // A handler may already have given the focus to another widget, which must then stay.
    if (self && m_focus_widget == w)
        m_focus_widget = nullptr;
}

void ContainerWidget::set_active_child(Widget* w)
{
    WidgetRef target(w);
    if (Widget* old = m_focus_widget) {
        WidgetRef oldref(old);
        activate(old, false);
        // Remembered for restore_focus, unless it is a widget that can be hidden and is hidden
        // now.
        if (oldref && !(old->is_showable() && !old->is_shown()))
            m_prev_focus.set(old);
    }
    // The old widget's handlers may have destroyed the new one.
    if (target)
        activate(w, true);
}

void ContainerWidget::clear_active_child(Widget* w)
{
    WidgetRef self(this);
    activate(w, false);
    if (self)
        restore_focus(w);
}

void ContainerWidget::child_activated(Widget* w, Widget* via, bool active)
{
    // Passes the notice up with this container as the branch it came through, and stops below the
    // next focus scope.
    if (parent() && !parent()->is_focus_scope())
        parent()->child_activated(w, this, active);
}

void ContainerWidget::restore_focus(Widget* except)
{
    if (m_focus_widget)
        return;
    Widget* w = m_prev_focus.get();
    if (!w)
        return;
    // The memory serves once: a candidate that is refused below, being hidden, excepted or moved
    // to another scope, is forgotten as well.
    m_prev_focus.reset();
    if (w == except || w->find_focus_scope() != this || (w->is_showable() && !w->is_shown()))
        return;
    activate(w, true);
}

// Unlike clear_active_child this leaves the scope without focus, but remembers the widget so that
// restore_focus can bring it back.
void ContainerWidget::blur()
{
    Widget* w = m_focus_widget;
    if (!w)
        return;
    WidgetRef wr(w);
    activate(w, false);
    if (wr && !(w->is_showable() && !w->is_shown()))
        m_prev_focus.set(w);
}

bool ContainerWidget::add_child(Widget* w)
{
    int32_t z = w->z_order();
    // Keeps the list in descending z_order, highest furthest back. Among equals the newcomer goes
    // behind: a new 3 in {5, 3, 3} lands at index 1.
    auto it = std::find_if(
        m_children.begin(), m_children.end(), [z](Widget* c) { return c->z_order() <= z; });
    try {
        m_children.insert(it, w);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ContainerWidget::remove_child(Widget* w)
{
    m_children.erase(std::remove(m_children.begin(), m_children.end(), w), m_children.end());
    // Only the hover state is mended here, without notices; key hook and focus are dealt with in
    // detach().
    if (m_hover == w) {
        m_hover = nullptr;
        m_hover_captured = false;
        m_hover_wants_leave = false;
    }
}

void ContainerWidget::paint_children(const Rect* r)
{
    WidgetRef self(this);
    // The list is read afresh each round because painting may change it or destroy the container.
    // A null rectangle paints every child.
    for (size_t i = 0; self && i < m_children.size(); ++i) {
        Widget* c = m_children[i];
        if (!r || c->intersects(*r)) {
            c->paint(r);
            if (self)
                after_child_paint();
        }
    }
}

bool ContainerWidget::add_key_hook(Widget* w, int32_t priority)
{
    for (size_t i = 0; i < m_key_hooks.size(); ++i)
        if (m_key_hooks[i].widget == w) {
            // Asking again with the same priority keeps the place; another priority moves the
            // hook.
            if (m_key_hooks[i].priority == priority)
                return true;
            m_key_hooks.erase(m_key_hooks.begin() + ptrdiff_t(i));
            break;
        }
    try {
        // Equal priorities queue behind one another, and as key() runs from the end, the latest is
        // asked first. In {1, 5, 5} a new 5 goes last and a new 3 to index 1. Priority 256 goes to
        // the end whatever is there.
        if (priority == 256 || m_key_hooks.empty() || m_key_hooks.back().priority <= priority) {
            m_key_hooks.push_back({priority, w});
        } else {
            auto it = std::find_if(m_key_hooks.begin(), m_key_hooks.end(),
                [priority](const KeyHook& h) { return h.priority > priority; });
            m_key_hooks.insert(it, {priority, w});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ContainerWidget::remove_key_hook(Widget* w)
{
    m_key_hooks.erase(std::remove_if(m_key_hooks.begin(), m_key_hooks.end(),
                          [w](const KeyHook& h) { return h.widget == w; }),
        m_key_hooks.end());
}

} // namespace quil
