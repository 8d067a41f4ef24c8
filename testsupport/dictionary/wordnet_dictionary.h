// A dictionary of WordNet lemmas (Debian's wordnet-base data): headwords
// from the index files, their irregular forms from the exception lists and
// their regular English forms, all through the inflection index writer.
// Shared by the outside check and the lookup benchmark.
#pragma once

#include "testsupport/dictionary/dictionary_fixture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quil::testing_dictionary {

inline const char* wordnet_folder()
{
    return "/usr/share/wordnet";
}

struct WordNetData {
    // Lemmas by part of speech: 'n', 'v', 'a'.
    std::map<std::string, std::set<char>> lemmas;
    // Irregular form and its base, with the base's part of speech.
    struct Irregular {
        std::string form, base;
        char pos;
    };
    std::vector<Irregular> irregular;
    bool ok = false;
};

// Every lemma (keep_every = 1) or every n-th one beside the exception bases.
WordNetData read_wordnet(uint32_t keep_every);

// Each (inflected form, base) pair of an exception list ("noun", "verb",
// "adj", "adv"); false when the list cannot be read.
bool read_exception_pairs(const std::string& name,
    const std::function<void(const std::string&, const std::string&)>& pair);

// Regular forms of a lemma with their inflection names.
std::vector<std::pair<std::string, std::string>> regular_forms(
    const std::string& w, const std::set<char>& pos);

struct WordNetDictionary {
    WordNetData data;
    BuiltDictionary built;
    uint32_t headwords = 0;
    uint32_t forms = 0;
    uint32_t redirects = 0;
    bool ok = false;
};

// Builds the dictionary; regular forms are listed in regular (form, base).
// With similar_words the headword index carries its similar-word index.
void build_wordnet(WordNetDictionary& d, uint32_t keep_every,
    std::vector<std::pair<std::string, std::string>>* regular = nullptr,
    bool similar_words = false);

} // namespace quil::testing_dictionary
