// The reader's start path without a display: the main frame made, its
// window built with every pane and view, laid out and painted once, then
// taken down. The goal is a first painted main window within 300 ms.
#include "platform/ui/window_system.h"
#include "shell/main_frame.h"
#include "shell/startup.h"
#include "shell/string_text.h"
#include "testsupport/user_folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace quil;
using namespace quil::platform;
namespace fs = std::filesystem;

// The first one in the process pays for what a real start pays once: the
// font set read, the window classes registered, the caches empty.
void BM_FirstPaintedMainWindow(benchmark::State& state)
{
    install_process_services();
    set_default_work_area(IntRect {0, 0, 1920, 1080});
    // The user's folders are a scratch home's: the library view scans its
    // documents folder.
    test::ScratchHome home("bench-main-window");
    const fs::path folder = home.root();
    String settings = string_of((folder / "quilreader.xml").u16string());
    for (auto _ : state) {
        MainFrame frame(default_frame_services(), default_frame_parts(), settings);
        frame.set_start_mode(0, string_of(u""));
        if (!frame.create_window()) {
            state.SkipWithError("the main window could not be built");
            break;
        }
        paint_pending_windows();
        benchmark::DoNotOptimize(window_surface(frame.window()));
        state.PauseTiming();
        (void)pump_messages();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstPaintedMainWindow)
    ->Name("FirstPaintedMainWindow/cold")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPaintedMainWindow)->Unit(benchmark::kMillisecond);

} // namespace
