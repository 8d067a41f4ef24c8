// The Palm database container shared by both record-database
// implementations: a 78-byte header (72 header bytes, the next-record-list
// word and the record count), 8-byte record entries, then the records.
// All numbers are big-endian in the file.
#pragma once

#include <cstdint>

namespace quil {

constexpr uint32_t PDB_HEADER_BYTES = 72; // name .. unique-id seed
constexpr uint32_t PDB_TABLE_OFFSET = 78; // first record entry
constexpr uint32_t PDB_ENTRY_BYTES = 8;
constexpr uint32_t PDB_COUNT_OFFSET = 76;
constexpr uint32_t PDB_NAME_BYTES = 32; // the name field at offset 0
constexpr uint32_t PDB_TYPE_OFFSET = 60; // four bytes as stored
constexpr uint32_t PDB_CREATOR_OFFSET = 64; // four bytes as stored
// Records are limited to 24-bit sizes (16 MB - 1).
constexpr uint32_t PDB_MAX_RECORD_SIZE = 0xFFFFFF;

// The 72 header bytes with numbers in native order; name, type and creator
// stay as stored (type and creator compare as four_cc values).
struct PdbHeader {
    char name[32] = {};
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t backed_up = 0;
    uint32_t modification_number = 0;
    uint32_t app_info_offset = 0;
    uint32_t sort_info_offset = 0;
    uint32_t type = 0;
    uint32_t creator = 0;
    uint32_t unique_id_seed = 0;
};

// Reads the 72 header bytes at p.
PdbHeader parse_pdb_header(const uint8_t* p);
// Writes the 72 header bytes at p.
void write_pdb_header(const PdbHeader& header, uint8_t* p);

// The opening checks of the read-only reader over a whole file image: at
// least 78 bytes, the table inside the file, every entry offset within it.
bool validate_pdb_image(const uint8_t* data, uint64_t size);

// Seconds since 1970 UTC as the writer stores them.
uint32_t pdb_time_now();

} // namespace quil
