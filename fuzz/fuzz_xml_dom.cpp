// Fuzz target for documents the importers and build plugins read: the
// bytes as a UTF-8 text for loadXML (the first byte picks white-space
// handling), then a walk over every node, the markup, the parse-error text,
// attributes of the elements and an identity transform.
#include <cstdint>
#include <string>

#include "markup/msxml_support.h"

using namespace quil;

namespace {

const char16_t* const IDENTITY
    = u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:template match='@*|node()'><xsl:copy><xsl:apply-templates "
      u"select='@*|node()'/></xsl:copy>"
      u"</xsl:template></xsl:stylesheet>";

void walk(const XmlNode& node, int depth, uint32_t& budget)
{
    if (depth > 64 || budget == 0)
        return;
    --budget;
    int32_t type = 0;
    std::u16string text;
    XmlVariant value;
    node.node_type(type);
    node.node_name(text);
    node.get_node_value(value);
    XmlElement element;
    if (!xml_failed(node.query_element(element))) {
        element.get_attribute(u"id", value);
        element.set_attribute(u"seen", XmlVariant::from_int(depth));
    }
    XmlNode child;
    for (node.first_child(child); !child.is_null() && budget > 0;) {
        walk(child, depth + 1, budget);
        XmlNode next;
        child.next_sibling(next);
        child = next;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x10000)
        return 0;
    DomDocumentRef doc;
    if (!doc.create())
        return 0;
    auto properties = doc->dispatch();
    int32_t id = 0;
    const XmlVariant preserve = XmlVariant::from_bool(data[0] & 1);
    if (!xml_failed(properties->get_id_of_name(u"preserveWhiteSpace", id)))
        properties->invoke(id, DISPATCH_PROPERTYPUT, &preserve, nullptr);
    const std::u16string text
        = xml_utf16_from_utf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    bool loaded = false;
    doc->load_xml(text, loaded);
    String message;
    dom_parse_error_text(doc, message);
    com_error_text(message, XML_E_FAIL);
    if (!loaded)
        return 0;
    uint32_t budget = 4096;
    walk(doc.document(), 0, budget);
    std::u16string markup;
    doc->get_xml(markup);
    DomDocumentRef style;
    if (style.create() && !xml_failed(style->load_xml(IDENTITY, loaded)) && loaded) {
        std::u16string out;
        doc->transform_node(style.document(), out);
    }
    return 0;
}
