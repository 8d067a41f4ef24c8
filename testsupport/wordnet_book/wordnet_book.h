// The WordNet dictionary (Debian's wordnet-base) written as a book through
// the publisher, its index builder and the e-book writer, in the order the
// source compiler will drive them: every headword with its glosses in the
// text and an entry in the "words" index, the inflected forms of the
// exception lists as inflection groups, the synonyms as the "synonyms"
// key index. Two such books can be merged as the sub-books of a third.
// Shared by the outside check and its benchmark; not product code.
//
//   WordNet w = read_wordnet();
//   BookResult r = write_wordnet_book(w, nullptr, "/tmp/wn.prc", "WordNet");
#pragma once

#include "publish/compiler/ebook_layout.h"
#include "testsupport/dictionary/wordnet_dictionary.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quil::testing_wordnet {

using testing_dictionary::wordnet_folder;

struct WordNet {
    // Every lemma of the four index files, sorted and unique.
    std::vector<std::string> headwords;
    // Each headword's senses (part of speech and gloss), at its place in
    // headwords.
    std::vector<std::vector<std::string>> glosses;
    // The exception lists by base headword: (inflected form, form name).
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> forms;
    // A synonym key and the headwords it shares a sense with.
    std::map<std::string, std::set<std::string>> synonyms;
    // Forms whose base is no headword of the index files.
    uint32_t forms_without_base = 0;
    bool ok = false;
};

WordNet read_wordnet();

using testing_dictionary::read_exception_pairs;

// "&", "<" and ">" escaped (and '"' too for an attribute value).
std::string markup_escaped(const std::string& s, bool attribute);

struct Synset {
    std::vector<std::string> words;
    std::string gloss;
};

// The synsets of one data file ("noun", "verb", "adj", "adv") by offset;
// words lower-cased, without the adjective position markers.
std::unordered_map<uint64_t, Synset> read_synsets(const std::string& name, bool& ok);

struct BookResult {
    bool ok = false;
    std::string why;
    uint32_t headwords = 0;
    uint32_t forms = 0;
    // Forms the inflection rules cannot reach, given keys of their own.
    uint32_t form_keys = 0;
    uint32_t synonym_links = 0;
    uint32_t text_length = 0;
};

// The headwords in only (all when null) with their forms and the synonyms
// among them. compression is the e-book builder's kind.
BookResult write_wordnet_book(const WordNet& w, const std::set<std::string>* only,
    const std::string& path, const std::string& database_name,
    uint16_t compression = COMPRESSION_NONE_KIND);

// A book whose indexes are the merge of the sub-books' (each with its
// database name, in the document index).
BookResult write_merged_book(const std::vector<std::pair<std::string, std::string>>& sub_books,
    const std::string& path, const std::string& database_name);

} // namespace quil::testing_wordnet
