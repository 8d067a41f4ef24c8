// layout_column FILE WIDTH HEIGHT: shows how the layout lays a book file or
// an HTML file into one column (see column_options.h).
#include "layout/tools/column_tool.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return quil::run_layout_column(args, std::cout, std::cerr);
}
