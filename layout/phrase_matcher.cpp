// The phrase matcher's ring: an attempt that fails starts again one
// character after the previous attempt began, reading the ring again.
#include "layout/phrase_matcher.h"

#include "core/chars/char_props.h"

#include <new>

namespace quil {

char16_t PhraseMatcher::fold(char16_t c) const
{
    return char_to_lower(c);
}

bool PhraseMatcher::start(
    const SharedWString& phrase, bool fold_case, bool keep_positions, bool restartable)
{
    m_fold_case = fold_case;
    m_restartable = restartable;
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
        } else if (m_restartable) {
            m_start = m_start + 1 == m_size ? 0 : m_start + 1;
            m_read = m_start;
            m_match = 0;
        } else {
            m_failed = true;
            return false;
        }
    }
    return false;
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
