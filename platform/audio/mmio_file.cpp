// RIFF file access over POSIX file descriptors with one 8 KiB I/O buffer.
#include "platform/audio/mmio_file.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quil::platform {

// Reads and writes RIFF files through a descriptor with positioned I/O, so the file position lives
// in the object and not in the kernel. While the buffer is out of use the position is m_pos; once
// get_info or advance hands the buffer to a caller it is m_buffer_pos plus m_next. Plain reads,
// writes and seeks first go through flush_buffer, which folds the second form back into the first.
// The chunk calls are built on those, and a chunk made by create_chunk gets its real size only
// when ascend is called at its end.
std::unique_ptr<MmioFile> MmioFile::open(const std::string& path, uint32_t flags)
{
    int oflags;
    if (flags & MMIO_CREATE)
        oflags = O_RDWR | O_CREAT | O_TRUNC;
    else if (flags & MMIO_READWRITE)
        oflags = O_RDWR;
    else if (flags & MMIO_WRITE)
        oflags = O_WRONLY;
    else
        oflags = O_RDONLY;
    int fd = ::open(path.c_str(), oflags | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    // The mode given to open matters only when a file is created; MMIO_CREATE is tested first, so
    // it gives read and write access whatever other access flags are set.
    std::unique_ptr<MmioFile> f(new MmioFile);
    f->m_fd = fd;
    f->m_writable = (oflags & O_ACCMODE) != O_RDONLY;
    return f;
}

MmioFile::~MmioFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int64_t MmioFile::position() const
{
    return m_buffer_active ? m_buffer_pos + m_next : m_pos;
}

// Writes the first m_dirty_end bytes back at m_buffer_pos and retires the buffer. With the buffer
// at offset 100 and 50 bytes stored, 50 bytes go to 100 and m_pos becomes 150. A short write
// counts as failure.
bool MmioFile::flush_buffer()
{
    if (!m_buffer_active)
        return true;
    bool ok = true;
    if (m_dirty && m_dirty_end > 0) {
        ssize_t n = ::pwrite(m_fd, m_buffer, m_dirty_end, m_buffer_pos);
        ok = n == ssize_t(m_dirty_end);
    }
    m_pos = m_buffer_pos + m_next;
    m_buffer_active = false;
    m_dirty = false;
    m_next = m_end_read = m_dirty_end = 0;
    return ok;
}

int64_t MmioFile::seek(int64_t offset, int origin)
{
    if (!flush_buffer())
        return -1;
    int64_t base = 0;
    if (origin == 1) {
        base = m_pos;
    } else if (origin == 2) {
        struct stat st;
        if (fstat(m_fd, &st) != 0)
            return -1;
        base = st.st_size;
    } else if (origin != 0) {
        return -1;
    }
    // Refuses targets before the start: from base 10, an offset of -10 gives 0 and -11 fails.
    // Targets past the end are allowed.
    if (offset < -base)
        return -1;
    m_pos = base + offset;
    return m_pos;
}

int32_t MmioFile::read(void* buffer, int32_t count)
{
    if (count < 0 || !flush_buffer())
        return -1;
    ssize_t n = ::pread(m_fd, buffer, size_t(count), m_pos);
    if (n < 0)
        return -1;
    // Fewer bytes than asked for, down to 0 at the end of the file, are a normal result, so
    // callers compare the count.
    m_pos += n;
    return int32_t(n);
}

int32_t MmioFile::write(const void* data, int32_t count)
{
    if (count < 0 || !m_writable || !flush_buffer())
        return -1;
    ssize_t n = ::pwrite(m_fd, data, size_t(count), m_pos);
    if (n < 0)
        return -1;
    m_pos += n;
    return int32_t(n);
}

static bool read_u32(MmioFile* f, uint32_t* v)
{
    uint8_t b[4];
    if (f->read(b, 4) != 4)
        return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

static void put_u32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Walks sibling chunks from the current position until one matches. On success the position is
// just past the header, which for RIFF and LIST includes the form type; on failure chunk keeps its
// contents but the position may have moved.
int MmioFile::descend(MmioChunk* chunk, const MmioChunk* parent, MmioFind find)
{
    if (!chunk)
        return 1;
    uint32_t want_id = chunk->id;
    uint32_t want_form = chunk->form_type;
    // Without a parent there is no limit, and the walk ends when a header can no longer be read.
    int64_t limit = INT64_MAX;
    if (parent)
        limit = int64_t(parent->data_offset) + parent->size;
    const uint32_t riff = mmio_fourcc('R', 'I', 'F', 'F');
    const uint32_t list = mmio_fourcc('L', 'I', 'S', 'T');
    while (true) {
        int64_t at = seek(0, 1);
        if (at < 0 || at + 8 > limit)
            return 1;
        uint32_t id, size;
        if (!read_u32(this, &id) || !read_u32(this, &size))
            return 1;
        MmioChunk c;
        c.id = id;
        c.size = size;
        c.data_offset = uint32_t(at + 8);
        if (id == riff || id == list) {
            if (!read_u32(this, &c.form_type))
                return 1;
        }
        bool match;
        if (find == MMIO_FINDRIFF)
            match = id == riff && c.form_type == want_form;
        else if (find == MMIO_FINDCHUNK)
            match = id == want_id;
        else
            match = true;
        // The copied chunk has flags 0, so a later ascend skips past it without touching its size
        // field.
        if (match) {
            *chunk = c;
            return 0;
        }
        // Skip the chunk (and its pad byte).
        int64_t next = int64_t(c.data_offset) + size + (size & 1);
        // The target is absolute, so a form type already read does not disturb it. A chunk at 12
        // with size 5 has its data at 20 and a pad byte at 25, so the next header is at 26.
        if (next > limit || seek(next, 0) < 0)
            return 1;
    }
}

// Leaves the position after the chunk and its pad byte. For a created chunk the current position
// is taken as the end of its data, so call it before seeking elsewhere.
int MmioFile::ascend(MmioChunk* chunk)
{
    if (!chunk)
        return 1;
    int64_t end = seek(0, 1);
    if (end < 0)
        return 1;
    if (chunk->flags & MMIO_DIRTY) {
        int64_t size = end - chunk->data_offset;
        if (size < 0 || size > 0xFFFFFFFFll)
            return 1;
        if (uint32_t(size) != chunk->size) {
            uint8_t b[4];
            put_u32(b, uint32_t(size));
            // The size field sits 4 bytes before the data. With data at 20 and the end at 25, size
            // 5 is written at 16 and a zero pad byte at 25. Seek has already flushed the buffer,
            // so these direct writes follow the caller's data.
            if (::pwrite(m_fd, b, 4, int64_t(chunk->data_offset) - 4) != 4)
                return 1;
            chunk->size = uint32_t(size);
        }
        if (size & 1) {
            uint8_t zero = 0;
            if (::pwrite(m_fd, &zero, 1, end) != 1)
                return 1;
        }
        chunk->flags &= ~MMIO_DIRTY;
    }
    int64_t next = int64_t(chunk->data_offset) + chunk->size + (chunk->size & 1);
    return seek(next, 0) < 0 ? 1 : 0;
}

int MmioFile::create_chunk(MmioChunk* chunk, MmioCreate kind)
{
    if (!chunk || !m_writable)
        return 1;
    int64_t at = seek(0, 1);
    if (at < 0)
        return 1;
    bool riff = kind == MMIO_CREATERIFF;
    if (riff)
        chunk->id = mmio_fourcc('R', 'I', 'F', 'F');
    uint8_t head[12];
    put_u32(head, chunk->id);
    put_u32(head + 4, chunk->size);
    put_u32(head + 8, chunk->form_type);
    int32_t n = riff ? 12 : 8;
    if (write(head, n) != n)
        return 1;
    // For a RIFF chunk the data starts at the form type, so those 4 bytes count towards its size.
    chunk->data_offset = uint32_t(at + 8);
    chunk->flags = MMIO_DIRTY;
    return 0;
}

int MmioFile::get_info(MmioInfo* info)
{
    if (!info)
        return 1;
    // Starts an empty buffer at the current position without reading; advance is what fills it.
    if (!m_buffer_active) {
        m_buffer_active = true;
        m_buffer_pos = m_pos;
        m_next = m_end_read = m_dirty_end = 0;
        m_dirty = false;
    }
    info->flags = m_dirty ? MMIO_DIRTY : 0;
    info->buffer = m_buffer;
    info->next = m_buffer + m_next;
    info->end_read = m_buffer + m_end_read;
    info->end_write = m_buffer + BUFFER_SIZE;
    return 0;
}

int MmioFile::set_info(const MmioInfo* info)
{
    if (!info || !m_buffer_active || info->buffer != m_buffer || info->next < m_buffer
        || info->next > m_buffer + BUFFER_SIZE)
        return 1;
    m_next = uint32_t(info->next - m_buffer);
    if (info->flags & MMIO_DIRTY) {
        m_dirty = true;
        // Keeps the furthest dirty position, so moving next back later does not shorten what gets
        // written.
        if (m_next > m_dirty_end)
            m_dirty_end = m_next;
    }
    return 0;
}

// Takes over the caller's pointers, flushes, and starts the next buffer where next stood. At the
// end of a file a read still returns 0, with end_read equal to buffer.
int MmioFile::advance(MmioInfo* info, bool for_write)
{
    if (!info || set_info(info) != 0)
        return 1;
    if (for_write && !m_writable)
        return 1;
    if (!flush_buffer())
        return 1;
    m_buffer_active = true;
    m_buffer_pos = m_pos;
    m_next = m_end_read = m_dirty_end = 0;
    if (!for_write) {
        ssize_t n = ::pread(m_fd, m_buffer, BUFFER_SIZE, m_buffer_pos);
        if (n < 0)
            return 1;
        m_end_read = uint32_t(n);
    }
    return get_info(info);
}

int MmioFile::close()
{
    int result = flush_buffer() ? 0 : 1;
    if (m_fd >= 0 && ::close(m_fd) != 0)
        result = 1;
    // Keeps the destructor from closing the descriptor again.
    m_fd = -1;
    return result;
}

} // namespace quil::platform
