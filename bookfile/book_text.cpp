// Book text records: trailing entries, mapping positions to records,
// decompression, conversion into the target encoding, and the shared,
// reference-counted text blocks the page engine reads.
#include "bookfile/book_file_reader.h"

#include "bookfile/palmdoc.h"
#include "bookfile/reader_context.h"
#include "bookfile/text_convert.h"
#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "resources/string_ids.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// The size integer at the end of a trailing entry, read backwards: the last
// byte holds the lowest 7 bits; the byte with bit 7 set is the first one in
// file order. At most 4 bytes count.
uint32_t backward_size(const uint8_t* data, uint32_t end)
{
    uint32_t value = 0;
    uint32_t shift = 0;
    for (uint32_t i = 0; i < 4 && i < end; ++i) {
        uint8_t b = data[end - 1 - i];
        value |= uint32_t(b & 0x7F) << shift;
        shift += 7;
        if (b & 0x80)
            break;
    }
    return value;
}

// The continuation bytes the last character of text still lacks: 0 when
// it is whole or is no UTF-8 lead byte. begun, when given, receives the
// bytes of that character the text holds (0 when it lacks none).
uint32_t utf8_missing(const uint8_t* text, uint32_t n, uint32_t* begun = nullptr)
{
    if (begun)
        *begun = 0;
    for (uint32_t back = 1; back <= 4 && back <= n; ++back) {
        uint8_t b = text[n - back];
        if ((b & 0xC0) == 0x80)
            continue;
        uint32_t whole = b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (whole <= back)
            return 0;
        if (begun)
            *begun = back;
        return whole - back;
    }
    return 0;
}

// A block's source length is 16 bits, and a position map covers at most
// MAX_BYTES with a UTF-8 tail of up to 15 bytes: a record with more text is
// refused in every view.
constexpr uint32_t MAX_RECORD_TEXT = Utf8OffsetMap::MAX_BYTES - 15;

// The text records whose text decides the encoding of a document that
// names none.
constexpr uint32_t ENCODING_SAMPLE_RECORDS = 32;

// What stands in the text where a record does not decode (ASCII, so that
// every code page of book text reads it).
constexpr char DAMAGE_MARK[] = " [unreadable text] ";
constexpr uint32_t DAMAGE_MARK_UNITS = sizeof DAMAGE_MARK - 1;

// The most continuation bytes one UTF-8 character has.
constexpr uint32_t MAX_CONTINUATIONS = 3;

uint32_t align4(uint32_t v)
{
    return (v + 3) & ~3u;
}

} // namespace

bool BookFileReader::record_text_part(
    const uint8_t* data, uint32_t size, uint32_t* text_part, uint32_t* multibyte) const
{
    uint32_t end = size;
    for (uint32_t bit = 1; bit < 32; ++bit) {
        if (!(m_trailing_flags & (1u << bit)))
            continue;
        uint32_t entry = backward_size(data, end);
        // Every entry holds at least its size byte and lies inside the record.
        if (entry == 0 || entry > end)
            return false;
        end -= entry;
    }
    uint32_t c = 0;
    if (m_multibyte_entries) {
        // A UTF-8 book's record always ends its text with the count byte.
        if (end == 0)
            return false;
        c = data[end - 1] & 0x0F;
        if (c + 1 > end)
            return false;
    }
    *text_part = end;
    if (multibyte)
        *multibyte = c;
    return true;
}

const uint8_t* BookFileReader::trailing_bytes(uint16_t record, uint32_t* length)
{
    *length = 0;
    if (!m_db)
        return nullptr;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return nullptr;
    uint32_t text_part = 0;
    const uint8_t* result = nullptr;
    // The multibyte entry is not part of the flagged entries, so measure
    // without it.
    uint32_t size = view->size();
    uint32_t end = size;
    bool ok = true;
    for (uint32_t bit = 1; bit < 32 && ok; ++bit) {
        if (!(m_trailing_flags & (1u << bit)))
            continue;
        uint32_t entry = backward_size(view->data(), end);
        ok = entry != 0 && entry <= end;
        if (ok)
            end -= entry;
    }
    text_part = end;
    if (ok) {
        try {
            m_trailing.assign(view->data() + text_part, view->data() + size);
            *length = size - text_part;
            result = m_trailing.data();
        } catch (const std::bad_alloc&) {
            result = nullptr;
        }
    }
    m_db->release_record(view, false);
    return result;
}

bool BookFileReader::record_decompressed_length(uint16_t record, uint32_t* length)
{
    if (!m_db || record == 0 || record > m_text_records)
        return false;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return false;
    uint32_t text_part = 0;
    uint32_t c = 0;
    bool ok = record_text_part(view->data(), view->size(), &text_part, &c);
    if (ok) {
        if (m_compression == COMPRESSION_PALMDOC) {
            uint32_t compressed = text_part - (m_multibyte_entries ? c + 1 : 0);
            *length = palmdoc_decompressed_length(view->data(), compressed);
        } else if (m_compression == COMPRESSION_NONE) {
            *length = text_part - (m_multibyte_entries ? c + 1 : 0);
        } else {
            // Huffman records are measured by decoding them.
            ok = prepare_huffman();
            if (ok) {
                try {
                    m_scratch.resize(size_t(m_record_size) * 2 + 32);
                } catch (const std::bad_alloc&) {
                    ok = false;
                }
            }
            if (ok) {
                uint32_t compressed = text_part - (m_multibyte_entries ? c + 1 : 0);
                m_decoder.set_output(m_scratch.data(), m_record_size);
                *length = m_decoder.decompress_record(view->data(), compressed);
                ok = !m_decoder.damaged() && !m_decoder.overflowed();
            }
        }
        if (ok && m_text_encoding == CODEPAGE_UTF16)
            *length /= 2;
    }
    m_db->release_record(view, false);
    return ok;
}

bool BookFileReader::text_sample_is_utf8()
{
    const uint32_t records
        = m_text_records < ENCODING_SAMPLE_RECORDS ? m_text_records : ENCODING_SAMPLE_RECORDS;
    std::vector<uint8_t> sample;
    try {
        sample.reserve(size_t(records) * m_record_size);
        std::vector<uint8_t> piece(size_t(m_record_size) * 2 + 32);
        for (uint32_t r = 1; r <= records; ++r) {
            PdbRecord* view = m_db->get_record(uint16_t(r), false);
            if (!view)
                break;
            uint32_t produced = 0;
            bool whole = true;
            if (m_compression == COMPRESSION_PALMDOC) {
                whole = palmdoc_decompress(
                    view->data(), view->size(), piece.data(), uint32_t(piece.size()), &produced);
            } else {
                produced = view->size() < piece.size() ? view->size() : uint32_t(piece.size());
                std::memcpy(piece.data(), view->data(), produced);
            }
            m_db->release_record(view, false);
            sample.insert(sample.end(), piece.begin(), piece.begin() + produced);
            // A damaged record ends the sample: what follows it is no text
            // to judge by.
            if (!whole)
                break;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A character cut by the sample's end is not held against it.
    uint32_t begun = 0;
    utf8_missing(sample.data(), uint32_t(sample.size()), &begun);
    bool multibyte = false;
    return is_valid_utf8(sample.data(), uint32_t(sample.size()) - begun, multibyte) && multibyte;
}

bool BookFileReader::map_position(
    uint32_t position, uint16_t* record, uint32_t* record_start, uint32_t* length)
{
    if (!m_db || m_record_size == 0)
        return false;
    uint32_t last = m_text_records;
    if (last >= m_db->record_count())
        last = m_db->record_count() - 1;
    if (m_plain_text) {
        uint32_t rec = m_cache_record;
        uint32_t start = m_cache_start;
        uint32_t len = m_cache_length;
        if (position < m_cache_start / 2) {
            rec = 1;
            start = 0;
            if (!record_decompressed_length(1, &len))
                return false;
        }
        if (position >= start) {
            while (uint64_t(position) >= uint64_t(start) + len) {
                start += len;
                if (++rec > last || !record_decompressed_length(uint16_t(rec), &len))
                    return false;
                note_measured(uint16_t(rec), len);
            }
        } else {
            while (position < start) {
                if (--rec == 0 || !record_decompressed_length(uint16_t(rec), &len))
                    return false;
                start -= len;
            }
        }
        m_cache_record = uint16_t(rec);
        m_cache_start = start;
        m_cache_length = len;
        *record = uint16_t(rec);
        *record_start = start;
        *length = len;
        return true;
    }
    if (m_compression == COMPRESSION_HUFF && !m_datp.empty()) {
        for (const DatpBlock& b : m_datp) {
            if (b.end <= position)
                continue;
            if (b.position_count == 0)
                return false;
            // The last start of every 2^s-th record that is not above.
            uint32_t lo = 0;
            uint32_t hi = b.position_count;
            while (hi - lo > 1) {
                uint32_t mid = (lo + hi) / 2;
                if (read_be32(b.positions + 4 * mid) <= position)
                    lo = mid;
                else
                    hi = mid;
            }
            uint32_t start = read_be32(b.positions + 4 * lo);
            if (start > position)
                return false;
            for (uint32_t i = lo << m_datp_shift; i < b.record_count; ++i) {
                uint32_t len = read_be16(b.lengths + 2 * i);
                if (uint64_t(position) < uint64_t(start) + len) {
                    uint32_t rec = b.base + i + 1;
                    if (rec > last)
                        return false;
                    *record = uint16_t(rec);
                    *record_start = start;
                    *length = len;
                    return true;
                }
                start += len;
            }
            return false;
        }
        return false;
    }
    uint32_t rec = position / m_record_size + 1;
    if (rec > last)
        return false;
    *record = uint16_t(rec);
    *record_start = m_record_size * (rec - 1);
    *length = m_record_size;
    if (rec >= m_text_records && m_text_length >= 0 && m_section_count <= 1)
        *length = uint32_t(m_text_length - *record_start);
    return true;
}

bool BookFileReader::prepare_huffman()
{
    if (m_huff_state != 0)
        return m_huff_state > 0;
    m_huff_state = -1;
    if (m_huff_count < 2 || uint32_t(m_huff_first) + m_huff_count > m_db->record_count())
        return false;
    bool slow = m_db->loads_slowly();
    if (slow && m_context)
        m_context->show_wait(STR_PLEASE_WAIT_WHILE_LOADING_FROM);
    bool ok = true;
    std::vector<const uint8_t*> data(m_huff_count);
    std::vector<uint32_t> sizes(m_huff_count);
    // A mapped read-only database hands out its records in place; one read
    // from its file (slow media) copies them out as a writable one does.
    uint32_t first_size = 0;
    if (m_db->is_read_only() && m_db->map_record(uint16_t(m_huff_first), &first_size)) {
        for (uint32_t i = 0; i < m_huff_count && ok; ++i) {
            data[i] = m_db->map_record(uint16_t(m_huff_first + i), &sizes[i]);
            ok = data[i] != nullptr;
        }
    } else {
        m_table_views.assign(m_huff_count, nullptr);
        ok = m_db->get_records(m_huff_first, m_huff_count, false, m_table_views.data());
        if (!ok)
            m_table_views.clear();
        for (uint32_t i = 0; i < m_table_views.size(); ++i) {
            data[i] = m_table_views[i]->data();
            sizes[i] = m_table_views[i]->size();
        }
    }
    HuffCdicTables found;
    ok = ok && read_huff_cdic_tables(data.data(), sizes.data(), m_huff_count, found);
    if (ok)
        m_tables = std::move(found.dictionary);
    if (ok) {
        m_decoder.init(m_tables.data(), uint32_t(m_tables.size()), found.entry_bits, m_huff_count,
            found.code_table, found.limits_table);
        // The position tables, when the book has them.
        if (m_datp_first != NO_RECORD && m_datp_count > 0) {
            ok = uint32_t(m_datp_first) + m_datp_count <= m_db->record_count();
            uint32_t blocks = 0;
            uint32_t base = 0;
            const uint8_t* ends = nullptr;
            for (uint32_t i = 0; ok && i < m_datp_count; ++i) {
                PdbRecord* view = m_db->get_record(uint16_t(m_datp_first + i), false);
                if (!view) {
                    ok = false;
                    break;
                }
                m_datp_views.push_back(view);
                const uint8_t* d = view->data();
                uint32_t size = view->size();
                ok = size >= 12 && std::memcmp(d, "DATP", 4) == 0;
                if (!ok)
                    break;
                uint64_t tables = read_be32(d + 4);
                uint32_t count = read_be16(d + 10);
                if (i == 0) {
                    blocks = d[8];
                    m_datp_shift = d[9];
                    ok = m_datp_shift < 16;
                    ends = d + tables;
                    tables += 4ull * blocks;
                    ok = ok && tables <= size;
                } else if (i >= blocks) {
                    break;
                }
                uint32_t starts = (count + (1u << m_datp_shift) - 1) >> m_datp_shift;
                ok = ok && tables + 4ull * starts + 2ull * count <= size;
                if (!ok)
                    break;
                DatpBlock b;
                b.positions = d + tables;
                b.position_count = starts;
                b.lengths = d + tables + 4 * starts;
                b.record_count = count;
                b.base = base;
                b.end = read_be32(ends + 4 * i);
                base += count;
                m_datp.push_back(b);
            }
            if (!ok)
                m_datp.clear();
        }
    }
    if (slow && m_context)
        m_context->hide_wait();
    m_huff_state = ok ? 1 : -1;
    return ok;
}

bool BookFileReader::one_section() const
{
    return m_fdst_record == 0 || m_fdst_record == 0xFFFFFFFF || m_section_count <= 1;
}

bool BookFileReader::section_range(uint32_t section, uint32_t* start, uint32_t* end)
{
    if (one_section()) {
        if (section != 0)
            return false;
        *start = 0;
        *end = text_length();
        return true;
    }
    if (section >= m_section_count || m_fdst_record > 0xFFFF)
        return false;
    uint32_t first = 0;
    {
        uint32_t size = 0;
        const uint8_t* d = nullptr;
        PdbRecord* view = m_db->get_record(uint16_t(m_fdst_record), false);
        if (!view)
            return false;
        d = view->data();
        size = view->size();
        bool ok = size >= 12 && std::memcmp(d, "FDST", 4) == 0;
        first = ok ? read_be32(d + 8) : 0;
        m_db->release_record(view, false);
        if (!ok || first == 0)
            return false;
    }
    uint64_t record = uint64_t(m_fdst_record) + section / first;
    uint32_t k = section % first;
    if (record > 0xFFFF)
        return false;
    PdbRecord* view = m_db->get_record(uint16_t(record), false);
    if (!view)
        return false;
    const uint8_t* d = view->data();
    uint32_t size = view->size();
    bool ok = size >= 12 && std::memcmp(d, "FDST", 4) == 0;
    if (ok) {
        uint64_t at = uint64_t(read_be32(d + 4)) + 8ull * k;
        ok = at + 8 <= size;
        if (ok) {
            *start = read_be32(d + at);
            *end = read_be32(d + at + 4);
        }
    }
    m_db->release_record(view, false);
    return ok;
}

uint32_t BookFileReader::text_length()
{
    if (m_text_length >= 0)
        return uint32_t(m_text_length);
    if (!m_db || m_text_records == 0)
        return 0;
    uint64_t total = 0;
    if (m_plain_text) {
        for (uint32_t r = 1; r <= m_text_records; ++r) {
            uint32_t len = 0;
            if (!record_decompressed_length(uint16_t(r), &len))
                break;
            total += len;
        }
    } else {
        uint32_t len = 0;
        total = uint64_t(m_record_size) * (m_text_records - 1);
        if (record_decompressed_length(m_text_records, &len))
            total += len;
    }
    m_text_length = int64_t(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total);
    return uint32_t(m_text_length);
}

bool BookFileReader::converts_text() const
{
    return m_target_encoding != m_text_encoding || m_text_encoding == CODEPAGE_UTF16;
}

bool BookFileReader::needs_map() const
{
    return m_text_encoding == CODEPAGE_UTF8 && m_target_encoding != CODEPAGE_UTF8;
}

uint32_t BookFileReader::unit_bytes(bool raw) const
{
    if (raw)
        return m_text_encoding == CODEPAGE_UTF16 ? 2 : 1;
    return m_target_encoding == CODEPAGE_UTF16 ? 2 : 1;
}

bool BookFileReader::convert_block(const uint8_t* text, uint32_t count, uint8_t* out,
    uint32_t capacity, Utf8OffsetMap* map, uint32_t* units)
{
    // Book text in UTF-16 is stored big-endian. A block holds the bytes of
    // the next record that finish its last character: a sequence still cut
    // off at its end is ill-formed.
    return convert_text_block(m_text_encoding, m_target_encoding, true, text, count, out, capacity,
        map, units, Utf8Cut::ILL_FORMED);
}

uint32_t BookFileReader::record_head(uint16_t record, uint8_t* out, uint32_t room)
{
    if (record == 0 || record > m_text_records)
        return 0;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return 0;
    // One PalmDoc step writes at most 10 bytes: 16 bytes of room always
    // receive the first 3 of a record that holds them.
    uint8_t head[16];
    uint32_t got = 0;
    if (m_compression == COMPRESSION_PALMDOC) {
        palmdoc_decompress(view->data(), view->size(), head, sizeof head, &got);
    } else if (m_compression == COMPRESSION_HUFF) {
        // The record's first bytes are code bits, not text: its text's
        // first bytes are decoded (the trailing entries left out).
        uint32_t text_part = 0;
        uint32_t c = 0;
        if (prepare_huffman() && record_text_part(view->data(), view->size(), &text_part, &c)) {
            m_decoder.set_output(head, sizeof head);
            got = m_decoder.decompress_record(
                view->data(), text_part - (m_multibyte_entries ? c + 1 : 0));
        }
    } else {
        got = view->size() < sizeof head ? view->size() : uint32_t(sizeof head);
        std::memcpy(head, view->data(), got);
    }
    m_db->release_record(view, false);
    uint32_t n = 0;
    for (; n < room && n < got && (head[n] & 0xC0) == 0x80; ++n)
        out[n] = head[n];
    return n;
}

uint32_t BookFileReader::next_record_head(uint16_t record, uint8_t* out, uint32_t missing)
{
    if (missing == 0 || record >= m_text_records)
        return 0;
    return record_head(uint16_t(record + 1), out, missing);
}

uint32_t BookFileReader::mark_damage(uint32_t produced, uint32_t span)
{
    // The text decoded keeps what of the place the mark leaves; in a place
    // shorter than the mark, the mark's last units stand at its end.
    const uint32_t unit = unit_bytes(true);
    uint32_t room = span > DAMAGE_MARK_UNITS ? span - DAMAGE_MARK_UNITS : 0;
    if (room > (MAX_RECORD_TEXT - DAMAGE_MARK_UNITS) / unit)
        room = (MAX_RECORD_TEXT - DAMAGE_MARK_UNITS) / unit;
    const uint32_t keep = produced / unit < room ? produced / unit : room;
    const uint32_t mark = DAMAGE_MARK_UNITS;
    uint8_t* out = m_scratch.data() + keep * unit;
    for (uint32_t i = 0; i < mark; ++i) {
        // UTF-16 book text is big-endian.
        if (unit == 2)
            *out++ = 0;
        *out++ = uint8_t(DAMAGE_MARK[i]);
    }
    return (keep + mark) * unit;
}

void BookFileReader::note_damage()
{
    if (m_damage_found)
        return;
    m_damage_found = true;
    if (m_context)
        m_context->show_notice(STR_FILE_CORRUPTED);
}

bool BookFileReader::load_block(uint32_t position, uint32_t section, bool raw, Slot& slot)
{
    const bool entries = m_multibyte_entries;
    // UTF-8 documents without the e-book header carry no multibyte entry: a
    // character cut by the end of a record is completed from the next one.
    const bool joins = !m_multibyte_entries && m_text_encoding == CODEPAGE_UTF8;
    const bool convert = !raw && converts_text();
    // Served as UTF-8 itself, a joined block owns its last character whole:
    // the continuation bytes a record begins with are the source of the
    // block before it (converted blocks skip them in the decoder instead).
    const bool owns_tail = joins && !raw && !convert;
    // The same for books with multibyte entries: the block carries the
    // continuation bytes of those entries as its own source, and the next
    // block starts after them.
    const bool carries_tail = entries && !raw && !convert;
    uint16_t record = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!map_position(position, &record, &start, &length))
        return false;
    if ((owns_tail || carries_tail) && record > 1 && position - start < MAX_CONTINUATIONS) {
        uint8_t head[MAX_CONTINUATIONS];
        if (position - start < record_head(record, head, MAX_CONTINUATIONS)
            && !map_position(start - 1, &record, &start, &length))
            return false;
    }
    if (record == 0 || record > m_text_records)
        return false;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return false;
    uint32_t size = view->size();
    uint32_t text_part = 0;
    uint32_t c = 0;
    if (size == 0 || !record_text_part(view->data(), size, &text_part, &c)) {
        m_db->release_record(view, false);
        return false;
    }
    // The record's text without the multibyte entry; decompressed text may
    // fill text_bytes. A record holding more than a block has room for is
    // read as far as the room goes and shown as a damaged one, in every
    // view alike.
    const uint32_t stored = text_part - (entries ? c + 1 : 0);
    // The continuation bytes the block before this one carries: the count
    // byte's high nibble says how many the record begins with.
    const uint32_t own_head = carries_tail && record > 1
        ? std::min<uint32_t>(view->data()[text_part - 1] >> 4, MAX_CONTINUATIONS)
        : 0;
    const uint32_t text_bytes = 2 * m_record_size + 32;
    const uint32_t room = m_compression == COMPRESSION_NONE && text_bytes < MAX_RECORD_TEXT
        ? text_bytes
        : MAX_RECORD_TEXT;
    const bool oversized = stored > room;
    const uint32_t input = oversized ? room : stored;
    uint32_t source_units = 0;
    uint32_t units = 0;
    const uint8_t* data = nullptr;
    Utf8OffsetMap* map = nullptr;
    bool damaged = false;

    if (m_compression == COMPRESSION_NONE && !convert && !(joins && !raw) && !oversized) {
        // Served in place: the block is the book's own record.
        uint32_t bytes = text_part - (entries ? (raw ? c + 1 : 1) : 0);
        uint32_t head = 0;
        while (head < own_head && head < stored && (view->data()[head] & 0xC0) == 0x80)
            ++head;
        source_units = stored - head + (carries_tail ? c : 0);
        units = (bytes - head) / unit_bytes(raw);
        if (m_text_encoding == CODEPAGE_UTF16)
            source_units /= 2;
        data = view->data() + head;
        start += head;
        slot.view = view;
        slot.book_view = true;
    } else {
        // Up to 15 continuation bytes of a UTF-8 tail may follow the text,
        // and converted text takes at most two bytes for each byte of that.
        uint32_t area = text_bytes + 16 + 2 * DAMAGE_MARK_UNITS;
        uint32_t out_bytes = convert ? 2 * area : area;
        uint32_t map_bytes = convert && needs_map() ? Utf8OffsetMap::size_for(area) : 0;
        uint32_t work_size = align4(out_bytes) + map_bytes;
        // A book read in place needs a work record only for a record that
        // cannot be: its work database is made when the first such is met.
        if (!make_work()) {
            m_db->release_record(view, false);
            return false;
        }
        PdbRecord* work = nullptr;
        if (slot.work_index >= 0) {
            work = m_work->get_record(uint16_t(slot.work_index), true);
            if (work && work->size() < work_size) {
                m_work->release_record(work, false);
                work = nullptr;
                if (m_work->resize_record(uint16_t(slot.work_index), work_size))
                    work = m_work->get_record(uint16_t(slot.work_index), true);
            }
        } else if (m_work->record_count() < 0xFFFF) {
            uint16_t at = m_work->record_count();
            work = m_work->insert_record(at, work_size);
            if (work)
                slot.work_index = at;
        }
        if (!work) {
            m_db->release_record(view, false);
            return false;
        }
        try {
            // Room for the decompressed text and the continuation bytes of
            // a UTF-8 tail (at most 15) behind it.
            m_scratch.resize(area);
        } catch (const std::bad_alloc&) {
            m_db->release_record(view, false);
            m_work->release_record(work, false);
            return false;
        }
        // Decompress (or copy) the text without the multibyte entry, then
        // put the continuation bytes back behind it.
        uint32_t produced = 0;
        bool ok = true;
        if (m_compression == COMPRESSION_PALMDOC) {
            damaged
                = !palmdoc_decompress(view->data(), input, m_scratch.data(), text_bytes, &produced);
        } else if (m_compression == COMPRESSION_HUFF) {
            ok = prepare_huffman();
            if (ok) {
                // Output is bounded by the record size the book declares.
                m_decoder.set_output(m_scratch.data(), m_record_size);
                produced = m_decoder.decompress_record(view->data(), input);
                damaged = m_decoder.damaged() || m_decoder.overflowed();
            }
        } else {
            std::memcpy(m_scratch.data(), view->data(), input);
            produced = input;
        }
        damaged = damaged || oversized;
        if (produced > MAX_RECORD_TEXT) {
            produced = MAX_RECORD_TEXT;
            damaged = true;
        }
        // A record that does not decode shows as far as it decodes and a
        // mark for the rest, and still stands for its whole place in the
        // book: the records after it read on as ever.
        const uint32_t span = length < 0xFFFF ? length : 0xFFFF;
        if (ok && damaged) {
            produced = mark_damage(produced, span);
            note_damage();
        }
        source_units = damaged ? span * unit_bytes(true) : produced;
        uint32_t bytes = produced;
        if (ok && entries && c && !damaged) {
            std::memcpy(m_scratch.data() + produced, view->data() + stored, c);
            if (!raw)
                bytes += c;
            if (carries_tail)
                source_units += c;
        }
        m_db->release_record(view, false);
        uint32_t head = 0;
        while (ok && !damaged && head < own_head && head < produced
            && (m_scratch[head] & 0xC0) == 0x80)
            ++head;
        if (ok && joins && !raw) {
            const uint32_t tail = next_record_head(record, m_scratch.data() + produced,
                owns_tail ? MAX_CONTINUATIONS : utf8_missing(m_scratch.data(), produced));
            bytes += tail;
            if (owns_tail) {
                source_units += tail;
                while (record > 1 && head < MAX_CONTINUATIONS && head < produced
                    && (m_scratch[head] & 0xC0) == 0x80)
                    ++head;
            }
        }
        if (ok && convert) {
            if (map_bytes) {
                map = reinterpret_cast<Utf8OffsetMap*>(
                    work->writable_data(true) + align4(out_bytes));
                std::memset(map, 0, map_bytes);
                // A record longer than the record size needs coarser steps.
                map->shift = m_map_shift;
                while ((bytes >> map->shift) >= Utf8OffsetMap::CHECKPOINTS)
                    ++map->shift;
            }
            ok = convert_block(
                m_scratch.data(), bytes, work->writable_data(true), out_bytes, map, &units);
        } else if (ok) {
            std::memcpy(work->writable_data(true), m_scratch.data() + head, bytes - head);
            units = (bytes - head) / unit_bytes(raw);
            source_units -= head;
            start += head;
        }
        if (!ok) {
            m_work->release_record(work, false);
            return false;
        }
        if (m_text_encoding == CODEPAGE_UTF16)
            source_units /= 2;
        data = work->data();
        slot.view = work;
        slot.book_view = false;
    }
    if (m_file_version < 3 && record == m_text_records)
        m_text_length = int64_t(start) + source_units;

    TextBlock& b = slot.block;
    b = TextBlock();
    b.start = start;
    b.absolute_start = start;
    b.data = data;
    b.length = units;
    b.source_length = uint16_t(source_units > 0xFFFF ? 0xFFFF : source_units);
    b.raw = raw ? 1 : 0;
    slot.map = map;
    slot.damaged = damaged;
    slot.front_skip = 0;
    slot.record = record;
    slot.section = section;
    // A block must cover source text: one made only of a UTF-8 tail would
    // never move a reader forward.
    bool usable = units != 0 && source_units != 0;
    slot.use_count = usable ? 1 : 0;
    return usable;
}

void BookFileReader::clip(Slot& slot, uint32_t s, uint32_t e)
{
    TextBlock& b = slot.block;
    uint32_t ub = unit_bytes(b.raw);
    uint32_t skipped = 0;
    bool clipped = false;
    uint32_t d = 0;
    if (b.absolute_start < s) {
        d = s - b.absolute_start;
        if (d > b.source_length)
            d = b.source_length;
        b.source_length = uint16_t(b.source_length - d);
        b.start = 0;
        if (slot.map)
            utf8_map_position(d, skipped, false, slot.map);
        else
            skipped = d;
        clipped = true;
    } else {
        b.start = b.absolute_start - s;
    }
    if (uint64_t(b.start) + b.source_length > uint64_t(e) - s) {
        b.source_length = uint16_t(e - s > b.start ? e - s - b.start : 0);
        clipped = true;
    }
    if (clipped) {
        uint32_t end_units = b.source_length;
        if (slot.map) {
            utf8_map_position(d + b.source_length, end_units, false, slot.map);
            end_units = end_units > skipped ? end_units - skipped : 0;
        }
        uint32_t available = b.length > skipped ? b.length - skipped : 0;
        b.length = end_units < available ? end_units : available;
        b.skipped_units = skipped;
        b.data += uint64_t(skipped) * ub;
        slot.front_skip = d;
    }
}

bool BookFileReader::get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw)
{
    if (!m_db)
        return false;
    uint32_t s = 0;
    uint32_t e = 0;
    if (section == 0 && (m_text_length < 0 || m_plain_text) && one_section()) {
        // Its records end where the text does: a block needs no length,
        // which would read every record of a PalmDoc document to find (and
        // the length record 0 states holds only until the records say more).
        e = 0xFFFFFFFF;
    } else if (!section_range(section, &s, &e)) {
        return false;
    }
    uint64_t position = uint64_t(s) + offset;
    if (position >= e)
        return false;
    if (m_compression == COMPRESSION_HUFF && !prepare_huffman())
        return false;
    // A block already loaded for this position is shared.
    for (Slot& slot : m_slots) {
        if (slot.use_count == 0 || slot.section != section || slot.block.raw != (raw ? 1 : 0))
            continue;
        uint32_t from = s + slot.block.start;
        if (position >= from && position < uint64_t(from) + slot.block.source_length) {
            ++slot.use_count;
            *block = slot.block;
            return true;
        }
    }
    size_t index = m_slots.size();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].use_count == 0) {
            index = i;
            break;
        }
    }
    if (index == m_slots.size()) {
        if (index >= 0xFFFF)
            return false;
        try {
            m_slots.emplace_back();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    Slot& slot = m_slots[index];
    if (!load_block(uint32_t(position), section, raw, slot)) {
        free_slot(slot);
        trim_slots();
        return false;
    }
    slot.block.id = uint16_t(index + 1);
    clip(slot, s, e);
    // A damaged record may hold less text than its place in the book; a
    // position in the gap has no block (so readers always move forward).
    uint64_t from = uint64_t(s) + slot.block.start;
    bool covers = position >= from && position < from + slot.block.source_length;
    if (slot.block.length == 0 || !covers) {
        free_slot(slot);
        trim_slots();
        return false;
    }
    *block = slot.block;
    return true;
}

void BookFileReader::free_slot(Slot& slot)
{
    if (slot.view) {
        if (slot.book_view)
            m_db->release_record(slot.view, false);
        else if (m_work)
            m_work->release_record(slot.view, true);
    }
    slot.view = nullptr;
    slot.book_view = false;
    slot.use_count = 0;
    slot.map = nullptr;
}

void BookFileReader::trim_slots()
{
    while (!m_slots.empty() && m_slots.back().use_count == 0) {
        Slot& last = m_slots.back();
        free_slot(last);
        int32_t gone = last.work_index;
        m_slots.pop_back();
        if (gone >= 0 && m_work && m_work->delete_record(uint16_t(gone))) {
            // Slots reused out of order can hold later work records; keep
            // their numbers pointing at the same records.
            for (Slot& slot : m_slots) {
                if (slot.work_index > gone)
                    --slot.work_index;
            }
        }
    }
}

uint32_t BookFileReader::held_blocks() const
{
    uint32_t n = 0;
    for (const Slot& slot : m_slots)
        n += slot.use_count != 0;
    return n;
}

void BookFileReader::release_block(uint16_t block_id)
{
    if (block_id == 0 || block_id > m_slots.size())
        return;
    Slot& slot = m_slots[block_id - 1];
    if (slot.use_count == 0)
        return;
    if (--slot.use_count == 0) {
        free_slot(slot);
        trim_slots();
    }
}

uint32_t BookFileReader::source_to_target(const TextBlock& block, uint32_t offset)
{
    if (block.id == 0 || block.id > m_slots.size())
        return offset;
    const Slot& slot = m_slots[block.id - 1];
    // The place of a damaged record beyond its text lies at the block's end.
    if (!slot.map)
        return slot.damaged && offset > block.length ? block.length : offset;
    uint32_t units = 0;
    utf8_map_position(slot.front_skip + offset, units, false, slot.map);
    return units > slot.block.skipped_units ? units - slot.block.skipped_units : 0;
}

uint32_t BookFileReader::target_to_source(const TextBlock& block, uint32_t offset)
{
    if (block.id == 0 || block.id > m_slots.size())
        return offset;
    const Slot& slot = m_slots[block.id - 1];
    if (slot.damaged && offset >= block.length)
        return block.source_length;
    uint32_t source = offset;
    if (slot.map) {
        uint32_t bytes = 0;
        utf8_map_position(offset + slot.block.skipped_units, bytes, true, slot.map);
        source = bytes > slot.front_skip ? bytes - slot.front_skip : 0;
    }
    // The mark of a damaged record may be longer than its place.
    return slot.damaged && source > block.source_length ? block.source_length : source;
}

void BookFileReader::release_views()
{
    for (PdbRecord* v : m_table_views)
        m_db->release_record(v, false);
    m_table_views.clear();
    for (PdbRecord* v : m_datp_views)
        m_db->release_record(v, false);
    m_datp_views.clear();
    m_datp.clear();
    m_tables.clear();
    m_huff_state = 0;
}

void BookFileReader::close()
{
    // Index tables and tree views hold records of the book's database.
    release_navigation();
    m_kind_known = false;
    for (Slot& slot : m_slots)
        free_slot(slot);
    m_slots.clear();
    if (m_db)
        release_views();
    m_work.reset();
    m_db = nullptr;
    m_owned_db.reset();
    m_text_length = -1;
    m_length_stated = false;
    m_measured_through = 0;
    m_damage_found = false;
    m_trailing.clear();
}

} // namespace quil
