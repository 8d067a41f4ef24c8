// The reader program's application object: the main frame, which also
// notes every start action it begins on its standard output ("start mode
// N: argument"), so that scripts and the program's tests see what each
// start handed over. The shell registration of the file types does nothing
// yet: a book of another program is only reported.
#pragma once

#include "shell/reader_main.h"

#include <memory>

namespace quil {

std::unique_ptr<ApplicationFrame> make_program_frame();
ShellIntegration& program_shell_integration();

} // namespace quil
