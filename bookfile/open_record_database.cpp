// Picks the implementation for a record-database open: the mapped reader
// first for read-only opens, then the read-write database on file, creating
// a new database where the flags allow it; and the database of memory only.
#include "bookfile/open_record_database.h"

#include "bookfile/palm_database_file.h"
#include "bookfile/pdb_reader.h"
#include "core/files/mapped_file.h"
#include "core/files/win32_file.h"

#include <new>

namespace quil {

namespace {

// Null when the reader should not be taken: result then holds the code, or
// DB_OK when the read-write database may still try the file.
std::unique_ptr<RecordDatabase> open_mapped_reader(
    const String& path, FileOpen flags, int32_t& result)
{
    std::unique_ptr<MappedFile> mapped(new (std::nothrow) MappedFile());
    std::unique_ptr<PdbReader> reader(mapped ? new (std::nothrow) PdbReader() : nullptr);
    if (!reader) {
        result = DB_NO_MEMORY;
        return nullptr;
    }
    result = DB_OK;
    if (!mapped->open(path, without(flags, FILE_ACCESS) | FILE_READ, 0))
        return nullptr;
    if (reader->open_mapped(std::move(mapped)))
        return reader;
    // Not a database: only an open that may create reads it on demand.
    if (!any_of(flags, FILE_MAY_CREATE))
        result = DB_INVALID;
    return nullptr;
}

} // namespace

std::unique_ptr<RecordDatabase> open_record_database(
    const String& path, FileOpen flags, uint32_t creator, uint32_t type, int32_t* code)
{
    int32_t dummy = 0;
    int32_t& result = code ? *code : dummy;
    bool writable = any_of(flags, FILE_WRITE);
    if (!writable) {
        std::unique_ptr<RecordDatabase> reader = open_mapped_reader(path, flags, result);
        if (reader || result != DB_OK)
            return reader;
    }
    std::unique_ptr<Win32File> file(new (std::nothrow) Win32File());
    if (!file) {
        result = DB_NO_MEMORY;
        return nullptr;
    }
    if (!file->open(path, flags, 0)) {
        result = DB_CANNOT_OPEN;
        return nullptr;
    }
    int mode = writable ? PalmDatabaseFile::MODE_IN_MEMORY : PalmDatabaseFile::MODE_ON_FILE;
    std::unique_ptr<PalmDatabaseFile> db(
        new (std::nothrow) PalmDatabaseFile(std::move(file), mode));
    if (!db) {
        result = DB_NO_MEMORY;
        return nullptr;
    }
    db->set_open_flags(flags);
    // Read-only until it is known to be wanted writable, so that a failed
    // open never saves anything.
    db->set_read_only(true);
    if (!any_of(flags, FILE_KEEPS_CONTENTS)) {
        db->start_new(creator, type);
    } else if (!db->load()) {
        if (!any_of(flags, FILE_MAY_CREATE | FILE_TRUNCATES)) {
            result = DB_INVALID;
            return nullptr;
        }
        db->start_new(creator, type);
    }
    db->set_read_only(!writable);
    result = DB_OK;
    return db;
}

std::unique_ptr<RecordDatabase> new_memory_database(uint32_t creator, uint32_t type, int32_t* code)
{
    std::unique_ptr<PalmDatabaseFile> db(
        new (std::nothrow) PalmDatabaseFile(nullptr, PalmDatabaseFile::MODE_IN_MEMORY));
    if (code)
        *code = db ? DB_OK : DB_NO_MEMORY;
    if (!db)
        return nullptr;
    db->start_new(creator, type);
    db->set_memory_only(true);
    return db;
}

} // namespace quil
