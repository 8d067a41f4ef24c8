// The library's dictionaries lent to the reader's lookups: the library's
// folders not scanned yet are scanned first, then every visible entry that
// is a dictionary (its two language bytes neither both 0 nor both 0xFF),
// in the library's own order under its lock, with its file path and its
// input and output languages.
#pragma once

#include "readerctl/reader_lookups.h"

namespace quil {

class LibraryModel;

class LibraryDictionaries final : public DictionaryShelf {
public:
    explicit LibraryDictionaries(LibraryModel& library)
        : m_library(library)
    {
    }

    std::vector<ShelfDictionary> dictionaries() override;

private:
    LibraryModel& m_library;
};

} // namespace quil
