// The rule entries of an inflection table held in memory, so that the rule
// search of a word (inflection_rules.cpp) finds the rules it meets by
// narrowing one range per search key, a byte at a time, instead of a table
// search for every cut of every key. Built once by the inflection table it
// describes (BookDatabase::rule_index) and kept while the table is open;
// read on the thread that owns the table.
//
// Typical use, inside the rule search:
//     if (const InflectionRuleIndex* index = table->rule_index())
//         index->rules_met(word, length, met); // then apply each in order
#pragma once

#include "database/index_records.h"

#include <cstdint>
#include <vector>

namespace quil {

class BookDatabase;

class InflectionRuleIndex {
public:
    // Reads every rule entry of the table; false when its keys are not plain
    // bytes in byte order or an entry cannot be read (the search then walks
    // the table itself).
    [[nodiscard]] bool build(BookDatabase& table);

    // The rules the rule search meets for the word, in the order it meets
    // them, each once; rules without groups (which never match) are left out.
    void rules_met(const uint8_t* word, uint32_t length, std::vector<uint32_t>& out) const;

    const uint8_t* program(uint32_t rule, uint32_t& length) const
    {
        length = m_rules[rule].key_length;
        return m_bytes.data() + m_rules[rule].key_at;
    }
    const IndexPosition& position(uint32_t rule) const { return m_rules[rule].position; }
    // The rule's tag-27 numbers as stored.
    const uint32_t* groups(uint32_t rule, uint32_t& count) const
    {
        count = m_rules[rule].group_count;
        return m_groups.data() + m_rules[rule].groups_at;
    }

private:
    struct Rule {
        uint32_t key_at = 0;
        uint32_t key_length = 0;
        uint32_t groups_at = 0;
        uint32_t group_count = 0;
        IndexPosition position;
    };
    struct Range {
        uint32_t begin = 0, end = 0;
    };
    // The rules that begin with one prefix, and the longer prefixes.
    struct Node {
        Range range;
        uint32_t children_at = 0;
        uint32_t child_count = 0;
    };
    struct Child {
        uint8_t byte = 0;
        uint32_t node = 0;
    };
    const uint8_t* key(uint32_t rule, uint32_t& length) const { return program(rule, length); }
    // The node of the rules in range, whose first depth bytes are equal,
    // with the nodes of their longer prefixes up to the longest search key.
    uint32_t add_node(Range range, uint32_t depth);
    // The child of a node for the next byte; none: 0 (the root is no child).
    uint32_t child(uint32_t node, uint8_t byte) const;
    // ranges[n - 1]: the rules that begin with the key's first n bytes, for
    // every n up to the returned length (the longest that some rule has).
    uint32_t prefix_ranges(const uint8_t* search, uint32_t key_length, Range* ranges) const;
    // Visits the rules the walk under one search key meets.
    template <typename Visit>
    void walk_key(const uint8_t* search, uint32_t key_length, uint32_t shortest, bool whole,
        Visit visit) const;
    // Walks the keys that hold no byte of the word once, for every word.
    void fixed_keys();

    std::vector<Rule> m_rules; // in table order, which is byte order
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_groups;
    std::vector<Node> m_nodes; // the root first
    uint32_t m_root[256] = {}; // the root's child for each first byte, 0 none
    std::vector<Child> m_children;
    // What those keys meet: the base-suffix key, the base-prefix and
    // nothing keys, and the kept-character keys.
    std::vector<uint32_t> m_base_suffix, m_base_prefix, m_kept;
};

} // namespace quil
