// Picks the implementation for a record-database open: the mapped reader
// first for read-only opens, then the read-write database in memory or on
// file, creating a new database where the flags allow it.
#include "bookfile/open_record_database.h"

#include "bookfile/palm_database_file.h"
#include "bookfile/pdb_reader.h"
#include "core/files/mapped_file.h"
#include "core/files/win32_file.h"

#include <new>

namespace quil {

RecordDatabase* open_record_database(const String& path, uint32_t flags, uint32_t creator,
    uint32_t type, int32_t* code)
{
    int32_t dummy = 0;
    int32_t& result = code ? *code : dummy;
    bool writable = flags & DB_WRITABLE;
    int32_t reader_code = DB_OK;
    if (!writable) {
        auto* mapped = new (std::nothrow) MappedFile();
        auto* reader = mapped ? new (std::nothrow) PdbReader() : nullptr;
        if (!reader) {
            delete mapped;
            result = DB_NO_MEMORY;
            return nullptr;
        }
        if (!mapped->open(path, (flags & ~3u) | FILE_READ, 0)) {
            delete mapped;
            delete reader;
            reader_code = DB_CANNOT_OPEN;
        } else if (reader->open_mapped(mapped)) {
            result = DB_OK;
            return reader;
        } else {
            delete reader; // the reader owns the mapping
            reader_code = DB_INVALID;
        }
        if (reader_code == DB_INVALID && !(flags & 0x04)) {
            result = DB_INVALID;
            return nullptr;
        }
    }
    int mode = writable ? PalmDatabaseFile::MODE_IN_MEMORY : PalmDatabaseFile::MODE_ON_FILE;
    if (flags & DB_MEMORY_ONLY) {
        auto* db = new (std::nothrow) PalmDatabaseFile(nullptr, mode);
        if (!db) {
            result = DB_NO_MEMORY;
            return nullptr;
        }
        db->start_new(creator, type);
        db->set_read_only(!writable);
        db->set_memory_only(true);
        result = DB_OK;
        return db;
    }
    auto* file = new (std::nothrow) Win32File();
    if (!file) {
        result = DB_NO_MEMORY;
        return nullptr;
    }
    if (!file->open(path, flags, 0)) {
        delete file;
        result = DB_CANNOT_OPEN;
        return nullptr;
    }
    auto* db = new (std::nothrow) PalmDatabaseFile(file, mode);
    if (!db) {
        delete file;
        result = DB_NO_MEMORY;
        return nullptr;
    }
    db->set_open_flags(flags);
    // Read-only until it is known to be wanted writable, so that a failed
    // open never saves anything.
    db->set_read_only(true);
    if (!(flags & 0x08)) {
        db->start_new(creator, type);
    } else if (!db->load()) {
        if (flags & (0x04 | 0x10)) {
            db->start_new(creator, type);
        } else {
            delete db;
            result = DB_INVALID;
            return nullptr;
        }
    }
    db->set_read_only(!writable);
    result = DB_OK;
    return db;
}

} // namespace quil
