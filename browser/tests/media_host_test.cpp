// The media window through GStreamer's fake outputs: a sound handed to the
// media player plays to its end, the Flash player is missing so its plays
// fail, one control at a time in the window, the background player made
// once (and tried again after a failure), and the child host of a framed
// window.
#include "browser/media_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace quil {
namespace media_host_tests {

using platform::PlayerEvent;

const char SOUND[] = "/usr/share/sounds/freedesktop/stereo/complete.oga";

class MediaHostTest : public ::testing::Test {
protected:
    MediaHostWindow window;

    void SetUp() override
    {
        platform::set_media_outputs("fakesink sync=false", "fakesink sync=false");
        window.set_rect({200, 200, 320, 240});
    }
    void TearDown() override { platform::set_media_outputs("", ""); }

    // Whether the control there played its media to the end (bounded, so
    // that a player that never ends fails instead of hanging).
    bool played_to_end()
    {
        if (!window.control())
            return false;
        for (int i = 0; i < 300; ++i) {
            PlayerEvent e = window.control()->next_event(100);
            if (e == PlayerEvent::finished)
                return true;
            if (e == PlayerEvent::failed)
                return false;
        }
        return false;
    }
};

TEST_F(MediaHostTest, TheMediaPlayerPlaysASoundInTheShownWindow)
{
    EXPECT_FALSE(window.has_window());
    ASSERT_TRUE(window.play_media(SOUND));
    EXPECT_TRUE(window.has_window());
    EXPECT_TRUE(window.is_shown());
    EXPECT_TRUE(played_to_end());
    // The second file goes to a new control in the same window.
    ASSERT_TRUE(window.play_media(SOUND));
    EXPECT_EQ(window.control_requests(), 2u);
    EXPECT_TRUE(played_to_end());
}

TEST_F(MediaHostTest, FlashHasNoPlayerHereSoItsPlaysFail)
{
    EXPECT_FALSE(window.play_flash("/books/movie.swf"));
    EXPECT_FALSE(window.play_flash("/books/other.swf"));
    // Each play asks the same window for the control again.
    EXPECT_EQ(window.control_requests(), 2u);
    EXPECT_TRUE(window.has_window());
    EXPECT_FALSE(window.has_control());
    EXPECT_FALSE(window.set_property(FLASH_MOVIE_PROPERTY, "/books/movie.swf"));
}

TEST_F(MediaHostTest, AFileThePlayerRefusesIsAFailedPlay)
{
    EXPECT_FALSE(window.play_media("fd://0"));
    EXPECT_FALSE(window.set_property("volume", "10"));
}

TEST_F(MediaHostTest, TheBackgroundPlayerIsMadeOnceHidden)
{
    ASSERT_TRUE(window.play_background(SOUND));
    EXPECT_TRUE(window.background_created());
    EXPECT_FALSE(window.is_shown());
    EXPECT_TRUE(played_to_end());
    ASSERT_TRUE(window.play_background(SOUND));
    EXPECT_EQ(window.control_requests(), 1u);
    EXPECT_TRUE(played_to_end());
}

TEST_F(MediaHostTest, ABackgroundPlayThatCouldNotMakeItsPlayerTriesAgain)
{
    // An output that cannot be made leaves no player.
    platform::set_media_outputs("no_such_element_here", "fakesink");
    EXPECT_FALSE(window.play_background(SOUND));
    EXPECT_FALSE(window.background_created());
    platform::set_media_outputs("fakesink sync=false", "fakesink sync=false");
    EXPECT_TRUE(window.play_background(SOUND));
    EXPECT_EQ(window.control_requests(), 2u);
    EXPECT_TRUE(played_to_end());
}

TEST_F(MediaHostTest, AWindowWithoutAControlTakesNoProperty)
{
    window.ensure_window();
    EXPECT_TRUE(window.has_window());
    EXPECT_FALSE(window.is_shown());
    EXPECT_FALSE(window.set_property(MEDIA_URL_PROPERTY, SOUND));
}

TEST(AxHostChildTest, TheChildCoversTheClientAreaWithoutAControl)
{
    AxHostChild child;
    EXPECT_EQ(child.on_create({0, 0, 300, 200}), 0);
    EXPECT_TRUE(child.has_child());
    EXPECT_EQ(child.child_rect().width, 300);
    EXPECT_FALSE(child.host().has_control());
    child.on_size({0, 0, 400, 250});
    EXPECT_EQ(child.child_rect().height, 250);
}

} // namespace media_host_tests
} // namespace quil
