// Frame sets: FrameSetWidget splits a reader window's area into named panes
// along one direction (stacked or side by side), each pane a page frame or
// a nested set, with sizes in percent, pixels, scaled units or shares of
// what remains. The "_preview_pane" of a list page gets a grey border.
//
// FrameSetBuilder is the browser frame's side: it builds a set from the
// frame-set tree a book gives for a place (entries read with a depth and
// size bound, duplicates and entries of other classes dropped), reuses the
// child frames that still show the right part, and falls back to the one
// pane "_main" (the browser frame itself) whenever a tree cannot be built.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class FrameSetWidget;

enum class PaneSizeKind : int32_t {
    percent = 0, // of the total length along the split
    pixels = 1,
    scaled = 2, // size times the set's scale
    share = 3, // a share of what the other panes leave
};

// What a set asks of the page frame in one of its panes. (Page frames
// answer it; the browser frame is one for its own pane.)
class FramePaneFrame {
public:
    virtual Widget& pane_widget() = 0;
    // The height the frame's content needs at a width; false when it
    // cannot tell (then the pane keeps its size).
    virtual bool content_height(int32_t width, int32_t& height) { return false; }
    virtual int32_t focusable_count() { return 0; }
    // Focuses the first (forward) or last focusable item; false when the
    // frame takes no focus.
    virtual bool focus_edge(bool forward) { return false; }
    // A frame made for a pane of a book's frame set (not the browser
    // frame itself).
    virtual bool is_child() const { return false; }

protected:
    virtual ~FramePaneFrame() = default;
};

struct FramePane {
    static constexpr uint8_t NESTED = 1;
    static constexpr uint8_t KEEP = 2; // not handed to the pane listener on clear
    static constexpr uint8_t AUTO_SIZE = 4; // as high as its content needs

    SharedWString name;
    uint8_t flags = 0;
    int32_t size = 0;
    PaneSizeKind size_kind = PaneSizeKind::share;
    Widget* child = nullptr;
    FramePaneFrame* frame = nullptr; // none for a nested set
    std::unique_ptr<FrameSetWidget> nested; // a nested set belongs to its pane
    Rect rect; // of the last layout
};

// Told about each pane that clear gives up (other than kept and nested ones).
class FramePaneListener {
public:
    virtual void pane_released(Widget* child, FramePaneFrame* frame) = 0;

protected:
    virtual ~FramePaneListener() = default;
};

// The pane a list page's preview is shown in, and its share when shown.
inline constexpr char16_t PREVIEW_PANE_NAME[] = u"_preview_pane";
inline constexpr char16_t MAIN_PANE_NAME[] = u"_main";
constexpr int32_t PREVIEW_PANE_PERCENT = 40;
constexpr int32_t PREVIEW_BORDER = 3;

class FrameSetWidget : public ContainerWidget {
public:
    explicit FrameSetWidget(bool vertical = true)
        : m_vertical(vertical)
    {
    }
    ~FrameSetWidget() override;

    bool vertical() const { return m_vertical; }
    void set_vertical(bool on) { m_vertical = on; }
    int32_t scale() const { return m_scale; }
    void set_scale(int32_t scale) { m_scale = scale; }
    void set_pane_listener(FramePaneListener* listener) { m_listener = listener; }
    FramePaneListener* pane_listener() const { return m_listener; }
    // The child that last became active; none once it is gone.
    Widget* active_pane() const { return m_active_pane.get(); }

    // A frame's pane; the frame's widget becomes a child of the set.
    bool add_pane(FramePaneFrame& frame, const SharedWString& name, int32_t size, PaneSizeKind kind,
        bool keep, bool auto_size);
    // A nested set's pane (the pane owns it); the set handed back, none
    // when the pane cannot be added.
    FrameSetWidget* add_nested(std::unique_ptr<FrameSetWidget> set, const SharedWString& name,
        int32_t size, PaneSizeKind kind);

    void layout(const Rect& available, Rect& remaining) override;
    void paint(const Rect* r) override;
    int32_t z_order() override { return 0; }
    void set_active_child(Widget* w) override;
    // Layout again in the last rectangle.
    void relayout();
    // Every preview pane takes 40 percent when on, nothing when off.
    void show_preview_pane(bool on);
    // From the pane of the active child to the next (forward) or previous
    // pane that takes the focus; false when none does.
    bool move_focus(bool forward);
    // Focus into the set from its first or last pane.
    bool focus_edge(bool forward);

    uint32_t pane_count() const { return m_panes.count(); }
    const FramePane& pane(uint32_t i) const { return m_panes[i]; }
    const FramePane* find_pane(const SharedWString& name) const;
    // The frame of the active pane (nested sets asked in turn).
    FramePaneFrame* focused_frame() const;
    bool contains(const Widget* w) const;
    int32_t focusable_count() const;
    void show_panes(bool show);
    // Nested sets go, kept panes are let go, the others go to the listener.
    void clear();

    const Rect& last_rect() const { return m_last_rect; }
    const Rect& border_outer() const { return m_border_outer; }
    const Rect& border_inner() const { return m_border_inner; }

private:
    int32_t active_index() const;
    bool focus_pane(uint32_t i, bool forward);

    ChunkArray<FramePane> m_panes {uint8_t(4)};
    bool m_vertical;
    int32_t m_scale = 1;
    Rect m_last_rect;
    WidgetRef m_active_pane;
    FramePaneListener* m_listener = nullptr;
    Rect m_border_outer;
    Rect m_border_inner;
};

// ---- frame-set trees ----

// One entry of a book's frame-set tree.
struct FrameSetEntry {
    static constexpr uint16_t CLASS_BITS = 0x16;
    static constexpr uint16_t VERTICAL = 0x40;
    static constexpr uint16_t SCROLL_MODE = 0x100;
    static constexpr uint16_t SELECTABLE = 0x200;

    uint16_t word = 0;
    uint32_t offset = 0; // 0: the main text (the browser frame itself)
    SharedWString name;
    int32_t size = 0;
    PaneSizeKind size_kind = PaneSizeKind::share;
    bool auto_size = false;
    std::vector<FrameSetEntry> children;

    // Entries of other classes are skipped with their subtrees.
    bool of_pane_class() const
    {
        const uint16_t c = word & CLASS_BITS;
        return c == 0 || c == 6;
    }
};

// Bounds on the trees a book may give: deeper or larger trees are refused
// (the window keeps the one pane "_main").
constexpr uint32_t FRAME_SET_MAX_DEPTH = 8;
constexpr uint32_t FRAME_SET_MAX_ENTRIES = 256;

// Reads an entry and its subtree from a cursor over a book's tree: word,
// offset, name(text) -> bool, size(size, kind, auto) -> bool, has_children,
// enter (to the first child) and next (to the next sibling) -> bool. False
// when the tree is deeper or larger than the bounds or an entry cannot be
// read.
template <typename Cursor>
bool read_frame_set_entry(Cursor cursor, FrameSetEntry& out, uint32_t depth, uint32_t& entries)
{
    if (depth >= FRAME_SET_MAX_DEPTH || ++entries > FRAME_SET_MAX_ENTRIES)
        return false;
    out.word = cursor.word();
    out.offset = cursor.offset();
    int32_t kind = 0;
    if (!cursor.name(out.name) || !cursor.size(out.size, kind, out.auto_size) || kind < 0
        || kind > 3)
        return false;
    out.size_kind = PaneSizeKind(kind);
    out.children.clear();
    if (!cursor.has_children())
        return true;
    Cursor child = cursor;
    if (!child.enter())
        return true;
    do {
        out.children.emplace_back();
        if (!read_frame_set_entry(child, out.children.back(), depth + 1, entries))
            return false;
    } while (child.next());
    return true;
}

template <typename Cursor> bool read_frame_set_tree(Cursor cursor, FrameSetEntry& root)
{
    uint32_t entries = 0;
    return read_frame_set_entry(cursor, root, 0, entries);
}

// A page frame made for a pane of a book's frame set.
class PaneChildFrame : public FramePaneFrame {
public:
    ~PaneChildFrame() override = default;
    // Set by the builder when it gives the frame a pane of a book's set.
    bool is_child() const override { return m_is_child; }
    void mark_child() { m_is_child = true; }
    // Whether it shows the book part at offset with its page view and
    // formatter (then it can be reused for that part).
    virtual bool shows_part(uint32_t offset) = 0;
    virtual void go_to_first_page() = 0;
    // Shows the browser frame's document from the part at offset.
    virtual bool show_part(uint32_t offset) = 0;
    // Scroll mode and selection from the entry; marked as a child frame.
    virtual void set_pane_modes(bool scroll_mode, bool selectable) = 0;

private:
    bool m_is_child = false;
};

// What building frame sets asks of the browser frame, which answers it.
// (Tests answer it with a frame of their own.)
class FrameSetOwner {
public:
    // The browser frame's own pane.
    virtual FramePaneFrame& main_frame() = 0;
    // Its modes as the pane of a book's set: the frame scroll setting,
    // selection on, not a child.
    virtual void set_main_modes(bool as_pane) { }
    virtual std::unique_ptr<PaneChildFrame> create_child_frame() = 0;

protected:
    virtual ~FrameSetOwner() = default;
};

// The child frames it makes live in the builder; a set it built is
// collapsed before the builder goes.
class FrameSetBuilder {
public:
    explicit FrameSetBuilder(FrameSetOwner& owner)
        : m_owner(owner)
    {
    }
    ~FrameSetBuilder();
    FrameSetBuilder(const FrameSetBuilder&) = delete;
    FrameSetBuilder& operator=(const FrameSetBuilder&) = delete;

    // Builds the tree into the set; false (with the set empty) when no
    // entry is a pane, a child frame cannot be had or a pane not added.
    bool build_frame_set(FrameSetWidget& set, const FrameSetEntry& root);
    // The set emptied and the browser frame placed into it as "_main".
    bool place_as_main(FrameSetWidget& set);
    // The window's set for a place of the book: the tree there (none when
    // the place has none) and whether it differs from the one shown. True
    // when the panes changed.
    bool layout_frame_set(FrameSetWidget& set, const FrameSetEntry* tree, bool differs);
    // The set emptied and the child frames destroyed (the window closes).
    void collapse_frame_set(FrameSetWidget& set);

    uint32_t child_frame_count() const { return uint32_t(m_child_frames.size()); }
    PaneChildFrame* child_frame(uint32_t i) const { return m_child_frames[i].get(); }

    using Frames = std::vector<std::unique_ptr<PaneChildFrame>>;
    const Frames& child_frames() const { return m_child_frames; }

private:
    bool allocate_pane_frames(const std::vector<const FrameSetEntry*>& marked, Frames& frames);
    bool create_panes(FrameSetWidget& set, const FrameSetEntry& level,
        const std::vector<const FrameSetEntry*>& marked, Frames& frames, size_t& next_frame,
        uint32_t depth);

    FrameSetOwner& m_owner;
    Frames m_child_frames;
};

} // namespace quil
