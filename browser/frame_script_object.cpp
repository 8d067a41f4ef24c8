// The frame's script face: the member table of the host objects, their
// properties, method calls made view commands, the dispatcher that carries
// those out, and element event scripts.
#include "browser/frame_script_object.h"

#include "bookfile/document_source.h"
#include "browser/frame_script_host.h"
#include "browser/list_pages.h"
#include "browser/page_frame.h"
#include "browser/page_script_context.h"
#include "browser/view_commands.h"
#include "database/book_record_set.h"
#include "database/page_document.h"
#include "resources/string_ids.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"

#include <limits>
#include <memory>
#include <string>

namespace quil {

namespace {

// The member atoms of the host objects.
enum : int32_t {
    A_OPEN = 46,
    A_CLOSE = 47,
    A_INCREASE_FONT = 48,
    A_DECREASE_FONT = 49,
    A_GOTO_PAGE = 50,
    A_GOTO_PAGE_RELATIVE = 51,
    A_GOTO_FIRST_PAGE = 52,
    A_GOTO_LAST_PAGE = 53,
    // The members set from a named constant, such as this one, share their number with code that
    // uses the constant itself. Changing such a value here alone would make commands built with
    // the constant miss their case in the dispatcher below.
    A_GOTO_TOC = COMMAND_ATOM_GOTO_TOC,
    A_GOTO_GUIDE = 55,
    A_SEARCH = 56,
    A_ADD = 57,
    A_DISPLAY_LIST = 58,
    A_PREVIOUS = 59,
    A_NEXT = 60,
    A_BACK = 61,
    A_FORWARD = 62,
    A_GOTO = 63,
    A_BROWSE = 64,
    A_DISPLAY_TIP = 65,
    A_PLAY_MUSIC = 66,
    A_START_RECORDER = 67,
    A_PLAY_MUSIC_EX = 68,
    A_INDEX_SEARCH = COMMAND_ATOM_INDEX_SEARCH,
    A_MOVE_TABLE = 70,
    A_DISPLAY_BOOKMARK_TIP = ATOM_DISPLAY_BOOKMARK_TIP,
    A_FILTERED_INDEX_SEARCH = COMMAND_ATOM_FILTERED_INDEX_SEARCH,
    A_EDIT = 73,
    A_REMOVE = 74,
    A_POSITION = COMMAND_ATOM_GO_TO_POSITION,
    A_DIAL = 76,
    A_RESET = 77,
    A_SUBMIT = 78,
    A_COND_INDEX_SEARCH = COMMAND_ATOM_COND_INDEX_SEARCH,
    A_ANNOTATION_TIP = HIGHLIGHT_METHOD_ATOM,
    A_COPY = 81,
    A_HIGHLIGHT = 82,
    A_ANNOTATE = 83,
    A_LOOKUP = 84,
    A_START_POPUP_VIEWER = 85,
    A_START_EXTERNAL_APP = 86,
    A_OPEN_SYNC = 87,
    A_GOTO_RANDOM_ENTRY = 88,
    A_SEND_TO_PDA = 89,
    A_START_WEB_BROWSER = 90,
    A_SET_CHECKPOINT = 91,
    A_GOTO_CHECKPOINT = 92,
    A_REARRANGE = 93,
    A_ALERT = 95,
    A_SQL_SEARCH = COMMAND_ATOM_SQL_SEARCH,
    A_SQL_BULLET_SEARCH = COMMAND_ATOM_SQL_BULLET_SEARCH,
    A_EXPORT = 99,
    A_SCROLL = 100,
    A_READ = 101,
    A_SAY = 102,
    A_SYSTEM_PLAY = 103,
    A_LANGUAGE = 105,
    A_SEEK = 106,
    A_CURRENT_INDEX_ENTRY = 107,
    A_DISPLAY_WORDLIST = COMMAND_ATOM_DISPLAY_WORDLIST,
    A_FLASH_MESSAGE = 110,
    A_ADD_TO_WORDLIST = COMMAND_ATOM_ADD_TO_WORDLIST,
    A_ADD_ENTRY_TO_WORDLIST = COMMAND_ATOM_ADD_ENTRY_TO_WORDLIST,
    A_CLEAR = 113,
    A_REPLACE = ATOM_REPLACE,
    A_DISPLAY_SEARCH_HISTORY = COMMAND_ATOM_DISPLAY_SEARCH_HISTORY,
    A_PLAY = 116,
    A_STOP = 117,
    A_SET_VOLUME = 118,
    A_IDEOGRAM_SEARCH = COMMAND_ATOM_IDEOGRAM_SEARCH,
    A_PAUSE = 131,
    A_RESUME = 132,
    A_SHOW = 133,
    A_GOTO_TRACK = 134,
    A_ORTH = 136,
    A_FORMATTED = 139,
    A_TEXT = 157,
    A_HREF = 158,
};

// The host objects as bits of the member table.
enum : uint16_t {
    // Each object has its own bit, so one row of the table can serve several objects. Bits 0 to 10
    // are taken, which leaves five free in a uint16_t.
    ON_GLOBAL = 1u << 0,
    ON_DOCUMENT = 1u << 1,
    ON_BOOKMARKS = 1u << 2,
    ON_WINDOW = 1u << 3,
    ON_HISTORY = 1u << 4,
    ON_CART = 1u << 5,
    ON_SELECTION = 1u << 6,
    ON_LOCATION = 1u << 7,
    ON_VOICE = 1u << 8,
    ON_INDEX = 1u << 9,
    ON_AUDIO = 1u << 10,
};

// For names a script may write bare or after the window object. resolve_member turns the bare form
// into the window form.
constexpr uint16_t ON_WINDOW_AND_GLOBAL = ON_WINDOW | ON_GLOBAL;

// One row of the table. The lookup stops at the first row with the wanted atom, so a member valid
// on several objects needs a single row with their bits joined. A second row for the same atom
// would not be reached. A_CLOSE, for instance, holds 2 | 8 | 1 = 11: document, window and global
// scope.
struct MemberEntry {
    int32_t atom;
    uint16_t objects;
};

// Which host objects each member name is valid on.
constexpr MemberEntry MEMBER_TABLE[] = {
    {A_OPEN, ON_WINDOW_AND_GLOBAL},
    {A_INCREASE_FONT, ON_WINDOW_AND_GLOBAL},
    {A_DECREASE_FONT, ON_WINDOW_AND_GLOBAL},
    {A_BROWSE, ON_WINDOW_AND_GLOBAL},
    {A_DISPLAY_TIP, ON_WINDOW_AND_GLOBAL},
    {A_PLAY_MUSIC, ON_WINDOW_AND_GLOBAL},
    {A_START_RECORDER, ON_WINDOW_AND_GLOBAL},
    {A_PLAY_MUSIC_EX, ON_WINDOW_AND_GLOBAL},
    {A_INDEX_SEARCH, ON_WINDOW_AND_GLOBAL},
    {A_MOVE_TABLE, ON_WINDOW_AND_GLOBAL},
    {A_DISPLAY_BOOKMARK_TIP, ON_WINDOW_AND_GLOBAL},
    {A_FILTERED_INDEX_SEARCH, ON_WINDOW_AND_GLOBAL},
    {A_DIAL, ON_WINDOW_AND_GLOBAL},
    {A_COND_INDEX_SEARCH, ON_WINDOW_AND_GLOBAL},
    {A_START_POPUP_VIEWER, ON_WINDOW_AND_GLOBAL},
    {A_START_EXTERNAL_APP, ON_WINDOW_AND_GLOBAL},
    {A_OPEN_SYNC, ON_WINDOW_AND_GLOBAL},
    {A_SEND_TO_PDA, ON_WINDOW_AND_GLOBAL},
    {A_START_WEB_BROWSER, ON_WINDOW_AND_GLOBAL},
    {A_REARRANGE, ON_WINDOW_AND_GLOBAL},
    {A_ALERT, ON_WINDOW_AND_GLOBAL},
    {A_SQL_SEARCH, ON_WINDOW_AND_GLOBAL},
    {A_SQL_BULLET_SEARCH, ON_WINDOW_AND_GLOBAL},
    {A_SCROLL, ON_WINDOW_AND_GLOBAL},
    {A_CURRENT_INDEX_ENTRY, ON_WINDOW_AND_GLOBAL},
    {A_DISPLAY_WORDLIST, ON_WINDOW_AND_GLOBAL},
    {A_FLASH_MESSAGE, ON_WINDOW_AND_GLOBAL},
    {A_ADD_TO_WORDLIST, ON_WINDOW_AND_GLOBAL},
    {A_ADD_ENTRY_TO_WORDLIST, ON_WINDOW_AND_GLOBAL},
    {A_DISPLAY_SEARCH_HISTORY, ON_WINDOW_AND_GLOBAL},
    {A_IDEOGRAM_SEARCH, ON_WINDOW_AND_GLOBAL},
    {ATOM_PARSE_INT, ON_WINDOW_AND_GLOBAL},
    {ATOM_PARSE_FLOAT, ON_WINDOW_AND_GLOBAL},
    {ATOM_IS_NAN, ON_WINDOW_AND_GLOBAL},
    {ATOM_IS_FINITE, ON_WINDOW_AND_GLOBAL},
    {ATOM_SET_TIMEOUT, ON_WINDOW_AND_GLOBAL},
    {ATOM_CLEAR_TIMEOUT, ON_WINDOW_AND_GLOBAL},
    {ATOM_SET_INTERVAL, ON_WINDOW_AND_GLOBAL},
    {ATOM_CLEAR_INTERVAL, ON_WINDOW_AND_GLOBAL},
    {A_CLOSE, ON_DOCUMENT | ON_WINDOW_AND_GLOBAL},
    {A_GOTO_PAGE, ON_DOCUMENT},
    {A_GOTO_PAGE_RELATIVE, ON_DOCUMENT},
    {A_GOTO_FIRST_PAGE, ON_DOCUMENT},
    {A_GOTO_LAST_PAGE, ON_DOCUMENT},
    {A_GOTO_TOC, ON_DOCUMENT},
    {A_GOTO_GUIDE, ON_DOCUMENT},
    {A_GOTO_RANDOM_ENTRY, ON_DOCUMENT},
    {A_SEARCH, ON_DOCUMENT | ON_LOCATION},
    {A_ADD, ON_CART | ON_BOOKMARKS},
    {A_REMOVE, ON_CART | ON_BOOKMARKS},
    {A_DISPLAY_LIST, ON_BOOKMARKS},
    {A_PREVIOUS, ON_BOOKMARKS},
    {A_NEXT, ON_BOOKMARKS},
    {A_GOTO, ON_BOOKMARKS},
    {A_BACK, ON_HISTORY},
    {A_FORWARD, ON_HISTORY},
    {A_SET_CHECKPOINT, ON_HISTORY},
    {A_GOTO_CHECKPOINT, ON_HISTORY},
    {A_CLEAR, ON_HISTORY},
    {ATOM_LENGTH, ON_HISTORY},
    {A_RESET, ON_CART},
    {A_SUBMIT, ON_CART},
    {A_EXPORT, ON_CART},
    {A_COPY, ON_SELECTION},
    {A_HIGHLIGHT, ON_SELECTION},
    {A_ANNOTATE, ON_SELECTION},
    {A_LOOKUP, ON_SELECTION},
    {A_LANGUAGE, ON_SELECTION},
    {A_TEXT, ON_SELECTION},
    {A_READ, ON_VOICE},
    {A_SAY, ON_VOICE},
    {A_SYSTEM_PLAY, ON_VOICE},
    {A_SEEK, ON_INDEX},
    {A_REPLACE, ON_LOCATION},
    {A_PLAY, ON_AUDIO},
    {A_STOP, ON_AUDIO},
    {A_SET_VOLUME, ON_AUDIO},
    {A_PAUSE, ON_AUDIO},
    {A_RESUME, ON_AUDIO},
    {A_SHOW, ON_AUDIO},
    {A_GOTO_TRACK, ON_AUDIO},
    {A_HREF, ON_LOCATION | ON_SELECTION},
};

// Maps an object's atom to its bit in the table. The result 0 means the object has no members
// there, and frame_member_valid refuses any name on it. A new host object needs a case here as
// well as its rows.
uint16_t object_bit(int32_t object_atom)
{
    switch (object_atom) {
    case WINDOW_SCOPE_GLOBAL:
        return ON_GLOBAL;
    case HOST_DOCUMENT:
        return ON_DOCUMENT;
    case HOST_BOOKMARKS:
        return ON_BOOKMARKS;
    case HOST_WINDOW:
        return ON_WINDOW;
    case HOST_HISTORY:
        return ON_HISTORY;
    case HOST_CART:
        return ON_CART;
    case HOST_SELECTION:
        return ON_SELECTION;
    case HOST_LOCATION:
        return ON_LOCATION;
    case HOST_VOICE:
        return ON_VOICE;
    case HOST_INDEX:
        return ON_INDEX;
    case HOST_AUDIO:
        return ON_AUDIO;
    default:
        return 0;
    }
}

// Both ends of the range count. The range takes in more than the objects with methods:
// resolve_member treats the atoms above HOST_BUL_HOSPITAL within it as plain values.
bool is_host_object(int32_t atom)
{
    return atom >= FRAME_HOST_FIRST && atom <= FRAME_HOST_LAST;
}

// Tells whether the number can be a member at all, while frame_member_valid decides on which
// object. ATOM_LENGTH is tested by itself because it is not counted on to lie within the range.
bool in_member_range(int32_t atom)
{
    return (atom >= FRAME_MEMBER_FIRST && atom <= FRAME_MEMBER_LAST) || atom == ATOM_LENGTH;
}

// The conversion functions the window object answers at global scope.
bool window_function(int32_t atom)
{
    return atom == ATOM_PARSE_INT || atom == ATOM_PARSE_FLOAT || atom == ATOM_IS_NAN
        || atom == ATOM_IS_FINITE;
}

// A range test, so it holds for whatever atoms are numbered between the two ends. Nothing but
// timer functions may be numbered there.
bool timer_function(int32_t atom)
{
    return atom >= ATOM_SET_TIMEOUT && atom <= ATOM_CLEAR_INTERVAL;
}

// Sets the code and hands back the caller's own status, so that a method can set its outcome and
// leave in one statement.
ScriptStatus& answer(ScriptStatus& st, int32_t code)
{
    st.set(code);
    return st;
}

// Digits of a decimal number (a sign first when allowed) in [low, high];
// false for anything else.
bool parse_decimal(
    const SharedWString& text, bool allow_sign, int64_t low, int64_t high, int64_t& out)
{
    // Leaves out untouched on failure. With a sign allowed, "-5" gives -5, while "-" alone fails
    // because no digit follows the sign. Leading zeros are accepted, so "007" gives 7, but blanks,
    // points and exponents are not.
    const uint32_t n = text.length();
    uint32_t i = 0;
    bool negative = false;
    if (allow_sign && n > 0 && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= n)
        return false;
    // The cap, 2^40, lies above both ranges asked for in this file, and ten times it still fits in
    // 64 bits. A long run of digits is thus turned away before value can overflow. "4294967296"
    // stays under the cap and is left to the range check after the loop.
    constexpr int64_t CAP = int64_t(1) << 40;
    int64_t value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        if (value > CAP)
            return false;
    }
    // The sign is applied before the range check, which is why INT32_MIN can be read although its
    // magnitude is greater than INT32_MAX.
    if (negative)
        value = -value;
    if (value < low || value > high)
        return false;
    out = value;
    return true;
}

// A script argument as its value: a variable or member passed as an
// argument stands for what it holds.
struct ArgumentValue {
    // Takes a reference of its own before dereferencing, so the destructor has something to give
    // back whatever the script does with its variable. The status must be checked before the value
    // is used.
    ArgumentValue(ScriptHeap& h, ScriptValue v)
        : heap(h)
    {
        if (v != SCRIPT_NONE)
            heap.add_reference(v, value);
        status = heap.dereference(value);
    }
    // Releases what value holds at the end, which is the dereferenced value and not necessarily
    // the one passed in. Early returns in build_command rely on this.
    ~ArgumentValue()
    {
        if (value != SCRIPT_NONE)
            heap.release(value);
    }
    // A copy would release the same reference a second time.
    ArgumentValue(const ArgumentValue&) = delete;
    ArgumentValue& operator=(const ArgumentValue&) = delete;

    ScriptHeap& heap;
    ScriptValue value = SCRIPT_NONE;
    int32_t status = SS_OK;
};

} // namespace

// ---- the command's arguments ----

bool ViewCommand::argument_number(size_t n, uint32_t& out) const
{
    // The argument must have come from a script number and be written in digits alone: 12 passes,
    // while the string '12', -1 and 1.5 fail. The 64-bit v holds all of the unsigned 32-bit range,
    // so the cast below loses nothing.
    int64_t v = 0;
    if (!has(n) || !arguments[n].numeric
        || !parse_decimal(arguments[n].text, false, 0, UINT32_MAX, v))
        return false;
    out = uint32_t(v);
    return true;
}

bool ViewCommand::argument_integer(size_t n, int32_t& out) const
{
    // As argument_number, but with a sign allowed and the signed 32-bit range, so 3000000000
    // passes there and fails here.
    int64_t v = 0;
    if (!has(n) || !arguments[n].numeric
        || !parse_decimal(arguments[n].text, true, INT32_MIN, INT32_MAX, v))
        return false;
    out = int32_t(v);
    return true;
}

bool ViewCommand::to_script_text(SharedWString& out) const
{
    // Writes the command back as a call. With a numeric argument 5 and a text argument ab, the
    // names of the two atoms are followed by (5,'ab'). The quotes carry the numeric flag into the
    // text. Once an append fails the rest are skipped, and out may be left holding the part
    // written so far.
    out.release();
    bool ok = true;
    const ScriptText object_name = script_atom_name(object);
    const ScriptText method_name = script_atom_name(method);
    ok = ok && out.append(object_name) && out.append_chars(u".", 1) && out.append(method_name)
        && out.append_chars(u"(", 1);
    for (uint32_t i = 0; ok && i < argument_count(); ++i) {
        if (i > 0)
            ok = out.append_chars(u",", 1);
        const CommandArgument& a = arguments[i];
        if (a.numeric)
            ok = ok && out.append(a.text);
        else
            ok = ok && out.append_chars(u"'", 1) && out.append(a.text) && out.append_chars(u"'", 1);
    }
    return ok && out.append_chars(u")", 1);
}

// ---- the member table ----

bool is_web_address(const SharedWString& address)
{
    auto starts = [&](const char16_t* scheme) {
        const uint32_t n = uint32_t(std::char_traits<char16_t>::length(scheme));
        if (address.length() <= n)
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            char16_t c = address[i];
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
            if (c != scheme[i])
                return false;
        }
        return true;
    };
    return starts(u"http://") || starts(u"https://");
}

// Looks the pair up in the table. An object without a bit and a member atom of 0 are refused
// first, so a reference to an object as a whole does not count as a member.
bool frame_member_valid(int32_t object_atom, int32_t member_atom)
{
    const uint16_t bit = object_bit(object_atom);
    if (!bit || member_atom == 0)
        return false;
    for (const MemberEntry& e : MEMBER_TABLE)
        if (e.atom == member_atom)
            return (e.objects & bit) != 0;
    return false;
}

// Tells which host object may be named through which other: the location through document, window
// or the global scope, but the hash through the location alone. A host object without a case of
// its own accepts none, and an object that is not a host object accepts them all.
bool frame_host_name_accepted(int32_t object_atom, int32_t host_atom)
{
    switch (object_atom) {
    case WINDOW_SCOPE_GLOBAL:
        return host_atom != HOST_HASH;
    case HOST_DOCUMENT:
        return host_atom == HOST_BOOKMARKS || host_atom == HOST_SELECTION
            || host_atom == HOST_LOCATION;
    case HOST_WINDOW:
        return host_atom == HOST_DOCUMENT || host_atom == HOST_HISTORY || host_atom == HOST_LOCATION
            || host_atom == HOST_VOICE || host_atom == HOST_INDEX;
    case HOST_LOCATION:
        return host_atom == HOST_HASH;
    default:
        return !is_host_object(object_atom);
    }
}

// ---- the object ----

FrameScriptObject::FrameScriptObject(PageFrame& frame)
    : WindowHostObject(this)
    , m_page(frame)
{
}

FrameScriptObject::~FrameScriptObject() = default;

PageDocument* FrameScriptObject::current_document()
{
    return m_page.document();
}

QueryServices FrameScriptObject::query_services()
{
    return m_page.query_services();
}

// Gives null when the page has no document manager, so the caller has to test the result.
Ref<ObjectDatabase> FrameScriptObject::open_object_database(const OebLink& link)
{
    DocumentManager* manager = m_page.document_manager();
    return manager ? manager->open_database(link) : nullptr;
}

// Tries the host object names first, then the member table, then resolve_other for names that
// depend on the page or its scripts. A successful reference carries the object in index and the
// member in atom, with atom 0 for the object itself. invoke_method and get_value depend on that
// form.
ScriptStatus& FrameScriptObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    st.clear();
    // An index has no atom. As 0 it passes both name tests below and goes straight to
    // resolve_other.
    const int32_t b = name.is_index() ? 0 : name.atom_number();
    // A reference to a member (a method, a property) resolves nothing
    // further here; the window's own properties are values of its part.
    if (ref.atom != 0 || ref.index >= WINDOW_PROPERTY_BASE)
        return WindowHostObject::resolve_member(st, name, ref, create);
    // The object the name is asked of, taken before ref is overwritten.
    const int32_t c = ref.index;
    // The hash asked at the global scope is let past this branch. It is not refused here, and the
    // steps below look it up like other names.
    if (b > 0 && is_host_object(b) && !(c == WINDOW_SCOPE_GLOBAL && b == HOST_HASH)) {
        if (!frame_host_name_accepted(c, b))
            return answer(st, SS_MEMBER_UNKNOWN);
        // The type constants stay the window's own values.
        if (b > HOST_BUL_HOSPITAL)
            return WindowHostObject::resolve_member(st, name, ref, create);
        return resolve_host_name(st, b, ref);
    }
    // Reached by names that are not host objects, or by the hash at global scope.
    if (b > 0 && in_member_range(b)) {
        if (frame_member_valid(c, b)) {
            // The window's conversion functions stay its own, and so do the
            // timer functions, which the script context keeps as properties
            // of the window over the page's timer object.
            if ((window_function(b) && c == WINDOW_SCOPE_GLOBAL) || timer_function(b))
                return WindowHostObject::resolve_member(st, name, ref, create);
            // The reference goes to the top frame's object, so a script in an inner frame commands
            // the whole page. A bare name is recorded as a window member, because run_view_command
            // has a case for HOST_WINDOW and none for the global scope.
            ref.object = &m_page.top_frame().script_object();
            ref.index = c == WINDOW_SCOPE_GLOBAL ? HOST_WINDOW : c;
            ref.atom = uint32_t(b);
            ref.value_member = 0;
            return st;
        }
        // A host object refuses a member that belongs to another one, such as A_COPY asked of the
        // document. At the global scope the same name goes on to resolve_other, so a script can
        // have a variable of that name.
        if (is_host_object(c))
            return answer(st, SS_MEMBER_UNKNOWN);
    }
    return resolve_other(st, name, ref, create);
}

// Points ref at a host object as a whole. The atom is set to 0 because a value other than 0 would
// make resolve_member take it for a member already resolved.
ScriptStatus& FrameScriptObject::resolve_host_name(
    ScriptStatus& st, int32_t host_atom, MemberRef& ref)
{
    ref.object = &m_page.top_frame().script_object();
    ref.index = host_atom;
    ref.atom = 0;
    ref.value_member = 0;
    return st;
}

ScriptStatus& FrameScriptObject::resolve_other(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // The document answers for its forms and for nothing more: a name they lack fails here without
    // being looked for in the window or in a named script.
    if (ref.index == HOST_DOCUMENT) {
        // The page's named elements: its forms.
        MemberRef form;
        // Resolved into a separate reference, so that ref keeps its old content when the form
        // lookup fails.
        m_page.top_frame().page_forms().resolve_member(st, name, form, false);
        if (st.ok())
            ref = form;
        return st;
    }
    if (is_host_object(ref.index))
        return answer(st, SS_MEMBER_UNKNOWN);
    // Kept because the first attempt may change ref, and the second attempt after the script has
    // run must start from the same place.
    const MemberRef asked = ref;
    // A script is sought only when the window says the name is unknown and it is a real text name.
    // Other errors are returned as they are. While one named script is loading, a further unknown
    // name is not loaded either, which keeps scripts from loading one another without end.
    WindowHostObject::resolve_member(st, name, ref, create);
    if (st.code() != SS_MEMBER_UNKNOWN || name.is_index() || name.text.is_empty()
        || m_loading_named_script)
        return st;
    // A name the window lacks may be defined by a script the book names:
    // that script runs once and the window is asked again.
    PageScriptContext* context = m_page.attached_context();
    if (!context)
        return st;
    // The script may close the window, and this frame with it: then the
    // name has nowhere left to be found, and nothing of the frame is touched.
    WidgetRef alive(&m_page);
    // Set around the run alone and cleared on the paths where the frame still exists. Returning
    // between here and the reset with the frame alive would stop named scripts from being loaded
    // again.
    m_loading_named_script = true;
    const int32_t loaded = load_named_script(name.text, *context);
    // This test has to come before the flag is reset, since the flag belongs to an object that may
    // have gone with the frame.
    if (!alive)
        return answer(st, SS_OBJECT_UNKNOWN);
    m_loading_named_script = false;
    // No such script in the book leaves the name unknown, as the window had said. A script that
    // was found but could not be read or run gives SS_NO_MEMORY instead, so the two cases stay
    // apart for the caller.
    if (loaded == SS_MEMBER_UNKNOWN)
        return answer(st, SS_MEMBER_UNKNOWN);
    if (loaded != SS_OK)
        return answer(st, SS_NO_MEMORY);
    ref = asked;
    st.clear();
    WindowHostObject::resolve_member(st, name, ref, create);
    // A script that ran without defining the name gives the same code as one that failed, and not
    // SS_MEMBER_UNKNOWN.
    if (st.code() == SS_MEMBER_UNKNOWN)
        st.set(SS_NO_MEMORY);
    return st;
}

// Finds the script by name in the top frame's document and runs its text in the given context.
// SS_MEMBER_UNKNOWN means there was nothing to run. Every later failure, in reading or running,
// comes back as SS_CANNOT_PARSE, and resolve_other relies on that split.
int32_t FrameScriptObject::load_named_script(const SharedWString& name, PageScriptContext& context)
{
    PageDocument* document = m_page.top_frame().document();
    DocumentSource* source = document ? document->source() : nullptr;
    LinkTarget target;
    if (!source || name.is_empty()
        || !source->resolve_target(name.chars(), name.length(), TARGET_NAMED_SCRIPT, 0, target))
        return SS_MEMBER_UNKNOWN;
    // The target gives a start and, in extra[0], a length: position 1000 with length 200 reads
    // from 1000 to 1200. The sum is made in 64 bits so that it cannot wrap, and the casts to
    // uint32_t happen only after the range tests before them have passed.
    const int64_t end = int64_t(target.position) + target.extra[0];
    SharedWString code;
    if (target.position < 0 || target.extra[0] < 0 || end > int64_t(UINT32_MAX)
        || !read_source_text(*source, 0, uint32_t(target.position), uint32_t(end), code))
        return SS_CANNOT_PARSE;
    ScriptError error;
    return context.run_code(ScriptText(code), error) == SS_OK ? SS_OK : SS_CANNOT_PARSE;
}

ScriptStatus& FrameScriptObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    st.clear();
    const int32_t c = ref.index;
    const int32_t b = int32_t(ref.atom);
    // These constants have no stored value: the atom number is itself the integer the script
    // receives.
    if (b == 0 && c >= HOST_BUL_CROSS_RED && c <= HOST_BUL_HOSPITAL)
        return answer(st, heap.new_integer(c, out));
    PageFrame& top = m_page.top_frame();
    switch (c) {
    case HOST_HISTORY:
        // The length is the page's current history index. The other history members are methods
        // and cannot be read as values.
        if (b == ATOM_LENGTH)
            return answer(st, heap.new_integer(int32_t(m_page.history_index()), out));
        return answer(st, SS_CANNOT_GET);
    case HOST_SELECTION:
        if (b == A_TEXT || b == A_LANGUAGE) {
            FrameScriptHost* host = m_page.script_host();
            SharedWString text;
            uint16_t language = 0;
            // With no host, no selection or an empty one, the script gets undefined and a good
            // status, so it can test for a selection without an error. This holds for the language
            // too, although it is not the text that was asked for.
            if (!host || !host->selection_text(text, language) || text.is_empty()) {
                out = SCRIPT_UNDEFINED;
                return st;
            }
            if (b == A_TEXT)
                return answer(st, heap.new_string(ScriptText(text), out));
            return answer(st, heap.new_string(window_language_tag(language), out));
        }
        return answer(st, SS_CANNOT_GET);
    case HOST_LOCATION: {
        // The member table also lets A_REPLACE through on the location, but it is a method, so
        // reading it fails here.
        if (b != A_HREF && b != A_SEARCH)
            return answer(st, SS_CANNOT_GET);
        // Without an open document there is no address to give, and the read fails instead of
        // answering with empty text.
        PageDocument* document = top.document();
        if (!document)
            return answer(st, SS_CANNOT_GET);
        SharedWString link;
        if (!top.link().compose(link, true))
            return answer(st, SS_CANNOT_GET);
        if (b == A_HREF)
            return answer(st, heap.new_string(ScriptText(link), out));
        SharedWString query;
        // The query runs from the first question mark to the end, with the mark included: for
        // "x?q=1" the index is 1 and the result "?q=1". Without a mark the loop ends with the text
        // still empty, and that is returned as a string.
        for (uint32_t i = 0; i < link.length(); ++i)
            if (link[i] == u'?') {
                query.assign_tail(link, i);
                break;
            }
        return answer(st, heap.new_string(ScriptText(query), out));
    }
    default:
        return WindowHostObject::get_value(st, ref, heap, out, wanted);
    }
}

ScriptStatus& FrameScriptObject::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    // The one host object that can be assigned, and it must be tested before the general refusal
    // below. Assigning moves the top frame to the named anchor. The outcome of the move is
    // dropped, so a name that is not found raises no script error.
    if (ref.index == HOST_HASH && ref.atom == 0) {
        ScriptText name;
        if (int32_t s = heap.to_text(value, name))
            return answer(st, s);
        (void)m_page.top_frame().goto_anchor(name);
        return st;
    }
    if (is_host_object(ref.index))
        return answer(st, SS_CANNOT_SET);
    return WindowHostObject::set_value(st, ref, heap, value);
}

ScriptStatus& FrameScriptObject::invoke_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    // The window is given the call first. Only when it does not know the member is the call made
    // into a ViewCommand from the atoms in ref and carried out by run_view_command.
    const int32_t c = ref.index;
    const int32_t b = int32_t(ref.atom);
    // The window's conversion functions, asked of window as of the global
    // scope.
    if (window_function(b) && (c == HOST_WINDOW || c == WINDOW_SCOPE_GLOBAL)) {
        // The window answers these functions under the global scope, so the call is passed on
        // through a copy with the index changed. The caller's reference stays as it was.
        MemberRef global = ref;
        global.index = WINDOW_SCOPE_GLOBAL;
        return WindowHostObject::call_method(st, global, argc, stack, result);
    }
    // Success and every error except SS_MEMBER_UNKNOWN are final here. Going on after them could
    // carry out one call twice or hide the real error.
    WindowHostObject::call_method(st, ref, argc, stack, result);
    if (st.code() != SS_MEMBER_UNKNOWN)
        return st;
    st.clear();
    // Tested before the general check so that calling one of these reports a wrong type instead of
    // an unknown member.
    if (c >= FRAME_PROPERTY_OBJECTS)
        return answer(st, SS_INVALID_TYPE);
    // An atom of 0 is an object named without a member, and calling the object itself is no
    // command.
    if (!is_host_object(c) || b == 0)
        return answer(st, SS_MEMBER_UNKNOWN);
    // The method comes first and the object second, the reverse of the order in which a script
    // writes them.
    ViewCommand command(b, c);
    if (int32_t s = build_command(ref, argc, stack, command))
        return answer(st, s);
    // The command's true or false is dropped: a command that could not be carried out raises no
    // script error. What a script can learn comes through out, and result is left untouched when
    // nothing was put there.
    ScriptValue out = SCRIPT_NONE;
    (void)run_view_command(
        m_page.top_frame(), &stack.heap(), command, m_page.activation_point(), &out);
    if (out != SCRIPT_NONE)
        result = out;
    return st;
}

int32_t FrameScriptObject::build_command(
    const MemberRef& ref, int32_t argc, ScriptRunStack& stack, ViewCommand& command)
{
    ScriptHeap& heap = stack.heap();
    // For this one method the last argument is a record object and not plain text. It is unpacked
    // by record_arguments after the others, so the plain arguments keep the first places.
    const bool record_last = int32_t(ref.atom) == A_ADD_ENTRY_TO_WORDLIST && argc > 0;
    const int32_t plain = record_last ? argc - 1 : argc;
    for (int32_t i = 0; i < plain; ++i) {
        // Lives for one turn of the loop, so its reference is released before the next argument
        // and on each early return.
        ArgumentValue v(heap, stack.argument(argc, i));
        if (v.status)
            return v.status;
        ScriptText text;
        if (int32_t s = heap.to_text(v.value, text))
            return s;
        // The text alone cannot show where it came from, so the kind is kept beside it: 12 and
        // '12' both become "12", but only the first is numeric. Everything that is not a string or
        // an object is marked numeric, and values that are not whole numbers are then stopped by
        // parse_decimal.
        const int32_t kind = v.value == SCRIPT_NONE ? SV_UNDEFINED : value_kind(v.value);
        const int32_t k = command.add_argument(text, 0);
        if (k < 0)
            return SS_NO_MEMORY;
        command.arguments[size_t(k)].numeric = kind != SV_STRING && kind != SV_OBJECT;
    }
    if (record_last) {
        ArgumentValue record(heap, stack.argument(argc, argc - 1));
        return record.status ? record.status : record_arguments(heap, record.value, command);
    }
    return SS_OK;
}

int32_t FrameScriptObject::record_arguments(
    ScriptHeap& heap, ScriptValue record, ViewCommand& command)
{
    // The kind must be checked before object_at is called, since a value that is no object has
    // none to look up.
    if (record == SCRIPT_NONE || value_kind(record) != SV_OBJECT)
        return SS_INVALID_TYPE;
    const MemberRef& target = heap.object_at(record);
    // The argument may be any object a script can hold, so the cast decides whether it is a record
    // set. The reference must also designate the object itself and not one of its members.
    auto* records = dynamic_cast<BookRecordSet*>(target.object);
    if (!records || !target.designates_object() || !records->query_flag(0))
        return SS_INVALID_TYPE;

    // A member of the record read as text (its method called for Formatted).
    auto member_text = [&](int32_t atom, bool call, SharedWString& out) -> int32_t {
        ScriptStatus st;
        // Works on a copy, because resolving changes the reference and target is used again for
        // the next member.
        MemberRef member = target;
        records->resolve_member(st, MemberName::from_atom(atom), member, false);
        if (!st.ok())
            return st.code();
        ScriptValue v = SCRIPT_NONE;
        if (call) {
            // The method is called with no arguments, so an empty stack on the same heap is
            // enough.
            ScriptRunStack none(heap);
            records->call_method(st, member, 0, none, v);
        } else {
            records->get_value(st, member, heap, v, SV_STRING);
        }
        if (!st.ok())
            return st.code();
        ScriptText text;
        // A member without a value gives empty text and counts as success. The value is released
        // whether or not the conversion worked.
        const int32_t s = v == SCRIPT_NONE ? SS_OK : heap.to_text(v, text);
        if (v != SCRIPT_NONE)
            heap.release(v);
        out = text;
        return s;
    };
    // Adds one argument and sets its flag by hand, as these texts do not come from script values
    // whose kind could be asked.
    auto add = [&](const SharedWString& text, bool numeric) -> bool {
        const int32_t k = command.add_argument(text, 0);
        if (k < 0)
            return false;
        command.arguments[size_t(k)].numeric = numeric;
        return true;
    };

    SharedWString orth, language, formatted, database_name, table_name, title;
    if (int32_t s = member_text(A_ORTH, false, orth))
        return s;
    if (int32_t s = member_text(A_LANGUAGE, false, language))
        return s;
    BookDatabase* table = records->table();
    const IndexPosition position = records->position();
    // The entry's number is found from the record's position in its table, so a record without a
    // table or standing on no entry cannot be added.
    if (!table || position.entry < 0)
        return SS_CANNOT_GET;
    const int32_t number = table->position_to_number(position);
    // Both values are answers without an entry number, so neither may go into the command as one.
    if (number == -1 || number == -2)
        return SS_CANNOT_GET;
    if (int32_t s = member_text(A_FORMATTED, true, formatted))
        return s;
    // Without an owning book or a source the names stay empty and the command is still built. They
    // go along as empty texts, so the arguments after them keep their places.
    if (PageDocument* book = table->owner()) {
        if (DocumentSource* source = book->source()) {
            uint32_t length = 0;
            const char* bytes = source->name_bytes(&length);
            // Stops at the given length or at a zero byte, whichever comes first. The step through
            // uint8_t keeps high bytes from being sign-extended where char is signed: 0xE9 becomes
            // 0x00E9 and not 0xFFE9.
            for (uint32_t i = 0; bytes && i < length && bytes[i]; ++i) {
                const char16_t c = char16_t(uint8_t(bytes[i]));
                if (!database_name.append_chars(&c, 1))
                    return SS_NO_MEMORY;
            }
        }
        (void)book->ask(ANSWER_TITLE, &title);
    }
    SharedWString entry;
    if (!entry.append_int(number))
        return SS_NO_MEMORY;
    // The order is a contract with the code that reads the command: word, language, database,
    // table, entry number, formatted text, title. The entry number alone is marked numeric, so
    // argument_number can read it back.
    if (!add(orth, false) || !add(language, false) || !add(database_name, false)
        || !add(table_name, false) || !add(entry, true) || !add(formatted, false)
        || !add(title, false))
        return SS_NO_MEMORY;
    return SS_OK;
}

// ---- element scripts ----

bool FrameScriptObject::run_element_script(
    ScriptObject* element, const SharedWString& script, const Point& at, SharedWString* out)
{
    // Cleared before anything can fail, so the caller finds empty text after every early return.
    if (out)
        out->release();
    // Set before the script runs, because invoke_method passes this point to the commands the
    // script calls, and tips and popups are placed by it.
    m_page.set_activation_point(at);
    PageFrame& top = m_page.top_frame();
    PageScriptContext* context = m_page.attached_context();
    if (!context)
        return false;
    ScriptHeap& heap = *context->heap();
    ScriptStack scope(heap);
    // The value -1 stands for no element and matches neither of the kinds tested below.
    const int32_t kind = element ? element->object_kind() : -1;
    if (element && kind == SOK_FORM_CONTROL) {
        // A control's members are names of its scripts, between the forms
        // and the window: "form" is the control's form.
        const ScriptStack& outer = context->scope();
        // The outer scopes are copied one by one with the control put before the last. With three
        // outer scopes the order becomes first, second, control, third. The marked scope keeps its
        // mark at its new place.
        const int32_t n = outer.size();
        for (int32_t i = 0; i + 1 < n; ++i)
            (void)scope.push(outer.at(i), outer.mark() == i);
        if (scope.push_object(element))
            return false;
        if (n > 0)
            (void)scope.push(outer.at(n - 1), outer.mark() == n - 1);
    } else {
        scope.copy_from(context->scope());
    }

    ScriptValue self = SCRIPT_NONE;
    // For a control, or an element of the kind numbered next after it, self is the element. For
    // others, and when there is no element, it is the global object. Either way a reference is
    // held that must be released at the end.
    if (element && (kind == SOK_FORM_CONTROL || kind == SOK_FORM_CONTROL + 1)) {
        if (heap.new_object(element, self))
            return false;
    } else {
        heap.add_reference(context->global(), self);
    }

    // The script can close or replace the page, so the top frame is watched and touched again only
    // if it still exists.
    WidgetRef alive(&top);
    // Only the ordinary mode is changed for the run. A special mode set by a caller stays in
    // force.
    const int32_t saved_mode = top.navigation_mode();
    if (saved_mode == NAVIGATION_ORDINARY)
        top.set_navigation_mode(NAVIGATION_ELEMENT_SCRIPT);

    bool ok = false;
    ScriptValue result = SCRIPT_NONE;
    ScriptProgramRef program = ScriptProgram::make();
    if (program) {
        static const ScriptText EVENT_NAME(u"__widget_event");
        ScriptCompileError compile_error;
        // The parse error is shown to the reader when there is a controller. The script does not
        // run, ok stays false, and control goes on to the clean-up below.
        if (!compile_script(ScriptText(script), *program, compile_error, &EVENT_NAME)) {
            if (FrameController* controller = m_page.controller())
                (void)controller->message_box(
                    NO_CAPTION, STR_ERROR_WHILE_PARSING_SCRIPT, MESSAGE_ERROR);
        } else {
            ScriptError error;
            ScriptEngine& engine = *context->engine();
            const ScriptBoundedLimits bounded(engine.limits());
            // The run may end the context, so it is watched by itself, apart from the frame, and
            // tested before the event function is cleared from the window.
            const WeakRef context_alive(&context->alive());
            // The text runs where the page's own scripts run (its names are
            // the window's), and the functions it declares can be called.
            ok = engine.run_body(
                     heap, *program, scope, self, EVENT_NAME, out ? &result : nullptr, error)
                == SS_OK;
            // The event's function closes over its scope: a control in it
            // would stay held by the window until the next event.
            if (kind == SOK_FORM_CONTROL && context_alive && context->is_attached())
                (void)context->set_window_member(EVENT_NAME, SCRIPT_NONE);
        }
    }
    // When the mode was already that of an element script, an outer call set it and will restore
    // it. Otherwise the mode found on entry is put back, whatever the script has changed it to
    // meanwhile.
    if (alive && saved_mode != NAVIGATION_ELEMENT_SCRIPT)
        top.set_navigation_mode(saved_mode);
    // The result reaches the caller only when the script succeeded and its value could be made
    // text. In other cases out keeps the empty text it was given at the start.
    if (out && result != SCRIPT_NONE) {
        ScriptText text;
        if (ok && heap.to_text(result, text) == SS_OK)
            *out = text;
    }
    if (result != SCRIPT_NONE)
        heap.release(result);
    if (self != SCRIPT_NONE)
        heap.release(self);
    return ok;
}

// ---- the dispatcher ----

namespace {

// The texts and numbers of a command's arguments, with the counts the
// patterns of the table ask for.
struct Arguments {
    // A reference and not a copy, so the command must outlive this helper. run_view_command makes
    // it for the length of one call.
    const ViewCommand& command;

    uint32_t count() const { return command.argument_count(); }
    // A missing argument is neither text nor number, so these two tests also serve as a check that
    // the argument is there.
    bool text(size_t n) const { return command.has(n) && !command.arguments[n].numeric; }
    bool number(size_t n) const
    {
        int32_t v = 0;
        return command.argument_integer(n, v);
    }
    // The fallback stands in for a missing argument and also for one that is text or out of range.
    // Callers that must tell those from a real value ask number() first.
    int32_t integer(size_t n, int32_t fallback = 0) const
    {
        int32_t v = fallback;
        return command.argument_integer(n, v) ? v : fallback;
    }
    const SharedWString& str(size_t n) const { return command.text(n); }
};

// Carries out the document's methods. Each case checks the count and kind of its arguments before
// it acts, so a call that does not fit the pattern changes nothing and answers false.
bool run_document(PageFrame& frame, const Arguments& a, int32_t method)
{
    FrameController* controller = frame.controller();
    // Reader commands go through the controller, and a frame without one answers false.
    auto command = [&](int32_t number) { return controller && controller->execute(number, 0); };
    switch (method) {
    case A_CLOSE:
        return a.count() == 0 && frame.leave_document();
    // Without an argument the page number is left to the reader command; with a number the frame
    // goes there directly.
    case A_GOTO_PAGE:
        if (a.count() == 0)
            return command(RC_GO_TO_PAGE);
        return a.count() == 1 && a.number(0) && frame.goto_page(a.integer(0));
    case A_GOTO_PAGE_RELATIVE:
        return a.count() == 1 && a.number(0) && frame.goto_page_relative(a.integer(0));
    case A_GOTO_FIRST_PAGE:
        return a.count() == 0 && frame.go_to_first_page();
    case A_GOTO_LAST_PAGE:
        return a.count() == 0 && frame.goto_last_page();
    case A_GOTO_TOC:
        return a.count() == 0 && frame.goto_toc();
    case A_GOTO_GUIDE:
        return a.count() == 1 && a.number(0) && frame.goto_guide(a.integer(0));
    case A_GOTO_RANDOM_ENTRY:
        if (a.count() == 0)
            return frame.goto_random_entry(SharedWString());
        return a.count() == 1 && a.text(0) && frame.goto_random_entry(a.str(0));
    case A_SEARCH:
        return command(RC_SEARCH);
    // The member table has no row for this atom, so it is not resolved as a member of the
    // document. It serves commands built in other ways.
    case A_POSITION:
        // A negative number is refused before the cast, which would turn -1 into 4294967295.
        return a.count() == 1 && a.number(0) && a.integer(0) >= 0
            && frame.goto_position(uint32_t(a.integer(0)));
    default:
        return false;
    }
}

bool run_bookmarks(PageFrame& frame, const Arguments& a, int32_t method, const Point& at)
{
    FrameController* controller = frame.controller();
    FrameScriptHost* host = frame.script_host();
    switch (method) {
    // Without arguments this is the reader's toggle, which can also take a bookmark away. With a
    // text it goes to add_bookmark.
    case A_ADD:
        if (a.count() == 0)
            return controller && controller->execute(RC_TOGGLE_BOOKMARK, 0);
        return a.count() == 1 && a.text(0) && frame.add_bookmark(a.str(0));
    case A_DISPLAY_LIST:
        return a.count() == 0 && frame.open_link(SharedWString(BOOKMARKS_LINK), false);
    case A_PREVIOUS:
        return a.count() == 0 && frame.previous_bookmark();
    case A_NEXT:
        return a.count() == 0 && frame.next_bookmark();
    case A_GOTO: {
        // Takes a name and a number of zero or more, in that order. The sign is tested here
        // because the number is cast to unsigned in the call.
        if (a.count() != 2 || !a.text(0) || !a.number(1) || a.integer(1) < 0)
            return false;
        return frame.goto_annotation(a.str(0), uint32_t(a.integer(1)), true);
    }
    case A_EDIT:
        if (a.count() != 1 || !a.number(0))
            return false;
        // A well-formed call answers true even without a host or when the host refuses, so true
        // means the command was understood and not that a note was edited.
        if (host)
            (void)host->edit_annotation_note(a.integer(0));
        return true;
    case A_REMOVE:
        if (a.count() != 1 || !a.number(0))
            return false;
        // A negative number is accepted and does nothing: the test keeps the cast from making it a
        // huge index.
        if (a.integer(0) >= 0)
            (void)frame.delete_annotation(uint32_t(a.integer(0)));
        return true;
    case A_ANNOTATION_TIP:
        return a.count() == 1 && a.number(0) && frame.show_annotation_tip(a.integer(0), at);
    default:
        return false;
    }
}

// The rectangle and flag of window.open with a target.
void window_placement(const Arguments& a, Rect& rect, int32_t& flag)
{
    // Arguments 2 to 5 are used together or not at all: one that is missing or not a number leaves
    // the rectangle at its default. The first two change places on the way, so 10, 20, 300, 200
    // becomes Rect {20, 10, 300, 200}.
    rect = Rect {};
    if (a.count() >= 6 && a.number(2) && a.number(3) && a.number(4) && a.number(5))
        rect = Rect {a.integer(3), a.integer(2), a.integer(4), a.integer(5)};
    // The flag is 1 unless there are exactly seven arguments and the last is the number 0.
    flag = 1;
    if (a.count() == 7 && a.number(6) && a.integer(6, 1) == 0)
        flag = 0;
}

bool run_window(PageFrame& frame, const Arguments& a, const ViewCommand& command, int32_t method,
    const Point& at, ScriptHeap* heap, ScriptValue* out)
{
    FrameController* controller = frame.controller();
    FrameScriptHost* host = frame.script_host();
    auto reader_command
        = [&](int32_t number) { return controller && controller->execute(number, 0); };
    switch (method) {
    case A_OPEN:
        // One argument opens the link in the ordinary way. From two on, the second names the
        // target, and the rest are read by window_placement, which ignores what does not fit.
        if (a.count() == 1)
            return frame.open_link(a.str(0), false);
        if (a.count() >= 2) {
            Rect rect;
            int32_t flag = 1;
            window_placement(a, rect, flag);
            return frame.open_in_target(a.str(0), a.str(1), rect, flag);
        }
        return false;
    case A_CLOSE:
        return a.count() == 0 && frame.close_view();
    case A_INCREASE_FONT:
    case A_DECREASE_FONT:
        return a.count() == 0 && frame.change_text_size(method == A_INCREASE_FONT ? 1 : -1);
    case A_BROWSE:
        return a.count() == 0 && reader_command(RC_OPEN_FILE);
    case A_DISPLAY_TIP: {
        // The fallback -1 lies outside the accepted range, so a missing or unreadable style fails
        // the test below.
        const int32_t style = a.integer(1, -1);
        return a.count() == 2 && a.number(1) && style >= 0 && style <= TEXT_POPUP_CENTRED && host
            && host->show_text_popup(a.str(0), style, at);
    }
    case A_ALERT:
        return a.count() == 1 && host && host->show_text_popup(a.str(0), TEXT_POPUP_CENTRED, at);
    case A_PLAY_MUSIC:
        return a.count() == 1 && host && host->play_audio_tracks(a.str(0));
    case A_START_RECORDER:
        if (a.count() != 0 || !host)
            return false;
        host->show_recorder();
        return true;
    case A_PLAY_MUSIC_EX:
        return a.count() == 1 && host && host->play_audio_tracks_and_record(a.str(0));
    // The searches go on whole, with their arguments unchecked here, so run_page_command has to
    // judge them.
    case A_INDEX_SEARCH:
    case A_FILTERED_INDEX_SEARCH:
    case A_COND_INDEX_SEARCH:
    case A_SQL_SEARCH:
    case A_SQL_BULLET_SEARCH:
    case A_IDEOGRAM_SEARCH:
        return frame.run_page_command(command);
    case A_MOVE_TABLE:
        if (a.count() == 1)
            return frame.move_table(a.integer(0, -1));
        if (a.count() == 2 && a.number(1))
            return frame.move_table_to(a.integer(0, -1), a.integer(1));
        return false;
    case A_DISPLAY_BOOKMARK_TIP:
        // As with editing a note, a call of the right form answers true whether or not a host is
        // there to show anything.
        if (a.count() != 1 || !a.number(0))
            return false;
        if (host)
            (void)host->show_annotation_popup(a.integer(0), at);
        return true;
    case A_DIAL:
    case A_SEND_TO_PDA:
        return false;
    case A_START_POPUP_VIEWER:
        // One argument or three. With one, both numbers passed on fall back to 0.
        if (!host || (a.count() != 1 && a.count() != 3))
            return false;
        return host->open_media_link(a.str(0), a.integer(1), a.integer(2));
    case A_START_EXTERNAL_APP:
        if (a.count() != 1 && a.count() != 2)
            return false;
        return frame.start_program(a.str(0), a.str(1));
    case A_OPEN_SYNC:
        return a.count() == 1 && frame.open_sync(a.str(0));
    case A_START_WEB_BROWSER:
        // The address must pass is_web_address before the host sees it, so other schemes are not
        // handed on. Arguments after the first are ignored.
        return a.count() >= 1 && host && is_web_address(a.str(0))
            && host->open_web_address(a.str(0));
    case A_REARRANGE:
        return a.count() == 1 && a.number(0) && frame.rearrange(a.integer(0), 1);
    case A_SCROLL:
        return a.count() == 0 && reader_command(RC_START_AUTOSCROLL);
    // Hands a value back to the script, so it needs both the heap and out. On failure out is set
    // to undefined, which the script receives in place of an entry.
    case A_CURRENT_INDEX_ENTRY: {
        if (a.count() > 1 || !heap || !out)
            return false;
        ScriptValue entry = SCRIPT_NONE;
        if (!frame.current_index_entry(a.str(0), *heap, entry)) {
            *out = SCRIPT_UNDEFINED;
            return false;
        }
        *out = entry;
        return true;
    }
    case A_DISPLAY_WORDLIST:
    case A_ADD_TO_WORDLIST:
    case A_ADD_ENTRY_TO_WORDLIST:
    case A_DISPLAY_SEARCH_HISTORY: {
        OebLink link;
        // These commands are not carried out here. The page that holds the list is opened and the
        // whole command is passed along to be run there. If the link cannot be parsed, nothing is
        // opened.
        const char16_t* text
            = method == A_DISPLAY_SEARCH_HISTORY ? SEARCH_HISTORY_LINK : WORD_LIST_LINK;
        return link.parse(SharedWString(text), true) && frame.open_and_run(link, command);
    }
    case A_FLASH_MESSAGE:
        if (a.count() != 1 || !host)
            return false;
        host->flash_message(a.str(0), SCRIPT_FLASH_MILLISECONDS);
        return true;
    default:
        return false;
    }
}

bool run_history(
    PageFrame& frame, const Arguments& a, int32_t method, ScriptHeap* heap, ScriptValue* out)
{
    // None of the history methods takes arguments, so one test before the switch serves them all.
    if (a.count() != 0)
        return false;
    switch (method) {
    case A_BACK:
        return frame.history_back();
    case A_FORWARD:
        return frame.history_forward();
    case A_SET_CHECKPOINT:
        frame.set_checkpoint();
        return true;
    case A_GOTO_CHECKPOINT: {
        const bool moved = frame.go_to_checkpoint();
        // The script is told whether there was a move. If the boolean cannot be made, out is left
        // alone and the move still stands.
        if (heap && out) {
            ScriptValue v = SCRIPT_NONE;
            if (heap->new_boolean(moved, v) == SS_OK)
                *out = v;
        }
        return moved;
    }
    case A_CLEAR:
        frame.clear_history();
        return true;
    default:
        return false;
    }
}

bool run_cart(FrameScriptHost* host, const Arguments& a, int32_t method)
{
    if (!host)
        return false;
    // Stands in for an argument the script left out, so the host can be called with the same
    // number of texts each time.
    const SharedWString none;
    switch (method) {
    case A_ADD:
        // A single text goes in the second place, not the first. With two or three texts they are
        // passed in the order given.
        if (a.count() == 1)
            return a.text(0) && host->cart_add(none, a.str(0), none);
        if (a.count() == 2 || a.count() == 3) {
            for (uint32_t i = 0; i < a.count(); ++i)
                if (!a.text(i))
                    return false;
            return host->cart_add(a.str(0), a.str(1), a.count() == 3 ? a.str(2) : none);
        }
        return false;
    case A_REMOVE:
        // The number is the last argument in both forms. The optional text before it defaults to
        // empty.
        if (a.count() == 1 && a.number(0))
            return host->cart_remove(none, a.integer(0));
        if (a.count() == 2 && a.number(1))
            return host->cart_remove(a.str(0), a.integer(1));
        return false;
    case A_RESET:
        return a.count() <= 1 && host->cart_reset(a.str(0));
    case A_SUBMIT:
        return a.count() <= 2 && host->cart_submit(a.str(0), a.str(1));
    case A_EXPORT:
        return a.count() == 2 && host->cart_export(a.str(0), a.str(1));
    default:
        return false;
    }
}

bool run_selection(FrameController* controller, const Arguments& a, int32_t method)
{
    // The methods of the selection all work through the controller on what is selected now. Its
    // text and language are values and are read in get_value instead.
    if (a.count() != 0 || !controller)
        return false;
    switch (method) {
    case A_COPY:
        return controller->execute(RC_COPY, 0);
    case A_HIGHLIGHT:
        return controller->execute(RC_HIGHLIGHT, 0);
    case A_ANNOTATE:
        return controller->execute(RC_NOTE, 0);
    case A_LOOKUP:
        return controller->execute(RC_LOOKUP, 0);
    default:
        return false;
    }
}

bool run_location(PageFrame& frame, const Arguments& a, int32_t method)
{
    FrameController* controller = frame.controller();
    // Tested before the argument count, so a search is started whatever arguments came with it.
    if (method == A_SEARCH)
        return controller && controller->execute(RC_SEARCH, 0);
    if (method != A_REPLACE || a.count() != 1)
        return false;
    // The place shown is replaced: the open pushes nothing onto the history.
    PageFrame& top = frame.top_frame();
    WidgetRef alive(&top);
    // Two modes are saved because they live in two places: the navigation mode on the top frame,
    // the history mode on this frame's history. Opening the link may destroy either frame, so each
    // has its own watcher and is restored only if it survived. Without the restoring, later
    // navigation would go on leaving the history unchanged.
    const int32_t saved = top.navigation_mode();
    top.set_navigation_mode(NAVIGATION_REPLACE);
    FrameHistory& history = frame.history();
    const int32_t saved_history = history.history_mode();
    history.set_history_mode(HISTORY_SUPPRESSED);
    WidgetRef frame_alive(&frame);
    const bool ok = frame.open_link(a.str(0), false);
    if (frame_alive)
        frame.history().set_history_mode(saved_history);
    if (alive)
        top.set_navigation_mode(saved);
    return ok;
}

bool run_voice(PageFrame& frame, const Arguments& a, int32_t method)
{
    PageFrame& top = frame.top_frame();
    switch (method) {
    case A_READ:
        if (a.count() > 1)
            return false;
        // The option has to be set before the command starts the reading. Without an argument it
        // is 0.
        top.set_voice_option(a.integer(0));
        top.page_view().do_command(RC_READ_ALOUD);
        return true;
    case A_SAY:
        if (a.count() != 1 && a.count() != 2)
            return false;
        // Here the option is the second argument, since the first is the text to be spoken.
        top.set_voice_option(a.integer(1));
        return frame.say(a.str(0));
    case A_SYSTEM_PLAY:
        (void)a.integer(0);
        (void)a.integer(1);
        return false;
    default:
        return false;
    }
}

bool run_audio(PageFrame& frame, const Arguments& a, const ViewCommand& command, int32_t method)
{
    FrameScriptHost* host = frame.script_host();
    // Handled before the host is required, because showing goes through the frame and works
    // without one.
    if (method == A_SHOW)
        return (a.count() == 1 || a.count() == 2) && frame.run_page_command(command);
    if (!host)
        return false;
    switch (method) {
    case A_PLAY:
        return a.count() == 1 && host->play_audio(a.str(0), 0);
    // Stop, pause and resume ignore their arguments and answer true once there is a host.
    case A_STOP:
        host->stop_audio();
        return true;
    case A_PAUSE:
        host->pause_audio();
        return true;
    case A_RESUME:
        host->resume_audio();
        return true;
    case A_SET_VOLUME: {
        uint32_t level = 0;
        // Read as an unsigned number, so a negative level is refused rather than passed on. There
        // is no upper limit here beyond 32 bits.
        if (a.count() != 1 || !command.argument_number(0, level))
            return false;
        host->set_volume(level);
        return true;
    }
    case A_GOTO_TRACK:
        return a.count() == 1 && a.number(0) && host->play_audio_track(a.integer(0));
    default:
        return false;
    }
}

} // namespace

// Sends the command to the function for its object and answers whether it was carried out. An
// unknown object, an unknown method and arguments of the wrong form all give false. The member
// table is not consulted again, so commands built elsewhere can use methods that scripts cannot
// name. Only the current index entry and the return to a checkpoint write to out, and a caller
// that wants no value may pass null for heap and out.
bool run_view_command(PageFrame& frame, ScriptHeap* heap, const ViewCommand& command,
    const Point& at, ScriptValue* out)
{
    const Arguments a {command};
    const int32_t method = command.method;
    switch (command.object) {
    case HOST_DOCUMENT:
        return run_document(frame, a, method);
    case HOST_BOOKMARKS:
        return run_bookmarks(frame, a, method, at);
    case HOST_WINDOW:
        return run_window(frame, a, command, method, at, heap, out);
    case HOST_HISTORY:
        return run_history(frame, a, method, heap, out);
    case HOST_CART:
        return run_cart(frame.script_host(), a, method);
    case HOST_SELECTION:
        return run_selection(frame.controller(), a, method);
    case HOST_LOCATION:
        return run_location(frame, a, method);
    case HOST_VOICE:
        return run_voice(frame, a, method);
    case HOST_INDEX:
        return method == A_SEEK && a.count() == 1 && frame.index_seek(a.str(0));
    case HOST_AUDIO:
        return run_audio(frame, a, command, method);
    default:
        return false;
    }
}

} // namespace quil
