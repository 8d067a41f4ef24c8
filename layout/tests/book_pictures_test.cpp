// The pictures of a book's image records: the record's bytes and the link
// with the record's position marker, and the numbers that name no image.
#include "layout/book_pictures.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/tests/utf8_text.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil {
namespace {

TEST(BookPictures, ImageRecordsByNumber)
{
    // Record 0, one text record, and two image records.
    test::BookBuilder b;
    b.text = "<body><p>text</p></body>";
    test::PdbImage image = b.image();
    const uint32_t first = uint32_t(image.records.size() - 1);
    image.records.back() = test::bytes("GIF89a first");
    image.records.push_back(test::bytes("GIF89a second picture"));
    test::Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(first >> 8);
    head[111] = uint8_t(first);
    const test::Bytes file = image.build();
    auto database = std::make_unique<PdbReader>();
    ASSERT_TRUE(database->open_memory(file.data(), file.size()));
    BookFileReader book;
    ASSERT_EQ(
        book.open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16), BOOK_OK);
    BookPictureHost host(book, SharedWString(u"books/a.prc"));

    struct Case {
        int32_t index;
        const char* bytes; // null: no picture
        const char16_t* link;
    };
    const Case cases[] = {
        {1, "GIF89a first", u"books/a.prc$1"},
        {2, "GIF89a second picture", u"books/a.prc$2"},
        {0, nullptr, nullptr},
        {-1, nullptr, nullptr},
        {3, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Ref<DataSource> data;
        SharedWString link;
        bool found = host.record_picture(c.index, data, link);
        ASSERT_EQ(found, c.bytes != nullptr);
        if (!found)
            continue;
        const uint8_t* lent = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(data->whole_data(&lent, &size));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(lent), size), c.bytes);
        EXPECT_EQ(test::utf8_of(link.chars(), link.length()),
            test::utf8_of(c.link, std::char_traits<char16_t>::length(c.link)));
    }
    // Links of the reader's own are not located here.
    PictureLocation location;
    EXPECT_FALSE(host.locate_picture(SharedWString(u"pic.gif"), -1, location));
}

} // namespace
} // namespace quil
