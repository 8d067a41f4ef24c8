// WebConnector: the program's one HTTP client. Blocking GET, HEAD and form
// POST requests on the caller's thread, with the program's own redirect and
// meta-refresh loop, If-Modified-Since, a user agent, the user's proxy, a
// time-out that spares slow but moving transfers, cancel from any thread
// and progress to a ProgressTask. Every outcome is one of the WEB_* codes.
//
// Owned by whoever makes it (each web job, the news manager); several
// threads may run requests on one connector at once; cancel_request and
// shutdown may be called from any thread.
//
// What the connector never does: send a login (a URL's own, a credentials
// record's) to another host or port than the one it was given for; follow
// a redirect or a refresh anywhere but http and https (file URLs are read
// only when the request named one itself); log a query (it may carry a
// password or a token); send a header value with a control character.
//
//   WebConnector web;
//   UrlPair url {String(), String(u"https://host/list.xml")};
//   Win32File out;
//   String resolved, type;
//   if (web.get(url, out, &resolved, &type, META_ACCEPT, nullptr, nullptr, nullptr, nullptr,
//           nullptr) == WEB_OK) ... read out from its start ...
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "core/time/file_time.h"
#include "services/proxy_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil {

namespace platform {
class NetShare;
}

class ProgressTask;

// Result codes of every request (0 is success).
inline constexpr int32_t WEB_OK = 0;
inline constexpr int32_t WEB_BAD_URL = 118;
inline constexpr int32_t WEB_NOT_OPENED = 119;
inline constexpr int32_t WEB_PROXY_AUTH = 120;
inline constexpr int32_t WEB_WRITE_FAILED = 121;
inline constexpr int32_t WEB_NO_HEADER = 122;
inline constexpr int32_t WEB_FAILED = 123;
inline constexpr int32_t WEB_NOT_FOUND = 124;
inline constexpr int32_t WEB_AUTH_REQUIRED = 125;
inline constexpr int32_t WEB_STATUS_430 = 126;
inline constexpr int32_t WEB_SHUT_DOWN = 127;
inline constexpr int32_t WEB_CANCELLED = 128;
inline constexpr int32_t WEB_STATUS_425 = 129;
inline constexpr int32_t WEB_NOT_MODIFIED = 130;

// Meta modes of get and head: what a 200 answer without a content type
// gives (0: WEB_NO_HEADER; 1: the page's refresh is looked for; other: 0).
inline constexpr int32_t META_NEED_TYPE = 0;
inline constexpr int32_t META_CHECK_REFRESH = 1;
inline constexpr int32_t META_ACCEPT = 2;

// Redirects and refreshes one request follows at most.
inline constexpr int32_t MAX_REDIRECTS = 32;
// A refresh of this many seconds or more is not followed.
inline constexpr uint32_t MAX_REFRESH_SECONDS = 10;
// The time-out's steps while the transfer averages above the rate.
inline constexpr int64_t TIMEOUT_STEP_MS = 10000;
inline constexpr int64_t TIMEOUT_MIN_RATE = 255; // bytes a second
// Body blocks.
inline constexpr uint32_t WEB_BLOCK_BYTES = 4096;
// keep_going's stage after each body block.
inline constexpr int32_t STAGE_BODY_BLOCK = 3;

// Scheme codes.
inline constexpr int32_t SCHEME_UNKNOWN = 0;
inline constexpr int32_t SCHEME_HTTP = 1;
inline constexpr int32_t SCHEME_HTTPS = 2;
inline constexpr int32_t SCHEME_FTP = 3;
inline constexpr int32_t SCHEME_GOPHER = 4;
inline constexpr int32_t SCHEME_MAILTO = 5;
inline constexpr int32_t SCHEME_FILE = 6;
inline constexpr int32_t SCHEME_NEWS = 7;
inline constexpr int32_t SCHEME_SOCKS = 8;

// connection_state answers.
inline constexpr int32_t CONNECTION_NONE = 0;
inline constexpr int32_t CONNECTION_MODEM = 1;
inline constexpr int32_t CONNECTION_LAN = 2;
inline constexpr int32_t CONNECTION_PROXY = 4;

// The user agent of the program's own requests.
inline constexpr char16_t WEB_USER_AGENT[] = u"QuillStone FeedHarbor";

struct CredentialsRecord {
    uint32_t flags = 0;
    String user_name;
    String password;
};

struct ResponseInfo {
    uint32_t content_length = 0;
    String resolved_url;
    String content_type;
};

// A URL as a base and a part relative to it; redirects rewrite both.
struct UrlPair {
    String base;
    String relative;
};

// A line of the connector's debug output (never a query); none by default.
void set_web_debug_sink(std::function<void(const std::string&)> sink);
// Writes a line there; an address in it is cut before its query.
void web_debug_line(const std::string& text);
// The address without its query and fragment: what a debug line may show.
std::string loggable_address(const String& address);

class WebConnector {
public:
    using CredentialsCallback = bool (*)(CredentialsRecord* record, int32_t stage, void* data);
    using ProxyAuthCallback = bool (*)(WebConnector* connector, int32_t stage, void* data);

    WebConnector();
    // Shuts down: running requests end with WEB_SHUT_DOWN or WEB_CANCELLED.
    virtual ~WebConnector();
    WebConnector(const WebConnector&) = delete;
    WebConnector& operator=(const WebConnector&) = delete;

    // Called after each body block is written; false ends the request
    // with WEB_FAILED.
    virtual bool keep_going(int32_t stage);

    bool set_proxy(const ProxySettings& settings);
    const ProxySettings& proxy() const { return m_proxy; }
    // Connect time-out, transfer time-out (a request that receives or sends
    // no byte for that long fails with WEB_FAILED), the default request
    // time-out (-1 none); until set, a minute each for the first two.
    void set_timeouts(int32_t connect_ms, int32_t transfer_ms, int32_t default_ms);
    int32_t default_timeout() const { return m_default_timeout; }
    void set_credentials_callback(CredentialsCallback callback, void* data);
    void set_proxy_auth_callback(ProxyAuthCallback callback, void* data);
    void set_progress(ProgressTask* progress) { m_progress = progress; }
    // A file of certificate authorities trusted beside the system's.
    void set_extra_ca_file(const std::string& path) { m_ca_file = path; }
    // The most bytes a body may have (0: no limit); a longer one ends the
    // request with WEB_FAILED.
    void set_body_limit(uint64_t bytes) { m_body_limit = bytes; }

    [[nodiscard]] int32_t get(UrlPair& url, Win32File& output, String* resolved,
        String* content_type, int32_t meta_mode, int32_t* request_id, const int32_t* timeout,
        CredentialsRecord* credentials, const String* user_agent,
        const FileTime* if_modified_since);
    [[nodiscard]] int32_t head(UrlPair& url, ResponseInfo& info, int32_t meta_mode,
        int32_t* request_id, const int32_t* timeout, CredentialsRecord* credentials,
        const String* user_agent);
    // Registered like a GET: cancel, the default time-out and shutdown end
    // it. A redirect is followed as a GET, as browsers do.
    [[nodiscard]] int32_t post(UrlPair& url, const String& body, Win32File& output,
        String* resolved, String* content_type, CredentialsRecord* credentials,
        const String* user_agent, int32_t* request_id = nullptr);

    void cancel_request(int32_t id);
    void shutdown();
    bool accepting() const;
    // Whether the caller should try again after result on attempt (counted
    // from 0: the first call is attempt 0, and one retry follows 123, 128
    // or 129). Callers raise the attempt after the call.
    bool should_retry(int32_t result, int32_t attempt, CredentialsRecord* credentials);
    // Whether a request of that id is registered.
    bool find_request(int32_t id);
    static bool is_abort_code(int32_t result);

    static int32_t connection_state();
    // Linux has no dial-up service to ask: nothing is dialled, false.
    static bool autodial();
    bool probe(UrlPair& url);
    // Direct (mode 0) when the home site answers without a proxy, else the
    // environment's settings (mode 1).
    static ProxySettings detect_proxy_mode(const String& home_site);

    struct RequestState;
    // The steps of one request (web_connector.cpp).
    int32_t register_request(RequestState& state, int32_t* request_id);
    void unregister_request(RequestState& state);
    int32_t run(RequestState& state, UrlPair& url, Win32File& output, ResponseInfo& response,
        int32_t meta_mode);

private:
    friend class WebRequestRun;

    // The requests' open connections, kept for the next request to the
    // same host.
    std::unique_ptr<platform::NetShare> m_share;
    ProxySettings m_proxy;
    std::vector<RequestState*> m_requests;
    int32_t m_next_request_id = 0;
    int32_t m_default_timeout = -1;
    // The system's own limits of a connection, as the Windows internet
    // handle has them until set_timeouts: a minute to connect, a minute
    // without a byte received or sent.
    int32_t m_connect_timeout = 60000;
    int32_t m_transfer_timeout = 60000;
    bool m_accepting = true;
    CredentialsCallback m_credentials_callback = nullptr;
    void* m_credentials_data = nullptr;
    ProxyAuthCallback m_proxy_auth_callback = nullptr;
    void* m_proxy_auth_data = nullptr;
    mutable std::recursive_mutex m_lock;
    ProgressTask* m_progress = nullptr;
    std::string m_ca_file;
    uint64_t m_body_limit = 0;
};

} // namespace quil
