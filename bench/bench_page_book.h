// A book opened as the reader opens one, its formatter started on the first
// page with the real fonts, for the paging benchmarks: an uncompressed UTF-8
// book built from real text (the licence texts of /usr/share/common-licenses
// as paragraphs and the word lists of /usr/share/dict as paragraphs of
// words, taken in turn until the book is as long as asked), or from any
// book image.
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/pdb_reader.h"
#include "layout/tools/page_renderer.h"
#include "testsupport/book_fixture.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quil::bench {

inline std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void append_escaped(std::string& out, const std::string& text)
{
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
}

// A licence as it reads: a paragraph for each run of lines between blank
// lines, its first line a heading.
inline void append_licence(std::string& out, const std::string& text)
{
    std::istringstream lines(text);
    std::string line, paragraph;
    bool heading = true;
    auto flush = [&]() {
        if (paragraph.empty())
            return;
        out += heading ? "<h2>" : "<p>";
        append_escaped(out, paragraph);
        out += heading ? "</h2>\n" : "</p>\n";
        heading = false;
        paragraph.clear();
    };
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(" \t\r\f") == std::string::npos) {
            flush();
            continue;
        }
        if (!paragraph.empty())
            paragraph += ' ';
        paragraph += line;
    }
    flush();
}

// A word list as paragraphs of forty words, under a heading for each first
// letter.
inline void append_word_list(std::string& out, const std::string& text, size_t until)
{
    std::istringstream lines(text);
    std::string word, paragraph;
    int words = 0;
    char letter = 0;
    while (out.size() < until && std::getline(lines, word)) {
        if (word.empty())
            continue;
        if (word[0] != letter && (word[0] & 0x80) == 0) {
            letter = word[0];
            out += "<h2>";
            append_escaped(out, std::string(1, letter));
            out += "</h2>\n";
        }
        if (!paragraph.empty())
            paragraph += ' ';
        paragraph += word;
        if (++words == 40) {
            out += "<p>";
            append_escaped(out, paragraph);
            out += "</p>\n";
            paragraph.clear();
            words = 0;
        }
    }
}

// At least bytes of markup (fewer when none of the files can be read).
inline std::string real_text_markup(size_t bytes)
{
    const char* licences[] = {"GPL-3", "Apache-2.0", "LGPL-2.1", "MPL-2.0", "GFDL-1.3", "Artistic",
        "GPL-2", "MPL-1.1", "CC0-1.0", "BSD"};
    const char* lists[] = {"american-english", "ngerman", "french", "spanish", "british-english"};
    std::string out = "<html><head><title>Real text</title></head><body>\n";
    const size_t empty = out.size();
    for (size_t round = 0; out.size() < bytes; ++round) {
        const size_t before = out.size();
        for (const char* name : licences)
            append_licence(out, file_text(std::string("/usr/share/common-licenses/") + name));
        append_word_list(out, file_text(std::string("/usr/share/dict/") + lists[round % 5]),
            std::min(bytes, out.size() + 3 * 1024 * 1024));
        if (out.size() == before)
            break;
    }
    if (out.size() == empty)
        return {};
    return out + "</body></html>\n";
}

inline const std::vector<uint8_t>& real_text_book(size_t bytes)
{
    static std::map<size_t, std::vector<uint8_t>> images;
    auto& image = images[bytes];
    if (image.empty()) {
        test::BookBuilder b;
        b.spec.encoding = CODEPAGE_UTF8;
        b.text = real_text_markup(bytes);
        image = b.image().build();
    }
    return image;
}

constexpr int32_t PAGE_WIDTH = 1920, PAGE_HEIGHT = 1080;

// The book opened and its formatter started on the first page.
struct PageBook {
    BookFileReader reader;
    PageRenderer renderer;
    bool ok = false;

    explicit PageBook(
        const std::vector<uint8_t>& image, int32_t width = PAGE_WIDTH, int32_t height = PAGE_HEIGHT)
        : renderer(width, height, false)
    {
        auto db = std::make_unique<PdbReader>();
        std::string error;
        ok = !image.empty() && db->open_memory(image.data(), image.size())
            && reader.open(std::move(db), nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) == BOOK_OK
            && renderer.open(reader, &reader, error);
    }
    explicit PageBook(size_t bytes)
        : PageBook(real_text_book(bytes))
    {
    }
    PageFormatter& f() { return renderer.formatter(); }
    // Lays out the current page as the view asks for it.
    bool lay_out() { return f().ensure_next_record(uint32_t(f().current_page_offset()), 0); }
    // One page on (or back) and laid out; false at the end.
    bool turn(int move) { return f().can_move(move) && f().move(move) && lay_out(); }
};

} // namespace quil::bench
