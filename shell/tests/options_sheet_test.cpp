// The Options sheet: the mappings between stored values and its lists
// (start page, margins, line spacing, news days, clock times) as tables,
// and each page run on the headless kit over a settings file and a
// registry of the test's own: what it shows, what OK writes, what Cancel
// leaves, and the Reading page's preview in the book's display parameters.
#include "bookfile/display_params.h"
#include "core/text/text_boundary.h"
#include "platform/sys/registry_store.h"
#include "platform/ui/kit/fake_kit.h"
#include "shell/options_sheet.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/startup.h"
#include "shell/tests/shell_test_text.h"
#include "shell/update_schedule.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil {
namespace {

using namespace platform;
using test::utf8;
using test::wide;

// The first tests check the pure mappings in both directions, including values no list entry
// produces. The others store settings, queue a script with kit.then and call sheet.run, which
// plays the script against the open page and returns true for OK and false for Cancel. What was
// written is then read back with a fallback of -9, so an absent key can be told from a stored
// value. The Reading page differs: it changes the display parameters at once, and the host counts
// the layouts that follow.
TEST(OptionsMappings, MarginsWithTheDefaultMarginThirty)
{
    // With a default of 30 the steps are 10 wide and a margin belongs to the first step that is
    // not below it: 25 is above 20 and within 30, so entry 3. Zero and less give entry 0,
    // everything above 50 gives entry 6.
    struct Case {
        int32_t margin, selection;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {10, 1}, {11, 2}, {20, 2}, {25, 3}, {30, 3}, {31, 4},
        {40, 4}, {50, 5}, {51, 6}, {1000, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(margin_selection(c.margin, 30), c.selection) << c.margin;
    int32_t back[] = {0, 10, 20, 30, 40, 50, 60};
    for (int32_t i = 0; i < MARGIN_ENTRIES; ++i)
        EXPECT_EQ(margin_of_selection(i, 30), back[i]) << i;
    // Each stored value a list entry gives selects that entry again.
    for (int32_t m : {30, 40, 7})
        for (int32_t i = 0; i < MARGIN_ENTRIES; ++i)
            EXPECT_EQ(margin_selection(margin_of_selection(i, m), m), i) << m << " " << i;
}

TEST(OptionsMappings, LineSpacingStartPageAndPeriodicity)
{
    // The stored values 5 and 7 have no entry, so entries 5 and 6 stand for 6 and 8. Values
    // without an entry fall back to entry 0.
    struct Spacing {
        int32_t stored, selection;
    } spacings[] = {
        {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {6, 5}, {7, 0}, {8, 6}, {-1, 0}, {99, 0}};
    for (const Spacing& s : spacings)
        EXPECT_EQ(line_spacing_selection(s.stored), s.selection) << s.stored;
    int32_t stored[] = {0, 1, 2, 3, 4, 6, 8};
    for (int32_t i = 0; i < LINE_SPACING_ENTRIES; ++i)
        EXPECT_EQ(line_spacing_of_selection(i), stored[i]);
    // No selection, -1, is stored as 0 and never used as an index.
    EXPECT_EQ(line_spacing_of_selection(-1), 0);

    for (auto [value, selection] : {std::pair {0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}})
        EXPECT_EQ(on_start_selection(value), selection) << value;

    // Each bit is a day, with Sunday as bit 0. 127 is all seven days, 62 = 2+4+8+16+32 is Monday
    // to Friday, and 65 = 1+64 is the weekend. Any other set is custom, and so is 255, whose
    // eighth bit belongs to no day.
    for (auto [days, period] :
        {std::pair {127u, 0}, {62u, 1}, {65u, 2}, {63u, 3}, {0u, 3}, {1u, 3}, {255u, 3}})
        EXPECT_EQ(periodicity_of_days(days), period) << days;
}

TEST(OptionsMappings, ClockTimes)
{
    // Each part needs one or two ASCII digits, so "7:5" is 7 * 60 + 5 = 425. An empty part, a
    // third digit, a space, a sign, a second colon or a digit of another script makes the whole
    // text invalid.
    struct Parse {
        const char16_t* text;
        bool valid;
        int32_t minutes;
    } parses[] = {{u"7:5", true, 425}, {u"07:05", true, 425}, {u"0:0", true, 0},
        {u"23:59", true, 1439}, {u"24:00", false, 0}, {u"12:60", false, 0}, {u"0730", false, 0},
        {u"", false, 0}, {u":", false, 0}, {u"7:", false, 0}, {u":5", false, 0},
        {u"123:4", false, 0}, {u"1:234", false, 0}, {u" 7:05", false, 0}, {u"7:05 ", false, 0},
        {u"-1:05", false, 0}, {u"7:05:00", false, 0}, {u"\u0667:05", false, 0}};
    for (const Parse& p : parses) {
        // A value no valid time can give: if it is still there after a failed parse, the output
        // was left untouched.
        int32_t minutes = -7;
        EXPECT_EQ(parse_clock_time(string_of(p.text), minutes), p.valid) << utf8(string_of(p.text));
        EXPECT_EQ(minutes, p.valid ? p.minutes : -7) << utf8(string_of(p.text));
    }
    // The formatter takes 1440 and gives "24:00", a text the parser refuses; below 0 or above 1440
    // the result is empty.
    struct Format {
        int32_t minutes;
        const char* text;
    } formats[] = {{0, "00:00"}, {425, "07:05"}, {1439, "23:59"}, {1440, "24:00"}, {1441, ""},
        {-1, ""}, {90000, ""}};
    for (const Format& f : formats)
        EXPECT_EQ(utf8(format_clock_time(f.minutes)), f.text) << f.minutes;
}

// A reader view's side of the display parameters: the default margin 30,
// sizes 10 to 40 in steps of 2, and the layouts it was asked for.
class OptionsDisplayHost : public DisplayParamsHost {
public:
    // The slider range of 10 to 40 checked on the Reading page comes from the first two keys; a
    // key without a case answers 0.
    int32_t ui_metric(int32_t key) override
    {
        switch (key) {
        case 1:
            return 10;
        case 2:
            return 40;
        case 3:
            return 16;
        case 5:
            return 2;
        case 7:
            return 30;
        case 8:
            return 15;
        default:
            return 0;
        }
    }
    void relayout() override { ++relayouts; }
    // Tests compare this count before and after a change and ask only that it grew, so a change
    // may cause more than one layout.
    int relayouts = 0;
};

// The registry and the settings file both live in a scratch folder, so each test starts with
// nothing stored. The tests call static functions of ReaderSettings, which is why an object of it
// is kept from SetUp to TearDown. The host is declared before the parameters that point to it and
// therefore outlives them.
class OptionsSheetRun : public ::testing::Test {
protected:
    test::UserFolders folders {"options-sheet"};
    std::unique_ptr<test::ScopedEnv> config;
    FakeDialogKit kit;
    std::unique_ptr<ReaderSettings> settings;
    OptionsDisplayHost host;
    BookDisplayParams params;
    OptionsSheet sheet;

    void SetUp() override
    {
        // Must come before the process services and the registry are used, or they would work in
        // the real configuration folder of the user.
        config = std::make_unique<test::ScopedEnv>(
            "XDG_CONFIG_HOME", (folders.root() / "config").c_str());
        install_process_services();
        settings = std::make_unique<ReaderSettings>(
            string_of((folders.root() / "quilreader.xml").u16string()));
        RegistryKey key;
        ASSERT_TRUE(registry_open_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, true, key));
        params.set_host(&host);
        (void)params.load(true);
        // A fixed set of font families keeps the font list independent of what the machine has
        // installed.
        kit.families = {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Mono"};
    }
    void TearDown() override { settings.reset(); }

    // A missing key leaves the variable as it was, so the caller gets its own fallback back.
    static int32_t get_int(const char16_t* section, const char16_t* key, int32_t fallback)
    {
        (void)ReaderSettings::get_int(section, key, fallback);
        return fallback;
    }
    // Gives an empty text both for an absent key and for a stored empty one; a test that needs the
    // difference cannot use this.
    static std::string get_text(const char16_t* section, const char16_t* key)
    {
        String text(u"");
        (void)ReaderSettings::get_string(section, key, text);
        return utf8(text);
    }
    bool checked(uint32_t id) { return is_control_checked(kit.item(id)); }
    bool is_control_checked(WindowHandle control)
    {
        return send_message(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    int32_t selection(uint32_t id) { return control_selection(kit.item(id)); }
};

TEST_F(OptionsSheetRun, GeneralShowsAnOutOfRangeStartAsLibraryAndStoresIt)
{
    ReaderSettings::set_int(SECTION_GENERAL, KEY_ON_START, 7);
    ReaderSettings::set_bool(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, false);
    kit.then([&] {
        EXPECT_EQ(selection(1001), 0);
        // Control numbers are unique only within a page or dialog: 1056 is a check box here and a
        // week day on the news page, so a number must be read together with the page being run.
        EXPECT_EQ(control_entries(kit.item(1001)),
            (std::vector<std::u16string> {u"Library", u"eBookstore", u"Last Book"}));
        EXPECT_TRUE(checked(1056)); // absent: true
        EXPECT_TRUE(checked(1123));
        EXPECT_TRUE(checked(1078));
        EXPECT_FALSE(checked(1079));
        // The box was checked because its key is absent; pressing it clears it, and OK stores 0
        // for the automatic sign-in.
        kit.press(1078);
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_GENERAL));
    EXPECT_EQ(get_int(SECTION_GENERAL, KEY_ON_START, -9), 0);
    EXPECT_EQ(get_int(SECTION_LOGON, KEY_AUTO_SIGN_IN, -9), 0);
    EXPECT_EQ(get_int(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, -9), 0);
    // This key was absent and its box untouched: OK writes what the page shows, defaults included.
    EXPECT_EQ(get_int(SECTION_GENERAL, KEY_SHOW_SYS_TRAY_ICON, -9), 1);
    // Pages never shown wrote nothing.
    EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, -9), -9);
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ACTION), "");
}

TEST_F(OptionsSheetRun, CancelWritesNothing)
{
    ReaderSettings::set_int(SECTION_GENERAL, KEY_ON_START, 2);
    kit.then([&] {
        kit.select(1001, 1);
        kit.press(1079);
        kit.press(IDCANCEL);
    });
    EXPECT_FALSE(sheet.run(nullptr, params, OptionsSheet::PAGE_GENERAL));
    EXPECT_EQ(get_int(SECTION_GENERAL, KEY_ON_START, -9), 2);
    // The key was absent before and stays absent, so Cancel does not write the defaults either.
    EXPECT_EQ(get_int(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, -9), -9);
}

TEST_F(OptionsSheetRun, NewsDaysAndTimeReachTheSettingsAndTheRegistry)
{
    ReaderSettings::set_int(SECTION_ENEWS, KEY_UPDATE_DAYS, 62);
    kit.then([&] {
        EXPECT_EQ(selection(1046), 1); // "Every week day"
        // 1052 to 1056 are Monday to Friday, 1057 is Saturday and 1058 Sunday; the stored 62
        // checks exactly the first five.
        for (uint32_t id : {1052u, 1053u, 1054u, 1055u, 1056u})
            EXPECT_TRUE(checked(id)) << id;
        EXPECT_FALSE(checked(1057));
        EXPECT_FALSE(checked(1058));
        std::vector<std::u16string> times = control_entries(kit.item(1047));
        // One entry for each half hour of the day, 24 * 2 = 48. Entry 19 is 19 * 30 = 570 minutes,
        // or 09:30.
        ASSERT_EQ(times.size(), 48u);
        EXPECT_EQ(times[0], u"00:00");
        EXPECT_EQ(times[1], u"00:30");
        EXPECT_EQ(times[19], u"09:30");
        EXPECT_EQ(times[47], u"23:30");
        // No time stored and none in the registry: an empty box.
        EXPECT_EQ(kit_text(kit.item(1047)), u"");
        // Sunday adds bit 0, 62 + 1 = 63, which matches no preset, so the period list moves to the
        // custom entry by itself.
        kit.press(1058); // Sunday
        EXPECT_EQ(selection(1046), 3); // "Custom"
        kit.type(1047, u"7:5");
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_NEWS));
    EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, -9), 63);
    EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UDPDATE_TIME, -9), 425);
    // OK writes the schedule in two places, and the registry has to agree with the settings.
    EXPECT_EQ(update_days(), 63u);
    EXPECT_EQ(update_time(), 425);
}

TEST_F(OptionsSheetRun, NewsPeriodChoicesSetTheDaysAndAnInvalidTimeKeepsTheStoredOne)
{
    // Fills the registry only; the settings file still has no news keys when the page opens.
    ASSERT_TRUE(set_update_schedule(65, 600));
    kit.then([&] {
        // Absent from the settings: the registry's values, written into them.
        EXPECT_EQ(selection(1046), 2);
        EXPECT_EQ(kit_text(kit.item(1047)), u"10:00");
        // Read while the sheet is still open, so showing the page has written these values before
        // any OK.
        EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, -9), 65);
        EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UDPDATE_TIME, -9), 600);
        kit.select(1046, 0);
        for (uint32_t id = 1052; id <= 1058; ++id)
            EXPECT_TRUE(checked(id)) << id;
        // A preset replaces the whole set of days: coming from all seven, the weekend boxes are
        // cleared and the week days stay checked.
        kit.select(1046, 1);
        EXPECT_FALSE(checked(1058));
        EXPECT_FALSE(checked(1057));
        EXPECT_TRUE(checked(1052));
        kit.select(1046, 3); // Custom changes nothing
        EXPECT_TRUE(checked(1052));
        kit.type(1047, u"24:00");
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_NEWS));
    EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, -9), 62);
    // The refused "24:00" leaves the 600 in the settings, while the registry's schedule gets the
    // new days and its time then reads -1.
    EXPECT_EQ(get_int(SECTION_ENEWS, KEY_UDPDATE_TIME, -9), 600);
    EXPECT_EQ(update_days(), 62u);
    EXPECT_EQ(update_time(), -1);
}

TEST_F(OptionsSheetRun, ProxyActionInCapitalsChecksCustomAndEnablesTheFields)
{
    ReaderSettings::set_string(SECTION_PROXY, KEY_ACTION, wide(u"Custom"));
    ReaderSettings::set_string(SECTION_PROXY, KEY_ADDRESS, wide(u"proxy.example"));
    ReaderSettings::set_int(SECTION_PROXY, KEY_PORT, 3128);
    kit.then([&] {
        // The stored action is matched without regard to case, and OK writes it back in lower
        // case.
        EXPECT_TRUE(checked(1006));
        EXPECT_FALSE(checked(1005));
        for (uint32_t id : {1032u, 1031u, 1025u, 1030u})
            EXPECT_TRUE(is_control_enabled(kit.item(id))) << id;
        EXPECT_EQ(kit_text(kit.item(1032)), u"proxy.example");
        EXPECT_EQ(kit_text(kit.item(1031)), u"3128");
        EXPECT_EQ(kit_text(kit.item(1103)), u"Address:");
        // The number exceeds both the highest port, 65535, and what 32 bits can hold, so the
        // conversion has to cope with overflow as well as range.
        kit.type(1031, u"99999999999");
        kit.type(1025, u"reader");
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_CONNECTIONS));
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ACTION), "custom");
    EXPECT_EQ(get_int(SECTION_PROXY, KEY_PORT, -9), 0); // beyond a port: 0
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_USERNAME), "reader");
}

TEST_F(OptionsSheetRun, ChoosingTheDesktopProxyWritesAutoAndKeepsTheOldAddress)
{
    ReaderSettings::set_string(SECTION_PROXY, KEY_ACTION, wide(u"custom"));
    ReaderSettings::set_string(SECTION_PROXY, KEY_ADDRESS, wide(u"old.example"));
    kit.then([&] {
        // Typed before the choice changes, so there is an edit that OK could save; with the
        // desktop proxy chosen the fields are disabled and their texts are not written.
        kit.type(1032, u"new.example");
        kit.press(1005);
        for (uint32_t id : {1032u, 1031u, 1025u, 1030u})
            EXPECT_FALSE(is_control_enabled(kit.item(id))) << id;
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_CONNECTIONS));
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ACTION), "auto");
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ADDRESS), "old.example");
}

TEST_F(OptionsSheetRun, AnAbsentActionIsWrittenAsAutoAndAnUnknownOneChecksNothing)
{
    kit.then([&] {
        EXPECT_TRUE(checked(1005));
        kit.press(IDCANCEL);
    });
    EXPECT_FALSE(sheet.run(nullptr, params, OptionsSheet::PAGE_CONNECTIONS));
    // Written although the sheet was cancelled: an absent action is filled in when the page is
    // shown.
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ACTION), "auto");

    ReaderSettings::set_string(SECTION_PROXY, KEY_ACTION, wide(u"sometimes"));
    kit.then([&] {
        EXPECT_FALSE(checked(1004));
        EXPECT_FALSE(checked(1005));
        EXPECT_FALSE(checked(1006));
        // With none of the three buttons checked, OK replaces the unknown word with an empty text.
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_CONNECTIONS));
    EXPECT_EQ(get_text(SECTION_PROXY, KEY_ACTION), "");
}

TEST_F(OptionsSheetRun, ReadingPagePreviewsEveryChangeAndOkKeepsIt)
{
    const int32_t pair[2] = {25, 12};
    params.set_layout_pair(pair);
    (void)params.set_text_size(16);
    params.set_line_spacing(6);
    params.set_font_face(wide(u"DejaVu Serif"), false);
    kit.then([&] {
        EXPECT_EQ(selection(1061), 3); // 25 with M = 30: Medium
        EXPECT_EQ(selection(1020), 5); // 6: 2.5 lines
        EXPECT_EQ(kit_text(kit.item(1017)), u"DejaVu Serif");
        int32_t low = 0, high = 0;
        trackbar_range(kit.item(1039), low, high);
        EXPECT_EQ(low, 10);
        EXPECT_EQ(high, 40);
        EXPECT_EQ(send_message(kit.item(1039), TBM_GETPOS, 0, 0), 16);
        int before = host.relayouts;
        kit.select(1061, 4); // Large
        // Entry 4 with a default of 30 gives 40, and the second margin follows as half of it, 20.
        // Both change before OK is pressed.
        EXPECT_EQ(params.margin(0), 40);
        EXPECT_EQ(params.margin(1), 20);
        user_slide(kit.item(1039), 22);
        EXPECT_EQ(params.text_size(), 22); // while the thumb moves
        EXPECT_GT(host.relayouts, before);
        // Entry 6 stands for the stored value 8, which is checked after the sheet has closed.
        kit.select(1020, 6);
        kit.press(1060); // full justification off
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_READING));
    EXPECT_EQ(params.margin(0), 40);
    EXPECT_EQ(params.margin(1), 20);
    EXPECT_EQ(params.text_size(), 22);
    EXPECT_EQ(params.line_spacing(), 8);
    EXPECT_EQ(params.text_alignment(), TEXT_ALIGN_LEFT);
}

TEST_F(OptionsSheetRun, CancelPutsTheOldLookBackOnWhicheverPageItIsPressed)
{
    // 31 is shown as Large but is not the 40 that entry would store, so a Cancel that worked from
    // the list selection would be caught.
    const int32_t pair[2] = {31, 15};
    params.set_layout_pair(pair);
    (void)params.set_text_size(16);
    // The second round starts from the look the first one put back, so it also fails if anything
    // was left behind.
    for (uint32_t cancel_page : {OptionsSheet::PAGE_READING, OptionsSheet::PAGE_GENERAL}) {
        // The colour is queued anew for each round, before the script presses the button that
        // opens the chooser.
        kit.answer_colour(0x123456);
        kit.then([&, cancel_page] {
            EXPECT_EQ(selection(1061), 4); // 31: Large
            user_slide(kit.item(1039), 30);
            kit.press(1055); // text colour from the chooser
            EXPECT_EQ(params.text_size(), 30);
            EXPECT_EQ(params.colour(BookDisplayParams::TEXT_COLOUR), 0x123456u);
            // Cancel is then pressed with the Reading page hidden, and its preview still has to be
            // undone.
            if (cancel_page != OptionsSheet::PAGE_READING)
                user_select_page(kit.top(), cancel_page);
            kit.press(IDCANCEL);
        });
        EXPECT_FALSE(sheet.run(nullptr, params, OptionsSheet::PAGE_READING));
        EXPECT_EQ(params.text_size(), 16) << cancel_page;
        EXPECT_EQ(params.margin(0), 31);
        EXPECT_EQ(params.margin(1), 15);
        EXPECT_EQ(params.colour(BookDisplayParams::TEXT_COLOUR), 0u);
    }
}

TEST_F(OptionsSheetRun, ALeftChooserChangesNoColourButTheLookIsReadAgain)
{
    // An empty answer stands for a chooser closed without a choice.
    kit.answer_colour(std::nullopt);
    kit.then([&] {
        int before = host.relayouts;
        kit.press(1057);
        EXPECT_EQ(params.colour(BookDisplayParams::BACKGROUND_COLOUR), 0xFFFFFFu);
        // The page applies the look again even without a new colour, so a layout is expected here
        // too.
        EXPECT_GT(host.relayouts, before);
        kit.press(IDOK);
    });
    EXPECT_TRUE(sheet.run(nullptr, params, OptionsSheet::PAGE_READING));
    ASSERT_EQ(kit.colour_requests.size(), 1u);
    // The chooser was opened once and was given the current background, white, as its starting
    // colour.
    EXPECT_EQ(kit.colour_requests[0], 0xFFFFFFu);
}

} // namespace
} // namespace quil
