// Audio playback on ALSA's null device: slots, playing to the end, pause,
// resume, seek, volume and stop; the format fall-back ladder through the
// converted stream; the sample-rate converter.
#include "bookfile/audio_player.h"
#include "bookfile/audio_stream.h"
#include "core/thread/locks.h"
#include "platform/audio/wave_out.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace quil {
namespace {

// An endless (or counted) stream of a fixed format.
class ToneStream final : public AudioStream {
public:
    // A negative frame count, the default, makes the stream endless; zero or more is the number of
    // frames it gives before read() reports the end.
    ToneStream(int32_t rate, int32_t channels, int64_t frames = -1)
        : m_rate(rate)
        , m_channels(channels)
        , m_left(frames)
    {
    }
    bool format(int32_t* c, int32_t* b, bool* s, bool* be, int32_t* r) override
    {
        *c = m_channels;
        *b = 2;
        *s = true;
        *be = false;
        *r = m_rate;
        return true;
    }
    // Fills whole frames only and sets got in bytes. The read that reaches the end of a counted
    // stream returns true with a short count; the next gives 0 bytes and false. With 100 frames
    // left, a 4096-byte stereo request gets 400 bytes. A request shorter than one frame also
    // returns false.
    bool read(void* buffer, uint32_t length, uint32_t* got) override
    {
        uint32_t frame = 2 * uint32_t(m_channels);
        uint32_t n = length / frame;
        // The test for a negative count must come first: m_left is 64 bits wide and signed, so n
        // compares greater than -1 and an endless stream would be cut to a huge count.
        if (m_left >= 0 && n > m_left)
            n = uint32_t(m_left);
        if (m_left >= 0)
            m_left -= n;
        auto* s = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < n * uint32_t(m_channels); ++i)
            s[i] = int16_t(i * 97);
        *got = n * frame;
        reads.fetch_add(1);
        return n > 0;
    }
    bool is_valid() override { return true; }
    int32_t length_seconds() override
    {
        ++length_asks;
        return 42;
    }
    int32_t position_seconds() override { return 0; }
    bool seek_seconds(int32_t s) override
    {
        last_seek = s;
        return true;
    }

    // Atomic because the tests poll it while playback is running and may be reading the stream.
    std::atomic<int> reads {0};
    // Counts the calls so that a test can tell a remembered length from one asked for again.
    int length_asks = 0;
    int last_seek = -1;

private:
    int32_t m_rate, m_channels;
    // Frames still to give; negative means endless, and read() then leaves it alone.
    int64_t m_left;
};

// Keeps a bare pointer, which adds no reference: the test's own Ref must keep the stream alive for
// as long as item() can be called. item() ignores its index, so the range check rests on count().
class OnePlaylist : public AudioPlaylist {
public:
    explicit OnePlaylist(AudioStream* s)
        : stream(s)
    {
    }
    uint32_t count() override { return 1; }
    Ref<AudioStream> item(uint32_t) override { return Ref<AudioStream>(stream); }
    AudioStream* stream;
};

// Collects what the player reports. The counters are atomic and the vector is guarded by the lock,
// since calls arrive on the device thread while the test thread looks on.
struct Recorder : AudioListener {
    std::atomic<int> finished_count {0}, started {0}, last_second {-1}, playing_changes {0};
    std::atomic<bool> playing {false};
    std::mutex lock;
    std::vector<int> times_while_playing; // as the device thread reports them
    void time_changed(AudioPlayer*, int32_t, int32_t s) override
    {
        last_second = s;
        // Times told before playing_changed(true) or after playing_changed(false) reach
        // last_second but stay out of the list, so a position announced at the start doesn't mix
        // with the seconds played.
        if (playing) {
            std::lock_guard<std::mutex> hold(lock);
            times_while_playing.push_back(s);
        }
    }
    void finished(AudioPlayer*) override { ++finished_count; }
    void item_started(AudioPlayer*) override { ++started; }
    void playing_changed(bool now) override
    {
        playing = now;
        ++playing_changes;
    }
};

class AudioPlayerTest : public testing::Test {
protected:
    // The device and the format mask are set outside any player, so each test sets both again;
    // TearDown lifts the mask that the ladder test narrows.
    void SetUp() override
    {
        platform::set_wave_out_device("null");
        platform::set_wave_out_format_mask(platform::WAVE_FORMATS_ALL);
    }
    void TearDown() override { platform::set_wave_out_format_mask(platform::WAVE_FORMATS_ALL); }
    static ::testing::AssertionResult wait_for(const char* what, const std::function<bool()>& done)
    {
        return test::wait_until(what, done);
    }
};

TEST_F(AudioPlayerTest, PlaysToTheEndAndReportsFinished)
{
    // 100 frames beyond three full seconds: the tone passes the third second but stays far short
    // of a fourth, so the last time told is 3.
    Ref<ToneStream> tone = make_counted<ToneStream>(44100, 2, 44100 * 3 + 100);
    OnePlaylist list(tone.get());
    Recorder rec;
    // Declared after the list and the recorder, so it is destroyed before them; the player is
    // given plain pointers to both.
    AudioPlayer player;
    player.set_listener(&rec);
    player.set_playlist(&list);
    ASSERT_TRUE(player.play(0, false, -1));
    // In whole numbers, 176400 bytes a second / 4096 = 43, and 2 more make 45.
    EXPECT_EQ(player.slot_count(), 45u); // (4 x 44100) / 4096 + 2
    EXPECT_EQ(rec.started.load(), 1);
    ASSERT_TRUE(wait_for("the end of the tone", [&] { return rec.finished_count.load() == 1; }));
    EXPECT_EQ(player.seconds(), 3);
    EXPECT_EQ(rec.last_second.load(), 3);
    {
        // The start was told before the device played: once playing, only
        // the seconds played are told, one after the other.
        std::lock_guard<std::mutex> hold(rec.lock);
        EXPECT_EQ(rec.times_while_playing, (std::vector<int> {1, 2, 3}));
    }
    EXPECT_EQ(player.queued(), 0);
    EXPECT_EQ(player.stream(), nullptr); // released at the end, device still open
    EXPECT_TRUE(player.is_open());
    player.stop_output();
    EXPECT_FALSE(player.is_open());
    tone.reset();
}

TEST_F(AudioPlayerTest, PauseResumeSeekVolumeStop)
{
    Ref<ToneStream> tone = make_counted<ToneStream>(22050, 1);
    OnePlaylist list(tone.get());
    Recorder rec;
    AudioPlayer player;
    player.set_listener(&rec);
    EXPECT_FALSE(player.play(0, false, -1)); // no playlist yet
    player.set_playlist(&list);
    EXPECT_FALSE(player.play(1, false, -1)); // index out of range
    ASSERT_TRUE(player.play(0, false, -1));
    EXPECT_TRUE(player.is_playing());
    player.pause();
    EXPECT_FALSE(player.is_playing());
    EXPECT_EQ(player.queued(), 0); // paused only once every buffer came back
    // Taken after pause() has returned, so a refill still under way can't raise the count later
    // and spoil the comparison.
    int reads = tone->reads.load();
    sleep_ms(30);
    EXPECT_EQ(tone->reads.load(), reads); // nothing refilled while paused
    player.resume();
    EXPECT_TRUE(player.is_playing());
    EXPECT_TRUE(wait_for("a read after the resume", [&] { return tone->reads.load() > reads; }));

    EXPECT_TRUE(player.seek(7));
    EXPECT_EQ(tone->last_seek, 7);
    EXPECT_TRUE(player.is_playing());
    // At least 7 and not exactly 7, because the endless tone goes on playing after the seek.
    EXPECT_GE(rec.last_second.load(), 7);

    EXPECT_EQ(player.total_length(), 42);
    EXPECT_EQ(player.total_length(), 42);
    // Two questions to the player, one to the stream: the length is remembered after the first.
    EXPECT_EQ(tone->length_asks, 1);

    player.set_volume(0x8000);
    // The 16-bit level is repeated in the high and low halves, one for each channel, even though
    // this tone is mono.
    EXPECT_EQ(player.volume(), 0x80008000u);
    player.toggle_pause();
    EXPECT_FALSE(player.is_playing());
    player.stop_output();
    EXPECT_FALSE(player.is_open());
    EXPECT_EQ(player.volume(), 0u);
    // With the output stopped, the length remembered above is gone too, and -1 stands for unknown.
    EXPECT_EQ(player.total_length(), -1);
    tone.reset();
}

TEST_F(AudioPlayerTest, AVolumeSetWithNoOutputOpenIsTheNextOutputs)
{
    Ref<ToneStream> tone = make_counted<ToneStream>(22050, 1);
    OnePlaylist list(tone.get());
    AudioPlayer player;
    player.set_playlist(&list);
    // Before the first track and between two: the output opened next plays
    // at that level.
    player.set_volume(0x4000);
    EXPECT_EQ(player.volume(), 0u); // no output to ask
    ASSERT_TRUE(player.play(0, false, -1));
    EXPECT_EQ(player.volume(), 0x40004000u);
    player.stop_output();
    player.set_volume(0x1234);
    ASSERT_TRUE(player.play(0, true, -1));
    EXPECT_EQ(player.volume(), 0x12341234u);
    player.stop_output();
    tone.reset();
}

TEST_F(AudioPlayerTest, StartPausedAtAPosition)
{
    Ref<ToneStream> tone = make_counted<ToneStream>(11025, 2);
    OnePlaylist list(tone.get());
    AudioPlayer player;
    player.set_playlist(&list);
    ASSERT_TRUE(player.play(0, true, 5));
    EXPECT_FALSE(player.is_playing());
    EXPECT_EQ(tone->last_seek, 5);
    // The time comes from the seek target: the stream's own position_seconds() answers 0
    // throughout.
    EXPECT_EQ(player.seconds(), 5);
    player.stop_output();
    tone.reset();
}

TEST_F(AudioPlayerTest, FallBackLadder)
{
    using namespace platform;
    struct Case {
        int rate, channels;
        uint32_t mask;
        bool plays;
        int out_rate, out_channels;
    };
    // No mask offers the stream's own rate, so each case that plays needs conversion. 8000 goes to
    // 11025 and 16000 to 22050 although 44100 is offered as well. The last two fail because mono
    // isn't spread to stereo and 8-bit output isn't used.
    const Case cases[] = {
        {48000, 2, WAVE_FORMAT_4S16, true, 44100, 2},
        {8000, 2, WAVE_FORMAT_1S16 | WAVE_FORMAT_4S16, true, 11025, 2},
        {16000, 2, WAVE_FORMAT_2S16 | WAVE_FORMAT_4S16, true, 22050, 2},
        {48000, 2, WAVE_FORMAT_2M16, true, 22050, 1}, // stereo folded to mono
        {48000, 1, WAVE_FORMAT_4S16 | WAVE_FORMAT_2S16, false, 0, 0},
        {48000, 2, WAVE_FORMAT_4S08, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.channels << " mask " << c.mask);
        set_wave_out_format_mask(c.mask);
        Ref<ToneStream> tone = make_counted<ToneStream>(c.rate, c.channels);
        OnePlaylist list(tone.get());
        AudioPlayer player;
        player.set_playlist(&list);
        // Started paused: the output and its format can be checked without playing the endless
        // tone.
        EXPECT_EQ(player.play(0, true, -1), c.plays);
        EXPECT_EQ(player.is_open(), c.plays);
        if (c.plays) {
            EXPECT_EQ(player.output_rate(), c.out_rate);
            EXPECT_EQ(player.output_channels(), c.out_channels);
            EXPECT_NE(player.stream(), tone.get()); // the converted stream plays
        }
        player.stop_output();
        // Only the test's Ref is left, so stopping must have released the converted stream's hold
        // on its source as well. This has to be checked before the reset below.
        EXPECT_EQ(tone->references(), 1);
        tone.reset();
    }
}

// Source callback for the converter: copies up to length bytes, removes those samples from the
// front of the vector and returns the byte count, 0 once it is empty. Lengths must be even, as
// samples are two bytes.
uint32_t read_from(void* user, void* buffer, uint32_t length)
{
    auto* src = static_cast<std::vector<int16_t>*>(user);
    uint32_t n = std::min<uint32_t>(length, uint32_t(src->size() * 2));
    std::memcpy(buffer, src->data(), n);
    src->erase(src->begin(), src->begin() + n / 2);
    return n;
}

TEST(SampleRateConverter, StepsFramesAndFolds)
{
    SampleRateConverter c;
    PcmFormat s16 {44100, 2, true, false, 2}, mono {22050, 1, true, false, 2};
    // The refusals in turn: a source whose third field is false, mono to stereo, and a source rate
    // of zero.
    EXPECT_FALSE(c.setup(PcmFormat {44100, 2, false, false, 2}, s16));
    EXPECT_FALSE(
        c.setup(PcmFormat {44100, 1, true, false, 2}, PcmFormat {44100, 2, true, false, 2}));
    EXPECT_FALSE(c.setup(PcmFormat {0, 2, true, false, 2}, s16));

    // Same rate: every source frame comes out unchanged.
    ASSERT_TRUE(c.setup(s16, s16));
    std::vector<int16_t> src;
    for (int i = 0; i < 200; ++i)
        src.push_back(int16_t(i * 300 - 30000));
    std::vector<int16_t> copy = src;
    int16_t out[64];
    // A stereo frame is 4 bytes, so 6 is refused. The refused call must not lose source data: the
    // next one still starts at copy[0].
    EXPECT_EQ(c.convert(6, out, read_from, &src), 0u); // not whole frames
    // Sizes are in bytes: 64 bytes are 32 samples, or 16 stereo frames.
    ASSERT_EQ(c.convert(64, out, read_from, &src), 64u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(out[i], copy[i]);

    // Half the rate, stereo folded to mono: every other frame, (l >> 1) + (r >> 1).
    ASSERT_TRUE(c.setup(s16, mono));
    src = copy;
    // 20 bytes are 10 mono frames. Frame 1 comes from source frame 2, samples -28800 and -28500:
    // -14400 + -14250 = -28650. Halving before adding keeps the sum within 16 bits.
    ASSERT_EQ(c.convert(20, out, read_from, &src), 20u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], (copy[4 * i] >> 1) + (copy[4 * i + 1] >> 1)) << i;

    // Between two frames: rounded linear interpolation.
    PcmFormat up {44100, 1, true, false, 2}, up_target {88200, 1, true, false, 2};
    // Doubling the rate moves half a source frame per output frame, so the four outputs fall at 0,
    // 0.5, 1 and 1.5.
    ASSERT_TRUE(c.setup(up, up_target));
    std::vector<int16_t> two = {0, 101, 32767, 32767};
    ASSERT_EQ(c.convert(8, out, read_from, &two), 8u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 51); // (101 * 0x4000 + 0x4000) >> 15
    EXPECT_EQ(out[2], 101);
    // Halfway between 101 and 32767: (101 + 32767) / 2 = 16434.
    EXPECT_EQ(out[3], 16434);
}

} // namespace
} // namespace quil
