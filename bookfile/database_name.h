// Names of object databases that links and pages name: made safe before they
// become file names, so that a name from a page cannot reach another folder.
#pragma once

#include "core/chars/shared_wstring.h"

namespace quil {

constexpr uint32_t DATABASE_NAME_MAX = 32;

// The first 32 characters of the name, each one other than an ASCII letter
// or digit replaced by "_". False, with out emptied, when no letter or digit
// remains or memory runs out.
[[nodiscard]] bool sanitize_database_name(const SharedWString& name, SharedWString& out);

} // namespace quil
