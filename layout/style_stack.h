// The page layout's stack of open elements: for each open element its tag,
// source position, attributes (texts pooled, other values converted once)
// and its LayoutStyle. Records can be walked both ways, and the whole stack
// is saved into and restored from a page view's saved state; the styles are
// not saved but computed again from the records, bottom first.
//
// Each page record of the page formatter keeps one stack; user-interface
// thread.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"
#include "layout/element_source.h"
#include "layout/layout_style.h"

#include <cstdint>
#include <memory>

namespace quil {

class ByteStream;
class ContentDocument;

// Rebuilds the style of a restored record from the style below it (the
// context's initial style for the bottom record): resolve_element_style.
bool compute_style_state(ElementSource& element, const StyleContext& context,
    const LayoutStyle& parent, LayoutStyle& out);
using ComputeStyleState
    = bool (*)(ElementSource&, const StyleContext&, const LayoutStyle&, LayoutStyle&);

// ---- the stack ----

// One record, from its start word s: header (bits 0-15 tag, 16-23 length in
// words, 24-31 pooled strings), position word, attribute words (a text:
// identifier | pool index << 16; a value: identifier | 0xFFFF << 16, then the
// value), trailer (a copy of the header).
class StyleStack {
public:
    static constexpr uint32_t MAX_RECORD_WORDS = 255;
    static constexpr uint32_t MAX_ATTRIBUTES = 126;
    static constexpr uint32_t TEXT_CODE_PAGE = CODEPAGE_UTF16;
    static constexpr uint32_t VALUE_MARK = 0xFFFF;

    StyleStack();
    ~StyleStack();
    StyleStack(const StyleStack&) = delete;
    StyleStack& operator=(const StyleStack&) = delete;

    // False when the element cannot be stored (too many attributes, no
    // memory); the stack is then as before. Ignored elements change nothing,
    // end tags close the top record.
    [[nodiscard]] bool push_element(ElementSource& element, const LayoutStyle& style);
    // The content document's current tag: a start tag is pushed with its
    // style resolved against the top record's (the context's initial style
    // on an empty stack), an empty element is resolved but not kept, an end
    // tag pops. style gets the element's style (after an end tag, the style
    // now on top) and changes what it changed. False as for push_element.
    [[nodiscard]] bool push_document_tag(ContentDocument& document, const StyleContext& context,
        LayoutStyle& style, StyleChanges& changes);
    // Pops the top record whatever its tag.
    void close_element(uint16_t tag);
    void pop_element();

    uint32_t record_count() const { return m_states.count(); }
    uint32_t word_count() const { return m_words.count(); }
    uint32_t string_count() const { return m_strings.count(); }
    uint32_t word_at(uint32_t i) const { return *m_words.at(i); }
    const SharedWString& string_at(uint32_t i) const { return *m_strings.at(i); }

    // Start of the n-th record from the top (0 the top); -1 when none.
    int32_t record_from_top(uint32_t n) const;
    // Start of the record below s; false for the bottom record.
    bool previous_record(uint32_t s, uint32_t& below) const;
    // Start of the record above s; true while that lies inside the stack.
    bool next_record(uint32_t s, uint32_t& above) const;
    // Start of the nearest record with the tag, from the top or from the
    // bottom; -1 when none.
    int32_t find_tag(uint16_t tag, bool from_top) const;

    uint16_t tag_id_at(uint32_t s) const { return uint16_t(word_at(s)); }
    uint32_t position_at(uint32_t s) const { return word_at(s + 1); }
    uint32_t record_length(uint32_t s) const { return (word_at(s) >> 16) & 0xFF; }
    uint32_t attribute_count(uint32_t s) const;
    bool has_attributes(uint32_t s) const { return record_length(s) > 3; }
    // The first attribute word of record s.
    uint32_t first_attribute(uint32_t s) const { return s + 2; }
    // Steps the cursor past one attribute; true while more follow.
    bool advance_attribute(uint32_t s, uint32_t& cursor) const;

    bool find_value(uint32_t s, uint16_t id, uint32_t& value) const;
    bool find_text(uint32_t s, uint16_t id, SharedWString& text) const;

    // The style of the n-th record from the top; null when n is not below
    // the number of records.
    LayoutStyle* from_top(uint32_t n) const;

    // Strings are shared, styles copied with their link references. False
    // when memory runs out (this stack is then empty).
    [[nodiscard]] bool copy_from(const StyleStack& other);
    // Moves other's contents here; other is left empty.
    void take(StyleStack& other);
    void clear();

    // Appends the stack to the stream; the stream's ok flag.
    [[nodiscard]] bool serialize(ByteStream& stream) const;
    // Restores a saved stack (untrusted: every count, length and index is
    // checked) and computes each record's style from the one below it,
    // starting from the context's initial style. False leaves the stack empty.
    [[nodiscard]] bool deserialize(ByteStream& stream, const StyleContext& context,
        ComputeStyleState compute = compute_style_state);

private:
    // Word index of the first text (value false) or value attribute with
    // the identifier in record s; -1 when none.
    int32_t find_attribute(uint32_t s, uint16_t id, bool value) const;
    // Drops words, strings and styles beyond the given counts.
    void truncate(uint32_t words, uint32_t strings, uint32_t states);
    // Whether the words and string count form well-made records.
    static bool records_valid(
        const ChunkArray<uint32_t>& words, uint32_t strings, uint32_t& records);

    ChunkArray<uint32_t> m_words;
    ChunkArray<SharedWString> m_strings;
    ChunkArray<LayoutStyle> m_states;
};

// An element view over one record of a stack.
class ElementCursor : public ElementSource {
public:
    explicit ElementCursor(const StyleStack& stack)
        : m_stack(stack)
    {
    }
    void set_record(int32_t s);

    bool position_word(uint32_t& word) override;
    uint16_t tag_id(bool& end_tag, bool& ignore) override;
    uint32_t attribute_count() override { return m_attributes; }
    bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) override;
    bool find_text_attribute(uint16_t id, SharedWString& text) override;
    bool find_value_attribute(uint16_t id, uint32_t& word) override;

private:
    const StyleStack& m_stack;
    int32_t m_start = -1;
    uint32_t m_attributes = 0;
};

} // namespace quil
