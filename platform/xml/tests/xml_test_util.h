// Helpers of the XML layer's tests: documents made and loaded in one call,
// a scratch folder removed afterwards, and ASCII-to-UTF-16 texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xml/xml_dom.h"

namespace quil::xml_test {

inline std::u16string u16(const std::string& s)
{
    return xml_utf16_from_utf8(s);
}
inline std::string u8(const std::u16string& s)
{
    return xml_utf8_from_utf16(s);
}

inline XmlDocument new_document()
{
    XmlClassId cls;
    EXPECT_EQ(xml_class_from_prog_id(u"Msxml2.DOMDocument.3.0", cls), XML_S_OK);
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::create_instance(cls, 23, doc), XML_S_OK);
    return doc;
}

inline void put_property(XmlDocument& doc, const char16_t* name, const XmlVariant& value)
{
    auto d = doc.dispatch();
    int32_t id = 0;
    ASSERT_EQ(d->get_id_of_name(name, id), XML_S_OK);
    ASSERT_EQ(d->invoke(id, DISPATCH_PROPERTYPUT, &value, nullptr), XML_S_OK);
}

inline XmlDocument parsed(const std::string& text, bool preserve_white_space = false)
{
    XmlDocument doc = new_document();
    if (preserve_white_space)
        put_property(doc, u"preserveWhiteSpace", XmlVariant::from_bool(true));
    bool loaded = false;
    EXPECT_EQ(doc.load_xml(u16(text), loaded), XML_S_OK) << text;
    EXPECT_TRUE(loaded);
    return doc;
}

inline std::string xml_of(const XmlNode& node)
{
    std::u16string text;
    EXPECT_EQ(node.get_xml(text), XML_S_OK);
    return u8(text);
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quilxmlXXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    std::string path(const std::string& name) const { return m_path + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    const std::string& root() const { return m_path; }

private:
    std::string m_path;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace quil::xml_test
