// The test fixture of the WordNet lookup tests: one dictionary a suite.
#pragma once

#include "testsupport/dictionary/wordnet_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quil::testing_dictionary {

// A test suite over one WordNet dictionary built once for the suite: every
// 8th lemma beside every base of an irregular form, which keeps the
// sanitizer build quick. Suite is the deriving fixture, so that each suite
// has its own.
template <typename Suite> struct WordNetSuite : ::testing::Test {
    inline static WordNetDictionary* dictionary = nullptr;
    inline static std::vector<std::pair<std::string, std::string>>* regular = nullptr;
    static void SetUpTestSuite()
    {
        dictionary = new WordNetDictionary();
        regular = new std::vector<std::pair<std::string, std::string>>();
        build_wordnet(*dictionary, 8, regular);
    }
    static void TearDownTestSuite()
    {
        delete dictionary;
        delete regular;
    }
};

} // namespace quil::testing_dictionary
