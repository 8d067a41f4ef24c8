// Window handles, window classes registered by name, window procedures and
// the per-window data the program keeps. Windows live on the thread that
// created them and receive that thread's messages. Without a display every
// window is hidden; a desktop backend attaches real windows through
// WindowBackend.
#pragma once

#include "platform/loop/messages.h"

#include <cstdint>
#include <string>

namespace quil::platform {

struct WindowTag;
using WindowHandle = WindowTag*; // never dereferenced: a checked table id

using WindowProc
    = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;

constexpr int BLACK_BRUSH = 4;

struct WindowClass {
    const char* name = nullptr;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    int background = 0; // a stock brush number
};

// What WM_NCCREATE and WM_CREATE carry in lparam.
struct CreateStruct {
    void* create_params = nullptr;
    WindowHandle parent = nullptr;
    uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    const char* class_name = nullptr;
    const char* title = nullptr;
};

// False when the name is missing or already registered.
bool register_class(const WindowClass& cls);
bool unregister_class(const char* name);
bool is_class_registered(const char* name);

// Sends WM_NCCREATE and WM_CREATE; null when the class is unknown or the
// procedure refused (false from WM_NCCREATE, -1 from WM_CREATE).
WindowHandle create_window(const char* class_name, const char* title, uint32_t style, int x, int y,
    int width, int height, WindowHandle parent, void* create_params);
// Owner thread only: WM_DESTROY, the children, then WM_NCDESTROY.
bool destroy_window(WindowHandle window);
bool is_window(WindowHandle window);
uint32_t window_thread_id(WindowHandle window);
WindowHandle window_parent(WindowHandle window);
uint32_t window_style(WindowHandle window);
// The name of the window's class; empty for no window.
std::string window_class_name(WindowHandle window);

// Returns the previous value.
intptr_t set_window_user_data(WindowHandle window, intptr_t value);
intptr_t window_user_data(WindowHandle window);
// A window's object, kept as its user data: the one way every window
// reaches the object it serves.
//
// The object a window was made for, read in its procedure: at WM_NCCREATE
// it is taken from the creation parameter (a dialog's at WM_INITDIALOG,
// from the dialog's parameter) and kept, afterwards read back; null for a
// window made without one, and once unbind_window_object ran.
template <typename T> T* bound_window_object(WindowHandle window, uint32_t message, intptr_t lparam)
{
    if (message == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
        (void)set_window_user_data(window, cs ? reinterpret_cast<intptr_t>(cs->create_params) : 0);
    } else if (message == WM_INITDIALOG) {
        (void)set_window_user_data(window, lparam);
    }
    return reinterpret_cast<T*>(window_user_data(window));
}
// A window made without its object (a system control the object dresses,
// a window whose object comes after it) gets it here.
template <typename T> void bind_window_object(WindowHandle window, T* object)
{
    (void)set_window_user_data(window, reinterpret_cast<intptr_t>(object));
}
// The window's object outside its procedure; null for none.
template <typename T> T* window_object(WindowHandle window)
{
    return reinterpret_cast<T*>(window_user_data(window));
}
// From here on the window reaches no object (its object is going, or the
// window outlives it).
inline void unbind_window_object(WindowHandle window)
{
    (void)set_window_user_data(window, 0);
}
WindowProc set_window_proc(WindowHandle window, WindowProc proc);
WindowProc window_proc(WindowHandle window);

intptr_t def_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Calls the window's procedure on the calling thread.
intptr_t call_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Hooks of a desktop backend (none without a display).
class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual void window_created(WindowHandle window, const CreateStruct& cs) { }
    virtual void window_destroyed(WindowHandle window) { }
    virtual intptr_t default_proc(
        WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
    {
        return 0;
    }
};
void set_window_backend(WindowBackend* backend);

} // namespace quil::platform
