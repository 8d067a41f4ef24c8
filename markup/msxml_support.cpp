// DOM helpers of the importers and build plugins over the XML layer.
// A CDATA section that cannot be appended is dropped without a trace file:
// writing one to a fixed folder would write outside any folder the user
// chose.
#include "markup/msxml_support.h"

#include "core/text/text_boundary.h"

#include <string>

namespace quil {

namespace {

// Makes MSXML documents and nodes and turns failures into a false answer, a null node or silence.
// DomDocumentRef::create makes the document and sets two properties by name; the append and insert
// functions then have that document make a node, give it a value where there is one, and hand it
// to place, which links it under its parent. The two error-text functions fill a template mark by
// mark and pass it to give_text. This pointer is the one variable shared between calls, and it
// must be installed before create runs for a failure to be shown.
MsxmlMessageBox g_message_box = nullptr;

// Upper-case digits without leading zeros. The unsigned cast makes the shift bring in zeros, so a
// negative value ends after eight digits: -1 gives "FFFFFFFF". The test comes after the first
// digit, so 0 gives "0".
std::u16string hex_of(int32_t value)
{
    static const char16_t digits[] = u"0123456789ABCDEF";
    uint32_t v = uint32_t(value);
    std::u16string out;
    do {
        out.insert(out.begin(), digits[v & 15]);
        v >>= 4;
    } while (v != 0);
    return out;
}

std::u16string decimal_of(int32_t value)
{
    const std::string narrow = std::to_string(value);
    return std::u16string(narrow.begin(), narrow.end());
}

// Replaces every "%<n>" of the text by value.
void fill_argument(std::u16string& text, char16_t n, const std::u16string& value)
{
    const std::u16string mark {u'%', n};
    // The search goes on behind the inserted value, so a value that holds the mark itself is not
    // filled again and the loop ends.
    for (size_t at = text.find(mark); at != std::u16string::npos;
         at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

bool give_text(String& out, const std::u16string& text)
{
    // The String carries its own error state, so a failure while making the text shows up as
    // false.
    out = string_of(text);
    return out.ok();
}

// Puts a property by name: its id first, then the value (an object by
// reference first).
XmlResult put_property(XmlDispatch& object, const char16_t* name, const XmlVariant& value)
{
    int32_t id = 0;
    XmlResult r = object.get_id_of_name(name, id);
    if (xml_failed(r))
        return r;
    // An object is offered as a reference first; only a property that refuses this gets the plain
    // put below.
    if (value.vt == VT_DISPATCH) {
        r = object.invoke(id, DISPATCH_PROPERTYPUTREF, &value, nullptr);
        if (!xml_failed(r))
            return r;
    }
    return object.invoke(id, DISPATCH_PROPERTYPUT, &value, nullptr);
}

XmlResult get_property(XmlDispatch& object, const char16_t* name, XmlVariant& out)
{
    int32_t id = 0;
    const XmlResult r = object.get_id_of_name(name, id);
    if (xml_failed(r))
        return r;
    return object.invoke(id, DISPATCH_PROPERTYGET, nullptr, &out);
}

bool create_document(const char16_t* prog_id, XmlDocument& out)
{
    // False both when the name leads to no class and when no instance can be made, so create can
    // simply go on to the next version.
    XmlClassId cls;
    if (xml_failed(xml_class_from_prog_id(prog_id, cls)))
        return false;
    // In-process server or handler, local or remote server.
    return !xml_failed(XmlDocument::create_instance(cls, 23, out));
}

// An element made and given its typed value; null on failure.
XmlNode typed_element(DomDocumentRef& document, const String& name, const XmlVariant& value)
{
    XmlNode node;
    if (xml_failed(document.document().create_node(
            XmlVariant::from_int(DOM_NODE_ELEMENT), utf16_of(name), u"", node)))
        return XmlNode();
    // A missing or blank value leaves the element without content. A refused value gives up the
    // node before it is linked anywhere, so the tree stays as it was.
    if (!value.is_missing() && !value.is_blank() && xml_failed(node.put_node_typed_value(value)))
        return XmlNode();
    return node;
}

// Links node under parent in front of reference; a null reference appends, as the DOM's
// insertBefore defines it. A null node means an earlier step failed, and out then stays null. out
// is reset before parent and reference are used, so it must not be the same object as either.
void place(XmlNode& out, XmlNode& parent, const XmlNode& node, const XmlNode& reference)
{
    out.reset();
    if (node.is_null())
        return;
    XmlNode placed;
    if (!xml_failed(parent.insert_before(node, reference, placed)))
        out = placed;
}

} // namespace

void set_msxml_message_box(MsxmlMessageBox show)
{
    g_message_box = show;
}

bool DomDocumentRef::create()
{
    m_document.reset();
    // The 3.0 class is tried only when 4.0 fails, and the message is shown only when both do.
    if (!create_document(u"Msxml2.DOMDocument.4.0", m_document)
        && !create_document(u"Msxml2.DOMDocument.3.0", m_document)) {
        if (g_message_box)
            g_message_box(
                string_of(u"Critical error, Microsoft MSXML 3.0 is not correctly installed on this "
                          u"machine.\nPlease install it from Microsoft Web Site"),
                string_of(u"Error"), MSXML_MB_ICONERROR);
        return false;
    }
    auto properties = m_document.dispatch();
    // The results are not tested: create answers true even if a property is refused. With async
    // off, a load returns only when it has finished.
    put_property(*properties, u"async", XmlVariant::from_bool(false));
    put_property(*properties, u"ValidateOnParse", XmlVariant::from_bool(false));
    return true;
}

bool com_error_text(String& out, XmlResult code)
{
    XmlErrorInfo info;
    if (!xml_get_error_info(info))
        return false;
    std::u16string text = u"Error code: %1, Description: %2, Source: %3";
    fill_argument(text, u'1', hex_of(code));
    fill_argument(text, u'3', info.source);
    // The description goes in last, so a "%1" or "%3" inside it stays as it is.
    fill_argument(text, u'2', info.description);
    return give_text(out, text);
}

void dom_append_element(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& name,
    const XmlVariant& value)
{
    place(out, parent, typed_element(document, name, value), XmlNode());
}

void dom_insert_element(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& name,
    const XmlNode& reference, const XmlVariant& value)
{
    place(out, parent, typed_element(document, name, value), reference);
}

void dom_append_cdata(
    XmlNode& out, DomDocumentRef& document, XmlNode& parent, const XmlVariant& value)
{
    XmlNode node;
    // Creating the section and giving it the value form one condition: whichever fails, the node
    // is dropped and place leaves out null.
    if (xml_failed(document.document().create_node(
            XmlVariant::from_int(DOM_NODE_CDATA_SECTION), u"", u"", node))
        || (!value.is_missing() && !value.is_blank() && xml_failed(node.put_node_value(value))))
        node.reset();
    place(out, parent, node, XmlNode());
}

void dom_append_text(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& text)
{
    XmlNode node;
    if (xml_failed(document.document().create_text_node(utf16_of(text), node)))
        node.reset();
    place(out, parent, node, XmlNode());
}

void dom_set_attribute(const XmlNode& element, const String& name, const XmlVariant& value)
{
    XmlElement as_element;
    if (xml_failed(element.query_element(as_element)))
        return;
    as_element.set_attribute(utf16_of(name), value);
}

void dom_get_attribute(XmlVariant& out, const XmlNode& node, const String& name)
{
    XmlElement as_element;
    if (xml_failed(node.query_element(as_element)))
        return;
    // Read into a local first, so a failing call cannot disturb what out held.
    XmlVariant value;
    if (!xml_failed(as_element.get_attribute(utf16_of(name), value)))
        out = std::move(value);
}

void dom_create_root_element(XmlNode& out, DomDocumentRef& document, const String& name)
{
    out.reset();
    XmlElement element;
    // out is set only after the document has taken the element as its root; a refused element is
    // never handed out.
    if (xml_failed(document.document().create_element(utf16_of(name), element))
        || xml_failed(document.document().putref_document_element(element)))
        return;
    out = element;
}

bool dom_parse_error_text(DomDocumentRef& document, String& out)
{
    auto properties = document.document().dispatch();
    XmlVariant error;
    // The parse error is itself an object, so it must arrive as a dispatch value before its fields
    // can be read by name.
    if (!properties || xml_failed(get_property(*properties, u"parseError", error))
        || error.vt != VT_DISPATCH || !error.object)
        return false;
    XmlVariant code, filepos, line, linepos, reason, src_text;
    get_property(*error.object, u"errorCode", code);
    get_property(*error.object, u"filepos", filepos);
    get_property(*error.object, u"line", line);
    get_property(*error.object, u"linepos", linepos);
    get_property(*error.object, u"reason", reason);
    get_property(*error.object, u"srcText", src_text);
    // Either text may be null, which variant_to_bstr leaves alone; the VT_BSTR tests further down
    // turn that into an empty string.
    variant_to_bstr(reason);
    variant_to_bstr(src_text);
    std::u16string text
        = u"Parsing error: %1 (code: %5) at line %2,%3 (filepos: %6) (source text is: \"%4\")";
    fill_argument(text, u'5', hex_of(code.i4));
    fill_argument(text, u'6', decimal_of(filepos.i4));
    fill_argument(text, u'2', decimal_of(line.i4));
    fill_argument(text, u'3', decimal_of(linepos.i4));
    fill_argument(text, u'1', reason.vt == VT_BSTR ? reason.text : std::u16string());
    // The source text goes in last: it is document content, and a "%1" in it must stay as written.
    fill_argument(text, u'4', src_text.vt == VT_BSTR ? src_text.text : std::u16string());
    return give_text(out, text);
}

void variant_to_bstr(XmlVariant& value)
{
    if (value.vt == VT_NULL || value.vt == VT_BSTR)
        return;
    xml_variant_change_type(value, value, VT_BSTR);
}

} // namespace quil
