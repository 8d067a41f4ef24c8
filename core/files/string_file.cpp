// load_text_file and read_stream: whole-file reads into a text with
// byte-order-mark detection. Errors: 7 when the file cannot be opened or
// read whole, or a UTF-16 text has an odd number of bytes (the last byte is
// dropped); 3 when the buffer cannot be had (nothing is read).
#include "core/files/string_file.h"

#include "core/files/byte_filter.h"

#include <cstring>
#include <memory>
#include <new>

namespace quil {

namespace {

enum class Mark { NONE, UTF16_LE, UTF16_BE, UTF8 };

struct Detected {
    UnitKind kind = UNIT_BYTE;
    int32_t tag = CODEPAGE_UNKNOWN;
    bool swap = false;
    bool odd = false;
};

// Reads length bytes into text with the detected kind; the text keeps what
// could be read.
void fill_text(String& text, Win32File& file, uint32_t length, const Detected& d)
{
    bool sensitive = text.is_sensitive();
    uint8_t* bytes = length ? new (std::nothrow) uint8_t[length] : nullptr;
    if (length && !bytes) {
        text.clear();
        text.set_error(ERR_NO_MEMORY);
        return;
    }
    uint32_t got = length ? file.read(bytes, length) : 0;
    text.set_raw(bytes, got, d.kind, d.tag);
    if (sensitive && bytes)
        std::memset(bytes, 0, length);
    delete[] bytes;
    if (!text.ok())
        return;
    text.set_cursor(NO_POSITION, 1);
    if (d.swap)
        text.swap_utf16_bytes();
    if (got < length || d.odd)
        text.set_error(ERR_READ);
}

// Size of an open file, positioned at its start; false past 32 bits.
bool whole_size(Win32File& file, uint32_t& size)
{
    int64_t end = file.seek(0, 2);
    file.seek(0, 0);
    if (end < 0 || end > int64_t(UINT32_MAX) - 2)
        return false;
    size = uint32_t(end);
    return true;
}

// Reads the mark; leaves the file after it (or rewound when there is none).
Mark read_mark(Win32File& file, uint32_t size, bool detect_utf8)
{
    uint8_t head[3] = {};
    if (file.read(head, 2) != 2)
        return Mark::NONE;
    if (head[0] == 0xFF && head[1] == 0xFE)
        return Mark::UTF16_LE;
    if (head[0] == 0xFE && head[1] == 0xFF)
        return Mark::UTF16_BE;
    if (detect_utf8 && head[0] == 0xEF && head[1] == 0xBB && size > 2 && file.read(head + 2, 1) == 1
        && head[2] == 0xBF)
        return Mark::UTF8;
    return Mark::NONE;
}

void read_open_file(
    String& text, Win32File& file, bool detect_utf8, std::unique_ptr<ByteFilter> restart)
{
    uint32_t length = 0;
    if (!whole_size(file, length)) {
        text.set_error(ERR_NO_MEMORY);
        return;
    }
    Detected d;
    if (length >= 2) {
        switch (read_mark(file, length, detect_utf8)) {
        case Mark::UTF16_BE:
            d.swap = true; // units are turned to native order after reading
            [[fallthrough]];
        case Mark::UTF16_LE:
            d.kind = UNIT_UTF16;
            d.tag = CODEPAGE_UTF16;
            length -= 2;
            break;
        case Mark::UTF8:
            d.kind = UNIT_MULTIBYTE;
            d.tag = CODEPAGE_UTF8;
            length -= 3;
            break;
        case Mark::NONE:
            file.seek(0, 0);
            // Decoding restarts from the first byte with a fresh filter.
            if (restart)
                file.set_filter(restart.release());
            break;
        }
    }
    if (d.kind == UNIT_UTF16 && (length & 1)) {
        d.odd = true;
        --length;
    }
    fill_text(text, file, length, d);
}

} // namespace

void load_text_file(String& text, const String& path, ByteFilter* filter)
{
    std::unique_ptr<ByteFilter> owned(filter);
    std::unique_ptr<ByteFilter> restart(owned ? owned->clone() : nullptr);
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, 0)) {
        text.set_error(ERR_READ);
        return;
    }
    file.set_filter(owned.release());
    read_open_file(text, file, true, std::move(restart));
    file.close();
}

void read_stream(String& text, Win32File& file)
{
    if (!file.is_open()) {
        text.set_error(ERR_READ);
        return;
    }
    std::unique_ptr<ByteFilter> restart(file.filter() ? file.filter()->clone() : nullptr);
    read_open_file(text, file, false, std::move(restart));
}

void read_stream_fresh(String& text, Win32File& file)
{
    text.set_text_id(-1);
    read_stream(text, file);
}

} // namespace quil
