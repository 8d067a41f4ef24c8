/*
 * Exercises the file layer against a real folder on disk: opening, reading and writing, facts
 * about entries, searches, temporary files, mapped views, and copying or moving whole trees. Each
 * test that touches the disk uses a fixture that empties and creates its folder beforehand and
 * removes it afterwards, so tests share no files. Expected contents are mostly prepared and
 * checked through the standard library, so that an error in the layer cannot hide itself. After
 * many failing calls the stored error code is checked too, and it must be read before another call
 * of the layer replaces it.
 */
#include "platform/sys/dir_find.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/file_shell.h"
#include "platform/sys/mapped_sys.h"
#include "platform/sys/temp_sys.h"
#include "platform/sys/volume_sys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace quil::platform;
namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class FileSys : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = quil::test::scratch_path("quil-fsys");
        // Clears what an interrupted earlier run may have left under the same path.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // Gives the owner's rights back to the folder first, since entries cannot be removed from
        // a folder without write permission. Errors go into ec, so cleaning up does not throw.
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }
    std::string path(const std::string& rel) const { return (m_dir / rel).string(); }
    void write_file(const std::string& rel, const std::string& data) const
    {
        // Missing parent folders are made on the way, so "src/deep/b.txt" needs no preparation.
        fs::create_directories((m_dir / rel).parent_path());
        std::ofstream(m_dir / rel, std::ios::binary) << data;
    }
    std::string read_file(const std::string& rel) const
    {
        // A missing file reads as an empty string, so comparing with text also proves that the
        // file exists.
        std::ifstream in(m_dir / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_dir;
};

} // namespace

// Follows one file through the ways of opening it. While it is missing, OPEN_EXISTING and
// TRUNCATE_EXISTING fail; CREATE_NEW works once and then reports that the file exists.
TEST_F(FileSys, DispositionsFollowTheTable)
{
    std::string p = path("a.bin");
    EXPECT_EQ(file_open(p, true, false, FileDisposition::OPEN_EXISTING, false), INVALID_FILE);
    EXPECT_EQ(file_last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(file_open(p, true, true, FileDisposition::TRUNCATE_EXISTING, false), INVALID_FILE);
    int fd = file_open(p, true, true, FileDisposition::CREATE_NEW, false);
    ASSERT_NE(fd, INVALID_FILE);
    EXPECT_EQ(file_write(fd, "hello", 5), 5);
    file_close(fd);
    EXPECT_EQ(file_open(p, true, true, FileDisposition::CREATE_NEW, false), INVALID_FILE);
    EXPECT_EQ(file_last_error(), ERROR_FILE_EXISTS);

    fd = file_open(p, true, true, FileDisposition::OPEN_ALWAYS, false);
    ASSERT_NE(fd, INVALID_FILE);
    // OPEN_ALWAYS keeps the five bytes of an existing file, whereas CREATE_ALWAYS below empties
    // it.
    EXPECT_EQ(file_size_of(fd), 5);
    file_close(fd);
    fd = file_open(p, false, true, FileDisposition::CREATE_ALWAYS, false);
    EXPECT_EQ(file_size_of(fd), 0);
    file_close(fd);
    // A folder does not open as a file.
    EXPECT_EQ(file_open(m_dir.string(), true, false, FileDisposition::OPEN_EXISTING, false),
        INVALID_FILE);
    EXPECT_EQ(file_last_error(), ERROR_ACCESS_DENIED);
}

TEST_F(FileSys, ReadWriteSeekTruncateAndPositioned)
{
    int fd = file_open(path("b"), true, true, FileDisposition::CREATE_ALWAYS, false);
    ASSERT_NE(fd, INVALID_FILE);
    EXPECT_EQ(file_write(fd, "0123456789", 10), 10);
    // Origin 2 counts from the end: 10 - 3 gives position 7. The read then asks for 8 bytes and
    // gets the 3 that are left; the zeros already in buf end the string for the comparison.
    EXPECT_EQ(file_seek(fd, -3, 2), 7);
    char buf[8] = {};
    EXPECT_EQ(file_read(fd, buf, 8), 3);
    EXPECT_STREQ(buf, "789");
    // Writing 2 bytes at offset 20 goes past the end at 10 and makes the file 22 bytes long.
    EXPECT_EQ(file_pwrite(fd, "AB", 2, 20), 2);
    EXPECT_EQ(file_size_of(fd), 22);
    EXPECT_EQ(file_pread(fd, buf, 2, 1), 2);
    EXPECT_EQ(std::string(buf, 2), "12");
    EXPECT_TRUE(file_truncate(fd, 4));
    EXPECT_EQ(file_size_of(fd), 4);
    // 7 is no valid origin, so the seek must fail and not fall back to one of the real ones.
    EXPECT_EQ(file_seek(fd, 0, 7), -1);
    uint64_t created = 0;
    EXPECT_TRUE(file_creation_time(fd, created));
    EXPECT_GT(created, file_time_from_unix(1500000000, 0));
    EXPECT_TRUE(file_flush(fd));
    file_close(fd);
}

TEST_F(FileSys, EntryFactsReadOnlyRenameAndFolders)
{
    write_file("c.txt", "abc");
    FileInfo info;
    ASSERT_TRUE(file_info(path("c.txt"), info));
    EXPECT_EQ(info.size, 3u);
    EXPECT_FALSE(info.is_directory);
    EXPECT_FALSE(info.read_only);
    EXPECT_EQ(unix_seconds_from_file_time(info.write_time) / 100,
        unix_seconds_from_file_time(file_time_from_unix(time(nullptr), 0)) / 100);
    EXPECT_TRUE(file_set_read_only(path("c.txt"), true));
    ASSERT_TRUE(file_info(path("c.txt"), info));
    EXPECT_TRUE(info.read_only);
    EXPECT_TRUE(file_set_read_only(path("c.txt"), false));
    // A write time set back leaves the change time at the change.
    const uint64_t before = file_time_from_unix(time(nullptr) - 1, 0);
    ASSERT_TRUE(file_set_write_time(path("c.txt"), file_time_from_unix(1500000000, 0)));
    ASSERT_TRUE(file_info(path("c.txt"), info));
    EXPECT_EQ(info.write_time, file_time_from_unix(1500000000, 0));
    EXPECT_GE(info.change_time, before);

    // The last argument makes the new file read-only on disk, although this descriptor was opened
    // for writing.
    int fd = file_open(path("ro"), true, true, FileDisposition::CREATE_NEW, true);
    ASSERT_NE(fd, INVALID_FILE);
    file_close(fd);
    ASSERT_TRUE(file_info(path("ro"), info));
    EXPECT_TRUE(info.read_only);

    write_file("d.txt", "d");
    // Without the replace flag an existing target stops the rename and c.txt stays where it is,
    // which the second call relies on.
    EXPECT_FALSE(file_rename(path("c.txt"), path("d.txt"), false));
    EXPECT_EQ(file_last_error(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(file_rename(path("c.txt"), path("d.txt"), true));
    EXPECT_EQ(read_file("d.txt"), "abc");
    EXPECT_FALSE(file_exists(path("c.txt")));

    EXPECT_TRUE(dir_create(path("sub")));
    EXPECT_FALSE(dir_create(path("sub")));
    EXPECT_EQ(file_last_error(), ERROR_ALREADY_EXISTS);
    // Only the last part of a path is created; the missing parent x makes the call fail.
    EXPECT_FALSE(dir_create(path("x/y")));
    EXPECT_TRUE(file_info(path("sub"), info) && info.is_directory);
    EXPECT_TRUE(dir_remove(path("sub")));
    EXPECT_FALSE(file_info(path("sub"), info));
    EXPECT_TRUE(file_delete(path("d.txt")));
    EXPECT_FALSE(file_delete(path("d.txt")));

    std::string full;
    // Worked out from the text: "b/.." cancels out and "." is dropped. The path need not exist,
    // whereas path_long_name fails for a missing entry.
    EXPECT_TRUE(path_full("/a/b/../c/./d", full));
    EXPECT_EQ(full, "/a/c/d");
    EXPECT_FALSE(path_long_name(path("missing"), full));
    write_file("long", "");
    EXPECT_TRUE(path_long_name(path("long"), full));
    EXPECT_EQ(full, path("long"));
}

TEST(Wildcards, MatchTable)
{
    struct Case {
        const char *pattern, *name;
        bool match;
    };
    // "*.*" also matches a name without a dot, and "book.*" matches plain "book". A question mark
    // stands for exactly one character, so "a?c" does not match "ac", and the pattern must cover
    // the whole name, so ".tmpx" fails against ".tmp".
    for (const Case& c : {Case {"*.*", "noext", true}, Case {"*", ".hidden", true},
             Case {"qsx*.tmp", "qsx1A2.tmp", true}, Case {"qsx*.tmp", "qsx1A2.tmpx", false},
             Case {"qsx*.tmp", "qpz1.tmp", false}, Case {"a?c", "abc", true},
             Case {"a?c", "ac", false}, Case {"*.enews", "x.enews", true},
             Case {"book.*", "book", true}, Case {"*b*", "abc", true},
             Case {"exact", "exact", true}}) {
        EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    }
}

TEST_F(FileSys, DirSearchListsMatchesWithFacts)
{
    write_file("one.txt", "1");
    write_file("two.txt", "22");
    write_file("three.dat", "333");
    fs::create_directories(m_dir / ".hid");
    DirSearch search;
    DirEntry e;
    std::set<std::string> names;
    // first() already fills in the first match, so the entry is handled before next() is asked for
    // more.
    ASSERT_TRUE(search.first(path("*.txt"), e));
    do {
        names.insert(e.name);
        EXPECT_FALSE(e.is_directory);
        EXPECT_EQ(e.size, e.name == "one.txt" ? 1u : 2u);
    } while (search.next(e));
    // The end of the list is reported as an error code, which tells it apart from a search that
    // broke off.
    EXPECT_EQ(file_last_error(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(names, (std::set<std::string> {"one.txt", "two.txt"}));

    names.clear();
    ASSERT_TRUE(search.first(path("*"), e));
    do {
        names.insert(e.name);
        if (e.name == ".hid") {
            EXPECT_TRUE(e.is_directory);
            EXPECT_TRUE(e.hidden);
        }
        // The two folder links begin with a dot but are not counted as hidden, unlike ".hid".
        if (e.name == "." || e.name == "..") {
            EXPECT_FALSE(e.hidden);
        }
    } while (search.next(e));
    EXPECT_EQ(names.size(), 6u); // ., .., .hid and the three files

    // A folder without a match and a folder that does not exist give different errors. The same
    // search object is used again after each failure.
    EXPECT_FALSE(search.first(path("*.none"), e));
    EXPECT_EQ(file_last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(search.first(path("nowhere/*"), e));
    EXPECT_EQ(file_last_error(), ERROR_PATH_NOT_FOUND);

    // A walk of folders meets the folders, a link to one among them, and no
    // plain file; the same search again meets the files too.
    fs::create_directories(m_dir / "shelf");
    fs::create_directory_symlink(m_dir / "shelf", m_dir / "linked");
    for (bool folders_only : {true, false}) {
        names.clear();
        ASSERT_TRUE(search.first(path("*"), e, folders_only));
        do {
            if (e.is_directory)
                names.insert(e.name);
            else
                EXPECT_FALSE(folders_only) << e.name;
        } while (search.next(e));
        // Only folders are collected, so both rounds must give the same set; the round for folders
        // alone also fails if a plain file turns up. "linked" is in the set because a link to a
        // folder counts as a folder.
        EXPECT_EQ(names, (std::set<std::string> {".", "..", ".hid", "linked", "shelf"}));
    }
}

TEST_F(FileSys, TempFilesAreNewAndPrefixed)
{
    std::string a, b;
    ASSERT_TRUE(temp_file_create(m_dir.string(), "qsx", a));
    ASSERT_TRUE(temp_file_create(m_dir.string(), "qsx", b));
    EXPECT_NE(a, b);
    for (const std::string& p : {a, b}) {
        // For "qsx1A2.tmp", 10 characters long, the part from position 3 with 10 - 7 = 3
        // characters is "1A2"; the 7 stands for the prefix and the extension together.
        std::string name = fs::path(p).filename().string();
        EXPECT_EQ(name.substr(0, 3), "qsx");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_TRUE(wildcard_match("qsx*.tmp", name));
        EXPECT_EQ(fs::file_size(p), 0u);
        // Four hexadecimal digits at most between prefix and extension.
        std::string hex = name.substr(3, name.size() - 7);
        EXPECT_LE(hex.size(), 4u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
    std::string folder = temp_folder_path();
    EXPECT_EQ(folder.back(), '/');
}

TEST_F(FileSys, TheUsersTemporaryFolderIsItsOwnAndClosed)
{
    // With TMPDIR pointing into the test's folder, the user's real temporary folder is not
    // touched.
    quil::test::ScopedEnv temp("TMPDIR", m_dir.c_str());
    std::string own = user_temp_folder_path();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own, temp_folder_path() + "quillstone-" + std::to_string(::getuid()) + "/");
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // Opened up by someone: closed again. Not a folder (a planted link or file): refused.
    fs::permissions(own, fs::perms::all);
    EXPECT_EQ(user_temp_folder_path(), own);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // The trailing slash is cut off because the link made next has to take the name of the folder
    // itself.
    fs::remove(own.substr(0, own.size() - 1));
    fs::create_directory(m_dir / "elsewhere");
    fs::create_directory_symlink(m_dir / "elsewhere", own.substr(0, own.size() - 1));
    // The link leads to a real folder of the same user and is still refused, because the link
    // itself is examined and not its target.
    EXPECT_EQ(user_temp_folder_path(), "");
}

TEST_F(FileSys, MappedViewsAtAnyOffsetAndAfterGrowth)
{
    write_file("m.bin", std::string(10000, 'x') + "END");
    int fd = file_open(path("m.bin"), true, true, FileDisposition::OPEN_EXISTING, false);
    ASSERT_NE(fd, INVALID_FILE);
    MappedView v;
    // A mapping has to start on a page boundary, and 10000 is not one: with pages of 4096 bytes
    // the page begins at 8192 and the data lies 1808 bytes into it. v.data must point at the
    // requested byte all the same.
    ASSERT_TRUE(map_view(fd, 10000, 3, false, v));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data), 3), "END");
    unmap_view(v);
    EXPECT_EQ(v.data, nullptr);

    // The file is made longer before it is mapped, because touching mapped pages that lie wholly
    // beyond the end of the file kills the process with SIGBUS.
    ASSERT_TRUE(file_truncate(fd, 100000));
    ASSERT_TRUE(map_view(fd, 0, 100000, true, v));
    std::memcpy(v.data + 99990, "TAIL", 4);
    EXPECT_TRUE(flush_view(v));
    unmap_view(v);
    char buf[4];
    // Reading through the descriptor shows that the bytes written in memory reached the file.
    EXPECT_EQ(file_pread(fd, buf, 4, 99990), 4);
    EXPECT_EQ(std::string(buf, 4), "TAIL");
    // An empty range cannot be mapped and is refused.
    EXPECT_FALSE(map_view(fd, 0, 0, false, v));
    file_close(fd);
}

TEST_F(FileSys, ShellCopyMoveDelete)
{
    write_file("src/a.txt", "A");
    write_file("src/deep/b.txt", "B");
    // Copy of the folder's contents into a new folder.
    ASSERT_TRUE(shell_operation(ShellOperation::COPY, path("src/*.*"), path("dst")));
    EXPECT_EQ(read_file("dst/a.txt"), "A");
    // The folder "deep" has no dot in its name and is still picked up by "*.*", and the copy goes
    // down into it.
    EXPECT_EQ(read_file("dst/deep/b.txt"), "B");
    // A file copied onto an existing folder lands inside it; onto a new name
    // it takes that name, replacing what is there.
    ASSERT_TRUE(shell_operation(ShellOperation::COPY, path("src/a.txt"), path("dst/deep")));
    EXPECT_EQ(read_file("dst/deep/a.txt"), "A");
    write_file("other.txt", "old");
    ASSERT_TRUE(shell_operation(ShellOperation::COPY, path("src/a.txt"), path("other.txt")));
    EXPECT_EQ(read_file("other.txt"), "A");
    // Move of a tree, then delete.
    ASSERT_TRUE(shell_operation(ShellOperation::MOVE, path("src"), path("moved")));
    // A move must leave nothing at the source, and files further down must arrive with it.
    EXPECT_FALSE(fs::exists(m_dir / "src"));
    EXPECT_EQ(read_file("moved/deep/b.txt"), "B");
    ASSERT_TRUE(shell_operation(ShellOperation::DELETE, path("moved"), ""));
    EXPECT_FALSE(fs::exists(m_dir / "moved"));
    // Deleting or copying something that is not there is reported as a failure, not as nothing to
    // do.
    EXPECT_FALSE(shell_operation(ShellOperation::DELETE, path("moved"), ""));
    EXPECT_FALSE(shell_operation(ShellOperation::COPY, path("missing"), path("x")));
}

TEST_F(FileSys, MountPointAndReadOnlyMarker)
{
    std::string mount = mount_point_of(m_dir.string());
    // The mount point must be a leading part of the folder's own path, whatever file system the
    // test runs on.
    EXPECT_EQ(m_dir.string().compare(0, mount.size(), mount), 0);
    EXPECT_EQ(mount_point_of("/"), "/");
    // The marker lives at the root of the mount, which a test cannot write
    // in general: only check that its absence reads as no marker.
    if (!fs::exists(fs::path(mount) / "qst_ro")) {
        EXPECT_FALSE(has_read_only_marker(m_dir.string()));
    }
    std::u16string label;
    volume_label_of(m_dir.string(), label); // may have none; must not fail hard
}
