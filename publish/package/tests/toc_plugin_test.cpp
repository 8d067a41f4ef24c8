// The table-of-contents plugin over real files: sources in spine order,
// project items, headings nested by level with their anchors written back,
// and the check's dependencies.
#include "publish/package/toc_plugin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/package/build_package_document.h"
#include "publish/package/tests/build_fixture.h"

namespace quil {
namespace {

using test::text;
using test::u8s;

// Builds a small package on disk and checks the table of contents that comes out, the anchors
// written into the chapters and the recorded dependencies. SetUp writes the chapters and project
// items; a test may overwrite them, but only before it calls build, which writes book.opf, loads
// it and runs the steps. The document stays in m_doc afterwards, so status, notices and the file
// list can be read after a failed build too. Results are read back from disk through toc and read.
class Toc : public test::BuildFolder {
protected:
    // A package of two chapters and a project item, with the toc step's levels.
    bool build(const std::string& levels,
        const std::string& spine = "<itemref idref='c1'/><itemref idref='p1'/>"
                                   "<itemref idref='c2'/>")
    {
        // The manifest lists c1, c2, p1, p2, while the default spine is c1, p1, c2. The difference
        // lets tests tell spine order from manifest order and shows that p2 stays out. The href
        // sub/ch%202.html is the escaped form of the file sub/ch 2.html.
        m_path = write("book.opf",
            package("<item id='c1' href='ch1.html' media-type='text/x-oeb1-document'/>"
                    "<item id='c2' href='sub/ch%202.html' media-type='text/x-oeb1-document'/>"
                    "<item id='p1' href='p1.xml' media-type='text/x-qst-manifest-item' "
                    "ui-item-type='page'/>"
                    "<item id='p2' href='p2.xml' media-type='text/x-qst-manifest-item' "
                    "ui-item-type='page'/>"
                    "<item id='toc' href='qst_toc.xml' plugin-id='toc'>"
                    + levels + "</item>",
                spine));
        m_doc = std::make_unique<BuildPackageDocument>();
        return m_doc->load(test::path_string(m_path)) && m_doc->run_build(false, nullptr);
    }
    std::string toc() { return read(folder() / "book_opfcache/toc-toc.xml"); }
    std::vector<std::string> dependency_ids()
    {
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < m_doc->build().files().count(); ++i) {
            const BuildFileEntry& e = m_doc->build().files()[i];
            // An entry without an id is named by its file name, which is how the package file
            // shows up as book.opf in the expected lists.
            if (e.kind == BUILD_FILE_DEPENDENCY)
                ids.push_back(e.id.is_empty()
                        ? std::filesystem::path(text(e.path)).filename().string()
                        : text(e.id));
        }
        return ids;
    }
    void SetUp() override
    {
        test::BuildFolder::SetUp();
        // Covers a second-level heading ahead of the first h1, an escaped ampersand, a heading
        // with its own id and one without.
        write("ch1.html",
            "<html><body><h2>Before</h2><h1>One &amp; only</h1><h2 id='mine'>A</h2>"
            "<h2>B</h2></body></html>");
        // The paragraph carries a generated-looking anchor although it is no heading, so a build
        // with levels has to remove it.
        write("sub/ch 2.html", "<html><body><h1>Two</h1><p id='qst_toc_7'>old</p></body></html>");
        write("p1.xml", "<?xml version='1.0'?><item><Title>Page one</Title></item>");
        write("p2.xml", "<item><Title>Not in the spine</Title></item>");
    }

    std::unique_ptr<BuildPackageDocument> m_doc;
    std::filesystem::path m_path;
};

TEST_F(Toc, WithoutLevelsOnlyProjectItemsAreListedAndRead)
{
    ASSERT_TRUE(build("")) << m_doc->build().status().error();
    std::string file = toc();
    // Searching backwards from position 0 can match only at the start, so this tests the opening
    // of the file.
    EXPECT_EQ(file.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<toc>\n", 0), 0u) << file;
    EXPECT_NE(file.find("<item href=\"p1.html\"><Title>Page one</Title></item>"), std::string::npos)
        << file;
    EXPECT_EQ(file.find("p2"), std::string::npos) << "not in the spine";
    EXPECT_EQ(file.find("ch1"), std::string::npos) << file;
    // With no levels the chapters are not read, so neither c1 nor c2 may appear as a dependency.
    EXPECT_EQ(dependency_ids(), (std::vector<std::string> {"book.opf", "p1"}));
    EXPECT_EQ(read(folder() / "ch1.html").find("qst_toc_"), std::string::npos)
        << "documents untouched";
}

TEST_F(Toc, HeadingsNestByLevelAndGetAnchors)
{
    ASSERT_TRUE(build("<level depth='1' tag='h1'/><level depth='2' tag='h2'/>"))
        << m_doc->build().status().error();
    // In ch1.html the h1 takes number 0, A keeps its id mine and uses up no number, and B takes
    // number 1. A and B sit inside the item of the h1.
    std::string file = toc();
    // The first h2 comes before any h1: level 2 is not tried at depth 0.
    EXPECT_NE(file.find("<item href=\"ch1.html#qst_toc_0\" title=\"One &amp; only\">"
                        "<item href=\"ch1.html#mine\" title=\"A\"></item>"
                        "<item href=\"ch1.html#qst_toc_1\" title=\"B\"></item></item>"
                        "<item href=\"p1.html\">"),
        std::string::npos)
        << file;
    // Numbering starts again at 0 in each of the two chapters, and the link keeps the escaped
    // space.
    EXPECT_NE(file.find("<item href=\"sub/ch%202.html#qst_toc_0\" title=\"Two\"></item>"),
        std::string::npos)
        << file;
    EXPECT_EQ(file.find(folder().string()), std::string::npos) << "no local folders in the links";
    std::string chapter = read(folder() / "ch1.html");
    EXPECT_NE(chapter.find("<h1 id=\"qst_toc_0\">"), std::string::npos) << chapter;
    EXPECT_NE(chapter.find("id=\"mine\""), std::string::npos) << "a heading's own id stays";
    EXPECT_EQ(read(folder() / "sub/ch 2.html").find("qst_toc_7"), std::string::npos)
        << "a former heading loses its anchor";
    // The order is that of the spine, with p1 between the chapters, after the package file itself.
    EXPECT_EQ(dependency_ids(), (std::vector<std::string> {"book.opf", "c1", "p1", "c2"}));
    // A second run renumbers the same headings the same way.
    std::string before = read(folder() / "ch1.html");
    // The chapter already holds its anchors now. The bytes must come out the same, so the run may
    // neither add a second id nor carry on counting from 2.
    ASSERT_TRUE(m_doc->run_build(true, nullptr));
    EXPECT_EQ(read(folder() / "ch1.html"), before);
}

TEST_F(Toc, AnchorsCountInHexadecimal)
{
    std::string body;
    // Twelve headings get the numbers 0 to 11, enough to pass from 9 to A and B.
    for (int i = 0; i < 12; ++i)
        body += "<h1>H" + std::to_string(i) + "</h1>";
    write("ch1.html", "<html><body>" + body + "</body></html>");
    ASSERT_TRUE(build("<level depth='1' tag='h1'/>"));
    std::string chapter = read(folder() / "ch1.html");
    EXPECT_NE(chapter.find(
                  "<h1 id=\"qst_toc_9\">H9</h1><h1 id=\"qst_toc_A\">H10</h1><h1 id=\"qst_toc_B\">"),
        std::string::npos)
        << chapter;
}

TEST_F(Toc, HeadingsAreReadInTheCharsetTheDocumentNames)
{
    // The short meta form names the charset as well as the content-type one.
    write("ch1.html",
        "<html><head><meta charset=\"utf-8\"/></head><body><h1>Caf\xC3\xA9 \xE2\x80\x94 "
        "one</h1></body></html>");
    // The literal is split after \xBC because the b and e of the next word are hexadecimal digits
    // and would be taken into the escape.
    write("sub/ch 2.html",
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>"
        "</head><body><h1>\xC3\xBC"
        "ber</h1></body></html>");
    ASSERT_TRUE(build("<level depth='1' tag='h1'/>"));
    std::string file = toc();
    EXPECT_NE(file.find("title=\"Caf\xC3\xA9 \xE2\x80\x94 one\""), std::string::npos) << file;
    EXPECT_NE(file.find("title=\"\xC3\xBC"
                        "ber\""),
        std::string::npos)
        << file;
    EXPECT_NE(read(folder() / "ch1.html").find("<h1 id=\"qst_toc_0\">Caf\xC3\xA9 \xE2\x80\x94 one"),
        std::string::npos)
        << "the document keeps its bytes";
}

TEST_F(Toc, ALevelWithNeitherTagNorAttributeFailsTheCheck)
{
    // Level 2 is never given: it stays empty.
    EXPECT_FALSE(build("<level depth='1' tag='h1'/><level depth='3' tag='h3'/><level depth='3' "
                       "attribute='class'/>"));
    std::u16string message;
    // The last matching notice wins if there are several; with none the message stays empty and
    // the comparison fails.
    for (const BuildNotice& n : m_doc->build().notices())
        if (n.code == BUILD_ERR_PLUGIN_REPORTED)
            message = n.second;
    // The number at the end is the level at fault: 1 and 3 are given, 2 is not.
    EXPECT_EQ(text(string_of(message)),
        "XmlMakeTocPlugin: level for TOC extraction defined incorrectly: 2");
}

TEST_F(Toc, AProjectItemComesBeforeADocumentAtTheSamePlace)
{
    // An item without a Title must still be listed by its link.
    write("p1.xml", "<item/>");
    ASSERT_TRUE(build("<level depth='1' tag='h1'/>", "<itemref idref='c1'/><itemref idref='p1'/>"));
    std::string file = toc();
    size_t item = file.find("p1.html"), chapter = file.find("ch1.html");
    // Both finds are checked first, since npos is the largest value and a missing item would
    // otherwise pass as coming after the chapter.
    ASSERT_NE(item, std::string::npos);
    ASSERT_NE(chapter, std::string::npos);
    // The spine names c1 before p1, so the chapter's link must have the smaller offset.
    EXPECT_LT(chapter, item) << "spine order";
}

} // namespace
} // namespace quil
