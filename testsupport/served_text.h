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

// The record numbers of the pictures a served text shows, in order: the
// five digits of each recindex="NNNNN", as a search for the pattern
// recindex="([0-9]{5})" from the end of each match finds them.
inline std::vector<int32_t> picture_records(const std::string& text)
{
    static const std::string LEAD = "recindex=\"";
    std::vector<int32_t> records;
    for (size_t at = text.find(LEAD); at != std::string::npos; at = text.find(LEAD, at + 1)) {
        const size_t digits = at + LEAD.size();
        if (digits + 6 > text.size() || text[digits + 5] != '"')
            continue;
        int32_t number = 0;
        size_t i = digits;
        for (; i < digits + 5 && text[i] >= '0' && text[i] <= '9'; ++i)
            number = number * 10 + (text[i] - '0');
        if (i < digits + 5)
            continue;
        records.push_back(number);
        at = digits + 5; // the next search starts behind the closing quote
    }
    return records;
}

} // namespace quil::test
