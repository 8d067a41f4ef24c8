// Conversion between Windows code pages and UTF-16 through the C library's
// iconv, for the pages the program does not convert with its own tables.
// Takes and gives standard types only, so that nothing above the platform
// layer sees an iconv header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quil::platform {

// The iconv name of a Windows code page number; nullptr when unknown.
// Numbers 0 and 3 (the ANSI pages) resolve through ansi_code_page().
const char* iconv_name_for_code_page(int code_page);

// The system ANSI code page: 1252 unless the environment variable
// QUIL_ANSI_CODEPAGE names another number that iconv knows.
int ansi_code_page();

// True when the code page can be converted at all.
bool code_page_supported(int code_page);

// Bytes of a code page to UTF-16 in native byte order. With a null output
// (or out_units 0) only counts. Bytes that are not valid in the page become
// U+FFFD. Returns false when the page is unknown or the output is too small
// (units_needed still tells the full size).
bool multibyte_to_utf16(int code_page, const uint8_t* input, size_t count, char16_t* output,
    size_t out_units, size_t& units_needed);

// UTF-16 to bytes of a code page. Characters the page lacks become '?' and
// set *used_default (when given). Returns false when the page is unknown or
// the output is too small (bytes_needed tells the full size).
bool utf16_to_multibyte(int code_page, const char16_t* input, size_t units, uint8_t* output,
    size_t out_bytes, size_t& bytes_needed, bool* used_default);

} // namespace quil::platform
