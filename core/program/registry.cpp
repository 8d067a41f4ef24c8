// Registry values as the program reads and writes them: strings as UTF-16
// with their terminator, dwords of exactly four bytes.
#include "core/program/registry.h"

#include "core/files/path_text.h"
#include "platform/sys/folders_sys.h"

#include <cstring>
#include <string>
#include <vector>

namespace quil {

namespace {

// Converts between the program's String and raw registry data, and builds on that a
// most-recent-first list and a lookup of installed programs. Names and paths go to the platform as
// UTF-8, while text values are stored as UTF-16 bytes. RegistryList keeps its entries in values
// named "0", "1" and so on, with "Length" as the capacity, and opens its key anew in each
// operation. The start functions look up a program's path in the registry and pass a quoted
// command line to the runner, which has to be set beforehand for anything to start.
std::string utf8(const String& s)
{
    return path_to_utf8(s);
}

String number_name(uint32_t i)
{
    std::string n = std::to_string(i);
    return String(n.c_str(), CODEPAGE_ASCII7);
}

bool read_text_value(const RegistryKey& key, const String& name, String& out, bool expand)
{
    platform::RegistryValue v;
    if (!platform::registry_read_value(key, utf8(name), v))
        return false;
    if (v.type != platform::REG_TYPE_STRING && v.type != platform::REG_TYPE_EXPAND_STRING)
        return false;
    // Reading with expansion insists on the expandable type. Without it both types are accepted,
    // and variables in the text stay as they are written.
    if (expand && v.type != platform::REG_TYPE_EXPAND_STRING)
        return false;
    // An odd last byte is dropped: 7 bytes give 3 units.
    size_t units = v.data.size() / 2;
    std::u16string text(units, u'\0');
    if (units)
        std::memcpy(text.data(), v.data.data(), units * 2);
    // Stored text may carry one terminator, several or none; stripping them all gives the same
    // String in each case.
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    String value;
    value.assign(text.data(), uint32_t(text.size() * 2), CODEPAGE_UTF16);
    if (expand)
        value = path_from_utf8(platform::expand_environment_strings(utf8(value)));
    out = value;
    return true;
}

bool same_text(const String& a, const String& b)
{
    // add and remove share this test, so they agree on which entries are the same.
    return a.compare(b, false, false) == 0;
}

} // namespace

bool open_registry_key(RegistryRoot root, const String& path, bool write, RegistryKey& key)
{
    return platform::registry_open_key(root, utf8(path), write, key);
}

bool read_registry_string(const RegistryKey& key, const String& name, String& out)
{
    return read_text_value(key, name, out, false);
}

bool read_registry_expand_string(const RegistryKey& key, const String& name, String& out)
{
    return read_text_value(key, name, out, true);
}

bool read_registry_dword(const RegistryKey& key, const String& name, uint32_t& out)
{
    platform::RegistryValue v;
    // Only the size is checked, not the type. Exactly four bytes are needed for the copy below to
    // fill out, which stays untouched on failure.
    if (!platform::registry_read_value(key, utf8(name), v) || v.data.size() != 4)
        return false;
    std::memcpy(&out, v.data.data(), 4);
    return true;
}

bool write_registry_dword(const RegistryKey& key, const String& name, uint32_t value)
{
    return platform::registry_write_value(key, utf8(name), platform::REG_TYPE_DWORD, &value, 4);
}

bool write_registry_string(const RegistryKey& key, const String& name, const String& text)
{
    // The conversion changes the string itself, so it is done on a copy.
    String wide = text;
    wide.convert_to(CODEPAGE_UTF16);
    // Empty text is stored as no bytes at all, without a terminator; read_text_value turns that
    // back into an empty string.
    if (wide.byte_length() == 0)
        return platform::registry_write_value(
            key, utf8(name), platform::REG_TYPE_STRING, nullptr, 0);
    std::vector<uint8_t> bytes(wide.data(), wide.data() + wide.byte_length());
    // Two zero bytes make one UTF-16 terminator, and the stored size includes it: "ab" takes 6
    // bytes.
    bytes.push_back(0);
    bytes.push_back(0);
    return platform::registry_write_value(
        key, utf8(name), platform::REG_TYPE_STRING, bytes.data(), uint32_t(bytes.size()));
}

bool delete_registry_value(const RegistryKey& key, const String& name)
{
    return platform::registry_delete_value(key, utf8(name));
}

RegistryList::RegistryList(const String& key_path, RegistryRoot root)
    : m_root(root)
    , m_path(key_path)
{
}

bool RegistryList::set_length(uint32_t n)
{
    RegistryKey key;
    // Only the number changes. After lowering it, entries beyond the new length remain stored, but
    // read_all and add no longer reach them.
    return open_registry_key(m_root, m_path, true, key)
        && write_registry_dword(key, String("Length", CODEPAGE_ASCII7), n);
}

bool RegistryList::read_all(StringArray& out)
{
    out.reset(5);
    RegistryKey key;
    uint32_t length = 0;
    if (!open_registry_key(m_root, m_path, false, key)
        || !read_registry_dword(key, String("Length", CODEPAGE_ASCII7), length))
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        String value;
        // Length is an upper bound, not a count: with Length 5 and only values 0 to 2 present,
        // three entries are returned and the result is still true.
        if (!read_registry_string(key, number_name(i), value))
            break;
        out.append(value);
    }
    return true;
}

// The list is kept as well as the store lets it be: add and remove report
// nothing, so a value that cannot be written is passed over.
void RegistryList::add(const String& text)
{
    RegistryKey key;
    uint32_t length = 0;
    // Without a stored Length nothing is added, so set_length must have run once for this key.
    if (!open_registry_key(m_root, m_path, true, key)
        || !read_registry_dword(key, String("Length", CODEPAGE_ASCII7), length))
        return;
    // Holds the entry that goes into the next slot. With Length 3 and A, B, C, adding D gives D,
    // A, B. Adding B gives B, A, C: the shift ends at the slot where B was, so it is not listed
    // twice.
    String carried = text;
    for (uint32_t i = 0; i < length; ++i) {
        String value;
        // The first free slot takes the carried entry and ends the shift; in an empty list that
        // entry is the new text itself.
        if (!read_registry_string(key, number_name(i), value)) {
            (void)write_registry_string(key, number_name(i), carried);
            return;
        }
        bool equal = same_text(value, text);
        if (i == 0) {
            if (equal)
                return; // already first
            (void)write_registry_string(key, number_name(0), text);
        } else {
            (void)write_registry_string(key, number_name(i), carried);
            if (equal)
                return;
        }
        carried = value;
    }
    // A full list: the carried last value falls off.
}

void RegistryList::remove(const String& text)
{
    RegistryKey key;
    if (!open_registry_key(m_root, m_path, true, key))
        return;
    // The search runs to the first missing value and does not consult Length, so the numbering
    // must have no gaps.
    uint32_t found = 0;
    for (;; ++found) {
        String value;
        if (!read_registry_string(key, number_name(found), value))
            return;
        if (same_text(value, text))
            break;
    }
    // Later entries move down one slot, then the last slot, now a duplicate, is deleted. Removing
    // B from A, B, C writes C to slot 1 and deletes slot 2. If the match was the last entry,
    // nothing moves and its own slot is deleted.
    uint32_t i = found + 1;
    for (;; ++i) {
        String value;
        if (!read_registry_string(key, number_name(i), value))
            break;
        (void)write_registry_string(key, number_name(i - 1), value);
    }
    delete_registry_value(key, number_name(i - 1));
}

namespace {

// A value the installer wrote, read from a key opened for reading only.
bool installed_value(RegistryRoot root, const char* key_path, const char* value_name, String* path)
{
    RegistryKey key;
    String value;
    if (!open_registry_key(root, String(key_path, CODEPAGE_ASCII7), false, key)
        || !read_registry_string(key, String(value_name, CODEPAGE_ASCII7), value))
        return false;
    // Callers that only ask whether the program is installed may pass null.
    if (path)
        *path = value;
    return true;
}

CommandLineRunner g_runner = nullptr;

bool start_installed(bool found, const String& path, const String& arguments)
{
    if (!found)
        return false;
    // The quotes keep a path with spaces together as one word of the command line.
    std::string command = "\"" + utf8(path) + "\" " + utf8(arguments);
    // The result tells whether the program was found in the registry, not whether it started;
    // while no runner is set, the command is simply not run.
    if (g_runner)
        g_runner(path_from_utf8(command));
    return true;
}

} // namespace

void set_command_line_runner(CommandLineRunner runner)
{
    g_runner = runner;
}

bool start_reader(const String& arguments)
{
    String path;
    bool found = reader_installed(&path);
    return start_installed(found, path, arguments);
}

bool start_emulator(const String& arguments)
{
    String path;
    bool found = emulator_installed(&path);
    return start_installed(found, path, arguments);
}

bool reader_installed(String* path)
{
    return installed_value(RegistryRoot::LOCAL_MACHINE, "SOFTWARE\\QuillStone\\Quillstone Reader",
        "ZIVivaziFullName", path);
}

bool emulator_installed(String* path)
{
    return installed_value(
        RegistryRoot::CURRENT_USER, "Software\\QuillStone\\Emulator", "Path", path);
}

} // namespace quil
