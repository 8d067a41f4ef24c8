// The page formatter: records and their links, the record cache, the moves,
// page layout from a record, the estimates and columns, and the saved page
// block.
//
// A record made for an arbitrary offset replays the document from the
// nearest known resume point below it (the first page's record at worst),
// feeding every token through the block flow and dropping what it made, so
// that the open elements and styles there are exact. Records reached by
// laying out a page carry the content that was read but not placed; laying
// out from such a record continues exactly where the page before it ended,
// so page breaks found forward and backward agree.
#include "layout/page_formatter.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/content_tokens.h"
#include "bookfile/document_source.h"
#include "core/util/random_source.h"
#include "layout/block_flow.h"
#include "layout/content_document.h"
#include "layout/element_source.h"
#include "layout/layout_length.h"
#include "layout/table_flow.h"
#include "markup/attribute_value.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace quil {

namespace {

constexpr uint16_t ELEMENT_LOGHOST = 68;
constexpr uint16_t ATTRIBUTE_URL = 69, ATTRIBUTE_PREFIX = 71;
constexpr uint32_t HEAD_BUDGET = 100, LOGHOST_BUDGET = 8;
// Resume points that a walk keeps below its start and spread over its way
// (together half the cache, the other half for the pages it ends with).
constexpr size_t WALK_POINTS_BELOW = 16, WALK_POINTS_SPREAD = 16;
// Trials of find_page_ending_at.
constexpr uint32_t MAX_ENDING_TRIALS = 40;
constexpr uint32_t DEFAULT_LOG_ENCODING = 2;
// Units of the blocks that the texts of runs are copied into: a block
// serves some hundred words, so a page's runs cost a few allocations.
constexpr uint32_t RUN_TEXT_BLOCK = 2048;

// The link test: the target offset the record answers for (offset, move).
std::optional<uint32_t> link_target(const PageRecord& r, uint32_t offset, int move)
{
    if (move == MOVE_NONE && offset == r.start_offset)
        return r.start_offset;
    if (offset == r.origin_offset && move == r.move && move != MOVE_NONE)
        return r.start_offset;
    if (offset == r.start_offset && move == -r.move && move != MOVE_NONE)
        return r.origin_offset;
    return std::nullopt;
}

// The number of the page after a page; unknown stays unknown, and the
// largest number (from a damaged saved position) stays the largest.
int32_t next_page_number(int32_t n)
{
    if (n <= 0)
        return -1;
    return n < INT32_MAX ? n + 1 : INT32_MAX;
}

// The same page start is found by a navigation and by a display layout.
int twin_move(int move)
{
    switch (move) {
    case MOVE_NEXT:
        return MOVE_NEXT_DISPLAYED;
    case MOVE_NEXT_DISPLAYED:
        return MOVE_NEXT;
    case MOVE_PREVIOUS:
        return MOVE_PREVIOUS_ENDING;
    case MOVE_PREVIOUS_ENDING:
        return MOVE_PREVIOUS;
    default:
        return move;
    }
}

bool save_reading_state(ContentDocument& document, PageRecord& record)
{
    record.document_state = ByteStream();
    return document.save_state(record.document_state) && record.document_state.is_ok();
}

// The styles among the flow's items go into the record, as the page end
// consumes them; the items are dropped.
void absorb_styles(ContentFlow& flow, PageRecord& record, bool& ended)
{
    // A replay passes most tokens over without items: nothing to free.
    if (flow.is_empty()) {
        flow.set_end_offset(0);
        flow.set_owner(nullptr);
        return;
    }
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance()) {
        uint32_t kind = c.kind();
        if (kind == FLOW_BLOCK_STYLE)
            record.block_style = *c.item<BlockStyle>();
        else if (kind == FLOW_TEXT_STYLE)
            record.text_style = *c.text_style();
        else if (kind == FLOW_BREAK_MARK && c.item<BreakMark>()->code == BREAK_END)
            ended = true;
    }
    flow.clear();
}

// Whether the offset is that of a character of the flow's last text run
// other than its first: where a line end cut that word. rest takes the
// number of the run's characters from that one on.
bool inside_last_run(const ContentFlow& flow, uint32_t offset, uint32_t& rest)
{
    FlowCursor c = flow.cursor_at_end();
    while (c.index() > 0) {
        c.step_back();
        if (c.kind() != FLOW_TEXT)
            continue;
        const TextRun& run = *c.text_run();
        const uint32_t start = c.offset();
        const uint32_t n = run.text.length();
        if (run.char_offsets.empty()) {
            rest = n - (offset - start);
            return offset > start && offset - start < n;
        }
        const auto at = std::find(run.char_offsets.begin() + 1, run.char_offsets.end(), offset);
        rest = uint32_t(run.char_offsets.end() - at);
        return at != run.char_offsets.end();
    }
    return false;
}

// A word carried over from the page before that holds the offset inside it
// is cut there, its rest a run of its own at that offset (as a word cut at
// a line end is), so that a page starting at the offset starts with that
// rest rather than after the whole word. False when memory runs out.
bool cut_carried_word(LayoutPass& pass, uint32_t offset)
{
    ContentFlow& flow = *pass.flow;
    TextStyle style = pass.page->text_style;
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end() && c.offset() < offset; c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE) {
            style = *c.text_style();
            continue;
        }
        if (c.kind() != FLOW_TEXT)
            continue;
        TextRun& run = *c.text_run();
        uint32_t keep = offset - c.offset();
        if (!run.char_offsets.empty()) {
            const auto at = std::find(run.char_offsets.begin() + 1, run.char_offsets.end(), offset);
            if (at == run.char_offsets.end())
                continue;
            keep = uint32_t(at - run.char_offsets.begin());
        } else if (keep >= run.text.length()) {
            continue;
        }
        set_font_from_style(pass, style);
        TextRun rest;
        rest.text.assign_tail(run.text, keep);
        if (!run.char_offsets.empty())
            rest.char_offsets.assign(run.char_offsets.begin() + keep, run.char_offsets.end());
        if (!rest.text.make_unique() || !measure_run(pass.measure(), rest))
            return false;
        FlowCursor after = c;
        after.advance();
        if (!flow.insert_text(after, rest, offset))
            return false;
        TextRun& head = *c.text_run();
        SharedWString kept;
        kept.assign_left(head.text, keep);
        head.text = kept;
        if (!head.char_offsets.empty())
            head.char_offsets.resize(keep);
        return measure_run(pass.measure(), head);
    }
    return true;
}

// A length attribute of the BODY record, resolved against the reference.
bool body_margin(
    const StyleStack& stack, uint32_t s, uint16_t id, int32_t em, int32_t reference, int32_t& out)
{
    uint32_t word = 0;
    if (stack.find_value(s, id, word)) {
        out = resolve_length(LayoutLength::from_bits(word), em, reference);
        return true;
    }
    SharedWString text;
    if (!stack.find_text(s, id, text) || text.is_empty())
        return false;
    int64_t value = 0;
    uint32_t i = 0;
    while (i < text.length() && text[i] == u' ')
        ++i;
    uint32_t digits = 0;
    for (; i < text.length() && text[i] >= u'0' && text[i] <= u'9' && digits < 9; ++i, ++digits)
        value = value * 10 + (text[i] - u'0');
    if (digits == 0)
        return false;
    bool percent = i < text.length() && text[i] == u'%';
    out = percent ? resolve_length(LayoutLength::percent(int32_t(value)), em, reference)
                  : int32_t(value);
    return true;
}

} // namespace

// ---- measuring ----

TextMeasure* DrawingContextMeasuring::begin_measure()
{
    if (m_depth++ > 0)
        return m_measure.get();
    if (m_context.begin_draw(false) == nullptr)
        return nullptr;
    m_measure = std::make_unique<DrawingMeasure>(m_context);
    return m_measure.get();
}

void DrawingContextMeasuring::end_measure()
{
    if (m_depth == 0 || --m_depth > 0)
        return;
    m_measure.reset();
    m_context.end_draw();
}

// A layout's hold on the measuring context.
class LayoutScope {
public:
    explicit LayoutScope(PageFormatter& formatter, bool ok)
        : m_formatter(formatter)
        , m_ok(ok)
    {
    }
    ~LayoutScope();
    bool ok() const { return m_ok; }

private:
    PageFormatter& m_formatter;
    bool m_ok;
};

// ---- construction and set-up ----

PageFormatter::PageFormatter()
{
    m_view = {};
    m_layout.styles = &m_styles;
    m_run_texts.set_block_size(RUN_TEXT_BLOCK);
    m_layout.run_texts = &m_run_texts;
}

PageFormatter::~PageFormatter()
{
    for (LaidOutPage& page : m_pages)
        release_laid_out_page(page);
}

bool PageFormatter::begin_layout()
{
    if (m_measure_depth++ > 0)
        return m_measure != nullptr;
    m_measure = m_widget ? m_widget->begin_measure() : nullptr;
    m_layout.measure = m_measure;
    m_layout.document = m_document;
    m_layout.styles = &m_styles;
    return m_measure != nullptr && m_document != nullptr;
}

void PageFormatter::end_layout()
{
    if (m_measure_depth == 0 || --m_measure_depth > 0)
        return;
    if (m_widget)
        m_widget->end_measure();
    m_measure = nullptr;
    m_layout.measure = nullptr;
    if (m_document)
        m_document->release_buffers();
}

LayoutScope::~LayoutScope()
{
    m_formatter.end_layout();
}

void PageFormatter::attach_document(ContentDocument* document)
{
    m_document = document;
    m_layout.document = document;
    m_first.clear();
    m_first_valid = false;
    m_clock = 0;
    forget_kept();
}

void PageFormatter::set_cart_store(CartStore* store)
{
    m_cart = store;
    if (m_cart && m_read_head_information)
        m_cart->clear_log_hosts();
}

void PageFormatter::set_listener(FrameListener* listener)
{
    m_listener = listener ? listener : &m_quiet_listener;
}

void PageFormatter::set_view_rect(const Rect& rect)
{
    m_view = rect;
}

void PageFormatter::set_columns(uint32_t count)
{
    m_columns_set = uint8_t(std::clamp<uint32_t>(count, 1, MAX_COLUMNS));
    m_column_count = m_columns_set;
}

void PageFormatter::set_margins(
    int32_t left, int32_t top, int32_t right, int32_t bottom, bool fixed)
{
    m_set_margins = {left, top, right, bottom};
    m_margins = m_set_margins;
    m_margin_mode = fixed ? MARGINS_FIXED : MARGINS_FROM_BODY;
}

void PageFormatter::set_default_style(const LayoutStyle& style, int8_t base_size, uint8_t face)
{
    m_styles.initial = style;
    // A book that sets its own text size replaces the view's with it.
    DocumentSource* source = m_document ? m_document->document_source() : nullptr;
    if (const SourceStyle* own = source ? source->default_style() : nullptr;
        own && own->font_size_delta != 0)
        m_styles.initial.text.font.size = clamp_size_step(own->font_size_delta);
    m_styles.show_rules = show_horizontal_rules() ? 1 : 0;
    m_layout.size_adjustment = base_size;
    m_layout.default_face = face;
    invalidate(INVALIDATE_REMEASURE);
}

int32_t PageFormatter::default_font_size() const
{
    int64_t size = int64_t(m_styles.initial.text.font.size) + m_layout.size_adjustment;
    int32_t pixels = std::abs(int32_t(clamp_size_step(size)));
    return std::max(pixels, 1);
}

bool PageFormatter::start()
{
    m_error = StartError::NONE;
    m_document_id = document_identifier();
    if (m_document_id == -1) {
        RandomSource random;
        m_document_id = int32_t(random.next());
    }
    if (!m_first_valid && !make_first_record(m_first))
        return false;
    layout_columns();
    invalidate(INVALIDATE_PAGES);
    m_current_offset = m_first.start_offset;
    m_listener->loaded();
    return true;
}

void PageFormatter::reset()
{
    for (LaidOutPage& page : m_pages)
        release_laid_out_page(page);
    m_records.clear();
    forget_kept();
    m_first.clear();
    m_first_valid = false;
    m_document = nullptr;
    m_layout.document = nullptr;
    m_annotations = nullptr;
    m_page_count = -1;
    m_top_number = 0;
    m_top_start = 0;
    m_current_offset = 0;
}

// ---- estimates and columns ----

uint32_t PageFormatter::total_length() const
{
    if (!m_document)
        return 0;
    DocumentSource* source = m_document->document_source();
    return source ? source->text_length() : 0;
}

uint32_t PageFormatter::estimated_chars_per_page() const
{
    uint32_t size = uint32_t(default_font_size());
    uint32_t width = uint32_t(std::max(m_column_rects[0].width, 0));
    uint32_t height = uint32_t(std::max(m_column_rects[0].height, 0));
    // Every column of the page holds as much as the first.
    uint64_t chars = uint64_t(width * 2u / size) * (height / size) * m_column_count;
    return uint32_t(std::clamp<uint64_t>(chars, 1, UINT32_MAX));
}

int32_t PageFormatter::estimated_page_number(uint32_t offset) const
{
    uint32_t first = m_first_valid ? m_first.start_offset : 0;
    if (offset <= first)
        return 1;
    uint32_t q = (offset - first) / estimated_chars_per_page();
    if (q == 0)
        return 2;
    return int32_t(std::min<uint64_t>(uint64_t(q) + 1, INT32_MAX));
}

uint32_t PageFormatter::estimated_page_offset(int32_t n) const
{
    uint32_t first = m_first_valid ? m_first.start_offset : 0;
    if (n <= 1)
        return first;
    uint64_t offset = uint64_t(estimated_chars_per_page()) * uint32_t(n - 1) + first;
    return uint32_t(std::min<uint64_t>(offset, UINT32_MAX));
}

Rect PageFormatter::content_rect() const
{
    Rect r = m_view;
    r.x += m_left_strip;
    r.width -= m_left_strip;
    if (m_margin_mode != MARGINS_NONE) {
        r.x += m_margins.left;
        r.y += m_margins.top;
        r.width -= m_margins.left + m_margins.right;
        r.height -= m_margins.top + m_margins.bottom;
    }
    return r;
}

int32_t PageFormatter::column_gap(uint32_t i) const
{
    int32_t half = (m_margins.left + m_margins.right) / 2;
    if (i == 0 || i == m_column_count)
        return half;
    return std::max(default_font_size(), half);
}

void PageFormatter::layout_columns()
{
    if (m_margin_mode != MARGINS_FIXED && m_first_valid) {
        const StyleStack& stack = m_first.open_elements;
        int32_t s = stack.find_tag(ELEMENT_BODY, true);
        if (s >= 0) {
            int32_t em = default_font_size();
            body_margin(stack, uint32_t(s), ATTR_TOPMARGIN, em, m_view.height, m_margins.top);
            body_margin(stack, uint32_t(s), ATTR_LEFTMARGIN, em, m_view.width, m_margins.left);
            body_margin(stack, uint32_t(s), ATTR_RIGHTMARGIN, em, m_view.width, m_margins.right);
            body_margin(stack, uint32_t(s), ATTR_BOTTOMMARGIN, em, m_view.height, m_margins.bottom);
            m_margin_mode = MARGINS_FROM_BODY;
        }
    }
    Rect content = content_rect();
    int32_t gap = std::max(default_font_size(), (m_margins.left + m_margins.right) / 2);
    int32_t n = m_columns_set;
    if (m_newspaper_columns) {
        const int32_t narrowest = NEWSPAPER_COLUMN_EMS * std::max(default_font_size(), 1);
        const int32_t fit = (content.width + gap) / (narrowest + gap);
        n = std::clamp(fit, n, int32_t(MAX_COLUMNS));
    }
    // Columns without room (narrower than the font size, or of no width at
    // all, which no page can be laid out in) give way to fewer.
    while (n > 1 && (content.width - (n - 1) * gap) / n < default_font_size())
        --n;
    m_column_count = uint8_t(n);
    int32_t width = (content.width - (n - 1) * gap) / n;
    for (uint32_t i = 0; i < MAX_COLUMNS; ++i) {
        if (int32_t(i) < n)
            m_column_rects[i]
                = {content.x + int32_t(i) * (width + gap), content.y, width, content.height};
        else
            m_column_rects[i] = {};
    }
}

int32_t PageFormatter::column_at(const Rect& rect, Rect& out) const
{
    for (uint32_t i = 0; i < m_column_count; ++i) {
        Rect both;
        if (m_column_rects[i].intersect(rect, both)) {
            out = m_column_rects[i];
            return int32_t(i);
        }
    }
    out = {};
    return -1;
}

// ---- the first record and records for offsets ----

bool PageFormatter::make_first_record(PageRecord& record)
{
    m_first_valid = false;
    record.clear();
    if (!m_document) {
        m_error = StartError::NO_DOCUMENT;
        return false;
    }
    ContentDocument& document = *m_document;
    if (!document.seek(0, true)) {
        m_error = StartError::READ_FAILED;
        return false;
    }
    if (m_cart && m_read_head_information)
        m_cart->clear_log_hosts();
    bool valid = false, in_metadata = false, seen_tag = false;
    // Before BODY the head is read to its end, however long it is; after
    // it only the head information that may follow is looked for.
    uint32_t budget = HEAD_BUDGET;
    uint32_t agains = 0;
    auto start_at_top = [&]() {
        // A document without BODY (plain text) shows from its start.
        record.clear();
        if (!document.seek(0, true) || !save_reading_state(document, record)) {
            m_error = StartError::NO_MEMORY;
            return false;
        }
        record.start_offset = record.resume_offset = 0;
        record.origin_offset = 0;
        record.text_style = m_styles.initial.text;
        record.block_style = m_styles.initial.block;
        record.page_number = 1;
        m_first_valid = true;
        return true;
    };
    for (;;) {
        int32_t kind = document.next_token();
        if (kind == CONTENT_AGAIN) {
            if (++agains >= MAX_AGAIN) {
                m_error = StartError::READ_FAILED;
                return valid;
            }
            continue;
        }
        if (kind == CONTENT_END) {
            if (valid)
                return true;
            if (seen_tag || total_length() > 0)
                return start_at_top();
            m_error = StartError::NO_CONTENT;
            return false;
        }
        if (kind == CONTENT_SPACE)
            continue;
        bool counts = !in_metadata;
        if (kind == CONTENT_TEXT || kind == CONTENT_ZWNJ) {
            if (!valid && !seen_tag)
                return start_at_top();
        } else if (kind == CONTENT_TAG) {
            seen_tag = true;
            bool is_end = false, is_empty = false;
            uint32_t code = document.tag_info(is_end, is_empty);
            if (code == ELEMENT_BODY && !is_end && !valid) {
                DocumentElement element(document);
                uint32_t after = 0;
                document.current_offset(after);
                if (!record.open_elements.push_element(element, m_styles.initial)
                    || !save_reading_state(document, record)) {
                    m_error = StartError::NO_MEMORY;
                    return false;
                }
                record.start_offset = record.resume_offset = after;
                record.origin_offset = after;
                record.text_style = m_styles.initial.text;
                record.block_style = m_styles.initial.block;
                record.page_number = 1;
                record.table_colour = Colour::none();
                valid = true;
                m_first_valid = true;
                if (!m_read_head_information)
                    return true;
                continue;
            }
            if (code == ELEMENT_REFERENCE || code == ELEMENT_GUIDE) {
                counts = false;
            } else if (code == ELEMENT_METADATA) {
                in_metadata = !is_end;
                counts = false;
            } else if (code == ELEMENT_LOGHOST && !is_end && m_cart) {
                SharedWString url, prefix;
                if (document.attribute_text(ATTRIBUTE_URL, url)) {
                    document.attribute_text(ATTRIBUTE_PREFIX, prefix);
                    uint32_t encoding = DEFAULT_LOG_ENCODING;
                    if (!document.attribute_value(ATTR_ENCODING, encoding))
                        encoding = DEFAULT_LOG_ENCODING;
                    m_cart->add_log_host(url, prefix, encoding);
                    budget = LOGHOST_BUDGET;
                    counts = false;
                }
            }
        }
        if (valid && counts && --budget == 0)
            return true;
    }
}

PageRecord* PageFormatter::record_starting_at(uint32_t offset)
{
    if (m_first_valid && m_first.start_offset == offset)
        return &m_first;
    for (auto& r : m_records)
        if (r->start_offset == offset)
            return r.get();
    return kept_starting_at(offset);
}

namespace {

// The first of records in offset order that starts at or after the offset.
template <typename Records> auto first_at_or_after(Records& records, uint32_t offset)
{
    return std::lower_bound(records.begin(), records.end(), offset,
        [](const std::unique_ptr<PageRecord>& r, uint32_t o) { return r->start_offset < o; });
}

// The records' starts, in the records' order or sorted.
std::vector<uint32_t> starts_of(const std::vector<std::unique_ptr<PageRecord>>& records, bool sort)
{
    std::vector<uint32_t> starts(records.size());
    const std::unique_ptr<PageRecord>* const from = records.data();
    uint32_t* const to = starts.data();
    for (size_t i = 0, n = records.size(); i < n; ++i)
        to[i] = from[i]->start_offset;
    if (sort)
        std::sort(starts.begin(), starts.end());
    return starts;
}

// Every other record goes (those that callers or laid-out pages hold stay)
// until no more than most are left.
template <typename Held>
void thin_out(std::vector<std::unique_ptr<PageRecord>>& records, size_t most, Held held)
{
    while (records.size() > most) {
        size_t kept = 0;
        for (size_t i = 0; i < records.size(); ++i)
            if (i % 2 == 0 || held(*records[i]))
                records[kept++] = std::move(records[i]);
        if (kept == records.size())
            return;
        records.resize(kept);
    }
}

// Thins records in order of their starts to at most most of them, each
// time taking out the one whose neighbours lie closest together (the first
// and the last stay), so that they stay spread evenly over the text: a run
// of pages paged long ago keeps starts as close together as a recent one.
template <typename Held>
void thin_evenly(std::vector<std::unique_ptr<PageRecord>>& records, size_t most, Held held)
{
    if (records.size() <= most || records.size() <= 2)
        return;
    // The starts in a plain array, taken out alongside their records.
    std::vector<uint32_t> starts = starts_of(records, false);
    while (records.size() > most && records.size() > 2) {
        std::optional<size_t> closest;
        uint64_t gap = 0;
        const uint32_t* const at = starts.data();
        for (size_t i = 1, n = starts.size(); i + 1 < n; ++i) {
            const uint64_t g = uint64_t(at[i + 1]) - at[i - 1];
            // Whether a record is held is asked only of one that would be
            // taken out: the same one is taken, at far fewer questions.
            if ((!closest || g < gap) && !held(*records[i])) {
                closest = i;
                gap = g;
            }
        }
        if (!closest)
            return;
        records.erase(records.begin() + std::ptrdiff_t(*closest));
        starts.erase(starts.begin() + std::ptrdiff_t(*closest));
    }
}

} // namespace

PageRecord* PageFormatter::kept_starting_at(uint32_t offset) const
{
    auto it = first_at_or_after(m_kept, offset);
    return it != m_kept.end() && (*it)->start_offset == offset ? it->get() : nullptr;
}

void PageFormatter::keep_record(std::unique_ptr<PageRecord> record)
{
    // Thinned at the start of the next move, when no caller holds one.
    auto it = first_at_or_after(m_kept, record->start_offset);
    if (it != m_kept.end() && (*it)->start_offset == record->start_offset) {
        forget_record(it->get());
        *it = std::move(record);
    } else {
        m_kept.insert(it, std::move(record));
    }
}

PageRecord* PageFormatter::promote(PageRecord* record)
{
    auto it = first_at_or_after(m_kept, record ? record->start_offset : 0);
    if (!record || it == m_kept.end() || it->get() != record)
        return record;
    std::unique_ptr<PageRecord> owned = std::move(*it);
    m_kept.erase(it);
    cache_record(std::move(owned));
    return record;
}

void PageFormatter::cache_record(std::unique_ptr<PageRecord> record)
{
    if (m_records.size() < MAX_CACHED_RECORDS) {
        m_records.push_back(std::move(record));
        return;
    }
    // The least recently used record leaves the cache for the kept ones.
    size_t oldest = 0;
    for (size_t i = 1; i < m_records.size(); ++i)
        if (m_records[i]->use_stamp < m_records[oldest]->use_stamp)
            oldest = i;
    forget_record(m_records[oldest].get());
    keep_record(std::move(m_records[oldest]));
    m_records[oldest] = std::move(record);
}

void PageFormatter::trim_resume_records()
{
    auto held = [this](const PageRecord& r) {
        if (r.start_offset == m_current_offset)
            return true;
        for (const LaidOutPage& page : m_pages)
            if (page.source == &r)
                return true;
        return false;
    };
    thin_evenly(m_kept, MAX_KEPT_RECORDS, held);
    thin_out(m_replay_points, MAX_REPLAY_POINTS, [](const PageRecord&) { return false; });
    if (m_search_starts.empty())
        return;
    // A search start stays while a record starts there (record_starting_at).
    // The starts, the kept records and the cache's sorted starts are all in
    // offset order: one walk along the three answers for every start.
    const std::vector<uint32_t> cached = starts_of(m_records, true);
    const std::vector<uint32_t> kept = starts_of(m_kept, false);
    const uint32_t *in_cache = cached.data(), *const cache_end = in_cache + cached.size();
    const uint32_t *in_kept = kept.data(), *const kept_end = in_kept + kept.size();
    uint32_t* const starts = m_search_starts.data();
    size_t stay = 0;
    for (size_t i = 0, n = m_search_starts.size(); i < n; ++i) {
        const uint32_t start = starts[i];
        while (in_cache < cache_end && *in_cache < start)
            ++in_cache;
        while (in_kept < kept_end && *in_kept < start)
            ++in_kept;
        if ((m_first_valid && m_first.start_offset == start)
            || (in_cache < cache_end && *in_cache == start)
            || (in_kept < kept_end && *in_kept == start))
            starts[stay++] = start;
    }
    m_search_starts.resize(stay);
}

void PageFormatter::forget_kept()
{
    for (auto& r : m_kept)
        forget_record(r.get());
    m_kept.clear();
    m_replay_points.clear();
    m_search_starts.clear();
    m_page_stops.clear();
}

void PageFormatter::forget_page_ends()
{
    // The starts stay resume points; the page before a page is found
    // again, ending where that page starts. A page cut where the next one
    // starts stays cut there while it reaches that far (layout_page).
    auto forget = [](PageRecord& r) {
        r.origin_offset = r.start_offset;
        r.move = MOVE_NONE;
        r.end_offset = -1;
    };
    if (m_first_valid)
        forget(m_first);
    for (auto* list : {&m_records, &m_kept})
        for (auto& r : *list)
            forget(*r);
}

void PageFormatter::add_replay_point(const PageRecord& record, uint32_t offset)
{
    auto it = first_at_or_after(m_replay_points, offset);
    if (it != m_replay_points.end() && (*it)->start_offset == offset)
        return;
    auto point = std::make_unique<PageRecord>();
    if (!point->copy_from(record) || !save_reading_state(*m_document, *point))
        return;
    point->start_offset = point->resume_offset = point->origin_offset = offset;
    point->move = MOVE_NONE;
    point->page_number = -1;
    point->end_offset = point->stop_offset = -1;
    m_replay_points.insert(it, std::move(point));
}

const PageRecord& PageFormatter::replay_base(uint32_t offset) const
{
    const PageRecord* base = &m_first;
    auto better = [&](const PageRecord& r) {
        if (r.start_offset <= offset && r.start_offset > base->start_offset)
            base = &r;
    };
    for (auto& r : m_records)
        better(*r);
    for (const auto* list : {&m_kept, &m_replay_points}) {
        auto it = first_at_or_after(*list, offset + 1);
        if (it != list->begin())
            better(**std::prev(it));
    }
    return *base;
}

bool PageFormatter::format_page(PagePosition& position, PageRecord& record, bool resync)
{
    if (!m_first_valid || !m_document)
        return false;
    ContentDocument& document = *m_document;
    uint32_t target = std::max(position.offset, m_first.start_offset);
    if (needs_replay()) {
        // The nearest resume point at or below the target.
        const PageRecord* base = &replay_base(target);
        if (!record.copy_from(*base)) {
            evict_records();
            base = &replay_base(target);
            if (!record.copy_from(*base))
                return false;
        }
        LayoutScope scope(*this, begin_layout());
        if (!scope.ok())
            return false;
        bool ended = false;
        LayoutPass cut;
        cut.page = &record;
        cut.flow = &record.carried;
        cut.formatter = &m_layout;
        if (!cut_carried_word(cut, target))
            return false;
        // Carried content before the target is dropped as the page end
        // would consume it; what is left stays this record's.
        FlowCursor c = record.carried.cursor_at_start();
        while (!c.at_end() && c.offset() < target)
            c.advance();
        ContentFlow before;
        before.set_owner(&record);
        if (!record.carried.split(before, record.carried, c))
            return false;
        absorb_styles(before, record, ended);
        record.carried.set_owner(&record);
        record.document_state.set_cursor(0);
        if (!document.restore_state(record.document_state))
            return false;
        uint32_t now = 0;
        document.current_offset(now);
        bool refused = false;
        if (record.carried.is_empty()) {
            if (now > target)
                document.rewind_to(record.resume_offset);
            ContentFlow scratch;
            scratch.set_owner(&record);
            LayoutPass pass;
            pass.page = &record;
            pass.flow = &scratch;
            pass.formatter = &m_layout;
            // A long replay leaves points behind it, so that the next one
            // to an offset beyond them starts near.
            const uint32_t spacing
                = std::max<uint32_t>(REPLAY_POINT_SPACING, total_length() / MAX_REPLAY_POINTS);
            uint64_t next_point = uint64_t(now) + spacing;
            while (now < target && !ended) {
                if (!read_next_token_for_state(pass, now, target, now)) {
                    refused = true;
                    break;
                }
                // A page that starts with the rest of a word cut at a line
                // end starts at that rest's first character.
                uint32_t rest = 0;
                if (now > target && !m_whole_words && inside_last_run(scratch, target, rest)) {
                    // The rest is read again: its characters count once in
                    // the column of text whose white space is kept.
                    document.set_text_position(target);
                    now = target;
                    record.kept_space.column -= std::min(record.kept_space.column, rest);
                } else if (now > target) {
                    // One token of white space kept as written holds a line
                    // end and the indentation after it: what of it lies at
                    // or after the target begins the page.
                    FlowCursor at = scratch.cursor_at_start();
                    while (!at.at_end() && at.offset() < target)
                        at.advance();
                    if (!at.at_end() && !scratch.split(scratch, record.carried, at))
                        return false;
                    record.carried.set_owner(&record);
                }
                absorb_styles(scratch, record, ended);
                if (now >= next_point && now < target && !ended) {
                    add_replay_point(record, now);
                    next_point = uint64_t(now) + spacing;
                }
            }
            if (!save_reading_state(document, record))
                return false;
            record.start_offset = record.resume_offset = std::min(now, total_length());
            // A page that starts inside a table lays its rows out as rows.
            if (!refused && !rebuild_table_state(record))
                return false;
        }
        // The page starts as one reached by paging does: the marks and
        // styles that the end of the page before would consume (the
        // paragraph end after a heading) are consumed here too, whether
        // they were read again or carried by the record replayed from.
        LayoutPass start;
        start.page = &record;
        start.flow = &record.carried;
        start.formatter = &m_layout;
        set_font_from_style(start, record.text_style);
        FlowCursor at = record.carried.cursor_at_start();
        if (!refused && !finish_page(start, at))
            return false;
        record.start_offset = record.resume_offset;
        position.offset = record.start_offset;
        record.page_number = position.page_number;
        record.origin_offset = record.start_offset;
        record.move = MOVE_NONE;
        record.end_offset = record.stop_offset = -1;
        record.focused_item = -1;
        record.table_colour = Colour::none();
        record.table_states.clear();
        if (refused)
            return false;
    } else {
        record.clear();
        record.page_number = position.page_number;
        if (!document.seek(target, resync))
            return false;
        uint32_t now = target;
        document.current_offset(now);
        record.start_offset = record.resume_offset = record.origin_offset = now;
        position.offset = now;
        if (!save_reading_state(document, record))
            return false;
        if (!record.open_elements.copy_from(m_first.open_elements)) {
            evict_records();
            if (!record.open_elements.copy_from(m_first.open_elements))
                return false;
        }
        record.text_style = m_styles.initial.text;
        record.block_style = m_styles.initial.block;
    }
    if (position.page_number == -1)
        position.page_number = record.page_number = estimated_page_number(record.start_offset);
    return true;
}

// ---- the cache ----

PageRecord* PageFormatter::find_record(uint32_t offset, int move)
{
    if (move == MOVE_NEXT_THREE || move == MOVE_PREVIOUS_THREE) {
        int step = move / 3;
        PageRecord* r = nullptr;
        uint32_t at = offset;
        for (int i = 0; i < 3; ++i) {
            r = find_record(at, step);
            if (!r)
                return nullptr;
            at = r->start_offset;
        }
        return r;
    }
    if (m_first_valid) {
        if (move <= 0 && offset <= m_first.start_offset) {
            touch(m_first);
            return &m_first;
        }
        offset = std::max(offset, m_first.start_offset);
    }
    if (move == MOVE_NONE) {
        PageRecord* r = record_starting_at(offset);
        if (r)
            touch(*r);
        return r;
    }
    std::optional<uint32_t> target;
    for (int m : {move, twin_move(move)}) {
        if (m_first_valid)
            target = link_target(m_first, offset, m);
        for (size_t i = 0; !target && i < m_records.size(); ++i)
            target = link_target(*m_records[i], offset, m);
        if (target || m == twin_move(m))
            break;
    }
    if (!target)
        return nullptr;
    PageRecord* r = record_starting_at(*target);
    if (r)
        touch(*r);
    return r;
}

bool PageFormatter::find_page(uint32_t& start, uint32_t offset, int move)
{
    PageRecord* r = find_record(offset, move);
    if (!r)
        return false;
    start = r->start_offset;
    return true;
}

bool PageFormatter::current_record(uint32_t& start)
{
    return find_page(start, m_current_offset, MOVE_NONE);
}

PageRecord* PageFormatter::locate_record(PagePosition& position, bool resync)
{
    PageRecord* r = record_starting_at(position.offset);
    if (!r)
        r = find_record(position.offset, MOVE_NONE);
    if (r && r->start_offset == position.offset) {
        touch(*r);
        position.page_number = r->page_number;
        return r;
    }
    auto made = std::make_unique<PageRecord>();
    if (!format_page(position, *made, resync))
        return nullptr;
    made->use_stamp = m_clock++;
    PageRecord* existing = record_starting_at(made->start_offset);
    if (existing) {
        touch(*existing);
        position.page_number = existing->page_number;
        return existing;
    }
    return store_record(std::move(made));
}

void PageFormatter::forget_record(const PageRecord* record)
{
    for (LaidOutPage& page : m_pages)
        if (page.source == record)
            release_laid_out_page(page);
}

PageRecord* PageFormatter::store_record(std::unique_ptr<PageRecord> record)
{
    if (!record)
        return nullptr;
    if (record->page_number == 1 || (m_first_valid && record->start_offset == m_first.start_offset))
        return m_first_valid ? &m_first : nullptr;
    if (m_first_valid && record->origin_offset == m_first.start_offset && record->move > 0) {
        m_first.origin_offset = record->start_offset;
        m_first.move = -record->move;
    }
    record->carried.set_owner(record.get());
    // A record that answered the same link for another start (laid out
    // before the view changed) is left as a resume point of its own.
    if (record->move != MOVE_NONE) {
        for (auto& r : m_records) {
            if (r->origin_offset == record->origin_offset && r->start_offset != record->start_offset
                && (r->move == record->move || r->move == twin_move(record->move))) {
                r->origin_offset = r->start_offset;
                r->move = MOVE_NONE;
            }
        }
    }
    // One record a page start: a page found again (by the other layout, or
    // after it left the cache) stays the record that callers and laid-out
    // pages hold, and takes the link it was found by (going back from it
    // shows the page it was last reached from) and the number that follows
    // that page.
    if (PageRecord* same = promote(record_starting_at(record->start_offset))) {
        if (record->move != MOVE_NONE) {
            same->origin_offset = record->origin_offset;
            same->move = record->move;
        }
        // Numbered as the page it was found from goes on.
        if (record->page_number > 0)
            same->page_number = record->page_number;
        if (same->table_states.count() == 0)
            same->table_states.take_from(record->table_states);
        if (same->focused_item < 0)
            same->focused_item = record->focused_item;
        same->use_stamp = std::max(same->use_stamp, record->use_stamp);
        return same;
    }
    PageRecord* stored = record.get();
    cache_record(std::move(record));
    return stored;
}

bool PageFormatter::evict_records()
{
    PageRecord* current = record_starting_at(m_current_offset);
    for (LaidOutPage& page : m_pages) {
        if (page.source && page.source != current && page.built) {
            release_laid_out_page(page);
            return true;
        }
    }
    bool cleared = false;
    for (int n = 0; n < 2; ++n) {
        std::optional<size_t> oldest;
        for (size_t i = 0; i < m_records.size(); ++i) {
            if (m_records[i].get() == current)
                continue;
            if (!oldest || m_records[i]->use_stamp < m_records[*oldest]->use_stamp)
                oldest = i;
        }
        if (!oldest)
            break;
        forget_record(m_records[*oldest].get());
        m_records.erase(m_records.begin() + std::ptrdiff_t(*oldest));
        cleared = true;
    }
    return cleared;
}

bool PageFormatter::drop_records_except(uint32_t offset, bool& current_kept)
{
    current_kept = false;
    bool dropped = false;
    for (auto* list : {&m_records, &m_kept}) {
        for (size_t i = 0; i < list->size();) {
            if ((*list)[i]->start_offset == offset) {
                current_kept = true;
                ++i;
                continue;
            }
            forget_record((*list)[i].get());
            list->erase(list->begin() + std::ptrdiff_t(i));
            dropped = true;
        }
    }
    dropped = dropped || !m_replay_points.empty();
    m_replay_points.clear();
    if (m_first_valid && m_first.start_offset == offset)
        current_kept = true;
    return dropped;
}

// ---- laid-out pages ----

LaidOutPage* PageFormatter::page_showing(const PageRecord* record)
{
    for (LaidOutPage& page : m_pages)
        if (record && page.source == record && page.built)
            return &page;
    return nullptr;
}

LaidOutPage* PageFormatter::page_at_offset(uint32_t offset)
{
    for (LaidOutPage& page : m_pages)
        if (page.source && page.built && page.source->start_offset == offset)
            return &page;
    return nullptr;
}

void PageFormatter::release_laid_out_page(LaidOutPage& page)
{
    if (page.state == PAGE_SHOWN)
        m_listener->page_deactivated();
    page.source = nullptr;
    page.state = PAGE_NEVER_SHOWN;
    page.built = false;
    page.used_height = 0;
    page.flow.clear();
    page.resume = FlowCursor();
    page.resume_count = 0;
    page.drawn = false;
    page.tables_scrolled = false;
    page.carried_style.reset();
    page.marks.reset();
    page.mark_box = MarkBox {};
    page.has_scrolled_table = false;
    page.background = Colour::none();
    page.corner_annotation = ANNOTATION_NO_RECORD;
    page.selection = PageSelection {};
    page.record = PageDrawRecord {};
    page.table_states = nullptr;
    page.active.clear();
    page.active.note_index = -1;
}

bool PageFormatter::discard_laid_out_pages(uint32_t keep_offset)
{
    bool any = false;
    for (LaidOutPage& page : m_pages) {
        if (page.source && page.source->start_offset != keep_offset) {
            release_laid_out_page(page);
            any = true;
        }
    }
    return any;
}

bool PageFormatter::find_laid_out_page(uint32_t offset, LaidOutPage*& out, int move)
{
    out = nullptr;
    PageRecord* r = find_record(offset, move);
    if (!r)
        return false;
    out = page_showing(r);
    if (!out)
        out = page_at_offset(r->start_offset);
    return out != nullptr;
}

int PageFormatter::set_page_state(uint32_t offset, int state)
{
    LaidOutPage* page = page_at_offset(offset);
    if (!page)
        return -1;
    int old = page->state;
    if (old == state)
        return old;
    if (state == PAGE_HIDDEN)
        m_listener->page_deactivated();
    page->state = uint8_t(state);
    if ((old == PAGE_NEVER_SHOWN || old == PAGE_HIDDEN) && state == PAGE_SHOWN)
        return m_listener->page_activated(old == PAGE_HIDDEN) ? 1 : 0;
    return old;
}

PageFormatter::LayoutShape PageFormatter::layout_shape() const
{
    LayoutShape shape;
    for (uint32_t i = 0; i < m_column_count && i < MAX_COLUMNS; ++i)
        shape.columns[i] = m_column_rects[i];
    shape.column_count = m_column_count;
    shape.size_adjustment = m_layout.size_adjustment;
    shape.default_face = m_layout.default_face;
    shape.line_spacing = m_layout.line_spacing;
    shape.font = m_styles.initial.text.font;
    return shape;
}

void PageFormatter::forget_page_numbers()
{
    for (auto* list : {&m_records, &m_kept})
        for (auto& r : *list)
            r->page_number = -1;
    // The page on show takes the estimate, and the count follows the pages
    // shown from it on.
    m_top_number = 0;
    m_top_start = 0;
    if (PageRecord* shown = record_starting_at(m_current_offset); shown && shown != &m_first) {
        shown->page_number = estimated_page_number(shown->start_offset);
        m_top_number = shown->page_number;
        m_top_start = shown->start_offset;
    }
}

void PageFormatter::invalidate(uint32_t flags)
{
    if (flags & (INVALIDATE_PAGES | INVALIDATE_REMEASURE)) {
        for (LaidOutPage& page : m_pages)
            release_laid_out_page(page);
        forget_page_ends();
        if (const LayoutShape shape = layout_shape(); !(shape == m_numbered_shape)) {
            forget_page_numbers();
            m_numbered_shape = shape;
        }
    }
    if ((flags & INVALIDATE_REMEASURE) && begin_layout()) {
        for (auto& r : m_records)
            remeasure_record(*r, *m_measure);
        remeasure_record(m_first, *m_measure);
    }
    end_layout();
    m_page_count = -1;
}

void PageFormatter::relayout()
{
    layout_columns();
    invalidate(INVALIDATE_PAGES);
}

FontSpec PageFormatter::measured_font(const TextStyle& style) const
{
    FontSpec font = style.font;
    font.size = clamp_size_step(int64_t(font.size) + m_layout.size_adjustment);
    if (font.face == 0)
        font.face = m_layout.default_face;
    return font;
}

void PageFormatter::trim_runs_at(
    ContentFlow& flow, const FlowCursor& end, const TextStyle& style, uint32_t stop)
{
    if (!m_measure)
        return;
    m_measure->set_font(measured_font(style));
    for (FlowCursor c = flow.cursor_at_start(); !c.at_end() && c < end; c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE) {
            m_measure->set_font(measured_font(*c.text_style()));
            continue;
        }
        if (c.kind() != FLOW_TEXT)
            continue;
        TextRun& run = *c.text_run();
        uint32_t keep = 0;
        while (keep < run.text.length()
            && (run.char_offsets.empty() ? c.offset() + keep : run.char_offsets[keep]) < stop)
            ++keep;
        if (keep == run.text.length())
            continue;
        run.text = SharedWString(run.text.chars(), keep);
        if (!run.char_offsets.empty())
            run.char_offsets.resize(keep);
        if (!measure_run(*m_measure, run))
            run.width = run.height = 0;
    }
}

void PageFormatter::remeasure_record(PageRecord& record, TextMeasure& measure)
{
    // The runs of carried content are measured when they are composed
    // into lines; only the widths of space marks were taken when they were
    // read, in the font then in force.
    measure.set_font(measured_font(record.text_style));
    for (FlowCursor c = record.carried.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT_STYLE) {
            measure.set_font(measured_font(*c.text_style()));
        } else if (c.kind() == FLOW_BREAK_MARK) {
            BreakMark* mark = c.item<BreakMark>();
            if (mark->code == BREAK_SPACE && mark->value != 0)
                mark->value = uint8_t(std::clamp(char_width(measure, u' '), 0, 255));
        } else if (c.kind() == FLOW_TEXT) {
            TextRun* run = c.text_run();
            run->width = run->height = 0;
        }
    }
}

// ---- page layout ----

bool PageFormatter::layout_page(
    LaidOutPage& page, std::unique_ptr<PageRecord>& next, bool& more, bool navigation)
{
    next.reset();
    more = false;
    PageRecord* from = page.source;
    if (!from || m_column_rects[0].width <= 0 || m_column_rects[0].height <= 0)
        return false;
    auto scratch = std::make_unique<PageRecord>();
    if (!scratch->copy_from(*from))
        return false;
    scratch->focused_item = -1;
    LayoutScope scope(*this, begin_layout());
    if (!scope.ok())
        return false;
    ContentFlow flow;
    flow.take_from(scratch->carried);
    flow.set_owner(scratch.get());
    LayoutPass pass;
    pass.page = scratch.get();
    pass.flow = &flow;
    pass.formatter = &m_layout;
    // A page that ends where the page after it starts is laid out as paging
    // lays it out and shows nothing from there on (below).
    if (from->stop_offset < 0) {
        auto known = m_page_stops.find(from->start_offset);
        if (known != m_page_stops.end())
            from->stop_offset = known->second;
    }
    const bool stops = from->stop_offset >= 0;
    FlowCursor cursor = flow.cursor_at_start();
    more = true;
    page.used_height = 0;
    bool ok = true;
    for (uint32_t i = 0; i < m_column_count && more && ok; ++i) {
        LayoutArea area = LayoutArea::of(m_column_rects[i]);
        ok = run_column(pass, area, cursor, more, false);
        page.used_height = std::max(page.used_height, area.used);
        // The next column goes on from where this one stopped reading.
        if (ok && more && i + 1 < m_column_count)
            ok = pass.save_document_state();
    }
    if (ok && more)
        ok = finish_page(pass, cursor);
    if (ok && more && cursor.index() == 0 && scratch->resume_offset <= from->start_offset) {
        // Nothing fitted (an object taller than every column): the page
        // shows nothing and the item is passed over, so that paging goes on.
        while (ok && more) {
            if (cursor.at_end()) {
                ok = read_next_token(pass);
                continue;
            }
            if (cursor.kind() == FLOW_BREAK_MARK && cursor.item<BreakMark>()->code == BREAK_END) {
                more = false;
                break;
            }
            if (cursor.offset() > from->start_offset)
                break;
            flow.remove_at(cursor);
        }
        if (ok && more)
            ok = finish_page(pass, cursor);
    }
    if (!ok) {
        release_laid_out_page(page);
        page.source = from;
        return false;
    }
    // A stop that the page no longer reaches (the view changed) is no
    // stop: the page ends where it fills, as any other.
    const uint32_t stop = stops ? uint32_t(from->stop_offset) : 0;
    if (stops && more && scratch->resume_offset < stop) {
        from->stop_offset = -1;
        m_page_stops.erase(from->start_offset);
    } else if (stops) {
        // The lines are those paging lays out, so that a word that runs
        // over the stop breaks where it breaks on the page paging shows:
        // what lies from the stop on is the next page's.
        cursor = flow.cursor_at_start();
        while (!cursor.at_end() && (cursor.offset() & ~FLOW_GENERATED) < stop)
            cursor.advance();
        trim_runs_at(flow, cursor, from->text_style, stop);
        more = false;
    }
    PageRecord& n = *scratch;
    page.flow.clear();
    if (!flow.split(page.flow, n.carried, cursor)) {
        release_laid_out_page(page);
        return false;
    }
    page.flow.set_owner(nullptr);
    n.carried.set_owner(&n);
    uint32_t end = more ? n.resume_offset : stops ? stop : total_length();
    from->end_offset = std::max(end, from->start_offset);
    page.record.text_style = from->text_style;
    page.record.section_background
        = from->has_section ? Colour(uint32_t(from->section_value)) : Colour::none();
    page.record.start_offset = from->start_offset;
    page.record.end_offset = uint32_t(from->end_offset);
    page.record.focused_item = from->focused_item;
    page.table_states = &from->table_states;
    if (more) {
        n.start_offset = n.resume_offset;
        n.use_stamp = m_clock++;
        n.origin_offset = from->start_offset;
        n.move = navigation ? MOVE_NEXT : MOVE_NEXT_DISPLAYED;
        n.end_offset = -1;
        n.table_colour = Colour::none();
        n.table_states.clear();
        n.focused_item = -1;
        // Navigation layouts number their pages as display layouts do.
        n.page_number = next_page_number(from->page_number);
        if (m_page_count >= 0 && m_page_count < n.page_number)
            m_page_count = -1;
        next = std::move(scratch);
    } else if (!stops) {
        set_last_page(*from);
    }
    return true;
}

void PageFormatter::set_last_page(const PageRecord& record)
{
    const int32_t number
        = record.page_number > 0 ? record.page_number : estimated_page_number(record.start_offset);
    m_page_count = std::max(number, m_top_number);
    m_last_page_start = record.start_offset;
}

bool PageFormatter::lay_out_into(
    LaidOutPage& page, PageRecord& record, bool navigation, PageRecord** stored)
{
    if (stored)
        *stored = nullptr;
    page.source = &record;
    std::unique_ptr<PageRecord> next;
    bool more = false;
    if (!layout_page(page, next, more, navigation)) {
        release_laid_out_page(page);
        return false;
    }
    page.built = true;
    if (more) {
        const uint32_t start = next->start_offset;
        PageRecord* s = store_record(std::move(next));
        if (!s)
            set_last_page(record);
        else if (s->start_offset != start)
            s = nullptr;
        if (stored)
            *stored = s;
    } else if (record.stop_offset >= 0) {
        PageRecord* s = page_after_stop(record);
        if (stored)
            *stored = s;
    }
    return true;
}

bool PageFormatter::ensure_next_record(uint32_t offset, int mode)
{
    PageRecord* record = find_record(offset, MOVE_NONE);
    if (!record || record->start_offset != offset)
        record = record_starting_at(offset);
    if (!record)
        return false;
    touch(*record);
    bool ok = false;
    if (mode == LAYOUT_DISPLAY) {
        if (page_showing(record))
            return true;
        LaidOutPage* page = nullptr;
        for (LaidOutPage& p : m_pages)
            if (!p.source && !page)
                page = &p;
        if (!page) {
            page = &m_pages[0];
            if (m_pages[1].source->use_stamp < m_pages[0].source->use_stamp)
                page = &m_pages[1];
        }
        release_laid_out_page(*page);
        ok = lay_out_into(*page, *record, false, nullptr);
    } else {
        LaidOutPage temporary;
        ok = lay_out_into(temporary, *record, true, nullptr);
        release_laid_out_page(temporary);
    }
    if (m_document)
        m_document->seek(0, true);
    return ok;
}

bool PageFormatter::prepare_next_page()
{
    PageRecord* current = find_record(m_current_offset, MOVE_NONE);
    if (!current)
        return false;
    PageRecord* next = find_record(current->start_offset, MOVE_NEXT_DISPLAYED);
    if (!next)
        next = known_next(*current);
    if (!next)
        return false;
    return ensure_next_record(next->start_offset, LAYOUT_DISPLAY);
}

bool PageFormatter::last_page_start(uint32_t& start)
{
    if (m_page_count < 0)
        return false;
    start = m_last_page_start;
    return true;
}

PageRecord* PageFormatter::walk_to(uint32_t b, uint32_t a)
{
    // Paging backward walks again and again from the nearest page start
    // below. So that those walks stay short, a walk keeps resume points:
    // the nearest page starts below its own start and starts spread evenly
    // over its way (every spacing-th page, the spacing doubled whenever
    // too many are kept) are used again at every step, and the pages it
    // stores replace the pages after a, then the walk's other pages.
    std::vector<uint32_t> below;
    for (const auto& r : m_records)
        if (r->start_offset < b)
            below.push_back(r->start_offset);
    std::sort(below.begin(), below.end(), std::greater<uint32_t>());
    if (below.size() > WALK_POINTS_BELOW)
        below.resize(WALK_POINTS_BELOW);
    std::vector<uint32_t> spread;
    uint32_t spacing = 1;
    auto renew = [this](const std::vector<uint32_t>& starts) {
        for (uint32_t s : starts)
            if (PageRecord* r = record_starting_at(s))
                touch(*r);
    };
    // Each page stands in the cache before the next is found; a walk
    // never takes more steps than there are characters.
    for (uint32_t steps = 1; b < a && steps <= a + 1; ++steps) {
        PageRecord* next = next_page(b);
        if (!next || next->start_offset <= b)
            return nullptr;
        if (next->start_offset >= a)
            return next;
        b = next->start_offset;
        if (steps % spacing == 0) {
            spread.push_back(b);
            if (spread.size() > WALK_POINTS_SPREAD) {
                // Every other point goes: those at multiples of twice the
                // spacing stay.
                size_t kept = 0;
                for (size_t i = 1; i < spread.size(); i += 2)
                    spread[kept++] = spread[i];
                spread.resize(kept);
                spacing *= 2;
            }
        }
        renew(below);
        renew(spread);
    }
    return nullptr;
}

uint32_t PageFormatter::nearest_start_below(uint32_t a, bool shown_only) const
{
    auto counts = [&](uint32_t start) {
        return !shown_only
            || !std::binary_search(m_search_starts.begin(), m_search_starts.end(), start);
    };
    uint32_t b = m_first.start_offset;
    for (const auto& r : m_records)
        if (r->start_offset < a && r->start_offset > b && counts(r->start_offset))
            b = r->start_offset;
    for (auto it = first_at_or_after(m_kept, a); it != m_kept.begin();) {
        --it;
        if ((*it)->start_offset <= b)
            break;
        if (counts((*it)->start_offset)) {
            b = (*it)->start_offset;
            break;
        }
    }
    return b;
}

PageRecord* PageFormatter::known_next(PageRecord& record)
{
    PageRecord* next = find_record(record.start_offset, MOVE_NEXT);
    if (next && next->start_offset > record.start_offset)
        return next;
    if (record.end_offset > int64_t(record.start_offset))
        return record_starting_at(uint32_t(record.end_offset));
    return nullptr;
}

PageRecord* PageFormatter::next_page(uint32_t at)
{
    PageRecord* from = record_starting_at(at);
    if (PageRecord* next = from ? known_next(*from) : nullptr)
        return next;
    if (!ensure_next_record(at, LAYOUT_NAVIGATION))
        return nullptr;
    from = record_starting_at(at);
    return from ? known_next(*from) : nullptr;
}

PageRecord* PageFormatter::page_ending_at(uint32_t a)
{
    auto ends_at_a
        = [a](const PageRecord& r) { return r.end_offset == int64_t(a) && r.start_offset < a; };
    if (m_first_valid && ends_at_a(m_first))
        return &m_first;
    for (auto& r : m_records)
        if (ends_at_a(*r))
            return r.get();
    for (auto& r : m_kept)
        if (ends_at_a(*r))
            return r.get();
    return nullptr;
}

bool PageFormatter::walk_pages(
    uint32_t b, uint32_t a, uint32_t layouts, std::vector<uint32_t>& starts, uint32_t& reached)
{
    starts.clear();
    const uint32_t total = total_length();
    auto ends_text = [total](const PageRecord& r) {
        return r.stop_offset < 0 && r.end_offset >= int64_t(total);
    };
    // Every page moves on by one offset at least.
    for (uint32_t at = b; at < a && starts.size() <= total;) {
        starts.push_back(at);
        PageRecord* r = record_starting_at(at);
        if (!r)
            return false;
        PageRecord* next = known_next(*r);
        if (!next && !ends_text(*r)) {
            if (layouts == 0 || !ensure_next_record(at, LAYOUT_NAVIGATION))
                return false;
            --layouts;
            r = record_starting_at(at);
            next = r ? known_next(*r) : nullptr;
        }
        if (!next) {
            reached = total;
            return r && ends_text(*r);
        }
        if (next->start_offset <= at)
            return false;
        if (next->start_offset >= a) {
            reached = next->start_offset;
            return true;
        }
        at = next->start_offset;
    }
    return false;
}

bool PageFormatter::line_starts(PageRecord& record, std::vector<uint32_t>& lines)
{
    LaidOutPage page;
    page.source = &record;
    std::unique_ptr<PageRecord> next;
    bool more = false;
    const bool ok = layout_page(page, next, more, true);
    if (ok) {
        for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
            const uint32_t at = c.offset() & ~FLOW_GENERATED;
            if (c.kind() == FLOW_LINE && at > record.start_offset
                && (lines.empty() || at > lines.back()))
                lines.push_back(at);
        }
    }
    release_laid_out_page(page);
    return ok;
}

void PageFormatter::stop_page_at(PageRecord& record, uint32_t a)
{
    record.stop_offset = record.end_offset = a;
    m_page_stops[record.start_offset] = a;
    forget_record(&record);
}

void PageFormatter::link_pages(PageRecord& before, PageRecord& after)
{
    // No other page follows before.
    for (auto* list : {&m_records, &m_kept}) {
        for (auto& r : *list) {
            if (r.get() != &after && r->origin_offset == before.start_offset && r->move > 0) {
                r->origin_offset = r->start_offset;
                r->move = MOVE_NONE;
            }
        }
    }
    before.end_offset = after.start_offset;
    if (&before == &m_first) {
        m_first.origin_offset = after.start_offset;
        m_first.move = -MOVE_NEXT;
    }
    if (&after == &m_first)
        return;
    promote(&after);
    after.origin_offset = before.start_offset;
    after.move = MOVE_NEXT;
}

PageRecord* PageFormatter::record_for_start(uint32_t offset, int32_t page_number)
{
    if (PageRecord* r = record_starting_at(offset))
        return r;
    PagePosition position {page_number, offset};
    return locate_record(position, false);
}

PageRecord* PageFormatter::page_after_stop(PageRecord& record)
{
    const uint32_t stop = uint32_t(record.stop_offset);
    const uint32_t start = record.start_offset;
    PageRecord* next = record_for_start(stop, next_page_number(record.page_number));
    // Making it may have moved the record between cache and kept records.
    PageRecord* before = record_starting_at(start);
    if (!next || !before || next->start_offset < stop)
        return nullptr;
    // A page made for the stop again may begin after it, past a tag that
    // the stop lies in (it was first made from a page that carried the
    // tag): the page before, laid out up to the stop, ends where it begins.
    if (next->start_offset != stop) {
        before->stop_offset = before->end_offset = next->start_offset;
        m_page_stops[start] = next->start_offset;
    }
    link_pages(*before, *next);
    return next;
}

PageRecord* PageFormatter::find_previous_record(PageRecord& record)
{
    if (!m_first_valid && !make_first_record(m_first))
        return nullptr;
    const uint32_t a = record.start_offset;
    if (a <= m_first.start_offset)
        return nullptr;
    if (PageRecord* p = find_record(a, MOVE_PREVIOUS))
        if (p->start_offset < a)
            return p;
    // A page known to end there: paging forward met both.
    if (PageRecord* p = page_ending_at(a)) {
        if (record_starting_at(a) == &record)
            link_pages(*p, record);
        return p;
    }
    // A walk from a known page start close below keeps the pages that
    // paging forward finds: the last one it meets is the page before a,
    // cut there when it would run on.
    const uint32_t b = nearest_start_below(a, true);
    std::vector<uint32_t> starts;
    uint32_t reached = 0;
    if (a - b <= PREVIOUS_WALK_REACH && walk_pages(b, a, a - b, starts, reached)) {
        if (PageRecord* c = record_starting_at(starts.back())) {
            if (reached != a)
                stop_page_at(*c, a);
            if (record_starting_at(a) == &record)
                link_pages(*c, record);
            return c;
        }
    }
    return find_page_ending_at(record);
}

PageRecord* PageFormatter::find_page_ending_at(PageRecord& record)
{
    // The pages that the search's walks store are no pages anybody was
    // shown: later searches begin at them, walks that keep the pages paging
    // forward finds do not.
    // The kept records are in offset order already: only the cache's
    // starts are sorted before the two are merged.
    const std::vector<uint32_t> cached = starts_of(m_records, true);
    const std::vector<uint32_t> kept = starts_of(m_kept, false);
    std::vector<uint32_t> known(cached.size() + kept.size());
    std::merge(cached.begin(), cached.end(), kept.begin(), kept.end(), known.begin());
    const uint32_t a = record.start_offset;
    PageRecord* found = search_page_ending_at(record);
    const int64_t shown = found ? int64_t(found->start_offset) : -1;
    auto made_by_search = [&](uint32_t start, bool was_known) {
        return start != shown && start != a && start != m_current_offset && !was_known;
    };
    std::vector<uint32_t> made;
    for (const auto& r : m_records)
        if (made_by_search(
                r->start_offset, std::binary_search(known.begin(), known.end(), r->start_offset)))
            made.push_back(r->start_offset);
    // The kept records are still in offset order: one walk along the known
    // starts answers for all of them.
    size_t in_known = 0;
    for (const auto& r : m_kept) {
        const uint32_t start = r->start_offset;
        while (in_known < known.size() && known[in_known] < start)
            ++in_known;
        if (made_by_search(start, in_known < known.size() && known[in_known] == start))
            made.push_back(start);
    }
    if (made.empty())
        return found;
    std::sort(made.begin(), made.end());
    std::vector<uint32_t> starts;
    starts.reserve(m_search_starts.size() + made.size());
    std::set_union(m_search_starts.begin(), m_search_starts.end(), made.begin(),
        std::unique(made.begin(), made.end()), std::back_inserter(starts));
    m_search_starts.swap(starts);
    return found;
}

PageRecord* PageFormatter::search_page_ending_at(PageRecord& record)
{
    if (!m_first_valid)
        return nullptr;
    const uint32_t a = record.start_offset;
    const uint32_t total = total_length();
    if (a <= m_first.start_offset || a > total)
        return nullptr;
    const bool at_end = a == total;
    const int32_t number = record.page_number > 0 ? record.page_number : estimated_page_number(a);
    // The page sought starts within the entry that holds a.
    uint32_t floor = m_first.start_offset;
    uint32_t entry_start = 0, entry_end = 0;
    if (entry_range(a - 1, entry_start, entry_end))
        floor = std::max(floor, entry_start);
    // How far back pages reach: the span of a page laid out near a, else
    // the estimate.
    uint32_t span = estimated_chars_per_page();
    if (record.end_offset > int64_t(a))
        span = uint32_t(record.end_offset - a);
    else if (PageRecord* shown = record_starting_at(m_current_offset))
        if (shown->end_offset > int64_t(shown->start_offset))
            span = uint32_t(shown->end_offset - shown->start_offset);
    span = std::max<uint32_t>(span, 1);
    auto start_below = [&](uint32_t at) -> std::optional<uint32_t> {
        // A start after a word longer than the distance back lies at or
        // beyond at: from twice as far back then, down to the floor.
        for (uint64_t back = 2 * uint64_t(span);; back *= 2) {
            const uint32_t from = at - floor > back ? uint32_t(at - back) : floor;
            PagePosition position {-1, from};
            m_whole_words = from > floor;
            PageRecord* made = locate_record(position, true);
            m_whole_words = false;
            if (!made)
                return std::nullopt;
            if (made->start_offset < at)
                return made->start_offset;
            if (from == floor)
                return std::nullopt;
        }
    };

    // Two page starts that one walk meets bracket the start sought: the
    // page of pc ends before a, the page of c reaches it.
    uint32_t b = nearest_start_below(a);
    if (b < floor || a - b > 2 * uint64_t(span)) {
        std::optional<uint32_t> from = start_below(a);
        if (!from)
            return nullptr;
        b = *from;
    }
    std::vector<uint32_t> starts;
    uint32_t reached = 0;
    for (uint32_t tries = 0;;) {
        if (!walk_pages(b, a, ENDING_WALK_PAGES, starts, reached)) {
            // The walk stopped short of a (a page holds less than the
            // estimate, as with short lines): walk on from where it stopped.
            if (starts.size() < 2)
                return nullptr;
            b = starts.back();
            continue;
        }
        // A page that paging forward ends at a is the page before it.
        if (!at_end && reached == a)
            return record_starting_at(starts.back());
        if (starts.size() >= 2 || b <= floor || tries++ >= ENDING_WALK_PAGES)
            break;
        // The walk's first page already reaches a: begin before it.
        PageRecord* before = find_record(b, MOVE_PREVIOUS);
        if (!before)
            before = page_ending_at(b);
        if (before && before->start_offset < b && before->start_offset >= floor) {
            b = before->start_offset;
        } else {
            std::optional<uint32_t> lower = start_below(b);
            if (!lower)
                break;
            b = *lower;
        }
    }
    const uint32_t c = starts.back();

    // The candidates: the lines of the page of pc after its start, then c.
    // The page sought starts at the first of them whose page reaches a, and
    // ends at a: cut there when it would run on.
    std::vector<uint32_t> candidates;
    if (starts.size() >= 2) {
        PageRecord* pc = record_starting_at(starts[starts.size() - 2]);
        if (!pc || !line_starts(*pc, candidates))
            return nullptr;
        while (!candidates.empty() && candidates.back() >= c)
            candidates.pop_back();
    }
    candidates.push_back(c);
    struct Trial {
        std::unique_ptr<PageRecord> record;
        uint32_t end = 0;
        int8_t reaches = -1; // not tried yet
    };
    const size_t last = candidates.size() - 1;
    std::vector<Trial> trials(candidates.size());
    trials[last].reaches = 1;
    auto reaches = [&](size_t i) -> std::optional<bool> {
        Trial& t = trials[i];
        if (t.reaches >= 0)
            return t.reaches == 1;
        PagePosition position {-1, candidates[i]};
        t.record = std::make_unique<PageRecord>();
        if (!format_page(position, *t.record, true))
            return std::nullopt;
        bool more = false;
        if (t.record->start_offset < a) {
            LaidOutPage page;
            page.source = t.record.get();
            std::unique_ptr<PageRecord> next;
            const bool ok = layout_page(page, next, more, true);
            release_laid_out_page(page);
            if (!ok)
                return std::nullopt;
            t.end = more ? uint32_t(t.record->end_offset) : total;
        }
        t.reaches = t.record->start_offset >= a || !more || t.end >= a ? 1 : 0;
        return t.reaches == 1;
    };
    // A page holds about as much as the page before it: the search for the
    // first candidate that reaches a begins that far before a and widens
    // from there before it halves.
    const uint32_t before = starts.size() >= 2 ? c - starts[starts.size() - 2] : 0;
    size_t lo = 0, hi = last;
    const size_t guess = std::min<size_t>(last,
        size_t(std::lower_bound(candidates.begin(), candidates.end(), a > before ? a - before : 0)
            - candidates.begin()));
    std::optional<bool> r = reaches(guess);
    if (!r)
        return nullptr;
    if (*r) {
        hi = guess;
        for (size_t step = 1; lo < hi; step *= 2) {
            const size_t i = hi - lo > step ? hi - step : lo;
            if (!(r = reaches(i)))
                return nullptr;
            if (!*r) {
                lo = i + 1;
                break;
            }
            hi = i;
        }
    } else {
        lo = guess + 1;
        for (size_t step = 1; lo < hi; step *= 2) {
            const size_t i = std::min(hi, lo + step - 1);
            if (!(r = reaches(i)))
                return nullptr;
            if (*r) {
                hi = i;
                break;
            }
            lo = i + 1;
        }
    }
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (!(r = reaches(mid)))
            return nullptr;
        if (*r)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo + 1 < candidates.size() && trials[lo].record->start_offset >= a)
        lo = candidates.size() - 1;
    PageRecord* found = nullptr;
    uint32_t found_end = 0;
    if (lo + 1 == candidates.size()) {
        found = record_starting_at(c);
        found_end = reached;
    } else {
        std::unique_ptr<PageRecord> made = std::move(trials[lo].record);
        found_end = trials[lo].end;
        made->page_number = made->start_offset <= m_first.start_offset ? 1
            : number < 3                                               ? 2
                                                                       : number - 1;
        made->use_stamp = m_clock++;
        found = store_record(std::move(made));
    }
    if (!found)
        return nullptr;
    if (at_end) {
        set_last_page(*found);
        return found;
    }
    if (found_end != a)
        stop_page_at(*found, a);
    if (PageRecord* after = record_starting_at(a))
        link_pages(*found, *after);
    return found;
}

// ---- moves ----

bool PageFormatter::finish_move(uint32_t offset)
{
    // The page on show stays in the cache, where its links are found, and
    // is a page that was shown.
    PageRecord* shown = record_starting_at(offset);
    promote(shown);
    if (shown && shown->page_number > m_top_number) {
        m_top_number = shown->page_number;
        m_top_start = offset;
    }
    auto search = std::lower_bound(m_search_starts.begin(), m_search_starts.end(), offset);
    if (search != m_search_starts.end() && *search == offset)
        m_search_starts.erase(search);
    m_current_offset = offset;
    m_listener->position_changed();
    return true;
}

bool PageFormatter::finish_last_page_move(uint32_t offset)
{
    // The last page comes after every page shown before it, also where its
    // number was estimated short of theirs.
    PageRecord* last = record_starting_at(offset);
    if (last && offset > m_top_start && last->page_number <= m_top_number)
        last->page_number = next_page_number(m_top_number);
    return finish_move(offset);
}

bool PageFormatter::fail_move()
{
    show_current_page();
    return false;
}

bool PageFormatter::go_to_page(int32_t n)
{
    trim_resume_records();
    hide_current_page();
    if (!m_first_valid && !make_first_record(m_first))
        return fail_move();
    uint32_t un = uint32_t(n);
    if (un <= 1)
        return finish_move(m_first.start_offset);
    if (un < uint32_t(m_page_count) && estimated_page_offset(n) < total_length()) {
        PagePosition position {n, estimated_page_offset(n)};
        m_whole_words = true;
        PageRecord* r = locate_record(position, true);
        m_whole_words = false;
        if (!r)
            return fail_move();
        return finish_move(r->start_offset);
    }
    if (m_page_count < 0) {
        // Within a walk's reach of a page that paging met, the last page is
        // the one paging forward ends the text with, as Page Up from it
        // finds the pages paging found.
        const uint32_t total = total_length();
        std::vector<uint32_t> starts;
        uint32_t reached = 0;
        // A text within a walk's reach: the walk from the first page knows
        // the page asked for, which the estimate put past the end.
        const uint32_t first = m_first.start_offset;
        if (total - first <= PREVIOUS_WALK_REACH
            && walk_pages(first, total, total - first, starts, reached) && reached == total
            && !starts.empty())
            return finish_move(starts[std::min<size_t>(un, starts.size()) - 1]);
        const uint32_t b = nearest_start_below(total, true);
        if (total - b <= PREVIOUS_WALK_REACH && walk_pages(b, total, total - b, starts, reached)
            && reached == total && !starts.empty())
            return finish_last_page_move(starts.back());
        PageRecord end;
        end.start_offset = total;
        end.page_number = estimated_page_number(end.start_offset);
        PageRecord* r = find_page_ending_at(end);
        if (!r)
            return fail_move();
        return finish_last_page_move(r->start_offset);
    }
    PagePosition position {m_page_count, m_last_page_start};
    PageRecord* r = locate_record(position, false);
    if (!r)
        return fail_move();
    return finish_last_page_move(r->start_offset);
}

bool PageFormatter::move(int kind)
{
    if (!can_move(kind))
        return false;
    trim_resume_records();
    hide_current_page();
    const uint32_t current = m_current_offset;
    PageRecord* r = find_record(current, kind);
    auto next_of = [&](uint32_t at) { return next_page(at); };
    auto previous_of = [&](PageRecord& from) -> PageRecord* {
        PageRecord* p = find_record(from.start_offset, MOVE_PREVIOUS);
        if (p && p->start_offset < from.start_offset)
            return p;
        p = find_previous_record(from);
        return p ? p : find_page_ending_at(from);
    };
    if (!r) {
        PageRecord* cur = record_starting_at(current);
        switch (kind) {
        case MOVE_NEXT:
            r = next_of(current);
            break;
        case MOVE_NEXT_THREE:
            r = next_of(current);
            for (int i = 0; i < 2 && r; ++i)
                r = next_of(r->start_offset);
            break;
        case MOVE_NEXT_DISPLAYED: {
            PageRecord* from = current <= m_first.start_offset ? &m_first : cur;
            if (!from)
                break;
            if (LaidOutPage* shown = page_showing(from))
                release_laid_out_page(*shown);
            LaidOutPage& page = m_pages[0].source ? m_pages[1] : m_pages[0];
            release_laid_out_page(page);
            PageRecord* stored = nullptr;
            if (lay_out_into(page, *from, false, &stored))
                r = stored;
            break;
        }
        case MOVE_PREVIOUS:
        case MOVE_PREVIOUS_THREE:
            if (!cur)
                break;
            r = previous_of(*cur);
            for (int i = 0; kind == MOVE_PREVIOUS_THREE && i < 2 && r; ++i) {
                if (r->start_offset <= m_first.start_offset)
                    break;
                r = previous_of(*r);
            }
            break;
        case MOVE_PREVIOUS_ENDING:
            if (cur)
                r = find_page_ending_at(*cur);
            break;
        default:
            break;
        }
    }
    if (!r || (kind > 0 && r->start_offset <= current) || (kind < 0 && r->start_offset >= current))
        return fail_move();
    // Numbers grow paging on and fall paging back: a page whose number is
    // unknown or out of order (numbered in another view or text size, or
    // from an estimate) takes its number from the page the move began at.
    const PageRecord* from = record_starting_at(current);
    if (from && from->page_number > 0 && r != &m_first) {
        const int32_t pages = kind == MOVE_NEXT_THREE || kind == MOVE_PREVIOUS_THREE ? 3 : 1;
        if (kind > 0 && r->page_number <= from->page_number)
            r->page_number
                = from->page_number <= INT32_MAX - pages ? from->page_number + pages : INT32_MAX;
        else if (kind < 0 && (r->page_number <= 0 || r->page_number >= from->page_number))
            r->page_number = std::max(2, from->page_number - pages);
    }
    return finish_move(r->start_offset);
}

bool PageFormatter::go_to_offset(uint32_t offset)
{
    if (offset >= total_length())
        return false;
    trim_resume_records();
    PagePosition position {-1, offset};
    return show_located(position, false);
}

bool PageFormatter::show_located(PagePosition& position, bool resync)
{
    PageRecord* r = locate_record(position, resync);
    if (!r)
        return false;
    hide_current_page();
    discard_laid_out_pages(r->start_offset);
    touch(*r);
    return finish_move(r->start_offset);
}

bool PageFormatter::go_to_offset_in_page(uint32_t offset)
{
    if (offset >= total_length())
        return false;
    trim_resume_records();
    PagePosition position {-1, offset};
    if (m_first_valid
        && (offset < m_first.start_offset
            || (m_first.end_offset >= 0 && offset < uint32_t(m_first.end_offset)))) {
        position.offset = m_first.start_offset;
    } else {
        for (auto& r : m_records) {
            if (r->end_offset >= 0 && r->start_offset <= offset
                && offset < uint32_t(r->end_offset)) {
                position.page_number = r->page_number;
                break;
            }
        }
    }
    return show_located(position, true);
}

bool PageFormatter::scroll_to_line(int32_t pixels, int selector)
{
    trim_resume_records();
    PageRecord* cur = record_starting_at(m_current_offset);
    if (!cur)
        return false;
    // A page before the current one (the page that slid out when reading
    // stops) shows its lines from that pixel on, followed by the current
    // page's head: the page then starts at its first line shown.
    if (selector < 0)
        return scroll_back_to_line(pixels, selector);
    if (cur->end_offset >= 0) {
        uint32_t c = uint32_t(cur->end_offset);
        if (c >= total_length() || !has_content_between(cur->start_offset, c))
            return false;
    }
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, selector) || !page) {
        PageRecord* target = find_record(m_current_offset, selector);
        if (!target || !ensure_next_record(target->start_offset, LAYOUT_DISPLAY))
            return false;
        if (!find_laid_out_page(m_current_offset, page, selector) || !page)
            return false;
    }
    std::optional<uint32_t> f;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE && c.item<LineBox>()->y - m_view.y >= pixels) {
            f = c.offset();
            break;
        }
    }
    const uint32_t page_start = page->source ? page->source->start_offset : m_current_offset;
    hide_current_page();
    PageRecord* r = nullptr;
    if (f && *f > page_start) {
        uint32_t at = m_current_offset;
        for (uint32_t steps = 0; steps <= total_length(); ++steps) {
            PageRecord* n = next_page(at);
            if (!n || n->start_offset <= at)
                break;
            at = n->start_offset;
            if (at >= *f) {
                r = n;
                break;
            }
        }
    } else {
        r = find_record(m_current_offset, MOVE_NEXT_DISPLAYED);
    }
    if (!r)
        return fail_move();
    return finish_move(r->start_offset);
}

bool PageFormatter::scroll_back_to_line(int32_t pixels, int selector)
{
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, selector) || !page) {
        PageRecord* target = find_record(m_current_offset, selector);
        if (!target || !ensure_next_record(target->start_offset, LAYOUT_DISPLAY))
            return false;
        if (!find_laid_out_page(m_current_offset, page, selector) || !page)
            return false;
    }
    // Without a line that far down only the current page is left on show.
    uint32_t start = m_current_offset;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE && c.item<LineBox>()->y - m_view.y >= pixels) {
            start = std::min(c.offset(), m_current_offset);
            break;
        }
    }
    hide_current_page();
    PagePosition position {-1, start};
    PageRecord* r = locate_record(position, false);
    if (!r)
        return fail_move();
    discard_laid_out_pages(r->start_offset);
    touch(*r);
    return finish_move(r->start_offset);
}

// ---- queries ----

int64_t PageFormatter::current_page_offset()
{
    PageRecord* r = record_starting_at(m_current_offset);
    return r ? int64_t(r->start_offset) : -1;
}

int32_t PageFormatter::current_page_number()
{
    PageRecord* r = record_starting_at(m_current_offset);
    if (!r)
        return -1;
    return r->page_number > 0 ? r->page_number : estimated_page_number(r->start_offset);
}

int64_t PageFormatter::current_page_length()
{
    PageRecord* r = record_starting_at(m_current_offset);
    if (!r || r->end_offset < 0)
        return -1;
    return r->end_offset - int64_t(r->start_offset);
}

int64_t PageFormatter::page_offset(int n)
{
    PageRecord* cur = record_starting_at(m_current_offset);
    if (!cur)
        return -1;
    switch (n) {
    case 0:
        return cur->start_offset;
    case -1:
    case -2:
    case 1:
    case 2: {
        PageRecord* r = find_record(cur->start_offset, n);
        if (r)
            return r->start_offset;
        if (n == 2 && cur->end_offset >= 0)
            return cur->end_offset;
        return -1;
    }
    default:
        return -1;
    }
}

int64_t PageFormatter::first_page_offset() const
{
    return m_first_valid ? int64_t(m_first.start_offset) : -1;
}

int32_t PageFormatter::page_count()
{
    const int32_t count = m_page_count >= 0 ? m_page_count : estimated_page_number(total_length());
    return std::max(count, m_top_number);
}

bool PageFormatter::can_move(int kind)
{
    PageRecord* cur = record_starting_at(m_current_offset);
    int64_t a = cur ? int64_t(cur->start_offset) : -1;
    if (kind >= 1 && kind <= 3) {
        std::optional<uint32_t> c;
        if (a >= 0) {
            if (PageRecord* n = find_record(uint32_t(a), MOVE_NEXT_DISPLAYED))
                c = n->start_offset;
            else if (cur->end_offset >= 0)
                c = uint32_t(cur->end_offset);
        }
        if (!c)
            return true;
        return *c < total_length() && has_content_between(uint32_t(std::max<int64_t>(a, 0)), *c);
    }
    if (kind >= -3 && kind <= -1) {
        if (m_first_valid && a >= 0 && a <= int64_t(m_first.start_offset))
            return false;
        if (a < 0)
            return false;
        int64_t c = page_offset(kind);
        if (c >= 0)
            return has_content_between(uint32_t(c), uint32_t(a));
        if (a != 0)
            return has_content_between(uint32_t(a - 1), uint32_t(a));
        return false;
    }
    return true;
}

bool PageFormatter::has_content_between(uint32_t a, uint32_t b)
{
    if (b < a)
        std::swap(a, b);
    uint32_t start = 0, end = 0;
    if (entry_range(a, start, end)) {
        if (b >= end)
            return false;
        uint32_t b_start = 0, b_end = 0;
        if (entry_range(b, b_start, b_end) && b_start != start)
            return false;
    }
    return first_entry_start(a + 1, b + 1) < 0;
}

bool PageFormatter::fit_height(int32_t& width, int32_t& height)
{
    LaidOutPage* page = page_at_offset(m_current_offset);
    if (width == m_view.width && height >= m_view.height && page) {
        width = m_view.width;
        height = page->used_height + m_margins.top + m_margins.bottom;
        return true;
    }
    m_view.width = width;
    m_view.height = height;
    relayout();
    if (!ensure_next_record(m_current_offset, LAYOUT_DISPLAY))
        return false;
    page = page_at_offset(m_current_offset);
    if (!page)
        return false;
    m_view.height = page->used_height + m_margins.top + m_margins.bottom;
    width = m_view.width;
    height = m_view.height;
    return true;
}

// ---- the saved page block ----

bool PageFormatter::save_position(PagePosition& out, ByteStream& stream)
{
    PageRecord* r = record_starting_at(m_current_offset);
    if (!r)
        return false;
    out.page_number = r->page_number;
    out.offset = r->start_offset;
    const bool with_state = !needs_replay();
    const uint32_t n = r->table_states.count();
    uint32_t head[7] = {VIEW_STATE_MAGIC, VIEW_STATE_VERSION, uint32_t(m_document_id),
        with_state ? 1u : 0u, 8 + 12 * n, uint32_t(r->focused_item), n};
    stream.write_u32_array_be(head, 7);
    for (uint32_t i = 0; i < n; ++i) {
        const TableScrollState& t = r->table_states[i];
        uint32_t entry[3] = {t.table, uint32_t(t.kept_x), uint32_t(t.kept_y)};
        stream.write_u32_array_be(entry, 3);
    }
    if (with_state) {
        stream.write_block(r->document_state);
        if (!r->open_elements.serialize(stream))
            return false;
    }
    return stream.is_ok();
}

bool PageFormatter::read_view_state(ByteStream& stream, PageRecord& record, bool& has_state)
{
    // The block comes from an annotation file: every word is checked.
    has_state = false;
    if (stream.remaining() < 12) {
        has_state = true;
        return true;
    }
    uint32_t head[3] = {};
    stream.read_u32_be_checked(head, 3);
    if (!stream.is_ok() || head[0] != VIEW_STATE_MAGIC)
        return false;
    const uint32_t id = uint32_t(m_document_id);
    const uint32_t swapped
        = (id >> 24) | ((id >> 8) & 0xFF00) | ((id << 8) & 0xFF0000) | (id << 24);
    if (head[2] != id && head[2] != swapped)
        return false;
    const uint32_t version = head[1];
    has_state = true;
    record.focused_item = -1;
    if (version < 2)
        return true;
    uint32_t flag = 1;
    if (version >= 4) {
        stream.read_u32_be_checked(&flag, 1);
        if (!stream.is_ok() || flag > 1)
            return false;
    }
    uint32_t words[2] = {};
    stream.read_u32_be_checked(words, 2);
    if (!stream.is_ok())
        return false;
    const uint32_t length = words[0];
    if (length < 4 || length - 4 > stream.remaining())
        return false;
    record.focused_item = int32_t(words[1]);
    uint32_t used = 4;
    if (version >= 3) {
        uint32_t n = 0;
        stream.read_u32_be_checked(&n, 1);
        if (!stream.is_ok() || length < 8 || n > (length - 8) / 12)
            return false;
        used = 8;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t entry[3] = {};
            stream.read_u32_be_checked(entry, 3);
            if (!stream.is_ok())
                return false;
            TableScrollState t;
            t.table = entry[0];
            t.kept_x = t.scroll_x = int32_t(entry[1]);
            t.kept_y = t.scroll_y = int32_t(entry[2]);
            if (record.table_states.append(t) < 0)
                return false;
            used += 12;
        }
    }
    if (!stream.skip(length - used))
        return false;
    has_state = flag == 1;
    return true;
}

bool PageFormatter::plausible_page_number(const PagePosition& position) const
{
    // A page holds one offset of text at least, and none holds less than a
    // small part of what the estimate gives it.
    const uint32_t first = m_first_valid ? m_first.start_offset : 0;
    if (position.page_number < 2 || position.offset <= first)
        return false;
    const uint64_t n = uint64_t(position.page_number);
    if (m_page_count >= 0 && n > uint64_t(m_page_count))
        return false;
    return n <= uint64_t(position.offset - first) + 1
        && n <= uint64_t(estimated_page_number(position.offset)) * SAVED_PAGE_SLACK;
}

bool PageFormatter::restore_position(const PagePosition& saved, ByteStream* stream)
{
    trim_resume_records();
    if (!m_first_valid && !make_first_record(m_first))
        return false;
    // Saved positions come from annotation files: an offset that is not in
    // the text shows the first page, and a page number that the offset
    // cannot have is estimated again.
    PagePosition position = saved;
    if (position.offset >= total_length() || position.offset <= m_first.start_offset)
        position = {1, m_first.start_offset};
    else if (!plausible_page_number(position))
        position.page_number = estimated_page_number(position.offset);
    if (PageRecord* cached = record_starting_at(position.offset)) {
        hide_current_page();
        touch(*cached);
        return finish_move(cached->start_offset);
    }
    evict_records();
    auto made = std::make_unique<PageRecord>();
    made->page_number = position.page_number;
    made->start_offset = made->resume_offset = made->origin_offset = position.offset;
    bool accepted = false, has_state = false;
    if (stream)
        accepted = read_view_state(*stream, *made, has_state);
    bool restored = false;
    if (accepted && has_state && !needs_replay() && stream && stream->remaining() > 0) {
        ByteStream state;
        if (stream->read_block(state) && made->open_elements.deserialize(*stream, m_styles)) {
            made->document_state = state;
            const LayoutStyle* top = made->open_elements.from_top(0);
            made->text_style = top ? top->text : m_styles.initial.text;
            made->block_style = top ? top->block : m_styles.initial.block;
            restored = made->start_offset < total_length();
            // A page that starts inside a table lays its rows out as rows.
            if (restored && !rebuild_table_state(*made))
                return false;
        }
    }
    if (!restored && needs_replay() && m_first_valid && position.offset > m_first.start_offset
        && position.offset < total_length()) {
        // A saved page start is found again by paging on from the nearest
        // page start below it, so that the pages after it break as before.
        PageRecord* found = walk_to(nearest_start_below(position.offset, true), position.offset);
        if (found && found->start_offset == position.offset) {
            if (accepted) {
                found->focused_item = made->focused_item;
                found->table_states.take_from(made->table_states);
            }
            hide_current_page();
            touch(*found);
            return finish_move(found->start_offset);
        }
    }
    if (!restored) {
        int32_t focused = accepted ? made->focused_item : -1;
        TableScrollList tables;
        if (accepted && !tables.copy_from(made->table_states))
            return false;
        PagePosition p = position;
        made->clear();
        if (!format_page(p, *made, true))
            return false;
        made->focused_item = focused;
        made->table_states.take_from(tables);
    }
    made->use_stamp = m_clock++;
    made->table_colour = Colour::none();
    hide_current_page();
    PageRecord* s = nullptr;
    if (made->page_number == 1 || (m_first_valid && made->start_offset <= m_first.start_offset))
        s = &m_first;
    else if (PageRecord* same = record_starting_at(made->start_offset))
        s = same;
    else
        s = store_record(std::move(made));
    if (!s)
        return fail_move();
    return finish_move(s->start_offset);
}

bool PageFormatter::rebuild_table_state(PageRecord& record)
{
    // The block flow made a table item at the TABLE start tag, a row item
    // at the TR inside it and a cell item at the TD inside that; a record
    // restored inside the table begins with the same items, made from the
    // open elements' attributes.
    const StyleStack& stack = record.open_elements;
    const int32_t table = stack.find_tag(uint16_t(TAG_TABLE), true);
    if (table < 0)
        return true;
    ContentFlow flow;
    flow.set_owner(&record);
    const uint32_t offset = record.start_offset | FLOW_GENERATED;
    ElementCursor element(stack);
    element.set_record(table);
    if (!append_table_element(element, TAG_TABLE, flow, offset))
        return false;
    uint32_t s = uint32_t(table), above = 0;
    bool in_row = false;
    while (stack.next_record(s, above)) {
        s = above;
        const uint32_t tag = stack.tag_id_at(s);
        const bool wanted = in_row ? tag == TAG_TD || tag == TAG_TH : tag == TAG_TR;
        if (!wanted)
            continue;
        element.set_record(int32_t(s));
        if (!append_table_element(element, tag, flow, offset))
            return false;
        if (in_row)
            break;
        in_row = true;
    }
    record.carried.take_from(flow);
    record.carried.set_owner(&record);
    return true;
}

// ---- the book formatter ----

bool BookFormatter::show_horizontal_rules()
{
    return m_book.file_version() != 1 && m_book.minimum_version() != 1;
}

int32_t BookFormatter::document_identifier()
{
    return m_book.unique_id();
}

} // namespace quil
