// A script string literal made by the page escapes reads back, in the
// page scripts' own language, as exactly the text it was made of, however
// the text tries to end the literal or the attribute around it.
#include "readerctl/page_escapes.h"
#include "testsupport/script/script_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

TEST(ScriptEscape, LiteralsReadBackAsTheirTextInThePageScriptLanguage)
{
    const std::string texts[] = {
        "plain",
        "it's",
        "x');alert('1",
        "a\"b\" onclick=\"evil()",
        "back\\slash\\",
        "\\'",
        "</a><script>bad()</script>",
        "&amp; & &#39;",
        "line\nbreak\r\ttab",
        std::string("nul\0inside", 10),
    };
    for (const std::string& text : texts) {
        const std::u16string wide = test::u(text);
        std::u16string literal;
        append_escaped(literal, wide.data(), uint32_t(wide.size()), EscapeKind::SCRIPT_STRING);
        for (char16_t c : literal)
            ASSERT_TRUE(c != u'\'' && c != u'"' && c != u'<' && c != u'>' && c != u'&' && c >= 0x20)
                << text;
        test::ScriptBox box;
        ASSERT_EQ(box.run("var got = '" + test::narrow(literal) + "'; var n = got.length;"), 0)
            << text;
        EXPECT_EQ(box.get("n"), "n:" + std::to_string(text.size())) << text;
        const bool printable = text.find_first_of(std::string("\n\r\t\0", 4)) == std::string::npos;
        if (printable) {
            // The harness shows a string quoted, its quotes and backslashes
            // escaped.
            std::string shown = "'";
            for (char c : text)
                shown += c == '\\' || c == '\'' || c == '"' ? std::string("\\") + c
                                                            : std::string(1, c);
            EXPECT_EQ(box.get("got"), shown + "'") << text;
        }
    }
}

} // namespace
} // namespace quil
