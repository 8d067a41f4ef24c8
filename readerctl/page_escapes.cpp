// Escapes of page, script and XML texts, and the small scanner that tells
// where a template placeholder stands.
#include "readerctl/page_escapes.h"

namespace quil {

namespace {

// Two digits hold only a unit below 0x100; the one caller passes controls and ASCII punctuation,
// so nothing is cut off. The high half goes first: '<', 0x3C, becomes \x3C.
void append_hex_escape(std::u16string& out, char16_t c)
{
    static const char16_t DIGITS[] = u"0123456789ABCDEF";
    out += u"\\x";
    out += DIGITS[(c >> 4) & 0xF];
    out += DIGITS[c & 0xF];
}

// ASCII only. The colon counts, so a prefixed attribute name such as xml:lang is read as one name.
bool is_name_char(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || c == u'-' || c == u'_' || c == u':';
}

char16_t lower_ascii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

} // namespace

void append_escaped(std::u16string& out, const char16_t* text, uint32_t length, EscapeKind kind)
{
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        // A script literal inside an attribute is read twice, first as HTML and then as script. An
        // entity would already be decoded when the script runs, so the HTML characters become \xHH
        // here and the entity switch below is skipped.
        if (kind == EscapeKind::SCRIPT_STRING) {
            if (c == u'\\')
                out += u"\\\\";
            else if (c < 0x20 || c == u'\'' || c == u'"' || c == u'&' || c == u'<' || c == u'>')
                append_hex_escape(out, c);
            else
                out += c;
            continue;
        }
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        // Between tags a double quote ends nothing and stays. Attribute values and XML need the
        // entity.
        case u'"':
            if (kind == EscapeKind::HTML_TEXT)
                out += c;
            else
                out += u"&quot;";
            break;
        // XML_TEXT keeps the apostrophe, so an XML attribute value filled this way must stand
        // between double quotes.
        case u'\'':
            if (kind == EscapeKind::HTML_ATTRIBUTE)
                out += u"&#39;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
}

// Replays the template from its start, tracking tag, value and literal. For <a onclick="go(' the
// answer is SCRIPT_STRING; without the last apostrophe it is SCRIPT_CODE.
PlaceholderPlace placeholder_place(const char16_t* text, uint32_t at)
{
    bool in_tag = false;
    char16_t value_quote = 0; // the quote of the attribute value we are in
    bool event_value = false; // that value is an event handler (on...)
    char16_t script_quote = 0; // the quote of the script literal we are in
    std::u16string name; // the attribute name read last in the tag
    for (uint32_t i = 0; i < at; ++i) {
        const char16_t c = text[i];
        if (!in_tag) {
            // Nothing at or past the position is read, so a '<' directly before the placeholder
            // opens no tag.
            const char16_t next = i + 1 < at ? text[i + 1] : 0;
            if (c == u'<' && (is_name_char(next) || next == u'/' || next == u'!')) {
                in_tag = true;
                name.clear();
            }
            continue;
        }
        if (value_quote) {
            if (script_quote) {
                if (c == u'\\')
                    ++i; // the escaped character cannot close the literal
                else if (c == script_quote)
                    script_quote = 0;
                else if (c == value_quote)
                    value_quote = 0, script_quote = 0;
            } else if (c == value_quote) {
                value_quote = 0;
            } else if (event_value && (c == u'\'' || c == u'"')) {
                script_quote = c;
            }
            continue;
        }
        if (c == u'>') {
            in_tag = false;
        } else if (c == u'"' || c == u'\'') {
            value_quote = c;
            // Decided once, as the value opens, from the name before it: ONCLICK counts, a bare
            // "on" does not.
            event_value
                = name.size() > 2 && lower_ascii(name[0]) == u'o' && lower_ascii(name[1]) == u'n';
        } else if (is_name_char(c)) {
            // A name character after any other starts a new name, so href replaces the tag name a.
            if (i > 0 && !is_name_char(text[i - 1]))
                name.clear();
            name += c;
        }
    }
    if (!in_tag)
        return PlaceholderPlace::TEXT;
    if (!value_quote)
        return PlaceholderPlace::TAG;
    if (!event_value)
        return PlaceholderPlace::ATTRIBUTE;
    return script_quote ? PlaceholderPlace::SCRIPT_STRING : PlaceholderPlace::SCRIPT_CODE;
}

} // namespace quil
