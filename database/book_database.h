// One index table of a book or dictionary: header record, data records and
// string records behind the data-source interface, with the key buffer of
// key conversion, an optional inflection table, number pairs and record
// locks. Key conversion, comparison and search are in key_search.cpp.
#pragma once

#include "core/containers/chunk_array.h"
#include "database/index_records.h"
#include "database/page_document.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quil {

class RecordDatabase;
class PdbRecord;
class IndexEntryReader;
using PositionList = ChunkArray<IndexPosition>;
class LikePattern;
class LetterSet;
struct SimilarCandidate;
class InflectionRuleIndex;
class NearWordIndex;
struct SimilarityTables;

constexpr int32_t BOOK_TABLE_KIND = 257;
constexpr uint32_t KEY_BUFFER_SIZE = 256;

struct KeyCollation {
    const uint8_t* collation_table = nullptr;
    bool ordt_keys = false;
    bool ordt_one_byte = false;
    uint32_t ordt_count = 0;
    const uint8_t* ordt_code_points = nullptr;
    const uint8_t* ordt_weights = nullptr;
    // The ORDT code points in order, each with its code (equal points by
    // code); without it a character's code is searched for in table order.
    const std::vector<std::pair<char16_t, uint32_t>>* ordt_lookup = nullptr;
    bool tie_break = false;
};

// -1, 0 or 1; limit counts characters of the table form (0 = whole keys).
int compare_keys(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb,
    const KeyCollation& collation, uint32_t limit);
// Text of code page 65001, 1252 or 65002 (UTF-16, native units) into ORDT
// codes; capacity in bytes comes back as the bytes the codes need. True
// when a character had no code.
bool encode_ordt_key(const uint8_t* text, uint32_t length, int32_t code_page, uint8_t* codes,
    uint32_t& capacity, const KeyCollation& collation, uint32_t* significant_length);
// Codes to UTF-16 with ligatures recomposed; capacity in units in, units out.
void decode_ordt_key(const uint8_t* codes, uint32_t length, char16_t* out, uint32_t& capacity,
    const KeyCollation& collation);
// True on failure.
bool bytes_to_text(
    const uint8_t* bytes, uint32_t length, SharedWString& out, int32_t code_page, bool utf8);

class BookDatabase : public DataSource {
public:
    BookDatabase();
    explicit BookDatabase(uint8_t* key_buffer);
    ~BookDatabase() override;

    int match_id(int32_t) override { return 1; }
    int match_name(const SharedWString& text) override;
    bool whole_data(const uint8_t** data, uint32_t* size) override;
    uint32_t raw_length() override { return 0; }
    [[nodiscard]] bool raw_read(uint32_t, void*, uint32_t) override { return false; }
    int32_t table_number() override { return m_header_number; }
    int32_t source_kind() override { return BOOK_TABLE_KIND; }

    void set_key_buffer(uint8_t* buffer);
    uint8_t* key_buffer() { return m_key_buffer; }

    // True on failure.
    [[nodiscard]] bool open_index(RecordDatabase* database, int32_t header_record);
    [[nodiscard]] bool open_inflection_table(RecordDatabase* database, int32_t header_record);
    BookDatabase* inflection_table() const { return m_inflection.get(); }
    void close();
    bool is_open() const { return m_header.usable(); }

    void set_parameters(const SharedWString& text);
    const SharedWString* parameters() const { return m_has_parameters ? &m_parameters : nullptr; }
    // A hold on the owner book's naming table; none when it has none.
    Ref<BookDatabase> naming_table();
    // The table's linked secondary index, whose entries the values of this
    // table's entries name (grammar groups): the key table of its directory
    // entry in the owner book (unless that key table's own entry links it to
    // this table: a key index of its headwords), else its second index (the
    // inflection table, the book's kind 6). Opened on first use and kept (at most one); none
    // when the book has neither.
    BookDatabase* linked_index();
    // The key of that entry number of the linked secondary index; false when
    // it was decoded. The text is empty when there is no linked index or no
    // such entry.
    bool linked_key_text(int32_t number, SharedWString& text);
    // Replaces table by a hold on the table that follows this one; true
    // (table kept) when there is none.
    bool next_table(Ref<BookDatabase>& table);
    bool is_main_index();
    int32_t index_language() const;
    KeyCollation collation() const;
    const IndexRecordView& header() const { return m_header; }
    uint32_t data_record_count() const { return m_header.usable() ? m_header.entry_count : 0; }
    int32_t header_record() const { return m_header_number; }
    void set_base_record(int32_t base) { m_base_record = base; }
    int32_t base_record() const { return m_base_record; }

    void allocate_pairs(uint32_t n);
    void set_pair(uint32_t i, int32_t key, int32_t value);
    int32_t pair_value(int32_t key) const;

    int32_t lock_record(int32_t i);
    void unlock_record(int32_t i);
    uint32_t tag_group_count(uint8_t tag, const IndexPosition& position);

    // Index records reader. load_index_record: false on success.
    [[nodiscard]] bool load_index_record(int32_t n);
    const IndexRecordView& data_view() const { return m_data; }
    // The data record (from 1) that data_view shows, -1 when none.
    int32_t loaded_record() const { return m_data.usable() ? m_data_number - m_header_number : -1; }
    // Control bytes of entry i of record n and the bytes left in its record.
    const uint8_t* entry_data(int32_t n, int32_t i, uint32_t* available = nullptr);
    const uint8_t* entry_key_bytes(int32_t n, int32_t i, uint32_t& length);
    int32_t move_position(IndexPosition& position, int32_t delta);
    int32_t position_to_number(const IndexPosition& position) const;
    IndexPosition number_to_position(int32_t number);
    const uint8_t* string_data_at(uint32_t offset, uint32_t* available = nullptr);
    const uint8_t* string_at(uint32_t offset, uint32_t& length);
    // True on failure.
    bool string_text(uint32_t offset, SharedWString& text, bool flag);
    // The text of length bytes of the string pool at offset, in the index's
    // code page; false when the bytes are not all there.
    bool pooled_text(uint32_t offset, uint32_t length, SharedWString& text);
    // The TAGX descriptors of the header record; none when refused.
    const TagDescriptor* tag_table(uint32_t& count, uint32_t& control_bytes) const;

    // Keys. entry_key: text-side bytes in the key buffer (or in place).
    const uint8_t* entry_key(const IndexPosition& position, uint32_t& length);
    bool key_text(const IndexPosition& position, SharedWString& text);
    // True when a collation-equal key exists.
    bool find_key(const uint8_t* key, uint32_t length, IndexPosition& position,
        bool prefer_identical, int32_t key_code_page, bool first, bool in_table_form,
        bool no_widening, uint32_t limit);
    bool search_key(
        const char16_t* text, uint32_t units, IndexPosition& position, bool prefer_identical);
    // The first entry whose key starts with the text (under collation);
    // true when there is one.
    bool search_prefix(const char16_t* text, uint32_t units, IndexPosition& position);
    // False on success.
    bool step_if_equal(IndexPosition& position, bool forward);

    // Inexact matching (pattern_match.cpp, similar_words.cpp). match_like:
    // 0 the entry matches, 1 it does not, 2 it lies before the pattern's
    // prefix range, -1 after it.
    int match_like(const LikePattern& pattern, const IndexPosition& position);
    // Entry number of the first entry from number on whose key fits the
    // letter set, jumping over keys that cannot fit; -2 when none.
    int32_t next_fitting_entry(const LetterSet& set, int32_t number);
    // The N best similar headwords of a word (Windows-1252 bytes, or UTF-16
    // text converted to it), best first; true on failure.
    bool similar_words(const uint8_t* word, uint32_t length, std::vector<SimilarCandidate>& list,
        uint32_t n, bool skip_equal_keys);
    bool similar_words_text(const char16_t* text, uint32_t length,
        std::vector<SimilarCandidate>& list, uint32_t n, bool skip_equal_keys);
    // The at most n similar keys of a UTF-16 text (converted to
    // Windows-1252) that the lookup offers: the similar-word search's list,
    // then the headwords within two edits of the text that the search did
    // not reach, most similar first, then the nearest. True when any was
    // found, false for an empty text or a table without similarity tables.
    bool find_similar(const char16_t* text, uint32_t length, std::vector<SimilarCandidate>& list,
        uint32_t n, bool skip_equal_keys);
    // The similarity tables of the header, read on first use; none when
    // they are missing or malformed.
    SimilarityTables* similarity_tables();
    // The headwords in memory by their deletions, read on first use; none
    // when a key cannot be read.
    const NearWordIndex* near_word_index();
    // The record database the table reads (none before open_index).
    RecordDatabase* record_database() const { return m_database; }
    uint32_t significant_length(const uint8_t* text, uint32_t length, int32_t code_page);
    // Text into table form (whole, never cut); empty when it has no form.
    std::vector<uint8_t> to_table_form(const uint8_t* key, uint32_t length, int32_t code_page);

    // Inflection tables (inflection_rules.cpp). Words are bytes of the
    // given code page (1252, or UTF-8 for ORDT tables).
    int32_t inflection_kind();
    bool ending_search(const uint8_t* word, uint32_t length, PositionList& results,
        IndexEntryReader& reader, int32_t code_page);
    bool rule_search(const uint8_t* word, uint32_t length, PositionList& results,
        IndexEntryReader& reader, int32_t code_page);
    // The same walk over the inflection table's records, for tables whose
    // rules the memory index cannot hold.
    bool rule_search_in_table(const uint8_t* word, uint32_t length, PositionList& results,
        IndexEntryReader& reader, int32_t code_page);
    bool apply_rule_entry(const IndexPosition& rule, const uint8_t* word, uint32_t length,
        PositionList& results, IndexEntryReader& reader, int32_t code_page);
    // The form of the headword by the rule with that entry number; false
    // when there is none (the text is then empty).
    bool inflect(const IndexPosition& base, int32_t rule_number, SharedWString& out);
    int32_t rule_number_for_form(int32_t entry_number, const uint8_t* text, uint32_t length);
    int32_t rule_number_for_text(int32_t entry_number, const char16_t* text, uint32_t units);
    bool find_base_forms(const char16_t* word, uint32_t units, PositionList& positions,
        ChunkArray<int32_t>& kinds, BookDatabase* inflection, BookDatabase* directory);
    void collect_linked_entries(PositionList& positions, ChunkArray<int32_t>& kinds,
        IndexEntryReader& reader, const IndexPosition& position, uint8_t tag);
    bool inflected_form(const IndexPosition& position, const char16_t* form_name, uint32_t units,
        SharedWString& out);
    // The first entry whose key is collation-equal to the text (already in
    // table form), through a table of the keys' weight hashes built on first
    // use: 1 found, 0 none, -1 the table cannot tell (keys of ORDT codes or
    // an unreadable key).
    int find_hashed_key(const uint8_t* text, uint32_t length, IndexPosition& first);
    // False when no key of this table can be collation-equal to the text;
    // true when one may be (tables the hash table cannot cover).
    bool may_hold_key(const uint8_t* text, uint32_t length);
    // The same for a key's weight hash, once find_hashed_key has built the
    // hash table (key_hash_ready). The bits, a fraction of the slots' size,
    // answer most absent keys without a miss of the cache.
    bool may_hold_hash(uint64_t hash) const
    {
        const uint64_t bits = uint64_t(m_key_filter.size()) * 64;
        const uint64_t g = hash >> 32;
        return ((m_key_filter[(hash & (bits - 1)) >> 6] >> (hash & 63)) & 1)
            && ((m_key_filter[(g & (bits - 1)) >> 6] >> (g & 63)) & 1);
    }
    bool key_hash_ready() const { return m_key_filter_state == 1; }
    // The rule entries of this inflection table in memory, read on first
    // use; none when the table's keys are not plain bytes in byte order.
    const InflectionRuleIndex* rule_index();
    // The inflection table in use: opened beside this table or the book's.
    BookDatabase* inflection_source() const
    {
        return m_inflection ? m_inflection.get() : m_book_inflection.get();
    }

    // Dictionary word lookup (dictionary_lookup.cpp); true when found.
    bool lookup_word(const char16_t* text, uint32_t units, PositionList& results, bool choice_given,
        bool compound_allowed, bool with_inflections);
    bool lookup_bytes(const uint8_t* key, uint32_t length, PositionList& results, bool choice_given,
        bool compound_allowed, bool with_inflections, int32_t code_page);
    bool lookup_part(const uint8_t* key, uint32_t length, PositionList& results,
        IndexEntryReader& reader, int32_t code_page);
    bool add_equal_entries(
        const IndexPosition& position, PositionList& results, IndexEntryReader& reader);
    bool split_compound(const uint8_t* key, uint32_t length, PositionList& results,
        IndexEntryReader& reader, int32_t code_page);

    // The lookup-key search of a headword index whose entries are also
    // reached through a lookup-key table (the book's kind 9 table, whose
    // entries link to headwords, as dictionaries of index language 17
    // carry): the entries whose headword is the text, then those a lookup
    // key equal to the text leads to, each once. One key flag is appended
    // per position: 0 found as a headword, 1 through a lookup key. True
    // when anything was found.
    bool search_lookup_keys(const char16_t* text, uint32_t units, PositionList& positions,
        std::vector<uint8_t>& key_flags, BookDatabase& key_table, BookDatabase* naming);
    // The tag under which the lookup-key table's entries name this table's
    // entries: the naming table's link of the key table to this one, else
    // the first link tag; 0 when the naming table names no link to it.
    uint8_t lookup_key_link_tag(BookDatabase& key_table, BookDatabase* naming);

private:
    struct RecordLock {
        PdbRecord* record = nullptr;
        int32_t count = 0;
    };
    [[nodiscard]] bool load_record(
        int32_t n, PdbRecord*& slot, int32_t& number, IndexRecordView& view);
    uint32_t header_entry_count(uint32_t d) const { return m_counts[d]; }
    // Lower bound in a view; exact flag out.
    static uint32_t search_view(const IndexRecordView& view, const uint8_t* key, uint32_t length,
        const KeyCollation& collation, uint32_t limit, bool& exact, bool lower_bound);
    uint32_t significant_chars(const std::vector<uint8_t>& form) const;
    // The lower bound of a whole-key search in data record n (loaded) found
    // through the first weights of its keys; false when the table's keys
    // have no such prefixes (ORDT codes, too many keys). Like the record
    // views the table holds, they stand while the table is open.
    bool search_by_prefixes(int32_t n, const uint8_t* key, uint32_t length,
        const KeyCollation& collation, uint32_t& index, bool& exact);

    RecordDatabase* m_database = nullptr;
    PdbRecord* m_string_record = nullptr;
    int32_t m_string_number = -1;
    PdbRecord* m_header_record = nullptr;
    int32_t m_header_number = -1;
    IndexRecordView m_header;
    std::vector<std::pair<char16_t, uint32_t>> m_ordt_lookup; // the header's ORDT points, sorted
    PdbRecord* m_data_record = nullptr;
    int32_t m_data_number = -1;
    IndexRecordView m_data;
    std::unique_ptr<uint8_t[]> m_own_key_buffer; // when the table has a buffer of its own
    uint8_t* m_key_buffer = nullptr;
    std::unique_ptr<BookDatabase> m_inflection; // opened beside this table, for it alone
    Ref<BookDatabase> m_book_inflection; // from the owner book
    Ref<BookDatabase> m_linked_index; // null while not opened, or when it is this table
    int32_t m_linked_state = 0; // 0 not opened yet, 1 opened, 2 the inflection table, -1 none
    int32_t m_inflection_kind = -1;
    std::vector<uint64_t> m_key_filter; // bits of key weight hashes (inflection_rules.cpp)
    std::vector<uint64_t> m_key_slots; // key weight hashes and the positions of the keys
    int32_t m_key_filter_state = 0; // 0 not built, 1 built, -1 not usable
    std::unique_ptr<InflectionRuleIndex> m_rule_index; // rule_index.h
    int32_t m_rule_index_state = 0; // 0 not built, 1 built, -1 not usable
    std::unique_ptr<NearWordIndex> m_near_words; // near_words.h
    std::unique_ptr<SimilarityTables> m_similarity; // similar_words.h
    int32_t m_similarity_state = 0; // 0 not read, 1 read, -1 none
    int32_t m_near_words_state = 0; // 0 not built, 1 built, -1 not usable
    SharedWString m_parameters;
    bool m_has_parameters = false;
    std::vector<std::pair<int32_t, int32_t>> m_pairs;
    int32_t m_base_record = -1;
    std::vector<RecordLock> m_locks;
    std::vector<uint32_t> m_counts; // entry count of each data record, from the header entries
    std::vector<uint64_t> m_starts; // entry number of each record's first entry, then the total
    // Per data record, the first eight weights of every 16th key packed high
    // first (built when a whole-key search first reads the record): a search
    // narrows to a few keys in this dense array before it reads keys.
    std::vector<std::vector<uint64_t>> m_key_prefixes;
    uint64_t m_key_prefix_count = 0; // prefixes held, over every record
    std::vector<TagDescriptor> m_tags;
    uint32_t m_control_bytes = 0;
    bool m_tags_ok = false;
};

} // namespace quil
