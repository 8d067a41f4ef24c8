// Folder watching: a file made in a watched folder is reported once per
// wait as that folder, a folder not watched reports nothing, and a wait
// woken from another thread returns at once.
#include "platform/sys/file_kind.h"
#include "platform/sys/folder_watch.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;

// Watches a real scratch folder, made with one subfolder before each test body and removed with
// its contents afterwards. The first two tests open a FolderWatch, add the root and then wait,
// once for changes and once for a wake. The last test leaves the watch aside and tries
// is_regular_file on several kinds of entry.
struct WatchDir : ::testing::Test {
    fs::path root = test::scratch_path("quil-watch");
    WatchDir() { fs::create_directories(root / "sub"); }
    ~WatchDir() override { fs::remove_all(root); }
};

TEST_F(WatchDir, ChangesAreReportedAsTheWatchedFolderOnce)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.open());
    ASSERT_TRUE(watch.add(root.string()));
    EXPECT_TRUE(watch.watches(root.string()));
    EXPECT_FALSE(watch.add((root / "missing").string()));
    // Each stream is a temporary that closes at the end of its statement, so all three files are
    // complete before the wait starts.
    std::ofstream(root / "a.prc") << "x";
    std::ofstream(root / "b.prc") << "y";
    std::ofstream(root / "sub" / "c.prc") << "z"; // not watched
    std::vector<std::string> changed;
    // Starts as true so that the check below shows that the wait itself stored false.
    bool overflow = true;
    ASSERT_TRUE(watch.wait(5000, changed, overflow));
    EXPECT_FALSE(overflow);
    EXPECT_EQ(changed, std::vector<std::string> {root.string()});
    changed.clear();
    // A zero timeout only polls. The first wait must have used up the events of both files, or the
    // root would come back again.
    EXPECT_FALSE(watch.wait(0, changed, overflow));
    watch.remove(root.string());
    EXPECT_FALSE(watch.watches(root.string()));
}

TEST_F(WatchDir, AWaitWokenFromAnotherThreadReturnsFalse)
{
    FolderWatch watch;
    ASSERT_TRUE(watch.open());
    ASSERT_TRUE(watch.add(root.string()));
    std::thread waker([&] { watch.wake(); });
    std::vector<std::string> changed;
    bool overflow = false;
    // There is no time limit, so only the wake can end this wait, even if it comes before the wait
    // begins.
    EXPECT_FALSE(watch.wait(-1, changed, overflow));
    waker.join();
    EXPECT_TRUE(changed.empty());
}

TEST_F(WatchDir, OnlyRegularFilesCountAsFiles)
{
    std::ofstream(root / "file.prc") << "x";
    ASSERT_EQ(::mkfifo((root / "pipe.prc").c_str(), 0600), 0);
    fs::create_symlink(root / "file.prc", root / "link.prc");
    EXPECT_TRUE(is_regular_file((root / "file.prc").string()));
    // A link counts by what it points to, here a regular file.
    EXPECT_TRUE(is_regular_file((root / "link.prc").string()));
    EXPECT_FALSE(is_regular_file((root / "pipe.prc").string()));
    EXPECT_FALSE(is_regular_file((root / "sub").string()));
    EXPECT_FALSE(is_regular_file((root / "missing").string()));
    EXPECT_FALSE(is_regular_file(""));
}

} // namespace
} // namespace quil::platform
