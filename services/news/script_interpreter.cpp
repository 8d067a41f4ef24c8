// The extraction script's walk, its actions, loops and sections.
#include "services/news/script_interpreter.h"

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/block_pattern.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/html_filter.h"
#include "services/news/news_grabber.h"
#include "services/news/page_pipeline.h"
#include "services/web_address.h"

#include <vector>

namespace quil {

namespace {

struct ActionWord {
    const char16_t* word;
    int32_t code;
};

// The words are compared without regard to case in actions_of. A new word also needs a case in
// Walk::execute, whose default branch sets an error, and a place in the three tests below wherever
// their rules apply to it.
const ActionWord ACTION_WORDS[]
    = {{u"follow", ACT_FOLLOW}, {u"get", ACT_GET}, {u"include", ACT_INCLUDE}, {u"goto", ACT_GOTO},
        {u"goto-top", ACT_GOTO_TOP}, {u"extract", ACT_EXTRACT}, {u"extract-url", ACT_EXTRACT_URL},
        {u"section", ACT_SECTION}, {u"iterate", ACT_ITERATE}, {u"goto-scope", ACT_GOTO_SCOPE},
        {u"ignore", ACT_IGNORE}, {u"write", ACT_WRITE}, {u"erase", ACT_ERASE},
        {u"download-site", ACT_DOWNLOAD_SITE}, {u"extract-blocks", ACT_EXTRACT_BLOCKS},
        {u"extract-blocks-url", ACT_EXTRACT_BLOCKS_URL}, {u"extract-rss-url", ACT_EXTRACT_RSS_URL},
        {u"extract-rss-image", ACT_EXTRACT_RSS_IMAGE}, {u"use-link-text", ACT_USE_LINK_TEXT},
        {u"use-link-description", ACT_USE_LINK_DESCRIPTION}, {u"none", ACT_NONE}};

// These actions write into a copy of their element, so execute copies the element once before the
// first of them runs. ACT_ITERATE is listed, but execute makes its copy later, after the loop's
// start has been recorded.
bool produces_output(int32_t a)
{
    return a == ACT_GET || a == ACT_INCLUDE || a == ACT_EXTRACT || a == ACT_WRITE
        || a == ACT_ITERATE || a == ACT_DOWNLOAD_SITE || a == ACT_EXTRACT_BLOCKS
        || a == ACT_USE_LINK_TEXT || a == ACT_EXTRACT_RSS_IMAGE;
}

// Refused before "section" has run in a list that holds it.
bool needs_section(int32_t a)
{
    return a == ACT_GET || a == ACT_INCLUDE || a == ACT_EXTRACT || a == ACT_WRITE
        || a == ACT_DOWNLOAD_SITE || a == ACT_EXTRACT_BLOCKS || a == ACT_EXTRACT_RSS_IMAGE
        || a == ACT_USE_LINK_TEXT;
}

// Refused after "section" has run.
bool before_section_only(int32_t a)
{
    return a == ACT_FOLLOW || a == ACT_GOTO || a == ACT_GOTO_TOP || a == ACT_ITERATE
        || a == ACT_GOTO_SCOPE || a == ACT_ERASE || a == ACT_USE_LINK_DESCRIPTION;
}

bool named(const MarkupDocument& d, uint32_t n, const char* name)
{
    return d.valid(n) && d.node_unchecked(n).kind == NODE_ELEMENT
        && d.value_is(d.node_unchecked(n), name);
}

// The next node in document order: the first child when descending, else
// the next sibling of the node or of its nearest ancestor that has one.
uint32_t next_node(const MarkupDocument& d, uint32_t node, bool descend)
{
    if (!d.valid(node))
        return NO_NODE;
    const MarkupNode& n = d.node_unchecked(node);
    if (descend && n.child_count())
        return n.child(0);
    // Climbs until an ancestor has a later child. Node 0 is the root and ends the climb, and the
    // steps are bounded by the number of nodes, so a parent chain that runs in a circle ends too.
    for (uint32_t steps = 0; node != 0 && d.valid(node) && steps <= d.node_count(); ++steps) {
        uint32_t parent = d.node_unchecked(node).parent;
        if (!d.valid(parent))
            return NO_NODE;
        uint32_t pos = d.child_position(parent, node);
        const MarkupNode& p = d.node_unchecked(parent);
        if (pos != NO_NODE && pos + 1 < p.child_count())
            return p.child(pos + 1);
        node = parent;
    }
    return NO_NODE;
}

bool inside_or_self(const MarkupDocument& d, uint32_t node, uint32_t ancestor)
{
    return node == ancestor || ancestor == 0 || d.is_inside(node, ancestor);
}

std::u16string without_fragment(std::u16string s)
{
    size_t hash = s.find(u'#');
    if (hash != std::u16string::npos)
        s.resize(hash);
    return s;
}

// A loop whose break never fails ends here, as if its max said so.
constexpr int64_t LOOP_ITERATIONS_CAP = 10000;
// Two nested loops could each run 10000 times, which makes 100 million iterations; this cap ends
// such a walk after two million steps.
constexpr uint64_t WALK_STEPS_CAP = 2000000;

// State of one running loop; Walk keeps the frames with the innermost last. start, page_count and
// node_count record how things stood when the current iteration began, so that undo_iteration can
// take a broken one back.
struct LoopFrame {
    uint32_t loop = NO_NODE;
    uint32_t brk = NO_NODE;
    int32_t done_count = 0;
    ScriptContext start;
    bool done = false;
    bool broken = false;
    bool skipping = false;
    int32_t from = 0;
    // Below zero means that no max was given, and LOOP_ITERATIONS_CAP alone bounds the loop.
    int32_t max = -1;
    uint32_t page_count = 0;
    uint32_t node_count = 0; // of the page document at the iteration's start
};

} // namespace

// Writes the script element with its attributes into the page document. place_output_node picks
// the spot from the last copied script node and its output node, and both are then moved on to
// this new pair, so elements must be copied in the order they are visited. NO_NODE means failure,
// with the error set on the script.
uint32_t ScriptInterpreter::copy_output_element(uint32_t node)
{
    MarkupDocument& script = m_channel.script;
    OutputPage* page = m_channel.page(m_context.page_index);
    if (!page || !page->document || !script.valid(node)) {
        script.set_error(INTERP_ERR_NO_JOB);
        return NO_NODE;
    }
    MarkupDocument& doc = *page->document;
    uint32_t copy = place_output_node(doc, uint32_t(m_context.previous_script_node), node,
        uint32_t(m_context.output_node), script);
    if (copy == NO_NODE || !doc.valid(copy)) {
        script.set_error(INTERP_ERR_NO_JOB);
        return NO_NODE;
    }
    const MarkupNode& src = script.node_unchecked(node);
    MarkupNode& c = doc.node(copy);
    c.kind = src.kind;
    c.closed = 1;
    c.self_closing = 0;
    (void)doc.set_value_of(doc.node(copy), script.value_of(src));
    for (uint32_t i = 0; i < src.child_count(); ++i) {
        uint32_t a = src.child(i);
        if (!script.valid(a) || script.node_unchecked(a).kind != NODE_ATTRIBUTE)
            continue;
        const MarkupNode& attr = script.node_unchecked(a);
        String name = script.name_of(attr);
        if (name.equals_text_nocase(u"action") || name.equals_text_nocase(u"from")
            || name.equals_text_nocase(u"max") || name.equals_text_nocase(u"var"))
            continue;
        (void)doc.set_attribute(copy, name, script.value_of(attr), false);
    }
    m_context.output_node = int32_t(copy);
    m_context.previous_script_node = int32_t(node);
    return copy;
}

namespace {

// From the cursor (or the window start): the marker's span, false when
// it is absent or starts at or past limit.
bool find_in_window(TextScanner& text, uint32_t from, const String& marker, bool exact,
    uint32_t limit, uint32_t& a, uint32_t& b)
{
    String m = marker;
    (void)m.match_unit_kind(text);
    m.select_all();
    text.set_cursor(from);
    if (!text.find(m, exact))
        return false;
    a = text.range_start();
    b = text.range_end();
    return a < limit;
}

// The whole text parsed in parse mode 0 (repaired by dtd when given), the
// text's position kept; false when nothing could be read.
bool parse_whole(TextScanner& text, MarkupDocument& doc, HtmlDtd* dtd)
{
    doc.set_dtd(dtd);
    doc.set_parse_mode(PARSE_XML);
    // The position is put back whether or not the parsing worked, so markers searched later still
    // start from where the script left the cursor.
    ScanPosition saved;
    text.save_position(saved);
    text.set_cursor(NO_POSITION, 1);
    bool failed = doc.parse(text);
    text.restore_position(saved);
    return !failed;
}

// The filtered markup of a selection; escaped plain text when the filter
// gave nothing (never the raw selection).
String filtered(const String& selection, const String* words, PagePipeline& pipeline, int32_t page,
    const String& base, HtmlDtd* dtd)
{
    String out;
    HtmlFilter::apply(&selection, nullptr, out, words, 0, &pipeline, page, base, dtd);
    // An empty result is final only when the selection was empty too. Otherwise the tags are
    // stripped and the rest is escaped, so that the text is not lost.
    if (!out.is_empty() || selection.is_empty())
        return out;
    String plain = string_of(HtmlFilter::remove_tags(utf16_of(selection)));
    String escaped;
    if (!markup_escape(plain, escaped, true))
        return String(u"");
    return escaped;
}

} // namespace

// Takes the text between the begin and end markers, looking from the cursor to the window's end,
// and filters it. Success leaves the cursor behind what was taken, so the next action goes on from
// there. A marker that is not found puts the position back and returns false, which execute uses
// to break a loop.
bool ScriptInterpreter::extract_range(
    TextScanner& text, const TextWindow& window, uint32_t element, String& out)
{
    MarkupDocument& script = m_channel.script;
    String begin, end, words;
    bool has_begin = script_child_text(script, element, u"begin", begin);
    bool has_end = script_child_text(script, element, u"end", end);
    bool has_words = script.get_attribute(element, String(u"html-filter"), words, true);
    bool exact = is_case_sensitive(script, element);
    if (window.range_end > text.byte_length() || window.range_start > window.range_end) {
        script.set_error(INTERP_ERR_WINDOW);
        return false;
    }
    ScanPosition saved;
    text.save_position(saved);
    // A missing marker is a normal way for a loop to end, so the condition the search left on the
    // text is cleared and no script error is set.
    auto fail = [&] {
        text.restore_position(saved);
        text.clear_condition();
        return false;
    };
    uint32_t c = text.cursor();
    // A cursor that is unset or before the window is moved to its start: with a window of 100 to
    // 500, cursor 40 gives 100 and cursor 250 stays 250.
    uint32_t start = c == NO_POSITION || c < window.range_start ? window.range_start : c;
    if (start >= window.range_end)
        return fail();
    uint32_t a, b;
    if (has_begin) {
        if (!find_in_window(text, start, begin, exact, window.range_end, a, b))
            return fail();
        start = b;
    }
    uint32_t stop = window.range_end;
    if (has_end) {
        if (!find_in_window(text, start, end, exact, window.range_end, a, b))
            return fail();
        // With begin found at 120 to 126 and end at 300 to 306, the selection is 126 to 300:
        // neither marker is part of it.
        stop = a;
    }
    String selection;
    selection.assign(text.data() + start, stop - start, text.code_page());
    selection.select_all();
    // The whole position is restored first, then the cursor alone is moved. With an end marker, b
    // holds its end from the last search, so the cursor lands behind the marker, at 306 in the
    // example above. Without one it goes to the window's end.
    text.restore_position(saved);
    text.set_cursor(has_end ? b : stop);
    PagePipeline pipeline(m_channel);
    HtmlDtd* dtd = m_channel.owner ? &m_channel.owner->site_dtd() : nullptr;
    out = filtered(
        selection, has_words ? &words : nullptr, pipeline, m_context.page_index, m_base, dtd);
    return true;
}

// Works on the whole text parsed as a page, not on the window, and leaves the cursor where it was.
// It returns true even when the filter gives nothing; false means there was no blocks child or the
// page could not be parsed.
bool ScriptInterpreter::extract_blocks(TextScanner& text, uint32_t element, String& out)
{
    MarkupDocument& script = m_channel.script;
    String blocks, words;
    if (!script_child_text(script, element, u"blocks", blocks)) {
        script.set_error(SCRIPT_ERR_NO_BLOCKS);
        return false;
    }
    bool has_words = script.get_attribute(element, String(u"html-filter"), words, true);
    MarkupDocument page;
    if (!parse_whole(text, page, m_channel.owner ? &m_channel.owner->block_dtd() : nullptr))
        return false;
    BlockPattern pattern(blocks);
    BlockMarks marks = apply_block_pattern(page, pattern);
    // Dropped nodes are marked for the filter and not removed, so the node numbers still match
    // those in marks. Node 0 is left alone.
    for (uint32_t i = 1; i < page.node_count(); ++i)
        if (marks.dropped(i))
            page.node_unchecked(i).mark = MARK_SKIP;
    PagePipeline pipeline(m_channel);
    HtmlFilter::apply(nullptr, &page, out, has_words ? &words : nullptr, 0, &pipeline,
        m_context.page_index, m_base, page.dtd());
    return true;
}

// Fills m_list with the items of a feed. The result is turned round, as execute expects of the
// three URL actions: true means that no item was found, which includes a text that cannot be
// parsed.
bool ScriptInterpreter::extract_rss_urls(TextScanner& text, uint32_t element)
{
    m_list.start();
    if (!text.ok())
        return true;
    MarkupDocument& script = m_channel.script;
    int32_t max = -1;
    String value;
    if (script.get_attribute(element, String(u"max"), value, true) && !leading_number(value, max)) {
        script.set_error(SCRIPT_ERR_MAX);
        max = -1;
    }
    MarkupDocument feed;
    if (!parse_whole(text, feed, nullptr))
        return true;
    auto is = [&](uint32_t n, std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (named(feed, n, name))
                return true;
        return false;
    };
    auto children = [&](uint32_t n, std::initializer_list<const char*> names) {
        std::vector<uint32_t> out;
        const MarkupNode& e = feed.node_unchecked(n);
        for (uint32_t i = 0; i < e.child_count(); ++i)
            if (is(e.child(i), names))
                out.push_back(e.child(i));
        return out;
    };
    auto text_of = [&](uint32_t n) {
        String t;
        if (!feed.inner_text(n, t, CODEPAGE_UTF16, true))
            return std::u16string();
        std::u16string u = utf16_of(t);
        size_t a = u.find_first_not_of(u" \t\r\n");
        size_t b = u.find_last_not_of(u" \t\r\n");
        return a == std::u16string::npos ? std::u16string() : u.substr(a, b - a + 1);
    };
    uint32_t root = NO_NODE;
    for (uint32_t c : children(0, {"rss", "rdf:RDF", "feed"}))
        if (root == NO_NODE)
            root = c;
    for (uint32_t i = 1; root == NO_NODE && i < feed.node_count(); ++i)
        if (is(i, {"feed"}))
            root = i;
    if (root == NO_NODE)
        return true;
    std::vector<uint32_t> items;
    // RSS 2.0 keeps its items inside channel, RSS 1.0 puts them beside it under the root, and Atom
    // has entries under feed. Both places are gathered, the channel items first.
    for (uint32_t ch : children(root, {"channel"}))
        for (uint32_t it : children(ch, {"item"}))
            items.push_back(it);
    for (uint32_t it : children(root, {"item", "rss:item", "entry"}))
        items.push_back(it);
    for (uint32_t item : items) {
        // The limit counts stored entries, so items skipped below do not use it up. A max of 0
        // gives an empty list.
        if (max >= 0 && m_list.size() >= size_t(max))
            break;
        std::u16string url;
        for (uint32_t l : children(item, {"link", "rss:link", "url"})) {
            url = text_of(l);
            // Atom's link element has its address in href, while RSS has it as text. The first
            // candidate that gives an address wins.
            if (url.empty() && is(l, {"link"})) {
                String href;
                if (feed.get_attribute(l, String(u"href"), href, true))
                    url = utf16_of(href);
            }
            if (!url.empty())
                break;
        }
        std::vector<uint32_t> titles = children(item, {"title", "rss:title"});
        std::vector<uint32_t> descriptions
            = children(item, {"description", "rss:description", "content"});
        if (url.empty() && titles.empty())
            continue;
        UrlListEntry entry;
        entry.url = string_of(url);
        entry.link_text = string_of(titles.empty() ? u"" : text_of(titles[0]));
        entry.link_description = string_of(descriptions.empty() ? u"" : text_of(descriptions[0]));
        m_list.push_back(std::move(entry));
    }
    return m_list.empty();
}

// Queues the jobs for the element's addresses and returns how many it counted. The addresses come
// from the list an earlier action of the same element made, else from the url child. last_name,
// when given, receives the name of the last file, which "get" writes into the output.
int32_t ScriptInterpreter::queue_url_jobs(uint32_t element, int32_t action, String* last_name)
{
    MarkupDocument& script = m_channel.script;
    int32_t kind = action == ACT_FOLLOW      ? JOB_PAGE
        : action == ACT_GET                  ? JOB_FILE
        : action == ACT_INCLUDE              ? JOB_INCLUDE
        : action == ACT_USE_LINK_DESCRIPTION ? JOB_LINK_DESCRIPTION
                                             : -1;
    if (kind < 0) {
        script.set_error(INTERP_ERR_NO_JOB);
        return 0;
    }
    UrlList urls;
    // A list action that ran is binding even when it found nothing: the url child is not tried
    // then, and the empty list gives 0 without an error.
    if (m_list_ran) {
        urls = m_list;
    } else {
        String url;
        if (script_child_text(script, element, u"url", url) && !first_word(url).is_empty()) {
            UrlListEntry e;
            e.url = first_word(url);
            urls.push_back(std::move(e));
        }
    }
    if (urls.empty() && !m_list_ran) {
        script.set_error(INTERP_ERR_NO_URL);
        return 0;
    }
    String save_as;
    bool has_save_as = script.get_attribute(element, String(u"save-as"), save_as, true);
    int32_t queued = 0;
    PagePipeline pipeline(m_channel);
    for (const UrlListEntry& e : urls) {
        std::u16string link = utf16_of(e.url);
        std::u16string fragment;
        size_t hash = link.find(u'#');
        size_t query = link.find(u'?');
        if (hash != std::u16string::npos && (query == std::u16string::npos || hash < query))
            fragment = link.substr(hash + 1);
        String joined;
        if (!combine_url(m_base, e.url, joined, true)) {
            script.set_error(INTERP_ERR_JOIN);
            break;
        }
        if (kind == JOB_FILE && !has_save_as) {
            String reference = e.url;
            // Without save-as a file goes through the link table, which downloads it once and
            // gives it its name. A file that is already known counts as queued too, so its name
            // still reaches the output.
            if (pipeline.queue_image(m_context.page_index, m_base, reference)) {
                ++queued;
                if (last_name)
                    *last_name = reference;
            }
            continue;
        }
        if (kind == JOB_FILE && !is_safe_target_name(save_as)) {
            // A downloaded script may not write outside its item folder.
            script.set_error(PIPELINE_ERR_TARGET);
            continue;
        }
        NewsGrabber* grabber = m_channel.owner;
        FetchJob* job = grabber ? grabber->get_free_job(m_channel.index) : nullptr;
        if (!job) {
            script.set_error(INTERP_ERR_NO_JOB);
            break;
        }
        // These jobs do not pass through the link table, so the same address listed twice gives
        // two jobs. The context is copied with the current output position, and script_node is set
        // to this element, from which run_from starts when it is given this context.
        job->kind = kind;
        job->context = m_context;
        job->context.channel = m_channel.index;
        job->context.script_node = int32_t(element);
        job->url = string_of(without_fragment(utf16_of(joined)));
        job->fragment = string_of(fragment);
        job->user_agent = m_channel.user_agent;
        job->link_text = e.link_text;
        job->link_description = e.link_description;
        job->item_id = m_channel.item_id;
        if (kind == JOB_FILE) {
            job->target_name = save_as;
            if (last_name)
                *last_name = save_as;
        }
        grabber->add_thread(job);
        add_pending(m_channel, m_context.page_index);
        ++queued;
    }
    // The list is used up here while m_list_ran stays set, so a second queueing action on the same
    // element, as in "extract-url get follow", finds no address and queues nothing.
    m_list.start();
    return queued;
}

void ScriptInterpreter::download_site(uint32_t element)
{
    MarkupDocument& script = m_channel.script;
    String words;
    HtmlFilterOptions options;
    if (script.get_attribute(element, String(u"html-filter"), words, true))
        options = HtmlFilterOptions::from_words(words);
    // The filter words cannot switch these two on: pictures are fetched for get-pics="yes" alone,
    // and no_tags stays off.
    options.get_pics = false;
    options.no_tags = false;
    String pics;
    if (script.get_attribute(element, String(u"get-pics"), pics, true)
        && pics.equals_text_nocase(u"yes"))
        options.get_pics = true;
    String url;
    if (m_list_ran && !m_list.empty()) {
        url = m_list[0].url;
        m_list.start();
    } else {
        String text;
        if (script_child_text(script, element, u"url", text))
            url = first_word(text);
    }
    if (url.is_empty()) {
        script.set_error(INTERP_ERR_NO_URL);
        return;
    }
    int32_t levels = 3;
    String value;
    if (script.get_attribute(element, String(u"max-levels"), value, true)
        && !leading_number(value, levels))
        levels = 3;
    if (m_channel.owner)
        levels = std::min(levels, m_channel.owner->limits().site_levels);
    ScriptContext context = m_context;
    // process_site_page reads restrict-to from this element, so the job's context must carry its
    // number.
    context.script_node = int32_t(element);
    PagePipeline pipeline(m_channel);
    pipeline.queue_page_link(m_base, url, context, uint32_t(m_context.output_node), JOB_SITE_PAGE,
        levels, options.bits());
}

// State of one run_from call: the window, the running loops and the section being run. It holds
// references to the interpreter and the text, so it must not outlive them. run_from drives it:
// execute handles one element and returns the next node, and end_loops may send the walk back to a
// loop element.
struct ScriptInterpreter::Walk {
    ScriptInterpreter& in;
    TextScanner& text;
    bool fetched;
    MarkupDocument& script;
    TextWindow window;
    std::vector<LoopFrame> loops;
    bool produced = false;
    bool section_saved = false;
    ScriptContext section_context;
    uint32_t section_element = NO_NODE;
    bool skip_section = false;

    OutputPage* page() { return in.m_channel.page(in.m_context.page_index); }
    void tried()
    {
        if (OutputPage* p = page())
            p->tried = true;
    }
    void content()
    {
        produced = true;
        if (OutputPage* p = page())
            p->has_content = true;
    }
    bool skipping() const
    {
        // Skipping suppresses copies, jobs and output, but markers are still searched and the
        // cursor still moves, because the iterations before from must pass over their part of the
        // text.
        if (skip_section)
            return true;
        for (const LoopFrame& f : loops)
            if (f.skipping)
                return true;
        return false;
    }
    // The loop whose break element is node, if any, breaks: the walk goes
    // on after the loop element (NO_NODE when there is no such loop).
    uint32_t break_loop(uint32_t node)
    {
        // The search goes from the innermost loop outward. The frame is only marked here;
        // end_loops removes it and undoes the iteration once the walk has left the loop element.
        for (auto it = loops.rbegin(); it != loops.rend(); ++it)
            if (it->brk == node && !it->done) {
                it->done = true;
                it->broken = true;
                return it->loop;
            }
        return NO_NODE;
    }
    void undo_iteration(const LoopFrame& f)
    {
        GrabberChannel& ch = in.m_channel;
        while (ch.pages.size() > f.page_count && ch.pages.size() > 1)
            ch.pages.pop_back();
        OutputPage* p = ch.page(f.start.page_index);
        if (p && p->document) {
            MarkupDocument& doc = *p->document;
            // Only the tops of the new subtrees are removed. With a node count of 50 at the
            // iteration's start, node 50 under node 12 is removed, while node 51 under node 50 is
            // left to go with its parent.
            for (uint32_t i = doc.node_count(); i-- > f.node_count;) {
                const MarkupNode& n = doc.node_unchecked(i);
                if (n.kind != NODE_DELETED && n.parent < f.node_count && doc.valid(n.parent))
                    doc.remove_node(i, false);
            }
        }
        in.m_context = f.start;
    }
    void start_iteration(LoopFrame& f)
    {
        // Runs at the start of every iteration, before the loop element is copied; the copy then
        // lies past node_count and is undone with the rest.
        f.start = in.m_context;
        f.page_count = in.m_channel.page_count();
        OutputPage* p = page();
        f.node_count = p && p->document ? p->document->node_count() : 0;
    }

    std::vector<int32_t> actions_of(uint32_t node, bool& has_attribute)
    {
        std::vector<int32_t> list;
        String value;
        has_attribute = action_text(script, node, value);
        if (!has_attribute)
            return list;
        std::u16string u = utf16_of(value);
        size_t i = 0;
        while (i < u.size()) {
            while (i < u.size() && (u[i] == ' ' || u[i] == '\t' || u[i] == '\r' || u[i] == '\n'))
                ++i;
            size_t s = i;
            while (i < u.size() && u[i] != ' ' && u[i] != '\t' && u[i] != '\r' && u[i] != '\n')
                ++i;
            if (i == s)
                break;
            String word = string_of(u.substr(s, i - s));
            bool known = false;
            for (const ActionWord& w : ACTION_WORDS)
                if (word.equals_text_nocase(w.word)) {
                    list.push_back(w.code);
                    known = true;
                    break;
                }
            if (!known)
                script.set_condition(INTERP_COND_UNKNOWN_ACTION);
        }
        // A missing action attribute gives an empty list, which execute treats as plain output. An
        // attribute without a known word gives ACT_NONE instead, so such an element is neither
        // copied nor descended into.
        if (list.empty())
            list.push_back(ACT_NONE);
        return list;
    }

    // Runs the element's actions; the next node to visit.
    uint32_t execute(uint32_t node, uint32_t scope)
    {
        bool has_attribute = false;
        std::vector<int32_t> list = actions_of(node, has_attribute);
        bool section_pending = false;
        // An enewsitem that holds an extraction child acts as if "section" stood first among its
        // actions.
        if (named(script, node, "enewsitem")
            && script.child_element(node, String(u"extraction")) != NO_NODE) {
            list.insert(list.begin(), ACT_SECTION);
            section_pending = true;
        } else if (named(script, node, "xsl:stylesheet")) {
            list.insert(list.begin(), ACT_IGNORE);
        }
        // An element without actions is the script's own markup: it is copied as it is and the
        // walk goes into its children. The two wrapper elements are copied as well, which gives
        // their children a place to go, but they are marked for unwrapping.
        if (list.empty()) {
            if (!skipping()) {
                uint32_t copy = in.copy_output_element(node);
                if (copy != NO_NODE
                    && (named(script, node, "feedharbor-config")
                        || named(script, node, "extraction")))
                    page()->document->node(copy).mark = MARK_UNWRAP;
            }
            return next_node(script, node, true);
        }
        bool holds_section = false;
        // Looked up ahead, because the actions before "section" must already know that it comes:
        // "extract section" refuses the extract, and "section follow" refuses the follow.
        for (int32_t a : list)
            holds_section = holds_section || a == ACT_SECTION;
        // The children of an element with actions, such as begin, end or url, are its settings, so
        // by default they are not visited. "section" and "iterate" change that.
        bool section_ran = false, copied = false, skip_subtree = true, stop = false;
        bool list_empty = false, loop_broke = false, jumped = false;
        in.m_list_ran = false;
        uint32_t next = NO_NODE;
        // Called when an action fails. If the node is the break element of a running loop, the
        // remaining actions are dropped and the walk goes on after the loop; otherwise this does
        // nothing and the next action runs.
        auto broke = [&](uint32_t at) {
            uint32_t loop = break_loop(at);
            if (loop == NO_NODE)
                return;
            loop_broke = stop = jumped = true;
            next = next_node(script, loop, false);
        };
        for (size_t k = 0; k < list.size(); ++k) {
            int32_t a = list[k];
            if (stop) {
                if (!loop_broke)
                    script.set_condition(INTERP_COND_AFTER_STOP);
                break;
            }
            if ((holds_section && !section_ran && needs_section(a))
                || (section_ran && before_section_only(a))) {
                script.set_condition(INTERP_COND_REFUSED);
                continue;
            }
            if (produces_output(a) && !copied && a != ACT_ITERATE) {
                copied = true;
                if (!skipping() && in.copy_output_element(node) == NO_NODE)
                    break;
            }
            bool quiet = skipping();
            switch (a) {
            case ACT_FOLLOW:
            case ACT_USE_LINK_DESCRIPTION:
                tried();
                if (!quiet && !(in.m_list_ran && list_empty))
                    in.queue_url_jobs(node, a);
                // The rest of this scope is left to the fetched page, so the walk moves past the
                // scope's root. When that leads out of a running loop, end_loops can still start
                // the loop's next iteration.
                next = next_node(script, scope_root(script, node), false);
                stop = jumped = true;
                break;
            case ACT_GET: {
                tried();
                String name;
                if (!quiet && in.queue_url_jobs(node, a, &name) > 0) {
                    String escaped;
                    if (markup_escape(name, escaped, true))
                        (void)page()->document->add_text(
                            uint32_t(in.m_context.output_node), escaped, false);
                    content();
                }
                break;
            }
            case ACT_INCLUDE: {
                tried();
                ScriptContext before = in.m_context;
                if (!copied) {
                    copied = true;
                    if (!quiet)
                        in.copy_output_element(node);
                }
                if (quiet || in.queue_url_jobs(node, a) == 0) {
                    if (!quiet && in.m_context.output_node != before.output_node)
                        page()->document->remove_node(uint32_t(in.m_context.output_node), false);
                    in.m_context = before;
                    stop = true;
                }
                break;
            }
            case ACT_GOTO:
                // goto_marker, goto_scope and erase_range return true when they fail, the opposite
                // of extract_range.
                if (goto_marker(script, text, window, node))
                    broke(node);
                break;
            case ACT_GOTO_TOP:
                goto_top(text, window);
                break;
            case ACT_GOTO_SCOPE:
                if (goto_scope(script, text, window, node))
                    broke(node);
                break;
            case ACT_ERASE:
                if (erase_range(script, text, window, node))
                    broke(node);
                break;
            case ACT_EXTRACT:
            case ACT_EXTRACT_BLOCKS: {
                tried();
                String out;
                bool ok = a == ACT_EXTRACT ? in.extract_range(text, window, node, out)
                                           : in.extract_blocks(text, node, out);
                if (!ok) {
                    broke(node);
                    break;
                }
                if (!quiet) {
                    uint32_t copy = uint32_t(in.m_context.output_node);
                    MarkupDocument& doc = *page()->document;
                    (void)doc.set_attribute(copy, String(u"content"), String(u"raw-text"), false);
                    (void)doc.add_text(copy, out, false);
                    content();
                }
                break;
            }
            case ACT_EXTRACT_URL:
            case ACT_EXTRACT_BLOCKS_URL:
            case ACT_EXTRACT_RSS_URL: {
                bool empty = a == ACT_EXTRACT_URL
                    ? extract_url(in.m_channel, text, window, node, in.m_list)
                    : a == ACT_EXTRACT_BLOCKS_URL
                    ? extract_blocks_url(in.m_channel, text, node, in.m_list,
                        in.m_channel.owner ? &in.m_channel.owner->block_dtd() : nullptr)
                    : in.extract_rss_urls(text, node);
                // Set even when the list is empty, so that later actions do not fall back on the
                // url child. Found addresses count as something produced before anything is
                // fetched.
                in.m_list_ran = true;
                list_empty = empty;
                if (empty)
                    broke(node);
                else
                    produced = true;
                break;
            }
            case ACT_SECTION:
                section_ran = true;
                skip_subtree = false;
                // An item not requested is not run at all.
                skip_subtree = !start_section(node, section_pending);
                break;
            case ACT_ITERATE:
                // The walk comes back here for each further iteration. start_iteration must run
                // before the copy is made, so that a broken iteration takes its own copy of the
                // loop element back with it.
                skip_subtree = !start_loop(node);
                if (!skip_subtree)
                    start_iteration(loops.back());
                if (!skip_subtree && !copied) {
                    copied = true;
                    if (!skipping())
                        in.copy_output_element(node);
                }
                break;
            case ACT_IGNORE:
                stop = true;
                break;
            case ACT_WRITE:
                // Writes the found addresses themselves, made absolute, without fragments and with
                // one space between them. Those that cannot be joined are left out.
                if (in.m_list_ran && !list_empty && !quiet) {
                    std::u16string joined;
                    for (const UrlListEntry& e : in.m_list) {
                        String url;
                        if (!combine_url(in.m_base, e.url, url, true))
                            continue;
                        if (!joined.empty())
                            joined.push_back(u' ');
                        joined += without_fragment(utf16_of(url));
                    }
                    String escaped;
                    if (markup_escape(string_of(joined), escaped, true))
                        (void)page()->document->add_text(
                            uint32_t(in.m_context.output_node), escaped, false);
                    tried();
                    content();
                }
                break;
            case ACT_DOWNLOAD_SITE:
                tried();
                if (!quiet && !(in.m_list_ran && list_empty))
                    in.download_site(node);
                break;
            case ACT_EXTRACT_RSS_IMAGE: {
                tried();
                String url;
                if (!feed_image_url(text, url) && !quiet) {
                    uint32_t copy = uint32_t(in.m_context.output_node);
                    MarkupDocument& doc = *page()->document;
                    String escaped;
                    (void)doc.set_attribute(copy, String(u"content"), String(u"raw-text"), false);
                    if (markup_escape(url, escaped, true))
                        (void)doc.add_text(copy, escaped, false);
                    content();
                }
                break;
            }
            case ACT_USE_LINK_TEXT:
                if (in.m_link_text && !in.m_link_text->is_empty() && !quiet) {
                    tried();
                    uint32_t copy = uint32_t(in.m_context.output_node);
                    MarkupDocument& doc = *page()->document;
                    String escaped;
                    (void)doc.set_attribute(copy, String(u"content"), String(u"raw-text"), false);
                    if (markup_escape(*in.m_link_text, escaped, true))
                        (void)doc.add_text(copy, escaped, false);
                    content();
                }
                break;
            case ACT_NONE:
                break;
            default:
                script.set_error(INTERP_ERR_NO_JOB);
                break;
            }
        }
        if (jumped)
            return next;
        return next_node(script, node, !skip_subtree);
    }

    // False when the section's content is skipped.
    bool start_section(uint32_t node, bool pending)
    {
        GrabberChannel& ch = in.m_channel;
        // A section can start from the first page only. Inside another page it sets an error, and
        // the element is treated as plain markup whose children are still visited.
        if (in.m_context.page_index != 0) {
            script.set_error(INTERP_ERR_SECTION_PAGE);
            if (!skipping())
                in.copy_output_element(node);
            return true;
        }
        (void)pending;
        // Page 0 belongs to no item, so the page count less one is the index of the item about to
        // start: with three pages present it is item 2, counted from 0. An index past the end of
        // requested counts as not requested.
        uint32_t item = ch.page_count() - 1;
        bool requested = item < ch.requested.size() && ch.requested[item] == 1;
        // Saved before the section's page is started; run_from puts it back when the walk leaves
        // this element.
        section_context = in.m_context;
        section_saved = true;
        section_element = node;
        if (requested) {
            start_section_page(ch, node, in.m_context);
            return true;
        }
        skip_section_page(ch);
        skip_section = true;
        return false;
    }

    // A new loop or the next iteration of the loop at the top; false when
    // the loop's subtree is skipped.
    bool start_loop(uint32_t node)
    {
        // end_loops sent the walk back to this element: the frame and its count are kept, and the
        // next iteration begins.
        if (!loops.empty() && loops.back().loop == node)
            return true;
        LoopFrame f;
        f.loop = node;
        f.brk = loop_setup(script, node, f.from, f.max);
        if (f.brk == NO_NODE || f.max == 0)
            return false;
        f.skipping = f.from > 0;
        loops.push_back(f);
        return true;
    }

    // Ends the loops node is outside of; the loop element when one goes on.
    uint32_t end_loops(uint32_t node)
    {
        // NO_NODE lies outside every loop, so at the end of the walk the frames are closed one by
        // one, innermost first, unless one of them goes on.
        while (!loops.empty()
            && (node == NO_NODE || !inside_or_self(script, node, loops.back().loop))) {
            LoopFrame& f = loops.back();
            if (f.done_count < INT32_MAX)
                ++f.done_count;
            if (f.done_count >= f.from)
                f.skipping = false;
            // A from of 2 and a max of 3 give a limit of 5: two quiet iterations, then three with
            // output. The sum is made in 64 bits, so two large numbers cannot overflow.
            int64_t limit = f.max < 0 ? LOOP_ITERATIONS_CAP : int64_t(f.from) + f.max;
            bool more = !f.done && f.done_count < std::min<int64_t>(limit, LOOP_ITERATIONS_CAP);
            if (more)
                return f.loop;
            LoopFrame ended = f;
            loops.pop_back();
            if (ended.broken) {
                undo_iteration(ended);
                // The broken iteration has been counted as well. With a from of 2, a break in the
                // third iteration gives a done_count of 3, so the loop kept nothing and the
                // condition says so.
                if (ended.done_count <= ended.from + 1)
                    script.set_condition(INTERP_COND_LOOP_BROKEN_EARLY);
            }
        }
        return node;
    }
};

// Runs the script over one text. A context whose script_node is below zero starts at the script's
// root; otherwise the walk starts at that element and stays within its scope, apart from loops
// that go on. The link strings are kept by pointer, so they must stay alive for the whole run.
void ScriptInterpreter::run_from(TextScanner& text, const ScriptContext& context,
    const String& base_url, const String* link_text, const String* link_description, bool fetched)
{
    MarkupDocument& script = m_channel.script;
    m_channel.interpreted = true;
    m_base = base_url;
    m_link_text = link_text;
    m_link_description = link_description;
    m_context = context;
    m_context.channel = m_channel.index;
    bool first_call = context.page_index < 0;
    uint32_t start = context.script_node < 0 ? 0 : uint32_t(context.script_node);
    if (!script.valid(start))
        return;
    if (m_context.output_node < 0)
        m_context.output_node = 0;
    if (m_context.previous_script_node < 0)
        m_context.previous_script_node = int32_t(start);
    if (m_context.page_index < 0)
        m_context.page_index = 0;
    // In a resumed run the children of the starting element are the settings of the action that
    // queued the page, so the walk steps over them.
    uint32_t skip_root = first_call ? NO_NODE : start;
    uint32_t scope = scope_root(script, start);
    Walk walk {*this, text, fetched, script, {}, {}, false, false, {}, NO_NODE, false};
    text.save_position(walk.window);
    uint32_t node = next_node(script, start, true);
    // Every step moves forward or starts one of a loop's bounded
    // iterations; nested loops are bounded by the walk's step cap.
    for (uint64_t steps = 0; steps < WALK_STEPS_CAP; ++steps) {
        if (node == NO_NODE || !inside_or_self(script, node, scope)) {
            node = walk.end_loops(NO_NODE);
            if (node == NO_NODE)
                break;
        }
        // The context from outside the section comes back before the next loop iteration is
        // recorded, so that iteration starts from the outer page and not from the section's.
        if (walk.section_saved && !inside_or_self(script, node, walk.section_element)) {
            m_context = walk.section_context;
            walk.section_saved = false;
            walk.skip_section = false;
        }
        node = walk.end_loops(node);
        if (skip_root != NO_NODE && node != skip_root && script.is_inside(node, skip_root)) {
            node = next_node(script, node, false);
            continue;
        }
        const MarkupNode& n = script.node_unchecked(node);
        if (n.kind == NODE_ELEMENT) {
            node = walk.execute(node, scope);
            continue;
        }
        // A text goes with its element's copy (the script's own markup).
        if (n.kind == NODE_TEXT && !walk.skipping()
            && int32_t(n.parent) == m_context.previous_script_node) {
            OutputPage* p = walk.page();
            if (p && p->document)
                (void)p->document->add_text(
                    uint32_t(m_context.output_node), script.value_of(n), false);
        }
        node = next_node(script, node, false);
    }
    // produced is set by written content and by found addresses, but not by following a fixed url
    // child.
    if (fetched && !walk.produced)
        script.set_condition(INTERP_COND_NOTHING_PRODUCED);
}

} // namespace quil
