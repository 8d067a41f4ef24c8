// The word-form rule tables the index writer stores in a dictionary index
// header (SPL1 to SPL6): the fold and class tables both languages share, the
// key maps and rule texts of English and Spanish, and the loading step that
// checks a rule text and computes its first-rule table.
#pragma once

#include "database/word_rules.h"

#include <cstdint>

namespace quil {

// Condition of the loading step: the language has no tables (English used).
constexpr int32_t IDX_COND_NO_WORD_RULES = 113;

constexpr uint32_t WORD_RULE_TABLE_SIZE = 256;
constexpr uint32_t FIRST_RULE_TABLE_SIZE = 512;

// The values the writer stores beside the tables.
constexpr uint32_t WORD_RULE_CLASS_FIRST = 'A';
constexpr uint32_t WORD_RULE_CLASS_LAST = 'Z';
constexpr uint32_t WORD_RULE_BOUNDARY = '$';
constexpr int32_t WORD_RULE_WEIGHTS[WEIGHT_COUNT] = {130, 120, 90, 60, 40, -90, 1, 4, 7};
constexpr int32_t WORD_RULE_CUT_BEST = 13;
constexpr int32_t WORD_RULE_CUT_TOP = 50;

// One language's tables (static data).
struct WordRuleTables {
    const uint8_t* fold; // SPL1
    const uint8_t* classes; // SPL2
    const uint8_t* key_first; // SPL4
    const uint8_t* key_next; // SPL5
    const uint8_t* rules; // SPL3
    uint32_t rule_length;
};

const WordRuleTables& english_word_rules();
const WordRuleTables& spanish_word_rules();
// By the low 10 bits of a language identifier: 9 English, 10 Spanish; none
// for other languages.
const WordRuleTables* word_rules_for_language(int32_t language);

// Checks a rule set's text against its tables and fills first_rule (512
// bytes, 256 big-endian offsets, 0xFFFF where no rule's matched part starts
// with the character). True when the text is invalid or incomplete.
bool check_word_rule_text(const WordRuleSet& rules, uint8_t* first_rule);

// The writer's loading step: picks the tables of the language (English with
// no_tables set when it has none), sets them into rules with first_rule as
// its first-rule table, and checks them. True when a check failed; the
// tables stay set either way.
[[nodiscard]] bool load_word_rules(
    int32_t language, WordRuleSet& rules, uint8_t* first_rule, bool& no_tables);

} // namespace quil
