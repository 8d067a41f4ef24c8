// Programs start with their arguments as given: a stand-in xdg-open on PATH
// writes the arguments it received, one a line, so the test sees exactly
// what reached the program (no shell ever reads them).
#include "platform/ui/kit/shell_exec.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;

class ShellExecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir);
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QUIL_OUT.tmp\"\n"
                  "mv \"$QUIL_OUT.tmp\" \"$QUIL_OUT\"\n";
        script.close();
        fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    // What the stand-in wrote; waits for the started program to finish.
    std::string received()
    {
        for (int i = 0; i < 500 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        fs::remove(out);
        return s.str();
    }

    fs::path dir = quil::test::scratch_path("quil-shell-exec");
    fs::path out = dir / "args";
    std::string path_value = dir.string() + ":/usr/bin:/bin";
    quil::test::ScopedEnv path {"PATH", path_value.c_str()};
    quil::test::ScopedEnv out_env {"QUIL_OUT", out.c_str()};
};

TEST_F(ShellExecTest, ArgumentsReachTheProgramAsTheyAre)
{
    ASSERT_TRUE(spawn_detached("xdg-open", {"a b", "$(touch x); rm -rf y", "'q'\"", ""}));
    EXPECT_EQ(received(), "a b\n$(touch x); rm -rf y\n'q'\"\n\n");
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(ShellExecTest, DesktopOpenerGetsOneTargetThatCannotReadAsAnOption)
{
    ASSERT_TRUE(open_with_desktop("/books/my book.prc"));
    EXPECT_EQ(received(), "/books/my book.prc\n");
    ASSERT_TRUE(open_with_desktop("--help"));
    EXPECT_EQ(received(), "./--help\n");
    EXPECT_FALSE(open_with_desktop(""));
}

TEST_F(ShellExecTest, AMissingProgramOrABadNameFails)
{
    EXPECT_FALSE(spawn_detached("quil-no-such-program", {}));
    EXPECT_FALSE(spawn_detached("", {}));
    EXPECT_FALSE(spawn_detached(std::string("xdg-open\0x", 10), {}));
}

} // namespace
} // namespace quil::platform
