// XML documents for the importers and the build plugins: a DOM made by
// class name, built node by node, loaded from a file or a text, saved, and
// transformed with XSL. libxml2 and libxslt do the work; this header shows
// none of them.
//
// Holders (XmlNode, XmlElement, XmlDocument) share ownership of their
// document: nodes stay valid while any holder of the document or of one of
// its nodes lives, including nodes taken out of the tree. Every operation
// returns an XmlResult (negative on failure; XML_S_FALSE for "no" answers
// such as a missing child or a file that did not parse) and, on failure,
// leaves the calling thread's error information (xml_get_error_info) with
// the library's own error text.
//
// Nothing here reaches the network: documents are read with network
// access off and without loading external DTDs or entities; transforms may
// neither write files, create folders, nor read any document (document()
// and friends), and are refused as a whole when a stylesheet tries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xml/xml_variant.h"

namespace quil {

inline constexpr int32_t DOM_NODE_ELEMENT = 1;
inline constexpr int32_t DOM_NODE_ATTRIBUTE = 2;
inline constexpr int32_t DOM_NODE_TEXT = 3;
inline constexpr int32_t DOM_NODE_CDATA_SECTION = 4;
inline constexpr int32_t DOM_NODE_ENTITY_REFERENCE = 5;
inline constexpr int32_t DOM_NODE_PROCESSING_INSTRUCTION = 7;
inline constexpr int32_t DOM_NODE_COMMENT = 8;
inline constexpr int32_t DOM_NODE_DOCUMENT = 9;
inline constexpr int32_t DOM_NODE_DOCUMENT_TYPE = 10;

// Class contexts of object creation; documents are in-process objects.
inline constexpr uint32_t CLSCTX_INPROC_SERVER = 1;
inline constexpr uint32_t CLSCTX_INPROC_HANDLER = 2;
inline constexpr uint32_t CLSCTX_LOCAL_SERVER = 4;
inline constexpr uint32_t CLSCTX_REMOTE_SERVER = 16;

// The error information a failed call leaves on its thread.
struct XmlErrorInfo {
    std::u16string description;
    std::u16string source; // "libxml2" or "libxslt"
};
// Takes the calling thread's error information; false when there is none.
// Taking it clears it.
bool xml_get_error_info(XmlErrorInfo& out);

// Document classes by name: "Msxml2.DOMDocument.4.0", "Msxml2.DOMDocument.3.0"
// and the version-free "Msxml2.DOMDocument" and "Microsoft.XMLDOM" (names
// compare without ASCII case). XML_CO_E_CLASSSTRING for an unknown name or
// one not installed.
struct XmlClassId {
    uint32_t value = 0;
};
XmlResult xml_class_from_prog_id(std::u16string_view prog_id, XmlClassId& out);
// Which classes count as installed (all by default); lets set-ups without a
// given version be tried.
void xml_set_class_installed(std::u16string_view prog_id, bool installed);

namespace detail {
struct XmlNodeRef;
struct XmlAccess;
} // namespace detail

class XmlDocument;
class XmlElement;

class XmlNode {
public:
    XmlNode() = default;
    bool is_null() const { return !m_ref; }
    explicit operator bool() const { return bool(m_ref); }
    void reset() { m_ref.reset(); }
    // Both hold the same node (or both are null).
    bool same_node(const XmlNode& other) const;

    XmlResult node_type(int32_t& out) const;
    XmlResult node_name(std::u16string& out) const;
    // Texts, CDATA sections, comments and instructions have a value;
    // elements and documents answer VT_NULL.
    XmlResult get_node_value(XmlVariant& out) const;
    XmlResult put_node_value(const XmlVariant& value);
    // Elements: the value as text becomes the only child. Others: as
    // put_node_value.
    XmlResult put_node_typed_value(const XmlVariant& value);
    // The concatenated text of the node and its descendants.
    XmlResult get_text(std::u16string& out) const;
    // The node's markup (a document's without the XML declaration).
    XmlResult get_xml(std::u16string& out) const;
    // XML_S_FALSE and a null out when there is none.
    XmlResult first_child(XmlNode& out) const;
    XmlResult next_sibling(XmlNode& out) const;
    XmlResult parent_node(XmlNode& out) const;
    XmlResult owner_document(XmlDocument& out) const;
    // Moves child (of the same document) to the end of this node's children
    // or before reference (a child of this node; null: at the end).
    XmlResult append_child(const XmlNode& child, XmlNode& out);
    XmlResult insert_before(const XmlNode& child, const XmlNode& reference, XmlNode& out);
    // XML_E_NOINTERFACE when the node is no element.
    XmlResult query_element(XmlElement& out) const;

    // Transforms this node (a document, or an element taken as a document of
    // its own) with the stylesheet (a document or its element). The text
    // follows the stylesheet's output method; an XML declaration, when one is
    // written, names the stylesheet's encoding although the text is UTF-16.
    XmlResult transform_node(const XmlNode& stylesheet, std::u16string& out) const;
    // The result tree replaces output's content.
    XmlResult transform_node_to_object(const XmlNode& stylesheet, XmlDocument& output) const;

protected:
    std::shared_ptr<detail::XmlNodeRef> m_ref;
    friend struct detail::XmlAccess;
};

class XmlElement : public XmlNode {
public:
    // The value is stored as text (see xml_variant_change_type).
    XmlResult set_attribute(std::u16string_view name, const XmlVariant& value);
    // VT_BSTR, or VT_NULL and XML_S_FALSE when the element lacks it.
    XmlResult get_attribute(std::u16string_view name, XmlVariant& out) const;
};

class XmlDocument : public XmlNode {
public:
    // A new empty document; XML_REGDB_E_CLASSNOTREG when context allows no
    // in-process object or the class is unknown.
    static XmlResult create_instance(const XmlClassId& cls, uint32_t context, XmlDocument& out);

    // Properties by name: "async", "validateOnParse", "resolveExternals",
    // "preserveWhiteSpace" (truth values), "parseError" (an object with
    // "errorCode", "filepos", "line", "linepos", "reason", "srcText", "url"),
    // "xml", "url" (texts, read only), "readyState" (4 once made).
    std::shared_ptr<XmlDispatch> dispatch() const;

    // type: DOM_NODE_ELEMENT, DOM_NODE_TEXT, DOM_NODE_CDATA_SECTION, DOM_NODE_COMMENT as a
    // number (or its name, "element" ...). A "prefix:name" with a namespace
    // declares the prefix on the element.
    XmlResult create_node(const XmlVariant& type, std::u16string_view name,
        std::u16string_view namespace_uri, XmlNode& out);
    XmlResult create_element(std::u16string_view name, XmlElement& out);
    XmlResult create_text_node(std::u16string_view text, XmlNode& out);
    XmlResult create_cdata_section(std::u16string_view text, XmlNode& out);
    // XML_S_FALSE and a null out when the document has no element.
    XmlResult get_document_element(XmlElement& out) const;
    // Replaces the document element (the old one leaves the tree).
    XmlResult putref_document_element(const XmlElement& element);

    // Reads a file (source: its path as text). loaded tells whether it
    // parsed; XML_S_FALSE and the parse error when not. The content is
    // replaced either way, by an empty document on failure.
    XmlResult load(const XmlVariant& source, bool& loaded);
    XmlResult load_xml(std::u16string_view text, bool& loaded);
    // Writes the document in UTF-8 (or the encoding its declaration names)
    // to a file beside the destination and renames it over it.
    [[nodiscard]] XmlResult save(const XmlVariant& destination) const;
};

} // namespace quil
