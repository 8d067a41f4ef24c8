// The shell's cases make main frames whose library copies added books into
// the documents folder and whose settings and data go to the XDG folders:
// each runs in a scratch home, never the user's own.
#include "testsupport/scratch_home.h"

#include <gtest/gtest.h>

namespace {

[[maybe_unused]] ::testing::Environment* const scratch_home
    = ::testing::AddGlobalTestEnvironment(new quil::test::ScratchHomeEnvironment);

} // namespace
