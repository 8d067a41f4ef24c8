// PalmDoc decompression. Away from the ends of the input and the output the
// decoder checks bounds per window of the input, not per token: on
// processors with 32-byte loads it finds a window's copies and other
// tokens from its bytes at once, and writes each copy, and the literals
// before it, with one wide copy; the careful loop takes the last few tokens
// (and everything on other processors).
#include "bookfile/palmdoc.h"

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUIL_PALMDOC_WIDE 1
#endif

namespace quil {

namespace {

// The careful loop: up to so many tokens, each checked against both ends.
bool decompress_checked(const uint8_t* in, uint32_t length, uint32_t& in_at, uint8_t* out,
    uint32_t capacity, uint32_t& out_at, uint32_t tokens)
{
    uint32_t i = in_at;
    uint32_t pos = out_at;
    bool ok = true;
    for (; ok && i < length && tokens > 0; --tokens) {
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
            if (distance >= 8 && capacity - pos >= 16) {
                // Eight bytes at a time where the output has room: each
                // eight comes from before them.
                std::memcpy(dst, src, 8);
                std::memcpy(dst + 8, src + 8, 8);
            } else {
                for (uint32_t k = 0; k < count; ++k)
                    dst[k] = src[k];
            }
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
    in_at = i;
    out_at = pos;
    return ok;
}

#if defined(QUIL_PALMDOC_WIDE)

// For a copy from distance d < 16, the shuffle that repeats its d bytes:
// lane k takes k mod d.
struct FastTables {
    uint8_t repeat[16][16];
};

constexpr FastTables make_fast_tables()
{
    FastTables t {};
    for (uint32_t d = 1; d < 16; ++d)
        for (uint32_t k = 0; k < 16; ++k)
            t.repeat[d][k] = uint8_t(k % d);
    return t;
}

constexpr FastTables FAST = make_fast_tables();

// The fast loop reads the input 64 bytes at a time: from where the copy
// leads stand it finds every token that is no literal (a stop), and the
// literal tokens between stops are their output bytes already. A stop
// reads at most 16 bytes behind the window; the output keeps room for a
// sixteen-byte store of literals, the copy after them and its own.
constexpr uint32_t WINDOW = 64;
constexpr uint32_t FAST_INPUT = WINDOW + 16;
constexpr uint32_t FAST_OUTPUT = 32;
// A window writes at most five bytes a byte read (a copy's ten for two),
// and a sixteen-byte store past them: with this much room left no stop
// checks the output's end.
constexpr uintptr_t WINDOW_OUTPUT = 5 * (WINDOW + 1) + 16 + FAST_OUTPUT;
// Copies in the fast loop come from at least this far back, so that one
// sixteen-byte load holds a whole copy; and beyond the longest distance no
// copy can reach before the output's start.
constexpr uintptr_t FAR = 16;
constexpr uintptr_t LONGEST_DISTANCE = 0x7FF;

// The bytes of a window that are the second of a copy, given the copy
// leads' candidates (bytes 0x80-0xBF) and that byte 0 starts a token: in a
// row of candidates every other one leads, starting with the first, so a
// byte is a second when an odd number of candidates stands right before it.
inline uint64_t copy_seconds(uint64_t leads)
{
    const uint64_t follows = leads << 1;
    const uint64_t odd_starts = leads & 0xAAAAAAAAAAAAAAAAu & ~follows;
    const uint64_t even_runs = (odd_starts + leads) << 1;
    return (0x5555555555555555u ^ even_runs) & follows;
}

inline void copy16(uint8_t* to, const uint8_t* from)
{
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

// The bytes of 32 that a comparison marks, as bits.
__attribute__((target("avx2"))) inline uint64_t marked(__m256i m)
{
    return uint32_t(_mm256_movemask_epi8(m));
}

// Where the output and the literals after a stop stand; no literals when
// the stop is refused.
struct AfterStop {
    uint8_t* op;
    const uint8_t* literals;
};

// A space pair, a copy from close behind, or a literal run (after which the
// window's stops no longer stand); a copy that reaches before the output's
// start is refused. Out of line so that the fast loop keeps its registers.
__attribute__((target("ssse3"), noinline)) AfterStop slow_stop(
    const uint8_t* at, uint8_t* op, const uint8_t* out)
{
    const uint32_t b = at[0];
    const uint32_t word = b << 8 | at[1];
    const uintptr_t distance = (word >> 3) & 0x7FF;
    if (b >= 0xC0) {
        op[0] = ' ';
        op[1] = uint8_t(b ^ 0x80);
        return {op + 2, at + 1};
    }
    if (b >= 0x80) {
        if (distance == 0 || distance > uintptr_t(op - out))
            return {op, nullptr};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(op),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(op - distance)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(FAST.repeat[distance]))));
        return {op + (word & 7) + 3, at + 2};
    }
    copy16(op, at + 1);
    return {op + b, at + 1 + b};
}

// How a window's stops went: all done, the output's end reached, a literal
// run taken (the window's stops after it no longer stand), or a copy
// refused.
enum class WindowEnd { DONE, FULL, NEW_WINDOW, REFUSED };

// The fast loop's state between stops.
struct FastState {
    const uint8_t* ip; // the window
    const uint8_t* literals; // where the literals before the next stop start
    uint8_t* op;
    const uint8_t* out;
    uint8_t* op_end;
};

// The lowest set bit's place in a mask that has one, without the clearing
// of the target register the compiler adds before tzcnt for processors
// where it would wait on it.
__attribute__((target("bmi"), always_inline)) inline uintptr_t lowest_bit(uint64_t mask)
{
    uint64_t at;
    asm("tzcnt %1, %0" : "=r"(at) : "rm"(mask) : "cc");
    return at;
}

// The literals before the stop at `at` (one sixteen-byte copy, more only
// for a long stretch); false at the output's end, a long stretch that would
// pass it left unwritten.
template <bool CHECK_END>
__attribute__((target("avx2,bmi"), always_inline)) inline bool put_literals(
    FastState& f, const uint8_t* at)
{
    const uintptr_t run = uintptr_t(at - f.literals);
    copy16(f.op, f.literals);
    if (__builtin_expect(run > 16, 0)) {
        if (CHECK_END && f.op + run > f.op_end)
            return false;
        for (uintptr_t k = 16; k < run; k += 16)
            copy16(f.op + k, f.literals + k);
    }
    f.op += run;
    f.literals = at;
    return !CHECK_END || f.op <= f.op_end;
}

// A window's stops in order: a copy from far enough back with one
// sixteen-byte copy, without a branch on the token's kind; the others by the
// slow path. CHECK_START while a copy could reach before the output's
// start, CHECK_END while the window could pass the output's end.
template <bool CHECK_START, bool CHECK_END>
__attribute__((target("avx2,bmi"), always_inline)) inline WindowEnd put_window(
    FastState& f, uint64_t stops)
{
    for (; stops; stops &= stops - 1) {
        const uint8_t* at = f.ip + lowest_bit(stops);
        if (!put_literals<CHECK_END>(f, at))
            return WindowEnd::FULL;
        const uint32_t word = uint32_t(at[0]) << 8 | at[1];
        // A copy (lead 0x80-0xBF) from FAR back or more, in one comparison;
        // its distance is then its word's bits 3-13 less the lead's bit.
        static_assert(FAR == 16, "the comparison below holds for FAR 16");
        const uintptr_t shifted = word >> 3;
        bool far = word - 0x8080 < 0x3F80;
        if (CHECK_START)
            far = far && shifted - 0x1000 <= uintptr_t(f.op - f.out);
        if (__builtin_expect(far, 1)) {
            copy16(f.op, reinterpret_cast<const uint8_t*>(uintptr_t(f.op) + 0x1000 - shifted));
            f.op += (word & 7) + 3;
            f.literals = at + 2;
            continue;
        }
        if (word >= 0xC000) {
            // A space pair, the commonest other stop, without a call.
            f.op[0] = ' ';
            f.op[1] = uint8_t(at[0] ^ 0x80);
            f.op += 2;
            f.literals = at + 1;
            continue;
        }
        const AfterStop after = slow_stop(at, f.op, f.out);
        if (!after.literals)
            return WindowEnd::REFUSED;
        f.op = after.op;
        f.literals = after.literals;
        if (at[0] < 0x80)
            return WindowEnd::NEW_WINDOW;
    }
    return WindowEnd::DONE;
}

// The stops among the 64 bytes at ip: the tokens that are no literal.
__attribute__((target("avx2,bmi"), always_inline)) inline uint64_t window_stops(const uint8_t* ip)
{
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ip));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ip + 32));
    // As signed bytes: copy leads -128..-65, stops -128..-1 and 1..8.
    const __m256i lead_below = _mm256_set1_epi8(-64);
    const __m256i stop_below = _mm256_set1_epi8(9);
    const __m256i zero = _mm256_setzero_si256();
    const uint64_t leads = marked(_mm256_cmpgt_epi8(lead_below, lo))
        | marked(_mm256_cmpgt_epi8(lead_below, hi)) << 32;
    const uint64_t others = marked(_mm256_andnot_si256(
                                _mm256_cmpeq_epi8(lo, zero), _mm256_cmpgt_epi8(stop_below, lo)))
        | marked(
              _mm256_andnot_si256(_mm256_cmpeq_epi8(hi, zero), _mm256_cmpgt_epi8(stop_below, hi)))
            << 32;
    return ~copy_seconds(leads) & others;
}

// Positions come in and go out through in_at and out_at. Each stop writes
// the literals before it with one sixteen-byte copy from the input, and a
// copy from far enough back with one from the output; longer literal
// stretches and the slow path's stops take a branch. At a refused copy the
// loop ends, for the careful loop to take that token; near either end it
// ends at a token's start.
__attribute__((target("avx2,bmi"))) bool decompress_fast(const uint8_t* in, uint32_t length,
    uint32_t& in_at, uint8_t* out, uint32_t capacity, uint32_t& out_at)
{
    if (length < FAST_INPUT || capacity < FAST_OUTPUT)
        return true;
    FastState f {in + in_at, in + in_at, out + out_at, out, out + capacity - FAST_OUTPUT};
    const uint8_t* const ip_end = in + length - FAST_INPUT;
    WindowEnd end = WindowEnd::DONE;
    while (f.ip <= ip_end && f.op <= f.op_end) {
        const uint64_t stops = window_stops(f.ip);
        const bool near_start = uintptr_t(f.op - out) < LONGEST_DISTANCE;
        const bool near_end = uintptr_t(f.op_end - f.op) < WINDOW_OUTPUT;
        f.literals = f.ip;
        if (near_start)
            end = near_end ? put_window<true, true>(f, stops) : put_window<true, false>(f, stops);
        else
            end = near_end ? put_window<false, true>(f, stops) : put_window<false, false>(f, stops);
        if (end == WindowEnd::DONE && f.literals < f.ip + 16) {
            // A long stretch of literals ends the window.
            copy16(f.op, f.literals);
            f.op += 16;
            f.literals += 16;
        }
        f.ip = f.literals;
        if (end == WindowEnd::FULL || end == WindowEnd::REFUSED)
            break;
    }
    if (f.ip > ip_end && end != WindowEnd::FULL && end != WindowEnd::REFUSED && f.op <= f.op_end) {
        // The input's last bytes, fewer than a window reads, copied where
        // windows may read past them: a window takes the stops whose tokens
        // end well before the input does (a run or a copy's second byte
        // could reach past it), and the literals up to the first stop left.
        constexpr uintptr_t TOKEN_BYTES = 9;
        uint8_t tail[FAST_INPUT + WINDOW + 32] = {};
        const uintptr_t size = uintptr_t(in + length - f.ip);
        std::memcpy(tail, f.ip, size);
        const uint8_t* const real = f.ip;
        f.ip = tail;
        while (f.ip + TOKEN_BYTES < tail + size && f.op <= f.op_end) {
            const uintptr_t left = uintptr_t(tail + size - f.ip);
            const uintptr_t cut = left - TOKEN_BYTES < WINDOW ? left - TOKEN_BYTES : WINDOW;
            const uint64_t taken = cut == WINDOW ? ~uint64_t(0) : (uint64_t(1) << cut) - 1;
            const uint64_t stops = window_stops(f.ip);
            const uint64_t rest = stops & ~taken;
            const uintptr_t reach
                = rest ? uintptr_t(__builtin_ctzll(rest)) : (left < WINDOW ? left : WINDOW);
            f.literals = f.ip;
            end = uintptr_t(f.op - out) < LONGEST_DISTANCE
                ? put_window<true, true>(f, stops & taken)
                : put_window<false, true>(f, stops & taken);
            // (A copy at the window's end may have taken its literals' place.)
            if (end == WindowEnd::DONE && f.literals < f.ip + reach
                && !put_literals<true>(f, f.ip + reach))
                end = WindowEnd::FULL;
            f.ip = f.literals;
            if (end == WindowEnd::FULL || end == WindowEnd::REFUSED)
                break;
        }
        f.ip = real + (f.ip - tail);
    }
    in_at = uint32_t(f.ip - in);
    out_at = uint32_t(f.op - out);
    return end != WindowEnd::REFUSED;
}

bool has_wide_loads()
{
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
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
#if defined(QUIL_PALMDOC_WIDE)
    // A token the fast loop cannot take goes alone.
    if (has_wide_loads()) {
        while (ok && !decompress_fast(in, length, i, out, capacity, pos))
            ok = decompress_checked(in, length, i, out, capacity, pos, 1);
    }
#endif
    ok = ok && decompress_checked(in, length, i, out, capacity, pos, UINT32_MAX);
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
