// An FTP login over libcurl: folder commands and file uploads on one
// server, the connection kept between operations. Paths are relative to the
// login folder, '/' between folders. Names that hold a line end or another
// control character are refused (they would become commands of their own).
//
//   NetFtpSession ftp;
//   if (ftp.connect("host", 21, "user", "secret", proxy))
//       ftp.put("/tmp/book.prc", "books/2024/book.prc", true, nullptr);
#pragma once

#include "platform/net/net_transfer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil::platform {

// Upload blocks: the local file goes up this many bytes at a time.
inline constexpr uint32_t FTP_BLOCK_BYTES = 65536;

class NetFtpSession {
public:
    NetFtpSession();
    ~NetFtpSession();
    NetFtpSession(const NetFtpSession&) = delete;
    NetFtpSession& operator=(const NetFtpSession&) = delete;

    // Logs in and lists the login folder; false when that fails.
    bool connect(const std::string& host, int32_t port, const std::string& user,
        const std::string& password, const NetProxy& proxy);
    bool is_connected() const { return m_connected; }
    void close();

    bool make_directory(const std::string& path);
    bool remove_directory(const std::string& path);
    bool delete_file(const std::string& path);
    // Sends the local file in FTP_BLOCK_BYTES blocks (binary mode). Before
    // each block, and once more at the end, progress is told the bytes
    // sent; false stops the upload. Missing folders of the remote path are
    // made when create_folders.
    bool put(const std::string& local_path, const std::string& remote_path, bool create_folders,
        const std::function<bool(uint64_t sent)>& progress);

private:
    bool command(const std::string& verb, const std::string& path);
    std::string url_of(const std::string& path) const;

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    std::string m_host, m_user, m_password;
    int32_t m_port = 21;
    NetProxy m_proxy;
    bool m_connected = false;
};

} // namespace quil::platform
