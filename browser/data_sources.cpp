// The plain data-source kinds: memory block, book records, file range.
#include "browser/data_sources.h"

#include "bookfile/record_database.h"
#include "core/files/win32_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {

// True when [offset, offset + count) lies inside size bytes.
bool inside(uint32_t offset, uint32_t count, uint32_t size)
{
    // The sum is taken in 64 bits, so an offset near the top of the range cannot wrap round and
    // pass. An empty read exactly at the end is inside.
    return uint64_t(offset) + count <= size;
}

} // namespace

// ---- memory block ----

void MemoryDataSource::set_block(const uint8_t* data, uint32_t size)
{
    m_data = data;
    // A null block always has size 0, which makes raw_read refuse every read of one byte or more.
    m_size = data ? size : 0;
}

bool MemoryDataSource::whole_data(const uint8_t** data, uint32_t* size)
{
    *data = m_data;
    *size = m_size;
    return true;
}

bool MemoryDataSource::raw_read(uint32_t offset, void* destination, uint32_t count)
{
    if (!inside(offset, count, m_size))
        return false;
    // The block may be null when count is 0, and memcpy must not be given a null pointer even for
    // no bytes.
    if (count)
        std::memcpy(destination, m_data + offset, count);
    return true;
}

// ---- book records ----

RecordDataSource::~RecordDataSource()
{
    unbind();
}

void RecordDataSource::unbind()
{
    // The view goes back to the database while both pointers are still known. Clearing them
    // afterwards makes a second call do nothing.
    if (m_view && m_database)
        m_database->release_record(m_view, false);
    m_view = nullptr;
    m_database = nullptr;
    m_size = 0;
    m_run_length = 0;
    m_filter.reset();
    m_filter_valid = false;
}

bool RecordDataSource::bind(RecordDatabase* database, uint32_t record, uint32_t run_length,
    RecordFilterMode mode, const ByteFilter* filter_factory)
{
    // The old binding goes first, so a failed bind leaves the source empty rather than on its
    // former record.
    unbind();
    m_factory.reset();
    // Record 5 with a run of 3 needs at least 8 records. The 64-bit sum keeps a large record
    // number from wrapping.
    if (!database || run_length == 0 || uint64_t(record) + run_length > database->record_count())
        return false;
    uint32_t size = 0;
    PdbRecord* view = nullptr;
    if (run_length == 1) {
        view = database->get_record(uint16_t(record), false);
        if (!view)
            return false;
        size = view->size();
    } else if (!database->total_size(uint16_t(record), uint16_t(run_length), &size)) {
        return false;
    }
    if (filter_factory) {
        m_factory.reset(filter_factory->clone());
        if (!m_factory) {
            // The view is not yet in m_view, so unbind would not release it and it has to be given
            // back here.
            if (view)
                database->release_record(view, false);
            return false;
        }
    }
    m_database = database;
    m_view = view;
    m_record = record;
    m_run_length = run_length;
    m_size = size;
    m_mode = mode;
    m_next_offset = 0;
    return true;
}

int RecordDataSource::match_id(int32_t number)
{
    // The sign tells how this source's number stands to the one asked for: 3 against 5 gives -1.
    return m_number < number ? -1 : m_number == number ? 0 : 1;
}

int RecordDataSource::match_name(const SharedWString& text)
{
    return m_name.compare(text, false);
}

bool RecordDataSource::whole_data(const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    if (m_view) {
        *data = m_view->data();
        *size = m_view->size();
        return *data != nullptr;
    }
    if (!m_database || !m_database->is_read_only())
        return false;
    // A run lends one pointer only when its records stand back to back in
    // the mapping.
    uint32_t first_size = 0;
    const uint8_t* first = m_database->map_record(uint16_t(m_record), &first_size);
    if (!first)
        return false;
    // If the first record has 100 bytes at p, the second must start at p + 100. A record that
    // cannot be mapped fails the same comparison, as the expected pointer is never null.
    const uint8_t* expected = first + first_size;
    for (uint32_t i = 1; i < m_run_length; ++i) {
        uint32_t n = 0;
        const uint8_t* p = m_database->map_record(uint16_t(m_record + i), &n);
        if (p != expected)
            return false;
        expected = p + n;
    }
    *data = first;
    *size = m_size;
    return true;
}

bool RecordDataSource::raw_read(uint32_t offset, void* destination, uint32_t count)
{
    if (!m_database || !inside(offset, count, m_size))
        return false;
    if (count == 0)
        return true;
    if (m_mode == RecordFilterMode::FILTERED)
        return read_filtered(offset, static_cast<uint8_t*>(destination), count);
    return m_database->read_bytes(uint16_t(m_record), offset, count, destination);
}

bool RecordDataSource::restart_filter()
{
    // The factory itself never decodes; it stays in its starting state so that each copy begins a
    // block afresh.
    m_filter.reset(m_factory->clone());
    return m_filter != nullptr;
}

// The filter must see every byte of a block from the block's start, so a
// read that does not go on where the last one ended first feeds it the
// bytes of its block before the offset.
bool RecordDataSource::read_filtered(uint32_t offset, uint8_t* destination, uint32_t count)
{
    if (!m_factory)
        return false;
    bool goes_on = m_filter_valid && m_filter && offset == m_next_offset;
    // Cleared before anything can fail, so after a failed read the next one starts a new filter
    // instead of going on from a half-moved one.
    m_filter_valid = false;
    if (!goes_on) {
        if (!restart_filter())
            return false;
        // Offset 2500 lies in the block that starts at 2048, so 452 bytes are decoded first. Their
        // output is dropped; only the filter's state matters.
        uint32_t block_start = offset - offset % FILTER_BLOCK;
        if (block_start < offset) {
            uint8_t scratch[FILTER_BLOCK];
            uint32_t lead = offset - block_start;
            if (!m_database->read_bytes(uint16_t(m_record), block_start, lead, scratch))
                return false;
            m_filter->decode(scratch, scratch, lead);
        }
    }
    uint32_t done = 0;
    while (done < count) {
        uint32_t at = offset + done;
        // Each block start needs a new filter, except where the code above has just made one for
        // this very offset. A read that goes on at 1024 still needs it, since its filter stands at
        // the end of the block before.
        if (at % FILTER_BLOCK == 0 && (goes_on || at != offset || done > 0)) {
            if (!restart_filter())
                return false;
        }
        // A piece stops at the block's end: 100 bytes from offset 1000 are read as 24 and then 76,
        // with a restart at 1024.
        uint32_t n = std::min(count - done, FILTER_BLOCK - at % FILTER_BLOCK);
        if (!m_database->read_bytes(uint16_t(m_record), at, n, destination + done))
            return false;
        m_filter->decode(destination + done, destination + done, n);
        done += n;
    }
    m_next_offset = offset + count;
    m_filter_valid = true;
    return true;
}

// ---- file range ----

FileDataSource::FileDataSource() = default;
FileDataSource::~FileDataSource() = default;

bool FileDataSource::bind(std::unique_ptr<Win32File> file, uint32_t start, int64_t end)
{
    m_buffer.reset();
    m_file.reset();
    m_length = 0;
    m_start = 0;
    if (!file || !file->is_open())
        return false;
    uint32_t size = file->file_size();
    if (end == TO_END)
        end = size;
    // Compared as signed 64-bit numbers, so a negative end other than TO_END falls before start
    // and is refused.
    if (end < int64_t(start) || end > int64_t(size))
        return false;
    m_start = start;
    m_length = uint32_t(end - start);
    if (m_length)
        m_file = std::move(file);
    return true;
}

bool FileDataSource::read_file(uint32_t offset, void* destination, uint32_t count)
{
    if (!m_file || m_file->seek(int64_t(m_start) + offset, 0) < 0)
        return false;
    // A short read counts as failure, even though part of the destination may have been written.
    return m_file->read(destination, count) == count;
}

bool FileDataSource::whole_data(const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    if (m_length == 0)
        return true;
    if (!m_buffer) {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[m_length]);
        if (!buffer || !read_file(0, buffer.get(), m_length))
            return false;
        // Kept only after a complete read, so a failed load is tried again next time. Once kept,
        // the buffer lasts until the next bind and also serves raw_read.
        m_buffer = std::move(buffer);
    }
    *data = m_buffer.get();
    *size = m_length;
    return true;
}

bool FileDataSource::raw_read(uint32_t offset, void* destination, uint32_t count)
{
    if (!inside(offset, count, m_length))
        return false;
    if (count == 0)
        return true;
    if (m_buffer) {
        std::memcpy(destination, m_buffer.get() + offset, count);
        return true;
    }
    return read_file(offset, destination, count);
}

} // namespace quil
