// HtmlFilter: reduces fetched HTML to what an e-book page can show. Its
// options dissolve tables, font elements and forms, download pictures,
// turn drop-cap pictures into their letter or give plain text; whatever
// the options, what could run in the book reader or send it elsewhere is
// removed: script elements with their content, "on" attributes, embedded
// objects and frames, base, link and refreshing meta elements, references
// whose scheme is not http, https, ftp or mailto, and markup the reader's
// parser and a browser's could read differently (declarations, tag-like
// names, a '<' inside a text or a value).
//
// Runs on the update thread; the page pipeline is used for get-pics only.
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quil {

class HtmlDtd;
class MarkupDocument;
class PagePipeline;

// The option bits of a site job.
inline constexpr int32_t FILTER_NO_TABLES = 1;
inline constexpr int32_t FILTER_NO_FONT = 2;
inline constexpr int32_t FILTER_NO_FORM = 4;
inline constexpr int32_t FILTER_GET_PICS = 8;

struct HtmlFilterOptions {
    bool no_tables = true;
    bool no_font = true;
    bool no_form = false;
    bool get_pics = false;
    bool no_tags = false;
    bool lettrine = false;
    std::u16string lettrine_pattern = u"#.gif";

    // From the words of an html-filter attribute (later words win; an
    // empty list gives the defaults).
    static HtmlFilterOptions from_words(const String& words);
    static HtmlFilterOptions from_bits(int32_t bits);
    // The four bits a site job carries.
    int32_t bits() const;
};

class HtmlFilter {
public:
    // Filters text (parsed here, repaired by dtd) or, when document is
    // given, that document (changed in place). Options from words when
    // given, else from bits. Pictures go to pipeline for page, joined with
    // base_url. The filter never fails: text that does not parse comes out
    // as plain text with its tags removed.
    static void apply(const String* text, MarkupDocument* document, String& output,
        const String* words, int32_t bits, PagePipeline* pipeline, int32_t page,
        const String& base_url, HtmlDtd* dtd);

    // Whether a reference may stay in a page: a book anchor, a relative
    // name, or an http, https, ftp or mailto address.
    static bool allowed_reference(std::u16string_view decoded);
    // Tags and comments removed; what remains is markup text.
    static std::u16string remove_tags(std::u16string_view text);
};

// Matches a lettrine pattern (* any run, ? any character, # one captured
// character) against a picture's address; the captured character or 0.
char16_t match_lettrine(std::u16string_view pattern, std::u16string_view src);

} // namespace quil
