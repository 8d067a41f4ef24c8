// Key conversion between text and table form, comparison in the table's
// collation, and the two-level binary search (header record, data record).
#include "database/book_database.h"

#include "core/base/byte_order.h"
#include "core/chars/char_props.h"
#include "core/containers/sorted_index.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/collation.h"
#include "database/inflection_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace quil {

// Turns a look-up key into the bytes a table stores, then finds it in two steps: a search of the
// header record picks a data record, and a search of that record gives the entry. Each of these
// comparisons goes through the function below, which chooses the weights from the table's
// collation and returns a negative, zero or positive result. The text and prefix searches prepare
// their key and hand it to find_key, which loads the data record into the shared m_data. The way
// back, from stored key to text, mostly goes through m_key_buffer, which the next look-up
// overwrites.
int compare_keys(const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb,
    const KeyCollation& c, uint32_t limit)
{
    int r;
    // The order of the tests matters: a table with its own key codes and weights must not reach
    // the 256-entry byte table. Lengths and limit arrive in bytes, so two-byte codes halve them: a
    // 6-byte key is compared as 3 codes.
    if (c.ordt_keys && c.ordt_weights && c.ordt_one_byte)
        r = collation_compare(a, la, b, lb, c.ordt_weights, c.ordt_count, limit);
    else if (c.ordt_keys && c.ordt_weights)
        r = code_collation_compare(a, la / 2, b, lb / 2, c.ordt_weights, c.ordt_count, limit / 2);
    else if (c.collation_table)
        r = collation_compare(a, la, b, lb, c.collation_table, 256, limit);
    else
        r = compare_bytes(a, la, b, lb, limit);
    // The tie is settled on the bytes of both whole keys, without the limit, so keys of equal
    // weight but different spelling come out unequal.
    if (r == 0 && c.tie_break)
        r = compare_bytes(a, la, b, lb);
    return r;
}

namespace {

uint32_t ordt_weight(const KeyCollation& c, uint32_t code)
{
    // A code past the table weighs as much as its own value, which keeps characters stored as
    // their own unit from being ignorable.
    if (code >= c.ordt_count || !c.ordt_weights)
        return code;
    return c.ordt_one_byte ? c.ordt_weights[code] : read_be16(c.ordt_weights + 2 * code);
}

int32_t find_code_point(const KeyCollation& c, char16_t unit)
{
    if (c.ordt_lookup) {
        // The first code of the point, as the search in table order finds:
        // the lower bound of the point, whose pair has the smallest code. A
        // plain loop over the points, called for every character of a key.
        const std::pair<char16_t, uint32_t>* points = c.ordt_lookup->data();
        size_t lo = 0, hi = c.ordt_lookup->size();
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (points[mid].first < unit)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The search ends on the first pair not below the unit, which may be a different character
        // or the end of the list, hence both checks before its code is taken.
        return lo < c.ordt_lookup->size() && points[lo].first == unit ? int32_t(points[lo].second)
                                                                      : -1;
    }
    // Without the sorted list the table is scanned from code 0 up, so a character listed twice
    // gives its smallest code here too.
    for (uint32_t i = 0; i < c.ordt_count; ++i)
        if (read_be16(c.ordt_code_points + 2 * i) == unit)
            return int32_t(i);
    return -1;
}

} // namespace

// Encodes text as table codes, one or two bytes each, high byte first. On entry capacity is the
// room in codes; on return it is the size the whole key needs, even when less was written. A null
// codes with capacity 0 therefore just measures. The result is true when some character has no
// code, and significant_length receives a length in bytes of the source text, not of the codes.
bool encode_ordt_key(const uint8_t* text, uint32_t length, int32_t code_page, uint8_t* codes,
    uint32_t& capacity, const KeyCollation& c, uint32_t* significant_length)
{
    uint32_t cap = capacity;
    uint32_t written = 0;
    bool missing = false;
    bool missing_seen = false;
    uint32_t significant = 0;
    char16_t previous = 0;
    uint32_t width = c.ordt_one_byte ? 1 : 2;
    uint32_t at = 0;
    while (at < length) {
        uint32_t cp = 0;
        if (code_page == CODEPAGE_UTF8) {
            at += utf8_decode(text + at, length - at, cp);
        } else if (code_page == CODEPAGE_UTF16) {
            // An odd last byte cannot form a UTF-16 unit and is dropped.
            if (length - at < 2)
                break;
            char16_t u;
            std::memcpy(&u, text + at, 2);
            cp = u;
            at += 2;
        } else {
            cp = cp1252_to_unicode(text[at++]);
        }
        // Zero characters give no code, so padding inside a key does not affect the match.
        if (cp == 0)
            continue;
        char16_t units[2];
        uint32_t n = utf16_encode(cp, units);
        for (uint32_t k = 0; k < n; ++k) {
            char16_t u = units[k];
            // The mark is folded against the last kana vowel seen, so previous has to be updated
            // after this call and not before it.
            char16_t folded_mark = fold_prolonged_sound_mark(u, previous, true);
            if (kana_vowel(u))
                previous = u;
            char16_t parts[2];
            int np = decompose_ligature(folded_mark, parts, true);
            for (int p = 0; p < np; ++p) {
                char16_t part = parts[p];
                int32_t code = -1;
                // A character known to the fold tables is looked up as written first, and in its
                // folded form only if that fails, so a table that tells the two apart keeps the
                // difference. Other characters stand for themselves in two-byte tables; a one-byte
                // table has no room for them and they count as missing.
                if (char_in_fold_tables(part)) {
                    code = find_code_point(c, part);
                    if (code < 0)
                        code = find_code_point(c, fold_char(part));
                } else if (!c.ordt_one_byte) {
                    code = part;
                }
                // A missing character still takes a place, as code 0, so the codes after it keep
                // their positions.
                if (code < 0) {
                    missing = true;
                    missing_seen = true;
                    code = 0;
                }
                // The position at is already past the current character, so this records where it
                // ends in the source. In UTF-16 text of three characters whose last one weighs 0,
                // the result is 4. After a missing character everything counts as significant,
                // whatever its weight.
                if (missing_seen || ordt_weight(c, uint32_t(code)) != 0)
                    significant = at;
                // A code is written whole or not at all, while the count below goes on growing,
                // which is how the caller learns the full size.
                if (written + width <= cap) {
                    if (width == 1) {
                        codes[written] = uint8_t(code);
                    } else {
                        codes[written] = uint8_t(code >> 8);
                        codes[written + 1] = uint8_t(code);
                    }
                }
                written += width;
            }
        }
    }
    capacity = written;
    if (significant_length)
        *significant_length = significant;
    return missing;
}

// Here capacity counts char16_t units, not bytes, and returns the number written. No terminating
// zero is added.
void decode_ordt_key(
    const uint8_t* codes, uint32_t length, char16_t* out, uint32_t& capacity, const KeyCollation& c)
{
    if (!c.ordt_code_points || capacity == 0) {
        capacity = 0;
        return;
    }
    uint32_t width = c.ordt_one_byte ? 1 : 2;
    std::vector<char16_t> units;
    // One unit of the capacity stays unused: with room for 128, at most 127 codes are read. A lone
    // trailing byte of a two-byte key is ignored.
    for (uint32_t at = 0; at + width <= length && units.size() + 1 < capacity; at += width) {
        uint32_t code = width == 1 ? codes[at] : read_be16(codes + at);
        // The reverse of the encoder's rule: a code inside the table is looked up, one beyond it
        // is the character itself.
        char16_t u = code < c.ordt_count ? char16_t(read_be16(c.ordt_code_points + 2 * code))
                                         : char16_t(code);
        units.push_back(unfold_prolonged_marker(u, true));
    }
    uint32_t written = 0;
    for (size_t i = 0; i < units.size() && written < capacity; ++i) {
        char16_t pair[2] = {units[i], i + 1 < units.size() ? units[i + 1] : char16_t(0)};
        char16_t composed = 0;
        // Units 1 to 5 are the markers that begin a split ligature. When marker and successor
        // compose, the two become one character and the extra step skips the second; otherwise the
        // marker is copied unchanged.
        if (pair[0] >= 1 && pair[0] <= 5 && compose_ligature(pair, composed, true) == 2) {
            out[written++] = composed;
            ++i;
        } else {
            out[written++] = units[i];
        }
    }
    capacity = written;
}

// Returns true on failure, the reverse of find_key. Zero length is a success with empty text,
// checked before the pointer, so null bytes fail only when a length is given.
bool bytes_to_text(
    const uint8_t* bytes, uint32_t length, SharedWString& out, int32_t code_page, bool utf8)
{
    if (length == 0) {
        out.set_empty();
        return false;
    }
    if (!bytes)
        return true;
    // The utf8 flag replaces only UTF-16; for another code page it has no effect.
    if (code_page == CODEPAGE_UTF16 && utf8)
        code_page = CODEPAGE_UTF8;
    if (code_page == CODEPAGE_UTF16) {
        std::vector<char16_t> copy(length / 2);
        if (!copy.empty())
            std::memcpy(copy.data(), bytes, copy.size() * 2);
        out = SharedWString(copy.data(), uint32_t(copy.size()));
        return false;
    }
    std::vector<char16_t> units;
    units.reserve(length);
    if (code_page == CODEPAGE_UTF8) {
        for (uint32_t at = 0; at < length;) {
            uint32_t cp = 0;
            at += utf8_decode(bytes + at, length - at, cp);
            char16_t pair[2];
            uint32_t n = utf16_encode(cp, pair);
            units.insert(units.end(), pair, pair + n);
        }
    } else if (code_page == 1252 || code_page <= 0) {
        for (uint32_t i = 0; i < length; ++i)
            units.push_back(cp1252_to_unicode(bytes[i]));
    } else {
        String text(std::string(reinterpret_cast<const char*>(bytes), length).c_str(), code_page);
        if (!text.to_utf16())
            return true;
        out = SharedWString(reinterpret_cast<const char16_t*>(text.data()), text.byte_length() / 2);
        return false;
    }
    out = SharedWString(units.data(), uint32_t(units.size()));
    return false;
}

std::vector<uint8_t> BookDatabase::to_table_form(
    const uint8_t* key, uint32_t length, int32_t code_page)
{
    std::vector<uint8_t> form;
    KeyCollation c = collation();
    if (c.ordt_keys) {
        // The first call measures and the second fills, so the form has exactly the size of the
        // codes.
        uint32_t needed = 0;
        encode_ordt_key(key, length, code_page, nullptr, needed, c, nullptr);
        form.resize(needed);
        uint32_t cap = needed;
        encode_ordt_key(key, length, code_page, form.data(), cap, c, nullptr);
    } else if (m_header.ligatures) {
        // Text to stored form never grows past two bytes per byte.
        form.resize(size_t(length) * 2 + 2);
        uint32_t cap = uint32_t(form.size());
        convert_ligatures(key, length, form.data(), cap, m_header.ligatures,
            m_header.ligature_count, LIGATURES_TO_STORED);
        form.resize(cap);
    } else {
        form.assign(key, key + length);
    }
    return form;
}

namespace {

// The middles a lower-bound search of [lo, hi) compares next after mid.
void next_middles(uint32_t lo, uint32_t mid, uint32_t hi, uint32_t* below, uint32_t* above)
{
    *below = lo + (mid - lo) / 2;
    *above = mid + 1 + (hi - mid - 1) / 2;
}

// Asks for the keys the next two steps of a lower-bound search may compare
// and the offsets of the step after: each step then mostly finds its key in
// the cache instead of waiting for two memory reads in turn.
void prefetch_steps(const IndexRecordView& view, uint32_t lo, uint32_t mid, uint32_t hi)
{
    // With lo 0, mid 8 and hi 16, the next step compares entry 4 or 12. Those split the rest into
    // 0-4, 5-8, 9-12 and 13-16, whose middles 2, 6, 10 and 14 are fetched as well, and then the
    // offsets around each of them, such as 1 and 3 around 2.
    uint32_t b = 0, a = 0;
    next_middles(lo, mid, hi, &b, &a);
    view.prefetch_key(b);
    view.prefetch_key(a);
    const uint32_t ranges[4][2] = {{lo, b}, {b + 1, mid}, {mid + 1, a}, {a + 1, hi}};
    for (const auto& r : ranges) {
        if (r[0] >= r[1])
            continue;
        const uint32_t m = r[0] + (r[1] - r[0]) / 2;
        view.prefetch_key(m);
        if (m > r[0])
            view.prefetch_offset(r[0] + (m - r[0]) / 2);
        view.prefetch_offset(m + 1 + (r[1] - m - 1) / 2);
    }
}

} // namespace

// Returns the entry's index, or where the key would be inserted when exact is false. That place
// can equal entry_count, so a caller must check it before reading the entry. With lower_bound the
// first of several equal entries is found; without it, whichever one the search meets.
uint32_t BookDatabase::search_view(const IndexRecordView& view, const uint8_t* key, uint32_t length,
    const KeyCollation& c, uint32_t limit, bool& exact, bool lower_bound)
{
    exact = false;
    if (!view.usable() || view.entry_count == 0)
        return 0;
    auto compare_at = [&](uint32_t i) {
        uint32_t el = 0;
        const uint8_t* ek = view.entry_key(i, el);
        // A damaged entry sorts last, so the search stays inside the record.
        if (!ek)
            return -1;
        return compare_keys(key, length, ek, el, c, limit);
    };
    if (lower_bound) {
        // First entry not below the key: the first of an equal run.
        uint32_t lo = 0, hi = view.entry_count;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            prefetch_steps(view, lo, mid, hi);
            if (compare_at(mid) > 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        exact = lo < view.entry_count && compare_at(lo) == 0;
        return lo;
    }
    // Unlike the branch above, hi is a real entry here. The loop stops once halving gives lo or hi
    // again, which leaves both ends to be compared below. With 5 entries and a key above them all,
    // mid goes 2, 3, then the loop ends with lo 3 and hi 4, and the result is 5.
    uint32_t lo = 0, hi = view.entry_count - 1, mid = hi / 2;
    for (;;) {
        int r = compare_at(mid);
        if (r == 0) {
            exact = true;
            return mid;
        }
        if (r > 0)
            lo = mid;
        else
            hi = mid;
        uint32_t next = (lo + hi) / 2;
        if (next == lo || next == hi)
            break;
        mid = next;
    }
    int r = compare_at(lo);
    if (r == 0) {
        exact = true;
        return lo;
    }
    if (r < 0)
        return lo;
    r = compare_at(hi);
    if (r == 0) {
        exact = true;
        return hi;
    }
    return r < 0 ? hi : hi + 1;
}

namespace {

// The prefixes of every KEY_SAMPLE_STEP-th key of a record are held, at
// most MAX_KEY_PREFIXES of them for a table (8 bytes each): few enough to
// stay in the processor's caches between look-ups.
constexpr uint32_t KEY_SAMPLE_STEP = 16;
// This limit amounts to 8 MiB. Once it would be passed, records sampled earlier keep their
// prefixes and the others are searched by whole keys.
constexpr uint64_t MAX_KEY_PREFIXES = uint64_t(1) << 20;

// The first eight weights of a key packed high first, 0 after its end: keys
// whose prefixes differ compare as their prefixes do, so only keys of equal
// prefix need the whole comparison. Without a table the bytes are weights.
uint64_t weight_prefix(const uint8_t* key, uint32_t length, const uint8_t* table)
{
    uint64_t prefix = 0;
    uint32_t taken = 0;
    for (uint32_t i = 0; i < length && taken < 8; ++i) {
        const uint32_t w = table ? table[key[i]] : key[i];
        if (table && w == 0)
            continue; // ignorable
        // The first weight lands in the top byte, so comparing two prefixes as integers compares
        // weights from left to right. Bytes 0x41 0x42 without a table give 0x4142000000000000.
        prefix |= uint64_t(w) << (56 - 8 * taken++);
    }
    return prefix;
}

} // namespace

// Narrows the search of data record n, counted from 1, through samples held in memory, then
// finishes as a lower bound on whole keys. The record must already be loaded in m_data. A false
// return means only that this way is not available, not that the key is absent; find_key then
// calls search_view. Tables with their own key codes are left out because the prefixes are made
// from single bytes.
bool BookDatabase::search_by_prefixes(int32_t n, const uint8_t* key, uint32_t length,
    const KeyCollation& c, uint32_t& index, bool& exact)
{
    if (c.ordt_keys || c.tie_break || n < 1 || uint32_t(n) > m_header.entry_count
        || !m_data.usable())
        return false;
    if (m_key_prefixes.size() < m_header.entry_count)
        m_key_prefixes.resize(m_header.entry_count);
    std::vector<uint64_t>& samples = m_key_prefixes[size_t(n) - 1];
    const uint32_t count = m_data.entry_count;
    // Rounded up so that a last partial group has a sample too: 100 entries give 7 samples, at
    // entries 0 to 96.
    const uint32_t sampled = (count + KEY_SAMPLE_STEP - 1) / KEY_SAMPLE_STEP;
    // The samples are built on the first search of a record and reused by later ones.
    if (samples.size() != sampled) {
        if (m_key_prefix_count + sampled > MAX_KEY_PREFIXES)
            return false;
        samples.resize(sampled);
        for (uint32_t k = 0; k < sampled; ++k) {
            uint32_t el = 0;
            const uint8_t* ek = m_data.entry_key(k * KEY_SAMPLE_STEP, el);
            // A damaged entry sorts last, as in the search by whole keys.
            samples[k] = ek ? weight_prefix(ek, el, c.collation_table) : UINT64_MAX;
        }
        m_key_prefix_count += sampled;
    }
    // Entries up to a sample whose prefix is below the key's lie below the
    // key; entries from a sample whose prefix is above it lie above it.
    const uint64_t q = weight_prefix(key, length, c.collation_table);
    // Samples from first_not_below up to first_above share the key's prefix and so decide nothing
    // by themselves; the entries around them stay in the range.
    const uint32_t first_not_below
        = uint32_t(std::lower_bound(samples.begin(), samples.end(), q) - samples.begin());
    const uint32_t first_above = uint32_t(
        std::upper_bound(samples.begin() + first_not_below, samples.end(), q) - samples.begin());
    // If first_not_below is 3, sample 2 at entry 32 is below the key, so the range starts at 33.
    // If first_above is 5, entry 80 is above the key and the range ends there. The minimum is
    // needed when no sample is above: 7 samples would give 112 in a record of 100 entries.
    uint32_t lo = first_not_below ? (first_not_below - 1) * KEY_SAMPLE_STEP + 1 : 0;
    uint32_t hi = std::min(count, first_above * KEY_SAMPLE_STEP);
    auto compare_at = [&](uint32_t i) {
        uint32_t el = 0;
        const uint8_t* ek = m_data.entry_key(i, el);
        return ek ? compare_keys(key, length, ek, el, c, 0) : -1;
    };
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        prefetch_steps(m_data, lo, mid, hi);
        if (compare_at(mid) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    exact = lo < count && compare_at(lo) == 0;
    return true;
}

// Returns true on a match. Without one, position still tells where the key would stand once the
// data record has loaded, and is POSITION_NONE if the search fails earlier. With widening, first
// selects the first entry of an equal run and its absence the last. The limit, when not 0, bounds
// how much of the key is compared, which makes a prefix search.
bool BookDatabase::find_key(const uint8_t* key, uint32_t length, IndexPosition& position,
    bool prefer_identical, int32_t key_code_page, bool first, bool in_table_form, bool no_widening,
    uint32_t limit)
{
    position = POSITION_NONE;
    if (!m_header.usable() || (!key && length))
        return false;
    // The whole converted key takes part in the search; the 256-byte key
    // buffer only receives a copy, so a long key never matches by its head.
    // The key is copied first (it may lie in a record the search replaces),
    // on the stack where a table keeps keys as they are written.
    KeyCollation c = collation();
    uint8_t local[KEY_BUFFER_SIZE];
    std::vector<uint8_t> converted;
    const uint8_t* form_bytes = local;
    uint32_t form_length = length;
    if (!in_table_form && (c.ordt_keys || m_header.ligatures)) {
        // Converted on the stack where the table form fits, as
        // to_table_form converts it: every lookup converts its key.
        uint32_t fitted = sizeof local;
        // When the codes do not fit, fitted comes back larger than the buffer, and that sends the
        // key to the vector below.
        if (c.ordt_keys)
            encode_ordt_key(key, length, key_code_page, local, fitted, c, nullptr);
        else if (size_t(length) * 2 + 2 <= sizeof local)
            convert_ligatures(key, length, local, fitted, m_header.ligatures,
                m_header.ligature_count, LIGATURES_TO_STORED);
        else
            fitted = UINT32_MAX;
        if (fitted <= sizeof local) {
            form_length = fitted;
        } else {
            converted = to_table_form(key, length, key_code_page);
            form_bytes = converted.data();
            form_length = uint32_t(converted.size());
        }
    } else if (length > sizeof local) {
        converted.assign(key, key + length);
        form_bytes = converted.data();
    } else if (length) {
        std::memcpy(local, key, length);
    }
    if (form_length)
        std::memcpy(m_key_buffer, form_bytes, std::min<size_t>(form_length, KEY_BUFFER_SIZE));
    bool exact = false;
    // Looking for the first of a run, lower-bound searches land on it
    // directly instead of stepping back over every equal entry.
    bool lower = first && !no_widening;
    uint32_t d = search_view(m_header, form_bytes, form_length, c, limit, exact, lower);
    if (m_header.entry_count == 0)
        return false;
    // A key above every header key gives an index one past the end. It belongs after the last
    // record's keys, so that record is searched.
    if (d >= m_header.entry_count)
        d = m_header.entry_count - 1;
    // A true result means the load failed. Header entry d leads to data record d + 1, since record
    // numbers start at 1.
    if (load_index_record(int32_t(d) + 1))
        return false;
    uint32_t index = 0;
    // Prefix samples serve only an unlimited lower-bound search, because they order whole keys.
    // Either search sets exact again, so the header's result does not count.
    if (!lower || limit != 0
        || !search_by_prefixes(int32_t(d) + 1, form_bytes, form_length, c, index, exact))
        index = search_view(m_data, form_bytes, form_length, c, limit, exact, lower);
    position = {int32_t(d) + 1, int32_t(index)};
    if (!exact)
        return false;
    if (!no_widening) {
        auto equal_at = [&](const IndexPosition& p) {
            uint32_t el = 0;
            const uint8_t* ek = entry_key_bytes(p.record, p.entry, el);
            return ek && compare_keys(form_bytes, form_length, ek, el, c, limit) == 0;
        };
        // Steps one entry at a time and commits position only after the neighbour has proved
        // equal, so a failed move or a different key leaves it on the last good entry.
        for (;;) {
            IndexPosition next = position;
            if (move_position(next, first ? -1 : 1) != 0 || !equal_at(next))
                break;
            position = next;
        }
        // Equal in collation is not equal in bytes, as with two spellings that differ in an
        // ignorable character. This walks the run from its first entry and takes the one with the
        // same bytes; if there is none, the first entry stays.
        if (prefer_identical && first) {
            IndexPosition p = position;
            for (;;) {
                uint32_t el = 0;
                const uint8_t* ek = entry_key_bytes(p.record, p.entry, el);
                if (!ek || compare_keys(form_bytes, form_length, ek, el, c, limit) != 0)
                    break;
                if (el == form_length && (el == 0 || std::memcmp(ek, form_bytes, el) == 0)) {
                    position = p;
                    break;
                }
                if (move_position(p, 1) != 0)
                    break;
            }
        }
    }
    return true;
}

bool BookDatabase::search_key(
    const char16_t* text, uint32_t units, IndexPosition& position, bool prefer_identical)
{
    if (m_header.ordt_keys)
        return find_key(reinterpret_cast<const uint8_t*>(text), units * 2, position,
            prefer_identical, CODEPAGE_UTF16, true, false, false, 0);
    // The key's bytes on the stack where a key of the key buffer's length
    // fits (at most three bytes a unit), since every lookup makes them.
    uint8_t local[KEY_BUFFER_SIZE * 3];
    std::vector<uint8_t> bytes;
    uint8_t* out = local;
    // A long key moves to the heap under the same bound of three bytes a unit. A surrogate pair
    // needs four bytes but uses two units, so it fits.
    if (units > KEY_BUFFER_SIZE) {
        bytes.resize(size_t(units) * 3);
        out = bytes.data();
    }
    uint8_t* const start = out;
    if (m_header.code_page == CODEPAGE_UTF8) {
        // Not text_to_key_bytes: here a high surrogate takes the next unit
        // whatever it is.
        for (uint32_t i = 0; i < units; ++i) {
            uint32_t cp = text[i];
            if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units) {
                // For example, D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            out += utf8_encode(cp, out);
        }
    } else {
        for (uint32_t i = 0; i < units; ++i)
            *out++ = unicode_to_cp1252(text[i], '?');
    }
    int32_t page = m_header.code_page == CODEPAGE_UTF8 ? CODEPAGE_UTF8 : 1252;
    return find_key(
        start, uint32_t(out - start), position, prefer_identical, page, true, false, false, 0);
}

// Counts the codes or bytes of a converted key that have a weight, as the limit for a prefix
// search. The result is in bytes, since compare_keys halves it again for two-byte codes: three
// weighted codes give 6.
uint32_t BookDatabase::significant_chars(const std::vector<uint8_t>& form) const
{
    KeyCollation c = collation();
    uint32_t count = 0;
    if (c.ordt_keys) {
        uint32_t width = c.ordt_one_byte ? 1 : 2;
        for (size_t at = 0; at + width <= form.size(); at += width) {
            uint32_t code = width == 1 ? form[at] : read_be16(form.data() + at);
            count += ordt_weight(c, code) != 0;
        }
        return count * width;
    }
    for (uint8_t b : form)
        count += !(c.collation_table && c.collation_table[b] == 0);
    return count;
}

bool BookDatabase::search_prefix(const char16_t* text, uint32_t units, IndexPosition& position)
{
    std::vector<uint8_t> bytes;
    int32_t page = CODEPAGE_UTF16;
    if (m_header.ordt_keys) {
        bytes.resize(size_t(units) * 2);
        std::memcpy(bytes.data(), text, bytes.size());
    } else {
        page = 1252;
        bytes = text_to_key_bytes(text, units, false);
    }
    // Converted here and not in find_key because the limit has to be counted on the table form;
    // find_key is then told that the key is already converted.
    std::vector<uint8_t> form = to_table_form(bytes.data(), uint32_t(bytes.size()), page);
    uint32_t limit = significant_chars(form);
    // A limit of 0 would mean a comparison without limit, so a prefix made only of ignorable
    // characters is refused, and position is left as it was.
    if (limit == 0)
        return false;
    return find_key(
        form.data(), uint32_t(form.size()), position, false, page, true, true, false, limit);
}

// Returns false when it has moved and true when it has stayed, so a caller can repeat it until
// true to walk an equal run. The position changes only if the neighbour's key is equal.
bool BookDatabase::step_if_equal(IndexPosition& position, bool forward)
{
    uint32_t la = 0;
    const uint8_t* a = entry_key_bytes(position.record, position.entry, la);
    if (!a)
        return true;
    std::vector<uint8_t> first(a, a + la); // the move may replace the record
    IndexPosition next = position;
    if (move_position(next, forward ? 1 : -1) != 0)
        return true;
    uint32_t lb = 0;
    const uint8_t* b = entry_key_bytes(next.record, next.entry, lb);
    if (!b || compare_keys(first.data(), la, b, lb, collation(), 0) != 0)
        return true;
    position = next;
    return false;
}

// Length of the text up to the end of its last character that has a weight, so trailing ignorable
// characters can be cut off. Without a collation table each byte counts and the whole length is
// returned.
uint32_t BookDatabase::significant_length(const uint8_t* text, uint32_t length, int32_t code_page)
{
    KeyCollation c = collation();
    if (c.ordt_keys) {
        uint32_t needed = 0, significant = 0;
        encode_ordt_key(text, length, code_page, nullptr, needed, c, &significant);
        return significant;
    }
    uint32_t last = 0;
    for (uint32_t i = 0; i < length; ++i)
        if (!c.collation_table || c.collation_table[text[i]] != 0)
            last = i + 1;
    return last;
}

// Returns the key as text bytes. When ligatures or key codes need conversion the result lies in
// m_key_buffer and lasts until the next look-up or conversion; otherwise it points at the stored
// key. Copy it before making another call.
const uint8_t* BookDatabase::entry_key(const IndexPosition& position, uint32_t& length)
{
    uint32_t stored = 0;
    const uint8_t* key = entry_key_bytes(position.record, position.entry, stored);
    length = 0;
    if (!key)
        return nullptr;
    if (m_header.ligatures) {
        uint32_t cap = KEY_BUFFER_SIZE;
        convert_ligatures(key, stored, m_key_buffer, cap, m_header.ligatures,
            m_header.ligature_count, LIGATURES_TO_TEXT);
        length = cap;
        return m_key_buffer;
    }
    if (!m_header.ordt_keys) {
        length = stored;
        return key;
    }
    // Capacity is passed in units and returned in units, so it is halved before the call and
    // doubled after it.
    uint32_t cap = KEY_BUFFER_SIZE / 2;
    decode_ordt_key(key, stored, reinterpret_cast<char16_t*>(m_key_buffer), cap, collation());
    length = cap * 2;
    return m_key_buffer;
}

// Returns true on failure, with the text emptied, like bytes_to_text.
bool BookDatabase::key_text(const IndexPosition& position, SharedWString& text)
{
    uint32_t length = 0;
    const uint8_t* key = entry_key(position, length);
    if (!key) {
        text.set_empty();
        return true;
    }
    return bytes_to_text(key, length, text, m_header.code_page, false);
}

} // namespace quil
