// The reader controller itself: the track commands over its playlist, the
// deferred-command queue (one timer for everything queued before it fires,
// the audio thread's notices, a command that closes the controller), the
// view rectangle, the face table and the choice of faces by what installed
// fonts really hold, and the packing of annotation colours.
#include "layout/annotation_marks.h"
#include "platform/gfx/font.h"
#include "readerctl/tests/controller_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

using test::ControllerRig;

// ---- the track commands ----

// A playlist of silent items (no item has a stream).
class SilentPlaylist : public AudioPlaylist {
public:
    explicit SilentPlaylist(uint32_t n)
        : m_count(n)
    {
    }
    uint32_t count() override { return m_count; }
    // Every item is null, so the tests below rely on the track commands moving the current item
    // even when it has nothing to play.
    Ref<AudioStream> item(uint32_t) override { return nullptr; }

private:
    uint32_t m_count;
};

TEST(ReaderTracks, NextAndPreviousTrackStepThroughThePlaylistAndWrapAtItsEnds)
{
    ControllerRig rig;
    ReaderController& controller = *rig.controller;
    // Without a playlist the commands do nothing.
    (void)controller.execute(RC_NEXT_TRACK, 0);
    // The player reports -1 while no item is current. The first "next" below starts from there,
    // which is why it lands on item 0.
    EXPECT_EQ(controller.audio_player().current_item(), -1);

    controller.set_audio_playlist(std::make_unique<SilentPlaylist>(3));
    struct Step {
        int32_t command;
        int32_t item;
    };
    // All steps run on one controller, so each expected item depends on the step before it: -1
    // goes to 0, 1, 2, wraps to 0, and then going back gives 2 and 1. Inserting a step changes
    // what the later ones expect.
    const Step steps[] = {
        {RC_NEXT_TRACK, 0},
        {RC_NEXT_TRACK, 1},
        {RC_NEXT_TRACK, 2},
        {RC_NEXT_TRACK, 0}, // past the last: the first
        {RC_PREVIOUS_TRACK, 2}, // before the first: the last
        {RC_PREVIOUS_TRACK, 1},
    };
    for (const Step& step : steps) {
        (void)controller.execute(step.command, 0);
        EXPECT_EQ(controller.audio_player().current_item(), step.item)
            << "step " << (&step - steps);
    }
}

// ---- the deferred queue ----

TEST(ReaderDeferredCommands, TwoQueuedCommandsShareOneTimerAndRunInOrder)
{
    ControllerRig rig;
    EXPECT_EQ(rig.controller->pending_timer(), NO_TIMER);
    rig.controller->schedule_command(3);
    // The id is kept here because the queue forgets it once the timer has fired. It also shows
    // that the second command starts no timer of its own.
    const TimerId timer = rig.controller->pending_timer();
    ASSERT_NE(timer, NO_TIMER);
    rig.controller->schedule_command(65);
    EXPECT_EQ(rig.controller->pending_timer(), timer);
    EXPECT_EQ(rig.controller->timers().count(), 1u);
    EXPECT_TRUE(rig.host.commands.empty()); // nothing runs before the timer

    // The controller must compare the id it is given with its own pending one: a foreign id leaves
    // both commands queued.
    rig.controller->on_timer(rig.controller->timers(), timer + 1); // not the queue's
    EXPECT_TRUE(rig.host.commands.empty());
    // The test calls the timer handler itself instead of waiting for real time. This one call must
    // hand over 3 and then 65, and leave the queue empty with no timer pending.
    rig.controller->on_timer(rig.controller->timers(), timer);
    EXPECT_EQ(rig.host.commands, (std::vector<int32_t> {3, 65}));
    EXPECT_EQ(rig.controller->pending_count(), 0u);
    EXPECT_EQ(rig.controller->pending_timer(), NO_TIMER);
}

TEST(ReaderDeferredCommands, AudioNoticesFromAnotherThreadOnlyQueue)
{
    ControllerRig rig;
    std::thread sound([&] {
        rig.controller->audio_notices().time_changed(nullptr, 0, 1);
        rig.controller->audio_notices().time_changed(nullptr, 0, 2);
    });
    // Joining first makes sure both notices are queued, and that nothing else touches the queue
    // while the checks below read it.
    sound.join();
    // Equal notices are not merged: two ticks take two places in the queue.
    EXPECT_EQ(rig.controller->pending_count(), 2u);
    EXPECT_EQ(rig.controller->pending_timer(), NO_TIMER); // never a timer off its thread
    // A command scheduled on the controller's own thread starts the timer, and that timer also
    // runs what the other thread had queued. The two ticks came first, so they run before the
    // pause.
    rig.controller->schedule_command(RC_PAUSE_AUDIO);
    ASSERT_NE(rig.controller->pending_timer(), NO_TIMER);
    rig.controller->on_timer(rig.controller->timers(), rig.controller->pending_timer());
    EXPECT_EQ(
        rig.host.commands, (std::vector<int32_t> {RC_AUDIO_TICK, RC_AUDIO_TICK, RC_PAUSE_AUDIO}));
}

TEST(ReaderDeferredCommands, TheAudioNoticesQueueTheirCommands)
{
    ControllerRig rig;
    rig.controller->audio_notices().time_changed(nullptr, 0, 0);
    rig.controller->audio_notices().finished(nullptr);
    rig.controller->audio_notices().item_started(nullptr);
    rig.controller->audio_notices().playing_changed(true);
    // These notices come from the test's own thread and no schedule_command follows them, so the
    // timer id passed here is the one the notices themselves left pending.
    rig.controller->on_timer(rig.controller->timers(), rig.controller->pending_timer());
    // The codes stand in the order the notices were raised, not in numeric order: time_changed
    // gives 107, finished 113, item_started 108 and playing_changed 109.
    EXPECT_EQ(rig.host.commands, (std::vector<int32_t> {107, 113, 108, 109}));
}

TEST(ReaderDeferredCommands, ACommandThatClosesTheControllerEndsTheLoop)
{
    ControllerRig rig;
    std::vector<int32_t> seen;
    // Command 4 destroys the controller while its on_timer is still on the stack. The frame is
    // detached first so that it does not keep a pointer to a deleted controller.
    rig.host.on_command = [&](int32_t command) {
        seen.push_back(command);
        if (command == 4) {
            rig.frame->set_reader_controller(nullptr);
            rig.controller.reset();
        }
    };
    rig.controller->schedule_command(1);
    rig.controller->schedule_command(4);
    rig.controller->schedule_command(6);
    // The raw pointer is needed because rig.controller becomes null during the call. Once on_timer
    // returns, c points to a deleted object, so the checks read only the local list and the rig.
    ReaderController* c = rig.controller.get();
    c->on_timer(c->timers(), c->pending_timer());
    // Command 6 was queued behind the closing command and must not run: after each command the
    // loop has to find out whether its controller still exists before it touches the queue again.
    EXPECT_EQ(seen, (std::vector<int32_t> {1, 4}));
    EXPECT_EQ(rig.controller, nullptr);
}

// ---- view rectangle ----

TEST(ReaderView, TheSameRectangleIsNotLaidOutAgainUnlessForced)
{
    ControllerRig rig;
    // Setting up the rig may already have laid out the view, so the count is compared with this
    // starting value and not with zero.
    const uint32_t before = rig.controller->layout_count();
    const Rect r {0, 0, ControllerRig::WIDTH, ControllerRig::HEIGHT};
    EXPECT_FALSE(rig.controller->apply_view_rect(r, false));
    EXPECT_EQ(rig.controller->layout_count(), before);
    EXPECT_TRUE(rig.controller->apply_view_rect(r, true));
    EXPECT_EQ(rig.controller->layout_count(), before + 1);
    EXPECT_TRUE(rig.controller->apply_view_rect({0, 0, 200, 100}, false));
    EXPECT_EQ(rig.frame->area().width, 200);
    rig.controller->freeze_view_rect(true);
    // Freezing outranks forcing: the forced 100-wide rectangle is refused and the view keeps its
    // width of 200.
    EXPECT_FALSE(rig.controller->apply_view_rect({0, 0, 100, 100}, true));
    EXPECT_EQ(rig.controller->view_rect().width, 200);
}

TEST(ReaderView, ThePositionBarLivesOnlyForPagedViews)
{
    ControllerRig rig;
    rig.controller->update_position_bar(false, 1);
    PositionBar* first = rig.controller->position_bar();
    ASSERT_NE(first, nullptr);
    rig.controller->update_position_bar(false, 1);
    EXPECT_EQ(rig.controller->position_bar(), first);
    // From here on the pointer in first is dangling. The bar made next is only checked for being
    // there, since a new object may well get the old address.
    rig.controller->update_position_bar(false, 0);
    EXPECT_EQ(rig.controller->position_bar(), nullptr);
    rig.controller->update_position_bar(false, 1);
    EXPECT_NE(rig.controller->position_bar(), nullptr);
}

// ---- faces ----

TEST(ReaderFaces, AddedFacesStartAtEightAndAreFoundAgainInAnyCase)
{
    ControllerRig rig;
    ReaderController& c = *rig.controller;
    EXPECT_EQ(c.find_or_add_face(String(u"Arial")), 8);
    EXPECT_EQ(c.find_or_add_face(String(u"ARIAL")), 8);
    EXPECT_EQ(c.find_or_add_face(String(u"DejaVu Serif")), 9);
    // These names fill ids 10 to 255 and differ only in their last character, U+010A to U+01FF.
    // That range holds case pairs such as U+010A and U+010B, yet each name must get a new id, so
    // the caseless match must not join them. The loop asserts because one wrong id would shift all
    // that follow.
    for (int32_t i = 10; i < 256; ++i)
        ASSERT_EQ(
            c.find_or_add_face(String((u"Face " + std::u16string(1, char16_t(0x100 + i))).c_str())),
            i);
    // Id 255 was the last one free. A full table answers 0 for a new name.
    EXPECT_EQ(c.find_or_add_face(String(u"One too many")), 0);
}

TEST(ReaderFaces, CoverageRecordsCarryTheCharactersInSevenBitGroups)
{
    // Five UTF-16 units make four characters: the last two are a surrogate pair for U+1F600, which
    // the record must carry as one character.
    const char16_t text[] = {u'A', 0x3B1, 0x4E2D, 0xD83D, 0xDE00};
    std::vector<uint8_t> record = coverage_record(text, 5);
    // The sizes follow from the bits each character needs, seven to a byte: 'A' fits in 7, U+03B1
    // needs 10, U+4E2D needs 15 and U+1F600 needs 17, which gives 1, 2, 3 and 3 bytes.
    ASSERT_EQ(record.size(), COVERAGE_HEADER + 1 + 2 + 3 + 3);
    EXPECT_EQ(record[COVERAGE_HEADER], 0x80 | 'A');
    std::vector<uint32_t> chars;
    ASSERT_TRUE(coverage_characters(record.data(), uint32_t(record.size()), chars));
    EXPECT_EQ(chars, (std::vector<uint32_t> {u'A', 0x3B1, 0x4E2D, 0x1F600}));
    // A list cut in the middle of a character is refused.
    EXPECT_FALSE(coverage_characters(record.data(), uint32_t(record.size() - 1), chars));
}

bool installed(const std::u16string& family)
{
    // The comparison is exact, case included, so a name must be spelled as the platform lists it.
    for (const std::u16string& f : platform::installed_font_families())
        if (f == family)
            return true;
    return false;
}

// The first installed face whose font has every character of the text.
bool has_all(const std::u16string& face, const std::u16string& text)
{
    platform::LogFont lf;
    lf.face_name = face;
    platform::FontRef font = platform::create_font(lf);
    if (!font)
        return false;
    // Glyph 0 is the font's mark for a missing character, so one such unit rules the face out.
    // Units are looked up singly, so the texts must hold no surrogate pairs.
    for (char16_t c : text)
        if (font->glyph_index(c) == 0)
            return false;
    return true;
}

TEST(ReaderFaces, AFaceThatLacksTheCharactersIsNeverChosenOverOneThatHasThem)
{
    ASSERT_TRUE(installed(u"DejaVu Sans")) << "fonts-dejavu-core is one of the test packages";
    struct Case {
        const char* script;
        std::u16string text;
    };
    const Case cases[] = {
        {"Latin", u"Reading"},
        {"Greek", u"\u03B1\u03B2\u03B3\u03B4"},
        {"Cyrillic", u"\u0436\u0438\u0437\u043D\u044C"},
        {"CJK", u"\u4E2D\u6587\u5B57"},
    };
    for (const Case& c : cases) {
        // Which fonts are installed depends on the machine. A script is checked only if some
        // installed face can show it, since otherwise no choice could be right.
        bool any = false;
        for (const std::u16string& f : platform::installed_font_families())
            any = any || has_all(f, c.text);
        if (!any) {
            std::printf("no installed face shows %s: case skipped\n", c.script);
            continue;
        }
        // A new rig for each script keeps the faces added for one case from influencing the choice
        // in the next.
        ControllerRig rig;
        ReaderController& controller = *rig.controller;
        const int32_t dejavu = controller.find_or_add_face(String(u"DejaVu Sans"));
        const int32_t chosen
            = controller.match_face(dejavu, c.text.c_str(), int32_t(c.text.size()));
        const FontFaceEntry* e = controller.fonts().entry(uint32_t(chosen));
        ASSERT_NE(e, nullptr) << c.script;
        // The chosen name is looked up again through the platform, so coverage is judged by the
        // font itself and not by the controller's own records.
        const std::u16string name = utf16_from_utf8(path_to_utf8(e->name));
        EXPECT_TRUE(has_all(name, c.text)) << c.script << ": " << path_to_utf8(e->name);
        if (has_all(u"DejaVu Sans", c.text))
            EXPECT_EQ(chosen, dejavu) << c.script; // the face asked for comes first
        else
            EXPECT_NE(chosen, dejavu) << c.script;
    }
}

TEST(ReaderFaces, AFaceNotInstalledIsNotTakenForTheFontStandingInForIt)
{
    ControllerRig rig;
    ReaderController& controller = *rig.controller;
    // A face gets an id just by being named, installed or not. Only match_face has to find out
    // that no such font exists and settle on a real one.
    const int32_t missing = controller.find_or_add_face(String(u"No Such Face Anywhere"));
    const std::u16string text = u"abc";
    const int32_t chosen = controller.match_face(missing, text.c_str(), 3);
    EXPECT_NE(chosen, missing);
    const FontFaceEntry* e = controller.fonts().entry(uint32_t(chosen));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(installed(utf16_from_utf8(path_to_utf8(e->name))));
    // Without a record the choice stands.
    EXPECT_EQ(controller.choose_face_for_text(missing, nullptr, 0, nullptr), missing);
}

// ---- colours ----

TEST(ReaderColours, StylesMoveTheColourIntoTheUpperBytesWithoutSignedShifts)
{
    // The last two colours have different bytes throughout, so swapped channels would show. Red is
    // the lowest byte: 0x563412 gives 0x12, 0x34 and 0x56.
    const uint32_t colours[] = {colour_rgb(0, 0, 0), colour_rgb(0xFF, 0xFF, 0xFF),
        colour_rgb(0x80, 0x01, 0xFE), colour_rgb(0x12, 0x34, 0x56)};
    for (uint32_t c : colours) {
        const uint32_t h = highlight_style(c), m = correction_style(c);
        // The low byte holds the mark's code, 15 or 111, which leaves the 24 bits above it for the
        // colour.
        EXPECT_EQ(h & 0xFFu, 15u);
        EXPECT_EQ(m & 0xFFu, 111u);
        const Colour want = Colour::rgb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16));
        EXPECT_EQ(mark_colour(h), want);
        EXPECT_EQ(mark_colour(m), want);
    }
    // Bits above the colour do not leak into the code.
    EXPECT_EQ(
        highlight_style(0xFF000000u | colour_rgb(1, 2, 3)), highlight_style(colour_rgb(1, 2, 3)));
}

} // namespace
} // namespace quil
