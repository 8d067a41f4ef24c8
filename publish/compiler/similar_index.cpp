// The similar-word index of a dictionary index: a second index written
// behind the primary whose keys are fragments of the primary keys (units,
// adjacent pairs, units at the first and last positions) and the short forms
// of the word-form rules, each listing the primary entries that hold it. The
// word-rule tables travel in the primary's header so the reader applies the
// same rules to a query.
#include "core/base/byte_order.h"
#include "core/chars/char_props.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/word_rule_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {

// Enabling comes first: before the primary has entries, a writer of type 0 is given a second
// writer and, for word rules, the loaded rule tables. Once the primary is filled, one pass over
// its entries adds fragment, position and rule-form keys to that second writer, with the primary
// entry number as the value. A second pass over the alphabet fills in the keys no entry produced,
// and a last step resolves the stored entry numbers against the primary. Functions that return
// bool return true for failure, and a failed fill leaves the keys already added in place.
constexpr uint32_t TAG_WORD_FRAGMENT = 293;
constexpr uint32_t TAG_WORD_RULE_KEY = 294;
constexpr uint32_t TAG_WORD_POSITION = 295;
// The low byte of a tag word is the tag and the bits above it are the number of values in a group.
// So 257 is tag 1 with one value, and 293 is tag 37 with one value, which is why the checks
// further down ask for 37, 39, 1 and 2.
constexpr uint32_t TAG_WORD_FRAGMENT_EMPTY = 257;
constexpr uint32_t TAG_WORD_POSITION_EMPTY = 258;
constexpr uint32_t START_MARK = 'a';
constexpr uint32_t END_MARK = 'b';
constexpr uint32_t POSITION_CODE = 0x65;
constexpr uint32_t POSITIONS = 5; // 0 to 4

// A key of the similar-word index, built unit by unit.
struct FragmentKey {
    // Ten bytes hold five units of two bytes, exactly what a position key needs. Nothing checks
    // the bound on adding, so a longer key needs a larger array, and SHORT_KEY_LENGTH must stay at
    // five or below for two-byte units.
    uint8_t bytes[10];
    uint32_t length = 0;
    uint32_t width;
    explicit FragmentKey(uint32_t w)
        : width(w)
    {
    }
    FragmentKey& add(uint32_t unit)
    {
        // The high byte goes first, so comparing keys byte by byte orders them by unit value. With
        // a width of 1 just the low byte of the unit is kept.
        if (width == 2)
            bytes[length++] = uint8_t(unit >> 8);
        bytes[length++] = uint8_t(unit);
        return *this;
    }
};

// The unit is followed by three copies of the mark and a position code. With width 2, unit 0x0123,
// the start mark and p = 2, the bytes are 01 23 00 61 00 61 00 61 00 67; with width 1 and unit
// 0x23 they are 23 61 61 61 67.
FragmentKey position_key(uint32_t width, uint32_t unit, uint32_t mark, uint32_t p)
{
    FragmentKey k(width);
    k.add(unit).add(mark).add(mark).add(mark).add(POSITION_CODE + p);
    return k;
}

} // namespace

// Call this before the first entry is added. Once entries exist, a call succeeds only if it asks
// for the settings already in force, since the earlier entries were built under them.
bool IndexRecordWriter::enable_similar_words(bool similar, bool word_rules)
{
    if (m_type != 0)
        return true;
    // Rule keys are stored in the similar-word index, so asking for word rules brings that index
    // along even when similar is false.
    similar = similar || word_rules;
    if (node_count() > 0 && (word_rules != m_word_rule_keys || similar != (m_similar != nullptr))) {
        m_status.set_error(IDX_ERR_SIMILAR_CHANGED);
        return true;
    }
    if (similar && !m_similar) {
        m_similar = new (std::nothrow) IndexRecordWriter();
        if (!m_similar)
            return true;
    }
    if (word_rules && !m_word_rules.loaded()) {
        m_word_rule_keys = true;
        bool no_tables = false;
        bool failed = load_word_rules(m_language, m_word_rules, m_first_rule, no_tables);
        // Absent tables are reported as a condition on the status, separately from the result,
        // which stays whatever load_word_rules returned.
        if (no_tables)
            m_status.set_condition(IDX_COND_NO_WORD_RULES);
        return failed;
    }
    return false;
}

// Returns how many slots of the array were filled, either 6 or 0. With 0 the array is left
// untouched, so the caller must go by the count.
uint32_t IndexRecordWriter::word_rule_tables(HeaderTable tables[6]) const
{
    if (!m_word_rules.loaded() || m_type != 0)
        return 0;
    const WordRuleSet& r = m_word_rules;
    tables[0] = {"SPL1", r.fold_table(), WORD_RULE_TABLE_SIZE, 60};
    tables[1] = {"SPL2", r.class_table(), WORD_RULE_TABLE_SIZE, 64};
    tables[2] = {"SPL3", r.rule_text(), r.rule_length(), 76};
    tables[3] = {"SPL4", r.key_first_table(), WORD_RULE_TABLE_SIZE, 68};
    tables[4] = {"SPL5", r.key_next_table(), WORD_RULE_TABLE_SIZE, 72};
    tables[5] = {"SPL6", m_first_rule, FIRST_RULE_TABLE_SIZE, 80};
    return 6;
}

// The guard is the same as in word_rule_tables, so the numeric fields are written in exactly the
// cases where the tables are handed out.
void IndexRecordWriter::put_word_rule_fields(uint8_t* header) const
{
    if (!m_word_rules.loaded() || m_type != 0)
        return;
    const WordRuleSet& r = m_word_rules;
    write_u32_be(header + 84, r.rule_length());
    write_u32_be(header + 88, r.class_first());
    write_u32_be(header + 92, r.class_last());
    write_u32_be(header + 96, r.boundary());
    // The weights start at offset 100 and the next field is at 136, which leaves room for nine of
    // them, the ninth at 132. A larger WEIGHT_COUNT would run into the cut values written next.
    for (uint32_t i = 0; i < WEIGHT_COUNT; ++i)
        write_u32_be(header + 100 + 4 * i, uint32_t(r.weight(RuleWeight(i))));
    write_u32_be(header + 136, uint32_t(r.cut_best()));
    write_u32_be(header + 140, uint32_t(r.cut_top()));
    write_u32_be(header + 144, r.short_key_length());
}

// Needs m_similar and m_code_table to be set, as both are used without a check, even when the keys
// are plain bytes. The entry numbers stored as values are positions in the primary, so the primary
// must be complete before this runs.
bool IndexRecordWriter::fill_similar_index()
{
    IndexRecordWriter& similar = *m_similar;
    uint32_t count = node_count();
    bool code_keys = m_code_keys;
    uint32_t code_count = m_code_table->count();
    // Code-table units are 16-bit unless the primary stores one byte per unit.
    uint32_t width = code_keys && !m_code_table->byte_keys() ? 2 : 1;
    std::vector<uint8_t> forms(WORD_KEY_CAPACITY);
    std::vector<uint8_t> letters;
    std::vector<uint32_t> units;
    std::vector<bool> mapped;

    auto add = [&](const FragmentKey& key, uint32_t tag_word, uint32_t value) {
        return similar.add_entry(key.bytes, key.length, false, &value, tag_word, nullptr);
    };

    for (uint32_t entry = 0; entry < count; ++entry) {
        uint32_t length = 0;
        const uint8_t* key = key_at(int32_t(entry), length);
        uint32_t n = key_units(length);

        // Word-rule keys: the first characters of each rule form.
        if (m_word_rule_keys) {
            letters.resize(n);
            if (code_keys) {
                uint32_t folded = n;
                code_units_to_folded(
                    key, n, letters.data(), folded, m_code_table->characters(), code_count);
            } else if (n) {
                // An empty vector may give a null pointer, which memcpy must not receive even for
                // zero bytes, hence the test on n.
                std::memcpy(letters.data(), key, n);
            }
            // Letters whose fold table value is zero do not count. A headword with two or fewer
            // counting letters gets no rule keys, but its fragments are still added below.
            uint32_t significant = 0;
            for (uint8_t c : letters)
                significant += m_word_rules.fold_table()[c] != 0;
            bool overflow = false;
            uint32_t made = significant > 2 ? m_word_rules.word_key(letters.data(), n, forms.data(),
                                WORD_KEY_CAPACITY, RULE_OUTPUT_NEXT_KEY, overflow)
                                            : 0;
            uint32_t at = 0;
            for (uint32_t f = 0; !overflow && f < made; ++f) {
                // The forms lie one after another, each behind a length byte. For the bytes 3 c a
                // t 2 d o, the first form starts at offset 1 and the next length byte is read at
                // offset 4. On overflow the loop does not run at all.
                uint32_t form_length = forms[at];
                const uint8_t* form = forms.data() + at + 1;
                at += 1 + form_length;
                FragmentKey rule_key(width);
                bool known = true;
                for (uint32_t k = 0; k < std::min<uint32_t>(form_length, SHORT_KEY_LENGTH); ++k) {
                    if (!code_keys) {
                        rule_key.add(form[k]);
                        continue;
                    }
                    // Only codes the table already holds: its ranks are final.
                    int32_t code = m_code_table->index_of(char16_t(form[k]));
                    if (code < 0)
                        code = m_code_table->index_of(fold_char(char16_t(form[k])));
                    // An unknown character puts a 0 in the key so that the loop can go on, and
                    // clearing known then keeps the whole key out of the index.
                    known = known && code >= 0;
                    rule_key.add(uint32_t(std::max(code, 0)));
                }
                if (known && rule_key.length && add(rule_key, TAG_WORD_RULE_KEY, entry))
                    return true;
            }
        }

        // Fragments in weight space.
        units.resize(n);
        mapped.assign(n, !code_keys);
        for (uint32_t i = 0; i < n; ++i) {
            if (code_keys) {
                uint32_t u = uint32_t(key[2 * i]) << 8 | key[2 * i + 1];
                // A unit at or beyond the table's count has no weight. It keeps its raw value and
                // is still added as a single fragment, but the mapped flag keeps it out of pairs
                // and position keys.
                mapped[i] = u < code_count;
                units[i] = mapped[i] ? m_code_table->weight(u) : u;
            } else {
                units[i] = m_sort_table ? m_sort_table[key[i]] : key[i];
            }
        }
        bool weighted = code_keys || m_sort_table;
        for (uint32_t i = 0; i < n; ++i) {
            if (add(FragmentKey(width).add(units[i]), TAG_WORD_FRAGMENT, entry))
                return true;
            if (weighted && i + 1 < n && mapped[i] && mapped[i + 1]
                && add(
                    FragmentKey(width).add(units[i]).add(units[i + 1]), TAG_WORD_FRAGMENT, entry))
                return true;
        }
        // Plain byte keys without a sort table get single-unit fragments and nothing more.
        if (!weighted)
            continue;
        // Units of weight zero at the front are skipped so that positions count from the first
        // weighted unit. For the weights 0 7 9 4, first is 1, and the start keys are 9 at position
        // 1 and 4 at position 2. Position 0 is left out at the start.
        uint32_t first = 0;
        while (first < n && units[first] == 0)
            ++first;
        for (uint32_t p = 1; p < POSITIONS && first + p < n; ++p)
            if (mapped[first + p]
                && add(
                    position_key(width, units[first + p], START_MARK, p), TAG_WORD_POSITION, entry))
                return true;
        // The same from the other end, this time including position 0. For 0 7 9 4, the keys are 4
        // at 0, 9 at 1, 7 at 2 and the zero at 3. Testing p < last keeps last - 1 - p from
        // wrapping below zero, and an entry of nothing but zeros gets no position keys.
        uint32_t last = n;
        while (last > 0 && units[last - 1] == 0)
            --last;
        for (uint32_t p = 0; p < POSITIONS && p < last; ++p)
            if (mapped[last - 1 - p]
                && add(position_key(width, units[last - 1 - p], END_MARK, p), TAG_WORD_POSITION,
                    entry))
                return true;
    }

    // Alphabet keys: every fragment the alphabet can form exists, with tag 1
    // or 2 when no headword holds it.
    std::vector<uint32_t> alphabet;
    if (code_keys) {
        for (uint32_t i = 0; i < code_count; ++i)
            alphabet.push_back(m_code_table->weight(i));
    } else if (m_sort_table) {
        alphabet.assign(m_sort_table, m_sort_table + 256);
    }
    // Several characters can share a weight, so duplicates are removed to keep the pair loop below
    // from visiting the same key again.
    std::sort(alphabet.begin(), alphabet.end());
    alphabet.erase(std::unique(alphabet.begin(), alphabet.end()), alphabet.end());
    const uint32_t one = 1;
    auto ensure = [&](const FragmentKey& key, uint32_t listed_tag, uint32_t empty_tag,
                      uint32_t empty_word) {
        int32_t node = -1;
        similar.find_key_bytes(key.bytes, key.length, false, node);
        if (node < 0)
            return true;
        // A key that already carries real entries or the placeholder is left alone. This also
        // covers repeats: for weight 0, the two pairs with zero are the same key.
        if (!similar.has_tag(node, listed_tag) && !similar.has_tag(node, empty_tag))
            return similar.add_values(node, &one, empty_word);
        return false;
    };
    auto ensure_fragment
        = [&](const FragmentKey& key) { return ensure(key, 37, 1, TAG_WORD_FRAGMENT_EMPTY); };
    auto ensure_position
        = [&](const FragmentKey& key) { return ensure(key, 39, 2, TAG_WORD_POSITION_EMPTY); };
    for (uint32_t v : alphabet) {
        if (ensure_fragment(FragmentKey(width).add(v))
            || ensure_fragment(FragmentKey(width).add(v).add(0))
            || ensure_fragment(FragmentKey(width).add(0).add(v)))
            return true;
        if (v == 0)
            continue;
        // The pair count grows with the square of the alphabet: 100 nonzero weights give 10,000
        // pairs. Pairs with a zero on either side were handled above, so zero is skipped here.
        for (uint32_t w : alphabet)
            if (w != 0 && ensure_fragment(FragmentKey(width).add(v).add(w)))
                return true;
        for (uint32_t p = 0; p < POSITIONS; ++p) {
            // Position 0 is skipped for the start mark, matching the entry pass, so each nonzero
            // weight has four start keys and five end keys.
            if (p > 0 && ensure_position(position_key(width, v, START_MARK, p)))
                return true;
            if (ensure_position(position_key(width, v, END_MARK, p)))
                return true;
        }
    }

    // These three tag words carry primary entry numbers, so they are resolved against the primary
    // once the keys are in place. The placeholder tags hold the constant 1 and are not touched.
    if (similar.resolve_cross_references(TAG_WORD_FRAGMENT, *this, true, false, true)
        || similar.resolve_cross_references(TAG_WORD_POSITION, *this, true, false, true)
        || similar.resolve_cross_references(TAG_WORD_RULE_KEY, *this, true, true, false))
        return true;
    return false;
}

} // namespace quil
