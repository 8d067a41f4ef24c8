// The package build: languages, guide, cover page, audio start page,
// content types and code pages, the spine's kinds of items, media that
// are missing and a cancelled build, each read back from the book written.
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "publish/publisher/tests/package_fixture_books.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace quil {
namespace {

using test::PackageFolder;
using test::PackageSpec;
using test::ReadBook;

// Its paragraph has the id "top", the target of the guide's start reference a.html#top, and the
// words "Alpha words here." are the marker later tests search for to place the chapter in the
// book's text.
const char* const CHAPTER = "<html><head><title>A</title></head><body bgcolor=\"white\">"
                            "<p id=\"top\">Alpha words here.</p></body></html>";

// The title is given and the chapter exists, so the language is the one thing that differs from
// the default package. A count of 0 in sources_begun shows that the check comes before the first
// source, not after a compile whose result is thrown away.
TEST(PackageBuild, APackageWithoutLanguageStopsBeforeAnythingIsCompiled)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    PackageSpec s;
    s.dc = "<dc:Title>No Language</dc:Title>";
    Publisher p;
    EXPECT_FALSE(test::build(p, f.write_package(s), f.output()));
    EXPECT_EQ(p.status().error(), 210);
    EXPECT_EQ(p.sources_begun(), 0u);
    EXPECT_FALSE(std::filesystem::exists(f.output()));
}

// Each case is checked twice: on the publisher after the build, and in record 0 of the book, where
// offset 92 holds the book's locale, 96 the input language and 100 the output language. The table
// expects "en" as 9, "fr" as 1036 and "de" as 1031; 0 stands for a language that is not given or
// not known.
TEST(PackageBuild, LanguagesComeFromTheMetadata)
{
    struct Case {
        const char* what;
        const char* dc_language;
        const char* x;
        uint32_t locale, input, output;
        bool unknown;
    } cases[] = {
        {"book language only", "<dc:Language>en</dc:Language>", "", 9, 0, 0, false},
        {"the id attribute before the text", "<dc:Language id=\"fr\">en</dc:Language>", "", 1036, 0,
            0, false},
        {"an input language without an output takes the book's", "<dc:Language>fr</dc:Language>",
            "<DictionaryInLanguage>EN</DictionaryInLanguage>", 1036, 9, 1036, false},
        {"both dictionary languages", "<dc:Language>fr</dc:Language>",
            "<DictionaryInLanguage>en</DictionaryInLanguage>"
            "<DictionaryOutLanguage>de</DictionaryOutLanguage>",
            1036, 9, 1031, false},
        {"an unknown book language", "<dc:Language>xx-nowhere</dc:Language>", "", 0, 0, 0, true},
        {"an unknown input language", "<dc:Language>en</dc:Language>",
            "<DictionaryInLanguage>zz</DictionaryInLanguage>", 9, 0, 9, true},
    };
    // In the second case the id "fr" beats the text "en", so 1036 is expected, not 9. In the
    // third, "EN" in capitals still gives 9, and the missing output falls back to the book's 1036.
    // In the last, "zz" gives input 0 and a warning, yet the output still falls back to the book's
    // 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageFolder f;
        f.write("a.html", CHAPTER);
        PackageSpec s;
        s.dc = std::string("<dc:Title>Languages</dc:Title>") + c.dc_language;
        s.x = c.x;
        Publisher p;
        // An unknown language does not fail the build; it shows only in the zero word and in the
        // warning checked at the end of the loop.
        ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
        EXPECT_EQ(p.input_language(), c.input);
        EXPECT_EQ(p.output_language(), c.output);
        ReadBook book;
        ASSERT_TRUE(book.open(f.output()));
        EXPECT_EQ(book.word(92), c.locale);
        EXPECT_EQ(book.word(96), c.input);
        EXPECT_EQ(book.word(100), c.output);
        // Condition 77 makes the build end with warnings.
        EXPECT_EQ(p.status().warning(), c.unknown ? 27 : 26);
        // The condition is compared only for unknown languages; the other cases are held to
        // warning 26 alone.
        if (c.unknown) {
            EXPECT_EQ(p.status().condition(), 77);
        }
    }
}

// The same six picture references are added with and without a start reference, to show that
// dropping them does not depend on the start. Both rounds share one folder, so the second build
// writes over the package and the book of the first.
TEST(PackageBuild, TheGuideKeepsItsReferencesButNotThePictureOnes)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    // The length is passed because the picture holds zero bytes: built from the pointer alone, the
    // string would end after seven bytes, at the first zero. The minus 1 leaves out the literal's
    // own terminator.
    f.write("cover.gif", std::string(test::GIF_1X1, sizeof test::GIF_1X1 - 1));
    const char* dropped[]
        = {"other.ms-coverimage", "other.ms-thumbimage", "other.ms-thumbimage-standard",
            "other.ms-titleimage-standard", "other.ms-titleimage", "other.ms-coverimage-standard"};
    for (bool with_start : {true, false}) {
        SCOPED_TRACE(with_start ? "with start" : "without start");
        PackageSpec s;
        if (with_start)
            s.guide += "<reference type=\"start\" title=\"Begin\" href=\"a.html#top\"/>";
        s.guide += "<reference type=\"toc\" title=\"Contents\" href=\"a.html\"/>";
        for (const char* type : dropped)
            s.guide += std::string("<reference type=\"") + type
                + "\" title=\"Picture\" href=\"cover.gif\"/>";
        Publisher p;
        ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
        ReadBook book;
        ASSERT_TRUE(book.open(f.output()));
        std::string guide = book.guide();
        EXPECT_EQ(guide.find("type=\"start\"") != std::string::npos, with_start) << guide;
        // The href in the book is the full path of the source file, not the "a.html" of the
        // package. Finding this reference also proves that the guide is not empty, without which
        // the searches for dropped types below would pass on an empty string.
        EXPECT_NE(guide.find("type=\"toc\" href=\"" + f.path("a.html") + "\""), std::string::npos)
            << guide;
        for (const char* type : dropped)
            EXPECT_EQ(guide.find(std::string("\"") + type + "\""), std::string::npos) << type;
        // Bit 8 of the word at offset 128 is set exactly when the package has a start reference.
        EXPECT_EQ((book.word(128) & 8) != 0, with_start);
    }
}

// The package names the picture only in its guide, not in the manifest or the spine. The build
// must still take it in as the first media item and put a page for it before the chapter.
TEST(PackageBuild, TheCoverPictureMakesTheFirstPage)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    std::string cover = f.write("cover.gif", std::string(test::GIF_1X1, sizeof test::GIF_1X1 - 1));
    PackageSpec s;
    s.guide
        = "<reference type=\"other.ms-coverimage-standard\" title=\"Cover\" href=\"cover.gif\"/>";
    Publisher p;
    ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
    // This has to stop the test when the list is empty, because the next line reads its first
    // element.
    ASSERT_FALSE(p.media().empty());
    EXPECT_EQ(path_to_utf8(p.media()[0].path), cover);
    ReadBook book;
    ASSERT_TRUE(book.open(f.output()));
    // The page is found by its click handler, which moves one page on. The order expected is
    // handler, first page break, chapter text.
    size_t page = book.text.find("onclick=\"document.goto_page_relative(1)\"");
    size_t brk = book.text.find("<qst:pagebreak/>");
    size_t alpha = book.text.find("Alpha words here.");
    ASSERT_NE(page, std::string::npos) << book.text;
    ASSERT_NE(alpha, std::string::npos);
    // No separate check for a missing page break is needed: brk would then be npos, the largest
    // value, and the second comparison would fail.
    EXPECT_LT(page, brk);
    EXPECT_LT(brk, alpha);
    // All three sources of the cover name its picture, record 1.
    std::string img = book.text.substr(page, brk - page);
    EXPECT_NE(
        img.find("hirecindex=\"00001\" recindex=\"00001\" lorecindex=\"00001\""), std::string::npos)
        << img;
}

// Without a start reference, an audio package gets one whose onclick lists the spine's tracks;
// with its own start reference, no onclick may appear. The second title holds a quote of each
// kind, angle brackets and a backslash, the characters that could break the attribute or the
// script's string.
TEST(PackageBuild, AnAudioBookWithoutStartGetsTheTrackScript)
{
    PackageFolder f;
    f.write("a.ogg", "OggS track one");
    f.write("tracks/b.ogg", "OggS track two");
    PackageSpec s;
    s.x = "<output content-type=\"audio/x-ogg\"/>";
    s.manifest = "<item id=\"t1\" href=\"a.ogg\" media-type=\"audio/x-ogg\" title=\"Track One\"/>"
                 "<item id=\"t2\" href=\"tracks/b.ogg\" media-type=\"audio/x-ogg\" "
                 "title=\"It&apos;s &quot;loud&quot; &lt;b&gt; \\ &amp;#65;\"/>";
    s.spine = "<itemref idref=\"t1\"/><itemref idref=\"t2\"/>";
    for (bool with_start : {false, true}) {
        SCOPED_TRACE(with_start ? "with start" : "without start");
        // The start reference goes into a copy, so the shared spec keeps its empty guide whatever
        // the order of the rounds.
        PackageSpec t = s;
        if (with_start)
            t.guide = "<reference type=\"start\" title=\"Begin\" href=\"a.ogg\"/>";
        Publisher p;
        ASSERT_TRUE(test::build(p, f.write_package(t), f.output())) << p.status().error();
        ReadBook book;
        ASSERT_TRUE(book.open(f.output()));
        // The content type at offset 24 is 4 for audio in both rounds, so it does not depend on
        // the script.
        EXPECT_EQ(book.word(24), 4u);
        // The guide is kept in a variable because the match holds iterators into it and is read
        // further down.
        std::string guide = book.guide();
        std::smatch m;
        // The pattern stops at the next double quote, so the whole script is captured only if the
        // quotes of the title are written as entities inside the attribute.
        bool scripted = std::regex_search(guide, m, std::regex("onclick=\"([^\"]*)\""));
        EXPECT_EQ(scripted, !with_start) << guide;
        if (!scripted)
            continue;
        EXPECT_NE(guide.find("title=\" \" type=\"start\""), std::string::npos) << guide;
        // The captured text is still in attribute form. Passing false makes xml_escape decode
        // here, which gives the script as it would run.
        String raw = test::u8(m[1].str()), decoded;
        ASSERT_TRUE(xml_escape(raw, decoded, false));
        // The title's entities decoded once, then quotes and the escape
        // character escaped for the script's string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.data()), decoded.byte_length()),
            "audio.show('$eo=Track One|a.ogg;$eo=It\\'s \\\"loud\\\" <b> \\\\ A|tracks/b.ogg')");
    }
}

// The spine is the same HTML chapter in each case, so the type comes from what is declared, not
// from the content. With no output element the caller's 514 stands, and a caller's 0 gives 2. With
// "application/msword" the caller's 515 gives way to 514.
TEST(PackageBuild, ThePackagesContentTypeWinsOverTheCallers)
{
    struct Case {
        const char* output; // content-type of the package's output, or none
        int32_t caller;
        uint32_t type;
    } cases[] = {
        {nullptr, 0, 2},
        {nullptr, 514, 514},
        {"text/plain", 2, 517},
        {"text/html", 0, 518},
        {"application/msword", 515, 514},
        {"image/gif", 0, 513},
        {"audio/mpeg", 2, 4},
        {"application/x-quillstone-subscription", 0, 257},
        {"application/vnd.quillstone-game", 0, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output ? c.output : "none");
        PackageFolder f;
        f.write("a.html", CHAPTER);
        PackageSpec s;
        if (c.output)
            s.x = std::string("<output content-type=\"") + c.output + "\"/>";
        Publisher p;
        ASSERT_TRUE(test::build(p, f.write_package(s), f.output(), c.caller)) << p.status().error();
        ReadBook book;
        ASSERT_TRUE(book.open(f.output()));
        EXPECT_EQ(book.word(24), c.type);
    }
}

// The source is UTF-8 throughout and only the output element changes. With no encoding named the
// book is 1252, so the text has to be converted, not just relabelled.
TEST(PackageBuild, OnlyWindows1252IsKeptAsTheBooksCodePage)
{
    struct Case {
        const char* encoding;
        uint32_t code_page;
    } cases[] = {{nullptr, 1252}, {"windows-1252", 1252}, {"utf-8", 65001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding ? c.encoding : "none");
        PackageFolder f;
        f.write("a.html",
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
            "</head><body><p>Caf\xc3\xa9 text.</p></body></html>");
        PackageSpec s;
        if (c.encoding)
            s.x = std::string("<output encoding=\"") + c.encoding + "\"/>";
        Publisher p;
        ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
        ReadBook book;
        ASSERT_TRUE(book.open(f.output()));
        EXPECT_EQ(book.word(28), c.code_page);
        // The accented letter is one byte, E9, in 1252 and two, C3 A9, in UTF-8. ReadBook opens
        // the book with the code page stored in it, so the bytes compared are in the book's own
        // encoding.
        std::string cafe = c.code_page == 1252 ? "Caf\xe9 text." : "Caf\xc3\xa9 text.";
        EXPECT_NE(book.text.find(cafe), std::string::npos);
    }
}

// One spine mixes a chapter, a server page, a database, a picture and a missing sound. The chapter
// and picture become pages of the text, the server page a part, and the database is embedded
// whole, its bytes kept out of the text.
TEST(PackageBuild, SpineItemsGoWhereTheirKindSays)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    std::string page = f.write("page.asp",
        "<%@ Language=Javascript Codepage=65001 %><html><body><%= 1 + 2 %></body></html>");
    std::string palm = f.write("data.pdb", "PALMDATABASEBYTES");
    f.write("pic.gif", std::string(test::GIF_1X1, sizeof test::GIF_1X1 - 1));
    PackageSpec s;
    s.manifest = "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
                 "<item id=\"asp\" href=\"page.asp\" media-type=\"text/asp\"/>"
                 "<item id=\"db\" href=\"data.pdb\" media-type=\"application/x-pilot\"/>"
                 "<item id=\"pic\" href=\"pic.gif\" media-type=\"image/gif\"/>"
                 "<item id=\"gone\" href=\"gone.ogg\" media-type=\"audio/x-ogg\"/>"
                 "<item id=\"lost\" href=\"lost.mp3\" media-type=\"audio/mpeg\"/>";
    // The item "lost" is left out of the spine, so its notice can come only from the manifest,
    // while "gone" is in both.
    s.spine = "<itemref idref=\"a\"/><itemref idref=\"asp\"/><itemref idref=\"db\"/>"
              "<itemref idref=\"pic\"/><itemref idref=\"gone\"/>";
    Publisher p;
    ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
    // The server page is one part, though the spine and the server-page list
    // both name it.
    int named = 0;
    // Part names are compared as full paths, and each match adds 1.
    for (const PartRecord& part : p.parts())
        named += path_to_utf8(part.name) == page;
    EXPECT_EQ(named, 1);
    ASSERT_EQ(p.embedded_databases().size(), 1u);
    EXPECT_EQ(path_to_utf8(p.embedded_databases()[0]), palm);
    // Missing media: condition 72 with the path, in the spine and beside it.
    EXPECT_TRUE(test::has_notice(p, 72, "gone.ogg"));
    EXPECT_TRUE(test::has_notice(p, 72, "lost.mp3"));
    ReadBook book;
    ASSERT_TRUE(book.open(f.output()));
    EXPECT_EQ(book.text.find("PALMDATABASE"), std::string::npos);
    // The picture has a page of its own after the chapter.
    size_t alpha = book.text.find("Alpha words here.");
    size_t picture = book.text.find("recindex=\"00001\"");
    // This check is needed beside the next one: a missing picture gives npos, which is greater
    // than any position and would pass as coming after the chapter.
    EXPECT_NE(picture, std::string::npos);
    EXPECT_LT(alpha, picture);
}

// The build still succeeds: an item outside the package folder is left out with a notice, and the
// chapter between the two is kept.
TEST(PackageBuild, SpineItemsOutsideThePackageAreNotRead)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    // The file lies in the folder above pkg and really exists, so it is its place, not its
    // absence, that keeps it out. The manifest names it once by a relative path and once by its
    // absolute path.
    std::string secret = (f.root() / "secret.txt").string();
    // The unnamed stream closes at the end of this statement, so the words are on disk before the
    // build starts.
    std::ofstream(secret) << "SECRET WORDS";
    PackageSpec s;
    s.manifest = "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
                 "<item id=\"up\" href=\"../secret.txt\" media-type=\"text/plain\"/>"
                 "<item id=\"abs\" href=\""
        + secret + "\" media-type=\"text/plain\"/>";
    s.spine = "<itemref idref=\"up\"/><itemref idref=\"a\"/><itemref idref=\"abs\"/>";
    Publisher p;
    ASSERT_TRUE(test::build(p, f.write_package(s), f.output())) << p.status().error();
    EXPECT_TRUE(test::has_notice(p, PACKAGE_ERR_PATH_OUTSIDE, "../secret.txt"));
    EXPECT_TRUE(test::has_notice(p, PACKAGE_ERR_PATH_OUTSIDE, secret));
    ReadBook book;
    ASSERT_TRUE(book.open(f.output()));
    EXPECT_EQ(book.text.find("SECRET"), std::string::npos);
    EXPECT_NE(book.text.find("Alpha words here."), std::string::npos);
}

// The progress root is cancelled before the build begins, so the result does not depend on timing.
// A cancelled build returns false with error 1, and no file may be left at the output path.
TEST(PackageBuild, ACancelledBuildLeavesNoBook)
{
    PackageFolder f;
    f.write("a.html", CHAPTER);
    f.write("b.html", CHAPTER);
    PackageSpec s;
    s.manifest = "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
                 "<item id=\"b\" href=\"b.html\" media-type=\"text/html\"/>";
    s.spine = "<itemref idref=\"a\"/><itemref idref=\"b\"/>";
    ProgressRoot root;
    root.cancel();
    Publisher p;
    EXPECT_FALSE(test::build(p, f.write_package(s), f.output(), 0, &root));
    EXPECT_EQ(p.status().error(), 1);
    EXPECT_FALSE(std::filesystem::exists(f.output()));
}

// The cases check only that there is some error and no file, not which error. A chapter a.html is
// written each time, so a package that names it fails for its own fault. In the case of the
// unknown idref, one good item in the spine does not save the build.
TEST(PackageBuild, BadPackagesGiveAnErrorAndNoBook)
{
    struct Case {
        const char* what;
        std::string package;
    } cases[] = {
        {"not there", ""},
        {"not a package", "plain words"},
        {"no spine",
            "<package><metadata><dc-metadata><dc:Language>en</dc:Language></dc-metadata>"
            "</metadata><manifest/></package>"},
        {"a spine item that is missing",
            "<package><metadata><dc-metadata><dc:Title>T</dc:Title><dc:Language>en"
            "</dc:Language></dc-metadata></metadata><manifest><item id=\"a\" href=\"none.html\" "
            "media-type=\"text/html\"/></manifest><spine><itemref idref=\"a\"/></spine></package>"},
        {"a spine naming no item",
            "<package><metadata><dc-metadata><dc:Title>T</dc:Title><dc:Language>en"
            "</dc:Language></dc-metadata></metadata><manifest><item id=\"a\" href=\"a.html\" "
            "media-type=\"text/html\"/></manifest><spine><itemref idref=\"a\"/>"
            "<itemref idref=\"nothing\"/></spine></package>"},
        {"no title",
            "<package><metadata><dc-metadata><dc:Language>en</dc:Language></dc-metadata>"
            "</metadata><manifest><item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
            "</manifest><spine><itemref idref=\"a\"/></spine></package>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case means that a book found at the output path could come only
        // from this build.
        PackageFolder f;
        f.write("a.html", CHAPTER);
        // An empty string marks the case of a missing package: nothing is written and the path
        // names a file that does not exist.
        std::string package
            = c.package.empty() ? f.path("absent.opf") : f.write("p.opf", c.package);
        Publisher p;
        EXPECT_FALSE(test::build(p, package, f.output()));
        EXPECT_NE(p.status().error(), 0);
        EXPECT_FALSE(std::filesystem::exists(f.output()));
    }
}

} // namespace
} // namespace quil
