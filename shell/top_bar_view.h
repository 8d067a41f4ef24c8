// What the top bar asks of the main frame and of the frame's current
// content view. The frame and the views implement these; the bar keeps no
// view of its own and reads the current one each time it needs it.
// User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/loop/window.h"
#include "platform/ui/kit/menu_model.h"

#include <cstdint>
#include <memory>

namespace quil {

class ProgressFormatter;

// Search flags of a view.
inline constexpr uint32_t SEARCH_HAS_BOX = 1;
inline constexpr uint32_t SEARCH_WHILE_TYPING = 2;

// Search scopes of a view (its search field).
inline constexpr int32_t SEARCH_SCOPE_ALL = 0;
inline constexpr int32_t SEARCH_SCOPE_TITLE = 1;
inline constexpr int32_t SEARCH_SCOPE_AUTHOR = 2;
inline constexpr int32_t SEARCH_SCOPE_PUBLISHER = 3;
inline constexpr int32_t SEARCH_SCOPE_ABSTRACT = 4;

// A view's own progress indicator.
struct ViewProgress {
    uint32_t value = 0;
    uint32_t maximum = 0;
    ProgressFormatter* formatter = nullptr; // not owned; none shows no number
};

// The operations of a content view the bar uses (the frame's content views
// implement them).
class TopBarView {
public:
    virtual ~TopBarView() = default;
    virtual uint32_t search_flags() = 0;
    virtual void get_titles(String& title, String& status) = 0;
    // The view's search-scope popup, with its marks; null for none. The
    // bar tracks it and lets it go.
    virtual std::unique_ptr<platform::Menu> search_scope_menu() = 0;
    // True when the view shows a progress indicator of its own.
    virtual bool get_progress(ViewProgress& out) = 0;
    virtual int32_t search_field() = 0;
    virtual void set_search_field(int32_t scope) = 0;
    virtual bool set_search_text(const String& text) = 0;
};

class TopBarFrame {
public:
    virtual ~TopBarFrame() = default;
    // Null when the frame shows no content view.
    virtual TopBarView* current_view() = 0;
    virtual platform::WindowHandle main_window() = 0;
    // The text goes to the current view (nothing without one).
    virtual void search(const String& text) = 0;
    virtual intptr_t on_command(uintptr_t wparam, intptr_t lparam) = 0;
};

} // namespace quil
