// The sync plan "sync.xml": the queue of work that waits for the next
// HotSync of each Palm handheld (files to copy onto it or delete from it,
// news books to keep up to date) and two settings per handheld. The reader
// writes it; the HotSync conduit reads it, carries it out and removes the
// copy and delete entries it attempted. Both build this one source, so they
// read and write the file alike.
//
// The file lies in the library folder ("My eBooks" in the documents
// folder). While a SyncQueueFile is open it holds the plan's exclusive lock
// ("sync.xml.lock" beside it): a second open, from this process or from the
// conduit's, fails until the holder has called save_and_close. So a holder
// never waits for the user or for a device while the plan is open.
//
// The plan is saved whole through the save helper: a save that fails (a
// full disk, a crash) leaves the old plan, and the lock is released in
// every case.
//
// An object belongs to the thread that made it. Typical use:
//     SyncQueueFile plan;
//     if (!plan.open()) ... "Cannot Send book while syncing Palm"
//     plan.add_file(entry, pid);
//     if (!plan.save_and_close()) ... the old plan is still there
#pragma once

#include "core/text/string.h"
#include "core/time/file_time.h"
#include "markup/markup_document.h"
#include "platform/sys/exclusive_lock.h"

#include <cstdint>
#include <memory>

namespace quil {

// The plan's file name in the library folder.
inline constexpr char16_t SYNC_PLAN_FILE_NAME[] = u"sync.xml";
// What a new, empty or foreign plan is replaced by.
inline constexpr char SYNC_PLAN_DEFAULT_TEXT[]
    = "<?xml version=\"1.0\" encoding=\"utf-8\"?> <SYNC_FILE></SYNC_FILE>";
// A plan larger than this is not read: open fails and the file stays.
inline constexpr uint32_t SYNC_PLAN_MAX_BYTES = 64u << 20;

// The action of a FILE element ("action" attribute).
enum class SyncAction : int32_t {
    copy = 0, // "copy": install once; removed once attempted
    sync = 1, // "sync": keep a news book up to date on every HotSync
    remove = 2, // "delete": delete the database once; removed once attempted
};
// "copy", "sync" or "delete".
const char16_t* sync_action_text(SyncAction action);
// The action of an attribute text, compared exactly; false for any other.
bool sync_action_of_text(const String& text, SyncAction& out);

// One queued file, the in-memory form of a FILE element.
struct SyncQueueEntry {
    String path; // the local file
    String pdb_name; // the database name on the handheld
    FileTime file_time; // the local file's last-write time; 0 when it is missing
    SyncAction action = SyncAction::copy;

    // Same path and database name (ASCII case folded) and same action.
    bool same_file(const SyncQueueEntry& other) const;
};

class SyncQueueFile;

// A cursor over the queued files of a plan, for one handheld or for all.
class SyncQueueIterator {
public:
    // The entry of the last step, null when it found nothing.
    virtual SyncQueueEntry* current() = 0;
    // Steps to the next queued file for pid (every file when pid is empty).
    virtual SyncQueueEntry* next(const String& pid) = 0;
    // Starts again from the beginning and steps once.
    virtual SyncQueueEntry* first(const String& pid) = 0;
    virtual ~SyncQueueIterator() = default;
};

// The one cursor: walks the document's node table in index order; the
// entry it hands out is its own and is refilled at every step.
class SyncQueueFileIterator : public SyncQueueIterator {
public:
    // with_times false: the entries leave their local file's time at 0,
    // for a search that compares only names and actions (no file asked
    // for its time per entry).
    explicit SyncQueueFileIterator(SyncQueueFile& plan, bool with_times = true);
    SyncQueueEntry* current() override { return m_current; }
    SyncQueueEntry* next(const String& pid) override;
    SyncQueueEntry* first(const String& pid) override;
    // The node index of the current FILE element, -1 when none.
    int32_t current_index() const { return m_current ? int32_t(m_position) - 1 : -1; }

private:
    SyncQueueEntry m_entry;
    SyncQueueEntry* m_current = nullptr;
    SyncQueueFile& m_plan;
    bool m_with_times;
    uint32_t m_position = 0;
};

class SyncQueueFile {
public:
    // The plan of the library folder.
    SyncQueueFile();
    // The plan at a path of the caller's choosing.
    explicit SyncQueueFile(const String& path);
    // save_and_close, then the document goes.
    ~SyncQueueFile();
    SyncQueueFile(const SyncQueueFile&) = delete;
    SyncQueueFile& operator=(const SyncQueueFile&) = delete;

    // Takes the lock, reads the plan (creating it when missing) and makes
    // sure it has its root. True when open; true at once when open
    // already. False, with nothing read, while another holder has the plan
    // or when the library folder cannot be reached.
    [[nodiscard]] bool open();
    // Writes the plan back whole through the save helper and releases the
    // lock. True when it was saved (or was not open); false when the save
    // failed, which leaves the file as it was. Closed afterwards either way.
    bool save_and_close();
    bool is_open() const { return m_open; }
    // The file error of the last failed open or save (0 when none).
    uint32_t last_error() const { return m_last_error; }

    // Index of the first SYNC_FILE element, -1 when none.
    int32_t find_root() const;
    // The root's index; the document is replaced by the default one when
    // it has none.
    int32_t ensure_root();
    // Index of the first SYNC_DEVICE element of the handheld, -1 when none.
    int32_t find_device(const String& pid) const;
    // Creates or updates the handheld's SYNC_DEVICE.
    void set_device(const String& pid, int32_t location, bool news);
    // 0 when removed, -1 when there was none.
    int32_t remove_device(const String& pid);
    // Removes every SYNC_DEVICE; the document's node count.
    int32_t remove_all_devices();
    bool sync_enews_of(const String& pid) const;
    // 0, 1 or 2.
    int32_t ebook_location_of(const String& pid) const;
    // Queues one operation unless it is queued already.
    void add_file(const SyncQueueEntry& entry, const String& pid);
    // Removes at most one queued operation.
    void remove_file(const SyncQueueEntry& entry, const String& pid);
    std::unique_ptr<SyncQueueIterator> create_iterator();

    MarkupDocument& document() { return m_document; }
    const MarkupDocument& document() const { return m_document; }
    // The plan's path (empty until the library folder's plan is opened).
    const String& path() const { return m_path; }

private:
    void load_default();
    // An attribute's entity-decoded value as UTF-16; false when missing.
    bool attribute(uint32_t node, const char16_t* name, std::u16string& out) const;
    void set_attribute(uint32_t node, const char16_t* name, const String& value);
    uint32_t append_element(const char16_t* name);
    // The FILE element names a handheld other than pid.
    bool is_foreign(uint32_t file, const String& pid) const;
    // The first element a walk for pid yields that queues the entry's file
    // (past those of other handhelds when asked); -1 when none.
    int32_t find_queued(const SyncQueueEntry& entry, const String& pid, bool past_foreign);

    String m_path;
    bool m_open = false;
    uint32_t m_last_error = 0;
    platform::ExclusiveFileLock m_lock;
    MarkupDocument m_document;

    friend class SyncQueueFileIterator;
};

} // namespace quil
