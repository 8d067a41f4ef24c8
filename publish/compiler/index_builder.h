// The indexes of one book while it compiles: the dictionary's main and
// secondary indexes by name, the master index that describes them, the
// inflection rules and the fixed-purpose indexes (external anchors, script
// objects, package items, sub-book documents). The builder hands out the tag
// words that link indexes and columns, keeps references to entries not yet
// defined, and writes everything into the index part database once, at the
// end. The publisher owns one builder per compile and runs it on its thread.
//
//   IndexBuilder b(65001, 9);
//   int32_t words = b.main_index(name, length);    // entries via main_writer
//   IndexBuildRecords records;
//   bool failed = b.build(*database, default_index, default_key, records);
#pragma once

#include "core/containers/sorted_index.h"
#include "core/text/error_state.h"
#include "core/text/string.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/inflection_index.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class RecordDatabase;

// Progress, condition and error codes of the builder.
constexpr int32_t IDXB_PROGRESS_BUILDING = 9;
constexpr int32_t IDXB_PROGRESS_MAIN = 14;
constexpr int32_t IDXB_PROGRESS_INFLECTION = 15;
constexpr int32_t IDXB_PROGRESS_MASTER = 16;
constexpr int32_t IDXB_PROGRESS_SECONDARY = 17;
constexpr int32_t IDXB_PROGRESS_INTERACTION = 18;
constexpr int32_t IDXB_PROGRESS_DEFAULT_INDEX = 23;
constexpr int32_t IDXB_PROGRESS_DEFAULT_KEY = 24;
constexpr int32_t IDXB_PROGRESS_NEW_SPECIALITIES = 63;
constexpr int32_t IDXB_PROGRESS_REUSED_SPECIALITIES = 64;
constexpr int32_t IDXB_PROGRESS_NEW_CLASSES = 65;
constexpr int32_t IDXB_PROGRESS_REUSED_CLASSES = 66;
constexpr int32_t IDXB_COND_NO_DEFAULT_INDEX = 102;
constexpr int32_t IDXB_COND_NO_DEFAULT_KEY = 103;
constexpr int32_t IDXB_COND_UNDEFINED_NAME = 114;
constexpr int32_t IDXB_COND_EMPTY_INDEX = 115;
constexpr int32_t IDXB_ERR_NO_MEMORY = 186;
constexpr int32_t IDXB_NAME_DEFINED = 187;
constexpr int32_t IDXB_COLUMN_KINDS = 197;
constexpr int32_t IDXB_ERR_LINK_TAGS = 206;
constexpr int32_t IDXB_COLUMNS_SINGLE = 207;
constexpr int32_t IDXB_COLUMNS_PAIR = 208;
constexpr int32_t IDXB_ERR_UNNAMED_INDEX = 225;
constexpr int32_t IDXB_ERR_INDEX = 227;
// Inflection store texts: more than 254 bytes, or no form in the code page.
constexpr int32_t IDXB_COND_TEXT_TOO_LONG = 107;
constexpr int32_t IDXB_COND_CONVERSION = 110;
constexpr uint32_t IDXB_INFLECTION_TEXT_LIMIT = 254;

// Tag words the builder hands out: the first of each range is one above the
// base, and the last allowed tag number closes the range.
constexpr int32_t TAG_SECONDARY_TO_MAIN_BASE = 292; // 293 .. tag 52
constexpr int32_t TAG_MAIN_TO_SECONDARY_BASE = 308; // 309 .. tag 68
constexpr int32_t TAG_COLUMN_BASE = 324; // 325 .. tag 100
constexpr int32_t TAG_PAIR_COLUMN_BASE = 612; // 613 .. tag 108
constexpr int32_t TAG_SECONDARY_TO_MAIN_LAST = 52;
constexpr int32_t TAG_MAIN_TO_SECONDARY_LAST = 68;
constexpr int32_t TAG_COLUMN_LAST = 100;
constexpr int32_t TAG_PAIR_COLUMN_LAST = 108;
constexpr int32_t COLUMN_KIND_PAIR = 4;
constexpr int32_t COLUMN_KIND_SINGLE = 3;

// Fixed tag words the builder writes.
constexpr uint32_t TAG_MASTER_MAIN = 257;
constexpr uint32_t TAG_MASTER_SECONDARY = 258;
constexpr uint32_t TAG_MASTER_SECONDARY_LINK = 518;
constexpr uint32_t TAG_MASTER_MAIN_LINK = 519;
constexpr uint32_t TAG_MASTER_COLUMN = 779;
constexpr uint32_t TAG_MAIN_INFLECTION_GROUPS = 296;
constexpr uint32_t TAG_MAIN_DOCUMENT = 297;
constexpr uint32_t TAG_MAIN_INFLECTION = 298;
constexpr uint32_t TAG_SPECIALITY_CLASS = 296;
constexpr uint32_t TAG_CLASS_TEXT = 293;

// The item index's number in a span.
constexpr int32_t SPAN_ITEM_INDEX = -2;

struct ColumnCell {
    int32_t kind = -1;
    int32_t tag_word = -1;
    // What a dictionary value column holds (VALUE_COLUMN_STRING or
    // VALUE_COLUMN_SUBENTRY), -1 until one is named.
    int32_t value_kind = -1;
};

// The two kinds of value columns the dictionary markup names.
constexpr int32_t VALUE_COLUMN_STRING = 0;
constexpr int32_t VALUE_COLUMN_SUBENTRY = 1;

// A stretch of text that belongs to an entry. Before the build index is a
// main index number (or SPAN_ITEM_INDEX) and entry an entry number; after
// it, the record of that index's header and the entry's key-order position.
struct IndexSpan {
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t index = -1;
    int32_t entry = -1;
};

// The spans of one index (a main index number or SPAN_ITEM_INDEX) get
// their entries' key-order positions in place of their entry numbers.
void map_entry_numbers(
    std::vector<IndexSpan>& spans, int32_t index, const std::vector<int32_t>& positions);

// Entry names and the values attached to them before or after the entry
// exists. A name's id is its insertion order.
class ReferenceMap : public SortedIndex {
public:
    struct Reference {
        int32_t column = -1; // id in the builder's reference string pool
        uint32_t value = 0;
        int32_t second = -1; // -1 until the span end is known
        uint8_t pair = 0;
        uint8_t used = 1;
    };
    struct Record {
        int32_t entry = -1;
        int32_t main_index = -1;
        uint8_t defined = 0;
        std::vector<Reference> references;
    };

    // 0, IDXB_ERR_NO_MEMORY or IDXB_NAME_DEFINED.
    int32_t define(const uint8_t* name, uint32_t length, int32_t main_index, int32_t entry);
    // 0 or IDXB_ERR_NO_MEMORY.
    int32_t add_reference(const uint8_t* name, uint32_t length, bool pair, int32_t column,
        uint32_t value, int32_t* name_id);
    void set_span_end(int32_t column, int32_t name_id, uint32_t end);

    uint32_t count() const { return uint32_t(m_records.size()); }
    const Record& record(uint32_t id) const { return m_records[id]; }

private:
    int32_t record_for(const uint8_t* name, uint32_t length);
    std::vector<Record> m_records;
};

// The record numbers record 0 carries (index header records in the index
// part database; -1 when absent).
struct IndexBuildRecords {
    int32_t default_lookup = -1;
    int32_t inflection = -1;
    int32_t master = -1;
    int32_t first_secondary = -1;
    int32_t speciality = -1;
    int32_t interaction_class = -1;
    int32_t interaction_text = -1;
    int32_t external_anchor = -1;
    int32_t script_object = -1;
    int32_t default_key = -1;
    int32_t document = -1;
    int32_t item = -1;
};

// Adds each comma-separated word of text, lower-cased, to set.
void add_word_list(const String& text, SortedIndex& set);

class IndexBuilder {
public:
    IndexBuilder(int32_t code_page, int32_t language);
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    ErrorState& status() { return m_status; }
    // Progress codes and conditions in the order recorded (the status block
    // keeps only the last condition).
    const std::vector<int32_t>& notices() const { return m_notices; }

    // Number of the index, or -1.
    int32_t main_index(const uint8_t* name, uint32_t length);
    int32_t secondary_index(
        const uint8_t* name, uint32_t length, int32_t main_index, int32_t* tag_word);
    // Tag word of the main index's entries towards the secondary index, or -1.
    int32_t link_tag(int32_t main_index, int32_t secondary_index);
    // Null for a number that names no index.
    IndexRecordWriter* main_writer(int32_t number);
    IndexRecordWriter* secondary_writer(int32_t number);
    uint32_t main_count() const { return uint32_t(m_main.size()); }
    uint32_t secondary_count() const { return uint32_t(m_secondary.size()); }

    // 0 or IDXB_ERR_NO_MEMORY, IDXB_COLUMN_KINDS, IDXB_COLUMNS_SINGLE,
    // IDXB_COLUMNS_PAIR.
    int32_t column_tag(const uint8_t* name, uint32_t length, int32_t main_index, int32_t kind,
        int32_t* tag_word, int32_t* column);
    // Id in the reference string pool, -1 when it cannot be stored.
    int32_t add_pool_string(const uint8_t* bytes, uint32_t length);
    ReferenceMap& references() { return m_references; }

    // Spans of no length are not kept.
    void queue_span(const IndexSpan& span);
    const std::vector<IndexSpan>& spans() const { return m_spans; }

    bool has_extra_indexes() const;

    // ---- what the dictionary markup names (index_builder_dictionary.cpp) ----
    // Names come in any code page and are taken in the builder's.
    // The main index of that name, created when new; -1 on failure.
    int32_t index_by_name(const String& name);
    // The key index of that name, created when new, and its link tag
    // towards the main index (from 293 up); -1 on failure.
    int32_t key_index_by_name(const String& name, int32_t main_index, int32_t& link);
    // The value column of that name for the main index (from 325 up): 0,
    // or IDXB_ERR_NO_MEMORY, IDXB_COLUMN_KINDS (named before with the other
    // kind), IDXB_COLUMNS_SINGLE.
    int32_t value_column(
        const String& name, int32_t main_index, int32_t kind, int32_t& tag, int32_t& column);
    // The table of extended sub-entries of that name; -1 on failure.
    int32_t ext_subentry_table(const String& name);
    // An extended sub-entry starting at start, for the entry whose "id" is
    // target: 0, or IDXB_ERR_NO_MEMORY when no entry registered that id.
    // id comes back as the target's number for set_ext_subentry_end.
    int32_t add_ext_subentry(
        const String& target, bool scriptable, int32_t table, uint32_t start, int32_t& id);
    // The length of the target's extended sub-entries of the table that
    // have none yet: end minus their start.
    void set_ext_subentry_end(int32_t table, int32_t id, uint32_t end);
    // Each comma-separated item, trimmed and lower-cased, into the list
    // (excluded_words() or compound_words()).
    void add_words(const String& text, SortedIndex& list);
    // A scriptable entry's text (nothing for length 0).
    void add_scriptable_entry(uint32_t start, uint32_t length, int32_t main_index, int32_t entry);

    // ---- the inflection store ----
    // Texts come in any code page and are taken in the builder's; a text
    // longer than 254 bytes there records condition 107, one that has no
    // form there condition 110, and the call fails.
    // Entry of a grammar group's name in the inflection-rule index, or -1.
    int32_t grammar_group_id(const String& text);
    // Pool reference of an inflection name, or -1.
    int32_t form_name_id(const String& text);
    // The rule that turns form back into headword, or -1.
    int32_t rule_id(const String& headword, const String& form);
    // The (rule, form name) pairs of one headword entry of a main index;
    // false when the group could not be stored.
    bool add_inflection_group(const std::vector<int32_t>& rules,
        const std::vector<int32_t>& form_names, int32_t main_index, int32_t entry);
    // A form listed for a headword. known comes back true when the store
    // covers the form, false when it needs a key of its own (tag 281 to the
    // headword). True on failure.
    bool add_headword_form(const String& headword, const String& form, bool& known);
    // The same for the headwords of a grammar group: the one that shares the
    // longest start with the form is taken; group is the group's id.
    bool add_group_form(
        const std::vector<String>& headwords, const String& form, bool& known, int32_t group);

    // True on failure.
    bool build(RecordDatabase& database, const String& default_index_name,
        const String& default_key_name, IndexBuildRecords& records);

    int32_t code_page() const { return m_code_page; }
    int32_t language() const { return m_language; }
    IndexRecordWriter& master_index() { return m_master; }
    InflectionIndex& inflection_index() { return m_inflection; }
    IndexRecordWriter& external_anchor_index() { return m_external_anchor; }
    IndexRecordWriter& script_object_index() { return m_script_object; }
    IndexRecordWriter& item_index() { return m_item; }
    IndexRecordWriter& document_index() { return m_document; }
    SortedIndex& excluded_words() { return m_excluded_words; }
    SortedIndex& compound_words() { return m_compound_words; }

    // The drug-interaction indexes: the speciality and class indexes may be
    // main or secondary indexes of this builder (reused, not owned).
    // Choices: 0 a new index, 1 the main index, 2 the secondary index of
    // the merge name (a new index when none has it). True on failure
    // (interaction_indexes.cpp).
    bool create_interaction_indexes(const String& speciality_merge, int32_t speciality_choice,
        const String& class_merge, int32_t class_choice, int32_t code_page);
    void set_speciality_index(std::unique_ptr<IndexRecordWriter> index);
    void reuse_speciality_index(IndexRecordWriter* index);
    void set_interaction_class_index(std::unique_ptr<IndexRecordWriter> index);
    void reuse_interaction_class_index(IndexRecordWriter* index);
    void set_interaction_text_index(std::unique_ptr<IndexRecordWriter> index);
    IndexRecordWriter* speciality_index() const { return m_speciality; }
    IndexRecordWriter* interaction_class_index() const { return m_interaction_class; }
    IndexRecordWriter* interaction_text_index() const { return m_interaction_text.get(); }
    bool speciality_reused() const { return m_speciality_reused; }
    bool interaction_class_reused() const { return m_interaction_class_reused; }

private:
    void notice(int32_t code) { m_notices.push_back(code); }
    void condition(int32_t code)
    {
        m_status.set_condition(code);
        notice(code);
    }
    bool resolve_references();
    // The main (choice 1) or secondary (choice 2) index of that name.
    IndexRecordWriter* merge_index(const String& name, int32_t choice);
    // The text in the builder's code page for the inflection store; false
    // with condition 107 or 110.
    bool inflection_text(const String& text, String& out);
    // Conditions the inflection index recorded become the builder's.
    void take_inflection_condition();
    // A grammar group's entry or an inflection name's pool reference.
    int32_t store_inflection_name(const String& text, bool group);
    // The record of a main or secondary index written as one of the
    // interaction indexes.
    void remember_interaction(const IndexRecordWriter* index, int32_t record,
        IndexBuildRecords& records, bool& speciality_written, bool& class_written);

    ErrorState m_status;
    std::vector<int32_t> m_notices;
    std::vector<std::unique_ptr<IndexRecordWriter>> m_main;
    std::vector<std::unique_ptr<IndexRecordWriter>> m_secondary;
    IndexRecordWriter m_master;
    InflectionIndex m_inflection;
    IndexRecordWriter m_external_anchor;
    IndexRecordWriter m_script_object;
    IndexRecordWriter m_item;
    IndexRecordWriter m_document;
    SortedIndex m_excluded_words;
    SortedIndex m_compound_words;
    SortedIndex m_main_names;
    SortedIndex m_secondary_names;
    SortedIndex m_column_names;
    std::vector<std::vector<int32_t>> m_secondary_links; // [secondary][main]
    std::vector<std::vector<int32_t>> m_main_links; // [main][secondary]
    std::vector<std::vector<ColumnCell>> m_columns; // [column][main]
    ReferenceMap m_references;
    SortedIndex m_reference_pool;
    std::unique_ptr<IndexRecordWriter> m_owned_speciality;
    std::unique_ptr<IndexRecordWriter> m_owned_interaction_class;
    std::unique_ptr<IndexRecordWriter> m_interaction_text;
    IndexRecordWriter* m_speciality = nullptr;
    IndexRecordWriter* m_interaction_class = nullptr;
    bool m_speciality_reused = false;
    bool m_interaction_class_reused = false;
    std::vector<IndexSpan> m_spans;
    int32_t m_code_page;
    int32_t m_language;
};

} // namespace quil
