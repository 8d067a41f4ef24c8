// Test hook: a private X display (Xvfb) on a free display number, started
// and stopped by the test itself.
#pragma once

#include <string>

namespace quil::platform {

class TestDisplay {
public:
    TestDisplay() = default;
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;
    ~TestDisplay() { stop(); }

    // Starts Xvfb and points DISPLAY at it; false when it cannot start
    // (not installed, no free number, no socket within a few seconds).
    bool start(int width, int height);
    void stop();
    const std::string& name() const { return m_name; }

private:
    int m_pid = -1;
    std::string m_name;
    std::string m_old_display;
    bool m_had_display = false;
};

} // namespace quil::platform
