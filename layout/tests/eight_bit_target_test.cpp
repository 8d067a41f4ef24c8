// Books opened for an 8-bit target code page: the content document widens
// their windows and reads the same tokens, at the same offsets, as from the
// same book opened for UTF-16; targets of several bytes a character give
// no windows.
#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

struct Token {
    int32_t kind;
    std::u16string text;
    uint32_t offset;
    bool operator==(const Token&) const = default;
};

std::vector<Token> tokens_of(const test::Bytes& file, int32_t target, int32_t* effective = nullptr)
{
    auto database = std::make_unique<PdbReader>();
    EXPECT_TRUE(database->open_memory(file.data(), file.size()));
    BookFileReader book;
    EXPECT_EQ(book.open(std::move(database), nullptr, CODEPAGE_WINDOWS_1252, target), BOOK_OK);
    if (effective)
        *effective = book.target_encoding();
    HtmlContentDocument doc;
    doc.attach(&book, 0);
    doc.seek(0, false);
    std::vector<Token> out;
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t kind = doc.next_token();
        if (kind == CONTENT_END)
            break;
        if (kind == CONTENT_AGAIN)
            continue;
        Token t {kind, {}, 0};
        if (kind == CONTENT_TEXT)
            t.text = test::to_u16(doc.token_text());
        doc.current_offset(t.offset);
        out.push_back(t);
    }
    return out;
}

// A book text of several 4096-byte records, with characters above ASCII
// in each of them.
std::string book_text()
{
    std::string text = "<html><body>";
    for (int i = 0; text.size() < 9000; ++i)
        text += "<p>caf\xE9 " + std::to_string(i) + " co\xFBte 5 \x80</p>";
    return text + "</body></html>";
}

std::string utf8_from_1252(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == 0x80)
            out += "\xE2\x82\xAC";
        else if (c >= 0x80)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        else
            out += char(c);
    }
    return out;
}

TEST(EightBitTarget, ContentTokensEqualThoseOfTheUtf16Target)
{
    struct Case {
        const char* what;
        uint32_t encoding;
        std::string text;
    };
    const Case cases[] = {
        {"a 1252 book", CODEPAGE_WINDOWS_1252, book_text()},
        {"a UTF-8 book", CODEPAGE_UTF8, utf8_from_1252(book_text())},
    };
    for (const Case& c : cases) {
        test::BookBuilder b;
        b.spec.encoding = c.encoding;
        b.text = c.text;
        const test::Bytes file = b.image().build();
        int32_t target = 0;
        const std::vector<Token> narrow = tokens_of(file, CODEPAGE_WINDOWS_1252, &target);
        EXPECT_EQ(target, CODEPAGE_WINDOWS_1252) << c.what;
        const std::vector<Token> wide = tokens_of(file, CODEPAGE_UTF16);
        ASSERT_GT(wide.size(), 1000u) << c.what;
        EXPECT_TRUE(narrow == wide)
            << c.what << ": " << narrow.size() << " tokens, not " << wide.size();
        // The characters above ASCII arrive as themselves.
        bool seen_euro = false;
        for (const Token& t : narrow)
            seen_euro = seen_euro || t.text == u"\u20AC";
        EXPECT_TRUE(seen_euro) << c.what;
    }
}

} // namespace
} // namespace quil
