// The outside check of the HTML build: real single files that nobody here
// wrote (a chapter of the Debian Reference, a page of the Python
// documentation, and that chapter again in Windows-1252, written by iconv)
// each built into a book in one call, opened by the project's reader and
// compared with what Python's html.parser reads in the file: the title and
// the body text word for word.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "core/files/path_text.h"
#include "publish/publisher/html_build.h"
#include "testsupport/command_output.h"
#include "testsupport/html_book_oracle.h"
#include "testsupport/scratch_path.h"
#include "testsupport/served_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quil {
namespace {

const char* const CHAPTER = "/usr/share/doc/debian-reference-en/docs/ch01.en.html";
const char* const PYTHON_PAGE = "/usr/share/doc/python3-doc/html/library/bz2.html";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

String path_string(const std::string& path)
{
    return path_from_utf8(path);
}

std::string narrow(const SharedWString& s)
{
    std::u16string w(s.chars() ? s.chars() : u"", s.length());
    String t;
    t.assign(w.data(), uint32_t(w.size() * 2), CODEPAGE_UTF16);
    return path_to_utf8(t);
}

struct Scratch {
    std::filesystem::path folder = test::scratch_path("quil-html-build");
    Scratch() { std::filesystem::create_directories(folder); }
    ~Scratch() { std::filesystem::remove_all(folder); }
    std::string path(const std::string& name) const { return (folder / name).string(); }
};

// The chapter in Windows-1252 (declared so), by iconv; the oracle reads the
// same bytes turned back into UTF-8 by iconv.
bool write_1252_chapter(const Scratch& s, std::string& source, std::string& oracle_input)
{
    std::string text = read_file(CHAPTER);
    for (auto [declared, now] :
        {std::pair<std::string, std::string> {"charset=UTF-8", "charset=windows-1252"},
            {"encoding=\"UTF-8\"", "encoding=\"windows-1252\""}}) {
        size_t at = text.find(declared);
        if (at == std::string::npos)
            return false;
        text.replace(at, declared.size(), now);
    }
    std::string utf8 = s.path("ch01.utf8.html");
    std::ofstream(utf8, std::ios::binary) << text;
    source = s.path("ch01.1252.html");
    oracle_input = s.path("ch01.back.html");
    int status = -1;
    (void)test::command_output("iconv -f UTF-8 -t WINDOWS-1252//TRANSLIT "
            + test::shell_quoted(utf8) + " > " + test::shell_quoted(source),
        status);
    if (status != 0)
        return false;
    (void)test::command_output("iconv -f WINDOWS-1252 -t UTF-8 " + test::shell_quoted(source)
            + " > " + test::shell_quoted(oracle_input),
        status);
    return status == 0;
}

TEST(HtmlBuildOutside, EachRealFileBecomesABookWithItsTitleAndEveryWord)
{
    for (const char* f : {CHAPTER, PYTHON_PAGE})
        ASSERT_TRUE(std::filesystem::exists(f)) << f << " (its package is not installed)";
    Scratch s;
    std::string chapter_1252, oracle_1252;
    ASSERT_TRUE(write_1252_chapter(s, chapter_1252, oracle_1252));
    // The 1252 copy must differ from the UTF-8 file, or the case proves
    // nothing.
    ASSERT_NE(read_file(chapter_1252).size(), read_file(oracle_1252).size());

    struct Case {
        const char* name;
        std::string source;
        std::string oracle_input;
        int32_t encoding;
    } cases[] = {
        {"debian_reference_chapter", CHAPTER, CHAPTER, CODEPAGE_UTF8},
        {"python_page", PYTHON_PAGE, PYTHON_PAGE, CODEPAGE_UTF8},
        {"chapter_in_1252", chapter_1252, oracle_1252, CODEPAGE_WINDOWS_1252},
    };
    size_t checked = 0;
    for (const Case& c : cases) {
        std::string book = s.path(std::string(c.name) + ".prc");
        ASSERT_TRUE(build_html_file(
            path_string(c.source), path_string(book), 1, 2, false, true, false, nullptr, false))
            << c.name;

        int32_t code = 0;
        auto db = open_record_database(path_string(book), OPEN_READ_SHARED, 0, 0, &code);
        ASSERT_NE(db, nullptr) << c.name;
        BookFileReader reader;
        ASSERT_EQ(reader.open(*db, nullptr, CODEPAGE_UTF8, CODEPAGE_UTF8), BOOK_OK) << c.name;
        EXPECT_EQ(reader.text_encoding(), c.encoding) << c.name;
        std::string text = test::served_text(reader);
        EXPECT_EQ(text.find("XXXXX"), std::string::npos) << c.name;
        std::string text_file = s.path(std::string(c.name) + ".text.html");
        std::ofstream(text_file, std::ios::binary) << text;
        if (c.encoding == CODEPAGE_WINDOWS_1252) {
            // The reader serves a book in its own encoding.
            int converted = -1;
            std::string utf8_file = text_file + ".utf8";
            (void)test::command_output("iconv -f WINDOWS-1252 -t UTF-8 "
                    + test::shell_quoted(text_file) + " > " + test::shell_quoted(utf8_file),
                converted);
            ASSERT_EQ(converted, 0) << c.name;
            text_file = utf8_file;
        }

        test::HtmlBookReport oracle = test::run_html_book_oracle(text_file, {c.oracle_input}, true);
        EXPECT_EQ(oracle.status, 0) << c.name << ": " << oracle.output.substr(0, 2000);
        const size_t words = oracle.words;
        const std::string& title = oracle.title;
        EXPECT_GT(words, 500u) << c.name;
        EXPECT_FALSE(title.empty()) << c.name;
        EXPECT_EQ(narrow(reader.full_name()), title) << c.name;
        checked += words;
    }
    std::printf("checked %zu words in %zu books\n", checked, std::size(cases));
}

} // namespace
} // namespace quil
