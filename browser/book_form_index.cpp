// Fields of a book's main index found by their keys and read into data
// controls.
#include "browser/book_form_index.h"

namespace quil {

namespace {

// The kind of index the form fields live in: the book's main index.
constexpr int32_t MAIN_INDEX = 1;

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

bool BookFormIndex::read_form(int32_t, bool, FormIndexForm&)
{
    return false;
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
    Ref<BookDatabase> table = document.open_index(MAIN_INDEX, &record);
    if (!table || !table->is_open())
        return nullptr;
    return std::make_unique<BookFormIndex>(std::move(table), Ref<PageDocument>(&document));
}

} // namespace quil
