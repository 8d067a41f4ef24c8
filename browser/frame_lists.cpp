// The page frame's list pages: index lists over a book's dictionary index
// tables, query lists over a select statement's results, the word-list and
// search-history pages over their records, the words added to a word list
// and the table queries of scripts. The frame finds the tables and runs the
// queries; the list widgets come from the reader controller (ListWidgets).
#include "bookfile/document_source.h"
#include "browser/list_pages.h"
#include "browser/page_frame.h"
#include "database/book_database.h"
#include "database/entry_list.h"
#include "database/object_database.h"
#include "database/record_set.h"
#include "database/search_result_set.h"
#include "database/select_language.h"
#include "resources/string_ids.h"

#include <climits>

namespace quil {

namespace {

// The dictionary index table the text names in the document; none when
// the document has no such table or it is of another kind.
Ref<BookDatabase> dictionary_table(PageDocument& document, const SharedWString& text)
{
    // The part is opened by its request text, and its kind is checked before the cast because a
    // part of another kind is no book table. Callers get null for both a missing part and a wrong
    // kind.
    Ref<DataSource> source = document.open_part(text, 0);
    if (!source || source->source_kind() != BOOK_TABLE_KIND)
        return nullptr;
    return as_book_table(std::move(source));
}

// "tableid=" and the number, or the default table.
SharedWString table_request(uint32_t table)
{
    // NO_INDEX_TABLE gives "special_table=default", while table 7 gives "tableid=7".
    if (table == NO_INDEX_TABLE)
        return SharedWString(u"special_table=default");
    SharedWString text(u"tableid=");
    (void)text.append_unsigned(table, 10);
    return text;
}

} // namespace

// Tells whether the result set's plan has a PLAN_LEFT or PLAN_ALL_LAST node; the first one found
// settles it, and a plan without nodes gives false. open_query_list stores the answer in its
// marker.
bool result_set_combines(const SearchResultSet& results)
{
    for (uint32_t i = 0; i < results.node_count(); ++i) {
        const int32_t kind = results.node(i).kind;
        if (kind == PLAN_LEFT || kind == PLAN_ALL_LAST)
            return true;
    }
    return false;
}

// Builds a lookup list over one index table, or over two linked ones when second_table is not
// NO_INDEX_TABLE, and writes the marker from which rebuild_list_page can open it again. Null means
// that the document, the widgets, a requested table or the marker failed; a second table that was
// asked for but cannot be opened fails the whole call rather than falling back to one table.
std::unique_ptr<FrameContent> PageFrame::open_index_list(uint32_t table, SharedWString& marker,
    int32_t flags, bool ideogram, const SharedWString& filter, uint32_t second_table, int32_t field,
    const SharedWString& start_key, const SharedWString& condition_key,
    const SharedWString& row_template, const SharedWString& second_template, int32_t entry)
{
    ListWidgets* widgets = list_widgets();
    if (!m_document || !widgets)
        return nullptr;
    Ref<BookDatabase> first = dictionary_table(*m_document, table_request(table));
    Ref<BookDatabase> second;
    if (second_table != NO_INDEX_TABLE)
        second = dictionary_table(*m_document, table_request(second_table));
    std::unique_ptr<LookupListPage> list = widgets->make_lookup_list(*this);
    if (!list || !first || (second_table != NO_INDEX_TABLE && !second))
        return nullptr;
    // The condition key names the entry of the second table; a key the
    // table lacks names none.
    if (second && !condition_key.is_empty() && entry < 0) {
        // A caller's entry of 0 or more wins, so the key is searched only for a negative one. When
        // the key is not found, entry stays negative and the tables are linked below without a
        // fixed entry.
        IndexPosition found;
        if (second->search_key(condition_key.chars(), condition_key.length(), found, false))
            entry = second->position_to_number(found);
    }
    // The marker takes the numbers of the tables actually opened, not those requested, so a list
    // opened on the default table is rebuilt from that table's own number. The second table's
    // fields are set only when there is one.
    IndexListMarker fields;
    fields.ideogram = ideogram;
    fields.table = uint32_t(first->table_number());
    if (second) {
        fields.second_table = uint32_t(second->table_number());
        fields.field = field;
        fields.entry = entry;
    }
    fields.filter = filter;
    if (!write_index_marker(fields, marker))
        return nullptr;
    // Three bindings: one table alone, two tables linked through field, or two linked at a given
    // entry. Entry 0 is a real entry and takes the last branch; only negative values mean none.
    if (!second)
        list->bind_table(*first);
    else if (entry < 0)
        list->bind_linked_tables(*first, *second, field);
    else
        list->bind_linked_tables_at(*first, *second, field, entry);
    list->set_flags(flags, ideogram);
    if (!filter.is_empty())
        list->set_filter(filter);
    if (!start_key.is_empty())
        list->set_start_key(start_key);
    list->set_templates(row_template, second_template);
    return list;
}

// Runs the select statement against the document and shows its results in a lookup list. The
// marker keeps the statement itself rather than the results, so rebuilding the page runs the query
// again.
std::unique_ptr<FrameContent> PageFrame::open_query_list(const SharedWString& statement,
    const SharedWString& row_template, int32_t bullet_icon, bool bullet_flag, SharedWString& marker,
    const SharedWString& filter, int32_t flags)
{
    ListWidgets* widgets = list_widgets();
    if (!m_document || !widgets)
        return nullptr;
    Ref<SearchResultSet> results;
    // A true return from execute_query means failure, and a run that leaves no result set is
    // treated the same way.
    if (execute_query(
            statement.chars(), statement.length(), m_document.get(), results, query_services())
        || !results)
        return nullptr;
    std::unique_ptr<LookupListPage> list = widgets->make_lookup_list(*this);
    if (!list)
        return nullptr;
    list->bind_result_set(*results, row_template, statement);
    list->set_bullet(bullet_icon, bullet_flag);
    if (!filter.is_empty())
        list->set_filter(filter);
    list->set_flags(flags, false);
    QueryListMarker fields;
    fields.bullet_icon = bullet_icon;
    fields.bullet_flag = bullet_flag;
    fields.combined = result_set_combines(*results);
    fields.statement = statement;
    fields.filter = filter;
    if (!write_query_marker(fields, marker))
        return nullptr;
    return list;
}

// Shared by the word list and the search history; any other kind is refused. The language goes
// only into the word-list marker, and an added word is used only for a word list, so the search
// history may pass 0 and null for them.
std::unique_ptr<FrameContent> PageFrame::open_record_list_page(int32_t kind, Ref<EntryList> records,
    SharedWString& marker, uint16_t language, int32_t message, int32_t a, int32_t b, int32_t c,
    const TitleRedirect* added)
{
    ListWidgets* widgets = list_widgets();
    if (!records || !widgets
        || (kind != FRAME_CONTENT_WORD_LIST && kind != FRAME_CONTENT_SEARCH_HISTORY))
        return nullptr;
    std::unique_ptr<RecordListPage> page = widgets->make_record_list_page(*this, kind);
    if (!page)
        return nullptr;
    if (kind == FRAME_CONTENT_WORD_LIST && added)
        page->set_added_word(*added);
    if (!page->bind(std::move(records), a, b, c))
        return nullptr;
    page->set_message(message);
    const bool written = kind == FRAME_CONTENT_WORD_LIST ? write_word_list_marker(language, marker)
                                                         : write_search_history_marker(marker);
    if (!written)
        return nullptr;
    return page;
}

// Finds the word list's table by the name made from the language and opens its records as a page.
std::unique_ptr<FrameContent> PageFrame::open_word_list_page(
    uint16_t language, int32_t message, const TitleRedirect* added, SharedWString& marker)
{
    // The cast to ObjectDatabase below relies on this check of the document kind; it must stay
    // ahead of it.
    if (!m_document || m_document->document_kind() != 1)
        return nullptr;
    auto* database = static_cast<ObjectDatabase*>(m_document.get());
    SharedWString name;
    // A name that cannot be made and a table that is not found both end as a negative number,
    // which the next test turns into null.
    const int32_t table = word_list_table_name(language, name) ? database->find_table(name) : -1;
    if (table < 0)
        return nullptr;
    return open_record_list_page(FRAME_CONTENT_WORD_LIST,
        make_counted<RecordSet>(*database, uint32_t(table)), marker, language, message, 0, 0, 0,
        added);
}

// Tries each marker reader in turn until one accepts the name, then reopens that kind of page; a
// name that none accepts gives null.
std::unique_ptr<FrameContent> PageFrame::rebuild_list_page(const SharedWString& name)
{
    // The templates, start key and flags are not in the marker.
    const SharedWString none;
    // The open calls write a marker again, but here it is dropped, since the caller already has
    // the name.
    SharedWString marker;
    IndexListMarker index;
    // The stored entry stands in for the condition key: the key is passed empty, so no search is
    // made and a negative entry stays negative.
    if (read_index_marker(name, index))
        return open_index_list(index.table, marker, 0, index.ideogram, index.filter,
            index.second_table, index.field, none, none, none, none, index.entry);
    QueryListMarker query;
    if (read_query_marker(name, query))
        return open_query_list(
            query.statement, none, query.bullet_icon, query.bullet_flag, marker, query.filter, 0);
    uint16_t language = 0;
    if (read_word_list_marker(name, language))
        return open_word_list_page(language, -1, nullptr, marker);
    // The search-history marker has no fields to read, so it is written afresh and compared. The
    // name lacks the marker's first character: a marker of 10 characters matches a name of 9,
    // compared from the marker's second character.
    SharedWString history;
    if (write_search_history_marker(history) && history.length() == name.length() + 1
        && name.compare_chars(history.chars() + 1, name.length(), false) == 0 && m_document
        && m_document->document_kind() == 1)
        return open_record_list_page(FRAME_CONTENT_SEARCH_HISTORY, search_history_records(), marker,
            0, -1, 0, 0, 0, nullptr);
    return nullptr;
}

// False means that the content shown is not a word-list page; true means that the page took the
// request, and its message tells the outcome.
bool PageFrame::add_to_word_list(const TitleRedirect& word)
{
    if (!m_content_owned || m_content_owned->kind() != FRAME_CONTENT_WORD_LIST)
        return false;
    auto* page = dynamic_cast<RecordListPage*>(m_content_owned.get());
    if (!page)
        return false;
    // Words with a number of their own are looked for first.
    if (word.number != -1 && word.number != -2 && page->select_word(word) >= 0) {
        // The word found is left selected and no second record is added.
        page->set_message(int32_t(STR_THIS_WORD_IS_ALREADY_IN));
        return true;
    }
    if (page->add_word(word))
        page->set_message(int32_t(STR_THE_WORD_HAS_BEEN_ADDED));
    return true;
}

// Opens a record set on the named table for a script, starting from the start of the frame's
// current range; without a document source, a table or a range there is none.
Ref<SearchResultSet> PageFrame::open_table_query(int32_t value, const SharedWString& text)
{
    DocumentSource* source = m_document ? m_document->source() : nullptr;
    if (!source)
        return nullptr;
    SharedWString request(u"table=");
    if (!request.append(text))
        return nullptr;
    Ref<BookDatabase> table = dictionary_table(*m_document, request);
    uint32_t start = 0, end = 0;
    if (!table || !current_range(start, end))
        return nullptr;
    // adopt takes over the reference that make_record_set hands out, so no extra one is counted.
    Ref<SearchResultSet> set
        = Ref<SearchResultSet>::adopt(source->make_record_set(table->table_number(), start, value));
    // A script may keep the entries past the page: the table they read then
    // holds the document, and with it the book.
    if (set && set->table() && !set->table()->owner())
        set->table()->set_owner(m_document.get());
    return set;
}

} // namespace quil
