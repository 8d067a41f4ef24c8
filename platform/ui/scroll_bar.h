// The system's scroll bar control: a child window of class "SCROLLBAR"
// (SBS_VERT in its style for a vertical bar) that keeps a range, a page and
// a position, paints its trough and thumb, and tells its parent of what the
// user asks with WM_HSCROLL or WM_VSCROLL: the request code (SB_...) in the
// low word of wparam and the bar's handle in lparam. While the thumb is
// dragged the track position follows the pointer and the position stays;
// releasing the thumb sends SB_THUMBPOSITION. User-interface thread only.
#pragma once

#include "platform/loop/window.h"
#include "platform/ui/window_messages.h"

#include <cstdint>

namespace quil::platform {

constexpr uint32_t SBS_VERT = 0x0001;

// Which bar SetScrollInfo and GetScrollInfo address; only the control's own.
constexpr int SB_CTL = 2;

constexpr uint32_t SIF_RANGE = 0x0001, SIF_PAGE = 0x0002, SIF_POS = 0x0004, SIF_TRACKPOS = 0x0010,
                   SIF_ALL = 0x0017;

// Request codes of the scroll messages.
constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
              SB_THUMBTRACK = 5, SB_ENDSCROLL = 8;

constexpr int SM_CXVSCROLL = 2, SM_CYHSCROLL = 3;

extern const char* const SCROLLBAR_CLASS;

struct ScrollInfo {
    uint32_t mask = 0;
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;
};

// The widths of the system's bars; 0 for an index it does not know.
int32_t get_system_metrics(int index);

// Registers the "SCROLLBAR" class; answers true when it is there.
bool register_scroll_bar_class();

// Like the system's: the page is cut to the range, the position to
// [min, max - page + 1]; gives the position in force. A window that is no
// scroll bar gives 0 and keeps nothing.
int32_t set_scroll_info(WindowHandle bar, int which, const ScrollInfo& info, bool redraw);
// Fills the fields the mask names; false for a window that is no scroll bar.
bool get_scroll_info(WindowHandle bar, int which, ScrollInfo& info);

} // namespace quil::platform
