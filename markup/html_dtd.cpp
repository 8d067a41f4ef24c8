// The HTML element table and the tree repair it drives: implied containers,
// implicit closing, dropped tags and the end-of-input closing. Costs of
// placing an element are memoised per open element, and exclusions and end
// tag look-ups are kept per depth, so that deep tag soup costs time linear in
// its size and never recurses on the C++ stack in proportion to its depth.
#include "markup/html_dtd.h"

#include <algorithm>
#include <cstring>

#include "markup/markup_document.h"
#include "markup/markup_support.h"

namespace quil {

namespace {

// Lower-case ASCII key of a name's range; empty when it holds anything else.
std::string ascii_key(const String& name)
{
    std::string key;
    // An empty or unset range gives an empty key, which look-ups treat as no match.
    uint32_t a = name.range_start(), b = std::min(name.range_end(), name.byte_length());
    if (!name.data() || a >= b)
        return key;
    if (name.unit_kind() == UNIT_UTF16) {
        const uint8_t* p = name.data() + a;
        for (uint32_t i = 0; i + 1 < b - a + 1 && i + 1 <= b - a; i += 2) {
            char16_t c;
            std::memcpy(&c, p + i, 2);
            // A NUL or non-ASCII character rejects the whole name instead of cutting it short, so
            // a name with a declared element as its prefix does not match that element.
            if (c == 0 || c > 0x7f)
                return std::string();
            key.push_back(char(ascii_lower(c)));
        }
    } else {
        for (uint32_t i = a; i < b; ++i) {
            uint8_t c = name.data()[i];
            if (c == 0 || c > 0x7f)
                return std::string();
            key.push_back(char(ascii_lower(c)));
        }
    }
    return key;
}

// Adds steps to a cost without leaving the two special values: an impossible cost stays
// impossible, and a sum that would reach COST_DROP is held there. Adding 1 to COST_DROP therefore
// gives COST_DROP again, and the drop verdict survives on its way up through the implied parents
// and closings that add to it.
int32_t add_cost(int32_t cost, int32_t n)
{
    if (cost == HtmlDtd::COST_IMPOSSIBLE)
        return cost;
    if (cost >= HtmlDtd::COST_DROP - n)
        return HtmlDtd::COST_DROP;
    return cost + n;
}

// The cheaper possible way wins, closing on a tie.
int32_t cheaper(int32_t imply, int32_t close)
{
    // COST_IMPOSSIBLE is a marker and not a large number, so it has to be ruled out on both sides
    // before the two costs can be compared.
    if (close == HtmlDtd::COST_IMPOSSIBLE)
        return imply;
    if (imply == HtmlDtd::COST_IMPOSSIBLE)
        return close;
    return close <= imply ? close : imply;
}

} // namespace

// ---------------------------------------------------------------------------
// Declarations and groups

ElementDecl::~ElementDecl()
{
    // The content items belong to the declaration; the elements and groups they point to do not
    // and are left alone.
    for (uint32_t i = 0; i < content.count(); ++i)
        delete content.data()[i];
}

// Records the child and, when this element's start tag may be implied, also makes this element the
// child's implied parent. The last such container to be added wins, so the order of the model
// calls in build_tables matters. An exclusion leaves the implied parent unchanged.
void ElementDecl::add_child(ElementDecl* child, int32_t occurrence)
{
    auto* item = new ContentItem {child, nullptr, occurrence};
    content.append(item);
    if (start_implied && occurrence > OCCURS_EXCLUDED)
        child->implied_parent = this;
}

// Works as add_child for every member of the group. The implied parent is written to the members
// present at this moment, so a group has to be filled before it is handed over; the matrix, by
// contrast, is read from the group later, in finalize().
void ElementDecl::add_group(EntityGroup* g, int32_t occurrence)
{
    auto* item = new ContentItem {nullptr, g, occurrence};
    content.append(item);
    if (start_implied && occurrence > OCCURS_EXCLUDED)
        g->set_implied_parent(this);
}

EntityGroup::EntityGroup(const char* group_name)
    : name(group_name, CODEPAGE_ASCII7)
    , m_key(group_name)
{
    name.select_all();
}

// Visits the group's own members and then those of its nested groups, the last nested group first.
// A member reachable by two paths is visited twice, so callbacks must tolerate repeats.
template <class Fn> void EntityGroup::for_each_member(Fn&& fn) const
{
    // Groups nest only a few levels; a work list keeps it flat anyway.
    std::vector<const EntityGroup*> work {this};
    // Limits the walk to 4096 groups, so that groups nested in a circle still come to an end.
    size_t guard = 0;
    while (!work.empty() && guard++ < 4096) {
        const EntityGroup* g = work.back();
        work.pop_back();
        for (uint32_t i = 0; i < g->members.count(); ++i)
            fn(g->members.data()[i]);
        for (uint32_t i = 0; i < g->groups.count(); ++i)
            work.push_back(g->groups.data()[i]);
    }
}

bool EntityGroup::contains(const ElementDecl* e) const
{
    bool found = false;
    for_each_member([&](ElementDecl* m) { found = found || m == e; });
    return found;
}

void EntityGroup::set_implied_parent(ElementDecl* parent)
{
    for_each_member([&](ElementDecl* m) { m->implied_parent = parent; });
}

// ---------------------------------------------------------------------------
// HtmlDtd

HtmlDtd::HtmlDtd(bool autocomplete)
    : m_autocomplete(autocomplete)
{
    // These two are declared before any element, which gives them the numbers 0 and 1 in every
    // table.
    m_cdata = declare("#cdata", true, true, true);
    m_pcdata = declare("#pcdata", true, true, true);
}

HtmlDtd::~HtmlDtd() = default;

void HtmlDtd::build()
{
    finalize();
}

// The basic rule looks at the open element alone: it yields when its end tag may be omitted,
// whatever the other element is. A null element, meaning an unknown one, yields too.
bool HtmlDtd::may_close(const ElementDecl* open, const ElementDecl*, bool) const
{
    return !open || open->end_optional;
}

// Registers an element under its exact name and gives it the next number. Numbers index m_elements
// and the matrix, so all declarations must come before finalize(), which empties m_building and
// would make the count start again. Names must be given in lower case, because find_element folds
// what it looks for. Declaring a name twice leaves the index pointing at the later one.
ElementDecl* HtmlDtd::declare(const char* name, bool start_implied, bool end_optional, bool empty)
{
    auto decl = std::make_unique<ElementDecl>();
    decl->name = String(name, CODEPAGE_ASCII7);
    decl->name.select_all();
    decl->key = name;
    decl->number = int32_t(m_building.size());
    decl->start_implied = start_implied;
    // An empty element has no content to close after, so its end tag counts as optional whatever
    // the caller passed.
    decl->end_optional = end_optional || empty;
    decl->empty = empty;
    ElementDecl* raw = decl.get();
    m_index[decl->key] = raw;
    m_building.push_back(std::move(decl));
    return raw;
}

EntityGroup* HtmlDtd::add_entity_group(const char* name)
{
    // Each group is held through its own allocation, so the returned pointer stays good while more
    // groups are added.
    m_groups.push_back(std::make_unique<EntityGroup>(name));
    return m_groups.back().get();
}

EntityGroup* HtmlDtd::group(const char* name) const
{
    for (auto& g : m_groups)
        if (std::strcmp(reinterpret_cast<const char*>(g->name.data()), name) == 0
            && g->name.byte_length() == std::strlen(name))
            return g.get();
    return nullptr;
}

// Matches the name exactly as given, without folding; callers building the tables pass lower-case
// names.
ElementDecl* HtmlDtd::element(const char* name) const
{
    auto it = m_index.find(name);
    return it == m_index.end() ? nullptr : it->second;
}

// Finds the declaration for the selected range of a document name, ignoring ASCII case. Up to 32
// characters are folded on the stack; a longer name goes through ascii_key. A wide "TD" is 4
// bytes, counts as 2 characters and is looked up as "td".
const ElementDecl* HtmlDtd::find_element(const String& name) const
{
    // Element names are short: folded on the stack as ascii_key folds them.
    uint32_t a = name.range_start(), b = std::min(name.range_end(), name.byte_length());
    bool wide = name.unit_kind() == UNIT_UTF16;
    char folded[32];
    if (name.data() && a < b && (wide ? (b - a) / 2 : b - a) <= sizeof folded) {
        const uint8_t* p = name.data() + a;
        uint32_t n = 0;
        for (uint32_t i = 0; i < b - a;) {
            uint32_t c;
            if (wide) {
                // An odd byte at the end of a wide name is half a character and is ignored.
                if (i + 2 > b - a)
                    break;
                char16_t u;
                std::memcpy(&u, p + i, 2);
                c = u;
                i += 2;
            } else {
                c = p[i++];
            }
            if (c == 0 || c > 0x7f)
                return nullptr;
            folded[n++] = char(ascii_lower(c));
        }
        if (n == 0)
            return nullptr;
        auto it = m_index.find(std::string_view(folded, n));
        return it == m_index.end() ? nullptr : it->second;
    }
    std::string key = ascii_key(name);
    if (key.empty())
        return nullptr;
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : it->second;
}

const ElementDecl* HtmlDtd::find_element(const char* name) const
{
    std::string key;
    for (const char* p = name; *p; ++p)
        key.push_back(char(ascii_lower(uint8_t(*p))));
    auto it = m_index.find(key);
    return it == m_index.end() ? nullptr : it->second;
}

// Numbers outside the table give null. That covers the -1 that add_node stores for unknown
// elements, so callers can pass stored numbers unchecked.
const ElementDecl* HtmlDtd::element_by_number(int32_t number) const
{
    if (number < 0 || uint32_t(number) >= m_count)
        return nullptr;
    return m_elements[size_t(number)].get();
}

// Rows are containers and columns are what they contain. With 93 elements, container 13 and
// contained 5 read entry 13 * 93 + 5 = 1214. A null element, or a table not yet finalized, reads
// as 0.
int32_t HtmlDtd::cell(const ElementDecl* container, const ElementDecl* contained) const
{
    if (!container || !contained || m_count == 0)
        return 0;
    return m_matrix[size_t(container->number) * m_count + size_t(contained->number)];
}

// Changes one cell by hand after finalize(). The exclusion lists and masks are derived from the
// matrix and are not updated here, so rebuild_exclusions() has to follow. Before finalize() the
// call does nothing.
void HtmlDtd::set_cell(const ElementDecl* container, const ElementDecl* contained, int32_t code)
{
    if (container && contained && m_count)
        m_matrix[size_t(container->number) * m_count + size_t(contained->number)] = code;
}

// Turns the declarations into the form used at run time: it moves them to m_elements, finds the
// root, expands the content models into the matrix and derives the exclusions. Later changes to a
// content model do not reach the matrix.
void HtmlDtd::finalize()
{
    for (auto& d : m_building)
        m_elements.push_back(std::move(d));
    m_building.clear();
    m_count = uint32_t(m_elements.size());
    // Whatever appears in some content model, even as an exclusion, cannot be the root, so its
    // mark is cleared. Of the elements still marked, the one with the highest number becomes the
    // root; if none is left, m_root stays null.
    for (auto& e : m_elements) {
        for (uint32_t i = 0; i < e->content.count(); ++i) {
            const ContentItem* item = e->content.data()[i];
            if (item->element)
                item->element->root_mark = 0;
            if (item->group)
                item->group->for_each_member([](ElementDecl* m) { m->root_mark = 0; });
        }
    }
    m_root = nullptr;
    for (auto& e : m_elements)
        if (e->root_mark)
            m_root = e.get();
    m_matrix.assign(size_t(m_count) * m_count, 0);
    for (auto& e : m_elements) {
        int32_t* row = &m_matrix[size_t(e->number) * m_count];
        for (uint32_t i = 0; i < e->content.count(); ++i) {
            const ContentItem* item = e->content.data()[i];
            auto write = [&](ElementDecl* m) {
                // An exclusion sticks, whichever order the items come in; among other codes the
                // last item wins. In fieldset, #pcdata is first written as OCCURS_ONE and then as
                // OCCURS_ANY by the flow group, while in "a" the exclusion of "a" replaces the
                // code from the inline group.
                if (row[m->number] != OCCURS_EXCLUDED)
                    row[m->number] = item->occurrence;
            };
            if (item->element)
                write(item->element);
            if (item->group)
                item->group->for_each_member(write);
        }
    }
    rebuild_exclusions();
}

// Derives each container's excluded elements as a list of numbers and as a 128-bit mask. Number 70
// is bit 6 of word 1. Numbers from 128 up have no bit, which is why excluded_at walks the open
// elements in larger tables.
void HtmlDtd::rebuild_exclusions()
{
    m_excludes.assign(m_count, {});
    m_excl_mask.assign(m_count, {0, 0});
    for (uint32_t c = 0; c < m_count; ++c)
        for (uint32_t x = 0; x < m_count; ++x)
            if (m_matrix[size_t(c) * m_count + x] == OCCURS_EXCLUDED) {
                m_excludes[c].push_back(int32_t(x));
                if (x < 128)
                    m_excl_mask[c][x >> 6] |= uint64_t(1) << (x & 63);
            }
}

// ---------------------------------------------------------------------------
// Costing

const ElementDecl* HtmlDtd::decl_of(MarkupDocument& doc, uint32_t node) const
{
    return element_by_number(doc.counter_slot(node));
}

// The memo entries hold element numbers and costs that mean something just for the table that
// wrote them. When another table takes over the same document, each entry is cleared before use.
void HtmlDtd::sync_owner(MarkupDocument& doc)
{
    MarkupOpenStack& open = doc.open_stack();
    if (open.memo_owner == this)
        return;
    for (uint32_t d = 0; d < open.size(); ++d) {
        open.memo(d).excl_valid = 0;
        open.memo(d).memo_count = 0;
    }
    open.memo_owner = this;
}

// Tells whether any open element from the outermost down to depth excludes e. An exclusion reaches
// through everything nested inside its container, so the mask of a depth is the mask of the depth
// above it joined with the element's own. The element e must not be null.
bool HtmlDtd::excluded_at(MarkupDocument& doc, int32_t depth, const ElementDecl* e)
{
    MarkupOpenStack& open = doc.open_stack();
    if (m_count > 128) {
        // Too many elements for the per-depth masks: walk.
        for (int32_t k = 0; k <= depth; ++k)
            if (cell(decl_of(doc, open.at(uint32_t(k))), e) == OCCURS_EXCLUDED)
                return true;
        return false;
    }
    // Steps back to the nearest depth whose mask is still valid and fills in the masks from there
    // up, so repeated questions about a deep stack do not walk it again.
    int32_t k = depth;
    while (k >= 0 && !open.memo(uint32_t(k)).excl_valid)
        --k;
    for (int32_t j = k + 1; j <= depth; ++j) {
        MarkupOpenMemo& en = open.memo(uint32_t(j));
        en.excluded[0] = j > 0 ? open.memo(uint32_t(j - 1)).excluded[0] : 0;
        en.excluded[1] = j > 0 ? open.memo(uint32_t(j - 1)).excluded[1] : 0;
        const ElementDecl* x = decl_of(doc, open.at(uint32_t(j)));
        // An unknown element excludes nothing itself but passes on what its ancestors exclude.
        if (x) {
            en.excluded[0] |= m_excl_mask[size_t(x->number)][0];
            en.excluded[1] |= m_excl_mask[size_t(x->number)][1];
        }
        en.excl_valid = 1;
    }
    uint32_t n = uint32_t(e->number);
    return (open.memo(uint32_t(depth)).excluded[n >> 6] >> (n & 63)) & 1;
}

// Gives the code for placing e directly inside the open element at depth. Exclusions are checked
// first and override the container's own model: with form, div open, the div's flow content would
// take another form, but the outer form excludes it. An unknown container takes anything that is
// not excluded. A null element or a depth outside the stack gives 0.
int32_t HtmlDtd::relation(MarkupDocument& doc, int32_t depth, const ElementDecl* e)
{
    if (!e || depth < 0 || uint32_t(depth) >= doc.open_count())
        return 0;
    sync_owner(doc);
    if (excluded_at(doc, depth, e))
        return OCCURS_EXCLUDED;
    const ElementDecl* x = decl_of(doc, doc.open_at(uint32_t(depth)));
    if (!x)
        return OCCURS_ANY;
    return cell(x, e);
}

// Prices placing e with nothing open, by counting the containers that must be implied up to the
// root. A p needs body and then html, which makes 2. A chain that ends before the root is
// impossible, and without autocompletion e costs nothing wherever it belongs.
int32_t HtmlDtd::cost_no_open(const ElementDecl* e) const
{
    int32_t add = 0;
    // No chain without a loop is longer than the table, so the guard ends a circular chain of
    // implied parents as impossible.
    for (uint32_t guard = 0; e && guard <= m_count; ++guard) {
        if (e == m_root || !m_autocomplete)
            return add;
        if (!e->implied_parent)
            return COST_IMPOSSIBLE;
        e = e->implied_parent;
        add = add_cost(add, 1);
    }
    return COST_IMPOSSIBLE;
}

// How the open element at depth may give way to e by closing: 1 (close it,
// one more closing), 0 (its end tag was seen: close it for free), -1 (not).
int32_t HtmlDtd::close_mode(
    MarkupDocument& doc, uint32_t node, const ElementDecl* x, const ElementDecl* e)
{
    // An element that excludes itself gives way to a second one of its kind even though its end
    // tag is required: a new "a" closes the open "a".
    if (may_close(x, e, true) || (x == e && cell(e, e) == OCCURS_EXCLUDED))
        return 1;
    if (doc.query_step(node) != 0)
        return 0;
    return -1;
}

// Gives the least number of implied openings and closings that lets e stand at depth, or COST_DROP
// or COST_IMPOSSIBLE. It changes nothing in the tree; make_room carries out the steps. With table
// on top, a td costs 1: its implied parent tr fits into the table at cost 0, and the table does
// not yield to a td.
int32_t HtmlDtd::closings_needed(MarkupDocument& doc, int32_t depth, const ElementDecl* e)
{
    if (!e)
        return COST_IMPOSSIBLE;
    if (depth < 0)
        return cost_no_open(e);
    // A depth past the end means the top. With an empty stack this gives -1, which the loop prices
    // with cost_no_open.
    if (uint32_t(depth) >= doc.open_count())
        depth = int32_t(doc.open_count()) - 1;
    sync_owner(doc);
    MarkupOpenStack& open = doc.open_stack();

    auto memo_get = [&](int32_t d, const ElementDecl* el, int32_t& out) {
        const MarkupOpenMemo& en = open.memo(uint32_t(d));
        uint32_t n = en.memo_count < 6 ? en.memo_count : 6;
        for (uint32_t i = 0; i < n; ++i)
            if (en.memo_elem[i] == el->number) {
                out = en.memo_cost[i];
                return true;
            }
        return false;
    };
    // The first six costs of a depth fill the slots in order; after that the element's number
    // picks the slot to overwrite, so number 20 replaces slot 2. A lost entry costs a new
    // computation, not a wrong answer.
    auto memo_put = [&](int32_t d, const ElementDecl* el, int32_t cost) {
        MarkupOpenMemo& en = open.memo(uint32_t(d));
        uint32_t slot = en.memo_count < 6 ? en.memo_count : uint32_t(el->number) % 6;
        en.memo_elem[slot] = el->number;
        en.memo_cost[slot] = cost;
        if (en.memo_count < 6)
            ++en.memo_count;
    };

    // Explicit evaluation stack: each frame waits first for the cost of its
    // implied parent at the same depth, then for its own cost one level down.
    struct Frame {
        int32_t d;
        const ElementDecl* e;
        int stage;
        bool can_imply;
        int32_t imply;
        int32_t mode;
    };
    // The stack is kept for the next call: one element opened costs no
    // allocation (the walk never calls itself).
    static thread_local std::vector<Frame> st;
    st.clear();
    st.push_back({depth, e, 0, false, COST_IMPOSSIBLE, -1});
    // Carries the cost of the frame that finished last to the frame below, which reads it in its
    // next stage.
    int32_t ret = 0;
    while (!st.empty()) {
        // The reference dies when a frame is pushed, since the vector may move. Each stage
        // therefore stores what it needs in f first, builds the child as a local copy, and goes
        // straight to the next turn after the push.
        Frame& f = st.back();
        if (f.stage == 0) {
            if (f.d < 0) {
                ret = cost_no_open(f.e);
                st.pop_back();
                continue;
            }
            int32_t cached;
            if (memo_get(f.d, f.e, cached)) {
                ret = cached;
                st.pop_back();
                continue;
            }
            uint32_t node = open.at(uint32_t(f.d));
            const ElementDecl* x = decl_of(doc, node);
            // The drop cell comes first: as a code it would count as allowed.
            if (x && cell(x, f.e) == OCCURS_DROP) {
                memo_put(f.d, f.e, COST_DROP);
                ret = COST_DROP;
                st.pop_back();
                continue;
            }
            int32_t rel = x ? relation(doc, f.d, f.e) : OCCURS_ANY;
            if (!x || rel >= OCCURS_ONE) {
                memo_put(f.d, f.e, 0);
                ret = 0;
                st.pop_back();
                continue;
            }
            // Implying a container helps when e is merely not allowed here. It cannot help against
            // an exclusion, which would reach through the new container as well, so then closing
            // is the one way left.
            f.can_imply = rel == OCCURS_NOT_ALLOWED && m_autocomplete && f.e->implied_parent;
            f.stage = 1;
            if (f.can_imply) {
                // The implied parent is priced at the same depth, because it would be opened
                // inside the element now on top.
                Frame child {f.d, f.e->implied_parent, 0, false, COST_IMPOSSIBLE, -1};
                st.push_back(child);
            } else {
                ret = COST_IMPOSSIBLE;
            }
            continue;
        }
        if (f.stage == 1) {
            f.imply = f.can_imply ? add_cost(ret, 1) : COST_IMPOSSIBLE;
            uint32_t node = open.at(uint32_t(f.d));
            f.mode = close_mode(doc, node, decl_of(doc, node), f.e);
            f.stage = 2;
            if (f.mode >= 0) {
                // If the element at this depth closes, e has to find its place one level further
                // out; at depth -1 nothing is open any more.
                Frame child {f.d - 1, f.e, 0, false, COST_IMPOSSIBLE, -1};
                st.push_back(child);
            }
            continue;
        }
        int32_t close = f.mode >= 0 ? add_cost(ret, f.mode) : COST_IMPOSSIBLE;
        int32_t result = cheaper(f.imply, close);
        memo_put(f.d, f.e, result);
        ret = result;
        st.pop_back();
    }
    return ret;
}

// ---------------------------------------------------------------------------
// Tree repair

int8_t HtmlDtd::refusal_class(const ElementDecl* decl) const
{
    if (!m_level_rule || !decl || decl->end_optional)
        return -1;
    if (decl == m_table)
        return 4;
    return int8_t(decl->level > 3 ? 3 : decl->level);
}

// Creates the element's node, hangs it under the innermost open element, or under node 0 when none
// is open, and makes it the new top. Either name or decl must be given: an unknown element has
// just a name, an implied one just a declaration.
uint32_t HtmlDtd::add_node(MarkupDocument& doc, const ElementDecl* decl, const String* name,
    uint32_t start_offset, uint32_t name_end)
{
    uint32_t parent = doc.open_count() ? doc.open_top() : 0;
    uint32_t index;
    MarkupNode* n = doc.new_record(index);
    if (!n)
        return NO_NODE;
    n->kind = NODE_ELEMENT;
    if (!doc.set_value_of(*n, name ? *name : decl->name)) {
        // Takes back the record just made, so a failure leaves no half-filled node behind.
        doc.m_nodes.drop_back(1);
        return NO_NODE;
    }
    doc.set_counter_slot(index, decl ? decl->number : -1);
    doc.set_query_step(index, 0);
    n->self_closing = decl && decl->empty;
    n->line = int32_t(doc.line());
    n->start_offset = start_offset;
    n->end_offset = name_end;
    n->parent = parent;
    // The node is pushed on the open stack after it is linked, so a failed link leaves the stack
    // as it was.
    if (!doc.append_child(parent, index)) {
        doc.m_nodes.drop_back(1);
        return NO_NODE;
    }
    doc.push_open(index, decl ? decl->number : -1, refusal_class(decl));
    return index;
}

void HtmlDtd::report_unclosed(
    MarkupDocument& doc, uint32_t node, const ElementDecl* decl, bool at_end)
{
    (void)node;
    (void)at_end;
    // Leaving out a required end tag is an error. For an optional one, or an unknown element, it
    // is noted as a condition.
    if (decl && !decl->end_optional)
        doc.set_error(DTD_ERR_END_TAG_MISSING);
    else
        doc.set_condition(DTD_COND_CLOSED_IMPLICITLY);
}

// Closes the innermost open element; the stack must not be empty. With NO_POSITION the node keeps
// the end offset it had, which add_node set to the end of its start tag.
void HtmlDtd::close_top(MarkupDocument& doc, uint32_t end_offset)
{
    MarkupNode& n = doc.node_unchecked(doc.open_top());
    n.closed = 1;
    if (end_offset != NO_POSITION)
        n.end_offset = end_offset;
    doc.pop_open();
}

// Opens the implied parent of e, which must exist, after making room for that parent in turn. This
// and make_room call each other, but each round moves one step up the implied parents, so the
// nesting follows that short chain and not the depth of the document. The implied node covers no
// text: it starts and ends at offset.
void HtmlDtd::imply(MarkupDocument& doc, const ElementDecl* e, uint32_t offset)
{
    const ElementDecl* p = e->implied_parent;
    make_room(doc, p, offset);
    doc.set_condition(DTD_COND_IMPLIED);
    add_node(doc, p, nullptr, offset, offset);
}

// Closes and implies elements until the top of the stack can take e, following at each step the
// cheaper way that closings_needed has priced. Its choices must match that function's, or the
// steps taken would differ from the cost the caller decided on. It does not add e itself.
void HtmlDtd::make_room(MarkupDocument& doc, const ElementDecl* e, uint32_t offset)
{
    // Each turn that goes on closes one element, so the number of nodes bounds the loop.
    for (uint32_t guard = 0; guard <= doc.node_count() + 1; ++guard) {
        // With nothing open, the root goes in directly, and other elements have their chain of
        // parents implied first. Without such a chain, e is left to stand on its own.
        if (doc.open_count() == 0) {
            if (e != m_root && m_autocomplete && e->implied_parent
                && cost_no_open(e->implied_parent) != COST_IMPOSSIBLE)
                imply(doc, e, offset);
            return;
        }
        int32_t d = int32_t(doc.open_count()) - 1;
        uint32_t top = doc.open_top();
        const ElementDecl* t = decl_of(doc, top);
        int32_t rel = t ? relation(doc, d, e) : OCCURS_ANY;
        if (!t || rel >= OCCURS_ONE)
            return;
        int32_t implying = COST_IMPOSSIBLE;
        if (rel == OCCURS_NOT_ALLOWED && m_autocomplete && e->implied_parent)
            implying = add_cost(closings_needed(doc, d, e->implied_parent), 1);
        int32_t mode = close_mode(doc, top, t, e);
        int32_t closing
            = mode >= 0 ? add_cost(closings_needed(doc, d - 1, e), mode) : COST_IMPOSSIBLE;
        // On a tie the element is closed and nothing is implied, as in cheaper(). After implying,
        // the new parent is on top and takes e directly, so the work is done.
        if (implying != COST_IMPOSSIBLE && (closing == COST_IMPOSSIBLE || closing > implying)) {
            imply(doc, e, offset);
            return;
        }
        if (closing == COST_IMPOSSIBLE)
            return;
        // An element whose end tag was already seen is not reported as unclosed when it finally
        // goes.
        if (doc.query_step(top) == 0)
            report_unclosed(doc, top, t, false);
        close_top(doc, offset);
    }
}

// Handles a start tag: prices the place, then drops the tag, repairs the tree or records an error,
// and adds the node. The result is true when the element's content is nothing but #cdata, as for
// script and style, and false for all others, dropped tags included.
bool HtmlDtd::open_element(MarkupDocument& doc, const String& tag_name, uint32_t start_offset)
{
    if (m_count == 0)
        return false;
    const ElementDecl* e = find_element(tag_name);
    uint32_t start = start_offset == NO_POSITION ? tag_name.range_start() : start_offset;
    int32_t cost = COST_IMPOSSIBLE;
    if (e)
        cost = doc.open_count() ? closings_needed(doc, int32_t(doc.open_count()) - 1, e)
                                : cost_no_open(e);
    // A dropped tag leaves no trace: no node, no error, and the open elements stay as they are.
    // This is what happens to a div directly inside a table or tr.
    if (cost >= COST_DROP)
        return false;
    // An unknown or unplaceable element is kept all the same: it is added under the current top
    // with an error set, and nothing is closed to make room.
    if (cost == COST_IMPOSSIBLE)
        doc.set_error(e ? DTD_ERR_CANNOT_PLACE : DTD_ERR_UNKNOWN_ELEMENT);
    else
        make_room(doc, e, start);
    add_node(doc, e, &tag_name, start, tag_name.range_end());
    return e && e->content.count() == 1 && e->content.data()[0]->element == m_cdata
        && e->content.data()[0]->occurrence >= OCCURS_ONE;
}

bool HtmlDtd::refuses(const ElementDecl* open, const ElementDecl* other) const
{
    return open && !may_close(open, other, false);
}

// Tells whether an element opened inside the one at found refuses to be closed by the end tag of
// e. Without the level rule every element in between is asked through may_close. With it, the
// depths kept per class answer the same question without walking the stack.
bool HtmlDtd::end_tag_blocked(MarkupDocument& doc, int32_t found, const ElementDecl* e)
{
    MarkupOpenStack& open = doc.open_stack();
    if (!m_level_rule) {
        for (int32_t k = int32_t(open.size()) - 1; k > found; --k) {
            uint32_t node = open.at(uint32_t(k));
            const ElementDecl* x = decl_of(doc, node);
            if (x && doc.query_step(node) == 0 && refuses(x, e))
                return true;
        }
        return false;
    }
    // Under the level rule only known elements whose end tag may not be
    // omitted can refuse; they are kept per level (and table apart).
    bool classes[5] = {false, false, false, false, false};
    // These classes restate StandardHtmlDtd::may_close for end tags, and the two must change
    // together. An unknown end tag is refused by every class. The end tag of p, level 1, is
    // refused by classes 2, 3 and 4, so an open table stops it; that of div, level 3, is refused
    // by none.
    if (!e) {
        for (bool& c : classes)
            c = true;
    } else if (e == m_form) {
        classes[2] = classes[3] = classes[4] = true;
    } else {
        for (int c = 0; c < 4; ++c)
            classes[c] = c > e->level;
        classes[4] = e != m_table && 3 > e->level;
    }
    for (int c = 0; c < 5; ++c) {
        if (!classes[c])
            continue;
        // The last entry is the deepest one. Stale entries are removed as they turn up, each of
        // them once, so the cost is spread over the elements that were opened.
        std::vector<uint32_t>& depths = open.refusal_depths(c);
        while (!depths.empty()) {
            uint32_t k = depths.back();
            if (k >= open.size() || doc.query_step(open.at(k)) != 0) {
                depths.pop_back(); // closed or end tag seen: never refuses again
                continue;
            }
            break;
        }
        // Just an element nested inside the one being closed can stand in the way; the one at
        // found and those around it do not count.
        if (!depths.empty() && int32_t(depths.back()) > found)
            return true;
    }
    return false;
}

// Closes elements whose end tag came earlier but was blocked, as soon as they reach the top. One
// closing can uncover the next, hence the loop.
void HtmlDtd::close_seen_tops(MarkupDocument& doc, uint32_t end_offset)
{
    while (doc.open_count() && doc.query_step(doc.open_top()) != 0)
        close_top(doc, end_offset);
}

// Handles an end tag: closes the matching open element and all inside it, or remembers the tag if
// something inside refuses. With blockquote, table open, the end tag of blockquote is blocked by
// the table and marked; the later end tag of table closes the table and then the blockquote as
// well.
void HtmlDtd::close_element(MarkupDocument& doc, const String& tag_name, uint32_t end_offset)
{
    if (doc.open_count() == 0) {
        doc.set_error(DTD_ERR_NO_OPEN_ELEMENT);
        return;
    }
    // The common case compares names and not declarations, so it serves unknown elements too and
    // needs no look-up.
    if (doc.value_equals(doc.node_unchecked(doc.open_top()), tag_name)) {
        close_top(doc, end_offset);
        close_seen_tops(doc, end_offset);
        return;
    }
    const ElementDecl* e = find_element(tag_name);
    int32_t found = doc.find_open(tag_name);
    if (found < 0) {
        doc.set_error(DTD_ERR_NO_OPEN_ELEMENT);
        return;
    }
    sync_owner(doc);
    if (end_tag_blocked(doc, found, e)) {
        doc.set_error(DTD_ERR_BLOCKED_END_TAG);
        uint32_t f = doc.open_at(uint32_t(found));
        // An end tag that may be omitted is not worth remembering: its element can be closed
        // implicitly anyway.
        if ((!e || !e->end_optional) && doc.query_step(f) == 0) {
            doc.set_query_step(f, 1);
            // Costs above this depth counted on its end tag being unseen.
            for (uint32_t k = uint32_t(found); k < doc.open_count(); ++k)
                doc.open_stack().memo(k).memo_count = 0;
        }
        return;
    }
    while (int32_t(doc.open_count()) - 1 > found) {
        uint32_t top = doc.open_top();
        if (doc.query_step(top) == 0) {
            // Elements between the top and the match go down with it and are reported, unless
            // their own end tag was seen before.
            const ElementDecl* x = decl_of(doc, top);
            if (!x || x->end_optional)
                doc.set_condition(DTD_COND_CLOSED_IMPLICITLY);
            else
                doc.set_error(DTD_ERR_END_TAG_MISSING);
        }
        close_top(doc, end_offset);
    }
    close_top(doc, end_offset);
    close_seen_tops(doc, end_offset);
}

// Ends the input: closes what is still open from the inside out, reporting each element whose end
// tag was not seen.
void HtmlDtd::close_all(MarkupDocument& doc, const String& text, uint32_t end_offset)
{
    (void)text;
    while (doc.open_count()) {
        uint32_t top = doc.open_top();
        if (doc.query_step(top) == 0)
            report_unclosed(doc, top, decl_of(doc, top), true);
        close_top(doc, end_offset);
    }
}

// ---------------------------------------------------------------------------
// The HTML tables

StandardHtmlDtd::StandardHtmlDtd(bool autocomplete)
    : HtmlDtd(autocomplete)
{
    // Switches refusal_class and end_tag_blocked to the per-level lists. It must be set before any
    // element is opened, since an element is filed in its list when it is pushed.
    m_level_rule = true;
}

void StandardHtmlDtd::build()
{
    build_tables(false);
}

BookHtmlDtd::BookHtmlDtd(bool autocomplete)
    : StandardHtmlDtd(autocomplete)
{
}

void BookHtmlDtd::build()
{
    build_tables(true);
}

// Decides by level whether an open element gives way to another's start or end tag. A start tag
// needs a higher level, an end tag an equal one at least: an open h1, level 1, yields to the start
// of a div, level 3, but not to that of a p, level 1, though it does yield to the end tag of a p.
bool StandardHtmlDtd::may_close(
    const ElementDecl* open, const ElementDecl* other, bool start_tag) const
{
    // A form follows its own rule: its start tag closes just elements of level 1 or less with an
    // optional end tag, so it closes an open p but not a td. Its end tag closes those of either
    // kind.
    if (other && other == m_form && open) {
        if (start_tag)
            return open->end_optional && open->level <= 1;
        return open->end_optional || open->level <= 1;
    }
    // A table yields to another table although their levels are equal and its end tag is required.
    if (open && other && open == m_table && other == m_table)
        return true;
    if (!open || open->end_optional)
        return true;
    if (!other)
        return false;
    return start_tag ? other->level > open->level : other->level >= open->level;
}

namespace {

// HTML elements in numbering order.
const char* const HTML_ELEMENTS[] = {
    "sub",
    "sup",
    "span",
    "bdo",
    "basefont",
    "font",
    "br",
    "body",
    "address",
    "div",
    "center",
    "a",
    "map",
    "area",
    "link",
    "img",
    "object",
    "param",
    "applet",
    "hr",
    "p",
    "pre",
    "q",
    "blockquote",
    "ins",
    "del",
    "dl",
    "dt",
    "dd",
    "ol",
    "ul",
    "dir",
    "menu",
    "li",
    "form",
    "label",
    "input",
    "select",
    "optgroup",
    "option",
    "textarea",
    "fieldset",
    "legend",
    "button",
    "table",
    "caption",
    "thead",
    "tfoot",
    "tbody",
    "colgroup",
    "col",
    "tr",
    "th",
    "td",
    "frameset",
    "frame",
    "iframe",
    "noframes",
    "head",
    "title",
    "isindex",
    "base",
    "meta",
    "style",
    "script",
    "noscript",
    "html",
    "tt",
    "i",
    "b",
    "u",
    "s",
    "strike",
    "big",
    "small",
    "em",
    "strong",
    "dfn",
    "code",
    "samp",
    "kbd",
    "var",
    "cite",
    "abbr",
    "acronym",
    "h1",
    "h2",
    "h3",
    "h4",
    "h5",
    "h6",
};

// These are declared before the HTML names and take numbers 2 to 12, so "sub" moves from 2 to 13.
// The table then has 104 elements instead of 93, still under the 128 that the exclusion masks can
// hold.
const char* const BOOK_ELEMENTS[] = {
    "qst:pagebreak",
    "qst:nu",
    "qst:section",
    "qst:frameset",
    "qst:slave-frame",
    "idx:entry",
    "idx:orth",
    "idx:key",
    "idx:short",
    "idx:gramgrp",
    "loghost",
};

bool in_list(const char* name, std::initializer_list<const char*> list)
{
    for (const char* s : list)
        if (std::strcmp(s, name) == 0)
            return true;
    return false;
}

} // namespace

// Fills the whole table in a fixed order: declarations, groups, content models, finalize(), then
// levels and hand-made corrections. It may run once per object, since a second run would number
// its elements from 0 again.
void StandardHtmlDtd::build_tables(bool book)
{
    // A container in this list becomes the implied parent of what it holds. The table is not in
    // it, so a stray td can bring in a tr but no table around it.
    auto start_implied = [](const char* n) {
        return in_list(n, {"html", "head", "body", "tbody", "tr"});
    };
    auto end_optional = [](const char* n) {
        return in_list(n,
            {"html", "head", "body", "tbody", "thead", "tfoot", "tr", "th", "td", "colgroup", "p",
                "dt", "dd", "li", "option"});
    };
    auto empty = [](const char* n) {
        return in_list(n,
            {"basefont", "br", "area", "link", "img", "param", "hr", "input", "col", "frame",
                "isindex", "base", "meta", "qst:pagebreak", "idx:gramgrp", "loghost"});
    };
    auto decl = [&](const char* n) { declare(n, start_implied(n), end_optional(n), empty(n)); };
    if (book)
        for (const char* n : BOOK_ELEMENTS)
            decl(n);
    for (const char* n : HTML_ELEMENTS)
        decl(n);

    auto E = [&](const char* n) { return element(n); };
    auto G = [&](const char* n) { return group(n); };
    // Names that were not declared are skipped here and in the helpers below. That lets one set of
    // lists serve both variants: in the plain table the book names simply drop out.
    auto members = [&](EntityGroup* g, std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (ElementDecl* e = E(n))
                g->add_member(e);
    };

    EntityGroup* head_misc = add_entity_group("%head_misc");
    EntityGroup* heading = add_entity_group("%heading");
    EntityGroup* list = add_entity_group("%list");
    EntityGroup* preformatted = add_entity_group("%preformatted");
    EntityGroup* fontstyle = add_entity_group("%fontstyle");
    EntityGroup* phrase = add_entity_group("%phrase");
    EntityGroup* special = add_entity_group("%special");
    EntityGroup* formctrl = add_entity_group("%formctrl");
    EntityGroup* inline_g = add_entity_group("%inline");
    EntityGroup* block = add_entity_group("%block");
    EntityGroup* flow = add_entity_group("%flow");
    EntityGroup* pre_exclusion = add_entity_group("%pre_exclusion");
    EntityGroup* head_content = add_entity_group("%head_content");
    EntityGroup* html_content = add_entity_group("%html_content");
    (void)G;

    members(head_misc, {"script", "style", "meta", "link", "object"});
    members(heading, {"h1", "h2", "h3", "h4", "h5", "h6"});
    members(list, {"ul", "ol", "dir", "menu"});
    members(preformatted, {"pre"});
    members(fontstyle, {"tt", "i", "b", "u", "s", "strike", "big", "small", "qst:nu"});
    members(
        phrase, {"em", "strong", "dfn", "code", "samp", "kbd", "var", "cite", "abbr", "acronym"});
    members(special,
        {"a", "img", "applet", "object", "font", "basefont", "br", "script", "map", "q", "sub",
            "sup", "span", "bdo", "iframe"});
    members(formctrl, {"input", "select", "textarea", "label", "button"});
    // Text takes part as an element of its own, so it is allowed, refused or given an implied
    // parent by the same rules as tags.
    inline_g->add_member(pcdata_decl());
    members(inline_g, {"loghost"});
    inline_g->add_sub_group(fontstyle);
    inline_g->add_sub_group(phrase);
    inline_g->add_sub_group(special);
    inline_g->add_sub_group(formctrl);
    members(block,
        {"p", "dl", "div", "center", "noscript", "noframes", "blockquote", "form", "isindex", "hr",
            "table", "fieldset", "address", "qst:pagebreak", "qst:section", "qst:frameset",
            "qst:slave-frame", "idx:entry"});
    block->add_sub_group(heading);
    block->add_sub_group(list);
    block->add_sub_group(preformatted);
    flow->add_sub_group(block);
    flow->add_sub_group(inline_g);
    members(pre_exclusion,
        {"img", "object", "applet", "big", "small", "sub", "sup", "font", "basefont"});
    members(head_content, {"title", "isindex", "base"});
    members(html_content, {"head", "body", "frameset"});

    auto model_group = [&](std::initializer_list<const char*> names, EntityGroup* g, int32_t code) {
        for (const char* n : names)
            if (ElementDecl* e = E(n))
                e->add_group(g, code);
    };
    auto child = [&](const char* container, const char* contained, int32_t code) {
        ElementDecl* c = E(container);
        ElementDecl* x = E(contained);
        if (c && x)
            c->add_child(x, code);
    };
    auto child_group = [&](const char* container, EntityGroup* g, int32_t code) {
        if (ElementDecl* c = E(container))
            c->add_group(g, code);
    };

    model_group({"tt", "i", "b", "u", "s", "strike", "big", "small", "em", "strong", "dfn", "code",
                    "samp", "kbd", "var", "cite", "abbr", "acronym", "h1", "h2", "h3", "h4", "h5",
                    "h6", "sub", "sup", "span", "bdo", "font", "p", "q", "dt", "caption", "legend"},
        inline_g, OCCURS_ANY);
    child_group("a", inline_g, OCCURS_ANY);
    // The inline group has just allowed "a" here; the exclusion overrides that and holds at any
    // depth inside the link.
    child("a", "a", OCCURS_EXCLUDED);
    child_group("label", inline_g, OCCURS_ANY);
    child("label", "label", OCCURS_EXCLUDED);
    child_group("address", inline_g, OCCURS_ANY);
    child("address", "p", OCCURS_ANY);
    child_group("pre", inline_g, OCCURS_ANY);
    child_group("pre", pre_exclusion, OCCURS_EXCLUDED);

    model_group({"div", "center", "blockquote", "ins", "del", "dd", "li", "th", "td", "iframe",
                    "noscript", "qst:section", "qst:frameset", "qst:slave-frame", "idx:short"},
        flow, OCCURS_ANY);
    child_group("body", flow, OCCURS_ANY);
    child("body", "ins", OCCURS_ANY);
    child("body", "del", OCCURS_ANY);
    child_group("noframes", flow, OCCURS_ANY);
    child("noframes", "noframes", OCCURS_EXCLUDED);
    child_group("form", flow, OCCURS_ANY);
    child("form", "form", OCCURS_EXCLUDED);
    for (const char* n : {"object", "applet"}) {
        child(n, "param", OCCURS_ANY);
        child_group(n, flow, OCCURS_ANY);
    }
    if (ElementDecl* fs = E("fieldset")) {
        fs->add_child(pcdata_decl(), OCCURS_ONE);
        child("fieldset", "legend", OCCURS_ONE);
        fs->add_group(flow, OCCURS_ANY);
    }
    // Flow is allowed as a whole and the unwanted members are then excluded, which works because
    // exclusions win in the matrix.
    child_group("button", flow, OCCURS_ANY);
    child("button", "a", OCCURS_EXCLUDED);
    child_group("button", formctrl, OCCURS_EXCLUDED);
    for (const char* n : {"form", "isindex", "fieldset", "iframe"})
        child("button", n, OCCURS_EXCLUDED);
    child_group("idx:entry", flow, OCCURS_ANY);
    for (const char* n : {"idx:orth", "idx:key", "idx:short", "idx:gramgrp"})
        child("idx:entry", n, OCCURS_ANY);

    child_group("map", block, OCCURS_ANY);
    child("map", "area", OCCURS_ANY);
    child("dl", "dt", OCCURS_ANY);
    child("dl", "dd", OCCURS_ANY);
    child("ol", "li", OCCURS_ONE_OR_MORE);
    child("ul", "li", OCCURS_ONE_OR_MORE);
    for (const char* n : {"dir", "menu"}) {
        child(n, "li", OCCURS_ONE_OR_MORE);
        // The exclusion also holds inside the list items: li takes flow content by itself, but
        // within dir or menu it may hold no block element.
        child_group(n, block, OCCURS_EXCLUDED);
    }
    child("select", "optgroup", OCCURS_ANY);
    child("select", "option", OCCURS_ANY);
    child("optgroup", "option", OCCURS_ONE_OR_MORE);
    for (const char* n : {"option", "textarea", "idx:orth", "idx:key"})
        if (ElementDecl* e = E(n))
            e->add_child(pcdata_decl(), OCCURS_ONE);
    child("table", "caption", OCCURS_OPTIONAL);
    child("table", "col", OCCURS_ANY);
    child("table", "colgroup", OCCURS_ANY);
    child("table", "thead", OCCURS_OPTIONAL);
    child("table", "tfoot", OCCURS_OPTIONAL);
    child("table", "tbody", OCCURS_ONE_OR_MORE);
    // A tr is allowed directly in the table, so a tr start tag there is placed at cost 0 and no
    // tbody is implied.
    child("table", "tr", OCCURS_ONE_OR_MORE);
    // Of these three just tbody may be implied, so it is the one that becomes the implied parent
    // of tr.
    for (const char* n : {"thead", "tfoot", "tbody"})
        child(n, "tr", OCCURS_ONE_OR_MORE);
    child("colgroup", "col", OCCURS_ANY);
    child("tr", "th", OCCURS_ANY);
    child("tr", "td", OCCURS_ANY);
    child("frameset", "frameset", OCCURS_ANY);
    child("frameset", "frame", OCCURS_ANY);
    child("frameset", "noframes", OCCURS_OPTIONAL);
    // This comes after the model of body and so takes over as implied parent of the elements that
    // both hold: script, object and isindex.
    child_group("head", head_content, OCCURS_ONE);
    child_group("head", head_misc, OCCURS_ANY);
    if (ElementDecl* t = E("title")) {
        t->add_child(pcdata_decl(), OCCURS_ONE);
        t->add_group(head_misc, OCCURS_EXCLUDED);
    }
    for (const char* n : {"style", "script"})
        if (ElementDecl* e = E(n))
            e->add_child(cdata_decl(), OCCURS_ONE);
    child_group("html", html_content, OCCURS_ONE);

    finalize();

    // Levels decide how far an open element yields (may_close).
    block->for_each_member([](ElementDecl* m) { m->level = 1; });
    for (const char* n : {"tbody", "thead", "tfoot", "tr", "th", "td", "form"})
        if (ElementDecl* e = E(n))
            e->level = 2;
    for (const char* n : {"div", "table"})
        if (ElementDecl* e = E(n))
            e->level = 3;
    // Gives back to body the three elements whose implied parent the head model replaced. Met with
    // nothing open, a script then implies body and not head.
    for (const char* n : {"isindex", "script", "object"})
        if (ElementDecl* e = E(n))
            e->implied_parent = E("body");
    // These cells are written by hand because no content model holds the drop code. They need the
    // matrix that finalize() has just built.
    set_cell(E("table"), E("div"), OCCURS_DROP);
    set_cell(E("tr"), E("div"), OCCURS_DROP);
    // The special cases for form and table in may_close, refusal_class and end_tag_blocked compare
    // against these pointers and take effect from here on.
    m_form = E("form");
    m_table = E("table");
    rebuild_exclusions();
}

} // namespace quil
