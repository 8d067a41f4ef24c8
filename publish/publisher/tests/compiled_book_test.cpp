// Books compiled by the compile driver from sources the tests write: the
// writer's layout as a compiled book carries it (record 0's fields, text
// records of every compression, size and encoding, the padding record,
// boundary entries, the frame records, Huffman/dictionary text), a book
// saved whole or not at all, and the item index of every source kind.
#include "bookfile/book_file_reader.h"
#include "bookfile/exth_block.h"
#include "bookfile/palette_image.h"
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"
#include "database/book_database.h"
#include "publish/compiler/unicode_block_stats.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/book_file_records.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/scoped_env.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>

namespace quil {
namespace {

using test::BookFolder;
using test::Bytes;

using test::book_words;
using test::word_at;

constexpr uint32_t CONTENT_BOOK = 2;
// Plain text: the book's text is the source's bytes, without a document end.
constexpr uint32_t CONTENT_PLAIN = 517;
constexpr char DOCUMENT_END[] = "</body></html>";

// What one compile leaves: the driver's result and its status.
struct BookOutcome {
    bool written = false;
    int32_t error = 0;
    int32_t warning = 0;
};

// The book's settings beside its sources.
struct BookSettings {
    uint16_t compression = COMPRESSION_NONE_KIND;
    uint32_t content = CONTENT_PLAIN;
    int32_t encoding = CODEPAGE_WINDOWS_1252;
    uint32_t locale = 9;
    bool lowest = true;
    std::string title = "Fixture book";
    ProgressTask* progress = nullptr;
};

// Each source file as it stands (no code page wanted) into p, then the book.
BookOutcome compile_book(Publisher& p, const std::vector<std::string>& sources,
    const std::string& output, const BookSettings& s)
{
    BookOutcome out;
    p.set_title(test::utf8_string(s.title));
    for (const std::string& source : sources)
        if (!p.compile_source_file(path_from_utf8(source), -1, false, false, false, nullptr)) {
            out.error = p.status().error();
            return out;
        }
    out.written = p.compile_file(path_from_utf8(output), s.compression, s.content, s.locale,
        s.encoding, true, s.lowest, s.progress);
    out.error = p.status().error();
    out.warning = p.status().warning();
    return out;
}

using test::open_reader;

// ---- record 0 -------------------------------------------------------------------------

TEST(CompiledBookRecord0, HeadersCarryEveryFieldAtItsOffset)
{
    test::SourceTree tree;
    BookFolder dir;
    const std::string body = book_words(10001 - (sizeof DOCUMENT_END - 1), 1);
    Publisher p;
    p.reset();
    p.set_dictionary(7, 9, String(u""));
    p.builder_options = 0x1000;
    BookSettings s;
    s.content = CONTENT_BOOK;
    s.locale = 0x10409;
    BookOutcome out = compile_book(p, {tree.write("text.txt", body)}, dir.path("b.prc"), s);
    ASSERT_TRUE(out.written) << out.error;
    std::vector<Bytes> records = test::book_records(dir.path("b.prc"));
    // record 0, text, padding, the frame records of the one section, end
    ASSERT_EQ(records.size(), 1u + 3 + 1 + 2 + 1);
    const Bytes& r0 = records[0];
    struct Field {
        size_t at;
        uint32_t value;
    } fields[] = {{4, 10001}, {16, read_be32("QUIL")}, {20, 228}, {24, 2}, {28, 1252}, {36, 4},
        {40, NO_INDEX_RECORD}, {80, 5}, {84, 244 + 0}, {88, 12}, {92, 0x0409}, {96, 7}, {100, 9},
        {104, 4}, {108, 5}, {112, 0}, {116, 0}, {120, 0}, {124, 0}, {128, 0x1000 | 0x10 | 0x40},
        {164, NO_INDEX_RECORD}, {168, 0xFFFFFFFF}, {192, 0xFFFFFFFF}, {196, 1}, {200, 6}, {204, 1},
        {208, 5}, {212, 1}, {224, 0xFFFFFFFF}, {228, 0}, {232, NO_INDEX_RECORD}, {236, 0xFFFFFFFF},
        {240, 0}};
    uint32_t metadata_length = word_at(r0, 244 + 4);
    for (Field f : fields) {
        uint32_t want = f.at == 84 ? 244 + ((metadata_length + 3) & ~3u) : f.value;
        EXPECT_EQ(word_at(r0, f.at), want) << "offset " << f.at;
    }
    EXPECT_EQ(read_be16(r0.data()), 1);
    EXPECT_EQ(read_be16(r0.data() + 8), 3);
    EXPECT_EQ(read_be16(r0.data() + 10), 4096);
    EXPECT_EQ(read_be16(r0.data() + 12), 0);
    EXPECT_EQ(std::string(r0.begin() + 244, r0.begin() + 248), "EXTH");
    EXPECT_EQ(std::string(records[5].begin(), records[5].begin() + 4), "FLIS");
    EXPECT_EQ(std::string(records[6].begin(), records[6].begin() + 4), "FCIS");
    EXPECT_EQ(records.back(), (Bytes {0xE9, 0x8E, 0x0D, 0x0A}));
    // The metadata block holds the Unicode block record of the text.
    const std::string text = body + DOCUMENT_END;
    UnicodeBlockStats stats;
    stats.scan_text(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), 1252);
    uint32_t length = 0;
    const uint8_t* item = find_metadata_item(300, r0.data(), uint32_t(r0.size()), &length);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Bytes(item, item + length), stats.serialise());
    auto book = open_reader(dir.path("b.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    EXPECT_EQ(test::served_text(book->reader), text);
}

TEST(CompiledBookRecord0, EveryBookHasAFreshUniqueIdentifier)
{
    test::SourceTree tree;
    BookFolder dir;
    std::string source = tree.write("same.txt", "same text");
    std::set<uint32_t> ids;
    for (int i = 0; i < 8; ++i) {
        Publisher p;
        p.reset();
        ASSERT_TRUE(compile_book(p, {source}, dir.path("u.prc"), {}).written);
        ids.insert(word_at(test::book_records(dir.path("u.prc"))[0], 32));
    }
    EXPECT_EQ(ids.size(), 8u);
}

// The driver's lowest-version flag and the book's code page reach the
// version rules.
TEST(CompiledBookRecord0, TheVersionIsWrittenTwiceAsTheLowestFlagAndTheEncodingAsk)
{
    test::SourceTree tree;
    BookFolder dir;
    struct Case {
        bool lowest;
        int32_t encoding;
        uint32_t version;
    } cases[] = {{true, 1252, 4}, {true, 65001, 5}, {false, 1252, 7}};
    const std::string source = tree.write("v.txt", "text");
    for (const Case& c : cases) {
        BookSettings s;
        s.lowest = c.lowest;
        s.encoding = c.encoding;
        Publisher p;
        p.reset();
        ASSERT_TRUE(compile_book(p, {source}, dir.path("v.prc"), s).written);
        Bytes r0 = test::book_records(dir.path("v.prc"))[0];
        EXPECT_EQ(word_at(r0, 36), c.version);
        EXPECT_EQ(word_at(r0, 104), c.version);
        auto book = open_reader(dir.path("v.prc"), c.encoding);
        ASSERT_EQ(book->status, BOOK_OK) << c.version;
        EXPECT_EQ(book->reader.file_version(), int32_t(c.version));
        EXPECT_EQ(test::served_text(book->reader), "text");
    }
}

// ---- text records ---------------------------------------------------------------------

TEST(CompiledBookText, ReaderServesTheTextOfEveryCompressionRecordSizeAndEncoding)
{
    test::SourceTree tree;
    BookFolder dir;
    struct Case {
        size_t size;
        uint16_t compression;
        int32_t encoding;
    } cases[] = {{0, 1, 1252}, {1, 2, 1252}, {4095, 1, 1252}, {4096, 2, 1252}, {4097, 2, 65001},
        {3 * 4096 + 17, 1, 65001}, {50000, 2, 65001}, {50000, 2, 1252}};
    for (const Case& c : cases) {
        std::string text
            = c.encoding == 65001 ? std::string() : book_words(c.size, uint32_t(c.size));
        // Two- to four-byte characters, cut anywhere by the records.
        const char* utf8[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", " "};
        std::mt19937 rng(uint32_t(c.size));
        while (c.encoding == 65001 && text.size() < c.size)
            text += utf8[rng() % 5];
        BookSettings s;
        s.compression = c.compression;
        s.encoding = c.encoding;
        Publisher p;
        p.reset();
        BookOutcome out = compile_book(p, {tree.write("t.txt", text)}, dir.path("t.prc"), s);
        ASSERT_TRUE(out.written) << c.size << " error " << out.error;
        auto book = open_reader(dir.path("t.prc"), c.encoding);
        ASSERT_EQ(book->status, BOOK_OK) << c.size;
        EXPECT_EQ(book->reader.compression(), c.compression == 2 ? 1 : 0);
        EXPECT_EQ(book->reader.text_encoding(), c.encoding);
        EXPECT_EQ(book->reader.text_record_count(), (text.size() + 4095) / 4096);
        EXPECT_EQ(book->reader.text_length(), text.size());
        std::string served = test::served_text(book->reader);
        EXPECT_EQ(served.size(), text.size()) << c.size;
        EXPECT_TRUE(served == text)
            << c.size << " first difference at " << test::first_difference(served, text);
    }
}

TEST(CompiledBookText, AUtf8CharacterSplitAcrossRecordsTravelsInTheMultibyteBytes)
{
    test::SourceTree tree;
    BookFolder dir;
    const std::string text = std::string(4095, 'a') + "\xE2\x82\xAC" + std::string(100, 'b');
    BookSettings s;
    s.encoding = 65001;
    Publisher p;
    p.reset();
    ASSERT_TRUE(compile_book(p, {tree.write("m.txt", text)}, dir.path("m.prc"), s).written);
    std::vector<Bytes> records = test::book_records(dir.path("m.prc"));
    Bytes first(text.begin(), text.begin() + 4096);
    first.insert(first.end(), {0x82, 0xAC, 0x02});
    EXPECT_EQ(records[1], first);
    Bytes second(text.begin() + 4096, text.end());
    second.push_back(0x20);
    EXPECT_EQ(records[2], second);
    EXPECT_EQ(word_at(records[0], 240), 1u);
    EXPECT_EQ(word_at(records[0], 36), 5u);
}

TEST(CompiledBookText, PaddingRecordMakesTheTextRecordsAMultipleOfFour)
{
    test::SourceTree tree;
    BookFolder dir;
    struct Case {
        size_t size;
        int32_t encoding;
        size_t padding; // 0: none
    } cases[] = {{4096, 1252, 0}, {4097, 1252, 3}, {4098, 1252, 2}, {4100, 1252, 0},
        {4097, 65001, 1}, {0, 1252, 0}};
    for (const Case& c : cases) {
        BookSettings s;
        s.encoding = c.encoding;
        Publisher p;
        p.reset();
        ASSERT_TRUE(
            compile_book(p, {tree.write("p.txt", std::string(c.size, 'x'))}, dir.path("p.prc"), s)
                .written);
        std::vector<Bytes> records = test::book_records(dir.path("p.prc"));
        size_t text_records = (c.size + 4095) / 4096;
        // record 0, the text, the padding, the two frame records, the end
        ASSERT_EQ(records.size(), 4 + text_records + (c.padding ? 1 : 0)) << c.size;
        EXPECT_EQ(word_at(records[0], 80), 1 + text_records + (c.padding ? 1 : 0));
        if (c.padding) {
            EXPECT_EQ(records[1 + text_records], Bytes(c.padding, 0)) << c.size;
        }
    }
}

// ---- boundary entries -----------------------------------------------------------------

TEST(CompiledBookTrailing, BoundaryEntriesReadBackInUnitsOfEight)
{
    test::SourceTree tree;
    BookFolder dir;
    const std::string text = book_words(3 * 4096, 3);
    Publisher p;
    p.reset();
    const uint32_t boundaries[] = {10, 100, 101, 5003, 5010, 8100};
    const uint32_t round_up[] = {1, 0, 1, 0, 1, 0};
    for (size_t k = 0; k < 6; ++k)
        (void)p.add_boundary(boundaries[k], round_up[k]);
    ASSERT_TRUE(compile_book(p, {tree.write("b.txt", text)}, dir.path("b.prc"), {}).written);
    std::vector<Bytes> records = test::book_records(dir.path("b.prc"));
    EXPECT_EQ(word_at(records[0], 240), 4u);
    EXPECT_EQ(word_at(records[0], 36), 6u);
    // The last record has no boundary: its entry is the size byte alone.
    EXPECT_EQ(records[3].back(), 0x81);
    EXPECT_EQ(records[3].size(), 4097u);
    auto book = open_reader(dir.path("b.prc"), 1252);
    ASSERT_EQ(book->status, BOOK_OK);
    std::vector<std::vector<uint32_t>> want = {{16, 96, 104}, {5000, 5016, 8096}, {}};
    for (uint16_t r = 1; r <= 3; ++r) {
        uint32_t length = 0;
        const uint8_t* entry = book->reader.flagged_entry(r, 2, &length);
        ASSERT_NE(entry, nullptr) << r;
        std::vector<uint32_t> positions;
        EXPECT_TRUE(read_boundary_positions(entry, length, (r - 1) * 4096, positions));
        EXPECT_EQ(positions, want[r - 1]) << r;
    }
    EXPECT_EQ(test::served_text(book->reader), text);
}

TEST(CompiledBookTrailing, TrailingDataThatDoesNotFitFailsTheWrite)
{
    test::SourceTree tree;
    BookFolder dir;
    Publisher p;
    p.reset();
    // 40,000 boundaries in the first record need more than the scratch.
    for (int k = 0; k < 40000; ++k)
        (void)p.add_boundary(0, 0);
    BookOutcome out
        = compile_book(p, {tree.write("f.txt", book_words(4096 * 2, 7))}, dir.path("f.prc"), {});
    EXPECT_FALSE(out.written);
    EXPECT_EQ(out.error, EBOOK_ERR_TRAILING_DATA);
    EXPECT_EQ(out.warning, 28);
    EXPECT_TRUE(dir.names().empty());
}

// ---- Huffman/dictionary text ----------------------------------------------------------

TEST(CompiledBookHuffman, AUtf8BookReadsBackWholeWhereCodeBytesLookLikeContinuations)
{
    // The reader asks whether a record's text begins inside a character;
    // the record's first bytes are code bits, not that text.
    test::SourceTree tree;
    BookFolder dir;
    std::string text;
    for (const char* name : {"GPL-3", "LGPL-2.1", "Apache-2.0", "MPL-2.0"}) {
        std::ifstream in(std::string("/usr/share/common-licenses/") + name, std::ios::binary);
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    BookSettings s;
    s.compression = COMPRESSION_HUFFMAN_KIND;
    s.encoding = CODEPAGE_UTF8;
    Publisher p;
    p.reset();
    BookOutcome out = compile_book(p, {tree.write("licences.txt", text)}, dir.path("gpl.prc"), s);
    ASSERT_TRUE(out.written) << out.error;
    std::vector<Bytes> records = test::book_records(dir.path("gpl.prc"));
    ASSERT_EQ(read_be16(records[0].data()), 17480);
    auto book = open_reader(dir.path("gpl.prc"), CODEPAGE_UTF8);
    ASSERT_EQ(book->status, BOOK_OK);
    int like_continuations = 0;
    for (uint32_t i = 2; i <= book->reader.text_record_count(); ++i)
        like_continuations += (records[i][0] & 0xC0) == 0x80;
    ASSERT_GT(like_continuations, 0);
    std::vector<uint32_t> starts;
    std::string served = test::served_text(book->reader, &starts);
    EXPECT_TRUE(served == text) << "first difference at " << test::first_difference(served, text)
                                << " of " << text.size();
    EXPECT_EQ(starts.size(), book->reader.text_record_count());
}

// ---- media records --------------------------------------------------------------------

// The pictures of a source and a media item of the package, in the order
// they were met: a JPEG as a GIF the reader shows, a picture that does not
// decode as four zero bytes in its place, and sound cut into records of
// 64512 bytes.
TEST(CompiledBookMedia, ThePicturesAndMediaGoIntoTheBookInOrder)
{
    test::SourceTree tree;
    BookFolder dir;
    const std::string cover = tree.path("cover.jpg");
    ASSERT_EQ(std::system(("convert -seed 3 -size 300x200 plasma:fractal -quality 90 " + cover
                  + " 2>/dev/null")
                              .c_str()),
        0)
        << "convert (imagemagick) failed";
    tree.write("broken.png", "not a picture at all");
    const std::string sound = tree.write("sound.ogg", std::string(70000, 'O'));
    const std::string page = tree.write("pictures.html",
        "<body><p>three media <img src=\"cover.jpg\"/> <img src=\"broken.png\"/></p></body>");
    Publisher p;
    p.reset();
    p.set_title(test::utf8_string("Pictures"));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(page), CODEPAGE_UTF8, false, true, false, nullptr));
    ASSERT_TRUE(p.add_item_media(path_from_utf8(sound), String("audio/x-ogg", CODEPAGE_UTF8)));
    const std::string book = dir.path("pictures.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_NONE_KIND, 2, 9, CODEPAGE_UTF8, true, true))
        << p.status().error();

    std::vector<Bytes> records = test::book_records(book);
    ASSERT_FALSE(records.empty());
    const uint32_t first = word_at(records[0], 108); // the first image record
    ASSERT_LT(first + 3, records.size());
    PaletteImageDecoder picture; // opened as the reader opens a picture
    ASSERT_TRUE(picture.open(records[first].data(), records[first].size(), true));
    ASSERT_TRUE(picture.is_valid());
    EXPECT_EQ(picture.source_kind(), IMAGE_SOURCE_GIF);
    EXPECT_EQ(picture.width(), 300);
    EXPECT_EQ(picture.height(), 200);
    EXPECT_EQ(records[first + 1], Bytes(4, 0));
    EXPECT_EQ(records[first + 2], Bytes(64512, 'O'));
    EXPECT_EQ(records[first + 3], Bytes(70000 - 64512, 'O'));
    // The text names the two pictures by their records, counted from 1.
    auto opened = open_reader(book, CODEPAGE_UTF8);
    ASSERT_EQ(opened->status, BOOK_OK);
    const std::string text = test::served_text(opened->reader);
    EXPECT_NE(text.find("recindex=\"00001\""), std::string::npos) << text;
    EXPECT_NE(text.find("recindex=\"00002\""), std::string::npos) << text;
}

// ---- saving whole or not at all -------------------------------------------------------

TEST(CompiledBookSave, FailedOrCancelledWritesKeepTheOldBookAndLeaveNoTemporaries)
{
    test::SourceTree tree;
    BookFolder dir;
    // The temporaries of the publisher and its writer land in a folder of
    // the test's own, so that what is left there can be seen.
    const std::string temporaries = dir.path("tmp");
    std::filesystem::create_directories(temporaries);
    test::ScopedEnv tmpdir("TMPDIR", temporaries.c_str());
    {
        Publisher p;
        p.reset();
        ASSERT_TRUE(compile_book(
            p, {tree.write("good.txt", book_words(20000, 11))}, dir.path("book.prc"), {})
                        .written);
    }
    Bytes before = dir.read("book.prc");
    const std::string source = tree.write("next.txt", book_words(40000, 12));
    struct Case {
        const char* what;
        int32_t error;
        uint16_t compression;
        uint32_t boundaries;
    } cases[] = {
        {"cancelled", EBOOK_ERR_CANCELLED, COMPRESSION_PALMDOC_KIND, 0},
        {"huffman cancelled", EBOOK_ERR_CANCELLED, COMPRESSION_HUFFMAN_KIND, 0},
        {"trailing data", EBOOK_ERR_TRAILING_DATA, COMPRESSION_PALMDOC_KIND, 40000},
    };
    for (const Case& c : cases) {
        test::CancelAtStep cancel(3, 2); // media, then the writer
        BookOutcome out;
        {
            Publisher p;
            p.reset();
            for (uint32_t k = 0; k < c.boundaries; ++k)
                (void)p.add_boundary(0, 0);
            BookSettings s;
            s.compression = c.compression;
            if (c.error == EBOOK_ERR_CANCELLED)
                s.progress = &cancel;
            out = compile_book(p, {source}, dir.path("book.prc"), s);
        }
        EXPECT_EQ(out.error, c.error) << c.what;
        EXPECT_FALSE(out.written) << c.what;
        EXPECT_EQ(out.warning, 28) << c.what;
        EXPECT_EQ(dir.read("book.prc"), before) << c.what;
        EXPECT_EQ(dir.names(), (std::vector<std::string> {"book.prc", "tmp"})) << c.what;
        // The platform's own temporary folder may stay; no file may.
        for (const auto& e : std::filesystem::recursive_directory_iterator(temporaries))
            EXPECT_TRUE(e.is_directory()) << c.what << " left " << e.path();
    }
}

// ---- what counts as compiled ----------------------------------------------------------

TEST(CompileDriver, RecoverableMarkupFaultsCountAsCompiledOtherErrorsDoNot)
{
    struct Case {
        int32_t error;
        bool compiled;
    } cases[] = {{0, true}, {18, true}, {20, true}, {26, true}, {31, true}, {1, false}, {5, false},
        {14, false}, {17, false}, {32, false}, {166, false}, {189, false}};
    for (const Case& c : cases)
        EXPECT_EQ(counts_as_compiled(c.error), c.compiled) << c.error;
}

// The streaming parse keeps no error of the markup it reads (a bad end tag,
// a comment that never closes): such a source is compiled with its text,
// and so is one whose characters became references (warning 5). A source
// without a body or one that cannot be read is not.
TEST(CompileDriver, SourcesWithMarkupFaultsAreCompiledAndSourcesThatFailAreNot)
{
    test::SourceTree tree;
    struct Case {
        const char* what;
        const char* name;
        std::string bytes;
        int32_t code_page;
        bool compiled;
        const char* text; // what the text stream holds after it
    } cases[] = {
        {"end tag without a name", "a.html", "<body><p>one</ >two</p></body>", CODEPAGE_UTF8, true,
            "<p>one >two</p> "},
        {"comment never closed", "b.html", "<body><p>kept</p><!-- open to the end", CODEPAGE_UTF8,
            true, "<p>kept</p> "},
        {"characters as references", "c.html", "\xEF\xBB\xBF<body>\xE4\xB8\x80</body>",
            CODEPAGE_WINDOWS_1252, true, "&#19968; "},
        {"no body", "d.html", "<html><p>no body</p></html>", CODEPAGE_UTF8, false, ""},
        {"not there", "e.html", "", CODEPAGE_UTF8, false, ""},
    };
    for (const Case& c : cases) {
        std::string path = c.bytes.empty() ? tree.path(c.name) : tree.write(c.name, c.bytes);
        Publisher p;
        p.reset();
        EXPECT_EQ(
            p.compile_source_file(path_from_utf8(path), c.code_page, false, true, false, nullptr),
            c.compiled)
            << c.what << " error " << p.status().error();
        EXPECT_EQ(test::written_bytes(p.text_stream()), c.text) << c.what;
    }
}

// ---- the item index -------------------------------------------------------------------

// Each source kind registered under its path in the book's folder: markup 0,
// plain text 1, a server page 2 (3 when pages are stored compiled), with the
// range its text takes in the book; a server page lives in a flow of its own
// and has no range in the text.
TEST(CompileDriver, TheSourceKindsAreRegisteredZeroToThreeWithTheirPositions)
{
    test::SourceTree tree;
    BookFolder dir;
    const std::string markup = tree.write("text/ch1.html", "<body><p>Chapter one</p></body>");
    const std::string plain = tree.write("notes.txt", "plain notes");
    const std::string page = tree.write("pages/p.asp", "<p>order</p>");
    struct Case {
        bool binary;
        int32_t page_kind;
    } cases[] = {{false, ITEM_KIND_SERVER_PAGE}, {true, ITEM_KIND_SERVER_PAGE_BINARY}};
    for (const Case& c : cases) {
        Publisher p;
        p.reset();
        p.set_title(test::utf8_string("Items"));
        p.register_items = true;
        p.server_pages_binary = c.binary;
        p.base_folder = path_from_utf8(tree.path(""));
        ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")));
        struct Source {
            std::string path;
            std::u16string key;
            int32_t kind;
            int64_t start = 0, end = 0;
        } sources[] = {{markup, u"text/ch1.html", ITEM_KIND_MARKUP},
            {plain, u"notes.txt", ITEM_KIND_DOCUMENT}, {page, u"pages/p.asp", c.page_kind}};
        for (Source& s : sources) {
            s.start = p.text_stream().seek(0, 1);
            ASSERT_TRUE(p.compile_source_file(
                path_from_utf8(s.path), CODEPAGE_UTF8, false, true, false, nullptr))
                << s.path;
            s.end = p.text_stream().seek(0, 1);
        }
        ASSERT_GT(sources[0].end, sources[0].start);
        ASSERT_EQ(sources[1].end - sources[1].start, 11);
        ASSERT_EQ(sources[2].end, sources[2].start); // the page went to the frame stream
        const std::string text = test::written_bytes(p.text_stream());
        ASSERT_EQ(text.substr(size_t(sources[1].start), 11), "plain notes");
        const std::string book = dir.path("items.prc");
        ASSERT_TRUE(p.compile_file(
            path_from_utf8(book), COMPRESSION_NONE_KIND, 2, 9, CODEPAGE_UTF8, true, true))
            << p.status().error();

        std::unique_ptr<RecordDatabase> db = test::open_book(book);
        ASSERT_NE(db, nullptr);
        Bytes r0 = test::book_records(book)[0];
        const int32_t item_index = int32_t(word_at(r0, 232));
        ASSERT_NE(uint32_t(item_index), NO_INDEX_RECORD);
        for (const Source& s : sources) {
            EXPECT_EQ(test::index_tag_values(db.get(), item_index, s.key, ITEM_TAG_KIND & 0xFF),
                std::vector<uint32_t> {uint32_t(s.kind)})
                << c.binary << " " << s.path;
            std::vector<uint32_t> range = s.kind == c.page_kind
                ? std::vector<uint32_t> {}
                : std::vector<uint32_t> {uint32_t(s.start), uint32_t(s.end - s.start)};
            EXPECT_EQ(
                test::index_tag_values(db.get(), item_index, s.key, ITEM_TAG_RANGE & 0xFF), range)
                << c.binary << " " << s.path;
        }
    }
}

} // namespace
} // namespace quil
