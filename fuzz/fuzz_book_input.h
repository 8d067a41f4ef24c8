// Shared by the fuzz targets that read their input as a book file: the
// book's index tables installed once and the input opened as a Palm
// database over a private copy of its bytes, so reads past the input show
// up under the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bookfile/pdb_reader.h"
#include "database/book_index_tables.h"

namespace quil::fuzz {

// The database over image (which takes the bytes and must outlive it);
// null when the bytes are no database.
inline std::unique_ptr<PdbReader> open_book_input(
    const uint8_t* data, size_t size, std::vector<uint8_t>& image)
{
    static bool installed = (install_book_index_tables(), true);
    (void)installed;
    image.assign(data, data + size);
    auto db = std::make_unique<PdbReader>();
    if (!db->open_memory(image.data(), image.size()))
        return nullptr;
    return db;
}

} // namespace quil::fuzz
