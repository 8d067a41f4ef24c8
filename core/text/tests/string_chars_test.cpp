// Characters, positions, ranges and numbers of the text value.
#include <gtest/gtest.h>

#include <vector>

#include "core/text/string.h"
#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

namespace {

// Collects the characters next_char yields, starting before the first one and stopping when it
// reports the end of the text. The condition is tested before the push, so the value returned
// together with the end is not stored. The line counter is passed through and not reset here, so
// the caller must give it a known start value.
std::vector<uint32_t> walk(const String& s, int32_t* lines = nullptr)
{
    std::vector<uint32_t> out;
    // next_char advances pos and width in place, so both live outside the loop. NO_POSITION with
    // width 0 is the state before the first character.
    uint32_t pos = NO_POSITION;
    uint8_t width = 0;
    ErrorState st;
    // The bound keeps a next_char that never reports the end from hanging the test. It also means
    // a text of more than 100 characters comes back cut to 100.
    for (int guard = 0; guard < 100; ++guard) {
        uint32_t c = s.next_char(lines, pos, width, st);
        if (st.condition() == COND_END_OF_TEXT)
            break;
        out.push_back(c);
    }
    return out;
}

} // namespace

TEST(StringChars, TrailByteCountsByCodePage)
{
    struct Case {
        int32_t tag;
        uint8_t lead;
        uint32_t trail;
        bool error;
    };
    // In 932 the leads 0x81 and 0xE0 take a trail byte, while 0xA0 and 0xFD take none. The UTF-8
    // counts follow the leading one bits: 0xE2 is 1110 0010, so two trail bytes, and 0xFC has six
    // ones, so five; 0xFF gives 0. Tag -1 gives 0 without an error, unlike 50220 and 1252, which
    // give 0 and record one.
    const Case cases[] = {
        {932, 0x81, 1, false},
        {932, 0xA0, 0, false},
        {932, 0xE0, 1, false},
        {932, 0xFD, 0, false},
        {936, 0xA1, 1, false},
        {936, 0x81, 0, false},
        {949, 0x81, 1, false},
        {950, 0xFE, 1, false},
        {51932, 0x8E, 1, false},
        {51932, 0x8F, 2, false},
        {51932, 0xA1, 1, false},
        {CODEPAGE_UTF8, 0x41, 0, false},
        {CODEPAGE_UTF8, 0xC3, 1, false},
        {CODEPAGE_UTF8, 0xE2, 2, false},
        {CODEPAGE_UTF8, 0xF0, 3, false},
        {CODEPAGE_UTF8, 0xFC, 5, false},
        {CODEPAGE_UTF8, 0xFF, 0, false},
        {-1, 0x81, 0, false},
        {50220, 0x81, 0, true},
        {1252, 0x81, 0, true},
    };
    for (const Case& c : cases) {
        String s;
        // No bytes are needed, as the lead is passed as an argument. The unit kind is set to
        // multibyte even for 1252, which a constructor would make single-byte, so the rows differ
        // in nothing but tag and lead.
        s.set_raw(nullptr, 0, UNIT_MULTIBYTE, c.tag);
        ErrorState st;
        EXPECT_EQ(s.trail_byte_count(c.lead, st), c.trail) << c.tag << " " << int(c.lead);
        EXPECT_EQ(st.error(), c.error ? ERR_CODE_PAGE : 0) << c.tag;
    }
}

TEST(StringChars, CharAtPositionsAndEnd)
{
    String s = bytes("ab");
    ErrorState st;
    EXPECT_EQ(s.char_at(1, 1, st), uint32_t('b'));
    // Position 2 equals the length. That is the end of the text, reported as a condition with the
    // value 0, and not a bad position.
    EXPECT_EQ(s.char_at(2, 1, st), 0u);
    EXPECT_EQ(st.condition(), COND_END_OF_TEXT);
    // On a text that has bytes, NO_POSITION is an error. st is shared with the read above, so the
    // check is on the error alone.
    EXPECT_EQ(s.char_at(NO_POSITION, 1, st), 0u);
    EXPECT_EQ(st.error(), ERR_POSITION);

    ErrorState empty_st;
    // For an empty text the end wins over the bad position: the same NO_POSITION gives the
    // condition and no error. It needs its own state because st already holds an error.
    String empty = bytes("");
    empty.char_at(NO_POSITION, 1, empty_st);
    EXPECT_TRUE(empty_st.ok());
    EXPECT_EQ(empty_st.condition(), COND_END_OF_TEXT);

    String none;
    // set_raw can give a text bytes but no unit kind. How wide a unit is cannot be known then, so
    // even position 0, with two bytes present, is refused.
    none.set_raw("ab", 2, UNIT_NONE, CODEPAGE_UNKNOWN);
    ErrorState none_st;
    none.char_at(0, 1, none_st);
    EXPECT_EQ(none_st.error(), ERR_UNIT_KIND);

    // UTF-16 units are read one by one (no surrogate joining).
    String w(u"\U0001F600");
    // U+1F600 is stored as the units D83D and DE00. Positions are byte offsets, so the second unit
    // is at 2, not 1.
    ErrorState wst;
    EXPECT_EQ(w.char_at(0, 2, wst), 0xD83Du);
    EXPECT_EQ(w.char_at(2, 2, wst), 0xDE00u);

    // Double-byte pages give the two bytes big-endian.
    String sj("\x82\xA0x", 932);
    // 0x82 is a lead byte, so the result is (0x82 << 8) | 0xA0 = 0x82A0, and the character after
    // it starts at byte 2.
    ErrorState sjst;
    EXPECT_EQ(sj.char_at(0, 0, sjst), 0x82A0u);
    EXPECT_EQ(sj.char_at(2, 0, sjst), uint32_t('x'));
}

TEST(StringChars, NextCharWalksEachEncoding)
{
    EXPECT_EQ(walk(bytes("ab")), (std::vector<uint32_t> {'a', 'b'}));
    EXPECT_EQ(walk(String(u"a\u20ac")), (std::vector<uint32_t> {'a', 0x20AC}));
    // One sequence of each length from one to four bytes. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9,
    // and the four-byte sequence comes back whole as 0x1F600.
    EXPECT_EQ(walk(String("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", CODEPAGE_UTF8)),
        (std::vector<uint32_t> {'a', 0xE9, 0x20AC, 0x1F600}));
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, \xA0b would be read as a single escape.
    EXPECT_EQ(walk(String("\x82\xA0"
                          "b",
                  932)),
        (std::vector<uint32_t> {0x82A0, 'b'}));
    // Invalid UTF-8 never yields surrogates or values beyond U+10FFFF.
    EXPECT_EQ(
        walk(String("\xF8\x88\x80\x80\x80", CODEPAGE_UTF8)), (std::vector<uint32_t> {0xFFFD}));
    // F4 90 80 80 would decode to 0x110000, one past the highest code point. The four bytes
    // together give a single U+FFFD, not one each.
    EXPECT_EQ(walk(String("\xF4\x90\x80\x80", CODEPAGE_UTF8)), (std::vector<uint32_t> {0xFFFD}));
    // 0xFF and 0xFE are each replaced on their own, so the 'a' between them is not swallowed.
    EXPECT_EQ(walk(String("\xFF"
                          "a\xFE",
                  CODEPAGE_UTF8)),
        (std::vector<uint32_t> {0xFFFD, 'a', 0xFFFD}));
    // A stray continuation byte is a character of its own value.
    EXPECT_EQ(walk(String("\x80"
                          "a",
                  CODEPAGE_UTF8)),
        (std::vector<uint32_t> {0x80, 'a'}));
    // A sequence cut by the end of the text.
    EXPECT_EQ(walk(String("a\xE2\x82", CODEPAGE_UTF8)), (std::vector<uint32_t> {'a', 0xFFFD}));
}

TEST(StringChars, AUtf8SequenceBrokenOffByANonTrailByteIsOneCharacterAndTheTextGoesOn)
{
    // A 1252 letter in UTF-8 text: one U+FFFD for the bytes up to the first
    // one that is no trail byte, then the characters after it.
    struct Case {
        const char* name;
        std::string in;
        std::vector<uint32_t> chars;
    } cases[] = {
        {"a four-byte lead alone", "S\xF6ren", {'S', 0xFFFD, 'r', 'e', 'n'}},
        {"two of three bytes", "\xE2\x82x\xE2\x82\xAC", {0xFFFD, 'x', 0x20AC}},
        {"a lead before a lead", "\xC3\xC3\xA9", {0xFFFD, 0xE9}},
        {"before the last byte",
            "ab\xE2"
            "c",
            {'a', 'b', 0xFFFD, 'c'}},
    };
    // 0xF6 announces four bytes, but 'r' is no trail byte, so F6 alone is replaced and "ren"
    // follows. In E2 82 x the two bytes already read give one U+FFFD, not two. In C3 C3 A9 the
    // second C3 ends the first sequence and starts a new one, which decodes to 0xE9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const String s(c.in.c_str(), CODEPAGE_UTF8);
        EXPECT_EQ(walk(s), c.chars);
        // char_count must split broken sequences at the same places as next_char. In the second
        // case six bytes make three characters.
        EXPECT_EQ(s.char_count(), c.chars.size());
    }

    // Each line feed counts, also the one that closes an empty line, so two in a row add two and
    // the total is 3.
    int32_t lines = 0;
    walk(bytes("a\nb\n\n"), &lines);
    EXPECT_EQ(lines, 3);

    // End of text: condition 2 and the position at the length.
    String s = bytes("ab");
    // Position 1 with width 1 means 'b' was the last character read. The step goes to 1 + 1 = 2,
    // which is the length.
    uint32_t pos = 1;
    uint8_t width = 1;
    ErrorState st;
    EXPECT_EQ(s.next_char(nullptr, pos, width, st), 0u);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(st.condition(), COND_END_OF_TEXT);

    // An empty text turns -1 into 0 with width 0.
    String empty = bytes("");
    pos = NO_POSITION;
    // Width starts at 1 so that the 0 checked below can only have been written by next_char.
    width = 1;
    ErrorState est;
    empty.next_char(nullptr, pos, width, est);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(est.condition(), COND_END_OF_TEXT);

    // Without a unit kind a walk stops at once (error 5) instead of looping.
    String none;
    none.set_raw("ab", 2, UNIT_NONE, CODEPAGE_UNKNOWN);
    // walk leaves early on nothing but the end condition. An empty result therefore means
    // next_char sets that condition on its first call; an error alone would let the loop push 100
    // values.
    EXPECT_TRUE(walk(none).empty());
}

TEST(StringChars, OwnCursorNextAndCurrent)
{
    String s = bytes("xy");
    EXPECT_EQ(s.next(), uint32_t('x'));
    // current_char reads the character under the text's own cursor without moving it, so the
    // following next still returns 'y'.
    EXPECT_EQ(s.current_char(), uint32_t('x'));
    EXPECT_EQ(s.next(), uint32_t('y'));
    EXPECT_EQ(s.next(), 0u);
    EXPECT_EQ(s.condition(), COND_END_OF_TEXT);
}

TEST(StringChars, CountsAndCharacterSelection)
{
    String u8("a\xC3\xA9\xE2\x82\xAC"
              "b",
        CODEPAGE_UTF8);
    EXPECT_EQ(u8.char_count(), 4u);
    // The arguments are character indexes with the end excluded, and the result is the number of
    // characters selected. The range is kept in bytes: characters 1 and 2 take two and three
    // bytes, so it runs from 1 to 1 + 2 + 3 = 6.
    EXPECT_EQ(u8.select_chars(1, 3), 2u);
    EXPECT_EQ(u8.range_start(), 1u);
    EXPECT_EQ(u8.range_end(), 6u);
    EXPECT_EQ(u8.range_char_count(), 2u);
    // From character 2 only two are left, so the end of 99 is cut back to the text's 7 bytes.
    EXPECT_EQ(u8.select_chars(2, 99), 2u);
    EXPECT_EQ(u8.range_end(), 7u);

    String w(u"abcd");
    EXPECT_EQ(w.char_count(), 4u);
    EXPECT_EQ(w.select_chars(1, 3), 2u);
    EXPECT_EQ(w.range_start(), 2u);
    EXPECT_EQ(w.range_end(), 6u);
    EXPECT_EQ(w.select_chars(3, 10), 1u); // clamped to the text

    String b = bytes("abc");
    // A start beyond the last character selects nothing, and the range start is put at the length,
    // 3, not at 5.
    EXPECT_EQ(b.select_chars(5, 9), 0u);
    EXPECT_EQ(b.range_start(), 3u);

    String none;
    // A default text has no unit kind. select_chars records that as an error in the text itself,
    // while char_count just returns 0.
    none.select_chars(0, 1);
    EXPECT_EQ(none.error(), ERR_UNIT_KIND);
    EXPECT_EQ(none.char_count(), 0u);
}

TEST(StringChars, RangeSelections)
{
    String s = bytes("abcdef");
    // The cursor is on 'c'. select_to_cursor stops before that character and select_from_cursor
    // begins with it, so the two ranges meet without a gap or an overlap.
    s.set_cursor(2, 1);
    s.select_to_cursor();
    EXPECT_EQ(range_bytes(s), "ab");
    s.select_from_cursor();
    EXPECT_EQ(range_bytes(s), "cdef");
    s.set_range(1, 3);
    s.cursor_to_range_end();
    EXPECT_EQ(s.cursor(), 3u);
    s.cursor_to_range_start();
    EXPECT_EQ(s.cursor(), 1u);

    ScanPosition saved;
    // A saved position holds the range and the cursor. Both are changed before the restore, so
    // neither check can pass merely because the value was left alone.
    s.save_position(saved);
    s.select_all();
    s.set_cursor(5, 1);
    s.restore_position(saved);
    EXPECT_EQ(s.range_start(), 1u);
    EXPECT_EQ(s.range_end(), 3u);
    EXPECT_EQ(s.cursor(), 1u);

    struct Case {
        uint32_t start, end;
        // True asks for the text after the range, false for the text before it. When the side
        // asked for is empty, the other side is selected.
        bool after;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, false, "cdef"}, // range at 0: the text after it
        {2, 4, true, "ef"}, {2, 4, false, "ab"},
        {2, 6, true, "ab"}, // nothing follows: the text before
    };
    for (const Case& c : cases) {
        String t = bytes("abcdef");
        t.set_range(c.start, c.end);
        t.select_remainder(c.after);
        EXPECT_EQ(range_bytes(t), c.expected) << c.start << "-" << c.end;
    }
}

TEST(StringChars, SelectTrimmedAndIsBlank)
{
    struct Case {
        const char* text;
        uint32_t cursor;
        const char* expected;
    };
    const Case cases[] = {
        {"  a b \t\r\n", NO_POSITION, "a b"},
        {"x  y  ", 1, "y"},
        {" \t ", NO_POSITION, ""},
        {"", NO_POSITION, ""},
        {"word", NO_POSITION, "word"},
    };
    for (const Case& c : cases) {
        String s = bytes(c.text);
        s.set_cursor(c.cursor, 1);
        // The condition is set first so that the 0 checked below shows select_trimmed clears it.
        // The cursor, in contrast, must stay where it was.
        s.set_condition(COND_END_OF_TEXT);
        s.select_trimmed();
        EXPECT_EQ(range_bytes(s), c.expected) << c.text;
        EXPECT_EQ(s.cursor(), c.cursor);
        EXPECT_EQ(s.condition(), 0);
    }
    String w(u"  hi ");
    w.select_trimmed();
    EXPECT_EQ(range_units(w), u"hi");

    String b = bytes(" \t\r\n");
    b.select_all();
    EXPECT_TRUE(b.is_blank());
    // An empty range counts as blank.
    b.set_range(1, 1);
    EXPECT_TRUE(b.is_blank());
    String nb = bytes(" x ");
    nb.select_all();
    EXPECT_FALSE(nb.is_blank());
}

namespace {

// The text in one unit kind, with the byte offset of a character index.
struct KindText {
    String text;
    std::vector<uint32_t> offsets; // byte offset of each character, then the end
};

// Encodes the characters under one tag and notes where each starts, so that a table written in
// character indexes serves all three unit kinds. In UTF-8 the letters from 0x80 up take two bytes,
// so the blank after "café" is at byte 5 there, at 4 in Windows-1252 and at 8 in UTF-16.
KindText in_kind(const std::u16string& chars, int32_t tag)
{
    KindText out;
    std::string raw;
    for (char16_t c : chars) {
        out.offsets.push_back(uint32_t(raw.size()));
        if (tag == CODEPAGE_UTF16) {
            raw.append(reinterpret_cast<const char*>(&c), 2);
        } else if (tag == CODEPAGE_UTF8 && c >= 0x80) {
            // Two bytes are enough for characters below 0x800 only; a case with a higher one needs
            // a longer form here. For 0xE9 they are 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
            raw += char(0xC0 | (c >> 6));
            raw += char(0x80 | (c & 0x3F));
        } else {
            raw += char(c); // the cases' letters are the same in Windows-1252
        }
    }
    // The extra entry makes the index just past the last character valid. For an empty text it is
    // the only entry, and the case that starts its range at 0 reads it.
    out.offsets.push_back(uint32_t(raw.size()));
    // The length is given explicitly because UTF-16 text contains zero bytes, which would end a
    // terminated string early.
    out.text.assign(raw.data(), uint32_t(raw.size()), tag);
    return out;
}

} // namespace

TEST(StringChars, SelectWordAtCursorInEveryUnitKind)
{
    constexpr int32_t NEW = -1;
    struct Case {
        const char16_t* text;
        int32_t range_from; // character index where the range starts
        int32_t cursor; // character index, NEW for a new text's cursor
        const char16_t* word;
    };
    // In the accented row, index 7 is the letter inside the second word, at byte 7 in
    // Windows-1252, 14 in UTF-16 and 8 in UTF-8. The search has to go back to the 'n' from there
    // and stop before the tab.
    const Case cases[] = {
        {u"bank  river", 0, NEW, u"bank"},
        {u" \t\r\nbank river", 0, NEW, u"bank"},
        {u"bank river", 0, 2, u"bank"}, // inside a word: the whole word
        {u"bank river", 0, 4, u"river"}, // on a blank: the next word
        {u"bank river", 0, 5, u"river"},
        {u"caf\u00e9 na\u00efve\tx", 0, 7, u"na\u00efve"},
        {u"one two three", 4, NEW, u"two"}, // the word lies inside the range
        {u"one two three", 4, 1, u"two"}, // a cursor before the range counts from it
        {u"word", 0, NEW, u"word"},
        {u" \t ", 0, NEW, u""},
        {u"", 0, NEW, u""},
    };
    for (int32_t tag : {CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16, CODEPAGE_UTF8}) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            KindText k = in_kind(c.text, tag);
            String& s = k.text;
            s.set_range(k.offsets[size_t(c.range_from)], s.byte_length());
            const uint32_t cursor = c.cursor == NEW ? NO_POSITION : k.offsets[size_t(c.cursor)];
            s.set_cursor(cursor, 1);
            s.select_word_at_cursor();
            // The expected word goes through the same encoder, so the bytes can be compared
            // directly in each unit kind.
            const KindText expected = in_kind(c.word, tag);
            EXPECT_EQ(range_bytes(s), bytes_of(expected.text))
                << "code page " << tag << ", case " << i;
            EXPECT_EQ(s.cursor(), cursor);
            if (std::u16string(c.word).empty()) {
                // Nothing but blanks: an empty range at the end of the text.
                EXPECT_EQ(s.range_start(), s.byte_length());
                EXPECT_EQ(s.range_end(), s.byte_length());
            }
        }
    }
}

TEST(StringChars, ToLower)
{
    String b = bytes("AbC\xC9");
    b.to_lower();
    EXPECT_EQ(bytes_of(b), "abc\xC9"); // 8-bit: ASCII letters only
    // The multiplication sign U+00D7 sits among the capital letters but has no lower case. Adding
    // 0x20 to it as for 0xC9 would turn it into the division sign, U+00F7.
    String w(u"\u00c9COLE \u00d7");
    w.to_lower();
    EXPECT_EQ(units_of(w), u"\u00e9cole \u00d7");
}

TEST(StringNumbers, ParseTableWithOverflow)
{
    struct Case {
        const char* text;
        uint32_t base;
        bool is_signed;
        // 64 bits hold the results of both parsers, from -2147483648 up to 4294967295, in one
        // column.
        int64_t expected;
        int32_t error;
    };
    // A value out of range gives the nearest limit plus an error: 4294967296 becomes 4294967295,
    // and -2147483649 becomes -2147483648. Empty text and a lone sign give 0 without an error, so
    // a caller cannot tell them from "0" by the result.
    const Case cases[] = {
        {"123", 10, false, 123, 0},
        {"ff", 16, false, 255, 0},
        {"FF", 16, false, 255, 0},
        {"", 10, false, 0, 0},
        {"4294967295", 10, false, 4294967295ll, 0},
        {"4294967296", 10, false, 4294967295ll, ERR_POSITION}, // saturates
        {"99999999999999999999", 10, false, 4294967295ll, ERR_POSITION},
        {"FFFFFFFFF", 16, false, 4294967295ll, ERR_POSITION},
        {"-42", 10, true, -42, 0},
        {"+7", 10, true, 7, 0},
        {"2147483647", 10, true, 2147483647ll, 0},
        {"-2147483648", 10, true, -2147483648ll, 0},
        {"2147483648", 10, true, 2147483647ll, ERR_POSITION},
        {"-2147483649", 10, true, -2147483648ll, ERR_POSITION},
        {"-", 10, true, 0, 0},
    };
    for (const Case& c : cases) {
        // Each row needs a new text because the parser records its error in the text it reads.
        String s = bytes(c.text);
        int64_t got
            = c.is_signed ? int64_t(s.parse_int(c.base)) : int64_t(s.parse_unsigned(c.base));
        EXPECT_EQ(got, c.expected) << c.text;
        EXPECT_EQ(s.error(), c.error) << c.text;
    }
    String ranged = bytes("x12y");
    // Only "12" is parsed. The letters on both sides lie outside the range and neither stop the
    // parser nor cause an error.
    ranged.set_range(1, 3);
    EXPECT_EQ(ranged.parse_unsigned(10), 12u);
    EXPECT_EQ(String(u"31").parse_int(10), 31);
}
