// Huffman/dictionary decoding: round trips through canonical tables, nesting,
// odd addresses, and every bound on tables, code lengths and output.
#include "bookfile/huff_cdic_decoder.h"
#include "core/base/byte_order.h"
#include "testsupport/huff_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace quil {
namespace {

using test::HuffEntry;
using test::HuffFixture;

struct DecoderRig {
    explicit DecoderRig(const HuffFixture& f, std::vector<std::vector<uint8_t>> cdic = {})
        : huff(f.huff_record())
        , records(cdic.empty() ? f.cdic_records() : std::move(cdic))
    {
        for (auto& r : records)
            tables.push_back({r.data() + read_be32(&r[4]), uint32_t(r.size() - read_be32(&r[4]))});
        decoder.init(tables.data(), uint32_t(tables.size()), read_be32(&records[0][12]),
            uint32_t(records.size() + 1), huff.data() + read_be32(&huff[16]),
            huff.data() + read_be32(&huff[20]));
    }
    std::string run(const std::vector<uint8_t>& stream, uint32_t capacity = 1 << 16)
    {
        out.assign(capacity, 0);
        decoder.set_output(out.data(), capacity);
        uint32_t n = decoder.decompress_record(stream.data(), uint32_t(stream.size()));
        return std::string(out.begin(), out.begin() + n);
    }
    std::vector<uint8_t> huff;
    std::vector<std::vector<uint8_t>> records;
    std::vector<HuffCdicTable> tables;
    HuffCdicDecoder decoder;
    std::vector<uint8_t> out;
};

std::vector<uint8_t> bytes_of(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Phrases with short codes first (entry numbers 0..3), then the 256 bytes.
std::vector<HuffEntry> phrase_entries()
{
    return HuffFixture::byte_entries({{3, true, bytes_of("the ")}, {4, true, bytes_of("and ")},
        {5, true, bytes_of("")}, {6, true, bytes_of("ing")}});
}

std::vector<uint32_t> symbols_for(const std::string& text)
{
    std::vector<uint32_t> s;
    for (unsigned char c : text)
        s.push_back(4 + c);
    return s;
}

TEST(HuffCdicDecoder, RoundTripsPhrasesAndBytesAcrossDictionaryRecords)
{
    HuffFixture f(phrase_entries(), 2);
    ASSERT_GT(f.cdic_records().size(), 60u);
    std::vector<uint32_t> symbols = {0, 1, 3};
    std::mt19937 rng(7);
    std::string expect = "the and ing";
    for (int i = 0; i < 3000; ++i) {
        uint32_t c = rng() % 256;
        symbols.push_back(4 + c);
        expect.push_back(char(c));
    }
    DecoderRig s(f);
    EXPECT_EQ(s.run(f.encode(symbols)), expect);
    EXPECT_FALSE(s.decoder.damaged());
    EXPECT_FALSE(s.decoder.overflowed());
}

TEST(HuffCdicDecoder, NonTerminalEntriesExtendTheCodeBitByBit)
{
    HuffFixture f(phrase_entries(), 3, /*all_non_terminal=*/true);
    DecoderRig s(f);
    std::vector<uint32_t> symbols = symbols_for("Quill");
    symbols.insert(symbols.begin(), 0);
    EXPECT_EQ(s.run(f.encode(symbols)), "the Quill");
}

TEST(HuffCdicDecoder, OddAddressDecodesLikeEvenAndEmptyLiteralAddsNothing)
{
    HuffFixture f(phrase_entries(), 4);
    std::vector<uint32_t> symbols = symbols_for("odd or even");
    symbols.insert(symbols.begin() + 3, 2); // the empty literal
    std::vector<uint8_t> stream = f.encode(symbols);
    std::vector<uint8_t> buffer(stream.size() + 2);
    std::memcpy(buffer.data() + 1, stream.data(), stream.size());
    DecoderRig s(f);
    std::string even = s.run(stream);
    s.out.assign(256, 0);
    s.decoder.set_output(s.out.data(), 256);
    const uint8_t* odd = buffer.data() + 1;
    ASSERT_TRUE(reinterpret_cast<uintptr_t>(odd) & 1);
    uint32_t n = s.decoder.decompress_record(odd, uint32_t(stream.size()));
    EXPECT_EQ(even, "odd or even");
    EXPECT_EQ(std::string(s.out.begin(), s.out.begin() + n), even);
}

// Entry 0 is a literal; entry k (1..depth) is a stream holding entry k - 1.
HuffFixture nested_chain(int depth)
{
    std::vector<HuffEntry> chain;
    for (int k = 0; k <= depth; ++k)
        chain.push_back({8, k == 0, k == 0 ? bytes_of("x") : std::vector<uint8_t> {}});
    auto entries = HuffFixture::byte_entries(chain);
    HuffFixture codes(entries, 3);
    for (int k = 1; k <= depth; ++k)
        entries[k].bytes = codes.encode({uint32_t(k - 1)});
    return HuffFixture(entries, 3);
}

TEST(HuffCdicDecoder, ThirtyOneNestedLevelsDecodeAndAThirtySecondStops)
{
    {
        HuffFixture f = nested_chain(31);
        DecoderRig s(f);
        EXPECT_EQ(s.run(f.encode({31, 32 + 'y'})), "xy");
    }
    {
        HuffFixture f = nested_chain(32);
        DecoderRig s(f);
        EXPECT_EQ(s.run(f.encode({33 + 'a', 32, 33 + 'y'})), "a");
    }
}

// Entry k holds eight codes of entry k + 1; the last is an empty literal:
// 8^20 codes if nothing stopped it.
HuffFixture multiplying_chain()
{
    std::vector<HuffEntry> chain;
    for (int k = 0; k <= 20; ++k)
        chain.push_back({8, k == 20, {}});
    auto entries = HuffFixture::byte_entries(chain);
    HuffFixture codes(entries, 3);
    for (int k = 0; k < 20; ++k)
        entries[k].bytes = codes.encode(std::vector<uint32_t>(8, uint32_t(k + 1)));
    return HuffFixture(entries, 3);
}

TEST(HuffCdicDecoder, EntriesThatMultiplyWithoutOutputRunOutOfBudget)
{
    HuffFixture f = multiplying_chain();
    DecoderRig s(f);
    EXPECT_EQ(s.run(f.encode({21 + 'a', 0}), 4096), "a");
    EXPECT_TRUE(s.decoder.damaged());
}

// A decoder keeps what each entry gave; an entry met again, at another
// depth, with less room or less budget left, must give what decoding it in
// place gives: the same text and the same damage, overflow and stop.
TEST(HuffCdicDecoder, EntriesMetAgainGiveWhatDecodingThemInPlaceGives)
{
    // Entry 0 a literal, entry 1 two codes of it, entry 2 two of entry 1.
    std::vector<HuffEntry> doubling = {{8, true, bytes_of("ab")}, {8, false, {}}, {8, false, {}}};
    auto doubling_entries = HuffFixture::byte_entries(doubling);
    HuffFixture doubling_codes(doubling_entries, 3);
    doubling_entries[1].bytes = doubling_codes.encode({0, 0});
    doubling_entries[2].bytes = doubling_codes.encode({1, 1});
    HuffFixture doubled(doubling_entries, 3);
    HuffFixture multiplied = multiplying_chain();
    HuffFixture deep = nested_chain(32);
    struct Case {
        const char* what;
        const HuffFixture& fixture;
        std::vector<std::vector<uint32_t>> before; // records read first
        std::vector<uint32_t> record;
        uint32_t capacity;
        const char* expect;
    };
    const Case cases[] = {
        {"a nested entry again", doubled, {{2}}, {2, 3 + 'z', 1}, 64, "ababababzabab"},
        {"an entry again with less room", doubled, {{2}}, {3 + 'z', 2}, 6, "zababa"},
        {"a shallow entry again near the frame limit", deep, {{20}}, {33 + 'a', 32, 33 + 'y'}, 64,
            "a"},
        {"a shallow entry again well inside the limit", deep, {{20}}, {20, 33 + 'y'}, 64, "xy"},
        {"a cheap entry again inside one past the budget", multiplied, {{19}, {18}}, {21 + 'a', 0},
            4096, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DecoderRig warm(c.fixture);
        for (const auto& r : c.before)
            (void)warm.run(c.fixture.encode(r));
        DecoderRig cold(c.fixture);
        std::vector<uint8_t> stream = c.fixture.encode(c.record);
        std::string a = warm.run(stream, c.capacity), b = cold.run(stream, c.capacity);
        EXPECT_EQ(a, c.expect);
        EXPECT_EQ(a, b);
        EXPECT_EQ(warm.decoder.damaged(), cold.decoder.damaged());
        EXPECT_EQ(warm.decoder.overflowed(), cold.decoder.overflowed());
    }
}

TEST(HuffCdicDecoder, TrailingBitsShorterThanACodeAreIgnored)
{
    HuffFixture f(phrase_entries(), 2);
    std::vector<uint8_t> stream = f.encode({0, 0}); // 6 bits, padded to a byte
    DecoderRig s(f);
    EXPECT_EQ(s.run(stream), "the the ");
}

TEST(HuffCdicDecoder, OutputStopsAtTheCapacity)
{
    HuffFixture f(phrase_entries(), 2);
    DecoderRig s(f);
    EXPECT_EQ(s.run(f.encode({0, 0, 0}), 10), "the the th");
    EXPECT_TRUE(s.decoder.overflowed());
}

TEST(HuffCdicDecoder, DamagedTablesEndTheRecord)
{
    HuffFixture f(phrase_entries(), 2);
    std::vector<uint8_t> stream = f.encode({0, 4 + 'a', 1});
    struct Case {
        const char* what;
        std::function<void(std::vector<std::vector<uint8_t>>&)> damage;
        const char* expect;
    };
    std::vector<Case> cases = {
        {"entry offset leaves the record", [](auto& r) { write_u16_be(&r[0][16 + 2 * 1], 0x7FF0); },
            "the a"},
        {"entry length leaves the record",
            [](auto& r) { write_u16_be(&r[0][16 + read_be16(&r[0][16 + 2])], 0x8000 | 900); },
            "the a"},
        {"offset table shorter than the entry index", [](auto& r) { r[0].resize(16 + 2); }, ""},
    };
    for (auto& c : cases) {
        auto records = f.cdic_records();
        c.damage(records);
        DecoderRig s(f, records);
        EXPECT_EQ(s.run(stream), c.expect) << c.what;
        EXPECT_TRUE(s.decoder.damaged()) << c.what;
    }
}

TEST(HuffCdicDecoder, BadCodeLengthsAndRecordNumbersEndTheRecord)
{
    HuffFixture f(phrase_entries(), 2);
    std::vector<uint8_t> stream = f.encode({4 + 'a', 4 + 'b'});
    {
        // Entry numbers past the dictionary: fewer tables than the codes need.
        DecoderRig s(f);
        s.decoder.init(s.tables.data(), 2, 2, 3, s.huff.data() + read_be32(&s.huff[16]),
            s.huff.data() + read_be32(&s.huff[20]));
        EXPECT_EQ(s.run(stream), "");
        EXPECT_TRUE(s.decoder.damaged());
    }
    {
        // A code length of 0, and limits no code can reach: the length
        // loop stops at 32.
        std::vector<uint8_t> huff = f.huff_record();
        uint32_t codes = read_be32(&huff[16]);
        uint32_t limits = read_be32(&huff[20]);
        for (int t = 0; t < 256; ++t)
            write_u32_le(&huff[codes + 4 * t], t < 128 ? 0 : 1);
        for (int l = 0; l < 32; ++l)
            write_u32_le(&huff[limits + 8 * l], 0xFFFFFFFF);
        DecoderRig s(f);
        s.decoder.init(s.tables.data(), uint32_t(s.tables.size()), 2, 0, huff.data() + codes,
            huff.data() + limits);
        EXPECT_EQ(s.run({0x00, 0x00}), "");
        EXPECT_TRUE(s.decoder.damaged());
        s.run({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        EXPECT_TRUE(s.decoder.damaged());
    }
}

// Dictionaries of literals short and long (past 16 bytes), nested entries,
// and codes from 3 to 17 bits, so that short literal codes and the full
// steps both decode, interleaved: every stream decodes to the expansion
// of its codes, cut at any capacity, from an even or an odd address.
TEST(HuffCdicDecoder, ShortAndLongCodesDecodeAsTheirEntriesExpand)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Kraft sum below one: 2 codes of 3 bits, 4 of 5, ... 64 of 17.
        std::vector<HuffEntry> entries;
        for (uint32_t len = 3, n = 2; len <= 17; len += (len < 5 ? 2 : 3), n *= 2) {
            for (uint32_t k = 0; k < n; ++k) {
                std::vector<uint8_t> bytes(rng() % (k % 7 == 6 ? 40 : 12));
                for (uint8_t& b : bytes)
                    b = uint8_t('a' + rng() % 26);
                entries.push_back({len, true, bytes});
            }
        }
        const uint32_t count = uint32_t(entries.size());
        // Some entries become streams of two or three literal entries.
        HuffFixture codes(entries, 4);
        std::vector<std::vector<uint32_t>> nested(count);
        std::vector<bool> streams(count);
        for (uint32_t e = 0; e < count; ++e)
            streams[e] = rng() % 9 == 0;
        for (uint32_t e = 0; e < count; ++e) {
            if (!streams[e])
                continue;
            for (uint32_t k = 0, n = 2 + rng() % 2; k < n; ++k) {
                const uint32_t inner = rng() % count;
                if (!streams[inner])
                    nested[e].push_back(inner);
            }
            entries[e].literal = false;
            entries[e].bytes = codes.encode(nested[e]);
        }
        HuffFixture f(entries, 4);
        auto expand = [&](uint32_t e) {
            std::string out;
            if (!streams[e])
                return std::string(entries[e].bytes.begin(), entries[e].bytes.end());
            for (uint32_t inner : nested[e])
                out.append(entries[inner].bytes.begin(), entries[inner].bytes.end());
            return out;
        };
        std::vector<uint32_t> symbols;
        std::string expect;
        for (uint32_t k = 0, n = rng() % 3000; k < n; ++k) {
            // Mostly short codes, as real text has them.
            uint32_t e = rng() % 4 ? rng() % 14 : rng() % count;
            symbols.push_back(e);
            expect += expand(e);
        }
        const std::vector<uint8_t> stream = f.encode(symbols);
        DecoderRig s(f);
        EXPECT_EQ(s.run(stream, uint32_t(expect.size()) + 64), expect);
        EXPECT_FALSE(s.decoder.damaged());
        EXPECT_FALSE(s.decoder.overflowed());
        const uint32_t cut = expect.empty() ? 0 : uint32_t(rng() % expect.size());
        EXPECT_EQ(s.run(stream, cut), expect.substr(0, cut));
        EXPECT_EQ(s.decoder.overflowed(), cut < expect.size());
        std::vector<uint8_t> shifted(stream.size() + 1);
        std::copy(stream.begin(), stream.end(), shifted.begin() + 1);
        s.out.assign(expect.size() + 64, 0);
        s.decoder.set_output(s.out.data(), uint32_t(s.out.size()));
        const uint32_t n = s.decoder.decompress_record(shifted.data() + 1, uint32_t(stream.size()));
        EXPECT_EQ(std::string(s.out.begin(), s.out.begin() + n), expect);
    }
}

// A damaged entry among short codes ends the record where its code stands,
// whether the entry would be a short literal or not.
TEST(HuffCdicDecoder, ADamagedShortCodeEndsTheRecordWhereItStands)
{
    HuffFixture f(phrase_entries(), 2);
    // Entry 1 ("and ") points past its record; entries 0 and 4 + byte read.
    auto records = f.cdic_records();
    write_u16_be(&records[0][16 + 2 * 1], 0x7FF0);
    std::vector<uint32_t> symbols;
    std::string expect;
    for (int k = 0; k < 200; ++k) {
        symbols.push_back(0);
        symbols.push_back(4 + 'a');
        expect += "the a";
    }
    symbols.push_back(1);
    symbols.push_back(0);
    DecoderRig s(f, records);
    EXPECT_EQ(s.run(f.encode(symbols)), expect);
    EXPECT_TRUE(s.decoder.damaged());
}

} // namespace
} // namespace quil
