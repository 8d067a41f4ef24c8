// The grabber's pool part: the job table, the item tables, the admission by
// channel and the cancel.
#include "services/news/news_grabber.h"

#include "core/thread/locks.h"
#include "markup/html_dtd.h"
#include "services/web_connector.h"

#include <new>

namespace quil {

// The connector may be null: construction goes on without it, and get_free_job reports the lack.
// The response limit is set on the connector itself, not on single jobs.
NewsGrabber::NewsGrabber(
    WebConnector* connector, GrabberCallback cb, void* cb_data, const GrabberLimits& limits)
    : callback(cb)
    , callback_data(cb_data)
    , m_connector(connector)
    , m_limits(limits)
    , m_block_dtd(std::make_unique<BookHtmlDtd>(true))
    , m_site_dtd(std::make_unique<BookHtmlDtd>(false))
{
    set_priority(1);
    for (int32_t i = 0; i < GRABBER_CHANNELS; ++i) {
        m_channels[i] = std::make_unique<GrabberChannel>();
        m_channels[i]->owner = this;
        m_channels[i]->index = i;
    }
    m_block_dtd->build();
    m_site_dtd->build();
    if (m_connector)
        m_connector->set_body_limit(m_limits.response_bytes);
}

NewsGrabber::~NewsGrabber()
{
    // Raised before the waits, because the jobs made here point to m_cancel and the waits have no
    // time limit.
    m_cancel.cancel();
    // A job's thread may still run its body: the job must outlive it.
    for (auto& job : m_jobs)
        if (job->handle())
            (void)platform::wait_one(job->handle(), platform::INFINITE_WAIT);
}

void NewsGrabber::add_item(const String& script_path, const String& item_folder,
    const GrowArray<uint8_t>& requested, int32_t item_id, uint8_t option)
{
    String path = script_path;
    (void)path.to_utf16();
    String folder = item_folder;
    (void)folder.to_utf16();
    // The tables are parallel: position n in each belongs to item n, so an item must be appended
    // to all of them together.
    script_paths.append(path);
    item_folders.append(folder);
    m_item_ids.append(item_id);
    item_options.push_back(option);
    std::vector<uint8_t> bytes;
    bytes.reserve(std::max<uint32_t>(requested.count(), 10));
    for (uint32_t i = 0; i < requested.count(); ++i)
        bytes.push_back(requested.at(i));
    requested_items.push_back(std::move(bytes));
    if (script_paths.count() != item_folders.count() || script_paths.count() != m_item_ids.count()
        || item_options.size() != m_item_ids.count())
        status().set_error(GRAB_ERR_ITEM_TABLES);
}

// With a connector, success means a new job at the end of the table. Without one, the error is set
// and the marked job with the highest index is returned, or null if none was marked.
FetchJob* NewsGrabber::get_free_job(int32_t channel)
{
    // Every free mark is cleared; only the marked entries are visited.
    FetchJob* last_free = nullptr;
    size_t last_index = 0;
    for (size_t i : m_marked_free)
        if (i < m_free.size() && m_free[i]) {
            if (!last_free || i >= last_index) {
                last_free = m_jobs[i].get();
                last_index = i;
            }
            m_free[i] = 0;
        }
    m_marked_free.clear();
    if (!m_connector) {
        status().set_error(GRAB_ERR_NO_CONNECTOR);
        return last_free;
    }
    GrabberChannel* ch
        = channel >= 0 && channel < GRABBER_CHANNELS ? &this->channel(channel) : nullptr;
    if (ch && ch->jobs_made >= m_limits.jobs_per_item) {
        // The cap shares its error code with a failed allocation; the condition tells the two
        // apart. A channel number outside the range has no cap and gets no user agent.
        status().set_condition(GRAB_COND_JOB_CAP);
        status().set_error(GRAB_ERR_NO_MEMORY);
        return nullptr;
    }
    std::unique_ptr<FetchJob> job(new (std::nothrow) FetchJob(fetch_body, m_connector));
    if (!job) {
        status().set_error(GRAB_ERR_NO_MEMORY);
        return nullptr;
    }
    job->cancel = &m_cancel;
    if (ch) {
        job->user_agent = ch->user_agent;
        ++ch->jobs_made;
    }
    // Taken before the push, so it equals the job's own position. release_job depends on this, and
    // on m_free growing together with m_jobs.
    job->table_index = m_jobs.size();
    m_jobs.push_back(std::move(job));
    m_free.push_back(0);
    return m_jobs.back().get();
}

void NewsGrabber::release_job(FetchJob* job)
{
    if (!job || job->table_index >= m_jobs.size() || m_jobs[job->table_index].get() != job)
        return;
    // A job released twice is listed twice, but get_free_job clears its mark at the first visit
    // and so skips the second.
    m_free[job->table_index] = 1;
    m_marked_free.push_back(job->table_index);
    // Its content has been read or copied by now: the temporary goes.
    job->output_file.close();
}

void NewsGrabber::admit()
{
    m_admitted.clear();
    int32_t quota[GRABBER_CHANNELS] = {JOBS_PER_CHANNEL, JOBS_PER_CHANNEL, JOBS_PER_CHANNEL};
    for (uint32_t i = 0; i < count(); ++i) {
        // Admitted entries use up a place just as running ones do: if the quota were 4, one
        // admitted and two running would leave room for 1.
        int32_t s = state_at(i);
        if (s != WORKER_ADMITTED && s != WORKER_RUNNING)
            continue;
        auto* job = static_cast<FetchJob*>(thread_at(i));
        int32_t c = job ? job->context.channel : -1;
        if (c < 0 || c >= GRABBER_CHANNELS) {
            status().set_error(GRAB_ERR_NO_CHANNEL);
            return;
        }
        --quota[c];
    }
    // Each channel fills its own quota in table order, so one with many queued jobs cannot use up
    // the places of another.
    for (int32_t c = 0; c < GRABBER_CHANNELS; ++c)
        for (uint32_t i = 0; i < count() && quota[c] > 0 && !cancelled(); ++i) {
            auto* job = static_cast<FetchJob*>(thread_at(i));
            if (state_at(i) == WORKER_QUEUED && job && job->context.channel == c) {
                set_state_at(i, WORKER_ADMITTED);
                m_admitted.push_back(i);
                --quota[c];
            }
        }
}

ThreadObject* NewsGrabber::wait_next()
{
    if (!m_ended_at_once.empty()) {
        FetchJob* job = m_ended_at_once.front();
        m_ended_at_once.pop_front();
        return job;
    }
    // Finished entries are purged once they are many: every pass would
    // otherwise move the whole table up by one.
    if (m_finished_entries > 64 && m_finished_entries * 4 > count()) {
        // Takes more than 64 finished entries and more than a quarter of the table: of 400
        // entries, 100 finished stay and 101 are purged. This must come before admit(), since
        // m_admitted holds table positions that removal shifts.
        remove_finished();
        m_finished_entries = 0;
    }
    admit();
    // A link-description job makes no request: it ends here at once, on no
    // thread of its own.
    bool to_start = false;
    for (uint32_t i : m_admitted) {
        auto* job = static_cast<FetchJob*>(thread_at(i));
        // admit() has counted this job against its channel's quota; the finished state gives the
        // place back at the next pass.
        if (job && job->kind == JOB_LINK_DESCRIPTION) {
            job->result = 0;
            set_state_at(i, WORKER_FINISHED);
            ++m_finished_entries;
            m_ended_at_once.push_back(job);
        } else {
            to_start = true;
        }
    }
    if (to_start && !start_admitted(false))
        return nullptr;
    // Without this second look the call could block in wait_running, or report an idle pool, while
    // ended jobs are at hand.
    if (!m_ended_at_once.empty()) {
        FetchJob* job = m_ended_at_once.front();
        m_ended_at_once.pop_front();
        return job;
    }
    if (running_count() == 0) {
        // Nothing runs. An entry still queued then means the pool could not start it, which is an
        // error; an empty queue or a cancel gives only the idle condition.
        bool queued = false;
        for (uint32_t i = 0; i < count() && !queued; ++i)
            queued = state_at(i) == WORKER_QUEUED;
        if (queued && !cancelled())
            status().set_error(ERR_POOL_START);
        else
            status().set_condition(ERR_POOL_IDLE);
        return nullptr;
    }
    ThreadObject* done = wait_running();
    if (done)
        ++m_finished_entries;
    return done;
}

void NewsGrabber::cancel()
{
    // Raises the flag the jobs share without waiting for them; the destructor does the waiting.
    m_cancel.cancel();
}

} // namespace quil
