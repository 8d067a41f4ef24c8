// Binary archive over a byte stream: small values and pooled UTF-8 texts.
#include "core/containers/binary_archive.h"

#include "core/text/code_page.h"
#include "core/text/string.h"

#include <memory>
#include <new>

namespace quil {

// Entries are numbered from the start of a stream, so the old ones must go when another stream is
// bound; otherwise back-references would name texts that stream never carried.
void BinaryArchive::attach(ByteStream* stream)
{
    m_stream = stream;
    m_strings.clear();
}

// Old contents are not carried over, so call this before filling the buffer. The new block is
// allocated first, so a failure leaves the old buffer and its size usable.
bool BinaryArchive::grow_scratch(uint32_t n)
{
    if (n <= m_scratch_size)
        return true;
    uint8_t* fresh = new (std::nothrow) uint8_t[n];
    if (!fresh)
        return false;
    delete[] m_scratch;
    m_scratch = fresh;
    m_scratch_size = n;
    return true;
}

// A byte above 2 gives false but leaves the stream ok and stays in value; a failed read leaves
// value at 0.
bool BinaryArchive::read_small_enum(uint8_t& value)
{
    value = 0;
    m_stream->read_u8(value);
    return m_stream->is_ok() && value <= 2;
}

bool BinaryArchive::read_zero_byte()
{
    uint8_t value = 1;
    m_stream->read_u8(value);
    return m_stream->is_ok() && value == 0;
}

void BinaryArchive::write_wide_string(const SharedWString& text)
{
    if (text.is_empty()) {
        m_stream->write_varint(0);
        return;
    }
    // Linear search for an equal text already stored; a match at entry 3 is written as 2 * 3 + 1 =
    // 7.
    for (uint32_t k = 0; k < m_strings.count(); ++k) {
        if (m_strings.at(k)->compare(text, false) == 0) {
            m_stream->write_varint(2 * k + 1);
            return;
        }
    }
    if (m_strings.append(text) < 0) {
        m_stream->set_failed();
        return;
    }
    uint64_t units_bytes = uint64_t(text.length()) * 2;
    if (units_bytes > UINT32_MAX || !grow_scratch(text.length() > 128 ? text.length() : 128)) {
        m_stream->set_failed();
        return;
    }
    // size goes in as the buffer's capacity and comes back as the encoded length, or as the room
    // needed when the call reports failure.
    uint32_t size = m_scratch_size;
    if (encode_utf8_text(text.chars(), uint32_t(units_bytes), CODEPAGE_UTF16, m_scratch, size)) {
        // Too small: grow to what the encoder asked for and encode again.
        if (!grow_scratch(size)) {
            m_stream->set_failed();
            return;
        }
        size = m_scratch_size;
        if (encode_utf8_text(
                text.chars(), uint32_t(units_bytes), CODEPAGE_UTF16, m_scratch, size)) {
            m_stream->set_failed();
            return;
        }
    }
    // The length is doubled to keep the low bit clear, and 0x7FFFFFFF is the largest that still
    // fits 32 bits.
    if (size > 0x7FFFFFFF) {
        m_stream->set_failed();
        return;
    }
    m_stream->write_varint(2 * size);
    m_stream->write(m_scratch, size);
}

bool BinaryArchive::read_wide_string(SharedWString& out)
{
    uint32_t v = 0;
    if (!m_stream->read_varint(v))
        return false;
    // The low bit picks the form: 7 names entry 3, while 10 announces five bytes of UTF-8.
    if (v & 1) {
        uint32_t k = v >> 1;
        if (k >= m_strings.count()) {
            m_stream->set_failed();
            return false;
        }
        out = *m_strings.at(k);
        return true;
    }
    if (v == 0) {
        out.set_empty();
        return true;
    }
    uint32_t n = v >> 1;
    // The length comes from the stream: check it against what is there before
    // reserving anything for it.
    if (n > m_stream->remaining()) {
        m_stream->set_failed();
        return false;
    }
    SharedWString* entry = m_strings.append_new();
    // n units are enough, since UTF-8 never decodes to more UTF-16 units than it has bytes.
    std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[n]);
    if (!entry || !units || !grow_scratch(n)) {
        if (entry)
            m_strings.drop_back(1);
        m_stream->set_failed();
        return false;
    }
    m_stream->read(m_scratch, n);
    uint32_t size = n * 2;
    if (!m_stream->is_ok()
        || decode_utf8_text(m_scratch, n, CODEPAGE_UTF16, units.get(), size, nullptr)) {
        // Take the unfinished entry back out, so that the table holds only texts that were read
        // whole.
        entry->release();
        m_strings.drop_back(1);
        m_stream->set_failed();
        return false;
    }
    out = SharedWString(units.get(), size / 2);
    *entry = out;
    return true;
}

} // namespace quil
