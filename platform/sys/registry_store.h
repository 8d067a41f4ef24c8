// The registry store: typed values (string, expandable string, dword,
// binary) under case-insensitive key paths, kept in one file per root under
// $XDG_CONFIG_HOME/quillstone/ (~/.config/quillstone without it). Every
// change is written to a temporary file and renamed over the old one.
// Key paths and value names are UTF-8 and use backslashes as separators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil::platform {

enum class RegistryRoot { CLASSES_ROOT, CURRENT_USER, LOCAL_MACHINE, USERS };

constexpr uint32_t REG_TYPE_NONE = 0;
constexpr uint32_t REG_TYPE_STRING = 1;
constexpr uint32_t REG_TYPE_EXPAND_STRING = 2;
constexpr uint32_t REG_TYPE_BINARY = 3;
constexpr uint32_t REG_TYPE_DWORD = 4;

struct RegistryKey {
    RegistryRoot root = RegistryRoot::CURRENT_USER;
    std::string path; // normalised: backslashes, no leading or trailing one
    bool writable = false;
    bool is_open() const { return m_open; }
    bool m_open = false;
};

struct RegistryValue {
    uint32_t type = REG_TYPE_NONE;
    std::vector<uint8_t> data;
};

// Opens a key; with create, missing keys are made (and the key is
// writable). False when the key is missing and create is not set.
bool registry_open_key(RegistryRoot root, const std::string& path, bool create, RegistryKey& key);
bool registry_key_exists(RegistryRoot root, const std::string& path);
// False when the key or value is missing.
bool registry_read_value(const RegistryKey& key, const std::string& name, RegistryValue& value);
// False when the key is not open for writing or the store cannot be saved.
bool registry_write_value(const RegistryKey& key, const std::string& name, uint32_t type,
    const void* data, uint32_t size);
bool registry_delete_value(const RegistryKey& key, const std::string& name);
// Removes a key with its values and sub-keys.
bool registry_delete_key(RegistryRoot root, const std::string& path);

// The folder of the store files.
std::string registry_folder();

} // namespace quil::platform
