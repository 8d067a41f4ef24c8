// The WordNet dictionary of the outside check and the lookup benchmark.
#include "testsupport/dictionary/wordnet_dictionary.h"

#include <fstream>
#include <sstream>

namespace quil::testing_dictionary {

namespace {

// Reads WordNet's exception lists and index files into a set of lemmas with their parts of speech,
// then builds a dictionary from them. read_wordnet takes the exception lists first, so that their
// bases are known when the index files are sampled. build_wordnet adds the headwords, then the
// forms regular_forms derives by spelling, then the irregular ones. A step that fails returns
// early and leaves the ok flag false, so callers test that flag.
bool plain_word(const std::string& w)
{
    if (w.empty() || w.size() > 60)
        return false;
    for (unsigned char c : w)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// Lemmas the checks name, kept whatever the sampling.
bool named_lemma(const std::string& w)
{
    static const std::set<std::string> named
        = {"walk", "box", "city", "hope", "large", "stop", "run", "talk"};
    return named.count(w) != 0;
}

bool is_vowel(char c)
{
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// A short word ending in consonant, vowel, consonant doubles its last letter.
bool doubles(const std::string& w)
{
    // "stop" ends in t, o, p and doubles to "stopp", while "walk" has l before its last letter and
    // "box" ends in x, so neither doubles. The lower limit of 3 also keeps w[n - 3] inside the
    // word.
    size_t n = w.size();
    if (n < 3 || n > 4)
        return false;
    char last = w[n - 1];
    return !is_vowel(last) && last != 'w' && last != 'x' && last != 'y' && is_vowel(w[n - 2])
        && !is_vowel(w[n - 3]);
}

// Gives "city" as "cities", "box" as "boxes" and "walk" as "walks". The word must not be empty,
// because back() is read; regular_forms turns away words shorter than two letters before calling
// this.
std::string plural(const std::string& w)
{
    size_t n = w.size();
    if (n >= 2 && w[n - 1] == 'y' && !is_vowel(w[n - 2]))
        return w.substr(0, n - 1) + "ies";
    if (w.back() == 's' || w.back() == 'x' || w.back() == 'z'
        || (n >= 2 && (w.substr(n - 2) == "ch" || w.substr(n - 2) == "sh")))
        return w + "es";
    return w + "s";
}

} // namespace

bool read_exception_pairs(const std::string& name,
    const std::function<void(const std::string&, const std::string&)>& pair)
{
    std::ifstream exc(std::string(wordnet_folder()) + "/" + name + ".exc");
    if (!exc)
        return false;
    std::string line;
    while (std::getline(exc, line)) {
        std::istringstream words(line);
        std::string form, base;
        words >> form;
        // A line holds one form and then one or more bases, and pair runs once for each base. A
        // line without a base makes no call.
        while (words >> base)
            pair(form, base);
    }
    return true;
}

// Every lemma (keep_every = 1) or every n-th one beside the exception bases.
WordNetData read_wordnet(uint32_t keep_every)
{
    WordNetData data;
    const std::pair<const char*, char> files[] = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}};
    for (auto [name, pos] : files) {
        bool read
            = read_exception_pairs(name, [&](const std::string& form, const std::string& base) {
                  if (plain_word(form) && plain_word(base) && form != base) {
                      data.irregular.push_back({form, base, pos});
                      // The base becomes a lemma whatever the sampling, because build_wordnet
                      // looks up its entry by name. A base missing there would silently get entry
                      // number 0 and hang its form on the wrong headword.
                      data.lemmas[base].insert(pos);
                  }
              });
        if (!read)
            return data;
    }
    // The count runs on through the three files, so sampling does not start afresh with each one.
    uint32_t counter = 0;
    for (auto [name, pos] : files) {
        std::ifstream index(std::string(wordnet_folder()) + "/index." + name);
        if (!index)
            return data;
        std::string line;
        while (std::getline(index, line)) {
            // WordNet's index files open with licence lines that begin with a space.
            if (line.empty() || line[0] == ' ')
                continue;
            std::string lemma = line.substr(0, line.find(' '));
            // The counter stands first in the test so that it advances for every plain lemma,
            // including those kept for another reason. With keep_every 8, plain lemmas 0, 8 and 16
            // are taken by count. A lemma kept from an earlier file is also kept here and gains
            // this part of speech. keep_every must not be 0, as it is a divisor.
            if (plain_word(lemma)
                && (counter++ % keep_every == 0 || data.lemmas.count(lemma) || named_lemma(lemma)))
                data.lemmas[lemma].insert(pos);
        }
    }
    data.ok = !data.irregular.empty() && !data.lemmas.empty();
    return data;
}

// Regular forms of a lemma with their inflection names.
std::vector<std::pair<std::string, std::string>> regular_forms(
    const std::string& w, const std::set<char>& pos)
{
    std::vector<std::pair<std::string, std::string>> forms;
    // Compounds, abbreviations and words with digits get no forms. The length test also makes the
    // w[n - 2] below valid.
    if (w.find_first_of("_-. '0123456789") != std::string::npos || w.size() < 2)
        return forms;
    size_t n = w.size();
    bool consonant_y = w[n - 1] == 'y' && !is_vowel(w[n - 2]);
    std::string stem = doubles(w) ? w + w.back() : w;
    if (pos.count('n'))
        forms.push_back({plural(w), "plural"});
    if (pos.count('v')) {
        // The third person follows the same spelling rules as the plural, as in "box" and "boxes".
        forms.push_back({plural(w), "third"});
        if (w.back() == 'e') {
            forms.push_back({w + "d", "past"});
            forms.push_back({w.substr(0, n - 1) + "ing", "gerund"});
        } else if (consonant_y) {
            forms.push_back({w.substr(0, n - 1) + "ied", "past"});
            // The y changes before "ed" but stays before "ing": "carry" gives "carried" and
            // "carrying".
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

// Builds the dictionary; regular forms are listed in regular (form, base).
void build_wordnet(WordNetDictionary& d, uint32_t keep_every,
    std::vector<std::pair<std::string, std::string>>* regular, bool similar_words)
{
    d.data = read_wordnet(keep_every);
    if (!d.data.ok)
        return;
    DictionaryBuilder b(1252, 0x409);
    // enable_similar_words returns true on failure, and the return leaves d.ok false.
    if (similar_words && b.writer().enable_similar_words(true, true))
        return;
    std::map<std::string, int32_t> entries;
    // Headwords all go in before the first form, so every lemma has its entry number when the form
    // loops look it up.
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
            // This counts calls, not distinct forms: "walk" as noun and verb gives "walks" twice,
            // and both are counted.
            ++d.forms;
            if (regular)
                regular->push_back({form, lemma});
        }
    }
    for (auto& irregular : d.data.irregular) {
        // read_wordnet put each of these bases into the lemmas, so the lookup finds a real entry.
        // These forms are not listed in regular.
        b.add_form(entries[irregular.base], irregular.form, "irregular");
        ++d.forms;
    }
    d.ok = b.build(d.built);
    d.redirects = b.redirects();
}

} // namespace quil::testing_dictionary
