// The reader program, two processes at a time: a second start hands its mode
// and argument to the running reader and ends, a sync start ends without a
// word, starts at the same moment make one reader, "/kill" ends the
// running one through its Exit command, and a background news start ends
// by itself.
#include "shell/reader_main.h"

#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The exit status of a child that ends by itself, -1 when a signal ended
// it, -2 when it cannot be waited for, -3 when it still ran after the wait's
// bound (it is then ended by force, so that the test fails instead of
// holding the run).
int finish(Child& child)
{
    int status = 0;
    pid_t ended = 0;
    if (!test::wait_until("the reader to end", [&] {
            ended = waitpid(child.pid, &status, WNOHANG);
            return ended != 0;
        })) {
        (void)kill(child.pid, SIGKILL);
        (void)waitpid(child.pid, &status, 0);
        child.pid = -1;
        return -3;
    }
    const bool waited = ended == child.pid;
    child.pid = -1;
    if (!waited)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts that a failed check left running are ended with the test.
struct Starts : std::vector<Child> {
    ~Starts()
    {
        for (Child& c : *this) {
            if (c.pid > 0) {
                (void)kill(c.pid, SIGKILL);
                (void)waitpid(c.pid, nullptr, 0);
            }
            if (c.out >= 0)
                close(c.out);
        }
    }
};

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

// Starts of the program at the same moment, each with its argument: one of
// them becomes the reader, the published one, and shows every start (its own
// and those handed over, in any order); the others end.
void expect_one_reader_of(const std::vector<std::string>& arguments, int32_t mode)
{
    Starts starts;
    for (const std::string& argument : arguments)
        starts.push_back(start_reader(
            argument.empty() ? std::vector<std::string> {} : std::vector<std::string> {argument},
            true));
    for (const Child& c : starts)
        ASSERT_GT(c.pid, 0);
    ASSERT_TRUE(wait_for_reader());
    platform::IpcPeer peer;
    ASSERT_EQ(platform::ipc_query_window(MAIN_WINDOW_CLASS, peer), platform::IpcResult::OK);
    auto running = std::find_if(
        starts.begin(), starts.end(), [&](const Child& c) { return c.pid == peer.process_id; });
    ASSERT_NE(running, starts.end()) << "the reader is none of the starts";
    for (Child& c : starts) {
        if (&c != &*running) {
            EXPECT_EQ(finish(c), 0) << "a start besides the reader still runs";
        }
    }
    std::vector<std::string> expected;
    for (const std::string& argument : arguments)
        expected.push_back("start mode " + std::to_string(mode) + ": " + argument);
    std::vector<std::string> shown = read_lines(running->out, arguments.size());
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
    Child kill = start_reader({"/kill"}, false);
    EXPECT_EQ(finish(kill), 0);
    EXPECT_EQ(finish(*running), 0);
    EXPECT_FALSE(platform::ipc_find_window(MAIN_WINDOW_CLASS));
}

TEST_F(ReaderProgram, TwoStartsAtOnceMakeOneReader)
{
    expect_one_reader_of({"", ""}, 0);
}

TEST_F(ReaderProgram, ManyStartsAtOnceMakeOneReaderThatShowsEveryBook)
{
    std::vector<std::string> books;
    for (int i = 0; i < 8; ++i) {
        books.push_back((m_folder / ("Book " + std::to_string(i) + ".quil")).string());
        std::ofstream(books.back()) << "a book";
    }
    expect_one_reader_of(books, 2);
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
