// PlaylistDocuments: what an audio link playlist uses of the page browser.
// Its links are resolved against the page that gave the list as the page's
// own links are (a book page's links stay in the book's folder), and an
// item plays the Ogg data its link names inside a book: "book.prc$12" the
// book's record 12, "book.prc$eo=media/a.ogg" an embedded part. The book
// opens through the document manager; a link of any other form, or data that
// is not Ogg, plays nothing.
//
// The owner of the playlist lends the manager; they outlive this object.
// User-interface thread only.
#pragma once

#include "database/link_playlist.h"

namespace quil {

class DocumentManager;

class PlaylistDocuments : public PlaylistDocumentManager {
public:
    explicit PlaylistDocuments(DocumentManager& documents)
        : m_documents(documents)
    {
    }

    // The link's text composed with its query and fragment.
    bool resolve_link(
        const SharedWString& link, const SharedWString& base, SharedWString& out) override;
    Ref<AudioStream> open_audio_stream(const SharedWString& link) override;

private:
    DocumentManager& m_documents;
};

} // namespace quil
