// ScriptInterpreter: walks a subscription's extraction script over the text
// of one page. Script elements without actions are copied into the item's
// page documents; actions fill the copies with extracted text or queue
// fetch jobs that remember where the script was, so that the run loop can
// resume there on the fetched page.
//
// Everything fetched that reaches a page document as markup has passed the
// HTML filter; a selection the filter reduced to nothing is written as
// escaped plain text. Loops whose break never fails end at their max (or
// at the grabber's job cap); the walk keeps its own stack.
//
// Runs on the update thread.
#pragma once

#include "core/text/string.h"
#include "core/text/text_scanner.h"
#include "services/news/fetch_job.h"
#include "services/news/grabber_script.h"
#include "services/news/url_extraction.h"

#include <cstdint>

namespace quil {

class GrabberChannel;

// Errors and conditions on the channel's script document.
inline constexpr int32_t INTERP_ERR_NO_JOB = 68;
inline constexpr int32_t INTERP_ERR_WINDOW = 69;
inline constexpr int32_t INTERP_ERR_NO_URL = 71;
inline constexpr int32_t INTERP_ERR_JOIN = 79;
inline constexpr int32_t INTERP_ERR_SECTION_PAGE = 80;
inline constexpr int32_t INTERP_COND_LOOP_BROKEN_EARLY = 30;
inline constexpr int32_t INTERP_COND_NOTHING_PRODUCED = 31;
inline constexpr int32_t INTERP_COND_REFUSED = 34;
inline constexpr int32_t INTERP_COND_AFTER_STOP = 35;
inline constexpr int32_t INTERP_COND_UNKNOWN_ACTION = 36;

// Action codes.
enum ScriptAction : int32_t {
    ACT_FOLLOW = 0,
    ACT_GET = 1,
    ACT_INCLUDE = 2,
    ACT_GOTO = 3,
    ACT_GOTO_TOP = 4,
    ACT_EXTRACT = 5,
    ACT_EXTRACT_URL = 6,
    ACT_SECTION = 7,
    ACT_ITERATE = 8,
    ACT_GOTO_SCOPE = 9,
    ACT_IGNORE = 10,
    ACT_WRITE = 11,
    ACT_ERASE = 12,
    ACT_DOWNLOAD_SITE = 13,
    ACT_EXTRACT_BLOCKS = 14,
    ACT_EXTRACT_BLOCKS_URL = 15,
    ACT_EXTRACT_RSS_URL = 16,
    ACT_EXTRACT_RSS_IMAGE = 17,
    ACT_USE_LINK_TEXT = 18,
    ACT_USE_LINK_DESCRIPTION = 19,
    ACT_NONE = 20,
};

class ScriptInterpreter {
public:
    explicit ScriptInterpreter(GrabberChannel& channel)
        : m_channel(channel)
    {
    }

    // Interprets the channel's script from the context's script node over
    // text (a fetched page when fetched). Link text and description are
    // those of the URL-list entry that produced the page.
    void run_from(TextScanner& text, const ScriptContext& context, const String& base_url,
        const String* link_text = nullptr, const String* link_description = nullptr,
        bool fetched = false);

    // The script node's copy under the output node (placed as the script
    // tree places it); NO_NODE and error 68 when it cannot be made.
    uint32_t copy_output_element(uint32_t node);
    // The filtered text between begin and end inside the window; false on
    // failure (the text's position restored).
    bool extract_range(TextScanner& text, const TextWindow& window, uint32_t element, String& out);
    bool extract_blocks(TextScanner& text, uint32_t element, String& out);
    // Fills the list from the feed's items; true when it stays empty.
    bool extract_rss_urls(TextScanner& text, uint32_t element);
    void download_site(uint32_t element);
    // Queues one job of the action's kind per URL; the count queued.
    int32_t queue_url_jobs(uint32_t element, int32_t action, String* last_name = nullptr);

    UrlList& url_list() { return m_list; }
    const ScriptContext& context() const { return m_context; }

private:
    struct Walk;

    GrabberChannel& m_channel;
    ScriptContext m_context;
    String m_base;
    UrlList m_list;
    bool m_list_ran = false;
    const String* m_link_text = nullptr;
    const String* m_link_description = nullptr;
};

} // namespace quil
