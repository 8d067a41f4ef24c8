// Fuzz target for the decoders of outside text: UTF-8 with the position map
// (book records), the serialised String form, references and escapes, and
// the blanking of unknown entities. The first byte picks the map's shift.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/text/code_page.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

using namespace quil;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0xFFFF)
        return 0;
    const uint32_t shift = data[0] % 12;
    const uint8_t* bytes = data + 1;
    const uint32_t count = uint32_t(size - 1);

    // UTF-8 to UTF-16 and 1252 with a map, then every position both ways.
    std::vector<uint32_t> map_words(Utf8OffsetMap::size_for(count) / 4 + 1);
    auto* map = reinterpret_cast<Utf8OffsetMap*>(map_words.data());
    map->shift = shift;
    std::vector<char16_t> wide(count + 1);
    uint32_t out_size = uint32_t(wide.size() * 2);
    if (!decode_utf8_text(bytes, count, CODEPAGE_UTF16, wide.data(), out_size, map)) {
        for (uint32_t u = 0; u <= out_size / 2 + 2; ++u) {
            uint32_t b = 0, back = 0;
            utf8_map_position(u, b, true, map);
            utf8_map_position(b, back, false, map);
        }
        for (uint32_t b = 0; b <= count + 2; ++b) {
            uint32_t u = 0;
            utf8_map_position(b, u, false, map);
        }
        std::vector<uint8_t> again(out_size * 2 + 4);
        uint32_t again_size = uint32_t(again.size());
        encode_utf8_text(wide.data(), out_size, CODEPAGE_UTF16, again.data(), again_size);
    }
    std::vector<uint8_t> narrow(count + 1);
    uint32_t narrow_size = uint32_t(narrow.size());
    decode_utf8_text(bytes, count, CODEPAGE_WINDOWS_1252, narrow.data(), narrow_size, nullptr);

    // Serialised texts, one after another.
    const uint8_t* cursor = bytes;
    size_t remaining = count;
    for (int k = 0; k < 8 && remaining > 0; ++k) {
        String s;
        if (!s.deserialize(cursor, remaining))
            break;
        s.to_utf16();
    }

    // References and escapes over the bytes as 1252 and as UTF-8 text.
    for (int32_t tag : {CODEPAGE_WINDOWS_1252, CODEPAGE_UTF8}) {
        String text;
        text.assign(bytes, count, tag);
        String out;
        decode_char_references(text, out, false);
        xml_escape(text, out, false);
        percent_code_string(text, out, false);
        escape_c_string(text, out, false, true);
        text.normalize_path();
    }
    uint32_t length = 0;
    decode_entity(bytes, count, length);
    std::vector<char> copy(bytes, bytes + count);
    blank_unknown_entities(copy.data(), count);
    return 0;
}
