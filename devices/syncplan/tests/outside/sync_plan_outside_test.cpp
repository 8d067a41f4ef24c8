// The plan between two processes, read by outside tools: the conduit's copy
// of the sources (a program of its own) is refused while this process holds
// the plan and carries it out after; every saved plan is read back by
// Python's ElementTree with the same elements and attribute values, and
// xmllint accepts it.
#include "devices/syncplan/sync_queue_file.h"

#include "core/files/path_text.h"
#include "testsupport/command_output.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace quil {
namespace {

namespace fs = std::filesystem;

struct Queued {
    std::string pid, path, action, pdb;
};

String text(const std::string& s)
{
    return path_from_utf8(s);
}

std::string python_repr(const std::string& s)
{
    // Python's repr of a str of these test texts: single quotes unless the
    // text holds one and no double quote.
    const bool single = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char quote = single ? '"' : '\'';
    std::string out(1, quote);
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == quote)
            out += std::string("\\") + quote;
        else
            out += c;
    }
    return out + quote;
}

class SyncPlanOutside : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("sync-plan-outside");
        fs::create_directories(m_folder);
        m_plan = m_folder / "sync.xml";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }
    int run_peer(const std::string& pid, std::string& out)
    {
        int status = -1;
        out = test::command_output(test::shell_quoted(QUIL_SYNC_PLAN_PEER) + " "
                + test::shell_quoted(m_plan.string()) + " " + test::shell_quoted(pid),
            status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What the outside reader must see: the root, the devices, the files.
    std::string expected(const std::vector<std::tuple<std::string, int, int>>& devices,
        const std::vector<Queued>& files)
    {
        std::string out = "SYNC_FILE\n";
        for (const auto& [pid, location, news] : devices)
            out += "SYNC_DEVICE ebook_location='" + std::to_string(location)
                + "' pid=" + python_repr(pid) + " sync_enews='" + std::to_string(news) + "'\n";
        for (const Queued& f : files)
            out += "FILE action=" + python_repr(f.action) + " path=" + python_repr(f.path)
                + " pdb_name=" + python_repr(f.pdb) + " pid=" + python_repr(f.pid) + "\n";
        return out;
    }
    void check_outside(const std::string& want)
    {
        int status = -1;
        const std::string seen = test::command_output("python3 "
                + test::shell_quoted(std::string(QUIL_SOURCE_DIR)
                    + "/devices/syncplan/tests/outside/plan_elements.py")
                + " " + test::shell_quoted(m_plan.string()),
            status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(seen, want);
        (void)test::command_output(
            "xmllint --noout " + test::shell_quoted(m_plan.string()) + " 2>&1", status);
        EXPECT_EQ(status, 0) << "xmllint refused the plan";
    }
    fs::path m_folder;
    fs::path m_plan;
};

TEST_F(SyncPlanOutside, TheConduitsCopyWaitsForTheReaderAndCarriesOutThePlan)
{
    const std::vector<Queued> files = {
        {"P1", "/books/Caf\xc3\xa9 & <Tea>.prc", "copy", "Cafe&Tea"},
        {"P1", "/books/old \"quoted\" 'one'.prc", "delete", "Old\"One"},
        {"", "/news/Daily.prc", "sync", "Daily"},
        {"P2", "/books/other.prc", "copy", "Other"},
        {"", "/books/every.prc", "copy", "Every"},
    };
    SyncQueueFile reader(text(m_plan.string()));
    ASSERT_TRUE(reader.open());
    reader.set_device(text("P1"), 2, true);
    reader.set_device(text("P2"), 0, false);
    for (const Queued& f : files) {
        SyncQueueEntry e;
        e.path = text(f.path);
        e.pdb_name = text(f.pdb);
        ASSERT_TRUE(sync_action_of_text(text(f.action), e.action));
        reader.add_file(e, text(f.pid));
    }
    std::string out;
    EXPECT_EQ(run_peer("P1", out), 3) << "refused while the reader holds the plan";
    EXPECT_FALSE(fs::exists(m_plan));
    ASSERT_TRUE(reader.save_and_close());
    const std::vector<std::tuple<std::string, int, int>> devices = {{"P1", 2, 1}, {"P2", 0, 0}};
    check_outside(expected(devices, files));

    ASSERT_EQ(run_peer("P1", out), 0);
    EXPECT_EQ(out,
        "location 2 news 1\n"
        "copy /books/Caf\xc3\xa9 & <Tea>.prc|Cafe&Tea\n"
        "delete /books/old \"quoted\" 'one'.prc|Old\"One\n"
        "sync /news/Daily.prc|Daily\n"
        "copy /books/every.prc|Every\n");
    // P1's copy and delete entries are gone, and the entry for every
    // handheld with them; the news book and P2's book stay.
    check_outside(expected(devices, {files[2], files[3]}));

    ASSERT_EQ(run_peer("P2", out), 0);
    EXPECT_EQ(out, "location 0 news 0\ncopy /books/other.prc|Other\n");
    check_outside(expected(devices, {files[2]}));

    // The reader reads back what the conduit saved.
    ASSERT_TRUE(reader.open());
    auto it = reader.create_iterator();
    SyncQueueEntry* e = it->first(String(u""));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(path_to_utf8(e->pdb_name), "Daily");
    EXPECT_EQ(it->next(String(u"")), nullptr);
    ASSERT_TRUE(reader.save_and_close());
    check_outside(expected(devices, {files[2]}));
}

} // namespace
} // namespace quil
