// The kinds of view the main frame shows: bits, as view commands and the
// menus' view masks use them.
#pragma once

#include <cstdint>

namespace quil {

inline constexpr int32_t VIEW_NOW_READING = 1;
inline constexpr int32_t VIEW_FEEDS = 2;
inline constexpr int32_t VIEW_LIBRARY_ALL = 4;
inline constexpr int32_t VIEW_LIBRARY_EBOOKS = 8;
inline constexpr int32_t VIEW_LIBRARY_ENEWS = 16;
inline constexpr int32_t VIEW_LIBRARY_EDOCS = 32;
inline constexpr int32_t VIEW_LIBRARY_EAUDIO = 64;
inline constexpr int32_t VIEW_STORE = 128;
inline constexpr int32_t VIEW_DEVICES = 256;
inline constexpr int32_t VIEW_ONLINE_ACCOUNT = 512;
inline constexpr int32_t VIEW_NEWSSTAND = 1024;
// Masks: the library's kinds, and every kind.
inline constexpr int32_t VIEW_MASK_LIBRARY = 0x7c;
inline constexpr int32_t VIEW_MASK_ALL = 0x7ff;

} // namespace quil
