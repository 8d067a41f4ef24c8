// Helpers of the XML layer's tests: documents made and loaded in one call,
// a scratch folder removed afterwards, ASCII-to-UTF-16 texts, and a loopback
// listener that tells a refused network access from one that found nothing.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/xml/xml_dom.h"

namespace quil::xml_test {

// Gives the XML tests their shared plumbing: conversion between UTF-8 literals and the UTF-16 of
// the DOM, documents made and loaded with their result codes checked inside the helper, and two
// objects that clean up in their destructors, a temporary folder and a loopback listener. parsed()
// builds on new_document() and, when asked to, on put_property() before it loads the text.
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
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // compile only in void functions.
    EXPECT_EQ(xml_class_from_prog_id(u"Msxml2.DOMDocument.3.0", cls), XML_S_OK);
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::create_instance(cls, 23, doc), XML_S_OK);
    return doc;
}

// Takes the dispatch route in two steps, name to id and then a property put. A failed ASSERT
// leaves only this helper; the calling test runs on.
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
        // mkdtemp overwrites the six X in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "quilxmlXXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    std::string path(const std::string& name) const { return m_path + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        // The unnamed stream dies at the end of the statement, which flushes and closes the file
        // before its path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    const std::string& root() const { return m_path; }

private:
    std::string m_path;
};

// A socket listening on a loopback port of its own, which closes every
// connection it is offered at once and counts them: a load that reaches the
// network fails fast here and shows up in connections().
class LoopbackListener {
public:
    LoopbackListener()
    {
        // Non-blocking, so that accept() cannot hang the thread when a connection vanishes after
        // poll() reported it.
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // The port is still zero here, so bind() lets the system pick a free one and getsockname()
        // reads it back.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || listen(m_fd, 8) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p {m_fd, POLLIN, 0};
                // Waits 20 ms at most, so the loop soon sees m_stop.
                if (poll(&p, 1, 20) == 1) {
                    const int c = accept(m_fd, nullptr, nullptr);
                    if (c >= 0) {
                        ++m_connections;
                        close(c);
                    }
                }
            }
        });
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener()
    {
        // Stop, join, then close: closing first would leave the thread polling a descriptor number
        // that the system may have given out again.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    std::string url(const std::string& scheme, const std::string& file) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + "/" + file;
    }
    int connections() const { return m_connections; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_connections {0};
    std::thread m_thread;
};

inline std::string read_file(const std::string& path)
{
    // A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace quil::xml_test
