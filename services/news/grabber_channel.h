// GrabberChannel: one of the news grabber's three channels, each carrying
// one subscription ("item") at a time: the item's extraction script, the
// pages its interpreter writes (page 0 always, page n for news item n - 1),
// the item folder, the requested news items, the user agent every job of
// the item carries, and the link table of the item's URLs.
//
// Owned by its NewsGrabber; used on the update thread only.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_document.h"
#include "services/news/page_links.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class NewsGrabber;

// One page of a channel.
struct OutputPage {
    std::unique_ptr<MarkupDocument> document; // owned; null once written or skipped
    int32_t pending = 0; // queued jobs whose results belong to this page
    bool failed = false;
    bool has_content = false;
    bool tried = false; // an extracting or fetching action ran for the page
    bool started = false; // opened by the section of its news item
    int32_t source_position[2] = {-1, -1}; // of the element that opened the page
};

// A job of the channel's item that failed, with its result code.
struct GrabberFailure {
    String address;
    int32_t result = 0;
};

class GrabberChannel {
public:
    GrabberChannel();
    GrabberChannel(const GrabberChannel&) = delete;
    GrabberChannel& operator=(const GrabberChannel&) = delete;

    // Pages deleted, flags cleared, script emptied, page 0 made, link table
    // and last links emptied, the job count back to 0.
    void reset();
    // Whether the channel holds a script (more than the root node).
    bool holds_script() const { return !script.is_empty(); }
    uint32_t page_count() const { return uint32_t(pages.size()); }
    OutputPage* page(int32_t i)
    {
        return i >= 0 && uint32_t(i) < pages.size() ? &pages[uint32_t(i)] : nullptr;
    }

    MarkupDocument script; // the item's extraction script (the .enews file)
    NewsGrabber* owner = nullptr;
    int32_t index = -1;
    std::vector<OutputPage> pages;
    String item_folder;
    std::vector<uint8_t> requested; // one byte per news item, 1 = requested
    String user_agent;
    int32_t item_id = -1; // the id of the item the channel carries
    bool interpreted = false;
    bool built = false;
    LinkTable link_table;
    // The last link each script element took in unique mode (slot numbers
    // are kept on the script's element nodes).
    StringArray last_links {25};
    // Jobs made for the current item (its cap is the grabber's).
    uint32_t jobs_made = 0;
    // The jobs of the current item that failed (not those answered "not
    // modified"), in the order they came back.
    std::vector<GrabberFailure> failed_jobs;
    // The tag-by-tag reader of "extract-url", kept between calls so that a
    // loop over a page does not build one for every link.
    MarkupDocument tag_reader;
};

} // namespace quil
