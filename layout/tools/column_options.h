// The command line of layout_column:
//
//     layout_column [--fixed-metrics] FILE WIDTH HEIGHT
//
// FILE is a book file or an HTML file, WIDTH and HEIGHT the column's size in
// pixels. With --fixed-metrics every character is measured from the font
// size alone, so the lines are the same on every machine; otherwise the
// real fonts measure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

struct ColumnOptions {
    std::string file;
    int32_t width = 0;
    int32_t height = 0;
    bool fixed_metrics = false;
};

// The largest width or height taken (a page of any screen fits).
constexpr int32_t MAX_COLUMN_SIDE = 100000;

extern const char COLUMN_USAGE[];

// False with a message when the arguments (without the program name) are
// not a command line of the form above.
[[nodiscard]] bool parse_column_options(
    const std::vector<std::string>& args, ColumnOptions& out, std::string& error);

} // namespace quil
