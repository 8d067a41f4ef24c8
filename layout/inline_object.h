// InlineObject: the counted object behind an embedded item of a line (a
// picture, a rule, a form control, a reading-log marker). The content flow
// holds its items' objects by count; line composition asks an object for its
// natural size and tells it where it was placed, page drawing asks it to
// draw, and the page frame lets it handle its activation.
//
// The operations keep the order of the object table; each default is what an
// object that has nothing to say answers. An object starts with its maker's
// hold (make_counted) and ends when the last hold goes.
// User-interface thread.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"
#include "layout/layout_style.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

class DrawingContext;
struct KeyEvent;
class ScriptObject;

// What an activated object asks of the page frame that shows it.
class ObjectFrame {
public:
    // Opens a link text resolved against the frame's location; as_is keeps
    // the text unencoded. False when the frame cannot open it.
    [[nodiscard]] virtual bool open_link(const SharedWString& text, bool as_is) = 0;

protected:
    virtual ~ObjectFrame() = default;
};

// The result of natural_size and measure_for_text besides the size.
struct ObjectSizing {
    Size natural;
    bool may_scale = false;
    bool keep_aspect = false;
    // The least size the object may shrink to in a narrow line (a form
    // control's); zero for objects that never shrink below natural.
    Size minimum = {};
};

class InlineObject : public Counted {
public:
    // 1: destroy.
    ~InlineObject() override = default;
    // 2: clip null draws within the rectangle itself.
    virtual bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) = 0;
    // 3: the size of an object sized from text, in the measuring context's
    // fonts; restyle tells that the caller must select its font again. The
    // base clears restyle, the descent and the kept words and answers as
    // natural_size.
    virtual bool measure_for_text(ObjectSizing& out, DrawingContext& dc, bool& restyle,
        int32_t& descent, int32_t kept_words[2]);
    // 4: true when the object has content.
    virtual bool natural_size(ObjectSizing& out) = 0;
    // 5
    virtual void set_font(const FontSpec& font) { }
    // 6: told by line composition where the object went.
    virtual void place(bool inline_flag, const Size& display, const TextStyle& style) { }
    // 7
    virtual void set_rectangle(const Rect& r, Colour background, uint32_t alignment) { }
    // 8: a control is an active item of its own.
    virtual bool is_control() { return false; }
    // 9: no kind of this system answers other than 0.
    virtual int32_t query() { return 0; }
    // 10: the keys the focus order of form controls follows (compared
    // unsigned); false for an object that takes no part in it.
    virtual bool tab_order_key(uint32_t& form_key, uint32_t& control_key)
    {
        form_key = 0;
        control_key = 0;
        return true;
    }
    // 11
    virtual void activate(ObjectFrame& frame, const Point& p) { }
    // 12: out null asks only whether there is a link.
    virtual bool link_text(SharedWString* out) { return false; }
    // 13: the text the object adds to extracted text.
    virtual bool text(SharedWString& out) { return false; }
    // 14: form controls run their scripts here.
    virtual void handle_event(uint32_t event, const KeyEvent* record) { }
    // 15: drawn in the second drawing pass.
    virtual bool is_pending() { return false; }
    // The object's face to the page's scripts (a form control's), which
    // the page runs the scripts of when it is shown; none for the rest.
    virtual ScriptObject* script_object() { return nullptr; }
};

inline bool InlineObject::measure_for_text(
    ObjectSizing& out, DrawingContext&, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    descent = 0;
    kept_words[0] = kept_words[1] = 0;
    return natural_size(out);
}

} // namespace quil
