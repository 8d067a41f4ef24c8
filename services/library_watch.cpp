// LibraryWatcher: the watching thread, which maps changed directories to
// the library folders that hold them, and the settle timer on the
// library's thread, which rescans them.
#include "services/library_watch.h"

#include "core/files/path_text.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/messages.h"
#include "platform/sys/dir_find.h"
#include "services/library_model.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace quil {

namespace {

// The directories a scan of folder walks: the folder, its eBooks tree
// (without "News" and hidden folders, each real folder once) and the
// handheld folders.
void scanned_directories(const std::string& folder, std::vector<std::string>& out)
{
    // Trailing slashes go so that joined paths carry one separator: "/books//" becomes "/books",
    // while "/" alone stays as it is.
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    auto join = [&](const std::string& a, const char* b) { return a == "/" ? a + b : a + "/" + b; };
    out.push_back(base);
    // Listed without asking whether they exist; watch_folders keeps only the directories that the
    // watch accepts.
    for (const char* handheld : {"Palm/Launcher", "Palm/Programs/MSFiles",
             "Palm/Programs/MSFiles/eBooks", "Palm/Applications"})
        out.push_back(join(base, handheld));
    std::set<std::string> seen;
    std::vector<std::string> todo {join(base, "eBooks")};
    // The cap bounds the walk, and with it the number of watches asked for, on a huge tree.
    while (!todo.empty() && out.size() < 100000) {
        std::string dir = todo.back();
        todo.pop_back();
        std::error_code ec;
        std::string real = std::filesystem::canonical(dir, ec).string();
        // Remembering the canonical path keeps a link that leads back up the tree from being
        // walked forever; a directory that does not resolve is left out.
        if (ec || !seen.insert(real).second)
            continue;
        // The path as walked is stored, not the canonical one, because run() looks for this same
        // spelling among the changed directories.
        out.push_back(dir);
        platform::DirSearch search;
        platform::DirEntry entry;
        for (bool have = search.first(dir + "/*", entry, true); have; have = search.next(entry)) {
            if (!entry.is_directory || entry.hidden || entry.name == "." || entry.name == "..")
                continue;
            std::string lower = entry.name;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            // Compared in ASCII lower case and at every depth, so "NEWS" inside a sub-folder is
            // left out too.
            if (lower != "news")
                todo.push_back(dir + "/" + entry.name);
        }
    }
}

} // namespace

LibraryWatcher::LibraryWatcher(LibraryModel* library)
    : m_library(library)
    , m_thread(&LibraryWatcher::thread_body, this)
{
    m_window = make_message_window(CLASS_NAME, &LibraryWatcher::window_proc, this);
}

// The thread posts to m_window, so it has to be gone before the window is destroyed.
LibraryWatcher::~LibraryWatcher()
{
    stop();
    destroy_message_window(m_window);
}

// Fails without a window, while a thread handle is still held, or when the watch does not open.
// ThreadObject::start answers 0 for success, hence the negation.
bool LibraryWatcher::start()
{
    if (!m_window || m_thread.handle() || !m_watch.open())
        return false;
    // Cleared before the thread starts, since run() leaves its loop as soon as it sees the flag
    // set.
    m_stop = false;
    return !m_thread.start("LibraryWatch", 0);
}

void LibraryWatcher::stop()
{
    if (!m_thread.handle())
        return;
    // The flag is set before the wake, so the thread finds it when its wait returns. The watch is
    // closed only after the join, because the thread uses it until then.
    m_stop = true;
    m_watch.wake();
    wait_for_handle(m_thread.handle(), -1);
    m_thread.close();
    m_watch.close();
    if (m_window)
        platform::kill_timer(m_window, SETTLE_TIMER);
}

std::vector<std::string> LibraryWatcher::pending() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_pending;
}

uint32_t LibraryWatcher::thread_body(void* self)
{
    static_cast<LibraryWatcher*>(self)->run();
    return 0;
}

// Walks the disk and adds the watches without m_lock, then moves the finished list in under it, so
// pending() and settled() never wait for a directory walk. A directory reached from two library
// folders is listed once for each.
void LibraryWatcher::watch_folders(platform::FolderWatch& watch)
{
    std::vector<std::pair<std::string, std::string>> owners;
    for (uint32_t i = 0; i < m_library->folder_count(); ++i) {
        FolderRecord record;
        if (!m_library->folder_at(i, record))
            continue;
        std::string folder = path_to_utf8(record.path);
        std::vector<std::string> dirs;
        scanned_directories(folder, dirs);
        for (const std::string& dir : dirs)
            if (watch.add(dir))
                owners.emplace_back(dir, folder);
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_owners = std::move(owners);
}

void LibraryWatcher::run()
{
    bool rewatch = true;
    uint32_t idle = 0;
    while (!m_stop) {
        if (rewatch) {
            // New sub-folders and folders added to the library join in.
            watch_folders(m_watch);
            ++m_rounds;
            rewatch = false;
        }
        std::vector<std::string> changed;
        bool overflow = false;
        // A wait that brings no change counts as idle. At 500 ms each, the fourth in a row sets
        // the watches up again after about two seconds; the loop condition also sees m_stop at
        // least that often.
        if (!m_watch.wait(500, changed, overflow)) {
            // Every few seconds: folders the library took up meanwhile.
            rewatch = ++idle % 4 == 0;
            continue;
        }
        idle = 0;
        rewatch = true;
        // The change message is posted under the lock, so whoever sees the
        // folder pending will find the message queued.
        std::lock_guard<std::mutex> hold(m_lock);
        bool post = false;
        for (const auto& [dir, folder] : m_owners) {
            // On overflow every owned directory counts as changed, so each folder in m_owners
            // becomes pending.
            bool hit = overflow || std::find(changed.begin(), changed.end(), dir) != changed.end();
            // A folder enters the list once, however many of its directories changed.
            if (hit && std::find(m_pending.begin(), m_pending.end(), folder) == m_pending.end()) {
                m_pending.push_back(folder);
                post = true;
            }
        }
        if (post)
            platform::post_message(m_window, CHANGE_MESSAGE, 0, 0);
    }
}

// Takes the whole list under the lock and rescans after releasing it, so the watching thread can
// note new changes meanwhile.
void LibraryWatcher::settled()
{
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        folders.swap(m_pending);
    }
    for (const std::string& folder : folders)
        m_library->rescan_folder(path_from_utf8(folder));
}

intptr_t LibraryWatcher::window_proc(
    platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = platform::window_object<LibraryWatcher>(window);
    if (self && message == CHANGE_MESSAGE) {
        // Each change starts the settle time again.
        platform::set_timer(window, SETTLE_TIMER, SETTLE_MS, nullptr);
        return 0;
    }
    if (self && message == platform::WM_TIMER && wparam == SETTLE_TIMER) {
        // The timer would go on firing every SETTLE_MS; killing it first gives one rescan for each
        // settled burst.
        platform::kill_timer(window, SETTLE_TIMER);
        self->settled();
        return 0;
    }
    return platform::def_window_proc(window, message, wparam, lparam);
}

} // namespace quil
