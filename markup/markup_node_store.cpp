// Where the node table keeps its texts and child lists: the text store and
// the child pool, and the document's accessors over them.
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "markup/markup_document.h"
#include "markup/markup_support.h"

namespace quil {

// ---------------------------------------------------------------------------
// Blocks kept for reuse

namespace {

// Blocks of the few sizes the tables use, given back by documents and not
// yet taken again; at most HELD_LIMIT bytes in all.
class SpareBlocks {
public:
    // Hands out the block of this size given back last, or null when none is held. The block still
    // has its old contents.
    void* take(size_t size)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (Kind& k : m_kinds)
            if (k.size == size && !k.blocks.empty()) {
                void* b = k.blocks.back();
                k.blocks.pop_back();
                m_held -= size;
                return b;
            }
        return nullptr;
    }
    // True means the store now owns the block. On false, when the limit would be passed or all
    // four slots serve other sizes, the caller still owns it and must free it.
    bool keep(void* block, size_t size)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_held + size > HELD_LIMIT)
            return false;
        // Slots are claimed from the front and keep their size, even after release(), so a slot
        // already serving this size is met before an unclaimed one. Size 0 marks an unclaimed
        // slot.
        for (Kind& k : m_kinds)
            if (k.size == size || k.size == 0) {
                k.size = size;
                k.blocks.push_back(block);
                m_held += size;
                return true;
            }
        return false;
    }
    void release()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (Kind& k : m_kinds) {
            for (void* b : k.blocks)
                ::operator delete(b);
            k.blocks.clear();
            k.blocks.shrink_to_fit();
        }
        // Without this the emptied store would still count as full and refuse blocks.
        m_held = 0;
    }

private:
    static constexpr size_t HELD_LIMIT = size_t(64) << 20;
    struct Kind {
        size_t size = 0;
        std::vector<void*> blocks;
    };
    std::mutex m_lock;
    Kind m_kinds[4];
    size_t m_held = 0;
};

// Never destroyed: a document freed while the program ends (one owned by
// another static object) still gives its blocks back to a live store.
SpareBlocks& spare_blocks()
{
    static SpareBlocks* spare = new SpareBlocks;
    return *spare;
}

} // namespace

// Returns null when memory runs out instead of throwing; the callers test for it. The memory is
// not initialized.
void* markup_block_new(size_t size)
{
    if (void* b = spare_blocks().take(size))
        return b;
    return ::operator new(size, std::nothrow);
}

// The size must be the one the block was allocated with, or take() would later hand it out as a
// block of another size. Size 0 means "do not keep": the block goes straight back to the heap, as
// those of very long texts do.
void markup_block_delete(void* block, size_t size)
{
    if (block && (size == 0 || !spare_blocks().keep(block, size)))
        ::operator delete(block);
}

void markup_release_spare_blocks()
{
    spare_blocks().release();
}

// ---------------------------------------------------------------------------
// Node table

bool MarkupNodeTable::add_page()
{
    // The bound on the page count keeps node indexes within 32 bits.
    if (m_pages.size() >= size_t(1) << (32 - PAGE_SHIFT))
        return false;
    // Raw memory: no node is constructed here, the page only adds room.
    void* page = markup_block_new(sizeof(MarkupNode) * PAGE);
    if (!page)
        return false;
    m_pages.push_back(static_cast<MarkupNode*>(page));
    m_room = uint32_t(m_pages.size()) << PAGE_SHIFT;
    return true;
}

// Frees pages from the last one down until `page` of them remain; 0 frees them all.
void MarkupNodeTable::release_from(size_t page)
{
    while (m_pages.size() > page) {
        markup_block_delete(m_pages.back(), sizeof(MarkupNode) * PAGE);
        m_pages.pop_back();
    }
    m_room = uint32_t(m_pages.size()) << PAGE_SHIFT;
    // Nodes on the freed pages are gone, so the count must not reach past the remaining room.
    if (m_count > m_room)
        m_count = m_room;
}

// ---------------------------------------------------------------------------
// Text store

int32_t MarkupTextStore::find_format(UnitKind kind, int32_t tag)
{
    for (size_t i = 0; i < m_formats.size(); ++i)
        if (m_formats[i].kind == kind && m_formats[i].tag == tag)
            return int32_t(i);
    // A format's index is stored in one byte in front of each text, so 256 formats is the most
    // that can be told apart.
    if (m_formats.size() >= 256)
        return -1;
    m_formats.push_back({kind, tag});
    return int32_t(m_formats.size() - 1);
}

// Stores a text as one format byte followed by its n bytes, in its old place, in the shared block
// or in a block of its own. Every failure returns before ref is changed, so the node keeps its
// previous text.
bool MarkupTextStore::store_bytes_slow(
    MarkupTextRef& ref, const void* bytes, uint32_t n, UnitKind kind, int32_t tag)
{
    // An empty text that does have a kind or a tag is not caught here; it is stored with length 0
    // so that its format survives.
    if (!bytes && n == 0 && kind == UNIT_NONE && tag == CODEPAGE_UNKNOWN) {
        ref = MarkupTextRef {}; // a text never set
        return true;
    }
    int32_t format = format_of(kind, tag);
    if (format < 0)
        return false;
    // One more than n for the format byte, in 64 bits so that the largest n does not wrap to 0.
    uint64_t need = uint64_t(n) + 1;
    uint8_t* at;
    // Written over the old text when it fits. The length is then lowered, and with it the known
    // room: a text cut from 10 bytes to 4 takes a new place when it grows to 8. The old place is
    // not reused before clear().
    if (ref.offset != NO_TEXT && n <= ref.length) {
        at = address(ref.offset);
    } else if (need <= BLOCK) {
        // The rest of a block too short for this text stays unused, because a text must lie in one
        // piece.
        if (m_used + need > BLOCK) {
            if (m_blocks.size() >= (size_t(1) << (32 - BLOCK_SHIFT)) - 1)
                return false;
            std::unique_ptr<uint8_t[], BlockDelete> block(
                static_cast<uint8_t*>(markup_block_new(BLOCK)), BlockDelete {BLOCK});
            if (!block)
                return false;
            m_blocks.push_back(std::move(block));
            m_used = 0;
            m_tail = m_blocks.back().get();
            m_tail_offset = uint32_t((m_blocks.size() - 1) << BLOCK_SHIFT);
        }
        // The block number sits in the high bits and the position inside the block in the low
        // ones, so one 32-bit offset finds the text.
        ref.offset = uint32_t(((m_blocks.size() - 1) << BLOCK_SHIFT) + m_used);
        m_used += uint32_t(need);
        at = address(ref.offset);
    } else {
        // A block of its own, over as many block numbers as it spans.
        size_t spans = size_t((need + BLOCK - 1) >> BLOCK_SHIFT);
        if (m_blocks.size() + spans >= (size_t(1) << (32 - BLOCK_SHIFT)))
            return false;
        // Deleter size 0, since a block of odd size is of no use to the spare store. clear() also
        // tells such blocks from shared ones by it.
        std::unique_ptr<uint8_t[], BlockDelete> own(
            static_cast<uint8_t*>(markup_block_new(size_t(need))), BlockDelete {0});
        if (!own)
            return false;
        ref.offset = uint32_t(m_blocks.size() << BLOCK_SHIFT);
        m_blocks.push_back(std::move(own));
        // Adds empty entries for the other numbers the text covers: a need of two and a half
        // blocks takes three numbers, one real entry and two null ones. Without them later offsets
        // would overlap this text.
        m_blocks.resize(m_blocks.size() + spans - 1);
        // Marks the last block as full, so the next short text opens a new one and does not write
        // behind the null entries.
        m_used = BLOCK;
        at = address(ref.offset);
    }
    at[0] = uint8_t(format);
    // memmove, because the source may be the very bytes being overwritten, as when a text is
    // stored over itself.
    if (n)
        std::memmove(at + 1, bytes, n);
    ref.length = n;
    return true;
}

UnitKind MarkupTextStore::unit_kind(MarkupTextRef ref) const
{
    return ref.offset == NO_TEXT ? UNIT_NONE : m_formats[address(ref.offset)[0]].kind;
}

int32_t MarkupTextStore::code_page(MarkupTextRef ref) const
{
    return ref.offset == NO_TEXT ? CODEPAGE_UNKNOWN : m_formats[address(ref.offset)[0]].tag;
}

// The String gets the bytes after the format byte, with the whole text selected and the cursor
// reset. A text never set gives a plain new String.
void MarkupTextStore::load(MarkupTextRef ref, String& out) const
{
    if (ref.offset == NO_TEXT) {
        out = String();
        return;
    }
    const Format& f = m_formats[address(ref.offset)[0]];
    out.set_raw(address(ref.offset) + 1, ref.length, f.kind, f.tag);
    out.set_range(0, out.byte_length());
    out.set_cursor(NO_POSITION, 1);
}

// Every reference handed out before becomes invalid, as its bytes may be freed or overwritten by
// the next text.
void MarkupTextStore::clear()
{
    // A document is cleared after every piece it parses: its first block
    // stays for the next piece instead of going back and coming again.
    if (!m_blocks.empty() && m_blocks[0] && m_blocks[0].get_deleter().size == BLOCK) {
        // Frees all blocks after the first; setting m_used to 0 then lets new texts overwrite that
        // one.
        m_blocks.resize(1);
        m_used = 0;
        m_tail = m_blocks[0].get();
        m_tail_offset = 0;
        // So do the few formats of its texts: the next piece's first text
        // takes the quick way too. (No text refers to them any more.)
        if (m_formats.size() <= KEPT_FORMATS)
            return;
    } else {
        m_blocks.clear();
        // With no block left, a full m_used makes the next store allocate one.
        m_used = BLOCK;
        m_tail = nullptr;
    }
    m_tail_offset = 0;
    m_formats.clear();
    // The remembered format belongs to the table just emptied, so it must be forgotten along with
    // it.
    m_last_format = -1;
    m_quick_format = NO_FORMAT_KEY;
}

// ---------------------------------------------------------------------------
// Child pool

uint32_t* MarkupChildPool::grow(uint32_t* list, uint32_t count, uint32_t want)
{
    // Above this bound the next power of two would not fit in 32 bits.
    if (want > 0x7FFFFFFFu)
        return nullptr;
    // Room is always a power of two, so its exponent can pick the free list. A list filled one by
    // one gets room for 1, 4, 16, 64 and then 128.
    uint32_t room = want <= 1 ? 1 : std::bit_ceil(want);
    // Short lists grow fourfold: a paragraph's dozen children take three
    // moves instead of five, while a single child still takes one slot.
    uint32_t had = MarkupChildPool::room(list);
    if (had && had < 64)
        room = std::max(room, had * 4);
    uint32_t* fresh = nullptr;
    if (room <= LARGEST_SMALL) {
        uint32_t*& spare = m_free[std::countr_zero(room)];
        if (spare) {
            fresh = spare;
            // A free list keeps its link where its room and first child were. The link is copied
            // with memcpy, since that spot is only aligned for 32-bit values.
            std::memcpy(&spare, fresh - 1, sizeof spare);
        } else {
            // One slot more than the room, for the room count that stands just before the list.
            if (m_used + room + 1 > BLOCK) {
                std::unique_ptr<uint32_t[], MarkupBlockDelete<uint32_t, BLOCK * 4>> block(
                    static_cast<uint32_t*>(markup_block_new(BLOCK * 4)));
                if (!block)
                    return nullptr;
                m_blocks.push_back(std::move(block));
                m_used = 0;
            }
            fresh = m_blocks.back().get() + m_used + 1;
            m_used += room + 1;
        }
    } else {
        std::unique_ptr<uint32_t[]> own(new (std::nothrow) uint32_t[size_t(room) + 1]);
        if (!own)
            return nullptr;
        fresh = own.get() + 1;
        // Large lists are owned by this map under their list pointer, which is how release() finds
        // them.
        m_large.emplace(fresh, std::move(own));
    }
    // Written for reused lists too, because the link had overwritten it.
    fresh[-1] = room;
    if (list && count)
        std::memcpy(fresh, list, size_t(count) * sizeof(uint32_t));
    // Only after the copy: releasing writes a link over the start of the old list. If memory runs
    // out, the function has returned earlier and the old list is still intact.
    release(list);
    return fresh;
}

void MarkupChildPool::release(uint32_t* list)
{
    if (!list)
        return;
    // Read before the link below replaces it.
    uint32_t room = list[-1];
    if (room <= LARGEST_SMALL) {
        uint32_t*& spare = m_free[std::countr_zero(room)];
        std::memcpy(list - 1, &spare, sizeof spare);
        spare = list;
    } else
        m_large.erase(list);
}

void MarkupChildPool::clear()
{
    // The first block stays, as the text store's does.
    if (!m_blocks.empty()) {
        m_blocks.resize(1);
        m_used = 0;
    } else {
        m_used = BLOCK;
    }
    // Free lists point into the pool's blocks, which are now freed or about to be filled anew; a
    // stale one would hand out slots twice.
    for (auto& f : m_free)
        f = nullptr;
    if (!m_large.empty())
        m_large.clear();
}

// ---------------------------------------------------------------------------
// The document's accessors

namespace {

// Units of a stored text, read one by one.
struct StoredUnits {
    const uint8_t* p;
    uint32_t count;
    bool wide;
    // No bounds check: i must be below count.
    uint32_t at(uint32_t i) const
    {
        if (wide) {
            char16_t c;
            std::memcpy(&c, p + 2 * size_t(i), 2);
            return c;
        }
        return p[i];
    }
};

StoredUnits stored_units(const MarkupTextStore& store, MarkupTextRef ref)
{
    bool wide = store.unit_kind(ref) == UNIT_UTF16;
    const uint8_t* p = store.bytes(ref);
    // The count is in units, not bytes: 10 stored bytes of UTF-16 count as 5. A text never set
    // counts as 0.
    return {p, p ? (wide ? ref.length / 2 : ref.length) : 0, wide};
}

// 0 when the units differ, 1 when they are equal with ASCII case folded, 2
// when they are equal as they stand; exact_case asks only whether they are
// equal as they stand.
int units_match(const StoredUnits& a, const String& b, bool exact_case)
{
    uint32_t ub = b.unit_kind() == UNIT_UTF16 ? 2 : 1;
    uint32_t bs = b.range_start(), be = std::min(b.range_end(), b.byte_length());
    // Only the selected range of b is compared, cut to its real length.
    uint32_t nb = b.data() && be > bs ? (be - bs) / ub : 0;
    if (a.count != nb)
        return 0;
    // Two empty texts are an exact match, even if one was never set and the other is merely empty.
    if (nb == 0)
        return 2;
    const uint8_t* q = b.data();
    if (!a.wide && ub == 1) {
        // Bytes against bytes: the same bytes first, then with case folded.
        if (std::memcmp(a.p, q + bs, nb) == 0)
            return 2;
        if (exact_case)
            return 0;
        for (uint32_t i = 0; i < nb; ++i)
            if (ascii_lower(a.p[i]) != ascii_lower(q[bs + i]))
                return 0;
        return 1;
    }
    // Here at least one side is UTF-16, so units are compared by value: the bytes "Meta" against a
    // wide "meta" give 1, or 0 when exact_case is set. Once one unit needed folding, the result
    // stays 1.
    int same = 2;
    for (uint32_t i = 0; i < nb; ++i) {
        uint32_t x = a.at(i), y;
        if (ub == 2) {
            char16_t c;
            std::memcpy(&c, q + bs + 2 * size_t(i), 2);
            y = c;
        } else {
            y = q[bs + i];
        }
        if (x == y)
            continue;
        if (exact_case || ascii_lower(x) != ascii_lower(y))
            return 0;
        same = 1;
    }
    return same;
}

bool units_are(const StoredUnits& a, const char* lit, size_t n)
{
    if (!a.p)
        return n == 0;
    if (a.count != n)
        return false;
    // The literal's bytes are made unsigned so that one above 127 does not turn into a huge value.
    for (uint32_t i = 0; i < a.count; ++i)
        if (ascii_lower(a.at(i)) != ascii_lower(uint8_t(lit[i])))
            return false;
    return true;
}

} // namespace

String MarkupDocument::value_of(const MarkupNode& n) const
{
    String out;
    m_texts.load(n.text, out);
    return out;
}

String MarkupDocument::name_of(const MarkupNode& n) const
{
    String out;
    m_texts.load(n.name(), out);
    return out;
}

bool MarkupDocument::set_value_of(MarkupNode& n, const String& s)
{
    return m_texts.store(n.text, s);
}

// Gives a node a name in place of a child list. m_count either counts children or holds NAME_HELD,
// so a node that has children is refused.
bool MarkupDocument::set_name_of(MarkupNode& n, const String& s)
{
    if (!n.holds_name()) {
        if (n.m_count != 0)
            return false;
        // An empty list may still have room in the pool; it goes back before the node stops
        // pointing to it.
        m_children.release(n.m_list);
        n.m_name = {NO_TEXT, 0};
        n.m_count = MarkupNode::NAME_HELD;
    }
    MarkupTextRef ref = n.name();
    if (!m_texts.store(ref, s))
        return false;
    // Written back because storing may have moved the text to a new offset.
    n.m_name = {ref.offset, ref.length};
    return true;
}

bool MarkupDocument::value_equals(const MarkupNode& n, const String& s, bool exact_case) const
{
    return units_match(stored_units(m_texts, n.text), s, exact_case) != 0;
}

// Keeps the three results of units_match apart, where value_equals only tells match from no match.
int MarkupDocument::value_match(const MarkupNode& n, const String& s) const
{
    return units_match(stored_units(m_texts, n.text), s, false);
}

bool MarkupDocument::name_equals(const MarkupNode& n, const String& s) const
{
    return units_match(stored_units(m_texts, n.name()), s, false) != 0;
}

bool MarkupDocument::text_is_read(MarkupTextRef ref, const char* lit, size_t length) const
{
    return units_are(stored_units(m_texts, ref), lit, length);
}

// A negative position, or one at or past the end, appends. A node that holds a name cannot take
// children, and is refused without recording an error.
bool MarkupDocument::insert_child(uint32_t parent, uint32_t child, int32_t position)
{
    MarkupNode& p = *m_nodes.at(parent);
    if (p.holds_name())
        return false;
    uint32_t n = p.m_count;
    if (n >= MarkupChildPool::room(p.m_list)) {
        uint32_t* grown = m_children.grow(p.m_list, n, n + 1);
        if (!grown) {
            set_error(MARKUP_ERR_LIST_MEMORY);
            return false;
        }
        // The old list was released by grow(), so the node must take the new pointer before
        // anything else uses it.
        p.m_list = grown;
    }
    uint32_t* d = p.m_list;
    if (position >= 0 && uint32_t(position) < n) {
        // Opens a gap: inserting 5 at position 1 of [4, 7, 9] moves two entries and gives [4, 5,
        // 7, 9].
        std::memmove(d + position + 1, d + position, (n - uint32_t(position)) * sizeof(uint32_t));
        d[position] = child;
    } else {
        d[n] = child;
    }
    p.m_count = n + 1;
    return true;
}

// Takes out the link only; the child node stays in the table and the list keeps its room. A
// position past the end does nothing.
void MarkupDocument::remove_child_at(uint32_t parent, uint32_t position)
{
    MarkupNode& p = *m_nodes.at(parent);
    uint32_t n = p.child_count();
    if (position >= n)
        return;
    std::memmove(
        p.m_list + position, p.m_list + position + 1, (n - position - 1) * sizeof(uint32_t));
    p.m_count = n - 1;
}

// Replaces a link in place and ignores a position that does not exist, so it cannot lengthen the
// list.
void MarkupDocument::set_child_at(uint32_t parent, uint32_t position, uint32_t child)
{
    MarkupNode& p = *m_nodes.at(parent);
    if (position < p.child_count())
        p.m_list[position] = child;
}

void MarkupDocument::release_children(uint32_t node)
{
    MarkupNode& p = *m_nodes.at(node);
    if (p.holds_name())
        return;
    m_children.release(p.m_list);
    // Both fields are cleared because the released slots may soon serve another node; a kept
    // pointer would write into that node's children.
    p.m_list = nullptr;
    p.m_count = 0;
}

} // namespace quil
