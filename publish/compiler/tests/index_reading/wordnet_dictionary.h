// A dictionary of WordNet lemmas (Debian's wordnet-base data): headwords
// from the index files, their irregular forms from the exception lists and
// their regular English forms, all through the inflection index writer.
// Shared by the outside check and the lookup benchmark.
#pragma once

#include "publish/compiler/tests/index_reading/dictionary_fixture.h"

#include <fstream>
#include <set>
#include <sstream>

namespace quil::testing_dictionary {

// Reads lemmas and irregular forms from the WordNet text files, derives regular English forms by
// simple spelling rules and writes everything through a DictionaryBuilder. read_wordnet runs first
// and leaves ok false if a file cannot be opened or a list stays empty. build_wordnet then adds
// all headwords before any form, since a form needs the entry number of its headword. The result
// carries the built dictionary together with counts of headwords, forms and redirects.
inline const char* wordnet_folder() { return "/usr/share/wordnet"; }

// Each base in irregular is also a key of lemmas, because read_wordnet inserts both together.
// build_wordnet relies on this when it looks up the entry of a base.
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

// Accepts 1 to 60 bytes of printable ASCII, space included, so the words need no conversion for
// code page 1252.
inline bool plain_word(const std::string& w)
{
    if (w.empty() || w.size() > 60)
        return false;
    for (unsigned char c : w)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// Lemmas the checks name, kept whatever the sampling.
inline bool named_lemma(const std::string& w)
{
    static const std::set<std::string> named = {"walk", "box", "city", "hope", "large", "stop", "run", "talk"};
    return named.count(w) != 0;
}

// Every lemma (keep_every = 1) or every n-th one beside the exception bases.
inline WordNetData read_wordnet(uint32_t keep_every)
{
    WordNetData data;
    const std::pair<const char*, char> files[] = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}};
    for (auto [name, pos] : files) {
        std::ifstream exc(std::string(wordnet_folder()) + "/" + name + ".exc");
        if (!exc)
            return data;
        std::string line;
        while (std::getline(exc, line)) {
            std::istringstream words(line);
            std::string form, base;
            words >> form;
            // A line holds one form and then one or more bases. The line "axes ax axis" gives two
            // irregular entries, axes for ax and axes for axis.
            while (words >> base)
                if (plain_word(form) && plain_word(base) && form != base) {
                    data.irregular.push_back({form, base, pos});
                    data.lemmas[base].insert(pos);
                }
        }
    }
    uint32_t counter = 0;
    // This pass has to come second: bases from the exception lists are already in lemmas and so
    // escape the sampling.
    for (auto [name, pos] : files) {
        std::ifstream index(std::string(wordnet_folder()) + "/index." + name);
        if (!index)
            return data;
        std::string line;
        while (std::getline(index, line)) {
            // The licence text at the head of the index files is indented, and this skips it.
            if (line.empty() || line[0] == ' ')
                continue;
            std::string lemma = line.substr(0, line.find(' '));
            // The counter runs on over all three files and advances for plain words only. With
            // keep_every 10 the words counted 0, 10 and 20 are kept. A lemma already kept as a
            // noun is also kept as a verb, so its set of parts of speech is complete.
            if (plain_word(lemma) && (counter++ % keep_every == 0 || data.lemmas.count(lemma) || named_lemma(lemma)))
                data.lemmas[lemma].insert(pos);
        }
    }
    data.ok = !data.irregular.empty() && !data.lemmas.empty();
    return data;
}

// Knows lower case only, and y counts as a consonant.
inline bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// A short word ending in consonant, vowel, consonant doubles its last letter.
inline bool doubles(const std::string& w)
{
    // stop has p, o, t from the end and gives stopp; talk fails because l is no vowel; box is
    // excluded by its x.
    size_t n = w.size();
    if (n < 3 || n > 4)
        return false;
    char last = w[n - 1];
    return !is_vowel(last) && last != 'w' && last != 'x' && last != 'y' && is_vowel(w[n - 2]) && !is_vowel(w[n - 3]);
}

// Also serves for the third person of verbs. city gives cities, day gives days, box gives boxes.
// The word must not be empty, since back() is called on it.
inline std::string plural(const std::string& w)
{
    size_t n = w.size();
    if (n >= 2 && w[n - 1] == 'y' && !is_vowel(w[n - 2]))
        return w.substr(0, n - 1) + "ies";
    if (w.back() == 's' || w.back() == 'x' || w.back() == 'z' || (n >= 2 && (w.substr(n - 2) == "ch" || w.substr(n - 2) == "sh")))
        return w + "es";
    return w + "s";
}

// Regular forms of a lemma with their inflection names.
inline std::vector<std::pair<std::string, std::string>> regular_forms(const std::string& w, const std::set<char>& pos)
{
    std::vector<std::pair<std::string, std::string>> forms;
    // Compounds, abbreviations and words with digits get no regular forms. The length check also
    // protects the access to w[n - 2] below.
    if (w.find_first_of("_-. '0123456789") != std::string::npos || w.size() < 2)
        return forms;
    size_t n = w.size();
    bool consonant_y = w[n - 1] == 'y' && !is_vowel(w[n - 2]);
    // Used only in the last branches below, for walked and stopped. Words in e or y are never
    // doubled.
    std::string stem = doubles(w) ? w + w.back() : w;
    if (pos.count('n'))
        forms.push_back({plural(w), "plural"});
    if (pos.count('v')) {
        forms.push_back({plural(w), "third"});
        // hope gives hoped and hoping: the e is kept before d and dropped before ing.
        if (w.back() == 'e') {
            forms.push_back({w + "d", "past"});
            forms.push_back({w.substr(0, n - 1) + "ing", "gerund"});
        } else if (consonant_y) {
            // try gives tried but trying, so the y changes in the past only.
            forms.push_back({w.substr(0, n - 1) + "ied", "past"});
            forms.push_back({w + "ing", "gerund"});
        } else {
            forms.push_back({stem + "ed", "past"});
            forms.push_back({stem + "ing", "gerund"});
        }
    }
    if (pos.count('a')) {
        if (w.back() == 'e') {
            forms.push_back({w + "r", "comparative"});
            forms.push_back({w + "st", "superlative"});
        } else if (consonant_y) {
            forms.push_back({w.substr(0, n - 1) + "ier", "comparative"});
            forms.push_back({w.substr(0, n - 1) + "iest", "superlative"});
        } else {
            forms.push_back({stem + "er", "comparative"});
            forms.push_back({stem + "est", "superlative"});
        }
    }
    return forms;
}

// forms counts calls that add a form, so a word that is both plural and third person counts twice.
struct WordNetDictionary {
    WordNetData data;
    BuiltDictionary built;
    uint32_t headwords = 0;
    uint32_t forms = 0;
    uint32_t redirects = 0;
    bool ok = false;
};

// Builds the dictionary; regular forms are listed in regular (form, base).
inline void build_wordnet(WordNetDictionary& d, uint32_t keep_every,
    std::vector<std::pair<std::string, std::string>>* regular = nullptr)
{
    // Any early return leaves d.ok false. The caller should pass a fresh d, because forms is only
    // counted up here.
    d.data = read_wordnet(keep_every);
    if (!d.data.ok)
        return;
    DictionaryBuilder b(1252, 0x409);
    std::map<std::string, int32_t> entries;
    for (auto& [lemma, pos] : d.data.lemmas) {
        int32_t e = b.add_headword(lemma);
        if (e < 0)
            return;
        entries[lemma] = e;
    }
    d.headwords = uint32_t(entries.size());
    for (auto& [lemma, pos] : d.data.lemmas) {
        for (auto& [form, name] : regular_forms(lemma, pos)) {
            b.add_form(entries[lemma], form, name);
            ++d.forms;
            if (regular)
                regular->push_back({form, lemma});
        }
    }
    for (auto& irregular : d.data.irregular) {
        // operator[] would create entry 0 for an unknown base, but every base is among the lemmas
        // added above.
        b.add_form(entries[irregular.base], irregular.form, "irregular");
        ++d.forms;
    }
    d.ok = b.build(d.built);
    d.redirects = b.redirects();
}

} // namespace quil::testing_dictionary
