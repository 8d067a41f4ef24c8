// Dictionary word lookup: a word into the headword entries that may describe
// it, through elision, the exact key and its equal entries, the inflection
// table, and compound splitting with the linking elements of Germanic
// languages.
#include "core/text/code_page.h"
#include "database/book_database.h"
#include "database/inflection_rules.h"

#include <vector>

namespace quil {

namespace {

// Byte offsets of the key's characters (bytes in 1252, code points in UTF-8),
// as far as they decode; offsets.back() is the end of the last one.
std::vector<uint32_t> character_offsets(const uint8_t* key, uint32_t length, bool utf8)
{
    // The leading 0 makes the character count the size less one, even for an empty key.
    std::vector<uint32_t> offsets {0};
    uint32_t at = 0;
    while (at < length) {
        uint32_t used = 1;
        if (utf8) {
            uint32_t cp = 0;
            used = utf8_decode(key + at, length - at, cp);
            // A result of 0 bytes would leave the position where it is, so stopping here also
            // keeps the loop finite.
            if (used == 0 || cp == 0 || cp == 0xFFFD)
                break;
        }
        at += used;
        offsets.push_back(at);
    }
    return offsets;
}

} // namespace

// Walks forward from position and appends each entry's link target unless it is listed already.
// The result tells whether the list grew, so a match made of duplicates alone gives false.
bool BookDatabase::add_equal_entries(
    const IndexPosition& position, PositionList& results, IndexEntryReader& reader)
{
    const uint32_t before = results.count();
    IndexPosition at = position;
    for (uint32_t guard = 0; guard < 0x100000; ++guard) {
        // The link is followed on a copy, because stepping must go on from the entry itself and
        // not from its target.
        IndexPosition copy = at;
        reader.follow_link(copy, 25);
        if (!list_contains(results, copy))
            results.append(copy);
        if (step_if_equal(at, true))
            break;
    }
    return results.count() > before;
}

// Looks up the rest of a compound by exact key and by inflection, with no elision and no further
// splitting. A key match counts as found even when its entries were listed before.
bool BookDatabase::lookup_part(const uint8_t* key, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    bool found = false;
    IndexPosition p;
    if (find_key(key, length, p, false, code_page, true, false, false, 0)) {
        add_equal_entries(p, results, reader);
        found = true;
    }
    int32_t kind = inflection_kind();
    if (kind == 1)
        found |= ending_search(key, length, results, reader, code_page);
    else if (kind == 2)
        found |= rule_search(key, length, results, reader, code_page);
    return found;
}

bool BookDatabase::lookup_bytes(const uint8_t* key, uint32_t length, PositionList& results,
    bool choice_given, bool compound_allowed, bool with_inflections, int32_t code_page)
{
    if (!m_header.usable() || (!key && length))
        return false;
    IndexEntryReader reader(*this);
    if (!reader.usable())
        return false;
    const bool utf8 = code_page == CODEPAGE_UTF8;
    // An elided article or particle ("l'eau") is dropped.
    if (!utf8 && length > 2 && key[1] == '\'') {
        key += 2;
        length -= 2;
    } else if (utf8) {
        // Only the first two characters matter, so a short head of the key is decoded. For "é'a"
        // the offsets are 0, 2, 3, 4: the apostrophe is the single byte at 2, and the key moves on
        // by 3.
        std::vector<uint32_t> offsets
            = character_offsets(key, std::min<uint32_t>(length, 16), true);
        if (offsets.size() >= 3 && offsets[2] - offsets[1] == 1 && key[offsets[1]] == '\''
            && offsets[2] < length) {
            key += offsets[2];
            length -= offsets[2];
        }
    }
    bool found = false;
    IndexPosition p;
    if (find_key(key, length, p, false, code_page, true, false, false, 0)) {
        add_equal_entries(p, results, reader);
        found = true;
    }
    // Inflections are searched even after an exact match, so the results can hold both kinds of
    // entry.
    if (with_inflections) {
        int32_t kind = inflection_kind();
        if (kind == 1)
            found |= ending_search(key, length, results, reader, code_page);
        else if (kind == 2)
            found |= rule_search(key, length, results, reader, code_page);
    }
    if (!found) {
        // Only the low ten bits count, so 0x407 and 0x807 both give 7.
        int32_t language = index_language() & 0x3FF;
        bool germanic = language == 6 || language == 7 || language == 19;
        // A given choice decides for every language; without one, only the languages above are
        // split.
        bool split
            = germanic ? !(choice_given && !compound_allowed) : (choice_given && compound_allowed);
        if (split)
            found = split_compound(key, length, results, reader, code_page);
    }
    return found;
}

bool BookDatabase::lookup_word(const char16_t* text, uint32_t units, PositionList& results,
    bool choice_given, bool compound_allowed, bool with_inflections)
{
    if (!text || units == 0) {
        uint8_t empty = 0;
        return lookup_bytes(&empty, 0, results, false, false, true, 1252);
    }
    const bool utf8 = m_header.usable() && m_header.ordt_keys;
    std::vector<uint8_t> bytes = text_to_key_bytes(text, units, utf8);
    return lookup_bytes(bytes.data(), uint32_t(bytes.size()), results, choice_given,
        compound_allowed, with_inflections, utf8 ? CODEPAGE_UTF8 : 1252);
}

// Tries each seam that leaves at least 2 characters before it and 3 after it, and does not stop at
// the first that fits, so the results gather the parts of all fitting splits.
bool BookDatabase::split_compound(const uint8_t* key, uint32_t length, PositionList& results,
    IndexEntryReader& reader, int32_t code_page)
{
    const uint32_t before = results.count();
    std::vector<uint32_t> at = character_offsets(key, length, code_page == CODEPAGE_UTF8);
    const uint32_t n = uint32_t(at.size()) - 1; // characters that decode
    if (n < 5)
        return false;
    // Gives 0 past the end and for multi-byte characters, so neither can pass for a linking
    // letter.
    auto lower = [&](uint32_t k) -> uint8_t {
        if (k >= n || at[k + 1] - at[k] != 1)
            return 0;
        uint8_t c = key[at[k]];
        return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
    };
    // Ends at the last character that decodes, not at the key's length.
    auto part = [&](uint32_t from) {
        return lookup_part(key + at[from], at[n] - at[from], results, reader, code_page);
    };
    for (uint32_t k = 2; n - k >= 3; ++k) {
        IndexPosition prefix;
        if (!find_key(key, at[k], prefix, false, code_page, true, false, false, 0))
            continue;
        bool take_prefix = false;
        if (part(k)) {
            take_prefix = true;
        } else {
            // With "Arbeit" and "Zimmer" as headwords, "Arbeitszimmer" splits at k = 6: "szimmer"
            // is not found, x is 's', and part(7) finds "zimmer".
            uint8_t x = lower(k), y = lower(k + 1), z = lower(k + 2);
            bool linked = false;
            if (x == 's' || x == 'e' || x == 'n')
                linked |= part(k + 1);
            if (x == 'e' && (y == 's' || y == 'n'))
                linked |= part(k + 2);
            // With n - k equal to 3 these letters are the whole rest, and skipping them would look
            // up an empty part.
            if (x == 'e' && y == 'n' && z == 's' && n - k > 3 && part(k + 3)) {
                take_prefix = true;
            } else if (linked) {
                take_prefix = true;
            } else {
                // A doubled letter at the seam belongs to both parts.
                bool doubled = at[k] - at[k - 1] == at[k - 1] - at[k - 2]
                    && std::equal(key + at[k - 2], key + at[k - 1], key + at[k - 1]);
                // "Schiffahrt" at k = 6 has the prefix "Schiff" and the rest "ahrt"; the two equal
                // letters before the seam let part(5) try "fahrt".
                if (doubled && part(k - 1))
                    take_prefix = true;
            }
        }
        // The prefix is listed only once a rest has matched, and therefore after the entries of
        // that rest.
        if (take_prefix)
            add_equal_entries(prefix, results, reader);
    }
    return results.count() > before;
}

} // namespace quil
