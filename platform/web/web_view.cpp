// The process's web view factory.
#include "platform/web/web_view.h"

namespace quil::platform {

namespace {

// Keeps one process-wide factory pointer, not owned here, which make_web_view forwards to; the
// result is null while no factory is installed or when the host is null.
WebViewFactory* g_factory = nullptr;

} // namespace

void set_web_view_factory(WebViewFactory* factory)
{
    g_factory = factory;
}

WebViewFactory* web_view_factory()
{
    return g_factory;
}

std::unique_ptr<WebView> make_web_view(
    WindowHandle host, const WebViewOptions& options, WebViewEvents& events)
{
    if (!g_factory || !host)
        return nullptr;
    return g_factory->make(host, options, events);
}

bool is_script_url(const std::u16string& url)
{
    static constexpr char16_t PREFIX[] = u"javascript:";
    // sizeof counts the terminating zero too, so 12 units give a length of 11, and a bare
    // "javascript:" already matches.
    constexpr size_t LENGTH = sizeof(PREFIX) / sizeof(PREFIX[0]) - 1;
    if (url.size() < LENGTH)
        return false;
    for (size_t i = 0; i < LENGTH; ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != PREFIX[i])
            return false;
    }
    return true;
}

} // namespace quil::platform
