// Building a DOM document: new nodes (owned by the document state until
// they are linked into the tree) and the document element.
#include "platform/xml/xml_internal.h"

namespace quil {

using namespace detail;

namespace {

// Maps the type argument to a DOM_NODE_* number: a text is tried against the names first, and what
// matches none goes through number conversion, so "comment" gives 8 without being converted. When
// conversion fails the result is 0, which matches no case in create_node and ends there as
// XML_E_INVALIDARG.
int32_t node_kind_from(const XmlVariant& type)
{
    if (type.vt == VT_BSTR) {
        static const std::pair<const char*, int32_t> names[] = {
            {"element", DOM_NODE_ELEMENT},
            {"text", DOM_NODE_TEXT},
            {"cdatasection", DOM_NODE_CDATA_SECTION},
            {"comment", DOM_NODE_COMMENT},
        };
        for (const auto& [text, kind] : names)
            if (names_equal(type.text, text))
                return kind;
    }
    XmlVariant number;
    if (xml_failed(xml_variant_change_type(number, type, VT_I4)))
        return 0;
    return number.i4;
}

} // namespace

// Only elements use name and namespace_uri; the other kinds start out empty and get their content
// later through put_node_value.
XmlResult XmlDocument::create_node(const XmlVariant& type, std::u16string_view name,
    std::u16string_view namespace_uri, XmlNode& out)
{
    clear_error_info();
    out.reset();
    if (!m_ref)
        return null_node();
    auto& state = m_ref->state;
    const std::string text = to_utf8(name);
    xmlNodePtr node = nullptr;
    switch (node_kind_from(type)) {
    case DOM_NODE_ELEMENT: {
        if (xmlValidateQName(BAD_CAST text.c_str(), 0) != 0)
            return fail(XML_E_FAIL, u"The element name is not a valid name.");
        // With a namespace, "p:item" splits into local name "item" and prefix "p"; without a colon
        // the prefix is empty and the declaration becomes the default namespace. With no namespace
        // the whole "p:item" stays the node name and no prefix is declared.
        const size_t colon = text.find(':');
        const std::string local = colon == std::string::npos ? text : text.substr(colon + 1);
        node = xmlNewDocNode(
            state->doc, nullptr, BAD_CAST(namespace_uri.empty() ? text : local).c_str(), nullptr);
        if (node && !namespace_uri.empty()) {
            const std::string uri = to_utf8(namespace_uri);
            const std::string prefix
                = colon == std::string::npos ? std::string() : text.substr(0, colon);
            xmlNsPtr ns = xmlNewNs(
                node, BAD_CAST uri.c_str(), prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
            // xmlNewNs only adds the declaration to the element; xmlSetNs is what puts the element
            // itself in that namespace.
            if (ns)
                xmlSetNs(node, ns);
        }
        break;
    }
    case DOM_NODE_TEXT:
        node = xmlNewDocText(state->doc, BAD_CAST "");
        break;
    case DOM_NODE_CDATA_SECTION:
        node = xmlNewCDataBlock(state->doc, BAD_CAST "", 0);
        break;
    case DOM_NODE_COMMENT:
        node = xmlNewDocComment(state->doc, BAD_CAST "");
        break;
    default:
        return fail(XML_E_INVALIDARG, u"This kind of node cannot be created.");
    }
    if (!node)
        return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
    // Freeing a libxml2 document reaches only nodes linked into its tree, so a new node must be
    // recorded here to have an owner.
    state->orphans.push_back(node);
    return give_node(state, node, out);
}

XmlResult XmlDocument::create_element(std::u16string_view name, XmlElement& out)
{
    XmlNode node;
    const XmlResult r = create_node(XmlVariant::from_int(DOM_NODE_ELEMENT), name, u"", node);
    if (xml_failed(r)) {
        out.reset();
        return r;
    }
    return node.query_element(out);
}

namespace {

// The node exists before its text is set, so if put_node_value fails, its error is returned while
// out still holds the empty node.
XmlResult create_with_text(XmlDocument& doc, int32_t kind, std::u16string_view text, XmlNode& out)
{
    const XmlResult r = doc.create_node(XmlVariant::from_int(kind), u"", u"", out);
    if (xml_failed(r))
        return r;
    return out.put_node_value(XmlVariant::from_text(text));
}

} // namespace

XmlResult XmlDocument::create_text_node(std::u16string_view text, XmlNode& out)
{
    return create_with_text(*this, DOM_NODE_TEXT, text, out);
}

XmlResult XmlDocument::create_cdata_section(std::u16string_view text, XmlNode& out)
{
    return create_with_text(*this, DOM_NODE_CDATA_SECTION, text, out);
}

XmlResult XmlDocument::get_document_element(XmlElement& out) const
{
    clear_error_info();
    out.reset();
    if (!m_ref)
        return null_node();
    xmlNodePtr root = document_element(m_ref->state->doc);
    if (!root)
        return XML_S_FALSE;
    XmlAccess::set(out, m_ref->state, root);
    return XML_S_OK;
}

XmlResult XmlDocument::putref_document_element(const XmlElement& element)
{
    clear_error_info();
    const auto& e = XmlAccess::ref(element);
    if (!m_ref || !e)
        return null_node();
    xmlNodePtr node = e->get();
    xmlDocPtr doc = m_ref->state->doc;
    // Each document state owns its own nodes, so linking one from another document would mix two
    // owners.
    if (node->doc != doc)
        return fail(XML_E_INVALIDARG, u"The node belongs to another document.");
    xmlNodePtr old = document_element(doc);
    // Setting the current root again must stop here, or it would be listed as an orphan and then
    // linked back in.
    if (old == node)
        return XML_S_OK;
    // Taken before unlinking, which clears old->next. With children comment A, root, comment B,
    // the reference is B, so the new root lands between A and B.
    xmlNodePtr reference = old ? old->next : nullptr;
    if (old) {
        xmlUnlinkNode(old);
        m_ref->state->orphans.push_back(old);
    }
    // The new element may still sit elsewhere in the tree, even inside the old root, so it is
    // detached from there first.
    xmlUnlinkNode(node);
    link_before(reinterpret_cast<xmlNodePtr>(doc), node, reference);
    return XML_S_OK;
}

} // namespace quil
