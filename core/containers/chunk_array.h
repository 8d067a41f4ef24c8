// The program's general list container: elements live in fixed-size pages
// reached through a page table, so appending never moves an element and
// element addresses stay valid while the array grows.
//
// Two forms share one design: ChunkArray<> (untyped, element size chosen at
// run time) and ChunkArray<T> (element type fixed at build time; pages of
// class types are built and destroyed as whole arrays).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace quil {

// Page table and growth rules shared by both forms. Page allocation and
// release are supplied by the derived form.
class ChunkPages {
public:
    uint32_t count() const { return m_count; }
    bool is_empty() const { return m_count == 0; }
    // Count 0; pages and capacity stay.
    void empty() { m_count = 0; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t page_size() const { return m_page_size; }
    uint8_t page_shift() const { return m_shift; }
    uint32_t page_slots() const { return m_page_slots; }

    uint32_t pages_for(uint32_t n) const { return uint32_t((uint64_t(n) + m_mask) >> m_shift); }
    uint32_t page_of(uint32_t i) const { return i >> m_shift; }
    uint32_t slot_of(uint32_t i) const { return i & m_mask; }

    // Lowers count by n; the elements stay in their pages.
    void drop_back(uint32_t n) { m_count = n >= m_count ? 0 : m_count - n; }

    // Makes the page table hold at least n slots (n + 64 for a small table).
    bool reserve_pages(uint32_t n);

    // Elements from i onwards that lie contiguously in i's page.
    uint32_t run_at(uint32_t i) const
    {
        uint32_t in_page = m_page_size - (i & m_mask);
        uint32_t left = m_count - i;
        return in_page < left ? in_page : left;
    }

protected:
    ChunkPages() = default;
    explicit ChunkPages(uint8_t shift) { set_shift(shift); }
    ChunkPages(const ChunkPages&) = delete;
    ChunkPages& operator=(const ChunkPages&) = delete;
    ~ChunkPages() { delete[] m_pages; }

    void set_shift(uint8_t shift)
    {
        if (shift > 15)
            shift = 15;
        m_shift = shift;
        m_page_size = uint32_t(uint16_t(1u << shift));
        m_mask = m_page_size - 1;
    }

    // Adopts other's page table and counts; other keeps its shift only.
    void adopt(ChunkPages& other)
    {
        delete[] m_pages;
        set_shift(other.m_shift);
        m_pages = other.m_pages;
        m_page_slots = other.m_page_slots;
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        other.m_pages = nullptr;
        other.m_page_slots = other.m_count = other.m_capacity = 0;
    }

    uint32_t m_page_slots = 0;
    uint32_t m_page_size = 16;
    uint8_t m_shift = 4;
    uint32_t m_mask = 15;
    void** m_pages = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

inline bool ChunkPages::reserve_pages(uint32_t n)
{
    if (m_page_slots >= n)
        return true;
    // Steps of 64 slots, but at least half the table once it is large: a fixed
    // step alone makes appending to big arrays quadratic.
    uint32_t step = m_page_slots / 2 > 64 ? m_page_slots / 2 : 64;
    uint32_t slots = uint32_t(uint64_t(n) + step > UINT32_MAX ? UINT32_MAX : n + step);
    // Made empty in one piece and the old slots copied in one piece: small
    // arrays are made by the thousand (every content flow has eleven).
    void** table = new (std::nothrow) void*[slots]();
    if (!table)
        return false;
    if (m_page_slots)
        std::memcpy(table, m_pages, sizeof(void*) * m_page_slots);
    delete[] m_pages;
    m_pages = table;
    m_page_slots = slots;
    return true;
}

template <typename T = void> class ChunkArray;

// Untyped form: element size chosen at run time, pages are raw blocks of
// page_size * elem_size bytes whose contents are not initialised.
template <> class ChunkArray<void> : public ChunkPages {
public:
    explicit ChunkArray(uint32_t elem_size)
        : m_elem_size(elem_size)
    {
    }
    ~ChunkArray() { clear(); }

    // Pages of 2^shift elements; with initial non-zero, grows the page table
    // to table_slots and reserves initial elements first.
    ChunkArray(uint32_t elem_size, uint8_t shift, uint32_t table_slots, uint32_t initial)
        : ChunkPages(shift)
        , m_elem_size(elem_size)
    {
        if (initial) {
            reserve_pages(table_slots);
            reserve(initial);
        }
    }
    ChunkArray(ChunkArray&& other) noexcept
        : m_elem_size(other.m_elem_size)
    {
        take_from(other);
    }

    // For an array that holds no pages yet.
    void init(uint32_t elem_size, uint8_t shift)
    {
        m_elem_size = elem_size;
        set_shift(shift);
    }
    uint32_t elem_size() const { return m_elem_size; }

    bool reserve(uint32_t n);
    bool reserve_more(uint32_t n) { return reserve(uint32_t(uint64_t(m_count) + n)); }
    bool reset(uint32_t n)
    {
        clear();
        return reserve(n);
    }
    void shrink();
    void clear();

    uint8_t* at(uint32_t i) const
    {
        return static_cast<uint8_t*>(m_pages[i >> m_shift]) + size_t(i & m_mask) * m_elem_size;
    }
    uint8_t* at_extend(uint32_t i)
    {
        if (i >= m_count)
            m_count = i + 1;
        return at(i);
    }
    // Element i and, in n, how many elements from i lie contiguously in its page.
    uint8_t* span_at(uint32_t i, uint32_t& n) const
    {
        n = run_at(i);
        return at(i);
    }

    uint8_t* append_new()
    {
        if (!reserve_more(1))
            return nullptr;
        return at(m_count++);
    }
    int32_t append(const void* element)
    {
        if (!reserve_more(1))
            return -1;
        std::memcpy(at(m_count), element, m_elem_size);
        return int32_t(m_count++);
    }
    bool insert(uint32_t i, const void* src, uint32_t n);
    void erase(uint32_t i, uint32_t n);

    void write_at(uint32_t i, const void* src, uint32_t n);
    void read_at(uint32_t i, void* dst, uint32_t n) const;
    void copy_elements(const ChunkArray& src, uint32_t from, uint32_t to, uint32_t n);
    uint32_t copy_range_from(uint32_t to, uint32_t n, const ChunkArray& src, uint32_t from)
    {
        copy_elements(src, from, to, n);
        if (m_count < to + n)
            m_count = to + n;
        return to + n;
    }

    bool copy_from(const ChunkArray& other);
    void take_from(ChunkArray& other);

private:
    // Moves [i, count) up by n, top down, one page segment at a time.
    void move_up(uint32_t i, uint32_t n);

    uint32_t m_elem_size;
};

namespace chunk_detail {
template <typename T>
constexpr bool raw_pages
    = std::is_trivially_copyable_v<T>&& std::is_trivially_default_constructible_v<T>;
}

// Typed form: trivially copyable elements live in raw pages like the untyped
// form; pages of class types are arrays of constructed elements.
template <typename T> class ChunkArray : public ChunkPages {
public:
    ChunkArray() = default;
    explicit ChunkArray(uint8_t shift)
        : ChunkPages(shift)
    {
    }
    ChunkArray(ChunkArray&& other) noexcept { take_from(other); }
    ~ChunkArray() { clear(); }

    void set_page_shift(uint8_t shift) { set_shift(shift); }

    bool reserve(uint32_t n)
    {
        if (m_capacity >= n)
            return true;
        uint32_t needed = pages_for(n);
        if (!reserve_pages(needed))
            return false;
        for (uint32_t p = m_capacity >> m_shift; p < needed; ++p) {
            void* page;
            if constexpr (chunk_detail::raw_pages<T>)
                page = ::operator new(sizeof(T) * m_page_size, std::nothrow);
            else
                page = new (std::nothrow) T[m_page_size];
            if (!page)
                return false;
            m_pages[p] = page;
            m_capacity += m_page_size;
        }
        return true;
    }
    bool reserve_more(uint32_t n) { return reserve(uint32_t(uint64_t(m_count) + n)); }
    bool reset(uint32_t n)
    {
        clear();
        return reserve(n);
    }
    void clear()
    {
        free_pages_from(0);
        m_count = m_capacity = 0;
    }
    void shrink()
    {
        uint32_t keep = pages_for(m_count);
        free_pages_from(keep);
        m_capacity = keep * m_page_size;
    }

    T* at(uint32_t i) const { return static_cast<T*>(m_pages[i >> m_shift]) + (i & m_mask); }
    T& operator[](uint32_t i) const { return *at(i); }
    T* at_extend(uint32_t i)
    {
        if (i >= m_count)
            m_count = i + 1;
        return at(i);
    }
    T& back() const { return *at(m_count - 1); }
    T* span_at(uint32_t i, uint32_t& n) const
    {
        n = run_at(i);
        return at(i);
    }

    T* append_new()
    {
        if (!reserve_more(1))
            return nullptr;
        return at(m_count++);
    }
    int32_t append(const T& element)
    {
        if (!reserve_more(1))
            return -1;
        *at(m_count) = element;
        return int32_t(m_count++);
    }
    // Elements of raw pages move a page segment at a time (a flow inserts
    // and removes entries in the middle of thousands); others one by one.
    bool insert(uint32_t i, const T* src, uint32_t n)
    {
        if (!reserve_more(n))
            return false;
        if constexpr (chunk_detail::raw_pages<T>) {
            move_up(i, n);
        } else {
            for (uint32_t k = m_count; k > i; --k)
                *at(k - 1 + n) = std::move(*at(k - 1));
        }
        m_count += n;
        write_at(i, src, n);
        return true;
    }
    void erase(uint32_t i, uint32_t n)
    {
        uint32_t old = m_count;
        m_count -= n;
        if constexpr (chunk_detail::raw_pages<T>) {
            move_down(i + n, i, old - (i + n));
        } else {
            for (uint32_t k = i + n; k < old; ++k)
                *at(k - n) = std::move(*at(k));
        }
    }
    void write_at(uint32_t i, const T* src, uint32_t n)
    {
        if constexpr (chunk_detail::raw_pages<T>) {
            for (uint32_t k = 0; k < n;) {
                const uint32_t run = segment(i + k, n - k);
                std::memmove(static_cast<void*>(at(i + k)), src + k, sizeof(T) * run);
                k += run;
            }
        } else {
            for (uint32_t k = 0; k < n; ++k)
                *at(i + k) = src[k];
        }
        if (m_count < i + n)
            m_count = i + n;
    }
    void read_at(uint32_t i, T* dst, uint32_t n) const
    {
        if constexpr (chunk_detail::raw_pages<T>) {
            for (uint32_t k = 0; k < n;) {
                const uint32_t run = segment(i + k, n - k);
                std::memmove(static_cast<void*>(dst + k), at(i + k), sizeof(T) * run);
                k += run;
            }
        } else {
            for (uint32_t k = 0; k < n; ++k)
                dst[k] = *at(i + k);
        }
    }

    bool copy_from(const ChunkArray& other)
    {
        if (&other == this)
            return true;
        if (m_page_size != other.m_page_size) {
            clear();
            set_shift(other.m_shift);
        }
        if (!reserve(other.m_count))
            return false;
        m_count = other.m_count;
        if constexpr (chunk_detail::raw_pages<T>) {
            for (uint32_t k = 0; k < m_count; k += m_page_size)
                std::memcpy(m_pages[k >> m_shift], other.m_pages[k >> m_shift],
                    sizeof(T) * segment(k, m_count - k));
        } else {
            for (uint32_t k = 0; k < m_count; ++k)
                *at(k) = *other.at(k);
        }
        return true;
    }
    void take_from(ChunkArray& other)
    {
        if (&other == this)
            return;
        clear();
        adopt(other);
    }

private:
    // Elements from i, at most n, that lie in i's page.
    uint32_t segment(uint32_t i, uint32_t n) const
    {
        const uint32_t room = m_page_size - (i & m_mask);
        return room < n ? room : n;
    }
    // Moves n elements from from down to to (to < from), lowest first.
    void move_down(uint32_t from, uint32_t to, uint32_t n)
    {
        while (n) {
            uint32_t run = segment(from, n);
            run = segment(to, run);
            std::memmove(static_cast<void*>(at(to)), at(from), sizeof(T) * run);
            from += run;
            to += run;
            n -= run;
        }
    }
    // Moves [i, count) up by n, top down.
    void move_up(uint32_t i, uint32_t n)
    {
        uint32_t src_end = m_count;
        while (src_end > i) {
            const uint32_t dst_end = src_end + n;
            uint32_t run = ((src_end - 1) & m_mask) + 1;
            const uint32_t room = ((dst_end - 1) & m_mask) + 1;
            if (run > room)
                run = room;
            if (run > src_end - i)
                run = src_end - i;
            std::memmove(static_cast<void*>(at(dst_end - run)), at(src_end - run), sizeof(T) * run);
            src_end -= run;
        }
    }
    void free_pages_from(uint32_t first)
    {
        for (uint32_t p = first; p < m_page_slots && m_pages[p]; ++p) {
            if constexpr (chunk_detail::raw_pages<T>)
                ::operator delete(m_pages[p]);
            else
                delete[] static_cast<T*>(m_pages[p]);
            m_pages[p] = nullptr;
        }
    }
};

} // namespace quil
