// The window widget: placement from its owner, showing as a pop-up window,
// hiding, closing when the pointer leaves, and the turned view of a pop-up
// over a turned page.
#include "widgets/window_widget.h"

#include "widgets/ui_resources.h"

namespace quil {

using namespace platform;

WindowWidget::WindowWidget(Widget* owner, bool destroy_when_hidden, bool close_when_leaving)
    : m_owner(owner)
    , m_destroy_when_hidden(destroy_when_hidden)
    , m_close_when_leaving(close_when_leaving)
{
    if (DrawingContext* root = owner_root())
        set_font_table(root->font_table());
    // A child of the owner's tree, so that it goes when that tree goes.
    if (owner)
        set_parent(owner->as_container() ? owner->as_container() : owner->parent());
}

WindowWidget::~WindowWidget()
{
    if (m_shown) {
        if (m_takes_mouse)
            release_mouse(0);
        m_shown = false;
    }
    end_window();
}

void WindowWidget::end_window()
{
    // The scroller lets go of the window and its page buffer first.
    m_scroller.detach();
    destroy_own_window();
}

int WindowWidget::orientation_for_quadrant(int quadrant)
{
    // The quarter turns of the two numberings run the other way round.
    static constexpr int orientations[4] = {0, 2, 1, 3};
    return quadrant >= 0 && quadrant < 4 ? orientations[quadrant] : 0;
}

void WindowWidget::set_up_scroller()
{
    m_scroller.detach();
    // The tree is laid out upright in the own area; the window shows it
    // turned by the quadrant of the owner's page.
    m_scroller.attach(*this, m_scroller_controller, m_own_area.width, m_own_area.height);
    m_scroller.execute_command(
        AutoScroller::command_for_orientation(orientation_for_quadrant(m_quadrant)));
}

WindowWidget* WindowWidget::make_self_owned(std::unique_ptr<WindowWidget> widget)
{
    if (!widget || !widget->m_destroy_when_hidden)
        return nullptr;
    WindowWidget* raw = widget.get();
    raw->m_self = std::move(widget);
    return raw;
}

DrawingContext* WindowWidget::owner_root() const
{
    // The owner's tree ends in a drawing context (the owner itself when it
    // is that root).
    if (!m_owner)
        return nullptr;
    Widget* root = m_owner->find_root();
    return dynamic_cast<DrawingContext*>(root ? root : m_owner);
}

void WindowWidget::set_placement(const Rect& r, Widget* reference, bool include_own)
{
    Widget* root = m_owner ? m_owner->find_root() : nullptr;
    Transform2D t;
    if (reference && root)
        t = reference->transform_to(include_own, false, root);
    t.map_rect(r, m_placement);
    m_quadrant = t.quadrant();
    // The placement lies on the owner's window, turned as its page; the
    // tree inside is laid out upright.
    Size size {m_placement.width, m_placement.height};
    if (m_quadrant == 1 || m_quadrant == 2)
        size = {m_placement.height, m_placement.width};
    m_own_area = {0, 0, size.width, size.height};
}

void WindowWidget::work_area_in(Rect& out, Widget* widget)
{
    Rect area = get_desktop_work_area();
    DrawingContext* root = owner_root();
    if (!root) {
        out = area;
        return;
    }
    // Screen to the owner's root, then into the widget.
    Transform2D screen = root->screen_transform();
    area.x -= screen.tx;
    area.y -= screen.ty;
    Transform2D to_root = widget ? widget->transform_to(false, false, root) : Transform2D();
    Transform2D from_root;
    to_root.inverse(from_root);
    from_root.map_rect(area, out);
}

bool WindowWidget::show(bool visible)
{
    if (visible == m_shown)
        return true;
    if (!visible) {
        if (m_takes_mouse)
            release_mouse(0);
        m_shown = false;
        if (m_destroy_when_hidden && m_self) {
            // Ends this widget: nothing of it may be touched after this.
            std::unique_ptr<WindowWidget> end = std::move(m_self);
            return true;
        }
        end_window();
        return true;
    }
    DrawingContext* root = owner_root();
    if (!create_own_window(true, root, m_placement, !m_takes_mouse))
        return false;
    // The anchor in the window's coordinates.
    m_anchor = m_anchor_source;
    IntRect window_rect;
    IntPoint origin;
    if (get_window_rect(window(), window_rect) && root && root->window()
        && client_to_screen(root->window(), origin)) {
        m_anchor.x += origin.x - window_rect.left;
        m_anchor.y += origin.y - window_rect.top;
    }
    WidgetRef self(this);
    if (m_owner)
        m_owner->close_popups(nullptr);
    if (!self)
        return true;
    m_shown = true;
    set_up_scroller();
    // Points reach the tree upright: so must the anchor.
    m_anchor = m_scroller.map_rect(m_anchor, 1);
    show_window(window(), SW_SHOWNA);
    if (m_takes_mouse)
        capture_mouse(false);
    invalidate(nullptr);
    return true;
}

bool WindowWidget::hit_test(const Point& p)
{
    if (!m_shown || !m_takes_mouse)
        return false;
    if (m_close_when_leaving && !m_anchor.contains(p) && !m_own_area.contains(p))
        return false;
    return true;
}

bool WindowWidget::mouse_move(uint32_t buttons, const Point& p)
{
    if (m_close_when_leaving && !buttons && !hit_test(p)) {
        show(false);
        return true;
    }
    return ContainerWidget::mouse_move(buttons, p);
}

void WindowWidget::close_popups(void* argument)
{
    WidgetRef self(this);
    ContainerWidget::close_popups(argument);
    if (!argument && self)
        show(false);
}

void WindowWidget::paint(const Rect* r)
{
    begin_draw(false);
    ContainerWidget::paint(r);
    end_draw();
}

void WindowWidget::placement(Transform2D& out, bool outer)
{
    if (outer) {
        DrawingContext::placement(out, true);
        return;
    }
    Transform2D owner_inner;
    if (m_owner)
        m_owner->placement(owner_inner, false);
    owner_inner.then(Transform2D::translation({m_placement.x, m_placement.y}), out);
}

bool WindowWidget::intersects(const Rect& r)
{
    return m_shown && m_placement.overlaps(r);
}

bool WindowWidget::get_own_area(Rect& out)
{
    out = m_placement;
    return m_shown;
}

} // namespace quil
