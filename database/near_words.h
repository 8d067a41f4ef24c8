// The headwords within two edits of a word (a letter dropped, added,
// replaced, or two neighbours swapped), for the lookup's list of similar
// words: the index's own candidates leave out words two edits away unless
// they share a sound key; and those one letter replaced or added, which
// the similar-word search takes in place of its patterns. The headword list is held in memory as
// letter forms (the table's weights, case and ignored characters folded away) with a deletion
// neighbourhood of each form's first letters: two forms within two edits of each other share a form
// with at most two letters deleted (symmetric deletion), so a word's candidates are the headwords
// under its own deletions, checked by the edit distance.
//
// Built once by the table it describes (BookDatabase::near_word_index) and
// kept while the table is open: about 4 bytes for each deletion of a
// headword (some 30 a word) beside the forms. Read on the table's thread.
//
// Typical use, after the similar-word search:
//     if (const NearWordIndex* near = table.near_word_index())
//         near->near_words(form, length, found); // {entry number, distance}
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

class BookDatabase;

struct NearWord {
    int32_t number = 0; // the first of the collation-equal keys
    uint32_t distance = 0;
};

class NearWordIndex {
public:
    static constexpr uint32_t MAX_DISTANCE = 2;
    // Longer forms are left out: no word is misspelt into them.
    static constexpr uint32_t MAX_FORM = 32;

    // Reads every key of the table; false when a key cannot be read or the
    // table is too large to hold.
    [[nodiscard]] bool build(BookDatabase& table);

    // The letter form of a key in the table's form.
    static void letter_form(
        BookDatabase& table, const uint8_t* key, uint32_t length, std::vector<uint8_t>& out);

    // The headwords whose forms lie within MAX_DISTANCE edits of the form
    // (a transposition counts one), each once, in entry order.
    void near_words(const uint8_t* form, uint32_t length, std::vector<NearWord>& out) const;

    // The headwords whose forms are the form with at most one letter replaced,
    // or with one letter inserted (what a pattern of the form with one
    // wildcard in place of a letter or between two letters matches, ignored
    // characters aside), each once, in entry order. Forms up to MAX_FORM - 1
    // letters long: the longer forms they match are not held.
    void one_letter_variants(
        const uint8_t* form, uint32_t length, std::vector<NearWord>& out) const;

private:
    // Calls visit(hash) for the form's first letters with up to deletions
    // of them deleted (at most two).
    template <typename Visit>
    static void for_each_deletion(
        const uint8_t* form, uint32_t length, uint32_t deletions, Visit visit);
    // The forms that share a deletion (up to deletions of the form's) with
    // the form, each once, in form order.
    void shared_deletions(
        const uint8_t* form, uint32_t length, uint32_t deletions, std::vector<uint32_t>& out) const;

    std::vector<uint8_t> m_letters; // the forms, one after another
    std::vector<uint32_t> m_form_at; // where each form begins; one more at the end
    std::vector<int32_t> m_numbers; // entry number of each form
    // Deletions by hash: bucket b holds m_entries[m_buckets[b] .. m_buckets[b + 1]),
    // each the form's index shifted up by 8 with 8 further bits of the hash.
    std::vector<uint32_t> m_buckets;
    std::vector<uint32_t> m_entries;
    uint32_t m_bucket_bits = 0;
};

// The edit distance with transpositions of neighbours (optimal string
// alignment), or limit + 1 when it exceeds limit.
uint32_t edit_distance(
    const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint32_t limit);

} // namespace quil
