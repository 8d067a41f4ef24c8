// Entry display text: headword fields with their homonym marks, the field
// cursor over an entry's tagged values, display templates (quoted literals,
// field names, separators) and the display line of DictionaryIndex.
#include "database/entry_display.h"

#include "database/decimal_text.h"
#include "database/inflection_rules.h"

#include <algorithm>
#include <vector>

namespace quil {

const char16_t ENTRY_ERROR_TEXT[] = u"error:incorrect identifier";

namespace {

// Gives the first value of the tag, or the fallback when the tag cannot be read. It relies on a
// successful read returning at least one value.
uint32_t first_number(IndexEntryReader& reader, uint8_t tag, uint32_t fallback)
{
    std::vector<uint32_t> values;
    uint32_t per_group = 0;
    return read_tag_numbers(reader, tag, values, &per_group) ? values[0] : fallback;
}

// Only ASCII letters and the underscore begin a field name; an accented letter in a template is
// literal text.
bool is_name_start(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
// Digits count only after the first character, so an unquoted "2nd" parses as the literal "2" and
// the field name "nd".
bool is_name_char(char16_t c)
{
    return is_name_start(c) || (c >= u'0' && c <= u'9');
}

// Cuts silently when the line is full. One unit is always held back, so a capacity of 256 takes at
// most 255 units.
void append_text(
    char16_t* out, uint32_t& length, uint32_t capacity, const char16_t* text, uint32_t n)
{
    for (uint32_t i = 0; i < n && length + 1 < capacity; ++i)
        out[length++] = text[i];
}

} // namespace

void append_homonym_mark(std::u16string& text, uint32_t number)
{
    switch (number) {
    case 0:
        return;
    case 1:
        text.push_back(u'\u00B9');
        return;
    case 2:
        text.push_back(u'\u00B2');
        return;
    case 3:
        text.push_back(u'\u00B3');
        return;
    default:
        // Numbers without a case of their own are spelled out: 4 appends " (4)".
        text += u" (" + decimal_text(number) + u")";
    }
}

// The name is a key in the naming index, and tag 11 of its entry holds groups of three: field
// code, record number, tag. The group that belongs to this table is the one whose record number,
// moved by the table's base record, equals its header record. With base 100, the group {0x300, 20,
// 7} fits a table whose header record is 120 and gives code 0x300 and tag 7.
uint32_t naming_field(const char16_t* name, uint32_t length, BookDatabase* naming,
    BookDatabase* table, uint32_t& field_code)
{
    // Cleared first, so every failure leaves a code of 0 beside the tag 255.
    field_code = 0;
    if (!naming || !naming->is_open() || !table || length == 0)
        return 255;
    IndexPosition p;
    if (!naming->search_key(name, length, p, false))
        return 255;
    IndexEntryReader reader(*naming);
    std::vector<uint32_t> groups;
    uint32_t per_group = 0;
    if (reader.seek(p) || !read_tag_numbers(reader, 11, groups, &per_group) || per_group != 3)
        return 255;
    // A negative base counts as 0, and the sum is taken in 64 bits so that a large record number
    // cannot wrap into a false match.
    int64_t base = std::max(table->base_record(), 0);
    for (size_t g = 0; g + 3 <= groups.size(); g += 3) {
        if (int64_t(groups[g + 1]) + base == table->header_record()) {
            field_code = groups[g];
            return groups[g + 2] & 0xFF;
        }
    }
    return 255;
}

// Headword tags, field values and the template tag each have a reader of their own, so seeking for
// one does not disturb the others.
EntryFieldCursor::EntryFieldCursor(BookDatabase* table, BookDatabase* naming)
    : m_table(table)
    , m_reader(*table)
    , m_values(*table)
    , m_naming(naming)
    , m_template_reader(*table)
{
}

EntryFieldCursor::~EntryFieldCursor() = default;

// Asking for the same position again keeps the resolved one, which saves following the redirect
// for every field of the line. A new position must drop it, or the values of the previous entry
// would be read.
void EntryFieldCursor::move_to(const IndexPosition& position)
{
    if (!(position == m_requested)) {
        m_requested = position;
        m_resolved = POSITION_NONE;
        m_repetition = 0;
    }
}

void EntryFieldCursor::reset()
{
    m_requested = m_resolved = POSITION_NONE;
    m_repetition = 0;
    m_base = 0;
    m_per_group = 0;
    m_last_code = 0;
}

// Headword fields are read from the requested entry, all others from the entry its redirect leads
// to. Running out of values is not a failure: the result is then false with end set and the text
// empty, so callers have to test both.
bool EntryFieldCursor::field_text(const FieldDescriptor& field, uint32_t repetition,
    std::u16string& text, uint32_t& number, uint32_t& second, bool& end)
{
    text.clear();
    number = second = 0;
    end = false;
    if (m_requested == POSITION_NONE || m_requested == POSITION_INVALID)
        return true;
    if (field.special == FIELD_HEADWORD_CUT || field.special == FIELD_HEADWORD_MARKED) {
        // An entry has one headword, so a second repetition is already past the end.
        if (repetition > 0) {
            end = true;
            return false;
        }
        SharedWString key;
        if (m_table->key_text(m_requested, key) || m_reader.seek(m_requested))
            return true;
        uint32_t cut = first_number(m_reader, 3, 0);
        uint32_t homonym = first_number(m_reader, 4, 0);
        // A cut as long as the key or longer leaves the text empty; the test also keeps the
        // subtraction from wrapping.
        if (cut < key.length())
            text.assign(key.chars() + cut, key.length() - cut);
        // A tag 4 value of 96 gives 96 >> 5 = 3 and so the mark ³; the mask limits the number to
        // 15.
        if (field.special == FIELD_HEADWORD_MARKED)
            append_homonym_mark(text, (homonym >> 5) & 0xF);
        return false;
    }
    // Redirects are followed once per requested position.
    if (m_resolved == POSITION_NONE) {
        // The redirect works on a local copy, and m_resolved is set only after a successful seek,
        // so a failed call is tried afresh next time.
        IndexPosition at = m_requested;
        if (m_values.seek(at))
            return true;
        m_values.follow_redirect(at);
        m_resolved = at;
    }
    // Needed after a redirect and on later calls alike, so that the tags below come from the
    // resolved entry.
    if (m_values.seek(m_resolved))
        return true;
    const uint32_t kind = (field.field_code >> 8) & 0xFF;
    if (kind == FIELD_RELATIVE) {
        std::vector<uint32_t> base;
        uint32_t per_group = 0;
        // The base is the first value of tag 1; an entry without it fails here rather than ending
        // the list.
        if (!read_tag_numbers(m_values, 1, base, &per_group))
            return true;
        m_base = base[0];
    }
    std::vector<uint32_t> values;
    uint32_t per_group = 0;
    // An absent tag means the entry has no such field, which is reported as the end and not as an
    // error.
    if (!read_tag_numbers(m_values, uint8_t(field.tag), values, &per_group)) {
        end = true;
        return false;
    }
    m_per_group = per_group;
    m_last_code = field.field_code;
    m_repetition = repetition;
    // Each repetition is one group. With two values per group and the values 10, 11, 20, 21,
    // repetition 1 starts at index 2 and gives 20 and 21, while repetition 2 starts at 4 and is
    // past the end.
    size_t at = size_t(repetition) * per_group;
    if (at >= values.size()) {
        end = true;
        return false;
    }
    number = values[at];
    // Single-value groups have no second number; without the per_group test the next repetition's
    // value would be taken for it.
    second = at + 1 < values.size() && per_group > 1 ? values[at + 1] : 0;
    switch (kind) {
    case FIELD_TEXT: {
        uint32_t where = (field.field_code >> 16) & 0xFF;
        SharedWString s;
        if (where == FIELD_TEXT_LINKED) {
            PageDocument* document = m_table->owner();
            if (!document)
                return true;
            // The top byte of the field code selects the linked table's record.
            Ref<DataSource> source = document->record_source(int32_t(field.field_code >> 24), 0);
            if (!source)
                return true;
            // The kind has to be checked before the static_cast, which does not verify the type
            // itself.
            bool failed = source->source_kind() != BOOK_TABLE_KIND;
            if (!failed) {
                auto* linked = static_cast<BookDatabase*>(source.get());
                IndexPosition p = linked->number_to_position(int32_t(number));
                failed = p == POSITION_INVALID || linked->key_text(p, s);
            }
            if (failed)
                return true;
        } else if (m_table->string_text(number, s, false)) {
            return true;
        }
        // A string without characters may have a null pointer, which assign must not be given.
        text.assign(s.chars() ? s.chars() : u"", s.length());
        return false;
    }
    case FIELD_RELATIVE:
        // The sum goes back to the caller in number too, not just into the text.
        number += m_base;
        text = decimal_text(number);
        return false;
    case FIELD_NUMBER:
        text = decimal_text(number);
        return false;
    case FIELD_PAIR:
        text = decimal_text(number) + u" " + decimal_text(second);
        return false;
    default:
        return true;
    }
}

void EntryTemplate::clear()
{
    m_items.clear();
    m_buffer.clear();
}

// The order decides which meaning wins: "orth", in exactly this spelling, is the marked headword
// whatever the tables say, then comes the naming table, then the record-set names. When nothing
// knows the name, field is left as it was.
bool EntryTemplate::resolve(const char16_t* name, uint32_t length, BookDatabase* naming,
    BookDatabase* table, FieldDescriptor& field) const
{
    static const char16_t orth[] = u"orth";
    if (length == 4 && std::equal(name, name + 4, orth)) {
        field = {255, -1, 0, 1, FIELD_HEADWORD_MARKED};
        return true;
    }
    uint32_t code = 0;
    uint32_t tag = naming_field(name, length, naming, table, code);
    if (tag != 255) {
        field = {tag, -1, code, 2, 0};
        return true;
    }
    if (m_field_names && m_field_names->resolve_field_name(table, name, length, code)) {
        // The low byte of a record-set code doubles as the tag to read.
        field = {code & 0xFF, -1, code, FIELD_RECORD_SET, 0};
        return true;
    }
    return false;
}

// Unquoted names become FIELD items, optionally followed by a separator between bars, and the text
// between them becomes LITERAL items. Items hold offsets into m_buffer, since a pointer would
// dangle when the buffer grows. After a result of 1 the items parsed so far remain, so the
// template must not be rendered.
int32_t EntryTemplate::parse(const char16_t* text, uint32_t length, BookDatabase* naming,
    BookDatabase* table, const char16_t* lead, uint32_t lead_length)
{
    clear();
    if (!text && length)
        return 1;
    int32_t result = 0;
    int32_t last_field = -1;
    uint32_t i = 0;
    // Reads literal characters (quotes as in literals) until stop says so;
    // false on an unclosed quote.
    auto read_literal = [&](auto stop) {
        bool quoted = false;
        for (; i < length; ++i) {
            char16_t c = text[i];
            if (quoted) {
                if (c == u'\'') {
                    // Inside quotes a doubled quote stands for one: 'it''s' yields it's.
                    if (i + 1 < length && text[i + 1] == u'\'') {
                        m_buffer.push_back(u'\'');
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    m_buffer.push_back(c);
                }
                continue;
            }
            // Asked only outside quotes, so quoted letters do not start a field and a quoted bar
            // does not close a separator.
            if (stop(c))
                break;
            if (c == u'\'') {
                if (i + 1 >= length)
                    return false; // a quote at the very end opens nothing
                quoted = true;
                continue;
            }
            m_buffer.push_back(c);
        }
        return !quoted;
    };
    while (i < length) {
        char16_t c = text[i];
        if (is_name_start(c)) {
            uint32_t start = i;
            while (i < length && is_name_char(text[i]))
                ++i;
            Item item;
            item.kind = FIELD;
            item.text = uint32_t(m_buffer.size());
            item.length = i - start;
            m_buffer.append(text + start, i - start);
            if (!resolve(text + start, i - start, naming, table, item.field))
                return 1;
            last_field = int32_t(m_items.append(item));
            if (last_field < 0)
                return 1;
            // The space is dropped and the result becomes 2, but parsing goes on. A space with no
            // bar after it stays in the text as a literal.
            if (i + 1 < length && text[i] == u' ' && text[i + 1] == u'|') {
                result = 2;
                ++i;
            }
            if (i < length && text[i] == u'|') {
                ++i;
                Item separator;
                separator.kind = SEPARATOR;
                separator.text = uint32_t(m_buffer.size());
                // Reaching the end without a closing bar is an error. In "gram|, |" the separator
                // is the two units between the bars.
                if (!read_literal([](char16_t ch) { return ch == u'|'; }) || i >= length)
                    return 1;
                ++i; // the closing bar
                separator.length = uint32_t(m_buffer.size()) - separator.text;
                int32_t at = m_items.append(separator);
                if (at < 0)
                    return 1;
                // The field refers to its separator by index; render passes over SEPARATOR items
                // when it meets them in the list.
                m_items[uint32_t(last_field)].separator = at;
            }
            continue;
        }
        Item item;
        item.kind = LITERAL;
        item.text = uint32_t(m_buffer.size());
        // The current character is no name start, so at least one is consumed and the outer loop
        // always advances.
        if (!read_literal(is_name_start))
            return 1;
        item.length = uint32_t(m_buffer.size()) - item.text;
        if (m_items.append(item) < 0)
            return 1;
    }
    if (lead && lead_length) {
        FieldDescriptor wanted;
        // A lead name that does not resolve fails the whole parse, even if the template itself is
        // sound.
        if (!resolve(lead, lead_length, naming, table, wanted))
            return 1;
        int32_t first = -1, match = -1;
        for (uint32_t k = 0; k < m_items.count(); ++k) {
            if (m_items[k].kind != FIELD)
                continue;
            if (first < 0)
                first = int32_t(k);
            // Descriptors are compared, not spellings, so two names of the same field match. If
            // the field occurs more than once, the last occurrence is taken.
            if (m_items[k].field == wanted)
                match = int32_t(k);
        }
        if (match >= 0 && first >= 0 && match != first) {
            // The two fields trade places by pointing at each other: with fields A, B, C and lead
            // C the line shows C, B, A, and the literals between them stay put.
            m_items[uint32_t(match)].link = first;
            m_items[uint32_t(first)].link = match;
        }
    }
    return result;
}

// Writes the first value and, if the field has a separator, the remaining ones too. A value that
// fails is left out without stopping the line.
void EntryTemplate::render_field(const FieldDescriptor& field, int32_t separator, char16_t* out,
    uint32_t& length, uint32_t capacity, EntryFieldCursor& cursor) const
{
    std::u16string value;
    uint32_t number = 0, second = 0;
    bool end = false;
    if (!cursor.field_text(field, 0, value, number, second, end) && !end)
        append_text(out, length, capacity, value.data(), uint32_t(value.size()));
    if (separator < 0 || field.special != 0)
        return;
    const Item& s = m_items[uint32_t(separator)];
    // Each repetition is one group of the entry, so the record bounds the walk.
    for (uint32_t r = 1; r < 0x10000 && length + 1 < capacity; ++r) {
        // The value is fetched before its separator is written, so none trails after the last one:
        // a, b and c with ", " give "a, b, c".
        if (cursor.field_text(field, r, value, number, second, end) || end)
            break;
        append_text(out, length, capacity, m_buffer.data() + s.text, s.length);
        append_text(out, length, capacity, value.data(), uint32_t(value.size()));
    }
}

// Appends from the length passed in and writes no terminator, so the caller sets the length
// beforehand and uses it afterwards.
void EntryTemplate::render(
    char16_t* out, uint32_t& length, uint32_t capacity, EntryFieldCursor& cursor) const
{
    for (uint32_t k = 0; k < m_items.count(); ++k) {
        const Item& item = m_items[k];
        if (item.kind == LITERAL) {
            append_text(out, length, capacity, m_buffer.data() + item.text, item.length);
        } else if (item.kind == FIELD) {
            // The link is followed one step only, as the linked item points back here. The
            // separator is taken from the shown item, so it moves along with its field.
            const Item& shown = item.link >= 0 ? m_items[uint32_t(item.link)] : item;
            render_field(shown.field, shown.separator, out, length, capacity, cursor);
        }
    }
}

// The table is dereferenced and must not be null. Without a naming table, names other than "orth"
// can resolve only through field_names.
DictionaryIndex::DictionaryIndex(
    BookDatabase* table, BookDatabase* naming, TemplateFieldNames* field_names)
    : m_cursor(table, naming)
    , m_template(field_names)
    , m_name(table->header().name)
{
}

DictionaryIndex::~DictionaryIndex() = default;

void DictionaryIndex::reset()
{
    m_cursor.reset();
    m_template.clear();
    // Template offsets are unsigned 32-bit values widened to 64 bits, so -1 equals none of them
    // and forces a parse.
    m_template_offset = -1;
    m_template_lead.clear();
    m_has_template = false;
    m_length = 0;
}

// Builds the line from the template named by the entry, or from its marked headword when there is
// none. The parsed template is kept between calls, so a run of entries sharing template and lead
// parses it once.
void DictionaryIndex::entry_text(
    SharedWString& out, const IndexPosition& position, const char16_t* lead, uint32_t lead_length)
{
    auto error = [&]() {
        out = SharedWString(ENTRY_ERROR_TEXT, uint32_t(std::size(ENTRY_ERROR_TEXT) - 1));
    };
    IndexEntryReader& reader = m_cursor.template_reader();
    if (position == POSITION_NONE || position == POSITION_INVALID || reader.seek(position))
        return error();
    uint32_t length = 0, per_group = 0, offset = 0;
    // Tag 5 must be present and not empty; its first value is the string offset of the template
    // text.
    m_has_template = !reader.find_tag(5, length, per_group) && length > 0
        && !reader.read_values(&offset, 1, false);
    m_cursor.move_to(position);
    m_length = 0;
    if (m_has_template) {
        // A null lead is stored as an empty one, so the two count as the same when the kept
        // template is compared.
        std::u16string wanted_lead(lead ? lead : u"", lead ? lead_length : 0);
        if (int64_t(offset) != m_template_offset || wanted_lead != m_template_lead) {
            // Parsing overwrites the kept items, so the offset is forgotten first. If loading or
            // parsing fails, the next call starts over instead of rendering a partial template.
            m_template_offset = -1;
            SharedWString text;
            if (m_cursor.table()->string_text(offset, text, false))
                return error();
            // Only 1 is an error here; a template with a space before a bar gives 2 and is still
            // shown.
            if (m_template.parse(text.chars(), text.length(), m_cursor.naming(), m_cursor.table(),
                    lead, lead ? lead_length : 0)
                == 1)
                return error();
            m_template_offset = offset;
            m_template_lead = wanted_lead;
        }
        m_template.render(m_output, m_length, DISPLAY_CAPACITY, m_cursor);
        out = SharedWString(m_output, m_length);
        return;
    }
    std::u16string headword;
    uint32_t number = 0, second = 0;
    bool end = false;
    // The same descriptor that the name "orth" resolves to, so both ways give the same headword.
    FieldDescriptor field {255, -1, 0, 1, FIELD_HEADWORD_MARKED};
    if (m_cursor.field_text(field, 0, headword, number, second, end))
        return error();
    append_text(m_output, m_length, DISPLAY_CAPACITY, headword.data(), uint32_t(headword.size()));
    out = SharedWString(m_output, m_length);
}

} // namespace quil
