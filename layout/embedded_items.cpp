// The object builders: object elements into flow items, picture sources and
// the sizing of pictures and rules.
#include "layout/embedded_items.h"

#include "layout/content_document.h"
#include "layout/style_stack.h"
#include "markup/attribute_value.h"
#include "widgets/ui_resources.h"

#include <algorithm>

namespace quil {

namespace {

// Sizes and margins from attributes are kept where twice them still fits
// 32 bits, so no sum that line composition makes can overflow.
constexpr uint32_t ATTRIBUTE_NUMBER_LIMIT = uint32_t(OBJECT_FULL_WIDTH);

// The interface metric of the font of page form controls.
constexpr int32_t METRIC_CONTROL_FONT = 4;
constexpr uint8_t CONTROL_FONT_STYLE = 128;

// Leaves out untouched when the attribute is missing or cannot be read, so callers preset their
// default and may ignore the result.
bool number_attribute(ContentDocument& document, uint16_t code, int32_t& out)
{
    uint32_t v = 0;
    if (!document.attribute_value(code, v))
        return false;
    // The cap is applied while the value is still unsigned. A word such as 0xFFFFFFFF becomes the
    // limit instead of turning into -1, which callers use for "not given".
    out = int32_t(std::min(v, ATTRIBUTE_NUMBER_LIMIT));
    return true;
}

// A WIDTH or HEIGHT of a picture in pixels; other units (percent, em) have
// nothing to be a share of here and count as not given.
int32_t given_pixels(ContentDocument& document, uint16_t code)
{
    uint32_t v = 0;
    if (!document.attribute_value(code, v))
        return -1;
    LayoutLength length = LayoutLength::from_bits(v);
    if (length.is_auto() || length.unit() != LengthUnit::PIXELS)
        return -1;
    // Negative pixel counts become 0, which keeps -1 free to mean "not given".
    return std::max(length_value(length), 0);
}

// The product is formed in 64 bits before the division, so large sizes do not wrap. scaled(50,
// 200, 100) gives 100, and a zero denominator gives 0 instead of a division fault.
int32_t scaled(int32_t value, int32_t numerator, int32_t denominator)
{
    if (denominator == 0)
        return 0;
    return clamp_to_int32(int64_t(value) * numerator / denominator);
}

// Takes over the caller's reference to the object. The flow's answer becomes the builder's own
// result.
bool append_item(
    ObjectBuild& build, InlineObjectItem& item, Ref<InlineObject> object, uint32_t offset)
{
    item.object = std::move(object);
    return build.flow->append_object(item, offset);
}

// HR and IMG.
bool build_picture_or_rule(ObjectBuild& build, uint32_t tag, uint32_t offset)
{
    ContentDocument& document = *build.document;
    InlineObjectItem item;
    item.background = Colour::none();
    bool rule = tag == OBJECT_HR;
    if (rule) {
        // With rules switched off the element counts as handled and adds nothing. Without a style
        // stack rules are shown.
        if (build.styles && !build.styles->show_rules)
            return true;
        item.flags = OBJECT_INLINE;
        item.vertical_align = RULE_ALIGN;
    } else {
        read_object_alignment(item, document);
    }

    int32_t width = -1, height = -1;
    // A rule keeps the raw length word, unit included, while a picture accepts pixels only. For a
    // rule width and height stay -1, so its natural size decides the item's size.
    uint32_t width_word = 0;
    bool width_present = document.attribute_value(ATTR_WIDTH, width_word);
    if (!rule) {
        width = given_pixels(document, ATTR_WIDTH);
        height = given_pixels(document, ATTR_HEIGHT);
    }

    int32_t border = 0;
    // Only an explicit BORDER of 0 removes the default margin of 1; a missing BORDER keeps it.
    // HSPACE and VSPACE are read afterwards so that they override either default.
    bool no_border = number_attribute(document, ATTR_BORDER, border) && border == 0;
    item.hspace = item.vspace = no_border ? 0 : 1;
    number_attribute(document, ATTR_HSPACE, item.hspace);
    number_attribute(document, ATTR_VSPACE, item.vspace);

    Ref<InlineObject> object;
    if (rule) {
        Ref<HorizontalRule> hr = make_counted<HorizontalRule>();
        // Failing to create the rule is reported to the caller as an error, whereas a picture that
        // cannot be made is passed over.
        if (!hr)
            return false;
        uint32_t colour = 0;
        if (document.attribute_value(ATTR_COLOR, colour))
            hr->set_colour(Colour(colour));
        if (width_present)
            hr->set_width_spec(LayoutLength::from_bits(width_word));
        object = std::move(hr);
    } else {
        int32_t index = -1;
        number_attribute(document, ATTR_RECINDEX, index);
        // Read second so that HIRECINDEX wins over RECINDEX when both are present. As
        // number_attribute gives no negative values, -1 afterwards means that neither was given.
        number_attribute(document, ATTR_HIRECINDEX, index);
        SharedWString src;
        document.attribute_text(ATTR_SRC, src);
        static constexpr char16_t BMP[] = u"BMP";
        // A SRC of just these three letters is not treated as a link. If there is no record index
        // either, picture_from_record refuses -1 and the element shows nothing.
        bool bmp = src.length() == 3 && src.compare_chars(BMP, 3, false) == 0;
        Ref<PictureObject> picture = index == -1 && !bmp ? picture_from_link(build.host, src, -1)
                                                         : picture_from_record(build.host, index);
        // A picture that cannot be made shows nothing.
        if (!picture)
            return true;
        object = std::move(picture);
    }

    ObjectSizing sizing;
    bool content = object->natural_size(sizing);
    size_object_item(item, sizing, content, width, height);
    return append_item(build, item, std::move(object), offset);
}

} // namespace

// Given sizes can shrink an object but not enlarge it; a negative one means not given. With a
// natural size of 200 by 100 and the aspect kept, a given width of 100 yields 100 by 50, while a
// given width of 300 is dropped and yields 200 by 100.
void size_object_item(InlineObjectItem& item, const ObjectSizing& sizing, bool has_content,
    int32_t given_width, int32_t given_height)
{
    // There is no natural size to compare with, so the given sizes stand, a missing one counts as
    // 0, and the item's flags are left as they were.
    if (!has_content) {
        item.natural_width = std::max(given_width, 0);
        item.natural_height = std::max(given_height, 0);
        return;
    }
    int32_t w0 = sizing.natural.width, h0 = sizing.natural.height;
    int32_t w = given_width > w0 ? -1 : given_width;
    int32_t h = given_height > h0 ? -1 : given_height;
    // Without a fixed aspect each missing side is filled in by itself. With one, the missing side
    // follows from the other; two sides that both fit are used as given, even if their ratio
    // differs.
    if (!sizing.keep_aspect) {
        if (h < 0)
            h = h0;
        if (w < 0)
            w = w0;
    } else if (w >= 0 && h < 0) {
        h = scaled(w, h0, w0);
    } else if (w < 0 && h < 0) {
        w = w0;
        h = h0;
    } else if (w < 0) {
        w = scaled(w0, h, h0);
    }
    item.natural_width = w;
    item.natural_height = h;
    // Both sizing flags are cleared before being set from this object, while others such as
    // OBJECT_INLINE survive.
    item.flags = uint8_t((item.flags & ~(OBJECT_MAY_SCALE | OBJECT_KEEP_ASPECT))
        | (sizing.may_scale ? OBJECT_MAY_SCALE : 0)
        | (sizing.keep_aspect ? OBJECT_KEEP_ASPECT : 0));
}

void read_object_alignment(InlineObjectItem& item, ContentDocument& document)
{
    uint32_t code = OBJECT_ALIGN_BASELINE;
    SharedWString text;
    if (document.attribute_text(ATTR_ALIGN, text)) {
        // The ALIGN text is tried first as an ALIGN word, then as a VALIGN word. Left and right
        // map to middle, other ALIGN words to baseline, and text that neither parser accepts keeps
        // the baseline default.
        uint32_t v = 0;
        if (parse_attribute_value(ATTR_ALIGN, text, v))
            code
                = v == ALIGN_LEFT || v == ALIGN_RIGHT ? OBJECT_ALIGN_MIDDLE : OBJECT_ALIGN_BASELINE;
        else if (parse_attribute_value(ATTR_VALIGN, text, v))
            code = v;
    }
    item.vertical_align = code;
    item.flags |= OBJECT_INLINE;
    // DESCENT is read only for baseline alignment; if it is absent, item.descent keeps its value.
    if (code == OBJECT_ALIGN_BASELINE)
        number_attribute(document, ATTR_DESCENT, item.descent);
}

// False means that building failed; an element that yields no item still returns true.
// continue_out is set only for the start tag of a form, which the caller must go on to process.
bool build_object_element(ObjectBuild& build, bool& continue_out, uint32_t offset)
{
    continue_out = false;
    ContentDocument& document = *build.document;
    bool is_end = false, is_empty = false;
    uint32_t tag = document.tag_info(is_end, is_empty);
    switch (tag) {
    case OBJECT_FORM:
        // The block flow handles a form's start like any element's.
        continue_out = !is_end;
        return true;
    case OBJECT_SCRIPT:
    case OBJECT_MAP:
    case OBJECT_BUTTON:
    case OBJECT_STYLE:
        // Skipping from the start tag keeps the element's content out of the flow. An end tag has
        // nothing left to skip.
        if (!is_end)
            document.skip_element();
        return true;
    case OBJECT_INPUT:
    case OBJECT_SELECT:
    case OBJECT_TEXTAREA:
    case OBJECT_LABEL:
        return is_end || build_form_control(build, offset);
    case OBJECT_HR:
    case OBJECT_IMG:
        return is_end || build_picture_or_rule(build, tag, offset);
    default:
        // META, LINK, the book's own metadata elements and page breaks
        // make nothing; so does a stray AREA or any other element of an
        // object category, rather than failing the whole page.
        return true;
    }
}

bool build_form_control(ObjectBuild& build, uint32_t offset)
{
    ContentDocument& document = *build.document;
    InlineObjectItem item;
    item.background = Colour::none();
    item.hspace = item.vspace = 1;
    read_object_alignment(item, document);

    ObjectForm* form = nullptr;
    if (build.host) {
        // The innermost lookup goes through the open elements: a form found there that has a NAME
        // is requested by name, attributes and position. Otherwise the host is asked by the
        // control's offset.
        int32_t open_form
            = build.open_elements ? build.open_elements->find_tag(OBJECT_FORM, true) : -1;
        SharedWString name;
        if (open_form >= 0
            && build.open_elements->find_text(uint32_t(open_form), ATTR_NAME, name)) {
            ElementCursor element(*build.open_elements);
            element.set_record(open_form);
            form = build.host->form_for_element(
                name, element, build.open_elements->position_at(uint32_t(open_form)));
        } else
            form = build.host->form_at_offset(offset);
    }
    // Without a form or a measuring context no control can be made, so the element is skipped
    // together with its content.
    if (!form || !build.measuring) {
        document.skip_element();
        return true;
    }

    FontSpec font {int8_t(ui_metric(METRIC_CONTROL_FONT)), CONTROL_FONT_STYLE, 1};
    Ref<InlineObject> control = form->create_control(document, *build.measuring, font);
    if (!control)
        return true;
    ObjectSizing sizing;
    bool restyle = false;
    if (!control->measure_for_text(sizing, *build.measuring, restyle, item.descent, item.words)) {
        // A control that cannot be measured is left out of the page, which
        // still lays out.
        return true;
    }
    // The flag is only ever raised here, so a later control that needs no restyling does not
    // cancel an earlier request.
    if (restyle && build.restyle)
        *build.restyle = 1;
    item.natural_width = sizing.natural.width;
    item.natural_height = sizing.natural.height;
    // A minimum is recorded only when it lies strictly between 0 and the natural width. With a
    // natural width of 120, a minimum of 40 is stored, but one of 120 leaves the item's own
    // default.
    if (sizing.minimum.width > 0 && sizing.minimum.width < sizing.natural.width)
        item.minimum_width = sizing.minimum.width;
    if (sizing.may_scale)
        item.flags |= OBJECT_MAY_SCALE;
    if (sizing.keep_aspect)
        item.flags |= OBJECT_KEEP_ASPECT;
    return append_item(build, item, std::move(control), offset);
}

// A missing host, log or LOGAS text, or an end tag, simply yields no mark. False is left for a
// mark that cannot be created or appended.
bool build_log_mark(ObjectBuild& build, uint32_t offset)
{
    if (!build.host)
        return true;
    Ref<ReadingLog> log = build.host->reading_log();
    if (!log)
        return true;
    ContentDocument& document = *build.document;
    bool is_end = false, is_empty = false;
    document.tag_info(is_end, is_empty);
    SharedWString text;
    if (is_end || !document.attribute_text(OBJECT_LOGAS, text))
        return true;
    Ref<LogMarkObject> mark = make_counted<LogMarkObject>(std::move(log), text);
    if (!mark)
        return false;
    InlineObjectItem item;
    item.background = Colour::none();
    item.flags = OBJECT_INLINE;
    item.vertical_align = OBJECT_ALIGN_BASELINE;
    return append_item(build, item, std::move(mark), offset);
}

// Null covers every failure alike: no host, a negative index, no data or a failed load. The host
// is not asked for a negative index.
Ref<PictureObject> picture_from_record(EmbeddedItemHost* host, int32_t index)
{
    Ref<DataSource> data;
    SharedWString link;
    if (!host || index < 0 || !host->record_picture(index, data, link) || !data)
        return nullptr;
    Ref<PictureObject> picture = make_counted<PictureObject>();
    if (!picture || !picture->load(std::move(data), link))
        return nullptr;
    return picture;
}

Ref<PictureObject> picture_from_link(
    EmbeddedItemHost* host, const SharedWString& text, int32_t index)
{
    PictureLocation where;
    if (!host || !host->locate_picture(text, index, where))
        return nullptr;
    if (where.icon) {
        // The range is checked before the cast, since -1 would otherwise become 4294967295 as an
        // unsigned icon number.
        if (where.icon_number < 0 || where.icon_number > INT32_MAX)
            return nullptr;
        return Picture::from_icon(uint32_t(where.icon_number));
    }
    if (!where.data)
        return nullptr;
    Ref<PictureObject> picture = make_counted<PictureObject>();
    if (!picture || !picture->load(std::move(where.data), where.link))
        return nullptr;
    return picture;
}

// The context is only tested for presence; the picture itself comes from the icon number. Negative
// ids give null.
Ref<Picture> load_view_picture(const EmbeddedItemHost* context, int32_t id)
{
    if (!context || id == -1 || id < 0)
        return nullptr;
    return Picture::from_icon(uint32_t(id));
}

} // namespace quil
