// Forms: the controls that form elements make, submission into a link (the
// query, the silent field, masked fields, onsubmit), reset, the binding of
// controls that come and go with their page, the saved state of persistent
// forms across pages and damaged state blocks, and the form's script face.
#include "browser/forms.h"
#include "browser/tests/form_layout.h"
#include "browser/tests/frame_fixture.h"

#include "layout/element_source.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "layout/tools/page_renderer.h"
#include "markup/attribute_value.h"
#include "platform/gfx/surface.h"
#include "resources/string_table.h"
#include "script/script_engine.h"
#include "widgets/ui_resources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace forms_test {

SharedWString w(const std::u16string& s)
{
    return SharedWString(s.c_str(), uint32_t(s.size()));
}

// The program's own string table as the resource source.
using test::TableResources;

// A page whose scripts are a few fixed texts: "ok" gives "true", "no",
// "zero" and "empty" give "false", "0" and "\"\"", "broken" fails, and
// "form.submit()" / "form.reset()" call the form.
// The rows of a query: one row, "Row".
struct OneRowList : EntryList {
    EntryPosition previous(EntryPosition p) override
    {
        return EntryPosition::at_row(p.at_end ? 0 : -1);
    }
    EntryPosition next(EntryPosition p) override
    {
        return EntryPosition::at_row(p.at_start ? 0 : -2);
    }
    void key_text(EntryPosition p, SharedWString& out) override { display_text(p, out); }
    void display_text(EntryPosition p, SharedWString& out) override
    {
        out = p.has_row() ? SharedWString(u"Row") : SharedWString();
    }
    void entry_extra(EntryPosition, EntryExtra&) override { }
    int32_t icon(EntryPosition) override { return -1; }
    void short_id(EntryPosition, SharedWString& out) override { out = SharedWString(); }
    int32_t ordinal(EntryPosition p) override { return p.as_row(); }
    EntryPosition position_at(int32_t o) override { return EntryPosition::at_row(o == 0 ? 0 : -2); }
};

struct Page : FormPage {
    std::vector<std::u16string> opened;
    std::vector<std::u16string> scripts;
    int32_t drawing = 0;
    bool scripting = true;
    bool runs_scripts() const override { return scripting; }
    bool run_script(ScriptObject* self, const SharedWString& text, SharedWString& result) override
    {
        const std::u16string t = utf16_of(text);
        scripts.push_back(t);
        if (t == u"broken")
            return false;
        result = SharedWString(t == u"no" ? u"false"
                : t == u"zero"            ? u"0"
                : t == u"empty"           ? u"\"\""
                                          : u"true");
        return true;
    }
    void run_control_script(
        ElementScriptObject& control, int32_t, const SharedWString& text, const Point&) override
    {
        const std::u16string t = utf16_of(text);
        scripts.push_back(t);
        if (t == u"form.submit()")
            control.form()->script_submit();
        else if (t == u"form.reset()")
            control.form()->reset();
    }
    // Whether a link opens; one that does not is still recorded.
    bool opens = true;
    bool open_link(const SharedWString& text) override
    {
        opened.push_back(utf16_of(text));
        return opens;
    }
    std::vector<std::u16string> queries;
    int32_t run_select_query(const SharedWString& statement, Ref<EntryList>& out) override
    {
        queries.push_back(utf16_of(statement));
        out = make_counted<OneRowList>();
        return 0;
    }
    int32_t redrawn = 0;
    void control_changed(ElementScriptObject&) override { ++redrawn; }
    void begin_drawing() override { ++drawing; }
    void end_drawing() override { --drawing; }
};

// Markup read as a page lays it out: every FORM start makes or finds its
// form, every other start tag inside one asks the form for a control.
struct Markup {
    test::MemorySource source;
    HtmlContentDocument doc;
    std::vector<Ref<ElementScriptObject>> controls; // what the page's flow would hold

    explicit Markup(const std::u16string& markup)
        : source(u"<body>" + markup)
    {
        doc.attach(&source, 0);
        doc.seek(0, false);
    }

    void lay_out(FormRegistry& registry, int32_t source_id = 1)
    {
        EXPECT_TRUE(test::lay_out_forms(doc, registry, source_id, 10000, controls));
    }
};

// A page of forms laid out in a registry of its own.
struct Shown {
    Page page;
    FormRegistry registry;
    Markup markup;
    explicit Shown(const std::u16string& text, ScriptHeap* heap = nullptr)
        : markup(text)
    {
        registry.set_window_context(&page);
        registry.set_script_heap(heap);
        markup.lay_out(registry);
    }
};

// A control's state text, as the form keeps it.
std::u16string state(ElementScriptObject& control)
{
    SharedWString text;
    control.save_state(text);
    return utf16_of(text);
}

void set_state(ElementScriptObject& control, const char16_t* text)
{
    EXPECT_TRUE(control.restore_state(SharedWString(text)));
}

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override { set_resource_source(&resources); }
    void TearDown() override { set_resource_source(nullptr); }

    // Lays the markup out in a registry of its own and submits its first
    // form; the link the page opened, or "(none)".
    std::u16string submitted(const std::u16string& markup)
    {
        Shown shown(markup);
        Page& page = shown.page;
        FormRegistry& registry = shown.registry;
        EXPECT_GE(registry.form_count(), 1u);
        if (registry.form_count() == 0)
            return u"(no form)";
        EXPECT_TRUE(registry.form(0).submit());
        return page.opened.empty() ? u"(none)" : page.opened.back();
    }

    TableResources resources;
};

TEST_F(FormsTest, SubmissionBuildsTheLinkQuery)
{
    struct Case {
        const char* label;
        std::u16string markup;
        std::u16string link;
    };
    const Case cases[] = {
        {"one text field after a query",
            u"<form name=f action=\"result.htm?a=1\"><input name=q value=\"a b\"></form>",
            u"result.htm?a=1&q=a%20b"},
        {"no controls: the action unchanged", u"<form name=f action=\"result.htm?a=1\"></form>",
            u"result.htm?a=1"},
        {"a first pair starts the query",
            u"<form name=f action=r.htm><input name=x value=1><input name=y value=2></form>",
            u"r.htm?x=1&y=2"},
        {"names and values are percent-encoded",
            u"<form name=f action=r.htm><input name=\"a&b\" value=\"1=2?\"></form>",
            u"r.htm?a%26b=1%3D2%3F"},
        {"check boxes: only checked ones, with their value or on",
            u"<form name=f action=r.htm><input type=checkbox name=a value=x><input type=checkbox "
            u"name=b value=y checked><input type=radio name=c checked></form>",
            u"r.htm?b=y&c=on"},
        {"buttons are not submitted",
            u"<form name=f action=r.htm><input type=submit name=s value=Go><input type=reset "
            u"name=r><input type=button name=b value=B></form>",
            u"r.htm"},
        {"the silent field with yes is left out",
            u"<form name=f action=r.htm><input type=hidden name=qstrdr_silent value=yes><input "
            u"name=q value=1></form>",
            u"r.htm?q=1"},
        {"the silent field with another value stays",
            u"<form name=f action=r.htm><input type=hidden name=qstrdr_silent value=no></form>",
            u"r.htm?qstrdr_silent=no"},
        {"a password goes with the others",
            u"<form name=f action=login.htm><input name=user value=ann><input type=password "
            u"name=pw value=secret><input name=keep value=1></form>",
            u"login.htm?user=ann&pw=secret&keep=1"},
        {"a disabled text field is not submitted",
            u"<form name=f action=r.htm><input name=a value=1 disabled><input name=b "
            u"value=2></form>",
            u"r.htm?b=2"},
        {"a list gives its selected value",
            u"<form name=f action=r.htm><select name=s><option value=1>One<option selected>Two "
            u"words</select></form>",
            u"r.htm?s=Two%20words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(submitted(c.markup), c.link);
    }
}

TEST_F(FormsTest, OnSubmitScriptDecidesAndOnlyASentFormIsReset)
{
    struct Case {
        const char* label;
        std::u16string onsubmit;
        bool link_opens;
        bool asks; // the page is asked to open the link
        std::u16string value; // of the text field afterwards
    };
    const Case cases[] = {
        {"a script that allows it", u"ok", true, true, u"start"},
        {"false cancels", u"no", true, false, u"typed"},
        {"0 cancels", u"zero", true, false, u"typed"},
        {"an empty text cancels", u"empty", true, false, u"typed"},
        {"a failing script cancels", u"broken", true, false, u"typed"},
        {"a link that does not open", u"ok", false, true, u"typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shown shown(u"<form name=f action=r.htm onsubmit=" + c.onsubmit
            + u"><input name=q value=start><input type=submit></form>");
        Page& page = shown.page;
        page.opens = c.link_opens;
        Markup& m = shown.markup;
        ASSERT_EQ(m.controls.size(), 2u);
        set_state(*m.controls[0], u"typed");
        // The submit button's click runs "form.submit()".
        m.controls[1]->fire_event(EVENT_CLICK, Point {});
        EXPECT_EQ(page.scripts.front(), u"form.submit()");
        EXPECT_EQ(page.opened.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(page.opened[0], u"r.htm?q=typed");
        }
        // A cancelled or unopened submission keeps what the reader typed.
        EXPECT_EQ(state(*m.controls[0]), c.value);
        EXPECT_EQ(shown.registry.form(0).is_unchanged(), c.value == u"start");
    }
}

TEST_F(FormsTest, ResetReturnsToTheMarkupValuesUnlessOnResetCancels)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "onreset returns false" : "onreset allows");
        Shown shown(std::u16string(u"<form name=f action=r.htm onreset=") + (cancel ? u"no" : u"ok")
            + u"><input name=q value=one><input type=checkbox name=c checked><select "
              u"name=s><option>a<option>b</select></form>");
        Page& page = shown.page;
        FormRegistry& registry = shown.registry;
        Markup& m = shown.markup;
        ASSERT_EQ(m.controls.size(), 3u);
        PageForm& form = registry.form(0);
        EXPECT_TRUE(form.is_unchanged());
        set_state(*m.controls[0], u"two");
        set_state(*m.controls[1], u"unchecked");
        set_state(*m.controls[2], u"b");
        EXPECT_FALSE(form.is_unchanged());
        form.reset();
        EXPECT_EQ(page.scripts, std::vector<std::u16string> {cancel ? u"no" : u"ok"});
        EXPECT_EQ(form.is_unchanged(), !cancel);
        EXPECT_EQ(state(*m.controls[0]), cancel ? u"two" : u"one");
        EXPECT_EQ(page.drawing, 0);
    }
}

TEST_F(FormsTest, ElementsMakeTheirControls)
{
    Shown shown(
        u"<form name=f action=r.htm>"
        u"<input type=submit><input type=reset><input type=button><input type=submit value=Go>"
        u"<input type=image name=i><input type=file name=f><input type=bogus name=b>"
        u"<textarea name=t><input name=inside></textarea><label>L</label>"
        u"<input name=plain size=7 maxlength=3 value=abcdef>"
        u"<select name=none><option>x</option><option value=v2>y</option></select>"
        u"<select name=two><option selected>p<option>q<option selected>r</select>"
        u"<select name=blank><option value=z></option></select>"
        u"</form>");
    Markup& m = shown.markup;
    ASSERT_EQ(m.controls.size(), 8u);

    auto* submit = static_cast<PushButton*>(m.controls[0].get());
    auto* reset = static_cast<PushButton*>(m.controls[1].get());
    auto* button = static_cast<PushButton*>(m.controls[2].get());
    auto* go = static_cast<PushButton*>(m.controls[3].get());
    EXPECT_EQ(utf16_of(submit->label()), u"Submit");
    EXPECT_EQ(utf16_of(reset->label()), u"Reset");
    EXPECT_EQ(utf16_of(button->label()), u"");
    EXPECT_EQ(utf16_of(go->label()), u"Go");
    EXPECT_EQ(utf16_of(submit->event_script(EVENT_CLICK)), u"form.submit()");
    EXPECT_EQ(utf16_of(reset->event_script(EVENT_CLICK)), u"form.reset()");

    // IMAGE, FILE, an unknown TYPE and TEXTAREA (with what it holds) make
    // nothing; the text field is cut to its MAXLENGTH.
    auto* plain = static_cast<TextField*>(m.controls[4].get());
    EXPECT_EQ(utf16_of(shown.registry.form(0).entry_of(*plain)->name), u"plain");
    EXPECT_EQ(plain->size(), 7);
    EXPECT_EQ(plain->max_length(), 3);
    EXPECT_EQ(utf16_of(plain->text()), u"abc");

    struct ListCase {
        uint32_t control;
        int32_t selected;
        std::vector<std::u16string> labels, values;
    };
    const ListCase lists[] = {
        {5, 0, {u"x", u"y"}, {u"x", u"v2"}}, // none SELECTED: the first
        {6, 2, {u"p", u"q", u"r"}, {u"p", u"q", u"r"}}, // two SELECTED: the later
        {7, 0, {u" "}, {u"z"}}, // an empty label is a space
    };
    for (const ListCase& c : lists) {
        SCOPED_TRACE(c.control);
        auto* list = static_cast<RecordSetSelect*>(m.controls[c.control].get());
        EXPECT_EQ(list->selected(), c.selected);
        ASSERT_EQ(list->option_count(), c.labels.size());
        for (uint32_t i = 0; i < list->option_count(); ++i) {
            EXPECT_EQ(utf16_of(list->option(i).text), c.labels[i]);
            EXPECT_EQ(utf16_of(list->option(i).value), c.values[i]);
        }
    }
}

TEST_F(FormsTest, ControlsComeAndGoWithTheirPage)
{
    Page page;
    FormRegistry registry;
    registry.set_window_context(&page);
    Markup first(u"<form name=f action=r.htm><input name=q value=start><input name=p></form>");
    first.lay_out(registry);
    ASSERT_EQ(first.controls.size(), 2u);
    PageForm& form = registry.form(0);
    set_state(*first.controls[0], u"typed");

    // The same page laid out again gets the same controls back.
    Markup again(u"<form name=f action=r.htm><input name=q value=start><input name=p></form>");
    again.lay_out(registry);
    ASSERT_EQ(again.controls.size(), 2u);
    EXPECT_EQ(again.controls[0].get(), first.controls[0].get());
    again.controls.clear();

    // The page goes: the form keeps the typed value and still submits it
    // (the fields are on a page no longer shown).
    first.controls.clear();
    ASSERT_EQ(form.entry_count(), 2u);
    EXPECT_EQ(form.entry(0).control, nullptr);
    EXPECT_EQ(utf16_of(form.entry(0).current), u"typed");
    EXPECT_TRUE(form.submit());
    EXPECT_EQ(page.opened.back(), u"r.htm?q=typed&p=");

    // A new control for the field shows the kept value and resets to its
    // own.
    Markup back(u"<form name=f action=r.htm><input name=q value=start><input name=p></form>");
    back.lay_out(registry);
    ASSERT_EQ(back.controls.size(), 2u);
    EXPECT_EQ(state(*back.controls[0]), u"typed");
    form.reset();
    EXPECT_EQ(state(*back.controls[0]), u"start");
}

// A persistent form's state as the frame stores it with a page.
struct StoredPage {
    ByteStream block;
    bool saved = false;
};

TEST_F(FormsTest, PersistentFormsKeepTheirChangedValuesAcrossPages)
{
    const std::u16string markup
        = u"<form name=f action=r.htm qst:persistent=yes><input name=q value=start>"
          u"<input type=password name=pw><input type=checkbox name=c></form>"
          u"<form name=g action=r.htm><input name=q value=other></form>";
    Page page;
    StoredPage stored;
    {
        FormRegistry registry;
        registry.set_window_context(&page);
        Markup m(markup);
        m.lay_out(registry);
        ASSERT_EQ(m.controls.size(), 4u);
        set_state(*m.controls[0], u"typed");
        set_state(*m.controls[1], u"secret");
        set_state(*m.controls[2], u"checked");
        set_state(*m.controls[3], u"changed, not persistent");
        stored.saved = registry.save_states(stored.block, true);
        EXPECT_EQ(registry.form_count(), 0u);
    }
    ASSERT_TRUE(stored.saved);
    // Nothing of the masked field is in the block.
    std::u16string bytes;
    for (uint32_t i = 0; i < stored.block.length(); ++i)
        bytes += char16_t(*stored.block.bytes().at(i));
    EXPECT_EQ(bytes.find(u"secret"), std::u16string::npos);
    EXPECT_EQ(bytes.find(u"not persistent"), std::u16string::npos);
    EXPECT_NE(bytes.find(u"typed"), std::u16string::npos);

    // The page shown again: the kept state goes to the form of its name.
    FormRegistry registry;
    registry.set_window_context(&page);
    stored.block.set_cursor(0);
    ASSERT_TRUE(registry.load_states(stored.block));
    EXPECT_EQ(registry.saved_state_count(), 1u);
    Markup m(markup);
    m.lay_out(registry);
    EXPECT_EQ(registry.saved_state_count(), 0u);
    ASSERT_EQ(m.controls.size(), 4u);
    EXPECT_EQ(state(*m.controls[0]), u"typed");
    EXPECT_EQ(state(*m.controls[1]), u"");
    EXPECT_TRUE(static_cast<CheckBoxControl*>(m.controls[2].get())->checked());
    EXPECT_EQ(state(*m.controls[3]), u"other");
    // Reset still returns to the markup's values.
    registry.form(0).reset();
    EXPECT_EQ(state(*m.controls[0]), u"start");
    EXPECT_FALSE(static_cast<CheckBoxControl*>(m.controls[2].get())->checked());
}

// The combined block of one persistent form "f" whose field q was changed
// to "typed"; empty when saving failed.
ByteStream one_saved_state()
{
    Shown shown(u"<form name=f qst:persistent=yes><input name=q value=a></form>");
    FormRegistry& registry = shown.registry;
    Markup& m = shown.markup;
    ByteStream block;
    if (m.controls.size() != 1)
        return block;
    m.controls[0]->restore_state(SharedWString(u"typed"));
    if (!registry.save_states(block, true))
        block.clear();
    return block;
}

TEST_F(FormsTest, SavedStatesWithoutTheirFormAreKeptAndUnchangedFormsWriteNone)
{
    Page page;
    ByteStream block = one_saved_state();
    ASSERT_GT(block.length(), 0u);
    // A page with another, unchanged persistent form: f's state is written
    // again, g writes none.
    FormRegistry registry;
    registry.set_window_context(&page);
    block.set_cursor(0);
    ASSERT_TRUE(registry.load_states(block));
    Markup m(u"<form name=g qst:persistent=yes><input name=q value=b></form>");
    m.lay_out(registry);
    ByteStream again;
    ASSERT_TRUE(registry.save_states(again, false));
    ASSERT_EQ(again.length(), block.length());
    for (uint32_t i = 0; i < block.length(); ++i)
        EXPECT_EQ(*again.bytes().at(i), *block.bytes().at(i)) << i;

    // Without any form there is nothing to save.
    FormRegistry empty;
    ByteStream none;
    EXPECT_FALSE(empty.save_states(none, true));
}

TEST_F(FormsTest, DamagedStateBlocksLeaveNoKeptStates)
{
    // A good block of one state to damage.
    ByteStream good = one_saved_state();
    ASSERT_GT(good.length(), 0u);
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < good.length(); ++i)
        bytes.push_back(*good.bytes().at(i));

    struct Case {
        const char* label;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 4);
    std::vector<uint8_t> huge_count = bytes;
    huge_count[0] = 0x7F;
    std::vector<uint8_t> two_states = bytes;
    two_states[3] = 2;
    std::vector<uint8_t> long_state = bytes;
    long_state[4] = 0xFF;
    std::vector<uint8_t> no_name = {0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0, 0, 0};
    const Case cases[] = {
        {"empty", {}},
        {"a count alone, cut short", {0, 0, 1}},
        {"the last state cut short", truncated},
        {"a count far beyond the bytes", huge_count},
        {"a second state missing", two_states},
        {"a state longer than the block", long_state},
        {"a state whose name does not read", no_name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FormRegistry registry;
        ByteStream in;
        // A state kept from before is dropped too.
        ByteStream before;
        for (uint8_t b : bytes)
            before.write_u8(b);
        ASSERT_TRUE(registry.load_states(before));
        ASSERT_EQ(registry.saved_state_count(), 1u);
        for (uint8_t b : c.data)
            in.write_u8(b);
        EXPECT_FALSE(registry.load_states(in));
        EXPECT_EQ(registry.saved_state_count(), 0u);
    }
}

TEST_F(FormsTest, DroppingFormsOfASourceKeepsPersistentOnes)
{
    Page page;
    FormRegistry registry;
    registry.set_window_context(&page);
    Markup one(
        u"<form name=a><input name=x></form><form name=b qst:persistent=yes><input name=y></form>");
    one.lay_out(registry, 3);
    Markup two(u"<form name=c><input name=z></form>");
    two.lay_out(registry, 4);
    ASSERT_EQ(registry.form_count(), 3u);
    registry.drop_forms(3);
    ASSERT_EQ(registry.form_count(), 2u);
    EXPECT_EQ(utf16_of(registry.form(0).name()), u"b");
    EXPECT_EQ(registry.form(0).page_widget(), nullptr);
    EXPECT_EQ(utf16_of(registry.form(1).name()), u"c");
    // The controls of dropped forms are let go, not ended.
    EXPECT_EQ(one.controls[0]->form(), nullptr);
    EXPECT_NE(one.controls[1]->form(), nullptr);
    registry.drop_forms(0);
    EXPECT_EQ(registry.form_count(), 0u);
    EXPECT_EQ(one.controls[1]->form(), nullptr);
}

TEST_F(FormsTest, ScriptFace)
{
    Shown shown(u"<form name=f action=r.htm><input name=q value=v></form>");
    Page& page = shown.page;
    FormRegistry& registry = shown.registry;
    PageForm& form = registry.form(0);
    ScriptHeap heap;
    ScriptRunStack stack(heap);

    struct Case {
        const char* label;
        MemberName name;
        bool create;
        int32_t status;
    };
    const Case cases[] = {
        {"name", MemberName::from_atom(279), false, SS_OK},
        {"reset", MemberName::from_atom(77), false, SS_OK},
        {"submit", MemberName::from_atom(78), false, SS_OK},
        {"a field", MemberName::from_text(ScriptText(u"q")), false, SS_OK},
        {"unknown", MemberName::from_text(ScriptText(u"nothing")), false, SS_MEMBER_UNKNOWN},
        {"unknown, to be made", MemberName::from_text(ScriptText(u"nothing")), true, SS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptStatus st;
        MemberRef ref;
        form.resolve_member(st, c.name, ref, c.create);
        EXPECT_EQ(st.code(), c.status);
    }

    ScriptStatus st;
    MemberRef ref;
    ScriptValue result = -1;
    form.resolve_member(st, MemberName::from_atom(78), ref, false);
    form.call_method(st, ref, 1, stack, result);
    EXPECT_EQ(st.code(), SS_BAD_PARAM_COUNT);
    EXPECT_TRUE(page.opened.empty());
    form.call_method(st, ref, 0, stack, result);
    EXPECT_EQ(st.code(), SS_OK);
    EXPECT_EQ(page.opened, std::vector<std::u16string> {u"r.htm?q=v"});
    form.resolve_member(st, MemberName::from_atom(279), ref, false);
    form.call_method(st, ref, 0, stack, result);
    EXPECT_EQ(st.code(), SS_INVALID_TYPE);

    // The registry answers forms by name.
    registry.resolve_member(st, MemberName::from_text(ScriptText(u"f")), ref, false);
    EXPECT_EQ(st.code(), SS_OK);
    EXPECT_EQ(ref.object, &form);
    registry.resolve_member(st, MemberName::from_text(ScriptText(u"g")), ref, false);
    EXPECT_EQ(st.code(), SS_MEMBER_UNKNOWN);
}

TEST_F(FormsTest, ControlsAnswerScripts)
{
    ScriptHeap heap;
    Shown shown(
        u"<form name=f action=r.htm><input name=q value=v><input type=checkbox name=c checked>"
        u"<select name=s><option>a<option>b</select></form>",
        &heap);
    Page& page = shown.page;
    FormRegistry& registry = shown.registry;
    Markup& m = shown.markup;
    ASSERT_EQ(m.controls.size(), 3u);
    PageForm& form = registry.form(0);

    // Through the form, a field's name gives its control.
    ScriptStatus st;
    MemberRef ref;
    form.resolve_member(st, MemberName::from_text(ScriptText(u"q")), ref, false);
    ASSERT_EQ(st.code(), SS_OK);
    EXPECT_EQ(ref.object, static_cast<ScriptObject*>(m.controls[0].get()));

    struct Case {
        const char* label;
        uint32_t control;
        int32_t atom;
        int32_t status;
        std::u16string text; // the value read, as text
    };
    const Case cases[] = {
        {"a field's value", 0, 278, SS_OK, u"v"},
        {"hasFocus of a control without focus", 0, 257, SS_OK, u"false"},
        {"its name is no member", 0, 279, SS_MEMBER_UNKNOWN, u""},
        {"a check box's checked state", 1, 277, SS_OK, u"true"},
        {"a list's selected index", 2, 282, SS_OK, u"0"},
        {"checked of a text field", 0, 277, SS_MEMBER_UNKNOWN, u""},
        {"selectedIndex of a check box", 1, 282, SS_MEMBER_UNKNOWN, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ElementScriptObject& control = *m.controls[c.control];
        MemberRef member;
        control.resolve_member(st, MemberName::from_atom(c.atom), member, false);
        EXPECT_EQ(st.code(), c.status);
        if (!st.ok())
            continue;
        ScriptValue out = -1;
        control.get_value(st, member, heap, out, 0);
        ASSERT_EQ(st.code(), SS_OK);
        ScriptText text;
        ASSERT_EQ(heap.to_text(out, text), SS_OK);
        EXPECT_EQ(utf16_of(text), c.text);
        heap.release(out);
    }

    // The control's member "form" is the form object itself; a value set
    // by a script is the one the form submits.
    ElementScriptObject& field = *m.controls[0];
    MemberRef member;
    field.resolve_member(st, MemberName::from_atom(283), member, false);
    ASSERT_EQ(st.code(), SS_OK);
    EXPECT_EQ(member.object, static_cast<ScriptObject*>(&form));
    EXPECT_TRUE(member.designates_object());
    field.resolve_member(st, MemberName::from_atom(278), member, false);
    ScriptValue typed = -1;
    ASSERT_EQ(heap.new_string(ScriptText(u"x y"), typed), SS_OK);
    field.set_value(st, member, heap, typed);
    EXPECT_EQ(st.code(), SS_OK);
    heap.release(typed);
    ASSERT_TRUE(form.submit());
    EXPECT_EQ(page.opened.back(), u"r.htm?q=x%20y&c=on&s=a");
}

// A book index with one form "order" (entry 1, keyed by its name, reached
// from the offset key "40" at entry 2) and its hidden field "order.code".
struct BookIndex : FormIndex {
    std::vector<std::string>* asked;
    explicit BookIndex(std::vector<std::string>* log)
        : asked(log)
    {
    }
    bool find_key(const SharedWString& key, int32_t& position) override
    {
        const std::u16string k = utf16_of(key);
        asked->push_back("key " + std::string(k.begin(), k.end()));
        position = k == u"order" ? 1 : k == u"40" ? 2 : k == u"order.code" ? 3 : -1;
        return position != -1;
    }
    bool read_form(int32_t position, bool follow, FormIndexForm& out) override
    {
        asked->push_back(std::string("form ") + char('0' + position) + (follow ? " follow" : ""));
        // The offset's entry leads to its form only when followed.
        if (position == 2 && follow)
            position = 1;
        if (position != 1)
            return false;
        out.name = SharedWString(u"order");
        out.range[0] = 30;
        out.range[1] = 60;
        out.action = SharedWString(u"buy.htm");
        return true;
    }
    Ref<DataControl> read_field(int32_t position) override
    {
        if (position != 3)
            return nullptr;
        Ref<DataControl> field = make_counted<DataControl>();
        field->set_hidden_value(SharedWString(u"A7"));
        field->set_index_position(900);
        return field;
    }
};

std::unique_ptr<FormIndex> no_index(PageDocument&)
{
    return nullptr;
}

TEST_F(FormsTest, FormsAndHiddenFieldsOfTheBooksIndex)
{
    Page page;
    std::vector<std::string> asked;
    FormRegistry registry;
    registry.set_window_context(&page);
    registry.set_index_maker(no_index);
    registry.set_document(nullptr);
    EXPECT_EQ(registry.find_form_at_offset(40, 1), nullptr); // no index: no form

    // With the index (as the document's index of forms gives it).
    static std::vector<std::string>* log = nullptr;
    log = &asked;
    registry.set_index_maker([](PageDocument&) -> std::unique_ptr<FormIndex> {
        return std::make_unique<BookIndex>(log);
    });
    Ref<PageDocument> document = make_counted<PageDocument>();
    registry.set_document(document.get());
    ASSERT_NE(registry.index(), nullptr);

    PageForm* form = registry.find_form_at_offset(40, 1);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(utf16_of(form->name()), u"order");
    EXPECT_EQ(utf16_of(form->action()), u"buy.htm");
    EXPECT_EQ(asked, (std::vector<std::string> {"key 40", "form 2 follow"}));
    // Offsets inside the form's range find it without the index.
    asked.clear();
    EXPECT_EQ(registry.find_form_at_offset(45, 1), form);
    EXPECT_TRUE(asked.empty());

    // A field the form has no control for comes from the index when the
    // form is submitted; the index's own element position is used.
    SharedWString code(u"code");
    ASSERT_TRUE(registry.hidden_field_from_index(*form, code, -1));
    ASSERT_EQ(form->entry_count(), 1u);
    EXPECT_EQ(form->entry(0).index, 900);
    EXPECT_EQ(form->entry(0).owned, 1);
    EXPECT_TRUE(form->submit());
    EXPECT_EQ(page.opened.back(), u"buy.htm?code=A7");

    // A markup hidden field that goes is replaced from the index.
    Ref<DataControl> hidden = make_counted<DataControl>();
    hidden->set_hidden_value(code);
    ASSERT_TRUE(form->bind_control(*hidden, code, 900, false));
    hidden->restore_state(SharedWString(u"B8"));
    hidden = nullptr; // the page goes
    ASSERT_EQ(form->entry(0).control, nullptr);
    EXPECT_TRUE(form->submit());
    // The replacement keeps the value the going field had.
    ASSERT_NE(form->entry(0).control, nullptr);
    EXPECT_EQ(state(*form->entry(0).control), u"B8");
    EXPECT_EQ(page.opened.back(), u"buy.htm?code=B8");

    // Scripts name the index's forms by their keys.
    registry.drop_forms(0);
    registry.set_document(document.get());
    ScriptStatus st;
    MemberRef ref;
    registry.resolve_member(st, MemberName::from_text(ScriptText(u"order")), ref, false);
    EXPECT_EQ(st.code(), SS_OK);
    ASSERT_EQ(registry.form_count(), 1u);
    EXPECT_EQ(ref.object, static_cast<ScriptObject*>(&registry.form(0)));
}

TEST_F(FormsTest, ControlsGiveThePageTheirScripts)
{
    Shown shown(u"<form name=f><input name=a onload=\"started()\" onchange=\"changed()\">"
                u"<input name=b></form>");
    Markup& m = shown.markup;
    ASSERT_EQ(m.controls.size(), 2u);
    FormPageScripts scripts;
    struct Case {
        const char* label;
        uint32_t control;
        int32_t event;
        bool has;
        std::u16string code;
    };
    const Case cases[] = {
        {"the load script", 0, EVENT_LOAD, true, u"started()"},
        {"the change script", 0, EVENT_CHANGE, true, u"changed()"},
        {"no click script", 0, EVENT_CLICK, false, u""},
        {"a control without scripts", 1, EVENT_LOAD, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptObject* object = m.controls[c.control]->script_object();
        ASSERT_EQ(object, static_cast<ScriptObject*>(m.controls[c.control].get()));
        ScriptText code;
        EXPECT_EQ(scripts.page_script(*object, c.event, code), c.has);
        EXPECT_EQ(utf16_of(code), c.code);
    }
    // Objects that are no form controls run nothing.
    FormRegistry other;
    ScriptText code;
    EXPECT_FALSE(scripts.page_script(other, EVENT_LOAD, code));
}

TEST_F(FormsTest, ButtonsWorkWithoutAScriptContext)
{
    struct Case {
        const char* label;
        uint32_t button;
        std::vector<std::u16string> opened;
        std::u16string value; // of the text field afterwards
    };
    const Case cases[] = {
        {"submit: the form submits, then resets", 1, {u"r.htm?q=typed"}, u"start"},
        {"reset: the form resets", 2, {}, u"start"},
        {"a plain button does nothing", 3, {}, u"typed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Page page;
        page.scripting = false;
        FormRegistry registry;
        registry.set_window_context(&page);
        Markup m(u"<form name=f action=r.htm><input name=q value=start><input type=submit>"
                 u"<input type=reset><input type=button onclick=\"go()\"></form>");
        m.lay_out(registry);
        ASSERT_EQ(m.controls.size(), 4u);
        set_state(*m.controls[0], u"typed");
        m.controls[c.button]->fire_event(EVENT_CLICK, Point {});
        EXPECT_TRUE(page.scripts.empty());
        EXPECT_EQ(page.opened, c.opened);
        EXPECT_EQ(state(*m.controls[0]), c.value);
    }
}

TEST_F(FormsTest, ListsWithoutOptionsAreFilledByTheirQuery)
{
    struct Case {
        const char* label;
        std::u16string select;
        std::vector<std::u16string> queries;
        uint32_t options;
    };
    const Case cases[] = {
        {"an empty element", u"<select name=s src=\"sql:select a from t\"/>", {u"select a from t"},
            1},
        {"no options before the end tag", u"<select name=s src=\"sql:select b\"> </select>",
            {u"select b"}, 1},
        {"options of its own", u"<select name=s src=\"sql:select c\"><option>x</select>", {}, 1},
        {"another source", u"<select name=s src=\"list.htm\"></select>", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shown shown(u"<form name=f>" + c.select + u"</form>");
        ASSERT_EQ(shown.markup.controls.size(), 1u);
        EXPECT_EQ(shown.page.queries, c.queries);
        auto* list = static_cast<RecordSetSelect*>(shown.markup.controls[0].get());
        // A query's rows are a record set, the markup's its options.
        EXPECT_EQ(list->option_list().record_set_mode(), !c.queries.empty());
        uint32_t rows = 0;
        EntryList& source = *list->option_list().source();
        for (EntryPosition p = source.next(EntryPosition::at_row(-1)); p.has_row();
             p = source.next(p))
            ++rows;
        EXPECT_EQ(rows, c.options);
    }
}

// The frame a control is activated in; controls open nothing here.
struct NoFrame : ObjectFrame {
    bool open_link(const SharedWString&, bool) override { return false; }
};

TEST_F(FormsTest, ClicksTurnCheckBoxesAndRadioButtons)
{
    Shown shown(u"<form name=f action=r.htm>"
                u"<input type=checkbox name=c onchange=changed>"
                u"<input type=radio name=r value=1 checked><input type=radio name=r value=2>"
                u"<input type=radio name=other value=x checked>"
                u"<input type=checkbox name=d disabled></form>");
    std::vector<Ref<ElementScriptObject>>& c = shown.markup.controls;
    ASSERT_EQ(c.size(), 5u);
    NoFrame frame;
    auto checked = [&](uint32_t i) { return static_cast<CheckBoxControl*>(c[i].get())->checked(); };

    c[0]->activate(frame, Point {});
    EXPECT_TRUE(checked(0));
    EXPECT_EQ(shown.page.scripts, std::vector<std::u16string> {u"changed"});
    c[0]->activate(frame, Point {});
    EXPECT_FALSE(checked(0));

    // A radio button checks itself and unchecks the others of its name only.
    c[2]->activate(frame, Point {});
    EXPECT_FALSE(checked(1));
    EXPECT_TRUE(checked(2));
    EXPECT_TRUE(checked(3));
    // Clicking a checked radio button leaves it checked.
    c[2]->activate(frame, Point {});
    EXPECT_TRUE(checked(2));
    EXPECT_GT(shown.page.redrawn, 0);

    // A disabled check box does not turn.
    c[4]->activate(frame, Point {});
    EXPECT_FALSE(checked(4));

    ASSERT_TRUE(shown.registry.form(0).submit());
    EXPECT_EQ(shown.page.opened.back(), u"r.htm?r=2&other=x");
}

// ---- forms on a laid-out page ----

constexpr int32_t W = 320, H = 240;

// A laid-out page's item host: its forms are those of a registry.
struct FormsHost : EmbeddedItemHost, FormPage {
    FormRegistry forms;
    std::vector<std::u16string> opened;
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
    // Whether a link opens; one that does not is still recorded.
    bool opens = true;
    bool open_link(const SharedWString& text) override
    {
        opened.push_back(utf16_of(text));
        return opens;
    }
};

// Dark pixels in a band of rows: where the page drew something.
uint32_t dark_pixels(const platform::Surface& s, int32_t top, int32_t bottom)
{
    uint32_t n = 0;
    for (int32_t y = top; y < bottom && y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            if ((s.pixel(x, y) & 0xFF) < 0x80)
                ++n;
    return n;
}

TEST_F(FormsTest, TheLaidOutFormSubmitsWhatThePageHolds)
{
    test::MemorySource source(
        u"<html><body><p>Search the book:</p>"
        u"<form name=search action=\"result.htm?a=1\" method=post "
        u"qst:persistent=yes><p><input name=q value=\"a b\" size=12> "
        u"<input type=password name=pw value=secret> "
        u"<input type=submit></p></form><p>After the form.</p></body></html>");
    FormsHost host;
    PageRenderer renderer {W, H, false};
    renderer.set_item_host(&host);
    std::string error;
    ASSERT_TRUE(renderer.open(source, nullptr, error)) << error;
    ASSERT_TRUE(renderer.draw_current());

    // The form was made from its element: name, action, method, flag.
    ASSERT_EQ(host.forms.form_count(), 1u);
    PageForm& form = host.forms.form(0);
    EXPECT_EQ(utf16_of(form.name()), u"search");
    EXPECT_EQ(utf16_of(form.action()), u"result.htm?a=1");
    EXPECT_EQ(form.method(), FORM_METHOD_POST);
    EXPECT_TRUE(form.is_persistent());
    ASSERT_EQ(form.entry_count(), 3u);
    EXPECT_EQ(utf16_of(form.entry(0).name), u"q");
    ASSERT_NE(form.entry(0).control, nullptr);
    EXPECT_TRUE(form.entry(1).masked);

    // The controls are on the page: the line that holds them is drawn.
    const platform::Surface* page = renderer.surface();
    ASSERT_NE(page, nullptr);
    EXPECT_GT(dark_pixels(*page, 0, H), 0u);
    // The submit button shows the interface's face colour.
    uint32_t face = 0;
    for (int32_t y = 0; y < page->height(); ++y)
        for (int32_t x = 0; x < page->width(); ++x)
            face += (page->pixel(x, y) & 0xFFFFFF) == 0xC0C0C0;
    EXPECT_GT(face, 100u);

    EXPECT_TRUE(form.submit());
    ASSERT_EQ(host.opened.size(), 1u);
    // The password goes with the submission (never into saved state).
    EXPECT_EQ(host.opened[0], u"result.htm?a=1&q=a%20b&pw=secret");
}

} // namespace forms_test
} // namespace quil
