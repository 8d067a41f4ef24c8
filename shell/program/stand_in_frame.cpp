// The stand-in application object of the reader program: the main window's
// protocol over a frame that reports its start modes.
#include "shell/program/stand_in_frame.h"

#include "platform/loop/event_loop.h"
#include "platform/loop/messages.h"
#include "shell/main_window_protocol.h"
#include "shell/string_text.h"

#include <cstdio>
#include <string>

namespace quil {

namespace {

using namespace platform;

// Runs a main window without any views: start-up stores a mode and argument, creates the window
// and enters the message loop, and start_launch_action prints what was stored last. The frame
// hands itself to its MainWindowProtocol as the receiver of actions, and the window is given that
// protocol at creation, so frame, protocol and window depend on each other's lifetime. The Exit
// command queues the messages that end the loop. A second class answers the shell registration
// calls and reports files that are not books.
class StandInFrame : public ApplicationFrame, public FrameActions {
public:
    StandInFrame()
        : m_protocol(parts())
    {
    }
    ~StandInFrame() override
    {
        // The window was given a pointer to m_protocol, so it goes here, while the members still
        // exist. The test covers a window that was already closed.
        if (is_window(m_window))
            destroy_window(m_window);
    }

    // ---- the start-up's side ----
    void set_start_mode(int32_t mode, const String& argument) override
    {
        m_mode = mode;
        m_argument = argument;
    }
    bool create_window() override
    {
        WindowClass cls;
        cls.name = MAIN_WINDOW_CLASS;
        cls.proc = main_window_proc;
        // A second frame in the same process finds the class registered and uses it again.
        if (!is_class_registered(cls.name) && !register_class(cls))
            return false;
        // m_window is set only when creation returns; until then window() still gives null.
        m_window = platform::create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, &m_protocol);
        if (!m_window)
            return false;
        std::fprintf(stderr,
            "reader: the main window is not part of this build yet; the reader runs "
            "without one and takes later starts (end it with \"reader /kill\")\n");
        return true;
    }
    WindowHandle window() const override { return m_window; }
    void run_message_loop() override
    {
        Message msg;
        // Zero and negative results both end the loop, so a failed read cannot keep it spinning.
        while (get_message(msg, nullptr, 0, 0) > 0)
            dispatch_message(msg);
    }

    // ---- the window protocol's side ----
    bool build_children(WindowHandle) override { return true; }
    void start_launch_action() override
    {
        std::printf("start mode %d: %s\n", int(m_mode), utf8_bytes(m_argument).c_str());
        std::fflush(stdout);
    }
    void layout_panes(int32_t, int32_t) override { }
    bool focus_current_view() override { return false; }
    void close_frame() override { }
    bool on_command(uintptr_t wparam, intptr_t) override
    {
        if (wparam != COMMAND_FILE_EXIT)
            return false;
        // Both messages are only posted, so this handler returns before the window goes. If the
        // loop ends first, the destructor destroys the window.
        post_message(m_window, WM_CLOSE, 0, 0);
        post_quit_message(0);
        return true;
    }
    void show_view(int32_t, const String&, const String&) override { }
    void add_and_open_file(const String&) override { }
    void refresh_toolbar() override { }

private:
    MainWindowParts parts()
    {
        // Runs while m_protocol is being constructed, before the members after it exist; it may
        // store this but must not read them.
        MainWindowParts p;
        p.frame = this;
        return p;
    }

    MainWindowProtocol m_protocol;
    int32_t m_mode = 0;
    String m_argument;
    WindowHandle m_window = nullptr;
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

std::unique_ptr<ApplicationFrame> make_stand_in_frame()
{
    return std::make_unique<StandInFrame>();
}

ShellIntegration& stand_in_shell_integration()
{
    // Built at the first call and kept until the program ends, so the start-up may hold its
    // address.
    static StandInShell shell;
    return shell;
}

} // namespace quil
