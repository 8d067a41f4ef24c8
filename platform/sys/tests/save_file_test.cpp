// Whole-file saves: the target replaced in one step, the temporary gone
// after success and after every failure, the steps of a save in order,
// temporaries of ended processes removed, and saves killed part-way.
#include "platform/sys/file_error.h"
#include "platform/sys/save_file.h"
#include "testsupport/platform/save_kill_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;

// Tests whole-file saves in a folder named by process id and test name, so that tests running side
// by side do not share one. A test places files with put, saves through save_file or through
// begin, write and commit of a SaveFile, then compares the bytes with get and the folder's full
// listing with names, where a leftover temporary would show. Other tests record the steps of a
// save through a hook, plant temporaries of ended processes, kill saves part-way and hold a file
// lock in a child process.
class SaveFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path()
            / ("quil-save-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    void put(const std::string& name, const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file when put returns.
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    std::string get(const std::string& name) const
    {
        // A missing file reads as an empty string, so get alone cannot tell it from an empty file.
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every name in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // The iterator gives names in no set order, hence the sort. Dot files are included, so
        // temporaries are seen.
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_dir;
};

// Makes test bytes that depend on position and seed. The term i / 251 breaks the 256-byte period
// of i * 31, so a block written to the wrong place shows: with seed 1, byte 0 is 7 and byte 256 is
// 8.
std::string pattern(size_t size, int seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = char((i * 31 + size_t(seed) * 7 + i / 251) & 0xFF);
    return s;
}

TEST_F(SaveFileTest, ReplacesTheTargetAndLeavesNoTemporary)
{
    put("a.dat", "old contents");
    // A second name for the old file: a save that wrote in place would change it too.
    fs::create_hard_link(path("a.dat"), path("link.dat"));
    const std::string bytes = pattern(200000, 1);
    ASSERT_TRUE(save_file(path("a.dat"), bytes.data(), bytes.size()));
    EXPECT_EQ(get("a.dat"), bytes);
    EXPECT_EQ(get("link.dat"), "old contents");
    EXPECT_EQ(names(), (std::vector<std::string> {"a.dat", "link.dat"}));
    EXPECT_EQ(file_last_error(), 0u);

    // A new file, and an empty one.
    ASSERT_TRUE(save_file(path("new.dat"), "", 0));
    EXPECT_TRUE(fs::exists(path("new.dat")));
    EXPECT_EQ(fs::file_size(path("new.dat")), 0u);
}

TEST_F(SaveFileTest, ModeIsTheUsualOneUnlessGiven)
{
    // The default mode depends on the process-wide mask, so it is fixed here: 0666 without the
    // bits of 022 gives 0644. The explicit 0600 has none of those bits and comes through whole.
    const mode_t old_mask = ::umask(022);
    {
        SaveFile usual;
        ASSERT_TRUE(usual.begin(path("usual")));
        ASSERT_TRUE(usual.commit());
        SaveFile exact;
        ASSERT_TRUE(exact.begin(path("exact"), 0600));
        ASSERT_TRUE(exact.commit());
    }
    ::umask(old_mask);
    struct stat st;
    ASSERT_EQ(::stat(path("usual").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(path("exact").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaveFileTest, AnAbandonedSaveLeavesTheTargetAsItWas)
{
    put("keep.dat", "old");
    {
        SaveFile save;
        ASSERT_TRUE(save.begin(path("keep.dat")));
        EXPECT_TRUE(fs::exists(save.temporary()));
        // The temporary has to lie beside the target, because a rename replaces a file in one step
        // only within one file system.
        EXPECT_EQ(fs::path(save.temporary()).parent_path(), m_dir);
        ASSERT_TRUE(save.write("new", 3));
        save.abandon();
        EXPECT_FALSE(save.is_open());
        // A commit after abandon must fail and not put anything under the target's name.
        EXPECT_FALSE(save.commit());
    }
    {
        SaveFile dropped; // never committed: the destructor abandons it
        ASSERT_TRUE(dropped.begin(path("keep.dat")));
        ASSERT_TRUE(dropped.write("new", 3));
    }
    EXPECT_EQ(get("keep.dat"), "old");
    EXPECT_EQ(names(), (std::vector<std::string> {"keep.dat"}));
}

TEST_F(SaveFileTest, FailuresLeaveTheTargetAndNoTemporary)
{
    put("keep.dat", "old");
    // The inner folder lets the check at the end tell an untouched folder from one that was
    // emptied or made anew.
    fs::create_directories(m_dir / "folder" / "inside");
    struct Case {
        const char* label;
        std::string target;
        uint32_t error;
    };
    // The last two cases differ by one slash: "folder/" ends without a file name, while "folder"
    // names an entry that is a directory and cannot be replaced by a file.
    const Case cases[] = {
        {"missing folder", path("none/x.dat"), ERROR_FILE_NOT_FOUND},
        {"no name", "", ERROR_PATH_NOT_FOUND},
        {"a folder's path", path("folder/"), ERROR_PATH_NOT_FOUND},
        {"a folder in the way", path("folder"), ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        // Cleared so that each case is judged by its own error and not by the one before it.
        set_file_last_error(0);
        EXPECT_FALSE(save_file(c.target, "new", 3)) << c.label;
        EXPECT_EQ(file_last_error(), c.error) << c.label;
    }
    EXPECT_TRUE(fs::is_directory(m_dir / "folder" / "inside"));
    EXPECT_EQ(names(), (std::vector<std::string> {"folder", "keep.dat"}));
}

TEST_F(SaveFileTest, AFailedWriteFailsTheCommit)
{
    put("keep.dat", "old");
    // Files may not grow past 4 KiB for a while: the write past it fails.
    struct sigaction ignore = {};
    struct sigaction old_action = {};
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. Once ignored,
    // the write call returns an error instead.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // Of these 10000 bytes at most 4096 fit under the limit.
    const std::string bytes = pattern(10000, 2);
    SaveFile save;
    // The results are kept in variables and checked only after the limit and the signal action are
    // back, since a failing ASSERT returns at once and would leave both in force for later tests.
    bool began = save.begin(path("keep.dat"));
    bool wrote = began && save.write(bytes.data(), bytes.size());
    // Read right after the failed write, before the following calls can store another code.
    uint32_t error = file_last_error();
    // Failure must stick: this single byte is refused as well, and the commit after it, or a file
    // with a gap could replace the target.
    bool wrote_more = began && save.write("x", 1);
    bool committed = began && save.commit();
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    ASSERT_TRUE(began);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error, ERROR_DISK_FULL);
    EXPECT_FALSE(wrote_more);
    EXPECT_FALSE(committed);
    EXPECT_FALSE(save.is_open());
    EXPECT_EQ(get("keep.dat"), "old");
    EXPECT_EQ(names(), (std::vector<std::string> {"keep.dat"}));
}

// The steps a test hook sees.
std::string g_steps;
void note_step(SaveStep step)
{
    // The number of the step picks its letter, so the letters must stand in the order of the
    // SaveStep values, starting at 0.
    g_steps += "WFRD"[int(step)];
}

TEST_F(SaveFileTest, ALargeSaveWritesInPiecesThenFlushesAndRenames)
{
    // Five full pieces of 65536 bytes and a rest of 10 make six writes, hence six W before the
    // single F, R and D.
    const std::string bytes = pattern(5 * 65536 + 10, 3);
    g_steps.clear();
    set_save_step_hook(note_step);
    bool ok = save_file(path("big.dat"), bytes.data(), bytes.size());
    // Removed before the assertion, so that a failure does not leave the hook set for later tests.
    set_save_step_hook(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(g_steps, "WWWWWWFRD");
    EXPECT_EQ(get("big.dat"), bytes);
}

// A process id that no process has now: a child's, after it has ended.
pid_t ended_process()
{
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // An ended child keeps its process id until it is waited for, so the wait must come before the
    // id can count as gone.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST_F(SaveFileTest, TemporariesOfEndedProcessesGoWithTheNextSave)
{
    // A temporary is named by the id of its process and a number: for process 4711 this one would
    // be .qsave-4711-7.
    const std::string dead = ".qsave-" + std::to_string(ended_process()) + "-7";
    const std::string mine = ".qsave-" + std::to_string(::getpid()) + "-99999";
    const std::string running = ".qsave-1-3"; // the first process never ends
    for (const std::string& name : {dead, mine, running})
        put(name, "left behind");
    // Names that only look like temporaries are somebody's files.
    const std::vector<std::string> others
        = {".qsave-", ".qsave-12", ".qsave-12-", ".qsave-1x-2", ".qsave-12-3.txt", "qsave-12-3"};
    // Each of these breaks the form in one way: no id, no number, a letter in the id, text after
    // the number, or no leading dot.
    for (const std::string& name : others)
        put(name, "user file");
    // The listing gives bare names and does not ask whether a process still runs; that is decided
    // when a save cleans up.
    auto listed = save_temporaries(m_dir.string());
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> all = {dead, mine, running};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(listed, all);

    // Saving any file into the folder does the cleaning, and only the ended process's temporary
    // may go.
    ASSERT_TRUE(save_file(path("a.dat"), "new", 3));
    listed = save_temporaries(m_dir.string());
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> kept = {mine, running};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listed, kept);
    for (const std::string& name : others)
        EXPECT_EQ(get(name), "user file") << name;
}

// The whole-file save itself, killed at each kind of step and at random
// times: the old bytes or the new, never a mixture.
TEST(SaveFileKilled, OldOrNewFileWhole)
{
    save_check::SavedKind kind;
    kind.file = "data.bin";
    kind.save = [](const std::string& folder, int version) {
        // The length changes with the version as well as the bytes: 300000, 301000 or 302000.
        const std::string bytes = pattern(300000 + size_t(version % 3) * 1000, version);
        return save_file(folder + "/data.bin", bytes.data(), bytes.size());
    };
    auto report = save_check::check_saves_survive_kills(kind, 24, 1234);
    EXPECT_EQ(report.killed_at_step, 12);
    // At least one kill must strike before the new file is in place, or the case of the kept old
    // file would go untested.
    EXPECT_GT(report.kept_old, 0);
    EXPECT_GT(report.steps, 6);
}

// The file lock between processes: a second process waits while the first
// holds it; the holder takes it again at once.
TEST_F(SaveFileTest, AFileLockHeldByAnotherProcessWaitsForItsEnd)
{
    const std::string target = path("settings.xml");
    // Over the first pipe the child reports that it has the lock; over the second it is told to
    // end.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        FileLock lock(target);
        char c = lock.held() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        // Leaves without running the destructor of the lock, so it is the end of the process that
        // frees it.
        _exit(0);
    }
    char c = 'n';
    // Blocks until the child has tried for the lock, so the waiter cannot get there first.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::atomic<bool> trying {false}, released {false}, taken_after_release {false};
    std::thread waiter([&] {
        trying = true;
        FileLock lock(target);
        FileLock again(target); // held by this process already: at once
        // Evaluated once both locks are taken. Had the first one not waited for the child,
        // released would still be false.
        taken_after_release = released && lock.held() && again.held();
    });
    while (!trying)
        std::this_thread::yield();
    // Must be set before the byte is sent: after that the child may end and the waiter get the
    // lock before the next statement here runs.
    released = true;
    (void)!write(release[1], "x", 1);
    waiter.join();
    EXPECT_TRUE(taken_after_release);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

} // namespace
} // namespace quil::platform
