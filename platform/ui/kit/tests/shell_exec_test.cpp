// Programs start with their arguments as given: a stand-in program on PATH
// writes what it received, so no shell can have read the arguments.
#include "platform/ui/kit/shell_exec.h"
#include "testsupport/fake_program.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quil::platform {
namespace {

TEST(ShellExecTest, ArgumentsReachTheProgramAsTheyAre)
{
    quil::test::FakeProgram opener("xdg-open");
    ASSERT_TRUE(spawn_detached("xdg-open", {"a b", "$(touch x); rm -rf y", "'q'\"", ""}));
    EXPECT_EQ(opener.received(), "a b\n$(touch x); rm -rf y\n'q'\"\n\n");
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(ShellExecTest, DesktopOpenerGetsOneTargetThatCannotReadAsAnOption)
{
    quil::test::FakeProgram opener("xdg-open");
    ASSERT_TRUE(open_with_desktop("/books/my book.prc"));
    EXPECT_EQ(opener.received(), "/books/my book.prc\n");
    ASSERT_TRUE(open_with_desktop("--help"));
    EXPECT_EQ(opener.received(), "./--help\n");
    EXPECT_FALSE(open_with_desktop(""));
}

TEST(ShellExecTest, AMissingProgramOrABadNameFails)
{
    EXPECT_FALSE(spawn_detached("quil-no-such-program", {}));
    EXPECT_FALSE(spawn_detached("", {}));
    EXPECT_FALSE(spawn_detached(std::string("xdg-open\0x", 10), {}));
}

} // namespace
} // namespace quil::platform
