// The body of layout_column: a header line, then one line for each line
// box, a "column N" line before each column's lines.
#include "layout/tools/column_tool.h"

#include "layout/tools/column_input.h"
#include "layout/tools/column_layout.h"
#include "layout/tools/column_options.h"

namespace quil {

// Runs the command from arguments to exit code: it parses the options, opens the input, obtains a
// measure and prints column after column until nothing remains. Results go to out and messages to
// err; bad arguments give COLUMN_USAGE_ERROR and later failures COLUMN_FAILED. The input and the
// measure are declared before the layout, which works on both, so they are destroyed after it.
int run_layout_column(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    ColumnOptions options;
    std::string error;
    if (!parse_column_options(args, options, error)) {
        err << error << "\n";
        return COLUMN_USAGE_ERROR;
    }
    ColumnInput input;
    if (!input.open(options.file, error)) {
        err << "layout_column: " << error << "\n";
        return COLUMN_FAILED;
    }
    ColumnMeasure measure(options.fixed_metrics);
    // The constructor returns no status, so a null measure is the sign of failure; the layout
    // below dereferences it.
    if (!measure.measure()) {
        err << "layout_column: the fonts cannot be measured (try --fixed-metrics)\n";
        return COLUMN_FAILED;
    }
    ColumnLayout layout(*input.source(), *measure.measure(), input.book());
    out << "# " << options.file << (input.is_book() ? " (book)" : " (HTML)") << ", columns of "
        << options.width << " x " << options.height << " px, "
        << (options.fixed_metrics ? "fixed metrics" : "real fonts") << "\n"
        << "#      y     x width    h  used   offset fl | text\n";
    bool more = true;
    for (uint32_t column = 1; more; ++column) {
        if (column > MAX_TOOL_COLUMNS) {
            err << "layout_column: more than " << MAX_TOOL_COLUMNS << " columns\n";
            return COLUMN_FAILED;
        }
        // Fresh for each column, since next_column appends and a shared vector would print earlier
        // lines again.
        std::vector<ColumnLine> lines;
        bool ok = layout.next_column(options.width, options.height, &lines, more, error);
        out << "column " << column << "\n";
        for (const ColumnLine& line : lines)
            out << describe_line(line) << "\n";
        // Tested after the printing, so lines read back before a failure still appear under their
        // column.
        if (!ok) {
            err << "layout_column: " << error << "\n";
            return COLUMN_FAILED;
        }
    }
    return COLUMN_OK;
}

} // namespace quil
