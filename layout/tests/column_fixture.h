// A column of a page laid out from markup for the layout tests: the
// document over a memory source, the flow, the page record, the style
// context and a measure (fixed metrics of a 16-pixel face unless another
// is given), and the lines a layout made, as texts with their line boxes.
#pragma once

#include "layout/block_flow.h"
#include "layout/html_content_document.h"
#include "layout/layout_pass.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/utf8_text.h"
#include "layout/text_measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::test {

struct Line {
    std::string text; // spaces and hyphens as the line shows them, trailing spaces cut
    std::u16string plain; // the characters of the document only, no spaces
    LineBox box;
    int32_t text_width = 0; // runs, inner spaces and hyphens
};

// A page laid out from markup inside a BODY, with fixed metrics of a
// 16-pixel face (8 pixels a character) unless another measure is given.
struct Column {
    MemorySource source;
    HtmlContentDocument doc;
    ContentFlow flow;
    PageRecord page;
    StyleContext styles;
    FixedMeasure fixed;
    LayoutFormatter formatter;
    LayoutPass pass;
    FlowCursor cursor;

    // wide_offsets: two source offsets for every character above U+007F,
    // as a UTF-8 book counts them.
    explicit Column(
        const std::u16string& markup, TextMeasure* measure = nullptr, bool wide_offsets = false)
        : source(u"<body>" + markup, 4096, wide_offsets)
    {
        doc.attach(&source, 0);
        doc.seek(0, false);
        styles.show_rules = 1;
        formatter.measure = measure ? measure : &fixed;
        formatter.document = &doc;
        formatter.styles = &styles;
        formatter.size_adjustment = 16;
        page.text_style = styles.initial.text;
        page.block_style = styles.initial.block;
        flow.set_owner(&page);
        pass.page = &page;
        pass.flow = &flow;
        pass.formatter = &formatter;
        cursor = flow.cursor_at_start();
    }

    // Lays out one column from the cursor; the lines it took.
    std::vector<Line> lay(int32_t width, int32_t height, bool* more = nullptr)
    {
        LayoutArea area = LayoutArea::of({0, 0, width, height});
        FlowCursor from = cursor;
        bool more_out = false;
        EXPECT_TRUE(run_column(pass, area, cursor, more_out, false));
        if (more)
            *more = more_out;
        return lines_between(from, cursor);
    }
    // Every line of the text, column after column.
    std::vector<Line> lay_all(int32_t width, int32_t height = 400)
    {
        std::vector<Line> all;
        for (int guard = 0; guard < 10000; ++guard) {
            bool more = false;
            std::vector<Line> lines = lay(width, height, &more);
            all.insert(all.end(), lines.begin(), lines.end());
            if (!more)
                break;
            EXPECT_TRUE(finish_page(pass, cursor));
            flow.remove_range(flow.cursor_at_start(), cursor);
            cursor = flow.cursor_at_start();
        }
        return all;
    }

    std::vector<Line> lines_between(FlowCursor c, const FlowCursor& end)
    {
        std::vector<Line> lines;
        std::u16string text, plain;
        int64_t width = 0, space = 0;
        auto close = [&]() {
            if (lines.empty())
                return;
            while (!text.empty() && text.back() == u' ')
                text.pop_back();
            lines.back().text = utf8_of(text.data(), text.size());
            lines.back().plain = plain;
            plain.clear();
            lines.back().text_width = int32_t(width);
            text.clear();
            width = space = 0;
        };
        for (; c < end && !c.at_end(); c.advance()) {
            switch (c.kind()) {
            case FLOW_LINE:
                close();
                lines.push_back({});
                lines.back().box = *c.item<LineBox>();
                break;
            case FLOW_TEXT: {
                const TextRun& run = *c.text_run();
                text.append(run.text.chars(), run.text.length());
                plain.append(run.text.chars(), run.text.length());
                width += space + run.width;
                space = 0;
                break;
            }
            case FLOW_BREAK_MARK: {
                const BreakMark& mark = *c.item<BreakMark>();
                if (mark.code == BREAK_SPACE) {
                    if (mark.value)
                        text += u' ';
                    space += mark.value;
                } else if (mark.code == BREAK_HYPHEN) {
                    text += u'-';
                    width += mark.value;
                }
                break;
            }
            default:
                break;
            }
        }
        close();
        return lines;
    }
};

inline std::vector<std::string> texts(const std::vector<Line>& lines)
{
    std::vector<std::string> out;
    for (const Line& l : lines) {
        // The end of the text makes a line of its own, with nothing on it.
        if (!l.text.empty() || !(l.box.flags & LINE_NO_TEXT))
            out.push_back(l.text);
    }
    return out;
}

using Texts = std::vector<std::string>;

} // namespace quil::test
