// Waits of the tests: a test waits for the very condition it then checks
// (a pixel on the screen, a window shown, a file written, an event handled),
// never for a fixed time. The condition is checked again and again, with a
// short pause and whatever the caller runs between the checks (its event
// loop), until it holds or a bound passes that only a fault reaches: a
// loaded machine makes the wait longer, never the test fail.
//
//   ASSERT_TRUE(test::wait_until("the note window", [&] { return note_shown(); }));
//   EXPECT_TRUE(test::wait_until("the page turned", turned, [] { pump_messages(); }));
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace quil::test {

// Far above what the slowest awaited thing takes on a loaded machine.
constexpr std::chrono::milliseconds WAIT_BOUND {30000};
// The pause between two checks.
constexpr std::chrono::milliseconds WAIT_STEP {10};

// Checks, then runs `between` and checks again, until the condition holds;
// the failure names what was awaited when the bound passed first.
template <typename Done, typename Between>
::testing::AssertionResult wait_until(std::string_view what, Done&& done, Between&& between,
    std::chrono::milliseconds bound = WAIT_BOUND)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return ::testing::AssertionFailure()
                << "waited " << bound.count() / 1000.0 << " s for " << what << ", in vain";
        std::this_thread::sleep_for(WAIT_STEP);
        between();
    }
    return ::testing::AssertionSuccess();
}

template <typename Done>
::testing::AssertionResult wait_until(
    std::string_view what, Done&& done, std::chrono::milliseconds bound = WAIT_BOUND)
{
    return wait_until(
        what, done, [] {}, bound);
}

// Runs a block of checks (GoogleTest assertions), with `between` and a short
// pause after each run, until one run passes them all, the failing runs
// kept quiet; when the bound passes first, one
// more run reports its failures. For pictures checked at many places, where
// the checks themselves are what is awaited.
template <typename Checks, typename Between>
void eventually(Checks&& checks, Between&& between, std::chrono::milliseconds bound = WAIT_BOUND)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter quiet(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            checks();
        }
        bool failed = false;
        for (int i = 0; i < failures.size(); ++i)
            failed = failed || failures.GetTestPartResult(i).failed();
        if (!failed)
            return;
        std::this_thread::sleep_for(WAIT_STEP);
        between();
    }
    SCOPED_TRACE("the checks still failed after " + std::to_string(bound.count() / 1000) + " s");
    checks();
}

} // namespace quil::test
