// Record-0 headers, version and name rules, DATP records and the trailing
// data of text records, as the e-book file lays them out.
#include "publish/compiler/ebook_layout.h"

#include "core/base/byte_order.h"
#include "core/chars/char_props.h"
#include "core/containers/sorted_index.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

// Bytes of a forward variable-length integer.
uint32_t varint_length(uint32_t value)
{
    // Zero still takes one byte; 127 takes one and 128 takes two.
    uint32_t n = 1;
    while (value >>= 7)
        ++n;
    return n;
}

bool is_set(uint32_t index_record)
{
    return index_record != NO_INDEX_RECORD;
}

// Entry numbers past this do not fit in an item's first integer.
constexpr uint32_t MAX_ITEM_ENTRY = 0x1FFFFFFFu;
// The difference is shifted left by four in an item's first integer, below it the sign, kind,
// count and offset bits, so 28 bits are left for it.
constexpr uint32_t MAX_ITEM_DIFFERENCE = 0x0FFFFFFFu;
// A span entry takes no further entry when less room than this is left.
constexpr uint32_t SPAN_ROOM = 16;
// A boundary takes at most this much room besides its entry's size field.
constexpr uint32_t BOUNDARY_ROOM = 2;
// The most continuation bytes one UTF-8 character has.
constexpr uint32_t MAX_CONTINUATIONS = 3;
// Items between offsets, for continuations and for other entries.
constexpr uint32_t RUN_ITEMS = 10;
constexpr uint32_t OTHER_ITEMS = 5;
// The count of a run is written as a single byte.
constexpr uint32_t MAX_RUN_COUNT = 255;

} // namespace

void write_record0_headers(uint8_t* out, const EbookHeader& h)
{
    // Offsets that get no write below, such as 2 and 12, stay zero because of this.
    std::memset(out, 0, RECORD0_HEADERS_SIZE);
    write_u16_be(out + 0, h.compression);
    write_u32_be(out + 4, h.text_length);
    write_u16_be(out + 8, h.text_records);
    write_u16_be(out + 10, h.record_size);
    std::memcpy(out + 16, "QUIL", 4);
    write_u32_be(out + 20, QUIL_HEADER_SIZE);
    write_u32_be(out + 24, h.book_type);
    write_u32_be(out + 28, uint32_t(h.encoding));
    write_u32_be(out + 32, h.unique_id);
    write_u32_be(out + 36, h.version);
    // The slots are not contiguous in the header: the last two sit at 164 and 232, so the offsets
    // come from the table.
    for (uint32_t slot = 0; slot < INDEX_SLOT_COUNT; ++slot)
        write_u32_be(out + INDEX_SLOT_OFFSETS[slot], h.index[slot]);
    write_u32_be(out + 80, h.first_non_text);
    write_u32_be(out + 84, h.full_name_offset);
    write_u32_be(out + 88, h.full_name_length);
    write_u32_be(out + 92, h.locale & 0xFFFF);
    write_u32_be(out + 96, h.input_language);
    write_u32_be(out + 100, h.output_language);
    write_u32_be(out + 104, h.version);
    write_u32_be(out + 108, h.first_image);
    write_u32_be(out + 112, h.first_huffman);
    write_u32_be(out + 116, h.huffman_count);
    write_u32_be(out + 120, h.first_datp);
    write_u32_be(out + 124, h.datp_count);
    write_u32_be(out + 128, h.flags);
    write_u32_be(out + 168, 0xFFFFFFFFu);
    write_u32_be(out + 192, h.first_fdst);
    write_u32_be(out + 196, h.text_parts);
    write_u32_be(out + 200, h.first_fcis);
    write_u32_be(out + 204, h.fcis_count);
    write_u32_be(out + 208, h.first_flis);
    write_u32_be(out + 212, h.flis_count);
    write_u32_be(out + 224, 0xFFFFFFFFu);
    write_u32_be(out + 236, 0xFFFFFFFFu);
    write_u32_be(out + 240, h.trailing_flags);
}

uint32_t text_record_size(uint64_t length, uint16_t compression)
{
    struct Step {
        uint64_t below_plain;
        uint64_t below_huffman;
        uint32_t size;
    };
    // The limits keep the record count within the 16-bit text_records field: 0x0F000000 / 4096 is
    // 61440 records, and the longest text, 3963617280 bytes, makes 64512 records of 61440.
    static constexpr Step steps[] = {
        {0x0F000000u, 0x0D200000u, 4096},
        {0x1E000000u, 0x1B800000u, 8192},
        {0x3C000000u, 0x38400000u, 16384},
        {0x76C00000u, 0x70800000u, 32768},
    };
    if (length > MAX_BOOK_TEXT_LENGTH)
        return 0;
    // The first step whose limit lies above the length wins. A text of 0x0E000000 bytes gets 4096
    // when plain, but 8192 under Huffman, whose first limit is lower.
    for (const Step& s : steps)
        if (length < (compression == COMPRESSION_HUFFMAN_KIND ? s.below_huffman : s.below_plain))
            return s.size;
    return 61440;
}

// The tests run from the highest version down and the first match decides, so a later test may
// rely on the earlier ones having failed. Reordering them changes the result.
uint32_t file_version(const EbookHeader& h, const VersionFacts& facts)
{
    if (!facts.lowest)
        return 7;
    const uint32_t* ix = h.index;
    if (facts.unicode_index
        && (is_set(ix[INDEX_ITEM]) || is_set(ix[INDEX_DOCUMENT]) || is_set(ix[INDEX_DEFAULT_LOOKUP])
            || is_set(ix[INDEX_EXTERNAL_ANCHOR]) || is_set(ix[INDEX_SCRIPT_OBJECT])))
        return 7;
    // Multibyte data alone has the value 1 and passes; span or boundary entries make the flags
    // larger and need version 6.
    if (h.trailing_flags > TRAILING_MULTIBYTE)
        return 6;
    if (h.encoding == CODEPAGE_UTF8 || facts.require_version5 || is_set(ix[INDEX_ITEM]))
        return 5;
    if (h.text_parts != 1 || is_set(ix[INDEX_DOCUMENT]) || facts.has_metadata)
        return 4;
    if (is_set(ix[INDEX_DEFAULT_LOOKUP]) || is_set(ix[INDEX_EXTERNAL_ANCHOR])
        || is_set(ix[INDEX_SCRIPT_OBJECT]))
        return 3;
    // Huffman compression, a nonzero flag word or an explicit name keeps an otherwise plain book
    // at 3.
    if ((h.compression == COMPRESSION_NONE_KIND || h.compression == COMPRESSION_PALMDOC_KIND)
        && h.flags == 0 && !facts.explicit_name)
        return 2;
    return 3;
}

std::string palm_database_name(const String& name, uint32_t version)
{
    constexpr size_t NAME_BYTES = 31;
    if (version <= 2) {
        // Early versions keep the name's bytes as they are stored, cut to 31 and then at the first
        // zero byte; without a zero byte, find gives npos and the whole cut stays.
        std::string stored(reinterpret_cast<const char*>(name.data()),
            std::min<size_t>(name.byte_length(), NAME_BYTES));
        return stored.substr(0, stored.find('\0'));
    }
    String wide(name);
    std::string out;
    // A name that cannot be converted gives an empty result; an empty one skips the conversion and
    // ends up empty too.
    if (!wide.is_empty() && !wide.to_utf16())
        return out;
    const char16_t* units = wide.wide_data();
    uint32_t count = wide.byte_length() / 2;
    for (uint32_t i = 0; i < count; ++i) {
        char16_t c = units[i];
        if (c == u' ') {
            out += '_';
        } else if (c > 256) {
            // Characters beyond 256 become some capital letter: U+0416 is 1046, 1046 % 26 is 6,
            // which gives 'G'.
            out += char('A' + c % 26);
        } else if (char_class(c) == CLASS_UPPER || char_class(c) == CLASS_LOWER) {
            // Accents are dropped by way of the base letter. A base that does not fit one byte is
            // left out, as is a character that matches none of these branches.
            char16_t base = char_base_letter(c);
            if (base <= 0xFF)
                out += char(base);
        } else if (char_class(c) == CLASS_DIGIT || c == u'-' || c == u'.' || c == u'_') {
            out += char(c);
        }
    }
    constexpr size_t LONGEST = 27;
    constexpr size_t HEAD = 12;
    constexpr size_t TAIL = 14;
    // 12 + 1 + 14 makes exactly 27, so a name of 28 or more characters keeps its head and tail
    // around a hyphen.
    if (out.size() > LONGEST)
        out = out.substr(0, HEAD) + "-" + out.substr(out.size() - TAIL);
    return out;
}

uint32_t datp_record_count(uint32_t text_records)
{
    // Rounds up: 27312 text records need one DATP record, 27313 need two, and none need none.
    return (text_records + DATP_RECORDS_PER_BLOCK - 1) / DATP_RECORDS_PER_BLOCK;
}

uint32_t datp_record_size(uint32_t datp_records, uint32_t described)
{
    // A 12-byte header, four bytes per DATP record, four per started group of 16 text records and
    // two per text record, rounded up to a multiple of four. One DATP record describing 21 text
    // records takes 12 + 4 + 8 + 42 = 66, so 68.
    uint32_t size = 12 + 4 * datp_records + 4 * ((described + 15) / 16) + 2 * described;
    return (size + 3) & ~3u;
}

std::vector<std::vector<uint8_t>> build_datp_records(const std::vector<uint32_t>& sizes)
{
    uint32_t n = uint32_t(sizes.size());
    uint32_t d = datp_record_count(n);
    std::vector<std::vector<uint8_t>> records(d);
    // Uncompressed text offset at the start of each text record.
    std::vector<uint64_t> starts(size_t(n) + 1, 0);
    // The extra last element holds the total, which the block ends below read when the last block
    // is reached.
    for (uint32_t i = 0; i < n; ++i)
        starts[i + 1] = starts[i] + sizes[i];
    for (uint32_t k = 0; k < d; ++k) {
        uint32_t first = k * DATP_RECORDS_PER_BLOCK;
        uint32_t described = std::min(DATP_RECORDS_PER_BLOCK, n - first);
        std::vector<uint8_t>& r = records[k];
        r.assign(datp_record_size(d, described), 0);
        std::memcpy(r.data(), "DATP", 4);
        write_u32_be(r.data() + 4, 12);
        r[8] = uint8_t(d);
        r[9] = 4;
        write_u16_be(r.data() + 10, uint16_t(described));
        uint8_t* at = r.data() + 12;
        // The first record alone lists where each block's text ends. With 30000 text records these
        // are starts[27312] and starts[30000].
        if (k == 0) {
            for (uint32_t j = 0; j < d; ++j, at += 4) {
                uint32_t last = std::min(n, (j + 1) * DATP_RECORDS_PER_BLOCK);
                write_u32_be(at, uint32_t(starts[last]));
            }
        }
        // One full offset per 16 records, followed by the single sizes, lets a start be found with
        // at most 15 additions: record 20 of a block starts at the offset of record 16 plus the
        // sizes of 16 to 19.
        for (uint32_t e = 0; e < described; e += 16, at += 4)
            write_u32_be(at, uint32_t(starts[first + e]));
        for (uint32_t e = 0; e < described; ++e, at += 2)
            write_u16_be(at, uint16_t(sizes[first + e]));
    }
    return records;
}

std::vector<uint32_t> sort_spans(const std::vector<SpanEntry>& spans)
{
    std::vector<uint32_t> order(spans.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (spans[a].start != spans[b].start)
            return spans[a].start < spans[b].start;
        // The longer span first means an enclosing span is opened before the ones inside it.
        return spans[a].length > spans[b].length;
    });
    return order;
}

uint32_t backward_size_length(uint32_t value)
{
    return value < (1u << 7) ? 1
        : value < (1u << 14) ? 2
        : value < (1u << 21) ? 3
        : value < (1u << 28) ? 4
                             : 5;
}

// The highest seven bits come first and the first byte carries 0x80, so a reader going back from
// the end knows where to stop. 300 is written as 0x82 0x2C.
uint32_t write_backward_size(uint8_t* out, uint32_t value)
{
    uint32_t n = backward_size_length(value);
    for (uint32_t k = 0; k < n; ++k)
        out[k] = uint8_t((value >> (7 * (n - 1 - k))) & 0x7F);
    out[0] |= 0x80;
    return n;
}

namespace {

// The whole size of an entry of content bytes, its size field included.
uint32_t entry_size(uint32_t content)
{
    // The size counts its own field, so the field may push itself into another byte: 126 bytes of
    // content total 127 with one size byte, but 127 bytes need two and total 129.
    uint32_t k = 1;
    while (backward_size_length(content + k) > k)
        ++k;
    return content + k;
}

} // namespace

// ---- TrailingDataWriter --------------------------------------------------------------

TrailingDataWriter::TrailingDataWriter(const std::vector<SpanEntry>& spans,
    const std::vector<TextBoundary>& boundaries, uint32_t trailing_flags)
    : m_spans(spans)
    , m_boundaries(boundaries)
    , m_flags(trailing_flags)
{
}

// Must be called for the records in text order, since the cursors and the open spans carry over
// from one call to the next. They may have moved even when a call returns false.
bool TrailingDataWriter::build(const uint8_t* text, uint32_t length, uint32_t start, uint32_t end,
    uint8_t* out, uint32_t capacity, uint32_t& used)
{
    used = 0;
    if (m_flags & TRAILING_MULTIBYTE) {
        uint32_t tail = 0;
        // Bytes past the end that finish the record's last character are copied along, so that the
        // character is whole within this record.
        while (tail < MAX_CONTINUATIONS && end + tail < length && (text[end + tail] & 0xC0) == 0x80)
            ++tail;
        uint32_t head = 0;
        // Continuation bytes at the front belong to a character begun before this record; they are
        // just counted.
        while (
            head < MAX_CONTINUATIONS && start + head < end && (text[start + head] & 0xC0) == 0x80)
            ++head;
        if (capacity < tail + 1)
            return false;
        if (tail)
            std::memcpy(out, text + end, tail);
        // A three-byte character split after its first byte gives the earlier record a tail of 2
        // and the next one a head of 2, 0x02 and 0x20 if nothing else is split.
        out[tail] = uint8_t(head << 4 | tail);
        used = tail + 1;
    }
    uint32_t n = 0;
    if (m_flags & TRAILING_BOUNDARIES) {
        if (!boundary_entry(start, end, out + used, capacity - used, n))
            return false;
        used += n;
    }
    if (m_flags & TRAILING_SPANS) {
        if (!span_entry(start, end, out + used, capacity - used, n))
            return false;
        used += n;
    }
    return true;
}

bool TrailingDataWriter::boundary_entry(
    uint32_t start, uint32_t end, uint8_t* out, uint32_t room, uint32_t& used)
{
    used = 0;
    uint32_t written = 0;
    uint64_t base = start;
    // A boundary exactly at the end is left for the next record.
    while (
        m_boundary_cursor < m_boundaries.size() && m_boundaries[m_boundary_cursor].position < end) {
        const TextBoundary& b = m_boundaries[m_boundary_cursor];
        // A position behind the base (a list out of order) counts as the base.
        uint64_t d = (b.position > base ? b.position - base : 0) + (b.round_up ? 7 : 0);
        if (room < written + BOUNDARY_ROOM + 1 || d >> 3 > 0xFFFFFFFFu)
            return false;
        uint32_t k = write_varint_be(out + written, uint32_t(d >> 3), room - written);
        if (k == 0)
            return false;
        written += k;
        // Distances are stored in units of eight and the base moves by what was stored, so a
        // remainder passes to the next boundary instead of adding up. From base 0, positions 13
        // and 20 without rounding up store 1 and 1, leaving the base at 16.
        base += d & ~uint64_t(7);
        ++m_boundary_cursor;
    }
    // A record without boundaries still gets an entry, the single byte 0x81.
    uint32_t total = entry_size(written);
    if (total > room)
        return false;
    write_backward_size(out + written, total);
    used = total;
    return true;
}

bool TrailingDataWriter::covers(uint32_t entry, uint32_t start, uint32_t end) const
{
    const SpanEntry& s = m_spans[entry];
    return s.start <= start && uint64_t(s.start) + s.length >= end;
}

bool TrailingDataWriter::inner_spans_cover(uint32_t start, uint32_t end) const
{
    // The newest span, the one just pushed, is left out; with no other span open the answer is
    // true.
    for (size_t k = 0; k + 1 < m_open.size(); ++k)
        if (!covers(m_open[k], start, end))
            return false;
    return true;
}

void TrailingDataWriter::push_open_span(uint32_t entry)
{
    uint64_t at = m_spans[entry].start;
    // Spans that do not contain the new start are dropped here and nowhere else, so a span that
    // has ended can stay on the stack until the next push.
    std::erase_if(m_open, [&](uint32_t e) {
        const SpanEntry& s = m_spans[e];
        return !(s.start <= at && at < uint64_t(s.start) + s.length);
    });
    m_open.push_back(entry);
}

uint32_t TrailingDataWriter::item_bytes(const Item& item) const
{
    const SpanEntry& s = m_spans[item.entry];
    // The count and offset flags are missing here because they sit in the lowest bits and cannot
    // change the integer's length. Otherwise this must match serialise_items, or the entry's size
    // comes out wrong.
    uint32_t v
        = item.absolute ? s.entry_number << 3 | 2 : item.difference << 4 | (item.negative ? 8 : 0);
    uint32_t n = varint_length(v);
    if (item.absolute)
        n += varint_length(s.index_number);
    if (item.count)
        n += 1;
    if (item.has_offset)
        n += varint_length(item.offset);
    return n;
}

void TrailingDataWriter::add_item(uint32_t entry)
{
    const SpanEntry& s = m_spans[entry];
    Item item {entry, true, 0, false, 0, false, 0};
    if (m_has_previous && m_spans[m_previous].index_number == s.index_number) {
        uint32_t previous = m_spans[m_previous].entry_number;
        item.absolute = false;
        item.negative = s.entry_number < previous;
        // A previous entry 40 followed by 37 gives a negative difference of 3, written as 3 << 4 |
        // 8 = 56.
        item.difference = item.negative ? previous - s.entry_number : s.entry_number - previous;
    }
    m_items.push_back(item);
    m_bytes += item_bytes(item);
}

void TrailingDataWriter::extend_run(uint32_t)
{
    Item& last = m_items.back();
    m_bytes -= item_bytes(last);
    // The count includes the item's own entry, so the first extension makes it 2. Entries 10, 11
    // and 12 of one index become one item for 10 with count 3.
    last.count = last.count ? last.count + 1 : 2;
    m_bytes += item_bytes(last);
}

void TrailingDataWriter::set_offset(uint32_t offset)
{
    Item& last = m_items.back();
    m_bytes -= item_bytes(last);
    last.has_offset = true;
    last.offset = offset;
    m_bytes += item_bytes(last);
}

bool TrailingDataWriter::emit_span(uint32_t entry, bool covered, uint32_t start, uint32_t room)
{
    const SpanEntry& s = m_spans[entry];
    uint64_t key = uint64_t(s.index_number) << 32 | s.entry_number;
    // An entry already listed since the set was last cleared counts as success and is not
    // repeated.
    if (m_written.count(key))
        return true;
    // A new item takes at most ten bytes and an offset on the item before it at most five, so this
    // room suffices for either outcome below.
    if (room < m_bytes + SPAN_ROOM || s.entry_number > MAX_ITEM_ENTRY)
        return false;
    bool continues = m_has_previous && !m_items.empty()
        && m_spans[m_previous].index_number == s.index_number
        && m_spans[m_previous].entry_number + 1 == s.entry_number;
    bool can_extend = continues && m_items.back().count < MAX_RUN_COUNT;
    // Up to ten entries a run simply grows. After that a covered span starts a new group, while an
    // uncovered one goes on extending the run.
    if (continues && m_item_count < RUN_ITEMS && can_extend) {
        extend_run(entry);
    } else if (covered && !m_items.empty()
        && m_item_count >= (continues ? RUN_ITEMS : OTHER_ITEMS)) {
        // The offset goes on the last item of the old group and tells where the new span starts,
        // counted from the record's start: a span at 4396 in a record from 4096 gives 300.
        set_offset(s.start > start ? s.start - start : 0);
        m_item_count = 0;
        m_written.clear();
        add_item(entry);
    } else if (can_extend) {
        extend_run(entry);
    } else {
        add_item(entry);
    }
    const Item& last = m_items.back();
    // Entry numbers may have 29 bits, so a difference between two valid ones can still be too
    // large.
    if (!last.absolute && last.difference > MAX_ITEM_DIFFERENCE)
        return false;
    ++m_item_count;
    m_has_previous = true;
    // This also moves on when a run grows, so the next difference is taken from the run's last
    // entry, not its first.
    m_previous = entry;
    m_written.insert(key);
    return true;
}

uint32_t TrailingDataWriter::serialise_items(uint8_t* out) const
{
    uint32_t at = 0;
    for (const Item& item : m_items) {
        const SpanEntry& s = m_spans[item.entry];
        uint32_t v = item.absolute ? s.entry_number << 3 | 2
                                   : item.difference << 4 | (item.negative ? 8 : 0);
        // The flags announce the optional parts, which follow in a fixed order: index number,
        // count, offset.
        if (item.count)
            v |= 4;
        if (item.has_offset)
            v |= 1;
        at += write_varint_be(out + at, v, 5);
        if (item.absolute)
            at += write_varint_be(out + at, s.index_number, 5);
        if (item.count)
            out[at++] = uint8_t(item.count);
        if (item.has_offset)
            at += write_varint_be(out + at, item.offset, 5);
    }
    return at;
}

bool TrailingDataWriter::span_entry(
    uint32_t start, uint32_t end, uint8_t* out, uint32_t room, uint32_t& used)
{
    used = 0;
    // The items start afresh for each record, so its first item is absolute and can be read
    // without earlier records. The open spans and the cursor are kept.
    m_items.clear();
    m_written.clear();
    m_item_count = 0;
    m_has_previous = false;
    m_bytes = 0;
    // A span starting right at the record's start must be on the stack already, or the pass over
    // covering spans would miss it.
    if (m_span_cursor < m_spans.size() && m_spans[m_span_cursor].start == start)
        push_open_span(uint32_t(m_span_cursor++));
    for (uint32_t e : m_open)
        if (covers(e, start, end) && !emit_span(e, false, start, room))
            return false;
    // A zero offset closes the group of spans that cover the whole record. The written set is
    // kept, so those entries are not listed again right after.
    if (!m_items.empty()) {
        set_offset(0);
        m_item_count = 0;
    }
    // Next come spans open at the start that end inside the record. For a record [100, 200), a
    // span from 50 to 150 is taken here, one ending at 100 is over, and one ending at 250 was
    // listed above.
    for (uint32_t e : m_open) {
        const SpanEntry& s = m_spans[e];
        uint64_t stop = uint64_t(s.start) + s.length;
        if (s.start <= start && stop > start && stop < end && !emit_span(e, false, start, room))
            return false;
    }
    while (m_span_cursor < m_spans.size() && m_spans[m_span_cursor].start < end) {
        uint32_t e = uint32_t(m_span_cursor++);
        // Pushed before the call below, because inner_spans_cover takes the top of the stack to be
        // the span in hand.
        push_open_span(e);
        if (uint64_t(m_spans[e].start) + m_spans[e].length > start
            && !emit_span(e, inner_spans_cover(start, end), start, room))
            return false;
    }
    // The running byte count gives the full size before anything is written, so an entry that does
    // not fit leaves the output untouched.
    uint32_t total = entry_size(m_bytes);
    if (total > room)
        return false;
    uint32_t n = serialise_items(out);
    write_backward_size(out + n, total);
    used = total;
    return true;
}

} // namespace quil
