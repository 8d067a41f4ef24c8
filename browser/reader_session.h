// The reader session: everything the reader view needs to show books. One
// script heap for the page scripts of all its windows, the session's
// folders, the document manager, the global configuration file, and one
// entry per reader window (the main window first, then the pop-up windows
// that links open). The shell builds it in two steps (open, then
// create_documents) and closes it when the reader view goes. User-interface
// thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "bookfile/display_params.h"
#include "browser/browser_frame.h"
#include "browser/document_manager.h"
#include "browser/file_locations.h"
#include "browser/frame_documents.h"
#include "browser/special_pages.h"
#include "browser/viewer_window.h"
#include "script/script_engine.h"
#include "script/script_value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quil {

class ReaderSession;
class SessionEntry;

// The controller of one reader window as its entry sees it: what the frame
// and the auto-scroller ask, the window's timers, and the moment the
// entry's window, frame and display parameters are ready to be wired in.
class EntryController : public FrameController, public ScrollerController {
public:
    ~EntryController() override = default;
    virtual WindowTimers& timers() = 0;
    // Called once by the entry when its frame exists; the entry outlives
    // the controller.
    virtual void wire(SessionEntry& entry) { }
    // The entry closes: everything lent by it goes before the controller.
    virtual void unwire() { }
    // What makes the frame's contents other than its pages; none: the
    // session's own special pages.
    virtual FrameContentMaker* content_maker() { return nullptr; }
};

// Makes the controller of a new window entry; none fails the entry.
using EntryControllerFactory = std::function<std::unique_ptr<EntryController>(SessionEntry&)>;

// The controller an entry gets when the session has no factory: it
// answers the frame's and the scroller's questions in their simplest form
// (tools and the page browser's own tests).
class SessionController : public EntryController {
public:
    explicit SessionController(SessionEntry& entry)
        : m_entry(entry)
    {
    }
    PageFrame* frame() override;
    bool message_box(int32_t caption, uint32_t text, int32_t style) override;
    int32_t orientation() override { return m_orientation; }
    int32_t text_size() override;
    void fill_display_settings(PageDisplaySettings& out) override;

    ScrollerFrame* scroller_frame() override;
    bool scroller_allowed() override { return true; }
    void set_view_rect(const Rect& r, bool forced) override;
    void message_box(uint32_t text_id, uint32_t caption_id, uint32_t style) override;
    void set_orientation(int orientation) override { m_orientation = orientation; }

    WindowTimers& timers() override { return m_timers; }
    // The texts of the message boxes asked for.
    const std::vector<uint32_t>& messages() const { return m_messages; }

private:
    SessionEntry& m_entry;
    WindowTimers m_timers;
    int32_t m_orientation = 0;
    std::vector<uint32_t> m_messages;
};

// The root of an entry's window: the reading keys no widget takes turn the
// pages. (Stands in for the reading keys of the reader controller.)
class EntryRoot : public DrawingContext {
public:
    explicit EntryRoot(SessionEntry& entry)
        : m_entry(entry)
    {
    }
    bool key(const KeyEvent& e) override;

private:
    SessionEntry& m_entry;
};

// One reader window: its drawing context, controller, display parameters,
// frame and auto-scroller. Owned by its session. It hosts its display
// parameters, so a change applied to them (the Options sheet's live
// preview) lays the shown book out again.
class SessionEntry final : public ViewerEntry,
                           public ViewerSite,
                           public ScrollerFrame,
                           public DisplayParamsHost {
public:
    SessionEntry(ReaderSession& owner, bool popup);
    ~SessionEntry() override;
    SessionEntry(const SessionEntry&) = delete;
    SessionEntry& operator=(const SessionEntry&) = delete;

    // Error flags: 0 success, 1 failure.
    int create_controller(int32_t window);
    int create_frame(int32_t window);
    void close();

    void set_name(const SharedWString& name) { m_name = name; }
    ViewerWindow* viewer_window() const { return m_viewer_window; }
    void set_viewer_window(ViewerWindow* w) { m_viewer_window = w; }
    EntryController* controller() const { return m_controller.get(); }
    ReaderSession& session() const { return m_owner; }
    AutoScroller& scroller() { return m_auto_scroller; }
    BookDisplayParams* display_params() const { return m_display_params.get(); }
    DrawingContext* window() const { return m_window.get(); }

    // ViewerEntry.
    const SharedWString& name() override { return m_name; }
    BrowserFrame* frame() override { return m_frame.get(); }
    bool is_popup() override { return m_popup; }
    void restore_and_move(const Rect& area) override;
    WindowTimers* window_timers() override
    {
        return m_controller ? &m_controller->timers() : nullptr;
    }

    // ViewerSite.
    DrawingContext& root() override { return *m_window; }
    AutoScroller& auto_scroller() override { return m_auto_scroller; }
    ScrollerController& scroller_controller() override { return *m_controller; }
    WindowTimers& timers() override { return m_controller->timers(); }
    bool stop_speaking() override;
    void speech_notice(uintptr_t wparam, intptr_t lparam) override;
    bool prepare_view(bool has_link, bool fresh) override;
    OpenResult open_link(const std::u16string& link) override;
    bool is_command_checked(int command) override;
    std::u16string document_title() override;
    void paint_view(const Rect& r) override;
    void window_closed(ViewerWindow& window) override;

    // ScrollerFrame.
    Rect page_area() override;
    bool move(int kind) override;
    bool scroll_to_line(int32_t pixels, int32_t selector) override;
    bool frame_key(const KeyEvent& e) override;

    // DisplayParamsHost.
    void relayout() override;

    // Lays the frame over the window's client area.
    void layout_frame();

private:
    ReaderSession& m_owner;
    std::unique_ptr<DrawingContext> m_window;
    std::unique_ptr<EntryController> m_controller;
    std::unique_ptr<BookDisplayParams> m_display_params;
    std::unique_ptr<SpecialPages> m_special_pages;
    std::unique_ptr<BrowserFrame> m_frame;
    SharedWString m_name;
    AutoScroller m_auto_scroller;
    ViewerWindow* m_viewer_window = nullptr;
    bool m_popup = false;
    bool m_closed = false;
};

class ReaderSession : public FrameSession {
public:
    ReaderSession();
    ~ReaderSession() override;
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    // Error flags: 0 success, 1 failure. Objects already made stay until close.
    int open(int32_t window, bool with_config);
    int create_documents(int32_t window);
    void close();
    BrowserFrame* find_entry(const SharedWString& name);
    void remove_entry(SessionEntry* entry);

    // The main window over the rectangle, showing the link (none: the
    // frame's own start); a child of the parent when one is given (the
    // rectangle then in the parent's client area). Null when it cannot be
    // made. opening (when given) receives how the link's open ended.
    ViewerWindow* open_main_window(const Rect& r, const std::u16string& link,
        platform::WindowHandle parent = nullptr, OpenResult* opening = nullptr);
    // How the entries' controllers are made (the program's start-up sets
    // the reader controller's); none: SessionController.
    void set_controller_factory(EntryControllerFactory factory)
    {
        m_controller_factory = std::move(factory);
    }
    // The pages the reader writes itself (the cart's), lent for the
    // session's life; set before create_documents. None: no cart page opens.
    void set_cart_pages(CartPages* pages) { m_cart_pages = pages; }
    // The open book's list store that every window's frame hands the log
    // hosts of its pages to; lent for the session's life, set before the
    // windows are made.
    void set_cart_store(CartStore* store) { m_cart_store = store; }
    CartStore* cart_store() const { return m_cart_store; }
    // Called when the main window closed (the program ends then).
    void set_main_closed_handler(std::function<void()> handler)
    {
        m_main_closed = std::move(handler);
    }

    // FrameSession.
    uint32_t entry_count() override { return uint32_t(m_entries.size()); }
    ViewerEntry* entry(uint32_t i) override;
    ViewerEntry* create_popup_entry(
        const SharedWString& name, const Rect& rect, int32_t flags_a, int32_t flags_b) override;
    ScriptHeap* script_heap() override { return m_script_heap.get(); }
    // A new entry with its pop-up window for a link's target (a name that
    // starts with "_blank" gets a unique "wnd" name); null on failure.
    SessionEntry* open_popup_viewer(
        const SharedWString& target, const Rect& rect, PageFrame* parent_frame, bool topmost);
    ScriptEngine* script_engine() override { return m_script_heap ? &m_script_engine : nullptr; }

    SessionEntry* main_entry() const { return m_main_entry; }
    SessionFolders* host() const { return m_host.get(); }
    DocumentManager* document_manager() const { return m_document_manager.get(); }
    GlobalParameterFile* global_config() const
    {
        return m_shared_config ? m_shared_config : m_global_config.get();
    }
    // The program's one open global parameter file, lent before open():
    // the session reads and writes its preferences there instead of opening
    // the file again, so neither copy's save drops the other's changes (the
    // library's reading lists, the session's display preferences). Saved,
    // never closed, when the session closes.
    void share_global_config(GlobalParameterFile* config) { m_shared_config = config; }
    SessionEntry* session_entry(uint32_t i) const { return m_entries[i].get(); }

    // For the tests: every entry closed, in order, by name.
    void set_close_observer(std::function<void(const SharedWString&)> observer)
    {
        m_close_observer = std::move(observer);
    }

private:
    friend class SessionEntry;
    SessionEntry* new_entry(bool popup, const char* prefix);
    void entry_window_closed(SessionEntry& entry);

    ScriptEngine m_script_engine;
    std::unique_ptr<ScriptHeap> m_script_heap;
    std::unique_ptr<SessionFolders> m_host;
    std::unique_ptr<DocumentManager> m_document_manager;
    std::unique_ptr<ControllerMessages> m_messages;
    std::unique_ptr<GlobalParameterFile> m_global_config;
    GlobalParameterFile* m_shared_config = nullptr;
    std::vector<std::unique_ptr<SessionEntry>> m_entries;
    SessionEntry* m_main_entry = nullptr;
    CartPages* m_cart_pages = nullptr;
    CartStore* m_cart_store = nullptr;
    std::function<void()> m_main_closed;
    EntryControllerFactory m_controller_factory;
    std::function<void(const SharedWString&)> m_close_observer;
};

} // namespace quil
