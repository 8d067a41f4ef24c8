// The reader program's main frame and its shell registration.
#include "shell/program/program_frame.h"

#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/shell_registration.h"
#include "shell/string_text.h"

#include <cstdio>

namespace quil {

namespace {

// Writes a line for each start action and then lets MainFrame carry it out; the functions below
// give the start-up this frame, built over the default services, and the desktop's shell
// registration.
class ProgramFrame : public MainFrame {
public:
    explicit ProgramFrame(FrameServiceFactory& services)
        : MainFrame(services)
    {
    }
    bool start_launch_action() override
    {
        std::printf("start mode %d: %s\n", int(start_mode()), utf8_bytes(start_argument()).c_str());
        // Flushed at once: output to a pipe is buffered, and a waiting script would not see the
        // line yet.
        std::fflush(stdout);
        return MainFrame::start_launch_action();
    }
};

} // namespace

std::unique_ptr<ApplicationFrame> make_program_frame()
{
    return std::make_unique<ProgramFrame>(default_frame_services());
}

ShellIntegration& program_shell_integration()
{
    return desktop_shell_integration();
}

} // namespace quil
