// The file handle class every file of the program goes through: opened by
// the shared open-flag word, optionally running all bytes through a
// ByteFilter, and optionally deleting its file when closed.
//
// Open-flag word: bits 0-1 access (1 read, 2 write, 3 both, 0 none); bits
// 2-4 disposition (4 create new, 8 open existing, 12 open always, 16
// truncate existing, 20 create always; others fail); 0x20 and 0x40 sharing
// (no meaning on this system); 0x80 delete when closed; 0x100 create hidden
// (the name is kept as it is; this system has no such attribute). The
// attribute word's bit 0x100 creates the file read-only.
#pragma once

#include "core/files/byte_filter.h"
#include "core/text/string.h"

#include <cstdint>
#include <string>

namespace quil {

constexpr uint32_t FILE_READ = 1;
constexpr uint32_t FILE_WRITE = 2;
constexpr uint32_t FILE_CREATE_NEW = 4;
constexpr uint32_t FILE_OPEN_EXISTING = 8;
constexpr uint32_t FILE_OPEN_ALWAYS = 12;
constexpr uint32_t FILE_TRUNCATE_EXISTING = 16;
constexpr uint32_t FILE_CREATE_ALWAYS = 20;
constexpr uint32_t FILE_SHARE_READ = 0x20;
constexpr uint32_t FILE_SHARE_WRITE = 0x40;
constexpr uint32_t FILE_DELETE_ON_CLOSE = 0x80;
constexpr uint32_t FILE_HIDDEN = 0x100;
constexpr uint32_t FILE_ATTR_READ_ONLY = 0x100;

// The words in use.
constexpr uint32_t OPEN_READ_SHARED = 41;
constexpr uint32_t OPEN_READ_EXCLUSIVE = 9;
constexpr uint32_t OPEN_CREATE_WRITE = 22;
constexpr uint32_t OPEN_CREATE_READ_WRITE = 23;
constexpr uint32_t OPEN_CREATE_READ_WRITE_SHARED = 55;
constexpr uint32_t OPEN_READ_WRITE_ALWAYS = 15;
constexpr uint32_t OPEN_TEMPORARY = 151;

namespace file_detail {
// Opens a descriptor by the flag word (platform descriptor or -1).
int open_by_flags(const std::string& path, uint32_t flags, uint32_t attributes);
} // namespace file_detail

class Win32File {
public:
    Win32File() = default;
    // Constructs and opens (test is_open()).
    Win32File(const String& path, uint32_t flags, uint32_t attributes)
    {
        open(path, flags, attributes);
    }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;
    ~Win32File() { close(); }

    // True on success.
    bool open(const String& path, uint32_t flags, uint32_t attributes);
    bool open(const char16_t* path, uint32_t flags, uint32_t attributes);
    // A new empty file "qpz<hex>.tmp" in the temporary folder, opened with
    // the word 151 (deleted when closed).
    bool open_temporary();

    bool is_open() const { return m_handle >= 0; }
    // Bytes read (decoded in place by the filter), 0 on failure.
    uint32_t read(void* buffer, uint32_t n);
    // Bytes written; the caller's buffer is never changed. 0 when the
    // filter's scratch buffer cannot be had.
    uint32_t write(const void* buffer, uint32_t n);
    // Origin 0 start, 1 current, 2 end; the new position, or -1.
    int64_t seek(int64_t distance, int origin);
    // Low 32 bits of the size.
    uint32_t file_size() const;
    void flush();
    bool truncate(uint32_t length);
    // Takes the filter over; replaces (and deletes) any earlier one.
    void set_filter(ByteFilter* filter);
    ByteFilter* filter() const { return m_filter; }
    void close();

    // Copies the whole file into a new file opened with flags | 2.
    bool copy_to(const String& target, uint32_t flags, ByteFilter* extra_filter);
    // Moves length bytes from offset from to offset to, chunk bytes a step.
    bool move_range(uint32_t from, uint32_t to, uint32_t length, uint32_t chunk);

    const String& name() const { return m_name; }
    int handle() const { return m_handle; }

private:
    bool open_utf8(
        const std::string& path, const String& name, uint32_t flags, uint32_t attributes);

    ByteFilter* m_filter = nullptr;
    int m_handle = -1;
    bool m_delete_on_close = false;
    String m_name;
    std::string m_system_name;
};

} // namespace quil
