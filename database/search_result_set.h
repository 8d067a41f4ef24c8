// The result of a select query over one book table: a plan of condition
// nodes in postfix order, walked over the table's entries in key order. The
// matches are never collected; each walk step evaluates the plan from the
// current entry, and operands jump ahead by key search or by their sorted
// entry-number lists where they can.
#pragma once

#include "database/book_database.h"
#include "database/entry_list.h"
#include "database/pattern_match.h"
#include "database/plan_patterns.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

enum PlanNodeKind : int32_t {
    PLAN_OR = 0,
    PLAN_AND = 1,
    PLAN_LEFT = 2,
    PLAN_ALL_LAST = 3,
    PLAN_NEGATE = 4,
    PLAN_IN_TABLE = 5,
    PLAN_NOT_IN_TABLE = 6,
    PLAN_IN_LIST = 7,
    PLAN_NOT_IN_LIST = 8,
    PLAN_LIKE = 9,
    PLAN_NOT_LIKE = 10,
    PLAN_LETTERS = 11,
    PLAN_NOT_LETTERS = 12,
    PLAN_HAS_TAG = 13,
    PLAN_LACKS_TAG = 14,
    PLAN_EQUAL = 15,
    PLAN_NOT_EQUAL = 16,
    PLAN_EVERY = 17,
    PLAN_NONE = 18,
};

// Bound of a plan: a query that would need more nodes fails to build, so a
// statement of endless OR lists cannot exhaust memory or the walk's stack.
constexpr uint32_t MAX_PLAN_NODES = 512;

struct PlanNode {
    int32_t kind = PLAN_NONE;
    // Key-set list of kinds 7/8: sorted entry numbers of this table.
    std::vector<int32_t> numbers;
    LikePattern like; // kinds 9/10
    std::vector<uint8_t> key; // kinds 15/16: the text in table form
    Ref<BookDatabase> other; // kinds 5 to 8
    LetterSet letters; // kinds 11/12
    bool needs_filling = false;
    bool filled = false; // a filter that holds a chosen entry's list
    int32_t tag = -1; // kinds 13/14
    // Kinds 15/16: the run of entries whose key equals the text (-1 none).
    int32_t run_first = -1;
    int32_t run_last = -1;
    int32_t left = -1; // the left operand's last node (operators)
};

// Shared by its holders through its EntryList face.
class SearchResultSet : public EntryList {
public:
    explicit SearchResultSet(BookDatabase* table);
    ~SearchResultSet() override;

    BookDatabase* table() const { return m_table.get(); }
    // Replaces the table (held); the plan must still be empty.
    void set_table(BookDatabase* table);

    // Building; each true on failure. A LIKE condition with expand set is
    // narrowed by the character index that follows the table: the lists of
    // its two cheapest keys join it by AND; it fails when neither its prefix
    // nor the index can narrow it.
    bool add_operator(int32_t kind);
    bool add_in_table(BookDatabase* other, bool negated);
    bool add_key_set(BookDatabase* other, const IndexPosition& position, int32_t tag, bool negated);
    bool add_filter(BookDatabase* other, bool negated);
    // A list of this table's own entry numbers (sorted here; repeats dropped).
    bool add_entry_numbers(std::vector<int32_t> numbers, bool negated);
    bool add_has_tag(int32_t tag, bool negated);
    bool add_text_condition(const char16_t* text, uint32_t length, int32_t kind, bool expand);
    bool add_all(bool every = true);

    uint32_t node_count() const { return uint32_t(m_plan.size()); }
    const PlanNode& node(uint32_t i) const { return m_plan[i]; }

    // Walking; {-1, -2} means no more ahead, {-1, -1} none behind.
    IndexPosition locate(const IndexPosition& position);
    IndexPosition first() { return locate({1, 0}); }
    IndexPosition next(const IndexPosition& position);
    IndexPosition previous(const IndexPosition& position);
    // True when a match with that key text was found (position moves to it).
    bool find_text(const char16_t* text, uint32_t length, bool restart, IndexPosition& position);
    IndexPosition random();
    void set_seed(uint32_t seed) { m_seed = seed; }

    // The entry number of the first match of the subtree ending at node at
    // or after n (direction 0), after n (1) or before n (2); -2 / -1 none.
    // A limited leaf that stops without a match clears the flag.
    int32_t evaluate(int32_t node, int32_t direction, bool& limited, int32_t n);

    // Filters of the lookup list.
    uint32_t filter_count() const;
    // A hold on the table of filter i; none when there is none.
    Ref<BookDatabase> filter_table(uint32_t i);
    void set_filter(uint32_t i, const IndexPosition& position, int32_t flags);
    void clear_filter(uint32_t i, int32_t flags);

    // ---- levels, as the lookup list walks them ----
    // Each filter is a marked level: the user picks an entry of its table,
    // which narrows the matches; the level after the marked ones lists the
    // matches. A level before the last walks its table's entries.
    uint32_t marked_levels() const { return filter_count(); }
    // A hold on the table of a level (the set's own on the last); none
    // past the last.
    Ref<BookDatabase> level_table(uint32_t level);
    // The walk state kept from one step to the next (the pending results
    // of OR operands) and one chosen position per marked level. False when
    // there is no memory for it.
    bool allocate_navigation();
    bool has_navigation() const { return m_navigation != nullptr; }
    // On a level: the first entry at or after the position, the next one
    // after it and the previous one before it ({-1, -2} none ahead, {-1,
    // -1} none behind).
    IndexPosition locate(uint32_t level, const IndexPosition& position);
    IndexPosition next(uint32_t level, const IndexPosition& position);
    IndexPosition previous(uint32_t level, const IndexPosition& position);
    // Stores the entry chosen on a marked level: its filter lists what the
    // entry names, and the levels after it lose their choices.
    void choose(uint32_t level, const IndexPosition& position);
    // The entry chosen on a marked level; none when nothing is chosen.
    IndexPosition chosen(uint32_t level) const;
    // The match the last walk of the matches reached.
    const IndexPosition& current_match() const { return m_current_match; }
    // True when the set lists more than its matches and marks them (its
    // plan has a node of kind 2 or 3): the walk gives the listed entries,
    // the marks come from the condition the node holds.
    bool marks_matches() const { return m_has_left_or_all; }
    // Whether the entry of a level is a match: on the last level the entry
    // meets the marking condition; on a marked level choosing the entry
    // leaves a match (the levels after it taken as not narrowing).
    bool is_match(uint32_t level, const IndexPosition& position);

    bool key_text(const IndexPosition& position, SharedWString& text);
    int32_t ordinal(const IndexPosition& position) const;

    // The EntryList face: rows are entry numbers of the table.
    EntryPosition previous(EntryPosition position) override;
    EntryPosition next(EntryPosition position) override;
    void key_text(EntryPosition position, SharedWString& out) override;
    void display_text(EntryPosition position, SharedWString& out) override
    {
        key_text(position, out);
    }
    void entry_extra(EntryPosition, EntryExtra& out) override { out = EntryExtra(); }
    int32_t icon(EntryPosition) override { return -1; }
    void short_id(EntryPosition, SharedWString& out) override { out.set_empty(); }
    int32_t ordinal(EntryPosition position) override;
    EntryPosition position_at(int32_t ordinal) override { return EntryPosition::at_row(ordinal); }
    // A BookRecordSet on the match, as a new object value of the heap.
    int32_t entry_object(EntryPosition position, ScriptHeap& heap, ScriptValue& out) override;

    // How many entries the leaf evaluators examined (for tests of laziness).
    uint64_t examined() const { return m_examined; }
    void reset_examined() { m_examined = 0; }

private:
    struct Operand {
        bool valid = false;
        bool forward = true;
        int32_t start = 0;
        int32_t result = 0;
    };
    struct WalkState {
        std::vector<Operand> left, right;
    };

    bool append(PlanNode&& node);
    void negate(int32_t node);
    int32_t subtree_start(int32_t node) const;
    int32_t total() const;
    int32_t eval(int32_t node, bool forward, int32_t start, bool& limited, WalkState& state);
    int32_t eval_operand(
        int32_t node, bool forward, int32_t start, Operand& memo, WalkState& state);
    int32_t eval_leaf(const PlanNode& node, bool forward, int32_t start, bool& limited);
    int32_t walk(bool forward, int32_t start);
    int32_t eval_in_table(const PlanNode& node, bool forward, int32_t start);
    int32_t eval_list(const PlanNode& node, bool forward, int32_t start);
    int32_t eval_like(const PlanNode& node, bool forward, int32_t start, bool& limited);
    int32_t eval_equal(const PlanNode& node, bool forward, int32_t start);
    bool entry_has_tag(int32_t number, int32_t tag);
    int32_t prefix_bound(const LikePattern& pattern, bool upper);
    int32_t eval_letters(const PlanNode& node, bool forward, int32_t start);
    bool fill_list(PlanNode& node, BookDatabase* other, const IndexPosition& position, int32_t tag);
    // The node whose matches are marked: the condition of a last node of
    // kind 2 or 3, else the whole plan.
    int32_t marking_node() const;
    void reset_navigation();
    bool narrow_like(
        const std::vector<uint32_t>& units, const PatternWeights& weights, uint32_t prefix);
    IndexPosition to_position(int32_t number);
    IndexPosition entry_position(int32_t number);

    std::vector<PlanNode> m_plan;
    Ref<BookDatabase> m_table;
    Ref<BookDatabase> m_char_index;
    bool m_all_entries = true;
    bool m_has_left_or_all = false;
    uint32_t m_seed = 0;
    uint64_t m_examined = 0;
    int32_t m_cursor_number = -1;
    IndexPosition m_cursor_position;
    // Kept across walks once allocated; emptied whenever a filter changes.
    std::unique_ptr<WalkState> m_navigation;
    std::vector<IndexPosition> m_chosen;
    IndexPosition m_current_match = POSITION_NONE;
    // While a marked level's entry is tried, unfilled filters let every
    // entry through.
    bool m_open_filters = false;
};

} // namespace quil
