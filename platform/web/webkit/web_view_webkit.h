// The web views of the GTK display: WebKitGTK 4.1 views shown over their
// host windows. The page's scripts reach the program through two user
// scripts: one in the page's own world defines `window.external` and
// reports uncaught errors, one in a world of the program's own (which page
// scripts cannot reach) carries the calls to the program with the address
// of the document that made them, and reports clicks, the pointer and the
// document's META elements. The views are a module of their own, loaded at
// the factory's first use on the GTK display (webkit_views_module.h).
//
// User-interface thread only.
#pragma once

#include "platform/web/web_view.h"

namespace quil::platform {

// The factory; null while the GTK display is not running, or when the
// views' module cannot be loaded.
WebViewFactory* webkit_web_views();

} // namespace quil::platform
