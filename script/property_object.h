// The engine's object with named members (global object without a host,
// activation objects, objects made by `new`, the `Object` constructor), and
// the scope chain of object values through which names resolve.
#pragma once

#include <memory>
#include <vector>

#include "script/script_value.h"

namespace quil {

class PropertyObject : public ScriptObject {
public:
    // Plain form: every flag clear; the host owns the object.
    PropertyObject();
    ~PropertyObject() override;

    // Script form: an engine-made object for the heap to own, bound to it.
    static std::unique_ptr<PropertyObject> make_script_form(ScriptHeap& heap);
    // Constructor form: the object bound to the global name `Object` (for the heap to own).
    static std::unique_ptr<PropertyObject> make_constructor_form();

    int32_t object_kind() const override { return SOK_SCOPE; }
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& member_at(ScriptStatus& st, int32_t n, MemberRef& ref, ScriptText& name) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override;
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;
    bool query_flag(uint32_t) override { return false; }
    void bind_heap(int32_t op, ScriptHeap& heap) override;
    void visit_values(ScriptValueVisitor& visitor) override
    {
        for (ScriptValue& v : m_values)
            visitor.visit(v);
    }

    // Declares a member holding undefined; an existing one is kept unless
    // renew is set (then a fresh member of that name is appended).
    bool declare(const ScriptText& name, bool renew);
    // An engine-made object designated by one object value alone is emptied
    // as its release would empty it, so that this value can serve another
    // use (false: it is left as it is).
    bool empty_for_reuse();
    // Lets go of every member, keeping the object's flags: a global scope
    // that starts again holds nothing of what scripts left in it.
    void clear_members();

    int32_t member_count() const { return int32_t(m_names.size()); }
    const ScriptText& member_name(int32_t i) const { return m_names[size_t(i)]; }
    ScriptValue member_value(int32_t i) const { return m_values[size_t(i)]; }
    // The position of a member, -1 when there is none; in constant time
    // however many members the object has.
    int32_t find(const ScriptText& name) const { return find_chars(name.chars(), name.length()); }
    int32_t find_chars(const char16_t* chars, uint32_t length) const;
    // The member named by the decimal text of an index.
    int32_t find_index(int32_t index) const;
    // find with a guess: a member position to try first (kept up to date).
    int32_t find_hinted(const ScriptText& name, uint32_t& hint) const
    {
        if (hint < m_names.size() && !name.empty() && same_name(m_names[hint], name))
            return int32_t(hint);
        int32_t i = find(name);
        if (i >= 0)
            hint = uint32_t(i);
        return i;
    }
    // What resolve_member with create does for an absent name: -1 when the
    // arrays cannot grow.
    int32_t create_member(const ScriptText& name)
    {
        return append_member(name, keep_undefined ? SCRIPT_UNDEFINED : SCRIPT_NONE);
    }
    ScriptValue& value_at(int32_t i) { return m_values[size_t(i)]; }
    // An engine-made object with named members (not the constructor, not a
    // host class): the interpreter may read and write its members directly.
    static bool same_name(const ScriptText& a, const ScriptText& b)
    {
        // Names are short and mostly share one buffer: compared in place.
        uint32_t n = a.length();
        if (n != b.length())
            return false;
        if (n == 0)
            return true;
        const char16_t* p = a.chars();
        const char16_t* q = b.chars();
        if (p == q)
            return true;
        for (uint32_t i = 0; i < n; ++i)
            if (p[i] != q[i])
                return false;
        return true;
    }

    bool keep_undefined = false;
    bool no_this = false;
    bool is_constructor() const { return m_constructor; }
    ScriptHeap* heap() const { return m_heap; }

private:
    friend class ScriptHeap; // empties an engine-made object for reuse
    int32_t append_member(const ScriptText& name, ScriptValue initial);
    void empty_members();
    // A few members are searched in order; past that a table hashed by name
    // holds each member's position, and members named by small whole numbers
    // (objects used as arrays) are also kept by number.
    static constexpr size_t LINEAR_MEMBERS = 8;
    void index_member(int32_t position);
    void rebuild_table();

    std::vector<ScriptText> m_names;
    std::vector<ScriptValue> m_values;
    std::vector<int32_t> m_table; // position + 1 per slot, 0 free; a power of two long, or empty
    std::vector<int32_t> m_by_number; // position of the member named by k, or -1
    // Members named by whole numbers too far out to be kept by number: while
    // there are none, m_by_number alone answers for numbers below 10^9.
    uint32_t m_far_numbers = 0;
    bool m_constructor = false;
    ScriptHeap* m_heap = nullptr;
    bool m_releasing = false;
};

// The property object when the interpreter may use its members directly.
inline PropertyObject* direct_property(ScriptObject* o)
{
    return o && o->is_direct_property() ? static_cast<PropertyObject*>(o) : nullptr;
}

// Where a name is found through a chain of engine-made scopes, innermost
// (last) first: its object and position (object null when no scope holds
// it). False at a scope of another kind on the way (it answers for itself).
bool find_in_direct_chain(ScriptHeap& heap, const std::vector<ScriptValue>& chain,
    const ScriptText& name, uint32_t& hint, PropertyObject*& object, int32_t& index);

// Resolves a name through a chain of object values, innermost (last) first;
// a name unknown everywhere is created in the innermost scope. On success out
// is a new object value for the member.
int32_t scope_chain_lookup(ScriptHeap& heap, const ScriptValue* chain, size_t count,
    const MemberName& name, ScriptValue& out);

// A list of counted handles; as a scope chain entry 0 is the outermost scope.
class ScriptStack {
public:
    ScriptStack() = default;
    explicit ScriptStack(ScriptHeap& heap)
        : m_heap(&heap)
    {
    }
    ~ScriptStack() { release_all(); }
    ScriptStack(const ScriptStack&) = delete;
    ScriptStack& operator=(const ScriptStack&) = delete;

    void set_heap(ScriptHeap& heap) { m_heap = &heap; }
    ScriptHeap* heap() const { return m_heap; }
    int32_t push(ScriptValue value, bool mark = false);
    int32_t push_object(ScriptObject* object, bool mark = false);
    ScriptObject* top_object() const;
    void copy_from(const ScriptStack& other);
    void take_from(ScriptStack& other);
    void release_all();
    // Resolves a name innermost first; unknown everywhere: created in the innermost scope.
    int32_t lookup(const MemberName& name, ScriptValue& out);

    int32_t size() const { return int32_t(m_values.size()); }
    ScriptValue at(int32_t i) const { return m_values[size_t(i)]; }
    int32_t mark() const { return m_mark; }

private:
    std::vector<ScriptValue> m_values;
    int32_t m_mark = -1;
    ScriptHeap* m_heap = nullptr;
};

} // namespace quil
