// Word-form rules: context rules of a language that turn a written word into
// sound-like segments (alternating vowel groups and consonants), the short
// keys and index forms made from them, and the weighted comparison of two
// segmented words. The reader's similar-word search ranks headwords with it
// and the index writer makes its word-rule keys with it; the tables travel in
// the index header, so both sides use this one engine beside the key
// collation.
//
// The engine reads tables it does not own. Rule texts may come from a book,
// so every rule is parsed against the text's length and a rule that does not
// fit ends the walk; nothing reads outside the tables it was given.
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

// Output modes of match_rule and word_key.
constexpr int RULE_OUTPUT_NONE = 0;
constexpr int RULE_OUTPUT_PLAIN = 1;
constexpr int RULE_OUTPUT_FIRST_KEY = 2; // through key_first, zero results skipped
constexpr int RULE_OUTPUT_NEXT_KEY = 3; // through key_next, zero results skipped

constexpr uint32_t SEGMENT_CAPACITY = 7;
constexpr uint32_t SHORT_KEY_LENGTH = 4;
constexpr uint32_t WORD_KEY_CAPACITY = 2040;

// Indexes of the nine weights.
enum RuleWeight : uint32_t {
    WEIGHT_IDENTICAL = 0, // identical inputs (130)
    WEIGHT_FOLDED, // inputs equal after folding (120)
    WEIGHT_SAME_OUTPUT, // identical outputs (90)
    WEIGHT_FIRST_KEY, // outputs equal under key_first (60)
    WEIGHT_NEXT_KEY, // outputs equal under key_next (40)
    WEIGHT_SKIP, // skip penalty (-90)
    WEIGHT_CONSONANT, // consonant bonus (1)
    WEIGHT_SMALL_AFFIX, // small affix bonus (4)
    WEIGHT_LARGE_AFFIX, // large affix bonus (7)
    WEIGHT_COUNT
};

// One segment: up to 7 input characters, then up to 7 output symbols.
struct WordSegment {
    uint8_t input[SEGMENT_CAPACITY] = {};
    uint8_t input_count = 0;
    uint8_t output[SEGMENT_CAPACITY] = {};
    uint8_t output_count = 0;
};
static_assert(sizeof(WordSegment) == 16, "a segment is 16 bytes");

// Where next_segment stands in a word.
struct SegmentState {
    uint32_t position = 0; // in the word
    uint32_t output_position = 0; // within the current replacement
    int32_t rule = -1; // rule carried over or being continued
    uint32_t matched = 0; // its matched length
    bool at_start = true;
    bool final_empty_pending = false;
    bool continuing = false; // the rule's replacement is partly output
    bool take_alternative = false; // take the successor of alt_rule at alt_position
    bool alternative_recorded = false; // the last call recorded alt_rule
    int32_t alt_rule = -1; // the recorded alternative
    uint32_t alt_position = 0;
};

// The four fields of a rule: left context, matched part, right context,
// replacement.
struct RuleFields {
    const uint8_t* field[4] = {};
    uint32_t length[4] = {};
    uint32_t size = 0; // bytes of the whole rule
};

class WordRuleSet {
public:
    // Table pointers in the header's order: fold (SPL1), class (SPL2),
    // key_first (SPL4), key_next (SPL5), rule text (SPL3), first-rule
    // offsets (SPL6, 256 big-endian 16-bit values). Sets the loaded flag.
    void set_tables(const uint8_t* fold, const uint8_t* classes, const uint8_t* key_first,
        const uint8_t* key_next, const uint8_t* rules, const uint8_t* first_rule);
    void set_text_info(uint32_t rule_length, uint32_t class_first, uint32_t class_last,
        uint32_t boundary, uint32_t short_key_length);
    // The nine weights, then the two cut percentages (best score, top score).
    void set_weights(const int32_t weights[WEIGHT_COUNT], int32_t cut_best, int32_t cut_top);

    bool loaded() const { return m_loaded; }
    // True when the six tables are present, so the operations below work.
    bool usable() const;

    const uint8_t* fold_table() const { return m_fold; }
    const uint8_t* class_table() const { return m_class; }
    const uint8_t* key_first_table() const { return m_key_first; }
    const uint8_t* key_next_table() const { return m_key_next; }
    const uint8_t* rule_text() const { return m_rules; }
    const uint8_t* first_rule_table() const { return m_first_rule; }
    uint32_t rule_length() const { return m_rule_length; }
    uint32_t class_first() const { return m_class_first; }
    uint32_t class_last() const { return m_class_last; }
    uint32_t boundary() const { return m_boundary; }
    uint32_t short_key_length() const { return m_short_key_length; }
    int32_t weight(RuleWeight w) const { return m_weights[w]; }
    int32_t cut_best() const { return m_cut_best; }
    int32_t cut_top() const { return m_cut_top; }

    // The fields of the rule at offset; false when it does not fit the text.
    [[nodiscard]] bool parse_rule(uint32_t offset, RuleFields& fields) const;
    // True when the lead equals "0" plus the sum of the four field lengths.
    bool rule_is_consistent(uint32_t offset) const;

    // Whether the rule (an offset, -1 none) applies at position: the matched
    // length, 0 when it does not. The replacement goes to key in the mode;
    // one that does not fit sets overflow and writes nothing.
    uint32_t match_rule(int32_t rule, const uint8_t* word, uint32_t length, uint32_t position,
        int mode, uint8_t* key, uint32_t capacity, uint32_t& key_length, bool& overflow) const;
    // The next rule exists and has the same contexts and matched part.
    bool has_alternative(int32_t rule) const;
    // The rule after this one, -1 at the end of the text.
    int32_t next_rule(int32_t rule) const;

    // The next segment; false when the word is exhausted or on overflow.
    bool next_segment(const uint8_t* word, uint32_t length, SegmentState& state,
        WordSegment& segment, bool& overflow) const;
    // All segmentations (at most max_alternatives), appended one after
    // another to segments with the segment count of each in counts. The
    // number of segmentations; 0 with overflow set when one overflowed.
    uint32_t segment_word(const uint8_t* word, uint32_t length, std::vector<WordSegment>& segments,
        std::vector<uint32_t>& counts, uint32_t max_alternatives, bool& overflow) const;

    // At most the short-key length of characters: the first symbols through
    // key_first while the key is empty, later ones through key_next, zeros
    // skipped. True when the capacity was too small.
    bool short_key(const WordSegment* segments, uint32_t first, uint32_t count, uint8_t* key,
        uint32_t capacity, uint32_t& key_length) const;

    int32_t segment_score(const WordSegment& a, const WordSegment& b, bool first_pair) const;
    int32_t sequence_score(const WordSegment* a, uint32_t first_a, uint32_t count_a,
        const WordSegment* b, uint32_t first_b, uint32_t count_b) const;

    // The index forms of a word, alternatives included: entries of a length
    // byte and characters, one after another. The number of entries; a key
    // that does not fit sets overflow (callers drop the word).
    uint32_t word_key(const uint8_t* word, uint32_t length, uint8_t* key, uint32_t capacity,
        int mode, bool& overflow) const;
    uint32_t generate_forms(const uint8_t* word, uint32_t length, uint8_t* key, uint32_t capacity,
        int mode, bool& overflow) const
    {
        return word_key(word, length, key, capacity, mode, overflow);
    }

    // A replacement symbol is a consonant when key_next[key_first[c]] != 0.
    bool is_consonant_symbol(uint8_t c) const { return m_key_next[m_key_first[c]] != 0; }

private:
    bool pattern_matches(uint8_t pattern, uint8_t c) const;
    bool context_matches(
        const uint8_t* pattern, uint32_t n, const uint8_t* word, uint32_t at) const;
    // First rule at position that applies (its matched length out), -1 none.
    int32_t find_rule(
        const uint8_t* word, uint32_t length, uint32_t position, uint32_t& matched) const;
    [[nodiscard]] bool write_symbols(const uint8_t* symbols, uint32_t n, int mode, uint8_t* key,
        uint32_t capacity, uint32_t& key_length) const;
    [[nodiscard]] bool parse_at(uint32_t offset, RuleFields& fields) const;
    // The matched length of the rule's fields at position, 0 when they do not apply.
    uint32_t match_fields(
        const RuleFields& fields, const uint8_t* word, uint32_t length, uint32_t position) const;
    // The rules met walking the text from its start, parsed once, so that
    // matching does not parse a rule again for every character.
    void index_rules() const;
    int32_t indexed(int32_t rule) const
    {
        if (!m_indexed)
            index_rules();
        return rule >= 0 && uint32_t(rule) < m_rule_at.size() ? m_rule_at[uint32_t(rule)] : -1;
    }
    bool word_key_from(const uint8_t* word, uint32_t length, uint32_t position,
        std::vector<uint8_t>& entry, int mode, uint8_t* key, uint32_t capacity, uint32_t& used,
        uint32_t& entries) const;

    const uint8_t* m_fold = nullptr;
    const uint8_t* m_class = nullptr;
    const uint8_t* m_key_first = nullptr;
    const uint8_t* m_key_next = nullptr;
    const uint8_t* m_rules = nullptr;
    const uint8_t* m_first_rule = nullptr;
    uint32_t m_rule_length = 0;
    uint32_t m_class_first = 'A';
    uint32_t m_class_last = 'Z';
    uint32_t m_boundary = '$';
    uint32_t m_short_key_length = SHORT_KEY_LENGTH;
    int32_t m_weights[WEIGHT_COUNT] = {130, 120, 90, 60, 40, -90, 1, 4, 7};
    int32_t m_cut_best = 13;
    int32_t m_cut_top = 50;
    bool m_loaded = false;
    struct ParsedRule {
        RuleFields fields;
        uint32_t offset = 0;
        bool alternative = false;
    };
    // Built on first use after the setters (a const cache).
    mutable bool m_indexed = false;
    mutable std::vector<ParsedRule> m_parsed;
    mutable std::vector<int32_t> m_rule_at; // text offset -> index in m_parsed, -1 inside a rule
    // The following character of a rule's place: a folded byte or the end.
    static constexpr uint32_t WORD_END = 256;
    static constexpr uint32_t NEXT_KINDS = 257;
    struct NextList {
        uint32_t first = 0, count = 0;
    };
    // Whether the rule can apply where the next character is the one given.
    bool may_apply_before(const RuleFields& f, uint32_t next) const;
    mutable std::vector<int32_t> m_letter_block; // letter -> its lists, -1 none
    mutable std::vector<NextList> m_next_lists; // NEXT_KINDS per letter with rules
    mutable std::vector<uint32_t> m_next_rules; // indexes in m_parsed
};

} // namespace quil
