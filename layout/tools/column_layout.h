// One column of a document laid out page after page, as the page formatter
// lays a page column: the block flow and line composition fill an area of
// the column's size with lines, the marks after its last line are consumed
// and the items laid out are dropped before the next area. layout_column
// prints the lines; the outside checks and the layout benchmark read them.
//
// ColumnMeasure gives the measure: fixed metrics, or the real fonts through
// a drawing context on a headless window. User-interface thread.
#pragma once

#include "layout/content_document.h"
#include "layout/content_flow.h"
#include "layout/layout_pass.h"
#include "layout/layout_style.h"
#include "layout/text_measure.h"
#include "layout/tools/column_lines.h"

#include <memory>
#include <string>
#include <vector>

namespace quil {

class BookFileReader;
class DocumentSource;

class ColumnMeasure {
public:
    explicit ColumnMeasure(bool fixed_metrics);
    ~ColumnMeasure();
    ColumnMeasure(const ColumnMeasure&) = delete;
    ColumnMeasure& operator=(const ColumnMeasure&) = delete;
    // Null when the real fonts cannot be had (no window).
    TextMeasure* measure() const { return m_measure; }

private:
    struct Fonts;
    std::unique_ptr<Fonts> m_fonts;
    FixedMeasure m_fixed;
    TextMeasure* m_measure = nullptr;
};

// The view's base size of the text (a 16-pixel face).
constexpr int8_t COLUMN_TEXT_SIZE = 16;

class ColumnLayout {
public:
    // The source is read as make_content_document reads it (book: the
    // source's own reader when it is a book).
    ColumnLayout(
        DocumentSource& source, TextMeasure& measure, const BookFileReader* book = nullptr);
    ColumnLayout(const ColumnLayout&) = delete;
    ColumnLayout& operator=(const ColumnLayout&) = delete;

    // Lays out the next area of width x height and appends its lines (none
    // are read back without a vector); more tells whether content remains.
    // False when the layout fails or makes no progress (error says which).
    [[nodiscard]] bool next_column(int32_t width, int32_t height, std::vector<ColumnLine>* lines,
        bool& more, std::string& error);
    // The line boxes laid out so far.
    uint64_t lines_laid() const { return m_lines_laid; }

private:
    std::unique_ptr<ContentDocument> m_document;
    ContentFlow m_flow;
    PageRecord m_page;
    StyleContext m_styles;
    LayoutFormatter m_formatter;
    LayoutPass m_pass;
    FlowCursor m_cursor;
    uint64_t m_lines_laid = 0;
};

// Every line of the document in columns of width x height, at most
// max_columns of them; false with a message when the layout fails.
[[nodiscard]] bool lay_out_column(DocumentSource& source, TextMeasure& measure, int32_t width,
    int32_t height, uint32_t max_columns, std::vector<ColumnLine>& lines, uint32_t& columns,
    std::string& error);

} // namespace quil
