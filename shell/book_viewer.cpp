// Book viewer: the reader session's main viewer window in the Now Reading
// view, and the message window that stands in its place without a book.
#include "shell/book_viewer.h"

#include "bookfile/open_record_database.h"
#include "browser/browser_frame.h"
#include "browser/reader_session.h"
#include "core/files/file_utils.h"
#include "platform/gfx/font.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "readerctl/cart.h"
#include "readerctl/controller_context.h"
#include "readerctl/generated_pages.h"
#include "readerctl/reader_controller.h"
#include "shell/reader_settings.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"

#include <cstdio>

namespace quil {

using namespace platform;

namespace {

constexpr char MESSAGE_CLASS[] = "QuilBookMessage";
constexpr ColorRef MESSAGE_BACKGROUND = 0xFFFFFF;
constexpr ColorRef MESSAGE_TEXT = 0x666666;
constexpr int32_t MESSAGE_FONT_HEIGHT = 20;
constexpr char16_t NO_BOOK[] = u"No book is open.";
constexpr char16_t BOX_CAPTION[] = u"Quillstone Reader";

IntRect client_of(WindowHandle window)
{
    IntRect r;
    if (!window || !get_client_rect(window, r))
        return {};
    return r;
}

} // namespace

// The view's listener on the book's main frame: every script, link and
// selection may go on, the main window opens no pop-up windows of its own,
// and the annotation changes, the reader commands run and the pages shown
// that the frame reports go to the view.
class ViewFrameHost final : public FrameHost {
public:
    AnnotationNotice notice;
    ReaderCommandNotice after_command;
    PageNotice page_shown;

    void annotation_changed(BrowserFrame&, uint32_t, int32_t annotation, bool added) override
    {
        if (notice)
            notice(annotation, added);
    }
    void position_changed(BrowserFrame&, uint32_t) override
    {
        if (page_shown)
            page_shown();
    }
    // The answer is the command's result: the view has none to add.
    bool command(int32_t command, uint32_t) override
    {
        if (after_command)
            after_command(command);
        return false;
    }
};

BookViewer::BookViewer()
    : m_frame_host(std::make_unique<ViewFrameHost>())
{
}

BookViewer::~BookViewer()
{
    close();
    if (m_message_window && is_window(m_message_window)) {
        unbind_window_object(m_message_window);
        (void)destroy_window(m_message_window);
    }
}

void BookViewer::set_annotation_notice(AnnotationNotice notice)
{
    m_frame_host->notice = std::move(notice);
}

void BookViewer::set_reading_notices(ReaderCommandNotice after_command, PageNotice page_shown)
{
    m_frame_host->after_command = std::move(after_command);
    m_frame_host->page_shown = std::move(page_shown);
}

void BookViewer::set_controller_ui(std::unique_ptr<ControllerUi> ui)
{
    if (!m_session && ui)
        m_controller_ui = std::move(ui);
}

bool BookViewer::create(WindowHandle view, WindowHandle box_owner)
{
    m_view = view;
    m_box_owner = box_owner;
    if (!is_class_registered(MESSAGE_CLASS)) {
        WindowClass cls;
        cls.name = MESSAGE_CLASS;
        cls.proc = message_proc;
        (void)register_class(cls);
    }
    IntRect r = client_of(view);
    m_message_window = platform::create_window(
        MESSAGE_CLASS, "", WS_CHILD | WS_VISIBLE, r.left, r.top, r.width(), r.height(), view, this);
    if (!m_message_window)
        return false;
    show_message(NO_BOOK);
    return true;
}

bool BookViewer::ensure_session()
{
    if (m_session && m_session->main_entry() && m_session->main_entry()->frame())
        return true;
    if (m_book_context)
        m_book_context->attach(nullptr);
    m_controller = nullptr;
    m_session = std::make_unique<ReaderSession>();
    if (!m_controller_ui)
        m_controller_ui = make_desktop_controller_ui();
    if (!m_lists) {
        m_lists = std::make_unique<ReaderListStore>();
        m_generated_pages = std::make_unique<GeneratedPages>(*m_lists);
    }
    // Each window of the session reads through a reader controller; the
    // cart its pages fill is the one the cart page shows; their recorder
    // records from the capture device the settings name; they look words
    // up in the dictionaries lent.
    use_reader_controllers(*m_session, *m_controller_ui, m_lists.get(),
        ReaderSettings::read_recording_device(), m_dictionaries,
        [this](ReaderController& controller) { m_controller = &controller; });
    m_session->set_cart_pages(m_generated_pages.get());
    m_session->set_cart_store(m_lists.get());
    m_session->share_global_config(m_global_parameters);
    if (m_session->open(0, true) || m_session->create_documents(0)) {
        m_session.reset();
        m_controller = nullptr;
        return false;
    }
    m_session->document_manager()->set_library(m_book_titles);
    if (!m_book_context)
        m_book_context = std::make_unique<ControllerContext>();
    m_book_context->attach(m_controller);
    m_session->document_manager()->set_reader_context(m_book_context.get());
    m_session->main_entry()->frame()->set_host(m_frame_host.get(), 0);
    return true;
}

namespace {

// Why a book could not be opened, as the view tells it: its file is not
// there, its file could not be read, or it holds nothing the reader opens.
std::u16string reason_unopened(const String& path, bool exists, const OpenResult& opening)
{
    std::u16string name = utf16_of(path);
    if (name.empty())
        return NO_BOOK;
    if (!exists)
        return u"The book \"" + name + u"\" was not found.";
    if (opening.code == DB_CANNOT_OPEN)
        return u"The book \"" + name + u"\" could not be read.";
    return u"\"" + name + u"\" is not a book the reader can open.";
}

} // namespace

BookOpening BookViewer::open_book(const String& path)
{
    std::u16string link = utf16_of(path);
    const bool exists = !link.empty() && path_exists(path);
    OpenResult opening;
    // Whether the book's frame was asked: it then tells a failure in its
    // own box (or the document manager does, with the reason) and goes
    // back to the place it showed before.
    bool frame_told = false;
    if (exists && ensure_session()) {
        SessionEntry* entry = m_session->main_entry();
        if (!m_viewer) {
            IntRect r = client_of(m_view);
            m_viewer = m_session->open_main_window(
                {r.left, r.top, std::max(1, r.width()), std::max(1, r.height())}, link, m_view,
                &opening);
        } else {
            frame_told = entry->controller() != nullptr;
            opening = entry->open_link(link);
        }
    }
    if (!m_viewer || !opening.opened())
        return tell_unopened(reason_unopened(path, exists, opening), frame_told);
    m_message.clear();
    if (m_message_window)
        (void)show_window(m_message_window, SW_HIDE);
    m_viewer->show(true);
    fit();
    return BookOpening::opened;
}

BookOpening BookViewer::tell_unopened(const std::u16string& reason, bool frame_told)
{
    std::fprintf(stderr, "reader: %s\n", utf8_bytes(string_of(reason)).c_str());
    // A book shown stays shown as it was; the user hears why the other did
    // not open from its frame, or here.
    if (shows_book()) {
        if (!frame_told)
            (void)message_box(m_box_owner ? m_box_owner : m_view, string_of(BOX_CAPTION),
                string_of(reason), MB_ICONERROR);
        return BookOpening::kept_book;
    }
    // Without one the message takes the whole view, and the keyboard focus
    // the viewer had.
    bool had_focus = false;
    if (m_viewer) {
        WindowHandle focus = get_focus();
        WindowHandle viewer = m_viewer->window_handle();
        had_focus = focus && (focus == viewer || window_parent(focus) == viewer);
        m_viewer->show(false);
    }
    show_message(reason);
    if (had_focus && m_message_window)
        (void)set_focus(m_message_window);
    return BookOpening::no_book;
}

bool BookViewer::shows_book() const
{
    SessionEntry* entry = m_session ? m_session->main_entry() : nullptr;
    return m_viewer && m_message.empty() && entry && entry->frame() && entry->frame()->document();
}

std::u16string BookViewer::unopened_reason() const
{
    return m_message == NO_BOOK ? std::u16string() : m_message;
}

void BookViewer::forget_unopened()
{
    if (!unopened_reason().empty())
        show_message(NO_BOOK);
}

void BookViewer::show_message(const std::u16string& text)
{
    m_message = text;
    if (!m_message_window)
        return;
    // The window's text is the message, for whoever reads the screen.
    (void)set_window_text(m_message_window, text);
    (void)show_window(m_message_window, SW_SHOW);
    (void)invalidate_rect(m_message_window, nullptr, true);
    fit();
}

void BookViewer::fit()
{
    IntRect r = client_of(m_view);
    if (m_message_window)
        (void)platform::move_window(m_message_window, r.left, r.top, r.width(), r.height(), true);
    if (m_viewer)
        m_viewer->move_to(r.left, r.top, r.right, r.bottom);
}

WindowHandle BookViewer::focus_window() const
{
    if (m_viewer && m_message.empty())
        return m_viewer->window_handle();
    return m_message_window;
}

void BookViewer::close()
{
    if (m_book_context)
        m_book_context->attach(nullptr);
    if (m_session) {
        // The viewer window goes with the session's main entry.
        m_session->close();
        m_session.reset();
    }
    m_controller = nullptr;
    m_viewer = nullptr;
    if (m_message_window && is_window(m_message_window))
        show_message(NO_BOOK);
}

void BookViewer::turn_view(ViewTurn turn)
{
    constexpr int commands[]
        = {RC_VIEW_UPRIGHT, RC_VIEW_QUARTER, RC_VIEW_QUARTER_BACK, RC_VIEW_HALF_TURN};
    if (m_viewer && m_session && m_session->main_entry())
        m_session->main_entry()->auto_scroller().execute_command(commands[int(turn)]);
}

void BookViewer::toggle_reading()
{
    if (m_viewer && m_session && m_session->main_entry())
        m_session->main_entry()->auto_scroller().execute_command(RC_TOGGLE_AUTOSCROLL);
}

intptr_t BookViewer::message_proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = bound_window_object<BookViewer>(window, message, lparam);
    if (!self)
        return def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        self->paint_message(window);
        return 0;
    case WM_DESTROY:
        self->m_message_window = nullptr;
        break;
    default:
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

void BookViewer::paint_message(WindowHandle window)
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(window, ps);
    if (dc) {
        IntRect r = client_of(window);
        dc->fill_rect(r, Brush::solid(MESSAGE_BACKGROUND));
        FontRef font = create_font(
            make_font(string_of(u"Verdana"), MESSAGE_FONT_HEIGHT, false, false, false));
        FontRef old = dc->select_font(font);
        ColorRef old_colour = dc->set_text_colour(MESSAGE_TEXT);
        int old_mode = dc->set_bk_mode(TRANSPARENT);
        int32_t cx = 0, cy = 0;
        auto n = int(m_message.size());
        if (n && dc->text_extent(m_message.data(), n, cx, cy))
            dc->text_out(std::max(r.left + 8, r.left + (r.width() - cx) / 2),
                r.top + (r.height() - cy) / 2, m_message.data(), n);
        dc->set_bk_mode(old_mode);
        dc->set_text_colour(old_colour);
        dc->select_font(old);
    }
    end_paint(window, ps);
}

} // namespace quil
