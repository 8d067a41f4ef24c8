// The object builders of the block flow: an element of an object category
// (pictures, rules, form controls, elements whose content is skipped,
// elements that make nothing) becomes an InlineObjectItem of the flow, or
// nothing. Reads the alignment, size and spacing attributes of the current
// tag, chooses a picture's source (a book record or a located link), and
// combines its natural size with WIDTH and HEIGHT.
//
// What lies above the layout engine (the page's document and its link, the
// document manager that locates pictures, the forms of the page frame, the
// reading log) reaches the builders through an EmbeddedItemHost that the
// page formatter is given; without one, pictures of links and records,
// form controls and log markers make nothing.
//
// User-interface thread.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "database/page_document.h"
#include "layout/content_flow.h"
#include "layout/inline_objects.h"
#include "layout/layout_style.h"

#include <cstdint>

namespace quil {

class ContentDocument;
class DrawingContext;
class ElementSource;
class StyleStack;

// Markup name codes of the object elements the builders tell apart.
enum ObjectElementCode : uint16_t {
    OBJECT_META = 3,
    OBJECT_LINK = 4,
    OBJECT_HR = 33,
    OBJECT_SCRIPT = 49,
    OBJECT_IMG = 50,
    OBJECT_REFERENCE = 64,
    OBJECT_METADATA = 65,
    OBJECT_GUIDE = 67,
    OBJECT_LOGHOST = 68,
    OBJECT_LOGAS = 72, // the attribute
    OBJECT_MAP = 76,
    OBJECT_AREA = 77,
    OBJECT_FORM = 81,
    OBJECT_INPUT = 82,
    OBJECT_BUTTON = 83,
    OBJECT_SELECT = 84,
    OBJECT_TEXTAREA = 87,
    OBJECT_LABEL = 88,
    OBJECT_STYLE = 115,
    OBJECT_DC_TITLE = 118,
    OBJECT_DC_LANGUAGE = 119,
    OBJECT_PAGEBREAK = 121,
    OBJECT_DEMOEND = 143,
};

// Where a picture link leads (EmbeddedItemHost::locate_picture).
struct PictureLocation {
    // An icon of the program's resources (a link of the icon library):
    // its number, or -1 when the link names none.
    bool icon = false;
    int64_t icon_number = -1;
    // Otherwise the located data and the link to keep with the picture.
    Ref<DataSource> data;
    SharedWString link;
};

// A form of the page frame, as the form-control builder uses it.
class ObjectForm {
public:
    // Binds the form to the formatter's measuring context and drawing
    // widget, then makes the control of the document's current tag (INPUT,
    // SELECT, TEXTAREA, LABEL) in the given font; none when the element
    // makes no control.
    virtual Ref<InlineObject> create_control(
        ContentDocument& document, DrawingContext& measuring, const FontSpec& font)
        = 0;

protected:
    virtual ~ObjectForm() = default;
};

class EmbeddedItemHost {
public:
    // The image data of the page document's record, and the document's
    // link with the record's position marker ("$" and the index); false
    // when the document has no such record.
    virtual bool record_picture(int32_t index, Ref<DataSource>& data, SharedWString& link) = 0;
    // Resolves a SRC text against the page document's link (given the
    // position marker of index when it is not -1) and, unless it names an
    // icon, locates its data through the document manager with both load
    // flags cleared for the call. False when the text does not resolve or
    // nothing is located.
    virtual bool locate_picture(const SharedWString& text, int32_t index, PictureLocation& out) = 0;
    // The form of that NAME (made from the open FORM element, read through
    // form_element, at its position when there is none yet), and the form
    // holding an offset; null when none.
    virtual ObjectForm* form_for_element(
        const SharedWString& name, ElementSource& form_element, uint32_t position)
    {
        return nullptr;
    }
    virtual ObjectForm* form_at_offset(uint32_t offset) { return nullptr; }
    // The reading log bound to the page formatter, or none.
    virtual Ref<ReadingLog> reading_log() { return nullptr; }

protected:
    virtual ~EmbeddedItemHost() = default;
};

// What the builders work on: the document at the current tag, the flow
// being built and what the page formatter lends. Only document and flow are
// required.
struct ObjectBuild {
    ContentDocument* document = nullptr;
    ContentFlow* flow = nullptr;
    const StyleContext* styles = nullptr; // none: rules are shown
    DrawingContext* measuring = nullptr; // none: no form controls
    EmbeddedItemHost* host = nullptr;
    const StyleStack* open_elements = nullptr; // for the FORM a control belongs to
    uint8_t* restyle = nullptr; // set when a control asks for the font again
};

// An element of an object category at a start or end tag. continue_out is
// set only for a FORM start tag (the block flow then handles it like any
// element). False only when the flow cannot grow; elements that make
// nothing, pictures that do not load and controls that cannot be made or
// measured are skipped.
[[nodiscard]] bool build_object_element(ObjectBuild& build, bool& continue_out, uint32_t offset);
// The vertical-align code (and the descent) of an item from ALIGN and
// DESCENT of the current tag; sets the item's inline flag.
void read_object_alignment(InlineObjectItem& item, ContentDocument& document);
// INPUT, SELECT, TEXTAREA and LABEL.
[[nodiscard]] bool build_form_control(ObjectBuild& build, uint32_t offset);
// After a start tag: a marker of the reading log for a LOGAS attribute.
[[nodiscard]] bool build_log_mark(ObjectBuild& build, uint32_t offset);

// The item's natural size from the object's and the given WIDTH and HEIGHT
// (-1 when not given): a given size larger than the natural one counts as
// not given, and a missing side keeps the aspect ratio when the object
// asks for it. Products are computed in 64 bits.
void size_object_item(InlineObjectItem& item, const ObjectSizing& sizing, bool has_content,
    int32_t given_width, int32_t given_height);

// Pictures of the page: of a book record, and of a SRC text (an icon of
// the program's resources or located data). None when they cannot be made.
Ref<PictureObject> picture_from_record(EmbeddedItemHost* host, int32_t index);
Ref<PictureObject> picture_from_link(
    EmbeddedItemHost* host, const SharedWString& text, int32_t index);
// A picture of the program's icons for a view; none without a context or
// for id -1.
Ref<Picture> load_view_picture(const EmbeddedItemHost* context, int32_t id);

} // namespace quil
