// The rule programs of inflection tables and the helpers the inflection
// searches share. A rule is read from a book: every step is checked against
// the rule's and the word's lengths, so a damaged rule fails, never loops.
#pragma once

#include "core/chars/shared_wstring.h"
#include "database/book_database.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quil {

enum class RuleDirection { inflect, reduce };

// Rule control bytes.
constexpr uint8_t RULE_FORM_PREFIX = 1;
constexpr uint8_t RULE_FORM_SUFFIX = 2;
constexpr uint8_t RULE_BASE_SUFFIX = 3;
constexpr uint8_t RULE_BASE_PREFIX = 4;
constexpr uint8_t RULE_NOTHING = 10;
constexpr uint8_t RULE_KEEP_FIRST = 11;
constexpr uint8_t RULE_KEEP_LAST = 19;

inline bool is_rule_control(uint8_t b)
{
    return (b >= RULE_FORM_PREFIX && b <= RULE_BASE_PREFIX)
        || (b >= RULE_NOTHING && b <= RULE_KEEP_LAST);
}

// The search keys of a word in their order, each with the shortest length
// it is cut down to (keys of one or two bytes are tried once), and whether
// the key holds the whole of the word its rules check: then a rule passes
// its checks only when the key, cut somewhere, is followed in the rule by a
// control byte or nothing, so even the shortest cut may stop where an entry
// continues with a character (results stay the same; far fewer rules run).
template <typename Visit> void for_each_rule_key(const uint8_t* word, uint32_t length, Visit visit)
{
    uint8_t key[32];
    uint32_t head = std::min<uint32_t>(length, 29);
    // Up to 29 bytes the ending keys are the whole word backwards, the
    // kept-character keys its later parts: one buffer holds them all, each
    // key's two leading bytes written over bytes the keys before it used.
    uint8_t backwards[2 + 29];
    const bool short_word = length <= 29;
    if (short_word) {
        for (uint32_t i = 0; i < length; ++i)
            backwards[2 + i] = word[length - 1 - i];
        backwards[1] = RULE_FORM_SUFFIX;
        visit(backwards + 1, 1 + length, 2u, true);
    } else {
        key[0] = RULE_FORM_SUFFIX;
        for (uint32_t i = 0; i < head; ++i)
            key[1 + i] = word[head - 1 - i];
        visit(key, 1 + head, 2u, false);
    }
    key[0] = RULE_BASE_SUFFIX;
    visit(key, 1u, 1u, false);
    key[0] = RULE_FORM_PREFIX;
    std::memcpy(key + 1, word, head);
    visit(key, 1 + head, 2u, short_word);
    key[0] = RULE_BASE_PREFIX;
    visit(key, 1u, 1u, false);
    key[0] = RULE_NOTHING;
    visit(key, 1u, 1u, false);
    for (uint32_t e = 1; e <= 9 && e < length; ++e) {
        if (short_word) {
            backwards[e] = uint8_t(RULE_NOTHING + e);
            backwards[e + 1] = RULE_FORM_SUFFIX;
            visit(backwards + e, 2 + (length - e), 3u, true);
            continue;
        }
        uint32_t kept = std::min<uint32_t>(length - e, 28);
        key[0] = uint8_t(RULE_NOTHING + e);
        key[1] = RULE_FORM_SUFFIX;
        for (uint32_t i = 0; i < kept; ++i)
            key[2 + i] = word[kept - 1 - i];
        visit(key, 2 + kept, 3u, length - e <= 28);
    }
    for (uint8_t n = RULE_KEEP_FIRST; n <= RULE_KEEP_LAST; ++n) {
        key[0] = n;
        key[1] = RULE_BASE_SUFFIX;
        visit(key, 2u, 2u, false);
    }
}

// Whether a walk under the key cut to n bytes meets an entry key.
inline bool walk_meets(
    const uint8_t* key, uint32_t n, bool at_shortest, const uint8_t* entry, uint32_t length)
{
    if (length < n || std::memcmp(entry, key, n) != 0)
        return false;
    return at_shortest || length == n || is_rule_control(entry[n]);
}

// Every number of a tag of the entry the reader stands on (whole groups);
// false when the tag is absent or empty.
bool read_tag_numbers(IndexEntryReader& reader, uint8_t tag, std::vector<uint32_t>& out,
    uint32_t* per_group = nullptr);
bool list_contains(const PositionList& list, const IndexPosition& position);
// UTF-16 text as key bytes: UTF-8, or Windows-1252 with '?' for the rest.
std::vector<uint8_t> text_to_key_bytes(const char16_t* text, uint32_t units, bool utf8);

// The one reading of rule programs: the steps of the program in one
// direction, in its order. Steps: gain(b) and lose(b) for the bytes of the
// prefix section (a byte the word gains at its front or must begin with),
// ending(n) when the ending section of n program bytes begins, then
// keep(n) (the word's next n bytes from its end stay), insert(b) and
// remove(b) (a byte the tail gains, or the word's next byte from its end,
// which must be b). False when a step refuses or the program is none this
// reader knows (a prefix code in the ending section, or a character before
// any ending code there).
template <typename Steps>
bool read_program(RuleDirection direction, const uint8_t* rule, uint32_t rule_length, Steps& steps)
{
    const bool inflect = direction == RuleDirection::inflect;
    uint32_t k = 0;
    uint8_t mode = 0;
    for (; k < rule_length; ++k) {
        uint8_t b = rule[k];
        if (b == RULE_FORM_SUFFIX || b == RULE_BASE_SUFFIX
            || (b >= RULE_NOTHING && b <= RULE_KEEP_LAST))
            break;
        if (b == RULE_FORM_PREFIX || b == RULE_BASE_PREFIX) {
            mode = b;
            continue;
        }
        bool gains = mode == 0 || (mode == RULE_FORM_PREFIX) == inflect;
        if (!(gains ? steps.gain(b) : steps.lose(b)))
            return false;
    }
    if (!steps.ending(rule_length - k))
        return false;
    mode = 0;
    for (; k < rule_length; ++k) {
        uint8_t b = rule[k];
        if (b == RULE_FORM_SUFFIX || b == RULE_BASE_SUFFIX) {
            mode = b;
            continue;
        }
        if (b == RULE_NOTHING)
            continue;
        if (b >= RULE_KEEP_FIRST && b <= RULE_KEEP_LAST) {
            if (!steps.keep(b - 10u))
                return false;
            continue;
        }
        if (b == RULE_FORM_PREFIX || b == RULE_BASE_PREFIX || mode == 0)
            return false;
        bool inserting = (mode == RULE_FORM_SUFFIX) == inflect;
        if (!(inserting ? steps.insert(b) : steps.remove(b)))
            return false;
    }
    return true;
}

// What a rule program does to a word: the result is the gained bytes, the
// word without its first lost_count and last cut bytes, then the tail. The
// one interpreter of rule programs; apply_rule writes its result out.
struct RuleEdit {
    // False when a check fails or the rule reaches past the word.
    [[nodiscard]] bool run(RuleDirection direction, const uint8_t* word, uint32_t length,
        const uint8_t* rule, uint32_t rule_length, bool check);
    void result(const uint8_t* word, uint32_t length, std::vector<uint8_t>& out) const;

    uint8_t gained[256];
    uint32_t gained_count = 0;
    uint8_t lost[256];
    uint32_t lost_count = 0;
    uint32_t cut = 0;
    const uint8_t* tail = nullptr;
    uint32_t tail_count = 0;

private:
    uint8_t m_small[512];
    std::vector<uint8_t> m_large;
};

// The word rewritten by the rule into out; false when a check fails or the
// rule reaches past the word (out is then empty).
bool apply_rule(RuleDirection direction, const uint8_t* word, uint32_t length, const uint8_t* rule,
    uint32_t rule_length, std::vector<uint8_t>& out, bool check);

// Whether the rule search of a word can meet the rule (the search tries a
// fixed set of keys); a form whose rule it cannot meet needs a key of its own.
bool rule_search_reaches(
    const uint8_t* word, uint32_t length, const uint8_t* rule, uint32_t rule_length);

// In the directory entry named name, the second number of the tag-6 (or
// tag-7) pair whose first number is wanted; 255 when none.
uint32_t directory_pair_value(
    const SharedWString& name, BookDatabase* directory, uint32_t wanted, bool use_tag_7);

} // namespace quil
