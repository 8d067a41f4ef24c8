// The fetch body and the cancel of running fetches.
#include "services/news/fetch_job.h"

#include "services/web_connector.h"
#include "services/web_url.h"

#include <thread>

namespace quil {

namespace {

constexpr uint32_t EXIT_FAILED = 0xFFFFFFFFu;

// The address of request_id goes to web->get(), so the field is a plain int32_t. The canceller
// reads it from another thread, hence the atomic access here.
int32_t load_id(int32_t& id)
{
    return std::atomic_ref<int32_t>(id).load();
}

void store_id(int32_t& id, int32_t value)
{
    std::atomic_ref<int32_t>(id).store(value);
}

bool is_fetched_scheme(const String& url)
{
    int32_t scheme = SCHEME_UNKNOWN, port = 0;
    String host, user, password, path, extra;
    if (!crack_url(url, scheme, host, user, password, path, extra, port))
        return false;
    return scheme == SCHEME_HTTP || scheme == SCHEME_HTTPS || scheme == SCHEME_FTP;
}

} // namespace

// The flag is tested and the job listed under the same lock that cancel() holds when it sets the
// flag, so a job is either refused here or found in the list.
bool FetchCancel::enter(FetchJob& job)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_cancelled.load())
        return false;
    // With the values of the previous attempt left in place, the canceller could take the old id
    // for the running request and would not wait for the new one.
    store_id(job.request_id, -1);
    job.cancelled_id = -1;
    m_in_flight.push_back(&job);
    return true;
}

// Once this returns, cancel() can no longer reach the job through the list, so its owner may
// release it. A job that is not listed is left alone.
void FetchCancel::leave(FetchJob& job)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_in_flight.begin(); it != m_in_flight.end(); ++it)
        if (*it == &job) {
            m_in_flight.erase(it);
            return;
        }
}

void FetchCancel::cancel()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_cancelled.store(true);
    for (;;) {
        // A job that entered has not always registered its request yet: it
        // does so at once, so the canceller waits for the id or the leave.
        bool waiting = false;
        for (FetchJob* job : m_in_flight) {
            int32_t id = load_id(job->request_id);
            if (id < 0) {
                waiting = true;
            } else if (job->cancelled_id != id && job->connector) {
                // Cancelled once per id: id 5 with cancelled_id -1 is cancelled and cancelled_id
                // becomes 5, so a further pass made for another job skips it.
                job->connector->cancel_request(id);
                job->cancelled_id = id;
            }
        }
        if (!waiting)
            return;
        // leave() needs this lock. If it were held throughout, a job that ended without an id
        // could not get off the list and the loop would not end.
        hold.unlock();
        std::this_thread::yield();
        hold.lock();
    }
}

FetchJob::FetchJob(Procedure body, WebConnector* web)
    : connector(web)
{
    bind_self(body);
}

// output_file, request_id, cancelled_id and table_index are not copied: they belong to one job's
// own run and table entry.
void FetchJob::copy_fields(const FetchJob& other)
{
    url = other.url;
    final_url = other.final_url;
    target_name = other.target_name;
    fragment = other.fragment;
    user_agent = other.user_agent;
    link_text = other.link_text;
    link_description = other.link_description;
    content_type = other.content_type;
    context = other.context;
    kind = other.kind;
    connector = other.connector;
    result = other.result;
    depth = other.depth;
    filter_bits = other.filter_bits;
    item_id = other.item_id;
    if_modified_since = other.if_modified_since;
    has_if_modified_since = other.has_if_modified_since;
    cancel = other.cancel;
}

uint32_t fetch_body(void* parameter)
{
    auto* job = static_cast<FetchJob*>(parameter);
    if (job->kind == JOB_LINK_DESCRIPTION) {
        job->result = 0;
        return 0;
    }
    WebConnector* web = job->connector;
    if (!web)
        return EXIT_FAILED;
    // Addresses come from downloaded scripts and pages: nothing local.
    if (!is_fetched_scheme(job->url)) {
        job->result = WEB_BAD_URL;
        return EXIT_FAILED;
    }
    String agent = job->user_agent;
    (void)agent.to_utf16();
    const String* agent_arg = job->user_agent.is_empty() ? nullptr : &agent;
    CredentialsRecord credentials;
    credentials.flags = uint32_t(job->item_id);
    const FileTime* since = job->has_if_modified_since ? &job->if_modified_since : nullptr;
    bool stopped = false;
    for (int32_t attempt = 0;; ++attempt) {
        if (job->cancel && !job->cancel->enter(*job)) {
            stopped = true;
            break;
        }
        UrlPair pair {String(), job->url};
        String resolved;
        job->result = web->get(pair, job->output_file, &resolved, &job->content_type, job->kind,
            &job->request_id, nullptr, &credentials, agent_arg, since);
        job->final_url = resolved;
        // Leaving comes before the checks below, since they can end the loop and the list must not
        // keep a pointer to a finished job.
        if (job->cancel)
            job->cancel->leave(*job);
        if (job->cancel && job->cancel->cancelled()) {
            stopped = true;
            break;
        }
        // The connector counts attempts from 0: one retry after 123, 128 or 129.
        if (!web->should_retry(job->result, attempt, &credentials))
            break;
    }
    // A cancel wins over the answer: a transfer that came back with 0 just before the flag was
    // seen still ends as 97.
    if (stopped)
        job->result = JOB_CANCELLED;
    if (job->result == 0)
        return 0;
    // A failed answer is not read: what came of it goes at once.
    job->output_file.close();
    return EXIT_FAILED;
}

} // namespace quil
