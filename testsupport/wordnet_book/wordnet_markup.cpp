// WordNet's nouns and verbs as a dictionary package in the book's markup.
#include "testsupport/wordnet_book/wordnet_markup.h"

#include "core/chars/char_props.h"
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "testsupport/wordnet_book/wordnet_book.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace quil::testing_wordnet {

namespace {

std::string spaced(std::string word)
{
    std::replace(word.begin(), word.end(), '_', ' ');
    return word;
}

// Data file, grammar group and form name of each part of speech.
struct Part {
    // This pointer also serves as the part's identity: read_wordnet_slice compares it with the
    // first two rows to tell nouns and verbs from the rest. Those rows must stay first.
    const char* file;
    const char* group;
    const char* form_name;
};
const Part PARTS[] = {{"noun", "noun", "plural"}, {"verb", "verb", "verb form"},
    {"adj", "adjective", "comparison"}, {"adv", "adverb", "comparison"}};

std::u16string utf16(const std::string& utf8)
{
    // The byte count goes in explicitly, and the result's length is halved because byte_length
    // counts bytes while each UTF-16 unit takes two.
    String s;
    s.assign(utf8.data(), uint32_t(utf8.size()), CODEPAGE_UTF8);
    s.to_utf16();
    return std::u16string(s.wide_data(), s.byte_length() / 2);
}

// Folds one UTF-16 unit at a time. A unit that folds to 0 is left out, so two spellings that
// differ only in such characters give the same key.
std::u16string folded(const std::string& utf8)
{
    std::u16string out;
    for (char16_t c : utf16(utf8)) {
        char16_t f = fold_char(c);
        if (f != 0)
            out += f;
    }
    return out;
}

} // namespace

SliceWords::SliceWords(const WordNetSlice& slice)
{
    for (const SliceEntry& e : slice.entries) {
        m_words.insert(folded(e.lemma));
        for (const auto& [form, name] : e.forms)
            m_words.insert(folded(form));
    }
}

bool SliceWords::owns(const std::string& word) const
{
    // The article is cut only when the apostrophe is the second byte and something follows it:
    // "l'eau" also looks up "eau", while "l'" stays whole. Both spellings are folded before they
    // are compared with the set.
    const std::string without = word.size() > 2 && word[1] == '\'' ? word.substr(2) : word;
    return m_words.count(folded(word)) || m_words.count(folded(without));
}

bool build_dictionary_book(const std::string& package, const std::string& book, std::string& why)
{
    Publisher p;
    if (p.build_package(path_from_utf8(package), path_from_utf8(book), 1, 0, false, true, false,
            nullptr, false, nullptr))
        return true;
    // The reason is written only on failure; after a successful build, why keeps what the caller
    // had in it.
    why = "the package build failed with " + std::to_string(p.status().error());
    return false;
}

std::vector<std::string> american_words()
{
    std::vector<std::string> words;
    std::ifstream list("/usr/share/dict/american-english");
    std::string word;
    // A file that cannot be opened fails the first read, so the loop does not run and the list
    // stays empty.
    while (std::getline(list, word))
        if (!word.empty())
            words.push_back(word);
    return words;
}

// Escapes first and then collapses blanks, so "a <\n  b" becomes "a &lt; b". A run of blanks at
// either end shrinks to one space but is not trimmed.
std::string written_form(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : markup_escaped(text, false)) {
        bool is_blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (is_blank && blank)
            continue;
        out += is_blank ? ' ' : c;
        blank = is_blank;
    }
    return out;
}

// Gathers entries in a map keyed by lemma and part, so a word found in many synsets becomes one
// entry with several glosses. Entries move into the slice only after every wanted part has been
// read; on an earlier return it has none and ok stays false.
WordNetSlice read_wordnet_slice(char letter, bool every_part)
{
    WordNetSlice slice;
    std::map<std::pair<std::string, std::string>, SliceEntry> entries;
    for (const Part& p : PARTS) {
        // Pointers are compared, not text. This works because p refers to an element of PARTS
        // itself.
        if (!every_part && p.file != PARTS[0].file && p.file != PARTS[1].file)
            continue;
        const char* part = p.group;
        const char* form_name = p.form_name;
        bool ok = false;
        std::unordered_map<uint64_t, Synset> synsets = read_synsets(p.file, ok);
        if (!ok || synsets.empty())
            return slice;
        // The data file's order, so that glosses keep their sense order.
        std::vector<uint64_t> offsets;
        // The synsets come in an unordered map, so the offsets are collected and sorted to get a
        // stable order.
        for (const auto& [offset, synset] : synsets)
            offsets.push_back(offset);
        std::sort(offsets.begin(), offsets.end());
        for (uint64_t offset : offsets) {
            const Synset& synset = synsets[offset];
            bool counted = false;
            for (const std::string& word : synset.words) {
                // The test looks at the first byte of the word as read_synsets gives it, which is
                // lower-cased, so a capital letter would match nothing.
                if (word.empty() || (letter != 0 && word[0] != letter))
                    continue;
                SliceEntry& e = entries[{spaced(word), part}];
                e.lemma = spaced(word);
                e.part = part;
                // Two synsets of one lemma can carry the same text; the gloss is then kept once,
                // at its first place.
                if (std::find(e.glosses.begin(), e.glosses.end(), synset.gloss) == e.glosses.end())
                    e.glosses.push_back(synset.gloss);
                // A synset counts once however many of its lemmas match: with 'g', one that holds
                // "gift" and "giving" adds two entries but only 1 to synsets.
                if (!counted)
                    ++slice.synsets;
                counted = true;
            }
        }
        // This has to follow the part's synsets, because a form is attached only to an entry that
        // already exists. Forms of lemmas outside the slice are dropped, and so is a form equal to
        // its base.
        bool read
            = read_exception_pairs(p.file, [&](const std::string& form, const std::string& base) {
                  auto found = entries.find({spaced(base), part});
                  if (found != entries.end() && form != base)
                      found->second.forms.push_back({spaced(form), form_name});
              });
        if (!read)
            return slice;
    }
    // The map's order becomes the entry order: by lemma first, then by the part's name, so "run"
    // as a noun comes before "run" as a verb.
    for (auto& [key, entry] : entries)
        slice.entries.push_back(std::move(entry));
    slice.ok = !slice.entries.empty();
    return slice;
}

// Writes one idx:entry per slice entry, then the package file that names the page in its manifest
// and spine. The inner block closes the HTML stream, so the page is flushed before the package is
// written.
std::string write_dictionary_package(const WordNetSlice& slice, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    {
        std::ofstream html(folder + "/dictionary.html", std::ios::binary);
        html << "<html><head><title>WordNet</title></head><body>\n";
        for (const SliceEntry& e : slice.entries) {
            // The lemma is written twice: as the attribute value, where quotes must be escaped
            // too, and as the visible text, where they may stay.
            html << "<idx:entry name=\"words\"><p><b><idx:orth value=\""
                 << markup_escaped(e.lemma, true) << "\">" << markup_escaped(e.lemma, false);
            if (!e.forms.empty()) {
                html << "<idx:infl>";
                for (const auto& [form, name] : e.forms)
                    html << "<idx:iform name=\"" << name << "\" value=\""
                         << markup_escaped(form, true) << "\"/>";
                html << "</idx:infl>";
            }
            html << "</idx:orth></b> <i><idx:gramgrp>" << e.part << "</idx:gramgrp></i><idx:short>";
            // The short form starts at a tag's end, where the reader's
            // preview takes it up.
            for (size_t i = 0; i < e.glosses.size(); ++i)
                html << (i ? "; " : " ") << markup_escaped(e.glosses[i], false);
            html << "</idx:short></p></idx:entry>\n";
        }
        html << "</body></html>\n";
    }
    const std::string package = folder + "/dictionary.opf";
    std::ofstream opf(package, std::ios::binary);
    opf << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"uid\">"
           "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
           "<dc:Title>WordNet</dc:Title><dc:Language>en</dc:Language></dc-metadata>"
           "<x-metadata><DictionaryInLanguage>en</DictionaryInLanguage>"
           "<DefaultLookupIndex>words</DefaultLookupIndex></x-metadata></metadata>"
           "<manifest><item id=\"d\" href=\"dictionary.html\" media-type=\"text/html\"/>"
           "</manifest><spine><itemref idref=\"d\"/></spine><guide></guide></package>\n";
    return package;
}

} // namespace quil::testing_wordnet
