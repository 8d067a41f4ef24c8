// Anchors, page counters and the names made from them.
#include "services/news/page_links.h"

#include <new>

namespace quil {

// Keeps one entry per URL and gives its fragments names that are unique within a news item. A URL
// or fragment is looked up by a cheap byte sum and then by a caseless comparison, and is appended
// when missing. A new anchor draws its id from the counter of its entry's page, which all entries
// of that page share. The name functions turn page and id into text, so an anchor needs its id
// before it is named.
AnchorArray::AnchorArray(const AnchorArray& other)
    : GrowArray<Anchor>(6)
{
    *this = other;
}

AnchorArray& AnchorArray::operator=(const AnchorArray& other)
{
    // Without this check a self-assignment would reset the very records it is about to copy.
    if (this == &other)
        return *this;
    reset(6);
    for (uint32_t i = 0; i < other.count(); ++i)
        append(other.at(i));
    return *this;
}

LinkTable::LinkTable() = default;

LinkTable::~LinkTable()
{
    clear();
}

void LinkTable::clear()
{
    // The array holds plain pointers, so the entries are deleted before it forgets them. The
    // counters restart too, and ids begin at 0 again.
    for (uint32_t i = 0; i < m_entries.count(); ++i)
        delete m_entries.at(i);
    m_entries.reset(5);
    anchor_counters.reset(6);
}

PageLinks* LinkTable::add(const String& url, int32_t page_index)
{
    auto* entry = new (std::nothrow) PageLinks(this);
    if (!entry)
        return nullptr;
    entry->url = url;
    entry->page_index = page_index;
    uint32_t before = m_entries.count();
    m_entries.append(entry);
    // An unchanged count is the sign of a failed append; the table has not taken the entry, so it
    // is freed here.
    if (m_entries.count() == before) {
        delete entry;
        return nullptr;
    }
    return entry;
}

namespace {

// The byte sum of the name with ASCII letters folded: names that compare
// equal without case must have equal hashes, or a fragment written once in
// capitals would get a second anchor.
int32_t folded_byte_sum(const String& name)
{
    const uint8_t* p = name.range_data();
    uint32_t n = name.range_byte_length();
    uint32_t sum = 0;
    // Bytes count as signed, so 0xE9 adds -23, and the unsigned sum wraps without undefined
    // behaviour. A sum that happens to be -1 looks like "not yet computed" and is merely worked
    // out again.
    for (uint32_t i = 0; i < n; ++i)
        sum += uint32_t(int32_t(int8_t(ascii_lower(p[i]))));
    return int32_t(sum);
}

void append_page_and_id(String& out, const PageLinks* entry, const Anchor* anchor)
{
    if (!entry || !anchor)
        return;
    // Page 10 with id 31 gives "A_1F".
    out.append_unsigned(uint32_t(entry->page_index), 16);
    out.append_char('_');
    out.append_unsigned(uint32_t(anchor->id), 16);
}

bool is_picture_extension(const String& ext)
{
    for (const char16_t* known : {u"gif", u"jpg", u"jpeg", u"bmp", u"png"})
        if (ext.equals_text_nocase(known))
            return true;
    return false;
}

} // namespace

PageLinks* LinkTable::find(const String& url) const
{
    int32_t hash = folded_byte_sum(url);
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        PageLinks* e = m_entries.at(i);
        if (e->hash == -1)
            e->hash = folded_byte_sum(e->url);
        // The sum only filters: "ab" and "ba" share one, so the text decides.
        if (e->hash == hash && e->url.equals_nocase(url))
            return e;
    }
    return nullptr;
}

int32_t LinkTable::find_or_add(const String& url, int32_t page_index)
{
    PageLinks* found = find(url);
    // find gives a pointer, so a second pass turns it into an index.
    for (uint32_t i = 0; found && i < m_entries.count(); ++i)
        if (m_entries.at(i) == found)
            return int32_t(i);
    return add(url, page_index) ? int32_t(m_entries.count() - 1) : -1;
}

PageLinks* LinkTable::add_url(const String& url, int32_t page_index, bool& is_new)
{
    is_new = false;
    if (PageLinks* found = find(url))
        return found;
    PageLinks* entry = add(url, page_index);
    if (!entry)
        return nullptr;
    // The id comes from the page's counter, so a second new URL on page 0 gets 1, not 0. The entry
    // is returned even if this anchor could not be added.
    is_new = true;
    (void)entry->add_anchor(String(u""));
    return entry;
}

Anchor* PageLinks::add_anchor(const String& name)
{
    Anchor key;
    key.name = name;
    uint32_t i = find_or_add_anchor(anchors, key);
    if (i >= anchors.count())
        return nullptr;
    Anchor& a = anchors.at(i);
    // An id is given once; asking for the same name again keeps it, so names already made stay
    // valid.
    if (a.id == -1 && owner)
        a.id = next_anchor_id(owner->anchor_counters, page_index);
    return &a;
}

uint32_t find_or_add_anchor(AnchorArray& anchors, Anchor& key)
{
    for (uint32_t i = 0; i < anchors.count(); ++i) {
        Anchor& a = anchors.at(i);
        if (a.hash == -1)
            a.hash = folded_byte_sum(a.name);
        if (key.hash == -1)
            key.hash = folded_byte_sum(key.name);
        if (a.hash == key.hash && a.name.equals_nocase(key.name))
            return i;
    }
    return anchors.append(key);
}

int32_t next_anchor_id(GrowArray<int32_t>& counters, int32_t page_index)
{
    if (page_index < 0)
        return 0;
    // With no counters yet, page 2 adds three zeros, returns 0 and leaves its counter at 1.
    while (counters.count() <= uint32_t(page_index)) {
        uint32_t before = counters.count();
        counters.append(0);
        if (counters.count() == before)
            return 0;
    }
    return counters.at(uint32_t(page_index))++;
}

String anchor_name(const PageLinks* entry, const Anchor* anchor)
{
    String out(u"anchor");
    append_page_and_id(out, entry, anchor);
    out.select_all();
    return out;
}

String image_name(const String& url, const PageLinks* entry, const Anchor* anchor)
{
    String out(u"img");
    append_page_and_id(out, entry, anchor);
    out.select_all();
    String u = url;
    if (!u.to_utf16())
        return out;
    const char16_t* p = u.wide_data();
    uint32_t n = u.byte_length() / 2;
    if (!p)
        return out;
    uint32_t segment = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] == u'/' || p[i] == u'\\')
            segment = i + 1;
    uint32_t dot = n;
    for (uint32_t i = segment; i < n; ++i)
        if (p[i] == u'.')
            dot = i;
    if (dot == n)
        return out;
    uint32_t end = dot + 1;
    while (end < n && p[end] != u'?')
        ++end;
    String ext;
    // The length is in bytes, two per UTF-16 unit: 6 for "jpg".
    ext.assign(p + dot + 1, (end - dot - 1) * 2, CODEPAGE_UTF16);
    if (is_picture_extension(ext)) {
        out.append_char('.');
        out.append(ext);
        out.select_all();
    }
    return out;
}

} // namespace quil
