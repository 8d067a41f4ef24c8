// Page scripts with the window host object: the controls of a laid-out
// page run their scripts in a script box whose global is the window object,
// read its members, set their own, and a runaway script among them ends
// with the engine's status while the others run and the page stays usable.
#include "browser/window_host_object.h"
#include "database/object_database.h"
#include "layout/html_content_document.h"
#include "layout/page_scripts.h"
#include "layout/tests/memory_source.h"
#include "layout/tests/scripted_controls.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quil {
namespace {

class NoDocumentFrame : public WindowHostFrame {
public:
    PageDocument* current_document() override { return nullptr; }
    Ref<ObjectDatabase> open_object_database(const OebLink&) override { return {}; }
};

struct ControlScripts : PageScriptSource {
    std::map<const ScriptObject*, std::u16string> code;
    bool page_script(ScriptObject& object, int32_t, ScriptText& out) override
    {
        auto it = code.find(&object);
        if (it == code.end())
            return false;
        out = ScriptText(std::u16string_view(it->second));
        return true;
    }
};

// The text of an object's member, or "<unset>".
std::u16string member_text(ScriptHeap& heap, ScriptObject& object, const char16_t* name)
{
    MemberRef ref;
    ScriptStatus st;
    object.resolve_member(st, MemberName::from_text(ScriptText(name)), ref, false);
    ScriptValue v = SCRIPT_NONE;
    if (st.ok())
        object.get_value(st, ref, heap, v, SV_ANY);
    if (!st.ok() || v == SCRIPT_NONE)
        return u"<unset>";
    ScriptText t;
    heap.to_text(v, t);
    heap.release(v);
    return std::u16string(t.chars() ? t.chars() : u"", t.length());
}

TEST(PageScriptsWithTheWindow, ControlsRunWithTheWindowAsGlobalAndARunawayOneEnds)
{
    // The box outlives the page: the controls' members live in its heap.
    ScriptHeap heap;
    ScriptEngine engine;
    engine.limits().max_steps = 2000000;
    NoDocumentFrame frame;
    WindowHostObject window(&frame);
    ScriptValue global = SCRIPT_NONE;
    ASSERT_EQ(engine.init_globals(heap, global, &window), 0);
    ScriptStack scope(heap);
    scope.push(global, true);
    {
        test::MemorySource source(
            u"<html><body><p><input name=a> <input name=b> <input name=c></p></body></html>");
        HtmlContentDocument document;
        DrawingSurfaceWindow surface(nullptr, true);
        ASSERT_TRUE(surface.create(nullptr, 0, 0, 400, 300, false));
        test::ScriptedControlMeasuring measuring;
        measuring.measure.context = &surface.root_widget();
        test::ScriptedControlHost controls;
        PageFormatter formatter;
        document.attach(&source, 0);
        formatter.attach_document(&document);
        formatter.set_measuring_widget(&measuring);
        formatter.set_item_host(&controls);
        formatter.set_view_rect({0, 0, 400, 300});
        formatter.set_default_style(StyleContext().initial, 16);
        ASSERT_TRUE(formatter.start());
        formatter.relayout();
        ASSERT_TRUE(formatter.ensure_next_record(uint32_t(formatter.current_page_offset()), 0));
        ASSERT_EQ(controls.form.made.size(), 3u);

        ControlScripts scripts;
        ScriptObject& first = controls.form.made[0]->face;
        ScriptObject& third = controls.form.made[2]->face;
        scripts.code[&first] = u"this.version = navigator.appVersion; window.shown = 1;";
        scripts.code[&controls.form.made[1]->face] = u"function f(n) { return f(n + 1); } f(0);";
        scripts.code[&third] = u"this.twice = shown * 2;";
        PageScriptRunner runner(engine, heap, scope, scripts);
        EXPECT_EQ(runner.run(formatter, 2), SS_NO_RESOURCES);
        EXPECT_EQ(runner.run_count(), 3u);
        EXPECT_EQ(runner.failure_count(), 1u);
        EXPECT_EQ(member_text(heap, first, u"version"), std::u16string(WINDOW_APP_VERSION));
        EXPECT_EQ(member_text(heap, window, u"shown"), u"1");
        EXPECT_EQ(member_text(heap, third, u"twice"), u"2");
        // The page is laid out as before and turns.
        LaidOutPage* page = nullptr;
        EXPECT_TRUE(formatter.find_laid_out_page(
            uint32_t(formatter.current_page_offset()), page, MOVE_NONE));
    }
    scope.release_all();
    heap.release(global);
}

} // namespace
} // namespace quil
