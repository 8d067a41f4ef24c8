// A clipboard for tests: it keeps the texts placed on it, in order, and
// installs itself as the clipboard backend while it lives.
#pragma once

#include "platform/ui/clipboard.h"

#include <string>
#include <vector>

namespace quil::platform {

class FakeClipboard : public ClipboardBackend {
public:
    FakeClipboard() { set_clipboard_backend(this); }
    ~FakeClipboard() override
    {
        if (clipboard_backend() == this)
            set_clipboard_backend(nullptr);
    }
    FakeClipboard(const FakeClipboard&) = delete;
    FakeClipboard& operator=(const FakeClipboard&) = delete;

    bool set_text(const std::u16string& text) override
    {
        placed.push_back(text);
        return true;
    }
    bool text(std::u16string& out) override
    {
        if (placed.empty())
            return false;
        out = placed.back();
        return true;
    }

    // Every text placed, the latest last.
    std::vector<std::u16string> placed;
};

} // namespace quil::platform
