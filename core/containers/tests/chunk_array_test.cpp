/*
 * Checks a paged array that grows by adding pages rather than by moving elements. ChunkArray<>
 * holds raw elements whose size is given at run time, while the typed form holds classes or plain
 * structs; inserts and erases are checked against a std::vector put through the same steps. Pages
 * hold a power of two of elements, 16 unless a shift says otherwise, and the chosen counts and
 * positions fall before, on and after page borders.
 */
#include "core/containers/chunk_array.h"
#include "core/containers/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quil;

namespace {

std::vector<uint32_t> contents(const ChunkArray<>& a)
{
    std::vector<uint32_t> out(a.count());
    if (!out.empty())
        a.read_at(0, out.data(), a.count());
    return out;
}

// An ASSERT here ends only this helper, not the test that called it. append takes the address of a
// value, copies it and returns the index it got, which is the old count.
void fill(ChunkArray<>& a, uint32_t n, uint32_t base = 0)
{
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t v = base + k;
        uint32_t before = a.count();
        ASSERT_EQ(a.append(&v), int32_t(before));
    }
}

std::vector<uint32_t> iota(uint32_t n, uint32_t base = 0)
{
    std::vector<uint32_t> v(n);
    for (uint32_t k = 0; k < n; ++k)
        v[k] = base + k;
    return v;
}

} // namespace

TEST(ChunkArrayGrowth, ReservesWholePagesAndGrowsTableBy64)
{
    // One element reserves a whole page of 16, and 17 take two. Index 17 is page 17 / 16 = 1, slot
    // 17 % 16 = 1. Reserving nothing leaves even the page table unbuilt.
    ChunkArray<> a(4);
    EXPECT_EQ(a.page_slots(), 0u);
    EXPECT_TRUE(a.reserve(0));
    EXPECT_EQ(a.page_slots(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_TRUE(a.reserve(1));
    EXPECT_EQ(a.page_slots(), 65u);
    EXPECT_EQ(a.capacity(), 16u);
    EXPECT_TRUE(a.reserve(17));
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_EQ(a.pages_for(17), 2u);
    EXPECT_EQ(a.page_of(17), 1u);
    EXPECT_EQ(a.slot_of(17), 1u);
}

TEST(ChunkArrayGrowth, AppendKeepsElementAddressesAndClearKeepsTable)
{
    ChunkArray<> a(4);
    fill(a, 3);
    // Callers may hold this address across appends: 1003 elements need 63 pages, yet the first one
    // stays put.
    uint8_t* first = a.at(0);
    fill(a, 1000, 3);
    EXPECT_EQ(a.at(0), first);
    EXPECT_EQ(contents(a), iota(1003));
    uint32_t slots = a.page_slots();
    a.clear();
    EXPECT_EQ(a.count(), 0u);
    // The pages go but the table stays, so the next reserve finds its slots ready.
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.page_slots(), slots);
    EXPECT_TRUE(a.reserve(40));
    EXPECT_EQ(a.page_slots(), slots);
}

TEST(ChunkArrayGrowth, ShrinkFreesPagesAboveCount)
{
    ChunkArray<> a(1);
    ASSERT_TRUE(a.reserve(100));
    // Index 20 makes the count 21, which needs two of the seven pages reserved for 100.
    a.at_extend(20);
    EXPECT_EQ(a.count(), 21u);
    a.shrink();
    EXPECT_EQ(a.capacity(), 32u);
    // empty() is an order, not a question: it drops the elements and keeps the pages, while
    // is_empty() asks.
    a.empty();
    EXPECT_EQ(a.capacity(), 32u);
    EXPECT_TRUE(a.is_empty());
}

TEST(ChunkArrayAccess, SpanAtStopsAtPageEndAndCount)
{
    ChunkArray<> a(4);
    fill(a, 40);
    uint32_t n = 0;
    a.span_at(15, n);
    EXPECT_EQ(n, 1u);
    a.span_at(16, n);
    EXPECT_EQ(n, 16u);
    // The page runs from 32 to 47, but the count of 40 ends the span at 39.
    a.span_at(35, n);
    EXPECT_EQ(n, 5u);
    a.span_at(39, n);
    EXPECT_EQ(n, 1u);
}

TEST(ChunkArrayEdit, InsertAndEraseAcrossPages)
{
    struct Case {
        uint32_t initial, at, n;
    };
    // Inside a page, crossing several pages, at the very end (an append),
    // and a large insert into a small array.
    for (Case c :
        {Case {40, 5, 3}, Case {100, 7, 37}, Case {40, 40, 5}, Case {3, 1, 50}, Case {0, 0, 20}}) {
        ChunkArray<> a(4);
        fill(a, c.initial);
        std::vector<uint32_t> ins = iota(c.n, 1000);
        std::vector<uint32_t> expect = iota(c.initial);
        expect.insert(expect.begin() + c.at, ins.begin(), ins.end());
        // A position equal to the count is allowed and appends. With 3 elements and 50 inserted at
        // 1, the old elements 1 and 2 move to 51 and 52.
        ASSERT_TRUE(a.insert(c.at, ins.data(), c.n));
        EXPECT_EQ(contents(a), expect) << c.initial << " " << c.at << " " << c.n;
        a.erase(c.at, c.n);
        EXPECT_EQ(contents(a), iota(c.initial));
    }
    ChunkArray<> a(4);
    fill(a, 20);
    a.erase(17, 3); // the last three: only the count drops
    EXPECT_EQ(contents(a), iota(17));
}

TEST(ChunkArrayEdit, AtExtendRaisesCountAndDropBackLowersIt)
{
    ChunkArray<> a(4);
    ASSERT_TRUE(a.reserve(64));
    a.at_extend(9);
    EXPECT_EQ(a.count(), 10u);
    a.at_extend(3);
    EXPECT_EQ(a.count(), 10u);
    a.drop_back(4);
    EXPECT_EQ(a.count(), 6u);
    EXPECT_NE(a.append_new(), nullptr);
    EXPECT_EQ(a.count(), 7u);
}

TEST(ChunkArrayCopy, BlockCopiesCrossPages)
{
    ChunkArray<> a(4);
    ASSERT_TRUE(a.reserve(100));
    std::vector<uint32_t> src = iota(50, 7);
    // Writing past the count raises it to the end of the write, 10 + 50 = 60, as at_extend does.
    a.write_at(10, src.data(), 50);
    EXPECT_EQ(a.count(), 60u);
    std::vector<uint32_t> back(50);
    a.read_at(10, back.data(), 50);
    EXPECT_EQ(back, src);

    ChunkArray<> b(4, 2, 8, 0); // pages of 4
    ASSERT_TRUE(b.reserve(60));
    // Copies source elements 10 to 59 to index 3 onwards and returns the end index, 53. Pages of
    // 16 and pages of 4 break at different places, so the runs have to respect the borders of
    // both.
    EXPECT_EQ(b.copy_range_from(3, 50, a, 10), 53u);
    EXPECT_EQ(b.count(), 53u);
    std::vector<uint32_t> got(50);
    b.read_at(3, got.data(), 50);
    EXPECT_EQ(got, src);
}

TEST(ChunkArrayCopy, CopyFromAdoptsPageSizeAndTakeFromEmptiesSource)
{
    ChunkArray<> src(4, 5, 8, 0); // pages of 32
    fill(src, 70);
    ChunkArray<> dst(4);
    fill(dst, 5, 500);
    ASSERT_TRUE(dst.copy_from(src));
    // The target gives up its own page size of 16 along with its five elements.
    EXPECT_EQ(dst.page_size(), 32u);
    EXPECT_EQ(contents(dst), iota(70));

    ChunkArray<> moved(4);
    moved.take_from(src);
    EXPECT_EQ(contents(moved), iota(70));
    EXPECT_EQ(src.count(), 0u);
    EXPECT_EQ(src.page_slots(), 0u);
    fill(src, 3); // still usable: a fresh page table
    EXPECT_EQ(src.page_slots(), 65u);
    EXPECT_EQ(contents(src), iota(3));

    // Taking from itself has to leave the contents alone, although a take otherwise empties its
    // source.
    moved.take_from(moved);
    EXPECT_EQ(contents(moved), iota(70));
}

TEST(ChunkArrayTyped, ClassElementsAreBuiltWithTheirPage)
{
    ChunkArray<std::string> a;
    ASSERT_TRUE(a.reserve(1));
    EXPECT_EQ(a.capacity(), 16u);
    // at_extend past count: the skipped elements exist already (empty strings).
    *a.at_extend(5) = "six";
    EXPECT_EQ(a.count(), 6u);
    EXPECT_EQ(*a.at(2), "");
    EXPECT_EQ(a.back(), "six");
    // Six elements and 40 more make 46. The insert of two at 1 moves "six" from 5 to 7, and
    // erasing the first three brings it to 4.
    for (int k = 0; k < 40; ++k)
        ASSERT_GE(a.append(std::to_string(k)), 0);
    std::string ins[2] = {"x", "y"};
    ASSERT_TRUE(a.insert(1, ins, 2));
    EXPECT_EQ(a[1], "x");
    EXPECT_EQ(a[7], "six");
    a.erase(0, 3);
    EXPECT_EQ(a[4], "six");
    EXPECT_EQ(a.back(), "39");

    ChunkArray<std::string> b(2);
    ASSERT_TRUE(b.copy_from(a));
    EXPECT_EQ(b.page_size(), 16u);
    EXPECT_EQ(b.count(), a.count());
    EXPECT_EQ(b.back(), "39");
    ChunkArray<std::string> c;
    c.take_from(b);
    EXPECT_EQ(c.back(), "39");
    EXPECT_TRUE(b.is_empty());
}

TEST(ChunkArrayTyped, TrivialElementsAndPageShift)
{
    ChunkArray<uint32_t> a;
    // Set before the first append: pages of 4, so 30 elements take eight pages. Index 6 is slot 2
    // of its page, which leaves a span of two.
    a.set_page_shift(2);
    for (uint32_t k = 0; k < 30; ++k)
        a.append(k * 3);
    EXPECT_EQ(a.capacity(), 32u);
    uint32_t n;
    EXPECT_EQ(*a.span_at(6, n), 18u);
    EXPECT_EQ(n, 2u);
    uint32_t out[5];
    a.read_at(10, out, 5);
    EXPECT_EQ(out[4], 42u);
}

TEST(ChunkArrayTyped, TrivialElementsMoveAcrossPagesAsAVectorDoes)
{
    // Raw pages move whole page segments: inside a page, across several,
    // at the end, a large insert into a small array, and moves whose source
    // and target segments part in the middle of a page.
    struct Entry {
        uint32_t offset;
        uint16_t kind;
        bool operator==(const Entry&) const = default;
    };
    struct Case {
        uint32_t initial, at, n;
    };
    auto entries = [](uint32_t n, uint32_t base) {
        std::vector<Entry> v(n);
        for (uint32_t k = 0; k < n; ++k)
            v[k] = {base + k, uint16_t(k % 7)};
        return v;
    };
    auto contents_of = [](const ChunkArray<Entry>& a) {
        std::vector<Entry> out(a.count());
        if (!out.empty())
            a.read_at(0, out.data(), a.count());
        return out;
    };
    for (Case c : {Case {40, 5, 3}, Case {100, 7, 37}, Case {40, 40, 5}, Case {3, 1, 50},
             Case {0, 0, 20}, Case {64, 13, 16}, Case {70, 0, 1}, Case {33, 31, 2}}) {
        ChunkArray<Entry> a(3); // pages of 8
        for (const Entry& e : entries(c.initial, 0))
            ASSERT_GE(a.append(e), 0);
        const std::vector<Entry> ins = entries(c.n, 1000);
        std::vector<Entry> expect = entries(c.initial, 0);
        expect.insert(expect.begin() + c.at, ins.begin(), ins.end());
        ASSERT_TRUE(a.insert(c.at, ins.data(), c.n));
        EXPECT_EQ(contents_of(a), expect) << c.initial << " " << c.at << " " << c.n;
        for (uint32_t k = 0; k < a.count(); ++k)
            ASSERT_EQ(a[k], expect[k]) << c.initial << " " << c.at << " " << c.n << " at " << k;

        ChunkArray<Entry> copy(5);
        ASSERT_TRUE(copy.copy_from(a));
        EXPECT_EQ(copy.page_size(), 8u);
        EXPECT_EQ(contents_of(copy), expect);

        // Erased from the middle of the insert on: what is left closes up.
        const uint32_t from = c.at + c.n / 2, n = (a.count() - from) / 2;
        // For the case 64, 13, 16 the array holds 80: from is 21 and n is (80 - 21) / 2 = 29,
        // which leaves 51. The second erase takes 8 at 13 and leaves 43.
        a.erase(from, n);
        expect.erase(expect.begin() + from, expect.begin() + from + n);
        EXPECT_EQ(contents_of(a), expect) << c.initial << " " << c.at << " " << c.n;
        a.erase(c.at, c.n - c.n / 2);
        expect.erase(expect.begin() + c.at, expect.begin() + c.at + (c.n - c.n / 2));
        EXPECT_EQ(contents_of(a), expect) << c.initial << " " << c.at << " " << c.n;
    }
}

TEST(ChunkArrayTyped, StringListsGiveLengthAndText)
{
    StringList list;
    ASSERT_TRUE(list.reserve(8));
    *list.at_extend(1) = String("abc", 1252);
    EXPECT_EQ(string_length_at(list, 1), 3u);
    EXPECT_EQ(string_text_at(list, 1)[2], 'c');
    EXPECT_EQ(string_length_at(list, 4), 0u); // raises the count like at_extend
    // The list had two entries; asking for the length at 4 made it five, within the eight
    // reserved.
    EXPECT_EQ(list.count(), 5u);
}
