// The loopback servers of the network tests.
#include "testsupport/net/loopback_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

// Runs real servers on the loopback address for network tests. Two of them live in the test
// process, an httplib server and a raw socket server, each on a thread of its own that is joined
// before the object goes. The proxy and the FTP server are child programs: each start() picks a
// free port, launches the program through ChildProgram and waits until the port accepts. A
// server's port, and so its url(), is known only after start().
extern char** environ;

namespace quil::test {

namespace {

// Runs a program to its end with its output discarded. The result is its exit code, or -1 when it
// could not be started or waited for, or was ended by a signal.
int run_quietly(const std::vector<std::string>& argv)
{

    std::vector<char*> args;
    // The pointers borrow the strings of argv, which outlives the spawn call; the list must end
    // with a null pointer.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TestCertificate make_test_certificate(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    TestCertificate made {(folder / "cert.pem").string(), (folder / "key.pem").string()};
    int rc = run_quietly({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
        made.key, "-out", made.certificate, "-days", "2", "-subj", "/CN=localhost", "-addext",
        "subjectAltName=DNS:localhost,IP:127.0.0.1", "-addext",
        "basicConstraints=critical,CA:TRUE"});
    if (rc != 0)
        return {};
    return made;
}

LoopbackHttp::LoopbackHttp()
    : m_server(std::make_unique<httplib::Server>())
{
}

// A certificate or key that does not load raises no error here; start() finds out through
// is_valid().
LoopbackHttp::LoopbackHttp(const TestCertificate& certificate)
    : m_server(std::make_unique<httplib::SSLServer>(
        certificate.certificate.c_str(), certificate.key.c_str()))
    , m_tls(true)
{
}

LoopbackHttp::~LoopbackHttp()
{
    stop();
}

bool LoopbackHttp::start()
{
    if (!m_server->is_valid())
        return false;
    // Replies go out at once, not after the client's delayed acknowledgement.
    m_server->set_tcp_nodelay(true);
    // Binding happens on the caller's thread, so the port is known before the server thread
    // exists.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    // listen_after_bind() blocks until the server is stopped, hence the thread.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The port accepts once bound; stop() only ends a server that runs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!m_server->is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_server->is_running();
}

void LoopbackHttp::stop()
{
    // The thread is joinable only between a start and the first stop, so the destructor may call
    // this again. The join has to come before m_server is destroyed, since the thread still uses
    // it.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

// The path must bring its own leading slash. The https form uses localhost, one of the names in
// the test certificate.
std::string LoopbackHttp::url(const std::string& path) const
{
    return (m_tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

// The function is called on the server thread with the request's first line, and what it returns
// is sent as it is, status line and headers included. State it shares with the test needs
// synchronisation.
LoopbackRaw::LoopbackRaw(std::function<std::string(const std::string&)> answer)
    : m_answer(std::move(answer))
{
}

LoopbackRaw::~LoopbackRaw()
{
    // The order matters: the flag ends the loop, the shutdown wakes a thread blocked in accept(),
    // and the descriptor is closed only after the join, so its number cannot be reused while the
    // thread still holds it.
    m_stop = true;
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool LoopbackRaw::start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still 0, so the system picks one and getsockname() reads it back.
    // On failure the socket is left to the destructor.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        while (!m_stop) {
            int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                break;
            std::string request;
            char block[1024];
            // Reads up to the blank line that ends the headers, or about 64 KiB; a request body is
            // not waited for. A client that closes early still gets an answer made from what
            // arrived.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t n = ::recv(fd, block, sizeof block, 0);
                if (n <= 0)
                    break;
                request.append(block, size_t(n));
            }
            std::string reply = m_answer(request.substr(0, request.find("\r\n")));
            for (size_t sent = 0; sent < reply.size();) {
                // send() may take only part of the reply, hence the loop. MSG_NOSIGNAL turns a
                // client that has gone into an error instead of a SIGPIPE that would end the test
                // program.
                ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t(n);
            }
            ::close(fd);
        }
    });
    return true;
}

std::string LoopbackRaw::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Holds one child at a time, so an earlier one is stopped first. True means the program was
// launched, not that it is ready; callers wait for its port.
bool ChildProgram::start(const std::vector<std::string>& argv, const std::string& log)
{
    stop();
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* out = log.empty() ? "/dev/null" : log.c_str();
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open: stderr becomes a copy of the new stdout, so both share one log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves the pid unspecified, and stop() must not signal a stranger.
    if (rc != 0)
        m_pid = -1;
    return m_pid > 0;
}

// Waits for the child to exit, so that no zombie is left and its port is free again. Resetting the
// pid makes a second call do nothing.
void ChildProgram::stop()
{
    if (m_pid > 0) {
        (void)kill(m_pid, SIGTERM);
        (void)waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// Binds to port 0 to have the system choose, then closes the socket, because the child program
// must bind the number itself. Returns -1 on failure.
int free_loopback_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Tries a connection every 20 ms for up to 30 seconds, with a new socket each time. A successful
// connect shows that something listens there, and the server sees it as a client that leaves at
// once.
bool wait_for_port(int port)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

LoopbackProxy::LoopbackProxy(
    const std::filesystem::path& folder, const std::string& user, const std::string& password)
    : m_folder(folder)
    , m_user(user)
    , m_password(password)
{
}

bool LoopbackProxy::start()
{
    // The folder must exist before the configuration and the log are opened in it, as opening a
    // file creates no folders.
    std::filesystem::create_directories(m_folder);
    m_port = free_loopback_port();
    if (m_port <= 0)
        return false;
    std::filesystem::path config = m_folder / "tinyproxy.conf";
    // Without ConnectPort lines tinyproxy tunnels to any port: the tests'
    // servers take ephemeral ones.
    {
        // The inner block closes the stream, so the file is complete before tinyproxy reads it.
        // User and password are written unquoted and must hold no blanks.
        std::ofstream out(config);
        out << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
            << "Allow 127.0.0.1\nLogLevel Info\nDisableViaHeader Yes\n"
            << "BasicAuth " << m_user << " " << m_password << "\n";
    }
    // The -d option keeps tinyproxy in the foreground, so the pid held by m_program is the server
    // itself and stopping it works.
    if (!m_program.start({"tinyproxy", "-d", "-c", config.string()}, (m_folder / "log").string()))
        return false;
    return wait_for_port(m_port);
}

LoopbackFtp::LoopbackFtp(
    const std::filesystem::path& home, const std::string& user, const std::string& password)
    : m_home(home)
    , m_user(user)
    , m_password(password)
{
}

bool LoopbackFtp::start()
{
    std::filesystem::create_directories(m_home);
    m_port = free_loopback_port();
    if (m_port <= 0)
        return false;
    // Values reach the script as arguments and need no quoting in Python: user, password, home and
    // port are sys.argv[1] to [4].
    std::string script = "import sys\n"
                         "from pyftpdlib.authorizers import DummyAuthorizer\n"
                         "from pyftpdlib.handlers import FTPHandler\n"
                         "from pyftpdlib.servers import FTPServer\n"
                         "a = DummyAuthorizer()\n"
                         "a.add_user(sys.argv[1], sys.argv[2], sys.argv[3], perm='elradfmwMT')\n"
                         "FTPHandler.authorizer = a\n"
                         "FTPHandler.passive_ports = None\n"
                         "FTPServer(('127.0.0.1', int(sys.argv[4])), FTPHandler).serve_forever()\n";
    // The log lies beside the served folder, so clients do not see it: /t/home logs to
    // /t/home.log. With a trailing slash on the home path it would land inside.
    std::string log = (m_home.parent_path() / (m_home.filename().string() + ".log")).string();
    // The system's own Python, which the python3-pyftpdlib package serves.
    if (!m_program.start({"/usr/bin/python3", "-c", script, m_user, m_password, m_home.string(),
                             std::to_string(m_port)},
            log))
        return false;
    return wait_for_port(m_port);
}

} // namespace quil::test
