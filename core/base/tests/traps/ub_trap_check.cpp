// Undefined behaviour on purpose, for the check of the test build's
// sanitizer options (ub_trap_check.cmake): a signed overflow in test code
// stops at a trap whose stack names this file; one in a library stops with
// the sanitizer's report of the values involved.
#include <climits>
#include <cstdio>
#include <cstring>

int overflow_in_library(int x); // ub_trap_library.cpp

namespace {

int overflow_in_test_code(int x)
{
    return x + INT_MAX;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // The count of arguments is 2, which the compiler cannot know.
    int x = argc;
    if (std::strcmp(argv[1], "test-code") == 0)
        std::printf("%d\n", overflow_in_test_code(x));
    else if (std::strcmp(argv[1], "library") == 0)
        std::printf("%d\n", overflow_in_library(x));
    else
        std::printf("%d\n", x);
    return 0;
}
