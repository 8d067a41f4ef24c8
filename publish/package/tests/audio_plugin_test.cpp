// The audio conversion plugin over real files: the files a step declares,
// its weight, conversions within the package's limits, pass-through and
// inputs that are not audio.
#include "publish/package/audio_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/audio_convert.h"
#include "platform/sys/save_file.h"
#include "publish/package/build_package_document.h"
#include "publish/package/tests/build_fixture.h"

namespace quil {
namespace {

using test::text;

// A 16-bit PCM WAV file of a tone.
std::string wav(int channels, int rate, double seconds)
{
    // The fraction is cut off: 22050 Hz for 0.5 s gives 11025 frames, which in mono makes 22050
    // bytes of samples.
    uint32_t frames = uint32_t(rate * seconds);
    uint32_t data = frames * uint32_t(channels) * 2;
    std::string out;
    // Both writers put out the lowest byte first, as WAV needs, whatever the byte order of the
    // host.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&out](uint32_t v) {
        out.push_back(char(v));
        out.push_back(char(v >> 8));
    };
    out += "RIFF";
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples.
    u32(36 + data);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(uint32_t(channels));
    u32(uint32_t(rate));
    // Bytes per second, then bytes per frame: 22050 Hz mono gives 44100 and 2.
    u32(uint32_t(rate * channels * 2));
    u16(uint32_t(channels * 2));
    u16(16);
    out += "data";
    u32(data);
    // Samples are interleaved by channel, and each channel has its own pitch, so the channels
    // differ. The peak of 8000 stays well inside 16 bits, and the step through int16_t keeps the
    // bits of negative samples.
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            u16(uint16_t(int16_t(8000 * std::sin(f * (0.05 + 0.01 * c)))));
    return out;
}

// Records the work figures in the order they are reported, so a test can call a plugin directly
// and compare them without running a build.
class WorkSink : public NullBuildSink {
public:
    void set_work(BuildPlugin*, const BuildStep&, uint32_t total, uint32_t weight) override
    {
        totals.push_back(total);
        weights.push_back(weight);
    }
    std::vector<uint32_t> totals, weights;
};

// Each call of build() rewrites the package file and starts a new document, while the folder keeps
// its inputs and products. Tests use that to see how files left on disk affect the next build.
class Audio : public test::BuildFolder {
protected:
    // A package of one audio step with the package's audio limits.
    bool build(const std::string& step, const std::string& limits = "")
    {
        m_path = write("book.opf",
            "<?xml version='1.0'?><package><metadata><dc-metadata/><x-metadata>" + limits
                + "</x-metadata></metadata><manifest>" + step + "</manifest><spine/></package>");
        // A new document carries no notices or status over from the build before. It stays in
        // m_doc after a failure too, so that tests can read the error.
        m_doc = std::make_unique<BuildPackageDocument>();
        return m_doc->load(test::path_string(m_path)) && m_doc->run_build(false, nullptr);
    }
    // The warning may be in the list of notices or stand as the status itself, so both are
    // searched.
    bool ran_a_step() const
    {
        for (const BuildNotice& n : m_doc->build().notices())
            if (n.code == BUILD_WARN_STEP_RAN)
                return true;
        return m_doc->build().status().warning() == BUILD_WARN_STEP_RAN;
    }
    // One line per notice: its code and both texts. Tests print it when they fail and also search
    // it for the name of an input.
    std::string notice_texts() const
    {
        std::string all;
        for (const BuildNotice& n : m_doc->build().notices())
            all += std::to_string(n.code) + " " + text(string_of(n.first)) + " "
                + text(string_of(n.second)) + "\n";
        return all;
    }
    platform::VorbisInfo info(const std::string& name)
    {
        // A file that cannot be read is recorded as a failure but does not end the test, since
        // this function has to return a value; the caller's own comparisons still run.
        platform::VorbisInfo i;
        EXPECT_TRUE(platform::read_vorbis_info((folder() / name).string(), i)) << name;
        return i;
    }

    std::unique_ptr<BuildPackageDocument> m_doc;
    std::filesystem::path m_path;
};

TEST_F(Audio, AStepDeclaresItsDecodedInputAndTheOggProductAndConvertsItOnce)
{
    write("track 1.wav", wav(1, 22050, 0.5));
    ASSERT_TRUE(build("<item id='t1' href='track%201.wav' plugin-id='audio-convert'/>"))
        << m_doc->build().status().error() << notice_texts();
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < m_doc->build().files().count(); ++i) {
        const BuildFileEntry& e = m_doc->build().files()[i];
        // Entries that belong to no step are left out, so the list below holds just what the step
        // declared.
        if (e.step_element >= 0)
            seen.push_back(std::to_string(e.kind) + " " + text(e.id) + " " + text(e.path) + " "
                + text(e.media_type));
    }
    // Each text is kind, id, path and media type. The input has no media type, hence the blank at
    // its end, and "%20" in the href has become a space in both paths.
    EXPECT_EQ(
        seen, (std::vector<std::string> {"2 t1 track 1.wav ", "0 t1 track 1.ogg audio/x-ogg"}));
    String path, type;
    ASSERT_TRUE(m_doc->build().find_product(String(u"t1"), path, type));
    // Just the file name is compared, which leaves the folder part of the returned path open.
    EXPECT_EQ(std::filesystem::path(text(path)).filename(), "track 1.ogg");
    EXPECT_EQ(text(type), "audio/x-ogg");
    platform::VorbisInfo out = info("track 1.ogg");
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.rate, 22050);

    // The product now exists, so the next build has nothing to do.
    ASSERT_TRUE(build("<item id='t1' href='track%201.wav' plugin-id='audio-convert'/>"));
    // This build has a new document, so the reason to skip the step can only come from the files
    // on disk. The build itself still succeeds.
    EXPECT_FALSE(ran_a_step()) << notice_texts();
}

TEST_F(Audio, AStepWithoutHrefOrIdFailsItsCheckAndTheItemStaysPlain)
{
    // In turn: no href, an empty href, and an href without an id.
    const char* steps[] = {
        "<item id='t1' plugin-id='audio-convert'/>",
        "<item id='t1' href='' plugin-id='audio-convert'/>",
        "<item href='a.wav' type='qst-special-child' plugin-id='audio-convert'/>",
    };
    // The third step's input exists, so a missing file cannot be what fails its check.
    write("a.wav", wav(1, 8000, 0.1));
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        (void)build(step);
        // The result of build() is ignored; the notices, the product count and the folder decide.
        bool check_failed = false;
        for (const BuildNotice& n : m_doc->build().notices())
            check_failed |= n.code == BUILD_ERR_CHECK_FAILED;
        EXPECT_TRUE(check_failed) << notice_texts();
        EXPECT_EQ(m_doc->build().product_count(), 0u);
        EXPECT_FALSE(std::filesystem::exists(folder() / "a.ogg"));
    }
}

TEST_F(Audio, PrepareWeighsTheStepByItsInputsSize)
{
    // These bytes are no WAV file, so a weight of 3000000 can only come from the file's size.
    write("big.wav", std::string(3000000, 'x'));
    write("book.opf", "<package/>");
    AudioConvertPlugin plugin;
    WorkSink sink;
    // The sink has to be set before prepare(), which reports its figures through it.
    plugin.set_reporter(&sink);
    for (const char* href : {"big.wav", "missing.wav"}) {
        MarkupDocument doc;
        String t = test::u8s(std::string("<item id='b' href='") + href + "'/>");
        t.set_cursor(NO_POSITION, 1);
        doc.set_parse_mode(PARSE_XML);
        doc.parse(t);
        // The step holds a pointer to doc, so it is used only within this pass of the loop.
        BuildStep step {&doc, int32_t(doc.first_element()),
            test::path_string(folder() / "book.opf"), String(), nullptr};
        plugin.prepare(step);
    }
    // The missing input is still reported, with zero for both figures, rather than left out.
    EXPECT_EQ(sink.totals, (std::vector<uint32_t> {3000000u, 0u}));
    EXPECT_EQ(sink.weights, (std::vector<uint32_t> {3000000u, 0u}));
}

TEST_F(Audio, TheOutputKeepsThePackagesChannelAndRateLimits)
{
    // Limits only ever lower a value: 6 channels at 96000 Hz become 2 at 48000, but mono at 22050
    // Hz is not raised to 2 and 48000.
    struct Case {
        int channels, rate;
        std::string limits;
        int want_channels, want_rate;
    } cases[] = {
        {6, 96000, "<audio-output max-channels='2' max-frequency='48000'/>", 2, 48000},
        {6, 96000, "", 2, 96000},
        {2, 44100, "<audio-output max-channels='1'/>", 1, 44100},
        {2, 44100, "<audio-output max-frequency='22050'/>", 2, 22050},
        {1, 22050, "<audio-output max-channels='2' max-frequency='48000'/>", 1, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "@" + std::to_string(c.rate) + " " + c.limits);
        write("in.wav", wav(c.channels, c.rate, 0.25));
        // An empty audio-output element comes before the one of the case, so the limits must also
        // be found in a later element.
        ASSERT_TRUE(build(
            "<item id='a' href='in.wav' plugin-id='audio-convert'/>", "<audio-output/>" + c.limits))
            << notice_texts();
        platform::VorbisInfo out = info("in.ogg");
        EXPECT_EQ(out.channels, c.want_channels);
        EXPECT_EQ(out.rate, c.want_rate);
        // Without this the next case could find a product already there and skip its conversion,
        // leaving the old file to be measured.
        std::filesystem::remove(folder() / "in.ogg");
    }
}

TEST_F(Audio, TheBitRateLimitBoundsTheEncoder)
{
    write("in.wav", wav(2, 44100, 1.0));
    ASSERT_TRUE(build("<item id='a' href='in.wav' plugin-id='audio-convert'/>",
        "<audio-output max-bit-rate='96000'/>"))
        << notice_texts();
    platform::VorbisInfo out = info("in.ogg");
    // The lower bound matters: a maximum of 0, meaning none was set, would pass the second check
    // alone.
    EXPECT_GT(out.bit_rate_maximum, 0);
    EXPECT_LE(out.bit_rate_maximum, 96000);

    // A limit above the encoder's range is no bound; one below its least
    // cannot be kept and fails the step.
    std::filesystem::remove(folder() / "in.ogg");
    ASSERT_TRUE(build("<item id='a' href='in.wav' plugin-id='audio-convert'/>",
        "<audio-output max-bit-rate='900000'/>"))
        << notice_texts();
    EXPECT_GT(info("in.ogg").bit_rate_nominal, 0);
    std::filesystem::remove(folder() / "in.ogg");
    EXPECT_FALSE(build("<item id='a' href='in.wav' plugin-id='audio-convert'/>",
        "<audio-output max-bit-rate='1000'/>"));
    EXPECT_EQ(m_doc->build().status().error(), BUILD_ERR_STEP_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder() / "in.ogg"));
    // The notice has to name the input, so that the author of a package can find the file at
    // fault.
    EXPECT_NE(notice_texts().find("in.wav: "), std::string::npos) << notice_texts();
}

TEST_F(Audio, PassThroughCopiesAnOggInputWithinTheLimitsByteForByte)
{
    write("src.wav", wav(2, 44100, 0.3));
    std::string message;
    // The converter itself makes a real Ogg input. Its extension is .oga, so the product voice.ogg
    // is a separate file and the two can be compared.
    ASSERT_TRUE(platform::convert_audio_to_ogg((folder() / "src.wav").string(),
        (folder() / "voice.oga").string(), platform::AudioLimits(), message))
        << message;
    std::string original = read(folder() / "voice.oga");
    ASSERT_TRUE(build("<item id='v' href='voice.oga' plugin-id='audio-convert'/>",
        "<audio-output ogg-pass-through='yes'/>"))
        << notice_texts();
    EXPECT_EQ(read(folder() / "voice.ogg"), original);

    // Beyond the limits (mono only) it is converted after all.
    std::filesystem::remove(folder() / "voice.ogg");
    ASSERT_TRUE(build("<item id='v' href='voice.oga' plugin-id='audio-convert'/>",
        "<audio-output ogg-pass-through='yes' max-channels='1'/>"))
        << notice_texts();
    // The stereo source exceeds the limit of one channel, so a plain copy would fail here.
    EXPECT_NE(read(folder() / "voice.ogg"), original);
    EXPECT_EQ(info("voice.ogg").channels, 1);
}

TEST_F(Audio, AnInputThatIsNotAudioFailsTheStepAndLeavesNoProduct)
{
    // The truncated case keeps 30 bytes, which end inside the format chunk, two bytes into the
    // byte rate and before any "data" chunk.
    const std::pair<const char*, std::string> inputs[] = {
        {"text", "This is not a sound at all, only words.\n"},
        {"empty", ""},
        {"truncated header", wav(2, 44100, 0.5).substr(0, 30)},
    };
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        std::filesystem::path stale = write("noise.ogg", "stale product of an earlier build");
        // The old product is set back an hour so that it is older than the input written next;
        // otherwise the step might count as up to date and not run.
        std::filesystem::last_write_time(
            stale, std::filesystem::last_write_time(stale) - std::chrono::hours(1));
        write("noise.wav", bytes);
        EXPECT_FALSE(build("<item id='n' href='noise.wav' plugin-id='audio-convert'/>"));
        EXPECT_EQ(m_doc->build().status().error(), BUILD_ERR_STEP_FAILED);
        // The old product must go as well, or a failed build would leave a file that looks like
        // its result.
        EXPECT_FALSE(std::filesystem::exists(folder() / "noise.ogg"));
        std::string notices = notice_texts();
        EXPECT_NE(notices.find("noise.wav: "), std::string::npos) << notices;
        // A failed conversion must not leave its temporary files in the folder either.
        EXPECT_EQ(platform::save_temporaries(folder().string()).size(), 0u);
    }
}

} // namespace
} // namespace quil
