// The phrase matcher's ring: an attempt that fails starts again one
// character after the previous attempt began, reading the ring again.
#include "layout/phrase_matcher.h"

#include "core/chars/char_props.h"

#include <new>

namespace quil {

bool is_word_boundary(char16_t c)
{
    unsigned kind = char_letter_kind(c);
    return kind == KIND_PUNCTUATION || kind == KIND_SPACE;
}

char16_t PhraseMatcher::fold(char16_t c) const
{
    return char_to_lower(c);
}

bool PhraseMatcher::start(
    const SharedWString& phrase, bool fold_case, bool keep_positions, MatcherRestart restart)
{
    m_fold_case = fold_case;
    m_restart = restart;
    m_phrase = phrase;
    m_length = phrase.length();
    if (m_length == 0 || m_length > UINT32_MAX - 2)
        return false;
    if (fold_case && !m_phrase.to_lower())
        return false;
    m_chars = m_phrase.chars();
    m_first = m_chars[0];
    for (char16_t c = 0; c < 128; ++c) {
        m_ascii_folds[c] = fold(c);
        m_ascii_begins[c] = (fold_case ? m_ascii_folds[c] : c) == m_first;
    }
    m_size = m_length + 2;
    try {
        m_ring.assign(m_size, 0);
        m_offsets.assign(keep_positions ? m_size : 0, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    reset();
    return true;
}

void PhraseMatcher::reset()
{
    m_failed = false;
    m_read = m_write = m_match = m_start = 0;
}

bool PhraseMatcher::step()
{
    while (m_read != m_write) {
        if (m_ring[m_read] == m_chars[m_match]) {
            ++m_match;
            m_read = m_read + 1 == m_size ? 0 : m_read + 1;
            if (m_match == m_length)
                return true;
        } else if (m_restart == MatcherRestart::ANYWHERE) {
            m_start = m_start + 1 == m_size ? 0 : m_start + 1;
            m_read = m_start;
            m_match = 0;
        } else if (m_restart == MatcherRestart::AT_WORD_START && restart_at_word()) {
            m_read = m_start;
            m_match = 0;
        } else {
            m_failed = true;
            return false;
        }
    }
    return false;
}

bool PhraseMatcher::restart_at_word()
{
    // The ring holds the attempt from m_start to m_write; a word starts
    // after each boundary in it. The character before m_start is the
    // attempt's own start, so the search begins one further on.
    uint32_t at = m_start;
    for (;;) {
        uint32_t next = at + 1 == m_size ? 0 : at + 1;
        if (next == m_write)
            return false;
        // The phrase's first character is no boundary: a start must follow one.
        if (is_word_boundary(m_ring[at])) {
            m_start = next;
            return true;
        }
        at = next;
    }
}

bool PhraseMatcher::feed(char16_t c)
{
    if (m_failed)
        return false;
    m_ring[m_write] = folded(c);
    m_write = m_write + 1 == m_size ? 0 : m_write + 1;
    if (!step())
        return false;
    m_read = m_write = m_match = m_start = 0;
    return true;
}

bool PhraseMatcher::feed_at(char16_t c, uint32_t offset, uint32_t& start_offset)
{
    if (m_failed)
        return false;
    m_ring[m_write] = folded(c);
    m_offsets[m_write] = offset;
    m_write = m_write + 1 == m_size ? 0 : m_write + 1;
    if (!step())
        return false;
    start_offset = m_offsets[m_start];
    m_read = m_write = m_match = m_start = 0;
    return true;
}

} // namespace quil
