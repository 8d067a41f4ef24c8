// Plain text and HTML files from untrusted bytes: the byte-order mark, the
// whole file read into a text value, and the document source that serves it
// in blocks of 4,096 characters in each target encoding, with positions
// mapped both ways. The first byte picks the default and target encodings
// and where the served part starts.
#include "bookfile/text_file_source.h"
#include "core/chars/shared_wstring.h"
#include "core/files/path_text.h"
#include "core/files/string_file.h"
#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "fuzz/fuzz_memory_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size < 1 || size > (1u << 20))
        return 0;
    static fuzz::MemoryFile file("fuzz-text");
    const uint8_t pick = data[0];
    std::string name = file.hold(data + 1, size - 1);
    if (name.empty())
        return 0;
    const String path = path_from_utf8(name);

    String whole;
    load_text_file(whole, path);

    const int32_t defaults[] = {1252, CODEPAGE_UTF8, CODEPAGE_UTF16, 932};
    const int32_t targets[] = {CODEPAGE_UTF16, 1252, CODEPAGE_UTF8};
    auto source_file = std::make_unique<Win32File>();
    if (!source_file->open(path, FileOpen::FILE_READ | FileOpen::FILE_OPEN_EXISTING, 0))
        return 0;
    TextFileSource source;
    const uint32_t start = (pick & 0x40) ? uint32_t(pick & 0x0F) : 0;
    const int64_t length = (pick & 0x80) ? int64_t(size / 2) : -1;
    if (!source.open(std::move(source_file), defaults[pick & 3], targets[(pick >> 2) % 3], start,
            length, SharedWString(u"fuzz.txt")))
        return 0;
    source.text_length();
    uint32_t offset = 0;
    for (int blocks = 0; blocks < 64; ++blocks) {
        TextBlock block;
        if (!source.get_block(offset, &block, 0, (pick & 0x20) != 0))
            break;
        source.to_source_offset(block, block.length / 2);
        source.to_target_offset(block, block.source_length / 2);
        source.release_block(block.id);
        if (block.source_length == 0)
            break;
        offset = block.start + block.source_length;
    }
    source.close();
    return 0;
}
