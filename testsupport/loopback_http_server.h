// Python's http.server on 127.0.0.1 at a port the system picks, serving the
// folder "site" of a test's folder, for tests of pages and downloads
// against a real server: the port is read from a file the server writes
// once it listens, and every path it is asked for is written to the file
// "requests" beside it.
//
//     test::LoopbackHttpServer server(folder);
//     const std::string base = server.base();   // "http://127.0.0.1:PORT/"
//     ... server.asked_for("/home.htm") ...
#pragma once

#include "testsupport/wait_until.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace quil::test {

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const std::filesystem::path& folder)
        : m_port_file(folder / "port")
        , m_requests(folder / "requests")
    {
        static const char SERVER[]
            = "import functools, http.server, sys\n"
              "class Logged(http.server.SimpleHTTPRequestHandler):\n"
              "    def log_message(self, *a): pass\n"
              "    def do_GET(self):\n"
              "        open(sys.argv[3], 'a').write(self.path + '\\n')\n"
              "        super().do_GET()\n"
              "h = functools.partial(Logged, directory=sys.argv[1])\n"
              "s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), h)\n"
              "open(sys.argv[2] + '.new', 'w').write(str(s.server_address[1]))\n"
              "import os; os.rename(sys.argv[2] + '.new', sys.argv[2])\n"
              "s.serve_forever()\n";
        const std::string root = (folder / "site").string(), port = m_port_file.string(),
                          log = m_requests.string();
        const char* argv[]
            = {"python3", "-c", SERVER, root.c_str(), port.c_str(), log.c_str(), nullptr};
        if (posix_spawnp(&m_pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ)
            != 0)
            m_pid = -1;
    }
    ~LoopbackHttpServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // The server's base address once it listens; empty when it did not start.
    std::string base()
    {
        if (m_pid <= 0 || !wait_until("the server's port", [&] {
                return std::filesystem::exists(m_port_file);
            }))
            return {};
        std::ifstream in(m_port_file);
        int port = 0;
        in >> port;
        return "http://127.0.0.1:" + std::to_string(port) + "/";
    }
    // Whether the server was asked for the path (with its query).
    bool asked_for(const std::string& path) const
    {
        std::ifstream in(m_requests);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(path + "\n") != std::string::npos;
    }

private:
    std::filesystem::path m_port_file, m_requests;
    pid_t m_pid = -1;
};

} // namespace quil::test
