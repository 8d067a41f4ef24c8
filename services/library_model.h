// LibraryModel: the program's list of the user's books. Every book, text
// and HTML file found in the watched folders is one BookEntry; the model
// also keeps the watched folders, the dictionaries among the entries, 256
// hash buckets of the entries by path, the store of reading-list names and
// the listeners told about folder scans.
//
// Owner: the document manager (through LibraryOwner), which binds the
// reading-list store and its data folder. Built on the user-interface
// thread; the rescan worker, the device layer and the news manager call it
// from their threads too. Every public operation takes the library mutex
// (recursive; an abandoned one counts as taken) and fails when it cannot;
// an iterator holds it for its whole life. The library mutex is always
// taken before an entry's. Listeners are called on the thread that built
// the model, never with the mutex held.
//
// Folder scans and the rescan worker: library_rescan.h.
#pragma once

#include "bookfile/annotation_store.h"
#include "bookfile/oeb_link.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/thread/locks.h"
#include "services/book_entry.h"
#include "services/library_rescan.h"
#include "services/library_types.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace quil {

constexpr uint32_t LIBRARY_BUCKETS = 256;
// Bit 31 of the drive masks stands for a scan of every folder; the mounts
// of watched folders take bits 0 to 30.
constexpr uint32_t DRIVE_ALL_FOLDERS = 0x80000000u;
constexpr uint32_t DRIVE_SLOTS = 31;

// Holds the library mutex for its life (when it could be taken).
class LibraryLock {
public:
    explicit LibraryLock(const LibraryModel* library);
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;
    ~LibraryLock();
    bool held() const { return m_held; }

private:
    const LibraryModel* m_library;
    bool m_held;
};

// Takes two mutexes with one wait for both.
class PairLock {
public:
    PairLock(Mutex& a, Mutex& b);
    PairLock(const PairLock&) = delete;
    PairLock& operator=(const PairLock&) = delete;
    ~PairLock();
    bool held() const { return m_held; }

private:
    Mutex& m_a;
    Mutex& m_b;
    bool m_held;
};

// Visible entries whose kind lies in [min, max] and whose folder is the
// filter (-1: any), in bucket order. Holds the library mutex throughout.
class LibraryIterator {
public:
    LibraryIterator(LibraryModel* library, int32_t min_kind, int32_t max_kind, int32_t folder);
    LibraryIterator(const LibraryIterator&) = delete;
    LibraryIterator& operator=(const LibraryIterator&) = delete;

    BookEntry* first();
    BookEntry* next();

private:
    BookEntry* advance();

    LibraryLock m_lock;
    LibraryModel* m_library;
    uint32_t m_bucket = 0;
    const void* m_node = nullptr;
    int32_t m_min_kind, m_max_kind, m_folder;
};

class LibraryModel {
public:
    explicit LibraryModel(LibraryOwner* owner);
    LibraryModel(const LibraryModel&) = delete;
    LibraryModel& operator=(const LibraryModel&) = delete;
    // Stops and waits for every rescan worker before anything is freed.
    virtual ~LibraryModel();

    // The owner's binding: the reading-list store (not owned; may be null)
    // and the data folder. Folder scans need a data folder bound.
    void bind(GlobalParameterFile* reading_list_store, const String& data_folder);

    // ---- entries ----
    // The entry of path (found or new); null when nothing was added, and
    // cancelled set when the path's drive is being cancelled (scans stop).
    BookEntry* add_file(const String& path, bool* cancelled = nullptr);
    bool add_entry(std::unique_ptr<BookEntry> entry);
    bool find_by_path(const String& path, BookEntry** out);
    bool find_by_link_path(const SharedWString& path, BookEntry** out);
    bool key_for_path(const String& path, SharedWString& key);
    bool path_for_key(const SharedWString& key, SharedWString& path);
    bool delete_entry(BookEntry* entry, LibraryFrame* frame);
    bool move_entry(BookEntry* entry, int32_t folder_index, LibraryFrame* frame);
    void clear();
    uint32_t entry_count() const;
    bool refresh_link(const OebLink& link);

    // ---- folders ----
    uint32_t folder_count() const;
    bool folder_at(uint32_t i, FolderRecord& out) const;
    int32_t find_folder(const FolderRecord& record) const;
    bool has_folder(const FolderRecord& record) const;
    int32_t find_or_add_folder(const FolderRecord& record);
    bool remove_folder_record(const FolderRecord& record);
    int64_t total_folder_bytes() const;
    // Replaces the folder list by the default one: the library folder "My
    // eBooks", named "My library"; false when the lock or the library
    // folder cannot be had.
    bool reset_default_folders();
    bool create_default_folders() { return reset_default_folders(); }

    // ---- listeners ----
    bool add_listener(LibraryListener* listener);
    bool remove_listener(LibraryListener* listener);

    // ---- dictionaries ----
    bool select_by_code(
        int32_t input_language, int32_t output_language, GrowArray<int32_t>& out, char selector);
    bool dictionary_title(uint32_t i, String& out);
    bool entry_key(uint32_t i, SharedWString& out);
    bool dictionary_path(uint32_t i, String& out);
    uint32_t dictionary_count() const;

    // ---- iteration and distinct values ----
    std::unique_ptr<LibraryIterator> iterate_all();
    std::unique_ptr<LibraryIterator> iterate(int32_t min_kind, int32_t max_kind, int32_t folder);
    bool distinct_genres(StringArray& out);
    bool distinct_languages(StringArray& out);

    // ---- reading lists (false without a store) ----
    uint32_t reading_list_count();
    bool reading_list_name(uint32_t n, String& out);
    bool first_reading_list(String& out);
    bool next_reading_list(String& out);
    bool has_reading_list(const String& name);
    bool add_reading_list(const String& name);
    bool delete_reading_list(const String& name);
    bool rename_reading_list(const String& old_name, const String& new_name);
    bool merge_reading_list(const String& old_name, const String& new_name);

    // ---- folder scans (library_rescan.cpp) ----
    bool scan_pending_folders();
    bool rescan_all();
    bool scan_folder(uint32_t index);
    bool add_folder(const String& path, const String& name);
    bool rescan_folder(const String& path);
    bool remove_folder(const String& path);
    bool hide_folder_entries(const String& path);
    // Every folder not scanned yet, on a worker; no listener is told.
    bool scan_all_in_background();
    // The cancel bit of a path: its watched mount's, 0 when it has none.
    uint32_t classify_drive_bit(const String& path) const;
    uint32_t scanning_drives() const { return m_scanning_drives.load(); }
    uint32_t cancelled_drives() const { return m_cancelled_drives.load(); }
    // Waits until no rescan worker is left (tests and shut-down).
    void wait_for_workers();
    // Delivers the notices of workers queued for the listeners; called on
    // the model's thread by its message window, and by tests.
    void deliver_notices();

    LibraryOwner* owner() const { return m_owner; }
    GlobalParameterFile* reading_list_store() const { return m_reading_list_store; }

    bool lock() const;
    void unlock() const;

protected:
    // Starts a worker on its thread; false on success, as ThreadObject.
    virtual bool start_worker(RescanWorker& worker);

private:
    friend class BookEntry;
    friend class LibraryIterator;
    friend class RescanWorker;

    struct Node {
        BookEntry* entry;
        Node* next;
        uint32_t path_hash; // of the whole path (FNV-1a)
    };

    static uint32_t bucket_of(const String& path);
    static uint32_t path_hash_of(const String& path);
    void link_node(BookEntry* entry, Node* node);
    Node* find_node(const String& path) const;
    bool unlink_node(BookEntry* entry, const String& old_path);
    BookEntry* add_book_file(const String& path, int32_t kind);
    // Replaces what entry adds to the byte totals by its size when visible.
    void account_bytes(BookEntry* entry);
    void recount_folder_bytes();
    void hide_entries_under(const String& folder_path);
    void rebuild_dictionaries();
    bool ensure_default_folders();
    void register_drive(const String& folder_path);
    // Under the lock: the first folder whose path is path, -1 when none.
    int32_t folder_with_path(const String& path) const;
    uint32_t category_id(const String& name);
    bool store_category_text(uint32_t id, String& out);
    void save_store();
    void move_list_entries(const String& old_name, const String& new_name);
    // Queues a listener call for the model's thread (or makes it at once
    // when no message window could be made), never with the lock held.
    void notify(int32_t mode, const String& path, const String& name);
    void deliver(const LibraryNotices::Notice& notice);
    void prune_workers();
    // Hides the folder's entries and walks it again on a worker (or here).
    bool walk_again(int32_t index, int32_t mode, const String& name);
    bool start_folder_worker(int32_t folder, int32_t mode, const String& path);
    uint32_t run_worker(RescanWorker& worker);

    ChunkArray<BookEntry*> m_entries;
    ChunkArray<BookEntry*> m_dictionaries;
    Node* m_buckets[LIBRARY_BUCKETS] = {};
    std::unordered_multimap<uint32_t, Node*> m_by_hash;
    ChunkArray<FolderRecord> m_folders;
    ChunkArray<LibraryListener*> m_listeners;
    LibraryOwner* m_owner;
    GlobalParameterFile* m_reading_list_store = nullptr;
    String m_data_folder;
    bool m_data_folder_bound = false;
    RescanWorker* m_attached_worker = nullptr;
    std::atomic<uint32_t> m_scanning_drives {0};
    std::atomic<uint32_t> m_cancelled_drives {0};
    mutable Mutex m_lock;
    uint32_t m_category_cursor = 0;

    // Mount points of watched folders by drive bit, with their own small
    // lock: remove_folder reads them before it waits for the library mutex.
    mutable std::mutex m_drive_lock;
    std::vector<std::string> m_drive_mounts;
    std::vector<std::pair<std::string, uint32_t>> m_drive_folders;

    // The workers started and not yet collected, in their order.
    std::mutex m_worker_lock;
    std::vector<std::unique_ptr<RescanWorker>> m_workers;

    std::unique_ptr<LibraryNotices> m_notices;
};

} // namespace quil
