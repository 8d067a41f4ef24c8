// Special folders of the user and the system by their Windows folder ids
// (CSIDL), answered from the XDG base and user directories; the program's
// own file and module; the system locale's language; environment-variable
// expansion of "%NAME%" references.
#pragma once

#include <cstdint>
#include <string>

namespace quil::platform {

constexpr int FOLDER_DESKTOP = 0;
constexpr int FOLDER_PERSONAL = 5; // documents
constexpr int FOLDER_DESKTOP_DIRECTORY = 16;
constexpr int FOLDER_APPDATA = 26;
constexpr int FOLDER_LOCAL_APPDATA = 28;
constexpr int FOLDER_COMMON_APPDATA = 35;
constexpr int FOLDER_WINDOWS = 36;
constexpr int FOLDER_SYSTEM = 37;
constexpr int FOLDER_PROGRAM_FILES = 38;
constexpr int FOLDER_COMMON_FILES = 43;

// The folder's path without a trailing slash, "" for ids this system has no
// answer for. With create, a missing folder is made (all levels).
std::string special_folder_path(int id, bool create);

// The XDG data and configuration homes ($XDG_DATA_HOME, else
// ~/.local/share; $XDG_CONFIG_HOME, else ~/.config), not created.
std::string xdg_data_home();
std::string xdg_config_home();

// The running program's file ("" when unknown).
std::string program_file();
// The file of the loaded module that holds the address ("" when unknown).
std::string module_file_of(const void* address);

// The system locale's language identifier (primary language in the low 10
// bits, sublanguage above), from LC_ALL, LC_MESSAGES or LANG; English when
// unknown.
uint16_t system_default_language();

// "%NAME%" replaced by the variable's value (unknown names stay as written).
std::string expand_environment_strings(const std::string& text);

} // namespace quil::platform
