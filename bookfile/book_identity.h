// The quick test that tells whether a file is an e-book of this program,
// with the book's name, and the key text by which the library and the
// devices name a book.
#pragma once

#include "core/text/string.h"

namespace quil {

// True for QUIL/BOOK and REAd/TEXt databases; name is the database name,
// or the full name from record 0 when the book carries one.
bool book_identity(const String& path, String& name);

// The book's database name (up to its first zero), ":" and the unsigned
// unique number of its book header, as UTF-16: 0 on success, non-zero when
// the path is empty or the book cannot be read (out is then unchanged).
int32_t book_key_text(const String& path, String& out);

} // namespace quil
