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
// The frame is a FrameScriptObject (PageFrame derives from it): the
// operations pages reach that the frame's other parts lack live here, and
// so do the frame's navigation mode, reading-voice option and the point of
// the last activation.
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

class FrameScriptObject : public WindowHostObject {
public:
    explicit FrameScriptObject(PageFrame& frame);
    ~FrameScriptObject() override;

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

    // ---- frame state the scripts read and set ----
    int32_t navigation_mode() const { return m_navigation_mode; }
    void set_navigation_mode(int32_t mode) { m_navigation_mode = mode; }
    int32_t voice_option() const { return m_voice_option; }
    void set_voice_option(int32_t option) { m_voice_option = option; }
    // The point of the last activation (a link, an element script).
    const Point& activation_point() const { return m_activation_point; }
    void set_activation_point(const Point& at) { m_activation_point = at; }

    // ---- operations of scripts and links ----
    // Back to the previous document of the history; without one, the
    // library (reader command 0).
    bool leave_document();
    // The page moves of the document object, by the frame's own moves.
    bool goto_page(int32_t n);
    bool goto_last_page();
    bool goto_toc();
    // The guide's n-th target.
    bool goto_guide(int32_t n);
    // A random entry of the index named (empty: the book's default one).
    bool goto_random_entry(const SharedWString& index);
    // The annotation's place; book names the book whose annotation file
    // holds it (empty: this book's).
    bool goto_annotation(const SharedWString& book, uint32_t annotation, bool push);
    // One page forward when step is 1 or more, one page back otherwise.
    bool goto_page_relative(int32_t step);
    // The link opened in the frame or window the target names; a rectangle
    // that is not empty places a new window.
    bool open_in_target(
        const SharedWString& link, const SharedWString& target, const Rect& rect, int32_t flag);
    // The text size one step up (+1) or down (-1).
    bool change_text_size(int32_t step);
    // The command run on the document shown.
    bool run_page_command(const ViewCommand& command);
    // The link opened with the command run on its document.
    bool open_and_run(const OebLink& link, const ViewCommand& command);
    // Nothing: there is no handheld to open here.
    bool open_sync(const SharedWString& text) { return false; }
    bool rearrange(int32_t n, int32_t flag);
    bool move_table(int32_t n);
    bool move_table_to(int32_t n, int32_t m);
    bool goto_anchor(const SharedWString& name);
    bool goto_position(uint32_t position);
    bool say(const SharedWString& text);
    bool index_seek(const SharedWString& text);
    // The entry of the table named (empty: the page's index) at the place
    // shown; false when there is none.
    bool current_index_entry(const SharedWString& table, ScriptHeap& heap, ScriptValue& out);
    // The word a redirect names: added to the word-list page when that is
    // shown, else its link opened at the entry's position.
    bool redirect_by_title(const TitleRedirect& redirect, int32_t language);
    bool show_annotation_tip(int32_t annotation, const Point& at);
    bool history_back();
    bool history_forward();
    // A program a page names: started only when the controller's user says
    // yes to it, and never through a shell.
    bool start_program(const SharedWString& program, const SharedWString& arguments);

    // ---- wiring ----
    // The frame the host objects speak for: the controller's top frame, or
    // this frame without a controller.
    PageFrame& top_frame();
    FrameScriptHost* script_host();
    // The top frame's script context when it is attached; none where pages
    // run no scripts.
    PageScriptContext* attached_context();
    // Runs the script the book's index of named scripts gives the name in
    // the context: 0 when it ran, 4 when the book names no such script, 11
    // when it could not be read or did not run.
    int32_t load_named_script(const SharedWString& name, PageScriptContext& context);

private:
    ScriptStatus& resolve_host_name(ScriptStatus& st, int32_t host_atom, MemberRef& ref);
    ScriptStatus& resolve_other(
        ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create);
    int32_t build_command(
        const MemberRef& ref, int32_t argc, ScriptRunStack& stack, ViewCommand& command);

    PageFrame& m_page;
    // A named script runs while a name is resolved; the names it asks for
    // are not looked up in the book again.
    bool m_loading_named_script = false;
    int32_t m_navigation_mode = NAVIGATION_ORDINARY;
    int32_t m_voice_option = 0;
    Point m_activation_point;
};

// Carries out a script-level command against the frame and its controller;
// a call with a pattern of arguments not listed does nothing and answers
// false. heap and out receive the value of the commands that give one
// (history.goto_checkpoint, window.current_index_entry).
bool run_view_command(PageFrame& frame, ScriptHeap* heap, const ViewCommand& command,
    const Point& at, ScriptValue* out);

} // namespace quil
