// Internal to platform/ui: the window system's per-window state.
#pragma once

#include "platform/gfx/region.h"
#include "platform/ui/window_system.h"

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quil::platform {

struct WinState {
    WindowHandle handle = nullptr;
    WindowHandle parent = nullptr;
    uint32_t style = 0;
    IntRect rect; // in the parent's client area; screen for top-level windows
    IntPoint client_origin; // top-level windows only: the client area's place in the window
    bool visible = false, enabled = true, topmost = false;
    bool maximized = false, minimized = false; // top-level windows only
    bool accepts_files = false; // dropped files reach it
    IntRect restored; // the place a maximised or minimised window comes back to
    bool fullscreen = false; // top-level windows only
    IntRect before_fullscreen; // the place a window leaving full screen comes back to
    std::u16string text;
    IntRect invalid;
    bool erase = false;
    CursorHandle class_cursor = 0;
    SurfaceRef surface; // top-level windows only
    SurfaceRef icon;
    // Top-level windows only: the shape (window coordinates; none: the
    // whole window) and the opacity the display shows the window with.
    std::optional<Region> region;
    uint8_t alpha = 255;
    std::vector<WindowHandle> children; // top of the stack first
};

struct WindowSystem {
    std::mutex lock; // the table only; the states belong to the UI thread
    std::unordered_map<WindowHandle, std::unique_ptr<WinState>> windows;
    DisplayBackend* backend = nullptr;
    WindowHandle focus = nullptr, capture = nullptr, tracking = nullptr, pointer_top = nullptr;
    IntPoint pointer; // screen place of the last mouse input ...
    bool pointer_known = false; // ... once there was one
    CursorHandle cursor = IDC_ARROW;
    IntRect work_area {0, 0, 1920, 1040};
    IntRect screen {0, 0, 1920, 1080};
    int paint_depth = 0;
};

WindowSystem& ws();
WinState* state_of(WindowHandle h);
bool is_top_level(const WinState& s);
bool placement_in_top(WindowHandle h, IntPoint& origin, IntRect& visible);

} // namespace quil::platform
