// The library view in the main frame over a library folder of 10,000
// books (PalmDoc documents, a tenth of them text files and pages, as a
// library gathered over years is), the model loaded once: the view's rows
// made again from the model and painted (goal: under 200 ms), a switch of
// category or reading list with its paint (goal: under 50 ms), and the
// Options sheet from its command until its first page is up (goal: under
// 100 ms). The user's folders are a scratch home's.
#include "core/text/text_boundary.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/library_view.h"
#include "shell/main_frame.h"
#include "shell/startup.h"
#include "testsupport/book_fixture.h"
#include "testsupport/user_folders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace quil;
using namespace quil::platform;
namespace fs = std::filesystem;

constexpr int BOOKS = 10000;

struct Library {
    test::ScratchHome home {"bench-library-view"};
    fs::path folder = home.root();
    FakeDialogKit kit;
    std::unique_ptr<MainFrame> frame;
    LibraryView* view = nullptr;

    Library()
    {
        const fs::path books = home.documents() / "My eBooks";
        fs::create_directories(books);
        static const char* const WORDS[] = {"river", "night", "garden", "winter", "letters",
            "silver", "harbour", "empire", "quiet", "stone", "summer", "journey"};
        for (int i = 0; i < BOOKS; ++i) {
            const std::string title = std::string("The ") + WORDS[i % 12] + " of "
                + WORDS[(i * 7 + 3) % 12] + " " + std::to_string(i);
            // The library folder's own "eBooks" folder is walked with its shelves.
            const fs::path shelf = books / "eBooks" / ("shelf " + std::to_string(i % 40));
            fs::create_directories(shelf);
            if (i % 10 == 0) {
                std::ofstream(shelf / (title + (i % 20 ? ".txt" : ".html")))
                    << "Some words of " << title << ".";
                continue;
            }
            test::PdbImage image
                = test::palmdoc_document("The text of " + title + ", a few lines long.", false);
            image.name = title.substr(0, 31);
            test::Bytes bytes = image.build();
            std::ofstream(shelf / (title + ".pdb"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ofstream(folder / "quilreader.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings><Library "
               "ShowEmptyEbooksPane=\"0\" ShowEmptyEnewsPane=\"0\"/></Settings>\n";
        install_process_services();
        set_default_work_area(IntRect {0, 0, 1920, 1080});
        frame = std::make_unique<MainFrame>(default_frame_services(), default_frame_parts(),
            string_of((folder / "quilreader.xml").u16string()));
        frame->set_start_mode(0, string_of(u""));
        if (!frame->create_window())
            return;
        view = dynamic_cast<LibraryView*>(frame->library_view());
        // A reading list of every third book.
        LibraryModel& model = *frame->library_model();
        (void)model.add_reading_list(string_of(u"Holiday"));
        std::unique_ptr<LibraryIterator> it = model.iterate_all();
        int n = 0;
        for (BookEntry* e = it->first(); e; e = it->next())
            if (n++ % 3 == 0)
                (void)e->add_to_reading_list(string_of(u"Holiday"), false);
        (void)pump_messages();
    }
    ~Library() { frame.reset(); }
    void paint()
    {
        paint_pending_windows();
        benchmark::DoNotOptimize(window_surface(frame->window()));
    }
};

Library& library()
{
    static Library shared;
    return shared;
}

// The rows made again from the loaded model (the category set anew) and painted.
void BM_FillAndPaint(benchmark::State& state)
{
    Library& l = library();
    if (!l.view) {
        state.SkipWithError("the main window could not be built");
        return;
    }
    (void)l.view->command(1001, 0);
    for (auto _ : state) {
        l.view->refresh();
        l.paint();
    }
    state.counters["rows"] = l.view->list()->row_count();
}
BENCHMARK(BM_FillAndPaint)->Name("FillAndPaint10000")->Unit(benchmark::kMillisecond);

// One switch there and back per two iterations: All and eDocs, or no list
// and a reading list.
void BM_Switch(benchmark::State& state)
{
    Library& l = library();
    if (!l.view) {
        state.SkipWithError("the main window could not be built");
        return;
    }
    const bool lists = state.range(0) == 1;
    (void)l.view->command(1001, 0);
    bool there = false;
    for (auto _ : state) {
        there = !there;
        if (lists)
            l.view->set_filters(string_of(there ? u"Holiday" : u""), string_of(u""));
        else
            (void)l.view->command(there ? 1004 : 1001, 0);
        l.paint();
    }
    l.view->set_filters(string_of(u""), string_of(u""));
}
BENCHMARK(BM_Switch)
    ->Name("SwitchCategoryOrList10000")
    ->ArgName("list")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// From the Options command until the sheet's first page is up (then Cancel).
void BM_OptionsSheetOpens(benchmark::State& state)
{
    Library& l = library();
    if (!l.view) {
        state.SkipWithError("the main window could not be built");
        return;
    }
    l.kit.families.clear();
    for (int i = 0; i < 300; ++i)
        l.kit.families.push_back(u"Family " + std::u16string(1, char16_t(u'A' + i % 26))
            + std::u16string(1, char16_t(u'a' + i / 26)));
    for (auto _ : state) {
        auto begun = std::chrono::steady_clock::now();
        double seconds = 0;
        l.kit.then([&] {
            seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
            l.kit.press(IDCANCEL);
        });
        (void)l.frame->run_options(0);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_OptionsSheetOpens)
    ->Name("OptionsSheetOpens")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
