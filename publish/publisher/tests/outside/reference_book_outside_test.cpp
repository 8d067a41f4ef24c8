// The outside check of the source compiler: the chapters of the Debian
// Reference (real XHTML that nobody here wrote, with cross-chapter links and
// pictures) compiled into one book, read back by the project's reader, and
// compared with what Python's html.parser reads in the chapters and what
// ImageMagick's identify says of the pictures.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "bookfile/palette_image.h"
#include "core/files/path_text.h"
#include "publish/publisher/publisher.h"
#include "testsupport/command_output.h"
#include "testsupport/html_book_oracle.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

const char* const REFERENCE_DOCS = "/usr/share/doc/debian-reference-en/docs";

// Full paths in reading order. The same list goes to the publisher and then to the oracle, so both
// take the chapters in one order.
std::vector<std::string> chapters()
{
    std::vector<std::string> out;
    std::string docs = REFERENCE_DOCS;
    out.push_back(docs + "/index.en.html");
    out.push_back(docs + "/pr01.en.html");
    // The padding follows the file names: 1 gives ch01.en.html, 12 gives ch12.en.html.
    for (int i = 1; i <= 12; ++i)
        out.push_back(docs + "/ch" + (i < 10 ? "0" : "") + std::to_string(i) + ".en.html");
    out.push_back(docs + "/apa.en.html");
    return out;
}

TEST(ReferenceBookOutside, TheReaderShowsTheChaptersTextLinksAndPictures)
{
    std::vector<std::string> files = chapters();
    // Every chapter is looked for before anything is created or compiled, so an incomplete
    // installation is reported by the missing file's name.
    for (const std::string& f : files)
        ASSERT_TRUE(std::filesystem::exists(f)) << f << " (debian-reference-en not installed)";
    std::filesystem::path folder = test::scratch_path("quil-reference-book");
    std::filesystem::create_directories(folder);
    // Its destructor clears the folder even when an ASSERT returns early. Being declared ahead of
    // the database and the reader, it runs after both are gone.
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove {folder};

    Publisher p;
    p.reset();
    p.set_title(String(u"Debian Reference"));
    // Each call adds one chapter to the same publisher, so the loop's order is the book's order.
    // The book itself is written only by compile_file below, after the last chapter, so links
    // between chapters can be settled then.
    for (const std::string& f : files)
        ASSERT_TRUE(
            p.compile_source_file(path_from_utf8(f), CODEPAGE_UTF8, false, false, false, nullptr))
            << f << " error " << p.status().error();
    std::string book = (folder / "reference.prc").string();
    ASSERT_TRUE(p.compile_file(
        path_from_utf8(book), COMPRESSION_PALMDOC_KIND, 2, 9, CODEPAGE_UTF8, true, true))
        << p.status().error();
    // Notices do not make compile_file fail, so they are looked at separately; a single one fails
    // the test.
    for (const PublisherNotice& n : p.notices())
        ADD_FAILURE() << "notice " << n.code << " " << n.argument;

    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    std::string text = test::served_text(reader);
    EXPECT_EQ(text.find("XXXXX"), std::string::npos);
    std::string text_file = (folder / "text.html").string();
    // The temporary stream closes with this statement, so the oracle, which gets only the path,
    // finds the complete text.
    std::ofstream(text_file, std::ios::binary) << text;

    // (1) and (2): the words and the links, by the outside parser.
    test::HtmlBookReport oracle = test::run_html_book_oracle(text_file, files);
    EXPECT_EQ(oracle.status, 0) << oracle.output.substr(0, 2000);
    // A comparison of almost nothing could also end without a difference; these floors demand that
    // the bulk of the chapters was really read.
    EXPECT_GT(oracle.words, 50000u);
    EXPECT_GT(oracle.links, 1000u);
    const size_t words = oracle.words, links = oracle.links;
    int status = -1;
    const std::vector<std::string>& images = oracle.images;
    std::printf("checked %zu words and %zu links\n", words, links);

    // (3): every picture a record of the size identify gives its source.
    const std::vector<int32_t> records = test::picture_records(text);
    // Records and image paths are paired by position, the nth picture in the book with the nth in
    // the chapters. With unequal counts the loop could read past the end of images.
    ASSERT_EQ(records.size(), images.size());
    std::map<std::string, std::string> identified;
    for (size_t i = 0; i < records.size(); ++i) {
        // Works as a cache: the first use of a path creates an empty string, which is filled by
        // one run of identify, and later uses find it filled. For three uses of one icon the
        // command runs once, yet all three records are checked.
        std::string& size = identified[images[i]];
        if (size.empty())
            size = test::command_output(
                "identify -format '%w %h' " + test::shell_quoted(images[i]), status);
        RecordDatabase* database = nullptr;
        uint16_t number = 0;
        // An ASSERT, because database and number have no usable value unless the lookup succeeds.
        ASSERT_TRUE(reader.image_record(records[i], &database, &number)) << images[i];
        PdbRecord* record = database->get_record(number, false);
        ASSERT_NE(record, nullptr);
        PaletteImageDecoder decoder;
        ASSERT_TRUE(decoder.open(record->data(), record->size(), true)) << images[i];
        EXPECT_EQ(std::to_string(decoder.width()) + " " + std::to_string(decoder.height()), size)
            << images[i];
        // The decoder was opened on the record's own bytes, so the record is held until width and
        // height have been read.
        database->release_record(record, false);
    }
    std::printf("checked %zu pictures of %zu files\n", records.size(), identified.size());
}

} // namespace
} // namespace quil
