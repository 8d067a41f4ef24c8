// Input contexts per window, dropped when the window is gone.
#include "platform/ui/input_method.h"

#include <map>

namespace quil::platform {

namespace {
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
    for (auto it = c.begin(); it != c.end();)
        it = is_window(it->first) ? std::next(it) : c.erase(it);
    if (!is_window(window))
        return nullptr;
    return &c[window];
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
