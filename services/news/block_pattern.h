// Block patterns: the extraction script's own small language that names
// elements of a parsed page by name and occurrence and marks their
// subtrees kept or dropped; blocks are the elements left kept.
//
//   +table(0){-tr(0){}}   keep the first table outside other containers,
//                         drop its first row
//   %div(1){}             keep the second div, emptying containers inside it
//   +table(0)tr(1)td(2){} a path: the third cell of the second row
//
// Pages and patterns are outside input: the walks keep their own stacks
// (a page of any depth, a pattern of any nesting), numbers saturate, and a
// pattern error keeps the marks made before it.
#pragma once

#include "core/text/error_state.h"
#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

class MarkupDocument;

// Pattern errors.
inline constexpr int32_t PATTERN_ERR_END = 110; // the pattern ends where more is required
inline constexpr int32_t PATTERN_ERR_GROUP = 111; // group expected or unterminated
inline constexpr int32_t PATTERN_ERR_CLOSE = 112; // no ')' after the occurrence number
inline constexpr int32_t PATTERN_ERR_OPEN = 113; // no '(' after a name
inline constexpr int32_t PATTERN_ERR_NAME = 114; // no name
inline constexpr int32_t PATTERN_ERR_OPERATOR = 115; // not '+', '%' or '-'

inline constexpr int32_t BLOCK_KEEP = 1;
inline constexpr int32_t BLOCK_KEEP_FLAT = 2; // keep, dropping nested containers' content
inline constexpr int32_t BLOCK_DROP = 3;

// The dropped mark of every node of a parsed page. The marks a pattern
// run makes are kept as the subtrees it marked, in order, and settled in
// one walk at the end (resolve): nested groups re-mark nested subtrees, so
// marking each at once would cost the page's size again for every level.
class BlockMarks {
public:
    explicit BlockMarks(uint32_t nodes = 0)
        : m_dropped(nodes, 0)
        , m_marked(nodes, Marking {0, 0})
    {
    }
    bool dropped(uint32_t node) const { return node < m_dropped.size() && m_dropped[node]; }
    void set(uint32_t node, bool dropped)
    {
        if (node < m_dropped.size())
            m_dropped[node] = dropped ? 1 : 0;
    }
    // The node's subtree is marked with the operator (as mark_subtree with
    // top), after every marking recorded before.
    void record(uint32_t node, int32_t op)
    {
        if (node < m_marked.size())
            m_marked[node] = Marking {++m_sequence, op};
    }
    // Settles the recorded markings over the marks set so far.
    void resolve(const MarkupDocument& doc);

private:
    struct Marking {
        uint32_t sequence; // 0: none
        int32_t op;
    };
    std::vector<uint8_t> m_dropped;
    std::vector<Marking> m_marked;
    uint32_t m_sequence = 0;
};

class BlockPattern : public ErrorState {
public:
    explicit BlockPattern(const String& pattern);

    // The next term's operator and name; false at the end (110
    // when report_end), at a '}' (consumed: the group ends) or on an error.
    bool next_operator(bool report_end);
    bool read_element_spec(bool required);
    // True when a group opens here; otherwise the path's next
    // term is read at once and false returned.
    bool open_group();
    void skip_group(bool required);

    const String& name() const { return m_name; }
    int32_t wanted() const { return m_wanted; }
    int32_t seen() const { return m_seen; }
    void count_seen()
    {
        if (m_seen < INT32_MAX)
            ++m_seen;
    }
    int32_t op() const { return m_operator; }

private:
    bool at_end() const { return m_pos >= m_text.size(); }
    char16_t current() const { return at_end() ? 0 : m_text[m_pos]; }

    std::u16string m_text;
    size_t m_pos = 0;
    bool m_started = false; // the cursor is set
    String m_name;
    int32_t m_wanted = 0;
    int32_t m_seen = -1;
    int32_t m_operator = 0;
};

bool is_container_element(const String& name);
void mark_subtree(
    uint32_t node, const MarkupDocument& doc, BlockMarks& marks, int32_t op, bool top);
// Searches the pattern's current term from node (as the node
// itself and, where allowed, below it) and applies what follows it; the
// subtrees it marks are recorded in marks (BlockMarks::resolve).
bool match_block(uint32_t node, const MarkupDocument& doc, BlockPattern& pattern, BlockMarks& marks,
    uint32_t& unmatched);
// Everything dropped, then the pattern's terms in turn. The
// pattern's status tells of an error; the marks made before it stay.
BlockMarks apply_block_pattern(const MarkupDocument& doc, BlockPattern& pattern);

} // namespace quil
