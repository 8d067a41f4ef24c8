// A test suite on a private display: Xvfb started and GTK opened on it once
// for the suite (GTK opens its display once a program) and both stopped
// after it. Each test fails plainly when either did not start; a fixture's
// own SetUp calls this one first and stops on its fatal failure:
//   class OnScreen : public test::DisplaySuite<800, 600> {
//       void SetUp() override { DisplaySuite::SetUp(); if (HasFatalFailure()) return; ... }
//   };
#pragma once

#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"

#include <gtest/gtest.h>

namespace quil::test {

template <int Width, int Height> class DisplaySuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new platform::TestDisplay;
        if (s_display->start(Width, Height))
            platform::gtk_display_start();
    }
    static void TearDownTestSuite()
    {
        platform::gtk_display_stop();
        delete s_display;
        s_display = nullptr;
    }
    void SetUp() override
    {
        if (s_display->name().empty())
            GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
        if (!platform::gtk_display_running())
            GTEST_FAIL() << "GTK could not open the test display";
    }

private:
    static inline platform::TestDisplay* s_display = nullptr;
};

} // namespace quil::test
