// Laying a document into one column, area after area.
#include "layout/tools/column_layout.h"

#include "layout/block_flow.h"
#include "layout/tools/column_input.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"

namespace quil {

// The real fonts: a drawing context in a drawing pass over a headless
// window, which measures without any display.
struct ColumnMeasure::Fonts {
    // Stands before measure, so it is destroyed after the measure that was built on its root
    // widget.
    DrawingSurfaceWindow surface {nullptr, true};
    std::unique_ptr<DrawingMeasure> measure;
    // Set once begin_draw has succeeded, so the destructor ends only a pass that was begun.
    bool drawing = false;

    // The window is created and shown and its messages are pumped before drawing begins, and the
    // measure is made last, on the context of the open pass. A false return leaves measure null.
    bool open()
    {
        if (!surface.create(nullptr, 0, 0, 64, 64, false))
            return false;
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        DrawingContext& dc = surface.root_widget();
        if (dc.begin_draw(false) == nullptr)
            return false;
        drawing = true;
        measure = std::make_unique<DrawingMeasure>(dc);
        return true;
    }
    ~Fonts()
    {
        // The measure goes first because it was built on the context whose pass end_draw closes.
        measure.reset();
        if (drawing)
            surface.root_widget().end_draw();
    }
};

ColumnMeasure::ColumnMeasure(bool fixed_metrics)
{
    // m_measure points into this object or into m_fonts, so the measure lasts no longer than the
    // ColumnMeasure.
    if (fixed_metrics) {
        m_measure = &m_fixed;
        return;
    }
    m_fonts = std::make_unique<Fonts>();
    if (m_fonts->open())
        m_measure = m_fonts->measure.get();
}

// Defined here, where Fonts is a complete type, because the unique_ptr needs that to delete it.
ColumnMeasure::~ColumnMeasure() = default;

// Ties the formatter, flow, page and pass together by pointers to this object's own members;
// source and measure must outlive it. A document that could not be allocated stays null until
// next_column reports it.
ColumnLayout::ColumnLayout(DocumentSource& source, TextMeasure& measure, const BookFileReader* book)
    : m_document(make_content_document(source, book))
{
    if (m_document) {
        m_document->attach(&source, 0);
        m_document->seek(0, false);
    }
    m_formatter.measure = &measure;
    m_formatter.document = m_document.get();
    m_formatter.styles = &m_styles;
    m_formatter.size_adjustment = COLUMN_TEXT_SIZE;
    m_page.text_style = m_styles.initial.text;
    m_page.block_style = m_styles.initial.block;
    m_flow.set_owner(&m_page);
    m_pass.page = &m_page;
    m_pass.flow = &m_flow;
    m_pass.formatter = &m_formatter;
    m_cursor = m_flow.cursor_at_start();
}

// Fills one area from m_cursor, reads its lines back, consumes the marks after them and empties
// the flow for the next call. Lines are appended before finish_page runs, so a false return may
// still have added some. When nothing remains it returns early with the items still in the flow,
// so callers stop once more is false.
bool ColumnLayout::next_column(
    int32_t width, int32_t height, std::vector<ColumnLine>* lines, bool& more, std::string& error)
{
    more = false;
    if (!m_document) {
        error = "not enough memory";
        return false;
    }
    LayoutArea area = LayoutArea::of({0, 0, width, height});
    // Kept because the page's own offset may have moved on by the time the messages and the
    // progress test need it.
    const uint32_t resume = m_page.resume_offset;
    if (!run_column(m_pass, area, m_cursor, more, false)) {
        error = "the layout failed at offset " + std::to_string(resume);
        return false;
    }
    const uint32_t laid = m_cursor.count(FLOW_LINE);
    m_lines_laid += laid;
    if (lines) {
        std::vector<ColumnLine> taken = column_lines(m_flow.cursor_at_start(), m_cursor);
        for (ColumnLine& line : taken)
            lines->push_back(std::move(line));
    }
    if (!more)
        return true;
    if (!finish_page(m_pass, m_cursor)) {
        error = "the layout failed after offset " + std::to_string(m_page.resume_offset);
        return false;
    }
    // All three must hold: no line, no item before the cursor and an unmoved offset. A column
    // without lines that moves the offset is still progress. Without this test a caller looping on
    // more could repeat the same column forever.
    if (laid == 0 && m_cursor == m_flow.cursor_at_start() && m_page.resume_offset == resume) {
        error = "the layout made no progress at offset " + std::to_string(resume);
        return false;
    }
    // The lines have to be read back before this point, since their items are dropped here.
    m_flow.remove_range(m_flow.cursor_at_start(), m_cursor);
    m_cursor = m_flow.cursor_at_start();
    m_document->release_buffers();
    return true;
}

bool lay_out_column(DocumentSource& source, TextMeasure& measure, int32_t width, int32_t height,
    uint32_t max_columns, std::vector<ColumnLine>& lines, uint32_t& columns, std::string& error)
{
    // No book is passed, so the tables of markup are laid out as blocks even when the source is an
    // old book.
    ColumnLayout layout(source, measure);
    columns = 0;
    bool more = true;
    while (more) {
        // Tested before a column is laid: with max_columns 2, a document that ends in column 2
        // succeeds, and a longer one fails here with columns still at 2.
        if (columns == max_columns) {
            error = "the document needs more than " + std::to_string(max_columns) + " columns";
            return false;
        }
        ++columns;
        if (!layout.next_column(width, height, &lines, more, error))
            return false;
    }
    return true;
}

} // namespace quil
