// RecordSetSelect: the SELECT control of page forms. It shows either the
// OPTION elements of the markup or the rows of a select query run on the
// book's index (a record set), as a drop-down (SIZE 1: a read-only text part
// and an arrow that opens a pop-up list) or as a list box (any other SIZE).
// Scripts read and set "value", "selectedIndex", "source" and "recordset".
//
// The select is a composite: its text part (TextField), its arrow
// (PushButton) and its SelectOptionList, which holds the options or the
// record set, owns the ListControl that draws them and opens the pop-up
// window (a WindowWidget over the page's surface). OptionListSource is the
// EntryList over the options.
//
// State texts: "N" or "I", the selected index, ";" and the selected
// option's value (options) or the query (record set). A state text comes
// from saved annotation files: one that is not of that shape is refused.
//
// Counted inline objects of the page's flow and widgets of the page view;
// user-interface thread only.
#pragma once

#include "browser/element_script_object.h"
#include "browser/list_control.h"
#include "core/thread/window_timers.h"
#include "database/entry_list.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class FormPage;
class PushButton;
class SelectOptionList;
class TextField;
class WindowWidget;

// Rows and width in characters when the markup gives none.
inline constexpr int32_t SELECT_DEFAULT_ROWS = 10;
inline constexpr int32_t SELECT_DEFAULT_WIDTH = 12;
// The picture of a drop-down's arrow.
inline constexpr uint32_t PICTURE_SELECT_ARROW = 412;

// The state of a select as a text, and back. False when the text is not a
// select's state (then the fields are left alone).
struct SelectState {
    bool record_set = false;
    int32_t index = 0;
    SharedWString text; // the query, or the selected option's value
};
bool parse_select_state(const SharedWString& text, SelectState& out);

// The rows of a select's options: row i is option i.
class OptionListSource : public EntryList {
public:
    explicit OptionListSource(SelectOptionList& owner)
        : m_owner(&owner)
    {
    }
    // The options went with their list.
    void forget_owner() { m_owner = nullptr; }
    EntryPosition previous(EntryPosition position) override;
    EntryPosition next(EntryPosition position) override;
    void key_text(EntryPosition position, SharedWString& out) override;
    void display_text(EntryPosition position, SharedWString& out) override;
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition) override { return 0; }
    void short_id(EntryPosition position, SharedWString& out) override;
    int32_t ordinal(EntryPosition position) override { return position.as_row(); }
    EntryPosition position_at(int32_t ordinal) override;
    int32_t index(EntryPosition position) override { return position.as_row(); }

private:
    int32_t option_count() const;
    SelectOptionList* m_owner;
};

class SelectOptionList : public ElementScriptObject, public ContainerWidget, public ListEvents {
public:
    struct Option {
        bool selected = false;
        SharedWString value;
        SharedWString text;
    };

    explicit SelectOptionList(WindowTimers* timers);
    ~SelectOptionList() override;

    using ElementScriptObject::set_parent;
    using Widget::set_parent;

    // ---- settings ----
    void set_rows(int32_t rows) { m_rows = rows; }
    void set_width_chars(int32_t chars) { m_width_chars = chars; }
    int32_t rows() const { return m_rows; }
    int32_t width_chars() const { return m_width_chars; }
    // The page surface the pop-up opens over, and the select whose
    // rectangle the pop-up leaves when it closes.
    void set_page_surface(DrawingContext* surface) { m_page_surface = surface; }
    void set_owner_widget(Widget* owner) { m_owner_widget = owner; }
    // The select the list is part of: its form runs the queries.
    void set_owner_control(ElementScriptObject* owner) { m_owner_control = owner; }

    [[nodiscard]] bool add_option(const SharedWString& text, const SharedWString& value);
    // Only in options mode and below the count; exclusive makes it the
    // selection and shows it.
    void select_option(uint32_t index, bool exclusive);
    // Runs the query through the page and binds its rows; the status (0,
    // 19 syntax, 20 unknown table or column) and the old source kept on
    // failure (an option list when there was none).
    int32_t set_source(const SharedWString& query, FormPage* page);
    // A record set (its rows the list's) or none (an empty option list).
    void bind_source(Ref<EntryList> records);

    bool record_set_mode() const { return m_record_set_mode; }
    uint32_t option_count() const { return uint32_t(m_options.size()); }
    const Option& option(uint32_t i) const { return m_options[i]; }
    // The selected option's index; -1 when none (past the end or start).
    int32_t selected_index() const;
    EntryPosition selection() const { return m_selection; }
    void set_selection(EntryPosition p) { m_selection = p; }
    const SharedWString& source_text() const { return m_source_text; }
    EntryList* source() const { return m_source.get(); }
    ListControl& list() { return m_list; }
    int32_t restored_index() const { return m_restored_index; }
    // The text of the selected row (empty without one).
    SharedWString selected_text();

    // ---- the pop-up ----
    bool open_popup(const Point& below, const Point& above, int32_t width, bool with_focus);
    void close_popup();
    bool popup_open() const { return m_popup_open; }
    WindowWidget* popup() const { return m_popup.get(); }
    // The measured size (once, until the font changes).
    Size measure_list(DrawingContext* measuring = nullptr);
    int32_t line_height() const { return m_line_height; }
    const Size& measured() const { return m_measured; }

    // ---- ListEvents ----
    void row_activated(EntryPosition position) override;
    void row_chosen(EntryPosition) override { }
    bool key_or_outside(uint32_t code, char16_t character) override;
    bool wants_key(uint32_t code) override;

    // ---- inline object ----
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing&) override { return false; }
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    void set_font(const FontSpec& font) override;
    bool has_widget() override { return true; }
    Widget* widget() override { return this; }

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_list.shown(); }
    bool hit_test(const Point& p) override { return m_list.shown() && rectangle().contains(p); }
    void paint(const Rect*) override;
    void on_focus(bool focused) override;
    // The toolkit's notice that closes pop-ups; not the one our own pop-up
    // sends as it opens.
    void close_popups(void*) override
    {
        if (!m_opening)
            close_popup();
    }
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override { return rectangle().overlaps(r); }

    // ---- script face ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl ----
    bool is_successful() override { return true; }
    bool submission_value(int32_t, SharedWString& out) override;
    bool is_persistent() override { return false; }
    void set_read_only(bool) override { }
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override;

private:
    FormPage* page() const;
    void place_list();

    WindowTimers* m_timers;
    EntryPosition m_selection = EntryPosition::at_row(-2);
    int32_t m_width_chars = 0;
    int32_t m_restored_index = -1;
    int32_t m_rows = 0;
    Size m_measured;
    int32_t m_line_height = 0;
    bool m_is_measured = false;
    bool m_popup_open = false;
    bool m_opening = false;
    bool m_record_set_mode = false;
    Ref<EntryList> m_source;
    Ref<OptionListSource> m_option_source;
    ListControl m_list;
    SharedWString m_source_text;
    std::vector<Option> m_options;
    std::unique_ptr<WindowWidget> m_popup;
    DrawingContext* m_page_surface = nullptr;
    Widget* m_owner_widget = nullptr;
    ElementScriptObject* m_owner_control = nullptr;
    Rect m_page_rect; // the part's rectangle on the page while the pop-up is open
};

class RecordSetSelect : public ElementScriptObject, public ContainerWidget, public ChildEventSink {
public:
    explicit RecordSetSelect(
        WindowTimers* timers = nullptr, DrawingContext* page_surface = nullptr);
    ~RecordSetSelect() override;

    using ElementScriptObject::set_parent;
    using Widget::set_parent;

    // SIZE: 1 a drop-down; else a list box of that many rows (0 all
    // options, or 10 rows of a record set). WIDTH in characters.
    void set_rows(int32_t rows);
    void set_width(int32_t chars) { m_options->set_width_chars(chars); }
    void set_page_surface(DrawingContext* surface);
    bool drop_down() const { return m_drop_down; }

    [[nodiscard]] bool add_option(const SharedWString& text, const SharedWString& value)
    {
        return m_options->add_option(text, value);
    }
    void select_option(uint32_t index, bool exclusive);
    int32_t set_source(const SharedWString& query, FormPage* page);
    uint32_t option_count() const { return m_options->option_count(); }
    const SelectOptionList::Option& option(uint32_t i) const { return m_options->option(i); }
    int32_t selected() const { return m_options->selected_index(); }
    SelectOptionList& option_list() { return *m_options; }
    TextField& text_part() { return *m_text; }
    PushButton& arrow() { return *m_arrow; }
    bool open_popup(bool with_focus);

    void on_child_event(ElementScriptObject& child, int32_t key, const Point& point) override;

    // ---- inline object ----
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override;
    bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent,
        int32_t kept_words[2]) override;
    bool natural_size(ObjectSizing&) override { return false; }
    void set_rectangle(const Rect& r, Colour background, uint32_t alignment) override;
    void set_font(const FontSpec& font) override;
    bool has_widget() override { return true; }
    Widget* widget() override { return this; }

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return shown(); }
    bool hit_test(const Point& p) override { return shown() && rectangle().contains(p); }
    bool key(const KeyEvent& e) override;
    bool mouse_down(const Point& p) override;
    void paint(const Rect*) override { draw_now(); }
    void on_focus(bool focused) override;
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override { return rectangle().overlaps(r); }

    // ---- script face: "form" here, the rest the option list's ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;

    // ---- FormControl ----
    bool is_successful() override { return enabled() && m_options->is_successful(); }
    bool submission_value(int32_t form_argument, SharedWString& out) override
    {
        return m_options->submission_value(form_argument, out);
    }
    bool is_persistent() override { return true; }
    void set_read_only(bool) override { }
    bool restore_state(const SharedWString& text) override;
    bool save_state(SharedWString& out) override { return m_options->save_state(out); }

private:
    void show_selected_text();

    Ref<TextField> m_text;
    Ref<PushButton> m_arrow;
    Ref<SelectOptionList> m_options;
    int32_t m_popup_height = 0;
    int32_t m_arrow_width = 0;
    DrawingContext* m_page_surface = nullptr;
    bool m_drop_down = true;
    int32_t m_visible_rows = 0;
    bool m_made_read_only = false;
};

} // namespace quil
