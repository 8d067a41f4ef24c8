// Books named by title: the document manager finds them through the
// library, whose folders not scanned yet are scanned first; titles match
// exactly (case and all), and an unknown or empty title finds nothing.
#include "bookfile/oeb_link.h"
#include "core/files/path_text.h"
#include "services/library_model.h"
#include "services/library_titles.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::BookFile;
using test::ScratchLibrary;
using test::text_of;
using test::utf8_of;

// The link text may hold non-ASCII units, so the length passed on is counted in UTF-16 units, not
// bytes.
SharedWString wide(const std::u16string& s)
{
    return SharedWString(s.data(), uint32_t(s.size()));
}

// The declaration order matters: titles is built from library, so library has to be constructed
// before it and destroyed after it.
struct LibraryTitlesTest : ::testing::Test {
    ScratchLibrary dir;
    LibraryModel library {nullptr};
    LibraryTitles titles {library};

    // The two titles differ only in case, so a lookup that ignored case could hand back the wrong
    // book. Nothing is scanned here; the first lookup has to cause that.
    LibraryTitlesTest()
    {
        dir.bind(library);
        BookFile novel;
        novel.title = "Tide Tables";
        dir.write_book("docs/My eBooks/tides.prc", novel);
        BookFile other;
        other.title = "tide tables";
        other.database_name = "Lower";
        dir.write_book("docs/My eBooks/lower.prc", other);
    }

    // A title that is not found comes back as an empty string, so a miss can be compared like a
    // path.
    std::string path_of(const std::u16string& title)
    {
        String path;
        if (!titles.book_path_by_title(wide(title), path))
            return "";
        return utf8_of(path);
    }
};

TEST_F(LibraryTitlesTest, TitlesFindTheirBookOnceTheLibraryFolderIsScanned)
{
    ASSERT_EQ(library.entry_count(), 0u); // nothing scanned before the first look
    EXPECT_EQ(path_of(u"Tide Tables"), dir.library_path() + "/tides.prc");
    EXPECT_EQ(path_of(u"tide tables"), dir.library_path() + "/lower.prc");
    // The misses are an empty title, a mere prefix, a trailing space and a wrong case. The unit
    // count in the message (0, 4, 12 or 11) tells which one failed.
    for (const char16_t* missing : {u"", u"Tide", u"Tide Tables ", u"TIDE TABLES"})
        EXPECT_EQ(path_of(missing), "") << std::u16string(missing).size() << " units";
}

TEST_F(LibraryTitlesTest, TheManagerOpensABookLinkedByTitle)
{
    DocumentManager manager;
    manager.set_library(&titles);
    OebLink by_title;
    // The %20 has to become a space before the lookup, since titles match exactly.
    ASSERT_TRUE(by_title.assign(wide(u"oeb:redirect?title=Tide%20Tables"), nullptr));
    Ref<PageDocument> d = manager.open(by_title);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(by_title.kind, LINK_FILE);
    OebLink direct;
    ASSERT_TRUE(direct.parse_encoded(text_of(dir.library_path() + "/tides.prc")));
    // d still holds the document, so opening the same file by its path must give that same
    // document, not a second one.
    EXPECT_EQ(manager.open(direct), d);

    OebLink unknown;
    ASSERT_TRUE(unknown.assign(wide(u"oeb:redirect?title=Charts"), nullptr));
    EXPECT_EQ(manager.open(unknown), nullptr);
}

} // namespace
} // namespace quil
