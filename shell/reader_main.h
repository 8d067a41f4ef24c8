// The reader program's entry: the command line read, the switches that do
// their work and exit, one running instance per user, and the hand-over of
// a second start's mode and argument to the running one.
//
// A start that finds a reader running hands over and ends at once; one
// that finds none claims the main window's class (so that of two starts at
// the same moment only one becomes the first, the other waiting for its
// window, or for its claim to go and then becoming the first itself),
// builds the application object, publishes the main window to the other
// processes of the user and runs the message loop. A start that meets a
// reader on its way out waits for it to go and becomes the next reader.
//
// The application object and the shell registration are reached through
// the two interfaces below, which the program's main frame gives.
#pragma once

#include "core/text/string.h"
#include "platform/loop/window.h"
#include "platform/ui/ipc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil {

// The main window's class: a running reader is found by it.
inline constexpr char MAIN_WINDOW_CLASS[] = "QuilDesktopReader";
// The File menu's Exit command.

// What the start-up needs of the application object.
class ApplicationFrame {
public:
    virtual ~ApplicationFrame() = default;
    virtual void set_start_mode(int32_t mode, const String& argument) = 0;
    virtual bool create_window() = 0;
    virtual platform::WindowHandle window() const = 0;
    // Runs until the quit message.
    virtual void run_message_loop() = 0;
};

// What the start-up needs of the shell registration.
class ShellIntegration {
public:
    virtual ~ShellIntegration() = default;
    // silent: the renewal at every start; else the explicit "/register".
    virtual void register_shell_integration(bool silent) = 0;
    virtual void unregister_shell_integration() = 0;
    // Hands a .prc file of another program to the program that handled .prc
    // files before the reader.
    virtual void redirect_to_previous_handler(const String& path) = 0;
};

struct StartUp {
    ShellIntegration* shell = nullptr;
    std::function<std::unique_ptr<ApplicationFrame>()> make_frame;
    platform::KillTiming kill_timing;
    // The wait before a start whose window could not be made looks for
    // another reader to hand over to.
    uint32_t retry_wait_ms = 1000;
    // How long a start waits for another start that claimed the class first
    // to show its window (or to give the claim up, when this start becomes
    // the reader), and for a reader on its way out to go.
    uint32_t claimed_wait_ms = 60000;
};

// The program's entry over its whole command line; 0 on every path.
int reader_main(const std::u16string& command_line, const StartUp& start);

// Ends the running instance whose main window has the class: asked to exit
// first, ended by force only after a grace period and never while it saves.
void kill_running_instance(
    const char* class_name, const platform::KillTiming& timing = platform::KillTiming());

// Sends a start mode and its argument to the running reader as a
// WM_COPYDATA record: dwData the mode, cbData the argument's byte count in
// UTF-16 (no terminator), lpData its characters. REFUSED when the window
// did not take it (a window on its way out answers 0).
platform::IpcResult hand_over_start(int32_t mode, const String& argument);

} // namespace quil
