// The lookup list page: the frame's binding handed to the list, the list's
// state record behind the frame's history, and the seek of the page's
// scripts.
#include "readerctl/lookup_list_page.h"

#include "browser/page_frame.h"
#include "core/containers/byte_stream.h"

namespace quil {

namespace {

// A field is a tag byte of the first table's entries.
bool is_link_tag(int32_t field)
{
    return field >= 0 && field <= 0xFF;
}

} // namespace

LookupListContent::LookupListContent(ReaderController& controller, PageFrame& frame)
    : m_host(controller, frame)
    , m_list(m_host, frame.drawing_context())
{
}

LookupListContent::~LookupListContent() = default;

bool LookupListContent::save_state(int32_t position[2], ByteStream& state)
{
    position[0] = m_list.current_level();
    position[1] = m_list.selected_row();
    return m_list.save_state(state) && state.is_ok();
}

bool LookupListContent::restore_state(const int32_t position[2], ByteStream& state)
{
    (void)position; // the record holds the level and the rows again
    return m_list.restore_state(state);
}

bool LookupListContent::list_command(const SharedWString& text)
{
    if (!m_list.current_table())
        return false;
    m_list.set_word(text);
    return true;
}

void LookupListContent::bind_linked_tables(BookDatabase& first, BookDatabase& second, int32_t field)
{
    // A field no tag can hold links nothing: the first table is listed alone.
    if (!is_link_tag(field)) {
        m_list.bind_table(&first);
        return;
    }
    m_list.bind_linked_tables(&first, &second, uint8_t(field));
}

void LookupListContent::bind_linked_tables_at(
    BookDatabase& first, BookDatabase& second, int32_t field, int32_t entry)
{
    if (!is_link_tag(field)) {
        m_list.bind_table(&first);
        return;
    }
    m_list.bind_linked_tables_at(&first, &second, uint8_t(field), entry);
}

void LookupListContent::set_flags(int32_t flags, bool ideogram)
{
    m_list.set_options(uint32_t(flags));
    m_ideogram = ideogram;
}

void LookupListContent::set_templates(
    const SharedWString& row_template, const SharedWString& second_template)
{
    m_list.set_title_template(row_template);
    m_list.set_second_template(second_template);
}

std::unique_ptr<LookupListPage> make_lookup_list_page(
    ReaderController& controller, PageFrame& frame)
{
    return std::make_unique<LookupListContent>(controller, frame);
}

} // namespace quil
