// BrowserFrame: the top frame of one reader window. It is a PageFrame and
// adds what only a top frame needs: the window's frame set with its named
// panes ("_main" for itself, "_main_pane" and "_preview_pane" for the
// preview split, the child frames of a book's own frame set), the choice of
// the frame a link opens in ("_blank", "_top", "_self" or a window name),
// pop-up windows with frames of their own, focus moves between panes, the
// window's search history and an optional host through which an embedding
// view watches or vetoes what the frame does.
//
// The reader session makes one per window, wires it and calls start; close
// detaches it from its window before the session deletes it. Pop-up
// windows come from the session; their frames have no host.
//
// User-interface thread only; the pop-ups of one session share its
// document manager.
#pragma once

#include "browser/frame_set.h"
#include "browser/page_frame.h"
#include "browser/page_script_context.h"
#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class BrowserFrame;
class DataSource;
class HistoryDocuments;
class HistoryStore;

// The nested set of the preview split that holds the main pane.
inline constexpr char16_t MAIN_SPLIT_PANE_NAME[] = u"_main_pane";

// What the next focus command (87) does.
enum FrameFocusMode : int32_t {
    FOCUS_NOTHING_PENDING = 0,
    FOCUS_RESTORE_PATH = 1,
    FOCUS_FIRST_PANE = 2,
    FOCUS_LAST_PANE = 3,
};

// The value close_popups carries when the frame set is told to close them.
constexpr intptr_t CLOSE_POPUPS_OF_FRAME_SET = 2;

// Script pop-ups that may be open at once in one session; a page that
// opens more gets no further window.
constexpr uint32_t MAX_OPEN_POPUPS = 16;

// The embedding view's callback object. Every operation has a default that
// allows and does nothing; data is the value the view installed with it.
class FrameHost {
public:
    // 0
    virtual bool allow_event_code(
        BrowserFrame& frame, const SharedWString& code, int32_t event, uint32_t data)
    {
        return true;
    }
    // 1
    virtual bool allow_navigate(BrowserFrame& frame, const SharedWString& text, uint32_t data)
    {
        return true;
    }
    // 2
    virtual void loaded(BrowserFrame& frame, uint32_t data) { }
    // 3
    virtual void position_changed(BrowserFrame& frame, uint32_t data) { }
    // 4
    virtual void page_activated(BrowserFrame& frame, int32_t page, uint32_t data) { }
    // 5: the viewer entry of a new window, or none (the default) when the
    // view opens no windows.
    virtual class ViewerEntry* create_popup(BrowserFrame& frame, uint32_t data,
        const SharedWString& name, const Rect& rect, uint32_t flags, int32_t flags_a,
        int32_t flags_b)
    {
        return nullptr;
    }
    // 6: the selection's text and range, which the host may narrow.
    virtual bool allow_selection(BrowserFrame& frame, const SharedWString& text, uint32_t& start,
        uint32_t& end, uint32_t data)
    {
        return true;
    }
    // 7
    virtual void shown(BrowserFrame& frame, uint32_t data) { }
    // 8
    virtual void annotation_changed(
        BrowserFrame& frame, uint32_t data, int32_t annotation, bool added)
    {
    }
    // 9: a reader command the controller passes to the host.
    virtual bool command(int32_t command, uint32_t data) { return false; }

protected:
    virtual ~FrameHost() = default;
};

// Takes the child frames made for panes: kept, or destroyed with discard.
class ChildFrameSink {
public:
    virtual void child_frame_event(std::unique_ptr<PageFrame> frame, bool discard) = 0;

protected:
    virtual ~ChildFrameSink() = default;
};

// A window of the reader session as its frames see it: the main window or
// a pop-up. The session's window entries answer it.
class ViewerEntry {
public:
    virtual const SharedWString& name() = 0;
    virtual BrowserFrame* frame() = 0;
    virtual bool is_popup() = 0;
    // Restores the window from minimised or maximised and moves it.
    virtual void restore_and_move(const Rect& area) = 0;
    // The window's timer table, which the pages' script timers run on;
    // none where the window has none.
    virtual WindowTimers* window_timers() { return nullptr; }

protected:
    virtual ~ViewerEntry() = default;
};

// What a browser frame asks of its reader session (ReaderSession answers
// it): its windows in list order (the main window first) and new pop-up
// windows.
class FrameSession {
public:
    virtual uint32_t entry_count() = 0;
    virtual ViewerEntry* entry(uint32_t i) = 0;
    // A new viewer entry with a pop-up window of that name over the
    // rectangle, its frame started; none when the window cannot be made.
    virtual ViewerEntry* create_popup_entry(
        const SharedWString& name, const Rect& rect, int32_t flags_a, int32_t flags_b)
        = 0;
    // The number in the name of the next nameless pop-up: a counter of the
    // session, so that names never depend on where anything lies in memory.
    uint32_t next_popup_number() { return ++m_popup_counter; }
    // The engine and heap the pages of every window of the session run
    // on; none where pages run no scripts.
    virtual ScriptEngine* script_engine() { return nullptr; }
    virtual ScriptHeap* script_heap() { return nullptr; }

protected:
    virtual ~FrameSession() = default;

private:
    uint32_t m_popup_counter = 0;
};

// The display parameters the frame set reads. (Stand in for the reader
// controller's display parameters until they are built.)
struct FrameSetOptions {
    // Whether the main pane's page view scrolls.
    bool frame_scroll = false;
    // The scroll setting of the frame set (a signed byte).
    int8_t pane_scroll = 0;
    // Whether list pages are split with a preview pane below them.
    bool preview = false;
};

// A page frame in a pane of the window's frame set: a preview pane or a
// pane of a book's own frame set. It shares the browser frame's wiring.
class ChildPaneFrame : public PaneChildFrame {
public:
    ChildPaneFrame(std::unique_ptr<PageFrame> frame, PageFrame& owner)
        : m_frame(std::move(frame))
        , m_owner(owner)
    {
    }
    PageFrame& frame() { return *m_frame; }

    Widget& pane_widget() override { return *m_frame; }
    int32_t focusable_count() override;
    bool focus_edge(bool forward) override;
    bool shows_part(uint32_t offset) override;
    void go_to_first_page() override { (void)m_frame->go_to_page(1); }
    bool show_part(uint32_t offset) override;
    void set_pane_modes(bool scroll_mode, bool selectable) override;

private:
    std::unique_ptr<PageFrame> m_frame;
    PageFrame& m_owner;
};

class BrowserFrame : public PageFrame,
                     public ChildFrameSink,
                     public FramePaneFrame,
                     private ScriptTimerHost {
public:
    BrowserFrame();
    ~BrowserFrame() override;

    // ---- wiring ----
    void set_host(FrameHost* host, uint32_t data)
    {
        m_host = host;
        m_host_data = data;
    }
    FrameHost* host() const { return m_host; }
    // Annotation changes of the window's frames reach the embedding view.
    void annotation_changed(int32_t annotation, bool added) override
    {
        if (m_host)
            m_host->annotation_changed(*this, m_host_data, annotation, added);
    }
    void set_session(FrameSession* session, ViewerEntry* entry)
    {
        m_session = session;
        m_entry = entry;
    }
    ViewerEntry* entry() const { return m_entry; }
    void set_history_documents(HistoryDocuments* documents) { m_history_documents = documents; }
    void set_frame_set_options(const FrameSetOptions& options) { m_options = options; }

    // ---- what the window holds ----
    FrameSetWidget& frame_set() { return m_frame_set; }
    // The frames of the preview split and of the child frames handed over;
    // those of a book's frame set belong to its builder.
    uint32_t child_frame_count() const { return uint32_t(m_child_frames.size()); }
    PageFrame& child_frame(uint32_t i) const { return m_child_frames[i]->frame(); }
    FrameSetBuilder& frame_set_builder() { return m_builder; }
    // Null until start.
    HistoryStore* history_store() const { return m_history_store.get(); }
    // The window's search history, opened on first use; none when it
    // cannot be.
    Ref<EntryList> search_history_records() override;
    int32_t pane_focus() const { return m_pane_focus; }
    int32_t focus_mode() const { return m_focus_mode; }

    // ---- links and windows ----
    bool navigate(const SharedWString& text, bool as_is);
    PageFrame* find_target(const SharedWString& name) override;
    bool open_link_in_target(const SharedWString& text, const SharedWString& target) override
    {
        return open_link_in_target(text, target, 0, 0);
    }
    // A new window is placed over rect when one is given.
    bool open_link_in_target(const SharedWString& text, const SharedWString& target,
        int32_t flags_a, int32_t flags_b, const Rect* rect = nullptr);
    // A new pop-up window's frame; none when it cannot be made. Without a
    // rectangle the window takes the top left quarter of the work area.
    PageFrame* create_popup(
        const SharedWString& name, const Rect* rect, int32_t flags_a, int32_t flags_b);
    void tile_popups(bool rows, bool skip_first);
    // window.open with a target and rearrange, as scripts of the window ask.
    bool open_in_target(const SharedWString& link, const SharedWString& target, const Rect& rect,
        int32_t flag) override;
    bool rearrange(int32_t n, int32_t flag) override;
    bool start(bool quiet) override;
    bool close() override;

    // ---- scripts ----
    PageScriptContext& script_context() { return m_script_context; }
    PageScriptContext* page_script_context() override { return &m_script_context; }
    WindowTimers* window_timers() override { return m_entry ? m_entry->window_timers() : nullptr; }
    // A history entry keeps the path to the focused pane frame and item;
    // going back to it focuses them when the focus moves next (the focus
    // command a page's showing queues).
    void history_focus_path(std::vector<uint32_t>& path) override;
    void restore_history_focus(const std::vector<uint32_t>& path) override;
    // Event code of the page, run in the window's scope; false when
    // the host refuses it or it fails.
    bool run_event_code(const SharedWString& code, int32_t event);
    // The records of a data source as the scripts' "__global_recordset",
    // positioned at the first; false when any step fails.
    bool publish_record_set(DataSource* source, int32_t flags);
    // The set's records the same way, positioned at the entry.
    bool publish_records_at(SearchResultSet* set, const IndexPosition& entry);
    // "__global_recordset" then holds no value.
    void clear_global_recordset();

    // ---- panes ----
    void place_as_main(FrameSetWidget& set);
    // Empties the window's set into a main split and a hidden preview
    // pane that shows the same document; the nested set the caller places
    // the main pane into, or none.
    FrameSetWidget* make_preview_split(FrameSetWidget& set);
    // A plain page frame that shares this frame's wiring, in its pane.
    std::unique_ptr<PaneChildFrame> create_child_frame();
    void child_frame_event(std::unique_ptr<PageFrame> frame, bool discard) override;
    // The window's set back to the single pane "_main".
    void collapse_frame_set();
    // Lays the window's set out for the place shown; true when it changed.
    bool layout_frame_set(int64_t offset);
    bool move_focus_between_panes(bool forward, int32_t flags_a, int32_t flags_b);

    // ---- its own pane ----
    Widget& pane_widget() override { return *this; }
    int32_t focusable_count() override;
    bool focus_edge(bool forward) override;

    // ---- FrameListener ----
    void loaded() override;
    void closing() override;
    void position_changed() override;
    bool page_activated(bool shown_before) override;
    void shown() override;

    // ---- PageViewHost ----
    bool report_selection(const Selection& selection, const Point& at) override;

    // ---- widget ----
    void do_command(int command) override;

private:
    // ScriptTimerHost: a timer's code is event code of the window.
    bool run_text(const ScriptText& code) override { return run_event_code(code, 0); }

    // What building the window's frame set asks of this frame.
    class SetOwner : public FrameSetOwner {
    public:
        explicit SetOwner(BrowserFrame& frame)
            : m_frame(frame)
        {
        }
        FramePaneFrame& main_frame() override { return m_frame; }
        void set_main_modes(bool as_pane) override;
        std::unique_ptr<PaneChildFrame> create_child_frame() override
        {
            return m_frame.create_child_frame();
        }

    private:
        BrowserFrame& m_frame;
    };

    void destroy_child_frames();
    // The page frame of a pane frame of the window's set.
    PageFrame* page_frame_of(FramePaneFrame* pane);
    // The pane frame that holds the focus and its item; false without one.
    bool current_focus_path(std::vector<int32_t>& path);
    bool restore_focus_path();
    void focus_content();
    uint32_t open_popup_count();

    int32_t m_pane_focus = -1;
    std::vector<std::unique_ptr<ChildPaneFrame>> m_child_frames;
    std::vector<int32_t> m_focus_path;
    int32_t m_focus_mode = FOCUS_NOTHING_PENDING;
    SetOwner m_set_owner {*this};
    FrameSetBuilder m_builder {m_set_owner};
    // Declared after the child frames: it lets go of their panes first.
    FrameSetWidget m_frame_set;
    int32_t m_pane_scroll = 0;
    FrameHost* m_host = nullptr;
    uint32_t m_host_data = 0;
    ViewerEntry* m_entry = nullptr;
    FrameSession* m_session = nullptr;
    HistoryDocuments* m_history_documents = nullptr;
    Ref<HistoryStore> m_history_store;
    FrameSetOptions m_options;
    PageScriptContext m_script_context;
};

} // namespace quil
