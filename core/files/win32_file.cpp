// File handle: opening by flag word, filtered reads and writes, truncation,
// whole-file copies and in-file range moves.
#include "core/files/win32_file.h"

#include "core/files/path_text.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/temp_sys.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace file_detail {

// Turns an open-flag word into a platform descriptor and wraps that descriptor in a handle that
// can gather small writes, run bytes through a filter and delete its file on closing. Opens meet
// in open_utf8, which closes the previous file first. With a write buffer set, write encodes into
// m_pending, and write_pending later sends those bytes out unchanged. Reads, seeks and size
// queries share the descriptor's state with the gathered bytes, so they call write_pending first;
// position instead adds the gathered count. copy_to and move_range are built on read, write and
// seek and therefore handle decoded bytes.
int open_by_flags(const std::string& path, FileOpen flags, uint32_t attributes)
{
    using platform::FileDisposition;
    FileDisposition disposition;
    switch (flags & FILE_DISPOSITION) {
    case FILE_CREATE_NEW:
        disposition = FileDisposition::CREATE_NEW;
        break;
    case FILE_OPEN_EXISTING:
        disposition = FileDisposition::OPEN_EXISTING;
        break;
    case FILE_OPEN_ALWAYS:
        disposition = FileDisposition::OPEN_ALWAYS;
        break;
    case FILE_TRUNCATE_EXISTING:
        disposition = FileDisposition::TRUNCATE_EXISTING;
        break;
    case FILE_CREATE_ALWAYS:
        disposition = FileDisposition::CREATE_ALWAYS;
        break;
    default:
        platform::set_file_last_error(platform::ERROR_INVALID_PARAMETER);
        return -1;
    }
    return platform::file_open(path, any_of(flags, FILE_READ), any_of(flags, FILE_WRITE),
        disposition, (attributes & FILE_ATTR_READ_ONLY) != 0);
}

} // namespace file_detail

bool Win32File::open_utf8(
    const std::string& path, const String& name, FileOpen flags, uint32_t attributes)
{
    // Closing also drops the filter and the write buffer limit, so both must be set again after
    // each open. If the open then fails, the object stays closed and does not return to its former
    // file.
    close();
    int fd = file_detail::open_by_flags(path, flags, attributes);
    if (fd < 0)
        return false;
    m_handle = fd;
    m_delete_on_close = any_of(flags, FILE_DELETE_ON_CLOSE);
    m_name = name;
    m_system_name = path;
    return true;
}

bool Win32File::open(const String& path, FileOpen flags, uint32_t attributes)
{
    return open_utf8(path_to_utf8(path), path, flags, attributes);
}

bool Win32File::open(const char16_t* path, FileOpen flags, uint32_t attributes)
{
    return open_utf8(path_to_utf8(path), String(path), flags, attributes);
}

bool Win32File::open_temporary()
{
    std::string path;
    if (!platform::temp_file_create(platform::temp_folder_path(), "qpz", path))
        return false;
    if (open_utf8(path, path_from_utf8(path), OPEN_TEMPORARY, 0))
        return true;
    // The file already exists at this point, and the handle never took it over, so close would not
    // delete it.
    platform::file_delete(path);
    return false;
}

void Win32File::set_write_buffer(uint32_t bytes)
{
    (void)write_pending();
    // What was gathered had to go out above, since replacing m_pending would lose it. The room
    // never shrinks here: going from 4096 to 512 keeps the 4096-byte block and only lowers the
    // limit.
    m_buffer_limit = bytes;
    if (m_pending_room < bytes) {
        m_pending.reset(new uint8_t[bytes]);
        m_pending_room = bytes;
    }
}

bool Win32File::write_pending()
{
    // A short write counts as a failure. The gathered bytes are given up either way, so a later
    // call does not try them again.
    if (m_pending_size) {
        if (m_handle < 0
            || platform::file_write(m_handle, m_pending.get(), m_pending_size)
                != int64_t(m_pending_size))
            m_pending_failed = true;
        m_pending_size = 0;
    }
    // Reporting a failure also clears it, so just one caller hears of it. Callers that cannot pass
    // it on, such as read and seek, set the flag again for the next one that can.
    bool ok = !m_pending_failed;
    m_pending_failed = false;
    return ok;
}

uint32_t Win32File::read(void* buffer, uint32_t n)
{
    if (m_handle < 0)
        return 0;
    if (!write_pending())
        m_pending_failed = true;
    int64_t got = platform::file_read(m_handle, buffer, n);
    if (got <= 0)
        return 0;
    if (m_filter) {
        auto p = static_cast<uint8_t*>(buffer);
        m_filter->decode(p, p, uint32_t(got));
    }
    return uint32_t(got);
}

uint32_t Win32File::write(const void* buffer, uint32_t n)
{
    if (m_handle < 0)
        return 0;
    if (m_buffer_limit) {
        // After a failed gathered write nothing more is accepted until write_pending has reported
        // the failure to some caller.
        if (m_pending_failed)
            return 0;
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        const size_t at = m_pending_size;
        // The offset is asked for once per batch, at its first bytes. position can then answer by
        // addition: a batch begun at 1000 with 24 bytes gathered gives 1024.
        if (at == 0)
            m_pending_at = platform::file_seek(m_handle, 0, 1);
        // One large piece may exceed the room even below the limit. With room 4096, 4000 bytes
        // gathered and n = 200, only 96 are free, so the new room is max(4200, 8192) = 8192. If
        // that cannot be had, the bytes gathered so far stay intact.
        if (m_pending_room - at < n) {
            const size_t room = std::max(at + n, 2 * m_pending_room);
            std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[room]);
            if (!grown)
                return 0;
            if (at)
                std::memcpy(grown.get(), m_pending.get(), at);
            m_pending = std::move(grown);
            m_pending_room = room;
        }
        if (n)
            std::memcpy(m_pending.get() + at, bytes, n);
        m_pending_size = at + n;
        // Encoding works on the gathered copy, which leaves the caller's buffer alone. Only the
        // new n bytes are passed, because those before them are encoded already.
        if (m_filter)
            m_filter->encode(m_pending.get() + at, m_pending.get() + at, n);
        if (m_pending_size >= m_buffer_limit && !write_pending()) {
            m_pending_failed = true;
            return 0;
        }
        return n;
    }
    if (!m_filter) {
        int64_t put = platform::file_write(m_handle, buffer, n);
        return put < 0 ? 0 : uint32_t(put);
    }
    uint8_t small[128];
    // Pieces of up to 128 bytes are encoded on the stack; comparing the pointer with small
    // afterwards tells whether there is a heap block to free.
    uint8_t* scratch = n <= sizeof small ? small : new (std::nothrow) uint8_t[n];
    if (!scratch)
        return 0;
    m_filter->encode(static_cast<const uint8_t*>(buffer), scratch, n);
    int64_t put = platform::file_write(m_handle, scratch, n);
    if (scratch != small)
        delete[] scratch;
    return put < 0 ? 0 : uint32_t(put);
}

int64_t Win32File::seek(int64_t distance, int origin)
{
    if (m_handle < 0)
        return -1;
    if (!write_pending())
        m_pending_failed = true;
    return platform::file_seek(m_handle, distance, origin);
}

int64_t Win32File::position()
{
    if (m_handle < 0)
        return -1;
    if (m_pending_size && m_pending_at >= 0)
        return m_pending_at + int64_t(m_pending_size);
    int64_t at = platform::file_seek(m_handle, 0, 1);
    return at < 0 ? at : at + int64_t(m_pending_size);
}

uint32_t Win32File::file_size() const
{
    if (m_handle < 0)
        return 0;
    // The platform's size does not count gathered bytes, so even this const query has to write
    // them out first.
    Win32File* self = const_cast<Win32File*>(this);
    if (!self->write_pending())
        self->m_pending_failed = true;
    int64_t size = platform::file_size_of(m_handle);
    return size < 0 ? 0 : uint32_t(uint64_t(size));
}

bool Win32File::flush()
{
    // Written before the handle test, and its result is combined last, so the platform flush is
    // still attempted after a failed gathered write.
    bool written = write_pending();
    return m_handle >= 0 && platform::file_flush(m_handle) && written;
}

void Win32File::set_moved_name(const String& name)
{
    m_name = name;
    m_system_name = path_to_utf8(name);
}

bool Win32File::truncate(uint32_t length)
{
    if (m_handle < 0 || !write_pending())
        return false;
    // Seeking to length moves the offset, so the old one is restored afterwards, even when it lies
    // past the new end: 900 stays 900 after cutting to 500.
    int64_t here = platform::file_seek(m_handle, 0, 1);
    if (platform::file_seek(m_handle, length, 0) != int64_t(length))
        return false;
    bool done = platform::file_truncate(m_handle, length);
    if (here >= 0)
        platform::file_seek(m_handle, here, 0);
    return done;
}

void Win32File::set_filter(ByteFilter* filter)
{
    // Setting the filter already in place must not delete it, as the pointer is kept just below.
    if (m_filter != filter)
        delete m_filter;
    m_filter = filter;
}

void Win32File::close()
{
    (void)write_pending();
    m_buffer_limit = 0;
    m_pending_failed = false;
    // The descriptor is closed before its file is deleted. A second close finds no handle and so
    // deletes nothing, and an emptied system name also prevents the deletion.
    if (m_handle >= 0) {
        platform::file_close(m_handle);
        if (m_delete_on_close && !m_system_name.empty())
            platform::file_delete(m_system_name);
    }
    m_handle = -1;
    m_delete_on_close = false;
    m_name.free_buffer();
    m_system_name.clear();
    delete m_filter;
    m_filter = nullptr;
}

bool Win32File::copy_to(const String& target, FileOpen flags, ByteFilter* extra_filter)
{
    constexpr uint32_t CHUNK = 4000;
    if (m_handle < 0)
        return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[CHUNK];
    Win32File out;
    if (!buffer || !out.open(target, flags | FILE_WRITE, FILE_ATTR_NORMAL)) {
        delete[] buffer;
        return false;
    }
    seek(0, 0);
    bool short_write = false;
    for (;;) {
        uint32_t got = read(buffer, CHUNK);
        // A chunk below 4000 bytes ends the copy. A file of exactly 8000 bytes needs a third read,
        // which returns 0.
        bool last = got < CHUNK;
        // read has already removed this file's own filter, and out has none, so the target is
        // encoded by extra_filter alone or left plain.
        if (extra_filter && got)
            extra_filter->encode(buffer, buffer, got);
        if (got && out.write(buffer, got) != got) {
            short_write = true;
            break;
        }
        if (last)
            break;
    }
    out.close();
    delete[] buffer;
    return !short_write;
}

bool Win32File::move_range(uint32_t from, uint32_t to, uint32_t length, uint32_t chunk)
{
    if (from == to)
        return true;
    if (m_handle < 0 || chunk == 0)
        return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[chunk];
    if (!buffer) {
        // A quarter of the chunk is tried once when memory is short; a chunk below 4 becomes 0
        // here and the move fails.
        chunk /= 4;
        buffer = chunk ? new (std::nothrow) uint8_t[chunk] : nullptr;
        if (!buffer)
            return false;
    }
    bool ok = true;
    uint32_t left = length;
    while (ok && left) {
        // For 10 bytes with chunk 4, moving up copies at offsets 6, 2 and 0, the last step being 2
        // bytes; moving down copies at 0, 4 and 8.
        uint32_t step = left < chunk ? left : chunk;
        // Backwards when moving up, so overlapping ranges copy safely.
        uint32_t at = from < to ? left - step : length - left;
        ok = seek(int64_t(from) + at, 0) == int64_t(from) + at && read(buffer, step) == step;
        if (ok) {
            // The filter decoded the bytes; write them back encoded.
            ok = seek(int64_t(to) + at, 0) == int64_t(to) + at && write(buffer, step) == step;
        }
        left -= step;
    }
    delete[] buffer;
    return ok;
}

} // namespace quil
