// WordNet's nouns and verbs (Debian's wordnet-base) written as a dictionary
// package in the book's own dictionary markup: one entry per lemma and part
// of speech with its glosses as the entry's text and short form, "noun" or
// "verb" as its grammar group, and the irregular forms of noun.exc and verb.exc as its
// inflected forms. The package is built by the publisher like any other;
// shared by the outside check and its benchmark. Not product code.
//
//   WordNetSlice s = read_wordnet_slice('g');
//   std::string opf = write_dictionary_package(s, "/tmp/wn");
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quil::testing_wordnet {

struct SliceEntry {
    std::string lemma; // spaces for WordNet's underscores
    std::string part; // "noun", "verb", "adjective" or "adverb"
    std::vector<std::string> glosses;
    // Irregular forms with their form names ("plural", "verb form").
    std::vector<std::pair<std::string, std::string>> forms;
};

struct WordNetSlice {
    std::vector<SliceEntry> entries; // lemma order, nouns before verbs
    uint32_t synsets = 0;
    bool ok = false;
};

// The synsets of data.noun and data.verb (and, with every_part, data.adj
// and data.adv) with a lemma that begins with the letter (any lemma when
// letter is 0), each such lemma an entry of its part of speech.
WordNetSlice read_wordnet_slice(char letter, bool every_part = false);

// The slice as dictionary markup: the package file "dictionary.opf" and its
// one source "dictionary.html" written into folder; the package's path.
// The package names "DictionaryInLanguage" en and "DefaultLookupIndex"
// words, the index every entry names.
std::string write_dictionary_package(const WordNetSlice& slice, const std::string& folder);

// The package built by the publisher into book; false with the reason.
bool build_dictionary_book(const std::string& package, const std::string& book, std::string& why);

// The words of wamerican's list (/usr/share/dict/american-english); empty
// when it is not installed.
std::vector<std::string> american_words();

// The slice's lemmas and irregular forms as the index compares words: each
// character folded as the key collation folds it, those that fold to
// nothing (the apostrophe) dropped.
class SliceWords {
public:
    explicit SliceWords(const WordNetSlice& slice);
    // Whether the lookup of the word may find the slice's entries: the word
    // as it stands, or (as the lookup searches forms) without a one-letter
    // elided article before an apostrophe ("l'eau", "I'm").
    bool owns(const std::string& word) const;

private:
    std::set<std::u16string> m_words;
};

// The text as the markup's writer leaves it: "&", "<" and ">" escaped,
// blanks collapsed to one space.
std::string written_form(const std::string& text);

} // namespace quil::testing_wordnet
