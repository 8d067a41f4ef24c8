// Free functions on paths and folders: existence, sizes, times and the
// read-only attribute, creating folders and trees, absolute and full paths,
// the long form of a path, the home of system files, volume labels, the
// writable test, and the shell's silent copy, move and delete.
//
// Results are true on success unless said otherwise; failures leave the
// file layer's last error (platform::file_last_error) as the system set it.
// Times are 100-ns units since 1601 UTC.
#pragma once

#include "core/text/string.h"

#include <cstdint>

namespace quil {

// A trailing separator is ignored; a bare drive ("C:") counts as existing.
bool path_exists(const String& path);
// False when missing or when the size needs more than 32 bits.
bool get_file_size(const String& path, uint32_t& size);
bool is_read_only_file(const String& path);
bool get_file_time(const String& path, uint64_t& time);
bool set_file_time(const String& path, uint64_t time);
// From the opened file; false when it cannot be opened or the time is 0.
bool get_file_creation_time(const String& path, uint64_t& time);
bool clear_read_only(const String& path);
bool create_directory(const String& path);
// Creates every missing level, outermost first.
bool create_directory_tree(const String& path);
// True for "/..." (this system's absolute form), "\\..." and "X:\...".
bool is_absolute_path(const String& path);
// Replaces path by its full form (at most 519 characters); an empty path
// stays empty and succeeds.
bool full_path(String& path);
// Characters copied (without terminator); when size cannot hold the path
// and its terminator, error 122 and the size needed; 0 on failure.
uint32_t get_long_path_name(const char16_t* short_path, char16_t* buffer, uint32_t size);
// The folder that stands for the system folder here: the user's home, with
// a trailing separator.
bool windows_folder(String& out);
bool volume_label(const String& root, String& label);
// False when a "qst_ro" marker lies at the root of path's mount; otherwise
// whether a file can be created at path (it is removed again). A file that
// is already at path is opened for writing only, never emptied or removed.
bool is_writable_location(const String& path);

// Operations of shell_file_operation.
constexpr uint32_t SHELL_MOVE = 1;
constexpr uint32_t SHELL_COPY = 2;
constexpr uint32_t SHELL_DELETE = 3;

bool shell_file_operation(uint32_t operation, const String& from, const String& to);
bool delete_path(const String& path);
bool copy_path(const String& from, const String& to);
// The folder's contents ("folder/*.*") into another folder.
bool copy_folder_contents(const String& from, const String& to);
bool move_folder_contents(const String& from, const String& to);
// Copies a file to `to` under a hidden name beside it, then renames it there,
// so that nobody watching the folder sees a half-written file; a failed copy
// leaves nothing behind. Without replace an existing `to` is kept and false given.
bool copy_file_into_place(const String& from, const String& to, bool replace);
// Moves file into folder under its own name; target receives the new path.
bool move_file_into_folder(const String& file, const String& folder, String& target, bool replace);

} // namespace quil
