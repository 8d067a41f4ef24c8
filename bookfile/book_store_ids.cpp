// The store identifier texts of a book file (metadata items 3, 1 and 2),
// read through the record-database factory.
#include "bookfile/exth_block.h"
#include "bookfile/open_record_database.h"
#include "core/files/file_utils.h"
#include "core/text/code_page.h"

#include <vector>

namespace quil {

namespace {

// An item as UTF-16 text, decoded from the book's encoding; empty when absent.
void item_text(uint32_t type, const uint8_t* data, uint32_t size, int32_t encoding, String& out)
{
    out.assign_utf16(u"");
    uint32_t length = 0;
    const uint8_t* item = find_metadata_item(type, data, size, &length);
    if (!item || length == 0)
        return;
    String value;
    value.assign(item, length, encoding);
    if (value.convert_to(CODEPAGE_UTF16))
        out = value;
}

} // namespace

bool read_book_store_ids(const String& path, String& id3, String& id1, String& id2)
{
    uint32_t size = 0;
    if (!get_file_size(path, size))
        return false;
    int32_t code = 0;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return false;
    uint32_t type = 0;
    uint32_t creator = 0;
    db->info(nullptr, nullptr, nullptr, &type, &creator);
    bool ok = false;
    if (PdbRecord* r0 = db->get_record(0)) {
        int32_t encoding = 0;
        ok = check_book_record0(r0->data(), r0->size(), &creator, &type, &encoding);
        if (ok) {
            item_text(EXTH_STORE_ID_3, r0->data(), r0->size(), encoding, id3);
            item_text(EXTH_STORE_ID_1, r0->data(), r0->size(), encoding, id1);
            item_text(EXTH_STORE_ID_2, r0->data(), r0->size(), encoding, id2);
        }
        db->release_record(r0, false);
    }
    return ok;
}

} // namespace quil
