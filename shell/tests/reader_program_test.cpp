// The reader program, two processes at a time: a second start hands its mode
// and argument to the running reader and ends, a sync start ends without a
// word, two starts at the same moment make one reader, "/kill" ends the
// running one through its Exit command, and a background news start ends
// by itself.
#include "shell/reader_main.h"

#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace quil {
namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
};

Child start_reader(const std::vector<std::string>& args, bool capture,
    const std::string& folder = {}, const std::string& errors = "/dev/null")
{
    std::vector<std::string> argv_texts = {QUIL_READER_PROGRAM};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_texts)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (capture && pipe2(pipe_fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(
        &actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0)
        close(pipe_fds[1]);
    child.out = pipe_fds[0];
    return child;
}

// The exit status of a child that ends by itself, -1 when it was killed.
int finish(Child& child)
{
    int status = 0;
    if (waitpid(child.pid, &status, 0) != child.pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lines of a child's output until it has given n (or the wait's bound passed).
std::vector<std::string> read_lines(int fd, size_t n)
{
    std::vector<std::string> lines;
    std::string partial;
    auto until = std::chrono::steady_clock::now() + test::WAIT_BOUND;
    while (lines.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd pfd {fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n') {
            lines.push_back(partial);
            partial.clear();
        } else {
            partial += c;
        }
    }
    return lines;
}

::testing::AssertionResult wait_for_reader()
{
    return test::wait_until("the reader's main window to answer",
        [] { return platform::ipc_find_window(MAIN_WINDOW_CLASS); });
}

class ReaderProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("reader-program");
        fs::create_directories(m_folder / "run");
        fs::permissions(m_folder / "run", fs::perms::owner_all);
        m_runtime
            = std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", (m_folder / "run").c_str());
        m_data = std::make_unique<test::ScopedEnv>("XDG_DATA_HOME", (m_folder / "data").c_str());
        // The reader's window stays in memory, whatever display the tests see.
        m_display = std::make_unique<test::ScopedEnv>("QUIL_DISPLAY", "headless");
    }
    void TearDown() override
    {
        m_runtime.reset();
        m_data.reset();
        m_display.reset();
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_runtime, m_data, m_display;
};

TEST_F(ReaderProgram, ASecondStartHandsOverAndEnds)
{
    std::string book = (m_folder / "My Book.quil").string();
    std::ofstream(book) << "a book";
    Child first = start_reader({}, true);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for_reader());
    EXPECT_EQ(read_lines(first.out, 1), std::vector<std::string> {"start mode 0: "});

    Child second = start_reader({book}, false);
    EXPECT_EQ(finish(second), 0);
    Child news = start_reader({"/UpdateNews"}, false);
    EXPECT_EQ(finish(news), 0);
    Child sync = start_reader({"/sync", "Pocket"}, false);
    EXPECT_EQ(finish(sync), 0);
    Child quoted = start_reader({"\"" + book + "\""}, false);
    EXPECT_EQ(finish(quoted), 0);
    // A book named from the start's own folder goes over with its folder.
    Child relative = start_reader({"My Book.quil"}, false, m_folder.string());
    EXPECT_EQ(finish(relative), 0);
    EXPECT_EQ(read_lines(first.out, 4),
        (std::vector<std::string> {"start mode 2: " + book, "start mode 3: /UpdateNews",
            "start mode 2: " + book, "start mode 2: " + book}));

    Child kill = start_reader({"/kill"}, false);
    EXPECT_EQ(finish(kill), 0);
    EXPECT_EQ(finish(first), 0) << "ended through its Exit command, not by force";
    // Nothing else arrived: the sync start said nothing.
    EXPECT_TRUE(read_lines(first.out, 1).empty());
    close(first.out);
    EXPECT_FALSE(platform::ipc_find_window(MAIN_WINDOW_CLASS));
}

TEST_F(ReaderProgram, AStartNamingABookThatIsNotThereStartsAsOneNamingNone)
{
    const std::string errors = (m_folder / "errors.txt").string();
    const std::string gone = (m_folder / "Gone.prc").string();
    Child first = start_reader({gone}, true, {}, errors);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(wait_for_reader());
    EXPECT_EQ(read_lines(first.out, 1), std::vector<std::string> {"start mode 0: " + gone});

    Child kill = start_reader({"/kill"}, false);
    EXPECT_EQ(finish(kill), 0);
    EXPECT_EQ(finish(first), 0);
    close(first.out);
    // The start path shows no error of its own.
    std::ifstream in(errors);
    for (std::string line; std::getline(in, line);)
        EXPECT_NE(line.rfind("reader: ", 0), 0u) << line;
}

TEST_F(ReaderProgram, TwoStartsAtOnceMakeOneReader)
{
    Child a = start_reader({}, true);
    Child b = start_reader({}, true);
    ASSERT_GT(a.pid, 0);
    ASSERT_GT(b.pid, 0);
    ASSERT_TRUE(wait_for_reader());
    // One of them runs and reports both starts; the other has ended.
    pollfd fds[2] = {{a.out, POLLIN, 0}, {b.out, POLLIN, 0}};
    ASSERT_GT(poll(fds, 2, 10000), 0);
    Child& running = (fds[0].revents & POLLIN) ? a : b;
    Child& other = &running == &a ? b : a;
    EXPECT_EQ(finish(other), 0);
    EXPECT_EQ(read_lines(running.out, 2),
        (std::vector<std::string> {"start mode 0: ", "start mode 0: "}));
    Child kill = start_reader({"/kill"}, false);
    EXPECT_EQ(finish(kill), 0);
    EXPECT_EQ(finish(running), 0);
    close(a.out);
    close(b.out);
}

TEST_F(ReaderProgram, ABackgroundNewsStartEndsAfterItsUpdate)
{
    // Without subscriptions to update, the hidden reader of "/updatenews"
    // ends as soon as its start action has finished.
    Child news = start_reader({"/updatenews"}, true);
    ASSERT_GT(news.pid, 0);
    EXPECT_EQ(read_lines(news.out, 1), std::vector<std::string> {"start mode 3: /updatenews"});
    EXPECT_EQ(finish(news), 0);
    close(news.out);
    EXPECT_FALSE(platform::ipc_find_window(MAIN_WINDOW_CLASS));
}

} // namespace
} // namespace quil
