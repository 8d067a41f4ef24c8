// Voice recorder control over the null sound devices: its states, what
// stopping saves and closing removes, its buttons and their clicks, keys
// kept from the page while it is shown, and the surface it leaves behind.
#include "core/files/path_text.h"
#include "platform/audio/wave_audio.h"
#include "platform/audio/wave_out.h"
#include "test_widgets.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/recorder_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace quil {
namespace {

using namespace platform;

// Fills its whole rectangle with one colour, outline included, so a single pixel shows whether a
// button was drawn: 200 is 0xC8, hence 0xFFC80000 in the button test.
class SolidIcon final : public RecorderIcon {
public:
    void draw(DrawingContext& dc, const Rect& r) override
    {
        dc.set_fill_colour(Colour::rgb(200, 0, 0));
        dc.set_line_colour(Colour::rgb(200, 0, 0));
        dc.draw_rect(r, true);
    }
};

struct IconOwner final : RecorderOwner {
    // Ids listed here get no picture, which plays the part of an icon that fails to load.
    std::set<int32_t> missing;
    std::unique_ptr<RecorderIcon> load_view_picture(int32_t id) override
    {
        if (missing.count(id))
            return nullptr;
        return std::make_unique<SolidIcon>();
    }
};

// The page fills the surface and the recorder control is laid over it, drawing and taking input
// through the same root widget. The control is declared last because it uses the surface and the
// icon owner.
struct Recorder {
    test::EventLog log;
    test::Box page {"page", &log, {0, 0, 300, 200}};
    DrawingSurfaceWindow surface {&page, false};
    IconOwner owner;
    std::filesystem::path folder = test::scratch_path("quil-recorder");
    std::filesystem::path file = folder / "qst_record.wav";
    std::unique_ptr<RecorderControl> control;
    explicit Recorder(const std::string& capture_device = "null")
    {
        // Playback goes to a device that needs no sound hardware. The setting isn't part of this
        // object, so the destructor puts it back for the tests that follow.
        set_wave_out_device("null");
        // The folder must exist before a recording can be saved in it.
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 300, 200, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
        control = std::make_unique<RecorderControl>(
            &owner, &surface.root_widget(), path_from_utf8(file.string()), capture_device);
    }
    ~Recorder()
    {
        // The control goes first, so that it has let go of its device and its file before the
        // folder is removed.
        control.reset();
        std::filesystem::remove_all(folder);
        set_wave_out_device("default");
    }
    uint32_t at(int x, int y) const { return window_surface(surface.window_handle())->pixel(x, y); }
    bool file_exists() const { return std::filesystem::exists(file); }
};

TEST(RecorderStates, RecordStopAndPlayWithTheNullDevice)
{
    Recorder r;
    RecorderControl& c = *r.control;
    EXPECT_EQ(c.state(), RecorderControl::IDLE);
    EXPECT_TRUE(c.stop()); // idle: nothing
    EXPECT_EQ(c.device(), 0u);

    ASSERT_TRUE(c.start_recording());
    EXPECT_EQ(c.state(), RecorderControl::RECORDING);
    uint32_t device = c.device();
    // Zero stands for no device, so a number other than zero shows that one is open.
    EXPECT_NE(device, 0u);
    EXPECT_EQ(mci_capture_device(device), "null") << "the device the control was given";
    EXPECT_TRUE(c.start_recording()); // already recording: nothing
    // The second start must not open another device, or the first would be left running with
    // nobody to close it.
    EXPECT_EQ(c.device(), device);

    // Playing while recording saves the recording first.
    ASSERT_TRUE(c.play_recording());
    EXPECT_EQ(c.state(), RecorderControl::PLAYING);
    // The file can come from nowhere but the recording just interrupted, as the folder starts
    // without one and stop() did nothing while idle.
    EXPECT_TRUE(r.file_exists());
    EXPECT_NE(c.device(), device);

    EXPECT_TRUE(c.stop());
    EXPECT_EQ(c.state(), RecorderControl::IDLE);
    EXPECT_EQ(c.device(), 0u);
    // Counts open devices in the whole layer, so it would also reveal one that the control had
    // lost track of.
    EXPECT_EQ(mci_open_count(), 0u);

    // Recording again while playing stops the playback first.
    ASSERT_TRUE(c.play_recording());
    ASSERT_TRUE(c.start_recording());
    EXPECT_EQ(c.state(), RecorderControl::RECORDING);
    EXPECT_TRUE(c.stop());
    EXPECT_TRUE(r.file_exists());
    EXPECT_EQ(mci_open_count(), 0u);
}

TEST(RecorderStates, FailuresLeaveTheControlIdleWithNoDevice)
{
    {
        Recorder r;
        EXPECT_FALSE(r.control->play_recording()); // nothing recorded yet
        EXPECT_EQ(r.control->state(), RecorderControl::IDLE);
        EXPECT_EQ(r.control->device(), 0u);
    }
    {
        Recorder r("quil-no-such-device");
        EXPECT_FALSE(r.control->start_recording());
        EXPECT_EQ(r.control->state(), RecorderControl::IDLE);
        EXPECT_EQ(r.control->device(), 0u);
        // The failed start must not leave a half-opened device behind.
        EXPECT_EQ(mci_open_count(), 0u);
    }
}

TEST(RecorderClose, ClosingWhileRecordingKeepsTheNewRecordingOnlyThen)
{
    struct Case {
        const char* label;
        bool recording;
        bool file_after;
    } cases[] = {
        {"closed while recording", true, true},
        {"closed while idle", false, false},
    };
    for (const auto& c : cases) {
        Recorder r;
        ASSERT_TRUE(r.control->start_recording());
        // Both cases start with a saved file, so the idle case shows that closing deletes it, and
        // the other that a recording in progress is saved and stays.
        ASSERT_TRUE(r.control->stop()); // an earlier recording on file
        ASSERT_TRUE(r.file_exists());
        // The control has to be shown for close() to do its work and answer true.
        r.control->show({150, 10}, true);
        if (c.recording) {
            ASSERT_TRUE(r.control->start_recording());
        }
        EXPECT_TRUE(r.control->close()) << c.label;
        EXPECT_EQ(r.file_exists(), c.file_after) << c.label;
        EXPECT_FALSE(r.control->visible()) << c.label;
        EXPECT_FALSE(r.control->close()) << c.label; // not shown any more
    }
}

TEST(RecorderButtons, ShowLaysOutTheButtonsAndClicksReachThem)
{
    Recorder r;
    RecorderControl& c = *r.control;
    int32_t w = 0, h = 0;
    EXPECT_FALSE(c.size(w, h));
    // The pixel under the first button, kept to check that closing puts the surface back.
    uint32_t before = r.at(160, 20);
    ASSERT_TRUE(c.show({150, 10}, true));
    EXPECT_TRUE(c.size(w, h));
    // Three buttons of 32 with 3 pixels around and between them: 3 + 32 + 3 + 32 + 3 + 32 + 3 =
    // 108. The height is 3 + 32 + 3 = 38, and the buttons start 35 apart.
    EXPECT_EQ(w, 108);
    EXPECT_EQ(h, 38);
    ASSERT_EQ(c.button_count(), 3u);
    EXPECT_EQ(c.button_rect(0).x, 153);
    EXPECT_EQ(c.button_rect(0).y, 13);
    EXPECT_EQ(c.button_rect(1).x, 188);
    EXPECT_EQ(c.button_rect(2).x, 223);
    EXPECT_EQ(r.at(160, 20), 0xFFC80000u);
    // Holding the mouse is what lets the control see clicks outside its own frame.
    EXPECT_TRUE(c.is_captured());

    // The steps build on one another: stop saves the recording that play then needs. The first
    // button ends before 185 and the second starts at 188, so 186 is in the gap; the buttons end
    // before row 45 and the frame before row 48, so 46 is frame.
    struct Click {
        const char* label;
        Point p;
        bool taken;
        RecorderControl::State state;
    } clicks[] = {
        {"between two buttons", {186, 20}, false, RecorderControl::IDLE},
        {"on the frame below the buttons", {160, 46}, false, RecorderControl::IDLE},
        {"record", {160, 20}, true, RecorderControl::RECORDING},
        {"stop", {195, 20}, true, RecorderControl::IDLE},
        {"play", {230, 20}, true, RecorderControl::PLAYING},
        {"outside: taken, nothing done", {10, 150}, true, RecorderControl::PLAYING},
    };
    for (const auto& k : clicks) {
        EXPECT_EQ(c.mouse_up(k.p), k.taken) << k.label;
        EXPECT_EQ(c.state(), k.state) << k.label;
    }
    EXPECT_TRUE(c.mouse_down({160, 20}));
    EXPECT_TRUE(c.visible());
    // A press outside closes it, gives the surface back and is not taken.
    EXPECT_FALSE(c.mouse_down({10, 150}));
    EXPECT_FALSE(c.visible());
    // Closing also ended the playback that the last clicks left running.
    EXPECT_EQ(c.state(), RecorderControl::IDLE);
    EXPECT_EQ(c.button_count(), 0u);
    EXPECT_EQ(r.at(160, 20), before);
    EXPECT_FALSE(c.is_captured());

    // Shown again, the buttons are made anew; a missing icon takes no room.
    r.owner.missing = {RecorderControl::ICON_STOP};
    ASSERT_TRUE(c.show({20, 10}, true));
    ASSERT_EQ(c.button_count(), 3u);
    // The button keeps its place in the list, so the indices of the others don't shift.
    EXPECT_TRUE(c.button_rect(1).is_empty());
    // Play moves up into the second place, 35 after the first, instead of leaving a gap.
    EXPECT_EQ(c.button_rect(2).x, 20 + 3 + 35);
}

TEST(RecorderKeys, ArrowsAndEnterStayAwayFromThePageWhileShown)
{
    Recorder r;
    // The page sees keys but never claims them, so a key reported as taken must have been taken by
    // the recorder.
    r.page.consumes_keys = false;
    // Keys sent to the root go to the focused widget, so without this the page would hear nothing
    // in any case.
    ASSERT_TRUE(r.page.set_focus());
    r.control->show({150, 10}, true);
    struct Case {
        uint32_t code;
        bool page_sees_it;
    } cases[] = {
        {KEY_UP, false},
        {KEY_DOWN, false},
        {KEY_ENTER, false},
        {KEY_PAGE_DOWN, true},
        {KEY_CHAR, true},
    };
    for (const auto& c : cases) {
        r.log.clear();
        bool taken = r.surface.root_widget().key({c.code, u'x'});
        EXPECT_EQ(taken, !c.page_sees_it) << c.code;
        EXPECT_EQ(r.log.joined() == "page:key", c.page_sees_it) << c.code;
    }
    r.control->close();
    r.log.clear();
    // After closing, the same key that was held back above reaches the page again.
    r.surface.root_widget().key({KEY_UP, 0});
    EXPECT_EQ(r.log.joined(), "page:key");
}

} // namespace
} // namespace quil
