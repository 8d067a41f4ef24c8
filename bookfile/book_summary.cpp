// A book's summary and title read from record 0 without keeping a reader
// open, and the deletion of a book together with its annotation file.
#include "bookfile/book_summary.h"

#include "bookfile/annotation_store.h"
#include "bookfile/book_file_reader.h"
#include "bookfile/book_navigation_state.h"
#include "core/base/byte_order.h"
#include "core/files/file_utils.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

namespace quil {

// Reads a book's identifying fields from record 0 of an open database, and deletes a book file
// together with its annotation file. Both read functions fill one BookHeaderFields through
// BookHeaderReader::read, then copy out the fields whose pointers are not null, so a failed read
// leaves the caller's outputs untouched. Record 0 is held only inside that read. The two read
// functions return true on failure, while delete_book_files returns true on success.
struct BookHeaderFields {
    int32_t version = 0;
    int32_t type = 0;
    int32_t encoding = CODEPAGE_WINDOWS_1252;
    uint16_t word12 = 0;
    int32_t language_pair = -1;
    SharedWString database_name;
    SharedWString full_name;
};

// Identifies record 0 as opening does and takes the fields the helpers
// hand out; true on failure.
struct BookHeaderReader {
    static bool read(RecordDatabase* database, BookHeaderFields& f)
    {
        if (!database)
            return true;
        PdbRecord* view = database->get_record(0, false);
        if (!view)
            return true;
        // A temporary reader that is not opened on the database: it lends identify and the text
        // decoding, and its fields are read back below.
        BookFileReader reader;
        uint32_t file_type = 0;
        uint32_t creator = 0;
        database->info(nullptr, nullptr, nullptr, &file_type, &creator);
        bool has_header = false;
        uint32_t header_length = 0;
        const uint8_t* d = view->data();
        uint32_t size = view->size();
        bool failed
            = reader.identify(d, size, file_type, creator, &has_header, &header_length) != BOOK_OK;
        if (!failed) {
            // The sum is taken in 64 bits so that it cannot wrap; a field past the end of the
            // record reads as 0.
            auto u32
                = [&](uint32_t at) { return uint64_t(at) + 4 <= size ? read_be32(d + at) : 0u; };
            // The low half of a big-endian 32-bit field: at 40 it reads bytes 42 and 43. A field
            // past the end reads as NO_RECORD.
            auto low16 = [&](uint32_t at) {
                return uint64_t(at) + 4 <= size ? read_be16(d + at + 2) : uint16_t(NO_RECORD);
            };
            f.version = reader.m_file_version;
            f.type = reader.m_book_type;
            // Without the header the encoding stays at code page 1252.
            if (has_header)
                f.encoding = int32_t(u32(28));
            reader.m_text_encoding = f.encoding;
            f.word12 = size >= 14 ? read_be16(d + 12) : 0;
            if (f.version >= 3) {
                uint32_t offset = u32(84);
                uint32_t length = u32(88);
                // An offset of 0 or a range past the record's end leaves the name empty, and the
                // database name takes its place below.
                if (offset != 0 && uint64_t(offset) + length <= size)
                    reader.decode_text(d + offset, length, f.full_name);
                // Low halves 0x0409 and 0x0407 give 0x09 << 8 | 0x07, that is 0x0907.
                if (low16(40) != NO_RECORD)
                    f.language_pair = (low16(96) & 0x3FF) << 8 | (low16(100) & 0x3FF);
            }
        }
        // d and both lambdas point into the record, so nothing may read through them after this.
        database->release_record(view, false);
        if (failed)
            return true;
        const char* bytes = database->name();
        BookFileReader::decode_with(reinterpret_cast<const uint8_t*>(bytes), name_length(bytes),
            CODEPAGE_WINDOWS_1252, f.database_name);
        if (f.full_name.is_empty())
            f.full_name = f.database_name;
        return false;
    }
};

bool read_book_summary(RecordDatabase* database, int32_t* version, int32_t* type, int32_t* encoding,
    SharedWString* name, uint16_t* word12)
{
    BookHeaderFields f;
    if (BookHeaderReader::read(database, f))
        return true;
    if (version)
        *version = f.version;
    if (type)
        *type = f.type;
    if (encoding)
        *encoding = f.encoding;
    if (name)
        *name = f.full_name;
    if (word12)
        *word12 = f.word12;
    return false;
}

bool read_book_title(RecordDatabase* database, int32_t* type, int32_t* encoding,
    int32_t* language_pair, uint16_t* word12, SharedWString* database_name,
    SharedWString* full_name)
{
    BookHeaderFields f;
    if (BookHeaderReader::read(database, f))
        return true;
    if (type)
        *type = f.type;
    if (encoding)
        *encoding = f.encoding;
    if (language_pair)
        *language_pair = f.language_pair;
    if (word12)
        *word12 = f.word12;
    if (database_name)
        *database_name = f.database_name;
    if (full_name)
        *full_name = f.full_name;
    return false;
}

bool delete_book_files(const String& path)
{
    if (path.is_empty() || !path_exists(path))
        return false;
    String annotation;
    // True from resolve_annotation_path means failure; the book is then deleted alone.
    bool has_annotation = !resolve_annotation_path(path, annotation);
    if (!delete_path(path))
        return false;
    // Reached only once the book is gone; a failure here does not change the result.
    if (has_annotation && path_exists(annotation))
        delete_path(annotation);
    return true;
}

} // namespace quil
