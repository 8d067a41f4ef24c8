// A page of markup laid out by the page formatter with fixed metrics (a
// 16-pixel face, 8 pixels a character) and drawn on a headless surface, so
// that its runs and objects hold the places drawing gave them; the host is
// the page view as selection and the active items see it.
#pragma once

#include "layout/html_content_document.h"
#include "layout/page_formatter.h"
#include "layout/selection.h"
#include "layout/tests/memory_source.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quil::test {

// One object answers both for the drawing and for the selection, so the two work on the same page
// and view. It owns neither page nor selector; SelectionPage fills them in after layout, and until
// then both are null.
class SelectionTestHost : public PageDrawingHost, public SelectionHost {
public:
    explicit SelectionTestHost(DrawingContext& dc, const Rect& view)
        : m_dc(dc)
        , m_view(view)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return m_view; }
    LaidOutPage* selection_page() override { return page; }
    // Only counts the calls, so that a test can check how often the selection asked for the screen
    // to be brought up to date.
    void flush_changes() override { ++flushes; }
    int32_t selection_limit() override { return limit; }
    void update_selection_shape(LaidOutPage& p, bool redraw) override
    {
        // Passes the request from the page being drawn on to the selector; without one the shape
        // stays as it is.
        if (selector)
            selector->update_selection_shape(p, redraw);
    }

    LaidOutPage* page = nullptr;
    PageSelector* selector = nullptr;
    int32_t limit = SELECTION_UNLIMITED;
    int flushes = 0;

private:
    DrawingContext& m_dc;
    Rect m_view;
};

// The order of the members matters: the host takes the surface's root widget, and the drawing and
// the selector take the host, so each must be declared after what it refers to. The source comes
// first and so outlives the document that reads from it.
struct SelectionPage {
    static constexpr int32_t CHAR = 8;

    std::unique_ptr<DocumentSource> source;
    HtmlContentDocument document;
    FixedMeasuring measuring;
    PageFormatter formatter;
    DrawingSurfaceWindow surface {nullptr, true};
    SelectionTestHost host;
    PageDrawing drawing {host, &formatter};
    PageSelector selector {host};
    LaidOutPage* page = nullptr;

    // A page of the markup inside BODY.
    explicit SelectionPage(const std::u16string& body, Rect view = {0, 0, 400, 300})
        : SelectionPage(
            std::make_unique<MemorySource>(u"<html><body>" + body + u"</body></html>"), view)
    {
    }
    // The first page of a document.
    SelectionPage(std::unique_ptr<DocumentSource> document_source, Rect view)
        : source(std::move(document_source))
        , host(surface.root_widget(), view)
    {
        document.set_inline_tables_only(false);
        document.attach(source.get(), 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_view_rect(view);
        formatter.set_margins(10, 10, 10, 10, true);
        formatter.set_default_style(StyleContext().initial, 16);
        // A constructor cannot use the ASSERT macros, so a failure here is recorded and the setup
        // goes on. The page may then stay null, and tests check it before use.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, view.width, view.height, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        EXPECT_TRUE(formatter.start());
        formatter.relayout();
        const uint32_t current = uint32_t(formatter.current_page_offset());
        EXPECT_TRUE(formatter.ensure_next_record(current, LAYOUT_DISPLAY));
        EXPECT_TRUE(formatter.find_laid_out_page(current, page, MOVE_NONE));
        // The host must know the page and the selector before the page is drawn, since drawing may
        // call back into it.
        host.page = page;
        host.selector = &selector;
        if (page) {
            // Drawing gives the runs their places; run_of() and at() rely on them.
            EXPECT_TRUE(drawing.draw_page(*page, false));
        }
    }

    // The run whose text is the word, the n-th of them.
    const TextRun* run_of(const std::u16string& word, int n = 0)
    {
        for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_TEXT) {
                const TextRun& run = *c.text_run();
                // The count goes down only on a match, because && skips n-- for other words. With
                // n = 1 the first match lowers it to 0 and the second is returned. The word must
                // be the whole run.
                if (std::u16string(run.text.chars(), run.text.length()) == word && n-- == 0)
                    return &run;
            }
        ADD_FAILURE() << "no such run";
        return nullptr;
    }
    // A point inside a word's character (the index may reach past the end).
    Point at(const std::u16string& word, int32_t index = 0, int n = 0)
    {
        const TextRun* run = run_of(word, n);
        // Aims at the middle of the character: index 1 lies 8 + 4 = 12 pixels right of the run's
        // left edge.
        return run ? Point {run->x + index * CHAR + CHAR / 2, run->y + 4} : Point {};
    }
    std::u16string selected()
    {
        SharedWString text;
        uint16_t language = 0;
        EXPECT_TRUE(selector.selected_text(text, language));
        return std::u16string(text.chars() ? text.chars() : u"", text.length());
    }
    bool drag(const Point& from, const Point& to)
    {
        // The end is not set if the start finds no word. The points may come in either order on
        // the page.
        return selector.anchor_at_point(from, ANCHOR_START)
            && selector.anchor_at_point(to, ANCHOR_END);
    }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        // Keeps the low 24 bits, so the top byte plays no part in comparisons.
        return platform::window_surface(surface.window_handle())->pixel(x, y) & 0xFFFFFF;
    }
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> out;
        const Rect v = host_view();
        // Goes row by row, so pixel (x, y) is found at y * width + x: with a width of 400, (3, 2)
        // is at 803.
        for (int32_t y = 0; y < v.height; ++y)
            for (int32_t x = 0; x < v.width; ++x)
                out.push_back(pixel(x, y));
        return out;
    }
    // view_rect() is not const in the interface, but this override only returns a copy of the
    // stored rectangle, so the cast changes nothing.
    Rect host_view() const { return const_cast<SelectionTestHost&>(host).view_rect(); }
};

inline std::u16string text_of(const SharedWString& s)
{
    // Puts an empty literal in place of null characters, which the string constructor must not be
    // given.
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

} // namespace quil::test
