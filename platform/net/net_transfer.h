// One network transfer over libcurl: a request to one URL (HTTP, HTTPS,
// FTP) with its headers, credentials, proxy and certificate checks, the
// body handed to a sink block by block, and the response's status and the
// few headers the connector reads. Redirects are never followed here: the
// caller sees every 3xx answer and decides.
//
// A transfer runs on the calling thread. Another thread may cancel it at
// any time (cancel() is sticky: later performs end at once), and the
// progress callback, called at least every 50 ms while the transfer runs,
// can end it too; both give NetOutcome::CANCELLED within one poll step.
//
//   NetTransfer t;
//   NetRequest r; r.url = "https://host/file"; r.write = [&](auto p, auto n) {...};
//   NetResponse got = t.perform(r);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil::platform {

enum class NetMethod { GET, HEAD, POST };

// The proxy of a request: none at all, the environment's (http_proxy,
// https_proxy, no_proxy), or a named one ("host:port") with its login.
enum class NetProxyMode { DIRECT = 0, ENVIRONMENT = 1, NAMED = 2 };
struct NetProxy {
    NetProxyMode mode = NetProxyMode::ENVIRONMENT;
    std::string address;
    std::string user;
    std::string password;
};

// What a body sink answers for one block.
enum class NetWrite { OK, FAILED, REFUSED };

enum class NetOutcome {
    DONE, // a response arrived (any status)
    BAD_URL, // the URL cannot be parsed or names no known scheme
    BAD_HEADER, // a header or login text holds a control character
    NOT_STARTED, // the library could not set up the transfer
    SEND_FAILED, // no connection, or the request could not be sent
    RECEIVE_FAILED, // the connection broke while the response came in
    WRITE_FAILED, // the sink could not keep a block
    REFUSED, // the sink refused a block
    CANCELLED, // cancel() or the progress callback ended it
};

struct NetRequest {
    NetMethod method = NetMethod::GET;
    std::string url;
    // Whole header lines without the line end ("Name: value").
    std::vector<std::string> headers;
    // The login sent to this URL's host; empty for none.
    std::string user;
    std::string password;
    std::string body; // POST only
    NetProxy proxy;
    // A file of certificate authorities trusted beside the system's.
    std::string extra_ca_file;
    int32_t connect_timeout_ms = 0; // 0: the library's own
    // A transfer that moves no byte for this long fails (rounded up to
    // whole seconds); 0: none.
    int32_t idle_timeout_ms = 0;
    // Whether the connection may serve a later request.
    bool reuse_connection = true;
    std::function<NetWrite(const uint8_t* bytes, size_t count)> write;
    // Bytes received so far and the announced total (-1 when unknown);
    // false ends the transfer as cancelled.
    std::function<bool(uint64_t received, int64_t total)> progress;
};

struct NetResponse {
    NetOutcome outcome = NetOutcome::NOT_STARTED;
    // The HTTP status; 0 where the scheme has none (FTP).
    int32_t status = 0;
    bool has_content_type = false;
    std::string content_type;
    bool has_location = false;
    std::string location;
    int64_t content_length = -1;
    uint64_t received = 0;
    std::string error; // the library's reason, for logs
};

// What the transfers of one owner share: their open connections (reused by
// the next request to the same host), TLS sessions and looked-up names.
// Any thread; it must outlive the transfers that use it.
class NetShare {
public:
    NetShare();
    ~NetShare();
    NetShare(const NetShare&) = delete;
    NetShare& operator=(const NetShare&) = delete;
    void* handle() const { return m_handle; }

private:
    static void lock(void* curl, int data, int access, void* self);
    static void unlock(void* curl, int data, void* self);
    void* m_handle = nullptr;
    std::mutex m_locks[8];
};

class NetTransfer {
public:
    // share: the owner's shared connections, or none.
    explicit NetTransfer(NetShare* share = nullptr);
    ~NetTransfer();
    NetTransfer(const NetTransfer&) = delete;
    NetTransfer& operator=(const NetTransfer&) = delete;

    NetResponse perform(const NetRequest& request);
    // Any thread.
    void cancel();
    bool cancelled() const { return m_cancelled.load(); }

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
    NetShare* m_share = nullptr;
    std::mutex m_lock; // guards the multi handle's wake-up against its end
    std::atomic<bool> m_cancelled {false};
};

// Whether a text may go into a header line or a login: no CR, LF or other
// control character (tab allowed in values).
bool net_text_is_clean(const std::string& text);

// LAN (2) while an interface other than loopback is up with an address,
// else 0 (Linux tells no modem or proxy-only state apart).
int32_t net_connection_state();

} // namespace quil::platform
