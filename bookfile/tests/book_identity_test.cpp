// The e-book test: PalmDoc documents and books of this program pass, with
// the full name only when it lies inside record 0.
#include "bookfile/book_identity.h"
#include "bookfile/tests/test_files.h"
#include "core/base/byte_order.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

std::string text(const String& s)
{
    return path_to_utf8(s);
}

TEST(BookIdentity, BooksAndPalmDocDocumentsPass)
{
    test::ScratchFolder dir;
    String name;
    dir.write("doc.pdb", test::palmdoc_document("hello", true).build());
    ASSERT_TRUE(book_identity(dir.text_path("doc.pdb"), name));
    EXPECT_EQ(text(name), "palmdoc");

    test::BookBuilder b;
    b.text = "body";
    b.spec.full_name = "Caf\xE9 Stories";
    test::PdbImage img = b.image();
    dir.write("book.quil", img.build());
    ASSERT_TRUE(book_identity(dir.text_path("book.quil"), name));
    EXPECT_EQ(text(name), "Caf\xC3\xA9 Stories");

    // A full name that would run past record 0 is not trusted.
    write_u32_be(&img.records[0][88], 5000);
    dir.write("bad.quil", img.build());
    ASSERT_TRUE(book_identity(dir.text_path("bad.quil"), name));
    EXPECT_EQ(text(name), "Fixture_Book");

    test::PdbImage other;
    other.type = "DATA";
    other.records = {test::bytes("x")};
    dir.write("data.pdb", other.build());
    EXPECT_FALSE(book_identity(dir.text_path("data.pdb"), name));
    EXPECT_FALSE(book_identity(dir.text_path("missing.pdb"), name));
}

} // namespace
} // namespace quil
