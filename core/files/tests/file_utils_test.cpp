/*
 * Checks the path, folder, listing, temporary-name and copy functions against real files. Each
 * test builds a small tree through FileFixture, calls the functions with String paths and then
 * looks at the disk with std::filesystem, so that a wrong result cannot be hidden by the functions
 * under test. Names go in through path_from_utf8 or spath and come back through path_to_utf8. The
 * tree walk is the one interface with state between calls: its WalkState and path are handed back
 * in until it reports the end.
 */
#include "core/files/dir_walk.h"
#include "core/files/file_utils.h"
#include "core/files/temp_files.h"
#include "core/files/win32_file.h"
#include "file_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace quil;

using FileUtils = FileFixture;

namespace {

// A set makes the comparison independent of the order of the listing. It also merges duplicates,
// so a test that cares about those must look at count() or use a multiset.
std::set<std::string> names_of(const StringArray& list)
{
    std::set<std::string> out;
    for (uint32_t k = 0; k < list.count(); ++k)
        out.insert(path_to_utf8(list.at(k)));
    return out;
}

// Appends without clearing, so the array passed in should be empty.
void fill(StringArray& a, std::initializer_list<const char*> items)
{
    for (const char* s : items)
        a.append(path_from_utf8(s));
}

} // namespace

TEST_F(FileUtils, ExistenceSizesTimesAndReadOnly)
{
    write_file("a.txt", "hello");
    EXPECT_TRUE(path_exists(spath("a.txt")));
    // A folder may be named with a trailing separator of either kind.
    EXPECT_TRUE(path_exists(path_from_utf8(m_dir.string() + "/")));
    EXPECT_TRUE(path_exists(path_from_utf8(m_dir.string() + "\\")));
    // A bare drive counts as existing, although is_absolute_path below says false for the same
    // text.
    EXPECT_TRUE(path_exists(String(u"C:")));
    EXPECT_FALSE(path_exists(spath("b.txt")));
    uint32_t size = 0;
    EXPECT_TRUE(get_file_size(spath("a.txt"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(get_file_size(spath("b.txt"), size));
    // A folder is no error here: the call succeeds and sets the size to 0, replacing the 5 left
    // from above.
    EXPECT_TRUE(get_file_size(path_from_utf8(m_dir.string()), size));
    EXPECT_EQ(size, 0u);
    // A sparse 5 GB file does not fit in 32 bits.
    write_file("big", "");
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967295, so the call must fail rather
    // than return the low 32 bits. resize_file extends the file without writing that much data.
    std::filesystem::resize_file(path("big"), 5ull << 30);
    EXPECT_FALSE(get_file_size(spath("big"), size));
    uint64_t written = 0, created = 0;
    EXPECT_TRUE(get_file_time(spath("a.txt"), written));
    EXPECT_TRUE(get_file_creation_time(spath("a.txt"), created));
    // Read as a Windows file time, in steps of 100 ns from 1601, the bound falls late in 2012. A
    // value in seconds or counted from 1970 would be far below it.
    EXPECT_GT(written, 130000000000000000ull); // after 2012
    EXPECT_GT(created, 130000000000000000ull);
    EXPECT_FALSE(get_file_creation_time(spath("b.txt"), created));

    EXPECT_FALSE(is_read_only_file(spath("a.txt")));
    // Write permission is taken from owner, group and others alike, so no write bit is left that
    // could make the file count as writable.
    std::filesystem::permissions(path("a.txt"),
        std::filesystem::perms::owner_write | std::filesystem::perms::group_write
            | std::filesystem::perms::others_write,
        std::filesystem::perm_options::remove);
    EXPECT_TRUE(is_read_only_file(spath("a.txt")));
    EXPECT_TRUE(clear_read_only(spath("a.txt")));
    EXPECT_FALSE(is_read_only_file(spath("a.txt")));
}

TEST_F(FileUtils, FoldersAndTrees)
{
    EXPECT_TRUE(create_directory(spath("one")));
    // Only one level is made per call; "x" does not exist, so "x/y" fails.
    EXPECT_FALSE(create_directory(spath("x/y")));
    // The first level exists: the second and third are made.
    EXPECT_TRUE(create_directory_tree(path_from_utf8(path("one") + "\\two\\three\\")));
    EXPECT_TRUE(exists("one/two/three"));
    // A tree that is already there counts as success, unlike a plain file standing where a folder
    // is needed, as in "file/sub" below.
    EXPECT_TRUE(create_directory_tree(spath("one/two")));
    write_file("file", "x");
    EXPECT_FALSE(create_directory_tree(spath("file/sub")));
    EXPECT_TRUE(is_directory_empty(spath("one/two/three")));
    EXPECT_FALSE(is_directory_empty(spath("one")));
    // A missing folder is reported as not empty, so a true result also means that the folder
    // exists.
    EXPECT_FALSE(is_directory_empty(spath("missing")));
}

TEST_F(FileUtils, AbsoluteAndFullPaths)
{
    struct Case {
        const char16_t* path;
        bool absolute;
    };
    // "C:a" names a file relative to the drive's current folder, so a drive letter alone does not
    // make a path absolute; the separator after the colon does. A leading "/" is enough without a
    // drive.
    for (const Case& c : {Case {u"\\\\server\\share", true}, Case {u"C:\\a", true},
             Case {u"C:a", false}, Case {u"rel\\a", false}, Case {u"/usr/share", true},
             Case {u"", false}, Case {u"C:", false}}) {
        EXPECT_EQ(is_absolute_path(String(c.path)), c.absolute) << path_to_utf8(c.path);
    }
    // The ".." removes the "b" before it, leaving "/a/c".
    String p(u"/a/b/../c");
    EXPECT_TRUE(full_path(p));
    EXPECT_EQ(path_to_utf8(p), "/a/c");
    String empty(u"");
    // An empty path succeeds and stays empty instead of turning into the current folder.
    EXPECT_TRUE(full_path(empty));
    EXPECT_TRUE(empty.is_empty());
    String rel(u"x");
    EXPECT_TRUE(full_path(rel));
    EXPECT_TRUE(is_absolute_path(rel));
    // 600 characters are more than full_path accepts, and it reports this by its result.
    String too_long(std::u16string(600, u'a').c_str());
    EXPECT_FALSE(full_path(too_long));
}

TEST_F(FileUtils, LongPathNameIsThePathItself)
{
    write_file("long name.txt", "");
    std::u16string p = utf16_from_utf8(path("long name.txt"));
    char16_t small[4];
    // Two meanings of the result: when the buffer is too small it is the size needed with the
    // terminator, and on success the length without it. A path of 20 characters gives 21 here and
    // 20 below. 0 is left for failure.
    EXPECT_EQ(get_long_path_name(p.c_str(), small, 4), p.size() + 1);
    std::vector<char16_t> buf(p.size() + 1);
    EXPECT_EQ(get_long_path_name(p.c_str(), buf.data(), uint32_t(buf.size())), p.size());
    EXPECT_EQ(std::u16string(buf.data()), p);
    std::u16string missing = utf16_from_utf8(path("none"));
    EXPECT_EQ(get_long_path_name(missing.c_str(), buf.data(), uint32_t(buf.size())), 0u);
}

TEST_F(FileUtils, TemporaryNames)
{
    char16_t buf[512];
    uint32_t size = 512;
    ASSERT_TRUE(make_temp_file_name(buf, size, u"xml"));
    std::string name = path_to_utf8(buf);
    EXPECT_EQ(name.substr(name.size() - 4), ".xml");
    std::string base = std::filesystem::path(name).filename().string();
    EXPECT_EQ(base.substr(0, 3), "qsx");
    // The created .tmp file stays; the .xml name is for the caller.
    std::string tmp = name.substr(0, name.size() - 3) + "tmp";
    EXPECT_TRUE(std::filesystem::exists(tmp));
    EXPECT_FALSE(std::filesystem::exists(name));

    size = 512;
    ASSERT_TRUE(make_temp_file_name(buf, size, nullptr));
    std::string plain = path_to_utf8(buf);
    EXPECT_EQ(plain.substr(plain.size() - 4), ".tmp");

    // 5 characters cannot hold the name, so tiny is overwritten with the length plus 9. That
    // call's file is deleted again, so only the size comes back.
    uint32_t tiny = 5;
    EXPECT_FALSE(make_temp_file_name(buf, tiny, nullptr));
    EXPECT_EQ(tiny, plain.size() + 9); // names of the same folder have the same length here
    String s;
    ASSERT_TRUE(temp_file_string(s, u"htm"));
    EXPECT_EQ(path_to_utf8(s).substr(path_to_utf8(s).size() - 4), ".htm");

    // Clean-up removes exactly the qsx*.tmp files of the temporary folder.
    String folder;
    ASSERT_TRUE(temp_folder(folder, false));
    std::string dir = path_to_utf8(folder);
    EXPECT_EQ(dir.back(), '/');
    // Each of these two names meets just one half of the pattern, the prefix or the ending, so
    // both must survive.
    std::ofstream(dir + "qsxkeep.txt") << "k";
    std::ofstream(dir + "other.tmp") << "k";
    EXPECT_TRUE(delete_temp_files());
    EXPECT_FALSE(std::filesystem::exists(tmp));
    EXPECT_FALSE(std::filesystem::exists(plain));
    EXPECT_TRUE(std::filesystem::exists(dir + "qsxkeep.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir + "other.tmp"));
    // TearDown removes only m_dir, so files placed in the temporary folder have to be removed
    // here.
    std::filesystem::remove(dir + "qsxkeep.txt");
    std::filesystem::remove(dir + "other.tmp");

    String unique;
    ASSERT_TRUE(temp_folder(unique, true));
    std::string u = path_to_utf8(unique);
    // The trailing separator is cut off first, because filename() of a path that ends in one is
    // empty.
    std::string leaf = std::filesystem::path(u.substr(0, u.size() - 1)).filename().string();
    EXPECT_EQ(leaf.size(), 8u);
    EXPECT_TRUE(std::all_of(leaf.begin(), leaf.end(), [](char c) { return c >= 'A' && c <= 'Y'; }));
    EXPECT_TRUE(std::filesystem::is_directory(u));
    std::filesystem::remove(u);
}

TEST_F(FileUtils, WildcardDeletesLeaveFolders)
{
    write_file("d/a.log", "1");
    write_file("d/b.log", "1");
    write_file("d/c.txt", "1");
    // The folder's name fits "*.log" too. It must stay, and the result is still true because
    // folders are not among the files to delete.
    std::filesystem::create_directories(m_dir / "d" / "dir.log");
    EXPECT_TRUE(delete_matching_files(spath("d"), String(u"*.log")));
    EXPECT_FALSE(exists("d/a.log"));
    EXPECT_TRUE(exists("d/c.txt"));
    EXPECT_TRUE(exists("d/dir.log"));
    // The text after the last slash is the pattern and the part before it the folder.
    EXPECT_TRUE(delete_files_like(spath("d/*.txt")));
    EXPECT_FALSE(exists("d/c.txt"));
}

TEST_F(FileUtils, ListingsAndTheTreeWalk)
{
    write_file("lib/a.enews", "");
    write_file("lib/b.ENEWS", "");
    write_file("lib/c.prc", "");
    write_file("lib/sub/d.enews", "");
    write_file("lib/sub/deeper/e.enews", "");
    write_file("lib/skipme/f.enews", "");
    write_file("lib/.hidden/g.enews", "");
    std::filesystem::create_directories(
        m_dir / "lib" / ".news.enews"); // a hidden folder counts as a file

    StringArray listed;
    ASSERT_TRUE(list_files(spath("lib/*.enews"), listed));
    // The pattern is compared with case, so "b.ENEWS" is left out, and the files in sub-folders
    // are not looked at. The tree walk below differs on both points.
    EXPECT_EQ(
        names_of(listed), (std::set<std::string> {path("lib/a.enews"), path("lib/.news.enews")}));
    StringArray all;
    ASSERT_TRUE(list_files_recursive(spath("lib"), all));
    EXPECT_EQ(all.count(), 7u);
    EXPECT_FALSE(list_files_recursive(spath("nowhere"), all));

    StringArray skip, exts;
    // Names to skip are compared without case: "SKIPME" keeps the walk out of "skipme", so f.enews
    // is not found. The extensions are given without a dot and also match "b.ENEWS".
    fill(skip, {".", "..", "SKIPME"});
    fill(exts, {"enews"});
    WalkState state;
    String p = spath("lib");
    std::vector<std::string> found;
    // The last argument starts the walk and must be false on the calls that continue it. A false
    // result means that p now holds a found file; true means the end. p and state go back in
    // unchanged between calls.
    bool done = walk_directory_tree(p, state, skip, exts, true, true);
    while (!done) {
        found.push_back(path_to_utf8(p));
        done = walk_directory_tree(p, state, skip, exts, true, false);
    }
    EXPECT_TRUE(walk_directory_tree(p, state, skip, exts, true, false)); // stays finished
    // The order in which a folder gives its entries is not fixed, so the names are sorted before
    // comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found,
        (std::vector<std::string> {path("lib/.news.enews"), path("lib/a.enews"),
            path("lib/b.ENEWS"), path("lib/sub/d.enews"), path("lib/sub/deeper/e.enews")}));
    // At the end the path is the starting folder again, so the caller can use it for another walk.
    EXPECT_EQ(path_to_utf8(p), path("lib"));

    // Without recursion only the top folder; an empty list matches nothing.
    String top = spath("lib");
    int count = 0;
    // The state of the finished walk is used again; passing true on the first call starts it
    // afresh.
    for (bool end = walk_directory_tree(top, state, skip, exts, false, true); !end;
         end = walk_directory_tree(top, state, skip, exts, false, false))
        ++count;
    // The three are a.enews, b.ENEWS and the folder .news.enews; c.prc has another extension and
    // "sub" is not entered.
    EXPECT_EQ(count, 3);
    StringArray none;
    String q = spath("lib");
    EXPECT_TRUE(walk_directory_tree(q, state, skip, none, true, true));
    String missing = spath("missing");
    // A missing folder ends the walk on its first call, just as a walk without matches does.
    EXPECT_TRUE(walk_directory_tree(missing, state, skip, exts, true, true));
}

// Symlinked folders are followed, but a link back up the tree or a second
// name for a folder already walked gives no file twice and never loops.
TEST_F(FileUtils, EachRealFolderIsWalkedOnce)
{
    write_file("lib/a.enews", "");
    write_file("lib/sub/b.enews", "");
    write_file("lib/sub/deeper/c.enews", "");
    write_file("elsewhere/d.enews", "");
    // The four links cover different cases: "up" leads back to the top and would loop, "again" is
    // a second name for "sub", "out" leaves the tree, and "out2" is a link to a link.
    std::filesystem::create_directory_symlink(m_dir / "lib", m_dir / "lib/sub/deeper/up");
    std::filesystem::create_directory_symlink(m_dir / "lib/sub", m_dir / "lib/again");
    std::filesystem::create_directory_symlink(m_dir / "elsewhere", m_dir / "lib/sub/out");
    std::filesystem::create_directory_symlink(m_dir / "lib/sub/out", m_dir / "lib/out2");
    // A multiset keeps duplicates, so a file given under two names makes the comparison fail.
    const std::multiset<std::string> want = {path("lib/a.enews"), path("lib/sub/b.enews"),
        path("lib/sub/deeper/c.enews"), path("elsewhere/d.enews")};
    // Which of several names the walk meets first is left open. Resolving the links makes
    // "lib/again/b.enews" and "lib/sub/b.enews" equal.
    auto real = [](const std::string& p) { return std::filesystem::canonical(p).string(); };

    StringArray skip, exts;
    fill(skip, {".", ".."});
    fill(exts, {"enews"});
    WalkState state;
    String p = spath("lib");
    std::multiset<std::string> walked;
    for (bool done = walk_directory_tree(p, state, skip, exts, true, true); !done;
         done = walk_directory_tree(p, state, skip, exts, true, false)) {
        walked.insert(real(path_to_utf8(p)));
        // Four files are expected; the limit of 8 ends the test instead of letting a looping walk
        // run for ever.
        ASSERT_LE(walked.size(), 8u) << "the walk goes round";
    }
    EXPECT_EQ(walked, want);

    StringArray all;
    ASSERT_TRUE(list_files_recursive(spath("lib"), all));
    std::multiset<std::string> listed;
    for (uint32_t k = 0; k < all.count(); ++k)
        listed.insert(real(path_to_utf8(all.at(k))));
    EXPECT_EQ(listed, want);
}

TEST_F(FileUtils, ShellOperationsAndMoves)
{
    write_file("src/a.txt", "A");
    write_file("src/in/b.txt", "B");
    // The target folder does not exist yet and is made by the copy, sub-folders included.
    EXPECT_TRUE(copy_folder_contents(spath("src"), spath("copy")));
    EXPECT_EQ(read_file("copy/in/b.txt"), "B");
    EXPECT_TRUE(copy_path(spath("src/a.txt"), spath("single.txt")));
    EXPECT_EQ(read_file("single.txt"), "A");
    EXPECT_TRUE(move_folder_contents(spath("copy"), spath("moved")));
    EXPECT_TRUE(exists("moved/a.txt"));
    EXPECT_FALSE(exists("copy/a.txt"));
    // Deletes a folder that still has files in it.
    EXPECT_TRUE(delete_path(spath("moved")));
    EXPECT_FALSE(exists("moved"));
    // Operation code 4 is refused with false.
    EXPECT_FALSE(shell_file_operation(4, spath("src"), spath("x")));

    std::filesystem::create_directories(m_dir / "box");
    String target;
    EXPECT_TRUE(move_file_into_folder(spath("single.txt"), spath("box"), target, false));
    // target receives the full new path, made of the folder and the file's own name.
    EXPECT_EQ(path_to_utf8(target), path("box/single.txt"));
    write_file("single.txt", "again");
    // The box already holds a single.txt, so the move is refused unless the last argument allows
    // replacing it.
    EXPECT_FALSE(move_file_into_folder(spath("single.txt"), spath("box"), target, false));
    EXPECT_TRUE(move_file_into_folder(spath("single.txt"), spath("box"), target, true));
    EXPECT_EQ(read_file("box/single.txt"), "again");
}

TEST_F(FileUtils, ACopyIntoPlaceAppearsWholeOrNotAtAll)
{
    // 1048576 bytes, so that a copy cut short would show in the comparison.
    write_file("src.txt", std::string(1 << 20, 'x'));
    std::filesystem::create_directories(m_dir / "box");
    EXPECT_TRUE(copy_file_into_place(spath("src.txt"), spath("box/a.txt"), false));
    EXPECT_EQ(read_file("box/a.txt"), std::string(1 << 20, 'x'));
    // An existing file is kept without replace and taken over with it.
    write_file("other.txt", "other");
    EXPECT_FALSE(copy_file_into_place(spath("other.txt"), spath("box/a.txt"), false));
    EXPECT_EQ(read_file("box/a.txt").size(), size_t(1) << 20);
    EXPECT_TRUE(copy_file_into_place(spath("other.txt"), spath("box/a.txt"), true));
    EXPECT_EQ(read_file("box/a.txt"), "other");
    // A copy that fails leaves neither the file nor its hidden part.
    EXPECT_FALSE(copy_file_into_place(spath("missing.txt"), spath("box/b.txt"), false));
    std::vector<std::string> names;
    // directory_iterator also returns names that start with a dot, so a hidden part left by the
    // failed copy would be seen. Only a.txt from the earlier steps may be there.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "box"))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> {"a.txt"});
}

TEST_F(FileUtils, WritableLocationNeverEmptiesAnExistingFile)
{
    EXPECT_TRUE(is_writable_location(spath("probe.tmp")));
    EXPECT_FALSE(exists("probe.tmp"));
    write_file("keep.txt", "precious");
    // Testing a file that exists must leave its bytes alone, and testing a new name must leave no
    // file behind.
    EXPECT_TRUE(is_writable_location(spath("keep.txt")));
    EXPECT_EQ(read_file("keep.txt"), "precious");
    EXPECT_FALSE(is_writable_location(spath("no/such/folder/probe")));
    String home;
    EXPECT_TRUE(windows_folder(home));
    EXPECT_EQ(path_to_utf8(home).back(), '/');
    String label;
    // The result is not checked, since a volume without a label is no error.
    volume_label(spath(""), label); // may have none
}
