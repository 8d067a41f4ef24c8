// Opening an e-book: identifying record 0, taking the fields this reader
// trusts, and the accessors that hand them on. Every field read beyond the
// end of record 0 is skipped rather than trusted.
#include "bookfile/book_file_reader.h"

#include "bookfile/exth_block.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palmdoc.h"
#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Slots of m_index.
enum : int {
    // The number in a slot's name is the byte offset in record 0 it is filled from; the six EXTRA
    // slots come from offsets 56 to 76. Those six must stay consecutive, because loops address
    // them as IX_EXTRA0 + k.
    IX_40 = 0,
    IX_44,
    IX_48,
    IX_52,
    IX_EXTRA0,
    IX_EXTRA1,
    IX_EXTRA2,
    IX_EXTRA3,
    IX_EXTRA4,
    IX_EXTRA5,
    IX_164,
    IX_232,
    IX_COUNT
};

// A bounds-checked window on record 0 that borrows the record's bytes, so it must not outlive the
// view. A field that does not fit whole yields the fallback; the sums are 64-bit so that a large
// offset cannot wrap past the check.
struct Record0 {
    const uint8_t* data;
    uint32_t size;
    uint32_t u32(uint32_t offset, uint32_t fallback = 0) const
    {
        return uint64_t(offset) + 4 <= size ? read_be32(data + offset) : fallback;
    }
    // The low half of a big-endian 32-bit field, read from its third and fourth bytes; the high
    // half is ignored. All four bytes must be present. A field of 0xFFFFFFFF comes out as
    // NO_RECORD, the same as a missing one.
    uint16_t low16(uint32_t offset, uint16_t fallback = NO_RECORD) const
    {
        return uint64_t(offset) + 4 <= size ? read_be16(data + offset + 2) : fallback;
    }
    uint16_t u16(uint32_t offset) const
    {
        return uint64_t(offset) + 2 <= size ? read_be16(data + offset) : 0;
    }
};

// Counts the shifts needed to bring v to zero: 0 gives 0, 63 gives 6, 64 gives 7.
uint32_t bit_length(uint32_t v)
{
    uint32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

} // namespace

BookFileReader::BookFileReader()
{
    // m_index has no initializer in the class, so without this loop the lookups would read
    // indeterminate values before a book is opened.
    for (uint16_t& i : m_index)
        i = NO_RECORD;
}

BookFileReader::~BookFileReader()
{
    close();
}

// A request is honoured only for the pairs tested here; any other falls back to the book's own
// encoding. A 1252 book asked for UTF-8, for example, stays 1252.
int32_t BookFileReader::effective_target(int32_t requested, int32_t book)
{
    if (requested == CODEPAGE_UTF16)
        return requested;
    if (book == CODEPAGE_WINDOWS_1252 && requested == CODEPAGE_OWN_8BIT)
        return requested;
    if (book == CODEPAGE_UTF8 || book == CODEPAGE_UTF16)
        return requested;
    return book;
}

int32_t BookFileReader::open(std::unique_ptr<RecordDatabase> database, ReaderContext* context,
    int32_t default_encoding, int32_t target_encoding)
{
    // Must come before the move below, which destroys a database still owned from an earlier open.
    close();
    m_owned_db = std::move(database);
    return open_database(m_owned_db.get(), context, default_encoding, target_encoding);
}

int32_t BookFileReader::open(RecordDatabase& database, ReaderContext* context,
    int32_t default_encoding, int32_t target_encoding)
{
    close();
    return open_database(&database, context, default_encoding, target_encoding);
}

int32_t BookFileReader::open_database(RecordDatabase* database, ReaderContext* context,
    int32_t default_encoding, int32_t target_encoding)
{
    m_db = database;
    m_context = context;
    m_text_encoding = default_encoding;
    m_status = database ? read_record0() : BOOK_UNREADABLE;
    if (m_status != BOOK_OK) {
        // The status is returned from m_status after this call, so close must leave that field
        // alone.
        close();
        return m_status;
    }
    // Must follow read_record0, which may have replaced the default encoding with the one the
    // header names or with UTF-8.
    m_target_encoding = effective_target(target_encoding, m_text_encoding);
    // UTF-8 documents without the header join characters across records.
    bool joins = m_text_encoding == CODEPAGE_UTF8 && !m_multibyte_entries;
    // Text that is stored plain, needs no conversion and has no characters to join across records
    // does not call for the work database, so none is made for it here.
    if (m_compression != COMPRESSION_NONE || converts_text() || joins) {
        if (!make_work()) {
            m_status = BOOK_NO_MEMORY;
            close();
            return m_status;
        }
    }
    // Text starts at record 1, since record 0 is the header. The length is provisionally a full
    // record and is replaced below when a plain text document's first record can be measured.
    m_cache_record = 1;
    m_cache_start = 0;
    m_cache_length = m_record_size;
    // A PalmDoc document's first record may hold less than a record size;
    // the sequential map starts from its real length.
    uint32_t first = 0;
    if (m_plain_text && record_decompressed_length(1, &first)) {
        m_cache_length = first;
        take_stated_length(first);
    }
    return BOOK_OK;
}

void BookFileReader::take_stated_length(uint32_t first)
{
    // Record 0's length is taken when it agrees with full records up to the
    // last one: decoding every record to sum their lengths would make the
    // open's time grow with the book. Records between that hold less or more
    // correct it as the sequential walk meets them.
    const uint32_t unit = m_text_encoding == CODEPAGE_UTF16 ? 2 : 1;
    // Lengths are compared in text units, so a UTF-16 record of 4096 bytes counts as 2048.
    const uint64_t full = m_record_size / unit;
    uint32_t last = first;
    // A length already known, as from version 3 on, is kept. With a single text record the last is
    // also the first, so nothing more is measured.
    if (m_text_length >= 0 || m_text_records == 0
        || (m_text_records > 1 && !record_decompressed_length(m_text_records, &last)))
        return;
    // With 4096-byte records, ten of them and a last one of 1000, only a stated 9 * 4096 + 1000 =
    // 37864 is accepted. Otherwise m_text_length stays -1, meaning unknown.
    if (m_stated_length % unit != 0
        || m_stated_length / unit != full * (m_text_records - 1u) + last)
        return;
    m_text_length = int64_t(m_stated_length / unit);
    m_length_stated = true;
    // Counting starts from zero so that the call below accepts record 1 and corrects the total at
    // once if that record is not full.
    m_measured_through = 0;
    note_measured(1, first);
}

void BookFileReader::note_measured(uint16_t record, uint32_t length)
{
    // The walk meets the records in order: each is counted once.
    if (!m_length_stated || record != m_measured_through + 1u)
        return;
    // Replaces the full record assumed for this one by its real length: 4090 instead of 4096
    // lowers the total by 6. The last record is left out because its real length went into the
    // stated total.
    if (record < m_text_records)
        m_text_length += int64_t(length) - int64_t(m_record_size / unit_bytes(true));
    m_measured_through = record;
}

bool BookFileReader::make_work()
{
    if (!m_work)
        m_work = new_memory_database(four_cc("QUIL"), four_cc("TEMP"));
    return m_work != nullptr;
}

// Decides from the database's type and creator which layout record 0 has, and sets the version
// and, on most paths, the book type. header_length is written only when has_header becomes true.
int32_t BookFileReader::identify(const uint8_t* data, uint32_t size, uint32_t type,
    uint32_t creator, bool* has_header, uint32_t* header_length)
{
    *has_header = false;
    if (type == four_cc("BOOK") && creator == four_cc("QUIL")) {
        // The highest field read below ends at byte 40, so this one test covers the direct reads
        // in this branch.
        if (size < 40) {
            m_file_version = 0;
            return BOOK_OK;
        }
        if (std::memcmp(data + 16, "QUIL", 4) != 0)
            return BOOK_UNREADABLE;
        *has_header = true;
        m_book_type = int32_t(read_be32(data + 24));
        *header_length = read_be32(data + 20);
        // The header begins at byte 16, so a length of 24 reaches byte 40, just past the version
        // field. A shorter header has no version and counts as 2.
        if (*header_length < 24) {
            m_file_version = 2;
            return BOOK_OK;
        }
        uint32_t version = read_be32(data + 36);
        // The upper bound keeps the cast to int32_t from turning negative, which would make later
        // version comparisons take the book for an old one.
        if (version < 2 || version > 0x7FFFFFFF)
            return version < 2 ? BOOK_UNREADABLE : BOOK_TOO_NEW;
        m_file_version = int32_t(version);
        // Each minimum reaches the end of fields that read_record0 takes for that version: 116 +
        // 16 = 132 covers the flags at 128, and 228 + 16 = 244 covers the trailing flags at 240.
        // Version 2 has no minimum.
        uint32_t need = version >= 6 ? 228 : version >= 4 ? 208 : version == 3 ? 116 : 0;
        if (*header_length < need)
            return BOOK_UNREADABLE;
        return BOOK_OK;
    }
    if (type == four_cc("TEXt") && creator == four_cc("REAd")) {
        // Type 3 makes read_record0 treat the document as plain text. Either of the two marks
        // tested below turns it into type 2, version 1, whose content is markup.
        m_book_type = 3;
        m_file_version = 0;
        if (size > 166 && data[150] == 14) {
            m_book_type = 2;
            m_file_version = 1;
        } else if (size > 13 && data[12] == 0 && data[13] == 1) {
            m_book_type = 2;
            m_file_version = 1;
        }
        return BOOK_OK;
    }
    return BOOK_UNREADABLE;
}

bool BookFileReader::decode_text(const uint8_t* bytes, uint32_t count, SharedWString& out) const
{
    return decode_with(bytes, count, m_text_encoding, out);
}

bool BookFileReader::decode_with(
    const uint8_t* bytes, uint32_t count, int32_t tag, SharedWString& out)
{
    out.set_empty();
    if (count == 0)
        return true;
    std::vector<char16_t> wide;
    try {
        wide.resize(size_t(count) + 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A byte count in both directions: the room in the buffer going in, the bytes produced coming
    // out.
    uint32_t size = uint32_t(wide.size() * 2);
    if (tag == CODEPAGE_UTF16) {
        // An odd last byte is dropped: 5 bytes give two units and a size of 4.
        for (uint32_t i = 0; i + 1 < count; i += 2)
            wide[i / 2] = char16_t(read_be16(bytes + i));
        size = count / 2 * 2;
    } else if (decode_to_wide(bytes, count, tag, wide.data(), size)) {
        // The failed call may have changed size, so the full room is restored before the 1252
        // attempt.
        size = uint32_t(wide.size() * 2);
        if (decode_to_wide(bytes, count, CODEPAGE_WINDOWS_1252, wide.data(), size))
            return false;
    }
    return out.append_chars(wide.data(), size / 2);
}

int32_t BookFileReader::read_record0()
{
    // The view stays held while the fields are parsed. Every return after the null check must go
    // through done, or the record is never released.
    PdbRecord* view = m_db->get_record(0, false);
    if (!view)
        return BOOK_UNREADABLE;
    Record0 r {view->data(), view->size()};
    uint32_t type = 0;
    uint32_t creator = 0;
    m_db->info(nullptr, nullptr, nullptr, &type, &creator);
    bool has_header = false;
    uint32_t header_length = 0;
    int32_t status = identify(r.data, r.size, type, creator, &has_header, &header_length);
    auto done = [&](int32_t s) {
        m_db->release_record(view, false);
        return s;
    };
    if (status != BOOK_OK)
        return done(status);

    m_plain_text = m_book_type == 3;
    m_content_kind = m_book_type == 3 ? SOURCE_PLAIN_TEXT
        : m_book_type == 517          ? SOURCE_TEXT
                                      : SOURCE_MARKUP;

    m_multibyte_entries = false;
    if (has_header) {
        // Replaces the caller's default encoding. A header implies at least 40 bytes, so this
        // field and the next are present.
        m_text_encoding = int32_t(r.u32(28));
        m_unique_id = int32_t(r.u32(32));
        m_multibyte_entries = m_text_encoding == CODEPAGE_UTF8;
    } else {
        m_unique_id = -1;
        if (m_file_version >= 2)
            return done(BOOK_UNREADABLE);
    }

    if (m_file_version >= 3) {
        // From here on, a field past the end of the record becomes NO_RECORD for an index and 0
        // for a language, so a short record 0 reads as a book without them.
        m_index[IX_40] = r.low16(40);
        m_index[IX_44] = r.low16(44);
        m_index[IX_48] = r.low16(48);
        m_index[IX_52] = r.low16(52);
        for (int k = 0; k < 6; ++k)
            m_index[IX_EXTRA0 + k] = r.low16(56 + 4 * k);
        m_first_non_text = r.low16(80);
        m_locale = r.low16(92, 0);
        m_input_language = r.low16(96, 0);
        m_output_language = r.low16(100, 0);
        m_minimum_version = int32_t(r.u32(104));
        // One less than the stored record number, because images count from 1: a field of 200
        // gives base 199, and image 1 is record 200.
        m_image_base = int32_t(r.low16(108)) - 1;
        m_flags = r.u32(128);
        uint32_t name_offset = r.u32(84);
        uint32_t name_length = r.u32(88);
        // The sum is 64-bit so that a huge offset or length cannot wrap. A name that runs past the
        // record is left out and the open goes on.
        if (name_offset != 0 && uint64_t(name_offset) + name_length <= r.size)
            decode_text(r.data + name_offset, name_length, m_full_name);
    }
    if (m_file_version >= 4) {
        m_index[IX_164] = r.low16(164);
        m_fdst_record = r.u32(192);
        m_section_count = r.u32(196, 1);
        for (int k = 0; k < 4; ++k)
            m_tree[k] = r.u32(200 + 4 * k);
        if (m_file_version >= 5)
            m_index[IX_232] = r.low16(232);
        if (m_file_version >= 6)
            m_trailing_flags = r.u32(240);
        uint32_t length = 0;
        // The item points into record 0, so its text must be decoded before the view is released.
        const uint8_t* item = find_metadata_item(EXTH_SHORT_NAME, r.data, r.size, &length);
        if (item)
            m_has_short_name = decode_text(item, length, m_short_name);
        item = find_metadata_item(EXTH_FONT_SIGNATURE, r.data, r.size, &length);
        if (item && length >= 32) {
            // Copied: record 0 is released at the end of opening.
            try {
                m_font_signature.assign(item, item + length);
            } catch (const std::bad_alloc&) {
                return done(BOOK_NO_MEMORY);
            }
        }
    }
    if (m_file_version >= 8)
        return done(BOOK_TOO_NEW);

    // Read ahead of the compression code because the probe for unknown codes compares against it.
    m_record_size = r.u16(10);
    uint16_t compression = r.u16(0);
    if (compression == 1) {
        m_compression = COMPRESSION_NONE;
    } else if (compression == 2) {
        // The Huffman code below counts only from version 3 on, whose header holds the table
        // fields at 112 to 124; in older books it goes to the probe.
        m_compression = COMPRESSION_PALMDOC;
    } else if (compression == 17480 && m_file_version >= 3) {
        m_compression = COMPRESSION_HUFF;
        m_huff_first = r.low16(112, 0);
        m_huff_count = r.low16(116, 0);
        m_datp_first = r.low16(120);
        m_datp_count = r.low16(124, 0);
    } else {
        // Unknown code: probe record 1.
        PdbRecord* first = m_db->get_record(1, false);
        if (!first)
            return done(BOOK_UNREADABLE);
        uint32_t size = first->size();
        m_compression = COMPRESSION_NONE;
        // A first record as long as the record size, or one byte short, is taken as stored plain.
        // Otherwise it must decompress to such a length to count as PalmDoc: 2300 bytes giving
        // 4096 or 4095 would do. Failing both, it stays uncompressed.
        if (size != m_record_size && size + 1 != m_record_size) {
            uint32_t n = palmdoc_decompressed_length(first->data(), size);
            if (n == m_record_size || n + 1 == m_record_size)
                m_compression = COMPRESSION_PALMDOC;
        }
        m_db->release_record(first, false);
    }

    m_text_records = r.u16(8);
    // Text records are numbered from 1, so the count must stay below the number of records for the
    // last one to exist.
    if (m_text_records >= m_db->record_count())
        return done(BOOK_UNREADABLE);
    // Must precede the shift below, where a record size of 0 would wrap around in the subtraction.
    if (m_record_size < 256 || m_record_size > 32768)
        return done(BOOK_RECORD_SIZE);
    // The smallest shift that divides a record into at most 64 steps: for 4096, 4095 / 64 = 63
    // gives 6, and 4095 >> 6 is 63.
    m_map_shift = bit_length((m_record_size - 1) / 64);
    // Older books have no image field, so image 1 is the record right after the last text record.
    if (m_file_version < 3)
        m_image_base = m_text_records;
    // Only the e-book header reserves the word at 12: PalmDoc documents keep
    // a reading position there, and bytes 0 and 1 even mark their kind.
    if (has_header && r.u16(12) != 0)
        return done(BOOK_UNSUPPORTED);
    m_stated_length = r.u32(4);
    // -1 marks the length as unknown, which is what lets take_stated_length check the stated value
    // for older books.
    m_text_length = m_file_version >= 3 ? int64_t(m_stated_length) : -1;
    // A document without the header names no encoding. Text in a single-byte
    // code page almost never forms UTF-8 sequences beyond ASCII: text whose
    // first records do is read as UTF-8 instead of the default.
    if (!has_header && m_text_encoding != CODEPAGE_UTF8 && m_text_encoding != CODEPAGE_UTF16
        && m_compression != COMPRESSION_HUFF && text_sample_is_utf8())
        m_text_encoding = CODEPAGE_UTF8;
    return done(BOOK_OK);
}

// Maps a kind to the record number read at open. Kinds 0 and 1 share one index, and an unknown
// kind answers NO_RECORD just as an absent index does.
uint16_t BookFileReader::index_record(int32_t kind) const
{
    switch (kind) {
    case 0:
    case 1:
        return m_index[IX_40];
    case 2:
        return m_index[IX_52];
    case 3:
        return m_index[IX_164];
    case 4:
        return m_index[IX_EXTRA3];
    case 5:
        return m_index[IX_EXTRA4];
    case 6:
        return m_index[IX_44];
    case 7:
        return m_index[IX_48];
    case 8:
        return m_index[IX_232];
    case 9:
        return m_index[IX_EXTRA5];
    case 10:
        return m_first_non_text;
    default:
        return NO_RECORD;
    }
}

bool BookFileReader::has_index(int32_t kind) const
{
    // Only kinds 0 to 3 and 9 can answer true; the others are refused even when index_record has a
    // record for them.
    if ((kind < 0 || kind > 3) && kind != 9)
        return false;
    return index_record(kind) != NO_RECORD;
}

bool BookFileReader::extra_indexes(RecordDatabase** database, uint16_t* extra0, uint16_t* extra1,
    uint16_t* extra2, uint16_t* extra3, uint16_t* extra4)
{
    if (m_file_version < 3)
        return false;
    if (database)
        *database = m_db;
    uint16_t* out[5] = {extra0, extra1, extra2, extra3, extra4};
    for (int k = 0; k < 5; ++k) {
        // A caller passes null for numbers it does not want. A number handed out may be NO_RECORD,
        // since true only means the version has these fields.
        if (out[k])
            *out[k] = m_index[IX_EXTRA0 + k];
    }
    return true;
}

void BookFileReader::languages(int32_t* input, int32_t* output)
{
    *input = m_input_language;
    *output = m_output_language;
}

bool BookFileReader::image_record(int32_t n, RecordDatabase** database, uint16_t* record) const
{
    // 0 and -1 name no image. Other negative numbers count back from the base: with base 199, -2
    // is record 197.
    if (n == 0 || n == -1 || !m_db)
        return false;
    int64_t index = int64_t(m_image_base) + n;
    if (index < 0 || index >= m_db->record_count())
        return false;
    if (database)
        *database = m_db;
    if (record)
        *record = uint16_t(index);
    return true;
}

bool BookFileReader::short_name_item(SharedWString& text)
{
    // When the book has no short name, text is left as the caller passed it.
    if (!m_has_short_name)
        return false;
    text = m_short_name;
    return true;
}

const uint8_t* BookFileReader::font_signature(uint32_t* length)
{
    *length = uint32_t(m_font_signature.size());
    // The pointer is into the reader's own copy, so it lasts only as long as that vector is
    // unchanged. An empty signature gives null and length 0.
    return m_font_signature.empty() ? nullptr : m_font_signature.data();
}

} // namespace quil
