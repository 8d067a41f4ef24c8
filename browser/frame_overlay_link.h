// PageFrame::OverlayLink: the page frame as its annotation overlay (the
// drawings beside the page) sees it: the view's rectangle, the drawings
// kept as annotations of the book, the page shown and the book's colour.
//
// A member of the frame (made with it, gone with it); user-interface thread
// only. Included by the frame's own file alone.
#pragma once

#include "browser/page_frame.h"

namespace quil {

// The frame as its annotation overlay sees it.
class PageFrame::OverlayLink : public OverlayFrame {
public:
    explicit OverlayLink(PageFrame& frame)
        : m_frame(frame)
    {
    }
    Rect view_rect() override { return m_frame.m_area; }
    void repaint_area() override { m_frame.repaint_area(); }
    uint32_t add_note_annotation(uint32_t start, uint32_t end, AnnotationKind kind, uint32_t extra,
        const SharedWString& text) override
    {
        const uint32_t id = m_frame.add_note_annotation(TextRange(start, end), kind, extra, text);
        return id == ANNOTATION_NO_RECORD ? NO_OVERLAY_ITEM : id;
    }
    bool delete_annotation(uint32_t id) override { return m_frame.delete_annotation(id); }
    bool text_at_position(SharedWString& out) override
    {
        out.release();
        return false;
    }
    int32_t current_page() override { return m_frame.current_page(); }
    bool message_box(int32_t caption_id, int32_t text_id, int32_t style) override
    {
        return m_frame.m_controller
            && m_frame.m_controller->message_box(caption_id, uint32_t(text_id), style);
    }
    Colour book_background() override
    {
        PageDisplaySettings settings;
        m_frame.fill_display_settings(settings);
        return settings.background;
    }

private:
    PageFrame& m_frame;
};

} // namespace quil
