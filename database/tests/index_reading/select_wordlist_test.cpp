// Select statements over a dictionary of the system's American word list:
// `like` and `anagram_of` queries return exactly the keys that a reference
// computed here returns (LIKE over collation weights; sorted weights for
// anagrams).
#include "bookfile/open_record_database.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "database/select_language.h"
#include "testsupport/dictionary/search_fixture.h"
#include "testsupport/dictionary/table_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace quil::test;

// LIKE over weight strings: '_' one weight, '%' any run.
bool like_weights(const std::string& key, const std::string& pattern)
{
    // k and p walk key and pattern. star remembers the last '%' and mark the place in the key
    // where its run ends for now. Key "bab" with "%b": the first b matches and uses up the
    // pattern, but the key goes on, so the run grows to "b" and then "ba", and the last b matches.
    size_t k = 0, p = 0, star = std::string::npos, mark = 0;
    while (k < key.size()) {
        if (p < pattern.size() && (pattern[p] == '\x01' || pattern[p] == key[k])) {
            ++k;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '\x02') {
            star = p++;
            mark = k;
        } else if (star != std::string::npos) {
            // Mismatch: go back to just after the last '%' and let its run take one more weight.
            // Earlier '%' signs need no second try, since a longer run there can be made up by the
            // last one.
            p = star + 1;
            k = ++mark;
        } else {
            return false;
        }
    }
    // The key is used up, so what is left of the pattern may only be '%' signs with empty runs:
    // "ab%" matches "ab".
    while (p < pattern.size() && pattern[p] == '\x02')
        ++p;
    return p == pattern.size();
}

TEST(SelectWordList, LikeAndAnagramAgreeWithReference)
{
    std::ifstream in("/usr/share/dict/american-english");
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        // Latin-1 words only (the list is UTF-8); one in three keeps the test quick.
        std::string w;
        // Drops empty lines and lines of 40 bytes or more; the length is counted in UTF-8 bytes,
        // before conversion.
        bool ok = !line.empty() && line.size() < 40;
        for (size_t i = 0; ok && i < line.size(); ++i) {
            uint8_t c = uint8_t(line[i]);
            if (c < 0x80) {
                w += char(c);
            } else if ((c == 0xC3 || c == 0xC2) && i + 1 < line.size()) {
                // Joins the low two bits of the lead byte with six bits of the next: C3 A9 gives
                // 0xC0 | 0x29 = 0xE9. The ++i also consumes the second byte, which the condition
                // above has checked to exist.
                w += char(((c & 0x03) << 6) | (uint8_t(line[++i]) & 0x3F));
            } else {
                ok = false;
            }
        }
        if (ok)
            words.push_back(w);
    }
    // A missing file leaves the list empty without any error from the stream, so the size check is
    // what reports it.
    if (words.size() < 1000)
        GTEST_FAIL() << "the American word list is missing (wamerican; scripts/install-deps.sh)";
    std::vector<std::string> sample;
    for (size_t i = 0; i < words.size(); i += 3)
        sample.push_back(words[i]);

    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::TableWriter writer(1252, 0x409);
    for (const std::string& w : sample)
        ASSERT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(w.data()),
            uint32_t(w.size()), false, nullptr, 0, nullptr));
    ASSERT_GE(writer.write(*db), 0);
    Ref<SearchDocument> doc = Ref<SearchDocument>::adopt(new SearchDocument());
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), 0));
    // Gives the table the name that `from words` looks up; the document must also hold it before
    // the first query runs.
    table->set_parameters(wtext("table=words"));
    doc->add_data_source(table.get());
    // Borrowed from the table, so it may only be used until table is released at the end.
    const uint8_t* weights = table->collation().collation_table;
    ASSERT_NE(weights, nullptr);

    // The keys as the table holds them, with their weight strings; keys that
    // hold weight-0 characters are left out of the comparison.
    int32_t total = int32_t(table->header().total_entries);
    std::vector<std::string> weight_keys(static_cast<size_t>(total));
    std::vector<bool> compared(static_cast<size_t>(total), true);
    for (int32_t n = 0; n < total; ++n) {
        // An entry number becomes a record and an entry within it, which is how the key bytes are
        // addressed.
        IndexPosition p = table->number_to_position(n);
        uint32_t length = 0;
        const uint8_t* key = table->entry_key_bytes(p.record, p.entry, length);
        ASSERT_NE(key, nullptr);
        for (uint32_t i = 0; i < length; ++i) {
            // Marks the entry instead of removing it, so that indexes into both vectors stay equal
            // to entry numbers.
            if (weights[key[i]] == 0)
                compared[size_t(n)] = false;
            else
                weight_keys[size_t(n)] += char(weights[key[i]]);
        }
    }
    auto weight_pattern = [&](const std::string& p) {
        std::string out;
        // The cast is needed because char may be signed, and a letter above 0x7F would then give a
        // negative index. The markers 1 and 2 keep their meaning only while no letter has one of
        // those weights.
        for (char c : p)
            out += c == '_' ? '\x01' : c == '%' ? '\x02' : char(weights[uint8_t(c)]);
        return out;
    };
    auto run = [&](const std::string& condition) {
        std::u16string q = u16("select * from words where " + condition);
        Ref<SearchResultSet> set;
        // An ASSERT cannot be used in a lambda that returns a value, so a failed query is recorded
        // here and yields an empty list.
        EXPECT_EQ(execute_query(q.data(), uint32_t(q.size()), doc.get(), set), 0) << condition;
        std::vector<int32_t> got;
        if (!set)
            return got;
        for (IndexPosition p = set->first(); !(p == POSITION_INVALID); p = set->next(p)) {
            int32_t n = set->ordinal(p);
            // Leaves out the same entries as the reference does, so both lists cover the same
            // keys.
            if (compared[size_t(n)])
                got.push_back(n);
        }
        set.reset();
        return got;
    };

    const char* patterns[] = {"ab%", "%tion", "c_t", "%qu%e%", "_____", "s%s", "%x%z%", "zy%",
        "%ness", "un%able", "%", "b_r_"};
    size_t likes = 0;
    for (const char* pattern : patterns) {
        std::vector<int32_t> want;
        std::string wp = weight_pattern(pattern);
        // Numbers are collected in ascending order, so the comparison also requires the query to
        // return entries in table order.
        for (int32_t n = 0; n < total; ++n)
            if (compared[size_t(n)] && like_weights(weight_keys[size_t(n)], wp))
                want.push_back(n);
        EXPECT_EQ(run(std::string("orth like '") + pattern + "'"), want) << pattern;
        likes += want.size();
    }
    // "%" alone holds every compared key, and the others add to it.
    EXPECT_GT(likes, size_t(std::count(compared.begin(), compared.end(), true)));
    size_t anagrams = 0;
    for (const char* letters : {"stare", "listen", "tab", "aeginrst"}) {
        std::string sorted = weight_pattern(letters);
        // Sorting makes letter order irrelevant but keeps repeated letters: "tab" and "bat" give
        // the same string, "tabb" does not.
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> want;
        for (int32_t n = 0; n < total; ++n) {
            std::string k = weight_keys[size_t(n)];
            std::sort(k.begin(), k.end());
            if (compared[size_t(n)] && k == sorted)
                want.push_back(n);
        }
        anagrams += want.size();
        EXPECT_EQ(run(std::string("orth anagram_of '") + letters + "'"), want) << letters;
    }
    // Guards against an empty test: if neither side found anything, the comparisons above would
    // still pass.
    EXPECT_GT(anagrams, 3u);
    table.reset();
    doc.reset();
}

} // namespace
} // namespace quil
