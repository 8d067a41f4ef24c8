// The one operation through which every subsystem opens a record-oriented
// file: the read-only reader over a mapping when the file need not be
// written, else the read-write database, which also creates new files.
#pragma once

#include "bookfile/record_database.h"

#include <cstdint>

namespace quil {

class String;

// Open codes.
constexpr int32_t DB_OK = 0;
constexpr int32_t DB_INVALID = 8;   // not a valid Palm database, or records unreadable
constexpr int32_t DB_NO_MEMORY = 10;
constexpr int32_t DB_CANNOT_OPEN = 12;

// Factory flag bits beyond the file-open flags.
constexpr uint32_t DB_WRITABLE = 0x02;
constexpr uint32_t DB_MEMORY_ONLY = 0x80;

// A new database or null; code (when not null) as above. creator and type
// are written into a database that is created.
RecordDatabase* open_record_database(const String& path, uint32_t flags, uint32_t creator,
    uint32_t type, int32_t* code);

} // namespace quil
