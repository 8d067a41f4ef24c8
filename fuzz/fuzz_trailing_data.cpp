// Fuzz target: the trailing data of text records from bytes that give the
// trailing flags, a record size, boundary and span lists and a text; every
// record's entries are then taken apart again by the reader's parsers,
// bounded by what was written.
#include "bookfile/trailing_entries.h"
#include "publish/compiler/ebook_layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

uint32_t take(const uint8_t*& p, const uint8_t* end, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t k = 0; k < bytes && p < end; ++k)
        v = v << 8 | *p++;
    return v;
}

// The size of the entry that ends at end, read backwards (0 when none).
uint32_t entry_size(const uint8_t* data, uint32_t end)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < 5 && i < end; ++i) {
        uint8_t b = data[end - 1 - i];
        value |= uint32_t(b & 0x7F) << (7 * i);
        if (b & 0x80)
            return value;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    uint32_t flags = take(p, end, 1) & 7;
    uint32_t record = 16 + take(p, end, 2) % 4096;
    uint32_t boundary_count = take(p, end, 1);
    uint32_t span_count = take(p, end, 1);
    std::vector<TextBoundary> boundaries;
    for (uint32_t k = 0; k < boundary_count && p < end; ++k) {
        uint32_t v = take(p, end, 3);
        boundaries.push_back({v >> 1, uint8_t(v & 1)});
    }
    std::vector<SpanEntry> given;
    for (uint32_t k = 0; k < span_count && p < end; ++k) {
        uint32_t start = take(p, end, 3);
        uint32_t length = take(p, end, 2);
        uint32_t index = take(p, end, 1);
        uint32_t entry = take(p, end, 2);
        given.push_back({start, length, index, entry});
    }
    std::vector<SpanEntry> spans;
    for (uint32_t i : sort_spans(given))
        spans.push_back(given[i]);
    std::vector<uint8_t> text(p, end);
    uint32_t length = uint32_t(text.size());
    TrailingDataWriter writer(spans, boundaries, flags);
    std::vector<uint8_t> scratch(TRAILING_SCRATCH_SIZE);
    for (uint32_t start = 0; start < length || start == 0; start += record) {
        uint32_t stop = std::min(start + record, length);
        uint32_t used = 0;
        bool fitted = writer.build(
            text.data(), length, start, stop, scratch.data(), uint32_t(scratch.size()), used);
        if (used > scratch.size())
            __builtin_trap();
        if (!fitted)
            break;
        // Span entry last, the boundary entry before it.
        uint32_t at = used;
        for (uint32_t bit : {2u, 4u}) {
            if (!(flags & bit))
                continue;
            uint32_t n = entry_size(scratch.data(), at);
            if (n == 0 || n > at)
                __builtin_trap();
            uint32_t field = backward_size_length(n);
            const uint8_t* content = scratch.data() + at - n;
            if (bit == 2) {
                std::vector<SpanItem> items;
                if (!read_span_items(content, n - field, items))
                    __builtin_trap();
            } else {
                std::vector<uint32_t> positions;
                (void)read_boundary_positions(content, n - field, start, positions);
            }
            at -= n;
        }
        if (length == 0)
            break;
    }
    return 0;
}
