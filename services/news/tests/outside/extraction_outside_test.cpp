// "extract-url" looped over the HTML pages of two real documentation sets
// (Python's and libogg's, from their Debian packages) against the links
// Python's own HTML parser finds under the same rules (links_oracle.py),
// for a/href and img/src. Every page counts; a page that differs is
// reported with the first link where it does.
#include "services/news/url_extraction.h"

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/grabber_channel.h"
#include "testsupport/file_text.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;

const char* const DOC_FOLDERS[]
    = {"/usr/share/doc/python3-doc/html", "/usr/share/doc/libogg-dev/html"};

std::vector<std::string> html_files()
{
    std::vector<std::string> files;
    for (const char* folder : DOC_FOLDERS) {
        std::error_code ec;
        for (fs::recursive_directory_iterator
                 it(folder, fs::directory_options::follow_directory_symlink, ec),
             end;
             !ec && it != end; it.increment(ec))
            if (it->is_regular_file() && it->path().extension() == ".html")
                files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string utf8(const std::u16string& units)
{
    String s = string_of(units);
    (void)s.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(s.data()), s.byte_length());
}

// Runs between the three characters are copied whole: test code is built
// without optimisation, where a character at a time was a tenth of the case.
std::string escaped(const std::string& text)
{
    static const char SPECIAL[] = "\\\n\r";
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t at; (at = text.find_first_of(SPECIAL, from)) != std::string::npos; from = at + 1) {
        out.append(text, from, at - from);
        out += text[at] == '\\' ? "\\\\" : (text[at] == '\n' ? "\\n" : "\\r");
    }
    out.append(text, from, std::string::npos);
    return out;
}

// The extraction script of one element, parsed once for every page.
struct Extractor {
    explicit Extractor(const std::string& element)
    {
        String script = string_of(std::u16string(element.begin(), element.end()));
        channel.script.set_parse_mode(PARSE_RAW_BLOCKS);
        (void)channel.script.parse(script);
        for (uint32_t i = 0; i < channel.script.node_count(); ++i)
            if (channel.script.node_unchecked(i).kind == NODE_ELEMENT
                && channel.script.value_is(channel.script.node_unchecked(i), "x")) {
                x = i;
                break;
            }
    }

    // The links of one page as the loop of "extract-url" takes them, from
    // the state a new channel has: no last link taken.
    std::vector<std::string> links(const std::string& path)
    {
        for (uint32_t i = 0; i < channel.last_links.count(); ++i)
            channel.last_links.at(i) = String(u"");
        std::string bytes = test::file_text(path);
        TextScanner text;
        text.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF8);
        (void)text.to_utf16();
        text.select_all();
        text.set_cursor(NO_POSITION, 1);
        ScanPosition window;
        text.save_position(window);
        std::vector<std::string> found;
        UrlList list;
        while (!extract_url(channel, text, window, x, list))
            found.push_back(escaped(utf8(utf16_of(list[0].url))));
        return found;
    }

    GrabberChannel channel;
    uint32_t x = 0;
};

struct Mode {
    const char* tag;
    const char* attr;
    const char* element;
};

// Python's links and ours for every page (Python runs meanwhile in a
// process of its own); each page is one case.
void check_mode(const Mode& mode)
{
    std::vector<std::string> files = html_files();
    ASSERT_GT(files.size(), 500u)
        << "python3-doc and libogg-dev are in scripts/debian-packages.txt";
    fs::path folder = test::scratch_path("quil-extraction-outside");
    fs::create_directories(folder);
    {
        std::ofstream list(folder / "files");
        for (const std::string& f : files)
            list << f << "\n";
    }
    fs::path out = folder / "links";
    std::string command = std::string("python3 ") + QUIL_LINKS_ORACLE + " " + mode.tag + " "
        + mode.attr + " " + (folder / "files").string() + " " + out.string();
    auto oracle = std::async(std::launch::async, [&] { return std::system(command.c_str()); });
    std::map<std::string, std::vector<std::string>> ours;
    Extractor extractor(mode.element);
    for (const std::string& f : files)
        ours[f] = extractor.links(f);
    ASSERT_EQ(oracle.get(), 0) << command;
    std::map<std::string, std::vector<std::string>> expected;
    std::ifstream in(out);
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("FILE ", 0) == 0)
            current = &expected[line.substr(5)];
        else if (current)
            current->push_back(line);
    }
    size_t failing = 0, links_checked = 0;
    for (const std::string& f : files) {
        const std::vector<std::string>& mine = ours[f];
        const std::vector<std::string>& theirs = expected[f];
        links_checked += theirs.size();
        if (mine == theirs)
            continue;
        ++failing;
        size_t i = 0;
        while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i])
            ++i;
        ADD_FAILURE() << mode.tag << "/" << mode.attr << " " << f << ": " << mine.size()
                      << " links, Python " << theirs.size() << "; first difference at " << i
                      << ": ours '" << (i < mine.size() ? mine[i] : "(none)") << "', Python's '"
                      << (i < theirs.size() ? theirs[i] : "(none)") << "'";
    }
    in.close();
    fs::remove_all(folder);
    std::printf("%s/%s: %zu pages, %zu links, %zu failing\n", mode.tag, mode.attr, files.size(),
        links_checked, failing);
    ::testing::Test::RecordProperty("pages", std::to_string(files.size()));
    ::testing::Test::RecordProperty("links", std::to_string(links_checked));
    EXPECT_EQ(failing, 0u);
}

TEST(ExtractionOutside, EveryPagesLinksAreThoseOfPythonsParser)
{
    check_mode({"a", "href", "<x action='extract-url'/>"});
}

TEST(ExtractionOutside, EveryPagesPicturesAreThoseOfPythonsParser)
{
    check_mode({"img", "src", "<x action='extract-url'><tag>img</tag><attr>src</attr></x>"});
}

} // namespace
} // namespace quil
