// PageFrame::FormLink: the page frame as the forms of its page see it.
//
// A member of the frame (made with it, gone with it); user-interface thread
// only. Included by the frame's own file alone.
#pragma once

#include "browser/page_frame.h"
#include "database/search_result_set.h"
#include "database/select_language.h"

namespace quil {

// What the forms ask of the page: a submission opens its link here, and
// the forms' scripts run in the script context of the frame's window (the
// main frame's for a frame in a pane); a frame without one runs none.
class PageFrame::FormLink : public FormPage {
public:
    explicit FormLink(PageFrame& frame)
        : m_frame(frame)
    {
    }
    bool runs_scripts() const override { return m_frame.attached_context() != nullptr; }
    bool run_script(ScriptObject* self, const SharedWString& text, SharedWString& result) override
    {
        return m_frame.run_element_script(self, text, Point {}, &result);
    }
    void run_control_script(ElementScriptObject& control, int32_t, const SharedWString& text,
        const Point& point) override
    {
        (void)m_frame.run_element_script(&control, text, point);
    }
    bool open_link(const SharedWString& text) override { return m_frame.open_link(text, false); }
    int32_t run_select_query(const SharedWString& statement, Ref<EntryList>& out) override
    {
        out = nullptr;
        Ref<SearchResultSet> results;
        const int32_t status = execute_query(statement.chars(), statement.length(),
            m_frame.m_document.get(), results, m_frame.query_services());
        if (status == 0)
            out = results;
        return status;
    }
    bool open_submission(const SharedWString& text, const SharedWString& kept) override
    {
        return m_frame.open_submission(text, kept);
    }
    void begin_drawing() override { m_frame.begin_update(); }
    void end_drawing() override { m_frame.end_update(); }
    void control_changed(ElementScriptObject&) override { m_frame.repaint_area(); }
    WindowTimers* window_timers() override
    {
        PageFrame* main = m_frame.m_controller ? m_frame.m_controller->frame() : nullptr;
        WindowTimers* own = m_frame.window_timers();
        return own ? own : main ? main->window_timers() : nullptr;
    }

private:
    PageFrame& m_frame;
};

} // namespace quil
