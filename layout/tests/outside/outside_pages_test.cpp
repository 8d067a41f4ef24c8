// The outside check on HTML that nobody here wrote: Debian's Python manual
// and Debian reference pages (packages python3-doc and debian-reference-en).
// For a spread sample of the pages (every page with QUIL_OUTSIDE_ALL_PAGES=1),
// the words the content document hands out, joined by the
// white space between them, equal the page's text content as libxml2's HTML
// parser gives it (white space folded), apart from the differences listed
// below, which the content document's rules call for. On the same pages a
// phrase search with the markup scanner finds the offsets that a plain
// search over the page's decoded text finds, forward and backward, whole
// words and not.
#include "bookfile/text_file_source.h"
#include "core/chars/char_props.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "core/text/string.h"
#include "layout/document_scanner.h"
#include "layout/element_table.h"
#include "layout/html_content_document.h"
#include "layout/tests/outside/outside_sets.h"
#include "layout/tests/token_dump.h"
#include "layout/tests/utf8_text.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::fold_white_space;
using test::outside_pages;
using test::read_file;
using test::sampled_outside_pages;

// A page through the program's own plain-file source, as the reader opens
// an HTML file: UTF-8, served as UTF-16 windows, byte offsets.
struct PageSource {
    TextFileSource source;
    explicit PageSource(const std::string& path)
    {
        auto file = std::make_unique<Win32File>();
        if (!file->open(path_from_utf8(path), OPEN_READ_SHARED, 0)
            || !source.open(
                std::move(file), CODEPAGE_UTF8, CODEPAGE_UTF16, 0, -1, SharedWString(u"page")))
            ADD_FAILURE() << "the page does not open: " << path;
    }
};

// A script's content is raw text up to the first "</", whichever element
// that closes; libxml2 reads on to the script's own end tag. A script whose
// content holds "</" is therefore compared as this marker on both sides.
const char SPLIT_SCRIPT[] = " [a script holding </] ";

// The content document's words with the white space between them.
std::string layout_text(const std::string& path)
{
    PageSource page(path);
    HtmlContentDocument document;
    document.set_inline_tables_only(false);
    document.attach(&page.source, 0);
    document.seek(0, false);
    std::string out;
    std::string script; // the tokens inside a SCRIPT element
    uint32_t script_tokens = 0;
    bool in_script = false;
    for (uint32_t guard = 0; guard < 50000000; ++guard) {
        int32_t kind = document.next_token();
        if (kind == CONTENT_END)
            break;
        std::string& to = in_script ? script : out;
        if (kind == CONTENT_TEXT) {
            const SharedWString& t = document.token_text();
            to += test::utf8_of(t.chars(), t.length());
            script_tokens += in_script;
        } else if (kind == CONTENT_SPACE) {
            to += ' ';
            script_tokens += in_script;
        } else if (kind == CONTENT_TAG) {
            bool end = false;
            bool empty = false;
            if (document.tag_info(end, empty) == ELEMENT_SCRIPT_CODE) {
                if (!end && !empty) {
                    in_script = true;
                    script.clear();
                    script_tokens = 0;
                } else if (end && in_script) {
                    in_script = false;
                    out += script_tokens > 1 ? SPLIT_SCRIPT : script;
                }
            } else {
                script_tokens += in_script;
            }
        }
        if (guard % 256 == 0)
            document.release_buffers();
    }
    if (in_script)
        out += script;
    return fold_white_space(out);
}

void collect_text(xmlNode* node, std::string& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ELEMENT_NODE) {
            if (xmlStrcasecmp(node->name, BAD_CAST "script") == 0) {
                std::string script;
                collect_text(node->children, script);
                out += script.find("</") != std::string::npos ? SPLIT_SCRIPT : script;
                continue;
            }
            collect_text(node->children, out);
        }
    }
}

// libxml2's text content of the page, with the differences the content
// document's rules call for applied to it (besides the scripts above):
// - a zero-width non-joiner reference is a break opportunity without a
//   character (token kind 5), so U+200C is taken out.
std::string libxml2_text(const std::string& bytes, const std::string& path)
{
    htmlDocPtr doc = htmlReadMemory(bytes.data(), int(bytes.size()), path.c_str(), "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    std::string out;
    if (doc) {
        collect_text(xmlDocGetRootElement(doc), out);
        xmlFreeDoc(doc);
    }
    std::string cleaned;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 3, "\xE2\x80\x8C") == 0) {
            i += 2;
            continue;
        }
        cleaned += out[i];
    }
    return fold_white_space(cleaned);
}

std::string around(const std::string& text, size_t at)
{
    size_t from = at > 60 ? at - 60 : 0;
    return "..." + text.substr(from, 120) + "...";
}

TEST(OutsidePages, ThePagesAreInstalled)
{
    std::vector<std::string> pages = outside_pages();
    size_t python = 0;
    size_t reference = 0;
    for (const std::string& p : pages) {
        python += p.find("python3-doc") != std::string::npos;
        reference += p.find("debian-reference") != std::string::npos;
    }
    // Both come from scripts/install-deps.sh.
    EXPECT_GT(python, 400u);
    EXPECT_GT(reference, 10u);
}

TEST(OutsidePages, WordsEqualTheTextContentOfLibxml2)
{
    std::vector<std::string> pages = sampled_outside_pages();
    ASSERT_FALSE(pages.empty());
    size_t failures = 0;
    for (const std::string& path : pages) {
        std::string ours = layout_text(path);
        std::string theirs = libxml2_text(read_file(path), path);
        if (ours == theirs)
            continue;
        size_t at = 0;
        while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at])
            ++at;
        ADD_FAILURE() << path << " differs at " << at
                      << "\n  content document: " << around(ours, at)
                      << "\n  libxml2:          " << around(theirs, at);
        if (++failures >= 10)
            break;
    }
}

// ---- phrase search ----------------------------------------------------------------

// One character as the markup scanner reads the text, and its offset.
struct Fed {
    char16_t c;
    uint32_t offset;
};

// The page's characters (UTF-8 decoded) with their byte offsets.
void decode_utf8(const std::string& bytes, std::u16string& text, std::vector<uint32_t>& offsets)
{
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = uint8_t(bytes[i]);
        size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
        for (size_t k = 1; k < n && i + k < bytes.size(); ++k)
            c = c << 6 | (uint8_t(bytes[i + k]) & 0x3F);
        if (c >= 0x10000) {
            c -= 0x10000;
            text += char16_t(0xD800 + (c >> 10));
            offsets.push_back(uint32_t(i));
            text += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            text += char16_t(c);
        }
        offsets.push_back(uint32_t(i));
        i += n;
    }
}

bool is_white(char16_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool is_control(char16_t c)
{
    return (c < 32 && !is_white(c)) || c == 127;
}

bool is_name_char(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A reference token's text as the scanner reads it: decoded when it is
// one complete reference (libxml2's table names the entities), as written
// otherwise; empty when it stands for no character.
std::u16string reference_text(const std::u16string& token)
{
    std::u16string name = token.substr(1);
    if (!name.empty() && name.back() == ';')
        name.pop_back();
    bool plain = !name.empty();
    for (char16_t c : name)
        plain = plain && (is_name_char(c) || c == '#');
    if (!plain)
        return token;
    uint32_t c = 0;
    if (name[0] == '#') {
        bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::u16string digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return token;
        for (char16_t d : digits) {
            int v = d >= '0' && d <= '9'      ? d - '0'
                : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                              : -1;
            if (v < 0)
                return token;
            c = c * (hex ? 16 : 10) + uint32_t(v);
            if (c > 0x10FFFF)
                return token;
        }
        if (c >= 128 && c <= 159)
            c = cp1252_to_unicode(uint8_t(c));
        else if ((c >= 9 && c <= 13) || c == 32)
            c = ' ';
    } else {
        std::string ascii(name.begin(), name.end());
        const htmlEntityDesc* entity = htmlEntityLookup(BAD_CAST ascii.c_str());
        if (!entity)
            return token;
        c = entity->value;
    }
    if (c == 0 || c == 0x200C)
        return u"";
    if (c >= 0x10000) {
        c -= 0x10000;
        return {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
    }
    return std::u16string(1, char16_t(c));
}

// The characters the markup scanner feeds: tags from "<" to ">" skipped,
// control characters skipped, a run of white space as one space, references
// decoded (a single space-like character as one space).
std::vector<Fed> scanned_text(const std::string& bytes)
{
    std::u16string text;
    std::vector<uint32_t> offsets;
    decode_utf8(bytes, text, offsets);
    std::vector<Fed> out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        char16_t c = text[i];
        if (c == '<') {
            size_t close = text.find(u'>', i + 1);
            if (close == std::u16string::npos)
                break; // a "<" without its ">" ends the words
            i = close + 1;
        } else if (is_white(c)) {
            out.push_back({u' ', offsets[i]});
            while (i < n && is_white(text[i]))
                ++i;
        } else if (is_control(c)) {
            ++i;
        } else if (c == '&') {
            size_t j = i + 1;
            if (j < n && text[j] == '#')
                ++j;
            while (j < n && (is_name_char(text[j]) || text[j] == ':' || text[j] == '_'))
                ++j;
            if (j < n && text[j] == ';')
                ++j;
            std::u16string decoded = reference_text(text.substr(i, j - i));
            if (decoded.size() == 1 && char_letter_kind(decoded[0]) == KIND_SPACE)
                decoded = u" ";
            for (size_t k = 0; k < decoded.size(); ++k)
                out.push_back({decoded[k], offsets[i] + uint32_t(k)});
            i = j;
        } else {
            while (i < n && !is_white(text[i]) && !is_control(text[i]) && text[i] != '&'
                && text[i] != '<') {
                out.push_back({text[i], offsets[i]});
                ++i;
            }
        }
    }
    return out;
}

bool boundary(char16_t c)
{
    unsigned kind = char_letter_kind(c);
    return kind == KIND_PUNCTUATION || kind == KIND_SPACE;
}

// Every start offset of the phrase in the scanned text (overlaps counted).
std::vector<uint32_t> plain_search(
    const std::vector<Fed>& text, const std::u16string& phrase, bool fold, bool whole)
{
    std::vector<uint32_t> found;
    auto same = [&](char16_t a, char16_t b) {
        return fold ? char_to_lower(a) == char_to_lower(b) : a == b;
    };
    const size_t m = phrase.size();
    for (size_t s = 0; s + m <= text.size(); ++s) {
        size_t k = 0;
        while (k < m && same(text[s + k].c, phrase[k]))
            ++k;
        if (k < m)
            continue;
        if (whole
            && ((s > 0 && !boundary(text[s - 1].c))
                || (s + m < text.size() && !boundary(text[s + m].c))))
            continue;
        found.push_back(text[s].offset);
    }
    return found;
}

struct Found {
    uint32_t start;
    uint32_t end;
};

std::vector<Found> scanner_forward(
    DocumentScanner& scanner, const SharedWString& phrase, bool fold, bool whole)
{
    std::vector<Found> out;
    int32_t mode = FIND_FROM_START;
    uint32_t from = 0;
    uint32_t to = UINT32_MAX;
    uint32_t end = 0;
    while (scanner.find(phrase, from, to, end, fold, whole, mode) && out.size() < 100000) {
        out.push_back({from, end});
        from = end;
    }
    return out;
}

std::vector<Found> scanner_backward(
    DocumentScanner& scanner, const SharedWString& phrase, bool fold, bool whole)
{
    std::vector<Found> out;
    int32_t mode = FIND_FROM_END;
    uint32_t from = 0;
    uint32_t to = 0;
    uint32_t end = 0;
    while (scanner.find(phrase, from, to, end, fold, whole, mode) && out.size() < 100000)
        out.insert(out.begin(), {to, end});
    return out;
}

// The scanner's matches are matches of the plain search, and every match of
// the plain search is found, unless it begins inside a match found just
// before it (a search goes on after the word that completed a match).
std::string compare(const std::vector<Found>& scanned, const std::vector<uint32_t>& plain)
{
    size_t k = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        while (k < scanned.size() && scanned[k].start < plain[i])
            ++k;
        if (k < scanned.size() && scanned[k].start == plain[i])
            continue;
        bool inside = k > 0 && scanned[k - 1].start < plain[i] && plain[i] < scanned[k - 1].end;
        if (!inside)
            return "missed the match at " + std::to_string(plain[i]);
    }
    for (const Found& f : scanned) {
        if (!std::binary_search(plain.begin(), plain.end(), f.start))
            return "found a match at " + std::to_string(f.start) + " that is none";
        if (f.end <= f.start)
            return "a match that ends before it begins at " + std::to_string(f.start);
    }
    return "";
}

// Tags, words and white space read straight from a window give the
// tokens, offsets and attributes that the token tables give.
TEST(OutsidePages, TheWindowReaderGivesTheTablesTokens)
{
    std::vector<std::string> pages = sampled_outside_pages();
    ASSERT_FALSE(pages.empty());
    size_t failures = 0;
    for (size_t p = 0; p < pages.size() && failures < 5; ++p) {
        std::vector<std::string> tokens[2];
        for (bool whole : {true, false}) {
            PageSource page(pages[p]);
            HtmlContentDocument doc;
            doc.set_window_reader(whole);
            doc.attach(&page.source, 0);
            doc.seek(0, false);
            tokens[whole] = test::token_dump(doc);
        }
        const auto diff
            = std::mismatch(tokens[0].begin(), tokens[0].end(), tokens[1].begin(), tokens[1].end());
        if (diff.first != tokens[0].end() || diff.second != tokens[1].end()) {
            ADD_FAILURE() << pages[p] << ": token " << (diff.first - tokens[0].begin()) << ": "
                          << (diff.first != tokens[0].end() ? *diff.first : "(end)") << " vs "
                          << (diff.second != tokens[1].end() ? *diff.second : "(end)");
            ++failures;
        }
    }
}

TEST(OutsidePages, PhraseSearchFindsWhatAPlainSearchFinds)
{
    struct Search {
        std::u16string phrase;
        bool fold;
        bool whole;
    } searches[] = {
        {u"the", true, true},
        {u"Python", false, false},
        {u"of the", false, true},
        {u"e.g.", true, false},
    };
    std::vector<std::string> pages = sampled_outside_pages();
    ASSERT_FALSE(pages.empty());
    size_t failures = 0;
    size_t matches = 0;
    for (size_t p = 0; p < pages.size() && failures < 10; ++p) {
        const std::string& path = pages[p];
        std::vector<Fed> text = scanned_text(read_file(path));
        PageSource page(path);
        MarkupScanner scanner;
        scanner.attach(&page.source);
        // One search a page, in turn, forward and backward (a backward
        // search reads a window again for each match in it, so the
        // commonest word goes backward on one page in four of its turn).
        const size_t s = p % 4;
        const Search& search = searches[s];
        SharedWString phrase(search.phrase.data(), uint32_t(search.phrase.size()));
        std::vector<uint32_t> plain = plain_search(text, search.phrase, search.fold, search.whole);
        matches += plain.size();
        for (bool back : {false, true}) {
            if (back && s == 0 && p % 16 != 0)
                continue;
            std::vector<Found> found = back
                ? scanner_backward(scanner, phrase, search.fold, search.whole)
                : scanner_forward(scanner, phrase, search.fold, search.whole);
            std::string problem = compare(found, plain);
            if (!problem.empty()) {
                ADD_FAILURE() << path << ": \""
                              << test::utf8_of(search.phrase.data(), search.phrase.size()) << "\" "
                              << (back ? "backward" : "forward") << ": " << problem;
                ++failures;
            }
        }
    }
    // Over 5000 matches in all the pages; a sample finds its share.
    EXPECT_GT(matches, 5000u * pages.size() / outside_pages().size());
}

// The markup scanner passes over text in which no match can begin; reading
// every token instead gives the same finds on every sampled page.
TEST(OutsidePages, PassingOverTextGivesTheFindsOfReadingEveryToken)
{
    const std::u16string searches[] = {u"the", u"Python", u"of the", u"e.g.", u"&", u"a"};
    std::vector<std::string> pages = sampled_outside_pages();
    ASSERT_FALSE(pages.empty());
    size_t failures = 0;
    size_t found = 0;
    for (size_t p = 0; p < pages.size() && failures < 10; ++p) {
        PageSource page(pages[p]);
        MarkupScanner skipping;
        skipping.attach(&page.source);
        MarkupScanner reading;
        reading.attach(&page.source);
        reading.set_skipping(false);
        const std::u16string& text = searches[p % std::size(searches)];
        SharedWString phrase(text.data(), uint32_t(text.size()));
        const bool fold = p % 2 == 0;
        const bool whole = p % 3 == 0;
        for (bool back : {false, true}) {
            auto run = [&](DocumentScanner& s) {
                return back ? scanner_backward(s, phrase, fold, whole)
                            : scanner_forward(s, phrase, fold, whole);
            };
            const std::vector<Found> fast = run(skipping);
            const std::vector<Found> full = run(reading);
            found += full.size();
            size_t i = 0;
            while (i < fast.size() && i < full.size() && fast[i].start == full[i].start
                && fast[i].end == full[i].end)
                ++i;
            if (i < fast.size() || i < full.size()) {
                ADD_FAILURE() << pages[p] << ": \"" << test::utf8_of(text.data(), text.size())
                              << "\" " << (back ? "backward" : "forward") << " differs at find "
                              << i << " of " << full.size();
                ++failures;
            }
        }
    }
    EXPECT_GT(found, 1000u * pages.size() / outside_pages().size());
}

} // namespace
} // namespace quil
