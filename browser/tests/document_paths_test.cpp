// Paths into a book through the document manager, over a book on disk whose
// name index the test writes: a one-record object becomes the book with a
// record marker, a longer or flagged one an embedded-part marker, a text
// part a text position, a script page a server page run with the link's
// query; a name the index lacks opens nothing; the parts these markers name
// are located with the data the book holds.
#include "bookfile/document_source.h"
#include "bookfile/open_record_database.h"
#include "browser/book_documents.h"
#include "browser/document_manager.h"
#include "browser/server_page_document.h"
#include "browser/tests/frame_fixture.h"
#include "core/files/path_text.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "script/script_value.h"
#include "testsupport/book_fixture.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace quil {
namespace document_paths_test {

using test::Bytes;
using test::IndexWriter;
using test::one;
using test::pair;

constexpr uint32_t FIELD_BASE = 80, FIELD_KIND7 = 48, FIELD_KIND8 = 232;
constexpr uint32_t PART_OBJECT = 40, PART_TEXT = 1, PART_PAGE_TEXT = 2;

SharedWString wide(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.data(), uint32_t(w.size()));
}

std::string narrow(const SharedWString& s)
{
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i)
        out += s[i] < 128 ? char(s[i]) : '?';
    return out;
}

// Everything a source gives, window by window.
std::string read_all(DocumentSource& source)
{
    std::string out;
    uint32_t offset = 0;
    TextBlock block;
    while (source.get_block(offset, &block, 0, false)) {
        const char16_t* p = reinterpret_cast<const char16_t*>(block.data);
        for (uint32_t i = offset - block.start; i < block.length; ++i)
            out += p[i] < 128 ? char(p[i]) : '?';
        offset = block.start + block.length;
        source.release_block(block.id);
    }
    return out;
}

std::string bytes_of(DataSource& part)
{
    std::string out(part.raw_length(), '\0');
    if (!part.raw_read(0, out.data(), uint32_t(out.size())))
        return "(unreadable)";
    return out;
}

struct PartsBook {
    std::string path;
    uint32_t picture = 0; // the one-record object's record
    uint32_t text_part = 0; // the text position of chapter2.html
    int32_t words = -1; // the table the directory names "words"
};

PartsBook write_parts_book(const std::filesystem::path& folder)
{
    PartsBook b;
    const std::string html = "<html><body><p>A book of parts.</p><form name=logon "
                             "action=\"page.asp\"><input name=n value=21> <input "
                             "type=password name=pw></form><p>Chapter two.</p></body></html>";
    const std::string page = "<%@Language=Javascript%><%= Request('n') * 2 %>";
    const std::string jump = "<%@Language=Javascript%><% Response.Redirect('page.asp?n=4'); %>";
    const std::string loop = "<%@Language=Javascript%><% "
                             "Response.Redirect('oeb:redirect?title=Parts&subpath=loop.asp'); %>";
    test::BookBuilder builder;
    builder.text = html + page + jump + loop;
    test::PdbImage img = builder.image();
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    for (uint32_t i = 0; i + 1 < img.records.size(); ++i)
        test::append_record(*db, img.records[i]);
    const uint32_t base = db->record_count();
    // A table of words, named in the directory.
    IndexWriter words, directory;
    words.add("apple", {});
    b.words = words.w.write(*db);
    directory.add("words", {{one(1), {uint32_t(b.words) - base}}});
    const int32_t names = directory.w.write(*db);
    // The parts index takes two records; the data follows it.
    b.picture = db->record_count() + 2;
    const uint32_t media = b.picture + 1;
    b.text_part = uint32_t(html.find("<p>Chapter"));
    IndexWriter parts;
    parts.add("chapter2.html", {{one(69), {PART_TEXT}}, {pair(101), {b.text_part, 20}}});
    parts.add(
        "flagged.gif", {{one(69), {PART_OBJECT}}, {one(5), {1}}, {pair(101), {b.picture - 1, 1}}});
    parts.add("images/b.gif", {{one(69), {PART_OBJECT}}, {pair(101), {b.picture - 1, 1}}});
    parts.add("loop.asp",
        {{one(69), {PART_PAGE_TEXT}},
            {pair(101),
                {uint32_t(html.size() + page.size() + jump.size()), uint32_t(loop.size())}}});
    parts.add("media/a.ogg", {{one(69), {PART_OBJECT}}, {pair(101), {media - 1, 2}}});
    parts.add("jump.asp",
        {{one(69), {PART_PAGE_TEXT}},
            {pair(101), {uint32_t(html.size() + page.size()), uint32_t(jump.size())}}});
    parts.add("page.asp",
        {{one(69), {PART_PAGE_TEXT}}, {pair(101), {uint32_t(html.size()), uint32_t(page.size())}}});
    const int32_t table = parts.w.write(*db);
    EXPECT_EQ(db->record_count(), b.picture);
    test::append_record(*db, test::bytes("GIF89a picture"));
    test::append_record(*db, test::bytes("OggS first"));
    test::append_record(*db, test::bytes("OggS second"));
    test::patch32(*db, 0, FIELD_BASE, base);
    test::patch32(*db, 0, FIELD_KIND8, uint32_t(table));
    test::patch32(*db, 0, FIELD_KIND7, uint32_t(names));
    b.path = (folder / "parts.prc").string();
    const Bytes file = test::book_image(*db);
    std::ofstream(b.path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return b;
}

// The library: the parts book under the title "Parts".
class ShelfOfOne : public BookTitleLibrary {
public:
    std::string path;
    bool book_path_by_title(const SharedWString& title, String& out) override
    {
        if (narrow(title) != "Parts")
            return false;
        out = path_from_utf8(path);
        return true;
    }
};

class DocumentPaths : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        book = write_parts_book(folder);
        manager.attach_session(nullptr, path_from_utf8(folder.string()), nullptr, nullptr, &heap);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    OebLink link_of(const std::string& text)
    {
        OebLink link;
        EXPECT_TRUE(link.assign(wide(text), nullptr)) << text;
        return link;
    }

    std::filesystem::path folder = test::scratch_path("quil-paths");
    PartsBook book;
    ScriptHeap heap;
    DocumentManager manager;
};

TEST_F(DocumentPaths, APathIntoTheBookIsTheBookWithThePartsMarker)
{
    OebLink whole = link_of(book.path);
    Ref<PageDocument> shown = manager.open(whole);
    ASSERT_NE(shown, nullptr);
    struct Case {
        const char* rest;
        std::string fragment; // empty: no document
    };
    const Case cases[] = {
        {"/images/b.gif", "$" + std::to_string(book.picture)},
        {"\\images\\b.gif", "$" + std::to_string(book.picture)},
        {"/flagged.gif", "$eo=flagged.gif"},
        // The marker keeps the path in the link's encoded form.
        {"/media/a.ogg", "$eo=media%2Fa.ogg"},
        {"/chapter2.html", "##-pos" + std::to_string(book.text_part)},
        {"/chapter2.html?x=1", "##-pos" + std::to_string(book.text_part)},
        {"/missing.gif", ""},
        {"/images/../images/b.gif", ""},
        {"/%2E%2E/parts.prc", ""},
        {"//images/b.gif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        OebLink link;
        ASSERT_TRUE(link.parse(wide(book.path + c.rest), true));
        OpenResult opened = manager.get_document(link, nullptr);
        // Nothing is told of these paths, found or refused.
        EXPECT_FALSE(manager.tell(opened));
        Ref<PageDocument> d = std::move(opened.document);
        if (c.fragment.empty()) {
            EXPECT_EQ(d, nullptr);
            continue;
        }
        EXPECT_EQ(d, shown);
        EXPECT_EQ(narrow(link.fragment), c.fragment);
        String path;
        link.to_string(path);
        EXPECT_EQ(path_to_utf8(path), book.path);
    }
    EXPECT_EQ(manager.document_count(), 1u);
}

TEST_F(DocumentPaths, PartsAreLocatedWithTheBooksData)
{
    struct Case {
        std::string text;
        std::string bytes; // empty: none
    };
    const std::string record = "$" + std::to_string(book.picture);
    const Case cases[] = {
        {book.path + "/images/b.gif", "GIF89a picture"},
        {book.path + record, "GIF89a picture"},
        {book.path + "$eo=media/a.ogg", "OggS firstOggS second"},
        {book.path + "/media/a.ogg", "OggS firstOggS second"},
        {book.path + "$eo=media/none.ogg", ""},
        {book.path + "$99999", ""},
        {book.path + "/missing.gif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Ref<DataSource> part = manager.locate_text(wide(c.text), nullptr, 0);
        EXPECT_EQ(part ? bytes_of(*part) : std::string(), c.bytes);
    }
    // A fragment naming a table gives the book's table of that name.
    Ref<BookDatabase> words
        = as_book_table(manager.locate_text(wide(book.path + "$table=words"), nullptr, 0));
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words->table_number(), book.words);
    EXPECT_EQ(manager.locate_text(wide(book.path + "$table=none"), nullptr, 0), nullptr);
    words.reset();

    // A part is shared while held; the book stays while a part holds it.
    Ref<DataSource> picture = manager.locate_text(wide(book.path + record), nullptr, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(manager.locate_text(wide(book.path + "/images/b.gif"), nullptr, 0), picture);
    EXPECT_EQ(manager.document_count(), 1u);
    // Reads are cut at the end; a read at the end fails.
    char buffer[100];
    uint32_t read = 0;
    EXPECT_TRUE(picture->read_range(picture->raw_length() - 7, buffer, 100, &read));
    EXPECT_EQ(std::string(buffer, read), "picture");
    EXPECT_FALSE(picture->read_range(picture->raw_length(), buffer, 1, &read));
    picture.reset();
    EXPECT_EQ(manager.document_count(), 0u);
}

TEST_F(DocumentPaths, AScriptPageInsideTheBookRunsWithTheLinksQuery)
{
    OebLink link;
    ASSERT_TRUE(link.parse(wide(book.path + "/page.asp?n=21"), true));
    Ref<PageDocument> page = manager.open(link);
    ASSERT_NE(page, nullptr);
    auto* script_page = dynamic_cast<ScriptPageDocument*>(page.get());
    ASSERT_NE(script_page, nullptr);
    EXPECT_EQ(read_all(script_page->page_source()), "42");
    EXPECT_EQ(link.kind, LINK_BOOK_PART);
    String container;
    ASSERT_TRUE(document_file_path(link, container));
    EXPECT_EQ(path_to_utf8(container), book.path);
    // The page's own link (as a frame reloads it) finds it while held; the
    // file link runs the page again.
    OebLink own = page->link();
    EXPECT_EQ(manager.open(own), page);
    OebLink again;
    ASSERT_TRUE(again.parse(wide(book.path + "/page.asp?n=5"), true));
    Ref<PageDocument> rerun = manager.open(again);
    ASSERT_NE(rerun, nullptr);
    ASSERT_NE(rerun, page);
    EXPECT_EQ(read_all(static_cast<ScriptPageDocument*>(rerun.get())->page_source()), "10");

    // A page that sends the reader to another page: that page, run with
    // the query the first one gave.
    OebLink jump;
    ASSERT_TRUE(jump.parse(wide(book.path + "/jump.asp"), true));
    Ref<PageDocument> landed = manager.open(jump);
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(read_all(static_cast<ScriptPageDocument*>(landed.get())->page_source()), "8");
    SharedWString landed_text;
    ASSERT_TRUE(jump.compose(landed_text, true));
    EXPECT_NE(narrow(landed_text).find("page.asp?n=4"), std::string::npos) << narrow(landed_text);

    // A page that sends the reader round to itself through the library
    // ends in nothing, at once.
    ShelfOfOne shelf;
    shelf.path = book.path;
    manager.set_library(&shelf);
    OebLink loop;
    ASSERT_TRUE(loop.parse(wide(book.path + "/loop.asp"), true));
    EXPECT_EQ(manager.open(loop), nullptr);
    manager.set_library(nullptr);

    // Without the session's heap or pages folder no page runs.
    DocumentManager bare;
    OebLink other;
    ASSERT_TRUE(other.parse(wide(book.path + "/page.asp?n=1"), true));
    EXPECT_EQ(bare.open(other), nullptr);
}

TEST_F(DocumentPaths, AFrameOpensAPathIntoTheBookAtItsPart)
{
    test::FrameRig rig;
    ASSERT_TRUE(rig.open(book.path + "/chapter2.html"));
    PageDocument* shown = rig.frame->document();
    ASSERT_NE(dynamic_cast<BookPageDocument*>(shown), nullptr);
    EXPECT_EQ(narrow(rig.frame->fragment()), "##-pos" + std::to_string(book.text_part));
    String path;
    shown->link().to_string(path);
    EXPECT_EQ(path_to_utf8(path), book.path);
    EXPECT_TRUE(rig.controller.messages.empty());
    // A part the book lacks: the frame says it could not open it.
    EXPECT_FALSE(rig.open(book.path + "/missing.html"));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].text, "Could not open: " + book.path + "/missing.html");
}

TEST_F(DocumentPaths, ASubmittedPasswordReachesThePageButNothingTheFrameKeepsOrShows)
{
    test::FrameRig rig;
    // The frame's manager runs the book's script pages.
    rig.manager.attach_session(
        &rig.messages, path_from_utf8(folder.string()), nullptr, nullptr, &heap);
    ASSERT_TRUE(rig.open(book.path));
    rig.frame->paint(nullptr); // the page's controls are made as it is laid out
    PageForm* logon = rig.frame->page_forms().find_form(wide("logon"));
    ASSERT_NE(logon, nullptr);
    ElementScriptObject* pw = nullptr;
    for (uint32_t i = 0; i < logon->entry_count(); ++i)
        if (narrow(logon->entry(i).name) == "pw")
            pw = logon->entry(i).control;
    ASSERT_NE(pw, nullptr);
    pw->restore_state(wide("s3cret"));
    ASSERT_TRUE(logon->submit());
    ASSERT_NE(rig.frame->document(), nullptr);
    auto composed = [](const OebLink& link) {
        SharedWString text;
        EXPECT_TRUE(link.compose(text, true));
        return narrow(text);
    };
    // The script page the submission opened runs with the whole query.
    auto* page = dynamic_cast<ScriptPageDocument*>(rig.frame->document());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(read_all(page->page_source()), "42");
    EXPECT_NE(composed(page->link()).find("page.asp?n=21&pw=s3cret"), std::string::npos)
        << composed(page->link());
    // What the frame keeps of it has the password's name without its value:
    // the place shown, the book's current link (saved with the book), the
    // place history keeps when the reader goes on; no message shows it.
    EXPECT_NE(composed(rig.frame->link()).find("page.asp?n=21&pw="), std::string::npos)
        << composed(rig.frame->link());
    EXPECT_EQ(composed(rig.frame->link()).find("s3cret"), std::string::npos);
    EXPECT_EQ(narrow(rig.controller.book_link).find("s3cret"), std::string::npos);
    ASSERT_TRUE(rig.open(book.path));
    const FrameHistory& history = rig.frame->history();
    ASSERT_GE(history.count(), 2u);
    for (uint32_t i = 0; i < history.count(); ++i)
        EXPECT_EQ(composed(history.entry(i).place_link).find("s3cret"), std::string::npos) << i;
    for (const auto& m : rig.controller.messages)
        EXPECT_EQ(m.text.find("s3cret"), std::string::npos) << m.text;
    // Back runs the page again, without the password.
    ASSERT_TRUE(rig.frame->back(false));
    page = dynamic_cast<ScriptPageDocument*>(rig.frame->document());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(read_all(page->page_source()), "42");
    EXPECT_NE(composed(page->link()).find("page.asp?n=21&pw="), std::string::npos);
    EXPECT_EQ(composed(page->link()).find("s3cret"), std::string::npos);
}

} // namespace document_paths_test
} // namespace quil
