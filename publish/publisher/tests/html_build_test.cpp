// HTML builds from a file and from text (titles, book code pages, the book
// the reader opens), the image page (its src percent-coded to the file's
// bytes) and the text page, with the conversion failure that writes nothing.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"
#include "publish/publisher/html_build.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quil {
namespace html_build_test {

using test::SourceTree;
using test::written_bytes;

String utf8(const std::string& s)
{
    return test::utf8_string(s);
}

// Takes the reader's UTF-16 text over as raw bytes, hence the length doubled, and lets
// path_to_utf8() make UTF-8 of it. A null chars() is read as an empty string, so a book with no
// name gives "" here.
std::string narrow(const SharedWString& s)
{
    std::u16string w(s.chars() ? s.chars() : u"", s.length());
    String t;
    t.assign(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16);
    return path_to_utf8(t);
}

// What the reader makes of a written book.
struct OpenedBook {
    // Stays false when either the database or the reader refuses the file; the title, encoding and
    // text then keep their defaults. Tests assert this first, so that an unreadable book is not
    // mistaken for one with an empty title.
    bool opened = false;
    std::string title;
    int32_t encoding = 0;
    std::string text;
};

// Reads the book back through the real reader, so the tests compare what a reader would see and
// not the builder's own state. The database has to open before the reader can be tried, and a
// failure of either returns at once with opened false; the code that says why is dropped.
OpenedBook open_book(const std::string& path)
{
    OpenedBook out;
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(path), OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return out;
    BookFileReader reader;
    if (reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
        return out;
    out.opened = true;
    out.title = narrow(reader.full_name());
    out.encoding = reader.text_encoding();
    out.text = test::served_text(reader);
    return out;
}

// The rows set the order in which a title is chosen: the job's own title wins over the document's,
// which wins over the name of the source file without its extension ("first steps.html" gives
// "first steps"). A build from text has no such file name to fall back on and gives "Book Title".
TEST(HtmlBuild, TheTitleComesFromTheJobTheDocumentOrTheFileName)
{
    // The title_element row holds three rules in one: the empty first title is passed over, the
    // element's name matches in capitals, and the white space is trimmed and folded, so "  The\n
    // Book &amp; Co " becomes "The Book & Co".
    struct Case {
        const char* name;
        const char* file;
        std::string html;
        const char* job_title;
        bool from_text;
        const char* title;
        // Differs from title where markup matters: the reader returns a plain "&", while the
        // metadata keeps it escaped as "&amp;".
        const char* head_title; // as the head's metadata holds it
    } cases[] = {
        {"file_without_title", "first steps.html", "<html><body><p>x</p></body></html>", "", false,
            "first steps", "first steps"},
        {"title_element", "a.html",
            "<html><head><title></title><TITLE>  The\n  Book &amp; Co </TITLE></head>"
            "<body><p>x</p></body></html>",
            "", false, "The Book & Co", "The Book &amp; Co"},
        {"job_title_first", "a.html", "<html><head><title>Own</title></head><body>x</body></html>",
            "Given", false, "Given", "Given"},
        {"text_without_title", "a.html", "<html><body><p>x</p></body></html>", "", true,
            "Book Title", "Book Title"},
        {"text_with_title", "a.html",
            "<html><head><title>From text</title></head><body>x</body></html>", "", true,
            "From text", "From text"},
    };
    for (const Case& c : cases) {
        SourceTree tree;
        // Written for the text rows too, although they pass the markup itself and not this path.
        // That is why "a.html" must leave no trace in their titles.
        std::string source = tree.write(c.file, c.html);
        std::string book = tree.path("out.prc");
        HtmlBuildJob job;
        job.title = utf8(c.job_title);
        bool written = c.from_text ? job.build_html_text(utf8(c.html), utf8(book))
                                   : job.build_html(utf8(source), utf8(book), nullptr);
        ASSERT_TRUE(written) << c.name << " " << job.status().error();
        OpenedBook b = open_book(book);
        ASSERT_TRUE(b.opened) << c.name;
        EXPECT_EQ(b.title, c.title) << c.name;
        EXPECT_NE(b.text.find("x"), std::string::npos) << c.name << ": " << b.text;
        // Compared as raw bytes over the whole length, so a second element or a stray byte in the
        // metadata would fail the row as surely as a wrong title.
        const String& head = job.metadata_text();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data()), head.byte_length()),
            std::string("<dc:Title>") + c.head_title + "</dc:Title>")
            << c.name;
    }
}

// Source bytes go in and the book's stored bytes come out, so a row fails if the encoding is
// reported wrongly or if the text was converted to something other than what is reported. A source
// with no declaration and no mark counts as 1252; one declared in a third code page is converted
// to UTF-8 and not kept as it was.
TEST(HtmlBuild, TheBookIsIn1252OnlyWhenItsSourceIs)
{
    struct Case {
        const char* name;
        std::string bytes;
        int32_t encoding;
        // Holds bytes in the book's encoding, not the source's. In the last row the source byte B1
        // is U+0105 in iso-8859-2, which UTF-8 writes as C4 85; in the second row 80 is the euro
        // sign in 1252 and must pass through unchanged.
        std::string word; // in the book's text
    } cases[] = {
        {"undeclared_1252", "<html><body><p>caf\xE9</p></body></html>", 1252, "caf\xE9"},
        {"declared_1252",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1252\"></head><body><p>\x80 5</p></body></html>",
            1252, "\x80 5"},
        {"utf8_mark", "\xEF\xBB\xBF<html><body><p>caf\xC3\xA9</p></body></html>", 65001,
            "caf\xC3\xA9"},
        {"utf8_meta",
            "<html><head><meta charset=\"utf-8\"></head><body><p>\xE2\x82\xAC</p></body>"
            "</html>",
            65001, "\xE2\x82\xAC"},
        {"latin1_declared",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=iso-8859-2\"></head><body><p>\xB1</p></body></html>",
            65001, "\xC4\x85"},
    };
    for (const Case& c : cases) {
        SourceTree tree;
        std::string source = tree.write("page.html", c.bytes);
        std::string book = tree.path("page.prc");
        ASSERT_TRUE(
            build_html_file(utf8(source), utf8(book), 1, 2, false, true, false, nullptr, false))
            << c.name;
        OpenedBook b = open_book(book);
        ASSERT_TRUE(b.opened) << c.name;
        EXPECT_EQ(b.encoding, c.encoding) << c.name;
        EXPECT_NE(b.text.find(c.word), std::string::npos) << c.name;
    }
}

// The false return alone would not show that no output was left behind, so the test also looks for
// the file on disk. The error must name the read, as the source is what failed.
TEST(HtmlBuild, AMissingSourceWritesNoBook)
{
    SourceTree tree;
    std::string book = tree.path("none.prc");
    HtmlBuildJob job;
    EXPECT_FALSE(job.build_html(utf8(tree.path("none.html")), utf8(book), nullptr));
    EXPECT_EQ(job.status().error(), ERR_READ);
    EXPECT_FALSE(std::filesystem::exists(book));
}

// One job is built twice with the flag changed in between. The second build must clear the option
// bit again, which holds only if the options are worked out anew for a build and do not pile up
// from the one before.
TEST(HtmlBuild, TheImporterOptionAndTheProgressChildren)
{
    SourceTree tree;
    std::string source = tree.write("a.html", "<html><body><p>x</p></body></html>");
    HtmlBuildJob job;
    job.importer_flag = true;
    ProgressTask progress;
    ASSERT_TRUE(job.build_html(utf8(source), utf8(tree.path("a.prc")), &progress));
    // Masked with the constant so that other option bits may be set without upsetting the test.
    EXPECT_EQ(job.builder_options & BUILDER_OPTION_IMPORT, BUILDER_OPTION_IMPORT);
    EXPECT_EQ(progress.child_count(), 3u);
    job.importer_flag = false;
    // This build passes no progress task where the first passed one, so the build must also run
    // without anything to report to.
    ASSERT_TRUE(job.build_html(utf8(source), utf8(tree.path("b.prc")), nullptr));
    EXPECT_EQ(job.builder_options & BUILDER_OPTION_IMPORT, 0u);
}

// ---- generated pages ----

std::string gif_file(SourceTree& tree, const std::string& name)
{
    // A picture of two colours, with all sixteen pixels set to index 1. The tests need a file that
    // is accepted as an image; what it shows does not matter.
    test::GifSpec spec;
    spec.palette = {0, 0, 0, 255, 255, 255};
    spec.pixels.assign(16, 1);
    test::Bytes gif = test::make_gif(spec);
    return tree.write(name, std::string(gif.begin(), gif.end()));
}

// The names cover a space, then a two-byte UTF-8 letter together with an ampersand, then a name
// that needs no coding. The page is compiled like any other source, so its src has to lead back to
// the very file: the media list must hold the same path the test wrote. A byte coded wrongly would
// name a file that is not there.
TEST(ImagePage, TheSourceNamesTheFileByItsPercentCodedBytes)
{
    for (const char* name : {"a b.gif", "caf\xC3\xA9 & co.gif", "plain.gif"}) {
        SourceTree tree;
        std::string image = gif_file(tree, std::string("pics/") + name);
        Publisher p;
        p.reset();
        ASSERT_TRUE(p.add_image_page(utf8(image), CODEPAGE_UTF8, true, nullptr)) << name;
        ASSERT_EQ(p.media().size(), 1u) << name;
        EXPECT_EQ(path_to_utf8(p.media()[0].path), image) << name;
        ASSERT_EQ(p.image_references().size(), 1u) << name;
        // The src is gone from the output and the record number is still five X characters,
        // because nothing here calls patch_links(). The number is not known until the media have
        // their places.
        EXPECT_EQ(written_bytes(p.text_stream()),
            "<p align=\"center\"><img recindex=\"XXXXX\"></p> <qst:pagebreak/>")
            << name;
        // Links to the image land on its page.
        ASSERT_EQ(p.link_targets().size(), 1u) << name;
        // The stream was empty before, so the page begins at byte 0 and the target must point
        // there, ahead of the image and not behind it.
        EXPECT_EQ(p.link_targets()[0].position, 0) << name;
        EXPECT_EQ(path_to_utf8(p.link_targets()[0].url), image) << name;
    }
}

// 12345 stands for a code page that cannot be converted to. The conversion must fail before the
// source is begun: text, media list and count of sources all stay as reset() left them, so a
// caller who gets false has nothing to undo.
TEST(ImagePage, APageTextTheCodePageCannotTakeWritesNothing)
{
    SourceTree tree;
    std::string image = gif_file(tree, "a b.gif");
    Publisher p;
    p.reset();
    EXPECT_FALSE(p.add_image_page(utf8(image), 12345, false, nullptr));
    EXPECT_EQ(p.status().error(), SRC_ERR_CONVERSION);
    EXPECT_EQ(written_bytes(p.text_stream()), "");
    EXPECT_TRUE(p.media().empty());
    EXPECT_EQ(p.sources_begun(), 0u);

    // A publisher of its own, so that the error seen below comes from the text page and is not
    // left over from the image page above.
    Publisher q;
    q.reset();
    EXPECT_FALSE(q.add_html_text(utf8("t.html"), utf8("<body>x</body>"), false, 12345));
    EXPECT_EQ(q.status().error(), SRC_ERR_CONVERSION);
    EXPECT_EQ(written_bytes(q.text_stream()), "");
}

// What lies around the body is dropped and its content alone reaches the stream, followed by a
// space or by a space and the page break. In to_1252 the euro sign has a place in the code page
// and becomes the byte 80, while U+4E00 has none and is written as its decimal reference, 19968. A
// code page of -1 leaves the text in the encoding it came in.
TEST(TextPage, IsCompiledAsAPartWithoutAnAnchor)
{
    struct Case {
        const char* name;
        String html;
        int32_t code_page;
        bool page_break;
        std::string bytes;
    } cases[] = {
        {"as_it_is", utf8("<html><body><p>one</p></body></html>"), -1, false, "<p>one</p> "},
        {"page_break_after", utf8("<body><p>two</p></body>"), -1, true,
            "<p>two</p> <qst:pagebreak/>"},
        {"to_1252", utf8("<body><p>\xE2\x82\xAC \xE4\xB8\x80</p></body>"), 1252, false,
            "<p>\x80 &#19968;</p> "},
        {"utf16_to_utf8", String(u"<body><p>\u00e9</p></body>"), CODEPAGE_UTF8, false,
            "<p>\xC3\xA9</p> "},
    };
    for (Case& c : cases) {
        Publisher p;
        p.reset();
        ASSERT_TRUE(p.add_html_text(utf8("cover.html"), c.html, c.page_break, c.code_page))
            << c.name;
        EXPECT_EQ(written_bytes(p.text_stream()), c.bytes) << c.name;
        EXPECT_EQ(p.sources_begun(), 1u) << c.name;
        // Unlike an image page, which records one target at its start, a text page leaves none, so
        // no link can lead to the name it was given.
        EXPECT_TRUE(p.link_targets().empty()) << c.name;
    }
}

} // namespace html_build_test
} // namespace quil
