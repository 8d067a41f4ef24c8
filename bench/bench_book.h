// The XHTML book that the markup and layout benchmarks read: chapters of
// paragraphs with inline elements, references, links and images, grown to
// the size asked for (in bytes of UTF-8).
#pragma once

#include <cstddef>
#include <string>

namespace quil::bench {

inline std::string xhtml_book(size_t size)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Book</title>"
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; "
                    "charset=utf-8\"/></head><body>\n";
    for (int chapter = 0; s.size() < size; ++chapter) {
        s += "<div class=\"chapter\" id=\"c" + std::to_string(chapter) + "\"><h2>Chapter "
            + std::to_string(chapter) + "</h2>\n";
        for (int p = 0; p < 40; ++p) {
            s += "<p class=\"body\">It was the best of times, it was the <i>worst</i> of "
                 "times; "
                 "&amp; the age of <b>wisdom</b>, it was the age of foolishness &#8212; "
                 "<a href=\"#n"
                + std::to_string(p) + "\">note</a> and <span style=\"x\">more</span>.</p>\n";
        }
        s += "<img src=\"i.gif\" alt=\"\"/><hr/></div>\n";
    }
    s += "</body></html>\n";
    return s;
}

} // namespace quil::bench
