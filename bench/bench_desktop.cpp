// Desktop integration. Goals: the silent registration at a start under
// 20 ms when nothing changed; a page script's call on window.external to
// its owner and back under 5 ms; the report of a page's 500 META elements
// under 10 ms. The page benchmarks run WebKit on a private Xvfb display.
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "shell/shell_registration.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace quil;
using namespace quil::platform;
namespace fs = std::filesystem;

fs::path scratch(const std::string& stem)
{
    fs::path p = fs::temp_directory_path() / (stem + "-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
}

void BM_SilentRegistrationWithNothingChanged(benchmark::State& state)
{
    const fs::path root = scratch("bench-registration");
    for (const char* sub : {"data", "config", "desktop", "docs", "program"})
        fs::create_directories(root / sub);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (root / "desktop").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root / "docs").c_str(), 1);
    std::ofstream(root / "program" / "reader") << "";
    std::ofstream(root / "program" / CONDUIT_LIBRARY) << "";
    set_module_file_path(path_from_utf8((root / "program" / "reader").string()));
    (void)register_shell_integration(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(register_shell_integration(true));
    fs::remove_all(root);
}
BENCHMARK(BM_SilentRegistrationWithNothingChanged)->Unit(benchmark::kMillisecond);

// GTK opens its display once a process: one private display for all.
bool display_running()
{
    static TestDisplay* display = nullptr;
    if (!display) {
        display = new TestDisplay;
        if (display->start(800, 600))
            (void)gtk_display_start();
    }
    return gtk_display_running();
}

// A page in a WebKit view on the private display, and an owner that
// answers the page's calls at once.
class PageBench : public WebViewEvents {
public:
    bool start(const std::string& page)
    {
        if (!display_running())
            return false;
        WindowClass cls;
        cls.name = "BenchWebTop";
        cls.proc = def_window_proc;
        if (!is_class_registered(cls.name))
            (void)register_class(cls);
        m_top = create_window(cls.name, "", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
        m_host = create_window(cls.name, "", WS_CHILD | WS_VISIBLE, 0, 0, 640, 480, m_top, nullptr);
        WebViewOptions options;
        options.external_methods = {u"echo"};
        m_view = webkit_web_views() ? webkit_web_views()->make(m_host, options, *this) : nullptr;
        if (!m_view)
            return false;
        m_file = scratch("bench-page") / "page.html";
        std::ofstream(m_file) << page;
        const std::string file = m_file.string();
        m_view->navigate(std::u16string(file.begin(), file.end()));
        return pump_until([&] { return m_finished; });
    }
    ~PageBench()
    {
        m_view.reset();
        if (m_top)
            (void)destroy_window(m_top);
        if (!m_file.empty())
            fs::remove_all(m_file.parent_path());
    }
    template <typename Done> bool pump_until(Done done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            gtk_pump(true);
        }
        return true;
    }
    // A page function whose promise the page settles; whether it answered.
    bool call(const char16_t* name)
    {
        bool done = false;
        m_view->call_function(name, {}, [&](bool, const PageValue&) { done = true; });
        return pump_until([&] { return done; });
    }
    void reload()
    {
        m_documents = 0;
        m_view->refresh();
    }
    int documents() const { return m_documents; }

    bool before_navigate(const std::u16string&, bool) override { return true; }
    void load_started(const std::u16string&) override { }
    bool new_window(const std::u16string&) override { return false; }
    void navigate_complete(const std::u16string&) override { }
    void document_complete(const std::u16string&) override { m_finished = true; }
    void document_ready(const DocumentInfo& info) override
    {
        if (info.metas.size() == m_metas)
            ++m_documents;
    }
    size_t m_metas = 500;
    void progress(int32_t, int32_t) override { }
    void command_state(int32_t, bool) override { }
    void title_changed(const std::u16string&) override { }
    void status_text(const std::u16string&) override { }
    void document_event(const DocumentEvent&) override { }
    void external_call(uint64_t id, const ExternalCall& call) override
    {
        m_view->answer(id, {false, call.arguments.empty() ? PageValue() : call.arguments[0]});
    }
    void script_error(const PageError&) override { }
    bool back_key() override { return false; }

private:
    WindowHandle m_top = nullptr, m_host = nullptr;
    std::unique_ptr<WebView> m_view;
    fs::path m_file;
    bool m_finished = false;
    int m_documents = 0;
};

void BM_ExternalCallToTheOwnerAndBack(benchmark::State& state)
{
    PageBench bench;
    if (!bench.start("<script>function ping() { return window.external.echo('x'); }</script>")) {
        state.SkipWithError("no WebKit view on a private display");
        return;
    }
    for (auto _ : state)
        if (!bench.call(u"ping")) {
            state.SkipWithError("the call was not answered");
            break;
        }
}
BENCHMARK(BM_ExternalCallToTheOwnerAndBack)->Unit(benchmark::kMillisecond);

// From the page's own reload to the owner holding its META elements: the
// whole load of a local page, the scan and its report. The same page
// without them gives the load alone; the META scan is the difference.
void BM_ReloadReportingMetas(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::string page = "<html><head>";
    for (int i = 0; i < count; ++i)
        page += "<meta name=\"qst:item" + std::to_string(i) + "\" content=\"value "
            + std::to_string(i) + "\" url=\"u" + std::to_string(i) + "\">";
    page += "</head><body>metas</body></html>";
    PageBench bench;
    bench.m_metas = size_t(count);
    if (!bench.start(page)) {
        state.SkipWithError("no WebKit view on a private display");
        return;
    }
    for (auto _ : state) {
        bench.reload();
        if (!bench.pump_until([&] { return bench.documents() > 0; })) {
            state.SkipWithError("the document's report did not come");
            break;
        }
    }
}
BENCHMARK(BM_ReloadReportingMetas)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace
