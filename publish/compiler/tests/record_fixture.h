// Test-side helpers for writers that fill a record database: an empty one
// in memory and a copy of one record's bytes. Not product code.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil::test {

inline std::unique_ptr<RecordDatabase> memory_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DATA"));
}

inline std::vector<uint8_t> record(RecordDatabase& db, uint16_t i)
{
    PdbRecord* r = db.get_record(i);
    std::vector<uint8_t> bytes(r->data(), r->data() + r->size());
    db.release_record(r, false);
    return bytes;
}

} // namespace quil::test
