// Fuzz target: the input is a book and, after a zero-length record, the
// records of a new index, each record as a two-byte big-endian length and
// its bytes; the first byte chooses a dependent or an independent child
// and which index numbers the new index has. The copy is rewritten; a
// rewrite that fails must leave every record as it was.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "publish/publisher/child_books.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace quil;
using Bytes = std::vector<uint8_t>;

std::vector<Bytes> records_of(RecordDatabase& db)
{
    std::vector<Bytes> out(db.record_count());
    for (uint16_t i = 0; i < db.record_count(); ++i) {
        uint32_t size = 0;
        if (!db.record_size(i, &size))
            std::abort();
        out[i].resize(size);
        if (size && !db.read_bytes(i, 0, size, out[i].data()))
            std::abort();
    }
    return out;
}

void add_records(RecordDatabase& db, const std::vector<Bytes>& records)
{
    for (const Bytes& r : records) {
        PdbRecord* view = db.insert_record(db.record_count(), uint32_t(r.size()));
        if (!view)
            return;
        if (!r.empty())
            (void)view->write(0, r.data(), uint32_t(r.size()));
        db.release_record(view, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t choice = data[0];
    std::vector<Bytes> book, index;
    std::vector<Bytes>* into = &book;
    for (size_t at = 1; at + 2 <= size;) {
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length == 0 && into == &book) {
            into = &index;
            continue;
        }
        length = std::min(length, size - at);
        into->emplace_back(data + at, data + at + length);
        at += length;
        if (into->size() > 2000)
            break;
    }
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    auto fresh = new_memory_database(four_cc("QUIL"), four_cc("TEMP"));
    if (!db || !fresh)
        return 0;
    add_records(*db, book);
    add_records(*fresh, index);
    ChildBookRewrite how;
    if (choice & 1) {
        how.index = fresh.get();
        int32_t count = int32_t(index.size());
        int32_t* slots[] = {&how.records.default_lookup, &how.records.master,
            &how.records.first_secondary, &how.records.document, &how.records.item};
        for (int k = 0; k < 5; ++k)
            if (choice & (2 << k))
                *slots[k] = count ? (k * 7 + choice) % count : -1;
    } else {
        how.parent_title = String(u"Parent Title");
        how.parent_link.assign(size_t(choice >> 1), 'p');
    }
    std::vector<Bytes> before = records_of(*db);
    int32_t code = rewrite_child_book(*db, how);
    if (code != 0 && records_of(*db) != before)
        std::abort();
    if (code != 0 && code != CHILD_ERR_RECORD0 && code != CHILD_ERR_INDEX_RECORDS)
        std::abort();
    return 0;
}
