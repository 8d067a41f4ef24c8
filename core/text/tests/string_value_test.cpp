// The text value itself: construction, assignment of ranges, moves, buffer
// operations, the status block rules, sensitive buffers and out of memory.
#include <gtest/gtest.h>

#include <vector>

#include "core/text/string.h"
#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

TEST(StringValue, DefaultValueMatchesTheDataModel)
{
    String s;
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.condition(), 0);
    EXPECT_EQ(s.unit_kind(), UNIT_NONE);
    EXPECT_EQ(s.code_page(), CODEPAGE_UNKNOWN);
    EXPECT_EQ(s.range_start(), 0u);
    EXPECT_EQ(s.range_end(), 0u);
    EXPECT_EQ(s.cursor(), NO_POSITION);
    EXPECT_EQ(s.text_id(), -1);
    // A new text has width 1, whereas set_raw leaves 0, as SetRawAndAssign checks.
    EXPECT_EQ(s.char_width(), 1);
    EXPECT_FALSE(s.is_sensitive());
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.data(), nullptr);
    // Without a buffer, c_str is null and not a pointer to an empty string, so a caller must test
    // it before use.
    EXPECT_EQ(s.c_str(), nullptr);
}

TEST(StringValue, ConstructorsSetTagAndUnitKind)
{
    String w(u"h\u00e9");
    EXPECT_EQ(w.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(w.unit_kind(), UNIT_UTF16);
    EXPECT_EQ(units_of(w), u"h\u00e9");

    // The cast selects the UTF-16 constructor. A null pointer gives an empty text that still
    // carries the UTF-16 tag.
    String null_wide(static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(null_wide.is_empty());
    EXPECT_EQ(null_wide.code_page(), CODEPAGE_UTF16);

    String u8("abc", CODEPAGE_UTF8);
    EXPECT_EQ(u8.unit_kind(), UNIT_MULTIBYTE);
    EXPECT_EQ(String("abc", 1252).unit_kind(), UNIT_BYTE);
    EXPECT_EQ(String("abc", 932).unit_kind(), UNIT_MULTIBYTE);
    EXPECT_EQ(String("abc", CODEPAGE_UNKNOWN).unit_kind(), UNIT_NONE);

    // Tag 65002 is refused for 8-bit text, but the bytes are still copied.
    String bad("ab", CODEPAGE_UTF16);
    EXPECT_EQ(bad.error(), ERR_UNIT_KIND);
    EXPECT_EQ(bytes_of(bad), "ab");
}

TEST(StringValue, UnitKindForCodePageTable)
{
    struct Case {
        int32_t tag;
        UnitKind kind;
    };
    // The kinds are given as numbers: 3 is multibyte, 2 UTF-16, 1 single-byte and 0 none. Tag -1
    // has no kind, while 0 counts as single-byte.
    const Case cases[] = {{932, 3}, {936, 3}, {949, 3}, {950, 3}, {50220, 3}, {51932, 3},
        {52936, 3}, {65000, 3}, {CODEPAGE_UTF8, 3}, {CODEPAGE_UTF16, 2}, {-1, 0}, {0, 1}, {1252, 1},
        {20105, 1}, {65020, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(unit_kind_for_code_page(c.tag), c.kind) << c.tag;
}

TEST(StringValue, AssignmentCopiesOnlyTheRange)
{
    String s = bytes("abcdef");
    s.set_range(3, 5);
    s.set_sensitive(true);
    s.set_text_id(7);
    String copy;
    // Only bytes 3 to 5 are copied, and the positions start afresh: the range is 0 to 2 and the
    // cursor is before the first character. Tag, text id and the sensitive flag come along, so a
    // part of a secret stays marked.
    copy = s;
    EXPECT_EQ(bytes_of(copy), "de");
    EXPECT_EQ(copy.range_start(), 0u);
    EXPECT_EQ(copy.range_end(), 2u);
    EXPECT_EQ(copy.cursor(), NO_POSITION);
    EXPECT_EQ(copy.char_width(), 1);
    EXPECT_TRUE(copy.is_sensitive());
    EXPECT_EQ(copy.text_id(), 7);
    EXPECT_EQ(copy.code_page(), 1252);

    // A range reaching past the text copies only what is there.
    s.set_range(4, 100);
    String tail(s);
    EXPECT_EQ(bytes_of(tail), "ef");

    // Self-assignment changes nothing.
    String& alias = copy;
    // The reference makes source and target the same object. Releasing the old buffer before
    // copying would lose the text here.
    copy = alias;
    EXPECT_EQ(bytes_of(copy), "de");

    // An empty range gives an empty text that keeps the tag.
    s.set_range(2, 2);
    String none(s);
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(none.code_page(), 1252);
}

TEST(StringValue, TakeMovesTheBufferAndLeavesTheSourceEmpty)
{
    String src = bytes("hello");
    // The address is kept to show that take hands over the buffer itself. The source must then let
    // go of it, or two texts would free the same memory.
    const uint8_t* buffer = src.data();
    String dst = bytes("old");
    dst.take(src);
    EXPECT_EQ(dst.data(), buffer);
    EXPECT_EQ(bytes_of(dst), "hello");
    EXPECT_EQ(src.data(), nullptr);
    EXPECT_EQ(src.byte_length(), 0u);
    EXPECT_EQ(src.range_end(), 0u);

    String moved(std::move(dst));
    EXPECT_EQ(moved.data(), buffer);
}

TEST(StringValue, SetRawAndAssign)
{
    String s;
    // The old error is there to show that set_raw clears the status when it succeeds.
    s.set_error(ERR_READ);
    s.set_raw("xyz", 3, UNIT_BYTE, 1252);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(bytes_of(s), "xyz");
    EXPECT_EQ(s.range_end(), 3u);
    EXPECT_EQ(s.cursor(), NO_POSITION);
    EXPECT_EQ(s.char_width(), 0);
    EXPECT_GE(s.capacity(), 5u);

    // Null bytes with a length: error 4 and nothing else changes.
    s.set_raw(nullptr, 4, UNIT_UTF16, CODEPAGE_UTF16);
    EXPECT_EQ(s.error(), ERR_NULL_SOURCE);
    EXPECT_EQ(bytes_of(s), "xyz");
    EXPECT_EQ(s.code_page(), 1252);

    // Length 0 allocates nothing.
    s.set_raw("q", 0, UNIT_BYTE, 1252);
    // Length 0 also drops the "xyz" buffer, which the refused call above had kept.
    EXPECT_EQ(s.data(), nullptr);

    // The length is in bytes also for UTF-16, so two units are passed as 4.
    s.assign(u"ab", 4, CODEPAGE_UTF16);
    EXPECT_EQ(s.unit_kind(), UNIT_UTF16);
    EXPECT_EQ(units_of(s), u"ab");

    s.assign_utf16(u"xy");
    s.append_utf16(u"z");
    EXPECT_EQ(units_of(s), u"xyz");
}

TEST(StringValue, EmptyingOperations)
{
    String s = bytes("abc");
    s.set_text_id(3);
    s.set_error(ERR_READ);
    s.set_condition(COND_END_OF_TEXT);
    s.set_cursor(1, 1);
    const uint8_t* buffer = s.data();
    // make_empty resets length, id, status and cursor but keeps the buffer for reuse. clear, at
    // the end of this test, gives the buffer up as well.
    s.make_empty();
    EXPECT_EQ(s.byte_length(), 0u);
    EXPECT_EQ(s.data(), buffer); // kept
    EXPECT_EQ(s.text_id(), -1);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.condition(), 0);
    EXPECT_EQ(s.cursor(), NO_POSITION);

    String r = bytes("abc");
    r.set_cursor(2, 1);
    r.set_error(ERR_READ);
    // reset_cursor empties the range and clears the status, but the three bytes of text stay.
    r.reset_cursor();
    EXPECT_EQ(r.cursor(), NO_POSITION);
    EXPECT_EQ(r.range_end(), 0u);
    EXPECT_EQ(r.byte_length(), 3u);
    EXPECT_TRUE(r.ok());

    r.clear();
    EXPECT_EQ(r.data(), nullptr);
    EXPECT_EQ(r.capacity(), 0u);
    EXPECT_EQ(r.byte_length(), 0u);
}

TEST(StringValue, TerminatorsAndReserve)
{
    String s = bytes("ab");
    EXPECT_STREQ(s.c_str(), "ab");
    String w(u"ab");
    EXPECT_EQ(std::u16string(w.c_wstr()), u"ab");

    EXPECT_TRUE(s.reserve_bytes(100));
    EXPECT_EQ(s.capacity(), 122u); // exactly n + 22
    EXPECT_EQ(bytes_of(s), "ab");
    // A request that already fits changes nothing. The capacity stays 122 and does not shrink to
    // 50 + 22 = 72.
    EXPECT_TRUE(s.reserve_bytes(50)); // already room
    EXPECT_EQ(s.capacity(), 122u);

    EXPECT_TRUE(w.reserve_chars(10));
    EXPECT_EQ(w.capacity(), 42u); // 20 bytes + 22
}

TEST(StringValue, WriteWindow)
{
    String s = bytes("");
    // The call itself sets length and range to cover the four bytes, before anything is written.
    // The caller must therefore fill the whole window.
    uint8_t* p = s.write_window(0, 4);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "wxyz", 4);
    EXPECT_EQ(bytes_of(s), "wxyz");
    EXPECT_EQ(s.range_end(), 4u);

    s.set_error(ERR_READ);
    // With an error pending no window is given out, and the length stays at 4 although 2 was asked
    // for. Callers must test the pointer before they write.
    EXPECT_EQ(s.write_window(0, 2), nullptr);
    EXPECT_EQ(s.byte_length(), 4u);
}

TEST(StringValue, KeepRangeMovesTheCursorWithIt)
{
    struct Case {
        uint32_t cursor;
        uint32_t expected;
    };
    // The range starts at 2, so a cursor inside it moves back by 2: 3 becomes 1, and 5, the range
    // end, becomes 3. A cursor at 1 stood on a removed byte and becomes NO_POSITION.
    const Case cases[] = {{3, 1}, {1, NO_POSITION}, {5, 3}, {NO_POSITION, NO_POSITION}};
    for (const Case& c : cases) {
        String s = bytes("abcdefg");
        s.set_range(2, 5);
        s.set_cursor(c.cursor, 1);
        s.keep_range();
        EXPECT_EQ(bytes_of(s), "cde");
        EXPECT_EQ(s.range_start(), 0u);
        EXPECT_EQ(s.range_end(), 3u);
        EXPECT_EQ(s.cursor(), c.expected) << c.cursor;
    }
    String e = bytes("abc");
    e.set_range(2, 2);
    e.keep_range();
    EXPECT_TRUE(e.is_empty());
}

TEST(StringValue, TruncateToRangeEnd)
{
    String s = bytes("abcdef");
    s.set_range(0, 3);
    // The cursor lies beyond the new end. It is pulled back to 3 with width 0, as no character is
    // left under it.
    s.set_cursor(5, 1);
    s.truncate_to_range_end();
    EXPECT_EQ(bytes_of(s), "abc");
    EXPECT_EQ(s.cursor(), 3u);
    EXPECT_EQ(s.char_width(), 0);

    // A range end beyond the text never lengthens it.
    s.set_range(0, 50);
    s.truncate_to_range_end();
    EXPECT_EQ(s.byte_length(), 3u);
}

TEST(StringValue, OverwriteRangePadsWithSpaces)
{
    String s = bytes("name.extension");
    s.set_range(5, 14);
    String ext = bytes("txt");
    // The range "extension" has nine bytes: three are copied and six become spaces, so the text
    // keeps its length of 14. The result counts the copied bytes without the padding.
    EXPECT_EQ(s.overwrite_range(ext), 3u);
    EXPECT_EQ(bytes_of(s), "name.txt      ");

    String w(u"a.bcd");
    // Bytes 4 to 10 hold the three units "bcd". One unit is written and two whole UTF-16 spaces
    // follow; the result is 2 because it counts bytes.
    w.set_range(4, 10);
    String wx(u"x");
    EXPECT_EQ(w.overwrite_range(wx), 2u);
    EXPECT_EQ(units_of(w), u"a.x  ");

    // 65020 and 1252 are both single-byte, but equal unit kinds are not enough: the tags must
    // match, or nothing is written.
    String other_tag("zz", 65020);
    EXPECT_EQ(s.overwrite_range(other_tag), 0u);
    EXPECT_EQ(s.error(), ERR_UNIT_KIND);
}

TEST(StringValue, RangeByteSumAndHash)
{
    String s = bytes("\x01\xff\x05");
    // Bytes are added as signed values, so 0xFF counts as -1 and the sum is 5, not 261.
    EXPECT_EQ(s.range_byte_sum(), 1 - 1 + 5);
    s.set_range(1, 3);
    EXPECT_EQ(s.range_byte_sum(), 4);

    // The first character is not visited; even positions are doubled.
    String h = bytes("abc");
    // 'b' is 0x62 and 'c' doubled is 0xC6, which gives 0xA4. Swapping the two gives 0x63 ^ 0xC4 =
    // 0xA7, so order matters. Because the first character is skipped, equal hashes do not mean
    // equal texts.
    EXPECT_EQ(h.hash(), uint32_t('b') ^ (uint32_t('c') << 1));
    EXPECT_EQ(bytes("xbc").hash(), h.hash());
    EXPECT_NE(bytes("acb").hash(), h.hash());
    EXPECT_EQ(String().hash(), 0u);
}

TEST(StringValue, ErrorsLockedStillRecordConditions)
{
    String s = bytes("ab");
    s.lock_errors();
    {
        RefuseAllocations refuse;
        s.append_bytes("cdefghijklmnopqrstuvwxyz", 24, 1252);
    }
    EXPECT_TRUE(s.ok()); // out of memory not recorded
    EXPECT_EQ(bytes_of(s), "ab"); // and nothing appended
    uint32_t pos = 1;
    uint8_t width = 1;
    // The text is passed as its own error state, so the end condition lands in the text whose
    // errors are locked.
    s.next_char(nullptr, pos, width, s);
    EXPECT_EQ(s.condition(), COND_END_OF_TEXT);

    s.unlock_errors();
    s.set_error(ERR_READ);
    s.set_error(ERR_POSITION);
    EXPECT_EQ(s.error(), ERR_POSITION); // the last error wins
    s.set_warning(9);
    EXPECT_EQ(s.warning(), 9);
    s.status().clear();
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(s.condition(), 0);
    EXPECT_EQ(register_message_text(s, 1), -1);
}

namespace {

struct FreedBuffer {
    uint32_t capacity;
    bool sensitive;
    bool all_zero;
};
// The observer is a plain function and can carry no data, so it finds the list of the current
// watch here. Null means that no watch is alive.
std::vector<FreedBuffer>* g_freed = nullptr;

void record_free(const uint8_t* buffer, uint32_t capacity, bool sensitive)
{
    if (!g_freed)
        return;
    // The whole capacity is scanned, not just the text, so bytes left beyond the current length
    // are found too. The scan has to happen inside the callback, as the memory cannot be read
    // after the free.
    bool zero = true;
    for (uint32_t i = 0; i < capacity; ++i)
        zero = zero && buffer[i] == 0;
    g_freed->push_back({capacity, sensitive, zero});
}

// Records frees for as long as it lives. There is one global list and one observer, so watches
// must not be nested: the inner destructor would switch off the outer one.
struct WatchFrees {
    std::vector<FreedBuffer> freed;
    WatchFrees()
    {
        // The list is set before the observer is installed and cleared after it is removed, so a
        // free in between never meets a pointer to a list that is gone.
        g_freed = &freed;
        String::set_free_observer(record_free);
    }
    ~WatchFrees()
    {
        String::set_free_observer(nullptr);
        g_freed = nullptr;
    }
};

} // namespace

TEST(StringValue, SensitiveBuffersAreZeroFilledOnEveryFree)
{
    WatchFrees watch;
    {
        String secret = bytes("password");
        secret.set_sensitive(true);
        secret.append_repeated('x', 40); // grows: the old buffer is freed
        // This check stops the test when the list is empty, since the next lines read its first
        // entry.
        ASSERT_EQ(watch.freed.size(), 1u);
        EXPECT_TRUE(watch.freed[0].sensitive);
        EXPECT_TRUE(watch.freed[0].all_zero);
        EXPECT_TRUE(secret.is_sensitive());

        String copy;
        copy = secret; // the copy is sensitive too
        EXPECT_TRUE(copy.is_sensitive());
        String joined = bytes("a");
        joined.append(secret);
        EXPECT_TRUE(joined.is_sensitive());
    }
    // The grow and three destructors zero-filled their whole capacity; the
    // one plain free is joined's first buffer, freed before it became sensitive.
    int sensitive_frees = 0;
    for (const FreedBuffer& f : watch.freed) {
        if (f.sensitive) {
            ++sensitive_frees;
            EXPECT_TRUE(f.all_zero);
        }
    }
    EXPECT_EQ(sensitive_frees, 4);
    EXPECT_EQ(watch.freed.size(), 5u);

    watch.freed.clear();
    {
        // An unmarked buffer is freed with its text still in it, which shows that the zero fill
        // depends on the flag.
        String plain = bytes("visible");
    }
    ASSERT_EQ(watch.freed.size(), 1u);
    EXPECT_FALSE(watch.freed[0].all_zero);

    // free_buffer zero-fills and then clears the flag.
    watch.freed.clear();
    String s = bytes("pin");
    s.set_sensitive(true);
    s.free_buffer();
    ASSERT_EQ(watch.freed.size(), 1u);
    EXPECT_TRUE(watch.freed[0].all_zero);
    EXPECT_FALSE(s.is_sensitive());
}

TEST(StringValue, OutOfMemoryRecordsErrorThreeAndKeepsTheText)
{
    String s = bytes("keep");
    // The address shows that a failed grow keeps the very same buffer, not merely equal text.
    const uint8_t* before = s.data();
    {
        RefuseAllocations refuse;
        EXPECT_FALSE(s.grow(100));
        EXPECT_EQ(s.error(), ERR_NO_MEMORY);
        EXPECT_EQ(s.data(), before);
        EXPECT_EQ(bytes_of(s), "keep");

        String copy;
        copy = s; // a failed copy leaves an empty text without a buffer
        EXPECT_EQ(copy.error(), ERR_NO_MEMORY);
        EXPECT_EQ(copy.data(), nullptr);

        String raw;
        raw.set_raw("abc", 3, UNIT_BYTE, 1252);
        EXPECT_EQ(raw.error(), ERR_NO_MEMORY);
        EXPECT_TRUE(raw.is_empty());
    }
    // Sizes beyond 32 bits are refused the same way, without allocating.
    String big = bytes("x");
    // 0xFFFFFFF0 plus the extra 22 bytes is 2^32 + 6, which would wrap to 6 in 32 bits and pass
    // for a tiny request.
    EXPECT_FALSE(big.reserve_bytes(0xFFFFFFF0u));
    EXPECT_EQ(big.error(), ERR_NO_MEMORY);
    String w(u"x");
    // 0x90000000 characters take 0x120000000 bytes. In 32 bits that would wrap to 0x20000000, so
    // the size has to be checked before it is cut down.
    EXPECT_FALSE(w.reserve_chars(0x90000000u));
    EXPECT_EQ(w.error(), ERR_NO_MEMORY);
}
