// Fuzz target: word-form rules read from a book header. The input gives the
// first-rule table (512 bytes), the rule text (up to a 0xFF byte) and then
// words separated by line feeds; the English tables supply the rest. The
// loading checks, segmentation, short keys, index forms and scores run over
// it and must stay inside the tables.
#include "publish/compiler/word_rule_tables.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    uint8_t first_rule[FIRST_RULE_TABLE_SIZE];
    std::memset(first_rule, 0xFF, sizeof first_rule);
    size_t at = std::min<size_t>(size, FIRST_RULE_TABLE_SIZE);
    std::memcpy(first_rule, data, at);
    std::vector<uint8_t> text;
    for (; at < size && data[at] != 0xFF; ++at)
        text.push_back(data[at]);
    ++at;
    const WordRuleTables& en = english_word_rules();
    WordRuleSet rules;
    rules.set_tables(en.fold, en.classes, en.key_first, en.key_next, text.data(), first_rule);
    rules.set_text_info(uint32_t(text.size()), 'A', 'Z', '$', 4);
    rules.set_weights(WORD_RULE_WEIGHTS, WORD_RULE_CUT_BEST, WORD_RULE_CUT_TOP);
    std::vector<std::string> words;
    std::string word;
    for (; at < size; ++at) {
        if (data[at] == '\n') {
            words.push_back(word);
            word.clear();
        } else if (word.size() < 64) {
            word.push_back(char(data[at]));
        }
    }
    words.push_back(word);
    std::vector<WordSegment> previous;
    uint32_t previous_count = 0;
    for (const std::string& w : words) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(w.data());
        std::vector<WordSegment> segments;
        std::vector<uint32_t> counts;
        bool overflow = false;
        uint32_t n = rules.segment_word(bytes, uint32_t(w.size()), segments, counts, 4, overflow);
        uint32_t first = 0;
        for (uint32_t s = 0; s < n; ++s) {
            uint8_t key[8];
            uint32_t length = 0;
            rules.short_key(segments.data(), first, counts[s], key, sizeof key, length);
            if (previous_count)
                rules.sequence_score(
                    segments.data(), first, counts[s], previous.data(), 0, previous_count);
            first += counts[s];
        }
        if (n) {
            previous.assign(segments.begin(), segments.begin() + counts[0]);
            previous_count = counts[0];
        }
        std::vector<uint8_t> forms(WORD_KEY_CAPACITY);
        rules.word_key(bytes, uint32_t(w.size()), forms.data(), WORD_KEY_CAPACITY,
            RULE_OUTPUT_NEXT_KEY, overflow);
    }
    uint8_t computed[FIRST_RULE_TABLE_SIZE];
    check_word_rule_text(rules, computed);
    return 0;
}
