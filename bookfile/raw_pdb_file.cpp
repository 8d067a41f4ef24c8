// In-place access to Palm database files.
#include "bookfile/raw_pdb_file.h"

#include "bookfile/pdb_format.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "platform/sys/file_posix.h"

#include <cstring>
#include <new>
#include <string>

namespace quil {

namespace {

// The header, record 0's entry and record 1's offset: what finding record 0
// reads.
constexpr uint32_t RECORD0_LOCATION_BYTES = PDB_TABLE_OFFSET + PDB_ENTRY_BYTES + 4;

// A seek that lands elsewhere or a short read counts as failure, so on true the buffer holds all n
// bytes.
bool read_at(Win32File& file, uint32_t offset, void* buffer, uint32_t n)
{
    return file.seek(offset, 0) == int64_t(offset) && file.read(buffer, n) == n;
}

bool write_at(Win32File& file, uint32_t offset, const void* buffer, uint32_t n)
{
    if (file.seek(offset, 0) != int64_t(offset) || file.write(buffer, n) != n)
        return false;
    file.flush();
    return true;
}

} // namespace

// Reads just the 78 bytes up to the entry table and returns 0 on success, 1 on failure. Entries
// are not checked here; read_record checks the ones it needs.
int RawPdbFile::open(const String& path, uint32_t* creator, uint32_t* type, bool read_only)
{
    close();
    FileOpen flags = read_only ? OPEN_READ_SHARED : (FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING);
    if (!m_file.open(path, flags, 0))
        return 1;
    m_size = m_file.file_size();
    uint8_t head[PDB_TABLE_OFFSET];
    if (m_size < PDB_TABLE_OFFSET || !read_at(m_file, 0, head, PDB_TABLE_OFFSET)) {
        close();
        return 1;
    }
    // Copied without a byte swap, so the values compare directly with four_cc.
    if (creator)
        std::memcpy(creator, head + PDB_CREATOR_OFFSET, 4);
    if (type)
        std::memcpy(type, head + PDB_TYPE_OFFSET, 4);
    m_count = read_be16(head + PDB_COUNT_OFFSET);
    return 0;
}

// Loads one record into m_record, the buffer that flush writes back. The returned pointer holds
// until the next read_record or close. A failure before the buffer is refilled leaves the earlier
// record held.
const uint8_t* RawPdbFile::read_record(uint16_t index, uint32_t* length)
{
    if (!m_file.is_open() || index >= m_count)
        return nullptr;
    bool last = index + 1 == m_count;
    // The record's entry and, but for the last record, the next one's.
    uint32_t entry_bytes = last ? PDB_ENTRY_BYTES : 2 * PDB_ENTRY_BYTES;
    // With 5 records, index 2 needs two entries, up to 78 + 16 + 16 = 110; index 4 is the last and
    // needs one, up to 78 + 32 + 8 = 118.
    uint64_t table_end = PDB_TABLE_OFFSET + uint64_t(PDB_ENTRY_BYTES) * index + entry_bytes;
    if (table_end > m_size)
        return nullptr;
    uint8_t entries[2 * PDB_ENTRY_BYTES];
    if (!read_at(
            m_file, PDB_TABLE_OFFSET + PDB_ENTRY_BYTES * uint32_t(index), entries, entry_bytes))
        return nullptr;
    uint64_t offset = read_be32(entries);
    uint64_t end = last ? m_size : read_be32(entries + PDB_ENTRY_BYTES);
    // Tested before the subtraction, which would wrap if the offsets fell.
    if (end < offset || end > m_size)
        return nullptr;
    uint32_t size = uint32_t(end - offset);
    try {
        m_record.assign(size, 0);
    } catch (const std::bad_alloc&) {
        m_has_record = false;
        return nullptr;
    }
    // A failed read may have filled part of the buffer, so it is dropped to keep flush from
    // writing it over the record.
    if (size && !read_at(m_file, uint32_t(offset), m_record.data(), size)) {
        m_record.clear();
        m_has_record = false;
        return nullptr;
    }
    m_has_record = true;
    m_record_offset = uint32_t(offset);
    if (length)
        *length = size;
    return m_record.data();
}

// Only notes the values; the file changes at the next flush.
void RawPdbFile::set_type_creator(uint32_t type, uint32_t creator)
{
    m_type = type;
    m_creator = creator;
    m_pending = true;
}

// Writes the pending type and creator first, then the held record at its old offset. The record
// keeps its size, so the entry table stays valid. Without a held record the result is 1, even when
// type and creator were written.
int RawPdbFile::flush()
{
    bool ok = m_file.is_open();
    if (ok && m_pending) {
        ok = write_at(m_file, PDB_TYPE_OFFSET, &m_type, 4)
            && write_at(m_file, PDB_CREATOR_OFFSET, &m_creator, 4);
        // Stays pending unless both writes succeed, so a later flush repeats both.
        m_pending = !ok;
    }
    if (!m_has_record)
        return 1;
    // An empty record has nothing to write and counts as success.
    if (ok && !m_record.empty())
        ok = write_at(m_file, m_record_offset, m_record.data(), uint32_t(m_record.size()));
    return ok ? 0 : 1;
}

// Writes nothing: a changed record must be flushed first, and pointers from read_record end here.
void RawPdbFile::close()
{
    m_file.close();
    m_record.clear();
    m_has_record = false;
    m_count = 0;
    m_size = 0;
}

// Finds record 0 with a single read of 78 + 8 + 4 = 90 bytes, so a shorter file fails. Offsets 94
// and 350 give a length of 256. The creator and file_size pointers may be null, offset and length
// may not; results are stored only on success.
int locate_record0(
    Win32File& file, uint32_t* offset, uint32_t* length, uint32_t* file_size, uint32_t* creator)
{
    uint32_t size = file.file_size();
    uint8_t head[RECORD0_LOCATION_BYTES];
    if (size < RECORD0_LOCATION_BYTES || !read_at(file, 0, head, RECORD0_LOCATION_BYTES))
        return 1;
    uint32_t first = read_be32(head + PDB_TABLE_OFFSET);
    // A database of one record has no second entry: record 0 then runs to
    // the end of the file.
    uint32_t next = read_be16(head + PDB_COUNT_OFFSET) >= 2
        ? read_be32(head + PDB_TABLE_OFFSET + PDB_ENTRY_BYTES)
        : size;
    // Keeps the range inside the file and the subtraction below from wrapping.
    if (next < first || next > size)
        return 1;
    if (creator)
        std::memcpy(creator, head + PDB_CREATOR_OFFSET, 4);
    *offset = first;
    *length = next - first;
    if (file_size)
        *file_size = size;
    return 0;
}

// An empty record 0 is a success with out empty. After a failed read, out already has the record's
// length but no usable content.
bool read_record0(const String& path, std::vector<uint8_t>& out)
{
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, 0))
        return false;
    uint32_t offset = 0, length = 0;
    if (locate_record0(file, &offset, &length, nullptr, nullptr))
        return false;
    try {
        out.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return length == 0 || read_at(file, offset, out.data(), length);
}

// Returns 0, 1 when the file or its header cannot be read, or 7 when a QUIL book's record 0 is too
// short or unreadable. The name gets no terminator when it fills all 32 bytes, so callers must go
// by name_length.
int read_book_name_and_id(const String& path, char name[32], uint32_t* name_length, uint32_t* id)
{
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, 0))
        return 1;
    uint32_t offset = 0, length = 0, creator = 0;
    if (locate_record0(file, &offset, &length, nullptr, &creator))
        return 1;
    if (!read_at(file, 0, name, PDB_NAME_BYTES))
        return 1;
    *name_length = uint32_t(strnlen(name, PDB_NAME_BYTES));
    *id = 0;
    // Other creators keep id 0 and still succeed. The id is little-endian, unlike the container's
    // numbers: bytes 01 02 00 00 give 513.
    if (creator == four_cc("QUIL")) {
        uint8_t head[36];
        if (length < 36 || !read_at(file, offset, head, 36))
            return 7;
        *id = read_le32(head + 32); // the bytes as they lie
    }
    return 0;
}

// Builds "name:id", such as "Atlas:513", and passes on the codes of read_book_name_and_id. On
// failure out is left as it was.
int book_identifier(const String& path, String& out)
{
    if (path.is_empty())
        return 1;
    char name[32];
    uint32_t length = 0, id = 0;
    int result = read_book_name_and_id(path, name, &length, &id);
    if (result != 0)
        return result;
    std::string text(name, length);
    text += ':';
    text += std::to_string(id);
    out.assign(text.data(), uint32_t(text.size()), CODEPAGE_ANSI);
    return 0;
}

// Undoes book_identifier by cutting at the first colon: "Atlas:513" gives "Atlas". Text without a
// colon is copied whole.
void identifier_name(const String& identifier, String& out)
{
    out = identifier;
    const uint8_t* p = identifier.data();
    uint32_t n = identifier.byte_length();
    uint32_t unit = identifier.unit_kind() == UNIT_UTF16 ? 2 : 1;
    // Steps by whole units, so a 0x3A byte that is half of a UTF-16 unit is not taken for a colon.
    // i counts bytes, as the assign below expects.
    for (uint32_t i = 0; i + unit <= n; i += unit) {
        uint32_t c = unit == 2 ? read_u16(p + i) : p[i];
        if (c == ':') {
            out.assign(p, i, identifier.code_page());
            return;
        }
    }
}

// Overwrites record 0 in place. The new bytes must match the old length exactly, since the entry
// table is not rewritten and later records do not move.
int rewrite_record0(const String& path, const uint8_t* bytes, uint32_t length, uint32_t creator)
{
    std::string native = path_to_utf8(path);
    // Done before the open, which asks for write access; the read-only flag is not set again
    // afterwards.
    platform::file_set_read_only(native, false);
    Win32File file;
    if (!file.open(path, FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING, 0))
        return 1;
    uint32_t offset = 0, size = 0;
    if (locate_record0(file, &offset, &size, nullptr, nullptr) || size != length)
        return 1;
    // For this creator the header's type and creator are replaced before the record; for others
    // the header stays as it is.
    if (creator == four_cc("REAd")) {
        uint32_t text = four_cc("TEXt");
        if (!write_at(file, PDB_TYPE_OFFSET, &text, 4)
            || !write_at(file, PDB_CREATOR_OFFSET, &creator, 4))
            return 1;
    }
    return write_at(file, offset, bytes, length) ? 0 : 1;
}

} // namespace quil
