// A small dictionary book for the frame tests: headwords "ab" ... "cat" in
// its default table "words", a gloss on "ab" and "bat", a part of speech
// (an entry of the key table "pos") on "abbey" and "cat", and a naming
// table that is also the directory of the tables.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <memory>

namespace quil::test {

// Record 0 fields of the index kinds the book has: the default table, the
// naming table and the base record of the tables.
constexpr uint32_t DICTIONARY_FIELD_KIND0 = 40, DICTIONARY_FIELD_KIND7 = 48,
                   DICTIONARY_FIELD_BASE = 80;
constexpr uint32_t DICTIONARY_TAG_GLOSS = 9, DICTIONARY_TAG_POS = 20;

// field_of_words: the naming entry of "pos" also names it a field of the
// words table (the tag that links them), so that "pos" is a field target
// of the index "words". text_positions: each headword names a place in the
// text (tag 1), as entries that can be opened do.
inline Bytes dictionary_book(bool field_of_words = false, bool text_positions = false)
{
    BookBuilder builder;
    builder.text = "<html><body><p>A dictionary.</p></body></html>";
    std::unique_ptr<RecordDatabase> db = book_records(builder);
    const uint32_t base = db->record_count();

    IndexWriter words, keys, naming;
    words.w.set_name(String("words", 1252));
    const int32_t headwords[] = {
        words.add("ab", {{one(DICTIONARY_TAG_GLOSS), {1}}}),
        words.add("abbey", {{one(DICTIONARY_TAG_POS), {0}}}),
        words.add("able", {}),
        words.add("bat", {{one(DICTIONARY_TAG_GLOSS), {2}}}),
        words.add("cat", {{one(DICTIONARY_TAG_POS), {0}}}),
    };
    for (uint32_t n = 0; text_positions && n < 5; ++n) {
        const uint32_t place = n * 4;
        EXPECT_FALSE(words.w.add_values(headwords[n], &place, one(1)));
    }
    keys.w.set_name(String("pos", 1252));
    keys.add("noun", {});
    const int32_t words_header = words.w.write(*db);
    const int32_t keys_header = keys.w.write(*db);
    // "gloss" a field of the words table, "pos" a key table, and the words
    // table's entry linking that key table to its tag.
    naming.add("gloss", {{3 * 256 + 11, {0, uint32_t(words_header) - base, DICTIONARY_TAG_GLOSS}}});
    if (field_of_words)
        naming.add("pos",
            {{one(1), {uint32_t(keys_header) - base}}, {one(2), {uint32_t(keys_header) - base}},
                {pair(6), {uint32_t(words_header) - base, DICTIONARY_TAG_POS}}});
    else
        naming.add("pos",
            {{one(1), {uint32_t(keys_header) - base}}, {one(2), {uint32_t(keys_header) - base}}});
    naming.add("words",
        {{one(1), {uint32_t(words_header) - base}},
            {pair(7), {uint32_t(keys_header) - base, DICTIONARY_TAG_POS}}});
    const int32_t naming_header = naming.w.write(*db);
    patch32(*db, 0, DICTIONARY_FIELD_BASE, base);
    patch32(*db, 0, DICTIONARY_FIELD_KIND0, uint32_t(words_header));
    patch32(*db, 0, DICTIONARY_FIELD_KIND7, uint32_t(naming_header));
    return book_image(*db);
}

} // namespace quil::test
