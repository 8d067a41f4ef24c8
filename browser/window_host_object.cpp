// The window host object: built-in members by scope, ordinary properties
// through the PropertyObject part.
#include "browser/window_host_object.h"

#include "bookfile/oeb_link.h"
#include "browser/file_locations.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "database/object_database.h"
#include "database/page_document.h"
#include "database/search_result_set.h"
#include "platform/sys/folders_sys.h"
#include "platform/ui/window_system.h"
#include "script/script_builtins.h"
#include "script/script_engine.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace quil {

namespace {

// Atoms of the built-in members.
enum : int32_t {
    // These four must stay consecutive and in this order: get_value uses the distance from
    // A_TYPE_STRING as an index into its table of values.
    A_TYPE_STRING = 38,
    A_TYPE_POOLED_STRING = 39,
    A_TYPE_UBYTE = 40,
    A_TYPE_UINT = 41,
    A_NAVIGATOR = 43,
    A_DEVICE = 44,
    A_SQL_EXECUTE = 98,
    A_APP_VERSION = 104,
    A_LANGUAGE = 105,
    A_OPEN_DATABASE = 108,
    A_ENCODE_URI = 119,
    A_DECODE_URI = 120,
    A_ENCODE_URI_COMPONENT = 121,
    A_DECODE_URI_COMPONENT = 122,
    A_PLATFORM = 123,
    A_SCREEN_WIDTH = 124,
    A_SCREEN_HEIGHT = 125,
    A_HAS_POINTER = 126,
    A_HAS_NUMERIC_KEYBOARD = 127,
    A_HAS_FULL_KEYBOARD = 128,
    A_GETENV = 129,
    A_NAN = 249,
    A_INFINITY = 250,
    A_UNDEFINED = 251,
};

// The scopes a built-in member belongs to, as bits.
enum : uint8_t {
    // Kept as bits because a member may belong to several scopes, as language does to navigator
    // and device. resolve_member compares them with the single bit scope_bit gives.
    IN_GLOBAL = 1,
    IN_WINDOW = 2,
    IN_NAVIGATOR = 4,
    IN_DEVICE = 8,
};

// Zero means the atom is no built-in member, and resolve_member then tries an ordinary property. A
// new built-in needs an entry here as well as in get_value or in the call methods; without it the
// name is never resolved to the built-in.
uint8_t builtin_scopes(int32_t atom)
{
    switch (atom) {
    case A_NAN:
    case A_INFINITY:
    case A_UNDEFINED:
        return IN_GLOBAL | IN_WINDOW;
    // These belong to the global scope only. Written after "window.", such a name is looked up as
    // an ordinary property.
    case A_NAVIGATOR:
    case A_DEVICE:
    case A_TYPE_STRING:
    case A_TYPE_POOLED_STRING:
    case A_TYPE_UBYTE:
    case A_TYPE_UINT:
    case ATOM_PARSE_INT:
    case ATOM_PARSE_FLOAT:
    case ATOM_IS_NAN:
    case ATOM_IS_FINITE:
    case A_SQL_EXECUTE:
    case A_OPEN_DATABASE:
    case A_ENCODE_URI:
    case A_DECODE_URI:
    case A_ENCODE_URI_COMPONENT:
    case A_DECODE_URI_COMPONENT:
        return IN_GLOBAL;
    case A_APP_VERSION:
        return IN_NAVIGATOR;
    case A_LANGUAGE:
        return IN_NAVIGATOR | IN_DEVICE;
    case A_PLATFORM:
    case A_SCREEN_WIDTH:
    case A_SCREEN_HEIGHT:
    case A_HAS_POINTER:
    case A_HAS_NUMERIC_KEYBOARD:
    case A_HAS_FULL_KEYBOARD:
    case A_GETENV:
        return IN_DEVICE;
    default:
        return 0;
    }
}

// An index that is no scope, such as that of an ordinary property, gives 0, and resolve_member
// then refuses the name.
uint8_t scope_bit(int32_t scope)
{
    switch (scope) {
    case WINDOW_SCOPE_GLOBAL:
        return IN_GLOBAL;
    case WINDOW_SCOPE_WINDOW:
        return IN_WINDOW;
    case WINDOW_SCOPE_NAVIGATOR:
        return IN_NAVIGATOR;
    case WINDOW_SCOPE_DEVICE:
        return IN_DEVICE;
    default:
        return 0;
    }
}

// The atoms of the engine's own members (those of its built-in objects).
bool engine_member_atom(int32_t atom)
{
    // resolve_member uses this for navigator and device: a name the engine knows for its own
    // objects is refused there, whereas an unknown name is let through.
    return (atom >= 45 && atom <= 266) || atom == ATOM_LENGTH || (atom >= 294 && atom <= 316)
        || atom == A_GETENV;
}

// Hands back the status it was given, so that a method can set the code and return in one
// statement.
ScriptStatus& answer(ScriptStatus& st, int32_t code)
{
    st.set(code);
    return st;
}

// The text of the first argument; a status (13 without one).
int32_t first_text(ScriptRunStack& stack, int32_t argc, ScriptText& out)
{
    // Zero means success, so callers write the call as a condition and pass on what is not zero.
    // Arguments after the first are not looked at.
    if (argc < 1)
        return SS_BAD_PARAM_COUNT;
    return stack.heap().to_text(stack.argument(argc, 0), out);
}

constexpr std::array<std::u16string_view, 7> ALLOWED_ENVIRONMENT = {
    u"LANG",
    u"LANGUAGE",
    u"LC_ALL",
    u"LC_CTYPE",
    u"LC_MESSAGES",
    u"LC_TIME",
    u"TZ",
};

} // namespace

bool script_environment_allowed(std::u16string_view name)
{
    // The whole name must match, case included: "LANG" is allowed, "lang" is not.
    for (std::u16string_view allowed : ALLOWED_ENVIRONMENT)
        if (name == allowed)
            return true;
    return false;
}

ScriptText window_language_tag(uint16_t language_id)
{
    constexpr uint16_t SUB_LANGUAGE_SHIFT = 10;
    uint32_t length = 0;
    const char16_t* tag = language_tag_from_id(language_id, length);
    // The low 10 bits of an identifier are the language, the rest the sub-language. One without a
    // sub-language is tried again with sub-language 1: 0x0009 becomes 0x0409, English as used in
    // the United States. An identifier that has its own, such as 0x0809, is not tried twice.
    if (!tag && (language_id >> SUB_LANGUAGE_SHIFT) == 0)
        tag = language_tag_from_id(uint16_t(language_id | 1u << SUB_LANGUAGE_SHIFT), length);
    if (!tag) {
        static constexpr char16_t NEUTRAL[] = u"neutral";
        return script_text(SharedWString(NEUTRAL));
    }
    return script_text(SharedWString(tag, length));
}

WindowHostObject::WindowHostObject(WindowHostFrame* frame)
    : m_frame(frame)
{
}

WindowHostObject::~WindowHostObject()
{
    // The heap must drop its record of this object before the memory goes; an object that is in no
    // heap has nothing to undo.
    if (ScriptHeap* h = heap())
        h->forget_object(this);
}

// Looks up one name at a time. On entry ref says where to look, on return what was found. An index
// of WINDOW_PROPERTY_BASE or more means an ordinary property; a lower one is a scope, with the
// built-in member's atom in ref.atom. The methods below tell the two apart by that index alone.
ScriptStatus& WindowHostObject::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    st.clear();
    int32_t atom = name.is_index() ? 0 : name.atom_number();
    // True only for the first name of an expression, before a scope or member has been chosen.
    bool fresh = ref.index == WINDOW_SCOPE_GLOBAL && ref.atom == 0;
    // The three names of this object itself.
    if (fresh && (atom == A_NAVIGATOR || atom == A_DEVICE || atom == int32_t(ATOM_WINDOW))) {
        // The result is a scope and not yet a value: in navigator.language the second name is then
        // looked up within navigator.
        ref = MemberRef {this, atom, 0, 0};
        return st;
    }
    uint8_t scope = ref.atom == 0 ? scope_bit(ref.index) : 0;
    if (scope) {
        uint8_t scopes = builtin_scopes(atom);
        if (scopes & scope) {
            ref.object = this;
            ref.atom = uint32_t(atom);
            ref.value_member = 0;
            return st;
        }
        // navigator and device hold no ordinary properties. A member of another scope or of the
        // engine is refused at once. Any other name resolves, but ref gets no atom, so reading it
        // answers SS_CANNOT_GET.
        if (scope & (IN_NAVIGATOR | IN_DEVICE)) {
            if (scopes || engine_member_atom(atom))
                return answer(st, SS_MEMBER_UNKNOWN);
            ref.object = this;
            return st;
        }
        // The global scope and window: an ordinary property.
        MemberRef own {this, -1, 0, 0};
        // The search works on a reference of its own, so that ref stays unchanged when the
        // property is not found.
        PropertyObject::resolve_member(st, name, own, create);
        if (st.ok()) {
            ref = own;
            // The base keeps property numbers clear of the scope numbers: property 3 is stored as
            // WINDOW_PROPERTY_BASE + 3. Each method that hands ref to PropertyObject must take the
            // base off again.
            ref.index += WINDOW_PROPERTY_BASE;
        }
        return st;
    }
    // A reference to a member (an ordinary property, a built-in value): the
    // engine looks the name up in that member's value.
    return answer(st, SS_MEMBER_UNKNOWN);
}

ScriptStatus& WindowHostObject::member_at(
    ScriptStatus& st, int32_t n, MemberRef& ref, ScriptText& name)
{
    // Only ordinary properties are counted and listed; the built-in members do not turn up when a
    // script walks through the object.
    PropertyObject::member_at(st, n, ref, name);
    if (st.ok())
        ref.index += WINDOW_PROPERTY_BASE;
    return st;
}

ScriptStatus& WindowHostObject::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    // Below the base lie the scopes and the built-in members, which are read-only: a script cannot
    // assign to NaN or navigator.language.
    if (ref.index < WINDOW_PROPERTY_BASE)
        return answer(st, SS_CANNOT_SET);
    MemberRef own = ref;
    own.index -= WINDOW_PROPERTY_BASE;
    return PropertyObject::set_value(st, own, heap, value);
}

ScriptStatus& WindowHostObject::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    st.clear();
    if (ref.index >= WINDOW_PROPERTY_BASE) {
        MemberRef own = ref;
        own.index -= WINDOW_PROPERTY_BASE;
        return PropertyObject::get_value(st, own, heap, out, wanted);
    }
    int32_t atom = int32_t(ref.atom);
    // This answer stands unless a case below replaces it. It also covers built-in functions that
    // are read instead of called, such as parseInt without its brackets.
    int32_t code = SS_CANNOT_GET;
    switch (ref.index) {
    case WINDOW_SCOPE_GLOBAL:
    case WINDOW_SCOPE_WINDOW:
        if (atom == A_NAN)
            code = heap.new_number(std::numeric_limits<double>::quiet_NaN(), out);
        else if (atom == A_INFINITY)
            code = heap.new_number(std::numeric_limits<double>::infinity(), out);
        else if (atom == A_UNDEFINED) {
            out = SCRIPT_UNDEFINED;
            code = SS_OK;
        } else if (ref.index == WINDOW_SCOPE_GLOBAL) {
            static constexpr int32_t TYPE_VALUES[] = {0, 6, 5, 2}; // TYPE_STRING .. TYPE_UINT
            // The distance from the first atom picks the value: A_TYPE_UBYTE is 40, 40 - 38 is 2,
            // and entry 2 of the table is 5.
            if (atom >= A_TYPE_STRING && atom <= A_TYPE_UINT)
                code = heap.new_integer(TYPE_VALUES[atom - A_TYPE_STRING], out);
        }
        break;
    case WINDOW_SCOPE_NAVIGATOR:
        if (atom == A_APP_VERSION)
            code = heap.new_string(script_text(SharedWString(WINDOW_APP_VERSION)), out);
        else if (atom == A_LANGUAGE)
            code = heap.new_string(window_language_tag(uint16_t(ui_language())), out);
        break;
    case WINDOW_SCOPE_DEVICE:
        switch (atom) {
        case A_LANGUAGE:
            // The device answers with the system's language, navigator with that of the user
            // interface, so the two may differ.
            code = heap.new_string(window_language_tag(platform::system_default_language()), out);
            break;
        case A_PLATFORM: {
            static constexpr char16_t PLATFORM[] = u"Win32";
            code = heap.new_string(script_text(SharedWString(PLATFORM)), out);
            break;
        }
        case A_SCREEN_WIDTH:
            // The work area leaves out docked bars such as the taskbar, so these sizes can be
            // smaller than the screen.
            code = heap.new_integer(platform::get_work_area().width(), out);
            break;
        case A_SCREEN_HEIGHT:
            code = heap.new_integer(platform::get_work_area().height(), out);
            break;
        case A_HAS_POINTER:
        case A_HAS_NUMERIC_KEYBOARD:
        case A_HAS_FULL_KEYBOARD:
            code = heap.new_boolean(true, out);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return answer(st, code);
}

ScriptStatus& WindowHostObject::call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    st.clear();
    // Ordinary properties come first, in whichever scope they were found. Of the built-in scopes
    // only device and global have functions; a call in window or navigator ends as an unknown
    // member.
    if (ref.index >= WINDOW_PROPERTY_BASE) {
        MemberRef own = ref;
        own.index -= WINDOW_PROPERTY_BASE;
        return PropertyObject::call_method(st, own, argc, stack, result);
    }
    if (ref.index == WINDOW_SCOPE_DEVICE)
        return call_device(st, ref, argc, stack, result);
    if (ref.index == WINDOW_SCOPE_GLOBAL)
        return call_global(st, ref, argc, stack, result);
    return answer(st, SS_MEMBER_UNKNOWN);
}

ScriptStatus& WindowHostObject::call_device(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    if (int32_t(ref.atom) != A_GETENV)
        return answer(st, SS_BAD_PARAM_COUNT);
    ScriptText name;
    if (int32_t s = first_text(stack, argc, name))
        return answer(st, s);
    std::u16string key(name.data(), name.length());
    String value;
    // A variable off the list reads as one that is not set.
    if (!script_environment_allowed(key) || !get_environment_variable(string_of(key), value))
        return answer(st, SS_BAD_PARAM_COUNT);
    return answer(st, stack.heap().new_string(script_text(shared_of(utf16_of(value))), result));
}

ScriptStatus& WindowHostObject::call_global(ScriptStatus& st, const MemberRef& ref, int32_t argc,
    ScriptRunStack& stack, ScriptValue& result)
{
    int32_t atom = int32_t(ref.atom);
    switch (atom) {
    case ATOM_PARSE_INT:
    case ATOM_PARSE_FLOAT:
    case ATOM_IS_NAN:
    case ATOM_IS_FINITE: {
        // These four functions are carried out by the engine's math object; a temporary one is
        // enough for the call.
        ScriptMathObject math;
        return math.call_atom(st, atom, argc, stack, result);
    }
    case A_SQL_EXECUTE:
        return sql_execute(st, argc, stack, result);
    case A_OPEN_DATABASE:
        return open_database(st, argc, stack, result);
    case A_ENCODE_URI:
    case A_DECODE_URI:
    case A_ENCODE_URI_COMPONENT:
    case A_DECODE_URI_COMPONENT:
        return uri_coding(st, atom, argc, stack, result);
    default:
        return answer(st, SS_MEMBER_UNKNOWN);
    }
}

ScriptStatus& WindowHostObject::sql_execute(
    ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    ScriptText query;
    if (int32_t s = first_text(stack, argc, query))
        return answer(st, s);
    // Without a frame the query still runs, with no document and default services, and
    // execute_query decides what comes of it.
    PageDocument* document = m_frame ? m_frame->current_document() : nullptr;
    QueryServices services = m_frame ? m_frame->query_services() : QueryServices();
    Ref<SearchResultSet> set;
    if (int32_t s = execute_query(query.data(), query.length(), document, set, services))
        return answer(st, s);
    // The script receives the entry object for row -1 of the set. A missing set and a failure to
    // make that object are both reported as lack of memory.
    if (!set || set->entry_object(EntryPosition::at_row(-1), stack.heap(), result))
        return answer(st, SS_NO_MEMORY);
    // call_method cleared the status and nothing here has set it since, so it still says success.
    return st;
}

ScriptStatus& WindowHostObject::open_database(
    ScriptStatus& st, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    ScriptText name;
    if (int32_t s = first_text(stack, argc, name))
        return answer(st, s);
    // The link serves only to carry the name to the frame, which opens the database. Without a
    // frame, or when the open fails, the script gets the status for bad parameters.
    OebLink link;
    if (!link.set_database_name(name))
        return answer(st, SS_NO_MEMORY);
    Ref<ObjectDatabase> database = m_frame ? m_frame->open_object_database(link) : nullptr;
    if (!database)
        return answer(st, SS_BAD_PARAM_COUNT);
    return answer(st, stack.heap().new_object(database.get(), result));
}

ScriptStatus& WindowHostObject::uri_coding(
    ScriptStatus& st, int32_t atom, int32_t argc, ScriptRunStack& stack, ScriptValue& result)
{
    // Exactly one argument is wanted. first_text alone would accept more and ignore the rest.
    if (argc != 1)
        return answer(st, SS_BAD_PARAM_COUNT);
    ScriptText text;
    if (int32_t s = first_text(stack, argc, text))
        return answer(st, s);
    // Two flags tell the four functions apart: encodeURI is encode without component,
    // decodeURIComponent is component without encode.
    bool encode = atom == A_ENCODE_URI || atom == A_ENCODE_URI_COMPONENT;
    bool component = atom == A_ENCODE_URI_COMPONENT || atom == A_DECODE_URI_COMPONENT;
    // The text is coded in place, and the same text then becomes the result; when the coding
    // fails, no string is made.
    if (!text.url_code(encode, component))
        return answer(st, SS_UNHANDLED);
    return answer(st, stack.heap().new_string(text, result));
}

} // namespace quil
