// Outside check: PalmDoc documents written by Debian's txt2pdbdoc from texts
// made here open through open_record_database and the book reader and serve
// exactly the original text, block by block, in every default encoding the
// reader is given for them (such documents name none of their own).
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/tests/test_files.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace quil {
namespace {

using test::ScratchFolder;

// The tool cuts the text into records of this many bytes.
constexpr size_t TOOL_RECORD = 4096;

// The shell looks the tool up on the PATH and exits with 0 when it finds it; the output is thrown
// away.
bool have_tool()
{
    return std::system("command -v txt2pdbdoc > /dev/null 2>&1") == 0;
}

// The same size and seed give the same text on each run. Bytes 1 to 8 and those from 0x80 up are
// codes in PalmDoc, so the words with \x01\x07 and \xE9 make the compressor escape them.
std::string tool_text(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string t;
    const char* words[] = {"quill", "stone", "reader", "the", "of", "\t", "\x01\x07", "caf\xE9"};
    while (t.size() < size) {
        t += words[rng() % 8];
        t += rng() % 9 == 0 ? '\n' : ' ';
    }
    // The loop ends on a whole word and its separator, so the surplus is cut to give exactly size
    // bytes, which the record-boundary cases rely on.
    t.resize(size);
    return t;
}

// Makes a PalmDoc document of bytes with the tool; the path of the file.
std::string make_document(const ScratchFolder& dir, const std::string& bytes, bool compressed)
{
    dir.write("in.txt", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    std::string command = std::string("txt2pdbdoc -b ") + (compressed ? "" : "-c ") + "Fixture '"
        + dir.path("in.txt") + "' '" + dir.path("out.pdb") + "'";
    // A fatal assertion cannot stand in a function that returns a value, so a failed run is only
    // recorded here and the test goes on to open_document.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return "out.pdb";
}

std::unique_ptr<RecordDatabase> open_document(const ScratchFolder& dir)
{
    // Starts at a value other than 0, so the check below passes only if the call has stored its
    // result.
    int32_t code = -1;
    std::unique_ptr<RecordDatabase> db
        = open_record_database(dir.text_path("out.pdb"), OPEN_READ_SHARED, 0, 0, &code);
    EXPECT_EQ(code, 0);
    return db;
}

TEST(PalmDocTool, DocumentsOpenAndServeTheOriginalText)
{
    ASSERT_TRUE(have_tool()) << "txt2pdbdoc is not installed (scripts/install-deps.sh)";
    ScratchFolder dir;
    struct Case {
        size_t size;
        bool compressed;
    } cases[] = {{1, true}, {4096, true}, {3 * 4096 + 123, true}, {2 * 4096 + 5, false}};
    // One byte, exactly one record, three records with a tail of 123 bytes, and an uncompressed
    // text that runs 5 bytes into a third record.
    for (const Case& c : cases) {
        std::string text = tool_text(c.size, uint32_t(c.size));
        make_document(dir, text, c.compressed);
        std::unique_ptr<RecordDatabase> db = open_document(dir);
        ASSERT_NE(db, nullptr);
        EXPECT_TRUE(db->is_read_only());
        BookFileReader reader;
        // The database moves into the reader, so db must not be used after this. With 1252 as both
        // the default and the served encoding, the blocks can be compared with the original byte
        // for byte.
        ASSERT_EQ(reader.open(std::move(db), nullptr, 1252, 1252), BOOK_OK) << c.size;
        EXPECT_EQ(reader.compression(), c.compressed ? 1 : 0);
        EXPECT_EQ(reader.text_length(), text.size());
        std::string served;
        uint32_t offset = 0;
        TextBlock b;
        while (reader.get_block(offset, &b, 0, false)) {
            EXPECT_EQ(b.start, offset);
            served.append(reinterpret_cast<const char*>(b.data), b.length);
            // Offsets count the source text, so the next block is found by source_length; length
            // is the size of the served data, which conversion can change.
            offset = b.start + b.source_length;
            reader.release_block(b.id);
        }
        EXPECT_EQ(served, text) << c.size;
    }
}

// Characters of one default encoding with their bytes, worked out here
// rather than by the converters under test.
struct Encoding {
    const char* name;
    int32_t tag;
    std::u16string extra; // besides ASCII letters and spaces
    std::string (*encode)(const std::u16string& text);
};

// Characters from 0x80 up map by their distance from base, so they must lie in a run that the code
// page keeps in the same order: with base 0x410 and first 0xC0, U+0416 becomes 0xC6.
std::string single_bytes(const std::u16string& text, char16_t base, uint8_t first)
{
    std::string out;
    for (char16_t u : text)
        out.push_back(char(u < 0x80 ? uint8_t(u) : uint8_t(first + (u - base))));
    return out;
}

std::string latin(const std::u16string& t)
{
    return single_bytes(t, 0xE0, 0xE0);
}
std::string cyrillic(const std::u16string& t)
{
    return single_bytes(t, 0x410, 0xC0);
}

std::string utf8(const std::u16string& t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t cp = t[i];
        // A surrogate pair is joined and its second half skipped: 0xD834 0xDD1E gives 0x10000 +
        // 0xD000 + 0x11E = 0x1D11E, written below as F0 9D 84 9E.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < t.size())
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[++i] - 0xDC00);
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | cp >> 12));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | cp >> 18));
            out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::string utf16_be(const std::u16string& t)
{
    std::string out;
    for (char16_t u : t) {
        out.push_back(char(u >> 8));
        out.push_back(char(u & 0xFF));
    }
    return out;
}

// A text of about size encoded bytes, whole characters only.
std::u16string encoding_text(const Encoding& e, size_t size, uint32_t seed)
{
    // Size is measured in encoded bytes, and the last character is kept whole, so the result can
    // pass size by up to 3 bytes when a 4-byte character comes last.
    std::mt19937 rng(seed);
    std::u16string t;
    for (size_t bytes = 0; bytes < size;) {
        std::u16string c;
        uint32_t pick = rng() % 4;
        if (pick == 0)
            c = u" ";
        else if (pick == 1 || e.extra.empty())
            c = std::u16string(1, char16_t(u'a' + rng() % 26));
        else if (char16_t u = e.extra[rng() % e.extra.size()]; u >= 0xD800 && u < 0xDC00)
            c = {u, char16_t(0xDD1E)};
        else
            c = std::u16string(1, u);
        bytes += e.encode(c).size();
        t += c;
    }
    return t;
}

// The text read back in UTF-16, block by block.
std::u16string served_text(BookFileReader& reader, uint32_t* blocks)
{
    std::u16string out;
    uint32_t offset = 0;
    TextBlock b;
    *blocks = 0;
    while (reader.get_block(offset, &b, 0, false)) {
        out.append(reinterpret_cast<const char16_t*>(b.data), b.length);
        offset = b.start + b.source_length;
        reader.release_block(b.id);
        // A block with no source length would leave offset where it is and repeat for ever; this
        // and the limit of 100 blocks turn such a fault into a failed comparison.
        if (++*blocks > 100 || b.source_length == 0)
            break;
    }
    return out;
}

// A UTF-8 character cut by a record's end in the tool's records.
bool splits_a_character(const std::string& bytes)
{
    // A record that starts with a continuation byte (10xxxxxx) has the character's first byte in
    // the record before it. A text with no second record has no boundary to look at and gives
    // false.
    for (size_t at = TOOL_RECORD; at < bytes.size(); at += TOOL_RECORD)
        if ((uint8_t(bytes[at]) & 0xC0) == 0x80)
            return true;
    return false;
}

TEST(PalmDocTool, EveryDefaultEncodingServesTheWholeText)
{
    ASSERT_TRUE(have_tool()) << "txt2pdbdoc is not installed (scripts/install-deps.sh)";
    const std::u16string latin_extra = u"\u00E0\u00E9\u00EF\u00F4\u00FC\u00FF";
    const std::u16string cyrillic_extra = u"\u0410\u0416\u042F\u0430\u0436\u044F";
    // 2, 3 and 4 bytes in UTF-8 (the high surrogate stands for U+1D11E).
    const std::u16string wide_extra = u"\u00E9\u0416\u20AC\u4E2D\xD834";
    // Each extra set stays within what its encoder can map: 0xE0 to 0xFF for latin, 0x410 to 0x44F
    // for cyrillic, and none for ASCII.
    const Encoding encodings[] = {
        {"1252", CODEPAGE_WINDOWS_1252, latin_extra, latin},
        {"own 8-bit page", CODEPAGE_OWN_8BIT, latin_extra, latin},
        {"ASCII", CODEPAGE_ASCII7, u"", latin},
        {"1251", 1251, cyrillic_extra, cyrillic},
        {"UTF-8", CODEPAGE_UTF8, wide_extra, utf8},
        {"UTF-16", CODEPAGE_UTF16, wide_extra, utf16_be},
    };
    ScratchFolder dir;
    for (const Encoding& e : encodings) {
        for (size_t size : {size_t(5), TOOL_RECORD, 3 * TOOL_RECORD + 123}) {
            for (bool compressed : {false, true}) {
                SCOPED_TRACE(std::string(e.name) + ", " + std::to_string(size) + " bytes"
                    + (compressed ? ", compressed" : ""));
                std::u16string text = encoding_text(e, size, uint32_t(size) + 7);
                std::string bytes = e.encode(text);
                // Short texts are left out because without a record boundary the loop below would
                // never end.
                if (e.tag == CODEPAGE_UTF8 && size > TOOL_RECORD) {
                    // The case that matters most: characters cut by records.
                    while (!splits_a_character(bytes)) {
                        // One more ASCII byte in front moves all later characters on by one byte,
                        // until a record's end falls inside one of them.
                        text.insert(text.begin(), u'a');
                        bytes = e.encode(text);
                    }
                }
                make_document(dir, bytes, compressed);
                std::unique_ptr<RecordDatabase> db = open_document(dir);
                ASSERT_NE(db, nullptr);
                BookFileReader reader;
                ASSERT_EQ(reader.open(std::move(db), nullptr, e.tag, CODEPAGE_UTF16), BOOK_OK);
                EXPECT_TRUE(reader.plain_text());
                // UTF-16 text is counted in two-byte units, the other encodings in bytes, even
                // where a UTF-8 character takes several.
                EXPECT_EQ(reader.text_length(),
                    e.tag == CODEPAGE_UTF16 ? bytes.size() / 2 : bytes.size());
                uint32_t blocks = 0;
                EXPECT_EQ(served_text(reader, &blocks), text);
                // At most one block per record, rounded up: 12411 bytes allow 4.
                EXPECT_LE(blocks, (bytes.size() + TOOL_RECORD - 1) / TOOL_RECORD);
            }
        }
    }
}

} // namespace
} // namespace quil
