// The command line: the argument after the program name, the quoting rule,
// the switches, the start modes, and books, foreign .prc files and other
// files given as argument.
#include "shell/command_line.h"

#include "core/files/path_text.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;

using test::units;
using test::wide;

// Checks how the command line becomes a start command: command_line_argument cuts off the program
// name, read_start_command strips quotes and recognises a switch, a start mode or a file, and
// probe_ebook_file reads a book's title. The tables pair an input with the expected result.
// Switches need no files, while the file tests write small books and other bytes to a scratch
// folder, since the decision for a .prc file depends on its content.
TEST(CommandLine, TheArgumentFollowsTheProgramName)
{
    struct Case {
        std::u16string line;
        std::u16string argument;
    };
    // A quoted name ends at its closing quote, with or without a space after it; an unquoted one
    // ends at the first space. If the quote is never closed, the whole line counts as the name and
    // the argument is empty.
    const Case cases[] = {
        {u"\"/opt/quil/reader\" /kill", u"/kill"},
        {u"reader    /sync Pocket", u"/sync Pocket"},
        {u"reader", u""},
        {u"\"/opt/reader with spaces/reader\"", u""},
        {u"\"unterminated program name /kill", u""},
        {u"\"reader\"book.prc", u"book.prc"},
        // Only spaces are skipped after the name.
        {u"reader \t /kill", u"\t /kill"},
        {u"reader /home/me/My Books/a b.prc", u"/home/me/My Books/a b.prc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(units(command_line_argument(c.line)), c.argument)
            << std::string(c.line.begin(), c.line.end());

    const char* argv[] = {"/usr/bin/reader", "/home/me/My", "Book.prc"};
    // The parts after the program name come back joined by one space, so a path that the shell
    // split at its space is whole again: "/home/me/My" and "Book.prc" give "/home/me/My Book.prc".
    EXPECT_EQ(units(command_line_argument(command_line_of(3, argv))), u"/home/me/My Book.prc");
}

TEST(CommandLine, SwitchesAndModes)
{
    struct Case {
        std::u16string argument;
        StartSwitch action;
        int32_t mode;
        std::u16string kept;
    };
    // Case is ignored, but the kept argument retains its spelling. Most switches must be the
    // entire argument, so "/kill now" and "/updatenewsx" do nothing; "/sync" is matched as a
    // beginning, which lets "/SYNCHRONISE Pocket" through and leaves "/syn" out. A path to a file
    // that does not exist starts normally.
    const Case cases[] = {
        {u"/kill", StartSwitch::KILL, START_NORMAL, u"/kill"},
        {u"/KiLL", StartSwitch::KILL, START_NORMAL, u"/KiLL"},
        {u"\"/kill\"", StartSwitch::KILL, START_NORMAL, u"/kill"},
        // Only a closing quote that matches is removed: the last character
        // of an unclosed quote stays.
        {u"\"/kill", StartSwitch::KILL, START_NORMAL, u"/kill"},
        {u"\"", StartSwitch::NONE, START_NORMAL, u""},
        {u"/kill now", StartSwitch::NONE, START_NORMAL, u"/kill now"},
        {u"/register", StartSwitch::REGISTER, START_NORMAL, u"/register"},
        {u"/RegServer", StartSwitch::REGISTER, START_NORMAL, u"/RegServer"},
        {u"/unregister", StartSwitch::UNREGISTER, START_NORMAL, u"/unregister"},
        {u"/UNREGSERVER", StartSwitch::UNREGISTER, START_NORMAL, u"/UNREGSERVER"},
        {u"/updatenews", StartSwitch::NONE, START_UPDATE_NEWS, u"/updatenews"},
        {u"/UpdateNews", StartSwitch::NONE, START_UPDATE_NEWS, u"/UpdateNews"},
        {u"/updatenewsx", StartSwitch::NONE, START_NORMAL, u"/updatenewsx"},
        {u"/sync", StartSwitch::NONE, START_SYNC, u"/sync"},
        {u"/SYNCHRONISE Pocket", StartSwitch::NONE, START_SYNC, u"/SYNCHRONISE Pocket"},
        {u"/syn", StartSwitch::NONE, START_NORMAL, u"/syn"},
        {u" \t\r\n ", StartSwitch::NONE, START_NORMAL, u" \t\r\n "},
        {u"", StartSwitch::NONE, START_NORMAL, u""},
        {u"/no/such/book.prc", StartSwitch::NONE, START_NORMAL, u"/no/such/book.prc"},
    };
    for (const Case& c : cases) {
        StartCommand command = read_start_command(wide(c.argument));
        std::string label(c.argument.begin(), c.argument.end());
        EXPECT_EQ(command.action, c.action) << label;
        EXPECT_EQ(command.mode, c.mode) << label;
        EXPECT_EQ(units(command.argument), c.kept) << label;
        EXPECT_FALSE(command.foreign_book) << label;
    }
}

class FileArguments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The space in the folder's name puts a space in every path written here. The subfolder
        // with a dot is for a file without an extension: the dot of a folder must not be taken for
        // the file's.
        m_folder = test::scratch_path("command line");
        fs::create_directories(m_folder / "with.dot");
    }
    void TearDown() override { fs::remove_all(m_folder); }
    std::string write(const std::string& name, const test::Bytes& bytes)
    {
        fs::path path = m_folder / name;
        // Binary mode keeps the bytes as they are; the temporary stream closes at once, so the
        // file is complete when its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    fs::path m_folder;
};

TEST_F(FileArguments, BooksOpenForeignPrcFilesGoElsewhereOtherFilesAreIgnored)
{
    test::BookBuilder book;
    book.text = "Call me Ishmael.";
    book.spec.full_name = "Moby-Dick";
    // A valid document whose type and creator are then replaced, so that it is still a well-formed
    // database but no longer one the reader knows.
    test::PdbImage foreign = test::palmdoc_document("not ours", false);
    foreign.type = "DATA";
    foreign.creator = "XyZz";
    test::Bytes any_bytes = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'o', 'o', 'k'};

    struct Case {
        std::string path;
        int32_t mode;
        bool foreign;
    };
    // The extension is looked at first: a book's bytes in "notes.txt" are ignored, and "book.quil"
    // and "daily.eNews" open whatever they hold. For .prc the content decides: a known book opens,
    // and anything else, damaged bytes included, is marked as foreign. A missing .prc is neither
    // opened nor foreign.
    const Case cases[] = {
        {write("a book.prc", book.image().build()), START_OPEN_FILE, false},
        {write("SHOUT.PRC", book.image().build()), START_OPEN_FILE, false},
        {write("palmdoc.prc", test::palmdoc_document("plain text", true).build()), START_OPEN_FILE,
            false},
        {write("other.prc", foreign.build()), START_NORMAL, true},
        {write("damaged.prc", any_bytes), START_NORMAL, true},
        {write("book.quil", any_bytes), START_OPEN_FILE, false},
        {write("daily.eNews", any_bytes), START_OPEN_FILE, false},
        {write("notes.txt", book.image().build()), START_NORMAL, false},
        {write("with.dot/noextension", book.image().build()), START_NORMAL, false},
        {(m_folder / "missing.prc").string(), START_NORMAL, false},
    };
    for (const Case& c : cases) {
        StartCommand command = read_start_command(path_from_utf8(c.path));
        EXPECT_EQ(command.mode, c.mode) << c.path;
        EXPECT_EQ(command.foreign_book, c.foreign) << c.path;
        EXPECT_EQ(command.action, StartSwitch::NONE) << c.path;
    }
    // A quoted path loses its quotes, spaces and all.
    std::u16string quoted = u"\"" + utf16_from_utf8(cases[0].path) + u"\"";
    StartCommand command = read_start_command(wide(quoted));
    EXPECT_EQ(command.mode, START_OPEN_FILE);
    EXPECT_EQ(units(command.argument), utf16_from_utf8(cases[0].path));
}

TEST_F(FileArguments, ProbeGivesTheTitle)
{
    test::BookBuilder book;
    book.text = "Call me Ishmael.";
    book.spec.full_name = "Moby-Dick";
    String title;
    // The title comes from the book's full name here, and from the database name for the plain
    // document below. Each probe must succeed before the title is compared, since the same string
    // is used again.
    ASSERT_TRUE(probe_ebook_file(path_from_utf8(write("b.prc", book.image().build())), title));
    EXPECT_EQ(units(title), u"Moby-Dick");
    test::PdbImage doc = test::palmdoc_document("plain", false);
    doc.name = "Plain Doc";
    ASSERT_TRUE(probe_ebook_file(path_from_utf8(write("d.pdb", doc.build())), title));
    EXPECT_EQ(units(title), u"Plain Doc");
    EXPECT_FALSE(probe_ebook_file(path_from_utf8((m_folder / "none.prc").string()), title));
}

} // namespace
} // namespace quil
