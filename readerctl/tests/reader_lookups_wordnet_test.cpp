// Outside check of the reader's lookups over a dictionary of WordNet lemmas
// with its inflection index and similar-word index: inflected forms from
// WordNet's exception lists and regular endings show their base headword
// first, and misspelt headwords (made here with a fixed seed) show the
// headword among the popup's first six matches.
#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/wordnet_dictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace testing_dictionary;

// The first n matches the lookup shows for the word.
std::vector<IndexPosition> shown(BookDatabase& table, const std::string& word, uint32_t n)
{
    const std::u16string w = testing_dictionary::wide(word);
    PositionList found;
    (void)search_index(table, SharedWString(w.c_str(), uint32_t(w.size())), found);
    std::vector<IndexPosition> out;
    for (uint32_t i = 0; i < found.count() && i < n; ++i)
        out.push_back(found[i]);
    return out;
}

// Whether a headword's entry is among the positions, whatever spelling of
// its key the table kept (lemmas that differ only in ignored characters
// share one entry).
bool among(BookDatabase& table, const std::vector<IndexPosition>& list, const std::string& word)
{
    const std::u16string w = testing_dictionary::wide(word);
    IndexPosition p;
    if (!table.search_key(w.data(), uint32_t(w.size()), p, false))
        return false;
    for (;;) {
        for (const IndexPosition& q : list)
            if (q == p)
                return true;
        if (table.step_if_equal(p, true))
            return false;
    }
}

std::string key_of(BookDatabase& table, const std::vector<IndexPosition>& list)
{
    if (list.empty())
        return "nothing";
    SharedWString key;
    (void)table.key_text(list[0], key);
    return std::string(key.chars(), key.chars() + key.length());
}

// The QWERTY neighbours of a letter.
const std::map<char, std::string>& keyboard()
{
    static const std::map<char, std::string> near = {{'q', "wa"}, {'w', "qes"}, {'e', "wrd"},
        {'r', "etf"}, {'t', "ryg"}, {'y', "tuh"}, {'u', "yij"}, {'i', "uok"}, {'o', "ipl"},
        {'p', "ol"}, {'a', "qsz"}, {'s', "adwx"}, {'d', "sfec"}, {'f', "dgrv"}, {'g', "fhtb"},
        {'h', "gjyn"}, {'j', "hkum"}, {'k', "jli"}, {'l', "ko"}, {'z', "xa"}, {'x', "zcs"},
        {'c', "xvd"}, {'v', "cbf"}, {'b', "vng"}, {'n', "bmh"}, {'m', "nj"}};
    return near;
}

// One typing slip: a letter dropped, doubled, swapped with the next, or
// replaced by a keyboard neighbour.
std::string misspell(const std::string& w, std::mt19937& random)
{
    const uint32_t kind = random() % 4;
    const size_t at = random() % w.size();
    std::string out = w;
    switch (kind) {
    case 0:
        out.erase(at, 1);
        break;
    case 1:
        out.insert(at, 1, w[at]);
        break;
    case 2:
        if (at + 1 < w.size())
            std::swap(out[at], out[at + 1]);
        else
            std::swap(out[at - 1], out[at]);
        break;
    default: {
        const std::string& near = keyboard().at(w[at]);
        out[at] = near[random() % near.size()];
        break;
    }
    }
    return out;
}

bool lower_letters(const std::string& w)
{
    for (char c : w)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

struct WordNetLookups : ::testing::Test {
    static WordNetDictionary* dictionary;
    static std::vector<std::pair<std::string, std::string>>* regular;
    static void SetUpTestSuite()
    {
        dictionary = new WordNetDictionary();
        regular = new std::vector<std::pair<std::string, std::string>>();
        // Every 8th lemma beside every base of an irregular form keeps the
        // sanitizer build quick.
        build_wordnet(*dictionary, 8, regular, true);
    }
    static void TearDownTestSuite()
    {
        delete dictionary;
        delete regular;
    }
};
WordNetDictionary* WordNetLookups::dictionary = nullptr;
std::vector<std::pair<std::string, std::string>>* WordNetLookups::regular = nullptr;

TEST_F(WordNetLookups, InflectedFormsShowTheirBaseFirst)
{
    ASSERT_TRUE(dictionary->data.ok) << "wordnet-base data missing in " << wordnet_folder();
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    const auto& lemmas = dictionary->data.lemmas;
    // A form that is a headword itself rightly shows its own entry first;
    // a form of several bases may show any of them.
    std::map<std::string, std::set<std::string>> bases;
    for (auto& irregular : dictionary->data.irregular)
        if (!lemmas.count(irregular.form))
            bases[irregular.form].insert(irregular.base);
    std::vector<std::string> forms;
    for (auto& [form, base] : bases)
        if (forms.size() < 500)
            forms.push_back(form);
    std::mt19937 random(36);
    std::map<std::string, std::set<std::string>> regular_bases;
    for (auto& [form, base] : *regular)
        if (!lemmas.count(form))
            regular_bases[form].insert(base);
    std::vector<std::string> regular_forms;
    for (auto& [form, base] : regular_bases)
        regular_forms.push_back(form);
    std::shuffle(regular_forms.begin(), regular_forms.end(), random);
    for (const std::string& form : regular_forms) {
        if (forms.size() >= 1000)
            break;
        if (!bases.count(form)) {
            bases[form] = regular_bases[form];
            forms.push_back(form);
        }
    }
    ASSERT_EQ(forms.size(), 1000u);
    uint32_t first = 0, failed = 0;
    for (const std::string& form : forms) {
        const std::vector<IndexPosition> list = shown(table, form, 1);
        bool ok = false;
        for (const std::string& base : bases[form])
            ok |= among(table, list, base);
        if (ok)
            ++first;
        else if (++failed <= 10)
            ADD_FAILURE() << form << " shows " << key_of(table, list);
    }
    std::printf("[ wordnet  ] %u of 1000 inflected forms show their base headword first\n", first);
    EXPECT_EQ(first, 1000u);
}

TEST_F(WordNetLookups, MisspeltHeadwordsShowAmongTheFirstSix)
{
    ASSERT_TRUE(dictionary->data.ok) << "wordnet-base data missing in " << wordnet_folder();
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    const auto& lemmas = dictionary->data.lemmas;
    std::vector<std::string> headwords;
    for (auto& [lemma, pos] : lemmas)
        if (lemma.size() >= 4 && lower_letters(lemma))
            headwords.push_back(lemma);
    std::mt19937 random(36);
    std::shuffle(headwords.begin(), headwords.end(), random);
    uint32_t tried = 0, found = 0;
    for (const std::string& headword : headwords) {
        if (tried == 500)
            break;
        const std::string slip = misspell(headword, random);
        // A slip that makes another headword is no misspelling.
        if (slip == headword || lemmas.count(slip))
            continue;
        ++tried;
        const std::vector<IndexPosition> list = shown(table, slip, LOOKUP_SIMILAR_COUNT);
        if (among(table, list, headword))
            ++found;
        else if (tried - found <= 5)
            std::printf("[ wordnet  ] %s for %s shows %s first\n", slip.c_str(), headword.c_str(),
                key_of(table, list).c_str());
    }
    ASSERT_EQ(tried, 500u);
    std::printf("[ wordnet  ] %u of 500 misspelt headwords among the first six matches (%.1f%%)\n",
        found, 100.0 * found / tried);
    EXPECT_GE(found * 100, tried * 95u);
}

} // namespace
} // namespace quil
