// The library's dictionaries as the reader's lookups see them: the library
// folder is scanned on the first look, plain books are left out, and each
// dictionary comes with its path and its two primary languages.
#include "services/library_dictionaries.h"
#include "services/library_model.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::BookFile;
using test::ScratchLibrary;

std::string utf8_path(const SharedWString& s)
{
    return std::string(s.chars(), s.chars() + s.length());
}

TEST(LibraryDictionaries, DictionariesOfTheScannedLibraryWithTheirLanguages)
{
    ScratchLibrary dir;
    LibraryModel library {nullptr};
    dir.bind(library);
    BookFile french;
    french.title = "English-French";
    french.database_name = "EnFr";
    french.dictionary = std::make_pair(uint16_t(0x0409), uint16_t(0x040C));
    dir.write_book("docs/My eBooks/enfr.prc", french);
    BookFile plain;
    plain.title = "A Novel";
    plain.database_name = "Novel";
    dir.write_book("docs/My eBooks/novel.prc", plain);
    LibraryDictionaries shelf(library);
    ASSERT_EQ(library.entry_count(), 0u);
    const std::vector<ShelfDictionary> found = shelf.dictionaries();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(utf8_path(found[0].path), dir.library_path() + "/enfr.prc");
    EXPECT_EQ(found[0].input_language, 9);
    EXPECT_EQ(found[0].output_language, 12);
    EXPECT_EQ(library.entry_count(), 2u);
}

} // namespace
} // namespace quil
