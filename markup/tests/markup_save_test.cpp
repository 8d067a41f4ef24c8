// Saving markup documents killed part-way: the file is the old document or
// the new one, whole.
#include "markup/markup_document.h"
#include "markup/tests/markup_test_util.h"
#include "platform/sys/file_fault.h"
#include "testsupport/platform/save_kill_check.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

using test::u8;

TEST(MarkupSaveKilled, LeavesTheOldDocumentOrTheNew)
{
    save_check::SavedKind kind;
    kind.file = "page.html";
    kind.save = [](const std::string& folder, int version) {
        // The serialiser writes each tag, name and text on its own: a large
        // document takes a few thousand writes.
        std::string text = "<html><body class=\"v" + std::to_string(version) + "\">";
        for (int i = 0; i < 500; ++i)
            text += "<p id=\"p" + std::to_string(i) + "\">line " + std::to_string(i * version)
                + "</p>";
        text += "</body></html>";
        MarkupDocument doc;
        doc.set_parse_mode(PARSE_XML);
        String source = u8(text);
        doc.parse(source);
        doc.save_to_file(u8(folder + "/page.html"), 0, CODEPAGE_UTF8, u8(""));
        return doc.ok();
    };
    auto report = save_check::check_saves_survive_kills(kind, 12, 2024);
    EXPECT_EQ(report.killed_at_step, 6);
}

// A save whose file cannot be finished says so and leaves the old file.
TEST(MarkupSave, AFileThatCannotBeFinishedFailsTheSaveAndKeepsTheOld)
{
    const auto folder = test::scratch_path("markup-save");
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "page.html").string();
    std::ofstream(path) << "old";
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    String source = u8("<html><body>new</body></html>");
    doc.parse(source);
    {
        platform::FileFaultScope faults;
        faults.arm(platform::FileFault::RENAME, ENOSPC);
        doc.save_to_file(u8(path), 0, CODEPAGE_UTF8, u8(""));
    }
    EXPECT_FALSE(doc.ok());
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace quil
