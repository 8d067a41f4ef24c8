#include "core/base/byte_order.h"
#include "core/util/base64.h"
#include "core/util/code_page_facts.h"
#include "core/util/random_source.h"
#include "core/util/sha1.h"
#include "core/util/small_utils.h"
#include "core/util/weak_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace quil;

namespace {

std::string hex(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

struct Owner {
    WeakRefList refs;
    ~Owner() { refs.kill(); }
};

} // namespace

TEST(WeakRefs, ClearedWhenOwnerDies)
{
    auto owner = std::make_unique<Owner>();
    WeakRef a, b, c;
    a.attach(&owner->refs);
    b.attach(&owner->refs);
    c.attach(&owner->refs);
    EXPECT_EQ(owner->refs.first(), &c);
    b.reset(); // the middle link: the others stay linked
    EXPECT_TRUE(b.is_null());
    EXPECT_EQ(a.owner(), &owner->refs);
    EXPECT_EQ(c.owner(), &owner->refs);
    owner.reset();
    EXPECT_TRUE(a.is_null());
    EXPECT_TRUE(c.is_null());
    a.reset(); // safe after the owner is gone
}

TEST(WeakRefs, DeadListLeavesLinkNullAndDestructorsUnlink)
{
    WeakRefList dead;
    dead.kill();
    WeakRef r;
    r.attach(&dead);
    EXPECT_TRUE(r.is_null());
    dead.add(r);
    EXPECT_TRUE(r.is_null());

    WeakRefList live;
    {
        WeakRef gone(&live);
        WeakRef stays;
        stays.attach(&live);
        EXPECT_FALSE(gone.is_null());
    }
    EXPECT_EQ(live.first(), nullptr);
    WeakRef moved(&live);
    WeakRefList other;
    moved.attach(&other);
    EXPECT_EQ(live.first(), nullptr);
    EXPECT_EQ(other.first(), &moved);
}

TEST(MemoryHelpers, ByteOrderAndCompare)
{
    const uint8_t be[] = {0x00, 0x00, 0x01, 0x02};
    EXPECT_EQ(read_be32(be), 258u);
    uint8_t buf[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(copy_bytes(buf, buf + 1, 4), 4u); // overlapping
    EXPECT_EQ(buf[4], 4);
    const uint8_t x[] = {1, 2, 200}, y[] = {1, 2, 100};
    EXPECT_EQ(compare_memory(x, y, 3), 100);
    EXPECT_EQ(compare_rgb(y, x), -100);
    EXPECT_EQ(compare_memory(x, y, 2), 0);
    EXPECT_EQ(bounded_length("abc\0de", 10), 3u);
    EXPECT_EQ(bounded_length("abcdef", 4), 4u);
    char text[40];
    EXPECT_STREQ(unsigned_to_text(0, text, 10), "0");
    EXPECT_STREQ(unsigned_to_text(255, text, 16), "ff");
    EXPECT_STREQ(unsigned_to_text(0xFFFFFFFF, text, 2), std::string(32, '1').c_str());
    EXPECT_EQ(max_int(-3, 2), 2);
    int32_t id = 42;
    EXPECT_EQ(take_id(id), 42);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(always_zero(1, "x"), 0);
    EXPECT_EQ(Pair {}.second, 0);
}

TEST(Sha1, KnownDigestsAcrossBlockBoundaries)
{
    struct Case {
        std::string data, digest;
    };
    for (const Case& c : {Case {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
             Case {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
             Case {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
             Case {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"}}) {
        uint8_t out[20];
        sha1_digest(c.data.data(), uint32_t(c.data.size()), out, 20);
        EXPECT_EQ(hex(out, 20), c.digest) << c.data.size();
    }
    uint8_t cut[8];
    sha1_digest("abc", 3, cut, 8);
    EXPECT_EQ(hex(cut, 8), "a9993e364706816a");

    // A 64-byte prefix block is hashed as if it came first.
    std::string block(64, 'p');
    uint8_t with_prefix[20], joined[20];
    sha1_digest("abc", 3, with_prefix, 20, reinterpret_cast<const uint8_t*>(block.data()), 64);
    std::string all = block + "abc";
    sha1_digest(all.data(), uint32_t(all.size()), joined, 20);
    EXPECT_EQ(hex(with_prefix, 20), hex(joined, 20));
}

TEST(Sha1, HmacRfc2202)
{
    struct Case {
        std::string key, data, mac;
    };
    for (const Case& c :
        {Case {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
            Case {
                "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
            Case {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
                "aa4ae5e15272d00e95705637ce8a3b55ed402112"}}) {
        uint8_t out[20];
        hmac_sha1(c.data.data(), uint32_t(c.data.size()),
            reinterpret_cast<const uint8_t*>(c.key.data()), uint32_t(c.key.size()), out, 20);
        EXPECT_EQ(hex(out, 20), c.mac);
    }
}

TEST(Base64, EncodeDecodeTable)
{
    struct Case {
        std::string plain, coded;
    };
    Base64Codec codec;
    for (const Case& c :
        {Case {"", ""}, Case {"f", "Zg=="}, Case {"fo", "Zm8="}, Case {"foo", "Zm9v"},
            Case {"foob", "Zm9vYg=="}, Case {"fooba", "Zm9vYmE="}, Case {"foobar", "Zm9vYmFy"}}) {
        ASSERT_TRUE(codec.encode_text(c.plain.c_str()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(codec.output()), codec.output_length()),
            c.coded);
        ASSERT_TRUE(codec.decode_text(c.coded.c_str()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(codec.output()), codec.output_length()),
            c.plain);
    }
    // Bytes outside the alphabet are skipped; an unpadded last group decodes
    // as far as it goes.
    ASSERT_TRUE(codec.decode_text("Zm9v\r\nYmE"));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(codec.output()), codec.output_length()), "fooba");
    std::string big(5000, '\xfe');
    ASSERT_TRUE(codec.encode(big.data(), uint32_t(big.size())));
    EXPECT_EQ(codec.output_length(), 6668u);
    std::string coded(reinterpret_cast<const char*>(codec.output()), codec.output_length());
    ASSERT_TRUE(codec.decode_text(coded.c_str()));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(codec.output()), codec.output_length()), big);
}

TEST(RandomNumbers, DeterministicAfterSeed)
{
    RandomSource r;
    r.seed(12345);
    uint32_t a = r.next(), b = r.next();
    r.seed(12345);
    EXPECT_EQ(r.next(), a);
    EXPECT_EQ(r.next(), b);
    // Three 15-bit draws in the documented layout.
    runtime_seed(1);
    uint32_t r1 = uint32_t(runtime_rand()), r2 = uint32_t(runtime_rand()),
             r3 = uint32_t(runtime_rand());
    EXPECT_EQ(r1, 41u); // the classic first draw of seed 1
    r.seed(1);
    EXPECT_EQ(r.next(), r3 << 30 | r1 << 15 | r2);
    uint32_t y = 5 ^ 1, u = y ^ (y << 3 | y >> 29), v = u ^ (u << 5 | u >> 27);
    EXPECT_EQ(RandomSource::mix_seed(5), v ^ (v << 7 | v >> 25));
}

TEST(CodePageFacts, WidthsAndDoubleByteCharacters)
{
    EXPECT_EQ(wide_code_page(), 65002);
    EXPECT_EQ(max_bytes_per_char(932), 2u);
    EXPECT_EQ(max_bytes_per_char(949), 1u);
    EXPECT_EQ(max_bytes_per_char(65001), 4u);
    struct Case {
        int32_t cp;
        std::vector<uint8_t> bytes;
        bool ok;
        uint32_t len, ch;
    };
    for (const Case& c : {Case {936, {0x80, 0x41}, true, 1, 0x80},
             Case {936, {0xB0, 0xA1}, true, 2, 0xB0A1}, Case {932, {0x82, 0xA0}, true, 2, 0x82A0},
             Case {932, {0xA0}, true, 1, 0xA0}, Case {950, {0xA4}, false, 0, 0},
             Case {1252, {0xE0, 0x41}, true, 1, 0xE0}, Case {936, {}, false, 0, 0}}) {
        uint32_t len = 0, ch = 0;
        EXPECT_EQ(next_dbcs_char(c.cp, c.bytes.data(), uint32_t(c.bytes.size()), len, ch), c.ok);
        if (c.ok) {
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(ch, c.ch);
        }
    }
    EXPECT_EQ(own_charset_to_unicode('A'), u'A');
}

TEST(CodePageFacts, DateText)
{
    char buf[64];
    uint32_t need = date_text_length("yyyy'-'MM'-'dd");
    EXPECT_EQ(need, 11u);
    EXPECT_EQ(format_date(buf, sizeof buf, "yyyy'-'MM'-'dd"), 11u);
    EXPECT_EQ(std::strlen(buf), 10u);
    EXPECT_EQ(buf[4], '-');
    EXPECT_EQ(format_date(buf, 5, "yyyy'-'MM'-'dd"), 0u);
    EXPECT_GT(format_date(buf, sizeof buf, nullptr), 1u);
}
