// The code table of UTF-16 indexes and the conversion of UTF-8 keys into it.
#include "publish/compiler/index_keys.h"

#include "core/chars/char_props.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quil {

bool is_latin_search_char(char16_t c)
{
    if (!(c < 0x300 || (c >= 0xFF00 && c <= 0xFF5F)))
        return false;
    char16_t f = fold_char(c);
    return f != 0 && f != u' ';
}

bool is_kana_search_char(char16_t c)
{
    if (!((c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF60 && c <= 0xFF9F)))
        return false;
    char16_t f = fold_char(c);
    return f != 0 && f != u' ';
}

void IndexCodeTable::reset()
{
    m_count = 0;
    std::memset(m_weights, 0, sizeof m_weights);
    std::memset(m_chars, 0, sizeof m_chars);
    // The lookup has to be all -1 before the seeds go in, because append() records a slot only for
    // a character that has none yet.
    std::fill(std::begin(m_index), std::end(m_index), int16_t(-1));
    m_byte_keys = true;
    m_latin_added = m_kana_added = m_full = false;
    for (char16_t seed : {u'\0', u'%', u'_'})
        append(seed, fold_char(seed));
}

// Does no bounds check, so callers must make sure m_count is below CAPACITY. Both arrays are
// big-endian because the index writer copies them straight into ORDT tables.
void IndexCodeTable::append(char16_t c, uint16_t weight)
{
    m_chars[2 * m_count] = uint8_t(c >> 8);
    m_chars[2 * m_count + 1] = uint8_t(c);
    m_weights[2 * m_count] = uint8_t(weight >> 8);
    m_weights[2 * m_count + 1] = uint8_t(weight);
    if (m_index[c] < 0)
        m_index[c] = int16_t(m_count);
    ++m_count;
}

uint32_t IndexCodeTable::add_code(char16_t c)
{
    int32_t existing = m_index[c];
    if (existing >= 0)
        return uint32_t(existing);
    // The result is fixed before the block fill below, so the caller's character keeps the code it
    // got. The first character added after reset() gets 3, and the fill's codes follow from 4.
    uint32_t result;
    if (m_count < CAPACITY) {
        result = m_count;
        append(c, fold_char(c));
    } else {
        // From here on the character stands for itself and gets no slot, so index_of() still gives
        // -1 for it. The flag stays set until reset().
        m_full = true;
        result = c;
    }
    // The first search character of a block brings in the base forms of the
    // whole block, so searches for other characters of it find a code.
    if (!m_latin_added && is_latin_search_char(c)) {
        // Set before the loop, because add_code() calls itself for each base form and would
        // otherwise start the same fill again.
        m_latin_added = true;
        for (uint32_t i = 0; i <= 0xFF; ++i) {
            char16_t f = fold_char(char16_t(i));
            if (m_index[f] < 0)
                add_code(f);
        }
    } else if (!m_kana_added && is_kana_search_char(c)) {
        m_kana_added = true;
        for (uint32_t i = 0x3000; i <= 0x30FF; ++i) {
            char16_t f = fold_char(char16_t(i));
            if (m_index[f] < 0)
                add_code(f);
        }
    }
    // Once cleared here the flag stays cleared until reset(), since encode_key() could no longer
    // drop the high byte of each unit.
    if (m_count >= 256)
        m_byte_keys = false;
    return result;
}

bool IndexCodeTable::utf8_to_code_units(
    const uint8_t* bytes, uint32_t length, uint8_t* output, uint32_t& out_length, bool& full)
{
    uint32_t capacity = out_length;
    uint32_t written = 0;
    bool cut = false;
    m_unstorable = false;
    char16_t last_kana = 0;
    uint32_t at = 0;
    while (at < length) {
        uint32_t cp = 0;
        uint32_t used = utf8_decode(bytes + at, length - at, cp);
        // An undecodable sequence ends the conversion, and the units written so far become the
        // key.
        if (used == 0)
            break;
        at += used;
        if (cp == 0)
            continue;
        char16_t units[2];
        uint32_t n = utf16_encode(cp, units);
        for (uint32_t k = 0; k < n; ++k) {
            char16_t u = units[k];
            // The last kana with a vowel is carried through the whole key, so that a prolonged
            // sound mark after it can be folded by that vowel.
            if (kana_vowel(u))
                last_kana = u;
            u = fold_prolonged_sound_mark(u, last_kana, true);
            char16_t parts[2];
            int np = decompose_ligature(u, parts, true);
            for (int p = 0; p < np; ++p) {
                // A unit takes two bytes, so a capacity of 255 holds 127 units. Later characters
                // are still decoded but find no room either.
                if (capacity - written < 2) {
                    cut = true;
                    continue;
                }
                char16_t part = parts[p];
                uint32_t code;
                if (char_in_fold_tables(part)) {
                    code = add_code(part);
                    // With 768 slots taken, U+01F4 (500) would come back as code 500 and be read
                    // as the character in slot 500. This marks that case, and add_entry() then
                    // refuses the key.
                    if (code == part && m_index[part] < 0 && part < m_count)
                        m_unstorable = true;
                    if (code > 0xFF)
                        m_byte_keys = false;
                } else {
                    m_byte_keys = false;
                    code = part;
                }
                output[written++] = uint8_t(code >> 8);
                output[written++] = uint8_t(code);
            }
        }
    }
    out_length = written;
    full = m_full;
    return cut;
}

// A rank is the place of the first equal fold value in the sorted list: fold values 0, 37, 95, 97,
// 97 become 0, 1, 2, 3, 3, and a higher one after them would get 5. Equal folds thus stay equal.
// Add no characters afterwards, since append() stores fold values, which don't compare with ranks.
void IndexCodeTable::rank_code_table()
{
    uint32_t n = m_count;
    std::vector<std::pair<uint16_t, uint16_t>> pairs(n);
    for (uint32_t i = 0; i < n; ++i)
        pairs[i] = {weight(i), character(i)};
    std::sort(pairs.begin(), pairs.end());
    // The search runs on the sorted copy, so overwriting the weights in place does not disturb
    // later lookups. A zero weight stays zero.
    for (uint32_t i = 0; i < n; ++i) {
        uint16_t w = weight(i);
        if (w == 0)
            continue;
        // First slot of the run of equal fold values: its place is the rank.
        auto it = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(w, uint16_t(0)));
        uint16_t rank = uint16_t(it - pairs.begin());
        m_weights[2 * i] = uint8_t(rank >> 8);
        m_weights[2 * i + 1] = uint8_t(rank);
    }
}

void code_units_to_folded(const uint8_t* units, uint32_t unit_count, uint8_t* output,
    uint32_t& count, const uint8_t* character_codes, uint32_t code_count)
{
    uint32_t n = std::min(unit_count, count);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t u = uint32_t(units[2 * i]) << 8 | units[2 * i + 1];
        if (u < code_count) {
            char16_t c = char16_t(character_codes[2 * u] << 8 | character_codes[2 * u + 1]);
            output[i] = uint8_t(fold_char(c));
        } else {
            output[i] = 0;
        }
    }
    count = n;
}

void codes_to_folded_letters(const uint8_t* codes, uint32_t count, uint8_t* output,
    uint32_t& out_count, const uint8_t* code_points, uint32_t table_count)
{
    code_units_to_folded(codes, count, output, out_count, code_points, table_count);
}

bool decode_key_text(
    const uint8_t* text, uint32_t length, uint8_t* output, uint32_t& capacity, int32_t code_page)
{
    // Cleared first so that empty input reports a length of 0 rather than the caller's capacity.
    uint32_t room = capacity;
    capacity = 0;
    if (!text || length == 0)
        return false;
    // Most keys hold no reference: copied as they stand.
    if (!std::memchr(text, '&', length)) {
        uint32_t n = std::min(room, length);
        std::memcpy(output, text, n);
        capacity = n;
        return false;
    }
    String input;
    input.assign(text, length, code_page);
    String decoded("", code_page);
    bool exact = decode_char_references(input, decoded, false);
    uint32_t n = std::min(room, decoded.byte_length());
    if (n)
        std::memcpy(output, decoded.data(), n);
    capacity = n;
    // The output is filled even when this is true. lookup_reaches() takes true as a form that the
    // search can't find.
    return !exact || decoded.code_page() != code_page;
}

bool insert_key(
    SortedIndex& index, const uint8_t* key, uint32_t length, bool always_new, int32_t& node)
{
    node = always_new ? index.insert_duplicate(key, length) : index.insert(key, length);
    return node < 0;
}

} // namespace quil
