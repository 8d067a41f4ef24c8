// The controller's dialogs on the dialog kit (its headless fake playing the
// user): the go-to-page dialog's answers, the note dialog's Close, Delete
// and dismissal, and the desktop's pieces applying what the user wrote,
// showing popup lists over the page and the selection's menu over its window.
#include "browser/rich_text_list.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/window_system.h"
#include "readerctl/tests/controller_fixture.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::ControllerRig;

TEST(GoToPageDialog, TypedNumbersAreKeptInsideTheBook)
{
    struct Case {
        std::u16string typed;
        int32_t answer;
    };
    // The second argument of the call is the page count, 120. An answer of 0 marks a text that
    // names no page. Larger numbers come down to the count, so "500" gives 120, and so does a run
    // of digits too long for 32 bits, instead of wrapping round. A leading blank and trailing
    // letters are passed over: " 12a" gives 12, while "x3" starts with no digit and gives 0.
    const Case cases[] = {{u"7", 7}, {u"500", 120}, {u"120", 120}, {u"0", 0}, {u"", 0}, {u"x3", 0},
        {u" 12a", 12}, {u"99999999999999", 120}};
    for (const Case& c : cases)
        EXPECT_EQ(go_to_page_answer(c.typed, 120), c.answer)
            << std::string(c.typed.begin(), c.typed.end());
}

TEST(GoToPageDialog, TheUserTypesAPageAndGoesThere)
{
    platform::FakeDialogKit kit;
    // Steps must be queued before run(), because run() returns only when the dialog has ended and
    // the steps play the user in the meantime. Item 1029 shows the range made from page_count, and
    // item 1021 is the edit field, filled with current_page at the start.
    kit.then([&] {
        EXPECT_EQ(platform::kit_text(kit.item(1029)), u"1 - 120");
        EXPECT_EQ(platform::kit_text(kit.item(1021)), u"4");
        EXPECT_EQ(platform::kit_text(kit.top()), u"Go to page");
        kit.type(1021, u"0");
        kit.press(1023); // refused: the dialog stays
    });
    // The refused 0 leaves the first run() waiting, so this second step belongs to the same
    // dialog. 500 is cut to 120 and accepted, which is why run() gives true and current_page
    // becomes 120.
    kit.then([&] {
        kit.type(1021, u"500");
        kit.press(1023);
    });
    GoToPageDialog dialog;
    dialog.page_count = 120;
    dialog.current_page = 4;
    EXPECT_TRUE(dialog.run());
    EXPECT_EQ(dialog.current_page, 120);

    // Item 2 is Cancel: run() gives false and current_page stays at the 4 set below, not the 120
    // of the run before.
    kit.then([&] { kit.press(2); });
    dialog.current_page = 4;
    EXPECT_FALSE(dialog.run());
    EXPECT_EQ(dialog.current_page, 4);
}

TEST(GoToPageDialog, ItIsCaptionedItsButtonsSayWhatTheyDoAndATextThatIsNoPageIsSaid)
{
    platform::FakeDialogKit kit;
    kit.then([&] {
        EXPECT_EQ(platform::kit_text(kit.top()), u"Go to page");
        EXPECT_EQ(platform::kit_text(kit.item(1052)), u"Enter a page number:");
        EXPECT_EQ(platform::kit_text(kit.item(1023)), u"Go to");
        EXPECT_EQ(platform::kit_text(kit.item(2)), u"Cancel");
        // It stays above the reading window while it is open.
        EXPECT_TRUE(platform::is_kit_topmost(kit.top()));
        kit.type(1021, u"abc");
        kit.press(1023);
        // The check guards the reads of boxes[0] below. A failing ASSERT here returns from this
        // step only, not from the whole test.
        ASSERT_EQ(kit.boxes.size(), 1u) << "the refused text is not said";
        EXPECT_EQ(kit.boxes[0].text, u"Enter a page number from 1 to 120.");
        EXPECT_EQ(kit.boxes[0].caption, u"Go to page");
        EXPECT_EQ(kit.boxes[0].owner, kit.top());
        // After the message the focus is back in the edit field, so the user can type again at
        // once; the 7 that follows is accepted in the same run.
        EXPECT_EQ(platform::kit_focus(kit.top()), kit.item(1021));
        kit.type(1021, u"7");
        kit.press(1023);
    });
    GoToPageDialog dialog;
    dialog.page_count = 120;
    dialog.current_page = 4;
    EXPECT_TRUE(dialog.run());
    EXPECT_EQ(dialog.current_page, 7);
    // The table itself names the texts, for a dialog shown before its
    // procedure runs.
    const platform::DialogTemplate* table = dialog_template(DIALOG_GO_TO_PAGE);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->caption_id, STR_GO_TO_PAGE);
}

TEST(GoToPageDialog, ItStandsCentredOverTheFrame)
{
    platform::FakeDialogKit kit;
    GoToPageDialog dialog;
    dialog.page_count = 9;
    dialog.current_page = 1;
    // The edges are left 100, top 50, right 700 and bottom 550, so the centre is (100 + 700) / 2 =
    // 400 across and (50 + 550) / 2 = 300 down, the numbers checked below.
    dialog.frame = {100, 50, 700, 550};
    platform::IntRect shown;
    kit.then([&] {
        // The rectangle is copied out while the window exists, since the checks on it come after
        // run() has returned. The member dialog.dialog likewise holds the window only during the
        // run and is null again afterwards.
        shown = platform::kit_window_rect(kit.top());
        EXPECT_EQ(dialog.dialog, kit.top());
        kit.press(2);
    });
    EXPECT_FALSE(dialog.run());
    ASSERT_FALSE(shown.is_empty());
    EXPECT_NEAR(shown.left + shown.width() / 2, 400, 1); // an odd width rounds down
    EXPECT_NEAR(shown.top + shown.height() / 2, 300, 1);
    EXPECT_EQ(dialog.dialog, nullptr);
}

TEST(NoteDialog, CloseGivesTheTextDeleteEmptiesItAndDismissingAppliesNothing)
{
    platform::FakeDialogKit kit;
    // The text goes both ways: it fills the edit field, item 1059, and takes the result when the
    // function gives true.
    std::u16string text = u"old";
    kit.then([&] {
        EXPECT_EQ(platform::kit_text(kit.item(1059)), u"old");
        kit.type(1059, u"new words");
        kit.press(1);
    });
    EXPECT_TRUE(run_note_dialog(nullptr, ANNOTATION_NOTE, text));
    EXPECT_EQ(text, u"new words");

    // Delete, item 20004, drops what was just typed and gives true with an empty text. That return
    // value is what tells a deletion from a dismissal, which gives false.
    kit.then([&] {
        kit.type(1059, u"still here");
        kit.press(20004);
    });
    EXPECT_TRUE(run_note_dialog(nullptr, ANNOTATION_CORRECTION, text));
    EXPECT_EQ(text, u"");

    // The deletion left the text empty, so it gets a value again; otherwise a dismissal that
    // wrongly emptied it would go unnoticed.
    text = u"kept";
    kit.then([&] { kit.close(); });
    EXPECT_FALSE(run_note_dialog(nullptr, ANNOTATION_NOTE, text));
    EXPECT_EQ(text, u"kept");
}

TEST(DesktopPieces, TheNoteTheUserWritesIsStoredInTheBook)
{
    platform::FakeDialogKit kit;
    std::unique_ptr<ControllerUi> desktop = make_desktop_controller_ui();
    // The rig gets a bare pointer to the desktop pieces, so they are declared before it and
    // destroyed after it.
    ControllerRig rig({}, desktop.get());
    rig.open(rig.book());
    const TextRange range = rig.select_first_words(2);
    // The dialog opens and ends inside execute(), so its answer has to be waiting beforehand. The
    // note goes to the selected words, and the record is then found by the same range.
    kit.then([&] {
        kit.type(1059, u"a note");
        kit.press(1);
    });
    (void)rig.controller->execute(RC_NOTE, 0);
    const uint32_t id = rig.frame->find_annotation(range, ANNOTATION_NOTE);
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    EXPECT_EQ(rig.note_of(id), u"a note");

    // A text prompt stores nothing, whatever is typed.
    kit.then([&] {
        kit.type(1059, u"a word");
        kit.press(1);
    });
    SharedWString asked(u"");
    EXPECT_FALSE(rig.controller->prompt_text(asked));
    // The one mark is the note stored above; the prompt added no second one.
    EXPECT_EQ(rig.marks_over(range).size(), 1u);
}

TEST(DesktopPieces, PopupListsShowOverThePageAndTheAnnotationPopupOffersEditAndDelete)
{
    std::unique_ptr<ControllerUi> desktop = make_desktop_controller_ui();
    ControllerRig rig({}, desktop.get());
    rig.open(rig.book());
    EXPECT_TRUE(rig.controller->show_text_popup(SharedWString(u"Hello"), 2, Point {}));
    ASSERT_NE(rig.controller->popup_list(), nullptr);
    EXPECT_EQ(rig.controller->popup_list()->list().item_count(), 0u); // a text, no items

    const TextRange range = rig.select_first_words(2);
    (void)rig.controller->execute(RC_HIGHLIGHT, 0);
    const uint32_t id = rig.frame->find_annotation(range, ANNOTATION_HIGHLIGHT);
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    const std::u16string note = u"why it matters";
    // A false result here means that no error came back. The length counts the characters without
    // the closing zero.
    ASSERT_FALSE(rig.store().set_bookmark_note(id, note.c_str(), uint32_t(note.size())));
    rig.controller->show_annotation_popup(int32_t(id), Point {20, 20});
    ASSERT_NE(rig.controller->popup_list(), nullptr);
    // "Edit" and "Delete" run view commands of the bookmarks object.
    EXPECT_EQ(rig.controller->popup_list()->list().item_count(), 2u);
    rig.controller->close_popup_list();
    EXPECT_EQ(rig.controller->popup_list(), nullptr);
}

TEST(DesktopPieces, TheSelectionsMenuComesUpOverItsWindowAndRunsTheChosenCommand)
{
    platform::FakeMenus menus;
    std::unique_ptr<ControllerUi> desktop = make_desktop_controller_ui();
    ControllerRig rig({}, desktop.get());
    rig.open(rig.book());
    const platform::WindowHandle window = rig.surface.window_handle();
    (void)platform::set_focus(window);
    const TextRange range = rig.select_first_words(2);
    SharedWString text;
    uint16_t language = 0;
    ASSERT_TRUE(rig.controller->selection_text(text, language));
    // The answer is queued first because the menu comes up and is answered inside end_selection().
    // A menu item's number is its command plus CONTEXT_MENU_BASE.
    menus.answer_popup(CONTEXT_MENU_BASE + RC_HIGHLIGHT);
    rig.end_selection(text, language, Point {30, 40});
    ASSERT_EQ(menus.popups.size(), 1u);
    // At the selection's end on the screen, owned by the window it was made in.
    platform::IntPoint at {30, 40};
    // The point is converted in place, from the window's own coordinates to the screen's, in which
    // the popup's x and y are given.
    ASSERT_TRUE(platform::client_to_screen(window, at));
    // The top-level windows are compared, so the owner may be the reading window itself or another
    // window under the same top level.
    EXPECT_EQ(platform::top_level_of(menus.popups[0].owner), platform::top_level_of(window));
    EXPECT_EQ(menus.popups[0].x, at.x);
    EXPECT_EQ(menus.popups[0].y, at.y);
    // A highlight over the selected range shows that the chosen item really ran its command,
    // beyond the menu having been shown.
    EXPECT_NE(rig.frame->find_annotation(range, ANNOTATION_HIGHLIGHT), ANNOTATION_NO_RECORD);
}

} // namespace
} // namespace quil
