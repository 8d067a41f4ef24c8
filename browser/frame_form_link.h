// PageFrame::FormLink: the page frame as the forms of its page see it.
//
// A member of the frame (made with it, gone with it); user-interface thread
// only. Included by the frame's own file alone.
#pragma once

#include "browser/page_frame.h"

namespace quil {

// What the forms ask of the page: a submission opens its link here. The
// page has no script context yet, so scripts do not run.
class PageFrame::FormLink : public FormPage {
public:
    explicit FormLink(PageFrame& frame)
        : m_frame(frame)
    {
    }
    bool run_script(ScriptObject*, const SharedWString&, SharedWString&) override { return false; }
    void run_control_script(FormControl&, int32_t, const SharedWString&, const KeyEvent*) override
    {
    }
    bool open_link(const SharedWString& text) override { return m_frame.open_link(text, false); }
    void begin_drawing() override { m_frame.begin_update(); }
    void end_drawing() override { m_frame.end_update(); }

private:
    PageFrame& m_frame;
};

} // namespace quil
