// The deletion neighbourhood of a table's headwords and the search for the
// headwords within two edits of a word.
#include "database/near_words.h"

#include "core/base/byte_order.h"
#include "core/chars/char_props.h"
#include "database/book_database.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

// Only the first letters of a form make its deletions: two forms within two
// edits of each other have first letters within two deletions as well, and
// the edit distance of the whole forms settles the rest.
constexpr uint32_t DELETION_PREFIX = 7;
constexpr uint32_t MAX_FORM = NearWordIndex::MAX_FORM;
// The uncut prefix, 7 single deletions and 7 * 6 / 2 = 21 pairs: 29 hashes at most.
constexpr uint32_t MAX_DELETIONS
    = 1 + DELETION_PREFIX + DELETION_PREFIX * (DELETION_PREFIX - 1) / 2;
// m_entries packs a form's index into the 24 bits above an 8-bit tag, so indexes must stay below
// 2^24.
constexpr uint32_t MAX_FORMS = 1u << 24;

uint64_t form_hash(const uint8_t* bytes, uint32_t length)
{
    uint64_t h = 1469598103934665603ull ^ length;
    for (uint32_t i = 0; i < length; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    // These steps mix high bits into low ones. The index takes the bucket from the low bits and
    // the tag from the top 8, so both ends must depend on the whole form.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

} // namespace

// Visits the hash of the form's first letters uncut, then with one and with two letters left out,
// as far as "deletions" allows. "abc" with two gives abc, bc, c, b, ac, a and ab.
template <typename Visit>
void NearWordIndex::for_each_deletion(
    const uint8_t* form, uint32_t length, uint32_t deletions, Visit visit)
{
    const uint32_t n = std::min(length, DELETION_PREFIX);
    uint64_t hashes[MAX_DELETIONS];
    uint32_t count = 0;
    uint8_t cut[DELETION_PREFIX];
    hashes[count++] = form_hash(form, n);
    for (uint32_t i = 0; i < n && deletions > 0; ++i) {
        uint32_t k = 0;
        for (uint32_t p = 0; p < n; ++p)
            if (p != i)
                cut[k++] = form[p];
        hashes[count++] = form_hash(cut, k);
        // j starts behind i, so each pair of positions is cut once. For a two-letter form this
        // leaves the empty form, which hashes like any other.
        for (uint32_t j = i + 1; j < n && deletions > 1; ++j) {
            uint32_t m = 0;
            for (uint32_t p = 0; p < n; ++p)
                if (p != i && p != j)
                    cut[m++] = form[p];
            hashes[count++] = form_hash(cut, m);
        }
    }
    // Repeated letters make the same deletion more than once.
    std::sort(hashes, hashes + count);
    // "aab" loses either a to become "ab", yet is visited once. Build counts and fills in separate
    // passes and depends on each pass visiting the same hashes.
    for (uint32_t i = 0; i < count; ++i)
        if (i == 0 || hashes[i] != hashes[i - 1])
            visit(hashes[i]);
}

void NearWordIndex::letter_form(
    BookDatabase& table, const uint8_t* key, uint32_t length, std::vector<uint8_t>& out)
{
    out.clear();
    const KeyCollation c = table.collation();
    if (c.ordt_keys) {
        // Codes through their code points and the search fold, as the word
        // rules read them.
        const uint32_t width = c.ordt_one_byte ? 1 : 2;
        // A last odd byte of a two-byte key is not read.
        for (uint32_t i = 0; i + width <= length; i += width) {
            uint32_t code = width == 2 ? uint32_t(key[i]) << 8 | key[i + 1] : key[i];
            // A code beyond the table has no code point to look up and adds no letter.
            if (code >= c.ordt_count || !c.ordt_code_points)
                continue;
            uint8_t folded = uint8_t(fold_char(char16_t(read_be16(c.ordt_code_points + 2 * code))));
            if (folded)
                out.push_back(folded);
        }
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // A weight of 0 marks a byte that the form leaves out. Without a table the key's bytes are
        // used as they are.
        uint8_t w = c.collation_table ? c.collation_table[key[i]] : key[i];
        if (w)
            out.push_back(w);
    }
}

// Collects the forms, then lays their deletions out in buckets by counting first and filling
// after. It appends to the form arrays, so it expects a fresh index. When it returns false early
// the buckets are still empty, and the searches then find nothing.
bool NearWordIndex::build(BookDatabase& table)
{
    const IndexRecordView& header = table.header();
    if (!header.usable() || header.total_entries >= MAX_FORMS)
        return false;
    std::vector<uint8_t> form, previous;
    bool have_previous = false;
    // Counts skipped entries too, so m_numbers holds the entry's number in the table and not the
    // form's index.
    int32_t number = 0;
    for (uint32_t r = 1; r <= header.entry_count; ++r) {
        if (table.load_index_record(int32_t(r)))
            return false;
        const uint32_t count = table.data_view().entry_count;
        for (uint32_t i = 0; i < count; ++i, ++number) {
            uint32_t length = 0;
            const uint8_t* key = table.entry_key_bytes(int32_t(r), int32_t(i), length);
            if (!key)
                return false;
            letter_form(table, key, length, form);
            // Keys that differ only in case or ignored characters stand
            // together; the first of them stands for all.
            bool repeat = have_previous && form == previous;
            // previous takes this key's form even if it is not stored, so the next key is compared
            // with its direct neighbour. The old buffer is reused, as letter_form clears it.
            previous.swap(form);
            have_previous = true;
            if (repeat || previous.empty() || previous.size() > MAX_FORM)
                continue;
            m_form_at.push_back(uint32_t(m_letters.size()));
            m_letters.insert(m_letters.end(), previous.begin(), previous.end());
            m_numbers.push_back(number);
        }
    }
    // One extra end mark lets form f always run from m_form_at[f] to m_form_at[f + 1]: "cat" and
    // "dog" give 0, 3, 6.
    m_form_at.push_back(uint32_t(m_letters.size()));
    const uint32_t forms = uint32_t(m_numbers.size());
    // Buckets of about four deletions each, counted before they are filled.
    uint64_t total = 0;
    for (uint32_t f = 0; f < forms; ++f)
        for_each_deletion(m_letters.data() + m_form_at[f], m_form_at[f + 1] - m_form_at[f],
            MAX_DISTANCE, [&](uint64_t) { ++total; });
    m_bucket_bits = 4;
    // For 1000 deletions the target is 250 buckets, so the bits stop at 8 (256 buckets).
    while ((uint64_t(1) << m_bucket_bits) < total / 4 && m_bucket_bits < 30)
        ++m_bucket_bits;
    const uint64_t mask = (uint64_t(1) << m_bucket_bits) - 1;
    // One slot more than there are buckets, so that the last bucket has an end too.
    m_buckets.assign(size_t(mask) + 2, 0);
    for (uint32_t f = 0; f < forms; ++f)
        for_each_deletion(m_letters.data() + m_form_at[f], m_form_at[f + 1] - m_form_at[f],
            MAX_DISTANCE, [&](uint64_t h) { ++m_buckets[size_t(h & mask) + 1]; });
    // Counts were put one slot up, so the running sum turns them into starts: bucket sizes 2, 0, 3
    // become 0, 2, 2, 5.
    for (size_t b = 1; b < m_buckets.size(); ++b)
        m_buckets[b] += m_buckets[b - 1];
    m_entries.assign(size_t(total), 0);
    // A copy of the starts moves forward while filling, and m_buckets itself stays intact for the
    // searches.
    std::vector<uint32_t> fill(m_buckets.begin(), m_buckets.end() - 1);
    for (uint32_t f = 0; f < forms; ++f)
        for_each_deletion(m_letters.data() + m_form_at[f], m_form_at[f + 1] - m_form_at[f],
            MAX_DISTANCE,
            [&](uint64_t h) { m_entries[fill[h & mask]++] = f << 8 | uint32_t(h >> 56); });
    return true;
}

void NearWordIndex::shared_deletions(
    const uint8_t* form, uint32_t length, uint32_t deletions, std::vector<uint32_t>& out) const
{
    out.clear();
    const uint64_t mask = (uint64_t(1) << m_bucket_bits) - 1;
    for_each_deletion(form, length, deletions, [&](uint64_t h) {
        // The tag drops most strangers in a bucket without touching their letters. Different
        // deletions can still share bucket and tag, so callers must check each candidate.
        const uint32_t tag = uint32_t(h >> 56);
        for (uint32_t e = m_buckets[h & mask]; e < m_buckets[(h & mask) + 1]; ++e)
            if ((m_entries[e] & 0xFF) == tag)
                out.push_back(m_entries[e] >> 8);
    });
    // A form sharing several deletions with the query is found several times. Sorting also returns
    // the candidates in table order.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void NearWordIndex::near_words(
    const uint8_t* form, uint32_t length, std::vector<NearWord>& out) const
{
    out.clear();
    // The distance is at least the difference in length, so a longer query cannot be near any
    // stored form.
    if (!form || length == 0 || length > MAX_FORM + MAX_DISTANCE || m_buckets.empty())
        return;
    std::vector<uint32_t> candidates;
    shared_deletions(form, length, MAX_DISTANCE, candidates);
    for (uint32_t f : candidates) {
        const uint8_t* letters = m_letters.data() + m_form_at[f];
        const uint32_t n = m_form_at[f + 1] - m_form_at[f];
        uint32_t d = edit_distance(form, length, letters, n, MAX_DISTANCE);
        if (d <= MAX_DISTANCE)
            out.push_back({m_numbers[f], d});
    }
}

void NearWordIndex::one_letter_variants(
    const uint8_t* form, uint32_t length, std::vector<NearWord>& out) const
{
    out.clear();
    if (!form || length == 0 || length >= MAX_FORM || m_buckets.empty())
        return;
    // Forms one replacement or insertion apart share a form with at most one
    // of the query's first letters deleted and two of the headword's.
    std::vector<uint32_t> candidates;
    shared_deletions(form, length, 1, candidates);
    for (uint32_t f : candidates) {
        const uint8_t* letters = m_letters.data() + m_form_at[f];
        const uint32_t n = m_form_at[f + 1] - m_form_at[f];
        uint32_t d = 0;
        // Equal lengths: count the differing places and stop at the second. An identical headword
        // passes with distance 0.
        if (n == length) {
            for (uint32_t i = 0; i < n && d < 2; ++i)
                d += letters[i] != form[i];
        } else if (n == length + 1) {
            // Skips the common beginning, takes letters[i] as the inserted letter and wants the
            // rest equal. For "cat" and "cart" i is 2 and "t" matches "t". If i reaches length,
            // nothing is left to compare and the extra letter is the last one.
            uint32_t i = 0;
            while (i < length && letters[i] == form[i])
                ++i;
            d = std::memcmp(letters + i + 1, form + i, length - i) == 0 ? 1 : 2;
        } else {
            continue;
        }
        if (d < 2)
            out.push_back({m_numbers[f], d});
    }
}

// Counts insertions, deletions, replacements and swaps of two neighbouring letters as one edit
// each. A result above the limit is reported as limit + 1, whatever the true distance.
uint32_t edit_distance(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, uint32_t limit)
{
    if ((la > lb ? la - lb : lb - la) > limit)
        return limit + 1;
    // Three rows of the table: the one before the last, the last, this one.
    uint32_t small[3 * 65];
    std::vector<uint32_t> large;
    // Up to 64 letters in b need rows of 65 cells, which fit on the stack. Longer ones use the
    // heap.
    if (lb > 64)
        large.resize(3 * (size_t(lb) + 1));
    uint32_t* before = lb > 64 ? large.data() : small;
    uint32_t* last = before + lb + 1;
    uint32_t* row = last + lb + 1;
    for (uint32_t j = 0; j <= lb; ++j)
        last[j] = j;
    for (uint32_t i = 1; i <= la; ++i) {
        row[0] = i;
        uint32_t low = row[0];
        for (uint32_t j = 1; j <= lb; ++j) {
            uint32_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            uint32_t v = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + cost});
            // A swap goes back two rows and two columns, which is why the row before the last is
            // kept. "form" and "from" come out as 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, before[j - 2] + 1);
            row[j] = v;
            low = std::min(low, v);
        }
        // Later rows cannot get back within the limit. A swap may skip this row, but if the cell
        // it starts from were below the limit, this row would hold one within it.
        if (low > limit)
            return limit + 1;
        // The three rows trade places without copying. The oldest becomes the next one to
        // overwrite.
        uint32_t* spare = before;
        before = last;
        last = row;
        row = spare;
    }
    // After the last trade the finished row is in last. With an empty a, this is still the
    // starting row and gives lb.
    return std::min(last[lb], limit + 1);
}

} // namespace quil
