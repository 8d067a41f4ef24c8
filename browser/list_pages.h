// Index, query, word-list and history pages: what a page frame shows for
// the list display commands of scripts and reader commands. This piece
// holds the commands' arguments (ViewCommand), the markers a list page
// leaves in the frame's fragment so that the history can build the same
// list again, the bullet icons of bullet searches, the record of a word to
// add to a word list (TitleRedirect), the word-list tables of the object
// database ("wl_" and a language tag), and run_display_command, which
// reads a command's arguments and asks the frame and its list pages for
// the list.
//
// The list widgets themselves (the lookup list, the word-list and history
// pages) belong to the reader controller; the frame reaches them through
// ListPageHost. User-interface thread only.
#pragma once

#include "browser/view_commands.h"
#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "layout/frame_content.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class BookDatabase;
class DbTable;
class EntryList;
class ObjectDatabase;
class PageDocument;
class PageFrame;
class SearchResultSet;

// The arguments of a display command.
using ViewArgument = CommandArgument;

// The display commands' method atoms.
enum DisplayCommand : int32_t {
    DC_GOTO_TOC = 54,
    DC_GOTO_POSITION = 75,
    DC_INDEX_SEARCH = 69,
    DC_FILTERED_INDEX_SEARCH = 72,
    DC_COND_INDEX_SEARCH = 79,
    DC_SQL_SEARCH = 96,
    DC_SQL_BULLET_SEARCH = 97,
    DC_DISPLAY_WORDLIST = 109,
    DC_ADD_TO_WORDLIST = 111,
    DC_ADD_ENTRY_TO_WORDLIST = 112,
    DC_DISPLAY_SEARCH_HISTORY = 115,
    DC_IDEOGRAM_SEARCH = 130,
    DC_SHOW = 133,
    DC_AUDIO_OBJECT = 33,
};

// ---- markers ----

constexpr uint32_t NO_INDEX_TABLE = 0xFFFF;

// The fields of an index list's marker.
struct IndexListMarker {
    bool ideogram = false;
    uint32_t table = 0;
    uint32_t second_table = NO_INDEX_TABLE; // none
    int32_t field = 0;
    int32_t entry = -1; // none found
    SharedWString filter;
};

// The fields of a query list's marker.
struct QueryListMarker {
    int32_t bullet_icon = 0;
    bool bullet_flag = false;
    bool combined = false; // the result set's combination flag
    SharedWString statement;
    SharedWString filter;
};

// "$qstindex&<table>[&<second>&<field>[&<entry>]][&<filter>]" ("qstideo"
// for ideogram lists).
bool write_index_marker(const IndexListMarker& marker, SharedWString& out);
// "$qstsql&<icon>&<flag>&<statement encoded>[&<filter>]", or 0 and 0 for
// the icon and flag without the combination flag.
bool write_query_marker(const QueryListMarker& marker, SharedWString& out);
// "$qstwordlist&<language>" with the primary language.
bool write_word_list_marker(uint16_t language_id, SharedWString& out);
// "$qstsearchhistory".
bool write_search_history_marker(SharedWString& out);

// The fields back from a marker's name (without its "$"); false when the
// name is not that marker or a field is not a number where one belongs.
bool read_index_marker(const SharedWString& name, IndexListMarker& out);
bool read_query_marker(const SharedWString& name, QueryListMarker& out);
bool read_word_list_marker(const SharedWString& name, uint16_t& language_id);

// ---- bullets ----

enum BulletCode : int32_t {
    BUL_CROSS_RED = 34,
    BUL_CHECK_GREEN = 35,
    BUL_BLUE = 36,
    BUL_HOSPITAL = 37,
};
// The icon resource of a bullet code (403 for blue and any other code).
int32_t bullet_icon(int32_t code);
// The bullet argument of "sql_bullet_search": the number of a code, or one
// of the keywords.
int32_t bullet_code_of(const ViewArgument& argument);

// ---- word lists ----

// A word to add to a word list.
struct TitleRedirect {
    SharedWString title; // the word
    SharedWString second_text;
    SharedWString link; // "oeb:redirect?title=" and the link title ["$table=" and the table]
    int32_t number = -1;
    SharedWString extra;
};

// The record of the word-list commands' arguments: word 0, link title 2,
// table 3, number 4, second text 5 (dropped when it equals the word), extra 6.
bool make_title_redirect(const ViewCommand& command, TitleRedirect& out);

// The primary language of a language id (its low 10 bits).
inline uint16_t primary_language(uint16_t language_id)
{
    return uint16_t(language_id & 0x3FF);
}
// "wl_" and the language tag of the id; false for a language without tag.
bool word_list_table_name(uint16_t language_id, SharedWString& out);
// The word-list table of a language in the database, made when missing,
// with its columns "orth", "dict", "icon", "formatted", "ent", "shortid"
// added where missing; none when it cannot be had.
DbTable* open_word_list_table(ObjectDatabase& database, uint16_t language_id);

enum class WordAdd { added, present, failed };
// Adds a word to a word-list table: its word as "orth", its link as
// "dict", its second text as "formatted", its number (when one) as "ent"
// and its extra text as "shortid"; present when a row holds the word.
WordAdd add_word_to_list(DbTable& table, const TitleRedirect& word);

// ---- the list pages a frame shows ----

// The lookup list of an index or query list page (content kind 2) as the
// frame binds it. (The reader controller's dictionary lookup list answers
// it; ListWidgets makes one.)
class LookupListPage : public FrameContent {
public:
    int32_t kind() override { return FRAME_CONTENT_LIST; }
    // Bound to one table; to two with the field of the first that leads to
    // the second; or to both with the field and an entry of the second.
    virtual void bind_table(BookDatabase& table) = 0;
    virtual void bind_linked_tables(BookDatabase& first, BookDatabase& second, int32_t field) = 0;
    virtual void bind_linked_tables_at(
        BookDatabase& first, BookDatabase& second, int32_t field, int32_t entry)
        = 0;
    // Bound to a select's results with the row template and the statement.
    virtual void bind_result_set(
        SearchResultSet& results, const SharedWString& row_template, const SharedWString& statement)
        = 0;
    virtual void set_flags(int32_t flags, bool ideogram) = 0;
    virtual void set_bullet(int32_t icon, bool flag) = 0;
    virtual void set_filter(const SharedWString& filter) = 0;
    // The list scrolls to the key.
    virtual void set_start_key(const SharedWString& key) = 0;
    virtual void set_templates(
        const SharedWString& row_template, const SharedWString& second_template)
        = 0;
};

// The word-list (kind 4) and search-history (kind 5) pages over a counted
// record set. (The reader controller's pages answer it; ListWidgets makes
// one.)
class RecordListPage : public FrameContent {
public:
    // Bound to the records with the page's three values; the page holds
    // them. False when it cannot show them.
    virtual bool bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c) = 0;
    // The message the page shows (a string-table id, -1 none).
    virtual void set_message(int32_t message) = 0;
    // The word last added (word lists).
    virtual void set_added_word(const TitleRedirect& word) = 0;
    // The row of the word when the list holds it (selected then), -1 when
    // it does not.
    virtual int32_t select_word(const TitleRedirect& word) = 0;
    // The word added to the list and selected; false when it cannot be.
    virtual bool add_word(const TitleRedirect& word) = 0;
};

// Makes the list widgets of a frame's list pages: the reader controller's
// lookup list, word-list and history pages.
class ListWidgets {
public:
    virtual std::unique_ptr<LookupListPage> make_lookup_list(PageFrame& frame) = 0;
    // kind FRAME_CONTENT_WORD_LIST or FRAME_CONTENT_SEARCH_HISTORY.
    virtual std::unique_ptr<RecordListPage> make_record_list_page(PageFrame& frame, int32_t kind)
        = 0;

protected:
    virtual ~ListWidgets() = default;
};

// Whether the result set's query held a step that combines its operands
// (kinds 2 and 3), which bullet lists mark.
bool result_set_combines(const SearchResultSet& results);

// ---- the display commands ----

// What the display commands ask of the frame and of the list pages; the
// frame's side of the view commands gives it.
class ListPageHost {
public:
    virtual PageDocument* document() = 0;
    // The page view becomes the content; the position, when one is given
    // (-1 none), is shown.
    virtual bool show_page_view(int64_t position) = 0;
    // The offset of the document's target of a kind by name; -1 without.
    virtual int64_t target_offset(const SharedWString& name, int32_t kind) = 0;
    // The current page offset of the frame's formatter; -1 without one.
    virtual int64_t current_page_offset() { return -1; }
    // The table number a target of a kind names: kind 4 an index; kind 5 a
    // field of the index table given, answered as the second table's number
    // in the high 16 bits and the field's in the low 16; -1 without.
    virtual int32_t target_table(const SharedWString& name, int32_t kind, int32_t table) = 0;
    // The list pages: made and shown as the frame's content with the
    // marker as its fragment; false when nothing is shown.
    // An index list: the condition key, when given, is searched in the
    // second table for the entry.
    virtual bool show_index_list(const IndexListMarker& marker, const SharedWString& start_key,
        const SharedWString& condition_key, const SharedWString& row_template,
        const SharedWString& second_template, int32_t flags, int64_t position)
        = 0;
    virtual bool show_query_list(const QueryListMarker& marker, const SharedWString& row_template,
        int32_t flags, int64_t position)
        = 0;
    // The word list of a language (the word added, when one was), with
    // the message to show (-1 none).
    virtual bool show_word_list(uint16_t language_id, const TitleRedirect* added, int32_t message)
        = 0;
    virtual bool show_search_history() = 0;
    virtual bool show_audio_page(const SharedWString& link, int64_t position) = 0;
    // The user's language when a word-list command names none.
    virtual uint16_t default_language() { return 0x409; }
    // Whether the object database's word lists may not be changed.
    virtual bool word_lists_read_only() { return false; }

protected:
    virtual ~ListPageHost() = default;
};

// A position named by a text: with a text the offset of the document's
// target of that name (-1 without one), without the current page offset.
int64_t position_of_text(ListPageHost& host, const SharedWString& text);

// Runs a display command: true when it showed something.
bool run_display_command(ListPageHost& host, const ViewCommand& command);

} // namespace quil
