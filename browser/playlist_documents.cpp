/*
 * Resolves a playlist's links against the page that gave the list, and opens the Ogg data a link
 * names inside a book by splitting off its fragment and reading that as a record number or a part
 * name.
 */
#include "browser/playlist_documents.h"

#include "browser/audio_links.h"
#include "browser/page_frame.h"

namespace quil {

bool PlaylistDocuments::resolve_link(
    const SharedWString& text, const SharedWString& base_text, SharedWString& out)
{
    OebLink base;
    if (!base_text.is_empty()) {
        (void)link_fragment_part(base_text, base.fragment);
        if (!base.parse_link_form(base_text))
            return false;
        base.fragment.release();
    } else {
        base.kind = LINK_EMPTY;
    }
    OebLink link;
    return link.resolve(text, base) && link.compose_with_fragment(out);
}

Ref<AudioStream> PlaylistDocuments::open_audio_stream(const SharedWString& text)
{
    OebLink link;
    SharedWString fragment;
    if (!link_fragment_part(text, fragment) || fragment[0] != u'$' || !link.parse_link_form(text)
        || link.kind != LINK_FILE)
        return nullptr;
    SharedWString part;
    part.assign_tail(fragment, 1);
    uint32_t record = 0;
    // With "$12" the part is "12" and record 12 is taken; "$70000" is above 0xFFFF and lacks
    // "eo=", so it opens nothing.
    const bool by_number = part.parse_unsigned(10, record) && record <= 0xFFFF;
    if (!by_number && part.compare_chars(u"eo=", 3, true) != 0)
        return nullptr;
    // The manager is asked for the book alone; part already holds what the fragment said.
    link.fragment.release();
    Ref<PageDocument> document = m_documents.open(link);
    if (!document)
        return nullptr;
    return ogg_source_stream(
        by_number ? document->record_source(int32_t(record), 0) : document->open_part(part, 0));
}

} // namespace quil
