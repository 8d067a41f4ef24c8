// Hosted players through GStreamer with fake outputs: an Ogg sound played
// to its end, the controls that exist here and the ones that do not, the
// one property the media player knows, and the addresses it refuses.
#include "platform/media/hosted_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

// Plays short system sounds through the public player interface and checks the order of the events
// that come back. The fixture swaps both outputs for fakesinks that do not wait for the clock, so
// playback runs faster than real time and needs no sound device or window. Playback runs on
// GStreamer's threads, so tests set a property or a list and then drain next_event until finished
// or failed. Refused input is checked the other way round: the call returns false and
// next_event(0) has nothing to tell. The address test needs no player and stays outside the
// fixture.
const char SOUND[] = "/usr/share/sounds/freedesktop/stereo/bell.oga";

// The outputs are process-wide, so TearDown puts the desktop's own back; otherwise the fakes would
// stay set for whatever runs later in this process.
class HostedPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { set_media_outputs("fakesink sync=false", "fakesink sync=false"); }
    void TearDown() override { set_media_outputs("", ""); }

    // The events up to the playback's end or failure (bounded, so that a
    // player that never ends fails the test instead of hanging it).
    static std::vector<PlayerEvent> events_to_end(HostedPlayer& player)
    {
        std::vector<PlayerEvent> seen;
        // 300 waits of at most 100 ms bound a silent player to about 30 seconds. Each event also
        // uses up one round.
        for (int i = 0; i < 300; ++i) {
            PlayerEvent e = player.next_event(100);
            if (e == PlayerEvent::none)
                continue;
            seen.push_back(e);
            if (e == PlayerEvent::finished || e == PlayerEvent::failed)
                break;
        }
        return seen;
    }
};

TEST_F(HostedPlayerTest, AnOggSoundPlaysToItsEnd)
{
    ASSERT_TRUE(std::filesystem::exists(SOUND));
    // The same two events are expected from a host with a window and from a hidden one that drops
    // the picture.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto player = create_hosted_player(MEDIA_PLAYER_PROG_ID, shown);
        ASSERT_TRUE(player);
        ASSERT_TRUE(player->set_property("URL", SOUND));
        EXPECT_EQ(events_to_end(*player),
            (std::vector<PlayerEvent> {PlayerEvent::playing, PlayerEvent::finished}));
    }
}

TEST_F(HostedPlayerTest, ANewUrlReplacesTheMediaAndEmptyStops)
{
    auto player = create_hosted_player("wmplayer.ocx", true);
    ASSERT_TRUE(player);
    const std::string address = "file://" + std::string(SOUND);
    ASSERT_TRUE(player->set_property("url", address));
    ASSERT_TRUE(player->set_property("URL", SOUND));
    // The first URL is replaced before its events are read, and only one playing and one finished
    // may arrive: events of the replaced media must not leak into the new one's.
    EXPECT_EQ(events_to_end(*player),
        (std::vector<PlayerEvent> {PlayerEvent::playing, PlayerEvent::finished}));
    // An empty URL is accepted, unlike a refused address, and leaves no event behind.
    EXPECT_TRUE(player->set_property("URL", ""));
    EXPECT_EQ(player->next_event(0), PlayerEvent::none);
}

TEST_F(HostedPlayerTest, OnlyTheMediaPlayerExistsAndItKnowsOnlyItsUrl)
{
    EXPECT_FALSE(create_hosted_player(FLASH_PLAYER_PROG_ID, true));
    EXPECT_FALSE(create_hosted_player("Some.Other.Control", false));
    EXPECT_FALSE(create_hosted_player("", false));
    auto player = create_hosted_player(MEDIA_PLAYER_PROG_ID, false);
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->set_property("movie", SOUND));
    EXPECT_FALSE(player->set_property("URLs", SOUND));
    EXPECT_EQ(player->next_event(0), PlayerEvent::none);
}

TEST_F(HostedPlayerTest, MediaThatCannotBePlayedFails)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::string not_sound = (folder / "quil_hosted_player_not_sound.oga").string();
    {
        FILE* f = fopen(not_sound.c_str(), "wb");
        ASSERT_TRUE(f);
        fputs("not a sound at all, only text", f);
        fclose(f);
    }
    // The first file exists but holds only text, the second was never made; both must end in
    // failure.
    for (const std::string& file :
        {not_sound, (folder / "quil_hosted_player_missing.oga").string()}) {
        SCOPED_TRACE(file);
        auto player = create_hosted_player(MEDIA_PLAYER_PROG_ID, false);
        ASSERT_TRUE(player);
        // Refused at once, or failing when the player gets to it.
        if (player->set_property("URL", file)) {
            std::vector<PlayerEvent> seen = events_to_end(*player);
            // back() on an empty vector is undefined, so a player that stayed silent has to stop
            // the test here.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), PlayerEvent::failed);
        }
    }
    std::filesystem::remove(not_sound);
}

TEST(HostedPlayerUrls, PathsAndWebAndFileAddressesOnly)
{
    struct Case {
        const char* url;
        bool playable;
    };
    // The place of the colon decides: "a/b:c.ogg" has a slash before it and counts as a path,
    // while "c:track.ogg" reads as an address with the scheme "c" and is refused.
    const Case cases[] = {
        {"/books/music/track1.wma", true},
        {"relative/track.ogg", true},
        {"a/b:c.ogg", true},
        {"file:///books/track.ogg", true},
        {"HTTP://example.test/track.ogg", true},
        {"https://example.test/track.ogg", true},
        {"", false},
        {"fd://0", false},
        {"appsrc://", false},
        {"rtsp://example.test/stream", false},
        {"smb://host/share/track.ogg", false},
        {"c:track.ogg", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_playable_media_url(c.url), c.playable) << c.url;
}

TEST_F(HostedPlayerTest, AListPlaysEachMediaInTurnWithoutAGap)
{
    const char OTHER[] = "/usr/share/sounds/freedesktop/stereo/complete.oga";
    auto player = create_hosted_player(MEDIA_PLAYER_PROG_ID, false);
    ASSERT_TRUE(player);
    // How often the playback started and went on to a next media (a fast
    // output may reach the next one before the start is told), and how it
    // ended.
    struct Played {
        int started = 0, next = 0;
        PlayerEvent end = PlayerEvent::none;
        bool operator==(const Played&) const = default;
    };
    // Counts events instead of comparing their order, since playing and next may arrive either way
    // round. The last event seen becomes the end.
    auto played = [&] {
        Played p;
        for (PlayerEvent e : events_to_end(*player)) {
            p.started += e == PlayerEvent::playing;
            p.next += e == PlayerEvent::next;
            p.end = e;
        }
        return p;
    };
    struct Case {
        const char* name;
        std::vector<std::string> urls;
        int next;
    };
    // The next count is the number of kept entries less one: the third case keeps two of four, so
    // one handover.
    const Case cases[] = {
        {"three", {SOUND, OTHER, SOUND}, 2},
        {"one", {OTHER}, 0},
        {"refused entries left out", {"fd://0", SOUND, "appsrc://", OTHER}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(player->play_list(c.urls));
        Played p = played();
        EXPECT_EQ(p.started, 1);
        EXPECT_EQ(p.next, c.next);
        EXPECT_EQ(p.end, PlayerEvent::finished);
    }
    EXPECT_FALSE(player->play_list({"fd://0", "rtsp://example.test/a"}));
    EXPECT_FALSE(player->play_list({}));
    EXPECT_EQ(player->next_event(0), PlayerEvent::none);
    // A new URL drops the rest of the list.
    ASSERT_TRUE(player->play_list({SOUND, OTHER, OTHER}));
    ASSERT_TRUE(player->set_property("URL", OTHER));
    // A leftover of the dropped list would show up here as a second start or as a next count above
    // 0.
    EXPECT_EQ(played(), (Played {1, 0, PlayerEvent::finished}));
}

TEST_F(HostedPlayerTest, RefusedAddressesPlayNothing)
{
    auto player = create_hosted_player(MEDIA_PLAYER_PROG_ID, false);
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->set_property("URL", "fd://0"));
    EXPECT_EQ(player->next_event(0), PlayerEvent::none);
}

} // namespace
} // namespace quil::platform
