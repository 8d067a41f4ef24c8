// The frame's web-service client: the main window as the jobs' host.
#include "shell/frame_web_client.h"

#include "core/files/file_utils.h"
#include "core/time/date_time.h"
#include "platform/loop/event_loop.h"
#include "shell/feeds_view.h"
#include "shell/logon_dialog.h"
#include "shell/main_frame.h"
#include "shell/main_frame_parts.h"
#include "shell/main_window_messages.h"
#include "shell/main_window_protocol.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/store_list.h"
#include "shell/ui_helpers.h"
#include "shell/view_kinds.h"

namespace quil {

namespace {

// The constructor registers the window class under this name once and then creates the calls
// window from it.
constexpr char CALLS_CLASS[] = "QuilWebJobCalls";
// To the calls window: run the posted calls.
constexpr uint32_t MSG_RUN_CALLS = WM_APP + 1;

// Reads a limit stored in megabytes and returns bytes: a setting of 5 gives 5 shifted left by 20,
// which is 5242880. A missing, zero or negative setting gives the fallback. The value is widened
// to 64 bits before the shift, so 4096 megabytes and more do not overflow.
uint64_t limit_setting(const char16_t* key, uint64_t fallback)
{
    int32_t megabytes = 0;
    if (ReaderSettings::get_int(SECTION_GENERAL, key, megabytes) && megabytes > 0)
        return uint64_t(megabytes) << 20;
    return fallback;
}

} // namespace

FrameWebServices::FrameWebServices(MainFrame& frame)
    : m_frame(frame)
{
    using namespace platform;
    // The class outlives a single object, so a second frame in the same process finds it
    // registered and goes straight on to the window.
    if (!is_class_registered(CALLS_CLASS)) {
        WindowClass cls;
        cls.name = CALLS_CLASS;
        cls.proc = proc;
        (void)register_class(cls);
    }
    // Without a main window there is no parent for the calls window. The handle then stays null
    // and post_ui_call refuses every call.
    if (frame.window())
        m_calls_window = create_window(CALLS_CLASS, "", WS_CHILD, 0, 0, 0, 0, frame.window(), this);
    m_client = std::make_unique<WebServiceClient>(*this);
    m_setup_services = std::make_unique<WebSetupServices>(*m_client);
    m_setup = std::make_unique<SetupInfo>(*m_setup_services);
}

FrameWebServices::~FrameWebServices()
{
    // The jobs end before the calls window goes, because a running job may still post calls to it.
    end_jobs();
    // Destroying the main window also destroys its children, so the handle may already be dead
    // here.
    if (m_calls_window && platform::is_window(m_calls_window)) {
        // Unbinding comes first: messages sent during the destruction then find no object in proc
        // and go to the default procedure.
        platform::unbind_window_object(m_calls_window);
        (void)platform::destroy_window(m_calls_window);
    }
}

void FrameWebServices::end_jobs()
{
    // The client's end stops its jobs and waits for them; a fresh one takes
    // its place for whatever comes after.
    m_client.reset();
    m_client = std::make_unique<WebServiceClient>(*this);
}

intptr_t FrameWebServices::proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The result can be null, for instance once the destructor has unbound the window; such
    // messages get the default handling.
    auto* self = platform::bound_window_object<FrameWebServices>(window, message, lparam);
    if (self && message == MSG_RUN_CALLS) {
        self->run_posted_calls();
        return 0;
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

// Empties the whole queue on one message. When several calls were queued, the first message may
// run them all, and the later messages then find the queue empty and return.
void FrameWebServices::run_posted_calls()
{
    for (;;) {
        std::function<void()> call;
        {
            // The lock covers only taking a call off the queue. The call itself runs unlocked, so
            // it may post further calls without deadlocking on this non-recursive mutex, and other
            // threads can keep queueing meanwhile.
            std::lock_guard<std::mutex> hold(m_calls_lock);
            if (m_calls.empty())
                return;
            call = std::move(m_calls.front());
            m_calls.pop_front();
        }
        call();
    }
}

bool FrameWebServices::post_ui_call(std::function<void()> call)
{
    if (!m_calls_window)
        return false;
    {
        // The call is queued before the message is posted, so the handler cannot run too early and
        // miss it.
        std::lock_guard<std::mutex> hold(m_calls_lock);
        m_calls.push_back(std::move(call));
    }
    return platform::post_message(m_calls_window, MSG_RUN_CALLS, 0, 0);
}

void FrameWebServices::check_update(bool automatic)
{
    (void)m_client->start_check_update(automatic);
}

void FrameWebServices::start_download(const String& address, DownloadKind kind)
{
    (void)m_client->start_download(address, kind);
}

String FrameWebServices::user_name()
{
    String name;
    m_client->current_user_name(name);
    return name;
}

void FrameWebServices::add_to_library()
{
    m_client->deliver();
}

// FrameStoreList does not itself offer the accounts, so this is a cast across to another
// interface. The result is null when the frame has no list or its list does not implement
// StoreAccounts.
StoreAccounts* FrameWebServices::store_list()
{
    return dynamic_cast<StoreAccounts*>(m_frame.store_list());
}

// Reads the stored settings anew on each call, so a changed setting counts from the next call on.
// What is not stored keeps the default that WebServiceSettings starts with.
WebServiceSettings FrameWebServices::web_settings()
{
    WebServiceSettings s;
    s.service_base = store_service_base();
    String ca;
    if (ReaderSettings::get_string(SECTION_GENERAL, KEY_EXTRA_CA_FILE, ca))
        s.extra_ca_file = path_to_utf8(ca);
    // The default already in the structure is passed as the fallback, so an unset limit leaves it
    // unchanged.
    s.reply_limit = limit_setting(KEY_REPLY_LIMIT, s.reply_limit);
    s.download_limit = limit_setting(KEY_DOWNLOAD_LIMIT, s.download_limit);
    (void)ReaderSettings::get_bool(SECTION_LOGON, KEY_AUTO_SIGN_IN, s.auto_sign_in);
    String action;
    // Whether the action key exists decides if there is a proxy; its value is not used here. The
    // proxy details are read only when it does.
    s.has_proxy = ReaderSettings::get_string(SECTION_PROXY, KEY_ACTION, action);
    if (s.has_proxy)
        (void)ReaderSettings::read_proxy(s.proxy);
    return s;
}

void FrameWebServices::post_delivery()
{
    if (m_frame.window())
        (void)platform::post_message(m_frame.window(), MSG_DOWNLOADS_FINISHED, 0, 0);
}

int32_t FrameWebServices::message_box(const String& text, const String& caption, uint32_t style)
{
    // The namespace is spelled out because the plain name would find this method instead of the
    // free function. That function takes the caption before the text, the reverse of the order
    // here.
    return quil::message_box(m_frame.window(), caption, text, style);
}

void FrameWebServices::broadcast_refresh()
{
    m_frame.broadcast_refresh();
}

void FrameWebServices::show_store_page(const String& address)
{
    (void)m_frame.post_view_command(VIEW_STORE, String(u""), address);
}

bool FrameWebServices::ask_logon(const RetailerRecord* account, const String& message,
    RetailerRecord& chosen, String& message_left)
{
    // Without a store of the job's own the current one is preselected and
    // any may be chosen.
    std::vector<RetailerRecord> stores;
    // Declared outside the block below because preselect may point to it for as long as the dialog
    // is used.
    RetailerRecord current;
    const RetailerRecord* preselect = account;
    // If the frame's list is not a StoreList, the dialog opens with no stores, and only the job's
    // own account can be preselected.
    if (auto* list = dynamic_cast<StoreList*>(m_frame.store_list())) {
        stores = list->records();
        if (!account && list->current_account(current))
            preselect = &current;
    }
    LogonDialog dialog(stores, preselect, message, account == nullptr);
    // A confirmed dialog without a chosen store counts as not confirmed, so chosen is written only
    // when there is a record to copy. message_left is set in both cases.
    bool confirmed = run_logon_dialog(m_frame.window(), dialog) && dialog.chosen_store();
    if (confirmed)
        chosen = *dialog.chosen_store();
    message_left = dialog.forgotten_password_address();
    return confirmed;
}

void FrameWebServices::check_reader_update(bool silent, ProgressTask* progress)
{
    m_setup->check_reader_update(silent, progress);
}

void FrameWebServices::remember_update_date()
{
    DateTime now;
    now.set_now();
    ReaderSettings::set_date(SECTION_GENERAL, KEY_LAST_UPDATE_DATE, now);
}

void FrameWebServices::open_book(const String& file)
{
    (void)m_frame.open_book(file);
}

bool FrameWebServices::add_and_open(const String& file)
{
    return m_frame.add_and_open_file(file);
}

void FrameWebServices::add_subscription(const String& file)
{
    // A library view that is absent or does not implement LibraryActions gives null, and the file
    // is then ignored.
    if (auto* library = dynamic_cast<LibraryActions*>(m_frame.library_view()))
        library->add_subscription(file);
}

void FrameWebServices::take_book_information(const String& file)
{
    if (FrameLibraryView* library = m_frame.library_view())
        library->apply_book_information(file);
}

void FrameWebServices::load_book_list(const String& file, const String& address)
{
    // The sign-in starts from the account view, so it is there.
    if (auto* account = dynamic_cast<ContentView*>(m_frame.online_account_view()))
        (void)account->load_list(file, address);
}

// Web view 1 is the eNewsstand's, web view 2 the eBookstore's, web view 3
// the feeds view's (which turns the feed into its list).
void FrameWebServices::load_web_view(int32_t which, const String& file, const String& address)
{
    // The feeds view has its own loader, so it is handled apart from the other two. Without that
    // view the downloaded file is deleted, as nothing else would pick it up.
    if (which == 3) {
        if (auto* feeds = dynamic_cast<FeedsView*>(m_frame.feeds_view()))
            (void)feeds->load_feed(file, address);
        else
            (void)delete_path(file);
        return;
    }
    // Stays null for a number other than 1 or 2 and for a view the frame does not have; both end
    // in the report below.
    ContentView* view = nullptr;
    if (which == 1)
        view = dynamic_cast<ContentView*>(m_frame.newsstand_view());
    else if (which == 2)
        view = m_frame.store_view();
    if (view) {
        (void)view->load_list(file, address);
        return;
    }
    report_absent_service(u"A page arrived for a web view this build of the reader does not "
                          u"have yet.");
}

void FrameWebServices::refresh_store_view()
{
    FrameStoreView* store = m_frame.store_view();
    // Only a store view that is on show and in list mode is updated; otherwise the call does
    // nothing.
    if (store && m_frame.current_view() == store && store->mode() == VIEW_MODE_LIST)
        store->update_details(false);
}

void FrameWebServices::refresh_library_view()
{
    if (FrameLibraryView* library = m_frame.library_view())
        library->refresh();
}

} // namespace quil
