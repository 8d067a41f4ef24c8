// Windows of the X display found by their title, for the tests and
// benchmarks that drive another process's windows. Header only: the
// caller links Xlib.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace quil::test {

// The first window of the title at or below the window, depth first.
inline Window find_titled(Display* display, Window window, const std::string& title)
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

} // namespace quil::test
