// The annotations pane: the strip at the right of the Now Reading view
// that lists the open book's annotations (bookmarks, notes, highlights,
// drawings, corrections and custom links) with their texts. A drop-down
// button above the list filters it by kind and shows the kind and the
// number listed; a click on a row goes to the annotation in the book and
// Delete removes it.
//
// The pane reads the book's annotation file through AnnotationTarget (the
// Now Reading view's shown book), and draws its button and rows itself in
// a plain child window of the view. User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "resources/string_ids.h"

namespace quil::platform {
class DeviceContext;
}

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class BookAnnotationFile;
class ImageList;

// One annotation read from the file, listed or not.
struct AnnotationItem {
    int32_t image = -1; // the row's icon; -1 for none
    bool inserted = false; // listed under the current filter
    std::u16string text;
    AnnotationKind kind = ANNOTATION_NONE;
    uint32_t id = 0; // its record in the annotation file
    // Its place in the book, which stays when records before it come or go.
    uint32_t start = 0, end = 0;
};

// The filter that lists every kind.
constexpr AnnotationKind ANNOTATION_FILTER_ALL = ANNOTATION_BOOKMARK | ANNOTATION_NOTE
    | ANNOTATION_HIGHLIGHT | ANNOTATION_DRAWING | ANNOTATION_CORRECTION | ANNOTATION_LINK
    | ANNOTATION_AUDIO_PLACE;
static_assert(bits_of(ANNOTATION_FILTER_ALL) == 127);

// A kind with its filter command, its caption (string id) and its icon.
struct AnnotationKindRow {
    AnnotationKind kind;
    uint32_t command;
    uint32_t caption;
    int32_t image; // -1 for the all-kinds row
};
// Null for a kind (or command) outside the table.
const AnnotationKindRow* annotation_kind_row(AnnotationKind kind);
const AnnotationKindRow* annotation_filter_command(uint32_t command);

// The annotations of the file in its order, with their texts: the note, or
// without one the annotation's title, every CR LF pair taken out.
std::vector<AnnotationItem> read_annotation_items(BookAnnotationFile& store);

// The text as a row shows it in width pixels with the context's font: as
// it is when it fits, else cut and ended with "...".
std::u16string text_in_width(
    const platform::DeviceContext& dc, const std::u16string& text, int32_t width);

// What the pane asks of the book shown.
class AnnotationTarget {
public:
    virtual ~AnnotationTarget() = default;
    // Null while no book with an annotation file is shown.
    virtual BookAnnotationFile* annotation_store() = 0;
    // The keyboard focus goes to the page and the page to the annotation.
    virtual bool go_to_annotation(uint32_t id) = 0;
    virtual bool delete_annotation(uint32_t id) = 0;
};

// Commands of the pane.
constexpr uint32_t CMD_ANNOTATION_FILTER_BUTTON = 10002;
constexpr uint32_t ANNOTATION_LIST_ID = 10000;
constexpr int32_t ANNOTATION_BUTTON_HEIGHT = 26;
constexpr int32_t ANNOTATION_ROW_HEIGHT = 18;
// The rows' pictures: 16 pixels square, at the left of each row, its text
// after them.
constexpr int32_t ANNOTATION_ICON_SIZE = 16;
constexpr int32_t ANNOTATION_ICON_LEFT = 2;
constexpr int32_t ANNOTATION_TEXT_LEFT = ANNOTATION_ICON_LEFT + ANNOTATION_ICON_SIZE + 4;
// The scroll bar at the right of the list while its rows do not all fit.
constexpr int32_t ANNOTATION_SCROLL_WIDTH = 12;
// What an empty list says, in grey, in the middle of its area.
inline constexpr char16_t ANNOTATION_LIST_EMPTY[] = u"This list is empty";

class AnnotationsPane {
public:
    AnnotationsPane();
    ~AnnotationsPane();
    AnnotationsPane(const AnnotationsPane&) = delete;
    AnnotationsPane& operator=(const AnnotationsPane&) = delete;

    // The container window as a hidden child of parent; true when made.
    bool create(platform::WindowHandle parent, AnnotationTarget* target);
    // The list again from the annotation file; select_id: the annotation
    // whose row is selected (-1 for none).
    void reload(int64_t select_id);
    // The list again with the same annotation selected, found by its place
    // and kind: an annotation added before it moves its record number.
    void reload_keeping_selection();
    // The list again with the annotation of that item's place and kind
    // selected (none when it is gone).
    void reload_selecting(const AnnotationItem& item);
    void move(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void show(bool visible);
    bool is_visible() const;

    // A command of the pane's menus and keys (filters, Open, Delete);
    // true when it was the pane's.
    bool command(uint32_t id);
    // The row under a point of the container, -1 for none.
    int32_t row_at(int32_t x, int32_t y) const;
    // Selects the row and scrolls the list so that it shows.
    void select_row(int32_t row);
    // The list scrolled to show rows from top on, as far as there are rows
    // to fill it.
    void scroll_to(int32_t top);
    int32_t top_row() const { return m_top; }
    // The rows the list's height holds.
    int32_t visible_rows() const;
    // Goes to the selected row's annotation; false without a selection.
    bool go_to_selected();
    // Keeps what the open note windows hold (as their Close does) and
    // closes them, deletes the selected annotation and selects the row that
    // took its place (or the new last one).
    bool delete_selected();

    AnnotationKind filter() const { return m_filter; }
    const std::vector<AnnotationItem>& items() const { return m_items; }
    // The listed rows: indexes of items.
    const std::vector<size_t>& rows() const { return m_rows; }
    int32_t selected_row() const { return m_selected; }
    // The selected row's annotation, -1 for none: a reload with it keeps
    // the selection.
    int64_t selected_annotation() const
    {
        return m_selected < 0 ? -1 : int64_t(m_items[m_rows[size_t(m_selected)]].id);
    }
    const std::u16string& button_text() const { return m_button_text; }
    platform::WindowHandle window() const { return m_window; }
    // The rows' pictures by image index; null before create.
    const ImageList* images() const { return m_images.get(); }

private:
    static intptr_t proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void paint();
    void paint_scroll_bar(platform::DeviceContext& dc, const platform::IntRect& client);
    // A list with room for rows that holds more than fit.
    bool scrolls() const { return visible_rows() > 0 && int32_t(m_rows.size()) > visible_rows(); }
    // The scroll bar's thumb, in container coordinates.
    platform::IntRect scroll_thumb() const;
    // A press in the scroll bar: a page up or down, or the thumb taken.
    void press_scroll_bar(int32_t y);
    void drag_thumb(int32_t y);
    // The arrow and page keys move the selection; true when the key was one.
    bool move_selection(uintptr_t key);
    void drop_filter_menu();
    void context_menu(int32_t x, int32_t y);

    std::vector<AnnotationItem> m_items;
    std::vector<size_t> m_rows;
    std::unique_ptr<ImageList> m_images;
    platform::WindowHandle m_window = nullptr;
    platform::WindowHandle m_parent = nullptr;
    AnnotationTarget* m_target = nullptr;
    AnnotationKind m_filter = ANNOTATION_FILTER_ALL;
    int32_t m_selected = -1;
    int32_t m_top = 0; // the first row shown
    int32_t m_thumb_grip = -1; // while the thumb is dragged: the pointer's offset in it
    bool m_button_pressed = false; // the filter button is held down
    std::u16string m_button_text;
};

} // namespace quil
