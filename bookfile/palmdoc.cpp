// PalmDoc decompression. Away from the ends of the input and the output the
// decoder needs no bounds per token: on processors with byte shuffles, up to
// eight literal bytes and space pairs at a time expand in one shuffle
// between the copies and runs; the careful loop takes the last bytes (and
// everything on other processors).
#include "bookfile/palmdoc.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define QUIL_PALMDOC_SHUFFLE 1
#endif

namespace quil {

namespace {

// The careful loop: every token checked against both ends.
bool decompress_checked(const uint8_t* in, uint32_t length, uint32_t i, uint8_t* out,
    uint32_t capacity, uint32_t& out_at)
{
    uint32_t pos = out_at;
    bool ok = true;
    while (ok && i < length) {
        uint32_t b = in[i++];
        if (b >= 1 && b <= 8) {
            if (b > length - i || b > capacity - pos) {
                ok = false;
                break;
            }
            std::memcpy(out + pos, in + i, b);
            pos += b;
            i += b;
        } else if (b < 0x80) {
            if (pos >= capacity) {
                ok = false;
                break;
            }
            out[pos++] = uint8_t(b);
        } else if (b < 0xC0) {
            if (i >= length) {
                ok = false;
                break;
            }
            uint32_t pair = b << 8 | in[i++];
            uint32_t distance = (pair >> 3) & 0x7FF;
            uint32_t count = (pair & 7) + 3;
            if (distance == 0 || distance > pos || count > capacity - pos) {
                ok = false;
                break;
            }
            uint8_t* dst = out + pos;
            const uint8_t* src = dst - distance;
            for (uint32_t k = 0; k < count; ++k)
                dst[k] = src[k];
            pos += count;
        } else {
            if (capacity - pos < 2) {
                ok = false;
                break;
            }
            out[pos++] = ' ';
            out[pos++] = uint8_t(b ^ 0x80);
        }
    }
    out_at = pos;
    return ok;
}

#if defined(QUIL_PALMDOC_SHUFFLE)

// For each set of space pairs among eight simple tokens (bit k: token k is
// one), the shuffle that writes them: a space pair takes the space (lane
// 8) and then its byte, a literal its byte alone.
struct ExpandTables {
    uint8_t shuffle[256][16];
    uint8_t extra[256]; // the space pairs among them
    uint8_t repeat[16][16]; // for a copy from distance d < 16: lane k takes k mod d
};

constexpr ExpandTables make_expand_tables()
{
    ExpandTables t {};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        uint32_t at = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            if (mask & (1u << k))
                t.shuffle[mask][at++] = 8;
            t.shuffle[mask][at++] = uint8_t(k);
        }
        for (; at < 16; ++at)
            t.shuffle[mask][at] = 0x80;
        t.extra[mask] = uint8_t(__builtin_popcount(mask));
    }
    for (uint32_t d = 1; d < 16; ++d)
        for (uint32_t k = 0; k < 16; ++k)
            t.repeat[d][k] = uint8_t(k % d);
    return t;
}

constexpr ExpandTables EXPAND = make_expand_tables();

// Each step of the fast stretch reads at most this much of the input
// (eight simple tokens and a run of nine bytes) and writes at most this
// much of the output (sixteen expanded bytes and a sixteen-byte copy).
constexpr uint32_t FAST_INPUT = 24;
constexpr uint32_t FAST_OUTPUT = 32;

// Positions come in and go out through in_at and out_at; the loop keeps
// them in locals, since its byte writes could alias the references. Each
// step: the simple tokens that lead the next eight bytes (up to eight) in
// one shuffle, then the copy or run that ends them.
__attribute__((target("ssse3"))) bool decompress_fast(const uint8_t* in, uint32_t length,
    uint32_t& in_at, uint8_t* out, uint32_t capacity, uint32_t& out_at)
{
    uint32_t i = in_at;
    uint32_t pos = out_at;
    bool ok = true;
    const __m128i spaces = _mm_set1_epi8(' ');
    const __m128i high = _mm_set1_epi8(char(0x80));
    while (length - i >= FAST_INPUT && capacity - pos >= FAST_OUTPUT) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i));
        // As signed bytes: copies -128..-65, space pairs -64..-1, runs 1..8.
        const __m128i copy = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
        const __m128i run = _mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_setzero_si128()), _mm_cmplt_epi8(v, _mm_set1_epi8(9)));
        const __m128i pair = _mm_and_si128(
            _mm_cmpgt_epi8(v, _mm_set1_epi8(-65)), _mm_cmplt_epi8(v, _mm_setzero_si128()));
        const uint32_t stops = uint32_t(_mm_movemask_epi8(_mm_or_si128(copy, run))) | 0x100;
        const uint32_t simple = uint32_t(__builtin_ctz(stops));
        const uint32_t mask = uint32_t(_mm_movemask_epi8(pair)) & ((1u << simple) - 1);
        // Lanes 0-7 the tokens with bit 7 of space pairs cleared, 8-15 spaces.
        const __m128i bytes
            = _mm_unpacklo_epi64(_mm_xor_si128(v, _mm_and_si128(pair, high)), spaces);
        const __m128i control
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(EXPAND.shuffle[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + pos), _mm_shuffle_epi8(bytes, control));
        pos += simple + EXPAND.extra[mask];
        i += simple;
        if (simple == 8)
            continue;
        uint32_t b = in[i];
        // Copies that follow each other go without the shuffle between them.
        while (b >= 0x80 && b < 0xC0) {
            const uint32_t word = b << 8 | in[i + 1];
            const uint32_t distance = (word >> 3) & 0x7FF;
            const uint32_t count = (word & 7) + 3;
            if (distance == 0 || distance > pos) {
                ok = false;
                break;
            }
            uint8_t* dst = out + pos;
            const uint8_t* src = dst - distance;
            if (distance >= 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
            } else {
                // A copy from close behind repeats the distance's bytes:
                // one shuffle writes that repeat (the bytes it reads past
                // them are not used).
                const __m128i repeat
                    = _mm_loadu_si128(reinterpret_cast<const __m128i*>(EXPAND.repeat[distance]));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                    _mm_shuffle_epi8(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), repeat));
            }
            pos += count;
            i += 2;
            if (length - i < FAST_INPUT || capacity - pos < FAST_OUTPUT)
                break;
            b = in[i];
        }
        if (!ok)
            break;
        if (b >= 1 && b <= 8 && length - i >= FAST_INPUT && capacity - pos >= FAST_OUTPUT) {
            std::memcpy(out + pos, in + i + 1, 8);
            pos += b;
            i += 1 + b;
        }
    }
    in_at = i;
    out_at = pos;
    return ok;
}

bool has_shuffles()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

bool palmdoc_decompress(
    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* produced)
{
    uint32_t pos = 0;
    uint32_t i = 0;
    bool ok = true;
#if defined(QUIL_PALMDOC_SHUFFLE)
    if (has_shuffles())
        ok = decompress_fast(in, length, i, out, capacity, pos);
#endif
    ok = ok && decompress_checked(in, length, i, out, capacity, pos);
    *produced = pos;
    return ok;
}
uint32_t palmdoc_decompressed_length(const uint8_t* in, uint32_t length)
{
    uint32_t total = 0;
    uint32_t i = 0;
    while (i < length) {
        uint32_t b = in[i++];
        if (b >= 1 && b <= 8) {
            uint32_t n = b <= length - i ? b : length - i;
            total += n;
            i += n;
        } else if (b < 0x80) {
            total += 1;
        } else if (b < 0xC0) {
            if (i >= length)
                break;
            total += (in[i++] & 7) + 3;
        } else {
            total += 2;
        }
    }
    return total;
}

} // namespace quil
