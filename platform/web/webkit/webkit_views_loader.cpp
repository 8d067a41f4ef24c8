// The web views' factory: loads the WebKit views' module at its first use on
// the GTK display (webkit_views_module.h says why).
#include "platform/sys/dynlib_sys.h"
#include "platform/sys/folders_sys.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/kit/shell_exec.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "platform/web/webkit/webkit_views_module.h"

#include <cstdio>
#include <string>

namespace quil::platform {

namespace {

const WebKitViewsHost HOST
    = {gtk_display_running, gtk_embed_widget, gtk_utf8, gtk_utf16, open_with_desktop};

// The module beside the program, else where the build made it. (The
// sanitizers' dlopen looks in no program's run path, so the folder is named.)
LibraryHandle load_module(std::string& reason)
{
    std::string program = program_file();
    std::string beside = program.substr(0, program.find_last_of('/') + 1);
    for (const std::string& folder : {beside, std::string(QUIL_WEBKIT_VIEWS_DIR "/")}) {
        if (folder.empty())
            continue;
        if (LibraryHandle module = load_library(folder + WEBKIT_VIEWS_MODULE))
            return module;
        std::string error = library_error();
        reason = error.empty() ? "the web view module cannot be loaded" : error;
    }
    return nullptr;
}

// Null, and said once on the error output, when the module cannot be
// loaded: the program runs on without web pages.
WebViewFactory* load_views()
{
    std::string reason = "the web view module has no entry point";
    LibraryHandle module = load_module(reason);
    auto entry = reinterpret_cast<WebKitViewsEntry>(library_function(module, WEBKIT_VIEWS_ENTRY));
    if (!entry) {
        std::fprintf(stderr, "Web pages cannot be shown: %s\n", reason.c_str());
        unload_library(module);
        return nullptr;
    }
    return entry(&HOST);
}

} // namespace

WebViewFactory* webkit_web_views()
{
    if (!gtk_display_running())
        return nullptr;
    static WebViewFactory* const views = load_views();
    return views;
}

} // namespace quil::platform

#if defined(__SANITIZE_ADDRESS__)
// GCC 12's sanitizers misread the dynamic TLS of libraries loaded at run
// time (WebKit's), and their leak check at exit then crashes. Not following
// __tls_get_addr loses no root: glibc allocates those blocks on the checked
// heap, reachable from each thread's own control block, which is scanned.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
#endif
