// Fuzz target: path queries. The input up to the first newline is the
// path, the rest a document; results must come sorted without duplicates.
#include <cstdlib>

#include "fuzz/fuzz_markup_common.h"
#include "markup/markup_query.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t cut = 0;
    while (cut < size && data[cut] != '\n')
        ++cut;
    quil::String path;
    path.assign(data, uint32_t(cut), quil::CODEPAGE_UTF8);
    path.select_all();
    quil::String text;
    if (cut < size)
        text.assign(data + cut + 1, uint32_t(size - cut - 1), quil::CODEPAGE_UTF8);
    text.select_all();
    quil::MarkupDocument doc;
    doc.parse(text);
    doc.status().clear();
    for (uint32_t context : {0u, 1u}) {
        quil::GrowArray<uint32_t> out;
        // Any status will do; the output must be in document order.
        (void)quil::markup_select(doc, path, context, out);
        for (uint32_t i = 1; i < out.count(); ++i)
            if (out.data()[i - 1] >= out.data()[i])
                std::abort();
    }
    return 0;
}
