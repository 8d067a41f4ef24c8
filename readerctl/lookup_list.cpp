// The dictionary lookup list: levels over one table, two linked tables or a
// result set; type-ahead, keys, page moves and the fallback chain of Enter;
// opening entries; the saved state of the frame's history; the parameter
// texts the page browser creates lists from.
#include "readerctl/lookup_list.h"

#include "browser/list_pages.h"
#include "browser/page_frame.h"
#include "browser/view_commands.h"
#include "database/decimal_text.h"
#include "database/entry_display.h"
#include "database/index_records.h"
#include "database/similar_words.h"
#include "layout/link_action.h"
#include "resources/string_ids.h"
#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

constexpr Colour HEADER_BACKGROUND = Colour::rgb(221, 221, 221);
constexpr Colour HEADER_FRAME = Colour::rgb(127, 127, 127);
constexpr Colour LIST_BACKGROUND = Colour::rgb(251, 251, 249);
constexpr Colour ROW_COLOUR = Colour::rgb(0, 0, 128);
constexpr Colour BLACK = Colour::rgb(0, 0, 0);
constexpr Colour WHITE = Colour::rgb(255, 255, 255);
constexpr int32_t HEADER_MARGIN = 3;
constexpr int32_t LABEL_GAP = 10, LABEL_DROP = 5, INPUT_MAX_WIDTH = 300;
// Index tags an entry is read by.
constexpr uint8_t TAG_TEXT_POSITION = 1;
constexpr uint8_t TAG_INDENT = 3;
constexpr uint8_t TAG_DISPLAY_FLAGS = 4;
constexpr uint8_t TAG_REDIRECT = 22;
constexpr uint8_t TAG_SEE = 25;
constexpr uint8_t TAG_OTHER_BOOK = 41;
// Display flags of tag 4.
constexpr uint32_t ROW_FLAG_PLAIN = 0x10;
// Matters only together with ROW_FLAG_PLAIN: flags 0x10 give a row without added italics and 0x18
// an italic one. Without 0x10 the row is italic whatever this bit says, unless LOOKUP_NO_ITALIC is
// set.
constexpr uint32_t ROW_FLAG_KEEP_ITALIC = 0x8;
// Bound of scans over a table (exact case) and of groups read.
constexpr uint32_t SCAN_BOUND = 1u << 20;
// Caps the link values go_down reads from one entry at 65536, so the vector it allocates stays
// bounded whatever count the entry yields.
constexpr uint32_t GROUP_BOUND = 1u << 16;
// The code page of words in a saved state: UTF-16, little-endian units.
constexpr uint32_t STATE_CODE_PAGE = 65002;
// Seventeen four-byte numbers, from the tag through the chosen position, as save_state writes them
// for tables. The identifier and the texts behind them are covered by the checks of StateReader.
constexpr uint32_t TABLE_STATE_MINIMUM = 68;
// Five four-byte numbers: tag, level, level count, title length and options. The level records
// that follow depend on the count and are checked as they are read.
constexpr uint32_t RESULT_STATE_MINIMUM = 20;

// Records count from 1 and entries from 0, so {1, 0} is the first position of a table. Results of
// searches, steps and links are tested with this before they are used as a place in the list.
bool valid(const IndexPosition& p)
{
    return p.record >= 1 && p.entry >= 0;
}

SharedWString decimal(int64_t n)
{
    return shared_of(decimal_text(n));
}

// The first value of a tag of the entry; false when it has none.
bool first_value(BookDatabase& table, const IndexPosition& entry, uint8_t tag, uint32_t& out)
{
    // seek, find_tag and read_values return non-zero on failure, hence the negations. A missing
    // tag leaves out as it was, so callers set it to a default beforehand.
    IndexEntryReader reader(table);
    uint32_t bytes = 0, per_group = 0;
    return reader.usable() && !reader.seek(entry) && !reader.find_tag(tag, bytes, per_group)
        && !reader.read_values(&out, 1, false);
}

// exact_case_scan passes over words for which this is true. Plain ASCII ranges are tested: "paris
// 2" gives true, "Paris" false because of its capital, and "été" false because é lies outside a to
// z. An empty word gives true.
bool all_blank_digits_or_lower(const SharedWString& word)
{
    for (uint32_t i = 0; i < word.length(); ++i) {
        const char16_t c = word[i];
        if (!(c == u' ' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

// Spaces and tabs count as blank, and so does an empty word. run_fallbacks relies on this to avoid
// searching for a word with nothing in it.
bool is_blank_word(const SharedWString& word)
{
    for (uint32_t i = 0; i < word.length(); ++i)
        if (word[i] != u' ' && word[i] != u'\t')
            return false;
    return true;
}

void write_u32(ByteStream& out, uint32_t value)
{
    out.write_u32_array(&value, 1);
}
void write_position(ByteStream& out, const IndexPosition& p)
{
    write_u32(out, uint32_t(p.record));
    write_u32(out, uint32_t(p.entry));
}
// Puts the low byte first whatever the byte order of the machine, the way StateReader::units reads
// it back: U+20AC goes out as AC 20. No length is written here; save_state puts the lengths ahead
// of the texts.
void write_units(ByteStream& out, const SharedWString& text)
{
    for (uint32_t i = 0; i < text.length(); ++i) {
        const uint8_t bytes[2] = {uint8_t(text[i]), uint8_t(text[i] >> 8)};
        out.write(bytes, 2);
    }
}

// Reads the numbers and texts of a saved state with one sticky failure flag. A read past the end
// clears ok and yields zero or an empty text, so restore_state can make a run of reads and test ok
// once before it uses the values.
struct StateReader {
    ByteStream& in;
    bool ok = true;
    uint32_t u32()
    {
        uint32_t v = 0;
        if (in.remaining() < 4) {
            ok = false;
            return 0;
        }
        in.read_u32_array(&v, 1);
        return v;
    }
    IndexPosition position()
    {
        IndexPosition p;
        p.record = int32_t(u32());
        p.entry = int32_t(u32());
        return p;
    }
    // A word of the code page and byte length, or template characters.
    SharedWString units(uint32_t count)
    {
        // The count is compared with half the remaining bytes instead of being doubled, which
        // could overflow for a length taken from the stream. The test comes before the allocation,
        // so a wrong length cannot ask for more units than the stream holds.
        if (!ok || count > in.remaining() / 2) {
            ok = false;
            return {};
        }
        std::u16string s(count, u'\0');
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t b[2] = {};
            in.read(b, 2);
            s[i] = char16_t(b[0] | (b[1] << 8));
        }
        return shared_of(s);
    }
    SharedWString word(uint32_t code_page, uint32_t bytes)
    {
        if (!ok)
            return {};
        // The byte length decides how much is consumed, so the stream stays in step for the texts
        // that follow. An odd length cannot be whole 16-bit units and takes the byte path as well.
        if (code_page != STATE_CODE_PAGE || (bytes & 1)) {
            // A word of another code page is read as single bytes.
            if (bytes > in.remaining()) {
                ok = false;
                return {};
            }
            std::u16string s(bytes, u'\0');
            for (uint32_t i = 0; i < bytes; ++i) {
                uint8_t b = 0;
                in.read_u8(b);
                s[i] = char16_t(b);
            }
            return shared_of(s);
        }
        return units(bytes / 2);
    }
};

} // namespace

// ---- helpers ----

SharedWString quote_select_text(const SharedWString& text)
{
    // Doubles single quotes so that the text can stand inside a quoted literal: l'eau becomes
    // l''eau. The enclosing quotes are the caller's to add, as wildcard_search does.
    std::u16string out;
    for (uint32_t i = 0; i < text.length(); ++i) {
        out += text[i];
        if (text[i] == u'\'')
            out += u'\'';
    }
    return shared_of(out);
}

namespace {

// '&'-separated fields of a parameter text.
std::vector<SharedWString> fields_of(const SharedWString& text)
{
    std::vector<SharedWString> out;
    uint32_t start = 0;
    // Running one step past the last character closes the final field, so there is at least one
    // field and callers may read fields[0] unchecked. Empty fields are kept, which holds later
    // ones at their numbers: "a&&b" gives "a", "" and "b".
    for (uint32_t i = 0; i <= text.length(); ++i) {
        if (i == text.length() || text[i] == u'&') {
            SharedWString f;
            f.assign_substring(text, start, i - start);
            out.push_back(f);
            start = i + 1;
        }
    }
    return out;
}

bool equals(const SharedWString& a, const char16_t* b)
{
    const std::u16string_view v(b);
    return a.length() == v.size() && a.compare_chars(v.data(), uint32_t(v.size()), false) == 0;
}

bool starts_with(const SharedWString& a, const char16_t* b)
{
    const std::u16string_view v(b);
    return a.length() >= v.size() && a.compare_chars(v.data(), uint32_t(v.size()), true) == 0;
}

// Accepts values up to 2147483647, the largest int32_t; 2147483648 is refused instead of turning
// negative. On failure out keeps its old value.
bool parse_decimal(const SharedWString& text, int32_t& out)
{
    uint32_t v = 0;
    if (!text.parse_unsigned(10, v) || v > 0x7FFFFFFF)
        return false;
    out = int32_t(v);
    return true;
}

} // namespace

// The fields go by position: keyword, icon, flag, query, rest. A missing or unreadable field
// leaves the caller's value in out and the answer is still true once the keyword matches, so the
// defaults have to be in out beforehand.
bool parse_sql_list_parameters(const SharedWString& text, SqlListParameters& out)
{
    if (!starts_with(text, u"qstsql"))
        return false;
    const std::vector<SharedWString> fields = fields_of(text);
    // A longer keyword such as "qstsqlx" has the same prefix, so the whole first field is compared
    // as well.
    if (!equals(fields[0], u"qstsql"))
        return false;
    int32_t n = 0;
    if (fields.size() > 1 && parse_decimal(fields[1], n))
        out.icon = n;
    if (fields.size() > 2 && parse_decimal(fields[2], n))
        out.flag = n != 0;
    if (fields.size() > 3) {
        // The decoding works in place, so the text first gets characters of its own. If either
        // step fails, out.query stays as it was.
        SharedWString query = fields[3];
        if (query.make_unique() && query.url_code(false, true))
            out.query = query;
    }
    if (fields.size() > 4) {
        // The rest, '&' and all.
        uint32_t at = 0;
        // Adds up the first four fields and the '&' behind each. For "qstsql&5&1&q&a&b" that is 7
        // + 2 + 2 + 2 = 13, and the rest from there is "a&b".
        for (size_t i = 0; i < 4; ++i)
            at += fields[i].length() + 1;
        out.rest.assign_tail(text, at);
    }
    return true;
}

// Four numbers by position, then a text. The first non-empty field that is not taken as a number
// becomes the text, so "qstindex&3&abc" gives table 3, linking table -1 and text "abc". A fifth
// field is text even if it is made of digits.
bool parse_index_list_parameters(const SharedWString& text, IndexListParameters& out)
{
    const bool ideogram = starts_with(text, u"qstideo");
    if (!ideogram && !starts_with(text, u"qstindex"))
        return false;
    const std::vector<SharedWString> fields = fields_of(text);
    if (!equals(fields[0], ideogram ? u"qstideo" : u"qstindex"))
        return false;
    // The reset waits until the keyword has matched, so a text of another kind leaves the caller's
    // values alone. The refusals at the end come after it and leave out partly filled.
    out = IndexListParameters();
    out.ideogram = ideogram;
    int32_t* numbers[4] = {&out.table, &out.linking_table, &out.link_tag, &out.entry};
    bool text_taken = false;
    for (size_t i = 1; i < fields.size() && i <= 5; ++i) {
        int32_t n = -1;
        if (i <= 4 && parse_decimal(fields[i], n)) {
            *numbers[i - 1] = n;
            continue;
        }
        // -1 marks the number as absent, which the checks at the end test for.
        if (i <= 4)
            *numbers[i - 1] = -1;
        // The first field that is not a number is the text.
        if (!text_taken && !fields[i].is_empty()) {
            out.text = fields[i];
            text_taken = true;
        }
    }
    // The keyword alone is accepted and leaves the defaults in place; as soon as there are fields,
    // a table number is required.
    if (fields.size() == 1)
        return true;
    if (out.table < 0)
        return false;
    // A linking table is of use only with the tag its links are stored under; without such a table
    // the tag does not matter.
    return out.linking_table < 0 || out.link_tag >= 0;
}

// ---- LookupListHost ----

bool LookupListHost::open_book_at(BookDatabase& table, uint32_t position)
{
    // Goes the way of a link: an action carrying the link of the table's book and the text
    // position is handed to handle_link_action, whose answer is returned.
    LinkActionRef action = make_counted<LinkAction>();
    if (!action)
        return false;
    action->set_link_command(book_link_of(table), int32_t(position));
    return handle_link_action(*action);
}

// ---- LookupPopupList ----

LookupPopupList::LookupPopupList(DrawingContext* context, PageFrame* frame, ResourceSource* strings,
    bool destroy_when_hidden, Ref<Counted> held)
    : PopupList(context, frame, destroy_when_hidden)
    , m_strings(strings)
    , m_held(std::move(held))
{
}

// Gives an empty text when there is no string source or the source lacks the string, so callers
// can add the result to a popup without a check.
SharedWString LookupPopupList::text(uint32_t id) const
{
    std::u16string units;
    if (!m_strings || !m_strings->string(id, units))
        return SharedWString();
    return shared_of(units);
}

// ---- LookupList: construction and binding ----

LookupList::LookupList(LookupListHost& host, DrawingContext* context)
    : m_host(host)
    , m_context(context)
    , m_header(host.frame(), true)
{
    (void)m_header.set_parent(this);
    m_input_method.init(context);
}

LookupList::~LookupList()
{
    // type() hands this object to the host as the target of the timer, so the timer has to stop
    // before the list is gone. The header is detached because its parent is this object.
    m_host.stop_timer(this);
    m_input.reset();
    m_header.detach();
}

// A single table is level 0 and the only level. m_result and m_second have to be empty here, since
// level_count and select_level tell the three kinds of list apart by them.
void LookupList::bind_table(BookDatabase* table)
{
    m_first = Ref<BookDatabase>(table);
    m_second = nullptr;
    m_result = nullptr;
    m_first_state = LookupLevel();
    m_fixed_second = false;
    select_level(0);
}

// Starts at level 1, which lists the first table. Level 2 lists the second table, narrowed by
// go_down to the entries that the chosen one names under link_tag.
void LookupList::bind_linked_tables(BookDatabase* first, BookDatabase* second, uint8_t link_tag)
{
    m_first = Ref<BookDatabase>(first);
    m_second = Ref<BookDatabase>(second);
    m_result = nullptr;
    m_link_tag = link_tag;
    m_first_state = LookupLevel();
    m_second_state = LookupLevel();
    m_fixed_second = false;
    select_level(1);
}

void LookupList::bind_linked_tables_at(
    BookDatabase* first, BookDatabase* second, uint8_t link_tag, int32_t entry_number)
{
    // The ordinary binding has to run first: it clears both states and m_fixed_second, and would
    // undo the settings made below.
    bind_linked_tables(first, second, link_tag);
    // The group is shown from the entry of the second table on; with no
    // first level above it there is no first-table choice to narrow it.
    m_fixed_second = true;
    select_level(2);
    m_chosen = POSITION_NONE;
    // With an empty group step_entry walks the whole second table rather than the entries linked
    // to a choice.
    m_group.clear();
    m_second_state.word.set_empty();
    m_second_state.selected = -1;
    m_second_state.top = second ? second->number_to_position(entry_number) : POSITION_NONE;
    // An entry number that leads to no valid position shows the message of an empty level instead
    // of rows.
    m_empty_level = !valid(m_second_state.top);
    if (m_input)
        m_input->set_text(m_second_state.word);
}

void LookupList::bind_result_set(
    SearchResultSet* result, const SharedWString& title_template, const SharedWString& query)
{
    m_result = Ref<SearchResultSet>(result);
    m_first = nullptr;
    m_second = nullptr;
    m_title = title_template;
    m_query = query;
    m_levels.clear();
    m_empty_level = false;
    // Without its navigation state the set shows nothing.
    if (result && result->allocate_navigation())
        m_levels.assign(result->marked_levels() + 1, LookupLevel());
    // select_level and level_state both look at m_levels, so the vector has to be filled before
    // this call.
    select_level(0);
    if (!result)
        return;
    if (m_levels.empty()) {
        m_empty_level = true;
        return;
    }
    LookupLevel& level = level_state();
    if (is_last_level()) {
        // The last level begins at the set's own first entry, and when there is none the level is
        // empty. A level above begins at {1, 0}, which entries_from_top passes through locate
        // before it lists anything.
        level.top = result->first();
        m_empty_level = !valid(level.top);
    } else {
        level.top = {1, 0};
    }
    level.word.set_empty();
    level.selected = -1;
}

// m_recordset_name goes to the wildcard search, while the key goes to select_record and to the
// word-form and similar-word steps. The two change together; an empty name leaves both as they
// are.
void LookupList::set_recordset_name(const SharedWString& name)
{
    if (name.is_empty())
        return;
    m_recordset_name = name;
    m_recordset_key = name;
    (void)m_recordset_key.append(SharedWString(u"(__global_recordset)"));
}

// Moves the top of the list to where the word is found but selects no row, unlike search_word. An
// empty text, or a search that gives no valid position, leaves the top where it was.
void LookupList::set_word(const SharedWString& text)
{
    LookupLevel& level = m_fixed_second ? m_second_state : level_state();
    level.word = text;
    if (m_input)
        m_input->set_text(text);
    BookDatabase* table = m_fixed_second ? m_second.get() : search_table();
    if (table && !text.is_empty()) {
        IndexPosition p;
        table->search_key(text.chars(), text.length(), p, false);
        // The entry found in the table need not be one the set lists, so locate turns it into a
        // position of the set.
        if (m_result)
            p = m_result->locate(uint32_t(m_level), p);
        if (valid(p))
            level.top = p;
    }
    if (m_visible) {
        level.selected = -1;
        repaint();
    }
}

// ---- levels ----

int32_t LookupList::level_count() const
{
    if (m_result)
        return int32_t(m_result->marked_levels()) + 1;
    if (m_second)
        return m_fixed_second ? 1 : 2;
    return 1;
}

// Linked tables use levels 1 and 2 while a result set counts from 0, hence the two tests. A list
// with one level is on its last whatever m_level holds: with a fixed second table m_level is 2 and
// the count 1.
bool LookupList::is_last_level() const
{
    if (level_count() <= 1)
        return true;
    return m_result ? m_level == level_count() - 1 : m_level == 2;
}

// Not the opposite of is_last_level: with a single level both are true, so in has_input_line and
// needs_word_first the options for either place apply to it.
bool LookupList::is_before_last_level() const
{
    return level_count() <= 1 || !is_last_level();
}

// The state that typing, paging and selecting work on. If a result set has no levels, the
// reference goes to one of the table states, so callers still have something valid to read and
// write.
LookupLevel& LookupList::level_state()
{
    if (m_result && !m_levels.empty())
        return m_levels[size_t(std::clamp<int32_t>(m_level, 0, int32_t(m_levels.size()) - 1))];
    return m_level == 2 ? m_second_state : m_first_state;
}

const LookupLevel& LookupList::level_state() const
{
    return const_cast<LookupList*>(this)->level_state();
}

// Sets m_current along with the level, because painting, stepping and searching take their table
// from it. A result set without levels gets no table, for which entries_from_top and search_word
// do nothing.
void LookupList::select_level(int32_t level)
{
    m_level = level;
    if (m_result) {
        m_current = m_levels.empty() ? nullptr : m_result->level_table(uint32_t(m_level));
    } else {
        m_current = m_level == 2 ? m_second : m_first;
    }
}

BookDatabase* LookupList::search_table()
{
    return m_current.get();
}

// With a single level, either of the two options is enough to remove the input line, since such a
// level counts as both before the last and the last.
bool LookupList::has_input_line() const
{
    if (is_before_last_level() && (m_options & LOOKUP_NO_INPUT_BEFORE_LAST))
        return false;
    if (is_last_level() && (m_options & LOOKUP_NO_INPUT_LAST))
        return false;
    return true;
}

// When this is true, entries_from_top lists nothing until the level has a word that begins with
// something other than a wildcard.
bool LookupList::needs_word_first() const
{
    return (is_before_last_level() && (m_options & LOOKUP_WORD_FIRST_BEFORE_LAST))
        || (is_last_level() && (m_options & LOOKUP_WORD_FIRST_LAST));
}

// Works by exclusion: a command outside these ranges counts as enabled, even one that run_command
// answers with false. The ranges go by the numeric order of the RC_ constants, so a new constant
// placed between two ends is refused as well.
bool LookupList::command_enabled(int32_t command)
{
    return !(command == RC_TOGGLE_BOOKMARK
        || (command >= RC_CLICK_ZOOM_IN && command <= RC_CORRECTION)
        || (command >= RC_EDIT_NOTE && command <= RC_SET_LINK_TARGET)
        || (command >= RC_TURN_QUARTER && command <= RC_TOGGLE_AUTOSCROLL));
}

// ---- laying out ----

void LookupList::build_header()
{
    // The text comes from one of three places: the title segment of a result set's level, the
    // template of the second table, or the plain title. A header left without items makes
    // lay_out_level show the search label instead.
    m_header.clear();
    m_header.set_colours(HEADER_BACKGROUND, BLACK, HEADER_FRAME);
    m_header.set_margins(HEADER_MARGIN, HEADER_MARGIN);
    const int32_t margin = m_host.horizontal_margin();
    m_header.set_maximum_rect(
        {m_rect.x + margin, m_rect.y, m_rect.width - 2 * margin, m_rect.height});
    auto plain = [&](const std::u16string& s) {
        if (!s.empty())
            (void)m_header.add_item(shared_of(s), 0, nullptr);
    };
    auto headword = [&](BookDatabase* table, const IndexPosition& p) {
        SharedWString key;
        if (table && valid(p))
            table->key_text(p, key);
        if (!key.is_empty())
            (void)m_header.add_item(key, 1, nullptr);
    };
    if (m_result && !m_title.is_empty()) {
        // The segment of the current level; "%key" and "%d" stand for the
        // headwords chosen above.
        std::u16string title = utf16_of(m_title);
        std::vector<std::u16string> segments;
        size_t from = 0;
        // Cuts the title at "%%%", one segment a level. "Letters%%%Words in %1" shows "Letters" at
        // level 0; at level 1 it shows "Words in " followed by the headword chosen at level 0.
        for (size_t at; (at = title.find(u"%%%", from)) != std::u16string::npos; from = at + 3)
            segments.push_back(title.substr(from, at - from));
        segments.push_back(title.substr(from));
        // A level beyond the last segment gets no header at all.
        if (size_t(m_level) >= segments.size())
            return;
        const std::u16string& seg = segments[size_t(m_level)];
        std::u16string run;
        for (size_t i = 0; i < seg.size(); ++i) {
            if (seg[i] == u'%' && m_level > 0 && seg.compare(i, 4, u"%key") == 0) {
                plain(run);
                run.clear();
                // "%key" names the choice one level up: at level 2 it is the headword chosen at
                // level 1. The text collected so far is added first, so the items keep the order
                // of the title.
                const int32_t above = m_level - 1;
                headword(
                    m_result->level_table(uint32_t(above)).get(), m_levels[size_t(above)].chosen);
                i += 3;
                continue;
            }
            // The digit counts from 1, so "%1" is level 0. A digit past the current level, such as
            // "%3" at level 1, and a '%' at level 0 stay in the text as they are.
            if (seg[i] == u'%' && m_level > 0 && i + 1 < seg.size() && seg[i + 1] >= u'1'
                && seg[i + 1] <= u'9' && seg[i + 1] - u'1' <= m_level) {
                // The headword chosen at that level; none yet on the
                // current one gives nothing.
                const int32_t d = int32_t(seg[i + 1] - u'1');
                plain(run);
                run.clear();
                headword(m_result->level_table(uint32_t(d)).get(), m_levels[size_t(d)].chosen);
                ++i;
                continue;
            }
            run += seg[i];
        }
        plain(run);
    } else if (m_second && m_level == 2 && !m_second_template.is_empty()) {
        std::u16string t = utf16_of(m_second_template);
        std::u16string run;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t.compare(i, 4, u"%key") == 0) {
                plain(run);
                run.clear();
                headword(m_first.get(), m_chosen);
                i += 3;
                continue;
            }
            run += t[i];
        }
        plain(run);
    } else if (!m_title.is_empty()) {
        (void)m_header.add_item(m_title, 0, nullptr);
    }
}

void LookupList::lay_out_level()
{
    build_header();
    Rect rest;
    m_header.layout(m_header.maximum_rect(), rest);
    const int32_t header_height = m_header.run_count() ? m_header.own_rect().height : 0;
    if (m_context) {
        m_context->begin_draw(false);
        m_context->set_font(m_host.text_font());
        // Kept at 1 or more because rows_fitting divides by it and paint steps down by it. Without
        // a drawing context the former height stays.
        m_row_height = std::max(m_context->font_ascent() + m_context->font_descent(), 1);
        m_context->end_draw();
    }
    // Has to follow the measuring above, since margin() may answer with the row height.
    const int32_t margin = this->margin();
    int32_t below = m_rect.y + header_height;
    // The input line is made anew on each layout, because the level's options and the height of
    // the header decide whether and where it stands. Its text is filled again from the level's
    // word.
    m_input.reset();
    m_label = SharedWString();
    if (has_input_line()) {
        int32_t x = m_rect.x + margin;
        int32_t label_width = 0;
        const int32_t y = m_rect.y + header_height + LABEL_DROP;
        if (!m_header.run_count()) {
            m_label = resource_wstring(STR_SEARCH_STRING);
            if (m_context && !m_label.is_empty()) {
                m_context->begin_draw(false);
                m_context->set_font(m_host.text_font());
                Size s;
                if (m_context->measure_text(m_label.chars(), int32_t(m_label.length()), s))
                    label_width = s.width;
                m_context->end_draw();
            }
            x += label_width + LABEL_GAP;
        }
        // With a rectangle 500 wide, a label of 60 and margins of 10 this is 500 - 60 - 20 - 10 =
        // 410, cut to INPUT_MAX_WIDTH, 300. A rectangle 300 wide leaves 210. The gap is taken off
        // even when a header replaces the label.
        const int32_t width
            = std::min(m_rect.width - label_width - 2 * margin - LABEL_GAP, INPUT_MAX_WIDTH);
        const Rect input {x, y, std::max(width, 1), m_row_height + 2};
        m_input = m_host.make_input_line(LOOKUP_INPUT_ID, input, *this);
        if (m_input)
            m_input->set_text(level_state().word);
        below = input.bottom();
    }
    // The rows start one pixel below the header or input line. The height stops at 0 when those
    // use up the rectangle.
    m_list_area = {m_rect.x, below + 1, m_rect.width, std::max(m_rect.bottom() - below - 1, 0)};
}

void LookupList::layout(const Rect& available, Rect& remaining)
{
    m_rect = available;
    remaining = {};
    lay_out_level();
}

// Showing switches the input mode and hiding restores it. A call that changes nothing returns
// early, so neither is done twice in a row.
bool LookupList::set_visible(bool visible)
{
    if (visible == m_visible)
        return true;
    m_visible = visible;
    if (visible) {
        lay_out_level();
        if (m_options & LOOKUP_INPUT_MODE_MASK)
            m_input_method.switch_mode(m_options & LOOKUP_INPUT_MODE_MASK);
        if (m_input)
            m_input->set_text(level_state().word);
    } else {
        if (m_options & LOOKUP_INPUT_MODE_MASK)
            m_input_method.restore();
        m_input.reset();
    }
    return true;
}

void LookupList::on_focus(bool focused)
{
    if (m_input)
        m_input->set_active(focused);
}

// Where matches are marked, paint draws the marker as a square of one row height at the left edge.
// If the host gives no margin, that width is used, or the texts would begin on top of the marker.
int32_t LookupList::margin()
{
    const int32_t m = m_host.horizontal_margin();
    return m == 0 && m_result && m_result->marks_matches() ? m_row_height : m;
}

// A row that would be cut by the bottom edge is not counted: a height of 205 with rows of 20 gives
// 10. The answer is at least 1 even for an empty area, so a page command moves by one entry or
// more.
int32_t LookupList::rows_fitting() const
{
    return std::max(m_list_area.height / std::max(m_row_height, 1), 1);
}

void LookupList::repaint()
{
    if (m_context && m_visible)
        m_context->invalidate(&m_rect);
}

// ---- the entries of the rows ----

bool LookupList::step_entry(IndexPosition& position, int32_t delta)
{
    // The meaning of a step depends on what the level lists: the entries of the result set, the
    // group of a choice, or the whole table. For a result set the position changes only after the
    // full walk has succeeded.
    if (m_result) {
        const uint32_t level = uint32_t(m_level);
        IndexPosition p = position;
        for (int32_t i = 0; i < std::abs(delta); ++i) {
            p = delta > 0 ? m_result->next(level, p) : m_result->previous(level, p);
            if (!valid(p))
                return false;
        }
        position = p;
        return true;
    }
    if (m_second && m_level == 2 && !m_group.empty()) {
        // The group holds entry numbers in the order of the links, not of the table, so the step
        // goes through the index in the group. In the group 40, 12, 95 one step forward from 12
        // gives 95, and two steps back from it fail.
        const int32_t number = m_second->position_to_number(position);
        const auto it = std::find(m_group.begin(), m_group.end(), number);
        if (it == m_group.end())
            return false;
        const int64_t at = int64_t(it - m_group.begin()) + delta;
        if (at < 0 || at >= int64_t(m_group.size()))
            return false;
        position = m_second->number_to_position(m_group[size_t(at)]);
        return valid(position);
    }
    BookDatabase* table = m_current.get();
    return table && table->move_position(position, delta) == 0;
}

std::vector<IndexPosition> LookupList::entries_from_top(uint32_t n)
{
    std::vector<IndexPosition> out;
    BookDatabase* table = m_current.get();
    if (!table || m_empty_level)
        return out;
    const LookupLevel& level = level_state();
    // Some levels stay blank until there is a word to place the list by. A word that begins with a
    // wildcard does not count, since nothing stands before it to search for.
    if (needs_word_first()
        && (level.word.is_empty() || level.word[0] == u'*' || level.word[0] == u'?'))
        return out;
    // The position is adjusted in a copy and level.top stays as it was. Fewer than n entries means
    // the end of the level was reached, which paint and page_forward rely on.
    IndexPosition p = level.top;
    if (m_result)
        p = m_result->locate(uint32_t(m_level), p);
    else if (!valid(p) || table->move_position(p, 0) != 0)
        return out;
    while (out.size() < n && valid(p)) {
        out.push_back(p);
        if (!step_entry(p, 1))
            break;
    }
    return out;
}

// Rows with ROW_FLAG_PLAIN are the ones paint shows in black, and open_row refuses them. An entry
// without the flags tag is enabled.
bool LookupList::entry_enabled(BookDatabase& table, const IndexPosition& entry)
{
    uint32_t flags = 0;
    return !first_value(table, entry, TAG_DISPLAY_FLAGS, flags) || !(flags & ROW_FLAG_PLAIN);
}

// ---- painting ----

void LookupList::paint(const Rect*)
{
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    dc->set_fill_colour(LIST_BACKGROUND);
    dc->set_line_colour(Colour::none());
    dc->draw_rect(m_rect, true);
    const FontSpec font = m_host.text_font();
    const bool header = m_header.run_count() != 0;
    if (header)
        m_header.paint(nullptr);
    // Texts go over the background as they are, not in the header's fill.
    dc->set_fill_colour(Colour::none());
    if (!header && !m_label.is_empty() && m_input) {
        dc->set_font(font);
        dc->set_text_colour(BLACK);
        dc->draw_text(
            m_label.chars(), int32_t(m_label.length()), {m_rect.x + margin(), m_input->rect().y});
    }
    // Mouse and key handlers test against these rows, so they work with what was last painted.
    // Clearing them before the return for an empty level keeps old rows from being hit under the
    // message.
    m_rows.clear();
    const int32_t fit = rows_fitting();
    BookDatabase* table = m_current.get();
    if (m_empty_level) {
        const SharedWString none = resource_wstring(STR_NO_MATCHING_ENTRY);
        const SharedWString back = resource_wstring(STR_BACK_5085);
        dc->set_font(font);
        Size x_size, s;
        dc->measure_text(u"X", 1, x_size);
        const int32_t y = m_rect.y + m_rect.height / 3;
        dc->set_text_colour(BLACK);
        if (dc->measure_text(none.chars(), int32_t(none.length()), s))
            dc->draw_text(
                none.chars(), int32_t(none.length()), {m_rect.center_x() - s.width / 2, y});
        dc->set_text_colour(ROW_COLOUR);
        if (dc->measure_text(back.chars(), int32_t(back.length()), s))
            dc->draw_text(back.chars(), int32_t(back.length()),
                {m_rect.center_x() - s.width / 2, y + x_size.height});
        end_draw();
        return;
    }
    // The flag is set whether or not the pictures load, so a missing one is not asked for again at
    // the next paint.
    if (!m_icons_loaded) {
        m_icons_loaded = true;
        m_corner_icon = ResourceImage::from_icon(LOOKUP_CORNER_ICON);
        m_more_icon = ResourceImage::from_icon(LOOKUP_MORE_ICON);
    }
    // The corner picture stands at the bottom right; rows keep clear of it.
    Rect corner;
    int32_t w = 0, h = 0, scale = 0, aspect = 0;
    if (m_corner_icon && m_corner_icon->natural_size(w, h, scale, aspect)) {
        corner = {m_list_area.right() - w, m_list_area.bottom() - h, w, h};
        (void)m_corner_icon->draw(*dc, corner, &m_list_area);
    }
    // Only a set that lists more than its matches marks them.
    const bool marks = m_result && m_result->marks_matches() && m_marker_icon_id > 0;
    if (marks && !m_marker_icon)
        m_marker_icon = ResourceImage::from_icon(uint32_t(m_marker_icon_id));
    int32_t more_width = m_row_height;
    if (m_more_icon && m_more_icon->natural_size(w, h, scale, aspect))
        more_width = w;
    // Kept for mouse_down, which tests the same strip at the right end of a cut row.
    m_more_width = more_width;
    const std::vector<IndexPosition> entries = entries_from_top(uint32_t(fit));
    m_rows_reached_end = int32_t(entries.size()) < fit;
    if (table) {
        Ref<BookDatabase> naming = table->naming_table();
        DictionaryIndex display(table, naming.get());
        dc->push_clip();
        dc->intersect_clip(m_list_area);
        int32_t y = m_list_area.y;
        for (const IndexPosition& p : entries) {
            SharedWString text;
            display.entry_text(text, p);
            // Zero is the default for an entry that lacks either tag: no style bits, not plain, no
            // indent.
            uint32_t flags = 0, indent = 0;
            first_value(*table, p, TAG_DISPLAY_FLAGS, flags);
            first_value(*table, p, TAG_INDENT, indent);
            // Flags 1 and 2 are the font's style values; rows are italic
            // unless the entry is plain text or the options forbid it.
            FontSpec row_font = font;
            // The low three style bits of the host's font are dropped first, so its own style does
            // not show in the rows. Entry flags 0x11 put 1 in their place, and flags 0x10 put 0.
            row_font.style = uint8_t((row_font.style & ~0x07) | (flags & 0x3));
            const bool italic = !((flags & ROW_FLAG_PLAIN) && !(flags & ROW_FLAG_KEEP_ITALIC));
            if (italic && !(m_options & LOOKUP_NO_ITALIC))
                row_font.style |= FONT_ITALIC;
            dc->set_font(row_font);
            dc->set_text_colour(flags & ROW_FLAG_PLAIN ? BLACK : ROW_COLOUR);
            int32_t x = m_list_area.x + margin();
            const bool marked
                = marks && (m_marker_every_row || m_result->is_match(uint32_t(m_level), p));
            if (marked && m_marker_icon)
                (void)m_marker_icon->draw(
                    *dc, {m_list_area.x, y, m_row_height, m_row_height}, &m_list_area);
            // A non-zero value shifts the text by three widths of "X"; how large the value is
            // makes no difference.
            if (indent) {
                Size xs;
                if (dc->measure_text(u"X", 1, xs))
                    x += 3 * xs.width;
            }
            int32_t right = m_list_area.right();
            // Only rows that reach down into the corner picture are shortened; the rows above it
            // use the full width.
            if (!corner.is_empty() && y + m_row_height > corner.y)
                right = corner.x;
            // The text is measured against the full width first and, if it does not fit, again
            // without the marker's width. With 200 pixels and a marker of 16, a text 190 wide is
            // drawn whole and one 210 wide is cut to fit 184.
            int32_t n = dc->fit_text(text.chars(), int32_t(text.length()), std::max(right - x, 0));
            bool full = n >= int32_t(text.length());
            if (!full) {
                // Room for the marker at the row's right end.
                n = dc->fit_text(
                    text.chars(), int32_t(text.length()), std::max(right - x - more_width, 0));
                const Rect marker {right - more_width, y, more_width, m_row_height};
                if (m_more_icon)
                    (void)m_more_icon->draw(*dc, marker, &m_list_area);
            }
            dc->draw_text(text.chars(), n, {x, y});
            LookupRow row;
            row.rect = {m_list_area.x, y, m_list_area.width, m_row_height};
            row.entry = p;
            row.full = full;
            row.enabled = !(flags & ROW_FLAG_PLAIN);
            row.marked = marked;
            (void)m_rows.append(row);
            y += m_row_height;
        }
        dc->pop_clip();
    }
    // The selection and the marker under the pointer, inverted: drawing
    // the same rectangle again takes them away.
    const int32_t selected = level_state().selected;
    const int previous = dc->set_invert_mode(1);
    dc->set_fill_colour(WHITE);
    dc->push_clip();
    dc->intersect_clip(m_list_area);
    // The selection may point past the rows just built, for instance after the list became lower,
    // so the index is checked before use.
    if (selected >= 0 && uint32_t(selected) < m_rows.count())
        dc->draw_rect(m_rows[uint32_t(selected)].rect, true);
    if (m_hover_marker >= 0 && uint32_t(m_hover_marker) < m_rows.count()) {
        const Rect& row = m_rows[uint32_t(m_hover_marker)].rect;
        dc->draw_rect({row.right() - m_more_width, row.y, m_more_width, row.height}, true);
    }
    dc->pop_clip();
    dc->set_invert_mode(previous);
    end_draw();
}

// ---- keys ----

bool LookupList::key(const KeyEvent& e)
{
    // An empty level offers nothing but the way back, so whatever key arrives leads there.
    if (m_empty_level) {
        m_empty_level = false;
        return run_command(RC_BACK);
    }
    switch (e.code) {
    case 1:
        return run_command(RC_NEXT_PAGE);
    case 2:
    case 10:
        return run_command(RC_PREVIOUS_PAGE);
    case 3:
        return run_command(RC_NEXT_NAVIGATION);
    case 4:
        return run_command(RC_PREVIOUS_NAVIGATION);
    case 5:
        return run_command(RC_NEXT_THREE);
    case 6:
        return run_command(RC_PREVIOUS_THREE);
    case 13:
    case 19:
        return run_command(RC_BACK);
    case 18:
        m_host.user_action();
        return true;
    case 9: {
        // If the selected row was cut off, this key shows its full text first; in other cases it
        // turns the page.
        const int32_t s = level_state().selected;
        if (s >= 0 && uint32_t(s) < m_rows.count() && !m_rows[uint32_t(s)].full) {
            quick_view(s, {m_rows[uint32_t(s)].rect.x, m_rows[uint32_t(s)].rect.bottom()});
            return true;
        }
        return run_command(RC_NEXT_PAGE);
    }
    case 7:
    case 8:
    case 1025:
    case 1026:
    case 1031:
    case 1032:
    case 1033:
    case 1034:
        // Codes 8, 1025, 1032 and 1033 go forward, the other four of the group back.
        move_selection(e.code == 8 || e.code == 1025 || e.code == 1032 || e.code == 1033);
        return true;
    case 24:
        // search_word selects row 0 when it finds the word, so a typed headword opens directly.
        // The fallbacks are left for a word that was not found or that holds a wildcard, both of
        // which leave nothing selected.
        if (level_state().selected >= 0)
            (void)open_row(level_state().selected);
        else
            run_fallbacks();
        return true;
    case 25:
        if (m_input && !m_input->text().is_empty()) {
            m_input->set_text(SharedWString());
            level_state().selected = -1;
            repaint();
        }
        return true;
    default:
        return type(e);
    }
}

bool LookupList::type(const KeyEvent& e)
{
    LookupLevel& level = level_state();
    SharedWString word;
    // Without an input line the list puts the word together itself, one key at a time; otherwise
    // the word is whatever the input line holds.
    if (!has_input_line()) {
        if (m_options & LOOKUP_IGNORE_TYPING)
            return true;
        // With m_type_ahead_expired set, the key begins a new word; without it the key is added to
        // the word the level already has.
        std::u16string w = m_type_ahead_expired ? std::u16string() : utf16_of(level.word);
        m_type_ahead_expired = false;
        if (e.code == KEY_BACKSPACE) {
            // An empty word stays empty: the key is not the list's.
            if (w.empty())
                return false;
            w.pop_back();
        } else if (e.character) {
            w += e.character;
        } else {
            return true;
        }
        word = shared_of(w);
        m_host.start_timer(LOOKUP_TYPE_AHEAD_MS, this);
    } else {
        word = m_input ? m_input->text() : level.word;
    }
    if (word.length() != level.word.length()
        || word.compare_chars(level.word.chars(), level.word.length(), false) != 0)
        level.word = word;
    search_word();
    return true;
}

void LookupList::search_word()
{
    LookupLevel& level = level_state();
    BookDatabase* table = search_table();
    if (!table)
        return;
    // With wildcards on, the search stops at the first '?' or '*': "ab*c" moves the list to "ab"
    // but selects nothing, because the word as typed has not been found. wildcard_search takes the
    // full word later, from the fallbacks.
    SharedWString search = level.word;
    bool inexact = false;
    if (m_options & LOOKUP_WILDCARDS) {
        for (uint32_t i = 0; i < search.length(); ++i)
            if (search[i] == u'?' || search[i] == u'*') {
                SharedWString cut;
                cut.assign_left(search, i);
                search = cut;
                inexact = true;
                break;
            }
    }
    IndexPosition p;
    // An empty text may have no characters to point at, so an empty literal is passed in that
    // case.
    bool found = table->search_key(search.chars() ? search.chars() : u"", search.length(), p,
        (m_options & LOOKUP_EXACT_CASE) != 0);
    if (m_result) {
        // Among the matches the word counts as found only where it is one.
        const IndexPosition located = m_result->locate(uint32_t(m_level), p);
        found = found && located == p;
        p = located;
    }
    if (valid(p))
        level.top = p;
    // The top has just been moved to the entry found, so that entry is row 0.
    level.selected = found && !inexact ? 0 : -1;
    repaint();
}

void LookupList::move_selection(bool forward)
{
    LookupLevel& level = level_state();
    // Counted from the level itself and not from m_rows, which still shows the state of the last
    // paint.
    const int32_t count = int32_t(entries_from_top(uint32_t(rows_fitting())).size());
    if (!count)
        return;
    int32_t s = level.selected;
    if (s < 0) {
        s = forward ? 0 : count - 1;
    } else if (forward && s + 1 >= count) {
        (void)run_command(RC_NEXT_PAGE);
        // Row 0 is taken whether or not the page moved. At the end of the list, with five rows and
        // the last one selected, the selection therefore wraps to the first of the same five.
        s = 0;
    } else if (!forward && s == 0) {
        (void)run_command(RC_PREVIOUS_PAGE);
        // The page may have changed, so the rows are counted again before the last one is taken.
        s = int32_t(entries_from_top(uint32_t(rows_fitting())).size()) - 1;
    } else {
        s += forward ? 1 : -1;
    }
    level_state().selected = s;
    repaint();
}

// ---- page commands ----

bool LookupList::page_forward(int32_t skip, bool clear_selection)
{
    const int32_t fit = rows_fitting();
    // One entry more than fits is asked for, to learn whether anything lies below. With 10 rows
    // fitting, 11 entries must come back; a full page then starts at entries[10], the first one
    // not yet shown.
    const std::vector<IndexPosition> entries = entries_from_top(uint32_t(fit) + 1);
    // The last rows already show the end.
    if (int32_t(entries.size()) <= fit || int32_t(entries.size()) <= skip)
        return false;
    LookupLevel& level = level_state();
    level.top = entries[size_t(skip)];
    // A full page drops the selection, a shorter move keeps it on its entry. With a skip of 3, row
    // 5 becomes row 2, while row 1, whose entry has left the top, becomes row 0.
    if (clear_selection)
        level.selected = -1;
    else if (level.selected >= 0)
        level.selected = std::max(level.selected - skip, 0);
    repaint();
    return true;
}

bool LookupList::page_back(int32_t rows, bool clear_selection)
{
    LookupLevel& level = level_state();
    if (!m_current)
        return false;
    IndexPosition p = level.top;
    // Both ends of the comparison with before have to be positions of the set; otherwise a mere
    // adjustment by locate would pass for a move.
    if (m_result)
        p = m_result->locate(uint32_t(m_level), p);
    const IndexPosition before = p;
    // With fewer entries above than asked for, the list goes to its first one, which is found
    // differently for a result set, a group and a whole table. If that is where it already was,
    // the answer is false and nothing is repainted.
    if (!step_entry(p, -rows)) {
        if (m_result)
            p = m_result->locate(uint32_t(m_level), IndexPosition {1, 0});
        else if (m_second && m_level == 2 && !m_group.empty())
            p = m_second->number_to_position(m_group.front());
        else
            p = {1, 0};
    }
    if (p == before)
        return false;
    level.top = p;
    // The selection moves down with its entry and is held at the last row: with 10 rows fitting
    // and a move of 3, row 8 would become 11 and is set to 9.
    if (clear_selection)
        level.selected = -1;
    else if (level.selected >= 0)
        level.selected = std::min(level.selected + rows, rows_fitting() - 1);
    repaint();
    return true;
}

bool LookupList::run_command(int32_t command)
{
    switch (command) {
    case RC_ZOOM_IN:
        return m_host.change_text_size(1);
    case RC_ZOOM_OUT:
        return m_host.change_text_size(-1);
    case RC_BACK:
        m_empty_level = false;
        m_hover_marker = -1;
        go_up();
        return true;
    // 63, 65 and 67 go forward by a full page, one row and three rows; 64, 66 and 68 do the same
    // backward. They answer true even when the list cannot move, so the command counts as handled.
    case 63:
        (void)page_forward(rows_fitting(), true);
        return true;
    case 65:
        (void)page_forward(1, false);
        return true;
    case 67:
        (void)page_forward(3, false);
        return true;
    case 64:
        (void)page_back(rows_fitting(), true);
        return true;
    case 66:
        (void)page_back(1, false);
        return true;
    case 68:
        (void)page_back(3, false);
        return true;
    default:
        return false;
    }
}

// ---- levels down and up ----

bool LookupList::go_down(const IndexPosition& chosen, IndexPosition& single)
{
    // Stays invalid unless the choice leads to exactly one entry with the same headword.
    // open_position reads it to decide between showing the new level and opening that entry at
    // once. The path for a result set leaves it invalid.
    single = POSITION_NONE;
    if (m_result) {
        if (m_level + 1 >= int32_t(m_levels.size()))
            return false;
        // The set has to know the choice before the next level is selected and asked for its first
        // entry. The copy in m_levels serves the header and the saved state.
        m_result->choose(uint32_t(m_level), chosen);
        m_levels[size_t(m_level)].chosen = chosen;
        select_level(m_level + 1);
        LookupLevel& next = level_state();
        next.top = is_last_level() ? m_result->first() : IndexPosition {1, 0};
        next.selected = -1;
        m_empty_level = !valid(next.top);
        return true;
    }
    if (!m_first || !m_second)
        return false;
    m_first_reader = std::make_unique<IndexEntryReader>(*m_first);
    m_group.clear();
    uint32_t bytes = 0, per_group = 0;
    if (valid(chosen) && m_first_reader->usable() && !m_first_reader->seek(chosen)
        && !m_first_reader->find_tag(m_link_tag, bytes, per_group)) {
        // The tag may repeat in groups of several values: 3 groups of 2 give 6 values. A group
        // size of 0 counts as 1, and a count of 0 leaves the group empty.
        const uint32_t count = std::min(
            m_first_reader->count_groups(bytes, per_group) * std::max(per_group, 1u), GROUP_BOUND);
        std::vector<uint32_t> values(count);
        if (count && !m_first_reader->read_values(values.data(), count, false))
            for (uint32_t v : values)
                m_group.push_back(int32_t(v));
    }
    m_chosen = chosen;
    select_level(2);
    m_second_state.selected = -1;
    // Entering the level still succeeds; its message is shown, and the next key leads back to the
    // first table.
    if (m_group.empty()) {
        m_empty_level = true;
        return true;
    }
    m_second_state.top = m_second->number_to_position(m_group.front());
    if (m_input)
        m_input->set_text(m_second_state.word);
    // Showing a list of one entry that repeats the chosen headword would add a step for nothing,
    // so the entry is reported for opening. If its headword differs, the level is shown.
    if (m_group.size() == 1) {
        SharedWString a, b;
        m_second->key_text(m_second_state.top, a);
        m_first->key_text(chosen, b);
        if (a.length() == b.length() && a.compare(b, false) == 0)
            single = m_second_state.top;
    }
    return true;
}

void LookupList::go_up()
{
    // go_down leaves m_first_state alone, so the first table comes back with the top and word it
    // had. A fixed second table has no level above it and ends at the host's go_back.
    if (!m_result && m_second && m_level == 2 && !m_fixed_second) {
        m_first_reader.reset();
        m_group.clear();
        select_level(1);
        lay_out_level();
        if (m_input)
            m_input->set_text(m_first_state.word);
        repaint();
        return;
    }
    if (m_result && m_level > 0) {
        select_level(m_level - 1);
        lay_out_level();
        repaint();
        return;
    }
    (void)m_host.go_back();
}

// ---- opening ----

bool LookupList::open_row(int32_t row)
{
    // The entries are read afresh from the top of the level, so the row number is right even if
    // the list has moved since the last paint.
    const std::vector<IndexPosition> entries = entries_from_top(uint32_t(rows_fitting()));
    if (row < 0 || size_t(row) >= entries.size() || !m_current)
        return false;
    if (!entry_enabled(*m_current, entries[size_t(row)]))
        return false;
    return open_position(entries[size_t(row)]);
}

void LookupList::remember_opened(BookDatabase& table, const IndexPosition& entry)
{
    // Kept as numbers, the form in which open_position hands the entry to the search history.
    m_opened_entry = table.position_to_number(entry);
    m_opened_table = table.table_number();
}

bool LookupList::open_position(const IndexPosition& position)
{
    IndexPosition at = position;
    // On an upper level, choosing an entry means going down. Unless that yields a single entry,
    // the new level is laid out and the answer is false, since no text has been opened.
    if (!is_last_level()) {
        IndexPosition single;
        (void)go_down(position, single);
        if (!valid(single)) {
            level_state().selected = -1;
            lay_out_level();
            repaint();
            return false;
        }
        at = single;
    }
    // For a result set the entry belongs to the set's own table. For linked tables m_current is by
    // now the second table, also after a go_down that gave a single entry.
    BookDatabase* table = m_result ? m_result->table() : m_current.get();
    if (!table)
        return false;
    IndexEntryReader reader(*table);
    if (!reader.usable() || reader.seek(at))
        return false;
    bool followed = false;
    for (uint8_t tag : {TAG_SEE, TAG_REDIRECT}) {
        IndexPosition p = at;
        // A link that fails, leads nowhere valid or points back to the entry is ignored. The two
        // tags are tried once each, the second from the entry the first led to, which is why the
        // reader is moved after each.
        if (!reader.follow_link(p, tag) && valid(p) && p != at) {
            at = p;
            followed = true;
        }
        if (reader.seek(at))
            return false;
    }
    (void)followed;
    uint32_t bytes = 0, per_group = 0;
    // An entry without a text position cannot be opened, and it cannot be selected as a record
    // either.
    if (reader.find_tag(TAG_TEXT_POSITION, bytes, per_group))
        return false;
    // Cleared before the attempt, so a failed opening does not leave the numbers of an earlier
    // entry behind.
    m_opened_entry = m_opened_table = -1;
    bool opened = false;
    // With a recordset name, the entry is handed to the host as the selected record and its text
    // is not opened.
    if (!m_recordset_name.is_empty()) {
        SearchResultSet* results = m_result && is_last_level() ? m_result.get() : nullptr;
        if (!m_host.select_record(*table, results, at, m_recordset_key))
            return false;
        remember_opened(*table, at);
        repaint();
        opened = true;
    } else {
        uint32_t text_position = 0;
        if (reader.read_values(&text_position, 1, false))
            return false;
        uint32_t book = 0;
        // The text lies in another book. The link of that book is tried first, then a redirect by
        // title, and if neither opens, a message names the title. This branch returns before the
        // entry is remembered, so it adds nothing to the search history.
        if (first_value(*table, at, TAG_OTHER_BOOK, book)) {
            SharedWString link, title;
            (void)m_host.book_of_entry(book, link, title);
            ViewCommand command(DC_GOTO_POSITION, COMMAND_ATOM_DOCUMENT);
            (void)command.add_argument(decimal(int64_t(text_position)), 1);
            // The load flags are 0 while the other book is opened and are put back whether or not
            // that worked, so later loads see the former value.
            const uint32_t flags = m_host.load_flags();
            m_host.set_load_flags(0);
            opened = !link.is_empty() && m_host.run_in_book(link, command);
            if (!opened && !title.is_empty()) {
                SharedWString encoded = title;
                if (encoded.make_unique() && encoded.url_code(true, true)) {
                    SharedWString redirect(u"oeb:redirect?title=");
                    (void)redirect.append(encoded);
                    opened = m_host.run_in_book(redirect, command);
                }
            }
            m_host.set_load_flags(flags);
            if (!opened)
                m_host.show_message(STR_THE_INFORMATION_YOU_RE_LOOKING, title);
            return opened;
        }
        remember_opened(*table, at);
        if (m_host.shows_book_of(*table)) {
            opened = m_host.go_to_position(text_position);
        } else {
            opened = m_host.open_book_at(*table, text_position);
        }
    }
    // Reached by texts opened through this table's own book and by selected records; the numbers
    // are valid only if remember_opened found the entry.
    if (opened && m_opened_entry >= 0 && m_opened_table >= 0)
        m_host.add_search_history(m_host.book_link_of(*table), m_opened_table, m_opened_entry);
    return opened;
}

void LookupList::quick_view(int32_t row, const Point& at)
{
    if (row < 0 || uint32_t(row) >= m_rows.count() || !m_current)
        return;
    // Shows the whole text of a row that paint had to cut, built again from the entry. The popup
    // is handed over to the host, which owns it from then on.
    auto popup = std::make_unique<PopupList>(m_context, m_host.frame(), true);
    popup->list().set_maximum_rect(m_rect);
    popup->set_parent_rect(m_rect);
    Ref<BookDatabase> naming = m_current->naming_table();
    DictionaryIndex display(m_current.get(), naming.get());
    SharedWString text;
    display.entry_text(text, m_rows[uint32_t(row)].entry);
    (void)popup->list().add_item(text, 0, nullptr);
    popup->set_anchor(at, false);
    m_host.show_popup(std::move(popup));
}

// ---- the fallback chain ----

std::unique_ptr<LookupPopupList> LookupList::make_answer_popup()
{
    auto popup = std::make_unique<LookupPopupList>(
        m_context, m_host.frame(), m_host.string_resources(), true);
    popup->list().set_maximum_rect(m_host.view_rect());
    return popup;
}

void LookupList::show_answer_popup(std::unique_ptr<LookupPopupList> popup)
{
    const Rect view = m_host.view_rect();
    popup->set_anchor({view.center_x(), view.center_y()}, true);
    m_host.show_popup(std::move(popup));
}

bool LookupList::wildcard_search(const SharedWString& word)
{
    // True ends the chain of fallbacks, false passes the word on. A word with a wildcard ends it
    // even when there is no table, since the later steps would take '?' and '*' as characters of
    // the word.
    if (!(m_options & LOOKUP_WILDCARDS))
        return false;
    uint32_t at = 0;
    if (!word.find_char(u'?', at) && !word.find_char(u'*', at))
        return false;
    BookDatabase* table = m_result ? m_result->table() : m_first.get();
    if (!table)
        return true;
    // Turns the typed wildcards into those of LIKE: '?' becomes '_' for one character and '*'
    // becomes '%' for a run of them, so "a?c*" is searched as "a_c%".
    std::u16string pattern = utf16_of(word);
    for (char16_t& c : pattern) {
        if (c == u'?')
            c = u'_';
        else if (c == u'*')
            c = u'%';
    }
    // The word goes in as a quoted text of the select language, never as
    // statement text.
    std::u16string statement;
    if (!m_query.is_empty()) {
        // The condition is joined with AND, so m_query has to have a WHERE clause already.
        statement = utf16_of(m_query) + u" AND orth LIKE '";
    } else {
        // For table 5 and the word "a?c*" the statement reads SELECT * FROM '$tableid=5' AS tab
        // WHERE tab LIKE 'a_c%'.
        statement = u"SELECT * FROM '$tableid=" + decimal_text(table->table_number())
            + u"' AS tab WHERE tab LIKE '";
    }
    statement += utf16_of(quote_select_text(shared_of(pattern))) + u"'";
    (void)m_host.run_view_command(sql_search(shared_of(statement),
        resource_wstring(STR_TWINSEEKER_LIST), m_identifier, m_recordset_name));
    return true;
}

bool LookupList::exact_case_scan(const SharedWString& word)
{
    // Only a word with a capital or a character outside ASCII letters, digits and spaces is worth
    // this step; others go on to the word forms.
    if (!(m_options & LOOKUP_EXACT_CASE) || all_blank_digits_or_lower(word))
        return false;
    BookDatabase* table = m_result ? m_result->table() : m_first.get();
    if (!table)
        return false;
    IndexPosition p;
    table->search_key(word.chars(), word.length(), p, true);
    // Walks over the keys that differ from the word in case until one matches it exactly: for
    // "Polish" it passes "polish" if that comes first. SCAN_BOUND limits the walk in case the
    // steps do not come to an end.
    for (uint32_t guard = 0; guard < SCAN_BOUND && valid(p); ++guard) {
        SharedWString key;
        table->key_text(p, key);
        if (key.length() == word.length() && key.compare(word, false) == 0) {
            (void)open_position(p);
            // The word counts as answered once its entry is found, even if open_position returns
            // false because it went down a level instead.
            return true;
        }
        // Only the entries whose keys the table's collation takes as equal
        // to the word (its case variants) follow.
        if (table->step_if_equal(p, true))
            break;
    }
    return false;
}

bool LookupList::word_form_search(const SharedWString& word)
{
    if (!(m_options & (LOOKUP_WORD_FORMS | LOOKUP_WORD_FORMS_SECOND)))
        return false;
    BookDatabase* table = m_result ? m_result->table() : m_first.get();
    // The table takes its book's word-form index on first use; without
    // one the step passes.
    if (!table || table->inflection_kind() == 0)
        return false;
    PositionList found(4);
    const bool any = table->lookup_word(word.chars(), word.length(), found, true,
        (m_options & LOOKUP_WORD_FORMS_SECOND) != 0, true);
    if (!any || !found.count())
        return false;
    // A single match is opened at once; several are left to the host, which lists them at the
    // centre of the view.
    if (found.count() == 1) {
        (void)open_position(found[0]);
        return true;
    }
    const Rect view = m_host.view_rect();
    (void)m_host.list_matches_in_dictionary(
        *table, found, m_recordset_key, {view.center_x(), view.center_y()});
    return true;
}

bool LookupList::similar_word_search(const SharedWString& word)
{
    if (!(m_options & LOOKUP_SIMILAR_WORDS))
        return false;
    BookDatabase* table = m_result ? m_result->table() : m_first.get();
    if (!table)
        return false;
    std::vector<SimilarCandidate> similar;
    if (!table->find_similar(word.chars(), word.length(), similar, LOOKUP_SIMILAR_COUNT, false))
        return false;
    std::unique_ptr<LookupPopupList> popup = make_answer_popup();
    (void)popup->list().add_item(popup->text(STR_SPELL_CORRECTION), 2, nullptr);
    const SharedWString link = m_host.document_link();
    for (const SimilarCandidate& c : similar) {
        SharedWString key;
        table->key_text(c.position, key);
        LinkActionRef action = make_counted<LinkAction>();
        // Each suggestion carries its entry number and the recordset key in a link of the shown
        // document, so following it does not depend on the state of this list.
        action->set_lookup(link, table->position_to_number(c.position), m_recordset_key);
        (void)popup->list().add_item(SharedWString(u"\n  "), 1, nullptr);
        (void)popup->list().add_item(key, 1, action);
    }
    show_answer_popup(std::move(popup));
    return true;
}

void LookupList::run_fallbacks()
{
    // With none of the low eight option bits set, the list has no fallback to offer and stays
    // silent.
    if (!(m_options & 0xFF) || !has_input_line())
        return;
    const SharedWString word = m_input ? m_input->text() : level_state().word;
    if (word.is_empty() || is_blank_word(word))
        return;
    // The first step to return true ends the chain and the later ones do not run. An exact
    // spelling thus comes before word forms, and similar words are offered last.
    if (wildcard_search(word) || exact_case_scan(word) || word_form_search(word)
        || similar_word_search(word))
        return;
    // Reached when no step took the word, so the user gets an answer instead of silence.
    std::unique_ptr<LookupPopupList> popup = make_answer_popup();
    (void)popup->list().add_item(popup->text(STR_SORRY_CAN_T_HELP), 0, nullptr);
    show_answer_popup(std::move(popup));
}

// ---- mouse ----

bool LookupList::mouse_down(const Point& p)
{
    (void)set_focus();
    if (!m_list_area.contains(p))
        return true;
    LookupLevel& level = level_state();
    // A press only marks a row or its marker; mouse_up does the opening if the pointer is still
    // there. Clearing both first keeps an earlier mark from being acted on.
    level.selected = -1;
    m_hover_marker = -1;
    // A press below the last row falls out of this loop and turns the page through key(): code 2,
    // back, in the left half, and code 1, forward, in the right.
    for (uint32_t i = 0; i < m_rows.count(); ++i) {
        const LookupRow& row = m_rows[i];
        if (!row.rect.contains(p))
            continue;
        // In a cut row the strip at the right end belongs to the marker, which shows the full text
        // and works on disabled rows too.
        if (!row.full && p.x >= row.rect.right() - m_more_width)
            m_hover_marker = int32_t(i);
        else if (row.enabled)
            level.selected = int32_t(i);
        repaint();
        return true;
    }
    (void)key({p.x < m_rect.center_x() ? 2u : 1u, 0});
    return true;
}

bool LookupList::mouse_move(uint32_t buttons, const Point& p)
{
    if (!buttons)
        return true;
    LookupLevel& level = level_state();
    // Leaving the row with a button held withdraws the press, so a release elsewhere opens
    // nothing.
    if (level.selected >= 0 && uint32_t(level.selected) < m_rows.count()
        && !m_rows[uint32_t(level.selected)].rect.contains(p)) {
        level.selected = -1;
        repaint();
    }
    if (m_hover_marker >= 0 && uint32_t(m_hover_marker) < m_rows.count()
        && !m_rows[uint32_t(m_hover_marker)].rect.contains(p))
        m_hover_marker = -1;
    return true;
}

bool LookupList::mouse_up(const Point& p)
{
    if (m_empty_level) {
        m_empty_level = false;
        return run_command(RC_BACK);
    }
    // The marker and the selection are not set by the same press, so testing the marker first does
    // not hide a chosen row.
    if (m_hover_marker >= 0 && uint32_t(m_hover_marker) < m_rows.count()
        && m_rows[uint32_t(m_hover_marker)].rect.contains(p)) {
        quick_view(m_hover_marker, p);
        return true;
    }
    const int32_t s = level_state().selected;
    if (s >= 0 && uint32_t(s) < m_rows.count() && m_rows[uint32_t(s)].rect.contains(p))
        (void)open_row(s);
    else
        level_state().selected = -1;
    return true;
}

// ---- the saved state ----

bool LookupList::save_state(ByteStream& out)
{
    // The order here is the order restore_state reads: five numbers, 28 bytes a level, the
    // identifier, then the title and the words. Two levels make 20 + 56 + 4 = 80 bytes before the
    // texts. The set, its query and the recordset name are not written.
    if (m_result) {
        write_u32(out, LOOKUP_STATE_TAG);
        write_u32(out, uint32_t(m_level));
        write_u32(out, uint32_t(m_levels.size()));
        write_u32(out, m_title.length());
        write_u32(out, m_options);
        for (const LookupLevel& l : m_levels) {
            write_position(out, l.top);
            write_position(out, l.chosen);
            // -1, no selection, is written as 0xFFFFFFFF and becomes -1 again through the cast
            // when it is read.
            write_u32(out, uint32_t(l.selected));
            write_u32(out, STATE_CODE_PAGE);
            // Words are measured in bytes because their code page is stored with them; the title
            // length above counts UTF-16 units. The two must not be mixed up when reading.
            write_u32(out, l.word.length() * 2);
        }
        write_u32(out, uint32_t(m_identifier));
        write_units(out, m_title);
        for (const LookupLevel& l : m_levels)
            write_units(out, l.word);
        out.pad_to(4);
        return out.is_ok();
    }
    // For tables the numbers come first, 72 bytes in all, and the four texts follow in the order
    // of their lengths, except that title and template come last. The tables and the link tag are
    // not written and have to be bound again.
    write_u32(out, LOOKUP_STATE_TAG);
    write_u32(out, STATE_CODE_PAGE);
    write_u32(out, m_first_state.word.length() * 2);
    write_u32(out, STATE_CODE_PAGE);
    write_u32(out, m_second_state.word.length() * 2);
    write_u32(out, m_title.length());
    write_u32(out, m_second_template.length());
    write_u32(out, uint32_t(m_level));
    write_u32(out, m_options);
    write_u32(out, uint32_t(m_first_state.selected));
    write_position(out, m_first_state.top);
    write_u32(out, uint32_t(m_second_state.selected));
    write_position(out, m_second_state.top);
    write_position(out, m_chosen);
    write_u32(out, uint32_t(m_identifier));
    write_units(out, m_first_state.word);
    write_units(out, m_second_state.word);
    write_units(out, m_title);
    write_units(out, m_second_template);
    out.write_varint(0); // a reserved text, none
    // The texts may end between four-byte boundaries; restore_state skips up to the next boundary
    // in the same way.
    out.pad_to(4);
    return out.is_ok();
}

bool LookupList::restore_state(ByteStream& in)
{
    // A refused state puts the cursor back here. The members are assigned only after the checks
    // have passed, so the list is unchanged in that case too.
    const uint32_t start = in.cursor();
    StateReader r {in};
    auto fail = [&]() {
        in.set_cursor(start);
        return false;
    };
    // The kind of state expected depends on what is bound, so the list has to be bound to the same
    // kind of source before this call.
    if (m_result) {
        if (in.remaining() < RESULT_STATE_MINIMUM || r.u32() != LOOKUP_STATE_TAG)
            return fail();
        const int32_t level = int32_t(r.u32());
        const uint32_t count = r.u32();
        const uint32_t title_length = r.u32();
        const uint32_t options = r.u32();
        // The count has to match the bound set before it is used to size the vectors, which also
        // keeps a wrong number from asking for a large allocation.
        if (!r.ok || count != m_result->marked_levels() + 1 || m_levels.size() != count)
            return fail();
        std::vector<LookupLevel> levels(count);
        std::vector<std::pair<uint32_t, uint32_t>> words(count);
        for (uint32_t i = 0; i < count; ++i) {
            levels[i].top = r.position();
            levels[i].chosen = r.position();
            levels[i].selected = int32_t(r.u32());
            words[i].first = r.u32();
            words[i].second = r.u32();
        }
        const int32_t identifier = int32_t(r.u32());
        SharedWString title = r.units(title_length);
        for (uint32_t i = 0; i < count && r.ok; ++i)
            levels[i].word = r.word(words[i].first, words[i].second);
        if (!r.ok || level < 0 || level >= int32_t(count))
            return fail();
        while (in.cursor() % 4 && in.remaining())
            (void)in.skip(1);
        m_levels = std::move(levels);
        m_title = title;
        m_options = options;
        m_identifier = identifier;
        // The set takes the restored choices, from the first level down.
        for (uint32_t i = 0; i + 1 < count; ++i) {
            // A level saved without a choice must not keep one the set still has from before, so
            // its filter is cleared.
            if (valid(m_levels[i].chosen))
                m_result->choose(i, m_levels[i].chosen);
            else if (valid(m_result->chosen(i)))
                m_result->clear_filter(i, 0);
        }
        select_level(level);
        return true;
    }
    if (in.remaining() < TABLE_STATE_MINIMUM || r.u32() != LOOKUP_STATE_TAG)
        return fail();
    const uint32_t cp1 = r.u32(), len1 = r.u32(), cp2 = r.u32(), len2 = r.u32();
    const uint32_t title_length = r.u32(), second_length = r.u32();
    const int32_t level = int32_t(r.u32());
    const uint32_t options = r.u32();
    LookupLevel first, second;
    first.selected = int32_t(r.u32());
    first.top = r.position();
    second.selected = int32_t(r.u32());
    second.top = r.position();
    const IndexPosition chosen = r.position();
    const int32_t identifier = int32_t(r.u32());
    first.word = r.word(cp1, len1);
    second.word = r.word(cp2, len2);
    SharedWString title = r.units(title_length);
    SharedWString second_template = r.units(second_length);
    uint32_t reserved = 0;
    // Levels 0, 1 and 2 are the ones the table bindings use. The reserved text is skipped by its
    // length, so a state that has one can still be read.
    if (!r.ok || !in.read_varint(reserved) || reserved > in.remaining()
        || (level != 0 && level != 1 && level != 2))
        return fail();
    (void)in.skip(reserved);
    while (in.cursor() % 4 && in.remaining())
        (void)in.skip(1);
    m_first_state = first;
    m_second_state = second;
    m_title = title;
    m_second_template = second_template;
    m_options = options;
    m_identifier = identifier;
    m_chosen = chosen;
    select_level(level);
    // The group is not saved; go_down reads it again from the chosen entry. It also resets the top
    // and selection of the second level, so the restored values are kept aside and put back after
    // it.
    if (level == 2 && !m_fixed_second) {
        const IndexPosition top = m_second_state.top;
        const int32_t selected = m_second_state.selected;
        IndexPosition single;
        m_level = 1;
        (void)go_down(chosen, single);
        m_second_state.top = top;
        m_second_state.selected = selected;
        // A choice with a single matching entry has no list of its own to show, as open_position
        // would have opened it at once, so the list returns to the first table.
        if (valid(single)) {
            m_group.clear();
            m_first_reader.reset();
            select_level(1);
        }
    }
    return true;
}

} // namespace quil
