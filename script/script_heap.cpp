// The counted value pools, their conversions, number formatting and scanning,
// string quoting, and the run-time error texts.
#include "script/script_value.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "script/keyword_trie.h"
#include "script/property_object.h"

namespace quil {

namespace {

// ScriptErrorTable: the run-time error texts by status.
const char* const ScriptErrorTable[SCRIPT_ERROR_COUNT] = {
    "No Error",
    "Error: Not Enough Memory",
    "Error: Cannot Resolve this type of object",
    "Error: Object Unknown: ",
    "Error: Member Unknown: ",
    "Error: left of assignment must be an object or a variable",
    "Error: Could not set value of object",
    "Error: Could not get value of object",
    "Error: Mathematic library not available",
    "Error: Invalid type for requested action",
    "Error: eval() function badly used",
    "Error: could not parse text",
    "Error: Error while trying to convert a value (probably cannot get text or number from object)",
    "Error: Bad parameter count",
    "Error: Insufficient system resources to fulfill request",
    "Error: Not yet implemented",
    "Error: Could not load document or data",
    "Error: Some data format seems to be more recent than reader",
    "Error: Data is corrupted (or incoherent)",
    "Error: Syntax error in SQL request",
    "Error: Unknown object (table or column) referenced in SQL request",
    "Internal error: Bad Operator",
    "Internal error: Stack Underflow",
    "Internal error: Bad Opcode",
    "Internal error: Bad String Litteral Number",
    "Internal error: Member code is not valid",
    "Internal error: Heap in invalid state",
    "Internal error: State should not be reached in normal conditions",
    "Error: exception not handled",
};

// Conversions follow get_value answers; a host that keeps answering with
// objects must not loop for ever.
constexpr int MAX_CONVERSION_DEPTH = 8;

// The words lie end to end and the word_ functions below cut them out by fixed offset and length:
// "undefined" starts at 9, after the 4 letters of "true" and the 5 of "false". The lone 0 at
// offset 22 is why "NaN" starts at 23. Changing a word shifts the offset of each one after it.
const char16_t CONSTANT_WORDS[] = u"truefalseundefinednull0NaNInfinity";

bool is_blank(char16_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// Letters count as digits from 10 on in either case. Any other character answers 99, above the
// highest radix of 36, so callers need just one comparison with the radix to refuse it.
int digit_value(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// How many digits of a radix can be summed as one integer chunk without passing 2^31 - 1. Nine
// decimal digits reach 999999999, while ten could exceed the limit.
int chunk_width(int radix)
{
    switch (radix) {
    case 2:
        return 31;
    case 8:
        return 10;
    case 10:
        return 9;
    case 16:
        return 7;
    default: {
        int w = 0;
        double p = 1;
        // Counts how often the radix can be multiplied up while staying below 2^31. For radix 36,
        // 36^5 is 60466176 and 36^6 is 2176782336, so the width is 5.
        while (p * radix < 2147483648.0) {
            p *= radix;
            ++w;
        }
        return w;
    }
    }
}

thread_local int t_conversion_depth = 0;

struct DepthGuard {
    DepthGuard() { ++t_conversion_depth; }
    ~DepthGuard() { --t_conversion_depth; }
    bool too_deep() const { return t_conversion_depth > MAX_CONVERSION_DEPTH; }
};

} // namespace

// A status outside the table gives an empty text rather than null, so the result can be used as a
// string at once. The texts are static and not for the caller to free.
const char* script_error_text(int32_t status)
{
    if (status < 0 || status >= SCRIPT_ERROR_COUNT)
        return "";
    return ScriptErrorTable[status];
}

// Turns a name lookup into a member reference. It is refused when ref already points at a member
// rather than the object itself, when the caller did not accept the name, or when the name is an
// index; ref is then left as it was. On success ref designates the member by its atom, with index
// -1 for no index.
ScriptStatus& answer_member_atom(
    ScriptStatus& st, ScriptObject* object, const MemberName& name, MemberRef& ref, bool accepted)
{
    if (!ref.designates_object() || !accepted || name.is_index()) {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    ref.object = object;
    ref.index = -1;
    ref.atom = uint32_t(name.atom_number());
    ref.value_member = 0;
    st.clear();
    return st;
}

// The text is looked up with the atom as given, but just its low 16 bits are kept, which leaves
// the top bit free to mark an index as from_index does.
MemberName MemberName::from_atom(int32_t atom)
{
    MemberName n;
    n.text = script_atom_name(atom);
    n.atom = uint32_t(atom) & 0xFFFF;
    return n;
}

// A text that is not among the known script names keeps the default atom and is told apart by its
// text alone.
MemberName MemberName::from_text(const ScriptText& text)
{
    MemberName n;
    n.text = text;
    uint16_t v = 0;
    if (lookup_script_name(text.data(), text.size(), v))
        n.atom = v;
    return n;
}

// The top bit sets an index apart from a name atom: index 5 is stored as 0x80000005. The plain
// number is kept in index_value as well, and the text stays empty.
MemberName MemberName::from_index(int32_t index)
{
    MemberName n;
    n.atom = uint32_t(index) | 0x80000000u;
    n.index_value = index;
    return n;
}

// ---------------------------------------------------------------- words

ScriptText ScriptHeap::word_true()
{
    return ScriptText::external(CONSTANT_WORDS, 4);
}
ScriptText ScriptHeap::word_false()
{
    return ScriptText::external(CONSTANT_WORDS + 4, 5);
}
ScriptText ScriptHeap::word_undefined()
{
    return ScriptText::external(CONSTANT_WORDS + 9, 9);
}
ScriptText ScriptHeap::word_null()
{
    return ScriptText::external(CONSTANT_WORDS + 18, 4);
}
ScriptText ScriptHeap::word_nan()
{
    return ScriptText::external(CONSTANT_WORDS + 23, 3);
}
ScriptText ScriptHeap::word_infinity()
{
    return ScriptText::external(CONSTANT_WORDS + 26, 8);
}

// ---------------------------------------------------------------- pools

ScriptHeap::ScriptHeap() = default;

ScriptHeap::~ScriptHeap()
{
    // Every distinct object still referred to hears once that the heap is gone.
    std::vector<ScriptObject*> objects;
    for (uint32_t i = 0; i < m_objects.size(); ++i) {
        auto& e = m_objects.entries[i];
        // A free slot can have a nonzero count, because the count then holds its free list link.
        // What skips it here is the object pointer, which release_last set back to that of an
        // empty MemberRef.
        if (e.count == 0 || !e.value.object)
            continue;
        ScriptObject* o = e.value.object;
        e.value.object = nullptr;
        // Zeroing the use count doubles as the mark that this object is already listed, so two
        // slots naming it add it once.
        if (o->m_heap_uses) {
            o->m_heap_uses = 0;
            objects.push_back(o);
        }
    }
    // Objects released while others are torn down are not touched again.
    m_dying = true;
    for (ScriptObject* o : objects)
        last_use_gone(o);
    // Hosts whose values were forgotten or replaced are let go with the heap.
    std::vector<Ref<Counted>> hosts = std::move(m_held_hosts);
    // The list was moved into a local first, so a host that ends here and releases values in turn
    // finds m_held_hosts empty instead of a list being torn down.
    hosts.clear();
    for (PropertyObject* p : m_spare_objects)
        delete p;
    m_spare_objects.clear();
    // The pools go last, since the objects and hosts ended above may still release handles that
    // point into them.
    m_strings.entries.clear();
    m_booleans.entries.clear();
    m_numbers.entries.clear();
    m_integers.entries.clear();
    m_objects.entries.clear();
}

// Takes a slot for a new value with one reference, from the free list if it has one, else by
// growing the pool up to m_pool_limit. On failure out is SCRIPT_NONE and the pool is unchanged, so
// there is nothing for the caller to release.
template <typename T>
int32_t ScriptHeap::allocate(Pool<T>& pool, const T& value, int32_t kind, ScriptValue& out)
{
    uint32_t slot;
    if (pool.free_head != -1) {
        slot = uint32_t(pool.free_head);
        // The link to the next free slot sits in the count, so it must be read before the count is
        // set to 1.
        pool.free_head = int32_t(pool.entries[slot].count);
        pool.entries[slot].count = 1;
        pool.entries[slot].value = value;
    } else {
        if (pool.size() >= m_pool_limit || pool.entries.append(Entry<T> {1, value}) < 0) {
            out = SCRIPT_NONE;
            return SS_NO_MEMORY;
        }
        slot = pool.size() - 1;
    }
    // live counts references, not slots: it rises here and with each added reference, and falls in
    // drop. A value held three times adds 3 to it.
    ++pool.live;
    out = make_handle(slot, kind);
    return SS_OK;
}

// Makes the empty value of a kind: false, 0, an empty text or a reference to no object. A kind
// that has no pool gives SS_BAD_HEAP.
int32_t ScriptHeap::new_value(int32_t kind, ScriptValue& out)
{
    switch (kind) {
    case SV_BOOLEAN:
        return new_boolean(false, out);
    case SV_NUMBER:
        return new_number(0, out);
    case SV_OBJECT:
        return new_object_ref(MemberRef(), out);
    case SV_INTEGER:
        return new_integer(0, out);
    case SV_STRING:
        return new_string(ScriptText(), out);
    default:
        out = SCRIPT_NONE;
        return SS_BAD_HEAP;
    }
}

int32_t ScriptHeap::new_boolean(bool b, ScriptValue& out)
{
    return allocate(m_booleans, b, SV_BOOLEAN, out);
}
int32_t ScriptHeap::new_number(double d, ScriptValue& out)
{
    return allocate(m_numbers, d, SV_NUMBER, out);
}
int32_t ScriptHeap::new_integer(int32_t i, ScriptValue& out)
{
    return allocate(m_integers, i, SV_INTEGER, out);
}
int32_t ScriptHeap::new_string(const ScriptText& s, ScriptValue& out)
{
    return allocate(m_strings, s, SV_STRING, out);
}

// Called once for each slot that comes to name the object, not for each handle:
// add_other_reference leaves m_heap_uses alone. The 0 given to bind_heap marks a use beginning,
// where last_use_gone passes 1.
void ScriptHeap::note_object(ScriptObject* o)
{
    if (!o)
        return;
    ++o->m_heap_uses;
    hold_host(o);
    o->bind_heap(0, *this);
}

// Keeps one counted reference per distinct host, however many slots name its objects, so the host
// stays alive while script values can still reach it. Objects without a counted host need nothing.
void ScriptHeap::hold_host(ScriptObject* o)
{
    Counted* host = o->counted_host();
    if (!host)
        return;
    for (const Ref<Counted>& held : m_held_hosts) {
        if (held.get() == host)
            return;
    }
    m_held_hosts.emplace_back(host);
}

void ScriptHeap::drop_host(ScriptObject* o)
{
    Counted* host = o->counted_host();
    for (size_t i = 0; host && i < m_held_hosts.size(); ++i) {
        if (m_held_hosts[i].get() != host)
            continue;
        // Out of the list before it may end: its end may release other values.
        Ref<Counted> held = std::move(m_held_hosts[i]);
        m_held_hosts.erase(m_held_hosts.begin() + std::ptrdiff_t(i));
        return;
    }
}

// The object is told only after the slot exists. A failed allocation therefore leaves its use
// count, and the list of held hosts, as they were.
int32_t ScriptHeap::new_object_ref(const MemberRef& ref, ScriptValue& out)
{
    int32_t st = allocate(m_objects, ref, SV_OBJECT, out);
    if (st == SS_OK)
        note_object(ref.object);
    return st;
}

int32_t ScriptHeap::new_object(ScriptObject* object, ScriptValue& out)
{
    MemberRef r;
    r.object = object;
    return new_object_ref(r, out);
}

// The object passes to the heap only once a slot names it. If allocation fails, the unique_ptr
// still owns the object and deletes it on return.
int32_t ScriptHeap::new_owned_object(std::unique_ptr<ScriptObject> object, ScriptValue& out)
{
    MemberRef r;
    r.object = object.get();
    int32_t st = allocate(m_objects, r, SV_OBJECT, out);
    if (st != SS_OK)
        return st;
    ScriptObject* o = object.release();
    o->m_heap_owned = true;
    note_object(o);
    return st;
}

// Where objects the heap owns end: after the last object value designating
// one is gone (or the heap itself goes). Engine-made objects come and go with
// every call: an emptied one is kept for the next while there is room.
void ScriptHeap::last_use_gone(ScriptObject* o)
{
    // Read first: an object of its own may end itself when it hears of it.
    bool owned = o->m_heap_owned && !o->m_ending;
    // The object hears of its end before anything is done with it, and may delete itself in this
    // call. That is why o is not read again when it is not owned, except to find its host.
    o->bind_heap(1, *this);
    if (!owned) {
        drop_host(o);
        return;
    }
    // Ending an object releases its members, which may end others in turn: a
    // chain of objects ends one after the other here, never nested on the
    // machine stack however long it is.
    m_objects_to_end.push_back(o);
    if (m_ending_objects)
        return;
    m_ending_objects = true;
    while (!m_objects_to_end.empty()) {
        ScriptObject* next = m_objects_to_end.back();
        // Taken off the list before it is ended, because ending it can push further objects onto
        // the same list.
        m_objects_to_end.pop_back();
        end_object(next);
    }
    m_ending_objects = false;
}

// Ends one owned object. A property object is emptied and, if there is room, kept as a spare;
// everything else is deleted. Emptying it releases its member values, which can queue more objects
// through last_use_gone.
void ScriptHeap::end_object(ScriptObject* o)
{
    if (PropertyObject* p = direct_property(o)) {
        if (p->m_releasing)
            return;
        p->empty_members();
        if (keep_spare_object(p))
            return;
    }
    // With this mark set, a last_use_gone reached from the destructor no longer treats the object
    // as owned, so it is not queued for a second deletion.
    o->m_ending = true;
    delete o;
}

// True means the spare list has taken the object over and the caller must not delete it. A dying
// heap takes none, since its destructor is about to delete the list, and 32 spares are the most it
// keeps.
bool ScriptHeap::keep_spare_object(PropertyObject* p)
{
    if (m_dying || m_spare_objects.size() >= 32)
        return false;
    m_spare_objects.push_back(p);
    return true;
}

int32_t ScriptHeap::new_property_object(ScriptValue& out)
{
    return new_owned_object(PropertyObject::make_script_form(*this), out);
}

bool ScriptHeap::valid(ScriptValue v) const
{
    uint32_t s = value_slot(v);
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        return s < m_booleans.size() && m_booleans.entries[s].count && m_booleans.live;
    case SV_NUMBER:
        return s < m_numbers.size() && m_numbers.entries[s].count && m_numbers.live;
    case SV_OBJECT:
        return s < m_objects.size() && m_objects.entries[s].count && m_objects.live;
    case SV_INTEGER:
        return s < m_integers.size() && m_integers.entries[s].count && m_integers.live;
    case SV_STRING:
        return s < m_strings.size() && m_strings.entries[s].count && m_strings.live;
    default:
        return false;
    }
}

// A handle that is not valid counts as 0, so ensure_kind, which compares with 1, does not mistake
// it for an unshared value. The default case below can only be a string, as valid has refused the
// other kinds.
uint32_t ScriptHeap::count_of(ScriptValue v) const
{
    if (!valid(v))
        return 0;
    uint32_t s = value_slot(v);
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        return m_booleans.entries[s].count;
    case SV_NUMBER:
        return m_numbers.entries[s].count;
    case SV_OBJECT:
        return m_objects.entries[s].count;
    case SV_INTEGER:
        return m_integers.entries[s].count;
    default:
        return m_strings.entries[s].count;
    }
}

// Gives destination a second reference to the same slot. The old content of destination is
// overwritten and not released, so it must hold nothing that is counted. The slot is not checked:
// source has to be a live handle. Kinds without a pool are just copied.
void ScriptHeap::add_other_reference(ScriptValue source, ScriptValue& destination)
{
    destination = source;
    uint32_t s = value_slot(source);
    switch (value_kind(source)) {
    case SV_BOOLEAN:
        ++m_booleans.entries[s].count;
        ++m_booleans.live;
        break;
    case SV_NUMBER:
        ++m_numbers.entries[s].count;
        ++m_numbers.live;
        break;
    case SV_OBJECT:
        ++m_objects.entries[s].count;
        ++m_objects.live;
        break;
    case SV_INTEGER:
        ++m_integers.entries[s].count;
        ++m_integers.live;
        break;
    case SV_STRING:
        ++m_strings.entries[s].count;
        ++m_strings.live;
        break;
    default:
        break;
    }
}

namespace {
// Gives up one reference and tells whether it was the last one. It has to run before recycle,
// which decides by the lowered live total.
template <typename P> bool drop(P& pool, uint32_t slot)
{
    --pool.live;
    return --pool.entries[slot].count == 0;
}
// Puts a slot whose last reference is gone on the free list. With an empty list, freeing slot 2
// and then slot 5 stores -1 in the count of 2 and 2 in the count of 5, with free_head at 5;
// allocate then hands out 5 first and 2 next.
template <typename P> void recycle(P& pool, uint32_t slot)
{
    if (pool.live > 0) {
        pool.entries[slot].count = uint32_t(pool.free_head);
        pool.free_head = int32_t(slot);
    } else {
        // Every value of this kind is gone: the pool starts afresh. A pool
        // of one page keeps it (a loop whose values all die each turn would
        // otherwise allocate and free that page every turn).
        if (pool.entries.capacity() > pool.entries.page_size())
            pool.entries.clear();
        else
            pool.entries.empty();
        // The entries the links ran through are gone, so a head left as it was would lead allocate
        // to slots that no longer exist.
        pool.free_head = -1;
    }
}
} // namespace

void ScriptHeap::release_last(ScriptValue& handle)
{
    // The caller's handle is cleared before anything is released. Code that runs while an object
    // ends then finds no handle to the slot being given up.
    ScriptValue v = handle;
    handle = SCRIPT_NONE;
    uint32_t s = value_slot(v);
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        if (drop(m_booleans, s))
            recycle(m_booleans, s);
        break;
    case SV_NUMBER:
        if (drop(m_numbers, s))
            recycle(m_numbers, s);
        break;
    case SV_INTEGER:
        if (drop(m_integers, s))
            recycle(m_integers, s);
        break;
    case SV_STRING:
        if (drop(m_strings, s)) {
            // The text is let go now; a recycled slot may wait on the free list for long and would
            // keep the characters alive meanwhile.
            m_strings.entries[s].value.clear();
            recycle(m_strings, s);
            if (m_strings.live == 0) {
                // No text is left to append to: the builder's room goes.
                m_builder.clear();
                m_builder_used = 0;
            }
        }
        break;
    case SV_OBJECT:
        if (drop(m_objects, s)) {
            // The object is taken out and the slot emptied first, so a walk over the pool during
            // the object's end does not find it through this slot.
            ScriptObject* o = m_objects.entries[s].value.object;
            m_objects.entries[s].value = MemberRef();
            // The slot is recycled before the object hears of it: its
            // destruction may release (and make) other values.
            recycle(m_objects, s);
            // Several slots can name one object. Only when the last of them is gone does the
            // object hear of it.
            if (o && o->m_heap_uses && --o->m_heap_uses == 0)
                last_use_gone(o);
        }
        break;
    default:
        break;
    }
}

// Joins two texts so that repeated appending does not copy the whole text each time. Joining 40
// and 10 characters makes a buffer with room for 100, of which 50 are used. Adding 10 more to that
// result writes them in place and raises the used part to 60. Adding to the older text of 50 no
// longer meets the used end, so it is copied into a new buffer and the 60 stay intact.
ScriptText ScriptHeap::join_texts(const ScriptText& x, const ScriptText& y)
{
    uint32_t nx = x.length(), ny = y.length();
    if (ny == 0)
        return x;
    if (nx == 0)
        return y;
    // No text reaches past the used part of the builder's buffer, and the
    // heap's own hold on it keeps every other holder from writing into it.
    if (x.same_buffer(m_builder) && x.start() + nx == m_builder_used
        && uint64_t(m_builder_used) + ny <= m_builder.length()) {
        char16_t* at = const_cast<char16_t*>(m_builder.chars()) + m_builder_used;
        // y may lie in the same buffer, but it ends at or before the used part and the copy starts
        // there, so the two ranges do not overlap.
        std::memcpy(at, y.chars(), size_t(ny) * sizeof(char16_t));
        m_builder_used += ny;
        // Only the added characters are charged here, as x is not copied. The paths below charge
        // the full length.
        charge_text(ny);
        ScriptText out;
        out.assign_substring(m_builder, x.start(), nx + ny);
        return out;
    }
    uint32_t n = nx + ny;
    charge_text(n);
    // Short results are built to their exact length and leave the current builder alone, so a text
    // growing there can go on growing in place.
    if (n < 32)
        return ScriptText::concat(x.view(), y.view());
    // A text long enough to be appended to again: a new builder with room.
    ScriptText b;
    char16_t* d = nullptr;
    if (!b.write_span(d, 0, n * 2))
        throw std::bad_alloc();
    std::memcpy(d, x.chars(), size_t(nx) * sizeof(char16_t));
    std::memcpy(d + nx, y.chars(), size_t(ny) * sizeof(char16_t));
    m_builder = b;
    m_builder_used = n;
    // The result is cut to the n characters in use; the spare room behind them belongs to the
    // builder alone.
    return b.substr(0, int32_t(n));
}

// Passes a reference from source to destination without changing the count, and gives up what
// destination held. If both variables hold the same handle there are two references and one must
// remain, so one is released. Moving a variable onto itself does nothing.
void ScriptHeap::move_value(ScriptValue& source, ScriptValue& destination)
{
    if (&source == &destination || source == destination) {
        if (&source != &destination && source != SCRIPT_NONE) {
            // Same handle held twice: one reference fewer.
            release(source);
        }
        return;
    }
    release(destination);
    destination = source;
    source = SCRIPT_NONE;
}

// For an object that goes away while values still name it. The values stay valid but name no
// object, and from then on convert to false, 0 or "null". Clearing the use count matches the
// slots, none of which names it any longer.
void ScriptHeap::forget_object(ScriptObject* object)
{
    if (!object)
        return;
    for (uint32_t i = 0; i < m_objects.size(); ++i) {
        auto& e = m_objects.entries[i];
        if (e.count && e.value.object == object)
            e.value.object = nullptr;
    }
    object->m_heap_uses = 0;
}

// Points each slot that names the old object at the new one, so handles held by scripts keep
// working unchanged. A null new_object leaves those values naming no object.
void ScriptHeap::replace_object(ScriptObject* old_object, ScriptObject* new_object)
{
    if (!old_object || old_object == new_object)
        return;
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_objects.size(); ++i) {
        auto& e = m_objects.entries[i];
        if (e.count && e.value.object == old_object) {
            e.value.object = new_object;
            ++n;
        }
    }
    old_object->m_heap_uses = 0;
    if (n && new_object) {
        // n is the number of slots changed, the unit m_heap_uses is kept in. Each of them will
        // take one use away in release_last.
        new_object->m_heap_uses += n;
        hold_host(new_object);
        new_object->bind_heap(0, *this);
    }
    // The heap's hold on a shared host goes with its references; this may
    // end the old object, which is not touched again.
    if (n)
        drop_host(old_object);
}

namespace {

// The slots of the object values an object holds.
class ObjectValues final : public ScriptValueVisitor {
public:
    explicit ObjectValues(std::vector<uint32_t>& slots)
        : m_slots(slots)
    {
    }
    void visit(ScriptValue& v) override
    {
        // Duplicates are wanted: an object holding the same value in two members holds two
        // references, and collect_cycles must count both.
        if (v != SCRIPT_NONE && value_kind(v) == SV_OBJECT)
            m_slots.push_back(value_slot(v));
    }

private:
    std::vector<uint32_t>& m_slots;
};

// Takes every counted value an object holds, leaving none in its place.
class ValueTaker final : public ScriptValueVisitor {
public:
    explicit ValueTaker(std::vector<ScriptValue>& taken)
        : m_taken(taken)
    {
    }
    void visit(ScriptValue& v) override
    {
        if (v == SCRIPT_NONE || value_kind(v) > SV_STRING)
            return;
        m_taken.push_back(v);
        // The reference moves into the list with its count unchanged. Whoever owns the list has to
        // release it.
        v = SCRIPT_NONE;
    }

private:
    std::vector<ScriptValue>& m_taken;
};

} // namespace

// Frees owned objects that only hold one another. If A and B each hold the other's value and
// nothing else does, both slots have count 1 and one inner reference, so neither is held from
// outside and both go. If a variable also holds A, its count is 2 against 1 inner: A stays, and B
// stays because A reaches it. While scripts run, objects are being ended or the heap is dying, the
// collection is only noted as owed. Returns the number of objects made to let go.
uint32_t ScriptHeap::collect_cycles()
{
    if (m_runs > 0 || m_ending_objects || m_dying) {
        m_collection_owed = true;
        return 0;
    }
    m_collection_owed = false;
    const uint32_t n = m_objects.size();
    // Free entries keep the free list's links in their counts.
    std::vector<bool> in_use(n, true);
    for (int32_t f = m_objects.free_head; f != -1 && uint32_t(f) < n;
         f = int32_t(m_objects.entries[uint32_t(f)].count))
        in_use[uint32_t(f)] = false;
    // The objects the heap owns, each once.
    std::vector<ScriptObject*> owned;
    for (uint32_t i = 0; i < n; ++i) {
        ScriptObject* o = m_objects.entries[i].value.object;
        // m_collect_place is the object's position in owned plus one, with 0 for not listed. It
        // keeps an object named by several slots from being listed twice and leads from the object
        // back to its entry in kept.
        if (in_use[i] && o && o->m_heap_owned && !o->m_ending && o->m_collect_place == 0) {
            owned.push_back(o);
            o->m_collect_place = uint32_t(owned.size());
        }
    }
    // How many references to each value the heap's own objects hold.
    std::vector<uint32_t> inner(n, 0), pending;
    ObjectValues held(pending);
    for (ScriptObject* o : owned) {
        // held writes into pending, which is emptied after each object. The same visitor later
        // feeds the marking loop, where pending is the list of slots still to visit.
        o->visit_values(held);
        for (uint32_t s : pending)
            if (s < n)
                ++inner[s];
        pending.clear();
    }
    // What references from outside hold, and all it reaches, stays.
    std::vector<bool> reached(n, false), kept(owned.size(), false);
    for (uint32_t i = 0; i < n; ++i)
        if (in_use[i] && m_objects.entries[i].count > inner[i])
            pending.push_back(i);
    while (!pending.empty()) {
        const uint32_t s = pending.back();
        pending.pop_back();
        if (s >= n || reached[s])
            continue;
        reached[s] = true;
        ScriptObject* o = m_objects.entries[s].value.object;
        // Objects the heap does not own need no visit. What they hold was not counted as inner, so
        // those values already count as held from outside. An object reached before through
        // another slot is not visited twice.
        if (!o || o->m_collect_place == 0 || kept[o->m_collect_place - 1])
            continue;
        kept[o->m_collect_place - 1] = true;
        o->visit_values(held);
    }
    // The rest hold one another only: taking what they hold ends them all
    // (nothing runs until every one has let go).
    std::vector<ScriptValue> taken;
    ValueTaker taker(taken);
    uint32_t freed = 0;
    // Each mark goes back to 0 here, for kept objects too, or the next collection would take these
    // objects for already listed.
    for (size_t k = 0; k < owned.size(); ++k) {
        owned[k]->m_collect_place = 0;
        if (kept[k])
            continue;
        owned[k]->visit_values(taker);
        ++freed;
    }
    // Only now do counts fall. As each object in the cycle has already given up its values, the
    // objects that end here through last_use_gone have no more of these references to release.
    for (ScriptValue& v : taken)
        release(v);
    // The next collection is due at twice the references now live, but not below COLLECT_GROWTH,
    // so its cost stays in proportion to the heap. The sum is done in 64 bits because doubling
    // could wrap in 32.
    m_collect_at = uint32_t(std::min<uint64_t>(
        UINT32_MAX, std::max<uint64_t>(COLLECT_GROWTH, uint64_t(m_objects.live) * 2)));
    return freed;
}

// References held, not distinct values: one number held by three handles counts as 3.
uint32_t ScriptHeap::live_count(int32_t kind) const
{
    switch (kind) {
    case SV_BOOLEAN:
        return m_booleans.live;
    case SV_NUMBER:
        return m_numbers.live;
    case SV_OBJECT:
        return m_objects.live;
    case SV_INTEGER:
        return m_integers.live;
    case SV_STRING:
        return m_strings.live;
    default:
        return 0;
    }
}

// Slots the pool has, free ones included, so it can stay high while few values are live.
uint32_t ScriptHeap::pool_size(int32_t kind) const
{
    switch (kind) {
    case SV_BOOLEAN:
        return uint32_t(m_booleans.size());
    case SV_NUMBER:
        return uint32_t(m_numbers.size());
    case SV_OBJECT:
        return uint32_t(m_objects.size());
    case SV_INTEGER:
        return uint32_t(m_integers.size());
    case SV_STRING:
        return uint32_t(m_strings.size());
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- conversions

int32_t ScriptHeap::get_member_value(const MemberRef& ref, ScriptValue& out, int32_t wanted)
{
    // out is overwritten without a release, so the caller passes a variable that holds nothing. A
    // nonzero status leaves nothing in it to release.
    out = SCRIPT_NONE;
    if (!ref.object)
        return SS_CANNOT_GET;
    ScriptStatus st;
    // Works on a copy, as ref may lie in the object pool and get_value can make or release values
    // there.
    MemberRef r = ref;
    r.object->get_value(st, r, *this, out, wanted);
    // An object may report a failure and still have stored a value. Releasing it here spares each
    // caller from doing so.
    if (!st.ok() && out != SCRIPT_NONE)
        release(out);
    return st.code();
}

// The answer of an object value's get_value for a wanted kind: status 0 with
// a value in a, or the failure. Follows get_value answers only so deep.
int32_t ScriptHeap::object_answer(ScriptValue v, int32_t wanted, ScriptValue& a)
{
    a = SCRIPT_NONE;
    DepthGuard g;
    if (g.too_deep())
        return SS_CONVERSION;
    int32_t st = get_member_value(object_at(v), a, wanted);
    // Success without a value becomes a failure, so on status 0 the callers can convert and
    // release the answer without testing it.
    if (!st && a == SCRIPT_NONE)
        st = SS_CONVERSION;
    return st;
}

int32_t ScriptHeap::to_boolean(ScriptValue v, bool& out)
{
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        out = boolean_at(v);
        return SS_OK;
    case SV_NUMBER: {
        double d = number_at(v);
        // Zero of either sign and NaN are false; every other number is true.
        out = !(d == 0 || std::isnan(d));
        return SS_OK;
    }
    case SV_INTEGER:
        out = integer_at(v) != 0;
        return SS_OK;
    case SV_STRING:
        out = !string_at(v).empty();
        // Only the length matters: "0" and "false" are both true.
        return SS_OK;
    case SV_OBJECT: {
        if (!object_at(v).object) {
            out = false;
            return SS_OK;
        }
        // Read before get_value runs, since that call can change or free the slot this handle
        // names.
        bool itself = object_at(v).designates_object();
        ScriptValue a;
        int32_t st = object_answer(v, SV_BOOLEAN, a);
        if (itself && (st == SS_CANNOT_GET || st == SS_BAD_MEMBER)) {
            // An object that has no value of its own still counts as true.
            out = true;
            return SS_OK;
        }
        if (st)
            return st;
        // The answer may be of another kind than the one asked for, so it goes through the same
        // conversion again. It is released whether or not that succeeds.
        st = to_boolean(a, out);
        release(a);
        return st;
    }
    default:
        return SS_BAD_HEAP;
    }
}

int32_t ScriptHeap::to_number(ScriptValue v, double& out)
{
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        out = boolean_at(v) ? 1 : 0;
        return SS_OK;
    case SV_NUMBER:
        out = number_at(v);
        return SS_OK;
    case SV_INTEGER:
        out = integer_at(v);
        return SS_OK;
    case SV_STRING:
        out = text_number(string_at(v));
        return SS_OK;
    case SV_OBJECT: {
        if (!object_at(v).object) {
            out = 0;
            return SS_OK;
        }
        ScriptValue a;
        int32_t st = object_answer(v, SV_NUMBER, a);
        if (st)
            return st;
        st = to_number(a, out);
        release(a);
        return st;
    }
    default:
        // What has no pool behaves as undefined and becomes NaN, while a reference to no object
        // became 0 above. to_integer, which cannot express NaN, answers 0 for both.
        out = std::numeric_limits<double>::quiet_NaN();
        return SS_OK;
    }
}

namespace {
// Drops the fraction, so 3.9 gives 3 and -3.9 gives -3, and holds values beyond the range at its
// ends. The tests must come before the cast, as casting a double that does not fit an int32_t is
// undefined in C++.
int32_t truncate_to_int(double d)
{
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return 2147483647;
    if (d <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(d);
}

// Optional sign, blanks only after the sign, decimal digits, below 2^31.
bool text_to_int(const ScriptText& t, int32_t& out)
{
    int32_t i = 0, n = t.size();
    bool neg = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
        while (i < n && is_blank(t[i]))
            ++i;
    }
    // An empty text or a sign alone is refused here, while text_to_number reads both as zero.
    if (i >= n)
        return false;
    int64_t v = 0;
    for (; i < n; ++i) {
        if (t[i] < '0' || t[i] > '9')
            return false;
        v = v * 10 + (t[i] - '0');
        // Tested after each digit, so v cannot grow far enough to overflow 64 bits. The sign is
        // not considered: "-2147483648" is refused along with "2147483648".
        if (v >= 2147483648LL)
            return false;
    }
    out = int32_t(neg ? -v : v);
    return true;
}
} // namespace

int32_t ScriptHeap::to_integer(ScriptValue v, int32_t& out)
{
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        out = boolean_at(v) ? 1 : 0;
        return SS_OK;
    case SV_NUMBER:
        out = truncate_to_int(number_at(v));
        return SS_OK;
    case SV_INTEGER:
        out = integer_at(v);
        return SS_OK;
    case SV_STRING:
        return text_to_int(string_at(v), out) ? SS_OK : SS_NO_MEMORY;
    case SV_OBJECT: {
        if (!object_at(v).object) {
            out = 0;
            return SS_OK;
        }
        ScriptValue a;
        int32_t st = object_answer(v, SV_INTEGER, a);
        if (st)
            return st;
        st = to_integer(a, out);
        release(a);
        return st;
    }
    default:
        out = 0;
        return SS_OK;
    }
}

// Gives the text of any value. quote asks for a string in source form, with single quotes around
// it and the inner ones escaped, so it's becomes 'it\'s'. Numbers, booleans, null and undefined
// are not quoted.
int32_t ScriptHeap::to_text(ScriptValue v, ScriptText& out, bool quote)
{
    switch (value_kind(v)) {
    case SV_BOOLEAN:
        out = boolean_at(v) ? word_true() : word_false();
        return SS_OK;
    case SV_NUMBER:
        out = format_script_number(number_at(v));
        return SS_OK;
    case SV_INTEGER: {
        std::string s = std::to_string(integer_at(v));
        out = ScriptText::from_ascii(s);
        return SS_OK;
    }
    case SV_STRING:
        out = string_at(v);
        if (quote) {
            ScriptText e = escape_script_string(out);
            std::u16string q;
            q.reserve(size_t(e.size()) + 2);
            q += u'\'';
            q.append(e.view());
            q += u'\'';
            out = ScriptText(q);
        }
        return SS_OK;
    case SV_OBJECT: {
        if (!object_at(v).object) {
            out = word_null();
            return SS_OK;
        }
        ScriptValue a;
        int32_t st = object_answer(v, SV_STRING, a);
        if (st)
            return st;
        // The answer is quoted only if it is a string itself. If it is another object, what that
        // one answers comes out unquoted.
        st = to_text(a, out, quote && value_kind(a) == SV_STRING);
        release(a);
        return st;
    }
    default:
        out = word_undefined();
        return SS_OK;
    }
}

// Makes v a value of the given kind that no other handle shares, so the caller can change it in
// place. A value of the right kind with one reference is kept; a shared one is copied, another
// kind is converted. On failure v keeps its old value.
int32_t ScriptHeap::ensure_kind(ScriptValue& v, int32_t kind)
{
    int32_t from = value_kind(v);
    if (from == kind && count_of(v) == 1)
        return SS_OK;
    ScriptValue n = SCRIPT_NONE;
    int32_t st = SS_OK;
    if (from == kind) {
        switch (kind) {
        case SV_BOOLEAN:
            st = new_boolean(boolean_at(v), n);
            break;
        case SV_NUMBER:
            st = new_number(number_at(v), n);
            break;
        case SV_INTEGER:
            st = new_integer(integer_at(v), n);
            break;
        case SV_STRING:
            st = new_string(string_at(v), n);
            break;
        case SV_OBJECT:
            // The copy is a new slot with a reference of its own to the same object; the object is
            // not duplicated.
            st = new_object_ref(object_at(v), n);
            break;
        default:
            return SS_BAD_HEAP;
        }
    } else {
        switch (kind) {
        case SV_BOOLEAN: {
            bool b;
            st = to_boolean(v, b);
            if (!st)
                st = new_boolean(b, n);
            break;
        }
        case SV_NUMBER: {
            double d;
            st = to_number(v, d);
            if (!st)
                st = new_number(d, n);
            break;
        }
        case SV_INTEGER: {
            int32_t i;
            st = to_integer(v, i);
            if (!st)
                st = new_integer(i, n);
            break;
        }
        case SV_STRING: {
            ScriptText t;
            st = to_text(v, t);
            if (!st)
                st = new_string(t, n);
            break;
        }
        // Nothing converts to an object, so asking for that kind from any other fails here.
        default:
            return SS_BAD_HEAP;
        }
    }
    if (st) {
        if (n != SCRIPT_NONE)
            release(n);
        return st;
    }
    // Gives up this handle's reference to the old value and puts the new one in its place; other
    // holders of the old value do not notice.
    move_value(n, v);
    return SS_OK;
}

// Replaces a reference marked with value_member by the value it stands for. Anything else is left
// alone with status 0. On failure v becomes undefined, so it no longer holds the reference.
int32_t ScriptHeap::fetch_value_member(ScriptValue& v)
{
    if (value_kind(v) != SV_OBJECT || v == SCRIPT_NONE)
        return SS_OK;
    const MemberRef& ref = object_at(v);
    if (!ref.value_member)
        return SS_OK;
    MemberRef r = ref;
    ScriptValue a;
    int32_t st = get_member_value(r, a, SV_ANY);
    // Released only after the value was fetched, since this handle may be what keeps the object
    // alive during the call.
    release(v);
    if (st || a == SCRIPT_NONE) {
        v = SCRIPT_UNDEFINED;
        return st ? st : SS_CANNOT_GET;
    }
    v = a;
    return SS_OK;
}

// Turns a member reference into the member's value, in place. Plain values and references to an
// object itself stay as they are. Failures other than SS_CANNOT_GET leave v undefined and return
// the status.
int32_t ScriptHeap::dereference(ScriptValue& v)
{
    int32_t st = fetch_value_member(v);
    if (st)
        return st;
    if (v == SCRIPT_NONE || value_kind(v) != SV_OBJECT)
        return SS_OK;
    MemberRef r = object_at(v);
    if (r.designates_object())
        return SS_OK;
    if (!r.object)
        return SS_OK; // a member without an object (eval) stays a reference
    ScriptValue a;
    st = get_member_value(r, a, SV_ANY);
    if (st == SS_CANNOT_GET)
        return SS_OK; // a method used as a value stays a reference to it
    release(v);
    if (st || a == SCRIPT_NONE) {
        v = SCRIPT_UNDEFINED;
        return st ? st : SS_CANNOT_GET;
    }
    v = a;
    return SS_OK;
}

// Copies a value as an assignment would see it: a member reference is read, so destination gets
// the member's present value and not a link to it. All else shares the slot by a further
// reference. destination is not released first, and on failure it is not written.
int32_t ScriptHeap::copy_value(ScriptValue source, ScriptValue& destination)
{
    if (source != SCRIPT_NONE && value_kind(source) == SV_OBJECT) {
        MemberRef r = object_at(source);
        if (!r.designates_object() && r.object) {
            ScriptValue a;
            int32_t st = get_member_value(r, a, SV_ANY);
            if (st)
                return st;
            destination = a;
            return SS_OK;
        }
    }
    add_reference(source, destination);
    return SS_OK;
}

// ---------------------------------------------------------------- numbers

double power_of_ten(int32_t n)
{
    // Entry i is ten to the power 2^i, so the set bits of n pick the factors. For 13, which is 8 +
    // 4 + 1, the product is 1e8 * 1e4 * 1e1.
    static const double POS[9] = {1e1, 1e2, 1e4, 1e8, 1e16, 1e32, 1e64, 1e128, 1e256};
    static const double NEG[9] = {1e-1, 1e-2, 1e-4, 1e-8, 1e-16, 1e-32, 1e-64, 1e-128, 1e-256};
    if (n == 0)
        return 1;
    // Negated in 64 bits because the lowest int32_t has no positive counterpart in 32.
    uint32_t a = n < 0 ? uint32_t(-(int64_t)n) : uint32_t(n);
    const double* t = n < 0 ? NEG : POS;
    // Nine bits cover exponents up to 511. Beyond that, 1e256 squared overflows to infinity and
    // 1e-256 squared underflows to 0, which is the right limit for a double.
    if (a > 511)
        return t[8] * t[8];
    double r = 1;
    for (int i = 0; i < 9; ++i)
        if (a & (1u << i))
            r *= t[i];
    return r;
}

// Writes a number with at most 15 significant digits, so 0.1 + 0.2 comes out as 0.3. Both zeros
// give "0" without a sign. Whole numbers below 2^31 are printed directly; the others are scaled to
// 16 digits, rounded at the last one, and laid out by their decimal exponent g.
ScriptText format_script_number(double x)
{
    if (std::isnan(x))
        return ScriptHeap::word_nan();
    if (x == 0)
        return ScriptText(u"0");
    std::string out;
    if (x < 0) {
        out += '-';
        x = -x;
    }
    if (std::isinf(x)) {
        out += "Infinity";
        return ScriptText::from_ascii(out);
    }
    if (x < 2147483648.0 && std::fabs(x - double(int32_t(x))) < 1e-308) {
        out += std::to_string(int32_t(x));
        return ScriptText::from_ascii(out);
    }
    int g = int(std::floor(std::log10(x)));
    std::string digits;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Scales x to a number with 16 digits before the point. They are split into the upper
        // eight in l and the lower eight in m, each of which a double holds exactly.
        double y = x * power_of_ten(15 - g);
        double l = std::trunc(y * 1e-8);
        double m = std::trunc(y - l * 1e8);
        // The product with 1e-8 can round up and make l one too large, leaving m negative. One
        // unit of l is worth 1e8 in m, so moving it back mends both.
        if (m < 0) {
            l -= 1;
            m += 1e8;
        }
        // The sixteenth digit only serves to round the fifteenth: it is dropped below 5 and
        // otherwise carried, after which it is 0. The carry may fill m up to 1e8, which is then
        // passed on to l.
        double last = std::fmod(m, 10.0);
        m = last < 5 ? m - last : m - last + 10;
        if (m >= 1e8) {
            l += std::floor(m / 1e8);
            m = std::fmod(m, 1e8);
        }
        // Fewer than eight digits in l means g was one too high, so the scaling is repeated with a
        // larger power.
        if (l < 1e7) {
            --g;
            continue;
        } // log10 rounded up: one place lower
        char buf[40];
        // The lower half is padded to eight places; without its leading zeros the digits would
        // shift.
        std::snprintf(buf, sizeof buf, "%.0f%08.0f", l, m);
        digits = buf;
        if (digits.size() > 16) {
            // The rounding carried into a new leading digit: one place higher.
            ++g;
            digits.resize(16);
        }
        break;
    }
    if (digits.empty())
        return ScriptHeap::word_nan();
    std::string body;
    bool trim = true;
    bool exponent = false;
    // The point falls inside the digits. 1234.5 has g = 3 and digits 1234500000000000, giving
    // 1234.500000000000 and, once trimmed, 1234.5.
    if (g >= 0 && g <= 15) {
        body = digits.substr(0, size_t(g + 1)) + "." + digits.substr(size_t(g + 1));
    } else if (g >= 16 && g <= 21) {
        // More places than digits: the rest is filled with zeros. These count in the number, so
        // trimming is off; 1e20 has g = 20 and gets five zeros after its 16 digits.
        body = digits + std::string(size_t(g - 15), '0');
        trim = false;
    } else if (g >= -6 && g <= -1) {
        body = "0." + std::string(size_t(-g - 1), '0') + digits;
    } else {
        body = digits.substr(0, 1) + "." + digits.substr(1);
        exponent = true;
    }
    if (trim) {
        // Zeros are taken off only as far as the point. With g = 15 the point is the last
        // character and protects the zeros before it.
        while (!body.empty() && body.back() == '0')
            body.pop_back();
        if (!body.empty() && body.back() == '.')
            body.pop_back();
    }
    out += body;
    // For numbers too large or too small for the plain forms. The exponent has a minus sign but no
    // plus: 1e-7 and 1e22.
    if (exponent) {
        out += 'e';
        if (g < 0)
            out += '-';
        out += std::to_string(g < 0 ? -g : g);
    }
    return ScriptText::from_ascii(out);
}

// Reads a run of digits without sign or blanks. Radix 0 takes it from the text: 0x means 16,
// another leading 0 means 8, else 10. Any character that is no digit of the radix makes it fail,
// with dvalue left as NaN.
bool parse_radix_digits(
    const char16_t* s, int32_t n, int32_t radix, bool& is_integer, int32_t& ivalue, double& dvalue)
{
    is_integer = false;
    ivalue = 0;
    dvalue = std::numeric_limits<double>::quiet_NaN();
    int32_t i = 0;
    if (radix == 0) {
        if (n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            radix = 16;
            i = 2;
        } else if (n >= 1 && s[0] == '0') {
            radix = 8;
            i = 1;
        } else {
            radix = 10;
        }
    } else if (radix == 16 && n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        i = 2;
    }
    if (radix < 2 || radix > 36 || n <= 0)
        return false;
    // Leading zeros do not count towards the chunk width, so "0000000000012" is still read as an
    // integer. A text of zeros leaves no digits and reads as 0.
    while (i < n && s[i] == '0')
        ++i;
    int32_t count = n - i;
    int w = chunk_width(radix);
    auto chunk = [&](int32_t from, int32_t len, int64_t& v) {
        v = 0;
        for (int32_t k = from; k < from + len; ++k) {
            int d = digit_value(s[k]);
            if (d >= radix)
                return false;
            v = v * radix + d;
        }
        return true;
    };
    // is_integer tells that the digits fitted one chunk, not that the value fits an int32_t:
    // "2147483647" has ten digits, so it is returned through dvalue only.
    if (count <= w) {
        int64_t v;
        if (!chunk(i, count, v) || v > 2147483647)
            return false;
        is_integer = true;
        ivalue = int32_t(v);
        dvalue = double(v);
        return true;
    }
    double value = 0, mult = 1, step = std::pow(double(radix), w);
    // Longer texts are summed in chunks from the right. In radix 10, 12345678901 is 345678901
    // times 1 plus 12 times 1e9. The leftmost chunk may be shorter.
    for (int32_t end = n; end > i; end -= w) {
        int32_t from = end - w < i ? i : end - w;
        int64_t v;
        if (!chunk(from, end - from, v))
            return false;
        value += double(v) * mult;
        mult *= step;
    }
    dvalue = value;
    return true;
}

// Checks an unsigned decimal number and converts it. a is the place of the point and b that of the
// exponent letter, each n when absent. In "12.5e3" a is 2 and b is 4, so "12", "5" and "3" are
// checked as separate digit runs. The whole text must fit the form, or it fails with out
// unchanged.
bool parse_script_number(const char16_t* s, int32_t n, double& out)
{
    int32_t a = n, b = n;
    for (int32_t i = 0; i < n; ++i)
        if (s[i] == '.') {
            a = i;
            break;
        }
    for (int32_t i = 0; i < n; ++i)
        if (s[i] == 'e') {
            b = i;
            break;
        }
    if (b == n)
        for (int32_t i = 0; i < n; ++i)
            if (s[i] == 'E') {
                b = i;
                break;
            }
    int32_t int_end = a < b ? a : b;
    bool isint;
    int32_t iv;
    double dv;
    bool have_int = int_end > 0;
    if (have_int && !parse_radix_digits(s, int_end, 10, isint, iv, dv))
        return false;
    bool have_frac = false;
    // Either side of the point may be empty but not both: "5." and ".5" are numbers and "." is
    // not.
    if (a < b && b - a - 1 > 0) {
        if (!parse_radix_digits(s + a + 1, b - a - 1, 10, isint, iv, dv))
            return false;
        have_frac = true;
    }
    if (!have_int && !have_frac)
        return false;
    if (a < n && a > b)
        return false; // a point inside the exponent
    int32_t exp = 0;
    // A letter with nothing after it counts as exponent 0, so "5e" reads as 5.
    if (b + 1 < n) {
        int32_t k = b + 1;
        bool neg = false;
        if (s[k] == '+' || s[k] == '-') {
            neg = s[k] == '-';
            ++k;
        }
        // A sign must be followed by digits. Requiring isint limits the exponent to nine
        // significant digits, so negating it cannot overflow.
        if (k >= n || !parse_radix_digits(s + k, n - k, 10, isint, iv, dv) || !isint)
            return false;
        exp = neg ? -iv : iv;
    }
    // The checked digits are converted by the C library, which rounds
    // correctly where summing the parts would not.
    std::string ascii;
    ascii.reserve(size_t(n) + 8);
    ascii.append(have_int ? "" : "0");
    for (int32_t i = 0; i < b; ++i)
        ascii += char(s[i]);
    ascii += 'e';
    ascii += std::to_string(exp);
    // Values out of range follow strtod: "1e999" gives infinity, and a very small number gives 0
    // or nearly so.
    out = std::strtod(ascii.c_str(), nullptr);
    return true;
}

// Converts a whole text, with blanks around it and after the sign allowed. A comma counts as a
// decimal point, so "1,5" is 1.5. Anything left over makes the result NaN, and so does "0x10",
// since only decimal digits are accepted.
double text_to_number(const ScriptText& text)
{
    int32_t i = 0, n = text.size();
    while (i < n && is_blank(text[i]))
        ++i;
    while (n > i && is_blank(text[n - 1]))
        --n;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) {
        neg = text[i] == '-';
        ++i;
        while (i < n && is_blank(text[i]))
            ++i;
    }
    // Blank text is zero, and a lone minus gives negative zero.
    if (i >= n)
        return neg ? -0.0 : 0.0;
    std::u16string t(text.data() + i, size_t(n - i));
    for (auto& c : t)
        if (c == ',')
            c = '.';
    double d;
    if (!parse_script_number(t.data(), int32_t(t.size()), d))
        return std::numeric_limits<double>::quiet_NaN();
    return neg ? -d : d;
}

// Returns how many characters at the start belong to a number, with leading blanks and a sign
// included, so that the rest can be ignored. In float form 0 means there is no number. In the
// integer form a radix of 0 is replaced by the one found, and the length can cover just blanks and
// a sign when no digit follows.
int32_t scan_number_prefix(const char16_t* s, int32_t n, int32_t& radix, bool float_form)
{
    int32_t i = 0;
    while (i < n && is_blank(s[i]))
        ++i;
    if (i < n && (s[i] == '-' || s[i] == '+'))
        ++i;
    if (float_form) {
        int32_t digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
        if (i < n && s[i] == '.') {
            int32_t j = i + 1, fd = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') {
                ++j;
                ++fd;
            }
            // A point is taken only with a digit on either side: "5." gives 2, while "." leaves
            // digits at 0 and gives 0.
            if (digits || fd) {
                i = j;
                digits += fd;
            }
        }
        if (!digits)
            return 0;
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
            int32_t j = i + 1;
            if (j < n && (s[j] == '+' || s[j] == '-'))
                ++j;
            int32_t ed = 0;
            while (j < n && s[j] >= '0' && s[j] <= '9') {
                ++j;
                ++ed;
            }
            // The exponent belongs to the number only if it has a digit. In "12.5e+x" the scan
            // goes back to the end of "12.5" and returns 4.
            if (ed)
                i = j;
        }
        return i;
    }
    if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')
        && (radix == 0 || radix == 16)) {
        radix = 16;
        i += 2;
    } else if (i < n && s[i] == '0' && radix == 0) {
        // The zero is not skipped, as it is a digit itself: "0" gives length 1, and "09" stops
        // before the 9, which is no octal digit.
        radix = 8;
    } else if (radix == 0) {
        radix = 10;
    }
    while (i < n && digit_value(s[i]) < radix)
        ++i;
    return i;
}

// Puts a backslash before quotes and backslashes and writes line ends as \r and \n;
// unescape_script_string undoes this. A first pass looks for such characters, so a text without
// them is returned as it is.
ScriptText escape_script_string(const ScriptText& text)
{
    bool any = false;
    for (int32_t i = 0; i < text.size() && !any; ++i) {
        char16_t c = text[i];
        any = c == '\\' || c == '\'' || c == '"' || c == '\r' || c == '\n';
    }
    if (!any)
        return text;
    std::u16string o;
    o.reserve(size_t(text.size()) + 8);
    for (int32_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == '\\' || c == '\'' || c == '"') {
            o += u'\\';
            o += c;
        } else if (c == '\r')
            o += u"\\r";
        else if (c == '\n')
            o += u"\\n";
        else
            o += c;
    }
    return ScriptText(o);
}

namespace {
// The character a one-letter escape names (the letter itself for the quotes,
// the backslash and any letter that names nothing).
char16_t escaped_letter(char16_t c)
{
    switch (c) {
    case 'a':
        return 7;
    case 'b':
        return 8;
    case 't':
        return 9;
    case 'n':
        return 10;
    case 'v':
        return 11;
    case 'f':
        return 12;
    case 'r':
        return 13;
    default:
        return c;
    }
}
} // namespace

// Resolves the escapes in a literal's characters, given without the surrounding quotes. No escape
// yields more characters than it takes up, so the reserved n are enough.
ScriptText unescape_script_string(const char16_t* s, int32_t n)
{
    std::u16string o;
    o.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c != '\\') {
            o += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and is dropped.
        if (++i >= n)
            break;
        c = s[i];
        if (c == 'x' && i + 1 < n && digit_value(s[i + 1]) < 16) {
            // \x and one or two hexadecimal digits.
            int v = digit_value(s[++i]);
            if (i + 1 < n && digit_value(s[i + 1]) < 16)
                v = v * 16 + digit_value(s[++i]);
            o += char16_t(v);
        } else if (c >= '0' && c <= '7') {
            // One to three octal digits, at most \377.
            int v = c - '0';
            // A digit is taken only while the value stays within 255. In \400 the value goes from
            // 4 to 32, and a further 0 would make 256, so the result is character 32 followed by a
            // plain 0.
            for (int k = 0; k < 2 && i + 1 < n && s[i + 1] >= '0' && s[i + 1] <= '7'
                 && v * 8 + (s[i + 1] - '0') <= 0377;
                 ++k)
                v = v * 8 + (s[++i] - '0');
            o += char16_t(v);
        } else {
            // Also reached by \x without a hexadecimal digit after it, which gives the letter x.
            o += escaped_letter(c);
        }
    }
    return ScriptText(o);
}

} // namespace quil
