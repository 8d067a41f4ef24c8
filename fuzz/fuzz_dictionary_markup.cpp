// Fuzz target: a source of any bytes, between a fixed dictionary head and
// tail so that most inputs meet the dictionary handlers, compiled with an
// index builder, and the indexes built into a memory database. Whatever the
// markup, no dictionary tag may reach the text stream and nothing may be
// written past the stream's end.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "fuzz/fuzz_stream_text.h"
#include "markup/markup_document.h"
#include "publish/publisher/dictionary_markup.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace quil;

const char HEAD[] = "<html><body><idx:compound-keys value=\"ice\"/><idx:exclude-keys "
                    "value=\"the\"/><idx:entry id=\"e0\" scriptable=\"yes\"><idx:orth>seed"
                    "</idx:orth><idx:short>s</idx:short></idx:entry>";
const char TAIL[] = "</idx:entry></body></html>";

// Whether a "<" of the text starts no tag, end tag or declaration.
bool has_stray_angle(const std::string& text)
{
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const char next = at + 1 < text.size() ? text[at + 1] : ' ';
        if (!std::isalpha(static_cast<unsigned char>(next)) && next != '/' && next != '!'
            && next != '?')
            return true;
    }
    return false;
}

// Whether the text, read as the compiler reads a source, holds an element
// of that name.
bool has_element(const std::string& text, const char* name)
{
    String source;
    source.assign(text.data(), uint32_t(text.size()), CODEPAGE_UTF8);
    source.reset_cursor();
    MarkupDocument document;
    document.lock_errors();
    document.set_parse_mode(PARSE_INCREMENTAL);
    for (bool end = false; !end;) {
        end = document.parse(source);
        for (uint32_t i = 1; i < document.node_count(); ++i) {
            const MarkupNode& n = document.node_unchecked(i);
            if (n.kind == NODE_ELEMENT && document.value_is(n, name))
                return true;
        }
        document.clear();
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    Publisher p;
    p.reset();
    if (!p.create_index_builder(CODEPAGE_UTF8, 9, String(u"words"), String(u"")))
        return 0;
    p.add_main_part();
    const String path = path_from_utf8("/nonexistent-quil-fuzz/dictionary/d.html");
    p.begin_source_part(path);
    SourceCompiler compiler(p);
    compiler.set_base_path(path, SOURCE_KIND_MARKUP);
    // A small read-back limit, so large entries take the refusing path too.
    compiler.dictionary().set_entry_read_limit(size & 1 ? 64 : DICT_ENTRY_READ_LIMIT);
    std::string source
        = std::string(HEAD) + std::string(reinterpret_cast<const char*>(data), size) + TAIL;
    String text;
    text.assign(source.data(), uint32_t(source.size()), CODEPAGE_UTF8);
    if (!compiler.compile(p.text_stream(), text, CODEPAGE_UTF8, false, false, false))
        return 0;
    const std::string written = fuzz_stream_text(p.text_stream());
    // A headword or key element never keeps its tag. (A "<" of the
    // source's text that opens no tag is written as it stands, and may
    // join the text after a dropped tag: such inputs are left out.)
    if (!has_stray_angle(source)
        && (has_element(written, "idx:orth") || has_element(written, "idx:key")))
        std::abort();
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    if (!db)
        return 0;
    IndexBuildRecords records;
    (void)p.index_builder()->build(*db, String(u"words"), String(u""), records);
    return 0;
}
