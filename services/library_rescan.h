// Folder scans of the library: the walk over a watched folder's book
// folders, the rescan worker that scans folders added or rescanned while
// the program runs on the thread "RescanThread", and the queue that carries
// the worker's notices to the listeners on the library's own thread.
//
// A watched folder is walked at its top level, its "eBooks" sub-tree and
// the handheld backup folders below it; folders named "News" are never
// entered, and a folder reached twice through symbolic links is walked
// once. Drives are the mounts of the watched folders: each has a cancel bit,
// and a scan stops at the next file once its bit is cancelled.
#pragma once

#include "core/text/string.h"
#include "core/thread/thread_object.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <deque>
#include <mutex>

namespace quil {

class LibraryModel;

// Walks the book folders below path and gives each book, text and HTML
// file to the library; true when it stopped because the drive was
// cancelled.
bool scan_book_folders(LibraryModel* library, const String& path);

// A hidden window on the calling thread whose user data is owner, for the
// messages the library's pieces send themselves there; null on failure.
platform::WindowHandle make_message_window(
    const char* class_name, platform::WindowProc proc, void* owner);
void destroy_message_window(platform::WindowHandle window);

class RescanWorker : public ThreadObject {
public:
    // Every folder not scanned yet, telling no listener.
    explicit RescanWorker(LibraryModel* library);
    // One folder, telling the listeners of mode when done.
    RescanWorker(LibraryModel* library, int32_t folder, int32_t mode);
    ~RescanWorker() override;

    LibraryModel* library() const { return m_library; }
    int32_t folder() const { return m_folder; }
    bool all() const { return m_all; }
    int32_t mode() const { return m_mode; }
    // The thread's result: 0 scanned to the end, 1 no library, 2 the lock
    // could not be taken, 3 the wait for the worker before failed, 4 the
    // drive was cancelled.
    uint32_t result() const { return m_result; }

private:
    friend class LibraryModel;
    static uint32_t thread_body(void* self);

    LibraryModel* m_library;
    int32_t m_folder;
    bool m_all;
    int32_t m_mode;
    String m_path; // of the folder, found again by it when the worker runs
    // The worker started before this one, which this one waits for.
    SysHandle m_previous = nullptr;
    uint32_t m_result = 0;
};

// The notices of the library for its listeners, queued from any thread and
// delivered on the thread that made the library, through a hidden window
// of its own there.
class LibraryNotices {
public:
    static constexpr uint32_t MESSAGE = 0x0402; // WM_USER + 2
    static constexpr const char* CLASS_NAME = "QuilLibraryNotices";

    explicit LibraryNotices(LibraryModel* library);
    LibraryNotices(const LibraryNotices&) = delete;
    LibraryNotices& operator=(const LibraryNotices&) = delete;
    ~LibraryNotices();

    struct Notice {
        int32_t mode;
        String path;
        String name;
    };
    // Queues a notice and wakes the library's thread; false when there is
    // no window to wake (the caller then delivers at once).
    bool push(const Notice& notice);
    bool take(Notice& out);
    uint32_t thread_id() const { return m_thread; }

private:
    static intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

    LibraryModel* m_library;
    platform::WindowHandle m_window = nullptr;
    uint32_t m_thread = 0;
    std::mutex m_lock;
    std::deque<Notice> m_queue;
    bool m_posted = false;
};

} // namespace quil
