// What the tests of the reader's lookups and the lookup popup share above
// the dictionary books: the library's dictionaries as a list and texts of
// the string table.
#pragma once

#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/lookup_dictionary_fixture.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::test {

inline std::u16string resource_text(uint32_t id)
{
    SharedWString s;
    EXPECT_TRUE(load_resource_wstring(id, s)) << id;
    return utf16_of(s);
}

class Shelf : public DictionaryShelf {
public:
    std::vector<ShelfDictionary> dictionaries() override { return list; }
    std::vector<ShelfDictionary> list;
};

} // namespace quil::test
