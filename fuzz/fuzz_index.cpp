// Fuzz target: an index table from bytes (records as a 16-bit big-endian
// length and the record bytes, one after another): opens it, reads every
// entry's key, tags, values and the strings they name, and searches keys.
#include "database/book_database.h"
#include "fuzz/fuzz_records_common.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    std::unique_ptr<RecordDatabase> owned = fuzz::memory_record_database(four_cc("DATA"));
    RecordDatabase* db = owned.get();
    if (!db)
        return 0;
    fuzz::append_records(*db, data, size, 0, 64);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    if (!table->open_index(db, 0)) {
        // Any answer will do: the target looks for crashes, hangs and leaks.
        (void)table->open_inflection_table(db, 0);
        IndexEntryReader reader(*table);
        IndexPosition p = table->number_to_position(0);
        uint32_t values[16];
        for (int n = 0; n < 2000 && !(p == POSITION_INVALID) && !(p == POSITION_NONE); ++n) {
            uint32_t length = 0;
            const uint8_t* key = table->entry_key_bytes(p.record, p.entry, length);
            std::vector<uint8_t> copy(key, key + length);
            SharedWString text;
            table->key_text(p, text);
            IndexPosition found;
            table->find_key(
                copy.data(), uint32_t(copy.size()), found, true, 1252, true, true, false, 0);
            table->step_if_equal(found, true);
            if (!reader.seek(p)) {
                uint32_t byte_length = 0, per_group = 0;
                for (int t = 0; t < 64; ++t) {
                    uint8_t tag = reader.next_tag(byte_length, per_group);
                    if (tag == TAG_END)
                        break;
                    reader.count_groups(byte_length, per_group);
                    if (!reader.read_values(values, 4, true)) {
                        SharedWString s;
                        table->string_text(values[0], s, true);
                    }
                }
                reader.find_value_run(3, 6, values, 16, -1);
                IndexPosition q = p;
                reader.follow_redirect(q);
            }
            table->tag_group_count(5, p);
            if (table->move_position(p, 1) != 0)
                break;
        }
        IndexPosition q;
        table->search_key(u"abc", 3, q, true);
        table->search_prefix(u"a", 1, q);
    }
    table.reset();
    return 0;
}
