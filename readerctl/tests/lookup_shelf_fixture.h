// What the tests of the reader's lookups and the lookup popup share above
// the dictionary books: the library's dictionaries as a list and texts of
// the string table.
#pragma once

#include "browser/document_manager.h"
#include "core/chars/shared_wstring.h"
#include "readerctl/lookup_popup.h"
#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/lookup_dictionary_fixture.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// The popup's reader view over the library's dictionaries: it records the
// entries it is asked to show.
class ShelfView : public LookupReaderView {
public:
    bool create(platform::WindowHandle) override { return true; }
    void set_visible(bool on) override { visible = on; }
    bool is_visible() override { return visible; }
    void move(int32_t, int32_t, int32_t, int32_t) override { }
    DocumentManager* documents() override { return &manager; }
    DictionaryShelf* library() override { return &shelf; }
    bool show_dictionary_entry(const SharedWString& path, int32_t entry) override
    {
        shown.push_back({utf16_of(path), entry});
        return answer;
    }

    DocumentManager manager;
    Shelf shelf;
    bool visible = true;
    bool answer = true;
    std::vector<std::pair<std::u16string, int32_t>> shown;
};

} // namespace quil::test
