// The web views' module, and WebKit with it, is loaded only when a program on
// the GTK display asks for the factory: a headless program loads neither.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "testsupport/platform/loaded_libraries.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

TEST(WebKitViewsLoading, AHeadlessProgramGetsNoFactoryAndLoadsNoWebKit)
{
    ASSERT_FALSE(gtk_display_running());
    EXPECT_FALSE(test::library_loaded("libwebkit2gtk"));
    EXPECT_EQ(webkit_web_views(), nullptr);
    for (const char* library : {"libquil_webkit_views", "libwebkit2gtk", "libjavascriptcoregtk"})
        EXPECT_FALSE(test::library_loaded(library)) << library;
}

} // namespace
} // namespace quil::platform
