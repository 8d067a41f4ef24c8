// The program's own resampler: separable, in fixed point. Each axis gets a
// list of source taps per output pixel, the area each source pixel covers
// when shrinking and the two nearest pixels when growing; rows are filtered
// across first into 16-bit channels, then down.
#include "platform/image/picture_codecs.h"

#include <algorithm>
#include <cmath>

namespace quil::platform {

namespace {

constexpr int32_t WEIGHT_BITS = 14;
constexpr int32_t WEIGHT_ONE = 1 << WEIGHT_BITS;

struct AxisTaps {
    std::vector<int32_t> first; // per output pixel: first source pixel
    std::vector<int32_t> count; // per output pixel: number of taps
    std::vector<int32_t> offset; // per output pixel: where its weights start
    std::vector<int32_t> weights; // summing to WEIGHT_ONE per output pixel
};

// Weights that sum exactly to WEIGHT_ONE: the rounding rest goes to the largest.
void add_normalised(AxisTaps& t, const std::vector<double>& w, int32_t first)
{
    double sum = 0;
    for (double v : w)
        sum += v;
    t.first.push_back(first);
    t.count.push_back(int32_t(w.size()));
    t.offset.push_back(int32_t(t.weights.size()));
    int32_t total = 0;
    size_t largest = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        int32_t q = int32_t(std::lround(w[i] / sum * WEIGHT_ONE));
        t.weights.push_back(q);
        total += q;
        if (w[i] > w[largest])
            largest = i;
    }
    t.weights[t.offset.back() + largest] += WEIGHT_ONE - total;
}

AxisTaps make_taps(int32_t from, int32_t to)
{
    AxisTaps t;
    std::vector<double> w;
    const double scale = double(from) / to;
    for (int32_t i = 0; i < to; ++i) {
        w.clear();
        if (to < from) {
            // The source span [i * scale, (i + 1) * scale) and its cover.
            double a = i * scale, b = (i + 1) * scale;
            int32_t j0 = int32_t(std::floor(a));
            int32_t j1 = std::min(from - 1, int32_t(std::ceil(b)) - 1);
            for (int32_t j = j0; j <= j1; ++j)
                w.push_back(std::min(b, double(j + 1)) - std::max(a, double(j)));
            add_normalised(t, w, j0);
        } else {
            double centre = (i + 0.5) * scale - 0.5;
            int32_t j0 = int32_t(std::floor(centre));
            double f = centre - j0;
            if (j0 < 0) {
                j0 = 0;
                f = 0;
            }
            if (j0 >= from - 1) {
                j0 = from - 1;
                f = 0;
            }
            w.push_back(1 - f);
            if (f > 0)
                w.push_back(f);
            add_normalised(t, w, j0);
        }
    }
    return t;
}

} // namespace

bool resample(const Surface& source, int32_t width, int32_t height, Surface& out)
{
    const int32_t sw = source.width(), sh = source.height();
    // The rows filtered across (width x the source's height) stay within the
    // limit too: true of every shrink and of every growth that keeps the shape.
    if (source.is_empty() || !picture_codecs::size_allowed(width, height)
        || !picture_codecs::size_allowed(width, sh)) {
        out.resize(0, 0);
        return false;
    }
    if (sw == width && sh == height) {
        out = source;
        return true;
    }
    const AxisTaps across = make_taps(sw, width);
    const AxisTaps down = make_taps(sh, height);
    // Across: every source row into width pixels of four 16-bit channels
    // (value x 64).
    std::vector<uint16_t> middle(size_t(width) * size_t(sh) * 4);
    for (int32_t y = 0; y < sh; ++y) {
        const uint32_t* src = source.row(y);
        uint16_t* dst = middle.data() + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t* wt = across.weights.data() + across.offset[size_t(x)];
            const uint32_t* p = src + across.first[size_t(x)];
            uint32_t a = 0, r = 0, g = 0, b = 0;
            for (int32_t k = 0, n = across.count[size_t(x)]; k < n; ++k) {
                uint32_t v = p[k], q = uint32_t(wt[k]);
                a += (v >> 24) * q;
                r += (v >> 16 & 0xFF) * q;
                g += (v >> 8 & 0xFF) * q;
                b += (v & 0xFF) * q;
            }
            dst[0] = uint16_t((a + 128) >> 8);
            dst[1] = uint16_t((r + 128) >> 8);
            dst[2] = uint16_t((g + 128) >> 8);
            dst[3] = uint16_t((b + 128) >> 8);
            dst += 4;
        }
    }
    if (!out.resize(width, height, 0))
        return false;
    std::vector<uint32_t> sums(size_t(width) * 4);
    constexpr uint32_t HALF = 1u << (WEIGHT_BITS + 6 - 1);
    for (int32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), HALF);
        const int32_t* wt = down.weights.data() + down.offset[size_t(y)];
        for (int32_t k = 0, n = down.count[size_t(y)]; k < n; ++k) {
            const uint16_t* m
                = middle.data() + size_t(down.first[size_t(y)] + k) * size_t(width) * 4;
            const uint32_t q = uint32_t(wt[k]);
            for (size_t i = 0; i < sums.size(); ++i)
                sums[i] += m[i] * q;
        }
        uint32_t* dst = out.row(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t* s = sums.data() + size_t(x) * 4;
            auto channel
                = [](uint32_t v) { return std::min<uint32_t>(255, v >> (WEIGHT_BITS + 6)); };
            dst[x] = channel(s[0]) << 24 | channel(s[1]) << 16 | channel(s[2]) << 8 | channel(s[3]);
        }
    }
    return true;
}

} // namespace quil::platform
