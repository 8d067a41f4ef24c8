// The reader command set: the routing table, execute, the selection and
// annotation commands, the pen modes and the reader's context menu.
#include "readerctl/reader_commands.h"

#include "browser/browser_frame.h"
#include "browser/view_commands.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "readerctl/reader_controller.h"
#include "resources/string_ids.h"
#include "script/script_atoms.h"
#include "widgets/drawing_context.h"

#include <array>

namespace quil {

namespace {

// One-letter names keep the table below readable as rows of ten. execute itself acts on frame,
// scroller and controller; commands routed to hook or nothing reach only the frame host's command
// at its end.
constexpr CommandRoute N = CommandRoute::nothing;
constexpr CommandRoute H = CommandRoute::hook;
constexpr CommandRoute F = CommandRoute::frame;
constexpr CommandRoute S = CommandRoute::scroller;
constexpr CommandRoute C = CommandRoute::controller;

// One entry per command, 0 to 116, ten to a row.
constexpr std::array<CommandRoute, RC_LAST + 1> ROUTES = {
    C, H, C, C, H, C, H, H, C, C, // 0-9
    C, C, C, F, F, C, C, C, C, C, // 10-19
    C, F, C, C, F, F, F, F, F, F, // 20-29
    F, F, F, F, F, F, F, F, F, C, // 30-39
    C, C, C, C, C, C, C, C, C, C, // 40-49
    C, C, C, H, C, C, C, C, C, C, // 50-59
    C, C, C, F, F, N, N, N, N, C, // 60-69
    F, S, S, S, S, S, S, S, S, S, // 70-79
    N, C, F, F, F, F, F, F, F, F, // 80-89
    F, F, F, F, F, F, F, F, C, C, // 90-99
    F, F, F, F, F, C, F, F, F, F, // 100-109
    H, C, C, C, C, C, H, // 110-116
};

// The pen modes that commands 54 to 62 set, in command order.
constexpr int32_t PEN_MODES[9] = {0, 1, 3, 2, 4, 5, 6, 7, 8};
// The command each pen mode runs when a selection ends (mode 1 to 8).
constexpr int32_t PEN_COMMANDS[9] = {0, RC_HIGHLIGHT, RC_LOOKUP, RC_NOTE, RC_CORRECTION,
    RC_ADD_LINK, RC_SET_LINK_TARGET, RC_COPY, RC_DELETE_HIGHLIGHT};

// Popup item flags of the annotation popup.
constexpr uint32_t ITEM_NOTE = 32, ITEM_COMMAND = 148, ITEM_SEPARATOR_TEXT = 144;
// Atoms of the bookmarks object's methods "edit" and the nameless remove.
constexpr int32_t ATOM_EDIT_METHOD = 73, ATOM_REMOVE_METHOD = 74;
// A note placed without a selection covers this much of the page.
constexpr uint32_t NOTE_DEFAULT_LENGTH = 50;

} // namespace

// The answer for numbers outside the table is nothing, so callers may pass any value. RC_LAST
// itself is a valid index, as the table has RC_LAST + 1 entries.
CommandRoute command_route(int32_t command)
{
    if (command < 0 || command > RC_LAST)
        return CommandRoute::nothing;
    return ROUTES[size_t(command)];
}

// Asked by execute before the routing table, so a command in these ranges goes to the frame
// whatever its table entry says. Both ends of each range belong to it.
bool goes_straight_to_frame(int32_t command)
{
    return (command >= RC_CLICK_ZOOM_IN && command <= RC_IMAGE_COMMANDS_LAST)
        || (command >= 88 && command <= 97) || (command >= 100 && command <= 102);
}

// Also asked ahead of the table. A command added to this range runs in the surface's scroller even
// if its entry in ROUTES is changed.
bool goes_to_scroller(int32_t command)
{
    return command >= RC_TURN_QUARTER && command <= RC_TOGGLE_AUTOSCROLL;
}

// Mode 0 and modes out of range give 0, which is itself a number in the command table. A caller
// must therefore test for modes 1 to 8 first, as on_selection_end does.
int32_t pen_mode_command(int32_t mode)
{
    return mode >= 1 && mode <= 8 ? PEN_COMMANDS[mode] : 0;
}

// The modes do not follow the command order: command 56 sets mode 3 and command 57 sets mode 2.
// Thus 57 is the lookup pen, since PEN_COMMANDS[2] is RC_LOOKUP. Any command outside the range
// gives -1.
int32_t pen_mode_of_command(int32_t command)
{
    return command >= RC_PEN_FIRST && command <= RC_PEN_LAST ? PEN_MODES[command - RC_PEN_FIRST]
                                                             : -1;
}

// ---- execute ----

bool ReaderController::execute(int32_t command, int32_t quiet)
{
    // A command run as part of another passes quiet, as the contents command does when it falls
    // back to the library; the tips are then left as they are.
    if (!quiet)
        set_tips_visible(false);
    // Taken before anything runs, because a command such as RC_CLOSE can destroy this object.
    // Members may be read afterwards only if the reference still holds.
    WeakRef alive(&m_life);
    // The two range tests come before the table and win over it. Each branch drops the command
    // quietly when its frame or surface is missing.
    if (goes_straight_to_frame(command)) {
        if (m_frame)
            m_frame->do_command(command);
    } else if (goes_to_scroller(command)) {
        if (m_surface)
            m_surface->scroller_command(command);
    } else if (command_route(command) == CommandRoute::frame) {
        if (m_frame)
            m_frame->do_command(command);
    } else if (command_route(command) == CommandRoute::controller) {
        (void)run_table_command(command);
    }
    // The command may have closed the window and this controller with it.
    if (!alive || !m_frame)
        return false;
    // The host is told of each command, also of one already carried out above. The result is the
    // host's answer alone: whether run_table_command succeeded is not reported.
    FrameHost* host = m_frame->host();
    return host && host->command(command, 0);
}

bool ReaderController::open_link_text(const std::u16string& text)
{
    // The controller's own links and the user's chosen files stand on their
    // own: they are not resolved against the book shown.
    return m_frame && m_frame->open_link(shared_of(text), true);
}

std::u16string ReaderController::program_file(const char16_t* name) const
{
    String path;
    // An empty text stands for a path that could not be joined; the help and companion book
    // commands test for it before they open anything.
    if (!join_file_name(m_environment.program_folder, path, name))
        return {};
    return utf16_from_utf8(path_to_utf8(path));
}

// Tells whether a command can be offered, in two steps: commands with needs of their own are
// answered first, all others by their route. Hook and nothing commands are answered no, although
// execute still passes them to the host.
bool ReaderController::is_command_available(int32_t command)
{
    const bool has_document = m_frame && m_frame->document();
    const bool has_store = m_frame && m_frame->annotation_store();
    switch (command) {
    case RC_TOGGLE_BOOKMARK:
    case RC_HIGHLIGHT:
    case RC_NOTE:
    case RC_CORRECTION:
    case RC_DELETE_HIGHLIGHT:
    case RC_EDIT_NOTE:
    case RC_EDIT_CORRECTION:
    case RC_ADD_LINK:
    case RC_SET_LINK_TARGET:
        // Only the annotation store is asked for, not a selection, so such a command can be
        // available and still find nothing to work on.
        return has_store;
    case RC_COPY:
    case RC_LOOKUP: {
        SharedWString text;
        uint16_t language = 0;
        // Answers from the last selection too, so these two stay available after the selection on
        // the page was cleared.
        return selection_text(text, language);
    }
    case RC_LOOKUP_TRANSLATION:
    case RC_LOOKUP_MONOLINGUAL:
        return m_frame && m_frame->is_command_enabled(command);
    case RC_SEND_TO_DEVICE:
    case RC_GO_TO_PAGE:
    case RC_FIRST_PAGE:
    case RC_CONTENTS:
    case RC_TEXT_LARGER:
    case RC_TEXT_SMALLER:
        return has_document;
    case RC_NEXT_TRACK:
    case RC_PREVIOUS_TRACK:
    case RC_PAUSE_AUDIO:
        return m_audio_playlist && m_audio_playlist->count() > 0;
    case RC_LAUNCH_COMPANION:
        return m_frame && m_frame->is_command_enabled(command);
    default:
        break;
    }
    switch (command_route(command)) {
    case CommandRoute::frame:
        return m_frame && m_frame->is_command_enabled(command);
    case CommandRoute::scroller:
        return m_surface && m_surface->auto_scroller();
    case CommandRoute::controller:
        return m_frame != nullptr;
    default:
        return false;
    }
}

bool ReaderController::run_table_command(int32_t command)
{
    // Tested before the switch, which has no cases for the pen commands; set_pen_mode sorts them
    // out by itself.
    if (command >= RC_PEN_FIRST && command <= RC_PEN_LAST) {
        set_pen_mode(command);
        return true;
    }
    switch (command) {
    case RC_LIBRARY:
        return open_link_text(u"oeb:library");
    case RC_INDEX_SEARCH:
        return m_frame
            && m_frame->rerun_with_command(
                ViewCommand(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT));
    case RC_HISTORY_BACK:
        return m_frame && m_frame->back();
    case RC_HELP: {
        const std::u16string help = program_file(u"quilhelp.prc");
        return !help.empty() && open_link_text(help);
    }
    case RC_SEND_TO_DEVICE:
        // Sending to a device is not offered by the reader view.
        return m_frame && m_frame->document();
    case RC_HANDHELD_PAGE:
        open_web_address(resource_text(STR_HTTPS_WWW_QUILLSTONE_EXAMPLE_HANDHELD));
        return true;
    case RC_CLOSE:
        close_viewer();
        return true;
    case RC_TEXT_LARGER:
    case RC_TEXT_SMALLER:
        return m_frame && m_frame->change_font_size(command == RC_TEXT_LARGER ? 1 : -1);
    case RC_BOOKMARKS: {
        // On a command page or a book part there is no list to open from here. Without any current
        // link the page is opened all the same.
        const OebLink* link = current_link();
        if (link && link->is_command_page_or_book_part())
            return false;
        return open_link_text(u"oeb:bookmarks");
    }
    case RC_TOGGLE_BOOKMARK:
        toggle_bookmark();
        return true;
    case RC_RECORDER:
        show_recorder();
        return true;
    case RC_GO_TO_PAGE:
        go_to_page_dialog();
        return true;
    case RC_FIRST_PAGE:
        return m_frame && m_frame->go_to_first_page();
    case RC_HISTORY_FORWARD:
        return m_frame && m_frame->forward();
    case RC_CONTENTS: {
        if (!m_frame)
            return false;
        const OebLink* link = current_link();
        // Three steps: the contents of the book shown; from a command page or with no link, the
        // contents of the book remembered in m_book_link; and if that cannot be opened, the
        // library.
        if (link && !link->is_command_page_or_book_part())
            return m_frame->go_to_toc();
        OebLink book;
        if (!m_book_link.is_empty() && book.parse_link_form(m_book_link)
            && m_frame->open_link_with_command(
                book, ViewCommand(COMMAND_ATOM_GOTO_TOC, COMMAND_ATOM_DOCUMENT)))
            return true;
        // Runs the library command through execute and not directly, so the host hears of it as
        // well. Quiet is 1, as this is still the same user action.
        return execute(RC_LIBRARY, 1);
    }
    case RC_OPEN_FILE: {
        std::u16string path;
        return open_file_dialog(path) && open_link_text(path);
    }
    case RC_DELETE_HIGHLIGHT: {
        if (!m_frame)
            return false;
        uint32_t start = 0, end = 0;
        SharedWString text;
        Rect area;
        // The range is copied out before the selection is cleared below; the marks are then
        // removed by that copy.
        if (!m_frame->get_selection(start, end, text, area))
            return false;
        m_frame->page_view().selector().clear_selection();
        m_frame->remove_marks(ANNOTATION_HIGHLIGHT, TextRange(start, end), ANNOTATION_NO_RECORD);
        return true;
    }
    case RC_HIGHLIGHT:
        annotate_selection(ANNOTATION_HIGHLIGHT);
        return true;
    case RC_NOTE:
        annotate_selection(ANNOTATION_NOTE);
        return true;
    case RC_CORRECTION:
        annotate_selection(ANNOTATION_CORRECTION);
        return true;
    case RC_LOOKUP:
    case RC_LOOKUP_TRANSLATION:
    case RC_LOOKUP_MONOLINGUAL: {
        SharedWString text;
        uint16_t language = 0;
        // Without a live selection the last one is looked up, so the command also works from a
        // menu that took the selection away.
        if (!m_lookups || !selection_text(text, language))
            return false;
        return m_lookups->lookup(command, text, language);
    }
    case RC_IMAGE_MODE:
        // The page view tells no image link of a selection yet: nothing to open.
        return false;
    case RC_COPY: {
        SharedWString text;
        uint16_t language = 0;
        if (!selection_text(text, language))
            return false;
        copy_to_clipboard(text);
        return true;
    }
    case RC_EDIT_NOTE:
        edit_selected_annotation(ANNOTATION_NOTE);
        return true;
    case RC_EDIT_CORRECTION:
        edit_selected_annotation(ANNOTATION_CORRECTION);
        return true;
    case RC_LINK_LIST:
        return m_frame && m_frame->open_overlay_item(0);
    case RC_ADD_LINK: {
        if (!m_frame)
            return false;
        uint32_t start = 0, end = 0;
        SharedWString text;
        Rect area;
        // The area is read before the link is begun, so the hint can be placed at the lower left
        // corner of the selected text. With nothing selected it goes to the default point.
        const bool selected = m_frame->get_selection(start, end, text, area);
        m_frame->begin_link_from_selection();
        const SharedWString help = shared_of(resource_text(STR_NOW_GO_TO_THE_TARGET));
        (void)show_text_popup(help, 0, selected ? Point {area.x, area.bottom()} : Point {});
        return true;
    }
    case RC_SET_LINK_TARGET:
        if (!m_frame)
            return false;
        // The target must be marked first, as finish_link then works with the source and the
        // target the frame holds.
        m_frame->mark_link_target();
        m_frame->finish_link(false);
        return true;
    case RC_COMPANION_BOOK: {
        const std::u16string book = program_file(u"bookman/mybookman.prc");
        return !book.empty() && open_link_text(book);
    }
    case RC_ACCOUNT_PAGE:
        open_web_address(m_environment.account_page);
        return true;
    case RC_WORD_LIST:
    case RC_SEARCH_HISTORY: {
        OebLink link;
        const char16_t* text = command == RC_WORD_LIST ? u"oeb:database?name=quillstone_wordlist"
                                                       : u"oeb:database?name=quillstone_history";
        const int32_t method = command == RC_WORD_LIST ? COMMAND_ATOM_DISPLAY_WORDLIST
                                                       : COMMAND_ATOM_DISPLAY_SEARCH_HISTORY;
        return m_frame && link.parse(SharedWString(text), false)
            && m_frame->open_link_with_command(link, ViewCommand(method, COMMAND_ATOM_WINDOW));
    }
    case RC_LAUNCH_COMPANION:
        // Tested again here, since execute does not ask is_command_available and the command may
        // come from elsewhere than a menu.
        if (!m_frame || !m_frame->is_command_enabled(RC_LAUNCH_COMPANION))
            return false;
        return launch_program(u"vorazoza_ua_pc.exe", u"");
    case RC_DEFAULT_TEXT_SIZE: {
        // If the size could not be set, nothing is laid out again. Otherwise the layout comes
        // before the repaint, which would show the old lines if the two were swapped.
        if (!m_display || !m_display->set_text_size(m_display->default_size()))
            return false;
        if (m_frame) {
            m_frame->relayout();
            m_frame->repaint_area();
        }
        return true;
    }
    case RC_POSITION_BAR:
        // Turned before the display and the controls are brought up to date, so both already run
        // with the new state.
        m_position_bar_flag = !m_position_bar_flag;
        if (m_display)
            m_display->apply();
        refresh_controls();
        return true;
    case RC_NEXT_TRACK:
        step_track(1);
        return true;
    case RC_PAUSE_AUDIO:
        m_audio_player.toggle_pause();
        return true;
    case RC_PREVIOUS_TRACK:
        step_track(-1);
        return true;
    default:
        return false;
    }
}

// Stores what the end of a selection will do and has the frame change the way of selecting.
// Command 54 gives mode 0, after which on_selection_end shows the menu again. Only 57, the lookup
// pen, selects by mouse mode; the others use the caret.
void ReaderController::set_pen_mode(int32_t command)
{
    m_pen_mode = pen_mode_of_command(command);
    if (m_frame)
        m_frame->do_command(command == 57 ? RC_MOUSE_SELECTION : RC_CARET_SELECTION);
}

// ---- bookmarks and annotations ----

void ReaderController::toggle_bookmark()
{
    if (!m_frame)
        return;
    uint32_t start = 0, end = 0;
    (void)m_frame->current_range(start, end);
    // One command both sets and removes: a bookmark anywhere the search finds it for the current
    // range is deleted, and only without one is a new bookmark added.
    const uint32_t id = m_frame->find_annotation(TextRange(start, end), ANNOTATION_BOOKMARK);
    if (id != ANNOTATION_NO_RECORD) {
        (void)m_frame->delete_annotation(id);
        return;
    }
    SharedWString title;
    uint32_t s = 0, e = 0;
    Rect area;
    // The selected text names the bookmark. With no selection, or an empty one, the title comes
    // from the text at the current position.
    if (!m_frame->get_selection(s, e, title, area) || title.is_empty())
        (void)m_frame->text_at_position(title);
    (void)m_frame->add_bookmark(title);
}

// Collects range, selected text and existing note into one request. A highlight is applied at
// once; a note or correction first goes to the dialog so that its text can be written.
void ReaderController::annotate_selection(AnnotationKind kind)
{
    if (!m_frame)
        return;
    AnnotationRequest request;
    request.kind = kind;
    uint32_t start = 0, end = 0;
    (void)m_frame->get_selection(start, end, request.selected_text, request.area);
    // The result of get_selection is not used: both ends start at 0, so equal ends stand for no
    // selection. Only a note may go on from here, since a highlight or correction needs text to
    // mark.
    if (start == end) {
        if (kind != ANNOTATION_NOTE)
            return;
        // Without a selection the note goes at the word the pointer is
        // over (or beside) on the page, else at the page's start; the notes
        // already there are looked up over the same range.
        TextRange word;
        uint32_t page_end = 0;
        if (m_frame->word_at_pointer(word))
            start = word.start;
        else if (!m_frame->current_range(start, page_end))
            return;
        // A pointer word starting at 1200 gives the range 1200 to 1250; the word's own end plays
        // no part.
        end = start + NOTE_DEFAULT_LENGTH;
    }
    request.range = TextRange(start, end);
    uint32_t id = ANNOTATION_NO_RECORD;
    SharedWString title;
    (void)m_frame->collect_notes(kind, request.range, request.text, id, title);
    // Each note comes with a line break after it; the last one is no part
    // of what was written, and kept again it would add an empty line.
    const uint32_t length = request.text.length();
    // Takes off one line break, not all: "ab\r\n" of length 4 becomes "ab", while an empty line
    // the user wrote before it stays. The length test keeps the index from running below 0.
    if (length >= 2 && request.text.chars()[length - 2] == u'\r'
        && request.text.chars()[length - 1] == u'\n') {
        SharedWString written;
        written.assign_substring(request.text, 0, length - 2);
        request.text = written;
    }
    if (kind == ANNOTATION_HIGHLIGHT) {
        apply_annotation(request);
        return;
    }
    (void)open_note_dialog(request);
}

// Stores a request in one of two ways. A negative index means a mark on a range of text, to be
// made or removed; any other index names a stored record whose note is changed. In both, an empty
// text deletes, except for a highlight on a range.
void ReaderController::apply_annotation(const AnnotationRequest& request)
{
    // A text prompt is no annotation: nothing of it goes into the book's file.
    if (!m_frame || request.kind == NOTE_KIND_PROMPT)
        return;
    if (request.index < 0) {
        // A highlight is exempt because it is complete without text; tested like a note, it would
        // be removed instead of made.
        if (request.text.is_empty() && request.kind != ANNOTATION_HIGHLIGHT) {
            // An empty note deletes what was there.
            m_frame->remove_marks(request.kind, request.range, ANNOTATION_NO_RECORD);
            return;
        }
        // The style carries the colour the display uses at this moment for highlights and
        // corrections. Without a display it stays 0. A note has a fixed style that does not depend
        // on colours.
        uint32_t style = 0;
        if (request.kind == ANNOTATION_HIGHLIGHT && m_display)
            style = highlight_style(m_display->colour(BookDisplayParams::HIGHLIGHT_COLOUR));
        else if (request.kind == ANNOTATION_CORRECTION && m_display)
            style = correction_style(m_display->colour(BookDisplayParams::MARK_COLOUR));
        else if (request.kind == ANNOTATION_NOTE)
            style = NOTE_STYLE;
        Rect area;
        (void)m_frame->annotate_selection(area, request.range, request.kind, style,
            request.selected_text, request.text, ANNOTATION_NO_RECORD, SharedWString());
        return;
    }
    const uint32_t id = uint32_t(request.index);
    if (request.text.is_empty()) {
        (void)m_frame->delete_annotation(id);
        // The selection goes with the record, as it may still cover the place of the deleted mark.
        m_frame->page_view().selector().clear_selection();
        return;
    }
    BookAnnotationFile* store = m_frame->annotation_store();
    // The store's setters answer true when they failed.
    if (!store || store->set_bookmark_note(id, request.text.chars(), request.text.length()))
        return;
    // Reached only when the store took the new note, so the frame is not told of a change that did
    // not happen.
    m_frame->annotation_changed(request.index, true);
}

// Loads a stored annotation into a request and opens the note dialog on it. True means that the
// dialog was asked for, not that the note was changed. False is a negative index, no store or a
// record that cannot be read.
bool ReaderController::edit_annotation_note(int32_t index)
{
    BookAnnotationFile* store = m_frame ? m_frame->annotation_store() : nullptr;
    if (index < 0 || !store)
        return false;
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
    // The store answers true when it failed, so a true result leaves here with false.
    if (store->read_bookmark(uint32_t(index), start, end, primary, secondary, value))
        return false;
    AnnotationRequest request;
    // With the index set, apply_annotation changes this record and does not make a new mark over
    // the range.
    request.index = index;
    request.kind = store->bookmark_kind(uint32_t(index));
    uint32_t count = 0;
    const char16_t* note = store->bookmark_note(uint32_t(index), count);
    // The note is copied into the request at once. A record without a note opens the dialog with
    // an empty text.
    if (note)
        request.text = SharedWString(note, count);
    request.range = TextRange(start, end);
    (void)open_note_dialog(request);
    return true;
}

void ReaderController::edit_selected_annotation(AnnotationKind kind)
{
    if (!m_frame)
        return;
    uint32_t start = 0, end = 0;
    // These kinds mark a stretch of text, so they are searched for under the selection. Any other
    // kind is searched for over the current range.
    if (kind == ANNOTATION_NOTE || kind == ANNOTATION_HIGHLIGHT || kind == ANNOTATION_CORRECTION
        || kind == ANNOTATION_LINK) {
        SharedWString text;
        Rect area;
        (void)m_frame->get_selection(start, end, text, area);
    } else {
        (void)m_frame->current_range(start, end);
    }
    // No selection or range: nothing could be found, and the command ends without a message.
    if (start == end)
        return;
    const uint32_t id = m_frame->find_annotation(TextRange(start, end), kind);
    if (id != ANNOTATION_NO_RECORD)
        edit_annotation_note(int32_t(id));
}

// Shows the note of a stored annotation near a point. False when there is no store, no valid index
// or no note text, so a highlight without a note brings up nothing.
bool ReaderController::show_annotation_popup(int32_t index, const Point& at)
{
    BookAnnotationFile* store = m_frame ? m_frame->annotation_store() : nullptr;
    if (!store || index < 0)
        return false;
    uint32_t count = 0;
    const char16_t* units = store->bookmark_note(uint32_t(index), count);
    if (!units || !count)
        return false;
    // Copied at once: the store's next read moves what the pointer shows.
    const SharedWString note(units, count);
    const AnnotationKind kind = store->bookmark_kind(uint32_t(index));
    // Notes and corrections skip the popup and open directly for editing. The popup with its edit
    // and delete commands is for the other kinds.
    if (kind == ANNOTATION_NOTE || kind == ANNOTATION_CORRECTION)
        return edit_annotation_note(index);
    std::vector<PopupItem> items;
    // Every item carries the annotation's index, so a chosen command knows which record it is for
    // without asking the selection.
    items.push_back({note, ITEM_NOTE, 0, 0, index});
    items.push_back({shared_of(resource_text(STR_EDIT_5011)), ITEM_COMMAND, ATOM_EDIT_METHOD,
        ATOM_BOOKMARKS, index});
    items.push_back({SharedWString(u" - "), ITEM_SEPARATOR_TEXT, 0, 0, index});
    items.push_back({shared_of(resource_text(STR_DELETE)), ITEM_COMMAND, ATOM_REMOVE_METHOD,
        ATOM_BOOKMARKS, index});
    return m_ui.show_popup(*this, items, at, false, true);
}

// Gives the live selection, or else the last one remembered. Both results are emptied first, so a
// caller never sees its own old values. False means that there is neither.
bool ReaderController::selection_text(SharedWString& text, uint16_t& language)
{
    text.release();
    language = 0;
    if (m_frame && m_frame->page_view_is_content() && m_frame->formatter())
        (void)m_frame->page_view().selector().selected_text(text, language);
    if (text.is_empty()) {
        // Text and language are replaced together; the old text must not be looked up in the
        // language of another selection.
        text = m_last_selection;
        language = m_last_language;
    }
    return !text.is_empty();
}

void ReaderController::set_last_selection(const SharedWString& text, uint16_t language)
{
    // An empty selection also clears the memory, so copy and lookup cannot bring back a text
    // selected earlier.
    if (text.is_empty()) {
        m_last_selection.release();
        m_last_language = 0;
    } else {
        m_last_selection = text;
        m_last_language = language;
    }
}

// ---- the end of a selection and the context menu ----

void ReaderController::report_selection(PageFrame&, const Selection& selection)
{
    // The anchor is the lower left corner of the selected area, so a menu or lookup opens under
    // the text and not on it.
    on_selection_end(selection, Point {selection.area.x, selection.area.bottom()});
}

// Runs when the user has finished selecting. In a pen mode the mode's command runs at once,
// without a menu; otherwise a menu is built from what this selection allows.
void ReaderController::on_selection_end(const Selection& selection, const Point& anchor)
{
    const SharedWString& text = selection.text;
    // Stored first, as the commands started below read it through selection_text when the page no
    // longer gives a selection. The anchor is set early for the same reason: a lookup pen needs
    // it.
    set_last_selection(text, selection.language);
    if (m_lookups)
        m_lookups->set_anchor(anchor);
    if (m_pen_mode >= 1 && m_pen_mode <= 8) {
        // The command may destroy the controller, so a reference of its own is held here;
        // execute's has ended by the time it returns. The selection is cleared after the command,
        // which still needs it.
        WeakRef alive(&m_life);
        (void)execute(pen_mode_command(m_pen_mode), 0);
        if (alive && m_frame)
            m_frame->page_view().selector().clear_selection();
        return;
    }
    std::vector<ContextItem> items;
    // Each group has its own condition: lookup and copy need text, marks need a store and a range
    // that is not empty. A selection can meet one and not the other.
    if (!text.is_empty()) {
        items.push_back({RC_LOOKUP, STR_LOOKUP});
        items.push_back({RC_COPY, STR_COPY});
    }
    const TextRange& range = selection.range;
    const bool has_range = range.start != range.end;
    if (m_frame && m_frame->annotation_store() && has_range) {
        items.push_back({RC_HIGHLIGHT, STR_HIGHLIGHT});
        // Offered only where the range already has a highlight to delete.
        if (any_of(m_frame->annotation_kinds_at(range), ANNOTATION_HIGHLIGHT))
            items.push_back({RC_DELETE_HIGHLIGHT, STR_DELETE_HIGHLIGHT});
        items.push_back({RC_NOTE, STR_ADD_ANNOTATION});
        items.push_back({RC_CORRECTION, STR_MODIFY_5089});
        // While a link source is marked, "add link" gives way to "set link target" below. That
        // item needs no range, so a link can be finished at a place where nothing is selected.
        if (m_frame->link_source_pending() != LINK_SOURCE_MARKED)
            items.push_back({RC_ADD_LINK, STR_ADD_LINK});
    }
    if (m_frame && m_frame->link_source_pending() == LINK_SOURCE_MARKED)
        items.push_back({RC_SET_LINK_TARGET, STR_SET_LINK_TARGET});
    if (!items.empty())
        show_context_menu(anchor, items);
}

// Turns the items into a menu, waits for the choice and runs it. Item ids are command numbers
// moved up by CONTEXT_MENU_BASE, and the same amount is taken off again after the choice.
void ReaderController::show_context_menu(const Point& anchor, const std::vector<ContextItem>& items)
{
    std::vector<std::pair<uint32_t, std::u16string>> menu;
    for (const ContextItem& item : items) {
        // A separator has id 0 and no text. An item with text id -1 has nothing to show and is
        // left out.
        if (item.command == CONTEXT_SEPARATOR)
            menu.emplace_back(0, std::u16string());
        else if (item.text_id != -1)
            menu.emplace_back(
                item.command + CONTEXT_MENU_BASE, resource_text(uint32_t(item.text_id)));
    }
    // In full screen the way back is added to every menu, so there is a menu even when no item
    // came in.
    if (m_full_screen) {
        menu.emplace_back(0, std::u16string());
        menu.emplace_back(MENU_VIEW_FULLSCREEN, resource_text(STR_BACK_TO_NORMAL_DISPLAY));
    }
    if (menu.empty())
        return;
    const uint32_t chosen = m_ui.track_menu(menu, anchor);
    // 0 means that nothing was chosen.
    if (chosen == 0)
        return;
    // This id is not moved up by the base, so it must be caught before the range test and the
    // subtraction below.
    if (chosen == MENU_VIEW_FULLSCREEN) {
        (void)execute(RC_NORMAL_DISPLAY, 0);
        return;
    }
    // Keeps numbers outside the command table from being run, whatever the menu returned.
    if (chosen < CONTEXT_MENU_BASE || chosen > CONTEXT_MENU_BASE + RC_LAST)
        return;
    const int32_t command = int32_t(chosen - CONTEXT_MENU_BASE);
    // When the frame has no such lookup enabled, the user gets a message about the dictionary in
    // place of a command that would do nothing.
    if (command == RC_LOOKUP_MONOLINGUAL || command == RC_LOOKUP_TRANSLATION) {
        if (!m_frame || !m_frame->is_command_enabled(command)) {
            (void)message_box(-1,
                command == RC_LOOKUP_MONOLINGUAL ? STR_DO_YOU_HAVE_A_MONOLINGUAL
                                                 : STR_DO_YOU_HAVE_A_TRANSLATION,
                MESSAGE_INFORMATION);
            return;
        }
    }
    (void)execute(command, 0);
}

void ReaderController::show_annotation(PageFrame& frame, uint32_t annotation)
{
    // The frame gives no position here, so the popup gets the default point; whether anything was
    // shown is not passed on.
    show_annotation_popup(int32_t(annotation), Point {});
}

} // namespace quil
