// The open-flag word of Win32File and MappedFile as its own type, so that no
// other flag word can be passed for it or combined with it.
//
// Open-flag word: bits 0-1 access (1 read, 2 write, 3 both, 0 none); bits
// 2-4 disposition (4 create new, 8 open existing, 12 open always, 16
// truncate existing, 20 create always; others fail); 0x20 and 0x40 sharing
// (no meaning on this system); 0x80 delete when closed; 0x100 create hidden
// (the name is kept as it is; this system has no such attribute). The
// attribute word's bit 0x100 creates the file read-only.
#pragma once

#include "core/base/flag_enum.h"

#include <cstdint>

namespace quil {

enum class FileOpen : uint32_t {
    FILE_NO_ACCESS = 0,
    FILE_READ = 1,
    FILE_WRITE = 2,
    FILE_ACCESS = 3,
    FILE_CREATE_NEW = 4,
    FILE_OPEN_EXISTING = 8,
    FILE_OPEN_ALWAYS = 12,
    FILE_TRUNCATE_EXISTING = 16,
    FILE_CREATE_ALWAYS = 20,
    FILE_DISPOSITION = 0x1C,
    // The disposition's bits one by one: the file is made when missing (4,
    // 12, 20), existing contents are kept (8, 12), existing contents are cut
    // (16, 20).
    FILE_MAY_CREATE = 4,
    FILE_KEEPS_CONTENTS = 8,
    FILE_TRUNCATES = 16,
    FILE_SHARE_READ = 0x20,
    FILE_SHARE_WRITE = 0x40,
    FILE_DELETE_ON_CLOSE = 0x80,
    FILE_HIDDEN = 0x100,
    // Carried by the annotation files' words; nothing reads it.
    FILE_UNUSED_BIT = 0x200,
};
template <> inline constexpr bool is_flag_enum<FileOpen> = true;
using enum FileOpen;

// The attribute word (its own parameter, never part of the flag word).
constexpr uint32_t FILE_ATTR_NORMAL = 0x80;
constexpr uint32_t FILE_ATTR_READ_ONLY = 0x100;

// The words in use.
constexpr FileOpen OPEN_READ_SHARED = FILE_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ;
constexpr FileOpen OPEN_READ_EXCLUSIVE = FILE_READ | FILE_OPEN_EXISTING;
constexpr FileOpen OPEN_CREATE_WRITE = FILE_WRITE | FILE_CREATE_ALWAYS;
constexpr FileOpen OPEN_CREATE_READ_WRITE = FILE_READ | FILE_WRITE | FILE_CREATE_ALWAYS;
constexpr FileOpen OPEN_CREATE_READ_WRITE_SHARED = OPEN_CREATE_READ_WRITE | FILE_SHARE_READ;
constexpr FileOpen OPEN_READ_WRITE_ALWAYS = FILE_READ | FILE_WRITE | FILE_OPEN_ALWAYS;
constexpr FileOpen OPEN_TEMPORARY = OPEN_CREATE_READ_WRITE | FILE_DELETE_ON_CLOSE;

// Naming the words changes none of their values.
static_assert(bits_of(OPEN_READ_SHARED) == 41 && bits_of(OPEN_READ_EXCLUSIVE) == 9);
static_assert(bits_of(OPEN_CREATE_WRITE) == 22 && bits_of(OPEN_CREATE_READ_WRITE) == 23);
static_assert(bits_of(OPEN_CREATE_READ_WRITE_SHARED) == 55);
static_assert(bits_of(OPEN_READ_WRITE_ALWAYS) == 15 && bits_of(OPEN_TEMPORARY) == 151);

} // namespace quil
