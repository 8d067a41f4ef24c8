// The HotSync conduit's registration: where the handheld's sync manager
// finds the conduit library. There is no Palm conduit manager here, so
// registered means recorded in the registry store (local machine,
// "SOFTWARE\QuillStone\HotSync Conduit", value "Path"), where the sync side
// looks for it.
//
// Calling thread only; each call reads and writes the store once.
#pragma once

#include "core/text/string.h"

namespace quil {

inline constexpr char CONDUIT_REGISTRY_KEY[] = "SOFTWARE\\QuillStone\\HotSync Conduit";
inline constexpr char CONDUIT_REGISTRY_VALUE[] = "Path";

// Records the library's path; nothing is written when it is recorded
// already. Whether it is recorded now.
bool register_conduit_library(const String& path);
// Removes the record when it names this path (another conduit's stays).
// True unless the record could not be removed.
bool unregister_conduit_library(const String& path);
// The recorded path, empty when none.
String registered_conduit_library();

} // namespace quil
