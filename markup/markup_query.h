// Path queries: MarkupQuery compiles short XPath-like paths ('/', '//', '.',
// '..', '*', '@name', groups, '|', "and", "or", comparisons and position,
// range, counter and filter predicates) into a table of steps and evaluates
// them against any MarkupDocument, giving a sorted, duplicate-free list of
// node indexes. A query is itself a document that can hold a template whose
// attributes carry paths and counter names.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "markup/markup_document.h"

namespace quil {

enum QueryStepKind : int32_t {
    STEP_PARENT = 1,
    STEP_SELF = 2,
    STEP_ROOT = 3,
    STEP_ANY_ELEMENT = 4,
    STEP_UNION = 5,
    STEP_ELEMENT = 6,
    STEP_GROUP = 7,
    STEP_AND = 8,
    STEP_OR = 9,
    STEP_EQUALS = 10,
    STEP_NOT_EQUALS = 11,
    STEP_ANY_ATTRIBUTE = 12,
    STEP_ATTRIBUTE = 13,
};

enum QueryPredicate : int32_t {
    PRED_INDEX = 0,
    PRED_RANDOM = 1,
    PRED_COUNTER = 2,
    PRED_RANGE = 3,
    PRED_FROM = 4,
    PRED_LAST = 6,
    PRED_ANY = 7,
    PRED_FILTER = 8,
    PRED_NONE = 9,
};

enum QueryStatus : int32_t {
    QUERY_ERR_TEXT = 28,
    QUERY_ERR_SYNTAX = 40,
    QUERY_ERR_UNBALANCED = 41,
    QUERY_ERR_HASH_NAME = 42,
    QUERY_ERR_OPEN_PREDICATE = 43,
    QUERY_ERR_NO_COUNTER = 44,
    QUERY_ERR_STEPS = 45,
    QUERY_ERR_INDEX_PARENT = 48,
    QUERY_ERR_STEP_KIND = 52,
};

// Axes of a step's following step.
inline constexpr int32_t AXIS_DESCENDANTS = 0;
inline constexpr int32_t AXIS_CHILDREN = 1;
inline constexpr int32_t AXIS_NONE = 2;

struct QueryStep {
    int32_t next_axis = AXIS_NONE;
    int32_t kind = STEP_ELEMENT;
    int32_t predicate = PRED_NONE;
    String text;
    int32_t sub = -1;
    int32_t right = -1;
    int32_t next = -1;
    uint32_t n = 0;
    uint32_t m = 0;
    int32_t predicate_path = -1;
    int32_t counter_slot = -1;
    uint8_t wrap = 0;
};

class MarkupQuery : public MarkupDocument {
public:
    MarkupQuery();
    ~MarkupQuery();

    void reset();
    // First step's index, -1 for an empty path, -2 after an error.
    [[nodiscard]] int32_t compile(int32_t line, const String& path, uint32_t attribute_node);
    void evaluate(ErrorState& status, const MarkupDocument& doc, int32_t first_step,
        uint32_t context, GrowArray<uint32_t>& out, int32_t top_step, int32_t axis);
    void compile_attribute_paths();
    void compile_link_paths();
    int32_t find_index_counter(const String& name, uint32_t attribute_node) const;
    void check_steps();

    uint32_t step_count() const { return uint32_t(m_steps.size()); }
    const QueryStep& step(uint32_t i) const { return m_steps[i]; }

    // Counters the template runner reads and writes.
    GrowArray<uint32_t> index_counters;
    GrowArray<uint32_t> usage_counters;

protected:
    // The draw behind the path keyword "random"; the run-time generator
    // unless a template brings its own.
    virtual uint32_t draw_random();

private:
    struct Lexer;
    int32_t compile_range(Lexer& lx, uint32_t a, uint32_t b, uint32_t attribute_node, int depth);
    int32_t store(const QueryStep& s);
    void compile_named_paths(const char* const* names, uint32_t count);
    void candidates(ErrorState& status, const MarkupDocument& doc, const QueryStep& s,
        int32_t step_index, uint32_t node, int32_t axis, int32_t top, std::vector<uint32_t>& out);
    void node_text(const MarkupDocument& doc, uint32_t node, String& out) const;

    std::vector<QueryStep> m_steps;
};

// One-shot query: compiles path and evaluates it from context into out.
// Returns the query's status code (0 on success).
[[nodiscard]] int32_t markup_select(
    const MarkupDocument& doc, const String& path, uint32_t context, GrowArray<uint32_t>& out);

} // namespace quil
