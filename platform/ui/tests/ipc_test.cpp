// Window messages between processes: records reach the published window on
// its own thread with exactly the bytes sent, one process claims a class at
// a time, a peer of another user is refused, damaged records of any length
// are answered with an error and never reach the window, and a process
// asked to end is ended by force only after its grace and never while it
// saves.
#include "platform/ui/ipc.h"

#include "platform/sys/save_file.h"

#include "platform/loop/event_loop.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;

// The class name that the tests claim, publish and send to. The socket's path is derived from it,
// so both ends must use the same one.
constexpr char CLASS[] = "QuilIpcTest";
constexpr uint32_t MSG_QUIT = WM_APP + 900;
constexpr uint32_t MSG_ECHO = WM_APP + 901;

// What the window heard. For WM_COPYDATA the procedure puts the record's dw_data into wparam and
// its bytes into data; lparam then stays a bare address, which the tests do not compare.
struct Received {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::string data;
};

// Guards g_received and the vector behind it: the window's thread appends while the test's thread
// reads, attaches and detaches.
std::mutex g_mutex;
std::vector<Received>* g_received = nullptr;

// Records what arrives and answers with a value computed from the input, so a sender can tell that
// the window's own result travelled back: the byte count plus 1000 for data, three times wparam
// for MSG_ECHO (14 gives 42).
intptr_t recording_proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // Must come before the range check below: MSG_QUIT lies above WM_APP and would otherwise be
    // recorded as a received message and not end the loop.
    if (m == MSG_QUIT) {
        post_quit_message(0);
        return 0;
    }
    if (m != WM_COPYDATA && m < WM_APP)
        return def_window_proc(w, m, wp, lp);
    Received r {m, wp, lp, {}};
    intptr_t result = 0;
    if (m == WM_COPYDATA) {
        auto* record = reinterpret_cast<const CopyDataStruct*>(lp);
        r.wparam = record->dw_data;
        // A record without bytes can carry a null pointer; data then stays empty and the answer is
        // 1000.
        if (record->lp_data)
            r.data.assign(static_cast<const char*>(record->lp_data), record->cb_data);
        result = intptr_t(record->cb_data) + 1000;
    } else if (m == MSG_ECHO) {
        result = intptr_t(wp) * 3;
    }
    // Taken only once the result is known, and needed even for the null check, because TearDown
    // clears the pointer under the same lock.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_received)
        g_received->push_back(r);
    return result;
}

// A window of the test class on a thread of its own, published under the
// class while it lives.
class PublishedWindow {
public:
    // Returns only after the window's thread has tried to claim and publish, so a test can look at
    // published() and start sending at once.
    explicit PublishedWindow(
        const char* class_name = CLASS, InstanceClaim::RemoteMessageFilter filter = nullptr)
    {
        // Held while the thread starts. The thread can take the mutex only when the wait below
        // releases it, so its notification cannot come before anyone waits.
        std::unique_lock<std::mutex> lock(m_mutex);
        // The window is created, pumped and destroyed on this one thread, because its messages are
        // dispatched by the loop of the thread that owns it.
        m_thread = std::thread([this, class_name, filter] {
            WindowClass cls;
            cls.name = "QuilIpcTestWindow";
            cls.proc = recording_proc;
            // The registration outlasts a single object: a later test in the same process finds
            // the class already there.
            if (!is_class_registered(cls.name))
                register_class(cls);
            WindowHandle w = create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_window = w;
                m_claimed = m_claim.claim(class_name);
                // Publishing needs a successful claim. Without one the claim's own error is kept
                // here, so published() alone tells which step failed.
                m_published = m_claimed == IpcResult::OK ? m_claim.publish(w, filter) : m_claimed;
                m_ready = true;
            }
            m_cv.notify_all();
            Message msg;
            // Ends at 0, the answer to the quit message, and also at a negative answer, so a
            // failing call cannot spin.
            while (get_message(msg, nullptr, 0, 0) > 0)
                dispatch_message(msg);
            // Withdrawn before the window goes, so that no sender can find the class while its
            // window is already destroyed.
            m_claim.withdraw();
            destroy_window(w);
        });
        m_cv.wait(lock, [this] { return m_ready; });
    }
    ~PublishedWindow()
    {
        // The window belongs to the other thread, so it is asked to end by a message. The join
        // then waits for the withdrawal and destruction, which still use this object's members.
        post_message(m_window, MSG_QUIT, 0, 0);
        m_thread.join();
    }
    IpcResult published() const { return m_published; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_ready = false;
    WindowHandle m_window = nullptr;
    InstanceClaim m_claim;
    IpcResult m_claimed = IpcResult::FAILED;
    IpcResult m_published = IpcResult::FAILED;
    std::thread m_thread;
};

// Gives each test a runtime folder of its own and an empty record. A PublishedWindow is a local of
// the test body, so its thread has ended before TearDown runs.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::scratch_path("ipc-runtime");
        fs::create_directories(m_folder);
        // Access for the owner alone is a condition for the folder's use: with group access the
        // socket's path moves to the fallback folder, as the last test shows.
        fs::permissions(m_folder, fs::perms::owner_all);
        m_env = std::make_unique<test::ScopedEnv>("XDG_RUNTIME_DIR", m_folder.c_str());
        std::lock_guard<std::mutex> lock(g_mutex);
        m_received.clear();
        g_received = &m_received;
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_received = nullptr;
        }
        // The filter holds for the whole process. A failed assertion can leave a test before its
        // own reset, and the next test would then find its peers refused.
        set_ipc_peer_uid_filter(nullptr);
        m_env.reset();
        fs::remove_all(m_folder);
    }
    // Hands out a copy taken under the lock, so the caller can look through it while the window's
    // thread goes on appending.
    std::vector<Received> received()
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        return m_received;
    }

    fs::path m_folder;
    // Held by pointer so that TearDown can end the changed environment before it removes the
    // folder the variable names.
    std::unique_ptr<test::ScopedEnv> m_env;
    std::vector<Received> m_received;
};

// Connects to the class's socket without the client's own checks and sends
// raw bytes; the reply's status word, or -1 when the connection closed first.
int64_t raw_exchange(const std::string& bytes, bool half_close = true)
{
    // Works on the bare socket to send what the client functions would not: damaged headers, wrong
    // lengths, or a request the client would itself have refused to make.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = ipc_socket_path(CLASS);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A failed connection gives -2, apart from -1 for a connection that was made and then closed
    // without a full reply.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -2;
    }
    // The window's end may close before taking every byte (a refused peer,
    // an overlong record): that must show as a closed connection, not kill
    // the test program with SIGPIPE.
    if (!bytes.empty())
        (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closing the sending side gives the reader an end of stream. A record cut short then ends
    // there, instead of leaving both ends waiting for the other.
    if (half_close)
        shutdown(fd, SHUT_WR);
    uint8_t reply[24];
    size_t got = 0;
    // A stream may deliver the reply in pieces, so reading goes on until all 24 bytes are there or
    // the connection ends.
    while (got < sizeof reply) {
        ssize_t n = read(fd, reply + got, sizeof reply - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    if (got < sizeof reply)
        return -1;
    // The status is the second little-endian word, bytes 4 to 7: 3, 0, 0, 0 gives 3. The cast
    // keeps the top byte out of the sign bit and makes the whole expression unsigned, so no status
    // can look like -1 or -2.
    return int64_t(reply[4] | reply[5] << 8 | reply[6] << 16 | uint32_t(reply[7]) << 24);
}

// Lowest byte first, whatever the machine's own order: 100 becomes 64 00 00 00 in hexadecimal.
std::string le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = char(v >> (8 * i));
    return s;
}

// The low half comes first, so the eight bytes are little-endian as a whole.
std::string le64(uint64_t v)
{
    return le32(uint32_t(v)) + le32(uint32_t(v >> 32));
}

// Builds the header alone: four words of 4 bytes and two of 8, 32 bytes in all. Data is appended
// by the caller, so the announced length can be made to disagree with what follows.
std::string request(uint32_t magic, uint32_t kind, uint32_t message, uint32_t length,
    uint64_t wparam, uint64_t lparam)
{
    return le32(magic) + le32(kind) + le32(message) + le32(length) + le64(wparam) + le64(lparam);
}

// The first word of a well-formed record. The tests keep a value of their own, so a change on the
// window's side alone makes the raw requests fail.
constexpr uint32_t MAGIC = 0x43504951;

// Sends five messages of different kinds and then compares the record with them in order. The
// first four calls return after the window has answered, so their order is fixed; the posted one
// comes last.
TEST_F(IpcTest, RecordsReachTheWindowWithExactlyTheBytesSent)
{
    PublishedWindow window;
    ASSERT_EQ(window.published(), IpcResult::OK);
    EXPECT_TRUE(ipc_find_window(CLASS));
    EXPECT_FALSE(ipc_find_window("NoSuchReaderClass"));

    struct stat st;
    // The socket file may be opened by its owner only, whatever the process's file mode mask is.
    ASSERT_EQ(stat(ipc_socket_path(CLASS).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Spaces, quotes and accented letters must pass unchanged. The length is given in bytes, two
    // for each UTF-16 unit.
    std::u16string argument = u"/home/reader/My \"Books\"/\u00e9t\u00e9.prc";
    // The explicit length keeps the zeros inside and at the end; built from the bare literal, the
    // string would stop after the first letter.
    std::string with_zeros("a\0b\0\0", 5);
    intptr_t result = 0;
    ASSERT_EQ(ipc_send_copy_data(CLASS, 2, argument.data(), uint32_t(argument.size() * 2), result),
        IpcResult::OK);
    EXPECT_EQ(result, intptr_t(argument.size() * 2) + 1000);
    ASSERT_EQ(ipc_send_copy_data(CLASS, 3, nullptr, 0, result), IpcResult::OK);
    EXPECT_EQ(result, 1000);
    ASSERT_EQ(ipc_send_copy_data(CLASS, 666, with_zeros.data(), 5, result), IpcResult::OK);
    ASSERT_EQ(ipc_send_message(CLASS, MSG_ECHO, 14, -5, result), IpcResult::OK);
    EXPECT_EQ(result, 42);
    ASSERT_EQ(ipc_post_message(CLASS, WM_APP + 1005, 10, 4), IpcResult::OK);
    // The posted message is queued, not yet handled: it is waited for.
    std::vector<Received> got;
    // Waits up to about a second, 500 turns of 2 ms, and stops as soon as the fifth message is
    // there.
    for (int i = 0; i < 500 && got.size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        got = received();
    }
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].wparam, 2u);
    EXPECT_EQ(got[0].data,
        std::string(reinterpret_cast<const char*>(argument.data()), argument.size() * 2));
    EXPECT_EQ(got[1].wparam, 3u);
    EXPECT_EQ(got[1].data, "");
    EXPECT_EQ(got[2].data, with_zeros);
    EXPECT_EQ(got[3].message, MSG_ECHO);
    // A negative lparam must survive the trip through the record's 64-bit field with its sign.
    EXPECT_EQ(got[3].lparam, -5);
    EXPECT_EQ(got[4].message, WM_APP + 1005);
    EXPECT_EQ(got[4].wparam, 10u);
    EXPECT_EQ(got[4].lparam, 4);

    // One byte over the limit is enough for a refusal. The record was compared before this, so the
    // test looks only at the result code.
    std::string too_long(IPC_MAX_DATA + 1, 'x');
    EXPECT_EQ(ipc_send_copy_data(CLASS, 2, too_long.data(), uint32_t(too_long.size()), result),
        IpcResult::TOO_LONG);
}

TEST_F(IpcTest, OneProcessClaimsAClassAtATime)
{
    // Two claims in one process exclude each other just as claims of two processes do, so the
    // first half needs no child.
    InstanceClaim first, second;
    ASSERT_EQ(first.claim(CLASS), IpcResult::OK);
    EXPECT_EQ(second.claim(CLASS), IpcResult::CLAIMED);
    // Claimed but not published yet: nothing answers.
    EXPECT_FALSE(ipc_find_window(CLASS));
    intptr_t result = 0;
    EXPECT_EQ(ipc_send_copy_data(CLASS, 0, nullptr, 0, result), IpcResult::NO_WINDOW);
    first.withdraw();
    EXPECT_EQ(second.claim(CLASS), IpcResult::OK);

    // A claim in another process counts the same, and ends with it.
    second.withdraw();
    // The pipe makes the parent wait until the child has tried its claim; without it the parent
    // could claim first and the test would depend on timing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        InstanceClaim mine;
        char c = mine.claim(CLASS) == IpcResult::OK ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        // Keeps the claim until the parent kills the process. SIGKILL runs no destructor, so the
        // claim has to end with the process itself.
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(first.claim(CLASS), IpcResult::CLAIMED);
    kill(child, SIGKILL);
    // Waits for the child's end before claiming again; kill alone only sends the signal, and the
    // claim might still be held.
    waitpid(child, nullptr, 0);
    EXPECT_EQ(first.claim(CLASS), IpcResult::OK);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(IpcTest, APeerOfAnotherUserIsRefused)
{
    PublishedWindow window;
    ASSERT_EQ(window.published(), IpcResult::OK);
    // Both ends run in this process under one user. Shifting the reported user id by one makes
    // each end see the other as a stranger.
    set_ipc_peer_uid_filter([](uint32_t uid) { return uid + 1; });
    // The window's end refuses the caller (a raw caller skips its own check)...
    EXPECT_EQ(raw_exchange(request(MAGIC, 1, 0, 0, 2, 0)), 1);
    // ...and a caller refuses to talk to a window that is not its user's.
    intptr_t result = 0;
    EXPECT_EQ(ipc_send_copy_data(CLASS, 2, "x", 1, result), IpcResult::REFUSED);
    EXPECT_FALSE(ipc_find_window(CLASS));
    // Neither the raw request nor the client's call may have got as far as the window procedure.
    EXPECT_TRUE(received().empty());
    set_ipc_peer_uid_filter(nullptr);
    EXPECT_TRUE(ipc_find_window(CLASS));
}

TEST_F(IpcTest, OnlyTheMessagesTheWindowTakesFromOthersArrive)
{
    // Lets through a single combination, MSG_ECHO with wparam 2, so a refusal can come from the
    // message or from its parameter.
    PublishedWindow window(CLASS,
        [](uint32_t message, uintptr_t wparam) { return message == MSG_ECHO && wparam == 2; });
    ASSERT_EQ(window.published(), IpcResult::OK);
    intptr_t result = 0;
    EXPECT_EQ(ipc_send_message(CLASS, MSG_ECHO, 2, 0, result), IpcResult::OK);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(ipc_send_message(CLASS, MSG_ECHO, 3, 0, result), IpcResult::REFUSED);
    EXPECT_EQ(ipc_post_message(CLASS, WM_APP + 24, 0x1234, 0), IpcResult::REFUSED);
    // Records and questions are not messages of the window's own.
    EXPECT_EQ(ipc_send_copy_data(CLASS, 2, "ab", 2, result), IpcResult::OK);
    EXPECT_TRUE(ipc_find_window(CLASS));
    // The accepted echo and the copied data. Refused messages are not recorded, and looking for
    // the window does not reach its procedure.
    EXPECT_EQ(received().size(), 2u);
}

// Uses one window for all the damaged records, so each must also leave it able to answer the next.
TEST_F(IpcTest, DamagedRecordsGetAnErrorAndNeverReachTheWindow)
{
    PublishedWindow window;
    ASSERT_EQ(window.published(), IpcResult::OK);
    struct Case {
        const char* label;
        std::string bytes;
        int64_t status; // -1: closed without a reply
    };
    // Three outcomes: 2 for a complete header with a wrong field, 3 for an announced length over
    // the limit, -1 where the stream ends before the header or the data is complete. An excessive
    // length is answered from the header alone, with no data sent. The random bytes number 36,
    // more than a header, so they are judged and not taken for a short record.
    const Case cases[] = {
        {"nothing", "", -1},
        {"three bytes", "QIP", -1},
        {"header cut short", request(MAGIC, 1, 0, 0, 2, 0).substr(0, 31), -1},
        {"wrong magic", request(0x12345678, 1, 0, 0, 2, 0), 2},
        {"unknown kind", request(MAGIC, 9, 0, 0, 2, 0), 2},
        {"kind zero", request(MAGIC, 0, 0, 0, 2, 0), 2},
        {"a message with data", request(MAGIC, 2, WM_APP, 4, 0, 0) + "abcd", 2},
        {"length over the limit", request(MAGIC, 1, 0, IPC_MAX_DATA + 1, 2, 0), 3},
        {"length of everything", request(MAGIC, 1, 0, 0xFFFFFFFFu, 2, 0), 3},
        {"data cut short", request(MAGIC, 1, 0, 100, 2, 0) + std::string(10, 'x'), -1},
        {"random bytes", std::string("\xff\x00\x13\x37garbage-garbage-garbage-garbage!", 36), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(raw_exchange(c.bytes), c.status) << c.label;
    EXPECT_TRUE(received().empty());
    // More data than announced: only the announced bytes are taken.
    EXPECT_EQ(raw_exchange(request(MAGIC, 1, 0, 2, 3, 0) + "abcdef"), 0);
    intptr_t result = 0;
    // An ordinary record after all of this shows that the window still serves, and that the
    // surplus bytes of the previous connection did not leak into this one.
    EXPECT_EQ(ipc_send_copy_data(CLASS, 0, "ok", 2, result), IpcResult::OK);
    std::vector<Received> got = received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].data, "ab");
    EXPECT_EQ(got[1].data, "ok");
}

// A child that publishes a window and, on the exit message, ends at once,
// ignores it, or first finishes a save that takes a while.
enum class ChildExit { AT_ONCE, NEVER, AFTER_SAVING, AFTER_SAVING_A_FILE };

constexpr uint32_t MSG_EXIT = WM_APP + 902;
// Set in the child after the fork, so the parent's copy keeps its initial value and the cases do
// not influence each other.
ChildExit g_child_exit = ChildExit::AT_ONCE;
const char* g_saved_marker = nullptr;

// Handles MSG_EXIT as g_child_exit says. For NEVER no branch applies: the message is answered with
// 0 and the loop runs on, until the process is ended by force.
intptr_t child_proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == MSG_EXIT) {
        if (g_child_exit == ChildExit::AT_ONCE)
            post_quit_message(0);
        if (g_child_exit == ChildExit::AFTER_SAVING) {
            // Lives to the end of the block, so it covers the pause, the writing of the marker and
            // the quit message.
            SavingScope saving;
            // Longer than the test's 100 and 300 ms and well below its 10000. The marker is
            // written after the pause, so it exists only if the process was left alone while
            // saving.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            std::ofstream(g_saved_marker) << "saved";
            post_quit_message(0);
        }
        if (g_child_exit == ChildExit::AFTER_SAVING_A_FILE) {
            // A file saved through the save helper alone holds the wait too.
            SaveFile save;
            const bool begun = save.begin(g_saved_marker) && save.write("saved", 5);
            // The pause lies between begin and commit, while the save is open; the marker is
            // looked for after the process has ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (begun)
                (void)save.commit(); // the marker is what the test reads
            post_quit_message(0);
        }
        return 0;
    }
    return def_window_proc(w, m, wp, lp);
}

// Forks a child that publishes a window under CLASS, and gives its process id once the window can
// be found. A child that could not claim or publish gives -1.
pid_t start_child(ChildExit how, const std::string& marker)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        g_child_exit = how;
        g_saved_marker = marker.c_str();
        WindowClass cls;
        cls.name = "QuilIpcChild";
        cls.proc = child_proc;
        register_class(cls);
        WindowHandle w = create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
        InstanceClaim claim;
        // The claim has to come first; publishing is tried only when it succeeded, and 'y' stands
        // for both.
        char c
            = claim.claim(CLASS) == IpcResult::OK && claim.publish(w) == IpcResult::OK ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        Message msg;
        while (get_message(msg, nullptr, 0, 0) > 0)
            dispatch_message(msg);
        // Leaves without the parent's cleanup: an ordinary exit would run the exit handlers and
        // static destructors copied by the fork.
        _exit(0);
    }
    char c = 0;
    // Blocks until the child reports, so the caller never asks a window to end that is not yet
    // published.
    bool ok = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    close(ready[1]);
    return ok ? pid : -1;
}

// Runs one child per way of ending and looks at how the process died, at its marker and at whether
// the class is free afterwards.
TEST_F(IpcTest, EndingAProcessWaitsForItAndNeverCutsASaveShort)
{
    const KillTiming quick {100, 300, 10000};
    struct Case {
        const char* label;
        ChildExit how;
        bool signalled; // ended by force
    };
    const Case cases[] = {
        {"leaves when asked", ChildExit::AT_ONCE, false},
        {"ignores the request", ChildExit::NEVER, true},
        {"saves first", ChildExit::AFTER_SAVING, false},
        {"saves a file first", ChildExit::AFTER_SAVING_A_FILE, false},
    };
    for (const Case& c : cases) {
        std::string marker = (m_folder / "saved").string();
        // The marker of an earlier case would pass for this child's, so it is removed before the
        // child starts.
        fs::remove(marker);
        pid_t child = start_child(c.how, marker);
        ASSERT_GT(child, 0) << c.label;
        EXPECT_TRUE(ipc_end_window_process(CLASS, MSG_EXIT, 0, 0, quick)) << c.label;
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child) << c.label;
        // Tells death by a signal from the child's own _exit. The call above answers true in both
        // cases, so only the wait status shows whether force was used.
        EXPECT_EQ(WIFSIGNALED(status), c.signalled) << c.label;
        if (c.how == ChildExit::AFTER_SAVING || c.how == ChildExit::AFTER_SAVING_A_FILE) {
            EXPECT_TRUE(fs::exists(marker)) << c.label;
        }
        EXPECT_FALSE(ipc_find_window(CLASS)) << c.label;
    }
    // Nothing published: nothing to end.
    EXPECT_TRUE(ipc_end_window_process(CLASS, MSG_EXIT, 0, 0, quick));
}

TEST_F(IpcTest, ARuntimeFolderOthersCanEnterIsNotUsed)
{
    // Group read and entry are added to the owner's rights, which gives mode 0750.
    fs::permissions(m_folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The fallback folder of the user's own is used instead.
    std::string path = ipc_socket_path(CLASS);
    // A search from the end limited to position 0 is a test for a prefix: it gives 0 when the path
    // begins so and npos otherwise.
    EXPECT_EQ(path.rfind(m_folder.string(), 0), std::string::npos) << path;
    EXPECT_EQ(path.rfind("/tmp/quillstone-", 0), 0u) << path;
}

} // namespace
} // namespace quil::platform
