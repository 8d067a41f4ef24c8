/*
 * Checks MappedFile by comparing mapped bytes with fixture files. Opening maps the whole file;
 * map_window then replaces that view with a part of it, and resize changes the file's length and
 * may move the view. Pointers from data() therefore hold only until the next such call, and the
 * tests fetch them again each time.
 */
#include "core/files/mapped_file.h"

#include "core/files/win32_file.h"
#include "file_fixture.h"

#include <cstring>

using namespace quil;

using MappedFileTest = FileFixture;

TEST_F(MappedFileTest, MapsTheWholeFileAndIndexesByOffset)
{
    write_file("book", "HEADERbody-of-the-file");
    MappedFile m;
    ASSERT_TRUE(m.open(spath("book"), OPEN_READ_SHARED, 0));
    EXPECT_TRUE(m.is_mapped_file());
    EXPECT_EQ(m.size(), 22u);
    EXPECT_EQ(std::memcmp(m.data(), "HEADER", 6), 0);
    // The window starts at file offset 6, so data() points at "body" while data_origin() is still
    // indexed by file offset: data_origin()[7] is data()[1].
    ASSERT_TRUE(m.map_window(6, 4));
    uint64_t off, len;
    m.view_window(off, len);
    EXPECT_EQ(off, 6u);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(m.data(), "body", 4), 0);
    EXPECT_EQ(m.data_origin()[7], 'o'); // file offset 7
    // A window past the end is refused and leaves no view.
    EXPECT_FALSE(m.map_window(20, 10));
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_TRUE(m.is_open());
    EXPECT_TRUE(m.map_window(11, MappedFile::TO_END));
    EXPECT_EQ(std::memcmp(m.data(), "of-the-file", 11), 0);
}

TEST_F(MappedFileTest, EmptyAndMissingFiles)
{
    write_file("empty", "");
    MappedFile m;
    ASSERT_TRUE(m.open(spath("empty"), OPEN_READ_SHARED, 0));
    // There is nothing to map in an empty file: open succeeds but data() is null.
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_EQ(m.size(), 0u);
    MappedFile missing;
    EXPECT_FALSE(missing.open(spath("nope"), OPEN_READ_SHARED, 0));
    EXPECT_FALSE(missing.is_open());
    EXPECT_FALSE(missing.reopen());
}

TEST_F(MappedFileTest, GrowsShrinksAndKeepsContents)
{
    MappedFile m;
    ASSERT_TRUE(m.open(spath("db"), OPEN_CREATE_READ_WRITE, 0));
    EXPECT_EQ(m.size(), 0u);
    bool moved = false;
    // resize returns 0 for success.
    ASSERT_EQ(m.resize(100, moved), 0);
    EXPECT_EQ(m.size(), 100u);
    std::memcpy(m.data(), "first", 5);
    uint8_t* before = m.data();
    // Growing far past the first mapping; callers re-derive pointers when moved.
    ASSERT_EQ(m.resize(3 * 1024 * 1024, moved), 0);
    EXPECT_EQ(moved, m.data() != before);
    EXPECT_EQ(std::memcmp(m.data(), "first", 5), 0);
    // Writes to the last four bytes, which shows that the view reaches the new end.
    std::memcpy(m.data() + 3 * 1024 * 1024 - 4, "last", 4);
    ASSERT_TRUE(m.flush());
    ASSERT_EQ(m.resize(10, moved), 0);
    uint64_t off, len;
    m.view_window(off, len);
    EXPECT_EQ(len, 10u);
    m.close();
    // The five bytes after "first" were added by growing and never written; they read as zero.
    EXPECT_EQ(read_file("db"), std::string("first") + std::string(5, '\0'));
}

TEST_F(MappedFileTest, ResizeFailureClosesAndReopenMapsTheSameWindow)
{
    write_file("w", "0123456789abcdef");
    MappedFile m;
    ASSERT_TRUE(m.open(spath("w"), OPEN_READ_WRITE_ALWAYS, 0));
    ASSERT_TRUE(m.map_window(8, 8));
    ASSERT_TRUE(m.reopen());
    EXPECT_EQ(std::memcmp(m.data(), "89abcdef", 8), 0);
    bool moved;
    // The fixed window no longer fits in a file of 4 bytes: closed, result 1.
    EXPECT_EQ(m.resize(4, moved), 1);
    EXPECT_FALSE(m.is_open());
    EXPECT_EQ(m.data(), nullptr);
}

TEST_F(MappedFileTest, DeleteOnClose)
{
    write_file("temp", "x");
    MappedFile m;
    ASSERT_TRUE(m.open(spath("temp"), OPEN_READ_WRITE_ALWAYS | FILE_DELETE_ON_CLOSE, 0));
    m.close();
    EXPECT_FALSE(exists("temp"));
}
