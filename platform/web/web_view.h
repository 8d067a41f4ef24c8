// The hosted web view: a web page shown in a child window of the program,
// whose navigations the owner allows or refuses, whose scripts call the
// owner through `window.external` and whose functions the owner calls.
//
// A view lives in a host window the owner made (a child window of the
// window system): it takes that window's place, size and visibility, so
// moving, showing and hiding the view are the window's own calls. The
// factory installed at start-up makes the views (WebKitGTK on the desktop,
// FakeWebViews in tests); without one no view can be made.
//
// Pages run in the web engine's own processes. What comes back from a page
// (its external calls, its events, its script results) is outside input:
// counts and sizes are bounded here, names and kinds are for the owner to
// check. Pages loaded from files get no access to other files.
//
// Typical use:
//     std::unique_ptr<WebView> view = make_web_view(host_window, options, events);
//     if (view) view->navigate(u"https://example.org/");
//
// User-interface thread only; every event arrives on it, and answers
// (external calls, function results) go back asynchronously.
#pragma once

#include "platform/loop/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil::platform {

// A value a page's script gives or takes.
struct PageValue {
    enum Kind { UNDEFINED, NULL_VALUE, BOOLEAN, NUMBER, STRING, OTHER };
    Kind kind = UNDEFINED;
    bool flag = false;
    double number = 0;
    // STRING: the text; NUMBER and OTHER: the script's own conversion to text.
    std::u16string text;

    static PageValue null() { return {NULL_VALUE, false, 0, {}}; }
    static PageValue boolean(bool b) { return {BOOLEAN, b, 0, {}}; }
    static PageValue string(std::u16string s) { return {STRING, false, 0, std::move(s)}; }
    bool operator==(const PageValue&) const = default;
};

// The most arguments and the longest text a call from a page may carry;
// a call beyond them is refused before it reaches the owner.
constexpr size_t WEB_CALL_MAX_ARGUMENTS = 64;
constexpr size_t WEB_CALL_MAX_TEXT = 1 << 20;
// The most META elements a document's report carries.
constexpr size_t WEB_MAX_METAS = 100000;

// A call of a page's script on `window.external`: the name as the page
// wrote it, whether it was called as a method (false: read or set as a
// property), its arguments, and the address of the document that made it.
struct ExternalCall {
    std::u16string name;
    bool as_method = true;
    std::vector<PageValue> arguments;
    std::u16string document_url;
    bool top_level = true; // made by the top-level document, not a sub-frame
};

// The pointer's acts on the shown document.
enum class DocumentEventKind : uint8_t { click, mouse_over, mouse_out };
struct DocumentEvent {
    DocumentEventKind kind = DocumentEventKind::click;
    std::u16string tag; // the target element's tag name, upper case
    std::u16string id;
    std::u16string href; // of the link the target lies in, or empty
    int32_t x = 0, y = 0; // in the document's window
};

// The META elements of a document, as a page object reads them.
struct MetaElement {
    std::u16string name, content, url;
    bool operator==(const MetaElement&) const = default;
};
struct DocumentInfo {
    std::u16string url, title;
    std::vector<MetaElement> metas;
};

// An error a page's script did not catch.
struct PageError {
    int32_t line = 0, character = 0, code = 0;
    std::u16string message, url;
};

// The history commands whose state the view tells.
constexpr int32_t COMMAND_FORWARD = 1;
constexpr int32_t COMMAND_BACK = 2;

// What the view tells its owner.
class WebViewEvents {
public:
    // A navigation about to start: the top-level document or a sub-frame.
    // False refuses it (nothing loads, the document shown stays). Every
    // load of the top-level document has been allowed as top-level.
    virtual bool before_navigate(const std::u16string& url, bool top_level) = 0;
    // The top-level document's load started: the document shown is being
    // replaced (never for a "javascript:" address or a sub-frame).
    virtual void load_started(const std::u16string& url) = 0;
    // A page asks for a new window. False refuses it (nothing opens);
    // true gives the address to the desktop's browser.
    virtual bool new_window(const std::u16string& url) = 0;
    // The top-level document's load was committed (its address is known).
    virtual void navigate_complete(const std::u16string& url) = 0;
    // The top-level document finished loading.
    virtual void document_complete(const std::u16string& url) = 0;
    // The document's own report of itself, once its markup is read.
    virtual void document_ready(const DocumentInfo& info) = 0;
    virtual void progress(int32_t done, int32_t maximum) = 0;
    // Whether going back or forward can be done now (COMMAND_BACK,
    // COMMAND_FORWARD), told when the history changes.
    virtual void command_state(int32_t command, bool enabled) = 0;
    virtual void title_changed(const std::u16string& title) = 0;
    // The link under the pointer (empty: none).
    virtual void status_text(const std::u16string& text) = 0;
    virtual void document_event(const DocumentEvent& event) = 0;
    // A call on `window.external`; the page's call has returned already,
    // and answer(id, ...) settles what it returned.
    virtual void external_call(uint64_t id, const ExternalCall& call) = 0;
    virtual void script_error(const PageError& error) = 0;
    // Backspace without Shift, Ctrl or Alt while the focus is not in a
    // field that takes text: true goes back in the history, false drops it.
    virtual bool back_key() = 0;

protected:
    virtual ~WebViewEvents() = default;
};

struct WebViewOptions {
    bool context_menu = true; // false: a right click shows no menu at all
    bool scroll_bars = true;
    bool border = true;
    bool load_images = true;
    bool load_media = true;
    // Names the page's `window.external` offers (matched without ASCII case).
    std::vector<std::u16string> external_methods;
    std::u16string home_url = u"about:blank";
    // A file of a certificate authority trusted beside the system's (the
    // same the program's own requests trust); empty for none.
    std::string extra_ca_file;
};

enum class EditCommand : uint8_t { cut, copy, paste, select_all };

// How an external call is settled: the value the page's call resolves
// with, or a refusal (the page's call fails).
struct ExternalAnswer {
    bool refused = false;
    PageValue value;
};

// The answer of a page function: false when the function could not be
// called (no document, no such function, it threw).
using FunctionResult = std::function<void(bool called, const PageValue& value)>;

class WebView {
public:
    virtual ~WebView() = default;
    virtual bool navigate(const std::u16string& url) = 0;
    virtual void stop() = 0;
    virtual void refresh() = 0;
    virtual void go_back() = 0;
    virtual void go_forward() = 0;
    virtual void go_home() = 0;
    virtual void focus() = 0;
    // Whether the keyboard focus is inside the view.
    virtual bool has_focus() = 0;
    // Takes effect from the next document on.
    virtual void set_external_methods(const std::vector<std::u16string>& names) = 0;
    virtual void answer(uint64_t id, const ExternalAnswer& answer) = 0;
    // Calls a function of the top-level document's script by name with text
    // arguments; done runs later on this thread, exactly once.
    virtual void call_function(const std::u16string& name,
        const std::vector<std::u16string>& arguments, FunctionResult done)
        = 0;
    virtual void edit(EditCommand command) = 0;
    virtual void set_context_menu(bool allowed) = 0;
};

class WebViewFactory {
public:
    // A view in the host window; null when none can be made there.
    virtual std::unique_ptr<WebView> make(
        WindowHandle host, const WebViewOptions& options, WebViewEvents& events)
        = 0;

protected:
    virtual ~WebViewFactory() = default;
};

// Null: no views. The factory must outlive its use.
void set_web_view_factory(WebViewFactory* factory);
WebViewFactory* web_view_factory();
std::unique_ptr<WebView> make_web_view(
    WindowHandle host, const WebViewOptions& options, WebViewEvents& events);

// True when the address starts with "javascript:" (ASCII case ignored).
bool is_script_url(const std::u16string& url);

} // namespace quil::platform
