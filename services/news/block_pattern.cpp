// The block pattern's scanner and its matching over a parsed page. The
// matching follows the pattern's own recursion (a term searched
// below the node its enclosing one found) on an explicit stack of frames.
#include "services/news/block_pattern.h"

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"

#include <climits>

namespace quil {

namespace {

// Only ASCII counts. The colon lets a prefixed name through whole, and the "(" of the occurrence
// number ends the name.
bool is_name_char(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'_' || c == u'-' || c == u'.' || c == u':';
}

bool element_is_container(const MarkupDocument& doc, const MarkupNode& n)
{
    return doc.value_is(n, "td") || doc.value_is(n, "tr") || doc.value_is(n, "div")
        || doc.value_is(n, "table");
}

} // namespace

BlockPattern::BlockPattern(const String& pattern)
    : m_text(utf16_of(pattern))
{
}

// Leaves the cursor just behind the ")" of the term it read. For "+table(0){-tr(0){}}" the first
// call reads "+table(0)" and stands at "{"; after open_group the next call reads "-tr(0)".
bool BlockPattern::next_operator(bool report_end)
{
    bool name_required = true;
    // The first term is held to less: an end straight after its operator stops the run without an
    // error, while later terms report PATTERN_ERR_END.
    if (!m_started) {
        m_started = true;
        name_required = false;
    } else {
        if (at_end()) {
            if (report_end)
                set_error(PATTERN_ERR_END);
            return false;
        }
        if (current() == u'}') {
            ++m_pos;
            return false;
        }
    }
    // At the end current() gives 0, so an empty pattern fails here with PATTERN_ERR_OPERATOR on
    // the first call.
    char16_t c = current();
    int32_t op = c == u'%' ? BLOCK_KEEP_FLAT : c == u'+' ? BLOCK_KEEP : c == u'-' ? BLOCK_DROP : 0;
    if (op == 0) {
        set_error(PATTERN_ERR_OPERATOR);
        return false;
    }
    m_operator = op;
    ++m_pos;
    return read_element_spec(name_required);
}

// The parameter decides only whether a pattern that ends here is an error; a missing name or
// parenthesis always is one.
bool BlockPattern::read_element_spec(bool required)
{
    if (at_end()) {
        if (required)
            set_error(PATTERN_ERR_END);
        return false;
    }
    // Blanks may stand before the name only; one between the name and "(" gives PATTERN_ERR_OPEN.
    while (!at_end() && is_blank_char(current()))
        ++m_pos;
    size_t a = m_pos;
    while (!at_end() && is_name_char(current()))
        ++m_pos;
    if (m_pos == a) {
        set_error(PATTERN_ERR_NAME);
        return false;
    }
    m_name = string_of(std::u16string_view(m_text).substr(a, m_pos - a));
    if (current() != u'(') {
        set_error(PATTERN_ERR_OPEN);
        return false;
    }
    size_t close = m_text.find(u')', m_pos + 1);
    if (close == std::u16string::npos) {
        set_error(PATTERN_ERR_CLOSE);
        return false;
    }
    // Reads digits up to the first other character, so "(12x)" gives 12 and "()" gives 0. Clamping
    // at each step keeps the 64-bit product from overflowing.
    int64_t value = 0;
    for (size_t i = m_pos + 1; i < close && m_text[i] >= u'0' && m_text[i] <= u'9'; ++i)
        value = std::min<int64_t>(value * 10 + (m_text[i] - u'0'), INT32_MAX);
    m_wanted = int32_t(value);
    // Starts at -1 so that the first element counted becomes number 0: td(2) is reached at the
    // third td.
    m_seen = -1;
    m_pos = close + 1;
    return true;
}

// A true answer can come with an error set, when nothing follows the brace. After false the caller
// must ask ok(), as the next term may have failed to read.
bool BlockPattern::open_group()
{
    if (current() == u'{') {
        ++m_pos;
        if (at_end())
            set_error(PATTERN_ERR_END);
        return true;
    }
    (void)read_element_spec(true);
    return false;
}

// Jumps from the cursor to the next "{" and past its matching "}", ignoring path terms on the way:
// from "tr(1){-td(0){}}+p(0){}" it ends at "+p". With required set, the end of the pattern is an
// error, because an enclosing group still needs its own "}".
void BlockPattern::skip_group(bool required)
{
    size_t open = m_text.find(u'{', m_pos);
    if (open == std::u16string::npos) {
        set_error(PATTERN_ERR_GROUP);
        return;
    }
    // The loop starts on the opening brace, so depth is 1 before any "}" is seen and cannot wrap
    // below zero.
    size_t depth = 0, i = open;
    for (; i < m_text.size(); ++i) {
        if (m_text[i] == u'{')
            ++depth;
        else if (m_text[i] == u'}' && --depth == 0)
            break;
    }
    if (i >= m_text.size()) {
        m_pos = m_text.size();
        set_error(PATTERN_ERR_GROUP);
        return;
    }
    m_pos = i + 1;
    if (required && at_end())
        set_error(PATTERN_ERR_GROUP);
}

bool is_container_element(const String& name)
{
    for (const char16_t* c : {u"td", u"tr", u"div", u"table"})
        if (name.equals_text_nocase(c))
            return true;
    return false;
}

// With BLOCK_KEEP_FLAT a container below the top stays kept itself while everything under it is
// dropped: for a div that holds a table, the table node stays and its rows go.
void mark_subtree(uint32_t node, const MarkupDocument& doc, BlockMarks& marks, int32_t op, bool top)
{
    struct Item {
        uint32_t node;
        int32_t op;
        bool top;
    };
    std::vector<Item> work {{node, op, top}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        if (!doc.valid(it.node))
            continue;
        marks.set(it.node, it.op == BLOCK_DROP);
        const MarkupNode& n = doc.node_unchecked(it.node);
        int32_t child_op = it.op;
        if (!it.top && it.op == BLOCK_KEEP_FLAT && n.kind == NODE_ELEMENT
            && element_is_container(doc, n))
            child_op = BLOCK_DROP;
        for (uint32_t i = n.child_count(); i-- > 0;)
            work.push_back({n.child(i), child_op, false});
    }
}

namespace {

// One level of the pattern's recursion.
struct Frame {
    enum Kind { SEARCH, GROUP };
    explicit Frame(Kind k)
        : kind(k)
    {
    }
    Kind kind;
    // What a frame expects from the one pushed above it, read when that one finishes.
    enum Wait { NONE, FOR_GROUP, FOR_PATH, FOR_INNER } wait = NONE;
    uint32_t first = NO_NODE; // a search: the node looked at first
    uint32_t node = NO_NODE; // a group: the node found
    std::vector<std::pair<uint32_t, uint32_t>> walk; // a search: (node, next child)
};

// The node itself is the first candidate, whereas search_below starts with its children.
Frame search_from(uint32_t node)
{
    Frame f(Frame::SEARCH);
    f.first = node;
    return f;
}

Frame search_below(uint32_t node)
{
    Frame f(Frame::SEARCH);
    f.walk.push_back({node, 0});
    return f;
}

} // namespace

// A search frame looks for the current term; a group frame runs the terms between braces, each as
// a search below the group's node. A finished frame leaves its answer in result, and the frame
// beneath picks it up according to its wait.
bool match_block(uint32_t node, const MarkupDocument& doc, BlockPattern& pattern, BlockMarks& marks,
    uint32_t& unmatched)
{
    std::vector<Frame> frames;
    frames.push_back(search_from(node));
    bool result = false;
    bool returning = false;
    // Popping destroys the frame that f refers to, so each use is followed by continue. For the
    // same reason f is written before a push, which may move the frames.
    auto finish = [&](bool r) {
        frames.pop_back();
        result = r;
        returning = true;
    };
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (returning) {
            returning = false;
            Frame::Wait w = f.wait;
            f.wait = Frame::NONE;
            if (w == Frame::FOR_GROUP) {
                finish(result && pattern.ok());
                continue;
            }
            if (w == Frame::FOR_PATH) {
                if (result || !pattern.ok()) {
                    finish(result && pattern.ok());
                    continue;
                }
                // The path went nowhere: the search goes on with the
                // term the pattern now stands at.
            }
            if (w == Frame::FOR_INNER) {
                if (!pattern.ok()) {
                    finish(false);
                    continue;
                }
                // A term without a match does not fail its group: its own braces are skipped,
                // leaving the cursor at the next operator or the closing "}", and the miss is
                // counted.
                if (!result) {
                    pattern.skip_group(true);
                    if (unmatched < UINT32_MAX)
                        ++unmatched;
                    if (!pattern.ok()) {
                        finish(false);
                        continue;
                    }
                }
            }
        }
        if (f.kind == Frame::GROUP) {
            // False means either the closing "}", which ends the group well, or an error, and ok()
            // tells the two apart.
            if (!pattern.next_operator(true)) {
                finish(pattern.ok());
                continue;
            }
            uint32_t below = f.node;
            f.wait = Frame::FOR_INNER;
            frames.push_back(search_below(below));
            continue;
        }
        // A search: the next candidate in document order.
        uint32_t c = NO_NODE;
        if (f.first != NO_NODE) {
            c = f.first;
            f.first = NO_NODE;
        } else {
            // The walk holds each open node with its next child, which gives document order
            // without recursion. The position moves on before the child is looked at, so the
            // search resumes behind it.
            while (!f.walk.empty()) {
                auto& [parent, pos] = f.walk.back();
                const MarkupNode& p = doc.node_unchecked(parent);
                if (pos >= p.child_count()) {
                    f.walk.pop_back();
                    continue;
                }
                uint32_t k = p.child(pos++);
                if (doc.valid(k) && doc.node_unchecked(k).kind == NODE_ELEMENT) {
                    c = k;
                    break;
                }
            }
            if (c == NO_NODE) {
                finish(false);
                continue;
            }
        }
        if (!doc.valid(c))
            continue;
        const MarkupNode& n = doc.node_unchecked(c);
        if (n.kind == NODE_ELEMENT && doc.value_equals(n, pattern.name())) {
            pattern.count_seen();
            // Since its subtree is not entered, a table nested in the first table is not counted,
            // and table(1) means the next one outside it.
            if (pattern.seen() != pattern.wanted())
                continue; // not the wanted one: its subtree is not searched
            if (pattern.open_group()) {
                // Marked even when nothing follows the brace (error 110):
                // the marks made before an error count.
                marks.record(c, pattern.op());
                f.wait = Frame::FOR_GROUP;
                Frame g(Frame::GROUP);
                g.node = c;
                frames.push_back(std::move(g));
                continue;
            }
            if (!pattern.ok()) {
                finish(false);
                continue;
            }
            f.wait = Frame::FOR_PATH;
            frames.push_back(search_below(c));
            continue;
        }
        // A container of another name closes off its content: a p inside a div is found only by a
        // path or group that goes through the div.
        if (n.kind == NODE_ELEMENT && element_is_container(doc, n))
            continue;
        f.walk.push_back({c, 0});
    }
    return result;
}

// The higher sequence wins on the way down. With the root dropped as 1, a table kept as 2 and its
// first row dropped as 3, the table and its other rows stay. A node marked before its ancestor
// takes the ancestor's later marking.
void BlockMarks::resolve(const MarkupDocument& doc)
{
    // Down the tree with the marking in force: the latest one recorded on
    // the node or an ancestor, and whether a container has been met below
    // its top (operator 2 drops what such a container holds).
    struct Item {
        uint32_t node;
        Marking in_force;
        bool below_container;
    };
    if (m_sequence == 0 || doc.node_count() == 0)
        return;
    std::vector<Item> work {{0, Marking {0, 0}, false}};
    while (!work.empty()) {
        Item it = work.back();
        work.pop_back();
        if (!doc.valid(it.node))
            continue;
        const Marking& own = m_marked[it.node];
        bool top = false;
        if (own.sequence > it.in_force.sequence) {
            it.in_force = own;
            it.below_container = false;
            top = true;
        }
        int32_t op = it.in_force.op;
        // Where no marking is in force, the mark given earlier through set() stays.
        if (it.in_force.sequence != 0)
            set(it.node, op == BLOCK_DROP || (op == BLOCK_KEEP_FLAT && it.below_container));
        const MarkupNode& n = doc.node_unchecked(it.node);
        // Stays true all the way down until a later marking makes a new top.
        bool passes = it.below_container
            || (!top && op == BLOCK_KEEP_FLAT && n.kind == NODE_ELEMENT
                && element_is_container(doc, n));
        for (uint32_t i = n.child_count(); i-- > 0;)
            work.push_back({n.child(i), it.in_force, passes});
    }
}

BlockMarks apply_block_pattern(const MarkupDocument& doc, BlockPattern& pattern)
{
    BlockMarks marks(doc.node_count());
    if (doc.node_count() == 0)
        return marks;
    // The root and everything below it start dropped.
    marks.record(0, BLOCK_DROP);
    uint32_t unmatched = 0;
    while (pattern.ok() && pattern.next_operator(false)) {
        // Each top-level term searches from the root again. One that is not found has its group
        // skipped so the following term can run; being the last in the pattern is no error here.
        bool found = match_block(0, doc, pattern, marks, unmatched);
        if (!found && pattern.ok()) {
            pattern.skip_group(false);
            ++unmatched;
        }
    }
    marks.resolve(doc);
    return marks;
}

} // namespace quil
