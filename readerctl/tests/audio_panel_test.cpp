// The audio panel over a real controller and frame: its "AVSM" record
// (padding, refusals that play nothing, a restore that plays the saved
// track), the cover of the nearest picture at or below the track, hiding
// that stops the audio, the keys, the enabled commands, seeking on a real
// Ogg track through the null sound device, and what it paints.
#include "readerctl/audio_panel.h"

#include "platform/audio/wave_out.h"
#include "readerctl/tests/controller_fixture.h"
#include "testsupport/image_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quil {
namespace audio_panel_tests {

using test::Bytes;
using test::narrow;

// Builds a small book in memory, solid-colour pictures followed by one installed Ogg sound, and
// drives an AudioPanel over it. All tests but the last go through open_book, which writes the book
// into the rig's folder, opens it and creates the panel; they then act on the panel and read the
// outcome from the controller's playlist and player as well as from the panel. The null sound
// device is chosen before each test, and the teardown removes the panel before it stops the audio.
// The last test lets the frame create the panel from a link instead.
const char LONG_SOUND[] = "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga";

// Every pixel has index 0, so the whole picture shows the first palette entry; the black second
// entry is not used.
Bytes solid_gif(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    test::GifSpec spec;
    spec.width = w;
    spec.height = h;
    spec.palette = {r, g, b, 0, 0, 0};
    spec.pixels.assign(size_t(w) * size_t(h), 0);
    return test::make_gif(spec);
}

// A book with `pictures` pictures (numbers 1..n, each a solid colour) and
// one Ogg track after them; the track's record number is kept.
struct AudioBook {
    Bytes file;
    uint32_t track_record = 0;
};

// The builder's last record is dropped and its number goes to the first picture, so picture n is
// record first + n - 1 and the track is record first + pictures. If first is 8 and there are two
// pictures, they are records 8 and 9 and the track is 10. Without pictures the number written in
// the head is the track's own.
AudioBook audio_book(int pictures)
{
    std::ifstream in(LONG_SOUND, std::ios::binary);
    // This cannot be an ASSERT, because the function returns a value; without the sound file it
    // reports the failure and goes on with an empty track record.
    EXPECT_TRUE(in) << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    Bytes sound((std::istreambuf_iterator<char>(in)), {});
    test::BookBuilder b;
    b.text = test::long_text(5);
    test::PdbImage image = b.image();
    const uint32_t first = uint32_t(image.records.size() - 1);
    image.records.pop_back();
    // Picture 1 is pure red (255, 0, 0), which the painting test relies on, and picture 2 is (155,
    // 0, 100). The values fit in a byte for up to three pictures.
    for (int i = 0; i < pictures; ++i)
        image.records.push_back(solid_gif(40, 20, uint8_t(255 - i * 100), 0, uint8_t(i * 100)));
    AudioBook book;
    book.track_record = uint32_t(image.records.size());
    image.records.push_back(sound);
    // The reference is taken after the last push_back, since growing the list may move its
    // records. Bytes 108 to 111 take the first picture's record number, high byte first; only the
    // low 16 bits are written, so the number must stay below 65536.
    Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(first >> 8);
    head[111] = uint8_t(first);
    book.file = image.build();
    return book;
}

class AudioPanelTest : public ::testing::Test {
protected:
    test::ControllerRig rig;
    AudioBook book;
    std::unique_ptr<AudioPanel> panel;
    std::string track;

    void SetUp() override { platform::set_wave_out_device("null"); }
    // The panel may already be gone, as after the test that destroys it, or never made, as in the
    // last test. It works on the rig's controller and frame, so it is removed while both still
    // exist.
    void TearDown() override
    {
        if (panel)
            panel->detach();
        panel.reset();
        rig.controller->stop_audio();
    }
    // The track link is the file name, a dollar sign and the record number, for example
    // "songs.prc$10". It depends on the picture count, so tests take it from here and do not spell
    // it out.
    void open_book(int pictures)
    {
        book = audio_book(pictures);
        rig.open(rig.folder.write("songs.prc", book.file));
        track = "songs.prc$" + std::to_string(book.track_record);
        panel = std::make_unique<AudioPanel>(*rig.controller, *rig.frame);
    }
    static SharedWString text(const std::string& s) { return test::wide(s); }
    ReaderController& controller() { return *rig.controller; }
    static ByteStream stream_of(const Bytes& bytes)
    {
        ByteStream s;
        s.write(bytes.data(), uint32_t(bytes.size()));
        s.set_cursor(0);
        return s;
    }
    // Writes the expected record independently of the panel: four magic bytes, then version and
    // link length as big-endian 32-bit numbers, then the link and zero bytes up to a multiple of
    // four. The length counts the link without its padding.
    static Bytes record(const char* magic, uint32_t version, const std::string& link)
    {
        Bytes b(magic, magic + 4);
        for (uint32_t v : {version, uint32_t(link.size())})
            for (int shift = 24; shift >= 0; shift -= 8)
                b.push_back(uint8_t(v >> shift));
        b.insert(b.end(), link.begin(), link.end());
        while (b.size() % 4)
            b.push_back(0);
        return b;
    }
};

TEST_F(AudioPanelTest, TheRecordHoldsTheLinkInUtf8PaddedToFourBytes)
{
    open_book(1);
    struct Case {
        const char16_t* link;
        uint32_t size;
    };
    // The sizes are the 12 bytes of magic, version and length plus the padded link: "a.ogg" gives
    // 17, padded to 20, while "ab.o" gives exactly 16 and gets no padding. The accented link has
    // three characters but five bytes in UTF-8, so it also ends at 20.
    const Case cases[] = {{u"", 12}, {u"a.ogg", 20}, {u"ab.o", 16}, {u"\u00e9t\u00e9", 20}};
    for (const Case& c : cases) {
        (void)panel->play(SharedWString(c.link));
        ByteStream state;
        int32_t position[2] = {7, 7};
        ASSERT_TRUE(panel->save_state(position, state));
        EXPECT_EQ(state.length(), c.size);
    }
    ByteStream state;
    (void)panel->play(SharedWString(u"a.ogg"));
    int32_t position[2];
    ASSERT_TRUE(panel->save_state(position, state));
    Bytes bytes(state.length());
    state.set_cursor(0);
    state.read(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(bytes, record("AVSM", 1, "a.ogg"));
}

TEST_F(AudioPanelTest, DamagedRecordsAreRefusedAndPlayNothing)
{
    open_book(1);
    Bytes too_long = record("AVSM", 1, track);
    // Byte 11 is the low byte of the link length. Padding adds at most 3 bytes, so a length 9 too
    // large is sure to reach past the end of the record.
    too_long[11] = uint8_t(too_long[11] + 9);
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"version 2", record("AVSM", 2, track)},
        {"another magic", record("IMVW", 1, track)},
        {"short", Bytes {'A', 'V', 'S', 'M', 0, 0, 0, 1}},
        {"length past the end", too_long},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteStream state = stream_of(c.bytes);
        const int32_t position[2] = {0, 0};
        EXPECT_FALSE(panel->restore_state(position, state));
        EXPECT_EQ(controller().audio_playlist(), nullptr);
    }
}

// Seconds a loaded machine may take between the restore and the checks.
constexpr int32_t PLAYING_SLACK = 30;

TEST_F(AudioPanelTest, ARestoredRecordPlaysTheSavedTrackFromTheSavedPlace)
{
    open_book(1);
    // Both entries play the same record and differ only in the name after the bar, so the name
    // "Two" proves that the second entry was chosen. The position words are the entry's index and
    // the second to start at.
    const std::string list = track + "|One;" + track + "|Two";
    ByteStream state = stream_of(record("AVSM", 1, list));
    const int32_t position[2] = {1, 2};
    ASSERT_TRUE(panel->restore_state(position, state));
    EXPECT_EQ(narrow(panel->audio_link()), list);
    ASSERT_NE(controller().audio_playlist(), nullptr);
    EXPECT_EQ(controller().audio_player().current_item(), 1);
    // The track plays on from the saved place while the test looks at it.
    EXPECT_GE(controller().audio_player().seconds(), 2);
    EXPECT_LE(controller().audio_player().seconds(), 2 + PLAYING_SLACK);
    SharedWString name;
    panel->track_text(name);
    EXPECT_EQ(narrow(name), "Two");
    int32_t saved[2];
    ByteStream again;
    ASSERT_TRUE(panel->save_state(saved, again));
    EXPECT_EQ(saved[0], 1);
    EXPECT_GE(saved[1], 2);
    EXPECT_LE(saved[1], 2 + PLAYING_SLACK);
}

TEST_F(AudioPanelTest, TheCoverIsTheNearestPictureAtOrBelowTheTrack)
{
    open_book(2);
    // Three entries over two pictures: entries 0 and 1 take covers 1 and 2, and entry 2, which has
    // no picture of its own, keeps cover 2.
    const std::string list = track + "|1;" + track + "|2;" + track + "|3";
    ASSERT_TRUE(panel->play(text(list)));
    Rect rest;
    panel->layout({0, 0, 200, 140}, rest);
    struct Case {
        int32_t track;
        int32_t cover;
    };
    for (const Case& c : {Case {0, 1}, Case {1, 2}, Case {2, 2}}) {
        ASSERT_TRUE(controller().play_audio_track(c.track));
        panel->command(AUDIO_PANEL_COMMAND_TRACK_CHANGED);
        EXPECT_EQ(panel->cover_number(), c.cover) << c.track;
    }
    // Fitted into the area below the scale, less 4 pixels, and centred.
    EXPECT_EQ(panel->cover_rect().width, 192);
    EXPECT_EQ(panel->cover_rect().height, 96);
    EXPECT_EQ(panel->cover_rect().x, 4);
    EXPECT_EQ(panel->cover_rect().y, 15 + (125 - 96) / 2);
}

// The head still names a first picture record here, but that record is the sound, so the panel
// must not take it for a cover.
TEST_F(AudioPanelTest, ABookWithoutPicturesShowsNoCover)
{
    open_book(0);
    ASSERT_TRUE(panel->play(text(track)));
    panel->command(AUDIO_PANEL_COMMAND_TRACK_CHANGED);
    EXPECT_FALSE(panel->has_cover());
    EXPECT_EQ(panel->cover_number(), 0);
}

// The pause matters: is_playing is already false when the panel is hidden, so stopping must not
// depend on it. The cleared playlist shows that the audio was really given up.
TEST_F(AudioPanelTest, HidingThePanelStopsTheAudioEvenWhenPaused)
{
    open_book(1);
    EXPECT_TRUE(panel->show(true));
    EXPECT_TRUE(panel->shown());
    ASSERT_TRUE(panel->play(text(track)));
    EXPECT_TRUE(panel->key({KEY_ENTER, 0})); // pause
    EXPECT_FALSE(controller().audio_player().is_playing());
    EXPECT_TRUE(panel->show(false));
    EXPECT_EQ(controller().audio_playlist(), nullptr);
    EXPECT_FALSE(panel->painted());
    // Showing again with nothing changed is no change.
    ASSERT_TRUE(panel->play(text(track)));
    // The panel is already hidden, so this call answers true but must leave the newly started
    // playlist alone.
    EXPECT_TRUE(panel->show(false));
    EXPECT_NE(controller().audio_playlist(), nullptr);
}

// The panel is destroyed without a detach or a show(false) first, so its destructor alone has to
// stop the audio.
TEST_F(AudioPanelTest, DestroyingAShownPanelStopsTheAudio)
{
    open_book(1);
    (void)panel->show(true);
    ASSERT_TRUE(panel->play(text(track)));
    panel.reset();
    EXPECT_EQ(controller().audio_playlist(), nullptr);
}

TEST_F(AudioPanelTest, SeekingGoesToTheRatioOfTheTracksLength)
{
    open_book(1);
    ASSERT_TRUE(panel->play(text(track)));
    AudioPlayer& player = controller().audio_player();
    // Paused, so that the null device does not run the track out meanwhile.
    ASSERT_TRUE(player.play(0, true, -1));
    ASSERT_EQ(player.total_length(), 6);
    // The scale hands over a fraction, which is applied to the 6 seconds of the track: 1/2 gives
    // second 3 and 5/6 gives second 5.
    panel->scale_changed({1, 2});
    EXPECT_EQ(player.seconds(), 3);
    panel->scale_changed({5, 6});
    EXPECT_EQ(player.seconds(), 5);
    // The tick answers the length (the panel is not covered).
    EXPECT_EQ(panel->command(AUDIO_PANEL_COMMAND_TICK), 6);
    EXPECT_EQ(panel->seek_scale().maximum(), 6);
}

TEST_F(AudioPanelTest, KeysAndCommands)
{
    open_book(1);
    ASSERT_TRUE(panel->play(text(track)));
    // Commands the host received while the book was opened and the track started are dropped, so
    // that the count below covers the two keys only.
    rig.host.commands.clear();
    EXPECT_TRUE(panel->key({13, 0}));
    EXPECT_TRUE(panel->key({KEY_ESCAPE, 0}));
    EXPECT_EQ(std::count(rig.host.commands.begin(), rig.host.commands.end(), 3), 2);
    EXPECT_FALSE(panel->key({KEY_DOWN, 0}));
    EXPECT_EQ(panel->command(55), 0);
    const std::vector<int> enabled = {0, 1, 3, 5, 6, 7, 9, 10, 11, 12, 22, 53, 71, 80, 81, 85, 86,
        107, 108, 109, 111, 113, 114, 115};
    // The range starts below zero and runs past the highest listed command, 115, so a command
    // enabled by mistake fails as surely as one missing.
    for (int c = -1; c <= 120; ++c) {
        const bool listed = std::find(enabled.begin(), enabled.end(), c) != enabled.end();
        EXPECT_EQ(panel->is_command_enabled(c), listed) << c;
    }
    EXPECT_EQ(panel->kind(), FRAME_CONTENT_AUDIO);
    EXPECT_EQ(panel->z_order(), -128);
    EXPECT_TRUE(AudioPanel::available());
}

TEST_F(AudioPanelTest, ThePanelPaintsAShadeAndTheFramedCover)
{
    open_book(1);
    ASSERT_TRUE(panel->play(text(track)));
    (void)panel->set_parent(&rig.surface.root_widget());
    Rect rest;
    panel->layout({0, 0, 200, 140}, rest);
    (void)panel->show(true);
    panel->paint(nullptr);
    EXPECT_TRUE(panel->painted());
    auto pixel = [&](int x, int y) {
        return platform::window_surface(rig.surface.window_handle())->pixel(x, y);
    };
    const Rect& cover = panel->cover_rect();
    EXPECT_EQ(pixel(cover.x + 5, cover.y + 5), 0xFFFF0000u); // the first picture is red
    EXPECT_EQ(pixel(cover.x - 1, cover.y + 5), 0xFF000000u); // its frame
    // The shade darkens towards the top and turns bluer at the bottom.
    const uint32_t low = pixel(2, 138);
    EXPECT_GT(low & 0xFF, (low >> 8) & 0xFF);
    EXPECT_GT((low >> 8) & 0xFF, 100u);
    panel->detach();
}

} // namespace audio_panel_tests
} // namespace quil

namespace quil {
namespace audio_panel_tests {

TEST_F(AudioPanelTest, TheControllersPagesShowAnAudioPanelForTheAudioMarkerOnly)
{
    book = audio_book(1);
    const std::string path = rig.folder.write("songs.prc", book.file);
    rig.frame->set_content_maker(controller().content_maker());
    // The marker follows the file's path. The links tried below also open, but with other content:
    // "$audiox" shows that the marker must match whole, and "$1" is a plain record number.
    ASSERT_TRUE(rig.frame->open_link(test::wide(path + "$audio"), true));
    auto* shown = dynamic_cast<AudioPanel*>(rig.frame->owned_content());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->cover_number(), 1);
    EXPECT_EQ(shown->panel_rect().width, rig.frame->area().width);
    for (const char* other : {"$audiox", "$1"}) {
        ASSERT_TRUE(rig.frame->open_link(test::wide(path + other), true)) << other;
        EXPECT_EQ(dynamic_cast<AudioPanel*>(rig.frame->owned_content()), nullptr) << other;
    }
}

} // namespace audio_panel_tests
} // namespace quil
