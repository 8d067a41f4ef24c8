// File side of PalmDatabaseFile: loading (every table entry checked against
// the file), saving through the whole-file save, and record reads in mode 1.
#include "bookfile/palm_database_file.h"

#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "platform/sys/save_file.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

bool read_exact(Win32File& file, uint64_t offset, void* buffer, uint32_t n)
{
    if (file.seek(int64_t(offset), 0) != int64_t(offset))
        return false;
    return file.read(buffer, n) == n;
}

} // namespace

PalmDatabaseFile::~PalmDatabaseFile()
{
    // Holders that must know the result call save_before_close() first.
    if (!m_read_only && !m_damaged && !m_memory_only)
        (void)save();
    free_records();
}

bool PalmDatabaseFile::load()
{
    if (!m_file || !m_file->is_open())
        return false;
    free_records();
    m_count = 0;
    uint32_t file_size = m_file->file_size();
    uint8_t head[PDB_TABLE_OFFSET];
    if (!read_exact(*m_file, 0, head, PDB_HEADER_BYTES)) {
        // An empty file is a new database; a short one that holds anything
        // is somebody's data and must never be overwritten on close.
        if (file_size > 0)
            m_damaged = true;
        return false;
    }
    if (m_file->read(head + PDB_HEADER_BYTES, 6) != 6) {
        m_damaged = true;
        return false;
    }
    m_header = parse_pdb_header(head);
    uint16_t count = read_be16(head + PDB_COUNT_OFFSET);
    m_count = count;
    if (m_mode == MODE_ON_FILE || count == 0)
        return true;

    // A record list longer than the file is damaged; known before anything
    // is allocated for the count it claims.
    if (uint64_t(PDB_TABLE_OFFSET) + uint64_t(PDB_ENTRY_BYTES) * count > file_size) {
        m_count = 0;
        m_damaged = true;
        return false;
    }
    std::vector<uint8_t> table;
    try {
        table.resize(size_t(PDB_ENTRY_BYTES) * count);
        m_entries.resize(count);
    } catch (const std::bad_alloc&) {
        m_entries.clear();
        m_count = 0;
        m_damaged = true;
        return false;
    }
    if (m_file->read(table.data(), uint32_t(table.size())) != table.size()) {
        m_entries.clear();
        m_count = 0;
        m_damaged = true;
        return false;
    }
    auto fail = [&]() {
        free_records();
        m_count = 0;
        m_damaged = true;
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = m_entries[i];
        e.offset = read_be32(&table[PDB_ENTRY_BYTES * i]);
        std::memcpy(&e.attribute_id, &table[PDB_ENTRY_BYTES * i + 4], 4);
        uint64_t end = i + 1 < count ? read_be32(&table[PDB_ENTRY_BYTES * (i + 1)]) : file_size;
        // Offsets that do not rise, records past the end of the file and
        // sizes a 24-bit field cannot hold all mark the database damaged.
        if (end < e.offset || end > file_size || end - e.offset > PDB_MAX_RECORD_SIZE)
            return fail();
        e.size = uint32_t(end - e.offset);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = m_entries[i];
        e.data = new (std::nothrow) uint8_t[e.size ? e.size : 1];
        if (!e.data || (e.size && !read_exact(*m_file, e.offset, e.data, e.size)))
            return fail();
    }
    return true;
}

bool PalmDatabaseFile::write_image(Win32File& file)
{
    std::vector<uint8_t> image;
    if (!build_image(image))
        return false;
    if (!file.truncate(uint32_t(image.size())) || file.seek(0, 0) != 0)
        return false;
    if (file.write(image.data(), uint32_t(image.size())) != image.size())
        return false;
    return file.flush();
}

bool PalmDatabaseFile::save()
{
    if (m_mode != MODE_IN_MEMORY || m_memory_only || !m_file || !m_file->is_open())
        return false;
    String name = m_file->name();
    std::string path = path_to_utf8(name);
    if (path.empty())
        return write_image(*m_file);
    // A crash or a full disk leaves the old database whole.
    std::vector<uint8_t> image;
    platform::SaveFile save;
    if (!build_image(image) || !save.begin(path) || !save.write(image.data(), image.size()))
        return false;
    // The database stays attached to the file that will stand at the path,
    // so that file is opened before it replaces the old one: a save that
    // could not reopen it fails with the old file still there.
    FileOpen flags = without(m_flags, FILE_DISPOSITION) | FILE_OPEN_EXISTING;
    if (!any_of(flags, FILE_ACCESS))
        flags |= FILE_READ | FILE_WRITE;
    std::unique_ptr<Win32File> saved(new (std::nothrow) Win32File());
    if (!saved || !saved->open(path_from_utf8(save.temporary()), flags, 0) || !save.commit())
        return false;
    saved->set_moved_name(name);
    // The old file has no name any more: closing it must delete nothing.
    m_file->set_moved_name(String());
    m_file = std::move(saved);
    return true;
}

bool PalmDatabaseFile::save_before_close()
{
    bool saved = m_read_only || m_damaged || m_memory_only || save();
    m_damaged = true;
    return saved;
}

bool PalmDatabaseFile::save_to(Win32File& file)
{
    if (m_mode != MODE_IN_MEMORY || !file.is_open())
        return false;
    return write_image(file);
}

bool PalmDatabaseFile::file_entry(
    uint16_t index, uint32_t* offset, uint32_t* size, uint32_t* attribute_id)
{
    if (!m_file || index >= m_count)
        return false;
    uint8_t entries[16];
    bool last = index + 1 == m_count;
    uint64_t at = PDB_TABLE_OFFSET + uint64_t(PDB_ENTRY_BYTES) * index;
    if (!read_exact(*m_file, at, entries, last ? 8 : 16))
        return false;
    uint32_t file_size = m_file->file_size();
    uint64_t start = read_be32(entries);
    uint64_t end = last ? file_size : read_be32(entries + 8);
    if (end < start || end > file_size || end - start > PDB_MAX_RECORD_SIZE)
        return false;
    *offset = uint32_t(start);
    *size = uint32_t(end - start);
    if (attribute_id)
        std::memcpy(attribute_id, entries + 4, 4);
    return true;
}

PdbRecord* PalmDatabaseFile::read_file_record(uint16_t index)
{
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!file_entry(index, &offset, &size, nullptr))
        return nullptr;
    auto* data = new (std::nothrow) uint8_t[size ? size : 1];
    if (!data)
        return nullptr;
    if (size && !read_exact(*m_file, offset, data, size)) {
        delete[] data;
        return nullptr;
    }
    return make_owned_view(index, data, size);
}

bool PalmDatabaseFile::read_file_bytes(
    uint16_t index, uint32_t offset, uint32_t length, void* destination)
{
    uint32_t start = 0;
    uint32_t size = 0;
    if (!file_entry(index, &start, &size, nullptr))
        return false;
    return read_exact(*m_file, uint64_t(start) + offset, destination, length);
}

} // namespace quil
