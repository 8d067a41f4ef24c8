// A dictionary table built by the index writer from a word list (with or
// without the similar-word index and word rules) and opened for reading,
// plus readers for the similar-word index behind it.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "testsupport/dictionary/table_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil::test {

// Writes a word list through TableWriter into a database in memory and opens the result again with
// BookDatabase, so tests read real written records. The Dictionary constructor does both steps
// and, when the header says tables follow, opens the next table in the same database as the
// similar-word index. number_of converts a word to the table's own form before searching, while
// the similar-word readers search with the raw key bytes. Check built before using the tables,
// since a failed write leaves them unopened.
inline const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

struct Dictionary {
    std::unique_ptr<RecordDatabase> db;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    Ref<BookDatabase> similar;
    bool built = false;

    Dictionary(const std::vector<std::string>& words, bool similar_words, bool word_rules,
        int32_t code_page = 1252, int32_t language = 0x409)
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        TableWriter writer(code_page, language);
        if (similar_words || word_rules) {
            EXPECT_FALSE(writer.enable_similar_words(similar_words, word_rules));
        }
        for (const std::string& w : words)
            EXPECT_FALSE(writer.add_entry(u8(w), uint32_t(w.size()), false, nullptr, 0, nullptr))
                << w;
        int32_t header = writer.write(*db);
        EXPECT_GE(header, 0) << writer.status().error();
        if (header < 0)
            return;
        EXPECT_FALSE(table->open_index(db.get(), header));
        if (table->header().following_tables) {
            similar = Ref<BookDatabase>::adopt(new BookDatabase());
            // The next table starts after this header and the records it counts: header 0,
            // entry_count 3 and string_records 1 give record 5.
            uint32_t next = uint32_t(header) + table->header().entry_count
                + table->header().string_records + 1;
            EXPECT_FALSE(similar->open_index(db.get(), int32_t(next)));
        }
        built = true;
    }
    ~Dictionary()
    {
        // The tables were opened on db, so they are released while it still exists.
        table.reset();
        if (similar)
            similar.reset();
    }

    std::string key_of(int32_t number)
    {
        IndexPosition p = table->number_to_position(number);
        uint32_t length = 0;
        const uint8_t* key = table->entry_key_bytes(p.record, p.entry, length);
        // A null key becomes an empty string, so a caller cannot tell a missing key from an empty
        // one.
        return key ? std::string(reinterpret_cast<const char*>(key), length) : std::string();
    }
    int32_t number_of(const std::string& word)
    {
        IndexPosition p;
        std::vector<uint8_t> form = table->to_table_form(u8(word), uint32_t(word.size()), 1252);
        if (!table->find_key(form.data(), uint32_t(form.size()), p, true, 0, true, true, false, 0))
            return -1;
        return table->position_to_number(p);
    }
};

// The values of a tag of the similar-word index entry with that key; false
// when the key or the tag is absent.
inline bool similar_values(
    BookDatabase& similar, const std::string& key, uint8_t tag, std::vector<uint32_t>& out)
{
    // Failed lookups leave out empty, but a failing read_values leaves it sized to n.
    out.clear();
    IndexPosition p;
    if (!similar.find_key(u8(key), uint32_t(key.size()), p, false, 0, true, true, true, 0))
        return false;
    IndexEntryReader reader(similar);
    uint32_t length = 0, per_group = 0;
    // The reader calls return true on failure, and a tag with no data counts as absent.
    if (reader.seek(p) || reader.find_tag(tag, length, per_group) || length == 0)
        return false;
    // Three groups of two values make n 6.
    uint32_t n = reader.count_groups(length, per_group) * per_group;
    out.resize(n);
    return !reader.read_values(out.data(), n, true);
}

inline bool similar_has_key(BookDatabase& similar, const std::string& key)
{
    IndexPosition p;
    return similar.find_key(u8(key), uint32_t(key.size()), p, false, 0, true, true, true, 0);
}

} // namespace quil::test
