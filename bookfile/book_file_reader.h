// BookFileReader: the e-book reader over a book's record database. It reads
// record 0 once on open, then serves the text records block by block:
// trailing entries stripped, decompressed (none, PalmDoc, Huffman/dictionary)
// and converted into the target encoding. It is the page engine's document
// source for books.
#pragma once

#include "bookfile/document_source.h"
#include "bookfile/huff_cdic_decoder.h"
#include "bookfile/record_database.h"
#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class BookDatabase;
class BookTreeCursor;
class ReaderContext;
struct BookNavigation;
struct Utf8OffsetMap;

// Open statuses.
constexpr int32_t BOOK_OK = 0;
constexpr int32_t BOOK_RECORD_SIZE = 2;
constexpr int32_t BOOK_UNSUPPORTED = 3;
constexpr int32_t BOOK_UNREADABLE = 8;
constexpr int32_t BOOK_NO_MEMORY = 10;
constexpr int32_t BOOK_TOO_NEW = 11;

constexpr uint16_t NO_RECORD = 0xFFFF;
// Books of format version below 2 keep their tables inline.
constexpr int32_t FIRST_BLOCK_TABLE_VERSION = 2;

class BookFileReader : public DocumentSource {
public:
    static constexpr int COMPRESSION_NONE = 0;
    static constexpr int COMPRESSION_PALMDOC = 1;
    static constexpr int COMPRESSION_HUFF = 2;

    BookFileReader();
    ~BookFileReader() override;
    BookFileReader(const BookFileReader&) = delete;
    BookFileReader& operator=(const BookFileReader&) = delete;

    // Reads record 0 and prepares block serving; the status (0 success). The
    // reader keeps the database (null: BOOK_UNREADABLE) until it closes.
    [[nodiscard]] int32_t open(std::unique_ptr<RecordDatabase> database, ReaderContext* context,
        int32_t default_encoding, int32_t target_encoding);
    // The same over a database the caller keeps open while the reader uses it.
    [[nodiscard]] int32_t open(RecordDatabase& database, ReaderContext* context,
        int32_t default_encoding, int32_t target_encoding);
    int32_t status() const { return m_status; }

    // ---- record 0 ----
    uint16_t index_record(int32_t kind) const;
    bool has_index(int32_t kind) const;
    bool extra_indexes(RecordDatabase** database, uint16_t* extra0, uint16_t* extra1,
        uint16_t* extra2, uint16_t* extra3, uint16_t* extra4) override;
    int32_t file_version() const { return m_file_version; }
    int32_t minimum_version() const
    {
        return m_minimum_version ? m_minimum_version : m_file_version;
    }
    int32_t text_encoding() const { return m_text_encoding; }
    int32_t target_encoding() const override { return m_target_encoding; }
    int32_t book_type() const override { return m_book_type; }
    int32_t unique_id() const { return m_unique_id; }
    void languages(int32_t* input, int32_t* output) override;
    bool image_record(int32_t n, RecordDatabase** database, uint16_t* record) const;
    int compression() const { return m_compression; }
    uint32_t record_size() const { return m_record_size; }
    uint16_t text_record_count() const { return m_text_records; }
    bool plain_text() const { return m_plain_text; }
    const SharedWString& full_name() const { return m_full_name; }
    bool has_short_name() const { return m_has_short_name; }
    const std::vector<uint8_t>& font_signature_bytes() const { return m_font_signature; }
    uint32_t trailing_flags() const { return m_trailing_flags; }
    uint32_t header_flags() const { return m_flags; }
    RecordDatabase* database() const { return m_db; }

    // The effective target encoding for a requested target and a book's.
    static int32_t effective_target(int32_t requested, int32_t book);

    // ---- text ----
    void close() override;
    bool get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw) override;
    void release_block(uint16_t block_id) override;
    uint32_t to_source_offset(const TextBlock& block, uint32_t offset) override
    {
        return target_to_source(block, offset);
    }
    uint32_t to_target_offset(const TextBlock& block, uint32_t offset) override
    {
        return source_to_target(block, offset);
    }
    uint32_t source_to_target(const TextBlock& block, uint32_t offset);
    uint32_t target_to_source(const TextBlock& block, uint32_t offset);
    uint32_t text_length() override;
    bool map_position(
        uint32_t position, uint16_t* record, uint32_t* record_start, uint32_t* length);
    // The bytes of a record's flagged trailing entries (not the multibyte
    // entry); valid until the next call or close.
    const uint8_t* trailing_bytes(uint16_t record, uint32_t* length);
    // The content of one flagged entry (bit 1 spans, bit 2 boundaries) of a
    // text record, without its size field; valid until the next call.
    const uint8_t* flagged_entry(uint16_t record, uint32_t bit, uint32_t* length)
    {
        return trailing_entry(record, bit, length);
    }
    bool section_range(uint32_t section, uint32_t* start, uint32_t* end);
    // The text blocks handed out and not all released yet.
    uint32_t held_blocks() const;

    // ---- document-source answers kept by this part of the reader ----
    int32_t content_kind() override;
    int32_t locale() override;
    bool has_list(int32_t kind) override { return kind == 2 || kind == 3; }
    int32_t list_count(int32_t kind) override;
    bool list_item(uint32_t index, int32_t kind, LinkTarget& item) override;
    bool resolve_target(const char16_t* text, uint32_t length, int32_t kind, int32_t extra,
        LinkTarget& target) override;
    bool short_name_item(SharedWString& text) override;
    bool name(SharedWString& text) override;
    const char* name_bytes(uint32_t* length) override;
    bool convert_text(SharedWString& text, const uint8_t* characters, uint32_t count) override;
    int32_t owner_value() const override { return m_owner_value; }
    int32_t lower_limit() const override { return m_lower_limit; }
    int32_t upper_limit() const override { return m_upper_limit; }
    void set_owner_value(int32_t value) { m_owner_value = value; }
    void set_limits(int32_t lower, int32_t upper)
    {
        m_lower_limit = lower;
        m_upper_limit = upper;
    }
    int32_t position_status(uint32_t position) override;

    // ---- indexes, index entries, markers and the navigation tree ----
    // Tables handed out carry one reference for the caller.
    BookDatabase* open_index_by_kind(int32_t kind, int32_t* record);
    BookDatabase* open_index_at(int32_t record);
    BookDatabase* open_entry_target(const SharedWString& text, int32_t mode);
    // The number of the entry of the index at header_record whose range
    // covers the position; -1 when none.
    int32_t index_entry_at(uint32_t position, uint16_t header_record);
    SearchResultSet* index_entries_at(uint32_t position, int32_t index) override;
    bool index_entry_name_at(uint32_t position, SharedWString& name) override;
    // The part that holds an offset is the entry of the book's name index
    // (kind 8) whose range covers it.
    bool part_name_at(uint32_t offset, SharedWString& name) override
    {
        return index_entry_name_at(offset, name);
    }
    int32_t find_marker(uint32_t from, uint32_t to, bool backwards) override;
    bool tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
        uint32_t previous_position, uint32_t* range) override;
    const uint8_t* font_signature(uint32_t* length) override;
    bool has_markers() const override { return m_trailing_flags & 0x04; }
    int32_t plain_file_answer() const override { return 0; }
    bool can_refresh() override { return m_db && m_db->can_refresh(); }
    bool refresh() override { return m_db && m_db->refresh(); }

    // Sizes of a text record: its text part (without the flagged entries)
    // and, in UTF-8 books, the multibyte count. False when an entry size or
    // the count does not fit inside the record. Documents without the
    // e-book header have neither: the whole record is text.
    bool record_text_part(
        const uint8_t* data, uint32_t size, uint32_t* text_part, uint32_t* multibyte) const;

private:
    friend class BookTreeCursor;
    friend struct BookHeaderReader;

    struct Slot {
        TextBlock block;
        uint16_t use_count = 0;
        uint16_t record = 0;
        uint32_t section = 0;
        PdbRecord* view = nullptr; // the work record's view, or the book's record
        bool book_view = false; // view belongs to the book's database
        int32_t work_index = -1; // work record of this slot, kept for reuse
        Utf8OffsetMap* map = nullptr;
        uint32_t front_skip = 0; // source units cut at the front by clipping
        bool damaged = false; // a record that did not decode, its text marked
    };
    struct DatpBlock {
        const uint8_t* positions = nullptr;
        const uint8_t* lengths = nullptr;
        uint32_t position_count = 0;
        uint32_t record_count = 0;
        uint32_t base = 0;
        uint32_t end = 0;
    };

    [[nodiscard]] int32_t open_database(RecordDatabase* database, ReaderContext* context,
        int32_t default_encoding, int32_t target_encoding);
    int32_t read_record0();
    // The work database of converted and decompressed blocks, made once;
    // false when it cannot be.
    bool make_work();
    int32_t identify(const uint8_t* data, uint32_t size, uint32_t type, uint32_t creator,
        bool* has_header, uint32_t* header_length);
    bool decode_text(const uint8_t* bytes, uint32_t count, SharedWString& out) const;
    // Text in a code page (UTF-16 big-endian for 65002); 1252 when the code
    // page fails. False when out of memory.
    static bool decode_with(const uint8_t* bytes, uint32_t count, int32_t tag, SharedWString& out);
    bool prepare_huffman();
    // The text is one section (no section table).
    bool one_section() const;
    // Whether the text of the first records is well-formed UTF-8 that holds
    // characters beyond ASCII.
    bool text_sample_is_utf8();
    bool record_decompressed_length(uint16_t record, uint32_t* length);
    void take_stated_length(uint32_t first);
    void note_measured(uint16_t record, uint32_t length);
    [[nodiscard]] bool load_block(uint32_t position, uint32_t section, bool raw, Slot& slot);
    // Copies the continuation bytes (at most room) that begin the text of a
    // record; their count.
    uint32_t record_head(uint16_t record, uint8_t* out, uint32_t room);
    // The same of the record after record, at most missing of them.
    uint32_t next_record_head(uint16_t record, uint8_t* out, uint32_t missing);
    bool convert_block(const uint8_t* text, uint32_t count, uint8_t* out, uint32_t capacity,
        Utf8OffsetMap* map, uint32_t* units);
    bool needs_map() const;
    // Puts the mark of a damaged record after the first of its produced
    // bytes in the scratch text, as many as leave the mark room in span
    // source units; the bytes of the text then.
    uint32_t mark_damage(uint32_t produced, uint32_t span);
    // Tells the owner once that the book is damaged.
    void note_damage();
    // Blocks are converted: the encodings differ, or the book's UTF-16 text
    // is big-endian and the target's is in native order.
    bool converts_text() const;
    uint32_t unit_bytes(bool raw) const;
    void clip(Slot& slot, uint32_t start, uint32_t end);
    void free_slot(Slot& slot);
    void trim_slots();
    void release_views();

    // Navigation (book_navigation.cpp, book_index_lookup.cpp,
    // book_trailing_entries.cpp, book_navigation_tree.cpp).
    BookNavigation* navigation();
    void release_navigation();
    void read_guide();
    BookDatabase* lookup_table(int32_t kind);
    int32_t lookup_entry(int32_t kind, const char16_t* text, uint32_t length, BookDatabase** table);
    const uint8_t* trailing_entry(uint16_t record, uint32_t bit, uint32_t* length);
    bool tree_text(uint32_t reference, SharedWString& text);

    RecordDatabase* m_db = nullptr;
    std::unique_ptr<RecordDatabase> m_owned_db; // m_db when the reader keeps it
    std::unique_ptr<RecordDatabase> m_work;
    ReaderContext* m_context = nullptr;
    int32_t m_status = 0;
    int32_t m_content_kind = 0;
    bool m_plain_text = false;
    int32_t m_book_type = 0;
    int32_t m_text_encoding = 0;
    bool m_multibyte_entries = false; // UTF-8 books with the e-book header
    int32_t m_target_encoding = 0;
    int32_t m_unique_id = -1;
    int32_t m_file_version = 0;
    int32_t m_minimum_version = 0;
    int64_t m_text_length = -1;
    uint32_t m_stated_length = 0; // the text length record 0 gives
    // A PalmDoc document's length taken from record 0 counts the records the
    // sequential walk has not measured yet (those after m_measured_through)
    // as full ones.
    bool m_length_stated = false;
    uint16_t m_measured_through = 0;
    uint16_t m_text_records = 0;
    uint32_t m_record_size = 0;
    uint32_t m_map_shift = 0;
    int m_compression = COMPRESSION_NONE;
    uint16_t m_index[16];
    uint16_t m_first_non_text = NO_RECORD;
    int32_t m_image_base = 0;
    int32_t m_locale = 0;
    int32_t m_input_language = 0;
    int32_t m_output_language = 0;
    uint32_t m_flags = 0;
    uint32_t m_trailing_flags = 0;
    uint32_t m_fdst_record = 0;
    uint32_t m_section_count = 1;
    uint32_t m_tree[4] = {};
    SharedWString m_full_name;
    SharedWString m_short_name;
    bool m_has_short_name = false;
    std::vector<uint8_t> m_font_signature;
    uint16_t m_huff_first = 0;
    uint16_t m_huff_count = 0;
    uint16_t m_datp_first = NO_RECORD;
    uint16_t m_datp_count = 0;

    // Position cache of sequential mapping.
    uint16_t m_cache_record = 1;
    uint32_t m_cache_start = 0;
    uint32_t m_cache_length = 0;

    // Huffman/dictionary state.
    int m_huff_state = 0; // 0 not prepared, 1 ready, -1 failed
    HuffCdicDecoder m_decoder;
    std::vector<HuffCdicTable> m_tables;
    std::vector<PdbRecord*> m_table_views;
    std::vector<PdbRecord*> m_datp_views;
    std::vector<DatpBlock> m_datp;
    uint32_t m_datp_shift = 0;

    std::vector<Slot> m_slots;
    std::vector<uint8_t> m_scratch;
    std::vector<uint8_t> m_trailing;

    int32_t m_owner_value = 0;
    int32_t m_lower_limit = 0;
    int32_t m_upper_limit = -1;
    bool m_kind_known = false;
    bool m_damage_found = false; // a record did not decode; the owner was told
    BookNavigation* m_navigation = nullptr;
};

} // namespace quil
