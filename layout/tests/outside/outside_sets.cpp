// The outside check sets: folders walked in name order, man pages inflated
// with zlib.
#include "layout/tests/outside/outside_sets.h"

#include "core/text/code_page.h"
#include "core/text/string.h"
#include "layout/page_drawing.h"
#include "layout/page_formatter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quil::test {

namespace {

const char* const PAGE_FOLDERS[]
    = {"/usr/share/doc/python3-doc/html", "/usr/share/debian-reference"};

const char* const MAN_FOLDERS[] = {"/usr/share/man/man1", "/usr/share/man/man8"};

const char LICENCE_FOLDER[] = "/usr/share/common-licenses";

// The name must be longer than the suffix, so a file called just ".html" does not count as a page.
bool ends_with(const std::string& name, const char* suffix)
{
    size_t n = std::char_traits<char>::length(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

} // namespace

// Uses the error_code forms of the filesystem calls throughout, so a missing or unreadable folder
// gives a short or empty list instead of an exception.
std::vector<std::string> files_under(const char* folder, bool recursive)
{
    std::vector<std::string> out;
    std::error_code error;
    std::filesystem::path root(folder);
    if (!std::filesystem::exists(root, error))
        return out;
    // Without this option the recursive walk would list a linked folder's name but not go into it.
    auto options = std::filesystem::directory_options::follow_directory_symlink;
    if (recursive) {
        // increment sets error afresh before the condition reads it, so a failed is_regular_file
        // on one entry skips that entry, while a failed step of the walk ends it with what was
        // found so far.
        for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error))
                out.push_back(it->path().string());
        }
    } else {
        for (auto it = std::filesystem::directory_iterator(root, options, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error))
                out.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; the sort is what makes a sample taken by index repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string inflate_gzip(const std::string& bytes)
{
    std::string out;
    // The zeroed struct leaves the allocator fields null, which zlib reads as a request for its
    // own allocator.
    z_stream z {};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
        return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    char chunk[16384];
    int status = Z_OK;
    // Input cut short ends the loop too: once the bytes run out, inflate can make no progress and
    // returns Z_BUF_ERROR instead of Z_OK.
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    // Whatever was inflated before an error is thrown away, so a caller sees the whole text or
    // none.
    if (status != Z_STREAM_END)
        out.clear();
    return out;
}

std::vector<std::string> outside_pages()
{
    std::vector<std::string> pages;
    for (const char* folder : PAGE_FOLDERS)
        for (std::string& path : files_under(folder, true))
            if (ends_with(std::filesystem::path(path).filename().string(), ".html"))
                pages.push_back(std::move(path));
    // Each folder's list is sorted already, but the two must be merged:
    // "/usr/share/debian-reference" sorts before "/usr/share/doc" although it is listed second.
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::vector<std::string> sampled_outside_pages(size_t count)
{
    std::vector<std::string> pages = outside_pages();
    const char* all = std::getenv("QUIL_OUTSIDE_ALL_PAGES");
    // A count of 0 also means all pages, and a set no larger than count is returned whole.
    if ((all && std::string(all) == "1") || count == 0 || pages.size() <= count)
        return pages;
    std::vector<std::string> sample;
    // Multiplying before dividing spreads the remainder: of 150 pages with a count of 60 it takes
    // 0, 2, 5, 7 and so on up to 147. There are more pages than count here, so no index comes
    // twice.
    for (size_t i = 0; i < count; ++i)
        sample.push_back(pages[i * pages.size() / count]);
    return sample;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<PlainText> plain_texts(size_t step, size_t max_pages)
{
    std::vector<PlainText> out;
    for (const std::string& path : files_under(LICENCE_FOLDER, false))
        out.push_back({path, read_file(path)});
    std::vector<std::string> pages;
    for (const char* folder : MAN_FOLDERS)
        for (std::string& path : files_under(folder, false))
            pages.push_back(std::move(path));
    // Counts man pages only; the licence texts do not use up max_pages.
    size_t taken = 0;
    // A step of 0 is raised to 1, or the loop would stay on one page. An empty page is passed over
    // without counting, and the next candidate is again a full step further on.
    for (size_t i = 0; i < pages.size() && taken < max_pages; i += std::max<size_t>(step, 1)) {
        std::string bytes = read_file(pages[i]);
        if (ends_with(pages[i], ".gz"))
            bytes = inflate_gzip(bytes);
        if (bytes.empty())
            continue;
        out.push_back({pages[i], std::move(bytes)});
        ++taken;
    }
    return out;
}

std::u16string utf16_of_utf8(const std::string& text)
{
    // One unit per byte is enough, since even a four-byte character becomes just two units. The
    // extra unit keeps the buffer from being empty for an empty text.
    std::u16string out(text.size() + 1, u'\0');
    uint32_t size = uint32_t(out.size() * sizeof(char16_t));
    // Size goes in as the room in bytes and is read back as the bytes written; a nonzero result is
    // a failure and gives an empty text.
    if (decode_utf8_text(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
            CODEPAGE_UTF16, out.data(), size, nullptr))
        return std::u16string();
    out.resize(size / sizeof(char16_t));
    return out;
}

std::string fold_white_space(const std::string& text)
{
    std::string out;
    bool white = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // White space is only remembered here and written before the next other character, so
            // " a \n b " gives "a b": the leading run finds out empty and the trailing run is
            // never written.
            white = !out.empty();
            continue;
        }
        if (white)
            out += ' ';
        white = false;
        out += c;
    }
    return out;
}

std::string html_of_plain_text(const std::string& text)
{
    std::string out = "<html><body><p>";
    size_t line_start = 0;
    bool blank_run = false;
    // Runs one past the end, so that a last line without a newline is written as well.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n')
            continue;
        std::string line = text.substr(line_start, i - line_start);
        line_start = i + 1;
        bool blank = line.find_first_not_of(" \t\r\f") == std::string::npos;
        if (blank) {
            // Just the first blank line of a run breaks the paragraph: "a\n\n\nb" gives one
            // paragraph with a and one with b.
            if (!blank_run)
                out += "</p>\n<p>";
            blank_run = true;
            continue;
        }
        blank_run = false;
        for (char c : line) {
            switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            default:
                out += c;
            }
        }
        // The line break stays as white space, or the last word of a line would join the first of
        // the next.
        out += '\n';
    }
    out += "</p></body></html>\n";
    return out;
}

bool current_page_characters(PageFormatter& formatter, bool (*keep)(char16_t), std::u16string& out)
{
    const uint32_t at = uint32_t(formatter.current_page_offset());
    LaidOutPage* page = nullptr;
    // The record must exist at display level before the page can be looked up at its offset. On
    // failure out is left as it was.
    if (!formatter.ensure_next_record(at, LAYOUT_DISPLAY)
        || !formatter.find_laid_out_page(at, page, MOVE_NONE) || !page)
        return false;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() != FLOW_TEXT)
            continue;
        // Written through plain pointers: test code is built unoptimised and
        // the outside checks gather every character of thousands of pages.
        const SharedWString& t = c.text_run()->text;
        const uint32_t n = t.length();
        if (n == 0)
            continue;
        const char16_t* const chars = t.chars();
        const size_t base = out.size();
        // Grows out for the case that every character is kept, fills it in place, and cuts it back
        // to the kept count below. Text that was in out before the call stays in front.
        out.resize(base + n);
        char16_t* const to = out.data() + base;
        size_t kept = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (keep(chars[i]))
                to[kept++] = chars[i];
        out.resize(base + kept);
    }
    return true;
}

} // namespace quil::test
