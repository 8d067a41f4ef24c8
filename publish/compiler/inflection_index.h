// The inflection index of a dictionary: rule entries (short byte programs
// that rewrite an inflected form into its headword), group entries (the
// rules and inflection names of the headwords that inflect alike) and
// suffix entries (form endings with the headword endings that replace
// them), written as one type-2 index beside the dictionary index.
#pragma once

#include "core/containers/chunk_array.h"
#include "core/containers/sorted_index.h"
#include "core/text/error_state.h"
#include "publish/compiler/index_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

class RecordDatabase;
class String;

constexpr int32_t INFL_COND_TOO_LONG = 106;
constexpr int32_t INFL_WARN_RULES = 48;
constexpr int32_t INFL_WARN_RULE_USES = 49;
constexpr int32_t INFL_WARN_GROUPS = 50;
constexpr int32_t INFL_WARN_SUFFIXES = 51;

constexpr uint32_t INFL_RULE_LIMIT = 255;
constexpr uint32_t INFL_KEY_BUFFER = 1020;

// Tag words of the inflection-rule writer and of the dictionary index.
constexpr uint32_t INFL_TAG_GROUP_RULE = 282; // tag 26 on a group entry
constexpr uint32_t INFL_TAG_GROUP_NAME = 261; // tag 5 on a group entry
constexpr uint32_t INFL_TAG_RULE_GROUP = 283; // tag 27 on a rule entry
constexpr uint32_t INFL_TAG_ENDING = 519; // tag 7 on a suffix entry
constexpr uint32_t INFL_TAG_ENDING_CODES = 779; // tag 11 on a suffix entry
constexpr uint32_t INFL_TAG_CODE = 280; // tag 24 on a suffix entry
constexpr uint32_t INFL_TAG_HEADWORD_GROUP = 298; // tag 42 on a headword entry

// Alignment of headword a and form b from their ends: '.' match, 'x'
// replace, '-' headword only, '+' form only. Returns the edit distance
// (at most 255); both words at most 255 bytes.
uint32_t edit_script(
    const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n, std::string& script);
// The rule program of a script; false when it would exceed 255 bytes.
bool build_inflection_rule(const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n,
    const std::string& script, std::vector<uint8_t>& rule);

class InflectionIndex : public SortedIndex {
public:
    explicit InflectionIndex(int32_t code_page);
    ~InflectionIndex() override;

    // Rule entry number, or -1.
    int32_t add_inflection(const uint8_t* headword, uint32_t headword_length, const uint8_t* form,
        uint32_t form_length);
    int32_t add_rule(const uint8_t* rule, uint32_t length);
    // Pool reference of the name, or -1.
    int32_t add_name(const String& text);
    // Node of the group key, or -1; pairs as many as the shorter list holds.
    int32_t add_group(const int32_t* rules, uint32_t rule_count, const int32_t* names,
        uint32_t name_count, int32_t dictionary, int32_t headword_entry);
    // True on failure; handled comes back false when the form needs a key
    // of its own. A negative number means none.
    bool add_suffix_key(const uint8_t* headword, uint32_t headword_length, const uint8_t* form,
        uint32_t form_length, bool& handled, int32_t number);
    bool add_suffix_key_text(const uint8_t* headword, uint32_t headword_length, const uint8_t* form,
        uint32_t form_length, bool& handled);
    bool add_suffix_key_best(const uint8_t* const* variants, const uint32_t* lengths,
        uint32_t variant_count, const uint8_t* form, uint32_t form_length, bool& handled,
        int32_t number);
    // Entry number, or -1.
    int32_t add_key_text(const String& text);

    // True on failure; each runs once.
    bool finish_groups(IndexRecordWriter* const* dictionaries, uint32_t count);
    bool finish_suffix_keys();
    // Header record of the written table, or -1 (also before both finish steps).
    [[nodiscard]] int32_t write(RecordDatabase& database);

    ErrorState& status() { return m_status; }
    IndexRecordWriter& rule_writer() { return m_writer; }
    int32_t code_page() const { return m_code_page; }
    // Use count of a rule entry, -1 for other entries.
    int32_t rule_uses(int32_t entry) const;
    uint32_t rules_counted() const { return m_rules_counted; }

private:
    struct GroupLink {
        int32_t dictionary;
        int32_t headword_entry;
        int32_t group_node;
    };
    // Converts text into buffer (255 bytes); true on failure (condition 110).
    bool convert(const uint8_t* text, uint32_t length, uint8_t* buffer, uint32_t& out);
    bool close_suffix_group(int32_t entry, uint32_t length, int32_t reference, uint32_t codes);

    ErrorState m_status;
    bool m_suffixes_done = false;
    bool m_groups_done = false;
    IndexRecordWriter m_writer;
    int32_t m_code_page;
    uint8_t m_key[INFL_KEY_BUFFER];
    uint8_t m_convert_a[255];
    uint8_t m_convert_b[255];
    ChunkArray<GroupLink> m_group_links;
    ChunkArray<int32_t> m_rule_counts;
    std::vector<uint8_t> m_rule;
    std::string m_script;
    uint32_t m_rules_counted = 0;
};

} // namespace quil
