// The log database: interned texts, counters under prefixes, and log chunks
// appended, committed and rolled back, in memory and through the file.
#include "database/log_database.h"
#include "database/tests/ebase_test_util.h"

#include "bookfile/record_database.h"
#include "core/base/byte_order.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::w;

// The caller owns the returned log. The tests wrap it in a unique_ptr at once, so it goes away
// even when an ASSERT leaves the test early.
LogDatabase* memory_log()
{
    return new LogDatabase(new_memory_database(four_cc("QUIL"), four_cc("LogF")));
}

std::vector<uint8_t> record(const LogDatabase& log, uint16_t i)
{
    // The bytes are copied out before the view goes back, so the result stays usable while later
    // calls insert or remove records.
    PdbRecord* view = log.database()->get_record(i, false);
    std::vector<uint8_t> out(view->data(), view->data() + view->size());
    log.database()->release_record(view, false);
    return out;
}

// Indexes of the kind-2 records of a text id, in file order.
std::vector<uint16_t> chunks_of(const LogDatabase& log, int32_t id)
{
    std::vector<uint16_t> out;
    for (uint16_t i = 0; i < log.database()->record_count(); ++i) {
        std::vector<uint8_t> r = record(log, i);
        // A chunk header takes 20 bytes, with the kind at byte 0 and the text id big-endian at
        // bytes 4 to 7. The size test comes first because an empty or short record would otherwise
        // be read past its end.
        if (r.size() >= 20 && r[0] == 2 && read_be32(&r[4]) == uint32_t(id))
            out.push_back(i);
    }
    return out;
}

// The entries of a log, reassembled across its chunks.
std::vector<std::u16string> entries_of(const LogDatabase& log, int32_t id)
{
    std::vector<uint8_t> stream;
    for (uint16_t i : chunks_of(log, id)) {
        std::vector<uint8_t> r = record(log, i);
        // The chunks are joined without their headers before anything is parsed, because an entry
        // may begin in one chunk and end in the next.
        stream.insert(stream.end(), r.begin() + 20, r.end());
    }
    std::vector<std::u16string> out;
    size_t at = 0;
    // An entry is a big-endian byte length, then that many bytes of UTF-16 in big-endian order,
    // then padding. Fewer than four bytes at the end cannot hold a length and end the walk.
    while (at + 4 <= stream.size()) {
        uint32_t length = read_be32(&stream[at]);
        at += 4;
        std::u16string e;
        for (uint32_t k = 0; k < length; k += 2)
            e += char16_t(read_be16(&stream[at + k]));
        out.push_back(e);
        at += length;
        // The next length starts on a multiple of four, counted in the joined stream. For
        // "page=12" the length is 14, so the position goes from 4 to 18 and is rounded up to 20.
        at = (at + 3) & ~size_t(3);
    }
    return out;
}

TEST(LogDatabase, InternedTextsAreSortedAndUnique)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    int32_t b = log->intern_text(w("beta"), 1, 2);
    // "alpha" sorts in front of "beta" and moves its record, yet interning "beta" again below must
    // still give the id it got first. An id is therefore not a record index.
    int32_t a = log->intern_text(w("alpha"), 1, 2);
    int32_t z = log->intern_text(w("zed"), 0, 0);
    EXPECT_EQ(log->intern_text(w("beta"), 1, 2), b);
    EXPECT_NE(log->intern_text(w("beta"), 1, 3), b);
    EXPECT_NE(a, b);
    // Five calls leave four records: the repeated "beta" with 1 and 2 adds none, while the one
    // with 1 and 3 counts as a text of its own.
    ASSERT_EQ(log->database()->record_count(), 4);
    // Sorted by the numbers first, then by the text.
    EXPECT_EQ(log->record_id(0), z);
    EXPECT_EQ(log->record_id(1), a);
    // Byte 0 is the kind, bytes 1 and 2 hold the two numbers, and the length that ends at byte 5
    // counts the text bytes that follow.
    EXPECT_EQ(record(*log, 1), (std::vector<uint8_t> {0, 1, 2, 0, 0, 5, 'a', 'l', 'p', 'h', 'a'}));
}

// Texts keep every character: UTF-8 in the byte fields, never the low byte.
TEST(LogDatabase, NonAsciiTextsAreKeptWhole)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    int32_t id = log->intern_text(test::w16(u"\u0141\u00f3d\u017a"), 0, 0);
    int32_t other
        = log->intern_text(test::w16(u"\u0041\u00f3d\u017a"), 0, 0); // same low bytes as before
    EXPECT_NE(id, other);
    std::vector<uint8_t> r = record(*log, uint16_t(log->record_index(id)));
    // The length is 7 for four characters: three of them take two bytes in UTF-8 and "d" takes
    // one.
    EXPECT_EQ(
        r, (std::vector<uint8_t> {0, 0, 0, 0, 0, 7, 0xC5, 0x81, 0xC3, 0xB3, 'd', 0xC5, 0xBA}));
}

TEST(LogDatabase, AppendCommitAndSequences)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    LogWriter* first = log->begin_log(w("book"), 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->append(w("page"), w("12")));
    // An entry is stored as key, equals sign and value, so an empty value still leaves "x=" in the
    // log.
    EXPECT_TRUE(first->append(w("x"), SharedWString()));
    first->commit();
    delete first;
    LogWriter* second = log->begin_log(w("book"), 0, 0);
    ASSERT_NE(second, nullptr);
    // A new writer for the same text and numbers goes on after the committed chunk with sequence
    // 0. It does not add to that chunk, so the log ends up with two.
    EXPECT_EQ(second->sequence(), 1);
    EXPECT_TRUE(second->append(w("page"), w("13")));
    second->commit();
    // Once the chunks are committed, finish leaves them in place. Without a commit it drops them,
    // as the rollback test shows.
    second->finish();
    delete second;
    int32_t id = log->intern_text(w("book"), 0, 0);
    std::vector<uint16_t> chunks = chunks_of(*log, id);
    ASSERT_EQ(chunks.size(), 2u);
    std::vector<uint8_t> c0 = record(*log, chunks[0]);
    // The sequence stands at byte 8 of the header, and the chunk of the second writer carries 1 in
    // the same place.
    EXPECT_EQ(read_be32(&c0[8]), 0u);
    EXPECT_EQ(read_be32(&c0[12]), 65002u);
    EXPECT_EQ(read_be32(&c0[16]), 20u);
    EXPECT_EQ(read_be32(&record(*log, chunks[1])[8]), 1u);
    // Cut to the used size: 20 + (4 + 14) rounded to 4, then 4 + 4.
    EXPECT_EQ(c0.size(), 20u + 20u + 8u);
    EXPECT_EQ(entries_of(*log, id), (std::vector<std::u16string> {u"page=12", u"x=", u"page=13"}));
    // A different log before this one does not lend it its sequence.
    LogWriter* other = log->begin_log(w("another"), 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sequence(), 0);
    delete other;
}

TEST(LogDatabase, LongEntrySplitsAcrossChunks)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    LogWriter* writer = log->begin_log(w("long"), 0, 0);
    ASSERT_NE(writer, nullptr);
    std::u16string value(20000, u'v');
    // Different letters at both ends show up a piece that was put back in the wrong place, which a
    // run of equal letters would hide.
    value[0] = u'A';
    value[19999] = u'Z';
    EXPECT_TRUE(writer->append(w("first"), test::w16(value)));
    EXPECT_TRUE(writer->append(w("second"), test::w16(value)));
    // The entries take 4 + 40012 and 4 + 40014 bytes, the second padded by 2, which makes 80036 in
    // all. The count is read before the commit, so it includes chunks of a writer that is still
    // open.
    EXPECT_EQ(writer->chunks_written(), 3u);
    writer->commit();
    delete writer;
    int32_t id = log->intern_text(w("long"), 0, 0);
    std::vector<std::u16string> e = entries_of(*log, id);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0], u"first=" + value);
    EXPECT_EQ(e[1], u"second=" + value);
    std::vector<uint16_t> chunks = chunks_of(*log, id);
    // A chunk that filled up keeps the full size. Only a partly used one is cut, as in the test
    // before.
    EXPECT_EQ(record(*log, chunks[0]).size(), LOG_CHUNK_BYTES);
    // The sequences must run 0, 1, 2 in file order, because entries_of joins the chunks in that
    // order.
    for (size_t k = 0; k < chunks.size(); ++k)
        EXPECT_EQ(read_be32(&record(*log, chunks[k])[8]), uint32_t(k));
}

TEST(LogDatabase, RollbackLeavesNoChunk)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    LogPrefixDescription p;
    p.name = w("words");
    p.prefix = w("Wo");
    ASSERT_TRUE(log->register_prefix(p));
    LogWriter* kept = log->begin_log(w("book"), 0, 0);
    kept->append(w("a"), w("1"));
    kept->commit();
    delete kept;
    // Taken after the prefix is registered and the kept log committed, so that the difference
    // below counts only what happens while the second writer is open.
    const uint16_t before = log->database()->record_count();
    LogWriter* dropped = log->begin_log(w("book"), 0, 0);
    ASSERT_NE(dropped, nullptr);
    // "b=" and 40000 characters make 80004 bytes, more than one chunk holds, so the rollback has
    // to remove several chunks and not just the last.
    std::u16string big(40000, u'q');
    dropped->append(w("b"), test::w16(big));
    // Records inserted while the writer is open do not move its chunks.
    log->count_text(w("Word"));
    log->intern_text(w("aaa"), 0, 0);
    dropped->append(w("c"), w("3"));
    // Finishing without a commit throws away what this writer appended, both the entry before the
    // two insertions and the one after them.
    dropped->finish();
    delete dropped;
    // The two new records are the counter of "Word" and the text "aaa". They belong to the log and
    // not to the writer, so the rollback must leave them.
    EXPECT_EQ(log->database()->record_count(), before + 2);
    int32_t id = log->intern_text(w("book"), 0, 0);
    EXPECT_EQ(entries_of(*log, id), (std::vector<std::u16string> {u"a=1"}));
}

TEST(LogDatabase, CountsUnderTheLongestPrefix)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    LogPrefixDescription shorter;
    shorter.name = w("short");
    shorter.prefix = w("W");
    LogPrefixDescription longer;
    longer.name = w("long");
    longer.prefix = w("Wo");
    // The shorter prefix is registered first, so taking the first match would count "Word" under
    // "W".
    log->register_prefix(shorter);
    log->register_prefix(longer);
    int32_t long_id = log->intern_text(w("long"), 0, 0);
    // Blanks and line ends are trimmed on both sides, so this and the next call raise the same
    // counter to 2.
    log->count_text(w(" \r\n\tWord \n"));
    log->count_text(w("Word"));
    // "nothing" begins with no registered prefix, and the blanks leave nothing after trimming, so
    // neither makes a counter.
    log->count_text(w("nothing"));
    log->count_text(w("   "));
    log->count_text(w("W" + std::string(39, 'x')));
    std::vector<std::vector<uint8_t>> counters;
    for (uint16_t i = 0; i < log->database()->record_count(); ++i)
        if (record(*log, i)[0] == 1)
            counters.push_back(record(*log, i));
    ASSERT_EQ(counters.size(), 2u);
    // Sorted by their text bytes: "Word" before "Wxxx...".
    const std::vector<uint8_t>& word = counters[0];
    const std::vector<uint8_t>& forty = counters[1];
    // A counter holds its kind at byte 0, the text in bytes 1 to 32, the id of the prefix name at
    // 33 and the count at 37.
    ASSERT_EQ(word.size(), LOG_COUNTER_BYTES);
    EXPECT_EQ(std::string(word.begin() + 1, word.begin() + 5), "Word");
    EXPECT_EQ(word[5], 0);
    EXPECT_EQ(read_be32(&word[33]), uint32_t(long_id));
    EXPECT_EQ(read_be32(&word[37]), 2u);
    // The 40 letters are cut to 32 bytes and fill the text field, with no zero byte before the id.
    // A reader must stop at 32 bytes as well as at a zero.
    EXPECT_EQ(std::string(forty.begin() + 1, forty.begin() + 33), "W" + std::string(31, 'x'));
    EXPECT_EQ(read_be32(&forty[37]), 1u);
    // A cut never splits a character: "W" and 11 three-byte characters
    // take 34 bytes, so the counter keeps "W" and 10 of them (31 bytes).
    log->count_text(
        test::w16(u"W\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00\u4e00"));
    bool found = false;
    for (uint16_t i = 0; i < log->database()->record_count(); ++i) {
        std::vector<uint8_t> r = record(*log, i);
        // The second text byte tells this counter from "Word" and "Wxxx": 0xE4 is the first of the
        // three UTF-8 bytes of U+4E00.
        if (r[0] == 1 && r[2] == 0xE4) {
            found = true;
            // "W" is at byte 1 and the tenth character at bytes 29 to 31. An eleventh would need
            // bytes 32 to 34, so byte 32 stays zero.
            EXPECT_EQ(r[29], 0xE4);
            EXPECT_EQ(r[31], 0x80);
            EXPECT_EQ(r[32], 0);
        }
    }
    EXPECT_TRUE(found);
}

TEST(LogDatabase, WithoutADatabaseNothingHappens)
{
    // A log may be built on no database at all. Its calls then answer with their failure values,
    // and count_text simply does nothing.
    LogDatabase log(nullptr);
    EXPECT_EQ(log.intern_text(w("x"), 0, 0), -1);
    EXPECT_EQ(log.begin_log(w("x"), 0, 0), nullptr);
    LogPrefixDescription p;
    p.prefix = w("x");
    EXPECT_FALSE(log.register_prefix(p));
    log.count_text(w("x"));
    EXPECT_FALSE(log.save());
}

TEST(LogDatabase, FileKeepsRecordsAndClearsBackup)
{
    std::string folder = test::temp_folder("log") + "/";
    String data_folder(test::u16(folder).c_str());
    {
        std::unique_ptr<RecordDatabase> db = open_default_log(data_folder);
        ASSERT_NE(db, nullptr);
        // Both bits are set in the file, and opening it as a log must clear 0x0008 alone, so 9 is
        // read back as 1.
        uint16_t attributes = 0x0008 | 0x0001;
        db->set_info(&attributes, nullptr, nullptr, nullptr, nullptr);
    }
    {
        LogDatabase log(open_default_log(data_folder));
        ASSERT_NE(log.database(), nullptr);
        uint16_t attributes = 0;
        uint32_t type = 0, creator = 0;
        log.database()->info(&attributes, nullptr, nullptr, &type, &creator);
        EXPECT_EQ(attributes, 0x0001);
        EXPECT_EQ(type, four_cc("LogF"));
        EXPECT_EQ(creator, four_cc("QUIL"));
        LogWriter* writer = log.begin_log(w("book"), 3, 4);
        writer->append(w("k"), w("v"));
        writer->commit();
        // The writer goes before the block ends, because the log is saved when it closes there and
        // the file is read right after.
        delete writer;
    } // closing saves
    std::vector<uint8_t> file = test::read_file(folder + "quilbook.qsl");
    // A Palm database header alone takes 78 bytes.
    ASSERT_GE(file.size(), 78u);
    LogDatabase again(open_default_log(data_folder));
    ASSERT_NE(again.database(), nullptr);
    EXPECT_EQ(again.database()->record_count(), 2);
    // Interning finds the stored text with the same numbers, so the count stays at two, the text
    // and its chunk.
    int32_t id = again.intern_text(w("book"), 3, 4);
    EXPECT_EQ(again.database()->record_count(), 2);
    EXPECT_EQ(entries_of(again, id), (std::vector<std::u16string> {u"k=v"}));
}

// A damaged log file is used as an empty log and never written over.
TEST(LogDatabase, DamagedFileIsNeverOverwritten)
{
    std::string folder = test::temp_folder("damaged") + "/";
    std::vector<uint8_t> junk(100, 0xFF);
    {
        std::ofstream out(folder + "quilbook.qsl", std::ios::binary);
        out.write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size()));
    }
    {
        LogDatabase log(open_default_log(String(test::u16(folder).c_str())));
        ASSERT_NE(log.database(), nullptr);
        EXPECT_EQ(log.database()->record_count(), 0);
        // The log still works in memory; only saving is refused.
        EXPECT_GE(log.intern_text(w("x"), 0, 0), 0);
        EXPECT_FALSE(log.save());
    }
    // Read after the log is gone, since closing saves too and must also leave the damaged bytes
    // alone.
    EXPECT_EQ(test::read_file(folder + "quilbook.qsl"), junk);
}

// Records of a damaged file are compared within their sizes.
TEST(LogDatabase, ShortRecordsNeverOverrun)
{
    std::unique_ptr<LogDatabase> log(memory_log());
    RecordDatabase* db = log->database();
    // An empty record, a text with only its kind, a text that claims 0xFFFF bytes but has none, a
    // counter of three bytes and a chunk of two. They go straight into the database, past the
    // checks of the log.
    for (std::vector<uint8_t> r :
        {std::vector<uint8_t> {}, {0}, {0, 0, 0, 0, 0xFF, 0xFF}, {1, 'W', 'o'}, {2, 0}}) {
        PdbRecord* view = db->insert_record(db->record_count(), uint32_t(r.size()));
        if (!r.empty())
            view->write(0, r.data(), uint32_t(r.size()));
        db->release_record(view, true);
    }
    LogPrefixDescription p;
    p.name = w("n");
    p.prefix = w("W");
    log->register_prefix(p);
    // Counting, interning and opening a log each search among the short records above, and must
    // compare no further than the bytes those have.
    log->count_text(w("Wo"));
    EXPECT_GE(log->intern_text(w("text"), 0, 0), 0);
    LogWriter* writer = log->begin_log(w("text"), 0, 0);
    ASSERT_NE(writer, nullptr);
    writer->append(w("a"), w("b"));
    delete writer;
}

} // namespace
} // namespace quil
