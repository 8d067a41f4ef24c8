// FTP uploads and folder commands over the platform's FTP session.
#include "services/ftp_client.h"

#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "platform/net/net_ftp.h"
#include "services/web_connector.h"
#include "services/web_url.h"

#include <string>

namespace quil {

namespace {

// Carries out FTP work by turning the program's strings into UTF-8 and passing each call to one
// platform session, which the client holds for its whole life. Uploads first run the remote path
// through a normaliser whose empty answer means refusal, so a refused path never reaches the
// session. The proxy settings are translated at each connect, so they must be set before it to
// count.
platform::NetProxy net_proxy(const ProxySettings& proxy)
{
    platform::NetProxy out;
    out.mode = proxy.mode == PROXY_NONE ? platform::NetProxyMode::DIRECT
        : proxy.mode == PROXY_CUSTOM    ? platform::NetProxyMode::NAMED
                                        : platform::NetProxyMode::ENVIRONMENT;
    out.address = path_to_utf8(proxy.address);
    out.user = path_to_utf8(proxy.user_name);
    out.password = path_to_utf8(proxy.password);
    return out;
}

// The remote path with '/' between its non-empty folder names; empty when
// a component is "." or "..".
std::string remote_path_of(const String& path)
{
    std::string text = path_to_utf8(path), out, part;
    // Ends one component. An empty one is skipped, so leading, trailing and doubled separators
    // vanish: "\books//new/a.prc" becomes "books/new/a.prc".
    auto flush = [&]() {
        if (part.empty())
            return true;
        if (part == "." || part == "..")
            return false;
        if (!out.empty())
            out += '/';
        out += part;
        part.clear();
        return true;
    };
    // Splitting by bytes works on UTF-8 because the bytes of a multi-byte character are all 0x80
    // or above and cannot match a separator.
    for (char c : text) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return std::string();
        } else {
            part += c;
        }
    }
    // No separator follows the last component, so it is checked and added here; "books/.." is
    // refused at this point.
    if (!flush())
        return std::string();
    return out;
}

} // namespace

FtpClient::FtpClient()
    : m_session(std::make_unique<platform::NetFtpSession>())
{
}

FtpClient::~FtpClient()
{
    close();
}

bool FtpClient::connect(
    const String& server, const String& user, const String& password, int32_t port)
{
    return m_session->connect(
        path_to_utf8(server), port, path_to_utf8(user), path_to_utf8(password), net_proxy(m_proxy));
}

void FtpClient::close()
{
    m_session->close();
}

bool FtpClient::make_directory(const String& path)
{
    return m_session->make_directory(path_to_utf8(path));
}

bool FtpClient::remove_directory(const String& path)
{
    return m_session->remove_directory(path_to_utf8(path));
}

bool FtpClient::delete_file(const String& path)
{
    return m_session->delete_file(path_to_utf8(path));
}

bool FtpClient::put_with_progress(
    const String& local_file, const String& remote_name, Callback callback, void* data)
{
    std::string name = remote_path_of(remote_name);
    // A '/' left after normalising means several components: "/a.prc" passes as "a.prc",
    // "new/a.prc" is refused.
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    std::function<bool(uint64_t)> progress;
    if (callback)
        progress = [callback, data](uint64_t sent) { return callback(data, sent); };
    return m_session->put(path_to_utf8(local_file), name, false, progress);
}

bool FtpClient::put_path(
    const String& local_file, const String& remote_path, Callback callback, void* data)
{
    std::string path = remote_path_of(remote_path);
    if (path.empty())
        return false;
    // Stays empty when there is no callback.
    std::function<bool(uint64_t)> progress;
    if (callback)
        progress = [callback, data](uint64_t sent) { return callback(data, sent); };
    return m_session->put(path_to_utf8(local_file), path, true, progress);
}

bool FtpClient::upload_url(const String& local_file, const String& url)
{
    int32_t scheme = SCHEME_UNKNOWN, port = 0;
    String host, user, password, path, extra;
    if (!crack_url(url, scheme, host, user, password, path, extra, port) || scheme != SCHEME_FTP)
        return false;
    // Decoded only after the URL is split, so an escaped '@' or '/' in the login is not taken for
    // a delimiter. The path is decoded before put_path checks its components.
    String decoded_user, decoded_password, decoded_path;
    (void)percent_code_string(user, decoded_user, false);
    (void)percent_code_string(password, decoded_password, false);
    (void)percent_code_string(path, decoded_path, false);
    if (!connect(host, decoded_user, decoded_password, port > 0 ? port : FTP_PORT))
        return false;
    // The result is kept so that the session is closed after a failed upload too.
    bool ok = put_path(local_file, decoded_path, nullptr, nullptr);
    close();
    return ok;
}

} // namespace quil
