// Header conversion and validation of the Palm database container.
#include "bookfile/pdb_format.h"

#include "core/base/byte_order.h"

#include <chrono>
#include <cstring>

namespace quil {

// Moves the 72 header bytes between their big-endian stored form and a native PdbHeader, and
// checks a whole image before its entries are used. Neither conversion checks bounds, so PdbReader
// validates the image first and parses it second. Type and creator are copied unswapped in both
// directions and so survive a round trip byte for byte.
PdbHeader parse_pdb_header(const uint8_t* p)
{
    PdbHeader h;
    std::memcpy(h.name, p, PDB_NAME_BYTES);
    h.attributes = read_be16(p + 32);
    h.version = read_be16(p + 34);
    h.created = read_be32(p + 36);
    h.modified = read_be32(p + 40);
    h.backed_up = read_be32(p + 44);
    h.modification_number = read_be32(p + 48);
    h.app_info_offset = read_be32(p + 52);
    h.sort_info_offset = read_be32(p + 56);
    h.type = read_u32(p + PDB_TYPE_OFFSET);
    h.creator = read_u32(p + PDB_CREATOR_OFFSET);
    h.unique_id_seed = read_be32(p + 68);
    return h;
}

void write_pdb_header(const PdbHeader& h, uint8_t* p)
{
    std::memcpy(p, h.name, PDB_NAME_BYTES);
    write_u16_be(p + 32, h.attributes);
    write_u16_be(p + 34, h.version);
    write_u32_be(p + 36, h.created);
    write_u32_be(p + 40, h.modified);
    write_u32_be(p + 44, h.backed_up);
    write_u32_be(p + 48, h.modification_number);
    write_u32_be(p + 52, h.app_info_offset);
    write_u32_be(p + 56, h.sort_info_offset);
    std::memcpy(p + PDB_TYPE_OFFSET, &h.type, 4);
    std::memcpy(p + PDB_CREATOR_OFFSET, &h.creator, 4);
    write_u32_be(p + 68, h.unique_id_seed);
}

bool validate_pdb_image(const uint8_t* data, uint64_t size)
{
    if (!data || size < PDB_TABLE_OFFSET)
        return false;
    uint32_t count = read_be16(data + PDB_COUNT_OFFSET);
    // A count of 3 needs 78 + 3 * 8 = 102 bytes.
    if (size < PDB_TABLE_OFFSET + uint64_t(PDB_ENTRY_BYTES) * count)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An offset equal to size passes, as an empty last record has one. Rising order is left to
        // PdbReader::locate, so one bad pair costs a record, not the whole file.
        if (read_be32(data + PDB_TABLE_OFFSET + PDB_ENTRY_BYTES * i) > size)
            return false;
    }
    return true;
}

uint32_t pdb_time_now()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, which wrap in 2106.
    return uint32_t(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

} // namespace quil
