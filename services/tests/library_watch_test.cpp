// The library's folder watcher: a file written in a folder the scan walks
// makes the watcher rescan that folder once the settle time has passed on
// the loop clock (a fake clock here), and not before; a folder made later
// is watched too.
#include "services/library_watch.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace quil {
namespace {

using test::ListenerCall;
using test::pump_messages;
using test::RecordingListener;
using test::ScratchLibrary;
using test::text_of;
using test::visible_paths;

struct WatchTest : ::testing::Test {
    platform::FakeClock clock {1000};
    ScratchLibrary dir;
    LibraryModel library {nullptr};
    RecordingListener listener;

    WatchTest()
    {
        platform::set_loop_clock(&clock);
        dir.bind(library);
        library.add_listener(&listener);
    }
    ~WatchTest() override { platform::set_loop_clock(nullptr); }

    void advance(int64_t ms)
    {
        clock.advance(ms);
        platform::loop_clock_changed();
        pump_messages();
    }
    // Waits (on the wall clock: the system reports the change) until the
    // watcher has handed a change to this thread.
    bool change_arrives(LibraryWatcher& watcher)
    {
        for (int i = 0; i < 1000; ++i) {
            pump_messages();
            if (!watcher.pending().empty()) {
                pump_messages(); // the change message queued with it
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    size_t rescans()
    {
        size_t n = 0;
        for (const ListenerCall& c : listener.calls())
            n += c.mode == RESCAN_FOLDER_RESCANNED;
        return n;
    }
};

TEST_F(WatchTest, AChangeIsRescannedOnceTheSettleTimeHasPassed)
{
    dir.write_book("card/eBooks/shelf/a.prc");
    std::string card = dir.path("card");
    ASSERT_TRUE(library.add_folder(text_of(card), String(u"Card")));
    library.wait_for_workers();
    pump_messages();
    LibraryWatcher watcher(&library);
    ASSERT_TRUE(watcher.start());
    while (watcher.watch_rounds() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Moved in whole, so the change is one event and none comes after it.
    dir.write_book("incoming/b.prc");
    std::filesystem::rename(dir.path("incoming/b.prc"), dir.path("card/eBooks/shelf/b.prc"));
    ASSERT_TRUE(change_arrives(watcher));
    EXPECT_EQ(watcher.pending(), std::vector<std::string> {card});
    advance(LibraryWatcher::SETTLE_MS - 1);
    library.wait_for_workers();
    pump_messages();
    EXPECT_EQ(rescans(), 0u);
    EXPECT_EQ(visible_paths(library).size(), 1u);
    advance(1);
    library.wait_for_workers();
    pump_messages();
    EXPECT_EQ(rescans(), 1u);
    EXPECT_TRUE(watcher.pending().empty());
    EXPECT_EQ(visible_paths(library).size(), 2u);
    watcher.stop();
}

TEST_F(WatchTest, AFolderMadeLaterIsWatchedFromTheNextRound)
{
    std::string card = dir.path("card");
    std::filesystem::create_directories(dir.path("card/eBooks"));
    ASSERT_TRUE(library.add_folder(text_of(card), String(u"Card")));
    library.wait_for_workers();
    LibraryWatcher watcher(&library);
    ASSERT_TRUE(watcher.start());
    while (watcher.watch_rounds() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::filesystem::create_directories(dir.path("card/eBooks/later"));
    ASSERT_TRUE(change_arrives(watcher));
    advance(LibraryWatcher::SETTLE_MS);
    library.wait_for_workers();
    pump_messages();
    // The change made the watcher look for new folders again.
    while (watcher.watch_rounds() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    dir.write_book("incoming/x.prc");
    std::filesystem::rename(dir.path("incoming/x.prc"), dir.path("card/eBooks/later/x.prc"));
    ASSERT_TRUE(change_arrives(watcher));
    advance(LibraryWatcher::SETTLE_MS);
    library.wait_for_workers();
    pump_messages();
    EXPECT_EQ(
        visible_paths(library), std::vector<std::string> {dir.path("card/eBooks/later/x.prc")});
    EXPECT_EQ(rescans(), 2u);
    watcher.stop();
}

} // namespace
} // namespace quil
