// LibraryWatcher: rescans a watched folder of the library when files change
// in the folders its scan walks. A thread ("LibraryWatch") waits for the
// system's change reports and hands the folders to the library's thread;
// there a timer on the loop clock lets a burst of changes settle (each
// change restarts it) before the folder is rescanned on the rescan worker.
// Built, started and stopped on the library's thread.
#pragma once

#include "core/text/string.h"
#include "core/thread/thread_object.h"
#include "platform/loop/window.h"
#include "platform/sys/folder_watch.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quil {

class LibraryModel;

class LibraryWatcher {
public:
    static constexpr uint32_t SETTLE_MS = 1000;
    static constexpr uint32_t CHANGE_MESSAGE = 0x0403; // WM_USER + 3
    static constexpr uintptr_t SETTLE_TIMER = 1;
    static constexpr const char* CLASS_NAME = "QuilLibraryWatch";

    explicit LibraryWatcher(LibraryModel* library);
    LibraryWatcher(const LibraryWatcher&) = delete;
    LibraryWatcher& operator=(const LibraryWatcher&) = delete;
    ~LibraryWatcher();

    // True when the watching thread runs.
    bool start();
    void stop();
    // How many times the thread has set up its watches (tests wait for 1).
    uint32_t watch_rounds() const { return m_rounds.load(); }
    // Folders changed and not yet rescanned.
    std::vector<std::string> pending() const;

private:
    static uint32_t thread_body(void* self);
    static intptr_t window_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    void run();
    // The folders to watch for each watched folder of the library.
    void watch_folders(platform::FolderWatch& watch);
    void settled();

    LibraryModel* m_library;
    platform::WindowHandle m_window = nullptr;
    ThreadObject m_thread;
    platform::FolderWatch m_watch;
    std::atomic<bool> m_stop {false};
    std::atomic<uint32_t> m_rounds {0};
    mutable std::mutex m_lock;
    // Watched directory -> the library folder whose scan walks it.
    std::vector<std::pair<std::string, std::string>> m_owners;
    std::vector<std::string> m_pending;
};

} // namespace quil
