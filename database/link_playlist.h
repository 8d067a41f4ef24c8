// The audio link playlist: a text of "link|name;" items parsed into named
// items whose links are resolved against the page that asked, served to the
// audio player as its playlist (each item opened as an audio stream through
// the page browser's document manager).
#pragma once

#include "bookfile/audio_player.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"

#include <cstdint>

namespace quil {

// What the playlist uses of the page browser: link resolution and opening
// the audio stream of a link's document (get-document with no base).
class PlaylistDocumentManager {
public:
    virtual ~PlaylistDocumentManager() = default;
    // False when the link does not resolve to a valid link.
    virtual bool resolve_link(
        const SharedWString& link, const SharedWString& base, SharedWString& out)
        = 0;
    // A hold on the link's stream, or null when the document cannot be opened.
    virtual Ref<AudioStream> open_audio_stream(const SharedWString& link) = 0;
};

class LinkPlaylist : public AudioPlaylist {
public:
    explicit LinkPlaylist(PlaylistDocumentManager* manager);
    ~LinkPlaylist() override;

    // True on success; an empty text leaves the list empty.
    bool set_from_text(const SharedWString& text, const SharedWString& base_link);
    uint32_t count() override;
    // The empty text for an index not below count.
    void name(uint32_t index, SharedWString& out);
    // The item's resolved link (empty out of range).
    void link(uint32_t index, SharedWString& out);
    Ref<AudioStream> item(uint32_t index) override;
    const SharedWString& text() const { return m_text; }

private:
    struct Item {
        SharedWString name;
        SharedWString link;
    };
    ChunkArray<Item> m_items {4}; // pages of 16
    SharedWString m_text;
    PlaylistDocumentManager* m_manager;
};

} // namespace quil
