// The index builder's operations for the dictionary markup: indexes, key
// indexes, value columns and extended sub-entry tables found or made by
// name, extensions of entries registered by their "id", word lists and
// scriptable entries.
#include "publish/compiler/index_builder.h"

namespace quil {

namespace {

// The name's bytes in the builder's code page.
String in_code_page(const String& name, int32_t code_page)
{
    String out(name);
    if (code_page > 0 && out.code_page() != code_page)
        (void)out.convert_to(code_page);
    return out;
}

} // namespace

int32_t IndexBuilder::index_by_name(const String& name)
{
    String n = in_code_page(name, m_code_page);
    if (!n.ok())
        return -1;
    return main_index(n.data(), n.byte_length());
}

int32_t IndexBuilder::key_index_by_name(const String& name, int32_t main_index, int32_t& link)
{
    link = -1;
    String n = in_code_page(name, m_code_page);
    if (!n.ok())
        return -1;
    return secondary_index(n.data(), n.byte_length(), main_index, &link);
}

int32_t IndexBuilder::value_column(
    const String& name, int32_t main_index, int32_t kind, int32_t& tag, int32_t& column)
{
    tag = column = -1;
    String n = in_code_page(name, m_code_page);
    if (!n.ok())
        return IDXB_ERR_NO_MEMORY;
    int32_t result
        = column_tag(n.data(), n.byte_length(), main_index, COLUMN_KIND_SINGLE, &tag, &column);
    if (result != 0)
        return result;
    ColumnCell& cell = m_columns[uint32_t(column)][uint32_t(main_index)];
    if (cell.value_kind == -1)
        cell.value_kind = kind;
    else if (cell.value_kind != kind)
        return IDXB_COLUMN_KINDS;
    return 0;
}

int32_t IndexBuilder::ext_subentry_table(const String& name)
{
    String n = in_code_page(name, m_code_page);
    if (!n.ok())
        return -1;
    return add_pool_string(n.data(), n.byte_length());
}

int32_t IndexBuilder::add_ext_subentry(
    const String& target, bool scriptable, int32_t table, uint32_t start, int32_t& id)
{
    // Every extension gets its end, so the flag changes nothing stored.
    (void)scriptable;
    id = -1;
    String n = in_code_page(target, m_code_page);
    int32_t known = n.ok() ? m_references.find(n.data(), n.byte_length()) : -1;
    if (known < 0 || uint32_t(known) >= m_references.count()
        || !m_references.record(uint32_t(known)).defined || table < 0)
        return IDXB_ERR_NO_MEMORY;
    return m_references.add_reference(n.data(), n.byte_length(), true, table, start, &id);
}

void IndexBuilder::set_ext_subentry_end(int32_t table, int32_t id, uint32_t end)
{
    m_references.set_span_end(table, id, end);
}

void IndexBuilder::add_words(const String& text, SortedIndex& list)
{
    add_word_list(in_code_page(text, m_code_page), list);
}

void IndexBuilder::add_scriptable_entry(
    uint32_t start, uint32_t length, int32_t main_index, int32_t entry)
{
    queue_span({start, length, main_index, entry});
}

} // namespace quil
