// The web-browser host: its window and web view, the routing of the view's
// events to the owner, the `external` object and page functions.
#include "browser/browser_host.h"

#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/window_system.h"

#include <cmath>

namespace quil {

namespace {

using namespace platform;

constexpr uint32_t HOST_WIDTH = 100, HOST_HEIGHT = 100;
constexpr uint32_t VK_BACK_KEY = 0x08;

// Converts a script value for the owner. Numbers split in two: a whole number that fits 32 bits
// becomes INTEGER, and any other becomes REAL. So 5.0 arrives as integer 5, while 5.5 and
// 3000000000 arrive as reals.
ExternalValue external_value_of(const PageValue& v)
{
    switch (v.kind) {
    case PageValue::UNDEFINED:
        return {};
    case PageValue::NULL_VALUE:
        return ExternalValue::null();
    case PageValue::BOOLEAN:
        return ExternalValue::boolean(v.flag);
    case PageValue::NUMBER:
        // The finite and range tests must hold before the cast, because converting a NaN, an
        // infinity or an out-of-range double to int32_t is undefined behaviour.
        if (std::isfinite(v.number) && v.number == std::floor(v.number) && v.number >= -2147483648.0
            && v.number <= 2147483647.0)
            return ExternalValue::integer(int32_t(v.number));
        // A real also carries the text the page supplied for the number, beside its double value;
        // the other numeric case leaves the text empty.
        return {ExternalValue::REAL, 0, v.text, false, v.number};
    case PageValue::STRING:
    case PageValue::OTHER:
        break;
    }
    return ExternalValue::string(v.text);
}

// The way back, for an owner's result. INTEGER and REAL both become a script NUMBER with an empty
// text, so the split made for incoming arguments doesn't show to the page.
PageValue page_value_of(const ExternalValue& v)
{
    switch (v.kind) {
    case ExternalValue::EMPTY:
        return {};
    case ExternalValue::NULL_VALUE:
        return PageValue::null();
    case ExternalValue::BOOLEAN:
        return PageValue::boolean(v.flag);
    case ExternalValue::INTEGER:
        return {PageValue::NUMBER, false, double(v.number), {}};
    case ExternalValue::REAL:
        return {PageValue::NUMBER, false, v.real, {}};
    case ExternalValue::TEXT:
        break;
    }
    return PageValue::string(v.text);
}

std::u16string error_number_text(int32_t n)
{
    const bool negative = n < 0;
    // Negating in unsigned arithmetic keeps the lowest value defined: -2147483648 becomes
    // 2147483648, which int32_t could not hold.
    uint32_t u = negative ? 0u - uint32_t(n) : uint32_t(n);
    std::u16string out;
    // Digits come out lowest first and are inserted at the front: for -42, "2", then "42", then
    // the sign is added. The body runs before the test, so zero gives "0" and not an empty text.
    do {
        out.insert(out.begin(), char16_t(u'0' + u % 10));
        u /= 10;
    } while (u);
    return negative ? u"-" + out : out;
}

} // namespace

bool same_external_name(std::u16string_view a, std::u16string_view b)
{
    // Equal lengths are checked first, which keeps b[i] in range below. Letters outside A to Z
    // must match exactly.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

BrowserHost::BrowserHost(WindowHandle parent, int32_t context_menu, uint32_t host_ui_flags,
    uint32_t download_flags, const std::string& extra_ca_file)
    : m_parent(parent)
{
    init_window_system();
    WindowClass cls;
    cls.name = BROWSER_HOST_CLASS;
    cls.proc = def_window_proc;
    (void)register_class(cls); // once a process: a second registration finds it there
    // Created without WS_VISIBLE, so the window starts hidden, in step with m_visible being false.
    // It keeps the small starting size until move() is called.
    m_window = create_window(
        BROWSER_HOST_CLASS, "", WS_CHILD, 0, 0, HOST_WIDTH, HOST_HEIGHT, parent, this);
    m_options.context_menu = context_menu != 0;
    // The two UI flags are negative and the options positive, so a set bit turns the feature off:
    // 0x8 alone gives no scroll bars but keeps the border.
    m_options.scroll_bars = !(host_ui_flags & HOST_UI_NO_SCROLL_BARS);
    m_options.border = !(host_ui_flags & HOST_UI_NO_BORDER);
    m_options.load_images = (download_flags & DOWNLOAD_IMAGES) != 0;
    // Videos and sounds share one option, so either bit is enough to load both kinds.
    m_options.load_media = (download_flags & (DOWNLOAD_VIDEOS | DOWNLOAD_SOUNDS)) != 0;
    m_options.extra_ca_file = extra_ca_file;
    // Without a window or a view the host stays, and its operations do nothing.
    if (m_window)
        m_view = make_web_view(m_window, m_options, *this);
}

BrowserHost::~BrowserHost()
{
    // The view goes before the window it was made in, and while this object, which receives its
    // events, still exists.
    m_document.reset();
    m_view.reset();
    if (m_window)
        (void)destroy_window(m_window);
}

// Has to be called from the derived class's constructor: while BrowserHost itself is being
// constructed, the virtual call would reach only the base on_external_call, which declines
// everything.
void BrowserHost::send_initial_call()
{
    (void)on_external_call(ExternalOrigin(), String(), {}, nullptr);
}

void BrowserHost::add_external_method(const String& name)
{
    // Names are only appended, so identifiers already given out stay valid. The view gets the
    // whole list again each time; without a view the names are still kept for external_id().
    m_external_names.push_back(utf16_of(name));
    if (m_view)
        m_view->set_external_methods(m_external_names);
}

uint32_t BrowserHost::external_id(const std::u16string& name, int32_t& id) const
{
    for (size_t i = 0; i < m_external_names.size(); ++i)
        if (same_external_name(name, m_external_names[i])) {
            // The identifier is the position plus 500, so the third declared name gets 502. If a
            // name was declared twice, the first one answers. When nothing matches, id is left
            // untouched.
            id = EXTERNAL_FIRST_ID + int32_t(i);
            return EXTERNAL_OK;
        }
    return EXTERNAL_NOT_IMPLEMENTED;
}

uint32_t BrowserHost::invoke_external(int32_t id, bool as_method, const ExternalOrigin& origin,
    const std::vector<ExternalValue>& parameters, ExternalValue* result)
{
    // Computed in 64 bits so that a very negative id can't overflow the subtraction; it just gives
    // a negative position, which is refused.
    const int64_t at = int64_t(id) - EXTERNAL_FIRST_ID;
    if (!as_method || at < 0 || at >= int64_t(m_external_names.size()))
        return EXTERNAL_MEMBER_NOT_FOUND;
    // The owner receives the name as it was declared, not as the page spelled it, so it can
    // compare names exactly.
    return on_external_call(origin, string_of(m_external_names[size_t(at)]), parameters, result);
}

void BrowserHost::move(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The arguments are edges, while the window call takes a size: 10, 20, 110, 70 gives a window
    // 100 wide and 50 high.
    if (m_window)
        (void)move_window(m_window, left, top, right - left, bottom - top, true);
}

bool BrowserHost::navigate(const String& url)
{
    return m_view && m_view->navigate(utf16_of(url));
}

void BrowserHost::stop()
{
    if (m_view)
        m_view->stop();
}

void BrowserHost::refresh()
{
    if (m_view)
        m_view->refresh();
}

void BrowserHost::go_back()
{
    if (m_view)
        m_view->go_back();
}

void BrowserHost::go_forward()
{
    if (m_view)
        m_view->go_forward();
}

void BrowserHost::go_home()
{
    if (m_view)
        m_view->go_home();
}

void BrowserHost::go_search()
{
    // The web view has no search page of its own.
}

bool BrowserHost::set_visible(bool show)
{
    if (show == m_visible)
        return true;
    // Showing requires a view, and a view exists only if the window does. Hiding gets this far
    // only after a successful show, so show_window() below has a window either way.
    if (show && !m_view)
        return false;
    (void)show_window(m_window, show ? SW_SHOW : SW_HIDE);
    m_visible = show;
    return true;
}

void BrowserHost::focus()
{
    if (!m_view)
        return;
    (void)set_focus(m_window);
    m_view->focus();
}

bool BrowserHost::run_script_function(
    const String& function_name, const std::vector<String>& arguments, ScriptResult done)
{
    // A view alone isn't enough: between load_started() and navigate_complete() there is no
    // document, and the call is turned down without keeping done.
    if (!m_view || !m_document)
        return false;
    std::vector<std::u16string> texts;
    texts.reserve(arguments.size());
    for (const String& a : arguments)
        texts.push_back(utf16_of(a));
    // The callback captures only done and uses a static function for the text, so it doesn't
    // depend on this host when it runs. An empty done is allowed, and a failed call reports an
    // empty text.
    m_view->call_function(
        utf16_of(function_name), texts, [done](bool called, const PageValue& value) {
            if (done)
                done(called, called ? script_result_text(value) : String());
        });
    return true;
}

String BrowserHost::script_result_text(const PageValue& value)
{
    switch (value.kind) {
    case PageValue::NULL_VALUE:
        return string_of(u"null");
    case PageValue::BOOLEAN:
        return string_of(value.flag ? u"true" : u"false");
    case PageValue::NUMBER:
        // Uses the number's text as the page gave it, so no formatting or rounding happens here.
        return string_of(value.text);
    case PageValue::UNDEFINED:
    case PageValue::STRING:
    case PageValue::OTHER:
        break;
    }
    String escaped;
    // Undefined values and objects are quoted from their text just like strings, so the string
    // null comes back in quotes and differs from a real null. If escaping fails, the result is
    // empty.
    if (!escape_c_string(string_of(value.text), escaped, true, true))
        return String();
    return escaped;
}

std::u16string BrowserHost::script_error_text(const PageError& error)
{
    return u"An unexpected javascript error occurred in application.\nPlease contact the "
           u"Quillstone support and provide the following information:\n\nLine: "
        + error_number_text(error.line) + u"\nCharacter: " + error_number_text(error.character)
        + u"\nCode: " + error_number_text(error.code) + u"\nMessage: " + error.message + u"\nUrl: "
        + error.url;
}

bool BrowserHost::translate_accelerator(
    WindowHandle, uint32_t message, uintptr_t, intptr_t, intptr_t& out_value)
{
    // Set before any test, so the caller finds 1 here even when the message is not handled and
    // false is returned.
    out_value = 1;
    if (!m_view || !m_view->has_focus())
        return false;
    EditCommand command;
    switch (message) {
    case WM_CUT:
        command = EditCommand::cut;
        break;
    case WM_COPY:
        command = EditCommand::copy;
        break;
    case WM_PASTE:
        command = EditCommand::paste;
        break;
    case MESSAGE_SELECT_ALL:
        command = EditCommand::select_all;
        break;
    default:
        // Keys reach the focused view itself; Backspace comes as back_key.
        return false;
    }
    m_view->edit(command);
    return true;
}

// ---- the view's events ----

bool BrowserHost::before_navigate(const std::u16string& url, bool top_level)
{
    return on_before_navigate(
        top_level ? NavigationFrame::top_level : NavigationFrame::sub_frame, string_of(url));
}

void BrowserHost::load_started(const std::u16string&)
{
    // A new document is coming.
    m_document.reset();
}

bool BrowserHost::new_window(const std::u16string&)
{
    return on_new_window();
}

void BrowserHost::navigate_complete(const std::u16string& url)
{
    // Stored before the owner is told, so that its handler can already use document() and call
    // page functions. Title and metas stay empty until document_ready().
    m_document = BrowserDocument {string_of(url), String(), {}};
    on_navigate_complete(NavigationFrame::top_level, string_of(url));
}

void BrowserHost::document_complete(const std::u16string&)
{
    on_document_complete(NavigationFrame::top_level);
}

void BrowserHost::document_ready(const DocumentInfo& info)
{
    // Details are taken only for the document now connected. A report that arrives after a new
    // load has begun, or that carries another address, is dropped.
    if (!m_document || utf16_of(m_document->url) != info.url)
        return;
    m_document->title = string_of(info.title);
    m_document->metas = info.metas;
}

void BrowserHost::progress(int32_t done, int32_t maximum)
{
    on_progress(done, maximum);
}

void BrowserHost::command_state(int32_t command, bool enabled)
{
    on_command_state(command, enabled);
}

void BrowserHost::title_changed(const std::u16string& title)
{
    on_title(string_of(title));
}

void BrowserHost::status_text(const std::u16string& text)
{
    on_status_text(string_of(text));
}

void BrowserHost::document_event(const DocumentEvent& event)
{
    // Pointer events that arrive while no document is connected don't reach the owner.
    if (!m_document)
        return;
    switch (event.kind) {
    case DocumentEventKind::click:
        on_click(event);
        break;
    case DocumentEventKind::mouse_over:
        on_mouse_over(event);
        break;
    case DocumentEventKind::mouse_out:
        on_mouse_out(event);
        break;
    }
}

void BrowserHost::external_call(uint64_t id, const ExternalCall& call)
{
    ExternalOrigin origin {string_of(call.document_url), call.top_level};
    std::vector<ExternalValue> parameters;
    parameters.reserve(call.arguments.size());
    for (const PageValue& a : call.arguments)
        parameters.push_back(external_value_of(a));
    // The name is resolved first, then invoked by identifier. An undeclared name never reaches the
    // owner, and neither does a declared name that is not used as a method.
    int32_t dispatch_id = 0;
    ExternalValue result;
    uint32_t status = external_id(call.name, dispatch_id);
    if (status == EXTERNAL_OK)
        status = invoke_external(dispatch_id, call.as_method, origin, parameters, &result);
    // Refused calls are answered too, under the same id, so the page's pending call can settle.
    // The page learns only that it failed, not which status code was behind it.
    if (m_view)
        m_view->answer(id, {status != EXTERNAL_OK, page_value_of(result)});
}

void BrowserHost::script_error(const PageError& error)
{
    (void)kit_message_box(m_window, script_error_text(error), std::u16string(), MB_ICONERROR);
}

bool BrowserHost::back_key()
{
    return on_back_key(NavigationFrame::top_level);
}

} // namespace quil
