// Outside checks: pictures written by ImageMagick decode to the pixels
// ImageMagick reports; the freedesktop Ogg Vorbis sounds decode to the
// samples oggdec gives, with the right duration and seek positions.
// Each check skips when its tool or files are not installed.
#include "bookfile/audio_stream.h"
#include "bookfile/palette_image.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

namespace quil {
namespace {

using test::Bytes;

// Asks the shell for the tool with `command -v`, whose exit status is 0 when it is found. The name
// goes into the command unquoted, so pass a plain word.
bool have(const char* tool)
{
    return system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives empty Bytes, so callers notice it through their size checks.
Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// The process id keeps parallel test runs apart. Within one run the same name gives the same path,
// so the tests call this again to find a file they wrote earlier.
std::string scratch(const std::string& name)
{
    return testing::TempDir() + "quil_media_" + std::to_string(getpid()) + "_" + name;
}

// Returns what system() gives: 0 means the command ran and succeeded. Paths must already be quoted
// in cmd, and all output is dropped.
int run(const std::string& cmd)
{
    return system((cmd + " > /dev/null 2>&1").c_str());
}

// A 23 x 17 picture of 16 colours with a few large areas and noise.
std::string make_source_picture()
{
    std::string ppm = scratch("source.ppm");
    std::ofstream f(ppm, std::ios::binary);
    // Binary PPM with three bytes per pixel. The odd width makes the BMP rows need padding: 23
    // pixels at 4 bits are 92 bits, stored in 12 bytes.
    f << "P6\n23 17\n255\n";
    // The fixed seed gives the same picture in every run.
    std::mt19937 rng(5);
    const uint8_t colours[16][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0},
        {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {128, 0, 0}, {0, 128, 0},
        {0, 0, 128}, {128, 128, 0}, {0, 128, 128}, {128, 0, 128}, {192, 192, 192}, {64, 64, 64}};
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            // Areas are 6 pixels wide and 5 high: x = 13, y = 7 gives 2 + 1 * 4 = 6, colour {0,
            // 255, 255}. About one pixel in seven gets a random number added, which breaks up the
            // runs that RLE and LZW coding would otherwise see.
            const uint8_t* c = colours[(x / 6 + y / 5 * 4 + (rng() % 7 == 0 ? rng() : 0)) % 16];
            f.write(reinterpret_cast<const char*>(c), 3);
        }
    // The stream closes as the function returns, so the whole file is on disk before convert reads
    // it.
    return ppm;
}

// Decodes to RGB through the file's own palette; empty on failure.
Bytes decode_rgb(const Bytes& file, std::vector<bool>* transparent = nullptr)
{
    PaletteImageDecoder d(file.data(), file.size());
    if (!d.is_valid())
        return {};
    std::vector<uint8_t> idx = test::decode_indices(d);
    if (idx.empty())
        return {};
    Bytes rgb;
    // GIF palette entries are three bytes, red first; BMP entries are four bytes, blue first.
    // Index 5 is therefore at byte 15 in a GIF palette and at byte 20 in a BMP one.
    bool gif = d.source_kind() == IMAGE_SOURCE_GIF;
    for (uint8_t i : idx) {
        const uint8_t* e = d.palette() + size_t(i) * (gif ? 3 : 4);
        rgb.push_back(gif ? e[0] : e[2]);
        rgb.push_back(e[1]);
        rgb.push_back(gif ? e[2] : e[0]);
        if (transparent)
            transparent->push_back(int32_t(i) == d.transparent_index());
    }
    return rgb;
}

TEST(ImageMagickFiles, DecodeToTheSamePixels)
{
    // A missing tool fails the test and ends it here.
    if (!have("convert"))
        GTEST_FAIL() << "ImageMagick is not installed (imagemagick; scripts/install-deps.sh)";
    std::string src = make_source_picture();
    struct Case {
        const char* name;
        const char* options;
        const char* format;
        bool decodes; // true-colour BMPs are not palette images
    };
    const Case cases[] = {
        {"bmp1.bmp", "-monochrome -type bilevel", "BMP3", true},
        {"bmp4.bmp", "-colors 16 -type palette -compress none", "BMP3", true},
        {"bmp8.bmp", "-colors 200 -type palette -compress none", "BMP3", true},
        {"rle8.bmp", "-colors 200 -type palette -compress RLE", "BMP3", true},
        {"rle4.bmp", "-colors 16 -type palette -compress RLE", "BMP3", true},
        {"bmp24.bmp", "-type truecolor", "BMP3", false},
        {"bmp32.bmp", "-type truecolormatte -define bmp:format=bmp4", "BMP", false},
        {"plain.gif", "-colors 16", "GIF", true},
        {"two.gif", "-monochrome", "GIF", true},
        {"interlaced.gif", "-colors 64 -interlace GIF", "GIF", true},
    };
    // One run writes every file, one more reads them back as RGB.
    std::string write = "convert +dither '" + src + "'";
    // Collects the files to read back, in the order of the cases. The numbering of the raw outputs
    // depends on this order.
    std::string read = "convert";
    for (const Case& c : cases) {
        // Each parenthesised group clones the source, converts and writes the clone, then deletes
        // it, so every case starts from the unchanged picture. The parentheses are quoted to keep
        // the shell from reading them.
        write += std::string(" '(' +clone ") + c.options + " -write '" + c.format + ":"
            + scratch(c.name) + "' +delete ')'";
        if (c.decodes)
            read += " '" + scratch(c.name) + "'";
    }
    ASSERT_EQ(run(write + " null:"), 0);
    // With +adjoin each picture gets its own raw file, out-0.rgb, out-1.rgb and so on.
    ASSERT_EQ(run(read + " -depth 8 +adjoin 'rgb:" + scratch("out-%d.rgb") + "'"), 0);
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes got = decode_rgb(read_file(scratch(c.name)));
        if (!c.decodes) {
            EXPECT_TRUE(got.empty());
        } else {
            // k counts the decodable cases alone, as the read command does: plain.gif is the
            // eighth case but its pixels are in out-5.rgb.
            std::string raw = scratch("out-" + std::to_string(k++) + ".rgb");
            Bytes want = read_file(raw);
            ASSERT_EQ(got.size(), want.size());
            // Compared as a bool so that a mismatch does not print two whole pictures.
            EXPECT_TRUE(got == want);
            std::remove(raw.c_str());
        }
    }
    // Top-down: the 4-bit file with its rows turned over and a negative height.
    Bytes file = read_file(scratch("bmp4.bmp"));
    Bytes want = decode_rgb(file);
    // BMP fields are little-endian: data offset at byte 10, width at 18, height at 22. Width 23
    // and height 17 both fit in their lowest byte.
    ASSERT_EQ(file[18], 23);
    int32_t h = file[22];
    uint32_t offset = file[10] | file[11] << 8;
    // Rows are padded to 32 bits: (92 + 31) / 32 = 3 words, which is 12 bytes.
    size_t stride = ((size_t(23) * 4 + 31) / 32) * 4;
    // Headers and palette are copied unchanged; the rows follow from the last stored to the first.
    Bytes flipped(file.begin(), file.begin() + offset);
    for (int r = h - 1; r >= 0; --r)
        flipped.insert(flipped.end(), file.begin() + long(offset + r * stride),
            file.begin() + long(offset + (r + 1) * stride));
    // A negative height says the top row is stored first. Together with the reversed rows it
    // describes the same picture, so the pixels must match.
    int32_t neg = -h;
    std::memcpy(flipped.data() + 22, &neg, 4);
    EXPECT_EQ(decode_rgb(flipped), want);
    for (const Case& c : cases)
        std::remove(scratch(c.name).c_str());
    std::remove(src.c_str());
}

TEST(ImageMagickFiles, TransparentGif)
{
    if (!have("convert"))
        GTEST_FAIL() << "ImageMagick is not installed (imagemagick; scripts/install-deps.sh)";
    std::string gif = scratch("transparent.gif");
    // A 12 x 9 red picture whose blue rectangle, columns 3 to 8 and rows 2 to 6, becomes
    // transparent.
    ASSERT_EQ(run("convert +dither -size 12x9 xc:red -fill blue -draw 'rectangle 3,2 8,6' "
                  "-transparent blue '"
                  + gif + "'"),
        0);
    Bytes file = read_file(gif);
    std::vector<bool> clear;
    Bytes got = decode_rgb(file, &clear);
    // Three bytes per pixel also proves that clear has one entry per pixel, which the loop below
    // relies on.
    ASSERT_EQ(got.size(), 12u * 9 * 3);
    std::string alpha = gif + ".alpha";
    // Writes the alpha channel as one grey byte per pixel, where 0 is fully transparent.
    ASSERT_EQ(run("convert '" + gif + "' -alpha extract -depth 8 'gray:" + alpha + "'"), 0);
    Bytes a = read_file(alpha);
    ASSERT_EQ(a.size(), 12u * 9);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(clear[i], a[i] == 0) << i;
        // The colour under a transparent pixel has no meaning, so it is not compared.
        if (!clear[i]) {
            EXPECT_EQ(got[i * 3], 255);
        }
    }
    std::remove(alpha.c_str());
    std::remove(gif.c_str());
}

// An audio source over bytes in memory, which lets the stream tests run on whole files and on
// made-up data alike.
class MemorySource final : public AudioDataSource {
public:
    explicit MemorySource(Bytes b)
        : m_bytes(std::move(b))
    {
    }
    bool is_valid() override { return true; }
    bool read(uint32_t pos, void* buffer, uint32_t length, uint32_t* got) override
    {
        // Reading exactly at the end succeeds with 0 bytes; starting beyond it fails. With 100
        // bytes, a read of 20 at 90 gives 10, at 100 gives 0, and at 101 returns false.
        if (pos > m_bytes.size())
            return false;
        uint32_t n = std::min<uint32_t>(length, uint32_t(m_bytes.size() - pos));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // length 0.
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + pos, n);
        *got = n;
        return true;
    }
    bool size(uint32_t* out) override
    {
        *out = uint32_t(m_bytes.size());
        return true;
    }

private:
    Bytes m_bytes;
};

// Reads until the stream returns false, so it depends on read reporting the end that way. The
// stream is left at its end.
Bytes decode_all(AudioStream* s)
{
    Bytes out;
    uint8_t buf[4096];
    uint32_t got = 0;
    while (s->read(buf, sizeof buf, &got))
        out.insert(out.end(), buf, buf + got);
    return out;
}

// i counts single samples, with the channels interleaved. The low byte comes first: bytes FE FF
// give 0xFFFE, which is -2.
int16_t sample(const Bytes& b, size_t i)
{
    return int16_t(b[2 * i] | b[2 * i + 1] << 8);
}

TEST(FreedesktopSounds, MatchOggdecDurationAndSeeks)
{
    const char* dir = "/usr/share/sounds/freedesktop/stereo/";
    if (!have("oggdec") || !std::ifstream(std::string(dir) + "complete.oga"))
        GTEST_FAIL() << "oggdec or sound-theme-freedesktop is not installed (vorbis-tools, "
                        "sound-theme-freedesktop; scripts/install-deps.sh)";
    for (const char* name : {"complete.oga", "bell.oga", "phone-incoming-call.oga"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(dir) + name;
        std::string raw = scratch(std::string(name) + ".raw");
        // Asks for headerless, signed, 16-bit little-endian samples, the layout that sample()
        // reads and that format() must report below.
        ASSERT_EQ(run("oggdec -R -b 16 -e 0 -s 1 -o '" + raw + "' '" + path + "'"), 0);
        Bytes want = read_file(raw);
        std::remove(raw.c_str());

        // The Ref to the source is a temporary that ends with this statement, so the stream must
        // hold its own reference for the later reads.
        Ref<VorbisStream> stream
            = make_counted<VorbisStream>(make_counted<MemorySource>(read_file(path)).get());
        ASSERT_TRUE(stream->is_valid());
        int32_t channels = 0, bps = 0, rate = 0;
        // Both start at the opposite of the expected values, so the checks fail if format leaves
        // them unwritten.
        bool sgn = false, be = true;
        ASSERT_TRUE(stream->format(&channels, &bps, &sgn, &be, &rate));
        EXPECT_EQ(bps, 2);
        EXPECT_TRUE(sgn);
        EXPECT_FALSE(be);
        Bytes got = decode_all(stream.get());
        ASSERT_EQ(got.size(), want.size());
        size_t n = got.size() / 2, off = 0;
        // A difference of 1 is allowed because two decoders may round differently. Larger ones are
        // counted, giving one failure instead of thousands.
        for (size_t i = 0; i < n; ++i)
            if (std::abs(sample(got, i) - sample(want, i)) > 1)
                ++off;
        EXPECT_EQ(off, 0u);
        size_t frames = n / size_t(channels);
        // The length is in whole seconds, rounded down.
        EXPECT_EQ(stream->length_seconds(), int32_t(frames / size_t(rate)));

        int32_t seconds = int32_t(frames / size_t(rate));
        if (seconds >= 1) {
            // The stream has been read to its end by now, so this also tests seeking backwards.
            ASSERT_TRUE(stream->seek_seconds(1));
            EXPECT_EQ(stream->position_seconds(), 1);
            uint8_t buf[512];
            uint32_t g = 0;
            ASSERT_TRUE(stream->read(buf, sizeof buf, &g));
            Bytes after(buf, buf + g);
            // Second 1 starts after rate * channels samples; for 44100 Hz stereo that is sample
            // 88200. The read may return fewer bytes than asked, so g sets how many are compared.
            size_t at = size_t(rate) * size_t(channels);
            for (size_t i = 0; i < g / 2; ++i)
                EXPECT_LE(std::abs(sample(after, i) - sample(want, at + i)), 1) << i;
        }
        EXPECT_FALSE(stream->seek_seconds(-1));
    }
}

TEST(VorbisStream, RejectsWhatIsNotVorbis)
{
    // No data, a bare Ogg page mark, and a long run of one byte. An invalid stream can still be
    // called: format and read return false.
    for (Bytes b : {Bytes {}, Bytes {'O', 'g', 'g', 'S'}, Bytes(5000, 0x4F)}) {
        Ref<VorbisStream> s = make_counted<VorbisStream>(make_counted<MemorySource>(b).get());
        int32_t c, bps, r;
        bool sg, be;
        EXPECT_FALSE(s->is_valid());
        EXPECT_FALSE(s->format(&c, &bps, &sg, &be, &r));
        uint32_t got = 1;
        EXPECT_FALSE(s->read(&c, 4, &got));
    }
}

} // namespace
} // namespace quil
