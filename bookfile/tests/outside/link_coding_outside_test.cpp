// The outside check of link texts: the percent coding of every component of
// a table of names (spaces, "+", "%", non-ASCII, fragment and query marks)
// agrees with Python's urllib.parse quote and unquote over the same safe set,
// and links made of them come back through parse, compose and resolve.
#include "bookfile/oeb_link.h"

#include "core/text/string.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QUIL_PERCENT_REFERENCE
#error "QUIL_PERCENT_REFERENCE names the reference script"
#endif

namespace quil {
namespace {

SharedWString w(const std::u16string& s)
{
    return SharedWString(s.c_str(), uint32_t(s.size()));
}

std::u16string u(const SharedWString& s)
{
    return s.chars() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

std::string hex_units(const std::u16string& s)
{
    std::string out;
    char buffer[8];
    for (char16_t c : s) {
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
        out += (out.empty() ? "" : " ") + std::string(buffer);
    }
    return out;
}

std::u16string from_hex_units(const std::string& line)
{
    std::u16string out;
    std::istringstream in(line);
    std::string unit;
    while (in >> unit)
        out += char16_t(std::stoul(unit, nullptr, 16));
    return out;
}

// Names of files and folders as books and libraries hold them.
const std::u16string NAMES[] = {
    u"plain",
    u"my book",
    u"a+b",
    u"100%",
    u"100%25",
    u"50%zz",
    u"tab\there",
    u"caf\u00E9 cr\u00E8me",
    u"\u00FF\u00C0\u0080",
    u"\u0100\u0101 Latin Extended",
    u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC",
    u"\u65E5\u672C\u8A9E",
    u"\U0001F600 face",
    u"x?y",
    u"x#y",
    u"x$y",
    u"a&b=c;d",
    u"safe!'()*-._~",
    u"back\\slash",
    u"[brackets]{braces}<>\"^`|",
    u"@:,=",
};

// The fragment and query marks cut link texts: names that hold them can
// stand only in paths the program builds, not in relative link texts.
bool usable_in_link_text(const std::u16string& name)
{
    return name.find_first_of(u"?#$\\") == std::u16string::npos;
}

struct Reference {
    std::u16string encoded;
    std::u16string decoded;
};

std::vector<Reference> python_reference(const std::vector<std::u16string>& texts)
{
    const std::filesystem::path input = test::scratch_path("quil-link-coding-in");
    const std::filesystem::path output = test::scratch_path("quil-link-coding-out");
    {
        std::ofstream in(input);
        for (const std::u16string& t : texts)
            in << hex_units(t) << "\n";
    }
    const std::string command
        = "python3 '" QUIL_PERCENT_REFERENCE "' '" + input.string() + "' '" + output.string() + "'";
    const int status = std::system(command.c_str());
    std::vector<Reference> out;
    std::ifstream result(output);
    std::string line;
    while (std::getline(result, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            break;
        out.push_back({from_hex_units(line.substr(0, tab)), from_hex_units(line.substr(tab + 1))});
    }
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    EXPECT_EQ(status, 0) << "python3 (Debian package python3) must run " QUIL_PERCENT_REFERENCE;
    return out;
}

TEST(LinkCodingOutside, ComponentsAgreeWithUrllib)
{
    std::vector<std::u16string> texts(std::begin(NAMES), std::end(NAMES));
    const std::vector<Reference> reference = python_reference(texts);
    ASSERT_EQ(reference.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(hex_units(texts[i]));
        SharedWString encoded;
        ASSERT_TRUE(link_percent_encode(w(texts[i]), encoded));
        EXPECT_EQ(u(encoded), reference[i].encoded);
        SharedWString decoded;
        ASSERT_TRUE(link_percent_decode(encoded, decoded));
        EXPECT_EQ(u(decoded), texts[i]);
        EXPECT_EQ(reference[i].decoded, texts[i]);
    }
}

TEST(LinkCodingOutside, PathsComeBackThroughParseComposeAndResolve)
{
    for (const std::u16string& name : NAMES) {
        SCOPED_TRACE(hex_units(name));
        // A book the program names by its path.
        const std::u16string folder = u"/home/u/My eBooks/" + name;
        const std::u16string book_path = folder + u"/" + name + u".prc";
        OebLink book;
        String program_path(book_path.c_str());
        ASSERT_TRUE(book.parse_encoded(program_path));
        SharedWString composed;
        ASSERT_TRUE(book.compose(composed, false));
        EXPECT_EQ(u(composed), book_path);
        String path;
        book.to_string(path);
        SharedWString wide;
        ASSERT_TRUE(wide.assign_string(path));
        EXPECT_EQ(u(wide), book_path);

        // Its text form with a fragment comes back as the same link.
        ASSERT_TRUE(book.set_position_marker(12));
        SharedWString form;
        ASSERT_TRUE(book.compose_with_fragment(form));
        OebLink again;
        ASSERT_TRUE(again.parse_link_form(form));
        ASSERT_TRUE(link_fragment_part(form, again.fragment));
        EXPECT_EQ(again.compare_with_fragment(book, book.fragment), 0);
        ASSERT_TRUE(again.compose(composed, false));
        EXPECT_EQ(u(composed), book_path);

        if (!usable_in_link_text(name))
            continue;
        // A relative link from the book with a query and a fragment.
        const std::u16string relative = name + u"/" + name + u".htm";
        OebLink link;
        ASSERT_TRUE(link.resolve(w(relative + u"?name=v&cat=1#" + name), book));
        ASSERT_TRUE(link.compose(composed, false));
        EXPECT_EQ(u(composed), folder + u"/" + relative);
        EXPECT_EQ(u(link.fragment), u"#" + name);
        ChunkArray<int32_t> codes;
        ChunkArray<SharedWString> values;
        ASSERT_TRUE(parse_link_parameters(link.text, codes, values));
        ASSERT_EQ(codes.count(), 2u);
        EXPECT_EQ(codes[0], OEB_PARAMETER_NAME);
        EXPECT_EQ(u(values[0]), u"v");
        EXPECT_EQ(codes[1], OEB_PARAMETER_CAT);

        // Its path, encoded component by component, is the link's stored
        // text up to the query.
        SharedWString encoded_folder, encoded_relative;
        ASSERT_TRUE(link_percent_encode(w(folder + u"/"), encoded_folder));
        ASSERT_TRUE(link_percent_encode(w(relative), encoded_relative));
        EXPECT_EQ(u(link.text).substr(0, link.text.index_of_char(u'?')),
            u(encoded_folder) + u(encoded_relative));
    }
}

} // namespace
} // namespace quil
