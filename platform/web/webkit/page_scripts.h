// The user scripts of the WebKit views (internal to the WebKit backend).
#pragma once

#include <string>
#include <vector>

namespace quil::platform {

// The world of the program's own script: page scripts cannot reach its
// message handler.
inline constexpr char PAGE_BRIDGE_WORLD[] = "quillstone";
inline constexpr char PAGE_BRIDGE_HANDLER[] = "quil";

// The page world's script, with the names `window.external` offers.
std::string page_world_script(const std::vector<std::u16string>& external_methods);
// The program world's script.
const char* bridge_world_script();
// A style sheet that hides the document's scroll bars.
inline constexpr char NO_SCROLL_BARS_STYLE[]
    = "html, body { overflow: hidden !important; } ::-webkit-scrollbar { display: none; }";

} // namespace quil::platform
