// Forms and fields of a book's special table found by their keys and read
// into the forms' records and data controls.
#include "browser/book_form_index.h"

#include "markup/attribute_value.h"

#include <vector>

namespace quil {

namespace {

// The kind of index the forms live in: the book's special table, where the
// book build writes every form and control (and the script functions).
constexpr int32_t SPECIAL_TABLE = 5;

} // namespace

BookFormIndex::BookFormIndex(Ref<BookDatabase> table, Ref<PageDocument> document)
    : m_table(std::move(table))
    , m_document(std::move(document))
{
}

bool BookFormIndex::find_key(const SharedWString& key, int32_t& position)
{
    position = -1;
    IndexPosition found;
    if (!m_table || key.is_empty() || !m_table->search_key(key.chars(), key.length(), found, true))
        return false;
    // The search matches under the index's collation; a field's name is
    // matched as it is written.
    SharedWString text;
    // (key_text answers true on failure.)
    if (m_table->key_text(found, text) || text.length() != key.length()
        || text.compare(key, false) != 0)
        return false;
    position = m_table->position_to_number(found);
    return position >= 0;
}

bool BookFormIndex::read_form(int32_t number, bool follow, FormIndexForm& out)
{
    if (!m_table || number < 0)
        return false;
    IndexPosition entry = m_table->number_to_position(number);
    if (entry == POSITION_INVALID || entry == POSITION_NONE)
        return false;
    IndexEntryReader reader(*m_table);
    // An offset's or a control's entry names its form's entry.
    if (!reader.usable() || (follow && reader.follow_link(entry, FORM_TAG_FORM))
        || reader.seek(entry))
        return false;
    FormIndexForm form;
    // (key_text answers true on failure.)
    if (m_table->key_text(entry, form.name) || form.name.is_empty())
        return false;
    std::vector<uint32_t> values;
    if (index_tag_values(reader, FORM_TAG_RANGE, values) && values.size() >= 2) {
        form.range[0] = values[0];
        form.range[1] = values[1];
    }
    if (index_tag_values(reader, FORM_TAG_TEXTS, values)) {
        for (size_t i = 0; i + 3 <= values.size(); i += 3) {
            SharedWString text;
            if (!m_table->pooled_text(values[i + 1], values[i + 2], text))
                continue;
            uint32_t parsed = 0;
            if (values[i] == FORM_TEXT_ACTION)
                form.action = text;
            else if (values[i] == FORM_TEXT_ONSUBMIT)
                form.onsubmit = text;
            else if (values[i] == FORM_TEXT_METHOD
                && parse_attribute_value(ATTR_METHOD, text, parsed))
                form.method = int32_t(parsed);
            else if (values[i] == FORM_TEXT_ENCTYPE
                && parse_attribute_value(ATTR_ENCTYPE, text, parsed))
                form.enctype = int32_t(parsed);
        }
    }
    if (index_tag_values(reader, FORM_TAG_FLAGS, values)) {
        for (size_t i = 0; i + 2 <= values.size(); i += 2) {
            if (values[i] == FORM_FLAG_AUTO_SUBMIT)
                form.auto_submit = values[i + 1] != 0;
            else if (values[i] == FORM_FLAG_PERSISTENT)
                form.persistent = values[i + 1] != 0;
        }
    }
    out = form;
    return true;
}

Ref<DataControl> BookFormIndex::read_field(int32_t position)
{
    if (!m_table || position < 0)
        return nullptr;
    Ref<DataControl> control = make_counted<DataControl>(m_table, m_document);
    if (!control->load_from_index(*m_table, m_table->number_to_position(position)))
        return nullptr;
    return control;
}

std::unique_ptr<FormIndex> make_book_form_index(PageDocument& document)
{
    int32_t record = -1;
    Ref<BookDatabase> table = document.open_index(SPECIAL_TABLE, &record);
    if (!table || !table->is_open())
        return nullptr;
    return std::make_unique<BookFormIndex>(std::move(table), Ref<PageDocument>(&document));
}

} // namespace quil
