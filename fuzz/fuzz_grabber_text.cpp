// Fuzz target: arbitrary bytes as the extraction script's markers (the
// first two lines) and page text (the rest): the text-window operations,
// "extract-url" looped to its end, the fragment search and the feed image.
// Every operation ends, a loop of extract-url takes at most one link per
// tag, and a failed window operation leaves the text's position as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/text_boundary.h"
#include "markup/markup_document.h"
#include "services/news/grabber_channel.h"
#include "services/news/grabber_script.h"
#include "services/news/url_extraction.h"

namespace quil::fuzz_grabber_text {

String latin1(const std::string& bytes)
{
    std::u16string units;
    for (unsigned char c : bytes)
        units.push_back(c);
    return string_of(units);
}

uint32_t add_child(MarkupDocument& doc, uint32_t parent, const char16_t* name, const String& text)
{
    uint32_t e = doc.add_element(parent, String(name), 0, 0, false);
    doc.node(e).closed = 1;
    if (!text.is_empty())
        (void)doc.add_text(e, text, true);
    return e;
}

} // namespace quil::fuzz_grabber_text

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    using namespace quil::fuzz_grabber_text;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t a = input.find('\n');
    size_t b = a == std::string::npos ? std::string::npos : input.find('\n', a + 1);
    std::string begin = input.substr(0, a);
    std::string end
        = a == std::string::npos ? "" : input.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    std::string page = b == std::string::npos ? input : input.substr(b + 1);

    GrabberChannel channel;
    MarkupDocument& script = channel.script;
    uint32_t x = script.add_element(0, String(u"x"), 0, 0, false);
    (void)add_child(script, x, u"begin", latin1(begin));
    (void)add_child(script, x, u"end", latin1(end));
    (void)add_child(script, x, u"filter", latin1(begin.substr(0, 3)));

    TextScanner text;
    static_cast<String&>(text) = latin1(page);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    TextWindow window;
    text.save_position(window);
    ScanPosition before;
    text.save_position(before);
    auto same_position = [&] {
        return text.range_start() == before.range_start && text.range_end() == before.range_end
            && text.cursor() == before.cursor;
    };
    if (goto_marker(script, text, window, x) && !same_position())
        std::abort();
    text.save_position(before);
    if (goto_scope(script, text, window, x) && !same_position())
        std::abort();
    goto_top(text, window);
    text.save_position(before);
    if (erase_range(script, text, window, x) && !same_position())
        std::abort();
    goto_top(text, window);

    // Without and with the filter child (unique mode both times).
    uint32_t tags = 1;
    for (char c : page)
        tags += c == '<';
    for (int pass = 0; pass < 2; ++pass) {
        uint32_t element = x;
        if (pass == 1)
            element = script.add_element(0, String(u"y"), 0, 0, false);
        goto_top(text, window);
        UrlList list;
        uint32_t taken = 0;
        while (!extract_url(channel, text, window, element, list))
            if (++taken > tags)
                std::abort();
    }
    goto_top(text, window);
    seek_fragment(channel, text, latin1(begin));
    String url;
    (void)feed_image_url(text, url);
    return 0;
}
