// Links that are cleared when the object they point to is destroyed. An
// object that weak references may point to keeps a WeakRefList and calls
// kill() first in its destructor; event dispatch holds a WeakRef to the
// object under dispatch and stops when it reads null. Not locked: both
// belong to the user-interface thread.
#pragma once

#include <cstdint>

namespace quil {

class WeakRefList;

class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(WeakRefList* owner) { attach(owner); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;
    ~WeakRef() { reset(); }

    // Unlinks from the owner's list when linked, then clears itself.
    void reset();
    // reset(), then links at the front of owner when given and not dead.
    void attach(WeakRefList* owner);
    WeakRefList* owner() const { return m_owner; }
    bool is_null() const { return m_owner == nullptr; }
    explicit operator bool() const { return m_owner != nullptr; }

private:
    friend class WeakRefList;
    WeakRef* m_prev = nullptr;
    WeakRef* m_next = nullptr;
    WeakRefList* m_owner = nullptr;
};

class WeakRefList {
public:
    WeakRefList() = default;
    WeakRefList(const WeakRefList&) = delete;
    WeakRefList& operator=(const WeakRefList&) = delete;
    ~WeakRefList() { kill(); }

    // Links at the front; on a dead list the link is cleared instead.
    void add(WeakRef& link);
    // Unlinks and clears link.
    void remove(WeakRef& link);
    // Marks the list dead and clears every linked reference.
    void kill();
    bool is_dead() const { return m_dead != 0; }
    WeakRef* first() const { return m_first; }

private:
    WeakRef* m_first = nullptr;
    int32_t m_dead = 0;
};

} // namespace quil
