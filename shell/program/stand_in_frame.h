// The application object the reader program runs until the main frame
// lands: a hidden main window of the reader's class that takes hand-overs
// (each is reported on standard output, "start mode N: argument") and the
// Exit command. The shell registration does nothing yet.
#pragma once

#include "shell/reader_main.h"

#include <memory>

namespace quil {

std::unique_ptr<ApplicationFrame> make_stand_in_frame();
ShellIntegration& stand_in_shell_integration();

} // namespace quil
