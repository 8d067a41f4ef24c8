// The headless menu backend for tests: it plays the user on the menus the
// program gave its windows. Opening a drop-down sends WM_INITMENUPOPUP as a
// real menu does, choosing an item posts its WM_COMMAND, drawing the bar
// lays its items out in a row and lets the owner draw the owner-drawn ones.
// Pop-up menus tracked by the program take queued answers.
//
// Constructing one installs it as the menu backend; destroying it removes it.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/ui/menu/menu_system.h"

#include <deque>
#include <string>
#include <vector>

namespace quil::platform {

class FakeMenus : public MenuBackend {
public:
    FakeMenus();
    ~FakeMenus() override;
    FakeMenus(const FakeMenus&) = delete;
    FakeMenus& operator=(const FakeMenus&) = delete;

    // Opens the drop-down of the bar's item at the first position, then of
    // its item at the next position, and so on, each after WM_INITMENUPOPUP;
    // gives the innermost menu, null when a position holds no drop-down.
    Menu* open(WindowHandle window, const std::vector<uint32_t>& positions);
    // The user chooses the item of the command in the window's bar: false
    // (nothing posted) when it is missing, disabled or a drop-down.
    bool choose(WindowHandle window, uint32_t command);
    // The bar as the user sees it: each top-level item at its place, the
    // owner-drawn ones drawn by the owner, the rest the menu's background;
    // the item at 'selected' (when any) drawn as selected.
    struct BarItem {
        IntRect rect;
        std::u16string text;
    };
    bool draw_bar(WindowHandle window, Surface& out, int32_t width, int32_t selected = -1);
    std::vector<BarItem> bar_items; // the layout of the last draw_bar

    // ---- pop-up menus the program tracks ----
    // The command the next tracked pop-up answers (0: the user dismissed it).
    void answer_popup(uint32_t command) { m_answers.push_back(command); }
    struct PopupCall {
        uint32_t flags;
        int32_t x, y;
        WindowHandle owner;
        std::vector<uint32_t> commands; // of the menu's items, 0 for separators
    };
    std::vector<PopupCall> popups;

    int bar_changes = 0; // menu_bar_changed calls
    int accelerator_changes = 0;

    // ---- MenuBackend ----
    void menu_bar_changed(WindowHandle) override { ++bar_changes; }
    uint32_t track_popup(
        Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner) override;
    void accelerators_changed(WindowHandle) override { ++accelerator_changes; }

private:
    std::deque<uint32_t> m_answers;
    MenuBackend* m_previous = nullptr;
};

} // namespace quil::platform
