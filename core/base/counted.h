// Objects that several holders share by a count kept in the object: the
// holds are Ref<T>, and the last hold to go ends the object. A plain pointer
// to such an object only borrows it; a holder that wants to keep what it was
// lent takes a Ref of its own from the plain pointer.
//
// The maker's hold is the count of 1 an object starts with: Ref::adopt (or
// make_counted) takes it over. An object that lives in a member or on the
// stack keeps its maker's hold for its whole life, so holds that others take
// on it never end it.
//
// Typical use:
//     class Table : public Counted { ... };
//     Ref<Table> table = Ref<Table>::adopt(new (std::nothrow) Table());
//     Ref<Table> again(table.get());    // a second hold
//
// Counted is for objects of one thread; AtomicCounted counts atomically for
// objects that threads share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace quil {

class Counted {
public:
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    // The holds on the object, the maker's included.
    int32_t references() const { return m_references; }

protected:
    Counted() = default;
    virtual ~Counted() = default;

private:
    friend void counted_hold(const Counted* object) { ++object->m_references; }
    // The last hold to go ends the object (its destructor may be closed to
    // everyone else).
    friend void counted_drop(const Counted* object)
    {
        if (--object->m_references == 0)
            delete object;
    }

    mutable int32_t m_references = 1;
};

class AtomicCounted {
public:
    AtomicCounted(const AtomicCounted&) = delete;
    AtomicCounted& operator=(const AtomicCounted&) = delete;
    int32_t references() const { return m_references.load(); }

protected:
    AtomicCounted() = default;
    virtual ~AtomicCounted() = default;

private:
    friend void counted_hold(const AtomicCounted* object) { object->m_references.fetch_add(1); }
    friend void counted_drop(const AtomicCounted* object)
    {
        if (object->m_references.fetch_sub(1) == 1)
            delete object;
    }

    mutable std::atomic<int32_t> m_references {1};
};

// One hold on a counted object (or none).
template <class T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) { }
    // A new hold on what the pointer shows (none for null).
    explicit Ref(T* object)
        : m_object(object)
    {
        if (m_object)
            counted_hold(m_object);
    }
    Ref(const Ref& other)
        : Ref(other.m_object)
    {
    }
    Ref(Ref&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
        : Ref(other.get())
    {
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
    noexcept
        : m_object(other.leak())
    {
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() { reset(); }

    // Takes over the maker's hold of a new object (null stays null).
    [[nodiscard]] static Ref adopt(T* object)
    {
        Ref r;
        r.m_object = object;
        return r;
    }

    void reset()
    {
        if (T* object = std::exchange(m_object, nullptr))
            counted_drop(object);
    }
    // Gives up the hold without dropping it: the caller keeps it (adopt
    // takes it back).
    [[nodiscard]] T* leak() { return std::exchange(m_object, nullptr); }

    T* get() const { return m_object; }
    T& operator*() const { return *m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.m_object == b.m_object; }
    friend bool operator==(const Ref& a, std::nullptr_t) { return a.m_object == nullptr; }

private:
    T* m_object = nullptr;
};

// The hold moved to a pointer of a derived type the caller knows the object has.
template <class T, class U> Ref<T> static_ref_cast(Ref<U>&& held)
{
    return Ref<T>::adopt(static_cast<T*>(held.leak()));
}

// A new object and the hold on it; null when memory runs out.
template <class T, class... Args> Ref<T> make_counted(Args&&... args)
{
    return Ref<T>::adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

} // namespace quil
