// PageFrame::HistoryLink: the page frame as its reading history
// (FrameHistory) sees it: the place shown and its view state, the opens and
// shows a move through the history asks for, and the controller's notices.
//
// A member of the frame (made with it, gone with it); user-interface thread
// only. Included by the frame's own file alone.
#pragma once

#include "browser/page_frame.h"
#include "widgets/reader_command_numbers.h"

namespace quil {

// The frame as its history sees it.
class PageFrame::HistoryLink : public HistoryFrame {
public:
    explicit HistoryLink(PageFrame& frame)
        : m_frame(frame)
    {
    }
    bool has_document() override { return m_frame.m_document != nullptr; }
    const OebLink& frame_link() override { return m_frame.m_link; }
    bool is_main_frame() override { return m_frame.is_main_frame(); }
    int32_t content_kind() override { return m_frame.content_kind(); }
    void focus_path(std::vector<uint32_t>& path) override { m_frame.history_focus_path(path); }
    void set_focus_path(const std::vector<uint32_t>& path) override
    {
        m_frame.restore_history_focus(path);
    }
    bool save_view_state(bool use_formatter, int32_t position[2], ByteStream& state) override
    {
        return m_frame.save_view_state(use_formatter, position, state);
    }
    bool restore_view_state(const int32_t position[2], ByteStream& state) override
    {
        return m_frame.restore_view_state(position, state);
    }
    bool open_and_show(const OebLink& link) override { return m_frame.open_and_show(link); }
    void close_document() override { m_frame.close_document(); }
    void position_changed() override { m_frame.position_changed(); }
    bool notice_pending() override { return m_frame.m_notice_pending != 0; }
    void request_repaint(bool full) override { m_frame.request_repaint(full); }
    void go_to_first_page() override
    {
        if (m_frame.m_formatter)
            (void)m_frame.m_formatter->go_to_page(1);
    }
    bool select_page_view() override
    {
        bool full = false;
        const ShowResult shown = m_frame.select_content(SharedWString(), false, full, false);
        m_frame.tell_show_failure(shown);
        return shown.shown;
    }
    void show_library_notice() override
    {
        if (m_frame.m_controller)
            m_frame.m_controller->show_library();
    }
    void show_bookmarks_notice() override
    {
        if (m_frame.m_controller)
            m_frame.m_controller->show_bookmarks();
    }
    bool open_book_link() override { return m_frame.open_book_link(); }
    void show_library() override
    {
        if (m_frame.m_controller)
            m_frame.m_controller->execute(RC_LIBRARY, 0);
    }

private:
    PageFrame& m_frame;
};

} // namespace quil
