// Forms and frames as the source compiler reads them. Goal: a page of
// 10,000 form controls (100 forms of text fields, check boxes, radio
// buttons, selects of five options and text areas) compiles, every form
// named and written into the special table, in under 200 ms. Beside it: a
// page of 200 frames over 20 frame files and 100 inline frames.
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace quil;

// For failures where no benchmark state is at hand or no figure would mean anything: the whole
// program stops, so a broken compile can't pass for a fast one.
[[noreturn]] void set_up_failed(const char* what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

// A folder that lives as long as the object. The process id in its name keeps two runs at the same
// time out of each other's files.
struct ScratchFolder {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("quil-bench-structure-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(path); }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed back.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
};

// Each form gets per_form controls, the five kinds in turn, and a submit button on top: 100 forms
// of 100 give 20 of each kind a form, 10,000 controls and 100 buttons.
std::string form_page(int forms, int per_form)
{
    std::string page = "<html><head><title>Order</title></head><body>";
    for (int f = 0; f < forms; ++f) {
        page += "<h2>Part " + std::to_string(f) + "</h2><form action=\"oeb:cart\" method=\"post\"";
        // Odd forms all carry the same name and even ones none, so the compiler meets both
        // repeated and missing form names.
        if (f % 2)
            page += " name=\"order\"";
        page += ">";
        for (int c = 0; c < per_form; ++c) {
            // The count restarts with each form, so field0 occurs once in every form and names are
            // unique only within one.
            const std::string name = " name=\"field" + std::to_string(c) + "\"";
            switch (c % 5) {
            case 0:
                page += "<p>Quantity <input" + name + " value=\"" + std::to_string(c) + "\"/></p>";
                break;
            case 1:
                page += "<input type=\"checkbox\"" + name + " checked/>";
                break;
            case 2:
                // The value is escaped in the markup and stands for a&b, which gives the compiler
                // an entity to decode inside an attribute.
                page += "<input type=\"radio\"" + name + " value=\"a&amp;b\"/>";
                break;
            case 3:
                page += "<select" + name
                    + "><option value=\"1\">One</option><option>Two</option>"
                      "<option selected>Three</option><option>Four</option><option>Five</option>"
                      "</select>";
                break;
            default:
                page += "<textarea" + name + " value=\"words\">Some text</textarea>";
                break;
            }
        }
        page += "<input type=\"submit\" value=\"Send\"/></form>";
    }
    return page + "</body></html>";
}

// Every round makes a new Publisher, so nothing compiled earlier is carried over; its set-up and
// destruction are timed along with the compile. The index builder and the main part come before
// the source file.
void compile_page(benchmark::State& state, const std::string& path)
{
    for (auto _ : state) {
        Publisher p;
        p.reset();
        if (!p.create_index_builder(CODEPAGE_UTF8, 9, String(u""), String(u"")))
            set_up_failed("index builder");
        p.add_main_part();
        if (!p.compile_source_file(
                path_from_utf8(path), CODEPAGE_UTF8, false, true, false, nullptr))
            set_up_failed("compile");
        // Using a result read from the text stream keeps the compiler from dropping work as
        // unused.
        benchmark::DoNotOptimize(p.text_stream().seek(0, 1));
    }
}

void BM_PageOfTenThousandFormControls(benchmark::State& state)
{
    ScratchFolder folder;
    const std::string path = folder.write("forms.html", form_page(100, 100));
    // The size of the source markup, to set the time against.
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    compile_page(state, path);
}
BENCHMARK(BM_PageOfTenThousandFormControls)->Unit(benchmark::kMillisecond);

void BM_PageOfTwoHundredFrames(benchmark::State& state)
{
    ScratchFolder folder;
    std::string page = "<html><body>";
    for (int i = 0; i < 20; ++i) {
        std::string body;
        // Links run from #s0 to #s199 and match the ids of the 200 sections written below; change
        // one count and the other has to follow.
        for (int w = 0; w < 200; ++w)
            body += "<p>Menu line " + std::to_string(w) + " <a href=\"page.html#s"
                + std::to_string(w) + "\">go</a></p>";
        folder.write(
            "menu" + std::to_string(i) + ".html", "<html><body>" + body + "</body></html>");
    }
    // Odd sections show a menu file in their frame and even ones hold the frame's content inline,
    // 100 of each. Section 27 takes menu7.html, as 27 % 20 is 7.
    for (int i = 0; i < 200; ++i) {
        page += "<qst:section><h3 id=\"s" + std::to_string(i) + "\">Section</h3>";
        if (i % 2)
            page += "<qst:slave-frame src=\"menu" + std::to_string(i % 20)
                + ".html\" display=\"left\" breadth=\"20%\"/>";
        else
            page += "<qst:slave-frame display=\"bottom\" topmargin=\"4\"><p>Note "
                + std::to_string(i) + " <b>inline</b></p></qst:slave-frame>";
        page += "<p>Text of the section.</p></qst:section>";
    }
    // The name has to stay page.html, which the menu links point to, and the folder has to be the
    // one holding the menus, which the frames name without a path.
    const std::string path = folder.write("page.html", page + "</body></html>");
    compile_page(state, path);
}
BENCHMARK(BM_PageOfTwoHundredFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
