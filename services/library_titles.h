// The library lent to the document manager for links that name a book by
// its title: the library's folders not scanned yet are scanned first, then
// the first visible entry (in the library's own order, under its lock)
// whose title equals the title unit by unit gives the book's path.
#pragma once

#include "browser/document_manager.h"

namespace quil {

class LibraryModel;

class LibraryTitles final : public BookTitleLibrary {
public:
    explicit LibraryTitles(LibraryModel& library)
        : m_library(library)
    {
    }

    bool book_path_by_title(const SharedWString& title, String& path) override;

private:
    LibraryModel& m_library;
};

} // namespace quil
