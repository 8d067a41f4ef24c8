// Outside check: a dictionary of WordNet lemmas whose inflection index the
// writer made from WordNet's exception lists and regular English endings.
// Every irregular form must look up to its base, and regular forms to theirs.
#include "testsupport/dictionary/wordnet_suite.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace quil {
namespace {

using namespace testing_dictionary;

bool finds(BookDatabase& table, const std::string& form, const std::string& base)
{
    return lookup_leads_to(table, form, base);
}

struct WordNet : WordNetSuite<WordNet> { };

TEST_F(WordNet, EveryIrregularFormFindsItsBase)
{
    ASSERT_TRUE(dictionary->data.ok) << "wordnet-base data missing in " << wordnet_folder();
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    EXPECT_EQ(table.inflection_kind(), 2);
    ASSERT_GT(dictionary->data.irregular.size(), 5000u);
    uint32_t failed = 0;
    for (auto& irregular : dictionary->data.irregular) {
        if (!finds(table, irregular.form, irregular.base)) {
            if (++failed <= 20)
                ADD_FAILURE() << irregular.form << " -> " << irregular.base;
        }
    }
    EXPECT_EQ(failed, 0u) << "of " << dictionary->data.irregular.size();
    // Only forms whose change lies too far inside them need keys of their own.
    EXPECT_LT(dictionary->redirects, 100u);
    std::printf(
        "[ wordnet  ] %u headwords, %u forms, %u irregular, %u forms with keys of their own\n",
        dictionary->headwords, dictionary->forms, uint32_t(dictionary->data.irregular.size()),
        dictionary->redirects);
    const std::pair<const char*, const char*> named[] = {
        {"went", "go"}, {"mice", "mouse"}, {"better", "good"}, {"geese", "goose"}, {"ran", "run"}};
    for (auto [form, base] : named)
        EXPECT_TRUE(finds(table, form, base)) << form;
}

TEST_F(WordNet, RegularFormsFindTheirBase)
{
    ASSERT_TRUE(dictionary->ok);
    BookDatabase& table = *dictionary->built.table;
    const std::pair<const char*, const char*> named[]
        = {{"walked", "walk"}, {"boxes", "box"}, {"running", "run"}, {"cities", "city"},
            {"hoping", "hope"}, {"larger", "large"}, {"stopped", "stop"}};
    for (auto [form, base] : named)
        EXPECT_TRUE(finds(table, form, base)) << form;
    uint32_t failed = 0, tried = 0;
    for (size_t i = 0; i < regular->size(); i += 5) {
        ++tried;
        auto& [form, base] = (*regular)[i];
        if (!finds(table, form, base) && ++failed <= 20)
            ADD_FAILURE() << form << " -> " << base;
    }
    EXPECT_EQ(failed, 0u) << "of " << tried;
}

} // namespace
} // namespace quil
