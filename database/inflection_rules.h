// The rule programs of inflection tables and the helpers the inflection
// searches share. A rule is read from a book: every step is checked against
// the rule's and the word's lengths, so a damaged rule fails, never loops.
#pragma once

#include "core/chars/shared_wstring.h"
#include "database/book_database.h"

#include <cstdint>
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

// Every number of a tag of the entry the reader stands on (whole groups);
// false when the tag is absent or empty.
bool read_tag_numbers(IndexEntryReader& reader, uint8_t tag, std::vector<uint32_t>& out,
    uint32_t* per_group = nullptr);
bool list_contains(const PositionList& list, const IndexPosition& position);
// UTF-16 text as key bytes: UTF-8, or Windows-1252 with '?' for the rest.
std::vector<uint8_t> text_to_key_bytes(const char16_t* text, uint32_t units, bool utf8);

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
