// NewsGrabber: turns the subscriptions of one news update into data files.
// It is itself the worker pool of its fetch jobs: a ThreadManager whose two
// scheduling steps it replaces, admitting at most two running jobs for each
// of its three channels (six in all), and whose cancel stops an update at
// once without leaving threads, locks or files behind.
//
// Owned by the news manager; everything but cancel runs on the update
// thread. cancel may be called from any thread.
//
//   NewsGrabber grabber(&connector, nullptr, nullptr);
//   FetchJob* job = grabber.get_free_job(0);
//   job->url = address;  job->context.channel = 0;
//   grabber.add_thread(job);
//   while (ThreadObject* done = grabber.wait_next()) { ...; grabber.release_job(job); }
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/thread/thread_manager.h"
#include "services/news/fetch_job.h"
#include "services/news/grabber_channel.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace quil {

class HtmlDtd;
class WebConnector;

// Errors and conditions of the grabber.
inline constexpr int32_t GRAB_ERR_NO_CHANNEL = 87; // a pool entry without channel 0-2, or empty
inline constexpr int32_t GRAB_ERR_NO_CONNECTOR = 88;
inline constexpr int32_t GRAB_ERR_NO_MEMORY = 89; // no new job (also past the job cap)
inline constexpr int32_t GRAB_ERR_ITEM_TABLES = 96; // the item tables out of step
inline constexpr int32_t GRAB_COND_JOB_CAP = 98; // an item asked for more jobs than the cap
inline constexpr int32_t GRAB_COND_UNKNOWN_ENCODING = 42;

// Errors and conditions of the run.
inline constexpr int32_t GRAB_COND_JOB_FAILED = 40; // a job failed or a file was not stored
inline constexpr int32_t GRAB_ERR_SAVE = 84; // a channel could not write its data files
inline constexpr int32_t GRAB_ERR_NO_JOB = 86; // the pool gave no job and is not empty
inline constexpr int32_t GRAB_ERR_LOAD = 90; // an item's script could not be loaded
inline constexpr int32_t GRAB_ERR_INTERPRET = 91; // interpretation left an error on the channel
inline constexpr int32_t GRAB_ERR_PAGE_CHANNEL = 92; // a page found a channel error of 65 to 70
inline constexpr int32_t GRAB_ERR_READ = 93; // a fetched file could not be read
inline constexpr int32_t GRAB_ERR_TARGET
    = 94; // a download had no target, or one outside the folder
inline constexpr int32_t GRAB_ERR_INCLUDE = 95; // an included file did not parse
inline constexpr int32_t GRAB_COND_NOT_MODIFIED = 130; // a job result counted off silently

// Progress callback kinds.
inline constexpr int32_t COMPILE_BOOK = 0; // the channel is idle after BUILD_SOURCE
inline constexpr int32_t BUILD_SOURCE = 1; // the item's data files are written
inline constexpr int32_t ITEM_STARTED = 2;
inline constexpr int32_t FETCH_DONE = 3; // a job came back without error
inline constexpr int32_t PAGE_FAILED = 4; // a failed page or a requested item without output

inline constexpr int32_t GRABBER_CHANNELS = 3;
inline constexpr int32_t JOBS_PER_CHANNEL = 2;

// Bounds on what one update downloads. Defaults: a response of 64 MB, and
// 10,000 jobs for one item (a site download of a few hundred pages with
// their pictures stays well inside).
struct GrabberLimits {
    uint64_t response_bytes = 64ull << 20;
    uint32_t jobs_per_item = 10000;
    int32_t site_levels = 10; // the deepest a site download goes, whatever it asks
};

// Progress callback: data, channel, item id, kind, page index, job kind.
using GrabberCallback = void (*)(
    void* data, int32_t channel, int32_t item_id, int32_t kind, int32_t page, int32_t job_kind);

class NewsGrabber : public ThreadManager {
public:
    NewsGrabber(WebConnector* connector, GrabberCallback callback, void* callback_data,
        const GrabberLimits& limits = GrabberLimits());
    // Cancels what still runs and waits for every job thread to end.
    ~NewsGrabber() override;

    // Appends one entry to each item table (error 96 when they disagree).
    void add_item(const String& script_path, const String& item_folder,
        const GrowArray<uint8_t>& requested, int32_t item_id, uint8_t option);
    // A new job for a channel's item, with this grabber's connector and
    // cancel. Every free mark is cleared first. Errors 88 (no connector: the
    // last free job is given back, or none), 89 (no memory, or the item's
    // jobs reached the cap; condition 98 names the cap).
    FetchJob* get_free_job(int32_t channel);
    void release_job(FetchJob* job);

    // Purges finished entries, admits, starts the admitted jobs and waits
    // for one to end (condition 27, and null, when nothing is queued or
    // running, or only queued jobs remain after a cancel).
    ThreadObject* wait_next() override;
    // At most two admitted or running jobs per channel; nothing while the
    // cancel flag is set.
    void admit() override;
    // From any thread: no job is admitted any more, every running transfer
    // is cancelled; those jobs end by themselves with result 97.
    void cancel();
    bool cancelled() const { return m_cancel.cancelled(); }

    // Runs every added item to its end on the three channels; the outcome
    // is the grabber's status. The cancel flag is clear afterwards.
    void run();
    // Loads the item's script into the channel and interprets it from its root.
    void start_item(int32_t item, int32_t channel);
    // The address and result of the last job that failed (condition 40).
    String last_failed_url;
    int32_t last_failed_result = 0;
    void clear_cancel() { m_cancel.clear(); }

    GrabberChannel& channel(int32_t i) { return *m_channels[uint32_t(i)]; }
    WebConnector* connector() const { return m_connector; }
    const GrabberLimits& limits() const { return m_limits; }
    HtmlDtd& block_dtd() { return *m_block_dtd; }
    HtmlDtd& site_dtd() { return *m_site_dtd; }
    uint32_t item_count() const { return m_item_ids.count(); }
    uint32_t job_count() const { return uint32_t(m_jobs.size()); }
    FetchJob* job_at(uint32_t i) const { return i < m_jobs.size() ? m_jobs[i].get() : nullptr; }
    bool job_free(uint32_t i) const { return i < m_free.size() && m_free[i]; }

    // Item tables, kept in step.
    StringArray script_paths;
    StringArray item_folders {10};
    GrowArray<int32_t> m_item_ids;
    std::vector<uint8_t> item_options;
    std::vector<std::vector<uint8_t>> requested_items;

    GrabberCallback callback = nullptr;
    void* callback_data = nullptr;

private:
    WebConnector* m_connector;
    GrabberLimits m_limits;
    std::unique_ptr<GrabberChannel> m_channels[GRABBER_CHANNELS];
    std::vector<std::unique_ptr<FetchJob>> m_jobs;
    std::vector<uint8_t> m_free;
    std::vector<size_t> m_marked_free; // the entries whose free mark is set
    std::vector<uint32_t> m_admitted; // the entries the last admission admitted
    std::deque<FetchJob*> m_ended_at_once; // finished without a thread, not handed back yet
    uint32_t m_finished_entries = 0; // finished entries not purged yet
    FetchCancel m_cancel;
    std::unique_ptr<HtmlDtd> m_block_dtd;
    std::unique_ptr<HtmlDtd> m_site_dtd;
    int32_t m_next_item = 0;
    int32_t m_channel_items[GRABBER_CHANNELS] = {-1, -1, -1};

    void handle_job(FetchJob& job);
    // A channel whose jobs are all back: written and built, or reset and
    // given the next item; whether it stays active.
    bool finish_channel(GrabberChannel& channel);
    void report(int32_t channel, int32_t kind, int32_t page, int32_t job_kind);
};

} // namespace quil
