// Markers, bullets, word lists and the display commands of list pages.
#include "browser/list_pages.h"

#include "core/text/text_utils.h"
#include "database/object_database.h"
#include "database/page_document.h"
#include "resources/string_ids.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// One shared empty string, so that ViewCommand::text can hand out a reference even when the
// argument is absent.
const SharedWString& empty_text()
{
    static const SharedWString empty;
    return empty;
}

// The 64-bit parameter takes signed entries and unsigned table numbers alike, and lets a negative
// one be negated without overflow: -1 becomes "&-1". Only 32 bits of the magnitude are written.
bool append_field(SharedWString& out, int64_t n)
{
    if (!out.append_chars(u"&", 1))
        return false;
    if (n < 0)
        return out.append_chars(u"-", 1) && out.append_unsigned(uint32_t(-n));
    return out.append_unsigned(uint32_t(n));
}

// An empty text still writes its "&", so the field keeps its place: a query marker with no
// statement ends in "&0&0&", which still splits into the four fields its reader asks for.
bool append_text_field(SharedWString& out, const SharedWString& text)
{
    return out.append_chars(u"&", 1) && (text.is_empty() || out.append(text));
}

bool decimal(const char16_t* p, uint32_t n, int64_t& out)
{
    // Eleven characters are the length of "-2147483648", the longest 32-bit value. Eleven digits
    // cannot overflow the 64-bit sum, so the range is tested once at the end; out may therefore
    // have been written although the result is false.
    if (n == 0 || n > 11)
        return false;
    bool negative = p[0] == u'-';
    uint32_t i = negative ? 1 : 0;
    if (i == n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < u'0' || p[i] > u'9')
            return false;
        v = v * 10 + (p[i] - u'0');
    }
    out = negative ? -v : v;
    return out >= INT32_MIN && out <= INT32_MAX;
}

// A marker name cut at its "&"s: the word first, then the fields.
std::vector<SharedWString> fields_of(const SharedWString& name)
{
    // At least one field is pushed before the loop returns, so the readers may look at f[0]
    // without testing the size. Two adjacent "&"s give an empty field between them, which keeps
    // later fields at their index.
    std::vector<SharedWString> out;
    uint32_t from = 0;
    for (;;) {
        uint32_t at = 0;
        const bool more = name.find_char(u'&', at, from);
        SharedWString field;
        field.assign_between(name, from, more ? at : name.length());
        out.push_back(field);
        if (!more)
            return out;
        from = at + 1;
    }
}

bool number_field(const SharedWString& field, int64_t& out)
{
    return decimal(field.chars(), field.length(), out);
}

bool is_word(const SharedWString& field, const char16_t* word)
{
    const uint32_t n = uint32_t(std::char_traits<char16_t>::length(word));
    return field.length() == n && std::equal(word, word + n, field.chars());
}

// The rest of a marker's fields from k on, joined again by "&" (a filter
// may hold "&" itself).
SharedWString rest_of(const std::vector<SharedWString>& fields, size_t k)
{
    // With k at or past the end the result is empty, which is how a marker without a filter reads.
    // For the fields "qstindex", "3", "a", "b" and k = 2 it gives "a&b".
    SharedWString out;
    for (size_t i = k; i < fields.size(); ++i) {
        if (i > k)
            (void)out.append_chars(u"&", 1);
        (void)out.append(fields[i]);
    }
    return out;
}

} // namespace

// ---- commands ----

bool ViewCommand::number(size_t n, int32_t& out) const
{
    // The argument must both be flagged numeric and parse as a 32-bit decimal. On failure out is
    // left alone, and callers rely on that to keep the default they set beforehand.
    int64_t v = 0;
    if (!has(n) || !arguments[n].numeric || !number_field(arguments[n].text, v))
        return false;
    out = int32_t(v);
    return true;
}

// Gives the text of a numeric argument too, so a caller that must tell the two apart checks the
// numeric flag itself. The reference lasts only as long as the command's arguments do.
const SharedWString& ViewCommand::text(size_t n) const
{
    return has(n) ? arguments[n].text : empty_text();
}

// ---- markers ----

bool write_index_marker(const IndexListMarker& m, SharedWString& out)
{
    out = SharedWString(m.ideogram ? u"$qstideo" : u"$qstindex");
    if (!append_field(out, m.table))
        return false;
    // The second table and its field go out as a pair because the reader accepts them only
    // together, and the entry follows only when it is not negative. Table 3, second table 3, field
    // 2, no entry and filter "ab*" give "$qstindex&3&3&2&ab*".
    if (m.second_table != NO_INDEX_TABLE) {
        if (!append_field(out, m.second_table) || !append_field(out, m.field))
            return false;
        if (m.entry >= 0 && !append_field(out, m.entry))
            return false;
    }
    return m.filter.is_empty() || append_text_field(out, m.filter);
}

// There is no field for combined itself: a plain query writes 0 for both icon and flag, and the
// reader calls the query combined when either is not 0. The statement is coded because it must
// stay one field; the filter can go out as it is, since the reader joins everything after the
// statement.
bool write_query_marker(const QueryListMarker& m, SharedWString& out)
{
    out = SharedWString(u"$qstsql");
    SharedWString statement = m.statement;
    if (!append_field(out, m.combined ? m.bullet_icon : 0)
        || !append_field(out, m.combined && m.bullet_flag ? 1 : 0)
        || (!statement.is_empty() && !statement.url_code(true, true))
        || !append_text_field(out, statement))
        return false;
    return m.filter.is_empty() || append_text_field(out, m.filter);
}

bool write_word_list_marker(uint16_t language_id, SharedWString& out)
{
    out = SharedWString(u"$qstwordlist");
    return append_field(out, primary_language(language_id));
}

bool write_search_history_marker(SharedWString& out)
{
    out = SharedWString(u"$qstsearchhistory");
    // The constructor reports no failure, so the length shows whether the text was stored:
    // "$qstsearchhistory" has 17 characters. Change the number with the word.
    return out.length() == 17;
}

// Expects the name without the "$" that the writer puts in front, as the other readers here do.
// The output is reset first, so after a false result it may hold defaults or only some of the
// fields.
bool read_index_marker(const SharedWString& name, IndexListMarker& out)
{
    std::vector<SharedWString> f = fields_of(name);
    out = IndexListMarker();
    out.ideogram = is_word(f[0], u"qstideo");
    if ((!out.ideogram && !is_word(f[0], u"qstindex")) || f.size() < 2)
        return false;
    int64_t v[4] = {};
    if (!number_field(f[1], v[0]) || v[0] < 0 || v[0] > int64_t(NO_INDEX_TABLE))
        return false;
    out.table = uint32_t(v[0]);
    // k is the index of the first field that belongs to the filter; it moves on as numeric fields
    // are consumed. In "qstindex&3&ab*" field 2 is no number, so k stays 2 and the filter is
    // "ab*".
    size_t k = 2;
    // A second table comes with its field and maybe an entry.
    if (f.size() >= 4 && number_field(f[2], v[1]) && number_field(f[3], v[2])) {
        if (v[1] < 0 || v[1] > int64_t(NO_INDEX_TABLE))
            return false;
        out.second_table = uint32_t(v[1]);
        out.field = int32_t(v[2]);
        k = 4;
        // The entry is optional: a fifth field that is not a number is left for the filter.
        // "qstindex&3&3&2&7&ab" gives entry 7 and filter "ab".
        if (f.size() >= 5 && number_field(f[4], v[3])) {
            out.entry = int32_t(v[3]);
            k = 5;
        }
    }
    out.filter = rest_of(f, k);
    return true;
}

// Takes the fields by fixed position: icon, flag, statement, then the filter as all the rest. The
// statement may be empty but its field must be there, hence at least four fields.
bool read_query_marker(const SharedWString& name, QueryListMarker& out)
{
    std::vector<SharedWString> f = fields_of(name);
    out = QueryListMarker();
    int64_t icon = 0, flag = 0;
    if (!is_word(f[0], u"qstsql") || f.size() < 4 || !number_field(f[1], icon)
        || !number_field(f[2], flag))
        return false;
    out.bullet_icon = int32_t(icon);
    out.bullet_flag = flag != 0;
    out.combined = icon != 0 || flag != 0;
    out.statement = f[3];
    if (!out.statement.is_empty()
        && (!out.statement.make_unique() || !out.statement.url_code(false, true)))
        return false;
    out.filter = rest_of(f, 4);
    return true;
}

// Exactly two fields are allowed, as a word list has no filter. The number must lie in 1 to 0x3FF,
// a ten-bit value; 0 is refused because it stands for no language in word_list_command as well.
bool read_word_list_marker(const SharedWString& name, uint16_t& language_id)
{
    std::vector<SharedWString> f = fields_of(name);
    int64_t v = 0;
    if (!is_word(f[0], u"qstwordlist") || f.size() != 2 || !number_field(f[1], v) || v <= 0
        || v > 0x3FF)
        return false;
    language_id = uint16_t(v);
    return true;
}

// ---- bullets ----

int32_t bullet_icon(int32_t code)
{
    // Maps a bullet code to a picture number. BUL_BLUE and unknown codes share the default, so the
    // result is never 0, the value a query marker writes when it has no icon.
    switch (code) {
    case BUL_CROSS_RED:
        return 409;
    case BUL_CHECK_GREEN:
        return 404;
    case BUL_HOSPITAL:
        return 411;
    default:
        return 403;
    }
}

// The number is tried on the text whatever the argument's numeric flag says, so a quoted number
// works too. Keywords must match exactly, case included; anything else becomes BUL_BLUE rather
// than an error.
int32_t bullet_code_of(const ViewArgument& argument)
{
    int64_t v = 0;
    if (number_field(argument.text, v))
        return int32_t(v);
    struct Keyword {
        const char16_t* word;
        int32_t code;
    };
    static constexpr Keyword KEYWORDS[]
        = {{u"BUL_CROSS_RED", BUL_CROSS_RED}, {u"BUL_CHECK_GREEN", BUL_CHECK_GREEN},
            {u"BUL_BLUE", BUL_BLUE}, {u"BUL_HOSPITAL", BUL_HOSPITAL}};
    for (const Keyword& k : KEYWORDS)
        if (is_word(argument.text, k.word))
            return k.code;
    return BUL_BLUE;
}

// ---- word lists ----

bool make_title_redirect(const ViewCommand& command, TitleRedirect& out)
{
    // Argument 1 is skipped here because it is the language tag, which word_list_command reads.
    // With "go" as argument 2 and "orth" as argument 3 the link is
    // "oeb:redirect?title=go$table=orth"; without argument 3 the "$table=" part is left out.
    out = TitleRedirect();
    out.title = command.text(0);
    out.link = SharedWString(u"oeb:redirect?title=");
    if (!out.link.append(command.text(2)))
        return false;
    if (!command.text(3).is_empty()
        && (!out.link.append_chars(u"$table=", 7) || !out.link.append(command.text(3))))
        return false;
    int32_t number = -1;
    // An absent number keeps the default of TitleRedirect, but one that is present and not numeric
    // fails the whole command.
    if (command.has(4)) {
        if (!command.number(4, number))
            return false;
        out.number = number;
    }
    // The second text is kept only when it differs from the title. Left empty, it makes
    // add_word_to_list leave the "formatted" column of the row unset.
    const SharedWString& second = command.text(5);
    if (!(second.length() == out.title.length() && second.compare(out.title, false) == 0))
        out.second_text = second;
    out.extra = command.text(6);
    return true;
}

bool word_list_table_name(uint16_t language_id, SharedWString& out)
{
    uint32_t length = 0;
    const char16_t* tag = language_tag_from_id(language_id, length);
    if (!tag || length == 0)
        return false;
    out = SharedWString(u"wl_");
    return out.append_chars(tag, length);
}

// Finds the language's table or creates it, then adds whichever columns are missing, so a table
// that has only some of them is completed. After a failure partway the columns already added stay,
// and the next call carries on from there. The type of an existing column is not checked.
DbTable* open_word_list_table(ObjectDatabase& database, uint16_t language_id)
{
    SharedWString name;
    if (!word_list_table_name(language_id, name))
        return nullptr;
    int32_t index = database.find_table(name);
    if (index < 0)
        index = database.create_table(name);
    DbTable* table = index >= 0 ? database.table(index) : nullptr;
    if (!table)
        return nullptr;
    struct Column {
        const char16_t* name;
        uint32_t type;
    };
    static constexpr Column COLUMNS[] = {
        {u"orth", 0}, {u"dict", 6}, {u"icon", 5}, {u"formatted", 0}, {u"ent", 2}, {u"shortid", 0}};
    for (const Column& c : COLUMNS) {
        SharedWString column = SharedWString(c.name);
        if (table->find_column(column) < 0 && table->add_column(column, c.type) < 0)
            return nullptr;
    }
    return table;
}

WordAdd add_word_to_list(DbTable& table, const TitleRedirect& word)
{
    auto column = [&](const char16_t* name) { return table.find_column(SharedWString(name)); };
    const int32_t orth = column(u"orth");
    if (orth < 0)
        return WordAdd::failed;
    // A linear walk over all rows, ended by a negative row number. A word already there is
    // reported as present and its row is not updated with the new link or texts.
    for (int32_t r = table.first_row(); r >= 0; r = table.next_row(r)) {
        const SharedWString& have = table.get_text(r, orth);
        if (have.length() == word.title.length() && have.compare(word.title, false) == 0)
            return WordAdd::present;
    }
    // set_text and set_int return true on failure, the reverse of most functions here, so a true
    // result leads to the failed outcome.
    const int32_t r = table.add_row();
    if (r < 0 || table.set_text(r, orth, word.title))
        return WordAdd::failed;
    // Only "orth" is required. The other columns may be missing, in which case their index is
    // negative and their value is skipped without failing the add.
    const int32_t dict = column(u"dict");
    const int32_t formatted = column(u"formatted");
    const int32_t ent = column(u"ent");
    const int32_t shortid = column(u"shortid");
    bool failed = (dict >= 0 && table.set_text(r, dict, word.link))
        || (formatted >= 0 && !word.second_text.is_empty()
            && table.set_text(r, formatted, word.second_text))
        || (ent >= 0 && word.number >= 0 && table.set_int(r, ent, uint32_t(word.number)))
        || (shortid >= 0 && !word.extra.is_empty() && table.set_text(r, shortid, word.extra));
    // The row is taken out again because its "orth" is already set: left in place, it would make
    // the next attempt report the word as present although its other fields are incomplete.
    if (failed) {
        table.delete_row(r);
        return WordAdd::failed;
    }
    return WordAdd::added;
}

// ---- the display commands ----

int64_t position_of_text(ListPageHost& host, const SharedWString& text)
{
    if (text.is_empty())
        return host.current_page_offset();
    return host.target_offset(text, 0);
}

namespace {

// The list's position: a number as it is, else the position of its text.
int64_t position_of(ListPageHost& host, const ViewCommand& command, size_t n)
{
    // An absent argument is not numeric and has an empty text, so it ends up as the current page's
    // offset through position_of_text.
    int32_t number = 0;
    if (command.number(n, number))
        return number;
    return position_of_text(host, command.text(n));
}

// The flags argument: absent is 0; present it must be a number.
bool flags_of(const ViewCommand& command, size_t n, int32_t& flags)
{
    flags = 0;
    return !command.has(n) || command.number(n, flags);
}

// Turns the four index searches into one marker and one call of the host. The methods order their
// arguments differently, so each branch records where position, filter and flags sit, and the
// common end reads them from there.
bool index_command(ListPageHost& host, const ViewCommand& command)
{
    IndexListMarker marker;
    marker.ideogram = command.method == DC_IDEOGRAM_SEARCH;
    // The index: a target of kind 4, or the default table without one.
    marker.table = NO_INDEX_TABLE;
    if (!command.text(0).is_empty()) {
        const int32_t table = host.target_table(command.text(0), 4, -1);
        if (table < 0)
            return false;
        marker.table = uint32_t(table);
    }
    SharedWString row, second, start, condition;
    size_t position = 0, filter = 0, flags_at = 0;
    switch (command.method) {
    case DC_INDEX_SEARCH:
        row = command.text(1);
        start = command.text(2);
        position = 3, filter = 4, flags_at = 5;
        break;
    case DC_IDEOGRAM_SEARCH:
        row = command.text(1);
        position = 2, filter = 3, flags_at = 4;
        break;
    default: { // the filtered and conditional searches name a field of the index
        const size_t least = command.method == DC_COND_INDEX_SEARCH ? 3 : 2;
        if (command.arguments.size() < least)
            return false;
        // The field's lookup is given the index table found above, so that must be settled first.
        // The result packs two numbers, the table in the upper 16 bits and the field in the lower:
        // 0x00030002 is table 3, field 2. The negative test has to come before the split.
        const int32_t field = host.target_table(command.text(1), 5, int32_t(marker.table));
        if (field < 0)
            return false;
        marker.second_table = uint32_t(field) >> 16;
        marker.field = int32_t(uint32_t(field) & 0xFFFF);
        if (command.method == DC_COND_INDEX_SEARCH)
            condition = command.text(2);
        else
            row = command.text(2);
        second = command.text(3);
        start = command.text(4);
        position = 5, filter = 6, flags_at = 7;
        break;
    }
    }
    // Flags are checked before the host is called, so a command with malformed flags fails without
    // changing what is shown.
    int32_t flags = 0;
    if (!flags_of(command, flags_at, flags))
        return false;
    marker.filter = command.text(filter);
    return host.show_index_list(
        marker, start, condition, row, second, flags, position_of(host, command, position));
}

bool query_command(ListPageHost& host, const ViewCommand& command)
{
    QueryListMarker marker;
    SharedWString row;
    size_t position = 0, filter = 0;
    int32_t flags = 0;
    if (command.method == DC_SQL_SEARCH) {
        // Arguments of the wrong kind do not simply fail: the host is asked for the page view at
        // -1 and its answer is returned. The statement is required; the row text may be absent but
        // must not be numeric.
        if (!command.has(0) || command.arguments[0].numeric
            || (command.has(1) && command.arguments[1].numeric))
            return host.show_page_view(-1);
        marker.statement = command.text(0);
        row = command.text(1);
        position = 2, filter = 3;
        if (!flags_of(command, 4, flags))
            return false;
    } else {
        if (command.arguments.size() < 4 || command.arguments[2].numeric
            || (command.has(4) && command.arguments[4].numeric))
            return host.show_page_view(-1);
        marker.bullet_icon = bullet_icon(bullet_code_of(command.arguments[0]));
        marker.bullet_flag = is_word(command.text(1), u"true");
        marker.statement = command.text(2);
        // The condition travels inside the statement behind a marker word: "S" with condition "C"
        // becomes "S __qst_bwhere C". The 14 counts both spaces and must follow any change of the
        // word.
        if (!command.text(3).is_empty()
            && (!marker.statement.append_chars(u" __qst_bwhere ", 14)
                || !marker.statement.append(command.text(3))))
            return false;
        row = command.text(4);
        // This form has no flags argument, so flags stay 0.
        position = 5, filter = 6;
    }
    marker.filter = command.text(filter);
    return host.show_query_list(marker, row, flags, position_of(host, command, position));
}

bool word_list_command(ListPageHost& host, const ViewCommand& command)
{
    const bool adding = command.method != DC_DISPLAY_WORDLIST;
    // The adding commands put the word first and the tag second; the display command has only the
    // tag. A missing tag falls back to the default language for display, but fails an add.
    const SharedWString& tag = adding ? command.text(1) : command.text(0);
    uint16_t language = 0;
    if (tag.is_empty()) {
        if (adding)
            return false;
        language = host.default_language();
    } else {
        // Tags are looked up in lower case ("en-US" as "en-us").
        std::u16string lower(tag.chars(), tag.length());
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
        language = language_id_from_tag(lower.data(), uint32_t(lower.size()));
    }
    // Lists are kept per primary language, the same reduction write_word_list_marker applies, so
    // the table and the marker agree on the language.
    language = primary_language(language);
    if (language == 0)
        return false;
    // The kind must be tested before the cast below, which is unchecked: only a document of kind 1
    // is treated as an ObjectDatabase.
    PageDocument* document = host.document();
    if (!document || document->document_kind() != 1)
        return false;
    auto* database = static_cast<ObjectDatabase*>(document);
    DbTable* table = open_word_list_table(*database, language);
    if (!table)
        return false;
    // An add command with an empty word just shows the list. The -1 takes the place of a message's
    // string number.
    if (!adding || command.text(0).is_empty())
        return host.show_word_list(language, nullptr, -1);
    TitleRedirect word;
    if (!make_title_redirect(command, word))
        return false;
    if (host.word_lists_read_only())
        return host.show_word_list(language, nullptr, int32_t(STR_THIS_WORD_LIST_IS_READ));
    // Only a newly added word is passed on to the host. It points to a local, so the host must not
    // keep the pointer after the call.
    switch (add_word_to_list(*table, word)) {
    case WordAdd::added:
        return host.show_word_list(language, &word, int32_t(STR_THE_WORD_HAS_BEEN_ADDED));
    case WordAdd::present:
        return host.show_word_list(language, nullptr, int32_t(STR_THIS_WORD_IS_ALREADY_IN));
    default:
        return false;
    }
}

} // namespace

// Picks the handler by method and returns the host's answer; an unknown method gives false without
// any call to the host.
bool run_display_command(ListPageHost& host, const ViewCommand& command)
{
    switch (command.method) {
    // A negative offset for "toc" is raised to 0, so the command then opens the page view at
    // position 0.
    case DC_GOTO_TOC:
        return host.show_page_view(
            std::max<int64_t>(host.target_offset(SharedWString(u"toc"), 2), 0));
    case DC_GOTO_POSITION: {
        int32_t position = -1;
        return host.show_page_view(command.number(0, position) ? position : -1);
    }
    case DC_INDEX_SEARCH:
    case DC_FILTERED_INDEX_SEARCH:
    case DC_COND_INDEX_SEARCH:
    case DC_IDEOGRAM_SEARCH:
        return index_command(host, command);
    case DC_SQL_SEARCH:
    case DC_SQL_BULLET_SEARCH:
        return query_command(host, command);
    case DC_DISPLAY_WORDLIST:
    case DC_ADD_TO_WORDLIST:
    case DC_ADD_ENTRY_TO_WORDLIST:
        return word_list_command(host, command);
    case DC_DISPLAY_SEARCH_HISTORY:
        return host.show_search_history();
    case DC_SHOW:
        if (command.object != DC_AUDIO_OBJECT)
            return false;
        // Without a position argument the audio page gets -1, not the current page's offset that
        // position_of would supply, hence the test before the call.
        return host.show_audio_page(
            command.text(0), command.has(1) ? position_of(host, command, 1) : -1);
    default:
        return false;
    }
}

} // namespace quil
