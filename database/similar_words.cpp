// Similar-word search: the three candidate generators (one-character edits
// looked up exactly, LIKE patterns for replaced and inserted characters,
// sound keys of the similar-word index), scoring by the word-form rules and
// the final cut. In tables of 8-bit weights the replaced and inserted
// characters are found through the headwords' letter forms (near_words.h),
// which ignore the characters the weights ignore wherever they stand; in
// code tables the LIKE patterns are narrowed through the fragment lists of
// the similar-word index where they have them, so a pattern without a
// literal prefix does not scan the whole table, and every candidate is
// still checked against its pattern.
#include "database/similar_words.h"

#include "core/base/byte_order.h"
#include "core/chars/char_props.h"
#include "core/text/code_page.h"
#include "database/book_database.h"
#include "database/inflection_rules.h"
#include "database/near_words.h"
#include "database/pattern_match.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

namespace quil {

namespace {

// The same limit is handed to segment_word for the searched word and for a candidate, which keeps
// best_score small: with four segmentations on either side it compares 16 pairs.
constexpr uint32_t MAX_SEGMENTATIONS = 4;
// How many places narrowed looks at from either end of a pattern: places 1 to 4 counted from the
// start and 0 to 4 counted from the end.
constexpr uint32_t POSITIONS = 5;
constexpr uint32_t LONG_PREFIX = 3;
// The tags come in pairs: where an entry carries the "empty" tag, fragment takes it as the answer
// and does not ask for the list tag. TAG_RULE_KEY has no such partner and is read directly by
// sound_candidates.
constexpr uint8_t TAG_FRAGMENT_EMPTY = 1;
constexpr uint8_t TAG_POSITION_EMPTY = 2;
constexpr uint8_t TAG_FRAGMENT = 37;
constexpr uint8_t TAG_RULE_KEY = 38;
constexpr uint8_t TAG_POSITION = 39;

// Reads a big-endian number without a bounds check, so the caller must have tested h.size first.
// The highest offset used is 144, whose last byte is 147; that is why the reader below demands 148
// bytes.
uint32_t field(const IndexRecordView& h, uint32_t offset)
{
    return read_be32(h.data + offset);
}

// The length test in front of memcmp keeps it from being called for two empty keys, whose pointers
// may be null.
bool same_bytes(const std::vector<uint8_t>& a, const uint8_t* b, uint32_t length)
{
    return a.size() == length && (length == 0 || std::memcmp(a.data(), b, length) == 0);
}

} // namespace

// Returns true on failure, like most bool steps of this code. All tables are looked up before
// anything is stored, so a header that fails leaves rules and p as they were.
bool read_similarity_parameters(
    const IndexRecordView& h, WordRuleSet& rules, SimilarityParameters& p)
{
    if (!h.usable() || h.size < 148 || h.header_length <= 163 || field(h, 16) == 0
        || field(h, 76) == 0)
        return true;
    // A table is a four-byte tag followed by its data. The end is computed in 64 bits, because an
    // offset near the 32-bit limit would wrap and pass the test. A 256-byte table at offset 1000
    // needs a header of at least 1260 bytes, and its data starts at 1004.
    auto table = [&](uint32_t at, const char* tag, uint32_t length) -> const uint8_t* {
        uint32_t offset = field(h, at);
        if (uint64_t(offset) + 4 + length > h.size || std::memcmp(h.data + offset, tag, 4) != 0)
            return nullptr;
        return h.data + offset + 4;
    };
    // This length comes from the book itself, so it goes through the same bounds test as the fixed
    // sizes of the other tables.
    uint32_t rule_length = field(h, 84);
    const uint8_t* fold = table(60, "SPL1", 256);
    const uint8_t* classes = table(64, "SPL2", 256);
    const uint8_t* text = table(76, "SPL3", rule_length);
    const uint8_t* key_first = table(68, "SPL4", 256);
    const uint8_t* key_next = table(72, "SPL5", 256);
    const uint8_t* first_rule = table(80, "SPL6", 512);
    if (!fold || !classes || !text || !key_first || !key_next || !first_rule)
        return true;
    rules.set_tables(fold, classes, key_first, key_next, text, first_rule);
    rules.set_text_info(rule_length, field(h, 88), field(h, 92), field(h, 96), field(h, 144));
    int32_t weights[WEIGHT_COUNT];
    // The weights are consecutive four-byte numbers from offset 100 on; weight 3, for example, is
    // read at 112.
    for (uint32_t i = 0; i < WEIGHT_COUNT; ++i)
        weights[i] = int32_t(field(h, 100 + 4 * i));
    rules.set_weights(weights, int32_t(field(h, 136)), int32_t(field(h, 140)));
    // The search needs these values itself, apart from the rules: top scales the best possible
    // score, penalty lowers the floor of some edits, the two cuts go into the final bound, and a
    // short_key of zero switches the sound keys off.
    p.top = weights[WEIGHT_IDENTICAL];
    p.penalty = weights[WEIGHT_FOLDED];
    p.cut_best = int32_t(field(h, 136));
    p.cut_top = int32_t(field(h, 140));
    p.short_key = field(h, 144);
    return false;
}

// Two limits are computed and the stricter one wins. With best_possible 300 and top_cut 60 the
// first is 120; with best 200 and best_cut 20 the second is 160, so candidates below 160 fall
// under the bound.
int64_t similar_cut_bound(int64_t best_possible, int64_t best, int32_t best_cut, int32_t top_cut)
{
    // The percentages come from the book; the products are kept in range.
    auto part = [](int64_t percent, int64_t score) {
        // The percentage may be any 32-bit number and the score any 64-bit one, so their product
        // can exceed 64 bits. It is formed in 128 bits and clamped afterwards.
        __int128 v = __int128(100 - percent) * score / 100;
        return int64_t(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
    };
    return std::max(part(top_cut, best_possible), part(best_cut, best));
}

// Returns true when the entry is known. The pointers handed out lead into the shared vectors,
// which may move when keep appends to them, so they must be used up before the next keep.
bool SegmentationCache::find(
    int32_t number, const WordSegment*& segments, const uint32_t*& counts, uint32_t& made) const
{
    auto it = m_entries.find(number);
    if (it == m_entries.end())
        return false;
    segments = m_segments.data() + it->second.segments_at;
    counts = m_counts.data() + it->second.counts_at;
    made = it->second.made;
    return true;
}

// Appends to the two shared vectors and remembers offsets instead of pointers, since the vectors
// move as they grow. It may decline without telling the caller, who therefore has to go on with
// its own vectors.
void SegmentationCache::keep(int32_t number, const std::vector<WordSegment>& segments,
    const std::vector<uint32_t>& counts, uint32_t made)
{
    constexpr size_t MAX_SEGMENTS = 1u << 18;
    // The first test protects the range counts.begin() + made further down. The second stops the
    // cache at 262144 segments; entries kept until then stay available.
    if (made > counts.size() || m_segments.size() + segments.size() > MAX_SEGMENTS)
        return;
    Entry e;
    e.segments_at = uint32_t(m_segments.size());
    e.counts_at = uint32_t(m_counts.size());
    e.made = made;
    m_segments.insert(m_segments.end(), segments.begin(), segments.end());
    m_counts.insert(m_counts.end(), counts.begin(), counts.begin() + made);
    // emplace leaves an existing entry alone, which would strand the segments just appended.
    // best_score calls keep after find has missed, so a number does not come here twice.
    m_entries.emplace(number, e);
}

// Keeps the list sorted by falling score and free of repeated keys. Position, number, edit flag
// and key of a candidate lie at the same index of four parallel vectors, so any insertion or
// removal has to be made in all four.
void SimilarCandidateList::add(const IndexPosition& position, int32_t number, const uint8_t* key,
    uint32_t length, int32_t score, bool one_edit)
{
    if (m_capacity == 0)
        return;
    // A full list turns away a score that does not beat its last one. An accepted newcomer
    // therefore ranks before the last item, and the trimming at the end drops an older candidate,
    // not the new one.
    if (m_items.size() >= m_capacity && score <= m_items.back().score)
        return;
    IndexPosition kept = position;
    // A key can be in the list once at most, so the loop stops at the first hit. The old item is
    // taken out and inserted again, because the merged score may belong further up; with its place
    // freed, no other candidate is pushed out.
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_keys[i].size() != length
            || (length && std::memcmp(m_keys[i].data(), key, length) != 0))
            continue;
        // The same key twice: the smaller entry number, the better score.
        if (m_numbers[i] < number) {
            kept = m_items[i].position;
            number = m_numbers[i];
        }
        score = std::max(score, m_items[i].score);
        one_edit = one_edit || m_one_edit[i];
        m_items.erase(m_items.begin() + long(i));
        m_numbers.erase(m_numbers.begin() + long(i));
        m_one_edit.erase(m_one_edit.begin() + long(i));
        m_keys.erase(m_keys.begin() + long(i));
        break;
    }
    // The newcomer goes in front of items with an equal score: into 90, 80, 80 a new 80 is
    // inserted at index 1.
    size_t at = 0;
    while (at < m_items.size() && m_items[at].score > score)
        ++at;
    m_items.insert(m_items.begin() + long(at), SimilarCandidate {kept, score});
    m_numbers.insert(m_numbers.begin() + long(at), number);
    m_one_edit.insert(m_one_edit.begin() + long(at), one_edit);
    m_keys.insert(m_keys.begin() + long(at), std::vector<uint8_t>(key, key + length));
    if (m_items.size() > m_capacity) {
        m_items.pop_back();
        m_numbers.pop_back();
        m_one_edit.pop_back();
        m_keys.pop_back();
    }
}

// Relies on the falling order made by add: the front item is the best score, from which one of the
// two limits is computed. An empty list returns early because it has no front.
void SimilarCandidateList::cut(int64_t best_possible, int32_t best_cut, int32_t top_cut)
{
    if (m_items.empty())
        return;
    int64_t bound = similar_cut_bound(best_possible, m_items.front().score, best_cut, top_cut);
    // A candidate one edit away is as near as any: the floors of insertions
    // and swaps must not push the others below the bound.
    size_t kept = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].score < bound && !m_one_edit[i])
            continue;
        // Survivors move forward in their old order, so the list stays sorted. The test avoids
        // moving a key onto itself, which could leave it empty.
        if (kept != i) {
            m_items[kept] = m_items[i];
            m_numbers[kept] = m_numbers[i];
            m_one_edit[kept] = m_one_edit[i];
            m_keys[kept] = std::move(m_keys[i]);
        }
        ++kept;
    }
    m_items.resize(kept);
    m_numbers.resize(kept);
    m_one_edit.resize(kept);
    m_keys.resize(kept);
}

namespace {

// One run of the search.
class SimilarSearch {
public:
    // The arguments are kept as references and pointers, so table, rules, parameters, list and
    // caches must outlive the search.
    SimilarSearch(BookDatabase& table, const WordRuleSet& rules,
        const SimilarityParameters& parameters, SimilarCandidateList& list, bool skip_equal,
        SegmentationCache& segmentations, const NearWordIndex* letters)
        : m_table(table)
        , m_rules(rules)
        , m_parameters(parameters)
        , m_list(list)
        , m_skip_equal(skip_equal)
        , m_segmentations(segmentations)
        , m_letters(letters)
        , m_collation(table.collation())
        , m_weights(pattern_weights(m_collation))
        , m_width(m_weights.unit_width())
    {
    }

    // Has to come before best_possible and add_near_words, which use the word's form and
    // segmentations that it stores.
    bool run(const uint8_t* word, uint32_t length);
    int64_t best_possible() const { return m_best_possible; }
    // Fills the list up to n with the headwords near the word that it lacks.
    void add_near_words(const NearWordIndex& near, std::vector<SimilarCandidate>& list, uint32_t n);

private:
    struct Fragment {
        // False means that the index gives no information on the fragment, so it cannot narrow a
        // pattern. That differs from empty, which is a definite answer and, at cost 0, is
        // preferred to any list.
        bool usable = false;
        bool empty = false; // the index says no headword holds it
        uint32_t cost = 0; // byte length of its list
        IndexPosition position;
        uint8_t tag = 0;
    };

    void rule_form(const uint8_t* key, uint32_t length, std::vector<uint8_t>& out) const;
    // Two-byte units are big-endian: the bytes 01 2C give 300. The index counts units, not bytes,
    // and must lie below the form's size divided by m_width.
    uint32_t unit(const std::vector<uint8_t>& form, uint32_t i) const
    {
        return m_width == 2 ? uint32_t(form[2 * i]) << 8 | form[2 * i + 1] : form[i];
    }
    uint32_t significant(const uint8_t* key, uint32_t length) const;
    // The best sequence score of a key against the word's segmentations,
    // once per entry.
    int32_t best_score(const std::vector<uint8_t>& key, int32_t number);
    // Scores an entry and adds it; one_edit: the entry is one edit away.
    void score_entry(const IndexPosition& position, int64_t floor, bool one_edit);
    void exact_candidates(const std::vector<uint8_t>& form, int64_t floor);
    void pattern_candidates(const std::vector<uint8_t>& form);
    // The patterns' matches found through the headwords' letter forms; false
    // when the table or the word needs the patterns themselves.
    bool letter_candidates(const std::vector<uint8_t>& form);
    void sound_candidates();
    // Scores the entries once each in key order (identical keys once when
    // asked), with the floor of the LIKE generator or none.
    void score_in_key_order(std::vector<int32_t>& numbers, bool length_floor);
    bool open_following();
    // Fragment keys are a few units long: strings keep them without allocating.
    const Fragment& fragment(const std::string& key, uint8_t list_tag, uint8_t empty_tag);
    bool read_list(const Fragment& f, std::vector<int32_t>& out);
    void narrowed(const LikePattern& pattern, std::vector<int32_t>& matches,
        std::vector<const LikePattern*>& full_scan);
    void prefix_scan(const LikePattern& pattern, std::vector<int32_t>& matches);

    BookDatabase& m_table;
    const WordRuleSet& m_rules;
    const SimilarityParameters& m_parameters;
    SimilarCandidateList& m_list;
    bool m_skip_equal;
    SegmentationCache& m_segmentations;
    const NearWordIndex* m_letters; // the headwords' letter forms, or none
    // The next two members are initialised from this one, m_weights from m_collation and m_width
    // from m_weights, so these three must stay declared in this order.
    KeyCollation m_collation;
    PatternWeights m_weights;
    uint32_t m_width;
    // The segments of all segmentations of the word lie end to end, and m_counts tells how many
    // belong to which. With counts 2 and 3, segments 0 and 1 form the first segmentation and 2 to
    // 4 the second.
    std::vector<WordSegment> m_segments;
    std::vector<uint32_t> m_counts;
    uint32_t m_word_significant = 0;
    int64_t m_best_possible = 0;
    Ref<BookDatabase> m_following;
    bool m_following_tried = false;
    // An unordered_map leaves its elements in place when it grows. narrowed holds pointers to them
    // and m_intersections uses these as keys, so a container that moves its elements would break
    // both.
    std::unordered_map<std::string, Fragment> m_fragments;
    std::map<std::pair<const Fragment*, const Fragment*>, std::vector<int32_t>> m_intersections;
    // Lives for one search, since the scores depend on the searched word. The segmentations of the
    // headwords do not, and are kept in a cache belonging to the table.
    std::unordered_map<int32_t, int32_t> m_scores; // entry number -> best sequence score
    std::vector<WordSegment> m_candidate_segments;
    std::vector<uint32_t> m_candidate_counts;
    std::vector<uint8_t> m_buffer;
    // Working buffers are members so that their memory is reused from one candidate to the next;
    // their contents hold until the next call that fills them.
    std::vector<uint8_t> m_key; // the key being scored
    std::vector<uint32_t> m_values; // a fragment list as read
    std::vector<uint8_t> m_form; // the word in table form
};

// Turns a key into the one-byte letters that segment_word reads. Keys of tables without codes are
// taken over unchanged.
void SimilarSearch::rule_form(const uint8_t* key, uint32_t length, std::vector<uint8_t>& out) const
{
    out.clear();
    if (!m_collation.ordt_keys) {
        out.assign(key, key + length);
        return;
    }
    // Codes through their code points and the search fold to one byte.
    for (uint32_t i = 0; i + m_width <= length; i += m_width) {
        // A code is an index into a table of two-byte code points, so code 65 is looked up at byte
        // 130. A code outside the table becomes letter 0 instead of being left out, which keeps
        // one output byte per unit.
        uint32_t code = m_width == 2 ? uint32_t(key[i]) << 8 | key[i + 1] : key[i];
        uint8_t folded = 0;
        if (code < m_collation.ordt_count && m_collation.ordt_code_points)
            folded
                = uint8_t(fold_char(char16_t(read_be16(m_collation.ordt_code_points + 2 * code))));
        out.push_back(folded);
    }
}

// Counts the units whose weight is not zero. Ignored characters thus do not make a key look longer
// when score_in_key_order compares lengths to tell an insertion from a replacement.
uint32_t SimilarSearch::significant(const uint8_t* key, uint32_t length) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i + m_width <= length; i += m_width)
        n += m_weights.weight(m_width == 2 ? uint32_t(key[i]) << 8 | key[i + 1] : key[i]) != 0;
    return n;
}

// Tries every segmentation of the key against every one of the word and keeps the highest sequence
// score. The maximum starts at 0, so the result is not negative, and a key without segmentations
// scores 0.
int32_t SimilarSearch::best_score(const std::vector<uint8_t>& key, int32_t number)
{
    auto known = m_scores.find(number);
    int32_t best = 0;
    if (known != m_scores.end()) {
        best = known->second;
    } else {
        const WordSegment* segments = nullptr;
        const uint32_t* counts = nullptr;
        uint32_t made = 0;
        if (!m_segmentations.find(number, segments, counts, made)) {
            const uint32_t length = uint32_t(key.size());
            rule_form(key.data(), length, m_buffer);
            bool overflow = false;
            made = m_rules.segment_word(m_buffer.data(), uint32_t(m_buffer.size()),
                m_candidate_segments, m_candidate_counts, MAX_SEGMENTATIONS, overflow);
            // The cache may refuse the entry when it is full, so the pointers are set to the local
            // vectors and not fetched from the cache again.
            m_segmentations.keep(number, m_candidate_segments, m_candidate_counts, made);
            segments = m_candidate_segments.data();
            counts = m_candidate_counts.data();
        }
        // Words that overflow a segment contribute no score.
        uint32_t a = 0;
        // a and b are the starts of the current segmentations within the flat segment arrays. They
        // advance by the counts just used: with counts 2 and 3, a is 0 and then 2.
        for (uint32_t i = 0; i < made; ++i) {
            uint32_t b = 0;
            for (uint32_t j = 0; j < m_counts.size(); ++j) {
                best = std::max(best,
                    m_rules.sequence_score(
                        segments, a, counts[i], m_segments.data(), b, m_counts[j]));
                b += m_counts[j];
            }
            a += counts[i];
        }
        m_scores[number] = best;
    }
    return best;
}

// The floor is the least score the kind of edit guarantees; the rules can raise it but not lower
// it.
void SimilarSearch::score_entry(const IndexPosition& position, int64_t floor, bool one_edit)
{
    uint32_t length = 0;
    const uint8_t* stored = m_table.entry_key_bytes(position.record, position.entry, length);
    if (!stored)
        return;
    std::vector<uint8_t>& key = m_key;
    // The key is copied before any further call on the table, so the scoring does not depend on
    // the table's own bytes staying in place.
    key.assign(stored, stored + length);
    int32_t number = m_table.position_to_number(position);
    int32_t best = best_score(key, number);
    int64_t score = std::max<int64_t>(floor, best);
    // The floor derives from a 64-bit product, while the list stores 32-bit scores; clamping keeps
    // a huge value from wrapping into a negative one.
    score = std::clamp<int64_t>(score, INT32_MIN, INT32_MAX);
    m_list.add(position, number, key.data(), length, int32_t(score), one_edit);
}

// Finds the first headword equal to the form and walks on through its neighbours while they still
// compare equal. Equality is that of the table's collation, so several spellings may be scored.
void SimilarSearch::exact_candidates(const std::vector<uint8_t>& form, int64_t floor)
{
    // Deleting the letter of a one-letter word leaves nothing to look up.
    if (form.empty())
        return;
    IndexPosition position;
    if (!m_table.find_key(
            form.data(), uint32_t(form.size()), position, false, 0, true, true, false, 0))
        return;
    std::vector<uint8_t> previous;
    bool have_previous = false;
    for (;;) {
        uint32_t length = 0;
        const uint8_t* key = m_table.entry_key_bytes(position.record, position.entry, length);
        if (!key
            || compare_keys(form.data(), uint32_t(form.size()), key, length, m_collation, 0) != 0)
            break;
        // Repeats are judged by the stored bytes, not by the collation: two different spellings
        // are both scored, and identical keys in a row are skipped when m_skip_equal is set.
        bool repeat = have_previous && same_bytes(previous, key, length);
        if (!(m_skip_equal && repeat)) {
            previous.assign(key, key + length);
            have_previous = true;
            score_entry(position, floor, true);
        }
        if (m_table.move_position(position, 1) != 0)
            break;
    }
}

// Returns true when m_following is ready for use. The attempt is made once per search; its
// outcome, good or bad, is what later calls report.
bool SimilarSearch::open_following()
{
    if (m_following_tried)
        return m_following != nullptr;
    m_following_tried = true;
    if (m_table.header().following_tables == 0)
        return false;
    if (!m_table.next_table(m_following))
        return true;
    m_following = nullptr;
    // Outside a document the following table is read from the same file.
    RecordDatabase* database = m_table.record_database();
    if (!database)
        return false;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    // The following table starts right behind this one: header record, entry_count records, string
    // records. A header at record 100 with an entry_count of 12 and 1 string record gives 113 as
    // the last record, so the next header is 114.
    uint32_t next = uint32_t(m_table.header_record()) + m_table.header().entry_count
        + m_table.header().string_records + 1;
    if (next > 0xFFFF || table->open_index(database, int32_t(next)))
        return false;
    m_following = std::move(table);
    return true;
}

// Requires that open_following has returned true. Failed lookups are remembered as well, as
// unusable fragments. The cache is keyed without the tags, which works because letter fragments
// are one or two units long and positional ones five, so they cannot collide.
const SimilarSearch::Fragment& SimilarSearch::fragment(
    const std::string& key, uint8_t list_tag, uint8_t empty_tag)
{
    auto it = m_fragments.find(key);
    if (it != m_fragments.end())
        return it->second;
    Fragment f;
    IndexPosition position;
    if (m_following->find_key(reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()),
            position, false, 0, true, true, true, 0)) {
        IndexEntryReader reader(*m_following);
        uint32_t length = 0, per_group = 0;
        if (!reader.seek(position)) {
            // find_tag returns false when it succeeds. The mark for "no headword" is tested first,
            // so that such an entry is settled without a list to read.
            if (!reader.find_tag(empty_tag, length, per_group) && length > 0) {
                f.usable = f.empty = true;
            } else if (!reader.find_tag(list_tag, length, per_group) && length > 0) {
                f.usable = true;
                f.cost = length;
                f.position = position;
                f.tag = list_tag;
            }
        }
    }
    return m_fragments.emplace(key, f).first->second;
}

// True means that the list could not be read, which the callers keep apart from an empty list. An
// empty fragment is a success with no numbers: nothing can match it.
bool SimilarSearch::read_list(const Fragment& f, std::vector<int32_t>& out)
{
    out.clear();
    if (f.empty)
        return false;
    IndexEntryReader reader(*m_following);
    uint32_t length = 0, per_group = 0;
    if (reader.seek(f.position) || reader.find_tag(f.tag, length, per_group) || length == 0)
        return true;
    // The values are read as one flat run, so the number of groups is multiplied by the number of
    // values in a group.
    uint32_t count = reader.count_groups(length, per_group) * per_group;
    std::vector<uint32_t>& values = m_values;
    values.resize(count);
    if (count && reader.read_values(values.data(), count, true))
        return true;
    out.assign(values.begin(), values.end());
    // The intersection in narrowed needs ascending numbers. The check first saves the sort for
    // lists that are stored in order already.
    if (!std::is_sorted(out.begin(), out.end()))
        std::sort(out.begin(), out.end());
    return false;
}

// Starts at the first key with the pattern's literal prefix and walks forward. match_like answers
// in three ways: 0 is a match, -1 ends the walk, and anything else passes over this key and goes
// on.
void SimilarSearch::prefix_scan(const LikePattern& pattern, std::vector<int32_t>& matches)
{
    IndexPosition position;
    if (!m_table.find_key(pattern.prefix(), pattern.prefix_length(), position, false, 0, true, true,
            false, pattern.prefix_length()))
        return;
    for (;;) {
        int r = m_table.match_like(pattern, position);
        if (r == -1)
            break;
        if (r == 0)
            matches.push_back(m_table.position_to_number(position));
        if (m_table.move_position(position, 1) != 0)
            break;
    }
}

// Looks up the letters, letter pairs and letter positions of the pattern in the following table,
// takes the two shortest lists and tests the pattern on the entries common to both. Patterns that
// neither a prefix nor a fragment can narrow are put into full_scan for the caller, who serves
// them together in one pass.
void SimilarSearch::narrowed(const LikePattern& pattern, std::vector<int32_t>& matches,
    std::vector<const LikePattern*>& full_scan)
{
    // Long literal prefixes make a short range of their own (from three
    // letters on the range is cheaper to walk than fragment lists to read).
    if (pattern.prefix_units() >= LONG_PREFIX || !open_following()) {
        if (pattern.prefix_units() > 0)
            prefix_scan(pattern, matches);
        else
            full_scan.push_back(&pattern);
        return;
    }
    const std::vector<uint8_t>& body = pattern.body();
    uint32_t n = uint32_t(body.size()) / m_width;
    auto literal = [&](uint32_t i) { return unit(body, i) != pattern.one_char(); };
    // Fragments are keyed by weights, not by the codes themselves, so characters of equal weight
    // share one fragment.
    auto weight = [&](uint32_t i) { return m_weights.weight(unit(body, i)); };
    auto push = [&](std::string& k, uint32_t v) {
        if (m_width == 2)
            k.push_back(char(v >> 8));
        k.push_back(char(v));
    };
    const Fragment* best[2] = {nullptr, nullptr};
    auto consider = [&](const std::string& key, uint8_t list_tag, uint8_t empty_tag) {
        const Fragment& f = fragment(key, list_tag, empty_tag);
        if (!f.usable)
            return;
        // best[0] is the cheapest list seen and best[1] the runner-up. Costs 40, 10 and 25 in turn
        // leave 10 and 25: the 10 pushes the 40 down, and the 25 then replaces it.
        if (!best[0] || f.cost < best[0]->cost) {
            best[1] = best[0];
            best[0] = &f;
        } else if (!best[1] || f.cost < best[1]->cost) {
            best[1] = &f;
        }
    };
    // For a pattern "ab_d" this asks for a, ab, b and d. The wildcard breaks the pairs, since the
    // letter in its place is unknown.
    for (uint32_t i = 0; i < n; ++i) {
        if (!literal(i))
            continue;
        std::string k;
        push(k, weight(i));
        consider(k, TAG_FRAGMENT, TAG_FRAGMENT_EMPTY);
        if (i + 1 < n && literal(i + 1)) {
            push(k, weight(i + 1));
            consider(k, TAG_FRAGMENT, TAG_FRAGMENT_EMPTY);
        }
    }
    // A positional key has five units: the letter's weight, the mark three times, and 0x65 plus
    // the position. Position 2 from the start gives the weight followed by "aaag"; position 0 from
    // the end gives it followed by "bbbe".
    auto positional = [&](uint32_t i, uint32_t mark, uint32_t p) {
        std::string k;
        push(k, weight(i));
        for (int r = 0; r < 3; ++r)
            push(k, mark);
        push(k, 0x65 + p);
        consider(k, TAG_POSITION, TAG_POSITION_EMPTY);
    };
    for (uint32_t p = 1; p < POSITIONS && p < n; ++p)
        if (literal(p))
            positional(p, 'a', p);
    // Positions from the end line up only when the pattern ends in a literal.
    if (n > 0 && literal(n - 1))
        for (uint32_t p = 0; p < POSITIONS && p < n; ++p)
            if (literal(n - 1 - p))
                positional(n - 1 - p, 'b', p);
    if (!best[0]) {
        if (pattern.prefix_units() > 0)
            prefix_scan(pattern, matches);
        else
            full_scan.push_back(&pattern);
        return;
    }
    // Patterns of one word differ in one place: most meet the same pair of
    // fragments, whose intersection is kept for the next.
    auto pair = std::make_pair(best[0], best[1]);
    auto known = m_intersections.find(pair);
    if (known == m_intersections.end()) {
        std::vector<int32_t> a, b;
        if (read_list(*best[0], a))
            return;
        // An empty first list already decides the intersection, so the second is not read. The
        // empty result is kept too and answers the next pattern with the same pair at once.
        if (best[1] && !a.empty()) {
            if (read_list(*best[1], b))
                return;
            std::vector<int32_t> both;
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
            a.swap(both);
        }
        known = m_intersections.emplace(pair, std::move(a)).first;
    }
    // Sharing the fragments is necessary but not sufficient: the letters may stand elsewhere in
    // the headword, so the pattern itself has the last word.
    for (int32_t number : known->second) {
        IndexPosition position = m_table.number_to_position(number);
        if (position != POSITION_INVALID && m_table.match_like(pattern, position) == 0)
            matches.push_back(number);
    }
}

// True means that the candidates have been dealt with, even if none was found; on false,
// pattern_candidates builds its patterns instead.
bool SimilarSearch::letter_candidates(const std::vector<uint8_t>& form)
{
    // Weights and letter forms agree in tables of 8-bit weights; a "_" of the
    // word's own would be one more wildcard.
    if (!m_letters || m_collation.ordt_keys
        || std::find(form.begin(), form.end(), uint8_t(LIKE_ONE_CHAR)) != form.end())
        return false;
    std::vector<uint8_t> letters, key_letters, run_letters;
    NearWordIndex::letter_form(m_table, form.data(), uint32_t(form.size()), letters);
    // A form is empty when the word has no letters the index counts. Together with overlong words,
    // this case is left to the patterns.
    if (letters.empty() || letters.size() >= NearWordIndex::MAX_FORM)
        return false;
    std::vector<NearWord> found;
    m_letters->one_letter_variants(letters.data(), uint32_t(letters.size()), found);
    std::vector<int32_t> matches;
    for (const NearWord& w : found) {
        // The index keeps the first of the keys that share a letter form;
        // the others follow it in key order.
        IndexPosition position = m_table.number_to_position(w.number);
        // number and position advance together, one entry at a time, so the number need not be
        // computed again. The walk ends at the first key with another letter form or at the end of
        // the table.
        for (int32_t number = w.number; position != POSITION_INVALID; ++number) {
            uint32_t length = 0;
            const uint8_t* key = m_table.entry_key_bytes(position.record, position.entry, length);
            if (!key)
                break;
            NearWordIndex::letter_form(m_table, key, length, key_letters);
            // The first key supplies the letter form that the rest of the run is compared with.
            if (number == w.number)
                run_letters.swap(key_letters);
            else if (key_letters != run_letters)
                break;
            matches.push_back(number);
            if (m_table.move_position(position, 1) != 0)
                break;
        }
    }
    score_in_key_order(matches, true);
    return true;
}

// Builds one pattern per possible replacement or insertion and gathers the entry numbers that
// match any of them. An entry may be gathered more than once; score_in_key_order removes the
// repeats.
void SimilarSearch::pattern_candidates(const std::vector<uint8_t>& form)
{
    if (letter_candidates(form))
        return;
    uint32_t one_char = LIKE_ONE_CHAR;
    // Keys here hold codes, so the wildcard must be a code as well. The lowest code that stands
    // for "_" is taken; without one no pattern can be written and this generator adds nothing.
    if (m_collation.ordt_keys) {
        // The table's code of "_".
        int32_t code = -1;
        for (uint32_t i = 0; i < m_collation.ordt_count && code < 0; ++i)
            if (read_be16(m_collation.ordt_code_points + 2 * i) == u'_')
                code = int32_t(i);
        if (code < 0)
            return;
        one_char = uint32_t(code);
    }
    uint32_t n = uint32_t(form.size()) / m_width;
    std::vector<LikePattern> patterns;
    // There are n replacements and n + 1 insertions, the last of them behind the word. "cat" gives
    // _at, c_t and ca_, then _cat, c_at, ca_t and cat_: seven patterns.
    patterns.reserve(2 * n + 1);
    auto add_pattern = [&](uint32_t at, bool insert) {
        std::vector<uint8_t> text(form);
        std::vector<uint8_t> wild;
        if (m_width == 2)
            wild.push_back(uint8_t(one_char >> 8));
        wild.push_back(uint8_t(one_char));
        if (insert)
            text.insert(text.begin() + long(at * m_width), wild.begin(), wild.end());
        else
            std::copy(wild.begin(), wild.end(), text.begin() + long(at * m_width));
        LikePattern p;
        // The any-run code lies outside every unit, so only "_" is a wildcard.
        if (!p.compile(text.data(), uint32_t(text.size()), one_char, 0x10000, m_weights))
            patterns.push_back(std::move(p));
    };
    for (uint32_t p = 0; p < n; ++p) {
        add_pattern(p, false);
        add_pattern(p, true);
    }
    add_pattern(n, true);

    std::vector<int32_t> matches;
    // These pointers lead into patterns, which must not grow any more from here on.
    std::vector<const LikePattern*> full_scan;
    for (const LikePattern& p : patterns)
        narrowed(p, matches, full_scan);
    if (!full_scan.empty()) {
        // Record by record, every key once.
        for (uint32_t r = 1; r <= m_table.data_record_count(); ++r) {
            // Loading a record makes it the one data_view shows, so the view is taken after the
            // load. A record that cannot be loaded ends the pass, and the matches found so far are
            // still scored.
            if (m_table.load_index_record(int32_t(r)))
                break;
            const IndexRecordView& view = m_table.data_view();
            for (uint32_t i = 0; i < view.entry_count; ++i) {
                uint32_t length = 0;
                const uint8_t* key = view.entry_key(i, length);
                if (!key)
                    continue;
                for (const LikePattern* p : full_scan) {
                    // One matching pattern is enough to enter the key; without the break it would
                    // be entered again for the others.
                    if (p->matches(key, length)) {
                        matches.push_back(m_table.position_to_number({int32_t(r), int32_t(i)}));
                        break;
                    }
                }
            }
        }
    }
    // The OR of the patterns, walked in key order.
    score_in_key_order(matches, true);
}

// Makes a short sound key from each segmentation of the word and collects the entries listed under
// it in the following table. A table without that index, or with short_key 0, contributes none.
void SimilarSearch::sound_candidates()
{
    if (m_parameters.short_key == 0 || !open_following())
        return;
    std::vector<int32_t> numbers;
    uint32_t first = 0;
    for (uint32_t count : m_counts) {
        uint8_t key[8];
        uint32_t key_length = 0;
        bool cut = m_rules.short_key(m_segments.data(), first, count, key, sizeof key, key_length);
        // Advanced before the tests below, because their continue would otherwise leave the next
        // segmentation starting at the wrong segment.
        first += count;
        if (cut || key_length == 0)
            continue;
        std::vector<uint8_t> form(key, key + key_length);
        // Code tables store the sound keys as codes too. The first call has no output buffer and
        // yields the size needed, the second fills the form.
        if (m_collation.ordt_keys) {
            uint32_t needed = 0;
            KeyCollation c = m_collation;
            if (encode_ordt_key(key, key_length, 1252, nullptr, needed, c, nullptr))
                continue;
            form.resize(needed);
            encode_ordt_key(key, key_length, 1252, form.data(), needed, c, nullptr);
        }
        IndexPosition position;
        if (!m_following->find_key(
                form.data(), uint32_t(form.size()), position, false, 0, true, true, true, 0))
            continue;
        // Built by hand and not cached: read_list looks at the empty flag, the position and the
        // tag, and the sound keys do not take part in choosing the cheapest list.
        Fragment f;
        f.usable = true;
        f.position = position;
        f.tag = TAG_RULE_KEY;
        std::vector<int32_t> list;
        if (!read_list(f, list))
            numbers.insert(numbers.end(), list.begin(), list.end());
    }
    score_in_key_order(numbers, false);
}

// Sorting the numbers puts identical keys next to each other, so comparing with the previous key
// is enough to find repeats. It also brings together the same entry found by several patterns,
// which unique then reduces to one.
void SimilarSearch::score_in_key_order(std::vector<int32_t>& numbers, bool length_floor)
{
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<uint8_t> previous;
    bool have_previous = false;
    for (int32_t number : numbers) {
        IndexPosition position = m_table.number_to_position(number);
        uint32_t length = 0;
        const uint8_t* key = m_table.entry_key_bytes(position.record, position.entry, length);
        if (!key)
            continue;
        bool repeat = have_previous && same_bytes(previous, key, length);
        if (m_skip_equal && repeat)
            continue;
        previous.assign(key, key + length);
        have_previous = true;
        int64_t floor = 0;
        // A longer match was made by an insertion; the others cost the penalty.
        if (length_floor)
            floor = m_word_significant < significant(key, length)
                ? m_best_possible
                : m_best_possible - m_parameters.penalty;
        // The LIKE patterns replace or insert one letter; sound keys are
        // no edit at all.
        score_entry(position, floor, length_floor);
    }
}

// Prepares the word, its segmentations and its best possible score, then lets the generators fill
// the list. They overlap freely, because the list merges repeated keys. A word that has no form in
// the table is no failure: it returns false and leaves the list empty.
bool SimilarSearch::run(const uint8_t* word, uint32_t length)
{
    m_form = m_table.to_table_form(word, length, 1252);
    const std::vector<uint8_t>& form = m_form;
    if (form.empty())
        return false;
    std::vector<uint8_t> letters;
    rule_form(form.data(), uint32_t(form.size()), letters);
    bool overflow = false;
    m_rules.segment_word(letters.data(), uint32_t(letters.size()), m_segments, m_counts,
        MAX_SEGMENTATIONS, overflow);
    // The best possible score is the top weight for each segment of the longest segmentation. With
    // segmentations of 2 and 3 segments and a top of 50 it is 150.
    uint32_t largest = 0;
    for (uint32_t c : m_counts)
        largest = std::max(largest, c);
    m_best_possible = int64_t(largest) * m_parameters.top;
    // Must be set before pattern_candidates runs, as the floors there compare it with the length
    // of each match.
    m_word_significant = significant(form.data(), uint32_t(form.size()));

    // Deletions and transpositions, looked up exactly.
    uint32_t n = uint32_t(form.size()) / m_width;
    std::vector<uint8_t> edit;
    // "cat" is looked up as "at", "ct" and "ca" with the penalty taken off, and as "act" and "cta"
    // at the full best possible score. Swapping two equal letters, as in "book", gives the word
    // itself.
    for (uint32_t p = 0; p < n; ++p) {
        edit = form;
        edit.erase(edit.begin() + long(p * m_width), edit.begin() + long((p + 1) * m_width));
        exact_candidates(edit, m_best_possible - m_parameters.penalty);
        if (p + 1 < n) {
            edit = form;
            // Exchanges whole units, so in two-byte tables both bytes of a code move together.
            std::swap_ranges(edit.begin() + long(p * m_width),
                edit.begin() + long((p + 1) * m_width), edit.begin() + long((p + 1) * m_width));
            exact_candidates(edit, m_best_possible);
        }
    }
    pattern_candidates(form);
    sound_candidates();
    return false;
}

// Call it after run and after the cut: it appends to the finished list and scores against the
// segmentations that run left behind. The additions stay behind the list's own items, even where
// their score is higher, and are not subject to the cut.
void SimilarSearch::add_near_words(
    const NearWordIndex& near, std::vector<SimilarCandidate>& list, uint32_t n)
{
    if (list.size() >= n || m_form.empty())
        return;
    std::vector<uint8_t> form;
    NearWordIndex::letter_form(m_table, m_form.data(), uint32_t(m_form.size()), form);
    std::vector<NearWord> found;
    near.near_words(form.data(), uint32_t(form.size()), found);
    // A word the list holds already, in any of its spellings, keeps its place.
    std::vector<std::vector<uint8_t>> listed;
    for (const SimilarCandidate& c : list) {
        uint32_t length = 0;
        const uint8_t* key = m_table.entry_key_bytes(c.position.record, c.position.entry, length);
        if (key) {
            listed.emplace_back();
            NearWordIndex::letter_form(m_table, key, length, listed.back());
        }
    }
    struct Near {
        IndexPosition position;
        int32_t number, score;
        uint32_t distance;
    };
    std::vector<Near> added;
    for (const NearWord& w : found) {
        IndexPosition position = m_table.number_to_position(w.number);
        uint32_t length = 0;
        const uint8_t* key = position == POSITION_INVALID
            ? nullptr
            : m_table.entry_key_bytes(position.record, position.entry, length);
        // Distance 0 is the searched word itself in some spelling, which is no suggestion. Numbers
        // without an entry in the table are passed over as well.
        if (!key || w.distance == 0)
            continue;
        m_key.assign(key, key + length);
        NearWordIndex::letter_form(m_table, key, length, form);
        if (std::find(listed.begin(), listed.end(), form) != listed.end())
            continue;
        // The plain sequence score is used, without a floor for the kind of edit; scores already
        // computed by the generators are reused.
        added.push_back({position, w.number, best_score(m_key, w.number), w.distance});
    }
    // Higher score first, then the smaller distance. The entry number settles what remains, so
    // that the order is the same on every run.
    std::sort(added.begin(), added.end(), [](const Near& a, const Near& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.number < b.number;
    });
    for (size_t i = 0; i < added.size() && list.size() < n; ++i)
        list.push_back({added[i].position, added[i].score});
}

} // namespace

namespace {

// The search, its final cut, and with near the words within two edits
// after the list's own.
bool similar_search(BookDatabase& table, const uint8_t* word, uint32_t length,
    std::vector<SimilarCandidate>& list, uint32_t n, bool skip_equal_keys,
    const NearWordIndex* near)
{
    // The list is emptied before anything can fail, so a caller does not see results of an earlier
    // search. True means failure, for instance a table without similarity data.
    list.clear();
    SimilarityTables* tables = (!word && length) ? nullptr : table.similarity_tables();
    if (!tables)
        return true;
    const SimilarityParameters& parameters = tables->parameters;
    SimilarCandidateList candidates(n);
    // The letter forms find the substitutions and insertions in tables of
    // 8-bit weights.
    const NearWordIndex* letters
        = near ? near : (table.collation().ordt_keys ? nullptr : table.near_word_index());
    SimilarSearch search(table, tables->rules, parameters, candidates, skip_equal_keys,
        tables->segmentations, letters);
    if (search.run(word, length))
        return true;
    // The bound depends on the best possible score, which is known after run. Near words are added
    // later and to the copy in list, so the cut does not touch them.
    candidates.cut(search.best_possible(), parameters.cut_best, parameters.cut_top);
    list = candidates.items();
    if (near)
        search.add_near_words(*near, list, n);
    return false;
}

} // namespace

// The plain search: near words from the index are not appended to fill up the list. It returns
// true on failure, the opposite of find_similar.
bool BookDatabase::similar_words(const uint8_t* word, uint32_t length,
    std::vector<SimilarCandidate>& list, uint32_t n, bool skip_equal_keys)
{
    return similar_search(*this, word, length, list, n, skip_equal_keys, nullptr);
}

bool BookDatabase::similar_words_text(const char16_t* text, uint32_t length,
    std::vector<SimilarCandidate>& list, uint32_t n, bool skip_equal_keys)
{
    std::vector<uint8_t> bytes = text_to_key_bytes(text, length, false);
    return similar_words(bytes.data(), uint32_t(bytes.size()), list, n, skip_equal_keys);
}

// Returns true when at least one word was found; empty text, a failed search and a search without
// results all give false. Unlike similar_words, it fills free places up to n with near words.
bool BookDatabase::find_similar(const char16_t* text, uint32_t length,
    std::vector<SimilarCandidate>& list, uint32_t n, bool skip_equal_keys)
{
    list.clear();
    if (!text || length == 0)
        return false;
    std::vector<uint8_t> bytes = text_to_key_bytes(text, length, false);
    // The neighbourhood is read only for a table the search can serve.
    const NearWordIndex* near = similarity_tables() ? near_word_index() : nullptr;
    return !similar_search(
               *this, bytes.data(), uint32_t(bytes.size()), list, n, skip_equal_keys, near)
        && !list.empty();
}

// The tables are read on first use and owned by the database; callers get a plain pointer, null
// when there are none. State 0 means not tried, -1 tried without success, 1 ready.
SimilarityTables* BookDatabase::similarity_tables()
{
    if (m_similarity_state == 0) {
        // Set to failure before the attempt, so that any way out without success leaves it there
        // and the header is not examined again on later calls.
        m_similarity_state = -1;
        auto tables = std::make_unique<SimilarityTables>();
        if (m_header.usable()
            && !read_similarity_parameters(m_header, tables->rules, tables->parameters)) {
            m_similarity = std::move(tables);
            m_similarity_state = 1;
        }
    }
    return m_similarity.get();
}

// Works like similarity_tables, with its own state: the index is built once on first use, and
// after a failed build later calls return null without building again.
const NearWordIndex* BookDatabase::near_word_index()
{
    if (m_near_words_state == 0) {
        m_near_words_state = -1;
        auto index = std::make_unique<NearWordIndex>();
        if (index->build(*this)) {
            m_near_words = std::move(index);
            m_near_words_state = 1;
        }
    }
    return m_near_words.get();
}

} // namespace quil
