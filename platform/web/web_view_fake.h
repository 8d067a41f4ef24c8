// A web view for tests: no page runs; the test plays the page (its
// navigations, windows, external calls, events and errors) and the engine
// (loads finishing, function results), and reads what the owner asked.
// Constructing FakeWebViews installs it as the factory; destroying it
// removes it.
#pragma once

#include "platform/web/web_view.h"

#include <map>
#include <string>
#include <vector>

namespace quil::platform {

class FakeWebView : public WebView {
public:
    FakeWebView(WindowHandle window, const WebViewOptions& made_with, WebViewEvents& owner)
        : host(window)
        , options(made_with)
        , events(owner)
    {
    }

    // ---- WebView ----
    bool navigate(const std::u16string& url) override;
    void stop() override { log.push_back("stop"); }
    void refresh() override { log.push_back("refresh"); }
    void go_back() override { log.push_back("back"); }
    void go_forward() override { log.push_back("forward"); }
    void go_home() override { (void)navigate(options.home_url); }
    void focus() override { focused = true; }
    bool has_focus() override { return focused; }
    void set_external_methods(const std::vector<std::u16string>& names) override
    {
        options.external_methods = names;
    }
    void answer(uint64_t id, const ExternalAnswer& a) override { answers[id] = a; }
    void call_function(const std::u16string& name, const std::vector<std::u16string>& arguments,
        FunctionResult done) override;
    void edit(EditCommand command) override { edits.push_back(command); }
    void set_context_menu(bool allowed) override { options.context_menu = allowed; }

    // ---- playing the page and the engine ----
    // A navigation the page starts (a link, a script, a sub-frame); whether
    // the owner allowed it. An allowed top-level one waits for finish_load.
    bool page_navigates(const std::u16string& url, bool top_level);
    // The pending top-level load commits, reads its markup and finishes.
    bool finish_load(const DocumentInfo& info = {});
    // window.open: whether the owner allowed it (then the desktop got it).
    bool page_opens_window(const std::u16string& url);
    // A call on window.external; its id (the answer is in answers).
    uint64_t page_calls(const ExternalCall& call);
    void page_event(const DocumentEvent& event) { events.document_event(event); }
    // The history changed: what going back and forward can do now.
    void history_changed(bool can_go_back, bool can_go_forward)
    {
        events.command_state(COMMAND_FORWARD, can_go_forward);
        events.command_state(COMMAND_BACK, can_go_back);
    }
    void page_error(const PageError& error) { events.script_error(error); }
    // Backspace outside a text field: whether the view went back.
    bool press_back_key()
    {
        if (!events.back_key())
            return false;
        go_back();
        return true;
    }
    // Runs the pending function calls with the results set for their names
    // (a name without a result: not called).
    void settle_calls();

    WindowHandle host;
    WebViewOptions options;
    WebViewEvents& events;
    bool focused = false;
    std::u16string pending_url, current_url;
    std::vector<std::string> log;
    std::vector<std::u16string> navigations; // what navigate was given
    std::vector<std::u16string> opened_on_desktop;
    std::map<uint64_t, ExternalAnswer> answers;
    std::vector<EditCommand> edits;
    std::map<std::u16string, PageValue> function_results;
    struct FunctionCall {
        std::u16string name;
        std::vector<std::u16string> arguments;
        FunctionResult done;
    };
    std::vector<FunctionCall> function_calls, settled_calls;

private:
    uint64_t m_next_call = 1;
};

class FakeWebViews : public WebViewFactory {
public:
    FakeWebViews();
    ~FakeWebViews() override;
    FakeWebViews(const FakeWebViews&) = delete;
    FakeWebViews& operator=(const FakeWebViews&) = delete;

    std::unique_ptr<WebView> make(
        WindowHandle host, const WebViewOptions& options, WebViewEvents& events) override;
    // The views made, in order (a view's pointer stays valid while it lives).
    std::vector<FakeWebView*> made;
    bool refuse = false; // make nothing

private:
    WebViewFactory* m_previous = nullptr;
};

} // namespace quil::platform
