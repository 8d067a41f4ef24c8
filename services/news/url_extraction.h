// The URL list of the extraction script and the two actions that fill it
// from the page text: "extract-url" takes the next link after the text's
// cursor (one a call, for loops), "extract-blocks-url" every link inside
// the blocks a block pattern keeps.
//
// Parameters come from the script element: attribute mode ("unique", the
// default, or "standard"), children tag (default "a"), attr (default
// "href"; a tag without attr takes the element's text), filter
// ("extract-url"; case-sens makes it case-sensitive), attribute max and
// child blocks ("extract-blocks-url").
//
// Result sense: both actions return true when the list stays empty.
#pragma once

#include "core/text/string.h"
#include "core/text/text_scanner.h"

#include <cstdint>
#include <vector>

namespace quil {

class GrabberChannel;
class HtmlDtd;

struct UrlListEntry {
    String url; // UTF-16, as written in the page
    int32_t reserved[4] = {0, 0, 0, 0};
    String link_text; // the first word of the link element's text
    String link_description;
};

class UrlList : public std::vector<UrlListEntry> {
public:
    // Emptied, with room for five, before each action.
    void start()
    {
        clear();
        reserve(5);
    }
};

bool extract_url(GrabberChannel& channel, TextScanner& text, const ScanPosition& window,
    uint32_t element, UrlList& list);
bool extract_blocks_url(
    GrabberChannel& channel, TextScanner& text, uint32_t element, UrlList& list, HtmlDtd* dtd);

// The link as the actions take it: the four entities decoded, and a link
// that holds a quote made its first quoted part.
std::u16string decoded_link(std::u16string link);

} // namespace quil
