// The outside check of the server-page pass: the reader's own page support
// (browser/, script/) runs what the book build wrote. A page kept as text
// is read back from its file and compiled by the reader; the same page
// stored compiled is loaded from a record by the reader's program loader
// and run; both show the same page text, and that text is what the page
// says it writes.
#include "bookfile/text_file_source.h"
#include "browser/data_sources.h"
#include "browser/server_page_document.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/server_pages.h"
#include "script/server_page_translator.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

// Each char becomes one UTF-16 unit with no decoding, which is right for ASCII only; the page
// texts with accented letters do not go through here.
SharedWString wide_text(const std::string& ascii)
{
    std::u16string w(ascii.begin(), ascii.end());
    return SharedWString(w.data(), uint32_t(w.size()));
}

// What a page shows, read window by window, as UTF-8.
std::string shown(DocumentSource& source)
{
    std::u16string text;
    uint32_t offset = 0;
    TextBlock block;
    // A block may begin before the offset asked for, so the part already taken is skipped. Asked
    // for offset 100 and given a block at 80 of length 50, it skips 20 units, appends 30 and asks
    // next for 130. The units are copied before the block is released, and the loop ends when the
    // source has no block for the offset.
    while (source.get_block(offset, &block, 0, false)) {
        const char16_t* p = reinterpret_cast<const char16_t*>(block.data);
        text.append(p + (offset - block.start), block.length - (offset - block.start));
        offset = block.start + block.length;
        source.release_block(block.id);
    }
    String s;
    // The length here is in bytes, two for each UTF-16 unit.
    s.assign(text.data(), uint32_t(text.size() * 2), CODEPAGE_UTF16);
    return path_to_utf8(s);
}

// A document holding a page file as its text and a stored program as its
// record 1, as a book holds them.
class PageHolder : public PageDocument {
public:
    PageHolder(const std::string& page_file, std::vector<uint8_t> program)
        : m_program(std::move(program))
    {
        auto file = std::make_unique<Win32File>(path_from_utf8(page_file), OPEN_READ_SHARED, 0);
        // The file is moved into the source only when it opened; the && stops before that
        // otherwise. The constructor cannot return a failure, so the caller must ask opened()
        // before using the holder.
        m_opened = file->is_open()
            && m_source.open(
                std::move(file), CODEPAGE_UTF8, CODEPAGE_UTF16, 0, -1, wide_text("page.asp"));
    }
    bool opened() const { return m_opened; }
    DocumentSource* source() override { return &m_source; }
    Ref<DataSource> record_source(int32_t number, int32_t flag) override
    {
        // Record 1 is the only one this document has, matching the number in the test's
        // STORED_PROGRAM reference.
        if (number != 1)
            return nullptr;
        Ref<MemoryDataSource> block = Ref<MemoryDataSource>::adopt(new MemoryDataSource());
        // The block is given a pointer into m_program, which is not changed after construction and
        // lives as long as the holder, so the holder should outlast the sources it hands out.
        block->set_block(m_program.data(), uint32_t(m_program.size()));
        return block;
    }
    uint32_t text_length() { return m_source.text_length(); }

private:
    std::vector<uint8_t> m_program;
    TextFileSource m_source;
    bool m_opened = false;
};

// Runs one page through the build's pass and returns the bytes of the file it wrote: page text
// when store is false, a compiled program when it is true.
std::string pass(const std::string& page, bool store, const std::string& file_path)
{
    Win32File out(path_from_utf8(file_path), OPEN_CREATE_READ_WRITE, 0);
    EXPECT_TRUE(out.is_open());
    ErrorState status;
    String text;
    text.assign(page.data(), uint32_t(page.size()), CODEPAGE_UTF8);
    EXPECT_TRUE(publishing::compile_server_page(text, out, store, status)) << status.error();
    EXPECT_TRUE(status.ok()) << status.error();
    // Closed before the file is opened again for reading, so the stream below sees everything that
    // was written.
    out.close();
    std::ifstream in(file_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ServerPageOutside, TheStoredProgramRunsToThePageTheReaderMakesOfTheText)
{
    // Each case pairs a page with what it must show. In the first, the directive shows nothing but
    // the line break after it stays, 2 + 3 shows 5, and the loop repeats its literal for 0, 1 and
    // 2. In the second, the slashes inside the string start no comment, while the comment opened
    // in one block and closed in the next hides the paragraph between them; two line breaks still
    // show. In the third, the accented letter is two bytes in UTF-8 and must be doubled as one
    // character.
    struct Case {
        const char* name;
        std::string page;
        std::string shows;
    } cases[] = {
        {"expressions_and_literals",
            "<%@ Language=Javascript Codepage=65001 %>\r\n<p>sum <%= 2 + 3 %></p>"
            "<% for (var i = 0; i < 3; i++) { %><b><%= i %></b><% } %>",
            "\r\n<p>sum 5</p><b>0</b><b>1</b><b>2</b>"},
        {"comments_across_blocks",
            "<%@ Language=Javascript %><% var s = 'a//b'; // note\r\n /* from here %>\r\n"
            "<p>hidden</p>\r\n<% to here */ Response.Write(s); %><p>end</p>",
            "\r\n\r\na//b<p>end</p>"},
        {"functions_and_utf8",
            "<%@ Language=Javascript Codepage=65001 %><% function twice(t) { return t + t; } %>"
            "<p>caf\xC3\xA9 <%= twice('\xC3\xA9') %></p>",
            "<p>caf\xC3\xA9 \xC3\xA9\xC3\xA9</p>"},
    };
    std::filesystem::path folder = test::scratch_path("quil-page-outside");
    std::filesystem::create_directories(folder);
    struct Remove {
        std::filesystem::path p;
        ~Remove() { std::filesystem::remove_all(p); }
    } remove {folder};
    for (const Case& c : cases) {
        const std::string text_file = (folder / (std::string(c.name) + ".asp")).string();
        const std::string program_file = (folder / (std::string(c.name) + ".bin")).string();
        // The returned bytes are not needed here, as the holder opens the text file itself; the
        // program is handed over in memory.
        pass(c.page, false, text_file);
        std::string program = pass(c.page, true, program_file);
        ASSERT_FALSE(program.empty()) << c.name;

        Ref<PageHolder> holder = Ref<PageHolder>::adopt(
            new PageHolder(text_file, std::vector<uint8_t>(program.begin(), program.end())));
        ASSERT_TRUE(holder->opened()) << c.name;
        // All cases use the name page.asp, so each gets a new cache and cannot be served a page
        // from the case before.
        ServerPageCache cache;
        ASSERT_TRUE(cache.valid());
        cache.set_book_code_page(CODEPAGE_UTF8);
        // The reference covers the whole text of the holder's file, from 0 to its length, and the
        // reader compiles it.
        ServerPageOpening as_text = open_server_page(cache, wide_text("page.asp"), holder.get(),
            ScriptReference {ScriptReference::PAGE_TEXT, 0, 0, holder->text_length()});
        ASSERT_EQ(as_text.status, 0) << c.name;
        ASSERT_TRUE(as_text.document) << c.name;
        // The same name, cache and holder as above; only the reference differs, leading to the
        // stored program instead of the text.
        ServerPageOpening stored = open_server_page(cache, wide_text("page.asp"), holder.get(),
            ScriptReference {ScriptReference::STORED_PROGRAM, 0, 1, 2});
        ASSERT_EQ(stored.status, 0) << c.name;
        ASSERT_TRUE(stored.document) << c.name;
        const std::string text_shows = shown(as_text.document->page_source());
        // The text page is held to the expected output and the stored one to the text page, so a
        // failure tells whether the page is wrong in itself or the two forms differ.
        EXPECT_EQ(text_shows, c.shows) << c.name;
        EXPECT_EQ(shown(stored.document->page_source()), text_shows) << c.name;
    }
}

} // namespace
} // namespace quil
