// The navigation state a BookFileReader makes on first use and the small
// facts its navigation pieces share: the look-up tables by kind, the tree
// record views, the guide, the last trailing entry read. Private to the
// reader's sources (book_navigation.cpp, book_index_lookup.cpp,
// book_trailing_entries.cpp, book_navigation_tree.cpp, book_summary.cpp).
#pragma once

#include "bookfile/book_file_reader.h"
#include "bookfile/document_source.h"

#include <cstdint>
#include <vector>

namespace quil {

class BookDatabase;

constexpr int32_t INDEX_KINDS = 11;
// Tree record views the reader keeps.
enum : int { VIEW_TREE_FIRST = 0, VIEW_NODE, VIEW_STRING, VIEW_NODE_TABLE, VIEW_COUNT };

struct BookNavigation {
    struct View {
        PdbRecord* view = nullptr;
        int32_t record = -1;
    };
    std::vector<LinkTarget> guide;
    bool guide_read = false;
    BookDatabase* tables[INDEX_KINDS] = {};
    bool tried[INDEX_KINDS] = {};
    View views[VIEW_COUNT];
    std::vector<uint8_t> entry;
};

// Stored record numbers of the indexes count from the first record after
// the text.
inline int32_t record_base(uint16_t first_non_text)
{
    return first_non_text == NO_RECORD ? 0 : first_non_text;
}

// The database name's length: up to its first NUL, at most 32 bytes.
inline uint32_t name_length(const char* name)
{
    uint32_t n = 0;
    while (n < 32 && name[n])
        ++n;
    return n;
}

} // namespace quil
