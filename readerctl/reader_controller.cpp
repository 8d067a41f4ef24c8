// Reader controller: its wiring to the session's entry, the deferred-command
// queue, the view rectangle, the position bar and the audio player's
// notices. The position bar's questions are answered in
// controller_position_bar.cpp, the commands live in reader_commands.cpp,
// the dialogs and helpers in controller_dialogs.cpp.
#include "readerctl/reader_controller.h"

#include "browser/browser_frame.h"
#include "browser/rich_text_list.h"
#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "platform/sys/folders_sys.h"
#include "readerctl/audio_panel.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <thread>

namespace quil {

// The shift drops the colour's top byte and leaves the low byte free for the code 15: pure red,
// 0x000000FF, gives 0x0000FF0F.
uint32_t highlight_style(uint32_t colour)
{
    return (colour & 0x00FFFFFFu) << 8 | 15u;
}

// The same packing as highlight_style with 111 in the low byte, so pure red gives 0x0000FF6F.
uint32_t correction_style(uint32_t colour)
{
    return (colour & 0x00FFFFFFu) << 8 | 111u;
}

void use_reader_controllers(ReaderSession& session, ControllerUi& ui, ReaderListStore* lists,
    const std::string& capture_device, DictionaryShelf* dictionaries,
    std::function<void(ReaderController&)> main_made)
{
    // The factory outlives this call: the capture device's name is copied into it, while ui is
    // held by reference and lists and dictionaries as plain pointers.
    session.set_controller_factory([&ui, lists, capture_device, dictionaries,
                                       main_made = std::move(main_made)](SessionEntry& entry) {
        ReaderEnvironment environment;
        environment.lists = lists;
        environment.capture_device = capture_device;
        environment.dictionaries = dictionaries;
        environment.system_language = platform::system_default_language();
        // A session without a host leaves both folders as empty strings.
        if (SessionFolders* folders = entry.session().host()) {
            environment.program_folder = folders->program_folder();
            environment.pages_folder = folders->data_folder();
        }
        auto controller = std::make_unique<ReaderController>(environment, ui);
        // This runs before the controller is returned, so the listener gets it unwired: its frame,
        // surface and display are still null.
        if (main_made && &entry == entry.session().main_entry())
            main_made(*controller);
        return controller;
    });
}

// ---- life and wiring ----

ReaderController::ReaderController(
    const ReaderEnvironment& environment, ControllerUi& ui, std::unique_ptr<FaceCoverage> coverage)
    : m_environment(environment)
    , m_ui(ui)
    , m_fonts(coverage ? std::move(coverage) : make_font_coverage())
    , m_ui_thread(std::this_thread::get_id())
{
    m_audio_player.set_listener(&m_audio_notices);
}

ReaderController::~ReaderController()
{
    // Output and listener go first, so the teardown below is not met by new notices from the
    // player.
    m_audio_player.stop_output();
    m_audio_player.set_listener(nullptr);
    m_timers.stop(m_pending_timer);
    m_timers.stop(m_flash_timer);
    m_timers.stop(m_pump_timer);
    if (m_flash_shown)
        m_ui.close_popup(*this);
    m_popup_list.reset();
    m_recorder.reset();
    m_position_bar.reset();
    // The player was given a bare pointer to the playlist, so it has to let go before the reset on
    // the next line frees it.
    m_audio_player.clear_playlist(true);
    m_audio_playlist.reset();
    // A run_pending still on the stack sees its weak reference die and returns without touching a
    // member.
    m_life.kill();
}

void ReaderController::set_surface(DrawingContext* surface)
{
    // Setting the same surface again keeps the recorder; a different one, or null, drops it.
    if (surface != m_surface)
        m_recorder.reset();
    m_surface = surface;
    m_timers.attach_window(surface ? surface->window() : nullptr);
    // The surface keeps a pointer to a member of this controller, which unwire takes back.
    if (surface)
        surface->set_font_table(&m_fonts);
}

void ReaderController::set_frame(BrowserFrame* frame)
{
    // Stored before the lookups are made, because they work over the controller's frame.
    m_frame = frame;
    // The lookups over the frame, unless others were lent.
    if (m_lookups == m_own_lookups.get()) {
        m_own_lookups = frame ? make_dictionary_lookups(*this) : nullptr;
        // The assignment above destroyed the old lookups, so the plain pointer must follow at
        // once. At the start both are null and compare equal, which is how the first frame gets
        // its lookups.
        m_lookups = m_own_lookups.get();
    }
}

void ReaderController::wire(SessionEntry& entry)
{
    m_entry = &entry;
    set_surface(entry.window());
    set_documents(entry.session().document_manager());
    set_display(entry.display_params());
    // The frame comes last: set_frame makes the lookups, which show on the surface set above.
    set_frame(entry.frame());
}

void ReaderController::unwire()
{
    // Compared before the reset below; afterwards the owned pointer would be null, the test would
    // fail and m_lookups would dangle. Lookups lent through set_lookups stay.
    if (m_lookups == m_own_lookups.get())
        m_lookups = nullptr;
    m_own_lookups.reset();
    m_timers.stop(m_pending_timer);
    m_timers.stop(m_flash_timer);
    m_timers.stop(m_pump_timer);
    if (m_flash_shown) {
        m_ui.close_popup(*this);
        m_flash_shown = false;
    }
    m_popup_list.reset();
    m_recorder.reset();
    m_position_bar.reset();
    // The table is taken back only if the surface still uses this one; another controller's table
    // is left alone. This needs m_surface, so the pointers are cleared last.
    if (m_surface && m_surface->font_table() == &m_fonts)
        m_surface->set_font_table(nullptr);
    m_frame = nullptr;
    m_surface = nullptr;
    m_display = nullptr;
    m_documents = nullptr;
    m_entry = nullptr;
}

PageFrame* ReaderController::frame()
{
    return m_frame;
}

const OebLink* ReaderController::current_link() const
{
    return m_frame && m_frame->document() ? &m_frame->link() : nullptr;
}

// ---- deferred commands ----

void ReaderController::schedule_command(int32_t command)
{
    queue_command(command);
}

void ReaderController::queue_command(int32_t command)
{
    {
        std::lock_guard lock(m_pending_lock);
        m_pending.push_back(command);
    }
    // Timers belong to the window's thread; notices of the sound device's
    // thread wait for the audio pump that runs there while the player plays.
    // One timer serves every command queued before it fires.
    if (std::this_thread::get_id() == m_ui_thread)
        start_pending_timer();
}

void ReaderController::start_pending_timer()
{
    if (m_pending_timer != NO_TIMER)
        return;
    // When no timer can be had the id goes back to NO_TIMER, so the next queued command tries
    // again.
    if (!m_timers.start_once(&m_pending_handler, 0, m_pending_timer, false))
        m_pending_timer = NO_TIMER;
}

size_t ReaderController::pending_count()
{
    std::lock_guard lock(m_pending_lock);
    return m_pending.size();
}

void ReaderController::on_timer(WindowTimers& timers, TimerId id)
{
    if (id != m_pending_timer || id == NO_TIMER)
        return;
    run_pending();
}

// Runs commands in order until the queue is empty, including those queued meanwhile: with 5 and 9
// waiting, if 5 queues 7, the order is 5, 9, 7. The lock is released around execute, since a
// command may queue another and std::mutex cannot be locked twice by one thread. The running
// command stays at the front, so pending_count still counts it.
void ReaderController::run_pending()
{
    WeakRef alive(&m_life);
    for (;;) {
        int32_t command = 0;
        {
            std::lock_guard lock(m_pending_lock);
            if (m_pending.empty())
                break;
            command = m_pending.front();
        }
        (void)execute(command, 1);
        // The command may have closed the book and the controller with it.
        if (!alive)
            return;
        // The lock was free during execute, so the queue is tested again; pop_front on an empty
        // deque is undefined.
        std::lock_guard lock(m_pending_lock);
        if (!m_pending.empty())
            m_pending.pop_front();
    }
    // start_pending_timer does nothing while an id stands, so the id must be cleared before a
    // later command can get a timer.
    m_timers.stop(m_pending_timer);
}

void ReaderController::pump_timer_fired(WindowTimers&, TimerId id)
{
    if (id != m_pump_timer)
        return;
    // Picks up commands queued from the sound device's thread, which start no timer. If a pending
    // timer exists, its own run will take them too.
    if (pending_count() && m_pending_timer == NO_TIMER)
        run_pending();
}

void ReaderController::start_audio_pump()
{
    if (m_pump_timer == NO_TIMER
        && !m_timers.start_repeating(&m_pump_handler, AUDIO_PUMP_MS, m_pump_timer))
        m_pump_timer = NO_TIMER;
}

void ReaderController::stop_audio_pump()
{
    m_timers.stop(m_pump_timer);
}

// ---- view and layout ----

bool ReaderController::apply_view_rect(const Rect& r, bool force)
{
    // Freezing wins over force: a frozen controller neither stores nor lays out the new rectangle.
    if (m_view_rect_frozen || (!force && r == m_view_rect))
        return false;
    m_view_rect = r;
    reapply_view_rect();
    return true;
}

void ReaderController::reapply_view_rect()
{
    if (!m_frame)
        return;
    Rect rest;
    // The space left over is not used here.
    m_frame->frame_set().layout(m_view_rect, rest);
    ++m_layouts;
}

void ReaderController::scroll_permissions(bool& a, bool& b, bool& c)
{
    const int32_t kind = m_frame ? m_frame->content_kind() : 0;
    // Kinds 2 and 3 refuse all three; no frame counts as kind 0 and permits them.
    a = b = c = !(kind == 2 || kind == 3);
}

ScrollerFrame* ReaderController::scroller_frame()
{
    return m_frame && m_entry ? m_entry : nullptr;
}

bool ReaderController::scroller_allowed()
{
    bool a = true, b = true, c = true;
    scroll_permissions(a, b, c);
    // One answer is enough, as scroll_permissions gives all three the same value.
    return a;
}

void ReaderController::update_position_bar(bool has_content, int32_t mode)
{
    m_position_bar.update(has_content, mode, m_surface, m_position_bar_flag);
    // The stored rectangle is laid out again even while frozen, since the freeze is checked only
    // in apply_view_rect.
    reapply_view_rect();
}

void ReaderController::refresh_controls()
{
    m_position_bar.refresh(m_position_bar_flag);
    if (m_surface && m_surface->window()) {
        platform::WindowHandle top = platform::top_level_of(m_surface->window());
        // A notice that cannot be posted only leaves the commands' state as
        // it was until the next refresh.
        (void)platform::post_message(
            top ? top : m_surface->window(), REFRESH_COMMANDS_MESSAGE, 0, 0);
    }
}

void ReaderController::set_tips_visible(bool visible)
{
    if (!visible && m_surface)
        m_surface->close_popups(nullptr);
}

// ---- fonts ----

bool ReaderController::set_face(uint32_t index, bool bitmap, const String& name)
{
    if (!m_fonts.set_entry(index, name, bitmap))
        return false;
    // The bound guards the cast: index 256 would become 0 and drop another face's fonts.
    if (m_surface && index < 256)
        m_surface->drop_cached_fonts(uint8_t(index));
    // An empty name is stored too, yet answers false, so false does not prove the entry is
    // unchanged.
    return !name.is_empty();
}

// ---- audio ----

FrameContentMaker* ReaderController::content_maker()
{
    if (!m_audio_pages)
        m_audio_pages = std::make_unique<AudioPanelPages>(*this);
    return m_audio_pages.get();
}

void ReaderController::set_audio_playlist(std::unique_ptr<AudioPlaylist> playlist)
{
    // The player lets go of the old playlist before the move below frees it.
    m_audio_player.clear_playlist(true);
    m_audio_playlist = std::move(playlist);
    m_audio_player.set_playlist(m_audio_playlist.get());
}

void ReaderController::stop_audio()
{
    stop_audio_pump();
    m_audio_player.stop_output();
    m_audio_player.clear_playlist(true);
    m_audio_playlist.reset();
}

// Going past either end lands on the opposite end, whatever the step's size: with 5 tracks, +1 or
// +2 from track 4 gives 0, and -1 from track 0 gives 4.
void ReaderController::step_track(int32_t step)
{
    const uint32_t count = m_audio_playlist ? m_audio_playlist->count() : 0;
    if (!count)
        return;
    // Read before play, which can change the answer.
    const bool was_playing = m_audio_player.is_playing();
    int32_t next = m_audio_player.current_item() + step;
    if (next < 0 || uint32_t(next) >= count)
        next = step > 0 ? 0 : int32_t(count) - 1;
    if (m_audio_player.play(next, !was_playing, -1))
        start_audio_pump();
}

// ---- the frame's questions ----

int32_t ReaderController::text_size()
{
    return m_display ? m_display->text_size() : 0;
}

bool ReaderController::set_text_size(int32_t size)
{
    return m_display && m_display->set_text_size(size);
}

void ReaderController::fill_display_settings(PageDisplaySettings& out)
{
    // Without display parameters the caller's values stay untouched.
    if (!m_display)
        return;
    out.horizontal_margin = m_display->margin(0);
    out.vertical_margin = m_display->margin(1);
    out.arrange_pages(m_display->page_arrangement());
}

} // namespace quil
