// Which shared libraries the test's own process has loaded: for the checks
// that a program loads a library only where it uses it.
#pragma once

#include <string>

namespace quil::test {

// True when a loaded library's file name begins with stem ("libwebkit2gtk").
bool library_loaded(const std::string& stem);

} // namespace quil::test
