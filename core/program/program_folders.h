// The program's own files and the user's folders: the program and module
// files, special folders by their system ids, the product folder under the
// application data, the library folder "My eBooks" with "Covers" and
// "News", and the system folders. Folder texts end with a separator unless
// said otherwise.
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>

namespace quil {

constexpr int32_t FOLDER_ID_PERSONAL = 5;
constexpr int32_t FOLDER_ID_APPDATA = 26;
constexpr int32_t FOLDER_ID_SYSTEM = 37;
constexpr int32_t FOLDER_ID_PROGRAM_FILES = 38;
constexpr int32_t FOLDER_ID_COMMON_FILES = 43;

void program_file_path(String& out);
// The module the program recorded at start-up (the program itself unless
// set_module_file_path was called).
void module_file_path(String& out);
void set_module_file_path(const String& path);
void program_folder(String& out);
void own_module_folder(String& out);
void wide_to_string(const char16_t* text, String& out);

// A system folder by id, created when missing, with exactly one trailing
// separator; false when nothing is known.
bool special_folder(int32_t id, String& out);
// "Quillstone" under the application data (created one level); the Windows
// folder when that is unknown. Always succeeds.
void app_data_folder(String& out);
bool library_folder(String& out);
bool covers_folder(String& out);
bool news_folder(String& out);
// Without trailing separators.
void program_files_folder(String& out);
void common_files_folder(String& out);
void system_folder(String& out);

// The string-table text of an identifier as UTF-16; false when its block of
// the table does not exist (a missing identifier in an existing block gives
// an empty text).
[[nodiscard]] bool load_resource_text(uint32_t id, String& out);
// That text as UTF-16 units, empty when there is none: the one by-value form,
// which the dialog kit takes as its text lookup.
std::u16string resource_text(uint32_t id);
// 12 (French) when the system locale's primary language is French, else 9.
int32_t ui_language();

} // namespace quil
