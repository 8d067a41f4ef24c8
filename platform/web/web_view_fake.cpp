// The test web view.
#include "platform/web/web_view_fake.h"

namespace quil::platform {

// Plays the page and the engine step by step: a navigation asks the owner first, and an allowed
// top-level address waits in pending_url until finish_load makes it current_url and reports it.
// Function calls queue in the same way until settle_calls answers them. The factory takes the
// installed one's place while it lives.
bool FakeWebView::navigate(const std::u16string& url)
{
    navigations.push_back(url);
    (void)page_navigates(url, true);
    // True even when the owner refused; a refusal shows in pending_url, which keeps its earlier
    // value.
    return true;
}

bool FakeWebView::page_navigates(const std::u16string& url, bool top_level)
{
    if (!events.before_navigate(url, top_level))
        return false;
    if (top_level && !is_script_url(url)) {
        pending_url = url;
        events.load_started(url);
    }
    return true;
}

bool FakeWebView::finish_load(const DocumentInfo& info)
{
    if (pending_url.empty())
        return false;
    current_url = pending_url;
    pending_url.clear();
    events.navigate_complete(current_url);
    DocumentInfo shown = info;
    shown.url = current_url;
    events.document_ready(shown);
    events.document_complete(current_url);
    return true;
}

bool FakeWebView::page_opens_window(const std::u16string& url)
{
    if (!events.new_window(url))
        return false;
    opened_on_desktop.push_back(url);
    return true;
}

uint64_t FakeWebView::page_calls(const ExternalCall& call)
{
    const uint64_t id = m_next_call++;
    events.external_call(id, call);
    return id;
}

void FakeWebView::call_function(
    const std::u16string& name, const std::vector<std::u16string>& arguments, FunctionResult done)
{
    function_calls.push_back({name, arguments, std::move(done)});
}

void FakeWebView::settle_calls()
{
    std::vector<FunctionCall> calls;
    // The queue is emptied before any callback runs, so a call made from inside done waits for the
    // next settle_calls and cannot invalidate this loop.
    calls.swap(function_calls);
    for (FunctionCall& call : calls) {
        auto it = function_results.find(call.name);
        if (call.done) {
            if (current_url.empty() || it == function_results.end())
                call.done(false, PageValue());
            else
                call.done(true, it->second);
        }
        settled_calls.push_back(std::move(call));
    }
}

FakeWebViews::FakeWebViews()
    : m_previous(web_view_factory())
{
    set_web_view_factory(this);
}

FakeWebViews::~FakeWebViews()
{
    // Nested factories must be destroyed in reverse order, or this puts back a pointer to one
    // already gone.
    set_web_view_factory(m_previous);
}

std::unique_ptr<WebView> FakeWebViews::make(
    WindowHandle host, const WebViewOptions& options, WebViewEvents& events)
{
    if (refuse)
        return nullptr;
    auto view = std::make_unique<FakeWebView>(host, options, events);
    made.push_back(view.get());
    return view;
}

} // namespace quil::platform
