// The top bar and the tray icon as parts of the main frame: the frame's
// factory makes them, the frame places and shows the bar, hands the tray
// icon its notices, and reaches the bar's background tasks and the main
// toolbar the bar owns. The bar reads the frame's current view as a
// TopBarView when the view offers one (a view without it has no search
// box and no status).
#pragma once

#include "shell/main_frame_parts.h"

#include <memory>

namespace quil {

class TopBar;
class TrayIcon;
class ViewTaskBar;

std::unique_ptr<FrameTopBar> make_frame_top_bar(MainFrame& frame);
std::unique_ptr<FrameTrayIcon> make_frame_tray_icon(MainFrame& frame);

// The tray icon behind a frame's part made by make_frame_tray_icon (the
// work that blinks it asks here); null for another part.
TrayIcon* tray_icon_of(FrameTrayIcon* part);
// The top bar behind a frame's part made by make_frame_top_bar; null for
// another part.
TopBar* top_bar_of(FrameTopBar* part);
// The same as the views see it.
ViewTaskBar* view_task_bar_of(FrameTopBar* part);

} // namespace quil
