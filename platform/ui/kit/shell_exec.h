// Starting programs and documents as the desktop shell does: a program by
// name (looked up on PATH) with an argument vector, never through a shell,
// and documents and links through the desktop's opener (xdg-open).
#pragma once

#include <string>
#include <vector>

namespace quil::platform {

// Starts the program and does not wait for it; false when it cannot start.
// The ended program is reaped in the background.
bool spawn_detached(const std::string& program, const std::vector<std::string>& arguments);
// A program run in a working folder ("" for the caller's): without a wait
// it is reaped in the background; with one, waited for at most wait_ms.
struct ProgramRun {
    bool started = false;
    bool ended = false; // within the wait
    int status = -1; // its exit status once ended (-1: ended by a signal)
};
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::string& folder, int wait_ms);
// Opens a file, folder or URL with the desktop's own choice of program.
bool open_with_desktop(const std::string& target);

} // namespace quil::platform
