// Page forms. Goals: a page of 500 form controls laid out and painted in
// under 20 ms; a character typed into a 1,000-character text field, which
// repaints that field alone, in under 1 ms.
#include "browser/forms.h"
#include "layout/tests/memory_source.h"
#include "layout/tools/page_renderer.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace quil;

// The page's forms: a registry of its own that opens nothing.
struct FormsHost : EmbeddedItemHost, FormPage {
    FormRegistry forms;
    FormsHost() { forms.set_window_context(this); }
    bool record_picture(int32_t, Ref<DataSource>&, SharedWString&) override { return false; }
    bool locate_picture(const SharedWString&, int32_t, PictureLocation&) override { return false; }
    ObjectForm* form_for_element(
        const SharedWString& name, ElementSource& element, uint32_t position) override
    {
        return forms.get_form_for_element(name, &element, position, 0);
    }
    ObjectForm* form_at_offset(uint32_t offset) override
    {
        return forms.find_form_at_offset(offset, 0);
    }
    bool run_script(ScriptObject*, const SharedWString&, SharedWString&) override { return false; }
    void run_control_script(
        ElementScriptObject&, int32_t, const SharedWString&, const Point&) override
    {
    }
    bool open_link(const SharedWString&) override { return true; }
};

// 500 controls of every kind in one form, in a page tall enough to hold
// them.
std::u16string five_hundred_controls()
{
    std::u16string text = u"<html><body><form name=f action=r.htm><p>";
    for (int i = 0; i < 100; ++i) {
        const std::u16string n = u"n" + std::u16string(1, char16_t(u'a' + i % 26));
        text += u"<input name=t" + n + u" value=text size=8> <input type=password name=p" + n
            + u"> <input type=checkbox name=c" + n + u" checked> <input type=radio name=r value="
            + n + u"> <input type=submit value=Go> ";
    }
    return text + u"</p></form></body></html>";
}

void BM_PageOfFiveHundredControlsLaysOutAndPaints(benchmark::State& state)
{
    const std::u16string markup = five_hundred_controls();
    for (auto _ : state) {
        test::MemorySource source(markup);
        FormsHost host;
        PageRenderer renderer {1600, 4000, false};
        renderer.set_item_host(&host);
        std::string error;
        if (!renderer.open(source, nullptr, error) || !renderer.draw_current()) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(host.forms.form_count());
    }
}
BENCHMARK(BM_PageOfFiveHundredControlsLaysOutAndPaints)->Unit(benchmark::kMillisecond);

void BM_CharacterTypedIntoALongField(benchmark::State& state)
{
    DrawingSurfaceWindow surface {nullptr, true};
    if (!surface.create(nullptr, 0, 0, 800, 100, false)) {
        state.SkipWithError("no window");
        return;
    }
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    platform::pump_messages();
    Ref<TextField> field = make_counted<TextField>();
    field->apply_font(FontSpec {16, 0x80, 1});
    (void)field->set_text(SharedWString(std::u16string(1000, u'w').c_str(), 1000));
    (void)field->Widget::set_parent(&surface.root_widget());
    field->set_rectangle(Rect {10, 10, 600, 24}, Colour::none(), 0);
    (void)field->show(true);
    // The field is measured in the window's context as the page measures it.
    ObjectSizing size;
    bool restyle = false;
    int32_t descent = 0;
    int32_t kept[2] = {0, 0};
    DrawingContext* dc = surface.root_widget().begin_draw(false);
    (void)field->measure_for_text(size, *dc, restyle, descent, kept);
    surface.root_widget().end_draw();
    (void)field->set_focus();
    (void)field->key(KeyEvent {KEY_END, 0});
    bool typed = true;
    for (auto _ : state) {
        // A character in, then out again: the field keeps its length.
        typed = field->key(KeyEvent {typed ? KEY_CHAR : KEY_BACKSPACE, u'x'}) ? !typed : typed;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CharacterTypedIntoALongField)->Unit(benchmark::kMicrosecond);

} // namespace
