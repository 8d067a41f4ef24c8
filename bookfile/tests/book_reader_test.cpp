// The e-book reader: record-0 checks and statuses, the fields it takes, all
// three compressions served block by block, UTF-8 blocks split inside a
// character, trailing entries, encodings and bad records.
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "bookfile/reader_context.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "resources/string_ids.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace quil {
namespace {

using test::BookBuilder;
using test::Bytes;
using test::HuffFixture;

// A book image kept alive with its reader.
struct OpenBook {
    Bytes image;
    std::unique_ptr<PdbReader> db = std::make_unique<PdbReader>();
    BookFileReader reader;
    int32_t status = -1;

    explicit OpenBook(Bytes bytes, int32_t target = CODEPAGE_UTF16, int32_t fallback = 1252)
        : image(std::move(bytes))
    {
        if (!db->open_memory(image.data(), image.size()))
            return;
        status = reader.open(std::move(db), nullptr, fallback, target);
    }

    // Reads the whole text block by block, as the page engine does.
    std::u16string wide_text(uint32_t* blocks = nullptr)
    {
        std::u16string out;
        uint32_t offset = 0;
        TextBlock b;
        uint32_t n = 0;
        while (reader.get_block(offset, &b, 0, false)) {
            out.append(reinterpret_cast<const char16_t*>(b.data), b.length);
            EXPECT_GT(b.source_length, 0);
            offset = b.start + b.source_length;
            reader.release_block(b.id);
            ++n;
            if (b.source_length == 0)
                break;
        }
        if (blocks)
            *blocks = n;
        return out;
    }
    std::string byte_text(bool raw)
    {
        std::string out;
        uint32_t offset = 0;
        TextBlock b;
        while (reader.get_block(offset, &b, 0, raw)) {
            out.append(reinterpret_cast<const char*>(b.data), b.length);
            offset = b.start + b.source_length;
            reader.release_block(b.id);
        }
        return out;
    }
};

std::u16string widen_latin1(const std::string& s)
{
    std::u16string w;
    for (unsigned char c : s)
        w.push_back(c);
    return w;
}

std::string sample_text(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    const char* words[] = {"Quillstone ", "reader ", "of ", "books, ", "pages ", "<p>", "\n"};
    std::string t;
    while (t.size() < n)
        t += words[rng() % 7];
    t.resize(n);
    return t;
}

std::vector<test::HuffEntry> phrase_entries()
{
    auto to_bytes = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
    return HuffFixture::byte_entries({{3, true, to_bytes("the ")}, {4, true, to_bytes("and ")},
        {5, true, to_bytes("")}, {6, true, to_bytes("ing")}});
}

TEST(BookFileReader, ServesEachCompressionBlockByBlock)
{
    HuffFixture huff(phrase_entries(), 4);
    std::string text = sample_text(3 * 4096 + 1000, 3);
    for (int compression : {1, 2, 17480}) {
        BookBuilder b;
        b.spec.compression = compression;
        b.text = text;
        if (compression == 17480)
            b.huff = &huff;
        OpenBook book(b.image().build());
        ASSERT_EQ(book.status, BOOK_OK) << compression;
        EXPECT_EQ(book.reader.compression(), compression == 1 ? 0 : compression == 2 ? 1 : 2);
        EXPECT_EQ(book.reader.text_length(), text.size());
        uint32_t blocks = 0;
        EXPECT_EQ(book.wide_text(&blocks), widen_latin1(text)) << compression;
        EXPECT_EQ(blocks, 4u);
    }
}

TEST(BookFileReader, PositionsMapToRecordsAndBlocksAreShared)
{
    BookBuilder b;
    b.spec.compression = 2;
    b.text = sample_text(2 * 4096 + 10, 5);
    OpenBook book(b.image().build());
    ASSERT_EQ(book.status, BOOK_OK);
    uint16_t record = 0;
    uint32_t start = 0, length = 0;
    ASSERT_TRUE(book.reader.map_position(4096, &record, &start, &length));
    EXPECT_EQ(record, 2);
    EXPECT_EQ(start, 4096u);
    ASSERT_TRUE(book.reader.map_position(2 * 4096 + 3, &record, &start, &length));
    EXPECT_EQ(record, 3);
    EXPECT_EQ(length, 10u);
    TextBlock first, again;
    ASSERT_TRUE(book.reader.get_block(100, &first, 0, false));
    ASSERT_TRUE(book.reader.get_block(4000, &again, 0, false));
    EXPECT_EQ(first.id, again.id);
    EXPECT_EQ(first.data, again.data);
    book.reader.release_block(first.id);
    book.reader.release_block(again.id);
    EXPECT_FALSE(book.reader.get_block(uint32_t(b.text.size()), &first, 0, false));
    EXPECT_FALSE(book.reader.get_block(0, &first, 1, false)); // no such section
}

TEST(BookFileReader, Utf8BlocksEndWithTheWholeCharacter)
{
    // "é" (C3 A9) straddles the first record boundary, "€" the second.
    std::string text(4095, 'a');
    text += "\xC3\xA9";
    text += std::string(4096 - 1 - 2, 'b');
    text += "\xE2\x82\xAC";
    text += "tail";
    for (int compression : {1, 2}) {
        BookBuilder b;
        b.spec.compression = compression;
        b.spec.encoding = CODEPAGE_UTF8;
        b.text = text;
        OpenBook book(b.image().build());
        ASSERT_EQ(book.status, BOOK_OK);
        std::u16string expect
            = std::u16string(4095, u'a') + u"\u00E9" + std::u16string(4093, u'b') + u"\u20ACtail";
        EXPECT_EQ(book.wide_text(), expect) << compression;
        TextBlock first;
        ASSERT_TRUE(book.reader.get_block(0, &first, 0, false));
        EXPECT_EQ(first.length, 4096u); // 4095 'a' and the whole é
        EXPECT_EQ(first.source_length, 4096);
        // Positions inside the block convert both ways through the map.
        EXPECT_EQ(book.reader.to_target_offset(first, 4095), 4095u);
        EXPECT_EQ(book.reader.to_source_offset(first, 4095), 4095u);
        book.reader.release_block(first.id);
        TextBlock second;
        ASSERT_TRUE(book.reader.get_block(4096, &second, 0, false));
        EXPECT_EQ(reinterpret_cast<const char16_t*>(second.data)[0], u'b');
        book.reader.release_block(second.id);
        // In place (same encoding), the raw block keeps its bytes.
        OpenBook same(b.image().build(), CODEPAGE_UTF8);
        ASSERT_EQ(same.status, BOOK_OK);
        EXPECT_EQ(same.reader.target_encoding(), CODEPAGE_UTF8);
        TextBlock raw;
        ASSERT_TRUE(same.reader.get_block(0, &raw, 0, true));
        EXPECT_EQ(raw.length, 4095u + 1); // the block's own bytes, not the tail
        same.reader.release_block(raw.id);
    }
}

// A byte that is no UTF-8 in a book that says UTF-8 (a 1252 letter) is
// one U+FFFD, and the letters after it are kept: inside a record, and where
// the record ends with it or with a sequence that the next record's text
// does not go on.
TEST(BookFileReader, Utf8BooksKeepTheTextAfterAnIllFormedSequence)
{
    struct Case {
        const char* name;
        std::string text;
        std::u16string wide;
    } cases[] = {
        {"inside a record", "S\xF6ren and J\xFCrgen", u"S\uFFFDren and J\uFFFDrgen"},
        {"ending the first record", std::string(4095, 'a') + "\xF6ren",
            std::u16string(4095, u'a') + u"\uFFFDren"},
        {"cut by the first record's end", std::string(4094, 'a') + "\xE2\x82ren",
            std::u16string(4094, u'a') + u"\uFFFDren"},
        {"broken off across records", std::string(4095, 'a') + "\xE2\x82ren",
            std::u16string(4095, u'a') + u"\uFFFDren"},
    };
    for (const Case& c : cases) {
        for (int compression : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + (compression == 2 ? ", compressed" : ", stored"));
            BookBuilder b;
            b.spec.compression = compression;
            b.spec.encoding = CODEPAGE_UTF8;
            b.text = c.text;
            OpenBook book(b.image().build());
            ASSERT_EQ(book.status, BOOK_OK);
            EXPECT_EQ(book.wide_text(), c.wide);
        }
    }
}

// PalmDoc documents carry no multibyte entries: every byte of a record is
// text, and a character cut by a record's end is joined from the next.
TEST(BookFileReader, Utf8PalmDocDocumentsJoinCharactersAcrossRecords)
{
    std::string text(4095, 'a');
    text += "\xC3\xA9";
    text += std::string(4096 - 1 - 2, 'b');
    text += "\xE2\x82\xAC";
    text += "tail";
    const std::u16string wide
        = std::u16string(4095, u'a') + u"\u00E9" + std::u16string(4093, u'b') + u"\u20ACtail";
    const std::string in_1252
        = std::string(4095, 'a') + "\xE9" + std::string(4093, 'b') + "\x80" + "tail";
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        const Bytes image = test::palmdoc_document(text, compressed).build();
        OpenBook book(image, CODEPAGE_UTF16, CODEPAGE_UTF8);
        ASSERT_EQ(book.status, BOOK_OK);
        EXPECT_EQ(book.reader.text_length(), text.size());
        EXPECT_EQ(book.wide_text(), wide);
        TextBlock first;
        ASSERT_TRUE(book.reader.get_block(0, &first, 0, false));
        EXPECT_EQ(first.length, 4096u); // 4095 'a' and the whole é
        EXPECT_EQ(first.source_length, 4096);
        book.reader.release_block(first.id);

        OpenBook narrow(image, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF8);
        ASSERT_EQ(narrow.status, BOOK_OK);
        EXPECT_EQ(narrow.byte_text(false), in_1252);
        // Raw blocks keep the records' own bytes.
        EXPECT_EQ(narrow.byte_text(true), text);

        OpenBook word(
            test::palmdoc_document("hello", compressed).build(), CODEPAGE_UTF16, CODEPAGE_UTF8);
        ASSERT_EQ(word.status, BOOK_OK);
        EXPECT_EQ(word.wide_text(), u"hello");
    }
}

// Served as UTF-8 itself, a character cut by a record's end belongs to the
// block that begins it: the next block starts after its continuation bytes,
// so the text reads back byte for byte, and every position has the block
// that covers it.
TEST(BookFileReader, Utf8PalmDocTextServedAsUtf8HasEachCharacterOnce)
{
    struct Case {
        const char* name;
        std::string character;
    } cases[] = {{"two bytes", "\xC3\xA9"}, {"three bytes", "\xE2\x80\x90"},
        {"four bytes", "\xF0\x9F\x98\x80"}};
    for (const Case& c : cases) {
        for (size_t cut = 1; cut < c.character.size(); ++cut) {
            for (bool compressed : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " cut after " + std::to_string(cut)
                    + (compressed ? ", compressed" : ", stored"));
                std::string text = std::string(4096 - cut, 'a') + c.character + "\n"
                    + std::string(4096, 'b') + c.character + "end";
                OpenBook book(
                    test::palmdoc_document(text, compressed).build(), CODEPAGE_UTF8, CODEPAGE_UTF8);
                ASSERT_EQ(book.status, BOOK_OK);
                EXPECT_EQ(book.byte_text(false), text);
                EXPECT_EQ(book.byte_text(true), text);
                for (uint32_t p = 4090; p < 4100; ++p) {
                    TextBlock b;
                    ASSERT_TRUE(book.reader.get_block(p, &b, 0, false)) << p;
                    EXPECT_LE(b.start, p);
                    EXPECT_GT(b.start + b.source_length, p);
                    // The block's units stand for its source bytes one to one.
                    EXPECT_EQ(b.length, b.source_length);
                    book.reader.release_block(b.id);
                }
            }
        }
    }
}

// A PalmDoc document names no encoding: one whose first records are
// well-formed UTF-8 with characters beyond ASCII is read as UTF-8, any other
// in the default code page.
TEST(BookFileReader, PalmDocTextOfUtf8SequencesIsReadAsUtf8)
{
    const std::string german = "Die M\xC3\xB6glichkeit, \xC3\xBC"
                               "ber Stra\xC3\x9F"
                               "en zu gehen.\n";
    const std::u16string german_wide = u"Die M\u00F6glichkeit, \u00FCber Stra\u00DFen zu gehen.\n";
    std::string cut_at_record = std::string(4095, 'a') + "\xE2\x82\xAC" + "b";
    std::string utf8_late = std::string(32 * 4096, 'a') + "\xC3\xA9";
    struct Case {
        const char* name;
        std::string text;
        int32_t encoding;
        std::u16string wide;
    } cases[] = {
        {"UTF-8 text", german, CODEPAGE_UTF8, german_wide},
        {"the same in 1252",
            "Die M\xF6glichkeit, \xFC"
            "ber Stra\xDF"
            "en zu gehen.\n",
            1252, german_wide},
        {"ASCII", "plain words\n", 1252, u"plain words\n"},
        {"a character across records", cut_at_record, CODEPAGE_UTF8,
            std::u16string(4095, u'a') + u"\u20ACb"},
        {"a byte-order mark", "\xEF\xBB\xBFtext", CODEPAGE_UTF8, u"\uFEFFtext"},
        {"one byte that is no UTF-8", german + "\xE9t\xE9", 1252, u""},
        {"an overlong form", "\xC0\xAF and \xC3\xA9", 1252, u""},
        {"UTF-8 only after the sample", utf8_late, 1252, u""},
    };
    for (const Case& c : cases) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (compressed ? ", compressed" : ", stored"));
            OpenBook book(test::palmdoc_document(c.text, compressed).build());
            ASSERT_EQ(book.status, BOOK_OK);
            EXPECT_EQ(book.reader.text_encoding(), c.encoding);
            if (!c.wide.empty()) {
                EXPECT_EQ(book.wide_text(), c.wide);
            }
            // A default of UTF-8 is kept whatever the text.
            OpenBook asked(
                test::palmdoc_document(c.text, compressed).build(), CODEPAGE_UTF16, CODEPAGE_UTF8);
            EXPECT_EQ(asked.reader.text_encoding(), CODEPAGE_UTF8);
        }
    }
    // A book with the header keeps the encoding it names.
    BookBuilder b;
    b.text = german;
    OpenBook named(b.image().build());
    ASSERT_EQ(named.status, BOOK_OK);
    EXPECT_EQ(named.reader.text_encoding(), 1252);
}

// UTF-16 book text is stored big-endian: each view serves it in native
// order, whether the target is UTF-16 itself or another code page.
TEST(BookFileReader, Utf16TextIsServedInNativeOrder)
{
    std::u16string wide;
    for (uint32_t i = 0; i < 3000; ++i)
        wide += char16_t(i % 7 == 0 ? 0x20AC : u'a' + i % 26);
    std::string stored;
    for (char16_t u : wide) {
        stored.push_back(char(u >> 8));
        stored.push_back(char(u & 0xFF));
    }
    for (int compression : {1, 2}) {
        SCOPED_TRACE(compression);
        BookBuilder b;
        b.spec.compression = compression;
        b.spec.encoding = CODEPAGE_UTF16;
        b.text = stored;
        OpenBook book(b.image().build(), CODEPAGE_UTF16);
        ASSERT_EQ(book.status, BOOK_OK);
        TextBlock first;
        ASSERT_TRUE(book.reader.get_block(0, &first, 0, false));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(first.data), first.length),
            wide.substr(0, 2048));
        book.reader.release_block(first.id);

        OpenBook palmdoc(test::palmdoc_document(stored, compression == 2).build(), CODEPAGE_UTF16,
            CODEPAGE_UTF16);
        ASSERT_EQ(palmdoc.status, BOOK_OK);
        EXPECT_EQ(palmdoc.wide_text(), wide);
        // Raw blocks keep the stored bytes (their length counts 2-byte units).
        std::string raw;
        uint32_t offset = 0;
        TextBlock blk;
        while (palmdoc.reader.get_block(offset, &blk, 0, true)) {
            raw.append(reinterpret_cast<const char*>(blk.data), 2 * size_t(blk.length));
            offset = blk.start + blk.source_length;
            palmdoc.reader.release_block(blk.id);
        }
        EXPECT_EQ(raw, stored);
    }
}

// A text record holding more than its share (the record size) is served
// alike in every view, in place, copied or converted, up to the room a
// block has (twice the record size and 32 bytes); beyond it every view
// shows it as a damaged record.
TEST(BookFileReader, AnOversizedTextRecordIsServedAlikeInEveryView)
{
    const std::string text = sample_text(3 * 4096 + 500, 9);
    for (uint32_t record_text : {4096u + 33, 4096u + 600, 3u * 4096}) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::to_string(record_text) + (compressed ? " compressed" : " stored"));
            test::PdbImage img = test::palmdoc_document(text, compressed, record_text);
            write_u16_be(&img.records[0][10], 4096);
            const Bytes image = img.build();
            OpenBook narrow(image, CODEPAGE_WINDOWS_1252);
            OpenBook own(image, CODEPAGE_OWN_8BIT);
            OpenBook wide(image, CODEPAGE_UTF16);
            ASSERT_EQ(narrow.status, BOOK_OK);
            ASSERT_EQ(wide.status, BOOK_OK);
            const bool fits = record_text <= 2 * 4096 + 32;
            const std::string shown = narrow.byte_text(false);
            EXPECT_EQ(own.byte_text(false), shown);
            EXPECT_EQ(wide.wide_text(), widen_latin1(shown));
            if (fits) {
                EXPECT_EQ(shown, text);
                continue;
            }
            // Beyond it each view shows the record up to that room and the
            // damage mark, then the records after it.
            const std::string mark = " [unreadable text] ";
            const size_t at = shown.find(mark);
            ASSERT_NE(at, std::string::npos);
            EXPECT_GE(at, 2u * 4096);
            EXPECT_EQ(shown.substr(0, at), text.substr(0, at));
            EXPECT_EQ(shown.substr(at + mark.size()), text.substr(record_text));
        }
    }
}

TEST(BookFileReader, TrailingEntriesAreStrippedLowestBitLast)
{
    BookBuilder b;
    b.spec.compression = 2;
    b.spec.trailing_flags = 0x6;
    b.trailing_payloads = {{1, test::bytes("index-list")}, {2, Bytes(200, 0x55)}};
    b.text = sample_text(4096 + 77, 9);
    OpenBook book(b.image().build());
    ASSERT_EQ(book.status, BOOK_OK);
    EXPECT_TRUE(book.reader.has_markers());
    EXPECT_EQ(book.wide_text(), widen_latin1(b.text));
    uint32_t length = 0;
    const uint8_t* tail = book.reader.trailing_bytes(1, &length);
    ASSERT_NE(tail, nullptr);
    // The bit-2 entry (200 bytes + 2 size bytes) stands before the bit-1 entry.
    EXPECT_EQ(length, 202u + 11u);
    EXPECT_EQ(tail[0], 0x55);
    EXPECT_EQ(std::string((const char*)tail + 202, 10), "index-list");
}

TEST(BookFileReader, TrailingEntrySizesAreBoundedByTheRecord)
{
    BookFileReader r;
    Bytes rec = test::bytes("text");
    // A 5-byte size integer is read as its last 4 bytes.
    Bytes five = {0x81, 0x00, 0x00, 0x00, 0x06};
    struct Case {
        const char* what;
        Bytes tail;
        bool ok;
        uint32_t text_part;
    } cases[] = {
        {"size one", {0x81}, true, 4},
        {"size past the record", {0x8A}, false, 0},
        {"size zero", {0x80}, false, 0},
        {"five-byte integer read as four", five, true, 4 + 5 - 6},
    };
    for (const Case& c : cases) {
        Bytes data = rec;
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        // Only the flags matter here: set them through a tiny version-6 book.
        BookBuilder b;
        b.spec.trailing_flags = 0x2;
        b.text = "x";
        OpenBook book(b.image().build());
        ASSERT_EQ(book.status, BOOK_OK);
        uint32_t part = 0;
        EXPECT_EQ(
            book.reader.record_text_part(data.data(), uint32_t(data.size()), &part, nullptr), c.ok)
            << c.what;
        if (c.ok) {
            EXPECT_EQ(part, c.text_part) << c.what;
        }
    }
    // In a UTF-8 book the count byte must be there and its count must fit.
    BookBuilder b;
    b.spec.encoding = CODEPAGE_UTF8;
    b.spec.trailing_flags = 0x2;
    b.text = "x";
    OpenBook book(b.image().build());
    ASSERT_EQ(book.status, BOOK_OK);
    uint32_t part = 0, multibyte = 0;
    Bytes only_entry = {0x81};
    EXPECT_FALSE(book.reader.record_text_part(only_entry.data(), 1, &part, &multibyte));
    Bytes too_many = {'a', 0x05, 0x81};
    EXPECT_FALSE(book.reader.record_text_part(too_many.data(), 3, &part, &multibyte));
    Bytes fits = {'a', 0xA9, 0x01, 0x81};
    EXPECT_TRUE(book.reader.record_text_part(fits.data(), 4, &part, &multibyte));
    EXPECT_EQ(part, 3u);
    EXPECT_EQ(multibyte, 1u);
}

TEST(BookFileReader, Record0ChecksGiveTheirStatus)
{
    struct Case {
        const char* what;
        std::function<void(BookBuilder&)> change;
        std::function<void(Bytes& record0)> patch;
        int32_t status;
    };
    const Case cases[] = {
        {"accepted", {}, {}, BOOK_OK},
        {"record size 255", [](BookBuilder& b) { b.spec.record_size = 255; }, {}, BOOK_RECORD_SIZE},
        {"record size 32769", {}, [](Bytes& r) { write_u16_be(&r[10], 32769); }, BOOK_RECORD_SIZE},
        {"record size 256", [](BookBuilder& b) { b.spec.record_size = 256; }, {}, BOOK_OK},
        {"record size 32768", [](BookBuilder& b) { b.spec.record_size = 32768; }, {}, BOOK_OK},
        {"word at 12", [](BookBuilder& b) { b.spec.word12 = 1; }, {}, BOOK_UNSUPPORTED},
        {"version 8", {}, [](Bytes& r) { write_u32_be(&r[36], 8); }, BOOK_TOO_NEW},
        {"version 3, header 115",
            [](BookBuilder& b) {
                b.spec.version = 3;
                b.spec.header_length = 115;
            },
            {}, BOOK_UNREADABLE},
        {"version 3, header 116",
            [](BookBuilder& b) {
                b.spec.version = 3;
                b.spec.header_length = 116;
            },
            {}, BOOK_OK},
        {"version 4, header 207",
            [](BookBuilder& b) {
                b.spec.version = 4;
                b.spec.header_length = 207;
            },
            {}, BOOK_UNREADABLE},
        {"bad magic", {}, [](Bytes& r) { r[16] = 'X'; }, BOOK_UNREADABLE},
        {"text records not below the count", {}, [](Bytes& r) { write_u16_be(&r[8], 200); },
            BOOK_UNREADABLE},
    };
    for (const Case& c : cases) {
        BookBuilder b;
        b.text = sample_text(5000, 1);
        if (c.change)
            c.change(b);
        test::PdbImage img = b.image();
        if (c.patch)
            c.patch(img.records[0]);
        OpenBook book(img.build());
        EXPECT_EQ(book.status, c.status) << c.what;
    }
}

TEST(BookFileReader, ShortRecord0AndPalmDocDocuments)
{
    {
        // A BOOK record 0 of 39 bytes: version 0 and no header fields.
        test::PdbImage img;
        Bytes r0(39, 0);
        write_u16_be(&r0[0], 1);
        write_u16_be(&r0[8], 1);
        write_u16_be(&r0[10], 4096);
        img.records = {r0, test::bytes("hello")};
        OpenBook book(img.build());
        ASSERT_EQ(book.status, BOOK_OK);
        EXPECT_EQ(book.reader.file_version(), 0);
        EXPECT_EQ(book.reader.unique_id(), -1);
        EXPECT_EQ(book.wide_text(), u"hello");
    }
    for (bool compressed : {false, true}) {
        std::string text = sample_text(2 * 4096 + 300, 21);
        OpenBook book(test::palmdoc_document(text, compressed).build());
        ASSERT_EQ(book.status, BOOK_OK);
        EXPECT_TRUE(book.reader.plain_text());
        // Plain text is sniffed once: its first element is no html root.
        EXPECT_EQ(book.reader.content_kind(), 1);
        EXPECT_EQ(book.reader.text_length(), text.size());
        EXPECT_EQ(book.wide_text(), widen_latin1(text));
        // Walking backwards through the sequential map.
        TextBlock b;
        ASSERT_TRUE(book.reader.get_block(5000, &b, 0, false));
        EXPECT_EQ(b.start, 4096u);
        book.reader.release_block(b.id);
        ASSERT_TRUE(book.reader.get_block(10, &b, 0, false));
        EXPECT_EQ(b.start, 0u);
        book.reader.release_block(b.id);
    }
}

// A PalmDoc document's length is the one record 0 states when it agrees
// with full records up to the last one, so that opening it reads none of
// the records between; one between that holds less or more corrects it as
// the text is read, and a stated length that disagrees is measured.
TEST(BookFileReader, APalmDocDocumentsLengthIsTheOneRecord0States)
{
    const std::string text = sample_text(6 * 4096 + 700, 23);
    struct Case {
        const char* name;
        int64_t stated_change; // added to the length record 0 states
        size_t record; // a text record given other text (0: none)
        size_t record_text; // its new length
        bool trusted; // the stated length holds after opening
    } cases[] = {
        {"as written", 0, 0, 0, true},
        {"a record between holds less", 0, 3, 100, true},
        {"a record between holds more", 0, 2, 5000, true},
        {"the last record holds less", 0, 7, 20, false},
        {"a stated length one too long", 1, 0, 0, false},
        {"a stated length of 0", -int64_t(text.size()), 0, 0, false},
    };
    for (const Case& c : cases) {
        for (bool compressed : {false, true}) {
            for (int32_t encoding : {1252, CODEPAGE_UTF16}) {
                SCOPED_TRACE(std::string(c.name) + (compressed ? ", compressed" : ", stored")
                    + (encoding == 1252 ? ", 1252" : ", UTF-16"));
                test::PdbImage image = test::palmdoc_document(text, compressed);
                std::string expected = text;
                if (c.record) {
                    const std::string other = sample_text(c.record_text, 31);
                    expected.replace((c.record - 1) * 4096, 4096, other);
                    Bytes piece(other.begin(), other.end());
                    image.records[c.record] = compressed ? test::palmdoc_compress(piece) : piece;
                }
                write_u32_be(&image.records[0][4], uint32_t(text.size() + c.stated_change));
                OpenBook book(image.build(), CODEPAGE_UTF16, encoding);
                ASSERT_EQ(book.status, BOOK_OK);
                const uint32_t unit = encoding == CODEPAGE_UTF16 ? 2 : 1;
                EXPECT_EQ(
                    book.reader.text_length(), (c.trusted ? text.size() : expected.size()) / unit);
                const std::u16string shown = book.wide_text();
                EXPECT_EQ(book.reader.text_length(), expected.size() / unit);
                if (encoding == 1252) {
                    EXPECT_EQ(shown, widen_latin1(expected));
                } else {
                    EXPECT_EQ(shown.size(), expected.size() / 2);
                }
                // Every position up to the length read has its block.
                TextBlock b;
                const uint32_t end = book.reader.text_length();
                ASSERT_TRUE(book.reader.get_block(end - 1, &b, 0, false));
                book.reader.release_block(b.id);
                EXPECT_FALSE(book.reader.get_block(end, &b, 0, false));
            }
        }
    }
}

// What a book reader tells its owner.
struct NoticeLog : ReaderContext {
    std::vector<int32_t> notices;
    bool message_box(int32_t, bool) override { return false; }
    bool show_message(const String&, bool) override { return false; }
    bool message_box_with_text(int32_t, const String&) override { return false; }
    void show_notice(int32_t string_id) override { notices.push_back(string_id); }
    void show_wait(int32_t) override { }
    void hide_wait() override { }
};

// A PalmDoc document is markup only when its text begins as markup, within
// the first four thousand characters; a text that shows a tag further on
// stays text.
TEST(BookFileReader, APalmDocDocumentIsMarkupWhenItsTextBeginsAsMarkup)
{
    std::string example;
    for (int i = 0; i < 1300; ++i)
        example += "Line " + std::to_string(i) + " of the manual.\n";
    example += "An example page:\n<html><body>hello</body></html>\n";
    struct Case {
        const char* name;
        std::string text;
        int32_t kind;
    } cases[] = {
        {"an html start tag", "<html><body><p>Text</p></body></html>", SOURCE_MARKUP},
        {"blanks, a type declaration and comments before it",
            " \r\n\t<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<!-- made by hand -->\n"
            "<!--second--><HTML lang=\"en\">\n<body>x</body></HTML>",
            SOURCE_MARKUP},
        {"an XML declaration before it", "<?xml version=\"1.0\"?>\n<html/>", SOURCE_MARKUP},
        {"a byte-order mark before it",
            "\xEF\xBB\xBF<html>\n<body>Gr\xC3\xBC\xC3\x9F"
            "e</body></html>",
            SOURCE_MARKUP},
        {"a tag far into the text", example, SOURCE_TEXT},
        {"words before the tag", "Note: <html> starts a page", SOURCE_TEXT},
        {"another first element", "<p>A paragraph</p>", SOURCE_TEXT},
        {"a longer name", "<htmlish> is no tag here", SOURCE_TEXT},
        {"a comment left open", "<!-- a note that never closes <html>", SOURCE_TEXT},
        {"the tag beyond the head", std::string(5000, ' ') + "<html><body>x</body></html>",
            SOURCE_TEXT},
        {"no text", "", SOURCE_TEXT},
    };
    for (const Case& c : cases) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (compressed ? ", compressed" : ", stored"));
            OpenBook book(test::palmdoc_document(c.text, compressed).build());
            ASSERT_EQ(book.status, BOOK_OK);
            EXPECT_EQ(book.reader.content_kind(), c.kind);
        }
    }
}

// The test reads the head of the text only: records further on are never
// decoded for it (a damaged one there would be told of).
TEST(BookFileReader, TheMarkupTestReadsOnlyTheHeadOfTheText)
{
    const std::string text = sample_text(40 * 4096, 17);
    test::PdbImage image = test::palmdoc_document(text, true);
    for (size_t r = 3; r < image.records.size(); ++r)
        image.records[r] = {0x80, 0x50};
    const Bytes bytes = image.build();
    auto db = std::make_unique<PdbReader>();
    ASSERT_TRUE(db->open_memory(bytes.data(), bytes.size()));
    NoticeLog log;
    BookFileReader reader;
    ASSERT_EQ(reader.open(std::move(db), &log, 1252, CODEPAGE_UTF16), BOOK_OK);
    EXPECT_EQ(reader.content_kind(), SOURCE_TEXT);
    EXPECT_TRUE(log.notices.empty());
    // Reading on meets the damage, and says so once.
    TextBlock b;
    for (uint32_t offset : {2u * 4096, 2u * 4096 + 3, 4096u}) {
        ASSERT_TRUE(reader.get_block(offset, &b, 0, false)) << offset;
        reader.release_block(b.id);
    }
    EXPECT_EQ(log.notices, std::vector<int32_t> {STR_FILE_CORRUPTED});
}

// The word at 12 is checked in books with the e-book header only; a
// PalmDoc document keeps its own numbers there and still opens.
TEST(BookFileReader, PalmDocDocumentsIgnoreTheWordAt12)
{
    struct Case {
        uint8_t b12, b13;
        int32_t book_type, version;
    } cases[] = {{0, 0, 3, 0}, {0, 1, 2, 1}, {0x12, 0x34, 3, 0}, {0xFF, 0xFF, 3, 0}};
    std::string text = sample_text(4096 + 77, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.b12) * 256 + c.b13);
        test::PdbImage img = test::palmdoc_document(text, true);
        img.records[0][12] = c.b12;
        img.records[0][13] = c.b13;
        OpenBook book(img.build());
        ASSERT_EQ(book.status, BOOK_OK);
        EXPECT_EQ(book.reader.book_type(), c.book_type);
        EXPECT_EQ(book.reader.file_version(), c.version);
        EXPECT_EQ(book.wide_text(), widen_latin1(text));
    }
}

TEST(BookFileReader, UnknownCompressionIsProbedOnRecord1)
{
    std::string text = sample_text(4096 * 2, 4);
    for (int packed : {0, 1}) {
        BookBuilder b;
        b.spec.compression = packed ? 2 : 1;
        b.spec.version = 2;
        b.spec.header_length = 20; // below 24: version 2
        b.text = text;
        test::PdbImage img = b.image();
        write_u16_be(&img.records[0][0], 17480); // not valid before version 3
        OpenBook book(img.build());
        ASSERT_EQ(book.status, BOOK_OK);
        EXPECT_EQ(book.reader.compression(), packed ? 1 : 0);
        EXPECT_EQ(book.reader.file_version(), 2);
        EXPECT_EQ(book.wide_text(), widen_latin1(text));
        EXPECT_EQ(book.reader.text_length(), text.size());
    }
}

TEST(BookFileReader, HeaderFieldsNameMetadataAndIndexes)
{
    BookBuilder b;
    b.text = "body";
    b.spec.full_name = "The Full Name";
    b.spec.metadata = {{200, test::bytes("Dic")}, {300, Bytes(31, 1)}, {1, test::bytes("id1")}};
    test::PdbImage img = b.image();
    write_u32_be(&img.records[0][40], 0x0000000A);
    write_u32_be(&img.records[0][52], 0x00000001);
    write_u32_be(&img.records[0][76], 0x00000002);
    write_u32_be(&img.records[0][108], 2);
    OpenBook book(img.build());
    ASSERT_EQ(book.status, BOOK_OK);
    SharedWString s;
    ASSERT_TRUE(book.reader.title(s));
    EXPECT_EQ(std::u16string(s.chars(), s.length()), u"The Full Name");
    ASSERT_TRUE(book.reader.short_name(s));
    EXPECT_EQ(std::u16string(s.chars(), s.length()), u"Dic");
    uint32_t length = 5;
    EXPECT_EQ(book.reader.font_signature(&length), nullptr); // 31 bytes: ignored
    EXPECT_EQ(book.reader.index_record(0), 10);
    EXPECT_EQ(book.reader.index_record(2), 1);
    EXPECT_EQ(book.reader.index_record(9), 2);
    EXPECT_TRUE(book.reader.has_index(9));
    EXPECT_FALSE(book.reader.has_index(6));
    EXPECT_EQ(book.reader.index_record(11), NO_RECORD);
    RecordDatabase* db = nullptr;
    uint16_t record = 0;
    EXPECT_TRUE(book.reader.image_record(1, &db, &record));
    EXPECT_EQ(record, 2);
    EXPECT_FALSE(book.reader.image_record(0, &db, &record));
    EXPECT_FALSE(book.reader.image_record(5, &db, &record));
    EXPECT_EQ(book.reader.unique_id(), 0x01020304);

    b.spec.metadata = {{300, Bytes(32, 2)}};
    OpenBook with_signature(b.image().build());
    ASSERT_NE(with_signature.reader.font_signature(&length), nullptr);
    EXPECT_EQ(length, 32u);
}

TEST(BookFileReader, TargetEncodingsFollowTheBook)
{
    EXPECT_EQ(BookFileReader::effective_target(65020, 1252), 65020);
    EXPECT_EQ(BookFileReader::effective_target(65020, 1251), 1251);
    EXPECT_EQ(BookFileReader::effective_target(CODEPAGE_UTF16, 1251), CODEPAGE_UTF16);
    EXPECT_EQ(BookFileReader::effective_target(1252, CODEPAGE_UTF8), 1252);
    // A 1252 book served in the program's own 8-bit page.
    BookBuilder b;
    b.text = "\x93quoted\x94 \x80";
    OpenBook book(b.image().build(), CODEPAGE_OWN_8BIT);
    ASSERT_EQ(book.status, BOOK_OK);
    EXPECT_EQ(book.byte_text(false), "\x84quoted\x85 \x9F");
    EXPECT_EQ(book.byte_text(true), b.text);
    OpenBook wide(b.image().build());
    EXPECT_EQ(wide.wide_text(), u"\u201Cquoted\u201D \u20AC");
}

TEST(BookFileReader, DamagedRecordsTouchTheirBlockOnly)
{
    HuffFixture huff(phrase_entries(), 4);
    std::string text = sample_text(3 * 4096, 8);
    for (int compression : {2, 17480}) {
        BookBuilder b;
        b.spec.compression = compression;
        b.text = text;
        if (compression == 17480)
            b.huff = &huff;
        test::PdbImage img = b.image();
        // Record 2 decodes to more than the record size.
        Bytes extra = b.compress(Bytes(5000, 'z'));
        img.records[2] = extra;
        OpenBook book(img.build());
        ASSERT_EQ(book.status, BOOK_OK);
        TextBlock blk;
        ASSERT_TRUE(book.reader.get_block(0, &blk, 0, false));
        book.reader.release_block(blk.id);
        if (compression == 17480) {
            // Cut at the record size, its text ends in the damage mark.
            ASSERT_TRUE(book.reader.get_block(4096, &blk, 0, false));
            EXPECT_EQ(blk.start, 4096u);
            EXPECT_EQ(blk.source_length, 4096);
            const std::u16string shown(reinterpret_cast<const char16_t*>(blk.data), blk.length);
            EXPECT_EQ(shown, std::u16string(4096 - 19, u'z') + u" [unreadable text] ");
            book.reader.release_block(blk.id);
        }
        ASSERT_TRUE(book.reader.get_block(2 * 4096, &blk, 0, false));
        book.reader.release_block(blk.id);
    }
    {
        // A stored record longer than the work buffer, with conversion.
        BookBuilder plain;
        plain.text = text;
        test::PdbImage img = plain.image();
        img.records[2] = Bytes(3 * 4096, 'q');
        OpenBook book(img.build());
        ASSERT_EQ(book.status, BOOK_OK);
        TextBlock blk;
        // Shown up to its share of the book and marked.
        ASSERT_TRUE(book.reader.get_block(4096, &blk, 0, false));
        EXPECT_EQ(blk.source_length, 4096);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(blk.data), blk.length),
            std::u16string(4096 - 19, u'q') + u" [unreadable text] ");
        book.reader.release_block(blk.id);
        ASSERT_TRUE(book.reader.get_block(0, &blk, 0, false));
        book.reader.release_block(blk.id);
    }
    // A HUFF record without its magic fails every compressed block.
    BookBuilder b;
    b.spec.compression = 17480;
    b.text = text;
    b.huff = &huff;
    test::PdbImage img = b.image();
    img.records[b.text_records() + 1][0] = 'X';
    OpenBook book(img.build());
    ASSERT_EQ(book.status, BOOK_OK);
    TextBlock blk;
    EXPECT_FALSE(book.reader.get_block(0, &blk, 0, false));
}

// A record that does not decode shows what it decodes and the damage mark
// in its place; the records after it read on, every position of its place
// has a block that covers it, and the book's owner hears of it once.
TEST(BookFileReader, ADamagedRecordIsMarkedAndTheRecordsAfterItRead)
{
    const std::string text = sample_text(4 * 4096, 13);
    const std::u16string mark = u" [unreadable text] ";
    const std::string second = text.substr(4096, 4096);
    // Each damage of the second record, with the text it decodes to as far
    // as it decodes.
    struct Damage {
        const char* name;
        std::function<Bytes(const Bytes&)> apply;
        std::string decoded;
    } damages[] = {
        {"a copy from before the text",
            [](const Bytes&) {
                return Bytes {0x80, 0x50, 'a'};
            },
            ""},
        {"a literal run cut by the end",
            [](const Bytes& r) {
                Bytes d = r;
                d.push_back(0x08);
                d.push_back('x');
                return d;
            },
            second},
        {"a pair cut by the end",
            [](const Bytes& r) {
                Bytes d = r;
                d.push_back(0x80);
                return d;
            },
            second},
        {"more text than a work record holds",
            [](const Bytes&) { return test::palmdoc_compress(Bytes(9000, 'z')); },
            std::string(9000, 'z')},
    };
    for (const Damage& damage : damages) {
        for (bool document : {true, false}) {
            SCOPED_TRACE(std::string(damage.name) + (document ? " (PalmDoc)" : " (book)"));
            test::PdbImage image;
            if (document) {
                image = test::palmdoc_document(text, true);
            } else {
                BookBuilder b;
                b.spec.compression = 2;
                b.text = text;
                image = b.image();
            }
            image.records[2] = damage.apply(image.records[2]);
            OpenBook book(image.build());
            ASSERT_EQ(book.status, BOOK_OK);
            const std::u16string shown = book.wide_text();
            const std::u16string wide = widen_latin1(text);
            ASSERT_EQ(shown.substr(0, 4096), wide.substr(0, 4096));
            const size_t at = shown.find(mark);
            ASSERT_NE(at, std::u16string::npos);
            EXPECT_EQ(shown.find(mark, at + 1), std::u16string::npos);
            // Before the mark what the record decoded, after it the rest.
            EXPECT_EQ(
                shown.substr(4096, at - 4096), widen_latin1(damage.decoded.substr(0, at - 4096)));
            EXPECT_EQ(shown.substr(at + mark.size()), wide.substr(2 * 4096));
            uint16_t record = 0;
            uint32_t start = 0, span = 0;
            ASSERT_TRUE(book.reader.map_position(4096, &record, &start, &span));
            ASSERT_EQ(record, 2);
            for (uint32_t p = start; p < start + span; ++p) {
                TextBlock b;
                ASSERT_TRUE(book.reader.get_block(p, &b, 0, false)) << p;
                ASSERT_LE(b.start, p);
                ASSERT_GT(b.start + b.source_length, p);
                const uint32_t unit = book.reader.to_target_offset(b, p - b.start);
                ASSERT_LE(unit, b.length) << p;
                ASSERT_LE(book.reader.to_source_offset(b, unit), b.source_length) << p;
                book.reader.release_block(b.id);
            }
        }
    }
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(BookFileReader, PositionTablesMapRecordsOfAnyLength)
{
    HuffFixture huff(phrase_entries(), 4);
    std::string text = sample_text(6500, 12);
    const uint32_t lengths[] = {1000, 3000, 500, 2000};
    BookBuilder b;
    b.spec.compression = 17480;
    b.text = text;
    b.huff = &huff;
    test::PdbImage img;
    img.name = "datp";
    Bytes r0 = b.record0();
    write_u16_be(&r0[8], 4);
    img.records.push_back(r0);
    uint32_t at = 0;
    for (uint32_t n : lengths) {
        img.records.push_back(b.compress(Bytes(text.begin() + at, text.begin() + at + n)));
        at += n;
    }
    write_u32_be(&img.records[0][112], 5);
    write_u32_be(&img.records[0][116], 1 + uint32_t(huff.cdic_records().size()));
    img.records.push_back(huff.huff_record());
    for (auto& c : huff.cdic_records())
        img.records.push_back(c);
    // One block of four records, a start kept for every second record.
    Bytes datp(12, 0);
    std::memcpy(datp.data(), "DATP", 4);
    write_u32_be(&datp[4], 12);
    datp[8] = 1;
    datp[9] = 1;
    write_u16_be(&datp[10], 4);
    auto push32 = [&](uint32_t v) {
        uint8_t w[4];
        write_u32_be(w, v);
        datp.insert(datp.end(), w, w + 4);
    };
    push32(6500);
    push32(0);
    push32(4000);
    for (uint32_t n : lengths) {
        uint8_t w[2];
        write_u16_be(w, uint16_t(n));
        datp.insert(datp.end(), w, w + 2);
    }
    write_u32_be(&img.records[0][120], uint32_t(img.records.size()));
    write_u32_be(&img.records[0][124], 1);
    img.records.push_back(datp);
    OpenBook book(img.build());
    ASSERT_EQ(book.status, BOOK_OK);
    TextBlock blk;
    ASSERT_TRUE(book.reader.get_block(0, &blk, 0, false)); // readies the tables
    book.reader.release_block(blk.id);
    uint16_t record = 0;
    uint32_t start = 0, length = 0;
    ASSERT_TRUE(book.reader.map_position(4100, &record, &start, &length));
    EXPECT_EQ(record, 3);
    EXPECT_EQ(start, 4000u);
    EXPECT_EQ(length, 500u);
    ASSERT_TRUE(book.reader.map_position(3999, &record, &start, &length));
    EXPECT_EQ(record, 2);
    EXPECT_FALSE(book.reader.map_position(6500, &record, &start, &length));
    uint32_t blocks = 0;
    EXPECT_EQ(book.wide_text(&blocks), widen_latin1(text));
    EXPECT_EQ(blocks, 4u);
}

TEST(BookFileReader, SectionsClipBlocksToTheirRange)
{
    BookBuilder b;
    b.spec.compression = 2;
    b.text = sample_text(3 * 4096, 13);
    test::PdbImage img = b.image();
    Bytes fdst(12, 0);
    std::memcpy(fdst.data(), "FDST", 4);
    write_u32_be(&fdst[4], 12);
    write_u32_be(&fdst[8], 3);
    for (uint32_t v : {0u, 5000u, 5000u, 9000u, 9000u, 9000u}) {
        uint8_t w[4];
        write_u32_be(w, v);
        fdst.insert(fdst.end(), w, w + 4);
    }
    write_u32_be(&img.records[0][192], uint32_t(img.records.size()));
    write_u32_be(&img.records[0][196], 3);
    img.records.push_back(fdst);
    OpenBook book(img.build());
    ASSERT_EQ(book.status, BOOK_OK);
    uint32_t s = 0, e = 0;
    ASSERT_TRUE(book.reader.section_range(1, &s, &e));
    EXPECT_EQ(s, 5000u);
    EXPECT_EQ(e, 9000u);
    std::u16string section;
    uint32_t offset = 0;
    TextBlock blk;
    while (book.reader.get_block(offset, &blk, 1, false)) {
        section.append(reinterpret_cast<const char16_t*>(blk.data), blk.length);
        offset = blk.start + blk.source_length;
        book.reader.release_block(blk.id);
    }
    EXPECT_EQ(section, widen_latin1(b.text.substr(5000, 4000)));
    ASSERT_TRUE(book.reader.get_block(0, &blk, 1, false));
    EXPECT_EQ(blk.start, 0u);
    EXPECT_EQ(blk.absolute_start, 4096u);
    EXPECT_EQ(blk.skipped_units, 5000u - 4096u);
    book.reader.release_block(blk.id);
    EXPECT_FALSE(book.reader.get_block(0, &blk, 2, false)); // start equals end
    EXPECT_FALSE(book.reader.get_block(0, &blk, 3, false)); // no such section
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(BookFileReader, BlocksReleasedInAnyOrderKeepTheirWorkRecords)
{
    // Raw blocks of a converted, uncompressed book are served in place, so
    // slots gain work records out of order.
    BookBuilder b;
    b.text = sample_text(4 * 4096, 14);
    OpenBook book(b.image().build());
    ASSERT_EQ(book.status, BOOK_OK);
    std::u16string expect = widen_latin1(b.text);
    auto text_of = [](const TextBlock& blk) {
        return std::u16string(reinterpret_cast<const char16_t*>(blk.data), blk.length);
    };
    TextBlock raw, one, two, three, zero, again;
    ASSERT_TRUE(book.reader.get_block(0, &raw, 0, true));
    ASSERT_TRUE(book.reader.get_block(4096, &one, 0, false));
    ASSERT_TRUE(book.reader.get_block(2 * 4096, &two, 0, false));
    book.reader.release_block(raw.id);
    ASSERT_TRUE(book.reader.get_block(3 * 4096, &three, 0, false)); // first slot again
    book.reader.release_block(one.id);
    book.reader.release_block(two.id); // both trimmed with their work records
    ASSERT_TRUE(book.reader.get_block(0, &zero, 0, false));
    book.reader.release_block(three.id);
    ASSERT_TRUE(book.reader.get_block(4096, &again, 0, false)); // reuses the first slot
    EXPECT_EQ(text_of(again), expect.substr(4096, 4096));
    EXPECT_EQ(text_of(zero), expect.substr(0, 4096));
    book.reader.release_block(again.id);
    book.reader.release_block(zero.id);
    EXPECT_EQ(book.wide_text(), expect);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// Truncated and bit-flipped books fail to open with a status, or serve their
// text block by block within bounds: each block covers the offset asked for
// and holds no more than the reader's work area for one record, and the walk
// ends within the text records.
TEST(BookFileReader, TruncatedAndFlippedBooksStayInBounds)
{
    HuffFixture huff(phrase_entries(), 4);
    std::mt19937 rng(99);
    auto walk = [](OpenBook& book) {
        std::u16string out;
        const uint32_t most = 2 * book.reader.record_size() + 32; // the work area of one record
        uint32_t offset = 0, blocks = 0;
        TextBlock b;
        while (blocks <= book.reader.text_record_count()
            && book.reader.get_block(offset, &b, 0, false)) {
            ++blocks;
            EXPECT_LE(b.start, offset);
            EXPECT_GT(b.start + b.source_length, offset) << "the block does not cover its offset";
            if (b.length > most) {
                ADD_FAILURE() << "a block of " << b.length << " units";
                break;
            }
            out.append(reinterpret_cast<const char16_t*>(b.data), b.length);
            book.reader.release_block(b.id);
            if (b.source_length == 0)
                break;
            offset = b.start + b.source_length;
        }
        EXPECT_LE(blocks, book.reader.text_record_count()) << "the walk did not end";
        return out;
    };
    for (int compression : {1, 2, 17480}) {
        SCOPED_TRACE(compression);
        BookBuilder b;
        b.spec.compression = compression;
        b.spec.encoding = compression == 2 ? CODEPAGE_UTF8 : 1252;
        b.spec.trailing_flags = 0x2;
        b.spec.metadata = {{200, test::bytes("Dic")}};
        b.text = sample_text(2 * 4096 + 99, 17);
        if (compression == 17480)
            b.huff = &huff;
        const test::PdbImage pdb = b.image();
        const Bytes image = pdb.build();
        const std::u16string whole = widen_latin1(b.text);
        {
            OpenBook book(image);
            ASSERT_EQ(book.status, BOOK_OK);
            ASSERT_EQ(walk(book), whole);
        }
        // A file cut before its last record does not open: its record list
        // points past its end.
        for (size_t cut = 0; cut < image.size() - pdb.records.back().size(); cut += 97) {
            OpenBook book(Bytes(image.begin(), image.begin() + long(cut)));
            EXPECT_NE(book.status, BOOK_OK) << "cut at " << cut;
        }
        // A text record cut short inside a whole file: the records before it
        // are served whole, the cut one fails its block or serves within bounds.
        for (size_t record = 1; record <= 3; ++record) {
            const size_t size = pdb.records[record].size(), intact = (record - 1) * 4096;
            for (size_t keep : {size_t(0), size_t(1), size / 2, size - 2, size - 1}) {
                test::PdbImage cut = pdb;
                cut.records[record].resize(keep);
                OpenBook book(cut.build());
                ASSERT_EQ(book.status, BOOK_OK) << "record " << record << " cut to " << keep;
                const std::u16string served = walk(book);
                EXPECT_GE(served.size(), intact) << "record " << record << " cut to " << keep;
                EXPECT_EQ(served.compare(0, intact, whole, 0, intact), 0)
                    << "record " << record << " cut to " << keep << " of " << size;
            }
        }
        int opened = 0;
        for (int n = 0; n < 60; ++n) {
            Bytes flipped = image;
            for (int k = 0; k < 4; ++k)
                flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
            OpenBook book(flipped);
            if (book.status != BOOK_OK)
                continue;
            ++opened;
            walk(book);
        }
        EXPECT_GT(opened, 40); // most flips land in the text, not in the headers
    }
}

} // namespace
} // namespace quil
