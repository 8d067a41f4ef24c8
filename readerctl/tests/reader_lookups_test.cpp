// The reader's dictionary lookups over real dictionary books: which
// dictionaries a text's language and the command choose, what each outcome
// shows (no dictionary, none usable, no match, one entry, several matches
// in one dictionary with their grammar groups, matches in several), and
// entries shown through a cross reference.
#include "bookfile/annotation_store.h"
#include "bookfile/open_record_database.h"
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "readerctl/controller_lookup_host.h"
#include "readerctl/reader_lookups.h"
#include "readerctl/tests/controller_fixture.h"
#include "readerctl/tests/lookup_shelf_fixture.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::lookup_dictionary;
using test::lookup_key_dictionary;
using test::resource_text;
using test::wide_path;

// One popup, copied into plain values that outlive it. The entries of actions match those of runs
// by index, so actions[2] is what run 2 opens.
struct Shown {
    std::vector<std::pair<std::u16string, uint32_t>> runs;
    std::vector<LinkActionRef> actions;
    Point anchor;
};

// Takes the place of the screen: what a lookup shows is kept in lists that the tests read
// afterwards. Nothing is cleared by itself, so a test with several lookups either clears a list or
// counts on from the earlier results.
class RecordingSurface : public LookupSurface {
public:
    void show_lookup_popup(std::unique_ptr<PopupList> popup, const Point& anchor) override
    {
        Shown shown;
        shown.anchor = anchor;
        RichTextList& list = popup->list();
        for (uint32_t i = 0; i < list.run_count(); ++i) {
            const RichTextList::Run& run = list.run(i);
            shown.runs.emplace_back(utf16_of(run.text), run.style);
            // A negative item number means the run opens nothing. A null is stored for it all the
            // same, so that both lists stay equally long.
            shown.actions.push_back(run.item >= 0 ? list.item(uint32_t(run.item)).action : nullptr);
        }
        popups.push_back(std::move(shown));
    }
    void flash_string(uint32_t id) override { flashes.push_back(id); }
    // The language is not recorded; only the link and the entry number can be checked.
    void add_search_history(const SharedWString& link, int32_t language, int32_t entry) override
    {
        history.push_back({utf16_of(link), entry});
    }

    std::vector<Shown> popups;
    std::vector<uint32_t> flashes;
    std::vector<std::pair<std::u16string, int32_t>> history;
};

// Tests put dictionaries on the shelf with shelve() and search with look_up(). Popups, flashes and
// history then appear in the surface, while an entry that was opened is found as the document of
// the rig's frame.
class ReaderLookupsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    ReaderLookupsTest()
    {
        // Both files are written for every test, but neither is on the shelf yet: a test sees only
        // the dictionaries it shelves itself.
        first = folder.write("first.prc", lookup_dictionary("First Dictionary"));
        second = folder.write("second.prc", lookup_dictionary("Second Dictionary"));
    }
    // in is the language of the words looked up and out that of the explanations, both as primary
    // language numbers: 9 and 9 is a monolingual English dictionary, 9 and 12 one from English to
    // French.
    void shelve(const std::string& path, uint8_t in, uint8_t out)
    {
        shelf.list.push_back({wide_path(path), in, out});
    }
    bool look_up(const char16_t* word, int32_t command = RC_LOOKUP, uint16_t language = 0x409)
    {
        // The empty third argument means that no dictionary is preferred, so shelf and language
        // decide. The default language 0x409 has the primary language 9 (0x409 & 0x3FF).
        return lookups.look_up(SharedWString(word), {7, 9}, SharedWString(), language, command);
    }

    test::ScopedTableResources resources;
    test::BookFolder folder;
    test::FrameRig rig;
    RecordingSurface surface;
    test::Shelf shelf;
    // Built from the frame, the surface and the shelf, so it must be declared after them. That
    // order also destroys it before the objects it refers to.
    ReaderLookups lookups {*rig.frame, surface, &shelf, LANGUAGE_ENGLISH};
    std::string first, second;
};

TEST(DictionaryChoice, LanguagesAndCommandChooseTheCandidates)
{
    // The expected results are indexes into this list. With 7 for German, 9 for English and 12 for
    // French, only the middle three entries can explain an English word.
    std::vector<ShelfDictionary> shelf = {
        {SharedWString(u"fr-en"), 12, 9},
        {SharedWString(u"en-fr"), 9, 12},
        {SharedWString(u"en-en"), 9, 9},
        {SharedWString(u"en-de"), 9, 7},
        {SharedWString(u"de-de"), 7, 7},
    };
    // English text fits entries 1, 2 and 3. An English user gets 2 first, a French user 1, and the
    // others follow in shelf order. The translation command drops entry 2, whose two languages are
    // equal, and the monolingual one keeps only that. French has just a translation dictionary and
    // German just a monolingual one, so the last two rows come out empty.
    struct Case {
        uint16_t language;
        int32_t command;
        uint16_t user;
        std::vector<int32_t> expected;
    } cases[] = {
        {0x409, RC_LOOKUP, LANGUAGE_ENGLISH, {2, 1, 3}}, // the user's output language first
        {0x809, RC_LOOKUP, LANGUAGE_FRENCH, {1, 2, 3}}, // only the primary language counts
        {0x409, RC_LOOKUP_TRANSLATION, LANGUAGE_ENGLISH, {1, 3}},
        {0x409, RC_LOOKUP_MONOLINGUAL, LANGUAGE_FRENCH, {2}},
        {0x40C, RC_LOOKUP_MONOLINGUAL, LANGUAGE_ENGLISH, {}},
        {0x407, RC_LOOKUP_TRANSLATION, LANGUAGE_ENGLISH, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(select_dictionaries(shelf, c.language, c.command, c.user), c.expected)
            << std::hex << c.language << " " << std::dec << c.command;
    EXPECT_EQ(user_language(0x40C), LANGUAGE_FRENCH);
    EXPECT_EQ(user_language(0x80C), LANGUAGE_FRENCH);
    // German is not among the user languages told apart here, so it falls back to English.
    EXPECT_EQ(user_language(0x407), LANGUAGE_ENGLISH);
}

TEST_F(ReaderLookupsTest, NoFittingDictionaryAsksForOne)
{
    shelve(first, 9, 9);
    for (auto [command, question] :
        {std::pair {RC_LOOKUP_TRANSLATION, STR_DO_YOU_HAVE_A_TRANSLATION},
            std::pair {RC_LOOKUP, STR_DO_YOU_HAVE_A_MONOLINGUAL}}) {
        surface.popups.clear();
        // Only monolingual English is installed: French text finds nothing,
        // and a translation lookup of English finds nothing either.
        EXPECT_FALSE(look_up(u"bank", command, command == RC_LOOKUP ? 0x40C : 0x409));
        // Having no fitting dictionary is itself worth a popup, unlike fitting ones that fail to
        // open, which only flash a message.
        ASSERT_EQ(surface.popups.size(), 1u);
        const Shown& shown = surface.popups[0];
        ASSERT_EQ(shown.runs.size(), 3u);
        EXPECT_EQ(shown.runs[0], std::pair(resource_text(question), LOOKUP_ITEM_QUESTION));
        EXPECT_EQ(shown.runs[1].first, resource_text(STR_YOU_CAN_PURCHASE_MONOLINGUAL_AND));
        EXPECT_EQ(shown.runs[2].second, LOOKUP_ITEM_QUESTION);
        // The last run is the one to follow: its action opens a link instead of starting a lookup.
        ASSERT_TRUE(shown.actions[2]);
        EXPECT_EQ(shown.actions[2]->kind(), uint32_t(LINK_ACTION_OPEN_LINK));
        EXPECT_EQ(shown.anchor, (Point {7, 9}));
    }
}

TEST_F(ReaderLookupsTest, DictionariesThatCannotOpenAreSkippedQuietly)
{
    // Two ways to fail: a path with no file behind it, and a file of 100 equal bytes that is no
    // book. Both are shelved as English, so they are chosen as candidates and fail only on
    // opening.
    shelve(folder.path("missing.prc"), 9, 9);
    shelve(folder.write("junk.prc", test::Bytes(100, 0x41)), 9, 9);
    EXPECT_FALSE(look_up(u"bank"));
    EXPECT_EQ(surface.flashes, std::vector<uint32_t> {STR_SORRY_CAN_T_HELP});
    EXPECT_TRUE(surface.popups.empty());
    // Failing to open a dictionary during a lookup must not put up the error message that opening
    // a book can give.
    EXPECT_TRUE(rig.controller.messages.empty());
    // The load flags are back as they were.
    EXPECT_TRUE(rig.manager.report_failures());
}

TEST_F(ReaderLookupsTest, NoMatchOffersManualSearch)
{
    shelve(first, 9, 9);
    EXPECT_FALSE(look_up(u"zzzzzzzz"));
    ASSERT_EQ(surface.popups.size(), 1u);
    const Shown& one_dictionary = surface.popups[0];
    // With a single dictionary there is nothing to choose, so the second run offers the manual
    // search directly.
    ASSERT_EQ(one_dictionary.runs.size(), 2u);
    EXPECT_EQ(one_dictionary.runs[0].first, resource_text(STR_NO_MATCHING_ENTRY));
    EXPECT_EQ(one_dictionary.runs[1].first, resource_text(STR_MANUAL_SEARCH));

    // The shelf now holds three fitting dictionaries, one of which cannot open. The popup must
    // list only the two that did, which makes three runs with the heading.
    shelve(second, 9, 9);
    shelve(folder.path("missing.prc"), 9, 9);
    EXPECT_FALSE(look_up(u"zzzzzzzz"));
    ASSERT_EQ(surface.popups.size(), 2u);
    const Shown& several = surface.popups[1];
    ASSERT_EQ(several.runs.size(), 3u);
    EXPECT_EQ(several.runs[0].first, resource_text(STR_NO_MATCHING_ENTRY_PLEASE_CHOOSE));
    EXPECT_EQ(several.runs[1].first, u"First Dictionary");
    // The line break belongs to the text of each line after the first, so the first dictionary has
    // none.
    EXPECT_EQ(several.runs[2].first, u"\nSecond Dictionary");
    ASSERT_TRUE(several.actions[2]);
    // The action names its dictionary by file, so the manual search can go to the one that was
    // picked.
    EXPECT_NE(utf16_of(several.actions[2]->text()).find(u"second.prc"), std::u16string::npos);
}

TEST_F(ReaderLookupsTest, SeveralMatchesInOneDictionaryListHeadwordsWithGrammarGroups)
{
    shelve(first, 9, 9);
    EXPECT_TRUE(look_up(u"bank"));
    ASSERT_EQ(surface.popups.size(), 1u);
    const Shown& shown = surface.popups[0];
    // Each match takes three runs: an indent, the headword and its grammar group. The headwords
    // are therefore runs 2 and 5, and the manual search closes the list as run 7.
    const std::vector<std::pair<std::u16string, uint32_t>> expected = {
        {resource_text(STR_MULTIPLE_MATCHES), LOOKUP_ITEM_NOTE},
        {u"\n  ", LOOKUP_ITEM_TEXT},
        {u"bank", LOOKUP_ITEM_HEADWORD},
        {u" noun", LOOKUP_ITEM_NOTE},
        {u"\n  ", LOOKUP_ITEM_TEXT},
        {u"bank", LOOKUP_ITEM_HEADWORD},
        {u" verb", LOOKUP_ITEM_NOTE},
        {resource_text(STR_MANUAL_SEARCH), RUN_STYLE_LOOKUP_LINE},
    };
    EXPECT_EQ(shown.runs, expected);
    // Each headword opens its own entry.
    ASSERT_TRUE(shown.actions[2] && shown.actions[5]);
    EXPECT_EQ(shown.actions[2]->kind(), uint32_t(LINK_ACTION_LOOKUP));
    EXPECT_EQ(shown.actions[2]->value(), 0);
    EXPECT_EQ(shown.actions[5]->value(), 1);
    // The grammar group shares the very action object of its headword, so both lead to the same
    // entry.
    EXPECT_EQ(shown.actions[3].get(), shown.actions[2].get());
}

TEST_F(ReaderLookupsTest, MatchesInSeveralDictionariesListEachWithItsCount)
{
    shelve(first, 9, 9);
    shelve(folder.path("missing.prc"), 9, 9);
    // The output language differs from that of the first dictionary, but a plain lookup asks only
    // for a fitting input language. The English user's own language puts the first one ahead.
    shelve(second, 9, 12);
    EXPECT_TRUE(look_up(u"bank"));
    ASSERT_EQ(surface.popups.size(), 1u);
    const Shown& shown = surface.popups[0];
    ASSERT_EQ(shown.runs.size(), 3u);
    EXPECT_EQ(shown.runs[0].first, resource_text(STR_MATCHES_IN_MULTIPLE_DICTIONARIES));
    // The number in brackets is the count of matches: "bank" has two entries in each dictionary.
    EXPECT_EQ(
        shown.runs[1], std::pair(std::u16string(u"First Dictionary (2)"), LOOKUP_ITEM_DICTIONARY));
    EXPECT_EQ(shown.runs[2].first, u"\nSecond Dictionary (2)");
    ASSERT_TRUE(shown.actions[2]);
    // This action carries the matches with it: its value is their number, its title the word and
    // its text the dictionary's path.
    EXPECT_EQ(shown.actions[2]->kind(), uint32_t(LINK_ACTION_ENTRY_LIST));
    EXPECT_EQ(shown.actions[2]->value(), 2);
    EXPECT_EQ(utf16_of(shown.actions[2]->title()), u"bank");
    EXPECT_NE(utf16_of(shown.actions[2]->text()).find(u"second.prc"), std::u16string::npos);
}

TEST_F(ReaderLookupsTest, OneMatchOpensTheEntryAndACrossReferenceItsTarget)
{
    shelve(first, 9, 9);
    struct Case {
        const char16_t* word;
        int32_t entry;
    } cases[] = {{u"dog", 4}, {u"cat", 2}};
    for (const Case& c : cases) {
        // The history grows with each lookup, so it is emptied to leave exactly one record per
        // word. The popups need no clearing, as a single match must not show one.
        surface.history.clear();
        EXPECT_TRUE(look_up(c.word));
        EXPECT_TRUE(surface.popups.empty());
        ASSERT_EQ(surface.history.size(), 1u);
        EXPECT_EQ(surface.history[0].second, c.entry);
        ASSERT_TRUE(rig.frame->document());
        EXPECT_NE(utf16_of(SharedWString(rig.frame->document()->link().text)).find(u"first.prc"),
            std::u16string::npos);
    }
}

TEST_F(ReaderLookupsTest, PreferredDictionaryIsTheOnlyCandidate)
{
    // The preferred file is searched whatever the shelf and languages say.
    shelve(second, 7, 7);
    // The shelf offers only a German dictionary and the text is French, so neither would lead to
    // the first file. The heading for several matches in one dictionary shows that no other was
    // searched.
    EXPECT_TRUE(
        lookups.look_up(SharedWString(u"bank"), {0, 0}, wide_path(first), 0x40C, RC_LOOKUP));
    ASSERT_EQ(surface.popups.size(), 1u);
    EXPECT_EQ(surface.popups[0].runs[0].first, resource_text(STR_MULTIPLE_MATCHES));
    // An empty word ends the lookup at once, even with a preferred dictionary: it returns false
    // and adds no popup.
    EXPECT_FALSE(lookups.look_up(SharedWString(), {0, 0}, wide_path(first), 0x409, RC_LOOKUP));
    EXPECT_EQ(surface.popups.size(), 1u);
}

// A lookup keeps the dictionaries it searched open for the next one (those
// written over two seconds before). One whose file changed since is read
// again: written over in place, written with its old write time but
// another size, or removed.
TEST_F(ReaderLookupsTest, ADictionaryWhoseFileChangedSinceTheLastLookupIsReadAgain)
{
    namespace fs = std::filesystem;
    // An hour is far beyond the two seconds a file must have rested, so both dictionaries may be
    // kept open after the first lookup.
    const fs::file_time_type long_ago = fs::last_write_time(first) - std::chrono::hours(1);
    fs::last_write_time(first, long_ago);
    fs::last_write_time(second, long_ago);
    shelve(first, 9, 9);
    shelve(second, 9, 9);
    // Looks "bank" up afresh and returns the texts of all runs shown, so that one comparison
    // covers heading, titles and counts.
    auto listed = [&] {
        surface.popups.clear();
        EXPECT_TRUE(look_up(u"bank"));
        std::vector<std::u16string> runs;
        for (const Shown& shown : surface.popups)
            for (const auto& run : shown.runs)
                runs.push_back(run.first);
        return runs;
    };
    const std::u16string several = resource_text(STR_MATCHES_IN_MULTIPLE_DICTIONARIES);
    using Runs = std::vector<std::u16string>;
    EXPECT_EQ(listed(), (Runs {several, u"First Dictionary (2)", u"\nSecond Dictionary (2)"}));
    // The same lookup again, now with both dictionaries already read: the result must not differ.
    EXPECT_EQ(listed(), (Runs {several, u"First Dictionary (2)", u"\nSecond Dictionary (2)"}));

    const uintmax_t size = fs::file_size(first);
    // "Fresh" is as long as "First", so the new file has the old size. Writing it sets a current
    // write time, and that alone must make the lookup read it again.
    folder.write("first.prc", lookup_dictionary("Fresh Dictionary"));
    ASSERT_EQ(fs::file_size(first), size); // only the write time tells
    EXPECT_EQ(listed(), (Runs {several, u"Fresh Dictionary (2)", u"\nSecond Dictionary (2)"}));

    // Backdating the new file lets this lookup keep it open with the old time. That prepares the
    // next step, where the time stays the same and only the size differs.
    fs::last_write_time(first, long_ago);
    EXPECT_EQ(listed(), (Runs {several, u"Fresh Dictionary (2)", u"\nSecond Dictionary (2)"}));
    // The argument 2 doubles the matches for "bank" from 2 to 4 and makes the file larger.
    folder.write("first.prc", lookup_dictionary("Fresh Dictionary", 2));
    fs::last_write_time(first, long_ago);
    EXPECT_EQ(listed(), (Runs {several, u"Fresh Dictionary (4)", u"\nSecond Dictionary (2)"}));

    // With the first file gone only the second dictionary answers, so the popup changes from a
    // list of dictionaries to a list of its headwords. As one dictionary still works, no apology
    // is flashed.
    fs::remove(first);
    const Runs left = listed();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0], resource_text(STR_MULTIPLE_MATCHES));
    EXPECT_TRUE(surface.flashes.empty());
}

TEST_F(ReaderLookupsTest, AQuotedWordStaysOneTextInTheManualSearch)
{
    shelve(first, 9, 9);
    EXPECT_FALSE(look_up(u"o'clock');evil('"));
    ASSERT_EQ(surface.popups.size(), 1u);
    // One dictionary without a match gives two runs, the note and the manual search, so index 1 is
    // the search line.
    const LinkAction* search = surface.popups[0].actions[1].get();
    ASSERT_TRUE(search);
    // The word is carried as it is, never as script text.
    EXPECT_EQ(search->kind(), uint32_t(LINK_ACTION_MANUAL_SEARCH));
    EXPECT_EQ(utf16_of(search->title()), u"o'clock');evil('");
}

// Dictionaries of index language 17: words are found as headwords and
// through the lookup keys that lead to headwords.
class LookupKeysTest : public ReaderLookupsTest {
protected:
    LookupKeysTest()
    {
        keyed = folder.write("keyed.prc", test::lookup_key_dictionary("Keyed Dictionary"));
        // The base class has already made the folder and the shelf. This dictionary is on the
        // shelf in every test of this fixture, so a test that wants another one alone must clear
        // the shelf first.
        shelve(keyed, 17, 17);
    }
    // The primary language of 0x411 is 17 (0x411 & 0x3FF), which fits the keyed dictionary and no
    // English one.
    bool look_up_keyed(const char16_t* word) { return look_up(word, RC_LOOKUP, 0x411); }

    std::string keyed;
};

TEST_F(LookupKeysTest, TheSearchFindsHeadwordsFirstThenWhatTheirKeysLeadTo)
{
    ASSERT_TRUE(rig.open(keyed));
    PageDocument& document = *rig.frame->document();
    Ref<DataSource> part = document.open_part(SharedWString(u"special_table=default"), 0);
    // The static_cast below checks nothing at run time, so the kind of the part must be settled
    // first.
    ASSERT_TRUE(part && part->source_kind() == BOOK_TABLE_KIND);
    BookDatabase& table = *static_cast<BookDatabase*>(part.get());
    EXPECT_EQ(table.index_language() & PRIMARY_LANGUAGE_MASK, LANGUAGE_LOOKUP_KEYS);
    // A flag of 0 marks an entry found as a headword, and 1 an entry reached through a key. The
    // flags stand in the same order as the headwords.
    struct Case {
        const char16_t* word;
        std::vector<std::u16string> headwords;
        std::vector<uint8_t> flags;
    } cases[] = {
        {u"river", {u"river"}, {0}},
        {u"moku", {u"tree"}, {1}}, // only through its key
        {u"kawa", {u"river", u"skin"}, {1, 1}}, // one key for two entries
        {u"ki", {u"ki", u"tree"}, {0, 1}}, // the headword first, each entry once
        {u"hayashi", {u"tree"}, {1}}, // a key leads on through a cross reference
        {u"wood", {u"tree"}, {0}},
        {u"mizu", {}, {}},
    };
    for (const Case& c : cases) {
        // The list holds another dictionary's match at the place of "tree":
        // it stays, and does not keep this dictionary's "tree" out.
        PositionList found;
        // Number 3 is "tree". Its flag 9 is neither of the two values the search gives, so the
        // checks can tell this earlier match from the new ones.
        found.append(table.number_to_position(3));
        std::vector<uint8_t> flags {9};
        // The result says whether this search added something, not whether the list has entries:
        // "mizu" must return false although the earlier match is still there.
        EXPECT_EQ(search_with_lookup_keys(document, table, SharedWString(c.word), found, flags),
            !c.headwords.empty())
            << std::string(c.word, c.word + 2);
        std::vector<std::u16string> headwords;
        // Starts at 1 to skip the match that was put in beforehand.
        for (uint32_t i = 1; i < found.count(); ++i) {
            SharedWString key;
            // The call returns an error, so false means that the text was read.
            EXPECT_FALSE(table.key_text(found[i], key));
            headwords.push_back(utf16_of(key));
        }
        EXPECT_EQ(headwords, c.headwords) << std::string(c.word, c.word + 2);
        std::vector<uint8_t> expected_flags {9};
        expected_flags.insert(expected_flags.end(), c.flags.begin(), c.flags.end());
        EXPECT_EQ(flags, expected_flags) << std::string(c.word, c.word + 2);
    }
}

TEST_F(LookupKeysTest, TheNamingTableSaysWhichHeadwordsTheKeysLeadTo)
{
    ASSERT_TRUE(rig.open(keyed));
    PageDocument& document = *rig.frame->document();
    Ref<BookDatabase> words
        = as_book_table(document.open_part(SharedWString(u"special_table=default"), 0));
    Ref<BookDatabase> keys
        = as_book_table(document.open_part(SharedWString(u"special_table=lookup_key"), 0));
    // The guard lets the assertion below report a missing table instead of crashing on it here.
    BookDatabase* grammar = words ? words->linked_index() : nullptr;
    ASSERT_TRUE(words && keys && grammar);
    Ref<BookDatabase> naming = words->naming_table();
    ASSERT_TRUE(naming);
    struct Case {
        const char* what;
        BookDatabase* table;
        BookDatabase* naming;
        uint32_t found; // entries "kawa" leads to
    } cases[] = {
        {"named link", words.get(), naming.get(), 2},
        {"no naming table: the first link tag", words.get(), nullptr, 2},
        // The keys link to "words" alone: in another table they lead nowhere.
        {"another table", grammar, naming.get(), 0},
    };
    // The searches differ only in the table searched and the naming table, while the keys stay the
    // same. For "kawa" they lead to "river" and "skin", hence 2. Each match must bring exactly one
    // flag with it.
    for (const Case& c : cases) {
        PositionList found;
        std::vector<uint8_t> flags;
        EXPECT_EQ(
            c.table->search_lookup_keys(u"kawa", 4, found, flags, *keys, c.naming), c.found > 0)
            << c.what;
        EXPECT_EQ(found.count(), c.found) << c.what;
        EXPECT_EQ(flags.size(), c.found) << c.what;
    }
}

TEST_F(LookupKeysTest, AWordFoundOnlyThroughItsKeyShowsItsEntry)
{
    // Both words have only one match, so the entry opens without a popup. "hayashi" gets there by
    // way of a cross reference, "moku" directly.
    for (const char16_t* word : {u"moku", u"hayashi"}) {
        surface.history.clear();
        EXPECT_TRUE(look_up_keyed(word));
        EXPECT_TRUE(surface.popups.empty());
        ASSERT_EQ(surface.history.size(), 1u);
        EXPECT_EQ(surface.history[0].second, 3); // "tree"
        ASSERT_TRUE(rig.frame->document());
        EXPECT_NE(utf16_of(SharedWString(rig.frame->document()->link().text)).find(u"keyed.prc"),
            std::u16string::npos);
    }
}

TEST_F(LookupKeysTest, MatchesThroughKeysListTheHeadwordsTheyLeadTo)
{
    EXPECT_TRUE(look_up_keyed(u"kawa"));
    ASSERT_EQ(surface.popups.size(), 1u);
    // The list has the same form as for words found directly, and shows the headwords and not the
    // key "kawa" that was typed.
    const std::vector<std::pair<std::u16string, uint32_t>> expected = {
        {resource_text(STR_MULTIPLE_MATCHES), LOOKUP_ITEM_NOTE},
        {u"\n  ", LOOKUP_ITEM_TEXT},
        {u"river", LOOKUP_ITEM_HEADWORD},
        {u" noun", LOOKUP_ITEM_NOTE},
        {u"\n  ", LOOKUP_ITEM_TEXT},
        {u"skin", LOOKUP_ITEM_HEADWORD},
        {u" noun", LOOKUP_ITEM_NOTE},
        {resource_text(STR_MANUAL_SEARCH), RUN_STYLE_LOOKUP_LINE},
    };
    EXPECT_EQ(surface.popups[0].runs, expected);
    ASSERT_TRUE(surface.popups[0].actions[2] && surface.popups[0].actions[5]);
    // The values are the entry numbers of "river" and "skin" in the headword table, not places in
    // this list.
    EXPECT_EQ(surface.popups[0].actions[2]->value(), 1);
    EXPECT_EQ(surface.popups[0].actions[5]->value(), 2);
}

TEST_F(LookupKeysTest, KeyFlagsTravelWithTheMatchesOfEachDictionary)
{
    // Two keyed dictionaries: the list of dictionaries hands each its run
    // of matches with their key flags, and that run lists its headwords.
    shelve(folder.write("keyed2.prc", test::lookup_key_dictionary("Second Keyed")), 17, 17);
    EXPECT_TRUE(look_up_keyed(u"ki"));
    ASSERT_EQ(surface.popups.size(), 1u);
    // The heading and one line for each dictionary. Each line counts 2, as "ki" is a headword
    // itself and also a key of "tree".
    ASSERT_EQ(surface.popups[0].runs.size(), 3u);
    EXPECT_EQ(surface.popups[0].runs[1].first, u"Keyed Dictionary (2)");
    // A copy of the reference, not a reference into the popup list: show_matches below adds a
    // popup, which may move the list's elements, while the action's entries and flags are still in
    // use.
    const LinkActionRef run = surface.popups[0].actions[2];
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind(), uint32_t(LINK_ACTION_ENTRY_LIST));
    // The action gives its entries and flags as bare pointers, so their number must be known to be
    // 2 before spans of that length are laid over them.
    ASSERT_EQ(run->value(), 2);
    ASSERT_TRUE(run->entries() && run->entry_flags());
    const std::span<const uint8_t> flags(run->entry_flags(), 2);
    EXPECT_EQ(std::vector<uint8_t>(flags.begin(), flags.end()), (std::vector<uint8_t> {0, 1}));
    // Passes on what the action carries, as following the line would. The final false says that
    // the list is not a redirected one.
    EXPECT_TRUE(lookups.show_matches(std::span<const LinkEntry>(run->entries(), 2), flags,
        run->title(), run->text(), {1, 1}, false));
    ASSERT_EQ(surface.popups.size(), 2u);
    const Shown& listed = surface.popups[1];
    // "ki" was found as a headword: its line leads with its reading; "tree"
    // was found through the key: its line is as its template has it.
    ASSERT_GE(listed.runs.size(), 6u);
    EXPECT_EQ(listed.runs[2].first, u"KI / ki");
    EXPECT_EQ(listed.runs[4].first, u"tree / MOKU"); // no grammar groups follow either
}

TEST_F(LookupKeysTest, ALeadTheTemplatesCannotShowLeavesTheLinesAsTheyAre)
{
    // Removes the keyed dictionary that the fixture shelved, so that only the plain one answers
    // and its headwords are listed directly.
    shelf.list.clear();
    shelve(folder.write("plain.prc", lookup_key_dictionary("Plain Keyed", false)), 17, 17);
    EXPECT_TRUE(look_up_keyed(u"ki"));
    ASSERT_EQ(surface.popups.size(), 1u);
    ASSERT_GE(surface.popups[0].runs.size(), 5u);
    // Both lines have the same form, although "ki" was found as a headword and "tree" through a
    // key.
    EXPECT_EQ(surface.popups[0].runs[2].first, u"<ki>");
    EXPECT_EQ(surface.popups[0].runs[4].first, u"<tree>");
}

// A dictionary's title names it in the library.
class Titles : public BookTitleLibrary {
public:
    bool book_path_by_title(const SharedWString& title, String& path) override
    {
        if (utf16_of(title) != u"First Dictionary")
            return false;
        // 65001 is the code page number of UTF-8, the encoding the path is converted from.
        path = String(file.c_str(), 65001);
        return true;
    }
    std::string file;
};

TEST_F(ReaderLookupsTest, RedirectedMatchesNameTheirDictionaryByTitle)
{
    Titles titles;
    titles.file = first;
    rig.manager.set_library(&titles);
    const std::vector<LinkEntry> banks = {{1, 0}, {1, 1}};
    // The dictionary is given by its title here, not its path, so the library has to supply the
    // file. The empty span means that no match has a key flag, and the final true marks the list
    // as redirected.
    EXPECT_TRUE(lookups.show_matches(
        banks, {}, SharedWString(u"bank"), SharedWString(u"First Dictionary"), {3, 3}, true));
    ASSERT_EQ(surface.popups.size(), 1u);
    const Shown& shown = surface.popups[0];
    // No manual search follows a redirected list.
    ASSERT_EQ(shown.runs.size(), 7u);
    ASSERT_TRUE(shown.actions[5]);
    EXPECT_EQ(shown.actions[5]->kind(), uint32_t(LINK_ACTION_JOINED_TEXTS));
    // The text joins the word and the dictionary's title with a backtick, and the value adds the
    // entry, here 1 for the second "bank".
    EXPECT_EQ(utf16_of(shown.actions[5]->text()), u"bank`First Dictionary");
    EXPECT_EQ(utf16_of(shown.actions[5]->title()), u"bank");
    EXPECT_EQ(shown.actions[5]->value(), 1);
    // The manager belongs to the fixture and outlives the local library, so it must let go of the
    // pointer before the test returns.
    rig.manager.set_library(nullptr);
}

// The reader controller answers link actions and lookup lists through its
// own lookups.
class ControllerLookupsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    ControllerLookupsTest()
    {
        dictionary = folder.write("dict.prc", lookup_dictionary("First Dictionary"));
        // The controller already exists at this point. It was given the shelf by pointer, so it
        // still finds a dictionary added now.
        shelf.list.push_back({wide_path(dictionary), 9, 9});
    }
    // Static because it is called while the fixture's members are still being initialised. The
    // environment stores only the pointer, so the shelf has to outlive the rig.
    static ReaderEnvironment environment(DictionaryShelf* shelf)
    {
        ReaderEnvironment e;
        e.dictionaries = shelf;
        return e;
    }

    test::ScopedTableResources resources;
    test::BookFolder folder;
    test::Shelf shelf;
    std::string dictionary;
    test::ControllerRig rig {environment(&shelf)};
};

TEST_F(ControllerLookupsTest, AnEntryActionOpensTheDictionaryAtTheEntry)
{
    ASSERT_NE(rig.controller->lookups(), nullptr);
    LinkActionRef action = make_counted<LinkAction>();
    // The action is made by hand, without a popup: 4 is the entry that "dog" has in this
    // dictionary. The frame must pass it on to the controller's lookups.
    action->set_lookup(wide_path(dictionary), 4, SharedWString());
    EXPECT_TRUE(rig.frame->handle_link_action(*action));
    ASSERT_TRUE(rig.frame->document());
    EXPECT_NE(utf16_of(rig.frame->document()->link().text).find(u"dict.prc"), std::u16string::npos);
    // An entry the index lacks shows nothing.
    EXPECT_FALSE(
        rig.controller->show_dictionary_entry(99, {0, 0}, wide_path(dictionary), SharedWString()));
}

TEST_F(ControllerLookupsTest, TheLookupListsSeveralMatchesPopupIsTheControllers)
{
    // The dictionary is opened as if it were the book being read, which is how the test gets at
    // its index table.
    rig.open(dictionary);
    Ref<DataSource> part
        = rig.frame->document()->open_part(SharedWString(u"special_table=default"), 0);
    ASSERT_TRUE(part && part->source_kind() == BOOK_TABLE_KIND);
    BookDatabase& table = *static_cast<BookDatabase*>(part.get());
    PositionList matches;
    ASSERT_TRUE(search_index(table, SharedWString(u"bank"), matches));
    ASSERT_EQ(matches.count(), 2u);
    // The host is what a lookup running in this frame would use to show its results. Given the two
    // matches for "bank", it has to report that it showed them.
    ControllerLookupHost host(*rig.controller, *rig.frame);
    EXPECT_TRUE(host.list_matches_in_dictionary(table, matches, SharedWString(), {10, 10}));
}

TEST_F(ControllerLookupsTest, ABookWithAPreferredDictionaryLooksOnlyInIt)
{
    // This file is never put on the shelf, so it can be opened only by way of the parameters file.
    const std::string preferred = folder.write("preferred.prc", lookup_dictionary("Preferred"));
    // The parameters file keeps the preferred path; it is read back from disk.
    const String parameters = path_from_utf8(folder.path("params.qst"));
    {
        // The block closes and destroys the writer before the same file is opened again below. The
        // calls return errors, so false means success.
        GlobalParameterFile g;
        ASSERT_FALSE(g.open(parameters, false));
        const std::u16string wide(preferred.begin(), preferred.end());
        ASSERT_FALSE(g.set_linked_text(ANNOTATION_FIRST_RECORD, GPAR_PREFERRED_DICTIONARY,
            wide.data(), uint32_t(wide.size()), TAG_GPAR, TAG_DATA));
        EXPECT_FALSE(g.close());
    }
    GlobalParameterFile kept;
    ASSERT_FALSE(kept.open(parameters, true));
    // With no store attached the shelf decides. With the parameters file attached its dictionary
    // replaces the shelf's, even for French text (0x40C), for which the shelf has nothing.
    struct Case {
        AnnotationStore* store;
        uint16_t language;
        const char16_t* opened;
    } cases[] = {
        {nullptr, 0x409, u"dict.prc"}, // the library's dictionary of the language
        {&kept, 0x409, u"preferred.prc"}, // only the preferred one: "dog" is found once
        {&kept, 0x40C, u"preferred.prc"}, // whatever the text's language
    };
    for (const Case& c : cases) {
        rig.display.attach(c.store);
        EXPECT_TRUE(
            rig.controller->lookups()->lookup(RC_LOOKUP, SharedWString(u"dog"), c.language));
        ASSERT_TRUE(rig.frame->document());
        EXPECT_NE(utf16_of(rig.frame->document()->link().text).find(c.opened), std::u16string::npos)
            << utf16_of(SharedWString(c.opened)).size();
    }
    // The parameters file is a local and is destroyed before the rig, so the display must drop its
    // pointer first.
    rig.display.attach(nullptr);
}

} // namespace
} // namespace quil
