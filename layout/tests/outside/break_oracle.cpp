// libunibreak over UTF-16, with its answers under names of our own.
#include "layout/tests/outside/break_oracle.h"

#include <linebreak.h>

#include <mutex>

namespace quil::test {

std::vector<BreakAfter> uax14_breaks(const std::u16string& text, const char* language)
{
    static std::once_flag ready;
    // The library's tables must be set up before the first query; call_once does this a single
    // time, even with several threads.
    std::call_once(ready, [] { init_linebreak(); });
    std::vector<char> raw(text.size());
    if (!text.empty())
        set_linebreaks_utf16(
            reinterpret_cast<const utf16_t*>(text.data()), text.size(), language, raw.data());
    // Units start as NONE, so the library's no-break and inside-a-character answers need no
    // branch; an empty text gives an empty result.
    std::vector<BreakAfter> out(text.size(), BreakAfter::NONE);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == LINEBREAK_MUSTBREAK)
            out[i] = BreakAfter::MUST;
        else if (raw[i] == LINEBREAK_ALLOWBREAK)
            out[i] = BreakAfter::ALLOWED;
    }
    return out;
}

} // namespace quil::test
