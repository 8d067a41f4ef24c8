// ReaderController: the controller of one reader window and the book it
// shows. The reader session makes one per window entry (through the
// factory the start-up installs) and wires it to the entry's drawing
// surface, frame, display parameters and document manager; from then on
// every reading command reaches it as a number from 0 to 116 (menus, keys,
// the toolbar, page scripts, link actions, the audio player and the
// auto-scroller) and execute turns the number into an action (see
// reader_commands.h for the table).
//
// It holds the font-face table of the window's surface (WindowFonts): a
// face index of the book's fonts names one of its entries, and
// choose_face_for_text finds a face that can show the characters a text
// needs, by what the installed fonts really hold.
//
// Typical use (the start-up's factory):
//     session.set_controller_factory([&](SessionEntry&) {
//         return std::make_unique<ReaderController>(environment, ui);
//     });
//
// User-interface thread only, except the audio listener's notices, which
// arrive on the sound device's thread and only queue a command; the queue
// is run from a zero-delay timer of the window, never by waiting.
#pragma once

#include "bookfile/audio_player.h"
#include "bookfile/display_params.h"
#include "browser/document_manager.h"
#include "browser/frame_script_host.h"
#include "browser/playlist_documents.h"
#include "browser/reader_session.h"
#include "core/thread/window_timers.h"
#include "core/util/weak_ref.h"
#include "readerctl/cart.h"
#include "readerctl/controller_audio_notices.h"
#include "readerctl/controller_dialogs.h"
#include "readerctl/controller_position_bar.h"
#include "readerctl/controller_timer.h"
#include "readerctl/frame_list_widgets.h"
#include "readerctl/recorder_figures.h"
#include "readerctl/window_fonts.h"
#include "widgets/auto_scroller.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/recorder_control.h"
#include "widgets/ui_resources.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace quil {

class AudioPanelPages;
class BrowserFrame;
class DictionaryShelf;
class DrawingContext;
class PopupList;

// The folders and addresses the controller is lent: the program folder (the
// help book lies there), the folder of generated pages and playlists, and
// the maker's pages, which are settings of the installation.
struct ReaderEnvironment {
    String program_folder;
    String pages_folder;
    std::u16string account_page = u"https://www.quillstone.example/myquil.asp";
    std::u16string media_player_page = u"https://www.quillstone.example/mediaplayer/";
    // The open book's cart and logs, lent for the controller's life; none:
    // the cart methods of page scripts do nothing.
    ReaderListStore* lists = nullptr;
    // The capture device the voice recorder records from (the program's
    // setting; "default" is the system's own).
    std::string capture_device = "default";
    // The library's dictionaries, lent for the controller's life; none: no
    // dictionary is found.
    DictionaryShelf* dictionaries = nullptr;
    // The system's default language (a language identifier); a session's
    // controllers take the user's locale.
    uint16_t system_language = 0x409;
    // The program's string resources, lent for the controller's life;
    // none: the ones the start-up installed.
    ResourceSource* strings = nullptr;
};

// Posted to the top-level window after the controls changed: it refreshes
// the state of its reading commands.
constexpr uint32_t REFRESH_COMMANDS_MESSAGE = 0x8000 + 39;
// How often the queue of the audio player's notices is looked at while it plays.
constexpr uint32_t AUDIO_PUMP_MS = 50;
// Menu identifiers of the context menu are the command plus this.
constexpr uint32_t CONTEXT_MENU_BASE = 50000;
constexpr uint32_t CONTEXT_SEPARATOR = 0xFFFFFF;

// The style words new annotations get: a colour with red in the low byte
// moves into the upper three bytes of the mark code.
uint32_t highlight_style(uint32_t colour);
uint32_t correction_style(uint32_t colour);
constexpr uint32_t NOTE_STYLE = 32;

// The dictionary lookups of a selection (commands 43 to 45); they report a
// missing dictionary themselves. Link actions and lookup lists show entries
// and match lists through them.
class DictionaryLookups {
public:
    virtual ~DictionaryLookups() = default;
    virtual bool lookup(int32_t command, const SharedWString& text, uint16_t language) = 0;
    // Where the selection ended: the answers show there.
    virtual void set_anchor(const Point& anchor) { }
    virtual bool show_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
        const SharedWString& options)
    {
        return false;
    }
    virtual bool show_match_run(std::span<const LinkEntry> positions,
        std::span<const uint8_t> key_flags, const SharedWString& looked_up,
        const SharedWString& reference, const Point& anchor, bool redirect)
    {
        return false;
    }
    // The "Multiple matches:" popup of an index's matches at the anchor.
    virtual bool show_index_matches(BookDatabase& table, const PositionList& matches,
        const SharedWString& reference, const SharedWString& out, const Point& anchor)
    {
        return false;
    }
};
// The lookups of a wired controller: over its frame, shown on its surface.
std::unique_ptr<DictionaryLookups> make_dictionary_lookups(ReaderController& controller);

// One item of the context menu: a command and its text's string id.
struct ContextItem {
    uint32_t command;
    int32_t text_id;
};

class ReaderController : public EntryController, public FrameScriptHost {
public:
    ReaderController(const ReaderEnvironment& environment, ControllerUi& ui,
        std::unique_ptr<FaceCoverage> coverage = nullptr);
    ~ReaderController() override;
    ReaderController(const ReaderController&) = delete;
    ReaderController& operator=(const ReaderController&) = delete;

    // ---- wiring (the session's entry, in this order) ----
    void set_surface(DrawingContext* surface);
    void set_documents(DocumentManager* documents) { m_documents = documents; }
    void set_display(BookDisplayParams* display) { m_display = display; }
    void set_frame(BrowserFrame* frame);
    void wire(SessionEntry& entry) override;
    void unwire() override;

    BrowserFrame* browser_frame() const { return m_frame; }
    DrawingContext* surface() const { return m_surface; }
    BookDisplayParams* display() const { return m_display; }
    const ReaderEnvironment& environment() const { return m_environment; }
    // Where the controller's popups take their texts from.
    ResourceSource* string_resources() const
    {
        return m_environment.strings ? m_environment.strings : resource_source();
    }
    ControllerUi& ui() { return m_ui; }
    // The link of the document shown, or null.
    const OebLink* current_link() const;

    // ---- commands (reader_commands.cpp) ----
    // Runs one command; the answer is the frame host's for that command.
    bool execute(int32_t command, int32_t quiet) override;
    // Queued for the window's next timer tick.
    void schedule_command(int32_t command) override;
    // Whether the command can do anything now (menus and toolbar ask).
    bool is_command_available(int32_t command);
    void set_lookups(DictionaryLookups* lookups) { m_lookups = lookups; }
    DictionaryLookups* lookups() const { return m_lookups; }
    // The queue's timer: the commands queued run.
    void on_timer(WindowTimers& timers, TimerId id);
    size_t pending_count();
    TimerId pending_timer() const { return m_pending_timer; }
    TimerId audio_pump_timer() const { return m_pump_timer; }
    // How often the view was laid out (tests).
    uint32_t layout_count() const { return m_layouts; }

    // The end of a selection with the mouse: the pen's command, or the
    // context menu (with the annotation items when the selection has a
    // range of offsets) at the anchor.
    void on_selection_end(const Selection& selection, const Point& anchor);
    void show_context_menu(const Point& anchor, const std::vector<ContextItem>& items);
    bool dial(const SharedWString& number) { return false; }

    // ---- annotations ----
    void toggle_bookmark();
    void annotate_selection(AnnotationKind kind);
    bool edit_annotation_note(int32_t index) override;
    void edit_selected_annotation(AnnotationKind kind);
    void apply_annotation(const AnnotationRequest& request);
    bool show_annotation_popup(int32_t index, const Point& at) override;
    bool selection_text(SharedWString& text, uint16_t& language) override;
    // The word of the last lookup (the vocabulary list adds it).
    const SharedWString& last_lookup_word() const { return m_last_selection; }
    // The highlight of pen mode and commands 40 and 42: the selection at once.
    int32_t pen_mode() const { return m_pen_mode; }
    bool position_bar_flag() const { return m_position_bar_flag; }
    bool full_screen() const { return m_full_screen; }
    void set_full_screen(bool on) { m_full_screen = on; }

    // ---- view and layout ----
    // Nothing while frozen or for the stored rectangle without force; true
    // when the rectangle was passed on.
    bool apply_view_rect(const Rect& r, bool force);
    void reapply_view_rect();
    void freeze_view_rect(bool frozen) { m_view_rect_frozen = frozen; }
    const Rect& view_rect() const { return m_view_rect; }
    void scroll_permissions(bool& a, bool& b, bool& c);
    // With paged (1) and no laid-out content: the position bar; else none.
    void update_position_bar(bool has_content, int32_t mode);
    PositionBar* position_bar() const { return m_position_bar.bar(); }
    void set_tips_visible(bool visible);

    // ---- fonts ----
    // The face table of the window's surface.
    WindowFonts& fonts() { return m_fonts; }
    int32_t find_or_add_face(const String& name) { return m_fonts.add_face(name); }
    bool set_face(uint32_t index, bool bitmap, const String& name);
    int32_t choose_face_for_text(
        int32_t choice, const uint8_t* record, uint32_t length, int32_t* count)
    {
        return m_fonts.choose_face_for_text(choice, record, length, count);
    }
    int32_t match_face(int32_t face, const char16_t* text, int32_t length)
    {
        return m_fonts.match_face(face, text, length);
    }

    // ---- audio ----
    // The playlist the link names ("link|name;..." or one link, resolved
    // against the document shown) played from the track.
    bool play_audio(const SharedWString& link, int32_t track) override;
    bool play_audio_track(int32_t track) override;
    void stop_audio() override;
    void pause_audio() override { m_audio_player.pause(); }
    void resume_audio() override { m_audio_player.resume(); }
    void set_volume(uint32_t level) override { m_audio_player.set_volume(level); }
    AudioPlayer& audio_player() { return m_audio_player; }
    AudioPlaylist* audio_playlist() const { return m_audio_playlist.get(); }
    // A playlist the player plays (tests and the audio panel set one).
    void set_audio_playlist(std::unique_ptr<AudioPlaylist> playlist);
    // The frame's special pages, with the audio panel for "$audio".
    FrameContentMaker* content_maker() override;

    // ---- helpers (controller_dialogs.cpp) ----
    bool show_message(int32_t caption, const std::u16string& text, int32_t style);
    bool message_box(int32_t caption, uint32_t text, int32_t style) override;
    bool message_box_with_text(int32_t caption, uint32_t text, int32_t style,
        const SharedWString* texts, uint32_t count) override;
    bool show_text_popup(const SharedWString& text, int32_t placement, const Point& at) override;
    void show_flash(const SharedWString& text);
    void close_flash();
    // The flash shows for the time given and closes from a timer.
    void flash_message(const SharedWString& text, uint32_t ms) override;
    void flash_string(uint32_t id);
    void flash_string_for(uint32_t id, uint32_t ms);
    bool flash_shown() const { return m_flash_shown; }
    // The popup list of the desktop: one at a time over the surface, owned here.
    bool show_popup_list(
        const std::vector<PopupItem>& items, const Point& at, bool centre, bool take_focus);
    void close_popup_list();
    PopupList* popup_list() const { return m_popup_list.get(); }
    bool open_file_dialog(std::u16string& path);
    void go_to_page_dialog();
    bool open_note_dialog(const AnnotationRequest& request);
    bool prompt_text(SharedWString& text);
    void copy_to_clipboard(const SharedWString& text);
    // Only http and https addresses open; false for any other.
    bool open_web_address(const std::u16string& address);
    bool open_web_address(const SharedWString& address) override;
    // A program the user asked for through the reader's own commands.
    bool launch_program(const std::u16string& program, const std::u16string& arguments);
    // A program a page names: started only when the user agrees.
    bool start_external_app(const SharedWString& app, const SharedWString& argument) override;
    void close_viewer();
    bool open_media_link(const SharedWString& link, int32_t width, int32_t height) override;
    bool play_audio_tracks(const std::u16string& track_list);
    bool play_audio_tracks_and_record(const std::u16string& track_list);
    bool play_audio_tracks(const SharedWString& tracks) override;
    bool play_audio_tracks_and_record(const SharedWString& tracks) override;
    void show_recorder() override;
    RecorderControl* recorder() const { return m_recorder.get(); }
    // A page's wish to start a program, put to the user naming it.
    bool confirm_program_start(
        const SharedWString& program, const SharedWString& arguments) override;

    // ---- the cart of page scripts (controller_script_host.cpp) ----
    bool cart_add(
        const SharedWString& name, const SharedWString& text, const SharedWString& id) override;
    bool cart_remove(const SharedWString& name, int32_t position) override;
    bool cart_reset(const SharedWString& name) override;
    bool cart_submit(const SharedWString& name, const SharedWString& title) override;
    bool cart_export(const SharedWString& name, const SharedWString& path) override;
    // The playlist of the track list written in the pages folder; false with
    // the user told why.
    bool build_audio_playlist(const TrackList& list, std::string& playlist_path);

    // ---- the frame's questions (FrameController) ----
    PageFrame* frame() override;
    ListWidgets* list_widgets() override { return &m_list_widgets; }
    void refresh_controls() override;
    // The controls follow what the frame shows (a picture, the audio page).
    void content_changed(PageDocument*, int32_t) override { refresh_controls(); }
    void report_selection(PageFrame& frame, const Selection& selection) override;
    void show_popup_text(const SharedWString& text, const Point& at) override;
    int32_t orientation() override { return m_orientation; }
    SharedWString current_book_link() override { return m_book_link; }
    void set_current_book_link(const SharedWString& link) override { m_book_link = link; }
    int32_t text_size() override;
    bool set_text_size(int32_t size) override;
    void fill_display_settings(PageDisplaySettings& out) override;
    void show_annotation(PageFrame& frame, uint32_t annotation) override;
    FrameScriptHost* script_host() override { return this; }
    bool show_dictionary_entry(int32_t entry, const Point& anchor, const SharedWString& reference,
        const SharedWString& options) override;
    bool show_matches(uint32_t count, std::span<const LinkEntry> positions,
        std::span<const uint8_t> key_flags, const SharedWString& looked_up,
        const SharedWString& reference, Widget* element, const Point& anchor,
        bool redirect) override;

    // ---- the auto-scroller's (ScrollerController) ----
    ScrollerFrame* scroller_frame() override;
    bool scroller_allowed() override;
    void set_view_rect(const Rect& r, bool forced) override { (void)apply_view_rect(r, forced); }
    void message_box(uint32_t text_id, uint32_t caption_id, uint32_t style) override;
    void set_orientation(int orientation) override { m_orientation = orientation; }
    WindowTimers& timers() override { return m_timers; }

    // ---- the audio player's notices (any thread) ----
    AudioListener& audio_notices() { return m_audio_notices; }

private:
    friend class ControllerCommands;
    void run_pending();
    void start_audio_pump();
    void stop_audio_pump();
    void queue_command(int32_t command);
    void start_pending_timer();
    bool run_table_command(int32_t command);
    void set_pen_mode(int32_t command);
    void step_track(int32_t step);
    bool open_link_text(const std::u16string& text);
    std::u16string program_file(const char16_t* name) const;
    void set_last_selection(const SharedWString& text, uint16_t language);
    bool confirm_program(const std::u16string& what);
    void pump_timer_fired(WindowTimers& timers, TimerId id);
    void flash_timer_fired(WindowTimers& timers, TimerId id);

    WeakRefList m_life;
    ReaderEnvironment m_environment;
    ControllerUi& m_ui;
    WindowFonts m_fonts;
    WindowTimers m_timers;
    std::unique_ptr<PlaylistDocuments> m_playlist_documents;
    std::unique_ptr<AudioPlaylist> m_audio_playlist;
    // Before the player, which tells it until the controller goes.
    ControllerAudioNotices m_audio_notices {*this};
    AudioPlayer m_audio_player;
    std::unique_ptr<AudioPanelPages> m_audio_pages;
    // Filled from the sound device's thread too: guarded by the lock.
    std::mutex m_pending_lock;
    std::deque<int32_t> m_pending;
    TimerId m_pending_timer = NO_TIMER;
    TimerId m_flash_timer = NO_TIMER;
    TimerId m_pump_timer = NO_TIMER;
    // Each timer tells its own handler.
    ControllerTimer m_pending_handler {*this, &ReaderController::on_timer};
    ControllerTimer m_pump_handler {*this, &ReaderController::pump_timer_fired};
    ControllerTimer m_flash_handler {*this, &ReaderController::flash_timer_fired};
    std::thread::id m_ui_thread;
    uint32_t m_layouts = 0;
    BrowserFrame* m_frame = nullptr;
    DrawingContext* m_surface = nullptr;
    FrameListWidgets m_list_widgets {*this};
    ControllerPositionBar m_position_bar {*this};
    // The pictures of the recorder's buttons, which the recorder asks for.
    RecorderFigures m_recorder_figures;
    // The voice recorder, made when it is first shown.
    std::unique_ptr<RecorderControl> m_recorder;
    std::unique_ptr<PopupList> m_popup_list;
    // What the cart operations ask of the controller.
    FrameCartHost m_cart_side {*this, m_environment.pages_folder};
    DocumentManager* m_documents = nullptr;
    BookDisplayParams* m_display = nullptr;
    SessionEntry* m_entry = nullptr;
    Rect m_view_rect;
    bool m_view_rect_frozen = false;
    bool m_flash_shown = false;
    DictionaryLookups* m_lookups = nullptr;
    std::unique_ptr<DictionaryLookups> m_own_lookups;
    SharedWString m_book_link;
    SharedWString m_last_selection;
    // The program and arguments the user just agreed a page may start.
    std::u16string m_approved_program;
    uint16_t m_last_language = 0;
    int32_t m_pen_mode = 0;
    bool m_position_bar_flag = true;
    bool m_full_screen = false;
    int32_t m_orientation = 0;
};

// Every window entry of the session gets a reader controller that shows
// through ui (which must outlive the session), with the session's folders;
// lists (may be null, else outliving the session too) is their cart's store;
// their recorder records from the capture device; their lookups search the
// dictionaries (may be null, else outliving the session) and take the
// user's locale as the system language. main_made (when given) hears of
// the main window's controller as it is made; it lives while that window's
// entry does.
void use_reader_controllers(ReaderSession& session, ControllerUi& ui,
    ReaderListStore* lists = nullptr, const std::string& capture_device = "default",
    DictionaryShelf* dictionaries = nullptr, std::function<void(ReaderController&)> main_made = {});

} // namespace quil
