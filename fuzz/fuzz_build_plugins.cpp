// Fuzz target: arbitrary bytes as the markup of a transform step, read by
// the apply-xsl plugin's step reader for each of its elements, and as a
// content document whose headings the table-of-contents plugin walks (two
// levels by tag, a third by attribute), with the entries saved as text.
// The document is a memory file and the package lies in a folder that does
// not exist, so nothing is written. Nothing may crash, hang or recurse
// without bound.
#include <cstdint>

#include "fuzz/fuzz_memory_file.h"
#include "publish/package/toc_plugin.h"
#include "publish/package/xsl_plugin.h"

namespace {

using namespace quil;

constexpr uint32_t MOST_STEPS = 64;

void read_steps(const uint8_t* data, size_t size, const String& package, const String& cache)
{
    String text;
    text.assign(data, uint32_t(size), CODEPAGE_UTF8);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    MarkupDocument doc;
    doc.set_parse_mode(PARSE_XML);
    doc.parse(text);
    XslPlugin plugin;
    uint32_t steps = 0;
    for (uint32_t n = 1; n < doc.node_count() && steps < MOST_STEPS; ++n) {
        if (doc.node_unchecked(n).kind != NODE_ELEMENT)
            continue;
        ++steps;
        BuildStep step {&doc, int32_t(n), package, cache, nullptr};
        String input, idref, sheet, output, id;
        int32_t kind = 0;
        (void)plugin.parse_step(step, input, idref, sheet, output, id, kind);
    }
}

void walk_headings(const std::string& path, const String& package, const String& cache)
{
    ChunkArray<TocLevel> levels;
    TocLevel level;
    level.tag = String(u"h1");
    (void)levels.append(level);
    level.tag = String(u"h2");
    (void)levels.append(level);
    level.tag = String();
    level.attribute = String(u"class");
    level.value = String(u"title");
    (void)levels.append(level);
    MarkupDocument steps;
    BuildStep step {&steps, -1, package, cache, nullptr};
    String p(path.c_str(), CODEPAGE_UTF8);
    p.select_all();
    XmlMakeTocPlugin plugin;
    MarkupDocument toc;
    if (plugin.heading_entries(step, TocSource(), p, levels, toc)) {
        String entries;
        toc.save_to_string(entries, 1, CODEPAGE_UTF8, String());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static quil::fuzz::MemoryFile file("build_plugins");
    const String package(u"/nonexistent-quil-fuzz/book.opf");
    const String cache(u"/nonexistent-quil-fuzz/book_opfcache");
    read_steps(data, size, package, cache);
    std::string path = file.hold(data, size);
    if (!path.empty())
        walk_headings(path, package, cache);
    return 0;
}
