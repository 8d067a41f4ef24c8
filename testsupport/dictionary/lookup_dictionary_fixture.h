// Dictionary books for the tests of the reader's lookups and the lookup
// popup, in the lookups' index tags, and what they share: paths as UTF-16.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/entry_display.h"
#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil::test {

inline SharedWString wide_path(const std::string& p)
{
    const std::u16string w(p.begin(), p.end());
    return SharedWString(w.c_str(), uint32_t(w.size()));
}

// A dictionary book titled title: headwords "bank" (twice, a noun and a
// verb: grammar groups of tag 40 named by the key table "gram", and
// more_banks entries more without groups), "bat", "cat" (a cross reference
// to "bat") and "dog", each with a place in the text.
inline Bytes lookup_dictionary(const std::string& title, uint32_t more_banks = 0)
{
    BookBuilder builder;
    builder.spec.full_name = title;
    builder.text = "<html><body><p>bank</p><p>bat</p><p>dog</p></body></html>";
    std::unique_ptr<RecordDatabase> db = book_records(builder);
    const uint32_t base = db->record_count();
    IndexWriter words, gram, naming;
    words.w.set_name(String("words", 1252));
    gram.w.set_name(String("gram", 1252));
    gram.add("noun", {});
    gram.add("verb", {});
    // Grammar codes are plain numbers (the writer takes tags from 37 on
    // for cross references otherwise).
    const uint32_t noun = 0, verb_code = 1;
    const int32_t bank = words.add("bank", {{one(1), {0}}});
    EXPECT_FALSE(words.w.add_number_values(bank, &noun, one(ENTRY_TAG_GRAMMAR)));
    // A second entry of the same key.
    int32_t verb = -1;
    EXPECT_FALSE(
        words.w.add_entry(reinterpret_cast<const uint8_t*>("bank"), 4, true, nullptr, 0, &verb));
    const uint32_t verb_place = 5;
    EXPECT_FALSE(words.w.add_values(verb, &verb_place, one(1)));
    EXPECT_FALSE(words.w.add_number_values(verb, &verb_code, one(ENTRY_TAG_GRAMMAR)));
    for (uint32_t k = 0; k < more_banks; ++k) {
        int32_t extra = -1;
        EXPECT_FALSE(words.w.add_entry(
            reinterpret_cast<const uint8_t*>("bank"), 4, true, nullptr, 0, &extra));
        EXPECT_FALSE(words.w.add_values(extra, &verb_place, one(1)));
    }
    const int32_t bat = words.add("bat", {{one(1), {10}}});
    EXPECT_FALSE(words.w.add_number_values(bat, &noun, one(ENTRY_TAG_GRAMMAR)));
    words.add("cat", {{one(ENTRY_TAG_REDIRECT), {uint32_t(bat)}}});
    words.add("dog", {{one(1), {20}}});
    const int32_t words_header = words.w.write(*db);
    const int32_t gram_header = gram.w.write(*db);
    naming.add("gram", {{one(1), {uint32_t(gram_header) - base}}});
    naming.add("words",
        {{one(1), {uint32_t(words_header) - base}}, {one(2), {uint32_t(gram_header) - base}}});
    const int32_t naming_header = naming.w.write(*db);
    patch32(*db, 0, 80, base);
    patch32(*db, 0, 40, uint32_t(words_header));
    patch32(*db, 0, 48, uint32_t(naming_header));
    return book_image(*db);
}

// A dictionary of index language 17 titled title whose lookup-key table
// "keys" (the book's kind 9 table) leads to its headwords, as the index
// compiler writes one: each key entry names a headword entry under the
// link tag 37, and the naming table's entry for "keys" says so. Headwords
// "ki" (energy, read "KI"), "river" and "skin" (nouns), "tree" (read
// "MOKU") and "wood" (a cross reference to "tree"); lookup keys "kawa" for
// river and skin, "ki" for ki and tree, "moku" for tree, "hayashi" for wood.
constexpr uint16_t LOOKUP_KEY_LANGUAGE = 0x411;
constexpr uint32_t LOOKUP_KEY_LINK = 256 + 37;
constexpr uint32_t RECORD0_LOOKUP_KEYS = 76;

// Without reading_field the naming table names no field after the
// lookup-key table, and the two templates show the headword alone, in angle
// brackets.
inline Bytes lookup_key_dictionary(const std::string& title, bool reading_field = true)
{
    BookBuilder builder;
    builder.spec.full_name = title;
    builder.text = "<html><body><p>ki</p><p>river</p><p>skin</p><p>tree</p></body></html>";
    std::unique_ptr<RecordDatabase> db = book_records(builder);
    const uint32_t base = db->record_count();
    IndexWriter words(LOOKUP_KEY_LANGUAGE), gram(LOOKUP_KEY_LANGUAGE), keys(LOOKUP_KEY_LANGUAGE),
        naming;
    words.w.set_name(String("words", 1252));
    gram.w.set_name(String("gram", 1252));
    keys.w.set_name(String("keys", 1252));
    gram.add("noun", {});
    const uint32_t noun = 0;
    const int32_t ki = words.add("ki", {{one(1), {0}}});
    const int32_t river = words.add("river", {{one(1), {10}}});
    const int32_t skin = words.add("skin", {{one(1), {20}}});
    const int32_t tree = words.add("tree", {{one(1), {30}}});
    const int32_t wood = words.add("wood", {{one(ENTRY_TAG_REDIRECT), {uint32_t(tree)}}});
    for (int32_t entry : {river, skin})
        EXPECT_FALSE(words.w.add_number_values(entry, &noun, one(ENTRY_TAG_GRAMMAR)));
    // "ki" and "tree" show their readings (a text column of tag 9 that the
    // naming table names after the lookup-key table) in display templates.
    auto pool = [&](const char* text) {
        return uint32_t(words.w.add_pool_data_text(String(text, 1252)));
    };
    for (auto [entry, reading] : {std::pair {ki, "KI"}, std::pair {tree, "MOKU"}}) {
        const uint32_t shown = pool(reading_field ? "orth' / 'keys" : "'<'orth'>'"),
                       read = pool(reading);
        EXPECT_FALSE(words.w.add_values(entry, &shown, one(5)));
        EXPECT_FALSE(words.w.add_values(entry, &read, one(9)));
    }
    // One key entry per headword it reads, as the compiler adds them.
    const std::pair<const char*, int32_t> readings[] = {{"kawa", river}, {"kawa", skin}, {"ki", ki},
        {"ki", tree}, {"moku", tree}, {"hayashi", wood}};
    for (auto [key, headword] : readings) {
        int32_t entry = -1;
        EXPECT_FALSE(keys.w.add_entry(reinterpret_cast<const uint8_t*>(key),
            uint32_t(std::strlen(key)), true, nullptr, 0, &entry));
        const uint32_t target = uint32_t(headword);
        EXPECT_FALSE(keys.w.add_values(entry, &target, LOOKUP_KEY_LINK));
    }
    EXPECT_FALSE(keys.w.resolve_cross_references(LOOKUP_KEY_LINK, words.w, true, true, false));
    const int32_t words_header = words.w.write(*db);
    const int32_t gram_header = gram.w.write(*db);
    const int32_t keys_header = keys.w.write(*db);
    naming.add("gram", {{one(1), {uint32_t(gram_header) - base}}});
    const uint32_t reading_column = 9 | FIELD_TEXT << 8 | FIELD_TEXT_STRING << 16;
    const int32_t key_entry = naming.add("keys",
        {{one(2), {uint32_t(keys_header) - base}},
            {pair(6), {uint32_t(words_header) - base, LOOKUP_KEY_LINK & 0xFF}}});
    const uint32_t reading[] = {reading_column, uint32_t(words_header) - base, 9};
    if (reading_field) {
        EXPECT_FALSE(naming.w.add_values(key_entry, reading, 3 * 256 + 11));
    }
    naming.add("words",
        {{one(1), {uint32_t(words_header) - base}}, {one(2), {uint32_t(gram_header) - base}}});
    const int32_t naming_header = naming.w.write(*db);
    patch32(*db, 0, 80, base);
    patch32(*db, 0, 40, uint32_t(words_header));
    patch32(*db, 0, 48, uint32_t(naming_header));
    patch32(*db, 0, RECORD0_LOOKUP_KEYS, uint32_t(keys_header));
    return book_image(*db);
}

} // namespace quil::test
