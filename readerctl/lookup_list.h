// LookupList: the element of a page that browses the index of a dictionary
// book. A header, an input line headed "Search string:" and a list of
// headwords that always starts where the typed word would stand; typing
// moves the list, the arrows move a selection, Enter or a click opens the
// selected entry in the frame that shows the page, and a word the index
// lacks runs a chain of fallback searches (wildcards, exact case, word
// forms, similar words). The list walks one index table, two linked tables
// (entries of the first lead to groups of entries of the second) or the
// levels of a select result set.
//
// The page browser creates the list for an embedded object, binds it and
// shows it; the list lives in the page's frame as a windowless widget and
// as an embedded page object whose state the frame's history keeps.
// LookupPopupList is the popup of the reader's own match lists.
//
// Typical use:
//     LookupList list(host, context);
//     list.bind_table(table);
//     list.set_word(SharedWString(u"house"));
//     list.set_visible(true);
//
// User-interface thread only; the type-ahead wait is a window timer of the
// reader controller, never a wait on this thread.
#pragma once

#include "browser/rich_text_list.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/byte_stream.h"
#include "core/containers/chunk_array.h"
#include "database/book_database.h"
#include "database/search_result_set.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class DrawingContext;
class LinkAction;
class PageFrame;
class ViewCommand;

// Option bits of a lookup list.
constexpr uint32_t LOOKUP_WORD_FORMS = 0x1;
constexpr uint32_t LOOKUP_WORD_FORMS_SECOND = 0x2;
constexpr uint32_t LOOKUP_SIMILAR_WORDS = 0x4;
constexpr uint32_t LOOKUP_WILDCARDS = 0x8;
constexpr uint32_t LOOKUP_EXACT_CASE = 0x10;
constexpr uint32_t LOOKUP_NO_INPUT_BEFORE_LAST = 0x100;
constexpr uint32_t LOOKUP_WORD_FIRST_BEFORE_LAST = 0x200;
constexpr uint32_t LOOKUP_NO_ITALIC = 0x400;
constexpr uint32_t LOOKUP_NO_INPUT_LAST = 0x800;
constexpr uint32_t LOOKUP_WORD_FIRST_LAST = 0x1000;
constexpr uint32_t LOOKUP_IGNORE_TYPING = 0x2000;
constexpr uint32_t LOOKUP_INPUT_MODE_MASK = 0xF0000;

// The embedded page object kind of the list and the id of its input line.
constexpr int32_t LOOKUP_OBJECT_KIND = 2;
constexpr uint32_t LOOKUP_INPUT_ID = 20001;
// The type-ahead pause after which typing starts a new word.
constexpr uint32_t LOOKUP_TYPE_AHEAD_MS = 1500;
// The tag of a saved state record: "INDX" as a little-endian word.
constexpr uint32_t LOOKUP_STATE_TAG = 0x58444E49;
// Similar words offered by the spelling fallback.
constexpr uint32_t LOOKUP_SIMILAR_COUNT = 6;
// Icons of the list: its corner picture and the "more" marker.
constexpr uint32_t LOOKUP_CORNER_ICON = 425;
constexpr uint32_t LOOKUP_MORE_ICON = 402;

// The level state of a result set's level.
struct LookupLevel {
    IndexPosition top {1, 0};
    IndexPosition chosen = POSITION_NONE;
    int32_t selected = -1;
    SharedWString word;
};

// One row as the last paint drew it.
struct LookupRow {
    Rect rect;
    IndexPosition entry;
    uint8_t full = 0; // the text fitted: no "more" marker
    uint8_t enabled = 0; // the entry can be opened
    uint8_t marked = 0; // the match mark stands at its left
};

// The one operation of a listener of the reader controller's window timers.
class LookupTimerListener {
public:
    virtual void timer_expired() = 0;

protected:
    virtual ~LookupTimerListener() = default;
};

// The input line of a list: an edit control of the platform placed over
// the page; the controller's lookup host makes it over its surface.
class LookupInputLine {
public:
    virtual ~LookupInputLine() = default;
    // Puts the text in without the list reacting to it.
    virtual void set_text(const SharedWString& text) = 0;
    virtual SharedWString text() = 0;
    virtual void set_active(bool on) = 0;
    virtual Rect rect() = 0;
};

// What the list asks of the reader controller and of the frame that shows
// its page; the controller's lookup host gives it. Every operation has a
// quiet default.
class LookupListHost {
public:
    // ---- the reader controller ----
    // The controller's view in the frame's surface.
    virtual Rect view_rect() { return {}; }
    // The font of the controller's display parameters.
    virtual FontSpec text_font() { return {16, 0x30, 1}; }
    virtual int32_t horizontal_margin() { return 0; }
    // One expiry after ms milliseconds; starting again restarts it.
    virtual void start_timer(uint32_t ms, LookupTimerListener* listener) { }
    virtual void stop_timer(LookupTimerListener* listener) { }
    virtual void user_action() { }
    // The controller's popup of several matches, anchored at a point.
    virtual bool list_matches_in_dictionary(BookDatabase& table, const PositionList& matches,
        const SharedWString& recordset_key, const Point& anchor)
    {
        return false;
    }
    virtual void show_message(uint32_t id, const SharedWString& argument) { }
    // The document manager's two load flags: saved and cleared for a
    // lookup in another book, then restored.
    virtual uint32_t load_flags() { return 0; }
    virtual void set_load_flags(uint32_t flags) { }
    // A popup of the list's own (spelling suggestions, "Sorry, can't
    // help.", the quick view): shown, and kept until it hides.
    virtual void show_popup(std::unique_ptr<PopupList> popup) { }
    virtual DrawingContext* drawing_context() { return nullptr; }
    // The controller's string resources, for the texts of the list's popups.
    virtual ResourceSource* string_resources() { return resource_source(); }

    // ---- the frame ----
    virtual PageFrame* frame() { return nullptr; }
    virtual bool change_text_size(int32_t steps) { return false; }
    virtual bool go_back() { return false; }
    virtual bool run_view_command(const ViewCommand& command) { return false; }
    // The link of the document the frame shows.
    virtual SharedWString document_link() { return {}; }
    // Whether the table is an index of the book the frame shows.
    virtual bool shows_book_of(BookDatabase& table) { return false; }
    // The link of the book the table belongs to.
    virtual SharedWString book_link_of(BookDatabase& table) { return {}; }
    virtual bool go_to_position(uint32_t position) { return false; }
    virtual bool handle_link_action(const LinkAction& action) { return false; }
    // The book the table belongs to, opened and shown at the text position:
    // a link action of kind 2 with the book's link.
    virtual bool open_book_at(BookDatabase& table, uint32_t position);
    // The link and title of the book an entry names (tag 41); false when
    // the document does not know it.
    virtual bool book_of_entry(uint32_t value, SharedWString& link, SharedWString& title)
    {
        return false;
    }
    // Runs the command in the book of the link; false when it cannot open.
    virtual bool run_in_book(const SharedWString& link, const ViewCommand& command)
    {
        return false;
    }
    // The entry becomes the current record of the page's record set (of
    // the result set when one is given, else of the table) and the
    // recordset key runs as the page's script; false when the frame
    // refuses the record.
    virtual bool select_record(BookDatabase& table, SearchResultSet* results,
        const IndexPosition& entry, const SharedWString& recordset_key)
    {
        return false;
    }
    virtual void add_search_history(
        const SharedWString& book_link, int32_t table_record, int32_t entry)
    {
    }
    // A new input line at the rectangle whose keys and changes go to the
    // owner, or none.
    virtual std::unique_ptr<LookupInputLine> make_input_line(
        uint32_t id, const Rect& r, Widget& owner)
    {
        return nullptr;
    }

protected:
    virtual ~LookupListHost() = default;
};

// The popup of the reader's match lists and the list's own answers; its
// texts come from the reader controller's string resources.
class LookupPopupList : public PopupList {
public:
    // held: a reference the popup keeps while it lives (what its items
    // name), none when the list makes it.
    LookupPopupList(DrawingContext* context, PageFrame* frame, ResourceSource* strings,
        bool destroy_when_hidden = false, Ref<Counted> held = nullptr);
    Counted* held() const { return m_held.get(); }
    ResourceSource* strings() const { return m_strings; }
    // A text of the string resources; empty when they lack it.
    SharedWString text(uint32_t id) const;

private:
    ResourceSource* m_strings;
    Ref<Counted> m_held;
};

// The fields of an SQL list parameter text: "qstsql&<icon>&<flag>&<query
// encoded>&<rest>". False when the text is not one.
struct SqlListParameters {
    int32_t icon = 0;
    bool flag = false;
    SharedWString query;
    SharedWString rest;
};
bool parse_sql_list_parameters(const SharedWString& text, SqlListParameters& out);

// The fields of an index list parameter text: "qstindex" or "qstideo",
// then the table, the linking table, the link tag, an entry of the linking
// table (each a number, -1 when absent) and a text.
struct IndexListParameters {
    bool ideogram = false;
    int32_t table = -1;
    int32_t linking_table = -1;
    int32_t link_tag = -1;
    int32_t entry = -1;
    SharedWString text;
};
// False when the text is not one, or names a linking table without a tag
// or no table at all (the bare word is valid).
bool parse_index_list_parameters(const SharedWString& text, IndexListParameters& out);

// A select statement's single-quoted text: each quote doubled, as the
// select language reads it back.
SharedWString quote_select_text(const SharedWString& text);

class LookupList : public ContainerWidget, public LookupTimerListener {
public:
    LookupList(LookupListHost& host, DrawingContext* context);
    ~LookupList() override;

    // ---- binding ----
    void set_options(uint32_t options) { m_options = options; }
    void set_identifier(int32_t id) { m_identifier = id; }
    void set_title_template(const SharedWString& text) { m_title = text; }
    void set_second_template(const SharedWString& text) { m_second_template = text; }
    void bind_table(BookDatabase* table);
    void bind_linked_tables(BookDatabase* first, BookDatabase* second, uint8_t link_tag);
    // Bound straight to the group that starts at an entry of the second
    // table (its number), with no first level to go back to.
    void bind_linked_tables_at(
        BookDatabase* first, BookDatabase* second, uint8_t link_tag, int32_t entry_number);
    void bind_result_set(
        SearchResultSet* result, const SharedWString& title_template, const SharedWString& query);
    void set_recordset_name(const SharedWString& name);
    // The picture that marks the matches of a result set at the rows'
    // left (0: none), on every row or on the rows of matches only.
    void set_match_marker(int32_t icon, bool every_row)
    {
        m_marker_icon_id = icon;
        m_marker_every_row = every_row;
        m_marker_icon.reset();
    }
    void set_word(const SharedWString& text);

    // ---- the embedded page object ----
    int32_t kind() const { return LOOKUP_OBJECT_KIND; }
    int32_t identifier() const { return m_identifier; }
    bool save_state(ByteStream& stream);
    bool restore_state(ByteStream& stream);
    void refresh() { lay_out_level(); }

    // ---- commands ----
    static bool command_enabled(int32_t command);
    bool run_command(int32_t command);

    // ---- widget operations ----
    bool is_showable() override { return true; }
    bool show(bool visible) override { return set_visible(visible); }
    bool set_visible(bool visible);
    bool is_shown() override { return m_visible; }
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    bool key(const KeyEvent& e) override;
    void on_focus(bool focused) override;
    void paint(const Rect* r) override;
    void do_command(int command) override { (void)run_command(command); }
    bool is_command_enabled(int command) override { return command_enabled(command); }
    void layout(const Rect& available, Rect& remaining) override;
    int32_t layer() override { return -128; }
    int32_t z_order() override { return 0; }

    // ---- LookupTimerListener ----
    void timer_expired() override { m_type_ahead_expired = true; }

    // ---- state, for the page browser and tests ----
    int32_t current_level() const { return m_level; }
    int32_t level_count() const;
    const IndexPosition& top() const { return level_state().top; }
    int32_t selected_row() const { return level_state().selected; }
    const SharedWString& word() const { return level_state().word; }
    bool empty_level() const { return m_empty_level; }
    uint32_t options() const { return m_options; }
    const ChunkArray<LookupRow>& rows() const { return m_rows; }
    RichTextList& header() { return m_header; }
    const Rect& list_area() const { return m_list_area; }
    int32_t row_height() const { return m_row_height; }
    BookDatabase* current_table() const { return m_current.get(); }
    const SharedWString& recordset_key() const { return m_recordset_key; }
    LookupInputLine* input_line() const { return m_input.get(); }
    // The entries the rows would show from the top, as a paint reads them
    // (at most n).
    std::vector<IndexPosition> entries_from_top(uint32_t n);

    // Enter without a selection: the fallback chain for the word.
    void run_fallbacks();
    // Opens an entry of the current table; false when it cannot be opened.
    bool open_position(const IndexPosition& position);

private:
    LookupLevel& level_state();
    const LookupLevel& level_state() const;
    void select_level(int32_t level);
    bool is_last_level() const;
    bool is_before_last_level() const;
    bool has_input_line() const;
    bool needs_word_first() const;
    void lay_out_level();
    void build_header();
    bool type(const KeyEvent& e);
    void search_word();
    void move_selection(bool forward);
    bool page_forward(int32_t rows_to_skip, bool clear_selection);
    bool page_back(int32_t rows, bool clear_selection);
    bool open_row(int32_t row);
    bool entry_enabled(BookDatabase& table, const IndexPosition& entry);
    void quick_view(int32_t row, const Point& at);
    bool go_down(const IndexPosition& chosen, IndexPosition& single);
    void go_up();
    bool step_entry(IndexPosition& position, int32_t delta);
    BookDatabase* search_table();
    void repaint();
    int32_t rows_fitting() const;
    // The horizontal margin, widened to a row's height for the match marks.
    int32_t margin();
    std::unique_ptr<LookupPopupList> make_answer_popup();
    void show_answer_popup(std::unique_ptr<LookupPopupList> popup);
    bool wildcard_search(const SharedWString& word);
    bool exact_case_scan(const SharedWString& word);
    bool word_form_search(const SharedWString& word);
    bool similar_word_search(const SharedWString& word);
    void remember_opened(BookDatabase& table, const IndexPosition& entry);

    LookupListHost& m_host;
    DrawingContext* m_context;
    RichTextList m_header;
    int32_t m_identifier = -1;
    uint32_t m_options = 0;
    Ref<BookDatabase> m_first;
    Ref<BookDatabase> m_second;
    LookupLevel m_first_state;
    LookupLevel m_second_state;
    std::vector<int32_t> m_group; // the chosen entry's values under the link tag
    uint8_t m_link_tag = 0;
    IndexPosition m_chosen = POSITION_NONE; // the first-table entry while level 2 shows
    std::unique_ptr<IndexEntryReader> m_first_reader;
    bool m_fixed_second = false;
    Ref<SearchResultSet> m_result;
    std::vector<LookupLevel> m_levels;
    int32_t m_level = 0;
    Ref<BookDatabase> m_current;
    SharedWString m_title;
    SharedWString m_second_template;
    SharedWString m_query;
    SharedWString m_recordset_name;
    SharedWString m_recordset_key;
    SharedWString m_label;
    ChunkArray<LookupRow> m_rows {4};
    std::unique_ptr<LookupInputLine> m_input;
    InputMethodState m_input_method;
    bool m_type_ahead_expired = false;
    // The corner picture of the list area and the "more" marker of cut rows.
    std::unique_ptr<ResourceImage> m_corner_icon;
    std::unique_ptr<ResourceImage> m_more_icon;
    bool m_icons_loaded = false;
    int32_t m_marker_icon_id = 0;
    bool m_marker_every_row = false;
    std::unique_ptr<ResourceImage> m_marker_icon;
    int32_t m_more_width = 16;
    Rect m_rect;
    Rect m_list_area;
    int32_t m_row_height = 16;
    int32_t m_hover_marker = -1;
    bool m_empty_level = false;
    bool m_visible = false;
    bool m_rows_reached_end = false;
    int32_t m_opened_entry = -1;
    int32_t m_opened_table = -1;
};

} // namespace quil
