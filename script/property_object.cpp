// Property objects (named members by exact text) and scope chains.
#include "script/property_object.h"

#include <algorithm>
#include <cstdio>

#include "script/script_builtins.h"
#include "script/script_engine.h"

namespace quil {

PropertyObject::PropertyObject() = default;

PropertyObject::~PropertyObject()
{
    // Set first, because a release can destroy other objects and lead back here; clear_members and
    // empty_for_reuse then return at once.
    m_releasing = true;
    if (m_heap)
        for (auto& v : m_values)
            if (v != SCRIPT_NONE)
                m_heap->release(v);
    m_values.clear();
    m_names.clear();
    m_table.clear();
    m_by_number.clear();
}

// Makes the form that holds a script's own members. Heap and flag are set on both paths, for a new
// object as well as for a reused one.
std::unique_ptr<PropertyObject> PropertyObject::make_script_form(ScriptHeap& heap)
{
    // Activation objects come and go with every call: a dead one is reused.
    std::unique_ptr<PropertyObject> p(heap.take_spare_object());
    if (!p)
        p = std::make_unique<PropertyObject>();
    p->m_heap = &heap;
    p->m_direct_property = true;
    // Room for a few members (parameters and variables of a call) at once.
    p->m_names.reserve(4);
    p->m_values.reserve(4);
    return p;
}

// Makes the form that stands for a constructor: it resolves only ATOM_CONSTRUCT, and call_method
// works on this form alone.
std::unique_ptr<PropertyObject> PropertyObject::make_constructor_form()
{
    auto p = std::make_unique<PropertyObject>();
    p->m_constructor = true;
    return p;
}

namespace {

uint32_t name_hash(const char16_t* s, uint32_t n)
{
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < n; ++i)
        h = (h ^ s[i]) * 16777619u;
    // The table index takes only the low bits of the hash, so the high bits are mixed into them
    // here.
    return h ^ (h >> 15);
}

bool same_chars(const ScriptText& name, const char16_t* s, uint32_t n)
{
    if (name.length() != n)
        return false;
    const char16_t* p = name.chars();
    // Texts that share one buffer are equal without a look at their characters.
    if (n == 0 || p == s)
        return true;
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != s[i])
            return false;
    return true;
}

// The decimal text of an index, into a buffer of 12 units; its length.
uint32_t index_text(int32_t index, char16_t* out)
{
    // The longest text, "-2147483648", has 11 characters and the zero that snprintf adds, so 12
    // just suffice. The copy in out gets no terminator.
    char digits[12];
    int n = std::snprintf(digits, sizeof digits, "%d", index);
    for (int i = 0; i < n; ++i)
        out[i] = char16_t(digits[i]);
    return uint32_t(n);
}

// k when the text is the plain decimal text of a whole number k (no sign, no
// leading zero), else -1.
int32_t plain_number(const ScriptText& name)
{
    uint32_t n = name.length();
    // Nine digits at most, so k stays within 999999999 and cannot overflow. "0" counts as a
    // number, "007" does not, and so they remain different members.
    if (n == 0 || n > 9 || (n > 1 && name[0] == '0'))
        return -1;
    int32_t k = 0;
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = name[i];
        if (c < '0' || c > '9')
            return -1;
        k = k * 10 + (c - '0');
    }
    return k;
}

} // namespace

// Gives the member's position or -1. Small objects have no hash table and are searched in order.
int32_t PropertyObject::find_chars(const char16_t* chars, uint32_t length) const
{
    if (length == 0)
        return -1; // no member has an empty name (a renewed one's old slot has)
    if (m_table.empty()) {
        for (size_t i = 0; i < m_names.size(); ++i)
            if (same_chars(m_names[i], chars, length))
                return int32_t(i);
        return -1;
    }
    // A renewed member leaves a slot whose position names nothing any more:
    // the probe passes over it.
    size_t mask = m_table.size() - 1;
    // Linear probing from the hashed slot. It ends because index_member keeps the table at most
    // half full, so a free slot is always met. Slots hold position + 1, as 0 marks a free one.
    for (size_t i = name_hash(chars, length) & mask;; i = (i + 1) & mask) {
        int32_t p = m_table[i];
        if (p == 0)
            return -1;
        if (same_chars(m_names[size_t(p - 1)], chars, length))
            return p - 1;
    }
}

// Looks in the number index first and falls back to the decimal text, so o[17] and o['17'] are the
// same member.
int32_t PropertyObject::find_index(int32_t index) const
{
    if (index >= 0 && size_t(index) < m_by_number.size() && m_by_number[size_t(index)] >= 0)
        return m_by_number[size_t(index)];
    // With no far numbers counted, every member named by a plain number is in m_by_number, so a
    // miss there is final. Negative indexes and those of ten digits are never kept there and need
    // the text search.
    if (index >= 0 && index < 1000000000 && m_far_numbers == 0)
        return -1; // its text would be kept by number

    char16_t text[12];
    return find_chars(text, index_text(index, text));
}

// Picks a power of two, as the probe masks with size - 1, and at least twice the member count: 17
// members need 34 slots and get 64. Renewed slots have no name and are left out.
void PropertyObject::rebuild_table()
{
    size_t size = 16;
    while (size < m_names.size() * 2)
        size *= 2;
    m_table.assign(size, 0);
    for (size_t p = 0; p < m_names.size(); ++p)
        if (!m_names[p].empty()) {
            const ScriptText& name = m_names[p];
            size_t mask = size - 1;
            size_t i = name_hash(name.chars(), name.length()) & mask;
            while (m_table[i])
                i = (i + 1) & mask;
            m_table[i] = int32_t(p + 1);
        }
}

// Must run after the name is appended, since the sizes tested here count the new member. A rebuild
// enters that member too, so only the other branch inserts it singly.
void PropertyObject::index_member(int32_t position)
{
    const ScriptText& name = m_names[size_t(position)];
    if (m_table.empty() ? m_names.size() > LINEAR_MEMBERS : m_names.size() * 2 > m_table.size()) {
        rebuild_table();
    } else if (!m_table.empty()) {
        size_t mask = m_table.size() - 1;
        size_t i = name_hash(name.chars(), name.length()) & mask;
        while (m_table[i])
            i = (i + 1) & mask;
        m_table[i] = position + 1;
    }
    // Numbered members are kept by number while the numbers stay near the
    // member count (an array, not a few far-apart numbers).
    int32_t k = plain_number(name);
    if (k < 0)
        return;
    // With one member the limit is 1 * 2 + 16 = 18: the name "18" is indexed and "19" is counted
    // as far. One far number is enough to make find_index fall back to the text search on a miss.
    if (size_t(k) > m_names.size() * 2 + 16) {
        ++m_far_numbers;
        return;
    }
    // At least doubles, so filling an array in order does not resize at each step. The new entries
    // are -1, meaning no member.
    if (size_t(k) >= m_by_number.size())
        m_by_number.resize(std::max(size_t(k) + 1, m_by_number.size() * 2), -1);
    m_by_number[size_t(k)] = position;
}

// Does not look for an existing member of that name; callers do so first. The initial value is
// stored without taking a reference, which suits the constants passed here. Positions stay fixed
// until the object is emptied, so a MemberRef can hold one. At 2^24 members the answer is -1.
int32_t PropertyObject::append_member(const ScriptText& name, ScriptValue initial)
{
    if (m_names.size() >= (1u << 24))
        return -1;
    m_names.push_back(name);
    m_values.push_back(initial);
    int32_t position = int32_t(m_names.size() - 1);
    index_member(position);
    return position;
}

ScriptStatus& PropertyObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    if (!ref.designates_object()) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    if (m_constructor) {
        if (name.atom_number() != ATOM_CONSTRUCT || name.is_index()) {
            st.set(SS_MEMBER_UNKNOWN);
            return st;
        }
        ref.object = this;
        ref.index = -1;
        ref.atom = ATOM_CONSTRUCT;
        ref.value_member = 0;
        st.clear();
        return st;
    }
    // From here on it is an ordinary object. The reference handed out holds a position, not a
    // name.
    int32_t i = name.is_index() ? find_index(name.index()) : find(name.text);
    if (i < 0) {
        ScriptText text = name.text;
        if (name.is_index())
            text = ScriptText::from_ascii(std::to_string(name.index()));
        // An empty text cannot become a member, because an empty name marks a slot that declare
        // has renewed.
        if (!create || text.empty()) {
            st.set(SS_MEMBER_UNKNOWN);
            return st;
        }
        // The new member has no value yet, so get_value answers SS_CANNOT_GET until one is set,
        // unless keep_undefined gives it the undefined value.
        i = append_member(text, keep_undefined ? SCRIPT_UNDEFINED : SCRIPT_NONE);
        if (i < 0) {
            st.set(SS_NO_MEMORY);
            return st;
        }
    }
    ref.object = this;
    ref.index = i;
    ref.atom = 0;
    ref.value_member = 1;
    st.clear();
    return st;
}

// Lets a caller list the members by counting n up from 0 until SS_MEMBER_UNKNOWN. A slot renewed
// by declare still has its position and comes back with an empty name.
ScriptStatus& PropertyObject::member_at(
    ScriptStatus& st, int32_t n, MemberRef& ref, ScriptText& name)
{
    if (n < 0 || n >= member_count()) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    name = m_names[size_t(n)];
    ref.object = this;
    ref.index = n;
    ref.atom = 0;
    ref.value_member = 1;
    st.clear();
    return st;
}

ScriptStatus& PropertyObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t)
{
    // Also turns away the reference of the constructor form, which has an atom and index -1.
    if (ref.atom != 0 || ref.index < 0 || ref.index >= member_count()) {
        st.set(SS_BAD_MEMBER);
        return st;
    }
    ScriptValue v = m_values[size_t(ref.index)];
    if (v == SCRIPT_NONE) {
        st.set(SS_CANNOT_GET);
        return st;
    }
    // The caller gets a reference of its own in out and has to release it.
    heap.add_reference(v, out);
    st.clear();
    return st;
}

ScriptStatus& PropertyObject::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    if (ref.atom != 0 || ref.index < 0 || ref.index >= member_count()) {
        st.set(SS_BAD_MEMBER);
        return st;
    }
    // The first write binds an object that has no heap yet; the destructor needs it to release the
    // values.
    if (!m_heap)
        m_heap = &heap;
    ScriptValue n = SCRIPT_NONE;
    // The new reference is taken before the old one is released, or assigning a member its own
    // value could destroy it. The slot is also filled before the release, so code that the release
    // sets off finds the new value there.
    heap.add_reference(value, n);
    ScriptValue old = m_values[size_t(ref.index)];
    m_values[size_t(ref.index)] = n;
    if (old != SCRIPT_NONE)
        heap.release(old);
    st.clear();
    return st;
}

// Runs the constructor with no or one argument. A string is wrapped in a string object, an object
// is handed back itself, and no value or undefined gives a new empty object. Booleans and numbers
// are refused.
ScriptStatus& PropertyObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    if (!m_constructor || !(ref.designates_object() || ref.atom == ATOM_CONSTRUCT)) {
        st.set(SS_INVALID_TYPE);
        return st;
    }
    if (argc > 1) {
        st.set(SS_BAD_PARAM_COUNT);
        return st;
    }
    ScriptHeap& heap = stack.heap();
    if (argc == 1) {
        ScriptValue a = SCRIPT_NONE;
        heap.add_reference(stack.argument(argc, 0), a);
        // Works on the copy in a, so the argument on the stack stays as it is. From here each path
        // must either release a or move it on.
        int32_t s = heap.dereference(a);
        if (s) {
            heap.release(a);
            st.set(s);
            return st;
        }
        switch (value_kind(a)) {
        case SV_STRING: {
            ScriptValue o;
            // The string is read out of a, so a is released only after the instance is made.
            s = heap.new_owned_object(new_string_instance(heap.string_at(a)), o);
            heap.release(a);
            if (s) {
                st.set(s);
                return st;
            }
            heap.move_value(o, result);
            st.clear();
            return st;
        }
        case SV_OBJECT:
            // The reference itself moves into result, so a is not released here.
            heap.move_value(a, result);
            st.clear();
            return st;
        case SV_BOOLEAN:
        case SV_NUMBER:
            heap.release(a);
            st.set(SS_NOT_IMPLEMENTED);
            return st;
        default:
            if (a != SCRIPT_NONE && value_kind(a) != SV_UNDEFINED)
                heap.release(a);
            break;
        }
    }
    ScriptValue o;
    int32_t s = heap.new_property_object(o);
    if (s) {
        st.set(s);
        return st;
    }
    heap.move_value(o, result);
    st.clear();
    return st;
}

void PropertyObject::bind_heap(int32_t op, ScriptHeap& heap)
{
    // When the last object value is gone the heap ends (or keeps) an object it owns.
    if (op == 0)
        m_heap = &heap;
}

// Needs a heap if there are values, which both callers check. The values are swapped out first, so
// a release that leads back here finds an empty list; swapping back keeps the allocated room for
// the next use.
void PropertyObject::empty_members()
{
    m_releasing = true;
    std::vector<ScriptValue> values;
    values.swap(m_values);
    for (auto& v : values)
        if (v != SCRIPT_NONE)
            m_heap->release(v);
    values.clear();
    m_values.swap(values);
    m_names.clear();
    m_table.clear();
    m_by_number.clear();
    m_far_numbers = 0;
    keep_undefined = false;
    no_this = false;
    m_releasing = false;
}

bool PropertyObject::empty_for_reuse()
{
    // Only a heap-owned object of the script form, with a use count of exactly 1 and no release
    // under way, is emptied. Otherwise nothing changes and the answer is false.
    if (!m_direct_property || !m_heap_owned || m_releasing || !m_heap || m_heap_uses != 1)
        return false;
    empty_members();
    return true;
}

void PropertyObject::clear_members()
{
    // Values cannot be released without a heap, so such an object keeps its members.
    if (m_releasing || (!m_heap && !m_values.empty()))
        return;
    // empty_members resets both flags for a new life of the object. Here the same object goes on,
    // so they are put back.
    const bool undefined_kept = keep_undefined, without_this = no_this;
    empty_members();
    keep_undefined = undefined_kept;
    no_this = without_this;
}

// Declaring a name again without renew keeps its value. With renew the old slot loses its name and
// a new undefined member is appended: with two members, "a" moves from position 0 to 2. References
// to position 0 still reach the old value.
bool PropertyObject::declare(const ScriptText& name, bool renew)
{
    if (name.empty())
        return false;
    int32_t i = find(name);
    if (i >= 0 && !renew)
        return true;
    if (i >= 0)
        m_names[size_t(i)] = ScriptText();
    return append_member(name, SCRIPT_UNDEFINED) >= 0;
}

// ---------------------------------------------------------------- ScriptStack

int32_t ScriptStack::push(ScriptValue value, bool mark)
{
    ScriptValue v = SCRIPT_NONE;
    // The stack takes its own reference and the caller keeps his. Without a heap an empty entry is
    // pushed instead, and the answer is still SS_OK.
    if (m_heap && value != SCRIPT_NONE)
        m_heap->add_reference(value, v);
    m_values.push_back(v);
    if (mark)
        m_mark = int32_t(m_values.size() - 1);
    return SS_OK;
}

int32_t ScriptStack::push_object(ScriptObject* object, bool mark)
{
    if (!m_heap)
        return SS_BAD_HEAP;
    ScriptValue v;
    int32_t st = m_heap->new_object(object, v);
    if (st)
        return st;
    // push adds a second reference, so the first is released and the entry alone keeps the value.
    push(v, mark);
    m_heap->release(v);
    return SS_OK;
}

// Gives a borrowed pointer without a reference; use it only while the entry stays on the stack. An
// empty stack or a top entry that is no object gives null.
ScriptObject* ScriptStack::top_object() const
{
    if (m_values.empty() || !m_heap)
        return nullptr;
    ScriptValue v = m_values.back();
    if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
        return nullptr;
    return m_heap->object_at(v).object;
}

void ScriptStack::copy_from(const ScriptStack& other)
{
    // Copying onto itself would release the very values to be copied.
    if (&other == this)
        return;
    release_all();
    m_heap = other.m_heap;
    m_mark = other.m_mark;
    m_values.reserve(other.m_values.size());
    for (ScriptValue v : other.m_values) {
        // Empty entries are copied too, so positions stay the same and m_mark fits the copy.
        ScriptValue c = SCRIPT_NONE;
        if (m_heap && v != SCRIPT_NONE)
            m_heap->add_reference(v, c);
        m_values.push_back(c);
    }
}

void ScriptStack::take_from(ScriptStack& other)
{
    if (&other == this)
        return;
    release_all();
    // The references move without a change of counts. release_all has just emptied this list, so
    // the swap leaves the other one empty.
    m_values.swap(other.m_values);
    m_heap = other.m_heap;
    m_mark = other.m_mark;
    other.m_heap = nullptr;
    other.m_mark = -1;
}

void ScriptStack::release_all()
{
    // Releasing may destroy objects that release other chains; work on a copy.
    std::vector<ScriptValue> values;
    // The heap stays bound, so the stack can be filled again afterwards.
    values.swap(m_values);
    if (m_heap)
        for (auto& v : values)
            if (v != SCRIPT_NONE)
                m_heap->release(v);
}

int32_t ScriptStack::lookup(const MemberName& name, ScriptValue& out)
{
    out = SCRIPT_NONE;
    if (!m_heap)
        return SS_MEMBER_UNKNOWN;
    return scope_chain_lookup(*m_heap, m_values.data(), m_values.size(), name, out);
}

// Has three outcomes. True with an object is a hit; true with a null object means the name is in
// none of them; false means an object of another kind came up before a hit, so the chain cannot be
// settled here. The search runs from the last entry, the innermost scope, to the first.
bool find_in_direct_chain(ScriptHeap& heap, const std::vector<ScriptValue>& chain,
    const ScriptText& name, uint32_t& hint, PropertyObject*& object, int32_t& index)
{
    object = nullptr;
    index = -1;
    for (size_t k = chain.size(); k-- > 0;) {
        ScriptValue v = chain[k];
        if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
            continue;
        ScriptObject* o = heap.object_at(v).object;
        if (!o)
            continue;
        PropertyObject* po = direct_property(o);
        if (!po)
            return false;
        int32_t i = po->find_hinted(name, hint);
        if (i >= 0) {
            object = po;
            index = i;
            return true;
        }
    }
    return true;
}

// Finds the innermost object that knows the name and gives a reference to the member, not its
// value, so the result can also be assigned to.
int32_t scope_chain_lookup(ScriptHeap& heap, const ScriptValue* chain, size_t count,
    const MemberName& name, ScriptValue& out)
{
    out = SCRIPT_NONE;
    auto object_of = [&](size_t k) -> ScriptObject* {
        ScriptValue v = chain[k];
        if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
            return nullptr;
        return heap.object_at(v).object;
    };
    MemberRef found;
    ScriptStatus st;
    bool done = false;
    for (size_t k = count; k-- > 0;) {
        ScriptObject* o = object_of(k);
        if (!o)
            continue;
        MemberRef r;
        st.clear();
        o->resolve_member(st, name, r, false);
        // Only an unknown member sends the search outwards; another failure ends it and is
        // returned.
        if (st.code() == SS_MEMBER_UNKNOWN)
            continue;
        if (!st.ok())
            return st.code();
        found = r;
        done = true;
        break;
    }
    if (!done) {
        // A name found nowhere is created on the last entry. If that entry is not an object, the
        // name stays unknown, and no entry further out is tried.
        ScriptObject* o = count ? object_of(count - 1) : nullptr;
        if (!o)
            return SS_MEMBER_UNKNOWN;
        MemberRef r;
        st.clear();
        o->resolve_member(st, name, r, true);
        if (!st.ok())
            return st.code();
        found = r;
    }
    return heap.new_object_ref(found, out);
}

} // namespace quil
