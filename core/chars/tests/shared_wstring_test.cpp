// SharedWString: sharing and copy on write, windows, comparison, searches,
// copies out, number parsing and formatting, edits, percent coding,
// argument substitution, the pool, out-of-memory behaviour, and the
// conversions to and from UTF-16 units.
#include "core/chars/shared_wstring.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text/string.h"

namespace quil {
namespace {

// A value without buffer has a null chars(), which std::u16string must not be built from, so it
// maps to the empty string here. The explicit length keeps zero units inside a value visible to
// the comparisons.
std::u16string text(const SharedWString& s)
{
    return s.chars() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

SharedWString make(const std::u16string& s)
{
    // The length is passed along, so inputs with embedded zeros arrive whole instead of ending at
    // the first zero.
    return SharedWString(s.data(), uint32_t(s.size()));
}

// Makes every allocation after the first n fail while it lives.
struct AllocationLimit {
    // The limit is static, so it applies to every SharedWString, not to one value. The destructor
    // sets -1 rather than the previous limit, so guards must not be nested: the end of the inner
    // one would also lift the outer limit.
    explicit AllocationLimit(int32_t n) { SharedWString::set_allocation_limit_for_testing(n); }
    ~AllocationLimit() { SharedWString::set_allocation_limit_for_testing(-1); }
};

// ---- construction and sharing ----

TEST(SharedWStringLife, Construction)
{
    SharedWString empty;
    EXPECT_EQ(empty.buffer(), nullptr);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.chars(), nullptr);

    // A null pointer and a zero-length text both end as a value without buffer, the same state as
    // default construction. The cast selects the pointer constructor.
    EXPECT_EQ(SharedWString(static_cast<const char16_t*>(nullptr)).buffer(), nullptr);
    EXPECT_EQ(SharedWString(u"").buffer(), nullptr);

    SharedWString abc(u"abc");
    EXPECT_EQ(text(abc), u"abc");
    ASSERT_NE(abc.buffer(), nullptr);
    EXPECT_EQ(abc.buffer()->references, 1);
    EXPECT_EQ(abc.buffer()->owns, 1);
    EXPECT_TRUE(abc.is_sole_owner());

    // With a count, reading stops after that many units and not at the terminator.
    EXPECT_EQ(text(SharedWString(u"abcdef", 2)), u"ab");

    // Each byte is one unit of the same value (no sign extension).
    SharedWString bytes = SharedWString::from_bytes("\xE9\x41\x00\x80", 4);
    // The third byte is zero, so the count and not a terminator decides how much is read. If a
    // signed char were widened directly, 0xE9 would become 0xFFE9 and 0x80 would become 0xFF80.
    EXPECT_EQ(text(bytes), (std::u16string {0x00E9, 0x41, 0x00, 0x80}));
    EXPECT_EQ(SharedWString::from_bytes(nullptr, 3).buffer(), nullptr);
}

TEST(SharedWStringLife, CopiesShareTheBuffer)
{
    SharedWString a(u"hello");
    const char16_t* chars = a.chars();
    SharedWString b(a);
    SharedWString c;
    c = a;
    EXPECT_TRUE(a.same_buffer(b));
    EXPECT_TRUE(a.same_buffer(c));
    EXPECT_EQ(c.chars(), chars); // no characters copied
    // One reference each for a, b and c. The count is what later decides whether a write may
    // happen in place.
    EXPECT_EQ(a.buffer()->references, 3);
    EXPECT_FALSE(a.is_sole_owner());
    b.release();
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(a.buffer()->references, 2);
    b.release(); // nothing left to drop
    EXPECT_EQ(a.buffer()->references, 2);

    c = c; // self-assignment changes nothing
    EXPECT_EQ(a.buffer()->references, 2);

    // Assigning a window of one's own buffer keeps the buffer alive.
    SharedWString tail;
    // The buffer now has three holders: a, c and tail. Assigning tail to a drops one reference and
    // takes one on the same buffer, so the count stays at three until c lets go.
    tail.assign_tail(a, 2);
    a = tail;
    c.release();
    EXPECT_EQ(text(a), u"llo");
    EXPECT_EQ(a.buffer()->references, 2);

    // A move hands over the reference instead of adding one, and the source is left without
    // buffer.
    SharedWString moved(std::move(a));
    EXPECT_EQ(a.buffer(), nullptr);
    EXPECT_EQ(text(moved), u"llo");
}

// Every write through one copy leaves every other copy as it was, whether the
// writer is the original, a copy or a window sharing the buffer.
TEST(SharedWStringLife, CopyOnWriteNeverChangesAnotherCopy)
{
    // op reports success as the write methods do, so a write that failed can't pass for one that
    // left the other copies alone.
    struct Write {
        const char* name;
        std::function<bool(SharedWString&)> op;
    };
    // Each entry has to really change both "aBc d" and its window "Bc ". An operation with nothing
    // to do may leave the buffer shared, and the ownership check at the end of the loop would then
    // fail.
    const Write writes[] = {
        {"append", [](SharedWString& s) { return s.append(SharedWString(u"xyz")); }},
        {"append_chars", [](SharedWString& s) { return s.append_chars(u"xy", 2); }},
        {"append_fill", [](SharedWString& s) { return s.append_fill(u'z', 3); }},
        {"append_unsigned", [](SharedWString& s) { return s.append_unsigned(42); }},
        {"append_int", [](SharedWString& s) { return s.append_int(-42); }},
        {"insert_chars", [](SharedWString& s) { return s.insert_chars(u"!!", 2, 1); }},
        {"erase middle", [](SharedWString& s) { return s.erase(1, 1); }},
        {"remove_char", [](SharedWString& s) { return s.remove_char(u'B'); }},
        {"replace_char", [](SharedWString& s) { return s.replace_char(u'B', u'q'); }},
        {"to_lower", [](SharedWString& s) { return s.to_lower(); }},
        {"url_code", [](SharedWString& s) { return s.url_code(true, true); }},
        {"write_span",
            [](SharedWString& s) {
                // write_span takes a start and a count and points p at the value's own units. The
                // detaching must therefore happen inside the call, since the plain stores through
                // p can't trigger it.
                char16_t* p = nullptr;
                if (!s.write_span(p, 0, 2))
                    return false;
                p[0] = u'#';
                p[1] = u'#';
                return true;
            }},
        {"make_unique", [](SharedWString& s) { return s.make_unique(); }},
    };
    for (const Write& w : writes) {
        for (int writer = 0; writer < 3; ++writer) {
            // The three values are built anew for each writer, because the operation alters its
            // target and changes who shares the buffer.
            SharedWString original(u"aBc d");
            SharedWString copy(original);
            SharedWString window;
            window.assign_substring(original, 1, 3); // "Bc "
            SharedWString* target = writer == 0 ? &original : writer == 1 ? &copy : &window;
            // The snapshots are std::u16string copies with their own storage, so a stray write
            // into the shared buffer can't alter them as well.
            std::u16string before[3] = {text(original), text(copy), text(window)};
            ASSERT_TRUE(w.op(*target)) << w.name;
            SharedWString* all[3] = {&original, &copy, &window};
            for (int other = 0; other < 3; ++other) {
                if (other != writer) {
                    EXPECT_EQ(text(*all[other]), before[other]) << w.name << " by " << writer;
                }
            }
            // Before the write the buffer had three holders. The writer must have moved to a
            // buffer of its own, leaving the old one to the other two.
            EXPECT_TRUE(target->is_sole_owner()) << w.name;
            EXPECT_EQ(target->buffer()->owns, 1) << w.name;
        }
    }
}

TEST(SharedWStringLife, AppendToCopyMakesItPrivate)
{
    SharedWString a(u"abc");
    SharedWString b = a;
    EXPECT_EQ(a.buffer()->references, 2);
    ASSERT_TRUE(b.append_chars(u"d", 1));
    EXPECT_EQ(text(a), u"abc");
    EXPECT_EQ(text(b), u"abcd");
    EXPECT_FALSE(a.same_buffer(b));
    // Detaching b also has to give back its reference on the old buffer. If the count stayed at 2,
    // a would go on copying on writes with nobody left to protect.
    EXPECT_EQ(a.buffer()->references, 1);
    EXPECT_EQ(b.buffer()->references, 1);
}

TEST(SharedWStringLife, ExternalCharactersAreCopiedOnFirstWrite)
{
    char16_t external[] = {u'x', u'y', u'z'};
    {
        SharedWString s;
        ASSERT_TRUE(s.attach_external(external, 3));
        // Attaching copies no characters: the value points straight at the array. Only the small
        // buffer record is allocated, marked by owns 0 and capacity 0.
        EXPECT_EQ(s.chars(), external);
        EXPECT_EQ(s.buffer()->owns, 0);
        EXPECT_EQ(s.buffer()->capacity, 0u);
        EXPECT_TRUE(s.is_sole_owner());
        SharedWString copy(s);
        // Even a sole owner of wrapped characters must not write into them.
        copy.release();
        // The middle unit is erased on purpose. Closing the gap means moving 'z' down, which is a
        // real write, whereas an erase at either end would just narrow the window and leave the
        // value on the external array.
        ASSERT_TRUE(s.erase(1, 1));
        EXPECT_EQ(text(s), u"xz");
        EXPECT_NE(s.chars(), external);
        EXPECT_EQ(s.buffer()->owns, 1);

        SharedWString t;
        // A second wrapper gets its own record for the same array, so replace_char meets
        // characters it doesn't own even though no other value shares the record.
        ASSERT_TRUE(t.attach_external(external, 3));
        ASSERT_TRUE(t.replace_char(u'y', u'Y'));
        EXPECT_EQ(text(t), u"xYz");
    } // releasing never frees the external array (ASan would report it)
    EXPECT_EQ(std::u16string(external, 3), u"xyz");
}

TEST(SharedWStringLife, SetEmptyKeepsTheBuffer)
{
    SharedWString s(u"abc");
    const SharedWBuffer* b = s.buffer();
    // set_empty and release leave different states: both give length 0, but after release buffer()
    // is null. Code that wants to know whether a value has text must look at the length, not the
    // buffer.
    s.set_empty();
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.buffer(), b);
}

// ---- windows ----

TEST(SharedWStringWindows, Assignments)
{
    // The number means different things per method: for assign_tail it is a start index, for
    // assign_left and assign_right a length. assign_between takes its two bounds in either order
    // and leaves out the higher one, so 5 and 2 select units 2, 3 and 4, "cde".
    const SharedWString src(u"abcdef");
    const struct {
        const char* name;
        std::function<void(SharedWString&)> op;
        std::u16string expect;
    } cases[] = {
        {"substring", [&](SharedWString& s) { s.assign_substring(src, 1, 3); }, u"bcd"},
        {"tail", [&](SharedWString& s) { s.assign_tail(src, 4); }, u"ef"},
        {"left", [&](SharedWString& s) { s.assign_left(src, 2); }, u"ab"},
        {"right", [&](SharedWString& s) { s.assign_right(src, 2); }, u"ef"},
        {"between", [&](SharedWString& s) { s.assign_between(src, 5, 2); }, u"cde"},
        // windows reaching past the other value are cut at its end
        {"substring past end", [&](SharedWString& s) { s.assign_substring(src, 4, 100); }, u"ef"},
        {"substring beyond", [&](SharedWString& s) { s.assign_substring(src, 10, 2); }, u""},
        {"right too long", [&](SharedWString& s) { s.assign_right(src, 9); }, u"abcdef"},
    };
    for (const auto& k : cases) {
        // Starting from "old" shows that the previous content is replaced and its buffer let go.
        SharedWString s(u"old");
        k.op(s);
        EXPECT_EQ(text(s), k.expect) << k.name;
        // Sharing is checked for non-empty results alone, because an empty window has no need to
        // hold the source's buffer.
        if (!k.expect.empty()) {
            EXPECT_TRUE(s.same_buffer(src)) << k.name;
        }
    }
    EXPECT_EQ(text(src), u"abcdef");
}

TEST(SharedWStringWindows, SubstringOfCountZeroReleases)
{
    SharedWString a(u"abc");
    SharedWString b(a);
    EXPECT_EQ(a.buffer()->references, 2);
    // An empty window gives up the buffer instead of pinning the source's characters for nothing,
    // so the count on a falls back to 1.
    b.assign_substring(a, 1, 0);
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(a.buffer()->references, 1);
}

TEST(SharedWStringWindows, SubstringOfItself)
{
    SharedWString a(u"abcdef");
    // Source and target are the same object. Dropping the old reference before taking the new one
    // would free the buffer while it is still being read; a count left at 2 would mean a leaked
    // reference.
    a.assign_substring(a, 2, 3);
    EXPECT_EQ(text(a), u"cde");
    EXPECT_EQ(a.buffer()->references, 1);
}

TEST(SharedWStringWindows, EraseAtTheEndsMovesOnlyTheWindow)
{
    SharedWString a(u"abcdef");
    SharedWString b(a);
    ASSERT_TRUE(b.erase(4, 2)); // at the end
    EXPECT_TRUE(b.same_buffer(a));
    ASSERT_TRUE(b.erase(0, 1)); // at the start
    EXPECT_TRUE(b.same_buffer(a));
    EXPECT_EQ(text(b), u"bcd");
    // At this point b is the window "bcd" on a's buffer. Removing 'c' means moving 'd' over it,
    // which a would see, so the two units that remain go to a new buffer.
    ASSERT_TRUE(b.erase(1, 1)); // in the middle of a shared value: new buffer
    EXPECT_FALSE(b.same_buffer(a));
    EXPECT_EQ(text(b), u"bd");
    EXPECT_EQ(text(a), u"abcdef");

    const SharedWBuffer* own = a.buffer();
    // Since b has moved away, a is the sole holder again and may close the gap within its own
    // buffer.
    ASSERT_TRUE(a.erase(2, 2)); // sole owner: in place
    EXPECT_EQ(a.buffer(), own);
    EXPECT_EQ(text(a), u"abef");
    ASSERT_TRUE(a.erase(3, 10)); // count cut at the end
    EXPECT_EQ(text(a), u"abe");
    // A start past the end, here 9 in a value of 3 units, counts as success with nothing to do and
    // not as an error.
    ASSERT_TRUE(a.erase(9, 1));
    EXPECT_EQ(text(a), u"abe");
}

TEST(SharedWStringWindows, Trim)
{
    // The two flags work independently, one per end, and blanks between characters stay. A value
    // of nothing but blanks must end empty without the two ends crossing. U+3000, the ideographic
    // space, is not treated as a blank.
    const struct {
        std::u16string in;
        bool left, right;
        std::u16string out;
    } cases[] = {
        {u" \t a b \r\n", true, true, u"a b"}, {u" \t a b \r\n", true, false, u"a b \r\n"},
        {u" \t a b \r\n", false, true, u" \t a b"}, {u" \n\t ", true, true, u""},
        {u"x", true, true, u"x"}, {u"\x3000x", true, true, u"\x3000x"}, // only the four blanks
    };
    for (const auto& k : cases) {
        SharedWString s = make(k.in);
        s.trim(k.left, k.right);
        EXPECT_EQ(text(s), k.out);
    }
    // Without a buffer there are no characters to look at, so trim has to cope with a null
    // chars().
    SharedWString none;
    none.trim(true, true);
    EXPECT_EQ(none.length(), 0u);
}

// ---- reading ----

TEST(SharedWStringRead, CompareChars)
{
    // The result is exactly -1, 0 or 1. With prefix set, a value that starts with the given text
    // is equal: "abc" against "ab" gives 0. A value that ends too early is still less: "ab"
    // against "abc" gives -1 either way. For 0xFFFF, a signed comparison would turn the order
    // round.
    const struct {
        std::u16string value, given;
        bool prefix;
        int result;
    } cases[] = {
        {u"abc", u"abc", false, 0}, {u"abc", u"abd", false, -1}, {u"abd", u"abc", false, 1},
        {u"ab", u"abc", false, -1}, {u"ab", u"abc", true, -1}, {u"abc", u"ab", false, 1},
        {u"abc", u"ab", true, 0}, {u"", u"", false, 0}, {u"", u"a", true, -1},
        {u"a", u"", false, 1}, {u"a", u"", true, 0},
        {u"\xFFFF", u"a", false, 1}, // units compare unsigned
        {u"B", u"a", false, -1}, // case counts
    };
    for (const auto& k : cases) {
        SharedWString v = make(k.value);
        EXPECT_EQ(v.compare_chars(k.given.data(), uint32_t(k.given.size()), k.prefix), k.result)
            << std::string(k.value.begin(), k.value.end()) << " vs "
            << std::string(k.given.begin(), k.given.end());
        // compare must agree with compare_chars on each case, so a change to one has to keep the
        // other in step.
        EXPECT_EQ(v.compare(make(k.given), k.prefix), k.result);
    }
}

TEST(SharedWStringRead, CharacterSearchComparesAllSixteenBits)
{
    // U+2022 has the low byte of '"': it must never match it.
    SharedWString s(u"a\x2022"
                    u"b\"c\x2022\"");
    uint32_t index = 99;
    EXPECT_TRUE(s.find_char(u'"', index));
    EXPECT_EQ(index, 3u);
    EXPECT_TRUE(s.find_char(0x2022, index));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(s.count_char(u'"'), 2u);
    EXPECT_EQ(s.count_char(0x2022), 2u);
    EXPECT_EQ(s.index_of_char(u'"', 0, 3), 3u); // absent in [0, 3): to
    SharedWString bullets(u"\x2022\x2122\x2022");
    EXPECT_FALSE(bullets.find_char(u'"', index));
    // When nothing is found the index returned is the end of the searched range, here the length
    // 3. A search that looked at low bytes would stop at index 0, where 0x2022 ends in 0x22.
    EXPECT_EQ(bullets.index_of_char(u'"'), 3u);
    EXPECT_EQ(bullets.count_char(u'"'), 0u);
    EXPECT_EQ(bullets.count_char(u'"', 0, 2), 0u);

    // The range runs from from up to but not including to. A negative to, or one past the end,
    // means the end of the value: 'c' at index 4 is missed with to 4 and found with to 5. A from
    // beyond the end finds nothing and yields the length, 7.
    const struct {
        char16_t c;
        uint32_t from;
        int32_t to;
        bool found;
        uint32_t index;
    } cases[] = {
        {u'c', 0, -1, true, 4},
        {u'c', 5, -1, false, 7},
        {u'c', 0, 4, false, 4},
        {u'c', 4, 5, true, 4},
        {u'a', 1, -1, false, 7},
        {u'z', 0, -1, false, 7},
        {u'"', 4, 100, true, 6},
        {u'a', 9, -1, false, 7},
    };
    for (const auto& k : cases) {
        uint32_t i = 1234;
        EXPECT_EQ(s.find_char(k.c, i, k.from, k.to), k.found) << char(k.c) << k.from;
        EXPECT_EQ(s.index_of_char(k.c, k.from, k.to), k.index) << char(k.c) << k.from;
        // What find_char leaves in the index after a failed search is not pinned down here, so
        // callers should look at the result first.
        if (k.found) {
            EXPECT_EQ(i, k.index);
        }
    }
}

TEST(SharedWStringRead, Find)
{
    // Not found is reported as the length of the searched text, so "worlds" in "hello world" gives
    // 11, and a start past the end gives the length too. In "aab" the try at 0 fails on its second
    // unit, and the search must resume at 1, not after the units already compared.
    const struct {
        std::u16string hay, needle;
        uint32_t from, result;
    } cases[] = {
        {u"hello world", u"o", 0, 4},
        {u"hello world", u"o", 5, 7},
        {u"hello world", u"world", 0, 6},
        {u"hello world", u"worlds", 0, 11},
        {u"abc", u"x", 0, 3},
        {u"abc", u"c", 3, 3},
        {u"abc", u"c", 9, 3},
        {u"aab", u"ab", 0, 1},
        {u"\x2022", u"\"", 0, 1},
    };
    for (const auto& k : cases)
        EXPECT_EQ(make(k.hay).find(make(k.needle), k.from), k.result);
    SharedWString none;
    // An empty needle is found at the start. In an empty value, 0 is also its length, so a result
    // of 0 there does not tell a match from a miss.
    EXPECT_EQ(SharedWString(u"abc").find(none), 0u);
    EXPECT_EQ(none.find(SharedWString(u"abc")), 0u);
}

TEST(SharedWStringRead, CopyTo)
{
    const SharedWString s(u"abcdef");
    // size is the whole room in the target, terminator included. Six units need 7 slots when
    // terminated: with 6 slots, five units and a zero are written and the result is false, meaning
    // the text was cut. With size 0 nothing is written, not even the terminator.
    const struct {
        uint32_t size;
        bool terminate;
        bool result;
        std::u16string written; // then untouched slots keep '*'
    } cases[] = {
        {4, true, false, std::u16string(u"abc\0", 4)},
        {6, true, false, std::u16string(u"abcde\0", 6)},
        {7, true, true, std::u16string(u"abcdef\0", 7)},
        {6, false, true, u"abcdef"},
        {4, false, false, u"abcd"},
        {0, true, false, u""},
        {0, false, false, u""},
    };
    for (const auto& k : cases) {
        char16_t wide[8];
        char narrow[8];
        // The filler shows any store beyond k.size, since the comparison below covers all eight
        // slots and not just the ones that should have been written.
        std::fill(wide, wide + 8, u'*');
        std::fill(narrow, narrow + 8, '*');
        EXPECT_EQ(s.copy_to(wide, k.size, k.terminate), k.result) << k.size;
        EXPECT_EQ(s.copy_to_narrow(narrow, k.size, k.terminate), k.result) << k.size;
        std::u16string expect = k.written + std::u16string(8 - k.written.size(), u'*');
        EXPECT_EQ(std::u16string(wide, 8), expect) << k.size;
        EXPECT_EQ(std::u16string(narrow, narrow + 8), expect) << k.size;
    }
    // Narrow copies keep the low byte of each unit.
    char narrow[3];
    // U+2022 becomes 0x22 and the copy still counts as complete: the result tells whether the
    // units fitted, not whether they survived the narrowing.
    EXPECT_TRUE(SharedWString(u"\x00E9\x2022").copy_to_narrow(narrow, 3, true));
    EXPECT_EQ(std::string(narrow, 3), std::string("\xE9\x22\0", 3));
}

TEST(SharedWStringRead, DupChars)
{
    SharedWString s(u"ab");
    // The caller owns the array and must free it with delete[]. The flag asks for a terminating
    // zero after the units, which is why three units may be read from a text of two.
    char16_t* t = s.dup_chars(true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t, 3), std::u16string(u"ab\0", 3));
    delete[] t;
    // A value without characters still yields a non-null array, which also needs delete[]. That
    // leaves null free to signal that the allocation failed.
    char16_t* u = SharedWString().dup_chars(false);
    EXPECT_NE(u, nullptr);
    delete[] u;
}

TEST(SharedWStringRead, ParseUnsigned)
{
    // The limit is on the value, not on the number of digits: many leading zeros are fine, while
    // 4294967296 is one too much. 4294967300 would wrap to 4, so a wrap has to be noticed as it
    // happens. A digit must be below the base, so "2" fails in base 2. Letters count in either
    // case, giving 35 * 36 + 35 = 1295 for "zz".
    const struct {
        std::u16string in;
        uint32_t base;
        bool ok;
        uint32_t value;
    } cases[] = {
        {u"0", 10, true, 0},
        {u"4294967295", 10, true, 4294967295u},
        {u"4294967296", 10, false, 0}, // wraps past 32 bits: rejected
        {u"4294967300", 10, false, 0},
        {u"42949672950", 10, false, 0},
        {u"10a", 10, false, 0},
        {u"", 10, false, 0},
        {u" 1", 10, false, 0},
        {u"ff", 16, true, 255},
        {u"FFFFFFFF", 16, true, 0xFFFFFFFF},
        {u"100000000", 16, false, 0},
        {u"11111111111111111111111111111111", 2, true, 0xFFFFFFFF},
        {u"111111111111111111111111111111111", 2, false, 0},
        {u"2", 2, false, 0},
        {u"37777777777", 8, true, 0xFFFFFFFF},
        {u"40000000000", 8, false, 0},
        {u"zz", 36, true, 1295},
        {u"1z141z3", 36, true, 4294967295u},
        {u"1z141z4", 36, false, 0}, // passes the limit, then wraps: rejected
        {u"12", 0, false, 0},
        {u"000000000000000000000000000000007", 10, true, 7},
    };
    for (const auto& k : cases) {
        // 77 is a marker: a failed parse must leave the output argument as it was, with no partial
        // number stored.
        uint32_t v = 77;
        EXPECT_EQ(make(k.in).parse_unsigned(k.base, v), k.ok)
            << std::string(k.in.begin(), k.in.end()) << " base " << k.base;
        if (k.ok)
            EXPECT_EQ(v, k.value);
        else
            EXPECT_EQ(v, 77u);
    }
}

TEST(SharedWStringRead, ParseInt)
{
    // Blanks are accepted between a sign and the digits, but not before a number or after it. The
    // magnitude is held to INT_MAX for both signs, so -2147483648 is refused although it fits in
    // int32_t. The text that append_int writes for INT_MIN therefore does not read back through
    // parse_int.
    const struct {
        std::u16string in;
        uint32_t base;
        bool ok;
        int32_t value;
    } cases[] = {
        {u"- 12", 10, true, -12},
        {u"-12", 10, true, -12},
        {u"+\t\r\n 7", 10, true, 7},
        {u" 12", 10, false, 0},
        {u"12 ", 10, false, 0},
        {u"2147483647", 10, true, INT_MAX},
        {u"2147483648", 10, false, 0},
        {u"-2147483647", 10, true, -INT_MAX},
        {u"-2147483648", 10, false, 0},
        {u"-", 10, false, 0},
        {u"+ ", 10, false, 0},
        {u"", 10, false, 0},
        {u"-ff", 16, true, -255},
        {u"--1", 10, false, 0},
    };
    for (const auto& k : cases) {
        int32_t v = 77;
        EXPECT_EQ(make(k.in).parse_int(k.base, v), k.ok) << std::string(k.in.begin(), k.in.end());
        EXPECT_EQ(v, k.ok ? k.value : 77);
    }
}

TEST(SharedWStringRead, StringConversions)
{
    String out;
    ASSERT_TRUE(SharedWString(u"h\x00E9llo").to_string(out));
    EXPECT_EQ(out.code_page(), CODEPAGE_UTF16);
    // Five units of two bytes each make 10. The length is in bytes, while wide_data() is read by
    // units.
    EXPECT_EQ(out.byte_length(), 10u);
    EXPECT_EQ(std::u16string(out.wide_data(), 5), u"h\x00E9llo");

    // The same out is used again, so converting an empty value has to clear the ten bytes from
    // before.
    EXPECT_TRUE(SharedWString().to_string(out));
    EXPECT_EQ(out.byte_length(), 0u);

    SharedWString w(u"old");
    ASSERT_TRUE(w.assign_string(String(u"new \x2022")));
    EXPECT_EQ(text(w), u"new \x2022");
    EXPECT_TRUE(w.is_sole_owner());

    // Decoding follows the code page of the String: the two UTF-8 bytes C3 A9 become the single
    // unit U+00E9, and below the one byte E9 in Windows-1252 gives that same unit.
    ASSERT_TRUE(w.assign_string(String("h\xC3\xA9", CODEPAGE_UTF8)));
    EXPECT_EQ(text(w), u"h\x00E9");
    ASSERT_TRUE(w.assign_string(String("caf\xE9", CODEPAGE_WINDOWS_1252)));
    EXPECT_EQ(text(w), u"caf\x00E9");

    // A text without unit kind cannot be converted: the value stays.
    String raw;
    raw.set_raw("ab", 2, UNIT_NONE, CODEPAGE_UNKNOWN);
    EXPECT_FALSE(w.assign_string(raw));
    EXPECT_EQ(text(w), u"caf\x00E9");

    SharedWString shared(w);
    // An empty String empties w alone. The second holder keeps the text, so the units must not be
    // cleared in the shared buffer.
    ASSERT_TRUE(w.assign_string(String()));
    EXPECT_EQ(w.length(), 0u);
    EXPECT_EQ(text(shared), u"caf\x00E9");
}

// ---- writing ----

TEST(SharedWStringWrite, Appends)
{
    // Several cases pass the value itself, or a pointer into its characters, as the source.
    // Growing may replace the array, so the source units must outlive that move. Inserting "abc"
    // into itself at 1 must give "a" + "abc" + "bc", read from the text as it was before the tail
    // shifted. An insert position past the end acts as an append.
    const struct {
        const char* name;
        std::function<bool(SharedWString&)> op;
        std::u16string expect;
    } cases[] = {
        {"append", [](SharedWString& s) { return s.append(SharedWString(u"xy")); }, u"abcxy"},
        {"append empty", [](SharedWString& s) { return s.append(SharedWString()); }, u"abc"},
        {"append self", [](SharedWString& s) { return s.append(s); }, u"abcabc"},
        {"append part",
            [](SharedWString& s) { return s.append_part(SharedWString(u"wxyz"), 1, 2); }, u"abcxy"},
        {"append part cut",
            [](SharedWString& s) { return s.append_part(SharedWString(u"wxyz"), 3, 9); }, u"abcz"},
        {"append own chars", [](SharedWString& s) { return s.append_chars(s.chars() + 1, 2); },
            u"abcbc"},
        {"append fill", [](SharedWString& s) { return s.append_fill(u'-', 3); }, u"abc---"},
        {"insert front", [](SharedWString& s) { return s.insert_chars(u"12", 2, 0); }, u"12abc"},
        {"insert middle", [](SharedWString& s) { return s.insert_chars(u"12", 2, 1); }, u"a12bc"},
        {"insert end", [](SharedWString& s) { return s.insert_chars(u"12", 2, 3); }, u"abc12"},
        {"insert past end", [](SharedWString& s) { return s.insert_chars(u"12", 2, 9); }, u"abc12"},
        {"insert own chars", [](SharedWString& s) { return s.insert_chars(s.chars(), 3, 1); },
            u"aabcbc"},
        {"remove char", [](SharedWString& s) { return s.remove_char(u'b'); }, u"ac"},
        {"remove absent", [](SharedWString& s) { return s.remove_char(u'q'); }, u"abc"},
        {"replace all", [](SharedWString& s) { return s.replace_char(u'b', u'B'); }, u"aBc"},
    };
    for (const auto& k : cases) {
        // Each case runs once with a sole owner and once with a second holder, because in-place
        // growth and copying to a new buffer have to give the same text.
        for (bool shared : {false, true}) {
            SharedWString s(u"abc");
            SharedWString other;
            if (shared)
                other = s;
            ASSERT_TRUE(k.op(s)) << k.name;
            EXPECT_EQ(text(s), k.expect) << k.name << (shared ? " shared" : "");
            if (shared) {
                EXPECT_EQ(text(other), u"abc") << k.name;
            }
        }
    }
}

TEST(SharedWStringWrite, AppendsToAValueWithoutBuffer)
{
    SharedWString s;
    ASSERT_TRUE(s.append_chars(u"ab", 2));
    EXPECT_EQ(text(s), u"ab");
    SharedWString t;
    // Appending nothing to a value without buffer must succeed without creating a buffer.
    ASSERT_TRUE(t.append(SharedWString()));
    EXPECT_EQ(t.buffer(), nullptr);
}

TEST(SharedWStringWrite, RepeatedAppendsGrowGeometrically)
{
    SharedWString s;
    std::u16string expect;
    // A changed chars() address is counted as a move to a new array. Growing by one unit at a time
    // could move up to 20000 times, whereas doubling from one unit passes 20000 after 15 steps, so
    // 40 leaves room for a gentler growth factor.
    int moves = 0;
    const char16_t* last = nullptr;
    for (int i = 0; i < 20000; ++i) {
        char16_t c = char16_t(u'a' + i % 26);
        ASSERT_TRUE(s.append_chars(&c, 1));
        expect.push_back(c);
        if (s.chars() != last) {
            ++moves;
            last = s.chars();
        }
    }
    EXPECT_EQ(text(s), expect);
    EXPECT_LT(moves, 40); // each unit is copied a bounded number of times
}

TEST(SharedWStringWrite, ReserveInPlaceAndCopy)
{
    SharedWString s(u"abc");
    // 3 units plus the 97 appended below make exactly 100, so the append has to fit without a
    // move.
    ASSERT_TRUE(s.reserve(100));
    const char16_t* p = s.chars();
    ASSERT_TRUE(s.append_fill(u'x', 97));
    EXPECT_EQ(s.chars(), p); // room was there
    EXPECT_EQ(s.length(), 100u);
    ASSERT_TRUE(s.reserve_chars(10)); // below the length: nothing
    EXPECT_EQ(s.chars(), p);

    SharedWString copy(s);
    // Here the contents don't change. make_unique just separates the two holders, after which
    // writes through one can't reach the other.
    ASSERT_TRUE(copy.make_unique());
    EXPECT_FALSE(copy.same_buffer(s));
    EXPECT_EQ(text(copy), text(s));

    // With no buffer there is nothing to reserve or separate. Both calls report success, and false
    // stays reserved for real failures.
    SharedWString empty;
    EXPECT_TRUE(empty.reserve(0));
    EXPECT_EQ(empty.buffer(), nullptr);
    EXPECT_TRUE(empty.make_unique());
}

TEST(SharedWStringWrite, ReplaceChar)
{
    // count limits the replacements from the left: -1 means no limit and 0 replaces nothing. Equal
    // characters or an absent one still count as success.
    const struct {
        char16_t from, to;
        int32_t count;
        std::u16string out;
    } cases[] = {
        {u'-', u'+', -1, u"a+b+c+"},
        {u'-', u'+', 1, u"a+b-c-"},
        {u'-', u'+', 2, u"a+b+c-"},
        {u'-', u'+', 0, u"a-b-c-"},
        {u'-', u'-', -1, u"a-b-c-"},
        {u'q', u'+', -1, u"a-b-c-"},
        {0x2D, 0x2022, -1,
            u"a\x2022"
            u"b\x2022"
            u"c\x2022"},
    };
    for (const auto& k : cases) {
        SharedWString s(u"a-b-c-");
        ASSERT_TRUE(s.replace_char(k.from, k.to, k.count));
        EXPECT_EQ(text(s), k.out);
    }
    SharedWString quotes(u"\x2022\"");
    // Comparing low bytes would remove the bullet as well, since 0x2022 ends in 0x22, the code of
    // the quote.
    ASSERT_TRUE(quotes.remove_char(u'"'));
    EXPECT_EQ(text(quotes), u"\x2022");
}

TEST(SharedWStringWrite, WriteSpan)
{
    SharedWString s;
    char16_t* p = nullptr;
    // A span past the end makes the value longer: start 2 and count 2 give length 4. The gap at 0
    // and 1 is filled with zeros, while the caller fills the span itself through p.
    ASSERT_TRUE(s.write_span(p, 2, 2));
    ASSERT_NE(p, nullptr);
    p[0] = u'x';
    p[1] = u'y';
    EXPECT_EQ(text(s), (std::u16string {0, 0, u'x', u'y'}));
    ASSERT_TRUE(s.write_span(p, 1, 1)); // inside: length stays
    *p = u'w';
    EXPECT_EQ(text(s), (std::u16string {0, u'w', u'x', u'y'}));
    // A span of no units succeeds and sets p to null, so success has to be read from the result
    // and not from the pointer.
    ASSERT_TRUE(s.write_span(p, 0, 0));
    EXPECT_EQ(p, nullptr);
}

TEST(SharedWStringWrite, Numbers)
{
    // Digits above 9 are written as capital letters. Base 2 gives the longest output, 32 digits
    // for the largest value, so any room set aside for digits must cover that. Base 3 is not a
    // power of two, so its digits can't be picked out as groups of bits.
    const struct {
        uint32_t value, base;
        std::u16string out;
    } cases[] = {
        {0, 10, u"0"},
        {255, 16, u"FF"},
        {4294967295u, 10, u"4294967295"},
        {5, 2, u"101"},
        {35, 36, u"Z"},
        {255, 8, u"377"},
        {4294967295u, 8, u"37777777777"},
        {4294967295u, 2, u"11111111111111111111111111111111"},
        {4294967295u, 3, u"102002022201221111210"},
    };
    for (const auto& k : cases) {
        SharedWString s(u">");
        ASSERT_TRUE(s.append_unsigned(k.value, k.base));
        EXPECT_EQ(text(s), u">" + k.out);
    }
    // A base needs at least two digits, and 0-9 with A-Z offers 36. Outside 2 to 36 the call must
    // fail before it has written anything.
    for (uint32_t bad : {0u, 1u, 37u}) {
        SharedWString s(u">");
        EXPECT_FALSE(s.append_unsigned(5, bad));
        EXPECT_EQ(text(s), u">");
    }
    // INT_MIN has no positive counterpart in int32_t, so its digits, 2147483648, must come from an
    // unsigned magnitude and not from negating the value.
    const struct {
        int32_t value;
        std::u16string out;
    } ints[] = {{0, u"0"}, {-12, u"-12"}, {INT_MAX, u"2147483647"}, {INT_MIN, u"-2147483648"}};
    for (const auto& k : ints) {
        SharedWString s;
        ASSERT_TRUE(s.append_int(k.value));
        EXPECT_EQ(text(s), k.out);
    }
}

TEST(SharedWStringWrite, ToLower)
{
    // Lowering goes beyond ASCII but does not cover all of Unicode: U+00C0 and U+0160 change,
    // while the Cyrillic capital U+0416 stays as it is.
    SharedWString s(u"\x00C0"
                    u"BC \x0160\x0416\x2022");
    SharedWString copy(s);
    ASSERT_TRUE(s.to_lower());
    EXPECT_EQ(text(s),
        u"\x00E0"
        u"bc \x0161\x0416\x2022");
    EXPECT_EQ(text(copy),
        u"\x00C0"
        u"BC \x0160\x0416\x2022");
}

TEST(SharedWStringWrite, UrlCode)
{
    // component decides about reserved characters. Encoding with it escapes '/', '$' and '&';
    // without it those stay, though ';' and '#' are still escaped. Decoding without it leaves %2F
    // and %3b as written, but %41 becomes A. Units above 0xFF pass through encoding unchanged. In
    // decoding, '+' becomes a space, and a '%' with fewer than two units after it is dropped.
    const struct {
        std::u16string in;
        bool encode, component;
        bool result;
        std::u16string out;
    } cases[] = {
        {u"a b/\x00E9", true, true, true, u"a%20b%2F%E9"},
        {u"a b/\x00E9", true, false, true, u"a%20b/%E9"},
        {u"-_.!~*'()09AZaz", true, true, true, u"-_.!~*'()09AZaz"},
        {u"$&+,/:=?@;#", true, false, true, u"$&+,/:=?@%3B%23"},
        {u"$&", true, true, true, u"%24%26"},
        {u"\x0416\n", true, true, true, u"\x0416%0A"},
        {u"a%2Fb+c", false, false, true, u"a%2Fb c"},
        {u"a%2Fb+c", false, true, true, u"a/b c"},
        {u"%41%3b%3B", false, false, true, u"A%3b%3B"},
        {u"%41%zz!", false, true, false, u"A%zz!"},
        {u"%zz", false, true, false, u"%zz"},
        {u"100%", false, true, true, u"100"},
        {u"ab%4", false, true, true, u"ab4"},
        {u"%e9%C3%A9", false, true, true, u"\x00E9\x00C3\x00A9"}, // one unit per number
        {u"plain", false, true, true, u"plain"},
    };
    for (const auto& k : cases) {
        SharedWString s = make(k.in);
        // false does not mean the value is untouched. For "%41%zz!" the first escape is decoded
        // before the bad one is met, and the rest is kept as it stands, giving "A%zz!".
        EXPECT_EQ(s.url_code(k.encode, k.component), k.result)
            << std::string(k.in.begin(), k.in.end());
        EXPECT_EQ(text(s), k.out) << std::string(k.in.begin(), k.in.end());
    }
    // Nothing to change: the buffer stays shared.
    SharedWString a(u"abc");
    SharedWString b(a);
    ASSERT_TRUE(b.url_code(true, true));
    EXPECT_TRUE(b.same_buffer(a));
}

TEST(SharedWStringWrite, FormatArgs)
{
    std::vector<SharedWString> ten;
    // Arguments A to J. Each value copies its unit, so the address of the loop variable may be
    // passed.
    for (char16_t c = u'A'; c <= u'J'; ++c)
        ten.emplace_back(&c, 1);
    SharedWString one[] = {SharedWString(u"A")};
    // %1 to %9 name the first nine arguments and %0 the tenth, so it gives J here. A number
    // without an argument vanishes, %% gives one percent sign, and a '%' before another character
    // or at the end is kept.
    const struct {
        std::u16string format;
        const SharedWString* args;
        uint32_t count;
        std::u16string out;
    } cases[] = {
        {u"x%1y%0z%%", ten.data(), 10, u"xAyJz%"},
        {u"x%2y", one, 1, u"xy"},
        {u"x%0y", one, 1, u"xy"},
        {u"%1%1", one, 1, u"AA"},
        {u"abc%", one, 1, u"abc%"},
        {u"a%qb", one, 1, u"a%qb"},
        {u"%9", ten.data(), 10, u"I"},
        {u"", one, 1, u""},
        {u"none", nullptr, 0, u"none"},
    };
    for (const auto& k : cases) {
        // The old text shows that the output is replaced and not appended to.
        SharedWString out(u"previous");
        ASSERT_TRUE(make(k.format).format_args(k.args, k.count, out));
        EXPECT_EQ(text(out), k.out) << std::string(k.format.begin(), k.format.end());
    }
    // The output may be the format itself.
    SharedWString f(u"<%1>");
    // The format is still being read while the result is built, so out may be replaced only once
    // the result is complete.
    ASSERT_TRUE(f.format_args(one, 1, f));
    EXPECT_EQ(text(f), u"<A>");
}

// ---- pool ----

TEST(SharedWStringPool, PacksShortValuesIntoOneBlock)
{
    SharedWStringPool pool;
    pool.set_block_size(1024);
    SharedWString a(u"ab");
    SharedWString b(u"cde");
    // Packing copies the units into the pool's block and turns the value into a window on it. "ab"
    // takes units 0 and 1 and "cde" units 2 to 4, which is where used() == 5 comes from.
    pool.pack(a, false);
    pool.pack(b, false);
    EXPECT_EQ(text(a), u"ab");
    EXPECT_EQ(text(b), u"cde");
    EXPECT_TRUE(a.same_buffer(b));
    EXPECT_EQ(b.chars(), a.chars() + 2);
    EXPECT_EQ(pool.used(), 5u);
    EXPECT_EQ(a.buffer()->capacity, 1024u);

    // Copying a again would bring used() to 7. Even a forced pack must notice that the value
    // already lies in the block.
    pool.pack(a, true); // already in the block
    EXPECT_EQ(pool.used(), 5u);

    // A longer value with its own buffer keeps it unless forced.
    SharedWString own(u"longer");
    const SharedWBuffer* own_buffer = own.buffer();
    pool.pack(own, false);
    EXPECT_EQ(own.buffer(), own_buffer);
    pool.pack(own, true);
    EXPECT_TRUE(own.same_buffer(a));
    EXPECT_EQ(text(own), u"longer");

    // A shared longer value is packed.
    SharedWString big(u"a long text from which a window is kept");
    SharedWString window;
    // The four units "long" keep the whole text of big alive. Once they are packed, that reference
    // is given back, and big becomes sole owner again.
    window.assign_substring(big, 2, 4);
    pool.pack(window, false);
    EXPECT_TRUE(window.same_buffer(a));
    EXPECT_EQ(text(window), u"long");
    EXPECT_TRUE(big.is_sole_owner());
}

TEST(SharedWStringPool, LongValuesBecomePrivate)
{
    SharedWStringPool pool;
    pool.set_block_size(1024);
    std::u16string long_text(2000, u'q');
    // The extra "tail" makes v a true window on a larger buffer. Its 2000 units don't fit a block
    // of 1024, so v gets a buffer of its own and the pool's block is not touched.
    SharedWString big = make(long_text + u"tail");
    SharedWString v;
    v.assign_substring(big, 0, 2000);
    pool.pack(v, false);
    EXPECT_FALSE(v.same_buffer(big));
    EXPECT_TRUE(v.is_sole_owner());
    EXPECT_EQ(text(v), long_text);
    EXPECT_EQ(pool.used(), 0u);
}

TEST(SharedWStringPool, FullBlockStartsAnotherAndOldValuesLive)
{
    SharedWStringPool pool;
    // A block of 8 holds two values of three units, so the ten values are spread over five blocks.
    // The pool moves on from a full block, and the earlier values stay readable through their own
    // references.
    pool.set_block_size(8);
    std::vector<SharedWString> values;
    for (int i = 0; i < 10; ++i) {
        char16_t t[3] = {char16_t(u'a' + i), char16_t(u'A' + i), u'!'};
        // t has no terminator, so the count of 3 is required.
        values.emplace_back(t, 3);
        pool.pack(values.back(), false);
    }
    for (int i = 0; i < 10; ++i) {
        char16_t t[3] = {char16_t(u'a' + i), char16_t(u'A' + i), u'!'};
        EXPECT_EQ(text(values[i]), std::u16string(t, 3));
    }
    EXPECT_TRUE(values[0].same_buffer(values[1]));
    EXPECT_FALSE(values[1].same_buffer(values[2])); // 3 + 3 + 3 > 8
    pool.set_block_size(16); // releases the block; packed values keep it
    EXPECT_EQ(text(values[9]), u"jJ!");
    EXPECT_EQ(pool.used(), 0u);
}

// ---- out of memory ----

TEST(SharedWStringMemory, FailedWritesLeaveTheValueAsItWas)
{
    // Built under a limit, this value would come out empty, and appending an empty value succeeds
    // without memory, so the failure would not be seen.
    const SharedWString xyz(u"xyz"); // made before any limit is set
    const struct {
        const char* name;
        std::function<bool(SharedWString&)> op;
    } writes[] = {
        {"append", [&](SharedWString& s) { return s.append(xyz); }},
        {"append_fill", [](SharedWString& s) { return s.append_fill(u'z', 3); }},
        {"insert", [](SharedWString& s) { return s.insert_chars(u"!!", 2, 1); }},
        {"erase", [](SharedWString& s) { return s.erase(1, 1); }},
        {"remove_char", [](SharedWString& s) { return s.remove_char(u'B'); }},
        {"replace_char", [](SharedWString& s) { return s.replace_char(u'B', u'q'); }},
        {"to_lower", [](SharedWString& s) { return s.to_lower(); }},
        {"url_code", [](SharedWString& s) { return s.url_code(true, true); }},
        {"reserve", [](SharedWString& s) { return s.reserve(50); }},
        {"append_unsigned", [](SharedWString& s) { return s.append_unsigned(7); }},
    };
    for (const auto& w : writes) {
        for (int32_t limit : {0, 1}) {
            SharedWString s(u"aB c");
            // The second holder is what makes these writes allocate: a sole owner could do several
            // of them, such as to_lower, in place.
            SharedWString copy(s);
            const SharedWBuffer* b = s.buffer();
            bool result;
            {
                AllocationLimit guard(limit); // 1: the array succeeds, the record fails
                result = w.op(s);
            }
            EXPECT_FALSE(result) << w.name << " " << limit;
            EXPECT_EQ(text(s), u"aB c") << w.name;
            EXPECT_EQ(s.buffer(), b) << w.name;
            // A count of 2 shows that the failed write neither dropped the value's own reference
            // nor kept an extra one.
            EXPECT_EQ(b->references, 2) << w.name;
            EXPECT_EQ(text(copy), u"aB c") << w.name;
        }
    }
}

TEST(SharedWStringMemory, FailuresOfConstructionAndHelpers)
{
    const SharedWString format(u"%1");
    SharedWString out(u"old");
    AllocationLimit guard(0);
    // A constructor has no result to report failure with, so it leaves a value without buffer. For
    // non-empty text, a null buffer() is how the caller can tell.
    SharedWString s(u"abc");
    EXPECT_EQ(s.buffer(), nullptr);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(format.dup_chars(true), nullptr);
    char16_t ext[] = {u'x'};
    SharedWString e;
    // The characters are not copied, but the buffer record still has to be allocated, so attaching
    // can fail too.
    EXPECT_FALSE(e.attach_external(ext, 1));
    EXPECT_EQ(e.buffer(), nullptr);
    EXPECT_FALSE(format.format_args(nullptr, 0, out));
    EXPECT_EQ(text(out), u"old");
}

TEST(SharedWStringMemory, MakeUniqueReleasesOnFailure)
{
    SharedWString a(u"abc");
    SharedWString b(a);
    {
        AllocationLimit guard(0);
        // make_unique is the exception among the writes: on failure it lets go of the text instead
        // of keeping the shared one. The value is never left sharing a buffer that its caller may
        // take for private, but a caller who needs the text must hold another copy.
        EXPECT_FALSE(b.make_unique());
    }
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(a.buffer()->references, 1);
}

TEST(SharedWStringMemory, PoolWithoutMemory)
{
    SharedWStringPool pool;
    pool.set_block_size(64);
    SharedWString a(u"ab");
    // The extra copies keep both values shared, so neither is a sole owner with a private buffer
    // when the pool is asked to pack it. They also show that releasing b leaves the shared text
    // itself alone.
    SharedWString a_copy(a);
    SharedWString b(u"cd");
    SharedWString b_copy(b);
    {
        AllocationLimit guard(0);
        pool.pack(a, false); // no block: stays as it was
        pool.pack(b, true); // forced: released
    }
    EXPECT_EQ(text(a), u"ab");
    EXPECT_TRUE(a.same_buffer(a_copy));
    EXPECT_EQ(b.buffer(), nullptr);
    EXPECT_EQ(text(b_copy), u"cd");
}

TEST(SharedWStringBoundary, UnitsOfAValueAreItsWindowAlone)
{
    SharedWString whole = make(std::u16string(u"left\0|right", 11));
    SharedWString window;
    // The window covers 't', the zero unit and '|'. A conversion that stopped at a zero would
    // return just "t", and one that ignored the window would return all 11 units.
    window.assign_substring(whole, 3, 3);
    EXPECT_EQ(utf16_of(window), std::u16string(u"t\0|", 3));
    EXPECT_EQ(utf16_of(whole).size(), 11u);
    EXPECT_EQ(utf16_of(SharedWString()), u"");
    SharedWString emptied = make(u"x");
    // The buffer is still there after set_empty, with 'x' in it, so the conversion has to go by
    // the length and not by whether a buffer exists.
    emptied.set_empty();
    EXPECT_EQ(utf16_of(emptied), u"");
}

TEST(SharedWStringBoundary, AValueOfUnitsOwnsItsCopy)
{
    // U+1F600 takes two UTF-16 units, so four units are copied, and the pair must come through
    // unsplit. Changing the source afterwards shows that the value does not point into it.
    std::u16string units = u"ab\U0001F600";
    SharedWString value = shared_of(units);
    units[0] = u'z';
    EXPECT_EQ(text(value), u"ab\U0001F600");
    EXPECT_TRUE(value.is_sole_owner());
    // The view begins in the middle of a literal and carries its own length, so the copy must
    // start at the view's data and take just its five units.
    EXPECT_EQ(text(shared_of(std::u16string_view(u"left|right").substr(5))), u"right");
    EXPECT_EQ(text(shared_of(std::u16string(u"a\0b", 3))), std::u16string(u"a\0b", 3));
    // An empty source gives the state without buffer, unlike set_empty, which keeps one.
    SharedWString none = shared_of(u"");
    EXPECT_TRUE(none.is_empty());
    EXPECT_EQ(none.buffer(), nullptr);
}

} // namespace
} // namespace quil
