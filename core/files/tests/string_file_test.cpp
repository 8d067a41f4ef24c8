/*
 * Checks how bytes of a file become a String: which tag and unit kind the first bytes select, what
 * is left as text, and which error is recorded. Bytes are written with write_file, loaded through
 * load_text_file or an open Win32File, and compared as raw bytes by bytes_of. A filter, when
 * given, decodes the bytes before the mark is looked for. Failures show in error() of the String,
 * since the load functions return nothing.
 */
#include "core/files/string_file.h"

#include "core/files/win32_file.h"
#include "file_fixture.h"

#include <vector>

using namespace quil;

using TextFileTest = FileFixture;
using namespace std::string_literals;

namespace {

// Takes the length from byte_length(), so zero bytes inside UTF-16 text are kept.
std::string bytes_of(const String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byte_length());
}

} // namespace

TEST_F(TextFileTest, ByteOrderMarksSetTheTag)
{
    struct Case {
        std::string file;
        int32_t tag;
        UnitKind kind;
        std::string text;
        int32_t error;
    };
    // The s suffix keeps the zero bytes that a plain literal would end at. A UTF-8 mark that is
    // cut short or broken stays in the text as ordinary bytes. With an odd number of bytes after a
    // UTF-16 mark, the whole units are kept, the last byte is dropped and error 7 is set: FF FE 41
    // 00 42 gives just "A".
    for (const Case& c :
        {Case {"\xFE\xFF\x00\x41"s, CODEPAGE_UTF16, UNIT_UTF16, std::string("A\0", 2), 0},
            Case {"\xFF\xFE\x41\x00"s, CODEPAGE_UTF16, UNIT_UTF16, std::string("A\0", 2), 0},
            Case {"\xEF\xBB\xBF\x41"s, CODEPAGE_UTF8, UNIT_MULTIBYTE, "A", 0},
            Case {"AB"s, -1, UNIT_BYTE, "AB", 0}, Case {"Z"s, -1, UNIT_BYTE, "Z", 0},
            Case {""s, -1, UNIT_BYTE, "", 0}, Case {"\xEF\xBB"s, -1, UNIT_BYTE, "\xEF\xBB", 0},
            Case {"\xEF\xBBX"s, -1, UNIT_BYTE, "\xEF\xBBX", 0},
            Case {"\xFF\xFE\x41\x00\x42"s, CODEPAGE_UTF16, UNIT_UTF16, std::string("A\0", 2), 7},
            Case {"\xFE\xFF\x00"s, CODEPAGE_UTF16, UNIT_UTF16, "", 7}}) {
        write_file("t.txt", c.file);
        String s;
        load_text_file(s, spath("t.txt"));
        EXPECT_EQ(s.code_page(), c.tag) << c.file;
        EXPECT_EQ(s.unit_kind(), c.kind) << c.file;
        EXPECT_EQ(bytes_of(s), c.text) << c.file;
        EXPECT_EQ(s.error(), c.error) << c.file;
        EXPECT_EQ(s.cursor(), NO_POSITION);
        EXPECT_EQ(s.range_start(), 0u);
        EXPECT_EQ(s.range_end(), s.byte_length());
    }
}

TEST_F(TextFileTest, BigEndianTextIsSwappedToNativeOrder)
{
    // After the mark come 00 48, 00 69 and 20 22, high byte first. Swapped, they are 'H', 'i' and
    // U+2022; unswapped, the last would be U+2220.
    write_file("be.txt", std::string("\xFE\xFF\x00\x48\x00\x69\x20\x22", 8));
    String s;
    load_text_file(s, spath("be.txt"));
    ASSERT_EQ(s.byte_length(), 6u);
    EXPECT_EQ(s.wide_data()[0], u'H');
    EXPECT_EQ(s.wide_data()[1], u'i');
    EXPECT_EQ(s.wide_data()[2], u'\u2022');
}

TEST_F(TextFileTest, MissingFileRecordsReadError)
{
    String s("old", 1252);
    load_text_file(s, spath("none.txt"), new AddFilter(1)); // the filter is taken over
    EXPECT_EQ(s.error(), 7);
}

TEST_F(TextFileTest, FilterDecodesAndRestartsWithoutMark)
{
    // Encoded with +1: the decoded text has no mark, so decoding restarts
    // from the first byte with a fresh filter.
    write_file("enc.txt", "bcde");
    String s;
    load_text_file(s, spath("enc.txt"), new AddFilter(1));
    EXPECT_EQ(bytes_of(s), "abcd");
    EXPECT_EQ(s.code_page(), -1);
    // A mark that appears only after decoding is honoured.
    write_file("enc16.txt", std::string("\x00\xFF\x42\x01", 4)); // FF FE 41 00 after -1
    String w;
    load_text_file(w, spath("enc16.txt"), new AddFilter(1));
    EXPECT_EQ(w.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(bytes_of(w), std::string("A\0", 2));
}

TEST_F(TextFileTest, ReadStreamHasNoUtf8Detection)
{
    struct Case {
        std::string file;
        int32_t tag;
        std::string text;
    };
    // Both UTF-16 marks are recognised, but EF BB BF stays in the text and the tag is -1, unlike
    // with load_text_file.
    for (const Case& c : {Case {"\xFF\xFE\x41\x00"s, CODEPAGE_UTF16, std::string("A\0", 2)},
             Case {"\xFE\xFF\x00\x41"s, CODEPAGE_UTF16, std::string("A\0", 2)},
             Case {"\xEF\xBB\xBF\x41"s, -1, "\xEF\xBB\xBF\x41"}, Case {"Q"s, -1, "Q"}}) {
        write_file("s.txt", c.file);
        Win32File f;
        ASSERT_TRUE(f.open(spath("s.txt"), OPEN_READ_SHARED, 0));
        String s;
        // An id other than -1 is set first so that the reset can be seen.
        s.set_text_id(5);
        read_stream_fresh(s, f);
        EXPECT_EQ(s.text_id(), -1);
        EXPECT_EQ(s.code_page(), c.tag) << c.file;
        EXPECT_EQ(bytes_of(s), c.text) << c.file;
        EXPECT_TRUE(s.ok());
    }
    Win32File closed;
    String s;
    read_stream(s, closed);
    EXPECT_EQ(s.error(), 7);
}

TEST_F(TextFileTest, SensitiveTextStaysSensitive)
{
    write_file("secret.txt", "pw");
    String s("x", 1252);
    // The mark set on the old text must outlast its replacement, or a secret read from a file
    // would lose its protection.
    s.set_sensitive(true);
    load_text_file(s, spath("secret.txt"));
    EXPECT_TRUE(s.is_sensitive());
    EXPECT_EQ(bytes_of(s), "pw");
}
