// The file handle class every file of the program goes through: opened by
// the shared open-flag word (file_open.h), optionally running all bytes
// through a ByteFilter, and optionally deleting its file when closed.
#pragma once

#include "core/files/byte_filter.h"
#include "core/files/file_open.h"
#include "core/text/string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

namespace file_detail {
// Opens a descriptor by the flag word (platform descriptor or -1).
[[nodiscard]] int open_by_flags(const std::string& path, FileOpen flags, uint32_t attributes);
} // namespace file_detail

class Win32File {
public:
    Win32File() = default;
    // Constructs and opens (test is_open()).
    Win32File(const String& path, FileOpen flags, uint32_t attributes)
    {
        (void)open(path, flags, attributes);
    }
    Win32File(const Win32File&) = delete;
    Win32File& operator=(const Win32File&) = delete;
    ~Win32File() { close(); }

    // True on success.
    [[nodiscard]] bool open(const String& path, FileOpen flags, uint32_t attributes);
    [[nodiscard]] bool open(const char16_t* path, FileOpen flags, uint32_t attributes);
    // A new empty file "qpz<hex>.tmp" in the temporary folder, opened with
    // OPEN_TEMPORARY (deleted when closed).
    [[nodiscard]] bool open_temporary();

    bool is_open() const { return m_handle >= 0; }
    // Bytes read (decoded in place by the filter), 0 on failure.
    uint32_t read(void* buffer, uint32_t n);
    // Bytes written; the caller's buffer is never changed. 0 when the
    // filter's scratch buffer cannot be had.
    uint32_t write(const void* buffer, uint32_t n);
    // Origin 0 start, 1 current, 2 end; the new position, or -1.
    int64_t seek(int64_t distance, int origin);
    // Where the next write lands, gathered bytes counted; unlike seek it
    // writes nothing out (positions taken while a text is written stay
    // cheap). -1 when the file is not open.
    int64_t position();
    // Low 32 bits of the size.
    uint32_t file_size() const;
    // False when the data could not be flushed to disk (or no file is open).
    bool flush();
    bool truncate(uint32_t length);
    // Gathers written bytes (after the filter) up to bytes before they go to
    // the file, for writers that put out many small pieces; every other
    // operation writes what is gathered first. 0 writes straight through.
    void set_write_buffer(uint32_t bytes);
    // Writes what is gathered; false when any gathered write failed.
    [[nodiscard]] bool write_pending();
    // Takes the filter over; replaces (and deletes) any earlier one.
    void set_filter(ByteFilter* filter);
    ByteFilter* filter() const { return m_filter; }
    void close();

    // Copies the whole file into a new file opened with flags | FILE_WRITE.
    bool copy_to(const String& target, FileOpen flags, ByteFilter* extra_filter);
    // Moves length bytes from offset from to offset to, chunk bytes a step.
    bool move_range(uint32_t from, uint32_t to, uint32_t length, uint32_t chunk);

    const String& name() const { return m_name; }
    // The open file was renamed: name is where it stands now (empty: it has
    // no name any more, so closing deletes nothing).
    void set_moved_name(const String& name);
    int handle() const
    {
        (void)const_cast<Win32File*>(this)->write_pending();
        return m_handle;
    }

private:
    bool open_utf8(
        const std::string& path, const String& name, FileOpen flags, uint32_t attributes);

    ByteFilter* m_filter = nullptr;
    int m_handle = -1;
    bool m_delete_on_close = false;
    String m_name;
    std::string m_system_name;
    // The gathered bytes: a plain buffer, as most writes put out a few bytes.
    std::unique_ptr<uint8_t[]> m_pending;
    size_t m_pending_size = 0;
    size_t m_pending_room = 0;
    // Where the gathered bytes go: every operation that moves the file's
    // offset writes them out first.
    int64_t m_pending_at = -1;
    uint32_t m_buffer_limit = 0;
    bool m_pending_failed = false;
};

} // namespace quil
