// A book's summary and title read from record 0 without keeping a reader
// open, and the deletion of a book together with its annotation file.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class RecordDatabase;
class String;

// Both true on failure. The name is the full name in the book's encoding,
// else the database name read as code page 1252.
[[nodiscard]] bool read_book_summary(RecordDatabase* database, int32_t* version, int32_t* type,
    int32_t* encoding, SharedWString* name, uint16_t* word12);
// language_pair: (input & 0x3FF) << 8 | (output & 0x3FF) for file version 3
// and later; -1 when the book has no main word index.
[[nodiscard]] bool read_book_title(RecordDatabase* database, int32_t* type, int32_t* encoding,
    int32_t* language_pair, uint16_t* word12, SharedWString* database_name,
    SharedWString* full_name);

// Deletes the book file and then, when it exists, its annotation file. True
// when the book file was deleted.
bool delete_book_files(const String& path);

} // namespace quil
