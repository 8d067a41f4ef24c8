// WAVE files: chunks written in create mode and read back (also by sox),
// format blocks for PCM and other tags, reads bounded by the data chunk,
// and files that must not open.
#include "bookfile/wave_file.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace quil {
namespace {

using test::Bytes;

// Writes WAVE files through WaveFile and checks them byte by byte, and builds others by hand for
// it to read or refuse. The hand-made ones come from small builders: a format block goes into a
// chunk, chunks are joined with +, and riff puts the outer header in front. Each test works on a
// file in the test temp folder whose name holds the process id, so that parallel runs do not
// overwrite each other, and removes it at its end.
std::string temp_path(const char* name)
{
    return testing::TempDir() + "quil_wave_" + std::to_string(getpid()) + "_" + name;
}

// The stream-buffer iterator takes raw bytes and skips no whitespace. A file that cannot be opened
// gives an empty result, which the size checks then catch.
Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Opening the stream truncates the file, so one path can serve several cases in turn. The stream's
// destructor flushes it before the caller opens the file again.
void write_file(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

// Builds an 18-byte format block: 16 bytes of PCM fields and a 16-bit count of extra bytes, here
// 0. For 2 channels, 8000 Hz and 16 bits the derived fields are 32000 bytes per second and 4 bytes
// per sample frame.
Bytes pcm_format(uint16_t channels, uint32_t rate, uint16_t bits)
{
    Bytes f;
    test::put_le16(f, 1);
    test::put_le16(f, channels);
    test::put_le32(f, rate);
    test::put_le32(f, rate * channels * bits / 8);
    test::put_le16(f, channels * bits / 8);
    test::put_le16(f, bits);
    test::put_le16(f, 0);
    return f;
}

// The size field holds the body's length without padding, while an odd body is followed by one
// zero byte to keep chunks on even offsets. A body of 5 bytes says 5 and takes up 8 + 5 + 1 = 14
// bytes.
Bytes chunk(const char* id, const Bytes& body)
{
    Bytes c(id, id + 4);
    test::put_le32(c, uint32_t(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() & 1)
        c.push_back(0);
    return c;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes riff(const char* form, const Bytes& chunks)
{
    Bytes r = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header but counts the four letters of the form,
    // hence the 4.
    test::put_le32(r, uint32_t(chunks.size() + 4));
    r.insert(r.end(), form, form + 4);
    r.insert(r.end(), chunks.begin(), chunks.end());
    return r;
}

uint32_t le32(const Bytes& b, size_t at)
{
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16
        | uint32_t(b[at + 3]) << 24;
}

TEST(WaveFile, CreateWritesFmtFactAndDataChunks)
{
    std::string path = temp_path("create.wav");
    Bytes fmt = pcm_format(2, 8000, 16);
    // An odd length makes the writer add a pad byte, which must show up in the file size but not
    // in the data chunk's size.
    Bytes samples(10001);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 31);
    {
        WaveFile w;
        ASSERT_TRUE(w.open(path.c_str(), WAVE_MODE_CREATE, fmt.data()));
        // Two writes of unequal length show that the second goes on where the first stopped.
        EXPECT_EQ(w.write(samples.data(), 4000), 4000);
        EXPECT_EQ(w.write(samples.data() + 4000, 6001), 6001);
        EXPECT_EQ(w.size(), 10001u);
        EXPECT_EQ(w.close(), 0);
    }
    Bytes file = read_file(path);
    // RIFF header 12, "fmt " 8 + 16, "fact" 8 + 4, data header 8, then the samples and one pad
    // byte: 10058 bytes, so the RIFF size is 10050.
    ASSERT_EQ(file.size(), 12 + 24 + 12 + 8 + 10001 + 1u);
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF", 4));
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(0, std::memcmp(file.data() + 8, "WAVEfmt ", 8));
    // The block passed in has 18 bytes, but for PCM only the first 16 are written, without the
    // count of extra bytes.
    EXPECT_EQ(le32(file, 16), 16u);
    EXPECT_EQ(0, std::memcmp(file.data() + 36, "fact", 4));
    EXPECT_EQ(le32(file, 44), 0u); // finished
    EXPECT_EQ(0, std::memcmp(file.data() + 48, "data", 4));
    EXPECT_EQ(le32(file, 52), 10001u);
    EXPECT_EQ(0, std::memcmp(file.data() + 56, samples.data(), samples.size()));

    WaveFile r;
    ASSERT_TRUE(r.open(path.c_str(), WAVE_MODE_READ, nullptr));
    EXPECT_EQ(r.size(), 10001u);
    EXPECT_EQ(r.format_tag(), 1);
    EXPECT_EQ(r.extra_size(), 0);
    Bytes back(20000);
    EXPECT_EQ(r.read(back.data(), 20000), 10001); // the pad byte is not sample data
    EXPECT_EQ(0, std::memcmp(back.data(), samples.data(), samples.size()));
    // The end of the data gives 0, which keeps it apart from the -1 of a refused call.
    EXPECT_EQ(r.read(back.data(), 10), 0);
    EXPECT_EQ(r.write(samples.data(), 4), -1); // read mode
    EXPECT_EQ(r.read(nullptr, 4), -1);
    std::remove(path.c_str());
}

TEST(WaveFile, SoxReadsTheHeader)
{
    // Without sox the test fails instead of being skipped, so a missing tool cannot pass for
    // success.
    if (system("command -v sox > /dev/null 2>&1") != 0)
        GTEST_FAIL() << "sox is not installed (scripts/install-deps.sh)";
    std::string path = temp_path("sox.wav");
    Bytes fmt = pcm_format(1, 22050, 16);
    // One second of 16-bit mono silence: 22050 samples in 44100 bytes, the count that sox -s must
    // report.
    Bytes samples(22050 * 2, 0);
    {
        // There is no close call here: the end of the scope must leave a finished file for sox to
        // read.
        WaveFile w;
        ASSERT_TRUE(w.open(path.c_str(), WAVE_MODE_CREATE, fmt.data()));
        ASSERT_EQ(w.write(samples.data(), uint32_t(samples.size())), int32_t(samples.size()));
    }
    // Runs sox for one header field and returns its first output line without the trailing
    // newline. If sox cannot be run or prints nothing, the result is empty and the comparison
    // fails.
    auto sox = [&](const char* opt) {
        std::string cmd = std::string("sox --i ") + opt + " '" + path + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        char buf[128] = {};
        if (p) {
            if (!fgets(buf, sizeof buf, p))
                buf[0] = 0;
            pclose(p);
        }
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        return s;
    };
    EXPECT_EQ(sox("-c"), "1");
    EXPECT_EQ(sox("-r"), "22050");
    EXPECT_EQ(sox("-b"), "16");
    EXPECT_EQ(sox("-s"), "22050");
    EXPECT_EQ(sox("-e"), "Signed Integer PCM");
    std::remove(path.c_str());
}

TEST(WaveFile, FormatBlocksAndBoundedReads)
{
    std::string path = temp_path("read.wav");
    // A PCM "fmt " chunk of 18 bytes, data, then a chunk behind the data.
    Bytes fmt18 = pcm_format(1, 8000, 8);
    fmt18[16] = 9; // whatever follows the 16 bytes is ignored for PCM
    Bytes data = {1, 2, 3, 4, 5};
    write_file(path,
        riff("WAVE", chunk("fmt ", fmt18) + chunk("data", data) + chunk("LIST", Bytes(8, 'x'))));
    WaveFile w;
    ASSERT_TRUE(w.open(path.c_str(), WAVE_MODE_READ, nullptr));
    EXPECT_EQ(w.extra_size(), 0);
    Bytes out(64);
    // 64 bytes are asked for, but the pad byte and the LIST chunk behind the five samples must not
    // come back.
    EXPECT_EQ(w.read(out.data(), 64), 5);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 5));

    // Another tag keeps its extra bytes; opening again frees the old block.
    Bytes adpcm = pcm_format(1, 8000, 4);
    adpcm[0] = 2;
    // The low byte of the extra-byte count at offset 16; it has to match the four bytes appended
    // next, which makes the block 22 bytes long.
    adpcm[16] = 4;
    adpcm.insert(adpcm.end(), {0xA, 0xB, 0xC, 0xD});
    write_file(path, riff("WAVE", chunk("fmt ", adpcm) + chunk("data", data)));
    ASSERT_TRUE(w.open(path.c_str(), WAVE_MODE_READ_WRITE, nullptr));
    EXPECT_EQ(w.format_tag(), 2);
    ASSERT_EQ(w.extra_size(), 4);
    // Offset 21 is the last byte of the block (18 + 4 - 1), so this shows that the extra bytes
    // were kept to the end.
    EXPECT_EQ(w.format()[21], 0xD);
    w.close();

    // Created with that format, "fmt " holds 18 + 4 bytes.
    std::string made = temp_path("adpcm.wav");
    ASSERT_TRUE(w.open(made.c_str(), WAVE_MODE_CREATE, adpcm.data()));
    w.close();
    Bytes file = read_file(made);
    EXPECT_EQ(le32(file, 16), 22u);
    std::remove(made.c_str());
    std::remove(path.c_str());
}

TEST(WaveFile, FilesThatDoNotOpen)
{
    std::string path = temp_path("bad.wav");
    Bytes fmt = pcm_format(1, 8000, 8);
    Bytes data = {1, 2};
    struct Case {
        const char* what;
        Bytes file;
    };
    // Each case spoils one thing in an otherwise complete file: a "fmt " body of 14 bytes, below
    // the 16 of PCM, a wrong form, a missing chunk, or a header that announces 100 bytes and stops
    // inside the form.
    const Case cases[] = {
        {"short fmt",
            riff(
                "WAVE", chunk("fmt ", Bytes(fmt.begin(), fmt.begin() + 14)) + chunk("data", data))},
        {"not WAVE", riff("AVI ", chunk("fmt ", fmt) + chunk("data", data))},
        {"no data", riff("WAVE", chunk("fmt ", fmt))},
        {"no fmt", riff("WAVE", chunk("data", data))},
        {"truncated", Bytes {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'W', 'A'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, c.file);
        WaveFile w;
        EXPECT_FALSE(w.open(path.c_str(), WAVE_MODE_READ, nullptr));
        EXPECT_FALSE(w.open(path.c_str(), WAVE_MODE_READ_WRITE, nullptr));
        // Closing after a failed open must do no harm.
        w.close();
    }
    WaveFile w;
    EXPECT_FALSE(w.open(nullptr, WAVE_MODE_READ, nullptr));
    EXPECT_FALSE(w.open((path + ".missing").c_str(), WAVE_MODE_READ, nullptr));
    EXPECT_EQ(w.close(), 0);
    EXPECT_EQ(w.read(data.data(), 1), -1);
    std::remove(path.c_str());
}

} // namespace
} // namespace quil
