// Key presses through the X test extension.
#include "testsupport/platform/x_keys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace quil::test {

namespace {

// The first window of the title at or below the window, depth first.
Window find_titled(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        bool same = title == name;
        XFree(name);
        if (same)
            return window;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = find_titled(display, children[i], title);
    if (children)
        XFree(children);
    return found;
}

void press(Display* display, KeyCode code, bool down)
{
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

} // namespace

bool press_keys_in_window(const std::string& title, const std::vector<XKey>& keys)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    Window window = 0;
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        window = find_titled(display, DefaultRootWindow(display), title);
    if (!window) {
        XCloseDisplay(display);
        return false;
    }
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    for (const XKey& key : keys) {
        KeyCode code = XKeysymToKeycode(display, key.keysym);
        if (key.control)
            press(display, control, true);
        press(display, code, true);
        press(display, code, false);
        if (key.control)
            press(display, control, false);
    }
    XCloseDisplay(display);
    return true;
}

namespace {

// The pointer to the screen point, then the button pressed and released there.
bool press_button_at(int x, int y, unsigned int button)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (Bool down : {True, False}) {
            XTestFakeButtonEvent(display, button, down, CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    XCloseDisplay(display);
    return ok;
}

} // namespace

bool click_at(int x, int y)
{
    return press_button_at(x, y, 1);
}

bool wheel_at(int x, int y, bool toward_user)
{
    // X's buttons 4 and 5: the wheel turned away from the user and towards him.
    return press_button_at(x, y, toward_user ? 5 : 4);
}

} // namespace quil::test
