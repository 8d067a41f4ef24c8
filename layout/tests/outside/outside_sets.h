// The outside check sets of the layout tests: real HTML pages that nobody
// here wrote (Debian's Python manual and Debian reference, packages
// python3-doc and debian-reference-en) and long plain texts (the licence
// texts of /usr/share/common-licenses and a sample of the installed man
// pages, their troff source taken as it stands), with the readers that
// turn them into documents for the content document.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quil {
class PageFormatter;
}

namespace quil::test {

// Every .html file of the two manuals, in name order; none of a manual
// that is not installed.
std::vector<std::string> outside_pages();

// About count of those pages spread evenly over the name order (the same
// ones on every run); every page when QUIL_OUTSIDE_ALL_PAGES is set to 1.
std::vector<std::string> sampled_outside_pages(size_t count = 60);

// The whole file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The regular files under a folder (recursively or not) in name order; none
// when it is not there.
std::vector<std::string> files_under(const char* folder, bool recursive);

// A gzip file's content; empty when it does not inflate.
std::string inflate_gzip(const std::string& bytes);

struct PlainText {
    std::string name;
    std::string text; // UTF-8 as far as the file is
};

// The licence texts, and every step-th man page of sections 1 and 8 in
// name order (gzip-compressed pages are inflated), at most max_pages of
// them.
std::vector<PlainText> plain_texts(size_t step, size_t max_pages);

// UTF-16 of a UTF-8 text (a byte that starts no character stands for
// itself, as the reader's decoder reads it).
std::u16string utf16_of_utf8(const std::string& text);

// Runs of ASCII white space become one space; none at the ends.
std::string fold_white_space(const std::string& text);

// The text as an HTML page: markup characters escaped, a paragraph for
// each run of lines between blank lines.
std::string html_of_plain_text(const std::string& text);

// The characters that keep accepts of the text runs of the formatter's
// current page, laid out as the view asks for it; false when it cannot be.
bool current_page_characters(PageFormatter& formatter, bool (*keep)(char16_t), std::u16string& out);

} // namespace quil::test
