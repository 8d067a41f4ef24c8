// The server-page pass of a book build: a page's directive checked, the
// comments of its code blocks removed (line breaks kept), the page written
// into the book's trailer file and compiled with the script engine, and on
// request its compiled program stored in place of the text. Runs on the
// caller's thread.
//
// Not the reader's compile of a page (script/server_page_translator.h):
// this one writes a book, so it lives in a scope of its own.
//
//   ErrorState status;
//   publishing::compile_server_page(page, trailer, store_compiled, status);
#pragma once

#include "core/text/error_state.h"
#include "core/text/string.h"

#include <cstdint>

namespace quil {

class Win32File;

constexpr int32_t PUB_COND_PAGE_CODE_PAGE = 85;
constexpr int32_t PUB_ERR_PAGE_BLOCK = 201;
constexpr int32_t PUB_ERR_PAGE_DIRECTIVE = 202;
constexpr int32_t PUB_ERR_PAGE_PROGRAM = 219;

namespace publishing {

// The page (in its code page) written at the file's position: 201 for a
// "<%" without a single "%>", 202 for a first block that is not the
// JavaScript directive (nothing written for either), 184 for a short write,
// 219 when the memory to read the page back or to hold its program cannot be
// had (nothing stored). A page that does not compile stays as text. True
// when the page (or its program) is in the file.
bool compile_server_page(
    const String& page, Win32File& output, bool store_compiled, ErrorState& status);

} // namespace publishing
} // namespace quil
