// The reader program's main frame and its stand-in shell registration.
#include "shell/program/program_frame.h"

#include "shell/main_frame.h"
#include "shell/string_text.h"

#include <cstdio>

namespace quil {

namespace {

class ProgramFrame : public MainFrame {
public:
    bool start_launch_action() override
    {
        std::printf("start mode %d: %s\n", int(start_mode()), utf8_bytes(start_argument()).c_str());
        std::fflush(stdout);
        return MainFrame::start_launch_action();
    }
};

class StandInShell : public ShellIntegration {
public:
    void register_shell_integration(bool) override { }
    void unregister_shell_integration() override { }
    void redirect_to_previous_handler(const String& path) override
    {
        std::fprintf(stderr, "reader: %s is not a book of the reader\n", utf8_bytes(path).c_str());
    }
};

} // namespace

std::unique_ptr<ApplicationFrame> make_program_frame()
{
    return std::make_unique<ProgramFrame>();
}

ShellIntegration& program_shell_integration()
{
    static StandInShell shell;
    return shell;
}

} // namespace quil
