/*
 * Checks an ordered index of byte-string keys, kept as a balanced binary tree whose nodes are
 * named by number and whose key bytes lie in a pool of blocks. The tests insert through put, find
 * through look and list the keys in order through walk, then compare with a standard set or a
 * written-out order; check_avl recomputes heights to confirm the stored balances. A custom
 * comparator is set before the first key, since it decides where nodes go. The last tests cover a
 * map from byte strings to numbers and a big-endian variable-length integer.
 */
#include "core/containers/sorted_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace quil;

namespace {

// Gives the node number, also when the key is already there, or -1 when the key is refused.
int32_t put(SortedIndex& t, const std::string& k)
{
    return t.insert(k.data(), uint32_t(k.size()));
}

int32_t look(const SortedIndex& t, const std::string& k)
{
    return t.find(k.data(), uint32_t(k.size()));
}

std::string key(const SortedIndex& t, int32_t node)
{
    uint32_t len;
    const uint8_t* p = t.key_at(node, len);
    return std::string(reinterpret_cast<const char*>(p), len);
}

std::vector<std::string> walk(const SortedIndex& t)
{
    std::vector<std::string> out;
    SortedIndexIterator it;
    it.begin(t);
    // next() yields node numbers in key order and a negative number at the end.
    for (int32_t n = it.next(); n >= 0; n = it.next())
        out.push_back(key(t, n));
    return out;
}

// Height of the subtree, or -1000 when a balance field is wrong.
int check_avl(const SortedIndex& t, int32_t n)
{
    if (n < 0)
        return 0;
    // balance is the left height minus the right. Real heights are not negative, so a -1000 from
    // below stands apart from them and is passed up to the root.
    const SortedIndexNode& node = t.node(n);
    int l = check_avl(t, node.left), r = check_avl(t, node.right);
    if (l < 0 || r < 0 || l - r != node.balance)
        return -1000;
    return 1 + std::max(l, r);
}

} // namespace

TEST(CompareBytes, OrdersUnsignedAndShorterFirst)
{
    // A limit of 0 compares whole keys; a limit of 3 looks at three bytes at most, which makes
    // "abc" and "abcdef" equal.
    auto cmp = [](const std::string& a, const std::string& b, uint32_t limit = 0) {
        return compare_bytes(reinterpret_cast<const uint8_t*>(a.data()), uint32_t(a.size()),
            reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()), limit);
    };
    EXPECT_EQ(cmp("ab", "abc"), -1);
    EXPECT_EQ(cmp("abd", "abc"), 1);
    // Bytes count as unsigned: 0xFF is 255 and sorts above 'A', where a signed char would put it
    // below.
    EXPECT_EQ(cmp("\xFF", "A"), 1);
    EXPECT_EQ(cmp("", ""), 0);
    EXPECT_EQ(cmp("", "a"), -1);
    EXPECT_EQ(cmp("a", ""), 1);
    EXPECT_EQ(cmp("abc", "abcdef", 3), 0);
    EXPECT_EQ(cmp("abd", "abcdef", 3), 1);
}

TEST(SortedIndexInsert, SameKeyTwiceAndDuplicates)
{
    SortedIndex t;
    int32_t a = put(t, "apple");
    // An equal key gets its existing node back; insert_duplicate adds a second one.
    EXPECT_EQ(put(t, "apple"), a);
    int32_t d = t.insert_duplicate("apple", 5);
    EXPECT_NE(d, a);
    EXPECT_EQ(t.node_count(), 2u);
    EXPECT_EQ(walk(t), (std::vector<std::string> {"apple", "apple"}));
    // The empty key is valid and sorts first.
    int32_t e = put(t, "");
    EXPECT_GE(e, 0);
    EXPECT_EQ(look(t, ""), e);
    EXPECT_EQ(walk(t).front(), "");
    uint32_t block, offset;
    // The empty key reports block 0, offset 0, although two keys were inserted before it.
    t.key_location(e, block, offset);
    EXPECT_EQ(block, 0u);
    EXPECT_EQ(offset, 0u);
}

TEST(SortedIndexInsert, RotationsKeepTreeBalanced)
{
    SortedIndex t;
    put(t, "a");
    put(t, "b");
    // After a and b the root is a, with b on its right. c makes that side two deeper, and a
    // rotation lifts b, which keeps its node number.
    int32_t b = look(t, "b");
    put(t, "c");
    EXPECT_EQ(t.root(), b);

    // Random order, ascending and descending runs exercise all four cases.
    std::mt19937 rng(7);
    // The fixed seed repeats the same run. After the first, the z keys descend as text, from
    // z99997 to z97003, while the digit keys may repeat and then have to find their old node.
    SortedIndex big;
    std::set<std::string> ref;
    for (int k = 0; k < 3000; ++k) {
        std::string s = std::to_string(rng() % 5000);
        if (k % 3 == 0)
            s = "z" + std::to_string(100000 - k);
        int32_t n = put(big, s);
        ASSERT_GE(n, 0);
        ref.insert(s);
        EXPECT_EQ(look(big, s), n);
    }
    // A tree with nodes has a height of at least 1, so a result above 0 means that the stored
    // balances match.
    EXPECT_GT(check_avl(big, big.root()), 0);
    EXPECT_EQ(walk(big), std::vector<std::string>(ref.begin(), ref.end()));
    EXPECT_EQ(look(big, "not there"), -1);
}

// Keys above the greatest (ascending runs) take a shortcut down the right
// edge: mixed with keys below it, equal to it, duplicates of it and a clear,
// each goes where comparing leads, and the tree stays balanced.
TEST(SortedIndexInsert, AscendingRunsMixedWithOtherKeysLandWhereComparingLeads)
{
    struct Step {
        const char* key;
        bool duplicate;
        bool clear_first;
    };
    const Step steps[] = {
        {"b", false, false},
        {"c", false, false},
        {"d", false, false}, // ascending from the start
        {"a", false, false}, // below the greatest
        {"e", false, false},
        {"f", false, false}, // ascending again
        {"f", false, false}, // the greatest again: its own node
        {"f", true, false},
        {"f", true, false}, // duplicates of the greatest
        {"g", false, false},
        {"ca", false, false},
        {"h", false, false},
        {"", false, false}, // the empty key, below all
        {"m", false, true}, // after a clear the old greatest is gone
        {"k", false, false},
        {"n", false, false},
        {"l", true, false},
    };
    // The second round uses a comparator that ignores case. The keys in the steps are lower case,
    // so both rounds expect the same order.
    for (bool folded : {false, true}) {
        SCOPED_TRACE(folded ? "comparator with equal spellings" : "bytes");
        SortedIndex t;
        if (folded) // upper and lower case compare equal
            t.set_comparator(
                [](const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb, const void*) {
                    std::string x(reinterpret_cast<const char*>(a), la);
                    std::string y(reinterpret_cast<const char*>(b), lb);
                    for (char& c : x)
                        c = char(std::tolower(c));
                    for (char& c : y)
                        c = char(std::tolower(c));
                    return int8_t(x < y ? -1 : x > y ? 1 : 0);
                },
                nullptr);
        std::multiset<std::string> ref;
        for (const Step& s : steps) {
            if (s.clear_first) {
                t.clear();
                ref.clear();
            }
            std::string k = s.key;
            const uint32_t before = t.node_count();
            const int32_t n
                = s.duplicate ? t.insert_duplicate(k.data(), uint32_t(k.size())) : put(t, k);
            ASSERT_GE(n, 0) << k;
            // Asked before the key goes into ref; afterwards it would look known already.
            const bool is_new = s.duplicate || !ref.count(k);
            EXPECT_EQ(t.node_count(), before + (is_new ? 1 : 0)) << k;
            if (is_new)
                ref.insert(k);
            EXPECT_GT(check_avl(t, t.root()), 0) << k;
            EXPECT_EQ(walk(t), std::vector<std::string>(ref.begin(), ref.end())) << k;
        }
        // An equal spelling above in bytes is no new greatest: it finds "N".
        if (folded) {
            // The tree holds k, l, m and n by now. "N" compares equal to the greatest, so the
            // existing node comes back with its old spelling and the count stays 4.
            const int32_t upper = put(t, "N");
            EXPECT_EQ(key(t, upper), "n");
            EXPECT_EQ(t.node_count(), ref.size());
        }
    }
}

TEST(SortedIndexInsert, KeysLongerThan16BitsAreRefusedNotCut)
{
    SortedIndex t;
    std::string huge(70000, 'k');
    EXPECT_EQ(put(t, huge), -1);
    EXPECT_EQ(t.node_count(), 0u);
    // 70000 cut to 16 bits would be 4464, so a key of that length must not have appeared.
    EXPECT_EQ(look(t, huge.substr(0, 70000 - 65536)), -1);
    std::string max(65535, 'k');
    int32_t n = put(t, max);
    ASSERT_GE(n, 0);
    EXPECT_EQ(key(t, n), max);
    // Nor may a key be longer than the pool block.
    SortedIndex small(16);
    // The constructor's number is the block size in bytes. A key is not split over blocks, so 16
    // bytes fit and 17 do not.
    EXPECT_EQ(put(small, std::string(17, 'q')), -1);
    EXPECT_GE(put(small, std::string(16, 'q')), 0);
}

TEST(SortedIndexPool, KeysSpreadOverBlocksWithoutMoving)
{
    SortedIndex t(64);
    std::vector<const uint8_t*> where;
    // Ten keys of five bytes and thirty of six make 230, more than three blocks of 64 can hold.
    for (int k = 0; k < 40; ++k) {
        int32_t n = put(t, "key-" + std::to_string(k));
        uint32_t len;
        where.push_back(t.key_at(n, len));
    }
    EXPECT_GT(t.key_block_count(), 1u);
    for (int k = 0; k < 40; ++k) {
        uint32_t len;
        // Nodes are numbered from 0 in order of insertion, so k is also the node. The addresses
        // were taken while the pool was still growing and have to hold afterwards.
        EXPECT_EQ(t.key_at(k, len), where[k]);
        uint32_t block, offset, bs, used;
        t.key_location(k, block, offset);
        uint8_t* const* blocks = t.key_pool(bs, used);
        EXPECT_EQ(bs, 64u);
        EXPECT_EQ(blocks[block] + offset, where[k]);
    }
    t.clear();
    EXPECT_EQ(t.root(), -1);
    EXPECT_EQ(t.node_count(), 0u);
    EXPECT_TRUE(walk(t).empty());
}

TEST(SortedIndexPool, CustomComparator)
{
    SortedIndex t;
    // Reverse byte order.
    t.set_comparator([](const uint8_t* a, uint32_t la, const uint8_t* b, uint32_t lb,
                         const void*) -> int8_t { return int8_t(-compare_bytes(a, la, b, lb)); },
        nullptr);
    for (const char* s : {"b", "a", "c"})
        put(t, s);
    EXPECT_EQ(walk(t), (std::vector<std::string> {"c", "b", "a"}));
}

TEST(SortedIndexPool, ComparatorGetsItsOwnersContext)
{
    // Each index orders by the rank table its owner handed over.
    auto by_rank = [](const uint8_t* a, uint32_t, const uint8_t* b, uint32_t,
                       const void* context) -> int8_t {
        // The context is the untyped pointer given to set_comparator. A rank is a position in the
        // string, so "cab" puts c at 0, a at 1 and b at 2.
        const std::string& ranks = *static_cast<const std::string*>(context);
        size_t ra = ranks.find(char(a[0])), rb = ranks.find(char(b[0]));
        return int8_t(ra < rb ? -1 : ra > rb ? 1 : 0);
    };
    // The indexes are handed pointers to these strings, so the strings are declared first and
    // outlive them.
    const std::string orders[] = {"abc", "cab", "bca"};
    SortedIndex indexes[3];
    for (int i = 0; i < 3; ++i)
        indexes[i].set_comparator(by_rank, &orders[i]);
    // Filled only after all three have their comparator, so a context shared between them would
    // show.
    for (SortedIndex& index : indexes)
        for (const char* s : {"a", "b", "c"})
            put(index, s);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> want;
        for (char c : orders[i])
            want.emplace_back(1, c);
        EXPECT_EQ(walk(indexes[i]), want) << orders[i];
    }
}

TEST(SortedIndexSortOrder, ByLengthWithEqualLengthsReversed)
{
    SortedIndex t;
    for (const char* s : {"ccc", "a", "bb", "d", "eeee"})
        put(t, s);
    // Returns false on success. The result is a list of node numbers, and the tree itself keeps
    // its key order.
    ASSERT_FALSE(t.build_sort_order(0));
    std::vector<std::string> got;
    for (uint32_t k = 0; k < t.node_count(); ++k)
        got.push_back(key(t, t.sort_order()[k]));
    // The right run goes first when the left is not shorter: ascending by
    // length, later nodes of equal length first.
    EXPECT_EQ(got, (std::vector<std::string> {"d", "a", "bb", "ccc", "eeee"}));
}

TEST(SortedIndexIterator, EmptyTreeEndsAtOnce)
{
    SortedIndex t;
    SortedIndexIterator it;
    it.begin(t);
    EXPECT_EQ(it.next(), -1);
    EXPECT_EQ(it.next(), -1);
}

TEST(ByteStringMap, ValuesIncrementAndUnique)
{
    ByteStringMap m;
    // These calls return true on failure. insert_value overwrites, so 11 replaces 1; increment
    // starts a missing key at 1.
    EXPECT_FALSE(m.insert_value("one", 3, 1));
    EXPECT_FALSE(m.insert_value("one", 3, 11));
    EXPECT_EQ(m.lookup("one", 3, 0), 11u);
    EXPECT_FALSE(m.increment("w", 1));
    EXPECT_FALSE(m.increment("w", 1));
    EXPECT_EQ(m.lookup("w", 1, 99), 2u);
    EXPECT_FALSE(m.insert_unique("u", 1, 5));
    EXPECT_FALSE(m.insert_unique("u", 1, 5));
    // The same key with the same value is accepted again; another value is refused and 5 stays.
    EXPECT_TRUE(m.insert_unique("u", 1, 6));
    EXPECT_EQ(m.lookup("u", 1, 0), 5u);
    EXPECT_TRUE(m.insert_value(std::string(70000, 'x').data(), 70000, 1));
    m.clear();
    // The last argument is what lookup gives for a key that is not there.
    EXPECT_EQ(m.lookup("one", 3, 77), 77u);
    EXPECT_FALSE(m.increment("one", 3));
    EXPECT_EQ(m.lookup("one", 3, 0), 1u);
}

TEST(VarintBigEndian, WriteAndReadTable)
{
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Highest group first, and 0x80 marks the last byte: 300 is 2 * 128 + 44, so 0x02 and then
    // 0x2C with 0x80 added, 0xAC.
    for (const Case& c : {Case {0, {0x80}}, Case {127, {0xFF}}, Case {128, {0x01, 0x80}},
             Case {300, {0x02, 0xAC}}, Case {0xFFFFFFFF, {0x0F, 0x7F, 0x7F, 0x7F, 0xFF}}}) {
        uint8_t buf[8] = {};
        ASSERT_EQ(write_varint_be(buf, c.value, 8), c.bytes.size()) << c.value;
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.bytes.size()), c.bytes);
        // Starts at 1 so that the case of 0 shows that a value was written.
        uint32_t v = 1;
        EXPECT_EQ(read_varint_be(buf, v, 8), c.bytes.size());
        EXPECT_EQ(v, c.value);
    }
    uint8_t buf[8];
    // The last argument is the room in bytes. This value needs five, so with four the result is 0.
    EXPECT_EQ(write_varint_be(buf, 0xFFFFFFFF, 4), 0u);
    uint32_t v;
    EXPECT_EQ(read_varint_be(buf, v, 0), 0u);
}

TEST(VarintBigEndian, RejectsOverlongAndOversized)
{
    uint32_t v = 7;
    // Six bytes before the closing one.
    const uint8_t six[] = {0x01, 0x01, 0x01, 0x01, 0x01, 0x81};
    EXPECT_EQ(read_varint_be(six, v, 6), 0u);
    // Five bytes whose value needs 33 bits.
    const uint8_t big[] = {0x10, 0x00, 0x00, 0x00, 0x80};
    // 0x10 shifted by four groups, 28 bits, is 2^32.
    EXPECT_EQ(read_varint_be(big, v, 5), 0u);
    // Unterminated within fewer than five bytes: all available bytes.
    const uint8_t open[] = {0x01, 0x02};
    // The stream's read_varint fails on such input, but this one reports both bytes as used and
    // gives the value so far, 1 * 128 + 2 = 130.
    EXPECT_EQ(read_varint_be(open, v, 2), 2u);
    EXPECT_EQ(v, (1u << 7) | 2u);
}
