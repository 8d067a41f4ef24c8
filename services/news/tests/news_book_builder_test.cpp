// The news book builder: which template it takes (the file beside the
// subscription, else the stylesheet inside it), its codes for missing data,
// templates and files, the empty-item flags of both item modes, and data
// of hostile shapes.
#include "services/news/news_book_builder.h"

#include "core/text/text_boundary.h"
#include "platform/sys/file_fault.h"
#include "testsupport/safe_markup_check.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

// Each byte of the path becomes one UTF-16 unit with no decoding, so the path has to be plain
// ASCII to arrive unchanged.
String path_string(const fs::path& p)
{
    std::string s = p.string();
    return string_of(std::u16string(s.begin(), s.end()));
}

// A file that is missing or can't be opened reads as an empty text, not as an error. A check that
// some text is absent would therefore also hold with no file, which is why the tests pair it with
// a check for text that must be there or with fs::exists.
std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The template as the subscription file stores it: escaped text.
std::string escaped(const std::string& text)
{
    // Each character is replaced once, on its way into a second string, so the ampersand of a new
    // entity is not escaped again: "<p>" becomes "&lt;p&gt;". The stylesheet element then holds
    // one run of text instead of child elements.
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// One h2 and one div per article at any depth. The tests look for the h2 to see that data reached
// the output, and put a marker paragraph in front of the template to see which template was used,
// since that part doesn't depend on the data.
const std::string TEMPLATE = "<html><body><xsl:for-each select=\"//article\">"
                             "<h2><xsl:value-of select=\"title\"/></h2>"
                             "<div><xsl:value-of select=\"content\"/></div>"
                             "</xsl:for-each></body></html>";

// Gives each test a folder of its own making with fixed file names in it: news.enews for the
// subscription, news.xsl for a template beside it, news.html for the result. Tests steer the
// builder only through which of these files exist and what they hold.
class Builder : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    // Runs after a failed assertion too, so files of one test can't decide the template or the
    // result of the next.
    void TearDown() override { fs::remove_all(folder); }
    void write(const std::string& name, const std::string& text)
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a builder opens the file. Opening also truncates, so a second write under
        // the same name replaces the first.
        std::ofstream(folder / name, std::ios::binary) << text;
    }
    // A subscription file whose stylesheet element holds body.
    void subscription(const std::string& sheet)
    {
        write("news.enews",
            "<?xml version=\"1.0\"?><feedharbor-config><enews name=\"N\"><title>T</title>" + sheet
                + "</enews></feedharbor-config>");
    }
    // Runs a builder over the named data files; the flags it gave.
    std::vector<int> build(NewsBookBuilder& b, const std::vector<std::string>& data)
    {
        // Data files go in by the order of the list, and all inputs and both paths are set before
        // build runs. A name without a file is passed on as it is, which is how tests get
        // unreadable data.
        for (const std::string& d : data)
            b.add_data_file(path_string(folder / d));
        b.set_script_path(path_string(folder / "news.enews"));
        b.set_html_path(path_string(folder / "news.html"));
        // The flags are copied to ints so that a failed comparison prints them as numbers; a
        // vector of uint8_t would print as characters.
        GrowArray<uint8_t> flags;
        b.build(flags);
        std::vector<int> out;
        for (uint32_t i = 0; i < flags.count(); ++i)
            out.push_back(flags.at(i));
        return out;
    }
    std::string source() const { return read_file(folder / "news.html"); }

    fs::path folder = test::scratch_path("quil-news-builder");
};

// As the grabber writes it: the extracted article is raw markup under its
// marked element.
const char* DATA = "<enews><enewsitem><article><title>Alpha</title>"
                   "<content content=\"raw-text\"><p>First text</p></content></article>"
                   "</enewsitem></enews>";

TEST_F(Builder, TheTemplateBesideTheSubscriptionWinsAndTheEmbeddedOneStandsInWhenItGoes)
{
    write("data.xml", DATA);
    // The embedded template is escaped while the one beside the subscription is raw markup inside
    // its stylesheet element; both forms have to load. The markers "embedded" and "beside" tell
    // them apart in the result.
    subscription("<xsl:stylesheet>" + escaped("<p>embedded</p>" + TEMPLATE) + "</xsl:stylesheet>");
    write("news.xsl", "<xsl:stylesheet><p>beside</p>" + TEMPLATE + "</xsl:stylesheet>");
    {
        NewsBookBuilder b;
        build(b, {"data.xml"});
        EXPECT_EQ(b.error(), 0);
        EXPECT_NE(source().find("<p>beside</p>"), std::string::npos) << source();
        EXPECT_EQ(source().find("embedded"), std::string::npos);
    }
    // Only the neighbouring file goes; the subscription stays as written, and a new builder starts
    // without anything kept from the first run.
    fs::remove(folder / "news.xsl");
    {
        NewsBookBuilder b;
        build(b, {"data.xml"});
        EXPECT_EQ(b.error(), 0);
        std::string html = source();
        EXPECT_NE(html.find("<p>embedded</p>"), std::string::npos) << html;
        EXPECT_NE(html.find("<h2>Alpha</h2>"), std::string::npos) << html;
        EXPECT_NE(html.find("<p>First text</p>"), std::string::npos) << html;
    }
}

TEST_F(Builder, AMissingOrElementOnlyStylesheetGives104AndNoFile)
{
    // In the element-only case the stylesheet holds a real p element and no text, unlike the
    // escaped form that subscription is given elsewhere. An empty text in the last case means that
    // no subscription file is written at all.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no feedharbor-config", "<?xml version=\"1.0\"?><other><enews/></other>"},
        {"no enews", "<?xml version=\"1.0\"?><feedharbor-config><x/></feedharbor-config>"},
        {"no stylesheet",
            "<?xml version=\"1.0\"?><feedharbor-config><enews><title>T</title></enews>"
            "</feedharbor-config>"},
        {"element-only stylesheet",
            "<?xml version=\"1.0\"?><feedharbor-config><enews><xsl:stylesheet><p/>"
            "</xsl:stylesheet></enews></feedharbor-config>"},
        {"not XML at all", std::string("\x01\x02 binary \xff\xfe")},
        {"missing file", ""},
    };
    // The data is readable in every case, so the code can only come from the template.
    write("data.xml", DATA);
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        // Removing a file that isn't there is no error. Without these two lines the subscription
        // of the case before would still be found in the missing file case.
        fs::remove(folder / "news.html");
        fs::remove(folder / "news.enews");
        if (!text.empty())
            write("news.enews", text);
        NewsBookBuilder b;
        build(b, {"data.xml"});
        EXPECT_EQ(b.error(), NEWS_BOOK_ERR_NO_TEMPLATE);
        EXPECT_FALSE(fs::exists(folder / "news.html"));
    }
}

TEST_F(Builder, NoDataStillRendersTheTemplateWith101)
{
    subscription("<xsl:stylesheet>" + escaped("<p>empty day</p>" + TEMPLATE) + "</xsl:stylesheet>");
    NewsBookBuilder b;
    // No data files means no items, hence no flags. The build happens inside this check, so it
    // must stay ahead of the checks on the code and the result.
    EXPECT_TRUE(build(b, {}).empty());
    EXPECT_EQ(b.error(), NEWS_BOOK_ERR_NO_DATA);
    EXPECT_NE(source().find("<p>empty day</p>"), std::string::npos);
}

TEST_F(Builder, UnreadableDataGives102AloneAndCondition45BesideReadableData)
{
    subscription("<xsl:stylesheet>" + escaped(TEMPLATE) + "</xsl:stylesheet>");
    {
        NewsBookBuilder b;
        // With nothing readable the error is set, yet the result is still written, as it is when
        // no data was named.
        build(b, {"absent.xml", "absent0.xml"});
        EXPECT_EQ(b.error(), NEWS_BOOK_ERR_NO_CONTENT);
        EXPECT_TRUE(fs::exists(folder / "news.html"));
    }
    write("data.xml", DATA);
    {
        NewsBookBuilder b;
        build(b, {"data.xml", "absent0.xml"});
        EXPECT_EQ(b.error(), 0);
        // One readable file is enough for error 0; the unread one shows only in the condition, so
        // a caller that looks at the error alone won't notice it.
        EXPECT_EQ(b.condition(), NEWS_BOOK_COND_DATA_UNREAD);
        EXPECT_NE(source().find("<h2>Alpha</h2>"), std::string::npos);
    }
}

TEST_F(Builder, ASourceThatCannotBeWrittenGives107)
{
    write("data.xml", DATA);
    subscription("<xsl:stylesheet>" + escaped(TEMPLATE) + "</xsl:stylesheet>");
    // The fault is armed after both input files are written, so it can only meet what the builder
    // writes.
    platform::FileFaultScope faults;
    faults.arm(platform::FileFault::WRITE, ENOSPC);
    NewsBookBuilder b;
    build(b, {"data.xml"});
    EXPECT_EQ(b.error(), NEWS_BOOK_ERR_SAVE);
}

TEST_F(Builder, RenderingThatFailsGives106AndNoFile)
{
    write("data.xml", DATA);
    subscription("<xsl:stylesheet>" + escaped(TEMPLATE) + "</xsl:stylesheet>");
    NewsBookBuilder b;
    // Three steps are too few for this template and its one article. The limit has to be set
    // before build, since rendering happens in there.
    b.book_template().set_step_limit(3);
    build(b, {"data.xml"});
    EXPECT_EQ(b.error(), NEWS_BOOK_ERR_RENDER);
    EXPECT_FALSE(fs::exists(folder / "news.html"));
}

TEST_F(Builder, EmptyItemsAreFlaggedInBothModesAndAcrossEnewsNodes)
{
    subscription("<xsl:stylesheet>" + escaped(TEMPLATE) + "</xsl:stylesheet>");
    struct Case {
        const char* label;
        std::string item;
        int empty;
    };
    // A flag of 1 means empty. An item counts as filled when it has title text and content text,
    // and the two may come from different articles: in "one good article of two" the first has
    // only a title, the second only content, and the flag is 0. White space and bare tags are not
    // text.
    const std::vector<Case> cases = {
        {"article with title and content",
            "<article><title>A</title><content>\n  <p>text</p></content></article>", 0},
        {"titles without content",
            "<article><title>A</title><content> </content></article>"
            "<article><title>B</title><content/></article>",
            1},
        {"raw content that is only tags and spaces",
            "<article><title>A</title><content content=\"raw-text\"> <p> </p><br/></content>"
            "</article>",
            1},
        {"raw content starting with a tag",
            "<article><title>A</title><content content=\"raw-text\">\n <p>story</p></content>"
            "</article>",
            0},
        {"content without titles", "<article><title/><content>x</content></article>", 1},
        {"no article", "<other>x</other>", 1},
        {"one good article of two",
            "<article><title>A</title><content/></article>"
            "<article><title/><content>x</content></article>",
            0},
        {"website with a body", "<website><page><title>p</title><body>b</body></page></website>",
            0},
        {"website with empty bodies",
            "<website><page><title>p</title><body>  </body></page><page><body/></page>"
            "</website>",
            1},
        {"website without pages", "<website/>", 1},
    };
    // Even cases go to the first enews node and odd ones to the second, so flags must come in
    // document order across nodes: cases 0, 2, 4, 6, 8, then 1, 3, 5, 7, 9, which gives 0 1 1 0 1
    // and 1 0 1 0 1.
    std::string first = "<enews>", second = "<enews>";
    std::vector<int> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        (i % 2 ? second : first) += "<enewsitem>" + cases[i].item + "</enewsitem>";
    }
    for (size_t i = 0; i < cases.size(); i += 2)
        expected.push_back(cases[i].empty);
    for (size_t i = 1; i < cases.size(); i += 2)
        expected.push_back(cases[i].empty);
    write("data.xml", first + "</enews>" + second + "</enews>");
    NewsBookBuilder b;
    EXPECT_EQ(build(b, {"data.xml"}), expected);
    // And one at a time, to name the case that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write("data.xml", "<enews><enewsitem>" + c.item + "</enewsitem></enews>");
        NewsBookBuilder one;
        EXPECT_EQ(build(one, {"data.xml"}), std::vector<int> {c.empty});
    }
}

TEST_F(Builder, DataOfHostileShapesGivesACodeOrABookSourceWithNothingThatRuns)
{
    subscription("<xsl:stylesheet>" + escaped(TEMPLATE) + "</xsl:stylesheet>");
    // Twenty thousand opening tags that are never closed, so depth grows with each one.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<enewsitem>";
    std::string many = "<enews><enewsitem>";
    for (int i = 0; i < 10000; ++i)
        many += "<article><title>t" + std::to_string(i) + "</title><content>c</content></article>";
    many += "</enewsitem></enews>";
    // The binary text needs its explicit length: it begins with a zero byte, at which a plain C
    // string would end.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"deep nesting", "<enews>" + deep},
        {"10,000 articles", many},
        {"binary", std::string("\x00\x01\x02<\xff\xfe>", 8)},
        {"unbalanced", "<enews><enewsitem><article><title>x</enews></article>"},
        {"a feed's own raw-text mark outside the grabber's",
            "<enews><enewsitem><article><title content=\"raw-text\">&lt;script&gt;x()&lt;/"
            "script&gt;</title><content content=\"raw-text\">&lt;img src=x "
            "onerror=y()&gt;</content></article></enewsitem></enews>"},
    };
    for (const auto& [label, data] : cases) {
        SCOPED_TRACE(label);
        write("data.xml", data);
        // A result left by the case before would otherwise be taken for this one's.
        fs::remove(folder / "news.html");
        NewsBookBuilder b;
        build(b, {"data.xml"});
        if (fs::exists(folder / "news.html")) {
            std::string html = source();
            // An empty answer means that no unsafe markup was found. Either outcome is accepted
            // here, but a missing result must come with an error code.
            EXPECT_EQ(
                test::unsafe_markup(utf16_of(string_of(std::u16string(html.begin(), html.end())))),
                "")
                << html.substr(0, 400);
        } else {
            EXPECT_NE(b.error(), 0);
        }
    }
}

} // namespace
} // namespace quil
