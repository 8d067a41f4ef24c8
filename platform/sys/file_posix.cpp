// POSIX file calls behind the file layer.
#include "platform/sys/file_posix.h"

#include "platform/sys/file_error.h"
#include "platform/sys/file_fault.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace quil::platform {

namespace {

constexpr int64_t EPOCH_DIFFERENCE = 11644473600LL; // seconds from 1601 to 1970

// Call this straight after the failing system call, before anything else can change errno. The
// fixed -1 lets callers return the result directly.
int64_t fail_errno()
{
    set_file_error_from_errno(errno);
    return -1;
}

// True (the file error set) when a test made this call of the operation fail.
bool faulted(FileFault operation)
{
    int error = take_file_fault(operation);
    if (error)
        set_file_error_from_errno(error);
    return error != 0;
}

// Only the last component counts: "a/.x" is hidden and ".a/x" is not. The size and ".." tests keep
// the two folder links "." and ".." from counting as hidden.
bool is_hidden_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.size() > 1 && name[0] == '.' && name != "..";
}

} // namespace

// Times before 1601 clamp to 0, since the result is unsigned. Second 0 of 1970 becomes
// 116444736000000000, and a remainder below 100 ns is dropped.
uint64_t file_time_from_unix(int64_t seconds, uint32_t nanoseconds)
{
    int64_t s = seconds + EPOCH_DIFFERENCE;
    if (s < 0)
        return 0;
    return uint64_t(s) * 10000000ULL + nanoseconds / 100;
}

// Rounds down to whole seconds since 1601 before shifting the epoch, so times before 1970 come out
// negative. The fraction is lost here; file_set_write_time takes it from the same value
// separately.
int64_t unix_seconds_from_file_time(uint64_t time)
{
    return int64_t(time / 10000000ULL) - EPOCH_DIFFERENCE;
}

int file_open(
    const std::string& path, bool read, bool write, FileDisposition disposition, bool read_only)
{
    // Close-on-exec keeps the descriptor from leaking into programs this process starts.
    int flags = O_CLOEXEC;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case FileDisposition::CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case FileDisposition::OPEN_EXISTING:
        break;
    case FileDisposition::OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case FileDisposition::TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    case FileDisposition::CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    default:
        set_file_last_error(ERROR_INVALID_PARAMETER);
        return INVALID_FILE;
    }
    if (path.empty()) {
        set_file_last_error(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE;
    }
    // Arguments are checked first, so a call refused for a bad disposition or an empty path does
    // not use up an armed fault or one of its skipped calls.
    if (faulted(FileFault::OPEN))
        return INVALID_FILE;
    // The mode matters only when the call creates the file, and the process umask narrows it
    // further. An existing file keeps its permissions.
    int fd = ::open(path.c_str(), flags, read_only ? 0444 : 0666);
    if (fd < 0) {
        fail_errno();
        return INVALID_FILE;
    }
    // The system lets a folder be opened for reading, so the descriptor itself is examined and a
    // folder is turned away here.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        set_file_last_error(ERROR_ACCESS_DENIED);
        return INVALID_FILE;
    }
    // Success clears the recorded error, so a value left by an earlier call is not mistaken for
    // one from this open.
    set_file_last_error(0);
    return fd;
}

void file_close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Repeats a read or write until n bytes moved, the end of the file (reads)
// or an error; a partial transfer reports what moved.
template <typename Step> int64_t transfer(uint32_t n, bool is_read, Step step)
{
    uint64_t done = 0;
    while (done < n) {
        ssize_t r = step(done);
        if (r < 0) {
            // An interrupted call moved nothing, so the same step is simply repeated.
            if (errno == EINTR)
                continue;
            // An error after some progress returns the short count and records nothing. If 60 of
            // 100 bytes are written and the next step fails, the result is 60, so callers must
            // compare the count with n and not only test for -1.
            return done ? int64_t(done) : fail_errno();
        }
        if (r == 0 && is_read)
            break;
        done += uint64_t(r);
    }
    return int64_t(done);
}

int64_t file_read(int fd, void* buffer, uint32_t n)
{
    auto p = static_cast<uint8_t*>(buffer);
    return transfer(n, true, [&](uint64_t done) { return ::read(fd, p + done, n - done); });
}

int64_t file_write(int fd, const void* buffer, uint32_t n)
{
    if (faulted(FileFault::WRITE))
        return -1;
    auto p = static_cast<const uint8_t*>(buffer);
    return transfer(n, false, [&](uint64_t done) { return ::write(fd, p + done, n - done); });
}

// Leaves the descriptor's own position alone, unlike file_read. Each repeated step adds done to
// both the buffer and the offset, so a short read continues where it stopped.
int64_t file_pread(int fd, void* buffer, uint32_t n, uint64_t offset)
{
    auto p = static_cast<uint8_t*>(buffer);
    return transfer(n, true,
        [&](uint64_t done) { return ::pread(fd, p + done, n - done, off_t(offset + done)); });
}

int64_t file_pwrite(int fd, const void* buffer, uint32_t n, uint64_t offset)
{
    if (faulted(FileFault::WRITE))
        return -1;
    auto p = static_cast<const uint8_t*>(buffer);
    return transfer(n, false,
        [&](uint64_t done) { return ::pwrite(fd, p + done, n - done, off_t(offset + done)); });
}

int64_t file_seek(int fd, int64_t distance, int origin)
{
    // The -1 marks an unknown origin, which is refused before the system is asked.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        set_file_last_error(ERROR_INVALID_PARAMETER);
        return -1;
    }
    off_t r = ::lseek(fd, off_t(distance), whence);
    return r < 0 ? fail_errno() : int64_t(r);
}

int64_t file_size_of(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail_errno();
    return int64_t(st.st_size);
}

bool file_flush(int fd)
{
    if (faulted(FileFault::FLUSH))
        return false;
    // The comma expression records errno and then yields false.
    return ::fsync(fd) == 0 || (fail_errno(), false);
}

bool file_truncate(int fd, uint64_t length)
{
    if (::ftruncate(fd, off_t(length)) != 0) {
        fail_errno();
        return false;
    }
    return true;
}

bool file_creation_time(int fd, uint64_t& time)
{
    time = 0;
#ifdef STATX_BTIME
    struct statx sx;
    // The empty path with AT_EMPTY_PATH asks about the descriptor itself rather than a name.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // The system reports in stx_mask which fields it filled in. Without the birth bit
        // stx_btime holds no usable value, so the write time stands in for it.
        if (sx.stx_mask & STATX_BTIME)
            time = file_time_from_unix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        else
            time = file_time_from_unix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        return true;
    }
#endif
    // Reached when statx is not available at build time or fails at run time; only the write time
    // can be had this way.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        fail_errno();
        return false;
    }
    time = file_time_from_unix(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec));
    return true;
}

bool file_info(const std::string& path, FileInfo& info)
{
    info = FileInfo {};
    struct stat st;
    // Links are followed, so size, times and permissions are those of the target, while the hidden
    // flag below comes from the name in the path.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        if (path.empty())
            set_file_last_error(ERROR_PATH_NOT_FOUND);
        else
            fail_errno();
        return false;
    }
    info.is_directory = S_ISDIR(st.st_mode);
    // This looks at the owner's write bit alone, not at whether this process may write the file.
    info.read_only = (st.st_mode & S_IWUSR) == 0;
    info.hidden = is_hidden_name(path);
    info.size = uint64_t(st.st_size);
    info.write_time = file_time_from_unix(st.st_mtim.tv_sec, uint32_t(st.st_mtim.tv_nsec));
    info.change_time = file_time_from_unix(st.st_ctim.tv_sec, uint32_t(st.st_ctim.tv_nsec));
    return true;
}

bool file_set_write_time(const std::string& path, uint64_t time)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the second entry, the write time, is
    // changed.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = unix_seconds_from_file_time(time);
    // The remainder within the second, in 100-ns units, becomes nanoseconds: 15000000 units leave
    // 5000000, which gives 500000000 ns.
    times[1].tv_nsec = long(time % 10000000ULL) * 100;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        fail_errno();
        return false;
    }
    return true;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    // A link whose target is gone counts as missing, because stat follows it. The recorded file
    // error is not touched.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool file_set_read_only(const std::string& path, bool read_only)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        fail_errno();
        return false;
    }
    mode_t mode = st.st_mode & 07777;
    // Setting read-only removes write permission for everyone, but clearing it gives it back to
    // the owner alone: 0664 becomes 0444 and then 0644.
    mode = read_only ? mode & ~mode_t(0222) : mode | S_IWUSR;
    if (::chmod(path.c_str(), mode) != 0) {
        fail_errno();
        return false;
    }
    return true;
}

bool file_delete(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) {
        fail_errno();
        return false;
    }
    return true;
}

bool file_rename(const std::string& from, const std::string& to, bool replace)
{
    if (!replace && file_exists(to)) {
        set_file_last_error(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (faulted(FileFault::RENAME))
        return false;
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    // Only a move between file systems goes on to the copy below; any other failure is final.
    if (errno != EXDEV) {
        fail_errno();
        return false;
    }
    // Across file systems: copy, then remove the source.
    std::error_code ec;
    // Overwriting is right at this point, since an existing target was already refused above
    // unless replace is set.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    // The source is removed only after the copy succeeded. If the removal fails, the call reports
    // failure and both files remain.
    if (ec || ::unlink(from.c_str()) != 0) {
        set_file_error_from_errno(ec ? ec.value() : errno);
        return false;
    }
    return true;
}

bool dir_create(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return true;
    // Recorded directly, so that callers get the code the header promises for an existing path.
    if (errno == EEXIST)
        set_file_last_error(ERROR_ALREADY_EXISTS);
    else
        fail_errno();
    return false;
}

bool dir_remove(const std::string& path)
{
    if (::rmdir(path.c_str()) != 0) {
        fail_errno();
        return false;
    }
    return true;
}

bool path_full(const std::string& path, std::string& out)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec) {
        set_file_error_from_errno(ec.value());
        return false;
    }
    // The folding works on the text alone: "/a/link/../b" becomes "/a/b" even when link points
    // elsewhere. Use path_real where links matter.
    out = p.lexically_normal().string();
    return true;
}

bool path_real(const std::string& path, std::string& out)
{
    // Given a null buffer, realpath allocates the result, which must go back through free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    // fail_errno returns -1, so the comparison records the error and yields false.
    if (!resolved)
        return fail_errno() == 0;
    out = resolved;
    std::free(resolved);
    return true;
}

bool path_long_name(const std::string& path, std::string& out)
{
    if (!file_exists(path)) {
        fail_errno();
        return false;
    }
    out = path;
    return true;
}

std::string home_folder()
{
    const char* home = std::getenv("HOME");
    // An unset or empty HOME becomes "/", so h is never empty and back() is valid.
    std::string h = home && *home ? home : "/";
    if (h.back() != '/')
        h += '/';
    return h;
}

} // namespace quil::platform
