// PhraseMatcher: finds a phrase in a stream of characters fed one at a
// time, keeping only a ring of the last (phrase length + 2) characters and,
// when asked, their source offsets. The document scanners feed it.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <vector>

namespace quil {

// Where a failed attempt may start again: nowhere (the matcher fails), one
// character after the attempt began, or at the next word start inside the
// attempt (whole words: "of of the" in "of of of the").
enum class MatcherRestart : uint8_t { NEVER, ANYWHERE, AT_WORD_START };

// Characters whose letter kind is punctuation or space end a word.
bool is_word_boundary(char16_t c);

class PhraseMatcher {
public:
    // False when memory runs out or the phrase is empty.
    bool start(
        const SharedWString& phrase, bool fold_case, bool keep_positions, MatcherRestart restart);
    // True when the phrase has just been matched completely.
    bool feed(char16_t c);
    // The same, recording the character's offset; a match gives the offset
    // of its first character.
    bool feed_at(char16_t c, uint32_t offset, uint32_t& start_offset);

    // Back to the start of an attempt, not failed (at a word boundary).
    void reset();
    // Answers false until reset (a word went on after a match).
    void fail() { m_failed = true; }
    bool failed() const { return m_failed; }
    // Nothing matched and nothing waiting in the ring: a character that
    // cannot begin the phrase changes nothing and may be passed over.
    bool idle() const { return !m_failed && m_match == 0 && m_read == m_write; }
    bool may_begin(char16_t c) const
    {
        if (c < 0x80)
            return m_ascii_begins[c];
        return (m_fold_case ? fold(c) : c) == m_first;
    }
    uint32_t length() const { return m_length; }
    // The phrase as it is matched (lower-cased when folding), and a
    // character as the matcher compares it.
    char16_t phrase_char(uint32_t i) const { return m_chars[i]; }
    char16_t folded(char16_t c) const
    {
        if (!m_fold_case)
            return c;
        return c < 128 ? m_ascii_folds[c] : fold(c);
    }

private:
    char16_t fold(char16_t c) const;
    bool step();
    // Moves the attempt to the next word start it holds; false when none.
    bool restart_at_word();

    bool m_fold_case = false;
    MatcherRestart m_restart = MatcherRestart::NEVER;
    bool m_failed = false;
    SharedWString m_phrase;
    const char16_t* m_chars = nullptr;
    uint32_t m_length = 0;
    char16_t m_first = 0;
    bool m_ascii_begins[128] = {};
    char16_t m_ascii_folds[128] = {};
    std::vector<char16_t> m_ring;
    std::vector<uint32_t> m_offsets;
    uint32_t m_size = 0;
    uint32_t m_read = 0;
    uint32_t m_write = 0;
    uint32_t m_match = 0;
    uint32_t m_start = 0;
};

} // namespace quil
