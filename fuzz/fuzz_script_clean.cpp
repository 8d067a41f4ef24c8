// Fuzz target: script text of any bytes cleaned and scanned for functions as
// the source compiler does, and cleaned block by block in raw mode as the
// server-page pass does. A function must lie inside the cleaned text and
// begin with "function" and a blank; raw cleaning never loses or adds a line; the
// script tag's number must lead from its start to the script's end.
#include "publish/publisher/scripts.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace quil;

size_t script_clean_line_breaks(const uint8_t* p, size_t n)
{
    size_t breaks = 0;
    for (size_t i = 0; i < n; ++i)
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n')))
            ++breaks;
    return breaks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // The first byte picks the code page the text is tagged with.
    const int32_t code_page = size && (data[0] & 1) ? CODEPAGE_WINDOWS_1252 : CODEPAGE_UTF8;
    String text;
    text.assign(data, uint32_t(size), code_page);

    ScriptFunctionList list;
    int32_t line = 0;
    list.parse(text, &line, list.status());
    const String& cleaned = list.cleaned_text();
    const std::string bytes(reinterpret_cast<const char*>(cleaned.data()), cleaned.byte_length());
    for (uint32_t i = 0; i < list.functions().count(); ++i) {
        const ScriptFunction& f = list.functions()[i];
        // "function" and a blank: a space, a tab, a form feed or a vertical tab.
        if (f.start >= f.end || f.end > bytes.size() || f.start + 9 > bytes.size()
            || bytes.compare(f.start, 8, "function") != 0
            || std::string(" \t\f\v").find(bytes[f.start + 8]) == std::string::npos)
            std::abort();
    }
    const std::string tag = script_start_tag(cleaned.byte_length());
    if (std::stoull(tag.substr(43)) != tag.size() + cleaned.byte_length())
        std::abort();

    // Raw mode, in two blocks sharing one comment state.
    uint8_t open = 0;
    ErrorState status;
    const size_t half = size / 2;
    for (auto [from, to] : {std::pair<size_t, size_t> {0, half}, {half, size}}) {
        String out;
        ScriptCleanInput in;
        in.text.assign(data + from, uint32_t(to - from), code_page);
        in.output = &out;
        in.status = &status;
        in.open_comment = &open;
        in.raw = 1;
        clean_script_text(in);
        if (to > from
            && script_clean_line_breaks(out.data(), out.byte_length())
                != script_clean_line_breaks(data + from, to - from))
            std::abort();
    }
    return 0;
}
