// The reader program on a virtual display (Xvfb), playing a book's audio as
// a user starts it: the page's link runs the page script that shows the
// book's audio, and the view turns into the audio page (the cover of the
// track over the seek bar, on the panel's dark shade) with the audio
// toolbar; Escape goes back to the book's page and its toolbar.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_ESCAPE_KEY = 0xff1b;
constexpr ColorRef COVER_RED = 0x0000FF;
const char SOUND[] = "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga";

// The book: its text, one red cover picture and the Ogg track after it.
std::string write_audio_book(const fs::path& path)
{
    std::ifstream in(SOUND, std::ios::binary);
    EXPECT_TRUE(in) << "sound-theme-freedesktop is not installed (scripts/install-deps.sh)";
    Bytes sound((std::istreambuf_iterator<char>(in)), {});
    BookBuilder b;
    PdbImage image = b.image();
    const uint32_t track = uint32_t(image.records.size());
    const std::string name = path.filename().string();
    b.text = book_text("<h1><a onclick=\"audio.show('" + name + "$" + std::to_string(track + 1)
        + "|The song')\">Listen to the book</a></h1>");
    image = b.image();
    const uint32_t first = uint32_t(image.records.size() - 1);
    image.records.pop_back();
    GifSpec cover;
    cover.width = 120;
    cover.height = 80;
    cover.palette = {255, 0, 0, 0, 0, 0};
    cover.pixels.assign(size_t(cover.width) * size_t(cover.height), 0);
    image.records.push_back(make_gif(cover));
    image.records.push_back(sound);
    Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(first >> 8);
    head[111] = uint8_t(first);
    const Bytes bytes = image.build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

TEST(ReaderAudioOnADisplay, APageShowingItsAudioTurnsIntoTheAudioPageAndBack)
{
    fs::path folder = reader_scratch("reader-audio-check");
    const std::string out = folder.string() + "/audio";
    const std::string book = write_audio_book(folder / "books" / "songs.prc");

    ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    const pid_t reader = start_reader({book});
    ASSERT_GT(reader, 0);

    Surface screen;
    IntRect view;
    const bool shown = wait_for_book_view(screen, view);
    keep(screen, out + "-start.png", !shown);
    ASSERT_TRUE(shown) << "the book's first page is not on the screen";
    const IntRect page = page_rectangle(LAYOUT_FULL_WIDTH, view);
    const Surface first = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
    ASSERT_FALSE(first.is_empty()) << "the book's first page did not settle";
    const IntRect link = link_box(first);
    keep(first, out + "-page.png", link.width() <= 40);
    ASSERT_GT(link.width(), 40) << "the page shows no link";

    ASSERT_TRUE(click_at(
        page.left + (link.left + link.right) / 2, page.top + (link.top + link.bottom) / 2));
    const Surface panel = settled_view(page, [](const Surface& s) {
        return count_near(s, {0, 0, s.width(), s.height()}, COVER_RED) > 1000;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-panel.png", panel.is_empty());
    ASSERT_FALSE(panel.is_empty()) << "the audio page did not show";
    // The cover fills the panel below the seek bar's strip, less a margin,
    // its proportions kept and centred across; the strip above it is the
    // dark top of the panel's shade.
    const IntRect cover = box_where(panel, COVER_RED);
    EXPECT_NEAR((cover.left + cover.right) / 2, panel.width() / 2, 2);
    EXPECT_NEAR(cover.width() * 80, cover.height() * 120, 120 + 80);
    EXPECT_GE(cover.top, 15 + 4);
    EXPECT_TRUE(cover.width() >= panel.width() - 10 || cover.height() >= panel.height() - 15 - 10)
        << "the cover does not fill the panel";
    const uint32_t strip = panel.pixel(panel.width() / 2, 4);
    EXPECT_LT(((strip >> 16) & 0xFF) + ((strip >> 8) & 0xFF), 40u) << "the top is not dark";

    // Escape: the book's page again, the audio page gone.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_ESCAPE_KEY}}));
    const Surface back = settled_view(page, [&](const Surface& s) {
        return inked(s) > 500 && link_box(s).width() > 40
            && count_near(s, {0, 0, s.width(), s.height()}, COVER_RED) == 0;
    });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-back.png", back.is_empty());
    EXPECT_FALSE(back.is_empty()) << "Escape did not go back to the book's page";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
