// The dictionary markup compiled into a book and read back through the
// reader's index tables and lookups: headwords, grammar groups, inflected
// forms, keys, short forms, sub-entries, strings and scriptable entries;
// the codes of markup the handlers refuse; hostile shapes.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "publish/publisher/dictionary_markup.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "readerctl/reader_lookups.h"
#include "script/char_entity_table.h"
#include "script/keyword_trie.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quil {
namespace {

// The tag number of a tag word.
uint8_t tag_of(int32_t word)
{
    // The tests name tags by their low byte. Tag word 520 gives 8 and 518 gives 6, the two numbers
    // under which the short form cases read their values.
    return uint8_t(word & 0xFF);
}

// Named references decode as the program's start-up has them decode.
bool entity(const char16_t* name, uint32_t length, uint32_t& character)
{
    // Index 0 counts as no entity even when the lookup reports success, and a character code of 0
    // also counts as a failure, so a caller gets either a usable character or false.
    uint16_t index = 0;
    if (!lookup_entity_name(name, int32_t(length), index) || index == 0)
        return false;
    character = char_entry_code(index);
    return character != 0;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII names and keys only. A headword
// with other characters would need a real conversion.
std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// One source of dictionary markup compiled and written as a book, then
// opened as the reader opens it.
struct DictionaryBook {
    // Members are destroyed in reverse order of declaration, so the reader goes before the
    // database it was opened on, and both go before the publisher and the source tree. Keep that
    // order when adding members.
    test::SourceTree tree;
    Publisher p;
    int32_t compiler_error = 0;
    // Copied before the book file is written, as is the index error below. A failure that arises
    // during the writing shows only in the live status of the publisher or its index builder.
    int32_t publisher_error = 0;
    int32_t index_error = 0;
    bool compiled = false;
    bool written = false;
    std::string stream; // the text stream as the compiler left it
    std::string text; // the book's text as the reader serves it
    std::unique_ptr<RecordDatabase> db;
    BookFileReader reader;
    // Stays null when the book was not written, could not be opened or has no main index. The
    // table is also listed in opened, which is what releases it.
    BookDatabase* words = nullptr;
    std::vector<BookDatabase*> opened;

    // Runs the whole path from markup to opened book and returns early at the first step that
    // fails. The fields after that step keep their defaults, so a test checks written before it
    // relies on text or words.
    explicit DictionaryBook(const std::string& body, bool index = true,
        std::function<void(SourceCompiler&)> prepare = nullptr, const std::string& lead = "")
    {
        set_entity_resolver(entity);
        // The file name is fixed, and the href test depends on it: its link to d.html has to name
        // this very source.
        const std::string source = tree.write("d.html", "<html><body>" + body + "</body></html>");
        p.reset();
        // With index false the publisher gets no builder, and the entry markup is then handled as
        // in a publication without an index.
        if (index) {
            EXPECT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u"words"), String(u"")));
        }
        p.set_title(String(u"Dictionary"));
        p.add_main_part();
        {
            // The compiler lives only in this block, so it is gone before the book is written. Its
            // error has to be copied out before the block ends.
            SourceCompiler c(p);
            // The hook runs before anything is loaded or compiled, so limits set on the compiler
            // hold for the whole source.
            if (prepare)
                prepare(c);
            String loaded;
            int32_t code_page = 0;
            if (!c.load_source(path_from_utf8(source), loaded, code_page, CODEPAGE_UTF8))
                return;
            // Text of an earlier source, so this one starts further in.
            if (!lead.empty()) {
                // The bytes go straight into the text stream, ahead of the part that begins below.
                // That part therefore starts at offset lead.size() instead of 0.
                EXPECT_EQ(p.text_stream().write(lead.data(), uint32_t(lead.size())), lead.size());
            }
            // Ties the source's address to the current place in the stream, so it has to come
            // after the lead text and before the compilation.
            p.begin_source_part(path_from_utf8(c.base_url()));
            compiled = c.compile(p.text_stream(), loaded, code_page, false, true, false);
            compiler_error = c.error();
        }
        // Taken before the book is written, so the tests can see what the compiler left even when
        // no book comes out.
        stream = test::written_bytes(p.text_stream());
        publisher_error = p.status().error();
        index_error = p.index_builder() ? p.index_builder()->status().error() : 0;
        const std::string book = tree.path("d.prc");
        written = p.compile_file(
            path_from_utf8(book), COMPRESSION_NONE_KIND, 2, 9, CODEPAGE_UTF8, true, true);
        if (!written)
            return;
        // The reader's table functions have to be in place before the reader opens an index, and
        // the destructor releases through the same functions.
        install_book_index_tables();
        int32_t code = 0;
        db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
        if (!db || reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
            return;
        text = test::served_text(reader);
        words = reader.open_index_by_kind(0, nullptr);
        if (words)
            opened.push_back(words);
    }
    ~DictionaryBook()
    {
        // The destructor body runs before the members are destroyed, so the tables are given back
        // while the reader and the database still exist.
        for (BookDatabase* t : opened)
            book_index_tables().release_table(t);
    }

    // The key index of that name.
    BookDatabase* keys(const std::string& name)
    {
        const std::u16string n = wide(name);
        // Gives null when the book holds no index of that name, which is how a test sees that no
        // key was inserted. An opened table is kept for release by the destructor, so callers must
        // not release it.
        BookDatabase* t = reader.open_entry_target(SharedWString(n.c_str(), uint32_t(n.size())), 2);
        if (t)
            opened.push_back(t);
        return t;
    }
    std::vector<uint32_t> tag(const std::string& key, uint8_t tag)
    {
        // A missing index, a missing headword and a missing tag all come out as an empty vector.
        // An expectation of an empty result says little unless another check shows that the index
        // is there.
        return words ? test::index_tag_values(*words, wide(key), tag) : std::vector<uint32_t>();
    }
    // The headword the reader's lookup shows first for the word ("" when
    // it finds nothing).
    std::string lookup(const std::string& word)
    {
        // Differs from the empty string on purpose, so a test that expects no match cannot pass
        // merely because the index failed to open.
        if (!words)
            return "<no index>";
        const std::u16string w = wide(word);
        PositionList found;
        // Finding nothing can show either as a failed search or as a successful one with zero
        // positions, and both become the empty string.
        if (!search_index(*words, SharedWString(w.c_str(), uint32_t(w.size())), found)
            || found.count() == 0)
            return "";
        SharedWString key;
        (void)words->key_text(found[0], key);
        // Each UTF-16 unit is cut down to one char, the reverse of wide(), so the result is right
        // for ASCII headwords only.
        return std::string(key.chars(), key.chars() + key.length());
    }
    // The key-order number of a headword's entry (-1 when absent).
    int32_t number(const std::string& key)
    {
        IndexPosition at;
        const std::u16string k = wide(key);
        if (!words || !words->search_key(k.data(), uint32_t(k.size()), at, true))
            return -1;
        // Links between entries are stored as this same number, so tests compare it with the tag
        // values they read. The -1 above cannot be taken for a valid number.
        return words->position_to_number(at);
    }
    // The text from the position tag 1 gives the headword.
    std::string at_entry(const std::string& key, size_t length)
    {
        // Tag 1 holds an offset into the served text. The range check matters because substr
        // throws when the offset lies past the end, while a length that is too long is simply cut.
        std::vector<uint32_t> v = tag(key, 1);
        if (v.empty() || v[0] >= text.size())
            return "<no position>";
        return text.substr(v[0], length);
    }
    bool noticed(int32_t code) const
    {
        // Notices are conditions that need not stop the book, which is why they are looked up
        // apart from the error codes.
        for (const PublisherNotice& n : p.notices())
            if (n.code == code)
                return true;
        return false;
    }
};

// ---- the edge cases, one table ----

struct EdgeCase {
    // Becomes the test's name in GoogleTest, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char* name;
    std::string body;
    // Gets the finished book, which may be unwritten if the case provokes an error. An ASSERT
    // inside it leaves only this function.
    std::function<void(DictionaryBook&)> check;
};

const EdgeCase EDGE_CASES[] = {
    {"TwoHeadwordsPointTheSecondToTheFirst",
        "<idx:entry name=\"words\"><idx:orth>colour</idx:orth> <idx:orth>color</idx:orth> a "
        "hue</idx:entry>",
        [](DictionaryBook& b) {
            // The entry starts at its first headword and runs on through the second: "colour",
            // "color" and "a hue" with their blanks make 18 characters.
            EXPECT_EQ(b.at_entry("colour", 18), "colour color a hue");
            // A further headword has no text position of its own. It holds tag 22 instead, the
            // number of the first headword's entry, and the lookup follows it to show "colour".
            EXPECT_TRUE(b.tag("color", 1).empty());
            ASSERT_EQ(b.tag("color", 22).size(), 1u);
            EXPECT_EQ(int32_t(b.tag("color", 22)[0]), b.number("colour"));
            EXPECT_EQ(b.lookup("color"), "colour");
        }},
    {"TheTeiFormsAreTheSameElements",
        "<tei-ms:entry type=\"words\"><tei-ms:orth>tree</tei-ms:orth> <tei-ms:gramgrp>noun"
        "</tei-ms:gramgrp> <tei-ms:short>a plant</tei-ms:short><tei-ms:key name=\"k\">wood"
        "</tei-ms:key></tei-ms:entry>",
        [](DictionaryBook& b) {
            EXPECT_EQ(b.at_entry("tree", 9), "tree noun");
            EXPECT_EQ(b.tag("tree", 40).size(), 1u);
            // Whether the short form is stored as tag 6 or tag 8 depends on how much of the entry
            // it fills. This case is about the element names, so either will do.
            EXPECT_FALSE(b.tag("tree", 6).empty() && b.tag("tree", 8).empty());
            BookDatabase* keys = b.keys("k");
            ASSERT_NE(keys, nullptr);
            EXPECT_EQ(keys->header().total_entries, 1u);
            EXPECT_EQ(b.stream.find("tei-ms:"), std::string::npos) << b.stream;
        }},
    {"AGroupGoesToTheHeadwordsSinceTheGroupBefore",
        "<idx:entry><idx:orth>alpha</idx:orth><idx:orth>beta</idx:orth>"
        "<idx:gramgrp>noun</idx:gramgrp><idx:orth>gamma</idx:orth>"
        "<idx:gramgrp value=\"verb\">ignored text</idx:gramgrp> letters</idx:entry>",
        [](DictionaryBook& b) {
            // Each headword holds the id of its group.
            std::vector<uint32_t> alpha = b.tag("alpha", 40), beta = b.tag("beta", 40),
                                  gamma = b.tag("gamma", 40);
            // Both alpha and beta stand before the first group, so they share its id. Only gamma
            // comes between the two groups, so it alone gets the second.
            ASSERT_EQ(alpha.size(), 1u);
            EXPECT_EQ(alpha, beta);
            ASSERT_EQ(gamma.size(), 1u);
            EXPECT_NE(alpha, gamma);
            // A plain word in the entry's text is no headword, so it has no group.
            EXPECT_TRUE(b.tag("letters", 40).empty());
            // The ids name the groups' texts, as the reader's lists show them.
            for (auto [id, group] :
                {std::pair {alpha[0], u"noun"}, std::pair {gamma[0], u"verb"}}) {
                SharedWString name;
                // The call is expected to return false here although the name is filled in, so its
                // result must not be read as a sign of success.
                EXPECT_FALSE(b.words->linked_key_text(int32_t(id), name));
                // The value attribute wins over the element's content: gamma's group is "verb",
                // not "ignored text".
                EXPECT_EQ(std::u16string(name.chars(), name.length()), group);
            }
        }},
    {"EachWordWithACompoundWordMakesTwoKeys",
        "<idx:compound-keys value=\" Ice \"/><idx:exclude-keys value=\"the\"/>"
        "<idx:entry><idx:orth>sundae</idx:orth>"
        "<idx:key name=\"phrases\" each-word=\"\">Eat ICE Cream</idx:key></idx:entry>",
        [](DictionaryBook& b) {
            BookDatabase* keys = b.keys("phrases");
            ASSERT_NE(keys, nullptr);
            // "Eat ICE Cream" splits into words in lower case. The compound word " Ice " is
            // trimmed and lowered too, so "ice" is joined to the word after it, which leaves "eat"
            // and "ice cream". The empty each-word attribute is enough to ask for the split.
            EXPECT_EQ(keys->header().total_entries, 2u);
            IndexPosition p;
            for (const char16_t* present : {u"eat", u"ice cream"}) {
                std::u16string k = present;
                EXPECT_TRUE(keys->search_key(k.data(), uint32_t(k.size()), p, true));
            }
            // The compound word and the word joined to it must not also stand as keys of their
            // own.
            for (const char16_t* absent : {u"ice", u"cream", u"the"}) {
                std::u16string k = absent;
                EXPECT_FALSE(keys->search_key(k.data(), uint32_t(k.size()), p, true));
            }
        }},
    {"AnEmptyKeyIsCondition66AndInsertsNothing",
        "<idx:entry><idx:orth>word</idx:orth><idx:key name=\"k\">  \n </idx:key></idx:entry>",
        [](DictionaryBook& b) {
            // A key of blanks and a line break counts as empty. It gives a notice and no error, so
            // the book is still written with its headword, and the key index is not made at all.
            EXPECT_TRUE(b.noticed(DICT_COND_EMPTY_KEY));
            EXPECT_EQ(b.keys("k"), nullptr);
            EXPECT_EQ(b.lookup("word"), "word");
        }},
    {"AStringNamedUrlIsError196",
        "<idx:entry><idx:orth>word</idx:orth><idx:string name=\"url\" value=\"x\"/></idx:entry>",
        [](DictionaryBook& b) {
            // The refusal lands in the publisher's status, not the compiler's: the source still
            // compiles, but the book is not written.
            EXPECT_EQ(b.publisher_error, DICT_ERR_RESERVED);
            EXPECT_FALSE(b.written);
        }},
    {"AShortFormNearlyTheWholeEntryIsTag520",
        "<idx:entry><idx:orth>w</idx:orth> <idx:short>a short text</idx:short></idx:entry>",
        [](DictionaryBook& b) {
            EXPECT_TRUE(b.tag("w", 6).empty());
            std::vector<uint32_t> v = b.tag("w", 8);
            // The two values are a position in the served text and a length. Only the start of the
            // span is compared, so it may run on past the words of the short form.
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(b.text.substr(v[0], v[1]).find("a short text"), 0u);
        }},
    {"AShortFormAmongOtherTextIsTag518",
        "<idx:entry><idx:orth>word</idx:orth> with a long introduction "
        "<idx:short>short</idx:short> and more</idx:entry>",
        [](DictionaryBook& b) {
            // With a long introduction before it the short form is far from the whole entry, so it
            // gets tag 6, and its span covers exactly the element's content.
            EXPECT_TRUE(b.tag("word", 8).empty());
            std::vector<uint32_t> v = b.tag("word", 6);
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(b.text.substr(v[0], v[1]), "short");
        }},
    {"ANestedEntryOwnsItsKeys",
        "<idx:entry><idx:orth>outer</idx:orth> one <idx:entry><idx:orth>inner</idx:orth> two "
        "<idx:key name=\"k\">innerkey</idx:key></idx:entry>"
        "<idx:key name=\"k\">outerkey</idx:key></idx:entry>",
        [](DictionaryBook& b) {
            BookDatabase* keys = b.keys("k");
            ASSERT_NE(keys, nullptr);
            // Both keys name the index k, so they share one table although their entries are
            // nested.
            EXPECT_EQ(keys->header().total_entries, 2u);
            // The link tag of the key index towards the main index.
            const uint8_t link = tag_of(TAG_SECONDARY_TO_MAIN_BASE + 1);
            std::vector<uint32_t> inner = test::index_tag_values(*keys, u"innerkey", link);
            std::vector<uint32_t> outer = test::index_tag_values(*keys, u"outerkey", link);
            ASSERT_EQ(inner.size(), 1u);
            ASSERT_EQ(outer.size(), 1u);
            // The inner key is closed inside the nested entry, and the outer key comes after that
            // entry has ended. Each has to link to the entry open at its own place, so the outer
            // entry must become current again once the inner one closes.
            EXPECT_EQ(int32_t(inner[0]), b.number("inner"));
            EXPECT_EQ(int32_t(outer[0]), b.number("outer"));
            EXPECT_EQ(b.at_entry("inner", 9), "inner two");
            EXPECT_EQ(b.at_entry("outer", 9), "outer one");
        }},
    {"NoDictionaryTagReachesTheTextWhileTheirContentsDo",
        "<idx:compound-keys value=\"x\"/><idx:entry id=\"e\" scriptable=\"yes\">"
        "<tei-ms:orth>head<idx:infl><idx:iform name=\"plural\" value=\"heads\"/></idx:infl>"
        "</tei-ms:orth> <tei-ms:gramgrp>noun</tei-ms:gramgrp> <idx:short>brief</idx:short> "
        "<idx:subentry name=\"sub\">part</idx:subentry> <idx:string name=\"s\" value=\"v\"/>"
        "<idx:link>linked</idx:link> <idx:uint>7</idx:uint> <idx:int>-7</idx:int> "
        "<idx:key>extra</idx:key> <tei-ms:key>more</tei-ms:key> <tei-ms:short>b</tei-ms:short>"
        "</idx:entry><idx:ext-subentry name=\"t\" extends=\"e\">added</idx:ext-subentry>",
        [](DictionaryBook& b) {
            // Without a book the served text would be empty and the searches for leftover tags
            // would pass for nothing.
            ASSERT_TRUE(b.written);
            for (const std::string& s : {b.stream, b.text}) {
                EXPECT_EQ(s.find("idx:"), std::string::npos) << s;
                EXPECT_EQ(s.find("tei-ms:"), std::string::npos) << s;
            }
            // The inflected form "heads" is left out because it is given only as an attribute and
            // is no content of the entry.
            for (const char* content :
                {"head", "noun", "brief", "part", "linked", "7", "-7", "extra", "more", "added"})
                EXPECT_NE(b.text.find(content), std::string::npos) << content;
        }},
};

class DictionaryEdgeCases : public ::testing::TestWithParam<EdgeCase> { };

TEST_P(DictionaryEdgeCases, AreReadByTheHandlers)
{
    DictionaryBook b(GetParam().body);
    // Holds for the cases with a publisher error too, since such an error does not make the
    // compilation itself return false.
    EXPECT_TRUE(b.compiled);
    // Only a case that ends without a publisher error has to yield a book. For the others the
    // case's own check judges the outcome.
    if (b.publisher_error == 0) {
        ASSERT_TRUE(b.written) << b.p.status().error();
    }
    GetParam().check(b);
}

// Without this function the tests would be numbered instead of named after their rows.
INSTANTIATE_TEST_SUITE_P(Table, DictionaryEdgeCases, ::testing::ValuesIn(EDGE_CASES),
    [](const auto& c) { return std::string(c.param.name); });

// ---- positions and values ----

TEST(DictionarySubentries, StoreTheirOffsetFromTheEntryStart)
{
    DictionaryBook b("<idx:entry><idx:orth>w</idx:orth> intro <idx:subentry name=\"two\">second "
                     "sense</idx:subentry> <idx:subentry name=\"three\">third</idx:subentry>"
                     "</idx:entry>");
    ASSERT_TRUE(b.written);
    // Using at() makes a missing tag throw and fail the test, where a plain index would read past
    // the end of the vector.
    uint32_t start = b.tag("w", 1).at(0);
    // Columns take tags from 325 up in the order they are named.
    std::vector<uint32_t> two = b.tag("w", tag_of(TAG_COLUMN_BASE + 1));
    // The column two is named first in the source and so takes the first number after the base,
    // and three takes the second. Swapping the sub-entries in the markup would swap these tags.
    std::vector<uint32_t> three = b.tag("w", tag_of(TAG_COLUMN_BASE + 2));
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(three.size(), 1u);
    // Each column holds one value, an offset counted from the entry's start, so the start has to
    // be added. No length is stored, hence the 12 and 5 given here.
    EXPECT_EQ(b.text.substr(start + two[0], 12), "second sense");
    EXPECT_EQ(b.text.substr(start + three[0], 5), "third");
}

TEST(DictionaryStrings, StoreTheirValueInTheIndexStrings)
{
    DictionaryBook b("<idx:entry><idx:orth>w</idx:orth>x<idx:string name=\"pron\" "
                     "value=\"d&#601;bl\"/></idx:entry>");
    ASSERT_TRUE(b.written);
    // One value is stored for the string, whatever its length. The character reference puts a
    // character outside ASCII into it.
    EXPECT_EQ(b.tag("w", tag_of(TAG_COLUMN_BASE + 1)).size(), 1u);
}

TEST(DictionaryExtendedSubentries, LeadToTheirEntryAndNameNoUnknownId)
{
    {
        // Scriptable or not, an extension gets its end and the book is
        // written.
        DictionaryBook b("<idx:entry id=\"e1\"><idx:orth>w</idx:orth>text</idx:entry>"
                         "<p>between</p><idx:ext-subentry name=\"more\" extends=\"e1\">extra "
                         "words</idx:ext-subentry>");
        ASSERT_TRUE(b.written) << b.p.status().error() << " " << b.index_error;
        // An extension lies outside its entry, so it is stored as a pair: a position in the whole
        // text, used here without adding the entry's start, and a length.
        std::vector<uint32_t> v = b.tag("w", tag_of(TAG_PAIR_COLUMN_BASE + 1));
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(b.text.substr(v[0], v[1]), "extra words");
    }
    struct Case {
        const char* markup;
        int32_t error;
    };
    // An id is known only once its entry has been met, so extending a later entry fails like
    // extending one that does not exist. A blank extends counts as a missing one. The last row has
    // no entry "e" either, yet reports the missing name, so the name is checked before the id is
    // looked up.
    const Case cases[] = {
        {"<idx:ext-subentry name=\"more\" extends=\"nobody\">x</idx:ext-subentry>", DICT_ERR_NAME},
        {"<idx:ext-subentry name=\"more\" extends=\"later\">x</idx:ext-subentry>"
         "<idx:entry id=\"later\"><idx:orth>w</idx:orth></idx:entry>",
            DICT_ERR_NAME},
        {"<idx:ext-subentry name=\"more\" extends=\"  \">x</idx:ext-subentry>",
            DICT_ERR_NO_EXTENDS},
        {"<idx:ext-subentry name=\"more\">x</idx:ext-subentry>", DICT_ERR_NO_EXTENDS},
        {"<idx:ext-subentry extends=\"e\">x</idx:ext-subentry>", DICT_ERR_NO_NAME},
    };
    for (const Case& c : cases) {
        DictionaryBook b(c.markup);
        EXPECT_EQ(b.compiler_error, c.error) << c.markup;
        // A refused extension loses its link, but the text inside it still goes into the stream.
        EXPECT_NE(b.stream.find('x'), std::string::npos) << c.markup;
    }
}

TEST(DictionaryKeys, ExactAndPlainKeysInOneKeyIndexAre204)
{
    struct Case {
        const char* first;
        const char* second;
        int32_t error;
    };
    // The first key settles whether the index is exact, and a later key that differs is refused in
    // either order. The value is read without regard to case, so "yes" and "YES" agree.
    const Case cases[] = {
        {"exact=\"yes\"", "", DICT_ERR_EXACT_MIXED},
        {"", "exact=\"yes\"", DICT_ERR_EXACT_MIXED},
        {"exact=\"yes\"", "exact=\"YES\"", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        DictionaryBook b(std::string("<idx:entry><idx:orth>a</idx:orth><idx:key name=\"k\" ")
            + c.first + ">Apple</idx:key></idx:entry><idx:entry><idx:orth>b</idx:orth>"
            + "<idx:key name=\"k\" " + c.second + ">apple</idx:key></idx:entry>");
        EXPECT_EQ(b.compiler_error, c.error) << c.first << " / " << c.second;
    }
}

TEST(DictionaryKeys, ScriptableKeysLinkTheEntryToTheKey)
{
    DictionaryBook b("<idx:entry><idx:orth>w</idx:orth><idx:key name=\"k\" scriptable=\"yes\" "
                     "indent=\"2\" style=\"bold\">key</idx:key></idx:entry>");
    ASSERT_TRUE(b.written);
    // The link runs from the main entry to the key, the opposite direction to the one every key
    // holds, and its value is the key's number in the key index.
    std::vector<uint32_t> link = b.tag("w", tag_of(TAG_MAIN_TO_SECONDARY_BASE + 1));
    ASSERT_EQ(link.size(), 1u);
    BookDatabase* keys = b.keys("k");
    ASSERT_NE(keys, nullptr);
    IndexPosition p;
    ASSERT_TRUE(keys->search_key(u"key", 3, p, true));
    EXPECT_EQ(int32_t(link[0]), keys->position_to_number(p));
}

TEST(DictionarySearchOptions, DifferingOptionsOfOneIndexAre199)
{
    struct Case {
        const char* first;
        const char* second;
        int32_t error;
    };
    // Entries without a name share one index, so their options must agree. Leaving an option out
    // counts as a difference, as the first two rows show from both sides.
    const Case cases[] = {
        {"wild=\"yes\"", "", IDX_ERR_SIMILAR_CHANGED},
        {"", "spell=\"yes\"", IDX_ERR_SIMILAR_CHANGED},
        {"spell=\"yes\"", "wild=\"yes\"", IDX_ERR_SIMILAR_CHANGED},
        {"wild=\"yes\"", "wild=\"yes\"", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        DictionaryBook b(std::string("<idx:entry ") + c.first
            + "><idx:orth>a</idx:orth></idx:entry>" + "<idx:entry " + c.second
            + "><idx:orth>b</idx:orth></idx:entry>");
        // The mismatch is kept in the index builder's own status, and it is enough to stop the
        // book from being written.
        EXPECT_EQ(b.index_error, c.error) << c.first << " / " << c.second;
        EXPECT_EQ(b.written, c.error == 0);
    }
}

TEST(DictionaryFormats, AnInvalidFormatIs203AndAValidOneIsStored)
{
    {
        // Once its references are decoded, the format reads as bold tags around $orth followed by
        // $gramgrp in parentheses.
        DictionaryBook b("<idx:entry><idx:orth format=\"&lt;b&gt;$orth&lt;/b&gt; ($gramgrp)\">"
                         "w</idx:orth>x</idx:entry>");
        ASSERT_TRUE(b.written);
        EXPECT_EQ(b.tag("w", 5).size(), 1u);
    }
    // After decoding, these are a tag left open, a closing tag without its opening one, a tag with
    // an attribute, a bare ampersand, and two tags that overlap instead of nesting.
    for (const char* bad : {"&lt;b&gt;$orth", "$orth&lt;/b&gt;", "&lt;b x=1&gt;y&lt;/b&gt;",
             "a &amp; b", "&lt;b&gt;&lt;i&gt;x&lt;/b&gt;&lt;/i&gt;"}) {
        DictionaryBook b(
            std::string("<idx:entry><idx:orth format=\"") + bad + "\">w</idx:orth>x</idx:entry>");
        EXPECT_EQ(b.publisher_error, DICT_ERR_FORMAT) << bad;
        EXPECT_FALSE(b.written);
    }
}

TEST(DictionaryScriptableEntries, StoreTheirTextLength)
{
    DictionaryBook b("<idx:entry scriptable=\"yes\"><idx:orth>w</idx:orth> some text</idx:entry>"
                     "<idx:entry><idx:orth>v</idx:orth> other</idx:entry>");
    ASSERT_TRUE(b.written);
    uint32_t start = b.tag("w", 1).at(0);
    // Tag 2 is written for scriptable entries only. Counted from the entry's start, it covers the
    // visible text "w some text", 11 characters, and the second entry has none.
    std::vector<uint32_t> length = b.tag("w", 2);
    ASSERT_EQ(length.size(), 1u);
    EXPECT_EQ(b.text.substr(start, length[0]), "w some text");
    EXPECT_TRUE(b.tag("v", 2).empty());
}

TEST(DictionaryInflections, FormsLeadToTheirHeadword)
{
    // The forms come from several places: iform elements, an infl attribute on a headword, and one
    // on a grammar group. The list "oxen, " ends in a comma and a blank. The last two entries
    // share the headword "gad", and only the first of them has a form.
    DictionaryBook b(
        "<idx:entry><idx:orth value=\"mouse\">mouse<idx:infl><idx:iform name=\"plural\" "
        "value=\"mice\"/><idx:iform name=\"plural\"/></idx:infl></idx:orth> a rodent</idx:entry>"
        "<idx:entry><idx:orth>go<idx:infl><idx:iform name=\"past\" value=\"went\"/>"
        "<idx:iform name=\"participle\" value=\"gone\"/></idx:infl></idx:orth> move</idx:entry>"
        "<idx:entry><idx:orth infl=\"oxen, \">ox</idx:orth> cattle</idx:entry>"
        "<idx:entry><idx:orth>goose</idx:orth><idx:gramgrp infl=\"geese\">noun</idx:gramgrp>"
        "</idx:entry><idx:entry><idx:orth>lonely<idx:infl></idx:infl></idx:orth></idx:entry>"
        "<idx:entry><idx:orth value=\"gad\">gad<idx:infl><idx:iform name=\"verb form\" "
        "value=\"gadded\"/></idx:infl></idx:orth> <idx:gramgrp>verb</idx:gramgrp> roam"
        "</idx:entry><idx:entry><idx:orth value=\"gad\">gad</idx:orth> "
        "<idx:gramgrp>noun</idx:gramgrp> a spike</idx:entry>");
    ASSERT_TRUE(b.written) << b.p.status().error();
    // The second plural of "mouse" has no value and "lonely" has an empty infl element. Both give
    // notices, and the book is written all the same.
    EXPECT_TRUE(b.noticed(DICT_COND_FORM_WITHOUT_VALUE));
    EXPECT_TRUE(b.noticed(DICT_COND_NO_FORMS));
    const std::pair<const char*, const char*> leads[] = {{"mice", "mouse"}, {"went", "go"},
        {"gone", "go"}, {"oxen", "ox"}, {"geese", "goose"}, {"mouse", "mouse"}, {"gadded", "gad"}};
    for (auto [form, headword] : leads)
        EXPECT_EQ(b.lookup(form), headword) << form;
    // "moose" is close to both "mouse" and "goose" but is no form of either, so the lookup must
    // not fall back on a near match.
    EXPECT_EQ(b.lookup("moose"), "");
}

TEST(DictionaryEntries, AnHrefMovesTheEntryToTheStartOfThatFile)
{
    const std::string lead = "<p>an earlier source</p>";
    // The link names the source itself, with a fragment. The fragment does not count: the entry
    // moves to the start of the file, before the paragraph "before".
    DictionaryBook b("<p>before</p><idx:entry href=\"d.html#x\"><idx:orth>w</idx:orth> "
                     "here</idx:entry><idx:entry href=\"nowhere.html\"><idx:orth>v</idx:orth> "
                     "there</idx:entry>",
        true, nullptr, lead);
    ASSERT_TRUE(b.written);
    // The lead text is 24 bytes long, so the expected position is 24. A start at 0 could not be
    // told apart from a position that was merely left unset.
    EXPECT_EQ(b.tag("w", 1).at(0), lead.size());
    // An href that names no compiled source leaves the entry where it is.
    EXPECT_EQ(b.at_entry("v", 7), "v there");
}

TEST(DictionaryEntries, WithoutAnIndexBuilderTheEntryTagStays)
{
    DictionaryBook b("<idx:entry><idx:orth>w</idx:orth> text</idx:entry>", false);
    // Only the entry tag itself is passed through. The headword tags inside it are still taken out
    // and their text is kept.
    EXPECT_NE(b.stream.find("<idx:entry>"), std::string::npos) << b.stream;
    EXPECT_EQ(b.stream.find("idx:orth"), std::string::npos) << b.stream;
    EXPECT_NE(b.stream.find("w text"), std::string::npos);
}

TEST(DictionaryEntries, AnEntryWithoutHeadwordIsCondition69)
{
    DictionaryBook b("<idx:entry><idx:orth>  </idx:orth> text</idx:entry>"
                     "<idx:entry><idx:orth>w</idx:orth></idx:entry>");
    // A headword of blanks is no headword, so the entry is dropped with a notice, its text does no
    // harm to the entry after it, and the book is written.
    EXPECT_TRUE(b.noticed(DICT_COND_ENTRY_FAILED));
    ASSERT_TRUE(b.written);
    EXPECT_EQ(b.lookup("w"), "w");
}

TEST(DictionaryShortForms, AShortFormBesideANestedEntryIs192)
{
    DictionaryBook b("<idx:entry><idx:orth>outer</idx:orth><idx:short>s</idx:short>"
                     "<idx:entry><idx:orth>inner</idx:orth></idx:entry></idx:entry>");
    // The short form comes before the nested entry here, so the clash can be known only when the
    // inner entry turns up or later.
    EXPECT_EQ(b.publisher_error, DICT_ERR_SHORT_AND_NESTED);
}

TEST(DictionaryShortForms, MarkupBeforeAndNothingAfterJoinTheSpan)
{
    // Nothing visible stands before the span but markup and blanks, and
    // nothing after it: the span takes the whole entry.
    DictionaryBook b("<idx:entry><idx:orth>w</idx:orth><b> <idx:short>gist</idx:short></b> "
                     "</idx:entry><idx:entry><idx:orth>v</idx:orth><idx:short>one</idx:short>"
                     "<idx:short>two</idx:short> tail text here</idx:entry>");
    ASSERT_TRUE(b.written);
    uint32_t start = b.tag("w", 1).at(0);
    std::vector<uint32_t> v = b.tag("w", 8);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_GT(v[0], start); // "w" is visible before it
    EXPECT_EQ(b.text.substr(v[0], v[1]).find("gist"), 0u);
    // Two spans that touch become one.
    std::vector<uint32_t> joined = b.tag("v", 6);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(b.text.substr(joined[0], joined[1]), "onetwo");
}

// ---- bad input ----

TEST(DictionaryBadInput, ThousandsOfHeadwordsInOneEntry)
{
    std::string body = "<idx:entry>";
    for (int i = 0; i < 5000; ++i)
        body += "<idx:orth>h" + std::to_string(i) + "</idx:orth> ";
    body += "</idx:entry>";
    DictionaryBook b(body);
    ASSERT_TRUE(b.written);
    EXPECT_EQ(b.words->header().total_entries, 5000u);
    // Every headword after the first points to the first one, so each lookup shows "h0", even for
    // the last of the 5000.
    for (int i : {0, 1, 2500, 4999})
        EXPECT_EQ(b.lookup("h" + std::to_string(i)), "h0") << i;
}

TEST(DictionaryBadInput, TensOfThousandsOfShortFormsAndSubentriesInOneEntry)
{
    std::string body = "<idx:entry><idx:orth>w</idx:orth>";
    // The " x " and the sub-entry after each short form keep the spans apart. They cannot join
    // into one, so the entry really collects 20000 of them.
    for (int i = 0; i < 20000; ++i)
        body += "<idx:short>s</idx:short> x <idx:subentry name=\"sub\">y</idx:subentry> ";
    body += "</idx:entry><idx:entry><idx:orth>v</idx:orth> after</idx:entry>";
    DictionaryBook b(body);
    EXPECT_TRUE(b.compiled);
    EXPECT_EQ(b.compiler_error, 0);
    // More values than one index entry holds: the index says so, and no
    // book is written.
    if (!b.written) {
        // Read afresh, because the value kept in the book was copied before the writing, and this
        // failure may come only while the index is written.
        const int32_t index_error = b.p.index_builder() ? b.p.index_builder()->status().error() : 0;
        EXPECT_TRUE(b.p.status().error() != 0 || index_error != 0)
            << b.p.status().error() << " " << index_error << " warning " << b.p.status().warning();
        return;
    }
    EXPECT_EQ(b.lookup("v"), "v");
}

TEST(DictionaryBadInput, EntriesNestedAThousandDeep)
{
    // All the entries are opened before the first one is closed, so the thousand are open at the
    // same time.
    std::string body;
    for (int i = 0; i < 1000; ++i)
        body += "<idx:entry><idx:orth>n" + std::to_string(i) + "</idx:orth> ";
    for (int i = 0; i < 1000; ++i)
        body += "</idx:entry>";
    DictionaryBook b(body);
    ASSERT_TRUE(b.written);
    EXPECT_EQ(b.words->header().total_entries, 1000u);
    // The length takes in the letter, the digits and the blank after them: for 500 it is 2 + 3 = 5
    // characters, "n500 ".
    for (int i : {0, 500, 999})
        EXPECT_EQ(b.at_entry("n" + std::to_string(i), 2 + std::to_string(i).size()),
            "n" + std::to_string(i) + " ");
}

TEST(DictionaryBadInput, ReservedNamesEverywhere)
{
    const char* const reserved[] = {"anchor", "url", "bof", "eof", "orth", "gramgrp",
        "move_previous", "move_next", "move_first", "move_last", "move_random", "find_next",
        "find_first", "infl", "add_line", "remove_line", "format"};
    // Each name goes through four books, since the handlers check it apart from one another: a key
    // is refused through the compiler's error, a string and a sub-entry through the publisher's.
    for (const char* name : reserved) {
        EXPECT_TRUE(is_reserved_dictionary_name(name));
        const std::string n = name;
        DictionaryBook key(
            "<idx:entry><idx:orth>w</idx:orth><idx:key name=\"" + n + "\">k</idx:key></idx:entry>");
        EXPECT_EQ(key.compiler_error, DICT_ERR_RESERVED) << n;
        DictionaryBook string("<idx:entry><idx:orth>w</idx:orth><idx:string name=\"" + n
            + "\" value=\"v\"/></idx:entry>");
        EXPECT_EQ(string.publisher_error, DICT_ERR_RESERVED) << n;
        DictionaryBook sub("<idx:entry><idx:orth>w</idx:orth><idx:subentry name=\"" + n
            + "\">s</idx:subentry></idx:entry>");
        EXPECT_EQ(sub.publisher_error, DICT_ERR_RESERVED) << n;
        // As an index name and a table name it is only a name.
        DictionaryBook index("<idx:entry name=\"" + n + "\" id=\"e\"><idx:orth>w</idx:orth>"
            + "</idx:entry><idx:ext-subentry name=\"" + n
            + "\" extends=\"e\">x</idx:ext-subentry>");
        EXPECT_EQ(index.compiler_error, 0) << n;
    }
    // The whole name has to match. One that only begins like a reserved name is free to use.
    EXPECT_FALSE(is_reserved_dictionary_name("URL2"));
}

TEST(DictionaryBadInput, MissingNamesAndValues)
{
    struct Case {
        const char* markup;
        int32_t publisher_error;
    };
    // A name of blanks counts as missing. A string needs both its name and its value, and lacking
    // either gives the same error.
    const Case cases[] = {
        {"<idx:subentry>s</idx:subentry>", DICT_ERR_NO_NAME},
        {"<idx:subentry name=\" \">s</idx:subentry>", DICT_ERR_NO_NAME},
        {"<idx:string value=\"v\"/>", DICT_ERR_STRING},
        {"<idx:string name=\"n\"/>", DICT_ERR_STRING},
    };
    for (const Case& c : cases) {
        DictionaryBook b(
            std::string("<idx:entry><idx:orth>w</idx:orth>") + c.markup + "</idx:entry>");
        EXPECT_EQ(b.publisher_error, c.publisher_error) << c.markup;
    }
}

TEST(DictionaryBadInput, AnEntryLongerThanTheReadBackLimitFails)
{
    const std::string long_text(300, 'z');
    // The limit of 100 is set before the compilation starts, and the entry holds 300 letters
    // besides its headword and short form, so it is well over the limit.
    DictionaryBook b(
        "<idx:entry><idx:orth>w</idx:orth><idx:short>s</idx:short> " + long_text + "</idx:entry>",
        true, [](SourceCompiler& c) { c.dictionary().set_entry_read_limit(100); });
    EXPECT_EQ(b.compiler_error, SRC_ERR_PIECE_TOO_LARGE);
    EXPECT_TRUE(b.noticed(DICT_COND_ENTRY_FAILED));
    // The text had already gone into the stream when the entry failed, so the failure costs the
    // index entry but not the text.
    EXPECT_NE(b.stream.find(long_text), std::string::npos);
}

TEST(DictionaryBadInput, StrayDictionaryElementsOutsideEntries)
{
    // Besides elements with no entry around them, this has a closing tag with nothing to close, an
    // empty entry, and two entries opened with only one closed, so the source ends with an entry
    // still open.
    DictionaryBook b("<idx:orth>a</idx:orth><idx:key>b</idx:key><idx:short>c</idx:short>"
                     "</idx:entry><idx:iform value=\"d\"/><idx:gramgrp>e</idx:gramgrp>"
                     "<idx:entry/><idx:entry><idx:entry></idx:entry>");
    EXPECT_TRUE(b.compiled);
    EXPECT_EQ(b.stream.find("<idx:"), std::string::npos) << b.stream;
    // The "d" is missing from the list because it is an attribute value and not text.
    for (const char* content : {"a", "b", "c", "e"})
        EXPECT_NE(b.stream.find(content), std::string::npos) << content;
}

} // namespace
} // namespace quil
