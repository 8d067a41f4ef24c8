// GrowArray<T>: the contiguous growable array for small lists, carrying an
// ErrorState. Element i lives in slot i + 1; slot 0 is a scratch slot that an
// access returns when storage cannot grow (error 14), so a caller's write
// lands inside the array and the stored elements stay intact. Storage grows
// to i + i/2 + 2 slots. StringArray is the same array over String values.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "core/text/error_state.h"
#include "core/text/string.h"

namespace quil {

template <typename T> class GrowArray : public ErrorState {
public:
    GrowArray() { allocate(6); }
    explicit GrowArray(uint32_t n) { allocate(n == 0 ? 1 : uint64_t(n) + 1); }
    ~GrowArray() { delete[] m_slots; }

    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    // Address of element i, growing the storage when needed. On failure:
    // error 14 and the scratch slot.
    T* slot(uint32_t i)
    {
        if (uint64_t(i) + 1 >= m_capacity) {
            uint64_t new_capacity = uint64_t(i) + i / 2 + 2;
            T* fresh = new_storage(new_capacity);
            if (!fresh) {
                set_error(ERR_ARRAY_MEMORY);
                return scratch();
            }
            for (uint32_t s = 0; s < m_capacity; ++s)
                fresh[s] = std::move(m_slots[s]);
            delete[] m_slots;
            m_slots = fresh;
            m_capacity = uint32_t(new_capacity);
        }
        if (i + 1 >= m_used_slots)
            m_used_slots = i + 2;
        return &m_slots[i + 1];
    }

    // Stores value at the append slot; returns its index.
    uint32_t append(const T& value)
    {
        uint32_t index = m_append_slot - 1;
        T* p = slot(index);
        *p = value;
        if (p != scratch())
            ++m_append_slot;
        return index;
    }

    // Removes element i, moving the elements above it down.
    void remove(uint32_t i)
    {
        uint64_t s = uint64_t(i) + 1;
        if (s >= m_used_slots)
            return;
        for (uint64_t k = s; k + 1 < m_used_slots; ++k)
            m_slots[k] = std::move(m_slots[k + 1]);
        m_slots[m_used_slots - 1] = T();
        --m_used_slots;
        if (s < m_append_slot)
            --m_append_slot;
    }

    // Empties the array with room for n elements.
    void reset(uint32_t n)
    {
        uint64_t want = n == 0 ? 1 : uint64_t(n) + 1;
        if (m_slots && m_capacity == want) {
            // The storage stays; old elements give way to default values so
            // nothing stale shows through later accesses.
            for (uint32_t s = 1; s < m_used_slots; ++s)
                m_slots[s] = T();
            m_append_slot = 1;
            m_used_slots = 1;
            return;
        }
        delete[] m_slots;
        m_slots = nullptr;
        m_capacity = 0;
        m_append_slot = 1;
        m_used_slots = 1;
        allocate(want);
    }

    uint32_t count() const { return m_used_slots - 1; }
    uint32_t capacity() const { return m_capacity; }
    T* data() { return m_slots ? m_slots + 1 : nullptr; }
    const T* data() const { return m_slots ? m_slots + 1 : nullptr; }

    // Element i for i below count, otherwise the scratch slot (never grows).
    T& at(uint32_t i) { return i < count() ? m_slots[i + 1] : *scratch(); }
    const T& at(uint32_t i) const
    {
        return i < count() ? m_slots[i + 1] : *const_cast<GrowArray*>(this)->scratch();
    }

private:
    // Slot 0, or a member stand-in when there is no storage at all.
    T* scratch() { return m_slots ? &m_slots[0] : &m_spare; }

    static T* new_storage(uint64_t n)
    {
        // Slot counts stay within 32 bits and byte sizes within half the address space.
        if (n > 0xFFFFFFFFull || n > (uint64_t(PTRDIFF_MAX) / 2) / sizeof(T))
            return nullptr;
        if (alloc_refused(size_t(n) * sizeof(T)))
            return nullptr;
        return new (std::nothrow) T[size_t(n)]();
    }

    void allocate(uint64_t n)
    {
        m_slots = new_storage(n);
        if (!m_slots) {
            m_capacity = 0;
            set_error(ERR_ARRAY_MEMORY);
            return;
        }
        m_capacity = uint32_t(n);
    }

    uint32_t m_capacity = 0;
    uint32_t m_append_slot = 1;
    uint32_t m_used_slots = 1;
    T* m_slots = nullptr;
    T m_spare {};
};

// List of texts. Growth moves the String values without copying their text.
class StringArray : public GrowArray<String> {
public:
    StringArray() = default;
    explicit StringArray(uint32_t n)
        : GrowArray<String>(n)
    {
    }
};

} // namespace quil
