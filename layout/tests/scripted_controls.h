// Form controls for pages under test and benchmark: each is an embedded
// object of 40 x 12 pixels whose face to the page's scripts is a property
// object of its own; one form makes them all and keeps them in order, and
// the item host gives that form for every control of the page (and no
// pictures). Page scripts reach the controls through run_page_scripts.
// Controls are made only with a drawing context to measure in: the fixed
// metrics here lend one.
#pragma once

#include "layout/embedded_items.h"
#include "layout/page_formatter.h"
#include "script/property_object.h"

#include <vector>

namespace quil::test {

struct ScriptedControl : InlineObject {
    PropertyObject face;
    bool draw(DrawingContext&, const Rect&, const Rect*) override { return true; }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = {40, 12};
        return true;
    }
    bool is_control() override { return true; }
    ScriptObject* script_object() override { return &face; }
};

// A form that makes controls of one kind and keeps them in order.
template <class Control> struct ControlMakingForm : ObjectForm {
    std::vector<Ref<Control>> made;
    Ref<InlineObject> create_control(ContentDocument&, DrawingContext&, const FontSpec&) override
    {
        Ref<Control> c = make_counted<Control>();
        made.push_back(c);
        return c;
    }
};

// An item host whose one form makes every control of the page.
template <class Control> struct ControlFormHost : EmbeddedItemHost {
    ControlMakingForm<Control> form;
    bool record_picture(int32_t, Ref<DataSource>&, SharedWString&) override { return false; }
    bool locate_picture(const SharedWString&, int32_t, PictureLocation&) override { return false; }
    ObjectForm* form_at_offset(uint32_t) override { return &form; }
};

using ScriptedControlHost = ControlFormHost<ScriptedControl>;

// Fixed metrics that lend a drawing context to the objects that measure
// themselves.
struct ScriptedControlMeasuring : MeasuringWidget {
    struct Measure : FixedMeasure {
        DrawingContext* context = nullptr;
        DrawingContext* drawing_context() override { return context; }
    } measure;
    TextMeasure* begin_measure() override { return &measure; }
    void end_measure() override { }
};

} // namespace quil::test
