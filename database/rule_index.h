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
struct RuleEdit;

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

    // Longest part of a program the index reads ahead of a search; longer
    // programs run through RuleEdit.
    static constexpr uint32_t MAX_PART = 32;
    // The end of a word as the programs read it, made once a word: its last
    // bytes from the last backwards, the first eight of them in one number.
    struct WordEnd {
        uint64_t last8 = 0;
        uint8_t reversed[MAX_PART] = {};
    };
    static void read_end(const uint8_t* word, uint32_t length, WordEnd& end);
    // What a rule makes of a word in the reduce direction with its checks:
    // gained, the word without its first lost_count and last cut bytes, then
    // tail; plain: no byte of the tail but the word's own is above 0x7F.
    struct Reduced {
        const uint8_t* gained = nullptr;
        uint32_t gained_count = 0;
        uint32_t lost_count = 0;
        uint32_t cut = 0;
        const uint8_t* tail = nullptr;
        uint32_t tail_count = 0;
        bool plain = true;
        uint8_t buffer[MAX_PART] = {};
        void set(const uint8_t* gained_bytes, uint32_t gained_length, uint32_t lost,
            uint32_t cut_bytes, const uint8_t* tail_bytes, uint32_t tail_length, bool plain_tail)
        {
            gained = gained_bytes;
            gained_count = gained_length;
            lost_count = lost;
            cut = cut_bytes;
            tail = tail_bytes;
            tail_count = tail_length;
            plain = plain_tail;
        }
    };
    // RuleEdit::run of the rule's program (at most 256 bytes of it), read
    // once when the index is built: false when a check fails or the rule
    // reaches past the word. Programs it did not read run through edit.
    bool reduce(uint32_t rule, const uint8_t* word, uint32_t length, const WordEnd& end,
        RuleEdit& edit, Reduced& out) const
    {
        const Reduction& r = m_reductions[rule];
        if (r.kind != ReductionKind::read)
            return r.kind == ReductionKind::run && run_program(rule, word, length, edit, out);
        if (r.span > length || length - r.span < r.lost_count || (end.last8 & r.mask) != r.value)
            return false;
        if (!r.simple)
            return finish(r, word, end, out);
        const uint8_t* gained = m_reduction_bytes.data() + r.at;
        out.set(gained, r.gained_count, 0, r.span, gained + r.gained_count, r.tail_count, r.plain);
        return true;
    }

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
    // Left uninitialised in the walk's arrays, which it fills as it goes.
    struct Range {
        uint32_t begin, end;
    };
    // A program in the reduce direction: the bytes it gains at the front,
    // those the word must begin with (lost), the bytes checked at the
    // word's end (span of them counted from the last; the first eight as a
    // mask and value over WordEnd::last8, the others a flag and a byte
    // each), and the tail, each byte a literal or the word's byte at an
    // offset from its end. Simple: no lost bytes, no checks past eight, a
    // tail of literals.
    enum class ReductionKind : uint8_t { never, read, run };
    struct Reduction {
        uint64_t mask = 0, value = 0;
        uint32_t at = 0; // in m_reduction_bytes
        ReductionKind kind = ReductionKind::run;
        bool kept = false; // the tail holds bytes of the word
        bool simple = false;
        bool plain = true; // the tail's literals are below 0x80
        uint8_t gained_count = 0, lost_count = 0, span = 0, tail_count = 0;
    };
    // The parts of a program as read_reduction gathers them; one set serves
    // every rule of a build, so each rule allocates nothing.
    struct ReductionSteps;
    // Reads the program's reduction; kind run when a part is too long.
    Reduction read_reduction(const uint8_t* program, uint32_t length, ReductionSteps& steps);
    bool run_program(
        uint32_t rule, const uint8_t* word, uint32_t length, RuleEdit& edit, Reduced& out) const;
    // The checks and tail of a reduction that is not simple.
    bool finish(const Reduction& r, const uint8_t* word, const WordEnd& end, Reduced& out) const;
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
    std::vector<Reduction> m_reductions; // one a rule
    // gained, tail bytes, lost, span checked flags, span check bytes, tail
    // sources (0xFF a literal, else the offset from the word's end).
    std::vector<uint8_t> m_reduction_bytes;
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_groups;
    std::vector<Node> m_nodes; // the root first
    uint32_t m_root[256] = {}; // the root's child for each first byte, 0 none
    std::vector<Child> m_children;
    // Every node's children by (node, byte), open addressing: a slot holds
    // node << 8 | byte plus one (0 empty) and the child.
    void hash_children();
    std::vector<std::pair<uint32_t, uint32_t>> m_child_slots;
    uint32_t m_child_shift = 32;
    // What those keys meet: the base-suffix key, the base-prefix and
    // nothing keys, and the kept-character keys.
    std::vector<uint32_t> m_base_suffix, m_base_prefix, m_kept;
};

} // namespace quil
