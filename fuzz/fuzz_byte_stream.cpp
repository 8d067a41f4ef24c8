// Reads outside bytes through every checked reader of the byte stream, the
// binary archive and the big-endian numbers: nothing may read out of bounds,
// loop without end or allocate from an unchecked length.
#include "core/containers/binary_archive.h"
#include "core/containers/byte_stream.h"
#include "core/containers/sorted_index.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    if (size > 1 << 20)
        return 0;
    ByteStream s;
    s.write(data, uint32_t(size));
    BinaryArchive archive(&s);
    // The first byte picks the order of readers, so each can follow any other.
    uint8_t plan = size ? data[0] : 0;
    for (int step = 0; step < 64 && s.remaining(); ++step) {
        switch ((plan + step) % 6) {
        case 0: {
            uint32_t v;
            // Any answer will do: the target looks for crashes, hangs and leaks.
            (void)s.read_varint(v);
            break;
        }
        case 1: {
            ByteStream block;
            (void)s.read_block(block);
            break;
        }
        case 2: {
            uint32_t words[3];
            s.read_u32_be_checked(words, 3);
            uint16_t halves[3];
            s.read_u16_be_checked(halves, 3);
            break;
        }
        case 3: {
            SharedWString text;
            (void)archive.read_wide_string(text);
            break;
        }
        case 4: {
            uint8_t e;
            (void)archive.read_small_enum(e);
            (void)archive.read_zero_byte();
            break;
        }
        default: {
            uint8_t buf[8] = {};
            uint32_t n = s.remaining() < 8 ? s.remaining() : 8;
            s.bytes().read_at(s.cursor(), buf, n);
            uint32_t v;
            uint32_t used = read_varint_be(buf, v, n);
            if (!s.skip(used ? used : 1))
                return 0;
            break;
        }
        }
        // A failed read leaves the cursor (and the flag stays cleared): move
        // on by one byte so the unchecked-flag readers see the rest.
        if (!s.is_ok())
            s.skip(1);
    }
    return 0;
}
