// BrowserFrame: targets, pop-up windows, the panes of the window and the
// focus moves between them, and the host's say over what the frame does.
#include "browser/browser_frame.h"

#include "database/book_record_set.h"
#include "database/page_document.h"
#include "database/search_history.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <climits>
#include <new>

namespace quil {

namespace {

// The length is checked as well as the characters, so a longer text that merely starts with the
// name does not match: "_topmost" is not "_top".
bool equals(const SharedWString& text, const char16_t* name)
{
    uint32_t n = 0;
    while (name[n])
        ++n;
    return text.length() == n && text.compare_chars(name, n, false) == 0;
}

bool same_text(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

Rect work_area()
{
    const platform::IntRect area = platform::get_work_area();
    return Rect {area.left, area.top, area.width(), area.height()};
}

// The widget that shows the frame's content, none without content.
Widget* content_widget_of(PageFrame& frame)
{
    // The page view comes first because it belongs to the frame itself; an owned content is asked
    // for its widget only when the page view is not what is shown.
    if (frame.page_view_is_content())
        return &frame.page_view();
    if (FrameContent* content = frame.owned_content())
        return content->widget();
    return nullptr;
}

// Whether the keyboard is in no window, in the frame's window or one of its
// children, or in a window the frame's window lies in: a focus queued for
// later may move it there, never out of another control the user went to
// meanwhile (the search box, a note's bubble).
bool keyboard_near_window(platform::WindowHandle window)
{
    const platform::WindowHandle focus = platform::get_focus();
    // With the focus nowhere, or no window to compare with, there is no control to steal the
    // keyboard from, so the queued focus may go ahead.
    if (!focus || !window)
        return true;
    // First climb from the frame's window to its ancestors, looking for the focus; the second loop
    // climbs from the focus and looks for the frame's window. A sibling window is met by neither
    // climb and gives false.
    for (platform::WindowHandle w = window; w; w = platform::window_parent(w))
        if (w == focus)
            return true;
    for (platform::WindowHandle w = focus; w; w = platform::window_parent(w))
        if (w == window)
            return true;
    return false;
}

// The first (forward) or last focusable item of a frame takes the focus.
bool focus_page_frame_edge(PageFrame& frame, bool forward)
{
    // The count can be negative while the page has no layout yet, so both that and an empty page
    // are refused before count - 1 is used as an item number. The frame takes the keyboard only
    // after the item has accepted the focus.
    const int32_t count = frame.item_count();
    if (count <= 0 || !frame.focus_item(forward ? 0 : count - 1))
        return false;
    (void)frame.set_focus();
    return true;
}

} // namespace

// ---- child frames in panes ----

int32_t ChildPaneFrame::focusable_count()
{
    // A negative count, which a page not laid out yet gives, is reported as no items.
    return std::max(m_frame->item_count(), 0);
}

bool ChildPaneFrame::focus_edge(bool forward)
{
    return focus_page_frame_edge(*m_frame, forward);
}

// True only if the pane already shows this part of the very document the owner has open. Without a
// document the answer is false, even when both sides have none.
bool ChildPaneFrame::shows_part(uint32_t offset)
{
    return m_frame->document() && m_frame->document() == m_owner.document()
        && m_frame->page_view_is_content() && m_frame->formatter()
        && m_frame->part_offset() == int32_t(offset);
}

// Attaches the owner's document at the part's offset, then chooses the content to show. Offsets
// above INT32_MAX are refused first, because the frame takes a signed offset and the cast would
// turn them negative.
bool ChildPaneFrame::show_part(uint32_t offset)
{
    PageDocument* document = m_owner.document();
    bool changed = false, full = false;
    if (!document || offset > uint32_t(INT32_MAX)
        || !m_frame->attach_document(document, changed, int32_t(offset)))
        return false;
    const ShowResult shown = m_frame->select_content(SharedWString(), changed, full, false);
    // The document is already attached here, so a failed choice has to close it again after
    // reporting; otherwise the pane would keep a document it cannot show.
    if (!shown) {
        m_frame->tell_show_failure(shown);
        m_frame->close_document();
        return false;
    }
    m_frame->request_repaint(full);
    return true;
}

void ChildPaneFrame::set_pane_modes(bool scroll_mode, bool selectable)
{
    m_frame->set_scroll_mode(scroll_mode);
    m_frame->set_selectable(selectable);
    m_frame->set_child(true);
}

BrowserFrame::BrowserFrame() = default;

BrowserFrame::~BrowserFrame()
{
    m_script_context.release();
    m_history_store.reset();
    // The panes go before the frames they show.
    m_frame_set.clear();
    // The builder may own frames of its own, so it is collapsed along with the set, and the child
    // frames are destroyed only after that. Destroying them earlier would leave panes pointing at
    // dead frames.
    m_builder.collapse_frame_set(m_frame_set);
    m_focus_path.clear();
    m_child_frames.clear();
}

// ---- links and windows ----

bool BrowserFrame::navigate(const SharedWString& text, bool as_is)
{
    // The host is asked before the link is looked at, and a refusal gives the same false as a link
    // that fails to open.
    if (m_host && !m_host->allow_navigate(*this, text, m_host_data))
        return false;
    return open_link(text, as_is);
}

// A null result is no error to open_link_in_target: it then makes a new window. That covers
// "_blank", a name no window bears and a frame without a session.
PageFrame* BrowserFrame::find_target(const SharedWString& name)
{
    if (equals(name, u"_blank"))
        return nullptr;
    if (name.is_empty() || equals(name, u"_top") || equals(name, u"_self"))
        return this;
    if (!m_session)
        return nullptr;
    // Entries are tried in list order, so if two windows share a name the earlier one is the
    // target.
    for (uint32_t i = 0; i < m_session->entry_count(); ++i) {
        ViewerEntry* entry = m_session->entry(i);
        if (entry && same_text(entry->name(), name))
            return entry->frame();
    }
    return nullptr;
}

bool BrowserFrame::open_link_in_target(const SharedWString& text, const SharedWString& target,
    int32_t flags_a, int32_t flags_b, const Rect* rect)
{
    PageFrame* frame = find_target(target);
    // The link is resolved here, against the place this frame shows: the
    // window it opens in may show another place, against which it would
    // mean something else (or be refused as leaving that book's folder).
    OebLink link;
    // With a document open the link is resolved against the present location. Without one there is
    // nothing to resolve against, so the fragment is split off and the text must parse by itself.
    if (document()) {
        if (!link.resolve(text, location_link()))
            return false;
    } else {
        (void)link_fragment_part(text, link.fragment);
        if (!link.parse(text, true))
            return false;
    }
    // Remembers whether the window was made for this link, so that a failure closes only a new
    // window and leaves an existing target open.
    bool created = false;
    if (!frame) {
        frame = create_popup(target, rect, flags_a, flags_b);
        if (!frame)
            return false;
        created = true;
    }
    // Opening a link can end in the target frame being destroyed. The reference tells afterwards
    // whether the pointer may still be used for close_view.
    WidgetRef alive(frame);
    const bool ok = frame->open_resolved_link(link);
    if (!ok && created && alive)
        (void)frame->close_view();
    return ok;
}

uint32_t BrowserFrame::open_popup_count()
{
    uint32_t count = 0;
    // The session is tested in the loop condition, so a frame without one counts no pop-ups.
    for (uint32_t i = 0; m_session && i < m_session->entry_count(); ++i)
        if (ViewerEntry* entry = m_session->entry(i); entry && entry->is_popup())
            ++count;
    return count;
}

PageFrame* BrowserFrame::create_popup(
    const SharedWString& name, const Rect* rect, int32_t flags_a, int32_t flags_b)
{
    Rect area;
    if (rect) {
        area = *rect;
    } else {
        // The origin stays and both sides are halved: a work area of 1920 by 1040 gives a window
        // of 960 by 520 in its top left corner.
        area = work_area();
        area.width /= 2;
        area.height /= 2;
    }
    // A host takes over the making of windows completely. If it returns no entry the call fails
    // without falling back to the session, and the limit on open pop-ups is not applied on this
    // path.
    if (m_host) {
        ViewerEntry* entry
            = m_host->create_popup(*this, m_host_data, name, area, 0, flags_a, flags_b);
        return entry ? entry->frame() : nullptr;
    }
    // The limit is tested before a name is drawn, so a refused window uses up no number of the
    // session's counter.
    if (!m_session || open_popup_count() >= MAX_OPEN_POPUPS)
        return nullptr;
    SharedWString window_name = name;
    // "_blank" is a request, not a name, and find_target never looks it up among the windows. The
    // window gets a name built from the session's counter instead, by which later links can reach
    // it.
    if (equals(name, u"_blank")) {
        window_name = SharedWString(u"wnd");
        if (!window_name.append_unsigned(m_session->next_popup_number(), 16))
            return nullptr;
    }
    ViewerEntry* entry = m_session->create_popup_entry(window_name, area, flags_a, flags_b);
    return entry ? entry->frame() : nullptr;
}

bool BrowserFrame::open_in_target(
    const SharedWString& link, const SharedWString& target, const Rect& rect, int32_t flag)
{
    // A rectangle of four zeros means that no place was asked for, and the window gets the default
    // one. A single nonzero value is enough to count as a place.
    const bool placed = rect.width != 0 || rect.height != 0 || rect.x != 0 || rect.y != 0;
    return open_link_in_target(link, target, flag, 0, placed ? &rect : nullptr);
}

bool BrowserFrame::rearrange(int32_t n, int32_t flag)
{
    tile_popups(n != 0, flag != 0);
    return true;
}

void BrowserFrame::tile_popups(bool rows, bool skip_first)
{
    if (!m_session)
        return;
    const uint32_t entries = m_session->entry_count();
    // Computed in 64 bits, so no entries with skip_first gives -1 rather than wrapping round, and
    // the products below cannot overflow. The test that follows also keeps the divisions from
    // dividing by zero.
    const int64_t n = int64_t(entries) - (skip_first ? 1 : 0);
    if (n < 1)
        return;
    const Rect area = work_area();
    // With skip_first the main window (the first entry) stays where it is;
    // an entry without a name takes no cell.
    int64_t cell = 0;
    for (uint32_t i = skip_first ? 1 : 0; i < entries && cell < n; ++i) {
        ViewerEntry* entry = m_session->entry(i);
        if (!entry || entry->name().is_empty())
            continue;
        // Each cell's two edges are computed from the whole area instead of adding up a rounded
        // size, so neighbours meet without gaps. A height of 1000 from y = 0 with n = 3 gives
        // edges 0, 333, 666 and 1000, hence heights 333, 333 and 334. Nameless entries are still
        // counted in n, so their share stays empty at the end.
        Rect r = area;
        if (rows) {
            r.y = int32_t(area.y + cell * area.height / n);
            r.height = int32_t(area.y + (cell + 1) * area.height / n) - r.y;
        } else {
            r.x = int32_t(area.x + cell * area.width / n);
            r.width = int32_t(area.x + (cell + 1) * area.width / n) - r.x;
        }
        entry->restore_and_move(r);
        ++cell;
    }
}

bool BrowserFrame::start(bool quiet)
{
    ScriptEngine* engine = m_session ? m_session->script_engine() : nullptr;
    ScriptHeap* heap = m_session ? m_session->script_heap() : nullptr;
    // Scripts need both the engine and the heap; without either the frame starts without them. The
    // forms receive the heap before the context is attached, since they are handed to it.
    if (engine && heap) {
        page_forms().set_script_heap(heap);
        // Here attach and bind_timers answer true on failure, unlike most calls in this class, and
        // either failure stops the start.
        if (m_script_context.attach(*engine, *heap, script_object(), &page_forms()))
            return false;
        WindowTimers* timers = m_entry ? m_entry->window_timers() : nullptr;
        if (timers && m_script_context.bind_timers(*timers, *this))
            return false;
    }
    m_frame_set.clear();
    m_pane_scroll = m_options.pane_scroll;
    if (!m_frame_set.set_parent(drawing_context()))
        return false;
    // The frame must have its pane in the set before the base class starts. The set itself needs
    // the drawing context as its parent first.
    place_as_main(m_frame_set);
    if (!PageFrame::start(quiet))
        return false;
    // The store is made once and kept if start is called again; without history documents the
    // window has no search history.
    if (!m_history_store && m_history_documents)
        m_history_store = make_counted<HistoryStore>(m_history_documents);
    return true;
}

bool BrowserFrame::close()
{
    // The history is saved before anything is taken apart, and a failed save does not keep the
    // window from closing.
    if (m_history_store && m_history_store->is_open())
        (void)m_history_store->save();
    if (controller())
        controller()->close_popups();
    close_document();
    (void)kill_focus();
    detach();
    // The set lets go of its panes before the child frames are destroyed. The controller and the
    // script context go last because closing the document and detaching may still use them.
    m_builder.collapse_frame_set(m_frame_set);
    destroy_child_frames();
    m_frame_set.detach();
    set_reader_controller(nullptr);
    m_script_context.release();
    return true;
}

Ref<EntryList> BrowserFrame::search_history_records()
{
    // ensure_open answers true on failure. The reference returned shares the window's own store,
    // not a copy.
    if (!m_history_store || m_history_store->ensure_open())
        return nullptr;
    return Ref<EntryList>(m_history_store.get());
}

// ---- scripts ----

bool BrowserFrame::run_event_code(const SharedWString& code, int32_t event)
{
    // Timer code arrives here too, through run_text with event 0, so the host can refuse it like
    // any other event code.
    if (m_host && !m_host->allow_event_code(*this, code, event, m_host_data))
        return false;
    ScriptError error;
    return m_script_context.run_code(ScriptText(code), error) == SS_OK;
}

bool BrowserFrame::publish_record_set(DataSource* source, int32_t flags)
{
    // A source that is not a book table gives no reference here and is turned away before a result
    // set is made.
    Ref<BookDatabase> table = as_book_table(Ref<DataSource>(source));
    if (!m_script_context.heap() || !table)
        return false;
    // adopt takes over the count the new object starts with. A failed allocation gives an empty
    // reference, which the return below tests.
    Ref<SearchResultSet> set
        = Ref<SearchResultSet>::adopt(new (std::nothrow) SearchResultSet(table.get()));
    return set && publish_records_at(set.get(), set->first());
}

bool BrowserFrame::publish_records_at(SearchResultSet* set, const IndexPosition& entry)
{
    ScriptHeap* heap = m_script_context.heap();
    if (!heap || !set)
        return false;
    std::unique_ptr<BookRecordSet> records(new (std::nothrow) BookRecordSet(set, entry));
    if (!records)
        return false;
    ScriptValue value = SCRIPT_NONE;
    // The heap takes ownership of the records and answers true on failure.
    if (heap->new_owned_object(std::move(records), value))
        return false;
    const bool ok
        = m_script_context.set_window_member(ScriptText(u"__global_recordset"), value) == SS_OK;
    // The value is released whether or not the member could be set, and only after the attempt, so
    // that the object still lives while the window takes hold of it.
    heap->release(value);
    return ok;
}

void BrowserFrame::clear_global_recordset()
{
    (void)m_script_context.set_window_member(ScriptText(u"__global_recordset"), SCRIPT_NONE);
}

// ---- panes ----

void BrowserFrame::SetOwner::set_main_modes(bool as_pane)
{
    // The main frame gets the same modes whatever as_pane says: scrolling comes from the options,
    // and it is never marked as a child, unlike the frames set up by ChildPaneFrame.
    m_frame.set_scroll_mode(m_frame.m_options.frame_scroll);
    m_frame.set_selectable(true);
    m_frame.set_child(false);
}

void BrowserFrame::place_as_main(FrameSetWidget& set)
{
    (void)m_builder.place_as_main(set);
}

int32_t BrowserFrame::focusable_count()
{
    return std::max(item_count(), 0);
}

bool BrowserFrame::focus_edge(bool forward)
{
    return focus_page_frame_edge(*this, forward);
}

// The set is emptied first, so after a null result it holds no panes and the caller must place the
// main frame again, as layout_frame_set does.
FrameSetWidget* BrowserFrame::make_preview_split(FrameSetWidget& set)
{
    set.clear();
    set.set_vertical(true);
    std::unique_ptr<FrameSetWidget> made(new (std::nothrow) FrameSetWidget(true));
    std::unique_ptr<PaneChildFrame> child = create_child_frame();
    if (!made || !child)
        return nullptr;
    // The cast is sound because create_child_frame makes nothing but ChildPaneFrame objects;
    // change one and the other must follow.
    std::unique_ptr<ChildPaneFrame> preview(static_cast<ChildPaneFrame*>(child.release()));
    FrameSetWidget* nested = set.add_nested(
        std::move(made), SharedWString(MAIN_SPLIT_PANE_NAME), 1, PaneSizeKind::share);
    if (!nested)
        return nullptr;
    preview->frame().set_child(true);
    // A preview that cannot show the document stays blank beside it.
    if (document())
        (void)preview->frame().show_document(document(), SharedWString(), false);
    if (!set.add_pane(
            *preview, SharedWString(PREVIEW_PANE_NAME), 0, PaneSizeKind::percent, false, false)) {
        set.clear();
        return nullptr;
    }
    // The pane in the set only refers to the preview; this list is what owns it and keeps it
    // alive.
    m_child_frames.push_back(std::move(preview));
    return nested;
}

std::unique_ptr<PaneChildFrame> BrowserFrame::create_child_frame()
{
    std::unique_ptr<PageFrame> frame(new (std::nothrow) PageFrame);
    if (!frame)
        return nullptr;
    // The child gets the cart store, document manager, drawing context and controller of this
    // frame, but neither its host nor its session. The pane also keeps a reference to this frame
    // and must not outlive it.
    frame->set_cart_store(cart_store());
    frame->set_document_manager(document_manager());
    frame->set_drawing_context(drawing_context());
    frame->set_reader_controller(controller());
    std::unique_ptr<PaneChildFrame> pane(
        new (std::nothrow) ChildPaneFrame(std::move(frame), *this));
    return pane;
}

void BrowserFrame::child_frame_event(std::unique_ptr<PageFrame> frame, bool discard)
{
    // A discarded frame is destroyed by its pointer when the function returns.
    if (!frame || discard)
        return;
    std::unique_ptr<ChildPaneFrame> pane(
        new (std::nothrow) ChildPaneFrame(std::move(frame), *this));
    if (!pane)
        return;
    try {
        // If the list cannot grow, push_back throws before it moves the pane, so the handler still
        // owns it and can close its document and try again.
        m_child_frames.push_back(std::move(pane));
    } catch (const std::bad_alloc&) {
        // The frame gives up what it holds, and the list is tried once
        // more; a second failure ends the frame.
        pane->frame().close_document();
        try {
            m_child_frames.push_back(std::move(pane));
        } catch (const std::bad_alloc&) {
        }
    }
}

void BrowserFrame::destroy_child_frames()
{
    std::vector<std::unique_ptr<ChildPaneFrame>> frames;
    // The list is emptied before the frames are detached, so code reached from detach finds no
    // child frames here. All frames are detached before the first is destroyed.
    frames.swap(m_child_frames);
    for (auto& pane : frames)
        pane->frame().detach();
    frames.clear();
}

void BrowserFrame::collapse_frame_set()
{
    m_builder.collapse_frame_set(m_frame_set);
    destroy_child_frames();
    place_as_main(m_frame_set);
    m_pane_scroll = m_options.pane_scroll;
    m_frame_set.relayout();
}

bool BrowserFrame::layout_frame_set(int64_t offset)
{
    // A list page shown with a preview keeps its split while it stays.
    if (m_options.preview && is_list_content(content_kind())) {
        // True is returned only for a changed set, so an existing preview split answers false and
        // keeps its panes.
        if (m_frame_set.find_pane(SharedWString(PREVIEW_PANE_NAME)))
            return false;
        m_builder.collapse_frame_set(m_frame_set);
        destroy_child_frames();
        if (FrameSetWidget* nested = make_preview_split(m_frame_set)) {
            place_as_main(*nested);
            return true;
        }
        // If the split could not be made, the main frame goes straight into the window's set. The
        // answer is still true, since the old panes are gone.
        place_as_main(m_frame_set);
        return true;
    }
    // Books give no frame-set trees to the window here: it keeps the one
    // pane "_main", which it gets back when anything else was shown.
    if (m_frame_set.pane_count() == 1 && m_frame_set.pane(0).child == this)
        return false;
    destroy_child_frames();
    return m_builder.layout_frame_set(m_frame_set, nullptr, true);
}

PageFrame* BrowserFrame::page_frame_of(FramePaneFrame* pane)
{
    if (!pane)
        return nullptr;
    // The pointer is converted to the pane base before comparing, because this class has several
    // bases. A pane frame of another kind has no page frame to give and yields null.
    if (pane == static_cast<FramePaneFrame*>(this))
        return this;
    if (auto* child = dynamic_cast<ChildPaneFrame*>(pane))
        return &child->frame();
    return nullptr;
}

// The path lists the steps through the set's widgets and ends with the item number. The frame
// itself needs no steps: item 4 gives {4}, while item 2 of a pane at step 1 gives {1, 2}. An item
// of -1 means that none is current.
bool BrowserFrame::current_focus_path(std::vector<int32_t>& path)
{
    path.clear();
    PageFrame* frame = this;
    if (PageFrame* focused = page_frame_of(m_frame_set.focused_frame()))
        frame = focused;
    if (frame != this && !m_frame_set.path_to(frame, path))
        return false;
    path.push_back(frame->current_item());
    return true;
}

bool BrowserFrame::restore_focus_path()
{
    if (m_focus_path.empty())
        return false;
    const int32_t item = m_focus_path.back();
    // All but the last number lead to the widget. The panes may have changed since the path was
    // taken, so the cast to a page frame can fail, and the restore then does too.
    std::vector<int32_t> widgets(m_focus_path.begin(), m_focus_path.end() - 1);
    PageFrame* frame = this;
    if (!widgets.empty())
        frame = dynamic_cast<PageFrame*>(m_frame_set.widget_at_path(widgets));
    if (!frame)
        return false;
    // A page shown again may not be drawn yet: its items come with its layout.
    if (item >= 0 && frame->item_count() < 0 && frame->page_view_is_content())
        (void)frame->page_view().draw_current_page(false);
    (void)frame->focus_item(-1);
    // A path ending in -1 clears the item and answers false, which makes do_command focus the
    // content instead.
    return item >= 0 && frame->focus_item(item);
}

void BrowserFrame::history_focus_path(std::vector<uint32_t>& path)
{
    std::vector<int32_t> own;
    if (!current_focus_path(own)) {
        PageFrame::history_focus_path(path);
        return;
    }
    // An item of -1 is stored as 4294967295 and becomes -1 again when restore_history_focus copies
    // the path back to signed numbers.
    path.assign(own.begin(), own.end());
}

void BrowserFrame::restore_history_focus(const std::vector<uint32_t>& path)
{
    // An empty path leaves a focus move that is already pending as it is.
    if (path.empty())
        return;
    // The focus command the page's showing queues takes it there.
    m_focus_path.assign(path.begin(), path.end());
    m_focus_mode = FOCUS_RESTORE_PATH;
}

void BrowserFrame::focus_content()
{
    if (Widget* w = content_widget_of(*this))
        (void)w->set_focus();
}

bool BrowserFrame::move_focus_between_panes(bool forward, int32_t flags_a, int32_t flags_b)
{
    // The path is taken before any move, because it is needed to put the focus back if neither the
    // panes nor the page can go further.
    std::vector<int32_t> path;
    if (!current_focus_path(path))
        return false;
    if (m_frame_set.move_focus(forward))
        return true;
    const int64_t before = current_position();
    (void)move(forward ? MOVE_NEXT_DISPLAYED : MOVE_PREVIOUS_ENDING);
    // Whether the page turned is judged by the position, not by what move answers.
    const bool turned = current_position() != before;
    const bool panes = m_frame_set.pane_count() > 0;
    // At the end of the document the focus has left the panes, so it is sent back by a queued
    // command. Mode and path are set before the command is scheduled, since do_command reads them.
    // After a turn, only the mode is set, for entering the new page at its near edge.
    if (!turned && panes) {
        m_focus_mode = FOCUS_RESTORE_PATH;
        m_focus_path = path;
        if (controller())
            controller()->schedule_command(RC_FOCUS_FRAME);
    } else if (turned && panes) {
        m_focus_mode = forward ? FOCUS_FIRST_PANE : FOCUS_LAST_PANE;
    }
    return turned;
}

// ---- FrameListener ----

void BrowserFrame::loaded()
{
    m_pane_focus = -1;
    if (m_host)
        m_host->loaded(*this, m_host_data);
    PageFrame::loaded();
}

void BrowserFrame::closing()
{
    // The timers of the page that goes go with it.
    m_script_context.clear_timers();
    // The panes are cut back to the main one while the document is still open, before the base
    // class does its closing.
    if (document())
        collapse_frame_set();
    PageFrame::closing();
}

void BrowserFrame::position_changed()
{
    // A content chosen without a notice: the formatter learns that its
    // page is shown, and the whole window is drawn again. (The content
    // choice told the controller what is shown.)
    const bool owed = notice_pending();
    // The notice state is read once at the top, and the same answer decides the full repaint at
    // the end.
    if (owed) {
        m_pane_focus = -1;
        if (page_view_is_content() && formatter())
            (void)formatter()->show_current_page();
    }
    // The focus is taken off before the layout may destroy the pane that holds it, and is given
    // back once the new layout stands.
    if (ContainerWidget* scope = find_focus_scope())
        scope->blur();
    const int64_t offset = current_position();
    if (layout_frame_set(offset))
        m_pane_scroll = m_options.pane_scroll;
    m_frame_set.relayout();
    m_pane_focus = int32_t(offset);
    if (!page_view_is_content())
        focus_content();
    else if (ContainerWidget* scope = find_focus_scope())
        scope->restore_focus(nullptr);
    // The host may close the window in its callback. Without this check the base class would be
    // called on a destroyed frame.
    WidgetRef alive(this);
    if (m_host)
        m_host->position_changed(*this, m_host_data);
    if (!alive)
        return;
    PageFrame::position_changed();
    if (owed)
        request_repaint(true);
}

bool BrowserFrame::page_activated(bool shown_before)
{
    if (m_host)
        m_host->page_activated(*this, current_page(), m_host_data);
    return PageFrame::page_activated(shown_before);
}

void BrowserFrame::shown()
{
    if (m_host)
        m_host->shown(*this, m_host_data);
    PageFrame::shown();
}

bool BrowserFrame::report_selection(const Selection& selection, const Point& at)
{
    // The host has a say only over selections in a formatted page. Its refusal stops the report
    // before the base class sees it.
    if (m_host && page_view_is_content() && formatter()) {
        Selection shown = frame_selection(selection);
        if (!m_host->allow_selection(
                *this, shown.text, shown.range.start, shown.range.end, m_host_data))
            return false;
    }
    return PageFrame::report_selection(selection, at);
}

// ---- widget ----

void BrowserFrame::do_command(int command)
{
    if (command == RC_FOCUS_NEXT_FRAME) {
        // This command moves no focus; it closes the frame set's pop-ups. The number travels as a
        // pointer value and is not an address.
        m_frame_set.close_popups(reinterpret_cast<void*>(CLOSE_POPUPS_OF_FRAME_SET));
        return;
    }
    if (command != RC_FOCUS_FRAME) {
        PageFrame::do_command(command);
        return;
    }
    DrawingContext* context = drawing_context();
    // The command runs some time after it was queued. If the user has gone to an unrelated control
    // meanwhile, the pending move is dropped, not put off.
    if (context && !keyboard_near_window(context->window())) {
        m_focus_mode = FOCUS_NOTHING_PENDING;
        m_focus_path.clear();
        return;
    }
    bool focused = false;
    switch (m_focus_mode) {
    case FOCUS_RESTORE_PATH:
        focused = restore_focus_path();
        break;
    case FOCUS_FIRST_PANE:
    case FOCUS_LAST_PANE:
        focused = m_frame_set.focus_edge(m_focus_mode == FOCUS_FIRST_PANE);
        break;
    default: {
        std::vector<int32_t> path;
        // With nothing pending, a current item counts as focused and nothing moves; otherwise the
        // content takes the focus below.
        focused = current_focus_path(path) && path.back() >= 0;
        break;
    }
    }
    if (!focused)
        focus_content();
    // Mode and path are cleared after use, so a pending move is carried out once and a later
    // command does not repeat it.
    m_focus_mode = FOCUS_NOTHING_PENDING;
    m_focus_path.clear();
}

} // namespace quil
