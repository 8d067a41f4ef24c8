// The dialog, option sheet and wizard bases and the hyperlink control,
// driven on the headless kit.
#include "platform/ui/kit/modal_dialog.h"

#include "platform/ui/kit/fake_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::platform {
namespace {

// Drives dialogs, sheets, wizards and hyperlinks with scripted user actions and checks what the
// user would see and what the owner is told. A test queues steps with fake.then and then calls
// run, which plays them in order while the window is open, so a step sees the result of the step
// before it and checks after run see the final state. The subclasses record the hooks called on
// them, and some hold switches that a step flips to make a hook refuse or agree. They share one
// page template, whose control ids the steps press, type into and look up.
const DialogItem PAGE_ITEMS[] = {
    {1089, ControlKind::static_text, 0, 10, 4, 150, 12},
    {40, ControlKind::static_text, 0, 10, 60, 150, 10},
    {41, ControlKind::edit, 0, 10, 80, 100, 12},
    {42, ControlKind::hyperlink, 0, 10, 100, 100, 10},
    {IDOK, ControlKind::default_button, 0, 60, 130, 50, 14},
    {IDCANCEL, ControlKind::push_button, 0, 120, 130, 50, 14},
};
// The item count is taken from the array, so a control added there is picked up here without a
// second edit. The 0 in second place is the caption id, which stands for no caption.
const DialogTemplate PAGE {
    200, 0, 200, 160, u"Tahoma", 8, PAGE_ITEMS, uint16_t(std::size(PAGE_ITEMS))};

// Refuses its first OK and agrees to later ones, so a single run covers both answers.
class Dialog : public ModalDialog {
public:
    Dialog()
        : ModalDialog(PAGE)
    {
    }
    void on_init() override { inits++; }
    // The increment comes before the comparison: the first call makes oks 1 and gives false, the
    // second makes it 2 and gives true. Refused presses are therefore counted too.
    bool on_ok() override { return ++oks > 1; }
    bool on_command(uint32_t id) override
    {
        commands.push_back(id);
        return id == 41;
    }
    int inits = 0, oks = 0;
    std::vector<uint32_t> commands;
};

TEST(ModalDialogTest, OkEndsOnlyWhenOnOkAgreesAndCancelEndsFalse)
{
    FakeDialogKit fake;
    Dialog d;
    fake.then([&] {
        EXPECT_EQ(d.window(), fake.top());
        EXPECT_EQ(window_user_data(fake.top()), reinterpret_cast<intptr_t>(&d));
        EXPECT_EQ(kit_focus(fake.top()), nullptr); // the dialog sets no default focus
        fake.type(41, u"x");
        fake.press(IDOK); // refused by on_ok
    });
    fake.then([&] {
        EXPECT_FALSE(dialog_ended(fake.top()));
        fake.press(IDOK);
    });
    EXPECT_TRUE(d.run(nullptr));
    EXPECT_EQ(d.inits, 1);
    EXPECT_EQ(d.oks, 2);
    // Typing into item 41 arrived as a command, while the two IDOK presses went to on_ok and left
    // no entry here.
    EXPECT_EQ(d.commands, std::vector<uint32_t> {41});

    // A new object starts with oks at 0, so the 0 after the run proves that cancelling does not
    // ask on_ok at all.
    Dialog cancelled;
    fake.then([&] { fake.press(IDCANCEL); });
    EXPECT_FALSE(cancelled.run(nullptr));
    EXPECT_EQ(cancelled.oks, 0);
}

TEST(ModalDialogTest, AMissingTableDoesNotOpen)
{
    FakeDialogKit fake;
    ModalDialog d(nullptr, {}); // what the program gives for a table it does not have
    EXPECT_FALSE(d.run(nullptr));
    // A dialog that opened and closed at once could also give false; the empty log shows that the
    // kit was not asked for a window.
    EXPECT_TRUE(fake.log.empty());
}

// A page whose answers are set from outside: apply returns accept and query_cancel returns
// refuse_cancel, so a step can change the answer between two presses. True from query_cancel means
// that the sheet stays open.
class OptionPage : public SheetPage {
public:
    OptionPage()
        : SheetPage(0, PAGE)
    {
    }
    bool apply() override
    {
        applies++;
        return accept;
    }
    bool query_cancel() override { return refuse_cancel; }
    void on_init() override
    {
        inits++;
        set_item_font(40);
    }
    void on_command(uintptr_t wparam, intptr_t) override { commands.push_back(wparam); }
    bool accept = true, refuse_cancel = false;
    int applies = 0, inits = 0;
    std::vector<uintptr_t> commands;
};

TEST(PageSheetTest, OkAppliesEveryOpenedPageAndARefusalKeepsTheSheetOpen)
{
    FakeDialogKit fake;
    // A known screen size makes the expected centre exact.
    fake.set_screen({0, 0, 1000, 800});
    OptionPage first, second;
    // The first page starts by refusing, so the first OK stops there and the second page is not
    // asked. The next OK applies both, which gives 2 applies for the first page and 1 for the
    // second.
    first.accept = false;
    PageSheet sheet(0, 0, false);
    sheet.add_page(&first);
    sheet.add_page(&second);
    fake.then([&] {
        WindowHandle page = fake.page();
        EXPECT_EQ(get_prop(page, "PTHIS"), reinterpret_cast<intptr_t>(&first));
        // White page, bold Tahoma on the control that asked for it.
        EXPECT_EQ(dialog_background(page)->pixel(5, 5), argb_from_colorref(0xFFFFFF));
        // ASSERT and not EXPECT, because the next lines read through the pointer. A failure leaves
        // this step only, not the whole test.
        ASSERT_NE(control_font(get_dlg_item(page, 40)), nullptr);
        EXPECT_EQ(control_font(get_dlg_item(page, 40))->weight, FW_BOLD);
        EXPECT_EQ(control_font(get_dlg_item(page, 40))->face_name, u"Tahoma");
        EXPECT_TRUE(control_colours(get_dlg_item(page, 41)).has_brush);
        // Centred on the screen.
        IntRect r = kit_window_rect(fake.top());
        EXPECT_EQ(r.left, (1000 - r.width()) / 2);
        EXPECT_EQ(r.top, (800 - r.height()) / 2);
        // Selecting the second page opens it, so that OK has two opened pages to apply.
        user_select_page(fake.top(), 1);
        fake.press(IDOK);
    });
    fake.then([&] {
        EXPECT_FALSE(dialog_ended(fake.top())); // the first page refused
        EXPECT_EQ(sheet_active_page(fake.top()), 0); // and is shown again
        first.accept = true;
        fake.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, 0));
    EXPECT_EQ(first.inits, 1);
    EXPECT_EQ(second.inits, 1);
    EXPECT_EQ(first.applies, 2);
    EXPECT_EQ(second.applies, 1);
}

TEST(PageSheetTest, CancelIsRefusedWhileTheActivePageSaysSo)
{
    FakeDialogKit fake;
    OptionPage page;
    page.refuse_cancel = true;
    PageSheet sheet(0, 0, true);
    sheet.add_page(&page);
    // Kept outside the steps, so that the page's window can still be asked about after run has
    // returned.
    WindowHandle window = nullptr;
    fake.then([&] {
        window = fake.page();
        // Closing the window is put to query_cancel just as the Cancel button is, so the refusal
        // holds here as well.
        fake.close();
    });
    fake.then([&] {
        EXPECT_FALSE(dialog_ended(fake.top()));
        EXPECT_NE(get_dlg_item(fake.top(), ID_SHEET_HELP), nullptr);
        fake.press(ID_SHEET_HELP); // no help viewer here: nothing happens
        page.refuse_cancel = false;
        fake.press(IDCANCEL);
    });
    EXPECT_FALSE(sheet.run(nullptr, 0));
    EXPECT_EQ(page.applies, 0);
    EXPECT_EQ(get_prop(window, "PTHIS"), 0); // the page is gone with its property
}

// Writes its name and the hook into a log shared by the steps of a test, so the order of calls
// across pages can be compared. The log is held by reference and must outlive the step. A dropped
// file goes to its own field and not to the log.
class Step : public WizardPage {
public:
    explicit Step(std::vector<std::string>& log, std::string name)
        : WizardPage(PAGE, 0, 0)
        , m_log(log)
        , m_name(std::move(name))
    {
    }
    bool on_activate() override
    {
        m_log.push_back(m_name + " activate");
        // False makes the wizard pass over this page and go on in the direction it was moving.
        return show;
    }
    bool on_next() override
    {
        m_log.push_back(m_name + " next");
        // False keeps the wizard on this page. Finish on the last page asks this same hook.
        return go_on;
    }
    void on_cancel() override { m_log.push_back(m_name + " cancel"); }
    void on_init() override { m_log.push_back(m_name + " init"); }
    void on_drop_file(const std::u16string& path) override { dropped = path; }
    bool show = true, go_on = true;
    std::u16string dropped;

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

TEST(WizardTest, APageThatRefusesActivationIsSkippedBothWays)
{
    FakeDialogKit fake;
    std::vector<std::string> log;
    Step a(log, "a"), b(log, "b"), c(log, "c");
    // With b refusing, Next from a lands on index 2 and Back from c lands on index 0.
    b.show = false;
    PropertySheetDialog wizard(0, 0);
    wizard.set_caption(u"Setup");
    wizard.add_page(&a);
    wizard.add_page(&b);
    wizard.add_page(&c);
    fake.then([&] { fake.press(ID_WIZNEXT); });
    fake.then([&] {
        EXPECT_EQ(sheet_active_page(fake.top()), 2);
        fake.press(ID_WIZBACK);
    });
    fake.then([&] {
        EXPECT_EQ(sheet_active_page(fake.top()), 0);
        wizard.press_next(); // posted, as a page would
    });
    fake.then([&] {
        EXPECT_EQ(sheet_active_page(fake.top()), 2);
        c.go_on = false;
        fake.press(ID_WIZFINISH); // refused: stays
    });
    fake.then([&] {
        EXPECT_FALSE(dialog_ended(fake.top()));
        c.go_on = true;
        fake.press(ID_WIZFINISH);
    });
    EXPECT_TRUE(wizard.run(nullptr));
    EXPECT_FALSE(wizard.cancelled());
    // Next gives "a next", then b is initialised and refuses, then c opens. Back asks b again and
    // settles on a, and the posted next runs through a, b and c once more. The two Finish presses
    // give "c next" twice. Each page has one init however often it is activated, and b has one
    // although it is never shown.
    std::vector<std::string> want {"a init", "a activate", "a next", "b init", "b activate",
        "c init", "c activate", "b activate", "a activate", "a next", "b activate", "c activate",
        "c next", "c next"};
    EXPECT_EQ(log, want);
    // Three pages initialised, the sheet centred once.
    EXPECT_EQ(fake.moves, 1);
    EXPECT_EQ(fake.log.front(), "sheet Setup");
}

TEST(WizardTest, CancelTellsEveryOpenedPageAndRunGivesFalse)
{
    FakeDialogKit fake;
    std::vector<std::string> log;
    Step a(log, "a"), b(log, "b");
    PropertySheetDialog wizard(0, 0);
    wizard.add_page(&a);
    wizard.add_page(&b);
    fake.then([&] { wizard.press_cancel(); });
    EXPECT_FALSE(wizard.run(nullptr));
    EXPECT_TRUE(wizard.cancelled());
    // Only a was opened, so its entry is the last one; b, which was never reached, is not told of
    // the cancel.
    EXPECT_EQ(log.back(), "a cancel");
}

TEST(WizardTest, ButtonsOfTheSheetFollowThePage)
{
    FakeDialogKit fake;
    std::vector<std::string> log;
    Step a(log, "a");
    PropertySheetDialog wizard(0, 0);
    wizard.add_page(&a);
    fake.then([&] {
        WindowHandle s = wizard.sheet_window();
        ASSERT_EQ(s, fake.top());
        wizard.show_finish(true, u"Done");
        wizard.enable_finish(false);
        // Hiding the Cancel button does not stop focus_cancel from reaching it: below, the button
        // is both invisible and the holder of the focus.
        wizard.show_cancel(false, {});
        wizard.focus_cancel();
        EXPECT_EQ(kit_text(get_dlg_item(s, ID_WIZFINISH)), u"Done");
        EXPECT_FALSE(is_control_enabled(get_dlg_item(s, ID_WIZFINISH)));
        EXPECT_FALSE(is_control_visible(get_dlg_item(s, ID_SHEET_CANCEL)));
        EXPECT_EQ(kit_focus(s), get_dlg_item(s, ID_SHEET_CANCEL));
        fake.press(ID_WIZFINISH); // disabled
        user_drop_files(fake.page(), {std::u16string(300, u'p'), u"second"});
        // Without this the next press would be ignored like the disabled one, and no step would be
        // left to end the run.
        wizard.enable_finish(true);
        fake.press(ID_WIZFINISH);
    });
    EXPECT_TRUE(wizard.run(nullptr));
    EXPECT_EQ(a.dropped, std::u16string(260, u'p')); // the first path, cut to 260
}

TEST(WizardTest, PagesPaintTheirBandsAndTheTitleSitsWhiteOnTheHeader)
{
    FakeDialogKit fake;
    std::vector<std::string> log;
    Step a(log, "a");
    // A COLORREF keeps red in its low byte, so this accent is pure red.
    a.set_accent(41, 0x0000FF);
    PropertySheetDialog wizard(0, 0);
    wizard.add_page(&a);
    fake.then([&] {
        WindowHandle page = fake.page();
        const Surface* bg = dialog_background(page);
        int32_t h = bg->height();
        // Rows 0 to 59 form the header band, whose first and last rows differ in colour. White
        // starts at row 60 and runs to the footer, which takes the last 30 rows, from h - 30 on.
        EXPECT_EQ(bg->pixel(3, 0), argb_from_colorref(0xA99C94));
        EXPECT_EQ(bg->pixel(3, 59), argb_from_colorref(0x6E6464));
        EXPECT_EQ(bg->pixel(3, 60), argb_from_colorref(0xFFFFFF));
        EXPECT_EQ(bg->pixel(3, h - 31), argb_from_colorref(0xFFFFFF));
        EXPECT_EQ(bg->pixel(3, h - 30), argb_from_colorref(0x6C6363));
        WindowHandle title = get_dlg_item(page, PropertySheetDialog::TITLE_CONTROL);
        ControlColours tc = control_colours(title);
        EXPECT_EQ(tc.text, 0xFFFFFFu);
        EXPECT_TRUE(tc.transparent);
        // The brush is shifted up by the title's own top, so the part of the band behind the title
        // lines up with the band on the page. A title at y 8 needs an origin of -8.
        EXPECT_EQ(tc.brush_origin.y, -control_rect(title).top);
        ASSERT_NE(control_font(title), nullptr);
        EXPECT_EQ(control_font(title)->face_name, u"Arial");
        EXPECT_EQ(control_font(title)->height, 20);
        EXPECT_EQ(control_colours(get_dlg_item(page, 41)).text, 0x0000FFu);
        fake.press(ID_WIZFINISH);
    });
    EXPECT_TRUE(wizard.run(nullptr));
}

TEST(PageSheetTest, HelpShowsThePageTopicThroughTheSheetsHelp)
{
    FakeDialogKit fake;
    OptionPage page;
    page.set_help_topic(u"options.htm");
    std::vector<std::pair<WindowHandle, std::u16string>> shown;
    PageSheet sheet(0, 0, true, {},
        [&](WindowHandle owner, const std::u16string& topic) { shown.emplace_back(owner, topic); });
    sheet.add_page(&page);
    WindowHandle window = nullptr;
    fake.then([&] {
        window = fake.top();
        fake.press(ID_SHEET_HELP);
        fake.press(IDCANCEL);
    });
    EXPECT_FALSE(sheet.run(nullptr, 0));
    ASSERT_EQ(shown.size(), 1u);
    // Help receives the sheet's window as the owner and not the page's. The handle was saved in
    // the step, while the sheet was open.
    EXPECT_EQ(shown[0].first, window);
    EXPECT_EQ(shown[0].second, u"options.htm");
}

// The string ids of tables, captions and titles find their texts through
// the lookup the owner gives; id 0 is no text.
TEST(DialogTextsTest, StringIdsAreLookedUpThroughTheOwnersLookup)
{
    const DialogItem items[] = {
        {40, ControlKind::static_text, 7001, 10, 10, 100, 10},
        {IDOK, ControlKind::default_button, 0, 60, 130, 50, 14},
        {IDCANCEL, ControlKind::push_button, 0, 120, 130, 50, 14},
    };
    // The caption id is 7000, and the count of 3 has to match the array above.
    const DialogTemplate table {201, 7000, 200, 160, u"Tahoma", 8, items, 3};
    // The text ends in the last digit of the id: 7001 gives "text 1" and 7004 gives "text 4". Each
    // expectation below thus shows which id was looked up.
    TextLookup texts
        = [](uint32_t id) { return u"text " + std::u16string(1, char16_t(u'0' + id % 10)); };
    FakeDialogKit fake;

    ModalDialog dialog(&table, texts);
    fake.then([&] {
        EXPECT_EQ(kit_text(fake.top()), u"text 0");
        EXPECT_EQ(kit_text(fake.item(40)), u"text 1");
        fake.press(IDCANCEL);
    });
    EXPECT_FALSE(dialog.run(nullptr));

    OptionPage page;
    PageSheet sheet(7002, 0, false, texts);
    SheetPage titled(7003, table);
    sheet.add_page(&page);
    sheet.add_page(&titled);
    fake.then([&] {
        EXPECT_EQ(kit_text(fake.top()), u"text 2");
        EXPECT_EQ(sheet_page_title(fake.top(), 0), u""); // title id 0
        EXPECT_EQ(sheet_page_title(fake.top(), 1), u"text 3");
        fake.press(IDCANCEL);
    });
    EXPECT_FALSE(sheet.run(nullptr, 0));

    std::vector<std::string> log;
    Step step(log, "a");
    PropertySheetDialog wizard(7004, 0, texts);
    wizard.add_page(&step);
    fake.then([&] {
        EXPECT_EQ(kit_text(fake.top()), u"text 4");
        EXPECT_EQ(sheet_page_title(fake.top(), 0), u"text 4"); // a wizard page takes the caption
        fake.press(IDCANCEL);
    });
    EXPECT_FALSE(wizard.run(nullptr));
}

// Turns static item 42 into a link on a green background and counts the clicks that come back as
// its command. With bold set, the control gets a font of its own before it becomes a link.
class LinkDialog : public ModalDialog {
public:
    LinkDialog()
        : ModalDialog(PAGE)
    {
    }
    void on_init() override
    {
        if (bold) {
            // Static, because only its address is sent: the font has to exist after on_init has
            // returned.
            static const LogFont font {-14, FW_BOLD, false, false, false, u"Arial"};
            send_message(get_dlg_item(window(), 42), WM_SETFONT, uintptr_t(&font), 0);
        }
        // The brush is passed by address, so it is a member and lives as long as the dialog
        // object.
        HyperlinkStatic::attach_item(window(), 42, &background);
    }
    bool bold = false;
    bool on_command(uint32_t id) override
    {
        // The comparison yields 0 or 1, so commands from other controls add nothing.
        clicks += id == 42;
        return true;
    }
    Brush background = Brush::solid(0x00FF00);
    int clicks = 0;
};

TEST(HyperlinkTest, ALinkPaintsBlueUnderlinesOnHoverAndReportsClicks)
{
    FakeDialogKit fake;
    LinkDialog d;
    WindowHandle link = nullptr;
    fake.then([&] {
        link = fake.item(42);
        EXPECT_EQ(get_prop(link, "_Hyperlink_From_Static_"), 1);
        EXPECT_EQ(control_cursor(link), IDC_HAND);
        // Longer than what gets painted: of these 1500 characters the link draws the first 1024.
        set_kit_text(link, std::u16string(1500, u'l'));
        const PaintedText* p = control_painted_text(link);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->text.size(), 1024u);
        EXPECT_EQ(p->colour, 0xC00000u);
        EXPECT_EQ(p->background.colour, 0x00FF00u);
        EXPECT_FALSE(p->font.underline);
        user_mouse_move(link, {3, 3});
        EXPECT_TRUE(control_painted_text(link)->font.underline);
        // While hovered, the link holds the mouse. That is how it hears of a move to x -1, outside
        // itself, and can drop the underline and release the capture.
        EXPECT_EQ(kit_capture(), link);
        user_mouse_move(link, {5, 4}); // still inside
        EXPECT_TRUE(control_painted_text(link)->font.underline);
        user_mouse_move(link, {-1, 4}); // left it
        EXPECT_FALSE(control_painted_text(link)->font.underline);
        EXPECT_EQ(kit_capture(), nullptr);
        user_press(link);
        user_press(link);
        EXPECT_FALSE(HyperlinkStatic::attach(link, nullptr)); // once only
        fake.press(IDCANCEL);
    });
    d.run(nullptr);
    EXPECT_EQ(d.clicks, 2);
}

TEST(HyperlinkTest, AFontOfItsOwnComesBackAfterTheHover)
{
    FakeDialogKit fake;
    LinkDialog d;
    d.bold = true;
    fake.then([&] {
        WindowHandle link = fake.item(42);
        user_mouse_move(link, {1, 1});
        EXPECT_TRUE(control_painted_text(link)->font.underline);
        // The hover font is built from the control's own font, so Arial stays and only the
        // underline is added. Weight and height are unchanged once the pointer has left.
        EXPECT_EQ(control_painted_text(link)->font.face_name, u"Arial");
        user_mouse_move(link, {1, 1000});
        const PaintedText* p = control_painted_text(link);
        EXPECT_FALSE(p->font.underline);
        EXPECT_EQ(p->font.weight, FW_BOLD);
        EXPECT_EQ(p->font.height, -14);
        fake.press(IDCANCEL);
    });
    d.run(nullptr);
}

} // namespace
} // namespace quil::platform
