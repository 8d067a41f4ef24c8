// Saving a file whole or not at all. Every file the program rewrites
// (databases, settings, documents, pictures) is saved through SaveFile: the
// bytes go to a temporary file beside the target, which is flushed to disk,
// closed and renamed over the target, and the folder is flushed so that the
// new name lasts as well. A failure at any step removes the temporary and
// leaves the target as it was; a crash leaves either the old file or the
// new one, never half of one.
//
// Temporaries are named ".qsave-<process id>-<number>" in the target's
// folder. A process killed during a save leaves its temporary behind; the
// next save into that folder removes the temporaries of processes that have
// ended.
//
// Typical use:
//     SaveFile save;
//     if (!save.begin(path) || !save.write(bytes, size) || !save.commit())
//         ... the old file is still there; file_last_error() says why
// Writers that must open the file by name (a library writing to a path) may
// write to temporary() themselves before commit(). A SaveFile belongs to one
// thread; saves on different threads are independent.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quil::platform {

// The saved file gets the usual permissions (0666 less the umask) unless a
// mode is given.
constexpr int SAVE_MODE_DEFAULT = -1;

class SaveFile {
public:
    SaveFile() = default;
    // A save not committed is abandoned.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Creates the temporary beside target; false (file error set) when it
    // cannot be made. An earlier save still open is abandoned first.
    [[nodiscard]] bool begin(const std::string& target, int mode = SAVE_MODE_DEFAULT);
    // Appends bytes to the temporary. After a failure every later write
    // and the commit fail.
    [[nodiscard]] bool write(const void* data, size_t size);
    // Flushes and closes the temporary and renames it over the target.
    // False when any step failed: the temporary is then gone and the target
    // untouched. Either way the save is over.
    [[nodiscard]] bool commit();
    // Removes the temporary; the target stays as it was.
    void abandon();

    bool is_open() const { return m_fd >= 0; }
    const std::string& target() const { return m_target; }
    const std::string& temporary() const { return m_temporary; }

private:
    // Ends this save's share of saves_in_progress (once).
    void end_count();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    bool m_failed = false;
    bool m_counted = false;
};

// Saves under way in this process: every SaveFile from begin to the end of
// its commit or abandon, and the spans marked with note_save_started and
// note_save_ended (a save that prepares its bytes first). A process that
// ends this one waits while it is saving rather than cut a save short.
int saves_in_progress();
void note_save_started();
void note_save_ended();

// Saves one buffer as the whole of target; false (file error set) when the
// target could not be replaced.
[[nodiscard]] bool save_file(const std::string& target, const void* data, size_t size);

// A file's lock between processes, for a file that several processes read,
// change and save whole (the settings): held from the read to the save,
// so that no process saves over a change it has not read. The lock is a
// lock file beside the target (its name and ".lock"); a process holding it
// already for the target takes it again at once (the count goes up).
class FileLock {
public:
    // Waits for the lock; held() false when the lock file cannot be made.
    explicit FileLock(const std::string& target);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return m_held; }

private:
    std::string m_target;
    bool m_held = false;
};

// Names (not paths) of the save temporaries in a folder, any process's.
std::vector<std::string> save_temporaries(const std::string& folder);

// The steps of a save, for tests that stop a process part-way through.
enum class SaveStep {
    WRITE, // before each write call (a large write takes several)
    FLUSH, // before the temporary is flushed to disk
    RENAME, // before the temporary replaces the target
    FOLDER_FLUSH, // after the rename, before the folder is flushed
};
using SaveStepHook = void (*)(SaveStep step);
// Called before each step of every save in the process; null for none.
void set_save_step_hook(SaveStepHook hook);

} // namespace quil::platform
