// The clipboard's backend slot and the calls that go through it.
#include "platform/ui/clipboard.h"

namespace quil::platform {

namespace {
ClipboardBackend* g_clipboard = nullptr;
} // namespace

void set_clipboard_backend(ClipboardBackend* backend)
{
    g_clipboard = backend;
}

ClipboardBackend* clipboard_backend()
{
    return g_clipboard;
}

bool set_clipboard_text(const std::u16string& text)
{
    return g_clipboard && g_clipboard->set_text(text);
}

bool clipboard_text(std::u16string& out)
{
    out.clear();
    return g_clipboard && g_clipboard->text(out);
}

} // namespace quil::platform
