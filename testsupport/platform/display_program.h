// A program that runs beside the tests on their display while the object
// lives (a compositing manager, a window manager), found on the PATH and
// ended when the object goes. For the display tests that need the desktop's
// own programs.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

extern char** environ;

namespace quil::test {

class DisplayProgram {
public:
    explicit DisplayProgram(std::string name)
        : m_name(std::move(name))
    {
        char* argv[] = {m_name.data(), nullptr};
        if (posix_spawnp(&m_pid, m_name.c_str(), nullptr, nullptr, argv, environ) != 0)
            m_pid = -1;
    }
    ~DisplayProgram()
    {
        if (m_pid > 0) {
            (void)kill(m_pid, SIGTERM);
            (void)waitpid(m_pid, nullptr, 0);
        }
    }
    DisplayProgram(const DisplayProgram&) = delete;
    DisplayProgram& operator=(const DisplayProgram&) = delete;
    bool started() const { return m_pid > 0; }

private:
    std::string m_name;
    pid_t m_pid = -1;
};

} // namespace quil::test
