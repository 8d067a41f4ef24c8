// Word-form rule engine: rule matching, segmentation with alternatives,
// short keys, index forms and the segment and sequence scores.
#include "database/word_rules.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

// The high byte comes first, so the bytes 0x01 0x2C read as 300. The first-rule table is read with
// this in 256 two-byte steps.
uint32_t read16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}

} // namespace

void WordRuleSet::set_tables(const uint8_t* fold, const uint8_t* classes, const uint8_t* key_first,
    const uint8_t* key_next, const uint8_t* rules, const uint8_t* first_rule)
{
    m_fold = fold;
    m_class = classes;
    m_key_first = key_first;
    m_key_next = key_next;
    m_rules = rules;
    m_first_rule = first_rule;
    m_loaded = true;
    // The index holds pointers into the old rule text and lists filtered through the old class
    // table. It is dropped here and rebuilt by the next lookup.
    m_indexed = false;
}

void WordRuleSet::set_text_info(uint32_t rule_length, uint32_t class_first, uint32_t class_last,
    uint32_t boundary, uint32_t short_key_length)
{
    m_rule_length = rule_length;
    m_class_first = class_first;
    m_class_last = class_last;
    m_boundary = boundary;
    m_short_key_length = short_key_length;
    m_loaded = true;
    // Rule length, class range and boundary all shape the index, so a change to them drops it as
    // well. set_weights leaves it alone because weights are read only while scoring.
    m_indexed = false;
}

void WordRuleSet::set_weights(
    const int32_t weights[WEIGHT_COUNT], int32_t cut_best, int32_t cut_top)
{
    std::memcpy(m_weights, weights, sizeof m_weights);
    m_cut_best = cut_best;
    m_cut_top = cut_top;
    m_loaded = true;
}

bool WordRuleSet::usable() const
{
    // A null rule text is accepted only with length 0. Every lookup then finds no rule, and
    // characters pass through without output.
    return m_loaded && m_fold && m_class && m_key_first && m_key_next && m_first_rule
        && (m_rules || m_rule_length == 0);
}

void WordRuleSet::index_rules() const
{
    m_indexed = true;
    m_parsed.clear();
    // An entry keeps -1 at offsets inside a rule and at those after the first rule that does not
    // parse.
    m_rule_at.assign(m_rules ? m_rule_length : 0, -1);
    RuleFields f;
    // Each parsed rule takes at least five bytes, the lead and four digits, so the walk moves on
    // and ends. "201a01b" is one rule of 7 bytes: lead 2, no left context, matched "a", no right
    // context, replacement "b". The next rule starts at offset 7.
    for (uint32_t at = 0; m_rules && at < m_rule_length && parse_at(at, f); at += f.size) {
        m_rule_at[at] = int32_t(m_parsed.size());
        m_parsed.push_back({f, at, false});
    }
    // Only the contexts and the matched part are compared, since the replacement is what
    // alternatives differ in. The last rule has no successor and keeps false.
    for (size_t i = 0; i + 1 < m_parsed.size(); ++i) {
        const RuleFields& a = m_parsed[i].fields;
        const RuleFields& b = m_parsed[i + 1].fields;
        bool same = true;
        for (uint32_t k = 0; same && k < 3; ++k)
            same = a.length[k] == b.length[k]
                && std::memcmp(a.field[k], b.field[k], a.length[k]) == 0;
        m_parsed[i].alternative = same;
    }
    // For the rules of each letter, those that can apply before each
    // following character (folded, or the word's end): find_rule tries only
    // these, in their order, so the first that applies is the same.
    m_letter_block.assign(256, -1);
    m_next_rules.clear();
    m_next_lists.clear();
    for (uint32_t letter = 0; letter < 256 && m_first_rule; ++letter) {
        // 0xFFFF marks a letter without rules. An offset that is not the start of an indexed rule
        // also gets no block, and find_rule then reads that letter's rules from the text.
        uint32_t offset = read16(m_first_rule + 2 * letter);
        int32_t first = offset == 0xFFFF || offset >= m_rule_at.size() ? -1 : m_rule_at[offset];
        if (first < 0)
            continue;
        // The block number counts groups of NEXT_KINDS lists. Block 2 with next character 97 is
        // list 2 * 257 + 97 = 611, so a list must be pushed for every next value, even an empty
        // one.
        m_letter_block[letter] = int32_t(m_next_lists.size() / NEXT_KINDS);
        for (uint32_t next = 0; next < NEXT_KINDS; ++next) {
            uint32_t begin = uint32_t(m_next_rules.size());
            for (size_t k = size_t(first); k < m_parsed.size(); ++k) {
                const RuleFields& rule = m_parsed[k].fields;
                // A letter's run ends at the first rule with an empty matched part or another
                // first byte. The walks in find_rule stop on the same test, and the two must
                // agree.
                if (rule.length[1] == 0 || rule.field[1][0] != letter)
                    break;
                if (may_apply_before(rule, next))
                    m_next_rules.push_back(uint32_t(k));
            }
            m_next_lists.push_back({begin, uint32_t(m_next_rules.size()) - begin});
        }
    }
}

// A necessary test, not a full match: it looks only at the character after the first matched one.
// A rule wrongly refused here would never be tried by find_rule, while one wrongly accepted only
// costs a failed match_fields call. It must therefore follow the same class and boundary rules as
// pattern_matches and match_fields.
bool WordRuleSet::may_apply_before(const RuleFields& f, uint32_t next) const
{
    auto accepts = [&](uint8_t pattern) {
        // This has to come first, because WORD_END is 256 and would index past the 256 folded
        // values in the class table.
        if (next == WORD_END)
            return false;
        if (pattern >= m_class_first && pattern <= m_class_last)
            return m_class[next] == pattern;
        return next == pattern;
    };
    // The next character is tested against the second matched byte if there is one, otherwise
    // against the first byte of the right context. Matched "sc" is thus listed only under "c",
    // provided "c" is no class byte.
    if (f.length[1] >= 2)
        return accepts(f.field[1][1]);
    uint32_t nr = f.length[2];
    bool anchored_end = nr > 0 && f.field[2][nr - 1] == m_boundary;
    if (anchored_end)
        --nr;
    if (nr > 0)
        return accepts(f.field[2][0]);
    // With nothing left to test, the rule fits before any character, unless its right context is
    // the boundary alone. Then it fits only at the word's end.
    return !anchored_end || next == WORD_END;
}

bool WordRuleSet::parse_rule(uint32_t offset, RuleFields& fields) const
{
    int32_t i = indexed(int32_t(offset));
    if (i >= 0) {
        fields = m_parsed[size_t(i)].fields;
        return true;
    }
    return parse_at(offset, fields);
}

// A rule is a lead byte followed by four fields, each one digit for its length and then that many
// bytes. The fields point into the rule text and are not copied, so they last only as long as that
// table. The lead is skipped unchecked; only rule_is_consistent reads it.
bool WordRuleSet::parse_at(uint32_t offset, RuleFields& fields) const
{
    if (!m_rules || offset >= m_rule_length)
        return false;
    uint32_t at = offset + 1;
    for (uint32_t k = 0; k < 4; ++k) {
        if (at >= m_rule_length)
            return false;
        uint8_t digit = m_rules[at];
        if (digit < '0' || digit > '9')
            return false;
        uint32_t n = digit - '0';
        // Since at is below the rule length, the subtraction cannot wrap. With length 10 and the
        // digit at 7, two bytes remain, so a field of 3 is refused.
        if (n > m_rule_length - at - 1)
            return false;
        fields.field[k] = m_rules + at + 1;
        fields.length[k] = n;
        at += 1 + n;
    }
    fields.size = at - offset;
    return true;
}

bool WordRuleSet::rule_is_consistent(uint32_t offset) const
{
    RuleFields f;
    if (!parse_rule(offset, f))
        return false;
    uint32_t sum = f.length[0] + f.length[1] + f.length[2] + f.length[3];
    // The sum can reach 36, so the lead may pass '9' into the characters after it. For "201a01b"
    // the sum is 2 and the lead must be '2'.
    return m_rules[offset] == '0' + sum;
}

int32_t WordRuleSet::next_rule(int32_t rule) const
{
    int32_t i = indexed(rule);
    if (i >= 0)
        return size_t(i) + 1 < m_parsed.size() ? int32_t(m_parsed[size_t(i) + 1].offset) : -1;
    RuleFields f;
    if (rule < 0 || !parse_rule(uint32_t(rule), f))
        return -1;
    uint32_t next = uint32_t(rule) + f.size;
    // The offset returned here has not been parsed yet, only bounded. Callers parse it before use,
    // and a failed parse ends their walk.
    return next < m_rule_length ? int32_t(next) : -1;
}

bool WordRuleSet::has_alternative(int32_t rule) const
{
    int32_t i = indexed(rule);
    if (i >= 0)
        return m_parsed[size_t(i)].alternative;
    int32_t next = next_rule(rule);
    RuleFields a, b;
    if (next < 0 || !parse_rule(uint32_t(rule), a) || !parse_rule(uint32_t(next), b))
        return false;
    // The lengths are compared first, so memcmp stays inside both fields.
    for (uint32_t k = 0; k < 3; ++k)
        if (a.length[k] != b.length[k] || std::memcmp(a.field[k], b.field[k], a.length[k]) != 0)
            return false;
    return true;
}

bool WordRuleSet::pattern_matches(uint8_t pattern, uint8_t c) const
{
    // Only the word's character is folded; the pattern is compared as stored, so a literal in a
    // rule must already be in folded form. A pattern byte within the class range always means a
    // class and cannot stand for itself.
    uint8_t folded = m_fold[c];
    if (pattern >= m_class_first && pattern <= m_class_last)
        return m_class[folded] == pattern;
    return folded == pattern;
}

// Makes no bounds check: the caller must have made sure that at + n stays within the word.
// match_fields does so before each of its three calls.
bool WordRuleSet::context_matches(
    const uint8_t* pattern, uint32_t n, const uint8_t* word, uint32_t at) const
{
    for (uint32_t k = 0; k < n; ++k)
        if (!pattern_matches(pattern[k], word[at + k]))
            return false;
    return true;
}

bool WordRuleSet::write_symbols(const uint8_t* symbols, uint32_t n, int mode, uint8_t* key,
    uint32_t capacity, uint32_t& key_length) const
{
    if (mode == RULE_OUTPUT_NONE)
        return true;
    auto map = [&](uint8_t s) -> uint8_t {
        return mode == RULE_OUTPUT_PLAIN    ? s
            : mode == RULE_OUTPUT_FIRST_KEY ? m_key_first[s]
                                            : m_key_next[s];
    };
    // The symbols are counted before any is written, so a replacement that does not fit leaves the
    // key and its length untouched.
    uint32_t needed = 0;
    for (uint32_t k = 0; k < n; ++k)
        needed += mode == RULE_OUTPUT_PLAIN || map(symbols[k]) != 0;
    // The room left is taken as 0 if the key is already at or past capacity, which keeps the
    // subtraction from wrapping. Capacity 10 with 8 used refuses 3 more symbols and takes 2.
    if (needed > capacity - std::min(capacity, key_length))
        return false;
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t v = map(symbols[k]);
        if (mode == RULE_OUTPUT_PLAIN || v != 0)
            key[key_length++] = v;
    }
    return true;
}

uint32_t WordRuleSet::match_fields(
    const RuleFields& f, const uint8_t* word, uint32_t length, uint32_t position) const
{
    // A return of 0 means no match, so a rule that would consume nothing cannot apply. Callers
    // rely on this to advance after every match.
    if (f.length[1] == 0)
        return 0;
    // Left context, optionally anchored at the word's start.
    const uint8_t* left = f.field[0];
    uint32_t nl = f.length[0];
    bool anchored = nl > 0 && left[0] == m_boundary;
    if (anchored) {
        ++left;
        --nl;
    }
    // position < nl must be tested before position - nl is formed, or it would wrap. An anchored
    // left context has to reach back exactly to the start: "$ab" leaves nl at 2 and applies only
    // at position 2.
    if (position < nl || (anchored && position != nl)
        || !context_matches(left, nl, word, position - nl))
        return 0;
    uint32_t matched = f.length[1];
    if (matched > length - std::min(length, position)
        || !context_matches(f.field[1], matched, word, position))
        return 0;
    // Right context, optionally anchored at the word's end.
    const uint8_t* right = f.field[2];
    uint32_t nr = f.length[2];
    bool anchored_end = nr > 0 && right[nr - 1] == m_boundary;
    if (anchored_end)
        --nr;
    uint32_t after = position + matched;
    // The earlier check on matched keeps after within length, so length - after cannot wrap. With
    // an end anchor, the right context must use up the rest of the word exactly.
    if (nr > length - after || (anchored_end && after + nr != length)
        || !context_matches(right, nr, word, after))
        return 0;
    return matched;
}

uint32_t WordRuleSet::match_rule(int32_t rule, const uint8_t* word, uint32_t length,
    uint32_t position, int mode, uint8_t* key, uint32_t capacity, uint32_t& key_length,
    bool& overflow) const
{
    RuleFields f;
    if (rule < 0 || !parse_rule(uint32_t(rule), f))
        return 0;
    uint32_t matched = match_fields(f, word, length, position);
    // The matched length is returned even when the replacement did not fit, so a caller that wants
    // the output must look at overflow and not only at the result.
    if (matched && mode != RULE_OUTPUT_NONE
        && !write_symbols(f.field[3], f.length[3], mode, key, capacity, key_length))
        overflow = true;
    return matched;
}

// Requires position < length, as the character there is read at once. The result is an offset in
// the rule text, not an index in m_parsed. Rules are tried in text order and the first that
// applies wins, so their order in the text is their priority.
int32_t WordRuleSet::find_rule(
    const uint8_t* word, uint32_t length, uint32_t position, uint32_t& matched) const
{
    matched = 0;
    uint8_t letter = m_fold[word[position]];
    uint32_t offset = read16(m_first_rule + 2 * letter);
    int32_t rule = offset == 0xFFFF ? -1 : int32_t(offset);
    // The rules of one letter are contiguous: the walk ends where they do.
    int32_t i = indexed(rule);
    if (i >= 0 && m_letter_block[letter] >= 0) {
        uint32_t next = position + 1 < length ? m_fold[word[position + 1]] : WORD_END;
        const NextList& list = m_next_lists[uint32_t(m_letter_block[letter]) * NEXT_KINDS + next];
        for (uint32_t n = 0; n < list.count; ++n) {
            const ParsedRule& r = m_parsed[m_next_rules[list.first + n]];
            matched = match_fields(r.fields, word, length, position);
            if (matched)
                return int32_t(r.offset);
        }
        // The list holds every rule of the letter that could apply before this character, so no
        // wider search is needed.
        return -1;
    }
    if (i >= 0) {
        for (size_t k = size_t(i); k < m_parsed.size(); ++k) {
            const RuleFields& f = m_parsed[k].fields;
            if (f.length[1] == 0 || f.field[1][0] != letter)
                return -1;
            matched = match_fields(f, word, length, position);
            if (matched)
                return int32_t(m_parsed[k].offset);
        }
        return -1;
    }
    // Reached when the letter has no rules or its first rule is not in the index. The rules are
    // then parsed from the text, and each step moves to a higher offset until the letter changes
    // or the text ends.
    while (rule >= 0) {
        RuleFields f;
        if (!parse_rule(uint32_t(rule), f) || f.length[1] == 0 || f.field[1][0] != letter)
            return -1;
        matched = match_fields(f, word, length, position);
        if (matched)
            return rule;
        rule = next_rule(rule);
    }
    return -1;
}

// Each call fills one segment and keeps its place in state, including a rule whose replacement is
// only partly written. An empty segment stands where a vowel group is missing. If "tat" maps
// letter by letter, with t a consonant and a not, the calls give empty, t, a, t, empty, and then
// false.
bool WordRuleSet::next_segment(const uint8_t* word, uint32_t length, SegmentState& state,
    WordSegment& segment, bool& overflow) const
{
    segment = WordSegment();
    state.alternative_recorded = false;
    // A word that ended on a consonant still owes its closing empty segment. This must precede the
    // end-of-word test below, which would otherwise return false.
    if (state.final_empty_pending) {
        state.final_empty_pending = false;
        state.at_start = true;
        return true;
    }
    if (!usable() || (state.rule < 0 && state.position >= length))
        return false;
    bool applied = false; // a rule applied in this call without a consonant out
    for (;;) {
        // The word ran out after this call had consumed something, so the segment gathered so far
        // is handed out. The next call returns false.
        if (state.rule < 0 && state.position >= length) {
            state.at_start = false;
            return true;
        }
        int32_t rule = -1;
        uint32_t matched = 0;
        // Tested before the carried rule, because the state restored for a branch may still carry
        // the very rule that is to be replaced. The flag is cleared so that the substitution
        // happens once.
        if (state.take_alternative && state.position == state.alt_position && !state.continuing) {
            state.take_alternative = false;
            rule = next_rule(state.alt_rule);
            uint32_t unused = 0;
            bool ignored = false;
            matched = rule >= 0 ? match_rule(rule, word, length, state.position, RULE_OUTPUT_NONE,
                          nullptr, 0, unused, ignored)
                                : 0;
            if (!matched)
                rule = find_rule(word, length, state.position, matched);
        } else if (state.rule >= 0) {
            rule = state.rule;
            matched = state.matched;
        } else {
            rule = find_rule(word, length, state.position, matched);
        }
        if (rule < 0) {
            // No rule for this character: it joins the segment silently.
            if (segment.input_count >= SEGMENT_CAPACITY) {
                overflow = true;
                return false;
            }
            segment.input[segment.input_count++] = word[state.position++];
            state.at_start = false;
            applied = true;
            continue;
        }
        // It matched, so it parses; indexed rules are read in place.
        RuleFields parsed;
        const int32_t at = indexed(rule);
        if (at < 0)
            (void)parse_rule(uint32_t(rule), parsed);
        const RuleFields& f = at >= 0 ? m_parsed[size_t(at)].fields : parsed;
        const uint8_t* rest = f.field[3] + state.output_position;
        uint32_t rest_length = f.length[3] - std::min(f.length[3], state.output_position);
        bool begins_consonant = rest_length > 0 && m_key_next[rest[0]] != 0;
        // The rule is kept but its input is not consumed, so the next call starts with it.
        // at_start and applied are then both false, which lets that call write the consonant
        // instead of returning here again.
        if (begins_consonant && (state.at_start || applied)) {
            // The consonant opens the next segment.
            state.rule = rule;
            state.matched = matched;
            state.at_start = false;
            return true;
        }
        // The matched input belongs to the segment where the replacement starts. Later calls that
        // continue the same replacement must not consume it again.
        if (!state.continuing) {
            // Only the first rule with an alternative is recorded in a call, since the state has
            // room for one.
            if (!state.alternative_recorded && has_alternative(rule)) {
                state.alternative_recorded = true;
                state.alt_rule = rule;
                state.alt_position = state.position;
            }
            // A matched part can be up to nine bytes while a segment holds seven, so the room is
            // checked before the copy.
            if (segment.input_count + matched > SEGMENT_CAPACITY) {
                overflow = true;
                return false;
            }
            std::memcpy(segment.input + segment.input_count, word + state.position, matched);
            segment.input_count = uint8_t(segment.input_count + matched);
            state.position += matched;
        }
        bool consonant = false;
        uint32_t k = 0;
        // Writing stops right after a consonant, which closes the segment even if symbols of the
        // replacement remain.
        while (k < rest_length) {
            if (segment.output_count >= SEGMENT_CAPACITY) {
                overflow = true;
                return false;
            }
            uint8_t symbol = rest[k++];
            segment.output[segment.output_count++] = symbol;
            if (is_consonant_symbol(symbol)) {
                consonant = true;
                break;
            }
        }
        if (k >= rest_length) {
            state.rule = -1;
            state.continuing = false;
            state.output_position = 0;
        } else {
            state.rule = rule;
            state.matched = matched;
            state.continuing = true;
            // k counts from the current rest, so it is added rather than assigned. If a
            // three-symbol replacement stops after its first symbol, the next call resumes at 1.
            state.output_position += k;
        }
        state.at_start = false;
        if (consonant) {
            state.at_start = true;
            if (state.rule < 0 && state.position >= length)
                state.final_empty_pending = true;
            return true;
        }
        applied = true;
    }
}

// Alternatives are walked breadth first through a queue of saved states. The segmentations lie
// back to back in segments, so one starts at the sum of the counts before it. Both vectors are
// cleared first, and an overflow in one segmentation discards them all.
uint32_t WordRuleSet::segment_word(const uint8_t* word, uint32_t length,
    std::vector<WordSegment>& segments, std::vector<uint32_t>& counts, uint32_t max_alternatives,
    bool& overflow) const
{
    segments.clear();
    counts.clear();
    if (!usable() || length == 0 || max_alternatives == 0)
        return 0;
    struct Job {
        SegmentState state;
        std::vector<WordSegment> prefix;
    };
    // Jobs wait in order from head; the job being walked writes its
    // segments straight into the output.
    std::vector<Job> jobs(1);
    size_t head = 0;
    uint32_t made = 0;
    while (head < jobs.size() && made < max_alternatives) {
        // The state is copied out because pushing a branch may reallocate jobs.
        SegmentState state = jobs[head].state;
        const size_t start = segments.size();
        segments.insert(segments.end(), jobs[head].prefix.begin(), jobs[head].prefix.end());
        ++head;
        for (;;) {
            SegmentState before = state;
            WordSegment segment;
            bool over = false;
            if (!next_segment(word, length, state, segment, over)) {
                if (over) {
                    overflow = true;
                    segments.clear();
                    counts.clear();
                    return 0;
                }
                break;
            }
            // Counts the finished segmentations, the one being walked and those waiting, so no
            // branch is queued that could not be output. With a maximum of 2, the first
            // alternative is queued as 0 + 1 + 0 < 2 and the next is not.
            if (state.alternative_recorded && made + 1 + (jobs.size() - head) < max_alternatives) {
                Job branch;
                branch.state = before;
                branch.state.take_alternative = true;
                branch.state.alt_rule = state.alt_rule;
                branch.state.alt_position = state.alt_position;
                // Taken before the current segment is appended: the branch restarts from the state
                // before it and produces its own version.
                branch.prefix.assign(segments.begin() + long(start), segments.end());
                jobs.push_back(std::move(branch));
            }
            segments.push_back(segment);
        }
        counts.push_back(uint32_t(segments.size() - start));
        ++made;
    }
    return made;
}

bool WordRuleSet::short_key(const WordSegment* segments, uint32_t first, uint32_t count,
    uint8_t* key, uint32_t capacity, uint32_t& key_length) const
{
    key_length = 0;
    if (!usable())
        return false;
    for (uint32_t s = first; s < first + count; ++s) {
        const WordSegment& segment = segments[s];
        for (uint32_t k = 0; k < segment.output_count; ++k) {
            // Tested before the capacity, so a key that has reached its full length counts as
            // complete even when it also fills the buffer.
            if (key_length >= m_short_key_length)
                return false;
            uint8_t symbol = segment.output[k];
            // The choice of table depends on the key being empty, not on the symbol's place.
            // Leading symbols that map to zero leave the next one to key_first as well.
            uint8_t v = key_length == 0 ? m_key_first[symbol] : m_key_next[symbol];
            if (v == 0)
                continue;
            if (key_length >= capacity)
                return true;
            key[key_length++] = v;
        }
    }
    return false;
}

namespace {

// Walks both outputs in step and passes over symbols that map to zero. Mapped values 5, 0, 7 and
// 5, 7 are equal, and so are two outputs in which every symbol maps to zero.
bool same_mapped(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, const uint8_t* map)
{
    uint32_t i = 0, j = 0;
    for (;;) {
        while (i < na && map[a[i]] == 0)
            ++i;
        while (j < nb && map[b[j]] == 0)
            ++j;
        if (i == na || j == nb)
            return i == na && j == nb;
        if (map[a[i]] != map[b[j]])
            return false;
        ++i;
        ++j;
    }
}

} // namespace

int32_t WordRuleSet::segment_score(
    const WordSegment& a, const WordSegment& b, bool first_pair) const
{
    // Weights may come from a book: sums are kept wide and clamped.
    int64_t score = 0;
    bool same_length = a.input_count == b.input_count;
    bool folded_equal = same_length;
    for (uint32_t k = 0; folded_equal && k < a.input_count; ++k)
        folded_equal = m_fold[a.input[k]] == m_fold[b.input[k]];
    // At the start of both words, two segments without output count as equal after folding,
    // whatever their inputs. This comes before the identical test, so even identical inputs get
    // the folded weight here.
    if (first_pair && a.output_count == 0 && b.output_count == 0) {
        score = m_weights[WEIGHT_FOLDED];
    } else if (same_length && std::memcmp(a.input, b.input, a.input_count) == 0) {
        score = m_weights[WEIGHT_IDENTICAL];
    } else if (folded_equal) {
        score = m_weights[WEIGHT_FOLDED];
    } else {
        // The output tests run from strictest to loosest and the first that holds sets the score.
        // The affix bonus is added only if one of them held.
        bool by_outputs = true;
        if (a.output_count == b.output_count
            && std::memcmp(a.output, b.output, a.output_count) == 0)
            score = m_weights[WEIGHT_SAME_OUTPUT];
        else if (same_mapped(a.output, a.output_count, b.output, b.output_count, m_key_first))
            score = m_weights[WEIGHT_FIRST_KEY];
        else if (same_mapped(a.output, a.output_count, b.output, b.output_count, m_key_next))
            score = m_weights[WEIGHT_NEXT_KEY];
        else
            by_outputs = false;
        if (by_outputs) {
            uint32_t shorter = std::min(a.input_count, b.input_count);
            uint32_t i = 0;
            while (i < shorter && m_fold[a.input[i]] == m_fold[b.input[i]])
                ++i;
            uint32_t j = 0;
            // The suffix may not overlap the prefix, so i + j never exceeds the shorter input. If
            // folding keeps the letters distinct, "eau" and "au" share no prefix and a suffix of
            // 2, which earns the large bonus. With the default weights and identical outputs that
            // makes 90 + 7 = 97.
            while (i + j < shorter
                && m_fold[a.input[a.input_count - 1 - j]] == m_fold[b.input[b.input_count - 1 - j]])
                ++j;
            if (a.input_count == 1 || b.input_count == 1)
                score += (i || j) ? m_weights[WEIGHT_SMALL_AFFIX] : 0;
            else
                score += i + j < 2 ? m_weights[WEIGHT_SMALL_AFFIX] : m_weights[WEIGHT_LARGE_AFFIX];
        }
    }
    // Added whichever case was met above, and also when none was. Only the first output of a is
    // read, so swapping the arguments can change the score.
    if (a.output_count > 0 && m_key_next[a.output[0]] != 0)
        score += m_weights[WEIGHT_CONSONANT];
    return int32_t(std::clamp<int64_t>(score, INT32_MIN, INT32_MAX));
}

// A greedy walk with one segment of look-ahead and no backtracking. Pairs with a positive score
// add up; otherwise one side or both move on by one at half the skip weight.
int32_t WordRuleSet::sequence_score(const WordSegment* a, uint32_t first_a, uint32_t count_a,
    const WordSegment* b, uint32_t first_b, uint32_t count_b) const
{
    int64_t total = 0;
    uint32_t i = first_a, j = first_b;
    uint32_t end_a = first_a + count_a, end_b = first_b + count_b;
    bool first = true;
    bool stopped = false;
    int32_t half_skip = m_weights[WEIGHT_SKIP] / 2;
    while (i < end_a && j < end_b) {
        int32_t score = segment_score(a[i], b[j], first);
        first = false;
        if (score > 0) {
            total += score;
            ++i;
            ++j;
            continue;
        }
        int32_t skip_a = i + 1 < end_a ? segment_score(a[i + 1], b[j], false) : 0;
        int32_t skip_b = j + 1 < end_b ? segment_score(a[i], b[j + 1], false) : 0;
        int32_t skip_both
            = i + 1 < end_a && j + 1 < end_b ? segment_score(a[i + 1], b[j + 1], false) : 0;
        // On a tie, skipping in a is preferred, then skipping in b, then both. The pair found is
        // not added here, because the next round scores it again as its current pair.
        if (skip_a > 0 && skip_a >= skip_b && skip_a >= skip_both) {
            ++i;
        } else if (skip_b > 0 && skip_b >= skip_both) {
            ++j;
        } else if (skip_both > 0) {
            ++i;
            ++j;
        } else {
            total += score;
            // No skip helps, so the comparison ends with this score. The flag keeps the remaining
            // segments from being charged as well.
            stopped = true;
            break;
        }
        total += half_skip;
    }
    if (!stopped) {
        // At least one side is used up here, so one of the counts is 0 and max picks the other.
        // Segments without output are free; two left with output cost 2 * -90 = -180 at the
        // default weight.
        uint32_t left_a = 0, left_b = 0;
        for (; i < end_a; ++i)
            left_a += a[i].output_count > 0;
        for (; j < end_b; ++j)
            left_b += b[j].output_count > 0;
        total += int64_t(std::max(left_a, left_b)) * m_weights[WEIGHT_SKIP];
    }
    if (total < 0)
        return 0;
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Recurses once for each alternative except the last, and each call that reaches the word's end
// writes one entry. Two places with two alternatives each give four entries. used and entries are
// shared by reference, so the entries follow one another in key.
bool WordRuleSet::word_key_from(const uint8_t* word, uint32_t length, uint32_t position,
    std::vector<uint8_t>& entry, int mode, uint8_t* key, uint32_t capacity, uint32_t& used,
    uint32_t& entries) const
{
    auto apply = [&](int32_t rule, std::vector<uint8_t>& target) {
        RuleFields f;
        (void)parse_rule(uint32_t(rule), f); // a rule that matched parses
        for (uint32_t k = 0; k < f.length[3]; ++k) {
            uint8_t s = f.field[3][k];
            // Decided for each symbol, since target grows meanwhile: the entry's first character
            // goes through key_first and later ones through key_next.
            int m = mode == RULE_OUTPUT_NEXT_KEY && target.empty() ? RULE_OUTPUT_FIRST_KEY : mode;
            uint8_t v = m == RULE_OUTPUT_PLAIN ? s
                : m == RULE_OUTPUT_FIRST_KEY   ? m_key_first[s]
                : m == RULE_OUTPUT_NEXT_KEY    ? m_key_next[s]
                                               : 0;
            if (v != 0 || m == RULE_OUTPUT_PLAIN)
                target.push_back(v);
        }
    };
    while (position < length) {
        uint32_t matched = 0;
        int32_t rule = find_rule(word, length, position, matched);
        if (rule < 0) {
            ++position;
            continue;
        }
        // Every alternative completes its own entry from the next position.
        while (has_alternative(rule)) {
            std::vector<uint8_t> branch = entry;
            apply(rule, branch);
            if (!word_key_from(
                    word, length, position + matched, branch, mode, key, capacity, used, entries))
                return false;
            rule = next_rule(rule);
        }
        apply(rule, entry);
        position += matched;
    }
    // The length is stored in one byte, hence the limit of 255. Entries written before a failure
    // stay in key.
    if (entry.size() > 255 || used + 1 + entry.size() > capacity)
        return false;
    key[used++] = uint8_t(entry.size());
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes. An empty entry still writes its length byte and is counted.
    if (!entry.empty())
        std::memcpy(key + used, entry.data(), entry.size());
    used += uint32_t(entry.size());
    ++entries;
    return true;
}

uint32_t WordRuleSet::word_key(const uint8_t* word, uint32_t length, uint8_t* key,
    uint32_t capacity, int mode, bool& overflow) const
{
    if (!usable() || length == 0)
        return 0;
    std::vector<uint8_t> entry;
    uint32_t used = 0, entries = 0;
    // After an overflow the result is the number of entries completed before it, so a nonzero
    // count alone does not mean the key is whole.
    if (!word_key_from(word, length, 0, entry, mode, key, capacity, used, entries))
        overflow = true;
    return entries;
}

} // namespace quil
