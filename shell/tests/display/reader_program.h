// The reader program run on a virtual display by the display tests: a
// fixture book written to a file, the program started on it and waited for,
// and the pictures of its view read back from the screen.
#pragma once

#include "platform/gfx/png_io.h"
#include "platform/gfx/surface.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/ipc.h"
#include "shell/left_pane.h"
#include "shell/reader_main.h"
#include "testsupport/book_fixture.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/platform/display_program.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

extern char** environ;

namespace quil::test {

using platform::ColorRef;
using platform::IntRect;
using platform::Surface;

constexpr char READER_TITLE[] = "Quillstone Reader";
constexpr ColorRef TOOLBAR_BLUE = 0x9C5E38;
constexpr ColorRef WINDOW_BACKGROUND = 0x4E4545;
// The note window's size.
constexpr int NOTE_WIDTH = 250, NOTE_HEIGHT = 100;
// The virtual display's size.
constexpr int32_t SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 1024;
// The time between two pictures of a view that is to have settled.
constexpr std::chrono::milliseconds SETTLE_STEP {50};

inline std::string book_text(const std::string& heading = "<h2>The fixture book</h2>")
{
    std::string text = "<html><body>" + heading;
    for (int k = 0; k < 80; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " of the book read on the screen runs over a few lines, so that one page holds "
              "only some of them and the reader turns to the next page for the rest.</p>";
    return text + "</body></html>";
}

inline std::string write_book(
    const std::filesystem::path& path, const std::string& text = book_text())
{
    BookBuilder b;
    b.text = text;
    Bytes bytes = b.image().build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

// A scratch folder for one run of the program, with the folders it keeps
// its files in ("run", "data", "tmp", the fixture books' "books") and
// those named too: "run" is the program's own, as a runtime folder is.
inline std::filesystem::path reader_scratch(
    const std::string& stem, const std::vector<std::string>& more = {})
{
    namespace fs = std::filesystem;
    const fs::path folder = scratch_path(stem);
    // A folder of this name is what an ended run left (a failed check keeps
    // its folder) whose process id this one has again: its books, settings
    // and annotation files would be read as this run's, so it goes first.
    std::error_code left;
    fs::remove_all(folder, left);
    for (const char* sub : {"run", "data", "tmp", "books"})
        fs::create_directories(folder / sub);
    for (const std::string& sub : more)
        fs::create_directories(folder / sub);
    fs::permissions(folder / "run", fs::perms::owner_all);
    return folder;
}

// The program's folders in the scratch folder, and the display it finds
// itself, named in the environment while this lives. Its home, settings and
// documents folder (where the library copies the books it is given) are
// the scratch folder's too, never the user's own.
class ReaderRunEnvironment {
public:
    explicit ReaderRunEnvironment(const std::filesystem::path& folder)
        : m_runtime("XDG_RUNTIME_DIR", (folder / "run").c_str())
        , m_data("XDG_DATA_HOME", (folder / "data").c_str())
        , m_tmp("TMPDIR", (folder / "tmp").c_str())
        , m_home("HOME", made(folder / "home").c_str())
        , m_config("XDG_CONFIG_HOME", made(folder / "config").c_str())
        , m_documents("XDG_DOCUMENTS_DIR", made(folder / "docs").c_str())
        , m_forced("QUIL_DISPLAY", "")
    {
    }

private:
    static std::filesystem::path made(const std::filesystem::path& path)
    {
        std::filesystem::create_directories(path);
        return path;
    }

    ScopedEnv m_runtime;
    ScopedEnv m_data;
    ScopedEnv m_tmp;
    ScopedEnv m_home;
    ScopedEnv m_config;
    ScopedEnv m_documents;
    ScopedEnv m_forced;
};

// Starts the virtual display and the test's own GTK connection to it;
// what failed, empty when both are up.
inline std::string start_gtk_display(platform::TestDisplay& display)
{
    if (!display.start(SCREEN_WIDTH, SCREEN_HEIGHT))
        return "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!platform::choose_display(platform::DisplayChoice::gtk))
        return "GTK could not open the test display";
    return {};
}

// Stops the test's GTK connection and the virtual display.
inline void stop_gtk_display(platform::TestDisplay& display)
{
    platform::gtk_display_stop();
    display.stop();
}

// The program the tests start: the build's own, or another build of it
// named by QUIL_READER_UNDER_TEST (to take the open-time figure of a
// release build).
inline std::string reader_program()
{
    const char* other = std::getenv("QUIL_READER_UNDER_TEST");
    return other && *other ? other : QUIL_READER_PROGRAM;
}

// A plain window manager (openbox) on the test display while the object
// lives: windows get the desktop's frame and title bar, and what the
// program asks of the desktop (full screen, keeping a dialog above) is done
// as on a user's desktop.
class WindowManager : public DisplayProgram {
public:
    WindowManager()
        : DisplayProgram("openbox")
    {
    }
};

// Starts the program with its standard error stream going to a file (what
// GTK and the program say there), or inherited for an empty path.
inline pid_t start_reader_logged(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> texts = {reader_program()};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : texts)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!log.empty())
        posix_spawn_file_actions_addopen(
            &actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline pid_t start_reader(const std::vector<std::string>& args)
{
    return start_reader_logged(args, {});
}

// What a program that does not end is doing, on the standard error stream:
// whether its window still takes messages, each thread's name and where the
// kernel has it wait, and the threads' stacks where gdb is installed.
inline void print_stuck_reader(pid_t pid)
{
    namespace fs = std::filesystem;
    std::fprintf(stderr, "  its window %s\n",
        platform::ipc_find_window(MAIN_WINDOW_CLASS) ? "still answers" : "answers no more");
    std::error_code failed;
    for (const fs::directory_entry& task :
        fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", failed)) {
        auto first_line = [&](const char* name) {
            std::string line;
            std::ifstream in(task.path() / name);
            std::getline(in, line);
            return line;
        };
        std::fprintf(stderr, "  thread %s (%s) waits in %s\n", task.path().filename().c_str(),
            first_line("comm").c_str(), first_line("wchan").c_str());
    }
    if (std::system("command -v gdb > /dev/null") == 0) {
        const std::string stacks = "gdb -batch -p " + std::to_string(pid)
            + " -ex 'thread apply all bt' < /dev/null 1>&2 2> /dev/null";
        (void)std::system(stacks.c_str());
    }
}

// The program's exit code once it has ended; -2 when it cannot be waited
// for, -1 when a signal ended it, -3 when it was still running after the
// given seconds (it is then killed, so that a program that does not quit
// fails its test instead of holding the run).
inline int finish(pid_t pid, int seconds = 30)
{
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r != 0)
            return -2;
        if (std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(
        stderr, "the reader (process %d) did not end in %d s: killed\n", int(pid), seconds);
    print_stuck_reader(pid);
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, &status, 0);
    return -3;
}

// Whether the note window, a pop-up of its size, is on the screen, and where.
inline bool note_shown(int& left, int& top)
{
    return find_window_of_size(NOTE_WIDTH, NOTE_HEIGHT, left, top);
}

// Types the keys into the note window that came up, in its text field in
// the middle, then, once they show there, clicks its "Close" command at the
// bottom right and waits for the window to go.
inline ::testing::AssertionResult write_note(const std::vector<XKey>& keys)
{
    int left = 0, top = 0;
    if (::testing::AssertionResult up = wait_until(
            "the note window", [&] { return note_shown(left, top); }, pump_display);
        !up)
        return up;
    if (!click_at(left + NOTE_WIDTH / 2, top + 60) || !press_keys(keys))
        return ::testing::AssertionFailure() << "the keys did not reach the display";
    // The typed text's dark ink in the field.
    Surface screen;
    const IntRect field {left + 10, top + 35, left + NOTE_WIDTH - 10, top + NOTE_HEIGHT - 20};
    if (::testing::AssertionResult typed = wait_for_screen("the typed text in the note", screen,
            [&](const Surface& s) { return count_near(s, field, 0, 0x60) > 40; });
        !typed)
        return typed;
    if (!click_at(left + NOTE_WIDTH - 26, top + NOTE_HEIGHT - 12))
        return ::testing::AssertionFailure() << "the click did not reach the display";
    return wait_until(
        "the note window to close", [&] { return !note_shown(left, top); }, pump_display);
}

// The bounding box of the pixels that pass a test (empty when none does).
template <typename Test>
requires std::is_invocable_r_v<bool, Test&, uint32_t> IntRect box_where(
    const Surface& s, Test&& test)
{
    const int32_t width = s.width(), height = s.height();
    IntRect box {width, height, 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = s.row(y);
        for (int32_t x = 0; x < width; ++x)
            if (test(row[x])) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1);
                box.bottom = std::max(box.bottom, y + 1);
            }
    }
    return box.right > box.left ? box : IntRect {};
}

// The pixels within the slack of a colour.
inline IntRect box_where(const Surface& s, ColorRef colour, int slack = 8)
{
    // Inlined into the scan even in the test build.
    struct Near {
        ColorRef colour;
        int slack;
        [[gnu::always_inline]] bool operator()(uint32_t p) const
        {
            return near_colour(p, colour, slack);
        }
    };
    return box_where(s, Near {colour, slack});
}

// Asks the running reader to end, as its "/kill" does, and waits for it:
// its exit code as finish gives it. The reader is given the whole wait bound
// to end through its own Exit before it is ended by force: a slow exit under
// load is not what the tests check, an exit that never comes is.
inline int quit_reader(pid_t pid)
{
    const auto bound = uint32_t(WAIT_BOUND.count());
    // A window that does not answer here is never sent the Exit: said, so
    // that a reader that then does not end is explained.
    platform::IpcPeer peer;
    if (const platform::IpcResult found = platform::ipc_query_window(MAIN_WINDOW_CLASS, peer);
        found != platform::IpcResult::OK || peer.process_id != pid)
        std::fprintf(stderr,
            "the reader's window (process %d) did not answer: result %d, process %d\n", int(pid),
            int(found), int(peer.process_id));
    kill_running_instance(MAIN_WINDOW_CLASS, platform::KillTiming {bound, bound, 60000});
    return finish(pid);
}

// The rows and columns the toolbar's blue covers on the screen.
inline bool find_toolbar(const Surface& s, IntRect& out)
{
    out = box_where(s, TOOLBAR_BLUE, 2);
    return out.right > out.left + 200 && out.bottom > out.top + 10;
}

inline Surface cut(const Surface& s, const IntRect& r)
{
    const int32_t width = r.width(), height = r.height();
    Surface out(width, height);
    const bool inside = r.left >= 0 && r.top >= 0 && r.right <= s.width() && r.bottom <= s.height();
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* to = out.row(y);
        if (inside) {
            const uint32_t* from = s.row(r.top + y) + r.left;
            for (int32_t x = 0; x < width; ++x)
                to[x] = from[x] | 0xFF000000u;
        } else {
            for (int32_t x = 0; x < width; ++x)
                to[x] = s.pixel(r.left + x, r.top + y) | 0xFF000000u;
        }
    }
    return out;
}

inline int inked(const Surface& s)
{
    int n = 0;
    const int32_t width = s.width();
    for (int32_t y = 0; y < s.height(); ++y) {
        const uint32_t* row = s.row(y);
        for (int32_t x = 0; x < width; ++x)
            n += (row[x] & 0xFFFFFF) == 0;
    }
    return n;
}

inline int differing(const Surface& a, const Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return a.width() * a.height() + 1;
    int n = 0;
    const int32_t width = a.width();
    for (int32_t y = 0; y < a.height(); ++y) {
        const uint32_t *ra = a.row(y), *rb = b.row(y);
        for (int32_t x = 0; x < width; ++x)
            n += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);
    }
    return n;
}

// The bands of rows inside a rectangle that hold text or a selected row:
// pixels far from both list backgrounds (white, and the grey of every
// other row and of the pane), top to bottom.
inline std::vector<IntRect> text_bands(const Surface& s, const IntRect& r)
{
    std::vector<IntRect> bands;
    bool open = false;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        int inked = 0;
        for (int32_t x = r.left; x < r.right; ++x)
            inked += !near_colour(s.pixel(x, y), 0xFFFFFF, 0x28)
                && !near_colour(s.pixel(x, y), LEFT_PANE_BACKGROUND, 0x28);
        if (inked >= 2 && !open) {
            bands.push_back({r.left, y, r.right, y + 1});
            open = true;
        } else if (inked >= 2) {
            bands.back().bottom = y + 1;
        } else {
            open = false;
        }
    }
    return bands;
}

// The view on the screen once the program has drawn what the check looks
// for and no menu lies over it: pictures taken a little apart that agree
// and pass the check (a change is drawn at once, so the first picture of it
// is seen again); empty when none comes within the bound.
inline Surface settled_view(const IntRect& view, const std::function<bool(const Surface&)>& check)
{
    Surface screen, last, settled;
    (void)wait_until(
        "the view to settle",
        [&] {
            if (menu_shown())
                return false;
            // Every step takes a new picture: the server's drawing reports
            // miss some of the web view's drawing.
            if (!platform::gtk_capture_screen(screen))
                return false;
            Surface now = cut(screen, view);
            if (!last.is_empty() && differing(now, last) == 0 && check(now))
                settled = now;
            last = std::move(now);
            return !settled.is_empty();
        },
        [] {
            pump_display();
            std::this_thread::sleep_for(SETTLE_STEP);
        });
    return settled;
}

#ifdef QUIL_ANNOTATION_READER
// A book's annotation file as annotation_records.pl prints it through
// Palm::PDB, a line a record; "" when the script fails.
inline std::string annotation_records_outside(const std::filesystem::path& file)
{
    const std::string command
        = "perl " + shell_quoted(QUIL_ANNOTATION_READER) + " " + shell_quoted(file.string());
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[512];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}
#endif

inline void keep(const Surface& s, const std::string& path, bool failed)
{
    if (failed || std::getenv("QUIL_SAVE_SCREENS")) {
        platform::save_png(s, path);
        std::printf("picture in %s\n", path.c_str());
    }
}

// The reader's book view on a picture of the screen: below the toolbar, one pixel in
// from its left end, down to the row of the main window's own colour above
// the bottom of the client area; true once it shows a page.
inline bool book_view_on(const Surface& screen, IntRect& view)
{
    IntRect bar;
    if (!find_toolbar(screen, bar))
        return false;
    view = {bar.left + 1, bar.bottom + 1, bar.right, bar.bottom + 1};
    while (view.bottom < screen.height()
        && !near_colour(screen.pixel(view.left + 100, view.bottom), WINDOW_BACKGROUND, 8))
        ++view.bottom;
    return view.height() > 100 && view.bottom < screen.height() && inked(cut(screen, view)) > 500;
}
inline bool find_book_view(Surface& screen, IntRect& view)
{
    return platform::gtk_capture_screen(screen) && book_view_on(screen, view);
}
// Looks for the book view; true once it shows a page.
inline ::testing::AssertionResult wait_for_book_view(Surface& screen, IntRect& view)
{
    return wait_for_screen("the book's page on the screen", screen,
        [&](const Surface& s) { return book_view_on(s, view); });
}

// The toolbar's buttons from the left: runs of columns that hold anything
// but the toolbar's blue, runs closer than 8 pixels taken as one.
inline std::vector<std::pair<int, int>> toolbar_buttons(const Surface& s, const IntRect& bar)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = bar.left; x < bar.right; ++x) {
        bool ink = false;
        for (int y = bar.top + 2; y < bar.bottom - 2 && !ink; ++y)
            ink = !near_colour(s.pixel(x, y), TOOLBAR_BLUE, 24);
        if (!ink)
            continue;
        if (!runs.empty() && x - runs.back().second < 8)
            runs.back().second = x + 1;
        else
            runs.push_back({x, x + 1});
    }
    return runs;
}

constexpr int32_t TOP_BAR_HEIGHT = 60;
// The search box and its button at the bar's right end are white too.
constexpr int32_t SEARCH_ROOM = 180;

// The part of the top bar between the view's title and the search box:
// the caption window lies there, centred.
inline IntRect caption_band(const IntRect& toolbar)
{
    return {toolbar.left, toolbar.top - 1 - TOP_BAR_HEIGHT, toolbar.right - SEARCH_ROOM,
        toolbar.top - 1};
}

// The indicator inside the band: the box of its dark grey frame.
inline bool find_indicator(const Surface& band, IntRect& out)
{
    out = IntRect {band.width(), band.height(), -1, -1};
    for (int32_t y = 0; y < band.height(); ++y)
        for (int32_t x = 0; x < band.width(); ++x)
            if (near_colour(band.pixel(x, y), 0x464646, 2)) {
                out.left = std::min(out.left, x);
                out.top = std::min(out.top, y);
                out.right = std::max(out.right, x + 1);
                out.bottom = std::max(out.bottom, y + 1);
            }
    return out.width() > 50 && out.height() > 3;
}

inline int white(const Surface& s)
{
    int n = 0;
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            n += (s.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
    return n;
}

// A page's link words: blue, smoothed at their edges.
inline IntRect link_box(const Surface& s)
{
    return box_where(s, [](uint32_t p) {
        return (p & 0xFF) >= 128 && ((p >> 8) & 0xFF) < 64 && ((p >> 16) & 0xFF) < 64;
    });
}

} // namespace quil::test
