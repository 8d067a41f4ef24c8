// Built with the libraries' options: the sanitizer reports what went wrong.
#include <climits>

int overflow_in_library(int x)
{
    return x + INT_MAX;
}
