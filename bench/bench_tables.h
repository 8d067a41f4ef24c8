// Set-up shared by the benchmarks over dictionary tables: a benchmark over
// tables that did not build would measure nothing, so set-up stops it.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/base/counted.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "publish/compiler/index_writer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace quil::bench {

[[noreturn]] inline void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

// Writes `count` words of 3 to 11 random letters (the same on every run)
// into `db` as a dictionary index and opens it as the table "words".
inline Ref<BookDatabase> random_word_table(RecordDatabase& db, uint32_t count)
{
    std::mt19937 random(4711);
    IndexRecordWriter writer(1252, 0x409);
    for (uint32_t i = 0; i < count; ++i) {
        std::string w;
        uint32_t n = 3 + random() % 9;
        for (uint32_t j = 0; j < n; ++j)
            w.push_back(char('a' + random() % 26));
        writer.add_entry(reinterpret_cast<const uint8_t*>(w.data()), uint32_t(w.size()), false, &i,
            257, nullptr);
    }
    if (writer.write(db) < 0)
        set_up_failed("index write");
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    if (table->open_index(&db, 0))
        set_up_failed("index open");
    table->set_parameters(SharedWString::from_bytes("table=words", 11));
    return table;
}

} // namespace quil::bench
