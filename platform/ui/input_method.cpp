// Input contexts per window, dropped when the window is gone.
#include "platform/ui/input_method.h"
#include "platform/ui/window_system.h"

#include <map>

namespace quil::platform {

namespace {
// Keeps one input context per live window in a map, made on first request, and one keyboard layout
// for the process. Each lookup first sweeps out dead windows.
std::map<WindowHandle, InputContext>& contexts()
{
    static std::map<WindowHandle, InputContext> c;
    return c;
}
uint32_t g_layout = 0x409;
} // namespace

InputContext* input_context(WindowHandle window)
{
    auto& c = contexts();
    // erase() returns the next element, so the walk survives removals.
    for (auto it = c.begin(); it != c.end();)
        it = is_window(it->first) ? std::next(it) : c.erase(it);
    if (!is_window(window))
        return nullptr;
    // Map nodes do not move: the pointer holds until a sweep finds the window gone.
    return &c[window];
}

void input_context_changed(WindowHandle window)
{
    if (DisplayBackend* display = display_backend())
        display->input_context_changed(window);
}

bool take_composition_result(WindowHandle window, std::u16string& out)
{
    InputContext* ic = input_context(window);
    if (!ic || ic->results.empty())
        return false;
    out = std::move(ic->results.front());
    ic->results.pop_front();
    return true;
}

uint32_t keyboard_layout()
{
    return g_layout;
}

void activate_keyboard_layout(uint32_t layout)
{
    g_layout = layout;
}

} // namespace quil::platform
