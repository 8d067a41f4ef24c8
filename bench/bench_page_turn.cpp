// The page turn as the user sees it: the reader program (this build's, or
// the one QUIL_READER_UNDER_TEST names, to compare two builds) on a
// virtual display (Xvfb) reading a 2 MB book of real text, Page Down pressed
// through the X test extension, and the time from the key to the last
// drawing the display reports in the window through its damage extension
// (until 300 ms pass without one). Beside it: the time to the first
// drawing, the drawings a turn and the pixels they cover. The goal is the
// finished page within 8 ms.
#include "bench/bench_page_book.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/reader_main.h"
#include "testsupport/platform/x_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace quil;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char TITLE[] = "Quillstone Reader";
constexpr unsigned long XK_NEXT_KEY = 0xff56;
constexpr int QUIET_MS = 300, BOUND_MS = 5000;

struct Turn {
    double first_ms = -1, last_ms = -1;
    int drawings = 0;
    double pixels = 0;
};

// Page Down in the reader's window and what the display drew there after it.
class TurnWatch {
public:
    // Once the window is up (false before, and when the display lacks the
    // extensions).
    bool open()
    {
        if (m_damage)
            return true;
        if (!m_display)
            m_display = XOpenDisplay(nullptr);
        int a = 0, b = 0, c = 0, d = 0, error = 0;
        if (!m_display || !XTestQueryExtension(m_display, &a, &b, &c, &d)
            || !XDamageQueryExtension(m_display, &m_damage_event, &error))
            return false;
        m_window = test::find_titled(m_display, DefaultRootWindow(m_display), TITLE);
        XWindowAttributes shown {};
        if (!m_window || !XGetWindowAttributes(m_display, m_window, &shown)
            || shown.map_state != IsViewable)
            return false;
        XAutoRepeatOff(m_display);
        XSetInputFocus(m_display, m_window, RevertToPointerRoot, CurrentTime);
        m_damage = XDamageCreate(m_display, m_window, XDamageReportRawRectangles);
        XSync(m_display, False);
        return true;
    }
    TurnWatch() = default;
    TurnWatch(const TurnWatch&) = delete;
    TurnWatch& operator=(const TurnWatch&) = delete;
    ~TurnWatch()
    {
        if (m_damage)
            XDamageDestroy(m_display, m_damage);
        if (m_display)
            XCloseDisplay(m_display);
    }

    Turn turn()
    {
        Turn out;
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
        }
        const KeyCode code = XKeysymToKeycode(m_display, XK_NEXT_KEY);
        const Clock::time_point pressed = Clock::now();
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
        auto since = [&pressed] {
            return std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        };
        for (;;) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type != m_damage_event + XDamageNotify)
                    continue;
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
                out.last_ms = since();
                if (out.first_ms < 0)
                    out.first_ms = out.last_ms;
                ++out.drawings;
                out.pixels += double(d.area.width) * d.area.height;
            }
            const double now = since(), last = std::max(0.0, out.last_ms);
            if (now >= BOUND_MS || now - last >= QUIET_MS)
                return out;
            pollfd fd {ConnectionNumber(m_display), POLLIN, 0};
            (void)poll(&fd, 1, std::max(1, int(last + QUIET_MS - now)));
        }
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    Damage m_damage = 0;
    int m_damage_event = 0;
};

pid_t start_reader(const std::string& book)
{
    const char* other = std::getenv("QUIL_READER_UNDER_TEST");
    std::string program = other && *other ? other : QUIL_READER_PROGRAM, argument = book;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The window up, then the first turn that draws (the book is shown), then
// the timed turns: their mean is the benchmark's time; their medians, the
// drawings and their pixels come beside it.
void measure_turns(benchmark::State& state)
{
    TurnWatch watch;
    bool shown = false;
    for (int tries = 0; tries < 200 && !shown; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shown = watch.open() && watch.turn().drawings > 0;
    }
    if (!shown) {
        state.SkipWithError("the reader shows no page that turns");
        return;
    }
    std::vector<double> first, last;
    double drawings = 0, pixels = 0;
    for (auto _ : state) {
        const Turn t = watch.turn();
        if (t.drawings == 0) {
            state.SkipWithError("a page turn drew nothing");
            return;
        }
        state.SetIterationTime(t.last_ms / 1000);
        first.push_back(t.first_ms);
        last.push_back(t.last_ms);
        drawings += t.drawings;
        pixels += t.pixels;
    }
    const double n = double(std::max<size_t>(1, last.size()));
    state.counters["median first ms"] = median(first);
    state.counters["median last ms"] = median(last);
    state.counters["drawings"] = drawings / n;
    state.counters["pixels"] = pixels / n;
}

void BM_PageTurnOnTheDisplay(benchmark::State& state)
{
    const fs::path folder
        = fs::temp_directory_path() / ("bench-page-turn-" + std::to_string(getpid()));
    for (const char* sub : {"run", "data", "tmp"})
        fs::create_directories(folder / sub);
    fs::permissions(folder / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    ::setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    ::unsetenv("QUIL_DISPLAY");
    const std::string book = (folder / "real.prc").string();
    {
        test::BookBuilder b;
        b.text = bench::real_text_markup(2u << 20);
        test::Bytes bytes = b.image().build();
        std::ofstream(book, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    platform::TestDisplay display;
    if (!display.start(1280, 1024)) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    const pid_t reader = start_reader(book);
    measure_turns(state);
    if (reader > 0) {
        kill_running_instance("QuilDesktopReader");
        int status = 0;
        (void)waitpid(reader, &status, 0);
    }
    display.stop();
    fs::remove_all(folder);
}
BENCHMARK(BM_PageTurnOnTheDisplay)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);

} // namespace
