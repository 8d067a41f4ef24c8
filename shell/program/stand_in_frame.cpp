// The stand-in application object of the reader program.
#include "shell/program/stand_in_frame.h"

#include "core/files/path_text.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/messages.h"
#include "platform/ui/ipc.h"

#include <cstdio>
#include <string>

namespace quil {

namespace {

using namespace platform;

void report(int32_t mode, const String& argument)
{
    std::string text = argument.is_empty() ? std::string() : path_to_utf8(argument);
    std::printf("start mode %d: %s\n", int(mode), text.c_str());
    std::fflush(stdout);
}

intptr_t stand_in_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_COPYDATA: {
        auto* record = reinterpret_cast<const CopyDataStruct*>(lparam);
        if (!record || record->dw_data > 3)
            return 0;
        String argument;
        argument.assign(
            record->lp_data ? record->lp_data : u"", record->cb_data / 2 * 2, CODEPAGE_UTF16);
        argument.select_all();
        report(int32_t(record->dw_data), argument);
        return 1;
    }
    case WM_COMMAND:
        if (wparam == COMMAND_FILE_EXIT) {
            post_message(window, WM_CLOSE, 0, 0);
            post_quit_message(0);
        }
        return 0;
    case WM_CLOSE:
        destroy_window(window);
        return 0;
    case WM_DESTROY:
        post_quit_message(0);
        return 0;
    default:
        return def_window_proc(window, message, wparam, lparam);
    }
}

class StandInFrame : public ApplicationFrame {
public:
    ~StandInFrame() override
    {
        if (is_window(m_window))
            destroy_window(m_window);
    }
    void set_start_mode(int32_t mode, const String& argument) override
    {
        m_mode = mode;
        m_argument = argument;
    }
    bool create_window() override
    {
        WindowClass cls;
        cls.name = MAIN_WINDOW_CLASS;
        cls.proc = stand_in_proc;
        if (!is_class_registered(cls.name) && !register_class(cls))
            return false;
        m_window = platform::create_window(cls.name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
        if (!m_window)
            return false;
        std::fprintf(stderr,
            "reader: the main window is not part of this build yet; the reader runs "
            "without one and takes later starts (end it with \"reader /kill\")\n");
        report(m_mode, m_argument);
        return true;
    }
    WindowHandle window() const override { return m_window; }
    void run_message_loop() override
    {
        Message msg;
        while (get_message(msg, nullptr, 0, 0) > 0)
            dispatch_message(msg);
    }

private:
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
        std::fprintf(stderr, "reader: %s is not a book of the reader\n",
            path.is_empty() ? "" : path_to_utf8(path).c_str());
    }
};

} // namespace

std::unique_ptr<ApplicationFrame> make_stand_in_frame()
{
    return std::make_unique<StandInFrame>();
}

ShellIntegration& stand_in_shell_integration()
{
    static StandInShell shell;
    return shell;
}

} // namespace quil
