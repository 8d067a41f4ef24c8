// The e-book test of start-up: type and creator through the record-database
// factory, the full name from record 0 when it lies inside that record.
#include "bookfile/book_identity.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"

#include <cstring>

namespace quil {

// Both functions open the database for shared reading and let the unique_ptr drop it on return.
// The first recognises a book by its type and creator alone, then replaces the short name with a
// better one if record 0 offers it. The second has a BookFileReader open the same database,
// because the key needs the reader's unique number.
bool book_identity(const String& path, String& name)
{
    int32_t code = 0;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return false;
    uint32_t type = 0;
    uint32_t creator = 0;
    db->info(nullptr, nullptr, nullptr, &type, &creator);
    bool quil_book = creator == four_cc("QUIL") && type == four_cc("BOOK");
    bool palmdoc = creator == four_cc("REAd") && type == four_cc("TEXt");
    if (!quil_book && !palmdoc)
        return false;
    const char* field = db->name();
    // The name field can fill all 32 bytes without a zero, so the length is bounded instead of
    // relying on a terminator.
    name.assign(field, uint32_t(strnlen(field, 32)), CODEPAGE_WINDOWS_1252);
    if (quil_book) {
        if (PdbRecord* r0 = db->get_record(0)) {
            const uint8_t* d = r0->data();
            uint32_t size = r0->size();
            // The size test stands first so that the reads at 36 and 20 stay inside the record; 92
            // is where the word at 88 ends.
            if (size > 39 && read_be32(d + 36) > 2 && read_be32(d + 20) > 75 && size >= 92) {
                // Held in 64 bits so the sum cannot wrap: offset 0xFFFFFFFF with length 2 exceeds
                // the size here, but would give 1 in 32 bits.
                uint64_t offset = read_be32(d + 84);
                uint64_t length = read_be32(d + 88);
                // The full name must lie inside record 0.
                if (offset + length <= size && length > 0)
                    name.assign(d + offset, uint32_t(length), int32_t(read_be32(d + 28)));
            }
            db->release_record(r0, false);
        }
    }
    return true;
}

int32_t book_key_text(const String& path, String& out)
{
    constexpr int32_t FAILED = 1;
    if (path.is_empty())
        return FAILED;
    int32_t code = 0;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return FAILED;
    BookFileReader reader;
    if (reader.open(*db, nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) != BOOK_OK)
        return FAILED;
    const char* field = db->name();
    String text;
    text.assign(field, uint32_t(strnlen(field, 32)), CODEPAGE_WINDOWS_1252);
    if (!text.to_utf16())
        return FAILED;
    text.append_char(':');
    text.append_unsigned(uint32_t(reader.unique_id()));
    if (!text.ok())
        return FAILED;
    // A copy takes the selected range only: select what was appended.
    text.select_all();
    out = text;
    return 0;
}

} // namespace quil
