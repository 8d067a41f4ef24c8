// The dialog, sheet and wizard bases and the hyperlink control over the native kit.
#include "platform/ui/kit/modal_dialog.h"

#include "platform/gfx/gradient_brush.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_system.h"

#include <algorithm>

namespace quil::platform {

namespace {

// Connects C++ dialog, page and sheet objects to the kit's window procedures. Running one hands
// its address to the kit; the static procedure binds it to the window at WM_INITDIALOG and later
// turns messages into calls such as on_init and on_command. Sheets gather page pointers first and
// describe them to the kit in run, so pages must be added before that and stay alive while the
// sheet is open. A page answers a notification through set_dialog_result, its return value saying
// whether it handled the message. Links keep their state in window properties instead of an
// object.
const char* const PAGE_PROP = "PTHIS";
// Properties of a link control: the procedure it replaced, its two heap-allocated fonts, the mark
// that it is attached and the caller's brush.
const char* const LINK_PROC = "_Hyperlink_Original_Proc_";
const char* const LINK_FONT = "_Hyperlink_Original_Font_";
const char* const LINK_UNDERLINE = "_Hyperlink_Underline_Font_";
const char* const LINK_FROM_STATIC = "_Hyperlink_From_Static_";
const char* const LINK_BACKGROUND = "_Hyperlink_Dlgbackground_";

// The header gradient runs from the first colour to the second; the footer brush takes them in
// reverse.
constexpr ColorRef HEADER_TOP = 0xA99C94;
constexpr ColorRef HEADER_BOTTOM = 0x6C6363;
constexpr ColorRef LINK_COLOUR = 0xC00000;
// A longer dropped path is cut to this length, not refused.
constexpr uint32_t MAX_DROPPED_PATH = 260;

// Built on first use and kept until the program ends, which lets brush_result give out its
// address.
const Brush& white_brush()
{
    static const Brush b = Brush::solid(0xFFFFFF);
    return b;
}

// Colour messages are answered with the brush's address, so pass a brush that outlives the
// message, such as a static or a sheet's member, never a temporary.
intptr_t brush_result(const Brush& b)
{
    return reinterpret_cast<intptr_t>(&b);
}

LogFont make_log_font(const char16_t* face, int32_t height, bool bold)
{
    LogFont f;
    f.face_name = face;
    f.height = height;
    f.weight = bold ? FW_BOLD : FW_NORMAL;
    return f;
}

// A page without a control of this id is left as it is.
void give_font(WindowHandle page, uint32_t id, const LogFont& font)
{
    if (WindowHandle c = get_dlg_item(page, id))
        send_message(c, WM_SETFONT, reinterpret_cast<uintptr_t>(&font), 0);
}

// Does nothing for a null pointer (a page with no sheet) or an empty callback (a sheet given no
// help).
void show_page_help(const PageHelp* help, WindowHandle sheet, const std::u16string& topic)
{
    if (help && *help)
        (*help)(sheet, topic);
}

// The page object a page window was made for: at WM_INITDIALOG it comes
// from the page description's parameter and is kept in the page's "PTHIS"
// property, afterwards read back from there (null once the property is gone).
template <typename Page> Page* bound_page_object(WindowHandle h, uint32_t message, intptr_t lparam)
{
    if (message == WM_INITDIALOG) {
        // lparam is the page description here, not the page object; the object's address is in its
        // param field.
        const auto* spec = reinterpret_cast<const SheetPageSpec*>(lparam);
        (void)set_prop(h, PAGE_PROP, spec->param);
    }
    return reinterpret_cast<Page*>(get_prop(h, PAGE_PROP));
}

} // namespace

void centre_on_screen(WindowHandle window)
{
    IntRect screen = kit_screen_rect();
    // Kit dialogs are centred by their whole rectangle: a 400 by 300 dialog on a 1920 by 1080
    // screen goes to (760, 390).
    if (is_kit_dialog(window)) {
        IntRect r = kit_window_rect(window);
        move_kit_window(
            window, (screen.width() - r.width()) / 2, (screen.height() - r.height()) / 2);
        return;
    }
    // Other windows are placed by their client size but keep their outer size: on a 1920 wide
    // screen, a client width of 800 gives x = 560 even if the frame makes the window 816 wide.
    IntRect client;
    IntRect outer;
    // If either rectangle cannot be read, the window stays where it is.
    if (!get_client_rect(window, client) || !get_window_rect(window, outer))
        return;
    move_window(window, (screen.width() - client.width()) / 2,
        (screen.height() - client.height()) / 2, outer.width(), outer.height(), true);
}

// ---- ModalDialog ----

ModalDialog::ModalDialog(const DialogTemplate* dialog, TextLookup texts)
    : m_template(dialog ? dialog->id : 0)
    , m_dialog(dialog)
    , m_texts(std::move(texts))
{
}

ModalDialog::ModalDialog(const DialogTemplate& dialog, TextLookup texts)
    : ModalDialog(&dialog, std::move(texts))
{
}

// True when the user accepted with OK. A dialog built without a template returns false and shows
// nothing.
bool ModalDialog::run(WindowHandle owner)
{
    m_owner = owner;
    if (!m_dialog)
        return false;
    intptr_t r = dialog_box(*m_dialog, owner, procedure, reinterpret_cast<intptr_t>(this), m_texts);
    // The OK branch of the procedure ends the dialog with 1 and Cancel with 0; any other result
    // counts as not accepted.
    return r == 1;
}

intptr_t ModalDialog::procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = bound_window_object<ModalDialog>(h, message, lparam);
    if (self && message == WM_INITDIALOG) {
        // The handle is stored before on_init, so on_init can already reach the dialog's controls.
        self->m_window = h;
        self->on_init();
        return 0; // no default focus: on_init sets one when it needs one
    }
    // Without a bound object the message is left unhandled, as is everything but commands.
    if (!self || message != WM_COMMAND)
        return 0;
    // The notification code in the high word is dropped: a wparam of 0x000103E8 (code 1, id 1000)
    // reaches on_command as plain 1000.
    uint32_t id = low_word(wparam);
    if (id == IDOK) {
        // When on_ok refuses, the dialog stays open, but the command still counts as handled.
        if (self->on_ok())
            end_dialog(h, 1);
        return 1;
    }
    // Cancel closes at once, without asking the derived class.
    if (id == IDCANCEL) {
        end_dialog(h, 0);
        return 1;
    }
    return self->on_command(id) ? 1 : 0;
}

// ---- SheetPage and PageSheet ----

SheetPage::SheetPage(uint32_t title_id, const DialogTemplate* dialog)
    : m_title(title_id)
    , m_template(dialog ? dialog->id : 0)
    , m_dialog(dialog)
{
}

SheetPage::SheetPage(uint32_t title_id, const DialogTemplate& dialog)
    : SheetPage(title_id, &dialog)
{
}

// Usable from on_init onwards: the window and the title font are set just before it is called.
void SheetPage::set_item_font(uint32_t id)
{
    give_font(m_window, id, m_title_font);
}

// The sheet is the parent of the page window; a page without a parent does nothing.
void SheetPage::centre_sheet()
{
    if (WindowHandle sheet = window_parent(m_window))
        centre_on_screen(sheet);
}

intptr_t SheetPage::procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = bound_page_object<SheetPage>(h, message, lparam);
    if (!self)
        return 0;
    if (message == WM_INITDIALOG) {
        self->m_window = h;
        self->m_title_font = make_log_font(u"Tahoma", 14, true);
        // Centring comes after on_init, so a sheet size changed there is the one measured. It is
        // repeated as each page initialises.
        self->on_init();
        self->centre_sheet();
        return 1;
    }
    switch (message) {
    case WM_DESTROY:
        // Unbinds the object: a later message to this window finds null and returns 0 at the top.
        remove_prop(h, PAGE_PROP);
        return 0;
    case WM_ERASEBKGND: {
        // White, as on the systems from XP on (the only ones this stands in for).
        auto* dc = reinterpret_cast<DeviceContext*>(wparam);
        IntRect r = kit_window_rect(h);
        // The fill uses the page's own coordinates, so just the size of the window rectangle
        // matters, not its position.
        dc->fill_rect({0, 0, r.width(), r.height()}, white_brush());
        return 1;
    }
    case WM_DRAWITEM:
        self->on_draw_item(wparam, lparam);
        return 0;
    case WM_COMMAND:
        // The whole wparam is passed on, so a page can tell notification codes apart by the high
        // word.
        self->on_command(wparam, lparam);
        return 0;
    case WM_HSCROLL:
        self->on_scroll(wparam, lparam);
        return 0;
    // Controls get the same white as the erased page, so no differently coloured boxes show around
    // them.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        return brush_result(white_brush());
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<const NotifyHeader*>(lparam);
        switch (nm->code) {
        case PSN_APPLY:
            // A refused apply is reported as PSNRET_INVALID, which keeps the sheet open; the 1
            // returned below just says the notification was handled.
            if (!self->apply())
                set_dialog_result(h, PSNRET_INVALID);
            return 1;
        case PSN_QUERYCANCEL:
            // In the property sheet protocol a nonzero result here stops the cancel, so
            // query_cancel returns true to keep the sheet open.
            if (self->query_cancel())
                set_dialog_result(h, 1);
            return 1;
        case PSN_HELP:
            show_page_help(self->m_help, window_parent(h), self->m_help_topic);
            return 1;
        case PSN_SETACTIVE:
        case PSN_RESET:
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

PageSheet::PageSheet(
    uint32_t caption_id, uint32_t icon_id, bool help, TextLookup texts, PageHelp show_help)
    : m_caption_id(caption_id)
    , m_icon_id(icon_id)
    , m_help(help)
    , m_texts(std::move(texts))
    , m_show_help(std::move(show_help))
{
}

// Keeps the bare pointer; pages appear in the order they are added.
void PageSheet::add_page(SheetPage* page)
{
    m_pages.push_back(page);
}

// Builds a fresh description from the page list on each call. Zero and negative results of
// property_sheet both give false.
bool PageSheet::run(WindowHandle owner, uint32_t start_page)
{
    SheetSpec spec;
    spec.flags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | (m_help ? PSH_HASHELP : 0);
    spec.owner = owner;
    spec.caption = lookup_text(m_texts, m_caption_id);
    spec.icon_id = m_icon_id;
    spec.start_page = start_page;
    spec.texts = m_texts;
    for (SheetPage* page : m_pages) {
        // Points into this sheet object, so the sheet must outlive any help request from its
        // pages.
        page->m_help = &m_show_help;
        SheetPageSpec p;
        p.flags = PSP_USETITLE | (m_help ? PSP_HASHELP : 0);
        p.dialog = page->dialog();
        p.proc = SheetPage::procedure;
        p.title = lookup_text(m_texts, page->title());
        // Comes back at WM_INITDIALOG, where bound_page_object turns it into a SheetPage pointer
        // again.
        p.param = reinterpret_cast<intptr_t>(page);
        spec.pages.push_back(std::move(p));
    }
    return property_sheet(spec) > 0;
}

// ---- WizardPage ----

WizardPage::WizardPage(
    const DialogTemplate* dialog, uint32_t header_title, uint32_t header_subtitle)
    : m_header_title(header_title)
    , m_header_subtitle(header_subtitle)
    , m_template(dialog ? dialog->id : 0)
    , m_dialog(dialog)
{
}

WizardPage::WizardPage(
    const DialogTemplate& dialog, uint32_t header_title, uint32_t header_subtitle)
    : WizardPage(&dialog, header_title, header_subtitle)
{
}

// The page font is made at WM_INITDIALOG just before on_init, so call this from there or later.
void WizardPage::set_item_font(uint32_t id)
{
    give_font(m_window, id, m_page_font);
}

void WizardPage::erase_background(WindowHandle page, DeviceContext& dc)
{
    IntRect r = kit_window_rect(page);
    int32_t w = r.width(), h = r.height();
    // The clamps keep the three areas from overlapping on a short page. If the bands were 60 and
    // 40 high and the page 80, header would be 60 and footer_top max(60, 40) = 60: no white
    // middle, and 20 rows of footer.
    int32_t header = std::min(PropertySheetDialog::HEADER_HEIGHT, h);
    int32_t footer_top = std::max(header, h - PropertySheetDialog::FOOTER_HEIGHT);
    IntPoint saved = dc.brush_origin();
    if (m_sheet) {
        // A gradient brush is laid out from the brush origin, so the origin moves to the top of
        // each band; otherwise the footer's gradient would start at the wrong row.
        dc.set_brush_origin(0, 0);
        dc.fill_rect({0, 0, w, header}, m_sheet->m_header_brush);
        dc.set_brush_origin(0, footer_top);
        dc.fill_rect({0, footer_top, w, h}, m_sheet->m_footer_brush);
    }
    // The caller's origin is put back, since the device context is used after this call.
    dc.set_brush_origin(saved.x, saved.y);
    dc.fill_rect({0, header, w, footer_top}, white_brush());
}

// Needs a sheet and a page window, so it paints nothing before the page belongs to a running
// sheet.
void WizardPage::fill_band(DeviceContext& dc, intptr_t, bool header)
{
    if (!m_sheet)
        return;
    IntRect r = kit_window_rect(m_window);
    int32_t w = r.width(), h = r.height();
    IntRect band = header ? IntRect {0, 0, w, PropertySheetDialog::HEADER_HEIGHT}
                          : IntRect {0, h - PropertySheetDialog::FOOTER_HEIGHT, w, h};
    IntPoint saved = dc.brush_origin();
    dc.set_brush_origin(0, band.top);
    dc.fill_rect(band, m_sheet->m_header_brush);
    dc.set_brush_origin(saved.x, saved.y);
}

intptr_t WizardPage::procedure(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = bound_page_object<WizardPage>(h, message, lparam);
    if (!self)
        return 0;
    if (message == WM_INITDIALOG) {
        self->m_window = h;
        PropertySheetDialog* sheet = self->m_sheet;
        if (sheet) {
            give_font(h, PropertySheetDialog::TITLE_CONTROL, sheet->m_title_font);
            // The sheet's handle becomes known here; the sheet's press, show, enable and focus
            // calls depend on it, so pages can use them from on_init onwards.
            sheet->m_sheet_window = window_parent(h);
            // The first page to initialise centres the sheet; later pages leave it where the user
            // may have moved it.
            if (!sheet->m_centred) {
                centre_on_screen(sheet->m_sheet_window);
                sheet->m_centred = 1;
            }
        }
        self->m_page_font = make_log_font(u"Tahoma", 14, true);
        self->on_init();
        return 1;
    }
    switch (message) {
    case WM_DESTROY:
        remove_prop(h, PAGE_PROP);
        return 0;
    case WM_ERASEBKGND:
        self->erase_background(h, *reinterpret_cast<DeviceContext*>(wparam));
        return 1;
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<const NotifyHeader*>(lparam);
        switch (nm->code) {
        case PSN_WIZNEXT:
        case PSN_WIZFINISH:
            // Refusal has a different value for each button: -1 holds the current page on Next,
            // and a nonzero result stops Finish from closing the wizard.
            if (!self->on_next())
                set_dialog_result(h, nm->code == PSN_WIZNEXT ? -1 : 1);
            return 1;
        case PSN_SETACTIVE:
            // A result of -1 makes the wizard pass over this page, moving on in the direction the
            // user was going.
            if (!self->on_activate())
                set_dialog_result(h, -1);
            return 1;
        case PSN_RESET:
            self->on_cancel();
            // run reads this flag after the sheet closes; it is what turns a cancelled wizard into
            // false.
            if (self->m_sheet)
                self->m_sheet->m_cancelled = 1;
            return 1;
        case PSN_HELP:
            show_page_help(self->m_sheet ? &self->m_sheet->m_show_help : nullptr, window_parent(h),
                self->m_help_topic);
            return 1;
        case PSN_KILLACTIVE:
            return 1;
        default:
            return 0;
        }
    }
    case WM_COMMAND:
        self->on_command(low_word(wparam));
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
        auto* dc = reinterpret_cast<DeviceContext*>(wparam);
        auto control = reinterpret_cast<WindowHandle>(lparam);
        // For the dialog's own background lparam is no control, so the id is set to 0, which
        // matches neither test that needs a control.
        uint32_t id = message == WM_CTLCOLORDLG ? 0 : get_dlg_ctrl_id(control);
        if (id == PropertySheetDialog::TITLE_CONTROL && self->m_sheet) {
            // The title sits on the header band: the band's brush from the page's top.
            dc->set_text_colour(0xFFFFFF);
            dc->set_bk_mode(TRANSPARENT);
            // The origin is in the control's coordinates: for a title 12 pixels down the page it
            // is -12, so the title's first row shows row 12 of the gradient and blends into the
            // band.
            dc->set_brush_origin(0, -control_rect(control).top);
            return brush_result(self->m_sheet->m_header_brush);
        }
        // The zero check keeps an unset accent control from matching the dialog itself. The accent
        // changes the text colour; the background stays white.
        if (id != 0 && id == self->m_accent_control)
            dc->set_text_colour(self->m_accent_colour);
        return brush_result(white_brush());
    }
    case WM_DROPFILES: {
        auto* drop = reinterpret_cast<const DroppedFiles*>(wparam);
        // Of several dropped files the page gets the first; an empty drop is ignored.
        if (drop && !drop->paths.empty()) {
            self->on_drop_file(drop->paths.front().substr(0, MAX_DROPPED_PATH));
        }
        return 0;
    }
    default:
        return 0;
    }
}

// ---- PropertySheetDialog ----

PropertySheetDialog::PropertySheetDialog(
    uint32_t caption_id, uint32_t icon_id, TextLookup texts, PageHelp show_help)
    : m_header_brush(make_gradient_brush(HEADER_TOP, HEADER_BOTTOM, HEADER_HEIGHT))
    , m_footer_brush(make_gradient_brush(HEADER_BOTTOM, HEADER_TOP, FOOTER_HEIGHT))
    , m_title_font(make_log_font(u"Arial", 20, true))
    , m_caption_id(caption_id)
    , m_icon_id(icon_id)
    , m_texts(std::move(texts))
    , m_show_help(std::move(show_help))
{
}

// Keeps the bare pointer; the first page added is the one the wizard opens on.
void PropertySheetDialog::add_page(WizardPage* page)
{
    m_pages.push_back(page);
}

bool PropertySheetDialog::run(WindowHandle owner)
{
    m_owner = owner;
    // Cleared so that a cancel in an earlier run does not decide this one.
    m_cancelled = 0;
    // A caption already set wins over the string table, and one looked up here is kept for later
    // runs.
    if (m_caption.empty())
        m_caption = lookup_text(m_texts, m_caption_id);
    SheetSpec spec;
    spec.flags = PSH_PROPSHEETPAGE | PSH_WIZARD97;
    spec.owner = owner;
    spec.caption = m_caption;
    spec.icon_id = m_icon_id;
    spec.start_page = 0;
    spec.texts = m_texts;
    for (WizardPage* page : m_pages) {
        // Set before the sheet opens, because the page's procedure uses it from WM_INITDIALOG on
        // for fonts, brushes and the cancel flag.
        page->m_sheet = this;
        SheetPageSpec p;
        // The kit's own header is hidden, as the pages paint the band themselves in
        // erase_background.
        p.flags = PSP_USETITLE | PSP_HIDEHEADER | PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
        p.dialog = page->dialog();
        p.proc = WizardPage::procedure;
        p.title = spec.caption;
        p.header_title = lookup_text(m_texts, page->m_header_title);
        p.header_subtitle = lookup_text(m_texts, page->m_header_subtitle);
        p.param = reinterpret_cast<intptr_t>(page);
        spec.pages.push_back(std::move(p));
    }
    // A sheet that could not open did not succeed.
    if (property_sheet(spec) < 0)
        return false;
    return !m_cancelled;
}

// Posted rather than sent: the call returns at once and the press is handled from the message
// loop, so a page may use it inside its own handler.
void PropertySheetDialog::press_cancel()
{
    post_message(m_sheet_window, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

void PropertySheetDialog::press_next()
{
    post_message(m_sheet_window, PSM_PRESSBUTTON, PSBTN_NEXT, 0);
}

// Needs the sheet's handle, which exists once a page has initialised. Empty text keeps the present
// label, and text given while hiding is ignored.
void PropertySheetDialog::show_button(uint32_t id, bool show, const std::u16string& text)
{
    WindowHandle b = get_dlg_item(m_sheet_window, id);
    if (!b)
        return;
    show_control(b, show);
    if (show && !text.empty())
        set_kit_text(b, text);
}

void PropertySheetDialog::show_cancel(bool show, const std::u16string& text)
{
    show_button(ID_SHEET_CANCEL, show, text);
}

void PropertySheetDialog::show_back(bool show, const std::u16string& text)
{
    show_button(ID_WIZBACK, show, text);
}

void PropertySheetDialog::show_next(bool show, const std::u16string& text)
{
    show_button(ID_WIZNEXT, show, text);
}

void PropertySheetDialog::show_finish(bool show, const std::u16string& text)
{
    show_button(ID_WIZFINISH, show, text);
}

// Does nothing if the sheet has no Finish button.
void PropertySheetDialog::enable_finish(bool enable)
{
    if (WindowHandle b = get_dlg_item(m_sheet_window, ID_WIZFINISH))
        enable_control(b, enable);
}

void PropertySheetDialog::focus_cancel()
{
    if (WindowHandle b = get_dlg_item(m_sheet_window, ID_SHEET_CANCEL))
        next_dialog_control(m_sheet_window, b, true);
}

// ---- HyperlinkStatic ----

bool HyperlinkStatic::attach(WindowHandle control, const Brush* background)
{
    // A second attach is refused: it would store the link procedure as its own predecessor, and
    // forwarding a message would then recurse without end.
    if (!control || !is_window(control) || get_prop(control, LINK_FROM_STATIC))
        return false;
    // A static reports clicks to its dialog when notification is on.
    set_control_notify(control, true);
    // Until the next line stores the old procedure, a message finds none and the link procedure
    // returns 0 for it.
    WindowProc previous = set_window_proc(control, procedure);
    set_prop(control, LINK_PROC, reinterpret_cast<intptr_t>(previous));
    // The control's font lives in the control, which the underlined font
    // replaces on hover: the link keeps a copy of its own (none: the dialog font).
    auto* current = reinterpret_cast<const LogFont*>(send_message(control, WM_GETFONT, 0, 0));
    LogFont* normal = current ? new LogFont(*current) : nullptr;
    set_prop(control, LINK_FONT, reinterpret_cast<intptr_t>(normal));
    // The underlined font starts from the control's font, else the dialog's, else a default one,
    // so hovering changes nothing but the underline.
    const LogFont* base = normal ? normal : dialog_font(window_parent(control));
    auto* underline = new LogFont(base ? *base : LogFont {});
    underline->underline = true;
    set_prop(control, LINK_UNDERLINE, reinterpret_cast<intptr_t>(underline));
    set_prop(control, LINK_FROM_STATIC, 1);
    // Just the address is kept, so the brush must live until the control is destroyed. Null is
    // allowed and leaves the painted background at its default.
    set_prop(control, LINK_BACKGROUND, reinterpret_cast<intptr_t>(background));
    set_control_cursor(control, load_cursor(IDC_HAND) ? IDC_HAND : IDC_ARROW);
    // Repaints at once, so the link colour shows without waiting for the next paint.
    send_message(control, WM_PAINT, 0, 0);
    return true;
}

bool HyperlinkStatic::attach_item(WindowHandle dialog, uint32_t id, const Brush* background)
{
    return attach(get_dlg_item(dialog, id), background);
}

intptr_t HyperlinkStatic::procedure(
    WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto previous = reinterpret_cast<WindowProc>(get_prop(h, LINK_PROC));
    switch (message) {
    case WM_PAINT: {
        PaintedText p;
        // Text beyond MAX_PAINTED is not drawn. This branch returns without forwarding, so the
        // control's former procedure does not paint over the link.
        p.text = kit_text(h).substr(0, MAX_PAINTED);
        p.colour = LINK_COLOUR;
        auto* font = reinterpret_cast<const LogFont*>(send_message(h, WM_GETFONT, 0, 0));
        const LogFont* base = font ? font : dialog_font(window_parent(h));
        if (base)
            p.font = *base;
        if (auto* bg = reinterpret_cast<const Brush*>(get_prop(h, LINK_BACKGROUND)))
            p.background = *bg;
        paint_control_text(h, p);
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Holding the capture doubles as the hover state: the first move underlines and captures,
        // and the capture keeps moves coming after the pointer leaves, which is how leaving is
        // noticed.
        if (kit_capture() != h) {
            send_message(h, WM_SETFONT, uintptr_t(get_prop(h, LINK_UNDERLINE)), 0);
            send_message(h, WM_PAINT, 0, 0);
            kit_set_capture(h);
        } else {
            IntRect r = control_rect(h);
            int32_t x = lparam_x(lparam), y = lparam_y(lparam);
            // The right and bottom edges are outside: on a control 100 wide, x = 99 is still over
            // the link and x = 100 ends the hover.
            if (x < 0 || y < 0 || x >= r.width() || y >= r.height()) {
                send_message(h, WM_SETFONT, uintptr_t(get_prop(h, LINK_FONT)), 0);
                send_message(h, WM_PAINT, 0, 0);
                kit_release_capture();
            }
        }
        break;
    }
    case WM_DESTROY: {
        // The old procedure goes back first, so the font message below reaches it directly. The
        // font is reset before the copies are deleted, and the local previous still forwards
        // WM_DESTROY after its property is gone.
        set_window_proc(h, previous);
        send_message(h, WM_SETFONT, uintptr_t(get_prop(h, LINK_FONT)), 0);
        delete reinterpret_cast<LogFont*>(remove_prop(h, LINK_UNDERLINE));
        delete reinterpret_cast<LogFont*>(remove_prop(h, LINK_FONT));
        remove_prop(h, LINK_PROC);
        remove_prop(h, LINK_FROM_STATIC);
        remove_prop(h, LINK_BACKGROUND);
        break;
    }
    default:
        break;
    }
    // Messages that break out of the switch go on to the replaced procedure, so clicks still work
    // as on a plain static.
    return previous ? previous(h, message, wparam, lparam) : 0;
}

} // namespace quil::platform
