// Outside check: a slice of WordNet (Debian's wordnet-base: the nouns and
// verbs whose lemmas begin with "g", and those with "m") written as a dictionary package in the
// book's dictionary markup and built like any package. The reader's lookup
// finds every lemma's entry with its glosses, leads every irregular form of
// the exception lists to its base ("went" to "go"), and answers no matching
// entry for every word of wamerican's list that is neither a lemma of the
// slice nor one of its forms. Every case is counted.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "readerctl/reader_lookups.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"
#include "testsupport/wordnet_book/wordnet_book.h"
#include "testsupport/wordnet_book/wordnet_markup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace quil {
namespace {

using namespace testing_wordnet;

std::u16string utf16(const std::string& utf8)
{
    String s;
    s.assign(utf8.data(), uint32_t(utf8.size()), CODEPAGE_UTF8);
    s.to_utf16();
    return std::u16string(s.wide_data(), s.byte_length() / 2);
}

std::string narrow(const SharedWString& s)
{
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i)
        out += char(s.chars()[i] < 0x80 ? s.chars()[i] : '?');
    return out;
}

// The book as the reader opens it: its text and its default lookup index.
struct OpenDictionary {
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    BookDatabase* words = nullptr;
    std::string text;

    explicit OpenDictionary(const std::string& path)
    {
        install_book_index_tables();
        int32_t code = 0;
        db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
        if (!db || reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
            return;
        text = test::served_text(reader);
        words = reader.open_index_by_kind(0, nullptr);
    }
    ~OpenDictionary()
    {
        if (words)
            book_index_tables().release_table(words);
    }
    // What the reader's lookup finds for the word.
    PositionList lookup(const std::string& word)
    {
        const std::u16string w = utf16(word);
        PositionList found;
        (void)search_index(*words, SharedWString(w.c_str(), uint32_t(w.size())), found);
        return found;
    }
    // The entry's text: from its position to the end of its paragraph.
    std::string entry_text(const IndexPosition& p)
    {
        std::vector<uint32_t> at = test::index_tag_values(*words, p, 1);
        if (at.empty() || at[0] >= text.size())
            return std::string();
        size_t end = text.find("</p>", at[0]);
        return text.substr(at[0], end == std::string::npos ? std::string::npos : end - at[0]);
    }
};

// A slice and an irregular form it must lead to its base.
struct SliceCase {
    char letter;
    const char* form;
    const char* base;
};

class WordNetDictionary : public ::testing::TestWithParam<SliceCase> { };

TEST_P(WordNetDictionary, TheReaderFindsEveryLemmaAndFormOfTheSliceAndNothingElse)
{
    const SliceCase& c = GetParam();
    WordNetSlice slice = read_wordnet_slice(c.letter);
    ASSERT_TRUE(slice.ok) << "wordnet-base data missing in " << wordnet_folder();
    const std::filesystem::path root = test::scratch_path("wordnet-dictionary");
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() { std::filesystem::remove_all(p); }
    } cleanup {root};
    const std::string package = write_dictionary_package(slice, (root / "pkg").string());
    const std::string book = (root / "wordnet.prc").string();
    std::string why;
    ASSERT_TRUE(build_dictionary_book(package, book, why)) << why;
    OpenDictionary d(book);
    ASSERT_NE(d.words, nullptr);

    // Every lemma: its entry, with every gloss and its short form, among
    // what the lookup finds.
    uint32_t lemma_cases = 0, lemma_failures = 0;
    for (const SliceEntry& e : slice.entries) {
        ++lemma_cases;
        const std::string head = "<p><b>" + written_form(e.lemma) + "</b> <i>" + e.part + "</i>";
        PositionList found = d.lookup(e.lemma);
        bool held = false;
        for (uint32_t i = 0; i < found.count() && !held; ++i) {
            std::string text = d.entry_text(found[i]);
            held = text.compare(0, head.size(), head) == 0;
            for (const std::string& gloss : e.glosses)
                held = held && text.find(written_form(gloss)) != std::string::npos;
            // Its short form: the glosses, from the group's end tag on.
            std::vector<uint32_t> brief = test::index_tag_values(*d.words, found[i], 6);
            if (brief.empty())
                brief = test::index_tag_values(*d.words, found[i], 8);
            held = held && brief.size() == 2 && brief[0] < d.text.size()
                && d.text.compare(brief[0], 1 + written_form(e.glosses[0]).size(),
                       " " + written_form(e.glosses[0]))
                    == 0;
        }
        if (!held && ++lemma_failures <= 20)
            ADD_FAILURE() << "no entry with its glosses for " << e.lemma << " (" << e.part << ")";
    }

    // Every irregular form leads to its base.
    uint32_t form_cases = 0, form_failures = 0;
    bool named_form = false;
    for (const SliceEntry& e : slice.entries)
        for (const auto& [form, name] : e.forms) {
            ++form_cases;
            PositionList found = d.lookup(form);
            bool leads = false;
            for (uint32_t i = 0; i < found.count() && !leads; ++i) {
                SharedWString key;
                (void)d.words->key_text(found[i], key);
                leads = narrow(key) == e.lemma;
            }
            named_form |= form == c.form && e.lemma == c.base && leads;
            if (!leads && ++form_failures <= 20)
                ADD_FAILURE() << form << " does not lead to " << e.lemma;
        }
    EXPECT_TRUE(named_form) << c.form << " to " << c.base;

    // Every other word of the list finds nothing.
    const std::vector<std::string> list = american_words();
    ASSERT_FALSE(list.empty()) << "wamerican's list missing";
    const SliceWords own(slice);
    uint32_t own_words = 0, other_cases = 0, other_failures = 0;
    for (const std::string& word : list) {
        if (own.owns(word)) {
            ++own_words;
            continue;
        }
        ++other_cases;
        PositionList found = d.lookup(word);
        if (found.count() != 0 && ++other_failures <= 20) {
            SharedWString key;
            (void)d.words->key_text(found[0], key);
            ADD_FAILURE() << word << " finds " << narrow(key) << " instead of no matching entry";
        }
    }
    std::printf("slice %c: %u synsets; %u lemma entries (%u failing), %u forms (%u failing); "
                "word list: %u words, %u the slice's own, %u others (%u failing)\n",
        c.letter, slice.synsets, lemma_cases, lemma_failures, form_cases, form_failures,
        uint32_t(list.size()), own_words, other_cases, other_failures);
    EXPECT_EQ(lemma_failures, 0u);
    EXPECT_EQ(form_failures, 0u);
    EXPECT_EQ(other_failures, 0u);
    EXPECT_GT(other_cases, 90000u);
}

INSTANTIATE_TEST_SUITE_P(Slices, WordNetDictionary,
    ::testing::Values(SliceCase {'g', "went", "go"}, SliceCase {'m', "mice", "mouse"}),
    [](const auto& i) { return std::string(1, i.param.letter); });

} // namespace
} // namespace quil
