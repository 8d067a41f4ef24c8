// The document source over a server page's output, the page document of a
// server page and the road that opens one.
#include "browser/server_page_document.h"

#include "bookfile/oeb_link.h"
#include "database/book_database.h"
#include "layout/html_content_document.h"
#include "layout/page_formatter.h"

#include <algorithm>
#include <new>

namespace quil {

namespace {

// The title of a page head: the text of its first <title> element, read
// from the first chunks only (a head comes first).
constexpr uint32_t HEAD_CHARS = 4096;

bool equal_fold_ascii(const char16_t* a, const char16_t* b, uint32_t n)
{
    // Folds only the first text, so the second must already be lower case, as the literals passed
    // here are. Both must have n readable characters; callers check the length first.
    for (uint32_t i = 0; i < n; ++i) {
        char16_t x = a[i] >= u'A' && a[i] <= u'Z' ? char16_t(a[i] + 32) : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

// The value of an attribute inside a tag's text (quoted with either mark,
// or bare up to a blank); false when the tag has none.
bool attribute_of(const char16_t* tag, uint32_t length, const char16_t* name, SharedWString& out)
{
    const uint32_t n = uint32_t(std::char_traits<char16_t>::length(name));
    // Starts at 1 because a name counts only after a blank, which keeps "name" from matching
    // inside "filename". The bound also leaves one character readable after the equals sign.
    for (uint32_t i = 1; i + n + 1 < length; ++i) {
        const char16_t before = tag[i - 1];
        if ((before != u' ' && before != u'\t' && before != u'\n' && before != u'\r')
            || !equal_fold_ascii(tag + i, name, n) || tag[i + n] != u'=')
            continue;
        uint32_t from = i + n + 1;
        char16_t quote = tag[from] == u'"' || tag[from] == u'\'' ? tag[from] : 0;
        if (quote)
            ++from;
        // An unquoted value ends at a space or a slash, or where the tag's text ends. For
        // name="ab" the copy starts past the opening mark and takes two characters.
        uint32_t to = from;
        while (to < length && (quote ? tag[to] != quote : tag[to] != u' ' && tag[to] != u'/'))
            ++to;
        out = SharedWString(tag + from, to - from);
        return true;
    }
    return false;
}

} // namespace

// ---- the source ----

ServerPageDocument::~ServerPageDocument() = default;

// Takes over the host and keeps the page text's source for link targets and the contents tree.
// Output written before binding is taken at once; an unfinished run keeps its host, and pull()
// steps it when a reader needs more.
void ServerPageDocument::bind_run(
    std::unique_ptr<ServerPageHost> host, DocumentSource* underlying, bool finished)
{
    m_underlying = underlying;
    m_host = std::move(host);
    m_taken = 0;
    // -1 means no frameset was found, and tree_node_at() then answers false.
    m_frameset_offset = -1;
    if (m_host && !m_host->frameset_name().is_empty() && m_underlying) {
        LinkTarget target;
        const SharedWString& name = m_host->frameset_name();
        if (m_underlying->resolve_target(name.chars(), name.length(), 0, 0, target)
            && target.position >= 0)
            m_frameset_offset = target.position;
    }
    // Set before take_output(), which may itself end the page; the other order would overwrite
    // that. Without a host the page counts as finished, so pull() is not reached with a null host.
    m_finished = finished || !m_host;
    if (m_host)
        take_output();
    if (m_finished)
        m_host.reset();
}

bool ServerPageDocument::append_text(const SharedWString& text)
{
    return append_chunk(text);
}

// Appends text so that chunks lie end to end: each starts at the total so far. Empty text adds no
// chunk and succeeds. On failure, the windows already added stay.
bool ServerPageDocument::append_chunk(const SharedWString& text)
{
    // Long writes are cut into windows the readers can take.
    for (uint32_t at = 0; at < text.length(); at += SERVER_PAGE_WINDOW) {
        const uint32_t n = std::min(SERVER_PAGE_WINDOW, text.length() - at);
        // The sum is made in 64 bits so it cannot wrap. The total stays below UINT32_MAX because
        // text_length() uses that value for a length not yet known.
        if (uint64_t(m_total) + n >= UINT32_MAX)
            return false;
        Chunk chunk;
        chunk.start = m_total;
        chunk.text.assign_substring(text, at, n);
        if (chunk.text.length() != n || m_chunks.append(chunk) < 0)
            return false;
        m_total += n;
    }
    return true;
}

// The host's output is a growing list; m_taken remembers how many entries were already copied, so
// each call takes only the new ones.
void ServerPageDocument::take_output()
{
    const ChunkArray<SharedWString>& output = m_host->output();
    for (; m_taken < output.count(); ++m_taken)
        if (!append_chunk(output[m_taken])) {
            // What cannot be kept ends the page where it is.
            m_finished = true;
            return;
        }
}

// Runs the page one step further. Needs a live host, so callers test m_finished before each call.
void ServerPageDocument::pull()
{
    bool finished = false;
    const int32_t status = m_host->step(finished);
    // Taken before the status is looked at, so text written by a failing or final step is kept.
    // The host can then go, since the chunks hold the text.
    take_output();
    if (finished || status)
        m_finished = true;
    if (m_finished)
        m_host.reset();
}

// Runs the page only as far as the offset asked for. The block is the whole chunk holding the
// offset and starts at the chunk's start, not at the offset. Its data points into the chunk's
// text, which this document owns.
bool ServerPageDocument::get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw)
{
    while (!m_finished && offset >= m_total)
        pull();
    if (offset >= m_total || m_chunks.is_empty())
        return false;
    // Reading mostly moves forward, so the search resumes at the last chunk served; an offset
    // before that chunk restarts it from the first.
    uint32_t i = m_cached_chunk < m_chunks.count() && m_chunks[m_cached_chunk].start <= offset
        ? m_cached_chunk
        : 0;
    // Stops at the last chunk starting at or before the offset: with starts 0, 100 and 250, offset
    // 120 gives chunk 1.
    while (i + 1 < m_chunks.count() && m_chunks[i + 1].start <= offset)
        ++i;
    m_cached_chunk = i;
    const Chunk& chunk = m_chunks[i];
    *block = TextBlock();
    block->start = chunk.start;
    block->absolute_start = chunk.start;
    block->data = reinterpret_cast<const uint8_t*>(chunk.text.chars());
    block->length = chunk.text.length();
    block->source_length = uint16_t(chunk.text.length());
    // Ids count from 1 and stay at 0xFFFF for the chunks beyond that.
    block->id = uint16_t(std::min<uint32_t>(i + 1, 0xFFFF));
    return true;
}

uint32_t ServerPageDocument::text_length()
{
    // Does not run the page: while it is unfinished the answer is UINT32_MAX.
    return m_finished ? m_total : UINT32_MAX;
}

void ServerPageDocument::read_head()
{
    if (m_head_read)
        return;
    // Set before the work, so a failed attempt is not repeated; the title and entries then stay
    // empty.
    m_head_read = true;
    // The head comes first: the run goes on until it has written that much.
    while (!m_finished && m_total < HEAD_CHARS)
        pull();
    // The chunks are joined first because a tag may begin in one and end in the next.
    SharedWString head;
    for (uint32_t i = 0; i < m_chunks.count() && head.length() < HEAD_CHARS; ++i)
        if (!head.append(m_chunks[i].text))
            return;
    const char16_t* p = head.chars();
    const uint32_t n = std::min(head.length(), HEAD_CHARS);
    for (uint32_t i = 0; p && i < n; ++i) {
        if (p[i] != u'<')
            continue;
        // Nothing after the head's end is looked at, so tags in the body add no title or entries.
        if (i + 7 <= n && equal_fold_ascii(p + i, u"</head>", 7))
            break;
        // With <title>Ab</title> at 0, end moves from 7 to 9 and characters 7 and 8 become the
        // title. Without a closing tag in the part read, the title stays empty.
        if (m_title.is_empty() && i + 7 <= n && equal_fold_ascii(p + i, u"<title>", 7)) {
            uint32_t end = i + 7;
            while (end + 8 <= n && !equal_fold_ascii(p + end, u"</title>", 8))
                ++end;
            if (end + 8 <= n)
                m_title.assign_between(head, i + 7, end);
            continue;
        }
        if (i + 6 <= n && equal_fold_ascii(p + i, u"<meta ", 6)) {
            uint32_t end = i + 6;
            while (end < n && p[end] != u'>')
                ++end;
            HeadMeta meta;
            // An entry is kept only when both attributes are present; content may be an empty
            // text.
            if (attribute_of(p + i, end - i, u"name", meta.name)
                && attribute_of(p + i, end - i, u"content", meta.content))
                m_meta.push_back(meta);
            // Continues after the tag, so a "<" inside an attribute value is not taken for a new
            // tag.
            i = end;
        }
    }
}

bool ServerPageDocument::title(SharedWString& text)
{
    read_head();
    if (m_title.is_empty())
        return false;
    text = m_title;
    return true;
}

int32_t ServerPageDocument::info_value(int32_t n)
{
    switch (n) {
    case 4:
        return -1;
    case 3:
        return 1; // one title
    case 2:
        read_head();
        return int32_t(m_meta.size());
    default:
        return 0;
    }
}

bool ServerPageDocument::has_list(int32_t kind)
{
    return kind == ANSWER_META_ENTRIES && list_count(kind) > 0;
}

int32_t ServerPageDocument::list_count(int32_t kind)
{
    if (kind != ANSWER_META_ENTRIES)
        return 0;
    read_head();
    return int32_t(m_meta.size());
}

bool ServerPageDocument::list_item(uint32_t index, int32_t kind, LinkTarget& item)
{
    // Fills both the title and the entries, so either kind can be asked for first.
    read_head();
    if (kind == ANSWER_META_ENTRIES && index < m_meta.size()) {
        item = LinkTarget();
        item.kind = ANSWER_META_ENTRIES;
        item.type = m_meta[index].name;
        item.title = m_meta[index].content;
        return true;
    }
    if (kind == ANSWER_TITLE && index == 0 && !m_title.is_empty()) {
        item = LinkTarget();
        item.kind = ANSWER_TITLE;
        item.type = SharedWString(u"title", 5);
        item.title = m_title;
        item.position = 0;
        return true;
    }
    return false;
}

bool ServerPageDocument::resolve_target(
    const char16_t* text, uint32_t length, int32_t kind, int32_t extra, LinkTarget& target)
{
    if (!m_underlying)
        return false;
    return DocumentSource::resolve_target(text, length, kind, extra, target);
}

// The whole page stands at one place in the contents tree, that of its frameset in the underlying
// text. Each position therefore gets the same node.
bool ServerPageDocument::tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
    uint32_t previous_position, uint32_t* range)
{
    if (m_frameset_offset < 0 || !m_underlying)
        return false;
    // UINT32_MAX as previous position means there was none, so only a first query reports a
    // change.
    if (changed)
        *changed = previous_position == UINT32_MAX;
    if (range) {
        range[0] = 0;
        range[1] = text_length();
    }
    // The change flag and range are not asked of the underlying source, since its range would
    // count in its own text and not in this page's.
    return m_underlying->tree_node_at(
        uint32_t(m_frameset_offset), cursor, nullptr, UINT32_MAX, nullptr);
}

// ---- the page document ----

ScriptPageDocument::ScriptPageDocument(
    std::unique_ptr<ServerPageDocument> source, PageDocument* holder)
    : m_source(std::move(source))
    , m_holder(holder)
{
}

ScriptPageDocument::~ScriptPageDocument() = default;

// Both results are cleared first and handed out only when everything was made, so a failure leaves
// nulls and frees what was built. The content reads from m_source, which this document keeps
// owning. The pair goes back through release_formatter().
bool ScriptPageDocument::make_formatter(
    ContentDocument** content, PageFormatter** formatter, int32_t mode)
{
    *content = nullptr;
    if (formatter)
        *formatter = nullptr;
    std::unique_ptr<ContentDocument> document(new (std::nothrow) HtmlContentDocument());
    std::unique_ptr<PageFormatter> made;
    if (formatter)
        made.reset(new (std::nothrow) PageFormatter());
    if (!m_source || !document || (formatter && !made))
        return false;
    document->attach(m_source.get(), uint32_t(mode));
    if (formatter) {
        made->attach_document(document.get());
        *formatter = made.release();
    }
    *content = document.release();
    return true;
}

void ScriptPageDocument::release_formatter(ContentDocument* content, PageFormatter* formatter)
{
    if (formatter) {
        // Detached first, because the formatter still refers to the content deleted below. Either
        // argument may be null.
        formatter->attach_document(nullptr);
        delete formatter;
    }
    if (content) {
        content->release_buffers();
        delete content;
    }
}

// The run supplies only text; data parts, tables and indexes come from the holder here and in the
// methods below. Without a holder the answer is false or null.
bool ScriptPageDocument::provides_data()
{
    return m_holder && m_holder->provides_data();
}

Ref<DataSource> ScriptPageDocument::open_part(const SharedWString& text, int32_t flag)
{
    return m_holder ? m_holder->open_part(text, flag) : nullptr;
}

Ref<DataSource> ScriptPageDocument::open_sub_table_in(const SharedWString& text, int32_t selector)
{
    return m_holder ? m_holder->open_sub_table_in(text, selector) : nullptr;
}

Ref<BookDatabase> ScriptPageDocument::open_index(int32_t kind, int32_t* record)
{
    return m_holder ? m_holder->open_index(kind, record) : nullptr;
}

Ref<BookDatabase> ScriptPageDocument::open_index_at(int32_t record)
{
    return m_holder ? m_holder->open_index_at(record) : nullptr;
}

Ref<BookDatabase> ScriptPageDocument::open_index_by_pair(const SharedWString& name, int32_t mode)
{
    return m_holder ? m_holder->open_index_by_pair(name, mode) : nullptr;
}

// ---- opening ----

bool same_server_page(const SharedWString& a, const SharedWString& b)
{
    // Only the part before the query counts: "a.asp?x=1" and "a.asp?y=2" are both compared over 5
    // characters and match. Case matters.
    uint32_t qa = a.length();
    uint32_t qb = b.length();
    a.find_char(u'?', qa);
    b.find_char(u'?', qb);
    return qa == qb && (qa == 0 || std::equal(a.chars(), a.chars() + qa, b.chars()));
}

namespace {

// A redirect text resolved against the link of the page that gave it; the
// text itself when the link does not parse.
SharedWString resolve_redirect(const SharedWString& target, const SharedWString& current)
{
    OebLink base;
    OebLink resolved;
    SharedWString out;
    if (base.parse(current, true) && resolved.resolve(target, base) && resolved.compose(out, true))
        return out;
    return target;
}

// Runs the page, follows its redirects to itself, and wraps the result in a document. A redirect
// to another page is returned for the caller to open, with no document.
ServerPageOpening run_page(int32_t status, std::unique_ptr<ServerPageHost> host,
    const SharedWString& link_text, PageDocument* page)
{
    ServerPageOpening opening;
    opening.status = status;
    if (status || !host)
        return opening;
    SharedWString link = link_text;
    int32_t run_status = host->run();
    for (uint32_t restarts = 0;; ++restarts) {
        SharedWString target;
        // A run still in progress is not asked for a redirect; it is shown and continued by the
        // source as it is read.
        if (host->run_in_progress() || !host->redirect_target(target))
            break;
        SharedWString resolved = resolve_redirect(target, link);
        if (!same_server_page(resolved, link)) {
            opening.redirected = true;
            opening.redirect = resolved;
            return opening;
        }
        // A page that keeps sending itself back is shown as it stands.
        if (restarts >= SERVER_PAGE_MAX_RESTARTS)
            break;
        // Updated before the restart, so a further relative redirect resolves against the new link
        // and the document is named after it.
        link = resolved;
        if ((run_status = host->restart_run(link)))
            break;
        run_status = host->run();
    }
    // May be nonzero although a document follows: output written before an error is still shown.
    opening.status = run_status;
    // Read now, because the host is moved into the source below.
    const bool finished = !host->run_in_progress();
    std::unique_ptr<ServerPageDocument> source(new (std::nothrow) ServerPageDocument());
    if (!source) {
        opening.status = SS_NO_MEMORY;
        return opening;
    }
    // Kept because the document takes over the source before the run is bound to it.
    ServerPageDocument* raw = source.get();
    Ref<ScriptPageDocument> document = Ref<ScriptPageDocument>::adopt(
        new (std::nothrow) ScriptPageDocument(std::move(source), page));
    if (!document) {
        opening.status = SS_NO_MEMORY;
        return opening;
    }
    raw->bind_run(std::move(host), page ? page->source() : nullptr, finished);
    // The document stands for the link that was run (after redirects).
    OebLink shown;
    if (shown.parse(link, true))
        document->set_link(shown);
    else if (page)
        document->set_link(page->link());
    opening.document = document;
    return opening;
}

} // namespace

ServerPageOpening open_server_page(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* page, const ScriptReference& reference)
{
    std::unique_ptr<ServerPageHost> host;
    int32_t status = cache.open_page_run(link_text, page, reference, host);
    return run_page(status, std::move(host), link_text, page);
}

bool script_reference_of(const LinkTarget& target, ScriptReference& out)
{
    const int32_t type = target.extra[1];
    if (type != ScriptReference::PAGE_TEXT && type != ScriptReference::STORED_PROGRAM)
        return false;
    // Position is the script's start and extra[0] its length; negative values are refused, leaving
    // out untouched.
    if (target.position < 0 || target.extra[0] < 0)
        return false;
    out = ScriptReference();
    out.kind = type;
    out.start = uint32_t(target.position);
    // Added in 64 bits so two large values cannot overflow: position 100 with length 50 gives the
    // range 100 to 150.
    out.end = uint32_t(std::min<int64_t>(int64_t(target.position) + target.extra[0], UINT32_MAX));
    return true;
}

ServerPageOpening open_inner_server_page(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* container, const SharedWString& inner_path)
{
    LinkTarget target;
    ScriptReference reference;
    // No container, an unknown path and a target that is no script all give the same status,
    // before the cache is asked for a run.
    if (!container || !container->locate_path(inner_path, target)
        || !script_reference_of(target, reference)) {
        ServerPageOpening none;
        none.status = SS_NOT_IMPLEMENTED;
        return none;
    }
    return open_server_page(cache, link_text, container, reference);
}

ServerPageOpening open_server_page_text(ServerPageCache& cache, const SharedWString& link_text,
    PageDocument* page, const char16_t* text, uint32_t length)
{
    std::unique_ptr<ServerPageHost> host;
    // Differs from open_server_page() only in that the script text is passed in directly;
    // redirects and errors are handled alike in run_page().
    int32_t status = cache.open_page_text(link_text, page, text, length, host);
    return run_page(status, std::move(host), link_text, page);
}

} // namespace quil
