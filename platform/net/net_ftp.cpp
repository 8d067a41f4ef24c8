// FTP through one curl easy handle: folder commands as quoted commands
// after the login, uploads with curl's own folder walk.
#include "platform/net/net_ftp.h"

#include <curl/curl.h>

#include <cstdio>
#include <vector>

namespace quil::platform {

namespace {

// Runs an FTP session on one curl easy handle that connect creates and close destroys. Each
// operation first resets the handle's options through base_options, then adds its own and
// performs; the reset keeps the live connection, so the login is reused. Folder commands go out as
// raw command lines, while uploads name the target in the URL and draw the file through
// read_block. Names are checked before they reach either, which also rules out empty ones and
// tabs. Everything but connect and close needs an earlier successful connect and returns false
// without it.
bool clean_name(const std::string& text)
{
    return !text.empty() && net_text_is_clean(text) && text.find('\t') == std::string::npos;
}

// Percent-encodes a path for an ftp URL, folder separators kept.
std::string encode_path(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            // Works byte by byte, so a space becomes "%20" and a two-byte UTF-8 letter such as C3
            // A9 becomes "%C3%A9".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The state read_block keeps between curl's calls. Bytes from taken up to filled in block are read
// but not yet handed over; taken equal to filled means the next call must refill.
struct Upload {
    std::FILE* file = nullptr;
    const std::function<bool(uint64_t)>* progress = nullptr;
    std::vector<char> block = std::vector<char>(FTP_BLOCK_BYTES);
    size_t filled = 0, taken = 0;
    uint64_t sent = 0;
    bool short_read = false;
    bool stopped = false;
};

// Curl may ask for less than a block, so one block can serve several calls, and progress is asked
// only at a refill. A 100000-byte file reports 0, 65536 and 100000 here, the last just before the
// read that finds the end; put then reports 100000 once more.
size_t read_block(char* out, size_t size, size_t count, void* data)
{
    auto* up = static_cast<Upload*>(data);
    if (up->taken == up->filled) {
        // An empty progress function tests false and is skipped, so callers may pass nullptr.
        if (*up->progress && !(*up->progress)(up->sent)) {
            up->stopped = true;
            return CURL_READFUNC_ABORT;
        }
        up->filled = std::fread(up->block.data(), 1, up->block.size(), up->file);
        up->taken = 0;
        // A short block is normal at the end of the file; ferror tells a read error apart, which
        // would otherwise upload a cut-off file as if it were whole.
        if (up->filled < up->block.size() && std::ferror(up->file)) {
            up->short_read = true;
            return CURL_READFUNC_ABORT;
        }
        // Returning 0 tells curl that the upload's data is complete.
        if (up->filled == 0)
            return 0;
    }
    size_t n = std::min(size * count, up->filled - up->taken);
    std::copy(up->block.data() + up->taken, up->block.data() + up->taken + n, out);
    up->taken += n;
    up->sent += n;
    return n;
}

// Claims every byte as taken, since a smaller count would make curl fail the transfer. Without a
// write callback curl would print to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

struct NetFtpSession::Handle {
    CURL* easy = nullptr;
    ~Handle()
    {
        if (easy)
            curl_easy_cleanup(easy);
    }
};

NetFtpSession::NetFtpSession()
    : m_handle(std::make_unique<Handle>())
{
    NetTransfer warm; // makes sure curl's global set-up ran
}

// Defined here because the header only declares Handle, and unique_ptr needs the full type to
// delete it.
NetFtpSession::~NetFtpSession() = default;

std::string NetFtpSession::url_of(const std::string& path) const
{
    std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    return "ftp://" + host + ":" + std::to_string(m_port) + "/" + encode_path(path);
}

namespace {

// Must come first in each operation: the reset clears an earlier upload, quote list or no-body
// setting that would otherwise carry over.
void base_options(
    CURL* easy, const std::string& user, const std::string& password, const NetProxy& proxy)
{
    curl_easy_reset(easy);
    (void)curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    (void)curl_easy_setopt(easy, CURLOPT_USERNAME, user.c_str());
    (void)curl_easy_setopt(easy, CURLOPT_PASSWORD, password.c_str());
    (void)curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    (void)curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
    // An empty proxy string also switches off the proxy variables of the environment. A named
    // proxy is used as a tunnel, so that FTP itself still reaches the server. In the remaining
    // mode nothing is set, and curl looks at the environment.
    if (proxy.mode == NetProxyMode::DIRECT) {
        (void)curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (proxy.mode == NetProxyMode::NAMED) {
        (void)curl_easy_setopt(easy, CURLOPT_PROXY, proxy.address.c_str());
        (void)curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
        if (!proxy.user.empty()) {
            (void)curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
            (void)curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
        }
    }
}

} // namespace

// Ends any earlier session before checking the arguments, so a refused call also leaves the object
// disconnected. User and password may be empty; the host may not.
bool NetFtpSession::connect(const std::string& host, int32_t port, const std::string& user,
    const std::string& password, const NetProxy& proxy)
{
    close();
    if (!clean_name(host) || !net_text_is_clean(user) || !net_text_is_clean(password) || port <= 0
        || port > 65535)
        return false;
    m_host = host;
    m_port = port;
    m_user = user;
    m_password = password;
    m_proxy = proxy;
    if (!m_handle->easy)
        m_handle->easy = curl_easy_init();
    if (!m_handle->easy)
        return false;
    base_options(m_handle->easy, m_user, m_password, m_proxy);
    std::string url = url_of("");
    (void)curl_easy_setopt(m_handle->easy, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(m_handle->easy, CURLOPT_NOBODY, 1L);
    // Curl connects only when performing, so this bodyless request for the login folder is what
    // proves host and login.
    m_connected = curl_easy_perform(m_handle->easy) == CURLE_OK;
    return m_connected;
}

void NetFtpSession::close()
{
    m_connected = false;
    if (m_handle->easy) {
        curl_easy_cleanup(m_handle->easy);
        m_handle->easy = nullptr;
    }
}

// The path goes into the command line as it is, not percent-encoded, for example "MKD books/new";
// a line end in it would start a second command, hence the check. Curl sends quoted commands after
// the login and reports a server's refusal as an error.
bool NetFtpSession::command(const std::string& verb, const std::string& path)
{
    if (!m_connected || !clean_name(path))
        return false;
    CURL* easy = m_handle->easy;
    base_options(easy, m_user, m_password, m_proxy);
    std::string url = url_of("");
    curl_slist* quote = curl_slist_append(nullptr, (verb + " " + path).c_str());
    if (!quote)
        return false;
    (void)curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
    bool ok = curl_easy_perform(easy) == CURLE_OK;
    (void)curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    // Curl holds only a pointer to the list, so it is freed after the transfer and after the
    // option is cleared.
    curl_slist_free_all(quote);
    return ok;
}

bool NetFtpSession::make_directory(const std::string& path)
{
    return command("MKD", path);
}
bool NetFtpSession::remove_directory(const std::string& path)
{
    return command("RMD", path);
}
bool NetFtpSession::delete_file(const std::string& path)
{
    return command("DELE", path);
}

// A remote path ending in '/' names no file and is refused; back() may be called because
// clean_name has already ruled out an empty path.
bool NetFtpSession::put(const std::string& local_path, const std::string& remote_path,
    bool create_folders, const std::function<bool(uint64_t)>& progress)
{
    if (!m_connected || !clean_name(remote_path) || remote_path.back() == '/')
        return false;
    Upload up;
    up.file = std::fopen(local_path.c_str(), "rb");
    if (!up.file)
        return false;
    // Plain pointers to progress and up are enough, since curl calls read_block only while
    // curl_easy_perform below is running.
    up.progress = &progress;
    CURL* easy = m_handle->easy;
    base_options(easy, m_user, m_password, m_proxy);
    std::string url = url_of(remote_path);
    (void)curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    (void)curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    (void)curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
    (void)curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, long(FTP_BLOCK_BYTES));
    (void)curl_easy_setopt(easy, CURLOPT_READFUNCTION, read_block);
    (void)curl_easy_setopt(easy, CURLOPT_READDATA, &up);
    (void)curl_easy_setopt(easy, CURLOPT_FTP_CREATE_MISSING_DIRS,
        long(create_folders ? CURLFTP_CREATE_DIR_RETRY : CURLFTP_CREATE_DIR_NONE));
    bool ok = curl_easy_perform(easy) == CURLE_OK && !up.short_read && !up.stopped;
    std::fclose(up.file);
    // The file is already up, so the answer to this last report changes nothing.
    if (ok && progress)
        (void)progress(up.sent);
    return ok;
}

} // namespace quil::platform
