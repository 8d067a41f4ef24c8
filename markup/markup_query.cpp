// Compiling and evaluating path queries. The compiler is a state machine
// over the path's units; groups, filter predicates and the right side of
// '|', "and" and "or" compile recursively (bounded by the path's own
// nesting, which is limited). Evaluation walks only the needed subtrees and
// sorts each result once, removing duplicates.
#include "markup/markup_query.h"

#include <algorithm>
#include <cstring>

#include "core/util/random_source.h"
#include "markup/markup_support.h"

namespace quil {

namespace {

// Checked against the depth passed to compile_range, which grows by one for each group, filter and
// operator right side. Depths 0 to 200 compile, so a flat "a|b|c|..." also counts: 200 operators
// pass and the 201st fails.
constexpr int MAX_PATH_NESTING = 200;

// Names as the parser reads them: units beyond ASCII (UTF-8 bytes or UTF-16
// units of a name like 週報) belong to the name; the parser has checked them.
constexpr bool is_name_start(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

// Since '-', '.' and ':' continue a name, "a.b" and "a-b" are each one element name. A step or
// operator after a name therefore needs a blank or another separator before it.
constexpr bool is_name_char(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-' || c == '.' || c == ':' || c >= 0x80;
}

// Used only to cut out the word that may be "or" or "and". The whole run of letters, digits and
// '_' is taken before comparing, so "order" is not mistaken for "or".
constexpr bool is_strict_char(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// The path's range as code units, and slices of it as Strings.
struct MarkupQuery::Lexer {
    // Held by reference, so the String given to the constructor must outlive the lexer.
    const String& path;
    std::vector<uint32_t> u;
    uint32_t base;
    uint32_t size;

    explicit Lexer(const String& p)
        : path(p)
        , base(p.range_start())
        , size(p.unit_kind() == UNIT_UTF16 ? 2 : 1)
    {
        // The end is clamped to the byte length, and a missing buffer or empty range leaves u
        // empty, which compiles as a blank path.
        uint32_t end = p.range_end() < p.byte_length() ? p.range_end() : p.byte_length();
        if (!p.data() || base >= end)
            return;
        // Stepping by the unit size and testing b + size keeps a last odd byte of a UTF-16 range
        // from being read as half a unit.
        for (uint32_t b = base; b + size <= end; b += size) {
            if (size == 2) {
                char16_t c;
                // Copied bytewise because a range may start at an address that is not aligned for
                // char16_t.
                std::memcpy(&c, p.data() + b, 2);
                u.push_back(c);
            } else {
                u.push_back(p.data()[b]);
            }
        }
    }
    // The limit b is the end of the sub-range being compiled, not of the whole path, so a group or
    // filter cannot look past its closing bracket. The 0 returned past the end matches no syntax
    // character, which makes one-unit lookahead possible without a separate test.
    uint32_t at(uint32_t i, uint32_t b) const { return i < b ? u[i] : 0; }
    uint32_t skip_blanks(uint32_t i, uint32_t b) const
    {
        while (i < b && is_blank_char(u[i]))
            ++i;
        return i;
    }
    String slice(uint32_t i, uint32_t j) const
    {
        String copy = path; // holds just the range
        // Ranges are in bytes while i and j count units, hence the factor: units 1 to 4 of a
        // UTF-16 path become bytes 2 to 8.
        copy.set_range((i)*size, (j)*size);
        String out = copy;
        out.select_all();
        return out;
    }
    // Index of the bracket closing the one before i (nesting of open/close,
    // quoted texts skipped), or b when unbalanced.
    uint32_t balanced(uint32_t i, uint32_t b, uint32_t open, uint32_t close) const
    {
        // Starts at 1 because the opening bracket lies before i. For "a(b)c)" the depth goes to 2
        // at index 1, back to 1 at index 3 and to 0 at index 5, which is returned. Only the given
        // bracket pair is counted.
        int depth = 1;
        while (i < b) {
            uint32_t c = u[i];
            if (c == '"' || c == '\'') {
                uint32_t q = i + 1;
                // A quoted text runs to the next quote of the same kind, so in (a=")") the inner
                // bracket is passed over. A quote left open makes the whole range count as
                // unbalanced.
                while (q < b && u[q] != c)
                    ++q;
                if (q >= b)
                    return b;
                i = q + 1;
                continue;
            }
            if (c == open)
                ++depth;
            else if (c == close && --depth == 0)
                return i;
            ++i;
        }
        return b;
    }
};

MarkupQuery::MarkupQuery()
{
    set_parse_mode(PARSE_XSL_TEMPLATE);
    m_steps.reserve(30);
}

MarkupQuery::~MarkupQuery() = default;

void MarkupQuery::reset()
{
    m_steps.clear();
    m_steps.reserve(30);
    index_counters.reset(5);
    usage_counters.reset(5);
    MarkupDocument::reset();
    // Set after the base class reset so that the template mode is what remains in force, as it is
    // after construction.
    set_parse_mode(PARSE_XSL_TEMPLATE);
}

// Steps refer to each other by the index returned here, not by pointer, because push_back may move
// the table.
int32_t MarkupQuery::store(const QueryStep& s)
{
    m_steps.push_back(s);
    return int32_t(m_steps.size() - 1);
}

// Returns the index where evaluation of the path starts, -1 for a blank path and -2 for one that
// does not compile. The start index is not always the lowest one of the path, since operators and
// comparisons are stored after their operands.
int32_t MarkupQuery::compile(int32_t line, const String& path, uint32_t attribute_node)
{
    (void)line;
    if (!path.ok()) {
        set_error(QUERY_ERR_TEXT);
        return -2;
    }
    Lexer lx(path);
    size_t mark = m_steps.size();
    int32_t first = compile_range(lx, 0, uint32_t(lx.u.size()), attribute_node, 0);
    // Drops the steps a failed path had already stored. They are all at the end of the table, so
    // the indices of paths compiled earlier stay valid.
    if (first == -2)
        m_steps.resize(mark);
    return first;
}

// Compiles the units from a up to but not including b and returns the first step of the chain,
// with the same -1 and -2 results as compile. Recursive calls share the lexer and the step table
// and differ only in their range and depth.
int32_t MarkupQuery::compile_range(
    Lexer& lx, uint32_t a, uint32_t b, uint32_t attribute_node, int depth)
{
    if (depth > MAX_PATH_NESTING) {
        set_error(QUERY_ERR_SYNTAX);
        return -2;
    }
    int32_t first = -1, prev = -1;
    uint32_t i = a;
    // Appends a stored step to the chain. For "a/b" step 0 becomes first, then step 1 is written
    // into the next field of step 0, and the range returns 0.
    auto link = [&](int32_t idx) {
        if (first == -1)
            first = idx;
        else
            m_steps[size_t(prev)].next = idx;
        prev = idx;
    };
    for (;;) {
        // State 0: a step.
        QueryStep pending;
        i = lx.skip_blanks(i, b);
        if (i >= b)
            return first;
        bool attr = false;
        int32_t unlinked = -1;
        int state;
        uint32_t c = lx.at(i, b);
        if (c == '@') {
            attr = true;
            i = lx.skip_blanks(i + 1, b);
            c = lx.at(i, b);
            // An attribute marker must be followed by a name or '*'; a second '@', a dot, a slash,
            // a group or the end of the range fails the path.
            if (i >= b || c == '@' || c == '.' || c == '/' || c == '(')
                return -2;
        }
        if (c == '(') {
            uint32_t close = lx.balanced(i + 1, b, '(', ')');
            if (close >= b) {
                set_error(QUERY_ERR_UNBALANCED);
                return -2;
            }
            // The group's content is compiled as a range of its own, without the brackets, so an
            // operator inside it ends at the closing bracket instead of taking in the rest of the
            // path.
            int32_t sub = compile_range(lx, i + 1, close, attribute_node, depth + 1);
            if (sub == -2)
                return -2;
            pending.kind = STEP_GROUP;
            pending.sub = sub;
            i = close + 1;
            state = 1;
        } else if (c == '*') {
            pending.kind = attr ? STEP_ANY_ATTRIBUTE : STEP_ANY_ELEMENT;
            ++i;
            state = 1;
        } else if (c == '.') {
            if (lx.at(i + 1, b) == '.') {
                pending.kind = STEP_PARENT;
                i += 2;
            } else {
                pending.kind = STEP_SELF;
                ++i;
            }
            // Skips state 1, so '.' and ".." carry no predicate themselves, a rule check_steps
            // enforces. A '[' after them is met in state 5, which wraps the step in a group and
            // puts the predicate on that.
            state = 3;
        } else if (c == '/') {
            pending.kind = STEP_ROOT;
            if (lx.at(i + 1, b) == '/') {
                pending.next_axis = AXIS_DESCENDANTS;
                i += 2;
            } else {
                pending.next_axis = AXIS_CHILDREN;
                ++i;
            }
            // The slashes have already been consumed as the root's axis, so the separator state is
            // skipped.
            state = 4;
        } else {
            if (!is_name_start(c)) {
                set_error(QUERY_ERR_SYNTAX);
                return -2;
            }
            uint32_t e = i + 1;
            while (e < b && is_name_char(lx.u[e]))
                ++e;
            pending.kind = attr ? STEP_ATTRIBUTE : STEP_ELEMENT;
            pending.text = lx.slice(i, e);
            i = e;
            state = 1;
        }

        // States for the rest of the step: 1 looks for '[', 2 reads the predicate, 6 expects its
        // closing brackets, 3 reads '/' or "//", 4 reads a comparison and 5 stores the step. State
        // 5 either ends the range, builds an operator, returns to 1 for a further predicate or
        // leaves this loop for the next step.
        for (;;) {
            if (state == 1) {
                i = lx.skip_blanks(i, b);
                if (lx.at(i, b) == '[' && i < b) {
                    ++i;
                    i = lx.skip_blanks(i, b);
                    if (lx.at(i, b) == '{' && i < b) {
                        // Braces inside the brackets, as in "[{7}]", make positions wrap around
                        // the number of candidates instead of missing when they are too large.
                        pending.wrap = 1;
                        ++i;
                    }
                    state = 2;
                } else {
                    state = 3;
                }
                continue;
            }
            if (state == 2) {
                i = lx.skip_blanks(i, b);
                if (i >= b) {
                    set_error(QUERY_ERR_OPEN_PREDICATE);
                    return -2;
                }
                c = lx.u[i];
                if (c == '#') {
                    uint32_t s = i + 1, e = s;
                    if (e < b && is_name_start(lx.u[e]))
                        for (++e; e < b && is_name_char(lx.u[e]);)
                            ++e;
                    if (e == s) {
                        set_error(QUERY_ERR_HASH_NAME);
                        return -2;
                    }
                    String name = lx.slice(s, e);
                    if (markup_name_is(name, "last")) {
                        pending.predicate = PRED_LAST;
                    } else if (markup_name_is(name, "any")) {
                        pending.predicate = PRED_ANY;
                    } else if (markup_name_is(name, "random")) {
                        pending.predicate = PRED_RANDOM;
                    } else {
                        // Any other name after '#' refers to a counter declared by an "index"
                        // attribute on the element holding this path or on one of its ancestors.
                        // It is resolved to a slot now, so evaluation needs no name lookup.
                        pending.predicate = PRED_COUNTER;
                        pending.counter_slot = find_index_counter(name, attribute_node);
                        if (pending.counter_slot < 0) {
                            set_error(QUERY_ERR_NO_COUNTER);
                            return -2;
                        }
                    }
                    i = e;
                    state = 6;
                } else if (c >= '0' && c <= '9') {
                    uint64_t n = 0;
                    while (i < b && lx.u[i] >= '0' && lx.u[i] <= '9') {
                        // Saturates at 0xFFFFFFFF in 64-bit arithmetic, so a very long number
                        // becomes a huge position instead of wrapping to a small one that would
                        // select a wrong node.
                        n = std::min<uint64_t>(n * 10 + (lx.u[i] - '0'), 0xFFFFFFFFu);
                        ++i;
                    }
                    pending.predicate = PRED_INDEX;
                    pending.n = uint32_t(n);
                    // One number selects a position, "3.." everything from position 3 on, and
                    // "3..5" positions 3, 4 and 5. A single dot, as in "3.5", is a syntax error.
                    if (lx.at(i, b) == '.' && i < b) {
                        if (lx.at(i + 1, b) != '.' || i + 1 >= b) {
                            set_error(QUERY_ERR_SYNTAX);
                            return -2;
                        }
                        i += 2;
                        pending.predicate = PRED_FROM;
                        i = lx.skip_blanks(i, b);
                        if (i < b && lx.u[i] >= '0' && lx.u[i] <= '9') {
                            uint64_t m = 0;
                            while (i < b && lx.u[i] >= '0' && lx.u[i] <= '9') {
                                m = std::min<uint64_t>(m * 10 + (lx.u[i] - '0'), 0xFFFFFFFFu);
                                ++i;
                            }
                            pending.predicate = PRED_RANGE;
                            pending.m = uint32_t(m);
                        }
                    }
                    state = 6;
                } else {
                    // i is already past the opening bracket, as balanced expects. With braces the
                    // search is for '}', and the ']' is checked separately afterwards.
                    uint32_t close
                        = pending.wrap ? lx.balanced(i, b, '{', '}') : lx.balanced(i, b, '[', ']');
                    if (close >= b) {
                        set_error(pending.wrap ? QUERY_ERR_UNBALANCED : QUERY_ERR_OPEN_PREDICATE);
                        return -2;
                    }
                    int32_t sub = compile_range(lx, i, close, attribute_node, depth + 1);
                    if (sub == -2)
                        return -2;
                    pending.predicate = PRED_FILTER;
                    pending.predicate_path = sub;
                    i = close + 1;
                    if (pending.wrap) {
                        i = lx.skip_blanks(i, b);
                        if (lx.at(i, b) != ']' || i >= b) {
                            set_error(QUERY_ERR_UNBALANCED);
                            return -2;
                        }
                        ++i;
                    }
                    // The filter's closing brackets are consumed here, so state 6, which checks
                    // them for the other predicates, is skipped.
                    state = 3;
                }
                continue;
            }
            if (state == 6) {
                i = lx.skip_blanks(i, b);
                if (i >= b) {
                    set_error(QUERY_ERR_OPEN_PREDICATE);
                    return -2;
                }
                if (pending.wrap) {
                    if (lx.u[i] != '}') {
                        set_error(QUERY_ERR_UNBALANCED);
                        return -2;
                    }
                    // After the '}' the ']' is still required, and reaching the end of the range
                    // between them is reported as an open predicate.
                    i = lx.skip_blanks(i + 1, b);
                    if (i >= b) {
                        set_error(QUERY_ERR_OPEN_PREDICATE);
                        return -2;
                    }
                }
                if (lx.u[i] != ']') {
                    set_error(QUERY_ERR_UNBALANCED);
                    return -2;
                }
                ++i;
                state = 3;
                continue;
            }
            if (state == 3) {
                i = lx.skip_blanks(i, b);
                if (lx.at(i, b) == '/' && i < b) {
                    if (lx.at(i + 1, b) == '/' && i + 1 < b) {
                        pending.next_axis = AXIS_DESCENDANTS;
                        i += 2;
                    } else {
                        pending.next_axis = AXIS_CHILDREN;
                        ++i;
                    }
                    // After a separator the next step must follow, so the comparison state is
                    // passed over.
                    state = 5;
                } else {
                    state = 4;
                }
                continue;
            }
            if (state == 4) {
                i = lx.skip_blanks(i, b);
                c = lx.at(i, b);
                bool eq = c == '=' && i < b;
                bool ne = c == '!' && i < b;
                if (ne && lx.at(i + 1, b) != '=')
                    return -2;
                if (eq || ne) {
                    i += eq ? 1 : 2;
                    i = lx.skip_blanks(i, b);
                    uint32_t q = lx.at(i, b);
                    if (i >= b || (q != '"' && q != '\''))
                        return -2;
                    uint32_t s = i + 1, e = s;
                    // There is no escape character: the text ends at the first quote of the kind
                    // that opened it, so a text containing one kind must be enclosed in the other.
                    while (e < b && lx.u[e] != q)
                        ++e;
                    if (e >= b)
                        return -2;
                    // The single step before is the operand; with earlier
                    // steps it stays in the chain and the comparison is
                    // left out of it.
                    int32_t operand = store(pending);
                    bool chained = prev != -1;
                    if (chained)
                        m_steps[size_t(prev)].next = operand;
                    QueryStep cmp;
                    cmp.kind = eq ? STEP_EQUALS : STEP_NOT_EQUALS;
                    cmp.text = lx.slice(s, e);
                    cmp.sub = operand;
                    // The comparison takes the operand's place as the pending step. For "@id='7'"
                    // the attribute is stored as step 0 and the comparison as step 1 with sub 0,
                    // and the range returns 1.
                    pending = cmp;
                    i = e + 1;
                    if (chained) {
                        // Stored unlinked: the chain ends with the operand.
                        prev = operand;
                        unlinked = store(pending);
                    }
                }
                state = 5;
                continue;
            }
            // State 5: store (a comparison after earlier steps is already
            // in the table, outside the chain).
            i = lx.skip_blanks(i, b);
            auto store_pending = [&]() {
                if (unlinked < 0)
                    link(store(pending));
            };
            if (i >= b) {
                store_pending();
                return first;
            }
            c = lx.u[i];
            bool is_or = false, is_and = false;
            if (is_strict_char(c)) {
                uint32_t e = i;
                while (e < b && is_strict_char(lx.u[e]))
                    ++e;
                String word = lx.slice(i, e);
                is_or = markup_name_is(word, "or");
                is_and = markup_name_is(word, "and");
                if (is_or || is_and)
                    i = e;
            }
            if (c == '|' || is_or || is_and) {
                if (c == '|')
                    ++i;
                // The left side must be complete in the table before the operator refers to it,
                // and with a single step this is also what sets first.
                store_pending();
                QueryStep op;
                // c still holds the unit read before i moved on, so it tells '|' from the two
                // words.
                op.kind = c == '|' ? STEP_UNION : is_or ? STEP_OR : STEP_AND;
                op.sub = first;
                // The right side takes everything up to b, so operators have no precedence and
                // group to the right: "a and b or c" means a and (b or c).
                int32_t right = compile_range(lx, i, b, attribute_node, depth + 1);
                if (right == -2)
                    return -2;
                op.right = right;
                // Returns the operator instead of first. For "a|b" the steps are a at 0, b at 1
                // and the union at 2, and evaluation has to start at 2.
                return store(op);
            }
            if (c == '[') {
                // A step holds one predicate, so a further one is put on a group around it.
                // "a[0][#last]" becomes step 0 for a[0] and a pending group with sub 0 that takes
                // #last. The '[' is not consumed here because state 1 reads it.
                int32_t inner = unlinked >= 0 ? unlinked : store(pending);
                unlinked = -1;
                QueryStep group;
                group.kind = STEP_GROUP;
                group.sub = inner;
                pending = group;
                state = 1;
                continue;
            }
            store_pending();
            break;
        }
    }
}

int32_t MarkupQuery::find_index_counter(const String& name, uint32_t attribute_node) const
{
    // A path compiled without an owning attribute has no ancestors to search, so a named counter
    // in it is an error for the caller.
    if (attribute_node == NO_NODE || attribute_node >= node_count())
        return -1;
    String index = markup_ascii("index");
    // The climb begins at the element that owns the attribute and stops before node 0. The nearest
    // matching declaration wins, so an inner index hides an outer one of the same name. The guard
    // ends the climb even if parent links form a loop.
    uint32_t n = node_unchecked(attribute_node).parent;
    for (uint32_t guard = 0; n != NO_NODE && n != 0 && n < node_count() && guard < node_count();
         ++guard) {
        const MarkupNode& e = node_unchecked(n);
        if (e.kind == NODE_ELEMENT) {
            for (uint32_t i = 0; i < e.child_count(); ++i) {
                uint32_t c = e.child(i);
                if (!valid(c))
                    continue;
                const MarkupNode& a = node_unchecked(c);
                if (a.kind == NODE_ATTRIBUTE && name_equals(a, index) && value_equals(a, name))
                    return counter_slot(n);
            }
        }
        n = e.parent;
    }
    return -1;
}

uint32_t MarkupQuery::draw_random()
{
    return uint32_t(runtime_rand());
}

void MarkupQuery::compile_named_paths(const char* const* names, uint32_t count)
{
    for (uint32_t i = 1; i < node_count(); ++i) {
        const MarkupNode& a = node_unchecked(i);
        if (a.kind != NODE_ATTRIBUTE)
            continue;
        // Stops at the first matching name, so an attribute is compiled once. A path that fails is
        // recorded with its negative result and the scan goes on with the other attributes.
        for (uint32_t k = 0; k < count; ++k)
            if (name_is(a, names[k])) {
                String value = value_of(a);
                int32_t step = compile(a.line, value, i);
                set_query_step(i, step);
                break;
            }
    }
}

// Counter slots are handed out to all elements with an "index" attribute before any path is
// compiled, because find_index_counter returns the slot stored on the element. With the passes
// reversed a "#name" would pick up an element whose slot is not yet set.
void MarkupQuery::compile_attribute_paths()
{
    for (uint32_t i = 1; i < node_count(); ++i) {
        const MarkupNode& a = node_unchecked(i);
        if (a.kind != NODE_ATTRIBUTE || !name_is(a, "index"))
            continue;
        if (a.parent == NO_NODE || a.parent == 0 || a.parent >= node_count()) {
            set_error(QUERY_ERR_INDEX_PARENT);
            continue;
        }
        uint32_t slot = index_counters.append(0);
        set_counter_slot(a.parent, int32_t(slot));
    }
    static const char* const names[] = {"select", "select-log"};
    compile_named_paths(names, 2);
    // One usage counter per step, all starting at zero. Evaluation uses the one belonging to the
    // path's start step.
    usage_counters.reset(step_count());
    for (uint32_t i = 0; i < step_count(); ++i)
        *usage_counters.slot(i) = 0;
}

void MarkupQuery::compile_link_paths()
{
    static const char* const names[] = {"link"};
    compile_named_paths(names, 1);
    // Only counters for the newly compiled steps are added, so those of the paths compiled earlier
    // keep their values.
    for (uint32_t i = usage_counters.count(); i < step_count(); ++i)
        *usage_counters.slot(i) = 0;
}

void MarkupQuery::check_steps()
{
    // Counts how often each step is referred to, by other steps or by a document node. Negative
    // links mean "none" or a failed path and are not counted.
    std::vector<uint32_t> refs(m_steps.size(), 0);
    auto ref = [&](int32_t s) {
        if (s >= 0 && size_t(s) < refs.size())
            ++refs[size_t(s)];
    };
    for (const QueryStep& s : m_steps) {
        ref(s.sub);
        ref(s.right);
        ref(s.predicate_path);
        ref(s.next);
    }
    for (uint32_t i = 0; i < node_count(); ++i)
        ref(query_step(i));
    for (size_t i = 0; i < m_steps.size(); ++i) {
        const QueryStep& s = m_steps[i];
        bool bad = s.kind < 1 || s.kind > 13;
        if ((s.kind == STEP_PARENT || s.kind == STEP_SELF || s.kind == STEP_ROOT)
            && s.predicate != PRED_NONE)
            bad = true;
        // Which links may be set depends on the kind: operators need both sides, groups and
        // comparisons only sub, and the rest neither. This also catches an empty operand, such as
        // "a|" or "()", which compiles with a link of -1.
        bool needs_both = s.kind == STEP_UNION || s.kind == STEP_AND || s.kind == STEP_OR;
        bool needs_sub = s.kind == STEP_GROUP || s.kind == STEP_EQUALS || s.kind == STEP_NOT_EQUALS;
        if (needs_both && (s.sub < 0 || s.right < 0))
            bad = true;
        if (needs_sub && (s.sub < 0 || s.right >= 0))
            bad = true;
        if (!needs_both && !needs_sub && (s.sub >= 0 || s.right >= 0))
            bad = true;
        if (s.predicate == 5 || s.predicate > 9 || s.predicate < 0)
            bad = true;
        if ((s.predicate == PRED_FILTER) != (s.predicate_path >= 0))
            bad = true;
        // Exactly one reference means the steps form separate chains and trees: none is orphaned
        // and none is shared between two paths.
        if (refs[i] != 1)
            bad = true;
        if (bad)
            set_error(QUERY_ERR_STEPS);
    }
    check_structure();
}

// ---------------------------------------------------------------------------
// Evaluation

void MarkupQuery::node_text(const MarkupDocument& doc, uint32_t node, String& out) const
{
    out.clear();
    if (!doc.valid(node))
        return;
    const MarkupNode& n = doc.node_unchecked(node);
    if (n.kind == NODE_ATTRIBUTE) {
        doc.load_value(n, out);
        return;
    }
    // For nodes other than attributes the text is that of the collected text nodes joined
    // together. Empty ones at the start are skipped so that the first text with content is
    // assigned and the later ones are converted when appended to it.
    GrowArray<uint32_t> list;
    doc.collect_text_nodes(list, node);
    bool started = false;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const String v = doc.value_of(doc.node_unchecked(list.data()[i]));
        if (!started) {
            if (v.byte_length() == 0)
                continue;
            out = v;
            started = true;
        } else {
            out.append_converted(v);
        }
    }
    out.select_all();
}

// Collects what one step yields for a single context node, before its predicate is applied.
// Compound steps call evaluate again with the same axis, so in "a//(b|c)" both b and c are looked
// up among all descendants of a.
void MarkupQuery::candidates(ErrorState& status, const MarkupDocument& doc, const QueryStep& s,
    int32_t step_index, uint32_t node, int32_t axis, int32_t top, std::vector<uint32_t>& out)
{
    (void)step_index;
    switch (s.kind) {
    case STEP_PARENT:
        if (doc.valid(node) && doc.node_unchecked(node).parent != NO_NODE)
            out.push_back(doc.node_unchecked(node).parent);
        return;
    case STEP_SELF:
        out.push_back(node);
        return;
    case STEP_ANY_ELEMENT:
    case STEP_ELEMENT:
    case STEP_ANY_ATTRIBUTE:
    case STEP_ATTRIBUTE: {
        if (axis == AXIS_NONE || !doc.valid(node))
            return;
        int32_t want = (s.kind == STEP_ANY_ELEMENT || s.kind == STEP_ELEMENT) ? NODE_ELEMENT
                                                                              : NODE_ATTRIBUTE;
        bool named = s.kind == STEP_ELEMENT || s.kind == STEP_ATTRIBUTE;
        MarkupChildIterator it;
        for (uint32_t c = doc.first_child(it, axis == AXIS_DESCENDANTS, node, want); c != NO_NODE;
             c = it.next(axis == AXIS_DESCENDANTS, want)) {
            if (named) {
                const MarkupNode& cn = doc.node_unchecked(c);
                // An element's tag is compared through its node value, while an attribute is
                // compared through its node name.
                bool same = want == NODE_ELEMENT ? doc.value_equals(cn, s.text)
                                                 : doc.name_equals(cn, s.text);
                if (!same)
                    continue;
            }
            out.push_back(c);
        }
        return;
    }
    case STEP_GROUP: {
        GrowArray<uint32_t> r;
        evaluate(status, doc, s.sub, node, r, top, axis);
        out.insert(out.end(), r.data(), r.data() + r.count());
        return;
    }
    case STEP_UNION: {
        GrowArray<uint32_t> r;
        evaluate(status, doc, s.sub, node, r, top, axis);
        out.insert(out.end(), r.data(), r.data() + r.count());
        GrowArray<uint32_t> r2;
        evaluate(status, doc, s.right, node, r2, top, axis);
        out.insert(out.end(), r2.data(), r2.data() + r2.count());
        return;
    }
    case STEP_AND:
    case STEP_OR: {
        GrowArray<uint32_t> r;
        evaluate(status, doc, s.sub, node, r, top, axis);
        bool left = r.count() != 0;
        bool result;
        // The right side is evaluated only if the left side does not settle the result: for "and"
        // when it found something, for "or" when it found nothing.
        if (s.kind == STEP_AND) {
            result = false;
            if (left) {
                GrowArray<uint32_t> r2;
                evaluate(status, doc, s.right, node, r2, top, axis);
                result = r2.count() != 0;
            }
        } else {
            result = left;
            if (!left) {
                GrowArray<uint32_t> r2;
                evaluate(status, doc, s.right, node, r2, top, axis);
                result = r2.count() != 0;
            }
        }
        // These steps yield a truth value, not nodes: one NO_NODE entry stands for true and an
        // empty list for false, which is what a surrounding filter tests.
        if (result)
            out.push_back(NO_NODE);
        return;
    }
    case STEP_EQUALS:
    case STEP_NOT_EQUALS: {
        GrowArray<uint32_t> r;
        evaluate(status, doc, s.sub, node, r, top, axis);
        String text;
        for (uint32_t i = 0; i < r.count(); ++i) {
            uint32_t c = r.data()[i];
            node_text(doc, c, text);
            bool match = markup_texts_equal(text, s.text, true);
            // Keeps the operand nodes whose text matches, or differs for "!=". Both forms yield
            // nothing if the operand selects no node, so @id!='x' is false for an element without
            // an id.
            if (match == (s.kind == STEP_EQUALS))
                out.push_back(c);
        }
        return;
    }
    default:
        status.set_error(QUERY_ERR_STEP_KIND);
        return;
    }
}

void MarkupQuery::evaluate(ErrorState& status, const MarkupDocument& doc, int32_t first_step,
    uint32_t context, GrowArray<uint32_t>& out, int32_t top_step, int32_t axis)
{
    // The outermost call passes -1 and becomes its own top step. Nested calls receive that index,
    // which tells them they are nested and lets "#any" read the same usage counter at every depth.
    bool outer = top_step == -1;
    if (outer)
        top_step = first_step;
    out.reset(5);
    if (first_step < 0 || size_t(first_step) >= m_steps.size() || !doc.ok() || !out.ok())
        return;
    std::vector<uint32_t> ctx;
    if (context != NO_NODE)
        ctx.push_back(context);
    std::vector<uint32_t> result, cand;
    int32_t cur_axis = axis;
    uint32_t guard = 0;
    // The guard allows at most one more pass than there are steps, so a chain that links back to
    // itself still ends.
    for (int32_t si = first_step; si >= 0 && size_t(si) < m_steps.size() && guard <= m_steps.size();
         ++guard) {
        const QueryStep s = m_steps[size_t(si)];
        result.clear();
        if (s.kind == STEP_ROOT) {
            // The root replaces whatever context there was, so an absolute path works even when
            // context is NO_NODE.
            result.push_back(0);
        } else {
            // Predicates apply to each context node's candidates separately: "a/b[0]" gives the
            // first b of every a, while "(a/b)[0]" sees one combined list and gives a single node.
            for (uint32_t node : ctx) {
                cand.clear();
                candidates(status, doc, s, si, node, cur_axis, top_step, cand);
                uint32_t count = uint32_t(cand.size());
                if (count == 0)
                    continue;
                // Positions count from 0. With 3 candidates position 4 selects nothing, or with
                // wrap 4 % 3 = 1, the second one. The early exit for an empty list keeps count
                // from being zero in the division.
                auto pick_position = [&](uint32_t v) {
                    if (s.wrap)
                        result.push_back(cand[v % count]);
                    else if (v < count)
                        result.push_back(cand[v]);
                };
                switch (s.predicate) {
                case PRED_INDEX:
                    pick_position(s.n);
                    break;
                case PRED_RANDOM:
                    result.push_back(cand[draw_random() % count]);
                    break;
                case PRED_COUNTER:
                    pick_position(
                        s.counter_slot >= 0 ? index_counters.at(uint32_t(s.counter_slot)) : 0);
                    break;
                case PRED_ANY:
                    pick_position(top_step >= 0 ? usage_counters.at(uint32_t(top_step)) : 0);
                    break;
                case PRED_LAST:
                    result.push_back(cand[count - 1]);
                    break;
                case PRED_RANGE:
                    // Both ends are included, and the limit on count cuts off a range reaching
                    // past the candidates. A range whose start is above its end selects nothing.
                    for (uint32_t k = s.n; k <= s.m && k < count; ++k)
                        result.push_back(cand[k]);
                    break;
                case PRED_FROM:
                    if (s.wrap) {
                        // Takes every candidate, starting at n and running round: with n = 4 and 3
                        // candidates the order is 1, 2, 0. The order matters only to the following
                        // steps, since the final result is sorted.
                        for (uint32_t k = 0; k < count; ++k)
                            result.push_back(cand[(s.n % count + k) % count]);
                    } else {
                        for (uint32_t k = s.n; k < count; ++k)
                            result.push_back(cand[k]);
                    }
                    break;
                case PRED_FILTER:
                    for (uint32_t c : cand) {
                        GrowArray<uint32_t> r;
                        // The filter path runs with the candidate as its context and looks at its
                        // children first. The candidate is kept if the path finds anything at all.
                        evaluate(status, doc, s.predicate_path, c, r, top_step, AXIS_CHILDREN);
                        if (r.count() != 0)
                            result.push_back(c);
                    }
                    break;
                default:
                    result.insert(result.end(), cand.begin(), cand.end());
                    break;
                }
            }
        }
        cur_axis = s.next_axis;
        // Leaves before the swap, so result still holds the nodes of the last step.
        if (s.next < 0)
            break;
        ctx.swap(result);
        si = s.next;
    }
    // Steps may reach a node more than once, for instance when "//" starts from nested elements.
    // Sorting by node index brings duplicates together, which unique needs in order to remove
    // them.
    std::stable_sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    // Node 0 can only be at the front after sorting. The outermost result leaves it out, while
    // nested ones keep it so that a group or filter can still work with the root.
    size_t from = outer && !result.empty() && result.front() == 0 ? 1 : 0;
    for (size_t i = from; i < result.size(); ++i)
        out.append(result[i]);
}

// Runs a single path against a document through a temporary query, so no steps or counters outlive
// the call. Paths using a "#name" counter do not compile here because no attribute node is given.
int32_t markup_select(
    const MarkupDocument& doc, const String& path, uint32_t context, GrowArray<uint32_t>& out)
{
    String copy = path;
    MarkupQuery query;
    int32_t first = query.compile(-1, copy, NO_NODE);
    if (first == -2) {
        out.reset(5);
    } else if (first >= 0) {
        out.reset(5);
        // The children axis makes a path starting with a plain name look among the children of
        // context. Evaluation reports into the query's own status, from which the returned code is
        // taken.
        query.evaluate(query.status(), doc, first, context, out, -1, AXIS_CHILDREN);
        *query.usage_counters.slot(uint32_t(first)) += 1;
    }
    return query.error();
}

} // namespace quil
