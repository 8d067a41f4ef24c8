// The node table of MarkupDocument: construction, node access, attributes,
// navigation, text getters, blank marks and the structure check (adding and
// editing nodes are in markup_document_edit.cpp). Walks over subtrees use
// explicit work lists so that deep documents never recurse on the C++ stack.
#include "markup/markup_document.h"

#include <algorithm>
#include <cstring>

#include "core/time/date_time.h"
#include "markup/markup_support.h"

namespace quil {

// ---------------------------------------------------------------------------
// Open-element stack companion

void MarkupOpenStack::push_indexed(
    uint32_t node, uint64_t name_key, int32_t elem, int8_t refusal_class)
{
    // Entries with the same name key form a chain: the map holds the highest depth of a key and
    // below_same the next one down, -1 for none. With table, td, table at depths 0, 1, 2, the map
    // gives 2 for table and entry 2 points to 0. A negative refusal class is not filed; the filed
    // depths rise within each class list.
    uint32_t depth = uint32_t(m_entries.size());
    auto [it, fresh] = m_top_by_name.try_emplace(name_key, -1);
    m_entries.push_back(MarkupOpenEntry {node, elem, name_key, it->second, refusal_class});
    it->second = int32_t(depth);
    if (refusal_class >= 0)
        m_by_class[refusal_class].push_back(depth);
}

void MarkupOpenStack::pop_filed()
{
    if (m_entries.empty())
        return;
    // Undoes a push for the top entry: the name map goes back to the entry below of the same name,
    // so find_open sees the stack as it was before.
    uint32_t depth = uint32_t(m_entries.size() - 1);
    const MarkupOpenEntry& e = m_entries.back();
    auto it = m_indexed ? m_top_by_name.find(e.name_key) : m_top_by_name.end();
    if (it != m_top_by_name.end() && it->second == int32_t(depth)) {
        // Names no longer open are forgotten once there are many of them.
        if (e.below_same < 0 && m_top_by_name.size() > 64)
            m_top_by_name.erase(it);
        else
            it->second = e.below_same;
    }
    // Depths rise within the list, so the popped one can only be at its end.
    if (e.refusal_class >= 0) {
        std::vector<uint32_t>& c = m_by_class[e.refusal_class];
        while (!c.empty() && c.back() >= depth)
            c.pop_back();
    }
    m_entries.pop_back();
    // Memos are held by depth. Those of the popped depth must go, or the next element pushed there
    // would inherit answers worked out for this one.
    if (m_memos.size() > depth)
        m_memos.resize(depth);
}

// Goes through pop() rather than cutting the vector, so that the name map, the class lists and the
// memos stay in step with the entries. A depth at or above the current size changes nothing.
void MarkupOpenStack::truncate(uint32_t depth)
{
    while (m_entries.size() > depth)
        pop();
}

void MarkupOpenStack::clear()
{
    // Cleared after every piece of a streaming parse: most of it is empty.
    m_entries.clear();
    if (!m_memos.empty())
        m_memos.clear();
    if (!m_top_by_name.empty())
        m_top_by_name.clear();
    // With the flag down, the next find_open builds the name index again; pushes of a parse that
    // never asks for a name need not pay for it.
    m_indexed = false;
    for (auto& c : m_by_class)
        c.clear();
    memo_owner = nullptr;
}

// The key is a hash and may collide, so a match must be confirmed by comparing the names. The high
// byte of a UTF-16 unit is mixed in only when it is not zero, which gives an ASCII name the same
// key in 8-bit and UTF-16 text: "TD" hashes as 't', 'd' in both.
uint64_t markup_name_key(const uint8_t* bytes, uint32_t n, bool wide)
{
    // FNV-1a over the characters folded to ASCII lower case.
    uint64_t h = 1469598103934665603ull;
    if (!bytes)
        return h;
    if (wide) {
        // The bound i + 1 < n ignores an odd last byte instead of reading past the buffer.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            char16_t unit;
            std::memcpy(&unit, bytes + i, 2);
            uint32_t c = ascii_lower(unit);
            h = (h ^ (c & 0xff)) * 1099511628211ull;
            if (c > 0xff)
                h = (h ^ (c >> 8)) * 1099511628211ull;
        }
    } else {
        for (uint32_t i = 0; i < n; ++i)
            h = (h ^ ascii_lower(bytes[i])) * 1099511628211ull;
    }
    return h;
}

uint64_t markup_name_key(const String& name)
{
    // Only the selected range is hashed, with its end held to the data. An empty range gets the
    // key of an empty name.
    uint32_t a = name.range_start(), b = std::min(name.range_end(), name.byte_length());
    if (!name.data() || a >= b)
        return markup_name_key(nullptr, 0, false);
    // Start and length are rounded down to even numbers so that the units are read from their
    // first byte.
    if (name.unit_kind() == UNIT_UTF16)
        return markup_name_key(name.data() + (a & ~1u), (b - a) & ~1u, true);
    return markup_name_key(name.data() + a, b - a, false);
}

// ---------------------------------------------------------------------------
// Construction and whole-document operations

MarkupDocument::MarkupDocument()
{
    uint32_t root;
    // The record made in an empty table is the root at index 0. m_current, the fallback in node()
    // and check_structure all count on it being there.
    new_record(root);
    m_current = 0;
}

MarkupDocument::~MarkupDocument()
{
    // The document owns its filter; setting null destroys the one it holds.
    set_byte_filter(nullptr);
}

bool MarkupDocument::accept_node(Win32File*, uint32_t)
{
    return true;
}
void MarkupDocument::after_start_tag(MarkupTextWriter&, uint32_t)
{
}
void MarkupDocument::before_end_tag(Win32File*, uint32_t)
{
}
void MarkupDocument::after_end_tag(MarkupTextWriter&, uint32_t)
{
}

// Takes ownership of the filter and destroys the former one. The comparison matters: setting the
// filter already held must not destroy it while it stays in use.
void MarkupDocument::set_byte_filter(ByteFilter* filter)
{
    if (m_filter != filter)
        destroy_byte_filter(m_filter);
    m_filter = filter;
}

// The copy belongs to the caller. A second document needs such a copy, since each document
// destroys its own filter and a shared one would be destroyed twice.
ByteFilter* MarkupDocument::clone_byte_filter() const
{
    return m_filter ? copy_byte_filter(m_filter) : nullptr;
}

void MarkupDocument::empty_open()
{
    m_open.clear();
}

uint64_t MarkupDocument::open_name_key(uint32_t node) const
{
    // An element keeps its name in the text field, as only attributes use the name field. The key
    // must come from the same function as the one for a searched String, or the look-up would
    // miss.
    const MarkupNode& n = *m_nodes.at(node);
    return markup_name_key(
        m_texts.bytes(n.text), n.text.length, m_texts.unit_kind(n.text) == UNIT_UTF16);
}

int32_t MarkupDocument::find_open(const String& name)
{
    // The index is built on the first look-up after a clear, from the elements already open. The
    // hash key then finds the candidates and value_equals settles whether the name really matches,
    // so a colliding key does no harm.
    if (!m_open.indexed())
        m_open.make_index([this](uint32_t i) { return open_name_key(i); });
    return m_open.find_name(markup_name_key(name),
        [&](uint32_t node) { return value_equals(*m_nodes.at(node), name); });
}

// Drops nodes, texts and open elements and makes a new root at once, so index 0 stays usable.
// Parse mode, capture names, byte filter and error state are kept; reset() goes further.
void MarkupDocument::clear()
{
    m_nodes.empty();
    m_texts.clear();
    m_children.clear();
    m_extras.clear();
    empty_open();
    uint32_t root;
    new_record(root);
    m_current = 0;
}

void MarkupDocument::reset()
{
    // Read before clear(), which leaves just the root and would make the test false every time.
    // Storage is shrunk only after a document of more than 50 records.
    bool many = m_nodes.count() > 50;
    clear();
    if (many)
        m_nodes.shrink();
    m_parse_mode = 0;
    m_state = 0;
    m_raw_text = 0;
    m_capturing = 0;
    m_captured = NO_NODE;
    // Qualified because plain clear() here means the document's own.
    ErrorState::clear();
}

// A bad index sets the error state and yields the root, so the reference is usable in either case.
// A caller that writes through it should know the index is in range, or it changes the root.
MarkupNode& MarkupDocument::node(uint32_t index)
{
    if (index >= m_nodes.count()) {
        set_error(MARKUP_ERR_BAD_INDEX);
        return *m_nodes.at(0);
    }
    return *m_nodes.at(index);
}

// Capture names must be added after this call, as it drops them. The length mask is cleared with
// them because is_capture_name relies on the two agreeing.
void MarkupDocument::set_parse_mode(int32_t mode)
{
    m_parse_mode = mode;
    reset_parser();
    m_capture_names.clear();
    m_capture_lengths = 0;
}

void MarkupDocument::reset_parser()
{
    m_line = 1;
    m_current = 0;
    m_state = 0;
    m_raw_text = 0;
    m_capturing = 0;
    m_captured = NO_NODE;
    empty_open();
}

namespace {

// Units in a text's range, as markup_texts_equal counts them.
uint32_t range_units(const String& s)
{
    uint32_t a = s.range_start(), e = std::min(s.range_end(), s.byte_length());
    // The test e > a comes first because the difference is unsigned and would wrap for a reversed
    // range. An 8-byte UTF-16 range counts 4 units, an 8-byte range of another kind 8.
    return s.data() && e > a ? (e - a) / (s.unit_kind() == UNIT_UTF16 ? 2 : 1) : 0;
}

// A bit per length below 63; the last bit stands for every longer one.
uint64_t length_bit(uint32_t units)
{
    return uint64_t(1) << std::min<uint32_t>(units, 63);
}

} // namespace

bool MarkupDocument::add_capture_name(const String& name)
{
    // A negative index means the append failed; the mask is then left as it was.
    int32_t added = m_capture_names.append(name);
    if (added < 0)
        return false;
    // The copy's length, as the look-up below compares the copy.
    m_capture_lengths |= length_bit(range_units(*m_capture_names.at(uint32_t(added))));
    return true;
}

bool MarkupDocument::is_capture_name(const String& name) const
{
    // Asked for every start tag of a streaming parse: a name of a length no
    // held name has is refused before any is compared.
    const uint32_t n = range_units(name);
    // With the names "p" and "div" held, bits 1 and 3 are set and the mask is 10. "span" has 4
    // units and tests bit 4, value 16, so it is refused here.
    if (!(m_capture_lengths & length_bit(n)))
        return false;
    for (uint32_t i = 0; i < m_capture_names.count(); ++i) {
        const String& held = *m_capture_names.at(i);
        // The exact lengths are compared again because bit 63 is shared: names of 63 and 70 units
        // both pass the mask.
        if (range_units(held) == n && markup_names_equal(held, name))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Attributes

uint32_t MarkupDocument::find_attribute(const MarkupNode& node, const String& name) const
{
    // Attributes are child nodes, mixed with texts and elements in one child list, so each child's
    // kind is tested below. Of two attributes with the same name the first wins.
    if (node.kind != NODE_ELEMENT && node.kind != NODE_ROOT)
        return NO_NODE;
    for (uint32_t i = 0; i < node.child_count(); ++i) {
        uint32_t c = node.child(i);
        if (c >= m_nodes.count())
            continue;
        const MarkupNode& a = *m_nodes.at(c);
        if (a.kind == NODE_ATTRIBUTE && name_equals(a, name))
            return c;
    }
    return NO_NODE;
}

uint32_t MarkupDocument::attribute_index(uint32_t node, const String& name) const
{
    return find_attribute(node_unchecked(node), name);
}

bool MarkupDocument::attribute_value(
    const MarkupNode& node, const String& name, String& out, bool decode) const
{
    // The result is false both when the attribute is absent, which leaves out untouched, and when
    // decoding fails. The last argument of markup_escape gives the direction: false decodes, true
    // escapes as in set_attribute.
    uint32_t a = find_attribute(node, name);
    if (a == NO_NODE)
        return false;
    // A decoding that runs out of memory is a failed read.
    if (decode)
        return markup_escape(value_of(*m_nodes.at(a)), out, false);
    load_value(*m_nodes.at(a), out);
    return true;
}

bool MarkupDocument::get_attribute(
    uint32_t node, const String& name, String& out, bool decode) const
{
    return attribute_value(node_unchecked(node), name, out, decode);
}

bool MarkupDocument::set_attribute(
    uint32_t node, const String& name, const String& value, bool escape)
{
    uint32_t a = attribute_index(node, name);
    if (a == NO_NODE) {
        // A missing attribute is created first and gets its value below. A node index past the
        // table puts it on the root.
        a = add_attribute_node(node < m_nodes.count() ? node : 0, name);
        if (a == NO_NODE)
            return false;
    }
    MarkupNode& rec = *m_nodes.at(a);
    if (escape) {
        String escaped;
        // Escaping goes to a separate string, so a failure returns before the stored value of an
        // existing attribute is touched.
        if (!markup_escape(value, escaped, true))
            return false;
        return set_value_of(rec, escaped);
    }
    return set_value_of(rec, value);
}

bool MarkupDocument::remove_attribute(uint32_t node, const String& name)
{
    // Removes the first attribute of that name only; a duplicate would take another call. False
    // means there was none.
    uint32_t a = attribute_index(node, name);
    if (a == NO_NODE)
        return false;
    remove_node(a, false);
    return true;
}

// ---------------------------------------------------------------------------
// Children and navigation

uint32_t MarkupDocument::nth_child_element(
    const MarkupNode& node, const String& name, uint32_t n) const
{
    if (node.kind != NODE_ELEMENT && node.kind != NODE_ROOT)
        return NO_NODE;
    // Looks at direct children only, and n counts matches from 0: among the children p, td, p,
    // asking for "p" with n = 1 passes the first p, lowers n to 0 and returns the last.
    for (uint32_t i = 0; i < node.child_count(); ++i) {
        uint32_t c = node.child(i);
        if (c >= m_nodes.count())
            continue;
        const MarkupNode& e = *m_nodes.at(c);
        if (e.kind == NODE_ELEMENT && value_equals(e, name)) {
            if (n == 0)
                return c;
            --n;
        }
    }
    return NO_NODE;
}

uint32_t MarkupDocument::child_element(uint32_t node, const String& name) const
{
    return nth_child_element(node_unchecked(node), name, 0);
}

uint32_t MarkupDocument::first_element() const
{
    // Index 0 is the root, so the search starts at 1. It goes by table index, not by position in
    // the tree.
    for (uint32_t i = 1; i < m_nodes.count(); ++i)
        if (m_nodes.at(i)->kind == NODE_ELEMENT)
            return i;
    return NO_NODE;
}

uint32_t MarkupDocument::first_child(
    MarkupChildIterator& it, bool descend, uint32_t parent, int32_t kind) const
{
    // Resets the whole iterator, so one object can serve several walks. It keeps a pointer to this
    // document, which must outlive it, and a parent of NO_NODE ends the walk at once.
    it.m_doc = this;
    it.m_walked = parent;
    it.m_last = NO_NODE;
    it.m_pos = 0;
    it.m_stack.clear();
    return it.next(descend, kind);
}

uint32_t MarkupChildIterator::next(bool descend, int32_t kind)
{
    // m_walked is the node whose children are being read, m_pos the next child there, and m_stack
    // the positions to resume at in the levels above. If the root holds a and c, and a holds b, a
    // descending walk returns a, b, c: entering a pushes 1, and the root is later resumed at child
    // 1.
    if (m_walked == NO_NODE || !m_doc)
        return NO_NODE;
    for (;;) {
        const MarkupNode& w = m_doc->node_unchecked(m_walked);
        bool descended = false;
        while (m_pos < w.child_count()) {
            uint32_t c = w.child(m_pos++);
            m_last = c;
            if (!m_doc->valid(c))
                continue;
            const MarkupNode& cn = m_doc->node_unchecked(c);
            bool enter = descend && cn.kind == NODE_ELEMENT;
            if (cn.kind == kind || kind == NODE_ANY) {
                // The element is entered before it is returned, so the next call starts with its
                // children and a parent comes before its content.
                if (enter) {
                    m_stack.push_back(m_pos);
                    m_walked = c;
                    m_pos = 0;
                }
                return c;
            }
            if (enter) {
                // Continue inside the child (a loop, not a call: depth is
                // only bounded by the document).
                m_stack.push_back(m_pos);
                m_walked = c;
                m_pos = 0;
                descended = true;
                break;
            }
        }
        if (descended)
            continue;
        // No level is left above the starting parent. Setting m_walked to NO_NODE makes further
        // calls return NO_NODE too.
        if (m_stack.empty()) {
            m_last = NO_NODE;
            m_walked = NO_NODE;
            return NO_NODE;
        }
        // The way up follows the parent link rather than a saved index, so a node must not be
        // moved elsewhere while a walk is inside it.
        m_walked = w.parent;
        m_pos = m_stack.back();
        m_stack.pop_back();
        if (!m_doc->valid(m_walked)) {
            m_walked = NO_NODE;
            return NO_NODE;
        }
    }
}

bool MarkupDocument::is_inside(uint32_t node, uint32_t ancestor) const
{
    // The root is inside nothing, and a node is not inside itself, since the climb starts at its
    // parent.
    if (node == 0 || node >= m_nodes.count() || ancestor >= m_nodes.count())
        return false;
    uint32_t p = m_nodes.at(node)->parent;
    // A proper chain of parents cannot be longer than the table, so the step count ends the loop
    // even if the links form a ring.
    for (uint32_t steps = 0; p != NO_NODE && p < m_nodes.count() && steps < m_nodes.count();
         ++steps) {
        if (p == ancestor)
            return true;
        p = m_nodes.at(p)->parent;
    }
    return false;
}

void MarkupDocument::element_path_id(uint32_t element, String& out) const
{
    if (element >= m_nodes.count() || m_nodes.at(element)->kind != NODE_ELEMENT)
        return;
    // The page of the innermost name sets the encoding of the whole result, and the ancestors'
    // names are converted to it.
    int32_t first = value_code_page(*m_nodes.at(element));
    int32_t tag = first == CODEPAGE_UNKNOWN ? CODEPAGE_WINDOWS_1252 : first;
    out.set_raw(nullptr, 0, unit_kind_for_code_page(tag), tag);
    uint32_t e = element;
    // Writes name and hexadecimal index from the element outwards, leaving out the root: td at
    // index 18 inside table at index 5 gives "td_12_table_5_". The indices keep elements of the
    // same name apart.
    for (uint32_t steps = 0; e != 0 && e < m_nodes.count() && steps < m_nodes.count(); ++steps) {
        const MarkupNode& n = *m_nodes.at(e);
        out.append_converted(value_of(n));
        out.append_char('_');
        out.append_unsigned(e, 16);
        out.append_char('_');
        e = n.parent;
    }
    out.select_all();
}

// ---------------------------------------------------------------------------
// Text getters

bool MarkupDocument::element_text(const MarkupNode& node, String& out, bool decode) const
{
    if (node.kind != NODE_ELEMENT && node.kind != NODE_ROOT)
        return false;
    // Takes the first text among the direct children and stops. For an element holding "a", a
    // child element and "c" the result is "a"; inner_text joins them all. Without a text child,
    // out keeps its old value.
    for (uint32_t i = 0; i < node.child_count(); ++i) {
        uint32_t c = node.child(i);
        if (c < m_nodes.count() && m_nodes.at(c)->kind == NODE_TEXT) {
            if (decode)
                return markup_escape(value_of(*m_nodes.at(c)), out, false);
            load_value(*m_nodes.at(c), out);
            return true;
        }
    }
    return false;
}

bool MarkupDocument::element_int(const MarkupNode& node, uint32_t& out) const
{
    String t;
    if (!element_text(node, t, true))
        return false;
    // True means that a text was found, not that it was a number. Decoding comes first, so digits
    // written as character references are read as digits.
    out = t.parse_unsigned(10);
    return true;
}

bool MarkupDocument::element_date(const MarkupNode& node, DateTime& out) const
{
    String t;
    if (!element_text(node, t, true))
        return false;
    return out.parse(t);
}

bool MarkupDocument::find_text_in_element(
    uint32_t element, const String& name, String& out, bool decode)
{
    if (element >= m_nodes.count() || m_nodes.at(element)->kind != NODE_ELEMENT) {
        set_error(MARKUP_ERR_NOT_ELEMENT);
        return false;
    }
    const MarkupNode& e = *m_nodes.at(element);
    // An element without any child has neither a text nor a named child, so both look-ups below
    // can be skipped.
    if (e.child_count() == 0)
        return false;
    // The element itself is tried first when it bears the name. If it has no text of its own, the
    // search goes on to its first child element of that name.
    if (value_equals(e, name) && element_text(e, out, decode))
        return true;
    uint32_t c = nth_child_element(e, name, 0);
    if (c == NO_NODE)
        return false;
    out.make_empty();
    const MarkupNode& cn = *m_nodes.at(c);
    // The text is taken only when it is the child's sole node. For a child with mixed content the
    // call still returns true, with out empty: the element was found but has no simple text.
    if (cn.child_count() == 1 && valid(cn.child(0)) && m_nodes.at(cn.child(0))->kind == NODE_TEXT) {
        if (decode)
            return markup_escape(value_of(*m_nodes.at(cn.child(0))), out, false);
        load_value(*m_nodes.at(cn.child(0)), out);
    }
    return true;
}

void MarkupDocument::collect_text_nodes(GrowArray<uint32_t>& list, uint32_t node) const
{
    if (node >= m_nodes.count())
        return;
    int32_t k = m_nodes.at(node)->kind;
    // A text or an attribute stands for itself, so the callers can ask for any node's text. The
    // list is appended to, not cleared.
    if (k == NODE_TEXT || k == NODE_ATTRIBUTE) {
        list.append(node);
        return;
    }
    if (k != NODE_ELEMENT && k != NODE_ROOT)
        return;
    // Pre-order over elements, collecting their text children in order.
    std::vector<std::pair<uint32_t, uint32_t>> work;
    work.emplace_back(node, 0);
    while (!work.empty()) {
        // Both names refer into the last work item. Adding an item may move the storage, so that
        // is done last in the loop, after pos has been advanced.
        auto& [n, pos] = work.back();
        const MarkupNode& rec = *m_nodes.at(n);
        if (pos >= rec.child_count()) {
            work.pop_back();
            continue;
        }
        uint32_t c = rec.child(pos++);
        if (c >= m_nodes.count())
            continue;
        int32_t ck = m_nodes.at(c)->kind;
        if (ck == NODE_TEXT)
            list.append(c);
        else if (ck == NODE_ELEMENT)
            work.emplace_back(c, 0);
    }
}

bool MarkupDocument::inner_text(uint32_t node, String& out, int32_t code_page, bool decode) const
{
    GrowArray<uint32_t> list;
    collect_text_nodes(list, node);
    out.clear();
    if (list.count() == 0) {
        out.make_empty();
        return false;
    }
    // A code page of -1 means the page of the first text found; the later texts are converted to
    // it.
    int32_t tag = code_page != -1 ? code_page : value_code_page(*m_nodes.at(list.data()[0]));
    if (tag == CODEPAGE_UNKNOWN)
        tag = CODEPAGE_WINDOWS_1252;
    String joined;
    joined.set_raw(nullptr, 0, unit_kind_for_code_page(tag), tag);
    for (uint32_t i = 0; i < list.count(); ++i)
        joined.append_converted(value_of(*m_nodes.at(list.data()[i])));
    // Decoding runs once over the joined text, so a reference whose characters are spread over two
    // text nodes is whole by then.
    joined.select_all();
    bool ok = true;
    if (decode)
        ok = markup_escape(joined, out, false);
    else
        out.take(joined);
    out.select_all();
    return ok;
}

void MarkupDocument::node_text_in_code_page(
    uint32_t node, String& out, bool with_tags, int32_t code_page) const
{
    out.make_empty();
    if (node >= m_nodes.count())
        return;
    const MarkupNode& n = *m_nodes.at(node);
    if (n.kind == NODE_ELEMENT || n.kind == NODE_ROOT) {
        // With -1 an element answers in the page of its name, while the root, which has no name to
        // go by, answers in UTF-8. The page must be set on out before anything is appended, as the
        // appends convert to it.
        int32_t tag = code_page;
        if (tag == -1)
            tag = n.kind == NODE_ELEMENT ? value_code_page(n) : CODEPAGE_UTF8;
        if (tag == CODEPAGE_UNKNOWN)
            tag = CODEPAGE_WINDOWS_1252;
        out.set_raw(nullptr, 0, unit_kind_for_code_page(tag), tag);
        if (n.kind == NODE_ELEMENT) {
            append_markup(node, out, with_tags);
        } else {
            // The root has no tags of its own, so with_tags applies to each top-level element in
            // turn. Children other than texts and elements are passed over.
            for (uint32_t i = 0; i < n.child_count(); ++i) {
                uint32_t c = n.child(i);
                if (!valid(c))
                    continue;
                const MarkupNode& cn = *m_nodes.at(c);
                if (cn.kind == NODE_TEXT)
                    out.append_converted(value_of(cn));
                else if (cn.kind == NODE_ELEMENT)
                    append_markup(c, out, with_tags);
            }
        }
    } else if (n.kind != NODE_END_TAG) {
        // Other kinds give their stored value, and code_page is not consulted. An end tag leaves
        // out empty.
        load_value(n, out);
    }
    out.select_all();
}

void MarkupDocument::append_markup(uint32_t element, String& out, bool with_tags) const
{
    if (element >= m_nodes.count() || m_nodes.at(element)->kind != NODE_ELEMENT)
        return;
    auto open_tag = [&](const MarkupNode& e) {
        out.append_char('<');
        out.append_converted(value_of(e));
        // Attributes are picked out of the child list here, which is why the main loop below can
        // ignore them.
        for (uint32_t i = 0; i < e.child_count(); ++i) {
            uint32_t c = e.child(i);
            if (!valid(c) || m_nodes.at(c)->kind != NODE_ATTRIBUTE)
                continue;
            const MarkupNode& a = *m_nodes.at(c);
            out.append_char(' ');
            out.append_converted(name_of(a));
            out.append_char('=');
            String escaped;
            bool use_escaped;
            String value = value_of(a);
            // The quote depends on the value, and the call also says whether the escaped form has
            // to be written instead of the stored one.
            uint32_t q = markup_value_quote(value, escaped, use_escaped);
            out.append_char(q);
            out.append_converted(use_escaped ? escaped : value);
            out.append_char(q);
        }
        if (e.self_closing)
            out.append_char('/');
        out.append_char('>');
    };
    auto close_tag = [&](const MarkupNode& e) {
        if (e.self_closing)
            return;
        out.append_char('<');
        out.append_char('/');
        out.append_converted(value_of(e));
        out.append_char('>');
    };
    std::vector<std::pair<uint32_t, uint32_t>> work;
    if (with_tags)
        open_tag(*m_nodes.at(element));
    // Each work item holds an element and the position of its next child. The opening tag is
    // written when an element is entered, the closing tag when its children run out.
    work.emplace_back(element, 0);
    while (!work.empty()) {
        // The index is copied but pos is a reference into the work list, so it must not be used
        // after an item has been added or removed.
        uint32_t n = work.back().first;
        uint32_t& pos = work.back().second;
        const MarkupNode& rec = *m_nodes.at(n);
        if (pos >= rec.child_count()) {
            // Only the element's own tags follow with_tags: the elements
            // inside it are its content and keep theirs.
            if (with_tags || work.size() > 1)
                close_tag(rec);
            work.pop_back();
            continue;
        }
        uint32_t c = rec.child(pos++);
        if (!valid(c))
            continue;
        const MarkupNode& cn = *m_nodes.at(c);
        if (cn.kind == NODE_TEXT) {
            out.append_converted(value_of(cn));
        } else if (cn.kind == NODE_ELEMENT) {
            open_tag(cn);
            work.emplace_back(c, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// HTML head look-ups

namespace {

// Index of the first element (table order) with the given ASCII name.
uint32_t first_element_named(const MarkupDocument& doc, const char* name, uint32_t from)
{
    String key(name, CODEPAGE_UTF8);
    key.select_all();
    // The start index is included; a caller that wants the next match passes the last one plus 1.
    for (uint32_t i = from; i < doc.node_count(); ++i) {
        const MarkupNode& n = doc.node_unchecked(i);
        if (n.kind == NODE_ELEMENT && doc.value_equals(n, key))
            return i;
    }
    return NO_NODE;
}

String ascii_text(const char* s)
{
    String t(s, CODEPAGE_UTF8);
    t.select_all();
    return t;
}

} // namespace

bool MarkupDocument::base_href(String& out) const
{
    // Only the first base element counts: if it has no href the result is false, even when a later
    // one has it.
    uint32_t b = first_element_named(*this, "base", 1);
    if (b == NO_NODE)
        return false;
    String value;
    if (!attribute_value(*m_nodes.at(b), ascii_text("href"), value, false))
        return false;
    value.reset_cursor();
    value.select_all();
    value.set_cursor(NO_POSITION, 1);
    value.scan_word();
    String word = value;
    // The result is converted to UTF-16 whatever the page of the document.
    word.to_utf16();
    out.take(word);
    out.select_all();
    return true;
}

bool MarkupDocument::meta_refresh(uint32_t& seconds, String& url) const
{
    String http_equiv = ascii_text("http-equiv"), content = ascii_text("content"),
           refresh = ascii_text("refresh");
    for (uint32_t m = first_element_named(*this, "meta", 1); m != NO_NODE;
         m = first_element_named(*this, "meta", m + 1)) {
        String he, value;
        // An element lacking either attribute is skipped, and so is one with another http-equiv
        // word; the first match decides. When none matches, seconds and url are left as they were.
        if (!attribute_value(*m_nodes.at(m), http_equiv, he, false)
            || !attribute_value(*m_nodes.at(m), content, value, false))
            continue;
        he.set_cursor(NO_POSITION, 1);
        he.scan_word();
        if (!markup_names_equal(he, refresh))
            continue;
        // "5; url=next.html": seconds, ';', a name, '=', then the URL.
        value.set_cursor(NO_POSITION, 1);
        value.skip_blanks();
        value.scan_digits();
        // Content that does not begin with digits counts as 0 seconds.
        seconds = value.range_empty() ? 0 : value.parse_unsigned(10);
        value.cursor_to_range_end();
        value.skip_blanks();
        value.next();
        value.skip_blanks();
        value.scan_name(false);
        value.cursor_to_range_end();
        value.next();
        // For "5; url=next.html" in an 8-bit text the cursor has passed "5", ';', the blank, "url"
        // and '=', so start is 7. With "5" alone nothing is left: start is held to the length and
        // url comes out empty.
        uint32_t start = value.cursor();
        if (start == NO_POSITION || start > value.byte_length())
            start = value.byte_length();
        value.set_range(start, value.byte_length());
        url = value;
        url.select_all();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Blank subtrees and the structure check

bool MarkupDocument::mark_blank_subtree(uint32_t node)
{
    // Nothing there counts as blank, so it cannot make a caller treat its surroundings as filled.
    if (node >= m_nodes.count())
        return true;
    // Post-order: a frame's result is the AND of its children's results.
    struct Frame {
        uint32_t n, pos;
        bool blank;
    };
    // Judges a node without children of its own and tells elements apart through is_leaf. An
    // attribute is judged by its name alone, so one with a name keeps its element from being blank
    // even if its value is empty. A blank text counts as blank but gets no mark itself.
    auto leaf_blank = [&](uint32_t n, bool& is_leaf) -> bool {
        MarkupNode& rec = *m_nodes.at(n);
        is_leaf = true;
        switch (rec.kind) {
        case NODE_TEXT:
        case NODE_DECLARATION:
            return markup_is_blank(value_of(rec));
        case NODE_ATTRIBUTE:
            if (markup_is_blank(name_of(rec))) {
                rec.mark = MARK_SKIP;
                return true;
            }
            return false;
        case NODE_ELEMENT:
        case NODE_ROOT:
            is_leaf = false;
            return true;
        default:
            return true;
        }
    };
    bool leaf;
    bool b = leaf_blank(node, leaf);
    if (leaf)
        return b;
    std::vector<Frame> work {{node, 0, true}};
    bool last = true;
    while (!work.empty()) {
        Frame& f = work.back();
        MarkupNode& rec = *m_nodes.at(f.n);
        if (f.pos >= rec.child_count()) {
            // Copied out because the frame is gone after pop_back, while the parent's frame still
            // needs the result.
            last = f.blank;
            // A blank element is marked even inside one that is not: in a p holding a b with one
            // space and then the text "x", b is marked and p is not. An element without children
            // is blank as well. Marks are only set here, not taken back.
            if (last)
                rec.mark = MARK_SKIP;
            work.pop_back();
            if (!work.empty())
                work.back().blank = work.back().blank && last;
            continue;
        }
        // The position moves on before a child frame is pushed, since the push may move the list
        // and leave f pointing at old storage.
        uint32_t c = rec.child(f.pos++);
        if (c >= m_nodes.count())
            continue;
        bool cb = leaf_blank(c, leaf);
        if (leaf)
            f.blank = f.blank && cb;
        else
            work.push_back({c, 0, true});
    }
    return last;
}

uint32_t MarkupDocument::check_structure()
{
    uint32_t count = m_nodes.count();
    const MarkupNode& root = *m_nodes.at(0);
    // Problems are recorded in the error state and the check goes on; it repairs nothing. The
    // returned value is the number of records, not of problems.
    if (root.kind != NODE_ROOT || root.parent != NO_NODE)
        set_error(MARKUP_ERR_STRUCTURE);
    for (uint32_t i = 1; i < count; ++i) {
        const MarkupNode& n = *m_nodes.at(i);
        if ((n.kind == NODE_TEXT || n.kind == NODE_DECLARATION || n.kind == NODE_ATTRIBUTE
                || n.kind == NODE_END_TAG)
            && n.child_count() != 0)
            set_error(MARKUP_ERR_STRUCTURE);
        if (n.kind == NODE_ROOT)
            set_error(MARKUP_ERR_STRUCTURE);
        // A removed record keeps its texts (a removed attribute its name).
        if (n.kind == NODE_DELETED)
            continue;
        if (n.kind != NODE_ATTRIBUTE && n.name().length != 0)
            set_error(MARKUP_ERR_STRUCTURE);
        // The record is left at this point because its parent index could not be used for the
        // look-up that follows.
        if (n.parent >= count) {
            set_error(MARKUP_ERR_STRUCTURE);
            continue;
        }
        int32_t pk = m_nodes.at(n.parent)->kind;
        // A deleted parent is accepted, so records still linked to a removed element do not count
        // as damage.
        if (pk != NODE_ELEMENT && pk != NODE_ROOT && pk != NODE_DELETED)
            set_error(MARKUP_ERR_STRUCTURE);
    }
    return count;
}

} // namespace quil
