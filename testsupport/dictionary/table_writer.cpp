// The index writer behind the tests of the folders below the compiler.
#include "testsupport/dictionary/table_writer.h"

#include "core/text/string.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/inflection_index.h"

namespace quil::test {

// Passes TableWriter calls on to the IndexRecordWriter that each object owns, with arguments and
// results unchanged. The compiler's headers are included here and not in table_writer.h, which
// keeps tests that use the wrapper free of them. The free function at the end joins two compiler
// steps, the edit script and the rule built from it.
TableWriter::TableWriter(int32_t code_page, int32_t language)
    : m_writer(std::make_unique<IndexRecordWriter>(code_page, language))
{
}

TableWriter::TableWriter(int32_t code_page, int32_t language, int32_t type)
    : m_writer(std::make_unique<IndexRecordWriter>(code_page, language, type))
{
}

// Defined here because unique_ptr needs the complete IndexRecordWriter to delete it, and the
// header only declares that class.
TableWriter::~TableWriter() = default;

void TableWriter::set_name(const String& text)
{
    m_writer->set_name(text);
}

bool TableWriter::use_exact_order()
{
    return m_writer->use_exact_order();
}

bool TableWriter::add_entry(const uint8_t* key, uint32_t length, bool always_new,
    const uint32_t* values, uint32_t tag_word, int32_t* entry)
{
    return m_writer->add_entry(key, length, always_new, values, tag_word, entry);
}

bool TableWriter::add_entry_text(
    const String& text, bool always_new, const uint32_t* values, uint32_t tag_word, int32_t* entry)
{
    return m_writer->add_entry_text(text, always_new, values, tag_word, entry);
}

bool TableWriter::add_values(int32_t entry, const uint32_t* values, uint32_t tag_word)
{
    return m_writer->add_values(entry, values, tag_word);
}

bool TableWriter::add_number_values(int32_t entry, const uint32_t* values, uint32_t tag_word)
{
    return m_writer->add_number_values(entry, values, tag_word);
}

int32_t TableWriter::add_pool_data_text(const String& text)
{
    return m_writer->add_pool_data_text(text);
}

bool TableWriter::resolve_cross_references(
    uint32_t tag_word, TableWriter& other, bool collect, bool dedupe, bool limit)
{
    // The inner call wants the other table's own writer, so the wrapper is opened here; a member
    // may reach another object's m_writer.
    return m_writer->resolve_cross_references(tag_word, *other.m_writer, collect, dedupe, limit);
}

bool TableWriter::enable_similar_words(bool similar, bool word_rules)
{
    return m_writer->enable_similar_words(similar, word_rules);
}

int32_t TableWriter::write(RecordDatabase& database)
{
    return m_writer->write(database);
}

ErrorState& TableWriter::status()
{
    return m_writer->status();
}

uint32_t TableWriter::entry_count() const
{
    return m_writer->entry_count();
}

bool inflection_rule(const uint8_t* a, uint32_t m, const uint8_t* b, uint32_t n,
    std::string& script, std::vector<uint8_t>& rule)
{
    // The script must be filled first, as the rule is built from it. It stays filled for the
    // caller even when no rule fits.
    edit_script(a, m, b, n, script);
    return build_inflection_rule(a, m, b, n, script, rule);
}

} // namespace quil::test
