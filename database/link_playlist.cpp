// Parsing of audio link lists ("link|name;link;...") and opening of items.
#include "database/link_playlist.h"

namespace quil {

// Splits a text of audio links into items, resolves each link when the list is set, and opens a
// stream through the manager only when an item is asked for. The manager is not owned and must
// outlive the list; with a null one no link resolves and no stream opens.
LinkPlaylist::LinkPlaylist(PlaylistDocumentManager* manager)
    : m_manager(manager)
{
}

LinkPlaylist::~LinkPlaylist()
{
    m_items.clear();
}

bool LinkPlaylist::set_from_text(const SharedWString& text, const SharedWString& base_link)
{
    m_items.clear();
    m_text.release();
    if (text.is_empty())
        return true;
    m_text = text;
    uint32_t length = text.length();
    uint32_t a = 0;
    while (a < length) {
        uint32_t b = text.index_of_char(u';', a);
        // The last item needs no semicolon. For "a|x;b" the first item has link "a" and name "x",
        // the second link "b" and an empty name.
        if (b == UINT32_MAX || b > length)
            b = length;
        Item* item = m_items.append_new();
        if (!item)
            return false;
        item->name.release();
        item->link.release();
        uint32_t d = text.index_of_char(u'|', a, int32_t(b));
        if (d == UINT32_MAX || d > b)
            d = b;
        SharedWString raw;
        raw.assign_between(text, a, d);
        if (d < b)
            item->name.assign_between(text, d + 1, b);
        SharedWString resolved;
        if (!m_manager || !m_manager->resolve_link(raw, base_link, resolved)) {
            // Only the failed item is removed; those parsed before it remain, though the call
            // returns false.
            m_items.drop_back(1);
            return false;
        }
        item->link = resolved;
        a = b + 1;
    }
    return true;
}

uint32_t LinkPlaylist::count()
{
    return m_items.count();
}

void LinkPlaylist::name(uint32_t index, SharedWString& out)
{
    if (index < m_items.count())
        out = m_items[index].name;
    else
        out.release();
}

void LinkPlaylist::link(uint32_t index, SharedWString& out)
{
    if (index < m_items.count())
        out = m_items[index].link;
    else
        out.release();
}

Ref<AudioStream> LinkPlaylist::item(uint32_t index)
{
    if (index >= m_items.count() || !m_manager)
        return nullptr;
    return m_manager->open_audio_stream(m_items[index].link);
}

} // namespace quil
