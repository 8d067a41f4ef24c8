// Untyped paged array: growth, page segment copies and whole-array transfer.
#include "core/containers/chunk_array.h"

namespace quil {

// Only ever adds pages; existing ones stay at their address, so pointers to elements survive
// growth.
bool ChunkArray<void>::reserve(uint32_t n)
{
    if (m_capacity >= n)
        return true;
    uint32_t needed = pages_for(n);
    if (!reserve_pages(needed))
        return false;
    size_t bytes = size_t(m_page_size) * m_elem_size;
    // Starts after the pages already held: with pages of 32 and a capacity of 64, at page 2.
    for (uint32_t p = m_capacity >> m_shift; p < needed; ++p) {
        void* page = ::operator new(bytes ? bytes : 1, std::nothrow);
        if (!page)
            return false;
        m_pages[p] = page;
        // Raised page by page, so if a later allocation fails, the capacity still matches the
        // pages held.
        m_capacity += m_page_size;
    }
    return true;
}

void ChunkArray<void>::clear()
{
    // Pages fill the slots from the front, so the first null ends the walk. Only raw memory is
    // freed; no element destructors run here.
    for (uint32_t p = 0; p < m_page_slots && m_pages[p]; ++p) {
        ::operator delete(m_pages[p]);
        m_pages[p] = nullptr;
    }
    m_count = m_capacity = 0;
}

// Frees the pages beyond those the count needs; the elements and the slot table stay.
void ChunkArray<void>::shrink()
{
    uint32_t keep = pages_for(m_count);
    for (uint32_t p = keep; p < m_page_slots; ++p) {
        if (m_pages[p]) {
            ::operator delete(m_pages[p]);
            m_pages[p] = nullptr;
        }
    }
    m_capacity = keep * m_page_size;
}

// Does not reserve: the pages up to i + n must exist. With pages of 32, i = 30 and n = 40 copy
// runs of 2, 32 and 6. The count rises only when the write ends beyond it.
void ChunkArray<void>::write_at(uint32_t i, const void* src, uint32_t n)
{
    auto from = static_cast<const uint8_t*>(src);
    uint32_t end = i + n;
    while (i < end) {
        uint32_t run = m_page_size - (i & m_mask);
        if (run > end - i)
            run = end - i;
        std::memcpy(at(i), from, size_t(run) * m_elem_size);
        from += size_t(run) * m_elem_size;
        i += run;
    }
    if (m_count < end)
        m_count = end;
}

// Not checked against the count; the caller keeps i + n within the stored elements.
void ChunkArray<void>::read_at(uint32_t i, void* dst, uint32_t n) const
{
    auto to = static_cast<uint8_t*>(dst);
    uint32_t end = i + n;
    while (i < end) {
        uint32_t run = m_page_size - (i & m_mask);
        if (run > end - i)
            run = end - i;
        std::memcpy(to, at(i), size_t(run) * m_elem_size);
        to += size_t(run) * m_elem_size;
        i += run;
    }
}

void ChunkArray<void>::copy_elements(const ChunkArray& src, uint32_t from, uint32_t to, uint32_t n)
{
    // Lowest segment first: safe for a downward move within one array.
    while (n) {
        uint32_t run = src.m_page_size - (from & src.m_mask);
        uint32_t room = m_page_size - (to & m_mask);
        if (run > room)
            run = room;
        if (run > n)
            run = n;
        // Each run stays within one source page and one target page. The two may overlap inside a
        // page, hence memmove.
        std::memmove(at(to), src.at(from), size_t(run) * m_elem_size);
        from += run;
        to += run;
        n -= run;
    }
}

// Works from the top down so that no element is overwritten before it has moved. Room for n more
// must be reserved, and the caller raises the count. With pages of 32, i = 30, count 40 and n = 5,
// elements 32 to 39 move first, then 30 and 31.
void ChunkArray<void>::move_up(uint32_t i, uint32_t n)
{
    uint32_t src_end = m_count; // exclusive end of the source range
    while (src_end > i) {
        uint32_t dst_end = src_end + n;
        // The largest run ending at src_end - 1 (and dst_end - 1) that lies
        // within one source page and one target page.
        uint32_t run = ((src_end - 1) & m_mask) + 1;
        uint32_t room = ((dst_end - 1) & m_mask) + 1;
        if (run > room)
            run = room;
        if (run > src_end - i)
            run = src_end - i;
        std::memmove(at(dst_end - run), at(src_end - run), size_t(run) * m_elem_size);
        src_end -= run;
    }
}

bool ChunkArray<void>::insert(uint32_t i, const void* src, uint32_t n)
{
    if (!reserve_more(n))
        return false;
    // src is read only after this move, so it must not point into the elements being shifted. At i
    // equal to the count nothing moves.
    move_up(i, n);
    m_count += n;
    write_at(i, src, n);
    return true;
}

// i + n must not exceed the count. The tail moves down over the gap; the pages are kept for reuse.
void ChunkArray<void>::erase(uint32_t i, uint32_t n)
{
    uint32_t old = m_count;
    m_count -= n;
    copy_elements(*this, i + n, i, old - (i + n));
}

bool ChunkArray<void>::copy_from(const ChunkArray& other)
{
    if (&other == this)
        return true;
    // The page-by-page copy below needs equal page sizes, so the old pages go and the other's size
    // is taken. If reserving then fails, this array is left empty.
    if (m_page_size != other.m_page_size) {
        clear();
        set_shift(other.m_shift);
    }
    if (!reserve(other.m_count))
        return false;
    m_count = other.m_count;
    if (m_elem_size != other.m_elem_size) {
        // Both should hold the same kind of element; never read past the other's.
        size_t elem = m_elem_size < other.m_elem_size ? m_elem_size : other.m_elem_size;
        // This array keeps its own element size; where it is the larger, the rest of each element
        // is not written.
        for (uint32_t k = 0; k < m_count; ++k)
            std::memcpy(at(k), other.at(k), elem);
        return true;
    }
    uint32_t left = m_count;
    for (uint32_t p = 0; left; ++p) {
        uint32_t run = left < m_page_size ? left : m_page_size;
        std::memcpy(m_pages[p], other.m_pages[p], size_t(run) * m_elem_size);
        left -= run;
    }
    return true;
}

void ChunkArray<void>::take_from(ChunkArray& other)
{
    if (&other == this)
        return;
    // Frees this array's own pages before the others are adopted; the self test above keeps it
    // from freeing the very pages it is to take.
    clear();
    adopt(other);
    m_elem_size = other.m_elem_size;
}

} // namespace quil
