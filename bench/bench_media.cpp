// Media benchmarks: decoding a 1024 x 768 8-bit GIF (beside giflib) and
// BMP, and quantizing a 1024 x 768 true-colour picture to 256 colours.
#include "bookfile/palette_image.h"
#include "platform/image/palette_octree.h"
#include "testsupport/image_fixtures.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Times four jobs on one generated picture: two decoders of the project's own, giflib on the same
// GIF bytes, and the octree quantizer. Fixtures paints the picture once, maps it to palette
// indices and packs these into a GIF and a BMP; the benchmarks fetch the results through
// fixtures() before their timed loops start. Output buffers are likewise allocated ahead of the
// loops, while decoders and the quantizer are built anew in every pass, so their set-up is part of
// the measured time.
constexpr int W = 1024, H = 768;

// A picture like a book illustration: smooth areas, edges and some noise.
std::vector<uint8_t> picture_rgb()
{
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    // The fixed seed gives the same noise in every run, which keeps timings comparable.
    std::mt19937 rng(11);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgb[(size_t(y) * W + x) * 3];
            double d = std::sqrt(double((x - 400) * (x - 400) + (y - 300) * (y - 300)));
            // Red is the distance from (400, 300) wrapped at 256, so it forms rings with a sharp
            // edge where 255 falls back to 0.
            p[0] = uint8_t(int(d) & 0xFF);
            p[1] = uint8_t((x * 255) / W);
            p[2] = uint8_t(((x / 64 + y / 64) & 1) ? 200 : 40);
            // About one pixel in 16 gets the low five bits of one channel flipped. Blue turns from
            // 200 to 215 or from 40 to 55, so it stays on its side of the 128 threshold used for
            // the indices.
            if (rng() % 16 == 0)
                p[rng() % 3] ^= 0x1F;
        }
    return rgb;
}

struct Fixtures {
    // Initialized before the constructor body runs, which reads it to derive the indices.
    std::vector<uint8_t> rgb = picture_rgb();
    quil::test::Bytes gif, bmp;
    Fixtures()
    {
        std::vector<uint8_t> palette;
        for (int i = 0; i < 256; ++i)
            palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)});
        std::vector<uint8_t> idx(size_t(W) * H);
        // Red gives bits 0 to 5, blue bit 6 and green bit 7: the colour (200, 150, 200) becomes 50
        // + 64 + 128 = 242.
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = uint8_t(
                (rgb[i * 3] >> 2) | ((rgb[i * 3 + 2] > 128) << 6) | ((rgb[i * 3 + 1] >> 7) << 7));
        quil::test::GifSpec g;
        g.width = W;
        g.height = H;
        g.palette = palette;
        g.pixels = idx;
        gif = quil::test::make_gif(g);
        quil::test::BmpSpec b;
        b.width = W;
        b.height = H;
        b.bits = 8;
        b.palette = palette;
        b.pixels = idx;
        bmp = quil::test::make_bmp(b);
    }
};

// Built on the first call and shared by all later ones.
Fixtures& fixtures()
{
    static Fixtures f;
    return f;
}

void decode(benchmark::State& state, const quil::test::Bytes& file)
{
    std::vector<uint8_t> out(size_t(W) * H);
    for (auto _ : state) {
        quil::PaletteImageDecoder d(file.data(), file.size());
        d.configure_output(W, H, 8, out.data(), 0, nullptr, nullptr, false);
        d.set_options(false, true, false, false, false);
        bool failed = d.decode(0, 0);
        benchmark::DoNotOptimize(failed);
        // Makes the compiler treat the pixels in out as observed, so the writes to them can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void BM_GifDecode(benchmark::State& state)
{
    decode(state, fixtures().gif);
}
void BM_BmpDecode(benchmark::State& state)
{
    decode(state, fixtures().bmp);
}

// A read position in borrowed bytes; the bytes must outlive the giflib handle that reads through
// it.
struct MemoryReader {
    const quil::test::Bytes* bytes;
    size_t pos;
};

// The input callback for giflib. It copies at most what is left and returns that count, so a
// request at the end of the data yields 0 and pos never passes the size.
int read_memory(GifFileType* f, GifByteType* buf, int n)
{
    auto* r = static_cast<MemoryReader*>(f->UserData);
    size_t left = r->bytes->size() - r->pos;
    size_t take = size_t(n) < left ? size_t(n) : left;
    std::memcpy(buf, r->bytes->data() + r->pos, take);
    r->pos += take;
    return int(take);
}

void BM_GifDecodeGiflib(benchmark::State& state)
{
    const auto& gif = fixtures().gif;
    std::vector<uint8_t> out(size_t(W) * H);
    for (auto _ : state) {
        MemoryReader r {&gif, 0};
        int error = 0;
        GifFileType* f = DGifOpen(&r, read_memory, &error);
        // Rows straight into the caller's buffer, as the decoder above does.
        GifRecordType type;
        while (f && DGifGetRecordType(f, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(f) != GIF_OK)
                    break;
                for (int y = 0; y < H; ++y)
                    DGifGetLine(f, out.data() + size_t(y) * W, W);
                // The first image ends the loop; later records are not read.
                break;
            }
            if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* ext;
                DGifGetExtension(f, &code, &ext);
                // An extension is a chain of sub-blocks, and giflib sets ext to null at its end.
                // The chain has to be read through before the next record type can be fetched.
                while (ext)
                    DGifGetExtensionNext(f, &ext);
            }
        }
        DGifCloseFile(f, &error);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void BM_OctreeQuantize(benchmark::State& state)
{
    const auto& rgb = fixtures().rgb;
    std::vector<uint8_t> idx(size_t(W) * H);
    uint8_t palette[256 * 4];
    for (auto _ : state) {
        quil::platform::OctreeQuantizer q;
        for (size_t i = 0; i < idx.size(); ++i)
            q.add_colour(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], 0);
        // Stops at 256 leaves, or earlier if reduce() returns 0, which keeps the loop from
        // spinning without progress. The limit matters because the looked-up indices are narrowed
        // to one byte below.
        while (q.leaf_count() > 256 && q.reduce() != 0) { }
        q.palette(palette, 256);
        for (size_t i = 0; i < idx.size(); ++i)
            idx[i] = uint8_t(q.lookup(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
}

BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecodeGiflib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeQuantize)->Unit(benchmark::kMillisecond);

} // namespace
