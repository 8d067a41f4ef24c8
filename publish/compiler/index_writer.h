// The index record writer: a sorted key set in the index's collation with
// tagged values per entry, deferred references between entries, a pool of
// shared strings and the code table of UTF-16 keys, written into a record
// database as one header record, entry records and string-pool records.
#pragma once

#include "core/containers/sorted_index.h"
#include "core/text/error_state.h"
#include "database/word_rules.h"
#include "publish/compiler/index_keys.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quil {

class RecordDatabase;
class String;

// Status codes of the writer (error, condition or warning as named).
constexpr int32_t IDX_COND_KEY_TOO_LONG = 107;
constexpr int32_t IDX_COND_CODE_KEY_CUT = 108;
constexpr int32_t IDX_COND_RAW_KEY_CUT = 109;
constexpr int32_t IDX_COND_CONVERSION = 110;
constexpr int32_t IDX_COND_CODE_PAGE = 111;
constexpr int32_t IDX_ERR_SIMILAR_CHANGED = 199;
constexpr int32_t IDX_ERR_HEADER_FULL = 230;
constexpr int32_t IDX_ERR_ENTRY_TOO_LONG = 231;
constexpr int32_t IDX_ERR_ADD_RECORD = 233;
constexpr int32_t IDX_ERR_BAD_REFERENCE = 234;
constexpr int32_t IDX_ERR_CODE_TABLE_FULL = 235;
constexpr int32_t IDX_ERR_KEY = 236;

constexpr uint32_t INDEX_RECORD_LIMIT = 64504;
constexpr uint32_t INDEX_RECORD_CAPACITY = 64511;
constexpr uint32_t INDEX_HEADER_SIZE = 192;
constexpr uint32_t INDEX_MAX_TAG = 108;

struct EntryTagRecord {
    // Group openers are the pair (0xFFFFFFFF, tag word); a plain value of
    // 0xFFFFFFFF is escaped as (0xFFFFFFFF, 0xFFFFFFFF).
    std::vector<uint32_t> values;
    uint32_t last_tag_word = 0;
    int32_t indent = 0;
    uint32_t style = 0;
    uint32_t presence[4] = {0, 0, 0, 0};
};

constexpr uint32_t STYLE_BOLD = 1;
constexpr uint32_t STYLE_ITALIC = 2;
constexpr uint32_t STYLE_UNDERLINED = 8;
constexpr uint32_t STYLE_INACTIVE = 16;
constexpr uint32_t STYLE_NUMBERED = 0x1e0;

class IndexRecordWriter : public SortedIndex {
public:
    IndexRecordWriter();
    explicit IndexRecordWriter(int32_t code_page);
    IndexRecordWriter(int32_t code_page, int32_t language);
    // The index builder's form: no collation installed.
    IndexRecordWriter(int32_t code_page, int32_t language, int32_t type);
    ~IndexRecordWriter() override;

    void configure(int32_t code_page, int32_t language, int32_t type);
    void set_name(const String& text);
    // True on failure (entries exist and the flag was not yet set).
    bool use_exact_order();
    bool exact_order() const { return m_exact_order; }

    // All true on failure unless said otherwise.
    bool add_entry(const uint8_t* key, uint32_t length, bool always_new, const uint32_t* values,
        uint32_t tag_word, int32_t* entry);
    bool add_entry_text(const String& text, bool always_new, const uint32_t* values,
        uint32_t tag_word, int32_t* entry);
    // True when the entry is new.
    bool find_key_bytes(const uint8_t* key, uint32_t length, bool always_new, int32_t& entry);
    bool find_key(const String& text, bool always_new, int32_t& entry);
    bool add_values(int32_t entry, const uint32_t* values, uint32_t tag_word);
    // One group of plain values whatever the tag (numbers of a tag in the
    // reference range that are not entries, like the codes of tag 24).
    bool add_number_values(int32_t entry, const uint32_t* values, uint32_t tag_word)
    {
        return add_plain_values(entry, values, tag_word >> 8, tag_word);
    }
    bool has_tag(int32_t entry, uint32_t tag_word) const;
    void set_indent(int32_t entry, int32_t indent);
    void set_style(
        int32_t entry, bool bold, bool italic, bool underlined, bool inactive, bool numbered);

    // Pool references (page x 65536 + offset), -1 on failure.
    int32_t add_pool_text(const String& text, uint32_t* byte_length);
    int32_t add_pool_data(const uint8_t* bytes, uint32_t length);
    int32_t add_pool_data_text(const String& text);

    // True when an addition failed (or a target names no entry of other).
    bool resolve_cross_references(
        uint32_t tag_word, IndexRecordWriter& other, bool collect, bool dedupe, bool limit);

    // Record number of the header record, or -1.
    [[nodiscard]] int32_t write(RecordDatabase& database);

    virtual bool encode_entry(uint8_t* buffer, int32_t entry, uint32_t& length, bool key_only);
    // True on failure; offset moves past the table (to a multiple of 4).
    [[nodiscard]] virtual bool write_tag_table(uint8_t* header, uint32_t& offset);

    ErrorState& status() { return m_status; }
    const ErrorState& status() const { return m_status; }
    int32_t code_page() const { return m_code_page; }
    int32_t index_type() const { return m_type; }
    bool code_table_keys() const { return m_code_keys; }
    const IndexCodeTable& code_table() const { return *m_code_table; }
    uint32_t entry_count() const { return node_count(); }
    uint32_t pool_page_count() const { return uint32_t(m_pool_pages.size()); }

    // Key order position of every entry (after build_positions).
    const std::vector<int32_t>& positions() const { return m_position; }

    // Similar-word index and word-rule keys (similar_index.cpp). True on
    // failure; with word rules, the result of loading the language's rules.
    bool enable_similar_words(bool similar, bool word_rules);
    IndexRecordWriter* similar_index() const { return m_similar; }
    bool word_rule_keys() const { return m_word_rule_keys; }
    const WordRuleSet& word_rules() const { return m_word_rules; }

protected:
    struct TagInfo {
        uint32_t max_values = 0;
        uint32_t tag_word = 0;
        uint32_t mask = 0;
    };
    struct TagItem {
        uint8_t tag, per_group, mask, end;
    };

    bool add_plain_values(int32_t entry, const uint32_t* values, uint32_t count, uint32_t tag_word);
    bool build_positions();
    bool resolve_local_references();
    void group_entries();
    uint32_t key_unit(const uint8_t* key, uint32_t i) const;
    uint32_t key_units(uint32_t length) const { return m_code_keys ? length / 2 : length; }
    bool encode_key(uint8_t* buffer, int32_t entry, uint32_t& at);
    void install_comparator();
    int32_t pool_store(const uint8_t* bytes, uint32_t length);
    // The similar-word index's keys from the entries; true on failure.
    bool fill_similar_index();
    // The SPL tables of the header record, in record order.
    struct HeaderTable {
        const char* tag;
        const uint8_t* bytes;
        uint32_t length;
        uint32_t field;
    };
    uint32_t word_rule_tables(HeaderTable tables[6]) const;
    // Header offsets 60 to 144 (the table offsets are set by the caller).
    void put_word_rule_fields(uint8_t* header) const;

    ErrorState m_status;
    const uint8_t* m_ligatures = nullptr;
    uint32_t m_ligature_count = 0;
    const uint8_t* m_sort_table = nullptr;
    TagInfo m_tags[INDEX_MAX_TAG + 1];
    std::vector<TagItem> m_tag_items;
    uint32_t m_control_bytes = 0;
    bool m_exact_order = false;
    bool m_code_keys = false;
    bool m_has_collation = false;
    IndexCodeTable* m_code_table = nullptr;
    std::vector<uint8_t> m_name;
    int32_t m_code_page = -1;
    int32_t m_language = -1;
    int32_t m_type = 0;
    uint32_t m_local_tag_words[16] = {};
    std::vector<EntryTagRecord> m_records;
    std::vector<std::pair<int32_t, uint32_t>> m_local_refs[16];
    std::vector<std::pair<int32_t, uint32_t>> m_cross_refs[32];
    std::vector<std::vector<uint8_t>> m_pool_pages;
    ByteStringMap m_pool_keys;
    std::vector<int32_t> m_order; // entries in key order
    std::vector<int32_t> m_position; // entry -> key-order position
    IndexRecordWriter* m_similar = nullptr;
    bool m_word_rule_keys = false;
    WordRuleSet m_word_rules;
    uint8_t m_first_rule[512] = {};
};

// Type 3: entries are a 16-bit key length and the key; no tag table.
class RawRecordIndexWriter : public IndexRecordWriter {
public:
    RawRecordIndexWriter(int32_t code_page, int32_t language)
        : IndexRecordWriter(code_page, language, 3)
    {
    }
    bool encode_entry(uint8_t* buffer, int32_t entry, uint32_t& length, bool key_only) override;
    [[nodiscard]] bool write_tag_table(uint8_t*, uint32_t&) override { return false; }
    // Stores the key unchanged (cut to 64502 bytes with condition 109).
    bool insert_raw_key(const uint8_t* key, uint32_t length, bool always_new, int32_t& entry);
};

} // namespace quil
