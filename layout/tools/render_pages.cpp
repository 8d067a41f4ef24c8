// render_pages FILE WIDTH HEIGHT [FIRST] [COUNT]: pages of a book file or an
// HTML or text file as PNG files (see page_renderer.cpp).
#include "layout/tools/page_renderer.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return quil::run_render_pages(args, std::cout, std::cerr);
}
