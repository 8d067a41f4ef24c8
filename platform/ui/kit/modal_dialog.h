// The bases of the program's dialogs over the native kit: a modal dialog
// bound to a dialog table, the pages of an option sheet with OK and Cancel,
// a Wizard97 sheet whose pages paint their own header and footer bands, and
// the hyperlink dress of a static text. Each binds its object to its window
// (the dialog's user data, or the "PTHIS" property of a page window) and
// routes the window's messages to virtual operations.
//
// The program's resources stand above the kit, so the owner that makes a
// dialog hands it what they hold: the dialog table (null when the program
// has none: the dialog does not open), the lookup of string ids
// (resource_text of core/program) and, for a sheet, what its Help shows.
//
// Typical use:
//   class AddressDialog : public ModalDialog {
//   public:
//       AddressDialog() : ModalDialog(dialog_template(DIALOG_FEED_URL), resource_text) { }
//       void on_init() override { ... }
//   };
//   AddressDialog d; if (d.run(owner)) ...
//
// Dialog and page objects live in the caller's scope while their dialog
// runs; the kit never deletes them. User-interface thread.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/kit/dialog_kit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quil::platform {

// Moves the window (size unchanged) to the middle of the screen, by its client size.
void centre_on_screen(WindowHandle window);

// What a sheet shows when Help is pressed on a page: the page's help topic,
// with the sheet window as owner. None: Help does nothing.
using PageHelp = std::function<void(WindowHandle sheet, const std::u16string& topic)>;

class ModalDialog {
public:
    // texts: the lookup of the table's string ids.
    ModalDialog(const DialogTemplate* dialog, TextLookup texts);
    explicit ModalDialog(const DialogTemplate& dialog, TextLookup texts = {});
    virtual ~ModalDialog() = default;

    // True when the dialog ended with OK (1); false on Cancel or when it could not open.
    virtual bool run(WindowHandle owner);
    virtual void on_init() { }
    // True: the dialog ends with OK.
    virtual bool on_ok() { return true; }
    // True: the command was handled.
    virtual bool on_command(uint32_t id) { return false; }

    WindowHandle window() const { return m_window; }
    WindowHandle owner() const { return m_owner; }

protected:
    WindowHandle m_window = nullptr;
    WindowHandle m_owner = nullptr;
    uint32_t m_template = 0;
    const DialogTemplate* m_dialog = nullptr;
    TextLookup m_texts;

private:
    static intptr_t procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

// A page of an option sheet.
class SheetPage {
public:
    SheetPage(uint32_t title_id, const DialogTemplate* dialog);
    SheetPage(uint32_t title_id, const DialogTemplate& dialog);
    virtual ~SheetPage() = default;

    // False keeps the sheet open (the page's values are not acceptable).
    virtual bool apply() { return true; }
    // True refuses Cancel.
    virtual bool query_cancel() { return false; }
    virtual void on_init() { }
    virtual void on_command(uintptr_t wparam, intptr_t lparam) { }
    virtual void on_draw_item(uintptr_t wparam, intptr_t lparam) { }
    virtual void on_scroll(uintptr_t wparam, intptr_t lparam) { }

    // Gives the control the page's bold font (no redraw).
    void set_item_font(uint32_t id);
    // Centres the page's sheet on the screen.
    void centre_sheet();

    WindowHandle window() const { return m_window; }
    uint32_t title() const { return m_title; }
    const DialogTemplate* dialog() const { return m_dialog; }
    void set_help_topic(const std::u16string& topic) { m_help_topic = topic; }
    const LogFont& title_font() const { return m_title_font; }

    static intptr_t procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);

protected:
    friend class PageSheet;
    uint32_t m_title = 0;
    uint32_t m_template = 0;
    const DialogTemplate* m_dialog = nullptr;
    std::u16string m_help_topic;
    WindowHandle m_window = nullptr;
    LogFont m_title_font;
    // The help of the sheet that runs the page.
    const PageHelp* m_help = nullptr;
};

// The option sheet of SheetPages.
class PageSheet {
public:
    // texts: the lookup of the caption's, the titles' and the tables' string ids.
    PageSheet(uint32_t caption_id, uint32_t icon_id, bool help, TextLookup texts = {},
        PageHelp show_help = {});
    void add_page(SheetPage* page);
    // True when the sheet ended with OK.
    bool run(WindowHandle owner, uint32_t start_page);
    const std::vector<SheetPage*>& pages() const { return m_pages; }

private:
    uint32_t m_caption_id;
    uint32_t m_icon_id;
    bool m_help;
    TextLookup m_texts;
    PageHelp m_show_help;
    std::vector<SheetPage*> m_pages;
};

class PropertySheetDialog;

// A page of a Wizard97 sheet.
class WizardPage {
public:
    WizardPage(const DialogTemplate* dialog, uint32_t header_title, uint32_t header_subtitle);
    WizardPage(const DialogTemplate& dialog, uint32_t header_title, uint32_t header_subtitle);
    virtual ~WizardPage() = default;

    // Next or Finish pressed; true goes on.
    virtual bool on_next() { return true; }
    virtual void on_cancel() { }
    virtual void on_init() { }
    // True shows this page; false skips it.
    virtual bool on_activate() { return true; }
    virtual void on_drop_file(const std::u16string& path) { }
    virtual void on_command(uint32_t id) { }
    // The header band on the top 60 pixels, the footer band on the bottom
    // 30, white between.
    virtual void erase_background(WindowHandle page, DeviceContext& dc);
    // The top 60 (header) or bottom 30 pixels of the client area in the header brush.
    virtual void fill_band(DeviceContext& dc, intptr_t unused, bool header);

    void set_item_font(uint32_t id);
    void set_accent(uint32_t control, ColorRef colour)
    {
        m_accent_control = control;
        m_accent_colour = colour;
    }
    void set_help_topic(const std::u16string& topic) { m_help_topic = topic; }

    WindowHandle window() const { return m_window; }
    PropertySheetDialog* sheet() const { return m_sheet; }
    const DialogTemplate* dialog() const { return m_dialog; }

    static intptr_t procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);

protected:
    friend class PropertySheetDialog;
    WindowHandle m_window = nullptr;
    uint32_t m_header_title = 0;
    uint32_t m_header_subtitle = 0;
    uint32_t m_template = 0;
    const DialogTemplate* m_dialog = nullptr;
    uint32_t m_accent_control = 0;
    ColorRef m_accent_colour = 0;
    LogFont m_page_font;
    std::u16string m_help_topic;
    PropertySheetDialog* m_sheet = nullptr;
};

// The Wizard97 sheet of WizardPages.
class PropertySheetDialog {
public:
    // The control of a wizard page that shows the page's title on the header band.
    static constexpr uint32_t TITLE_CONTROL = 1089;
    static constexpr int32_t HEADER_HEIGHT = 60;
    static constexpr int32_t FOOTER_HEIGHT = 30;

    // texts: the lookup of the caption's, the header texts' and the tables' string ids.
    PropertySheetDialog(
        uint32_t caption_id, uint32_t icon_id, TextLookup texts = {}, PageHelp show_help = {});
    void add_page(WizardPage* page);
    // True unless a page was cancelled (false too when the sheet could not open).
    bool run(WindowHandle owner);

    void press_cancel();
    void press_next();
    // Shows or hides a button of the sheet; a text given with show becomes its text.
    void show_cancel(bool show, const std::u16string& text);
    void show_back(bool show, const std::u16string& text);
    void show_next(bool show, const std::u16string& text);
    void show_finish(bool show, const std::u16string& text);
    void enable_finish(bool enable);
    void focus_cancel();

    void set_caption(const std::u16string& caption) { m_caption = caption; }
    WindowHandle sheet_window() const { return m_sheet_window; }
    bool cancelled() const { return m_cancelled != 0; }
    const Brush& header_brush() const { return m_header_brush; }
    const Brush& footer_brush() const { return m_footer_brush; }
    const LogFont& title_font() const { return m_title_font; }

private:
    friend class WizardPage;
    void show_button(uint32_t id, bool show, const std::u16string& text);

    Brush m_header_brush;
    Brush m_footer_brush;
    LogFont m_title_font;
    std::u16string m_caption;
    uint32_t m_caption_id;
    uint32_t m_icon_id;
    TextLookup m_texts;
    PageHelp m_show_help;
    WindowHandle m_sheet_window = nullptr;
    WindowHandle m_owner = nullptr;
    uint8_t m_cancelled = 0;
    uint8_t m_centred = 0;
    std::vector<WizardPage*> m_pages;
};

// The link look of a static text: dark blue, underlined while the pointer
// is over it, the hand cursor, clicks reported as STN_CLICKED.
class HyperlinkStatic {
public:
    static constexpr uint32_t MAX_PAINTED = 1024; // characters painted
    static bool attach(WindowHandle control, const Brush* background);
    static bool attach_item(WindowHandle dialog, uint32_t id, const Brush* background);

private:
    static intptr_t procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam);
};

} // namespace quil::platform
