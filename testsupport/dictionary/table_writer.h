// The index writer as the tests of the folders below the compiler use it:
// they build the tables they read without standing on the compiler. Each
// call is the writer's own, with its results (true on failure unless said
// otherwise); the writer itself stays inside this test-support piece.
#pragma once

#include "core/text/error_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class IndexRecordWriter;
class RecordDatabase;
class String;

namespace test {

class TableWriter {
public:
    TableWriter(int32_t code_page, int32_t language);
    // The index builder's form: no collation installed.
    TableWriter(int32_t code_page, int32_t language, int32_t type);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    void set_name(const String& text);
    bool use_exact_order();
    bool add_entry(const uint8_t* key, uint32_t length, bool always_new, const uint32_t* values,
        uint32_t tag_word, int32_t* entry);
    bool add_entry_text(const String& text, bool always_new, const uint32_t* values,
        uint32_t tag_word, int32_t* entry);
    bool add_values(int32_t entry, const uint32_t* values, uint32_t tag_word);
    // One group of plain values whatever the tag.
    bool add_number_values(int32_t entry, const uint32_t* values, uint32_t tag_word);
    // A pool reference, -1 on failure.
    int32_t add_pool_data_text(const String& text);
    // True when an addition failed (or a target names no entry of other).
    bool resolve_cross_references(
        uint32_t tag_word, TableWriter& other, bool collect, bool dedupe, bool limit);
    // With word rules, the result of loading the language's rules.
    bool enable_similar_words(bool similar, bool word_rules);
    // Record number of the header record, or -1.
    [[nodiscard]] int32_t write(RecordDatabase& database);

    ErrorState& status();
    uint32_t entry_count() const;

    // For the pieces of this folder that drive the writer further.
    IndexRecordWriter& index() { return *m_writer; }

private:
    std::unique_ptr<IndexRecordWriter> m_writer;
};

// The inflection writer's rule program from headword a to form b, with the
// edit script it comes from; false when the program would exceed 255 bytes.
bool inflection_rule(const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n,
    std::string& script, std::vector<uint8_t>& rule);

} // namespace test
} // namespace quil
