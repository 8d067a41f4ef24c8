// The in-memory rule index of an inflection table: the rule entries in the
// table's byte order with their groups, and the walk of the rule search
// over them. The walk is the table walk's (same keys, same cuts from the
// longest down, the same entries met in the same order); only the finding
// of each cut's first entry changes, from a search of the table to a range
// narrowed by one byte of the key.
#include "database/rule_index.h"

#include "core/containers/sorted_index.h"
#include "database/book_database.h"
#include "database/inflection_rules.h"

#include <algorithm>
#include <cstring>

namespace quil {

namespace {

// The longest key the rule search forms (a control byte or two and at most
// 29 bytes of the word).
constexpr uint32_t MAX_SEARCH_KEY = 31;

} // namespace

struct InflectionRuleIndex::ReductionSteps {
    std::vector<uint8_t> gained, lost, flags, checks, tail, sources;
    void clear()
    {
        for (auto* part : {&gained, &lost, &flags, &checks, &tail, &sources})
            part->clear();
    }
    bool gain(uint8_t b)
    {
        gained.push_back(b);
        return true;
    }
    bool lose(uint8_t b)
    {
        lost.push_back(b);
        return true;
    }
    bool ending(uint32_t) { return true; }
    bool keep(uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i) {
            tail.push_back(0);
            sources.push_back(uint8_t(std::min<size_t>(flags.size(), 0xFF)));
            flags.push_back(0);
            checks.push_back(0);
        }
        return true;
    }
    bool insert(uint8_t b)
    {
        tail.push_back(b);
        sources.push_back(0xFF);
        return true;
    }
    bool remove(uint8_t b)
    {
        flags.push_back(1);
        checks.push_back(b);
        return true;
    }
};

bool InflectionRuleIndex::build(BookDatabase& table)
{
    const IndexRecordView& header = table.header();
    if (!header.usable() || header.collation_table || header.ordt_keys || header.ligatures
        || header.total_entries > (1u << 20))
        return false;
    IndexEntryReader reader(table);
    if (!reader.usable())
        return false;
    std::vector<uint32_t> groups;
    ReductionSteps steps;
    for (uint32_t r = 1; r <= header.entry_count; ++r) {
        if (table.load_index_record(int32_t(r)))
            return false;
        const uint32_t count = table.data_view().entry_count;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            const uint8_t* key = table.entry_key_bytes(int32_t(r), int32_t(i), length);
            if (!key)
                return false;
            Rule rule;
            rule.key_at = uint32_t(m_bytes.size());
            rule.key_length = length;
            rule.position = {int32_t(r), int32_t(i)};
            m_bytes.insert(m_bytes.end(), key, key + length);
            if (!m_rules.empty()) {
                uint32_t previous_length = 0;
                const uint8_t* previous = this->key(uint32_t(m_rules.size() - 1), previous_length);
                if (compare_bytes(previous, previous_length, m_bytes.data() + rule.key_at, length)
                    > 0)
                    return false;
            }
            // A rule without groups is met but never matches.
            if (!reader.seek(rule.position) && read_tag_numbers(reader, 27, groups)) {
                rule.groups_at = uint32_t(m_groups.size());
                rule.group_count = uint32_t(groups.size());
                m_groups.insert(m_groups.end(), groups.begin(), groups.end());
            }
            m_rules.push_back(rule);
            m_reductions.push_back(read_reduction(
                m_bytes.data() + rule.key_at, std::min<uint32_t>(length, 256), steps));
        }
    }
    add_node({0, uint32_t(m_rules.size())}, 0);
    if (m_nodes.size() >= (1u << 24)) // node numbers share a slot's word with a byte
        return false;
    hash_children();
    for (uint32_t b = 0; b < 256; ++b)
        m_root[b] = child(0, uint8_t(b));
    fixed_keys();
    return true;
}

InflectionRuleIndex::Reduction InflectionRuleIndex::read_reduction(
    const uint8_t* rule, uint32_t rule_length, ReductionSteps& steps)
{
    // The steps of the program in the reduce direction, with the word left open.
    Reduction r;
    steps.clear();
    if (!read_program(RuleDirection::reduce, rule, rule_length, steps)) {
        r.kind = ReductionKind::never;
        return r;
    }
    auto& [gained, lost, flags, checks, tail, sources] = steps;
    if (gained.size() > MAX_PART || lost.size() > MAX_PART || flags.size() > MAX_PART
        || tail.size() > MAX_PART)
        return r;
    // The tail was made backwards from its end.
    std::reverse(tail.begin(), tail.end());
    std::reverse(sources.begin(), sources.end());
    r.kind = ReductionKind::read;
    r.kept = std::any_of(sources.begin(), sources.end(), [](uint8_t s) { return s != 0xFF; });
    for (size_t i = 0; i < tail.size(); ++i)
        r.plain = r.plain && (sources[i] != 0xFF || tail[i] < 0x80);
    for (size_t i = 0; i < flags.size() && i < 8; ++i) {
        if (flags[i]) {
            r.mask |= uint64_t(0xFF) << (8 * i);
            r.value |= uint64_t(checks[i]) << (8 * i);
        }
    }
    r.simple = lost.empty() && flags.size() <= 8 && !r.kept;
    r.gained_count = uint8_t(gained.size());
    r.lost_count = uint8_t(lost.size());
    r.span = uint8_t(flags.size());
    r.tail_count = uint8_t(tail.size());
    r.at = uint32_t(m_reduction_bytes.size());
    for (const auto* part : {&gained, &tail, &lost, &flags, &checks, &sources})
        m_reduction_bytes.insert(m_reduction_bytes.end(), part->begin(), part->end());
    return r;
}

void InflectionRuleIndex::read_end(const uint8_t* word, uint32_t length, WordEnd& end)
{
    end.last8 = 0;
    for (uint32_t i = 0; i < MAX_PART; ++i)
        end.reversed[i] = i < length ? word[length - 1 - i] : 0;
    for (uint32_t i = 0; i < 8; ++i)
        end.last8 |= uint64_t(end.reversed[i]) << (8 * i);
}

bool InflectionRuleIndex::run_program(
    uint32_t rule, const uint8_t* word, uint32_t length, RuleEdit& edit, Reduced& out) const
{
    uint32_t rule_length = 0;
    const uint8_t* rule_program = program(rule, rule_length);
    if (!edit.run(RuleDirection::reduce, word, length, rule_program,
            std::min<uint32_t>(rule_length, 256), true))
        return false;
    bool plain
        = std::all_of(edit.tail, edit.tail + edit.tail_count, [](uint8_t b) { return b < 0x80; });
    out.set(edit.gained, edit.gained_count, edit.lost_count, edit.cut, edit.tail, edit.tail_count,
        plain);
    return true;
}

bool InflectionRuleIndex::finish(
    const Reduction& r, const uint8_t* word, const WordEnd& end, Reduced& out) const
{
    // The span and the first eight checks are done; the span lies inside the word.
    const uint8_t* gained = m_reduction_bytes.data() + r.at;
    const uint8_t* tail = gained + r.gained_count;
    const uint8_t* lost = tail + r.tail_count;
    const uint8_t* flags = lost + r.lost_count;
    const uint8_t* checks = flags + r.span;
    const uint8_t* sources = checks + r.span;
    for (uint32_t i = 8; i < r.span; ++i)
        if (flags[i] && end.reversed[i] != checks[i])
            return false;
    if (r.lost_count && std::memcmp(word, lost, r.lost_count) != 0)
        return false;
    if (r.kept) {
        for (uint32_t i = 0; i < r.tail_count; ++i)
            out.buffer[i] = sources[i] == 0xFF ? tail[i] : end.reversed[sources[i]];
        tail = out.buffer;
    }
    out.set(gained, r.gained_count, r.lost_count, r.span, tail, r.tail_count, r.plain);
    return true;
}

uint32_t InflectionRuleIndex::add_node(Range range, uint32_t depth)
{
    const uint32_t self = uint32_t(m_nodes.size());
    m_nodes.push_back({range, 0, 0});
    if (depth >= MAX_SEARCH_KEY)
        return self;
    // Keys that end here sort first; the others group by their next byte.
    auto byte_at = [&](uint32_t rule) {
        uint32_t length = 0;
        const uint8_t* k = key(rule, length);
        return length > depth ? int32_t(k[depth]) : -1;
    };
    std::vector<Child> children;
    uint32_t p = range.begin;
    while (p < range.end && byte_at(p) < 0)
        ++p;
    while (p < range.end) {
        const int32_t byte = byte_at(p);
        uint32_t end = p + 1;
        while (end < range.end && byte_at(end) == byte)
            ++end;
        children.push_back({uint8_t(byte), add_node({p, end}, depth + 1)});
        p = end;
    }
    m_nodes[self].children_at = uint32_t(m_children.size());
    m_nodes[self].child_count = uint32_t(children.size());
    m_children.insert(m_children.end(), children.begin(), children.end());
    return self;
}

namespace {

uint32_t child_slot(uint32_t key, uint32_t shift)
{
    return uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> shift);
}

} // namespace

void InflectionRuleIndex::hash_children()
{
    uint32_t bits = 4;
    while ((size_t(1) << bits) < 2 * m_children.size())
        ++bits;
    m_child_shift = 64 - bits;
    m_child_slots.assign(size_t(1) << bits, {0, 0});
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t node = 0; node < m_nodes.size(); ++node) {
        const Node& n = m_nodes[node];
        for (uint32_t c = 0; c < n.child_count; ++c) {
            const Child& child = m_children[n.children_at + c];
            const uint32_t key = (node << 8 | child.byte) + 1;
            uint32_t at = child_slot(key, m_child_shift);
            while (m_child_slots[at].first)
                at = (at + 1) & mask;
            m_child_slots[at] = {key, child.node};
        }
    }
}

uint32_t InflectionRuleIndex::child(uint32_t node, uint8_t byte) const
{
    const uint32_t key = (node << 8 | byte) + 1;
    const uint32_t mask = uint32_t(m_child_slots.size()) - 1;
    for (uint32_t at = child_slot(key, m_child_shift);; at = (at + 1) & mask) {
        const auto& slot = m_child_slots[at];
        if (slot.first == key)
            return slot.second;
        if (slot.first == 0)
            return 0;
    }
}

uint32_t InflectionRuleIndex::prefix_ranges(
    const uint8_t* search, uint32_t key_length, Range* ranges) const
{
    uint32_t matched = 0;
    for (uint32_t node = 0; matched < key_length && matched < MAX_SEARCH_KEY; ++matched) {
        node = matched == 0 ? m_root[search[0]] : child(node, search[matched]);
        if (node == 0)
            break;
        ranges[matched] = m_nodes[node].range;
    }
    return matched;
}

// The walk of the rule search over the rules in memory, with the same steps
// as over the table: for each cut of the key from the longest that some
// rule begins with down to the shortest, the rules from the first that
// begins with it while they meet the cut.
template <typename Visit>
void InflectionRuleIndex::walk_key(
    const uint8_t* search, uint32_t key_length, uint32_t shortest, bool whole, Visit visit) const
{
    Range ranges[MAX_SEARCH_KEY];
    uint32_t longest = prefix_ranges(search, key_length, ranges);
    // Keys of one or two bytes are walked once, at their length.
    if (key_length <= 2 && longest < key_length)
        return;
    Range done[MAX_SEARCH_KEY];
    uint32_t done_count = 0;
    for (uint32_t n = longest; n >= shortest && n > 0; --n) {
        bool at_shortest = (n == shortest || key_length <= 2) && !whole;
        const Range& range = ranges[n - 1];
        uint32_t p = range.begin;
        // Every rule of the range begins with the cut: what the walk asks
        // beyond that is where the rule goes on.
        for (; p < range.end; ++p) {
            const Rule& rule = m_rules[p];
            if (!at_shortest && rule.key_length != n && !is_rule_control(m_bytes[rule.key_at + n]))
                break;
            // What a longer cut met is met once.
            bool seen = false;
            for (uint32_t d = 0; d < done_count; ++d)
                seen |= p >= done[d].begin && p < done[d].end;
            if (!seen)
                visit(p);
        }
        if (!at_shortest)
            done[done_count++] = {range.begin, p};
        if (key_length <= 2)
            break;
    }
}

namespace {

// The keys that hold no byte of the word: the base-suffix key, the
// base-prefix and nothing keys, and the kept-character keys.
bool holds_no_word(const uint8_t* search, uint32_t key_length)
{
    const uint8_t lead = search[0];
    return (key_length == 1
               && (lead == RULE_BASE_SUFFIX || lead == RULE_BASE_PREFIX || lead == RULE_NOTHING))
        || (key_length == 2 && lead >= RULE_KEEP_FIRST && search[1] == RULE_BASE_SUFFIX);
}

} // namespace

void InflectionRuleIndex::fixed_keys()
{
    const uint8_t word = 'a'; // the keys that hold none of it are the same for any word
    for_each_rule_key(
        &word, 1, [&](const uint8_t* search, uint32_t key_length, uint32_t shortest, bool whole) {
            if (!holds_no_word(search, key_length))
                return;
            std::vector<uint32_t>& list = search[0] == RULE_BASE_SUFFIX ? m_base_suffix
                : search[0] >= RULE_KEEP_FIRST                          ? m_kept
                                                                        : m_base_prefix;
            walk_key(search, key_length, shortest, whole, [&](uint32_t rule) {
                if (m_rules[rule].group_count > 0)
                    list.push_back(rule);
            });
        });
}

void InflectionRuleIndex::rules_met(
    const uint8_t* word, uint32_t length, std::vector<uint32_t>& out) const
{
    out.clear();
    if (!word || length == 0)
        return;
    auto append = [&](const std::vector<uint32_t>& rules) {
        out.insert(out.end(), rules.begin(), rules.end());
    };
    for_each_rule_key(word, length,
        [&](const uint8_t* search, uint32_t key_length, uint32_t shortest, bool whole) {
            if (!holds_no_word(search, key_length)) {
                walk_key(search, key_length, shortest, whole, [&](uint32_t rule) {
                    if (m_rules[rule].group_count > 0)
                        out.push_back(rule);
                });
                return;
            }
            // The keys that follow one another in the search order (base
            // prefix then nothing, the kept-character keys) come as one list.
            const uint8_t lead = search[0];
            if (lead == RULE_BASE_SUFFIX)
                append(m_base_suffix);
            else if (lead == RULE_BASE_PREFIX)
                append(m_base_prefix);
            else if (lead == RULE_KEEP_FIRST)
                append(m_kept);
        });
}

} // namespace quil
