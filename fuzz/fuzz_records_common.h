// Shared by the fuzz targets that build a record database from their input:
// records follow one another as a 16-bit big-endian length and that many
// bytes (the last one cut short where the input ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bookfile/open_record_database.h"
#include "core/text/string.h"

namespace quil::fuzz {

// An empty writable database held in memory only (null when none opens).
inline std::unique_ptr<RecordDatabase> memory_record_database(uint32_t type)
{
    return new_memory_database(four_cc("QUIL"), type);
}

// Appends the records read from data[at] on while the database holds fewer
// than max_records; returns where reading stopped. first_record, when given,
// takes the bytes read for the database's record 0.
inline size_t append_records(RecordDatabase& db, const uint8_t* data, size_t size, size_t at,
    uint16_t max_records, std::vector<uint8_t>* first_record = nullptr)
{
    while (at + 2 <= size && db.record_count() < max_records) {
        uint32_t length = uint32_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = uint32_t(size - at);
        if (first_record && db.record_count() == 0)
            first_record->assign(data + at, data + at + length);
        PdbRecord* r = db.insert_record(db.record_count(), length);
        if (!r)
            break;
        if (length)
            r->write(0, data + at, length);
        db.release_record(r, true);
        at += length;
    }
    return at;
}

} // namespace quil::fuzz
