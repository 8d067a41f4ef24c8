// Similar-word search over a dictionary table: candidates made by deleting,
// swapping, replacing or inserting one character of the searched word, and
// headwords that share a sound key with it (the similar-word index behind the
// table), ranked by the word-form rules of the table's header. The lookup
// calls BookDatabase::similar_words (book_database.h) when a word is not
// found; the types here are its result and the parameters it reads.
#pragma once

#include "database/index_records.h"
#include "database/word_rules.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quil {

struct IndexRecordView;

struct SimilarCandidate {
    IndexPosition position;
    int32_t score = 0;
};

// The similarity parameters of a table header. W: the top score of one
// segment; P: the penalty of deletions and same-length substitutions; R1,
// R2: percentages of the final cut; K: the short-key length (non-zero: the
// table that follows holds sound keys).
struct SimilarityParameters {
    int32_t top = 0;
    int32_t penalty = 0;
    int32_t cut_best = 0;
    int32_t cut_top = 0;
    uint32_t short_key = 0;
};

// Reads the six rule tables and the numbers of a header record into rules;
// true when they are missing or do not lie wholly inside the record.
[[nodiscard]] bool read_similarity_parameters(
    const IndexRecordView& header, WordRuleSet& rules, SimilarityParameters& parameters);

// The segmentations of headwords that searches scored, by entry number: a
// headword's segments depend on it alone, and the searches of one
// dictionary meet the same headwords again and again. At most some 4 MB of
// segments are kept; words past that are segmented every time.
class SegmentationCache {
public:
    // The word's segmentations one after another and the segment count of
    // each; false when the word is not kept.
    bool find(int32_t number, const WordSegment*& segments, const uint32_t*& counts,
        uint32_t& made) const;
    void keep(int32_t number, const std::vector<WordSegment>& segments,
        const std::vector<uint32_t>& counts, uint32_t made);

private:
    struct Entry {
        uint32_t segments_at = 0, counts_at = 0, made = 0;
    };
    std::unordered_map<int32_t, Entry> m_entries;
    std::vector<WordSegment> m_segments;
    std::vector<uint32_t> m_counts;
};

// The rule set and parameters of a table's header, read once while the
// table is open (BookDatabase::similarity_tables), so that the rules are
// parsed and indexed once rather than at every search, with the
// segmentations the searches made.
struct SimilarityTables {
    WordRuleSet rules;
    SimilarityParameters parameters;
    SegmentationCache segmentations;
};

// The candidate list: sorted by descending score, at most n long, one
// element per key (byte-identical keys merge). Candidates one edit away
// from the searched word (a letter dropped, added, swapped or replaced) are
// marked for the final cut.
class SimilarCandidateList {
public:
    explicit SimilarCandidateList(uint32_t n)
        : m_capacity(n)
    {
    }
    void add(const IndexPosition& position, int32_t number, const uint8_t* key, uint32_t length,
        int32_t score, bool one_edit = false);
    // Removes the candidates whose score is below
    // max((100 - top_cut) x best_possible / 100, (100 - best_cut) x best / 100),
    // except those one edit away: none of them goes while a worse one stays.
    void cut(int64_t best_possible, int32_t best_cut, int32_t top_cut);
    const std::vector<SimilarCandidate>& items() const { return m_items; }

private:
    uint32_t m_capacity;
    std::vector<SimilarCandidate> m_items;
    std::vector<int32_t> m_numbers;
    std::vector<bool> m_one_edit;
    std::vector<std::vector<uint8_t>> m_keys;
};

// The bound below which the final cut removes candidates.
int64_t similar_cut_bound(int64_t best_possible, int64_t best, int32_t best_cut, int32_t top_cut);

} // namespace quil
