// The Options sheet and its four pages.
#include "shell/options_sheet.h"

#include "bookfile/display_params.h"
#include "core/text/text_boundary.h"
#include "resources/dialog_templates.h"
#include "resources/string_ids.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/ui_helpers.h"
#include "shell/update_schedule.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quil {

using platform::SheetPage;

namespace {

// Builds the Options sheet and moves values between its controls and the stored settings. The
// General, eNews and Connections pages read ReaderSettings in on_init and write it back in apply.
// The Reading page instead edits the caller's BookDisplayParams live: one snapshot holds the
// values found at the start, another follows the controls, and cancelling puts the first one back.
// The free mapping functions turn stored numbers into combo box positions and back, so each pair
// has to stay in step with the order in which the entries are added.
constexpr uint32_t PAGE_ICON = 1093;
constexpr uint32_t ICON_OPTIONS = 209;
constexpr uint32_t ICON_CONNECTIONS = 205;
constexpr int32_t PAGE_ICON_SIZE = 32;

// ---- General page controls ----
constexpr uint32_t GENERAL_ON_START = 1001;
constexpr uint32_t GENERAL_AUTO_UPDATE = 1123;
// Control ids are unique only within one page: 1056 is also a colour button on the Reading page
// and a day box on the eNews page. Look an id up only in its own page's window.
constexpr uint32_t GENERAL_TRAY_BLINK = 1056;
constexpr uint32_t GENERAL_AUTO_SIGN_IN = 1078;
constexpr uint32_t GENERAL_ASK_BEFORE_DELETE = 1079;

// ---- Reading page controls ----
constexpr uint32_t READING_FONT_GROUP = 1107;
constexpr uint32_t READING_SIZE = 1039;
constexpr uint32_t READING_FAMILY = 1017;
constexpr uint32_t READING_CLEARTYPE = 1059;
constexpr uint32_t READING_UNDERLINE = 1054;
constexpr uint32_t READING_TEXT_COLOUR = 1055;
constexpr uint32_t READING_BACKGROUND_COLOUR = 1057;
constexpr uint32_t READING_HIGHLIGHT_COLOUR = 1056;
constexpr uint32_t READING_MARK_COLOUR = 1058;
constexpr uint32_t READING_MARGINS = 1061;
constexpr uint32_t READING_LINE_SPACING = 1020;
constexpr uint32_t READING_JUSTIFY = 1060;
constexpr uint32_t TBM_SETTICFREQ = 0x0414;

// ---- eNews page controls ----
constexpr uint32_t NEWS_PERIOD = 1046;
constexpr uint32_t NEWS_TIME = 1047;
// The day boxes by bit: Sunday first.
constexpr std::array<uint32_t, 7> NEWS_DAY_BOXES {1058, 1052, 1053, 1054, 1055, 1056, 1057};

// ---- Connections page controls ----
constexpr uint32_t RADIO_NONE = 1004;
constexpr uint32_t RADIO_AUTO = 1005;
constexpr uint32_t RADIO_CUSTOM = 1006;
constexpr uint32_t PROXY_ADDRESS = 1032;
constexpr uint32_t PROXY_PORT = 1031;
constexpr uint32_t PROXY_USERNAME = 1025;
constexpr uint32_t PROXY_PASSWORD = 1030;
// The largest number a 16-bit port can hold.
constexpr int32_t MAX_PORT = 65535;
// The controls that enable_fields switches on and off together; a new proxy field has to be listed
// here to follow the radio buttons.
constexpr std::array<uint32_t, 4> PROXY_FIELDS {
    PROXY_ADDRESS, PROXY_PORT, PROXY_USERNAME, PROXY_PASSWORD};

// The entry of a combo box whose text equals the text; -1 when none.
int32_t find_entry(WindowHandle page, uint32_t id, const String& text)
{
    std::vector<std::u16string> entries
        = platform::control_entries(platform::get_dlg_item(page, id));
    std::u16string wanted = utf16_of(text);
    // The whole entry must match, including case, and the first match wins.
    auto it = std::find(entries.begin(), entries.end(), wanted);
    return it == entries.end() ? -1 : int32_t(it - entries.begin());
}

// Entry i takes the string first_string + i, so the string ids must be consecutive and in the
// order of the selection indexes.
void add_entries(WindowHandle page, uint32_t id, uint32_t first_string, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        (void)combo_add_res(page, id, first_string + uint32_t(i));
}

} // namespace

// ---- the mappings ----

int32_t on_start_selection(int32_t stored)
{
    // Anything outside 0 to ON_START_LAST falls back to the first entry, so a damaged setting
    // still selects something.
    return stored >= 0 && stored <= ON_START_LAST ? stored : 0;
}

// Maps a margin d to one of seven entries, given the default margin m. Entry 0 is no margin,
// entries 1 to 5 are steps of a third of m, and entry 6 takes everything wider. A margin between
// two steps goes to the larger one: with m = 30 the steps end at 10, 20, 30, 40 and 50, so 20
// gives 2, 21 gives 3 and 51 gives 6.
int32_t margin_selection(int32_t d, int32_t m)
{
    if (d <= 0)
        return 0;
    for (int32_t i = 1; i <= 5; ++i)
        if (d <= i * m / 3)
            return i;
    return 6;
}

// The inverse of margin_selection for the same m. With m = 30, entry 2 gives 20, entry 3 gives the
// default 30 and entry 6 gives 60, and each of these maps back to its own entry. A negative index
// counts as no margin.
int32_t margin_of_selection(int32_t index, int32_t m)
{
    if (index <= 0)
        return 0;
    if (index >= 6)
        return 2 * m;
    // Multiplying before dividing keeps the thirds accurate: with m = 20, entry 2 gives 40 / 3 =
    // 13, whereas 2 * (20 / 3) would give 12.
    return index * m / 3;
}

// Stored spacings are not consecutive: 6 sits at entry 5 and 8 at entry 6. A value with no entry,
// such as 5 or 7, selects entry 0. The cases must mirror the table in line_spacing_of_selection.
int32_t line_spacing_selection(int32_t stored)
{
    switch (stored) {
    case 1:
    case 2:
    case 3:
    case 4:
        return stored;
    case 6:
        return 5;
    case 8:
        return 6;
    default:
        return 0;
    }
}

int32_t line_spacing_of_selection(int32_t index)
{
    constexpr std::array<int32_t, LINE_SPACING_ENTRIES> SPACINGS {0, 1, 2, 3, 4, 6, 8};
    // The range check also covers -1, the index of an empty selection, which gives spacing 0.
    return index >= 0 && index < LINE_SPACING_ENTRIES ? SPACINGS[size_t(index)] : 0;
}

// Only an exact set of days counts as a named period; adding or removing a single day makes it
// custom. The results 0, 1 and 2 are the same positions that NewsPage::on_command turns back into
// days.
int32_t periodicity_of_days(uint32_t days)
{
    switch (days) {
    case DAYS_EVERY_DAY:
        return 0;
    case DAYS_WEEK_DAYS:
        return 1;
    case DAYS_WEEKENDS:
        return 2;
    default:
        return PERIOD_CUSTOM;
    }
}

// Takes minutes since midnight and pads both parts to two digits: 570 gives 9 and 30, so "09:30".
// A value below 0 or above 1440 gives an empty text, which leaves the time box blank.
String format_clock_time(int32_t minutes)
{
    if (minutes < 0 || minutes > 1440)
        return string_of(u"");
    std::u16string text;
    auto two = [&](int32_t v) {
        // The tens digit, then the units digit: 9 gives 0 and 9.
        text.push_back(char16_t(u'0' + v / 10 % 10));
        text.push_back(char16_t(u'0' + v % 10));
    };
    two(minutes / 60);
    text.push_back(u':');
    two(minutes % 60);
    return string_of(text);
}

// Reads hours and minutes of one or two digits each, so "7:05" gives 7 * 60 + 5 = 425 and "9:5"
// gives 545. Signs, spaces, a missing part, hours above 23 and minutes above 59 are refused. On
// failure the caller's minutes are left as they were.
bool parse_clock_time(const String& text, int32_t& minutes)
{
    std::u16string t = utf16_of(text);
    size_t colon_at = t.find(u':');
    if (colon_at == std::u16string::npos)
        return false;
    auto number = [](std::u16string_view part, int32_t limit, int32_t& out) {
        // Two digits at most also keeps the sum below from overflowing.
        if (part.empty() || part.size() > 2)
            return false;
        int32_t v = 0;
        for (char16_t c : part) {
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        out = v;
        return v <= limit;
    };
    int32_t hours = 0, mins = 0;
    std::u16string_view view(t);
    if (!number(view.substr(0, colon_at), 23, hours)
        || !number(view.substr(colon_at + 1), 59, mins))
        return false;
    minutes = hours * 60 + mins;
    return true;
}

// Copies the display values out of p, so the copy does not change when the preview alters p. Flags
// are held as 0 or 1.
DisplaySnapshot DisplaySnapshot::take(const BookDisplayParams& p)
{
    DisplaySnapshot s;
    s.text_colour = p.colour(BookDisplayParams::TEXT_COLOUR);
    s.background_colour = p.colour(BookDisplayParams::BACKGROUND_COLOUR);
    s.mark_colour = p.colour(BookDisplayParams::MARK_COLOUR);
    s.highlight_colour = p.colour(BookDisplayParams::HIGHLIGHT_COLOUR);
    // The face starts empty and its result is ignored; apply_to skips a face that is still empty.
    s.font_face = string_of(u"");
    (void)p.font_face(s.font_face, false);
    s.text_size = p.text_size();
    s.cleartype = p.cleartype() ? 1 : 0;
    s.underline_links = p.underline_links() ? 1 : 0;
    s.full_justification = p.text_alignment() == TEXT_ALIGN_JUSTIFIED ? 1 : 0;
    s.margin = p.margin(0);
    s.half_margin = p.margin(1);
    s.line_spacing = p.line_spacing();
    return s;
}

// Writes every held value through the setters and calls apply() last, so that it runs with the
// complete set in place. Both the preview and the undo go through here, so a field added to the
// snapshot must be handled in take() and here.
void DisplaySnapshot::apply_to(BookDisplayParams& p) const
{
    p.set_colour(BookDisplayParams::BACKGROUND_COLOUR, background_colour);
    p.set_colour(BookDisplayParams::TEXT_COLOUR, text_colour);
    p.set_colour(BookDisplayParams::HIGHLIGHT_COLOUR, highlight_colour);
    p.set_colour(BookDisplayParams::MARK_COLOUR, mark_colour);
    (void)p.set_text_size(text_size);
    // An empty face means that no font is known or chosen, and the font already in p stays.
    if (!font_face.is_empty())
        p.set_font_face(font_face, false);
    p.set_cleartype(cleartype != 0);
    p.set_text_alignment(full_justification ? TEXT_ALIGN_JUSTIFIED : TEXT_ALIGN_LEFT);
    // The full margin comes first and the half margin second, matching margin(0) and margin(1) in
    // take().
    const int32_t pair[2] = {margin, half_margin};
    p.set_layout_pair(pair);
    p.set_underline_links(underline_links != 0);
    p.set_line_spacing(line_spacing);
    p.apply();
}

// ---- General ----

GeneralPage::GeneralPage()
    : SheetPage(STR_GENERAL_5329, dialog_template(DIALOG_GENERAL_OPTIONS))
{
}

// Fills the controls from the settings. A check box whose setting is missing starts checked.
void GeneralPage::on_init()
{
    WindowHandle page = window();
    set_item_icon_res(page, PAGE_ICON, ICON_OPTIONS, PAGE_ICON_SIZE);
    set_item_text(
        page, GENERAL_AUTO_UPDATE, string_of(u"Check automatically for Quil Reader update"));
    set_item_text(
        page, GENERAL_AUTO_SIGN_IN, string_of(u"Sign in automatically to my online account"));
    set_item_text(
        page, GENERAL_ASK_BEFORE_DELETE, string_of(u"Ask before deleting files in Library"));
    // The position of an entry is the number stored for the setting, so reordering these changes
    // the meaning of values already saved.
    for (uint32_t id : {STR_LIBRARY, STR_EBOOKSTORE, STR_LAST_BOOK})
        (void)combo_add_res(page, GENERAL_ON_START, id);
    int32_t on_start = 0;
    (void)ReaderSettings::get_int(SECTION_GENERAL, KEY_ON_START, on_start);
    combo_select(page, GENERAL_ON_START, on_start_selection(on_start));
    set_item_check(page, GENERAL_TRAY_BLINK,
        ReaderSettings::bool_or(SECTION_GENERAL, KEY_SHOW_SYS_TRAY_ICON, true));
    set_item_check(
        page, GENERAL_AUTO_UPDATE, ReaderSettings::bool_or(SECTION_GENERAL, KEY_AUTO_UPDATE, true));
    set_item_check(
        page, GENERAL_AUTO_SIGN_IN, ReaderSettings::bool_or(SECTION_LOGON, KEY_AUTO_SIGN_IN, true));
    set_item_check(page, GENERAL_ASK_BEFORE_DELETE,
        ReaderSettings::bool_or(SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, true));
}

bool GeneralPage::apply()
{
    WindowHandle page = window();
    // No selection stores -1, which reads back as the library.
    ReaderSettings::set_int(SECTION_GENERAL, KEY_ON_START, combo_selection(page, GENERAL_ON_START));
    ReaderSettings::set_bool(
        SECTION_GENERAL, KEY_SHOW_SYS_TRAY_ICON, is_item_checked(page, GENERAL_TRAY_BLINK));
    ReaderSettings::set_bool(
        SECTION_GENERAL, KEY_AUTO_UPDATE, is_item_checked(page, GENERAL_AUTO_UPDATE));
    ReaderSettings::set_bool(
        SECTION_LOGON, KEY_AUTO_SIGN_IN, is_item_checked(page, GENERAL_AUTO_SIGN_IN));
    ReaderSettings::set_bool(
        SECTION_LIBRARY, KEY_ASK_BEFORE_DELETE, is_item_checked(page, GENERAL_ASK_BEFORE_DELETE));
    return true;
}

// ---- Reading ----

ReadingPage::ReadingPage(BookDisplayParams& params)
    : SheetPage(STR_READING, dialog_template(DIALOG_READING_OPTIONS))
    , m_params(params)
{
}

// Takes the snapshot before any control is set up, so that restore() has the values from before
// the first preview. The controls are then filled from the working copy.
void ReadingPage::on_init()
{
    WindowHandle page = window();
    m_saved = DisplaySnapshot::take(m_params);
    m_working = m_saved;
    m_initialised = true;

    // The upper end is raised to at least the lower one, so the slider's range cannot be inverted.
    int32_t low = m_params.smallest_size(), high = std::max(low, m_params.largest_size());
    // The trackbar takes its range packed into one value, minimum in the low word and maximum in
    // the high word; the 1 asks for a redraw.
    send_dlg_item_message(page, READING_SIZE, platform::TBM_SETRANGE, 1,
        intptr_t(platform::make_wparam(uint32_t(low), uint32_t(high))));
    // At least 1, so a size step of 0 or less never becomes the tick spacing.
    send_dlg_item_message(
        page, READING_SIZE, TBM_SETTICFREQ, uintptr_t(std::max(1, m_params.size_step())), 0);
    send_dlg_item_message(page, READING_SIZE, platform::TBM_SETPOS, 1, m_working.text_size);

    for (const std::u16string& family : platform::kit_font_families())
        (void)combo_add(page, READING_FAMILY, string_of(family));
    combo_select(page, READING_FAMILY, find_entry(page, READING_FAMILY, m_working.font_face));

    set_item_check(page, READING_CLEARTYPE, m_working.cleartype != 0);
    set_item_check(page, READING_JUSTIFY, m_working.full_justification != 0);
    set_item_check(page, READING_UNDERLINE, m_working.underline_links != 0);

    add_entries(page, READING_MARGINS, STR_NONE, MARGIN_ENTRIES);
    add_entries(page, READING_LINE_SPACING, STR_SINGLE, LINE_SPACING_ENTRIES);
    // The default margin passed here must be the one read_controls uses, or an untouched selection
    // would come back as a different margin.
    combo_select(
        page, READING_MARGINS, margin_selection(m_working.margin, m_params.default_margin()));
    combo_select(page, READING_LINE_SPACING, line_spacing_selection(m_working.line_spacing));
    set_item_text(page, READING_FONT_GROUP, string_of(u"Font"));
}

// Rebuilds the working copy from the controls, except for the four colours. These have no control
// to read back; pick_colour writes them straight into the working copy, and they must survive this
// call.
void ReadingPage::read_controls()
{
    WindowHandle page = window();
    m_working.text_size
        = int32_t(send_dlg_item_message(page, READING_SIZE, platform::TBM_GETPOS, 0, 0));
    // Cleared first, so the earlier face is not kept by mistake when the list has no selection.
    m_working.font_face = string_of(u"");
    combo_selected_text(page, READING_FAMILY, m_working.font_face);
    m_working.cleartype = is_item_checked(page, READING_CLEARTYPE) ? 1 : 0;
    m_working.full_justification = is_item_checked(page, READING_JUSTIFY) ? 1 : 0;
    m_working.underline_links = is_item_checked(page, READING_UNDERLINE) ? 1 : 0;
    m_working.line_spacing = line_spacing_of_selection(combo_selection(page, READING_LINE_SPACING));
    // A missing selection is treated as entry 0, no margin.
    m_working.margin = margin_of_selection(
        std::max(0, combo_selection(page, READING_MARGINS)), m_params.default_margin());
    // Halved in whole numbers: a margin of 25 gives 12.
    m_working.half_margin = m_working.margin / 2;
}

// Pushes the current control values into the live display parameters before anything is confirmed;
// restore() is what takes them back.
void ReadingPage::preview()
{
    read_controls();
    m_working.apply_to(m_params);
    platform::repaint_background(window());
}

// The colour changes only when the dialog reports a choice, so cancelling it keeps the old one.
void ReadingPage::pick_colour(uint32_t& colour)
{
    platform::ColorRef c = colour;
    if (choose_colour(window(), c))
        colour = c;
}

bool ReadingPage::apply()
{
    read_controls();
    m_working.apply_to(m_params);
    return true;
}

// Until on_init has run, m_saved holds no values taken from the book, so applying it would
// overwrite good settings. The flag prevents that for a page that was never initialised. Calling
// this twice is harmless, as the same snapshot is written again.
void ReadingPage::restore()
{
    if (m_initialised)
        m_saved.apply_to(m_params);
}

bool ReadingPage::query_cancel()
{
    restore();
    return false;
}

// A colour button opens its dialog and then previews. Other controls preview only on a click, a
// new selection or an edit; further notifications, such as focus changes, return early.
void ReadingPage::on_command(uintptr_t wparam, intptr_t)
{
    uint32_t id = platform::low_word(wparam), code = platform::high_word(wparam);
    switch (id) {
    case READING_TEXT_COLOUR:
        pick_colour(m_working.text_colour);
        break;
    case READING_BACKGROUND_COLOUR:
        pick_colour(m_working.background_colour);
        break;
    case READING_HIGHLIGHT_COLOUR:
        pick_colour(m_working.highlight_colour);
        break;
    case READING_MARK_COLOUR:
        pick_colour(m_working.mark_colour);
        break;
    default:
        if (code != platform::BN_CLICKED && code != platform::CBN_SELCHANGE
            && code != platform::EN_CHANGE)
            return;
    }
    preview();
}

void ReadingPage::on_scroll(uintptr_t wparam, intptr_t)
{
    uint32_t code = platform::low_word(wparam);
    // Previews while the thumb is dragged and once when the movement ends, which also covers moves
    // made with the keyboard.
    if (code == platform::TB_THUMBTRACK || code == platform::TB_ENDTRACK)
        preview();
}

// ---- eNews ----

NewsPage::NewsPage()
    : SheetPage(STR_ENEWS_5331, dialog_template(DIALOG_NEWS_OPTIONS))
{
}

// Packs the boxes into a bit mask, with bit 0 for the first box, Sunday. Sunday and Tuesday
// checked gives 1 + 4 = 5.
uint32_t NewsPage::checked_days()
{
    uint32_t days = 0;
    for (size_t bit = 0; bit < NEWS_DAY_BOXES.size(); ++bit)
        if (is_item_checked(window(), NEWS_DAY_BOXES[bit]))
            days |= 1u << bit;
    return days;
}

// The reverse of checked_days. All seven boxes are set, so days missing from the mask are cleared;
// 5 checks the boxes 1058 and 1053 and clears the rest.
void NewsPage::check_days(uint32_t days)
{
    for (size_t bit = 0; bit < NEWS_DAY_BOXES.size(); ++bit)
        set_item_check(window(), NEWS_DAY_BOXES[bit], (days >> bit) & 1);
}

void NewsPage::on_init()
{
    WindowHandle page = window();
    // Adds 48 half-hour entries, from 00:00 to 23:30, in the form parse_clock_time reads back.
    for (int32_t hour = 0; hour < 24; ++hour) {
        (void)combo_add(page, NEWS_TIME, format_clock_time(hour * 60));
        (void)combo_add(page, NEWS_TIME, format_clock_time(hour * 60 + 30));
    }
    set_item_icon_res(page, PAGE_ICON, ICON_OPTIONS, PAGE_ICON_SIZE);
    // PERIOD_CUSTOM is the last index, so the count is one more.
    add_entries(page, NEWS_PERIOD, STR_EVERY_DAY, PERIOD_CUSTOM + 1);

    int32_t days = 0;
    // When no days are stored, the current schedule's days are used and saved at once, so they
    // remain even if the sheet is cancelled. The time below is handled the same way.
    if (!ReaderSettings::get_int(SECTION_ENEWS, KEY_UPDATE_DAYS, days)) {
        days = int32_t(update_days());
        ReaderSettings::set_int(SECTION_ENEWS, KEY_UPDATE_DAYS, days);
    }
    check_days(uint32_t(days));
    combo_select(page, NEWS_PERIOD, periodicity_of_days(uint32_t(days)));

    int32_t minutes = -1;
    if (!ReaderSettings::get_int(SECTION_ENEWS, KEY_UDPDATE_TIME, minutes)) {
        minutes = update_time();
        ReaderSettings::set_int(SECTION_ENEWS, KEY_UDPDATE_TIME, minutes);
    }
    // Set as text and not as a selection, so a time between the half hours, such as 07:10, can be
    // shown as well.
    set_item_text(page, NEWS_TIME, format_clock_time(minutes));
}

// Keeps the period list and the day boxes in step. Choosing a named period checks its days, while
// choosing the custom entry leaves the boxes alone as a starting point.
void NewsPage::on_command(uintptr_t wparam, intptr_t)
{
    uint32_t id = platform::low_word(wparam), code = platform::high_word(wparam);
    if (id == NEWS_PERIOD && code == platform::CBN_SELCHANGE) {
        switch (combo_selection(window(), NEWS_PERIOD)) {
        case 0:
            check_days(DAYS_EVERY_DAY);
            break;
        case 1:
            check_days(DAYS_WEEK_DAYS);
            break;
        case 2:
            check_days(DAYS_WEEKENDS);
            break;
        default:
            break;
        }
        return;
    }
    // A click on any day box selects the custom period, even if the resulting days happen to equal
    // a named one; on_init finds the matching name the next time.
    if (code == platform::BN_CLICKED
        && std::find(NEWS_DAY_BOXES.begin(), NEWS_DAY_BOXES.end(), id) != NEWS_DAY_BOXES.end())
        combo_select(window(), NEWS_PERIOD, PERIOD_CUSTOM);
}

// The day boxes decide what is stored; the period list is not saved, because it can be worked out
// from them.
bool NewsPage::apply()
{
    uint32_t days = checked_days();
    ReaderSettings::set_int(SECTION_ENEWS, KEY_UPDATE_DAYS, int32_t(days));
    String text;
    get_item_text(window(), NEWS_TIME, text);
    int32_t minutes = -1;
    // A time that cannot be read leaves the stored one untouched, and the schedule is then given
    // -1 cast to unsigned in place of a time.
    if (parse_clock_time(text, minutes))
        ReaderSettings::set_int(SECTION_ENEWS, KEY_UDPDATE_TIME, minutes);
    else
        minutes = -1;
    (void)set_update_schedule(days, uint32_t(minutes));
    return true;
}

// ---- Connections ----

ConnectionsPage::ConnectionsPage()
    : SheetPage(STR_CONNECTIONS, dialog_template(DIALOG_CONNECTION_OPTIONS))
{
}

// The focus moves to the address only when the fields are switched on, since a disabled control
// cannot take input.
void ConnectionsPage::enable_fields(bool enable)
{
    for (uint32_t id : PROXY_FIELDS)
        enable_item(window(), id, enable);
    if (enable)
        focus_item(window(), PROXY_ADDRESS);
}

void ConnectionsPage::on_init()
{
    WindowHandle page = window();
    set_item_icon_res(page, PAGE_ICON, ICON_CONNECTIONS, PAGE_ICON_SIZE);
    String colon = string_of(u":");
    set_item_text_res(page, 1103, STR_ADDRESS, &colon);
    set_item_text_res(page, 1104, STR_PORT, &colon);
    set_item_text_res(page, 1105, STR_PROXY_USERNAME_OPTIONAL, &colon);
    set_item_text_res(page, 1106, STR_PROXY_PASSWORD_OPTIONAL, &colon);

    String action;
    // A missing action becomes automatic and is saved at once, before the user confirms anything.
    if (!ReaderSettings::get_string(SECTION_PROXY, KEY_ACTION, action)) {
        action = string_of(PROXY_ACTION_AUTO);
        ReaderSettings::set_string(SECTION_PROXY, KEY_ACTION, action);
    }
    String user(u""), password(u""), address(u"");
    int32_t port = 0;
    (void)ReaderSettings::get_string(SECTION_PROXY, KEY_USERNAME, user);
    (void)ReaderSettings::get_string(SECTION_PROXY, KEY_PASSWORD, password);
    // The password is stored in protected form, so it is converted back before it goes into its
    // box; apply() protects it again.
    unprotect_secret(password);
    (void)ReaderSettings::get_string(SECTION_PROXY, KEY_ADDRESS, address);
    (void)ReaderSettings::get_int(SECTION_PROXY, KEY_PORT, port);
    set_item_text(page, PROXY_USERNAME, user);
    set_item_text(page, PROXY_PASSWORD, password);
    set_item_text(page, PROXY_ADDRESS, address);
    set_item_number(page, PROXY_PORT, port);

    bool custom = action.equals_text_nocase(PROXY_ACTION_CUSTOM);
    if (action.equals_text_nocase(PROXY_ACTION_NONE))
        set_item_check(page, RADIO_NONE, true);
    else if (action.equals_text_nocase(PROXY_ACTION_AUTO))
        set_item_check(page, RADIO_AUTO, true);
    else if (custom)
        set_item_check(page, RADIO_CUSTOM, true);
    // The stored proxy values are shown even when the fields are disabled, so switching to custom
    // brings them back.
    enable_fields(custom);
}

void ConnectionsPage::on_command(uintptr_t wparam, intptr_t)
{
    uint32_t id = platform::low_word(wparam);
    if (platform::high_word(wparam) != platform::BN_CLICKED)
        return;
    if (id == RADIO_NONE || id == RADIO_AUTO)
        enable_fields(false);
    else if (id == RADIO_CUSTOM)
        enable_fields(true);
}

// The proxy fields are saved only for the custom choice. With the other two, the values stored
// earlier stay as they were and only the action changes.
bool ConnectionsPage::apply()
{
    WindowHandle page = window();
    String action(u"");
    if (is_item_checked(page, RADIO_NONE))
        action = string_of(PROXY_ACTION_NONE);
    else if (is_item_checked(page, RADIO_AUTO))
        action = string_of(PROXY_ACTION_AUTO);
    else if (is_item_checked(page, RADIO_CUSTOM))
        action = string_of(PROXY_ACTION_CUSTOM);
    if (action.equals(string_of(PROXY_ACTION_CUSTOM), false, true)) {
        String address(u""), port_text(u""), user(u""), password(u"");
        get_item_text(page, PROXY_ADDRESS, address);
        get_item_text(page, PROXY_PORT, port_text);
        get_item_text(page, PROXY_USERNAME, user);
        get_item_text(page, PROXY_PASSWORD, password);
        int32_t port = 0;
        // Reads the leading digits and stops at the first other character: "8080x" gives 8080, and
        // an empty box gives 0.
        for (char16_t c : utf16_of(port_text)) {
            if (c < u'0' || c > u'9')
                break;
            port = port * 10 + (c - u'0');
            // Checked after every digit, so a long number is cut off before it can overflow. For
            // "70000" the value passes 7000, reaches 70000 and becomes 0.
            if (port > MAX_PORT) {
                port = 0;
                break;
            }
        }
        // Must come before the password is stored, because on_init expects the protected form.
        protect_secret(password);
        ReaderSettings::set_string(SECTION_PROXY, KEY_ADDRESS, address);
        ReaderSettings::set_int(SECTION_PROXY, KEY_PORT, port);
        ReaderSettings::set_string(SECTION_PROXY, KEY_USERNAME, user);
        ReaderSettings::set_string(SECTION_PROXY, KEY_PASSWORD, password);
    }
    ReaderSettings::set_string(SECTION_PROXY, KEY_ACTION, action);
    return true;
}

// ---- the sheet ----

bool OptionsSheet::run(WindowHandle owner, BookDisplayParams& params, uint32_t start_page)
{
    // The sheet is handed pointers to these pages, so they are declared before it and live until
    // after it is destroyed.
    GeneralPage general;
    ReadingPage reading(params);
    NewsPage news;
    ConnectionsPage connections;
    platform::PageSheet sheet(STR_QUILLSTONE_READER, 0, false, resource_text);
    // The order of these calls gives each page its index, which start_page and PAGE_CONNECTIONS
    // rely on.
    sheet.add_page(&general);
    sheet.add_page(&reading);
    sheet.add_page(&news);
    sheet.add_page(&connections);
    // A start page past the end opens the last page, Connections.
    bool ok = sheet.run(owner, std::min(start_page, PAGE_CONNECTIONS));
    if (ok)
        params.apply();
    else
        // Cancel on any page undoes the Reading page's preview.
        reading.restore();
    return ok;
}

} // namespace quil
