// File side of PalmDatabaseFile: loading, saving through a temporary file
// renamed over the old one, and record reads in mode 1.
#include "bookfile/palm_database_file.h"

// TEMPORARY stand-in until core/files lands: without files the database
// lives in memory only.
#if __has_include("core/files/win32_file.h")
#define QUIL_HAVE_WIN32_FILE 1
#include "core/files/win32_file.h"
#endif

namespace quil {

#ifndef QUIL_HAVE_WIN32_FILE

PalmDatabaseFile::~PalmDatabaseFile() { free_records(); }
bool PalmDatabaseFile::load() { return false; }
bool PalmDatabaseFile::save() { return false; }
bool PalmDatabaseFile::save_to(Win32File&) { return false; }
bool PalmDatabaseFile::write_image(Win32File&) { return false; }
bool PalmDatabaseFile::file_entry(uint16_t, uint32_t*, uint32_t*, uint32_t*) { return false; }
PdbRecord* PalmDatabaseFile::read_file_record(uint16_t) { return nullptr; }
bool PalmDatabaseFile::read_file_bytes(uint16_t, uint32_t, uint32_t, void*) { return false; }

#endif

} // namespace quil
