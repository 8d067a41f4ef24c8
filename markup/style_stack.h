// The page layout's stack of open elements: for each open element its tag,
// source position, attributes (texts pooled, other values converted once)
// and the layout style state. Records can be walked both ways, and the whole
// stack is saved into and restored from a page view's saved state.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/string.h"

#include <cstdint>
#include <memory>

namespace quil {

class ByteStream;

// ---- the layout engine's side, as far as the stack uses it ----
// (a minimal stand-in until the layout engine's own records land)

// A font object the style states of several elements share.
struct StyleFont { };

// The layout engine's style record of one open element. Copies share the
// font object; the last state to let go of it deletes it.
class StyleState {
public:
    StyleState() = default;
    StyleState(const StyleState& other) { *this = other; }
    StyleState& operator=(const StyleState& other);
    ~StyleState() = default;

    // Copies the shared-font sub-record, sharing the font object.
    void copy_font(const StyleState& other);
    // Lets go of the font object.
    void release() { m_font.reset(); }
    void set_font(std::shared_ptr<StyleFont> font) { m_font = std::move(font); }
    StyleFont* font() const { return m_font.get(); }

    uint32_t words[3] = {};
    uint16_t font_words[2] = {};
    uint32_t font_fields[3] = {};
    uint32_t fields[8] = {};
    uint32_t last = 0;

private:
    std::shared_ptr<StyleFont> m_font;
};

// The layout engine's view of one element.
class ElementSource {
public:
    virtual ~ElementSource() = default;
    virtual bool position_word(uint32_t& word) = 0;
    virtual uint16_t tag_id(bool& end_tag, bool& ignore) = 0;
    virtual uint32_t attribute_count() = 0;
    virtual bool attribute_at(uint32_t index, uint16_t& id, SharedWString& text) = 0;
    virtual bool find_text_attribute(uint16_t id, SharedWString& text) = 0;
    virtual bool find_value_attribute(uint16_t id, uint32_t& word) = 0;
};

// True when the attribute is kept as text rather than converted.
bool is_text_attribute(uint16_t id);

// Computes an element's style state from the document's base state and its
// parent's state (stand-in: the parent's state).
bool compute_style_state(
    ElementSource& element, const StyleState& base, const StyleState& parent, StyleState& out);
using ComputeStyleState
    = bool (*)(ElementSource&, const StyleState&, const StyleState&, StyleState&);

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
    bool push_element(ElementSource& element, const StyleState& state);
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

    // The style state of the n-th record from the top; null when n is not
    // below the number of records.
    StyleState* from_top(uint32_t n) const;

    // Strings are shared, style states copied with their references. False
    // when memory runs out (this stack is then empty).
    bool copy_from(const StyleStack& other);
    // Moves other's contents here; other is left empty.
    void take(StyleStack& other);
    void clear();

    // Appends the stack to the stream; the stream's ok flag.
    bool serialize(ByteStream& stream) const;
    // Restores a saved stack (untrusted: every count, length and index is
    // checked). False leaves the stack empty.
    bool deserialize(ByteStream& stream, const StyleState& base,
        ComputeStyleState compute = compute_style_state);

private:
    // Word index of the first text (value false) or value attribute with
    // the identifier in record s; -1 when none.
    int32_t find_attribute(uint32_t s, uint16_t id, bool value) const;
    // Drops words, strings and states beyond the given counts.
    void truncate(uint32_t words, uint32_t strings, uint32_t states);
    // Whether the words and string count form well-made records.
    static bool records_valid(
        const ChunkArray<uint32_t>& words, uint32_t strings, uint32_t& records);

    ChunkArray<uint32_t> m_words;
    ChunkArray<SharedWString> m_strings;
    ChunkArray<StyleState> m_states;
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
