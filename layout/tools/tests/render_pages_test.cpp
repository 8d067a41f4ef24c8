// render_pages: its command line, and pages of books of the three
// compressions, a PalmDoc document, an HTML and a text file written as PNG
// files, forward and backward (the fixtures are written by the test).
#include "layout/tools/page_renderer.h"
#include "testsupport/book_fixture.h"
#include "testsupport/image_fixtures.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace quil {
namespace {

namespace fs = std::filesystem;

// Holds both the input files and the folders the pages are written to, so its destructor clears
// the PNG files along with the fixtures. Each test makes its own and keeps it until its last
// check.
struct Scratch {
    fs::path root = test::scratch_path("render-pages");
    Scratch() { fs::create_directories(root); }
    ~Scratch()
    {
        // Receives any removal error, so that cleaning up neither throws from the destructor nor
        // fails a test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        fs::path p = root / name;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    std::string file(const std::string& name, const std::string& text) const
    {
        return file(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The command does not create its output folder, as the last row of the error test shows, so a
    // folder must be made here before it is passed to --out.
    std::string folder(const std::string& name) const
    {
        fs::create_directories(root / name);
        return (root / name).string();
    }
};

// Twelve paragraphs of some 210 characters each, about 2500 in all, which is enough for more than
// one page at 320 by 240.
std::string long_markup()
{
    std::string s = "<html><head><title>Pages</title></head><body>";
    for (int p = 0; p < 12; ++p) {
        s += "<p>Paragraph " + std::to_string(p) + ":";
        for (int w = 0; w < 30; ++w)
            s += " word" + std::to_string(w);
        s += "</p>";
    }
    return s + "</body></html>";
}

// Counts only files that have some content, so a page left empty by a failed write is missed and
// the test notices. Folders below this one are not searched.
uint32_t png_count(const std::string& folder)
{
    uint32_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        n += e.path().extension() == ".png" && fs::file_size(e.path()) > 0;
    return n;
}

// Joins both streams into one log, output first, so callers can look for a message without knowing
// its stream and printed_offsets can read the page lines from the start.
int run(const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::ostringstream o, e;
    int code = run_render_pages(args, o, e);
    if (out)
        *out = o.str() + e.str();
    return code;
}

TEST(RenderPages, EveryKindOfFileBecomesPages)
{
    Scratch scratch;
    const std::string markup = long_markup();
    // Measures with strlen, so the closing zero is not part of the bytes and "" gives an empty
    // entry.
    auto bytes = [](const char* s) { return test::Bytes(s, s + std::strlen(s)); };
    // The entries "word" and "</p>" occur 360 and 12 times in the markup. The builder receives
    // only a pointer to this fixture, so it must outlive the calls of book below.
    test::HuffFixture huff(test::HuffFixture::byte_entries({{3, true, bytes("word")},
                               {4, true, bytes("</p>")}, {5, true, bytes("")}}),
        4);
    // Makes the same markup into a book of the given compression; only 17480 needs the dictionary.
    auto book = [&](int compression) {
        test::BookBuilder b;
        b.spec.compression = compression;
        b.text = markup;
        if (compression == 17480)
            b.huff = &huff;
        return b.image().build();
    };
    // 200 times 27 characters, 5400 in one run without line ends, so the pages come from wrapping
    // alone.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "plain words of a text file ";
    const std::vector<std::string> files = {
        scratch.file("stored.pdb", book(1)),
        scratch.file("packed.prc", book(2)),
        scratch.file("dictionary.quil", book(17480)),
        scratch.file("palmdoc.pdb", test::palmdoc_document(text, true).build()),
        scratch.file("page.html", markup),
        scratch.file("notes.txt", text),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // A folder for each file and direction, so that png_count sees the pages of a single run.
        const std::string forward = scratch.folder("f" + std::to_string(i));
        std::string log;
        ASSERT_EQ(run({"--out", forward, files[i], "320", "240"}, &log), RENDER_OK) << log;
        uint32_t pages = png_count(forward);
        EXPECT_GT(pages, 1u) << log;
        EXPECT_TRUE(fs::exists(fs::path(forward) / "page-0001.png"));
        // FIRST 2 and COUNT 2 skip the first page met from the end. Of five pages two are written,
        // of two pages only one, hence the smaller of pages - 1 and 2. File numbers follow FIRST,
        // so the run starts with page-0002.png.
        const std::string backward = scratch.folder("b" + std::to_string(i));
        ASSERT_EQ(
            run({"--back", "--out", backward, files[i], "320", "240", "2", "2"}, &log), RENDER_OK)
            << log;
        EXPECT_EQ(png_count(backward), std::min<uint32_t>(pages - 1, 2)) << log;
        EXPECT_TRUE(fs::exists(fs::path(backward) / "page-0002.png"));
    }
}

// The offsets that render_pages printed beside the pages it wrote, but
// for the page written first (skip_first) or last.
std::set<uint64_t> printed_offsets(const std::string& log, bool skip_first)
{
    // Reads pairs of a path and a number split at blanks, so the scratch path must not contain
    // any; reading stops at the first text that does not fit.
    std::vector<uint64_t> offsets;
    std::istringstream lines(log);
    std::string path;
    uint64_t offset = 0;
    while (lines >> path >> offset)
        offsets.push_back(offset);
    // Erasing from an empty vector is undefined, so a log without pages returns early.
    if (offsets.empty())
        return {};
    if (skip_first)
        offsets.erase(offsets.begin());
    else
        offsets.pop_back();
    // A set forgets the order, which lets a backward run be compared with a forward one.
    return std::set<uint64_t>(offsets.begin(), offsets.end());
}

TEST(RenderPages, BooksShowTheirPicturesBothWays)
{
    // Image records: a picture, one taller than every page, bytes that are
    // no picture; a fourth number names no record at all.
    auto gif = [](int width, int height) {
        // Every pixel has index 0, so the picture is one plain colour and only its size matters.
        test::GifSpec spec;
        spec.width = width;
        spec.height = height;
        spec.palette = {200, 40, 40, 0, 0, 0};
        spec.pixels.assign(size_t(width) * size_t(height), 0);
        return test::make_gif(spec);
    };
    std::string markup = "<html><body>";
    // p % 4 + 1 gives the numbers 1, 2, 3, 4, 1, 2, so the good and the tall picture appear twice,
    // the broken record and the missing one once each.
    for (int p = 0; p < 6; ++p) {
        markup += "<p>Paragraph " + std::to_string(p)
            + " <img recindex=" + std::to_string(p % 4 + 1) + ">";
        for (int w = 0; w < 40; ++w)
            markup += " word" + std::to_string(w);
        markup += "</p>";
    }
    markup += "</body></html>";
    test::BookBuilder b;
    b.text = markup;
    test::PdbImage image = b.image();
    // Taken before the other pictures are appended, while the last record is still the one to be
    // replaced. The images then stand at first, first + 1 and first + 2.
    const uint32_t first = uint32_t(image.records.size() - 1);
    image.records.back() = gif(60, 40);
    image.records.push_back(gif(30, 900));
    image.records.push_back(test::bytes("GIF89a but nothing more"));
    // Bytes 108 to 111 of record 0 hold the first image's record number, high byte first: 3 is
    // stored as 0, 0, 0, 3. The reference is taken after the push_back calls, which may move the
    // records and would leave an earlier one dangling.
    test::Bytes& head = image.records[0];
    head[108] = head[109] = 0;
    head[110] = uint8_t(first >> 8);
    head[111] = uint8_t(first);

    Scratch scratch;
    const std::string file = scratch.file("pictures.prc", image.build());
    const std::string forward = scratch.folder("forward"), backward = scratch.folder("backward");
    std::string there, back;
    ASSERT_EQ(run({"--out", forward, file, "240", "160"}, &there), RENDER_OK) << there;
    ASSERT_EQ(run({"--back", "--out", backward, file, "240", "160"}, &back), RENDER_OK) << back;
    EXPECT_GT(png_count(forward), 2u);
    EXPECT_EQ(png_count(backward), png_count(forward));
    // Paged from the end, the last page is the full page that ends there;
    // the pages before it are those paging forward met.
    EXPECT_EQ(printed_offsets(back, true), printed_offsets(there, false));
}

TEST(RenderPages, CommandLineAndOpenErrors)
{
    Scratch scratch;
    const std::string page = scratch.file("page.html", long_markup());
    const std::string out = scratch.folder("out");
    // Each row has one thing wrong and the rest valid, so the message can be tied to it. The page
    // number 9999 is a well-formed argument and fails only once the document turns out shorter,
    // hence RENDER_FAILED and not a usage error.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, RENDER_USAGE_ERROR, "usage:"},
        {{page, "300"}, RENDER_USAGE_ERROR, "usage:"},
        {{"--wide", page, "300", "200"}, RENDER_USAGE_ERROR, "unknown option"},
        {{page, "0", "200"}, RENDER_USAGE_ERROR, "WIDTH"},
        {{page, "300", "200", "0"}, RENDER_USAGE_ERROR, "FIRST"},
        {{page, "300", "200", "1", "x"}, RENDER_USAGE_ERROR, "COUNT"},
        {{"--out", out, (scratch.root / "missing.html").string(), "300", "200"}, RENDER_FAILED,
            "cannot be opened"},
        {{"--out", out, scratch.file("bad.pdb", std::string(100, 'x')), "300", "200"},
            RENDER_FAILED, "not a Palm database"},
        {{"--out", out, page, "300", "200", "9999"}, RENDER_FAILED, "pages"},
        {{"--out", (scratch.root / "no" / "such").string(), page, "300", "200"}, RENDER_FAILED,
            "cannot be written"},
    };
    for (const Case& c : cases) {
        std::string log;
        EXPECT_EQ(run(c.args, &log), c.code) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
}

} // namespace
} // namespace quil
