// layout_column: its command line, and the opening of book and HTML files
// (the fixtures are written by the tests into scratch files).
#include "layout/tests/outside/content_words.h"
#include "layout/tools/column_input.h"
#include "layout/tools/column_options.h"
#include "layout/tools/column_tool.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quil {
namespace {

// A table of command lines against their outcome. An accepted row has all four parsed fields
// compared, while a refused row is checked only by a fragment of its message, so the wording
// around that fragment may change freely.
TEST(ColumnOptions, CommandLines)
{
    // The numbers mark the edges of the range: 1 and 100000 are accepted, while 0, -5 and 100001
    // are refused. The twenty-digit width is beyond 64 bits and must be refused, not wrapped into
    // range, and 20px shows that digits followed by other characters are no number. The option may
    // stand before or after the three operands.
    struct Case {
        std::vector<std::string> args;
        bool ok;
        // Read only when ok is true; refused rows leave it default-made.
        ColumnOptions expect;
        // Read only when ok is false, hence the empty string in accepted rows.
        const char* error_part;
    } cases[] = {
        {{"book.pdb", "400", "600"}, true, {"book.pdb", 400, 600, false}, ""},
        {{"--fixed-metrics", "a.html", "1", "100000"}, true, {"a.html", 1, 100000, true}, ""},
        {{"a.html", "200", "300", "--fixed-metrics"}, true, {"a.html", 200, 300, true}, ""},
        {{}, false, {}, "usage:"},
        {{"a.html", "200"}, false, {}, "usage:"},
        {{"a.html", "200", "300", "4"}, false, {}, "usage:"},
        {{"--wide", "a.html", "200", "300"}, false, {}, "unknown option"},
        {{"a.html", "0", "300"}, false, {}, "WIDTH"},
        {{"a.html", "-5", "300"}, false, {}, "WIDTH"},
        {{"a.html", "100001", "300"}, false, {}, "WIDTH"},
        {{"a.html", "99999999999999999999", "300"}, false, {}, "WIDTH"},
        {{"a.html", "20px", "300"}, false, {}, "WIDTH"},
        {{"a.html", "200", ""}, false, {}, "HEIGHT"},
    };
    for (const Case& c : cases) {
        // Brackets keep the argument borders visible in a failure: the row with an empty height
        // reads [a.html][200][].
        std::string label;
        for (const std::string& a : c.args)
            label += "[" + a + "]";
        ColumnOptions got;
        std::string error;
        // ASSERT ends the whole test at the first wrong verdict, so the fields of got are never
        // compared after a parse that failed unexpectedly.
        ASSERT_EQ(parse_column_options(c.args, got, error), c.ok) << label << ": " << error;
        if (c.ok) {
            EXPECT_EQ(got.file, c.expect.file) << label;
            EXPECT_EQ(got.width, c.expect.width) << label;
            EXPECT_EQ(got.height, c.expect.height) << label;
            EXPECT_EQ(got.fixed_metrics, c.expect.fixed_metrics) << label;
        } else {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << label << ": " << error;
        }
    }
}

// A file of the given bytes under a scratch folder, removed with it.
struct ScratchFolder {
    // The initializer runs before the constructor's body, so the path is set by the time the
    // folder is created.
    std::filesystem::path root = test::scratch_path("layout-column");
    ScratchFolder() { std::filesystem::create_directories(root); }
    ~ScratchFolder()
    {
        // With an error_code, remove_all reports a failure there and does not throw a filesystem
        // error; an exception leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // Writes the bytes over any file of that name and returns its full path. The stream closes as
    // the function returns, so the caller can open a finished file at once.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::filesystem::path p = root / name;
        // Binary mode matters for book images: text mode would change newline bytes on some
        // platforms and shift everything after them.
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    std::string file(const std::string& name, const std::string& text) const
    {
        return file(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

// Builds the bytes of a whole book file around the text. The flag selects compression 2 or 1 in
// the builder's spec, so one text can be tested in both forms.
std::vector<uint8_t> book_image(const std::string& text, bool compressed)
{
    test::BookBuilder b;
    b.spec.compression = compressed ? 2 : 1;
    b.text = text;
    return b.image().build();
}

// One markup in five wrappings must give the same words. The names also cover an extension in
// capitals and a .txt file whose tags are read as markup, and the entity must arrive as a plain
// ampersand.
TEST(ColumnInput, BooksAndHtmlFilesOpenToTheirWords)
{
    // Declared before the table, whose rows write their files through it, and outliving each
    // ColumnInput of the loop, so the files are removed only after the inputs are gone.
    ScratchFolder folder;
    const std::string markup = "<html><body><p>One two</p>\n<p>three &amp; four</p></body></html>";
    struct Case {
        std::string path;
        bool book;
    } cases[] = {
        {folder.file("plain.pdb", book_image(markup, false)), true},
        {folder.file("packed.PRC", book_image(markup, true)), true},
        {folder.file("own.quil", book_image(markup, false)), true},
        {folder.file("page.html", markup), false},
        {folder.file("page.txt", markup), false},
    };
    for (const Case& c : cases) {
        ColumnInput input;
        std::string error;
        // Must be fatal, since source() is dereferenced below and is null after a failed open.
        ASSERT_TRUE(input.open(c.path, error)) << c.path << ": " << error;
        EXPECT_EQ(input.is_book(), c.book) << c.path;
        EXPECT_EQ(test::content_words(*input.source()), u"One two three & four") << c.path;
    }
}

// A failed open must leave source() null and put both the path and the reason in the message. The
// extension decides how a file is read: HTML text named .prc is refused as a database and not
// tried as HTML.
TEST(ColumnInput, FilesThatDoNotOpenAreNamedInTheMessage)
{
    ScratchFolder folder;
    // Cut to 40 bytes, the image ends inside the 78-byte header of a Palm database.
    std::vector<uint8_t> truncated = book_image("<p>text</p>", false);
    truncated.resize(40);
    // A well-formed database of another type with one three-byte record. It gets past the database
    // check and is refused by the later one, which has its own message.
    test::PdbImage not_a_book;
    not_a_book.type = "DATA";
    not_a_book.records.push_back({1, 2, 3});
    struct Case {
        std::string path;
        const char* error_part;
    } cases[] = {
        {(folder.root / "missing.html").string(), "cannot be opened"},
        {(folder.root / "missing.pdb").string(), "cannot be opened"},
        {folder.file("truncated.pdb", truncated), "not a Palm database"},
        {folder.file("text.prc", std::string("<p>an HTML file named like a book</p>")),
            "not a Palm database"},
        {folder.file("data.pdb", not_a_book.build()), "not a book the reader opens"},
    };
    for (const Case& c : cases) {
        ColumnInput input;
        std::string error;
        EXPECT_FALSE(input.open(c.path, error)) << c.path;
        EXPECT_EQ(input.source(), nullptr) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.path << ": " << error;
    }
}

// ---- the command on fixtures ------------------------------------------------------

struct CommandRun {
    int code = -1;
    std::string out, err;
};

// Calls the command as a function with string streams in place of the standard ones, so a test can
// check the exit code and both outputs separately.
CommandRun run(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    CommandRun r;
    r.code = run_layout_column(args, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The text after " | " of each printed line box.
std::vector<std::string> line_texts(const std::string& out)
{
    // Only the first bar splits a line, so text that contains " | " itself stays whole: "x | a |
    // b" gives "a | b". Lines starting with # are left out even if they hold a bar, and a box
    // without text gives an empty string.
    std::vector<std::string> texts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t bar = line.find(" | ");
        if (bar != std::string::npos && line[0] != '#')
            texts.push_back(line.substr(bar + 3));
    }
    return texts;
}

TEST(LayoutColumn, PrintsTheLinesOfABookAndOfAnHtmlFileWithFixedMetrics)
{
    // With fixed metrics a 16-pixel face is 8 pixels a character: a column
    // of 160 pixels holds 20 of them.
    ScratchFolder folder;
    const std::string markup = "<html><body><p>The quick brown fox jumps over the lazy dog</p>\n"
                               "<p>An<br>end</p></body></html>";
    // The first two lines are exactly 20 characters with their closing space: 4 + 6 + 6 + 4 for
    // "The quick brown fox ". The space at a wrap therefore stays in the printed text, and the br
    // starts a new line without a new paragraph.
    const std::vector<std::string> expected
        = {"The quick brown fox ", "jumps over the lazy ", "dog", "An", "end"};
    for (const std::string& path :
        {folder.file("fox.html", markup), folder.file("fox.pdb", book_image(markup, true))}) {
        CommandRun r = run({"--fixed-metrics", path, "160", "400"});
        ASSERT_EQ(r.code, COLUMN_OK) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(path), std::string::npos);
        EXPECT_NE(r.out.find("fixed metrics"), std::string::npos);
        // The newline in the pattern keeps "column 10" from passing for column 1.
        EXPECT_NE(r.out.find("column 1\n"), std::string::npos);
        std::vector<std::string> texts = line_texts(r.out);
        while (!texts.empty() && texts.back().empty())
            texts.pop_back(); // the empty line box at the end of the text
        EXPECT_EQ(texts, expected) << r.out;
    }
}

// A PalmDoc document is laid out as the reader shows it: as text, its tags
// and line ends as they stand, unless the text begins as markup.
TEST(LayoutColumn, APalmDocDocumentIsLaidOutAsTextUnlessItBeginsAsMarkup)
{
    ScratchFolder folder;
    // The first text merely contains tags, so they are printed literally and its blank line
    // survives as an empty box. The second begins with a tag, so its newline turns into a space.
    // At 8 pixels a character, 400 pixels hold 50, and the longest line here has 20, so nothing
    // wraps.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"text.pdb", "Use <b>bold</b> here\nand <p> too\n\nThe end <html>\n",
            {"Use <b>bold</b> here", "and <p> too", "", "The end <html>"}},
        {"markup.pdb", "<html><body><p>One <b>bold</b>\nword</p><p>Two</p></body></html>",
            {"One bold word", "Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name, test::palmdoc_document(c.text, true).build());
        CommandRun r = run({"--fixed-metrics", path, "400", "400"});
        ASSERT_EQ(r.code, COLUMN_OK) << r.err;
        std::vector<std::string> texts = line_texts(r.out);
        // Only empty boxes at the end are dropped; the empty third line of text.pdb has to remain
        // for the comparison.
        while (!texts.empty() && texts.back().empty())
            texts.pop_back();
        for (std::string& t : texts)
            while (!t.empty() && t.back() == ' ')
                t.pop_back();
        EXPECT_EQ(texts, c.lines) << r.out;
    }
}

// Four columns of 100 pixels could hold the forty paragraphs only if lines were 10 pixels high or
// less, so a fifth column has to appear. Every paragraph must still be printed, whichever column
// it falls in.
TEST(LayoutColumn, ShortColumnsFollowOneAnotherAndTheRealFontsMeasure)
{
    ScratchFolder folder;
    std::string markup = "<html><body>";
    for (int i = 0; i < 40; ++i)
        markup += "<p>Paragraph " + std::to_string(i) + " of the fixture.</p>\n";
    markup += "</body></html>";
    std::string path = folder.file("long.html", markup);
    // With fixed metrics the longest paragraph has 28 characters, or 224 of the 300 pixels, so
    // each one fits a single line and can be looked up whole.
    for (bool fixed : {true, false}) {
        std::vector<std::string> args = {path, "300", "100"};
        if (fixed)
            args.insert(args.begin(), "--fixed-metrics");
        CommandRun r = run(args);
        ASSERT_EQ(r.code, COLUMN_OK) << r.err;
        EXPECT_NE(r.out.find(fixed ? "fixed metrics" : "real fonts"), std::string::npos);
        EXPECT_NE(r.out.find("column 5\n"), std::string::npos) << r.out;
        std::vector<std::string> texts = line_texts(r.out);
        for (int i = 0; i < 40; ++i) {
            // Looked up by exact text anywhere in the output, so the check does not depend on
            // where the columns break under either kind of metrics.
            std::string want = "Paragraph " + std::to_string(i) + " of the fixture.";
            EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << want;
        }
    }
}

// Bad arguments and files that do not open have different exit codes. In both cases the message
// goes to the error stream and nothing is printed to the output, so the command must not print
// before the file is open.
TEST(LayoutColumn, BadCommandLinesAndFilesFailWithAMessage)
{
    ScratchFolder folder;
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, COLUMN_USAGE_ERROR, "usage:"},
        {{"a.html", "wide", "100"}, COLUMN_USAGE_ERROR, "WIDTH"},
        {{(folder.root / "none.html").string(), "100", "100"}, COLUMN_FAILED, "cannot be opened"},
        {{folder.file("bad.pdb", std::string("not a database")), "100", "100"}, COLUMN_FAILED,
            "not a Palm database"},
    };
    for (const Case& c : cases) {
        CommandRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
} // namespace quil
