// The dialog kit's own half: dialog, page and sheet windows with their
// controls, the control messages over each control's state, the sheet's
// page and button logic, and the user's acts. Backends only show this state.
#include "platform/ui/kit/dialog_kit.h"

#include "platform/loop/event_loop.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace quil::platform {

namespace {

// Two window classes serve the whole kit: dialogs, pages and sheets share the first one, and
// controls of all kinds share the second. What a window is gets decided from the state kept for
// its handle, not from its class.
const char* const DIALOG_CLASS = "QuilKitDialog";
const char* const CONTROL_CLASS = "QuilKitControl";

// State of one control. The backend reads it through the accessors below and learns of a new value
// from control_changed, so code that alters a field the user can see has to call changed() after
// it.
struct KitControl {
    WindowHandle handle = nullptr;
    WindowHandle dialog = nullptr;
    uint32_t id = 0;
    ControlKind kind = ControlKind::static_text;
    uint8_t flags = 0;
    IntRect rect;
    std::u16string text;
    intptr_t check = BST_UNCHECKED;
    std::vector<std::u16string> entries;
    // Index into entries, or -1 for no selection. Inserting, clearing and selecting keep it either
    // -1 or below entries.size().
    int32_t selection = -1;
    int32_t position = 0, range_min = 0, range_max = 100;
    // While false, WM_GETFONT answers 0 and control_font gives null, whatever font still holds.
    bool has_font = false;
    LogFont font;
    bool enabled = true, visible = true;
    ControlColours colours;
    uint32_t image = 0;
    int32_t image_size = 0;
    CursorHandle cursor = 0;
    // Until paint_control_text has run once, control_painted_text gives null, so an empty paint is
    // not mistaken for a drawn one.
    bool painted = false;
    PaintedText paint;
    // Set when a key reached the kit's own procedure (user_key).
    bool key_passed = false;
};

struct KitSheet;

// State of a dialog, a sheet or one page of a sheet. Ending one just sets ended and end_result;
// the window and this object live on until destroy_dialog_window, which runs after the modal loop
// has returned.
struct KitDialog {
    WindowHandle handle = nullptr;
    WindowHandle owner = nullptr;
    DialogProc proc = nullptr;
    bool ended = false;
    intptr_t end_result = 0;
    // The answer a page gives to a notification, written with set_dialog_result. notify_page
    // clears it before each send and reads it after.
    intptr_t msg_result = 0;
    std::vector<WindowHandle> controls;
    IntRect rect; // screen for dialogs and sheets, the sheet's client area for pages
    LogFont font;
    int32_t average_width = 6, char_height = 13;
    Surface background;
    // Set by set_kit_focus as a record for the backend; no focus message goes to the control.
    WindowHandle focus = nullptr;
    std::u16string caption;
    bool topmost = false;
    KitSheet* sheet = nullptr; // the sheet a page belongs to, or the sheet itself
    bool is_sheet = false;
    std::map<std::string, intptr_t> props;
};

// The paging half of a sheet; its window half is a KitDialog under the same handle. Pages hold a
// raw pointer to this object, so it has to be erased after the pages are destroyed.
struct KitSheet {
    WindowHandle handle = nullptr;
    SheetSpec spec;
    std::vector<WindowHandle> pages; // null until first shown
    // Index of the shown page, or -1 before the first page has accepted activation.
    int32_t active = -1;
    bool wizard = false;
    IntRect page_area; // in the sheet's client area
};

// All state of the kit, keyed by window handle. The unique_ptr values keep each object at a fixed
// address while the maps grow, so a raw pointer holds until its own entry is erased.
struct KitState {
    KitBackend* backend = nullptr;
    std::map<WindowHandle, std::unique_ptr<KitDialog>> dialogs;
    std::map<WindowHandle, std::unique_ptr<KitControl>> controls;
    std::map<WindowHandle, std::unique_ptr<KitSheet>> sheets;
    // Kept apart from KitControl and filled on demand by props_of; destroy_dialog_window has to
    // erase the entry along with the control.
    std::map<WindowHandle, std::map<std::string, intptr_t>> control_props;
    WindowHandle capture = nullptr;
    bool registered = false;
};

KitState& kit()
{
    static KitState* s = new KitState; // dialogs may be touched during exit
    return *s;
}

// Gives null for a handle that is not, or is no longer, a dialog. A window procedure may destroy
// windows, so code that sends a message and then needs the state looks the handle up again instead
// of keeping the old pointer.
KitDialog* dialog_of(WindowHandle h)
{
    auto it = kit().dialogs.find(h);
    return it == kit().dialogs.end() ? nullptr : it->second.get();
}

KitControl* control_of(WindowHandle h)
{
    auto it = kit().controls.find(h);
    return it == kit().controls.end() ? nullptr : it->second.get();
}

KitSheet* sheet_of(WindowHandle h)
{
    auto it = kit().sheets.find(h);
    return it == kit().sheets.end() ? nullptr : it->second.get();
}

// Tells the backend which aspect of a control has to be shown anew. Without a backend the state
// still changes and nothing is shown.
void changed(WindowHandle control, ControlChange what)
{
    if (kit().backend)
        kit().backend->control_changed(control, what);
}

intptr_t sheet_proc(KitSheet& sheet, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Entry point for messages to dialogs, pages and sheets. While create_window is still running, the
// handle has no entry in the map, so messages sent then find no state and reach the switch at the
// end, where WM_NCCREATE gets the 1 that lets creation go on.
intptr_t dialog_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    KitDialog* d = dialog_of(h);
    if (d && d->is_sheet) {
        if (KitSheet* s = sheet_of(h))
            return sheet_proc(*s, message, wparam, lparam);
    }
    // A nonzero answer from the dialog's procedure is final. Zero means not handled and falls
    // through to the defaults below.
    if (d && d->proc) {
        intptr_t r = d->proc(h, message, wparam, lparam);
        if (r)
            return r;
    }
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        return 0; // dialogs close through end_dialog
    default:
        return 0;
    }
}

bool is_edit(ControlKind k)
{
    return k == ControlKind::edit || k == ControlKind::edit_multiline
        || k == ControlKind::edit_password;
}

bool is_combo(ControlKind k)
{
    return k == ControlKind::combo_list || k == ControlKind::combo_editable
        || k == ControlKind::combo_sorted;
}

// The message a control's parent gets to choose its colours; 0 for none.
uint32_t colour_message_of(ControlKind k)
{
    // The kinds not named here, such as push buttons, combos and list boxes, give 0, and
    // refresh_control_colours then leaves them with default colours without asking the parent.
    if (is_edit(k))
        return WM_CTLCOLOREDIT;
    switch (k) {
    case ControlKind::static_text:
    case ControlKind::check_box:
    case ControlKind::radio_button:
    case ControlKind::group_box:
    case ControlKind::hyperlink:
    case ControlKind::icon:
    case ControlKind::trackbar:
        return WM_CTLCOLORSTATIC;
    default:
        return 0;
    }
}

// Copies text in the manner of WM_GETTEXT: capacity counts the terminator, and longer text is cut.
// With "hello" and a capacity of 4, "hel" and a zero are written and 3 is returned. A null buffer
// or a capacity of 0 writes nothing.
intptr_t copy_text_out(const std::u16string& text, uintptr_t capacity, intptr_t buffer)
{
    auto* out = reinterpret_cast<char16_t*>(buffer);
    if (!out || capacity == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return intptr_t(n);
}

// Adds an entry to a combo or list box and returns its index. An at that is negative or past the
// end appends; a sorted combo ignores at and finds its own place.
intptr_t add_entry(KitControl& c, const char16_t* text, intptr_t at)
{
    if (!text)
        return CB_ERR;
    std::u16string t = text;
    size_t index;
    if (c.kind == ControlKind::combo_sorted) {
        // The order is by code unit, so "Z" comes before "a". upper_bound puts an equal entry
        // after those already there.
        auto it = std::upper_bound(c.entries.begin(), c.entries.end(), t);
        index = size_t(it - c.entries.begin());
    } else if (at < 0 || size_t(at) > c.entries.size()) {
        index = c.entries.size();
    } else {
        index = size_t(at);
    }
    c.entries.insert(c.entries.begin() + std::ptrdiff_t(index), t);
    // Keeps the same entry selected when the new one lands at or before it: with "a", "c" and
    // selection 1, adding "b" at index 1 moves "c" to 2, and the selection follows to 2.
    if (c.selection >= int32_t(index))
        ++c.selection;
    changed(c.handle, ControlChange::entries);
    return intptr_t(index);
}

// control_window_proc has no case of its own for WM_PAINT and answers 0, so the message matters to
// a procedure set in front of it, which can draw through paint_control_text.
void repaint_control(WindowHandle h)
{
    send_message(h, WM_PAINT, 0, 0);
}

intptr_t control_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Has to be answered before the lookup: make_control enters the control in the map after
    // create_window returns, so at this moment the handle is still unknown and would get 0.
    if (message == WM_NCCREATE)
        return 1;
    KitControl* c = control_of(h);
    if (!c)
        return 0;
    switch (message) {
    case WM_KEYDOWN:
    case WM_CHAR:
        // Tells user_key that no procedure in front of this one kept the key for itself.
        c->key_passed = true;
        return 0;
    case WM_SETTEXT: {
        auto* t = reinterpret_cast<const char16_t*>(lparam);
        // A null pointer clears the text. The characters are copied, so the sender's buffer may go
        // once the message returns. No EN_CHANGE follows; that comes from user_type.
        c->text = t ? t : u"";
        changed(h, ControlChange::text);
        repaint_control(h);
        return 1;
    }
    case WM_GETTEXTLENGTH:
        return intptr_t(c->text.size());
    case WM_GETTEXT:
        return copy_text_out(c->text, wparam, lparam);
    case WM_SETFONT:
        // wparam points at a LogFont, which is copied into the control; zero drops the control's
        // own font. lparam says whether to repaint at once.
        c->has_font = wparam != 0;
        if (wparam)
            c->font = *reinterpret_cast<const LogFont*>(wparam);
        changed(h, ControlChange::font);
        if (lparam)
            repaint_control(h);
        return 0;
    case WM_GETFONT:
        // The pointer leads into the control's state: it is good while the control lives, and a
        // later WM_SETFONT changes what it points at.
        return c->has_font ? reinterpret_cast<intptr_t>(&c->font) : 0;
    case BM_GETCHECK:
        return c->check;
    case BM_SETCHECK:
        // Sets this control alone. Clearing the other radio buttons of a group and sending
        // WM_COMMAND belong to user_press.
        c->check = intptr_t(wparam);
        changed(h, ControlChange::check);
        return 0;
    case STM_SETIMAGE: {
        intptr_t old = c->image;
        c->image = uint32_t(lparam);
        // wparam is kept as the size that control_image hands out, and the former image is
        // returned to the sender.
        c->image_size = int32_t(wparam);
        changed(h, ControlChange::image);
        return old;
    }
    case STM_GETIMAGE:
        return c->image;
    case TBM_GETPOS:
        return c->position;
    case TBM_SETPOS:
        c->position = std::clamp(int32_t(lparam), c->range_min, c->range_max);
        changed(h, ControlChange::position);
        return 0;
    case TBM_SETRANGE:
        // Each bound is a signed 16-bit half of lparam, so a low word of 0xFFF6 becomes -10. The
        // sender has to keep the low bound at or below the high one, as std::clamp requires.
        c->range_min = int32_t(int16_t(low_word(uintptr_t(lparam))));
        c->range_max = int32_t(int16_t(high_word(uintptr_t(lparam))));
        // A position outside the new range is pulled to its nearer end: 50 becomes 20 when the
        // range shrinks to 0..20.
        c->position = std::clamp(c->position, c->range_min, c->range_max);
        changed(h, ControlChange::position);
        return 0;
    case TBM_GETRANGEMIN:
        return c->range_min;
    case TBM_GETRANGEMAX:
        return c->range_max;
    default:
        break;
    }
    // Combos and list boxes share one set of cases. Counting, selecting, reading and clearing work
    // with either prefix, while adding an entry needs the prefix that matches the kind; otherwise
    // the message is answered with 0.
    bool combo = is_combo(c->kind), list = c->kind == ControlKind::list_box;
    if (combo || list) {
        switch (message) {
        case CB_ADDSTRING:
            if (combo)
                return add_entry(*c, reinterpret_cast<const char16_t*>(lparam), -1);
            break;
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
            if (list)
                return add_entry(*c, reinterpret_cast<const char16_t*>(lparam),
                    message == LB_ADDSTRING ? -1 : intptr_t(wparam));
            break;
        case CB_GETCOUNT:
        case LB_GETCOUNT:
            return intptr_t(c->entries.size());
        case CB_GETCURSEL:
        case LB_GETCURSEL:
            return c->selection;
        case CB_SETCURSEL:
        case LB_SETCURSEL: {
            intptr_t i = intptr_t(wparam);
            // An index out of range, -1 included, clears the selection and is answered with
            // CB_ERR. Callers that send -1 in order to clear should expect that answer.
            bool valid = i >= 0 && size_t(i) < c->entries.size();
            c->selection = valid ? int32_t(i) : -1;
            // A combo shows its selected entry as its text, so the two have to change together;
            // user_select does the same.
            if (combo)
                c->text = valid ? c->entries[size_t(i)] : u"";
            changed(h, ControlChange::selection);
            return valid ? i : CB_ERR;
        }
        case CB_GETLBTEXTLEN:
        case LB_GETTEXTLEN:
            if (wparam >= c->entries.size())
                return CB_ERR;
            return intptr_t(c->entries[wparam].size());
        case CB_GETLBTEXT:
        case LB_GETTEXT: {
            if (wparam >= c->entries.size() || !lparam)
                return CB_ERR;
            const std::u16string& t = c->entries[wparam];
            auto* out = reinterpret_cast<char16_t*>(lparam);
            std::copy(t.begin(), t.end(), out); // the caller sized it by the text length
            out[t.size()] = 0;
            return intptr_t(t.size());
        }
        case CB_RESETCONTENT:
        case LB_RESETCONTENT:
            // Drops entries and selection together, so that no stale index survives. A combo's
            // text stays as it was.
            c->entries.clear();
            c->selection = -1;
            changed(h, ControlChange::entries);
            return 0;
        default:
            break;
        }
    }
    return 0;
}

// Registers both classes once. A class that is already registered counts as success, and after a
// failure registered stays false, so the next dialog tries again.
bool ensure_classes()
{
    if (kit().registered)
        return true;
    WindowClass d;
    d.name = DIALOG_CLASS;
    d.proc = dialog_window_proc;
    WindowClass c;
    c.name = CONTROL_CLASS;
    c.proc = control_window_proc;
    bool ok = (register_class(d) || is_class_registered(DIALOG_CLASS))
        && (register_class(c) || is_class_registered(CONTROL_CLASS));
    kit().registered = ok;
    return ok;
}

// A dialog, page or sheet window of the given client size.
KitDialog* make_dialog_window(WindowHandle parent, const IntRect& rect, DialogProc proc)
{
    auto d = std::make_unique<KitDialog>();
    KitDialog* raw = d.get();
    // Stored before the window exists, but dialog_window_proc finds it once the entry is in the
    // map. dialog_box passes null here and sets its procedure later.
    raw->proc = proc;
    raw->rect = rect;
    // With a parent the window becomes a child, as a page inside its sheet; without one it is a
    // top-level popup. window_parent later tells the two apart when moving and destroying.
    WindowHandle h = create_window(DIALOG_CLASS, "", parent ? WS_CHILD : WS_POPUP, rect.left,
        rect.top, rect.width(), rect.height(), parent, nullptr);
    if (!h)
        return nullptr;
    raw->handle = h;
    // At least one pixel each way, so a template without a size still has a surface to paint on.
    raw->background.resize(
        std::max(1, rect.width()), std::max(1, rect.height()), argb_from_colorref(DIALOG_COLOUR));
    kit().dialogs.emplace(h, std::move(d));
    return raw;
}

// Creates the window first and then its state, so a failed creation leaves nothing behind.
// Controls already made for the dialog stay; the caller destroys the whole dialog when this gives
// null.
KitControl* make_control(KitDialog& dialog, uint32_t id, ControlKind kind, uint8_t flags,
    const IntRect& rect, const std::u16string& text)
{
    auto c = std::make_unique<KitControl>();
    KitControl* raw = c.get();
    WindowHandle h = create_window(CONTROL_CLASS, "", WS_CHILD | WS_VISIBLE, rect.left, rect.top,
        rect.width(), rect.height(), dialog.handle, nullptr);
    if (!h)
        return nullptr;
    raw->handle = h;
    raw->dialog = dialog.handle;
    raw->id = id;
    raw->kind = kind;
    raw->flags = flags;
    raw->rect = rect;
    raw->text = text;
    raw->enabled = (flags & ITEM_DISABLED) == 0;
    raw->visible = (flags & ITEM_HIDDEN) == 0;
    kit().controls.emplace(h, std::move(c));
    // The order of this list has meaning: it is the order in which focus moves, it bounds the
    // radio groups in user_press, and it decides which control get_dlg_item finds when two share
    // an id.
    dialog.controls.push_back(h);
    return raw;
}

// Fills in the font and the two measures that scale dialog units. It has to run before
// template_pixels and build_controls, which take those measures as given.
void font_metrics(KitDialog& d, const DialogTemplate& t)
{
    d.font.face_name = t.font_face ? t.font_face : u"Tahoma";
    int points = t.font_points > 0 ? t.font_points : 8;
    // Points become pixels at 96 per inch, and the minus sign marks a character height as in
    // LOGFONT. 9 points give -12; 8 points give -10, since the division drops the fraction.
    d.font.height = -(points * 96 / 72);
    if (kit().backend)
        kit().backend->dialog_font_metrics(
            d.font.face_name, points, d.average_width, d.char_height);
    // Keeps both measures at 1 or more, whatever the backend reported, so that dialog units cannot
    // collapse to nothing or turn negative.
    d.average_width = std::max(1, d.average_width);
    d.char_height = std::max(1, d.char_height);
}

IntRect template_pixels(const DialogTemplate& t, int32_t aw, int32_t ch)
{
    return dialog_units_to_pixels(0, 0, t.cx, t.cy, aw, ch);
}

// Makes the controls in template order and stops at the first failure. The ones made so far remain
// attached to d, so the caller has to destroy the window on false.
bool build_controls(KitDialog& d, const DialogTemplate& t, const TextLookup& texts)
{
    // No items is a valid template; a count without an array is not.
    if (t.item_count && !t.items)
        return false;
    for (uint16_t i = 0; i < t.item_count; ++i) {
        const DialogItem& it = t.items[i];
        IntRect r
            = dialog_units_to_pixels(it.x, it.y, it.cx, it.cy, d.average_width, d.char_height);
        if (!make_control(d, it.id, it.kind, it.flags, r, lookup_text(texts, it.string_id)))
            return false;
    }
    return true;
}

// Tears down a window and all state kept for it, pages first. An unknown handle is ignored. The
// KitSheet entry itself stays for property_sheet to erase, because the pages are reached through
// it here.
void destroy_dialog_window(WindowHandle h)
{
    KitDialog* d = dialog_of(h);
    if (!d)
        return;
    if (KitSheet* s = d->is_sheet ? sheet_of(h) : nullptr)
        for (WindowHandle& p : s->pages)
            if (p)
                destroy_dialog_window(std::exchange(p, nullptr));
    // A capture left on a control of this dialog would point at a dead handle, so it is dropped
    // while the control can still be looked up.
    if (KitControl* cap = control_of(kit().capture); cap && cap->dialog == h)
        kit().capture = nullptr;
    // The backend hears about top-level windows alone, matching dialog_created, which is not
    // called for pages. It is told before the state goes, so it can still query the dialog.
    if (kit().backend && !window_parent(h))
        kit().backend->dialog_destroyed(h);
    // The state is erased after destroy_window, so messages sent while the window goes down still
    // find it. The copied list gives the loop the handles without relying on d by then.
    std::vector<WindowHandle> all = d->controls;
    destroy_window(h);
    for (WindowHandle c : all) {
        kit().controls.erase(c);
        kit().control_props.erase(c);
    }
    kit().dialogs.erase(h);
}

// Sends WM_NOTIFY with the code to a page; gives its DWL_MSGRESULT.
intptr_t notify_page(WindowHandle sheet, WindowHandle page, int32_t code)
{
    KitDialog* d = dialog_of(page);
    if (!d)
        return 0;
    // Clears the answer to an earlier notification; a page that sets no result thereby answers 0,
    // which reads as consent in the callers.
    d->msg_result = 0;
    NotifyHeader nm {sheet, 0, code};
    send_message(page, WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&nm));
    // The page's procedure may have destroyed the page. The procedure's return value is not used;
    // the answer travels through msg_result.
    d = dialog_of(page);
    return d ? d->msg_result : 0;
}

// First colouring of a dialog or page. Both callers run it after WM_INITDIALOG, so the procedure
// can already have prepared the brushes and fonts it answers with. The background comes before the
// controls.
void initial_colours(KitDialog& d)
{
    repaint_background(d.handle);
    for (WindowHandle c : d.controls) {
        refresh_control_colours(c);
        repaint_control(c);
    }
}

// The first control, in creation order, that can take the focus: enabled, visible and neither
// static text, group box nor icon. next_dialog_control applies the same test, so the two have to
// change together.
WindowHandle first_focusable(const KitDialog& d)
{
    for (WindowHandle h : d.controls) {
        const KitControl* c = control_of(h);
        if (c && c->enabled && c->visible && c->kind != ControlKind::static_text
            && c->kind != ControlKind::group_box && c->kind != ControlKind::icon)
            return h;
    }
    return nullptr;
}

// ---- sheets ----

WindowHandle sheet_button(KitSheet& s, uint32_t id)
{
    return get_dlg_item(s.handle, id);
}

void set_button(KitSheet& s, uint32_t id, bool visible, bool enabled)
{
    if (WindowHandle b = sheet_button(s, id)) {
        show_control(b, visible);
        enable_control(b, enabled);
    }
}

// Makes a page the first time it is needed; later calls find the slot filled and return at once.
// Pages never visited therefore have no window and get no notifications.
bool create_page(KitSheet& s, uint32_t index)
{
    if (s.pages[index])
        return true;
    const SheetPageSpec& spec = s.spec.pages[index];
    KitDialog* page = make_dialog_window(s.handle, s.page_area, spec.proc);
    if (!page)
        return false;
    page->sheet = &s;
    // Pages scale with the sheet's font and measures, not with those of their own templates, since
    // page_area was computed from the same measures.
    KitDialog* sd = dialog_of(s.handle);
    page->font = sd->font;
    page->average_width = sd->average_width;
    page->char_height = sd->char_height;
    // The slot is filled before the controls are built, so that destroying the sheet also removes
    // a page that failed halfway, and WM_INITDIALOG can already find the page through sheet_page.
    s.pages[index] = page->handle;
    if (!build_controls(*page, *spec.dialog, s.spec.texts))
        return false;
    WindowHandle ph = page->handle;
    // lparam points at the page's spec within the sheet's own copy, so it stays good as long as
    // the sheet does.
    send_message(ph, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&spec));
    if (KitDialog* p = dialog_of(ph))
        initial_colours(*p);
    return true;
}

// Button state by position alone. With three pages, index 0 has Back disabled and Next shown,
// while index 2 hides Next and shows Finish. activate_page calls it before PSN_SETACTIVE, so the
// page can still change the buttons in its handler.
void wizard_defaults(KitSheet& s, uint32_t index)
{
    bool last = index + 1 >= s.pages.size();
    set_button(s, ID_WIZBACK, true, index > 0);
    set_button(s, ID_WIZNEXT, !last, true);
    set_button(s, ID_WIZFINISH, last, true);
}

// Shows the page at index or, with a direction, the first one that way
// that does not refuse activation; false when none shows (the shown page
// stays).
bool activate_page(KitSheet& s, int32_t index, int direction)
{
    // With direction 1 and a start of 1, a refusal by page 1 moves on to page 2. With direction 0
    // one refusal ends the search. An index out of range shows nothing, which is how Back on the
    // first page and Next on the last do no harm.
    for (int32_t i = index; i >= 0 && i < int32_t(s.pages.size()); i += direction) {
        if (!create_page(s, uint32_t(i)))
            return false;
        if (s.wizard)
            wizard_defaults(s, uint32_t(i));
        if (notify_page(s.handle, s.pages[size_t(i)], PSN_SETACTIVE) != -1) {
            int32_t old = s.active;
            s.active = i;
            // The old page is hidden once the new one has accepted, so a refusal leaves the view
            // untouched. Activating the shown page again must not hide it.
            if (old >= 0 && old != i && s.pages[size_t(old)])
                show_window(s.pages[size_t(old)], SW_HIDE);
            show_window(s.pages[size_t(i)], SW_SHOW);
            if (kit().backend)
                kit().backend->page_shown(s.handle, s.pages[size_t(i)]);
            return true;
        }
        if (direction == 0)
            break;
    }
    // The loop set the buttons for pages that then refused; this puts them back to suit the page
    // still shown.
    if (s.active >= 0 && s.wizard)
        wizard_defaults(s, uint32_t(s.active));
    return false;
}

WindowHandle active_page(const KitSheet& s)
{
    return s.active >= 0 ? s.pages[size_t(s.active)] : nullptr;
}

// Marks the sheet as ended without destroying anything, because the caller may be deep inside a
// page's procedure. property_sheet removes the windows after the modal loop.
void finish_sheet(KitSheet& s, intptr_t result)
{
    if (KitDialog* d = dialog_of(s.handle)) {
        d->ended = true;
        d->end_result = result;
    }
}

void reset_pages(KitSheet& s)
{
    for (WindowHandle p : s.pages)
        if (p)
            notify_page(s.handle, p, PSN_RESET);
}

// Carries out a button of the sheet, from a click, PSM_PRESSBUTTON or user_close. The active page
// is asked first and can refuse everything but Help. Buttons of the other sheet style are ignored.
// The sheet ends with 1 for OK and Finish, and 0 for Cancel.
void sheet_command(KitSheet& s, uint32_t id)
{
    WindowHandle page = active_page(s);
    switch (id) {
    case ID_SHEET_OK: {
        if (s.wizard || !page)
            return;
        if (notify_page(s.handle, page, PSN_KILLACTIVE))
            return;
        // Every page created so far is asked to apply, in order, not just the shown one. A refusal
        // keeps the sheet open, though earlier pages have applied by then and will be asked again
        // at the next OK.
        for (size_t i = 0; i < s.pages.size(); ++i) {
            if (!s.pages[i])
                continue;
            intptr_t r = notify_page(s.handle, s.pages[i], PSN_APPLY);
            if (r == PSNRET_INVALID || r == PSNRET_INVALID_NOCHANGEPAGE) {
                // PSNRET_INVALID brings the refusing page to the front;
                // PSNRET_INVALID_NOCHANGEPAGE leaves the current one showing.
                if (r == PSNRET_INVALID && int32_t(i) != s.active)
                    activate_page(s, int32_t(i), 0);
                return;
            }
        }
        finish_sheet(s, 1);
        return;
    }
    case ID_SHEET_CANCEL:
        if (page && notify_page(s.handle, page, PSN_QUERYCANCEL))
            return;
        reset_pages(s);
        finish_sheet(s, 0);
        return;
    case ID_SHEET_HELP:
        if (page)
            notify_page(s.handle, page, PSN_HELP);
        return;
    case ID_WIZBACK:
    case ID_WIZNEXT: {
        if (!s.wizard || !page)
            return;
        bool back = id == ID_WIZBACK;
        // Just -1 refuses here; any other answer lets the wizard move on, whereas Finish is
        // refused by any nonzero answer.
        if (notify_page(s.handle, page, back ? PSN_WIZBACK : PSN_WIZNEXT) == -1)
            return;
        // Searches on in the direction of travel, so pages that refuse activation are skipped:
        // from page 1, Next tries 2, then 3, until one accepts.
        activate_page(s, s.active + (back ? -1 : 1), back ? -1 : 1);
        return;
    }
    case ID_WIZFINISH:
        if (!s.wizard || !page)
            return;
        if (notify_page(s.handle, page, PSN_WIZFINISH))
            return;
        finish_sheet(s, 1);
        return;
    default:
        return;
    }
}

intptr_t sheet_proc(KitSheet& s, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_COMMAND:
        if (high_word(wparam) == BN_CLICKED)
            sheet_command(s, low_word(wparam));
        return 0;
    case PSM_PRESSBUTTON: {
        // Indexed by the button number in wparam. The 0 stands for a button this sheet does not
        // have, so a wparam of 4 presses nothing. The message is answered with 1 whether or not a
        // button was pressed.
        static const uint32_t ids[] = {
            ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, ID_SHEET_OK, 0, ID_SHEET_CANCEL, ID_SHEET_HELP};
        if (wparam < std::size(ids) && ids[wparam]) {
            WindowHandle b = sheet_button(s, ids[wparam]);
            // A hidden or disabled button cannot be pressed.
            if (b && is_control_visible(b) && is_control_enabled(b))
                sheet_command(s, ids[wparam]);
        }
        return 1;
    }
    default:
        return 0;
    }
}

// The sheet's own frame around its pages: a tab row above them (option
// sheets), the button row below.
constexpr int32_t SHEET_MARGIN = 7;
constexpr int32_t SHEET_TABS = 24;
constexpr int32_t BUTTON_ROW = 40;
constexpr int32_t BUTTON_W = 80, BUTTON_H = 24;

bool build_sheet_buttons(KitDialog& d, KitSheet& s, int32_t width, int32_t top)
{
    struct B {
        uint32_t id;
        const char16_t* text;
    };
    std::vector<B> row;
    if (s.wizard)
        row = {{ID_WIZBACK, u"< Back"}, {ID_WIZNEXT, u"Next >"}, {ID_WIZFINISH, u"Finish"},
            {ID_SHEET_CANCEL, u"Cancel"}};
    else
        row = {{ID_SHEET_OK, u"OK"}, {ID_SHEET_CANCEL, u"Cancel"}};
    if (s.spec.flags & PSH_HASHELP)
        row.push_back({ID_SHEET_HELP, u"Help"});
    // The last + 6 takes back the gap after the final button. At a width of 400, OK and Cancel
    // start at 400 - 7 - 172 + 6 = 227, so Cancel covers 313 to 393, one margin short of the edge.
    int32_t x = width - SHEET_MARGIN - int32_t(row.size()) * (BUTTON_W + 6) + 6;
    int32_t y = top + (BUTTON_ROW - BUTTON_H) / 2;
    for (const B& b : row) {
        ControlKind k = b.id == ID_SHEET_OK || b.id == ID_WIZNEXT ? ControlKind::default_button
                                                                  : ControlKind::push_button;
        // Finish stands where Next stands; one of the two is shown.
        int32_t bx = b.id == ID_WIZFINISH ? x - (BUTTON_W + 6) : x;
        if (!make_control(d, b.id, k, 0, {bx, y, bx + BUTTON_W, y + BUTTON_H}, b.text))
            return false;
        // Finish shares the place of Next, so it takes no room of its own and Cancel follows
        // directly after the pair.
        if (b.id != ID_WIZFINISH)
            x += BUTTON_W + 6;
    }
    return true;
}

} // namespace

std::u16string lookup_text(const TextLookup& texts, uint32_t id)
{
    // Id 0 means no text, and an empty lookup is accepted as well; both give an empty string.
    return id && texts ? texts(id) : std::u16string();
}

// ---- backend ----

void set_kit_backend(KitBackend* backend)
{
    // Held as a plain pointer, not owned: the backend has to stay alive while it is set. With
    // null, dialog_box and property_sheet fail with -1, and most queries fall back to fixed
    // answers.
    kit().backend = backend;
}

KitBackend* kit_backend()
{
    return kit().backend;
}

IntRect dialog_units_to_pixels(
    int32_t x, int32_t y, int32_t cx, int32_t cy, int32_t average_width, int32_t height)
{
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the height. The product is formed in 64 bits so that large values do not overflow before the
    // division.
    auto hx = [&](int32_t v) { return int32_t(int64_t(v) * average_width / 4); };
    auto vy = [&](int32_t v) { return int32_t(int64_t(v) * height / 8); };
    // Position and size are rounded separately, so equal sizes give equal pixels wherever the item
    // stands. With an average width of 6, x = 1 and cx = 1 give 1 to 2, where rounding the sum
    // would give 3.
    return {hx(x), vy(y), hx(x) + hx(cx), vy(y) + vy(cy)};
}

IntRect kit_screen_rect()
{
    return kit().backend ? kit().backend->screen_rect() : IntRect {0, 0, 1920, 1080};
}

// ---- dialogs ----

intptr_t dialog_box(const DialogTemplate& t, WindowHandle owner, DialogProc proc, intptr_t param,
    const TextLookup& texts)
{
    KitBackend* backend = kit().backend;
    // -1 reports that no dialog could be shown. A procedure that ends its dialog with -1 cannot be
    // told apart from this.
    if (!backend || !proc || !ensure_classes())
        return -1;
    // The window's size depends on the font measures, so they are found on a temporary dialog
    // first and copied to the real one, which then scales its controls by the same numbers.
    KitDialog probe;
    font_metrics(probe, t);
    IntRect size = template_pixels(t, probe.average_width, probe.char_height);
    IntRect screen = kit_screen_rect();
    int32_t x = screen.left + (screen.width() - size.width()) / 2;
    int32_t y = screen.top + (screen.height() - size.height()) / 2;
    KitDialog* d
        = make_dialog_window(nullptr, {x, y, x + size.width(), y + size.height()}, nullptr);
    if (!d)
        return -1;
    WindowHandle h = d->handle;
    d->owner = owner;
    d->font = probe.font;
    d->average_width = probe.average_width;
    d->char_height = probe.char_height;
    if (!build_controls(*d, t, texts)) {
        destroy_dialog_window(h);
        return -1;
    }
    set_kit_text(h, lookup_text(texts, t.caption_id));
    // Comes before WM_INITDIALOG, so that changes the procedure makes there concern a dialog the
    // backend already knows.
    backend->dialog_created(h);
    // Held back until now so that WM_INITDIALOG is the first message the procedure sees, with all
    // its controls in place.
    d->proc = proc;
    WindowHandle focus = first_focusable(*d);
    // wparam names the control about to get the focus. A zero answer means the procedure chose the
    // focus itself, so it is left alone.
    if (send_message(h, WM_INITDIALOG, reinterpret_cast<uintptr_t>(focus), param) && focus)
        set_kit_focus(focus);
    if (KitDialog* again = dialog_of(h)) {
        initial_colours(*again);
        // The procedure may call end_dialog already in WM_INITDIALOG; the modal loop is then
        // skipped and that result returned.
        if (!again->ended)
            backend->run_modal(h);
    }
    KitDialog* done = dialog_of(h);
    // The result has to be read before the state is destroyed below.
    intptr_t result = done ? done->end_result : -1;
    destroy_dialog_window(h);
    return result;
}

// Ends the modal loop's work by marking the dialog; dialog_box or property_sheet then destroys it.
// The first call decides the result, and later ones return false.
bool end_dialog(WindowHandle h, intptr_t result)
{
    KitDialog* d = dialog_of(h);
    if (!d || d->ended)
        return false;
    if (KitSheet* s = d->is_sheet ? sheet_of(h) : nullptr) {
        // A sheet ended from code resets its pages whatever the result, but without the
        // PSN_QUERYCANCEL question that the Cancel button asks.
        reset_pages(*s);
        finish_sheet(*s, result);
        return true;
    }
    d->ended = true;
    d->end_result = result;
    return true;
}

WindowHandle kit_dialog_owner(WindowHandle h)
{
    KitDialog* d = dialog_of(h);
    return d ? d->owner : nullptr;
}

bool set_kit_topmost(WindowHandle h, bool topmost)
{
    KitDialog* d = dialog_of(h);
    if (!d)
        return false;
    d->topmost = topmost;
    if (kit().backend)
        kit().backend->topmost_changed(h);
    return true;
}

bool is_kit_topmost(WindowHandle h)
{
    KitDialog* d = dialog_of(h);
    return d && d->topmost;
}

bool dialog_ended(WindowHandle h)
{
    KitDialog* d = dialog_of(h);
    // A handle that is no longer known counts as ended, so a caller that polls this stops once the
    // window is gone.
    return !d || d->ended;
}

bool is_kit_dialog(WindowHandle h)
{
    return dialog_of(h) != nullptr;
}

bool is_kit_control(WindowHandle h)
{
    return control_of(h) != nullptr;
}

void set_dialog_result(WindowHandle h, intptr_t result)
{
    if (KitDialog* d = dialog_of(h))
        d->msg_result = result;
}

intptr_t dialog_result(WindowHandle h)
{
    KitDialog* d = dialog_of(h);
    return d ? d->msg_result : 0;
}

// Looks among the dialog's own controls and gives the first with this id. Controls on a sheet's
// pages belong to the page, so they are not found through the sheet.
WindowHandle get_dlg_item(WindowHandle dialog, uint32_t id)
{
    KitDialog* d = dialog_of(dialog);
    if (!d)
        return nullptr;
    for (WindowHandle h : d->controls) {
        KitControl* c = control_of(h);
        if (c && c->id == id)
            return h;
    }
    return nullptr;
}

uint32_t get_dlg_ctrl_id(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->id : 0;
}

ControlKind control_kind(WindowHandle control)
{
    KitControl* c = control_of(control);
    // An unknown handle also gives static_text; is_kit_control tells the difference.
    return c ? c->kind : ControlKind::static_text;
}

uint8_t control_flags(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->flags : 0;
}

IntRect control_rect(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->rect : IntRect {};
}

std::vector<WindowHandle> dialog_controls(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    return d ? d->controls : std::vector<WindowHandle> {};
}

intptr_t send_dlg_item_message(
    WindowHandle dialog, uint32_t id, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowHandle c = get_dlg_item(dialog, id);
    return c ? send_message(c, message, wparam, lparam) : 0;
}

bool set_kit_text(WindowHandle window, const std::u16string& text)
{
    if (control_of(window)) {
        // Goes through the window's procedure, so one set in front of the kit's sees the change
        // too. The text travels as a zero-terminated string and ends at its first zero.
        send_message(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
        return true;
    }
    if (KitDialog* d = dialog_of(window)) {
        d->caption = text;
        if (kit().backend)
            kit().backend->control_changed(window, ControlChange::text);
        return true;
    }
    return false;
}

std::u16string kit_text(WindowHandle window)
{
    if (KitControl* c = control_of(window)) {
        intptr_t n = send_message(window, WM_GETTEXTLENGTH, 0, 0);
        if (n <= 0)
            return {};
        // One more than the length, for the terminator: "abc" needs 4, and WM_GETTEXT answers 3.
        // That answer is held to 0..n, because another procedure may be the one giving it.
        std::u16string out(size_t(n) + 1, u'\0');
        intptr_t got = send_message(window, WM_GETTEXT, out.size(), intptr_t(out.data()));
        out.resize(size_t(std::clamp<intptr_t>(got, 0, n)));
        (void)c;
        return out;
    }
    if (KitDialog* d = dialog_of(window))
        return d->caption;
    return {};
}

// Returns whether the control was disabled before, not whether the call worked, as EnableWindow
// does. The backend is told when the value really changes. show_control likewise returns the
// former visibility.
bool enable_control(WindowHandle control, bool enable)
{
    KitControl* c = control_of(control);
    if (!c)
        return false;
    bool was_disabled = !c->enabled;
    if (c->enabled != enable) {
        c->enabled = enable;
        changed(control, ControlChange::enabled);
    }
    return was_disabled;
}

bool is_control_enabled(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c && c->enabled;
}

bool show_control(WindowHandle control, bool show)
{
    KitControl* c = control_of(control);
    if (!c)
        return false;
    bool was = c->visible;
    if (was != show) {
        c->visible = show;
        changed(control, ControlChange::visible);
    }
    return was;
}

bool is_control_visible(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c && c->visible;
}

bool set_kit_focus(WindowHandle control)
{
    KitControl* c = control_of(control);
    if (!c)
        return false;
    if (KitDialog* d = dialog_of(c->dialog)) {
        // The control is not tested for being enabled or visible here; callers that need that
        // check first, as next_dialog_control does.
        d->focus = control;
        changed(control, ControlChange::focus);
    }
    return true;
}

WindowHandle kit_focus(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    return d ? d->focus : nullptr;
}

void next_dialog_control(WindowHandle dialog, WindowHandle control, bool to_control)
{
    KitDialog* d = dialog_of(dialog);
    if (!d)
        return;
    if (to_control) {
        set_kit_focus(control);
        return;
    }
    // The next control after the focus (or after the given one) that takes the focus.
    WindowHandle from = control ? control : d->focus;
    auto it = std::find(d->controls.begin(), d->controls.end(), from);
    // The search starts just after the given control and wraps around: from index 2 of 4 it visits
    // 3, 0, 1 and finally 2 itself. A handle not in the list starts it at 0.
    size_t start = it == d->controls.end() ? 0 : size_t(it - d->controls.begin()) + 1;
    for (size_t k = 0; k < d->controls.size(); ++k) {
        WindowHandle h = d->controls[(start + k) % d->controls.size()];
        KitControl* c = control_of(h);
        if (c && c->enabled && c->visible && c->kind != ControlKind::static_text
            && c->kind != ControlKind::group_box && c->kind != ControlKind::icon) {
            set_kit_focus(h);
            return;
        }
    }
}

const LogFont* dialog_font(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    return d ? &d->font : nullptr;
}

void set_control_notify(WindowHandle control, bool notify)
{
    // For static text, hyperlinks and icons this flag decides whether user_press sends WM_COMMAND
    // at all.
    if (KitControl* c = control_of(control))
        c->flags = uint8_t(notify ? c->flags | ITEM_NOTIFY : c->flags & ~ITEM_NOTIFY);
}

const LogFont* control_font(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c && c->has_font ? &c->font : nullptr;
}

ControlColours control_colours(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->colours : ControlColours {};
}

// Asks the parent dialog for the colours of a control, as a WM_CTLCOLOR message does, and stores
// the answer for the backend. Kinds without such a message get default colours.
void refresh_control_colours(WindowHandle control)
{
    KitControl* c = control_of(control);
    if (!c)
        return;
    uint32_t message = colour_message_of(c->kind);
    ControlColours out;
    if (message) {
        DeviceContext dc;
        intptr_t r = send_message(c->dialog, message, reinterpret_cast<uintptr_t>(&dc),
            reinterpret_cast<intptr_t>(control));
        // The setters return the former value, so calling them with a throwaway one reads back
        // what the dialog's procedure left in the context.
        out.text = dc.set_text_colour(0);
        out.transparent = dc.set_bk_mode(OPAQUE) == TRANSPARENT;
        out.brush_origin = dc.brush_origin();
        if (r) {
            out.has_brush = true;
            // The brush is copied, so what the backend reads later does not depend on the
            // procedure's own object staying alive.
            out.brush = *reinterpret_cast<const Brush*>(r);
        }
    }
    // The procedure that was just asked may have destroyed the control.
    c = control_of(control);
    if (!c)
        return;
    c->colours = out;
    changed(control, ControlChange::colours);
}

uint32_t control_image(WindowHandle control, int32_t* size)
{
    KitControl* c = control_of(control);
    if (size)
        *size = c ? c->image_size : 0;
    return c ? c->image : 0;
}

std::vector<std::u16string> control_entries(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->entries : std::vector<std::u16string> {};
}

int32_t control_selection(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->selection : -1;
}

void trackbar_range(WindowHandle control, int32_t& min, int32_t& max)
{
    KitControl* c = control_of(control);
    min = c ? c->range_min : 0;
    max = c ? c->range_max : 0;
}

namespace {

// The property table of a dialog or of one of its controls; none for other windows.
std::map<std::string, intptr_t>* props_of(WindowHandle window)
{
    if (KitDialog* d = dialog_of(window))
        return &d->props;
    // operator[] makes the table at the first access, even for a read. The test before it keeps
    // handles that are not controls from leaving tables that nothing would erase.
    if (control_of(window))
        return &kit().control_props[window];
    return nullptr;
}

} // namespace

bool set_prop(WindowHandle window, const char* name, intptr_t value)
{
    std::map<std::string, intptr_t>* props = name ? props_of(window) : nullptr;
    if (!props)
        return false;
    (*props)[name] = value;
    return true;
}

// A missing name and a stored 0 give the same answer. remove_prop shares this, and hands back the
// value so that the caller can release what it stood for.
intptr_t get_prop(WindowHandle window, const char* name)
{
    std::map<std::string, intptr_t>* props = name ? props_of(window) : nullptr;
    if (!props)
        return 0;
    auto it = props->find(name);
    return it == props->end() ? 0 : it->second;
}

intptr_t remove_prop(WindowHandle window, const char* name)
{
    std::map<std::string, intptr_t>* props = name ? props_of(window) : nullptr;
    if (!props)
        return 0;
    auto it = props->find(name);
    if (it == props->end())
        return 0;
    intptr_t v = it->second;
    props->erase(it);
    return v;
}

IntRect kit_window_rect(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    return d ? d->rect : IntRect {};
}

bool move_kit_window(WindowHandle dialog, int32_t x, int32_t y)
{
    KitDialog* d = dialog_of(dialog);
    // Top-level windows can be moved; pages, which have a parent, stay where their sheet placed
    // them.
    if (!d || window_parent(dialog))
        return false;
    // Shifts the rectangle without changing its size: from (100, 50) to (300, 80) is an offset of
    // 200 and 30.
    d->rect.offset(x - d->rect.left, y - d->rect.top);
    if (kit().backend)
        kit().backend->window_moved(dialog);
    return true;
}

const Surface* dialog_background(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    return d ? &d->background : nullptr;
}

void repaint_background(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    if (!d)
        return;
    // The plain colour goes down first, so a procedure that ignores WM_ERASEBKGND still leaves a
    // proper background. The context draws straight into the stored surface, and the backend is
    // told afterwards.
    d->background.fill(d->background.bounds(), argb_from_colorref(DIALOG_COLOUR));
    DeviceContext dc(&d->background, 0, 0, d->background.bounds());
    send_message(dialog, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&dc), 0);
    if (kit().backend)
        kit().backend->background_changed(dialog);
}

// ---- sheets ----

intptr_t property_sheet(const SheetSpec& spec)
{
    KitBackend* backend = kit().backend;
    if (!backend || spec.pages.empty() || !ensure_classes())
        return -1;
    // All pages are checked up front because they are created later, on first showing, where
    // create_page uses these pointers without a test.
    for (const SheetPageSpec& p : spec.pages)
        if (!p.dialog || !p.proc)
            return -1;
    KitDialog probe;
    font_metrics(probe, *spec.pages[0].dialog);
    int32_t pw = 0, ph = 0;
    // The page area is as large as the largest page in each direction, so switching pages does not
    // resize the sheet. All templates are scaled by the first page's font.
    for (const SheetPageSpec& p : spec.pages) {
        IntRect r = template_pixels(*p.dialog, probe.average_width, probe.char_height);
        pw = std::max(pw, r.width());
        ph = std::max(ph, r.height());
    }
    bool wizard = (spec.flags & PSH_WIZARD97) != 0;
    // Wizard pages fill the full width without tabs. For pages of 300 by 200, an option sheet has
    // its area at (7, 31) to (307, 231) and is 314 by 271; a wizard is 300 by 240.
    IntRect area = wizard ? IntRect {0, 0, pw, ph}
                          : IntRect {SHEET_MARGIN, SHEET_MARGIN + SHEET_TABS, SHEET_MARGIN + pw,
                              SHEET_MARGIN + SHEET_TABS + ph};
    int32_t width = wizard ? pw : pw + 2 * SHEET_MARGIN;
    int32_t height = area.bottom + BUTTON_ROW;
    IntRect screen = kit_screen_rect();
    int32_t x = screen.left + (screen.width() - width) / 2;
    int32_t y = screen.top + (screen.height() - height) / 2;
    KitDialog* d = make_dialog_window(nullptr, {x, y, x + width, y + height}, nullptr);
    if (!d)
        return -1;
    WindowHandle h = d->handle;
    d->is_sheet = true;
    d->owner = spec.owner;
    d->font = probe.font;
    d->average_width = probe.average_width;
    d->char_height = probe.char_height;
    auto s = std::make_unique<KitSheet>();
    KitSheet* sheet = s.get();
    sheet->handle = h;
    // The sheet keeps its own copy of the spec, from which later pages are created.
    sheet->spec = spec;
    sheet->pages.assign(spec.pages.size(), nullptr);
    sheet->wizard = wizard;
    sheet->page_area = area;
    d->sheet = sheet;
    kit().sheets.emplace(h, std::move(s));
    intptr_t result = -1;
    if (build_sheet_buttons(*d, *sheet, width, area.bottom)) {
        d->caption = spec.caption;
        backend->dialog_created(h);
        uint32_t start = spec.start_page < spec.pages.size() ? spec.start_page : 0;
        // Starts at the wanted page and moves forward past pages that refuse activation. If none
        // accepts, the sheet is not shown and -1 is returned.
        if (activate_page(*sheet, int32_t(start), 1)) {
            if (!dialog_ended(h))
                backend->run_modal(h);
            KitDialog* done = dialog_of(h);
            // A modal loop that returns without the sheet having been ended counts as Cancel.
            result = done && done->ended ? done->end_result : 0;
        }
    }
    destroy_dialog_window(h);
    // Has to follow the destruction, which finds the pages through this entry.
    kit().sheets.erase(h);
    return result;
}

bool is_sheet(WindowHandle window)
{
    return sheet_of(window) != nullptr;
}

WindowHandle sheet_page(WindowHandle sheet, uint32_t index)
{
    KitSheet* s = sheet_of(sheet);
    return s && index < s->pages.size() ? s->pages[index] : nullptr;
}

uint32_t sheet_page_count(WindowHandle sheet)
{
    KitSheet* s = sheet_of(sheet);
    return s ? uint32_t(s->pages.size()) : 0;
}

int32_t sheet_active_page(WindowHandle sheet)
{
    KitSheet* s = sheet_of(sheet);
    return s ? s->active : -1;
}

bool sheet_is_wizard(WindowHandle sheet)
{
    KitSheet* s = sheet_of(sheet);
    return s && s->wizard;
}

std::u16string sheet_page_title(WindowHandle sheet, uint32_t index)
{
    KitSheet* s = sheet_of(sheet);
    return s && index < s->spec.pages.size() ? s->spec.pages[index].title : std::u16string();
}

// ---- the user's acts ----

void user_press(WindowHandle control)
{
    KitControl* c = control_of(control);
    // The user's acts obey the limits a real user meets, whereas messages sent by code do not: a
    // disabled or hidden control cannot be pressed. The new state is set before the dialog is
    // told, so its handler reads the new value.
    if (!c || !c->enabled || !c->visible)
        return;
    WindowHandle dialog = c->dialog;
    if (c->kind == ControlKind::check_box) {
        c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        changed(control, ControlChange::check);
    } else if (c->kind == ControlKind::radio_button) {
        // The group: from the nearest group start at or before this radio to the next one.
        KitDialog* d = dialog_of(dialog);
        auto at = std::find(d->controls.begin(), d->controls.end(), control);
        auto first = at;
        while (first != d->controls.begin() && !(control_of(*first)->flags & ITEM_GROUP_START))
            --first;
        // With radios A (group start), B and C and then a check box that starts a group, pressing
        // C goes back to A, unchecks A and B, checks C and stops at the check box. Other kinds
        // within the group are passed over.
        for (auto it = first; it != d->controls.end(); ++it) {
            KitControl* r = control_of(*it);
            if (it != first && (r->flags & ITEM_GROUP_START))
                break;
            if (r->kind != ControlKind::radio_button)
                continue;
            intptr_t want = *it == control ? BST_CHECKED : BST_UNCHECKED;
            if (r->check != want) {
                r->check = want;
                changed(*it, ControlChange::check);
            }
        }
    } else if (c->kind == ControlKind::static_text || c->kind == ControlKind::hyperlink
        || c->kind == ControlKind::icon) {
        if (!(c->flags & ITEM_NOTIFY))
            return;
    } else if (c->kind != ControlKind::push_button && c->kind != ControlKind::default_button) {
        return;
    }
    uint32_t id = c->id;
    // The last step on purpose: the dialog's procedure may destroy the control, so its state is
    // not used after this.
    send_message(
        dialog, WM_COMMAND, make_wparam(id, BN_CLICKED), reinterpret_cast<intptr_t>(control));
}

void user_type(WindowHandle control, const std::u16string& text)
{
    KitControl* c = control_of(control);
    if (!c || !c->enabled || (c->flags & ITEM_READ_ONLY)
        || !(is_edit(c->kind) || c->kind == ControlKind::combo_editable))
        return;
    c->text = text;
    // Typed text no longer stands for a chosen entry, so the selection is dropped even if the text
    // happens to equal one.
    if (c->kind == ControlKind::combo_editable)
        c->selection = -1;
    changed(control, ControlChange::text);
    send_message(
        c->dialog, WM_COMMAND, make_wparam(c->id, EN_CHANGE), reinterpret_cast<intptr_t>(control));
}

bool user_key(WindowHandle control, uint32_t virtual_key)
{
    KitControl* c = control_of(control);
    if (!c || !c->enabled || !is_edit(c->kind))
        return true;
    // Cleared first so that the flag speaks for this key alone. If a procedure in front of the
    // kit's keeps the key, the flag stays false and so does the result; true leaves the key to the
    // caller's usual handling.
    c->key_passed = false;
    send_message(control, WM_KEYDOWN, virtual_key, 0);
    // The procedure may have closed the dialog and with it the control.
    c = control_of(control);
    return !c || c->key_passed;
}

void user_select(WindowHandle control, int32_t index)
{
    KitControl* c = control_of(control);
    if (!c || !c->enabled || !(is_combo(c->kind) || c->kind == ControlKind::list_box))
        return;
    // -1 is allowed and clears the selection; the dialog is told of that as of any other choice.
    // List boxes report with CBN_SELCHANGE too.
    if (index < -1 || index >= int32_t(c->entries.size()))
        return;
    c->selection = index;
    if (is_combo(c->kind))
        c->text = index >= 0 ? c->entries[size_t(index)] : u"";
    changed(control, ControlChange::selection);
    send_message(c->dialog, WM_COMMAND, make_wparam(c->id, CBN_SELCHANGE),
        reinterpret_cast<intptr_t>(control));
}

void user_slide(WindowHandle control, int32_t position)
{
    KitControl* c = control_of(control);
    if (!c || !c->enabled || c->kind != ControlKind::trackbar)
        return;
    // The position is held within the range before the dialog hears of it, so the message carries
    // the same value that TBM_GETPOS gives.
    c->position = std::clamp(position, c->range_min, c->range_max);
    changed(control, ControlChange::position);
    // A slide reports as a drag step, as the thumb moving under the pointer does.
    send_message(c->dialog, WM_HSCROLL, make_wparam(TB_THUMBTRACK, uint32_t(c->position)),
        reinterpret_cast<intptr_t>(control));
}

void user_select_page(WindowHandle sheet, uint32_t index)
{
    KitSheet* s = sheet_of(sheet);
    if (!s || s->wizard || index >= s->pages.size() || int32_t(index) == s->active)
        return;
    // The shown page can refuse to be left. If the new page then refuses activation, direction 0
    // keeps the search from going on and the old page stays.
    if (WindowHandle page = active_page(*s))
        if (notify_page(sheet, page, PSN_KILLACTIVE))
            return;
    activate_page(*s, int32_t(index), 0);
}

void user_close(WindowHandle dialog)
{
    KitDialog* d = dialog_of(dialog);
    if (!d || d->ended)
        return;
    // Closing a sheet is pressing Cancel, so the active page can still refuse and the pages are
    // reset.
    if (KitSheet* s = sheet_of(dialog)) {
        sheet_command(*s, ID_SHEET_CANCEL);
        return;
    }
    // The command is sent even when the dialog has no cancel button, with a null handle then. The
    // dialog closes if its procedure answers by calling end_dialog.
    WindowHandle cancel = get_dlg_item(dialog, IDCANCEL);
    send_message(
        dialog, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), reinterpret_cast<intptr_t>(cancel));
}

void user_drop_files(WindowHandle dialog, const std::vector<std::u16string>& paths)
{
    if (!dialog_of(dialog) || paths.empty())
        return;
    // Lives on the stack for the length of the send, so the receiver has to copy any paths it
    // wants to keep.
    DroppedFiles drop {paths};
    send_message(dialog, WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
}

void user_mouse_move(WindowHandle control, IntPoint point)
{
    KitControl* c = control_of(control);
    if (!c)
        return;
    // A captured pointer goes to the capturing control, in its coordinates.
    WindowHandle to = control;
    if (KitControl* cap = control_of(kit().capture); cap && cap != c) {
        // Both rectangles are relative to the dialog, so their difference converts the point: x =
        // 5 over a control at 160 becomes 65 for a capturing control at 100.
        point.x += c->rect.left - cap->rect.left;
        point.y += c->rect.top - cap->rect.top;
        to = cap->handle;
    }
    send_message(to, WM_MOUSEMOVE, 0, make_lparam(point.x, point.y));
}

WindowHandle kit_set_capture(WindowHandle control)
{
    WindowHandle old = kit().capture;
    // Anything that is not a control of the kit, null included, releases the capture.
    kit().capture = control_of(control) ? control : nullptr;
    return old;
}

bool kit_release_capture()
{
    bool had = kit().capture != nullptr;
    kit().capture = nullptr;
    return had;
}

WindowHandle kit_capture()
{
    return kit().capture;
}

CursorHandle set_control_cursor(WindowHandle control, CursorHandle cursor)
{
    KitControl* c = control_of(control);
    if (!c)
        return 0;
    CursorHandle old = std::exchange(c->cursor, cursor);
    changed(control, ControlChange::cursor);
    return old;
}

CursorHandle control_cursor(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c ? c->cursor : 0;
}

void paint_control_text(WindowHandle control, const PaintedText& paint)
{
    KitControl* c = control_of(control);
    if (!c)
        return;
    // The paint is stored rather than drawn, so the backend can show it again at any time.
    c->painted = true;
    c->paint = paint;
    changed(control, ControlChange::painted);
}

const PaintedText* control_painted_text(WindowHandle control)
{
    KitControl* c = control_of(control);
    return c && c->painted ? &c->paint : nullptr;
}

// ---- message boxes and choosers ----

int kit_message_box(
    WindowHandle owner, const std::u16string& text, const std::u16string& caption, uint32_t style)
{
    return kit().backend ? kit().backend->message_box(owner, text, caption, style) : 0;
}

bool kit_choose_file(const FileChooserRequest& request, std::u16string& path)
{
    // Emptied first, so no earlier path is left behind when there is no backend to ask.
    path.clear();
    return kit().backend && kit().backend->choose_file(request, path);
}

bool kit_choose_folder(WindowHandle owner, const std::u16string& title,
    const std::u16string& initial, std::u16string& folder)
{
    folder.clear();
    return kit().backend && kit().backend->choose_folder(owner, title, initial, folder);
}

bool kit_choose_colour(WindowHandle owner, ColorRef& colour, ColorRef* custom)
{
    return kit().backend && kit().backend->choose_colour(owner, colour, custom);
}

int32_t kit_screen_dpi()
{
    return kit().backend ? kit().backend->screen_dpi() : 96;
}

std::vector<std::u16string> kit_font_families()
{
    return kit().backend ? kit().backend->font_families() : std::vector<std::u16string> {};
}

} // namespace quil::platform
