// The plain-file source: byte-order marks, 4096-character blocks, UTF-8
// characters kept whole at block ends, and the block counter.
#include "bookfile/tests/test_files.h"
#include "bookfile/text_file_source.h"
#include "core/files/win32_file.h"
#include "core/text/string.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::Bytes;
using test::ScratchFolder;

// Writes given bytes to a file, opens a text source on it and walks its blocks, so the tests can
// compare decoded text with the input. A block is found by an offset in source bytes, counted
// after any byte-order mark, and is held until its id is released. Blocks in use are shared
// between callers, which is why every successful get needs its own release. The later tests follow
// the 16-bit block ids through a full round of the counter.
struct Source {
    TextFileSource source;
    bool open(const ScratchFolder& dir, const std::string& name, Bytes content,
        int32_t target = CODEPAGE_UTF16)
    {
        dir.write(name, content);
        auto file = std::make_unique<Win32File>();
        if (!file->open(dir.text_path(name), OPEN_READ_SHARED, 0))
            return false;
        return source.open(std::move(file), 1252, target, 0, -1, SharedWString(u"name.txt"));
    }
    std::u16string all()
    {
        std::u16string out;
        TextBlock b;
        uint32_t offset = 0;
        while (source.get_block(offset, &b, 0, false)) {
            out.append(reinterpret_cast<const char16_t*>(b.data), b.length);
            // Steps by source bytes, not by decoded characters: a UTF-8 block of 4096 characters
            // may cover 4098 bytes. The loop ends when the offset reaches the text length and
            // get_block refuses it.
            offset = b.start + b.source_length;
            source.release_block(b.id);
        }
        return out;
    }
};

TEST(TextFileSource, ByteOrderMarksPickTheEncoding)
{
    ScratchFolder dir;
    struct Case {
        const char* what;
        Bytes content;
        int32_t encoding;
        // Number of mark bytes skipped before the text. An incomplete mark is not skipped: EF BB
        // without BF stays in the text as two characters of code page 1252.
        uint32_t start;
        std::u16string text;
    } cases[] = {
        {"UTF-8 mark", {0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}, CODEPAGE_UTF8, 3, u"h\u00E9"},
        {"UTF-16 little-endian", {0xFF, 0xFE, 'h', 0, 0xAC, 0x20}, CODEPAGE_UTF16, 2, u"h\u20AC"},
        {"UTF-16 big-endian", {0xFE, 0xFF, 0, 'h', 0x20, 0xAC}, CODEPAGE_UTF16, 2, u"h\u20AC"},
        {"no mark: the default", {'h', 0x80}, 1252, 0, u"h\u20AC"},
        {"half a UTF-8 mark", {0xEF, 0xBB, 'x'}, 1252, 0, u"\u00EF\u00BBx"},
        {"one byte", {0xFF}, 1252, 0, u"\u00FF"},
    };
    for (const Case& c : cases) {
        Source s;
        ASSERT_TRUE(s.open(dir, "f.txt", c.content)) << c.what;
        EXPECT_EQ(s.source.source_encoding(), c.encoding) << c.what;
        EXPECT_EQ(s.source.text_start(), c.start) << c.what;
        EXPECT_EQ(s.all(), c.text) << c.what;
    }
    Source s;
    ASSERT_TRUE(s.open(dir, "f.txt", {'a'}));
    SharedWString title;
    ASSERT_TRUE(s.source.title(title));
    EXPECT_EQ(std::u16string(title.chars(), title.length()), u"name.txt");
    SharedWString shorter;
    ASSERT_TRUE(s.source.short_name(shorter));
    EXPECT_EQ(std::u16string(shorter.chars(), shorter.length()), u"nam");
    LinkTarget t;
    EXPECT_FALSE(s.source.resolve_target(u"x", 1, 4, -1, t));
}

TEST(TextFileSource, Utf8BlocksEndAfterTheWholeCharacter)
{
    ScratchFolder dir;
    Bytes content = {0xEF, 0xBB, 0xBF};
    content.insert(content.end(), 4095, 'a');
    // The euro sign takes bytes 4095 to 4097, across the 4096-byte boundary, so the first block
    // must read two bytes further to keep it whole.
    content.insert(content.end(), {0xE2, 0x82, 0xAC}); // starts at byte 4095
    content.insert(content.end(), {'z'});
    Source s;
    ASSERT_TRUE(s.open(dir, "u.txt", content));
    TextBlock first;
    ASSERT_TRUE(s.source.get_block(10, &first, 0, false));
    EXPECT_EQ(first.start, 0u);
    EXPECT_EQ(first.length, 4096u);
    EXPECT_EQ(reinterpret_cast<const char16_t*>(first.data)[4095], u'\u20AC');
    TextBlock shared;
    // Offset 4000 falls in the block already held, so the same id comes back and two releases are
    // due.
    ASSERT_TRUE(s.source.get_block(4000, &shared, 0, false));
    EXPECT_EQ(shared.id, first.id);
    // 4095 one-byte letters and one 3-byte sign: 4098 source bytes match 4096 characters.
    EXPECT_EQ(s.source.to_target_offset(first, 4098), 4096u);
    EXPECT_EQ(s.source.to_source_offset(first, 4096), 4098u);
    s.source.release_block(shared.id);
    s.source.release_block(first.id);
    TextBlock second;
    // Bytes 4096 and 4097 are the tail of the euro sign, which the first block already took, so
    // this block holds only the "z".
    ASSERT_TRUE(s.source.get_block(4096, &second, 0, false));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(second.data), second.length), u"z");
    s.source.release_block(second.id);
    EXPECT_FALSE(s.source.get_block(0, &second, 1, false));
    EXPECT_FALSE(s.source.get_block(0, &second, 0, true));
    EXPECT_FALSE(s.source.get_block(s.source.text_length(), &second, 0, false));
}

TEST(TextFileSource, BlockIdsWrapToOneNeverZero)
{
    ScratchFolder dir;
    Source s;
    ASSERT_TRUE(s.open(dir, "a.txt", {'a', 'b'}, 1252));
    TextBlock b;
    uint16_t last = 0;
    for (int i = 0; i < 65536; ++i) {
        ASSERT_TRUE(s.source.get_block(0, &b, 0, false));
        ASSERT_NE(b.id, 0);
        last = b.id;
        // The release makes the next get build a new block with a new id; a block still held would
        // be handed out again under the same one.
        s.source.release_block(b.id);
    }
    EXPECT_EQ(last, 1); // 65535 ids, then 1 again
}

// A reader that keeps one block while it goes through 65,535 others: the
// ids begin again past the kept block's, so each block's conversions and
// release stay its own.
TEST(TextFileSource, IdsThatBeginAgainPassOverABlockInUse)
{
    ScratchFolder dir;
    Bytes content = {0xEF, 0xBB, 0xBF};
    // Fills the first block exactly with one-byte letters, so the two-byte characters begin the
    // second block at 4096 and conversions in the two blocks give different answers.
    content.insert(content.end(), 4096, 'a');
    for (int i = 0; i < 4; ++i)
        content.insert(content.end(), {0xC3, 0xA9});
    Source s;
    ASSERT_TRUE(s.open(dir, "kept.txt", content));
    TextBlock kept;
    ASSERT_TRUE(s.source.get_block(0, &kept, 0, false));
    TextBlock other;
    // The kept block has id 1, so the others use up 2 to 65535 in 65,534 turns; the last turn is
    // the first that must pass over 1.
    for (int i = 0; i < 65535; ++i) {
        ASSERT_TRUE(s.source.get_block(4096, &other, 0, false));
        ASSERT_NE(other.id, kept.id) << i;
        s.source.release_block(other.id);
    }
    ASSERT_TRUE(s.source.get_block(4096, &other, 0, false));
    EXPECT_NE(other.id, kept.id);
    // Two bytes a character in the later block, one in the kept one.
    EXPECT_EQ(s.source.to_source_offset(other, 3), 6u);
    // Offsets count from the start of the block, not of the text: byte 6 is character 3 although
    // the block begins at 4096.
    EXPECT_EQ(s.source.to_target_offset(other, 6), 3u);
    EXPECT_EQ(s.source.to_source_offset(kept, 3), 3u);
    s.source.release_block(other.id);
    EXPECT_EQ(s.source.to_source_offset(kept, 3), 3u) << "the kept block is still there";
    EXPECT_EQ(reinterpret_cast<const char16_t*>(kept.data)[4095], u'a');
    s.source.release_block(kept.id);
}

} // namespace
} // namespace quil
