// Outside check of child books: a slice of WordNet (Debian's wordnet-base,
// the nouns and verbs whose lemmas begin with "g") built as a dictionary
// and made the independent child of a second package. The parent's lookup
// finds every lemma of the slice, each entry linked to the child's file
// through the parent's document index, and the child copied beside the
// parent opens in the reader with the text of the original. Every case is
// counted. WordNet's lemmas are ASCII.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "publish/publisher/publisher.h"
#include "readerctl/reader_lookups.h"
#include "testsupport/ascii_text.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"
#include "testsupport/wordnet_book/wordnet_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace quil {
namespace {

using namespace testing_wordnet;
namespace fs = std::filesystem;

struct OpenBook {
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    BookDatabase* words = nullptr;
    BookDatabase* documents = nullptr;
    std::string text;
    bool open = false;

    explicit OpenBook(const std::string& path)
    {
        install_book_index_tables();
        int32_t code = 0;
        db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
        if (!db || reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
            return;
        open = true;
        text = test::served_text(reader);
        words = reader.open_index_by_kind(0, nullptr);
        documents = reader.open_index_by_kind(3, nullptr);
    }
    ~OpenBook()
    {
        for (BookDatabase* t : {words, documents})
            if (t)
                book_index_tables().release_table(t);
    }
};

std::string database_name(const std::string& path)
{
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
    return db ? std::string(db->name(), strnlen(db->name(), 32)) : std::string();
}

TEST(ChildDictionaryOutside, TheParentsLookupsFindTheChildsEntriesLinkedToItsFile)
{
    WordNetSlice slice = read_wordnet_slice('g');
    ASSERT_TRUE(slice.ok) << "wordnet-base data missing";
    const fs::path root = test::scratch_path("child-dictionary");
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup {root};

    // The child: the dictionary built from its own package, in the
    // parent package's folder.
    const fs::path parent_folder = root / "parent";
    const std::string child_package
        = write_dictionary_package(slice, (parent_folder / "dictionary").string());
    const std::string child = (parent_folder / "wordnet.prc").string();
    {
        Publisher p;
        ASSERT_TRUE(p.build_package(path_from_utf8(child_package), path_from_utf8(child), 1, 0,
            false, true, false, nullptr, false, nullptr))
            << "error " << p.status().error();
    }
    const std::string child_name = database_name(child);
    ASSERT_FALSE(child_name.empty());

    // The parent: one chapter of its own and the dictionary as an
    // independent child; its lookup index takes the child's words.
    std::ofstream(parent_folder / "a.html")
        << "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
           "</head><body><p>The parent's own page.</p></body></html>";
    const std::string parent_package = (parent_folder / "parent.opf").string();
    std::ofstream(parent_package)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"u\">"
           "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
           "<dc:Title>Parent of a dictionary</dc:Title><dc:Language>en</dc:Language>"
           "</dc-metadata><x-metadata><output encoding=\"utf-8\"/>"
           "<DefaultLookupIndex>words</DefaultLookupIndex></x-metadata></metadata><manifest>"
           "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
           "<item id=\"d\" href=\"wordnet.prc\" type=\"qst-special-indep-child\"/></manifest>"
           "<spine><itemref idref=\"a\"/></spine></package>\n";
    fs::create_directories(root / "out");
    const std::string parent = (root / "out" / "parent.prc").string();
    Publisher p;
    ASSERT_TRUE(p.build_package(path_from_utf8(parent_package), path_from_utf8(parent), 1, 0, false,
        true, false, nullptr, false, nullptr))
        << "error " << p.status().error();

    OpenBook book(parent);
    ASSERT_TRUE(book.open);
    ASSERT_NE(book.words, nullptr);
    ASSERT_NE(book.documents, nullptr);
    EXPECT_NE(book.text.find("The parent's own page."), std::string::npos);
    // The one document entry: the child's database name, its file name.
    ASSERT_EQ(book.documents->header().total_entries, 1u);
    const std::u16string key = test::u16(child_name);
    IndexPosition d;
    ASSERT_TRUE(book.documents->search_key(key.data(), uint32_t(key.size()), d, true));
    std::vector<uint32_t> file = test::index_tag_values(*book.documents, d, 6);
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1], std::strlen("wordnet.prc"));

    uint32_t cases = 0, failures = 0;
    std::set<std::string> seen;
    for (const SliceEntry& e : slice.entries) {
        if (!seen.insert(e.lemma).second)
            continue;
        ++cases;
        const std::u16string w = test::u16(e.lemma);
        PositionList found;
        (void)search_index(*book.words, SharedWString(w.c_str(), uint32_t(w.size())), found);
        bool linked = false;
        for (uint32_t i = 0; i < found.count() && !linked; ++i) {
            SharedWString entry_key;
            if (book.words->key_text(found[i], entry_key) || test::narrow(entry_key) != e.lemma)
                continue;
            for (uint32_t doc : test::index_tag_values(*book.words, found[i], 41)) {
                SharedWString name;
                IndexPosition at = book.documents->number_to_position(int32_t(doc));
                linked |= at.record >= 0 && !book.documents->key_text(at, name)
                    && test::narrow(name) == child_name;
            }
        }
        if (!linked && ++failures <= 20)
            ADD_FAILURE() << e.lemma << " is not found linked to the child";
    }

    // The copy beside the parent opens with the original's text.
    OpenBook original(child), copy((root / "out" / "subdocs" / "wordnet.prc").string());
    ASSERT_TRUE(original.open);
    ASSERT_TRUE(copy.open);
    EXPECT_EQ(copy.text, original.text);
    std::printf("slice g: %u lemmas looked up in the parent (%u failing); the copy's text %zu "
                "bytes\n",
        cases, failures, copy.text.size());
    EXPECT_EQ(failures, 0u);
    EXPECT_GT(cases, 1000u);
}

} // namespace
} // namespace quil
