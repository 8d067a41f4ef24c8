// The one operation through which every subsystem opens a record-oriented
// file: the read-only reader over a mapping when the file need not be
// written, else the read-write database, which also creates new files.
#pragma once

#include "bookfile/record_database.h"
#include "core/files/file_open.h"

#include <cstdint>
#include <memory>

namespace quil {

class String;

// Open codes.
constexpr int32_t DB_OK = 0;
constexpr int32_t DB_INVALID = 8; // not a valid Palm database, or records unreadable
constexpr int32_t DB_NO_MEMORY = 10;
constexpr int32_t DB_CANNOT_OPEN = 12;

// The database of the file at path, opened by the flag word: writable when
// it asks for write access. Null when it fails; code (when not null) as
// above. creator and type are written into a database that is created.
std::unique_ptr<RecordDatabase> open_record_database(
    const String& path, FileOpen flags, uint32_t creator, uint32_t type, int32_t* code);

// A new, empty, writable database that lives only in memory: no file is read
// or written for it. Null (code DB_NO_MEMORY) when memory runs out.
std::unique_ptr<RecordDatabase> new_memory_database(
    uint32_t creator, uint32_t type, int32_t* code = nullptr);

} // namespace quil
