// The Options sheet: the program's preferences in four pages, General,
// Reading, eNews and Connections. Each page shows values of the settings
// file, of the news schedule in the registry or of the reader view's
// display parameters, and writes them back when the user presses OK; the
// Reading page also applies every change to the open book at once and
// puts the old look back on Cancel.
//
// The main frame runs it from its Options command (saving the window layout
// before, the settings file after). The mappings between stored values and
// the pages' lists are free functions, so tests check them without a
// sheet.
//
// Typical use:
//     OptionsSheet sheet;
//     if (sheet.run(main_window, display_params, 0)) ... refresh the views ...
//
// User-interface thread; the sheet and its pages live while run runs.
#pragma once

#include "core/text/string.h"
#include "platform/ui/kit/modal_dialog.h"

#include <cstdint>

namespace quil {

class BookDisplayParams;

// ---- the pages' mappings ----

// "OnStart": 0 Library, 1 eBookstore, 2 Last Book; any other value reads as 0.
inline constexpr int32_t ON_START_LAST = 2;
int32_t on_start_selection(int32_t stored);

// The margins list (None to Extra large) from a margin d and the default
// margin m, and back; integer division throughout.
inline constexpr int32_t MARGIN_ENTRIES = 7;
int32_t margin_selection(int32_t margin, int32_t default_margin);
int32_t margin_of_selection(int32_t index, int32_t default_margin);
// The line-spacing list (Single to Triple) from the stored extra quarter
// lines, and back.
inline constexpr int32_t LINE_SPACING_ENTRIES = 7;
int32_t line_spacing_selection(int32_t stored);
int32_t line_spacing_of_selection(int32_t index);

// Day bits of the news schedule: bit 0 Sunday to bit 6 Saturday.
inline constexpr uint32_t DAYS_EVERY_DAY = 127;
inline constexpr uint32_t DAYS_WEEK_DAYS = 62;
inline constexpr uint32_t DAYS_WEEKENDS = 65;
// The periodicity list: 0 every day, 1 every week day, 2 on weekends, 3 custom.
inline constexpr int32_t PERIOD_CUSTOM = 3;
int32_t periodicity_of_days(uint32_t days);

// Minutes after midnight as "HH:MM" for values up to 1440; empty otherwise.
String format_clock_time(int32_t minutes);
// Hours 0 to 23 (one or two digits), ":", minutes 0 to 59 (one or two
// digits); false for anything else.
bool parse_clock_time(const String& text, int32_t& minutes);

// The look of the book that the Reading page edits.
struct DisplaySnapshot {
    uint32_t text_colour = 0;
    uint32_t background_colour = 0;
    uint32_t mark_colour = 0;
    uint32_t highlight_colour = 0;
    String font_face;
    int32_t text_size = 0;
    uint8_t cleartype = 0;
    uint8_t underline_links = 0;
    uint8_t full_justification = 0;
    int32_t margin = 0;
    int32_t half_margin = 0;
    int32_t line_spacing = 0;

    static DisplaySnapshot take(const BookDisplayParams& params);
    // Sets the parameters and applies them (the book is laid out again).
    void apply_to(BookDisplayParams& params) const;
};

// ---- the pages ----

class GeneralPage : public platform::SheetPage {
public:
    GeneralPage();
    void on_init() override;
    bool apply() override;
};

class ReadingPage : public platform::SheetPage {
public:
    explicit ReadingPage(BookDisplayParams& params);
    void on_init() override;
    bool apply() override;
    // Puts the look the page found back.
    bool query_cancel() override;
    void on_command(uintptr_t wparam, intptr_t lparam) override;
    void on_scroll(uintptr_t wparam, intptr_t lparam) override;

    const DisplaySnapshot& working() const { return m_working; }
    const DisplaySnapshot& saved() const { return m_saved; }
    // Whether the page was shown (and so may have changed the look).
    bool initialised() const { return m_initialised; }
    // Puts the saved look back (Cancel, whichever page is active).
    void restore();

private:
    void read_controls();
    void preview();
    void pick_colour(uint32_t& colour);

    BookDisplayParams& m_params;
    DisplaySnapshot m_saved;
    DisplaySnapshot m_working;
    bool m_initialised = false;
};

class NewsPage : public platform::SheetPage {
public:
    NewsPage();
    void on_init() override;
    bool apply() override;
    void on_command(uintptr_t wparam, intptr_t lparam) override;

private:
    uint32_t checked_days();
    void check_days(uint32_t days);
};

class ConnectionsPage : public platform::SheetPage {
public:
    ConnectionsPage();
    void on_init() override;
    bool apply() override;
    void on_command(uintptr_t wparam, intptr_t lparam) override;

private:
    void enable_fields(bool enable);
};

class OptionsSheet {
public:
    // Page indexes.
    static constexpr uint32_t PAGE_GENERAL = 0;
    static constexpr uint32_t PAGE_READING = 1;
    static constexpr uint32_t PAGE_NEWS = 2;
    static constexpr uint32_t PAGE_CONNECTIONS = 3;

    // True when the user closed the sheet with OK; the display parameters
    // are applied once more then. Pages never shown write nothing.
    bool run(platform::WindowHandle owner, BookDisplayParams& params, uint32_t start_page);
};

} // namespace quil
