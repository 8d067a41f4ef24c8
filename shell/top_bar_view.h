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
class ProgressTask;
struct ScaleRatio;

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
    // The view is the receiver of the caption bar: a click or drag on the
    // indicator of its own task gives the indicator's value over its
    // maximum; a click on the numbers is a caption click. Both do nothing
    // by default.
    virtual void go_to_position(const ScaleRatio&) { }
    virtual void on_caption_click() { }
};

// A step count of a view's task that is not known (an audio book's length
// before its stream opens): the caption bar gets -1, which the time reads
// as "N/A".
inline constexpr uint32_t UNKNOWN_STEPS = 0xFFFFFFFFu;

// What a content view asks of the top bar for a task of its own and for
// the search box (the top bar implements it).
class ViewTaskBar {
public:
    // Any thread. A task of the view under the bar (shown while the view is
    // current and no program-wide task runs); after end_task the caller no
    // longer touches it.
    virtual ProgressTask* begin_task(
        TopBarView* owner, bool animated, ProgressFormatter* formatter, bool secondary)
        = 0;
    virtual void end_task(ProgressTask* task) = 0;
    // The page number ("Pg. " and the page) and the time ("01:05 | 12:40")
    // of a reading task; they live as long as the bar.
    virtual ProgressFormatter* page_formatter() = 0;
    virtual ProgressFormatter* time_formatter() = 0;
    // The keyboard focus goes to the search box.
    virtual void focus_search() = 0;

protected:
    ~ViewTaskBar() = default;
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
