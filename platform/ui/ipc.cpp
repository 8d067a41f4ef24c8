// Window messages between processes over per-user Unix sockets: the runtime
// folder, the claim (a lock file held with flock), the listener thread that
// delivers requests to the published window, and the calling side.
#include "platform/ui/ipc.h"

#include "platform/sys/save_file.h"

#include "platform/loop/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quil::platform {

namespace {

// Lets one process claim a class name and others of the same user reach its window. claim() takes
// a file lock, publish() binds a socket and starts a listener thread, and withdraw() undoes both.
// On the calling side call() makes one connection per request, sends a fixed head and optional
// data, and reads one fixed reply; the ipc_ functions wrap it. Both ends derive the socket's path
// from the class name and check the other's user id. The State is shared by claim and listener,
// with a mutex around its stopping and delivering flags.
constexpr uint32_t IPC_MAGIC = 0x43504951; // "QIPC" little-endian
// Magic, kind, message and length at 4 bytes each, then wparam and lparam at 8: 16 + 16 = 32.
constexpr size_t REQUEST_BYTES = 32;
// Magic and status (4 each), result (8), process id and flags (4 each). Both ends must agree on
// these offsets.
constexpr size_t REPLY_BYTES = 24;
// A peer that stops half-way through a record is given up after this.
constexpr int TRANSFER_TIMEOUT_MS = 5000;
// How long a caller waits for a window procedure to answer.
constexpr int ANSWER_TIMEOUT_MS = 30000;
constexpr int LISTEN_BACKLOG = 16;
constexpr uint32_t SAVING_FLAG = 1;

// Sent over the socket, so the numbers must stay the same between processes. answer() checks the
// range from the first to the last kind, which also rejects 0; a new kind at the end must move
// that bound.
enum RequestKind : uint32_t {
    REQUEST_COPY_DATA = 1,
    REQUEST_SEND = 2,
    REQUEST_POST = 3,
    REQUEST_QUERY = 4,
};

enum ReplyStatus : uint32_t {
    REPLY_OK = 0,
    REPLY_REFUSED = 1,
    REPLY_MALFORMED = 2,
    REPLY_TOO_LONG = 3,
};

// Atomic because the listener thread reads it while another thread may set it. Null means the
// kernel's user id is used as it is.
std::atomic<PeerUidFilter> g_uid_filter {nullptr};

// A handle on a process that keeps naming it after it ends (the id alone may
// come to mean another process).
int open_process(int32_t pid)
{
    // Gives -1 on failure. poll() reports the handle readable once the process has ended, which
    // ipc_end_window_process() waits on.
    return int(syscall(SYS_pidfd_open, pid, 0));
}

bool kill_process(int process)
{
    return syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0) == 0;
}

// These four helpers fix the byte order as little-endian whatever the machine's own: IPC_MAGIC
// goes out as 51 49 50 43.
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    return v;
}

uint64_t get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

struct Request {
    uint32_t kind = 0;
    uint32_t message = 0;
    uint32_t length = 0;
    uint64_t wparam = 0;
    uint64_t lparam = 0;
};

struct Reply {
    uint32_t status = REPLY_OK;
    int64_t result = 0;
    int32_t process_id = 0;
    uint32_t flags = 0;
};

// A folder only this user can enter, or false.
bool private_folder(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link to a folder fails the directory test.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & 077) == 0;
}

// Takes XDG_RUNTIME_DIR only when it is absolute and private, else a folder under /tmp. An
// existing fallback folder is accepted from mkdir but must still pass private_folder(). Claimant
// and caller each work this out from their own environment and meet only when both arrive at the
// same folder.
std::string runtime_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && private_folder(runtime))
        return runtime;
    std::string fallback = "/tmp/quillstone-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string();
    return private_folder(fallback) ? fallback : std::string();
}

// The class name as a file name: letters, digits, '.', '-' and '_' kept.
std::string file_stem(const char* class_name)
{
    std::string stem;
    for (const char* p = class_name; p && *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.';
        stem += plain ? c : '_';
    }
    // An empty or null class name becomes "class" and ".x" becomes "class.x", so the name is never
    // empty, hidden or "..".
    if (stem.empty() || stem[0] == '.')
        stem.insert(0, "class");
    return stem;
}

std::string class_path(const char* class_name, const char* suffix)
{
    std::string folder = runtime_folder();
    if (folder.empty())
        return std::string();
    std::string path = folder + "/" + file_stem(class_name) + suffix;
    // The strict comparison leaves room for the terminating null, so the memcpy of size() + 1
    // bytes into sun_path in publish() and call() cannot overrun.
    return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

// Asks the kernel who is at the other end, then lets the filter, if set, replace the user id. A
// failure gives uint32_t(-1), which matches no real user, and leaves pid untouched.
uint32_t peer_uid(int fd, int32_t* pid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return uint32_t(-1);
    if (pid)
        *pid = cred.pid;
    PeerUidFilter filter = g_uid_filter.load();
    return filter ? filter(cred.uid) : cred.uid;
}

int64_t now_ms()
{
    // A steady clock, so setting the system time neither shortens nor stretches a deadline.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads or writes exactly n bytes before the deadline.
bool transfer(int fd, void* buffer, size_t n, bool reading, int64_t deadline)
{
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        // Worked out anew each round: the deadline covers the whole transfer, and a peer that
        // trickles single bytes cannot extend it.
        int64_t left = deadline - now_ms();
        if (left <= 0)
            return false;
        pollfd pfd {fd, short(reading ? POLLIN : POLLOUT), 0};
        int ready = poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process.
        ssize_t done = reading ? recv(fd, p, n, 0) : send(fd, p, n, MSG_NOSIGNAL);
        if (done < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A recv of 0 means the peer closed before all n bytes came.
        if (done <= 0)
            return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

bool write_reply(int fd, const Reply& reply)
{
    uint8_t bytes[REPLY_BYTES] = {};
    put32(bytes, IPC_MAGIC);
    put32(bytes + 4, reply.status);
    put64(bytes + 8, uint64_t(reply.result));
    put32(bytes + 16, uint32_t(reply.process_id));
    put32(bytes + 20, reply.flags);
    return transfer(fd, bytes, sizeof bytes, false, now_ms() + TRANSFER_TIMEOUT_MS);
}

// Owns one descriptor and closes it on every way out of a function; -1 stands for none. It cannot
// be copied, since two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it from then on.
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace

// What the claim and its listener thread share. The thread holds its own shared_ptr, so the State
// outlives an InstanceClaim that withdraws while a message is being delivered.
struct InstanceClaim::State {
    std::mutex mutex;
    bool stopping = false;
    bool delivering = false;
    WindowHandle window = nullptr;
    InstanceClaim::RemoteMessageFilter filter = nullptr;
    int lock_fd = -1;
    int listen_fd = -1;
    int wake_fd = -1;
    std::string socket_path;
    std::thread listener;

    // Runs when the last holder lets go, which may be the detached listener. A lock_fd already
    // closed by withdraw() is -1 and is skipped.
    ~State()
    {
        for (int fd : {listen_fd, wake_fd, lock_fd})
            if (fd >= 0)
                close(fd);
    }

    void serve();
    void answer(int fd);
};

// The listener thread's loop. It answers one connection at a time, so a slow window procedure
// holds up the callers behind it, who wait in the backlog.
void InstanceClaim::State::serve()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        // The wake descriptor is looked at before the socket, so a withdrawal wins over a caller
        // waiting at the same moment.
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
        }
        // Non-blocking, so that transfer() waits only in poll(), where its deadline counts.
        Fd connection(accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.get() < 0)
            continue;
        answer(connection.get());
        // The message just delivered may itself have withdrawn the claim.
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
    }
}

// Reads one request, checks it and replies. The order matters: the user is checked before anything
// is read, and the length before memory is set aside for the data. Invalid or refused requests get
// a status; a broken transfer or a withdrawal ends without a reply, which the caller sees as
// FAILED.
void InstanceClaim::State::answer(int fd)
{
    Reply reply;
    reply.process_id = int32_t(getpid());
    reply.flags = saves_in_progress() > 0 ? SAVING_FLAG : 0;
    if (peer_uid(fd, nullptr) != geteuid()) {
        reply.status = REPLY_REFUSED;
        (void)write_reply(fd, reply);
        return;
    }
    uint8_t head[REQUEST_BYTES];
    if (!transfer(fd, head, sizeof head, true, now_ms() + TRANSFER_TIMEOUT_MS))
        return; // cut short: nobody is left to answer
    Request request;
    request.kind = get32(head + 4);
    request.message = get32(head + 8);
    request.length = get32(head + 12);
    request.wparam = get64(head + 16);
    request.lparam = get64(head + 24);
    // Only a copy-data request may carry data, so a length on another kind is malformed.
    if (get32(head) != IPC_MAGIC || request.kind < REQUEST_COPY_DATA || request.kind > REQUEST_QUERY
        || (request.kind != REQUEST_COPY_DATA && request.length)) {
        reply.status = REPLY_MALFORMED;
        (void)write_reply(fd, reply);
        return;
    }
    // The filter runs on the listener thread and sees sent and posted messages only; copy-data and
    // queries go past it.
    if (filter && (request.kind == REQUEST_SEND || request.kind == REQUEST_POST)
        && !filter(request.message, uintptr_t(request.wparam))) {
        reply.status = REPLY_REFUSED;
        (void)write_reply(fd, reply);
        return;
    }
    if (request.length > IPC_MAX_DATA) {
        reply.status = REPLY_TOO_LONG;
        (void)write_reply(fd, reply);
        return;
    }
    std::vector<uint8_t> data(request.length);
    if (request.length
        && !transfer(fd, data.data(), data.size(), true, now_ms() + TRANSFER_TIMEOUT_MS))
        return;
    // A query ends here without touching the window: the reply's process id and flags are the
    // whole answer.
    if (request.kind != REQUEST_QUERY) {
        {
            // Testing stopping and setting delivering under one lock leaves withdraw() two cases:
            // it sees a delivery under way, or the delivery sees stopping and never starts.
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            delivering = true;
        }
        switch (request.kind) {
        case REQUEST_COPY_DATA: {
            CopyDataStruct record;
            record.dw_data = uintptr_t(request.wparam);
            record.cb_data = request.length;
            // The record points into data, which lives until answer() returns; the window
            // procedure must copy what it wants to keep.
            record.lp_data = request.length ? data.data() : nullptr;
            reply.result = send_message(window, WM_COPYDATA, 0, intptr_t(&record));
            break;
        }
        case REQUEST_SEND:
            reply.result = send_message(
                window, request.message, uintptr_t(request.wparam), intptr_t(request.lparam));
            break;
        // Only REQUEST_POST is left here, as the range was checked above. The result says whether
        // the message was queued, not what the window made of it.
        default:
            reply.result = post_message(
                window, request.message, uintptr_t(request.wparam), intptr_t(request.lparam));
            break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        delivering = false;
    }
    (void)write_reply(fd, reply);
}

InstanceClaim::InstanceClaim() = default;

InstanceClaim::~InstanceClaim()
{
    withdraw();
}

// Takes the class name for this process without opening a socket yet; callers find no window until
// publish(). CLAIMED means someone else holds the lock, FAILED that it could not be tried. A claim
// already held by this object is given up first.
IpcResult InstanceClaim::claim(const char* class_name)
{
    withdraw();
    std::string lock_path = class_path(class_name, ".lock");
    std::string socket_path = class_path(class_name, ".socket");
    if (lock_path.empty() || socket_path.empty())
        return IpcResult::FAILED;
    // The file matters only for its lock, and nothing is written to it. O_CLOEXEC keeps a program
    // started later from inheriting the descriptor and with it the lock; O_NOFOLLOW refuses a
    // symbolic link at the path.
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return IpcResult::FAILED;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close(), which may change errno.
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? IpcResult::CLAIMED : IpcResult::FAILED;
    }
    auto state = std::make_shared<State>();
    state->lock_fd = fd;
    state->socket_path = socket_path;
    m_state = state;
    return IpcResult::OK;
}

// Opens the claimed name to callers. Needs a successful claim() and works once per claim. On
// failure the claim stays held and the descriptors made here are closed.
IpcResult InstanceClaim::publish(WindowHandle window, RemoteMessageFilter filter)
{
    if (!m_state || m_state->listen_fd >= 0)
        return IpcResult::FAILED;
    State& s = *m_state;
    // The claim is ours, so a socket left at the path is a dead instance's.
    unlink(s.socket_path.c_str());
    Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    Fd wake(eventfd(0, EFD_CLOEXEC));
    if (listener.get() < 0 || wake.get() < 0)
        return IpcResult::FAILED;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, s.socket_path.c_str(), s.socket_path.size() + 1);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return IpcResult::FAILED;
    if (chmod(s.socket_path.c_str(), 0600) != 0 || listen(listener.get(), LISTEN_BACKLOG) != 0) {
        unlink(s.socket_path.c_str());
        return IpcResult::FAILED;
    }
    // These fields are filled in before the thread starts, so it can read them without the mutex.
    s.window = window;
    s.filter = filter;
    s.listen_fd = listener.release();
    s.wake_fd = wake.release();
    // The thread's own hold on the State, needed when withdraw() detaches it.
    std::shared_ptr<State> keep = m_state;
    s.listener = std::thread([keep] { keep->serve(); });
    return IpcResult::OK;
}

// Ends the claim and may be called at any time, also twice or from the window procedure handling a
// remote message. The steps are ordered: stop deliveries, remove the socket, wake and part with
// the thread, and only then release the lock.
void InstanceClaim::withdraw()
{
    if (!m_state)
        return;
    // Moved out first, so claimed() is false from here on and a nested withdraw() finds nothing to
    // do.
    std::shared_ptr<State> state = std::move(m_state);
    bool delivering;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->stopping = true;
        delivering = state->delivering;
    }
    // Done while the lock is still held: after its release a new claimant could have bound its own
    // socket at this path, and that one would be removed.
    if (state->listen_fd >= 0)
        unlink(state->socket_path.c_str());
    if (state->wake_fd >= 0) {
        // Any non-zero count makes the eventfd readable and ends the endless poll() in serve().
        uint64_t one = 1;
        (void)!write(state->wake_fd, &one, sizeof one);
    }
    if (state->listener.joinable()) {
        // A request being delivered to the window may be the very message
        // that withdraws the claim: the listener then ends by itself once
        // the window procedure has returned.
        if (delivering)
            state->listener.detach();
        else
            state->listener.join();
    }
    if (state->lock_fd >= 0) {
        // Closing the descriptor releases the lock. The file stays: were it removed, two processes
        // could hold locks on different files of the same name.
        close(state->lock_fd);
        state->lock_fd = -1;
    }
}

bool InstanceClaim::claimed() const
{
    return m_state != nullptr;
}

void InstanceClaim::saving_started()
{
    note_save_started();
}

void InstanceClaim::saving_ended()
{
    note_save_ended();
}

namespace {

// One request to the window of a class and its reply.
IpcResult call(const char* class_name, const Request& request, const void* data, Reply& reply,
    int32_t* peer_pid)
{
    // Refused before connecting, with the same limit the listener applies.
    if (request.length > IPC_MAX_DATA)
        return IpcResult::TOO_LONG;
    std::string path = class_path(class_name, ".socket");
    if (path.empty())
        return IpcResult::FAILED;
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return IpcResult::FAILED;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A full backlog (EAGAIN) means the window is there but busy: a Unix
    // socket does not finish such a connection later, so it is tried again.
    constexpr int CONNECT_ATTEMPTS = 100;
    // At most 99 pauses of 20 ms, so about two seconds before a busy window is reported as FAILED.
    constexpr auto CONNECT_PAUSE = std::chrono::milliseconds(20);
    for (int attempt = 1;; ++attempt) {
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        if (errno == EAGAIN && attempt < CONNECT_ATTEMPTS) {
            std::this_thread::sleep_for(CONNECT_PAUSE);
            continue;
        }
        // No socket file, or one that nobody listens on any more, means no window; other errors
        // say nothing about whether there is one.
        return errno == ENOENT || errno == ECONNREFUSED ? IpcResult::NO_WINDOW : IpcResult::FAILED;
    }
    // The answering end must be this user's too: a socket put there by
    // someone else is never talked to.
    if (peer_uid(fd.get(), peer_pid) != geteuid())
        return IpcResult::REFUSED;
    uint8_t head[REQUEST_BYTES] = {};
    put32(head, IPC_MAGIC);
    put32(head + 4, request.kind);
    put32(head + 8, request.message);
    put32(head + 12, request.length);
    put64(head + 16, request.wparam);
    put64(head + 24, request.lparam);
    // One deadline for head and data together.
    int64_t deadline = now_ms() + TRANSFER_TIMEOUT_MS;
    if (!transfer(fd.get(), head, sizeof head, false, deadline)
        || (request.length
            && !transfer(fd.get(), const_cast<void*>(data), request.length, false, deadline)))
        return IpcResult::FAILED;
    uint8_t bytes[REPLY_BYTES];
    // The longer limit applies here because the reply to a sent message comes only after the
    // window procedure has returned.
    if (!transfer(fd.get(), bytes, sizeof bytes, true, now_ms() + ANSWER_TIMEOUT_MS))
        return IpcResult::FAILED;
    if (get32(bytes) != IPC_MAGIC)
        return IpcResult::MALFORMED;
    reply.status = get32(bytes + 4);
    reply.result = int64_t(get64(bytes + 8));
    reply.process_id = int32_t(get32(bytes + 16));
    reply.flags = get32(bytes + 20);
    switch (reply.status) {
    case REPLY_OK:
        return IpcResult::OK;
    case REPLY_REFUSED:
        return IpcResult::REFUSED;
    case REPLY_TOO_LONG:
        return IpcResult::TOO_LONG;
    // Also takes in status numbers this side does not know.
    default:
        return IpcResult::MALFORMED;
    }
}

} // namespace

bool ipc_find_window(const char* class_name)
{
    IpcPeer peer;
    // Other failures, such as a refusal or a timeout, count as not found too.
    return ipc_query_window(class_name, peer) == IpcResult::OK;
}

IpcResult ipc_send_copy_data(
    const char* class_name, uintptr_t dw_data, const void* data, uint32_t size, intptr_t& result)
{
    Request request;
    request.kind = REQUEST_COPY_DATA;
    // Null data is sent as a length of 0 whatever size says, so call() never reads through it.
    request.length = data ? size : 0;
    request.wparam = dw_data;
    Reply reply;
    IpcResult r = call(class_name, request, data, reply, nullptr);
    // The caller's result is left as it was unless the reply was OK.
    if (r == IpcResult::OK)
        result = intptr_t(reply.result);
    return r;
}

namespace {

Request message_request(uint32_t kind, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Request request;
    request.kind = kind;
    request.message = message;
    request.wparam = wparam;
    // Sign-extended to 64 bits and turned back by the listener: -1 travels as all ones and arrives
    // as -1.
    request.lparam = uint64_t(lparam);
    return request;
}

} // namespace

IpcResult ipc_send_message(
    const char* class_name, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result)
{
    Request request = message_request(REQUEST_SEND, message, wparam, lparam);
    Reply reply;
    IpcResult r = call(class_name, request, nullptr, reply, nullptr);
    if (r == IpcResult::OK)
        result = intptr_t(reply.result);
    return r;
}

IpcResult ipc_post_message(
    const char* class_name, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Request request = message_request(REQUEST_POST, message, wparam, lparam);
    Reply reply;
    // OK means the request was accepted and answered; the listener's own post result stays in
    // reply and is not passed on.
    return call(class_name, request, nullptr, reply, nullptr);
}

IpcResult ipc_query_window(const char* class_name, IpcPeer& out)
{
    Request request;
    request.kind = REQUEST_QUERY;
    Reply reply;
    int32_t pid = 0;
    IpcResult r = call(class_name, request, nullptr, reply, &pid);
    if (r == IpcResult::OK) {
        // The kernel's word for the process, not the peer's own.
        out.process_id = pid;
        out.saving = (reply.flags & SAVING_FLAG) != 0;
    }
    return r;
}

// Posts the given message, waits, and kills the process if it neither ends nor saves. True means
// that the process ended or the window is gone, false that it is still there. A window that cannot
// be found at the start counts as success.
bool ipc_end_window_process(const char* class_name, uint32_t message, uintptr_t wparam,
    intptr_t lparam, const KillTiming& timing)
{
    IpcPeer peer;
    if (ipc_query_window(class_name, peer) != IpcResult::OK || peer.process_id <= 0)
        return !ipc_find_window(class_name);
    // Opened before the message is posted, while the process that answered should still be
    // running; opened later, the id might name another one.
    Fd process(open_process(peer.process_id));
    (void)ipc_post_message(class_name, message, wparam, lparam);
    auto ended_within = [&](uint32_t ms) {
        if (process.get() < 0)
            return false;
        // A process handle turns readable when its process ends, so this returns as soon as that
        // happens; with 0 ms it only looks.
        pollfd pfd {process.get(), POLLIN, 0};
        return poll(&pfd, 1, int(ms)) > 0;
    };
    // Without a handle nothing is killed; it waits once and reports whether the window is gone.
    if (process.get() < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.first_wait_ms));
        return !ipc_find_window(class_name);
    }
    if (ended_within(timing.first_wait_ms) || !ipc_find_window(class_name))
        return true;
    // Still there after its grace: ended by force, unless it is saving.
    // A save is waited for, and a process that has just finished one gets
    // its grace again.
    bool was_saving = false;
    // Counts only rounds that found a save, in steps of grace_ms. With a grace of 1000 and a
    // saving wait of 3000, three such rounds bring it to 3000 and a fourth gives up.
    uint32_t waited = 0;
    for (;;) {
        if (ended_within(timing.grace_ms))
            return true;
        IpcPeer now;
        // A query that fails counts as not saving, so a process that no longer answers is not
        // spared.
        bool saving = ipc_query_window(class_name, now) == IpcResult::OK && now.saving;
        if (saving) {
            if (waited >= timing.saving_wait_ms)
                return false; // never cut short, even after the long wait
            waited += timing.grace_ms;
        } else if (!was_saving) {
            // Reached only when this look and the one before found no save; a save that ended in
            // between buys one more round.
            break;
        }
        was_saving = saving;
    }
    // The kill also fails when the process has ended meanwhile, so a last look decides.
    if (!kill_process(process.get()))
        return ended_within(0);
    return ended_within(timing.grace_ms);
}

std::string ipc_socket_path(const char* class_name)
{
    return class_path(class_name, ".socket");
}

void set_ipc_peer_uid_filter(PeerUidFilter filter)
{
    // Works on both ends in this process: answer() judges callers by it and call() the answering
    // side.
    g_uid_filter.store(filter);
}

} // namespace quil::platform
