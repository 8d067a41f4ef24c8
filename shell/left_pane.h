// The left pane: the one-column list at the main window's left edge through
// which the user picks what the window shows: nine fixed sources (Now
// Reading, the library and its categories, devices, the online account,
// the eBookstore, the eNewsstand), a node per device, and a node per
// reading list. A click posts the node's view command to the main frame;
// after each view switch the frame selects the node back. Reading lists are
// made, renamed in place (a name of another list merges the two after a
// question), deleted, and take library rows dropped on them.
//
// It listens to the library model for device folders on the model's worker
// threads and posts them to the main window (WM_APP+33 and +34), which
// calls add_device_folder and remove_device_folder on the user-interface
// thread. Every operation on the nodes holds the pane's lock, which the
// library view takes too when it changes a node's count.
//
// Typical use (the main frame):
//     LeftPane pane(frame);
//     pane.create(main_window);
//     pane.select_node(VIEW_LIBRARY_ALL, String(u""), String(u""));
#pragma once

#include "core/text/string.h"
#include "services/library_types.h"
#include "shell/empty_list_view.h"
#include "shell/main_frame_parts.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quil {

class LibraryModel;
class MainFrame;

// The list's window id.
inline constexpr uint32_t LEFT_PANE_ID = 12000;
// The pane's background (red, green and blue 247).
inline constexpr platform::ColorRef LEFT_PANE_BACKGROUND = 0xF7F7F7;

enum class SourceKind : int32_t { fixed = 0, reading_list = 1, device = 2 };

class SourceNode : public ListViewItem {
public:
    SourceNode(String caption, int32_t view_kind, SourceKind sub_kind, int32_t picture);
    // The caption, and " [count]" after it when the count is not 0; the
    // caption alone while its label is edited.
    std::u16string column_text(int32_t column) override;
    int32_t compare(ListViewItem&, int32_t) override { return 0; }

    String caption;
    int32_t view_kind;
    SourceKind sub_kind;
    String first_text;
    String folders; // a device's folder paths, ";" between them
    int32_t count = 0;
    bool editing = false;
};

// The library view's part in a drop: the row being dragged.
class DraggedBook {
public:
    virtual ~DraggedBook() = default;
    // The library entry of the library view's selected row; null when none.
    virtual BookEntry* dragged_entry() = 0;
};

class LeftPane : public EmptyListView,
                 public FrameLeftPane,
                 public LeftPaneActions,
                 public LibraryListener {
public:
    // library may be null (the frame's model then); tests pass their own.
    explicit LeftPane(MainFrame& frame, LibraryModel* library = nullptr);
    ~LeftPane() override;

    // ---- FrameLeftPane ----
    bool create(platform::WindowHandle main_window) override;
    void select_node(int32_t kind, const String& list, const String& folders) override;
    platform::WindowHandle window() const override { return EmptyListView::window(); }
    bool is_visible() const override { return EmptyListView::is_visible(); }
    void show(bool visible) override { EmptyListView::show(visible); }
    // The column follows the pane's width.
    void move(const platform::IntRect& r) override;
    intptr_t on_notify(intptr_t header) override;
    bool new_reading_list() override;
    bool rename_selected() override;
    bool delete_reading_list() override;
    bool selected_caption(String& out) override;
    void add_device_folder(const String& folder, const String& caption) override;
    void remove_device_folder(const String& folder) override;
    void drag_over(platform::IntPoint point) override;
    bool drop(platform::IntPoint point) override;
    // Changes the count of the reading list's node (exact name) by delta and redraws it.
    void change_count(const String& list, int32_t delta) override;

    void set_dragged_book(DraggedBook* source) { m_dragged = source; }

    // ---- the list's notifications ----
    void on_click(ListViewItem* item, int32_t column, const platform::IntRect& cell,
        platform::IntPoint point) override;
    void on_right_click(ListViewItem* item, int32_t column, const platform::IntRect& cell,
        platform::IntPoint point) override;
    void on_double_click(ListViewItem* item) override;
    bool on_key_down(uint32_t vk) override;
    bool on_begin_label_edit(ListViewItem* item) override;
    bool on_end_label_edit(ListViewItem* item, const std::u16string& text) override;
    void on_cancel_label_edit(ListViewItem* item) override;

    // ---- LibraryListener (the model's worker threads) ----
    void folder_scanned(const String& path, const String& name) override;
    void folder_removed(const String& path) override;
    void folder_rescanned(const String&) override { }
    void folder_hidden(const String&) override { }

    // ---- for the library view and tests ----
    uint32_t fixed_count() const { return uint32_t(m_fixed.size()); }
    const std::vector<std::unique_ptr<SourceNode>>& reading_lists() const { return m_lists; }
    const std::vector<std::unique_ptr<SourceNode>>& devices() const { return m_devices; }
    SourceNode* node_at(int32_t row) const;
    SourceNode* find_list(const String& name) const;
    std::recursive_mutex& lock() { return m_lock; }
    // The base name of new lists, "New Reading List".
    static String new_list_name(LibraryModel& library);

private:
    LibraryModel* library() const;
    void post_view(const SourceNode& node);
    void append_row(SourceNode& node, int32_t row);
    void remove_node(SourceNode* node);
    int32_t row_of(const SourceNode* node) const { return find_item(node); }
    void count_reading_lists();
    SourceNode* node_at_point(platform::IntPoint main_point, int32_t& row);
    void clear_drop_highlights();
    void select_node_locked(int32_t kind, const String& list, const String& folders);

    MainFrame& m_frame;
    LibraryModel* m_library;
    std::vector<std::unique_ptr<SourceNode>> m_fixed;
    std::vector<std::unique_ptr<SourceNode>> m_lists;
    std::vector<std::unique_ptr<SourceNode>> m_devices;
    SourceNode* m_under_edit = nullptr;
    DraggedBook* m_dragged = nullptr;
    bool m_listening = false;
    std::recursive_mutex m_lock;
};

} // namespace quil
