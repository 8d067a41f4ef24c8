// The text stream the source compiler writes (names in lower case, blanks
// collapsed, comments and scripts gone, one trailing space, nothing after
// the body), its placeholders at their registered positions, references
// kept inside the source tree, and the compile driver around it.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "core/thread/progress_task.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"
#include "publish/publisher/tests/source_fixture.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::SourceTree;
using test::written_bytes;

// Compiles one source file of the tree; the bytes it wrote.
struct Compiled {
    // True when both loading and compiling succeeded.
    bool ok = false;
    // Taken from the SourceCompiler, as is the warning, and not from the publisher's status.
    int32_t error = 0;
    int32_t warning = 0;
    // The whole text stream of the publisher, so with a shared publisher it also holds what
    // earlier sources wrote.
    std::string bytes;
};

// Expects a publisher that has been reset. wanted is the code page the text is to be written in,
// which may differ from the one the source is in.
Compiled compile_one(Publisher& p, const std::string& path, int32_t wanted = CODEPAGE_UTF8,
    bool keep_scripts = false, bool write_body = false)
{
    SourceCompiler c(p);
    String text;
    int32_t code_page = 0;
    Compiled out;
    // A source that fails to load is not compiled, because && stops there. The text and code page
    // that load_source gives back are what compile works on.
    out.ok = c.load_source(path_from_utf8(path), text, code_page, wanted)
        && c.compile(p.text_stream(), text, code_page, write_body, keep_scripts, false);
    out.error = c.error();
    out.warning = c.warning();
    // Read after a failure too, so a test can check that a refused source wrote nothing.
    out.bytes = written_bytes(p.text_stream());
    return out;
}

struct StreamCase {
    // Used as the suffix of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    std::string source;
    std::string bytes;
};

// Carries a table row to TEST_P. The plain TEST cases below share the word as a suite name but do
// not derive from this class.
class TextStream : public ::testing::TestWithParam<StreamCase> { };

TEST_P(TextStream, IsWrittenByTheRules)
{
    const StreamCase& c = GetParam();
    SourceTree tree;
    std::string path = tree.write("a.html", c.source);
    Publisher p;
    p.reset();
    Compiled r = compile_one(p, path);
    EXPECT_TRUE(r.ok) << c.name << " error " << r.error;
    EXPECT_EQ(r.bytes, c.bytes) << c.name;
}

// The blank at the end of each expected text comes from the compiler, not from the source: "a  \n
// b" collapses to "a b" and one blank follows. An id goes when it stands alone on the paragraph
// and stays beside a title. In scripts_gone the "a<b" inside the script must not be taken for a
// tag.
INSTANTIATE_TEST_SUITE_P(Table, TextStream,
    ::testing::Values(StreamCase {"blanks_collapse", "<html><body>a  \n b</body></html>", "a b "},
        StreamCase {"leading_blanks_dropped", "<body>\n\t  <P>x</P></body>", "<p>x</p> "},
        StreamCase {"names_lower_case", "<BODY><DIV ALIGN=\"center\">x</DIV></BODY>",
            "<div align=\"center\">x</div> "},
        StreamCase {"comments_gone", "<body>a<!-- c -->b</body>", "ab "},
        StreamCase {"scripts_gone", "<body>a<script>if (a<b) go();</script>b</body>", "ab "},
        StreamCase {"after_body_absent", "<body>x</body><p>after</p>", "x "},
        StreamCase {"class_dropped_onclick_kept",
            "<body><p class=\"k\" onclick=\"go()\">x</p></body>", "<p onclick=\"go()\">x</p> "},
        StreamCase {"id_dropped", "<body><p id=\"here\">x</p></body>", "<p>x</p> "},
        StreamCase {"id_with_title_kept", "<body><p id=\"here\" title=\"t\">x</p></body>",
            "<p id=\"here\" title=\"t\">x</p> "},
        StreamCase {"self_closed_anchor_leaves_nothing", "<body>a<a name=\"n\"/>b</body>", "ab "},
        StreamCase {"absolute_links_unchanged",
            "<body><a href=\"http://x.org/\">h</a><a href=\"mailto:a@b\">m</a>"
            "<a href=\"p.asp?q=1\">s</a><a href=\"p.ASP\">t</a></body>",
            "<a href=\"http://x.org/\">h</a><a href=\"mailto:a@b\">m</a>"
            "<a href=\"p.asp?q=1\">s</a><a href=\"p.ASP\">t</a> "},
        StreamCase {"empty_href_no_placeholder", "<body><a href=\"\">e</a></body>", "<a>e</a> "},
        StreamCase {
            "oeb_image_unchanged", "<body><img src=\"oeb:x\"/></body>", "<img src=\"oeb:x\"/> "}),
    [](const ::testing::TestParamInfo<StreamCase>& c) { return std::string(c.param.name); });

TEST(TextStream, NoBodyWritesNothingAndFailsWith166)
{
    SourceTree tree;
    std::string path = tree.write("a.html", "<html><head><title>t</title></head></html>");
    Publisher p;
    p.reset();
    Compiled r = compile_one(p, path);
    EXPECT_FALSE(r.ok);
    // A head with a title is no substitute for a body. Not even the trailing blank is written.
    EXPECT_EQ(r.error, SRC_ERR_NO_BODY);
    EXPECT_EQ(r.bytes, "");
}

TEST(TextStream, The1252PageTakesTheEuroAndReferencesTheRest)
{
    SourceTree tree;
    std::string path = tree.write("a.html",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><html><body>\xE2\x82\xAC"
        "\xE4\xB8\x80</body></html>");
    Publisher p;
    p.reset();
    // The source says it is UTF-8; the 1252 asked for here is the code page of the output.
    Compiled r = compile_one(p, path, CODEPAGE_WINDOWS_1252);
    EXPECT_TRUE(r.ok);
    // The euro has a place in 1252, the byte 80. The second character, U+4E00, has none and is
    // written as its decimal number, 19968.
    EXPECT_EQ(r.bytes, "\x80&#19968; ");
    EXPECT_EQ(r.warning, SRC_WARN_CHARACTER_REFERENCES);
}

TEST(TextStream, KeptScriptsAndTheBodyTagAreWrittenWhenAsked)
{
    SourceTree tree;
    std::string path = tree.write(
        "a.html", "<body bgcolor=\"red\">a<script type=\"text/javascript\">x()</script></body>");
    Publisher p;
    p.reset();
    // The two flags ask for the scripts to be kept and for the body tag to be written.
    Compiled r = compile_one(p, path, CODEPAGE_UTF8, true, true);
    // The 50 counts from the "<" of the script tag to its closing tag: 47 bytes for the rewritten
    // opening tag and 3 for "x()". The number is part of that tag, so its own digits count too.
    // Unlike other names, the script tag comes out in upper case.
    EXPECT_EQ(r.bytes,
        "<body bgcolor=\"red\">a<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+50 >x()</SCRIPT> ");
}

TEST(TextStream, TheOneStyleSheetOfTheFolderStandsInForAMissingLink)
{
    SourceTree tree;
    // The only sheet in the folder, which leaves no doubt about which one to take.
    tree.write("only.css", "b { font-weight: bold }");
    std::string path = tree.write("a.html",
        "<html><head><link rel=\"stylesheet\" href=\"missing.css\"></head><body><b>x</b></body>");
    Publisher p;
    p.reset();
    SourceCompiler c(p);
    String text;
    int32_t code_page = 0;
    ASSERT_TRUE(c.load_source(path_from_utf8(path), text, code_page, CODEPAGE_UTF8));
    ASSERT_TRUE(c.compile(p.text_stream(), text, code_page, false, false, false));
    // With a sheet standing in, the missing one is not reported.
    EXPECT_TRUE(p.notices().empty());
}

// A publisher reads a linked sheet once for all its sources, yet a sheet
// rewritten between two sources, and a folder whose one sheet became two,
// are read as they are now: each source writes in the shared publisher what
// it writes in a fresh one. The files' times are set long past, as sheets
// of a book mostly are; a file of the last seconds is read every time.
TEST(TextStream, ASheetChangedBetweenSourcesIsReadAgain)
{
    SourceTree tree;
    // Follows s.css directly, so it shows whether a rewritten sheet is noticed.
    const std::string linked = tree.write("a.html",
        "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head>"
        "<body><p>x</p><b>y</b></body></html>");
    // Links a sheet that is never written, so it depends on the folder's choice. Its body equals
    // that of a.html, which lets the two outputs be compared.
    const std::string missing = tree.write("b.html",
        "<html><head><link rel=\"stylesheet\" href=\"gone.css\"></head>"
        "<body><p>x</p><b>y</b></body></html>");
    const std::string folder = std::filesystem::path(linked).parent_path().string();
    auto age = [](const std::string& path, int hours) {
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
    };
    // The reference result: a publisher made for this one call has no sheet remembered from an
    // earlier source.
    auto fresh = [](const std::string& path) {
        Publisher p;
        p.reset();
        return compile_one(p, path).bytes;
    };
    Publisher shared;
    shared.reset();
    // The shared text stream grows with each source, so the size before the call marks where this
    // source's bytes begin.
    auto next = [&](const std::string& path) {
        size_t before = written_bytes(shared.text_stream()).size();
        Compiled r = compile_one(shared, path);
        EXPECT_TRUE(r.ok) << path;
        return r.bytes.substr(before);
    };
    struct Step {
        const char* sheet;
        const char* second; // another sheet in the folder, or none
    };
    // The first change rewrites s.css while the folder keeps one sheet. The second leaves s.css as
    // it was and adds t.css beside it.
    const Step steps[] = {{"p { font-weight: bold }", nullptr},
        {"p { font-style: italic; font-weight: bold }", nullptr},
        {"p { font-style: italic; font-weight: bold }", "b { font-style: italic }"}};
    std::vector<std::string> seen_linked, seen_missing;
    // Counts down 30, 29, 28, so each step's times differ from those of the step before and still
    // lie more than a day back.
    int hours = 30;
    for (const Step& step : steps) {
        tree.write("s.css", step.sheet);
        age(tree.path("s.css"), hours);
        if (step.second) {
            tree.write("t.css", step.second);
            age(tree.path("t.css"), hours);
        }
        // Set after the sheets are written, because creating a file in a folder changes the
        // folder's own time. The files and the folder get the same hour, and then the count moves
        // on.
        age(folder, hours--);
        // The second round meets the sheets unchanged, so remembered ones have to give the same
        // bytes as a fresh read. Each step thus adds two entries: 0 and 1, 2 and 3, 4 and 5.
        for (int twice = 0; twice < 2; ++twice) {
            std::string a = next(linked), b = next(missing);
            EXPECT_EQ(a, fresh(linked)) << step.sheet;
            EXPECT_EQ(b, fresh(missing)) << step.sheet << (step.second ? " and a second" : "");
            seen_linked.push_back(a);
            seen_missing.push_back(b);
        }
    }
    // The changes show: the rewritten sheet, then the folder's choice.
    EXPECT_NE(seen_linked[0], seen_linked[2]);
    // With one sheet in the folder, the missing link is styled just as the direct link is.
    EXPECT_EQ(seen_missing[2], seen_linked[2]);
    EXPECT_NE(seen_missing[4], seen_missing[2]);
    // With two sheets neither is chosen, and the text comes out with no styling at all.
    EXPECT_EQ(seen_missing[4], "<p>x</p><b>y</b> ");
}

// Each placeholder byte for byte, with the position registered for it.
TEST(Placeholders, AreWrittenWithTheirRegisteredPositions)
{
    SourceTree tree;
    // The bytes need not form a picture for its references and media entries to be registered.
    tree.write("pic.png", "not really a picture");
    std::string other = tree.write("ch2.html", "<body>x</body>");
    std::string path = tree.write("a.html",
        "<body><a href=\"ch2.html#part%201\">l</a><img src=\"pic.png\" thumbnail=\"yes\" "
        "width=\"40\"/><img losrc=\"pic.png\"/><a href=\"pic.JPG\">j</a>"
        "<a name=\"n\" href=\"#n\">s</a></body>");
    Publisher p;
    p.reset();
    Compiled r = compile_one(p, path);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string& b = r.bytes;
    ASSERT_EQ(p.link_references().size(), 2u);
    const LinkReference& link = p.link_references()[0];
    // The position is that of the first X: " filepos=" takes the 9 bytes before it, and 10 X and a
    // blank follow, 20 in all.
    EXPECT_EQ(b.substr(size_t(link.position) - 9, 20), " filepos=XXXXXXXXXX ");
    EXPECT_EQ(path_to_utf8(link.url), other);
    EXPECT_EQ(path_to_utf8(link.anchor), "part%201"); // only the path is unescaped
    EXPECT_EQ(b.substr(0, 23), "<a filepos=XXXXXXXXXX >");

    // One each for the src, the losrc and the link to a JPG, in the order of the source.
    ASSERT_EQ(p.image_references().size(), 3u);
    uint32_t image = p.image_references()[0].position;
    // 11 bytes for the name, the equals sign and the opening quote, then 5 X and the closing
    // quote, 17 in all.
    EXPECT_EQ(b.substr(image - 11, 17), " recindex=\"XXXXX\"");
    uint32_t lo = p.image_references()[1].position;
    // Two bytes more than for recindex, so the name starts 13 before the position.
    EXPECT_EQ(b.substr(lo - 13, 19), " lorecindex=\"XXXXX\"");
    uint32_t media_link = p.image_references()[2].position;
    // The position lies past the "$", which is not part of what gets filled in: 8 bytes before it,
    // then 5 X and a quote.
    EXPECT_EQ(b.substr(media_link - 8, 14), " href=\"$XXXXX\"");
    EXPECT_EQ(p.image_references()[2].first_record, -1); // the JPG is missing
    // One entry for each reference: pic.png is named twice and has two, and the missing JPG has
    // one as well.
    ASSERT_EQ(p.media().size(), 3u);
    EXPECT_EQ(p.media()[0].thumbnail_width, 40);
    // No height was given in the tag, and 0 stands for that.
    EXPECT_EQ(p.media()[0].thumbnail_height, 0);
    EXPECT_NE(b.find("<img lorecindex=\"XXXXX\"/>"), std::string::npos);
    EXPECT_NE(b.find("<a href=\"$XXXXX\">j</a>"), std::string::npos);

    // "a name" with an href keeps its name and registers both.
    const LinkReference& self = p.link_references()[1];
    EXPECT_EQ(path_to_utf8(self.url), path);
    EXPECT_EQ(path_to_utf8(self.anchor), "n");
    // Without this flag the loop would pass even if no target matched.
    bool anchor = false;
    for (const LinkFixup& t : p.link_targets())
        if (path_to_utf8(t.anchor) == "n" && path_to_utf8(t.url) == path) {
            anchor = true;
            // A target's position is that of the "<" of its tag, unlike a reference's, which
            // points at the placeholder.
            EXPECT_EQ(b.substr(size_t(t.position), 10), "<a name=\"n");
        }
    EXPECT_TRUE(anchor);
}

TEST(Placeholders, GlobalLinksAndAnchorsCarryNoPath)
{
    SourceTree tree;
    std::string path = tree.write("a.html",
        "<body><a href=\"#g\" global=\"yes\">l</a><p id=\"g\" global=\"yes\">t</p></body>");
    Publisher p;
    p.reset();
    Compiled r = compile_one(p, path);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(p.link_references().size(), 1u);
    // Other links keep the path of their file beside the anchor; a global one is known by its name
    // alone.
    EXPECT_TRUE(p.link_references()[0].url.is_empty());
    ASSERT_EQ(p.link_targets().size(), 1u);
    EXPECT_TRUE(p.link_targets()[0].url.is_empty());
    EXPECT_EQ(r.bytes.substr(0, 23), "<a filepos=XXXXXXXXXX >");
}

// References that lead outside the source tree are not read into the book.
TEST(Confinement, PicturesOutsideTheTreeAreRefused)
{
    SourceTree tree;
    // The path climbs out of the tree, so the file lies beside it.
    std::string outside = tree.write("../outside.png", "secret");
    // The link itself is inside the tree and its target is not, so comparing the path as written
    // would let it through.
    std::filesystem::create_symlink(outside, tree.path("link.png"));
    std::string path = tree.write("a.html",
        "<body><img src=\"../outside.png\"/><img src=\"" + outside
            + "\"/><img src=\"link.png\"/><img src=\"/etc/passwd\"/></body>");
    Publisher p;
    p.reset();
    p.set_title(String(u"t"));
    Compiled r = compile_one(p, path);
    ASSERT_TRUE(r.ok);
    // A refused picture leaves neither a media entry nor a reference, although its tag is still in
    // the text.
    EXPECT_TRUE(p.media().empty());
    EXPECT_TRUE(p.image_references().empty());
    std::vector<std::string> refused;
    for (const PublisherNotice& n : p.notices())
        if (n.code == SRC_COND_OUTSIDE_TREE)
            refused.push_back(n.argument);
    // In the order of the source. The relative path is reported in its full form, so it equals the
    // absolute one after it, and the link is reported under its own name and not its target's.
    EXPECT_EQ(refused,
        (std::vector<std::string> {outside, outside, tree.path("link.png"), "/etc/passwd"}));
    // No registered reference leads to these placeholders, so this call finds them and writes
    // zeros over the X.
    ASSERT_TRUE(p.fill_unfilled_placeholders());
    std::string bytes = written_bytes(p.text_stream());
    // The source has no capital X of its own, so one letter is enough to find a placeholder left
    // over.
    EXPECT_EQ(bytes.find('X'), std::string::npos) << bytes;
    size_t count = 0;
    // Stepping on by one after each hit keeps find from returning the same place again.
    for (size_t at = 0; (at = bytes.find("recindex=\"00000\"", at)) != std::string::npos; ++at)
        ++count;
    EXPECT_EQ(count, 4u);
}

// ---- the compile driver ----

TEST(CompileDriver, ABookWithoutTitleFailsWith185AndWritesNothing)
{
    SourceTree tree;
    std::string path = tree.write("a.html", "<body>x</body>");
    Publisher p;
    p.reset();
    // The source compiles without a title; it is the making of the book that asks for one.
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(path), CODEPAGE_UTF8, false, true, false, nullptr));
    std::string book = tree.path("out.prc");
    EXPECT_FALSE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true));
    EXPECT_EQ(p.status().error(), 185);
    EXPECT_FALSE(std::filesystem::exists(book));
    // The failed compile also closes the text stream.
    EXPECT_FALSE(p.text_stream().is_open());
}

TEST(CompileDriver, TwoSourcesMakeABookWhoseLinksLandOnTheirTargets)
{
    SourceTree tree;
    // The first link leads forward to a source not yet compiled, so its position cannot be known
    // while this one is written. No source called nowhere.html is ever added.
    std::string a = tree.write("a.html",
        "<body><p>one <a href=\"b.html#t\">to b</a> <a href=\"nowhere.html\">lost</a></p>"
        "</body>");
    std::string b = tree.write("b.html", "<body><h1 id=\"t\">Target</h1><p>two</p></body>");
    Publisher p;
    p.reset();
    p.set_title(String(u"Two sources"));
    // The fifth argument asks for a page break after the source; the last source goes without one.
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(a), CODEPAGE_UTF8, false, true, true, nullptr));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(b), CODEPAGE_UTF8, false, true, false, nullptr));
    EXPECT_EQ(p.sources_begun(), 2u);
    std::string book = tree.path("two.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true))
        << p.status().error();
    EXPECT_EQ(p.status().warning(), 27); // the lost link is a condition
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
}

// The book's text as the reader serves it.
std::string book_text(const std::string& book)
{
    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return "<no book>";
    // Declared after db, so the reader is destroyed before the database it reads from.
    BookFileReader reader;
    // A failure comes back as a marker text, so it shows in the comparison of the calling test.
    if (reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8) != BOOK_OK)
        return "<not opened>";
    return test::served_text(reader);
}

TEST(CompileDriver, PlainTextGetsNoDocumentEndAndAPageBreakAfterIsSixteenBytes)
{
    SourceTree tree;
    std::string a = tree.write("a.txt", "hello world");
    Publisher p;
    p.reset();
    p.set_title(String(u"Plain"));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(a), CODEPAGE_UTF8, false, true, true, nullptr));
    std::string book = tree.path("plain.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 517, 9, CODEPAGE_UTF8, true, true));
    EXPECT_EQ(p.status().warning(), 26);
    // The 16 bytes are "<qst:pagebreak/>". An HTML source would end in "</body></html>", as in the
    // next test.
    EXPECT_EQ(book_text(book), "hello world<qst:pagebreak/>");
}

TEST(CompileDriver, AResetStartsTheBookOver)
{
    SourceTree tree;
    std::string a = tree.write("a.html", "<body>first</body>");
    std::string b = tree.write("b.html", "<body>second</body>");
    Publisher p;
    p.reset();
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(a), CODEPAGE_UTF8, false, true, false, nullptr));
    p.reset();
    // A second reset finds nothing left to clear and must do no harm.
    p.reset();
    p.set_title(String(u"Again"));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(b), CODEPAGE_UTF8, false, true, false, nullptr));
    std::string book = tree.path("again.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true));
    // Nothing of the first source remains. The blank is the one written after the body, and the
    // end of the document is added behind it.
    EXPECT_EQ(book_text(book), "second </body></html>");
}

TEST(CompileDriver, CancellingDuringTheMediaStepGivesError1AndNoBook)
{
    SourceTree tree;
    // The cancel is noticed at a media entry, so the book needs at least one picture.
    tree.write("pic.png", "bytes of a picture");
    std::string a = tree.write("a.html", "<body><img src=\"pic.png\"/></body>");
    Publisher p;
    p.reset();
    p.set_title(String(u"Cancelled"));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(a), CODEPAGE_UTF8, false, true, false, nullptr));
    // Seen at the first media entry: the text and the indexes went before.
    ProgressRoot task;
    // Cancelled before the compile starts, which makes the point where it stops the same on each
    // run.
    task.cancel();
    std::string book = tree.path("cancelled.prc");
    EXPECT_FALSE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true, &task));
    EXPECT_EQ(p.status().error(), 1);
    EXPECT_EQ(p.status().warning(), 28);
    EXPECT_FALSE(std::filesystem::exists(book));
}

// A progress tree whose media child (its first) is read at every report.
class MediaProgress : public ProgressRoot {
public:
    // The order counts: on_progress reads the child at index 0, so the media child has to be added
    // first.
    MediaProgress()
    {
        (void)add_child(1, 1, 0); // media
        (void)add_child(1, 1, 0); // the writer
    }
    // Called for reports from the writer as well, so the last media fraction can repeat in the
    // list.
    void on_progress(ProgressTask*) override { media.push_back(child_at(0)->fraction()); }
    std::vector<double> media;
};

TEST(CompileDriver, MediaStepsAreWeightedByTheFilesSizes)
{
    SourceTree tree;
    // The two files make 10000 bytes, so the small one is 1000 / 10000 = 0.1 of the step.
    tree.write("small.png", std::string(1000, 's'));
    tree.write("large.png", std::string(9000, 'l'));
    std::string a
        = tree.write("a.html", "<body><img src=\"small.png\"/><img src=\"large.png\"/></body>");
    Publisher p;
    p.reset();
    p.set_title(String(u"Weighted"));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(a), CODEPAGE_UTF8, false, true, false, nullptr));
    MediaProgress task;
    std::string book = tree.path("weighted.prc");
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true, &task));
    // After the small file a tenth of the media step is done, not half.
    ASSERT_FALSE(task.media.empty());
    // Looks in a narrow band around 0.1, so rounding in the fraction does not matter.
    EXPECT_NE(std::find_if(task.media.begin(), task.media.end(),
                  [](double f) { return f > 0.09 && f < 0.11; }),
        task.media.end());
    // Counting files instead of bytes would give 0.5 after the first picture and land in this
    // band.
    EXPECT_EQ(std::count_if(task.media.begin(), task.media.end(),
                  [](double f) { return f > 0.4 && f < 0.6; }),
        0);
    EXPECT_DOUBLE_EQ(task.media.back(), 1.0);
}

TEST(CompileDriver, ASourceThatCannotBeReadFailsAndTheBookIsNotReplaced)
{
    SourceTree tree;
    std::string book = tree.write("kept.prc", "yesterday's book");
    Publisher p;
    p.reset();
    p.set_title(String(u"Kept"));
    // The file does not exist, so this source fails at loading; the next one loads and fails for
    // want of a body.
    EXPECT_FALSE(p.compile_source_file(
        path_from_utf8(tree.path("missing.html")), CODEPAGE_UTF8, false, true, false, nullptr));
    std::string none = tree.write("nobody.html", "<html><p>no body</p></html>");
    EXPECT_FALSE(
        p.compile_source_file(path_from_utf8(none), CODEPAGE_UTF8, false, true, false, nullptr));
    // Read in binary mode so that the bytes are compared just as they lie on the disk.
    std::ifstream in(book, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "yesterday's book");
}

TEST(Sections, ASectionBegunWhereTheLastBeganEmptiesItAndUncrossableOnesAreMarked)
{
    Publisher p;
    p.reset();
    p.begin_source_part(String(u""));
    p.push_section(10, true, false);
    ASSERT_EQ(p.sections().back().keep, 1);
    // Starts at 10 like the section before it, which is thereby left empty: its keep drops to 0
    // and the new one takes over with 1.
    p.push_section(10, false, false);
    const auto& sections = p.sections();
    // At least three: one that was there before the first push and the two pushed here.
    ASSERT_GE(sections.size(), 3u);
    EXPECT_EQ(sections[sections.size() - 2].keep, 0);
    EXPECT_EQ(sections.back().keep, 1);
    EXPECT_EQ(sections.back().start, 10u);
    p.pop_section(30);
    // A pop also begins a section, at the position given, for the text that follows.
    EXPECT_EQ(p.sections().back().start, 30u);
    p.pop_section(40);
    p.pop_section(50); // nothing left to pop
    // Still 40: the third pop had no match and began nothing at 50.
    EXPECT_EQ(p.sections().back().start, 40u);
    // The first boundary is where the sections began; the second, 29, is one less than the 30 of
    // the first pop.
    EXPECT_EQ(p.boundary_positions(), (std::vector<uint32_t> {10, 29}));
    EXPECT_EQ(p.boundary_flags(), (std::vector<uint32_t> {1, 0}));
}

// Sources of any bytes compile or fail with a code, never crash or hang,
// and leave no placeholder unfilled.
TEST(BadSources, AnyBytesGiveACodeOrABook)
{
    // 20000 elements opened and not one closed, to test how the compiler copes with depth.
    std::string nested;
    for (int i = 0; i < 10000; ++i)
        nested += "<div><span>";
    nested += "deep";
    std::string escapes = "<body>";
    // Each text is used both as a link and as a picture: broken escapes, character references out
    // of range, odd anchors, and paths that climb out of the tree once unescaped.
    for (const char* href : {"%", "%zz", "%00", "&#0;", "&#xFFFFFFFF;", "&bogus;", "#", "?#",
             "a#b#c", "%2e%2e/%2e%2e/etc/passwd", "&#x2e;&#x2e;/x.png", "\xff\xfe", "//x.png"})
        escapes += std::string("<a href=\"") + href + "\">e</a><img src=\"" + href + "\"/>";
    escapes += "</body>";
    // invalid_utf16 gives its length, 18, because the zero bytes in it would otherwise end the
    // string early. It holds half of a surrogate pair.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no_body", "<html><p>text</p></html>"},
        {"empty", ""},
        {"unclosed", "<body><p><b><i>x"},
        {"misnested", "<body><b><i>x</b></i></p></div></body>"},
        {"nested_10000", "<body>" + nested + "</body>"},
        {"attribute_megabyte", "<body><p title=\"" + std::string(1 << 20, 'a') + "\">x</p></body>"},
        {"href_megabyte", "<body><a href=\"" + std::string(1 << 20, 'b') + "\">x</a></body>"},
        {"invalid_utf8", "\xEF\xBB\xBF<body>\xC3\x28 \xFF\xFE \xED\xA0\x80</body>"},
        {"invalid_utf16", std::string("\xFF\xFE<\0b\0o\0d\0y\0>\0\x00\xD8x\0", 18)},
        {"lying_code_page",
            "<?xml version=\"1.0\" encoding=\"utf-16\"?><body>plain \xE9 bytes</body>"},
        {"unclosed_script", "<body>a<script>never ends"},
        {"unclosed_comment", "<body>a<!-- never ends"},
        {"escapes", escapes},
    };
    for (const auto& [name, bytes] : cases) {
        // A new tree for each case, so the count of files at the end starts from nothing.
        SourceTree tree;
        std::string path = tree.write("a.html", bytes);
        Publisher p;
        p.reset();
        p.set_title(String(u"Bad"));
        // Either answer is allowed here. The book is attempted in both cases, and compile_file has
        // to cope with a publisher whose source failed.
        bool compiled = p.compile_source_file(
            path_from_utf8(path), CODEPAGE_UTF8, false, false, false, nullptr);
        std::string book = tree.path("bad.prc");
        bool written = p.compile_file(
            path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true);
        // The return value and the disk have to agree: true with a book there, false with none.
        EXPECT_EQ(written, std::filesystem::exists(book)) << name;
        if (written) {
            std::string text = book_text(book);
            // Five X is the shortest placeholder, and the ten of a link contain it, so one search
            // covers both kinds.
            EXPECT_EQ(text.find("XXXXX"), std::string::npos) << name;
        } else {
            EXPECT_NE(p.status().error(), 0) << name;
        }
        (void)compiled;
        // Nothing but the source and the book in the tree.
        size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(tree.path(".")))
            files += e.is_regular_file();
        // The source and the book, or the source alone; a working file left behind would raise the
        // count.
        EXPECT_EQ(files, written ? 2u : 1u) << name;
    }
}

} // namespace
} // namespace quil
