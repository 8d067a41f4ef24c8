// Fuzz target: HtmlFilter::apply over arbitrary text; the first byte picks
// the options. The output must hold no script, event attribute, frame,
// refresh, declaration or foreign-scheme reference (aborts otherwise).
#include "core/text/text_boundary.h"
#include "fuzz/fuzz_markup_common.h"
#include "markup/html_dtd.h"
#include "services/news/html_filter.h"
#include "testsupport/safe_markup_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::BookHtmlDtd* dtd = [] {
        auto* d = new quil::BookHtmlDtd(false);
        d->build();
        return d;
    }();
    static const char16_t* option_sets[] = {u"", u"keep-tables keep-font keep-form", u"no-tags",
        u"lettrine", u"lettrine(*#.png) no-form", u"no-tags keep-tables"};
    uint8_t choice = size ? data[0] : 0;
    quil::String text = quil::fuzz::markup_text(size ? data + 1 : data, size ? size - 1 : 0);
    quil::String out;
    quil::String words(option_sets[choice % 6]);
    bool by_bits = choice & 0x80;
    quil::HtmlFilter::apply(&text, nullptr, out, by_bits ? nullptr : &words, choice & 15, nullptr,
        0, quil::String(u"http://h.test/"), dtd);
    std::string problem = quil::test::unsafe_markup(quil::utf16_of(out));
    if (!problem.empty()) {
        std::fprintf(stderr, "filtered output not safe: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
