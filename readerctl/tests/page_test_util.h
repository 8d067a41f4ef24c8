// Reading back what a page writer wrote: the text of records 1 on (UTF-16
// big-endian) and the bytes of a record.
#pragma once

#include "bookfile/record_database.h"
#include "core/chars/shared_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

inline SharedWString w(const char16_t* text)
{
    return SharedWString(text);
}

inline std::vector<uint8_t> record_bytes(RecordDatabase& db, uint16_t index)
{
    uint32_t size = 0;
    if (!db.record_size(index, &size))
        return {};
    std::vector<uint8_t> bytes(size);
    if (size && !db.read_bytes(index, 0, size, bytes.data()))
        return {};
    return bytes;
}

inline std::u16string page_text(RecordDatabase& db)
{
    std::u16string text;
    for (uint16_t i = 1; i < db.record_count(); ++i) {
        std::vector<uint8_t> bytes = record_bytes(db, i);
        for (size_t k = 0; k + 1 < bytes.size(); k += 2)
            text += char16_t(bytes[k] << 8 | bytes[k + 1]);
    }
    return text;
}

} // namespace quil::test
