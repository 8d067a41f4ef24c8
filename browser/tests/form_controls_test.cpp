// The controls of page forms one by one: what the form builds from each
// kind of markup, tab-order keys, event scripts, the script face of every
// control class, push buttons tracking the pointer and repeating on a fake
// clock, check-box states, text-field editing, hit-testing, scrolling and
// sizes in a real font, the password mask, and data controls read from a
// written book index.
#include "browser/forms.h"
#include "browser/tests/form_layout.h"
#include "browser/tests/frame_fixture.h"

#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_system.h"
#include "resources/string_table.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/dictionary/search_fixture.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace form_controls_test {

using test::narrow;

// A page that records the scripts its controls run and the links it opens.
struct Page : FormPage {
    // The control is a bare pointer that owns nothing. Tests compare it by identity, as when a
    // check box's click must arrive with the box itself as its control, so a Run is read only
    // while the Shown that laid out the control still lives.
    struct Run {
        ElementScriptObject* control;
        int32_t event;
        std::string text;
    };
    std::vector<Run> runs;
    std::vector<std::string> opened;
    bool runs_scripts() const override { return true; }
    // Answers success with the text "true" for whatever it is given and records nothing. Only
    // scripts that come through run_control_script end up in runs, so a test counting runs sees
    // event scripts alone.
    bool run_script(ScriptObject*, const SharedWString&, SharedWString& result) override
    {
        result = SharedWString(u"true");
        return true;
    }
    // Records the script in place of evaluating it. The text is narrowed so that tests can compare
    // it with plain string literals, and the pointer position is dropped because no test here
    // looks at it.
    void run_control_script(ElementScriptObject& control, int32_t event, const SharedWString& text,
        const Point&) override
    {
        runs.push_back({&control, event, narrow(text)});
    }
    // Returning true tells the form that the link was taken. A submission arrives here as one
    // finished address with its query, such as "r.htm?c=x", which is how the tests see which
    // controls were sent and in what order.
    bool open_link(const SharedWString& text) override
    {
        opened.push_back(narrow(text));
        return true;
    }
    // Gives the recorded texts in the order they ran, so one comparison with a vector checks the
    // number of runs, their texts and their order together.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Run& r : runs)
            out.push_back(r.text);
        return out;
    }
};

// Markup laid out as a page lays its forms out, in a registry of its own.
struct Shown {
    // The order of these members matters. They are destroyed from the last to the first, so the
    // controls go before the document, the document before the source it reads, and the registry
    // before the page it points to.
    Page page;
    FormRegistry registry;
    test::MemorySource source;
    HtmlContentDocument doc;
    std::vector<Ref<ElementScriptObject>> controls;

    explicit Shown(const std::u16string& markup, ScriptHeap* heap = nullptr)
        : source(u"<body>" + markup)
    {
        // The window context and the heap are set before the layout because the layout is what
        // builds the forms and their controls. A null heap is enough for tests that never get or
        // set a member through a script.
        registry.set_window_context(&page);
        registry.set_script_heap(heap);
        doc.attach(&source, 0);
        doc.seek(0, false);
        // An EXPECT and not an ASSERT, since a fatal assertion returns from its function and
        // cannot be used in a constructor. Tests that index into controls therefore check the
        // count themselves first where it is in question.
        EXPECT_TRUE(test::lay_out_forms(doc, registry, 1, 100000, controls));
    }
    PageForm& form(uint32_t i = 0) { return registry.form(i); }
};

// A headless window whose root widget the controls are placed in, with the
// program's fonts.
struct Window {
    DrawingSurfaceWindow surface {nullptr, true};
    Window()
    {
        // The window is created and shown, and its pending messages are run, before a test places
        // anything. The tests place their controls well within these 400 by 200 pixels, which the
        // comparisons of drawn pixels rely on.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 400, 200, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
    }
    DrawingContext& root() { return surface.root_widget(); }
    // Measures the control in the window's context and places it there.
    ObjectSizing place(ElementScriptObject& control, const Point& at, Widget& widget)
    {
        // The font has to be applied before the measuring, because the natural size taken below
        // comes from it. The 16 and the 1 are the same numbers char_width() passes to
        // set_plain_font, so widths measured there can be used to predict sizes and positions
        // here.
        control.apply_font(FontSpec {16, 0x80, 1});
        ObjectSizing sizing;
        bool restyle = false;
        int32_t descent = 0;
        int32_t kept[2] = {0, 0};
        // Measuring needs a drawing context of the root, and each begin_draw is paired with an
        // end_draw before the control gets its parent and rectangle. The natural size then becomes
        // the rectangle, so tests can work out points from rectangle(). Nothing is painted here: a
        // test that compares pixels calls paint() itself.
        DrawingContext* dc = root().begin_draw(false);
        EXPECT_NE(dc, nullptr);
        EXPECT_TRUE(control.measure_for_text(sizing, *dc, restyle, descent, kept));
        root().end_draw();
        (void)widget.set_parent(&root());
        control.set_rectangle(
            Rect {at.x, at.y, sizing.natural.width, sizing.natural.height}, Colour::none(), 0);
        (void)widget.show(true);
        return sizing;
    }
    // Hands out a reference to the window's own surface and not a copy. A test that compares the
    // pixels before and after a change must copy the first picture into a Surface of its own, or
    // it would compare the surface with itself.
    const platform::Surface& pixels()
    {
        const platform::Surface* s = platform::window_surface(surface.window_handle());
        EXPECT_NE(s, nullptr);
        return *s;
    }
};

// The width of one character in the controls' plain font.
int32_t char_width(DrawingContext& root, char16_t c)
{
    // Measures a single character within its own begin_draw and end_draw pair, so it must not be
    // called while a test has a drawing of the root open. Expected sizes are built from this
    // result and not from fixed pixel counts, so they follow the font in use.
    DrawingContext* dc = root.begin_draw(false);
    dc->set_plain_font(1, 16);
    Size s;
    EXPECT_TRUE(dc->measure_text(&c, 1, s));
    root.end_draw();
    return s.width;
}

// Installs the string table for the length of one test, since the default labels of submit and
// reset buttons come from it. The pointer is taken back in TearDown, which runs before the fixture
// and its resources member are destroyed, so the global source never points at a dead table.
class FormControls : public ::testing::Test {
protected:
    void SetUp() override { set_resource_source(&resources); }
    void TearDown() override { set_resource_source(nullptr); }
    test::TableResources resources;
};

// The frame a control is activated in; controls open nothing here.
struct NoFrame : ObjectFrame {
    // Refuses each link it is asked to open. It exists because activate() wants a frame, and the
    // radio buttons are turned through activate() without needing anything from that frame.
    bool open_link(const SharedWString&, bool) override { return false; }
};

// ---- the markup table ----

TEST_F(FormControls, TheFormBuildsEachInputTypesControl)
{
    struct Case {
        const char* label;
        std::u16string markup;
        const char* kind; // "none" when the element is skipped
        std::string detail;
    };
    // Turns a control into its kind and one line of its settings, so a single table can compare
    // controls of different classes. The class is found by dynamic_cast, which means a control of
    // the wrong class shows up as a different kind in the failure message and is never read
    // through a wrong cast.
    auto describe = [](ElementScriptObject& c) -> std::pair<std::string, std::string> {
        if (auto* f = dynamic_cast<TextField*>(&c))
            return {"field",
                std::string(f->password() ? "password " : "") + "size " + std::to_string(f->size())
                    + " max " + std::to_string(f->max_length()) + (f->border() ? "" : " no border")
                    + " restrict " + std::to_string(f->input_restriction()) + " text "
                    + narrow(f->text())};
        if (auto* b = dynamic_cast<CheckBoxControl*>(&c))
            return {b->is_radio() ? "radio" : "checkbox",
                "state " + std::to_string(b->state()) + " value " + narrow(b->value())};
        if (auto* p = dynamic_cast<PushButton*>(&c))
            return {"button",
                "label " + narrow(p->label()) + " click " + narrow(p->event_script(EVENT_CLICK))};
        if (auto* d = dynamic_cast<DataControl*>(&c))
            return {"data", "kind " + std::to_string(d->kind()) + " value " + narrow(d->value())};
        if (dynamic_cast<RecordSetSelect*>(&c))
            return {"list", ""};
        // A control of some class not listed above gives "other", a kind no row expects, so it
        // fails the comparison by name.
        return {"other", ""};
    };
    // A -1 stands for a setting the markup did not give. In the second row MAXLENGTH 3 also cuts
    // the initial value, so "abcd" becomes "abc". The three restrictions are 1, 2 and 3 times
    // 65536, and a word outside them falls back to -1. State 0 is checked and 1 unchecked, so the
    // plain radio has state 1. The double space in "label  click go()" is the empty label of a
    // button without VALUE.
    const Case cases[] = {
        {"no TYPE", u"<input name=a value=v>", "field", "size 12 max -1 restrict -1 text v"},
        {"TEXT with its settings",
            u"<input type=text name=a size=5 maxlength=3 border=0 input_restrict=kata value=abcd>",
            "field", "size 5 max 3 no border restrict 65536 text abc"},
        {"hiragana", u"<input name=a input_restrict=hira>", "field",
            "size 12 max -1 restrict 131072 text "},
        {"direct", u"<input name=a input_restrict=latn>", "field",
            "size 12 max -1 restrict 196608 text "},
        {"another restriction is none", u"<input name=a input_restrict=left>", "field",
            "size 12 max -1 restrict -1 text "},
        {"PASSWORD", u"<input type=password name=p value=s>", "field",
            "password size 12 max -1 restrict -1 text s"},
        {"CHECKBOX checked", u"<input type=checkbox name=c value=x checked>", "checkbox",
            "state 0 value x"},
        {"RADIO", u"<input type=radio name=r value=1>", "radio", "state 1 value 1"},
        {"SUBMIT without VALUE, its ONCLICK replaced", u"<input type=submit onclick=\"go()\">",
            "button", "label Submit click form.submit()"},
        {"RESET with VALUE", u"<input type=reset value=Again onclick=\"go()\">", "button",
            "label Again click form.reset()"},
        {"BUTTON keeps its ONCLICK", u"<input type=button onclick=\"go()\">", "button",
            "label  click go()"},
        {"HIDDEN", u"<input type=hidden name=h value=7>", "data", "kind 7 value 7"},
        {"SELECT", u"<select name=s><option>a</select>", "list", ""},
        {"IMAGE", u"<input type=image name=i>", "none", ""},
        {"FILE", u"<input type=file name=f>", "none", ""},
        {"an unknown TYPE", u"<input type=bogus name=b>", "none", ""},
        {"TEXTAREA", u"<textarea name=t>x</textarea>", "none", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row gets a page, registry and document of its own, so neither names nor positions
        // of one row can affect the next.
        Shown shown(u"<form name=f>" + c.markup + u"</form>");
        // For a skipped element the check is that no control was built at all. The row ends here
        // because there is nothing to describe.
        if (std::string(c.kind) == "none") {
            EXPECT_TRUE(shown.controls.empty());
            continue;
        }
        ASSERT_EQ(shown.controls.size(), 1u);
        const auto [kind, detail] = describe(*shown.controls[0]);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(detail, c.detail);
    }
    // The labels are the string table's 5046 and 5045.
    EXPECT_EQ(narrow(resource_wstring(5046)), "Submit");
    EXPECT_EQ(narrow(resource_wstring(5045)), "Reset");
}

// With no label to measure, the size is only what the button adds around its content. The minimum
// width equals the natural one, so a line that is too narrow cannot squeeze the button below 14.
TEST_F(FormControls, AnEmptyButtonIsAFramedButtonOfFourteenByTen)
{
    Shown shown(u"<form name=f><input type=button></form>");
    ASSERT_EQ(shown.controls.size(), 1u);
    Window w;
    auto& button = static_cast<PushButton&>(*shown.controls[0]);
    const ObjectSizing size = w.place(button, {0, 0}, button);
    EXPECT_EQ(size.natural.width, 14);
    EXPECT_EQ(size.natural.height, 10);
    EXPECT_EQ(size.minimum.width, 14);
    EXPECT_FALSE(button.flat());
}

TEST_F(FormControls, MarkupOfAnySizesAndThousandsOfControlsGivesDefaults)
{
    // Sizes and lengths of any number, unterminated attributes and 3000
    // controls: the Part's results or defaults, and a form that submits.
    std::u16string markup = u"<form name=f action=r.htm>"
                            u"<input name=a size=4294967295 maxlength=99999999999 tabindex=-7>"
                            u"<input name=b size=-5 maxlength=-1><input name=c size=abc>";
    // Adds 3 controls per turn, 3000 in all, to the 3 fields before them. Repeating the names t, x
    // and r also makes the form hold a thousand entries of each, which have to be told apart
    // without their names.
    for (int i = 0; i < 1000; ++i)
        markup += u"<input name=t value=v><input type=checkbox name=x><input type=radio name=r>";
    markup += u"<input name=u value=\"unterminated";
    Shown shown(markup + u"</form>");
    // The bound is 3 + 3000 and not an exact count, which leaves open whether the input with the
    // unterminated value becomes a control of its own.
    ASSERT_GE(shown.controls.size(), 3003u);
    auto& a = static_cast<TextField&>(*shown.controls[0]);
    auto& b = static_cast<TextField&>(*shown.controls[1]);
    auto& c = static_cast<TextField&>(*shown.controls[2]);
    EXPECT_EQ(a.max_length(), -1); // beyond 32 bits: no limit
    EXPECT_FALSE(a.tab_focusable());
    EXPECT_EQ(b.size(), 12); // a negative SIZE is none
    EXPECT_EQ(c.size(), 12);
    uint32_t form_key = 0, control_key = 0;
    EXPECT_TRUE(b.tab_order_key(form_key, control_key));
    // The submission has to get through all the controls. Comparing rfind at position 0 with 0
    // tests only how the address begins: a, b and c are sent although empty, and the first t
    // follows at once. The unchecked boxes and radios between the t fields add nothing.
    ASSERT_TRUE(shown.form().submit());
    ASSERT_EQ(shown.page.opened.size(), 1u);
    EXPECT_EQ(shown.page.opened[0].rfind("r.htm?a=&b=&c=&t=v", 0), 0u);
    // State texts of any length.
    const SharedWString huge(std::u16string(10000, u'c').c_str(), 10000);
    for (auto& control : shown.controls)
        (void)control->restore_state(huge);
    // The text starts with the same letter as "checked" but matches no state word as a whole, so
    // it reads as intermediate. The loop above ignores what restore_state returns, because
    // controls of different classes may accept or refuse such a text.
    EXPECT_EQ(check_state_from_text(huge), CHECK_INTERMEDIATE);
}

// ---- tab order ----

TEST_F(FormControls, TabOrderKeysAreUnsignedAndFollowTheForm)
{
    Shown shown(u"<form name=f><input name=a><input name=b tabindex=5><input name=c tabindex=-1>"
                u"<input name=d tabindex=200000000></form>"
                u"<form name=g><input name=e tabindex=0></form>");
    ASSERT_EQ(shown.controls.size(), 5u);
    struct Case {
        const char* label;
        uint32_t control;
        bool taken;
        uint32_t form_key, control_key;
    };
    // A control with TABINDEX n gets n + 0xC0000000 in 32 unsigned bits, and its form key is
    // 0x80000000 plus the form's order number. So 5 gives 0xC0000005, and 200000000 gives
    // 0xCBEBC200, written in the row as a subtraction of 0x40000000 that wraps round to the same
    // number.
    const Case cases[] = {
        {"no TABINDEX: form key 0, control key left alone", 0, true, 0, 77},
        {"TABINDEX 5 of the first form", 1, true, 0x80000000u, 0xC0000005u},
        {"TABINDEX -1 takes no part", 2, false, 11, 77},
        {"a large TABINDEX wraps without overflow", 3, true, 0x80000000u, 200000000u - 0x40000000u},
        {"the second form's order number", 4, true, 0x80000001u, 0xC0000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The keys start at 11 and 77, values tab_order_key never produces in these rows, so an
        // output left alone can be recognised. Without TABINDEX only the form key is written, and
        // with -1 neither is, which is why those rows expect 77, and 11 with 77.
        uint32_t form_key = 11, control_key = 77;
        EXPECT_EQ(shown.controls[c.control]->tab_order_key(form_key, control_key), c.taken);
        EXPECT_EQ(form_key, c.form_key);
        EXPECT_EQ(control_key, c.control_key);
    }
    // A control of the second form comes after every keyed one of the first.
    uint32_t f1 = 0, k1 = 0, f2 = 0, k2 = 0;
    shown.controls[1]->tab_order_key(f1, k1);
    shown.controls[4]->tab_order_key(f2, k2);
    // The form key decides between forms. The second form's control has TABINDEX 0 and the first
    // form's has 5, so ordering by the control key alone would put them the other way round.
    EXPECT_LT(f1, f2);
}

// ---- event scripts ----

TEST_F(FormControls, EventScriptsOnePerKeyTheLaterTextWins)
{
    Shown shown(u"<form name=f><input name=a onclick=first onchange=changed></form>");
    ElementScriptObject& field = *shown.controls[0];
    // Both handlers in the markup became scripts. Setting EVENT_CLICK again below replaces the
    // text of the existing entry, so the count stays 2 and the old text "first" is never run.
    EXPECT_EQ(field.event_script_count(), 2u);
    EXPECT_TRUE(field.set_event_script(EVENT_CLICK, SharedWString(u"second")));
    EXPECT_EQ(field.event_script_count(), 2u);
    // An event without a script does nothing, also beside others.
    field.fire_event(EVENT_LOAD, Point {});
    field.fire_event(EVENT_RELEASE, Point {});
    EXPECT_TRUE(shown.page.runs.empty());
    field.fire_event(EVENT_CLICK, Point {});
    ASSERT_EQ(shown.page.texts(), std::vector<std::string> {"second"});
    EXPECT_EQ(shown.page.runs[0].event, EVENT_CLICK);
    // A control without a form runs nothing.
    TextField alone;
    // The field takes the script even without a form. What it lacks is the way to a page, as the
    // form is what ties a control to one, so firing the event adds no run to the one already
    // recorded.
    ASSERT_TRUE(alone.set_event_script(EVENT_CLICK, SharedWString(u"x")));
    alone.fire_event(EVENT_CLICK, Point {});
    EXPECT_EQ(shown.page.runs.size(), 1u);
}

TEST_F(FormControls, ACheckBoxsInnerButtonClicksForItsBox)
{
    Shown shown(u"<form name=f><input type=checkbox name=c onclick=clicked></form>");
    auto& box = static_cast<CheckBoxControl&>(*shown.controls[0]);
    // The inner button has no scripts and no form: its click reaches the
    // box, which turns and runs its own script with itself as the control.
    EXPECT_EQ(box.button().form(), nullptr);
    // The click is fired on the inner button and not on the box, since that is the widget the user
    // hits. The box starts unchecked, so one click must leave it checked and produce exactly one
    // run.
    box.button().fire_event(EVENT_CLICK, Point {});
    EXPECT_TRUE(box.checked());
    ASSERT_EQ(shown.page.texts(), std::vector<std::string> {"clicked"});
    EXPECT_EQ(shown.page.runs[0].control, &box);
    // Its release alone is dropped.
    box.button().fire_event(EVENT_RELEASE, Point {});
    EXPECT_EQ(shown.page.runs.size(), 1u);
    EXPECT_TRUE(box.checked());
}

// ---- the script face ----

// What a script gets of a member of a control: the status, and the value
// as text.
struct Access {
    // Works on members in two steps, as a script does: the atom is first resolved to a reference,
    // and the reference is then read, written or called. The functions return a status code, and
    // SS_OK is zero, so a nonzero status from the first step is returned at once and the second
    // step is not tried.
    ScriptHeap& heap;
    int32_t resolve(ElementScriptObject& c, int32_t atom, MemberRef& ref)
    {
        ScriptStatus st;
        // The reference is reset so that nothing from an earlier lookup can pass for the result of
        // one that fails.
        ref = MemberRef();
        c.resolve_member(st, MemberName::from_atom(atom), ref, false);
        return st.code();
    }
    // The text is written only on success. After a failed read it still holds what the caller had
    // in it, so a test that expects "" must pass an empty string. The value is asked for as SV_ANY
    // and turned into text by the heap, which is why a boolean reads "true" or "false" and an
    // index reads "1".
    int32_t get(ElementScriptObject& c, int32_t atom, std::string& text)
    {
        MemberRef ref;
        if (int32_t s = resolve(c, atom, ref))
            return s;
        // A member that stands for an object has no value to fetch, so get_value is skipped. Its
        // pointer is compared with the control's own form, cast to the same base class, to tell
        // that form from some other object.
        if (ref.designates_object()) {
            text = ref.object == static_cast<ScriptObject*>(c.form()) ? "(the form)" : "(object)";
            return SS_OK;
        }
        ScriptStatus st;
        ScriptValue v = SCRIPT_NONE;
        c.get_value(st, ref, heap, v, SV_ANY);
        if (st.ok()) {
            ScriptText t;
            heap.to_text(v, t);
            text = narrow(t);
            heap.release(v);
        }
        return st.code();
    }
    // With boolean set, only the first character of the value counts: 't' makes true and anything
    // else false. Otherwise the value goes in as a string. The value made here is released after
    // the call whatever status comes back.
    int32_t set(ElementScriptObject& c, int32_t atom, const char16_t* value, bool boolean = false)
    {
        MemberRef ref;
        if (int32_t s = resolve(c, atom, ref))
            return s;
        ScriptValue v = SCRIPT_NONE;
        if (boolean)
            heap.new_boolean(value[0] == u't', v);
        else
            heap.new_string(ScriptText(std::u16string_view(value)), v);
        ScriptStatus st;
        c.set_value(st, ref, heap, v);
        heap.release(v);
        return st.code();
    }
    // Pushes as many integers 1 as argc says. Only their number matters to the tests, which use it
    // to show that a method called with an argument it does not take is refused.
    int32_t call(ElementScriptObject& c, int32_t atom, int32_t argc)
    {
        MemberRef ref;
        if (int32_t s = resolve(c, atom, ref))
            return s;
        ScriptRunStack stack(heap);
        ScriptValue result = SCRIPT_NONE;
        for (int32_t i = 0; i < argc; ++i) {
            ScriptValue one = SCRIPT_NONE;
            heap.new_integer(1, one);
            stack.push(one);
            heap.release(one);
        }
        ScriptStatus st;
        c.call_method(st, ref, argc, stack, result);
        return st.code();
    }
};

TEST_F(FormControls, EachControlClassAnswersItsMembers)
{
    ScriptHeap heap;
    Shown shown(u"<form name=f><input type=button name=b value=B><input type=checkbox name=c "
                u"value=x checked><input name=t value=typed><input type=hidden name=h value=7>"
                u"</form>",
        &heap);
    ASSERT_EQ(shown.controls.size(), 4u);
    Access a {heap};
    // SET writes the string "y" and the two boolean forms write true or false, each followed by a
    // read when the write succeeded. CALL passes no argument and CALL_ONE passes one.
    enum Op { GET, SET, SET_TRUE, SET_FALSE, CALL, CALL_ONE };
    struct Case {
        const char* label;
        uint32_t control;
        int32_t atom;
        Op op;
        int32_t status;
        std::string text; // got, or read back after a set ("" unchecked)
    };
    // The rows share one set of controls and run in order, so they cannot be shuffled: the check
    // box is read as "true" and "x" before later rows change both. The statuses tell the failures
    // apart. A member the class lacks is unknown, a method read as a value cannot be got, a value
    // called as a method has the wrong type, and focus(1) is reported as unknown because of its
    // argument.
    const Case cases[] = {
        {"button: form", 0, ATOM_FORM, GET, SS_OK, "(the form)"},
        {"button: no value member", 0, ATOM_VALUE, GET, SS_MEMBER_UNKNOWN, ""},
        {"button: hasFocus", 0, ATOM_HAS_FOCUS, GET, SS_OK, "false"},
        {"button: nothing can be set", 0, ATOM_HAS_FOCUS, SET, SS_CANNOT_SET, ""},
        {"button: focus() on a control not shown", 0, ATOM_FOCUS, CALL, SS_OK, ""},
        {"button: focus(1)", 0, ATOM_FOCUS, CALL_ONE, SS_MEMBER_UNKNOWN, ""},
        {"button: blur()", 0, ATOM_BLUR, CALL, SS_OK, ""},
        {"button: hasFocus() is no method", 0, ATOM_HAS_FOCUS, CALL, SS_INVALID_TYPE, ""},
        {"button: scrollIntoView is no value", 0, ATOM_SCROLL_INTO_VIEW, GET, SS_CANNOT_GET, ""},
        {"check box: checked", 1, ATOM_CHECKED, GET, SS_OK, "true"},
        {"check box: value", 1, ATOM_VALUE, GET, SS_OK, "x"},
        {"check box: value set", 1, ATOM_VALUE, SET, SS_OK, "y"},
        {"check box: checked set false", 1, ATOM_CHECKED, SET_FALSE, SS_OK, "false"},
        {"check box: no selectedIndex", 1, ATOM_SELECTED_INDEX, GET, SS_MEMBER_UNKNOWN, ""},
        {"check box: hasFocus cannot be set", 1, ATOM_HAS_FOCUS, SET, SS_CANNOT_SET, ""},
        {"text field: value", 2, ATOM_VALUE, GET, SS_OK, "typed"},
        {"text field: value set", 2, ATOM_VALUE, SET, SS_OK, "y"},
        {"text field: no checked", 2, ATOM_CHECKED, GET, SS_MEMBER_UNKNOWN, ""},
        {"text field: form", 2, ATOM_FORM, GET, SS_OK, "(the form)"},
        {"hidden: value", 3, ATOM_VALUE, GET, SS_OK, "7"},
        {"hidden: value set", 3, ATOM_VALUE, SET, SS_OK, "y"},
        {"hidden: no checked", 3, ATOM_CHECKED, GET, SS_MEMBER_UNKNOWN, ""},
        {"hidden: hasFocus without a widget", 3, ATOM_HAS_FOCUS, GET, SS_OK, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ElementScriptObject& control = *shown.controls[c.control];
        std::string text;
        int32_t status = 0;
        switch (c.op) {
        case GET:
            status = a.get(control, c.atom, text);
            break;
        case SET:
            status = a.set(control, c.atom, u"y");
            // The value is read back only when the write was accepted. A refused write leaves the
            // text empty, which is what its row expects.
            if (status == SS_OK)
                a.get(control, c.atom, text);
            break;
        case SET_TRUE:
        case SET_FALSE:
            status = a.set(control, c.atom, c.op == SET_TRUE ? u"t" : u"f", true);
            if (status == SS_OK)
                a.get(control, c.atom, text);
            break;
        case CALL:
        case CALL_ONE:
            status = a.call(control, c.atom, c.op == CALL_ONE ? 1 : 0);
            break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, c.text);
    }
    // focus() on a control not shown did not take the focus.
    EXPECT_FALSE(static_cast<PushButton&>(*shown.controls[0]).is_focused());
}

// ---- push buttons ----

TEST_F(FormControls, AButtonTracksThePointerFromPressToRelease)
{
    Shown shown(u"<form name=f><input type=button value=Go onclick=clicked></form>");
    auto& button = static_cast<PushButton&>(*shown.controls[0]);
    // The markup gives only the click script. The release script is added here so that the order
    // of the two events can be seen in the recorded texts.
    ASSERT_TRUE(button.set_event_script(EVENT_RELEASE, SharedWString(u"released")));
    Window w;
    // The button must be placed before it is pressed, as the pointer is tested against its
    // rectangle. With its corner at (20, 20), the point (25, 25) lies 5 pixels inside and (5, 5)
    // lies outside.
    w.place(button, {20, 20}, button);
    const Point inside {25, 25}, outside {5, 5};

    // Press, move out, release: the release alone.
    EXPECT_TRUE(button.mouse_down(inside));
    EXPECT_TRUE(button.pressed_look());
    EXPECT_TRUE(button.is_focused());
    // While the button is tracking, moving out only takes the pressed look away. The tracking goes
    // on until the release, which still runs the release script but no click when it happens
    // outside.
    button.mouse_move(1, outside);
    EXPECT_FALSE(button.pressed_look());
    button.mouse_up(outside);
    EXPECT_EQ(shown.page.texts(), std::vector<std::string> {"released"});
    EXPECT_FALSE(button.tracking());

    // Press, out and back in, release: the release, then the click.
    shown.page.runs.clear();
    // The recorded runs were cleared just before, so the comparison below sees this press alone.
    // What counts for the click is where the release happens: having left the button in between
    // does not cancel it. The release script runs before the click script.
    button.mouse_down(inside);
    button.mouse_move(1, outside);
    button.mouse_move(1, inside);
    EXPECT_TRUE(button.pressed_look());
    button.mouse_up(inside);
    EXPECT_EQ(shown.page.texts(), (std::vector<std::string> {"released", "clicked"}));

    // Space and Enter click; other keys are not the button's.
    shown.page.runs.clear();
    // Both keys click at once, without a press and release of the pointer, so the release script
    // does not run and the texts are two clicks only. The false for a plain character lets whoever
    // sent the key offer it elsewhere.
    EXPECT_TRUE(button.key(KeyEvent {KEY_SPACE, 0}));
    EXPECT_TRUE(button.key(KeyEvent {KEY_ENTER, 0}));
    EXPECT_FALSE(button.key(KeyEvent {KEY_CHAR, u'a'}));
    EXPECT_EQ(shown.page.texts(), (std::vector<std::string> {"clicked", "clicked"}));
    // A release without a press is not the button's.
    EXPECT_FALSE(button.mouse_up(inside));
}

TEST_F(FormControls, AHeldButtonRepeatsOnTheWindowsTimer)
{
    Shown shown(u"<form name=f><input type=button value=Go></form>");
    Window w;
    platform::FakeClock clock(1000);
    // The loop keeps a pointer to this local clock. It has to be in place before the press starts
    // a timer, and it is taken out again before the clock goes out of scope.
    platform::set_loop_clock(&clock);
    // A repeating button (as a list's arrow is) bound to the page's form.
    Ref<PushButton> arrow = make_counted<PushButton>(&w.surface.timers());
    arrow->set_label(SharedWString(u">"));
    arrow->set_repeat(100);
    // Binding gives the button its form, and through it the page that records the runs. Without
    // this the ticks would fire an event that reaches nobody, as happens to a control with no
    // form.
    ASSERT_TRUE(shown.form().bind_control(*arrow, SharedWString(u"arrow"), -1, false));
    ASSERT_TRUE(arrow->set_event_script(EVENT_CLICK, SharedWString(u"tick")));
    w.place(*arrow, {10, 10}, *arrow);
    // Time passes only here. The clock moves first, the loop is then told that it moved, and
    // pumping the messages runs the timers that have come due. Leaving out one of the three would
    // leave the repeat waiting.
    auto advance = [&](int64_t ms) {
        clock.advance(ms);
        platform::loop_clock_changed();
        platform::pump_messages();
    };
    arrow->mouse_down({12, 12});
    EXPECT_NE(arrow->timer_id(), NO_TIMER);
    for (int i = 0; i < 3; ++i)
        advance(100);
    // Three periods of 100 ms give three runs, so the press itself adds none: the first click
    // comes after the first period.
    EXPECT_EQ(shown.page.runs.size(), 3u);
    // Outside the button the repeat stops, and starts again inside.
    arrow->mouse_move(1, {0, 0});
    EXPECT_EQ(arrow->timer_id(), NO_TIMER);
    advance(300);
    EXPECT_EQ(shown.page.runs.size(), 3u);
    // Coming back inside starts a new period and does not click by itself. After 100 ms the count
    // goes from 3 to 4, and nothing is made up for the 300 ms spent outside.
    arrow->mouse_move(1, {12, 12});
    advance(100);
    EXPECT_EQ(shown.page.runs.size(), 4u);
    // The release clicks once more and the timer ends.
    arrow->mouse_up({12, 12});
    EXPECT_EQ(arrow->timer_id(), NO_TIMER);
    EXPECT_EQ(shown.page.runs.size(), 5u);
    advance(300);
    EXPECT_EQ(shown.page.runs.size(), 5u);
    platform::set_loop_clock(nullptr);
    // A button built from markup has no timer table: it never repeats.
    auto& markup_button = static_cast<PushButton&>(*shown.controls[0]);
    markup_button.set_repeat(50);
    w.place(markup_button, {60, 10}, markup_button);
    markup_button.mouse_down({62, 12});
    EXPECT_EQ(markup_button.timer_id(), NO_TIMER);
    markup_button.mouse_up({62, 12});
}

// ---- check boxes ----

TEST_F(FormControls, CheckBoxStatesAndTheirTexts)
{
    struct TextCase {
        const char16_t* text;
        int32_t state;
    };
    // Only the exact lower-case words are known. The empty text counts as unchecked, and anything
    // else is intermediate, including a known word in another case or with a space after it.
    const TextCase texts[] = {{u"", 1}, {u"checked", 0}, {u"unchecked", 1}, {u"intermediate", 2},
        {u"Checked", 2}, {u"UNCHECKED", 2}, {u"checked ", 2}, {u"1", 2}};
    for (const TextCase& c : texts)
        EXPECT_EQ(check_state_from_text(SharedWString(c.text)), c.state)
            << narrow(SharedWString(c.text));
    EXPECT_EQ(narrow(check_state_text(CHECK_CHECKED)), "checked");
    EXPECT_EQ(narrow(check_state_text(CHECK_UNCHECKED)), "unchecked");
    EXPECT_EQ(narrow(check_state_text(CHECK_INTERMEDIATE)), "intermediate");

    ScriptHeap heap;
    Shown shown(u"<form name=f action=r.htm><input type=checkbox name=c value=x onclick=clicked>"
                u"</form>",
        &heap);
    auto& box = static_cast<CheckBoxControl&>(*shown.controls[0]);
    // An intermediate box stays so when clicked, and still runs its click.
    ASSERT_TRUE(box.restore_state(SharedWString(u"intermediate")));
    // The picture is remembered by its pointer while the box is intermediate. A click must leave
    // that pointer as it is, and the later turn to checked must change it. The state and what is
    // drawn are thus checked separately.
    InlineObject* unchecked_picture = box.button().picture();
    box.button().fire_event(EVENT_CLICK, Point {});
    EXPECT_EQ(box.state(), CHECK_INTERMEDIATE);
    EXPECT_EQ(box.button().picture(), unchecked_picture);
    EXPECT_EQ(shown.page.texts(), std::vector<std::string> {"clicked"});
    EXPECT_FALSE(box.is_successful());
    // A script setting "checked" to false makes it unchecked.
    Access a {heap};
    // An intermediate box cannot be clicked out of its state, so a script is the way back here.
    // Once it is unchecked, the next click turns it to checked, and only then does the submission
    // carry c=x.
    EXPECT_EQ(a.set(box, ATOM_CHECKED, u"f", true), SS_OK);
    EXPECT_EQ(box.state(), CHECK_UNCHECKED);
    box.button().fire_event(EVENT_CLICK, Point {});
    EXPECT_EQ(box.state(), CHECK_CHECKED);
    EXPECT_NE(box.button().picture(), unchecked_picture);
    ASSERT_TRUE(shown.form().submit());
    EXPECT_EQ(shown.page.opened.back(), "r.htm?c=x");
}

TEST_F(FormControls, ARadioGroupSendsOneValueAndKeepsItsStatesPerControl)
{
    Shown shown(u"<form name=f action=r.htm qst:persistent=yes><input type=radio name=r value=1 "
                u"checked><input type=radio name=r value=2><input type=radio name=r value=3>"
                u"<input type=radio name=other value=o checked></form>");
    ASSERT_EQ(shown.controls.size(), 4u);
    // The cast is unchecked, which is sound because the markup holds nothing but radio inputs and
    // the count of 4 was asserted just above.
    auto radio = [&](uint32_t i) -> CheckBoxControl& {
        return static_cast<CheckBoxControl&>(*shown.controls[i]);
    };
    NoFrame frame;
    // Three entries of one name, told apart by position.
    EXPECT_EQ(shown.form().entry_count(), 4u);
    // Turning on the third radio must turn off the first, which the markup had checked, since both
    // are named r. The group is the name within the form, so the radio called other keeps its
    // state.
    radio(2).activate(frame, Point {});
    EXPECT_FALSE(radio(0).checked());
    EXPECT_FALSE(radio(1).checked());
    EXPECT_TRUE(radio(2).checked());
    EXPECT_TRUE(radio(3).checked()); // another name
    // Clicking the checked one leaves it checked.
    radio(2).activate(frame, Point {});
    EXPECT_TRUE(radio(2).checked());
    ASSERT_TRUE(shown.form().submit());
    // Of the three entries named r only the checked one is sent, and the names follow the order of
    // the markup.
    EXPECT_EQ(shown.page.opened.back(), "r.htm?r=3&other=o");

    // The saved state brings each button's own state back.
    ByteStream block;
    ASSERT_TRUE(shown.registry.save_states(block, true));
    Page page;
    FormRegistry again;
    again.set_window_context(&page);
    // Writing left the cursor behind the saved bytes, so it is moved back to the start before they
    // are read. The states are loaded into the new registry before its layout, because the
    // controls take them up as they are built.
    block.set_cursor(0);
    ASSERT_TRUE(again.load_states(block));
    test::MemorySource source(u"<body><form name=f action=r.htm qst:persistent=yes><input "
                              u"type=radio name=r value=1 checked><input type=radio name=r "
                              u"value=2><input type=radio name=r value=3><input type=radio "
                              u"name=other value=o checked></form>");
    HtmlContentDocument doc;
    doc.attach(&source, 0);
    doc.seek(0, false);
    std::vector<Ref<ElementScriptObject>> controls;
    // The same markup is laid out again and still has CHECKED on the first radio. Markup alone
    // would give "1001", so the "0011" expected below shows that the saved states win over it, and
    // that each went to its own position although three share a name.
    ASSERT_TRUE(test::lay_out_forms(doc, again, 1, 100000, controls));
    ASSERT_EQ(controls.size(), 4u);
    std::string states;
    for (auto& c : controls)
        states += static_cast<CheckBoxControl&>(*c).checked() ? "1" : "0";
    EXPECT_EQ(states, "0011");
}

// ---- text fields ----

// A shown, focused text field in a window with a form of its own.
struct FieldRig {
    // The order of these members is the order in which they are built: the reference can be bound
    // only once the layout has produced its controls. at() throws if there is none, so a rig never
    // holds a reference to nothing.
    Shown shown;
    Window window;
    TextField& field;
    explicit FieldRig(const std::u16string& markup)
        : shown(markup)
        , field(static_cast<TextField&>(*shown.controls.at(0)))
    {
        // The field is placed before it gets the focus, because it needs a parent and a rectangle
        // for the caret to be set up in the window.
        window.place(field, {10, 10}, field);
        (void)field.set_focus();
    }
    bool key(uint32_t code, char16_t c = 0) { return field.key(KeyEvent {code, c}); }
    // Sends the text key by key, and a space goes as KEY_SPACE because the fields receive it under
    // a code of its own. The results are ignored on purpose: some cases type into a full or
    // read-only field, and the text left at the end is what is checked.
    void type(const char16_t* text)
    {
        for (const char16_t* p = text; *p; ++p)
            key(*p == u' ' ? KEY_SPACE : KEY_CHAR, *p);
    }
};

TEST_F(FormControls, TextFieldEditing)
{
    // Short names for the key codes of the table. Shift is a bit added to the code of the key and
    // not a key press of its own.
    enum Step : uint32_t {
        HOME = KEY_HOME,
        END = KEY_END,
        LEFT = KEY_LEFT,
        RIGHT = KEY_RIGHT,
        SHIFT_LEFT = KEY_SHIFT | KEY_LEFT,
        SHIFT_RIGHT = KEY_SHIFT | KEY_RIGHT,
        BACK = KEY_BACKSPACE,
        DEL = KEY_DELETE,
    };
    // The selection has a sign that tells its direction. Two Shift+Left from the end of "abcd"
    // leave the caret at 2 with a selection of -2, which means it began at index 4.
    struct Case {
        const char* label;
        std::u16string attributes;
        std::vector<uint32_t> keys; // before typing
        const char16_t* typed;
        std::string text;
        int32_t caret;
        int32_t selection;
    };
    // Replacing works on the selection first: with "abcd" full at MAXLENGTH 4, selecting "abc" and
    // typing x leaves "xd", as the limit is applied to what remains. After a Shift+Left, a plain
    // Left goes on from the caret at 3 to 2 and does not stop at an edge of the selection. In the
    // read-only row even Home has no effect, so the caret stays at 2.
    const Case cases[] = {
        {"typing at the caret", u"value=ac", {HOME, RIGHT}, u"b", "abc", 2, 0},
        {"the caret starts at the end", u"value=ab", {}, u"c d", "abc d", 5, 0},
        {"Backspace before the caret", u"value=abc", {LEFT, BACK}, u"", "ac", 1, 0},
        {"Backspace at the start changes nothing", u"value=abc", {HOME, BACK}, u"", "abc", 0, 0},
        {"Delete at the caret", u"value=abc", {HOME, DEL}, u"", "bc", 0, 0},
        {"Delete at the end changes nothing", u"value=abc", {DEL}, u"", "abc", 3, 0},
        {"Shift+Right from the end: no selection", u"value=abc", {SHIFT_RIGHT}, u"", "abc", 3, 0},
        {"Shift+Left selects leftwards", u"value=abcd", {SHIFT_LEFT, SHIFT_LEFT}, u"", "abcd", 2,
            -2},
        {"a selection is replaced", u"value=abcd", {HOME, SHIFT_RIGHT, SHIFT_RIGHT}, u"x", "xcd", 1,
            0},
        {"a selection is deleted as a whole", u"value=abcd", {HOME, SHIFT_RIGHT, SHIFT_RIGHT, DEL},
            u"", "cd", 0, 0},
        {"a move without Shift ends the selection", u"value=abcd", {SHIFT_LEFT, LEFT}, u"", "abcd",
            2, 0},
        {"MAXLENGTH 5 admits 5 characters", u"maxlength=5", {}, u"abcdefg", "abcde", 5, 0},
        {"a full field takes a character over its selection", u"maxlength=4 value=abcd",
            {HOME, SHIFT_RIGHT, SHIFT_RIGHT, SHIFT_RIGHT}, u"x", "xd", 1, 0},
        {"MAXLENGTH 0 admits none", u"maxlength=0", {}, u"ab", "", 0, 0},
        {"no MAXLENGTH, no limit", u"", {}, u"abcdefghijklmnopqrstuvwxyz",
            "abcdefghijklmnopqrstuvwxyz", 26, 0},
        {"read-only: nothing changes", u"value=ab readonly", {HOME, BACK}, u"x", "ab", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new page, window and field for each row, so the caret always starts at the end of the
        // initial value, where the expected positions are counted from.
        FieldRig rig(u"<form name=f><input name=t " + c.attributes + u"></form>");
        for (uint32_t k : c.keys)
            rig.key(k);
        rig.type(c.typed);
        EXPECT_EQ(narrow(rig.field.text()), c.text);
        EXPECT_EQ(rig.field.caret_index(), c.caret);
        EXPECT_EQ(rig.field.selection_length(), c.selection);
    }
}

TEST_F(FormControls, KeysAFieldTakesAndLetsGo)
{
    FieldRig rig(u"<form name=f action=r.htm><input name=t value=ab onclick=clicked></form>");
    // An edit fires EVENT_EDIT (no markup script holds it: nothing runs).
    ASSERT_TRUE(rig.field.set_event_script(EVENT_EDIT, SharedWString(u"edited")));
    // The result of a key says whether the field used it. True keeps it from going further, and
    // false leaves it to the page, which is what the rest of this test goes through key by key.
    EXPECT_TRUE(rig.key(KEY_CHAR, u'c'));
    EXPECT_EQ(rig.shown.page.texts(), std::vector<std::string> {"edited"});
    // Shift+Right at the end is no move, but the key stays the field's.
    EXPECT_TRUE(rig.key(KEY_SHIFT | KEY_RIGHT));
    EXPECT_EQ(rig.field.selection_length(), 0);
    // Enter in a form without the auto-submit attribute is not handled.
    EXPECT_FALSE(rig.key(KEY_ENTER));
    EXPECT_TRUE(rig.shown.page.opened.empty());
    // Tab is the page's, unless the field takes no part in tab order.
    EXPECT_FALSE(rig.key(KEY_NEXT_FIELD));
    // Once the field is out of the tab order, the same key that was let go just before is kept by
    // the field.
    rig.field.set_tab_focusable(false);
    EXPECT_TRUE(rig.key(KEY_NEXT_FIELD));
    // Key 25 empties the field.
    EXPECT_TRUE(rig.key(25));
    EXPECT_EQ(narrow(rig.field.text()), "");

    FieldRig auto_form(u"<form name=f action=r.htm qst:auto-submit=yes><input name=t value=ab>"
                       u"</form>");
    // The attribute is the only difference that matters here: Enter is now taken by the field and
    // sends the form at once, with the field's current text.
    EXPECT_TRUE(auto_form.key(KEY_ENTER));
    EXPECT_EQ(auto_form.shown.page.opened, std::vector<std::string> {"r.htm?t=ab"});
}

TEST_F(FormControls, AReadOnlyFieldDrawsNoCaretAndClicksOnRelease)
{
    FieldRig rig(u"<form name=f><input name=t value=ab readonly onclick=clicked></form>");
    EXPECT_TRUE(rig.field.active());
    EXPECT_FALSE(rig.field.caret_visible());
    // A point 3 pixels inside the field, past its frame. It is used again for the editable field
    // below, which fits because both rigs place their field at (10, 10).
    const Point at {rig.field.rectangle().x + 3, rig.field.rectangle().y + 3};
    rig.field.mouse_down(at);
    EXPECT_TRUE(rig.shown.page.runs.empty());
    rig.field.mouse_up(at);
    EXPECT_EQ(rig.shown.page.texts(), std::vector<std::string> {"clicked"});
    // An editable field's release clicks nothing; its caret is shown.
    FieldRig editable(u"<form name=f><input name=t value=ab onclick=clicked></form>");
    EXPECT_TRUE(editable.field.caret_visible());
    editable.field.mouse_down(at);
    editable.field.mouse_up(at);
    // The markup has the same ONCLICK as the read-only field, so being editable is what makes the
    // difference: there the press and release only move the caret.
    EXPECT_TRUE(editable.shown.page.runs.empty());
}

TEST_F(FormControls, TheCaretBlinksOnTheWindowsTimer)
{
    Window w;
    platform::FakeClock clock(1000);
    platform::set_loop_clock(&clock);
    // The window is declared before the field because the field is given the window's timers. The
    // field is then destroyed first and cannot outlive the table it was built with.
    Ref<TextField> field = make_counted<TextField>(&w.surface.timers());
    ASSERT_TRUE(field->set_text(SharedWString(u"ab")));
    w.place(*field, {10, 10}, *field);
    // The field is drawn before it gets the focus, so the caret appears on top of a finished
    // picture, and taking it away has something to bring back.
    field->paint(nullptr);
    (void)field->set_focus();
    EXPECT_NE(field->timer_id(), NO_TIMER);
    EXPECT_TRUE(field->caret_visible());
    auto advance = [&](int64_t ms) {
        clock.advance(ms);
        platform::loop_clock_changed();
        platform::pump_messages();
    };
    // The steps of 999 and 1 sit on both sides of the period of 1000 ms: one millisecond short the
    // caret is still shown, and with the next it goes. Whole periods after that switch it each
    // time.
    advance(999);
    EXPECT_TRUE(field->caret_visible());
    advance(1);
    EXPECT_FALSE(field->caret_visible());
    advance(1000);
    EXPECT_TRUE(field->caret_visible());
    // Losing the focus ends the blink with the caret gone: the field's
    // pixels are those of a field drawn anew.
    advance(1000);
    // Two more periods bring the caret back on, so that the focus is lost while it is visible.
    // Lost during the hidden half, it would leave no pixels to remove and the comparison would
    // prove nothing.
    EXPECT_FALSE(field->caret_visible());
    advance(1000);
    EXPECT_TRUE(field->caret_visible());
    (void)field->kill_focus();
    EXPECT_EQ(field->timer_id(), NO_TIMER);
    EXPECT_FALSE(field->caret_visible());
    // This one is a copy and must be, because the repaint below draws into the same surface that
    // fresh refers to.
    const platform::Surface left = w.pixels();
    field->paint(nullptr);
    const platform::Surface& fresh = w.pixels();
    const Rect r = field->rectangle();
    int differ = 0;
    // Counts the differing pixels inside the field's rectangle only. The top byte is masked off,
    // since only the three colour bytes say what is seen.
    for (int32_t y = r.y; y < r.bottom(); ++y)
        for (int32_t x = r.x; x < r.right(); ++x)
            differ += (left.pixel(x, y) & 0xFFFFFF) != (fresh.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "the caret left pixels behind";
    platform::set_loop_clock(nullptr);
}

TEST_F(FormControls, AfterTheFieldChangesOnTheScreenTheCaretShowsForAWholePeriod)
{
    Window w;
    platform::FakeClock clock(1000);
    platform::set_loop_clock(&clock);
    Ref<TextField> field = make_counted<TextField>(&w.surface.timers());
    ASSERT_TRUE(field->set_text(SharedWString(u"ab")));
    w.place(*field, {10, 10}, *field);
    field->paint(nullptr);
    (void)field->set_focus();
    auto advance = [&](int64_t ms) {
        clock.advance(ms);
        platform::loop_clock_changed();
        platform::pump_messages();
    };
    // The changes are kept as functions so that one loop can put each of them at the same moment
    // of the blink. They work on the same field one after another, so the later steps meet the
    // text and caret the earlier ones left.
    struct Step {
        const char* label;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a character typed",
            [&] {
                field->key(KeyEvent {KEY_CHAR, u'c'});
            }},
        {"a caret move",
            [&] {
                field->key(KeyEvent {KEY_LEFT, 0});
            }},
        {"a selection",
            [&] {
                field->key(KeyEvent {KEY_SHIFT | KEY_LEFT, 0});
            }},
        {"text from the input method", [&] { field->insert_text(u"xyz", 3); }},
        {"the field drawn again by its page", [&] { field->paint(nullptr); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        // Well into a period, with the caret hidden by its last blink.
        advance(600);
        if (field->caret_visible())
            advance(1000);
        // If the caret were still visible here the step would not start from the state it is meant
        // for, so the test stops.
        ASSERT_FALSE(field->caret_visible());
        advance(500);
        step.change();
        EXPECT_TRUE(field->caret_visible()) << "shown at once";
        // The period has to count from the change and not from the last blink: 999 ms later the
        // caret is still there, and one millisecond more hides it.
        advance(999);
        EXPECT_TRUE(field->caret_visible()) << "kept for the whole period";
        advance(1);
        EXPECT_FALSE(field->caret_visible()) << "then it blinks on";
    }
    // The pixels agree with the caret's state all along.
    const platform::Surface shown = w.pixels();
    field->paint(nullptr);
    EXPECT_TRUE(field->caret_visible());
    advance(1000);
    EXPECT_FALSE(field->caret_visible());
    const platform::Surface& hidden = w.pixels();
    const Rect r = field->rectangle();
    int differ = 0;
    for (int32_t y = r.y; y < r.bottom(); ++y)
        for (int32_t x = r.x; x < r.right(); ++x)
            differ += (shown.pixel(x, y) & 0xFFFFFF) != (hidden.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differ, 0) << "the field without its caret";
    (void)field->kill_focus();
    platform::set_loop_clock(nullptr);
}

TEST_F(FormControls, TheInputRestrictionAndTheCaretGoToTheInputMethod)
{
    Shown shown(u"<form name=f><input name=k input_restrict=kata value=ab><input name=p></form>");
    Window w;
    auto& kata = static_cast<TextField&>(*shown.controls[0]);
    auto& plain = static_cast<TextField&>(*shown.controls[1]);
    w.place(kata, {20, 30}, kata);
    w.place(plain, {20, 80}, plain);
    // Read before the first focus, to be compared afterwards: asking for katakana changes the mode
    // of the input method and must leave the user's keyboard layout alone.
    const uint32_t layout = platform::keyboard_layout();
    (void)kata.set_focus();
    platform::InputContext* ic = platform::input_context(w.surface.window_handle());
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->requested_mode, platform::INPUT_MODE_KATAKANA);
    // The composition window sits at the caret (the end of "ab").
    EXPECT_TRUE(ic->forced_position);
    // The 2 is the width of the frame on the left and at the top. caret_x() is measured from the
    // start of the text, so the window position is the field's corner, plus the frame, plus the
    // caret.
    EXPECT_EQ(ic->position.x, kata.rectangle().x + 2 + kata.caret_x());
    EXPECT_EQ(ic->position.y, kata.rectangle().y + 2);
    // No keyboard layout is forced.
    EXPECT_EQ(platform::keyboard_layout(), layout);
    // A caret move takes the composition window along.
    kata.key(KeyEvent {KEY_HOME, 0});
    // With the caret at index 0, caret_x() is 0 and only the frame remains.
    EXPECT_EQ(ic->position.x, kata.rectangle().x + 2);
    // Another field, without a restriction, leaves the mode as it was
    // before the first asked for one.
    (void)plain.set_focus();
    EXPECT_EQ(ic->requested_mode, platform::INPUT_MODE_NONE);
}

TEST_F(FormControls, AFocusedFieldTakesTypingThroughTheInputMethod)
{
    Shown shown(u"<form name=f><input name=a value=ab maxlength=3><input name=r value=x "
                u"readonly></form>");
    Window w;
    auto& field = static_cast<TextField&>(*shown.controls[0]);
    auto& fixed = static_cast<TextField&>(*shown.controls[1]);
    w.place(field, {20, 30}, field);
    w.place(fixed, {20, 80}, fixed);
    (void)field.set_focus();
    platform::InputContext* ic = platform::input_context(w.surface.window_handle());
    ASSERT_NE(ic, nullptr);
    EXPECT_TRUE(ic->taking_text);
    // The composition window keeps the caret's line clear.
    EXPECT_EQ(ic->line_height, field.rectangle().height - 4);
    // The window's text input reaches the focused field at its caret,
    // whole: a conversion's result is not cut to MAXLENGTH.
    EXPECT_TRUE(w.root().insert_text(u"\u65e5\u672c", 2));
    EXPECT_EQ(field.text().length(), 4u);
    EXPECT_EQ(field.caret_index(), 4);
    // A read-only field takes no typing, and neither does a field left.
    (void)fixed.set_focus();
    // Moving the focus is enough to switch typing off, with no kill_focus on the first field. The
    // text offered to the root then finds no taker, so insert_text returns false and the read-only
    // field keeps its one character.
    EXPECT_FALSE(ic->taking_text);
    EXPECT_FALSE(w.root().insert_text(u"z", 1));
    EXPECT_EQ(fixed.text().length(), 1u);
    (void)field.set_focus();
    EXPECT_TRUE(ic->taking_text);
    EXPECT_FALSE(ic->secret);
    (void)field.kill_focus();
    EXPECT_FALSE(ic->taking_text);
    // A password's field tells the input method it is one.
    field.set_password(true);
    (void)field.set_focus();
    EXPECT_TRUE(ic->taking_text);
    EXPECT_TRUE(ic->secret);
    (void)fixed.set_focus();
    EXPECT_FALSE(ic->secret);
}

TEST_F(FormControls, HitTestingInTheRealFont)
{
    Window w;
    // A character of even width has an exact middle.
    char16_t wide = 0;
    int32_t width = 0;
    // Looks for a character whose width can be halved exactly, so that the case of the very middle
    // exists in whole pixels. The width must also be more than 2, so that one pixel left of the
    // middle still lies within the character. When it stops, width belongs to the character kept
    // in wide.
    for (char16_t c : std::u16string(u"mWMw0o")) {
        width = char_width(w.root(), c);
        if (width % 2 == 0 && width > 2) {
            wide = c;
            break;
        }
    }
    ASSERT_NE(wide, 0) << "no character of even width";
    const std::u16string text {wide, u'i', wide};
    Ref<TextField> field = make_counted<TextField>();
    ASSERT_TRUE(field->set_text(SharedWString(text.data(), 3)));
    w.place(*field, {0, 0}, *field);
    const int32_t i_width = char_width(w.root(), u'i');
    struct Case {
        const char* label;
        int32_t x;
        bool round_down;
        int32_t index, snapped;
    };
    // With a width of 12, x = 5 is before the first character and gives 0, while x = 6 is its
    // middle and gives index 1 with x moved to 12. Rounding down asks which cell holds the point,
    // so x = 11 still gives 0. Far to the right the answer is the length 3 and the end of the
    // text.
    const Case cases[] = {
        {"below 0 is 0", -5, false, 0, 0},
        {"left half: before the character", width / 2 - 1, false, 0, 0},
        {"exactly the middle: after it", width / 2, false, 1, width},
        {"right half: after it", width - 1, false, 1, width},
        {"rounding down: the cell's character", width - 1, true, 0, 0},
        {"the second character's cell", width + 1, true, 1, width},
        {"past the end: the length", 3 * width + 50, false, 3, 2 * width + i_width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // index_at_x changes the x it is given to the edge of the index it returns, so the row's
        // value is copied first and the copy is checked afterwards.
        int32_t x = c.x;
        EXPECT_EQ(field->index_at_x(x, c.round_down), c.index);
        EXPECT_EQ(x, c.snapped);
    }
    // A click at the middle of the first character puts the caret after it.
    const Rect r = field->rectangle();
    // Points of the pointer are in the window, so the field's corner and its 2 pixels of frame are
    // added to the position in the text. A click rounds to the nearer edge, as the rows without
    // round_down do.
    field->mouse_down({r.x + 2 + width / 2, r.y + 3});
    EXPECT_EQ(field->caret_index(), 1);
    field->mouse_up({r.x + 2 + width / 2, r.y + 3});
}

TEST_F(FormControls, TheFieldScrollsToKeepTheCaretInSight)
{
    FieldRig rig(u"<form name=f><input name=t size=4></form>");
    rig.type(u"abcdefghijklmnopqrstuvwxyz");
    TextField& f = rig.field;
    // The room for text is the width of the field without the 2 pixels of frame on each side. With
    // SIZE 4 the 26 letters cannot fit, so the field has to scroll while they are typed.
    const int32_t visible = f.rectangle().width - 2 * 2;
    EXPECT_GT(f.scroll_offset(), 0);
    EXPECT_GT(f.first_visible(), 0);
    // The caret must lie within the visible stretch, which runs from the scroll offset over the
    // visible width, with 2 pixels to spare at its right.
    EXPECT_LE(f.caret_x() + 2, f.scroll_offset() + visible);
    EXPECT_GE(f.caret_x(), f.scroll_offset());
    // The offset is the left edge of the first visible character.
    int32_t edge = f.scroll_offset();
    // Rounding down at the offset gives the first visible character. That edge comes back
    // unchanged shows that the offset falls exactly between two characters, so none is cut at the
    // left.
    EXPECT_EQ(f.index_at_x(edge, true), f.first_visible());
    EXPECT_EQ(edge, f.scroll_offset());
    // Home brings the start back.
    rig.key(KEY_HOME);
    EXPECT_EQ(f.scroll_offset(), 0);
    EXPECT_EQ(f.first_visible(), 0);
    // A field not shown does not scroll.
    Ref<TextField> hidden = make_counted<TextField>();
    hidden->move_caret(0, true);
    EXPECT_EQ(hidden->scroll_offset(), 0);
}

TEST_F(FormControls, FieldSizesInTheRealFont)
{
    Window w;
    const int32_t m = char_width(w.root(), u'm');
    struct Case {
        const char* label;
        std::u16string markup;
        int32_t width, minimum;
        int32_t frame;
    };
    // The natural width is SIZE times the width of an m plus the frame, and the minimum counts at
    // most 4 characters. If m were 10 wide, SIZE 10 would give 104 and could shrink to 44, while
    // SIZE 2 gives 24 for both. The frame is 4 in all with a border and 2 without. The natural
    // width never goes above 32767.
    const Case cases[] = {
        {"SIZE 2 never shrinks", u"<input name=a size=2>", 2 * m + 4, 2 * m + 4, 4},
        {"SIZE 10 shrinks to 4 characters", u"<input name=a size=10>", 10 * m + 4, 4 * m + 4, 4},
        {"the default is 12", u"<input name=a>", 12 * m + 4, 4 * m + 4, 4},
        {"without a border", u"<input name=a size=3 border=0>", 3 * m + 2, 3 * m + 2, 2},
        {"a huge SIZE is cut, not overflowed", u"<input name=a size=2000000000>", 32767, 4 * m + 4,
            4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shown shown(u"<form name=f>" + c.markup + u"</form>");
        ASSERT_EQ(shown.controls.size(), 1u);
        auto& field = static_cast<TextField&>(*shown.controls[0]);
        field.apply_font(FontSpec {16, 0x80, 1});
        DrawingContext* dc = w.root().begin_draw(false);
        // The font's height and descent are read from the same context before the field measures
        // itself, so the expected height comes from the font and not from the field's own result.
        dc->set_plain_font(1, 16);
        const int32_t line = dc->font_ascent() + dc->font_descent();
        const int32_t font_descent = dc->font_descent();
        ObjectSizing size;
        bool restyle = false;
        int32_t descent = 0;
        int32_t kept[2];
        ASSERT_TRUE(field.measure_for_text(size, *dc, restyle, descent, kept));
        w.root().end_draw();
        EXPECT_EQ(size.natural.width, c.width);
        EXPECT_EQ(size.minimum.width, c.minimum);
        EXPECT_EQ(size.natural.height, line + c.frame);
        // The descent includes the lower half of the frame, so the text of the field stands on the
        // same baseline as the text of the line around it.
        EXPECT_EQ(descent, font_descent + c.frame / 2);
    }
}

TEST_F(FormControls, APasswordIsMaskedAndNeverLeavesButForScriptsAndSubmissions)
{
    Shown shown(u"<form name=f action=r.htm qst:persistent=yes><input type=password name=p "
                u"value=iWi><input name=t value=***></form>");
    auto& password = static_cast<TextField&>(*shown.controls[0]);
    auto& plain = static_cast<TextField&>(*shown.controls[1]);
    Window w;
    w.place(password, {10, 10}, password);
    w.place(plain, {10, 60}, plain);
    password.paint(nullptr);
    plain.paint(nullptr);
    // Drawn as the mask: the same pixels as a field holding the mask.
    const platform::Surface& s = w.pixels();
    const Rect r = password.rectangle();
    // Three characters are masked as three asterisks, so the second field holds what the first
    // should look like. The widths must agree before the two can be compared pixel by pixel.
    ASSERT_EQ(r.width, plain.rectangle().width);
    uint32_t differ = 0, dark = 0;
    for (int32_t y = 0; y < r.height; ++y)
        for (int32_t x = 0; x < r.width; ++x) {
            // Both fields start at x = 10, so only the row differs: the plain field begins at y =
            // 60.
            const uint32_t a = s.pixel(r.x + x, r.y + y) & 0xFFFFFF;
            differ += a != (s.pixel(r.x + x, 60 + y) & 0xFFFFFF);
            dark += (a & 0xFF) < 0x80;
        }
    EXPECT_EQ(differ, 0u);
    // Guards the comparison above, as two blank fields would be equal too. More dark pixels than
    // two full rows means that something was drawn besides the upper and lower edges.
    EXPECT_GT(dark, uint32_t(2 * r.width)); // the frame and the mask
    // Hit-tested as the mask.
    for (int32_t x : {3, 9, 15, 40}) {
        int32_t a = x, b = x;
        EXPECT_EQ(password.index_at_x(a, false), plain.index_at_x(b, false)) << x;
    }
    // The text query refuses it; scripts and the submission have it; saved
    // state does not.
    SharedWString text;
    EXPECT_FALSE(password.text(text));
    EXPECT_TRUE(plain.text(text));
    EXPECT_FALSE(password.is_persistent());
    // Restoring a state works on the password although it is not persistent. Both fields get new
    // texts that can be searched for in the submission and in the saved bytes.
    ASSERT_TRUE(password.restore_state(SharedWString(u"secret")));
    ASSERT_TRUE(plain.restore_state(SharedWString(u"seen")));
    ASSERT_TRUE(shown.form().submit());
    EXPECT_EQ(shown.page.opened.back(), "r.htm?p=secret&t=seen");
    ByteStream block;
    ASSERT_TRUE(shown.registry.save_states(block, false));
    std::string bytes;
    for (uint32_t i = 0; i < block.length(); ++i)
        bytes += char(*block.bytes().at(i));
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // Finding "seen" shows that the block does store texts in a form this search can find, which
    // gives the missing "secret" its meaning.
    EXPECT_NE(bytes.find("seen"), std::string::npos);
}

// ---- data controls ----

// A book index of fields "f.<name>" with tags 1 (kind), 2 (position), 11
// (texts in the pool) and 7 (settings).
struct FieldIndex {
    // Builds an index in memory and opens it again through the reading side, so the data controls
    // are loaded from real stored entries. The entries come in the order of the fields given, so
    // entries[i] belongs to fields[i].
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    Ref<PageDocument> doc = make_counted<PageDocument>();
    Ref<BookDatabase> table;
    std::vector<IndexPosition> entries;

    struct Field {
        const char* key;
        std::vector<uint32_t> kind, position;
        const char* value; // pooled; null for none, "" for an empty text
        std::vector<uint32_t> settings;
    };
    explicit FieldIndex(const std::vector<Field>& fields)
    {
        test::TableWriter writer(1252, 0x409);
        writer.set_name(String("forms", 1252));
        // The writer hands out entry numbers, while the controls load by position. The numbers are
        // kept until the table has been written and opened, as only the open table can turn them
        // into positions.
        std::vector<int32_t> numbers;
        for (const Field& f : fields) {
            int32_t entry = -1;
            // The writer's calls return nonzero on failure, so EXPECT_FALSE here and below means
            // that the entry or value was added.
            EXPECT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(f.key),
                uint32_t(std::strlen(f.key)), false, nullptr, 0, &entry));
            for (uint32_t v : f.kind)
                EXPECT_FALSE(writer.add_values(entry, &v, test::one(FORM_TAG_KIND)));
            for (uint32_t v : f.position)
                EXPECT_FALSE(writer.add_values(entry, &v, test::one(FORM_TAG_POSITION)));
            if (f.value) {
                const uint32_t length = uint32_t(std::strlen(f.value));
                // A pooled text is its length, then its bytes.
                const int32_t ref = writer.add_pool_data_text(String(f.value, 1252));
                EXPECT_GE(ref, 0);
                // A text is described by three values: which text it is, its pool reference plus
                // one, and its length. A reference of 0 is thus stored as 1. The count of 3 goes
                // into the second byte of the tag passed with them.
                uint32_t group[3] = {FORM_TEXT_VALUE, uint32_t(ref) + 1, length};
                EXPECT_FALSE(writer.add_values(entry, group, 3 * 256 + FORM_TAG_TEXTS));
            }
            // The settings are taken two at a time, a number and its value. The test on i + 1
            // keeps the loop from reading past the end, and an empty list adds nothing.
            for (size_t i = 0; i + 1 < f.settings.size(); i += 2)
                EXPECT_FALSE(writer.add_values(entry, &f.settings[i], test::pair(FORM_TAG_FLAGS)));
            numbers.push_back(entry);
        }
        const int32_t header = writer.write(*db);
        table = test::open_table(*db, *doc, header, "table=forms");
        for (int32_t n : numbers)
            entries.push_back(table->number_to_position(n));
    }
};

TEST_F(FormControls, DataControlsFromTheBooksIndex)
{
    // The letter in front of the number keeps the keys in the order the index wants them: by
    // number alone, "f.10" would come before "f.2".
    const std::vector<FieldIndex::Field> fields = {
        {"f.a2", {2}, {41}, "typed", {}},
        {"f.b3", {3}, {}, "secret", {}},
        {"f.c4", {4}, {43}, "x", {5, 1}},
        {"f.d5", {5}, {}, nullptr, {}},
        {"f.e6", {6}, {}, nullptr, {}},
        {"f.f7", {7}, {}, "hid", {}},
        {"f.g10", {10}, {}, nullptr, {}},
        {"f.h11", {11}, {}, "r", {5, 0}},
        {"f.i12", {12}, {}, "opt", {6, 3}},
        {"f.j13", {13}, {}, nullptr, {}},
        {"f.k14", {14}, {}, nullptr, {}},
        {"f.l15", {15}, {}, "no", {}},
        {"f.m1", {1}, {}, "no", {}},
        {"f.n", {}, {}, "no kind", {}},
        {"f.o", {2}, {}, "", {}},
    };
    FieldIndex index(fields);
    ASSERT_TRUE(index.table);
    struct Case {
        const char* label;
        bool loads;
        int32_t kind, position;
        bool successful, persistent;
        const char* submitted; // null: none
        const char* state; // null: save fails
    };
    // The setting {5, 1} makes the box checked and {5, 0} leaves the radio unchecked, and {6, 3}
    // becomes the 3 in "N3;opt". A position of -1 means the entry has none. For the password
    // save_state still gives the text, so keeping it out of saved state depends on the caller
    // asking is_persistent() first.
    const Case cases[] = {
        {"2: a text", true, 2, 41, true, true, "typed", "typed"},
        {"3: a password, kept out of saved state", true, 3, -1, true, false, "secret", "secret"},
        {"4: a checked box", true, 4, 43, true, true, "x", "checked"},
        {"5: nothing", true, 5, -1, false, false, nullptr, ""},
        {"6: submitted, no state", true, 6, -1, true, true, nullptr, nullptr},
        {"7: hidden", true, 7, -1, true, true, "hid", "hid"},
        {"10: submitted, empty state", true, 10, -1, true, true, nullptr, ""},
        {"11: an unchecked radio", true, 11, -1, false, true, "r", "unchecked"},
        {"12: a select", true, 12, -1, true, true, "opt", "N3;opt"},
        {"13: submitted, no state", true, 13, -1, true, true, nullptr, nullptr},
        {"14: nothing", true, 14, -1, false, false, nullptr, ""},
        {"15 is no kind", false, 0, -1, false, false, nullptr, nullptr},
        {"1 is no kind", false, 0, -1, false, false, nullptr, nullptr},
        {"no kind at all", false, 0, -1, false, false, nullptr, nullptr},
        {"an empty pooled text", false, 0, -1, false, false, nullptr, nullptr},
    };
    // The two tables are matched by index alone, so a row added to one needs its partner at the
    // same place in the other.
    ASSERT_EQ(std::size(cases), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        Ref<DataControl> control = make_counted<DataControl>(nullptr, index.doc);
        // What a control holds after a failed load is not looked at, so the row ends there.
        ASSERT_EQ(control->load_from_index(*index.table, index.entries[i]), c.loads);
        if (!c.loads)
            continue;
        EXPECT_EQ(control->kind(), c.kind);
        EXPECT_EQ(control->index_position(), c.position);
        EXPECT_EQ(control->is_successful(), c.successful);
        EXPECT_EQ(control->is_persistent(), c.persistent);
        SharedWString value;
        // A null and an empty text are different results here: null means that the call itself
        // must return false, while "" means that it succeeds and gives an empty text.
        EXPECT_EQ(control->submission_value(0, value), c.submitted != nullptr);
        if (c.submitted) {
            EXPECT_EQ(narrow(value), c.submitted);
        }
        SharedWString state;
        EXPECT_EQ(control->save_state(state), c.state != nullptr);
        if (c.state) {
            EXPECT_EQ(narrow(state), c.state);
        }
        // A data control takes no room and has no widget.
        ObjectSizing size;
        control->natural_size(size);
        EXPECT_EQ(size.natural.width, 0);
        EXPECT_EQ(control->widget(), nullptr);
        EXPECT_FALSE(control->is_control());
    }
}

TEST_F(FormControls, DataControlMembersByKind)
{
    ScriptHeap heap;
    Access a {heap};
    // Kind 12 from its state texts: options and record-set mode.
    // Keys in the index's order.
    const std::vector<FieldIndex::Field> fields = {
        {"f.c", {4}, {}, "x", {}}, {"f.n", {8}, {}, nullptr, {}}, {"f.s", {12}, {}, "v", {6, 1}}};
    FieldIndex index(fields);
    Ref<DataControl> select = make_counted<DataControl>(nullptr, index.doc);
    Ref<DataControl> box = make_counted<DataControl>(nullptr, index.doc);
    Ref<DataControl> none = make_counted<DataControl>(nullptr, index.doc);
    ASSERT_TRUE(box->load_from_index(*index.table, index.entries[0]));
    ASSERT_TRUE(none->load_from_index(*index.table, index.entries[1]));
    ASSERT_TRUE(select->load_from_index(*index.table, index.entries[2]));
    std::string text;
    EXPECT_EQ(a.get(*select, ATOM_VALUE, text), SS_OK);
    EXPECT_EQ(text, "v");
    EXPECT_EQ(a.get(*select, ATOM_SELECTED_INDEX, text), SS_OK);
    EXPECT_EQ(text, "1");
    // recordset of an options-mode select, and selectedIndex of a
    // record-set-mode one: status 7.
    EXPECT_EQ(a.get(*select, ATOM_RECORDSET, text), SS_CANNOT_GET);
    ASSERT_TRUE(select->restore_state(SharedWString(u"I0;select * from forms")));
    EXPECT_TRUE(select->record_set_mode());
    EXPECT_EQ(a.get(*select, ATOM_SELECTED_INDEX, text), SS_CANNOT_GET);
    EXPECT_EQ(a.get(*select, ATOM_SOURCE, text), SS_OK);
    EXPECT_EQ(text, "select * from forms");
    EXPECT_EQ(a.set(*select, ATOM_SOURCE, u"select x"), SS_OK);
    // The source of a record-set select and its value are the same text, so setting the one
    // through a script shows in the other.
    EXPECT_EQ(narrow(select->value()), "select x");
    // State texts that do not parse are refused.
    for (const char16_t* bad : {u"", u"X1;a", u"N;a", u"N-1;a", u"N1a", u"I12"})
        EXPECT_FALSE(select->restore_state(SharedWString(bad))) << narrow(SharedWString(bad));
    // A check kind answers "checked".
    EXPECT_EQ(a.get(*box, ATOM_CHECKED, text), SS_OK);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(a.set(*box, ATOM_CHECKED, u"t", true), SS_OK);
    EXPECT_TRUE(box->checked());
    // A check kind has no value for scripts, although its entry holds the text "x".
    EXPECT_EQ(a.get(*box, ATOM_VALUE, text), SS_MEMBER_UNKNOWN);
    ASSERT_TRUE(box->restore_state(SharedWString(u"unchecked")));
    EXPECT_FALSE(box->checked());
    // Kind 8 has no members of its own; restore takes any text.
    EXPECT_EQ(a.get(*none, ATOM_VALUE, text), SS_MEMBER_UNKNOWN);
    EXPECT_TRUE(none->restore_state(SharedWString(u"anything")));
}

} // namespace form_controls_test
} // namespace quil
