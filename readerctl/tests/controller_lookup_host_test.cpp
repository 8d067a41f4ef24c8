// The lookup list's window through the reader controller: the type-ahead
// pause on the controller's window timers (a fake clock, no waiting), the
// input line as a native edit of the surface, and popups that end when they
// hide.
#include "readerctl/controller_lookup_host.h"

#include "layout/link_action.h"
#include "platform/loop/event_loop.h"
#include "readerctl/reader_controller.h"
#include "readerctl/tests/controller_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quil {
namespace {

using test::ControllerRig;
using test::narrow;
using test::wide;

// Hands the window's timer messages to the controller's table, as the
// viewer window does.
void pump(ControllerRig& rig)
{
    platform::Message m;
    // The last argument takes each message off the queue; without that the loop would meet the
    // same message for ever. Moving the fake clock runs no handler by itself, so a test calls this
    // after each advance.
    while (platform::peek_message(m, nullptr, 0, 0, 1))
        if (m.message == platform::WM_TIMER)
            rig.controller->timers().on_timer(TimerId(m.wparam));
        else
            (void)platform::dispatch_message(m);
}

TEST(ControllerLookupHost, TheTypeAheadPauseIsATimerOfTheController)
{
    platform::FakeClock clock(1000);
    // The clock is set before the rig exists and taken away after the inner block, so the
    // controller's timers live and end on fake time. It is a local object, so the loop must not
    // keep the pointer past this test.
    platform::set_loop_clock(&clock);
    {
        ControllerRig rig;
        ControllerLookupHost host(*rig.controller, *rig.frame);
        LookupList list(host, &rig.surface.root_widget());
        list.set_options(LOOKUP_NO_INPUT_LAST);
        Rect rest;
        list.layout({0, 0, 200, 120}, rest);
        EXPECT_TRUE(list.key({KEY_CHAR, u'a'}));
        clock.advance(1000);
        pump(rig);
        // The pause is 1500 ms from the latest key. With "a" at 1000, "b" at 2000 and "c" at 3499,
        // no gap reaches it and the word grows to "abc", though 2499 ms have passed since "a". At
        // 4999 the timer fires, so "d" begins a new word.
        EXPECT_TRUE(list.key({KEY_CHAR, u'b'})); // restarts the pause
        clock.advance(1499);
        pump(rig);
        EXPECT_TRUE(list.key({KEY_CHAR, u'c'}));
        EXPECT_EQ(narrow(list.word()), "abc");
        EXPECT_NE(host.type_ahead_timer(), NO_TIMER);
        clock.advance(1500);
        pump(rig);
        EXPECT_TRUE(list.key({KEY_CHAR, u'd'}));
        EXPECT_EQ(narrow(list.word()), "d");
    }
    platform::set_loop_clock(nullptr);
}

TEST(ControllerLookupHost, TheInputLineIsANativeEditWhoseChangesReachTheList)
{
    ControllerRig rig;
    ControllerLookupHost host(*rig.controller, *rig.frame);
    LookupList list(host, &rig.surface.root_widget());
    Rect rest;
    list.layout({0, 0, 200, 120}, rest);
    auto* line = dynamic_cast<NativeInputLine*>(list.input_line());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->control().id(), LOOKUP_INPUT_ID);
    // Looking the control up by its number under the surface's window must find the same window,
    // which shows that the edit is a real child of the surface.
    EXPECT_EQ(platform::native_control_item(rig.surface.window_handle(), LOOKUP_INPUT_ID),
        line->control().window());
    // Both directions are checked: a word set on the list appears in the line, and a text set in
    // the control reaches the list through the change notice, which the test sends by hand.
    list.set_word(wide("house"));
    EXPECT_EQ(narrow(line->text()), "house");
    // The user's edit: the control tells its owner, which reads the text.
    line->control().set_text(u"mouse");
    EXPECT_TRUE(NativeControl::on_change_notice(line->control().window()));
    EXPECT_EQ(narrow(list.word()), "mouse");
    EXPECT_EQ(host.view_rect(), rig.controller->view_rect());
}

TEST(ControllerLookupHost, APopupOfTheListEndsWhenItHides)
{
    ControllerRig rig;
    ControllerLookupHost host(*rig.controller, *rig.frame);
    auto popup = std::make_unique<LookupPopupList>(
        &rig.surface.root_widget(), rig.frame.get(), host.string_resources(), true);
    popup->list().set_maximum_rect(host.view_rect());
    (void)popup->list().add_item(wide("Sorry"), 0, nullptr);
    popup->set_anchor({100, 60}, true);
    // The reference turns false when the popup is destroyed, so it can be asked safely after the
    // popup has gone.
    WidgetRef shown(popup.get());
    // The plain pointer is taken before the move, because show_popup() takes the popup over and
    // leaves the local one empty. It dangles once Escape has ended the popup and must not be used
    // after that key.
    RichTextList* list = &popup->list();
    host.show_popup(std::move(popup));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown.get()->is_shown());
    EXPECT_TRUE(list->key({KEY_ESCAPE, 0}));
    EXPECT_FALSE(shown);
}

TEST(ControllerLookupHost, APopupHoldsWhatItWasGivenUntilItEnds)
{
    ControllerRig rig;
    ControllerLookupHost host(*rig.controller, *rig.frame);
    LinkActionRef held = make_counted<LinkAction>();
    auto popup = std::make_unique<LookupPopupList>(
        &rig.surface.root_widget(), rig.frame.get(), host.string_resources(), true, held);
    EXPECT_EQ(popup->held(), held.get());
    // One reference is the test's own and one the popup's. Escape destroys the popup, which gives
    // its reference back, so the count falls to 1.
    EXPECT_EQ(held->references(), 2);
    (void)popup->list().add_item(wide("Sorry"), 0, nullptr);
    popup->set_anchor({100, 60}, true);
    RichTextList* list = &popup->list();
    host.show_popup(std::move(popup));
    EXPECT_TRUE(list->key({KEY_ESCAPE, 0}));
    EXPECT_EQ(held->references(), 1);
    // The list's own popups hold nothing.
    LookupPopupList own(&rig.surface.root_widget(), rig.frame.get(), host.string_resources());
    EXPECT_EQ(own.held(), nullptr);
}

} // namespace
} // namespace quil
