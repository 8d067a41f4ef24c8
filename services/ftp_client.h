// FtpClient: uploads files over FTP (the news companion's publishing), and
// makes, removes and deletes folders and files on the server. One login at
// a time; every operation fails without one.
//
//   FtpClient ftp;
//   if (ftp.connect(String(u"host"), String(u"user"), String(u"secret")))
//       ftp.put_path(String(u"/tmp/a.prc"), String(u"books/new/a.prc"), nullptr, nullptr);
#pragma once

#include "core/text/string.h"
#include "services/proxy_settings.h"

#include <cstdint>
#include <memory>

namespace quil {

namespace platform {
class NetFtpSession;
}

// The FTP port connect uses unless told another.
inline constexpr int32_t FTP_PORT = 21;

class FtpClient {
public:
    // Asked with the bytes sent before each block; false stops the upload.
    using Callback = bool (*)(void* data, uint64_t bytes_sent);

    FtpClient();
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    void set_proxy(const ProxySettings& proxy) { m_proxy = proxy; }
    bool connect(
        const String& server, const String& user, const String& password, int32_t port = FTP_PORT);
    void close();

    bool make_directory(const String& path);
    bool remove_directory(const String& path);
    bool delete_file(const String& path);
    // The file goes up as remote_name in the current folder.
    bool put_with_progress(
        const String& local_file, const String& remote_name, Callback callback, void* data);
    // Each folder of the remote path ('/' or '\' between them) is made when
    // missing; the last component is the file's name.
    bool put_path(
        const String& local_file, const String& remote_path, Callback callback, void* data);
    // An ftp URL with its login: connects, puts the file at the URL's path,
    // and closes.
    bool upload_url(const String& local_file, const String& url);

private:
    std::unique_ptr<platform::NetFtpSession> m_session;
    ProxySettings m_proxy;
};

} // namespace quil
