// Shared helpers of the markup tests: texts from literals, parsing in a
// mode, and a compact dump of a node tree for tables of expected results.
#pragma once

#include <string>

#include "core/text/string.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"

namespace quil::test {

// A UTF-8 text over a literal, range the whole text, cursor before it.
inline String u8(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    t.select_all();
    t.set_cursor(NO_POSITION, 1);
    return t;
}

// The same characters as UTF-16 (ASCII input only).
inline String u16(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    String t;
    t.assign(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16);
    t.select_all();
    t.set_cursor(NO_POSITION, 2);
    return t;
}

// The range of a text as UTF-8 (converted when needed).
inline std::string str(const String& s)
{
    String c = s;
    if (c.code_page() != CODEPAGE_UTF8 && c.byte_length())
        c.convert_to(CODEPAGE_UTF8);
    if (!c.data())
        return std::string();
    uint32_t a = c.range_start(),
             b = c.range_end() < c.byte_length() ? c.range_end() : c.byte_length();
    return a < b ? std::string(reinterpret_cast<const char*>(c.data()) + a, b - a) : std::string();
}

// Dump of a node: element name[children] ('~' after the name when never
// closed), 'text', @name=value, !declaration, /end-tag.
inline std::string dump(const MarkupDocument& doc, uint32_t n)
{
    const MarkupNode& rec = doc.node_unchecked(n);
    std::string out;
    switch (rec.kind) {
    case NODE_TEXT:
        return "'" + str(doc.value_of(rec)) + "'";
    case NODE_ATTRIBUTE:
        return "@" + str(doc.name_of(rec)) + "=" + str(doc.value_of(rec));
    case NODE_DECLARATION:
        return "!" + str(doc.value_of(rec));
    case NODE_END_TAG:
        return "/" + str(doc.value_of(rec));
    case NODE_DELETED:
        return "#deleted";
    default:
        break;
    }
    if (rec.kind == NODE_ELEMENT)
        out = str(doc.value_of(rec)) + (rec.closed ? "" : "~");
    if (rec.child_count()) {
        out += "[";
        for (uint32_t i = 0; i < rec.child_count(); ++i) {
            if (i)
                out += ",";
            out += doc.valid(rec.child(i)) ? dump(doc, rec.child(i)) : "?";
        }
        out += "]";
    }
    return out;
}

inline std::string dump(const MarkupDocument& doc)
{
    return dump(doc, 0);
}

// Parses input (UTF-8) in a mode into doc and returns the dump.
inline std::string parse_dump(MarkupDocument& doc, const std::string& input, int32_t mode)
{
    doc.set_parse_mode(mode);
    String text = u8(input);
    doc.parse(text);
    return dump(doc);
}

} // namespace quil::test
