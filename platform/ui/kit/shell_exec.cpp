// Program starts over posix_spawnp: the text of an argument never reaches a
// shell, so quotes, semicolons and the like in it stay plain characters.
#include "platform/ui/kit/shell_exec.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace quil::platform {

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& folder, int wait_ms)
{
    ProgramRun run;
    if (program.empty() || program.find('\0') != std::string::npos)
        return run;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // A name with a slash is that file; a bare name is looked up on PATH.
    const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return run;
    run.started = true;
    if (wait_ms <= 0) {
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
        return run;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.ended = true;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return run;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Still running: it keeps running, and is reaped when it ends.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return run;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    return run_program(program, arguments, std::string(), 0).started;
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
