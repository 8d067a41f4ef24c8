// Files dropped on the program's windows: a window says that it takes them
// (DragAcceptFiles), and a display backend hands a drop over as one
// WM_DROPFILES to the window under the drop point that takes files (or the
// nearest of its parents that does), its wparam pointing at the paths.
//
// The desktop's drag-and-drop carries the files as a list of file URIs
// (text/uri-list); file_paths_of_uri_list turns it into the paths the URIs
// stand for. User-interface thread only.
#pragma once

#include "platform/ui/window_system.h"

#include <string>
#include <string_view>
#include <vector>

namespace quil::platform {

// WM_DROPFILES's wparam points at this, for the time of the message.
struct DroppedFiles {
    std::vector<std::u16string> paths;
};

// The window takes dropped files (true) or no longer does.
bool drag_accept_files(WindowHandle window, bool accept);
bool accepts_dropped_files(WindowHandle window);

// The window that takes a drop at a point of the top-level window's client
// area: the deepest visible window there, or its nearest parent that takes
// files; null when none does.
WindowHandle drop_target_at(WindowHandle top, IntPoint client);
// Sends the drop to that window; false when no window takes it or there is
// no path.
bool deliver_dropped_files(
    WindowHandle top, IntPoint client, const std::vector<std::u16string>& paths);

// The local paths of a text/uri-list: one URI a line (CR LF or LF), lines
// starting with "#" are comments. Each "file:" URI with no host or the host
// "localhost" gives its path with its percent-escapes decoded once, as UTF-16;
// URIs of other schemes or hosts, with a query or fragment, with an escape
// that is cut short, or whose path would hold a NUL or a "/" from an escape,
// or not be UTF-8, give nothing. The order of the list is kept.
std::vector<std::u16string> file_paths_of_uri_list(std::string_view list);

} // namespace quil::platform
