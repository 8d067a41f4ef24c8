/*
 * Checks Win32File on real files: opening by flag word, filters, seeking, moving ranges and
 * gathered writes. Data passes from write through the filter, and with a write buffer set it waits
 * in memory until a seek, a read, write_pending or a full buffer sends it out. Results are
 * therefore checked in two ways, through the open file and by reading the raw bytes from disk
 * after a flush or close. The last tests inject write errors to show when a delayed failure
 * reaches the caller.
 */
#include "core/files/mapped_file.h"
#include "core/files/win32_file.h"

#include "file_fixture.h"
#include "platform/sys/file_fault.h"

#include <cerrno>

#include <cstring>

using namespace quil;

using Win32FileTest = FileFixture;

TEST_F(Win32FileTest, FlagWordsOpenAsTheTableSays)
{
    Win32File f;
    EXPECT_FALSE(f.open(spath("missing"), OPEN_READ_SHARED, 0));
    write_file("full", "content");
    ASSERT_TRUE(f.open(spath("full"), OPEN_CREATE_WRITE, 0));
    EXPECT_EQ(f.file_size(), 0u); // 22 empties an existing file
    f.close();
    // The combined words are 27 and 29. The file exists, so it is the flag word that makes these
    // opens fail.
    for (uint32_t bad : {1u, 3u, 24u | 3u, 28u | 1u})
        EXPECT_FALSE(f.open(spath("full"), FileOpen(bad), 0)) << bad;
    // Create-new refuses a name that is already taken, so it can serve to claim a name.
    EXPECT_FALSE(f.open(spath("full"), FILE_WRITE | FILE_CREATE_NEW, 0));
    ASSERT_TRUE(f.open(spath("new"), FILE_READ | FILE_WRITE | FILE_CREATE_NEW | FILE_HIDDEN, 0));
    f.close();
    EXPECT_TRUE(exists("new")); // hidden keeps the name as it is
    ASSERT_TRUE(f.open(spath("always"), OPEN_READ_WRITE_ALWAYS, 0));
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(path_to_utf8(f.name()), path("always"));
}

TEST_F(Win32FileTest, DeleteOnCloseAndTemporaryFiles)
{
    Win32File f;
    ASSERT_TRUE(f.open(spath("gone"), OPEN_CREATE_READ_WRITE | FILE_DELETE_ON_CLOSE, 0));
    EXPECT_TRUE(exists("gone"));
    f.close();
    EXPECT_FALSE(exists("gone"));

    Win32File t;
    // No delete flag is passed here, yet the file is gone after close.
    ASSERT_TRUE(t.open_temporary());
    std::string name = path_to_utf8(t.name());
    std::string base = std::filesystem::path(name).filename().string();
    EXPECT_EQ(base.substr(0, 3), "qpz");
    EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
    EXPECT_EQ(t.write("abc", 3), 3u);
    EXPECT_TRUE(std::filesystem::exists(name));
    t.close();
    EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(Win32FileTest, FilterEncodesWritesAndDecodesReadsWithoutTouchingTheCallersBuffer)
{
    for (uint32_t n : {5u, 128u, 129u, 5000u}) {
        std::string plain(n, '\0');
        for (uint32_t k = 0; k < n; ++k)
            plain[k] = char('a' + k % 26);
        // Compared after the write: a filter that encoded in place would have changed the caller's
        // text.
        std::string copy = plain;
        Win32File f;
        ASSERT_TRUE(f.open(spath("filtered"), OPEN_CREATE_READ_WRITE, 0));
        f.set_filter(new AddFilter(1));
        EXPECT_EQ(f.write(plain.data(), n), n);
        EXPECT_EQ(plain, copy);
        // read_file opens the file separately, so the bytes must have gone out before it looks.
        f.flush();
        std::string raw = read_file("filtered");
        EXPECT_EQ(raw[0], 'b');
        // The second argument of seek is the origin: 0 for the start, 1 for the current position,
        // 2 for the end.
        EXPECT_EQ(f.seek(0, 0), 0);
        std::string back(n, '\0');
        EXPECT_EQ(f.read(back.data(), n), n);
        EXPECT_EQ(back, plain);
    }
}

TEST_F(Win32FileTest, SeekTruncateAndClosedFile)
{
    Win32File f;
    EXPECT_EQ(f.read(nullptr, 0), 0u);
    EXPECT_EQ(f.seek(0, 0), -1);
    f.flush(); // nothing when closed
    ASSERT_TRUE(f.open(spath("t"), OPEN_CREATE_READ_WRITE, 0));
    f.write("0123456789", 10);
    EXPECT_EQ(f.seek(3, 0), 3);
    // The cut to 6 bytes leaves the position at 3. One back from the new end is 5, where the digit
    // '5' stands.
    EXPECT_TRUE(f.truncate(6));
    EXPECT_EQ(f.file_size(), 6u);
    EXPECT_EQ(f.seek(0, 1), 3); // the position is kept
    EXPECT_EQ(f.seek(-1, 2), 5);
    char c;
    EXPECT_EQ(f.read(&c, 1), 1u);
    EXPECT_EQ(c, '5');
}

TEST_F(Win32FileTest, CopyToRunsBothFilters)
{
    std::string data(9000, 'x');
    // The pattern repeats every 251 bytes, which is no divisor of a power of two, so a block
    // copied to the wrong place would show.
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = char(k % 251);
    write_file("src", data);
    Win32File f;
    EXPECT_FALSE(f.copy_to(spath("dst"), OPEN_CREATE_WRITE, nullptr)); // not open
    ASSERT_TRUE(f.open(spath("src"), OPEN_READ_SHARED, 0));
    ASSERT_TRUE(f.copy_to(spath("dst"), OPEN_CREATE_WRITE, nullptr));
    EXPECT_EQ(read_file("dst"), data);
    f.set_filter(new AddFilter(2)); // decodes: -2
    // Lives on the stack, so copy_to must only use it and not take it over, unlike the filter
    // given to set_filter.
    AddFilter extra(5); // encodes: +5
    ASSERT_TRUE(f.copy_to(spath("dst2"), OPEN_CREATE_WRITE, &extra));
    std::string got = read_file("dst2");
    ASSERT_EQ(got.size(), data.size());
    // Decoding takes 2 off and encoding adds 5, so byte 100 arrives as 103.
    EXPECT_EQ(uint8_t(got[100]), uint8_t(data[100] + 3));
}

TEST_F(Win32FileTest, MoveRangeOverlappingBothWays)
{
    struct Case {
        uint32_t from, to, length, chunk;
        std::string expect;
    };
    // Moving 0 to 3 must copy from the end: with chunks of 4, writing "0123" to offset 3 first
    // would overwrite the "45" still to be read. Moving 3 to 0 needs the opposite order. Equal
    // offsets leave the file as it was.
    for (const Case& c : {Case {0, 3, 6, 4, "012012345"}, Case {3, 0, 6, 4, "345678678"},
             Case {2, 2, 5, 1, "012345678"}, Case {1, 2, 7, 3, "011234567"}}) {
        write_file("m", "012345678");
        Win32File f;
        ASSERT_TRUE(f.open(spath("m"), OPEN_READ_WRITE_ALWAYS, 0));
        EXPECT_TRUE(f.move_range(c.from, c.to, c.length, c.chunk));
        f.close();
        EXPECT_EQ(read_file("m"), c.expect) << c.from << "->" << c.to;
    }
    write_file("short", "0123");
    Win32File f;
    ASSERT_TRUE(f.open(spath("short"), OPEN_READ_WRITE_ALWAYS, 0));
    // Bytes 2 to 11 are asked for, but the file has only 4.
    EXPECT_FALSE(f.move_range(2, 0, 10, 4)); // reads past the end
}

TEST_F(Win32FileTest, ReadOnlyAttributeOnCreate)
{
    Win32File f;
    ASSERT_TRUE(f.open(spath("ro"), OPEN_CREATE_WRITE, FILE_ATTR_READ_ONLY));
    // The read-only attribute takes effect for later opens; otherwise a read-only file could not
    // be filled by the one who creates it.
    EXPECT_EQ(f.write("x", 1), 1u); // the creating handle may still write
    f.close();
    auto perms = std::filesystem::status(path("ro")).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST_F(Win32FileTest, ConstructorsOpen)
{
    write_file("c", "12345");
    Win32File f(spath("c"), OPEN_READ_SHARED, 0);
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(f.file_size(), 5u);
    MappedFile m(spath("c"), OPEN_READ_SHARED, 0);
    EXPECT_TRUE(m.is_open());
    // The constructor maps the whole file too, so the last of its 5 bytes can be read at once.
    EXPECT_EQ(m.data()[4], '5');
    Win32File none(spath("none"), OPEN_READ_SHARED, 0);
    EXPECT_FALSE(none.is_open());
}

TEST_F(Win32FileTest, GatheredWritesKeepTheirOrderWithSeeksReadsAndTheFilter)
{
    Win32File f;
    ASSERT_TRUE(f.open(spath("gathered"), OPEN_CREATE_READ_WRITE, 0));
    f.set_filter(new AddFilter(1));
    // With room for 8 bytes, "abc" is only gathered; the 7 that follow bring the total to 10 and
    // no longer fit beside it.
    f.set_write_buffer(8);
    EXPECT_EQ(f.write("abc", 3), 3u);
    EXPECT_EQ(f.file_size(), 3u) << "the size counts what was gathered";
    EXPECT_EQ(f.write("defghij", 7), 7u);
    // Gathered bytes have to go out before the position changes, or they would land at offset 1.
    // "X" then replaces just the "b".
    EXPECT_EQ(f.seek(1, 0), 1);
    EXPECT_EQ(f.write("X", 1), 1u);
    char back[10] = {};
    EXPECT_EQ(f.seek(0, 0), 0);
    EXPECT_EQ(f.read(back, 10), 10u);
    EXPECT_EQ(std::string(back, 10), "aXcdefghij");
    // True means that no write has failed.
    EXPECT_TRUE(f.write_pending());
    f.close();
}

TEST_F(Win32FileTest, ThePositionCountsGatheredBytesWithoutWritingThemOut)
{
    platform::FileFaultScope faults;
    Win32File f;
    EXPECT_EQ(f.position(), -1);
    ASSERT_TRUE(f.open(spath("position"), OPEN_CREATE_READ_WRITE, 0));
    f.set_write_buffer(1024);
    EXPECT_EQ(f.write("abcd", 4), 4u);
    // A write out now would fail: the position must not cause one.
    faults.arm(platform::FileFault::WRITE, ENOSPC);
    // 4 bytes gathered at offset 0 give position 4, worked out without touching the disk, where
    // the armed fault would strike.
    EXPECT_EQ(f.position(), 4);
    EXPECT_EQ(f.write("ef", 2), 2u);
    EXPECT_EQ(f.position(), 6);
    // The fault is removed before write_pending really writes the 6 bytes.
    platform::clear_file_faults();
    EXPECT_TRUE(f.write_pending());
    EXPECT_EQ(f.position(), 6);
    EXPECT_EQ(f.seek(2, 0), 2);
    EXPECT_EQ(f.write("X", 1), 1u);
    EXPECT_EQ(f.position(), 3);
    // The gathered "X" overwrites offset 2, so the size stays 6 although the position is now 3.
    EXPECT_EQ(f.file_size(), 6u);
    f.close();
}

TEST_F(Win32FileTest, AGatheredWriteThatFailsIsToldWhenTheBytesGoOut)
{
    platform::FileFaultScope faults;
    Win32File f;
    ASSERT_TRUE(f.open(spath("full disk"), OPEN_CREATE_READ_WRITE, 0));
    f.set_write_buffer(1024);
    faults.arm(platform::FileFault::WRITE, ENOSPC);
    // Success here only means that the bytes were gathered; the full disk is met in write_pending.
    // Code that must know its data was written has to check that result before closing.
    EXPECT_EQ(f.write("abc", 3), 3u);
    EXPECT_FALSE(f.write_pending());
    // Reporting the failure also clears it, so the file can be written again.
    EXPECT_TRUE(f.write_pending()) << "told once";
    EXPECT_EQ(f.write("d", 1), 1u);
    faults.arm(platform::FileFault::WRITE, ENOSPC);
    // The seek itself succeeds although sending out "d" failed. The failure is remembered, the
    // next write returns 0, and write_pending reports it.
    EXPECT_EQ(f.seek(0, 0), 0);
    EXPECT_EQ(f.write("e", 1), 0u) << "a failure met by a seek stops later writes";
    EXPECT_FALSE(f.write_pending());
    f.close();
}
