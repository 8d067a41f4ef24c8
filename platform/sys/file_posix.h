// Files over POSIX for the core library's file classes: open with a
// creation disposition, read, write, seek, size, set the end, positioned
// reads and writes, folder-entry facts (size, times, read-only), deleting,
// renaming, folders and full paths. Paths are UTF-8; times are 100-ns units
// since 1601 UTC. Failing calls record file_last_error().
//
// There is no sharing mode and no hidden attribute on this system: sharing
// bits are accepted and ignored, and a file asked to be hidden keeps its
// name unchanged. Entries whose names begin with a dot report hidden.
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

constexpr int INVALID_FILE = -1;

enum class FileDisposition {
    CREATE_NEW = 1, // fail when it exists
    OPEN_EXISTING = 2,
    OPEN_ALWAYS = 3, // create when missing
    TRUNCATE_EXISTING = 4, // fail when missing
    CREATE_ALWAYS = 5, // create or replace
};

// Returns a descriptor or INVALID_FILE. A read_only file is created without
// write permission (the creating descriptor may still write). Folders do
// not open as files (access denied).
int file_open(
    const std::string& path, bool read, bool write, FileDisposition disposition, bool read_only);
void file_close(int fd);
// Bytes moved, or -1.
int64_t file_read(int fd, void* buffer, uint32_t n);
int64_t file_write(int fd, const void* buffer, uint32_t n);
int64_t file_pread(int fd, void* buffer, uint32_t n, uint64_t offset);
int64_t file_pwrite(int fd, const void* buffer, uint32_t n, uint64_t offset);
// Origin 0 start, 1 current, 2 end; the new position or -1.
int64_t file_seek(int fd, int64_t distance, int origin);
int64_t file_size_of(int fd);
bool file_flush(int fd);
// Sets the end of the file at length.
bool file_truncate(int fd, uint64_t length);
// Creation (birth) time where the file system keeps one, else the last
// write time; false when neither can be read.
bool file_creation_time(int fd, uint64_t& time);

struct FileInfo {
    bool is_directory = false;
    bool read_only = false; // no write permission for the owner
    bool hidden = false; // name begins with a dot
    uint64_t size = 0;
    uint64_t write_time = 0;
    // The last change of the file's contents or attributes (renames too),
    // which nobody can set back.
    uint64_t change_time = 0;
};

// False (error 2 or 3) when nothing exists at path.
bool file_info(const std::string& path, FileInfo& info);
bool file_exists(const std::string& path);
// Sets the write time (100-ns units since 1601); false (file error set)
// when it cannot be set.
bool file_set_write_time(const std::string& path, uint64_t time);
bool file_set_read_only(const std::string& path, bool read_only);
bool file_delete(const std::string& path);
// Replaces an existing target when replace is set (else error 183).
bool file_rename(const std::string& from, const std::string& to, bool replace);
// One level; error 183 when the path exists already.
bool dir_create(const std::string& path);
bool dir_remove(const std::string& path);
// Absolute, with "." and ".." folded; the file need not exist.
bool path_full(const std::string& path, std::string& out);
// Absolute, with "." and ".." folded and every symbolic link followed; the
// file must exist.
bool path_real(const std::string& path, std::string& out);
// The long form of a path: here the path itself, once it is known to exist.
bool path_long_name(const std::string& path, std::string& out);
// The user's home folder with a trailing slash, or "/" when unknown.
std::string home_folder();

// Seconds and nanoseconds since 1970 to 100-ns units since 1601, and back.
uint64_t file_time_from_unix(int64_t seconds, uint32_t nanoseconds);
int64_t unix_seconds_from_file_time(uint64_t time);

} // namespace quil::platform
