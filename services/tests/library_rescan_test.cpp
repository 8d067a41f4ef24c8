// Folder scans: the folders a scan walks and those it never enters, a
// symbolic-link cycle walked once, the default folder, the rescan worker in
// each of its modes with its notices reaching the listeners on this thread
// without the library lock held, the scan made here when no worker can be
// started, byte totals that stay the sum of the books, and a drive's scan
// cancelled by its mount bit.
#include "services/library_rescan.h"
#include "services/tests/library_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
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
using test::utf8_of;
using test::visible_paths;

namespace fs = std::filesystem;

// Waits for the library's workers, then hands their notices out here.
void settle(LibraryModel& library)
{
    library.wait_for_workers();
    pump_messages();
}

struct RescanTest : ::testing::Test {
    ScratchLibrary dir;
    LibraryModel library {nullptr};
    RecordingListener listener;

    RescanTest()
    {
        dir.bind(library);
        library.add_listener(&listener);
    }

    std::string drive(const std::string& rel) const { return dir.path("drive/" + rel); }
    void book(const std::string& rel) const { dir.write_book("drive/" + rel); }
};

TEST_F(RescanTest, AFolderIsWalkedAtItsTopItsEbooksTreeAndTheHandheldFolders)
{
    for (const char* rel : {"top.prc", "eBooks/a.pdb", "eBooks/deep/er/b.txt", "eBooks/News.prc",
             "eBooks/News/n.prc", "eBooks/deep/news/m.prc", "eBooks/.hidden/h.prc",
             "Palm/Launcher/l.prc", "Palm/Programs/MSFiles/ms.prc",
             "Palm/Programs/MSFiles/eBooks/mse.prc", "Palm/Applications/app.prc",
             "Palm/Launcher/sub/no.prc", "Other/b.prc", "Other/eBooks/c.prc"})
        book(rel);
    ASSERT_TRUE(library.add_folder(text_of(drive("")), String(u"Card")));
    settle(library);
    std::vector<std::string> want;
    for (const char* rel : {"top.prc", "eBooks/a.pdb", "eBooks/deep/er/b.txt", "eBooks/News.prc",
             "Palm/Launcher/l.prc", "Palm/Programs/MSFiles/ms.prc",
             "Palm/Programs/MSFiles/eBooks/mse.prc", "Palm/Applications/app.prc"})
        want.push_back(drive(rel));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(visible_paths(library), want);
    // Folder names are compared without case: "news" is not entered either.
    ASSERT_EQ(listener.calls().size(), 1u);
    EXPECT_EQ(listener.calls()[0].mode, RESCAN_FOLDER_SCANNED);
    EXPECT_EQ(listener.calls()[0].name, "Card");
}

TEST_F(RescanTest, ASymbolicLinkCycleIsWalkedOnce)
{
    book("eBooks/a/one.prc");
    book("eBooks/a/b/two.prc");
    fs::create_directory_symlink(drive("eBooks"), drive("eBooks/a/b/back"));
    fs::create_directory_symlink(drive("eBooks/a"), drive("eBooks/again"));
    ASSERT_TRUE(library.add_folder(text_of(drive("")), String(u"Loop")));
    settle(library);
    EXPECT_EQ(library.entry_count(), 2u);
    EXPECT_EQ(visible_paths(library).size(), 2u);
}

TEST_F(RescanTest, PendingFoldersStartWithTheDefaultLibraryFolder)
{
    dir.write_book("docs/My eBooks/top.prc");
    dir.write_book("docs/My eBooks/eBooks/in.prc");
    dir.write_book("docs/My eBooks/Elsewhere/out.prc");
    ASSERT_TRUE(library.scan_pending_folders());
    FolderRecord first;
    ASSERT_TRUE(library.folder_at(0, first));
    EXPECT_EQ(utf8_of(first.name), "My library");
    EXPECT_EQ(first.kind, FOLDER_KIND_LIBRARY);
    EXPECT_TRUE(first.scanned);
    EXPECT_EQ(visible_paths(library).size(), 2u);
    // Scanned once: a second pending scan walks nothing.
    dir.write_book("docs/My eBooks/late.prc");
    library.scan_pending_folders();
    EXPECT_EQ(visible_paths(library).size(), 2u);
    library.rescan_all();
    EXPECT_EQ(visible_paths(library).size(), 3u);
}

TEST_F(RescanTest, NothingIsScannedWithoutABoundDataFolder)
{
    LibraryModel unbound(nullptr);
    dir.write_book("docs/My eBooks/top.prc");
    EXPECT_TRUE(unbound.scan_pending_folders());
    EXPECT_EQ(unbound.entry_count(), 0u);
}

TEST_F(RescanTest, ByteTotalsStayTheSumOfTheBooksOverRescans)
{
    book("eBooks/a.prc");
    book("eBooks/b.txt");
    ASSERT_TRUE(library.add_folder(text_of(drive("")), String(u"Card")));
    settle(library);
    int64_t sum
        = int64_t(fs::file_size(drive("eBooks/a.prc")) + fs::file_size(drive("eBooks/b.txt")));
    FolderRecord record;
    library.folder_at(1, record);
    EXPECT_EQ(record.byte_total, sum);
    for (int i = 0; i < 3; ++i) {
        library.rescan_all();
        library.rescan_folder(text_of(drive("")));
        settle(library);
    }
    library.folder_at(1, record);
    EXPECT_EQ(record.byte_total, sum);
    fs::remove(drive("eBooks/b.txt"));
    library.rescan_folder(text_of(drive("")));
    settle(library);
    library.folder_at(1, record);
    EXPECT_EQ(record.byte_total, int64_t(fs::file_size(drive("eBooks/a.prc"))));
}

TEST_F(RescanTest, EachModeReachesTheListenersHereWithoutTheLock)
{
    book("eBooks/a.prc");
    book("eBooks/b.prc");
    const uint32_t here = platform::current_thread_id();
    // Each listener call checks that another thread can take the library
    // lock meanwhile, and calls the library itself.
    std::atomic<int> free_calls {0};
    listener.on_call = [&](const ListenerCall&) {
        std::atomic<bool> done {false};
        std::thread other([&] {
            library.folder_count();
            done = true;
        });
        for (int i = 0; i < 500 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done)
            ++free_calls;
        other.join();
        EXPECT_GE(library.folder_count(), 1u);
    };
    String card = text_of(drive(""));
    ASSERT_TRUE(library.add_folder(card, String(u"Card")));
    settle(library);
    EXPECT_EQ(visible_paths(library).size(), 2u);

    // A rescan hides the folder's entries and walks it again: the books
    // still there come back, the one gone stays hidden.
    fs::remove(drive("eBooks/b.prc"));
    ASSERT_TRUE(library.rescan_folder(card));
    settle(library);
    EXPECT_EQ(visible_paths(library), std::vector<std::string> {drive("eBooks/a.prc")});

    ASSERT_TRUE(library.hide_folder_entries(card));
    pump_messages();
    EXPECT_TRUE(visible_paths(library).empty());
    // The drive stays cancelled until a worker on it ends: this one scans
    // nothing and clears the bit.
    ASSERT_TRUE(library.rescan_folder(card));
    settle(library);
    EXPECT_TRUE(visible_paths(library).empty());
    EXPECT_EQ(library.cancelled_drives(), 0u);
    ASSERT_TRUE(library.rescan_folder(card));
    settle(library);
    EXPECT_EQ(visible_paths(library).size(), 1u);

    ASSERT_TRUE(library.remove_folder(card));
    pump_messages();
    EXPECT_TRUE(visible_paths(library).empty());
    EXPECT_FALSE(library.rescan_folder(card));

    std::vector<int32_t> modes;
    for (const ListenerCall& c : listener.calls()) {
        modes.push_back(c.mode);
        EXPECT_EQ(c.thread, here);
        EXPECT_EQ(c.path, drive(""));
    }
    EXPECT_EQ(modes,
        (std::vector<int32_t> {RESCAN_FOLDER_SCANNED, RESCAN_FOLDER_RESCANNED, RESCAN_FOLDER_HIDDEN,
            RESCAN_FOLDER_RESCANNED, RESCAN_FOLDER_RESCANNED, RESCAN_FOLDER_REMOVED}));
    EXPECT_EQ(free_calls.load(), 6);
}

// A library whose workers never start.
struct NoWorkerLibrary : LibraryModel {
    NoWorkerLibrary()
        : LibraryModel(nullptr)
    {
    }
    bool start_worker(RescanWorker&) override { return true; }
};

TEST_F(RescanTest, WithoutAWorkerTheScanRunsHereAndTellsWhatItDid)
{
    NoWorkerLibrary here;
    dir.bind(here);
    RecordingListener calls;
    here.add_listener(&calls);
    book("eBooks/a.prc");
    String card = text_of(drive(""));
    ASSERT_TRUE(here.add_folder(card, String(u"Card")));
    EXPECT_EQ(here.entry_count(), 1u); // scanned before add_folder returned
    ASSERT_TRUE(here.rescan_folder(card));
    pump_messages();
    ASSERT_EQ(calls.calls().size(), 2u);
    EXPECT_EQ(calls.calls()[0].mode, RESCAN_FOLDER_SCANNED);
    EXPECT_EQ(calls.calls()[0].name, "Card");
    EXPECT_EQ(calls.calls()[1].mode, RESCAN_FOLDER_RESCANNED);
    EXPECT_EQ(visible_paths(here).size(), 1u);
}

// Stands in for the document manager: the refresh of each new entry asks
// it for an open annotation file, which lets the test stop the walk there.
struct PausingOwner : LibraryOwner {
    std::function<void()> on_lookup;
    Ref<BookAnnotationFile> find_annotation_file(const String&) override
    {
        if (on_lookup)
            on_lookup();
        return nullptr;
    }
};

TEST_F(RescanTest, RemovingADriveWhileItIsScannedStopsTheWalkByItsMountBit)
{
    PausingOwner owner;
    LibraryModel drives(&owner);
    dir.bind(drives);
    RecordingListener calls;
    drives.add_listener(&calls);
    for (int i = 0; i < 20; ++i)
        book("eBooks/b" + std::to_string(i) + ".prc");
    String card = text_of(drive(""));
    EXPECT_EQ(drives.classify_drive_bit(String(u"")), 0u);
    EXPECT_EQ(drives.classify_drive_bit(String(u"relative/a.prc")), 0u);
    EXPECT_EQ(drives.classify_drive_bit(String(u"\\\\server\\a.prc")), 0u);
    std::atomic<bool> cancelled {false};
    std::atomic<bool> inside {false};
    std::atomic<int> lookups {0};
    owner.on_lookup = [&] {
        // The first book waits until the drive's bit is cancelled.
        if (lookups++ != 0)
            return;
        inside = true;
        while (!(drives.cancelled_drives() & drives.classify_drive_bit(card)))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_TRUE(drives.add_folder(card, String(u"Card")));
    uint32_t bit = drives.classify_drive_bit(card);
    ASSERT_NE(bit, 0u);
    EXPECT_EQ(drives.classify_drive_bit(text_of(drive("eBooks/x.prc"))), bit);
    // The worker is at its first book, holding the library lock.
    while (!inside)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(drives.scanning_drives() & bit);
    std::thread remover([&] {
        drives.remove_folder(card);
        cancelled = true;
    });
    remover.join();
    settle(drives);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(drives.entry_count(), 1u); // the walk stopped after the first book
    EXPECT_EQ(drives.scanning_drives(), 0u);
    EXPECT_EQ(drives.cancelled_drives(), 0u);
    // The worker told its mode all the same, and the removal its own.
    std::vector<int32_t> modes;
    for (const ListenerCall& c : calls.calls())
        modes.push_back(c.mode);
    std::sort(modes.begin(), modes.end());
    EXPECT_EQ(modes, (std::vector<int32_t> {RESCAN_FOLDER_SCANNED, RESCAN_FOLDER_REMOVED}));
}

TEST_F(RescanTest, WorkersScanOneAfterAnotherInTheirOrder)
{
    for (int f = 0; f < 4; ++f)
        dir.write_book("f" + std::to_string(f) + "/eBooks/b.prc");
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(library.add_folder(text_of(dir.path("f" + std::to_string(f))), String(u"F")));
    settle(library);
    ASSERT_EQ(listener.calls().size(), 4u);
    for (int f = 0; f < 4; ++f)
        EXPECT_EQ(listener.calls()[size_t(f)].path, dir.path("f" + std::to_string(f)));
    EXPECT_EQ(visible_paths(library).size(), 4u);
    library.scan_all_in_background();
    settle(library);
    EXPECT_EQ(listener.calls().size(), 4u); // a scan of everything tells nobody
}

TEST_F(RescanTest, ALibraryDestroyedWhileItsWorkerRunsWaitsForIt)
{
    for (int i = 0; i < 50; ++i)
        book("eBooks/b" + std::to_string(i) + ".prc");
    {
        LibraryModel brief(nullptr);
        dir.bind(brief);
        brief.add_folder(text_of(drive("")), String(u"Card"));
    }
    SUCCEED();
}

} // namespace
} // namespace quil
