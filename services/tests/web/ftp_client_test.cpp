// The FTP client against pyftpdlib on loopback: uploads into folders that
// do not exist yet, progress in blocks, the folder commands, upload_url.
#include "services/ftp_client.h"

#include "services/tests/web/web_test_support.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::text;

class FtpClientTest : public ::testing::Test {
protected:
    // The server's home lies inside the scratch folder, so the folder is made first. The out
    // stream closes when SetUp returns, which puts the whole file on disk before a test uploads
    // it.
    void SetUp() override
    {
        folder = test::scratch_path("ftp");
        fs::create_directories(folder);
        server = std::make_unique<test::LoopbackFtp>(folder / "home", "uploader", "pw");
        ASSERT_TRUE(server->start());
        local = folder / "book.prc";
        std::ofstream out(local, std::ios::binary);
        // The byte pattern repeats after 256 bytes, and the 200000 bytes make three full blocks of
        // 65536 and a rest of 3392.
        for (int i = 0; i < 200000; ++i)
            out.put(char(i * 7));
        ProxySettings direct;
        direct.mode = PROXY_NONE;
        ftp.set_proxy(direct);
    }
    void TearDown() override
    {
        // The client lets go of its session before the server ends, and the folder goes last
        // because the server's home is in it.
        ftp.close();
        server.reset();
        fs::remove_all(folder);
    }
    bool log_in(const char16_t* password = u"pw")
    {
        return ftp.connect(
            String(u"127.0.0.1"), String(u"uploader"), String(password), server->port());
    }

    fs::path folder, local;
    std::unique_ptr<test::LoopbackFtp> server;
    FtpClient ftp;
};

TEST_F(FtpClientTest, AFileGoesIntoNewNestedFoldersInBlocks)
{
    EXPECT_FALSE(log_in(u"wrong"));
    // A refused login leaves no session, so the upload fails too. The same client can log in
    // afterwards.
    EXPECT_FALSE(ftp.put_path(text(local.string()), String(u"x.prc"), nullptr, nullptr));
    ASSERT_TRUE(log_in());
    std::vector<uint64_t> told;
    // The lambda captures nothing, so it can serve as a plain function pointer; the vector reaches
    // it through data. Returning true lets the upload go on.
    auto record = [](void* data, uint64_t sent) {
        static_cast<std::vector<uint64_t>*>(data)->push_back(sent);
        return true;
    };
    // Backslash and slash both part folders, so this one path makes books, 2024 and new.
    ASSERT_TRUE(
        ftp.put_path(text(local.string()), String(u"books\\2024/new/book.prc"), record, &told));
    fs::path landed = server->home() / "books" / "2024" / "new" / "book.prc";
    ASSERT_TRUE(fs::exists(landed));
    EXPECT_EQ(fs::file_size(landed), 200000u);
    // The reports run 0, 65536, 131072 and so on up to 200000. This check also guards the indexing
    // below.
    ASSERT_GE(told.size(), 4u);
    EXPECT_EQ(told[0], 0u);
    EXPECT_EQ(told[1], 65536u);
    EXPECT_EQ(told[2], 131072u);
    EXPECT_EQ(told.back(), 200000u);

    // A callback that says stop ends the upload with false.
    auto stop = [](void*, uint64_t sent) { return sent == 0; };
    // stop lets the opening report of 0 pass and refuses the first one that counts sent bytes.
    EXPECT_FALSE(ftp.put_path(text(local.string()), String(u"stopped.prc"), stop, nullptr));
}

TEST_F(FtpClientTest, FolderCommandsAndUploadUrl)
{
    ASSERT_TRUE(log_in());
    EXPECT_TRUE(ftp.make_directory(String(u"made")));
    EXPECT_TRUE(fs::is_directory(server->home() / "made"));
    // Making a folder that is already there counts as a failure.
    EXPECT_FALSE(ftp.make_directory(String(u"made")));
    EXPECT_TRUE(ftp.put_with_progress(text(local.string()), String(u"one.prc"), nullptr, nullptr));
    EXPECT_TRUE(fs::exists(server->home() / "one.prc"));
    EXPECT_TRUE(ftp.delete_file(String(u"one.prc")));
    EXPECT_FALSE(fs::exists(server->home() / "one.prc"));
    EXPECT_TRUE(ftp.remove_directory(String(u"made")));
    EXPECT_FALSE(fs::exists(server->home() / "made"));
    // A name with a line end would be a second command.
    EXPECT_FALSE(ftp.make_directory(String(u"x\r\nDELE one.prc")));
    // A path that climbs out with .. is refused.
    EXPECT_FALSE(ftp.put_path(text(local.string()), String(u"../escape.prc"), nullptr, nullptr));
    ftp.close();
    // After close a command fails; it does not log in again by itself.
    EXPECT_FALSE(ftp.make_directory(String(u"after")));

    std::string url
        = "ftp://uploader:pw@127.0.0.1:" + std::to_string(server->port()) + "/by/url/book.prc";
    // The client was closed above, so user, password and port all come from the URL, and the
    // folders by and url are made on the way.
    EXPECT_TRUE(ftp.upload_url(text(local.string()), text(url)));
    EXPECT_TRUE(fs::exists(server->home() / "by" / "url" / "book.prc"));
    EXPECT_FALSE(ftp.upload_url(text(local.string()), String(u"http://127.0.0.1/x.prc")));
}

} // namespace
} // namespace quil
