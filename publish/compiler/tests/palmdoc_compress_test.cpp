// PalmDoc compression: the encoder's byte vectors, the same bytes as the
// encoder's rules spelt out step by step (over random and repetitive texts
// of every record size), and the reader's decoder giving the text back.
#include "publish/compiler/palmdoc_compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bookfile/palmdoc.h"

namespace quil {
namespace {

// Packs the same input with the encoder and with a slow model of its rules, and requires equal
// bytes from both. The fixed vectors pin both to known output. The generated texts and the
// 4096-byte slices of a licence file go through expect_round_trip, which also unpacks the result
// and compares it with the input. The output buffer here has two bytes for each input byte and two
// more, and is then cut to the length the encoder returns.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(2 * in.size() + 2);
    out.resize(palmdoc_compress(in.data(), out.data(), uint32_t(in.size())));
    return out;
}

// The encoder as its rules state it: the farthest match grown a byte at a
// time, a search over the whole window for every length. It compares
// through plain pointers: test code is built without optimisation.
std::vector<uint8_t> reference(const std::vector<uint8_t>& text)
{
    const uint8_t* src = text.data();
    uint32_t n = uint32_t(text.size());
    std::vector<uint8_t> d(2 * n + 2);
    uint32_t out = 0, p = 0, q = 1, w = 0;
    bool pending = false;
    // The candidate match is the k bytes from p up to q, and w is where the search for an earlier
    // copy starts. Each turn grows the candidate, emits one literal or emits one pair.
    while (p < n) {
        if (p - w > 2047)
            w = p - 2047;
        uint32_t k = q - p;
        uint32_t c = w;
        // At c == p the bytes equal themselves, so the loop stops there at the latest, and c == p
        // means that no earlier copy exists.
        for (; c <= p; ++c)
            if (k == 0 || std::memcmp(src + c, src + p, k) == 0)
                break;
        if (c < p && k <= 10 && q < n) {
            // No copy of the longer text can start before the first copy of the shorter one, so
            // the next search resumes at c.
            w = c;
            ++q;
            continue;
        }
        if (k < 4) {
            palmdoc_emit_literal(d.data(), out, src[p], pending);
            p += 1;
        } else {
            // A space held back by the literal step has to go out before the pair, or the text
            // would change order.
            if (pending) {
                d[out++] = 0x20;
                pending = false;
            }
            // Only k - 1 bytes are coded, since the last growth failed or hit a limit. For six
            // 'a', p = 1, w = 0 and k = 5 give 0x8000 + 8 + 1 = 0x8009, and the sixth 'a' follows
            // as a literal.
            uint32_t code = 0x8000 + (p - w) * 8 + (k - 1 - 3);
            d[out++] = uint8_t(code >> 8);
            d[out++] = uint8_t(code);
            p = q - 1;
        }
        w = 0;
        if (q < n)
            ++q;
    }
    if (pending)
        d[out++] = 0x20;
    // Literal runs, merged in place.
    uint32_t r = 0, wr = 0;
    while (r < out) {
        // Both bytes of a pair are copied together, because the second may be 0x01 and would pass
        // for a literal marker.
        if (d[r] >= 0x80 && d[r] <= 0xBF) {
            d[wr++] = d[r++];
            d[wr++] = d[r++];
        } else if (d[r] == 0x01) {
            uint32_t at = wr++;
            uint8_t count = 0;
            // Up to eight marked bytes share one count: 01 80 01 81 01 82 becomes 03 80 81 82, and
            // a ninth starts a new run.
            while (r < out && d[r] == 0x01 && count < 8) {
                d[wr++] = d[r + 1];
                r += 2;
                ++count;
            }
            d[at] = count;
        } else {
            d[wr++] = d[r++];
        }
    }
    d.resize(wr);
    return d;
}

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(uint8_t(b));
    return v;
}

TEST(PalmDocCompress, TheVectorsOfTheCode)
{
    struct Case {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {bytes({0x61, 0x20, 0x62}), bytes({0x61, 0xE2})},
        {bytes({0x20, 0x20}), bytes({0x20, 0x20})},
        {bytes({0x20, 0x0A}), bytes({0x20, 0x0A})},
        {bytes({0x80, 0x81, 0x82}), bytes({0x03, 0x80, 0x81, 0x82})},
        {bytes({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88}),
            bytes({0x08, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x01, 0x88})},
        {bytes({0x61, 0x61, 0x61, 0x61, 0x61, 0x61}), bytes({0x61, 0x80, 0x09, 0x61})},
        {bytes({0x61, 0x62, 0x63, 0x61, 0x62, 0x63}), bytes({0x61, 0x62, 0x63, 0x61, 0x62, 0x63})},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compress(c.in), c.out);
        EXPECT_EQ(reference(c.in), c.out);
    }
}

void expect_round_trip(const std::vector<uint8_t>& text, const char* what)
{
    std::vector<uint8_t> packed = compress(text);
    ASSERT_EQ(packed, reference(text)) << what << " of " << text.size() << " bytes";
    // The 16 spare bytes let a decoder that produces too much show up as a wrong length.
    std::vector<uint8_t> back(text.size() + 16);
    uint32_t produced = 0;
    ASSERT_TRUE(palmdoc_decompress(
        packed.data(), uint32_t(packed.size()), back.data(), uint32_t(back.size()), &produced))
        << what;
    back.resize(produced);
    EXPECT_EQ(back, text) << what;
}

TEST(PalmDocCompress, TheBytesOfTheRulesAndTheReaderGivesTheTextBack)
{
    std::mt19937 random(2026);
    // The sizes lie on both sides of the longest match, 10 bytes, and of the farthest distance,
    // 2047, and end at 4096.
    for (uint32_t size : {1u, 2u, 3u, 4u, 11u, 12u, 100u, 2047u, 2048u, 2049u, 4095u, 4096u}) {
        std::vector<uint8_t> noise(size), words(size), runs(size);
        for (uint32_t i = 0; i < size; ++i) {
            noise[i] = uint8_t(random());
            words[i] = uint8_t(" etaoinshr\n"[random() % 11]);
            runs[i] = uint8_t(i % 997 < 600 ? 'a' + (i / 7) % 3 : random() % 4 + 0x80);
        }
        expect_round_trip(noise, "noise");
        expect_round_trip(words, "letters and spaces");
        expect_round_trip(runs, "runs");
    }
}

TEST(PalmDocCompress, RealTextsRecordByRecord)
{
    std::ifstream in("/usr/share/common-licenses/GPL-3", std::ios::binary);
    std::vector<uint8_t> text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(text.size(), 20000u) << "base-files' licences";
    for (size_t at = 0; at < text.size(); at += 4096) {
        std::vector<uint8_t> record(
            text.begin() + long(at), text.begin() + long(std::min(text.size(), at + 4096)));
        expect_round_trip(record, "GPL-3");
    }
}

} // namespace
} // namespace quil
