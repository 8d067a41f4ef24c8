// Viewer speed: a book read in the reader session's main window of
// 1024 x 768. A page turn is the whole way from the Page Down key to the
// presented window surface (the key mapped, the page formatted and drawn
// into the auto-scroller's page buffer, copied to the window and the window
// painted); the goal is under 8 ms a turn (120 turns a second). A tick of
// automatic reading (the page area scrolled by its step and the new strip
// copied in) must do well under 1 ms of work so that the timer keeps its
// interval.
#include "browser/reader_session.h"
#include "core/files/path_text.h"
#include "testsupport/book_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace quil;
namespace fs = std::filesystem;

std::string long_book_text()
{
    std::string text = "<html><body>";
    for (int k = 0; k < 2000; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " of the book runs over a few lines of <b>text</b> so that a page holds a "
              "dozen of them, with <i>some</i> inline styles along the way.</p>";
    return text + "</body></html>";
}

// The session, its main window and the book, in a scratch folder.
struct Reader {
    static const fs::path& system_temp()
    {
        static const fs::path path = fs::temp_directory_path();
        return path;
    }
    fs::path root = system_temp() / ("quil-bench-viewer-" + std::to_string(::getpid()));
    ReaderSession session;
    ViewerWindow* window = nullptr;
    platform::WindowHandle h = nullptr;

    Reader()
    {
        fs::create_directories(root / "data");
        fs::create_directories(root / "tmp");
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        test::BookBuilder b;
        b.text = long_book_text();
        test::Bytes bytes = b.image().build();
        std::string book = (root / "book.prc").string();
        std::ofstream(book, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (session.open(0, true) || session.create_documents(0))
            return;
        window = session.open_main_window({0, 0, 1024, 768}, utf16_from_utf8(book));
        if (window)
            h = window->window_handle();
        platform::set_focus(h);
        platform::pump_messages();
    }
    ~Reader()
    {
        session.close();
        fs::remove_all(root);
    }
    BrowserFrame* frame() { return session.main_entry()->frame(); }
};

void BM_PageTurn(benchmark::State& state)
{
    Reader r;
    if (!r.window) {
        state.SkipWithError("no window");
        return;
    }
    for (auto _ : state) {
        int32_t before = r.frame()->current_page();
        platform::send_message(r.h, platform::WM_KEYDOWN, platform::VK_NEXT, 0);
        platform::pump_messages();
        if (r.frame()->current_page() == before) {
            state.PauseTiming();
            r.frame()->go_to_first_page();
            platform::pump_messages();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMillisecond);

void BM_AutoScrollTick(benchmark::State& state)
{
    Reader r;
    if (!r.window) {
        state.SkipWithError("no window");
        return;
    }
    AutoScroller& s = r.session.main_entry()->auto_scroller();
    s.execute_command(RC_START_AUTOSCROLL);
    for (auto _ : state) {
        if (!s.is_running()) {
            state.PauseTiming();
            r.frame()->go_to_first_page();
            s.execute_command(RC_START_AUTOSCROLL);
            state.ResumeTiming();
        }
        platform::send_message(r.h, platform::WM_TIMER, s.timer_id(), 0);
    }
    s.execute_command(RC_STOP_AUTOSCROLL);
}
BENCHMARK(BM_AutoScrollTick)->Unit(benchmark::kMicrosecond);

} // namespace
