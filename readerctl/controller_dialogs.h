// What the reader controller shows and starts for an open book, apart from
// the commands themselves: message boxes in the four styles, flash messages
// and text popups, the open-file and go-to-page dialogs, the note dialog,
// the clipboard copy, web addresses, outside programs, media links, the
// book's audio tracks as a playlist, and the voice recorder.
//
// Book content is untrusted: nothing it names is ever run through a shell,
// and a program or a file that would run is started only after the user
// said yes to a question that names it. Documents and web addresses go to
// the desktop's opener; programs get an argument vector.
//
// The pieces the helpers show through are interfaces here (ControllerUi),
// so the controller's tests run headless with a recording fake; the
// program's start-up gives the desktop's own (DesktopControllerUi).
// User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/chars/shared_wstring.h"
#include "core/text/string.h"
#include "core/util/geometry.h"
#include "layout/text_range.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "platform/ui/kit/kit_types.h"
#include "resources/string_ids.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quil {

class MediaHostWindow;
class ReaderController;

// The four message styles and the box types they map to.
constexpr int BOX_OK = 1;
constexpr int BOX_YES = 6;
// The box flags of a style; numbers outside the four are shown as information.
uint32_t message_box_type(int32_t style);

// The question asked before book content starts a program ("%1" the program).
// The question asked before the media player's download page opens.

// The kind of the text prompt that is no annotation.
constexpr AnnotationKind NOTE_KIND_PROMPT = AnnotationKind(0x8000);

// What the note dialog is opened with, and what it gives back when the
// user confirms (the controller then applies it).
struct AnnotationRequest {
    AnnotationKind kind = ANNOTATION_NONE;
    SharedWString text; // the note
    int32_t index = -1; // the annotation edited; -1 for a new one
    TextRange range;
    SharedWString selected_text;
    Rect area;
    SharedWString page_text;
    uint32_t extra = 0;
};

// One item of a popup list: its text and item flags as the rich text list
// takes them, and for command items the view command they run (method and
// object atoms with a number argument).
struct PopupItem {
    SharedWString text;
    uint32_t flags = 0;
    int32_t method = 0;
    int32_t object = 0;
    int32_t argument = 0;
};

// The pieces of the desktop the helpers show through.
class ControllerUi {
public:
    virtual ~ControllerUi() = default;
    // A message box with box flags (the kit's MB_*); the button chosen (BOX_*),
    // 0 when none could be shown.
    virtual int message_box(
        const std::u16string& text, const std::u16string& caption, uint32_t type)
        = 0;
    // The common Open dialog: pairs of a description and its patterns.
    virtual bool choose_file(
        const std::vector<std::pair<std::u16string, std::u16string>>& filters, std::u16string& path)
        = 0;
    // The go-to-page dialog over the controller's surface: the page chosen
    // (1-based), or -1 on Cancel.
    virtual int32_t go_to_page(
        ReaderController& controller, int32_t page_count, int32_t current_page)
        = 0;
    // The note dialog, shown without blocking; it calls the controller's
    // apply_annotation when the user confirms.
    virtual void open_note(ReaderController& controller, const AnnotationRequest& request) = 0;
    // A popup list at a point of the surface (centred on it with centre);
    // false when it could not be shown. One popup at a time: a new one
    // replaces the one shown.
    virtual bool show_popup(ReaderController& controller, const std::vector<PopupItem>& items,
        const Point& at, bool centre, bool take_focus)
        = 0;
    virtual void close_popup(ReaderController& controller) = 0;
    // The reader's context menu at a point of the surface: pairs of menu
    // identifier and text, identifier 0 a separator. The identifier chosen,
    // 0 for none.
    virtual uint32_t track_menu(
        const std::vector<std::pair<uint32_t, std::u16string>>& items, const Point& at)
        = 0;
    virtual bool copy_text(const std::u16string& text) = 0;
    // A document or web address through the desktop's opener.
    virtual bool open_document(const std::string& target) = 0;
    // A program with an argument vector, never through a shell.
    virtual bool start_program(const std::string& program, const std::vector<std::string>& args)
        = 0;
    // The media host window plays a file in its player (swf: the Flash
    // player, else the media player) over the rectangle; false when no
    // player is there.
    virtual bool play_media(const std::string& path, const Rect& area, bool flash) = 0;
    // The media host plays a playlist file in the background.
    virtual bool play_playlist(const std::string& path) = 0;
    // The media window the plays go to; none where there is no such window.
    virtual MediaHostWindow* media_window() { return nullptr; }
    // Whether the media player registered for ".wma" takes ASX playlists.
    virtual bool media_player_takes_asx() = 0;
    // The voice recorder shown with its top left corner at the point.
    virtual void show_recorder(const Point& at) = 0;
};

// The desktop's own: the dialog kit's message boxes and chooser, GTK's
// clipboard, the menus of the window system, xdg-open and argument
// vectors. Dialogs and popups still to come answer as cancelled.
std::unique_ptr<ControllerUi> make_desktop_controller_ui();

// ---- the go-to-page and note dialogs (the dialog kit) ----

// The page a typed text asks for: an unsigned decimal number, at most the
// page count; 0 (also no digits) is refused.
int32_t go_to_page_answer(const std::u16string& text, int32_t page_count);
// Dialog 110, asking for a page between 1 and the page count. The dialog is
// centred over the frame's rectangle (in the owner window's coordinates:
// its offset from the owner's screen position).
struct GoToPageDialog {
    int32_t page_count = 0;
    // In: the page shown in the field; out: the page the user confirmed.
    int32_t current_page = 0;
    platform::IntRect frame;
    platform::WindowHandle owner = nullptr;
    // The dialog while it runs.
    platform::WindowHandle dialog = nullptr;

    // True when the user confirmed a valid page (then in current_page);
    // false on Cancel or when the dialog cannot be shown.
    bool run();
};
// The note dialog with the text: true when the user closed it with "Close"
// (text then holds what was written) or "Delete" (text emptied); false when
// it was dismissed, which applies nothing.
bool run_note_dialog(platform::WindowHandle owner, AnnotationKind kind, std::u16string& text);

// ---- track lists and playlists ----

// A track list text: a name, "#", then numbers separated by ";" or ",".
// Numbers that are no decimal number give 0; a text without "#" is all
// name and lists no track.
struct TrackList {
    std::u16string name;
    std::vector<int32_t> tracks;
};
TrackList parse_track_list(const std::u16string& text);

// The bytes of the two playlist forms: ASX with the tracks' paths (the
// characters markup gives a meaning written as entities), the Pocket form
// with their file names.
std::string asx_playlist(const std::vector<std::string>& track_paths);
std::string pocket_playlist(const std::vector<std::string>& track_paths);
// The entries of an ASX playlist: the "href" of each "Ref" element in
// order (element and attribute names without case, XML's five character
// entities decoded, comments passed over); empty when it lists none.
std::vector<std::string> asx_entries(std::string_view text);

// What a media link does by its extension (case ignored).
enum class MediaLinkKind { flash, media_player, document, program };
MediaLinkKind media_link_kind(const std::u16string& path);
// Whether a file would run as a program when opened: an executable file, or
// a name of the kinds the desktop runs (programs, scripts, launchers).
bool file_would_run(const std::string& path);

} // namespace quil
