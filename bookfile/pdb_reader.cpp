// The read-only Palm database reader: entry fields are read from the mapped
// table on every call, and views point into the mapping.
#include "bookfile/pdb_reader.h"

#include "core/base/byte_order.h"
#include "core/files/mapped_file.h"

#include <new>

namespace quil {

namespace {

// Serves records straight from a file image: attach checks the image and copies its header, locate
// turns two neighbouring entries into a byte range, and the record calls hand out pointers into
// that range. m_data is null unless an image passed its checks, and record lookups fail while it
// is. A MappedRecord borrows its bytes, so it must not be used once the image is closed or mapped
// anew.
class MappedRecord final : public PdbRecord {
public:
    MappedRecord(uint16_t index, const uint8_t* data, uint32_t size)
        : m_index(index)
        , m_data(data)
        , m_size(size)
    {
    }
    const uint8_t* data() const override { return m_data; }
    uint8_t* writable_data(bool) override { return nullptr; }
    // The mapping is read-only.
    bool write(uint32_t, const void*, uint32_t) override { return false; }
    uint16_t index() const override { return m_index; }
    uint32_t size() const override { return m_size; }

private:
    uint16_t m_index;
    const uint8_t* m_data;
    uint32_t m_size;
};

} // namespace

PdbReader::PdbReader() = default;

// Defined here, where MappedFile is a complete type, because the unique_ptr member must be able to
// delete it.
PdbReader::~PdbReader()
{
    close_file();
}

bool PdbReader::open_memory(const uint8_t* data, uint64_t size)
{
    // Drops any mapping from an earlier open_mapped, so can_refresh is false for a plain memory
    // image.
    close_file();
    return attach(data, size);
}

bool PdbReader::attach(const uint8_t* data, uint64_t size)
{
    // Cleared before the check, so a rejected image leaves a reader with no records.
    m_data = nullptr;
    m_size = 0;
    m_count = 0;
    if (!validate_pdb_image(data, size))
        return false;
    m_header = parse_pdb_header(data);
    m_count = read_be16(data + PDB_COUNT_OFFSET);
    m_data = data;
    m_size = size;
    return true;
}

// Checks nothing: callers first make sure that m_data is set and index is below m_count. Index 2
// lies at 78 + 2 * 8 = 94.
const uint8_t* PdbReader::entry(uint16_t index) const
{
    return m_data + PDB_TABLE_OFFSET + PDB_ENTRY_BYTES * uint32_t(index);
}

// Entries store no size, so a record ends where the next one starts and the last ends with the
// image. Offsets 100 and 250 in a 400-byte image give two records of 150 bytes.
bool PdbReader::locate(uint16_t index, uint32_t* offset, uint32_t* size) const
{
    if (!m_data || index >= m_count)
        return false;
    uint64_t start = read_be32(entry(index));
    uint64_t end = index + 1 < m_count ? read_be32(entry(index + 1)) : m_size;
    // A record whose offsets do not rise has no usable size; every offset was
    // checked against the image size at opening (and again after refresh).
    if (start > end || end > m_size || end - start > 0xFFFFFFFFu)
        return false;
    *offset = uint32_t(start);
    *size = uint32_t(end - start);
    return true;
}

// Each call allocates a new view, which the caller gives back through release_record. The write
// flag is ignored, and null also means that the allocation failed.
PdbRecord* PdbReader::get_record(uint16_t index, bool)
{
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!locate(index, &offset, &size))
        return nullptr;
    return new (std::nothrow) MappedRecord(index, m_data + offset, size);
}

// Allocates nothing, so there is nothing to release. An empty record gives a non-null pointer with
// size 0, which sets it apart from a failure.
const uint8_t* PdbReader::map_record(uint16_t index, uint32_t* size)
{
    uint32_t offset = 0;
    uint32_t length = 0;
    if (!locate(index, &offset, &length)) {
        if (size)
            *size = 0;
        return nullptr;
    }
    if (size)
        *size = length;
    return m_data + offset;
}

void PdbReader::release_record(PdbRecord* view, bool)
{
    delete view;
}

// Here size must not be null, unlike in map_record, and it is left untouched on failure.
bool PdbReader::record_size(uint16_t index, uint32_t* size)
{
    uint32_t offset = 0;
    return locate(index, &offset, size);
}

// Bypasses locate, so a record with unusable offsets still reports its attribute and id. The id is
// 24 bits, high byte first: 01 02 03 gives 0x010203.
bool PdbReader::record_info(uint16_t index, uint8_t* attribute, uint32_t* id)
{
    if (!m_data || index >= m_count)
        return false;
    const uint8_t* e = entry(index);
    if (attribute)
        *attribute = e[4];
    if (id)
        *id = uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7];
    return true;
}

bool PdbReader::search_sorted(RecordCompareFn compare, const uint8_t* key_data,
    uint32_t key_attribute_id, uint16_t* index, void* user)
{
    return search_records(compare, key_data, key_attribute_id, index, user);
}

// A linear scan in table order, so the first of several equal ids wins. An id above 0xFFFFFF
// matches nothing.
bool PdbReader::find_record_by_id(uint32_t id, uint16_t* index)
{
    if (!m_data)
        return false;
    for (uint32_t i = 0; i < m_count; ++i) {
        const uint8_t* e = entry(uint16_t(i));
        if ((uint32_t(e[5]) << 16 | uint32_t(e[6]) << 8 | e[7]) == id) {
            *index = uint16_t(i);
            return true;
        }
    }
    return false;
}

// Answers from the header copied by attach; refresh does not parse it again, so the values stay
// those of the opening.
bool PdbReader::info(uint16_t* attributes, uint16_t* version, uint32_t* modification_number,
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

bool PdbReader::dates(uint32_t* created, uint32_t* modified, uint32_t* backed_up) const
{
    if (created)
        *created = m_header.created;
    if (modified)
        *modified = m_header.modified;
    if (backed_up)
        *backed_up = m_header.backed_up;
    return true;
}

} // namespace quil
