// The bytes a fuzz target's publisher wrote into its text stream, read back
// from the stream's start (an unreadable stream aborts: it is a finding).
#pragma once

#include "core/files/win32_file.h"

#include <cstdlib>
#include <string>

namespace quil {

inline std::string fuzz_stream_text(Win32File& f)
{
    int64_t end = f.seek(0, 2);
    std::string out(size_t(end > 0 ? end : 0), '\0');
    if (end > 0 && (f.seek(0, 0) != 0 || f.read(out.data(), uint32_t(end)) != uint32_t(end)))
        std::abort();
    return out;
}

} // namespace quil
