// Audio links: the "$audio" marker name, the Ogg check of linked data, and
// an Ogg Vorbis link played to its end on the audio layer's null device.
#include "browser/audio_links.h"
#include "browser/data_sources.h"
#include "platform/audio/wave_out.h"
#include "platform/sys/thread_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quil {
namespace {

using Bytes = std::vector<uint8_t>;

// A block source over bytes the test keeps.
Ref<DataSource> block_of(const Bytes& bytes)
{
    Ref<MemoryDataSource> source = make_counted<MemoryDataSource>();
    source->set_block(bytes.data(), uint32_t(bytes.size()));
    return source;
}

TEST(AudioMarker, OnlyTheExactNameIsTheAudioPage)
{
    // Near misses on each side: one letter more, one fewer, another case, a leading space and
    // nothing at all.
    struct Case {
        const char16_t* name;
        bool audio;
    } cases[] = {{u"audio", true}, {u"audiox", false}, {u"Audio", false}, {u"audi", false},
        {u"", false}, {u" audio", false}};
    for (const Case& c : cases)
        EXPECT_EQ(is_audio_marker_name(SharedWString(c.name)), c.audio);
}

TEST(OggCheck, DataThatIsNotOggIsNotPlayed)
{
    // Each case misses the four bytes "OggS" in another way: too short, wrong case or other
    // letters.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"three bytes of the pattern", {'O', 'g', 'g'}},
        {"another case", {'o', 'g', 'g', 's', 0, 0, 0, 0}},
        {"a RIFF file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStreamHolder holder;
        EXPECT_FALSE(play_ogg_source(block_of(c.bytes), holder));
        // A refused source must also leave the holder empty.
        EXPECT_EQ(holder.count(), 0u);
    }
    AudioStreamHolder holder;
    EXPECT_FALSE(play_ogg_source(nullptr, holder));
}

TEST(OggCheck, TheSourceIsLetGoInEveryCase)
{
    // One block passes the pattern check and one does not, so both paths are covered.
    Bytes ogg = {'O', 'g', 'g', 'S', 1, 2, 3};
    Bytes other = {1, 2, 3, 4};
    for (const Bytes* bytes : {&ogg, &other}) {
        Ref<DataSource> source = block_of(*bytes);
        AudioStreamHolder holder;
        play_ogg_source(source, holder);
        // The holder is still alive here, so a reference to the source kept through it would show
        // in the count.
        EXPECT_EQ(source->references(), 1);
    }
}

TEST(OggCheck, ANewStreamReplacesTheOneHeld)
{
    Bytes first = {'O', 'g', 'g', 'S', 0}, second = {'O', 'g', 'g', 'S', 9};
    AudioStreamHolder holder;
    ASSERT_TRUE(play_ogg_source(block_of(first), holder));
    // This reference keeps the first stream alive after the holder drops it, so its count can be
    // read and its address cannot be reused by the second.
    Ref<AudioStream> kept(holder.stream());
    EXPECT_EQ(kept->references(), 2);
    ASSERT_TRUE(play_ogg_source(block_of(second), holder));
    EXPECT_NE(holder.stream(), kept.get());
    EXPECT_EQ(kept->references(), 1);
}

// The count is atomic so that the test can poll it while the call comes from another thread.
struct Finished : AudioListener {
    std::atomic<int> count {0};
    void finished(AudioPlayer*) override { ++count; }
};

TEST(OggLink, PlaysToItsEndOnTheNullDevice)
{
    const std::string path = "/usr/share/sounds/freedesktop/stereo/phone-outgoing-calling.oga";
    std::ifstream in(path, std::ios::binary);
    // A missing sound file fails the test and returns; it does not skip it.
    if (!in)
        GTEST_FAIL() << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    platform::set_wave_out_device("null");
    AudioStreamHolder holder;
    ASSERT_TRUE(play_ogg_source(block_of(bytes), holder));
    ASSERT_TRUE(holder.stream()->is_valid());
    Finished done;
    AudioPlayer player;
    player.set_listener(&done);
    player.set_playlist(&holder);
    ASSERT_TRUE(player.play(0, false, -1));
    // Waits at most 1000 times 10 ms, about ten seconds, and leaves at the first call.
    for (int i = 0; i < 1000 && done.count.load() == 0; ++i)
        platform::sleep_ms(10);
    EXPECT_EQ(done.count.load(), 1);
    EXPECT_GE(player.seconds(), 0);
    // Output stops and the playlist is let go while the holder and the listener still exist.
    player.stop_output();
    player.set_playlist(nullptr);
}

} // namespace
} // namespace quil
