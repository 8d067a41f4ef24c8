// TextField: the single-line text input of page forms (INPUT TYPE TEXT, no
// TYPE, and PASSWORD), and the text part other controls embed read-only.
// It draws its own frame, text, selection and caret; the caret is drawn by
// inverting, so blinking (a 1000 ms window timer) and caret moves draw only
// the caret. Typing, deletion, the cursor keys with and without Shift, and
// pointer selection edit the text; the view scrolls so that the caret stays
// in sight.
//
// A password field shows, measures and hit-tests every character as one
// mask character; its value reaches scripts and submissions only (the text
// query refuses it, and the form keeps it out of saved state).
//
// MAXLENGTH n admits n characters. The input restriction (INPUT_RESTRICT)
// is handed to the window's input method with the caret's place.
//
// A counted inline object of the page's flow and a widget of the page view;
// user-interface thread only.
#pragma once

#include "browser/element_script_object.h"
#include "core/thread/window_timers.h"
#include "platform/ui/input_method.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <vector>

namespace quil {

// Colour table entries of a text field.
inline constexpr int32_t COLOUR_FIELD_BACKGROUND = 37;
inline constexpr int32_t COLOUR_FIELD_SELECTION = 39;
inline constexpr int32_t COLOUR_FIELD_SELECTION_TEXT = 40;

// Input-method modes of INPUT_RESTRICT.
inline constexpr int32_t INPUT_RESTRICT_NONE = platform::INPUT_MODE_NONE;
inline constexpr int32_t INPUT_RESTRICT_KATAKANA = platform::INPUT_MODE_KATAKANA;
inline constexpr int32_t INPUT_RESTRICT_HIRAGANA = platform::INPUT_MODE_HIRAGANA;
inline constexpr int32_t INPUT_RESTRICT_DIRECT = platform::INPUT_MODE_DIRECT;

// The caret blinks at this interval.
inline constexpr uint32_t CARET_BLINK_MS = 1000;

// The character a password field shows for each of its characters.
inline constexpr char16_t PASSWORD_MASK = u'*';

class TextField : public ElementScriptObject, public Widget, public TimerHandler {
public:
    // timers: the window's timer table, which runs the caret blink (none:
    // the caret does not blink).
    explicit TextField(WindowTimers* timers = nullptr);
    ~TextField() override;

    using ElementScriptObject::set_parent;
    using Widget::set_parent;

    // ---- settings ----
    // Replaces the text; while shown the caret goes to 0 (editable fields)
    // and the field repaints. False when the text cannot be kept.
    bool set_text(const SharedWString& text);
    const SharedWString& text() const { return m_text; }
    void set_password(bool on) { m_password = on; }
    bool password() const { return m_password; }
    // Width in characters; 0 is taken as 1.
    void set_size(int32_t chars) { m_size = chars < 1 ? 1 : chars; }
    int32_t size() const { return m_size; }
    void set_border(bool on) { m_border = on; }
    bool border() const { return m_border; }
    // -1: no limit.
    void set_max_length(int32_t n) { m_max_length = n; }
    int32_t max_length() const { return m_max_length; }
    // The INPUT_RESTRICT keyword's code: HIRA, KATA and LATN select
    // hiragana, katakana and direct input; anything else none.
    void set_input_restrict(int32_t keyword);
    int32_t input_restriction() const { return m_restriction; }
    void set_inner_margin(int32_t pixels) { m_inner_margin = pixels; }
    bool read_only() const { return m_read_only; }

    // ---- editing state ----
    int32_t caret_index() const { return m_caret; }
    int32_t caret_x() const { return m_caret_x; }
    int32_t first_visible() const { return m_first_visible; }
    int32_t scroll_offset() const { return m_scroll; }
    int32_t selection_anchor() const { return m_sel_anchor; }
    int32_t selection_length() const { return m_sel_length; }
    bool caret_visible() const { return m_caret_visible; }
    bool active() const { return m_active; }
    TimerId timer_id() const { return m_timer_id; }

    // The index whose edge lies nearest x (or, rounding down, the character
    // whose cell holds x), counted from the first visible character when x
    // lies at or right of the scroll offset; x moves to that edge.
    int32_t index_at_x(int32_t& x, bool round_down);
    // Scrolls by steps of half the visible width (40 pixels at most) until
    // the caret is in view, then snaps to a character's left edge.
    void scroll_to_caret();
    void move_caret(int32_t index, bool scroll);
    // The cursor keys; false when the move cannot happen.
    bool cursor_key(uint32_t code);
    // Replaces the selection, or inserts at the caret; false when refused.
    bool insert_text(const SharedWString& text);
    // Backspace (before) or Delete; false when refused.
    bool delete_char(bool before);
    void set_caret_blink(bool on);
    void set_active(bool on);

    // ---- inline object ----
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing&) override { return false; }
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    bool has_widget() override { return true; }
    Widget* widget() override { return this; }
    // The text, refused for a password field.
    bool text(SharedWString& out) override;

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return shown(); }
    bool hit_test(const Point& p) override { return rectangle().contains(p); }
    bool set_hover(bool) override { return false; }
    bool key(const KeyEvent& e) override { return on_key(e); }
    bool on_key(const KeyEvent& e);
    // Text from the input method: typed at the caret without the length
    // check.
    bool insert_text(const char16_t* text, int32_t length) override;
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void paint(const Rect*) override { draw_now(); }
    void on_focus(bool focused) override;
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override { return rectangle().overlaps(r); }
    int32_t z_order() override { return 0; }

    // The caret blink.
    void on_timer(WindowTimers& timers, TimerId id) override { on_blink(); }
    void on_blink();

    // ---- script face: "value" ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl ----
    bool is_successful() override { return enabled(); }
    bool submission_value(int32_t, SharedWString& out) override
    {
        out = m_text;
        return true;
    }
    // A password is never kept in saved state.
    bool is_persistent() override { return !m_password; }
    void set_read_only(bool on) override;
    // The text replaced; an editable field's caret goes to the end, or back
    // to 0 when the start would be out of view.
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override
    {
        out = m_text;
        return true;
    }

private:
    // The context the field measures in: the one it was last measured or
    // drawn in, while that lives.
    DrawingContext* context();
    // The characters as shown (masked for a password).
    const char16_t* shown_chars();
    int32_t char_width(int32_t i);
    // Width of the characters from a to b.
    int32_t span_width(int32_t a, int32_t b);
    Rect text_area() const;
    int32_t visible_width() const;
    void draw_caret(DrawingContext& dc);
    void toggle_caret();
    void clear_selection();
    // No selection and the caret at the end, or at 0 when the end scrolls
    // the start out of view.
    void caret_to_end();
    void text_changed();
    void stop_timer();
    void restart_blink_timer();
    // After a change on the screen: the caret shown and a whole blink
    // period before it goes (a field with the keyboard only).
    void show_caret_now();
    void place_composition_window();

    WidgetRef m_context;
    WindowTimers* m_timers;
    SharedWString m_text;
    // Widths of the shown characters, measured on first need after a change.
    std::vector<int32_t> m_widths;
    std::u16string m_mask;
    int32_t m_caret = 0;
    int32_t m_caret_x = 0;
    int32_t m_size = 12;
    int32_t m_max_length = -1;
    int32_t m_first_visible = 0;
    int32_t m_scroll = 0;
    int32_t m_inner_margin = 1;
    int32_t m_sel_anchor_x = 0, m_sel_width = 0;
    int32_t m_sel_anchor = 0, m_sel_length = 0;
    bool m_password = false;
    bool m_border = true;
    bool m_read_only = false;
    int32_t m_mode = 0; // 0 editable, 1 read-only
    bool m_active = false;
    bool m_caret_visible = false;
    bool m_dragging = false;
    TimerId m_timer_id = NO_TIMER;
    InputMethodState m_input_method;
    int32_t m_restriction = INPUT_RESTRICT_NONE;
};

} // namespace quil
