// The content list: the multi-column list that content views show in list
// mode (the library's books, the XML lists of the store, account and
// newsstand views). It is the owner-drawn list (empty_list_view.h) with a
// column model from a table, rows of polymorphic items with per-kind texts
// and comparisons, rating stars and link icons drawn into cells, a column
// chooser, a search as the user types, and two ways of filling: from the
// library model (refilter) or from an XML file (load_xml).
//
// The list owns its items (rows or not); its owner is the content view that
// made it, which hears of clicks, keys and selection changes through
// ContentListOwner. The owner's window hands its WM_NOTIFY to on_notify and
// the column chooser's commands (10000 onwards) to toggle_column.
//
// Typical use:
//     ContentListView list(owner);
//     list.create(owner.window());
//     list.set_columns(table, count);
//     if (!list.load_xml(path, string_of(u"Item"))) ... the view's message ...
//
// User-interface thread only; refilter holds the library model's lock
// while it walks the library.
#pragma once

#include "core/text/string.h"
#include "markup/markup_document.h"
#include "shell/empty_list_view.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quil {

class BookEntry;
class ContentListItem;
class ContentListView;
class LibraryModel;

// Column kinds.
enum class ColumnKind : int32_t {
    text = 0,
    integer = 1,
    duration = 2, // minutes
    date = 3, // days since 1970-01-01 UTC
    currency = 4,
    file_size = 5, // kilobytes
    none = 6,
    rating = 7,
};

// The list's window id in every content view.
inline constexpr uint32_t CONTENT_LIST_ID = 9972;
// The column chooser's commands: 10000 + the column's table index.
inline constexpr uint32_t COLUMN_CHOOSER_FIRST = 10000;
// Cell texts are cut to this many UTF-16 units (never inside a pair).
inline constexpr uint32_t CELL_TEXT_LIMIT = 255;
// The odd rows' background (even rows stay white).
inline constexpr platform::ColorRef CONTENT_LIST_ODD_ROW = 0xF7F7F7;
// The rating cell's hit zones: six zones of 14 pixels from left - 9.
inline constexpr int32_t RATING_ZONE_START = -9;
inline constexpr int32_t RATING_ZONE_WIDTH = 14;
// A click within this many pixels of a cell's right edge opens the field.
inline constexpr int32_t LINK_ZONE_WIDTH = 20;
// The kinds a search passes when no library filter applies.
inline constexpr int32_t ALL_KINDS_LAST = 767;

// The library's column table: its 14 default entries (widths and visible
// flags are the defaults that the settings override).
inline constexpr int32_t LIBRARY_COLUMN_COUNT = 14;
// A fresh copy of the defaults, for a list to own and change.
std::vector<ListViewColumn> library_columns();

// The text of a value as a cell of the kind shows it; today is the current
// UTC day number (date kind), currency the item's "Currency" value.
String format_cell(ColumnKind kind, const String& value, const String& currency, int64_t today);
// -1, 0 or 1: a value of the kind against another; empty text values sort
// after any text.
int32_t compare_values(ColumnKind kind, const String& a, const String& b);
// The paths of a ";"-separated folder list (empty parts left out).
std::vector<String> split_folders(const String& folders);
// Cuts a text to CELL_TEXT_LIMIT units, never between the two halves of a pair.
std::u16string cut_cell_text(std::u16string text);

// What the list tells its owner (the content view).
class ContentListOwner {
public:
    virtual ~ContentListOwner() = default;
    // The view's window: the column chooser's menu is its own.
    virtual platform::WindowHandle owner_window() const = 0;
    virtual void on_item_selected(ContentListItem* item) { }
    virtual void on_item_menu(ContentListItem* item) { }
    virtual void on_item_activated(ContentListItem* item) { }
    // column: the cell's display position.
    virtual void open_item_field(ContentListItem* item, int32_t column) { }
    virtual void on_item_delete(ContentListItem* item) { }
    // A drag of a row started (the list holds the mouse for it).
    virtual void on_item_drag(ContentListItem* item) { }
    // The library view's filter while that view is shown; null otherwise.
    struct LibraryFilter {
        int32_t first_kind = 0, last_kind = ALL_KINDS_LAST;
        String reading_list; // empty: none
        // Paths separated by ";": the folder filter, else the library's
        // folder; empty: no folder condition.
        String folders;
    };
    virtual const LibraryFilter* library_filter() const { return nullptr; }
};

// Every row's object.
class ContentListItem : public ListViewItem {
public:
    explicit ContentListItem(ContentListView& list)
        : m_list(list)
    {
    }

    // ---- common to all items ----
    std::u16string column_text(int32_t column) override;
    int32_t compare(ListViewItem& other, int32_t column) override;
    void draw_cell(EmptyListView& list, int32_t column, platform::DeviceContext& dc,
        const platform::IntRect& cell) override;
    // The text is empty, or contained (letters A to Z without case) in the
    // field's value, or without a field in any text column's value.
    bool matches(const String& text, const char16_t* field_key);
    // The same with the text's letters A to Z folded already.
    bool matches_folded(std::u16string_view text, const char16_t* field_key);
    // The value of the column's field key.
    String column_value(int32_t column);
    // A field's value as UTF-16 units (what cells, sorts and searches read):
    // the value operation's text unless the item keeps its values so. Valid
    // until the next call.
    virtual const std::u16string& value_units(std::u16string_view field_key);
    // Whether every value lives in the item itself, changed only through
    // set_text and set_integer: its cell texts and sort keys are then kept.
    virtual bool keeps_values() const { return false; }

    // ---- of each kind of item ----
    // found: whether the element and the attribute are there.
    virtual String attribute(const String& element, const String& name, bool& found) = 0;
    virtual String column_attribute(int32_t column, const String& name) = 0;
    virtual String value(const String& field_key) = 0;
    virtual void set_integer(const String& field_key, int32_t value) = 0;
    virtual void set_text(const String& field_key, const String& text) = 0;
    // Kilobytes.
    virtual uint32_t size_kb() = 0;
    // A book entry of the library: its entry; null for other rows.
    virtual BookEntry* book_entry() { return nullptr; }
    // An eNews row of the library.
    virtual bool is_subscription() const { return false; }

    ContentListView& list() const { return m_list; }

    // Set while a search runs on the items whose rows it has just taken
    // away for not matching: it need not ask them a second time.
    bool left_by_search = false;

    // A column's value as a sort compares it: the text with ASCII letters
    // folded, or the number.
    struct SortKey {
        std::u16string text;
        double number = 0;
    };

protected:
    // The item's values changed: kept cells and keys go.
    void values_changed();

private:
    const SortKey& sort_key(int32_t column);
    const std::u16string& column_units(int32_t column);

    ContentListView& m_list;
    // The key of the sort running now (the list's sort count and column).
    uint32_t m_key_sort = 0;
    int32_t m_key_column = -1;
    SortKey m_key;
    std::u16string m_value; // value_units' text of items that keep none
    // Kept cell texts by column id (items that keep their values), with the
    // day their dates were written for.
    std::vector<std::optional<std::u16string>> m_cells;
    int64_t m_cells_day = -1;
};

// A row of the library: a book entry of the library model (not owned).
class LibraryListItem : public ContentListItem {
public:
    LibraryListItem(ContentListView& list, BookEntry& entry, bool subscription = false)
        : ContentListItem(list)
        , m_entry(entry)
        , m_subscription(subscription)
    {
    }
    String attribute(const String& element, const String& name, bool& found) override;
    String column_attribute(int32_t, const String&) override { return {}; }
    String value(const String& field_key) override;
    void set_integer(const String& field_key, int32_t value) override;
    void set_text(const String& field_key, const String& text) override;
    uint32_t size_kb() override;
    BookEntry* book_entry() override { return &m_entry; }
    bool is_subscription() const override { return m_subscription; }
    const std::u16string& value_units(std::u16string_view field_key) override;

private:
    enum class Field : uint8_t;
    String field_value(Field field);

    BookEntry& m_entry;
    bool m_subscription;
    std::u16string m_units; // value_units' text
};

// A row of an XML list: an element of the list's document; its values are
// the texts of its child elements named by the field key (without case).
class XmlListItem : public ContentListItem {
public:
    XmlListItem(ContentListView& list, uint32_t element)
        : ContentListItem(list)
        , m_element(element)
    {
    }
    String attribute(const String& element, const String& name, bool& found) override;
    String column_attribute(int32_t column, const String& name) override;
    String value(const String& field_key) override;
    void set_integer(const String& field_key, int32_t value) override;
    void set_text(const String& field_key, const String& text) override;
    uint32_t size_kb() override;
    const std::u16string& value_units(std::u16string_view field_key) override;
    bool keeps_values() const override { return true; }
    uint32_t element() const { return m_element; }

private:
    // The element's child elements by name, read once: the first of each
    // name with its text (the names with their letters A to Z folded).
    struct Field {
        std::u16string name;
        uint32_t element;
        std::u16string text;
    };
    Field* field(std::u16string_view key);

    uint32_t m_element;
    std::vector<Field> m_fields;
    bool m_fields_read = false;
};

class ContentListView : public EmptyListView {
public:
    explicit ContentListView(ContentListOwner& owner);
    ~ContentListView() override;

    // The list on the view's window: id 9972, report style with single
    // selection and selection always shown, full-row selection, visible;
    // the row images added. False when the window cannot be made.
    bool create(platform::WindowHandle parent);

    // ---- columns ----
    void insert_column(ListViewColumn& column) override;
    // Reads each entry's "visible" and "width" from its settings section
    // (writing back the defaults that are missing), then sets the columns.
    void load_column_settings(ListViewColumn* table, int32_t count);
    // The column chooser's command: true when the id is one of it.
    bool toggle_column(uint32_t command);
    void save_widths();
    // The column chooser at the cursor (the header's right click).
    void show_column_chooser();
    ColumnKind column_kind(int32_t column_id) const;
    const String& column_section(int32_t column_id) const;

    // ---- items ----
    void add_item(std::unique_ptr<ContentListItem> item);
    void remove_item(ContentListItem* item);
    uint32_t item_count() const { return uint32_t(m_items.size()); }
    ContentListItem* item(uint32_t index) const { return m_items[index].get(); }
    ContentListItem* selected_content_item() const;
    void show_all_items();
    void hide_all_rows();
    // Every row and every item goes (the list's document stays).
    void remove_all_items();
    void redraw_shown_rows();
    // Kilobytes over the rows.
    uint64_t total_size();

    // ---- filling ----
    // The library's rows again for the kinds, reading list and folders
    // (";"-separated); the library walked for the folders' entries. True.
    bool refilter(LibraryModel* library, int32_t first_kind, int32_t last_kind,
        const String& reading_list, const String& folders);
    // The rows again from the items the list holds, as refilter shows them
    // after it has rebuilt them (for a caller that knows them current).
    void show_filtered(
        int32_t first_kind, int32_t last_kind, const String& reading_list, const String& folders);
    // Keeps the rows whose items match (all fields without a field key). True.
    bool search(const String& text, const char16_t* field_key);
    // Loads the XML list at the path (absolute against the program's path
    // unless it is a web address); its items are the first element's
    // children named item_element (without case). False when the file does
    // not load or has no element: a list that does not load leaves the list,
    // its document and its source path as they were.
    bool load_xml(const String& path, const String& item_element);
    const String& source_path() const { return m_source_path; }
    MarkupDocument& document() { return *m_document; }

    // The current UTC day number the date kind compares with (tests set it).
    void set_today(int64_t day) { m_today = day; }
    int64_t today() const;

    // ---- notifications from the list control ----
    void on_click(ListViewItem* item, int32_t column, const platform::IntRect& cell,
        platform::IntPoint point) override;
    void on_right_click(ListViewItem* item, int32_t column, const platform::IntRect& cell,
        platform::IntPoint point) override;
    void on_double_click(ListViewItem* item) override;
    void on_selected(ListViewItem* item) override;
    void on_header_right_click() override;
    bool on_key_down(uint32_t vk) override;
    void on_drag_start(ListViewItem* item) override;

    ContentListOwner& owner() const { return m_owner; }
    // Counts the sorts: an item's sort key holds for the sort of its count.
    uint32_t sort_count() const { return m_sort_count; }

    // The rows may have left the sort's order and a search's findings (a
    // value changed, a row came).
    void forget_order()
    {
        m_in_order = false;
        m_searched = false;
    }

protected:
    void prepare_sort(int32_t) override
    {
        ++m_sort_count;
        m_in_order = true;
    }

private:
    bool passes(ContentListItem& item, const ContentListOwner::LibraryFilter* filter) const;
    void make_row(ContentListItem& item);

    String m_source_path;
    std::vector<std::unique_ptr<ContentListItem>> m_items;
    std::vector<ColumnKind> m_kinds; // by column id
    std::vector<String> m_sections; // by column id
    std::unique_ptr<MarkupDocument> m_document; // never null
    ContentListOwner& m_owner;
    int64_t m_today = -1; // -1: the clock's
    uint32_t m_sort_count = 1;
    // Sorted since the last row came or value changed, by items that keep
    // their values (see search).
    bool m_in_order = false;
    // The last search's text (folded) and field, while it holds for the rows.
    bool m_searched = false;
    std::u16string m_searched_text;
    const char16_t* m_searched_field = nullptr;
};

} // namespace quil
