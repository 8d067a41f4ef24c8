// LIKE patterns, anagram letter sets, and their use over a book table: the
// prefix-range test of match_like and the anagram scan that jumps over keys
// which cannot fit.
#include "database/pattern_match.h"

#include "database/book_database.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

// Tests dictionary keys against LIKE patterns and anagram letter sets by comparing collation
// weights instead of characters. A LikePattern or LetterSet is compiled once with a table's
// PatternWeights and then applied to one key after another. The two treat units of weight 0
// differently: LIKE trims them only at the ends, so inside a key they still take up a position,
// while letter sets skip them everywhere. The BookDatabase methods at the end of each half fetch
// the keys, and the anagram scan uses the sorted letters to jump ahead in the table.
uint32_t read_unit(const uint8_t* bytes, uint32_t i, uint32_t width)
{
    return width == 2 ? uint32_t(bytes[2 * i]) << 8 | bytes[2 * i + 1] : bytes[i];
}

// Weights are below 0x10000; this stands for the one-character wildcard.
constexpr uint32_t ANY_WEIGHT = 0xFFFFFFFF;

// Writes the high byte first, the order in which read_unit reads it back.
void append_unit(std::vector<uint8_t>& out, uint32_t unit, uint32_t width)
{
    if (width == 2)
        out.push_back(uint8_t(unit >> 8));
    out.push_back(uint8_t(unit));
}

// One flag sets the width of both keys and weights. A null table forces size to 0, and each unit
// then weighs its own value.
PatternWeights make_weights(const uint8_t* table, uint32_t size, bool wide)
{
    PatternWeights w;
    w.table = table;
    w.size = table ? size : 0;
    w.wide_weights = wide;
    w.wide_keys = wide;
    return w;
}

} // namespace

// The ordt tables take precedence over the 256-entry byte table. With neither, the defaults
// remain: one-byte keys whose units weigh their own value.
PatternWeights pattern_weights(const KeyCollation& c)
{
    PatternWeights w;
    if (c.ordt_keys) {
        w.table = c.ordt_weights;
        w.size = c.ordt_weights ? c.ordt_count : 0;
        w.wide_weights = w.wide_keys = !c.ordt_one_byte;
    } else if (c.collation_table) {
        w.table = c.collation_table;
        w.size = 256;
    }
    return w;
}

// LIKE patterns ---------------------------------------------------------------

uint32_t LikePattern::unit(const uint8_t* bytes, uint32_t i) const
{
    return read_unit(bytes, i, m_weights.unit_width());
}

bool LikePattern::compile(const uint8_t* pattern, uint32_t length, uint32_t one_char,
    uint32_t any_run, const uint8_t* weights, uint32_t table_size)
{
    return compile(pattern, length, one_char, any_run, make_weights(weights, table_size, false));
}

bool LikePattern::compile_wide(const uint8_t* pattern, uint32_t length, uint32_t one_char,
    uint32_t any_run, const uint8_t* weights, uint32_t table_size)
{
    return compile(pattern, length, one_char, any_run, make_weights(weights, table_size, true));
}

// Trims the pattern, takes out the literal prefix for the range test, then splits the rest at each
// any-run wildcard into one joined body and a list of segment lengths. With no weight table,
// "ab_c%d" gives prefix "ab", body "ab_cd" and segments 4 and 1. The input must not point into
// this object, which is reset before anything is read.
bool LikePattern::compile(const uint8_t* pattern, uint32_t length, uint32_t one_char,
    uint32_t any_run, const PatternWeights& weights)
{
    *this = LikePattern();
    m_weights = weights;
    m_one_char = one_char;
    m_any_run = any_run;
    uint32_t width = weights.unit_width();
    if ((!pattern && length) || length % width)
        return true;
    uint32_t n = length / width;
    auto wildcard = [&](uint32_t u) { return u == one_char || u == any_run; };
    // The wildcard test comes first, so a wildcard survives trimming even if the table gives its
    // code weight 0.
    auto ignorable = [&](uint32_t u) { return !wildcard(u) && weights.weight(u) == 0; };
    uint32_t begin = 0, end = n;
    while (begin < end && ignorable(unit(pattern, begin)))
        ++begin;
    while (end > begin && ignorable(unit(pattern, end - 1)))
        --end;
    if (begin == end)
        return true;

    // Literal prefix: the significant units before the first wildcard.
    uint32_t i = begin;
    // Ignorable units are left out of the prefix but stay in the body, so the prefix can be
    // shorter than the literal start of the body.
    for (; i < end && !wildcard(unit(pattern, i)); ++i)
        if (!ignorable(unit(pattern, i)))
            append_unit(m_prefix, unit(pattern, i), width);
    m_prefix_length = uint32_t(m_prefix.size());
    // The terminator is the lowest code with a nonzero weight, which need not be the lowest
    // weight. It stays 97 without a table or when every weight is 0.
    uint32_t terminator = 97;
    if (weights.table) {
        for (uint32_t u = 0; u < weights.size; ++u) {
            if (weights.weight(u) != 0) {
                terminator = u;
                break;
            }
        }
    }
    append_unit(m_prefix, terminator, width);
    // m_prefix now ends with the terminator, so a reader of prefix() must choose between the two
    // lengths; match_like uses the one without it.
    m_prefix_with_terminator = uint32_t(m_prefix.size());
    m_long_prefix = m_prefix_length / width > 2;

    // Body and segment lengths.
    uint32_t run = 0;
    // A wildcard at either end, or two in a row, leaves a segment of length 0, which fits
    // anywhere. "%ab%" gives segments 0, 2 and 0.
    for (i = begin; i < end; ++i) {
        uint32_t u = unit(pattern, i);
        if (u == any_run) {
            m_segments.push_back(run);
            run = 0;
            continue;
        }
        append_unit(m_body, u, width);
        ++run;
    }
    m_segments.push_back(run);
    for (uint32_t k = 0; k < m_body.size() / width; ++k) {
        uint32_t u = unit(m_body.data(), k);
        m_body_weights.push_back(u == one_char ? ANY_WEIGHT : weights.weight(u));
    }
    // Left empty for wide keys, which is how key_weight knows to look the weight up in the table
    // instead.
    if (width == 1) {
        m_byte_weights.resize(256);
        for (uint32_t b = 0; b < 256; ++b)
            m_byte_weights[b] = weights.weight(b);
    }
    return false;
}

// Makes no bounds check: the caller must ensure that segment_length units are left in the key from
// at onwards.
bool LikePattern::segment_at(
    uint32_t segment_start, uint32_t segment_length, const uint8_t* key, uint32_t at) const
{
    const uint32_t* pattern = m_body_weights.data() + segment_start;
    for (uint32_t j = 0; j < segment_length; ++j)
        if (pattern[j] != ANY_WEIGHT && pattern[j] != key_weight(key, at + j))
            return false;
    return true;
}

bool LikePattern::matches(const uint8_t* key, uint32_t length) const
{
    // A compiled pattern has at least one segment, so an empty list means that compile failed or
    // never ran, and nothing matches.
    if (m_segments.empty())
        return false;
    uint32_t width = m_weights.unit_width();
    uint32_t n = length / width;
    // With no body the pattern was only any-run wildcards. These leave at least two segments, so
    // every key matches, even an empty one.
    if (m_body.empty())
        return m_segments.size() >= 2 || n == 0;
    auto ignorable = [&](uint32_t i) { return key_weight(key, i) == 0; };
    uint32_t at = 0;
    while (at < n && ignorable(at))
        ++at;
    uint32_t first = m_segments[0];
    // The first segment is anchored to the first significant unit of the key. It has length 0 when
    // the pattern starts with an any-run wildcard.
    if (first > n - at || !segment_at(0, first, key, at))
        return false;
    at += first;
    // Without an any-run wildcard the key must end here too, apart from trailing units of weight
    // 0.
    if (m_segments.size() == 1) {
        for (; at < n; ++at)
            if (!ignorable(at))
                return false;
        return true;
    }
    uint32_t end = n;
    while (end > at && ignorable(end - 1))
        --end;
    // The last segment ends the key and may not overlap the first.
    uint32_t last = m_segments.back();
    // For "ab%ba" on the key "aba", at is 2 and end is 3, so the last segment needs 2 units where
    // 1 is left and the match fails.
    if (last > end - at
        || !segment_at(uint32_t(m_body.size() / width) - last, last, key, end - last))
        return false;
    end -= last;
    uint32_t start = first;
    // The middle segments each take the leftmost place that fits. This needs no backtracking,
    // because an earlier place leaves the most room for the segments after it.
    for (size_t s = 1; s + 1 < m_segments.size(); ++s) {
        uint32_t len = m_segments[s];
        bool found = false;
        // The first test keeps the search inside the gap before the last segment; at never passes
        // end, so the subtraction cannot wrap.
        for (; len <= end - at && at + len <= end; ++at) {
            if (segment_at(start, len, key, at)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        at += len;
        start += len;
    }
    return true;
}

// Returns 0 for a match, and 1 when there is no key or the full pattern rejects it. The results -1
// and 2 pass on the sign of the prefix comparison, prefix first, so a caller walking sorted keys
// can tell on which side of the prefix range the entry lies. A pattern that starts with a wildcard
// has no prefix and gives only 0 or 1.
int BookDatabase::match_like(const LikePattern& pattern, const IndexPosition& position)
{
    uint32_t length = 0;
    const uint8_t* key = entry_key_bytes(position.record, position.entry, length);
    if (!key)
        return 1;
    if (pattern.prefix_length()) {
        int r = compare_keys(pattern.prefix(), pattern.prefix_length(), key, length, collation(),
            pattern.prefix_length());
        if (r < 0)
            return -1;
        if (r > 0)
            return 2;
    }
    return pattern.matches(key, length) ? 0 : 1;
}

// Letter sets -------------------------------------------------------------------

bool LetterSet::compile(const uint8_t* letters, uint32_t length, uint32_t leftover,
    uint32_t wildcards, const uint8_t* weights, uint32_t table_size)
{
    return compile(letters, length, leftover, wildcards, make_weights(weights, table_size, false));
}

bool LetterSet::compile_wide(const uint8_t* letters, uint32_t length, uint32_t leftover,
    uint32_t wildcards, const uint8_t* weights, uint32_t table_size)
{
    return compile(letters, length, leftover, wildcards, make_weights(weights, table_size, true));
}

bool LetterSet::compile(const uint8_t* letters, uint32_t length, uint32_t leftover,
    uint32_t wildcards, const PatternWeights& weights)
{
    *this = LetterSet();
    m_weights = weights;
    uint32_t width = weights.unit_width();
    if ((!letters && length) || length % width)
        return true;
    uint32_t total = 0;
    for (uint32_t i = 0; i < length / width; ++i) {
        uint32_t u = read_unit(letters, i, width);
        uint32_t w = weights.weight(u);
        if (w == 0)
            continue;
        // Letters of equal weight share one entry under the first letter seen: if "a" and "A"
        // weigh the same, "aAb" gives a count of 2 and a count of 1. Inserting at the lower bound
        // keeps the list sorted by weight, which the binary searches in consume and
        // next_possible_key depend on.
        auto it = std::lower_bound(m_letters.begin(), m_letters.end(), w,
            [](const LetterCount& l, uint32_t value) { return l.weight < value; });
        if (it != m_letters.end() && it->weight == w)
            ++it->count;
        else
            m_letters.insert(it, {u, w, 1});
        ++total;
    }
    m_wildcards = wildcards;
    // No more can be left over than the set holds: 3 letters, 1 wildcard and a limit of 10 give 4.
    m_leftover = std::min(leftover, total + wildcards);
    return total + wildcards == 0;
}

namespace {

// Consumes the key's significant units from counts; the index of the unit
// that found no letter and no wildcard, or -1 when every unit was taken.
int32_t consume(const LetterSet& set, const uint8_t* key, uint32_t n, std::vector<uint32_t>& counts,
    uint32_t& wildcards)
{
    const PatternWeights& w = set.weights();
    uint32_t width = w.unit_width();
    const std::vector<LetterCount>& letters = set.letters();
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t weight = w.weight(read_unit(key, i, width));
        if (weight == 0)
            continue;
        auto it = std::lower_bound(letters.begin(), letters.end(), weight,
            [](const LetterCount& l, uint32_t value) { return l.weight < value; });
        size_t k = size_t(it - letters.begin());
        // A wildcard is spent only when the letter itself has run out. next_possible_key relies on
        // this order when it gives units back. counts runs parallel to letters, so k indexes both.
        if (it != letters.end() && it->weight == weight && counts[k] > 0) {
            --counts[k];
        } else if (wildcards > 0) {
            --wildcards;
        } else {
            return int32_t(i);
        }
    }
    return -1;
}

// A working copy of the counts, in the order of letters(), so that the set itself stays unchanged
// from key to key.
std::vector<uint32_t> initial_counts(const LetterSet& set)
{
    std::vector<uint32_t> counts;
    counts.reserve(set.letters().size());
    for (const LetterCount& l : set.letters())
        counts.push_back(l.count);
    return counts;
}

} // namespace

// Unused wildcards count as leftovers just like unused letters. With letters a, b, c and a limit
// of 1, "ab" leaves one and fits, while "a" leaves two and does not.
bool letters_fit(const LetterSet& set, const uint8_t* key, uint32_t length)
{
    std::vector<uint32_t> counts = initial_counts(set);
    uint32_t wildcards = set.wildcards();
    if (consume(set, key, length / set.weights().unit_width(), counts, wildcards) >= 0)
        return false;
    // Summed in 64 bits so that large counts cannot wrap and slip under the limit.
    uint64_t left = wildcards;
    for (uint32_t c : counts)
        left += c;
    return left <= set.leftover();
}

bool letters_fit(const LetterSet& set, const uint8_t* key, uint32_t length, const uint8_t* weights,
    uint32_t table_size)
{
    // The set can be used directly only if it was compiled with this same table for one-byte keys.
    // Otherwise it is compiled again from its letters, since both merging and sort order depend on
    // the weights.
    if (weights == set.weights().table && !set.weights().wide_keys)
        return letters_fit(set, key, length);
    LetterSet copy = set;
    std::vector<uint8_t> letters;
    for (const LetterCount& l : set.letters())
        letters.insert(letters.end(), l.count, uint8_t(l.letter));
    copy.compile(letters.data(), uint32_t(letters.size()), set.leftover(), set.wildcards(), weights,
        table_size);
    return letters_fit(copy, key, length);
}

// Replays the key through consume, then works back from the failing unit like an odometer, looking
// for a position that can take a larger letter. With letters a, b, c and weights in that order,
// "abz" fails at z; nothing left is above z, so b is given back and c takes its place, giving
// "ac". For "cz" no position can grow, and end is set.
bool next_possible_key(const LetterSet& set, const uint8_t* key, uint32_t length,
    std::vector<uint8_t>& next, bool& end)
{
    end = false;
    next.clear();
    const PatternWeights& w = set.weights();
    uint32_t width = w.unit_width();
    uint32_t n = length / width;
    std::vector<uint32_t> counts = initial_counts(set);
    uint32_t wildcards = set.wildcards();
    int32_t failed = consume(set, key, n, counts, wildcards);
    if (failed < 0)
        return false; // fails on leftovers: a longer key may still fit
    const std::vector<LetterCount>& letters = set.letters();
    // Every key that shares the key's units up to the failing one fails too;
    // so does every key that only differs there by a letter that is used up.
    // Walk back until a position can take a larger letter.
    int32_t j = failed;
    // consume fails only once the wildcards are spent, so used holds just the letters still free
    // at the failing unit.
    std::vector<uint32_t> used = counts;
    for (;;) {
        uint32_t weight = w.weight(read_unit(key, uint32_t(j), width));
        auto it = std::upper_bound(letters.begin(), letters.end(), weight,
            [](uint32_t value, const LetterCount& l) { return value < l.weight; });
        for (; it != letters.end(); ++it) {
            if (used[size_t(it - letters.begin())] > 0) {
                // The letters are tried in rising weight, so the first free one is the smallest.
                // The key stops right after it, because anything longer with the same start would
                // sort later.
                next.assign(key, key + size_t(j) * width);
                append_unit(next, it->letter, width);
                return true;
            }
        }
        // Give back the unit before j; a freed wildcard would allow any unit.
        do {
            // Units of weight 0 took nothing from the set, so there is nothing to give back for
            // them.
            --j;
        } while (j >= 0 && w.weight(read_unit(key, uint32_t(j), width)) == 0);
        if (j < 0) {
            end = true;
            return false;
        }
        uint32_t back = w.weight(read_unit(key, uint32_t(j), width));
        auto at = std::lower_bound(letters.begin(), letters.end(), back,
            [](const LetterCount& l, uint32_t value) { return l.weight < value; });
        // Which of the letter or a wildcard the unit took: consumption takes
        // the letter while any is left, so it took a wildcard only when the
        // key holds more of that letter up to j than the set has.
        uint32_t held = 0;
        for (int32_t k = 0; k <= j; ++k)
            held += w.weight(read_unit(key, uint32_t(k), width)) == back;
        bool letter_known = at != letters.end() && at->weight == back;
        // With one a and one wildcard, "aax" spent the wildcard on the second a: held is 2 against
        // a count of 1. No jump can be worked out, so the result is false with end unset and the
        // caller moves on by one entry.
        if (!letter_known || held > at->count)
            return false;
        ++used[size_t(at - letters.begin())];
    }
}

// Returns the number of the first fitting entry at or after number, or -2 when there is none or
// the position cannot be read. The starting entry is tested too, so a caller that wants the next
// hit must pass a higher number.
int32_t BookDatabase::next_fitting_entry(const LetterSet& set, int32_t number)
{
    if (!m_header.usable() || number < 0)
        return -2;
    IndexPosition position = number_to_position(number);
    if (position == POSITION_INVALID)
        return -2;
    std::vector<uint8_t> target;
    for (;;) {
        uint32_t length = 0;
        const uint8_t* key = entry_key_bytes(position.record, position.entry, length);
        if (!key)
            return -2;
        if (letters_fit(set, key, length))
            return position_to_number(position);
        bool end = false;
        int32_t before = position_to_number(position);
        if (next_possible_key(set, key, length, target, end)) {
            IndexPosition found;
            find_key(target.data(), uint32_t(target.size()), found, false, 0, true, true, false, 0);
            if (found.record < 1 || found.entry < 0)
                return -2;
            // Past the last entry of its record: the next record's first.
            uint32_t unused = 0;
            if (!entry_key_bytes(found.record, found.entry, unused)) {
                // The move starts from the last real entry of the record. If found.entry is 0
                // there is no such entry, and the scan ends.
                IndexPosition last {found.record, found.entry - 1};
                if (found.entry == 0 || move_position(last, 1) != 0)
                    return -2;
                found = last;
            }
            // A jump is taken only when it leads forward. Otherwise control falls through to the
            // single step below, so each pass advances and the loop must end.
            if (position_to_number(found) > before) {
                position = found;
                continue;
            }
        } else if (end) {
            return -2;
        }
        // Reached when the key failed only on leftovers, when a wildcard blocked the jump, or when
        // the jump did not lead forward.
        if (move_position(position, 1) != 0)
            return -2;
    }
}

} // namespace quil
