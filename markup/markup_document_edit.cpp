// The edits of MarkupDocument's node table: adding nodes, removing, moving,
// wrapping and relocating them, and copying subtrees within a document or
// from another one. Walks over subtrees use explicit work lists so that deep
// documents never recurse on the C++ stack.
#include "markup/markup_document.h"

#include <cstring>
#include <vector>

#include "markup/markup_support.h"

namespace quil {

// ---------------------------------------------------------------------------
// Adding nodes

uint32_t MarkupDocument::add_closed_element(uint32_t parent, const String& name)
{
    // With both offsets passed as NO_POSITION, add_element takes them from the range that name
    // covers in its own text.
    uint32_t index = add_element(parent, name, NO_POSITION, NO_POSITION, false);
    if (index == NO_NODE)
        return NO_NODE;
    MarkupNode& element = node(index);
    element.closed = 1;
    element.self_closing = 0;
    return index;
}

// Adds an element or end tag as the last child of parent and returns its index, or NO_NODE. An
// offset given as NO_POSITION falls back to the matching end of name's range, so a caller can
// override either one alone.
uint32_t MarkupDocument::add_element(
    uint32_t parent, const String& name, uint32_t start_offset, uint32_t end_offset, bool end_tag)
{
    uint32_t index;
    MarkupNode* n = new_record(index);
    if (!n) {
        (void)append_child(parent, NO_NODE);
        return NO_NODE;
    }
    n->kind = end_tag ? NODE_END_TAG : NODE_ELEMENT;
    n->parent = parent;
    n->start_offset = start_offset == NO_POSITION ? name.range_start() : start_offset;
    n->end_offset = end_offset == NO_POSITION ? name.range_end() : end_offset;
    n->line = int32_t(m_line);
    // The new record is the last one in the table until this succeeds, which is why drop_back(1)
    // is enough to undo it. Adding another record before this point would make the undo drop the
    // wrong one.
    if (!set_value_of(*n, name) || !append_child(parent, index)) {
        m_nodes.drop_back(1);
        set_error(MARKUP_ERR_LIST_MEMORY);
        return NO_NODE;
    }
    return index;
}

// Shared first half of add_text, add_attribute_node and add_declaration: it checks the parent,
// makes the record, fills the position fields and links it as the last child. The caller then
// stores the text, as a value or as a name. On nullptr nothing stays linked and index must not be
// used.
MarkupNode* MarkupDocument::add_record(
    uint32_t parent, int32_t kind, const String& source, uint32_t& index)
{
    if (parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_NO_PARENT);
        return nullptr;
    }
    // End tags take no attributes. This refusal sets no error here, so the caller sees only a
    // NO_NODE result.
    if (kind == NODE_ATTRIBUTE && m_nodes.at(parent)->kind == NODE_END_TAG)
        return nullptr;
    MarkupNode* n = new_record(index);
    if (!n)
        return nullptr;
    n->kind = kind;
    n->parent = parent;
    n->start_offset = source.range_start();
    n->end_offset = source.range_end();
    n->line = int32_t(m_line);
    if (!append_child(parent, index)) {
        m_nodes.drop_back(1);
        return nullptr;
    }
    return n;
}

// Once the node is linked, a failure to escape or store the text is reported through the error
// state only: the index is still returned and the node stays in the tree.
uint32_t MarkupDocument::add_text(uint32_t parent, const String& text, bool escape)
{
    uint32_t index;
    MarkupNode* n = add_record(parent, NODE_TEXT, text, index);
    if (!n)
        return NO_NODE;
    if (escape) {
        String escaped;
        if (!markup_escape(text, escaped, true) || !set_value_of(*n, escaped))
            set_error(MARKUP_ERR_NODE_OP);
    } else if (!set_value_of(*n, text)) {
        set_error(MARKUP_ERR_NODE_OP);
    }
    return index;
}

uint32_t MarkupDocument::add_attribute_node(uint32_t parent, const String& name)
{
    uint32_t index;
    MarkupNode* n = add_record(parent, NODE_ATTRIBUTE, name, index);
    if (!n)
        return NO_NODE;
    // An attribute keeps its text as the record's name, while text and declaration nodes keep
    // theirs as the value.
    if (!set_name_of(*n, name))
        set_error(MARKUP_ERR_NODE_OP);
    return index;
}

uint32_t MarkupDocument::add_declaration(uint32_t parent, const String& text)
{
    uint32_t index;
    MarkupNode* n = add_record(parent, NODE_DECLARATION, text, index);
    if (!n)
        return NO_NODE;
    if (!set_value_of(*n, text))
        set_error(MARKUP_ERR_NODE_OP);
    return index;
}

// Adds a new record with the fields of the given one, as the last child of parent when at_end is
// set and as the first otherwise. The children are not duplicated: the new record lists the same
// child indices.
uint32_t MarkupDocument::append_node(uint32_t parent, const MarkupNode& record, bool at_end)
{
    if (parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_NO_PARENT);
        return NO_NODE;
    }
    uint32_t index;
    MarkupNode* n = new_record(index);
    if (!n)
        return NO_NODE;
    // The record is copied with its child list (the same children).
    const MarkupNode src = record;
    // Left at NO_NODE so that copy_record_fields skips the query step and counter slot, which are
    // looked up by source index.
    uint32_t src_index = NO_NODE;
    if (!copy_record_fields(*n, index, *this, src, src_index))
        set_error(MARKUP_ERR_NODE_OP);
    n->kind = src.kind;
    n->parent = parent;
    for (uint32_t i = 0; i < src.child_count(); ++i)
        (void)append_child(index, src.child(i));
    // insert_child is given -1 to append, and a position of zero or more to insert before the
    // child now there.
    insert_child(parent, index, at_end ? -1 : 0);
    return index;
}

// Replaces only the first text child and leaves later text nodes and all other children alone. An
// element with no text child gets a new one at the end through add_text.
bool MarkupDocument::set_text(uint32_t element, const String& text, bool escape)
{
    if (element >= m_nodes.count()) {
        set_error(MARKUP_ERR_NO_PARENT);
        return false;
    }
    const MarkupNode& e = *m_nodes.at(element);
    for (uint32_t i = 0; i < e.child_count(); ++i) {
        uint32_t c = e.child(i);
        if (c < m_nodes.count() && m_nodes.at(c)->kind == NODE_TEXT) {
            MarkupNode& t = *m_nodes.at(c);
            if (escape) {
                String escaped;
                return markup_escape(text, escaped, true) && set_value_of(t, escaped);
            }
            return set_value_of(t, text);
        }
    }
    return add_text(element, text, escape) != NO_NODE;
}

// ---------------------------------------------------------------------------
// Edits

uint32_t MarkupDocument::child_position(uint32_t parent, uint32_t child) const
{
    // A bad parent and a child that is not listed give the same answer, NO_NODE. The scan is
    // linear in the number of children.
    if (parent >= m_nodes.count())
        return NO_NODE;
    const MarkupNode& p = *m_nodes.at(parent);
    for (uint32_t i = 0; i < p.child_count(); ++i)
        if (p.child(i) == child)
            return i;
    return NO_NODE;
}

// The result reads the other way round from what one might expect: false means the child was
// unlinked, true means there was nothing to unlink.
bool MarkupDocument::remove_child_index(uint32_t parent, uint32_t child)
{
    if (parent >= m_nodes.count())
        return true;
    uint32_t pos = child_position(parent, child);
    if (pos == NO_NODE)
        return true;
    remove_child_at(parent, pos);
    return false;
}

// Marks the subtree's records as NODE_DELETED instead of taking them out of the table, so the
// indices of the other nodes stay valid. With children_only the node itself survives with an empty
// child list, its attributes gone as well. Node 0 clears the whole document in either case.
void MarkupDocument::remove_node(uint32_t node, bool children_only)
{
    if (node == 0) {
        clear();
        return;
    }
    if (node >= m_nodes.count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return;
    }
    // Every descendant of any kind (end tags and deleted nodes hold no
    // children of their own, elements are entered).
    std::vector<uint32_t> doomed;
    if (!children_only)
        doomed.push_back(node);
    std::vector<uint32_t> work {node};
    while (!work.empty()) {
        uint32_t n = work.back();
        work.pop_back();
        const MarkupNode& rec = *m_nodes.at(n);
        for (uint32_t i = rec.child_count(); i-- > 0;) {
            uint32_t c = rec.child(i);
            // Skips indices outside the table, and the start node itself, which would otherwise be
            // marked deleted even under children_only.
            if (c >= m_nodes.count() || c == node)
                continue;
            doomed.push_back(c);
            if (m_nodes.at(c)->kind == NODE_ELEMENT || m_nodes.at(c)->kind == NODE_ROOT)
                work.push_back(c);
        }
    }
    uint32_t parent = m_nodes.at(node)->parent;
    // A parent always enters the list before its children, so going backwards releases the deepest
    // child lists first.
    for (size_t i = doomed.size(); i-- > 0;) {
        m_nodes.at(doomed[i])->kind = NODE_DELETED;
        release_children(doomed[i]);
    }
    if (children_only)
        release_children(node);
    else
        remove_child_index(parent, node);
}

// Removes everything below node except its attributes, unlike remove_node with children_only,
// which drops those too.
void MarkupDocument::remove_children(uint32_t node)
{
    if (node == 0) {
        clear();
        return;
    }
    if (node >= m_nodes.count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return;
    }
    // The indices are gathered first because each remove_node call unlinks a child from the very
    // list being read.
    std::vector<uint32_t> list;
    const MarkupNode& rec = *m_nodes.at(node);
    for (uint32_t i = 0; i < rec.child_count(); ++i) {
        uint32_t c = rec.child(i);
        if (c < m_nodes.count() && m_nodes.at(c)->kind != NODE_ATTRIBUTE)
            list.push_back(c);
    }
    for (size_t i = list.size(); i-- > 0;)
        remove_node(list[i], false);
}

void MarkupDocument::remove_last_node()
{
    uint32_t count = m_nodes.count();
    // The root at index 0 must stay, and a record with children cannot go because they would be
    // left pointing at a missing parent. Only the last record can really be dropped, since no
    // other index shifts.
    if (count < 2 || m_nodes.at(count - 1)->child_count() != 0) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    // Unlinking comes before the drop so that the parent never lists an index past the end of the
    // table.
    remove_child_index(m_nodes.at(count - 1)->parent, count - 1);
    m_nodes.drop_back(1);
}

void MarkupDocument::remove_xml_declaration()
{
    const MarkupNode& root = *m_nodes.at(0);
    for (uint32_t i = 0; i < root.child_count(); ++i) {
        uint32_t c = root.child(i);
        if (!valid(c) || m_nodes.at(c)->kind != NODE_DECLARATION)
            continue;
        if (markup_name_starts(value_of(*m_nodes.at(c)), "?xml"))
            remove_node(c, false);
        // Only the first declaration under the root is examined. If it is something else, such as
        // a doctype, nothing is removed.
        return;
    }
}

// Moves node under new_parent before the child now at position, or to the end when position is
// negative. Positions are counted as the list stands before the move, and one past the end is
// clamped to the end.
void MarkupDocument::move_node(uint32_t node, uint32_t new_parent, int32_t position)
{
    if (node == 0 || node >= m_nodes.count() || new_parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return;
    }
    // A node moved below itself would leave a cycle that no walk could end.
    if (new_parent == node || is_inside(new_parent, node)) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    uint32_t old_parent = m_nodes.at(node)->parent;
    if (old_parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    uint32_t from = child_position(old_parent, node);
    if (from == NO_NODE) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    uint32_t new_count = m_nodes.at(new_parent)->child_count();
    if (position >= 0 && uint32_t(position) > new_count)
        position = int32_t(new_count);
    remove_child_at(old_parent, from);
    // Taking the node out shifts later siblings down by one. With children A, B, C, moving A to
    // position 2 removes slot 0, lowers the position to 1 and gives B, A, C, so A still lands
    // before C.
    if (position >= 0 && old_parent == new_parent && from < uint32_t(position))
        --position;
    insert_child(new_parent, node, position);
    m_nodes.at(node)->parent = new_parent;
}

// Puts a new element in node's place and makes node its only child. Failure returns 0, which
// cannot be mistaken for a wrapper because index 0 is the root.
uint32_t MarkupDocument::wrap_node(uint32_t node, const String& name)
{
    if (node == 0 || node >= m_nodes.count())
        return 0;
    int32_t k = m_nodes.at(node)->kind;
    uint32_t parent = m_nodes.at(node)->parent;
    if ((k != NODE_ELEMENT && k != NODE_TEXT) || parent >= m_nodes.count())
        return 0;
    uint32_t pos = child_position(parent, node);
    if (pos == NO_NODE)
        return 0;
    uint32_t index;
    MarkupNode* w = new_record(index);
    if (!w)
        return 0;
    w->kind = NODE_ELEMENT;
    String whole = name;
    // The element takes the full string as its value, whatever range of it name has selected.
    whole.select_all();
    w->closed = 1;
    w->parent = parent;
    w->line = int32_t(m_line);
    if (!set_value_of(*w, whole) || !append_child(index, node)) {
        w->kind = NODE_DELETED;
        set_error(MARKUP_ERR_NODE_OP);
        return 0;
    }
    // The wrapper was never appended to parent; it takes over node's slot, so the order of the
    // siblings is unchanged. This is done last, when nothing can fail any more.
    set_child_at(parent, pos, index);
    m_nodes.at(node)->parent = index;
    return index;
}

// Gives the node at from the index to, overwriting the record there. Three places refer to a node
// by index and must follow: the extras table, the children's parent fields and the slot in the
// parent's child list.
void MarkupDocument::relocate_node(uint32_t from, uint32_t to)
{
    if (from == 0 || to == 0 || from >= m_nodes.count() || to >= m_nodes.count() || from == to) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    uint32_t parent = m_nodes.at(from)->parent;
    if (parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    uint32_t pos = child_position(parent, from);
    if (pos == NO_NODE) {
        set_error(MARKUP_ERR_NODE_OP);
        return;
    }
    // The record moves whole, its texts and child list with it.
    release_children(to);
    *m_nodes.at(to) = *m_nodes.at(from);
    if (to < m_extras.size() || from < m_extras.size()) {
        extra(to) = extra(from);
        // The old slot is reset so that a deleted record does not keep the moved node's extra
        // data.
        extra(from) = NodeExtra();
    }
    m_nodes.at(from)->reinit();
    m_nodes.at(from)->kind = NODE_DELETED;
    const MarkupNode& moved = *m_nodes.at(to);
    for (uint32_t i = 0; i < moved.child_count(); ++i)
        if (valid(moved.child(i)))
            m_nodes.at(moved.child(i))->parent = to;
    set_child_at(parent, pos, to);
}

// Copies what a record carries apart from its kind, parent and child list, which callers set
// themselves. Texts are read through source, since src may belong to another document.
bool MarkupDocument::copy_record_fields(MarkupNode& n, uint32_t index, const MarkupDocument& source,
    const MarkupNode& src, uint32_t src_index)
{
    n.closed = src.closed;
    n.self_closing = src.self_closing;
    n.mark = src.mark;
    n.start_offset = src.start_offset;
    n.end_offset = src.end_offset;
    n.line = src.line;
    // -1 stands for no value in both fields. When either one is set, both are written; otherwise
    // the extra data is left untouched.
    if (src_index != NO_NODE
        && (source.query_step(src_index) != -1 || source.counter_slot(src_index) != -1)) {
        set_query_step(index, source.query_step(src_index));
        set_counter_slot(index, source.counter_slot(src_index));
    }
    bool ok = set_value_of(n, source.value_of(src));
    // set_name_of stands before ok in the expression so that the name is still copied when storing
    // the value failed.
    if (src.holds_name())
        ok = set_name_of(n, source.name_of(src)) && ok;
    return ok;
}

uint32_t MarkupDocument::copy_record_into(
    uint32_t parent, const MarkupDocument& source, uint32_t src_index, int32_t position)
{
    uint32_t index;
    MarkupNode* n = new_record(index);
    if (!n)
        return NO_NODE;
    // Copy without the child list; children are added as they are copied.
    const MarkupNode& src = source.node_unchecked(src_index);
    if (!copy_record_fields(*n, index, source, src, src_index))
        set_error(MARKUP_ERR_NODE_OP);
    // A copied root becomes an ordinary element, as it now sits below another node.
    n->kind = src.kind == NODE_ROOT ? int8_t(NODE_ELEMENT) : src.kind;
    n->parent = parent;
    if (parent != NO_NODE)
        insert_child(parent, index, position);
    return index;
}

// Copies the children of source_node below target, depth first. Indices are read unchecked, so
// callers must have verified source_node. Each frame remembers how far it has come in one child
// list.
void MarkupDocument::copy_children_into(uint32_t target, uint32_t source_node,
    const MarkupDocument& source, int32_t position, uint32_t limit)
{
    // (source node, target node, next child position); only the first level
    // honours the insertion position.
    struct Frame {
        uint32_t src, dst, pos;
        int32_t insert_at;
    };
    std::vector<Frame> work {{source_node, target, 0, position}};
    // A copy of a document into itself must not visit its own new nodes,
    // which lie at or above limit.
    while (!work.empty()) {
        Frame& f = work.back();
        const MarkupNode& s = source.node_unchecked(f.src);
        if (f.pos >= s.child_count()) {
            work.pop_back();
            continue;
        }
        uint32_t c = s.child(f.pos++);
        if (c >= limit)
            continue;
        const MarkupNode& cs = source.node_unchecked(c);
        if (cs.kind == NODE_DELETED || cs.kind == NODE_ROOT)
            continue;
        int32_t at = f.insert_at;
        // Stepping the position keeps siblings in source order: three children inserted at 2 land
        // at 2, 3 and 4. A negative position appends and needs no stepping.
        if (at >= 0)
            ++f.insert_at;
        uint32_t dst = f.dst;
        uint32_t copy = copy_record_into(dst, source, c, at);
        if (copy == NO_NODE) {
            set_error(MARKUP_ERR_NODE_OP);
            return;
        }
        // Deeper levels always append, since a fresh copy starts without children. The push may
        // move the frames, so f must not be used after it.
        if (cs.child_count() != 0)
            work.push_back({c, copy, 0, -1});
    }
}

uint32_t MarkupDocument::copy_subtree_into(uint32_t target_parent, uint32_t source_node,
    const MarkupDocument& source, bool contents_only, int32_t position)
{
    if (source_node >= source.node_count() || target_parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return NO_NODE;
    }
    // A position past the end is an error here, whereas move_node clamps it.
    if (position >= 0 && uint32_t(position) > m_nodes.at(target_parent)->child_count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return NO_NODE;
    }
    uint32_t limit = source.node_count();
    if (source_node == 0 || contents_only) {
        copy_children_into(target_parent, source_node, source, position, limit);
        // NO_NODE is also the normal result here, because copying contents yields no single top
        // node. Callers must look at the error state to tell success from failure.
        return NO_NODE;
    }
    uint32_t copy = copy_record_into(target_parent, source, source_node, position);
    if (copy == NO_NODE)
        return NO_NODE;
    copy_children_into(copy, source_node, source, -1, limit);
    return copy;
}

uint32_t MarkupDocument::replace_subtree(
    uint32_t node, uint32_t source_node, const MarkupDocument& source, bool contents_only)
{
    if (node >= m_nodes.count() || source_node >= source.node_count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return NO_NODE;
    }
    if (contents_only) {
        if (node != 0 && m_nodes.at(node)->parent == NO_NODE) {
            set_error(MARKUP_ERR_NODE_OP);
            return NO_NODE;
        }
        if (node == 0)
            clear();
        else
            remove_node(node, true);
        copy_children_into(node, source_node, source, -1, source.node_count());
        return NO_NODE;
    }
    uint32_t parent = m_nodes.at(node)->parent;
    if (node == 0 || parent >= m_nodes.count()) {
        set_error(MARKUP_ERR_NODE_OP);
        return NO_NODE;
    }
    int32_t pos = int32_t(child_position(parent, node));
    if (pos < 0) {
        set_error(MARKUP_ERR_NODE_OP);
        return NO_NODE;
    }
    // The position was found before the removal, and afterwards it names the gap. Replacing B in
    // A, B, C gives position 1, leaves A, C, and inserts the copy at 1. For a last child the
    // position equals the remaining count, which copy_subtree_into still accepts.
    remove_node(node, false);
    return copy_subtree_into(parent, source_node, source, false, pos);
}

uint32_t MarkupDocument::import_subtree(const MarkupDocument& source, uint32_t source_node)
{
    int32_t used = 0;
    return import_subtree_limited(source, source_node, -1, used);
}

// Copies a subtree from source while counting the characters of its text nodes against limit; -1
// means no limit. The count in used carries over between calls, so several imports can share one
// budget. It must not exceed limit on entry.
uint32_t MarkupDocument::import_subtree_limited(
    const MarkupDocument& source, uint32_t source_node, int32_t limit, int32_t& used)
{
    if (source_node >= source.node_count())
        return NO_NODE;
    uint32_t source_limit = source.node_count();
    auto copy_one = [&](uint32_t si, uint32_t parent, bool top) -> uint32_t {
        const MarkupNode& s = source.node_unchecked(si);
        uint32_t index;
        MarkupNode* n = new_record(index);
        if (!n)
            return NO_NODE;
        if (!copy_record_fields(*n, index, source, s, si))
            set_error(MARKUP_ERR_NODE_OP);
        n->kind = s.kind;
        // The top copy keeps the parent index of the source's numbering and is not added to any
        // child list here, so linking it is up to the caller.
        n->parent = top ? s.parent : parent;
        if (limit != -1 && s.kind == NODE_TEXT) {
            String value = source.value_of(s);
            uint32_t chars = value.range_char_count();
            // With a limit of 10 and 7 used, a text of 5 characters has room for 3: it is cut to
            // its first 3 and used becomes 10.
            uint32_t room = uint32_t(limit - used);
            if (chars > room) {
                value.select_chars(0, room);
                if (!set_value_of(*n, value))
                    set_error(MARKUP_ERR_NODE_OP);
                chars = room;
            }
            used += int32_t(chars);
        }
        if (!top)
            (void)append_child(parent, index);
        return index;
    };
    uint32_t result = copy_one(source_node, NO_NODE, true);
    if (result == NO_NODE)
        return NO_NODE;
    std::vector<std::pair<uint32_t, uint32_t>> work; // (source, copy); positions below
    std::vector<uint32_t> positions;
    work.emplace_back(source_node, result);
    positions.push_back(0);
    while (!work.empty()) {
        // Once the budget is spent the walk stops altogether, so later elements and attributes are
        // left out as well as text.
        if (limit != -1 && used >= limit)
            break;
        auto [src, dst] = work.back();
        // work and positions are pushed and popped together. This reference is valid only until
        // the next push_back, so the position is advanced before a child is added.
        uint32_t& pos = positions.back();
        const MarkupNode& s = source.node_unchecked(src);
        if (pos >= s.child_count()) {
            work.pop_back();
            positions.pop_back();
            continue;
        }
        uint32_t c = s.child(pos++);
        if (c >= source_limit)
            continue;
        const MarkupNode& cs = source.node_unchecked(c);
        if (limit != -1 && cs.kind == NODE_TEXT && used >= limit)
            continue;
        uint32_t copy = copy_one(c, dst, false);
        // A failure midway still returns the top copy, holding whatever was copied so far.
        if (copy == NO_NODE)
            return result;
        if (cs.child_count() != 0) {
            work.emplace_back(c, copy);
            positions.push_back(0);
        }
    }
    return result;
}

} // namespace quil
