// The grabber's run: items started on the three channels, each finished job
// handled by its kind (pages interpreted, site pages processed, includes
// merged, files stored inside the item folder), and finished channels
// written, built and given the next item.
#include "core/files/path_text.h"
#include "core/text/code_page.h"
#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "platform/sys/save_file.h"
#include "services/news/grabber_script.h"
#include "services/news/news_grabber.h"
#include "services/news/page_pipeline.h"
#include "services/news/script_interpreter.h"

#include <vector>

namespace quil {

namespace {

// The job's answer as bytes; false when it cannot be read.
bool read_answer(FetchJob& job, std::vector<uint8_t>& bytes)
{
    Win32File& f = job.output_file;
    if (!f.is_open())
        return false;
    uint32_t size = f.file_size();
    bytes.resize(size);
    if (f.seek(0, 0) < 0)
        return false;
    // An empty answer is a success with no bytes; a short read is a failure, with the bytes cut to
    // what arrived.
    uint32_t got = size ? f.read(bytes.data(), size) : 0;
    bytes.resize(got);
    return got == size;
}

// A fetched page as UTF-16: its encoding from a meta charset, else from
// its XML declaration, else the system code page (condition 42 on the
// grabber for a charset that is not known).
String page_text(NewsGrabber& grabber, const std::vector<uint8_t>& bytes)
{
    // The bytes go in undecoded (CODEPAGE_UNKNOWN), so that the page can be searched for the name
    // of its own encoding before apply_encoding_status() acts on it.
    String text;
    text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UNKNOWN);
    text.select_all();
    int32_t status;
    {
        MarkupDocument probe;
        probe.set_parse_mode(PARSE_HTML_HEAD);
        text.set_cursor(NO_POSITION, 1);
        (void)probe.parse(text);
        status = probe.detect_meta_charset(text);
        // The HTML5 form, <meta charset="...">.
        String name;
        // Node 0 is the root, so the search starts at 1. It ends at the first meta whose charset
        // gives a status other than MARKUP_COND_NO_ENCODING.
        for (uint32_t i = 1; status == MARKUP_COND_NO_ENCODING && i < probe.node_count(); ++i) {
            if (probe.node_unchecked(i).kind == NODE_ELEMENT
                && probe.value_is(probe.node_unchecked(i), "meta")
                && probe.get_attribute(i, String(u"charset"), name, false)) {
                // The value as read, in the page's own bytes.
                name.select_all();
                status = MarkupDocument::charset_to_code_page(text, name);
            }
        }
    }
    if (status == MARKUP_COND_NO_ENCODING) {
        MarkupDocument probe;
        probe.set_parse_mode(PARSE_XML_PROLOG);
        text.set_cursor(NO_POSITION, 1);
        text.select_all();
        (void)probe.parse(text);
        status = probe.detect_declared_encoding(text);
    }
    apply_encoding_status(&grabber, status, text);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    return text;
}

// The base URL of a page: its base element's first word, else where the
// answer came from.
String base_of(const String& text, const FetchJob& job)
{
    MarkupDocument head;
    head.set_parse_mode(PARSE_HTML_HEAD);
    String scan = text;
    scan.set_cursor(NO_POSITION, 1);
    (void)head.parse(scan);
    String href;
    if (head.base_href(href)) {
        String word = first_word(href);
        if (!word.is_empty())
            return word;
    }
    return job.final_url.is_empty() ? job.url : job.final_url;
}

// An included file is fetched XML: its own content="raw-text" marks would
// make the book carry its texts as markup unfiltered. The marks go and the
// texts they held stay as text, escaped.
void unmark_raw_text(MarkupDocument& doc)
{
    for (uint32_t i = 1; i < doc.node_count(); ++i) {
        const MarkupNode& a = doc.node_unchecked(i);
        if (a.kind != NODE_ATTRIBUTE || !doc.name_is(a, "content") || !doc.value_is(a, "raw-text"))
            continue;
        // The reference a points into the document, so the parent is read before the attribute is
        // removed.
        uint32_t element = a.parent;
        doc.remove_node(i, false);
        if (!doc.valid(element))
            continue;
        // From the last child to the first, so a removal does not shift those still to come: of
        // children 0, 1 and 2, dropping 2 leaves 0 and 1 in place.
        for (uint32_t k = doc.node_unchecked(element).child_count(); k-- > 0;) {
            uint32_t c = doc.node_unchecked(element).child(k);
            if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_TEXT)
                continue;
            String escaped;
            // A text that cannot be escaped is not kept.
            if (!markup_escape(doc.value_of(doc.node_unchecked(c)), escaped, true)
                || !doc.set_value_of(doc.node_unchecked(c), escaped))
                doc.remove_node(c, false);
        }
    }
}

} // namespace

void NewsGrabber::report(int32_t channel, int32_t kind, int32_t page, int32_t job_kind)
{
    if (!callback)
        return;
    int32_t item = channel >= 0 && channel < GRABBER_CHANNELS ? m_channel_items[channel] : -1;
    // Goes from channel to list position to item id; -1 stands for a channel without an item.
    // finish_channel() therefore reports before it sets the channel's entry to -1.
    int32_t id
        = item >= 0 && uint32_t(item) < m_item_ids.count() ? m_item_ids.at(uint32_t(item)) : -1;
    callback(callback_data, channel, id, kind, page, job_kind);
}

// The item argument is a position in the parallel lists of ids, script paths, folders and
// requested bytes; the callers check it against the count of ids.
void NewsGrabber::start_item(int32_t item, int32_t index)
{
    m_next_item = item + 1;
    m_channel_items[index] = item;
    GrabberChannel& ch = channel(index);
    // The reset empties ch.script, so it comes before load_script() fills it.
    ch.reset();
    ch.item_id = m_item_ids.at(uint32_t(item));
    load_script(ch, script_paths.at(uint32_t(item)));
    if (!ch.script.ok()) {
        status().set_error(GRAB_ERR_LOAD);
        // Both flags at once send finish_channel() straight to its second stage, which resets the
        // channel and takes the next item without a BUILD_SOURCE report.
        ch.interpreted = true;
        ch.built = true;
        // It still counts as holding a script, so the next pass finishes it.
        (void)ch.script.add_text(0, String(u""), false);
        return;
    }
    ch.item_folder = item_folders.at(uint32_t(item));
    ch.requested = requested_items[size_t(item)];
    report(index, ITEM_STARTED, -1, 0);
    TextScanner empty;
    empty.assign_utf16(u"");
    empty.select_all();
    ScriptContext start;
    start.channel = index;
    start.script_node = 0;
    ScriptInterpreter interpreter(ch);
    interpreter.run_from(empty, start, String(u""));
    if (!ch.script.ok())
        status().set_error(GRAB_ERR_INTERPRET);
}

void NewsGrabber::handle_job(FetchJob& job)
{
    int32_t c = job.context.channel;
    if (c < 0 || c >= GRABBER_CHANNELS)
        return;
    GrabberChannel& ch = channel(c);
    int32_t page_index = job.context.page_index;
    // A failed job still comes off its page's pending count, or the page would go on waiting for
    // it. An answer of "not modified" ends here too but is not recorded as a failure.
    if (job.result != 0) {
        remove_pending(ch, page_index);
        if (job.result != GRAB_COND_NOT_MODIFIED) {
            last_failed_url = job.final_url.is_empty() ? job.url : job.final_url;
            last_failed_result = job.result;
            ch.failed_jobs.push_back({last_failed_url, job.result});
            status().set_condition(GRAB_COND_JOB_FAILED);
        }
        return;
    }
    OutputPage* page = ch.page(page_index);
    if (job.kind == JOB_FILE) {
        remove_pending(ch, page_index);
        // A name from a downloaded script: one file inside the item folder.
        if (!is_safe_target_name(job.target_name) || ch.item_folder.is_empty()) {
            status().set_error(GRAB_ERR_TARGET);
            return;
        }
        std::vector<uint8_t> bytes;
        std::u16string target = utf16_of(ch.item_folder);
        // Folder "/a/b" and folder "/a/b/" both give "/a/b/x.pdf" for the name x.pdf.
        if (!target.empty() && target.back() != u'/')
            target.push_back(u'/');
        target += utf16_of(job.target_name);
        if (!read_answer(job, bytes)
            || !platform::save_file(path_to_utf8(string_of(target)), bytes.data(), bytes.size()))
            status().set_condition(GRAB_COND_JOB_FAILED);
        return;
    }
    if (job.kind == JOB_INCLUDE) {
        remove_pending(ch, page_index);
        std::vector<uint8_t> bytes;
        if (!read_answer(job, bytes)) {
            status().set_error(GRAB_ERR_READ);
            return;
        }
        // The page may have been written or skipped while the include was on its way; the answer
        // is then dropped without an error.
        if (!page || !page->document)
            return;
        MarkupDocument& doc = *page->document;
        uint32_t out = uint32_t(job.context.output_node);
        if (!doc.valid(out))
            return;
        String url = job.final_url.is_empty() ? job.url : job.final_url;
        (void)doc.set_attribute(out, String(u"incurl"), url, true);
        if (page_index > 0) {
            // The section is the news item's number, page_index - 1, behind a fixed 0: page 1
            // gives 00 and page 12 gives 011.
            String section(u"0");
            section.append_unsigned(uint32_t(page_index - 1), 10);
            section.select_all();
            (void)doc.set_attribute(out, String(u"incsec"), section, false);
        }
        String text;
        text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UNKNOWN);
        text.select_all();
        int32_t status_code;
        {
            MarkupDocument probe;
            probe.set_parse_mode(PARSE_XML_PROLOG);
            text.set_cursor(NO_POSITION, 1);
            (void)probe.parse(text);
            status_code = probe.detect_declared_encoding(text);
        }
        apply_encoding_status(this, status_code, text);
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        // Parsed apart from the page, so a broken file adds no nodes to it; the attributes set
        // above stay.
        MarkupDocument scratch;
        scratch.set_parse_mode(PARSE_XML);
        bool failed = scratch.parse(text);
        // A file cut short is not merged half.
        if (failed || !scratch.ok() || scratch.condition() == MARKUP_COND_OPEN_AT_END) {
            status().set_error(GRAB_ERR_INCLUDE);
            return;
        }
        unmark_raw_text(scratch);
        const MarkupNode& root = scratch.node_unchecked(0);
        bool element_seen = false;
        for (uint32_t i = 0; i < root.child_count(); ++i) {
            uint32_t n = root.child(i);
            if (!scratch.valid(n))
                continue;
            int32_t kind = scratch.node_unchecked(n).kind;
            // A declaration ahead of the first element would otherwise land in the middle of the
            // page, below the output node.
            if (kind == NODE_DECLARATION && !element_seen)
                continue;
            element_seen = element_seen || kind == NODE_ELEMENT;
            (void)doc.copy_subtree_into(out, n, scratch, false, -1);
        }
        page->has_content = true;
        return;
    }
    // Pages: interpreted (1, 6) or processed as site pages (4).
    remove_pending(ch, page_index);
    String text;
    bool read = true;
    if (job.kind == JOB_LINK_DESCRIPTION) {
        text = job.link_description;
        (void)text.to_utf16();
    } else {
        std::vector<uint8_t> bytes;
        read = read_answer(job, bytes);
        if (read)
            text = page_text(*this, bytes);
        // The bytes are in memory by now, so the temporary file goes before the interpreter or the
        // pipeline starts.
        job.output_file.close();
    }
    if (!read) {
        status().set_error(GRAB_ERR_READ);
        return;
    }
    // An error still on the script belongs to an earlier run. It is passed to the grabber before
    // the clear below, which lets the last check of this method see this job's errors alone. Code
    // 67 gives GRAB_ERR_PAGE_CHANNEL, 71 gives GRAB_ERR_INTERPRET.
    if (!ch.script.ok()) {
        int32_t e = ch.script.error();
        status().set_error(e >= 65 && e <= 70 ? GRAB_ERR_PAGE_CHANNEL : GRAB_ERR_INTERPRET);
    }
    ch.script.status().clear();
    // A link description is not a fetched page, so the job's own address is its base.
    String base = job.kind == JOB_LINK_DESCRIPTION ? job.url : base_of(text, job);
    if (job.kind == JOB_SITE_PAGE) {
        PagePipeline pipeline(ch);
        pipeline.process_site_page(text, job, base, job.filter_bits);
    } else {
        TextScanner scanner;
        static_cast<String&>(scanner) = text;
        scanner.select_all();
        scanner.set_cursor(NO_POSITION, 1);
        if (job.kind == JOB_PAGE && !job.fragment.is_empty()) {
            seek_fragment(ch, scanner, job.fragment);
            // The cursor is not set back to the start here, which would undo the move to the
            // fragment.
            scanner.select_all();
        }
        ScriptInterpreter interpreter(ch);
        interpreter.run_from(
            scanner, job.context, base, &job.link_text, &job.link_description, true);
    }
    if (!ch.script.ok())
        status().set_error(GRAB_ERR_INTERPRET);
}

// A channel is finished in two calls. The first marks failed pages, reports BUILD_SOURCE and sets
// built; the second resets the channel, reports COMPILE_BOOK and starts the next item if there is
// one and no cancel. True means the channel needs another pass.
bool NewsGrabber::finish_channel(GrabberChannel& ch)
{
    int32_t index = ch.index;
    if (ch.built) {
        ch.reset();
        report(index, COMPILE_BOOK, -1, 0);
        m_channel_items[index] = -1;
        if (uint32_t(m_next_item) < m_item_ids.count() && !cancelled()) {
            start_item(m_next_item, index);
            return true;
        }
        return false;
    }
    // Page 0 belongs to no news item, so n starts at 1 and page n answers to requested[n - 1].
    for (uint32_t n = 1; n < ch.page_count(); ++n) {
        OutputPage& p = ch.pages[n];
        bool requested = n - 1 < ch.requested.size() && ch.requested[n - 1] == 1;
        if (requested && p.tried && !p.has_content)
            p.failed = true;
    }
    if (callback) {
        for (uint32_t n = 1; n < ch.page_count(); ++n)
            if (ch.pages[n].failed) {
                ch.script.set_condition(32);
                report(index, PAGE_FAILED, int32_t(n), 0);
            }
        for (uint32_t item = 0; item < ch.requested.size(); ++item) {
            if (ch.requested[item] != 1)
                continue;
            // A requested item may have no page at all: with 3 pages, item 4 asks for page 5 and
            // gets null, which is reported just like a page that was not opened.
            OutputPage* p = ch.page(int32_t(item + 1));
            if (!p || !p->started) {
                ch.script.set_condition(33);
                report(index, PAGE_FAILED, int32_t(item + 1), 0);
            }
        }
    }
    // The script is replaced by one empty text so that holds_script() stays true; otherwise run()
    // would skip the channel and the second stage would not come.
    ch.script.reset();
    (void)ch.script.add_text(0, String(u""), false);
    report(index, BUILD_SOURCE, -1, 0);
    ch.built = true;
    return true;
}

void NewsGrabber::run()
{
    if (cancelled() || !status().ok())
        return;
    // start_item() moves m_next_item on, so with 5 items the three channels begin with the first
    // three and finish_channel() hands out the other two.
    for (int32_t c = 0; c < GRABBER_CHANNELS && uint32_t(c) < m_item_ids.count(); ++c)
        start_item(m_next_item, c);
    if (m_item_ids.count() == 0)
        return;
    for (;;) {
        // The pool's "nothing left" must not hide a job's failure (40).
        int32_t before = status().condition();
        FetchJob* job = static_cast<FetchJob*>(wait_next());
        if (!job) {
            if (status().condition() == ERR_POOL_IDLE)
                status().set_condition(before);
            else
                status().set_error(GRAB_ERR_NO_JOB);
        } else {
            handle_job(*job);
            if (job->result == 0)
                report(job->context.channel, FETCH_DONE, job->context.page_index, job->kind);
            // Released last, because the report above still reads the job.
            release_job(job);
        }
        bool active = false;
        for (int32_t c = 0; c < GRABBER_CHANNELS; ++c) {
            GrabberChannel& ch = channel(c);
            if (!ch.holds_script())
                continue;
            // Called on each pass before the readiness check, so pages already finished need not
            // wait for the channel's other jobs.
            if (ch.interpreted) {
                write_finished_pages(ch);
                if (!ch.script.ok() && ch.script.error() == SCRIPT_ERR_SAVE)
                    status().set_error(GRAB_ERR_SAVE);
            }
            // Without a job there is nothing left to wait for, so the channel is finished even if
            // is_ready() would say no; otherwise the loop would not end.
            if (job && !is_ready(ch)) {
                active = true;
                continue;
            }
            if (finish_channel(ch))
                active = true;
        }
        if (!active)
            break;
    }
    // Otherwise a cancel of this run would make the next run() return at its first check.
    clear_cancel();
}

} // namespace quil
