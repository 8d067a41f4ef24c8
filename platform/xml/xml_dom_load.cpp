// Loading a DOM document from a file or a text: libxml2 parses with network
// and external loads off, a DTD inside the document is checked when asked,
// and a failed parse leaves an empty document and the parse error.
#include <libxml/parser.h>
#include <libxml/valid.h>

#include "platform/xml/xml_internal.h"

namespace quil {

using namespace detail;

namespace {

XmlResult finish_parse(
    XmlDocState& state, xmlDocPtr parsed, const LibxmlErrorCapture& capture, bool& loaded)
{
    if (parsed && !capture.has_error() && state.validate_on_parse && parsed->intSubset
        && !parsed->intSubset->ExternalID && !parsed->intSubset->SystemID) {
        // Only a DTD inside the document is checked: external ones are never read.
        xmlValidCtxtPtr valid = xmlNewValidCtxt();
        if (valid) {
            valid->error = nullptr;
            valid->warning = nullptr;
            const int ok = xmlValidateDtd(valid, parsed, parsed->intSubset);
            xmlFreeValidCtxt(valid);
            if (!ok && !capture.has_error()) {
                xmlFreeDoc(parsed);
                parsed = nullptr;
            }
        }
    }
    const bool good = parsed != nullptr;
    if (good) {
        state.parse_error = ParseErrorData {};
    } else {
        state.parse_error = capture.error();
        if (state.parse_error.reason.empty())
            state.parse_error.reason = u"The document could not be parsed.";
        if (state.parse_error.code == 0)
            state.parse_error.code = XML_ERR_INTERNAL_ERROR;
    }
    state.replace_doc(parsed);
    loaded = good;
    if (!good) {
        set_error_info(XML_S_FALSE, state.parse_error.reason, SOURCE_LIBXML2);
        return XML_S_FALSE;
    }
    return XML_S_OK;
}

int parse_options(const XmlDocState& state)
{
    // No network, no external DTD or entity loads, no entity expansion.
    int options = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;
    if (!state.preserve_white_space)
        options |= XML_PARSE_NOBLANKS;
    return options;
}

} // namespace

XmlResult XmlDocument::load(const XmlVariant& source, bool& loaded)
{
    clear_error_info();
    loaded = false;
    if (!m_ref)
        return null_node();
    if (source.vt != VT_BSTR)
        return fail(XML_E_INVALIDARG, u"The source must be a file path.");
    LibxmlErrorCapture capture;
    const std::string path = to_utf8(source.text);
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
    // xmlCtxtReadFile opens the file before it applies its options: set them
    // first, or a network address is fetched in spite of XML_PARSE_NONET.
    xmlCtxtUseOptions(parser, parse_options(*m_ref->state));
    xmlDocPtr parsed = xmlCtxtReadFile(parser, path.c_str(), nullptr, parse_options(*m_ref->state));
    xmlFreeParserCtxt(parser);
    const XmlResult r = finish_parse(*m_ref->state, parsed, capture, loaded);
    if (!loaded && m_ref->state->parse_error.url.empty())
        m_ref->state->parse_error.url = source.text;
    return r;
}

XmlResult XmlDocument::load_xml(std::u16string_view text, bool& loaded)
{
    clear_error_info();
    loaded = false;
    if (!m_ref)
        return null_node();
    LibxmlErrorCapture capture;
    const std::string bytes = to_utf8(text);
    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        return fail(XML_E_OUTOFMEMORY, u"Out of memory.");
    // The text is UTF-16 whatever its declaration names.
    xmlDocPtr parsed = xmlCtxtReadMemory(parser, bytes.data(), int(bytes.size()), nullptr, "UTF-8",
        parse_options(*m_ref->state) | XML_PARSE_IGNORE_ENC);
    xmlFreeParserCtxt(parser);
    return finish_parse(*m_ref->state, parsed, capture, loaded);
}

} // namespace quil
