// Note window: the speech-bubble pop-up of notes and corrections, its
// colours and shape, and the list of open ones.
#include "shell/note_window.h"

#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "readerctl/controller_dialogs.h"
#include "readerctl/reader_controller.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quil {

using namespace platform;

namespace {

// Takes a note request from the reader controller to its answer: NoteWindowUi turns the request
// into a NoteDialog, whose own window procedure lays it out, paints it and hit-tests its links,
// and whose commands hand the text back through a callback. setup must run before open, because
// open picks the window class and colours from the kind, and the text fills the field while the
// window is being made. The list owns the dialogs. WM_DESTROY takes a dialog out of it and so
// deletes the object, which is why the functions that close several windows work from copies of
// the list.
constexpr char NOTE_CLASS[] = "NoteDlg";
constexpr char MODIFY_CLASS[] = "ModifyDlg";
constexpr ColorRef NOTE_BACKGROUND = 0xC8E8FE; // (254, 232, 200)
constexpr ColorRef MODIFY_BACKGROUND = 0xF0F0F0; // (240, 240, 240)
constexpr ColorRef LINK_COLOUR = 0xCC3300;
constexpr float UNIT = 1.0f / 255.0f;

// A ColorRef keeps red in its lowest byte, then green, then blue: 0xC8E8FE gives red 0xFE = 254,
// green 0xE8 = 232 and blue 0xC8 = 200.
uint8_t red_of(ColorRef c)
{
    return uint8_t(c & 0xFF);
}
uint8_t green_of(ColorRef c)
{
    return uint8_t((c >> 8) & 0xFF);
}
uint8_t blue_of(ColorRef c)
{
    return uint8_t((c >> 16) & 0xFF);
}
// Each part must be at most 255; nothing is masked here, so a larger one would spill into the next
// colour's byte.
ColorRef colour(uint32_t r, uint32_t g, uint32_t b)
{
    return r | (g << 8) | (b << 16);
}

// The open windows, in the order they were opened; an entry goes when its
// window is destroyed.
std::vector<std::unique_ptr<NoteDialog>>& open_dialogs()
{
    // The entries are pointers so that a dialog keeps its address when the list grows: its window
    // holds that address too.
    static std::vector<std::unique_ptr<NoteDialog>> dialogs;
    return dialogs;
}

// Deletes the dialog if it is still listed and does nothing otherwise. The pointer is only
// compared, never followed, so it may belong to an object already gone.
void forget_dialog(const NoteDialog* dialog)
{
    auto& dialogs = open_dialogs();
    auto it = std::find_if(dialogs.begin(), dialogs.end(),
        [dialog](const std::unique_ptr<NoteDialog>& d) { return d.get() == dialog; });
    if (it == dialogs.end())
        return;
    // Out of the list first: the object may close other windows as it goes.
    std::unique_ptr<NoteDialog> gone = std::move(*it);
    dialogs.erase(it);
}

// The two commands' rectangles in a client area of w x h.
IntRect close_rect(int32_t w, int32_t h)
{
    // Both links hang from the bottom right corner. At 250 x 100 "Close" covers x 200 to 247 and
    // "Delete" x 140 to 200, both y 80 to 95.
    return {w - 50, h - 20, w - 3, h - 5};
}
IntRect delete_rect(int32_t w, int32_t h)
{
    return {w - 110, h - 20, w - 50, h - 5};
}

// The right and bottom edges are outside, so the x where the two links meet (200 at full size)
// belongs to "Close" alone.
bool inside(const IntRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// ---- colours ----

void HsvColour::from_rgb()
{
    // Ties go to red, then green, then blue.
    float max = red;
    // Remembers which channel is largest, as that decides the part of the colour circle the hue is
    // counted from.
    int which = 0;
    if (green > max) {
        max = green;
        which = 1;
    }
    if (blue > max) {
        max = blue;
        which = 2;
    }
    const float min = std::min(red, std::min(green, blue));
    value = max;
    // Black would divide by zero below. It gets hue 0 and not -1, so note_frame_colour does not
    // take it for a grey; with value 0 it stays black all the same.
    if (max == 0) {
        saturation = 0;
        hue = 0;
        return;
    }
    const float delta = max - min;
    saturation = delta / max;
    // All channels are equal, so delta is 0 and the hue cannot be computed; -1 marks the grey for
    // to_rgb and note_frame_colour.
    if (saturation == 0) {
        hue = -1;
        return;
    }
    // Red, green and blue sit at 0, 2 and 4 sixths of the circle, and the other two channels shift
    // the hue by up to one sixth either way. For (254, 232, 200) this is (232 - 200) / 54 = 0.593,
    // or about 35.6 degrees.
    if (which == 0)
        hue = (green - blue) / delta;
    else if (which == 1)
        hue = (blue - red) / delta + 2;
    else
        hue = (red - green) / delta + 4;
    hue *= 60;
    // With red largest and blue above green the hue comes out negative: red 1, green 0, blue 0.5
    // gives -30, which becomes 330.
    if (hue < 0)
        hue += 360;
}

void HsvColour::to_rgb()
{
    if (saturation == 0 || hue == -1) {
        red = green = blue = value;
        return;
    }
    // The factor is 1/60: the whole part of h is the sector of the circle, and f is how far into
    // the sector the hue lies.
    const float h = hue * 0.016666668f;
    const float i = std::floor(h);
    const float f = h - i;
    const float p = value * (1 - saturation);
    const float q = value * (1 - saturation * f);
    const float t = value * (1 - saturation * (1 - f));
    // In each sector one channel stays at value, one at the minimum p, and the third rises (t) or
    // falls (q) with f.
    switch (int(i)) {
    case 0:
        red = value, green = t, blue = p;
        break;
    case 1:
        red = q, green = value, blue = p;
        break;
    case 2:
        red = p, green = value, blue = t;
        break;
    case 3:
        red = p, green = q, blue = value;
        break;
    case 4:
        red = t, green = p, blue = value;
        break;
    case 5:
        red = value, green = p, blue = q;
        break;
    // Any other sector, such as 6 for a hue of 360, leaves red, green and blue as they were.
    default:
        break;
    }
}

// The note background (254, 232, 200) keeps its hue and value and comes out near (254, 171, 50);
// the correction's grey 240 becomes 240 * 2 / 3 = 160 in each channel.
ColorRef note_frame_colour(ColorRef background)
{
    HsvColour hsv;
    hsv.red = float(red_of(background)) * UNIT;
    hsv.green = float(green_of(background)) * UNIT;
    hsv.blue = float(blue_of(background)) * UNIT;
    hsv.from_rgb();
    if (hsv.hue == -1)
        return colour(red_of(background) * 2u / 3u, green_of(background) * 2u / 3u,
            blue_of(background) * 2u / 3u);
    // Only the saturation is replaced, and it must be set between the two conversions, as to_rgb
    // reads it and overwrites the channels.
    hsv.saturation = 0.8f;
    hsv.to_rgb();
    return colour(uint32_t(hsv.red * 255), uint32_t(hsv.green * 255), uint32_t(hsv.blue * 255));
}

NoteLook note_look(AnnotationKind kind)
{
    const bool correction = kind == ANNOTATION_CORRECTION;
    const ColorRef background = correction ? MODIFY_BACKGROUND : NOTE_BACKGROUND;
    // Notes and corrections have window classes of their own, by which close_note_dialogs tells
    // them apart.
    return {correction ? MODIFY_CLASS : NOTE_CLASS, background, note_frame_colour(background)};
}

// ---- shape ----

NoteShape note_shape(int32_t w, int32_t h, int32_t radius)
{
    // The height of the body. At 250 x 100 it is 75, so the body runs from y 25 to 100, with the
    // pointer's tip at (25, 0) and its base from x 37 to 87 at y 25, since the divisions round
    // down.
    const int32_t d = h * 3 / 4;
    NoteShape s;
    s.body = {0, h - d, w, h};
    s.pointer[0] = {w * 10 / 100, 0};
    s.pointer[1] = {w * 15 / 100, h - d};
    s.pointer[2] = {w * 35 / 100, h - d};
    // The pointer's base lies on the body's top edge, inside the straight part between the rounded
    // corners, so the union is one closed outline.
    s.area = Region::rounded_rectangle(s.body, radius, radius)
                 .united(Region::polygon(s.pointer, std::size(s.pointer)));
    return s;
}

// ---- the window ----

NoteDialog::NoteDialog() = default;

NoteDialog::~NoteDialog() = default;

// Keeps its own values, because the window outlives the call that asked for it. Text, range,
// selected text and area may each be null, and an empty value then takes their place.
void NoteDialog::setup(Apply apply, AnnotationKind kind, const SharedWString* text, int32_t index,
    const TextRange* range, const SharedWString* selected_text, const Rect* area)
{
    m_apply = std::move(apply);
    m_kind = kind;
    m_text = text ? std::u16string(text->chars(), text->length()) : std::u16string();
    m_index = index;
    m_range = range ? *range : TextRange();
    m_selected = selected_text ? *selected_text : SharedWString();
    m_area = area ? *area : Rect();
}

// The point becomes the pop-up's top left corner. With the window at (100, 50), an anchor at (40,
// 60) of 20 x 10 gives (150, 115), the anchor's middle on the screen.
IntPoint NoteDialog::position_for(const Rect& anchor, WindowHandle window)
{
    IntRect screen;
    if (!window || !get_window_rect(window, screen))
        screen = {};
    // An anchor with no width or no height counts as none, and the mouse position is used instead.
    if (anchor.width != 0 && anchor.height != 0)
        return {
            screen.left + anchor.x + anchor.width / 2, screen.top + anchor.y + anchor.height / 2};
    IntPoint pointer;
    if (get_cursor_pos(pointer))
        return pointer;
    // No pointer known yet (no display, no mouse input): the window's centre.
    return {screen.left + screen.width() / 2, screen.top + screen.height() / 2};
}

bool NoteDialog::open(std::unique_ptr<NoteDialog> dialog, WindowHandle window)
{
    if (!dialog)
        return false;
    // Look, brush and font must be ready before create_window, since create_contents uses the font
    // and the colours while the window is being made.
    dialog->m_look = note_look(dialog->m_kind);
    dialog->m_background = Brush::solid(dialog->m_look.background);
    dialog->m_font = make_font(string_of(u"Tahoma"), 15, false, false, false);
    // A class is registered once and then serves all later windows of its look.
    if (!is_class_registered(dialog->m_look.class_name)) {
        WindowClass cls;
        cls.name = dialog->m_look.class_name;
        cls.proc = proc;
        (void)register_class(cls);
    }
    const IntPoint at = position_for(dialog->m_area, window);
    WindowHandle owner = window ? top_level_of(window) : nullptr;
    // Taken before the move below, which leaves dialog empty.
    NoteDialog* self = dialog.get();
    // The list holds the object while its window lives; WM_DESTROY lets it go.
    open_dialogs().push_back(std::move(dialog));
    WindowHandle popup = create_window(
        self->m_look.class_name, "", WS_POPUP, at.x, at.y, NOTE_WIDTH, NOTE_HEIGHT, owner, self);
    // The object is already in the list, so a failed creation has to take it out again; this is
    // harmless if WM_DESTROY did so first.
    if (!popup) {
        forget_dialog(self);
        return false;
    }
    (void)set_window_alpha(popup, NOTE_ALPHA);
    (void)show_window(popup, SW_SHOW);
    update_window(popup);
    return true;
}

void NoteDialog::create_contents(WindowHandle window)
{
    // Set before anything else: painting, hit-testing and both commands work through m_window, and
    // the commands do nothing while it is null.
    m_window = window;
    IntRect client;
    if (!get_client_rect(window, client))
        client = {0, 0, NOTE_WIDTH, NOTE_HEIGHT};
    // At 250 x 100 d is 75, so the text field below spans x 10 to 240 and y 35 to 80, where the
    // link rectangles start.
    const int32_t w = client.width(), h = client.height(), d = h * 3 / 4;
    // Kept as a member because paint fills and frames the same region that cuts the window.
    m_shape = note_shape(w, h, m_radius);
    (void)set_window_region(window, &m_shape.area);
    register_native_controls();
    // The field ends where the links begin: a native field is opaque and
    // would hide the tops of their letters.
    m_edit = create_native_control(NativeControlKind::edit, NOTE_TEXT_ID,
        WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL, {10, h - d + 10, w - 10, h - 20},
        window, m_text);
    if (m_edit) {
        // The message carries the address of m_font, so the font description has to be a member
        // and not a local.
        send_message(m_edit, WM_SETFONT, reinterpret_cast<uintptr_t>(&m_font), 0);
        (void)set_focus(m_edit);
    }
}

void NoteDialog::paint()
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(m_window, ps);
    // Without a drawing context nothing is drawn, but end_paint still runs to match begin_paint.
    if (dc) {
        IntRect client;
        (void)get_client_rect(m_window, client);
        // Outside the bubble the page colour, for a display that shows the
        // whole rectangle.
        dc->fill_rect(client, Brush::solid(0xFFFFFF));
        fill_region(*dc, m_shape.area, Brush::solid(m_look.background));
        // Drawn after the fill, which would otherwise cover the inner side of the frame.
        frame_region(*dc, m_shape.area, Brush::solid(m_look.frame), 2, 2);
        FontRef font = create_font(m_font);
        FontRef old = dc->select_font(font);
        ColorRef old_colour = dc->set_text_colour(LINK_COLOUR);
        // Keeps the link text from painting a box of background colour over the bubble.
        int old_mode = dc->set_bk_mode(TRANSPARENT);
        const int32_t w = client.width(), h = client.height();
        static constexpr char16_t CLOSE[] = u"Close", DELETE_TEXT[] = u"Delete";
        // A link is underlined while the pointer is over it.
        LogFont underlined = m_font;
        // Changed on a copy, as m_font is also the text field's font.
        underlined.underline = true;
        FontRef hovered = create_font(underlined);
        (void)dc->select_font(m_hover == NOTE_CLOSE_ID ? hovered : font);
        dc->draw_text_in(close_rect(w, h), CLOSE, 5);
        (void)dc->select_font(m_hover == NOTE_DELETE_ID ? hovered : font);
        dc->draw_text_in(delete_rect(w, h), DELETE_TEXT, 6);
        // The context gets back the mode, colour and font it came with before end_paint.
        dc->set_bk_mode(old_mode);
        dc->set_text_colour(old_colour);
        dc->select_font(old);
    }
    end_paint(m_window, ps);
}

// Tests the same rectangles that paint draws the links in, so a change to either link's place
// moves its drawing and its click area together.
uint32_t NoteDialog::link_at(int32_t x, int32_t y) const
{
    IntRect client;
    if (!m_window || !get_client_rect(m_window, client))
        return 0;
    if (inside(close_rect(client.width(), client.height()), x, y))
        return NOTE_CLOSE_ID;
    if (inside(delete_rect(client.width(), client.height()), x, y))
        return NOTE_DELETE_ID;
    return 0;
}

void NoteDialog::hover(uint32_t link)
{
    // Mouse moves arrive in a stream; the window is redrawn only when the pointer enters or leaves
    // a link.
    if (link == m_hover)
        return;
    m_hover = link;
    // WM_MOUSELEAVE has to be asked for. It is needed only over a link, where leaving the window
    // must take the underline away.
    if (link)
        (void)track_mouse_leave(m_window);
    (void)invalidate_rect(m_window, nullptr, false);
}

// Sends back what setup stored, with m_text as the answer. Without a callback nothing is sent, and
// the window still closes.
void NoteDialog::apply()
{
    if (!m_apply)
        return;
    AnnotationRequest request;
    request.kind = m_kind;
    request.text = shared_of(m_text);
    request.index = m_index;
    request.range = m_range;
    request.selected_text = m_selected;
    request.area = m_area;
    m_apply(request);
}

void NoteDialog::on_close_command()
{
    if (!m_window)
        return;
    // The text has to be read while the field exists and before apply builds the request; without
    // a field the text given to setup goes back unchanged.
    if (m_edit)
        m_text = window_text(m_edit);
    apply();
    close_window();
}

void NoteDialog::on_delete_command()
{
    if (!m_window)
        return;
    // The field is not read, so whatever was typed is dropped, while kind, index and range still
    // say which annotation is meant.
    m_text.clear();
    apply();
    close_window();
}

void NoteDialog::close_window()
{
    // The handle moves to a local and the members are cleared first, so a command that arrives
    // during the destruction finds no window and returns. No member may be used after
    // destroy_window.
    WindowHandle window = m_window;
    m_window = nullptr;
    m_edit = nullptr;
    // Destroying the window deletes this object.
    if (window && is_window(window))
        (void)destroy_window(window);
}

intptr_t NoteDialog::proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Finds the dialog that open passed to create_window; a message with no dialog bound to its
    // window gets the default handling.
    auto* self = bound_window_object<NoteDialog>(window, message, lparam);
    if (!self)
        return def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case WM_CREATE:
        self->create_contents(window);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since paint fills the whole client area itself; erasing
        // first would only flicker.
        return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        // The field sits on the bubble in its colour.
        if (auto* dc = reinterpret_cast<DeviceContext*>(wparam))
            (void)dc->set_bk_colour(self->m_look.background);
        // The address of the member brush is returned, so the brush must live as long as the field
        // is drawn.
        return reinterpret_cast<intptr_t>(&self->m_background);
    case WM_PAINT:
        self->paint();
        return 0;
    case WM_LBUTTONUP: {
        // The link under the pointer at the moment of release counts, wherever the button was
        // pressed.
        const uint32_t link = self->link_at(lparam_x(lparam), lparam_y(lparam));
        if (link == NOTE_CLOSE_ID)
            self->on_close_command();
        else if (link == NOTE_DELETE_ID)
            self->on_delete_command();
        return 0;
    }
    case WM_MOUSEMOVE:
        self->hover(self->link_at(lparam_x(lparam), lparam_y(lparam)));
        return 0;
    case WM_MOUSELEAVE:
        self->hover(0);
        return 0;
    case WM_SETCURSOR: {
        // The links show the hand.
        IntPoint p;
        // The pointer position is in screen coordinates, while link_at expects client ones.
        if (get_cursor_pos(p) && screen_to_client(window, p) && self->link_at(p.x, p.y)) {
            (void)set_cursor(IDC_HAND);
            return 1;
        }
        return def_window_proc(window, message, wparam, lparam);
    }
    case WM_COMMAND: {
        // The low 16 bits hold the control id. The text field's own notices arrive here as well,
        // under NOTE_TEXT_ID, and match neither command.
        const auto id = uint32_t(wparam & 0xFFFF);
        if (id == NOTE_CLOSE_ID)
            self->on_close_command();
        else if (id == NOTE_DELETE_ID)
            self->on_delete_command();
        return 0;
    }
    case WM_DESTROY:
        // Unbound first, so that later messages for this window cannot reach the object.
        // forget_dialog then deletes self, and nothing may use it afterwards.
        unbind_window_object(window);
        self->m_window = nullptr;
        forget_dialog(self);
        return 0;
    default:
        return def_window_proc(window, message, wparam, lparam);
    }
}

void close_note_dialogs()
{
    for (const char* cls : {NOTE_CLASS, MODIFY_CLASS}) {
        // The handles are collected first, because each destroyed window removes its entry from
        // the list being walked.
        std::vector<WindowHandle> windows;
        for (const auto& d : open_dialogs())
            if (d->window() && window_class_name(d->window()) == cls)
                windows.push_back(d->window());
        // Destroying one window may have closed another, so each handle is checked again.
        for (WindowHandle w : windows)
            if (is_window(w))
                (void)destroy_window(w);
    }
}

void apply_note_dialogs()
{
    // Applying a note redraws the page, whose notice may come back here
    // before the window is gone: once is enough.
    static bool applying = false;
    if (applying)
        return;
    applying = true;
    // Each one may close others as it applies: the list is asked anew for
    // every window of the first look.
    std::vector<const NoteDialog*> seen;
    // These pointers serve only for comparison until the dialog is found in the list again. A
    // window opened during the loop is not among them and stays open.
    for (const auto& d : open_dialogs())
        seen.push_back(d.get());
    for (const NoteDialog* dialog : seen) {
        auto& dialogs = open_dialogs();
        auto it = std::find_if(dialogs.begin(), dialogs.end(),
            [dialog](const std::unique_ptr<NoteDialog>& d) { return d.get() == dialog; });
        if (it != dialogs.end())
            (*it)->on_close_command();
    }
    applying = false;
}

int32_t open_note_dialog_count()
{
    return int32_t(open_dialogs().size());
}

namespace {

// Passes every call on to the inner desktop except open_note, which answers all but text prompts
// with a NoteDialog. inner must not be null, as it is called unchecked.
class NoteWindowUi final : public ControllerUi {
public:
    NoteWindowUi(std::unique_ptr<ControllerUi> inner, std::function<void()> applied)
        : m_inner(std::move(inner))
        , m_applied(std::move(applied))
    {
    }
    int message_box(
        const std::u16string& text, const std::u16string& caption, uint32_t type) override
    {
        return m_inner->message_box(text, caption, type);
    }
    bool choose_file(const std::vector<std::pair<std::u16string, std::u16string>>& filters,
        std::u16string& path) override
    {
        return m_inner->choose_file(filters, path);
    }
    int32_t go_to_page(
        ReaderController& controller, int32_t page_count, int32_t current_page) override
    {
        return m_inner->go_to_page(controller, page_count, current_page);
    }
    void open_note(ReaderController& controller, const AnnotationRequest& request) override
    {
        if (request.kind == NOTE_KIND_PROMPT) {
            m_inner->open_note(controller, request);
            return;
        }
        DrawingContext* surface = controller.surface();
        // Without a surface the pop-up has no owner, and its anchor is taken as screen
        // coordinates.
        WindowHandle window = surface ? surface->window() : nullptr;
        auto dialog = std::make_unique<NoteDialog>();
        // Copied into the callback so that the dialog does not depend on this object. The
        // controller is held by reference and has to outlive the window.
        std::function<void()> applied = m_applied;
        dialog->setup(
            [&controller, applied](const AnnotationRequest& answer) {
                // The annotation is applied before applied runs, so that callback already finds
                // the new state.
                controller.apply_annotation(answer);
                if (applied)
                    applied();
            },
            request.kind, &request.text, request.index, &request.range, &request.selected_text,
            &request.area);
        (void)NoteDialog::open(std::move(dialog), window);
    }
    bool show_popup(ReaderController& controller, const std::vector<PopupItem>& items,
        const Point& at, bool centre, bool take_focus) override
    {
        return m_inner->show_popup(controller, items, at, centre, take_focus);
    }
    void close_popup(ReaderController& controller) override { m_inner->close_popup(controller); }
    uint32_t track_menu(
        const std::vector<std::pair<uint32_t, std::u16string>>& items, const Point& at) override
    {
        return m_inner->track_menu(items, at);
    }
    bool copy_text(const std::u16string& text) override { return m_inner->copy_text(text); }
    bool open_document(const std::string& target) override
    {
        return m_inner->open_document(target);
    }
    bool start_program(const std::string& program, const std::vector<std::string>& args) override
    {
        return m_inner->start_program(program, args);
    }
    bool play_media(const std::string& path, const Rect& area, bool flash) override
    {
        return m_inner->play_media(path, area, flash);
    }
    bool play_playlist(const std::string& path) override { return m_inner->play_playlist(path); }
    bool media_player_takes_asx() override { return m_inner->media_player_takes_asx(); }
    void show_recorder(const Point& at) override { m_inner->show_recorder(at); }

private:
    std::unique_ptr<ControllerUi> m_inner;
    std::function<void()> m_applied;
};

} // namespace

std::unique_ptr<ControllerUi> make_note_window_ui(
    std::unique_ptr<ControllerUi> inner, std::function<void()> applied)
{
    return std::make_unique<NoteWindowUi>(std::move(inner), std::move(applied));
}

} // namespace quil
