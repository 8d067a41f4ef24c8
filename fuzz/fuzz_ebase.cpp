// Fuzz target: an object database from bytes. The first byte picks the
// form: even, the rest is record 0 of a DUMP database; odd, the rest is a
// whole Palm database file. A database that loads is walked through a
// record set (every row, every cell, the list texts), written again and
// loaded again, which must succeed.
#include "bookfile/open_record_database.h"
#include "bookfile/pdb_reader.h"
#include "core/text/string.h"
#include "database/object_database.h"
#include "database/record_set.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace quil;

std::unique_ptr<RecordDatabase> memory_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DUMP"));
}

void walk(ObjectDatabase& db)
{
    for (int32_t t = db.first_table(); t >= 0; t = db.next_table(t)) {
        Ref<RecordSet> rs = make_counted<RecordSet>(db, uint32_t(t));
        SharedWString text;
        uint32_t sum = 0;
        for (rs->move_first(); rs->current_row() >= 0; rs->move_next()) {
            EntryPosition p = EntryPosition::at_row(rs->current_row());
            rs->key_text(p, text);
            rs->display_text(p, text);
            rs->short_id(p, text);
            sum += uint32_t(rs->icon(p)) + uint32_t(rs->ordinal(p));
            const DbTable& table = rs->table();
            for (int32_t c = table.first_column(); c >= 0; c = table.next_column(c)) {
                sum += table.is_null(rs->current_row(), c);
                sum += table.get_int(rs->current_row(), c);
                sum += table.get_text(rs->current_row(), c).length();
            }
        }
        rs->move_last();
        rs->move_previous();
        (void)sum;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool whole_file = data[0] & 1;
    ++data;
    --size;
    std::unique_ptr<RecordDatabase> source;
    if (whole_file) {
        auto reader = std::make_unique<PdbReader>();
        if (!reader->open_memory(data, size))
            return 0;
        source = std::move(reader);
    } else {
        source = memory_database();
        if (!source)
            return 0;
        PdbRecord* view = source->insert_record(0, uint32_t(size));
        if (view) {
            if (size)
                view->write(0, data, uint32_t(size));
            source->release_record(view, true);
        }
    }
    Ref<ObjectDatabase> db;
    int32_t code = ObjectDatabase::open_from(source.get(), db);
    source.reset();
    if (code != 0)
        return 0;
    walk(*db);
    // What was loaded writes and loads again.
    std::unique_ptr<RecordDatabase> copy = memory_database();
    if (copy && db->write_to(copy.get())) {
        Ref<ObjectDatabase> again;
        if (ObjectDatabase::open_from(copy.get(), again) != 0)
            std::abort();
    }
    copy.reset();
    db.reset();
    return 0;
}
