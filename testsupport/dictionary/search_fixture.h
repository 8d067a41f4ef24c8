// A small dictionary for the search tests, built by the index writer: the
// word table, a key table whose entries list word numbers (joined to the
// words by a key pair), a table of other words, and a document that hands
// them out by parameter text.
#pragma once

#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/source_list_document.h"
#include "testsupport/ascii_text.h"
#include "testsupport/dictionary/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quil::test {

inline SharedWString wtext(const std::string& s)
{
    return SharedWString::from_bytes(s.data(), uint32_t(s.size()));
}

using SearchDocument = SourceListDocument;

// A table of the record database, opened with its parameter text and handed to the document.
inline Ref<BookDatabase> open_table(
    RecordDatabase& db, PageDocument& doc, int32_t header, const char* parameters)
{
    Ref<BookDatabase> t = Ref<BookDatabase>::adopt(new BookDatabase());
    EXPECT_FALSE(t->open_index(&db, header));
    t->set_parameters(wtext(parameters));
    doc.add_data_source(t.get());
    return t;
}

constexpr uint8_t TAG_POSITION = 1;
constexpr uint8_t TAG_GLOSS = 9; // present on every third word
constexpr uint8_t TAG_WORDS = 70; // key table: the word numbers of a key (a plain tag)

// Words in key order (lower-case ASCII sorts the same in the 1252 weights).
inline std::vector<std::string> fixture_words()
{
    std::vector<std::string> w = {"a", "ab", "abate", "abbey", "abc", "abd", "able", "about", "act",
        "ate", "bat", "bead", "beat", "bee", "beta", "bet", "cat", "cater", "dab", "eat", "eta",
        "it's", "tab", "tea", "teas", "toa", "zeal"};
    for (int i = 0; i < 30; ++i)
        w.push_back("m" + std::string(1, char('a' + i % 26)) + std::to_string(i));
    std::sort(w.begin(), w.end());
    w.erase(std::unique(w.begin(), w.end()), w.end());
    return w;
}

struct SearchTables {
    std::unique_ptr<RecordDatabase> db;
    Ref<SearchDocument> doc = Ref<SearchDocument>::adopt(new SearchDocument());
    Ref<BookDatabase> words;
    Ref<BookDatabase> keys;
    Ref<BookDatabase> others;
    Ref<BookDatabase>
        naming; // stands in for the naming table; null tests name fields through a resolver
    std::vector<std::string> word_list = fixture_words();
    std::map<std::string, std::vector<int32_t>> key_lists;
    std::vector<std::string> other_list = {"abc", "bat", "eat", "mb1", "nope", "tea", "zzz"};

    int32_t number_of(const std::string& w) const
    {
        auto it = std::find(word_list.begin(), word_list.end(), w);
        return it == word_list.end() ? -1 : int32_t(it - word_list.begin());
    }
    bool has_gloss(int32_t n) const { return n % 3 == 0; }

    SearchTables()
    {
        db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
        TableWriter writer(1252, 0x409);
        writer.set_name(String("words", 1252));
        for (size_t i = 0; i < word_list.size(); ++i) {
            const std::string& k = word_list[i];
            int32_t entry = -1;
            uint32_t pos = uint32_t(i * 10);
            EXPECT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(k.data()),
                uint32_t(k.size()), false, &pos, 256 + TAG_POSITION, &entry));
            if (has_gloss(int32_t(i))) {
                uint32_t g = 7;
                EXPECT_FALSE(writer.add_values(entry, &g, 256 + TAG_GLOSS));
            }
        }
        int32_t words_header = writer.write(*db);
        EXPECT_EQ(words_header, 0);

        key_lists["noun"] = {number_of("abbey"), number_of("bat"), number_of("bead"),
            number_of("cat"), number_of("tea"), number_of("zeal")};
        key_lists["verb"] = {number_of("abate"), number_of("act"), number_of("bat"),
            number_of("beat"), number_of("cater"), number_of("eat")};
        key_lists["run"] = {};
        for (int32_t n = 20; n < 40; ++n)
            key_lists["run"].push_back(n);
        key_lists["run"].push_back(45);
        TableWriter key_writer(1252, 0x409);
        key_writer.set_name(String("pos", 1252));
        for (auto& [k, list] : key_lists) {
            std::sort(list.begin(), list.end());
            int32_t entry = -1;
            EXPECT_FALSE(key_writer.add_entry(reinterpret_cast<const uint8_t*>(k.data()),
                uint32_t(k.size()), false, nullptr, 0, &entry));
            for (int32_t n : list) {
                uint32_t v = uint32_t(n);
                EXPECT_FALSE(key_writer.add_values(entry, &v, 256 + TAG_WORDS));
            }
        }
        int32_t keys_header = key_writer.write(*db);
        TableWriter other_writer(1252, 0x409);
        for (const std::string& k : other_list)
            other_writer.add_entry(reinterpret_cast<const uint8_t*>(k.data()), uint32_t(k.size()),
                false, nullptr, 0, nullptr);
        int32_t others_header = other_writer.write(*db);

        words = open(words_header, "table=words");
        keys = open(keys_header, "table=pos");
        others = open(others_header, "table=others");
        naming = open(others_header, "special_table=naming");
        keys->allocate_pairs(1);
        keys->set_pair(0, words->table_number(), TAG_WORDS);
        // The key order of the written table is the order of word_list.
        for (size_t i = 0; i < word_list.size(); ++i) {
            SharedWString t;
            words->key_text(words->number_to_position(int32_t(i)), t);
            EXPECT_EQ(narrow(t), word_list[i]);
        }
    }
    ~SearchTables()
    {
        words.reset();
        keys.reset();
        others.reset();
        naming.reset();
        doc.reset();
    }
    Ref<BookDatabase> open(int32_t header, const char* parameters)
    {
        return open_table(*db, *doc, header, parameters);
    }
};

} // namespace quil::test
