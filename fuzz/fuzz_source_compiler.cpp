// Fuzz target: text of any bytes compiled by the source compiler into a
// publisher's text stream, its links resolved and its placeholders filled
// as the compile driver does before the book is written. Every reference
// leads outside the (missing) source tree, so nothing is read; no run of X
// may be left in the text of a source that has none of its own.
#include "core/files/path_text.h"
#include "fuzz/fuzz_stream_text.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace quil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    Publisher p;
    p.reset();
    p.add_main_part();
    const String path = path_from_utf8("/nonexistent-quil-fuzz/book/a.html");
    p.begin_source_part(path);
    SourceCompiler compiler(p);
    compiler.set_base_path(path, SOURCE_KIND_MARKUP);
    String text;
    text.assign(data, uint32_t(size), -1);
    compiler.detect_encoding(text);
    if (text.code_page() != CODEPAGE_UTF8 && !text.convert_to(CODEPAGE_UTF8))
        return 0;
    bool written
        = compiler.compile(p.text_stream(), text, text.code_page(), size & 1, size & 2, false);
    if (!written)
        return 0;
    int64_t end = p.text_stream().seek(0, 2);
    p.parts()[0].end = int32_t(end);
    p.resolve_links();
    if (!p.patch_links(p.text_stream()) || !p.fill_unfilled_placeholders())
        return 0;
    // A source's own X's, typed or as references, pass through as text: only
    // a source without any can show that no placeholder was left.
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    if (source.find_first_of("X&") == std::string_view::npos
        && fuzz_stream_text(p.text_stream()).find("XXXXX") != std::string::npos)
        std::abort();
    return 0;
}
