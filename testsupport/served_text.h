// The text of a book as the reader serves it, block by block, in the book's
// own encoding: what a test compares with the text it wrote.
#pragma once

#include "bookfile/book_file_reader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

// The start of every block in starts, when given.
inline std::string served_text(BookFileReader& reader, std::vector<uint32_t>* starts = nullptr)
{
    std::string served;
    uint32_t offset = 0;
    TextBlock block;
    while (reader.get_block(offset, &block, 0, false)) {
        if (starts)
            starts->push_back(block.start);
        served.append(reinterpret_cast<const char*>(block.data), block.length);
        offset = block.start + block.source_length;
        reader.release_block(block.id);
        if (block.source_length == 0)
            break;
    }
    return served;
}

// The text of one part of a book with frames, which the reader serves from
// that part's own start.
inline std::string served_part_text(BookFileReader& reader, uint32_t part)
{
    std::string out;
    for (uint32_t offset = 0;;) {
        TextBlock block;
        if (!reader.get_block(offset, &block, part, false))
            break;
        out.append(reinterpret_cast<const char*>(block.data), block.length);
        offset = block.start + block.source_length;
        reader.release_block(block.id);
        if (block.source_length == 0)
            break;
    }
    return out;
}

} // namespace quil::test
