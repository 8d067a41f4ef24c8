// The forms of the pages a frame shows: the page's controls belong to the
// frame's form registry, a submission opens the form's link in the frame
// (one whose page does not open keeps the typed values),
// and the changed values of a kept form survive closing the book through
// its annotation file.
#include "browser/page_frame.h"

#include "browser/tests/frame_fixture.h"
#include "browser/text_field.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::FrameRig;
using test::narrow;
using test::wide;

std::string form_book(const char* form_attributes)
{
    return std::string("<html><body><p>The order form:</p><form name=order action=\"result.htm\" ")
        + form_attributes
        + "><p><input type=text name=a value=1> <input type=text name=q value=\"a b\"> "
          "<input type=submit value=Send></p></form><p>The end of the page.</p></body></html>";
}

// The entry of the form by its name; null when there is none.
const FormEntry* entry_named(const PageForm& form, const char* name)
{
    for (uint32_t i = 0; i < form.entry_count(); ++i)
        if (narrow(form.entry(i).name) == name)
            return &form.entry(i);
    return nullptr;
}

// A control's state text.
SharedWString state(ElementScriptObject& control)
{
    SharedWString text;
    control.save_state(text);
    return text;
}

class PageFrameForms : public ::testing::Test {
protected:
    test::BookFolder folder;
};

TEST_F(PageFrameForms, ThePagesControlsBelongToTheFrameAndASubmissionOpensItsLink)
{
    FrameRig rig;
    const std::string path = folder.write_book("order.prc", form_book(""));
    ASSERT_TRUE(rig.open(path));
    rig.frame->paint(nullptr); // the page's controls are made as it is laid out

    FormRegistry& forms = rig.frame->page_forms();
    ASSERT_EQ(forms.form_count(), 1u);
    PageForm* order = forms.find_form(wide("order"));
    ASSERT_NE(order, nullptr);
    const FormEntry* a = entry_named(*order, "a");
    const FormEntry* q = entry_named(*order, "q");
    ASSERT_TRUE(a && q);
    ASSERT_NE(a->control, nullptr);
    EXPECT_EQ(narrow(state(*a->control)), "1");
    EXPECT_EQ(narrow(state(*q->control)), "a b");

    PageDocument* shown = rig.frame->document();
    const int64_t place = rig.frame->current_position();
    EXPECT_TRUE(order->submit());
    // The form's link, resolved against the book (the folder its parts
    // live in), with the query of its fields (forms_test checks the query):
    // a part inside the book that the book does not have, and the frame
    // says so.
    const std::string part = folder.path("order.prc") + "/result.htm";
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].text, "Could not open: " + part);
    // The page of the form is still shown, with its form.
    EXPECT_EQ(rig.frame->document(), shown);
    EXPECT_EQ(rig.frame->current_position(), place);
    EXPECT_EQ(forms.find_form(wide("order")), order);

    // A press on the page's Send button submits the form the same way.
    ActiveItemList* items = nullptr;
    ASSERT_TRUE(rig.frame->formatter()->current_page(items));
    ASSERT_NE(items, nullptr);
    int32_t send = -1;
    for (uint32_t i = 0; i < items->count(); ++i) {
        InlineObject* control = (*items)[i].control.get();
        if (control && control != a->control && control != q->control)
            send = int32_t(i);
    }
    ASSERT_GE(send, 0) << "the page has no button";
    rig.controller.messages.clear();
    a->control->restore_state(wide("typed"));
    rig.frame->activate_item(send, Point {(*items)[uint32_t(send)].bounds.x, 0});
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].text, "Could not open: " + part);
    EXPECT_EQ(rig.frame->document(), shown);
    // The page did not open: what the reader typed is still there.
    EXPECT_EQ(narrow(state(*a->control)), "typed");

    // Closing the book lets the page's forms go.
    rig.frame->close_document();
    EXPECT_EQ(forms.form_count(), 0u);
}

TEST_F(PageFrameForms, ATextFieldTooWideForTheRestOfItsLineShrinksToFitItThere)
{
    // A page narrow enough that the field's ten characters do not fit
    // after its label, its four do.
    FrameRig rig(150, 160);
    const std::string path = folder.write_book("narrow.prc",
        "<html><body><form name=f><p>Name <input name=q size=10></p></form></body></html>");
    ASSERT_TRUE(rig.open(path));
    rig.frame->paint(nullptr);
    PageForm* f = rig.frame->page_forms().find_form(wide("f"));
    ASSERT_NE(f, nullptr);
    const FormEntry* q = entry_named(*f, "q");
    ASSERT_TRUE(q && q->control);
    ObjectSizing sizes;
    bool restyle = false;
    int32_t descent = 0;
    int32_t kept[2];
    DrawingContext& root = rig.surface.root_widget();
    DrawingContext* dc = root.begin_draw(false);
    ASSERT_TRUE(q->control->measure_for_text(sizes, *dc, restyle, descent, kept));
    root.end_draw();
    const Rect r = q->control->rectangle();
    EXPECT_LT(r.width, sizes.natural.width) << "narrowed";
    EXPECT_GE(r.width, sizes.minimum.width) << "not below four characters";
    EXPECT_GT(r.x, rig.controller.margin + 10) << "on the label's line, after it";
}

TEST_F(PageFrameForms, AKeptFormsChangedValuesComeBackWhenTheBookIsReopened)
{
    struct Case {
        const char* attributes;
        bool kept;
    };
    const Case cases[] = {
        {"qst:persistent=yes", true}, {"", false}, // a form that is not kept forgets its values
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        test::BookFolder here;
        const std::string path = here.write_book("order.prc", form_book(c.attributes));
        {
            FrameRig rig;
            ASSERT_TRUE(rig.open(path));
            rig.frame->paint(nullptr); // the page's controls are made as it is laid out
            PageForm* order = rig.frame->page_forms().find_form(wide("order"));
            ASSERT_NE(order, nullptr);
            const FormEntry* a = entry_named(*order, "a");
            ASSERT_TRUE(a && a->control);
            a->control->restore_state(wide("seven"));
            rig.frame.reset(); // closes the book and its annotation file
        }
        FrameRig again;
        ASSERT_TRUE(again.open(path));
        again.frame->paint(nullptr);
        PageForm* order = again.frame->page_forms().find_form(wide("order"));
        ASSERT_NE(order, nullptr);
        const FormEntry* a = entry_named(*order, "a");
        const FormEntry* q = entry_named(*order, "q");
        ASSERT_TRUE(a && a->control && q && q->control);
        EXPECT_EQ(narrow(state(*a->control)), c.kept ? "seven" : "1");
        EXPECT_EQ(narrow(state(*q->control)), "a b");
        EXPECT_TRUE(again.controller.messages.empty());
    }
}

} // namespace
} // namespace quil
