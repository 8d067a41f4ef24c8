// layout_column as a function: the command line read, the document opened
// and laid out, its lines printed (see column_options.h). The program's
// main calls it; the tests call it with their own streams.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace quil {

// Exit codes.
constexpr int COLUMN_OK = 0;
constexpr int COLUMN_FAILED = 1; // the file does not open or the layout fails
constexpr int COLUMN_USAGE_ERROR = 2;

// The most columns a document is laid into before the command gives up.
constexpr uint32_t MAX_TOOL_COLUMNS = 1000000;

int run_layout_column(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quil
