// From computed style to presentational markup: the attributes the reader's
// layout understands, font and emphasis wrappers, spacers and page breaks.
#include "markup/style_markup.h"

#include "markup/computed_style.h"
#include "markup/markup_document.h"

namespace quil {

namespace {

// Turns a computed style into tag text and node attributes. to_markup goes through the style once:
// a page break and the top spacer go into before_markup, block and border settings become
// attributes of the node, font and emphasis become wrappers, and the bottom spacer and break go
// into after_markup. Start tags are added at the end of open_markup and their end tags at the
// front of close_markup, which keeps the two nested. The four texts stay in the style for whoever
// writes the element.
String ascii(const char* text)
{
    String s(text, CODEPAGE_UTF8);
    s.select_all();
    return s;
}

bool named(const String& name, const char16_t* what)
{
    return name.equals_text_nocase(what);
}

// A spacer: an empty div of the given height.
void append_spacer(String& text, const String& height)
{
    String div = ascii("div");
    append_tag(text, div, TAG_START, false);
    append_attribute(text, ascii("height"), height);
    text.append_char('>');
    append_tag(text, div, TAG_END, true);
}

bool breaks_page(int32_t mode)
{
    return mode == 1 || mode == 3 || mode == 4;
} // always, left, right

// Start tag in open, end tag in front of close.
void wrap(ComputedStyle& style, const char* name)
{
    // Wrapping in pre and then in b leaves open_markup with pre, b and close_markup with b, pre.
    String n = ascii(name);
    append_tag(style.open_markup, n, TAG_START, true);
    prepend_tag(style.close_markup, n, TAG_END);
}

} // namespace

// With close false the tag stays open for attributes, and the caller adds the '>' itself, as
// append_spacer does.
void append_tag(String& text, const String& name, TagKind kind, bool close)
{
    text.append_char('<');
    if (kind == TAG_END)
        text.append_char('/');
    text.append_converted(name);
    if (kind == TAG_EMPTY)
        text.append_char('/');
    if (close)
        text.append_char('>');
    text.select_all();
}

void prepend_tag(String& text, const String& name, TagKind kind)
{
    String tag;
    // This string replaces text at the end, so it takes over text's code page before the name goes
    // in.
    tag.set_code_page(text.code_page());
    append_tag(tag, name, kind, true);
    String rest(text);
    rest.select_all();
    tag.append(rest);
    tag.select_all();
    text = tag;
}

void append_attribute(String& text, const String& name, const String& value)
{
    String escaped;
    // True asks for escaping; StyleSheet::apply_to_element passes false to decode. A failure is
    // noted in text's error state.
    if (!markup_escape(value, escaped, true))
        text.set_error(ERR_NO_MEMORY);
    text.append_char(' ');
    text.append_converted(name);
    text.append_char('=');
    text.append_char('"');
    text.append_converted(escaped);
    text.append_char('"');
    text.select_all();
}

void ComputedStyle::to_markup(MarkupDocument& document, uint32_t node)
{
    // Texts of an earlier run are dropped, so a second call does not add to them. The code page is
    // put back after make_empty so that the new tags are built in the same one.
    for (String* t : {&before_markup, &open_markup, &close_markup, &after_markup}) {
        int32_t page = t->code_page();
        t->make_empty();
        t->set_code_page(page);
    }
    const String& e = element_name;

    // The break comes before the spacer, so the top margin falls on the new page; at the bottom
    // the order is reversed.
    if (breaks_page(page_break_before))
        append_tag(before_markup, ascii("qst:pagebreak"), TAG_EMPTY, true);
    if (!margin_top.is_empty())
        append_spacer(before_markup, margin_top);

    // 0 means nothing was said about a border, 1 that it is off, 2 that it is wanted. A width
    // decides alone: "0px" gives 1, "2px" gives 2. Without a width, a style other than "none"
    // gives 2.
    int32_t border_mode = 0;
    if (!border_width.is_empty())
        border_mode = border_width.starts_with_text_nocase(u"0") ? 1 : 2;
    else if (!border_style.is_empty())
        border_mode = named(border_style, u"none") ? 1 : 2;

    // An empty value leaves the node's attribute alone. A failed write is recorded in the
    // document, and the remaining attributes are still tried.
    auto set = [&](const char* name, const String& value) {
        if (!value.is_empty())
            if (!document.set_attribute(node, ascii(name), value, true))
                document.set_error(MARKUP_ERR_NODE_OP);
    };
    bool block = named(e, u"p") || named(e, u"div");
    for (const char16_t* h : {u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"})
        block = block || named(e, h);
    if (block) {
        set("width", text_indent);
        set("align", text_align);
        set("bgcolor", background_color);
        if (border_mode == 2)
            set("border", ascii("1"));
    } else if (named(e, u"span") || named(e, u"table") || named(e, u"tr") || named(e, u"td")) {
        set("bgcolor", background_color);
        // Unlike the block elements, a table also gets "0" written when the border is off; mode 0
        // writes nothing.
        if (named(e, u"table") && border_mode)
            set("border", ascii(border_mode == 2 ? "1" : "0"));
    }

    if (!font_size.is_empty() || !font_family.is_empty() || !color.is_empty()) {
        // A font element takes the settings as its own attributes instead of getting a second font
        // tag.
        if (named(e, u"font")) {
            set("size", font_size);
            set("face", font_family);
            set("color", color);
        } else {
            String font = ascii("font");
            // Built before the wrappers below, so font encloses them: for a bold red paragraph
            // open_markup holds font, b and close_markup b, font.
            append_tag(open_markup, font, TAG_START, false);
            if (!font_size.is_empty())
                append_attribute(open_markup, ascii("size"), font_size);
            if (!font_family.is_empty())
                append_attribute(open_markup, ascii("face"), font_family);
            if (!color.is_empty())
                append_attribute(open_markup, ascii("color"), color);
            open_markup.append_char('>');
            open_markup.select_all();
            prepend_tag(close_markup, font, TAG_END);
        }
    }

    struct Wrapper {
        bool wanted;
        const char* name;
        const char16_t* wide;
    };
    // White space kept as written goes outermost: the emphasis inside it.
    const Wrapper wrappers[] = {
        {white_space == 1, "pre", u"pre"},
        {font_weight == 1, "b", u"b"},
        {font_style == 1 || font_style == 2, "i", u"i"},
        {text_decoration == 1, "u", u"u"},
        {text_decoration == 3, "strike", u"strike"},
        {named(vertical_align, u"sub"), "sub", u"sub"},
        {named(vertical_align, u"super"), "sup", u"sup"},
    };
    // An element that already is the wrapper's tag is left out: bold on a b element adds nothing.
    for (const Wrapper& w : wrappers)
        if (w.wanted && !named(e, w.wide))
            wrap(*this, w.name);

    if (!margin_bottom.is_empty())
        append_spacer(after_markup, margin_bottom);
    if (breaks_page(page_break_after))
        append_tag(after_markup, ascii("qst:pagebreak"), TAG_EMPTY, true);

    // The cascade has read both attributes by now. They go last, since a later run on this node
    // could no longer match by class or find the inline style.
    document.remove_attribute(node, ascii("style"));
    document.remove_attribute(node, ascii("class"));
}

} // namespace quil
