// Program starts over posix_spawnp: the text of an argument never reaches a
// shell, so quotes, semicolons and the like in it stay plain characters.
#include "platform/ui/kit/shell_exec.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace quil::platform {

bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    if (program.empty() || program.find('\0') != std::string::npos)
        return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool open_with_desktop(const std::string& target)
{
    if (target.empty())
        return false;
    // "--" would be taken as a file name by xdg-open; a leading "-" is kept
    // from reading as an option by making it a path.
    std::string arg = target[0] == '-' ? "./" + target : target;
    return spawn_detached("xdg-open", {arg});
}

} // namespace quil::platform
