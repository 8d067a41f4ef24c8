// Fuzz target for the SharedWString operations that read text from pages and
// scripts: percent decoding and encoding, number parsing, argument
// substitution, searches and pool packing. The first byte picks a base; the
// rest is read as UTF-16 units (low byte first).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/chars/shared_wstring.h"

using quil::SharedWString;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint32_t base = data[0] % 40;
    std::vector<char16_t> units;
    for (size_t i = 1; i + 1 < size; i += 2)
        units.push_back(char16_t(data[i] | data[i + 1] << 8));
    const SharedWString input(units.data(), uint32_t(units.size()));

    for (bool component : {false, true}) {
        SharedWString decoded(input);
        decoded.url_code(false, component);
        if (decoded.length() > input.length())
            __builtin_trap();
    }
    // Encoding one component and decoding it gives the text back.
    SharedWString round(input);
    round.url_code(true, true);
    round.url_code(false, true);
    if (round.compare(input, false) != 0)
        __builtin_trap();

    uint32_t u = 0;
    int32_t s = 0;
    // Any answer will do: the target looks for crashes, hangs and leaks.
    (void)input.parse_unsigned(base, u);
    (void)input.parse_int(base, s);

    SharedWString args[3] = {SharedWString(u"one"), input, SharedWString()};
    SharedWString out;
    input.format_args(args, 3, out);

    SharedWString needle;
    needle.assign_left(input, 2);
    if (input.find(needle, base) > input.length())
        __builtin_trap();
    uint32_t index = 0;
    if (input.find_char(u'%', index, base) && input[index] != u'%')
        __builtin_trap();

    SharedWString trimmed(input);
    trimmed.trim(true, true);
    quil::SharedWStringPool pool;
    pool.set_block_size(base + 1);
    pool.pack(trimmed, (base & 1) != 0);
    SharedWString copy(trimmed);
    copy.erase(1, 2);
    copy.append(input);
    return 0;
}
