// FetchJob: one download of the feed grabber (address, kind, user agent and
// the script position its result belongs to), run on its own thread of the
// grabber's worker pool. The job's body calls the web connector and leaves
// the body in output_file, a temporary file removed when the job is closed.
//
// Thread rule: the body writes only final_url, content_type, output_file,
// result and the request id; the rest is set before the job is queued and
// read after the pool handed it back. A FetchCancel shared by the jobs of
// one grabber stops them from any thread: each running transfer is
// cancelled through the connector, the job ends by itself with result 97,
// and nothing it fetched is kept.
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "core/thread/thread_object.h"
#include "core/time/file_time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quil {

class WebConnector;
class FetchJob;

// What the run loop does with a job's result.
inline constexpr int32_t JOB_PAGE = 1; // a page to interpret
inline constexpr int32_t JOB_INCLUDE = 2;
inline constexpr int32_t JOB_FILE = 3; // a file download
inline constexpr int32_t JOB_SITE_PAGE = 4;
inline constexpr int32_t JOB_LINK_DESCRIPTION = 6; // interpreted without a request

// The result of a job stopped by a cancel.
inline constexpr int32_t JOB_CANCELLED = 97;

// The interpreter's position, stored whole in every job.
struct ScriptContext {
    int32_t channel = -1;
    int32_t script_node = -1;
    int32_t output_node = -1;
    int32_t previous_script_node = -1;
    int32_t page_index = -1;
    int32_t page_element = -1;
};

// The cancel of one grabber's jobs.
class FetchCancel {
public:
    // Before each attempt of a job: false when the jobs are cancelled (the
    // job then makes no request).
    bool enter(FetchJob& job);
    void leave(FetchJob& job);
    // Sets the flag and cancels the transfer of every job in flight; returns
    // once each of them has its transfer cancelled or has left.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    void clear() { m_cancelled.store(false); }

private:
    std::mutex m_lock;
    std::atomic<bool> m_cancelled {false};
    std::vector<FetchJob*> m_in_flight;
};

class FetchJob : public ThreadObject {
public:
    FetchJob(Procedure body, WebConnector* connector);
    // Every field but the thread part.
    void copy_fields(const FetchJob& other);

    String url; // absolute, without fragment
    String final_url; // the address the answer came from
    String target_name; // kind 3: the file name to store under
    String fragment;
    String user_agent; // empty: no User-Agent header
    String link_text;
    String link_description;
    String content_type;
    Win32File output_file; // the answer's body (a temporary file)
    ScriptContext context;
    int32_t kind = JOB_PAGE;
    WebConnector* connector = nullptr; // not owned
    int32_t result = 0;
    int32_t depth = 0;
    int32_t filter_bits = 0;
    int32_t item_id = 0;
    FileTime if_modified_since;
    uint8_t has_if_modified_since = 0;

    // Set by the grabber that made the job; null: the job cannot be cancelled.
    FetchCancel* cancel = nullptr;
    // The connector's id of the running request (-1 none); written by the
    // connector on the job's thread, read by a canceller.
    int32_t request_id = -1;
    // Whether the canceller has cancelled the request of this id.
    int32_t cancelled_id = -1;
    // The job's entry in its grabber's job table.
    size_t table_index = 0;
};

// The thread body of every job: its exit code is 0 when result is 0, else
// -1 (0xFFFFFFFF). Only http, https and ftp addresses are fetched; any other
// scheme fails with the connector's bad-URL code.
uint32_t fetch_body(void* job);

} // namespace quil
