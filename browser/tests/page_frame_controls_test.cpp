// The controls of a book's form in a real browser frame with its script
// context: clicks through the window's widget tree focus a text field, keys
// type into it (up to its MAXLENGTH) and select, check boxes and radio
// buttons turn, a button's script reads and sets fields by the names of its
// scope, Submit runs "form.submit()"; a script that keeps a field reads it
// after the page is laid out again.
#include "browser/tests/script_frame_fixture.h"

#include "database/book_index_tables.h"
#include "resources/string_table.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "widgets/drawing_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quil::script_test {
namespace {

std::string form_book()
{
    return "<html><body><form name=order action=\"result.htm\"><p>"
           "<input name=q value=ab size=8 maxlength=6> <input type=password name=pw> "
           "<input type=checkbox name=c value=yes> <input type=radio name=r value=1 checked> "
           "<input type=radio name=r value=2></p><p><input type=button name=b value=Copy "
           "onclick=\"copied = form.q.value; form.pw.value = 'set'; checked = form.c.checked;\">"
           " <input type=submit></p></form><p>After the form.</p></body></html>";
}

class PageControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_resource_source(&resources);
        path = folder.write_book("order.prc", form_book());
        ASSERT_TRUE(frame().open_link(wide(path), true));
        frame().repaint_area();
        platform::pump_messages();
        order = frame().page_forms().find_form(wide("order"));
        ASSERT_NE(order, nullptr);
    }
    void TearDown() override { set_resource_source(nullptr); }

    BrowserFrame& frame() { return session.frame(); }
    DrawingContext& root() { return session.surface.root_widget(); }
    ElementScriptObject* control(const char* name, int nth = 0)
    {
        for (uint32_t i = 0; i < order->entry_count(); ++i)
            if (narrow(order->entry(i).name) == name && nth-- == 0)
                return order->entry(i).control;
        return nullptr;
    }
    // A click at the middle of a control, through the window's tree.
    void click(ElementScriptObject& c)
    {
        const Rect& r = c.rectangle();
        const Point at = frame().page_view().map_to(
            {r.x + r.width / 2, r.y + r.height / 2}, true, false, nullptr, true);
        root().pointer_down(at);
        root().pointer_up(at);
    }
    bool key(uint32_t code, char16_t c = 0) { return root().key(KeyEvent {code, c}); }
    void type(const char* text)
    {
        for (const char* p = text; *p; ++p)
            key(KEY_CHAR, char16_t(*p));
    }
    bool run(const std::string& code)
    {
        return frame().run_element_script(nullptr, wide(code), {});
    }
    std::string member(const char16_t* name)
    {
        return member_text(frame().script_object(), session.heap, name);
    }

    test::TableResources resources;
    test::BookFolder folder;
    ScriptSession session;
    std::string path;
    PageForm* order = nullptr;
};

TEST_F(PageControls, TypingClickingAndSubmittingInTheFramesPage)
{
    auto* q = dynamic_cast<TextField*>(control("q"));
    auto* box = dynamic_cast<CheckBoxControl*>(control("c"));
    auto* first = dynamic_cast<CheckBoxControl*>(control("r", 0));
    auto* second = dynamic_cast<CheckBoxControl*>(control("r", 1));
    auto* copy = dynamic_cast<PushButton*>(control("b"));
    ASSERT_TRUE(q && box && first && second && copy);
    ASSERT_GT(q->rectangle().width, 0) << "the field was laid out";

    // A click gives the field the keyboard; keys type into it, to its
    // MAXLENGTH of 6.
    click(*q);
    EXPECT_TRUE(q->shown());
    EXPECT_TRUE(q->is_focused());
    // End with the caret at the end already stays in the field (the
    // page does not turn to its last page).
    key(KEY_END);
    key(KEY_END);
    type("cdefgh");
    EXPECT_EQ(narrow(q->text()), "abcdef");
    // Shift+Left twice selects two characters; a character replaces them.
    key(KEY_SHIFT | KEY_LEFT);
    key(KEY_SHIFT | KEY_LEFT);
    EXPECT_EQ(q->selection_length(), -2);
    type("x");
    EXPECT_EQ(narrow(q->text()), "abcdx");
    // Tab goes on to the password; the field left shows neither caret nor
    // selection: its pixels are those it draws anew.
    key(KEY_SHIFT | KEY_LEFT);
    key(KEY_NEXT_FIELD);
    EXPECT_TRUE(control("pw")->widget()->is_focused());
    EXPECT_FALSE(q->caret_visible());
    EXPECT_EQ(q->selection_length(), 0);
    platform::pump_messages();
    const platform::Surface left = *platform::window_surface(session.surface.window_handle());
    q->paint(nullptr);
    const platform::Surface& fresh = *platform::window_surface(session.surface.window_handle());
    int differ = 0;
    for (int32_t y = 0; y < left.height(); ++y)
        for (int32_t x = 0; x < left.width(); ++x)
            differ += ((left.pixel(x, y) ^ fresh.pixel(x, y)) & 0xFFFFFF) != 0;
    EXPECT_EQ(differ, 0) << "the field left keeps pixels of its caret or selection";

    // The check box turns; the second radio button clears the first.
    click(*box);
    EXPECT_TRUE(box->checked());
    click(*second);
    EXPECT_TRUE(second->checked());
    EXPECT_FALSE(first->checked());

    // The button's script finds the form and its fields by name.
    click(*copy);
    EXPECT_EQ(member(u"copied"), "abcdx");
    EXPECT_EQ(member(u"checked"), "true");
    EXPECT_EQ(narrow(static_cast<TextField*>(control("pw"))->text()), "set");

    // Submit runs its script in the page's context: the form's link (a
    // part the book does not have) is asked for, and the page stays with
    // what was typed.
    auto* submit = dynamic_cast<PushButton*>(order->entry(order->entry_count() - 1).control);
    ASSERT_NE(submit, nullptr);
    session.main().messages.clear();
    click(*submit);
    ASSERT_EQ(session.main().messages.size(), 1u);
    EXPECT_EQ(session.main().messages[0].text, "Could not open: " + path + "/result.htm");
    EXPECT_EQ(narrow(q->text()), "abcdx");
}

TEST_F(PageControls, TheCaretBlinksInStepWithWhatTheWindowShowsThroughRedraws)
{
    auto* q = dynamic_cast<TextField*>(control("q"));
    ASSERT_NE(q, nullptr);
    const platform::WindowHandle window = session.surface.window_handle();
    // The window shows the field as the field would draw itself now: the
    // caret there exactly while it is visible.
    auto in_step = [&]() {
        platform::pump_messages();
        const platform::Surface shown = *platform::window_surface(window);
        q->paint(nullptr);
        const platform::Surface& fresh = *platform::window_surface(window);
        const Rect r = q->rectangle();
        const Point at = frame().page_view().map_to({r.x, r.y}, true, false, nullptr, true);
        int differ = 0;
        for (int32_t y = at.y; y < at.y + r.height; ++y)
            for (int32_t x = at.x; x < at.x + r.width; ++x)
                differ += ((shown.pixel(x, y) ^ fresh.pixel(x, y)) & 0xFFFFFF) != 0;
        return differ;
    };
    click(*q);
    ASSERT_TRUE(q->active());
    struct Step {
        const char* label;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"focused", [] {}},
        {"a blink", [&] { q->on_blink(); }},
        {"the frame redrawn", [&] { frame().repaint_area(); }},
        {"a blink after the frame's redraw", [&] { q->on_blink(); }},
        {"the window invalidated", [&] { platform::invalidate_rect(window, nullptr, true); }},
        {"a blink after the window's paint", [&] { q->on_blink(); }},
        {"a part of the window away from the field painted",
            [&] {
                const platform::IntRect corner {0, 0, 4, 4};
                platform::invalidate_rect(window, &corner, true);
            }},
        {"a blink after the part's paint", [&] { q->on_blink(); }},
        {"the window invalidated again", [&] { platform::invalidate_rect(window, nullptr, true); }},
        {"a key typed", [&] { type("c"); }},
        {"a blink after typing", [&] { q->on_blink(); }},
        {"the frame redrawn with the caret hidden", [&] { frame().repaint_area(); }},
        {"a blink after that", [&] { q->on_blink(); }},
    };
    bool visible = q->caret_visible();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const bool blink = std::string(step.label).rfind("a blink", 0) == 0;
        step.act();
        EXPECT_EQ(in_step(), 0);
        if (blink) {
            EXPECT_NE(q->caret_visible(), visible) << "a blink flips the caret";
        }
        visible = q->caret_visible();
    }
}

TEST_F(PageControls, AScriptsKeptFieldReadsItsTextAfterANewLayout)
{
    auto* q = dynamic_cast<TextField*>(control("q"));
    ASSERT_NE(q, nullptr);
    ASSERT_TRUE(run("kept = order.q;"));
    click(*q);
    key(KEY_END);
    type("yz");
    // The frame is laid out again at another size.
    Rect rest;
    session.main().browser->frame_set().layout({0, 0, 200, 150}, rest);
    frame().repaint_area();
    platform::pump_messages();
    ASSERT_TRUE(run("v = kept.value; kept.value = 'set by script';"));
    EXPECT_EQ(member(u"v"), "abyz");
    // The field on the page is the one the script keeps.
    EXPECT_EQ(control("q"), static_cast<ElementScriptObject*>(q));
    EXPECT_EQ(narrow(q->text()), "set by script");
}

TEST(PageControlsInTabOrder, TabFollowsThePageThenTheTabIndexesAndPassesOverMinusOne)
{
    test::TableResources resources;
    set_resource_source(&resources);
    test::BookFolder folder;
    ScriptSession session;
    const std::string path = folder.write_book("tabs.prc",
        "<html><body><form name=f><p><input name=a tabindex=2> <input name=b tabindex=1> "
        "<input name=c> <input name=d tabindex=-1> <input name=e></p></form></body></html>");
    ASSERT_TRUE(session.frame().open_link(wide(path), true));
    session.frame().repaint_area();
    platform::pump_messages();
    PageForm* form = session.frame().page_forms().find_form(wide("f"));
    ASSERT_NE(form, nullptr);
    auto control = [&](const char* name) -> ElementScriptObject* {
        for (uint32_t i = 0; i < form->entry_count(); ++i)
            if (narrow(form->entry(i).name) == name)
                return form->entry(i).control;
        return nullptr;
    };
    auto focused = [&]() -> std::string {
        for (const char* name : {"a", "b", "c", "d", "e"})
            if (ElementScriptObject* c = control(name);
                c && c->widget() && c->widget()->is_focused())
                return name;
        return "none";
    };
    DrawingContext& root = session.surface.root_widget();
    // A click on c, then Tab on: e (the page's order), then the indexed
    // fields by their index (b, a); d takes no part.
    ElementScriptObject* c = control("c");
    ASSERT_NE(c, nullptr);
    const Rect& r = c->rectangle();
    const Point at = session.frame().page_view().map_to(
        {r.x + r.width / 2, r.y + r.height / 2}, true, false, nullptr, true);
    root.pointer_down(at);
    root.pointer_up(at);
    ASSERT_EQ(focused(), "c");
    std::string order;
    for (int i = 0; i < 3; ++i) {
        root.key(KeyEvent {KEY_NEXT_FIELD, 0});
        order += focused();
    }
    EXPECT_EQ(order, "eba");
    // And back again.
    order.clear();
    for (int i = 0; i < 3; ++i) {
        root.key(KeyEvent {KEY_PREVIOUS_FIELD, 0});
        order += focused();
    }
    EXPECT_EQ(order, "bec");
    set_resource_source(nullptr);
}

// Where record 0 names the special table.
constexpr uint32_t SPECIAL_TABLE_FIELD = 72;

// The form's book with fields its special table describes: "order.code", a
// hidden value, and "order.flag", a checked box.
test::Bytes indexed_form_book()
{
    test::BookBuilder builder;
    builder.text = form_book();
    std::unique_ptr<RecordDatabase> db = test::book_records(builder);
    const uint32_t base = db->record_count();
    test::IndexWriter fields;
    fields.w.set_name(String("fields", 1252));
    const int32_t code = fields.add("order.code", {{test::one(FORM_TAG_KIND), {CONTROL_HIDDEN}}});
    const int32_t pooled = fields.w.add_pool_data_text(String("A7", 1252));
    uint32_t text[3] = {FORM_TEXT_VALUE, uint32_t(pooled) + 1, 2};
    EXPECT_FALSE(fields.w.add_values(code, text, 3 * 256 + FORM_TAG_TEXTS));
    fields.add("order.flag",
        {{test::one(FORM_TAG_KIND), {CONTROL_CHECKBOX}},
            {test::pair(FORM_TAG_FLAGS), {FORM_FLAG_CHECKED, 1}}});
    const int32_t header = fields.w.write(*db);
    // Record 0: the special table and the base record of the tables.
    test::patch32(*db, 0, SPECIAL_TABLE_FIELD, uint32_t(header));
    test::patch32(*db, 0, 80, base);
    return test::book_image(*db);
}

TEST(PageControlsOfTheIndex, FieldsTheBooksIndexDescribesAnswerScriptsAndSubmit)
{
    install_book_index_tables();
    test::TableResources resources;
    set_resource_source(&resources);
    test::BookFolder folder;
    ScriptSession session;
    const std::string path = folder.write("indexed.prc", indexed_form_book());
    ASSERT_TRUE(session.frame().open_link(wide(path), true));
    session.frame().repaint_area();
    platform::pump_messages();
    auto run = [&](const char* code) {
        return session.frame().run_element_script(nullptr, wide(code), {});
    };
    auto member = [&](const char16_t* name) {
        return member_text(session.frame().script_object(), session.heap, name);
    };
    ASSERT_TRUE(run("c = order.code.value; f = order.flag.checked; order.code.value = 'B8';"));
    EXPECT_EQ(member(u"c"), "A7");
    EXPECT_EQ(member(u"f"), "true");
    // A field neither the page nor the index has gives no value; letter
    // case counts in a field's name.
    run("n = order.nothing.value; m = order.CODE.value;");
    EXPECT_EQ(member(u"n"), "");
    EXPECT_EQ(member(u"m"), "");
    PageForm* order = session.frame().page_forms().find_form(wide("order"));
    ASSERT_NE(order, nullptr);
    const FormEntry* code = order->find_entry(-1, nullptr);
    for (uint32_t i = 0; i < order->entry_count(); ++i)
        if (narrow(order->entry(i).name) == "code")
            code = &order->entry(i);
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->control, nullptr);
    SharedWString state;
    code->control->save_state(state);
    EXPECT_EQ(narrow(state), "B8");
    set_resource_source(nullptr);
}

} // namespace
} // namespace quil::script_test
