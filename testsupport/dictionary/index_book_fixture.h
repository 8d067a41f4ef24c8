// Small writers for the tests that build books with index tables: an index
// whose entries are added by key with their tag values, tag words of one
// and two values, a record appended, the records of a book before its
// tables, a patch of a 32-bit field of a record (record 0's index fields),
// and a database's records as a book file.
#pragma once

#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "testsupport/book_fixture.h"
#include "testsupport/dictionary/table_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quil::test {

struct IndexWriter {
    explicit IndexWriter(int32_t language = 0x409)
        : w(1252, language)
    {
    }
    TableWriter w;
    int32_t add(
        const char* key, std::initializer_list<std::pair<uint32_t, std::vector<uint32_t>>> tags)
    {
        int32_t entry = -1;
        EXPECT_FALSE(w.add_entry(reinterpret_cast<const uint8_t*>(key), uint32_t(std::strlen(key)),
            false, nullptr, 0, &entry));
        for (auto& [tag_word, values] : tags)
            EXPECT_FALSE(w.add_values(entry, values.data(), tag_word));
        return entry;
    }
};

// An entry of a named table: its key and, by tag, the plain numbers it
// holds.
struct NamedEntry {
    std::string key;
    std::vector<std::pair<uint8_t, std::vector<uint32_t>>> values;
};

// A table of the entries, given in key order, each number a group of its
// own under its tag; its header record.
inline int32_t write_named_table(
    RecordDatabase& db, const char* name, const std::vector<NamedEntry>& entries)
{
    TableWriter writer(1252, 0x409);
    writer.set_name(String(name, 1252));
    for (const NamedEntry& e : entries) {
        int32_t entry = -1;
        EXPECT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(e.key.data()),
            uint32_t(e.key.size()), false, nullptr, 0, &entry));
        for (const auto& [tag, list] : e.values)
            for (uint32_t v : list)
                EXPECT_FALSE(writer.add_number_values(entry, &v, 256 + tag));
    }
    return writer.write(db);
}

// The tag words of a tag with one value and with two values a group.
inline uint32_t one(uint32_t tag)
{
    return 256 + tag;
}
inline uint32_t pair(uint32_t tag)
{
    return 2 * 256 + tag;
}

// Appends a record holding the bytes.
inline void append_record(RecordDatabase& db, const std::vector<uint8_t>& bytes)
{
    PdbRecord* r = db.insert_record(db.record_count(), uint32_t(bytes.size()));
    ASSERT_NE(r, nullptr);
    if (!bytes.empty())
        r->write(0, bytes.data(), uint32_t(bytes.size()));
    db.release_record(r, true);
}

// A database of the book's records but its last (the end record), for
// index tables to be written after them: the first table's header record
// is the database's record count before it is written.
inline std::unique_ptr<RecordDatabase> book_records(const BookBuilder& builder)
{
    PdbImage image = builder.image();
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    for (uint32_t i = 0; i + 1 < image.records.size(); ++i)
        append_record(*db, image.records[i]);
    return db;
}

// The database's records as the bytes of a book file.
inline Bytes book_image(RecordDatabase& db)
{
    PdbImage out;
    for (uint16_t r = 0; r < db.record_count(); ++r) {
        PdbRecord* record = db.get_record(r, false);
        if (!record) {
            ADD_FAILURE() << "record " << r;
            continue;
        }
        out.records.emplace_back(record->data(), record->data() + record->size());
        db.release_record(record, false);
    }
    return out.build();
}

inline void patch32(RecordDatabase& db, uint16_t record, uint32_t offset, uint32_t value)
{
    PdbRecord* r = db.get_record(record, true);
    ASSERT_NE(r, nullptr);
    uint8_t w[4];
    write_u32_be(w, value);
    r->write(offset, w, 4);
    db.release_record(r, true);
}

} // namespace quil::test
