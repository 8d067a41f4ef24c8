// The web connector's requests: registration, the passes of one request
// (redirects and refreshes), the response rules and the time-out rule.
#include "services/web_connector.h"

#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "markup/markup_document.h"
#include "platform/net/net_transfer.h"
#include "platform/net/net_url.h"
#include "services/web_text.h"
#include "services/web_url.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace quil {

namespace {

using Clock = std::chrono::steady_clock;

// Carries out web requests from registration to a result code. get, head and post build a
// RequestState on their own stack, register it so that other threads can cancel it by id, and let
// run drive a WebRequestRun. That object makes one pass after another: resolve the address, send
// it or read a local file, then return a code or move the URL pair on to a redirect or refresh
// target. The recursive m_lock guards the request list, the accepting flag, the proxy settings and
// the callbacks. A request has to be registered before it runs and is taken off the list before
// its state goes out of scope.
std::mutex g_debug_lock;
// Built on first use. The caller must hold g_debug_lock, as the two functions that use it do.
std::function<void(const std::string&)>& debug_sink()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

// The extension of the URL's last path component, lower case.
std::string url_extension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last component counts: "/a.b/c" has no extension, "/pics/Photo.JPG" gives "jpg".
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : ascii_lower(name.substr(dot + 1));
}

bool is_web_scheme(int32_t scheme)
{
    return scheme == SCHEME_HTTP || scheme == SCHEME_HTTPS;
}

// The bytes a POST body sends: 8-bit texts as they are stored, UTF-16 ones
// as UTF-8.
std::string body_bytes(const String& body)
{
    if (body.unit_kind() == UNIT_UTF16)
        return web_utf8(body);
    return std::string(reinterpret_cast<const char*>(body.data()), body.byte_length());
}

} // namespace

void set_web_debug_sink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> hold(g_debug_lock);
    debug_sink() = std::move(sink);
}

// The sink runs with the lock held, so it must not call web_debug_line or set_web_debug_sink
// itself: the mutex is not recursive. Without a sink the line is dropped.
void web_debug_line(const std::string& text)
{
    std::lock_guard<std::mutex> hold(g_debug_lock);
    if (debug_sink())
        debug_sink()(text);
}

std::string loggable_address(const String& address)
{
    std::string text = web_utf8(address);
    size_t cut = text.find_first_of("?#");
    return cut == std::string::npos ? text : text.substr(0, cut);
}

// What one request carries through all its passes. The connector's list holds plain pointers to
// it, and the pointers inside it are borrowed from the caller, so both have to last for the whole
// call.
struct WebConnector::RequestState {
    explicit RequestState(platform::NetShare* share)
        : transfer(share)
    {
    }
    platform::NetTransfer transfer;
    // Taken once for the whole request, so redirects and refreshes use up the same time and do not
    // start it anew.
    Clock::time_point start = Clock::now();
    // Empty means the request has no time limit of its own.
    std::optional<Clock::time_point> deadline;
    // Counts body bytes over all passes, for the average rate in tick; the body limit uses a
    // separate count for each pass.
    uint64_t received = 0;
    int32_t redirect_count = 0;
    CredentialsRecord* credentials = nullptr;
    const FileTime* if_modified_since = nullptr;
    const String* user_agent = nullptr;
    int32_t id = -1;
    bool head = false;
    bool post = false;
    std::string post_body;
    // The host and port the request was given: the only ones its logins go to.
    std::string origin;
    // Cleared in the first pass once the address has been taken apart; POST, FTP and local files
    // depend on it.
    bool first_pass = true;
    bool started_as_file = false;
};

WebConnector::WebConnector()
    : m_share(std::make_unique<platform::NetShare>())
{
}

WebConnector::~WebConnector()
{
    shutdown();
}

// Asked after each body block. True lets the transfer go on; a false would make write refuse the
// block and the request end with WEB_FAILED.
bool WebConnector::keep_going(int32_t)
{
    return true;
}

// The settings are stored even when the mode is out of range and the answer is false;
// fill_connection then treats them like the automatic mode.
bool WebConnector::set_proxy(const ProxySettings& settings)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_proxy = settings;
    return settings.mode >= PROXY_NONE && settings.mode <= PROXY_CUSTOM;
}

// Negative connect and transfer times become 0, but the default is kept as given because arm reads
// a negative one as no deadline.
void WebConnector::set_timeouts(int32_t connect_ms, int32_t transfer_ms, int32_t default_ms)
{
    m_connect_timeout = connect_ms > 0 ? connect_ms : 0;
    m_transfer_timeout = transfer_ms > 0 ? transfer_ms : 0;
    m_default_timeout = default_ms;
}

void WebConnector::set_credentials_callback(CredentialsCallback callback, void* data)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_credentials_callback = callback;
    m_credentials_data = data;
}

void WebConnector::set_proxy_auth_callback(ProxyAuthCallback callback, void* data)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_proxy_auth_callback = callback;
    m_proxy_auth_data = data;
}

int32_t WebConnector::register_request(RequestState& state, int32_t* request_id)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Tested under the same lock as the insertion: a request is either refused or already in the
    // list when shutdown empties it.
    if (!m_accepting)
        return WEB_SHUT_DOWN;
    state.id = m_next_request_id++;
    m_requests.push_back(&state);
    // A canceller on another thread may read the id while the request runs.
    if (request_id)
        std::atomic_ref<int32_t>(*request_id).store(state.id);
    return WEB_OK;
}

// Does nothing when cancel_request has already taken the request out. Taking the lock matters even
// then: it waits for a canceller that is still using the state.
void WebConnector::unregister_request(RequestState& state)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_requests.erase(std::remove(m_requests.begin(), m_requests.end(), &state), m_requests.end());
}

// Cancels while holding the lock, which keeps the state alive: its owner needs the same lock in
// unregister_request before the state can go out of scope. An unknown id, or one that has
// finished, is ignored.
void WebConnector::cancel_request(int32_t id)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
        if ((*it)->id == id) {
            (*it)->transfer.cancel();
            m_requests.erase(it);
            return;
        }
}

void WebConnector::shutdown()
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Has to come before the loop below, or new requests could keep filling the list while it
        // is being emptied.
        m_accepting = false;
    }
    for (;;) {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        if (m_requests.empty())
            break;
        // Takes m_lock a second time on this thread, which works only because the mutex is
        // recursive. Each call removes one entry, so the loop ends.
        cancel_request(m_requests.front()->id);
    }
}

bool WebConnector::accepting() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_accepting;
}

// False as soon as a request is cancelled, even if its call has not returned yet.
bool WebConnector::find_request(int32_t id)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return std::any_of(
        m_requests.begin(), m_requests.end(), [id](RequestState* r) { return r->id == id; });
}

// The results for which should_retry grants one more attempt.
bool WebConnector::is_abort_code(int32_t result)
{
    return result == WEB_FAILED || result == WEB_CANCELLED || result == WEB_STATUS_425;
}

// For the two login results the callback alone decides and attempt is not looked at, so the
// callback has to end a series of refusals. Without a callback there is no retry. The abort codes
// are retried after attempt 0 only.
bool WebConnector::should_retry(int32_t result, int32_t attempt, CredentialsRecord* credentials)
{
    if (result == WEB_PROXY_AUTH) {
        ProxyAuthCallback callback;
        void* data;
        {
            // Copied under the lock but called outside it, so a callback that takes long does not
            // hold up requests on other threads.
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            callback = m_proxy_auth_callback;
            data = m_proxy_auth_data;
        }
        return callback && callback(this, 0, data);
    }
    if (result == WEB_AUTH_REQUIRED) {
        CredentialsCallback callback;
        void* data;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            callback = m_credentials_callback;
            data = m_credentials_data;
        }
        return callback && callback(credentials, 0, data);
    }
    if (is_abort_code(result))
        return attempt == 0;
    return false;
}

int32_t WebConnector::connection_state()
{
    return platform::net_connection_state();
}

bool WebConnector::autodial()
{
    return false;
}

// The passes of one request: each resolves the URL pair, sends, and either
// ends the request with a code or moves the pair on to the next address.
class WebRequestRun {
public:
    // Keeps references only, so everything passed in has to outlive the run.
    WebRequestRun(WebConnector& web, WebConnector::RequestState& state, UrlPair& url,
        Win32File& output, ResponseInfo& response, int32_t meta_mode)
        : m_web(web)
        , m_state(state)
        , m_url(url)
        , m_output(output)
        , m_response(response)
        , m_meta_mode(meta_mode)
    {
    }

    int32_t run()
    {
        for (;;) {
            int32_t result = pass();
            if (result != NEXT_PASS)
                return result;
        }
    }

private:
    // Must differ from every result code, as run returns any other value to the caller.
    static constexpr int32_t NEXT_PASS = -1;

    int32_t pass()
    {
        // Refreshes count as well as redirects. With a limit of 5, counts 0 to 5 get through: the
        // first pass and five more.
        if (m_state.redirect_count > MAX_REDIRECTS)
            return WEB_FAILED;
        // Written anew in each pass, so at the end it holds the address that gave the answer. It
        // is also the base for the next target.
        if (!combine_url(m_url, m_response.resolved_url, false))
            return WEB_BAD_URL;
        // Catches a shutdown that came between two passes, before another transfer is started.
        if (!m_web.accepting())
            return WEB_SHUT_DOWN;
        int32_t scheme = SCHEME_UNKNOWN, port = 0;
        String host, user, password, path, extra;
        if (!crack_url(m_response.resolved_url, scheme, host, user, password, path, extra, port))
            return WEB_BAD_URL;
        // Host and port in one lower-case text, such as "store.example:8443", so a different
        // spelling of the same host still compares equal.
        std::string origin = ascii_lower(web_utf8(host)) + ":" + std::to_string(port);
        if (m_state.first_pass) {
            m_state.origin = origin;
            m_state.started_as_file = scheme == SCHEME_FILE;
        }
        // The flag is cleared here for later passes, while the tests below still need its old
        // value.
        const bool first = m_state.first_pass;
        m_state.first_pass = false;
        if (scheme == SCHEME_FILE) {
            // A file is read only when it is the address the request was given; no later pass may
            // lead to a local one.
            if (!first || !m_state.started_as_file)
                return WEB_FAILED;
            return read_file(host, path);
        }
        if (!is_web_scheme(scheme) && !(first && scheme == SCHEME_FTP))
            return WEB_BAD_URL;

        platform::NetRequest request;
        // A POST body is sent once: after a redirect the next pass is a GET without it. HEAD stays
        // HEAD in every pass.
        request.method = m_state.head ? platform::NetMethod::HEAD
            : (m_state.post && first) ? platform::NetMethod::POST
                                      : platform::NetMethod::GET;
        if (!fill_login(request, origin, user, password))
            return WEB_NOT_OPENED;
        if (m_state.user_agent) {
            std::string agent = web_utf8(*m_state.user_agent);
            if (!platform::net_text_is_clean(agent))
                return WEB_NOT_OPENED;
            request.headers.push_back("User-Agent: " + agent);
        }
        // Answers without a body (HEAD, 304) leave a connection that a
        // server may have put body bytes on anyway: it is not used again.
        request.reuse_connection = !m_state.head && !m_state.if_modified_since;
        if (m_state.if_modified_since) {
            std::unique_ptr<String> date(m_state.if_modified_since->to_rfc1123_date());
            // The date may come back null; the request then goes out without the condition.
            if (date)
                request.headers.push_back("If-Modified-Since: " + web_utf8(*date));
        }
        if (request.method == platform::NetMethod::POST) {
            request.headers.push_back("Content-type: application/x-www-form-urlencoded");
            request.body = m_state.post_body;
        }
        request.url = address_without_login(origin);
        if (request.url.empty())
            return WEB_BAD_URL;
        fill_connection(request);
        // Each pass starts with a new file, so the body of a redirect answer does not end up in
        // front of the final one.
        if (!reopen_output())
            return WEB_WRITE_FAILED;
        if (m_web.m_progress)
            (void)m_web.m_progress->set_done(0);
        uint64_t body_bytes = 0;
        // The callbacks refer to this call's own variables and are good only until perform
        // returns.
        request.write
            = [&](const uint8_t* bytes, size_t count) { return write(bytes, count, body_bytes); };
        request.progress = [&](uint64_t received, int64_t total) { return tick(received, total); };
        platform::NetResponse answer = m_state.transfer.perform(request);
        if (m_web.m_progress)
            (void)m_web.m_progress->finish();
        return handle(answer, path);
    }

    // The login of this pass: the URL's own and the record's, only on the
    // host and port the request was given for.
    bool fill_login(platform::NetRequest& request, const std::string& origin, const String& user,
        const String& password)
    {
        // On another host or port the request goes on without a login, which is no failure, hence
        // true.
        if (origin != m_state.origin)
            return true;
        String name = user, secret = password;
        if (CredentialsRecord* record = m_state.credentials) {
            WebConnector::CredentialsCallback callback;
            void* data;
            {
                std::lock_guard<std::recursive_mutex> hold(m_web.m_lock);
                callback = m_web.m_credentials_callback;
                data = m_web.m_credentials_data;
            }
            if (callback)
                (void)callback(record, 1, data);
            // The login in the URL wins, and each half is filled by itself: a URL with only a user
            // name takes the password from the record.
            if (name.is_empty())
                name = record->user_name;
            if (secret.is_empty())
                secret = record->password;
        }
        request.user = web_utf8(name);
        request.password = web_utf8(secret);
        return platform::net_text_is_clean(request.user)
            && platform::net_text_is_clean(request.password);
    }

    // The resolved URL; on another host than the request's, without the
    // user and password it may carry.
    std::string address_without_login(const std::string& origin)
    {
        std::string text = web_utf8(m_response.resolved_url);
        if (origin == m_state.origin)
            return text;
        platform::NetUrlParts parts;
        // An empty text tells pass to give up with WEB_BAD_URL rather than send an address whose
        // login could not be removed.
        if (!platform::net_url_split(text, parts))
            return std::string();
        if (parts.user.empty() && parts.password.empty())
            return text;
        size_t scheme_end = text.find("://");
        size_t at = text.find('@', scheme_end == std::string::npos ? 0 : scheme_end + 3);
        if (scheme_end == std::string::npos || at == std::string::npos)
            return std::string();
        return text.substr(0, scheme_end + 3) + text.substr(at + 1);
    }

    void fill_connection(platform::NetRequest& request)
    {
        // Held for the whole copy, so a set_proxy on another thread cannot mix old and new
        // settings. Each pass copies afresh and uses what is set by then.
        std::lock_guard<std::recursive_mutex> hold(m_web.m_lock);
        const ProxySettings& proxy = m_web.m_proxy;
        request.proxy.mode = proxy.mode == PROXY_NONE ? platform::NetProxyMode::DIRECT
            : proxy.mode == PROXY_CUSTOM              ? platform::NetProxyMode::NAMED
                                                      : platform::NetProxyMode::ENVIRONMENT;
        request.proxy.address = web_utf8(proxy.address);
        request.proxy.user = web_utf8(proxy.user_name);
        request.proxy.password = web_utf8(proxy.password);
        request.extra_ca_file = m_web.m_ca_file;
        request.connect_timeout_ms = m_web.m_connect_timeout;
        request.idle_timeout_ms = m_web.m_transfer_timeout;
    }

    bool reopen_output()
    {
        m_output.close();
        return m_output.open_temporary();
    }

    platform::NetWrite write(const uint8_t* bytes, size_t count, uint64_t& body_bytes)
    {
        if (m_output.write(bytes, uint32_t(count)) != count) {
            // Closing the file also leaves a mark: read_file checks is_open to tell a failed write
            // from a refused block.
            m_output.close();
            return platform::NetWrite::FAILED;
        }
        body_bytes += count;
        m_state.received += count;
        // A limit of 0 means none. The block is already written when this is tested: with a limit
        // of 1000 and blocks of 600, the second makes 1200 and is refused.
        if (m_web.m_body_limit && body_bytes > m_web.m_body_limit)
            return platform::NetWrite::REFUSED;
        if (!m_web.keep_going(STAGE_BODY_BLOCK))
            return platform::NetWrite::REFUSED;
        return platform::NetWrite::OK;
    }

    // The progress and the time-out rule: at the deadline a transfer that
    // averages above the minimum rate gets another step, else it ends.
    bool tick(uint64_t received, int64_t total)
    {
        // The task counts in 32 bits, so larger sizes are held at the maximum. A total of 0 or
        // less is not passed on.
        if (ProgressTask* progress = m_web.m_progress) {
            if (total > 0)
                progress->set_total(uint32_t(std::min<int64_t>(total, UINT32_MAX)));
            (void)progress->set_done(uint32_t(std::min<uint64_t>(received, UINT32_MAX)));
        }
        if (!m_state.deadline)
            return true;
        Clock::time_point now = Clock::now();
        if (now < *m_state.deadline)
            return true;
        int64_t elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_state.start).count();
        // Average bytes per second since the request began, all passes included: 90000 bytes in
        // 30000 ms make 3000. The minimum of 1 ms avoids a division by zero.
        int64_t rate = int64_t(m_state.received) * 1000 / std::max<int64_t>(elapsed, 1);
        if (rate > TIMEOUT_MIN_RATE) {
            // The next step counts from now, not from the old deadline, so a late tick does not
            // shorten it.
            m_state.deadline = now + std::chrono::milliseconds(TIMEOUT_STEP_MS);
            return true;
        }
        return false;
    }

    int32_t read_file(const String& host, const String& path)
    {
        std::string name = ascii_lower(web_utf8(host));
        // Only an empty host or "localhost" means this machine; a file address naming any other
        // host is refused.
        if (!name.empty() && name != "localhost")
            return WEB_NOT_OPENED;
        // Decoded for opening the file, so "/my%20list.xml" looks for "/my list.xml".
        String local = path_from_utf8(percent_decoded(web_utf8(path)));
        Win32File input;
        if (!input.open(local, OPEN_READ_SHARED, 0))
            return WEB_NOT_OPENED;
        if (!reopen_output())
            return WEB_WRITE_FAILED;
        std::vector<uint8_t> block(WEB_BLOCK_BYTES);
        uint64_t total = 0;
        for (;;) {
            uint32_t n = input.read(block.data(), WEB_BLOCK_BYTES);
            if (n == 0)
                break;
            // total serves as the count of this pass, so the body limit holds for local files too.
            if (write(block.data(), n, total) != platform::NetWrite::OK)
                return m_output.is_open() ? WEB_FAILED : WEB_WRITE_FAILED;
            // No transfer runs here, but cancel_request still marks it, so the mark is looked at
            // after each block.
            if (m_state.transfer.cancelled())
                return m_web.accepting() ? WEB_CANCELLED : WEB_SHUT_DOWN;
        }
        m_response.content_length = uint32_t(std::min<uint64_t>(total, UINT32_MAX));
        return ok_without_headers(web_utf8(path));
    }

    // Writing left the position at the end; the caller is to read the body from its start.
    int32_t rewound()
    {
        (void)m_output.seek(0, 0);
        return WEB_OK;
    }

    // For files and answers without an HTTP status, the extension stands in for the content type.
    // Images end here, while everything else, even with no type set, is searched for a refresh.
    int32_t ok_without_headers(const std::string& path)
    {
        std::string ext = url_extension(path);
        if (ext == "gif" || ext == "jpg" || ext == "jpe" || ext == "jpeg" || ext == "png") {
            m_response.content_type = String(ext == "gif" ? u"image/gif"
                    : ext == "png"                        ? u"image/png"
                                                          : u"image/jpeg");
            return rewound();
        }
        if (ext == "htm" || ext == "html")
            m_response.content_type = String(u"text/html");
        return refresh_check();
    }

    int32_t handle(const platform::NetResponse& answer, const String& path)
    {
        switch (answer.outcome) {
        case platform::NetOutcome::DONE:
            break;
        case platform::NetOutcome::BAD_URL:
            return WEB_BAD_URL;
        case platform::NetOutcome::BAD_HEADER:
        case platform::NetOutcome::NOT_STARTED:
            return WEB_NOT_OPENED;
        case platform::NetOutcome::WRITE_FAILED:
            return WEB_WRITE_FAILED;
        case platform::NetOutcome::CANCELLED:
            // shutdown cancels transfers in the same way as cancel_request; the accepting flag
            // tells the two apart.
            return m_web.accepting() ? WEB_CANCELLED : WEB_SHUT_DOWN;
        case platform::NetOutcome::SEND_FAILED:
        case platform::NetOutcome::RECEIVE_FAILED:
        case platform::NetOutcome::REFUSED:
            return WEB_FAILED;
        }
        // Clears what an earlier pass may have left, so a result without a type does not show the
        // type of another page.
        m_response.content_type = String();
        m_response.content_length = 0;
        // Status 0 means the answer did not come over HTTP; it is handled as a 200 without
        // headers.
        const bool http = answer.status != 0;
        const int32_t status = http ? answer.status : 200;
        switch (status) {
        case 200:
            m_response.content_length = answer.content_length > 0
                ? uint32_t(std::min<int64_t>(answer.content_length, UINT32_MAX))
                : 0;
            if (!http)
                return ok_without_headers(web_utf8(path));
            if (answer.has_content_type) {
                m_response.content_type = path_from_utf8(answer.content_type);
                // Compares only the beginning, so "text/html; charset=utf-8" counts as a page too.
                if (!starts_with_nocase(answer.content_type, "text/html"))
                    return rewound();
                return refresh_check();
            }
            // Without a type header the mode decides: look for a refresh anyway, fail with
            // WEB_NO_HEADER, or take the body as it is.
            if (m_meta_mode == META_CHECK_REFRESH)
                return refresh_check();
            if (m_meta_mode == META_NEED_TYPE)
                return WEB_NO_HEADER;
            return rewound();
        case 301:
        case 302:
        case 303:
            if (!answer.has_location)
                return WEB_NO_HEADER;
            return follow(path_from_utf8(answer.location), false);
        case 304:
            return WEB_NOT_MODIFIED;
        case 401:
            return WEB_AUTH_REQUIRED;
        case 404:
            return WEB_NOT_FOUND;
        case 407:
            return WEB_PROXY_AUTH;
        case 425:
            return WEB_STATUS_425;
        case 430:
            return WEB_STATUS_430;
        default:
            web_debug_line("##### Wenb Connector Error: ");
            web_debug_line(loggable_address(m_url.relative));
            web_debug_line("##### \n");
            return WEB_FAILED;
        }
    }

    // The page's refresh, when it has one under the limit, is the next pass.
    int32_t refresh_check()
    {
        // A HEAD answer has no page to search, and a closed file cannot be read.
        if (m_state.head || !m_output.is_open())
            return rewound();
        MarkupDocument page;
        (void)page.load_file(m_output.name(), PARSE_HTML_HEAD);
        uint32_t seconds = 0;
        String target;
        // The delay only decides whether the refresh is followed; the next pass starts at once
        // without waiting for it.
        if (page.meta_refresh(seconds, target) && seconds < MAX_REFRESH_SECONDS
            && !target.is_empty())
            return follow(target, true);
        return rewound();
    }

    // The next pass goes to target, resolved against this one's address;
    // only http and https are followed. A refresh elsewhere is ignored (the
    // page itself is the answer); a redirect elsewhere fails.
    int32_t follow(const String& target, bool from_refresh)
    {
        // Tried on a copy first, so a target that is turned down leaves the caller's pair as it
        // was.
        UrlPair next {m_response.resolved_url, target};
        String resolved;
        int32_t scheme = SCHEME_UNKNOWN, port = 0;
        String host, user, password, path, extra;
        if (!combine_url(next, resolved, false)
            || !crack_url(resolved, scheme, host, user, password, path, extra, port)
            || !is_web_scheme(scheme))
            return from_refresh ? rewound() : WEB_FAILED;
        // Changes the caller's own pair, which after the request names the last hop and not the
        // address first asked for.
        m_url.base = m_response.resolved_url;
        m_url.relative = target;
        ++m_state.redirect_count;
        return NEXT_PASS;
    }

    WebConnector& m_web;
    WebConnector::RequestState& m_state;
    UrlPair& m_url;
    Win32File& m_output;
    ResponseInfo& m_response;
    int32_t m_meta_mode;
};

// The state must be registered already. It is taken off the list here whatever the result, so the
// callers need not do it.
int32_t WebConnector::run(
    RequestState& state, UrlPair& url, Win32File& output, ResponseInfo& response, int32_t meta_mode)
{
    WebRequestRun run(*this, state, url, output, response, meta_mode);
    int32_t result = run.run();
    unregister_request(state);
    return result;
}

namespace {

// Negative means no deadline. 0 sets it to the start, so the first tick already applies the
// minimum rate.
void arm(WebConnector::RequestState& state, int32_t timeout)
{
    if (timeout >= 0)
        state.deadline = state.start + std::chrono::milliseconds(timeout);
}

// A GET or POST run to its end: the response's address and type copied out.
int32_t run_copying(WebConnector& web, WebConnector::RequestState& state, UrlPair& url,
    Win32File& output, String* resolved, String* content_type, int32_t meta_mode,
    int32_t* request_id)
{
    // Refused only when the connector has been shut down; resolved and content_type are then left
    // untouched.
    if (int32_t refused = web.register_request(state, request_id))
        return refused;
    ResponseInfo response;
    int32_t result = web.run(state, url, output, response, meta_mode);
    // Copied after failures too, so the caller can see which address the request had reached.
    if (resolved)
        *resolved = response.resolved_url;
    if (content_type)
        *content_type = response.content_type;
    return result;
}

} // namespace

int32_t WebConnector::get(UrlPair& url, Win32File& output, String* resolved, String* content_type,
    int32_t meta_mode, int32_t* request_id, const int32_t* timeout, CredentialsRecord* credentials,
    const String* user_agent, const FileTime* if_modified_since)
{
    RequestState state(m_share.get());
    // A null timeout takes the default, while a pointer to a negative number switches the deadline
    // off.
    arm(state, timeout ? *timeout : m_default_timeout);
    state.credentials = credentials;
    state.user_agent = user_agent;
    state.if_modified_since = if_modified_since;
    return run_copying(*this, state, url, output, resolved, content_type, meta_mode, request_id);
}

int32_t WebConnector::head(UrlPair& url, ResponseInfo& info, int32_t meta_mode, int32_t* request_id,
    const int32_t* timeout, CredentialsRecord* credentials, const String* user_agent)
{
    RequestState state(m_share.get());
    arm(state, timeout ? *timeout : m_default_timeout);
    state.head = true;
    state.credentials = credentials;
    state.user_agent = user_agent;
    if (int32_t refused = register_request(state, request_id))
        return refused;
    // Every pass opens an output file, so HEAD needs one as well, though nobody reads it.
    Win32File discarded;
    info = ResponseInfo {};
    return run(state, url, discarded, info, meta_mode);
}

// Has no time-out argument and uses the default. With META_NEED_TYPE, an HTTP 200 without a type
// header ends in WEB_NO_HEADER.
int32_t WebConnector::post(UrlPair& url, const String& body, Win32File& output, String* resolved,
    String* content_type, CredentialsRecord* credentials, const String* user_agent,
    int32_t* request_id)
{
    RequestState state(m_share.get());
    arm(state, m_default_timeout);
    state.post = true;
    // Turned into bytes before the run starts and kept in the state until the first pass sends it.
    state.post_body = body_bytes(body);
    state.credentials = credentials;
    state.user_agent = user_agent;
    return run_copying(
        *this, state, url, output, resolved, content_type, META_NEED_TYPE, request_id);
}

bool WebConnector::probe(UrlPair& url)
{
    Win32File output;
    String agent(WEB_USER_AGENT);
    // Negative, so arm sets no deadline; the connector's connect and transfer times still apply.
    int32_t no_timeout = -1;
    return get(url, output, nullptr, nullptr, META_ACCEPT, nullptr, &no_timeout, nullptr, &agent,
               nullptr)
        == WEB_OK;
}

ProxySettings WebConnector::detect_proxy_mode(const String& home_site)
{
    // A connector of its own, so forcing the direct mode does not disturb the settings or requests
    // of another one.
    WebConnector direct;
    ProxySettings none;
    none.mode = PROXY_NONE;
    (void)direct.set_proxy(none);
    UrlPair url {String(), home_site};
    ProxySettings found;
    // Anything but WEB_OK counts as not reachable directly, a 404 from the site included, and
    // selects the automatic mode.
    found.mode = direct.probe(url) ? PROXY_NONE : PROXY_AUTO;
    return found;
}

} // namespace quil
