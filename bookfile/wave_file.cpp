// WAVE file reading and writing over the RIFF file access of the platform.
// Reads stop at the end of the data chunk (a chunk behind it is not sample
// data), and each open frees the format block of the previous one.
#include "bookfile/wave_file.h"

#include "core/base/byte_order.h"

#include <cstring>
#include <new>

namespace quil {

using namespace platform;

// Opens, creates, reads and writes RIFF WAVE files by walking their chunks and copying samples to
// and from the file's I/O buffer. An open in mode 3 first writes a header; in each mode the header
// is then read into a format block the object owns, and find_data places the file at the samples.
// From there read draws down m_read_left, while write fills the buffer and adds to m_size. A
// created file gets its final chunk sizes only in close, so writing must end with close or the
// destructor.
static const uint32_t FOURCC_WAVE = mmio_fourcc('W', 'A', 'V', 'E');
static const uint32_t FOURCC_FMT = mmio_fourcc('f', 'm', 't', ' ');
static const uint32_t FOURCC_FACT = mmio_fourcc('f', 'a', 'c', 't');
static const uint32_t FOURCC_DATA = mmio_fourcc('d', 'a', 't', 'a');
static const uint32_t FOURCC_RIFF = mmio_fourcc('R', 'I', 'F', 'F');

WaveFile::~WaveFile()
{
    // Closing comes first because a created file gets its chunk sizes there. It leaves the format
    // block alone, so the block is freed here.
    close();
    delete[] m_format;
}

uint16_t WaveFile::format_tag() const
{
    return m_format ? read_le16(m_format) : 0;
}

uint16_t WaveFile::extra_size() const
{
    // Offset 16 lies inside the block, since read_header allocates at least 18 bytes even for a
    // 16-byte format.
    return m_format ? read_le16(m_format + 16) : 0;
}

bool WaveFile::open(const char* file_name, int32_t mode, const uint8_t* format)
{
    m_mode = mode;
    close();
    if (!file_name)
        return false;
    uint32_t flags = MMIO_ALLOCBUF;
    if (mode == WAVE_MODE_READ)
        flags |= MMIO_READ;
    else if (mode == WAVE_MODE_READ_WRITE)
        flags |= MMIO_READWRITE;
    else
        flags |= MMIO_CREATE | MMIO_READWRITE;
    m_file = MmioFile::open(file_name, flags);
    if (!m_file)
        return false;
    // Stays false until find_data has begun a data chunk, so that a close after a failed open does
    // not ascend from a chunk that was never created.
    m_data_created = false;
    if (mode != WAVE_MODE_READ && mode != WAVE_MODE_READ_WRITE) {
        if (!format) {
            m_file->close();
            m_file = nullptr;
            return false;
        }
        // The header is written from the caller's format and read back below, so m_format ends up
        // as the object's own copy and the caller's block is not needed after the open.
        if (!write_header(format)) {
            m_file->close();
            m_file = nullptr;
            return false;
        }
    }
    uint8_t* block = nullptr;
    if (!read_header(&block)) {
        m_file->close();
        m_file = nullptr;
        return false;
    }
    // The old block goes only once the new header has been read, so an open that fails earlier
    // leaves format() as it was. If find_data then fails, the file stays held until close or the
    // next open.
    delete[] m_format;
    m_format = block;
    return find_data();
}

bool WaveFile::read_header(uint8_t** block)
{
    *block = nullptr;
    if (m_file->seek(0, 0) < 0)
        return false;
    MmioChunk riff;
    riff.form_type = FOURCC_WAVE;
    if (m_file->descend(&riff, nullptr, MMIO_FINDRIFF) != 0 || riff.id != FOURCC_RIFF
        || riff.form_type != FOURCC_WAVE)
        return false;
    MmioChunk fmt;
    fmt.id = FOURCC_FMT;
    if (m_file->descend(&fmt, &riff, MMIO_FINDCHUNK) != 0 || fmt.size < 16)
        return false;
    uint8_t head[16];
    if (m_file->read(head, 16) != 16)
        return false;
    uint16_t tag = read_le16(head);
    // Tag 1 is plain PCM, whose chunk may end after 16 bytes. The extra size is set to 0 instead
    // of being read, so users of the block find the same 18-byte layout as for other tags.
    if (tag == 1) {
        uint8_t* b = new (std::nothrow) uint8_t[18];
        if (!b)
            return false;
        std::memcpy(b, head, 16);
        write_u16_le(b + 16, 0);
        *block = b;
        return true;
    }
    uint8_t extra_bytes[2];
    if (m_file->read(extra_bytes, 2) != 2)
        return false;
    uint16_t extra = read_le16(extra_bytes);
    // An extra size of 32 gives a block of 50 bytes: 16 fixed, 2 for the size field and 32 behind
    // them.
    uint8_t* b = new (std::nothrow) uint8_t[18 + size_t(extra)];
    if (!b)
        return false;
    std::memcpy(b, head, 16);
    write_u16_le(b + 16, extra);
    if (extra > 0 && m_file->read(b + 18, extra) != int32_t(extra)) {
        // The caller has not been given the block yet, so a short read must free it here.
        delete[] b;
        return false;
    }
    *block = b;
    return true;
}

bool WaveFile::write_header(const uint8_t* format)
{
    m_riff_chunk = MmioChunk();
    m_riff_chunk.form_type = FOURCC_WAVE;
    if (m_file->create_chunk(&m_riff_chunk, MMIO_CREATERIFF) != 0)
        return false;
    MmioChunk fmt;
    fmt.id = FOURCC_FMT;
    fmt.size = 16;
    if (m_file->create_chunk(&fmt, MMIO_CREATECHUNK) != 0)
        return false;
    uint16_t tag = read_le16(format);
    // PCM writes the 16 fixed bytes alone; another tag adds the size field and its extra bytes, so
    // 32 extra bytes make n 50. The ascend then corrects the chunk size of 16 given above.
    int32_t n = tag == 1 ? 16 : 18 + read_le16(format + 16);
    if (m_file->write(format, n) != n || m_file->ascend(&fmt) != 0)
        return false;
    MmioChunk fact;
    fact.id = FOURCC_FACT;
    if (m_file->create_chunk(&fact, MMIO_CREATECHUNK) != 0)
        return false;
    // These four bytes stand as the unfinished mark until close overwrites them with zero.
    uint8_t all_set[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (m_file->write(all_set, 4) != 4 || m_file->ascend(&fact) != 0)
        return false;
    return m_file->ascend(&m_riff_chunk) == 0;
}

bool WaveFile::find_data()
{
    if (!m_file || m_file->seek(0, 0) < 0)
        return false;
    MmioChunk riff;
    riff.form_type = FOURCC_WAVE;
    if (m_file->descend(&riff, nullptr, MMIO_FINDRIFF) != 0)
        return false;
    if (m_mode == WAVE_MODE_READ || m_mode == WAVE_MODE_READ_WRITE) {
        MmioChunk data;
        data.id = FOURCC_DATA;
        if (m_file->descend(&data, &riff, MMIO_FINDCHUNK) != 0)
            return false;
        // Both counts start at the chunk's stated size; read lowers only m_read_left, so size()
        // keeps the full length.
        m_size = data.size;
        m_read_left = data.size;
        return true;
    }
    // Stepping over the two chunks in the order they were written leaves the position right behind
    // the header, where the data chunk has to begin.
    for (uint32_t id : {FOURCC_FMT, FOURCC_FACT}) {
        MmioChunk c;
        c.id = id;
        if (m_file->descend(&c, &riff, MMIO_FINDCHUNK) != 0 || m_file->ascend(&c) != 0)
            return false;
    }
    // The RIFF record of this pass stands for the one written with the header.
    m_riff_chunk.data_offset = riff.data_offset;
    m_data_chunk = MmioChunk();
    m_data_chunk.id = FOURCC_DATA;
    if (m_file->create_chunk(&m_data_chunk, MMIO_CREATECHUNK) != 0)
        return false;
    m_data_created = true;
    m_read_left = 0;
    return true;
}

int32_t WaveFile::read(uint8_t* buffer, uint32_t count)
{
    if (!m_file || !buffer)
        return -1;
    MmioInfo info;
    if (m_file->get_info(&info) != 0)
        return -1;
    // With 100 bytes left, a request for 256 becomes 100.
    if (count > m_read_left)
        count = m_read_left;
    uint32_t copied = 0;
    while (copied < count) {
        if (info.next == info.end_read) {
            // A buffer still empty after a good advance means the end of the file, and the loop
            // ends with a short count.
            if (m_file->advance(&info, false) != 0 || info.next == info.end_read)
                break;
        }
        uint32_t n = uint32_t(info.end_read - info.next);
        if (n > count - copied)
            n = count - copied;
        std::memcpy(buffer + copied, info.next, n);
        info.next += n;
        copied += n;
    }
    // The loop moved only the local info, so the file must be given the new position before its
    // next use.
    m_file->set_info(&info);
    m_read_left -= copied;
    return int32_t(copied);
}

int32_t WaveFile::write(const uint8_t* data, uint32_t count)
{
    if (m_mode == WAVE_MODE_READ || !data)
        return -1;
    MmioInfo info;
    if (!m_file || m_file->get_info(&info) != 0)
        return -1;
    uint32_t written = 0;
    while (written < count) {
        if (info.next == info.end_write) {
            // A full buffer must be marked dirty before the advance, or its bytes would be dropped
            // instead of written out.
            info.flags |= MMIO_DIRTY;
            if (m_file->advance(&info, true) != 0)
                break;
        }
        uint32_t n = uint32_t(info.end_write - info.next);
        if (n > count - written)
            n = count - written;
        std::memcpy(info.next, data + written, n);
        info.next += n;
        written += n;
    }
    // The last, partly filled buffer is marked too, so that a later flush, such as the one on
    // closing, writes it.
    info.flags |= MMIO_DIRTY;
    m_file->set_info(&info);
    m_size += written;
    return int32_t(written);
}

int32_t WaveFile::close()
{
    if (!m_file)
        return 0;
    if (m_mode == WAVE_MODE_CREATE && m_data_created) {
        // Fix the data and RIFF sizes, then mark the file finished in "fact".
        if (m_file->ascend(&m_data_chunk) == 0) {
            int64_t end = m_file->seek(0, 2);
            // The dirty flag makes the ascend write the RIFF size, which is worked out from the
            // current position; hence the move to the end of the file first.
            m_riff_chunk.flags = MMIO_DIRTY;
            if (end >= 0 && m_file->seek(end, 0) >= 0 && m_file->ascend(&m_riff_chunk) == 0
                && m_file->seek(0, 0) == 0) {
                MmioChunk riff;
                if (m_file->descend(&riff, nullptr, MMIO_FINDNEXT) == 0) {
                    MmioChunk fact;
                    fact.id = FOURCC_FACT;
                    if (m_file->descend(&fact, &riff, MMIO_FINDCHUNK) == 0) {
                        uint8_t zero[4] = {0, 0, 0, 0};
                        m_file->write(zero, 4);
                        m_file->ascend(&fact);
                    }
                    m_file->ascend(&riff);
                }
            }
        }
        m_data_created = false;
    }
    int32_t result = m_file->close();
    m_file = nullptr;
    return result;
}

} // namespace quil
