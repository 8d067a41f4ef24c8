// The layout of the e-book file the writer produces: the record-0 headers,
// the file version rules, the Palm database name, the record sizes of the
// text, the DATP records and the trailing data of text records (multibyte
// bytes, boundary and span entries). Pure functions and one small state
// machine, used by EbookBuilder; nothing here touches a file.
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace quil {

// Compression kinds of the text header.
constexpr uint16_t COMPRESSION_NONE_KIND = 1;
constexpr uint16_t COMPRESSION_PALMDOC_KIND = 2;
constexpr uint16_t COMPRESSION_HUFFMAN_KIND = 17480; // "DH"

constexpr uint32_t NO_INDEX_RECORD = 0xFFFFFFFFu;
constexpr uint32_t TEXT_HEADER_SIZE = 16;
constexpr uint32_t QUIL_HEADER_SIZE = 228;
// Offset of the metadata block (or the full name) in record 0.
constexpr uint32_t RECORD0_HEADERS_SIZE = TEXT_HEADER_SIZE + QUIL_HEADER_SIZE;
// The longest text any compression takes.
constexpr uint32_t MAX_BOOK_TEXT_LENGTH = 3963617280u;
constexpr uint32_t TRAILING_SCRATCH_SIZE = 32768;
// Text records one DATP record describes.
constexpr uint32_t DATP_RECORDS_PER_BLOCK = 27312;

// Trailing flags of record 0 (offset 240).
constexpr uint32_t TRAILING_MULTIBYTE = 1;
constexpr uint32_t TRAILING_SPANS = 2;
constexpr uint32_t TRAILING_BOUNDARIES = 4;

// Flag word bits the writer adds itself.
constexpr uint32_t HEADER_FLAG_WRITTEN = 0x10;
constexpr uint32_t HEADER_FLAG_METADATA = 0x40;

// The four bytes of the end record.
inline constexpr uint8_t END_RECORD[4] = {0xE9, 0x8E, 0x0D, 0x0A};

// The index record numbers of the QUIL header, by slot. The build driver
// gives them relative to the first non-text record.
enum IndexSlot : uint32_t {
    INDEX_DEFAULT_LOOKUP, // 40
    INDEX_INFLECTION, // 44
    INDEX_MASTER, // 48
    INDEX_FIRST_SECONDARY, // 52
    INDEX_SPECIALITY, // 56
    INDEX_INTERACTION_CLASS, // 60
    INDEX_INTERACTION_TEXT, // 64
    INDEX_EXTERNAL_ANCHOR, // 68
    INDEX_SCRIPT_OBJECT, // 72
    INDEX_DEFAULT_KEY, // 76
    INDEX_DOCUMENT, // 164
    INDEX_ITEM, // 232
    INDEX_SLOT_COUNT,
};
// Header offset of each slot.
inline constexpr uint32_t INDEX_SLOT_OFFSETS[INDEX_SLOT_COUNT]
    = {40, 44, 48, 52, 56, 60, 64, 68, 72, 76, 164, 232};

// Every field of the two headers at the start of record 0.
struct EbookHeader {
    uint16_t compression = COMPRESSION_NONE_KIND;
    uint32_t text_length = 0;
    uint16_t text_records = 0;
    uint16_t record_size = 0;
    uint32_t book_type = 2;
    int32_t encoding = -1;
    uint32_t unique_id = 0;
    uint32_t version = 7;
    uint32_t index[INDEX_SLOT_COUNT] = {NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD,
        NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD,
        NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD, NO_INDEX_RECORD};
    uint32_t first_non_text = 0;
    uint32_t full_name_offset = 0;
    uint32_t full_name_length = 0;
    uint32_t locale = 9;
    uint16_t input_language = 0;
    uint16_t output_language = 0;
    uint32_t first_image = 0;
    uint32_t first_huffman = 0;
    uint32_t huffman_count = 0;
    uint32_t first_datp = 0;
    uint32_t datp_count = 0;
    uint32_t flags = 0;
    uint32_t first_fdst = 0xFFFFFFFFu;
    uint32_t text_parts = 1;
    uint32_t first_fcis = 0;
    uint32_t fcis_count = 0;
    uint32_t first_flis = 0;
    uint32_t flis_count = 0;
    uint32_t trailing_flags = 0;
};

// The 244 bytes of both headers, big-endian.
void write_record0_headers(uint8_t* out, const EbookHeader& header);

// The nominal record size for a text of that length under a compression;
// 0 when the text is too long for any.
uint32_t text_record_size(uint64_t length, uint16_t compression);

// What the version rules look at besides the header.
struct VersionFacts {
    bool lowest = false; // the caller asks for the lowest possible version
    bool unicode_index = false;
    bool require_version5 = false;
    bool has_metadata = false;
    bool explicit_name = false;
};
uint32_t file_version(const EbookHeader& header, const VersionFacts& facts);

// The Palm database name made from a name text for a file version (at most
// 31 bytes, Windows-1252 for later versions).
std::string palm_database_name(const String& name, uint32_t version);

// DATP records of a Huffman/dictionary book with that many text records,
// and their sizes.
uint32_t datp_record_count(uint32_t text_records);
uint32_t datp_record_size(uint32_t datp_records, uint32_t described);
// The DATP records for the uncompressed sizes of the text records.
std::vector<std::vector<uint8_t>> build_datp_records(const std::vector<uint32_t>& sizes);

// ---- trailing data of text records ---------------------------------------------------

struct SpanEntry {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t index_number = 0;
    uint32_t entry_number = 0;
};

struct TextBoundary {
    uint32_t position = 0;
    uint8_t round_up = 0;
};

// Entry numbers of spans in the order the span entries take them: start
// ascending, the longer first on equal starts, stable otherwise.
std::vector<uint32_t> sort_spans(const std::vector<SpanEntry>& spans);

// Bytes a backward-readable size field of that value takes (1 to 5).
uint32_t backward_size_length(uint32_t value);
// Writes the size field; its length.
uint32_t write_backward_size(uint8_t* out, uint32_t value);

// Builds the trailing data of the text records of one file, record after
// record: the boundary and span lists are consumed across the records. The
// span list is in sort_spans order already.
class TrailingDataWriter {
public:
    TrailingDataWriter(const std::vector<SpanEntry>& spans,
        const std::vector<TextBoundary>& boundaries, uint32_t trailing_flags);

    // The trailing data of the record covering source [start, end) of text
    // (length bytes in all) into out (capacity bytes). False when an entry
    // did not fit; used then holds what did.
    [[nodiscard]] bool build(const uint8_t* text, uint32_t length, uint32_t start, uint32_t end,
        uint8_t* out, uint32_t capacity, uint32_t& used);

private:
    struct Item {
        uint32_t entry; // index into m_spans
        bool absolute;
        uint32_t difference; // magnitude, for a difference item
        bool negative;
        uint32_t count; // 0: no count byte
        bool has_offset;
        uint32_t offset;
    };

    [[nodiscard]] bool boundary_entry(
        uint32_t start, uint32_t end, uint8_t* out, uint32_t room, uint32_t& used);
    [[nodiscard]] bool span_entry(
        uint32_t start, uint32_t end, uint8_t* out, uint32_t room, uint32_t& used);
    void push_open_span(uint32_t entry);
    bool inner_spans_cover(uint32_t start, uint32_t end) const;
    bool covers(uint32_t entry, uint32_t start, uint32_t end) const;
    [[nodiscard]] bool emit_span(uint32_t entry, bool covered, uint32_t start, uint32_t room);
    void add_item(uint32_t entry);
    void extend_run(uint32_t entry);
    void set_offset(uint32_t offset);
    uint32_t item_bytes(const Item& item) const;
    uint32_t serialise_items(uint8_t* out) const;

    const std::vector<SpanEntry>& m_spans;
    const std::vector<TextBoundary>& m_boundaries;
    uint32_t m_flags;
    size_t m_boundary_cursor = 0;
    size_t m_span_cursor = 0;
    std::vector<uint32_t> m_open; // stacked spans, oldest first
    // Per record.
    std::vector<Item> m_items;
    std::unordered_set<uint64_t> m_written; // (index number, entry number) keys
    uint32_t m_item_count = 0; // items since the last offset
    bool m_has_previous = false;
    uint32_t m_previous = 0;
    uint32_t m_bytes = 0; // serialised size of m_items
};

} // namespace quil
