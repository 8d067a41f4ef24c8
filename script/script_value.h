// The object protocol, status codes, value handles and the counted value heap
// of the script engine. Every script value is a 32-bit handle into a
// ScriptHeap; every script-visible object implements ScriptObject.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/counted.h"
#include "core/containers/chunk_array.h"
#include "script/script_atoms.h"
#include "script/script_text.h"

namespace quil {

// ---------------------------------------------------------------- status

// Run-time status codes (0 success, others index the error texts).
enum : int32_t {
    SS_OK = 0,
    SS_NO_MEMORY = 1,
    SS_CANNOT_RESOLVE = 2,
    SS_OBJECT_UNKNOWN = 3,
    SS_MEMBER_UNKNOWN = 4,
    SS_BAD_ASSIGNMENT = 5,
    SS_CANNOT_SET = 6,
    SS_CANNOT_GET = 7,
    SS_NO_MATHLIB = 8,
    SS_INVALID_TYPE = 9,
    SS_BAD_EVAL = 10,
    SS_CANNOT_PARSE = 11,
    SS_CONVERSION = 12,
    SS_BAD_PARAM_COUNT = 13,
    SS_NO_RESOURCES = 14,
    SS_NOT_IMPLEMENTED = 15,
    SS_CANNOT_LOAD = 16,
    SS_NEWER_FORMAT = 17,
    SS_CORRUPT = 18,
    SS_SQL_SYNTAX = 19,
    SS_SQL_UNKNOWN = 20,
    SS_BAD_OPERATOR = 21,
    SS_STACK_UNDERFLOW = 22,
    SS_BAD_OPCODE = 23,
    SS_BAD_STRING_NUMBER = 24,
    SS_BAD_MEMBER = 25,
    SS_BAD_HEAP = 26,
    SS_UNREACHABLE = 27,
    SS_UNHANDLED = 28,
    SCRIPT_ERROR_COUNT = 29,
};

// The error text of a status ("" outside the table).
const char* script_error_text(int32_t status);

class ScriptStatus {
public:
    ScriptStatus() = default;
    explicit ScriptStatus(int32_t code)
        : m_code(code)
    {
    }
    void clear() { m_code = 0; }
    void set(int32_t code) { m_code = code; }
    bool ok() const { return m_code == 0; }
    int32_t code() const { return m_code; }
    // Keeps the first failure.
    void merge(const ScriptStatus& other) { keep_first(other.m_code); }
    void keep_first(int32_t code)
    {
        if (m_code == 0 && code != 0)
            m_code = code;
    }

private:
    int32_t m_code = 0;
};

// ---------------------------------------------------------------- handles

using ScriptValue = int32_t;

// The longest text a script may build (concatenation, replace): longer
// results fail with status 1, so that doubling a text cannot exhaust memory.
constexpr int32_t SCRIPT_MAX_TEXT = 1 << 22;

// The step budget charges work, not instructions alone: work on a text
// longer than SCRIPT_TEXT_FREE characters costs one step more per
// SCRIPT_TEXT_CHARS_PER_STEP characters it goes through.
constexpr uint64_t SCRIPT_TEXT_FREE = 64;
constexpr uint64_t SCRIPT_TEXT_CHARS_PER_STEP = 32;

enum ScriptValueKind : int32_t {
    SV_BOOLEAN = 0,
    SV_NUMBER = 1,
    SV_OBJECT = 2,
    SV_INTEGER = 3,
    SV_STRING = 4,
    SV_ATOM = 6,
    SV_UNDEFINED = 7,
    SV_ANY = 15, // as a wanted kind: any kind
    SV_NONE = 15,
};

constexpr ScriptValue SCRIPT_NONE = -1;
constexpr ScriptValue SCRIPT_UNDEFINED = SV_UNDEFINED;

inline int32_t value_kind(ScriptValue v)
{
    return v & 15;
}
inline uint32_t value_slot(ScriptValue v)
{
    return uint32_t(v) >> 4;
}
inline ScriptValue make_handle(uint32_t slot, int32_t kind)
{
    return ScriptValue((slot << 4) | uint32_t(kind));
}
inline ScriptValue atom_operand(int32_t atom)
{
    return make_handle(uint32_t(atom), SV_ATOM);
}

class ScriptObject;
class ScriptHeap;
double text_to_number(const ScriptText& text);
class PropertyObject;
class ScriptRunStack;

// How the engine names a member: text and atom, or an index (bit 31 set in
// the atom word, the whole index, sign and all, beside it).
struct MemberName {
    ScriptText text;
    uint32_t atom = 0;
    int32_t index_value = 0;

    static MemberName from_atom(int32_t atom);
    static MemberName from_text(const ScriptText& text);
    static MemberName from_index(int32_t index);
    bool is_index() const { return (atom & 0x80000000u) != 0; }
    int32_t index() const { return index_value; }
    int32_t atom_number() const { return is_index() ? 0 : int32_t(atom & 0xFFFF); }
};

// What an object value holds: an object, or one member of an object.
struct MemberRef {
    ScriptObject* object = nullptr;
    int32_t index = -1;
    uint32_t atom = 0;
    uint8_t value_member = 0;

    bool designates_object() const { return index == -1 && atom == 0; }
};

// What the heap's collection of unreachable groups is shown of the values an
// object holds: each handle, which the visitor may take (leaving none).
class ScriptValueVisitor {
public:
    virtual void visit(ScriptValue& value) = 0;

protected:
    ~ScriptValueVisitor() = default;
};

enum ScriptObjectKind : int32_t {
    SOK_HOST = 0,
    SOK_FUNCTION = 1,
    SOK_SCOPE = 2,
    SOK_FORM_CONTROL = 3,
};

// The protocol of every script-visible object. The defaults answer that the
// operation is not supported. Operations write their status into the caller's
// out-parameter and return it. An object made for script values is handed to
// the heap (ScriptHeap::new_owned_object), which ends it with the last object
// value that designates it; a host object that its holders share by count
// (counted_host) is held by the heap while object values designate it; any
// other object belongs to whoever made it.
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    virtual int32_t object_kind() const { return SOK_HOST; }
    virtual ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
    {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    virtual ScriptStatus& member_at(ScriptStatus& st, int32_t n, MemberRef& ref, ScriptText& name)
    {
        st.set(SS_MEMBER_UNKNOWN);
        return st;
    }
    // The arguments are the top argc values of the stack (first deepest);
    // the callee lies below them and is left alone.
    virtual ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result)
    {
        st.set(SS_INVALID_TYPE);
        return st;
    }
    virtual ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
    {
        st.set(SS_CANNOT_SET);
        return st;
    }
    virtual ScriptStatus& get_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
    {
        st.set(SS_CANNOT_GET);
        return st;
    }
    virtual bool query_flag(uint32_t flag) { return false; }
    // 0: an object value now refers to this object; 1: the last one is gone
    // (the heap then ends an object it owns).
    virtual void bind_heap(int32_t op, ScriptHeap& heap) { }
    // The count of a host object shared by its holders; null for the rest.
    virtual Counted* counted_host() { return nullptr; }
    // Shows an object the heap owns every value it holds, so that groups of
    // objects that hold only one another can be freed; a value an object
    // does not show counts as held from outside the heap (kept).
    virtual void visit_values(ScriptValueVisitor& visitor) { }
    // Set only on engine-made property objects, whose members the
    // interpreter reads and writes directly.
    bool is_direct_property() const { return m_direct_property; }
    bool heap_owned() const { return m_heap_owned; }
    // How many object values of the heap designate this object.
    uint32_t heap_uses() const { return m_heap_uses; }
    // A built-in object whose members are its own methods and values, never
    // script functions (the interpreter calls them without changing frames).
    bool plain_methods() const { return m_plain_methods; }

protected:
    void set_plain_methods() { m_plain_methods = true; }

private:
    friend class ScriptHeap;
    friend class PropertyObject;
    bool m_direct_property = false;
    bool m_plain_methods = false;
    bool m_heap_owned = false;
    bool m_ending = false; // being deleted by the heap
    // How many object values of the heap hold this object (kept by the heap).
    uint32_t m_heap_uses = 0;
    // Its place + 1 in the heap's list while a collection runs, else 0.
    uint32_t m_collect_place = 0;
};

// The answer of built-in objects that know their members by atom: when the
// reference designates the object itself and the name's atom is accepted,
// it designates that member {object, index -1, atom, flag 0}; else status 4.
ScriptStatus& answer_member_atom(
    ScriptStatus& st, ScriptObject* object, const MemberName& name, MemberRef& ref, bool accepted);

// ---------------------------------------------------------------- heap

// The reference-counted pools that hold all script values, one per kind.
class ScriptHeap {
public:
    ScriptHeap();
    ~ScriptHeap();
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;

    // New values (count 1). Status 1 when a pool cannot grow; out stays -1.
    int32_t new_value(int32_t kind, ScriptValue& out);
    int32_t new_boolean(bool b, ScriptValue& out);
    int32_t new_number(double d, ScriptValue& out);
    int32_t new_integer(int32_t i, ScriptValue& out);
    int32_t new_string(const ScriptText& s, ScriptValue& out);
    // A value designating an object that its maker owns, or that the heap
    // owns already.
    int32_t new_object(ScriptObject* object, ScriptValue& out);
    // Takes the object: it ends with the last object value designating it
    // (at once when no value can be made).
    int32_t new_owned_object(std::unique_ptr<ScriptObject> object, ScriptValue& out);
    int32_t new_object_ref(const MemberRef& ref, ScriptValue& out);
    int32_t new_property_object(ScriptValue& out);

    // Object values (scope chains, `this`, keepers) are counted most: their
    // common case is taken inline.
    void add_reference(ScriptValue source, ScriptValue& destination)
    {
        if (value_kind(source) == SV_OBJECT) {
            destination = source;
            ++m_objects.entries[value_slot(source)].count;
            ++m_objects.live;
            return;
        }
        add_other_reference(source, destination);
    }
    void release(ScriptValue& handle)
    {
        ScriptValue v = handle;
        if (value_kind(v) == SV_OBJECT) {
            uint32_t& count = m_objects.entries[value_slot(v)].count;
            if (count > 1) {
                handle = SCRIPT_NONE;
                --count;
                --m_objects.live;
                return;
            }
        }
        release_last(handle);
    }
    void move_value(ScriptValue& source, ScriptValue& destination);

    void forget_object(ScriptObject* object);
    void replace_object(ScriptObject* old_object, ScriptObject* new_object);

    // Counted references alone never free a group of objects that hold one
    // another (a closure kept in an object its own scope holds). This frees
    // every value that no holder outside the heap reaches: the references
    // the heap's own objects hold are taken off each value's count, what is
    // left counted is held from outside (C++ code, host objects, runs), and
    // whatever that reaches stays. Gives the number of objects freed. While
    // a run is under way it only notes that a collection is owed, which the
    // end of the outermost run then does.
    uint32_t collect_cycles();
    // Brackets of a run: a collection waits until none is under way, and
    // the end of the outermost one collects when one is owed or the object
    // values have grown by a bound since the last collection.
    void begin_run() { ++m_runs; }
    void end_run()
    {
        if (--m_runs == 0 && (m_collection_owed || m_objects.live >= m_collect_at))
            (void)collect_cycles();
    }
    // Fewest live object references at which growth calls for a collection.
    static constexpr uint32_t COLLECT_GROWTH = 4096;

    // Read access to a value's entry (the handle must be of that kind).
    bool boolean_at(ScriptValue v) const { return m_booleans.entries[value_slot(v)].value; }
    double number_at(ScriptValue v) const { return m_numbers.entries[value_slot(v)].value; }
    const MemberRef& object_at(ScriptValue v) const
    {
        return m_objects.entries[value_slot(v)].value;
    }
    int32_t integer_at(ScriptValue v) const { return m_integers.entries[value_slot(v)].value; }
    const ScriptText& string_at(ScriptValue v) const
    {
        return m_strings.entries[value_slot(v)].value;
    }
    bool valid(ScriptValue v) const;
    // Writes a new value into an entry that only one holder refers to (so
    // nobody can see the change); false when the entry is shared or of
    // another kind.
    bool overwrite_integer(ScriptValue v, int32_t i)
    {
        if (v == SCRIPT_NONE || value_kind(v) != SV_INTEGER)
            return false;
        auto& e = m_integers.entries[value_slot(v)];
        if (e.count != 1)
            return false;
        e.value = i;
        return true;
    }
    bool overwrite_number(ScriptValue v, double d)
    {
        if (v == SCRIPT_NONE || value_kind(v) != SV_NUMBER)
            return false;
        auto& e = m_numbers.entries[value_slot(v)];
        if (e.count != 1)
            return false;
        e.value = d;
        return true;
    }
    uint32_t count_of(ScriptValue v) const;

    // Conversions; each returns a status.
    int32_t to_boolean(ScriptValue v, bool& out);
    int32_t to_number(ScriptValue v, double& out);
    int32_t to_integer(ScriptValue v, int32_t& out);
    int32_t to_text(ScriptValue v, ScriptText& out, bool quote = false);
    int32_t ensure_kind(ScriptValue& v, int32_t kind);
    int32_t fetch_value_member(ScriptValue& v);
    int32_t dereference(ScriptValue& v);
    int32_t copy_value(ScriptValue source, ScriptValue& destination);

    // Work done beyond one step per instruction, in steps (texts, calls, new
    // objects): the interpreter adds it to the run's count after each
    // instruction, whichever way the instruction ran.
    void charge(uint64_t steps) { m_work += steps; }
    void charge_text(uint64_t chars)
    {
        if (chars > SCRIPT_TEXT_FREE)
            m_work += chars / SCRIPT_TEXT_CHARS_PER_STEP;
    }
    uint64_t take_work()
    {
        uint64_t w = m_work;
        m_work = 0;
        return w;
    }
    // x followed by y (charged by the characters copied). Appending to the
    // text this last built writes behind it in place, so that building a
    // text by appends costs its length, not its length squared.
    ScriptText join_texts(const ScriptText& x, const ScriptText& y);
    // A text made a number (the conversion goes through the whole text, and
    // copies it twice).
    double text_number(const ScriptText& text)
    {
        charge_text(uint64_t(text.length()) * 4);
        return text_to_number(text);
    }

    // Bookkeeping, for tests and limits.
    uint32_t live_count(int32_t kind) const;
    uint32_t pool_size(int32_t kind) const;
    // Most entries one pool may hold (bounds a script's memory); at most 2^28.
    void set_pool_limit(uint32_t entries)
    {
        m_pool_limit = entries > (1u << 28) ? (1u << 28) : entries;
    }

    // Emptied engine-made property objects kept for reuse (at most a few;
    // deleted with the heap); the taker owns the one it takes.
    PropertyObject* take_spare_object()
    {
        if (m_spare_objects.empty())
            return nullptr;
        PropertyObject* p = m_spare_objects.back();
        m_spare_objects.pop_back();
        return p;
    }

    // Constant words, windows on one constant text.
    static ScriptText word_true();
    static ScriptText word_false();
    static ScriptText word_undefined();
    static ScriptText word_null();
    static ScriptText word_nan();
    static ScriptText word_infinity();

private:
    template <typename T> struct Entry {
        uint32_t count;
        T value;
    };
    // Entries live in pages (boolean 32, number 16, object 8, integer 16,
    // string 16 entries), so a growing pool never moves its entries.
    template <typename T> struct Pool {
        explicit Pool(uint8_t page_shift)
            : entries(page_shift)
        {
        }
        ChunkArray<Entry<T>> entries;
        int32_t free_head = -1;
        uint32_t live = 0;
        uint32_t size() const { return entries.count(); }
    };
    template <typename T>
    int32_t allocate(Pool<T>& pool, const T& value, int32_t kind, ScriptValue& out);
    void free_entry(ScriptValue v);
    void add_other_reference(ScriptValue source, ScriptValue& destination);
    void release_last(ScriptValue& handle);
    void last_use_gone(ScriptObject* object);
    void end_object(ScriptObject* object);
    bool keep_spare_object(PropertyObject* p);
    int32_t get_member_value(const MemberRef& ref, ScriptValue& out, int32_t wanted);
    int32_t object_answer(ScriptValue v, int32_t wanted, ScriptValue& a);
    void note_object(ScriptObject* o);
    void hold_host(ScriptObject* o);
    void drop_host(ScriptObject* o);

    Pool<bool> m_booleans {5};
    Pool<double> m_numbers {4};
    Pool<MemberRef> m_objects {3};
    Pool<int32_t> m_integers {4};
    Pool<ScriptText> m_strings {4};
    uint32_t m_pool_limit = 1u << 22;
    std::vector<PropertyObject*> m_spare_objects;
    std::vector<ScriptObject*> m_objects_to_end; // owned objects whose last value is gone
    bool m_ending_objects = false;
    uint64_t m_work = 0;
    // The buffer of the text being built by appends: m_builder covers all its
    // room, of which the first m_builder_used units belong to texts made.
    ScriptText m_builder;
    uint32_t m_builder_used = 0;
    // One hold on each counted host object that object values designate.
    std::vector<Ref<Counted>> m_held_hosts;
    bool m_dying = false;
    int32_t m_runs = 0;
    bool m_collection_owed = false;
    uint32_t m_collect_at = COLLECT_GROWTH;
};

// A run under way on a heap for as long as it lives (ScriptHeap::begin_run).
class ScriptHeapRun {
public:
    explicit ScriptHeapRun(ScriptHeap& heap)
        : m_heap(heap)
    {
        heap.begin_run();
    }
    ~ScriptHeapRun() { m_heap.end_run(); }
    ScriptHeapRun(const ScriptHeapRun&) = delete;
    ScriptHeapRun& operator=(const ScriptHeapRun&) = delete;

private:
    ScriptHeap& m_heap;
};

// ---------------------------------------------------------------- helpers

ScriptText format_script_number(double x);
double text_to_number(const ScriptText& text);
// False when the characters are not a number.
bool parse_script_number(const char16_t* s, int32_t n, double& out);
// Integer result when it fits the 32-bit path (is_integer true), else a number.
bool parse_radix_digits(
    const char16_t* s, int32_t n, int32_t radix, bool& is_integer, int32_t& ivalue, double& dvalue);
int32_t scan_number_prefix(const char16_t* s, int32_t n, int32_t& radix, bool float_form);
double power_of_ten(int32_t n);
ScriptText escape_script_string(const ScriptText& text);
ScriptText unescape_script_string(const char16_t* s, int32_t n);

} // namespace quil
