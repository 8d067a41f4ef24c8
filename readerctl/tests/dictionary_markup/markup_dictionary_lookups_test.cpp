// The reader's lookups, popup and all, over a dictionary built from
// dictionary markup: the WordNet slice of "g" (Debian's wordnet-base) as a
// package built by the publisher (from testsupport). A lemma shows its
// entry's short form with its gloss, or lists its parts of speech; an
// irregular form shows its base; a word of wamerican's list the slice lacks
// shows "no matching entry". Every case met is counted.
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "readerctl/reader_lookups.h"
#include "readerctl/tests/lookup_shelf_fixture.h"
#include "resources/string_ids.h"
#include "testsupport/wordnet_book/wordnet_markup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace testing_wordnet;

// The texts of the popups the lookups show.
class PopupTexts : public LookupSurface {
public:
    void show_lookup_popup(std::unique_ptr<PopupList> popup, const Point&) override
    {
        std::u16string all;
        std::u16string first;
        std::vector<std::u16string> shown;
        RichTextList& list = popup->list();
        for (uint32_t i = 0; i < list.run_count(); ++i) {
            std::u16string run = utf16_of(list.run(i).text);
            if (i == 0)
                first = run;
            all += run;
            all += u'\n';
            shown.push_back(std::move(run));
        }
        firsts.push_back(first);
        texts.push_back(all);
        runs.push_back(std::move(shown));
    }
    void flash_string(uint32_t id) override { flashes.push_back(id); }
    void add_search_history(const SharedWString&, int32_t, int32_t) override { }

    std::vector<std::u16string> firsts, texts;
    std::vector<std::vector<std::u16string>> runs; // each popup's runs
    std::vector<uint32_t> flashes;
};

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The slice built as a package into a book on a shelf of its own, and the
// reader's lookups over it, showing their popups on a recording surface.
struct SliceLookups {
    // With markup, the package's source is that text instead of the slice's.
    explicit SliceLookups(const WordNetSlice& slice, const std::string& markup = "")
    {
        const std::string package = write_dictionary_package(slice, folder.path("pkg"));
        if (!markup.empty())
            std::ofstream(folder.path("pkg") + "/dictionary.html", std::ios::binary) << markup;
        const std::string book = folder.path("dictionary.prc");
        built = build_dictionary_book(package, book, why);
        // Dated an hour back, as a library's dictionary is: the lookups
        // keep a dictionary open from one lookup to the next only once its
        // file has been left alone for a while.
        std::error_code ec;
        std::filesystem::last_write_time(
            book, std::filesystem::last_write_time(book, ec) - std::chrono::hours(1), ec);
        shelf.list.push_back({test::wide_path(book), 9, 9});
    }
    bool look_up(const std::u16string& word)
    {
        return lookups.look_up(SharedWString(word.c_str(), uint32_t(word.size())), {5, 5},
            SharedWString(), 0x409, RC_LOOKUP);
    }

    test::BookFolder folder;
    std::string why;
    bool built = false;
    test::FrameRig rig;
    PopupTexts surface;
    test::Shelf shelf;
    ReaderLookups lookups {*rig.frame, surface, &shelf, LANGUAGE_ENGLISH};
};

TEST(MarkupDictionaryLookups, LemmasShowTheirEntriesFormsTheirBasesOtherWordsNoMatchingEntry)
{
    install_book_index_tables();
    test::ScopedTableResources resources;
    const WordNetSlice slice = read_wordnet_slice('g');
    ASSERT_TRUE(slice.ok) << "wordnet-base data missing";
    const std::vector<std::string> list = american_words();
    ASSERT_FALSE(list.empty()) << "wamerican's list missing";
    SliceLookups rig(slice);
    ASSERT_TRUE(rig.built) << rig.why;
    PopupTexts& surface = rig.surface;
    const std::u16string no_match = test::resource_text(STR_NO_MATCHING_ENTRY);
    const std::u16string several = test::resource_text(STR_MULTIPLE_MATCHES);
    // The popup the lookup of the word shows ("" when it shows none).
    auto ask = [&](const std::string& word, bool& found) {
        const size_t before = surface.texts.size();
        found = rig.look_up(wide(word));
        return surface.texts.size() > before ? surface.texts.back() : std::u16string();
    };

    // Lemmas (every 20th entry): the entry's short form with the first
    // gloss, or the list of the lemma's entries, each with its part of
    // speech (the entry's grammar group).
    std::map<std::string, std::vector<std::string>> parts;
    for (const SliceEntry& e : slice.entries)
        parts[e.lemma].push_back(e.part);
    uint32_t lemma_cases = 0, lemma_failures = 0;
    for (size_t i = 0; i < slice.entries.size(); i += 20) {
        const SliceEntry& e = slice.entries[i];
        ++lemma_cases;
        bool found = false;
        const std::u16string shown = ask(e.lemma, found);
        const std::string gloss = e.glosses.front().substr(0, 24);
        const bool plain = gloss.find_first_of("&<>\"") == std::string::npos;
        bool listed = shown.compare(0, several.size(), several) == 0
            && shown.find(wide(e.lemma)) != std::u16string::npos;
        for (const std::string& part : parts[e.lemma])
            listed = listed && shown.find(u"\n " + wide(part) + u"\n") != std::u16string::npos;
        const bool previewed = !plain || shown.find(wide(gloss)) != std::u16string::npos;
        if ((!found || !(listed || previewed)) && ++lemma_failures <= 10)
            ADD_FAILURE() << e.lemma << " shows: " << std::string(shown.begin(), shown.end());
    }
    // Irregular forms: their base's entry or the list of its entries.
    uint32_t form_cases = 0, form_failures = 0;
    for (const SliceEntry& e : slice.entries)
        for (const auto& [form, name] : e.forms) {
            ++form_cases;
            bool found = false;
            const std::u16string shown = ask(form, found);
            const bool base = shown.find(wide(e.lemma)) != std::u16string::npos
                || shown.find(wide(e.glosses.front().substr(0, 24))) != std::u16string::npos;
            if ((!found || !base) && ++form_failures <= 10)
                ADD_FAILURE() << form << " shows: " << std::string(shown.begin(), shown.end());
        }
    // Words the slice lacks (every 25th of the list's): no matching entry.
    const SliceWords own(slice);
    uint32_t other_cases = 0, other_failures = 0;
    for (size_t i = 0; i < list.size(); i += 25) {
        if (own.owns(list[i]))
            continue;
        ++other_cases;
        bool found = true;
        const std::u16string shown = ask(list[i], found);
        if ((found || shown.compare(0, no_match.size(), no_match) != 0) && ++other_failures <= 10)
            ADD_FAILURE() << list[i] << " shows: " << std::string(shown.begin(), shown.end());
    }
    std::printf("lookups: %u lemmas (%u failing), %u forms (%u failing), %u other words (%u "
                "failing)\n",
        lemma_cases, lemma_failures, form_cases, form_failures, other_cases, other_failures);
    EXPECT_EQ(lemma_failures, 0u);
    EXPECT_EQ(form_failures, 0u);
    EXPECT_EQ(other_failures, 0u);
    EXPECT_TRUE(surface.flashes.empty());
    EXPECT_GT(other_cases, 3500u);
}

// A word with a noun and a verb entry lists both with their grammar groups'
// names (and the way to a manual search); a word of one entry previews it.
TEST(MarkupDictionaryLookups, HomographsListTheirGrammarGroupsNames)
{
    install_book_index_tables();
    test::ScopedTableResources resources;
    WordNetSlice slice;
    slice.entries = {{"bank", "noun", {"sloping land beside a river"}, {{"banks", "plural"}}},
        {"bank", "verb", {"tip laterally"}, {}}, {"bat", "noun", {"a club"}, {}}};
    slice.ok = true;
    SliceLookups rig(slice);
    ASSERT_TRUE(rig.built) << rig.why;
    PopupTexts& surface = rig.surface;
    ASSERT_TRUE(rig.look_up(u"bank"));
    ASSERT_EQ(surface.runs.size(), 1u);
    const std::vector<std::u16string> listed = {test::resource_text(STR_MULTIPLE_MATCHES), u"\n  ",
        u"bank", u" noun", u"\n  ", u"bank", u" verb", test::resource_text(STR_MANUAL_SEARCH)};
    EXPECT_EQ(surface.runs.back(), listed);
    ASSERT_TRUE(rig.look_up(u"bat"));
    ASSERT_EQ(surface.runs.size(), 2u);
    EXPECT_NE(surface.texts.back().find(u"a club"), std::u16string::npos);
    EXPECT_TRUE(surface.flashes.empty());
}

// A key index named as the entries' index leads to their headwords; the
// groups are still named by the groups' own texts, never by its keys.
TEST(MarkupDictionaryLookups, AKeyIndexOfTheIndexsNameNamesNoGroups)
{
    install_book_index_tables();
    test::ScopedTableResources resources;
    WordNetSlice slice;
    slice.ok = true;
    SliceLookups rig(slice,
        "<html><head><title>Banks</title></head><body>"
        "<idx:entry name=\"words\"><p><idx:orth>bank</idx:orth> <idx:gramgrp>noun</idx:gramgrp>"
        "<idx:key name=\"words\">shore</idx:key> land by a river</p></idx:entry>"
        "<idx:entry name=\"words\"><p><idx:orth>bank</idx:orth> <idx:gramgrp>verb</idx:gramgrp>"
        "<idx:key name=\"words\">tilt</idx:key> tip laterally</p></idx:entry></body></html>");
    ASSERT_TRUE(rig.built) << rig.why;
    ASSERT_TRUE(rig.look_up(u"bank"));
    ASSERT_EQ(rig.surface.runs.size(), 1u);
    const std::vector<std::u16string> listed = {test::resource_text(STR_MULTIPLE_MATCHES), u"\n  ",
        u"bank", u" noun", u"\n  ", u"bank", u" verb", test::resource_text(STR_MANUAL_SEARCH)};
    EXPECT_EQ(rig.surface.runs.back(), listed);
}

} // namespace
} // namespace quil
