// Fuzz target: opens a book from bytes as the read-only reader sees a mapped
// file, and reads all its text block by block in two target encodings, the
// trailing entries of every record and the metadata items of record 0.
#include "bookfile/book_file_reader.h"
#include "bookfile/exth_block.h"
#include "bookfile/pdb_reader.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    // A private copy, so reads past the input show up under the sanitizers.
    std::vector<uint8_t> image(data, data + size);
    for (int32_t target : {CODEPAGE_UTF16, CODEPAGE_OWN_8BIT}) {
        auto db = std::make_unique<PdbReader>();
        if (!db->open_memory(image.data(), image.size()))
            return 0;
        if (PdbRecord* r0 = db->get_record(0)) {
            uint32_t length = 0;
            find_metadata_item(3, r0->data(), r0->size(), &length);
            db->release_record(r0, false);
        }
        BookFileReader reader;
        if (reader.open(std::move(db), nullptr, CODEPAGE_WINDOWS_1252, target) != BOOK_OK)
            return 0;
        reader.text_length();
        uint32_t offset = 0;
        TextBlock block;
        for (int n = 0; n < 4096 && reader.get_block(offset, &block, 0, false); ++n) {
            volatile uint8_t sink = 0;
            uint32_t unit = reader.target_encoding() == CODEPAGE_UTF16 ? 2 : 1;
            for (uint32_t i = 0; i < block.length * unit; i += 97)
                sink = sink ^ block.data[i];
            reader.to_target_offset(block, block.source_length / 2);
            reader.to_source_offset(block, block.length / 2);
            reader.release_block(block.id);
            if (block.source_length == 0)
                break;
            offset = block.start + block.source_length;
        }
        uint32_t length = 0;
        for (uint32_t r = 1; r <= reader.text_record_count() && r < 64; ++r)
            reader.trailing_bytes(uint16_t(r), &length);
        // A raw read of the first block too.
        if (reader.get_block(0, &block, 0, true))
            reader.release_block(block.id);
    }
    return 0;
}
