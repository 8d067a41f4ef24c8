// XSL transforms through libxslt. Stylesheets are compiled from a copy of
// their DOM (libxslt keeps the tree it compiles). Neither compiling nor
// running may reach the network or write anything; while running, reading
// documents (document(), includes at run time) is refused too, and a
// refused access fails the whole transform rather than leaving a quietly
// shortened result.
#include <libxml/parser.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstring>
#include <mutex>

#include "platform/xml/xml_internal.h"

namespace quil {

using namespace detail;

namespace {

constexpr const char16_t* SOURCE_LIBXSLT = u"libxslt";

struct RunState {
    bool refused = false;
};

int refuse(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char*)
{
    if (ctxt && ctxt->_private)
        static_cast<RunState*>(ctxt->_private)->refused = true;
    return 0;
}

// Reads at run time: the stylesheet's own file may be read again (the usual
// document('') idiom); every other file is refused.
int refuse_read(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* value)
{
    if (ctxt && ctxt->style && ctxt->style->doc && ctxt->style->doc->URL && value) {
        const char* own = reinterpret_cast<const char*>(ctxt->style->doc->URL);
        if (std::strncmp(own, "file://", 7) == 0)
            own += 7;
        if (std::strcmp(own, value) == 0)
            return 1;
    }
    return refuse(sec, ctxt, value);
}

struct SecurityPrefs {
    xsltSecurityPrefsPtr compile = nullptr; // stylesheet imports: local files only
    xsltSecurityPrefsPtr run = nullptr;
};

const SecurityPrefs& security_prefs()
{
    static SecurityPrefs prefs;
    static std::once_flag once;
    std::call_once(once, [] {
        xml_library_init();
        prefs.compile = xsltNewSecurityPrefs();
        prefs.run = xsltNewSecurityPrefs();
        for (xsltSecurityPrefsPtr p : {prefs.compile, prefs.run}) {
            xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, refuse);
            xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, refuse);
            xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, refuse);
            xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, refuse);
        }
        xsltSetSecurityPrefs(prefs.run, XSLT_SECPREF_READ_FILE, refuse_read);
        // Compiling consults the default preferences.
        xsltSetDefaultSecurityPrefs(prefs.compile);
    });
    return prefs;
}

// A document of its own for a node that is not one (libxslt works on
// documents): a deep copy, keeping the original's address for relative
// references.
xmlDocPtr document_copy(xmlNodePtr node)
{
    if (node->type == XML_DOCUMENT_NODE)
        return xmlCopyDoc(reinterpret_cast<xmlDocPtr>(node), 1);
    if (node->type != XML_ELEMENT_NODE)
        return nullptr;
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    if (!doc)
        return nullptr;
    if (node->doc && node->doc->URL)
        doc->URL = xmlStrdup(node->doc->URL);
    xmlNodePtr copy = xmlDocCopyNode(node, doc, 1);
    if (!copy) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    xmlDocSetRootElement(doc, copy);
    return doc;
}

XmlResult transform_error(
    const LibxmlErrorCapture& capture, XmlResult code, const char16_t* fallback)
{
    std::u16string text = xml_utf16_from_utf8(capture.xslt_text());
    if (text.empty() && capture.has_error())
        return set_error_info(code, capture.error().reason, u"libxml2");
    if (text.empty())
        text = fallback;
    return set_error_info(code, std::move(text), SOURCE_LIBXSLT);
}

// Runs the transform; on success result holds the tree and style the
// compiled stylesheet (both the caller's to free).
XmlResult run_transform(
    const XmlNode& source, const XmlNode& stylesheet, xmlDocPtr& result, xsltStylesheetPtr& style)
{
    clear_error_info();
    result = nullptr;
    style = nullptr;
    const auto& src = XmlAccess::ref(source);
    const auto& sheet = XmlAccess::ref(stylesheet);
    if (!src || !sheet)
        return set_error_info(XML_E_POINTER, u"The node is null.", SOURCE_LIBXSLT);
    const SecurityPrefs& prefs = security_prefs();
    LibxmlErrorCapture capture;

    xmlDocPtr sheet_doc = document_copy(sheet->get());
    if (!sheet_doc)
        return set_error_info(
            XML_E_INVALIDARG, u"The stylesheet must be a document or an element.", SOURCE_LIBXSLT);
    style = xsltParseStylesheetDoc(sheet_doc);
    if (!style) {
        xmlFreeDoc(sheet_doc);
        return transform_error(capture, XML_E_FAIL, u"The stylesheet could not be compiled.");
    }
    if (style->errors > 0) {
        xsltFreeStylesheet(style);
        style = nullptr;
        return transform_error(capture, XML_E_FAIL, u"The stylesheet could not be compiled.");
    }

    xmlNodePtr src_node = src->get();
    xmlDocPtr input
        = src_node->type == XML_DOCUMENT_NODE ? reinterpret_cast<xmlDocPtr>(src_node) : nullptr;
    xmlDocPtr own_input = input ? nullptr : document_copy(src_node);
    if (!input && !own_input) {
        xsltFreeStylesheet(style);
        style = nullptr;
        return set_error_info(
            XML_E_INVALIDARG, u"Only documents and elements can be transformed.", SOURCE_LIBXSLT);
    }
    xsltTransformContextPtr ctxt = xsltNewTransformContext(style, input ? input : own_input);
    if (!ctxt) {
        xmlFreeDoc(own_input);
        xsltFreeStylesheet(style);
        style = nullptr;
        return set_error_info(XML_E_OUTOFMEMORY, u"Out of memory.", SOURCE_LIBXSLT);
    }
    RunState run;
    ctxt->_private = &run;
    xsltSetCtxtSecurityPrefs(prefs.run, ctxt);
    xsltSetTransformErrorFunc(ctxt, nullptr, route_xslt_text);
    ctxt->parserOptions |= XML_PARSE_NONET;
    xmlDocPtr out = xsltApplyStylesheetUser(
        style, input ? input : own_input, nullptr, nullptr, nullptr, ctxt);
    const bool failed
        = !out || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
    xsltFreeTransformContext(ctxt);
    if (own_input)
        xmlFreeDoc(own_input);
    if (run.refused || failed) {
        if (out)
            xmlFreeDoc(out);
        xsltFreeStylesheet(style);
        style = nullptr;
        if (run.refused)
            return transform_error(capture, XML_E_ACCESSDENIED,
                u"The stylesheet tried to reach a file or the network.");
        return transform_error(capture, XML_E_FAIL, u"The transform failed.");
    }
    result = out;
    return XML_S_OK;
}

} // namespace

XmlResult XmlNode::transform_node(const XmlNode& stylesheet, std::u16string& out) const
{
    out.clear();
    xmlDocPtr result = nullptr;
    xsltStylesheetPtr style = nullptr;
    const XmlResult r = run_transform(*this, stylesheet, result, style);
    if (xml_failed(r))
        return r;
    LibxmlErrorCapture capture;
    // No encoder: the bytes stay UTF-8 whatever the output encoding says.
    xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr);
    XmlResult status = XML_S_OK;
    if (!buffer || xsltSaveResultTo(buffer, result, style) < 0) {
        status = set_error_info(XML_E_FAIL, u"The result could not be written.", SOURCE_LIBXSLT);
    } else {
        out = xml_utf16_from_utf8(
            std::string_view(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)),
                xmlOutputBufferGetSize(buffer)));
    }
    if (buffer)
        xmlOutputBufferClose(buffer);
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    return status;
}

XmlResult XmlNode::transform_node_to_object(const XmlNode& stylesheet, XmlDocument& output) const
{
    const auto& target = XmlAccess::ref(output);
    if (!target) {
        clear_error_info();
        return set_error_info(XML_E_POINTER, u"The output document is null.", SOURCE_LIBXSLT);
    }
    xmlDocPtr result = nullptr;
    xsltStylesheetPtr style = nullptr;
    const XmlResult r = run_transform(*this, stylesheet, result, style);
    if (xml_failed(r))
        return r;
    xsltFreeStylesheet(style);
    target->state->replace_doc(result);
    return XML_S_OK;
}

} // namespace quil
