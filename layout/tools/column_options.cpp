// Reading the command line of layout_column.
#include "layout/tools/column_options.h"

namespace quil {

// Turns the arguments of layout_column into ColumnOptions or a message for the user.
// parse_column_options sorts options from positional arguments and gives the two sides to
// parse_side, which relies on parse_whole_number for the range check and the wording. Both number
// parsers leave their result untouched on failure, and render_pages uses them too.
const char COLUMN_USAGE[] = "usage: layout_column [--fixed-metrics] FILE WIDTH HEIGHT";

bool parse_whole_number(const std::string& text, const char* what, int64_t low, int64_t high,
    const char* unit, int64_t& out, std::string& error)
{
    int64_t value = 0;
    bool digits = !text.empty();
    for (char c : text) {
        // Stopping once value passes high keeps long input from overflowing. With high 100000,
        // "9999999" stops at its seventh digit with value 999999, and the range test below rejects
        // it.
        if (c < '0' || c > '9' || value > high) {
            digits = digits && c >= '0' && c <= '9';
            break;
        }
        value = value * 10 + (c - '0');
    }
    if (!digits || value < low || value > high) {
        error = std::string(what) + " must be a number of " + unit + " from " + std::to_string(low)
            + " to " + std::to_string(high) + ", not \"" + text + "\"";
        return false;
    }
    out = value;
    return true;
}

bool parse_side(const std::string& text, const char* what, int32_t& out, std::string& error)
{
    int64_t value = 0;
    if (!parse_whole_number(text, what, 1, MAX_COLUMN_SIDE, "pixels", value, error))
        return false;
    out = int32_t(value);
    return true;
}

bool parse_column_options(
    const std::vector<std::string>& args, ColumnOptions& out, std::string& error)
{
    out = {};
    std::vector<std::string> positional;
    for (const std::string& a : args) {
        if (a == "--fixed-metrics") {
            out.fixed_metrics = true;
        } else if (a.size() > 1 && a[0] == '-' && positional.empty()) {
            // A dash marks an option only before the first positional argument, and a lone "-" is
            // taken as the file. In "FILE -5 10" the "-5" therefore reaches parse_side, which
            // rejects it.
            error = "unknown option \"" + a + "\"\n" + COLUMN_USAGE;
            return false;
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3) {
        error = COLUMN_USAGE;
        return false;
    }
    out.file = positional[0];
    return parse_side(positional[1], "WIDTH", out.width, error)
        && parse_side(positional[2], "HEIGHT", out.height, error);
}

} // namespace quil
