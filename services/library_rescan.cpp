// Folder scans: the walk of one watched folder, scanning folders on the
// calling thread or on the rescan worker, adding, rescanning, removing and
// hiding watched folders, the cancel bits of their mounts, and the notices
// that reach the listeners on the library's thread.
#include "services/library_rescan.h"

#include "core/files/dir_walk.h"
#include "core/files/path_text.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"
#include "platform/sys/volume_sys.h"
#include "services/library_model.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

void fill_list(StringArray& out, std::initializer_list<const char16_t*> texts)
{
    for (const char16_t* t : texts)
        out.append(String(t));
}

std::string joined(const std::string& base, const char* tail)
{
    // The root already ends in its separator: "/" gives "/eBooks", and "/mnt/card" gives
    // "/mnt/card/eBooks".
    return base == "/" ? base + tail : base + "/" + tail;
}

std::string trimmed(const String& path)
{
    std::string p = path_to_utf8(path);
    // "/mnt/card//" becomes "/mnt/card", while "/" stays as it is; joined and holds count on this
    // form.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Prefix at a separator, on UTF-8 paths.
bool holds(const std::string& folder, const std::string& path)
{
    // A path shorter than the folder fails the compare too, so the index at the return is read
    // only when the path is longer. "/mnt/card" holds "/mnt/card/a" but not "/mnt/card2".
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}

} // namespace

// ---- the walk ----

bool scan_book_folders(LibraryModel* library, const String& path)
{
    // Calls add_file with no lock of its own, and returns false both at the end of the walk and
    // when there is no library or path; true means cancelled and nothing else.
    StringArray never_entered, extensions;
    fill_list(never_entered, {u".", u"..", u"News"});
    fill_list(extensions, {u"prc", u"pdb", u"txt", u"html", u"htm", u"quil"});
    std::string base = trimmed(path);
    if (!library || base.empty())
        return false;
    // The base is walked without its sub-folders, otherwise the files under "eBooks" would be met
    // by two roots.
    struct Root {
        std::string path;
        bool recurse;
    } roots[] = {
        {base, false},
        {joined(base, "eBooks"), true},
        {joined(base, "Palm/Launcher"), false},
        {joined(base, "Palm/Programs/MSFiles"), false},
        {joined(base, "Palm/Programs/MSFiles/eBooks"), false},
        {joined(base, "Palm/Applications"), false},
    };
    for (const Root& root : roots) {
        // Each root needs a fresh state. The walk reads the root from file on the first call,
        // marked by the last argument, and then leaves each found path in the same string.
        WalkState state;
        String file = path_from_utf8(root.path);
        bool done = walk_directory_tree(file, state, never_entered, extensions, root.recurse, true);
        while (!done) {
            bool cancelled = false;
            library->add_file(file, &cancelled);
            // One cancelled file ends all the roots, not just this one; the walk is still open at
            // this point, so it is closed by hand.
            if (cancelled) {
                state.close();
                return true;
            }
            done = walk_directory_tree(file, state, never_entered, extensions, root.recurse, false);
        }
    }
    return false;
}

// ---- drives ----

void LibraryModel::register_drive(const String& folder_path)
{
    // Gives the folder the bit of its mount. A mount's place in m_drive_mounts is its bit number,
    // so the list may only grow at its end: the third mount has slot 2 and bit 1 << 2 = 4.
    std::string folder = trimmed(folder_path);
    if (folder.empty() || folder[0] != '/')
        return;
    std::string mount = platform::mount_point_of(folder);
    std::lock_guard<std::mutex> hold(m_drive_lock);
    auto at = std::find(m_drive_mounts.begin(), m_drive_mounts.end(), mount);
    uint32_t slot = uint32_t(at - m_drive_mounts.begin());
    if (at == m_drive_mounts.end()) {
        // With all slots taken, a folder on a further mount is not registered and gets no bit from
        // here.
        if (m_drive_mounts.size() >= DRIVE_SLOTS)
            return;
        m_drive_mounts.push_back(mount);
    }
    for (auto& known : m_drive_folders)
        if (known.first == folder)
            return;
    m_drive_folders.emplace_back(folder, 1u << slot);
}

uint32_t LibraryModel::classify_drive_bit(const String& path) const
{
    // A result of 0 means no known drive; as a mask it neither sets nor matches a cancel bit.
    if (path.is_empty())
        return 0;
    std::string p = path_to_utf8(path);
    if (p.empty() || p[0] != '/')
        return 0;
    // run_worker comes here with the LibraryLock held, so m_drive_lock is the inner lock: do not
    // take the LibraryLock while holding it.
    std::lock_guard<std::mutex> hold(m_drive_lock);
    // A watched folder's own mount first (the folder may be a link to
    // another mount), else the longest mount that holds the path.
    size_t best = 0;
    uint32_t bit = 0;
    for (const auto& [folder, folder_bit] : m_drive_folders) {
        // The longest folder wins: with "/books" and "/books/card" both watched,
        // "/books/card/a.prc" takes the bit of "/books/card".
        if (folder.size() > best && holds(folder, p)) {
            best = folder.size();
            bit = folder_bit;
        }
    }
    if (bit)
        return bit;
    for (size_t slot = 0; slot < m_drive_mounts.size(); ++slot) {
        const std::string& mount = m_drive_mounts[slot];
        // Reached only when no folder held the path, so best is still 0. With the mounts "/" and
        // "/mnt/card", a path below "/mnt/card" takes the longer one in whichever order they were
        // registered.
        if (mount.size() >= best && holds(mount, p)) {
            best = mount.size();
            bit = 1u << slot;
        }
    }
    return bit;
}

// ---- scanning ----

int32_t LibraryModel::folder_with_path(const String& path) const
{
    // Takes no lock: its callers hold the LibraryLock, and the index is good only until they
    // release it, since the list may change afterwards.
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        if (path_equals(m_folders[i].path, path))
            return int32_t(i);
    return -1;
}

bool LibraryModel::scan_pending_folders()
{
    if (!ensure_default_folders())
        return false;
    // The count is read again on each pass, so folders added during a scan are reached too;
    // scan_folder skips those already scanned.
    for (uint32_t i = 0; i < folder_count(); ++i)
        scan_folder(i);
    return true;
}

bool LibraryModel::rescan_all()
{
    if (!ensure_default_folders())
        return false;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return false;
        // Every folder is walked again from nothing: the entries of files
        // that are gone stay hidden, as after a rescan of one folder.
        for (uint32_t i = 0; i < m_folders.count(); ++i) {
            m_folders[i].scanned = 0;
            hide_entries_under(m_folders[i].path);
        }
    }
    for (uint32_t i = 0; i < folder_count(); ++i)
        scan_folder(i);
    return true;
}

bool LibraryModel::scan_folder(uint32_t index)
{
    // Returns false when there was nothing to do or the lock failed. True does not mean a full
    // walk: a cancelled one ends here as well, so run_worker looks at the cancel bits itself.
    String path;
    {
        LibraryLock lock(this);
        if (!lock.held() || !m_data_folder_bound || index >= m_folders.count()
            || m_folders[index].scanned)
            return false;
        // Marked before the walk and under the lock, so a second caller on another thread does not
        // walk the same folder. The path is copied because the index may name another folder once
        // the lock is released.
        m_folders[index].scanned = 1;
        path = m_folders[index].path;
    }
    // Without the lock: each file takes it, so the library stays usable.
    scan_book_folders(this, path);
    LibraryLock lock(this);
    if (lock.held()) {
        rebuild_dictionaries();
        recount_folder_bytes();
    }
    return true;
}

bool LibraryModel::add_folder(const String& path, const String& name)
{
    if (!ensure_default_folders())
        return false;
    int32_t index = -1;
    {
        LibraryLock lock(this);
        if (!lock.held() || path.is_empty())
            return false;
        FolderRecord record;
        record.path = path;
        record.name = name;
        record.kind = FOLDER_KIND_ADDED;
        index = find_or_add_folder(record);
    }
    // Called after the lock's block has ended, since walk_again may have to scan the whole folder
    // on this thread.
    if (index >= 0)
        walk_again(index, RESCAN_FOLDER_SCANNED, name);
    return true;
}

bool LibraryModel::rescan_folder(const String& path)
{
    if (!ensure_default_folders())
        return false;
    int32_t index = -1;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return false;
        index = folder_with_path(path);
    }
    return index >= 0 && walk_again(index, RESCAN_FOLDER_RESCANNED, String());
}

// Hides the folder's entries, marks it unscanned, and hands it to a worker or scans it here.
bool LibraryModel::walk_again(int32_t index, int32_t mode, const String& name)
{
    String folder_path;
    {
        LibraryLock lock(this);
        // A negative index fails this test as well: -1 becomes 4294967295, beyond any count.
        if (!lock.held() || uint32_t(index) >= m_folders.count())
            return false;
        folder_path = m_folders[uint32_t(index)].path;
        hide_entries_under(folder_path);
        // The hidden entries come back only when the folder is walked again.
        m_folders[uint32_t(index)].scanned = 0;
    }
    // On success the worker sends the notice when it is done, so it is sent here only on the other
    // way; otherwise listeners would hear twice.
    if (!start_folder_worker(index, mode, folder_path)) {
        // No worker: scanned here, and told as what it was.
        scan_folder(uint32_t(index));
        notify(mode, folder_path, name);
    }
    return true;
}

bool LibraryModel::remove_folder(const String& path)
{
    if (path.is_empty())
        return false;
    // Before the lock: a scan holding it per file sees the bit at its next one.
    uint32_t bit = classify_drive_bit(path);
    // Asked for only while a scan of this drive is marked as running. run_worker clears the bit at
    // its end, and a bit left set beforehand would make the next worker on this drive end with 4.
    if (m_scanning_drives.load() & bit)
        m_cancelled_drives.fetch_or(bit);
    String folder_path;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return false;
        int32_t index = folder_with_path(path);
        // A folder that is not in the list counts as removed: the answer is true, but no listener
        // is told.
        if (index < 0)
            return true;
        // A copy, as the record in the list does not outlast remove_folder_record, while its path
        // is still needed for the hiding and the notice.
        FolderRecord record = m_folders[uint32_t(index)];
        folder_path = record.path;
        remove_folder_record(record);
        hide_entries_under(folder_path);
        recount_folder_bytes();
    }
    notify(RESCAN_FOLDER_REMOVED, folder_path, String());
    return true;
}

// The folder's record stays in the list, unlike in remove_folder; only its entries are hidden, and
// an unknown folder gives false.
bool LibraryModel::hide_folder_entries(const String& path)
{
    if (path.is_empty())
        return false;
    m_cancelled_drives.fetch_or(classify_drive_bit(path));
    String folder_path;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return false;
        int32_t index = folder_with_path(path);
        if (index < 0)
            return false;
        folder_path = m_folders[uint32_t(index)].path;
        hide_entries_under(folder_path);
        rebuild_dictionaries();
    }
    notify(RESCAN_FOLDER_HIDDEN, folder_path, String());
    return true;
}

// ---- the worker ----

RescanWorker::RescanWorker(LibraryModel* library)
    : m_library(library)
    , m_folder(-1)
    , m_all(true)
    , m_mode(RESCAN_NOTIFY_NONE)
{
    bind_self(&RescanWorker::thread_body);
}

RescanWorker::RescanWorker(LibraryModel* library, int32_t folder, int32_t mode)
    : m_library(library)
    , m_folder(folder)
    , m_all(false)
    , m_mode(mode)
{
    bind_self(&RescanWorker::thread_body);
}

RescanWorker::~RescanWorker()
{
    // This is the worker's own duplicate, made in start_folder_worker, so closing it leaves the
    // earlier worker's handle alone.
    platform::close_handle(m_previous);
}

uint32_t RescanWorker::thread_body(void* self)
{
    auto* worker = static_cast<RescanWorker*>(self);
    // The result is kept in the object for result() and also returned as the thread's own.
    worker->m_result = worker->m_library ? worker->m_library->run_worker(*worker) : 1;
    return worker->m_result;
}

bool LibraryModel::start_worker(RescanWorker& worker)
{
    // Nonzero means the thread did not start, which is how start_folder_worker reads it.
    return worker.start("RescanThread", 0);
}

bool LibraryModel::scan_all_in_background()
{
    return start_folder_worker(-1, RESCAN_NOTIFY_NONE, String());
}

// A negative folder makes a worker for all folders. False means that no thread runs, and
// walk_again then scans by itself.
bool LibraryModel::start_folder_worker(int32_t folder, int32_t mode, const String& path)
{
    std::unique_ptr<RescanWorker> worker(folder < 0 ? new (std::nothrow) RescanWorker(this)
                                                    : new (std::nothrow)
                                                        RescanWorker(this, folder, mode));
    if (!worker)
        return false;
    worker->m_mode = mode;
    worker->m_path = path;
    // Held from the pruning to the push_back, so two callers cannot chain their workers to the
    // same predecessor. With A running, B waits for A and C waits for B.
    std::lock_guard<std::mutex> hold(m_worker_lock);
    prune_workers();
    // Workers scan one after another, in the order they were started.
    if (!m_workers.empty())
        worker->m_previous = platform::duplicate_handle(m_workers.back()->handle());
    // On failure the unique_ptr deletes the worker, and its destructor closes the duplicated
    // handle.
    if (start_worker(*worker))
        return false;
    m_workers.push_back(std::move(worker));
    return true;
}

void LibraryModel::prune_workers()
{
    // Call with m_worker_lock held. A timeout of 0 only asks whether the thread has ended; erasing
    // deletes the worker, so one still running must stay in the list.
    std::erase_if(m_workers, [](const std::unique_ptr<RescanWorker>& w) {
        return !w->handle() || wait_for_handle(w->handle(), 0);
    });
}

void LibraryModel::wait_for_workers()
{
    for (;;) {
        // Waits on duplicates and without m_worker_lock, so workers can be started or pruned
        // meanwhile. The outer loop looks again until none is left, which covers those started
        // during the wait. A worker must not call this: it would wait for its own end.
        std::vector<SysHandle> running;
        {
            std::lock_guard<std::mutex> hold(m_worker_lock);
            prune_workers();
            for (auto& w : m_workers)
                running.push_back(platform::duplicate_handle(w->handle()));
        }
        if (running.empty())
            return;
        for (SysHandle h : running) {
            wait_for_handle(h, -1);
            platform::close_handle(h);
        }
    }
}

uint32_t LibraryModel::run_worker(RescanWorker& worker)
{
    // The wait comes before the LibraryLock is taken, because the earlier worker needs that lock
    // for its own scan.
    if (worker.m_previous && !wait_for_handle(worker.m_previous, -1))
        return 3;
    String path, name;
    int32_t index = -1;
    uint32_t mask = DRIVE_ALL_FOLDERS;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return 2;
        if (!worker.m_all) {
            // The folder may have moved in the list since the worker was
            // made: it is found again by its path.
            index = folder_with_path(worker.m_path);
            path = worker.m_path;
            if (index >= 0)
                name = m_folders[uint32_t(index)].name;
            // A one-folder worker answers only to its own drive's bit. One for all folders keeps
            // the full mask, so a cancelled bit within it ends the whole round.
            mask = classify_drive_bit(path);
        }
        m_scanning_drives.fetch_or(mask);
        m_attached_worker = &worker;
    }
    uint32_t result = 0;
    // The drive may have been cancelled while this worker waited its turn; then nothing is
    // scanned.
    if (m_cancelled_drives.load() & mask) {
        result = 4;
    } else if (!worker.m_all) {
        // An index of -1 means the folder left the list before the worker's turn.
        if (index >= 0)
            scan_folder(uint32_t(index));
        if (m_cancelled_drives.load() & mask)
            result = 4;
    } else {
        for (uint32_t i = 0; i < folder_count(); ++i) {
            if (m_cancelled_drives.load() & mask) {
                result = 4;
                break;
            }
            scan_folder(i);
        }
    }
    {
        LibraryLock lock(this);
        m_attached_worker = nullptr;
        // Only this worker's bits are cleared, so that the next scan of the drive can run: with
        // mask 2, cancelled bits of 6 become 4.
        m_scanning_drives.fetch_and(~mask);
        m_cancelled_drives.fetch_and(~mask);
    }
    // Told after the lock is released, on the library's thread.
    notify(worker.m_mode, path, name);
    return result;
}

// ---- notices ----

void LibraryModel::notify(int32_t mode, const String& path, const String& name)
{
    // RESCAN_NOTIFY_NONE stops here, so the worker for all folders can call this without telling
    // anyone. The test needs the notice modes to stay in one unbroken range.
    if (mode < RESCAN_FOLDER_SCANNED || mode > RESCAN_FOLDER_HIDDEN)
        return;
    LibraryNotices::Notice notice {mode, path, name};
    // When the notice cannot be queued it is delivered on the calling thread, so callers must have
    // released the LibraryLock by now, as they all do.
    if (!m_notices || !m_notices->push(notice))
        deliver(notice);
}

void LibraryModel::deliver_notices()
{
    LibraryNotices::Notice notice;
    // take releases the queue's lock before deliver runs, so a listener may cause new notices;
    // this loop picks those up too.
    while (m_notices && m_notices->take(notice))
        deliver(notice);
}

void LibraryModel::deliver(const LibraryNotices::Notice& notice)
{
    // The listeners are copied under the lock and called without it, so they can use the library
    // or change the list from within a call.
    std::vector<LibraryListener*> listeners;
    {
        LibraryLock lock(this);
        if (!lock.held())
            return;
        for (uint32_t i = 0; i < m_listeners.count(); ++i)
            listeners.push_back(m_listeners[i]);
    }
    for (LibraryListener* listener : listeners) {
        // One that an earlier listener removed is not called any more.
        bool still = false;
        {
            LibraryLock lock(this);
            // If the lock cannot be taken, still stays false and the listener is skipped.
            for (uint32_t i = 0; lock.held() && i < m_listeners.count(); ++i)
                still = still || m_listeners[i] == listener;
        }
        if (!still)
            continue;
        switch (notice.mode) {
        case RESCAN_FOLDER_SCANNED:
            listener->folder_scanned(notice.path, notice.name);
            break;
        case RESCAN_FOLDER_REMOVED:
            listener->folder_removed(notice.path);
            break;
        case RESCAN_FOLDER_RESCANNED:
            listener->folder_rescanned(notice.path);
            break;
        case RESCAN_FOLDER_HIDDEN:
            listener->folder_hidden(notice.path);
            break;
        default:
            break;
        }
    }
}

platform::WindowHandle make_message_window(
    const char* class_name, platform::WindowProc proc, void* owner)
{
    // A class is registered once per name; later windows of that class share its procedure and
    // differ by the owner bound to them.
    if (!platform::is_class_registered(class_name)) {
        platform::WindowClass cls;
        cls.name = class_name;
        cls.proc = proc;
        platform::register_class(cls);
    }
    platform::WindowHandle window
        = platform::create_window(class_name, "", 0, 0, 0, 0, 0, nullptr, nullptr);
    if (window)
        platform::bind_window_object(window, owner);
    return window;
}

void destroy_message_window(platform::WindowHandle window)
{
    if (!window)
        return;
    // A message still queued for it finds no owner.
    platform::unbind_window_object(window);
    platform::destroy_window(window);
}

LibraryNotices::LibraryNotices(LibraryModel* library)
    : m_library(library)
    , m_thread(platform::current_thread_id())
{
    // The window belongs to the thread that runs this constructor, which is why the notices arrive
    // there: build the object on the library's thread.
    m_window = make_message_window(CLASS_NAME, &LibraryNotices::window_proc, this);
}

LibraryNotices::~LibraryNotices()
{
    destroy_message_window(m_window);
}

bool LibraryNotices::push(const Notice& notice)
{
    if (!m_window)
        return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_queue.push_back(notice);
    // One message serves many notices: three pushes before it is handled post once, and
    // deliver_notices empties the queue. A failed post leaves the flag false, so the next push
    // tries again.
    if (!m_posted)
        m_posted = platform::post_message(m_window, MESSAGE, 0, 0);
    return true;
}

// When the queue is empty, out is left unchanged.
bool LibraryNotices::take(Notice& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_queue.empty())
        return false;
    out = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

intptr_t LibraryNotices::window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message != MESSAGE)
        return platform::def_window_proc(window, message, wparam, lparam);
    auto* self = platform::window_object<LibraryNotices>(window);
    if (!self)
        return 0;
    {
        // Cleared before the queue is emptied: a notice pushed during delivery then posts a new
        // message. Cleared afterwards, that notice could stay queued with no message to fetch it.
        // A message that finds the queue empty does nothing.
        std::lock_guard<std::mutex> hold(self->m_lock);
        self->m_posted = false;
    }
    self->m_library->deliver_notices();
    return 0;
}

} // namespace quil
