// Shared inside the XML layer: the document state behind the holders, the
// per-thread error information and the capture of libxml2's and libxslt's
// error texts.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/xml/xml_dom.h"

namespace quil::detail {

// Calls into libxml2 and libxslt start with this (initialises them once).
void xml_library_init();

// The error information of the calling thread.
void clear_error_info();
XmlResult set_error_info(XmlResult code, std::u16string description, const char16_t* source);

std::u16string from_xml_chars(const xmlChar* text);
std::string to_utf8(std::u16string_view text);

// Errors of the DOM name libxml2 as their source.
inline constexpr const char16_t* SOURCE_LIBXML2 = u"libxml2";
// Records text as the calling thread's error information; returns code.
XmlResult fail(XmlResult code, const char16_t* text);
// The result of a call on an empty holder.
XmlResult null_node();
// An ASCII name compared without case.
bool names_equal(std::u16string_view a, const char* b);

struct ParseErrorData {
    int32_t code = 0;
    int32_t line = 0;
    int32_t linepos = 0;
    int32_t filepos = 0;
    std::u16string reason;
    std::u16string src_text;
    std::u16string url;
};

// The first error libxml2 raises while it lives (and libxslt's texts, all of
// them, when collect_xslt is on). Nothing reaches standard error meanwhile.
class LibxmlErrorCapture {
public:
    LibxmlErrorCapture();
    ~LibxmlErrorCapture();
    LibxmlErrorCapture(const LibxmlErrorCapture&) = delete;
    LibxmlErrorCapture& operator=(const LibxmlErrorCapture&) = delete;

    bool has_error() const { return m_have; }
    // The first error, or else the first warning (a file that cannot be
    // opened is only a warning to libxml2).
    const ParseErrorData& error() const { return m_have || !m_have_warning ? m_error : m_warning; }
    // libxslt's texts seen meanwhile (compile and run time).
    const std::string& xslt_text() const { return m_xslt; }
    void add_xslt_text(const char* text);

private:
    static void on_structured(void* self, xmlErrorPtr error);
    static void on_generic(void* self, const char* format, ...);

    bool m_have = false;
    bool m_have_warning = false;
    ParseErrorData m_error;
    ParseErrorData m_warning;
    std::string m_xslt;
    xmlStructuredErrorFunc m_old_structured;
    void* m_old_structured_context;
    xmlGenericErrorFunc m_old_generic;
    void* m_old_generic_context;
    LibxmlErrorCapture* m_outer;
};
// The innermost capture of the calling thread (null when none).
LibxmlErrorCapture* current_capture();
// libxslt's error function: its texts go to the innermost capture of the
// calling thread.
void route_xslt_text(void* context, const char* format, ...);

struct XmlDocState : XmlDispatch {
    xmlDocPtr doc = nullptr;
    std::vector<xmlDocPtr> retired; // replaced trees that nodes may still hold
    std::vector<xmlNodePtr> orphans; // created or removed nodes, freed with the state
    size_t live_nodes = 0;
    bool async = true;
    bool validate_on_parse = true;
    bool resolve_externals = false;
    bool preserve_white_space = false;
    ParseErrorData parse_error;

    XmlDocState();
    ~XmlDocState() override;
    // Puts a new tree in place (takes it); the old one is freed when no node
    // holder refers into it.
    void replace_doc(xmlDocPtr fresh);

    XmlResult get_id_of_name(std::u16string_view name, int32_t& dispid) override;
    XmlResult invoke(
        int32_t dispid, uint16_t flags, const XmlVariant* argument, XmlVariant* result) override;
};

struct XmlNodeRef {
    std::shared_ptr<XmlDocState> state;
    xmlNodePtr node; // null: the document itself, whichever tree it holds now

    XmlNodeRef(std::shared_ptr<XmlDocState> s, xmlNodePtr n);
    ~XmlNodeRef();
    XmlNodeRef(const XmlNodeRef&) = delete;
    XmlNodeRef& operator=(const XmlNodeRef&) = delete;
    xmlNodePtr get() const { return node ? node : reinterpret_cast<xmlNodePtr>(state->doc); }
};

// The document's top element, null when it has none.
xmlNodePtr document_element(xmlDocPtr doc);
// Links child into parent before reference (at the end when null).
void link_before(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr reference);
// The markup of a node (of the whole document when node is null), without
// a declaration.
std::u16string serialise(xmlDocPtr doc, xmlNodePtr node);

struct XmlAccess {
    static const std::shared_ptr<XmlNodeRef>& ref(const XmlNode& n) { return n.m_ref; }
    static void set(XmlNode& n, std::shared_ptr<XmlDocState> state, xmlNodePtr node)
    {
        n.m_ref = std::make_shared<XmlNodeRef>(std::move(state), node);
    }
    static void set_document(XmlNode& n, std::shared_ptr<XmlDocState> state)
    {
        n.m_ref = std::make_shared<XmlNodeRef>(std::move(state), nullptr);
    }
};

// Makes out a holder of node (of the document for its own node);
// XML_S_FALSE and an empty holder when node is null.
XmlResult give_node(const std::shared_ptr<XmlDocState>& state, xmlNodePtr node, XmlNode& out);

} // namespace quil::detail
