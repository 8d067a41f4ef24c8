// The WebKitGTK web views are a module of their own (libquil_webkit_views.so),
// loaded by the factory's first use on the GTK display
// (webkit_views_loader.cpp): WebKitGTK and the hundred-odd libraries below it
// took every process that linked the shell a tenth of a second to load,
// though only a program on the GTK display shows web pages. The module holds
// no copy of the GTK backend: it reaches the backend of the program that
// loads it only through the calls of WebKitViewsHost.
//
// User-interface thread only.
#pragma once

#include "platform/loop/window.h"
#include "platform/web/web_view.h"

#include <gtk/gtk.h>

#include <string>

namespace quil::platform {

// The GTK backend's calls the web views make.
struct WebKitViewsHost {
    bool (*display_running)();
    bool (*embed_widget)(WindowHandle child, GtkWidget* widget);
    std::string (*utf8)(const std::u16string& text);
    std::u16string (*utf16)(const char* utf8);
    bool (*open_with_desktop)(const std::string& target);
};

// The module (as load_library names it) and its one entry point, which
// returns the factory; the host must outlive the views.
inline constexpr char WEBKIT_VIEWS_MODULE[] = "quil_webkit_views";
inline constexpr char WEBKIT_VIEWS_ENTRY[] = "quil_webkit_web_views";
using WebKitViewsEntry = WebViewFactory* (*)(const WebKitViewsHost* host);

} // namespace quil::platform
