// GrowArray and StringArray: slots, growth steps, removal, reset and the
// out-of-memory rule (error 14, the write lands in the scratch slot).
#include <gtest/gtest.h>

#include "core/text/grow_array.h"
#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

TEST(GrowArray, FreshArrayAndFirstSlot)
{
    GrowArray<int> a;
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.capacity(), 6u);
    int* p = a.slot(0);
    EXPECT_EQ(p, a.data()); // element 0 lives in slot 1
    EXPECT_EQ(a.count(), 1u);
}

TEST(GrowArray, GrowthStepsAreNPlusHalfPlusTwo)
{
    struct Step {
        uint32_t index;
        uint32_t capacity;
    };
    const Step steps[] = {{4, 6}, {5, 9}, {8, 14}, {13, 21}, {20, 32}, {100, 152}};
    GrowArray<int> a;
    for (const Step& s : steps) {
        *a.slot(s.index) = int(s.index);
        EXPECT_EQ(a.capacity(), s.capacity) << s.index;
        EXPECT_EQ(a.count(), s.index + 1);
    }
    // Values survive each growth.
    EXPECT_EQ(*a.slot(4), 4);
    EXPECT_EQ(*a.slot(13), 13);
}

TEST(GrowArray, AppendRemoveAndReset)
{
    GrowArray<int> a;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.append(i * 10), uint32_t(i));
    EXPECT_EQ(a.count(), 10u);
    a.remove(3);
    EXPECT_EQ(a.count(), 9u);
    EXPECT_EQ(*a.slot(3), 40);
    EXPECT_EQ(a.append(99), 9u); // the append slot moved down with the removal
    a.remove(50); // beyond the count: nothing
    EXPECT_EQ(a.count(), 10u);

    GrowArray<int> one;
    one.append(1);
    one.remove(0);
    EXPECT_EQ(one.count(), 0u);

    // Writing element 10 of an empty array makes the count 11.
    GrowArray<int> sparse;
    *sparse.slot(10) = 5;
    EXPECT_EQ(sparse.count(), 11u);
    EXPECT_EQ(*sparse.slot(3), 0);

    // reset(5) on capacity 6 keeps the storage and only empties it.
    GrowArray<int> r;
    r.append(7);
    int* storage = r.data();
    r.reset(5);
    EXPECT_EQ(r.data(), storage);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_EQ(r.at(0), 0); // at() beyond the count gives the scratch slot
    r.reset(20);
    EXPECT_EQ(r.capacity(), 21u);
    r.reset(0);
    EXPECT_EQ(r.capacity(), 1u);
    EXPECT_EQ(r.append(3), 0u);
    EXPECT_EQ(r.at(0), 3);
}

TEST(GrowArray, OutOfMemoryWritesToTheScratchSlot)
{
    GrowArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.append(i + 1);
    {
        RefuseAllocations refuse;
        int* p = a.slot(5);
        *p = 77; // lands in slot 0
        EXPECT_EQ(a.error(), ERR_ARRAY_MEMORY);
        EXPECT_EQ(a.append(6), 5u);
    }
    EXPECT_EQ(a.count(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(*a.slot(i), int(i + 1));

    // Indexes that no storage could hold are refused without allocating.
    GrowArray<int> huge;
    *huge.slot(0xF0000000u) = 1;
    EXPECT_EQ(huge.error(), ERR_ARRAY_MEMORY);
    EXPECT_EQ(huge.count(), 0u);

    // A constructor that cannot allocate leaves a usable, empty array.
    RefuseAllocations refuse;
    GrowArray<int> none;
    EXPECT_EQ(none.error(), ERR_ARRAY_MEMORY);
    EXPECT_EQ(none.data(), nullptr);
    *none.slot(3) = 1;
    EXPECT_EQ(none.count(), 0u);
    none.reset(4);
    EXPECT_EQ(none.error(), ERR_ARRAY_MEMORY);
}

TEST(StringArray, AppendAtAndGrowthKeepTexts)
{
    StringArray list;
    EXPECT_EQ(list.capacity(), 6u);
    for (int i = 0; i < 20; ++i) {
        String s = bytes("item");
        s.append_unsigned(uint32_t(i));
        s.select_all(); // appends keep the range; a copy takes only the range
        list.append(s);
    }
    EXPECT_EQ(list.count(), 20u);
    EXPECT_EQ(bytes_of(list.at(0)), "item0");
    EXPECT_EQ(bytes_of(list.at(19)), "item19");
    EXPECT_TRUE(list.at(20).is_empty()); // slot 0 beyond the count
    list.remove(0);
    EXPECT_EQ(bytes_of(list.at(0)), "item1");
    EXPECT_TRUE(list.ok());

    StringArray sized(0);
    EXPECT_EQ(sized.capacity(), 1u);
    StringArray ten(10);
    EXPECT_EQ(ten.capacity(), 11u);

    // Reset keeps no stale text behind.
    StringArray r(3);
    r.append(bytes("a"));
    r.reset(3);
    EXPECT_EQ(r.count(), 0u);
    EXPECT_TRUE(r.slot(0)->is_empty());
}
