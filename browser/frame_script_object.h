// FrameScriptObject: the script face of every page frame. Page scripts
// reach the reader through the host objects document, window, history,
// bookmarks, cart, selection, location, hash, voice, index and audio; the
// frame decides which member names are valid on which of them (one table),
// answers a handful of properties itself, and turns every other method call
// into a ViewCommand that run_view_command carries out against the frame
// and the reader controller (FrameScriptHost). Every host object speaks
// for the session's top frame, the one the controller drives.
//
// Names the table does not know (the page's own variables, the built-in
// constants and functions of the window, the timer functions the script
// context keeps there) go to the WindowHostObject part; names asked of
// document are the page's forms.
//
// Every page frame holds one as a member (PageFrame::script_object): the
// object of the window's global scope, and the object every host-object
// reference names. It answers the window object's questions about the
// frame's document itself. The operations the host objects run are the
// frame's own (PageFrame::goto_page and the others).
//
// User-interface thread only; scripts, frames and the controller belong
// to it.
#pragma once

#include "browser/window_host_object.h"
#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"

#include <cstdint>

namespace quil {

class FrameScriptHost;
class PageFrame;
class PageScriptContext;
class ViewCommand;
struct CommandArgument;
struct IndexPosition;
struct TitleRedirect;

// The host objects and constants of page scripts, by atom.
enum FrameHostObject : int32_t {
    HOST_DOCUMENT = 23,
    HOST_BOOKMARKS = 24,
    HOST_WINDOW = 25,
    HOST_HISTORY = 26,
    HOST_CART = 27,
    HOST_SELECTION = 28,
    HOST_LOCATION = 29,
    HOST_HASH = 30,
    HOST_VOICE = 31,
    HOST_INDEX = 32,
    HOST_AUDIO = 33,
    HOST_BUL_CROSS_RED = 34,
    HOST_BUL_CHECK_GREEN = 35,
    HOST_BUL_BLUE = 36,
    HOST_BUL_HOSPITAL = 37,
};

// The range of names the member table speaks for (and length, 281).
constexpr int32_t FRAME_HOST_FIRST = 22, FRAME_HOST_LAST = 41;
constexpr int32_t FRAME_MEMBER_FIRST = 45, FRAME_MEMBER_LAST = 266;
// Member references whose object atom is this or more are the window's own
// properties: method calls on them are of the wrong kind.
constexpr int32_t FRAME_PROPERTY_OBJECTS = 318;

// The navigation modes of a frame.
enum FrameNavigationMode : int32_t {
    NAVIGATION_ORDINARY = 0,
    NAVIGATION_REPLACE = 1, // while location.replace opens its link
    NAVIGATION_ELEMENT_SCRIPT = 2, // while an element's event script runs
};

// The page that a "bookmarks.display_list()" opens.
inline constexpr char16_t BOOKMARKS_LINK[] = u"oeb:bookmarks";
inline constexpr char16_t WORD_LIST_LINK[] = u"oeb:database?name=quillstone_wordlist";
inline constexpr char16_t SEARCH_HISTORY_LINK[] = u"oeb:database?name=quillstone_history";

// The target kind of a book's named scripts.
constexpr int32_t TARGET_NAMED_SCRIPT = 7;

// Whether a page may send the address to the web browser: http and https
// addresses only (the scheme in any case).
bool is_web_address(const SharedWString& address);

// Whether the member atom is valid on the host object (object atom, -1 the
// global scope): the member table of page scripts.
bool frame_member_valid(int32_t object_atom, int32_t member_atom);
// Whether a host-object name is accepted as a member of the object (-1 the
// global scope; any object that is no host object takes every name).
bool frame_host_name_accepted(int32_t object_atom, int32_t host_atom);

class FrameScriptObject : public WindowHostObject, private WindowHostFrame {
public:
    explicit FrameScriptObject(PageFrame& frame);
    ~FrameScriptObject() override;
    FrameScriptObject(const FrameScriptObject&) = delete;
    FrameScriptObject& operator=(const FrameScriptObject&) = delete;

    // ---- the ScriptObject operations of frames ----
    ScriptStatus& resolve_member(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create) override;
    ScriptStatus& call_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result) override
    {
        return invoke_method(st, ref, argc, stack, result);
    }
    ScriptStatus& invoke_method(ScriptStatus& st, const MemberRef& ref, int32_t argc,
        ScriptRunStack& stack, ScriptValue& result);
    ScriptStatus& set_value(
        ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value) override;
    ScriptStatus& get_value(ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap,
        ScriptValue& out, int32_t wanted) override;

    // Runs an element's event script with the element as `this` (form
    // controls; any other element leaves the window). A text that does not
    // compile shows message 5037 once. out, when given, receives the
    // script's result as text (empty on any failure). True when the script
    // compiled and ran.
    bool run_element_script(ScriptObject* element, const SharedWString& script, const Point& at,
        SharedWString* out = nullptr);

    // The seven arguments an index-entry record gives add_entry_to_wordlist:
    // headword, language, the book's database name, the table's name, the
    // entry number (numeric), the formatted entry and the book's title.
    // Status 0; 9 when the value is no record, 7 when it has no entry.
    int32_t record_arguments(ScriptHeap& heap, ScriptValue record, ViewCommand& command);

    // Runs the script the book's index of named scripts gives the name in
    // the context: 0 when it ran, 4 when the book names no such script, 11
    // when it could not be read or did not run.
    int32_t load_named_script(const SharedWString& name, PageScriptContext& context);

private:
    // WindowHostFrame: the window object's questions about the frame.
    PageDocument* current_document() override;
    QueryServices query_services() override;
    Ref<ObjectDatabase> open_object_database(const OebLink& link) override;

    ScriptStatus& resolve_host_name(ScriptStatus& st, int32_t host_atom, MemberRef& ref);
    ScriptStatus& resolve_other(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create);
    int32_t build_command(
        const MemberRef& ref, int32_t argc, ScriptRunStack& stack, ViewCommand& command);

    PageFrame& m_page;
    // A named script runs while a name is resolved; the names it asks for
    // are not looked up in the book again.
    bool m_loading_named_script = false;
};

// Carries out a script-level command against the frame and its controller;
// a call with a pattern of arguments not listed does nothing and answers
// false. heap and out receive the value of the commands that give one
// (history.goto_checkpoint, window.current_index_entry).
bool run_view_command(PageFrame& frame, ScriptHeap* heap, const ViewCommand& command,
    const Point& at, ScriptValue* out);

} // namespace quil
