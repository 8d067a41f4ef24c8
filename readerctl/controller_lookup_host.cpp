// The lookup list's window through the reader controller and the frame:
// timers, view, fonts, messages, popups, the input line, and the frame's
// moves, commands and search history.
#include "readerctl/controller_lookup_host.h"

#include "browser/browser_frame.h"
#include "browser/document_manager.h"
#include "browser/page_frame.h"
#include "browser/view_commands.h"
#include "database/decimal_text.h"
#include "database/search_history.h"
#include "database/search_result_set.h"
#include "layout/link_action.h"
#include "layout/page_view.h"
#include "readerctl/reader_controller.h"
#include "widgets/drawing_context.h"

#include <string>

namespace quil {

// ---- NativeInputLine ----

bool NativeInputLine::create(uint32_t id, const Rect& r, DrawingContext* surface, Widget& owner)
{
    return m_control.create(id, NativeControl::EDIT, r, surface, &owner);
}

// The line's text is UTF-16 inside the native control and a SharedWString outside it, so it is
// converted on the way in here and on the way out in text().
void NativeInputLine::set_text(const SharedWString& text)
{
    m_control.set_text(utf16_of(text));
}

SharedWString NativeInputLine::text()
{
    const std::u16string t = m_control.text();
    return shared_of(t);
}

// ---- ControllerLookupHost ----

ControllerLookupHost::ControllerLookupHost(ReaderController& controller, PageFrame& frame)
    : m_controller(controller)
    , m_frame(frame)
{
}

ControllerLookupHost::~ControllerLookupHost()
{
    // start_timer registers this object as the timer's target, so the timer has to stop before the
    // object goes; otherwise on_timer could be called on a destroyed host.
    m_controller.timers().stop(m_timer);
    // A popup still shown goes with the list (hiding ends it).
    if (Widget* popup = m_popup.get())
        (void)popup->show(false);
}

Rect ControllerLookupHost::view_rect()
{
    return m_controller.view_rect();
}

FontSpec ControllerLookupHost::text_font()
{
    PageDisplaySettings settings;
    m_frame.fill_display_settings(settings);
    FontSpec spec;
    // A base size of 0 in the frame's settings means none is set there, and the controller's
    // current text size is used instead. The style is plain whatever the settings hold.
    spec.size = settings.base_size ? settings.base_size : int8_t(m_controller.text_size());
    spec.style = FONT_PLAIN_STYLE;
    spec.face = settings.default_face;
    return spec;
}

int32_t ControllerLookupHost::horizontal_margin()
{
    PageDisplaySettings settings;
    m_frame.fill_display_settings(settings);
    return settings.horizontal_margin;
}

void ControllerLookupHost::start_timer(uint32_t ms, LookupTimerListener* listener)
{
    // One timer and one listener are kept: a later start replaces the listener, and the earlier
    // one gets no call from then on.
    m_listener = listener;
    (void)m_controller.timers().start_once(this, ms, m_timer, true);
}

void ControllerLookupHost::stop_timer(LookupTimerListener* listener)
{
    // A listener that has since been replaced may still ask to stop; ignoring it keeps the timer
    // of the current listener running.
    if (listener != m_listener)
        return;
    m_controller.timers().stop(m_timer);
    m_listener = nullptr;
}

void ControllerLookupHost::user_action()
{
    m_controller.on_user_action(0, 0);
}

void ControllerLookupHost::on_timer(WindowTimers& timers, TimerId id)
{
    if (id != m_timer)
        return;
    // The stop comes before the call because the listener may start the timer again from
    // timer_expired. In the other order the stop would end that new timer, as both use m_timer.
    timers.stop(m_timer);
    if (LookupTimerListener* listener = m_listener)
        listener->timer_expired();
}

bool ControllerLookupHost::list_matches_in_dictionary(BookDatabase& table,
    const PositionList& matches, const SharedWString& recordset_key, const Point& anchor)
{
    // Without a lookups object nothing is shown and the answer is false. The book is named by its
    // encoded link, which is empty when the table has no owner.
    DictionaryLookups* lookups = m_controller.lookups();
    return lookups
        && lookups->show_index_matches(table, matches, book_link_of(table), recordset_key, anchor);
}

void ControllerLookupHost::show_message(uint32_t id, const SharedWString& argument)
{
    (void)m_controller.message_box_with_text(NO_CAPTION, id, MESSAGE_INFORMATION, &argument, 1);
}

uint32_t ControllerLookupHost::load_flags()
{
    DocumentManager* manager = m_frame.document_manager();
    if (!manager)
        return 0;
    // The flags are read by setting both to 0, which hands back the previous pair, and then
    // putting that pair back at once. The two calls belong together: without the second, asking
    // for the flags would clear them.
    const LoadFlags flags = manager->set_load_flags(0, 0);
    (void)manager->exchange_load_flags(flags);
    // The first flag byte goes into bits 0 to 7 and the second into bits 8 to 15, so 0x02 and 0x01
    // give 0x0102. set_load_flags splits the number the same way and drops higher bits.
    return uint32_t(flags.first) | uint32_t(flags.second) << 8;
}

void ControllerLookupHost::set_load_flags(uint32_t flags)
{
    if (DocumentManager* manager = m_frame.document_manager())
        (void)manager->set_load_flags(uint8_t(flags), uint8_t(flags >> 8));
}

void ControllerLookupHost::show_popup(std::unique_ptr<PopupList> popup)
{
    if (!popup)
        return;
    // One popup at a time; each ends itself when it hides.
    if (Widget* previous = m_popup.get())
        (void)previous->show(false);
    // Ownership passes to the popup itself here, so m_popup merely refers to it and must be
    // checked for null at each use. It is set before the popup becomes visible.
    if (PopupList* shown = PopupList::make_self_owned(std::move(popup))) {
        m_popup.set(shown);
        (void)shown->set_visible(true);
    }
}

DrawingContext* ControllerLookupHost::drawing_context()
{
    return m_frame.drawing_context();
}

ResourceSource* ControllerLookupHost::string_resources()
{
    return m_controller.string_resources();
}

bool ControllerLookupHost::change_text_size(int32_t steps)
{
    return m_frame.change_font_size(steps);
}

bool ControllerLookupHost::go_back()
{
    return m_frame.back();
}

bool ControllerLookupHost::run_view_command(const ViewCommand& command)
{
    return m_frame.rerun_with_command(command);
}

SharedWString ControllerLookupHost::document_link()
{
    // The plain form, as links are opened (the encoded one is for history).
    SharedWString out;
    PageDocument* document = m_frame.document();
    // A failed compose may leave something in the text, so it is emptied; callers get a whole link
    // or an empty one.
    if (!document || !document->link().compose(out, false))
        out = SharedWString();
    return out;
}

bool ControllerLookupHost::shows_book_of(BookDatabase& table)
{
    // The owner is tested first so that a table without an owner does not match a frame without a
    // document, where both pointers are null.
    return table.owner() && table.owner() == m_frame.document();
}

SharedWString ControllerLookupHost::book_link_of(BookDatabase& table)
{
    SharedWString out;
    if (!table.owner() || !table.owner()->link().compose(out, true))
        return SharedWString();
    return out;
}

bool ControllerLookupHost::go_to_position(uint32_t position)
{
    return m_frame.go_to_position(position);
}

bool ControllerLookupHost::handle_link_action(const LinkAction& action)
{
    return m_frame.handle_link_action(action);
}

bool ControllerLookupHost::open_book_at(BookDatabase& table, uint32_t position)
{
    PageDocument* book = table.owner();
    if (!book)
        return false;
    ViewCommand command(COMMAND_ATOM_GO_TO_POSITION, COMMAND_ATOM_DOCUMENT);
    const std::u16string digits = decimal_text(position);
    // The position is passed both as text and as a number, so 1200 goes in as "1200" and 1200. The
    // result is the argument's index, negative when it could not be added.
    const int32_t k = command.add_argument(shared_of(digits), int32_t(position));
    if (k < 0)
        return false;
    command.arguments[size_t(k)].numeric = true;
    return m_frame.open_link_with_command(book->link(), command);
}

bool ControllerLookupHost::book_of_entry(uint32_t value, SharedWString& link, SharedWString& title)
{
    // Both results are emptied first, so a frame without a document leaves no old values with the
    // caller.
    link.set_empty();
    title.set_empty();
    PageDocument* document = m_frame.document();
    return document && document->referenced_book(value, link, title);
}

bool ControllerLookupHost::select_record(BookDatabase& table, SearchResultSet* results,
    const IndexPosition& entry, const SharedWString& recordset_key)
{
    // The record set lives in the scripts of the window: the frame's own
    // when it is the window's frame, else the controller's frame's.
    BrowserFrame* window = dynamic_cast<BrowserFrame*>(&m_frame);
    if (!window)
        window = dynamic_cast<BrowserFrame*>(m_controller.frame());
    if (!window || recordset_key.is_empty())
        return false;
    // Given results are shared with the caller; without them a new set over the table is made. Its
    // allocation does not throw, so a null set is caught by the check below.
    Ref<SearchResultSet> set(results);
    if (!set)
        set = Ref<SearchResultSet>::adopt(new (std::nothrow) SearchResultSet(&table));
    if (!set || !window->publish_records_at(set.get(), entry))
        return false;
    LinkActionRef script = make_counted<LinkAction>();
    if (!script)
        return false;
    // The record set key is itself the script that runs. The records must be published before
    // that, since the script works on the window's record set. It runs through m_frame, even when
    // the window found above is the controller's frame.
    script->set_script(recordset_key);
    return m_frame.handle_link_action(*script);
}

bool ControllerLookupHost::run_in_book(const SharedWString& link, const ViewCommand& command)
{
    OebLink target;
    if (!target.parse(link, false))
        return false;
    return m_frame.open_link_with_command(target, command);
}

void ControllerLookupHost::add_search_history(
    const SharedWString& book_link, int32_t table_record, int32_t entry)
{
    // With no browser frame or no history store the search is simply not recorded, and the caller
    // is not told.
    BrowserFrame* frame = m_controller.browser_frame();
    if (HistoryStore* history = frame ? frame->history_store() : nullptr)
        history->add_entry(book_link, table_record, entry);
}

std::unique_ptr<LookupInputLine> ControllerLookupHost::make_input_line(
    uint32_t id, const Rect& r, Widget& owner)
{
    auto line = std::make_unique<NativeInputLine>();
    // If the control cannot be created, the half-made line is destroyed on return and the caller
    // gets null.
    if (!line->create(id, r, m_frame.drawing_context(), owner))
        return nullptr;
    return line;
}

} // namespace quil
