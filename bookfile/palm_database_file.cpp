// The read-write Palm database: records held in memory (mode 0) or read
// from the file on request (mode 1). File loading and saving live in
// palm_database_file_io.cpp.
#include "bookfile/palm_database_file.h"

#include "core/base/byte_order.h"
#include "core/files/win32_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace quil {

namespace {

// Keeps a Palm database's header and record list and hands out views of single records. Nearly
// every call checks the index against m_count, then splits on the mode: mode 0 works on m_entries,
// whose entries own their buffers, while mode 1 goes to the file's table and refuses edits to
// records. A view either borrows an entry's buffer, so writes through it change the record
// directly, or owns a copy read from the file and frees it. A borrowed view must not be used once
// its record is resized, deleted or freed. Header changes stay in memory until build_image lays
// out the whole file for a save.
class FileRecord final : public PdbRecord {
public:
    FileRecord(uint16_t index, uint8_t* data, uint32_t size, bool borrowed)
        : m_index(index)
        , m_data(data)
        , m_size(size)
        , m_borrowed(borrowed)
    {
    }
    ~FileRecord() override
    {
        if (!m_borrowed)
            delete[] m_data;
    }
    const uint8_t* data() const override { return m_data; }
    uint8_t* writable_data(bool) override { return m_data; }
    bool write(uint32_t offset, const void* bytes, uint32_t length) override
    {
        if (!record_write_fits(offset, length, m_size))
            return false;
        // A zero-length write may come with a null pointer, which memcpy must not be given even
        // for no bytes.
        if (length)
            std::memcpy(m_data + offset, bytes, length);
        return true;
    }
    uint16_t index() const override { return m_index; }
    uint32_t size() const override { return m_size; }

private:
    uint16_t m_index;
    uint8_t* m_data;
    uint32_t m_size;
    bool m_borrowed;
};

} // namespace

PalmDatabaseFile::PalmDatabaseFile(std::unique_ptr<Win32File> file, int mode)
    : m_file(std::move(file))
    , m_mode(mode)
{
    // Without a file there is nothing to save to, so the destructor must not try.
    m_memory_only = m_file == nullptr;
}

void PalmDatabaseFile::start_new(uint32_t creator, uint32_t type)
{
    free_records();
    m_header = PdbHeader();
    m_header.creator = creator;
    m_header.type = type;
    m_header.created = m_header.modified = pdb_time_now();
    m_count = 0;
}

// Entries hold raw pointers and have no destructor, so clearing the vector alone would leak the
// buffers. m_count is left as it was; callers set it themselves.
void PalmDatabaseFile::free_records()
{
    for (Entry& e : m_entries)
        delete[] e.data;
    m_entries.clear();
}

PdbRecord* PalmDatabaseFile::get_record(uint16_t index, bool)
{
    if (index >= m_count)
        return nullptr;
    if (m_mode == MODE_IN_MEMORY) {
        Entry& e = m_entries[index];
        return new (std::nothrow) FileRecord(index, e.data, e.size, true);
    }
    return read_file_record(index);
}

// Takes over data in every case: the view frees it later, or it is freed here when no view can be
// made, so the caller must not free it after the call.
PdbRecord* PalmDatabaseFile::make_owned_view(uint16_t index, uint8_t* data, uint32_t size)
{
    auto* view = new (std::nothrow) FileRecord(index, data, size, false);
    if (!view)
        delete[] data;
    return view;
}

bool PalmDatabaseFile::read_bytes(
    uint16_t index, uint32_t offset, uint32_t length, void* destination)
{
    if (m_mode == MODE_IN_MEMORY)
        return RecordDatabase::read_bytes(index, offset, length, destination);
    return read_file_bytes(index, offset, length, destination);
}

// Either the record and its view both exist afterwards or the database is unchanged: the seed and
// count advance only after the last step that can fail. The new bytes are not initialised, so the
// caller fills them through the view.
PdbRecord* PalmDatabaseFile::insert_record(uint16_t index, uint32_t size)
{
    // m_count has 16 bits, so one more record after 0xFFFF would wrap it to 0.
    if (m_mode != MODE_IN_MEMORY || m_count == 0xFFFF || size > PDB_MAX_RECORD_SIZE)
        return nullptr;
    // An index past the end appends: with 3 records, index 9 becomes 3, and the view reports 3.
    if (index > m_count)
        index = m_count;
    auto* data = new (std::nothrow) uint8_t[size ? size : 1];
    if (!data)
        return nullptr;
    Entry e;
    e.data = data;
    e.size = size;
    // A record's id is the low 24 bits of the seed, so a seed of 0x1000005 gives id 5.
    e.attribute_id = make_attribute_id(0, m_header.unique_id_seed & 0xFFFFFF);
    try {
        m_entries.insert(m_entries.begin() + index, e);
    } catch (const std::bad_alloc&) {
        delete[] data;
        return nullptr;
    }
    auto* view = new (std::nothrow) FileRecord(index, data, size, true);
    if (!view) {
        m_entries.erase(m_entries.begin() + index);
        delete[] data;
        return nullptr;
    }
    ++m_header.unique_id_seed;
    ++m_count;
    return view;
}

// The commit flag has no effect here. In mode 0 writes have already reached the record; in mode 1
// they went to the view's own copy, which is dropped with it.
void PalmDatabaseFile::release_record(PdbRecord* view, bool)
{
    delete view;
}

bool PalmDatabaseFile::delete_record(uint16_t index)
{
    if (m_mode != MODE_IN_MEMORY || index >= m_count)
        return false;
    // The entry holds the owning pointer, so the buffer goes before the erase. Later records then
    // move down one index, while views already handed out keep their old number.
    delete[] m_entries[index].data;
    m_entries.erase(m_entries.begin() + index);
    --m_count;
    return true;
}

bool PalmDatabaseFile::resize_record(uint16_t index, uint32_t size)
{
    if (m_mode != MODE_IN_MEMORY || index >= m_count || size > PDB_MAX_RECORD_SIZE)
        return false;
    Entry& e = m_entries[index];
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // record intact.
    auto* data = new (std::nothrow) uint8_t[size ? size : 1];
    if (!data)
        return false;
    // Growing from 10 to 16 bytes keeps the first 10 and leaves the last 6 uninitialised for the
    // caller to fill; shrinking to 4 keeps the first 4.
    std::memcpy(data, e.data, std::min(size, e.size));
    delete[] e.data;
    e.data = data;
    e.size = size;
    return true;
}

bool PalmDatabaseFile::record_size(uint16_t index, uint32_t* size)
{
    if (index >= m_count)
        return false;
    if (m_mode == MODE_IN_MEMORY) {
        *size = m_entries[index].size;
        return true;
    }
    uint32_t offset = 0;
    return file_entry(index, &offset, size, nullptr);
}

bool PalmDatabaseFile::record_sizes(uint16_t first, uint16_t count, uint32_t* sizes)
{
    // The sum is taken in 32 bits: first 0xFFFF with count 2 gives 0x10001 and is refused, not
    // wrapped to 1. An empty range starting right at m_count passes.
    if (uint32_t(first) + count > m_count)
        return false;
    if (m_mode == MODE_IN_MEMORY) {
        for (uint32_t i = 0; i < count; ++i)
            sizes[i] = m_entries[first + i].size;
        return true;
    }
    return RecordDatabase::record_sizes(first, count, sizes);
}

bool PalmDatabaseFile::total_size(uint16_t first, uint16_t count, uint32_t* sum)
{
    if (uint32_t(first) + count > m_count)
        return false;
    if (m_mode != MODE_IN_MEMORY)
        return RecordDatabase::total_size(first, count, sum);
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += m_entries[first + i].size;
    *sum = total;
    return true;
}

bool PalmDatabaseFile::record_info(uint16_t index, uint8_t* attribute, uint32_t* id)
{
    if (index >= m_count)
        return false;
    uint32_t word = 0;
    if (m_mode == MODE_IN_MEMORY) {
        word = m_entries[index].attribute_id;
    } else {
        uint32_t offset = 0;
        uint32_t size = 0;
        if (!file_entry(index, &offset, &size, &word))
            return false;
    }
    if (attribute)
        *attribute = attribute_of(word);
    if (id)
        *id = id_of(word);
    return true;
}

bool PalmDatabaseFile::set_record_info(uint16_t index, const uint8_t* attribute, const uint32_t* id)
{
    if (m_mode != MODE_IN_MEMORY || index >= m_count)
        return false;
    uint32_t& word = m_entries[index].attribute_id;
    // The old word is read in full before it is replaced, so a null argument keeps that half.
    word = make_attribute_id(attribute ? *attribute : attribute_of(word), id ? *id : id_of(word));
    return true;
}

bool PalmDatabaseFile::sort_with(RecordCompareFn compare, void* user, bool stable)
{
    if (m_mode != MODE_IN_MEMORY)
        return false;
    // The comparison must give a consistent strict order, as std::sort requires. Only entries
    // move, not buffers, so a borrowed view still shows its bytes but its index may be out of
    // date.
    auto less = [&](const Entry& a, const Entry& b) {
        return compare(a.data, b.data, a.attribute_id, b.attribute_id, user) < 0;
    };
    try {
        if (stable)
            std::stable_sort(m_entries.begin(), m_entries.end(), less);
        else
            std::sort(m_entries.begin(), m_entries.end(), less);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PalmDatabaseFile::sort_stable(RecordCompareFn compare, void* user)
{
    return sort_with(compare, user, true);
}

bool PalmDatabaseFile::sort_fast(RecordCompareFn compare, void* user)
{
    return sort_with(compare, user, false);
}

bool PalmDatabaseFile::search_sorted(RecordCompareFn compare, const uint8_t* key_data,
    uint32_t key_attribute_id, uint16_t* index, void* user)
{
    if (m_mode != MODE_IN_MEMORY)
        return false;
    return search_records(compare, key_data, key_attribute_id, index, user);
}

bool PalmDatabaseFile::find_record_by_id(uint32_t id, uint16_t* index)
{
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t found = 0;
        // An entry that cannot be read ends the search with the same false as an id not found.
        // With duplicate ids the lowest index wins.
        if (!record_info(uint16_t(i), nullptr, &found))
            return false;
        if (found == id) {
            *index = uint16_t(i);
            return true;
        }
    }
    return false;
}

void PalmDatabaseFile::set_name(const char* text)
{
    // Clearing first ends the name with zeros and leaves nothing of a longer old one; a
    // 40-character text keeps its first 31. The text must not point into this same field, which is
    // wiped before it is read.
    std::memset(m_header.name, 0, sizeof m_header.name);
    if (text) {
        size_t n = strnlen(text, 31);
        std::memcpy(m_header.name, text, n);
    }
}

// A null pointer leaves its field alone, here and in set_dates; in info and dates it means the
// value is not wanted.
bool PalmDatabaseFile::set_info(const uint16_t* attributes, const uint16_t* version,
    const uint32_t* modification_number, const uint32_t* type, const uint32_t* creator)
{
    if (attributes)
        m_header.attributes = *attributes;
    if (version)
        m_header.version = *version;
    if (modification_number)
        m_header.modification_number = *modification_number;
    if (type)
        m_header.type = *type;
    if (creator)
        m_header.creator = *creator;
    return true;
}

bool PalmDatabaseFile::info(uint16_t* attributes, uint16_t* version, uint32_t* modification_number,
    uint32_t* type, uint32_t* creator) const
{
    if (attributes)
        *attributes = m_header.attributes;
    if (version)
        *version = m_header.version;
    if (modification_number)
        *modification_number = m_header.modification_number;
    if (type)
        *type = m_header.type;
    if (creator)
        *creator = m_header.creator;
    return true;
}

bool PalmDatabaseFile::set_dates(
    const uint32_t* created, const uint32_t* modified, const uint32_t* backed_up)
{
    if (created)
        m_header.created = *created;
    if (modified)
        m_header.modified = *modified;
    if (backed_up)
        m_header.backed_up = *backed_up;
    return true;
}

bool PalmDatabaseFile::dates(uint32_t* created, uint32_t* modified, uint32_t* backed_up) const
{
    if (created)
        *created = m_header.created;
    if (modified)
        *modified = m_header.modified;
    if (backed_up)
        *backed_up = m_header.backed_up;
    return true;
}

std::vector<uint8_t> PalmDatabaseFile::image()
{
    std::vector<uint8_t> out;
    if (!build_image(out))
        out.clear();
    return out;
}

bool PalmDatabaseFile::build_image(std::vector<uint8_t>& out)
{
    if (m_mode != MODE_IN_MEMORY)
        return false;
    // The extra 2 bytes are the gap between table and data. The sum has 64 bits so that a total
    // too large for the table's 32-bit offsets is seen and refused.
    uint64_t total = PDB_TABLE_OFFSET + uint64_t(PDB_ENTRY_BYTES) * m_count + 2;
    for (const Entry& e : m_entries)
        total += e.size;
    if (total > 0xFFFFFFFFu)
        return false;
    try {
        out.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    write_pdb_header(m_header, out.data());
    // The next-record-list word stays 0; then the count and the table.
    write_u16_be(out.data() + PDB_COUNT_OFFSET, m_count);
    // The table stores no sizes: a reader takes each from the next offset, or the file's end, so
    // data must follow in index order without gaps. For records of 10, 0 and 5 bytes, with the
    // table at T, the data starts at T + 26, the offsets are T + 26, T + 36 and T + 36, and the
    // file ends at T + 41.
    uint32_t offset = PDB_TABLE_OFFSET + PDB_ENTRY_BYTES * m_count + 2;
    uint8_t* table = out.data() + PDB_TABLE_OFFSET;
    for (uint32_t i = 0; i < m_count; ++i) {
        Entry& e = m_entries[i];
        e.offset = offset;
        write_u32_be(table + 8 * i, offset);
        // The word is copied as raw bytes because loading fills it the same way; a big-endian
        // write here could swap its bytes.
        std::memcpy(table + 8 * i + 4, &e.attribute_id, 4);
        if (e.size)
            std::memcpy(out.data() + offset, e.data, e.size);
        offset += e.size;
    }
    return true;
}

} // namespace quil
