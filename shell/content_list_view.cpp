// The content list: its columns and their settings, the cell texts and
// comparisons of the column kinds, the cells' stars and link icons, the
// column chooser, clicks and keys for the owner, and the three ways the rows
// are rebuilt (refilter, search, load_xml).
#include "shell/content_list_view.h"

#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "core/time/date_time.h"
#include "platform/ui/menu/menu_system.h"
#include "resources/string_table.h"
#include "services/book_entry.h"
#include "services/library_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace quil {

using namespace platform;

namespace {

// Both draw_cell() and on_click() know the rating column by this field key and not by its id or
// position.
constexpr char16_t RATING_KEY[] = u"Rating";
constexpr char16_t CURRENCY_KEY[] = u"Currency";
constexpr char16_t HREF[] = u"href";
// It bounds both the stars painted and the zones a click can hit, so 0 to 5 are the values a click
// can set.
constexpr int32_t MAX_RATING = 5;
constexpr uint32_t VK_APPS = 0x5D;

// The row images of every content list: empty, the "updated" dot, then the
// six frames of an update's turning arrows.
constexpr uint32_t ROW_IMAGES[] = {329, 330, 332, 333, 334, 335, 336, 331};

// Each row's id equals its place in the table. save_widths() and on_click() index the table with a
// column id, so a row moved without its id would be read as another column. Row 0 is the title
// column, which the column chooser cannot hide.
constexpr ListViewColumn LIBRARY_COLUMNS[LIBRARY_COLUMN_COUNT] = {
    {0, 5395, u"Name", 350, true, 0, u"ColumnName"},
    {1, 5272, u"Author", 120, true, 0, u"ColumnAuthor"},
    {2, 5392, u"FileSize", 60, true, 5, u"ColumnFileSize"},
    {3, 5120, u"Rating", 90, true, 7, u"ColumnRating"},
    {4, 5397, u"Publisher", 120, false, 0, u"ColumnPublisher"},
    {5, 5393, u"Genre", 120, true, 0, u"ColumnGenre"},
    {6, 5274, u"LastReadDate", 90, true, 3, u"ColumnLastReadDate"},
    {7, 5273, u"DateAdded", 90, false, 3, u"ColumnPurchaseDate"},
    {8, 5398, u"PublishingDate", 90, false, 3, u"ColumnPubDate"},
    {9, 5399, u"ReadingTime", 80, true, 2, u"ColumnReadingTime"},
    {10, 5400, u"ReadCount", 50, true, 1, u"ColumnReadCount"},
    {11, 5401, u"Language", 100, false, 0, u"ColumnLanguage"},
    {12, 5402, u"Isbn", 80, false, 0, u"ColumnISBN"},
    {13, 5403, u"Abstract", 150, false, 0, u"ColumnAbstract"},
};

std::u16string units(const String& s)
{
    return utf16_of(s);
}

// A value's leading decimal digits (after blanks) as an unsigned number.
double unsigned_value(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    // "12 KB" gives 12, and text without leading digits, such as "-3", gives 0. A double takes
    // long runs of digits without integer overflow.
    double value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10 + (text[i] - u'0');
    return value;
}

// A value as a decimal integer: blanks, a sign, then digits (saturating).
int64_t integer_value(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    int64_t value = 0;
    // The cap is applied at every digit, so value * 10 never gets near the limit of int64_t. The
    // sign comes last: "-12x" gives -12, and a long run of digits stops at INT32_MAX.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), INT32_MAX);
    return negative ? -value : value;
}

// A currency value with "," read as "." (strtod over the ASCII digits).
double real_value(const std::u16string& text)
{
    std::string ascii;
    // "12,50" becomes "12.50" and reads as 12.5. The first unit outside ASCII ends the number, so
    // a currency sign after the digits is dropped, while one before them leaves nothing to read
    // and gives 0.
    for (char16_t c : text) {
        if (c == u',')
            ascii += '.';
        else if (c < 0x80)
            ascii += char(c);
        else
            break;
    }
    const double v = std::strtod(ascii.c_str(), nullptr);
    // strtod also accepts words such as "nan" and "inf". A NaN would compare as equal to every
    // number and spoil the sort order, so both become 0.
    return std::isfinite(v) ? v : 0;
}

int32_t sign_of(double a, double b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

String number_text(int64_t n)
{
    String s(u"");
    s.append_int(n);
    s.select_all();
    return s;
}

// ASCII letters folded, everything else as it stands.
std::u16string folded(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return s;
}

// Whether the text holds the wanted text (its letters A to Z folded already),
// the text's letters folded as they are compared.
bool contains_folded(std::u16string_view text, std::u16string_view wanted)
{
    // This also keeps the sum in the loop below from running past the text. An empty wanted text
    // is found at once, in an empty text too.
    if (wanted.size() > text.size())
        return false;
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (size_t at = 0; at + wanted.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < wanted.size() && fold(text[at + i]) == wanted[i])
            ++i;
        if (i == wanted.size())
            return true;
    }
    return false;
}

bool begins_with_nocase(const String& path, const String& folder)
{
    // An empty folder name matches no path, whatever compare() would say of it.
    return !folder.is_empty() && path.compare(folder, true, false) == 0;
}

bool in_any_folder(const String& path, const std::vector<String>& folders)
{
    // An empty list of folders holds no path, so callers that mean "no restriction" test for that
    // themselves.
    return std::any_of(folders.begin(), folders.end(),
        [&](const String& f) { return begins_with_nocase(path, f); });
}

ContentListItem* content_item(ListViewItem* item)
{
    // Nothing is checked at run time: the rows of this list have to be ContentListItem objects,
    // which is what make_row() inserts. Null stays null.
    return static_cast<ContentListItem*>(item);
}

} // namespace

std::vector<String> split_folders(const String& folders)
{
    std::vector<String> out;
    std::u16string all = units(folders);
    size_t start = 0;
    // For "a;;b" the pieces start at 0, 2 and 3; the empty one at 2 is skipped, leaving "a" and
    // "b". The last round puts start past the end, which stops the loop.
    while (start <= all.size()) {
        size_t end = all.find(u';', start);
        if (end == std::u16string::npos)
            end = all.size();
        if (end > start)
            out.push_back(string_of(std::u16string_view(all).substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

std::vector<ListViewColumn> library_columns()
{
    // The caller gets a copy because widths and visible flags change while the program runs and
    // the table here is constant.
    return std::vector<ListViewColumn>(std::begin(LIBRARY_COLUMNS), std::end(LIBRARY_COLUMNS));
}

std::u16string cut_cell_text(std::u16string text)
{
    if (text.size() <= CELL_TEXT_LIMIT)
        return text;
    size_t keep = CELL_TEXT_LIMIT;
    // Never between the halves of a surrogate pair.
    if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
        --keep;
    return std::u16string(text, 0, keep);
}

namespace {

std::u16string cell_units(
    ColumnKind kind, const std::u16string& v, const std::u16string& currency, int64_t today)
{
    // Without this an empty value would read as the number 0 and show as "0" or "0 Minute".
    if (v.empty())
        return {};
    auto number = [](int64_t n) {
        const std::string digits = std::to_string(n);
        return std::u16string(digits.begin(), digits.end());
    };
    switch (kind) {
    case ColumnKind::text:
        return v;
    case ColumnKind::integer:
        return number(integer_value(v));
    case ColumnKind::duration: {
        const int64_t minutes = integer_value(v);
        // Up to 60 the text stays in minutes: 60 gives "60 Minutes", 61 gives 61 / 60 = "1 Hour"
        // and 125 gives "2 Hours". The part of an hour left over is not shown.
        const bool hours = minutes >= 61;
        const int64_t shown = hours ? minutes / 60 : minutes;
        std::u16string text = number(shown);
        text.append(hours ? u" Hour" : u" Minute");
        // The plural starts at 2, so a count of 0 reads "0 Minute".
        if (shown >= 2)
            text.push_back(u's');
        return text;
    }
    case ColumnKind::date: {
        // The value counts whole days, the same unit as today. Day 0 stands for no date and leaves
        // the cell empty.
        const int64_t day = integer_value(v);
        if (day == 0)
            return {};
        if (day == today)
            return u"Today";
        if (day == today - 1)
            return u"Yesterday";
        // The day number becomes milliseconds for DateTime. A day it cannot hold or format leaves
        // the cell empty instead of showing a wrong date.
        DateTime when(time_clip(double(day) * MS_PER_DAY));
        String s(u"");
        if (!when.is_valid() || !when.format(s, true, true, false, 2))
            return {};
        s.select_all();
        return units(s);
    }
    case ColumnKind::currency:
        // The code is compared without case. "5" shows as $5 for usd and with the euro sign behind
        // it for eur; with another code the bare value is shown.
        if (folded(currency) == u"usd")
            return std::u16string(1, u'$').append(v);
        if (folded(currency) == u"eur")
            return std::u16string(v).append(1, u'\u20AC');
        return v;
    case ColumnKind::file_size: {
        String s(u"");
        // The field counts kilobytes and the formatter takes bytes, so "12" is passed on as 12288.
        s.set_byte_size_text(uint64_t(unsigned_value(v)) * 1024);
        s.select_all();
        return units(s);
    }
    // A rating has no text: draw_cell() paints it as stars.
    case ColumnKind::none:
    case ColumnKind::rating:
        return {};
    }
    return {};
}

} // namespace

String format_cell(ColumnKind kind, const String& value, const String& currency, int64_t today)
{
    // The text is not cut here; ContentListItem::column_text() applies the length limit itself.
    return string_of(cell_units(kind, units(value), units(currency), today));
}

namespace {

ContentListItem::SortKey sort_key_of(ColumnKind kind, std::u16string value)
{
    // Only one half of the key is filled, the text or the number, and compare_keys() reads the
    // same half for that kind. A change to one of them has to be made in both.
    ContentListItem::SortKey key;
    if (kind == ColumnKind::text)
        key.text = folded(std::move(value));
    else if (kind == ColumnKind::currency)
        key.number = real_value(value);
    else if (kind != ColumnKind::none)
        key.number = unsigned_value(value);
    return key;
}

int32_t compare_keys(
    ColumnKind kind, const ContentListItem::SortKey& a, const ContentListItem::SortKey& b)
{
    switch (kind) {
    case ColumnKind::text: {
        // A value without text sorts after any text.
        if (a.text.empty() || b.text.empty())
            return a.text.empty() == b.text.empty() ? 0 : (a.text.empty() ? 1 : -1);
        // Unit by unit as numbers, as std::u16string::compare orders them:
        // the library's sorts compare this way millions of times.
        const size_t n = std::min(a.text.size(), b.text.size());
        const char16_t* x = a.text.data();
        const char16_t* y = b.text.data();
        for (size_t i = 0; i < n; ++i)
            if (x[i] != y[i])
                return x[i] < y[i] ? -1 : 1;
        // With all shared units equal the shorter text comes first: "abc" before "abcd".
        return a.text.size() == b.text.size() ? 0 : (a.text.size() < b.text.size() ? -1 : 1);
    }
    case ColumnKind::none:
        return 0;
    default:
        // Every kind but text and none is ordered by its number, so dates sort by day and not by
        // the words shown.
        return sign_of(a.number, b.number);
    }
}

} // namespace

int32_t compare_values(ColumnKind kind, const String& a, const String& b)
{
    // Both keys are built anew for each call. Rows being sorted go through sort_key() instead,
    // which keeps them.
    return compare_keys(kind, sort_key_of(kind, units(a)), sort_key_of(kind, units(b)));
}

// ---- ContentListItem ----

String ContentListItem::column_value(int32_t column)
{
    return string_of(column_units(column));
}

const std::u16string& ContentListItem::column_units(int32_t column)
{
    // A reference is returned, so a column without a key needs an empty text that outlives the
    // call.
    static const std::u16string none;
    const char16_t* key = m_list.column_data(column);
    return key ? value_units(key) : none;
}

const std::u16string& ContentListItem::value_units(std::u16string_view field_key)
{
    // The one buffer is written again at each call, so the reference returned lasts only until the
    // next value is read from this item. Copy it to hold two values at once.
    m_value = units(value(string_of(field_key)));
    return m_value;
}

std::u16string ContentListItem::column_text(int32_t column)
{
    const ColumnKind kind = m_list.column_kind(column);
    const int64_t today = m_list.today();
    // Only items that say their values keep still are cached. The bound on the column id keeps an
    // odd id from growing the cache without limit.
    const bool keep = keeps_values() && column >= 0 && column < 0x10000;
    if (keep) {
        // "Today" and "Yesterday" go out of date at the change of day, so the cells kept for
        // another day are all dropped.
        if (m_cells_day != today) {
            m_cells.clear();
            m_cells_day = today;
        }
        // An empty slot means "not worked out yet"; a cell whose text is empty is kept as a value
        // and not formatted again.
        if (size_t(column) < m_cells.size() && m_cells[size_t(column)])
            return *m_cells[size_t(column)];
    }
    // The currency is copied, not referred to: reading the column's own value next may overwrite
    // the same buffer.
    const std::u16string currency
        = kind == ColumnKind::currency ? value_units(CURRENCY_KEY) : std::u16string();
    std::u16string text = cut_cell_text(cell_units(kind, column_units(column), currency, today));
    if (keep) {
        // The cache grows to the highest column asked for, and the slots skipped on the way stay
        // unset.
        if (m_cells.size() <= size_t(column))
            m_cells.resize(size_t(column) + 1);
        m_cells[size_t(column)] = text;
    }
    return text;
}

void ContentListItem::values_changed()
{
    // Every change to a value has to come through here, or old cells, an old sort key and an order
    // that no longer holds would live on. The column -1 makes the next sort_key() work the key out
    // again.
    m_cells.clear();
    m_key_column = -1;
    m_list.forget_order();
}

const ContentListItem::SortKey& ContentListItem::sort_key(int32_t column)
{
    // Worked out once per sort rather than at each of a sort's comparisons.
    if (m_key_column != column || (!keeps_values() && m_key_sort != m_list.sort_count())) {
        // An item that keeps its values holds this key until another column is asked for or
        // values_changed() resets it. Any other item also renews it when the list's sort count has
        // moved on.
        m_key = sort_key_of(m_list.column_kind(column), column_units(column));
        m_key_sort = m_list.sort_count();
        m_key_column = column;
    }
    return m_key;
}

int32_t ContentListItem::compare(ListViewItem& other, int32_t column)
{
    auto& that = static_cast<ContentListItem&>(other);
    // The references to the two keys lie in two different items, so fetching the second does not
    // disturb the first. An item compared with itself gets the same key twice.
    return compare_keys(m_list.column_kind(column), sort_key(column), that.sort_key(column));
}

void ContentListItem::draw_cell(
    EmptyListView& list, int32_t column, DeviceContext& dc, const IntRect& cell)
{
    // The icon needs both a link and a text: a cell with an href but nothing to read shows no
    // icon.
    if (!column_attribute(column, String(HREF)).is_empty() && !column_text(column).empty())
        list.draw_link_icon(dc, cell);
    const char16_t* key = list.column_data(column);
    if (key && std::u16string_view(key) == RATING_KEY) {
        // A stored rating of 9 paints five stars and one of -1 paints none, so the drawing never
        // gets a count outside the range.
        const int64_t rating
            = std::clamp<int64_t>(integer_value(column_units(column)), 0, MAX_RATING);
        list.draw_stars(dc, cell, int32_t(rating));
    }
}

bool ContentListItem::matches(const String& text, const char16_t* field_key)
{
    // The folding is done here for a single test. search() folds once for all its rows and calls
    // matches_folded() directly, which relies on that.
    return matches_folded(folded(units(text)), field_key);
}

bool ContentListItem::matches_folded(std::u16string_view wanted, const char16_t* field_key)
{
    // Empty text matches every item, which is how clearing a search brings the rows back.
    if (wanted.empty())
        return true;
    // With a field key only that field counts, even if no column shows it.
    if (field_key)
        return contains_folded(value_units(field_key), wanted);
    // The whole table is searched and the visible flag is not looked at, so a row can match by the
    // text of a hidden column. Numbers, dates and ratings are left out.
    const ListViewColumn* table = m_list.column_table();
    for (int32_t i = 0; table && i < m_list.column_table_size(); ++i)
        if (table[i].kind == int32_t(ColumnKind::text) && table[i].field_key
            && contains_folded(value_units(table[i].field_key), wanted))
            return true;
    return false;
}

// ---- LibraryListItem ----

namespace {

// The field keys a library row answers, in the order they are tried.
constexpr const char16_t* LIBRARY_FIELDS[] = {u"Name", u"Author", u"Genre", u"Publisher",
    u"Language", u"Isbn", u"Abstract", u"File", u"Rating", u"FileSize", u"LastReadDate",
    u"DateAdded", u"PublishingDate", u"ReadingTime", u"ReadCount", u"Type", u"Guid", u"BookID"};

} // namespace

// The order has to follow LIBRARY_FIELDS, because an index found there is cast straight to this
// type. The static_assert in value() compares only the counts, so two swapped entries would build
// and return each other's values.
enum class LibraryListItem::Field : uint8_t {
    name,
    author,
    genre,
    publisher,
    language,
    isbn,
    abstract_text,
    file,
    rating,
    file_size,
    last_read,
    date_added,
    publishing_date,
    reading_time,
    read_count,
    type,
    guid,
    book_id,
    none
};

String LibraryListItem::value(const String& key)
{
    static_assert(std::size(LIBRARY_FIELDS) == size_t(Field::none));
    size_t f = 0;
    // A key not in the table ends the loop at the table's size, which is Field::none and yields an
    // empty text.
    while (f < std::size(LIBRARY_FIELDS) && !key.equals_text_nocase(LIBRARY_FIELDS[f]))
        ++f;
    return field_value(Field(f));
}

const std::u16string& LibraryListItem::value_units(std::u16string_view field_key)
{
    // The key's units with ASCII letters folded, as equals_text_nocase
    // compares them, without making a String of the key for each of the
    // library's sort keys, cells and searches; a key holding surrogates
    // goes the String's way, which reads their pairs as one character.
    size_t f = 0;
    bool surrogates = false;
    for (char16_t c : field_key)
        surrogates = surrogates || (c >= 0xD800 && c <= 0xDFFF);
    if (surrogates) {
        m_units = units(value(string_of(field_key)));
        return m_units;
    }
    for (; f < std::size(LIBRARY_FIELDS); ++f) {
        const char16_t* name = LIBRARY_FIELDS[f];
        size_t i = 0;
        // The test of name[i] stops at the name's closing zero, so a longer key does not read past
        // it.
        while (i < field_key.size() && name[i] && ascii_lower(field_key[i]) == ascii_lower(name[i]))
            ++i;
        // Both have to end together. The key "FileSize" against the name "File" stops at 4 with
        // the name used up but not the key, and the search goes on.
        if (i == field_key.size() && !name[i])
            break;
    }
    // No match leaves f at the table's size, so field_value() gets Field::none. The reference
    // returned holds until the next call on this item.
    m_units = units(field_value(Field(f)));
    return m_units;
}

String LibraryListItem::field_value(Field field)
{
    // The getters' results are dropped: out starts as an empty text, and what the getter leaves in
    // it is the value.
    String out(u"");
    switch (field) {
    case Field::name:
        (void)m_entry.title(out);
        break;
    case Field::author:
        (void)m_entry.author(out);
        break;
    case Field::genre:
        (void)m_entry.genre(out);
        break;
    case Field::publisher:
        (void)m_entry.publisher(out);
        break;
    case Field::language:
        (void)m_entry.language_tag(out);
        break;
    case Field::isbn:
        (void)m_entry.isbn(out);
        break;
    case Field::abstract_text:
        (void)m_entry.abstract_text(out);
        break;
    case Field::file:
        (void)m_entry.get_path(out);
        break;
    case Field::rating:
        out = number_text(m_entry.rating());
        break;
    case Field::file_size:
        out = number_text(m_entry.file_size_kb());
        break;
    case Field::last_read:
        // The entry's time is in seconds and a date cell counts days of 86400 seconds, so 90000
        // becomes day 1. The time of day is lost, and two readings on one day sort as equal.
        out = number_text(m_entry.last_read() / 86400);
        break;
    case Field::date_added:
        out = number_text(m_entry.date_added() / 86400);
        break;
    case Field::publishing_date:
        // Passed on without the division by 86400 that the two dates above need.
        out = number_text(m_entry.publishing_date());
        break;
    case Field::reading_time:
        out = number_text(m_entry.reading_time());
        break;
    case Field::read_count:
        out = number_text(m_entry.read_count());
        break;
    case Field::type:
        out = number_text(m_entry.kind());
        break;
    case Field::guid:
        (void)m_entry.guid(out);
        break;
    case Field::book_id:
        (void)m_entry.book_id(out);
        break;
    case Field::none:
        break;
    }
    out.select_all();
    return out;
}

void LibraryListItem::set_text(const String& key, const String& text)
{
    // This drops the kept cells and key before the entry changes. They are filled again only on
    // the next read, so the order does no harm as long as nothing reads in between.
    values_changed();
    // Keys are compared without case, and one not listed changes nothing in the entry. "Cover" can
    // be set here but is no field of value(); it is read back through attribute().
    auto is = [&](const char16_t* name) { return key.equals_text_nocase(name); };
    if (is(u"Name"))
        (void)m_entry.set_title(text, true);
    else if (is(u"Author"))
        (void)m_entry.set_author(text);
    else if (is(u"Genre"))
        (void)m_entry.set_genre(text);
    else if (is(u"Publisher"))
        (void)m_entry.set_publisher(text);
    else if (is(u"Language"))
        (void)m_entry.set_language_tag(text);
    else if (is(u"Isbn"))
        (void)m_entry.set_isbn(text);
    else if (is(u"Abstract"))
        (void)m_entry.set_abstract(text);
    else if (is(u"Cover"))
        (void)m_entry.set_cover(text);
}

void LibraryListItem::set_integer(const String& key, int32_t value)
{
    values_changed();
    // Only these five fields take a number. A negative file size is stored as 0, since the cast to
    // unsigned would turn -1 into 4294967295.
    auto is = [&](const char16_t* name) { return key.equals_text_nocase(name); };
    if (is(u"Rating"))
        (void)m_entry.set_rating(value);
    else if (is(u"FileSize"))
        (void)m_entry.set_file_size(uint32_t(std::max(0, value)));
    else if (is(u"DateAdded"))
        (void)m_entry.set_date_added(value);
    else if (is(u"PublishingDate"))
        (void)m_entry.set_publishing_date(value);
    else if (is(u"ReadCount"))
        (void)m_entry.set_read_count(value);
}

String LibraryListItem::attribute(const String& element, const String& name, bool& found)
{
    String out(u"");
    // The cover is offered as if it were the href of a Cover element, so library rows and XML rows
    // answer the same question. The entry is asked only when both names fit.
    found = element.equals_text_nocase(u"Cover") && name.equals_text_nocase(u"href")
        && m_entry.cover(out);
    return out;
}

uint32_t LibraryListItem::size_kb()
{
    return m_entry.file_size_kb();
}

// ---- XmlListItem ----

namespace {

// The element's child element named key, without case; NO_NODE when none.
uint32_t child_named(const MarkupDocument& doc, uint32_t element, const String& key)
{
    // An invalid element or an empty key ends here, so callers can pass on what they have and test
    // only for NO_NODE.
    if (!doc.valid(element) || key.is_empty())
        return NO_NODE;
    return doc.child_element(element, key);
}

String text_of(const MarkupDocument& doc, uint32_t element)
{
    String out(u"");
    if (doc.valid(element) && doc.element_text(doc.node_unchecked(element), out, true)) {
        out.select_all();
        return out;
    }
    return String(u"");
}

// A node's value as UTF-16 units, read through one scratch text.
std::u16string node_units(const MarkupDocument& doc, const MarkupNode& n, String& scratch)
{
    doc.load_value(n, scratch);
    // A value already in UTF-16 is copied directly, its byte length halved to count units; any
    // other form is converted.
    if (scratch.unit_kind() == UNIT_UTF16 && scratch.wide_data())
        return std::u16string(scratch.wide_data(), scratch.byte_length() / 2);
    return utf16_of(scratch);
}

// An element's text with its references decoded (its first text, as
// element_text reads it); only a text holding "&" goes the decoding way.
std::u16string element_units(const MarkupDocument& doc, uint32_t element, String& scratch)
{
    const MarkupNode& e = doc.node_unchecked(element);
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        const uint32_t c = e.child(i);
        // Child elements and other nodes before the text are passed over; the first text node
        // decides the result.
        if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_TEXT)
            continue;
        std::u16string raw = node_units(doc, doc.node_unchecked(c), scratch);
        // Without "&" there is no reference to decode, so the raw text is already the answer and
        // the second reading is saved.
        if (raw.find(u'&') == std::u16string::npos)
            return raw;
        return units(text_of(doc, element));
    }
    return {};
}

// Whether a name with its letters folded is the key, without case.
bool equals_folded(const std::u16string& name, std::u16string_view key)
{
    if (name.size() != key.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char16_t c = key[i] >= u'A' && key[i] <= u'Z' ? char16_t(key[i] + 32) : key[i];
        if (c != name[i])
            return false;
    }
    return true;
}

String attribute_of(const MarkupDocument& doc, uint32_t element, const String& name, bool& found)
{
    String out(u"");
    found = doc.valid(element) && doc.get_attribute(element, name, out, true);
    // A failed read returns a fresh empty text and not whatever may have been left in out.
    if (!found)
        return String(u"");
    out.select_all();
    return out;
}

} // namespace

XmlListItem::Field* XmlListItem::field(std::u16string_view key)
{
    // The element's children are read once, at the first question, and answered from memory after
    // that. The flag is set first, so an element that is not valid is not tried again each time.
    if (!m_fields_read) {
        m_fields_read = true;
        const MarkupDocument& doc = list().document();
        if (doc.valid(m_element)) {
            String scratch;
            const MarkupNode& e = doc.node_unchecked(m_element);
            for (uint32_t i = 0; i < e.child_count(); ++i) {
                const uint32_t c = e.child(i);
                if (!doc.valid(c) || doc.node_unchecked(c).kind != NODE_ELEMENT)
                    continue;
                std::u16string name = folded(node_units(doc, doc.node_unchecked(c), scratch));
                // The first child of a name wins: with two Author elements the second is ignored.
                // Names are stored folded, which equals_folded() depends on.
                if (std::none_of(m_fields.begin(), m_fields.end(),
                        [&](const Field& f) { return f.name == name; }))
                    m_fields.push_back({std::move(name), c, element_units(doc, c, scratch)});
            }
        }
    }
    // The pointer returned leads into m_fields and holds only until a field is added, as
    // set_text() may do.
    for (Field& f : m_fields)
        if (equals_folded(f.name, key))
            return &f;
    return nullptr;
}

const std::u16string& XmlListItem::value_units(std::u16string_view key)
{
    static const std::u16string none;
    const Field* f = field(key);
    return f ? f->text : none;
}

String XmlListItem::value(const String& key)
{
    return string_of(value_units(units(key)));
}

void XmlListItem::set_text(const String& key, const String& text)
{
    MarkupDocument& doc = list().document();
    // Nothing is changed for an item whose element is not valid, nor for an empty key.
    if (!doc.valid(m_element) || key.is_empty())
        return;
    uint32_t child = child_named(doc, m_element, key);
    // A field the element does not have yet is created, so setting a rating on an item without one
    // adds the Rating element.
    if (child == NO_NODE)
        child = doc.add_element(m_element, key, 0, 0, false);
    if (child != NO_NODE) {
        // An element without text gets a text node; one with a text has it replaced.
        String old;
        if (doc.element_text(doc.node_unchecked(child), old, false))
            (void)doc.set_text(child, text, true);
        else
            (void)doc.add_text(child, text, true);
        // The kept values follow.
        values_changed();
        String scratch;
        // The text is read back from the document and not copied from the argument, so the kept
        // field is what a fresh reading would give. If the fields had not been read before,
        // field() reads them now, with the new child among them.
        if (Field* f = field(units(key)))
            f->text = element_units(doc, f->element, scratch);
        else
            m_fields.push_back({folded(units(key)), child, element_units(doc, child, scratch)});
    }
}

void XmlListItem::set_integer(const String& key, int32_t value)
{
    // The document holds text only, so the number takes the same path, and the kept values are
    // renewed there.
    set_text(key, number_text(value));
}

String XmlListItem::attribute(const String& element, const String& name, bool& found)
{
    const MarkupDocument& doc = list().document();
    return attribute_of(doc, child_named(doc, m_element, element), name, found);
}

String XmlListItem::column_attribute(int32_t column, const String& name)
{
    const char16_t* key = list().column_data(column);
    if (!key)
        return String(u"");
    bool found = false;
    // The column's field key serves as the element name: the Name column asks for the attribute of
    // the item's Name child.
    return attribute(String(key), name, found);
}

uint32_t XmlListItem::size_kb()
{
    // The limit is applied while the value is still a double, since converting one too large for
    // uint32_t is undefined. Sizes beyond it count as 4294967295.
    return uint32_t(std::min(unsigned_value(value_units(u"FileSize")), 4294967295.0));
}

// ---- ContentListView ----

ContentListView::ContentListView(ContentListOwner& owner)
    : m_document(std::make_unique<MarkupDocument>())
    , m_owner(owner)
{
    set_row_colours(0xFFFFFF, CONTENT_LIST_ODD_ROW);
}

ContentListView::~ContentListView()
{
    // The rows go before the items they point at.
    if (window())
        clear();
    m_items.clear();
}

bool ContentListView::create(WindowHandle parent)
{
    // The control has to exist before images can be added to it. A failure ends here with nothing
    // further set up.
    if (!EmptyListView::create(parent, CONTENT_LIST_ID,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_VISIBLE, LVS_EX_FULLROWSELECT))
        return false;
    // An image that fails to load is passed over: the list is still created and usable without it.
    for (uint32_t icon : ROW_IMAGES)
        (void)add_icon_resource(icon);
    return true;
}

int64_t ContentListView::today() const
{
    // A day set in m_today takes the place of the clock; a negative value means that none is set.
    if (m_today >= 0)
        return m_today;
    DateTime now;
    now.set_now();
    // Rounding down gives whole days: 1.5 days of milliseconds is day 1. Date cells are compared
    // with this number for "Today" and "Yesterday".
    return int64_t(std::floor(now.value() / MS_PER_DAY));
}

void ContentListView::insert_column(ListViewColumn& column)
{
    if (column.id >= 0 && column.id < 0x10000) {
        if (m_kinds.size() <= size_t(column.id)) {
            // The vector is indexed by column id, not by position on screen. Ids skipped on the
            // way count as text until they are inserted.
            m_kinds.resize(size_t(column.id) + 1, ColumnKind::text);
            m_sections.resize(size_t(column.id) + 1, String(u""));
        }
        // The clamp keeps the cast inside the range the switches expect: a kind of 9 from a table
        // is stored as 7.
        m_kinds[size_t(column.id)] = ColumnKind(std::clamp(column.kind, 0, 7));
        m_sections[size_t(column.id)] = String(column.section ? column.section : u"");
    }
    EmptyListView::insert_column(column);
}

ColumnKind ContentListView::column_kind(int32_t column_id) const
{
    // An id that was never inserted counts as text, so its value would be shown as it stands.
    return column_id >= 0 && size_t(column_id) < m_kinds.size() ? m_kinds[size_t(column_id)]
                                                                : ColumnKind::text;
}

const String& ContentListView::column_section(int32_t column_id) const
{
    static const String none(u"");
    return column_id >= 0 && size_t(column_id) < m_sections.size() ? m_sections[size_t(column_id)]
                                                                   : none;
}

void ContentListView::show_column_chooser()
{
    ListViewColumn* table = column_table();
    if (!table)
        return;
    Menu menu;
    for (int32_t i = 0; i < column_table_size(); ++i) {
        const char16_t* title = string_table_text(table[i].title);
        // Command numbers run with the table's index, and toggle_column() subtracts
        // COLUMN_CHOOSER_FIRST to get it back. A title missing from the string table leaves the
        // label empty.
        MenuItem& item = menu.append(COLUMN_CHOOSER_FIRST + uint32_t(i), title ? title : u"");
        if (table[i].visible)
            item.state |= MFS_CHECKED;
        // The title column is shown but cannot be chosen, in line with toggle_column(), which
        // leaves index 0 as it is.
        if (i == 0)
            item.state |= MFS_GRAYED;
    }
    // The menu opens at the cursor for the owner's window. Nothing is toggled here: the choice
    // takes effect when toggle_column() is called with its command.
    IntPoint at;
    (void)get_cursor_pos(at);
    (void)track_popup_menu(menu, TPM_LEFTALIGN, at.x, at.y, m_owner.owner_window());
}

void ContentListView::add_item(std::unique_ptr<ContentListItem> item)
{
    // The last search never saw this item, so its result can no longer be used to skip items in
    // the next one.
    m_searched = false;
    // The list owns the item from here on. No row is made yet; the show methods and search() do
    // that.
    if (item)
        m_items.push_back(std::move(item));
}

void ContentListView::remove_item(ContentListItem* item)
{
    auto it = std::find_if(m_items.begin(), m_items.end(),
        [&](const std::unique_ptr<ContentListItem>& p) { return p.get() == item; });
    // A pointer that is not among the items, null included, changes nothing.
    if (it == m_items.end())
        return;
    // The row goes first because it points at the item, which is destroyed at the end of this
    // method.
    const int32_t row = find_item(item);
    if (row >= 0)
        (void)delete_row(row);
    // The last item takes its place.
    std::swap(*it, m_items.back());
    // The swap changes only the order of m_items. The other items stay at their addresses, so the
    // rows pointing at them still hold.
    m_items.pop_back();
}

ContentListItem* ContentListView::selected_content_item() const
{
    return content_item(selected_item());
}

void ContentListView::make_row(ContentListItem& item)
{
    // The row is added at the end wherever it belongs, so the order no longer counts as sorted
    // until resort() or resort_merging() has run.
    m_in_order = false;
    (void)insert_item(&item, row_count());
}

void ContentListView::show_all_items()
{
    m_searched = false;
    // No filter applies and the inserted flag is not looked at. load_xml() calls hide_all_rows()
    // first, so no item has a row at this point.
    for (auto& item : m_items)
        make_row(*item);
}

void ContentListView::hide_all_rows()
{
    m_searched = false;
    // The flags are cleared along with the rows. search() skips items marked as inserted, so a
    // flag left set would keep an item out of the list.
    for (auto& item : m_items)
        item->inserted = false;
    clear();
}

void ContentListView::redraw_shown_rows()
{
    const int32_t rows = row_count();
    for (int32_t row = 0; row < rows; ++row)
        refresh_row(row);
}

uint64_t ContentListView::total_size()
{
    // Only the rows on show are added up, not all items. The sum has 64 bits because a single size
    // may already fill 32.
    uint64_t total = 0;
    const int32_t rows = row_count();
    for (int32_t row = 0; row < rows; ++row)
        if (ListViewItem* item = item_at(row))
            total += content_item(item)->size_kb();
    return total;
}

bool ContentListView::passes(
    ContentListItem& item, const ContentListOwner::LibraryFilter* filter) const
{
    // Without a filter everything passes, and so does an item with no library entry, since there
    // is nothing to test it by.
    if (!filter)
        return true;
    BookEntry* entry = item.book_entry();
    if (!entry)
        return true;
    if (!entry->visible())
        return false;
    const int32_t kind = entry->kind();
    // Both ends belong to the range: 2 to 4 lets kinds 2, 3 and 4 through.
    if (kind < filter->first_kind || kind > filter->last_kind)
        return false;
    // An empty reading list or folder text places no restriction; one that is set has to hold as
    // well as the tests above.
    if (!filter->reading_list.is_empty() && !entry->in_reading_list(filter->reading_list))
        return false;
    if (!filter->folders.is_empty()) {
        String path;
        (void)entry->get_path(path);
        // The path has to lie in one of the folders, not in all of them.
        if (!in_any_folder(path, split_folders(filter->folders)))
            return false;
    }
    return true;
}

bool ContentListView::refilter(LibraryModel* library, int32_t first_kind, int32_t last_kind,
    const String& reading_list, const String& folders)
{
    // Drawing stays off through the whole rebuild; show_filtered() turns it on again at its end.
    set_redraw(false, false);
    // The rows go before the loop below destroys items that they point at.
    hide_all_rows();
    const std::vector<String> folder_list = split_folders(folders);
    // With no folders named the items stay as they are, and only the choice of rows is made anew.
    if (!folder_list.empty()) {
        // Going down from the end makes the swap work: the item moved into place i comes from a
        // higher index and was looked at already. Going up, it would be skipped.
        for (size_t i = m_items.size(); i-- > 0;) {
            ContentListItem& item = *m_items[i];
            BookEntry* entry = item.book_entry();
            // Subscriptions and items without an entry stay, because the library pass below puts
            // back only books.
            if (!entry || item.is_subscription())
                continue;
            String path;
            (void)entry->get_path(path);
            if (in_any_folder(path, folder_list)) {
                std::swap(m_items[i], m_items.back());
                m_items.pop_back();
            }
        }
        // The books of these folders were taken out above, so adding them from the library brings
        // in new ones without doubling the old. Pending folders are scanned first so that the
        // iterator can meet what they hold.
        if (library) {
            (void)library->scan_pending_folders();
            std::unique_ptr<LibraryIterator> it = library->iterate_all();
            for (BookEntry* entry = it ? it->first() : nullptr; entry; entry = it->next()) {
                String path;
                (void)entry->get_path(path);
                if (in_any_folder(path, folder_list))
                    add_item(std::make_unique<LibraryListItem>(*this, *entry));
            }
        }
    }
    show_filtered(first_kind, last_kind, reading_list, folders);
    return true;
}

void ContentListView::show_filtered(
    int32_t first_kind, int32_t last_kind, const String& reading_list, const String& folders)
{
    set_redraw(false, false);
    hide_all_rows();
    ContentListOwner::LibraryFilter filter;
    filter.first_kind = first_kind;
    filter.last_kind = last_kind;
    filter.reading_list = reading_list;
    filter.folders = folders;
    for (auto& item : m_items)
        if (passes(*item, &filter))
            make_row(*item);
    // Rows were added in the order of m_items, which the swaps in refilter() and remove_item() may
    // have mixed, so a sort is needed.
    resort();
    set_redraw(true, true);
}

bool ContentListView::search(const String& text, const char16_t* field_key)
{
    set_redraw(false, false);
    const std::u16string wanted = folded(units(text));
    bool changed = false;
    // The rows that go are deleted together rather than one by one.
    const int32_t rows = row_count();
    // One flag per row number, filled first and used in a single deletion, so the numbers do not
    // shift while the loop runs. The max() keeps a negative count from becoming a huge size.
    std::vector<bool> gone(size_t(std::max(0, rows)), false);
    for (int32_t row = rows - 1; row >= 0; --row) {
        ContentListItem* item = content_item(item_at(row));
        if (item && !item->matches_folded(wanted, field_key)) {
            gone[size_t(row)] = true;
            // The flag is cleared by hand, since the deletion below is given only row numbers and
            // not the items.
            item->inserted = false;
            // The second loop would test this item again although it has just failed; the mark
            // lets it be skipped there.
            item->left_by_search = true;
            changed = true;
        }
    }
    if (changed)
        (void)list_view_delete_items(window(), gone);
    const ContentListOwner::LibraryFilter* filter = m_owner.library_filter();
    // A text that holds the last one's (in the same field) finds nothing
    // among the items the last search left out, while no value changed and
    // no library filter applies: they need no second look.
    const bool narrower = m_searched && !filter && m_searched_field == field_key
        && wanted.find(m_searched_text) != std::u16string::npos;
    bool added = false;
    // This has to be read before the loop, because make_row() clears m_in_order with the first row
    // it adds.
    const bool kept_in_order = m_in_order;
    // Rows below this number were there before; those from it on are new. resort_merging() needs
    // that border.
    const int32_t kept = row_count();
    for (auto& item : m_items) {
        // The exchange stands first so that the mark is cleared for each item, whichever later
        // test ends the condition. Behind narrower it would be skipped and a mark would stay for a
        // later search.
        if (std::exchange(item->left_by_search, false) || narrower || item->inserted
            || !item->matches_folded(wanted, field_key) || !passes(*item, filter))
            continue;
        make_row(*item);
        added = changed = true;
    }
    m_searched = true;
    // Kept for the next search: after "ha" a search for "har" can use the short way, since any
    // text with "har" also holds "ha". A search for "hr" has to look at all items again.
    m_searched_text = wanted;
    // The pointer is kept and compared, not the text behind it. The same key at another address
    // only costs the short way, not a wrong result.
    m_searched_field = field_key;
    // Rows in sorted order whose values the items keep stay in order when
    // some go: sorting them again would give that same order.
    // Rows that came join the kept ones, still in order, by a merge.
    if (added && kept_in_order)
        resort_merging(kept);
    else if (added || !m_in_order)
        resort();
    // If the selected row was searched away, the first one left takes over, so the keys still have
    // an item to act on.
    if (row_count() > 0 && selected_row() < 0)
        select_row(0);
    set_redraw(true, changed);
    return true;
}

void ContentListView::remove_all_items()
{
    // The rows are cleared while the items they point at still exist.
    hide_all_rows();
    m_items.clear();
}

bool ContentListView::load_xml(const String& path, const String& item_element)
{
    String source = path;
    // A web address is loaded as given; any other path that is relative is resolved against the
    // program's own path, not the current directory.
    const bool web
        = path.starts_with_text_nocase(u"http:") || path.starts_with_text_nocase(u"https:");
    if (!web) {
        String base;
        program_file_path(base);
        (void)resolve_relative_path(source, base, true);
    }
    // The list is read into a document of its own: the rows shown point into
    // the one before, which stays until the new list has loaded.
    auto document = std::make_unique<MarkupDocument>();
    // With UTF-16 as the target, node_units() can copy values without converting them.
    document->set_target_code_page(CODEPAGE_UTF16);
    (void)document->load_file(source, PARSE_XML);
    document->remove_xml_declaration();
    // Until this point nothing of the list was changed, so after a failed load the old rows, items
    // and document are still in use.
    if (!document->status().ok())
        return false;
    // Rows, then items, then the document: each refers to the next, so they have to go in this
    // order.
    hide_all_rows();
    m_items.clear();
    m_document = std::move(document);
    m_source_path = source;
    const uint32_t root = m_document->first_element();
    // By now the old list is gone. A document without a root element leaves the list empty and
    // reports failure.
    if (root == NO_NODE)
        return false;
    const MarkupNode& r = m_document->node_unchecked(root);
    for (uint32_t i = 0; i < r.child_count(); ++i) {
        const uint32_t c = r.child(i);
        if (!m_document->valid(c))
            continue;
        const MarkupNode& e = m_document->node_unchecked(c);
        // Only direct children of the root are taken, and only those with the wanted name; deeper
        // elements are read later as fields of their item.
        if (e.kind == NODE_ELEMENT && m_document->value_equals(e, item_element))
            add_item(std::make_unique<XmlListItem>(*this, c));
    }
    show_all_items();
    return true;
}

// ---- notifications ----

void ContentListView::on_click(
    ListViewItem* item, int32_t column, const IntRect& cell, IntPoint point)
{
    ContentListItem* it = content_item(item);
    if (!it)
        return;
    // The link zone is a strip at the right edge of the cell, both ends included. The method goes
    // on afterwards, so a click there can also count for the rating.
    if (point.x >= cell.right - LINK_ZONE_WIDTH && point.x <= cell.right)
        m_owner.open_item_field(it, column);
    // The rating column's zones.
    ListViewColumn* table = column_table();
    // pos is the place on screen and id the place in the table; they differ once a column is
    // hidden. The rectangle needs the first, the field key the second.
    for (size_t pos = 0; table && pos < visible_columns().size(); ++pos) {
        const int32_t id = visible_columns()[pos];
        if (id < 0 || id >= column_table_size() || !table[id].field_key
            || std::u16string_view(table[id].field_key) != RATING_KEY)
            continue;
        const int32_t row = find_item(it);
        IntRect rating;
        if (row < 0 || !list_view_sub_item_rect(window(), row, int32_t(pos), rating))
            break;
        // The click may have been in another column of the row; right and bottom no longer belong
        // to the cell.
        if (point.x < rating.left || point.x >= rating.right || point.y < rating.top
            || point.y >= rating.bottom)
            break;
        const int32_t offset = point.x - (rating.left + RATING_ZONE_START);
        // Division rounds toward zero, so a click just left of the first zone would otherwise
        // count as zone 0 and clear the rating.
        if (offset < 0)
            break;
        // The first RATING_ZONE_WIDTH pixels give 0, the next 1, and so on up to 5. Beyond that
        // the click changes nothing.
        const int32_t zone = offset / RATING_ZONE_WIDTH;
        if (zone > MAX_RATING)
            break;
        // The value is set first, so that the refresh and the redraw of this row fetch the new
        // one.
        it->set_integer(String(RATING_KEY), zone);
        refresh_row(row);
        (void)list_view_redraw_items(window(), row, row);
        break;
    }
}

void ContentListView::on_right_click(ListViewItem* item, int32_t, const IntRect&, IntPoint)
{
    // The item goes on without a null test; the owner decides what a click means that came with no
    // item.
    m_owner.on_item_menu(content_item(item));
}

void ContentListView::on_double_click(ListViewItem* item)
{
    m_owner.on_item_activated(content_item(item));
}

void ContentListView::on_selected(ListViewItem* item)
{
    m_owner.on_item_selected(content_item(item));
}

void ContentListView::on_header_right_click()
{
    show_column_chooser();
}

void ContentListView::on_drag_start(ListViewItem* item)
{
    m_owner.on_item_drag(content_item(item));
}

bool ContentListView::on_key_down(uint32_t vk)
{
    // This may be null when no row is selected. The owner is told all the same and has to handle
    // it.
    ContentListItem* item = selected_content_item();
    switch (vk) {
    case VK_RETURN:
    case VK_SPACE:
        m_owner.on_item_activated(item);
        return true;
    case VK_DELETE:
        m_owner.on_item_delete(item);
        return true;
    case VK_APPS:
        m_owner.on_item_menu(item);
        return true;
    default:
        // False tells the caller that the key was not used here, so the list's own handling can go
        // on.
        return false;
    }
}

} // namespace quil
