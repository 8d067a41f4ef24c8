// The frame-set widget and the building of frame sets from books' trees.
#include "browser/frame_set.h"

#include "widgets/drawing_context.h"
#include "widgets/drawing_types.h"

#include <algorithm>

namespace quil {

namespace {

// Divides a rectangle among panes in a row or a column and builds such divisions from a book's
// tree of entries. A pane shows either a frame or a nested set, and layout, focus, visibility and
// clearing pass down through the nested sets. To build, the tree is first reduced to the entries
// that become panes, then child frames are found for those with a part of their own, and last the
// panes are created, taking the frames in tree order. The builder owns the child frames while
// panes hold plain pointers to them, so a set must be cleared before its frames are destroyed.
bool named(const SharedWString& name, const char16_t* text, uint32_t length)
{
    return name.length() == length && std::equal(name.chars(), name.chars() + length, text);
}

bool is_preview(const SharedWString& name)
{
    // The array's size counts the closing zero, which the name's length does not.
    return named(name, PREVIEW_PANE_NAME, uint32_t(std::size(PREVIEW_PANE_NAME) - 1));
}

// Brings an extent into the range 0 to INT32_MAX, so that the later cast to int32_t loses nothing.
int64_t clamp_extent(int64_t v)
{
    return std::clamp<int64_t>(v, 0, INT32_MAX);
}

} // namespace

FrameSetWidget::~FrameSetWidget()
{
    // Clearing can still call m_listener, so a listener that is set must be alive when the set is
    // destroyed.
    clear();
    m_panes.clear();
    m_active_pane.reset();
}

bool FrameSetWidget::add_pane(FramePaneFrame& frame, const SharedWString& name, int32_t size,
    PaneSizeKind kind, bool keep, bool auto_size)
{
    FramePane* pane = m_panes.append_new();
    if (!pane)
        return false;
    *pane = FramePane();
    pane->name = name;
    pane->flags = uint8_t((keep ? FramePane::KEEP : 0) | (auto_size ? FramePane::AUTO_SIZE : 0));
    pane->size = size;
    pane->size_kind = kind;
    pane->child = &frame.pane_widget();
    pane->frame = &frame;
    if (!pane->child->set_parent(this)) {
        // The pane was appended before the child accepted its parent, so a refusal takes it off
        // again and leaves the list as it was.
        m_panes.drop_back(1);
        return false;
    }
    return true;
}

FrameSetWidget* FrameSetWidget::add_nested(
    std::unique_ptr<FrameSetWidget> set, const SharedWString& name, int32_t size, PaneSizeKind kind)
{
    if (!set)
        return nullptr;
    FramePane* pane = m_panes.append_new();
    if (!pane)
        return nullptr;
    *pane = FramePane();
    pane->name = name;
    pane->flags = FramePane::NESTED;
    pane->size = size;
    pane->size_kind = kind;
    pane->child = set.get();
    if (!set->set_parent(this)) {
        m_panes.drop_back(1);
        return nullptr;
    }
    // Ownership moves only after set_parent succeeded; until then a failure destroys the set on
    // return. Moving the pointer leaves the widget where it is, so pane->child stays valid.
    pane->nested = std::move(set);
    return pane->nested.get();
}

void FrameSetWidget::layout(const Rect& available, Rect& remaining)
{
    // Kept for relayout, which has no rectangle of its own to work from.
    m_last_rect = available;
    m_border_outer = Rect();
    m_border_inner = Rect();
    const int64_t total = m_vertical ? available.height : available.width;
    const int32_t across = m_vertical ? available.width : available.height;
    const uint32_t n = m_panes.count();
    // A pane as high as its content: a pixel pane of that height.
    if (m_vertical)
        for (uint32_t i = 0; i < n; ++i) {
            FramePane& p = m_panes[i];
            int32_t height = 0;
            if ((p.flags & FramePane::AUTO_SIZE) && !(p.flags & FramePane::NESTED) && p.frame
                && p.frame->content_height(across, height)) {
                // The measured height replaces the pane's size and kind for good, but the flag
                // stays, so each layout measures again for the current width. When no height is
                // given, the former size stands.
                p.size = height;
                p.size_kind = PaneSizeKind::pixels;
            }
        }
    // The fixed extents first, then the shares of what they leave: each
    // share takes size x rest / sum (the product first, in 64 bits) and the
    // last one what the others left, so that the shares fill the rest.
    std::vector<int64_t> extent(n, 0);
    int64_t fixed = 0;
    int64_t share_sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const FramePane& p = m_panes[i];
        // A negative size counts as zero for every kind.
        const int64_t size = std::max<int64_t>(p.size, 0);
        switch (p.size_kind) {
        case PaneSizeKind::percent:
            // The product comes before the division: 30 percent of 999 is 29970 / 100, which gives
            // 299.
            extent[i] = clamp_extent(size * total / 100);
            break;
        case PaneSizeKind::pixels:
            extent[i] = clamp_extent(size);
            break;
        case PaneSizeKind::scaled:
            extent[i] = clamp_extent(size * m_scale);
            break;
        case PaneSizeKind::share:
            // Shares are only summed here; their extents stay 0 until the fixed ones are known.
            share_sum += size;
            break;
        }
        if (p.size_kind != PaneSizeKind::share)
            fixed += extent[i];
    }
    // Fixed panes are not shrunk to fit. With a total of 500 and fixed extents of 600 the rest is
    // 0, the shares get nothing and the fixed panes run past the edge.
    const int64_t rest = std::max<int64_t>(total - fixed, 0);
    // Guards the division below. It also means that at least one share pane exists, so last is a
    // real index when it is used.
    if (share_sum > 0) {
        int64_t given = 0;
        int64_t last = -1;
        for (uint32_t i = 0; i < n; ++i)
            if (m_panes[i].size_kind == PaneSizeKind::share) {
                extent[i] = std::max<int64_t>(m_panes[i].size, 0) * rest / share_sum;
                given += extent[i];
                last = i;
            }
        // With a rest of 500 and three shares of size 1, each gets 166, and the last one takes the
        // 2 left over and becomes 168.
        extent[size_t(last)] += rest - given;
    }
    int64_t at = m_vertical ? available.y : available.x;
    for (uint32_t i = 0; i < n; ++i) {
        FramePane& p = m_panes[i];
        const int32_t length = int32_t(clamp_extent(extent[i]));
        p.rect = m_vertical ? Rect {available.x, int32_t(at), across, length}
                            : Rect {int32_t(at), available.y, length, across};
        at += length;
        // The scale must be handed down before the child's layout below, because the nested set
        // multiplies its own scaled panes by it.
        if (p.nested)
            p.nested->set_scale(m_scale);
        Rect inside = p.rect;
        if (is_preview(p.name) && !p.rect.is_empty()) {
            m_border_outer = p.rect;
            // The preview pane's child gets a smaller rectangle, and the ring left around it is
            // where paint draws the border. An empty preview pane records no border.
            inside.inflate(-PREVIEW_BORDER, -PREVIEW_BORDER, -PREVIEW_BORDER, -PREVIEW_BORDER);
            m_border_inner = inside;
        }
        Rect left;
        if (p.child)
            p.child->layout(inside, left);
    }
    // The set uses up all the space it was given, whatever its panes cover.
    remaining = Rect();
}

void FrameSetWidget::paint(const Rect* r)
{
    // The children are painted first and the border after them. Without a border, or when the root
    // widget is no drawing context, the work ends there.
    paint_children(r);
    if (m_border_outer.is_empty() || m_border_inner.is_empty())
        return;
    auto* dc = dynamic_cast<DrawingContext*>(find_root());
    if (!dc)
        return;
    dc->begin_draw(false);
    dc->push_clip();
    dc->set_origin({0, 0});
    dc->set_line_colour(Colour::rgb(150, 150, 150));
    Rect outline = m_border_outer;
    // Each outline lies 1 further in than the one before, so together they fill the ring that
    // layout kept free.
    for (int32_t i = 0; i < PREVIEW_BORDER; ++i) {
        dc->draw_rect(outline, false);
        outline.inflate(-1, -1, -1, -1);
    }
    dc->pop_clip();
    dc->end_draw();
}

void FrameSetWidget::set_active_child(Widget* w)
{
    m_active_pane.set(w);
    ContainerWidget::set_active_child(w);
}

void FrameSetWidget::relayout()
{
    Rect left;
    layout(m_last_rect, left);
}

void FrameSetWidget::show_preview_pane(bool on)
{
    for (uint32_t i = 0; i < m_panes.count(); ++i)
        if (is_preview(m_panes[i].name))
            m_panes[i].size = on ? PREVIEW_PANE_PERCENT : 0;
    relayout();
}

// Gives the position of the active child among this set's own panes, or -1 when there is none or
// it is no direct child.
int32_t FrameSetWidget::active_index() const
{
    const Widget* active = m_active_pane.get();
    if (!active)
        return -1;
    for (uint32_t i = 0; i < m_panes.count(); ++i)
        if (m_panes[i].child == active)
            return int32_t(i);
    return -1;
}

// The index is not checked here, so callers must keep it below the pane count.
bool FrameSetWidget::focus_pane(uint32_t i, bool forward)
{
    FramePane& p = m_panes[i];
    if (p.nested)
        return p.nested->focus_edge(forward);
    return p.frame && p.frame->focus_edge(forward);
}

bool FrameSetWidget::focus_edge(bool forward)
{
    const uint32_t n = m_panes.count();
    // Backward runs from the far end: with three panes it tries 2, 1, 0. The first pane that
    // accepts the focus ends the search.
    for (uint32_t k = 0; k < n; ++k)
        if (focus_pane(forward ? k : n - 1 - k, forward))
            return true;
    return false;
}

bool FrameSetWidget::move_focus(bool forward)
{
    const int32_t at = active_index();
    // An active nested set moves the focus within itself first; only when it has nowhere left to
    // go does the search pass to the panes beside it.
    if (at >= 0 && m_panes[uint32_t(at)].nested
        && m_panes[uint32_t(at)].nested->move_focus(forward))
        return true;
    const int32_t n = int32_t(m_panes.count());
    // With no active pane, forward starts at 0 and backward at n - 1. There is no wrapping round:
    // from pane 2 of three, forward finds nothing, and the false lets an enclosing set go on to
    // its own next pane.
    for (int32_t i = forward ? at + 1 : (at < 0 ? n - 1 : at - 1); i >= 0 && i < n;
         i += forward ? 1 : -1)
        if (focus_pane(uint32_t(i), forward))
            return true;
    return false;
}

// Searches this level only, not the nested sets, and the first match wins. The pointer leads into
// the pane list, so it must not be kept across clear.
const FramePane* FrameSetWidget::find_pane(const SharedWString& name) const
{
    for (uint32_t i = 0; i < m_panes.count(); ++i)
        if (named(m_panes[i].name, name.chars(), name.length()))
            return &m_panes[i];
    return nullptr;
}

// Follows the active pane down through nested sets to a frame; null as soon as one level has no
// active pane.
FramePaneFrame* FrameSetWidget::focused_frame() const
{
    const int32_t at = active_index();
    if (at < 0)
        return nullptr;
    const FramePane& p = m_panes[uint32_t(at)];
    return p.nested ? p.nested->focused_frame() : p.frame;
}

bool FrameSetWidget::contains(const Widget* w) const
{
    for (uint32_t i = 0; i < m_panes.count(); ++i) {
        const FramePane& p = m_panes[i];
        if (p.child == w || (p.nested && p.nested->contains(w)))
            return true;
    }
    return false;
}

int32_t FrameSetWidget::focusable_count() const
{
    // Summed in 64 bits and capped at the end, so that large counts cannot overflow.
    int64_t sum = 0;
    for (uint32_t i = 0; i < m_panes.count(); ++i) {
        const FramePane& p = m_panes[i];
        sum += p.nested ? p.nested->focusable_count() : (p.frame ? p.frame->focusable_count() : 0);
    }
    return int32_t(std::min<int64_t>(sum, INT32_MAX));
}

void FrameSetWidget::show_panes(bool show)
{
    for (uint32_t i = 0; i < m_panes.count(); ++i) {
        FramePane& p = m_panes[i];
        if (p.nested)
            p.nested->show_panes(show);
        else if (p.child)
            (void)p.child->show(show);
    }
}

void FrameSetWidget::clear()
{
    for (uint32_t i = 0; i < m_panes.count(); ++i) {
        FramePane& p = m_panes[i];
        if (p.nested) {
            p.nested->clear();
            p.nested.reset();
        } else if (p.child) {
            p.child->detach();
            // Panes marked KEEP, such as the one showing the main frame, are detached without a
            // word to the listener, because their frame goes on being used after the set is
            // cleared.
            if (!(p.flags & FramePane::KEEP) && m_listener)
                m_listener->pane_released(p.child, p.frame);
        }
        p = FramePane();
    }
    m_panes.empty();
    m_active_pane.reset();
    m_border_outer = Rect();
    m_border_inner = Rect();
}

// ---- building ----

namespace {

// The entries that become panes, in tree order: those of the pane classes
// whose ancestors are panes too, and of those only the first of each name.
void mark_panes(const FrameSetEntry& entry, std::vector<const FrameSetEntry*>& marked)
{
    // An entry outside the pane classes ends its whole branch: its children are not looked at,
    // even those that would qualify.
    if (!entry.of_pane_class())
        return;
    // Entries without a name are never duplicates, so any number of them can become panes.
    const bool duplicate = !entry.name.is_empty()
        && std::any_of(marked.begin(), marked.end(), [&](const FrameSetEntry* e) {
               return e->name.length() == entry.name.length()
                   && e->name.compare(entry.name, false) == 0;
           });
    if (!duplicate)
        marked.push_back(&entry);
    for (const FrameSetEntry& child : entry.children)
        mark_panes(child, marked);
}

// Compares addresses, not contents, so the tree must stay in place from marking until the panes
// are created.
bool is_marked(const std::vector<const FrameSetEntry*>& marked, const FrameSetEntry* entry)
{
    return std::find(marked.begin(), marked.end(), entry) != marked.end();
}

// Sorts the entries as create_panes does: one with children becomes a nested set, one without
// children but with an offset gets a child frame, and one with neither shows the main frame.
bool shows_own_part(const FrameSetEntry& e)
{
    return e.offset != 0 && e.children.empty();
}

} // namespace

FrameSetBuilder::~FrameSetBuilder() = default;

// Fills frames with one frame for each marked entry that has its own part, in the order of marked.
// It uses old frames already showing the part first, then other old ones, then new ones.
bool FrameSetBuilder::allocate_pane_frames(
    const std::vector<const FrameSetEntry*>& marked, Frames& frames)
{
    std::vector<uint32_t> offsets;
    for (const FrameSetEntry* e : marked)
        if (shows_own_part(*e))
            offsets.push_back(e->offset);
    frames.clear();
    frames.resize(offsets.size());
    // Old frames that still show a needed part are kept for it.
    Frames spares;
    for (std::unique_ptr<PaneChildFrame>& old : m_child_frames) {
        bool taken = false;
        // A slot already filled is passed over, so when two entries name the same part, two old
        // frames showing it take one slot each.
        for (size_t i = 0; i < offsets.size() && !taken; ++i)
            if (!frames[i] && old->shows_part(offsets[i])) {
                old->go_to_first_page();
                frames[i] = std::move(old);
                taken = true;
            }
        if (!taken)
            spares.push_back(std::move(old));
    }
    // Every old frame has been moved to a slot or to the spares by now, so only null pointers are
    // dropped.
    m_child_frames.clear();
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (frames[i])
            continue;
        std::unique_ptr<PaneChildFrame> frame;
        if (!spares.empty()) {
            frame = std::move(spares.back());
            spares.pop_back();
        } else {
            frame = m_owner.create_child_frame();
        }
        // On failure every frame goes, kept ones included, as the builder's list is already empty.
        // Spares left over are destroyed on return too, so no pane may still point at an old
        // frame; build_frame_set clears the set beforehand.
        if (!frame || !frame->show_part(offsets[i])) {
            frames.clear();
            return false;
        }
        frames[i] = std::move(frame);
    }
    return true;
}

bool FrameSetBuilder::create_panes(FrameSetWidget& set, const FrameSetEntry& level,
    const std::vector<const FrameSetEntry*>& marked, Frames& frames, size_t& next_frame,
    uint32_t depth)
{
    // Limits the recursion for deeply nested trees; reaching the limit fails the whole build, not
    // just that branch.
    if (depth >= FRAME_SET_MAX_DEPTH)
        return false;
    for (const FrameSetEntry& e : level.children) {
        if (!is_marked(marked, &e))
            continue;
        if (!e.children.empty()) {
            auto nested = std::make_unique<FrameSetWidget>((e.word & FrameSetEntry::VERTICAL) != 0);
            FrameSetWidget* added = set.add_nested(std::move(nested), e.name, e.size, e.size_kind);
            if (!added || !create_panes(*added, e, marked, frames, next_frame, depth + 1))
                return false;
        } else if (e.offset != 0) {
            if (next_frame >= frames.size())
                return false;
            // The counter is shared by reference through all levels, so a nested set goes on where
            // its parent stopped.
            PaneChildFrame& frame = *frames[next_frame++];
            frame.mark_child();
            frame.set_pane_modes((e.word & FrameSetEntry::SCROLL_MODE) != 0,
                (e.word & FrameSetEntry::SELECTABLE) != 0);
            if (!set.add_pane(frame, e.name, e.size, e.size_kind, false, e.auto_size))
                return false;
        } else {
            // Neither children nor an offset: the pane shows the owner's main frame, added with
            // keep set because the builder does not own it.
            m_owner.set_main_modes(true);
            if (!set.add_pane(m_owner.main_frame(), e.name, e.size, e.size_kind, true, e.auto_size))
                return false;
        }
    }
    return true;
}

bool FrameSetBuilder::build_frame_set(FrameSetWidget& set, const FrameSetEntry& root)
{
    set.clear();
    set.set_vertical((root.word & FrameSetEntry::VERTICAL) != 0);
    std::vector<const FrameSetEntry*> marked;
    // The root gives only the direction and the children and is no pane itself. A root outside the
    // pane classes marks nothing, so the build fails with an empty set.
    if (root.of_pane_class())
        for (const FrameSetEntry& child : root.children)
            mark_panes(child, marked);
    if (marked.empty())
        return false;
    Frames frames;
    if (!allocate_pane_frames(marked, frames))
        return false;
    size_t next_frame = 0;
    if (!create_panes(set, root, marked, frames, next_frame, 0)) {
        // The panes created so far point at the local frames, which are destroyed on return, so
        // they must be detached first.
        set.clear();
        return false;
    }
    m_child_frames = std::move(frames);
    return true;
}

bool FrameSetBuilder::place_as_main(FrameSetWidget& set)
{
    set.clear();
    m_owner.set_main_modes(false);
    // One share of what other panes leave, so panes added beside it later
    // take their own sizes first.
    return set.add_pane(m_owner.main_frame(), SharedWString(MAIN_PANE_NAME, 5), 1,
        PaneSizeKind::share, true, false);
}

bool FrameSetBuilder::layout_frame_set(FrameSetWidget& set, const FrameSetEntry* tree, bool differs)
{
    // An unchanged tree with panes in place needs no work, and false tells the caller that nothing
    // was rebuilt.
    if (tree && !differs && set.pane_count() > 0)
        return false;
    // A tree that cannot be built falls through to the main frame alone, the same result as having
    // no tree.
    if (tree && build_frame_set(set, *tree))
        return true;
    // The panes go before the frames they show.
    place_as_main(set);
    m_child_frames.clear();
    return true;
}

void FrameSetBuilder::collapse_frame_set(FrameSetWidget& set)
{
    // Panes first, then their frames, for the pointers they hold. The set is left without panes,
    // so the next layout_frame_set builds again even if the tree has not changed.
    set.clear();
    m_child_frames.clear();
}

} // namespace quil
