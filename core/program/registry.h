// Typed registry reads and writes on an open key, the registry list kept as
// numbered values, and the values this program's installer writes.
#pragma once

#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "platform/sys/registry_store.h"

#include <cstdint>

namespace quil {

using RegistryRoot = platform::RegistryRoot;
using RegistryKey = platform::RegistryKey;

// Opens a key (creating it when writing); false when it is missing.
[[nodiscard]] bool open_registry_key(
    RegistryRoot root, const String& path, bool write, RegistryKey& key);

// Reads leave the output unchanged when they fail.
[[nodiscard]] bool read_registry_string(const RegistryKey& key, const String& name, String& out);
[[nodiscard]] bool read_registry_expand_string(
    const RegistryKey& key, const String& name, String& out);
[[nodiscard]] bool read_registry_dword(const RegistryKey& key, const String& name, uint32_t& out);
[[nodiscard]] bool write_registry_dword(const RegistryKey& key, const String& name, uint32_t value);
[[nodiscard]] bool write_registry_string(
    const RegistryKey& key, const String& name, const String& text);
bool delete_registry_value(const RegistryKey& key, const String& name);

// A most-recently-used list: "Length" (the capacity) and the values "0",
// "1", ... under one key, index 0 first.
class RegistryList {
public:
    RegistryList(const String& key_path, RegistryRoot root);
    bool set_length(uint32_t n);
    [[nodiscard]] bool read_all(StringArray& out);
    void add(const String& text);
    void remove(const String& text);

private:
    RegistryRoot m_root;
    String m_path;
};

// The installed reader and emulator (values written by the installer).
[[nodiscard]] bool reader_installed(String* path = nullptr);
bool emulator_installed(String* path = nullptr);
// Run the installed program with arguments: the command line is the path in
// double quotes, a space and the arguments, handed to the shell's command
// runner. False when the program is not installed.
bool start_reader(const String& arguments);
bool start_emulator(const String& arguments);

// The shell installs its command-line runner at start-up (the core library
// cannot call up into the shell); without one, starting does nothing.
using CommandLineRunner = void (*)(const String& command_line);
void set_command_line_runner(CommandLineRunner runner);

} // namespace quil
