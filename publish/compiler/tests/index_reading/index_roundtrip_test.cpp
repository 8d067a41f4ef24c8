// The index writer's records read back by the index reader: keys, tags,
// strings, collations, searches, and damaged records.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/collation.h"
#include "publish/compiler/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

// Each test feeds keys, and in some cases tagged values or pooled text, to a writer, and write()
// then turns them into records of an in-memory database. Record 0 is the index header, data
// records follow from 1, and pooled strings come after those. A BookDatabase opens the header,
// searches yield an IndexPosition, and that position leads to the key text or, through an
// IndexEntryReader, to the tagged values. The damage tests change bytes in a written record and
// reopen the index. Return values differ in sense: the writing, opening and reading calls return
// true on failure, while the searches return true when they find something.
std::unique_ptr<RecordDatabase> memory_database()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DATA"));
}

// The pointer is good only while s lives. A literal argument makes a temporary string that lasts
// to the end of the full expression, so the result can be handed straight to a call but must not
// be stored.
const uint8_t* u8(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A string with null chars is taken as u"" so that the constructor is not given a null pointer.
// The length comes from the source, so embedded zero units survive.
std::u16string wide_of(const SharedWString& s)
{
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// One database and the table opened on it. open_index receives db as a bare pointer, so the
// destructor drops the table's reference in its body, before any member is destroyed and thus
// while db still exists.
struct Table {
    std::unique_ptr<RecordDatabase> db = memory_database();
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    // Record number of the index header as returned by write(); -1 until a test stores one.
    int32_t header = -1;
    ~Table() { table.reset(); }
};

TEST(IndexRoundTrip, Cp1252KeysTagsAndStringsAcrossRecords)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    String name("words", 1252);
    writer.set_name(name);
    const uint32_t n = 3000;
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < n; ++i) {
        char buf[32];
        // The zero-padded number makes key order equal to insertion order, which lets the test
        // later expect entry number i for key i. The two endings vary the key length.
        std::snprintf(buf, sizeof buf, "w%05u-%s", i, i % 3 ? "x" : "long key text");
        keys.push_back(buf);
        int32_t entry = -1;
        // The last argument of add_entry and add_values packs two numbers: values per group times
        // 256, plus the tag. 257 is thus one value for tag 1, and 2 * 256 + 6 is pairs for tag 6.
        uint32_t one[1] = {i};
        ASSERT_FALSE(writer.add_entry(
            u8(keys.back()), uint32_t(keys.back().size()), false, one, 257, &entry));
        // Tag 6 in pairs: 1, 2 or 3 groups (3 groups take an explicit length).
        uint32_t pairs[6] = {i, i + 1, i + 2, i + 3, i + 4, i + 5};
        ASSERT_FALSE(writer.add_values(entry, pairs, 2 * 256 + 6));
        if (i % 3 == 1) {
            // Further groups for the same entry and tag are added to the earlier ones, in order.
            // For i = 7, 7 % 3 is 1, so the entry gets (7, 8) and then (9, 10), read back as the
            // four values 7 to 10.
            ASSERT_FALSE(writer.add_values(entry, pairs + 2, 2 * 256 + 6));
        } else if (i % 3 == 2) {
            ASSERT_FALSE(writer.add_values(entry, pairs + 2, 2 * 256 + 6));
            ASSERT_FALSE(writer.add_values(entry, pairs + 4, 2 * 256 + 6));
        }
        String text(("text of " + keys.back()).c_str(), 1252);
        // The result is the string's offset in the pool, negative on failure. It is checked before
        // it is stored as an unsigned tag value, and string_text later takes that same value.
        int32_t ref = writer.add_pool_data_text(text);
        ASSERT_GE(ref, 0);
        ASSERT_FALSE(writer.add_values(entry, reinterpret_cast<uint32_t*>(&ref), 256 + 5));
    }
    t.header = writer.write(*t.db);
    ASSERT_EQ(t.header, 0);
    EXPECT_EQ(writer.status().warning(), 22);
    ASSERT_FALSE(t.table->open_index(t.db.get(), t.header));
    // More than one data record is needed here, otherwise the searches and entry numbers below
    // would not cross a record boundary.
    ASSERT_GT(t.table->data_record_count(), 1u);
    EXPECT_EQ(t.table->header().total_entries, n);
    EXPECT_EQ(wide_of(t.table->header().name), u"words");
    EXPECT_EQ(t.table->header().code_page, 1252);

    IndexEntryReader reader(*t.table);
    ASSERT_TRUE(reader.usable());
    // A step of 7 shares no factor with 3, so the sampled entries pass through one, two and three
    // groups: 0, 7 and 14 leave remainders 0, 1 and 2.
    for (uint32_t i = 0; i < n; i += 7) {
        std::u16string w(keys[i].begin(), keys[i].end());
        IndexPosition p;
        ASSERT_TRUE(t.table->search_key(w.data(), uint32_t(w.size()), p, true)) << keys[i];
        EXPECT_EQ(t.table->position_to_number(p), int32_t(i));
        SharedWString text;
        ASSERT_FALSE(t.table->key_text(p, text));
        EXPECT_EQ(wide_of(text), w);
        ASSERT_FALSE(reader.seek(p));
        uint32_t length = 0, per_group = 0, values[6] = {};
        ASSERT_FALSE(reader.find_tag(1, length, per_group));
        ASSERT_FALSE(reader.read_values(values, 1, true));
        EXPECT_EQ(values[0], i);
        // find_tag selects the values that the next read_values call takes, so the two go in
        // pairs. The length it reports, together with the group size, lets count_groups work out
        // how many values to ask for.
        ASSERT_FALSE(reader.find_tag(6, length, per_group));
        EXPECT_EQ(per_group, 2u);
        uint32_t groups = i % 3 + 1;
        EXPECT_EQ(reader.count_groups(length, per_group), groups);
        ASSERT_FALSE(reader.read_values(values, 2 * groups, true));
        for (uint32_t k = 0; k < 2 * groups; ++k)
            EXPECT_EQ(values[k], i + k);
        ASSERT_FALSE(reader.find_tag(5, length, per_group));
        uint32_t ref = 0;
        ASSERT_FALSE(reader.read_values(&ref, 1, true));
        SharedWString s;
        ASSERT_FALSE(t.table->string_text(ref, s, false));
        std::string expected = "text of " + keys[i];
        EXPECT_EQ(wide_of(s), std::u16string(expected.begin(), expected.end()));
    }
}

TEST(IndexRoundTrip, CollationEqualitiesAndLigatures)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    int32_t apple = -1, again = -1, ae = -1, ae2 = -1, ecole = -1, ecole2 = -1;
    writer.add_entry(u8("Apple"), 5, false, nullptr, 0, &apple);
    // A key equal to an earlier one under the collation makes no new entry; add_entry hands back
    // the number of the existing one. The same holds below for a ligature against its two letters
    // and for an accented capital against the plain one.
    writer.add_entry(u8("apple"), 5, false, nullptr, 0, &again);
    EXPECT_EQ(apple, again);
    writer.add_entry(u8("\xC6sop"), 4, false, nullptr, 0, &ae);
    writer.add_entry(u8("AEsop"), 5, false, nullptr, 0, &ae2);
    EXPECT_EQ(ae, ae2);
    writer.add_entry(u8("Ecole"), 5, false, nullptr, 0, &ecole);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the c of "cole" would become part of the escape. The e after \xDF below needs the same
    // split, while the s after \xC6 is no hex digit.
    writer.add_entry(u8("\xC9"
                        "cole"),
        5, false, nullptr, 0, &ecole2);
    EXPECT_EQ(ecole, ecole2);
    writer.add_entry(u8("stra\xDF"
                        "e"),
        6, false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    EXPECT_EQ(t.table->header().ligature_count, 5u);
    IndexPosition p;
    // The entry was added with the single character \xDF, yet the spelling with two letters s
    // finds it, since both come to the same stored form.
    EXPECT_TRUE(t.table->search_key(u"strasse", 7, p, false));
    EXPECT_TRUE(t.table->search_key(u"Stra\u00dfe", 7, p, false));
    SharedWString text;
    t.table->key_text(p, text);
    EXPECT_EQ(wide_of(text), u"stra\u00dfe"); // stored form turned back into the ligature
    EXPECT_TRUE(t.table->search_key(u"\u00e6sop", 5, p, false));
    EXPECT_TRUE(t.table->search_key(u"ecole", 5, p, false));
    // The whole of the stored key is a head of this one, but the extra letter keeps it from
    // matching.
    EXPECT_FALSE(t.table->search_key(u"ecoles", 6, p, false));
}

TEST(IndexRoundTrip, ExactOrderKeepsCaseVariantsApart)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    ASSERT_FALSE(writer.use_exact_order());
    int32_t a = -1, b = -1;
    writer.add_entry(u8("apple"), 5, false, nullptr, 0, &a);
    writer.add_entry(u8("Apple"), 5, false, nullptr, 0, &b);
    EXPECT_NE(a, b);
    // Asking for exact order a second time, now with entries present, is still no failure.
    EXPECT_TRUE(writer.use_exact_order() == false);
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    EXPECT_TRUE(t.table->header().flag);
    SharedWString first;
    // Position {1, 0} is the first entry of the first data record. "Apple" stands there although
    // it was added second: among keys that differ only in case, the byte values decide, and A
    // (0x41) comes before a (0x61).
    t.table->key_text({1, 0}, first);
    EXPECT_EQ(wide_of(first), u"Apple");
    IndexPosition p;
    ASSERT_TRUE(t.table->search_key(u"apple", 5, p, true));
    EXPECT_EQ(p, (IndexPosition {1, 1})); // identical bytes preferred
    ASSERT_TRUE(t.table->search_key(u"APPLE", 5, p, true));
    EXPECT_EQ(p, (IndexPosition {1, 0})); // first of the run
}

TEST(IndexRoundTrip, CodeTableKeysOneAndTwoByteCodes)
{
    struct Case {
        std::vector<std::u16string> words;
        bool byte_keys;
    };
    // The flag is the expected width of the key codes: true for one byte, false for two. The
    // second list mixes Cyrillic, Latin and Chinese characters and must end up with two-byte
    // codes.
    std::vector<Case> cases = {
        {{u"caf\u00e9", u"na\u00efve", u"zebra", u"\u0153uvre", u"Abc"}, true},
        {{u"\u0434\u043e\u043c", u"\u0434\u0430", u"apple", u"\u4e2d\u6587"}, false},
    };
    for (const Case& c : cases) {
        Table t;
        IndexRecordWriter writer(CODEPAGE_UTF8, 0x409);
        for (const std::u16string& w : c.words) {
            String s(w.c_str());
            ASSERT_FALSE(writer.add_entry_text(s, false, nullptr, 0, nullptr));
        }
        EXPECT_EQ(writer.code_table().byte_keys(), c.byte_keys);
        ASSERT_EQ(writer.write(*t.db), 0);
        EXPECT_EQ(writer.status().warning(), c.byte_keys ? 20 : 19);
        ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
        EXPECT_TRUE(t.table->header().ordt_keys);
        EXPECT_EQ(t.table->header().ordt_one_byte, c.byte_keys);
        for (const std::u16string& w : c.words) {
            IndexPosition p;
            ASSERT_TRUE(t.table->search_key(w.data(), uint32_t(w.size()), p, true));
            SharedWString text;
            ASSERT_FALSE(t.table->key_text(p, text));
            EXPECT_EQ(wide_of(text), w);
        }
        // Keys come back in collation order.
        for (int32_t i = 0; i + 1 < int32_t(c.words.size()); ++i) {
            // The few words of a case share data record 1, so i serves directly as the entry
            // number. The strict comparison also shows that no two neighbouring keys are equal.
            uint32_t la = 0, lb = 0;
            const uint8_t* a = t.table->entry_key_bytes(1, i, la);
            const uint8_t* b = t.table->entry_key_bytes(1, i + 1, lb);
            EXPECT_LT(compare_keys(a, la, b, lb, t.table->collation(), 0), 0);
        }
    }
    // An accented form is found through its base letter's code.
    Table t;
    IndexRecordWriter writer(CODEPAGE_UTF8, 0x409);
    writer.add_entry_text(String(u"cafe"), false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    IndexPosition p;
    EXPECT_TRUE(t.table->search_key(u"CAF\u00c9", 4, p, false));
}

TEST(IndexRoundTrip, PrefixSearchAcrossRecords)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    std::vector<std::string> words;
    for (uint32_t i = 0; i < 20000; ++i) {
        char buf[16];
        // The two leading letters repeat every 676 numbers, which scatters the entries of one
        // prefix over the insertion order. "zz" first occurs at 675 (675 % 26 and 675 / 26 are
        // both 25), then at 1351 and so on. The number at the end keeps the keys distinct, so none
        // are merged.
        std::snprintf(buf, sizeof buf, "%c%c%05u", 'a' + i % 26, 'a' + (i / 26) % 26, i);
        words.push_back(buf);
        writer.add_entry(u8(buf), uint32_t(std::strlen(buf)), false, nullptr, 0, nullptr);
    }
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    ASSERT_GT(t.table->data_record_count(), 2u);
    // Plain byte order can stand in for the index's own order because the words hold only
    // lower-case letters and digits.
    std::sort(words.begin(), words.end());
    for (std::string prefix : {"b", "mq", "zz", "a"}) {
        std::u16string w(prefix.begin(), prefix.end());
        IndexPosition p;
        ASSERT_TRUE(t.table->search_prefix(w.data(), uint32_t(w.size()), p)) << prefix;
        std::vector<std::string> found;
        // search_prefix gives the first entry of the run, and the walk goes on until a key lacks
        // the prefix. For "zz", the last prefix in order, the run reaches the end of the index, so
        // there it is move_position's nonzero result that ends the loop.
        for (;;) {
            SharedWString text;
            t.table->key_text(p, text);
            std::u16string k = wide_of(text);
            if (k.compare(0, w.size(), w) != 0)
                break;
            found.push_back(std::string(k.begin(), k.end()));
            if (t.table->move_position(p, 1) != 0)
                break;
        }
        std::vector<std::string> expected;
        for (const std::string& s : words)
            if (s.compare(0, prefix.size(), prefix) == 0)
                expected.push_back(s);
        EXPECT_EQ(found, expected) << prefix;
    }
}

TEST(IndexRoundTrip, PositionsMove)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    for (const char* w : {"a", "b", "c"})
        writer.add_entry(u8(w), 1, false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    IndexPosition none = POSITION_NONE;
    // Moving from no position fails even for a distance of 0, with a value that no ordinary step
    // returns.
    EXPECT_EQ(t.table->move_position(none, 0), 0x7FFFFFFF);
    IndexPosition p {1, 0};
    // Stepping off an end gives a nonzero result with the sign of the step: -1 before the first
    // entry, 1 after the last. A completed move gives 0, which the prefix walk relies on.
    EXPECT_EQ(t.table->move_position(p, -1), -1);
    IndexPosition last {1, 2};
    EXPECT_EQ(t.table->move_position(last, 1), 1);
    EXPECT_EQ(t.table->number_to_position(2), (IndexPosition {1, 2}));
    EXPECT_EQ(t.table->number_to_position(-2), POSITION_INVALID);
    // Three short keys fill one data record, numbered 1. Number 0 is the header and 2 lies past
    // the end, so loading either as a data record fails.
    EXPECT_TRUE(t.table->load_index_record(0));
    EXPECT_TRUE(t.table->load_index_record(2));
    IndexPosition q;
    EXPECT_FALSE(t.table->search_key(u"zz", 2, q, false));
    // A failed search still sets the position, here to the place where the key would be inserted,
    // so it need not name an existing entry.
    EXPECT_EQ(q, (IndexPosition {1, 3})); // one past the last entry
}

TEST(IndexRoundTrip, RawRecordIndexTwoByteKeyLengths)
{
    Table t;
    RawRecordIndexWriter writer(-1, -1);
    // 300 and 1000 do not fit in one byte, so these keys need the longer length field. The order
    // is mixed on purpose: after sorting, "a" is entry 0 and the 300 letters b, added first, are
    // entry 1.
    std::vector<std::string> keys = {std::string(300, 'b'), "a", std::string(1000, 'c')};
    for (const std::string& k : keys) {
        int32_t e = -1;
        ASSERT_FALSE(writer.insert_raw_key(u8(k), uint32_t(k.size()), false, e));
    }
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    EXPECT_EQ(t.table->header().index_type, 3u);
    IndexEntryReader reader(*t.table);
    EXPECT_FALSE(reader.usable()); // no tag table in raw-record indexes
    uint32_t length = 0;
    const uint8_t* k = t.table->entry_key_bytes(1, 1, length);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k), length), keys[0]);
    for (const std::string& key : keys) {
        IndexPosition p;
        EXPECT_TRUE(
            t.table->find_key(u8(key), uint32_t(key.size()), p, true, 1252, true, true, false, 0));
    }
}

TEST(IndexRoundTrip, LocalAndCrossReferences)
{
    Table t;
    IndexRecordWriter other(1252, 0x409);
    int32_t o_z = -1, o_y = -1;
    other.add_entry(u8("zulu"), 4, false, nullptr, 0, &o_z);
    other.add_entry(u8("yankee"), 6, false, nullptr, 0, &o_y);
    IndexRecordWriter writer(1252, 0x409);
    int32_t c = -1, a = -1, b = -1;
    writer.add_entry(u8("charlie"), 7, false, nullptr, 0, &c);
    writer.add_entry(u8("alpha"), 5, false, nullptr, 0, &a);
    writer.add_entry(u8("bravo"), 5, false, nullptr, 0, &b);
    // The reference is the number add_entry returned, not a place in the finished index. Sorting
    // puts alpha first and charlie last, so the redirect reaches alpha only if the write turns
    // that number into the sorted position.
    uint32_t target = uint32_t(a);
    ASSERT_FALSE(writer.add_values(c, &target, 256 + 25)); // redirect charlie -> alpha
    uint32_t cross = uint32_t(o_z);
    ASSERT_FALSE(writer.add_values(b, &cross, 256 + 37));
    // Values of tag 37 are numbers from the other writer, so they must be resolved against that
    // writer before this one is written. The other index need not have been written itself.
    EXPECT_FALSE(writer.resolve_cross_references(256 + 37, other, false, false, false));
    uint32_t bad = 99;
    writer.add_values(a, &bad, 256 + 38);
    // The other index has two entries, so 99 names none of them and resolving fails. That does not
    // stop the write that follows.
    EXPECT_TRUE(writer.resolve_cross_references(256 + 38, other, false, false, false));
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    IndexEntryReader reader(*t.table);
    IndexPosition p;
    ASSERT_TRUE(t.table->search_key(u"charlie", 7, p, false));
    // On success p itself is changed to the redirect's target, which is why bravo needs a fresh
    // search afterwards.
    EXPECT_TRUE(reader.follow_redirect(p));
    SharedWString text;
    t.table->key_text(p, text);
    EXPECT_EQ(wide_of(text), u"alpha");
    ASSERT_TRUE(t.table->search_key(u"bravo", 5, p, false));
    ASSERT_FALSE(reader.seek(p));
    uint32_t length = 0, per_group = 0, value = 0;
    ASSERT_FALSE(reader.find_tag(37, length, per_group));
    ASSERT_FALSE(reader.read_values(&value, 1, true));
    EXPECT_EQ(value, 1u); // zulu sorts after yankee in the other index

    // A local reference to no entry fails the write.
    Table u;
    IndexRecordWriter broken(1252, 0x409);
    int32_t e = -1;
    broken.add_entry(u8("x"), 1, false, nullptr, 0, &e);
    uint32_t nowhere = 42;
    broken.add_values(e, &nowhere, 256 + 22);
    // A failed write returns -1 in place of a header record number, keeps the reason in the status
    // and leaves no records behind in the database.
    EXPECT_EQ(broken.write(*u.db), -1);
    EXPECT_EQ(broken.status().error(), IDX_ERR_BAD_REFERENCE);
    EXPECT_EQ(u.db->record_count(), 0);
}

// Damaged records -------------------------------------------------------

std::vector<uint8_t> record_bytes(RecordDatabase& db, uint16_t i)
{
    PdbRecord* r = db.get_record(i);
    std::vector<uint8_t> bytes(r->data(), r->data() + r->size());
    db.release_record(r, false);
    return bytes;
}

// Deleting a record moves the later ones down by one, and inserting at the same index moves them
// back up, so the other records keep their numbers. The new bytes may differ in size from the old.
// A table that is already open has to be closed and reopened to work from them.
void replace_record(RecordDatabase& db, uint16_t i, const std::vector<uint8_t>& bytes)
{
    db.delete_record(i);
    PdbRecord* r = db.insert_record(i, uint32_t(bytes.size()));
    r->write(0, bytes.data(), uint32_t(bytes.size()));
    db.release_record(r, true);
}

TEST(IndexDamage, OffsetsAndLengthsAreChecked)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    int32_t e = -1;
    writer.add_entry(u8("alpha"), 5, false, nullptr, 0, &e);
    String s("pooled text", 1252);
    int32_t ref = writer.add_pool_data_text(s);
    writer.add_values(e, reinterpret_cast<uint32_t*>(&ref), 256 + 5);
    writer.add_entry(u8("beta"), 4, false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    std::vector<uint8_t> data = record_bytes(*t.db, 1);
    // Offset 20 of the data record holds the position of its entry offset table. The offsets start
    // 4 bytes into that table and take 2 bytes each, so alpha's is at idxt + 4 and beta's at idxt
    // + 6.
    uint32_t idxt = read_be32(data.data() + 20);

    // An entry offset past the record.
    std::vector<uint8_t> bad = data;
    write_u16_be(bad.data() + idxt + 4, uint16_t(bad.size() + 10));
    replace_record(*t.db, 1, bad);
    // Opening succeeds in spite of the bad offset; the damage shows only when the entry is asked
    // for, as a null pointer, and a search then reports nothing found.
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    uint32_t length = 0;
    EXPECT_EQ(t.table->entry_key_bytes(1, 0, length), nullptr);
    IndexPosition p;
    EXPECT_FALSE(t.table->search_key(u"alpha", 5, p, false));

    // A key length that reaches past the record.
    bad = data;
    // The offset leads to the first byte of beta's entry, which is its key length; 0xFF makes it
    // claim 255 bytes.
    bad[read_be16(bad.data() + idxt + 4 + 2)] = 0xFF;
    replace_record(*t.db, 1, bad);
    t.table->close();
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    EXPECT_EQ(t.table->entry_key_bytes(1, 1, length), nullptr);

    // String offsets outside the string record, and a 4-byte length.
    replace_record(*t.db, 1, data);
    t.table->close();
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    // With the sound record back in place the stored offset works, so the nulls that follow come
    // from the offsets alone: 65520 is far beyond the short pool, and 65536 no longer fits in 16
    // bits.
    EXPECT_NE(t.table->string_at(uint32_t(ref), length), nullptr);
    EXPECT_EQ(t.table->string_at(0xFFF0, length), nullptr);
    EXPECT_EQ(t.table->string_at(1u << 16, length), nullptr);
    std::vector<uint8_t> pool = record_bytes(*t.db, 2);
    // Each length byte carries seven bits, and the high bit marks the last one. 01 01 01 81 is
    // therefore 2097152 + 16384 + 128 + 1 = 2113665, far more than the record holds.
    pool[0] = 0x01; // length runs on into the text
    pool[1] = 0x01;
    pool[2] = 0x01;
    pool[3] = 0x81;
    replace_record(*t.db, 2, pool);
    t.table->close();
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    EXPECT_EQ(t.table->string_at(0, length), nullptr);
}

TEST(IndexDamage, HeaderChecks)
{
    Table t;
    IndexRecordWriter writer(1252, 0x409);
    writer.add_entry(u8("k"), 1, false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    std::vector<uint8_t> head = record_bytes(*t.db, 0);
    IndexRecordView view;
    EXPECT_FALSE(read_index_header(view, head.data(), uint32_t(head.size())));
    uint32_t idxt = read_be32(head.data() + 20);
    // The offset table is 4 bytes followed by 2 for each entry, with the entry count at offset 24.
    // For a count of 1 it ends 6 bytes after idxt, and the copy is cut exactly there.
    uint32_t exact_end = idxt + 4 + 2 * read_be32(head.data() + 24);
    std::vector<uint8_t> cut(head.begin(), head.begin() + exact_end);
    // Exactly at the end is accepted, one byte short is refused.
    write_u32_be(cut.data() + 40, 0);
    write_u32_be(cut.data() + 44, 0);
    EXPECT_FALSE(read_index_header(view, cut.data(), uint32_t(cut.size())));
    EXPECT_TRUE(read_index_header(view, cut.data(), uint32_t(cut.size() - 1)));
    EXPECT_TRUE(read_index_header(view, head.data(), 30)); // too short for the fixed fields
    std::vector<uint8_t> bad = head;
    // A code page field with every bit set is accepted and read as 1252.
    write_u32_be(bad.data() + 28, 0xFFFFFFFF);
    ASSERT_FALSE(read_index_header(view, bad.data(), uint32_t(bad.size())));
    EXPECT_EQ(view.code_page, 1252);
    bad = head;
    // This count is chosen for its arithmetic: twice 0x7FFFFFFF plus 4 wraps round to 2 in 32
    // bits, so a size check done in 32 bits would let it pass.
    write_u32_be(bad.data() + 24, 0x7FFFFFFF); // entry count past the record
    EXPECT_TRUE(read_index_header(view, bad.data(), uint32_t(bad.size())));
    bad = head;
    write_u32_be(bad.data() + 8 + read_be32(head.data() + 4), 5); // TAGX end count mismatch
    replace_record(*t.db, 0, bad);
    // The index still opens, because a bad tag table matters only to the entry reader, which then
    // declares itself unusable. Callers have to ask usable() as well as check open_index.
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    IndexEntryReader reader(*t.table);
    EXPECT_FALSE(reader.usable());
}

// A damaged code table may list a character twice: its keys take the first
// of its codes, whether the second copy stands before or after it.
TEST(IndexDamage, ACharacterListedTwiceInTheCodeTableTakesItsFirstCode)
{
    Table t;
    IndexRecordWriter writer(CODEPAGE_UTF8, 0x409);
    for (const char16_t* w : {u"bad", u"cab", u"dab", u"ebb"})
        ASSERT_FALSE(writer.add_entry_text(String(w), false, nullptr, 0, nullptr));
    ASSERT_EQ(writer.write(*t.db), 0);
    const std::vector<uint8_t> head = record_bytes(*t.db, 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    ASSERT_TRUE(t.table->header().ordt_keys);
    ASSERT_TRUE(t.table->header().ordt_one_byte);
    const uint32_t count = t.table->header().ordt_count;
    // The character table begins 4 bytes after the position stored at offset 176 and holds one
    // 16-bit unit for each code. A character's code is its index there, which is how the loop
    // below finds the code of b.
    const uint32_t points = read_be32(head.data() + 176) + 4;
    int32_t b = -1;
    for (uint32_t i = 0; i < count && b < 0; ++i)
        if (read_be16(head.data() + points + 2 * i) == u'b')
            b = int32_t(i);
    // These two checks make room for a copy on either side: b at 2 or later leaves slot 1 before
    // it, and a count of at least b + 2 puts the last slot after it.
    ASSERT_GE(b, 2) << "the table holds codes of its own before the letters";
    ASSERT_GE(count, uint32_t(b) + 2);
    const uint8_t key[] = {'b'};
    EXPECT_EQ(t.table->to_table_form(key, 1, 1252), std::vector<uint8_t>({uint8_t(b)}));
    for (uint32_t copy : {1u, count - 1}) {
        std::vector<uint8_t> bad = head;
        // The copy overwrites another character's slot, so the table keeps its size and b is
        // listed twice. With the copy in slot 1 the expected code is 1; with the copy in the last
        // slot it stays b.
        write_u16_be(bad.data() + points + 2 * copy, u'b');
        replace_record(*t.db, 0, bad);
        t.table->close();
        ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
        const uint8_t first = uint8_t(std::min(uint32_t(b), copy));
        EXPECT_EQ(t.table->to_table_form(key, 1, 1252), std::vector<uint8_t>({first})) << copy;
    }
}

TEST(IndexDamage, LongSearchKeyNeverMatchesItsHead)
{
    Table t;
    IndexRecordWriter writer(-1); // plain bytes
    // 255 is the largest length one byte can hold. A longer search key cut down to that limit
    // would equal the stored key, so 256 and 300 letters must both fail while exactly 255
    // succeeds.
    std::string key(255, 'q');
    writer.add_entry(u8(key), 255, false, nullptr, 0, nullptr);
    ASSERT_EQ(writer.write(*t.db), 0);
    ASSERT_FALSE(t.table->open_index(t.db.get(), 0));
    IndexPosition p;
    EXPECT_TRUE(t.table->find_key(u8(key), 255, p, false, 1252, true, false, false, 0));
    std::string longer(300, 'q');
    EXPECT_FALSE(t.table->find_key(u8(longer), 300, p, false, 1252, true, false, false, 0));
    std::string longer2 = key + "q";
    EXPECT_FALSE(t.table->find_key(u8(longer2), 256, p, false, 1252, true, false, false, 0));
}

} // namespace
} // namespace quil
