// A scratch home for a whole test program: HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR name folders under a fresh scratch
// path while the object lives, and the path is removed after it. A program
// whose cases make main frames registers ScratchHomeEnvironment once, so
// that no case reads or fills the user's own library ("My eBooks" in the
// documents folder), settings or data, whatever else it sets.
//
//   ::testing::AddGlobalTestEnvironment(new test::ScratchHomeEnvironment);
//
// A case that names its own folders (ScopedEnv, UserFolders) still does so
// for its own scope, on top of this one.
#pragma once

#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil::test {

// A scratch home around every case of a test program.
class ScratchHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_home = std::make_unique<ScratchHome>("scratch-home"); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<ScratchHome> m_home;
};

} // namespace quil::test
