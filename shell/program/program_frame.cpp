// The reader program's main frame and its stand-in shell registration.
#include "shell/program/program_frame.h"

#include "core/thread/progress_task.h"
#include "platform/loop/event_loop.h"
#include "resources/string_ids.h"
#include "shell/command_line.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/shell_registration.h"
#include "shell/string_text.h"
#include "shell/top_bar.h"
#include "shell/top_bar_frame.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quil {

namespace {

// The timer that ends the timed update.
constexpr uintptr_t TIMER_END_TIMED_UPDATE = 125;
constexpr char TIMED_UPDATE_VARIABLE[] = "QUIL_TEST_NEWS_UPDATE_MS";

// A news update with nothing to fetch, for the program's outside check:
// "Update now" shows an animated task "Updating..." in the top bar and runs
// the update timer (the tray icon blinks) for the given time, then the task
// reports "Update successful" and ends. The program uses it only when
// QUIL_TEST_NEWS_UPDATE_MS names the time; otherwise the frame has the
// absent news manager. User-interface thread.
class TimedNewsUpdate : public FrameNewsManager {
public:
    TimedNewsUpdate(MainFrame& frame, uint32_t duration_ms)
        : m_frame(frame)
        , m_duration(duration_ms)
    {
        s_running = this;
    }
    ~TimedNewsUpdate() override
    {
        finish(false, false);
        s_running = nullptr;
    }
    bool is_updating() override { return m_task != nullptr; }
    void stop_update() override { finish(false, true); }
    void update_all() override
    {
        TopBar* bar = top_bar_of(m_frame.top_bar());
        if (m_task || !bar || !m_frame.window())
            return;
        m_task = bar->begin_task(nullptr, true, nullptr, false);
        if (!m_task)
            return;
        m_task->post_status(STR_UPDATING);
        (void)platform::set_timer(m_frame.window(), TIMER_NEWS_UPDATE, TRAY_BLINK_MS, nullptr);
        (void)platform::set_timer(m_frame.window(), TIMER_END_TIMED_UPDATE, m_duration, on_end);
        m_frame.refresh_toolbar(false); // "Stop updating"
    }
    void update_sync_plan() override { }
    void update_all_and_wait() override { }

private:
    static void on_end(platform::WindowHandle, uint32_t, uintptr_t, uint32_t)
    {
        if (s_running)
            s_running->finish(true, true);
    }
    // The frame's toolbar is told unless the frame is closing.
    void finish(bool succeeded, bool tell_frame)
    {
        if (!m_task)
            return;
        if (m_frame.window()) {
            (void)platform::kill_timer(m_frame.window(), TIMER_END_TIMED_UPDATE);
            (void)platform::kill_timer(m_frame.window(), TIMER_NEWS_UPDATE);
        }
        restore_tray_icon(m_frame);
        if (succeeded)
            m_task->post_status(STR_UPDATE_SUCCESSFUL);
        if (TopBar* bar = top_bar_of(m_frame.top_bar()))
            bar->end_task(m_task);
        m_task = nullptr;
        if (tell_frame)
            m_frame.refresh_toolbar(false); // "Update now" again
    }

    static inline TimedNewsUpdate* s_running = nullptr;
    MainFrame& m_frame;
    uint32_t m_duration;
    ProgressTask* m_task = nullptr;
};

class ProgramServices : public FrameServiceFactory {
public:
    std::unique_ptr<FrameNewsManager> make_news_manager(
        MainFrame& frame, FrameDeviceManager& devices) override
    {
        const char* text = std::getenv(TIMED_UPDATE_VARIABLE);
        char* end = nullptr;
        unsigned long ms = text ? std::strtoul(text, &end, 10) : 0;
        if (ms > 0 && ms <= 600000 && end && *end == '\0')
            return std::make_unique<TimedNewsUpdate>(frame, uint32_t(ms));
        return FrameServiceFactory::make_news_manager(frame, devices);
    }
};

class ProgramFrame : public MainFrame {
public:
    explicit ProgramFrame(FrameServiceFactory& services)
        : MainFrame(services)
    {
    }
    bool start_launch_action() override
    {
        std::printf("start mode %d: %s\n", int(start_mode()), utf8_bytes(start_argument()).c_str());
        std::fflush(stdout);
        return MainFrame::start_launch_action();
    }
};

} // namespace

std::unique_ptr<ApplicationFrame> make_program_frame()
{
    static ProgramServices services;
    return std::make_unique<ProgramFrame>(services);
}

ShellIntegration& program_shell_integration()
{
    return desktop_shell_integration();
}

} // namespace quil
