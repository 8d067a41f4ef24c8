// Fuzz target: merges a sub-book into a book's index builder and builds the
// book's indexes. Input that opens as a Palm database is the sub-book
// itself; any other input damages a small real sub-book (a dictionary with
// a secondary index) at the places it names: three bytes at a time, the
// record, the offset within it and a byte to mix in.
#include "bookfile/open_record_database.h"
#include "bookfile/pdb_reader.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "publish/compiler/index_builder.h"
#include "publish/compiler/subbook_merge.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quil;

const uint8_t* bytes_of(const char* s)
{
    return reinterpret_cast<const uint8_t*>(s);
}

// Builds the undamaged book in memory: index entries first, then the index records, and the header
// record last, since the header stores where the master index landed. Gives null when the
// database, the indexes or the header record can't be made.
std::unique_ptr<RecordDatabase> small_sub_book()
{
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    if (!db)
        return db;
    IndexBuilder b(1252, 9);
    int32_t words = b.main_index(bytes_of("words"), 5);
    int32_t tag = -1;
    int32_t syn = b.secondary_index(bytes_of("syn"), 3, words, &tag);
    const char* heads[] = {"apple", "pear", "plum", "fig", "quince"};
    int32_t entry = -1;
    for (uint32_t i = 0; i < 5; ++i) {
        std::string w(heads[i]);
        uint32_t value = i * 7;
        (void)b.main_writer(words)->add_entry(
            bytes_of(heads[i]), uint32_t(w.size()), false, &value, 257, &entry);
        // The number add_entry gave the headword becomes the value of its "s" form, so "sapple"
        // leads to the entry of "apple".
        uint32_t target = uint32_t(entry);
        int32_t key = -1;
        std::string s = "s" + w;
        (void)b.secondary_writer(syn)->add_entry(
            bytes_of(s.c_str()), uint32_t(s.size()), false, &target, uint32_t(tag), &key);
    }
    IndexBuildRecords records;
    // A nonzero result is a failure here.
    if (b.build(*db, String("", 1252), String("", 1252), records))
        return nullptr;
    // Going in at position 0 moves the index records up by one, which is why the master index
    // number is stored plus one: built as record 3, it is found at 4.
    PdbRecord* head = db->insert_record(0, 96);
    if (!head)
        return nullptr;
    uint8_t zero[96] = {};
    write_u32_be(zero + BOOK_MASTER_INDEX_OFFSET, uint32_t(records.master) + 1);
    write_u32_be(zero + BOOK_FIRST_NON_TEXT_OFFSET, 1);
    (void)head->write(0, zero, sizeof zero);
    db->release_record(head, true);
    return db;
}

// Merges the same sub-book twice under one document entry, so the second pass meets keys the first
// may already have added.
void merge_and_build(RecordDatabase& sub_book)
{
    IndexBuilder book(1252, 9);
    int32_t document = -1;
    (void)book.document_index().add_entry(bytes_of("SUB"), 3, false, nullptr, 0, &document);
    (void)merge_sub_book(sub_book, book, document);
    (void)merge_sub_book(sub_book, book, document);
    auto out = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    IndexBuildRecords records;
    if (out)
        (void)book.build(*out, String("", 1252), String("", 1252), records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image(data, data + size);
    auto pdb = std::make_unique<PdbReader>();
    if (pdb->open_memory(image.data(), image.size())) {
        merge_and_build(*pdb);
        return 0;
    }
    auto sub_book = small_sub_book();
    if (!sub_book)
        return 0;
    // A leftover of one or two bytes is ignored, and at most 64 changes are made: 7 input bytes
    // give two.
    for (size_t i = 0; i + 3 <= size && i < 3 * 64; i += 3) {
        uint16_t record = uint16_t(data[i] % sub_book->record_count());
        PdbRecord* r = sub_book->get_record(record, true);
        if (!r)
            continue;
        // An empty record has no byte to change, and its size would be a zero divisor below.
        if (r->size() > 0) {
            // The factor 7 lets one byte reach offsets up to 1785; in a 96-byte record, 20 gives
            // 140 % 96 = 44.
            uint32_t offset = uint32_t(data[i + 1]) * 7 % r->size();
            uint8_t byte = uint8_t(r->data()[offset] ^ data[i + 2]);
            (void)r->write(offset, &byte, 1);
        }
        sub_book->release_record(r, true);
    }
    merge_and_build(*sub_book);
    return 0;
}
