// Loading a book template: encodings, the template mode's elements and the
// compiled select paths.
#include "services/news/book_template.h"

#include "core/text/text_boundary.h"
#include "services/news/tests/news_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quil {
namespace {

using test::ascii;

namespace fs = std::filesystem;

class TemplateFiles : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    String write(const std::string& content)
    {
        std::ofstream(folder / "book.xsl", std::ios::binary) << content;
        return String((folder / "book.xsl").u16string().c_str());
    }
    // The texts of the template's text nodes, joined.
    static std::u16string texts(const BookTemplate& t)
    {
        std::u16string out;
        for (uint32_t i = 0; i < t.node_count(); ++i)
            if (t.node_unchecked(i).kind == NODE_TEXT)
                out += utf16_of(t.value_of(t.node_unchecked(i)));
        return out;
    }
    fs::path folder = test::scratch_path("quil-book-template");
};

TEST_F(TemplateFiles, OnlyTemplateInstructionsBecomeElementsAndTheirPathsAreCompiled)
{
    BookTemplate t;
    t.load(write("<xsl:stylesheet><html><body><h1><xsl:value-of select='/enews/title'/></h1>"
                 "<xsl:for-each select='//item' index='n'><p>x</p></xsl:for-each>"
                 "</body></html></xsl:stylesheet>"));
    ASSERT_TRUE(t.ok()) << t.error();
    std::string elements;
    uint32_t compiled = 0;
    for (uint32_t i = 0; i < t.node_count(); ++i) {
        const MarkupNode& n = t.node_unchecked(i);
        if (n.kind == NODE_ELEMENT)
            elements += ascii(t.value_of(n)) + " ";
        if (n.kind == NODE_ATTRIBUTE && t.name_is(n, "select") && t.query_step(i) >= 0)
            ++compiled;
    }
    EXPECT_EQ(elements, "xsl:stylesheet xsl:value-of xsl:for-each ");
    EXPECT_EQ(compiled, 2u);
    EXPECT_EQ(t.index_counters.count(), 1u);
    EXPECT_NE(texts(t).find(u"<h1>"), std::u16string::npos);
}

TEST_F(TemplateFiles, EncodingsFromTheStylesheetTheMetaCharsetOrTheAnsiPage)
{
    struct Case {
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"<xsl:stylesheet encoding='utf-8'>caf\xc3\xa9</xsl:stylesheet>", u"caf\u00e9"},
        {"<html><head><meta http-equiv='Content-Type' content='text/html; charset=utf-8'>"
         "</head><xsl:stylesheet>caf\xc3\xa9</xsl:stylesheet></html>",
            u"caf\u00e9"},
        {"<xsl:stylesheet>caf\xe9 \x80</xsl:stylesheet>", u"caf\u00e9 \u20ac"},
        {"\xef\xbb\xbf<xsl:stylesheet>caf\xc3\xa9</xsl:stylesheet>", u"caf\u00e9"},
    };
    int k = 0;
    for (const Case& c : cases) {
        BookTemplate t;
        t.load(write(c.bytes));
        std::u16string got = texts(t);
        std::string shown;
        for (char16_t u : got)
            shown += u < 128 ? std::string(1, char(u)) : "\\u" + std::to_string(int(u));
        EXPECT_NE(got.find(c.expected), std::u16string::npos) << "case " << k << ": " << shown;
        ++k;
    }
}

TEST_F(TemplateFiles, AnUnreadableTemplateIsError55)
{
    BookTemplate t;
    t.load(String((folder / "missing.xsl").u16string().c_str()));
    EXPECT_EQ(t.error(), TEMPLATE_ERR_UNREADABLE);
}

} // namespace
} // namespace quil
