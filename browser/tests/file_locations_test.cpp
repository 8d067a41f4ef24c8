// File locations: the default window placement, the session's folders and
// file names, the generated pages' clean-up, and moving a book with its
// annotation file into the library without losing either.
#include "browser/file_locations.h"

#include "core/files/path_text.h"
#include "platform/sys/file_fault.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;

std::string utf8_of(const String& s)
{
    return path_to_utf8(s);
}

String path_of(const fs::path& p)
{
    return path_from_utf8(p.string());
}

// The stream is a temporary that closes at the end of the statement, so the contents are on disk
// before the next step looks at the file.
void write_file(const fs::path& p, const std::string& contents)
{
    std::ofstream(p, std::ios::binary) << contents;
}

// A missing file reads as an empty string, so comparing contents also fails when the file is not
// there.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The expected rows fit one rule, with fractions dropped: height is 95% of the screen's, width is
// 73% of that height, x centres the window, and y is half of what remains after taking 25 off the
// spare height. For 1024 by 768 the height is 729, the width 532, x is (1024 - 532) / 2 = 246 and
// y is (768 - 729 - 25) / 2 = 7.
TEST(FileLocations, DefaultWindowRect)
{
    struct Case {
        int32_t screen_width, screen_height;
        int32_t x, y, width, height;
    } cases[] = {
        {1024, 768, 246, 7, 532, 729},
        {1920, 1080, 586, 14, 748, 1026},
        {800, 600, 192, 2, 416, 570},
        {1280, 1024, 285, 13, 709, 972},
    };
    for (const Case& c : cases) {
        Rect r = default_window_rect(c.screen_width, c.screen_height);
        EXPECT_EQ(r.x, c.x) << c.screen_height;
        EXPECT_EQ(r.y, c.y) << c.screen_height;
        EXPECT_EQ(r.width, c.width) << c.screen_height;
        EXPECT_EQ(r.height, c.height) << c.screen_height;
    }
}

TEST(FileLocations, SessionFoldersAndFileNames)
{
    // However many slashes the given folder ends with, the stored one ends with exactly one, so
    // file names can be appended directly.
    for (const char* given : {"/opt/quil", "/opt/quil/", "/opt/quil//"}) {
        SessionFolders folders(path_from_utf8(given), 3);
        EXPECT_EQ(utf8_of(folders.program_folder()), "/opt/quil/") << given;
    }
    SessionFolders folders(path_from_utf8("/opt/quil"), 3);
    EXPECT_EQ(folders.value(), 3);
    // The data folder depends on the machine, so only its form is checked here, and its value then
    // serves as the prefix of the expected names below. The reader type and help books sit in the
    // program folder instead.
    std::string data = utf8_of(folders.data_folder());
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.back(), '/');
    struct Case {
        bool (SessionFolders::*name)(String&) const;
        std::string expected;
    } cases[] = {
        {&SessionFolders::reader_type_file, "/opt/quil/quiltype.prc"},
        {&SessionFolders::help_book_file, "/opt/quil/quilhelp.prc"},
        {&SessionFolders::book_list_file, data + "quilbook.qsl"},
        {&SessionFolders::global_configuration_file, data + "QST_global_configuration.qst"},
        {&SessionFolders::cart_page_file, data + "QuillstoneAutogenCart.qsg"},
        {&SessionFolders::interactions_page_file, data + "QuillstoneAutogenInteract.qsg"},
    };
    for (const Case& c : cases) {
        String out;
        EXPECT_TRUE((folders.*c.name)(out));
        EXPECT_EQ(utf8_of(out), c.expected);
    }
    String joined;
    ASSERT_TRUE(join_file_name(path_from_utf8("/a/b"), joined, u"c.txt"));
    EXPECT_EQ(utf8_of(joined), "/a/b/c.txt");
    String program;
    ASSERT_TRUE(get_program_folder(program));
    EXPECT_EQ(utf8_of(program).back(), '/');
}

// A page is deleted when its name starts with QuillstoneAutogen and ends in .qsg, even with
// nothing between the two. Two of the surviving names each miss one half of that rule, and
// book.prc misses both.
TEST(FileLocations, GeneratedPagesAreDeletedAndNothingElse)
{
    fs::path folder = test::scratch_path("quil-pages");
    fs::create_directories(folder);
    for (const char* name : {"QuillstoneAutogenCart.qsg", "QuillstoneAutogenInteract.qsg",
             "QuillstoneAutogen.qsg", "QuillstoneAutogenCart.qsl", "MyAutogen.qsg", "book.prc"})
        write_file(folder / name, "x");
    delete_generated_pages(path_of(folder));
    for (const char* name :
        {"QuillstoneAutogenCart.qsg", "QuillstoneAutogenInteract.qsg", "QuillstoneAutogen.qsg"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const char* name : {"QuillstoneAutogenCart.qsl", "MyAutogen.qsg", "book.prc"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    fs::remove_all(folder);
}

TEST(FileLocations, EnvironmentVariables)
{
    test::ScopedEnv set("QUIL_LOCATIONS_TEST", "v\xC3\xA9");
    test::ScopedEnv unset("QUIL_LOCATIONS_UNSET", nullptr);
    String out = path_from_utf8("kept");
    ASSERT_TRUE(get_environment_variable(path_from_utf8("QUIL_LOCATIONS_TEST"), out));
    EXPECT_EQ(utf8_of(out), "v\xC3\xA9");
    out = path_from_utf8("kept");
    EXPECT_FALSE(get_environment_variable(path_from_utf8("QUIL_LOCATIONS_UNSET"), out));
    // An empty name fails just like an unset variable. Neither failure may touch the output, so
    // the one check after both calls covers them together.
    EXPECT_FALSE(get_environment_variable(path_from_utf8(""), out));
    EXPECT_EQ(utf8_of(out), "kept");
}

// Counts the requests to close the open document; a successful move is expected to make exactly
// one.
class CountingFrame : public DocumentFrame {
public:
    void close_document() override { ++closed; }
    int closed = 0;
};

// A book with its annotation file in a folder of its own, and a library
// root beside it.
class BookMove : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = test::scratch_path("quil-move");
        fs::create_directories(m_base / "downloads");
        fs::create_directories(m_base / "root");
        m_book = m_base / "downloads" / "novel.prc";
        m_notes = m_base / "downloads" / "novel.qst";
        write_file(m_book, "book bytes");
        write_file(m_notes, "my notes");
        // Only named here, not created: making the ebooks folder under the root is part of the
        // move being tested.
        m_target = m_base / "root" / "ebooks";
    }
    void TearDown() override
    {
        // Injected faults are not tied to the fixture, so they are cleared here to keep one test's
        // fault from reaching the clean-up or the next test.
        platform::clear_file_faults();
        fs::remove_all(m_base);
    }

    // The path is both input and output: after a successful move it holds the book's new place,
    // and after a failure it still holds the old one.
    bool move(String& path)
    {
        return move_book_to_library(path, path_of(m_base / "root"), &m_frame);
    }

    fs::path m_base, m_book, m_notes, m_target;
    CountingFrame m_frame;
};

TEST_F(BookMove, CreatesTheBookFolderAndMovesBothFiles)
{
    String path = path_of(m_book);
    ASSERT_TRUE(move(path));
    EXPECT_EQ(utf8_of(path), (m_target / "novel.prc").string());
    EXPECT_EQ(read_file(m_target / "novel.prc"), "book bytes");
    EXPECT_EQ(read_file(m_target / "novel.qst"), "my notes");
    EXPECT_FALSE(fs::exists(m_book));
    EXPECT_FALSE(fs::exists(m_notes));
    EXPECT_EQ(m_frame.closed, 1);
}

TEST_F(BookMove, BookWithoutAnnotationsMovesAlone)
{
    fs::remove(m_notes);
    String path = path_of(m_book);
    ASSERT_TRUE(move(path));
    EXPECT_TRUE(fs::exists(m_target / "novel.prc"));
    EXPECT_FALSE(fs::exists(m_target / "novel.qst"));
}

// The library has novel.qst but no novel.prc, so the annotation file belongs to no book there and
// the moved one may overwrite it.
TEST_F(BookMove, StaleAnnotationFileInTheLibraryIsReplaced)
{
    fs::create_directories(m_target);
    write_file(m_target / "novel.qst", "stale");
    String path = path_of(m_book);
    ASSERT_TRUE(move(path));
    EXPECT_EQ(read_file(m_target / "novel.qst"), "my notes");
}

// With novel.prc present, its annotation file has an owner and must stay. The plain name and "(2)"
// are both taken, so the book becomes "novel (3).prc", and its annotations take the same new name
// so that the two still pair up.
TEST_F(BookMove, SameNamedBookInTheLibraryKeepsItsFilesAndTheNewOneGetsItsOwnName)
{
    fs::create_directories(m_target);
    write_file(m_target / "novel.prc", "other book");
    write_file(m_target / "novel.qst", "other notes");
    write_file(m_target / "novel (2).prc", "third book");
    String path = path_of(m_book);
    ASSERT_TRUE(move(path));
    EXPECT_EQ(utf8_of(path), (m_target / "novel (3).prc").string());
    EXPECT_EQ(read_file(m_target / "novel (3).prc"), "book bytes");
    EXPECT_EQ(read_file(m_target / "novel (3).qst"), "my notes");
    EXPECT_EQ(read_file(m_target / "novel.prc"), "other book");
    EXPECT_EQ(read_file(m_target / "novel.qst"), "other notes");
    EXPECT_EQ(read_file(m_target / "novel (2).prc"), "third book");
}

// The move is all or nothing. With skip 0 the first rename fails and the book never leaves; with
// skip 1 the book has already moved when its annotation file fails, so it has to come back. The
// old annotation file in the library must survive both cases.
TEST_F(BookMove, NothingMovesWhenEitherFileCannot)
{
    struct Case {
        const char* label;
        int skip; // passing renames before the one that fails
    } cases[] = {
        {"the book cannot move", 0},
        {"the annotation file cannot follow", 1},
    };
    // Both cases share one SetUp, so the second relies on the first having left the book and its
    // notes in place.
    for (const Case& c : cases) {
        fs::create_directories(m_target);
        write_file(m_target / "novel.qst", "stale");
        platform::inject_file_fault(platform::FileFault::RENAME, EACCES, c.skip);
        String path = path_of(m_book);
        EXPECT_FALSE(move(path)) << c.label;
        // Cleared before the checks, so that they and the next round's preparation run without the
        // fault.
        platform::clear_file_faults();
        EXPECT_EQ(utf8_of(path), m_book.string()) << c.label;
        EXPECT_EQ(read_file(m_book), "book bytes") << c.label;
        EXPECT_EQ(read_file(m_notes), "my notes") << c.label;
        EXPECT_FALSE(fs::exists(m_target / "novel.prc")) << c.label;
        EXPECT_EQ(read_file(m_target / "novel.qst"), "stale") << c.label;
    }
}

TEST_F(BookMove, RootWhoseBookFolderCannotBeMadeFails)
{
    // The root is an ordinary file, so no folder can be made beneath it. The move must fail with
    // the path unchanged and both files still in the downloads folder.
    fs::path root = m_base / "not-a-folder";
    write_file(root, "x");
    String path = path_of(m_book);
    EXPECT_FALSE(move_book_to_library(path, path_of(root), nullptr));
    EXPECT_EQ(utf8_of(path), m_book.string());
    EXPECT_TRUE(fs::exists(m_book));
    EXPECT_TRUE(fs::exists(m_notes));
}

} // namespace
} // namespace quil
