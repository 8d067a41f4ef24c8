// PagePipeline: what a news item pulls from the web beyond its pages: the
// page, site and picture jobs queued through the channel's link table (one
// job per URL, one anchor per fragment, every picture downloaded once), and
// the processing of a fetched site page: its links followed down to the
// job's depth and turned into links inside the book, its named anchors
// given item-wide names, its title and filtered body stored.
//
// Runs on the update thread; jobs are queued on the channel's grabber.
#pragma once

#include "core/text/string.h"
#include "services/news/fetch_job.h"

#include <cstdint>

namespace quil {

class GrabberChannel;
struct Anchor;
struct PageLinks;

// No job could be had, or the page document is missing (on the channel's
// script document).
inline constexpr int32_t PIPELINE_ERR_NO_JOB = 68;
// A download target that is no plain file name inside the item folder.
inline constexpr int32_t PIPELINE_ERR_TARGET = 94;

// Whether a download may be stored under this name: one file name inside
// the item folder (no path, no "..", no separator or control character).
bool is_safe_target_name(const String& name);

class PagePipeline {
public:
    explicit PagePipeline(GrabberChannel& channel)
        : m_channel(channel)
    {
    }

    struct Queued {
        PageLinks* entry = nullptr;
        Anchor* anchor = nullptr; // valid until the entry's next anchor
    };
    // Registers a page, site (JOB_SITE_PAGE) or file (JOB_FILE) link joined
    // from base and link and queues its job when the URL is new.
    Queued queue_page_link(const String& base, const String& link, const ScriptContext& context,
        uint32_t output_node, int32_t kind, int32_t depth, int32_t filter_bits);
    // Registers a picture of the page; queues its download when new. The
    // reference becomes the picture's name; false when it stays as it was.
    bool queue_image(int32_t page, const String& base, String& reference);
    // A finished site page job: links followed and rewritten, title, body
    // and the page's own anchor stored under the job's page element.
    void process_site_page(
        const String& text, FetchJob& job, const String& base, int32_t filter_bits);

    GrabberChannel& channel() { return m_channel; }

private:
    FetchJob* new_job(int32_t kind, const ScriptContext& context, const String& url);

    GrabberChannel& m_channel;
};

} // namespace quil
