// TextScanner: a String with two marks and a saved cursor, for parsers that
// remember a start while they scan ahead; and the state stack of the
// wildcard matcher (String::match_wildcard).
#pragma once

#include <cstdint>

#include "core/text/grow_array.h"
#include "core/text/string.h"

namespace quil {

class TextScanner : public String {
public:
    TextScanner() = default;
    TextScanner(const TextScanner& other)
        : String(other)
    {
        copy_marks(other);
    }
    TextScanner& operator=(const TextScanner& other)
    {
        assign(other);
        return *this;
    }
    using String::assign;
    // String assignment of the text part (its range only) plus the marks.
    void assign(const TextScanner& other)
    {
        if (this == &other)
            return;
        String::operator=(other);
        copy_marks(other);
    }

    void mark_start() { m_mark_start = cursor(); }
    void mark_end() { m_mark_end = cursor(); }
    void select_mark() { set_range(m_mark_start, m_mark_end); }
    void swap_range_and_mark();
    void save_cursor()
    {
        m_saved_cursor = cursor();
        m_saved_char_width = char_width();
    }
    void restore_cursor() { set_cursor(m_saved_cursor, m_saved_char_width); }

    uint32_t mark_start_pos() const { return m_mark_start; }
    uint32_t mark_end_pos() const { return m_mark_end; }
    void set_marks(uint32_t start, uint32_t end)
    {
        m_mark_start = start;
        m_mark_end = end;
    }

    // out becomes the range's text with tags, declarations and comments removed.
    void strip_markup(String& out);

private:
    void copy_marks(const TextScanner& other)
    {
        m_mark_start = other.m_mark_start;
        m_mark_end = other.m_mark_end;
        m_saved_cursor = other.m_saved_cursor;
        m_saved_char_width = other.m_saved_char_width;
    }

    uint32_t m_mark_start = 0;
    uint32_t m_mark_end = 0;
    uint32_t m_saved_cursor = NO_POSITION;
    uint8_t m_saved_char_width = 1;
};

// One choice point of the wildcard matcher.
struct WildcardState {
    uint32_t text_pos = NO_POSITION;
    uint32_t pattern_pos = NO_POSITION;
    uint32_t match_start = NO_POSITION;
    uint8_t escape_pending = 0;
    uint8_t star_active = 0;
    uint8_t started = 0;
    uint8_t single_seen = 0;
    uint32_t only_single = 0; // low byte: only single-character wildcards consumed so far
    uint8_t text_width = 0;
    uint8_t pattern_width = 0;
    uint32_t hash_char = 0;
    uint8_t text_exhausted = 0; // the star cannot take another character
};

class WildcardStateStack : public GrowArray<WildcardState> {
public:
    uint32_t push(const WildcardState& state) { return append(state); }
    // The last state, removed; an empty stack gives condition 5 and the scratch slot.
    WildcardState pop();
    bool is_empty() const { return count() + 1 < 2; }
};

} // namespace quil
