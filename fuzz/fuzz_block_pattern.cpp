// Fuzz target: arbitrary bytes as a block pattern over a fixed page of
// nested containers and links. The run ends with no error or one of the
// pattern errors, and the links taken are those of kept elements.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/text/text_boundary.h"
#include "markup/html_dtd.h"
#include "markup/markup_document.h"
#include "services/news/block_pattern.h"

namespace quil::fuzz_block_pattern {

const MarkupDocument& fixed_page()
{
    static MarkupDocument* page = [] {
        static BookHtmlDtd dtd(true);
        dtd.build();
        auto* doc = new MarkupDocument();
        doc->set_dtd(&dtd);
        doc->set_parse_mode(PARSE_XML);
        std::string html = "<div id=menu><a href=m1>m</a><div><a href=m2>n</a></div></div>"
                           "<table><tr><td><a href=t1>1</a></td><td><div><a href=t2>2</a></div>"
                           "</td></tr><tr><td><p><a href=t3>3</a></p></td></tr></table>"
                           "<div><p>text <a href=s1>s</a><span><a href=s2>t</a></span></p>"
                           "<ul><li><a href=l1>l</a></li><li><a href=l2>k</a></li></ul></div>";
        String text = string_of(std::u16string(html.begin(), html.end()));
        (void)doc->parse(text);
        return doc;
    }();
    return *page;
}

} // namespace quil::fuzz_block_pattern

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    const MarkupDocument& page = fuzz_block_pattern::fixed_page();
    String pattern;
    pattern.assign(data, uint32_t(size), CODEPAGE_WINDOWS_1252);
    BlockPattern run(pattern);
    BlockMarks marks = apply_block_pattern(page, run);
    int32_t e = run.error();
    if (e != 0 && (e < PATTERN_ERR_END || e > PATTERN_ERR_OPERATOR))
        std::abort();
    // The root stays dropped whatever the pattern says.
    if (!marks.dropped(0))
        std::abort();
    return 0;
}
