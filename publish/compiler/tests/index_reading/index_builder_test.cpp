// The book's indexes as the index builder writes them, read back by the
// index reader: the master index, the default lookup and key records, link
// and column tags, references resolved at the build, and the conditions.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "publish/compiler/index_builder.h"
#include "testsupport/dictionary/dictionary_fixture.h"
#include "testsupport/dictionary/index_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace index_builder_test {

// The pointer goes into s and is good only while s lives unchanged. With a literal, as in
// u8("syn"), s is a temporary that dies at the end of the full expression, so use the result as a
// call argument and don't keep it. No length comes with it; callers pass the byte count beside it.
const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Searches the whole list of notices, where status().condition() gives a single code. The list
// also carries progress codes such as IDXB_PROGRESS_DEFAULT_KEY, so a non-empty list does not mean
// that something went wrong.
bool noticed(const IndexBuilder& b, int32_t code)
{
    const auto& n = b.notices();
    return std::find(n.begin(), n.end(), code) != n.end();
}

// One builder with the database it writes to and the record numbers that build() fills in. Tests
// declare their Reader objects after the Book, so that readers are destroyed before the database
// they were opened on.
struct Book {
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    IndexBuilder builder {1252, 0x409};
    IndexBuildRecords records;

    // Passes the byte length explicitly, so a name may hold a NUL byte. Asking for a name again
    // returns the same index number, and a negative result means that the name was refused.
    int32_t main(const std::string& name)
    {
        return builder.main_index(u8(name), uint32_t(name.size()));
    }
    // Adds a key without tag values and returns its entry number, which is what define(),
    // add_values() and link targets take. It is not the key-order position that a reader sees
    // after the build.
    int32_t entry(int32_t index, const std::string& key)
    {
        int32_t e = -1;
        // add_entry returns true on failure. EXPECT is used because the ASSERT macros return
        // without a value and so don't compile in a function that returns int32_t; a refused key
        // is reported and e is returned.
        EXPECT_FALSE(builder.main_writer(index)->add_entry(
            u8(key), uint32_t(key.size()), false, nullptr, 0, &e));
        return e;
    }
    // Returns true when the build fails, hence the ASSERT_FALSE(b.build()) in the tests. The
    // default names are turned into 1252 strings, the builder's own code page. Empty names ask for
    // no particular default index.
    bool build(const char* default_index = "", const char* default_key = "")
    {
        return builder.build(*db, String(default_index, 1252), String(default_key, 1252), records);
    }
};

// Reads one index of the book back.
struct Reader {
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    // A constructor can't use ASSERT, so a failed open is recorded and the test carries on with a
    // table that is not open.
    Reader(RecordDatabase* db, int32_t header) { EXPECT_FALSE(table->open_index(db, header)); }
    ~Reader() { table.reset(); }

    // The values of tag at the entry of key (empty when absent).
    std::vector<uint32_t> values(const std::string& key, uint8_t tag)
    {
        // Widens each byte to one UTF-16 unit, which is correct for the ASCII keys used here but
        // would not decode other code pages. The tag is the number as stored, 69 for instance, not
        // the builder's 325.
        return test::index_tag_values(*table, std::u16string(key.begin(), key.end()), tag);
    }
    uint32_t entries() { return table->header().total_entries; }
};

// A build with nothing to write still succeeds: each record number is -1 and the database stays
// empty, so callers must test for -1 before they open an index.
TEST(IndexBuilder, ABookWithoutDictionaryElementsHasNoDictionaryRecords)
{
    Book b;
    EXPECT_FALSE(b.build("", ""));
    EXPECT_EQ(b.records.default_lookup, -1);
    EXPECT_EQ(b.records.first_secondary, -1);
    EXPECT_EQ(b.records.default_key, -1);
    EXPECT_EQ(b.records.master, -1); // no entries, so no record
    EXPECT_EQ(b.records.item, -1);
    EXPECT_EQ(b.db->record_count(), 0u);
    EXPECT_FALSE(b.builder.has_extra_indexes());
}

TEST(IndexBuilder, DefaultLookupIndexIsChosenByNameWithoutCase)
{
    // "NAMES" and "words" match despite their case. An empty name takes the first index silently,
    // while "places", which matches neither, also takes the first but leaves a notice.
    struct Case {
        const char* default_name;
        int32_t expected_index; // which main index becomes the default lookup
        bool condition_102;
    } cases[] = {
        {"NAMES", 1, false},
        {"words", 0, false},
        {"", 0, false},
        {"places", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.default_name);
        Book b;
        int32_t words = b.main("Words");
        int32_t names = b.main("Names");
        // Asking for an existing name hands back its number and adds no second index, so the
        // master index below has two entries, not three.
        EXPECT_EQ(b.main("Words"), words);
        b.entry(words, "apple");
        b.entry(names, "Alice");
        ASSERT_FALSE(b.build(c.default_name));
        int32_t records[2] = {0, 0};
        Reader master(b.db.get(), b.records.master);
        EXPECT_EQ(master.entries(), 2u);
        // Tag 1 of a main index's master entry holds the record it was written to. Reading it from
        // there ties the expected index number, 0 or 1, to a record number without assuming where
        // the build puts its records.
        std::vector<uint32_t> w = master.values("Words", 1);
        std::vector<uint32_t> n = master.values("Names", 1);
        ASSERT_EQ(w.size(), 1u);
        ASSERT_EQ(n.size(), 1u);
        records[0] = int32_t(w[0]);
        records[1] = int32_t(n[0]);
        EXPECT_EQ(b.records.default_lookup, records[c.expected_index]);
        EXPECT_EQ(noticed(b.builder, IDXB_COND_NO_DEFAULT_INDEX), c.condition_102);
        Reader lookup(b.db.get(), b.records.default_lookup);
        EXPECT_EQ(lookup.entries(), 1u);
    }
}

// Tags run separately in each direction. A secondary index numbers the main indexes it links to
// from 293, and a main index numbers the secondary indexes that link_tag gives it from 309.
// Sixteen each gives 293 to 308 and 309 to 324, so the two ranges don't meet.
TEST(IndexBuilder, LinkTagsAreHandedOutInOrderUpToSixteen)
{
    Book b;
    int32_t mains[17];
    for (int i = 0; i < 17; ++i)
        mains[i] = b.main("main" + std::to_string(i));
    int32_t tag = -1;
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, mains[0], &tag), 0);
    EXPECT_EQ(tag, 293);
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, mains[1], &tag), 0);
    EXPECT_EQ(tag, 294);
    // A pair of indexes that is already linked keeps its tag, so repeating the call uses up none
    // of the sixteen.
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, mains[0], &tag), 0);
    EXPECT_EQ(tag, 293);
    // Two tags are taken, so these fourteen calls hand out 295 to 308, and the next new main index
    // finds none left.
    for (int i = 2; i < 16; ++i)
        EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, mains[i], &tag), 0);
    EXPECT_EQ(tag, 308);
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, mains[16], &tag), -1);
    EXPECT_EQ(b.builder.status().error(), IDXB_ERR_LINK_TAGS);
    // The main indexes are numbered 0 to 16, so 17 is one past the last.
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, 17, &tag), -1); // no such main index

    IndexBuilder other(1252, 0x409);
    int32_t m = other.main_index(u8("m"), 1);
    for (int i = 0; i < 17; ++i) {
        std::string name = "s" + std::to_string(i);
        // Each secondary index has a single main index here, so its own sixteen tags are never
        // short. All seventeen are created, and only the link back from m to the last one is
        // refused.
        int32_t s = other.secondary_index(u8(name), uint32_t(name.size()), m, &tag);
        ASSERT_EQ(s, i);
        int32_t link = other.link_tag(m, s);
        if (i < 16) {
            EXPECT_EQ(link, 309 + i);
            EXPECT_EQ(other.link_tag(m, s), link);
        } else {
            EXPECT_EQ(link, -1);
            EXPECT_EQ(other.status().error(), IDXB_ERR_LINK_TAGS);
        }
    }
}

// A tag value packs two numbers: the low byte is the tag as stored, the next byte how many values
// it holds. So 325 is 256 + 69, tag 69 with one value, and 613 is 512 + 101, tag 101 with a pair.
TEST(IndexBuilder, ColumnTagsKindsAndLimits)
{
    Book b;
    int32_t first = b.main("first");
    int32_t second = b.main("second");
    int32_t tag = -1, column = -1;
    EXPECT_EQ(b.builder.column_tag(u8("page"), 4, first, 3, &tag, &column), 0);
    EXPECT_EQ(tag, 325);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(b.builder.column_tag(u8("span"), 4, first, 4, &tag, &column), 0);
    EXPECT_EQ(tag, 613);
    EXPECT_EQ(column, 1);
    // Within one main index a column name is bound to the kind it was first given. The same name
    // under another main index is free to take a different kind, as the next call shows.
    EXPECT_EQ(b.builder.column_tag(u8("page"), 4, first, 4, &tag, &column), IDXB_COLUMN_KINDS);
    EXPECT_EQ(b.builder.column_tag(u8("page"), 4, second, 4, &tag, &column), 0);
    EXPECT_EQ(tag, 613); // numbered per main index
    EXPECT_EQ(b.builder.column_tag(u8("page"), 4, 7, 3, &tag, &column), IDXB_ERR_NO_MEMORY);

    // 32 single-value and 8 pair columns fit in one main index.
    Book limits;
    int32_t m = limits.main("m");
    // Single and pair columns are counted apart: the 33rd single is refused, yet the eight pairs
    // below still fit in the same main index. Kind 1 counts as a single here, kind 4 as a pair.
    for (int i = 0; i < 33; ++i) {
        std::string name = "single" + std::to_string(i);
        int32_t r = limits.builder.column_tag(u8(name), uint32_t(name.size()), m, 1, &tag, &column);
        EXPECT_EQ(r, i < 32 ? 0 : IDXB_COLUMNS_SINGLE) << i;
    }
    for (int i = 0; i < 9; ++i) {
        std::string name = "pair" + std::to_string(i);
        int32_t r = limits.builder.column_tag(u8(name), uint32_t(name.size()), m, 4, &tag, &column);
        EXPECT_EQ(r, i < 8 ? 0 : IDXB_COLUMNS_PAIR) << i;
    }
}

TEST(IndexBuilder, ReferencesResolveAtTheBuildAndUndefinedNamesAreDropped)
{
    Book b;
    int32_t words = b.main("words");
    // References name their column by the number of a pooled string, not by its text. The column's
    // tag isn't asked for here; it shows up in the built index.
    int32_t page = b.builder.add_pool_string(u8("page"), 4);
    int32_t range = b.builder.add_pool_string(u8("range"), 5);
    int32_t id = -1;
    // Referenced before the entry exists.
    EXPECT_EQ(b.builder.references().add_reference(u8("apple"), 5, false, page, 1234, &id), 0);
    // The flag true makes this a pair. The reference gives only the start, 100, and the returned
    // id is needed to supply the end, 160, in the next call.
    EXPECT_EQ(b.builder.references().add_reference(u8("apple"), 5, true, range, 100, &id), 0);
    b.builder.references().set_span_end(range, id, 160);
    EXPECT_EQ(b.builder.references().add_reference(u8("ghost"), 5, false, page, 7, nullptr), 0);
    int32_t apple = b.entry(words, "apple");
    // Binds the name to an entry, and both earlier references to "apple" follow it. A second
    // definition is refused and leaves the first in force.
    EXPECT_EQ(b.builder.references().define(u8("apple"), 5, words, apple), 0);
    EXPECT_EQ(b.builder.references().define(u8("apple"), 5, words, apple), IDXB_NAME_DEFINED);
    ASSERT_FALSE(b.build());
    // An undefined name is a condition and not an error: the reference to "ghost" is dropped, the
    // notice stays, and the build succeeds.
    EXPECT_TRUE(noticed(b.builder, IDXB_COND_UNDEFINED_NAME));
    EXPECT_EQ(b.builder.status().error(), 0);

    Reader index(b.db.get(), b.records.default_lookup);
    EXPECT_EQ(index.values("apple", 69), std::vector<uint32_t>({1234}));
    // A pair is stored as start and length, not start and end: 160 - 100 = 60.
    EXPECT_EQ(index.values("apple", 101), std::vector<uint32_t>({100, 60}));
    ASSERT_EQ(b.builder.spans().size(), 1u);
    EXPECT_EQ(b.builder.spans()[0].start, 100u);
    EXPECT_EQ(b.builder.spans()[0].length, 60u);
    // The span was tied to main index number 0 and an entry number; after the build it carries the
    // index's record number and the entry's position in key order.
    EXPECT_EQ(b.builder.spans()[0].index, b.records.default_lookup);
    EXPECT_EQ(b.builder.spans()[0].entry, 0);

    // The master index describes both columns: kind, record and tag number.
    Reader master(b.db.get(), b.records.master);
    // The third value is the tag as the reader uses it: 325 is stored as 69 and, for the pair
    // column below, 613 as 101.
    EXPECT_EQ(master.values("page", 11),
        std::vector<uint32_t>({3, uint32_t(b.records.default_lookup), 69}));
    EXPECT_EQ(master.values("range", 11),
        std::vector<uint32_t>({4, uint32_t(b.records.default_lookup), 101}));
}

// Even values of i make pairs whose end is never set. With an undefined name they are dropped like
// the single ones, while a defined name with a pair lacking its end fails the build.
TEST(IndexBuilder, ManyReferencesToNamesNeverDefinedAreDropped)
{
    Book b;
    int32_t words = b.main("words");
    b.entry(words, "only");
    int32_t page = b.builder.add_pool_string(u8("page"), 4);
    for (uint32_t i = 0; i < 100000; ++i) {
        std::string name = "ghost" + std::to_string(i);
        ASSERT_EQ(b.builder.references().add_reference(
                      u8(name), uint32_t(name.size()), i % 2 == 0, page, i, nullptr),
            0);
    }
    ASSERT_FALSE(b.build());
    EXPECT_EQ(b.builder.status().condition(), IDXB_COND_UNDEFINED_NAME);
    // One notice is kept for each dropped reference, with no merging of equal codes, so the list
    // grows with the input.
    EXPECT_EQ(std::count(
                  b.builder.notices().begin(), b.builder.notices().end(), IDXB_COND_UNDEFINED_NAME),
        100000);
    Reader index(b.db.get(), b.records.default_lookup);
    EXPECT_EQ(index.entries(), 1u);
    EXPECT_TRUE(b.builder.spans().empty());
}

// The name is defined, so the reference can't be dropped as unknown, and without set_span_end
// there is no length to store. The build returns true and sets an error, not just a condition.
TEST(IndexBuilder, APairWithoutItsEndFailsTheBuild)
{
    Book b;
    int32_t words = b.main("words");
    int32_t range = b.builder.add_pool_string(u8("range"), 5);
    EXPECT_EQ(b.builder.references().add_reference(u8("a"), 1, true, range, 5, nullptr), 0);
    EXPECT_EQ(b.builder.references().define(u8("a"), 1, words, b.entry(words, "a")), 0);
    EXPECT_TRUE(b.build());
    EXPECT_EQ(b.builder.status().error(), IDXB_ERR_NO_MEMORY);
}

TEST(IndexBuilder, EmptyAndUnnamedMainIndexes)
{
    {
        Book b;
        // An index without entries is skipped with a notice and gets no master entry, so "full",
        // number 1, becomes the default lookup index although it was created second.
        b.main("empty");
        int32_t full = b.main("full");
        b.entry(full, "x");
        ASSERT_FALSE(b.build());
        EXPECT_TRUE(noticed(b.builder, IDXB_COND_EMPTY_INDEX));
        Reader master(b.db.get(), b.records.master);
        EXPECT_EQ(master.entries(), 1u);
        EXPECT_TRUE(master.values("empty", 1).empty());
        EXPECT_EQ(
            master.values("full", 1), std::vector<uint32_t>({uint32_t(b.records.default_lookup)}));
        // Index 0 was skipped: the first index written is the default.
        EXPECT_GE(b.records.default_lookup, 0);
    }
    {
        // An unnamed index that is the default lookup index is accepted.
        Book b;
        b.entry(b.main(""), "x");
        EXPECT_FALSE(b.build());
    }
    {
        Book b;
        b.entry(b.main("named"), "x");
        // "named" is number 0 and becomes the default, so the unnamed index would have to be told
        // apart by its name, and the build stops with an error. Alone, as in the block above, an
        // unnamed index is the default and passes.
        b.entry(b.main(""), "y");
        EXPECT_TRUE(b.build());
        EXPECT_EQ(b.builder.status().error(), IDXB_ERR_UNNAMED_INDEX);
    }
}

TEST(IndexBuilder, SecondaryIndexLinksToItsMainEntriesAndTheMasterDescribesThem)
{
    Book b;
    int32_t words = b.main("words");
    int32_t names = b.main("names");
    int32_t tag_words = -1, tag_names = -1;
    // First link of syn, so tag_words is 293. The next call returns the same secondary index and
    // sets tag_names to 294; the reader sees them as 37 and 38.
    int32_t syn = b.builder.secondary_index(u8("syn"), 3, words, &tag_words);
    EXPECT_EQ(b.builder.secondary_index(u8("syn"), 3, names, &tag_names), syn);
    int32_t back = b.builder.link_tag(words, syn);
    EXPECT_EQ(back, 309);
    int32_t apple = b.entry(words, "apple");
    int32_t alice = b.entry(names, "alice");
    // Entry numbers and key order now differ: apple was added first but sorts second. Without this
    // key both would be 0, and a link written with the untranslated entry number would go
    // unnoticed.
    b.entry(words, "aardvark"); // moves apple off entry position 0
    IndexRecordWriter* s = b.builder.secondary_writer(syn);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(b.builder.secondary_writer(syn + 1), nullptr);
    int32_t key = -1;
    uint32_t target = uint32_t(apple);
    // The target is the entry number from add_entry; the build turns it into a key-order position.
    // The tag must be the one handed out for words, since the tag alone tells which main index the
    // target belongs to.
    ASSERT_FALSE(s->add_entry(u8("pome"), 4, false, &target, uint32_t(tag_words), &key));
    target = uint32_t(alice);
    // Adds a second tag to the existing key, so one "pome" entry links into both main indexes.
    ASSERT_FALSE(s->add_values(key, &target, uint32_t(tag_names)));
    target = uint32_t(key);
    // The link back is not made by itself: it is written to the main entry under the tag from
    // link_tag.
    ASSERT_FALSE(b.builder.main_writer(words)->add_values(apple, &target, uint32_t(back)));
    // "SYN" selects "syn", so the default key name is matched without case, as the default lookup
    // name is.
    ASSERT_FALSE(b.build("", "SYN"));
    EXPECT_TRUE(noticed(b.builder, IDXB_PROGRESS_DEFAULT_KEY));
    EXPECT_EQ(b.records.first_secondary, b.records.default_key);

    Reader master(b.db.get(), b.records.master);
    uint32_t words_record = master.values("words", 1).at(0);
    uint32_t names_record = master.values("names", 1).at(0);
    EXPECT_EQ(
        master.values("syn", 2), std::vector<uint32_t>({uint32_t(b.records.first_secondary)}));
    // Tag 6 lists pairs of main index record and link tag: words with 37 (293 - 256), names with
    // 38 (294 - 256). Tag 7 of a main index gives the same for the other direction, here 53 (309 -
    // 256).
    EXPECT_EQ(master.values("syn", 6), std::vector<uint32_t>({words_record, 37, names_record, 38}));
    EXPECT_EQ(master.values("words", 7),
        std::vector<uint32_t>({uint32_t(b.records.first_secondary), 53}));

    // Each link names the entry's key-order position in the target index.
    Reader secondary(b.db.get(), b.records.first_secondary);
    EXPECT_EQ(secondary.values("pome", 37), std::vector<uint32_t>({1})); // apple after aardvark
    EXPECT_EQ(secondary.values("pome", 38), std::vector<uint32_t>({0}));
    Reader main(b.db.get(), int32_t(words_record));
    EXPECT_EQ(main.values("apple", 53), std::vector<uint32_t>({0}));
}

// Unlike the default lookup name, an unmatched default key has no fallback: the secondary index is
// written, a notice is left, and default_key stays -1.
TEST(IndexBuilder, DefaultKeyThatMatchesNoSecondaryIndex)
{
    Book b;
    int32_t words = b.main("words");
    int32_t tag = -1;
    int32_t syn = b.builder.secondary_index(u8("syn"), 3, words, &tag);
    b.entry(words, "a");
    int32_t key = -1;
    ASSERT_FALSE(b.builder.secondary_writer(syn)->add_entry(u8("k"), 1, false, nullptr, 0, &key));
    ASSERT_FALSE(b.build("", "other"));
    EXPECT_TRUE(noticed(b.builder, IDXB_COND_NO_DEFAULT_KEY));
    EXPECT_EQ(b.records.default_key, -1);
    EXPECT_GE(b.records.first_secondary, 0);
}

TEST(IndexBuilder, WordListsAndExtraIndexes)
{
    struct Case {
        const char* text;
        // The list is split at commas, blanks around a word are dropped and letters are lowered.
        // Empty items give nothing, and only the first word of an item counts, so "two words"
        // gives "two".
        std::vector<std::string> words;
    } cases[] = {
        {"The, Of ,and", {"and", "of", "the"}},
        {",, ,", {}},
        {"two words,x", {"two", "x"}},
    };
    for (const Case& c : cases) {
        SortedIndex set;
        add_word_list(String(c.text, 1252), set);
        std::vector<std::string> got;
        // Walks the nodes by number, which need not be alphabetical order, so the result is sorted
        // before it is compared.
        for (uint32_t i = 0; i < set.node_count(); ++i) {
            uint32_t length = 0;
            const uint8_t* k = set.key_at(int32_t(i), length);
            got.emplace_back(reinterpret_cast<const char*>(k), length);
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.words) << c.text;
    }
    // With code page 65001 (UTF-8) extra indexes are reported once there is a main index; with
    // 1252 there are none even then.
    IndexBuilder utf8(65001, 9);
    EXPECT_FALSE(utf8.has_extra_indexes());
    utf8.main_index(u8("m"), 1);
    EXPECT_TRUE(utf8.has_extra_indexes());
    IndexBuilder latin(1252, 9);
    latin.main_index(u8("m"), 1);
    EXPECT_FALSE(latin.has_extra_indexes());
}

TEST(IndexBuilder, SpansOfTheItemIndexTakeItsRecordAndKeyOrder)
{
    Book b;
    int32_t z = -1, a = -1;
    ASSERT_FALSE(b.builder.item_index().add_entry(u8("zeta"), 4, false, nullptr, 0, &z));
    ASSERT_FALSE(b.builder.item_index().add_entry(u8("alpha"), 5, false, nullptr, 0, &a));
    // The fields are start, length, index and entry. SPAN_ITEM_INDEX stands in for the item index,
    // whose record number is not known until the build puts it in.
    b.builder.queue_span({10, 5, SPAN_ITEM_INDEX, z});
    b.builder.queue_span({20, 0, SPAN_ITEM_INDEX, a}); // no length: not kept
    ASSERT_FALSE(b.build());
    ASSERT_GE(b.records.item, 0);
    ASSERT_EQ(b.builder.spans().size(), 1u);
    EXPECT_EQ(b.builder.spans()[0].index, b.records.item);
    // zeta was added first but sorts after alpha, so its span ends up at position 1.
    EXPECT_EQ(b.builder.spans()[0].entry, 1);
}

namespace {

String text1252(const std::string& s)
{
    return String(s.c_str(), 1252);
}

// Keeps the text in UTF-8, so that a character 1252 lacks reaches the builder intact and it is the
// builder's own conversion that fails. The length is passed, not found from a terminator.
String utf8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

bool finds(BookDatabase& table, const std::string& form, const std::string& base)
{
    return testing_dictionary::lookup_leads_to(table, form, base);
}

} // namespace

// The inflection store as a dictionary source fills it: groups of (rule,
// form name) per headword; the reader's lookups then lead each form to
// its headword.
TEST(IndexBuilderInflections, GroupsLeadFormsToTheirHeadwords)
{
    Book b;
    int32_t words = b.main("words");
    const std::vector<std::pair<std::string, std::vector<std::string>>> heads
        = {{"mouse", {"mice"}}, {"go", {"went", "goes"}}, {"walk", {"walked", "walking"}},
            {"goose", {"geese"}}};
    int32_t plural = b.builder.form_name_id(text1252("plural"));
    ASSERT_GE(plural, 0);
    for (const auto& [head, forms] : heads) {
        uint32_t at = 0;
        int32_t e = -1;
        // The value tag 257 is 256 + 1: tag 1 with one value, here 0.
        ASSERT_FALSE(b.builder.main_writer(words)->add_entry(
            u8(head), uint32_t(head.size()), false, &at, 257, &e));
        std::vector<int32_t> rules, names;
        for (const std::string& form : forms) {
            // A rule describes how to get from this form to this headword, so it is asked for by
            // the pair. A negative number means that none was stored.
            int32_t rule = b.builder.rule_id(text1252(head), text1252(form));
            ASSERT_GE(rule, 0) << form;
            rules.push_back(rule);
            // Each form gets the name "plural", even "went": the lookups checked below find the
            // headword whatever the form is called.
            names.push_back(plural);
        }
        // Returns true on success, the opposite of add_entry and build. Rules and names run in
        // parallel, one of each per form.
        ASSERT_TRUE(b.builder.add_inflection_group(rules, names, words, e));
    }
    // A group for an index or entry that does not exist is refused.
    EXPECT_FALSE(b.builder.add_inflection_group({0}, {plural}, 7, 0));
    int32_t noun = b.builder.grammar_group_id(text1252("noun"));
    EXPECT_GE(noun, 0);
    EXPECT_EQ(b.builder.grammar_group_id(text1252("noun")), noun);
    EXPECT_NE(b.builder.grammar_group_id(text1252("verb")), noun);
    ASSERT_FALSE(b.build());
    ASSERT_GE(b.records.inflection, 0);
    Reader dictionary(b.db.get(), b.records.default_lookup);
    // The inflection records are opened separately from the index; the lookups of forms below need
    // both.
    ASSERT_FALSE(dictionary.table->open_inflection_table(b.db.get(), b.records.inflection));
    for (const auto& [head, forms] : heads)
        for (const std::string& form : forms)
            EXPECT_TRUE(finds(*dictionary.table, form, head)) << form;
    EXPECT_FALSE(finds(*dictionary.table, "mice", "goose"));
}

// A listed form is known when the store's suffix keys cover it and the
// reader's rule search meets it; any other form needs a key of its own.
TEST(IndexBuilderInflections, ListedFormsKnownOrNeedingAKey)
{
    Book b;
    struct Case {
        const char* head;
        const char* form;
        bool known;
    } cases[] = {{"walk", "walked", true}, {"walk", "walk", true}, {"go", "went", false},
        {"mouse", "mice", false},
        // A suffix key covers it, but no rule search of the reader meets a
        // change that deep inside the word.
        {"base_on_balls", "bases_on_balls", false}};
    for (const Case& c : cases) {
        // Preset to the wrong answer, so a call that leaves known untouched fails the check.
        bool known = !c.known;
        EXPECT_FALSE(b.builder.add_headword_form(text1252(c.head), text1252(c.form), known));
        EXPECT_EQ(known, c.known) << c.form;
    }
    bool known = false;
    // One headword of the group is enough: "stopped" is known through "stop" although "halt"
    // doesn't fit it.
    EXPECT_FALSE(b.builder.add_group_form(
        {text1252("stop"), text1252("halt")}, text1252("stopped"), known, 3));
    EXPECT_TRUE(known);
    // A group without headwords is an error, and known, still true from the call before, is set
    // back to false.
    EXPECT_TRUE(b.builder.add_group_form({}, text1252("stopped"), known, 3));
    EXPECT_FALSE(known);
    EXPECT_FALSE(b.build());
    // A form that needs its own key is an ordinary answer, so "went" and the others leave no
    // condition.
    EXPECT_EQ(b.builder.status().condition(), 0);
}

// Texts of any length and characters: past 254 bytes condition 107, a
// character the book's code page cannot hold condition 110; nothing is
// stored, and the build still writes the book.
TEST(IndexBuilderInflections, TextsTooLongOrWithoutAFormInTheCodePage)
{
    const std::string limit(254, 'a'), over(255, 'a'), huge(70000, 'b');
    const std::string chinese = "\xE4\xB9\xA6"; // no form in 1252
    struct Case {
        const char* what;
        std::string head;
        std::string form;
        int32_t condition;
    } cases[] = {
        {"254 bytes", limit, limit + "", 0},
        {"255-byte headword", over, "a", IDXB_COND_TEXT_TOO_LONG},
        {"255-byte form", "a", over, IDXB_COND_TEXT_TOO_LONG},
        {"70000-byte form", "walk", huge, IDXB_COND_TEXT_TOO_LONG},
        {"unmappable headword", chinese, "walked", IDXB_COND_CONVERSION},
        {"unmappable form", "walk", "walk" + chinese, IDXB_COND_CONVERSION},
    };
    for (const Case& c : cases) {
        // A condition stays in the status once it is set, so each case needs a fresh builder.
        Book b;
        String head = utf8(c.head), form = utf8(c.form);
        bool ok = c.condition == 0;
        // A rule needs both texts, so one bad text refuses the pair. The names further down take
        // one text each and are judged alone: with the 255-byte headword, the form "a" is still
        // stored as a form name.
        EXPECT_EQ(b.builder.rule_id(head, form) >= 0, ok) << c.what;
        EXPECT_EQ(b.builder.status().condition(), c.condition) << c.what;
        bool known = false;
        EXPECT_EQ(b.builder.add_headword_form(head, form, known), !ok) << c.what;
        EXPECT_EQ(b.builder.add_group_form({head}, form, known, 1), !ok) << c.what;
        EXPECT_EQ(b.builder.status().condition(), c.condition) << c.what;
        auto storable = [&](const std::string& t) {
            return t.size() <= 254 && t.find(chinese) == std::string::npos;
        };
        EXPECT_EQ(b.builder.form_name_id(form) >= 0, storable(c.form)) << c.what;
        EXPECT_EQ(b.builder.grammar_group_id(head) >= 0, storable(c.head)) << c.what;
        // Gives the build an entry to write, so the checks cover a real book and not an empty one.
        b.entry(b.main("words"), "x");
        EXPECT_FALSE(b.build()) << c.what;
        // The status is still ok() after a condition; only errors make it fail.
        EXPECT_TRUE(b.builder.status().ok()) << c.what;
    }
}

// Index names and keys of any length and bytes: an index is made or
// refused, keys too long are refused by the index, and the build writes
// what it holds without failing on the refused ones.
TEST(IndexBuilderInflections, NamesAndKeysOfAnyLengthAndBytes)
{
    std::string every;
    // An int counter can reach 256 and end the loop, and it starts at 1 so that this string holds
    // no NUL. The NUL case has a name of its own below, built with an explicit length of 10 so
    // that it isn't cut after "nul".
    for (int c = 1; c < 256; ++c)
        every.push_back(char(c));
    const std::string names[] = {"", "a", std::string(255, 'n'), std::string(300, 'n'),
        std::string(70000, 'n'), every, std::string("nul\0inside", 10)};
    for (const std::string& name : names) {
        Book b;
        int32_t m = b.main(name);
        if (m < 0)
            continue; // refused: nothing to write
        int32_t tag = -1;
        int32_t s = b.builder.secondary_index(u8(name), uint32_t(name.size()), m, &tag);
        // "x" comes first and is short, so it is in the index before the two harder keys are
        // tried. That is what the search at the end relies on.
        for (const std::string& key : {std::string("x"), every, std::string(70000, 'k')}) {
            int32_t e = -1;
            uint32_t at = 0;
            (void)b.builder.main_writer(m)->add_entry(
                u8(key), uint32_t(key.size()), false, &at, 257, &e);
            // e stays -1 when the key was refused, and a refused key must not become a link
            // target.
            if (s >= 0 && e >= 0) {
                uint32_t target = uint32_t(e);
                int32_t k = -1;
                (void)b.builder.secondary_writer(s)->add_entry(
                    u8(key), uint32_t(key.size()), false, &target, uint32_t(tag), &k);
            }
        }
        int32_t column = -1;
        int32_t column_tag = -1;
        (void)b.builder.column_tag(
            u8(name), uint32_t(name.size()), m, COLUMN_KIND_SINGLE, &column_tag, &column);
        // c_str() ends at the first NUL, so the name with a NUL inside asks for "nul" as the
        // default. Either result of the build is accepted here, as the two branches below show.
        bool failed = b.build(name.c_str(), name.c_str());
        // The one short key is always there to be found.
        if (!failed) {
            Reader dictionary(b.db.get(), b.records.default_lookup);
            std::u16string x = u"x";
            IndexPosition p;
            EXPECT_TRUE(dictionary.table->search_key(x.data(), 1, p, true)) << name.size();
        } else {
            // A failed build must leave an error in the status and not merely return true.
            EXPECT_FALSE(b.builder.status().ok()) << name.size();
        }
    }
}

} // namespace index_builder_test
} // namespace quil
