// Query text into table units for the conditions of a query plan.
#include "database/plan_patterns.h"

#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "database/inflection_rules.h"

#include <algorithm>
#include <cstring>

namespace quil {

// Splits query text at its wildcards and converts each literal run between them with the table's
// own encoding, so that the resulting units can be compared with stored keys. One function scans
// the text and hands each run to literal_units, which encodes it as ORDT codes or as 1252 or UTF-8
// bytes put into table form. UnitWeights settles whether a unit is one byte or a big-endian pair,
// and the same width rules both reading units here and writing them in append_bytes.
UnitWeights UnitWeights::of(const BookDatabase& table)
{
    UnitWeights w;
    w.collation = table.collation();
    w.width = w.collation.ordt_keys && !w.collation.ordt_one_byte ? 2 : 1;
    return w;
}

// Keeps only the low 16 or 8 bits of the unit, so wildcards must be handled before this: WILD_ONE
// (0x10000) would come out as plain zero bytes.
void UnitWeights::append_bytes(uint32_t unit, std::vector<uint8_t>& out) const
{
    if (width == 2)
        out.push_back(uint8_t(unit >> 8));
    out.push_back(uint8_t(unit));
}

namespace {

// One literal run of query text into stored units; true when a character
// has no code.
bool literal_units(
    BookDatabase& table, const char16_t* text, uint32_t length, std::vector<uint32_t>& out)
{
    if (length == 0)
        return false;
    UnitWeights w = UnitWeights::of(table);
    KeyCollation c = w.collation;
    std::vector<uint8_t> form;
    bool missing = false;
    if (c.ordt_keys) {
        std::vector<uint8_t> bytes(size_t(length) * 2);
        std::memcpy(bytes.data(), text, bytes.size());
        uint32_t needed = 0;
        // This pass has no output buffer and only measures; the second one fills a buffer of that
        // size.
        encode_ordt_key(
            bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF16, nullptr, needed, c, nullptr);
        form.resize(needed);
        uint32_t cap = needed;
        missing = encode_ordt_key(
            bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF16, form.data(), cap, c, nullptr);
        form.resize(std::min<size_t>(cap, form.size()));
    } else {
        std::vector<uint8_t> bytes;
        int32_t page = table.header().code_page == CODEPAGE_UTF8 ? CODEPAGE_UTF8 : 1252;
        if (page == CODEPAGE_UTF8) {
            bytes = text_to_key_bytes(text, length, true);
        } else {
            // Unlike key look-ups, a character 1252 lacks is not made '?':
            // it is left out and reported.
            for (uint32_t i = 0; i < length; ++i) {
                uint8_t b = unicode_to_cp1252_strict(text[i], 0);
                // A NUL in the text also encodes to 0, so 0 means "no code" only for other
                // characters.
                if (b == 0 && text[i] != 0) {
                    missing = true;
                    continue;
                }
                bytes.push_back(b);
            }
        }
        form = table.to_table_form(bytes.data(), uint32_t(bytes.size()), page);
    }
    // The bound drops an odd last byte of a two-byte form instead of reading past the end.
    for (uint32_t at = 0; at + w.width <= form.size(); at += w.width)
        out.push_back(w.width == 1 ? form[at] : read_be16(form.data() + at));
    return missing;
}

} // namespace

bool text_to_table_units(BookDatabase& table, const char16_t* text, uint32_t length, bool wildcards,
    std::vector<uint32_t>& out)
{
    out.clear();
    bool missing = false;
    uint32_t run = 0;
    // Runs one step past the text so that the last run is flushed too: "a%b" gives a at i = 1,
    // then WILD_ANY, then b at i = 3. Adjacent wildcards give empty runs, which add nothing.
    for (uint32_t i = 0; i <= length; ++i) {
        bool wild = i < length && wildcards && (text[i] == u'_' || text[i] == u'%');
        if (i < length && !wild)
            continue;
        missing |= literal_units(table, text + run, i - run, out);
        if (wild)
            out.push_back(text[i] == u'_' ? WILD_ONE : WILD_ANY);
        run = i + 1;
    }
    return missing;
}

} // namespace quil
