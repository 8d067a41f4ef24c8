// The outside check of the package build: an OEB package written over the
// chapters of the Debian Reference (real XHTML nobody here wrote, with its
// pictures and style sheet), built into one book and read back by the
// project's reader, against Python's html.parser and ImageMagick's identify.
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
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

// The chapters come from an installed documentation package, not from the source tree, so the test
// stops at its first assertion where ch01.en.html is not on the machine.
const char* const REFERENCE_DOCS = "/usr/share/doc/debian-reference-en/docs";

// Bare file names in reading order: the test copies them, numbers them in the manifest and lists
// them in the spine in this order, and hands the oracle the copies in the same order. Fifteen in
// all, the index, the preface page, twelve chapters and the appendix.
std::vector<std::string> chapter_names()
{
    std::vector<std::string> out {"index.en.html", "pr01.en.html"};
    // Numbers below ten get a leading zero, as the files have it: 9 gives ch09.en.html and 10
    // gives ch10.en.html.
    for (int i = 1; i <= 12; ++i)
        out.push_back(std::string("ch") + (i < 10 ? "0" : "") + std::to_string(i) + ".en.html");
    out.push_back("apa.en.html");
    return out;
}

// The picture a record holds, as "width height".
std::string record_picture_size(BookFileReader& reader, int32_t number)
{
    // The number written in the book's text is not a record number of the database; the reader
    // turns it into a database and a record in it. A failure comes back as words in place of a
    // size, so the caller's comparison fails with a readable message and goes on to the next
    // picture.
    RecordDatabase* database = nullptr;
    uint16_t record_number = 0;
    if (!reader.image_record(number, &database, &record_number))
        return "no record";
    PdbRecord* record = database->get_record(record_number, false);
    if (!record)
        return "no record";
    PaletteImageDecoder decoder;
    std::string size = decoder.open(record->data(), record->size(), true)
        ? std::to_string(decoder.width()) + " " + std::to_string(decoder.height())
        : "not a picture";
    // The size is already copied into a string here, so nothing reads the record's bytes after the
    // release. A picture that does not decode passes through here too.
    database->release_record(record, false);
    return size;
}

std::string identify(const std::string& path)
{
    int status = -1;
    // The format prints width, space, height and no newline, the same form record_picture_size
    // gives, so the two strings compare directly. The path is quoted because it goes through a
    // shell.
    return test::command_output("identify -format '%w %h' " + test::shell_quoted(path), status);
}

TEST(PackageBookOutside, ThePackagesBookHoldsCoverChaptersLinksAndPictures)
{
    std::filesystem::path source = REFERENCE_DOCS;
    ASSERT_TRUE(std::filesystem::exists(source / "ch01.en.html"))
        << "debian-reference-en not installed";
    std::filesystem::path folder = test::scratch_path("quil-package-book");
    // Removes the folder on every way out, including the early return of a failed ASSERT. It is
    // declared before the database and the reader, so they are destroyed first and the book is no
    // longer in use when its folder goes.
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove {folder};
    // The package lies beside its documents, as packages do.
    std::filesystem::path docs = folder / "docs";
    std::filesystem::create_directories(docs / "images");
    std::string manifest, spine;
    std::vector<std::string> chapters;
    // One counter serves chapters and pictures, so no two manifest ids meet: the chapters take c0
    // to c14 and the pictures go on from p15.
    int n = 0;
    for (const std::string& name : chapter_names()) {
        std::filesystem::copy_file(source / name, docs / name);
        chapters.push_back((docs / name).string());
        std::string id = "c" + std::to_string(n++);
        manifest += "<item id=\"" + id + "\" href=\"" + name + "\" media-type=\"text/html\"/>";
        spine += "<itemref idref=\"" + id + "\"/>";
    }
    std::filesystem::copy_file(source / "debian-reference.css", docs / "debian-reference.css");
    manifest += "<item id=\"css\" href=\"debian-reference.css\" media-type=\"text/css\"/>";
    // The directory gives its files in no fixed order. That does no harm, since only the spine
    // sets the reading order and the pictures are not in it.
    for (const auto& e : std::filesystem::directory_iterator(source / "images")) {
        std::string name = e.path().filename().string();
        std::filesystem::copy_file(e.path(), docs / "images" / name);
        std::string type = e.path().extension() == ".gif" ? "image/gif" : "image/png";
        manifest += "<item id=\"p" + std::to_string(n++) + "\" href=\"images/" + name
            + "\" media-type=\"" + type + "\"/>";
    }
    std::string package = (docs / "reference.opf").string();
    // The stream is a temporary that closes at the end of the statement, so the whole package is
    // on disk before build_package opens it.
    std::ofstream(package, std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<package unique-identifier=\"uid\">"
           "<metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\">"
           "<dc:Title>Debian Reference</dc:Title><dc:Language>en</dc:Language></dc-metadata>"
           "<x-metadata><output encoding=\"utf-8\"/></x-metadata></metadata><manifest>"
        << manifest << "</manifest><spine>" << spine
        << "</spine><guide><reference type=\"start\" title=\"Start\" href=\"ch01.en.html\"/>"
           "<reference type=\"other.ms-coverimage-standard\" title=\"Cover\" "
           "href=\"images/note.png\"/></guide></package>\n";

    std::string book = (folder / "reference.prc").string();
    Publisher p;
    ASSERT_TRUE(p.build_package(path_from_utf8(package), path_from_utf8(book),
        COMPRESSION_PALMDOC_KIND, 0, false, true, false, nullptr, false, nullptr))
        << p.status().error();
    // A build can succeed and still leave notices; each one fails the test with its code and
    // argument.
    for (const PublisherNotice& notice : p.notices())
        ADD_FAILURE() << "notice " << notice.code << " " << notice.argument;

    int32_t code = 0;
    auto db = open_record_database(path_from_utf8(book), OPEN_READ_SHARED, 0, 0, &code);
    ASSERT_NE(db, nullptr);
    BookFileReader reader;
    ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK);
    std::string text = test::served_text(reader);
    EXPECT_EQ(text.find("XXXXX"), std::string::npos);

    // The guide holds the start reference only.
    size_t head_end = text.find("</head>");
    // The guide, the cover and the blanking below all cut the text at this offset, so the test
    // cannot go on without it.
    ASSERT_NE(head_end, std::string::npos);
    std::string head = text.substr(0, head_end);
    std::string guide = head.substr(head.find("<guide>"));
    size_t references = 0;
    // The package lists two references, start and cover. The cover one must be missing here, as
    // its picture becomes the page checked below.
    for (size_t at = guide.find("<reference "); at != std::string::npos;
         at = guide.find("<reference ", at + 1))
        ++references;
    EXPECT_EQ(references, 1u) << guide;
    // The package wrote a relative href; the book's guide gives the full path of the copied
    // chapter.
    EXPECT_NE(guide.find("type=\"start\" href=\"" + (docs / "ch01.en.html").string() + "\""),
        std::string::npos)
        << guide;

    // The cover page comes first: the picture, then a page break, then the
    // first chapter's text.
    size_t cover_break = text.find("<qst:pagebreak/>", head_end);
    ASSERT_NE(cover_break, std::string::npos);
    std::string cover = text.substr(head_end, cover_break - head_end);
    EXPECT_NE(cover.find("goto_page_relative(1)"), std::string::npos) << cover;
    std::smatch picture;
    // The captured digits are needed next, hence the ASSERT. The number is padded to five digits,
    // and stoi drops the zeros: 00012 gives 12.
    ASSERT_TRUE(std::regex_search(cover, picture, std::regex(" recindex=\"([0-9]{5})\""))) << cover;
    EXPECT_EQ(record_picture_size(reader, std::stoi(picture[1].str())),
        identify((docs / "images" / "note.png").string()));

    // The words and the links, by the outside parser: the head's metadata
    // blanked (positions kept), as it is no text of the chapters.
    std::string body = std::string(head_end, ' ') + text.substr(head_end);
    std::string text_file = (folder / "text.html").string();
    std::ofstream(text_file, std::ios::binary) << body;
    test::HtmlBookReport oracle = test::run_html_book_oracle(text_file, chapters);
    EXPECT_EQ(oracle.status, 0) << oracle.output.substr(0, 2000);
    // The lower bounds keep a run that compared little or nothing from passing on its status
    // alone.
    EXPECT_GT(oracle.words, 50000u);
    EXPECT_GT(oracle.links, 1000u);
    const size_t words = oracle.words, links = oracle.links;
    const std::vector<std::string>& images = oracle.images;

    // Every picture of the chapters a record of the size identify gives.
    std::string chapters_text = text.substr(cover_break);
    const std::vector<int32_t> records = test::picture_records(chapters_text);
    // The loop indexes both lists with one i, so equal lengths must hold before it starts.
    ASSERT_EQ(records.size(), images.size());
    std::map<std::string, std::string> identified;
    for (size_t i = 0; i < records.size(); ++i) {
        // The reference points into the map, so a size filled in here is kept. An empty string
        // means not yet measured; a picture used many times, such as a note icon, is identified
        // once, and the map ends with one entry for each distinct file.
        std::string& size = identified[images[i]];
        if (size.empty())
            size = identify(images[i]);
        EXPECT_EQ(record_picture_size(reader, records[i]), size) << images[i];
    }
    std::printf("checked %zu words, %zu links, %zu pictures of %zu files and the cover\n", words,
        links, records.size(), identified.size());
}

} // namespace
} // namespace quil
