// Opening a book in the main window: a 10 MB book named to the running
// reader goes to the Now Reading view and its first page is painted in the
// main window (headless). The goal is under 150 ms from the open to the
// painted page. Two books take turns, so that every open replaces the one
// shown, as a second start with another book does.
#include "platform/ui/window_system.h"
#include "shell/main_frame.h"
#include "shell/startup.h"
#include "shell/string_text.h"
#include "testsupport/book_fixture.h"
#include "testsupport/user_folders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quil;
using namespace quil::platform;
namespace fs = std::filesystem;

std::string write_book(const fs::path& path, const std::string& word)
{
    test::BookBuilder b;
    b.text = test::long_book_markup(word, 10u << 20);
    test::Bytes bytes = b.image().build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

void BM_OpenBookToFirstPage(benchmark::State& state)
{
    install_process_services();
    set_default_work_area(IntRect {0, 0, 1280, 1024});
    // The user's folders and the temporary folder are a scratch home's.
    test::ScratchFolders home("bench-now-reading",
        {{"HOME", "home"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_DOCUMENTS_DIR", "documents"}, {"TMPDIR", "tmp"}});
    const fs::path folder = home.root();
    const String books[2] = {
        string_of(fs::path(write_book(folder / "first.prc", "First")).u16string()),
        string_of(fs::path(write_book(folder / "second.prc", "Second")).u16string()),
    };
    {
        MainFrame frame(default_frame_services(), default_frame_parts(),
            string_of((folder / "quilreader.xml").u16string()));
        frame.set_start_mode(0, string_of(u""));
        if (!frame.create_window()) {
            state.SkipWithError("the main window could not be built");
        } else {
            (void)pump_messages();
            int turn = 0;
            for (auto _ : state) {
                if (!frame.add_and_open_file(books[turn++ & 1])) {
                    state.SkipWithError("the book could not be opened");
                    break;
                }
                (void)pump_messages();
                paint_pending_windows();
                benchmark::DoNotOptimize(window_surface(frame.window()));
            }
        }
    }
}
BENCHMARK(BM_OpenBookToFirstPage)->Unit(benchmark::kMillisecond);

} // namespace
