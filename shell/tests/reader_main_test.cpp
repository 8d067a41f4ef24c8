// The start-up sequence with a fake application object and shell
// registration: the switches reach the registration and exit, a foreign .prc
// file is redirected without a window, the first start builds and runs the
// frame with its mode, a start whose window fails hands over or ends, and a
// start that meets another start's claim or a reader on its way out waits
// and becomes the reader once they are gone.
#include "shell/reader_main.h"

#include "platform/loop/event_loop.h"
#include "platform/sys/temp_sys.h"
#include "shell/command_line.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

struct Log {
    std::vector<std::string> calls;
};

class FakeShell : public ShellIntegration {
public:
    explicit FakeShell(Log& log)
        : m_log(log)
    {
    }
    void register_shell_integration(bool silent) override
    {
        m_log.calls.push_back(silent ? "register silent" : "register");
    }
    void unregister_shell_integration() override { m_log.calls.push_back("unregister"); }
    void redirect_to_previous_handler(const String&) override { m_log.calls.push_back("redirect"); }

private:
    Log& m_log;
};

class FakeFrame : public ApplicationFrame {
public:
    FakeFrame(Log& log, bool creates)
        : m_log(log)
        , m_creates(creates)
    {
        m_log.calls.push_back("frame");
    }
    ~FakeFrame() override { m_log.calls.push_back("frame deleted"); }
    void set_start_mode(int32_t mode, const String&) override
    {
        m_log.calls.push_back("mode " + std::to_string(mode));
    }
    bool create_window() override
    {
        m_log.calls.push_back(m_creates ? "window" : "no window");
        return m_creates;
    }
    platform::WindowHandle window() const override { return nullptr; }
    void run_message_loop() override
    {
        // While the loop runs the class is claimed: a second start cannot
        // become the first.
        platform::InstanceClaim other;
        m_log.calls.push_back(other.claim(MAIN_WINDOW_CLASS) == platform::IpcResult::CLAIMED
                ? "loop (claimed)"
                : "loop (unclaimed)");
    }

private:
    Log& m_log;
    bool m_creates;
};

class StartSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("start-sequence");
        fs::create_directories(m_folder / "run");
        fs::permissions(m_folder / "run", fs::perms::owner_all);
        m_env = std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", (m_folder / "run").c_str());
    }
    void TearDown() override
    {
        m_env.reset();
        fs::remove_all(m_folder);
    }
    std::vector<std::string> run(
        const std::u16string& argument, bool creates = true, uint32_t claimed_wait_ms = 50)
    {
        Log log;
        FakeShell shell(log);
        StartUp start;
        start.shell = &shell;
        start.make_frame = [&] { return std::make_unique<FakeFrame>(log, creates); };
        start.retry_wait_ms = 1;
        start.claimed_wait_ms = claimed_wait_ms;
        start.kill_timing = {10, 10, 10};
        EXPECT_EQ(reader_main(u"reader " + argument, start), 0);
        return log.calls;
    }
    fs::path m_folder;
    std::unique_ptr<test::ScopedEnv> m_env;
};

using Calls = std::vector<std::string>;

TEST_F(StartSequence, SwitchesDoTheirWorkAndExit)
{
    EXPECT_EQ(run(u"/register"), Calls {"register"});
    EXPECT_EQ(run(u"/UNREGSERVER"), Calls {"unregister"});
    // Nothing runs: nothing to end, and no window is made.
    EXPECT_EQ(run(u"/kill"), Calls {});
}

TEST_F(StartSequence, AForeignPrcFileIsRedirectedWithoutAWindow)
{
    test::PdbImage foreign = test::palmdoc_document("not ours", false);
    foreign.creator = "Othr";
    fs::path path = m_folder / "other.prc";
    test::Bytes bytes = foreign.build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string p = path.string();
    EXPECT_EQ(run(std::u16string(p.begin(), p.end())), Calls {"redirect"});
}

TEST_F(StartSequence, TheFirstStartRunsTheFrameWithItsMode)
{
    EXPECT_EQ(run(u"/updatenews"),
        (Calls {
            "register silent", "frame", "mode 3", "window", "loop (claimed)", "frame deleted"}));
    EXPECT_EQ(run(u"/sync Pocket"),
        (Calls {
            "register silent", "frame", "mode 1", "window", "loop (claimed)", "frame deleted"}));
    EXPECT_EQ(run(u""),
        (Calls {
            "register silent", "frame", "mode 0", "window", "loop (claimed)", "frame deleted"}));
}

TEST_F(StartSequence, AWindowThatCannotBeMadeEndsTheStart)
{
    EXPECT_EQ(run(u"", false),
        (Calls {"register silent", "frame", "mode 0", "no window", "frame deleted"}));
}

TEST_F(StartSequence, AStartWhileAnotherClaimsTheClassMakesNoFrame)
{
    platform::InstanceClaim other;
    ASSERT_EQ(other.claim(MAIN_WINDOW_CLASS), platform::IpcResult::OK);
    // Its window never shows: the start gives up and ends.
    EXPECT_EQ(run(u"/updatenews"), Calls {});
}

// The sequence of a first start of mode 3 that runs its frame.
const Calls FIRST_NEWS_START
    = {"register silent", "frame", "mode 3", "window", "loop (claimed)", "frame deleted"};

TEST_F(StartSequence, AStartWhoseClaimantEndsWithoutAWindowBecomesTheReader)
{
    // Another start holds the claim a while, then fails to make its window.
    platform::InstanceClaim other;
    ASSERT_EQ(other.claim(MAIN_WINDOW_CLASS), platform::IpcResult::OK);
    std::thread failing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.withdraw();
    });
    const Calls calls = run(u"/updatenews", true, uint32_t(test::WAIT_BOUND.count()));
    failing.join();
    EXPECT_EQ(calls, FIRST_NEWS_START);
}

// A reader on its way out, on a thread of its own: its window is still
// published but takes no start (it answers as a closing window does); once
// it has turned one away it gives up its claim and ends.
class ClosingReader {
public:
    ClosingReader()
        : m_thread([this] { run(); })
    {
    }
    ~ClosingReader() { m_thread.join(); }
    // Whether its window is published; waits until it is or has failed.
    bool published() { return m_published.get_future().get(); }
    int turned_away() const { return m_turned_away.load(); }

private:
    static constexpr uint32_t GIVE_UP = platform::WM_APP + 1;
    static intptr_t proc(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
    {
        auto* self = reinterpret_cast<ClosingReader*>(platform::window_user_data(w));
        if (self && m == platform::WM_COPYDATA) {
            ++self->m_turned_away;
            (void)platform::post_message(w, GIVE_UP, 0, 0);
            return 0;
        }
        if (self && m == GIVE_UP) {
            self->m_claim.withdraw();
            platform::post_quit_message(0);
            return 0;
        }
        return platform::def_window_proc(w, m, wp, lp);
    }
    void run()
    {
        platform::WindowClass cls;
        cls.name = "QuilClosingReader";
        cls.proc = proc;
        (void)platform::register_class(cls);
        platform::WindowHandle window
            = platform::create_window("QuilClosingReader", "", 0, 0, 0, 0, 0, nullptr, nullptr);
        platform::set_window_user_data(window, reinterpret_cast<intptr_t>(this));
        const bool up = window && m_claim.claim(MAIN_WINDOW_CLASS) == platform::IpcResult::OK
            && m_claim.publish(window) == platform::IpcResult::OK;
        m_published.set_value(up);
        platform::Message msg;
        while (up && platform::get_message(msg, nullptr, 0, 0) > 0)
            (void)platform::dispatch_message(msg);
        m_claim.withdraw();
        if (window)
            platform::destroy_window(window);
    }

    platform::InstanceClaim m_claim;
    std::promise<bool> m_published;
    std::atomic<int> m_turned_away {0};
    std::thread m_thread;
};

TEST_F(StartSequence, AStartThatMeetsAReaderOnItsWayOutBecomesTheNextReader)
{
    ClosingReader closing;
    ASSERT_TRUE(closing.published());
    EXPECT_EQ(run(u"/updatenews", true, uint32_t(test::WAIT_BOUND.count())), FIRST_NEWS_START);
    EXPECT_EQ(closing.turned_away(), 1);
}

// The temporary files of an earlier run go when a reader starts as the
// first instance, and only then: a start that finds a reader leaves the
// running reader's files alone.
TEST_F(StartSequence, OnlyTheFirstInstanceClearsTheTemporaryFiles)
{
    fs::create_directories(m_folder / "tmp");
    test::ScopedEnv tmp("TMPDIR", (m_folder / "tmp").c_str());
    std::string own = platform::user_temp_folder_path();
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(own.rfind((m_folder / "tmp").string(), 0), 0u) << own;
    std::ofstream(own + "qsx1A.tmp") << "in use";
    std::ofstream(own + "other.tmp") << "not ours";

    platform::InstanceClaim other;
    ASSERT_EQ(other.claim(MAIN_WINDOW_CLASS), platform::IpcResult::OK);
    EXPECT_EQ(run(u""), Calls {});
    EXPECT_TRUE(fs::exists(own + "qsx1A.tmp"));
    other.withdraw();

    EXPECT_EQ(run(u"").front(), "register silent");
    EXPECT_FALSE(fs::exists(own + "qsx1A.tmp"));
    EXPECT_TRUE(fs::exists(own + "other.tmp"));
}

} // namespace
} // namespace quil
