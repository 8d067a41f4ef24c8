// Writing a DOM document out: its markup as a text, and the document as a
// file, saved whole through the platform's file save.
#include <libxml/xmlsave.h>

#include "platform/sys/save_file.h"
#include "platform/xml/xml_internal.h"

namespace quil {

using namespace detail;

std::u16string detail::serialise(xmlDocPtr doc, xmlNodePtr node)
{
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return {};
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL);
    if (save) {
        if (node)
            xmlSaveTree(save, node);
        else
            xmlSaveDoc(save, doc);
        xmlSaveClose(save);
    }
    std::u16string out = xml_utf16_from_utf8(std::string_view(
        reinterpret_cast<const char*>(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer))));
    xmlBufferFree(buffer);
    return out;
}

namespace {

// libxml2's output goes to the save piece by piece.
int write_to_save(void* save, const char* bytes, int n)
{
    return static_cast<platform::SaveFile*>(save)->write(bytes, size_t(n)) ? n : -1;
}

// The document as libxml2 writes a file: in the encoding named, not indented.
bool write_document(xmlDocPtr doc, const char* encoding, platform::SaveFile& save)
{
    xmlCharEncodingHandlerPtr encoder = xmlFindCharEncodingHandler(encoding);
    if (!encoder)
        return false;
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(write_to_save, nullptr, &save, encoder);
    if (!out) {
        xmlCharEncCloseFunc(encoder);
        return false;
    }
    return xmlSaveFormatFileTo(out, doc, encoding, 0) >= 0;
}

} // namespace

XmlResult XmlDocument::save(const XmlVariant& destination) const
{
    clear_error_info();
    if (!m_ref)
        return null_node();
    if (destination.vt != VT_BSTR || destination.text.empty())
        return fail(XML_E_INVALIDARG, u"The destination must be a file path.");
    LibxmlErrorCapture capture;
    platform::SaveFile save;
    if (!save.begin(to_utf8(destination.text), 0644))
        return fail(XML_E_ACCESSDENIED, u"The file could not be created.");
    xmlDocPtr doc = m_ref->state->doc;
    const char* encoding = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : "UTF-8";
    if (!write_document(doc, encoding, save) || !save.commit()) {
        if (capture.has_error())
            return set_error_info(XML_E_FAIL, capture.error().reason, SOURCE_LIBXML2);
        return fail(XML_E_FAIL, u"The file could not be written.");
    }
    return XML_S_OK;
}

} // namespace quil
