// The window, dialog and text helpers: controls through String values on
// the headless kit, choosers and boxes, menus, command lines, and the
// texts of list columns.
#include "core/text/grow_array.h"
#include "core/time/date_time.h"
#include "platform/ui/kit/fake_kit.h"
#include "shell/ui_helpers.h"
#include "testsupport/fake_program.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quil {
namespace {

// A string id the table will never hold.
constexpr uint32_t MISSING_STRING = 32000;

using namespace platform;

std::u16string text_of(const String& s)
{
    return utf16_of(s);
}

// Copies the array out as plain strings, so a whole list can be compared in one check.
std::vector<std::u16string> texts_of(const StringArray& a)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < a.count(); ++i)
        out.push_back(utf16_of(a.at(i)));
    return out;
}

// Up to 60 the text counts minutes; from 61 on it counts whole hours and drops the rest, so 119
// gives 119 / 60 = 1 hour and 120 gives 2. Zero takes the singular.
TEST(ColumnTextTest, Durations)
{
    struct Case {
        int32_t minutes;
        const char16_t* want;
    } cases[] = {
        {0, u"0 Minute"},
        {1, u"1 Minute"},
        {2, u"2 Minutes"},
        {60, u"60 Minutes"},
        {61, u"1 Hour"},
        {119, u"1 Hour"},
        {120, u"2 Hours"},
        {600, u"10 Hours"},
    };
    for (const Case& c : cases) {
        String out;
        duration_text(c.minutes, out);
        EXPECT_EQ(text_of(out), c.want) << c.minutes;
    }
}

// The dollar sign goes before the amount and the euro sign after it, whatever the case of the
// currency code. Other codes, and none, leave the amount alone. The amount is text and keeps its
// own comma or point.
TEST(ColumnTextTest, PricesAndNumbers)
{
    struct Case {
        const char16_t* amount;
        const char16_t* currency;
        const char16_t* want;
    } cases[] = {
        {u"4.99", u"USD", u"$4.99"},
        {u"4.99", u"usd", u"$4.99"},
        {u"3,50", u"EUR", u"3,50\u20AC"},
        {u"3,50", u"eUr", u"3,50\u20AC"},
        {u"100", u"JPY", u"100"},
        {u"7", u"", u"7"},
    };
    for (const Case& c : cases) {
        String out;
        price_text(String(c.amount), String(c.currency), out);
        EXPECT_EQ(text_of(out), c.want) << std::string(c.currency, c.currency + 0);
    }
    String n;
    // The value does not fit in 32 bits, so a narrowing on the way would show.
    number_text(-1234567890123, n);
    EXPECT_EQ(text_of(n), u"-1234567890123");
}

TEST(ColumnTextTest, DecimalsReadWithCommaOrPoint)
{
    EXPECT_DOUBLE_EQ(parse_decimal(String(u"3,25")), 3.25);
    EXPECT_DOUBLE_EQ(parse_decimal(String(u"3.25")), 3.25);
    // Leading spaces are skipped and reading stops at the first character that is not part of the
    // number. Text without a number gives 0, not an error.
    EXPECT_DOUBLE_EQ(parse_decimal(String(u"  -1,5kg")), -1.5);
    EXPECT_DOUBLE_EQ(parse_decimal(String(u"")), 0);
    EXPECT_DOUBLE_EQ(parse_decimal(String(u"abc")), 0);
    // Only the first 49 characters count.
    std::u16string long_number(49, u'0');
    long_number += u"7";
    // The 7 is the fiftieth character. Read in full the number would be 7; cut at 49 it is all
    // zeros.
    EXPECT_DOUBLE_EQ(parse_decimal(String(long_number.c_str())), 0);
}

TEST(ColumnTextTest, RelativeDates)
{
    DateTime now;
    now.set_now();
    // The helper takes whole days since 1 January 1970, so the milliseconds of now are divided by
    // those of a day and the time of day is cut off.
    double today = std::floor(now.value() / MS_PER_DAY);
    String out;
    relative_date_text(today, out);
    EXPECT_EQ(text_of(out), u"Today");
    relative_date_text(today - 1, out);
    EXPECT_EQ(text_of(out), u"Yesterday");
    relative_date_text(today + 0.5, out); // a fraction is never today
    EXPECT_NE(text_of(out), u"Today");
    EXPECT_FALSE(out.is_empty());
    relative_date_text(0, out); // 1 January 1970
    EXPECT_NE(text_of(out).find(u"1970"), std::u16string::npos);
    // The same String is used throughout, so an empty result shows that the text of the date
    // before was cleared and not left standing.
    relative_date_text(std::nan(""), out);
    EXPECT_TRUE(out.is_empty());
    relative_date_text(1e12, out); // beyond every date
    EXPECT_TRUE(out.is_empty());
}

// The results are exactly -1, 0 or 1, so they can be compared as such. An empty text sorts after a
// filled one, and two empty ones are equal.
TEST(ColumnTextTest, Comparisons)
{
    EXPECT_EQ(compare_text_nocase(String(u"Apple"), String(u"apple")), 0);
    EXPECT_EQ(compare_text_nocase(String(u"apple"), String(u"Banana")), -1);
    EXPECT_EQ(compare_text_nocase(String(u"b"), String(u"A")), 1);
    String none;
    EXPECT_EQ(compare_text_nocase(none, String(u"a")), 1);
    EXPECT_EQ(compare_text_nocase(String(u"a"), none), -1);
    EXPECT_EQ(compare_text_nocase(none, none), 0);
    EXPECT_EQ(compare_numbers(1, 2), -1);
    EXPECT_EQ(compare_numbers(2, 2), 0);
    EXPECT_EQ(compare_numbers(3, 2), 1);
}

TEST(CommandLineTest, SplitsIntoArguments)
{
    struct Case {
        const char16_t* text;
        bool intact;
        std::vector<std::u16string> want;
    } cases[] = {
        {u"\"/books/my book.prc\" /s", true, {u"/books/my book.prc", u"/s"}},
        {u"  one\ttwo  ", true, {u"one", u"two"}},
        {u"'single quoted' x", true, {u"single quoted", u"x"}},
        {u"\"a \\\"q\\\" b\"", true, {u"a \"q\" b"}},
        {u"", true, {}},
        {u"ok \"never closed", false, {u"ok"}},
    };
    // Blanks and tabs separate arguments, quotes of either kind hold one together, and a backslash
    // keeps a quote inside as a character. A quote that is not closed makes the call fail, but the
    // arguments finished before it stay in the list.
    for (const Case& c : cases) {
        StringArray out;
        EXPECT_EQ(split_command_line(String(c.text), out), c.intact);
        EXPECT_EQ(texts_of(out), c.want);
    }
}

TEST(CommandLineTest, RunStartsProgramsWithoutAShell)
{
    // A command line whose text a shell would act on: the program is the
    // first word and the rest are plain arguments.
    EXPECT_FALSE(run_command_line(String(u"quil-no-such-program-x ; touch /tmp/x")));
    // Blanks alone name no program, and neither does an empty pair of quotes, even with an
    // argument after it.
    EXPECT_FALSE(run_command_line(String(u"   ")));
    EXPECT_FALSE(run_command_line(String(u"\"\" arg")));
    // The program "true" ignores its arguments, so this succeeds as long as the semicolon and the
    // rest are handed over as plain words.
    EXPECT_TRUE(run_command_line(String(u"\"true\" \"a b\" ; $(x)")));
    // The program could be started, but the open quote makes the whole line invalid, so nothing is
    // run.
    EXPECT_FALSE(run_command_line(String(u"true \"open")));
}

TEST(CommandLineTest, DocumentsAndFoldersGoToTheDesktopOpener)
{
    // Takes the place of the desktop's opener and notes its arguments, one to a line. Each check
    // sees just the latest call.
    quil::test::FakeProgram opener("xdg-open");
    ASSERT_TRUE(shell_open(String(u"/books/a b.prc"), nullptr));
    EXPECT_EQ(opener.received(), "/books/a b.prc\n");
    ASSERT_TRUE(shell_open(String(u"https://example.org/a?b=c\\d"), nullptr));
    EXPECT_EQ(opener.received(), "https://example.org/a?b=c\\d\n"); // a link keeps its backslash
    // With true the path is a file and its folder is opened; with false the path is the folder
    // itself.
    ASSERT_TRUE(explorer_show(String(u"/books/shelf/a.prc"), true));
    EXPECT_EQ(opener.received(), "/books/shelf\n");
    ASSERT_TRUE(explorer_show(String(u"/books/shelf"), false)); // the folder itself
    EXPECT_EQ(opener.received(), "/books/shelf\n");
    EXPECT_FALSE(shell_open(String(), nullptr));

    quil::test::FakeProgram tool("quil-tool");
    ASSERT_TRUE(run_command_line(String(u"\"quil-tool\" \"one two\" three ; $(x)")));
    // The quoted words arrive as one argument, and the characters a shell would act on arrive
    // unchanged.
    EXPECT_EQ(tool.received(), "one two\nthree\n;\n$(x)\n");
}

TEST(WindowHelperTest, BackgroundsFillTheWholeWindowWithAStockBrush)
{
    FakeDialogKit fake;
    // At the base units of 6 by 13 pixels, 40 units across are 40 * 6 / 4 = 60 pixels and 16 down
    // are 16 * 13 / 8 = 26. The pixel at 59, 25 is thus the last one filled, and 60 and 26 lie
    // just outside.
    static constexpr DialogTemplate empty {1, 0, 40, 16, u"Tahoma", 8, nullptr, 0};
    // Queued before the dialog is opened, because dialog_box is modal and does not return until
    // the dialog has closed. The steps end by closing it.
    fake.then([&] {
        WindowHandle d = fake.top();
        Surface s(100, 100, 0xFF123456u);
        DeviceContext dc(&s, 0, 0, s.bounds());
        EXPECT_EQ(fill_window_background(d, dc, 4), 1);
        EXPECT_EQ(s.pixel(59, 25), 0xFF000000u); // 40 x 16 dialog units at 6 x 13
        EXPECT_EQ(s.pixel(60, 25), 0xFF123456u);
        EXPECT_EQ(s.pixel(10, 26), 0xFF123456u);
        EXPECT_TRUE(quil::move_window(d, 10, 20, 300, 400));
        EXPECT_EQ(kit_window_rect(d).left, 10);
        EXPECT_EQ(kit_window_rect(d).top, 20);
        fake.close();
    });
    dialog_box(
        empty, nullptr, [](WindowHandle, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; },
        0, resource_text);
}

// Gives the tests a dialog with one control of each kind the helpers deal with. Tests that need no
// open dialog use just the fake kit, which takes the answers and records the requests.
class HelperDialog : public ::testing::Test {
protected:
    // The order matters as well as the ids: the focus test moves on from 10 and expects 11, the
    // next item in the table.
    static constexpr DialogItem ITEMS[] = {
        {10, ControlKind::edit, 0, 0, 0, 50, 12},
        {11, ControlKind::check_box, 0, 0, 20, 50, 10},
        {12, ControlKind::combo_list, 0, 0, 40, 50, 50},
        {13, ControlKind::list_box, 0, 0, 60, 50, 50},
        {14, ControlKind::push_button, 0, 0, 120, 50, 14},
        {15, ControlKind::edit, 0, 0, 140, 50, 12},
    };
    static constexpr DialogTemplate DIALOG {
        1, 0, 100, 160, u"Tahoma", 8, ITEMS, uint16_t(std::size(ITEMS))};
    static intptr_t proc(WindowHandle, uint32_t m, uintptr_t, intptr_t) { return 0; }
    // Runs the body inside a dialog.
    template <typename F> void with_dialog(F body)
    {
        // The body is held by reference, which is sound because it runs inside dialog_box, before
        // this function returns.
        fake.then([&] { body(fake.top()); });
        dialog_box(DIALOG, nullptr, proc, 0, resource_text);
    }
    FakeDialogKit fake;
};

TEST_F(HelperDialog, ControlsTakeAndGiveStrings)
{
    with_dialog([&](WindowHandle d) {
        set_item_text(d, 10, String(u"caf\u00E9"));
        String got;
        get_item_text(d, 10, got);
        EXPECT_EQ(text_of(got), u"caf\u00E9");
        set_item_text(d, 10, String("bytes in 1252", 1252)); // any encoding arrives as text
        get_item_text(d, 10, got);
        EXPECT_EQ(text_of(got), u"bytes in 1252");
        set_item_text(d, 10, String()); // an empty String clears
        get_item_text(d, 10, got);
        EXPECT_TRUE(got.is_empty());
        set_item_number(d, 10, -42);
        get_item_text(d, 10, got);
        EXPECT_EQ(text_of(got), u"-42");
        String suffix(u":");
        // The suffix is put after the text from the table: "My library" and ":" become one text.
        set_item_text_res(d, 10, 5268, &suffix);
        get_item_text(d, 10, got);
        EXPECT_EQ(text_of(got), u"My library:");
        set_item_text_res(d, 10, MISSING_STRING); // unchanged
        get_item_text(d, 10, got);
        EXPECT_EQ(text_of(got), u"My library:");
        // A control that does not exist gives an empty text, and the text from the read before is
        // not kept.
        get_item_text(d, 99, got); // no such control
        EXPECT_TRUE(got.is_empty());

        set_item_check(d, 11, true);
        EXPECT_TRUE(is_item_checked(d, 11));
        enable_item(d, 14, false);
        EXPECT_FALSE(is_control_enabled(get_dlg_item(d, 14)));
        show_item(d, 14, false);
        // The platform has an is_window_visible too, so the name is qualified to test the helper.
        EXPECT_FALSE(quil::is_window_visible(get_dlg_item(d, 14)));
        focus_item(d, 10);
        focus_item_next(d, 10);
        EXPECT_EQ(kit_focus(d), get_dlg_item(d, 11));
    });
}

TEST_F(HelperDialog, CombosAndListsGiveIndexesAndSelectedTexts)
{
    with_dialog([&](WindowHandle d) {
        EXPECT_EQ(combo_add(d, 12, String(u"one")), 0);
        // An empty text is refused and takes no place in the list, so the next entry gets index 1.
        EXPECT_EQ(combo_add(d, 12, String()), -1);
        EXPECT_EQ(combo_add_res(d, 12, 5035), 1);
        EXPECT_EQ(combo_add_res(d, 12, MISSING_STRING), -1);
        EXPECT_EQ(combo_add(d, 99, String(u"x")), -1);
        // Filled beforehand, so the check shows that a combo without a selection clears the text.
        String got(u"stale");
        combo_selected_text(d, 12, got);
        EXPECT_TRUE(got.is_empty());
        combo_select(d, 12, 1);
        EXPECT_EQ(combo_selection(d, 12), 1);
        combo_selected_text(d, 12, got);
        EXPECT_EQ(text_of(got), u"File not found");
        // There are two entries, so 7 is past the end and gives an empty text.
        combo_item_text(d, 12, 7, got);
        EXPECT_TRUE(got.is_empty());

        EXPECT_EQ(list_add(d, 13, String(u"a")), 0);
        EXPECT_EQ(list_add(d, 13, String(u"b")), 1);
        // Adding entries selects none of them.
        EXPECT_EQ(list_selection(d, 13), -1);
        list_select(d, 13, 1);
        list_selected_text(d, 13, got);
        EXPECT_EQ(text_of(got), u"b");
        EXPECT_EQ(list_selection(d, 99), -1);
    });
}

TEST_F(HelperDialog, BoxesTakeTheirTextsFromTheTable)
{
    message_box_res(nullptr, 5268, 5035, MB_ICONERROR);
    message_box_format(nullptr, 5268, 5106, String(u"X"), MB_OK);
    message_box(nullptr, String(u"c"), String(u"t"), MB_OKCANCEL);
    ASSERT_EQ(fake.boxes.size(), 3u);
    EXPECT_EQ(fake.boxes[0].caption, u"My library");
    EXPECT_EQ(fake.boxes[0].text, u"File not found");
    // The two boxes that take their texts from the table also ask to come to the foreground; the
    // plain one passes its style on unchanged.
    EXPECT_EQ(fake.boxes[0].style, MB_ICONERROR | MB_SETFOREGROUND);
    EXPECT_EQ(fake.boxes[1].style, MB_OK | MB_SETFOREGROUND);
    EXPECT_EQ(fake.boxes[2].style, MB_OKCANCEL);
}

TEST_F(HelperDialog, FileDialogGivesThePathAndItsFolder)
{
    // Names and patterns alternate, each ended by a null, and an empty name ends the list. The
    // literal's own final null supplies that end.
    const char16_t filter[] = u"Books\0*.prc;*.pdb\0All\0*.*\0";
    fake.answer_file(u"/home/u/books/a.prc");
    String path, folder(u"/start");
    // The folder works both ways: it says where the dialog starts and then receives the folder of
    // the chosen file.
    EXPECT_TRUE(show_file_dialog(nullptr, filter, path, true, &folder));
    EXPECT_EQ(text_of(path), u"/home/u/books/a.prc");
    EXPECT_EQ(text_of(folder), u"/home/u/books");
    ASSERT_EQ(fake.file_requests.size(), 1u);
    EXPECT_EQ(fake.file_requests[0].folder, u"/start");
    ASSERT_EQ(fake.file_requests[0].filters.size(), 2u);
    EXPECT_EQ(fake.file_requests[0].filters[0].second, u"*.prc;*.pdb");
    EXPECT_TRUE(fake.file_requests[0].open);

    // No value stands for a cancelled dialog. The path is then emptied, so the earlier choice
    // cannot be taken for a new one.
    fake.answer_file(std::nullopt);
    EXPECT_FALSE(show_file_dialog(nullptr, filter, path, false, nullptr));
    EXPECT_TRUE(path.is_empty());
    EXPECT_FALSE(fake.file_requests[1].open);

    fake.answer_folder(u"/chosen");
    String dir(u"/was");
    EXPECT_TRUE(browse_for_folder(nullptr, dir, String(u"Pick")));
    EXPECT_EQ(text_of(dir), u"/chosen");
    EXPECT_EQ(fake.folder_requests[0].initial, u"/was");
    // No further answer was queued, so this counts as cancelled. Unlike the file path, the folder
    // keeps its value.
    EXPECT_FALSE(browse_for_folder(nullptr, dir, String(u"Pick")));
    EXPECT_EQ(text_of(dir), u"/chosen");
}

TEST_F(HelperDialog, ColourChooserStartsWithFreshCustomColours)
{
    fake.answer_colour(0x123456);
    fake.answer_colour(std::nullopt);
    ColorRef c = 0x00FF00;
    EXPECT_TRUE(choose_colour(nullptr, c));
    EXPECT_EQ(c, 0x123456u);
    EXPECT_FALSE(choose_colour(nullptr, c));
    // Cancelling leaves the colour chosen before.
    EXPECT_EQ(c, 0x123456u);
    ASSERT_EQ(fake.custom_colours.size(), 2u);
    // The second request is the one to look at: it again starts with 16 equal colours, so nothing
    // is carried over from the first.
    EXPECT_EQ(fake.custom_colours[1], std::vector<ColorRef>(16, 0x9BFFFF));
    EXPECT_EQ(fake.colour_requests[0], 0x00FF00u);
}

TEST_F(HelperDialog, FontsFollowTheScreen)
{
    fake.set_dpi(120);
    // With size 0 a default applies. The negative height is a character height: 8 points at 120
    // dpi are 8 * 120 / 72 = 13 in whole pixels.
    EXPECT_EQ(make_window_font(nullptr, 0, nullptr, false, false, true).height, -13);
    EXPECT_FALSE(is_large_dpi(nullptr)); // large from 130 on
    fake.set_dpi(130);
    EXPECT_TRUE(is_large_dpi(nullptr));
    fake.set_dpi(120);
    // Ten points at 120 dpi are 10 * 120 / 72 = 16.67, cut to 16.
    EXPECT_EQ(make_window_font(nullptr, 10, nullptr, true, true, true).height, -16);
    fake.set_dpi(96);
    LogFont f = make_window_font(nullptr, 0, nullptr, true, false, true);
    // At 96 dpi the default is another font altogether, and its height is positive, which means
    // the height of the cell and not of the characters.
    EXPECT_EQ(f.height, 13);
    EXPECT_EQ(f.face_name, u"Nina");
    EXPECT_EQ(f.weight, FW_BOLD);
    EXPECT_FALSE(is_large_dpi(nullptr));
    std::u16string face(40, u'f');
    LogFont g = make_font(String(face.c_str()), -12, false, true, true);
    // A LOGFONT face name has room for 32 characters with the closing null, so 40 are cut to 31.
    EXPECT_EQ(g.face_name.size(), 31u);
    EXPECT_TRUE(g.underline && g.italic);
    EXPECT_EQ(g.weight, FW_NORMAL);

    fake.families = {u"Tahoma", u"Arial"};
    StringArray out;
    // An entry from before, to show that the list is replaced and not added to.
    out.append(String(u"old"));
    list_font_families(out, nullptr);
    EXPECT_EQ(texts_of(out), (std::vector<std::u16string> {u"Tahoma", u"Arial"}));
}

TEST(FontQueryTest, RangesAndGlyphsOfTheSelectedFont)
{
    DeviceContext dc;
    uint8_t latin[12] = {1}; // bit 0: Basic Latin
    // Starts at 7 so that the reset to 0 shows even when the query fails for want of a font.
    int32_t count = 7;
    EXPECT_FALSE(font_supports_ranges(dc, latin, count)); // no font selected
    EXPECT_EQ(count, 0);
    EXPECT_EQ(glyph_of(dc, 'A'), 0u);

    LogFont lf;
    lf.height = -16;
    lf.face_name = u"Tahoma";
    FontRef font = create_font(lf);
    ASSERT_TRUE(font);
    dc.select_font(font);
    std::array<uint8_t, 16> signature;
    // Checked only where the font can state its ranges. With all 96 bits asked for the answer is
    // no, yet the count is still filled in.
    if (font->unicode_ranges(signature)) {
        EXPECT_TRUE(font_supports_ranges(dc, latin, count));
        EXPECT_EQ(count, 1);
        uint8_t everything[12];
        std::fill(std::begin(everything), std::end(everything), 0xFF);
        EXPECT_FALSE(font_supports_ranges(dc, everything, count));
        EXPECT_GT(count, 1);
    }
    uint32_t a = glyph_of(dc, 'A');
    // The result packs two values: the font's height in the upper 16 bits and the glyph's index in
    // the lower 16. An index of 0 means that the font has no such glyph.
    EXPECT_EQ(a >> 16, uint32_t(font->metrics().height));
    EXPECT_NE(a & 0xFFFF, 0u);
    EXPECT_EQ(glyph_of(dc, 0x10FFFD) & 0xFFFF, 0u); // a private-use point no face draws
}

TEST(PaletteTest, TriplesAndQuadsBecomeQuads)
{
    const uint8_t triples[] = {1, 2, 3, 4, 5, 6};
    uint8_t out[8] = {};
    palette_to_quads(triples, 2, 3, out);
    // Triples have their first and third bytes swapped and get a fourth of 0: 1, 2, 3 becomes 3,
    // 2, 1, 0.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t> {3, 2, 1, 0, 6, 5, 4, 0}));
    const uint8_t quads[] = {1, 2, 3, 9};
    palette_to_quads(quads, 1, 4, out);
    // Quads keep their order and just the fourth byte is cleared. One entry writes four bytes, so
    // the rest of the buffer still holds the earlier result and is not compared.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t> {1, 2, 3, 0}));
}

TEST(MenuTest, StatesAndTextsByCommandOrPosition)
{
    Menu bar;
    bar.append(0, u"File").submenu = std::make_unique<Menu>();
    // Stays valid through the test because nothing more is appended to the bar itself. The calls
    // below are given the bar, so they must look for a command in its submenus too.
    Menu& file = *bar.items[0].submenu;
    file.append(100, u"Open");
    file.append(101, u"View A");
    file.append(102, u"View B");
    file.append(103, u"View C");
    EXPECT_TRUE(menu_check(bar, 100, true));
    EXPECT_EQ(file.items[0].state, MFS_CHECKED);
    // Checking, enabling and the default mark each change their own state only.
    EXPECT_TRUE(menu_enable(bar, 100, false));
    EXPECT_EQ(file.items[0].state, MFS_CHECKED | MFS_GRAYED);
    EXPECT_TRUE(menu_check(bar, 100, false));
    EXPECT_EQ(file.items[0].state, MFS_GRAYED);
    EXPECT_TRUE(menu_check(bar, 100, true));
    EXPECT_TRUE(menu_enable(bar, 100, true));
    EXPECT_EQ(file.items[0].state, MFS_CHECKED);
    // An unknown command changes nothing and is reported.
    EXPECT_FALSE(menu_enable(bar, 999, true));
    EXPECT_TRUE(menu_set_default(bar, 100));
    EXPECT_EQ(file.items[0].state, MFS_CHECKED | MFS_DEFAULT);
    EXPECT_TRUE(menu_radio(bar, 102, 101, 103));
    // Marking 103 takes the mark from 102, as both lie in the group from 101 to 103.
    EXPECT_TRUE(menu_radio(bar, 103, 101, 103));
    EXPECT_EQ(file.items[2].state & MFS_CHECKED, 0u);
    EXPECT_EQ(file.items[3].state & MFS_CHECKED, MFS_CHECKED);
    EXPECT_TRUE(file.items[3].type & MFT_RADIOCHECK);
    // The command is not one of the group, so the call fails.
    EXPECT_FALSE(menu_radio(bar, 200, 101, 103));

    // The last field tells whether the first is a position in the bar or a command to be searched
    // for. Position 7 does not exist, and its entry is passed over without disturbing the others.
    const MenuTextEntry entries[] = {{0, 5268, 1}, {101, 5035, 0}, {7, 5025, 1}};
    menu_set_texts(bar, entries, 3);
    EXPECT_EQ(bar.items[0].text, u"My library");
    EXPECT_EQ(file.items[1].text, u"File not found");
}

TEST(SystemTest, AModernSystem)
{
    // The two answers must agree: a system that counts as XP or later also counts as 2000 or
    // later.
    EXPECT_TRUE(is_windows_2000_or_later());
    EXPECT_TRUE(is_windows_xp_or_later());
    EXPECT_EQ(get_platform_kind(), 4);
    EXPECT_FALSE(poll_abort_request());
}

} // namespace
} // namespace quil
