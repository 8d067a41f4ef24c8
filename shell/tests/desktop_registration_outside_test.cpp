// The outside check of the registration: the reader program's "/register"
// and "/unregister" in a scratch home, read back with the desktop's own
// tools. xdg-mime gives the reader's type to one of its books and not to a
// PalmDoc file made by txt2pdbdoc, and names the reader's desktop entry as
// the types' default; desktop-file-validate accepts the entry; the
// autostart entry starts the notifier. After "/unregister" the queries
// answer nothing of the reader and its files are gone.
#include "testsupport/book_fixture.h"
#include "testsupport/command_output.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::command_output;
using test::shell_quoted;

// The tools end their answer with a newline; without it the answer compares equal to a plain
// string. Only the end is cut, and an output of nothing but newlines becomes empty, which the
// checks for no answer rely on.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A tool's output; the test fails plainly when the tool is not installed.
std::string run(const std::string& command, int* status = nullptr)
{
    int code = -1;
    // The redirection is put after the whole text, so in a command such as "a; b" it silences only
    // b, and the status is that of b as well.
    std::string out = command_output(command + " 2>/dev/null", code);
    if (status)
        *status = code;
    return trimmed(out);
}

bool have(const char* tool)
{
    int status = -1;
    (void)command_output(std::string("command -v ") + tool + " >/dev/null", status);
    return status == 0;
}

TEST(DesktopRegistrationOutside, TheDesktopsToolsSeeTheReaderAfterRegisterAndNothingAfter)
{
    for (const char* tool : {"xdg-mime", "gio", "desktop-file-validate", "update-mime-database",
             "update-desktop-database", "txt2pdbdoc"})
        ASSERT_TRUE(have(tool)) << tool
                                << " is missing (xdg-utils, libglib2.0-bin, desktop-file-utils, "
                                   "shared-mime-info, txt2pdbdoc; scripts/install-deps.sh)";
    const fs::path root = test::scratch_path("desktop-registration");
    for (const char* sub : {"data", "config", "desktop", "docs", "run", "files"})
        fs::create_directories(root / sub);
    // The runtime folder is expected to be open to its owner alone, which create_directories does
    // not see to.
    fs::permissions(root / "run", fs::perms::owner_all);
    // Child processes inherit these variables, so the reader and the desktop's tools work on the
    // same scratch folders. Held by pointer in the vector, the settings last until env.clear() at
    // the end.
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (auto [name, sub] : {std::pair {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
             {"XDG_DESKTOP_DIR", "desktop"}, {"XDG_DOCUMENTS_DIR", "docs"},
             {"XDG_RUNTIME_DIR", "run"}})
        env.push_back(std::make_unique<test::ScopedEnv>(name, (root / sub).c_str()));
    // xdg-mime reads a file's type through gio on this desktop.
    env.push_back(std::make_unique<test::ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME"));
    env.push_back(std::make_unique<test::ScopedEnv>("QUIL_DISPLAY", "headless"));

    const fs::path book = root / "files" / "novel.prc";
    {
        // The book is a PalmDoc file with another database type and creator. It has the extension
        // .prc like the one made by txt2pdbdoc, so the tools can tell the two apart only by what
        // is inside.
        test::PdbImage ours = test::palmdoc_document("a book of the reader", false);
        ours.type = "BOOK";
        ours.creator = "QUIL";
        const test::Bytes bytes = ours.build();
        std::ofstream(book, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const fs::path text = root / "files" / "plain.txt";
    std::ofstream(text) << "plain text for a PalmDoc file\n";
    const fs::path palmdoc = root / "files" / "plain.prc";
    ASSERT_EQ(run("txt2pdbdoc Plain " + shell_quoted(text.string()) + " "
                  + shell_quoted(palmdoc.string()) + " >/dev/null; echo $?"),
        "0");
    const fs::path quil = root / "files" / "story.quil";
    const fs::path enews = root / "files" / "daily.enews";
    // The contents say nothing of the reader's kinds of file, so these two types have to come from
    // the extensions.
    std::ofstream(quil) << "x";
    std::ofstream(enews) << "<x/>";
    auto type_of = [](const fs::path& file) {
        return run("xdg-mime query filetype " + shell_quoted(file.string()));
    };
    // Taken before the registration, since its value depends on the types installed on the
    // machine; afterwards it has to be unchanged.
    const std::string palmdoc_type = type_of(palmdoc);
    const std::string reader = shell_quoted(QUIL_READER_PROGRAM);

    int status = -1;
    (void)command_output(reader + " /register >/dev/null 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(type_of(book), "application/x-quillstone-ebook");
    EXPECT_EQ(type_of(quil), "application/x-quillstone-quilbook");
    EXPECT_EQ(type_of(enews), "application/x-quillstone-subscription");
    EXPECT_EQ(type_of(palmdoc), palmdoc_type);
    // The comparison above would also hold if the type had been the reader's from the start, so
    // that is ruled out on its own.
    EXPECT_NE(type_of(palmdoc), "application/x-quillstone-ebook");
    for (const char* type : {"application/x-quillstone-ebook", "application/x-quillstone-quilbook",
             "application/x-quillstone-subscription"})
        EXPECT_EQ(run(std::string("xdg-mime query default ") + type), "quillstone-reader.desktop")
            << type;
    const fs::path entry = root / "data/applications/quillstone-reader.desktop";
    std::string validation = run("desktop-file-validate " + shell_quoted(entry.string()), &status);
    // Status and output are both asked: a message on the standard output that leaves the status at
    // 0 still fails by its text.
    EXPECT_EQ(status, 0) << validation;
    EXPECT_EQ(validation, "");
    const fs::path autostart = root / "config/autostart/quillstone-reader-notifications.desktop";
    EXPECT_EQ(run("desktop-file-validate " + shell_quoted(autostart.string()), &status), "");
    EXPECT_EQ(status, 0);
    // The notifier lies beside the reader program. Its path stands in quotes in the entry, so that
    // a folder with a space in its name stays one argument.
    const std::string notifier = fs::path(QUIL_READER_PROGRAM).parent_path() / "Traynotifier";
    EXPECT_EQ(
        run("grep '^Exec=' " + shell_quoted(autostart.string())), "Exec=\"" + notifier + "\"");

    (void)command_output(reader + " /unregister >/dev/null 2>&1", status);
    EXPECT_EQ(status, 0);
    // What the files are called now is up to the system's own types, so only the reader's names
    // are ruled out.
    EXPECT_NE(type_of(book), "application/x-quillstone-ebook");
    EXPECT_NE(type_of(quil), "application/x-quillstone-quilbook");
    for (const char* type : {"application/x-quillstone-ebook", "application/x-quillstone-quilbook",
             "application/x-quillstone-subscription"})
        EXPECT_EQ(run(std::string("xdg-mime query default ") + type), "") << type;
    for (const fs::path& gone :
        {entry, autostart, root / "data/mime/packages/quillstone-reader.xml",
            root / "data/icons/hicolor/48x48/mimetypes/application-x-quillstone-ebook.png"})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    // The variables get their old values back before the folders they named are removed; a folder
    // that cannot be removed does not fail the test.
    env.clear();
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
} // namespace quil
