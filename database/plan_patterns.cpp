// Text conditions of the query plan: conversion into table units, LIKE
// segments and the anagram letter multiset.
#include "database/plan_patterns.h"

#include "core/base/byte_order.h"
#include "core/text/code_page.h"

#include <algorithm>
#include <cstring>

namespace quil {

UnitWeights UnitWeights::of(const BookDatabase& table)
{
    UnitWeights w;
    w.collation = table.collation();
    w.width = w.collation.ordt_keys && !w.collation.ordt_one_byte ? 2 : 1;
    return w;
}

uint32_t UnitWeights::weight(uint32_t unit) const
{
    const KeyCollation& c = collation;
    if (c.ordt_keys) {
        if (!c.ordt_weights || unit >= c.ordt_count)
            return unit;
        return c.ordt_one_byte ? c.ordt_weights[unit] : read_be16(c.ordt_weights + 2 * unit);
    }
    if (c.collation_table && unit < 256)
        return c.collation_table[unit];
    return unit;
}

void UnitWeights::key_units(const uint8_t* key, uint32_t length, std::vector<uint32_t>& out) const
{
    out.clear();
    for (uint32_t at = 0; at + width <= length; at += width) {
        uint32_t unit = width == 1 ? key[at] : read_be16(key + at);
        if (weight(unit) != 0)
            out.push_back(unit);
    }
}

void UnitWeights::append_bytes(uint32_t unit, std::vector<uint8_t>& out) const
{
    if (width == 2)
        out.push_back(uint8_t(unit >> 8));
    out.push_back(uint8_t(unit));
}

namespace {

// One literal run of query text into stored units; true when a character
// has no code.
bool literal_units(BookDatabase& table, const char16_t* text, uint32_t length, std::vector<uint32_t>& out)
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
        encode_ordt_key(bytes.data(), uint32_t(bytes.size()), 65002, nullptr, needed, c, nullptr);
        form.resize(needed);
        uint32_t cap = needed;
        missing = encode_ordt_key(bytes.data(), uint32_t(bytes.size()), 65002, form.data(), cap, c, nullptr);
        form.resize(std::min<size_t>(cap, form.size()));
    } else {
        std::vector<uint8_t> bytes;
        int32_t page = table.header().code_page == 65001 ? 65001 : 1252;
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t cp = text[i];
            if (page == 65001) {
                if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                    ++i;
                }
                uint8_t buf[4];
                uint32_t n = utf8_encode(cp, buf);
                bytes.insert(bytes.end(), buf, buf + n);
            } else {
                uint8_t b = unicode_to_cp1252_strict(text[i], 0);
                if (b == 0 && text[i] != 0) {
                    missing = true;
                    continue;
                }
                bytes.push_back(b);
            }
        }
        form = table.to_table_form(bytes.data(), uint32_t(bytes.size()), page);
    }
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

bool PlanPattern::compile(const std::vector<uint32_t>& text, const UnitWeights& weights)
{
    units.clear();
    prefix.clear();
    prefix_chars = 0;
    segment_count = 1;
    // Weight-0 characters take no part in matching anywhere.
    for (uint32_t u : text)
        if (u >= WILD_ONE || weights.weight(u) != 0)
            units.push_back(u);
    if (units.empty())
        return true;
    for (uint32_t u : units) {
        if (u >= WILD_ONE)
            break;
        weights.append_bytes(u, prefix);
        ++prefix_chars;
    }
    prefix_limit = prefix_chars * weights.width;
    for (uint32_t u : units)
        segment_count += u == WILD_ANY;
    return false;
}

namespace {

bool unit_matches(uint32_t p, uint32_t k, const UnitWeights& w)
{
    return p == WILD_ONE || w.weight(p) == w.weight(k);
}

bool segment_at(const uint32_t* p, size_t n, const std::vector<uint32_t>& key, size_t at, const UnitWeights& w)
{
    for (size_t i = 0; i < n; ++i)
        if (!unit_matches(p[i], key[at + i], w))
            return false;
    return true;
}

} // namespace

bool PlanPattern::matches(const std::vector<uint32_t>& key, const UnitWeights& w) const
{
    // Segments between the any-run wildcards.
    std::vector<std::pair<size_t, size_t>> segments;
    size_t begin = 0;
    for (size_t i = 0; i <= units.size(); ++i) {
        if (i == units.size() || units[i] == WILD_ANY) {
            segments.push_back({begin, i - begin});
            begin = i + 1;
        }
    }
    const uint32_t* p = units.data();
    if (segments.size() == 1)
        return key.size() == segments[0].second && segment_at(p, key.size(), key, 0, w);
    auto [f0, fn] = segments.front();
    auto [l0, ln] = segments.back();
    if (key.size() < fn + ln)
        return false;
    if (!segment_at(p + f0, fn, key, 0, w) || !segment_at(p + l0, ln, key, key.size() - ln, w))
        return false;
    size_t at = fn;
    size_t end = key.size() - ln;
    for (size_t s = 1; s + 1 < segments.size(); ++s) {
        auto [m0, mn] = segments[s];
        bool found = false;
        for (; at + mn <= end; ++at) {
            if (segment_at(p + m0, mn, key, at, w)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        at += mn;
    }
    return true;
}

int PlanPattern::range_of(const uint8_t* key, uint32_t length, const UnitWeights& w) const
{
    if (prefix_chars == 0)
        return 0;
    // The limit applies to the first operand: the prefix goes first.
    int r = compare_keys(prefix.data(), uint32_t(prefix.size()), key, length, w.collation, prefix_limit);
    return r > 0 ? 2 : r < 0 ? -1 : 0;
}

bool PlanLetterSet::compile(const std::vector<uint32_t>& units, int32_t leftover_number, uint32_t wildcard_count,
    const UnitWeights& w)
{
    letters.clear();
    uint32_t total = 0;
    for (uint32_t u : units) {
        uint32_t weight = u < WILD_ONE ? w.weight(u) : 0;
        if (weight == 0)
            continue;
        auto it = std::lower_bound(letters.begin(), letters.end(), std::make_pair(weight, 0u),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (it != letters.end() && it->first == weight)
            ++it->second;
        else
            letters.insert(it, {weight, 1});
        ++total;
    }
    wildcards = wildcard_count;
    uint32_t all = total + wildcards;
    leftover = leftover_number < 0 ? 0 : std::min<uint32_t>(all, uint32_t(leftover_number));
    return all == 0;
}

bool PlanLetterSet::fits(const std::vector<uint32_t>& key, const UnitWeights& w) const
{
    std::vector<std::pair<uint32_t, uint32_t>> left = letters;
    uint32_t wild = wildcards;
    for (uint32_t u : key) {
        uint32_t weight = w.weight(u);
        if (weight == 0)
            continue;
        auto it = std::lower_bound(left.begin(), left.end(), std::make_pair(weight, 0u),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (it != left.end() && it->first == weight && it->second > 0) {
            --it->second;
        } else if (wild > 0) {
            --wild;
        } else {
            return false;
        }
    }
    uint32_t rest = wild;
    for (auto& l : left)
        rest += l.second;
    return rest <= leftover;
}

} // namespace quil
