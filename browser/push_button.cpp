// Push buttons (drawing, pointer tracking, repeat) and check boxes (states,
// pictures, the inner button's clicks).
#include "browser/push_button.h"

#include "browser/forms.h"
#include "resources/icons.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

namespace {

// Frame and padding of a framed button: the content sits 5 pixels in from
// the left and 3 from the top, and the button is 14 by 10 pixels larger
// than its content.
constexpr int32_t FRAME_WIDTH = 14, FRAME_HEIGHT = 10, FRAME_BASELINE = 5;
constexpr int32_t CONTENT_LEFT = 5, CONTENT_TOP = 3;
constexpr int BUTTON_CURSOR_ARROW = 0;

// The size check box pictures are drawn at.
constexpr int32_t CHECK_PICTURE_SIZE = 13;

constexpr Colour BUTTON_BLACK = Colour::rgb(0, 0, 0);
constexpr Colour BUTTON_WHITE = Colour::rgb(255, 255, 255);

// A picture of the icon table at a fixed size.
class ResourcePicture : public InlineObject {
public:
    explicit ResourcePicture(Bitmap bitmap)
        : m_bitmap(std::move(bitmap))
    {
    }
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override
    {
        // Without a clip the picture's own rectangle bounds the drawing.
        return dc.draw_icon(r, clip ? clip : &r, m_bitmap, {m_bitmap->width(), m_bitmap->height()});
    }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = Size {m_bitmap->width(), m_bitmap->height()};
        out.may_scale = false;
        out.keep_aspect = true;
        return true;
    }

private:
    Bitmap m_bitmap;
};

bool same_text(const SharedWString& a, const char16_t* b, uint32_t n)
{
    // The length is checked first, so a longer text that merely begins with b does not match.
    return a.length() == n && a.compare_chars(b, n, false) == 0;
}

} // namespace

Ref<InlineObject> resource_picture(uint32_t id)
{
    Bitmap b = load_icon_resource(id, CHECK_PICTURE_SIZE);
    if (!b)
        return nullptr;
    return make_counted<ResourcePicture>(std::move(b));
}

// ---------------------------------------------------------------- PushButton

PushButton::PushButton(WindowTimers* timers)
    : m_timers(timers)
    , m_label_colour(theme_colour(COLOUR_BUTTON_LABEL))
{
}

PushButton::~PushButton()
{
    // The timer table was given this object as its handler, so a timer still running must end
    // before the object goes.
    stop_timer();
    detach_from_form();
}

// Asks for no repaint and leaves the picture alone; while a picture is set, draw shows that and
// not the label.
void PushButton::set_label(const SharedWString& text)
{
    m_label = text;
}

// A face of none stays none until set_rectangle puts the page background in its place.
void PushButton::set_colours(Colour face, Colour pressed_face)
{
    m_face = face;
    m_pressed_face = pressed_face.is_none() ? face : pressed_face;
}

void PushButton::set_pictures(const Ref<InlineObject>& picture, bool framed)
{
    m_picture = picture;
    m_flat = !framed;
    m_label = SharedWString();
    // While the pressed look is on no repaint is asked for here; set_pressed_look(false) draws the
    // new picture when the press ends.
    if (!m_pressed_look)
        refresh();
}

void PushButton::set_pressed_picture(const Ref<InlineObject>& picture)
{
    m_pressed_picture = picture;
    if (m_pressed_look)
        refresh();
}

// Draws the frame and face first, then either the label or the picture inside the content
// rectangle. A flat button has no frame, so its content is the whole rectangle. Being wholly
// outside the clip counts as success.
bool PushButton::draw(DrawingContext& dc, const Rect& rect, const Rect* clip)
{
    if (clip && !clip->overlaps(rect))
        return true;
    const Colour face = m_pressed_look ? m_pressed_face : m_face;
    Rect r = rect;
    Rect content = r;
    if (m_flat) {
        dc.set_fill_colour(face);
    } else {
        dc.set_fill_colour(Colour::none());
        dc.set_line_colour(BUTTON_BLACK);
        dc.draw_rect(r, false);
        // Each outline is drawn and the rectangle then shrunk by a pixel a side: black at 0, white
        // at 1, face from 2 inwards. The focus look puts a second black line at 1, moving white to
        // 2 and the face to 3.
        r.inflate(-1, -1, -1, -1);
        if (m_focus_look) {
            dc.draw_rect(r, false);
            r.inflate(-1, -1, -1, -1);
        }
        dc.set_line_colour(BUTTON_WHITE);
        dc.draw_rect(r, false);
        r.inflate(-1, -1, -1, -1);
        dc.set_line_colour(face);
        dc.set_fill_colour(face);
        if (!face.is_none())
            dc.draw_rect(r, true);
        const int32_t press = m_pressed_look ? 1 : 0;
        // A label of 60 by 10 measures as a 74 by 20 button, which leaves 64 by 14 here: the text
        // fits with 4 pixels to spare each way. A press moves the content one pixel right and
        // down.
        content = Rect {rect.x + CONTENT_LEFT + press, rect.y + CONTENT_TOP + press,
            rect.width - 2 * CONTENT_LEFT, rect.height - 2 * CONTENT_TOP};
        // The focus look moves the content back by one pixel, so a button both focused and pressed
        // has it at the plain 5 and 3.
        if (m_focus_look) {
            content.x -= 1;
            content.y -= 1;
        }
    }
    // A check box whose picture resource is missing comes here too; set_pictures emptied its
    // label, so nothing is drawn.
    if (!m_picture) {
        if (m_label.is_empty())
            return true;
        select_plain_font(dc);
        dc.set_text_colour(m_label_colour);
        // The clip keeps a label wider than the button off the frame; the pop must follow on the
        // same path to give the caller its clip back.
        dc.push_clip();
        dc.intersect_clip(content);
        dc.draw_text(m_label.chars(), int32_t(m_label.length()),
            Point {content.x + m_content_offset.x, content.y + m_content_offset.y});
        dc.pop_clip();
        return true;
    }
    // The normal picture's size also places the pressed picture, so both take the same rectangle
    // and the button does not jump when pressed.
    ObjectSizing size;
    if (!m_picture->natural_size(size))
        return true;
    // Spare room is split evenly: a 13 pixel picture in 20 pixels has 7 over and starts 3 in. A
    // picture larger than the content counts as no spare room and starts at its corner.
    const int32_t extra_x = std::max(0, content.width - size.natural.width);
    const int32_t extra_y = std::max(0, content.height - size.natural.height);
    // A framed button's face was filled above; a flat one needs its margin painted here, unless it
    // has no face colour.
    if (m_flat && (extra_x || extra_y) && !face.is_none()) {
        dc.set_line_colour(face);
        dc.set_fill_colour(face);
        dc.draw_rect(content, true);
    }
    const Rect at {content.x + extra_x / 2 + m_content_offset.x,
        content.y + extra_y / 2 + m_content_offset.y, size.natural.width, size.natural.height};
    InlineObject* shown
        = m_pressed_look && m_pressed_picture ? m_pressed_picture.get() : m_picture.get();
    return shown->draw(dc, at, clip);
}

// Gives the size and the descent below the baseline that text layout needs. The minimum equals the
// natural size, so the button is not to be squeezed.
bool PushButton::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = true;
    kept_words[0] = kept_words[1] = 0;
    out.may_scale = false;
    out.keep_aspect = false;
    descent = 0;
    if (m_picture) {
        ObjectSizing picture;
        if (!m_picture->natural_size(picture))
            picture.natural = Size {0, 0};
        out.natural = picture.natural;
        // A flat picture has no frame to add and keeps descent 0.
        if (m_flat) {
            out.minimum = out.natural;
            return true;
        }
    } else {
        // The font must be selected before measuring, since both the extent and the descent come
        // from the context's current font. An empty or unmeasurable label has extent 0 by 0,
        // leaving a framed button of 14 by 10.
        select_plain_font(dc);
        Size extent {0, 0};
        if (!m_label.is_empty()
            && !dc.measure_text(m_label.chars(), int32_t(m_label.length()), extent))
            extent = Size {0, 0};
        out.natural = extent;
        descent = dc.font_descent();
    }
    if (!m_flat) {
        out.natural.width += FRAME_WIDTH;
        out.natural.height += FRAME_HEIGHT;
        descent += FRAME_BASELINE;
    }
    out.minimum = out.natural;
    return true;
}

bool PushButton::natural_size(ObjectSizing& out)
{
    out.may_scale = false;
    out.keep_aspect = false;
    // A label cannot be measured without a drawing context, so a button with no picture fails here
    // and has its size from measure_for_text.
    if (!m_picture || !m_picture->natural_size(out))
        return false;
    if (!m_flat) {
        out.natural.width += FRAME_WIDTH;
        out.natural.height += FRAME_HEIGHT;
    }
    out.minimum = out.natural;
    return true;
}

// The background fills in only for colours that are still none. Once taken it stays: a later call
// with another background does not change the face.
void PushButton::set_rectangle(const Rect& r, Colour background, uint32_t)
{
    set_rect(r);
    if (m_face.is_none())
        m_face = background;
    if (m_pressed_face.is_none())
        m_pressed_face = background;
}

bool PushButton::show(bool visible)
{
    set_shown(visible);
    notify_form(visible);
    if (!visible)
        (void)kill_focus();
    return true;
}

bool PushButton::on_key(const KeyEvent& e)
{
    if (e.code != KEY_SPACE && e.code != KEY_ENTER)
        return false;
    // A key has no pointer position, so the click is reported at the button's top left corner.
    fire_event(EVENT_CLICK, Point {rectangle().x, rectangle().y});
    return true;
}

void PushButton::set_pressed_look(bool on)
{
    // mouse_move calls this on each move of a drag; returning early limits drawing to the moments
    // the pointer crosses the edge.
    if (m_pressed_look == on)
        return;
    m_pressed_look = on;
    draw_now();
}

bool PushButton::mouse_down(const Point& p)
{
    if (!shown())
        return false;
    // Taking the focus can run code that destroys the button. The weak reference tells, and no
    // member may be touched after it reads null; the press still counts as handled.
    WidgetRef self(this);
    capture_mouse(false);
    if (m_focus_on_click)
        (void)set_focus();
    if (!self)
        return true;
    // mouse_up does nothing unless this is set, so a release whose press began elsewhere is no
    // click.
    m_tracking = true;
    set_pressed_look(true);
    if (m_repeat > 0 && m_timers)
        (void)m_timers->start_repeating(this, uint32_t(m_repeat), m_timer_id);
    return true;
}

bool PushButton::mouse_move(uint32_t buttons, const Point& p)
{
    // Dragging out of the button lifts the pressed look and stops the repeat; coming back in with
    // the button still held restores both.
    if (buttons && m_tracking) {
        const bool inside = rectangle().contains(p);
        set_pressed_look(inside);
        if (m_repeat > 0 && m_timers) {
            // The check for NO_TIMER keeps one timer per press: starting another on each move
            // would overwrite the id of the first, which could then not be stopped.
            if (inside && m_timer_id == NO_TIMER)
                (void)m_timers->start_repeating(this, uint32_t(m_repeat), m_timer_id);
            else if (!inside)
                stop_timer();
        }
    }
    set_cursor(BUTTON_CURSOR_ARROW);
    return true;
}

bool PushButton::mouse_up(const Point& p)
{
    if (!m_tracking)
        return false;
    // The events below may drop the last other reference to the button; this one keeps it until
    // the method returns.
    Ref<ElementScriptObject> keep(this);
    // Tracking, timer and capture end before any event is fired, so code run by the events finds
    // the press over and no tick comes in between.
    m_tracking = false;
    stop_timer();
    release_mouse(0);
    fire_event(EVENT_RELEASE, p);
    set_pressed_look(false);
    if (rectangle().contains(p))
        fire_event(EVENT_CLICK, p);
    return true;
}

void PushButton::set_focus_look(bool on)
{
    if (m_focus_look == on)
        return;
    m_focus_look = on;
    draw_now();
}

// The press itself fires no click, so the first comes after one interval. With a repeat of 100,
// holding for 350 milliseconds gives three ticks, and a release inside adds a fourth click.
void PushButton::on_timer(WindowTimers&, TimerId)
{
    fire_event(EVENT_CLICK, Point {rectangle().x, rectangle().y});
}

void PushButton::stop_timer()
{
    // Does nothing when no timer runs, so callers need not check. Resetting the id is what lets
    // mouse_move start the repeat again.
    if (m_timer_id != NO_TIMER && m_timers)
        m_timers->stop(m_timer_id);
    m_timer_id = NO_TIMER;
}

ScriptStatus& PushButton::set_value(ScriptStatus& st, const MemberRef&, ScriptHeap&, ScriptValue)
{
    st.set(SS_CANNOT_SET);
    return st;
}

// ------------------------------------------------------------ check boxes

SharedWString check_state_text(int32_t state)
{
    switch (state) {
    case CHECK_CHECKED:
        return SharedWString(u"checked");
    case CHECK_UNCHECKED:
        return SharedWString(u"unchecked");
    default:
        // Any number other than 0 and 1 ends here: a state of 5 is saved as "intermediate" and
        // comes back as 2.
        return SharedWString(u"intermediate");
    }
}

int32_t check_state_from_text(const SharedWString& text)
{
    if (text.is_empty())
        return CHECK_UNCHECKED;
    if (same_text(text, u"checked", 7))
        return CHECK_CHECKED;
    if (same_text(text, u"unchecked", 9))
        return CHECK_UNCHECKED;
    return CHECK_INTERMEDIATE;
}

CheckBoxControl::CheckBoxControl(bool radio)
    : m_button(make_counted<PushButton>(nullptr))
    , m_checked(resource_picture(PICTURE_CHECK_CHECKED))
    , m_unchecked(resource_picture(PICTURE_CHECK_UNCHECKED))
    , m_checked_pressed(resource_picture(PICTURE_CHECK_CHECKED_PRESSED))
    , m_unchecked_pressed(resource_picture(PICTURE_CHECK_UNCHECKED_PRESSED))
    , m_radio(radio)
{
    (void)m_button->set_parent(static_cast<ContainerWidget*>(this));
    // The button has two parents: the container places it among the widgets, while this one
    // receives its events in on_child_event.
    m_button->set_parent(static_cast<ChildEventSink*>(this));
    show_pictures();
}

CheckBoxControl::~CheckBoxControl()
{
    detach_from_form();
    // The inner button is counted and may outlive the check box if held elsewhere; without this it
    // would send its events to a destroyed object.
    m_button->set_parent(static_cast<ChildEventSink*>(nullptr));
    m_button->detach();
}

// Sets both pictures together so that the pressed one matches the state. set_state and
// restore_state call it for 0 and 1 but not for 2, which is why an intermediate box keeps its
// look.
void CheckBoxControl::show_pictures()
{
    const bool on = m_state == CHECK_CHECKED;
    m_button->set_pictures(on ? m_checked : m_unchecked, false);
    m_button->set_pressed_picture(on ? m_checked_pressed : m_unchecked_pressed);
}

void CheckBoxControl::set_state(int32_t state)
{
    // Fires no event: a click gets its events from on_child_event, and a script setting "checked"
    // causes none here.
    m_state = state;
    if (state == CHECK_CHECKED || state == CHECK_UNCHECKED)
        show_pictures();
    // m_state is already set when the form turns the other radio buttons off. Outside a form there
    // is no group, and nothing else changes.
    if (state == CHECK_CHECKED && m_radio && form())
        form()->uncheck_radios(*this);
}

void CheckBoxControl::on_child_event(ElementScriptObject&, int32_t key, const Point& point)
{
    if (key != EVENT_CLICK)
        return;
    // Handlers of the two events below may release the check box, whose members are still read
    // between them.
    Ref<ElementScriptObject> keep(this);
    const int32_t was = m_state;
    if (enabled()) {
        // A radio button is checked by a click, never unchecked.
        if (m_state == CHECK_UNCHECKED)
            set_state(CHECK_CHECKED);
        else if (m_state == CHECK_CHECKED && !m_radio)
            set_state(CHECK_UNCHECKED);
    }
    if (m_state != was)
        refresh();
    // The state turns before the click is fired, so a handler reads the new one. If it sets the
    // state back, say 1 to 0 by the click and 0 to 1 by the handler, the comparison below finds no
    // change and EVENT_CHANGE is not fired.
    fire_event(EVENT_CLICK, point);
    // As a browser does, a box that turned runs its ONCHANGE too.
    if (m_state != was)
        fire_event(EVENT_CHANGE, point);
}

bool CheckBoxControl::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    return m_button->draw(dc, r, clip);
}

bool CheckBoxControl::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    const bool ok = m_button->measure_for_text(out, dc, restyle, descent, kept_words);
    descent += 1;
    return ok;
}

bool CheckBoxControl::natural_size(ObjectSizing& out)
{
    return m_button->natural_size(out);
}

// The inner button needs the rectangle as well: hit testing and pointer tracking are forwarded to
// it and use its own.
void CheckBoxControl::set_rectangle(const Rect& r, Colour background, uint32_t alignment)
{
    set_rect(r);
    m_button->set_rectangle(r, background, alignment);
}

bool CheckBoxControl::tab_order_key(uint32_t& form_key, uint32_t& control_key)
{
    return ElementScriptObject::tab_order_key(form_key, control_key);
}

void CheckBoxControl::set_font(const FontSpec& font)
{
    ElementScriptObject::set_font(font);
    m_button->set_font(font);
}

bool CheckBoxControl::show(bool visible)
{
    // Returning early when both already agree keeps the form from being notified twice of the same
    // change.
    if (m_button->shown() == visible && shown() == visible)
        return true;
    if (!visible)
        (void)kill_focus();
    set_shown(visible);
    notify_form(visible);
    return m_button->show(visible);
}

void CheckBoxControl::on_focus(bool focused)
{
    // The inner button takes the focus on, and its on_key turns Space and Enter into the click
    // that on_child_event handles.
    if (focused)
        (void)m_button->set_focus();
}

bool CheckBoxControl::submission_value(int32_t, SharedWString& out)
{
    out = m_value.is_empty() ? SharedWString(u"on") : m_value;
    return true;
}

bool CheckBoxControl::restore_state(const SharedWString& text)
{
    const int32_t state = check_state_from_text(text);
    // Written directly and not through set_state, so restoring a checked radio button does not
    // uncheck the others of its name.
    m_state = state;
    if (state != CHECK_INTERMEDIATE)
        show_pictures();
    return true;
}

bool CheckBoxControl::save_state(SharedWString& out)
{
    out = check_state_text(m_state);
    return true;
}

ScriptStatus& CheckBoxControl::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // The base class is asked first, so its members win over these. A name found in neither place
    // leaves the status at SS_MEMBER_UNKNOWN.
    ElementScriptObject::resolve_member(st, name, ref, create);
    if (st.code() != SS_MEMBER_UNKNOWN)
        return st;
    const int32_t atom = name.is_index() ? 0 : name.atom_number();
    if (atom == ATOM_CHECKED || atom == ATOM_VALUE)
        own_member(st, this, atom, ref);
    return st;
}

ScriptStatus& CheckBoxControl::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    if (is_member(ref, ATOM_CHECKED)) {
        // An intermediate box reads as false.
        st.set(heap.new_boolean(m_state == CHECK_CHECKED, out));
        return st;
    }
    if (is_member(ref, ATOM_VALUE)) {
        // Gives the stored text as it is: without a VALUE a script reads an empty string, though
        // submission_value sends "on".
        st.set(heap.new_string(ScriptText(m_value), out));
        return st;
    }
    return ElementScriptObject::get_value(st, ref, heap, out, wanted);
}

ScriptStatus& CheckBoxControl::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    if (is_member(ref, ATOM_CHECKED)) {
        bool on = false;
        st.set(heap.to_boolean(value, on));
        if (st.ok()) {
            // A script can do what a click does not: uncheck a radio button, or take a box out of
            // the intermediate state. If the conversion failed, the state stays as it was.
            set_state(on ? CHECK_CHECKED : CHECK_UNCHECKED);
            refresh();
        }
        return st;
    }
    if (is_member(ref, ATOM_VALUE))
        return set_text_member(st, heap, value, m_value);
    st.set(SS_CANNOT_SET);
    return st;
}

} // namespace quil
