// The word-list and search-history pages.
#include "readerctl/record_list_page.h"

#include "database/record_set.h"
#include "database/search_history.h"
#include "layout/frame_content.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"

namespace quil {

namespace {

constexpr uint32_t ROW_STYLE = RUN_SELECTABLE | RUN_LINK_COLOUR;
// The heading's area before the page is first laid out.
constexpr int32_t HEADING_WIDTH = 1024, HEADING_HEIGHT = 256;

// Lengths are compared first, so a word never matches a longer one that merely begins with it,
// whatever compare makes of the pair.
bool same_word(const SharedWString& a, const SharedWString& b)
{
    return a.length() == b.length() && a.compare(b, false) == 0;
}

// The link a row opens: the dictionary link a word-list row was added
// with, or the entry a search-history row looked up; empty for others.
SharedWString row_link(EntryList& records, EntryPosition position)
{
    SharedWString link;
    if (!position.has_row())
        return link;
    // The concrete type behind the records decides where the link comes from: a history store
    // builds it itself, while a record set keeps it in a table column.
    if (auto* history = dynamic_cast<HistoryStore*>(&records)) {
        history->entry_link(position, link);
        return link;
    }
    auto* set = dynamic_cast<RecordSet*>(&records);
    if (!set)
        return link;
    const DbTable& table = set->table();
    const int32_t row = int32_t(position.row);
    const int32_t dict = table.find_column(SharedWString(u"dict"));
    // The order of these tests matters: a missing column gives a negative index, which must not
    // reach the column and cell tests after it.
    if (dict >= 0 && table.is_live_row(row) && table.is_text_column(dict)
        && !table.is_null(row, dict))
        link = table.get_text(row, dict);
    return link;
}

} // namespace

RecordListContent::RecordListContent(PageFrame& frame, int32_t kind)
    : m_kind(kind)
    , m_heading(&frame, true)
    , m_rows(&frame, false)
{
    (void)add_child(&m_heading);
    (void)add_child(&m_rows);
}

RecordListContent::~RecordListContent()
{
    // Both children are members, destroyed after this body but before the base class, so they are
    // detached here while they still exist.
    remove_child(&m_rows);
    remove_child(&m_heading);
}

bool RecordListContent::bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c)
{
    // A null source is refused before anything changes; once past this point, a failure to fill
    // leaves the new records and values in place.
    if (!records)
        return false;
    m_records = std::move(records);
    m_values[0] = a;
    m_values[1] = b;
    m_values[2] = c;
    if (!fill_rows())
        return false;
    // A word given through set_added_word before this call is selected now that its row exists;
    // not finding it does not fail the bind.
    if (m_has_added)
        (void)select_word(m_added);
    return true;
}

// Rebuilds the rows from the records. Item n of m_rows and element n of m_row_entries must
// describe the same record, since selection and key lookup both go by that shared index.
bool RecordListContent::fill_rows()
{
    m_rows.clear();
    m_row_entries.clear();
    EntryPosition p = m_records->next(EntryPosition::at_row(-1));
    // Records beyond MAX_ROWS get no row, so select_word cannot find them either.
    while (p.has_row() && int32_t(m_row_entries.size()) < MAX_ROWS) {
        SharedWString text;
        m_records->display_text(p, text);
        if (text.is_empty())
            m_records->key_text(p, text);
        // Every row is an item of its own line, with the row's link or none.
        if (!m_row_entries.empty() && !text.insert_chars(u"\n", 1, 0))
            return false;
        LinkActionRef action = make_counted<LinkAction>();
        if (!action)
            return false;
        const SharedWString link = row_link(*m_records, p);
        if (!link.is_empty())
            action->set_open_link(link);
        // A nonzero result ends the filling with the rows so far, still a success. The entry is
        // recorded only after its item went in, which keeps both lists in step.
        if (m_rows.add_item(text, ROW_STYLE, action))
            break;
        m_row_entries.push_back(p);
        const EntryPosition next = m_records->next(p);
        // A source that answers with the same row again would otherwise repeat it until MAX_ROWS
        // is reached.
        if (next.has_row() && next.row == p.row)
            break;
        p = next;
    }
    relayout();
    return true;
}

void RecordListContent::layout(const Rect& available, Rect& remaining)
{
    m_area = available;
    m_has_area = true;
    Rect rest;
    // The heading is laid out first because the rows get only what it leaves over.
    m_heading.layout(available, rest);
    // The rows are measured and wrapped within the space they fill.
    m_rows.set_maximum_rect(rest);
    m_rows.layout(rest, remaining);
}

void RecordListContent::relayout()
{
    // Before the first layout there is no area to reuse, so nothing happens; the space left over
    // is of no interest here.
    Rect rest;
    if (m_has_area)
        layout(m_area, rest);
}

// A negative id, or one without a text, just empties the heading; the relayout then divides the
// area anew.
void RecordListContent::set_message(int32_t message)
{
    m_message = message;
    m_heading.clear();
    const char16_t* text = message >= 0 ? string_table_text(uint32_t(message)) : nullptr;
    if (text) {
        // The heading's text is kept within the area it is to fill.
        m_heading.set_maximum_rect(
            m_has_area ? m_area : Rect {0, 0, HEADING_WIDTH, HEADING_HEIGHT});
        (void)m_heading.add_item(SharedWString(text), 0, nullptr);
    }
    relayout();
}

void RecordListContent::set_added_word(const TitleRedirect& word)
{
    m_added = word;
    m_has_added = true;
}

SharedWString RecordListContent::row_key(int32_t row)
{
    SharedWString key;
    if (m_records && row >= 0 && row < row_count())
        m_records->key_text(m_row_entries[size_t(row)], key);
    return key;
}

void RecordListContent::select_row(int32_t row)
{
    m_rows.select_item(row);
}

// Compares record keys, not the displayed texts, which may differ and carry a leading line break.
// The first match wins; without one the selection stays and -1 is returned.
int32_t RecordListContent::select_word(const TitleRedirect& word)
{
    for (int32_t row = 0; row < row_count(); ++row) {
        if (same_word(row_key(row), word.title)) {
            select_row(row);
            return row;
        }
    }
    return -1;
}

bool RecordListContent::add_word(const TitleRedirect& word)
{
    // The cast also gives null when no records are bound yet, so that case is refused here too.
    auto* set = dynamic_cast<RecordSet*>(m_records.get());
    if (!set || m_kind != FRAME_CONTENT_WORD_LIST)
        return false;
    switch (add_word_to_list(set->table(), word)) {
    case WordAdd::added:
        set_added_word(word);
        if (!fill_rows())
            return false;
        // The word is in the table by now; false means only that no row shows it, as when it lies
        // past MAX_ROWS.
        return select_word(word) >= 0;
    case WordAdd::present:
        (void)select_word(word);
        set_message(int32_t(STR_THIS_WORD_IS_ALREADY_IN));
        return false;
    default:
        return false;
    }
}

bool RecordListContent::locate(uint32_t offset)
{
    // The offset is a row index, compared unsigned before the cast: with 3 rows, 3 and 0xFFFFFFFF
    // are both refused.
    if (offset >= uint32_t(row_count()))
        return false;
    select_row(int32_t(offset));
    return true;
}

bool RecordListContent::save_state(int32_t position[2], ByteStream&)
{
    position[0] = selected_row();
    position[1] = 0;
    return true;
}

bool RecordListContent::restore_state(const int32_t position[2], ByteStream&)
{
    // The list may have shrunk since the state was saved: a saved row 5 in a list of 4 is ignored,
    // and the call still succeeds. The rows must be filled beforehand.
    if (position[0] >= 0 && position[0] < row_count())
        select_row(position[0]);
    return true;
}

} // namespace quil
