// WebKitGTK views over the window system's child windows.
#include "platform/web/webkit/page_scripts.h"
#include "platform/web/webkit/webkit_views_module.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace quil::platform {

namespace {

// The GTK backend of the program that loaded the module.
const WebKitViewsHost* g_host = nullptr;

// Null counts as empty, so results of WebKit getters can be passed straight in. It needs g_host,
// which the module's entry point sets before any view can exist.
std::u16string utf16_of(const char* text)
{
    return g_host->utf16(text ? text : "");
}

// A JavaScript value's text (empty when it has none).
std::u16string text_of(JSCValue* value)
{
    if (!value)
        return {};
    // The caller owns the returned string, so it is freed once converted. It can be null when the
    // conversion throws, which utf16_of turns into an empty text.
    char* text = jsc_value_to_string(value);
    std::u16string out = utf16_of(text);
    g_free(text);
    return out;
}

// Returns a new reference that the caller must release, or null when the object is no object. A
// missing property comes back as an undefined value and not as null, so callers also test the
// type.
JSCValue* property(JSCValue* object, const char* name)
{
    return object && jsc_value_is_object(object) ? jsc_value_object_get_property(object, name)
                                                 : nullptr;
}

// A property of the message as text; empty when missing or too long.
std::u16string text_property(JSCValue* object, const char* name)
{
    JSCValue* value = property(object, name);
    std::u16string out;
    // Only real strings are taken. A number or an object counts as missing and is not converted.
    if (value && jsc_value_is_string(value))
        out = text_of(value);
    if (value)
        g_object_unref(value);
    // A text over the limit is dropped whole, not cut, so a shortened address or name is never
    // mistaken for the real one.
    return out.size() > WEB_CALL_MAX_TEXT ? std::u16string() : out;
}

// Gives 0 when the property is missing or is no number.
int32_t int_property(JSCValue* object, const char* name)
{
    JSCValue* value = property(object, name);
    int32_t out = value && jsc_value_is_number(value) ? jsc_value_to_int32(value) : 0;
    if (value)
        g_object_unref(value);
    return out;
}

// Only a real boolean true counts; the string "true" or the number 1 gives false.
bool bool_property(JSCValue* object, const char* name)
{
    JSCValue* value = property(object, name);
    bool out = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value)
        g_object_unref(value);
    return out;
}

// The length of an array, or -1 for anything else.
int32_t array_length(JSCValue* value)
{
    // The array test comes first, because any object could carry a length property of its own.
    if (!value || !jsc_value_is_array(value))
        return -1;
    JSCValue* length = jsc_value_object_get_property(value, "length");
    int32_t n = length && jsc_value_is_number(length) ? jsc_value_to_int32(length) : -1;
    if (length)
        g_object_unref(length);
    return n;
}

// An argument as the page's world described it: [kind, value, text].
bool argument_of(JSCValue* described, PageValue& out)
{
    // Fills out and returns true only for a well-formed description. An empty array or a non-array
    // is turned down here, before any element is read.
    if (array_length(described) < 1)
        return false;
    // All three elements are read even if the array is shorter, as with ['u']; absent ones come
    // back undefined and fail the type tests below. Each is a new reference, released by the loop
    // after the branches.
    JSCValue* kind = jsc_value_object_get_property_at_index(described, 0);
    JSCValue* value = jsc_value_object_get_property_at_index(described, 1);
    JSCValue* text = jsc_value_object_get_property_at_index(described, 2);
    // A kind that is no string becomes empty, matches no branch and makes the argument invalid.
    const std::u16string k = kind && jsc_value_is_string(kind) ? text_of(kind) : u"";
    bool ok = true;
    if (k == u"u") {
        out.kind = PageValue::UNDEFINED;
    } else if (k == u"z") {
        out.kind = PageValue::NULL_VALUE;
    } else if (k == u"b" && value && jsc_value_is_boolean(value)) {
        out = PageValue::boolean(jsc_value_to_boolean(value));
    } else if (k == u"n" && value && jsc_value_is_number(value)) {
        out.kind = PageValue::NUMBER;
        // JSON cannot carry NaN or infinities, so the page's world sends 0 as the value and the
        // true spelling as the text: NaN arrives as number 0 with text "NaN", while 3 arrives as 3
        // with "3".
        out.number = jsc_value_to_double(value);
        out.text = text && jsc_value_is_string(text) ? text_of(text) : text_of(value);
    } else if (k == u"s" && value && jsc_value_is_string(value)) {
        out = PageValue::string(text_of(value));
    } else if (k == u"o") {
        // An object never crosses the worlds; only the text that the page's world made of it does.
        out.kind = PageValue::OTHER;
        out.text = value && jsc_value_is_string(value) ? text_of(value) : u"";
    } else {
        ok = false;
    }
    for (JSCValue* v : {kind, value, text})
        if (v)
            g_object_unref(v);
    // Unlike text_property, a text that is too long makes the argument invalid, and external_call
    // then refuses the whole call.
    return ok && out.text.size() <= WEB_CALL_MAX_TEXT;
}

// Converts the result of a page function, which is a live value and not a [kind, value, text]
// description as in argument_of.
PageValue value_of(JSCValue* value)
{
    PageValue out;
    if (!value || jsc_value_is_undefined(value))
        return out;
    if (jsc_value_is_null(value))
        return PageValue::null();
    if (jsc_value_is_boolean(value))
        return PageValue::boolean(jsc_value_to_boolean(value));
    if (jsc_value_is_number(value)) {
        out.kind = PageValue::NUMBER;
        out.number = jsc_value_to_double(value);
        out.text = text_of(value);
        return out;
    }
    if (jsc_value_is_string(value))
        return PageValue::string(text_of(value));
    // Arrays, functions and other objects are reduced to their text: { a: 1 } gives "[object
    // Object]".
    out.kind = PageValue::OTHER;
    out.text = text_of(value);
    return out;
}

// Returns a new reference that the caller releases. A value of kind OTHER goes back as a string,
// as its text is all that is known of it.
JSCValue* js_value(JSCContext* context, const PageValue& v)
{
    switch (v.kind) {
    case PageValue::NULL_VALUE:
        return jsc_value_new_null(context);
    case PageValue::BOOLEAN:
        return jsc_value_new_boolean(context, v.flag);
    case PageValue::NUMBER:
        return jsc_value_new_number(context, v.number);
    case PageValue::STRING:
    case PageValue::OTHER:
        return jsc_value_new_string(context, g_host->utf8(v.text).c_str());
    case PageValue::UNDEFINED:
        break;
    }
    return jsc_value_new_undefined(context);
}

// %XX escapes decoded to their bytes (a broken escape stays as it is).
std::string uri_decoded(const std::string& text)
{
    // The value of a hex digit, or -1 for any other character.
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so the percent sign of a trailing "%4" is copied
        // as it is.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0
            && hex(text[i + 2]) >= 0) {
            // For "%41" this is 4 * 16 + 1 = 65, the byte 'A'. The output is not scanned again, so
            // "%2541" becomes "%41" and stays so.
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Addresses given as absolute paths name files.
std::string uri_of(const std::u16string& url)
{
    std::string utf8 = g_host->utf8(url);
    if (!utf8.empty() && utf8[0] == '/') {
        if (gchar* uri = g_filename_to_uri(utf8.c_str(), nullptr, nullptr)) {
            utf8 = uri;
            g_free(uri);
        }
    }
    return utf8;
}

class WebKitView;

// What an asynchronous call of the engine comes back to: nothing once the
// view is gone.
struct PendingCall {
    // Tracks m_self, which the view's destructor resets first, so on_function_done can tell a
    // living view from a dead one without touching it.
    std::weak_ptr<WebKitView*> view;
    FunctionResult done;
};

// The signal handlers are static functions that get the view as a bare pointer, so they must be
// disconnected before it dies. The owner behind m_events is held by reference and must outlive the
// view.
class WebKitView final : public WebView {
public:
    WebKitView(WindowHandle host, const WebViewOptions& options, WebViewEvents& events)
        : m_host(host)
        , m_options(options)
        , m_events(events)
        , m_self(std::make_shared<WebKitView*>(this))
    {
        // This reference is the view's own and is released in the destructor, apart from the one
        // the web view holds.
        m_content = webkit_user_content_manager_new();
        m_view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content, nullptr));
        // A new widget has a floating reference. Sinking it makes this object an owner, so m_view
        // stays valid through gtk_widget_destroy until the last unref.
        g_object_ref_sink(m_view);
        WebKitSettings* settings = webkit_web_view_get_settings(m_view);
        // A page from a file reads no other file.
        webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
        webkit_settings_set_auto_load_images(settings, options.load_images);
        webkit_settings_set_enable_media(settings, options.load_media);
        // window.open reaches the owner, who refuses it or hands it on.
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        (void)webkit_user_content_manager_register_script_message_handler_with_reply(
            m_content, PAGE_BRIDGE_HANDLER, PAGE_BRIDGE_WORLD);
        // The part after the colons must be the same text as PAGE_BRIDGE_HANDLER, or no message
        // would reach on_message.
        g_signal_connect(
            m_content, "script-message-with-reply-received::quil", G_CALLBACK(on_message), this);
        add_scripts();
        g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
        g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
        g_signal_connect(m_view, "notify::estimated-load-progress", G_CALLBACK(on_progress), this);
        g_signal_connect(m_view, "notify::title", G_CALLBACK(on_title), this);
        g_signal_connect(m_view, "mouse-target-changed", G_CALLBACK(on_mouse_target), this);
        g_signal_connect(m_view, "context-menu", G_CALLBACK(on_context_menu), this);
        g_signal_connect(m_view, "key-press-event", G_CALLBACK(on_key), this);
        // The history list is an object of its own, so its handler needs a separate disconnect in
        // the destructor.
        g_signal_connect(
            webkit_web_view_get_back_forward_list(m_view), "changed", G_CALLBACK(on_history), this);
        gtk_widget_show(GTK_WIDGET(m_view));
        // Embedding can fail. The result is kept for the factory, which discards such a view, and
        // for the destructor, which then has nothing to detach.
        m_embedded = g_host->embed_widget(host, GTK_WIDGET(m_view));
    }

    ~WebKitView() override
    {
        // First of all, so that a function result arriving from now on finds its weak pointer
        // expired and does not call back.
        m_self.reset();
        // The handlers go before the load is stopped, since stopping can emit load signals and
        // these would call the owner from a view being torn down.
        g_signal_handlers_disconnect_by_data(m_view, this);
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(m_view), this);
        webkit_web_view_stop_loading(m_view);
        // Calls still open are rejected, so no promise in the page waits forever. This also
        // releases the reply and context references taken in external_call.
        for (auto& [id, pending] : m_replies) {
            webkit_script_message_reply_return_error_message(pending.first, "closed");
            webkit_script_message_reply_unref(pending.first);
            g_object_unref(pending.second);
        }
        if (m_embedded)
            (void)g_host->embed_widget(m_host, nullptr);
        // Destroying takes the widget out of GTK, but the object lives on until the reference
        // taken in the constructor is dropped on the next line.
        gtk_widget_destroy(GTK_WIDGET(m_view));
        g_object_unref(m_view);
        g_object_unref(m_content);
    }

    bool embedded() const { return m_embedded; }

    bool navigate(const std::u16string& url) override
    {
        const std::string uri = uri_of(url);
        // An empty address loads nothing and leaves m_requested as it was.
        if (uri.empty())
            return false;
        // Set before the load starts: a load asked for by the program looks to the policy handler
        // like an iframe's own, and only this address marks it as top-level.
        m_requested = uri;
        webkit_web_view_load_uri(m_view, uri.c_str());
        return true;
    }
    void stop() override { webkit_web_view_stop_loading(m_view); }
    void refresh() override { webkit_web_view_reload(m_view); }
    void go_back() override { webkit_web_view_go_back(m_view); }
    void go_forward() override { webkit_web_view_go_forward(m_view); }
    // With an empty home address this does nothing, since navigate turns it down.
    void go_home() override { (void)navigate(m_options.home_url); }
    void focus() override { gtk_widget_grab_focus(GTK_WIDGET(m_view)); }
    bool has_focus() override { return gtk_widget_is_focus(GTK_WIDGET(m_view)); }

    void set_external_methods(const std::vector<std::u16string>& names) override
    {
        m_options.external_methods = names;
        // This removes the bridge as well as the page's script, so add_scripts puts both back.
        // Scripts run at document start, so the new names hold from the next document on.
        webkit_user_content_manager_remove_all_scripts(m_content);
        add_scripts();
    }

    void answer(uint64_t id, const ExternalAnswer& a) override
    {
        auto it = m_replies.find(id);
        // An unknown id is ignored, which also covers a second answer to the same call.
        if (it == m_replies.end())
            return;
        auto [reply, context] = it->second;
        // The entry goes before the reply is sent, and its two references pass to the local
        // variables, which release them at the end.
        m_replies.erase(it);
        if (a.refused) {
            // An error reply rejects the promise in the bridge's world, which passes the refusal
            // on to the page's promise.
            webkit_script_message_reply_return_error_message(reply, "refused");
        } else {
            JSCValue* value = js_value(context, a.value);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    // Runs a small fixed script in the page that looks the function up on window and calls it. If
    // the function returns a promise, WebKit waits for it, and done gets the settled value. A
    // missing function or a thrown error arrives as not called.
    void call_function(const std::u16string& name, const std::vector<std::u16string>& arguments,
        FunctionResult done) override
    {
        // The name and the texts go in as values, never as script text.
        static constexpr char BODY[]
            = "var f = window[name];"
              "if (typeof f !== 'function') throw new Error('no function');"
              "var list = [];"
              "for (var i = 0; i < count; ++i) list.push(args[String(i)]);"
              "return f.apply(window, list);";
        // The texts travel as a dictionary keyed by position: the arguments a and b become {"0":
        // a, "1": b}. The script rebuilds the list from the keys in order.
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        for (size_t i = 0; i < arguments.size(); ++i)
            g_variant_builder_add(&args, "{sv}", std::to_string(i).c_str(),
                g_variant_new_string(g_host->utf8(arguments[i]).c_str()));
        GVariantBuilder dict;
        g_variant_builder_init(&dict, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(
            &dict, "{sv}", "name", g_variant_new_string(g_host->utf8(name).c_str()));
        g_variant_builder_add(&dict, "{sv}", "args", g_variant_builder_end(&args));
        // The dictionary has no length of its own, so the script needs the count to know where to
        // stop.
        g_variant_builder_add(
            &dict, "{sv}", "count", g_variant_new_int32(int32_t(arguments.size())));
        // Ownership passes through the callback's bare pointer; on_function_done takes it back and
        // frees it.
        auto* pending = new PendingCall {m_self, std::move(done)};
        // The first null is the world's name: it selects the page's own world, since functions the
        // page defines are not visible on window in the bridge's world. The -1 says that the
        // script ends at its terminating zero.
        webkit_web_view_call_async_javascript_function(m_view, BODY, -1,
            g_variant_builder_end(&dict), nullptr, nullptr, nullptr, on_function_done, pending);
    }

    void edit(EditCommand command) override
    {
        // Any command other than cut, copy and paste selects all.
        const char* name = command == EditCommand::cut ? WEBKIT_EDITING_COMMAND_CUT
            : command == EditCommand::copy             ? WEBKIT_EDITING_COMMAND_COPY
            : command == EditCommand::paste            ? WEBKIT_EDITING_COMMAND_PASTE
                                                       : WEBKIT_EDITING_COMMAND_SELECT_ALL;
        webkit_web_view_execute_editing_command(m_view, name);
    }

    // Takes effect at the next right click, because on_context_menu reads the option each time.
    void set_context_menu(bool allowed) override { m_options.context_menu = allowed; }

private:
    // Runs at construction and again whenever the external names change. The caller must have
    // removed the old scripts, while the style sheets are removed here.
    void add_scripts()
    {
        const std::string page = page_world_script(m_options.external_methods);
        // Document start puts window.external in place before the page's own scripts run. The null
        // lists mean no address is filtered out.
        WebKitUserScript* in_page
            = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        WebKitUserScript* bridge = webkit_user_script_new_for_world(bridge_world_script(),
            WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            PAGE_BRIDGE_WORLD, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, bridge);
        webkit_user_content_manager_add_script(m_content, in_page);
        // The manager keeps references of its own, so the local ones are released.
        webkit_user_script_unref(bridge);
        webkit_user_script_unref(in_page);
        // Without this, each change of the external names would add another copy of the style
        // sheet.
        webkit_user_content_manager_remove_all_style_sheets(m_content);
        if (!m_options.scroll_bars) {
            // Only the top frame loses its scroll bars; sub-frames keep theirs.
            WebKitUserStyleSheet* style = webkit_user_style_sheet_new(NO_SCROLL_BARS_STYLE,
                WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr,
                nullptr);
            webkit_user_content_manager_add_style_sheet(m_content, style);
            webkit_user_style_sheet_unref(style);
        }
    }

    // WebKit names no frame in its navigation requests. A load that no
    // user act, history step or call of the owner started, and that comes
    // while a document is shown or loading, is taken for a sub-frame's
    // (an iframe's own load); anything else counts as top-level. A load of
    // the top-level document that was allowed as a sub-frame's is asked
    // for again as top-level when it starts, and stopped when refused.
    bool is_sub_frame(WebKitNavigationAction* action, const std::string& uri) const
    {
        // An iframe's first load meets every condition. The owner's own load fails on m_requested,
        // a followed link fails on its navigation type, and the first load of a new view also has
        // no current address yet.
        return webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER
            && !webkit_navigation_action_is_user_gesture(action)
            && !webkit_navigation_action_is_redirect(action) && uri != m_requested
            && webkit_web_view_get_uri(m_view) != nullptr;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
        WebKitPolicyDecisionType type, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        // FALSE leaves responses to WebKit's default handling; the owner is asked about
        // navigations only.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const std::u16string url = utf16_of(webkit_uri_request_get_uri(request));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            // A link aimed at a new window never opens one here. The owner is told, and the
            // request is dropped whatever the answer is.
            view->new_window(url);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        const char* uri = webkit_uri_request_get_uri(request);
        const bool top_level = !view->is_sub_frame(action, uri ? uri : "");
        if (view->m_events.before_navigate(url, top_level)) {
            // Remembered so that on_load_changed does not ask about the same load twice. A load
            // taken for a sub-frame's is not noted, so if it turns out to be top-level it is asked
            // about again.
            if (top_level)
                view->m_allowed_top = uri ? uri : "";
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        // TRUE says that the decision was made here, so WebKit applies none of its own.
        return TRUE;
    }

    void new_window(const std::u16string& url)
    {
        // The owner's true means that the address may open outside, in the desktop's own program;
        // an empty address is not handed on.
        if (m_events.new_window(url) && !url.empty())
            (void)g_host->open_with_desktop(g_host->utf8(url));
    }

    // window.open: no view is made for it.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self)
    {
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        static_cast<WebKitView*>(self)->new_window(
            utf16_of(request ? webkit_uri_request_get_uri(request) : nullptr));
        // Without a new view, window.open gives the page null.
        return nullptr;
    }

    // A page whose certificate the system does not trust loads only when
    // the extra authority vouches for it, for that host and name: the
    // certificate is then allowed for the host and the page asked again.
    static gboolean on_tls_errors(WebKitWebView* web, gchar* uri, GTlsCertificate* certificate,
        GTlsCertificateFlags, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        const std::string& file = view->m_options.extra_ca_file;
        // With no extra authority configured, FALSE leaves the failure to WebKit's normal
        // handling.
        if (file.empty() || !uri || !certificate)
            return FALSE;
        GTlsCertificate* authority = g_tls_certificate_new_from_file(file.c_str(), nullptr);
        if (!authority)
            return FALSE;
        // The host and port of the address, with 443 when it names none, against which the
        // certificate's name is checked.
        GSocketConnectable* identity = g_network_address_parse_uri(uri, 443, nullptr);
        const GTlsCertificateFlags problems
            = g_tls_certificate_verify(certificate, identity, authority);
        g_object_unref(authority);
        if (identity)
            g_object_unref(identity);
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
        // The identity must exist, because verification without one skips the name check. The
        // insert comes last and succeeds once per host, so a host that fails again after being
        // allowed is not reloaded in an endless loop.
        const bool trusted
            = problems == 0 && host && identity && view->m_tls_allowed.insert(host).second;
        if (trusted) {
            // The exception must be in place before the page is asked for again. The web context
            // keeps it, not this view.
            webkit_web_context_allow_tls_certificate_for_host(
                webkit_web_view_get_context(web), certificate, host);
            webkit_web_view_load_uri(web, uri);
        }
        // Released only now, because host points into the parsed address.
        if (parsed)
            g_uri_unref(parsed);
        // TRUE tells WebKit that the failure has been dealt with.
        return trusted ? TRUE : FALSE;
    }

    // WebKit also signals FINISHED after a load that failed or was stopped, so document_complete
    // alone does not prove that the page was shown.
    static void on_load_changed(WebKitWebView* web, WebKitLoadEvent event, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        const std::u16string url = utf16_of(webkit_web_view_get_uri(web));
        if (event == WEBKIT_LOAD_STARTED) {
            const char* uri = webkit_web_view_get_uri(web);
            // Compared before both addresses are cleared, as they count for one load only. If a
            // page's script changes its location without a user act, the load is first allowed as
            // a sub-frame's, does not match here, and is asked about again as top-level.
            const bool allowed = uri && view->m_allowed_top == uri;
            view->m_allowed_top.clear();
            view->m_requested.clear();
            if (!allowed && !view->m_events.before_navigate(url, true)) {
                // Returning here keeps load_started from being reported for a refused load.
                webkit_web_view_stop_loading(web);
                return;
            }
            view->m_events.load_started(url);
        } else if (event == WEBKIT_LOAD_COMMITTED)
            view->m_events.navigate_complete(url);
        else if (event == WEBKIT_LOAD_FINISHED)
            view->m_events.document_complete(url);
    }

    static void on_progress(WebKitWebView* web, GParamSpec*, gpointer self)
    {
        const double done = webkit_web_view_get_estimated_load_progress(web);
        // Adding 0.5 rounds to the nearest percent: 0.427 gives 43.2 and is reported as 43 of 100.
        static_cast<WebKitView*>(self)->m_events.progress(int32_t(done * 100 + 0.5), 100);
    }

    static void on_history(
        WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        // Both states are sent on each change of the history, even if only one or neither differs
        // from before.
        view->m_events.command_state(COMMAND_FORWARD, webkit_web_view_can_go_forward(view->m_view));
        view->m_events.command_state(COMMAND_BACK, webkit_web_view_can_go_back(view->m_view));
    }

    // Also fires when a script sets document.title, not only on a load. A missing title is
    // reported as empty.
    static void on_title(WebKitWebView* web, GParamSpec*, gpointer self)
    {
        static_cast<WebKitView*>(self)->m_events.title_changed(
            utf16_of(webkit_web_view_get_title(web)));
    }

    static void on_mouse_target(WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer self)
    {
        // Off a link the address is null and the owner gets an empty text, which clears the
        // status.
        const char* link = webkit_hit_test_result_context_is_link(hit)
            ? webkit_hit_test_result_get_link_uri(hit)
            : nullptr;
        static_cast<WebKitView*>(self)->m_events.status_text(utf16_of(link));
    }

    static gboolean on_context_menu(
        WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self)
    {
        // TRUE suppresses the menu, hence the negation.
        return !static_cast<WebKitView*>(self)->m_options.context_menu;
    }

    // Backspace outside a field that takes text is the owner's to decide.
    static gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        // Only these three modifiers leave the key to WebKit; lock keys in the state do not count.
        const guint modifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;
        if (e->keyval != GDK_KEY_BackSpace || (e->state & modifiers) || view->m_text_focus)
            return FALSE;
        // The key is swallowed whether or not the owner agrees to go back.
        if (view->m_events.back_key())
            webkit_web_view_go_back(view->m_view);
        return TRUE;
    }

    // Each message carries a reply that settles a promise in the bridge's world. Calls keep theirs
    // until the owner answers; every other kind, even an unknown one, is answered with null at the
    // end.
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
        WebKitScriptMessageReply* reply, gpointer self)
    {
        auto* view = static_cast<WebKitView*>(self);
        const std::u16string kind = text_property(message, "kind");
        if (kind == u"call") {
            view->external_call(message, reply);
            return TRUE;
        }
        if (kind == u"error") {
            PageError error;
            error.line = int_property(message, "line");
            error.character = int_property(message, "character");
            error.message = text_property(message, "message");
            error.url = text_property(message, "source");
            view->m_events.script_error(error);
        } else if (kind == u"focus") {
            // Focus entering an element reports whether it takes text, and focus leaving it
            // reports false. on_key reads this flag to know whose Backspace it is.
            view->m_text_focus = bool_property(message, "text");
        } else if (kind == u"document") {
            if (bool_property(message, "top"))
                view->m_events.document_ready(document_of(message));
        } else if (kind == u"click" || kind == u"mouseover" || kind == u"mouseout") {
            DocumentEvent event;
            event.kind = kind == u"click" ? DocumentEventKind::click
                : kind == u"mouseover"    ? DocumentEventKind::mouse_over
                                          : DocumentEventKind::mouse_out;
            event.tag = text_property(message, "tag");
            event.id = text_property(message, "id");
            event.href = text_property(message, "href");
            event.x = int_property(message, "x");
            event.y = int_property(message, "y");
            // Clicks and pointer moves inside sub-frames are dropped here, so the owner hears only
            // of the top document's.
            if (bool_property(message, "top"))
                view->m_events.document_event(event);
        }
        // The context is borrowed from the message and must not be released; the null value is a
        // new reference and must be.
        JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
        webkit_script_message_reply_return_value(reply, none);
        g_object_unref(none);
        return TRUE;
    }

    static DocumentInfo document_of(JSCValue* message)
    {
        DocumentInfo info;
        info.url = text_property(message, "url");
        info.title = text_property(message, "title");
        // Read directly and not through text_property, whose limit is for a single text: a page
        // with many META elements could exceed it and lose them all.
        JSCValue* metas = property(message, "metas");
        if (metas && jsc_value_is_string(metas)) {
            char* text = jsc_value_to_string(metas);
            info.metas = metas_of(text ? text : "");
            g_free(text);
        }
        if (metas)
            g_object_unref(metas);
        return info;
    }

    // The bridge's text of the META elements: URI-encoded fields, a blank
    // between them, a comma after each element.
    static std::vector<MetaElement> metas_of(const std::string& text)
    {
        std::vector<MetaElement> out;
        size_t at = 0;
        // Elements past WEB_MAX_METAS are dropped, and an empty text gives no elements.
        while (at < text.size() && out.size() < WEB_MAX_METAS) {
            size_t end = text.find(',', at);
            if (end == std::string::npos)
                end = text.size();
            std::u16string fields[3];
            const std::string element = text.substr(at, end - at);
            size_t start = 0;
            for (size_t f = 0; f < 3; ++f) {
                // The first two fields end at a blank and the third takes the rest: "description
                // A%20store " gives "description", "A store" and an empty address.
                size_t stop = f < 2 ? element.find(' ', start) : element.size();
                if (stop == std::string::npos)
                    stop = element.size();
                // Escapes are decoded to bytes before the conversion to UTF-16, because one letter
                // can span several of them: "%C3%A9" is a single character.
                fields[f] = utf16_of(uri_decoded(element.substr(start, stop - start)).c_str());
                // Kept within the element's size, because substr throws for a start beyond the
                // end. Missing fields come out empty.
                start = stop < element.size() ? stop + 1 : element.size();
            }
            out.push_back({std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
            // After the last element this lies past the end of the text, which ends the loop.
            at = end + 1;
        }
        return out;
    }

    void external_call(JSCValue* message, WebKitScriptMessageReply* reply)
    {
        ExternalCall call;
        call.name = text_property(message, "name");
        call.as_method = bool_property(message, "method");
        call.document_url = text_property(message, "url");
        call.top_level = bool_property(message, "top");
        JSCValue* args = property(message, "args");
        const int32_t count = array_length(args);
        // An args property that is no array has length -1 and is refused. A name that was too long
        // arrives empty from text_property and is refused as well.
        bool ok = count >= 0 && size_t(count) <= WEB_CALL_MAX_ARGUMENTS && !call.name.empty();
        // Stops at the first invalid argument, and the call is then refused as a whole and never
        // reaches the owner.
        for (int32_t i = 0; ok && i < count; ++i) {
            JSCValue* described = jsc_value_object_get_property_at_index(args, guint(i));
            PageValue value;
            ok = argument_of(described, value);
            if (described)
                g_object_unref(described);
            call.arguments.push_back(std::move(value));
        }
        if (args)
            g_object_unref(args);
        if (!ok) {
            // Answered at once, so no reference to the reply is kept and no id is used up.
            webkit_script_message_reply_return_error_message(reply, "refused");
            return;
        }
        const uint64_t id = m_next_call++;
        // The references keep the reply and its context alive after the signal returns. The entry
        // must exist before the owner is told, since the owner may answer from within
        // external_call.
        m_replies[id] = {webkit_script_message_reply_ref(reply),
            JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
        m_events.external_call(id, call);
    }

    static void on_function_done(GObject* source, GAsyncResult* result, gpointer data)
    {
        // Takes over the object made in call_function, so it is freed on every path, even when the
        // view is gone.
        std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        // The finish call gives no value when the script threw, which includes the missing
        // function, so a null value means not called.
        const bool called = value != nullptr;
        const PageValue answer = called ? value_of(value) : PageValue();
        if (value)
            g_object_unref(value);
        if (error)
            g_error_free(error);
        // The view is checked before the callback runs, because what the callback refers to may
        // have gone with the view.
        if (!pending->view.expired() && pending->done)
            pending->done(called, answer);
    }

    WindowHandle m_host;
    // A copy of the caller's options, which set_external_methods and set_context_menu change
    // later.
    WebViewOptions m_options;
    WebViewEvents& m_events;
    // Owns only the pointer and not the view; it exists so that pending calls can hold weak
    // references to it.
    std::shared_ptr<WebKitView*> m_self;
    WebKitUserContentManager* m_content = nullptr;
    WebKitWebView* m_view = nullptr;
    bool m_embedded = false;
    bool m_text_focus = false; // the page's focus is in a field that takes text
    // The address the owner's navigate asked for, and the last load allowed
    // as top-level, until the top-level load starts.
    std::string m_requested, m_allowed_top;
    // The hosts whose certificate the extra authority vouched for (asked
    // again once each).
    std::set<std::string> m_tls_allowed;
    // The calls the owner has still to answer, with the context their answer is made in.
    std::map<uint64_t, std::pair<WebKitScriptMessageReply*, JSCContext*>> m_replies;
    // Counts up and is never reset, so a late answer cannot hit a newer call of this view.
    uint64_t m_next_call = 1;
};

class WebKitViews final : public WebViewFactory {
public:
    std::unique_ptr<WebView> make(
        WindowHandle host, const WebViewOptions& options, WebViewEvents& events) override
    {
        // Without a running display there is nothing to embed into, so the caller gets null and
        // must check for it.
        if (!g_host->display_running())
            return nullptr;
        auto view = std::make_unique<WebKitView>(host, options, events);
        // A view that could not be embedded is destroyed on this return.
        if (!view->embedded())
            return nullptr;
        return view;
    }
};

} // namespace

} // namespace quil::platform

// The C linkage and default visibility let the loading program find the function in the module by
// its plain name.
extern "C" [[gnu::visibility("default")]] quil::platform::WebViewFactory* quil_webkit_web_views(
    const quil::platform::WebKitViewsHost* host)
{
    static quil::platform::WebKitViews views;
    // Set before the factory is handed out, as every view uses it. Only the pointer is kept, so
    // the host must outlive the factory and its views.
    quil::platform::g_host = host;
    return &views;
}
