// The program's own operations over the XML DOM that the importers and
// the build plugins use instead of MarkupDocument: making the document with
// a fall-back between class versions, appending elements, CDATA sections
// and texts with typed values, attributes, value-to-text conversion, and
// readable texts for the last error and for parse errors.
//
// None of these lets a failure escape: creation answers false, the node
// builders leave a null node, attribute access and conversion fail quietly.
// Callers test the node or the boolean.
#pragma once

#include <cstdint>

#include "core/text/string.h"
#include "platform/xml/xml_dom.h"

namespace quil {

// Message-box styles the failure message uses.
inline constexpr uint32_t MSXML_MB_ICONERROR = 0x10;

// Shows a message to the user (no owner window). The shell installs the
// program's message box; without one the message goes nowhere.
using MsxmlMessageBox = void (*)(const String& text, const String& caption, uint32_t style);
void set_msxml_message_box(MsxmlMessageBox show);

class DomDocumentRef {
public:
    // Makes the document: "Msxml2.DOMDocument.4.0", else
    // "Msxml2.DOMDocument.3.0"; with neither, shows the critical-error
    // message and answers false. A made document has "async" and
    // "ValidateOnParse" off.
    bool create();
    bool is_null() const { return m_document.is_null(); }
    void release() { m_document.reset(); }
    XmlDocument& document() { return m_document; }
    const XmlDocument& document() const { return m_document; }
    XmlDocument* operator->() { return &m_document; }

private:
    XmlDocument m_document;
};

// "Error code: %1, Description: %2, Source: %3" from the calling thread's
// error information (which is taken); false when there is none or the
// text holds an error.
bool com_error_text(String& out, XmlResult code);

// An element of that name (no namespace) with the value as its typed value
// when the value is neither missing, empty nor null, appended to parent.
// out is the appended node, null on any failure.
void dom_append_element(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& name,
    const XmlVariant& value = XmlVariant::missing());
// A CDATA section holding the value (when present and neither empty nor
// null), appended to parent; null on failure.
void dom_append_cdata(
    XmlNode& out, DomDocumentRef& document, XmlNode& parent, const XmlVariant& value);
// Ignored when the node is no element or the call fails.
void dom_set_attribute(const XmlNode& element, const String& name, const XmlVariant& value);
// out gets the value (VT_NULL when the element lacks it); unchanged on failure.
void dom_get_attribute(XmlVariant& out, const XmlNode& node, const String& name);
void dom_append_text(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& text);
// As dom_append_element, but before reference (a child of parent).
void dom_insert_element(XmlNode& out, DomDocumentRef& document, XmlNode& parent, const String& name,
    const XmlNode& reference, const XmlVariant& value);
// A new element made the document element; out null on failure.
void dom_create_root_element(XmlNode& out, DomDocumentRef& document, const String& name);
// "Parsing error: %1 (code: %5) at line %2,%3 (filepos: %6) (source text
// is: \"%4\")" from the document's "parseError"; false when that cannot be
// read or the text holds an error.
bool dom_parse_error_text(DomDocumentRef& document, String& out);
// To text in place unless null or text already; empty becomes "". A value
// that does not convert is left as it is.
void variant_to_bstr(XmlVariant& value);

} // namespace quil
