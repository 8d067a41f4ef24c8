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

// A number of digits only from low to high; false with a message that
// names what it is ("WIDTH must be a number of pixels from 1 to ...").
[[nodiscard]] bool parse_whole_number(const std::string& text, const char* what, int64_t low,
    int64_t high, const char* unit, int64_t& out, std::string& error);
// A width or height from 1 to MAX_COLUMN_SIDE pixels.
[[nodiscard]] bool parse_side(
    const std::string& text, const char* what, int32_t& out, std::string& error);

// False with a message when the arguments (without the program name) are
// not a command line of the form above.
[[nodiscard]] bool parse_column_options(
    const std::vector<std::string>& args, ColumnOptions& out, std::string& error);

} // namespace quil
