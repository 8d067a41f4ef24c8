// The channel's link table: one PageLinks entry per URL an item fetched or
// referenced, each with the fragments registered on it, and one anchor
// counter per page, so that every fetched page, every fragment and every
// downloaded image gets a name unique within the news item.
//
// Owned by its GrabberChannel and used on the update thread only.
//
//   LinkTable table;
//   PageLinks entry(&table);  entry.page_index = 0;
//   Anchor key;  key.name = fragment;
//   uint32_t i = find_or_add_anchor(entry.anchors, key);
//   entry.anchors.at(i).id = next_anchor_id(table.anchor_counters, 0);
//   String name = anchor_name(&entry, &entry.anchors.at(i));   // "anchor0_0"
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"

#include <cstdint>

namespace quil {

// One fragment registered on a URL entry (empty name: the page itself).
struct Anchor {
    String name;
    int32_t hash = -1; // the signed byte sum of the name, -1 until needed
    int32_t id = -1; // the anchor id within the page, -1 until given
};

// The anchors of an entry; copying copies every record.
class AnchorArray : public GrowArray<Anchor> {
public:
    AnchorArray()
        : GrowArray<Anchor>(6)
    {
    }
    AnchorArray(const AnchorArray& other);
    AnchorArray& operator=(const AnchorArray& other);
};

class LinkTable;

struct PageLinks {
    explicit PageLinks(LinkTable* owner_table = nullptr)
        : owner(owner_table)
    {
    }
    String url; // absolute, without fragment
    int32_t page_index = -1; // the page on which the URL was first registered
    int32_t hash = -1; // the signed byte sum of the URL, -1 until needed
    AnchorArray anchors;
    LinkTable* owner = nullptr;

    // The anchor of that name (case ignored), added when missing; one
    // without an id gets the next id of the entry's page. Valid until the
    // entry's next anchor is added; null when memory runs out.
    Anchor* add_anchor(const String& name);
};

class LinkTable {
public:
    LinkTable();
    ~LinkTable();
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // Forgets every entry and counter (the channel resets).
    void clear();
    uint32_t count() const { return m_entries.count(); }
    PageLinks* at(uint32_t i) const { return i < m_entries.count() ? m_entries.at(i) : nullptr; }
    // Appends an entry owned by the table (null when memory runs out).
    PageLinks* add(const String& url, int32_t page_index);
    // The entry of the URL (case ignored), or null.
    PageLinks* find(const String& url) const;
    // The index of the URL's entry, appended for the page when new (-1 when
    // memory runs out).
    int32_t find_or_add(const String& url, int32_t page_index);
    // The URL's entry and whether it is new; a new entry gets the empty
    // anchor (the page itself) at once.
    PageLinks* add_url(const String& url, int32_t page_index, bool& is_new);

    // The next free anchor id of each page.
    GrowArray<int32_t> anchor_counters;

private:
    GrowArray<PageLinks*> m_entries {5};
};

// The index of the anchor named like the key (case ignored); a copy of the
// key is appended when there is none.
uint32_t find_or_add_anchor(AnchorArray& anchors, Anchor& key);
// The page's counter, which then grows by one; counters up to the page are
// added as 0. A negative page index gives 0 and counts nothing.
int32_t next_anchor_id(GrowArray<int32_t>& counters, int32_t page_index);
// "anchor", then with both given the page index and the anchor id in
// upper-case hexadecimal around "_" (page -1 as FFFFFFFF).
String anchor_name(const PageLinks* entry, const Anchor* anchor);
// "img", the same two numbers, and "." with the URL's extension when that is
// gif, jpg, jpeg, bmp or png (case ignored, kept as written).
String image_name(const String& url, const PageLinks* entry, const Anchor* anchor);

} // namespace quil
