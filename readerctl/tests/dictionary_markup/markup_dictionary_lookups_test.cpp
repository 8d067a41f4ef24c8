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

#include <cstdio>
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
        RichTextList& list = popup->list();
        for (uint32_t i = 0; i < list.run_count(); ++i) {
            std::u16string run = utf16_of(list.run(i).text);
            if (i == 0)
                first = run;
            all += run;
            all += u'\n';
        }
        firsts.push_back(first);
        texts.push_back(all);
    }
    void flash_string(uint32_t id) override { flashes.push_back(id); }
    void add_search_history(const SharedWString&, int32_t, int32_t) override { }

    std::vector<std::u16string> firsts, texts;
    std::vector<uint32_t> flashes;
};

std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

TEST(MarkupDictionaryLookups, LemmasShowTheirEntriesFormsTheirBasesOtherWordsNoMatchingEntry)
{
    install_book_index_tables();
    test::ScopedTableResources resources;
    const WordNetSlice slice = read_wordnet_slice('g');
    ASSERT_TRUE(slice.ok) << "wordnet-base data missing";
    const std::vector<std::string> list = american_words();
    ASSERT_FALSE(list.empty()) << "wamerican's list missing";
    test::BookFolder folder;
    const std::string package = write_dictionary_package(slice, folder.path("pkg"));
    const std::string book = folder.path("wordnet.prc");
    std::string why;
    ASSERT_TRUE(build_dictionary_book(package, book, why)) << why;

    test::FrameRig rig;
    PopupTexts surface;
    test::Shelf shelf;
    shelf.list.push_back({test::wide_path(book), 9, 9});
    ReaderLookups lookups {*rig.frame, surface, &shelf, LANGUAGE_ENGLISH};
    const std::u16string no_match = test::resource_text(STR_NO_MATCHING_ENTRY);
    const std::u16string several = test::resource_text(STR_MULTIPLE_MATCHES);
    // The popup the lookup of the word shows ("" when it shows none).
    auto ask = [&](const std::string& word, bool& found) {
        const size_t before = surface.texts.size();
        const std::u16string w = wide(word);
        found = lookups.look_up(SharedWString(w.c_str(), uint32_t(w.size())), {5, 5},
            SharedWString(), 0x409, RC_LOOKUP);
        return surface.texts.size() > before ? surface.texts.back() : std::u16string();
    };

    // Lemmas (every 20th entry): the entry's short form with the first
    // gloss, or the list of the lemma's entries.
    uint32_t lemma_cases = 0, lemma_failures = 0;
    for (size_t i = 0; i < slice.entries.size(); i += 20) {
        const SliceEntry& e = slice.entries[i];
        ++lemma_cases;
        bool found = false;
        const std::u16string shown = ask(e.lemma, found);
        const std::string gloss = e.glosses.front().substr(0, 24);
        const bool plain = gloss.find_first_of("&<>\"") == std::string::npos;
        const bool listed = shown.compare(0, several.size(), several) == 0
            && shown.find(wide(e.lemma)) != std::u16string::npos;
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

} // namespace
} // namespace quil
