// BookPictureHost: the pictures of a book without a page browser above the
// layout engine. An IMG with RECINDEX or HIRECINDEX shows the book's image
// record of that number; the picture's link is the book's link with the
// record's position marker. Pictures named by a SRC link, form controls and
// reading-log markers make nothing here: locating files and forms is the
// document manager's and the frame's work.
//
// Used by the tools that draw a book's pages (render_pages, the reference
// pages, the benchmarks). The book must outlive the host; user-interface
// thread.
#pragma once

#include "core/chars/shared_wstring.h"
#include "layout/embedded_items.h"

#include <cstdint>

namespace quil {

class BookFileReader;

class BookPictureHost : public EmbeddedItemHost {
public:
    // link: the text that pictures' links start with (the book's own link).
    BookPictureHost(const BookFileReader& book, const SharedWString& link)
        : m_book(book)
        , m_link(link)
    {
    }
    ~BookPictureHost() override = default;

    // The bytes of image record index, copied, so that a picture outlives
    // a book that closes.
    bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) override;
    bool locate_picture(const SharedWString&, int32_t, PictureLocation&) override { return false; }

private:
    const BookFileReader& m_book;
    SharedWString m_link;
};

} // namespace quil
