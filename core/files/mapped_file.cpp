// Mapped files: open, map a window, grow or shrink and map again, reopen.
#include "core/files/mapped_file.h"

#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "platform/sys/file_error.h"
#include "platform/sys/file_posix.h"

namespace quil {

// Keeps one file handle and one mapped view of it, and rebuilds the view whenever the window, the
// file size or the handle changes. The window is remembered as it was requested, so resize and
// reopen can map it again and a window that runs to the end follows the new size. open_handle must
// come before map, which checks windows against the size read there. Pointers taken from the view
// end with each unmap.
bool MappedFile::open_handle()
{
    m_handle
        = file_detail::open_by_flags(m_system_name, without(m_flags, FILE_HIDDEN), m_attributes);
    if (m_handle < 0)
        return false;
    int64_t size = platform::file_size_of(m_handle);
    m_size = size < 0 ? 0 : uint64_t(size);
    return true;
}

bool MappedFile::map(uint64_t offset, int64_t length)
{
    uint64_t n;
    if (length < 0) {
        if (offset > m_size) {
            platform::set_file_last_error(platform::ERROR_INVALID_PARAMETER);
            return false;
        }
        n = m_size - offset;
    } else {
        // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. In a file of 100 bytes, offset 40 with length 60 passes and length
        // 61 is refused.
        n = uint64_t(length);
        // A view past the end of the file would fault when touched.
        if (offset > m_size || n > m_size - offset) {
            platform::set_file_last_error(platform::ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    m_view = platform::MappedView {};
    // An empty window succeeds without a platform call and leaves the view in its default state.
    if (n == 0)
        return true;
    return platform::map_view(m_handle, offset, size_t(n), any_of(m_flags, FILE_WRITE), m_view);
}

void MappedFile::unmap()
{
    platform::unmap_view(m_view);
}

bool MappedFile::open(const String& path, FileOpen flags, uint32_t attributes)
{
    close();
    // open_handle takes its name, flags and attributes from the members, so they are stored before
    // it runs.
    m_system_name = path_to_utf8(path);
    m_flags = flags;
    m_attributes = attributes;
    if (!open_handle()) {
        m_system_name.clear();
        return false;
    }
    if (!map(0, TO_END)) {
        platform::file_close(m_handle);
        m_handle = -1;
        m_system_name.clear();
        return false;
    }
    m_view_offset = 0;
    m_requested = TO_END;
    m_mapped_length = m_size;
    m_delete_on_close = any_of(flags, FILE_DELETE_ON_CLOSE);
    m_name = path;
    return true;
}

bool MappedFile::map_window(uint64_t offset, int64_t length)
{
    if (m_handle < 0)
        return false;
    unmap();
    if (!map(offset, length))
        return false;
    m_view_offset = offset;
    m_requested = length;
    // Holds the real length, while m_requested may stay TO_END. A window from 4096 to the end of a
    // 10000-byte file has 5904 bytes; after a resize to 20000 it has 15904.
    m_mapped_length = length < 0 ? m_size - offset : uint64_t(length);
    return true;
}

int MappedFile::resize(uint64_t new_size, bool& moved)
{
    moved = false;
    if (m_handle < 0)
        return 1;
    uint8_t* before = m_view.data;
    unmap();
    // When the end cannot be set, m_size keeps the old value and the old window is mapped again,
    // giving result 2.
    bool end_set = platform::file_truncate(m_handle, new_size);
    if (end_set)
        m_size = new_size;
    // A window of fixed length is not shortened to fit: with 100 bytes requested at offset 0,
    // shrinking the file to 50 makes map refuse, and the object is closed with result 1.
    if (!map(m_view_offset, m_requested)) {
        close();
        return 1;
    }
    m_mapped_length = m_requested < 0 ? m_size - m_view_offset : uint64_t(m_requested);
    moved = m_view.data != before;
    return end_set ? 0 : 2;
}

bool MappedFile::reopen()
{
    if (m_handle < 0)
        return false;
    unmap();
    // The handle is closed directly because close() would also clear the name and flags needed to
    // open again, and would delete a delete-on-close file.
    platform::file_close(m_handle);
    m_handle = -1;
    if (!open_handle() || !map(m_view_offset, m_requested)) {
        close();
        return false;
    }
    m_mapped_length = m_requested < 0 ? m_size - m_view_offset : uint64_t(m_requested);
    return true;
}

bool MappedFile::flush()
{
    return platform::flush_view(m_view);
}

void MappedFile::close()
{
    unmap();
    // Without an open handle nothing is deleted, so repeated calls do no harm. The deletion uses
    // m_system_name and must come before that is cleared.
    if (m_handle >= 0) {
        platform::file_close(m_handle);
        if (m_delete_on_close)
            platform::file_delete(m_system_name);
    }
    m_handle = -1;
    m_flags = FILE_NO_ACCESS;
    m_size = 0;
    m_view_offset = 0;
    m_requested = TO_END;
    m_mapped_length = 0;
    m_attributes = 0;
    m_delete_on_close = false;
    m_name.free_buffer();
    m_system_name.clear();
}

} // namespace quil
