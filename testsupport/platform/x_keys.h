// Keys pressed and clicks made on the X display the tests run on (DISPLAY),
// through the server's test extension, as a user's keyboard and mouse
// would: for keys the top-level window of a title gets the input focus,
// then each key goes down and up; files are dropped as a file manager drops
// them. For tests that drive another process's windows.
#pragma once

#include <string>
#include <vector>

namespace quil::test {

// A symbol no key of the display's keyboard carries (a dead key, XK_dead_acute
// 0xfe51) is put on a spare key first.
struct XKey {
    unsigned long keysym; // X key symbol (XK_F10 0xffc7, XK_Up 0xff52, XK_Return 0xff0d)
    bool control = false;
    bool shift = false;
};

// False when the display cannot be opened, lacks the test extension, or
// shows no window of that title.
bool press_keys_in_window(const std::string& title, const std::vector<XKey>& keys);
// The pointer moves to the screen point and the left button is pressed and
// released there. False when the display cannot be opened or lacks the
// test extension.
bool click_at(int x, int y);
// The same with the right button.
bool right_click_at(int x, int y);
// The pointer moves to the screen point; no button is pressed.
bool move_pointer_to(int x, int y);
// The keys go to the window that has the keyboard focus now.
bool press_keys(const std::vector<XKey>& keys);
// The screen place of the first shown top-level window of that size (a
// pop-up without a title); false when none is shown.
bool find_window_of_size(int width, int height, int& left, int& top);
// Whether a menu is shown: a top-level window that the toolkit marks as a
// pop-up or drop-down menu (a note's bubble is none).
bool menu_shown();
// The screen rectangle of the top-level window of the title (left, top,
// width, height); false when no window has that title.
bool window_rect(const std::string& title, int& left, int& top, int& width, int& height);
// The top-level window of the title takes a new size, as the user's drag
// of its edge gives it (the size of window_rect); false when no window has
// that title.
bool resize_window(const std::string& title, int width, int height);
// The screen rectangles (left, top, right, bottom) of every shown window
// of the title, in the order the display keeps them.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::vector<ScreenRect> titled_windows(const std::string& title);
// Whether the shown top-level window that holds the window of the first
// title lies above the one that holds the second in the display's stacking
// order; false when either is not shown.
bool stacked_above(const std::string& upper, const std::string& lower);
// The left button goes down at the first screen point, the pointer moves
// to the second in a few steps and the button is released there, as a user
// drags to select.
bool drag_from_to(int x0, int y0, int x1, int y1);
// The pointer moves to the screen point and the wheel turns one notch there,
// towards the user (as to read on) or away.
bool wheel_at(int x, int y, bool toward_user);
// Drags files onto the top-level window of the title and drops them at the
// screen point, as a file manager does through the desktop's drag-and-drop
// (XDND): the list goes over as text/uri-list when the window asks for it.
// False when the window is not found, refuses the drop or does not finish it
// within the tests' bound of a wait.
bool drop_uri_list_at(const std::string& title, int x, int y, const std::string& uri_list);

} // namespace quil::test
