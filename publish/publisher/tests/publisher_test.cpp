// The publisher's side tables: the head text, the cover page, the part
// list, media items and image references, item registration, book titles
// and blank spans.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "publish/publisher/publisher.h"
#include "testsupport/command_output.h"
#include "testsupport/dictionary/index_values.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil {
namespace {

// The size is passed on, so a NUL inside the value is part of the text; the head tests rely on
// that for their control characters.
String u(const std::string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), CODEPAGE_UTF8);
    return t;
}

std::string bytes_of(const String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byte_length());
}

// The text stream's bytes from its start.
std::string stream_text(Win32File& f)
{
    // Seeking to the end gives the length, and the position must then go back to the start before
    // reading. Afterwards the position is at the end again, so later writes still append. An empty
    // stream is not read at all.
    int64_t end = f.seek(0, 2);
    EXPECT_GE(end, 0);
    EXPECT_EQ(f.seek(0, 0), 0);
    std::string out(static_cast<size_t>(end), '\0');
    if (end > 0) {
        EXPECT_EQ(f.read(out.data(), uint32_t(end)), uint32_t(end));
    }
    return out;
}

// A scratch folder for one test. The path is set before the constructor makes the folder, and the
// destructor removes it with all it holds. Tests declare it before their publisher, so the folder
// goes last.
struct Files {
    std::filesystem::path folder = test::scratch_path("publisher");
    Files() { std::filesystem::create_directories(folder); }
    ~Files() { std::filesystem::remove_all(folder); }
    // The content is nothing but the letter a, so just the name and the size can matter to the
    // code that takes the file. The stream is a temporary and closed at the end of its statement,
    // so the file is complete when the path is returned.
    String file(const std::string& name, size_t size)
    {
        std::ofstream(folder / name, std::ios::binary) << std::string(size, 'a');
        return u((folder / name).string());
    }
    // Only builds the path and never touches the disk. It serves both for files that must not
    // exist and for files a test has written into the folder itself.
    String missing(const std::string& name) { return u((folder / name).string()); }
};

TEST(PublisherHead, MetadataAndGuideWithEscaping)
{
    // Each case fills the publisher through a plain function pointer, which a lambda without
    // captures converts to, and then compares the whole head to the byte.
    struct Case {
        const char* what;
        void (*fill)(Publisher& p);
        const char* head;
    } cases[] = {
        {"empty", [](Publisher&) {},
            "<html><head><metadata></metadata><guide></guide></head><body>"},
        {"two references without href and onclick",
            [](Publisher& p) {
                // The arguments are title, type, href, onclick and the code page, 65001 being
                // UTF-8. An empty href or onclick leaves its attribute out instead of writing it
                // empty.
                p.add_guide_reference(u("Start"), u("text"), u(""), u(""), 65001);
                p.add_guide_reference(u("Index"), u("index"), u(""), u(""), 65001);
            },
            "<html><head><metadata></metadata><guide><reference title=\"Start\" type=\"text\" />"
            "<reference title=\"Index\" type=\"index\" /></guide></head><body>"},
        {"href and onclick",
            [](Publisher& p) {
                p.add_guide_reference(u("T"), u("toc"), u("toc.html"), u("go()"), 65001);
            },
            "<html><head><metadata></metadata><guide><reference title=\"T\" type=\"toc\" "
            "href=\"toc.html\" onclick=\"go()\" /></guide></head><body>"},
        {"feed texts cannot add markup",
            [](Publisher& p) {
                // In element text <, > and & are escaped; in an attribute the double quote is too.
                // Without this the title could close its own element, or the reference's title its
                // own quotes.
                p.add_metadata(u("dc:Title"), u("A </dc:Title><x>&"));
                p.add_guide_reference(u("\"><script>"), u("t\""), u("a&b"), u(""), 65001);
            },
            "<html><head><metadata><dc:Title>A &lt;/dc:Title&gt;&lt;x&gt;&amp;</dc:Title>"
            "</metadata><guide><reference title=\"&quot;&gt;&lt;script&gt;\" type=\"t&quot;\" "
            "href=\"a&amp;b\" /></guide></head><body>"},
        {"empty name and title add nothing",
            [](Publisher& p) {
                p.add_metadata(u(""), u("x"));
                // A metadata name is written as a tag, where escaping would not help, so a name
                // with markup characters in it is dropped together with its value.
                p.add_metadata(u("a><b"), u("x"));
                p.add_guide_reference(u(""), u("text"), u("h"), u(""), 65001);
                // Valid metadata after the refused entries must still be written: a refusal skips
                // one entry and does not spoil the table.
                p.add_metadata(u("dc:Creator"), u("Ann"));
            },
            "<html><head><metadata><dc:Creator>Ann</dc:Creator></metadata><guide></guide>"
            "</head><body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Publisher p;
        p.reset();
        ASSERT_TRUE(p.status().ok());
        c.fill(p);
        // With true the head ends in an opening body tag; with false it stops after </head>, as
        // the next tests use it. The call also adds the main part, number 0 and without a name.
        ASSERT_TRUE(p.begin_body(true));
        EXPECT_EQ(stream_text(p.text_stream()), c.head);
        ASSERT_EQ(p.parts().size(), 1u);
        EXPECT_EQ(p.parts()[0].index, 0);
        EXPECT_TRUE(p.parts()[0].name.is_empty());
    }
    Publisher p;
    p.reset();
    p.add_metadata(u(""), u("x"));
    // The condition is read after each call, since the next refusal replaces it.
    EXPECT_EQ(p.status().condition(), PUB_COND_METADATA_NAME);
    p.add_guide_reference(u(""), u("text"), u(""), u(""), 65001);
    EXPECT_EQ(p.status().condition(), PUB_COND_GUIDE_TITLE);
}

// Outside texts of any length and characters: xmllint reads the head (with
// the cover page as its body) as well-formed XML whose texts are the values
// given, and no value adds an element.
TEST(PublisherHead, ValuesOfAnyLengthAndCharactersStayText)
{
    Files f;
    std::string every;
    // All printable ASCII characters from blank to tilde, which includes every character with a
    // meaning in markup.
    for (int c = 0x20; c < 0x7F; ++c)
        every.push_back(char(c));
    // Besides sheer length these try a CDATA end, a comment, references that are already escaped
    // and must not be decoded, multibyte text and control characters. The last has its length
    // given, 9, because the NUL inside would otherwise end it after three.
    const std::string values[] = {std::string(1 << 20, 'x'), every, "]]><!-- -->&#38;&amp;",
        "caf\xC3\xA9 \xE4\xB9\xA6", std::string("nul\0and\x01\x1F", 9)};
    for (const std::string& v : values) {
        // Only the first 40 characters go into the trace, as the first value is a mebibyte long.
        SCOPED_TRACE(v.substr(0, 40));
        Publisher p;
        p.reset();
        p.add_metadata(u("dc:Title"), u(v));
        p.add_guide_reference(u(v), u(v), u(v), u(v), 65001);
        String cover;
        make_cover_page(u(v), u(v), u(v), 65001, cover);
        ASSERT_TRUE(p.begin_body(false));
        std::string head = stream_text(p.text_stream());
        std::string page = bytes_of(cover);
        // html, head, metadata, dc:Title and the reference, with four end
        // tags; body, p and img with three.
        EXPECT_EQ(std::count(head.begin(), head.end(), '<'), 10);
        // Three tags that open, with the img closing itself, and two end tags. A value that got
        // through as markup would raise the count.
        EXPECT_EQ(std::count(page.begin(), page.end(), '<'), 5);
        // The three control characters are searched for with an explicit length, because the set
        // itself begins with a NUL.
        bool plain = v.find_first_of(std::string("\0\x01\x1F", 3)) == std::string::npos;
        if (!plain)
            continue; // control characters have no XML form: counted above
        const std::string xml = (f.folder / "head.xml").string();
        const std::string html = (f.folder / "cover.html").string();
        // The head was made with begin_body(false), so html is the one element still open and this
        // end tag makes the file complete. The stream closes with the statement, before xmllint
        // reads the file.
        std::ofstream(xml, std::ios::binary) << head << "</html>";
        // The cover page's own "align=center" is HTML, not XML.
        std::ofstream(html, std::ios::binary) << "<html><head><meta http-equiv=\"Content-Type\" "
                                                 "content=\"text/html; charset=utf-8\"></head>"
                                              << page << "</html>";
        // Runs one XPath query and gives back what xmllint printed. Its messages are thrown away,
        // so a file it cannot read shows only in the status, which is expected to be 0.
        auto query
            = [](const std::string& options, const std::string& path, const std::string& xpath) {
                  int status = -1;
                  std::string out = test::command_output("xmllint " + options + " --xpath "
                          + test::shell_quoted(xpath) + " " + path + " 2>/dev/null",
                      status);
                  EXPECT_EQ(status, 0) << xpath;
                  if (!out.empty() && out.back() == '\n')
                      out.pop_back(); // xmllint ends its answer with a line end
                  return out;
              };
        // The parsed value must equal the original input, which proves that the escaping is undone
        // exactly once. Comparing inside EXPECT_TRUE also keeps a failure from printing a mebibyte
        // of text twice.
        EXPECT_TRUE(query("", xml, "string(//metadata/*[1])") == v);
        EXPECT_TRUE(query("", xml, "string(//reference/@href)") == v);
        // Four attributes: title, type, href and onclick. A value that broke out of its quotes
        // would show up as a fifth.
        EXPECT_EQ(query("", xml, "count(//reference/@*)"), "4");
        // The elements are html, head, metadata, dc:Title, guide and reference; no value may add
        // one.
        EXPECT_EQ(query("", xml, "count(//*)"), "6");
        EXPECT_TRUE(query("--html", html, "string(//img/@losrc)") == v);
        EXPECT_EQ(query("--html", html, "count(//img/@*)"), "4");
    }
}

TEST(PublisherHead, CoverPageText)
{
    String page;
    // Without any image there is no cover page, not even an empty body.
    make_cover_page(u(""), u(""), u(""), 65001, page);
    EXPECT_TRUE(page.is_empty());
    // The arguments are the high resolution, the normal and the low resolution image, written as
    // hisrc, src and losrc. The empty ones leave no attribute.
    make_cover_page(u(""), u("images/cover.jpg"), u(""), 65001, page);
    EXPECT_EQ(bytes_of(page),
        "<body><p align=center><img onclick=\"document.goto_page_relative(1)\"  "
        "src=\"images/cover.jpg\"/></p></body>");
    make_cover_page(u("a\".jpg"), u("b.jpg"), u("c.jpg"), 1252, page);
    EXPECT_EQ(bytes_of(page),
        "<body><p align=center><img onclick=\"document.goto_page_relative(1)\"  "
        "hisrc=\"a&quot;.jpg\" src=\"b.jpg\" losrc=\"c.jpg\"/></p></body>");
    // The finished page carries the code page that was asked for, although the image names came in
    // as UTF-8.
    EXPECT_EQ(page.code_page(), 1252);
}

TEST(PublisherText, PageBreaksEndAndFrameStream)
{
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.begin_body(false));
    // The two calls with different flags leave a single page break tag in the expected text below.
    ASSERT_TRUE(p.write_page_break(true));
    ASSERT_TRUE(p.write_page_break(false));
    ASSERT_TRUE(p.write_document_end(p.text_stream()));
    // The 12 is the byte length of "<p>frame</p>", and a write returns what it has written.
    ASSERT_EQ(p.frame_stream().write("<p>frame</p>", 12), 12u);
    // The frames are copied behind the finished document, after </html>. That is why the document
    // end must be written first. The frame stream is closed by the call and cannot be used
    // afterwards.
    ASSERT_TRUE(p.append_frame_stream());
    EXPECT_EQ(stream_text(p.text_stream()),
        "<html><head><metadata></metadata><guide></guide></head><qst:pagebreak/></body></html>"
        "<p>frame</p>");
    EXPECT_FALSE(p.frame_stream().is_open());
}

TEST(PublisherText, FirstDocumentAndFrameFiles)
{
    Files f;
    std::ofstream(f.folder / "first.html") << "<html><BODY class=\"a\" id=b><p>x</p></body></html>";
    std::ofstream(f.folder / "page.asp") << "<p>order</p>";
    Publisher p;
    p.reset();
    // A missing file is refused before anything is written: the same publisher then opens the real
    // file, and its stream holds one head only.
    EXPECT_FALSE(p.open_first_document(f.missing("none.html"), 1252, true));
    ASSERT_TRUE(p.open_first_document(f.missing("first.html"), 1252, true));
    // The body tag is copied as the document has it, with its letter case and its unquoted
    // attribute. The text after the tag is not part of this step.
    EXPECT_EQ(stream_text(p.text_stream()),
        "<html><head><metadata></metadata><guide></guide></head><BODY class=\"a\" id=b>");
    ASSERT_EQ(p.parts().size(), 1u);
    // A server page of the spine: compiled once into the frame stream as a
    // part of its own, whatever the letter case it is named in later.
    ASSERT_TRUE(p.compile_source_file(f.missing("page.asp"), 1252, true, true, false, nullptr))
        << p.status().error();
    EXPECT_EQ(p.status().warning(), PUB_PROGRESS_LOADING);
    // The second request succeeds without compiling again, since the path already has a part.
    ASSERT_TRUE(p.compile_source_file(f.missing("page.asp"), 1252, true, true, false, nullptr));
    // The text given here is dropped: the name differs from the part's only in letter case, so the
    // first content stands.
    ASSERT_TRUE(p.add_server_page_flow(f.missing("PAGE.asp"), String("<p>other</p>", 1252)));
    ASSERT_EQ(p.parts().size(), 2u);
    EXPECT_EQ(p.parts()[1].start, 0);
    // "<p>order</p>" is 12 bytes long. A second copy, or the other page's text, would move the
    // end.
    EXPECT_EQ(p.parts()[1].end, 12); // compiled once
    EXPECT_EQ(stream_text(p.frame_stream()), "<p>order</p>");
}

TEST(PublisherText, TheFirstDocumentsBodyTagIsReadInTheBooksCodePage)
{
    Files f;
    // The file declares UTF-8 and is read so, whatever the book uses. For a 1252 book the two
    // bytes of the accented letter become the one byte E9; for a UTF-8 book they stay.
    std::ofstream(f.folder / "first.html") << "<html><head><meta charset=\"utf-8\"></head>"
                                              "<body title=\"caf\xC3\xA9\"><p>x</p></body></html>";
    std::ofstream(f.folder / "plain.html") << "<html><p>no body tag</p></html>";
    struct Case {
        const char* file;
        int32_t code_page;
        const char* tag;
    } cases[] = {
        {"first.html", 1252, "<body title=\"caf\xE9\">"},
        {"first.html", CODEPAGE_UTF8, "<body title=\"caf\xC3\xA9\">"},
        {"plain.html", 1252, "<body>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.code_page));
        Publisher p;
        p.reset();
        // With false as the last argument neither the head nor a main part is made, so the stream
        // holds the body tag alone. A document without one gets a plain "<body>".
        ASSERT_TRUE(p.open_first_document(f.missing(c.file), c.code_page, false));
        EXPECT_EQ(stream_text(p.text_stream()), c.tag);
        EXPECT_TRUE(p.parts().empty());
    }
}

TEST(PublisherParts, AServerPageNamedTwiceIsOnePart)
{
    Publisher p;
    p.reset();
    // The main part takes number 0, so the first named part is 1.
    p.add_main_part();
    bool created = false;
    int32_t first = p.find_or_add_part(u("pages/Order.asp"), created);
    EXPECT_TRUE(created);
    EXPECT_EQ(first, 1);
    // Names are compared without regard to letter case. The flag is written on every call, so the
    // true left by the call before turns to false here.
    EXPECT_EQ(p.find_or_add_part(u("PAGES/order.ASP"), created), first);
    EXPECT_FALSE(created);
    EXPECT_EQ(p.find_or_add_part(u(""), created), 2);
    EXPECT_TRUE(created);
    EXPECT_EQ(p.find_or_add_part(u(""), created), 3); // an empty name always appends
    EXPECT_EQ(p.parts().size(), 4u);
}

TEST(PublisherMedia, ItemsRecordsAndReferences)
{
    Files f;
    // The bytes are no real picture. That it passes as an image shows that the name decides and
    // not the content.
    String image = f.file("pic.png", 100);
    Publisher p;
    p.reset();
    // The same image at full size twice is one item; as a thumbnail another.
    EXPECT_TRUE(p.add_image_reference(image, 10, true, 0, 0));
    EXPECT_TRUE(p.add_image_reference(image, 20, true, 0, 0));
    // The false puts the reference into the frame stream, and the width of 60 makes the image a
    // thumbnail with a record of its own.
    EXPECT_TRUE(p.add_image_reference(image, 30, false, 60, 0));
    ASSERT_EQ(p.media().size(), 2u);
    EXPECT_EQ(p.media()[0].first_record, 0);
    EXPECT_EQ(p.media()[1].first_record, 1);
    ASSERT_EQ(p.image_references().size(), 3u);
    // Both full size references lead to record 0; sharing an item means that its records are
    // stored once.
    EXPECT_EQ(p.image_references()[1].first_record, 0);
    EXPECT_EQ(p.image_references()[2].first_record, 1);
    EXPECT_EQ(p.image_references()[2].in_text_stream, 0);

    // A missing image is an item without records; its reference keeps -1.
    EXPECT_TRUE(p.add_image_reference(f.missing("gone.gif"), 40, true, 0, 0));
    // The call still succeeds: an image that is not there only records a condition, and the text
    // can go on without it.
    EXPECT_EQ(p.status().condition(), PUB_COND_MEDIA_SIZE);
    EXPECT_EQ(p.media().back().first_record, -1);
    EXPECT_EQ(p.image_references().back().first_record, -1);
    // A sound where only images go is refused.
    EXPECT_FALSE(p.add_image_reference(f.file("s.ogg", 10), 50, true, 0, 0));
    EXPECT_EQ(p.status().condition(), PUB_COND_NOT_IMAGE);
    // Three references to the picture and the one to the missing image; the refused sound has
    // added none.
    EXPECT_EQ(p.image_references().size(), 4u);

    struct Case {
        size_t size;
        bool split;
        int32_t records;
    } cases[] = {{64512, true, 1}, {64513, true, 2}, {200000, false, 1}, {0, true, 0}};
    // One record holds up to 64512 bytes. 64513 bytes therefore need two when audio is split,
    // while 200000 bytes stay in one record when it is not. An empty file still becomes an item of
    // its kind.
    for (const Case& c : cases) {
        Publisher q;
        q.reset();
        q.split_audio = c.split;
        String ogg = f.file("a" + std::to_string(c.size) + ".ogg", c.size);
        EXPECT_TRUE(q.add_item_media(ogg, u("")));
        ASSERT_EQ(q.media().size(), 1u);
        const MediaItem& item = q.media()[0];
        EXPECT_EQ(item.kind, MEDIA_KIND_OGG);
        // end_record is the number after the last record, so the difference is the count: for the
        // 64513 bytes it is 2.
        EXPECT_EQ(c.records == 0 ? -1 : item.end_record - item.first_record,
            c.records == 0 ? -1 : c.records)
            << c.size;
    }
    Publisher skip;
    skip.reset();
    // With media skipped the call counts as done and returns true, but no item is made.
    skip.skip_media = true;
    EXPECT_TRUE(skip.add_item_media(image, u("")));
    EXPECT_TRUE(skip.media().empty());
    Publisher missing;
    missing.reset();
    // A media item of the package that is missing is refused, with its own condition, unlike a
    // missing image met in the text, which stays as an item without records.
    EXPECT_FALSE(missing.add_item_media(f.missing("none.ogg"), u("")));
    EXPECT_EQ(missing.status().condition(), PUB_COND_ITEM_MEDIA_SIZE);
}

TEST(PublisherMedia, KindsByTypeThenExtension)
{
    // A type that is known decides, in any letter case, and overrides the extension: a.ogg
    // declared as audio/mpeg is MPEG. With an empty or unrelated type such as text/plain the
    // extension decides. The .mp3 extension alone gives only the general kind.
    struct Case {
        const char* path;
        const char* type;
        int32_t kind;
    } cases[] = {
        {"a.bin", "IMAGE/x-foo", MEDIA_KIND_IMAGE},
        {"a.JPEG", "", MEDIA_KIND_IMAGE},
        {"a.ogg", "audio/mpeg", MEDIA_KIND_MPEG},
        {"a.wma", "text/plain", MEDIA_KIND_WMA},
        {"a.mid", "", MEDIA_KIND_MIDI},
        {"a.x", "audio/x-ogg", MEDIA_KIND_OGG},
        {"a.mp3", "", MEDIA_KIND_OTHER},
        {"noext", "", MEDIA_KIND_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(media_kind(u(c.path), u(c.type)), c.kind) << c.path;
}

TEST(PublisherMedia, TheItemAfter99999IsRefused)
{
    Publisher p;
    p.reset();
    // The names must differ, because an image named again would share its item. The files need not
    // exist: a missing one still takes up an item, so the list can be filled without touching the
    // disk.
    for (uint32_t i = 0; i < PUB_MEDIA_ITEM_LIMIT; ++i)
        ASSERT_TRUE(p.add_media_item(
            u("/nonexistent/m" + std::to_string(i) + ".png"), u(""), nullptr, false, 0, 0));
    EXPECT_FALSE(p.add_media_item(u("/nonexistent/last.png"), u(""), nullptr, false, 0, 0));
    // A full list is an error, not a condition, and the refused item must not have been added.
    EXPECT_EQ(p.status().error(), PUB_ERR_MEDIA_FULL);
    EXPECT_EQ(p.media().size(), size_t(PUB_MEDIA_ITEM_LIMIT));
}

TEST(PublisherItems, RegistrationAndTakenKeys)
{
    Publisher p;
    p.reset();
    // Items are registered in the builder's item index, so the builder has to be made first.
    ASSERT_TRUE(p.create_index_builder(1252, 9, u(""), u("")));
    p.register_item(u("img/a.png"), u("a"), {MEDIA_KIND_IMAGE, 0, 3, 4, 0});
    // The third and fourth numbers are the start and the end of the item. For markup they are
    // offsets in the text and become a span: 100 to 250 gives start 100 and length 150. The image
    // and the server page get an index entry but no span.
    p.register_item(u("text/ch1.html"), u("b"), {ITEM_KIND_MARKUP, 0, 100, 250, 0});
    p.register_item(u("pages/p.asp"), u("c"), {ITEM_KIND_SERVER_PAGE, 2, 0, -1, 0});
    EXPECT_TRUE(p.status().condition() == 0);
    // The same key again records a condition and changes nothing: the index below still counts
    // three entries.
    p.register_item(u("img/a.png"), u("a"), {MEDIA_KIND_IMAGE, 0, 3, 4, 0});
    EXPECT_EQ(p.status().condition(), PUB_COND_ITEM_KEY_TAKEN);
    IndexBuilder& b = *p.index_builder();
    EXPECT_EQ(b.item_index().entry_count(), 3u);
    ASSERT_EQ(b.spans().size(), 1u);
    EXPECT_EQ(b.spans()[0].start, 100u);
    EXPECT_EQ(b.spans()[0].length, 150u);
    EXPECT_EQ(b.spans()[0].index, SPAN_ITEM_INDEX);
}

TEST(PublisherItems, KeysStayInsideTheBaseFolder)
{
    // A key is the item's path relative to the folder of the base file. Relative paths, other
    // folders and any path with ".." are refused. The base folder matches in any letter case, but
    // the key keeps the case of the item's path.
    struct Case {
        const char* path;
        bool keep_folders;
        const char* key; // null: condition 90
    } cases[] = {
        {"/pkg/book/images/a.png", true, "images/a.png"},
        {"/pkg/book/text/ch1.html", true, "text/ch1.html"},
        {"/pkg/book/text/ch1.html", false, "ch1.html"},
        {"/elsewhere/a.png", true, nullptr},
        {"/pkg/other/a.png", true, nullptr},
        {"images/a.png", true, nullptr},
        {"/pkg/book/../secret/a.png", true, nullptr},
        {"/PKG/Book/Images/a.png", true, "Images/a.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Publisher p;
        p.reset();
        ASSERT_TRUE(p.create_index_builder(1252, 9, u(""), u("")));
        // The base is given as the path of the package file; what counts is its folder, /pkg/book.
        p.base_folder = u("/pkg/book/book.opf");
        p.keep_item_folders = c.keep_folders;
        String key;
        EXPECT_EQ(p.make_item_key(u(c.path), key), c.key != nullptr);
        if (c.key) {
            EXPECT_EQ(bytes_of(key), c.key);
            // The key is in the book's code page, 1252, although the path was given in UTF-8,
            // because it is compared with other keys byte by byte.
            EXPECT_EQ(key.code_page(), 1252);
        } else {
            EXPECT_EQ(p.status().condition(), PUB_COND_ITEM_OUTSIDE);
        }
    }
}

TEST(PublisherItems, ItemFoldersAreMadeUnderTheDestinationOnly)
{
    Files f;
    std::filesystem::path out = f.folder / "out";
    std::filesystem::create_directories(out);
    auto item = [](const char* path, const char* folder) {
        PackageItem i;
        i.item_path = u(path);
        i.folder = u(folder);
        return i;
    };
    {
        Publisher p;
        p.reset();
        PackageItemList items;
        // "sub" and "SUB" count as one folder, made under the first spelling. The second item
        // still keeps its own spelling in the relative path.
        items.append(item("a.html", "sub"));
        items.append(item("b.html", "SUB"));
        items.append(item("c.html", "other"));
        ASSERT_TRUE(p.prepare_item_folders(items, u(out.string())));
        EXPECT_TRUE(std::filesystem::is_directory(out / "sub"));
        EXPECT_TRUE(std::filesystem::is_directory(out / "other"));
        EXPECT_FALSE(std::filesystem::exists(out / "SUB"));
        EXPECT_EQ(bytes_of(items.at(0).full_path), (out / "a.html").string());
        // The target folder ends in a slash, so that a file name can be appended directly.
        EXPECT_EQ(bytes_of(items.at(0).target_folder), (out / "sub").string() + "/");
        EXPECT_EQ(bytes_of(items.at(1).relative_path), "SUB/b.html");
        // An empty list is no error; there is just nothing to make.
        PackageItemList none;
        EXPECT_TRUE(p.prepare_item_folders(none, u(out.string())));
    }
    // Three ways out of the destination: up from it by the folder, an absolute folder, and up by
    // the item's own path. Each has to fail before a folder is made.
    const char* outside[][2]
        = {{"a.html", "../escape"}, {"a.html", "/tmp/abs"}, {"../a.html", "sub"}};
    for (auto& c : outside) {
        SCOPED_TRACE(c[1]);
        Publisher p;
        p.reset();
        PackageItemList items;
        items.append(item(c[0], c[1]));
        EXPECT_FALSE(p.prepare_item_folders(items, u(out.string())));
        EXPECT_EQ(p.status().error(), PUB_ERR_ITEM_FOLDER);
    }
    // This is where "../escape" would have ended up, beside the destination folder.
    EXPECT_FALSE(std::filesystem::exists(f.folder / "escape"));
}

// A book file whose record 0 of size bytes, file version version, names
// the full title "Title".
void write_titled_book(const std::string& path, uint32_t size, uint32_t version)
{
    int32_t code = 0;
    auto db = open_record_database(
        u(path), OPEN_CREATE_READ_WRITE, four_cc("QUIL"), four_cc("BOOK"), &code);
    ASSERT_NE(db, nullptr) << code;
    // Everything not set below stays zero. The size must be at least 125, since the title is
    // copied to bytes 120 to 124.
    std::vector<uint8_t> r0(size, 0);
    write_u32_be(r0.data() + 20, 116);
    write_u32_be(r0.data() + 28, 65001);
    write_u32_be(r0.data() + 36, version);
    // The number at 84 is where the title starts and the one at 88 its length. They have to agree
    // with the copy below, or the reader would find other bytes.
    write_u32_be(r0.data() + 84, 120);
    write_u32_be(r0.data() + 88, 5);
    std::memcpy(r0.data() + 120, "Title", 5);
    PdbRecord* r = db->insert_record(0, size);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->write(0, r0.data(), size));
    // The record is given back before the database is saved, as its content was changed through
    // the pointer.
    db->release_record(r, true);
    ASSERT_TRUE(db->save());
}

// A sub-book's document index entry: its database name as key, its file
// name and full title as pool texts; a name given twice is error 213.
TEST(PublisherBook, SubBooksGetOneDocumentEntryEach)
{
    Files f;
    const std::string first = (f.folder / "first.prc").string();
    write_titled_book(first, 132, 3);
    // Starts with a value no call gives, so the checks for -1 prove that a refused call writes its
    // result too.
    int32_t document = 7;
    {
        Publisher p;
        p.reset();
        // Without an index builder there is nowhere to put the entry. The call returns false but
        // leaves no error in the status.
        EXPECT_FALSE(p.add_sub_book(u(first), u("First"), document)); // no index builder
        EXPECT_EQ(document, -1);
        EXPECT_TRUE(p.status().ok());
    }
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(1252, 9, u(""), u("")));
    ASSERT_TRUE(p.add_sub_book(u(first), u("First"), document));
    EXPECT_EQ(document, 0);
    int32_t second = -1;
    // The file does not exist, and the sub-book still gets its entry, only without a title. The
    // file name comes from the path and needs no file.
    ASSERT_TRUE(p.add_sub_book(f.missing("second.prc"), u("Second"), second));
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(p.status().ok());
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    IndexBuildRecords records;
    // build and open_index give a value that is false on success, hence the inverted checks.
    ASSERT_FALSE(p.index_builder()->build(*db, u(""), u(""), records));
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), records.document));
    EXPECT_EQ(table->header().total_entries, 2u);
    struct Case {
        const char16_t* key;
        uint32_t name_length;
        uint32_t title_length;
    } cases[] = {{u"First", 9, 5}, {u"Second", 10, 0}};
    // The lengths are those of the file name and the title: "first.prc" has 9 characters and
    // "Title" 5, "second.prc" has 10 and its title, which could not be read, 0.
    for (const Case& c : cases) {
        std::u16string key(c.key);
        // Tag 6 holds the file name and tag 7 the title. Each has two values, of which the second
        // is the length compared below.
        std::vector<uint32_t> name = test::index_tag_values(*table, key, 6);
        std::vector<uint32_t> title = test::index_tag_values(*table, key, 7);
        ASSERT_EQ(name.size(), 2u);
        ASSERT_EQ(title.size(), 2u);
        EXPECT_EQ(name[1], c.name_length);
        EXPECT_EQ(title[1], c.title_length);
    }
    // The name is already taken by the first call. The sub-book is refused with an error and the
    // number goes back to -1.
    EXPECT_FALSE(p.add_sub_book(u(first), u("First"), document));
    EXPECT_EQ(p.status().error(), PUB_ERR_SUB_BOOK_TAKEN);
    EXPECT_EQ(document, -1);
    table.reset();
}

// The publisher's indexes written into a book by the compile driver beside
// the text of a short source, and record 0 read back: each slot opens an
// index that finds a key.
struct WrittenBook {
    std::unique_ptr<RecordDatabase> db;
    // Large enough for the last slot that is read: the item index at 232 takes four bytes, which
    // ends at 236.
    uint8_t record0[236] = {};

    // The title and the source must be in place before compile_file writes the book. A failed
    // ASSERT leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void write(Publisher& p, const std::string& path)
    {
        const std::string source = path + ".html";
        std::ofstream(source, std::ios::binary) << "<body>apple: a fruit</body>";
        p.set_title(String("Dictionary", 1252));
        ASSERT_TRUE(p.compile_source_file(u(source), 1252, false, true, false, nullptr));
        ASSERT_TRUE(p.compile_file(u(path), COMPRESSION_NONE_KIND, 2, 9, 1252, true, true))
            << p.status().error();
        int32_t code = 0;
        db = open_record_database(u(path), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_NE(db, nullptr);
        ASSERT_TRUE(db->read_bytes(0, 0, sizeof record0, record0));
    }
    // Reads the record number from the slot, opens the index there and looks for the key. Each
    // step runs only if the one before succeeded, so an empty slot gives false and is never
    // opened.
    bool finds(uint32_t offset, const std::u16string& key)
    {
        uint32_t record = read_be32(record0 + offset);
        Ref<BookDatabase> t = Ref<BookDatabase>::adopt(new BookDatabase());
        bool found = record != NO_INDEX_RECORD && !t->open_index(db.get(), int32_t(record));
        IndexPosition pos;
        found = found && t->search_key(key.data(), uint32_t(key.size()), pos, true);
        t.reset();
        return found;
    }
};

// The publisher's indexes go into the book's index records and record 0
// names them.
TEST(PublisherBook, ADictionaryBookNamesItsIndexesInRecordZero)
{
    Files f;
    std::string path = (f.folder / "dict.prc").string();
    Publisher p;
    p.reset();
    // The names are those of the default lookup index and the default key index. "Words" finds the
    // index created as "words" below, as slot 40 must open it.
    ASSERT_TRUE(p.create_index_builder(1252, 9, u("Words"), u("syn")));
    IndexBuilder& ib = *p.index_builder();
    int32_t words = ib.main_index(reinterpret_cast<const uint8_t*>("words"), 5);
    int32_t tag = -1;
    // The secondary index belongs to the main index given by its number. The call also hands out
    // the tag under which its entries must store their targets.
    int32_t syn = ib.secondary_index(reinterpret_cast<const uint8_t*>("syn"), 3, words, &tag);
    int32_t apple = -1, key = -1;
    uint32_t at = 12;
    ASSERT_FALSE(ib.main_writer(words)->add_entry(
        reinterpret_cast<const uint8_t*>("apple"), 5, false, &at, 257, &apple));
    // The value of a secondary entry is the number of the main entry it leads to, so apple has to
    // be added before pome.
    uint32_t target = uint32_t(apple);
    ASSERT_FALSE(ib.secondary_writer(syn)->add_entry(
        reinterpret_cast<const uint8_t*>("pome"), 4, false, &target, uint32_t(tag), &key));
    p.register_item(u("text/a.html"), u("a"), {ITEM_KIND_MARKUP, 0, 0, 20, 0});

    WrittenBook book;
    ASSERT_NO_FATAL_FAILURE(book.write(p, path));
    auto open_at = [&](uint32_t offset, const char16_t* search, uint32_t units) {
        return book.finds(offset, std::u16string(search, units));
    };
    const uint8_t* r0 = book.record0;
    EXPECT_TRUE(open_at(40, u"apple", 5)); // default lookup
    // The master index has the names of the indexes as its keys, which is why "words" is searched
    // here and not a headword.
    EXPECT_TRUE(open_at(48, u"words", 5)); // master
    EXPECT_TRUE(open_at(52, u"pome", 4)); // first secondary
    EXPECT_TRUE(open_at(76, u"pome", 4)); // default key
    EXPECT_TRUE(open_at(232, u"text/a.html", 11)); // item index
    // No sub-book was added, so this slot must hold the value for no index and not the number of
    // an empty one.
    EXPECT_EQ(read_be32(r0 + 164), NO_INDEX_RECORD); // no document index entries
}

// Every index the builder writes has its slot in record 0: with an entry in
// each, all twelve slots open an index that finds it.
TEST(PublisherBook, EveryIndexHasItsSlotInRecordZero)
{
    Files f;
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(1252, 9, u("words"), u("syn")));
    IndexBuilder& ib = *p.index_builder();
    // Adds a key with one value under tag 257 and returns the entry's number, which later entries
    // can refer to.
    auto add = [](IndexRecordWriter& index, const std::string& key, uint32_t value) {
        int32_t entry = -1;
        EXPECT_FALSE(index.add_entry(reinterpret_cast<const uint8_t*>(key.data()),
            uint32_t(key.size()), false, &value, 257, &entry));
        return entry;
    };
    int32_t words = ib.main_index(reinterpret_cast<const uint8_t*>("words"), 5);
    int32_t tag = -1;
    int32_t syn = ib.secondary_index(reinterpret_cast<const uint8_t*>("syn"), 3, words, &tag);
    int32_t apple = add(*ib.main_writer(words), "apple", 12);
    uint32_t target = uint32_t(apple);
    int32_t key = -1;
    ASSERT_FALSE(ib.secondary_writer(syn)->add_entry(
        reinterpret_cast<const uint8_t*>("pome"), 4, false, &target, uint32_t(tag), &key));
    int32_t rule = ib.rule_id(u("apple"), u("apples"));
    int32_t plural = ib.form_name_id(u("plural"));
    // Ties the rule that leads from apples to apple, with its form name, to the entry apple of the
    // words index. Both the rule and the entry must have been made before.
    ASSERT_TRUE(ib.add_inflection_group({rule}, {plural}, words, apple));
    const char* interaction[] = {"speciality", "class", "text"};
    std::unique_ptr<IndexRecordWriter> made[3];
    for (int k = 0; k < 3; ++k) {
        made[k] = std::make_unique<IndexRecordWriter>(1252);
        add(*made[k], interaction[k], 1);
    }
    // The builder takes over the three writers, so the entries have to be in them already; the
    // array holds null pointers afterwards.
    ib.set_speciality_index(std::move(made[0]));
    ib.set_interaction_class_index(std::move(made[1]));
    ib.set_interaction_text_index(std::move(made[2]));
    add(ib.external_anchor_index(), "anchor", 3);
    add(ib.script_object_index(), "{start", 4);
    int32_t document = -1;
    ASSERT_TRUE(p.add_sub_book(f.missing("sub.prc"), u("Sub"), document));
    p.register_item(u("text/a.html"), u("a"), {ITEM_KIND_MARKUP, 0, 0, 20, 0});

    WrittenBook book;
    ASSERT_NO_FATAL_FAILURE(book.write(p, (f.folder / "all.prc").string()));
    // Eleven slots are checked by finding a key. The twelfth, at 44, holds the inflection rules
    // and is opened differently further down.
    struct Slot {
        uint32_t offset;
        const char16_t* key;
    } slots[] = {{40, u"apple"}, {48, u"words"}, {52, u"pome"}, {56, u"speciality"}, {60, u"class"},
        {64, u"text"}, {68, u"anchor"}, {72, u"{start"}, {76, u"pome"}, {164, u"Sub"},
        {232, u"text/a.html"}};
    for (const Slot& s : slots)
        EXPECT_TRUE(book.finds(s.offset, s.key)) << s.offset;
    // The inflection rules are a table of their own, opened beside the
    // lookup index: apples leads to apple.
    uint32_t rules = read_be32(book.record0 + 44);
    ASSERT_NE(rules, NO_INDEX_RECORD);
    Ref<BookDatabase> lookup = Ref<BookDatabase>::adopt(new BookDatabase());
    // The inflection table is opened on the database object that already has its lookup index
    // open, since the rules refer to that index's entries.
    ASSERT_FALSE(lookup->open_index(book.db.get(), int32_t(read_be32(book.record0 + 40))));
    ASSERT_FALSE(lookup->open_inflection_table(book.db.get(), int32_t(rules)));
    PositionList found;
    lookup->lookup_word(u"apples", 6, found, false, false, true);
    IndexPosition apple_at;
    ASSERT_TRUE(lookup->search_key(u"apple", 5, apple_at, true));
    // The word apples is no key of any index; it can only be reached through the rule. Exactly one
    // hit is expected, and it must be the position at which apple itself is found.
    ASSERT_EQ(found.count(), 1u);
    EXPECT_TRUE(found[0] == apple_at);
    lookup.reset();
}

TEST(PublisherTitles, FullTitleAndBlankSpans)
{
    Files f;
    // A title is read only from a record of at least 132 bytes and with a file version above 2:
    // one byte less fails, and so does version 2 in a longer record.
    struct Case {
        uint32_t size;
        uint32_t version;
        bool readable;
    } cases[] = {{132, 3, true}, {131, 3, false}, {200, 2, false}};
    for (const Case& c : cases) {
        std::string path
            = (f.folder / ("t" + std::to_string(c.size) + "-" + std::to_string(c.version) + ".prc"))
                  .string();
        write_titled_book(path, c.size, c.version);
        String title;
        EXPECT_EQ(read_full_title(u(path), title), c.readable) << c.size;
        // After a refusal the title has to be empty, even though all these files hold one at the
        // same place.
        EXPECT_EQ(bytes_of(title), c.readable ? "Title" : "");
    }
    String none;
    EXPECT_FALSE(read_full_title(f.missing("no.prc"), none));

    // Blanks and end tags count as nothing to see; a start tag or any letter does not. A tag that
    // is cut off after its bracket is still blank. A line feed passes inside an end tag but not by
    // itself.
    struct Span {
        const char* text;
        bool blank;
    } spans[] = {{"", true}, {"   ", true}, {"</p> </div>", true}, {"</p>x", false}, {"<b>", false},
        {" <", true}, {"</p\n>", true}, {"\n", false}};
    for (const Span& s : spans)
        EXPECT_EQ(
            is_blank_span(reinterpret_cast<const uint8_t*>(s.text), uint32_t(std::strlen(s.text))),
            s.blank)
            << s.text;
}

} // namespace
} // namespace quil
