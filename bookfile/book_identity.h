// The quick test that tells whether a file is an e-book of this program,
// with the book's name.
#pragma once

#include "core/text/string.h"

namespace quil {

// True for QUIL/BOOK and REAd/TEXt databases; name is the database name,
// or the full name from record 0 when the book carries one.
bool book_identity(const String& path, String& name);

} // namespace quil
