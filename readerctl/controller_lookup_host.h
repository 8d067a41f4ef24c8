// ControllerLookupHost: what a dictionary lookup list asks of its window,
// answered by the window's reader controller and the frame that shows the
// list's page. The type-ahead pause runs on the controller's window timers;
// the input line is a native edit of the frame's surface; the list's own
// popups (spelling suggestions, "Sorry, can't help.", the quick view) are
// shown over the surface and end themselves when they hide.
//
// Typical use (the maker of a frame's list pages):
//     ControllerLookupHost host(controller, frame);
//     LookupList list(host, frame.drawing_context());
//
// User-interface thread only. The host outlives its list.
#pragma once

#include "core/thread/window_timers.h"
#include "readerctl/lookup_list.h"
#include "widgets/native_control.h"

#include <memory>

namespace quil {

class ReaderController;

// The input line as a native edit over the owner widget's surface.
class NativeInputLine : public LookupInputLine {
public:
    // False when the edit cannot be made (no window).
    bool create(uint32_t id, const Rect& r, DrawingContext* surface, Widget& owner);
    void set_text(const SharedWString& text) override;
    SharedWString text() override;
    void set_active(bool on) override { m_control.set_active(on); }
    Rect rect() override { return m_control.rect(); }
    NativeControl& control() { return m_control; }

private:
    NativeControl m_control;
};

class ControllerLookupHost : public LookupListHost, private TimerHandler {
public:
    ControllerLookupHost(ReaderController& controller, PageFrame& frame);
    ~ControllerLookupHost() override;
    ControllerLookupHost(const ControllerLookupHost&) = delete;
    ControllerLookupHost& operator=(const ControllerLookupHost&) = delete;

    // ---- the reader controller ----
    Rect view_rect() override;
    FontSpec text_font() override;
    int32_t horizontal_margin() override;
    void start_timer(uint32_t ms, LookupTimerListener* listener) override;
    void stop_timer(LookupTimerListener* listener) override;
    void user_action() override;
    bool list_matches_in_dictionary(BookDatabase& table, const PositionList& matches,
        const SharedWString& recordset_key, const Point& anchor) override;
    void show_message(uint32_t id, const SharedWString& argument) override;
    uint32_t load_flags() override;
    void set_load_flags(uint32_t flags) override;
    void show_popup(std::unique_ptr<PopupList> popup) override;
    DrawingContext* drawing_context() override;
    ResourceSource* string_resources() override;

    // ---- the frame ----
    PageFrame* frame() override { return &m_frame; }
    bool change_text_size(int32_t steps) override;
    bool go_back() override;
    bool run_view_command(const ViewCommand& command) override;
    SharedWString document_link() override;
    bool shows_book_of(BookDatabase& table) override;
    SharedWString book_link_of(BookDatabase& table) override;
    bool go_to_position(uint32_t position) override;
    bool handle_link_action(const LinkAction& action) override;
    // By the book document's own link: its text form would be taken as a
    // link inside the book the frame shows.
    bool open_book_at(BookDatabase& table, uint32_t position) override;
    bool book_of_entry(uint32_t value, SharedWString& link, SharedWString& title) override;
    bool run_in_book(const SharedWString& link, const ViewCommand& command) override;
    bool select_record(BookDatabase& table, SearchResultSet* results, const IndexPosition& entry,
        const SharedWString& recordset_key) override;
    void add_search_history(
        const SharedWString& book_link, int32_t table_record, int32_t entry) override;
    std::unique_ptr<LookupInputLine> make_input_line(
        uint32_t id, const Rect& r, Widget& owner) override;

    TimerId type_ahead_timer() const { return m_timer; }
    // The popup shown last while it lives; none once it has ended.
    PopupList* shown_popup() const { return dynamic_cast<PopupList*>(m_popup.get()); }

private:
    void on_timer(WindowTimers& timers, TimerId id) override;

    ReaderController& m_controller;
    PageFrame& m_frame;
    LookupTimerListener* m_listener = nullptr;
    TimerId m_timer = NO_TIMER;
    WidgetRef m_popup;
};

} // namespace quil
