// Key presses and clicks through the X test extension, and drops through
// the desktop's drag-and-drop protocol (XDND) as a file manager makes them.
#include "testsupport/platform/x_keys.h"

#include "testsupport/platform/x_windows.h"
#include "testsupport/wait_until.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace quil::test {

namespace {

// Each key goes down and up in one request batch, with the display's key
// repeat off: a test held up between the two (a loaded machine) must not
// make the display repeat the key while it is down.
// The key that carries the symbol; a symbol no key carries (a dead key of
// another layout) is put on a spare key first, as a layout with it would
// have it.
KeyCode key_of(Display* display, unsigned long keysym)
{
    if (KeyCode code = XKeysymToKeycode(display, keysym))
        return code;
    int first = 0, last = 0, per_key = 0;
    XDisplayKeycodes(display, &first, &last);
    // The map is one flat array with per_key symbols for each key code, starting at the code
    // first. With first 8 and per_key 7, the symbols of code 10 are at 14 to 20.
    KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &per_key);
    if (!map)
        return 0;
    KeyCode spare = 0;
    // Searches from the highest code down and takes the first key whose symbols are all NoSymbol,
    // so no key that already types something loses its meaning.
    for (int code = last; code >= first && !spare; --code) {
        bool empty = true;
        for (int k = 0; k < per_key; ++k)
            empty = empty && map[(code - first) * per_key + k] == NoSymbol;
        if (empty)
            spare = KeyCode(code);
    }
    XFree(map);
    if (spare) {
        KeySym symbol = keysym;
        // The keyboard mapping belongs to the display, not to this connection, so other programs
        // see the new key too and it stays after the connection closes.
        XChangeKeyboardMapping(display, spare, 1, &symbol, 1);
        XSync(display, False);
    }
    // Still 0 when every key has a symbol.
    return spare;
}

void send_keys(Display* display, const std::vector<XKey>& keys)
{
    XAutoRepeatOff(display);
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (const XKey& key : keys) {
        // Looked up before any modifier goes down: the look-up may wait for answers from the
        // display, and that wait must not fall between a press and its release.
        KeyCode code = key_of(display, key.keysym);
        if (key.control)
            XTestFakeKeyEvent(display, control, True, CurrentTime);
        if (key.shift)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        // The modifiers enclose the key like brackets. For control and shift together the order is
        // control down, shift down, key down, key up, shift up, control up, so nothing is left
        // held for the next key.
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (key.shift)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        if (key.control)
            XTestFakeKeyEvent(display, control, False, CurrentTime);
        // Sends the batch and waits until the display has handled it, so the keys of a list arrive
        // one complete stroke after another.
        XSync(display, False);
    }
}

} // namespace

bool press_keys_in_window(const std::string& title, const std::vector<XKey>& keys)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    Window window = 0;
    // Without the test extension the window stays 0, so a missing extension and a missing title
    // leave by the same exit below.
    if (XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        window = find_titled(display, DefaultRootWindow(display), title);
    if (!window) {
        XCloseDisplay(display);
        return false;
    }
    // The display handles requests in their order: the keys come after the focus.
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    send_keys(display, keys);
    XCloseDisplay(display);
    return true;
}

bool press_keys(const std::vector<XKey>& keys)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok)
        send_keys(display, keys);
    XCloseDisplay(display);
    return ok;
}

namespace {

// Whether a shown top-level window passes the test (given the window and
// its attributes); the walk stops at the first that does.
template <typename Test> bool any_shown_top_level(Display* display, Test test)
{
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        // XQueryTree lists the children from the bottom of the stack to the top, so the match
        // found first is the lowest one.
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes a {};
            // The attributes are read before the test runs, so the test can rely on them being
            // filled in. IsViewable leaves out windows that exist but are not mapped.
            found = XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable
                && test(children[i], a);
        }
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

bool find_window_of_size(int width, int height, int& left, int& top)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const bool found = any_shown_top_level(display, [&](Window, const XWindowAttributes& a) {
        if (a.width != width || a.height != height)
            return false;
        // The window is a child of the root, so its position relative to its parent is already its
        // place on the screen. Both outputs keep their old values when no window matches.
        left = a.x;
        top = a.y;
        return true;
    });
    XCloseDisplay(display);
    return found;
}

bool menu_shown()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // With False the atoms are created if the display does not know them yet, so none of them is
    // None and a window without a usable type cannot match by accident.
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom menus[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
        XInternAtom(display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False)};
    const bool found = any_shown_top_level(display, [&](Window window, const XWindowAttributes&) {
        Atom got = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* value = nullptr;
        // A length of 1 asks for a single 32-bit item, so only the first type is looked at when a
        // window lists several. A window without the property gives no value and counts as no
        // menu.
        if (XGetWindowProperty(
                display, window, type, 0, 1, False, XA_ATOM, &got, &format, &items, &left, &value)
                != Success
            || !value)
            return false;
        // Xlib hands out items of format 32 as longs, also where a long has 64 bits, which is why
        // the value can be read as an Atom.
        const Atom kind = items == 1 ? *reinterpret_cast<Atom*>(value) : None;
        XFree(value);
        return kind == menus[0] || kind == menus[1];
    });
    XCloseDisplay(display);
    return found;
}

namespace {

// The pointer to the screen point, then the button pressed and released
// there in one request batch, so that a test held up in between (a loaded
// machine) never makes a click a long press.
bool press_button_at(int x, int y, unsigned int button)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok) {
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        // The motion is handled by the display before the button requests are sent, so the press
        // happens at the new place.
        XSync(display, False);
        // Button 0: the pointer only moves.
        if (button != 0) {
            XTestFakeButtonEvent(display, button, True, CurrentTime);
            XTestFakeButtonEvent(display, button, False, CurrentTime);
            XSync(display, False);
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

bool right_click_at(int x, int y)
{
    return press_button_at(x, y, 3);
}

bool move_pointer_to(int x, int y)
{
    return press_button_at(x, y, 0);
}

bool window_rect(const std::string& title, int& left, int& top, int& width, int& height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window window = find_titled(display, DefaultRootWindow(display), title);
    XWindowAttributes a {};
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own point 0,0 to the root gives the screen position instead.
    bool ok = window && XGetWindowAttributes(display, window, &a)
        && XTranslateCoordinates(
            display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    // The attributes start zeroed, so width and height become 0 when no window was found, while
    // left and top are then left as they were.
    width = a.width;
    height = a.height;
    XCloseDisplay(display);
    return ok;
}

bool resize_window(const std::string& title, int width, int height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window window = find_titled(display, DefaultRootWindow(display), title);
    if (window) {
        XResizeWindow(display, window, unsigned(width), unsigned(height));
        // Waits until the display has taken the request, not until the window has its new size or
        // has been redrawn. A caller that needs the new size has to wait for it, for example with
        // window_rect.
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

namespace {

// Every window of the title at or below the window that is shown.
void collect_titled(
    Display* display, Window window, const std::string& title, std::vector<ScreenRect>& out)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool same = title == name;
        XFree(name);
        XWindowAttributes a {};
        int left = 0, top = 0;
        Window child = 0;
        // A window that has the title but is not shown is left out, yet its children are still
        // searched below.
        if (same && XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable
            && XTranslateCoordinates(
                display, window, DefaultRootWindow(display), 0, 0, &left, &top, &child))
            out.push_back({left, top, left + a.width, top + a.height});
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    // Goes on below a window that matched, unlike find_titled, so titled windows nested in one
    // another are all reported, the outer one first.
    for (unsigned int i = 0; i < count; ++i)
        collect_titled(display, children[i], title, out);
    if (children)
        XFree(children);
}

} // namespace

std::vector<ScreenRect> titled_windows(const std::string& title)
{
    std::vector<ScreenRect> out;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return out;
    collect_titled(display, DefaultRootWindow(display), title, out);
    XCloseDisplay(display);
    return out;
}

bool stacked_above(const std::string& upper, const std::string& lower)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The root's children come bottom first.
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Places in the stack, counted from the bottom; -1 means not seen, which the last line turns
    // into false.
    int at_upper = -1, at_lower = -1;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a {};
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable)
                continue;
            // Searches the whole subtree, because a window manager may have put the titled window
            // inside a frame, and it is the frame that has a place in the stack. If several
            // top-level windows match, the highest one counts.
            if (find_titled(display, children[i], upper))
                at_upper = int(i);
            if (find_titled(display, children[i], lower))
                at_lower = int(i);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return at_upper >= 0 && at_lower >= 0 && at_upper > at_lower;
}

bool drag_from_to(int x0, int y0, int x1, int y1)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    bool ok = XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
    if (ok) {
        auto move = [&](int x, int y) {
            XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
            XSync(display, False);
            // The pause lets the program under test handle each motion by itself instead of
            // finding the whole drag waiting at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        };
        move(x0, y0);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        constexpr int STEPS = 8;
        // Multiplying before dividing keeps the path even and makes the last step land exactly on
        // the end point. From 10 to 30 the x values are 12, 15, 17, 20, 22, 25, 27 and 30.
        for (int i = 1; i <= STEPS; ++i)
            move(x0 + (x1 - x0) * i / STEPS, y0 + (y1 - y0) * i / STEPS);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    XCloseDisplay(display);
    return ok;
}

bool wheel_at(int x, int y, bool toward_user)
{
    // X's buttons 4 and 5: the wheel turned away from the user and towards him.
    return press_button_at(x, y, toward_user ? 5 : 4);
}

namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

void send_xdnd(
    Display* display, Window target, Atom type, Window source, long l1, long l2, long l3, long l4)
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.display = display;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    // In the XDND messages a source sends, the first value is the source window, which tells the
    // target whom to answer.
    e.xclient.data.l[0] = long(source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the event goes to the client that created the target window,
    // whatever events that client has selected.
    XSendEvent(display, target, False, NoEventMask, &e);
    XFlush(display);
}

// Waits for a client message of the type, answering requests for the
// selection's data on the way; false after the tests' bound.
bool wait_for(Display* display, Atom type, const std::string& uri_list, XEvent& got)
{
    Atom uri_type = atom(display, "text/uri-list");
    auto until = std::chrono::steady_clock::now() + WAIT_BOUND;
    while (std::chrono::steady_clock::now() < until) {
        // XPending sends what is queued and does not block, whereas XNextEvent would wait on an
        // empty queue and run past the time limit.
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == ClientMessage && e.xclient.message_type == type) {
                got = e;
                return true;
            }
            // Any other event is dropped, client messages of another type included, so a caller
            // must wait for the answers in the order they come.
            if (e.type != SelectionRequest)
                continue;
            XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // A property of None tells the requestor that it was refused. It stays so for every
            // target other than text/uri-list.
            reply.xselection.property = None;
            if (r.target == uri_type && r.property != None) {
                // The data must be in the property before the notification goes out, because the
                // requestor reads it when notified.
                XChangeProperty(display, r.requestor, r.property, uri_type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(uri_list.data()), int(uri_list.size()));
                reply.xselection.property = r.property;
            }
            XSendEvent(display, r.requestor, False, NoEventMask, &reply);
            XFlush(display);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

bool drop_uri_list_at(const std::string& title, int x, int y, const std::string& uri_list)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    Window target = find_titled(display, DefaultRootWindow(display), title);
    bool dropped = false;
    if (target) {
        // The source of the drag: a window of its own that owns the drag's selection.
        Window source
            = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Owned before the first message goes out, as the target may ask for the data as soon as
        // it knows of the drag.
        XSetSelectionOwner(display, atom(display, "XdndSelection"), source, CurrentTime);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        const long version = 5;
        // The protocol version sits in the top byte, so 5 gives 0x05000000. The lowest bit stays
        // clear, which says that the types offered are in the message itself; here there is one,
        // followed by two empty places.
        send_xdnd(display, target, atom(display, "XdndEnter"), source, version << 24,
            long(atom(display, "text/uri-list")), None, None);
        // The screen point is packed into one value, x in the upper and y in the lower 16 bits:
        // 300,200 gives 19661000.
        send_xdnd(display, target, atom(display, "XdndPosition"), source, 0,
            (long(x) << 16) | long(y), CurrentTime, long(atom(display, "XdndActionCopy")));
        XEvent status;
        // Bit 0 of the second value is set when the target would accept a drop at this point. Both
        // a refusal and no answer in time lead to the leave message, which ends the drag on the
        // target's side.
        if (wait_for(display, atom(display, "XdndStatus"), uri_list, status)
            && (status.xclient.data.l[1] & 1)) {
            send_xdnd(display, target, atom(display, "XdndDrop"), source, 0, CurrentTime, 0, 0);
            XEvent finished;
            // The target usually fetches the list between the drop and its finished message, and
            // the wait answers that request. The source window must therefore live until this
            // returns.
            dropped = wait_for(display, atom(display, "XdndFinished"), uri_list, finished);
        } else {
            send_xdnd(display, target, atom(display, "XdndLeave"), source, 0, 0, 0, 0);
        }
        XDestroyWindow(display, source);
    }
    XCloseDisplay(display);
    return dropped;
}

} // namespace quil::test
