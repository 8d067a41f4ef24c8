// The desktop's clipboard for text: the program places a text there (the
// copy of a selection) and reads the text back. A clipboard backend keeps
// it: on the desktop GTK's clipboard (gtk/gtk_clipboard.h), in tests
// FakeClipboard (clipboard_fake.h). Without a backend nothing is placed and
// every call fails. User-interface thread only.
#pragma once

#include <string>

namespace quil::platform {

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    // Replaces what the clipboard holds; false when it refused the text.
    virtual bool set_text(const std::u16string& text) = 0;
    // The text the clipboard holds; false when it holds none.
    virtual bool text(std::u16string& out) = 0;
};

// Null: no clipboard. The backend must outlive its use.
void set_clipboard_backend(ClipboardBackend* backend);
ClipboardBackend* clipboard_backend();

// The text replaces the clipboard's contents; false without a clipboard or
// when it was refused.
bool set_clipboard_text(const std::u16string& text);
bool clipboard_text(std::u16string& out);

} // namespace quil::platform
