// The page layout's stack of open elements: pushing and popping records,
// walking them, attribute look-ups, copies, and the saved big-endian form
// (read back as untrusted input).
#include "layout/style_stack.h"

#include "core/containers/byte_stream.h"
#include "layout/element_table.h"
#include "markup/attribute_value.h"

namespace quil {

// Takes the arguments that deserialize passes to its compute callback. The changes
// resolve_element_style reports are dropped.
bool compute_style_state(ElementSource& element, const StyleContext& context,
    const LayoutStyle& parent, LayoutStyle& out)
{
    // An element without defaults takes its parent's style: not a failure.
    StyleChanges changes;
    resolve_element_style(element, context, parent, out, changes);
    return true;
}

// ---- the stack ----

StyleStack::StyleStack()
    : m_words(4)
    , m_strings(4)
    , m_states(1)
{
}

StyleStack::~StyleStack()
{
    clear();
}

// The arguments are the counts to keep, not to remove. None may exceed the present count: the
// subtraction for the words is unsigned and would wrap.
void StyleStack::truncate(uint32_t words, uint32_t strings, uint32_t states)
{
    m_words.drop_back(m_words.count() - words);
    while (m_strings.count() > strings) {
        // The text is given back before its slot is dropped, as the link is below; the words are
        // plain numbers and need no such step.
        m_strings.back().release();
        m_strings.drop_back(1);
    }
    while (m_states.count() > states) {
        // Pages keep their elements: the link goes back now, not when the
        // slot is next written.
        m_states.back().text.link.reset();
        m_states.drop_back(1);
    }
}

bool StyleStack::push_element(ElementSource& element, const LayoutStyle& style)
{
    bool end_tag = false, ignore = false;
    uint16_t tag = element.tag_id(end_tag, ignore);
    if (ignore)
        return true;
    if (end_tag) {
        close_element(tag);
        return true;
    }
    // A record's length field has 8 bits and n attributes can take 2n + 3 words. 126 attributes
    // fill it exactly with 255, so a limit above that would overflow the field.
    uint32_t n = element.attribute_count();
    if (n > MAX_ATTRIBUTES)
        return false;
    // These counts are the way back: every failure below truncates to them, so a push that fails
    // leaves the stack as it was.
    uint32_t words0 = m_words.count(), strings0 = m_strings.count(), states0 = m_states.count();
    // Room is taken for the worst case, two words for each attribute plus header, position and
    // trailer, so the appends below go unchecked. The style is appended last, once the other two
    // have their room.
    if (!m_words.reserve_more(2 * n + 3) || !m_strings.reserve_more(n)
        || m_states.append(style) < 0) {
        truncate(words0, strings0, states0);
        return false;
    }
    uint32_t position = 0;
    if (!element.position_word(position))
        position = 0;
    // A provisional header, rewritten below when the record's length and number of texts are
    // known.
    m_words.append(uint32_t(tag) | 2u << 16);
    m_words.append(position);
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t id = 0;
        SharedWString text;
        if (!element.attribute_at(i, id, text))
            continue;
        if (is_text_valued_attribute(id)) {
            // Pool indexes are 16 bits and all ones marks a value.
            uint32_t index = m_strings.count();
            if (index >= VALUE_MARK) {
                truncate(words0, strings0, states0);
                return false;
            }
            m_strings.append(text);
            // A text attribute takes one word, with the id in the low half and the pool index in
            // the high half. A value takes two, the mark standing where the index would be.
            // Attributes that cannot be read or parsed leave no words at all.
            m_words.append(uint32_t(id) | index << 16);
        } else {
            uint32_t value;
            if (parse_attribute_value(id, text, value)) {
                m_words.append(uint32_t(id) | VALUE_MARK << 16);
                m_words.append(value);
            }
        }
    }
    // The 1 counts the trailer still to come. Tag 5 with one text and one value has header,
    // position, 1 + 2 attribute words and trailer: 6 words and 1 text, so the header is
    // 0x01060005.
    uint32_t length = m_words.count() - words0 + 1;
    uint32_t header = uint32_t(tag) | length << 16 | (m_strings.count() - strings0) << 24;
    *m_words.at(words0) = header;
    // The header is repeated as the trailer so that the stack can be walked down from its top,
    // where only a record's end is known.
    m_words.append(header);
    return true;
}

bool StyleStack::push_document_tag(ContentDocument& document, const StyleContext& context,
    LayoutStyle& style, StyleChanges& changes)
{
    DocumentElement element(document);
    const LayoutStyle& parent = record_count() ? *from_top(0) : context.initial;
    bool end_tag = false, ignore = false;
    element.tag_id(end_tag, ignore);
    changes = StyleChanges();
    if (end_tag) {
        pop_element();
        // After an end tag the style in force is that of the element now on top, or the initial
        // one when nothing is open.
        style = record_count() ? *from_top(0) : context.initial;
        return true;
    }
    // The style is resolved against the element below before the push makes this one the top. An
    // ignored tag still reports its style but leaves no record.
    resolve_element_style(element, context, parent, style, changes);
    return ignore || push_element(element, style);
}

void StyleStack::close_element(uint16_t)
{
    // The tag plays no part: an end tag closes the top element, whatever that element's own tag
    // is.
    pop_element();
}

void StyleStack::pop_element()
{
    // A surplus end tag finds nothing open and changes nothing.
    if (m_words.is_empty() || m_states.is_empty())
        return;
    uint32_t trailer = *m_words.at(m_words.count() - 1);
    uint32_t length = (trailer >> 16) & 0xFF;
    uint32_t strings = trailer >> 24;
    // With the trailer 0x01060005 on a stack of 20 words and 3 texts, 14 words and 2 texts remain.
    // The tests against the counts keep the differences from wrapping below zero.
    truncate(length < m_words.count() ? m_words.count() - length : 0,
        strings < m_strings.count() ? m_strings.count() - strings : 0, m_states.count() - 1);
}

int32_t StyleStack::record_from_top(uint32_t n) const
{
    if (n >= record_count())
        return -1;
    uint32_t end = m_words.count();
    for (;;) {
        // The word before end is a trailer and gives the way to its record's start. With records
        // of 4 and 6 words, n = 0 gives 10 - 6 = 4 and n = 1 gives 4 - 4 = 0.
        uint32_t s = end - ((word_at(end - 1) >> 16) & 0xFF);
        if (n-- == 0)
            return int32_t(s);
        end = s;
    }
}

bool StyleStack::previous_record(uint32_t s, uint32_t& below) const
{
    if (s == 0 || s > m_words.count())
        return false;
    // The word just under a record is the trailer of the one below. s is passed by value, so
    // find_tag can use one variable for both arguments; on false it is left unchanged.
    below = s - ((word_at(s - 1) >> 16) & 0xFF);
    return true;
}

bool StyleStack::next_record(uint32_t s, uint32_t& above) const
{
    if (s >= m_words.count())
        return false;
    // Unlike previous_record, this writes its result even when it returns false: above the top
    // record it is the word count.
    above = s + record_length(s);
    return above < m_words.count();
}

int32_t StyleStack::find_tag(uint16_t tag, bool from_top) const
{
    if (m_words.is_empty())
        return -1;
    // From the top the innermost open element with the tag is found, from the bottom the
    // outermost. The test for an empty stack above is what allows the casts and the first read
    // without a check.
    if (from_top) {
        uint32_t s = uint32_t(record_from_top(0));
        for (;;) {
            if (tag_id_at(s) == tag)
                return int32_t(s);
            if (!previous_record(s, s))
                return -1;
        }
    }
    uint32_t s = 0;
    do {
        if (tag_id_at(s) == tag)
            return int32_t(s);
    } while (next_record(s, s));
    return -1;
}

bool StyleStack::advance_attribute(uint32_t s, uint32_t& cursor) const
{
    // The cursor must stand on an attribute's first word. In a 6 word record with a text at s + 2
    // and a value at s + 3, it moves to s + 3, then to s + 5, which is the trailer, and the walk
    // ends.
    cursor += (word_at(cursor) >> 16) == VALUE_MARK ? 2 : 1;
    return cursor < s + record_length(s) - 1;
}

uint32_t StyleStack::attribute_count(uint32_t s) const
{
    if (!has_attributes(s))
        return 0;
    uint32_t n = 1;
    for (uint32_t c = first_attribute(s); advance_attribute(s, c);)
        ++n;
    return n;
}

int32_t StyleStack::find_attribute(uint32_t s, uint16_t id, bool value) const
{
    if (!has_attributes(s))
        return -1;
    uint32_t c = first_attribute(s);
    do {
        uint32_t w = word_at(c);
        // Kind and id must both match, and the first match wins. The walk steps over value words,
        // so a value that happens to look like an attribute is never compared.
        if (((w >> 16) == VALUE_MARK) == value && uint16_t(w) == id)
            return int32_t(c);
    } while (advance_attribute(s, c));
    return -1;
}

bool StyleStack::find_value(uint32_t s, uint16_t id, uint32_t& value) const
{
    int32_t c = find_attribute(s, id, true);
    if (c < 0)
        return false;
    value = word_at(uint32_t(c) + 1);
    return true;
}

bool StyleStack::find_text(uint32_t s, uint16_t id, SharedWString& text) const
{
    int32_t c = find_attribute(s, id, false);
    if (c < 0)
        return false;
    text = string_at(word_at(uint32_t(c)) >> 16);
    return true;
}

LayoutStyle* StyleStack::from_top(uint32_t n) const
{
    if (n >= m_states.count())
        return nullptr;
    // This is the stack's own entry, not a copy: writing through it changes the open element's
    // style, and it must not be kept after that element is popped.
    return m_states.at(m_states.count() - 1 - n);
}

bool StyleStack::copy_from(const StyleStack& other)
{
    // Clearing first would empty the source when a stack is copied onto itself.
    if (&other == this)
        return true;
    clear();
    if (!m_words.copy_from(other.m_words) || !m_strings.copy_from(other.m_strings)
        || !m_states.copy_from(other.m_states)) {
        // The three arrays describe the same records, so a partial copy is dropped whole.
        clear();
        return false;
    }
    return true;
}

void StyleStack::take(StyleStack& other)
{
    if (&other == this)
        return;
    clear();
    m_words.take_from(other.m_words);
    m_strings.take_from(other.m_strings);
    m_states.take_from(other.m_states);
}

void StyleStack::clear()
{
    // This gives back the texts and links one by one before the arrays themselves are cleared.
    truncate(0, 0, 0);
    m_words.clear();
    m_strings.clear();
    m_states.clear();
}

bool StyleStack::serialize(ByteStream& stream) const
{
    uint32_t strings = m_strings.count();
    uint64_t units = 0;
    for (uint32_t i = 0; i < strings; ++i)
        units += string_at(i).length();
    uint64_t text_bytes = units * 2;
    // Word count, words, three counts, text, up to 3 bytes of padding and the text lengths. The
    // sum is made in 64 bits so that a size too large for the stream is noticed rather than
    // wrapped, and reserving it here is what the unchecked appends below depend on.
    uint64_t size = 4 + uint64_t(m_words.count()) * 4 + 12 + text_bytes + 3 + uint64_t(strings) * 4;
    if (text_bytes > UINT32_MAX || uint64_t(stream.length()) + size > UINT32_MAX
        || !stream.bytes().reserve_more(uint32_t(size))) {
        stream.set_failed();
        return false;
    }
    uint32_t head = m_words.count();
    stream.append_u32_array_be_reserved(&head, 1);
    for (uint32_t i = 0; i < m_words.count();) {
        uint32_t run;
        // The words lie in chunks, so they go out one contiguous run at a time.
        const uint32_t* p = m_words.span_at(i, run);
        stream.append_u32_array_be_reserved(p, run);
        i += run;
    }
    uint32_t counts[3] = {strings, uint32_t(text_bytes), TEXT_CODE_PAGE};
    stream.append_u32_array_be_reserved(counts, 3);
    for (uint32_t i = 0; i < strings; ++i) {
        const SharedWString& s = string_at(i);
        if (s.length())
            stream.append_u16_array_be_reserved(
                reinterpret_cast<const uint16_t*>(s.chars()), s.length());
    }
    stream.pad_reserved(4);
    // The texts were written end to end without separators; these lengths are what splits them
    // again.
    for (uint32_t i = 0; i < strings; ++i) {
        uint32_t length = string_at(i).length();
        stream.append_u32_array_be_reserved(&length, 1);
    }
    return stream.is_ok();
}

bool StyleStack::records_valid(
    const ChunkArray<uint32_t>& words, uint32_t strings, uint32_t& records)
{
    records = 0;
    uint32_t pooled = 0;
    for (uint32_t s = 0; s < words.count();) {
        uint32_t header = words[s];
        uint32_t length = (header >> 16) & 0xFF;
        // A length under 3 has no room for header, position and trailer, and 0 would keep this
        // loop from ever moving on. Matching header and trailer let the later walks go in both
        // directions without checks of their own.
        if (length < 3 || length > words.count() - s || words[s + length - 1] != header)
            return false;
        // Each text must name the next pool entry: after two texts in earlier records, this
        // record's must be 2, 3 and so on. pop_element relies on it, as it drops texts from the
        // pool's end by number alone.
        uint32_t texts = 0;
        for (uint32_t c = s + 2; c < s + length - 1; ++c) {
            uint32_t w = words[c];
            if ((w >> 16) == VALUE_MARK) {
                if (++c >= s + length - 1)
                    return false; // the value word would be the trailer
            } else {
                // Texts are pooled in push order.
                if ((w >> 16) != pooled + texts)
                    return false;
                ++texts;
            }
        }
        if (texts != header >> 24)
            return false;
        pooled += texts;
        ++records;
        s += length;
    }
    // Every pooled text has to belong to some record, or popping would drop the wrong ones.
    return pooled == strings;
}

bool StyleStack::deserialize(
    ByteStream& stream, const StyleContext& context, ComputeStyleState compute)
{
    clear();
    uint32_t count = 0;
    stream.read_u32_be_checked(&count, 1);
    // The count is held against the bytes left before any memory is taken for it, so a damaged
    // count cannot ask for more than the stream could fill.
    if (!stream.is_ok() || uint64_t(count) * 4 > stream.remaining())
        return false;
    // The words stay in a local array until records_valid has passed them; the walking methods
    // assume well formed records and must not meet these earlier.
    ChunkArray<uint32_t> words(4);
    if (!words.reserve(count))
        return false;
    if (count)
        words.at_extend(count - 1);
    for (uint32_t i = 0; i < count;) {
        uint32_t run;
        uint32_t* p = words.span_at(i, run);
        stream.read_u32_be_checked(p, run);
        i += run;
    }
    uint32_t counts[3] = {};
    stream.read_u32_be_checked(counts, 3);
    if (!stream.is_ok())
        return false;
    uint32_t strings = counts[0], text_bytes = counts[1];
    if (strings && counts[2] != TEXT_CODE_PAGE)
        return false;
    if (text_bytes % 2 || text_bytes > stream.remaining())
        return false;
    uint32_t units = text_bytes / 2;
    SharedWString text;
    if (units) {
        char16_t* out = nullptr;
        if (!text.write_span(out, 0, units))
            return false;
        stream.read_u16_be_checked(reinterpret_cast<uint16_t*>(out), units);
    }
    // Padding is reckoned from the stream's own cursor: at 46 it is 2, at 48 the outer remainder
    // turns 4 into 0.
    uint32_t pad = (4 - stream.cursor() % 4) % 4;
    if (!stream.is_ok() || !stream.skip(pad) || uint64_t(strings) * 4 > stream.remaining())
        return false;
    uint32_t records = 0;
    if (!records_valid(words, strings, records) || !m_strings.reserve(strings))
        return false;
    uint32_t at = 0;
    for (uint32_t i = 0; i < strings; ++i) {
        uint32_t length = 0;
        stream.read_u32_be_checked(&length, 1);
        // at never exceeds units, so the subtraction cannot wrap, whereas at + length could.
        if (!stream.is_ok() || length > units - at) {
            clear();
            return false;
        }
        SharedWString* entry = m_strings.append_new();
        entry->assign_substring(text, at, length);
        at += length;
    }
    m_words.take_from(words);

    // Each record's style follows from the one below it.
    if (!m_states.reserve(records)) {
        clear();
        return false;
    }
    // Styles are not saved but worked out again from the bottom up. The cursor reads the records
    // through this stack, so words and texts must be in place before the first call.
    ElementCursor cursor(*this);
    uint32_t s = 0;
    for (uint32_t r = 0; r < records; ++r) {
        const LayoutStyle& parent = r ? *m_states.at(r - 1) : context.initial;
        LayoutStyle* style = m_states.append_new();
        cursor.set_record(int32_t(s));
        if (!compute(cursor, context, parent, *style)) {
            clear();
            return false;
        }
        s += record_length(s);
    }
    return true;
}

// ---- element view over a record ----

void ElementCursor::set_record(int32_t s)
{
    // A negative start means no record: the look-ups below then find nothing and the tag is 0.
    m_start = s;
    m_attributes = s >= 0 ? m_stack.attribute_count(uint32_t(s)) : 0;
}

bool ElementCursor::position_word(uint32_t& word)
{
    if (m_start < 0)
        return false;
    word = m_stack.position_at(uint32_t(m_start));
    return true;
}

uint16_t ElementCursor::tag_id(bool& end_tag, bool& ignore)
{
    // The stack holds open elements only, so a record is never an end tag or an ignored one.
    end_tag = ignore = false;
    return m_start >= 0 ? m_stack.tag_id_at(uint32_t(m_start)) : 0;
}

bool ElementCursor::attribute_at(uint32_t, uint16_t&, SharedWString&)
{
    // Attributes of a record are not listed by index; they are found by id through the two methods
    // below, one for texts and one for parsed values.
    return false;
}

bool ElementCursor::find_text_attribute(uint16_t id, SharedWString& text)
{
    return m_start >= 0 && m_stack.find_text(uint32_t(m_start), id, text);
}

bool ElementCursor::find_value_attribute(uint16_t id, uint32_t& word)
{
    return m_start >= 0 && m_stack.find_value(uint32_t(m_start), id, word);
}

} // namespace quil
