// Transfers over libcurl's multi interface, one easy handle per transfer
// object (kept between performs, so a chain of requests to one host reuses
// its connection). The multi handle is polled in short steps so that a
// cancel from another thread and the progress callback act at once.
#include "platform/net/net_transfer.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>

#include <chrono>

namespace quil::platform {

namespace {

// Performs one request at a time per NetTransfer by driving a curl easy handle through a multi
// handle, and turns curl's result into a NetOutcome. perform checks all text and the URL before
// touching the network, sets the options, then loops over work, progress and a short wait. Body
// bytes flow through write_body into the request's sink, whose answer is kept in SinkState to
// explain a failed write. cancel may come from another thread; it shares only the flag and the
// multi handle with perform, the latter under m_lock. A NetShare lets several transfers pool
// connections, TLS sessions and host lookups.
constexpr int POLL_STEP_MS = 50;
constexpr long RECEIVE_BUFFER_BYTES = 256 * 1024;
constexpr char SYSTEM_CA_FOLDER[] = "/etc/ssl/certs";

// The local static runs curl's global set-up once, even when several threads arrive together; both
// constructors call this before making any handle.
void global_init()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    (void)done;
}

struct CurlList {
    curl_slist* list = nullptr;
    ~CurlList() { curl_slist_free_all(list); }
    bool add(const std::string& line)
    {
        // On failure curl_slist_append returns null and leaves the old list alone, so list is
        // replaced only on success and the destructor still frees it.
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next)
            return false;
        list = next;
        return true;
    }
};

struct CurlUrl {
    CURLU* url = curl_url();
    ~CurlUrl() { curl_url_cleanup(url); }
};

// What the body sink said, for telling a refusal from a failed write.
struct SinkState {
    const NetRequest* request = nullptr;
    NetWrite last = NetWrite::OK;
    uint64_t received = 0;
};

// Returning anything but n makes curl end with CURLE_WRITE_ERROR; last then tells a refusal from a
// failed write. Without a sink the bytes are only counted. received covers accepted blocks only.
size_t write_body(char* bytes, size_t size, size_t count, void* data)
{
    auto* sink = static_cast<SinkState*>(data);
    size_t n = size * count;
    if (!sink->request->write) {
        sink->received += n;
        return n;
    }
    sink->last = sink->request->write(reinterpret_cast<const uint8_t*>(bytes), n);
    if (sink->last != NetWrite::OK)
        return 0;
    sink->received += n;
    return n;
}

NetOutcome outcome_of(CURLcode code, const SinkState& sink)
{
    switch (code) {
    case CURLE_OK:
        return NetOutcome::DONE;
    case CURLE_URL_MALFORMAT:
        return NetOutcome::BAD_URL;
    case CURLE_WRITE_ERROR:
        return sink.last == NetWrite::REFUSED ? NetOutcome::REFUSED : NetOutcome::WRITE_FAILED;
    case CURLE_ABORTED_BY_CALLBACK:
        return NetOutcome::CANCELLED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_LOGIN_DENIED:
        return NetOutcome::SEND_FAILED;
    default:
        // For other errors the body bytes decide: a timeout after 10 accepted bytes is
        // RECEIVE_FAILED, the same timeout before the first is SEND_FAILED.
        return sink.received > 0 ? NetOutcome::RECEIVE_FAILED : NetOutcome::SEND_FAILED;
    }
}

bool folder_exists(const char* path)
{
    struct stat st { };
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Kept from one perform to the next, because the multi handle holds the pool of open connections
// when no share does.
struct NetTransfer::Handles {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~Handles()
    {
        if (multi)
            curl_multi_cleanup(multi);
        if (easy)
            curl_easy_cleanup(easy);
    }
};

// Refuses control characters except tab; a line end in a header would begin another header. The
// unsigned type matters: bytes of UTF-8 text from 0x80 up would be negative as signed char and
// fail the first comparison. Empty text passes.
bool net_text_is_clean(const std::string& text)
{
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return true;
}

NetShare::NetShare()
{
    global_init();
    CURLSH* share = curl_share_init();
    if (!share)
        return;
    (void)curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &NetShare::lock);
    (void)curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &NetShare::unlock);
    (void)curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    (void)curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    (void)curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    (void)curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    m_handle = share;
}

// Curl refuses to clean up a share that an easy handle still uses, so the transfers given this
// share must be destroyed before it.
NetShare::~NetShare()
{
    if (m_handle)
        (void)curl_share_cleanup(static_cast<CURLSH*>(m_handle));
}

// Each kind of shared data has its own mutex, so a host lookup (kind 3) does not wait for the
// connection pool (kind 5). unlock must compute the same index.
void NetShare::lock(void*, int data, int, void* self)
{
    static_cast<NetShare*>(self)->m_locks[size_t(data) % 8].lock();
}

void NetShare::unlock(void*, int data, void* self)
{
    static_cast<NetShare*>(self)->m_locks[size_t(data) % 8].unlock();
}

NetTransfer::NetTransfer(NetShare* share)
    : m_handles(std::make_unique<Handles>())
    , m_share(share)
{
    global_init();
}

NetTransfer::~NetTransfer() = default;

void NetTransfer::cancel()
{
    // The flag is set before the wake-up, so a loop roused from its poll finds it. Without a multi
    // handle there is nothing to wake, and perform sees the flag at its start or in its first
    // round. perform does not clear the flag.
    m_cancelled = true;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_handles->multi)
        curl_multi_wakeup(m_handles->multi);
}

NetResponse NetTransfer::perform(const NetRequest& request)
{
    NetResponse response;
    // Covers a cancel that came before the transfer began.
    if (m_cancelled) {
        response.outcome = NetOutcome::CANCELLED;
        return response;
    }
    for (const std::string& line : request.headers)
        if (!net_text_is_clean(line)) {
            response.outcome = NetOutcome::BAD_HEADER;
            return response;
        }
    if (!net_text_is_clean(request.user) || !net_text_is_clean(request.password)
        || !net_text_is_clean(request.proxy.user) || !net_text_is_clean(request.proxy.password)
        || !net_text_is_clean(request.proxy.address)) {
        response.outcome = NetOutcome::BAD_HEADER;
        return response;
    }
    // The easy handle only points at this URL object, so it must live until the transfer ends.
    // CURLU_URLENCODE turns a space into "%20" instead of refusing it. An address without a scheme
    // fails here.
    CurlUrl url;
    if (!url.url || !net_text_is_clean(request.url)
        || curl_url_set(url.url, CURLUPART_URL, request.url.c_str(), CURLU_URLENCODE)
            != CURLUE_OK) {
        response.outcome = NetOutcome::BAD_URL;
        return response;
    }
    // The schemes are checked here: curl's "unsupported protocol" later
    // means a reply it could not read (an HTTP/0.9 one, say).
    char* scheme = nullptr;
    bool known = false;
    if (curl_url_get(url.url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
        std::string name(scheme);
        known = name == "http" || name == "https" || name == "ftp";
        curl_free(scheme);
    }
    if (!known) {
        response.outcome = NetOutcome::BAD_URL;
        return response;
    }
    {
        // Guards the creation against cancel, which may read the multi pointer at the same moment.
        // Both handles are made once and then kept.
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_handles->easy)
            m_handles->easy = curl_easy_init();
        if (!m_handles->multi)
            m_handles->multi = curl_multi_init();
    }
    CURL* easy = m_handles->easy;
    CURLM* multi = m_handles->multi;
    if (!easy || !multi)
        return response;
    // Clears the previous request's options but keeps open connections.
    curl_easy_reset(easy);

    SinkState sink;
    sink.request = &request;
    CurlList headers;
    char error[CURL_ERROR_SIZE] = {};
    // ok gathers the settings a request must not go out without: address, allowed schemes, body
    // and headers. If one fails, the call ends as NOT_STARTED before any network use.
    bool ok = curl_easy_setopt(easy, CURLOPT_CURLU, url.url) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp") == CURLE_OK;
    (void)curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    if (m_share && m_share->handle())
        (void)curl_easy_setopt(easy, CURLOPT_SHARE, m_share->handle());
    (void)curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    (void)curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Large bodies come in large blocks: fewer calls into the sink.
    (void)curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(RECEIVE_BUFFER_BYTES));
    (void)curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, write_body);
    (void)curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (request.connect_timeout_ms > 0)
        (void)curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout_ms));
    // Gives up when less than one byte a second arrives for this long. Curl takes whole seconds,
    // so the time is rounded up: 1500 ms becomes 2, and 1 ms becomes 1, not 0, which would switch
    // the limit off.
    if (request.idle_timeout_ms > 0) {
        (void)curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        (void)curl_easy_setopt(
            easy, CURLOPT_LOW_SPEED_TIME, long((request.idle_timeout_ms + 999) / 1000));
    }
    if (!request.reuse_connection)
        (void)curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (request.method == NetMethod::HEAD)
        (void)curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    // The size must be set before the copy, because curl then copies that many bytes; otherwise it
    // would stop at the first zero byte of a binary body.
    if (request.method == NetMethod::POST) {
        (void)curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        ok = ok && curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str()) == CURLE_OK;
        // An empty "Expect:" removes the header curl may add to larger posts, and with it the wait
        // for the server's go-ahead.
        ok = ok && headers.add("Expect:");
    }
    for (const std::string& line : request.headers)
        ok = ok && headers.add(line);
    if (headers.list)
        (void)curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    if (!request.user.empty() || !request.password.empty()) {
        (void)curl_easy_setopt(easy, CURLOPT_USERNAME, request.user.c_str());
        (void)curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password.c_str());
        (void)curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    }
    switch (request.proxy.mode) {
    case NetProxyMode::DIRECT:
        // An empty proxy turns the environment's proxy off too.
        (void)curl_easy_setopt(easy, CURLOPT_PROXY, "");
        break;
    case NetProxyMode::ENVIRONMENT:
        break;
    case NetProxyMode::NAMED:
        (void)curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.address.c_str());
        if (!request.proxy.user.empty()) {
            (void)curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxy.user.c_str());
            (void)curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxy.password.c_str());
            (void)curl_easy_setopt(easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
        break;
    }
    // A CA file of one's own replaces curl's default one, so the system folder is added to keep
    // publicly certified servers verifiable.
    if (!request.extra_ca_file.empty()) {
        (void)curl_easy_setopt(easy, CURLOPT_CAINFO, request.extra_ca_file.c_str());
        if (folder_exists(SYSTEM_CA_FOLDER))
            (void)curl_easy_setopt(easy, CURLOPT_CAPATH, SYSTEM_CA_FOLDER);
    }
    if (!ok) {
        response.outcome = NetOutcome::NOT_STARTED;
        return response;
    }

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return response;
    CURLcode result = CURLE_OK;
    bool finished = false;
    bool stopped = false;
    // From here on errors leave by break, not return, so that the easy handle is always taken out
    // of the multi handle below.
    while (!finished) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                // Copied at once, since the message belongs to curl and is gone when the handle is
                // removed.
                result = message->data.result;
                finished = true;
            }
        if (finished)
            break;
        // Stays -1 while the length is unknown, and progress is told so.
        curl_off_t total = -1;
        (void)curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        if (m_cancelled || (request.progress && !request.progress(sink.received, int64_t(total)))) {
            stopped = true;
            break;
        }
        // Returns early on network activity or a wake-up from cancel; otherwise the step brings
        // progress its next call after at most about 50 ms.
        if (curl_multi_poll(multi, nullptr, 0, POLL_STEP_MS, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    response.received = sink.received;
    long status = 0;
    (void)curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    long connect_status = 0;
    (void)curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    // Must be tested first: a stopped transfer still has result CURLE_OK and would otherwise count
    // as DONE.
    if (stopped) {
        response.outcome = NetOutcome::CANCELLED;
    } else if (result != CURLE_OK && connect_status == 407) {
        // A proxy that refused the tunnel answered for the whole request.
        response.outcome = NetOutcome::DONE;
        status = 407;
    } else {
        response.outcome = outcome_of(result, sink);
    }
    response.status = int32_t(status);
    // The buffer holds the details of this failure; when curl left it empty, the general text for
    // the code is used.
    response.error = error[0] ? std::string(error) : std::string(curl_easy_strerror(result));
    // The strings read here belong to curl, so they are copied while the handle still holds this
    // reply.
    if (response.outcome == NetOutcome::DONE) {
        char* type = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
            response.has_content_type = true;
            response.content_type = type;
        }
        curl_header* location = nullptr;
        // Redirects are not followed, so the target is handed to the caller. The -1 asks for the
        // headers of the last request, for example the one after a proxy's answer.
        if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK
            && location && location->value) {
            response.has_location = true;
            response.location = location->value;
        }
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            response.content_length = int64_t(length);
    }
    {
        // cancel may be waking this multi handle at the same moment, hence the lock.
        std::lock_guard<std::mutex> hold(m_lock);
        (void)curl_multi_remove_handle(multi, easy);
    }
    // The easy handle keeps no pointer into this call's lists.
    (void)curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    (void)curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);
    (void)curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    return response;
}

// Gives 2 when some interface other than loopback is up with an IPv4 or IPv6 address, else 0, also
// when the list cannot be read. It sends nothing, so 2 does not mean that a server can be reached.
int32_t net_connection_state()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return 0;
    int32_t state = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An entry may come without an address, so the pointer is tested before its family is
        // read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP))
            continue;
        int family = a->ifa_addr->sa_family;
        if (family == AF_INET || family == AF_INET6) {
            state = 2;
            break;
        }
    }
    ::freeifaddrs(list);
    return state;
}

} // namespace quil::platform
