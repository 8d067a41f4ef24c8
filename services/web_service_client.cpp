// The web-service client: starting jobs and keeping them until they end,
// the queue of deliveries, the token, and calls on the user-interface
// thread that a job waits for.
#include "services/web_service_client.h"

#include "core/text/text_utils.h"
#include "core/thread/locks.h"
#include "core/thread/progress_task.h"
#include "platform/ui/kit/kit_types.h"
#include "services/web_jobs.h"
#include "services/web_text.h"

#include <algorithm>

namespace quil {

namespace {

// How long the closing client waits for a job's thread.
constexpr int32_t JOB_END_WAIT_MS = 30000;

} // namespace

// The meeting point of a job that waits in run_on_ui and the call it posted. Both hold it through
// a shared pointer, so whichever side ends last frees it. The flags are read and written under its
// lock: done means the call ran to its end, cancelled that it must not begin.
struct WebServiceClient::UiCall {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
};

WebServiceClient::WebServiceClient(WebServiceHost& owner)
    : m_owner(owner)
{
}

WebServiceClient::~WebServiceClient()
{
    // A copy, because the records are cancelled after m_lock is let go: a woken job leaves
    // run_on_ui through forget, which takes m_lock again.
    std::vector<std::shared_ptr<UiCall>> waiting;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set under the lock that start_job and run_on_ui test it with, so no job or waiting call
        // can be added once the list is copied.
        m_closing = true;
        waiting = m_ui_calls;
        for (auto& job : m_jobs)
            job->connector().shutdown();
    }
    for (auto& call : waiting) {
        std::lock_guard<std::mutex> hold(call->lock);
        call->cancelled = true;
        call->changed.notify_all();
    }
    // Only after the waiting calls are cancelled: a job still waiting for this thread could not
    // end while this thread waits for it.
    reap_jobs(true);
}

bool WebServiceClient::start_job(std::unique_ptr<WebJob> job, const char* thread_name)
{
    // Jobs that have ended are freed here, at the next start, or else by the destructor.
    reap_jobs(false);
    WebJob* running = job.get();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing)
            return true;
        // Listed before its thread starts, so that a closing client finds it. The bare pointer
        // taken above serves from here on, as job is now empty.
        m_jobs.push_back(std::move(job));
    }
    bool failed = running->thread().start(thread_name, 0);
    if (failed) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.erase(std::find_if(m_jobs.begin(), m_jobs.end(),
            [running](const std::unique_ptr<WebJob>& j) { return j.get() == running; }));
    }
    return failed;
}

// Moves the jobs out under m_lock, then waits and frees without it, since a job on its way out may
// still need the lock for add_to_library or set_token. With all, the limit holds for one job at a
// time: three that hang keep the closing client for up to 90 seconds.
void WebServiceClient::reap_jobs(bool all)
{
    std::vector<std::unique_ptr<WebJob>> ended;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            if (all || (*it)->finished()) {
                ended.push_back(std::move(*it));
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : ended) {
        // Without all the job has already finished and the wait has no limit; it lets the thread
        // leave before its object is freed.
        if (!wait_for_handle(job->thread().handle(), all ? JOB_END_WAIT_MS : -1)) {
            // A job that does not end in time is left to its thread: freeing
            // it would pull the ground from under it.
            (void)job.release();
        }
    }
}

size_t WebServiceClient::running_jobs()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return size_t(std::count_if(m_jobs.begin(), m_jobs.end(),
        [](const std::unique_ptr<WebJob>& j) { return !j->finished(); }));
}

bool WebServiceClient::start_logon(const RetailerRecord* account)
{
    (void)start_job(std::make_unique<LogonJob>(*this, account), "LogonThread");
    return true;
}

bool WebServiceClient::start_check_update(bool silent)
{
    (void)start_job(std::make_unique<CheckUpdateJob>(*this, silent), "CheckUpdate");
    return true;
}

bool WebServiceClient::start_book_information(const String& query, bool silent)
{
    (void)start_job(
        std::make_unique<BookInformationJob>(*this, query, silent), "BookInformationThread");
    return true;
}

bool WebServiceClient::start_download(const String& address, DownloadKind kind)
{
    // Passes on start_job's result, so false means running; the three starts above return true in
    // either case.
    return start_job(std::make_unique<DownloadFileJob>(*this, address, kind), "DownloadFileThread");
}

void WebServiceClient::add_to_library(DownloadKind kind, const String& file, const String& address)
{
    {
        // Queued before the message is posted, so that the message finds its delivery.
        std::lock_guard<std::mutex> hold(m_lock);
        m_pending.push_back(Delivery {kind, file, address});
    }
    m_owner.post_delivery();
}

void WebServiceClient::deliver()
{
    Delivery next;
    {
        // The delivery leaves the queue before its handler runs, and the handler runs without
        // m_lock, so it may itself queue another through add_to_library.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_pending.empty())
            return;
        next = std::move(m_pending.front());
        m_pending.pop_front();
    }
    switch (next.kind) {
    case DownloadKind::open_book:
        m_owner.open_book(next.file);
        break;
    case DownloadKind::book:
        if (!m_owner.add_and_open(next.file))
            (void)m_owner.message_box(String(u"Error while adding this file to the Library"),
                String(TEXT_ERROR), platform::MB_OK | platform::MB_ICONERROR);
        break;
    case DownloadKind::subscription:
        m_owner.add_subscription(next.file);
        break;
    case DownloadKind::book_information:
        m_owner.take_book_information(next.file);
        break;
    case DownloadKind::account_list:
        m_owner.load_book_list(next.file, next.address);
        break;
    case DownloadKind::newsstand_results:
        m_owner.load_web_view(1, next.file, next.address);
        break;
    case DownloadKind::store_results:
        m_owner.load_web_view(2, next.file, next.address);
        break;
    case DownloadKind::feed:
        m_owner.load_web_view(3, next.file, next.address);
        break;
    case DownloadKind::cover:
        m_owner.refresh_store_view();
        break;
    case DownloadKind::library_refresh:
        m_owner.refresh_library_view();
        break;
    default:
        break;
    }
}

bool WebServiceClient::book_list_url(String& out)
{
    String token;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        token = m_token;
    }
    String base = m_owner.web_settings().service_base;
    // The token travels only encrypted.
    if (token.is_empty() || !is_https_address(base))
        return false;
    String encoded;
    if (!percent_code_string(token, encoded, true))
        return false;
    out = service_address(base, BOOK_LIST_PATH, u"?Token=" + utf16_from_utf8(web_utf8(encoded)));
    // The address now carries the token, so it gets the same mark as m_token.
    out.set_sensitive(true);
    return true;
}

bool WebServiceClient::has_token()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return !m_token.is_empty();
}

void WebServiceClient::current_user_name(String& out)
{
    RetailerRecord current;
    StoreAccounts* stores = m_owner.store_list();
    // Empty when there is no store list or no current account.
    out = stores && stores->current_account(current) ? current.username : String();
}

void WebServiceClient::sign_out()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_token = String();
    }
    if (StoreAccounts* stores = m_owner.store_list())
        stores->forget_current_password();
}

void WebServiceClient::set_token(const String& token)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_token = token;
    m_token.set_sensitive(true);
}

// For a job's thread: on the user-interface thread the wait would hold up the very thread that has
// to run the call. The record is listed, posted, waited for and taken off the list again whether
// or not the call ran.
bool WebServiceClient::run_on_ui(const std::function<void()>& call)
{
    auto record = std::make_shared<UiCall>();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing)
            return false;
        m_ui_calls.push_back(record);
    }
    auto forget = [this, &record] {
        std::lock_guard<std::mutex> hold(m_lock);
        m_ui_calls.erase(
            std::remove(m_ui_calls.begin(), m_ui_calls.end(), record), m_ui_calls.end());
    };
    // The posted call holds the record, never the client: it may run after
    // the client has gone, and then does nothing.
    const std::function<void()>* body = &call;
    bool posted = m_owner.post_ui_call([record, body] {
        {
            // Held for the test alone; the call itself runs without it, so a long dialog does not
            // keep the lock.
            std::lock_guard<std::mutex> hold(record->lock);
            if (record->cancelled)
                return;
        }
        (*body)();
        std::lock_guard<std::mutex> hold(record->lock);
        record->done = true;
        record->changed.notify_all();
    });
    if (!posted) {
        forget();
        return false;
    }
    bool ran;
    {
        std::unique_lock<std::mutex> hold(record->lock);
        // The condition is tested before sleeping, so a call that finished before this point is
        // not missed.
        record->changed.wait(hold, [&] { return record->done || record->cancelled; });
        // done wins when both flags are set: the call did run.
        ran = record->done;
        // A call that was cancelled before it began never begins.
        record->cancelled = true;
    }
    forget();
    return ran;
}

} // namespace quil
