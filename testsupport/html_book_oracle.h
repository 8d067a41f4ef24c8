// The outside oracle of the HTML book checks (html_book_oracle.py) run over
// the text a reader served and the source chapters: the words and links it
// counted, the pictures the chapters show in order, and its failure lines
// (each reported as a test failure). Not product code; the test target
// defines QUIL_TESTSUPPORT_SOURCE_DIR.
#pragma once

#include "testsupport/command_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quil::test {

struct HtmlBookReport {
    int status = -1;
    size_t words = 0;
    size_t links = 0;
    std::vector<std::string> images; // real paths, in the chapters' order
    std::string title; // the first chapter's title element
    std::string output;
};

// words_only: the links are not checked (a single file whose links lead to
// files not in the book).
inline HtmlBookReport run_html_book_oracle(
    const std::string& text_file, const std::vector<std::string>& chapters, bool words_only = false)
{
    std::string command = "python3 "
        + shell_quoted(std::string(QUIL_TESTSUPPORT_SOURCE_DIR) + "/html_book_oracle.py")
        + (words_only ? " --words-only " : " ") + shell_quoted(text_file);
    for (const std::string& f : chapters)
        command += " " + shell_quoted(f);
    HtmlBookReport r;
    r.output = command_output(command + " 2>&1", r.status);
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("FAIL", 0) == 0)
            ADD_FAILURE() << line;
        else if (line.rfind("words ", 0) == 0)
            r.words = std::stoul(line.substr(6));
        else if (line.rfind("links ", 0) == 0)
            r.links = std::stoul(line.substr(6));
        else if (line.rfind("image ", 0) == 0)
            r.images.push_back(line.substr(6));
        else if (line.rfind("title ", 0) == 0)
            r.title = line.substr(6);
    }
    return r;
}

} // namespace quil::test
