// Page, site and picture jobs through the link table, and fetched site pages.
#include "services/news/page_pipeline.h"

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/html_filter.h"
#include "services/news/news_grabber.h"
#include "services/web_address.h"

namespace quil {

namespace {

// The text after the first '#', none when a '?' comes first.
bool fragment_of(const std::u16string& link, std::u16string& fragment)
{
    size_t hash = link.find(u'#');
    size_t query = link.find(u'?');
    // With "a#b?c" the '#' comes first and the fragment is "b?c"; with "a?x=1#b" the function
    // fails. On failure fragment keeps its old value, and "a#" succeeds with an empty one.
    if (hash == std::u16string::npos || (query != std::u16string::npos && query < hash))
        return false;
    fragment = link.substr(hash + 1);
    return true;
}

// Joins link to base and accepts the result when web_origin can read an origin from it. out is
// written on success alone, so a caller must test the result before it uses the URL as a key in
// the link table.
bool absolute_url(const String& base, const String& link, String& out)
{
    String joined;
    if (!combine_url(base, link, joined, true))
        return false;
    std::u16string u = utf16_of(joined);
    WebOrigin origin;
    if (!web_origin(u, origin))
        return false;
    out = string_of(u);
    return true;
}

// Only what the fetch body can fetch is followed.
bool is_fetchable(const String& url)
{
    WebOrigin origin;
    return web_origin(utf16_of(url), origin)
        && (origin.scheme == u"http" || origin.scheme == u"https" || origin.scheme == u"ftp");
}

bool starts_with_nocase(const std::u16string& text, const std::u16string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t a = text[i], b = prefix[i];
        // Letter case is folded for A to Z alone; other characters must match exactly. An empty
        // prefix skips the loop and matches any text.
        if (a >= 'A' && a <= 'Z')
            a = char16_t(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

std::u16string first_word_of(const String& text)
{
    return utf16_of(first_word(text));
}

} // namespace

bool is_safe_target_name(const String& name)
{
    std::u16string u = utf16_of(name);
    if (u.empty() || u.size() > 255 || u == u"." || u == u"..")
        return false;
    for (char16_t c : u)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    // Two dots in a row are refused anywhere, so "a..b.jpg" fails although it holds no separator.
    return u.find(u"..") == std::u16string::npos;
}

// Takes a free job for this channel and fills in what page, site and picture jobs share. Null
// means there was no grabber or no free job, with the error already set on the script. The job is
// not started here: the caller adds its own fields, then calls add_thread and add_pending.
FetchJob* PagePipeline::new_job(int32_t kind, const ScriptContext& context, const String& url)
{
    NewsGrabber* grabber = m_channel.owner;
    FetchJob* job = grabber ? grabber->get_free_job(m_channel.index) : nullptr;
    if (!job) {
        m_channel.script.set_error(PIPELINE_ERR_NO_JOB);
        return nullptr;
    }
    job->kind = kind;
    job->context = context;
    job->context.channel = m_channel.index;
    job->url = url;
    job->fragment = String(u"");
    job->user_agent = m_channel.user_agent;
    job->item_id = m_channel.item_id;
    return job;
}

PagePipeline::Queued PagePipeline::queue_page_link(const String& base, const String& link,
    const ScriptContext& context, uint32_t output_node, int32_t kind, int32_t depth,
    int32_t filter_bits)
{
    Queued out;
    String url;
    if (!absolute_url(base, link, url))
        return out;
    LinkTable& table = m_channel.link_table;
    // At depth 0 a URL the table does not know is not registered, so the site walk ends there. A
    // known URL passes, because a link to it can still be turned into a link inside the book.
    if (kind == JOB_SITE_PAGE && depth <= 0 && !table.find(url))
        return out;
    bool is_new = false;
    PageLinks* entry = table.add_url(url, context.page_index, is_new);
    if (!entry)
        return out;
    // From here on the result carries the entry even when no job gets queued, so the caller can
    // point its link at a page that was registered earlier.
    out.entry = entry;
    std::u16string fragment;
    if (fragment_of(utf16_of(link), fragment))
        out.anchor = entry->add_anchor(string_of(fragment));
    else
        out.anchor = entry->add_anchor(String(u""));
    if (!is_new || !is_fetchable(url))
        return out;
    OutputPage* page = m_channel.page(context.page_index);
    if (!page || !page->document) {
        m_channel.script.set_error(PIPELINE_ERR_NO_JOB);
        return out;
    }
    FetchJob* job = new_job(kind, context, url);
    if (!job)
        return out;
    job->filter_bits = filter_bits;
    if (kind == JOB_FILE) {
        job->target_name = image_name(url, entry, out.anchor);
        job->depth = 0;
    } else {
        // The depth counts down per level: a download with 3 levels queues its first page with
        // depth 2, that page's links get 1 and theirs get 0. A page with depth 0 is fetched, but
        // new links on it are not.
        job->depth = depth > 0 ? depth - 1 : 0;
        // The page element is made before the fetch, so its place in the document follows the
        // order of the links and not the order in which jobs finish. If it cannot be made, the
        // index -1 makes process_site_page refuse the job.
        uint32_t element = page->document->add_closed_element(output_node, String(u"page"));
        job->context.page_element = element == NO_NODE ? -1 : int32_t(element);
    }
    m_channel.owner->add_thread(job);
    add_pending(m_channel, context.page_index);
    return out;
}

bool PagePipeline::queue_image(int32_t page, const String& base, String& reference)
{
    String url;
    if (!absolute_url(base, reference, url) || !is_fetchable(url))
        return false;
    bool is_new = false;
    PageLinks* entry = m_channel.link_table.add_url(url, page, is_new);
    if (!entry)
        return false;
    std::u16string fragment;
    Anchor* anchor = fragment_of(utf16_of(reference), fragment)
        ? entry->add_anchor(string_of(fragment))
        : entry->add_anchor(String(u""));
    // Every reference to the picture names the file of its first download.
    String name = image_name(url, entry, entry->anchors.count() ? &entry->anchors.at(0) : anchor);
    if (is_new) {
        ScriptContext context;
        context.page_index = page;
        FetchJob* job = new_job(JOB_FILE, context, url);
        if (!job)
            return false;
        job->target_name = name;
        m_channel.owner->add_thread(job);
        add_pending(m_channel, page);
    }
    // Set last, so every path that returns false leaves the reference as the caller gave it.
    reference = name;
    return true;
}

void PagePipeline::process_site_page(
    const String& text, FetchJob& job, const String& base, int32_t filter_bits)
{
    OutputPage* page = m_channel.page(job.context.page_index);
    MarkupDocument* doc = page ? page->document.get() : nullptr;
    if (!doc || job.context.page_element < 0 || !doc->valid(uint32_t(job.context.page_element))) {
        m_channel.script.set_error(PIPELINE_ERR_NO_JOB);
        return;
    }
    uint32_t page_element = uint32_t(job.context.page_element);
    // Pages found on this one are added under its parent, as siblings, so a site gives a flat list
    // of page elements however deep its links go.
    uint32_t level = doc->node_unchecked(page_element).parent;
    String restrict_text;
    bool restricted = job.context.script_node >= 0
        && script_child_text(
            m_channel.script, uint32_t(job.context.script_node), u"restrict-to", restrict_text);
    std::u16string restrict_to = utf16_of(restrict_text);

    MarkupDocument fetched;
    HtmlDtd* dtd = m_channel.owner ? &m_channel.owner->site_dtd() : nullptr;
    fetched.set_dtd(dtd);
    fetched.set_parse_mode(PARSE_XML);
    String source = text;
    (void)source.to_utf16();
    bool parsed = !fetched.parse(source);

    bool is_new = false;
    PageLinks* own = m_channel.link_table.add_url(job.url, job.context.page_index, is_new);
    String title;
    if (parsed) {
        uint32_t count = fetched.node_count();
        // Node 0 is the root and is passed over. The count is read once, so nodes that
        // set_attribute may append during the loop are not visited.
        for (uint32_t i = 1; i < count; ++i) {
            const MarkupNode& n = fetched.node_unchecked(i);
            if (n.kind != NODE_ELEMENT)
                continue;
            if (fetched.value_is(n, "title")) {
                String t;
                if (title.is_empty() && fetched.inner_text(i, t, CODEPAGE_UTF16, true)
                    && !t.is_empty())
                    title = t;
                continue;
            }
            if (!fetched.value_is(n, "a"))
                continue;
            String value;
            if (fetched.get_attribute(i, String(u"href"), value, true)) {
                String link = string_of(first_word_of(value));
                String absolute;
                bool joined = combine_url(base, link, absolute, true);
                bool follow = joined && is_fetchable(absolute)
                    && (!restricted || starts_with_nocase(utf16_of(absolute), restrict_to));
                // A web link that lies outside restrict-to, or that got no entry because the depth
                // is used up, ends with this fixed target instead of its address.
                String target(u"#anchor");
                if (follow) {
                    // job.depth is passed as it stands, since queue_page_link does the
                    // subtraction. The anchor is used at once, because the entry's next anchor can
                    // make the pointer invalid.
                    Queued q = queue_page_link(
                        base, link, job.context, level, JOB_SITE_PAGE, job.depth, job.filter_bits);
                    if (q.entry && q.anchor)
                        target = string_of(u"#" + utf16_of(anchor_name(q.entry, q.anchor)));
                }
                // Other schemes (mailto) stay for the filter to judge.
                if (follow || !joined || is_fetchable(absolute))
                    (void)fetched.set_attribute(i, String(u"href"), target, true);
            }
            String external;
            // A name that comes with an "external" attribute is kept as written; the others get
            // item-wide names, so equal names on two pages do not clash.
            if (own && fetched.get_attribute(i, String(u"name"), value, true)
                && !fetched.get_attribute(i, String(u"external"), external, false)) {
                Anchor* a = own->add_anchor(first_word(value));
                if (a)
                    (void)fetched.set_attribute(i, String(u"name"), anchor_name(own, a), true);
            }
        }
    }
    if (!title.is_empty()) {
        uint32_t t = doc->add_closed_element(page_element, String(u"title"));
        if (t != NO_NODE) {
            (void)doc->set_attribute(t, String(u"content"), String(u"raw-text"), false);
            (void)doc->add_text(t, title, true);
        }
    }
    String body;
    // The links and names rewritten above exist only in the parsed document, so it is handed to
    // the filter. When parsing failed, the filter gets null there and has the raw text alone to
    // work from.
    HtmlFilter::apply(&text, parsed ? &fetched : nullptr, body, nullptr, filter_bits, this,
        job.context.page_index, base, dtd);
    uint32_t b = doc->add_closed_element(page_element, String(u"body"));
    if (b != NO_NODE) {
        (void)doc->set_attribute(b, String(u"content"), String(u"raw-text"), false);
        if (!body.is_empty())
            (void)doc->add_text(b, body, false);
    }
    if (!body.is_empty())
        page->has_content = true;
    uint32_t a = doc->add_closed_element(page_element, String(u"anchor"));
    if (a != NO_NODE && own && own->anchors.count())
        (void)doc->add_text(a, anchor_name(own, &own->anchors.at(0)), true);
}

} // namespace quil
