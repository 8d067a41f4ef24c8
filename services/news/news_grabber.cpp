// The grabber's pool part: the job table, the item tables, the admission by
// channel and the cancel.
#include "services/news/news_grabber.h"

#include "core/thread/locks.h"
#include "markup/html_dtd.h"
#include "services/web_connector.h"

#include <new>

namespace quil {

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

FetchJob* NewsGrabber::get_free_job(int32_t channel)
{
    FetchJob* last_free = nullptr;
    for (size_t i = 0; i < m_free.size(); ++i)
        if (m_free[i]) {
            last_free = m_jobs[i].get();
            m_free[i] = 0;
        }
    if (!m_connector) {
        status().set_error(GRAB_ERR_NO_CONNECTOR);
        return last_free;
    }
    GrabberChannel* ch
        = channel >= 0 && channel < GRABBER_CHANNELS ? &this->channel(channel) : nullptr;
    if (ch && ch->jobs_made >= m_limits.jobs_per_item) {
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
    m_jobs.push_back(std::move(job));
    m_free.push_back(0);
    return m_jobs.back().get();
}

void NewsGrabber::release_job(FetchJob* job)
{
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].get() == job) {
            m_free[i] = 1;
            // Its content has been read or copied by now: the temporary goes.
            job->output_file.close();
        }
}

void NewsGrabber::admit()
{
    int32_t quota[GRABBER_CHANNELS] = {JOBS_PER_CHANNEL, JOBS_PER_CHANNEL, JOBS_PER_CHANNEL};
    for (uint32_t i = 0; i < count(); ++i) {
        auto* job = static_cast<FetchJob*>(thread_at(i));
        if (!job) {
            status().set_error(GRAB_ERR_NO_CHANNEL);
            return;
        }
        int32_t s = state_at(i);
        if (s != WORKER_ADMITTED && s != WORKER_RUNNING)
            continue;
        int32_t c = job->context.channel;
        if (c < 0 || c >= GRABBER_CHANNELS) {
            status().set_error(GRAB_ERR_NO_CHANNEL);
            return;
        }
        --quota[c];
    }
    for (int32_t c = 0; c < GRABBER_CHANNELS; ++c)
        for (uint32_t i = 0; i < count() && quota[c] > 0 && !cancelled(); ++i) {
            auto* job = static_cast<FetchJob*>(thread_at(i));
            if (state_at(i) == WORKER_QUEUED && job->context.channel == c) {
                set_state_at(i, WORKER_ADMITTED);
                --quota[c];
            }
        }
}

ThreadObject* NewsGrabber::wait_next()
{
    remove_finished();
    admit();
    if (!start_admitted(false))
        return nullptr;
    if (running_count() == 0) {
        bool queued = false;
        for (uint32_t i = 0; i < count() && !queued; ++i)
            queued = state_at(i) == WORKER_QUEUED;
        if (queued && !cancelled())
            status().set_error(ERR_POOL_START);
        else
            status().set_condition(ERR_POOL_IDLE);
        return nullptr;
    }
    return wait_running();
}

void NewsGrabber::cancel()
{
    m_cancel.cancel();
}

} // namespace quil
