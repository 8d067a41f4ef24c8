// Fuzz target: the input, cut at its first zero byte, is a definitions file
// and an interactions file; both are parsed as XML, imported into fresh
// interaction indexes and the indexes written with their links resolved.
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "markup/markup_document.h"
#include "publish/compiler/index_writer.h"
#include "publish/publisher/interaction_import.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using namespace quil;

void interaction_parse(MarkupDocument& doc, const uint8_t* bytes, size_t length)
{
    doc.set_parse_mode(PARSE_XML);
    String text;
    text.assign(bytes, uint32_t(length), CODEPAGE_UTF8);
    doc.parse(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t first = cut ? size_t(cut - data) : size;
    MarkupDocument definitions, interactions;
    interaction_parse(definitions, data, first);
    if (cut)
        interaction_parse(interactions, cut + 1, size - first - 1);
    IndexRecordWriter specialities(CODEPAGE_UTF8, 9);
    IndexRecordWriter classes(CODEPAGE_UTF8, 9);
    RawRecordIndexWriter texts(CODEPAGE_UTF8, -1);
    InteractionImporter importer;
    (void)importer.import_definitions(definitions, specialities, classes, size % 2, size % 3);
    (void)importer.import_interactions(interactions, classes, texts);
    (void)specialities.resolve_cross_references(296, classes, false, false, false);
    (void)classes.resolve_cross_references(293, texts, false, false, false);
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    if (db) {
        (void)specialities.write(*db);
        (void)classes.write(*db);
        (void)texts.write(*db);
    }
    return 0;
}
