// The vocabulary-list and search-history elements: titles, the word table's
// find, add, delete and markers, the dictionary entry of a row, and the
// history's rows and clearing.
#include "readerctl/entry_list_elements.h"

#include "browser/page_frame.h"
#include "core/text/text_utils.h"
#include "database/book_database.h"
#include "database/decimal_text.h"
#include "database/index_records.h"
#include "database/object_database.h"
#include "database/page_document.h"
#include "database/record_set.h"
#include "database/search_history.h"
#include "readerctl/reader_controller.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "widgets/drawing_context.h"
#include "widgets/reader_command_numbers.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// Runs two list pages on one shared element: a vocabulary list kept in a database table, and a
// search history. Records arrive through bind or set_source, which hand them to the panel's list;
// commands and keys then mostly act on the selected row. The word list finds its columns by name
// at each use, with -1 for one that is missing. After a row is added or deleted, the list is given
// its source again before a row is shown. A word waiting to be added sits in m_pending until
// add_pending_word takes it.
constexpr Colour BAND = Colour::rgb(251, 251, 249);
// The toolkit keys of the word list: Space advances the marker, Delete
// deletes the row.
constexpr uint32_t KEY_ADVANCE_MARKER = KEY_SPACE;
constexpr uint32_t KEY_DELETE_ROW = KEY_DELETE;

bool same_words(const SharedWString& a, const SharedWString& b)
{
    // Texts of different length never match, so a word is not taken for a longer one that begins
    // with it.
    return a.length() == b.length() && a.compare(b, false) == 0;
}

// Up to the first "$" (the book without its table parameters).
SharedWString book_of_link(const SharedWString& link)
{
    uint32_t at = 0;
    // A link without "$" comes back whole; "book$special_table=default" gives "book".
    if (!link.find_char(u'$', at, 0))
        return link;
    SharedWString out;
    out.assign_between(link, 0, at);
    return out;
}

SharedWString element_text(uint32_t id)
{
    const char16_t* text = string_table_text(id);
    return text ? SharedWString(text) : SharedWString();
}

// The language part of a word-list table's name ("wl_en": "en").
SharedWString word_list_language(const SharedWString& table_name)
{
    SharedWString out;
    // The first three characters are dropped and all the rest is kept. A name shorter than five
    // characters gives an empty language.
    if (table_name.length() >= 5)
        out.assign_tail(table_name, 3);
    return out;
}

} // namespace

bool is_search_history_name(const SharedWString& name)
{
    static constexpr char16_t PREFIX[] = u"qstsearchhistory";
    // Sixteen characters, without the array's closing zero. The length test runs first so that the
    // comparison cannot read past a short name; longer names with this beginning also pass.
    constexpr uint32_t n = 16;
    return name.length() >= n && std::equal(PREFIX, PREFIX + n, name.chars());
}

SharedWString word_list_title(EntryList& records)
{
    SharedWString own, other;
    // The language is named only when the records also report another list's table. With one,
    // "wl_en" gets the English title and "wl_fr" the general title followed by " (fr)"; alone,
    // either gets just the general title.
    const bool several = records.table_name(true, other);
    uint32_t id = STR_MY_VOCABULARY_LIST;
    SharedWString language;
    if (several && records.table_name(false, own) && own.length() >= 5) {
        language = word_list_language(own);
        if (same_words(language, SharedWString(u"en")))
            id = STR_MY_ENGLISH_VOCABULARY_LIST;
        else if (same_words(language, SharedWString(u"es")))
            id = STR_MY_SPANISH_VOCABULARY_LIST;
    }
    SharedWString title = element_text(id);
    if (several && id == STR_MY_VOCABULARY_LIST && !language.is_empty()) {
        (void)title.append_chars(u" (", 2);
        (void)title.append(language);
        (void)title.append_chars(u")", 1);
    }
    return title;
}

SharedWString dictionary_table_link(const SharedWString& dict)
{
    SharedWString link = dict;
    uint32_t dollar = 0;
    // A link that already names a table is left as it is; otherwise the 22 characters of the
    // default table's parameter are added. An empty result means the append failed.
    if (!link.find_char(u'$', dollar, 0) && !link.append_chars(u"$special_table=default", 22))
        return SharedWString();
    return link;
}

// ---- EntryListElement ----

EntryListElement::EntryListElement(ReaderController* controller, PageFrame& frame, int32_t kind)
    : ListPanel(&frame)
    , m_controller(controller)
    , m_frame(frame)
    , m_kind(kind)
{
    // Undone in the destructor. The show call that follows runs during construction, so it does
    // not reach an override in a derived class.
    list().set_events(this);
    (void)show(true);
}

EntryListElement::~EntryListElement()
{
    // The list belongs to the base panel and outlives this part of the object, so it must stop
    // reporting here first.
    list().set_events(nullptr);
}

void EntryListElement::set_source(Ref<EntryList> records, EntryPosition position)
{
    // The element keeps its own reference, because later operations reread m_records and hand it
    // to the list again. A position without a row leaves the list where its new source put it.
    m_records = std::move(records);
    list().set_source(m_records);
    if (position.has_row())
        list().show_position(position);
    list().repaint();
}

void EntryListElement::show_position(EntryPosition position)
{
    if (!position.has_row())
        return;
    list().show_position(position);
    m_frame.repaint_area();
}

void EntryListElement::set_status(int32_t string_id)
{
    m_status = string_id;
    // A negative id clears the footer.
    set_footer(string_id >= 0 ? element_text(uint32_t(string_id)) : SharedWString());
}

bool EntryListElement::bind(Ref<EntryList> records, int32_t, int32_t, int32_t)
{
    // Null records are refused before anything changes, so the earlier ones stay bound. The three
    // numbers are not used at this level.
    if (!records)
        return false;
    set_source(std::move(records), EntryPosition::at_row(-1));
    return true;
}

void EntryListElement::paint(const Rect* r)
{
    // The bands between the element's bounds and its list.
    if (DrawingContext* dc = begin_draw(false)) {
        // The top and bottom bands take the full width and the side bands only the list's height,
        // so no corner is painted twice. With bounds 200 by 100 and the list at 10,20 sized 180 by
        // 70, the top is 20 high, the bottom 10, and each side 10 wide.
        const Rect& all = rectangle();
        const Rect& inner = list_rect();
        dc->set_fill_colour(BAND);
        dc->set_line_colour(Colour::none());
        const Rect bands[4] = {{all.x, all.y, all.width, inner.y - all.y},
            {all.x, inner.bottom(), all.width, all.bottom() - inner.bottom()},
            {all.x, inner.y, inner.x - all.x, inner.height},
            {inner.right(), inner.y, all.right() - inner.right(), inner.height}};
        for (const Rect& b : bands)
            if (!b.is_empty())
                dc->draw_rect(b, true);
    }
    end_draw();
    // The panel paints after the bands' drawing has ended, so its own drawing lies on top of them.
    ListPanel::paint(r);
}

bool EntryListElement::locate(uint32_t offset)
{
    // The offset is a row's ordinal in the records, not a text position. One that names no row
    // leaves the list unmoved.
    if (!m_records || !m_records->position_at(int32_t(offset)).has_row())
        return false;
    show_position(m_records->position_at(int32_t(offset)));
    return true;
}

bool EntryListElement::save_state(int32_t position[2], ByteStream& state)
{
    EntryPosition p;
    // The first word is the selected row's ordinal, which restore_state turns back with
    // position_at; -1 stands for no selection. The second word is always 0.
    position[0] = m_records && selected(p) ? m_records->ordinal(p) : -1;
    position[1] = 0;
    ListPanel::save_state(state);
    return state.is_ok();
}

bool EntryListElement::restore_state(const int32_t position[2], ByteStream& state)
{
    // A damaged record leaves the list as it is: the place is still taken
    // from the position words when they name a row.
    if (ListPanel::load_state(state))
        return true;
    // -1, as saved when nothing was selected, moves nothing.
    if (m_records && position[0] >= 0) {
        const EntryPosition p = m_records->position_at(position[0]);
        if (p.has_row())
            list().show_position(p);
    }
    return true;
}

void EntryListElement::flash(uint32_t string_id)
{
    if (m_controller)
        m_controller->flash_string_for(string_id, WORD_LIST_FLASH_MS);
}

bool EntryListElement::ask(uint32_t text_id, uint32_t caption_id, const SharedWString& word)
{
    // Without a controller nobody can be asked, and that counts as "no".
    return m_controller
        && m_controller->message_box_with_text(
            int32_t(caption_id), text_id, MESSAGE_QUESTION, &word, 1);
}

// ---- WordListElement ----

WordListElement::WordListElement(ReaderController* controller, PageFrame& frame)
    : EntryListElement(controller, frame, FRAME_CONTENT_WORD_LIST)
{
}

WordListElement::~WordListElement()
{
    // What the list changed is kept.
    if (RecordSet* set = record_set())
        (void)set->database().save();
}

RecordSet* WordListElement::record_set() const
{
    // Gives null both for no records and for records of another kind. The table operations go
    // through here, so they refuse in either case.
    return dynamic_cast<RecordSet*>(m_records.get());
}

DbTable* WordListElement::table() const
{
    RecordSet* set = record_set();
    return set ? &set->table() : nullptr;
}

int32_t WordListElement::column(const char16_t* name, bool text) const
{
    DbTable* t = table();
    if (!t)
        return -1;
    const int32_t c = t->find_column(SharedWString(name));
    if (c < 0)
        return -1;
    // A column of the right name but the wrong type is reported as missing, so callers need only
    // test for a negative number before reading or writing with that type.
    return (text ? t->is_text_column(c) : t->is_number_column(c)) ? c : -1;
}

bool WordListElement::bind(Ref<EntryList> records, int32_t a, int32_t b, int32_t c)
{
    if (!EntryListElement::bind(std::move(records), a, b, c))
        return false;
    // The argument was moved into the base, so from here on only m_records may be used.
    set_title(word_list_title(*m_records));
    // The word is searched for again in the new records, since a row number from earlier ones
    // could mean another row. If it is not found, the list does not move.
    if (m_has_added)
        (void)select_word(m_added);
    return true;
}

int32_t WordListElement::find_word(const TitleRedirect& word)
{
    DbTable* t = table();
    if (!t)
        return -1;
    // A second text that differs from the title is the key, sought in "formatted"; otherwise the
    // title is sought in "orth". Title "run" with second text "ran" searches "formatted" for
    // "ran"; with "run" twice, "orth" for "run". If the chosen column is missing the answer is -1,
    // with no try of the other.
    const bool by_form = !word.second_text.is_empty() && !same_words(word.second_text, word.title);
    const int32_t key = by_form ? column(u"formatted", true) : column(u"orth", true);
    const SharedWString& wanted = by_form ? word.second_text : word.title;
    if (key < 0)
        return -1;
    const int32_t dict = column(u"dict", true);
    const SharedWString link = book_of_link(word.link);
    for (int32_t r = t->first_row(); r >= 0; r = t->next_row(r)) {
        // Empty cells are passed over before their text is read.
        if (t->is_null(r, key) || !same_words(t->get_text(r, key), wanted))
            continue;
        // A word without a link takes the first row that matches. With a link, only the part
        // before "$" has to agree, and a row that has no dictionary cannot match.
        if (word.link.is_empty())
            return r;
        // Two dictionaries' rows of one word are told apart by their link.
        if (dict >= 0 && !t->is_null(r, dict)
            && same_words(book_of_link(t->get_text(r, dict)), link))
            return r;
    }
    return -1;
}

int32_t WordListElement::add_row(const TitleRedirect& word)
{
    DbTable* t = table();
    if (!t)
        return -1;
    const int32_t r = t->add_row();
    if (r < 0)
        return -1;
    const int32_t orth = column(u"orth", true), dict = column(u"dict", true);
    const int32_t icon = column(u"icon", false), formatted = column(u"formatted", true);
    const int32_t ent = column(u"ent", false), shortid = column(u"shortid", true);
    // The setters return true on failure. Once one fails, "failed ||" skips the remaining writes;
    // columns the table lacks are simply left out.
    bool failed = orth >= 0 && t->set_text(r, orth, word.title);
    if (dict >= 0 && !word.link.is_empty())
        failed = failed || t->set_text(r, dict, word.link);
    if (icon >= 0)
        failed = failed || t->set_int(r, icon, 0);
    // Kept only when it differs from the title, the same test find_word uses to choose its column,
    // so the new row can be found again.
    if (formatted >= 0 && !word.second_text.is_empty() && !same_words(word.second_text, word.title))
        failed = failed || t->set_text(r, formatted, word.second_text);
    // The numbers -1 and -2 are not stored; the cell stays unset, and open_dictionary_entry then
    // searches by the word.
    if (ent >= 0 && word.number != -1 && word.number != -2)
        failed = failed || t->set_int(r, ent, uint32_t(word.number));
    if (shortid >= 0 && !word.extra.is_empty())
        failed = failed || t->set_text(r, shortid, word.extra);
    if (failed) {
        // A half-filled row is taken out again, so a failure leaves no partial word in the table.
        t->delete_row(r);
        return -1;
    }
    return r;
}

void WordListElement::show_row(int32_t row)
{
    // A negative row is ignored, so callers may pass on a failed search unchecked.
    if (row < 0 || !m_records)
        return;
    // The list's rows are in the table's order.
    list().set_source(m_records);
    show_position(EntryPosition::at_row(row));
}

int32_t WordListElement::select_word(const TitleRedirect& word)
{
    const int32_t row = find_word(word);
    show_row(row);
    return row;
}

bool WordListElement::add_word(const TitleRedirect& word)
{
    if (!table() || word.title.is_empty())
        return false;
    // This path asks the user nothing. A word already present is shown and named in the footer,
    // but the result is false, as it is for a failed add.
    const int32_t present = find_word(word);
    if (present >= 0) {
        set_status(STR_THIS_WORD_IS_ALREADY_IN);
        show_row(present);
        return false;
    }
    const int32_t row = add_row(word);
    if (row < 0)
        return false;
    set_status(STR_THE_WORD_HAS_BEEN_ADDED);
    show_row(row);
    return true;
}

void WordListElement::set_pending_word(const TitleRedirect& word)
{
    // Only one word can wait: a second one set before the command runs replaces the first.
    // on_command answers RC_ADD_PENDING_WORD with add_pending_word.
    m_pending = word;
    if (m_controller)
        m_controller->schedule_command(RC_ADD_PENDING_WORD);
}

void WordListElement::add_pending_word()
{
    // Copied and cleared before any question, so if the command runs again meanwhile it finds an
    // empty title and stops. Every way out leaves nothing pending.
    const TitleRedirect word = m_pending;
    m_pending = TitleRedirect();
    if (word.title.is_empty() || !table())
        return;
    bool yes = false;
    if (!word.link.is_empty()) {
        // The question names the particular form when the word carries one, else the title.
        const SharedWString& shown = word.second_text.is_empty() ? word.title : word.second_text;
        yes = ask(STR_ADD_TO_YOUR_LIST, STR_VOCABULARY_LIST, shown);
    } else {
        // Without a dictionary: the dictionaries of the list's language are
        // asked; a word they know is shown there, not added.
        SharedWString own;
        // Stays 0 when the records give no table name; the lookup is then skipped and the user is
        // asked directly.
        uint16_t language = 0;
        if (m_records && m_records->table_name(false, own)) {
            const SharedWString tag = word_list_language(own);
            language = language_id_from_tag(tag.chars(), tag.length());
        }
        DictionaryLookups* lookups = m_controller ? m_controller->lookups() : nullptr;
        if (lookups && language != 0 && lookups->lookup(RC_LOOKUP, word.title, language))
            return;
        yes = ask(STR_THE_WORD_HAS_NOT_BEEN, STR_WORD_NOT_FOUND, word.title);
    }
    if (!yes)
        return;
    const int32_t row = add_row(word);
    if (row < 0)
        return;
    set_status(STR_THE_WORD_HAS_BEEN_ADDED);
    show_row(row);
}

void WordListElement::add_lookup_word()
{
    const SharedWString word = m_controller ? m_controller->last_lookup_word() : SharedWString();
    if (word.is_empty() || !table())
        return;
    TitleRedirect pending;
    pending.title = word;
    DbTable* t = table();
    const int32_t orth = column(u"orth", true);
    int32_t found = -1;
    // Without an "orth" column the walk starts at -1 and does not run. It ends at the first match.
    for (int32_t r = orth >= 0 ? t->first_row() : -1; r >= 0 && found < 0; r = t->next_row(r))
        if (!t->is_null(r, orth) && same_words(t->get_text(r, orth), word))
            found = r;
    const int32_t formatted = column(u"formatted", true);
    // A matching row that also has a "formatted" text stands for a particular form, not for the
    // plain word, so the word still counts as new.
    if (found < 0 || (formatted >= 0 && !t->is_null(found, formatted))) {
        // Run at once instead of being scheduled. The pending word has only a title, so
        // add_pending_word takes its branch without a dictionary and tries the lookups first.
        m_pending = pending;
        add_pending_word();
        return;
    }
    set_status(STR_THIS_WORD_IS_ALREADY_IN);
    show_row(found);
}

bool WordListElement::set_marker(int32_t value, bool advance)
{
    DbTable* t = table();
    const int32_t icon = column(u"icon", false);
    EntryPosition p;
    // The selection may name a row that has since been deleted, hence the test for a live row.
    if (!t || icon < 0 || !selected(p) || !t->is_live_row(int32_t(p.row)))
        return false;
    const int32_t row = int32_t(p.row);
    if (advance) {
        // An unset marker counts as -1, so repeated steps go unset, 0, 1, 2 and back to 0. The
        // value passed in is not used when advancing.
        const int32_t current = t->is_null(row, icon) ? -1 : int32_t(t->get_int(row, icon));
        value = current == 0 ? 1 : current == 1 ? 2 : 0;
    }
    // set_int returns true on failure.
    if (t->set_int(row, icon, uint32_t(value)))
        return false;
    list().repaint();
    return true;
}

bool WordListElement::delete_selected()
{
    DbTable* t = table();
    EntryPosition p;
    if (!t || !selected(p) || !t->is_live_row(int32_t(p.row)))
        return false;
    const int32_t row = int32_t(p.row);
    const int32_t formatted = column(u"formatted", true), orth = column(u"orth", true);
    SharedWString shown;
    if (formatted >= 0 && !t->is_null(row, formatted))
        shown = t->get_text(row, formatted);
    else if (orth >= 0 && !t->is_null(row, orth))
        shown = t->get_text(row, orth);
    // Declining still returns true: the command did its work, and false would make on_command
    // flash that the key has no effect.
    if (!ask(STR_DELETE_FROM_YOUR_LIST, STR_VOCABULARY_LIST, shown))
        return true;
    // The selection moves to the next row, or the previous at the end.
    EntryPosition then = m_records->next(p);
    if (!then.has_row())
        then = m_records->previous(p);
    // The neighbour was worked out above, while the row still existed to step from. When the only
    // row goes, there is no neighbour and the list is left without a position.
    t->delete_row(row);
    set_status(STR_THE_WORD_HAS_BEEN_DELETED);
    list().set_source(m_records);
    if (then.has_row())
        list().show_position(then);
    list().repaint();
    return true;
}

bool WordListElement::open_dictionary_entry(EntryPosition position)
{
    DbTable* t = table();
    const int32_t dict = column(u"dict", true), orth = column(u"orth", true);
    if (!t || dict < 0 || orth < 0 || !position.has_row() || !t->is_live_row(int32_t(position.row))
        || t->is_null(int32_t(position.row), orth))
        return false;
    const int32_t row = int32_t(position.row);
    if (t->is_null(row, dict)) {
        flash(STR_THIS_WORD_IS_NOT_ASSOCIATED);
        return false;
    }
    const SharedWString link = dictionary_table_link(t->get_text(row, dict));
    // The dictionary's table, through the frame's documents (quietly: a
    // dictionary that is not there is told by the flash message).
    const SharedWString book = book_of_link(link);
    SharedWString part;
    // The +1 steps over the "$": "book$special_table=default" leaves "special_table=default".
    part.assign_tail(link, book.length() + 1);
    OebLink book_link;
    Ref<PageDocument> document;
    DocumentManager* documents = m_frame.document_manager();
    if (documents && book_link.parse(book, false))
        document = documents->open_quietly(book_link);
    Ref<DataSource> source = document ? document->open_part(part, 0) : nullptr;
    Ref<BookDatabase> index = as_book_table(source);
    if (!index || !source || source->source_kind() != BOOK_TABLE_KIND) {
        flash(STR_THIS_WORD_IS_NOT_ASSOCIATED);
        return false;
    }
    const SharedWString word = t->get_text(row, orth);
    const int32_t formatted = column(u"formatted", true);
    // The stored entry's key may match either the plain word or this form.
    const SharedWString target
        = formatted >= 0 && !t->is_null(row, formatted) ? t->get_text(row, formatted) : word;
    // The entry: by its number when the row keeps one, else the first of the
    // word's keys.
    IndexPosition found = POSITION_NONE;
    const int32_t ent = column(u"ent", false);
    if (ent >= 0 && !t->is_null(row, ent)) {
        // The stored number is accepted only if the entry there still has the word or its form as
        // key; otherwise the search below decides. key_text returns true on failure.
        const IndexPosition p = index->number_to_position(int32_t(t->get_int(row, ent)));
        SharedWString key;
        if (!(p == POSITION_INVALID) && !(p == POSITION_NONE) && !index->key_text(p, key)
            && (same_words(key, word) || same_words(key, target)))
            found = p;
    }
    if (found == POSITION_NONE) {
        IndexPosition p;
        // The search uses the plain word, not the formatted text.
        if (index->search_key(word.chars(), word.length(), p, true))
            found = p;
    }
    IndexEntryReader reader(*index);
    uint32_t length = 0, per_group = 0, text_position = 0;
    const int32_t number = found == POSITION_NONE ? -1 : index->position_to_number(found);
    // The order matters: the number is tested first, so the reader is not sent to a missing entry.
    // seek, find_tag and read_values return true on failure. Exactly one value of tag 1 is read,
    // the text position the link needs.
    const bool ok = number >= 0 && reader.usable() && !reader.seek(found)
        && !reader.find_tag(1, length, per_group) && length > 0
        && !reader.read_values(&text_position, 1, true) && index->table_number() >= 0;
    if (!ok) {
        flash(STR_THIS_WORD_IS_NOT_ASSOCIATED);
        return false;
    }
    SharedWString anchor = book;
    // With text position 1200, table 3 and entry 45, the book's link gains
    // "##-pos1200-tableid3-entry45".
    const std::u16string tail = u"##-pos" + decimal_text(text_position) + u"-tableid"
        + decimal_text(uint32_t(index->table_number())) + u"-entry"
        + decimal_text(uint32_t(number));
    (void)anchor.append_chars(tail.data(), uint32_t(tail.size()));
    // As it stands: the link names the dictionary the manager has just
    // opened as an index, wherever the book shown lies.
    return m_frame.open_link(anchor, true);
}

bool WordListElement::open_other_language()
{
    SharedWString other;
    if (!m_records || !m_records->table_name(true, other) || other.length() <= 4)
        return false;
    SharedWString tag;
    tag.assign_between(other, 3, 5);
    // Exactly two letters are taken, characters 3 and 4, so "wl_es" gives "es"; the length test
    // above guarantees they are there. A tag that yields language 0 opens nothing.
    const uint16_t language = primary_language(language_id_from_tag(tag.chars(), tag.length()));
    if (language == 0)
        return false;
    SharedWString marker;
    std::unique_ptr<FrameContent> page = m_frame.open_word_list_page(language, -1, nullptr, marker);
    if (!page)
        return false;
    // The page passes to the frame here, along with the marker that open_word_list_page received
    // to fill in.
    m_frame.show_list_content(std::move(page), marker, true);
    return true;
}

bool WordListElement::on_command(int32_t command)
{
    switch (command) {
    case RC_ADD_PENDING_WORD:
        add_pending_word();
        return true;
    case RC_SET_MARKER_0:
    case RC_SET_MARKER_0 + 1:
    case RC_SET_MARKER_2:
        // The difference is the marker's value, 0 to 2, so the three command numbers must stay
        // consecutive. A failure is returned to the caller, not flashed.
        return set_marker(command - RC_SET_MARKER_0, false);
    case RC_ADVANCE_MARKER:
        // The failure is told by the flash message and the command still counts as handled, so it
        // is not offered elsewhere.
        if (!set_marker(0, true))
            flash(STR_KEY_HAS_NO_EFFECT);
        return true;
    case RC_DELETE_WORD:
        if (!delete_selected())
            flash(STR_KEY_HAS_NO_EFFECT);
        return true;
    case RC_ADD_LOOKUP_WORD:
        add_lookup_word();
        return true;
    case RC_OTHER_LANGUAGE_LIST:
        return open_other_language();
    default:
        return EntryListElement::on_command(command);
    }
}

bool WordListElement::key(const KeyEvent& e)
{
    // Keys go through on_command, so they give the same message as the commands when nothing can
    // be done.
    if (e.code == KEY_ADVANCE_MARKER)
        return on_command(RC_ADVANCE_MARKER);
    if (e.code == KEY_DELETE_ROW)
        return on_command(RC_DELETE_WORD);
    return EntryListElement::key(e);
}

// ---- SearchHistoryElement ----

SearchHistoryElement::SearchHistoryElement(ReaderController* controller, PageFrame& frame)
    : EntryListElement(controller, frame, FRAME_CONTENT_SEARCH_HISTORY)
{
    set_title(element_text(STR_SEARCH_HISTORY));
}

HistoryStore* SearchHistoryElement::history() const
{
    // Null when the records are missing or are not a history; callers test for it.
    return dynamic_cast<HistoryStore*>(m_records.get());
}

void SearchHistoryElement::open_row(EntryPosition position)
{
    HistoryStore* store = history();
    if (!store)
        return;
    SharedWString link;
    store->entry_link(position, link);
    // The history's own link to a book it opened before, as it stands.
    if (!link.is_empty())
        (void)m_frame.open_link(link, true);
}

bool SearchHistoryElement::on_command(int32_t command)
{
    if (command != RC_CLEAR_HISTORY)
        return EntryListElement::on_command(command);
    HistoryStore* store = history();
    if (!store)
        return false;
    // The list lets the table go while it is dropped and made again.
    Ref<EntryList> keep = m_records;
    list().set_source(nullptr);
    // Cleared between the two set_source calls, while the list holds no source and so cannot read
    // rows that are going away. The references held here keep the store alive meanwhile.
    store->clear();
    set_source(keep, EntryPosition::at_row(-1));
    // set_source passes over a position without a row, so the top is reset separately.
    list().set_top(EntryPosition::at_row(-1));
    list().repaint();
    return true;
}

bool SearchHistoryElement::show(bool visible)
{
    // Hiding the page lets go of the documents the history holds, before the base hides the
    // element; showing it leaves them alone.
    if (!visible)
        if (HistoryStore* store = history())
            store->release_documents();
    return EntryListElement::show(visible);
}

} // namespace quil
