// NewsManager: the user's eNews subscriptions and their updates. A
// subscription is one ".enews" file in the library's News folder: it names
// a news book, lists its news items, and is the extraction script the news
// grabber runs. An update runs the grabber for every subscription (or for
// one) on the "NewsUpdate" thread, builds each subscription's book source
// with the news book builder and compiles it with the publisher into
// "<stem>_data/<stem>.prc", and then asks the devices to take the fresh
// books. The manager keeps the books' entries in the sync plan in step with
// the subscriptions.
//
// What it needs of the main window and of the device manager, which stand
// above this library, it reaches through NewsOwner and NewsDevices; the
// shell implements both.
//
// Threads: the user-interface thread makes, destroys and asks the manager;
// the update thread runs the update and the grabber's callbacks; device
// threads use NewsSendIterator. One re-entrant lock guards the list, the
// update thread, the cancel flag and the grabber; the grabber's callbacks
// (book building and compiling) run under it.
//
//   NewsManager news(owner, &devices);     // loads the News folder
//   news.refresh_sync_plan();
//   news.update_all(false);                // returns at once
//   ... NewsOwner::request_refresh on the way, WM_APP+26 per book ...
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/thread/locks.h"
#include "core/thread/thread_object.h"
#include "devices/syncplan/sync_queue_file.h"
#include "resources/string_ids.h"
#include "services/book_entry.h"
#include "services/proxy_settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class LibraryModel;
class NewsGrabber;
class ProgressTask;

// The kind of an eNews book entry.
inline constexpr int32_t NEWS_BOOK_KIND = 257;
// The device kind whose handhelds take eNews through the sync plan (Palm).
inline constexpr int32_t NEWS_PALM_DEVICE_KIND = 8;

// What the news manager asks of the main window. The update thread calls
// every operation except read_proxy's caller, which is the update thread
// too; each must only post or take a lock of its own.
class NewsOwner {
public:
    virtual ~NewsOwner() = default;
    // True: the current view's commands are refreshed (WM_APP+39).
    virtual void request_refresh(bool refresh) = 0;
    // A news book was compiled: the library list's rows are refreshed
    // (WM_APP+26).
    virtual void news_books_changed() = 0;
    // A message box with the error icon and the product's caption, shown on
    // the user-interface thread; detail, when not empty, follows the text.
    virtual void show_error(uint32_t text_id, const String& detail) = 0;
    // A task under the main window's progress display, or none.
    virtual ProgressTask* begin_task() = 0;
    virtual void end_task(ProgressTask* task) = 0;
    // Timer 123 (200 ms): the updating rows and the tray icon animate.
    virtual void start_update_timer() = 0;
    // The timer killed and the tray icon back at rest.
    virtual void stop_update_timer() = 0;
    // The settings' Proxy section; false when it is missing.
    virtual bool read_proxy(ProxySettings& out) = 0;
};

// One registered handheld as the sync plan needs it.
struct NewsDevice {
    String identifier;
    bool sync_enews = false;
    int32_t ebook_location = 0;
};

// What the news manager asks of the device manager.
class NewsDevices {
public:
    virtual ~NewsDevices() = default;
    // The registered devices of a kind (8, Palm), under the device
    // manager's lock.
    virtual std::vector<NewsDevice> devices_of_kind(int32_t kind) = 0;
    // Sends the eNews books to the connected devices (one "Sync ENEWS"
    // thread each, each with a NewsSendIterator).
    virtual void sync_enews() = 0;
};

// "<path without extension>_data", and with a suffix "/<stem><suffix>".
String news_data_path(const String& path, const char16_t* suffix = nullptr);
// news_data_path with ".prc".
String news_book_path(const String& path);
// Compiles a news book's source into its book: Windows-1252 when the text
// fits it, else UTF-8; compression 2, type 257, the user's language. The
// old book stays when this fails (false).
bool compile_news_book(
    const String& source, const String& target, const String& title, const String& key);

struct NewsItem {
    String title; // UTF-16, empty without a title element
};

// What became of one subscription in its last update.
enum class NewsOutcome : int32_t {
    none = 0, // not updated since the program started
    updating,
    updated, // the book was compiled
    failed, // no book was made; the reason says why
    cancelled,
};

// A job or news item of the last update that gave nothing.
struct NewsFailure {
    String address; // the job's address, or the item's title
    String reason; // in words
};

class NewsSubscription {
public:
    NewsSubscription();
    NewsSubscription(const NewsSubscription&) = delete;
    NewsSubscription& operator=(const NewsSubscription&) = delete;

    // Reads the subscription file; false when it is not a subscription
    // (the path and the book path are set all the same).
    bool load(const String& path);
    // "Updated", "Updated with N empty items" or "Failed: address: reason"
    // (empty before the first update).
    std::u16string outcome_text() const;

    ChunkArray<NewsItem> items;
    String path; // the .enews file
    String name; // the name attribute as read
    int32_t fetch_count = 0; // news-item pages fetched in the last update
    int32_t empty_items = 0; // -1 while the book source is being built
    uint8_t compile_suppressed = 0;
    std::atomic<uint8_t> updating {0};
    BookEntry entry; // the news book (kind 257)

    // The last update's outcome (kept under the manager's lock).
    NewsOutcome outcome = NewsOutcome::none;
    String failure_reason; // why no book was made
    std::vector<NewsFailure> failures; // jobs and items that failed
    bool source_built = false; // the book source of this update exists
    int32_t fetches_done = 0; // every job of the last update that came back whole
};

class NewsManager {
public:
    // Loads every ".enews" file of the News folder. devices may be null.
    NewsManager(NewsOwner* owner, NewsDevices* devices, LibraryModel* library);
    // Cancels and waits for a running update.
    ~NewsManager();
    NewsManager(const NewsManager&) = delete;
    NewsManager& operator=(const NewsManager&) = delete;

    // The folder the subscriptions are read from (the library's News
    // folder unless a test names another before construction through
    // the constructor below).
    NewsManager(NewsOwner* owner, NewsDevices* devices, LibraryModel* library,
        const String& news_folder, const String& sync_plan_path);

    // ---- updates ----
    // Starts an update of every subscription unless one runs or there is
    // none; with wait, returns when it has ended. False only when the lock
    // cannot be taken.
    bool update_all(bool wait);
    // True when a thread was started for that subscription alone.
    bool update_one(NewsSubscription* subscription);
    // True when an update was running and was told to stop; with wait,
    // returns when it has ended.
    bool cancel_update(bool wait);
    bool is_updating() const { return m_running.load(); }

    // ---- subscriptions ----
    // Checks the file, then moves it into the News folder (over a file of
    // its name only when the new one loads). None when it is not a
    // subscription (the file is removed) or cannot be moved.
    NewsSubscription* add_subscription_file(const String& path);
    // Deletes the subscription's data folder and file, and turns its sync
    // entry into delete entries. False when it is not in the list or an
    // update runs.
    bool remove_subscription(NewsSubscription* subscription);
    NewsSubscription* find_by_path(const String& path);
    NewsSubscription* find_by_book_path(const String& path);
    uint32_t subscription_count() const;
    NewsSubscription* subscription_at(uint32_t i) const;
    int32_t total_book_size() const;

    // ---- sync plan ----
    void refresh_sync_plan();
    void fill_send_entry(uint32_t index, SyncQueueEntry& entry, String& title, uint32_t& size);

    // The grabber's callback (data is the manager).
    static void on_grabber_event(
        void* data, int32_t channel, int32_t item, int32_t event, int32_t x, int32_t y);

    // The lock every operation takes; held across a caller's reads of a
    // subscription's fields.
    bool lock() const { return m_lock.lock(-1); }
    // The lock within a time (milliseconds); false when it was not had.
    bool try_lock(int32_t ms) const { return m_lock.lock(ms); }
    void unlock() const { m_lock.unlock(); }

    // The connection check and the sleep after "Update successful", for
    // tests.
    std::function<int32_t()> connection_state;
    uint32_t success_pause_ms = 1000;
    const String& news_folder() const { return m_news_folder; }
    NewsOwner* owner() const { return m_owner; }

private:
    static uint32_t update_thread_body(void* manager);
    bool run_update();
    void handle_event(int32_t channel, int32_t item, int32_t event, int32_t x);
    void build_source(NewsSubscription& s, int32_t channel);
    bool compile_book(NewsSubscription& s);
    bool start_update(NewsSubscription* single, bool wait);
    void load_all();
    // Opens the sync plan (none when it cannot be opened).
    std::unique_ptr<SyncQueueFile> open_sync_plan();
    std::vector<NewsDevice> palm_devices();

    NewsOwner* m_owner;
    NewsDevices* m_devices;
    LibraryModel* m_library;
    String m_news_folder;
    String m_sync_plan_path;
    std::vector<std::unique_ptr<NewsSubscription>> m_subscriptions;
    std::unique_ptr<ThreadObject> m_update_thread;
    std::atomic<bool> m_running {false};
    std::atomic<int32_t> m_cancelled {0};
    std::unique_ptr<NewsGrabber> m_grabber;
    NewsSubscription* m_single = nullptr;
    // The subscriptions of the running update, by the index the grabber
    // passes back.
    std::vector<NewsSubscription*> m_updating;
    mutable Mutex m_lock;
};

// Sends the eNews books of a manager with progress (the device code's
// "Sync ENEWS" threads).
class NewsSendIterator {
public:
    explicit NewsSendIterator(NewsManager& manager);
    ~NewsSendIterator();
    bool begin();
    // The next book's entry, null after the last.
    SyncQueueEntry* next();
    void end();
    ProgressTask* task() const { return m_task; }

private:
    NewsManager& m_manager;
    std::unique_ptr<SyncQueueEntry> m_entry;
    int32_t m_index = -1;
    uint32_t m_current_size = 0;
    uint32_t m_total_size = 0;
    uint32_t m_done_size = 0;
    ProgressTask* m_task = nullptr;
};

} // namespace quil
