// BrowserHost: a web page in a child window of the program, with the
// program's own code taking part in what the page does. The host hands the
// owner the page's navigations, new windows, titles, status texts and
// clicks and applies the owner's answers; it offers the page's scripts an
// `external` object whose methods the owner declares by name, and it calls
// functions of the page's script. Every scriptable page object derives from
// it: the page part of the content views, the device list page and the two
// pages of the dictionary lookup popup (which is why it sits below both).
//
// The page runs in the hosted web view (platform/web): the page's calls on
// `window.external` return at once and their answer settles later, and a
// page function's result comes back through a callback.
//
// Typical use:
//     class StorePage : public BrowserHost { ... on_external_call(...) override; };
//     StorePage page(parent);   // its constructor ends with send_initial_call()
//     page.set_visible(true);
//     page.navigate(url);
//
// User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "platform/loop/window.h"
#include "platform/web/web_view.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quil {

inline constexpr char BROWSER_HOST_CLASS[] = "Quillstone ATL Browser Control";

// Results of external calls, as the page's script host knows them.
constexpr uint32_t EXTERNAL_OK = 0;
constexpr uint32_t EXTERNAL_NOT_IMPLEMENTED = 0x80004001;
constexpr uint32_t EXTERNAL_MEMBER_NOT_FOUND = 0x80020003;
// The first declared external method's identifier; the next ones follow.
constexpr int32_t EXTERNAL_FIRST_ID = 500;

// Host UI flags.
constexpr uint32_t HOST_UI_DIALOG = 0x1;
constexpr uint32_t HOST_UI_NO_HELP_MENU = 0x2;
constexpr uint32_t HOST_UI_NO_BORDER = 0x4;
constexpr uint32_t HOST_UI_NO_SCROLL_BARS = 0x8;
// Download flags: images, videos, background sounds.
constexpr uint32_t DOWNLOAD_IMAGES = 0x10;
constexpr uint32_t DOWNLOAD_VIDEOS = 0x20;
constexpr uint32_t DOWNLOAD_SOUNDS = 0x40;
constexpr uint32_t DOWNLOAD_DEFAULT = DOWNLOAD_IMAGES | DOWNLOAD_VIDEOS | DOWNLOAD_SOUNDS;

// The program's own message that selects everything in the page.
constexpr uint32_t MESSAGE_SELECT_ALL = 0x8000 + 255;

// A value crossing between a page's script and its owner.
struct ExternalValue {
    enum Kind { EMPTY, NULL_VALUE, INTEGER, TEXT, BOOLEAN, REAL };
    Kind kind = EMPTY;
    int32_t number = 0;
    std::u16string text;
    bool flag = false;
    double real = 0;

    static ExternalValue null() { return {NULL_VALUE, 0, {}, false, 0}; }
    static ExternalValue integer(int32_t n) { return {INTEGER, n, {}, false, 0}; }
    static ExternalValue string(std::u16string s) { return {TEXT, 0, std::move(s), false, 0}; }
    static ExternalValue boolean(bool b) { return {BOOLEAN, 0, {}, b, 0}; }
    bool operator==(const ExternalValue&) const = default;
};

// External names compare with ASCII case ignored.
bool same_external_name(std::u16string_view a, std::u16string_view b);

// The frame an event is about.
enum class NavigationFrame : uint8_t { top_level, sub_frame };

// Where an external call came from: the address of the document that made
// it, so that an owner can refuse calls of pages it does not trust.
struct ExternalOrigin {
    String document_url;
    bool top_level = true;
};

// The shown document's event object: what the pointer did, on what.
using BrowserEvent = platform::DocumentEvent;

// The top-level document while it is connected.
struct BrowserDocument {
    String url, title;
    std::vector<platform::MetaElement> metas;
};

class BrowserHost : protected platform::WebViewEvents {
public:
    // context_menu: non-zero lets the page show its own context menu;
    // host_ui_flags: HOST_UI_*; download_flags: DOWNLOAD_*; extra_ca_file:
    // a certificate authority the pages' servers may be vouched for by.
    BrowserHost(platform::WindowHandle parent, int32_t context_menu, uint32_t host_ui_flags,
        uint32_t download_flags, const std::string& extra_ca_file = {});
    ~BrowserHost() override;
    BrowserHost(const BrowserHost&) = delete;
    BrowserHost& operator=(const BrowserHost&) = delete;

    // ---- events: the owner overrides what it needs ----
    virtual void on_document_complete(NavigationFrame frame) { }
    virtual bool on_before_navigate(NavigationFrame frame, const String& url) { return true; }
    virtual void on_navigate_complete(NavigationFrame frame, const String& url) { }
    virtual bool on_back_key(NavigationFrame frame) { return true; }
    virtual void on_status_text(const String& text) { }
    virtual void on_progress(int32_t progress, int32_t maximum) { }
    virtual void on_command_state(int32_t command, bool enabled) { }
    virtual void on_title(const String& title) { }
    virtual bool on_new_window() { return true; }
    virtual void on_click(const BrowserEvent& event) { }
    virtual void on_mouse_out(const BrowserEvent& event) { }
    virtual void on_mouse_over(const BrowserEvent& event) { }
    // A call on `window.external` by one of the declared names (the empty
    // name, no parameters and no result: the initial call). result is null
    // when the caller takes none. EXTERNAL_OK, or a refusal.
    virtual uint32_t on_external_call(const ExternalOrigin& origin, const String& name,
        const std::vector<ExternalValue>& parameters, ExternalValue* result)
    {
        return EXTERNAL_NOT_IMPLEMENTED;
    }

    // ---- operations ----
    // The connected top-level document; null between a top-level
    // navigation's start and its completion.
    const BrowserDocument* document() const { return m_document ? &*m_document : nullptr; }
    void move(int32_t left, int32_t top, int32_t right, int32_t bottom);
    bool navigate(const String& url);
    void stop();
    void refresh();
    void go_back();
    void go_forward();
    void go_home();
    void go_search();
    void add_external_method(const String& name);
    // Nothing when the state does not change; false when the page cannot be
    // shown (no web view).
    bool set_visible(bool show);
    bool is_visible() const { return m_visible; }
    void focus();
    // Calls the page's function with text arguments; false when there is
    // no document to call into (done never runs then). Otherwise done runs
    // later with the result as text: null, true, false, numbers as they
    // stand, anything else quoted with backslash escapes.
    using ScriptResult = std::function<void(bool succeeded, const String& result)>;
    bool run_script_function(
        const String& function_name, const std::vector<String>& arguments, ScriptResult done);
    // Keys and edit messages for a page with the focus; out_value is 1.
    bool translate_accelerator(platform::WindowHandle window, uint32_t message, uintptr_t wparam,
        intptr_t lparam, intptr_t& out_value);

    // ---- the script side of `window.external` ----
    // The identifier of a declared name (case ignored), or EXTERNAL_NOT_IMPLEMENTED.
    uint32_t external_id(const std::u16string& name, int32_t& id) const;
    // A call by identifier: as a method only.
    uint32_t invoke_external(int32_t id, bool as_method, const ExternalOrigin& origin,
        const std::vector<ExternalValue>& parameters, ExternalValue* result);

    platform::WindowHandle window() const { return m_window; }
    platform::WebView* view() const { return m_view.get(); }
    // The text of a script error report, as the host shows it.
    static std::u16string script_error_text(const platform::PageError& error);
    // A page function's result as text (see run_script_function).
    static String script_result_text(const platform::PageValue& value);

protected:
    // Run at the end of every page object's constructor.
    void send_initial_call();

    // ---- platform::WebViewEvents ----
    bool before_navigate(const std::u16string& url, bool top_level) override;
    void load_started(const std::u16string& url) override;
    bool new_window(const std::u16string& url) override;
    void navigate_complete(const std::u16string& url) override;
    void document_complete(const std::u16string& url) override;
    void document_ready(const platform::DocumentInfo& info) override;
    void progress(int32_t done, int32_t maximum) override;
    void command_state(int32_t command, bool enabled) override;
    void title_changed(const std::u16string& title) override;
    void status_text(const std::u16string& text) override;
    void document_event(const platform::DocumentEvent& event) override;
    void external_call(uint64_t id, const platform::ExternalCall& call) override;
    void script_error(const platform::PageError& error) override;
    bool back_key() override;

private:
    platform::WindowHandle m_parent;
    platform::WindowHandle m_window = nullptr;
    std::unique_ptr<platform::WebView> m_view;
    platform::WebViewOptions m_options;
    bool m_visible = false;
    std::vector<std::u16string> m_external_names;
    std::optional<BrowserDocument> m_document;
};

} // namespace quil
