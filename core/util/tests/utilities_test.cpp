/*
 * Tests weak references, SHA-1 and HMAC, base64 and the random source, mostly against fixed known
 * answers. The weak reference tests watch list heads and null states while links and owners go
 * away in different orders. The digest and base64 cases are chosen by input length, so that
 * padding and leftover groups are exercised. The random tests reseed the state that the thread
 * shares, so each expectation depends on the seed call before it.
 */
#include "core/util/base64.h"
#include "core/util/random_source.h"
#include "core/util/sha1.h"
#include "core/util/weak_ref.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quil;

namespace {

// Writes the high half of each byte first, in lower case, to match the expected digest strings.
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
    // The destructor body runs before members are destroyed, so the references read null while the
    // rest of the owner still exists.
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
    // Links are added at the front, so the one attached last comes first: c, b, a.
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
    // A killed list takes no new links, whether they come through attach() or directly through
    // add().
    r.attach(&dead);
    EXPECT_TRUE(r.is_null());
    dead.add(r);
    EXPECT_TRUE(r.is_null());

    WeakRefList live;
    {
        // Both links die at the end of the block, stays before gone, and each unlinks itself. The
        // list must then be empty and hold no pointer into the ended scope.
        WeakRef gone(&live);
        WeakRef stays;
        stays.attach(&live);
        EXPECT_FALSE(gone.is_null());
    }
    EXPECT_EQ(live.first(), nullptr);
    WeakRef moved(&live);
    WeakRefList other;
    // Attaching to another list leaves the old one first, so a link is in one list at a time.
    moved.attach(&other);
    EXPECT_EQ(live.first(), nullptr);
    EXPECT_EQ(other.first(), &moved);
}

TEST(Sha1, KnownDigestsAcrossBlockBoundaries)
{
    struct Case {
        std::string data, digest;
    };
    // The lengths cover the padding paths: 56 bytes need 56 + 1 + 8 = 65 and so a second final
    // block, and 1000 bytes are 15 full blocks with 40 left over.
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
    // A short output receives the first bytes of the same digest.
    sha1_digest("abc", 3, cut, 8);
    EXPECT_EQ(hex(cut, 8), "a9993e364706816a");

    // A 64-byte prefix block is hashed as if it came first.
    std::string block(64, 'p');
    uint8_t with_prefix[20], joined[20];
    // Both ways hash 67 bytes, so the length written in the final block has to count the prefix
    // too.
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
    // The 80-byte key of the last case exceeds the block size and takes the path that replaces the
    // key by its digest.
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
    // Lengths 0 to 6 cover each remainder modulo 3 and with it none, one or two padding
    // characters.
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
    // "Zm9v" gives "foo", the line break is passed over, and the three characters "YmE" still
    // yield the two bytes "ba".
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(codec.output()), codec.output_length()), "fooba");
    std::string big(5000, '\xfe');
    ASSERT_TRUE(codec.encode(big.data(), uint32_t(big.size())));
    // 5000 bytes make 1666 full groups and one of two bytes: 1667 * 4 = 6668.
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
    // The declarators are evaluated from left to right, so r1 is the first draw, as in next().
    uint32_t r1 = uint32_t(runtime_rand()), r2 = uint32_t(runtime_rand()),
             r3 = uint32_t(runtime_rand());
    EXPECT_EQ(r1, 41u); // the classic first draw of seed 1
    r.seed(1);
    EXPECT_EQ(r.next(), r3 << 30 | r1 << 15 | r2);
    // The three rotations are spelled out independently of the code under test. Ticks 5 give y =
    // 4, u = 36 and v = 1188.
    uint32_t y = 5 ^ 1, u = y ^ (y << 3 | y >> 29), v = u ^ (u << 5 | u >> 27);
    EXPECT_EQ(RandomSource::mix_seed(5), v ^ (v << 7 | v >> 25));
}
