// Native child controls: the class procedures of the edit (one line or
// several), the drop-down list and the static text, and what each control
// holds.
#include "platform/ui/native_controls.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/kit/kit_types.h"

#include <algorithm>
#include <unordered_map>

namespace quil::platform {

namespace {

// Keeps a record for each native control and turns window messages and the user's acts into
// changes of it, reported to the display backend and, for a user's choice or an edit's new text,
// to the parent. Each class procedure hands a message to common_message first and answers only
// what that leaves over. WM_CREATE makes the record and WM_NCDESTROY drops it, so every entry
// point looks it up and copes with finding none. The text is not in the record: it is read with
// window_text and written by passing WM_SETTEXT to def_window_proc. Selection changes go through
// select and typed, pasted or deleted text through replace_selection, which keep caret, anchor and
// limit in step.
struct CreateParams {
    NativeControlKind kind;
    uint32_t id;
};

// The anchor of a selection made with Shift: the end the caret left.
struct ControlRecord {
    // native_control_state hands out a pointer to this part, which holds until the record is
    // erased.
    NativeControlState state;
    // The caret is the other end: anchor 5 and caret 2 make the selection 2 to 5.
    uint32_t anchor = 0;
};

// Not owned. Setting another backend replays nothing to it about the controls that already exist.
NativeControlBackend* g_backend = nullptr;

std::unordered_map<WindowHandle, ControlRecord>& records()
{
    // Never deleted, so a window destroyed while static objects are torn down at exit still finds
    // a live table.
    static auto* table = new std::unordered_map<WindowHandle, ControlRecord>;
    return *table;
}

// Null before WM_CREATE and after WM_NCDESTROY. An unordered_map keeps its elements in place when
// it grows, so the pointer survives the creation of other controls, but not the end of its own.
ControlRecord* record_of(WindowHandle h)
{
    auto it = records().find(h);
    return it == records().end() ? nullptr : &it->second;
}

void tell_backend(WindowHandle h, NativeChange what)
{
    // A window without a record is not reported, so the backend hears nothing more of a control
    // once WM_NCDESTROY has erased it.
    if (g_backend && record_of(h))
        g_backend->control_changed(h, what);
}

// The parent's handler runs inside this call and may change or destroy the control, so callers
// make it their last step and do not touch the record afterwards.
void notify_parent(WindowHandle h, uint32_t code)
{
    ControlRecord* r = record_of(h);
    WindowHandle parent = window_parent(h);
    if (r && parent)
        send_message(
            parent, WM_COMMAND, make_wparam(r->state.id, code), reinterpret_cast<intptr_t>(h));
}

// ---- the edit ----

void select(WindowHandle h, ControlRecord& r, uint32_t anchor, uint32_t caret)
{
    // Positions count UTF-16 units. Both ends are cut to the text here, so callers may pass loose
    // ones: in a text of 5 units, anchor 0 and caret 99 select 0 to 5.
    auto length = uint32_t(window_text(h).size());
    anchor = std::min(anchor, length);
    caret = std::min(caret, length);
    NativeControlState& s = r.state;
    // An unchanged pair is not reported. A backend that answers a selection report by passing the
    // same ends to user_select_edit_text therefore starts no loop, as the new ends are stored
    // before the report.
    if (r.anchor == anchor && s.caret == caret)
        return;
    r.anchor = anchor;
    s.selection_start = std::min(anchor, caret);
    s.selection_end = std::max(anchor, caret);
    s.caret = caret;
    tell_backend(h, NativeChange::selection);
}

// The selection replaced by the text; false when the limit leaves no room.
bool replace_selection(WindowHandle h, ControlRecord& r, const std::u16string& with)
{
    std::u16string text = window_text(h);
    NativeControlState& s = r.state;
    // The stored ends are cut to the text as it is now, because replace throws when its start lies
    // past the end.
    uint32_t start = std::min<uint32_t>(s.selection_start, uint32_t(text.size()));
    uint32_t end = std::min<uint32_t>(s.selection_end, uint32_t(text.size()));
    // The length after the change counts: 10 units with 4 selected and 3 coming in make 9. An
    // insertion that does not fit is refused whole, with text and selection left as they were.
    if (text.size() - (end - start) + with.size() > s.limit)
        return false;
    text.replace(start, end - start, with);
    // The window's own text, without the caret going home as a new text does.
    def_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
    // The caret lands behind the new text and nothing stays selected: replacing 2 to 5 by two
    // units puts caret and anchor at 4.
    auto caret = uint32_t(start + with.size());
    r.anchor = caret;
    s.selection_start = s.selection_end = s.caret = caret;
    // Text and caret are both in place before anyone is told, so a listener that reads the state
    // sees them agree.
    tell_backend(h, NativeChange::text);
    notify_parent(h, EN_CHANGE);
    return true;
}

// A multi-line edit's line break, which the caret never splits.
bool break_at(const std::u16string& text, uint32_t at)
{
    // A lone CR or LF is no break. The bound lets callers ask about the last unit and the text's
    // end.
    return at + 1 < text.size() && text[at] == u'\r' && text[at + 1] == u'\n';
}

// The start and end of the line that holds the caret in a multi-line edit.
uint32_t line_start(const std::u16string& text, uint32_t at)
{
    // Stops at 0 or right behind a CR LF. In "ab\r\ncd" a caret at 5 goes back to 4, since the
    // pair starts at 2.
    while (at > 0 && !(at >= 2 && break_at(text, at - 2)))
        --at;
    return at;
}
uint32_t line_end(const std::u16string& text, uint32_t at)
{
    // Stops in front of the CR, not behind the pair: the first line of "ab\r\ncd" ends at 2. The
    // last line ends with the text.
    while (at < text.size() && !break_at(text, at))
        ++at;
    return at;
}

// The caret one line up or down, as near its column as the line allows.
uint32_t caret_on_next_line(const std::u16string& text, uint32_t caret, bool down)
{
    // The column is counted in UTF-16 units from the line's start, not in pixels, and is not
    // remembered between keys.
    const uint32_t start = line_start(text, caret), column = caret - start;
    uint32_t other;
    if (down) {
        const uint32_t end = line_end(text, caret);
        // No break follows, so this is the last line and the caret stays.
        if (end >= text.size())
            return caret;
        // The next line starts behind the two units of the CR LF.
        other = end + 2;
    } else {
        if (start == 0)
            return caret;
        // start - 2 is the CR that ends the line above, hence a position on that line from which
        // its start can be found.
        other = line_start(text, start - 2);
    }
    // A shorter line stops the caret at its end. In "hello\r\nab" Down from 5 gives min(7 + 5, 9),
    // which is 9.
    return std::min(other + column, line_end(text, other));
}

// The selection to the clipboard.
void copy_selection(WindowHandle h, const ControlRecord& r)
{
    const NativeControlState& s = r.state;
    const std::u16string text = window_text(h);
    // An empty selection leaves the clipboard as it was, so Ctrl+C without a selection does not
    // wipe it.
    if (s.selection_start < s.selection_end && s.selection_end <= text.size())
        (void)set_clipboard_text(
            text.substr(s.selection_start, s.selection_end - s.selection_start));
}

// The clipboard's text as the edit takes it: its line breaks as CR LF in a
// multi-line edit, cut at the first one in a one-line edit, and no longer
// than the limit leaves room for (never ending in half a line break or
// half a surrogate pair).
std::u16string pasted_text(WindowHandle h, const ControlRecord& r, const std::u16string& from)
{
    std::u16string out;
    const bool multiline = is_multiline_edit(h);
    for (size_t i = 0; i < from.size(); ++i) {
        const char16_t c = from[i];
        if (c != u'\r' && c != u'\n') {
            out += c;
            continue;
        }
        if (!multiline)
            break;
        // A CR, an LF and a CR LF each count as one break, so "a\nb\r\nc" becomes "a\r\nb\r\nc".
        out += u"\r\n";
        // Passes over the LF of a pair, which would otherwise add a second break.
        if (c == u'\r' && i + 1 < from.size() && from[i + 1] == u'\n')
            ++i;
    }
    const NativeControlState& s = r.state;
    // What stays of the text once the selection is replaced. With 8 units, 3 of them selected and
    // a limit of 10, 5 stay and the paste may bring 5.
    const size_t kept = window_text(h).size() - (s.selection_end - s.selection_start);
    // A limit set below the present length would make the unsigned difference wrap to a huge room,
    // hence the test.
    const size_t room = s.limit > kept ? s.limit - kept : 0;
    if (out.size() > room) {
        out.resize(room);
        // Drops a first half whose second half was cut away. With room for 3, "ab\r\nc" is cut to
        // "ab\r" and then to "ab".
        if (!out.empty() && (out.back() == u'\r' || (out.back() >= 0xD800 && out.back() < 0xDC00)))
            out.pop_back();
    }
    return out;
}

void paste(WindowHandle h, ControlRecord& r)
{
    std::u16string text;
    if (!clipboard_text(text))
        return;
    // Already fitted to the limit, so replace_selection is not handed more than it takes. When
    // nothing is left, as in a full edit, the selection stays instead of being deleted.
    text = pasted_text(h, r, text);
    if (!text.empty())
        (void)replace_selection(h, r, text);
}

void cut(WindowHandle h, ControlRecord& r)
{
    // Without a selection there is nothing to remove, and replacing nothing would still send
    // EN_CHANGE.
    if (r.state.selection_start == r.state.selection_end)
        return;
    // Must come before the replacement, which empties the selection.
    copy_selection(h, r);
    (void)replace_selection(h, r, u"");
}

// The movement keys only work out a new caret in the switch, and the last line turns it into a
// selection. The Ctrl letters, Delete and the collapsing of a selection return earlier.
void edit_key(WindowHandle h, ControlRecord& r, uint32_t vk)
{
    if (is_key_down(VK_CONTROL) && vk == 'A') {
        const auto length = uint32_t(window_text(h).size());
        select(h, r, 0, length); // the whole text, the caret at its end
        return;
    }
    if (is_key_down(VK_CONTROL) && (vk == 'X' || vk == 'C' || vk == 'V')) {
        if (vk == 'X')
            cut(h, r);
        else if (vk == 'C')
            copy_selection(h, r);
        else
            paste(h, r);
        return;
    }
    NativeControlState& s = r.state;
    const std::u16string text = window_text(h);
    auto length = uint32_t(text.size());
    const bool multiline = is_multiline_edit(h);
    bool shift = is_key_down(VK_SHIFT);
    bool selected = s.selection_start != s.selection_end;
    uint32_t caret = s.caret;
    switch (vk) {
    case VK_LEFT:
        // Without Shift a selection collapses to its left end and the caret goes no further: 2 to
        // 5 becomes 2.
        if (!shift && selected)
            return select(h, r, s.selection_start, s.selection_start);
        // Right behind a line break the caret goes back two units, so in "ab\r\ncd" it moves from
        // 4 to 2. At 0 it stays.
        caret = caret >= 2 && multiline && break_at(text, caret - 2) ? caret - 2
            : caret > 0                                              ? caret - 1
                                                                     : 0;
        break;
    case VK_RIGHT:
        if (!shift && selected)
            return select(h, r, s.selection_end, s.selection_end);
        // In front of a line break the step is two units. The minimum holds the caret at the
        // text's end.
        caret = std::min(length, caret + (multiline && break_at(text, caret) ? 2 : 1));
        break;
    case VK_UP:
    case VK_DOWN:
        if (!multiline)
            return;
        caret = caret_on_next_line(text, caret, vk == VK_DOWN);
        break;
    case VK_HOME:
        caret = multiline && !is_key_down(VK_CONTROL) ? line_start(text, caret) : 0;
        break;
    case VK_END:
        caret = multiline && !is_key_down(VK_CONTROL) ? line_end(text, caret) : length;
        break;
    case VK_DELETE:
        // With nothing selected, the next unit or the whole line break is selected first and then
        // removed like any selection. At the text's end nothing gets selected, so no change is
        // reported.
        if (!selected && caret < length)
            select(h, r, caret, caret + (multiline && break_at(text, caret) ? 2 : 1));
        if (s.selection_start != s.selection_end)
            (void)replace_selection(h, r, u"");
        return;
    default:
        return;
    }
    // With Shift the anchor stays and only the caret moves: anchor 2 and caret 5 become 2 to 4
    // after Left. Without it both ends meet at the caret.
    select(h, r, shift ? r.anchor : caret, caret);
}

void edit_char(WindowHandle h, ControlRecord& r, char16_t ch)
{
    NativeControlState& s = r.state;
    const bool multiline = is_multiline_edit(h);
    if (ch == 8) {
        // Backspace without a selection selects backwards from the caret, one unit or a whole line
        // break, and the common removal below takes it away. At position 0 it does nothing.
        if (s.selection_start == s.selection_end && s.caret > 0) {
            const bool line_break
                = multiline && s.caret >= 2 && break_at(window_text(h), s.caret - 2);
            select(h, r, s.caret, s.caret - (line_break ? 2 : 1));
        }
        if (s.selection_start != s.selection_end)
            (void)replace_selection(h, r, u"");
        return;
    }
    // This case and the tab below must come before the control character test, which would drop
    // codes 13, 10 and 9. In a one-line edit they do fall through to it.
    if (multiline && (ch == u'\r' || ch == u'\n')) {
        (void)replace_selection(h, r, u"\r\n");
        return;
    }
    if (multiline && ch == u'\t') {
        (void)replace_selection(h, r, u"\t");
        return;
    }
    // Other control characters (Tab, Enter, Escape ...) type nothing.
    if (ch < 32 || ch == 127)
        return;
    (void)replace_selection(h, r, std::u16string(1, ch));
}

// The size counts the closing null: "hello" into a buffer of 4 stores "hel" and the null and
// returns 3. The test for size 0 keeps size - 1 from wrapping.
intptr_t text_into_buffer(const std::u16string& text, uintptr_t size, intptr_t buffer)
{
    auto* out = reinterpret_cast<char16_t*>(buffer);
    if (!out || size == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return intptr_t(n);
}

// What every control answers the same way; false when the message is the kind's own.
bool common_message(
    WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result)
{
    switch (message) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
        // Whoever creates a window of these classes with create_params must pass a CreateParams
        // there. The values are copied, so it need not outlive the message.
        auto* params = cs ? static_cast<const CreateParams*>(cs->create_params) : nullptr;
        // Made even without parameters, then with kind none and id 0.
        ControlRecord& r = records()[h];
        r.state.kind = params ? params->kind : NativeControlKind::none;
        r.state.id = params ? params->id : 0;
        result = 0;
        return true;
    }
    case WM_NCDESTROY:
        // Erased before the default handling, so pointers to the record or its state are dead from
        // here on.
        records().erase(h);
        result = def_window_proc(h, message, wparam, lparam);
        return true;
    case WM_GETTEXT:
        result = text_into_buffer(window_text(h), wparam, lparam);
        return true;
    case WM_GETTEXTLENGTH:
        result = intptr_t(window_text(h).size());
        return true;
    case WM_SETREDRAW:
        if (ControlRecord* r = record_of(h)) {
            // The flag is only stored and passed on. Other changes are still reported while it is
            // off, and it is for the backend to hold back the display.
            r->state.redraw = wparam != 0;
            tell_backend(h, NativeChange::redraw);
        }
        result = 0;
        return true;
    case WM_ENABLE:
        // The record has no field for this, so the backend learns only that the state changed.
        tell_backend(h, NativeChange::enabled);
        result = 0;
        return true;
    case WM_SETFONT:
        if (ControlRecord* r = record_of(h)) {
            const auto* font = reinterpret_cast<const LogFont*>(wparam);
            // The font is copied, so the caller's LogFont need only live for the call.
            r->state.font = font ? std::optional<LogFont>(*font) : std::nullopt;
            tell_backend(h, NativeChange::font);
        }
        result = 0;
        return true;
    default:
        return false;
    }
}

// The kinds of the classes, before the procedures see WM_CREATE.
NativeControlKind kind_of_class(const std::string& name)
{
    // The comparison is exact and depends on case, and another class gives none.
    if (name == NATIVE_EDIT_CLASS)
        return NativeControlKind::edit;
    if (name == NATIVE_COMBO_BOX_CLASS)
        return NativeControlKind::combo_box;
    if (name == NATIVE_STATIC_CLASS)
        return NativeControlKind::static_text;
    return NativeControlKind::none;
}

intptr_t edit_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    if (common_message(h, message, wparam, lparam, result))
        return result;
    // Null for messages that come before WM_CREATE or after WM_NCDESTROY, which get the default
    // handling.
    ControlRecord* r = record_of(h);
    if (!r)
        return def_window_proc(h, message, wparam, lparam);
    NativeControlState& s = r->state;
    switch (message) {
    case WM_SETTEXT: {
        // A new text puts the caret home and is a change like any other.
        def_window_proc(h, message, wparam, lparam);
        // Set directly, since select would send a selection report on top of the text report. The
        // limit is not applied to a text set this way, only to typing, pasting and user_edit_text.
        r->anchor = 0;
        s.selection_start = s.selection_end = s.caret = 0;
        tell_backend(h, NativeChange::text);
        notify_parent(h, EN_CHANGE);
        return 1;
    }
    case WM_KEYDOWN:
        edit_key(h, *r, uint32_t(wparam));
        return 0;
    case WM_CHAR:
        edit_char(h, *r, char16_t(wparam));
        return 0;
    case WM_LBUTTONDOWN:
        (void)set_focus(h);
        return 0;
    case EM_GETSEL: {
        if (auto* start = reinterpret_cast<uint32_t*>(wparam))
            *start = s.selection_start;
        if (auto* end = reinterpret_cast<uint32_t*>(lparam))
            *end = s.selection_end;
        // The answer packs the start into the low word and the end into the high one, so 2 and 5
        // give 0x50002. Each is capped at 0xFFFF, and only the pointers deliver larger positions.
        return intptr_t(std::min<uint32_t>(s.selection_start, 0xFFFF)
            | (std::min<uint32_t>(s.selection_end, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
        // The start becomes the anchor and the end the caret, so 5 and 2 select 2 to 5 with the
        // caret at 2, and 0 and -1 select the whole text.
        auto start = int32_t(wparam), end = int32_t(lparam);
        auto length = uint32_t(window_text(h).size());
        if (start < 0) // no selection: the caret stays
            select(h, *r, s.caret, s.caret);
        else
            select(h, *r, uint32_t(start), end < 0 ? length : uint32_t(end));
        return 0;
    }
    case WM_CUT:
        cut(h, *r);
        return 0;
    case WM_COPY:
        copy_selection(h, *r);
        return 0;
    case WM_PASTE:
        paste(h, *r);
        return 0;
    case EM_LIMITTEXT:
        // A limit below the present length does not shorten the text, it only leaves no room for
        // more.
        s.limit = wparam == 0 ? EDIT_LARGEST_LIMIT
                              : uint32_t(std::min<uintptr_t>(wparam, EDIT_LARGEST_LIMIT));
        return 0;
    case EM_GETLIMITTEXT:
        return intptr_t(s.limit);
    default:
        return def_window_proc(h, message, wparam, lparam);
    }
}

intptr_t combo_box_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    if (common_message(h, message, wparam, lparam, result))
        return result;
    ControlRecord* r = record_of(h);
    if (!r)
        return def_window_proc(h, message, wparam, lparam);
    NativeControlState& s = r->state;
    // Taken before the message acts, so CB_ADDSTRING can return it as the index of the new entry:
    // the third string gets 2.
    auto count = int32_t(s.entries.size());
    auto index = int32_t(wparam);
    switch (message) {
    case CB_ADDSTRING: {
        auto* text = reinterpret_cast<const char16_t*>(lparam);
        s.entries.emplace_back(text ? text : u"");
        tell_backend(h, NativeChange::entries);
        return count;
    }
    case CB_RESETCONTENT:
        s.entries.clear();
        // The old index would point past the emptied list.
        s.selected = -1;
        tell_backend(h, NativeChange::entries);
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_SETCURSEL:
        // An index out of range, such as -1, clears the choice and is answered with CB_ERR. The
        // parent is not told, unlike after user_choose_entry.
        s.selected = index >= 0 && index < count ? index : -1;
        tell_backend(h, NativeChange::selection);
        return s.selected < 0 ? CB_ERR : s.selected;
    case CB_GETCURSEL:
        return s.selected < 0 ? CB_ERR : s.selected;
    case CB_GETLBTEXTLEN:
        return index >= 0 && index < count ? intptr_t(s.entries[size_t(index)].size()) : CB_ERR;
    // The message carries no buffer size, so the buffer must hold the length from CB_GETLBTEXTLEN
    // plus one unit for the null.
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count)
            return CB_ERR;
        const std::u16string& text = s.entries[size_t(index)];
        if (auto* out = reinterpret_cast<char16_t*>(lparam)) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return intptr_t(text.size());
    }
    case WM_LBUTTONDOWN:
        (void)set_focus(h);
        return 0;
    default:
        return def_window_proc(h, message, wparam, lparam);
    }
}

intptr_t static_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    intptr_t result = 0;
    if (common_message(h, message, wparam, lparam, result))
        return result;
    if (message == WM_SETTEXT) {
        // The text is stored first, so the backend finds the new one when it is told. The parent
        // gets no WM_COMMAND.
        def_window_proc(h, message, wparam, lparam);
        tell_backend(h, NativeChange::text);
        return 1;
    }
    return def_window_proc(h, message, wparam, lparam);
}

} // namespace

void register_native_controls()
{
    const std::pair<const char*, WindowProc> classes[] = {
        {NATIVE_EDIT_CLASS, edit_proc},
        {NATIVE_COMBO_BOX_CLASS, combo_box_proc},
        {NATIVE_STATIC_CLASS, static_proc},
    };
    for (const auto& [name, proc] : classes) {
        // Skipping known classes lets create_native_control call this before every creation.
        if (is_class_registered(name))
            continue;
        WindowClass cls;
        cls.name = name;
        cls.proc = proc;
        register_class(cls);
    }
}

WindowHandle create_native_control(NativeControlKind kind, uint32_t id, uint32_t style,
    const IntRect& rect, WindowHandle parent, const std::u16string& text)
{
    // Indexed by the kind, so the order must follow the enumerators of NativeControlKind.
    const char* names[] = {nullptr, NATIVE_EDIT_CLASS, NATIVE_COMBO_BOX_CLASS, NATIVE_STATIC_CLASS};
    auto k = size_t(kind);
    if (k == 0 || k >= std::size(names) || !parent || !is_window(parent))
        return nullptr;
    register_native_controls();
    CreateParams params {kind, id};
    WindowHandle h = create_window(names[k], "", style | WS_CHILD, rect.left, rect.top,
        rect.width(), rect.height(), parent, &params);
    if (h && !text.empty())
        (void)set_window_text(h, text);
    // Comes after creation because the record's kind decides which colour message the parent gets.
    if (h)
        refresh_native_control_colours(h);
    return h;
}

void refresh_native_control_colours(WindowHandle control)
{
    ControlRecord* r = record_of(control);
    WindowHandle parent = window_parent(control);
    if (!r || !parent)
        return;
    // A drop-down list gets 0 here, so its parent is never asked and its colours stay as they are.
    const uint32_t message = r->state.kind == NativeControlKind::edit ? WM_CTLCOLOREDIT
        : r->state.kind == NativeControlKind::static_text             ? WM_CTLCOLORSTATIC
                                                                      : 0;
    if (!message)
        return;
    DeviceContext dc;
    const intptr_t answer = send_message(
        parent, message, reinterpret_cast<uintptr_t>(&dc), reinterpret_cast<intptr_t>(control));
    // Looked up again because the parent's handler has run and may have destroyed the control.
    r = record_of(control);
    if (!r)
        return;
    // Setting a colour returns the one before it, which is how the parent's choice is read back.
    r->state.text_colour = dc.set_text_colour(0);
    // Read after the handler has returned, so the parent must answer with a brush that outlives
    // it.
    const auto* brush = reinterpret_cast<const Brush*>(answer);
    r->state.background = brush && brush->kind == Brush::SOLID
        ? std::optional<ColorRef>(brush->colour)
        : std::nullopt;
    tell_backend(control, NativeChange::colours);
}

// Looks only at the letter and leaves the test for Ctrl to the caller. The letters must match
// those edit_key handles, or an accelerator is lost or takes the edit's key.
bool edit_takes_control_key(WindowHandle window, uint32_t vk)
{
    return native_control_kind(window) == NativeControlKind::edit
        && (vk == 'A' || vk == 'X' || vk == 'C' || vk == 'V');
}

NativeControlKind native_control_kind(WindowHandle window)
{
    if (const ControlRecord* r = record_of(window))
        return r->state.kind;
    // Before its procedure saw WM_CREATE (what a display backend is told first).
    return is_window(window) ? kind_of_class(window_class_name(window)) : NativeControlKind::none;
}

bool is_multiline_edit(WindowHandle window)
{
    return native_control_kind(window) == NativeControlKind::edit
        && (window_style(window) & ES_MULTILINE) != 0;
}

uint32_t native_control_id(WindowHandle control)
{
    const ControlRecord* r = record_of(control);
    // 0 is also the answer for a window without a record, so it does not prove a control.
    return r ? r->state.id : 0;
}

WindowHandle native_control_item(WindowHandle parent, uint32_t id)
{
    // When several children share the id, the first in the order of child_windows is found.
    // Children without a record are passed over.
    for (WindowHandle child : child_windows(parent))
        if (const ControlRecord* r = record_of(child); r && r->state.id == id)
            return child;
    return nullptr;
}

bool set_native_item_text(WindowHandle parent, uint32_t id, const std::u16string& text)
{
    WindowHandle control = native_control_item(parent, id);
    return control && set_window_text(control, text);
}

const NativeControlState* native_control_state(WindowHandle control)
{
    const ControlRecord* r = record_of(control);
    return r ? &r->state : nullptr;
}

void set_native_control_backend(NativeControlBackend* backend)
{
    g_backend = backend;
}

void user_select_edit_text(WindowHandle edit, uint32_t start, uint32_t end)
{
    ControlRecord* r = record_of(edit);
    // The start becomes the anchor and the end the caret, so a drag to the left leaves the caret
    // at the left end.
    if (r && r->state.kind == NativeControlKind::edit)
        select(edit, *r, start, end);
}

void user_choose_entry(WindowHandle combo_box, int32_t index)
{
    ControlRecord* r = record_of(combo_box);
    // Choosing the present entry again is ignored, so the parent gets CBN_SELCHANGE only for a
    // real change.
    if (!r || r->state.kind != NativeControlKind::combo_box || index < 0
        || index >= int32_t(r->state.entries.size()) || index == r->state.selected)
        return;
    r->state.selected = index;
    tell_backend(combo_box, NativeChange::selection);
    notify_parent(combo_box, CBN_SELCHANGE);
}

bool user_edit_text(WindowHandle edit, const std::u16string& text, uint32_t caret)
{
    ControlRecord* r = record_of(edit);
    if (!r || r->state.kind != NativeControlKind::edit)
        return false;
    if (text.size() > r->state.limit)
        return false;
    // The same text only moves the caret and sends no EN_CHANGE, which also ends the echo when a
    // backend reports back a text it was just given.
    if (text == window_text(edit)) {
        select(edit, *r, caret, caret);
        return true;
    }
    // Goes past edit_proc, whose WM_SETTEXT would put the caret home.
    def_window_proc(edit, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
    caret = std::min(caret, uint32_t(text.size()));
    r->anchor = caret;
    r->state.selection_start = r->state.selection_end = r->state.caret = caret;
    // Reported as a selection because the display already shows the text and only the caret may
    // have to follow.
    tell_backend(edit, NativeChange::selection);
    notify_parent(edit, EN_CHANGE);
    return true;
}

} // namespace quil::platform
