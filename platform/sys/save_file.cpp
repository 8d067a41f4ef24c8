// Whole-file saves: a temporary beside the target, flushed, renamed over it.
#include "platform/sys/save_file.h"

#include "platform/sys/file_error.h"
#include "platform/sys/file_fault.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quil::platform {

namespace {

constexpr char TEMP_PREFIX[] = ".qsave-";
// sizeof counts the terminating zero, hence the 1 taken off: 8 - 1 = 7.
constexpr size_t TEMP_PREFIX_LENGTH = sizeof TEMP_PREFIX - 1;
// Large writes go out in pieces of this size.
constexpr size_t WRITE_PIECE = 64 * 1024;

std::atomic<SaveStepHook> g_hook {nullptr};
// Shared by all threads, so two saves in this process do not draw the same number.
std::atomic<uint64_t> g_serial {0};
std::atomic<int> g_saves_in_progress {0};

void step(SaveStep s)
{
    // Loaded once into a local, so a hook cleared by another thread cannot become null between the
    // test and the call.
    if (SaveStepHook hook = g_hook.load(std::memory_order_relaxed))
        hook(s);
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process id of a temporary's name, or 0 when the name is not one.
pid_t temporary_owner(const char* name)
{
    std::string_view n(name);
    if (n.compare(0, TEMP_PREFIX_LENGTH, TEMP_PREFIX) != 0)
        return 0;
    n.remove_prefix(TEMP_PREFIX_LENGTH);
    uint64_t pid = 0;
    size_t i = 0;
    // Ten digits are enough for INT32_MAX and cannot overflow 64 bits. An eleventh digit stops the
    // loop and then fails the test for "-".
    for (; i < n.size() && n[i] >= '0' && n[i] <= '9' && i < 10; ++i)
        pid = pid * 10 + uint64_t(n[i] - '0');
    if (i == 0 || i >= n.size() || n[i] != '-' || pid == 0 || pid > INT32_MAX)
        return 0;
    // The number needs 1 to 20 digits, 20 being the length of the largest 64-bit value.
    // ".qsave-412-7" passes and returns 412.
    size_t digits = n.size() - i - 1;
    if (digits == 0 || digits > 20)
        return 0;
    for (++i; i < n.size(); ++i)
        if (n[i] < '0' || n[i] > '9')
            return 0;
    return pid_t(pid);
}

// Removes the temporaries of ended processes in a folder. Only regular
// files of this user go; a process that still runs keeps its own.
void remove_stale_temporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        pid_t owner = temporary_owner(entry->d_name);
        // Signal 0 sends nothing and only asks whether the process exists. Just ESRCH means it has
        // ended; a refusal such as EPERM means it is there, so its file stays.
        if (owner == 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st;
        // A symbolic link is examined itself, not its target, and so fails the regular-file test.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Makes the folder's new entry last; some file systems cannot flush a
// folder, and the file itself is already in place, so failure is ignored.
void flush_folder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int saves_in_progress()
{
    return g_saves_in_progress.load();
}

void note_save_started()
{
    g_saves_in_progress.fetch_add(1);
}

void note_save_ended()
{
    g_saves_in_progress.fetch_sub(1);
}

void SaveFile::end_count()
{
    // commit and the later destructor both come here; the flag lets only the first lower the
    // count.
    if (m_counted) {
        m_counted = false;
        note_save_ended();
    }
}

SaveFile::~SaveFile()
{
    abandon();
}

bool SaveFile::begin(const std::string& target, int mode)
{
    abandon();
    if (target.empty() || target.back() == '/') {
        set_file_last_error(ERROR_PATH_NOT_FOUND);
        return false;
    }
    const std::string folder = folder_of(target);
    remove_stale_temporaries(folder);
    // The root folder is replaced by "" to avoid a double slash. A target without a folder gets
    // "./.qsave-".
    const std::string stem
        = (folder == "/" ? "" : folder) + "/" + TEMP_PREFIX + std::to_string(::getpid()) + "-";
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = stem + std::to_string(g_serial.fetch_add(1) + 1);
        int fault = take_file_fault(FileFault::CREATE);
        // A fault from take_file_fault is put in errno, so it takes the same path as a real
        // failure. O_EXCL refuses a name already in use, and the loop then tries the next number.
        int fd = fault ? (errno = fault, -1)
                       : ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            set_file_error_from_errno(errno);
            return false;
        }
        // fchmod sets the mode exactly, whereas the mode given to open is reduced by the umask.
        if (mode != SAVE_MODE_DEFAULT && ::fchmod(fd, mode_t(mode)) != 0) {
            set_file_error_from_errno(errno);
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        m_fd = fd;
        m_target = target;
        m_temporary = std::move(name);
        m_failed = false;
        m_counted = true;
        // Counted only once the temporary exists, so the failure returns above have nothing to
        // undo.
        note_save_started();
        return true;
    }
    set_file_last_error(ERROR_FILE_EXISTS);
    return false;
}

bool SaveFile::write(const void* data, size_t size)
{
    if (m_fd < 0 || m_failed)
        return false;
    auto p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        step(SaveStep::WRITE);
        int fault = take_file_fault(FileFault::WRITE);
        ssize_t put = fault ? (errno = fault, -1)
                            : ::write(m_fd, p, size < WRITE_PIECE ? size : WRITE_PIECE);
        // An interrupted call wrote nothing, so the same piece is tried again.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            set_file_error_from_errno(put < 0 ? errno : ENOSPC);
            m_failed = true;
            return false;
        }
        // A call may take fewer bytes than asked; the loop goes on from there. 100000 bytes need
        // at least two calls, 65536 and then 34464.
        p += put;
        size -= size_t(put);
    }
    return true;
}

bool SaveFile::commit()
{
    if (m_fd < 0)
        return false;
    if (m_failed) {
        abandon();
        return false;
    }
    step(SaveStep::FLUSH);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file. The first error is kept, and any error prevents the rename.
    int error = take_file_fault(FileFault::FLUSH);
    if (!error && ::fsync(m_fd) != 0)
        error = errno;
    // Closing can report a write the flush did not (network file systems).
    if (::close(m_fd) != 0 && !error)
        error = errno;
    // Cleared whether or not close failed, so that abandon does not close a number that may since
    // belong to another file.
    m_fd = -1;
    if (!error) {
        step(SaveStep::RENAME);
        error = take_file_fault(FileFault::RENAME);
        if (!error && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            error = errno;
    }
    if (error) {
        set_file_error_from_errno(error);
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        end_count();
        return false;
    }
    // The temporary's name no longer exists after the rename; clearing it keeps abandon from
    // trying to remove it.
    m_temporary.clear();
    step(SaveStep::FOLDER_FLUSH);
    flush_folder(folder_of(m_target));
    set_file_last_error(0);
    // Comes after the folder flush, so whoever waits on saves_in_progress waits for that too.
    end_count();
    return true;
}

void SaveFile::abandon()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The descriptor and the name are cleared separately, so a repeated call, or one after commit,
    // finds nothing to do.
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
    }
    m_failed = false;
    end_count();
}

bool save_file(const std::string& target, const void* data, size_t size)
{
    SaveFile save;
    // Stops at the first failure; the destructor then removes any temporary left.
    return save.begin(target) && save.write(data, size) && save.commit();
}

std::vector<std::string> save_temporaries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (temporary_owner(entry->d_name) != 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

void set_save_step_hook(SaveStepHook hook)
{
    g_hook.store(hook);
}

namespace {

// The lock files this process holds, by target: descriptor and count.
struct HeldLock {
    int fd = -1;
    int count = 0;
};
std::mutex g_locks_mutex;
std::map<std::string, HeldLock>& held_locks()
{
    // Made on first use, so it is ready even for a lock taken while other static objects are being
    // set up.
    static std::map<std::string, HeldLock> locks;
    return locks;
}

} // namespace

FileLock::FileLock(const std::string& target)
    : m_target(target)
{
    std::lock_guard<std::mutex> hold(g_locks_mutex);
    HeldLock& lock = held_locks()[target];
    // Only the first holder opens and locks the file; later ones in this process, on any thread,
    // just raise the count.
    if (lock.count == 0) {
        const std::string name = target + ".lock";
        lock.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock.fd < 0) {
            // Without this an entry with no descriptor would stay in the map.
            held_locks().erase(target);
            return;
        }
        while (::flock(lock.fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ++lock.count;
    m_held = true;
}

FileLock::~FileLock()
{
    if (!m_held)
        return;
    std::lock_guard<std::mutex> hold(g_locks_mutex);
    auto it = held_locks().find(m_target);
    // Only the last holder goes on to unlock. The ".lock" file stays on disk: if it were deleted,
    // a process waiting on the old file and one creating a new file could both hold the lock.
    if (it == held_locks().end() || --it->second.count > 0)
        return;
    (void)::flock(it->second.fd, LOCK_UN);
    ::close(it->second.fd);
    held_locks().erase(it);
}

} // namespace quil::platform
