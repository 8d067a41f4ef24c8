// The dialog kit on a real display: a two-page option sheet and a one-page
// wizard open as GTK windows on a private Xvfb display, are read back from
// the display server and are closed by presses on their buttons.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/kit/gtk/kit_gtk.h"
#include "platform/ui/kit/modal_dialog.h"
#include "shell/ui_helpers.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using namespace platform;

const DialogItem OPTION_ITEMS[] = {
    {40, ControlKind::static_text, 0, 7, 7, 150, 10},
    {41, ControlKind::edit, 0, 7, 22, 150, 12},
    {42, ControlKind::check_box, 0, 7, 40, 150, 10},
    {43, ControlKind::combo_list, 0, 7, 56, 100, 60},
};
const DialogTemplate OPTIONS {
    300, 0, 212, 120, u"Tahoma", 8, OPTION_ITEMS, uint16_t(std::size(OPTION_ITEMS))};

const DialogItem WIZARD_ITEMS[] = {
    {PropertySheetDialog::TITLE_CONTROL, ControlKind::static_text, 0, 10, 8, 200, 14},
    {50, ControlKind::static_text, 0, 10, 50, 200, 20},
    {51, ControlKind::hyperlink, 0, 10, 80, 120, 10},
};
const DialogTemplate WIZARD {
    301, 0, 260, 150, u"Tahoma", 8, WIZARD_ITEMS, uint16_t(std::size(WIZARD_ITEMS))};

class OptionPage : public SheetPage {
public:
    OptionPage(uint32_t title, const char16_t* label)
        : SheetPage(title, OPTIONS)
        , m_label(label)
    {
    }
    void on_init() override
    {
        set_item_text(window(), 40, string_of(m_label));
        set_item_text(window(), 41, string_of(u"Typed text"));
        set_item_check(window(), 42, true);
        combo_add(window(), 43, string_of(u"First"));
        combo_select(window(), 43, 0);
    }

private:
    const char16_t* m_label;
};

class WelcomePage : public WizardPage {
public:
    WelcomePage()
        : WizardPage(WIZARD, 0, 0)
    {
    }
    void on_init() override
    {
        set_item_text(window(), PropertySheetDialog::TITLE_CONTROL, string_of(u"Welcome"));
        set_item_text(window(), 50, string_of(u"One page of a wizard"));
        set_item_text(window(), 51, string_of(u"A link"));
        HyperlinkStatic::attach_item(window(), 51, nullptr);
        sheet()->show_finish(true, {});
    }
};

using test::count_near;
using test::near_colour;

TEST(KitScreenshot, ASheetAndAWizardShowOnTheDisplayAndCloseByTheirButtons)
{
    TestDisplay display;
    if (!display.start(1024, 768))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    std::unique_ptr<KitBackend> kit = make_gtk_kit();
    ASSERT_TRUE(kit);
    set_kit_backend(kit.get());
    const std::string out = quil::test::scratch_path("quil-kit").string();

    // The option sheet: white pages under a tab row, OK and Cancel below.
    // Tab titles from the string table.
    OptionPage general(5268, u"General page"), other(5025, u"Second page");
    PageSheet sheet(0, 0, false);
    sheet.add_page(&general);
    sheet.add_page(&other);
    Surface first, second;
    bool sheet_seen = false;
    IntRect page, label;
    gtk_kit_when_shown([&](WindowHandle s) {
        sheet_seen = true;
        page = kit_window_rect(sheet_page(s, 0));
        label = control_rect(get_dlg_item(sheet_page(s, 0), 40));
        label.offset(page.left, page.top);
        // Read back once the display shows the page as the checks want it.
        test::eventually(
            [&] {
                ASSERT_TRUE(gtk_kit_capture(s, first));
                ASSERT_GT(first.width(), 300);
                // The page area below its controls is white, the frame around
                // it the dialog colour.
                IntRect empty {page.left + 2, page.bottom - 40, page.right - 2, page.bottom - 2};
                EXPECT_EQ(count_near(first, empty, 0xFFFFFF), empty.width() * empty.height());
                EXPECT_TRUE(near_colour(first.pixel(2, first.height() - 5), DIALOG_COLOUR, 16));
                // The label's dark text is on the page.
                EXPECT_GT(count_near(first, label, 0x000000), 0);
            },
            test::pump_display);
        user_select_page(s, 1);
        EXPECT_EQ(sheet_active_page(s), 1);
        // The second page shows another text.
        EXPECT_TRUE(test::pump_until("the second page on the display",
            [&] { return gtk_kit_capture(s, second) && second != first; }));
        user_press(get_dlg_item(s, IDOK));
    });
    EXPECT_TRUE(sheet.run(nullptr, 0));
    ASSERT_TRUE(sheet_seen);

    // The wizard: the header band on top, the title in white on it.
    WelcomePage welcome;
    PropertySheetDialog wizard(0, 0);
    wizard.set_caption(u"Wizard");
    wizard.add_page(&welcome);
    Surface shot;
    IntRect title, link;
    gtk_kit_when_shown([&](WindowHandle s) {
        title = control_rect(get_dlg_item(sheet_page(s, 0), PropertySheetDialog::TITLE_CONTROL));
        link = control_rect(get_dlg_item(sheet_page(s, 0), 51));
        test::eventually(
            [&] {
                ASSERT_TRUE(gtk_kit_capture(s, shot));
                ASSERT_GT(shot.width(), 300);
                EXPECT_TRUE(near_colour(shot.pixel(shot.width() - 3, 1), 0xA99C94, 4));
                EXPECT_TRUE(near_colour(shot.pixel(shot.width() - 3, 58), 0x6C6363, 6));
                EXPECT_TRUE(near_colour(shot.pixel(shot.width() - 3, 120), 0xFFFFFF, 0));
                // White title text on the band, the link in its dark blue
                // (COLORREF 0xC00000).
                EXPECT_GT(count_near(shot, title, 0xFFFFFF), 10);
                EXPECT_GT(count_near(shot, link, 0xC00000), 0);
            },
            test::pump_display);
        EXPECT_FALSE(is_control_visible(get_dlg_item(s, ID_WIZNEXT)));
        user_press(get_dlg_item(s, ID_WIZFINISH));
    });
    EXPECT_TRUE(wizard.run(nullptr));
    gtk_kit_when_shown(nullptr);
    ASSERT_GT(shot.width(), 300) << "the wizard did not show";

    if (HasFailure()) {
        // Only a failure leaves the pictures, for a look.
        save_png(first, out + "-sheet.png");
        save_png(second, out + "-sheet-second.png");
        save_png(shot, out + "-wizard.png");
        ADD_FAILURE() << "pictures in " << out << "-*.png";
    }
    set_kit_backend(nullptr);
    kit.reset();
    gtk_display_stop();
    display.stop();
}

} // namespace
} // namespace quil
