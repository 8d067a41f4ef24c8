// The lookup list in a reader window: its host answers through the reader
// controller and the frame that shows a real dictionary book. A similar
// word of the spelling popup opens its entry in the book, the list's popups
// take their texts from the controller's string resources, and an entry
// that lies in another book the document cannot name tells the user.
#include "bookfile/open_record_database.h"
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "readerctl/controller_lookup_host.h"
#include "readerctl/lookup_list.h"
#include "readerctl/tests/controller_fixture.h"
#include "readerctl/tests/lookup_shelf_fixture.h"
#include "resources/string_ids.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::one;
using test::wide;

constexpr uint8_t TAG_BOOK = 41;
constexpr uint32_t OTHER_BOOK = 7;

// A dictionary book whose headwords stand pages apart in its text, with a
// similar-word index behind its headwords; "zeta" lies in another book.
struct SpellingDictionary {
    std::map<std::string, uint32_t> places;
    test::Bytes bytes;

    SpellingDictionary()
    {
        const std::vector<std::string> words = {"horse", "hose", "house", "mouse", "zeta"};
        std::string text = "<html><body>";
        for (const std::string& w : words) {
            places[w] = uint32_t(text.size());
            text += "<p>" + w + "</p>";
            for (int k = 0; k < 12; ++k)
                text += "<p>A paragraph about the word " + w
                    + " that runs over a few lines of the small page.</p>";
        }
        text += "</body></html>";
        test::BookBuilder builder;
        builder.spec.full_name = "Spelling Dictionary";
        builder.text = text;
        std::unique_ptr<RecordDatabase> db = test::book_records(builder);
        const uint32_t base = db->record_count();
        test::IndexWriter headwords, naming;
        headwords.w.set_name(String("words", 1252));
        EXPECT_FALSE(headwords.w.enable_similar_words(true, true));
        for (const std::string& w : words) {
            const int32_t entry = headwords.add(w.c_str(), {{one(1), {places[w]}}});
            if (w == "zeta") {
                EXPECT_FALSE(headwords.w.add_number_values(entry, &OTHER_BOOK, one(TAG_BOOK)));
            }
        }
        const int32_t words_header = headwords.w.write(*db);
        naming.add("words", {{one(1), {uint32_t(words_header) - base}}});
        const int32_t naming_header = naming.w.write(*db);
        test::patch32(*db, 0, 80, base);
        test::patch32(*db, 0, 40, uint32_t(words_header));
        test::patch32(*db, 0, 48, uint32_t(naming_header));
        bytes = test::book_image(*db);
    }
};

// The library's dictionaries: the one at the path.
test::Shelf shelf_of(const std::string& path)
{
    test::Shelf shelf;
    shelf.list.push_back({wide(path), 9, 9});
    return shelf;
}

// The string table, with the list's two popup texts said otherwise.
struct OwnStrings : test::TableResources {
    bool string(uint32_t id, std::u16string& out) override
    {
        if (id == STR_SORRY_CAN_T_HELP) {
            out = u"Nothing found.";
            return true;
        }
        if (id == STR_SPELL_CORRECTION) {
            out = u"Perhaps:";
            return true;
        }
        return test::TableResources::string(id, out);
    }
};

class ControllerLookupList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    explicit ControllerLookupList(ResourceSource* strings = nullptr)
        : path(folder.write("spelling.prc", dictionary.bytes))
        , rig(environment(strings))
    {
        rig.open(path);
        Ref<DataSource> part
            = rig.frame->document()->open_part(SharedWString(u"special_table=default"), 0);
        EXPECT_TRUE(part && part->source_kind() == BOOK_TABLE_KIND);
        if (part && part->source_kind() == BOOK_TABLE_KIND)
            table = Ref<BookDatabase>(static_cast<BookDatabase*>(part.get()));
    }
    ~ControllerLookupList() override
    {
        list.reset();
        table.reset();
    }
    ReaderEnvironment environment(ResourceSource* strings)
    {
        ReaderEnvironment e;
        e.strings = strings;
        e.dictionaries = &shelf;
        return e;
    }
    // A list over the book's headwords, shown, the word in its input line.
    void show_list(uint32_t options, const std::string& word)
    {
        list = std::make_unique<LookupList>(host, &rig.surface.root_widget());
        list->set_options(options);
        list->bind_table(table.get());
        Rect rest;
        list->layout({0, 0, 200, 120}, rest);
        ASSERT_TRUE(list->set_visible(true));
        auto* line = dynamic_cast<NativeInputLine*>(list->input_line());
        ASSERT_NE(line, nullptr);
        line->control().set_text(std::u16string(word.begin(), word.end()));
        EXPECT_TRUE(NativeControl::on_change_notice(line->control().window()));
    }
    // The frame, painted, shows a page of the book of the file name that
    // holds the place.
    ::testing::AssertionResult shows_place(const char* file, uint32_t place)
    {
        PageDocument* document = rig.frame->document();
        if (!document
            || narrow(SharedWString(document->link().text)).find(file) == std::string::npos)
            return ::testing::AssertionFailure() << "the frame does not show " << file;
        rig.frame->paint(nullptr);
        uint32_t start = 0, end = 0;
        if (!rig.frame->current_range(start, end))
            return ::testing::AssertionFailure() << "the frame has no page";
        if (start > place || end <= place)
            return ::testing::AssertionFailure()
                << "the page holds " << start << " to " << end << ", not " << place;
        return ::testing::AssertionSuccess();
    }
    std::string popup_text()
    {
        PopupList* popup = host.shown_popup();
        std::string text;
        for (uint32_t i = 0; popup && i < popup->list().run_count(); ++i)
            text += narrow(popup->list().run(i).text);
        return text;
    }

    test::ScopedTableResources resources;
    test::BookFolder folder;
    SpellingDictionary dictionary;
    std::string path;
    test::Shelf shelf = shelf_of(path);
    test::ControllerRig rig;
    Ref<BookDatabase> table;
    ControllerLookupHost host {*rig.controller, *rig.frame};
    std::unique_ptr<LookupList> list;
};

TEST_F(ControllerLookupList, ASimilarWordOfTheSpellingPopupOpensItsEntry)
{
    ASSERT_TRUE(table);
    const int32_t first_page = rig.frame->current_page();
    show_list(LOOKUP_SIMILAR_WORDS, "hause");
    list->run_fallbacks();
    platform::pump_messages(); // the popup paints, placing its items
    PopupList* popup = host.shown_popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->is_shown());
    // The heading, then a line break and a headword for each similar word;
    // the headwords are the items.
    RichTextList& items = popup->list();
    ASSERT_GE(items.run_count(), 3u);
    EXPECT_EQ(narrow(items.run(0).text), "Spell correction:");
    int32_t house = -1;
    for (uint32_t i = 1; i < items.run_count(); ++i)
        if (items.run(i).item >= 0 && narrow(items.run(i).text) == "house")
            house = items.run(i).item;
    ASSERT_GE(house, 0) << popup_text();
    for (int32_t i = 0; i <= house; ++i)
        EXPECT_TRUE(items.key({KEY_DOWN, 0}));
    EXPECT_EQ(items.selected_item(), house);
    EXPECT_TRUE(items.key({KEY_ENTER, 0}));
    // The popup ended, and the book shows the page of the entry's place.
    EXPECT_EQ(host.shown_popup(), nullptr);
    EXPECT_TRUE(shows_place("spelling.prc", dictionary.places["house"]));
    EXPECT_GT(rig.frame->current_page(), first_page);
}

class ControllerLookupListStrings : public ControllerLookupList {
protected:
    ControllerLookupListStrings()
        : ControllerLookupList(&own)
    {
    }
    static OwnStrings own;
};
OwnStrings ControllerLookupListStrings::own;

TEST_F(ControllerLookupListStrings, ThePopupsTakeTheControllersStrings)
{
    ASSERT_TRUE(table);
    EXPECT_EQ(rig.controller->string_resources(), &own);
    struct Case {
        const char* word;
        std::string starts;
    };
    const Case cases[] = {{"hause", "Perhaps:\n  "}, {"qqqqqqq", "Nothing found."}};
    WidgetRef earlier;
    for (const Case& c : cases) {
        show_list(LOOKUP_SIMILAR_WORDS, c.word);
        list->run_fallbacks();
        EXPECT_EQ(popup_text().substr(0, c.starts.size()), c.starts) << c.word;
        // One popup at a time: the one before it has ended.
        EXPECT_FALSE(earlier) << c.word;
        earlier.set(host.shown_popup());
    }
}

TEST_F(ControllerLookupList, AnEntryInABookTheDocumentCannotNameTellsTheUser)
{
    ASSERT_TRUE(table);
    const LoadFlags before = rig.manager.set_load_flags(1, 1);
    show_list(0, "zeta");
    EXPECT_EQ(list->selected_row(), 0);
    const uint32_t page = uint32_t(rig.frame->current_page());
    EXPECT_TRUE(list->key({KEY_ENTER, 0}));
    ASSERT_EQ(rig.ui.boxes.size(), 1u);
    EXPECT_NE(rig.ui.boxes[0].text.find(u"Please install it"), std::u16string::npos);
    EXPECT_EQ(uint32_t(rig.frame->current_page()), page);
    // The manager's load flags are its own again.
    const LoadFlags after = rig.manager.set_load_flags(before.first, before.second);
    EXPECT_EQ(after.first, 1);
    EXPECT_EQ(after.second, 1);
}

// The entries the reader's own match lists name by a dictionary's path (a
// dictionary of the library) open while another book is read; a path that
// is no dictionary of the library is still held to the book's folder.
TEST_F(ControllerLookupList, AnEntryOfALibraryDictionaryOpensWhileABookIsRead)
{
    const std::string other = rig.book("novel.prc");
    rig.open(other);
    IndexPosition p;
    ASSERT_TRUE(table->search_key(u"house", 5, p, false));
    const int32_t house = table->position_to_number(p);
    EXPECT_FALSE(
        rig.controller->show_dictionary_entry(house, {0, 0}, wide(other), SharedWString()));
    ASSERT_TRUE(rig.controller->show_dictionary_entry(house, {0, 0}, wide(path), SharedWString()));
    EXPECT_TRUE(shows_place("spelling.prc", dictionary.places["house"]));
}

// An entry of a table of another book opens that book at the entry's
// place in the frame (the lookup list of a page over another dictionary).
TEST_F(ControllerLookupList, AnEntryOfAnotherBooksTableOpensThatBookAtItsPlace)
{
    SpellingDictionary second;
    const std::string other = folder.write("other.prc", second.bytes);
    OebLink link;
    ASSERT_TRUE(link.parse(wide(other), false));
    Ref<PageDocument> document = rig.manager.open(link);
    ASSERT_TRUE(document);
    Ref<DataSource> part = document->open_part(SharedWString(u"special_table=default"), 0);
    ASSERT_TRUE(part && part->source_kind() == BOOK_TABLE_KIND);
    Ref<BookDatabase> others(static_cast<BookDatabase*>(part.get()));
    part.reset();
    LookupList other_list(host, &rig.surface.root_widget());
    other_list.bind_table(others.get());
    IndexPosition p;
    ASSERT_TRUE(others->search_key(u"mouse", 5, p, false));
    EXPECT_FALSE(host.shows_book_of(*others));
    EXPECT_TRUE(other_list.open_position(p));
    EXPECT_EQ(rig.frame->document(), document.get());
    EXPECT_TRUE(shows_place("other.prc", second.places["mouse"]));
    others.reset();
}

} // namespace
} // namespace quil
