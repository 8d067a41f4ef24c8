// A memory-mapped view of a file that can be grown, re-windowed and
// re-opened; the read-only book reader and the read-write Palm database
// file stand on it. Flags and attributes are those of Win32File (the hidden
// bit is not applied). A MappedFile whose re-mapping fails is closed, never
// left half mapped; callers re-derive their pointers after resize.
#pragma once

#include "core/files/file_open.h"
#include "core/text/string.h"
#include "platform/sys/mapped_sys.h"

#include <cstdint>
#include <string>

namespace quil {

class MappedFile {
public:
    static constexpr int64_t TO_END = -1;

    MappedFile() = default;
    // Constructs and opens (test is_open()).
    MappedFile(const String& path, FileOpen flags, uint32_t attributes)
    {
        (void)open(path, flags, attributes);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    virtual ~MappedFile() { close(); }

    virtual bool is_mapped_file() const { return true; }
    // Closes and reopens the file by name, mapping the same window again.
    virtual bool reopen();

    // Opens the file and maps all of it (an empty file maps with no view).
    [[nodiscard]] bool open(const String& path, FileOpen flags, uint32_t attributes);

    bool is_open() const { return m_handle >= 0; }
    uint8_t* data() const { return m_view.data; }
    uint64_t size() const { return m_size; }
    void view_window(uint64_t& offset, uint64_t& mapped_length) const
    {
        offset = m_view_offset;
        mapped_length = m_mapped_length;
    }
    // The address file offset 0 would have: callers index by file offset.
    uint8_t* data_origin() const { return m_view.data ? m_view.data - m_view_offset : nullptr; }

    // Maps another window (length TO_END: to the end of the file).
    bool map_window(uint64_t offset, int64_t length);
    // 0: resized and mapped; 2: mapped but the end could not be set; 1: the
    // mapping failed and the file is closed. moved tells whether the view's
    // address changed.
    int resize(uint64_t new_size, bool& moved);
    // Writes changed pages back.
    bool flush();
    void close();

    FileOpen flags() const { return m_flags; }

private:
    [[nodiscard]] bool open_handle();
    bool map(uint64_t offset, int64_t length);
    void unmap();

    FileOpen m_flags = FILE_NO_ACCESS;
    int m_handle = -1;
    platform::MappedView m_view;
    uint64_t m_size = 0;
    uint64_t m_view_offset = 0;
    int64_t m_requested = TO_END;
    uint64_t m_mapped_length = 0;
    uint32_t m_attributes = 0;
    bool m_delete_on_close = false;
    String m_name;
    std::string m_system_name;
};

} // namespace quil
