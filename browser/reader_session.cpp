// Reader session: building the session and its windows' entries step by
// step (each step stops at its first failure), the pop-up windows links
// open, and closing everything in order.
#include "browser/reader_session.h"

#include "core/files/path_text.h"
#include "database/page_document.h"
#include "layout/page_keys.h"

#include <cstdio>
#include <string>
#include <utility>

namespace quil {

using namespace platform;

// ---- the controller's side ----

PageFrame* SessionController::frame()
{
    return m_entry.frame();
}

// Nothing is shown on screen: the text id is kept in m_messages, where messages() lets a caller
// read what was asked for, and the answer is always true.
bool SessionController::message_box(int32_t caption, uint32_t text, int32_t style)
{
    m_messages.push_back(text);
    return true;
}

void SessionController::message_box(uint32_t text_id, uint32_t caption_id, uint32_t style)
{
    m_messages.push_back(text_id);
}

// Answers 0 while the entry has no display parameters, which is the case before create_frame and
// after close.
int32_t SessionController::text_size()
{
    BookDisplayParams* p = m_entry.display_params();
    return p ? p->text_size() : 0;
}

// Without display parameters the caller's values in out stay as they were, so the caller must fill
// in its own defaults first.
void SessionController::fill_display_settings(PageDisplaySettings& out)
{
    if (BookDisplayParams* p = m_entry.display_params()) {
        out.horizontal_margin = p->margin(0);
        out.vertical_margin = p->margin(1);
        out.arrange_pages(p->page_arrangement());
    }
}

ScrollerFrame* SessionController::scroller_frame()
{
    // The entry itself serves as the scroller's frame, but it is handed out only while a browser
    // frame stands behind it.
    return m_entry.frame() ? &m_entry : nullptr;
}

void SessionController::set_view_rect(const Rect& r, bool forced)
{
    if (BrowserFrame* f = m_entry.frame()) {
        Rect rest;
        // The layout call needs a place for the space left over; nothing here uses it.
        f->frame_set().layout(r, rest);
    }
}

// ---- entries ----

bool EntryRoot::key(const KeyEvent& e)
{
    if (DrawingContext::key(e))
        return true;
    // The reading keys no widget took turn the page as the page view's do.
    BrowserFrame* f = m_entry.frame();
    // The widgets had their chance above, so a key that a focused widget takes never turns the
    // page as well.
    const PageTurn turn = page_turn_for_key(e.code);
    if (!f || !turn.reading_key)
        return false;
    // The frame's own answer is passed back, so a reading key whose page turn is refused counts as
    // not taken.
    switch (turn.kind) {
    case PageTurnKind::MOVE:
        return f->move(turn.move);
    case PageTurnKind::FIRST:
        return f->go_to_first_page();
    case PageTurnKind::LAST:
        return f->go_to_last_page();
    default:
        return false;
    }
}

SessionEntry::SessionEntry(ReaderSession& owner, bool popup)
    : m_owner(owner)
    , m_popup(popup)
{
}

// An entry taken out by remove_entry has already closed by now; the second call then returns at
// once on m_closed.
SessionEntry::~SessionEntry()
{
    close();
}

// Must run before create_frame, which fails without a controller. A factory that gives back null
// makes this step fail; there is no falling back to SessionController.
int SessionEntry::create_controller(int32_t window)
{
    if (m_owner.m_controller_factory)
        m_controller = m_owner.m_controller_factory(*this);
    else
        m_controller = std::make_unique<SessionController>(*this);
    return m_controller ? 0 : 1;
}

int SessionEntry::create_frame(int32_t window)
{
    if (!m_controller)
        return 1;
    // The parameters come before the frame. Should they call relayout on their host this early, it
    // finds no frame and does nothing.
    m_display_params = std::make_unique<BookDisplayParams>();
    m_display_params->set_host(this);
    // The global file is attached before the load. The result of the load is dropped, so a window
    // still opens when its preferences could not be read.
    if (GlobalParameterFile* g = m_owner.global_config())
        m_display_params->attach(g);
    (void)m_display_params->load(true);
    m_window = std::make_unique<EntryRoot>(*this);
    DocumentManager* manager = m_owner.document_manager();
    // The manager is made by create_documents, so an entry cannot get a frame before that step has
    // run. What was made above stays until close.
    if (!manager)
        return 1;
    m_frame = std::make_unique<BrowserFrame>();
    m_frame->set_document_manager(manager);
    m_frame->set_cart_store(m_owner.cart_store());
    // Pictures over the whole frame and the audio page; the window has no
    // list pages yet, so list markers fail as they do without their pages.
    m_special_pages = std::make_unique<SpecialPages>();
    FrameContentMaker* maker = m_controller->content_maker();
    // The frame gets a bare pointer to its content maker, so m_special_pages has to outlive the
    // frame; close() resets them in that order.
    m_frame->set_content_maker(maker ? maker : m_special_pages.get());
    m_frame->set_drawing_context(m_window.get());
    m_frame->set_reader_controller(m_controller.get());
    m_frame->set_session(&m_owner, this);
    // Wiring comes last, when the window, the display parameters and the frame are all in place
    // for the controller to use.
    m_controller->wire(*this);
    return 0;
}

void SessionEntry::close()
{
    if (m_closed)
        return;
    // Set before anything is torn down, so a call that comes back here during the closing returns
    // at once and the observer hears of the entry a single time.
    m_closed = true;
    if (m_owner.m_close_observer)
        m_owner.m_close_observer(m_name);
    if (m_frame) {
        // The frame is closed and detached while the controller it was given still exists, and the
        // controller is unwired while the frame object still exists. Only then is the frame
        // destroyed.
        m_frame->close();
        m_frame->detach();
        if (m_controller)
            m_controller->unwire();
        m_frame.reset();
    }
    // The scroller is stopped and detached before the controller goes, because the controller
    // answers its questions and holds the timers.
    m_auto_scroller.execute_command(RC_STOP_AUTOSCROLL);
    m_auto_scroller.kill_timer();
    m_auto_scroller.detach();
    m_special_pages.reset();
    m_controller.reset();
    // The member is emptied before the close message is sent, so nothing reached from that message
    // finds the window through this entry. When the user closed the window, window_closed has
    // already cleared it and this block is skipped.
    if (ViewerWindow* w = std::exchange(m_viewer_window, nullptr)) {
        // The window goes with its entry; it owns its object and deletes it.
        w->forget_entry();
        send_message(w->window_handle(), WM_CLOSE, 0, 0);
    }
    // The drawing context goes after the frame and the viewer window, since both were given access
    // to it.
    m_window.reset();
    if (m_display_params) {
        (void)m_display_params->save();
        m_display_params.reset();
    }
}

void SessionEntry::relayout()
{
    // The page shown keeps its start and is laid out in the new look.
    if (m_frame) {
        m_frame->relayout();
        m_frame->repaint_area();
    }
}

void SessionEntry::restore_and_move(const Rect& area)
{
    if (!m_viewer_window)
        return;
    WindowHandle h = m_viewer_window->window_handle();
    show_window(h, SW_SHOWNORMAL);
    m_viewer_window->move_to(area.x, area.y, area.right(), area.bottom());
}

void SessionEntry::layout_frame()
{
    if (!m_frame || !m_window)
        return;
    Size s = m_window->surface_size(false);
    Rect rest;
    m_frame->frame_set().layout({0, 0, s.width, s.height}, rest);
}

// The answer tells whether there was speech to stop; false means that nothing was done.
bool SessionEntry::stop_speaking()
{
    if (!m_frame || !m_frame->is_speaking())
        return false;
    m_frame->stop_speaking();
    return true;
}

void SessionEntry::speech_notice(uintptr_t wparam, intptr_t lparam)
{
    if (m_frame)
        m_frame->word_spoken();
}

bool SessionEntry::prepare_view(bool has_link, bool fresh)
{
    // The frame has to start before it is laid out and focused. A failed start leaves both undone,
    // while a failed focus does not fail the view.
    if (!m_frame || !m_frame->start(has_link))
        return false;
    layout_frame();
    (void)m_frame->set_focus();
    return true;
}

OpenResult SessionEntry::open_link(const std::u16string& link)
{
    return m_frame ? m_frame->open_link_as_is(shared_of(link)) : OpenResult {};
}

bool SessionEntry::is_command_checked(int command)
{
    return m_frame && m_frame->is_command_checked(command);
}

// Empty when there is no frame, no document or no title to be had from the document.
std::u16string SessionEntry::document_title()
{
    SharedWString title;
    if (m_frame && m_frame->document() && m_frame->document()->title(title))
        return utf16_of(title);
    return {};
}

void SessionEntry::paint_view(const Rect& r)
{
    m_window->paint(&r);
}

void SessionEntry::window_closed(ViewerWindow& window)
{
    // Cleared first, so that close() does not send a close message to a window that is already
    // closing. For a pop-up the next call destroys this entry, so nothing may touch its members
    // afterwards.
    m_viewer_window = nullptr;
    m_owner.entry_window_closed(*this);
}

Rect SessionEntry::page_area()
{
    return m_frame ? m_frame->area() : Rect {};
}

bool SessionEntry::move(int kind)
{
    return m_frame && m_frame->move(kind);
}

bool SessionEntry::scroll_to_line(int32_t pixels, int32_t selector)
{
    return m_frame && m_frame->scroll_to_line(pixels, selector);
}

bool SessionEntry::frame_key(const KeyEvent& e)
{
    return m_frame && m_frame->key(e);
}

// ---- the session ----

ReaderSession::ReaderSession() = default;

// This closes again even after an explicit close(). A lent configuration file is then saved once
// more, so it must outlive the session object and not just the first close.
ReaderSession::~ReaderSession()
{
    close();
}

SessionEntry* ReaderSession::new_entry(bool popup, const char* prefix)
{
    auto entry = std::make_unique<SessionEntry>(*this, popup);
    // Names come from a counter of the session, never from where the entry lies.
    char number[16];
    // The number is written in hexadecimal: with the prefix "wnd", a counter value of 26 gives
    // "wnd1A". The main entry draws from the same counter, so its name is "main" with a number
    // behind it.
    std::snprintf(number, sizeof number, "%X", next_popup_number());
    const std::string name = std::string(prefix) + number;
    entry->set_name(SharedWString::from_bytes(name.data(), uint32_t(name.size())));
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

int ReaderSession::open(int32_t window, bool with_config)
{
    String program;
    if (!get_program_folder(program))
        return 1;
    m_host = std::make_unique<SessionFolders>(program, window);
    // A lent configuration file takes the place of the session's own, so none is opened here even
    // when with_config is set.
    if (with_config && !m_shared_config) {
        String path;
        if (!m_host->global_configuration_file(path))
            return 1;
        m_global_config = std::make_unique<GlobalParameterFile>();
        // A nonzero answer means failure: the second way of opening is tried only after the first
        // has failed, and the step fails when both have.
        if (m_global_config->open(path, true) && m_global_config->open(path, false)) {
            m_global_config.reset();
            return 1;
        }
    }
    m_script_heap = std::make_unique<ScriptHeap>();
    m_main_entry = new_entry(false, "main");
    return m_main_entry->create_controller(window);
}

// Needs a successful open() first, for the folders and for the main entry's controller. The
// manager is attached to the session before the main frame is made, because create_frame hands it
// on to the frame.
int ReaderSession::create_documents(int32_t window)
{
    if (!m_main_entry || !m_host)
        return 1;
    m_document_manager = std::make_unique<DocumentManager>();
    // The main window's controller shows the documents' failures.
    m_messages = std::make_unique<ControllerMessages>(*m_main_entry->controller());
    m_document_manager->attach_session(m_messages.get(), m_host->data_folder(), global_config(),
        m_cart_pages, m_script_heap.get());
    return m_main_entry->create_frame(window);
}

void ReaderSession::close()
{
    // The main entry closes first and the pop-ups follow in list order. remove_entry takes the
    // front one out each time, so the loop ends.
    if (m_main_entry) {
        SessionEntry* main = m_main_entry;
        m_main_entry = nullptr;
        remove_entry(main);
    }
    while (!m_entries.empty())
        remove_entry(m_entries.front().get());
    // The frames hold a bare pointer to the manager, so it goes after the last entry.
    m_document_manager.reset();
    // The display preferences and categories are written back while the
    // messages can still tell that they could not be.
    if (GlobalParameterFile* config = global_config()) {
        // A lent file is saved and left open for its owner, while the session's own is closed. A
        // true answer means failure in both cases.
        const bool failed = config == m_shared_config ? config->save() : config->close();
        if (failed && m_messages && m_host) {
            String path;
            if (m_host->global_configuration_file(path))
                m_messages->show_failure(STR_COULD_NOT_SAVE, path);
        }
        m_global_config.reset();
    }
    m_messages.reset();
    m_script_heap.reset();
    m_host.reset();
}

// The entry is destroyed before this returns, so the caller's pointer is dead afterwards. An entry
// that is not in the list is ignored.
void ReaderSession::remove_entry(SessionEntry* entry)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (it->get() == entry) {
            // Out of the list before it closes, so that nothing finds it half gone.
            std::unique_ptr<SessionEntry> gone = std::move(*it);
            m_entries.erase(it);
            if (m_main_entry == entry)
                m_main_entry = nullptr;
            gone->close();
            // The erase has made the iterator invalid, so the search must not go on.
            return;
        }
}

// The first entry with a matching name decides. If it has no frame the answer is null, the same as
// for no match.
BrowserFrame* ReaderSession::find_entry(const SharedWString& name)
{
    for (const auto& e : m_entries)
        if (e->name().length() == name.length() && e->name().compare(name, false) == 0)
            return e->frame();
    return nullptr;
}

ViewerEntry* ReaderSession::entry(uint32_t i)
{
    return i < m_entries.size() ? m_entries[i].get() : nullptr;
}

ViewerWindow* ReaderSession::open_main_window(
    const Rect& r, const std::u16string& link, WindowHandle parent, OpenResult* opening)
{
    // The main window needs create_documents to have made its frame, and a second one is refused
    // while the first is open.
    if (!m_main_entry || !m_main_entry->frame() || m_main_entry->viewer_window())
        return nullptr;
    ViewerWindow* w = open_viewer_window(
        std::make_unique<ViewerWindow>(m_main_entry), r, std::u16string(), false, parent);
    if (!w)
        return nullptr;
    m_main_entry->set_viewer_window(w);
    OpenResult shown = w->show_viewer(link, false, link.empty());
    if (opening)
        *opening = std::move(shown);
    return w;
}

ViewerEntry* ReaderSession::create_popup_entry(
    const SharedWString& name, const Rect& rect, int32_t flags_a, int32_t flags_b)
{
    // Passing no parent frame makes open_popup_viewer set the window's title from the entry's
    // document.
    return open_popup_viewer(name, rect, nullptr, false);
}

SessionEntry* ReaderSession::open_popup_viewer(
    const SharedWString& target, const Rect& rect, PageFrame* parent_frame, bool topmost)
{
    if (!m_document_manager)
        return nullptr;
    SessionEntry* e = new_entry(true, "wnd");
    // "_blank" asks for a window of its own: it keeps the unique name made above.
    static constexpr char16_t BLANK[] = u"_blank";
    // Only the first six characters are compared, so a longer target such as "_blank2" also keeps
    // its generated name.
    bool blank = target.length() >= 6 && target.compare_chars(BLANK, 6, true) == 0;
    if (!target.is_empty() && !blank)
        e->set_name(target);
    // The controller comes first because the frame needs it. On failure remove_entry closes and
    // frees the half-made entry, so e may not be used after it.
    if (e->create_controller(0) || e->create_frame(0)) {
        remove_entry(e);
        return nullptr;
    }
    ViewerWindow* w = open_viewer_window(
        std::make_unique<ViewerWindow>(e), rect, std::u16string(), topmost, nullptr);
    if (!w) {
        remove_entry(e);
        return nullptr;
    }
    e->set_viewer_window(w);
    // With no link there is nothing opened to hear of.
    (void)w->show_viewer(std::u16string(), false, true);
    if (!parent_frame)
        w->set_title(e->document_title());
    return e;
}

void ReaderSession::entry_window_closed(SessionEntry& entry)
{
    // The main entry stays in the list when its window closes and goes with the session's close();
    // the handler is merely told. A pop-up's entry is destroyed right here.
    if (&entry == m_main_entry) {
        if (m_main_closed)
            m_main_closed();
        return;
    }
    remove_entry(&entry);
}

} // namespace quil
