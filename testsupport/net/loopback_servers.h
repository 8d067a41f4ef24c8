// Servers on 127.0.0.1 for the tests of the network code, each started by
// the test at an ephemeral port and ended with its object:
//   LoopbackHttp      cpp-httplib, plain or TLS (a certificate the test
//                     makes with openssl for "localhost" and 127.0.0.1);
//   LoopbackProxy     tinyproxy with a BasicAuth login;
//   LoopbackFtp       pyftpdlib with one user and a home folder.
//
//   LoopbackHttp web;
//   web.server().Get("/a", [](const auto&, auto& res) { res.set_content("x", "text/plain"); });
//   ASSERT_TRUE(web.start());
//   std::string url = web.url("/a");
#pragma once

#include <httplib.h>

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quil::test {

// A self-signed certificate for localhost and 127.0.0.1 (its own CA).
struct TestCertificate {
    std::string certificate; // PEM file: also the CA file a client trusts
    std::string key;
};
// Made in folder with the openssl program; empty paths when it failed.
TestCertificate make_test_certificate(const std::filesystem::path& folder);

class LoopbackHttp {
public:
    // Plain HTTP.
    LoopbackHttp();
    // HTTPS with that certificate.
    explicit LoopbackHttp(const TestCertificate& certificate);
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    httplib::Server& server() { return *m_server; }
    // Binds an ephemeral port and serves on a thread of its own; false
    // when the server could not be made or bound.
    bool start();
    void stop();
    int port() const { return m_port; }
    // "http://127.0.0.1:<port><path>" (https and localhost for TLS).
    std::string url(const std::string& path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    bool m_tls = false;
    int m_port = -1;
    std::thread m_thread;
};

// A server that answers each connection with bytes of its own making, for
// replies no well-behaved server sends (no content type, a body shorter
// than announced, garbage): answer gets the request's first line and gives
// the whole reply; the connection is closed after it.
class LoopbackRaw {
public:
    explicit LoopbackRaw(std::function<std::string(const std::string& request_line)> answer);
    ~LoopbackRaw();
    LoopbackRaw(const LoopbackRaw&) = delete;
    LoopbackRaw& operator=(const LoopbackRaw&) = delete;
    bool start();
    std::string url(const std::string& path) const;

private:
    std::function<std::string(const std::string&)> m_answer;
    int m_listener = -1;
    int m_port = -1;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// A child program ended (SIGTERM, then waited for) with its object.
class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram() { stop(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    // Standard output and error go to log (empty: /dev/null).
    bool start(const std::vector<std::string>& argv, const std::string& log);
    void stop();
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// A port free on 127.0.0.1 a moment ago (for programs that take a fixed one).
int free_loopback_port();
// Waits (bounded) until something accepts connections on the port.
bool wait_for_port(int port);

class LoopbackProxy {
public:
    // tinyproxy with "BasicAuth user password"; folder holds its files.
    LoopbackProxy(
        const std::filesystem::path& folder, const std::string& user, const std::string& password);
    bool start();
    int port() const { return m_port; }
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    std::filesystem::path m_folder;
    std::string m_user, m_password;
    int m_port = -1;
    ChildProgram m_program;
};

class LoopbackFtp {
public:
    // pyftpdlib serving home (made when missing) to one user with every
    // right.
    LoopbackFtp(
        const std::filesystem::path& home, const std::string& user, const std::string& password);
    bool start();
    int port() const { return m_port; }
    const std::filesystem::path& home() const { return m_home; }

private:
    std::filesystem::path m_home;
    std::string m_user, m_password;
    int m_port = -1;
    ChildProgram m_program;
};

} // namespace quil::test
