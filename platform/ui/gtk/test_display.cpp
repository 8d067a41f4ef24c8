// Xvfb for display tests: an argument vector through posix_spawnp (no
// shell), a display number whose lock file is free, and a wait until the
// server takes a connection.
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/gtk/gtk_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

namespace quil::platform {

namespace {
bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The server writes its process id into the lock file; another test may
// have started a server on the same number a moment earlier.
bool lock_is_ours(const std::string& num, pid_t pid)
{
    std::ifstream in("/tmp/.X" + num + "-lock");
    long owner = 0;
    return in >> owner && owner == long(pid);
}

// Whether the server of the display takes a connection.
bool answers(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (connection)
        XCloseDisplay(connection);
    return connection != nullptr;
}

// How long a server may take to start on a loaded machine.
constexpr auto START_BOUND = std::chrono::seconds(30);
} // namespace

bool TestDisplay::start(int width, int height)
{
    stop();
    for (int n = 91; n < 140; ++n) {
        std::string num = std::to_string(n);
        if (exists("/tmp/.X" + num + "-lock") || exists("/tmp/.X11-unix/X" + num))
            continue;
        std::string display = ":" + num;
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
            "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0); // O_WRONLY
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
        pid_t pid;
        int rc = posix_spawnp(
            &pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        const auto until = std::chrono::steady_clock::now() + START_BOUND;
        while (std::chrono::steady_clock::now() < until) {
            if (exists("/tmp/.X11-unix/X" + num) && lock_is_ours(num, pid) && answers(display)) {
                m_pid = pid;
                m_name = display;
                const char* old = std::getenv("DISPLAY");
                m_had_display = old != nullptr;
                m_old_display = old ? old : "";
                setenv("DISPLAY", display.c_str(), 1);
                unsetenv("WAYLAND_DISPLAY");
                // Nothing here draws with OpenGL, yet GDK loads the server's
                // software GL (a large library) in every program that opens
                // the display: the tests and the programs they start skip it.
                setenv("GDK_GL", "disable", 0);
                return true;
            }
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break; // it gave up (number taken after all): try the next
            usleep(20 * 1000);
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

void TestDisplay::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    if (m_had_display)
        setenv("DISPLAY", m_old_display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

namespace {

// The X window of a top-level window, and a connection of the test's own.
struct Outside {
    explicit Outside(WindowHandle top)
    {
        GtkWidget* widget = gtk_top_window(top);
        GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
        if (window && GDK_IS_X11_WINDOW(window)) {
            xid = gdk_x11_window_get_xid(window);
            display = XOpenDisplay(nullptr);
        }
    }
    ~Outside()
    {
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
    }
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;
    Display* display = nullptr;
    Window xid = 0;
};

} // namespace

bool resize_from_outside(WindowHandle top, int width, int height)
{
    Outside x(top);
    if (!x.display)
        return false;
    XResizeWindow(x.display, x.xid, unsigned(width), unsigned(height));
    return true;
}

bool maximize_from_outside(WindowHandle top, bool maximized, int x, int y, int width, int height)
{
    Outside o(top);
    if (!o.display)
        return false;
    Atom state = XInternAtom(o.display, "_NET_WM_STATE", False);
    Atom both[2] = {XInternAtom(o.display, "_NET_WM_STATE_MAXIMIZED_VERT", False),
        XInternAtom(o.display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(o.display, o.xid, state, XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(both), maximized ? 2 : 0);
    XMoveResizeWindow(o.display, o.xid, x, y, unsigned(width), unsigned(height));
    return true;
}

} // namespace quil::platform
