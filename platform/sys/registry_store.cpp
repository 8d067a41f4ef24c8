// Registry store over small text files: one line per key ("k" and the key
// path in hex) followed by its values ("v", name in hex, type, data in hex).
// Hex keeps every byte of names and data safe from the line format.
#include "platform/sys/registry_store.h"

#include "platform/sys/file_posix.h"
#include "platform/sys/save_file.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace quil::platform {

namespace {

// Held by the public key and value functions across their whole load, change and save, so that no
// thread saves over another's change. It is not recursive: those functions must not call each
// other, and load and save expect it to be held already.
std::mutex g_lock;

std::string lower_ascii(std::string s)
{
    // Only A to Z change. Bytes of multi-byte UTF-8 characters pass through as they are, so the
    // text stays valid.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

std::string normalise(const std::string& path)
{
    std::string out;
    for (char c : path) {
        if (c == '/')
            c = '\\';
        // Drops a separator at the start or after another one, so "/A//b/" becomes "A\b\" here and
        // "A\b" after the loop below.
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

std::string to_hex(const void* data, size_t n)
{
    static const char* digits = "0123456789abcdef";
    auto p = static_cast<const uint8_t*>(data);
    std::string out;
    out.reserve(2 * n + 1);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    // load splits lines at white space, so an empty field would vanish and shift the ones after
    // it. "-" holds its place, and from_hex turns it back into no bytes.
    return out.empty() ? "-" : out;
}

bool from_hex(const std::string& text, std::vector<uint8_t>& out)
{
    // On failure out may keep the bytes decoded so far, so callers use it only after true.
    out.clear();
    if (text == "-")
        return true;
    if (text.size() % 2)
        return false;
    auto nibble = [](char c) {
        // Takes lower-case digits only, which is what to_hex writes. "4b" gives 4 and 11, so the
        // byte is 4 * 16 + 11 = 75.
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

struct StoredValue {
    std::string name; // as first written
    RegistryValue value;
};
struct StoredKey {
    std::string path;
    // The map's key serves the search, while StoredValue::name keeps the spelling that is written
    // to the file.
    std::map<std::string, StoredValue> values; // by lower-case name
};
using Store = std::map<std::string, StoredKey>; // by lower-case path

const char* root_file(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::CLASSES_ROOT:
        return "HKEY_CLASSES_ROOT.reg";
    case RegistryRoot::CURRENT_USER:
        return "HKEY_CURRENT_USER.reg";
    case RegistryRoot::LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE.reg";
    case RegistryRoot::USERS:
        return "HKEY_USERS.reg";
    }
    return "HKEY_CURRENT_USER.reg";
}

Store load(RegistryRoot root)
{
    Store store;
    // A root with no file yet yields no lines, and so an empty store.
    std::ifstream in(registry_folder() + "/" + root_file(root));
    std::string line;
    // Values belong to the key line above them. The pointer stays good while keys are added,
    // because std::map does not move its elements.
    StoredKey* current = nullptr;
    std::vector<uint8_t> bytes;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "k") {
            std::string hex;
            fields >> hex;
            if (!from_hex(hex, bytes))
                continue;
            std::string path(bytes.begin(), bytes.end());
            // A path met twice, in any ASCII case, continues the same entry: values add up and the
            // later spelling of the path wins.
            StoredKey& k = store[lower_ascii(path)];
            k.path = path;
            current = &k;
        } else if (tag == "v" && current) {
            std::string name_hex, data_hex;
            uint32_t type = 0;
            fields >> name_hex >> type >> data_hex;
            StoredValue v;
            // The stream fails when a field is missing or the type is not a number; such a line is
            // skipped.
            if (!fields || !from_hex(name_hex, bytes))
                continue;
            v.name.assign(bytes.begin(), bytes.end());
            v.value.type = type;
            if (!from_hex(data_hex, v.value.data))
                continue;
            current->values[lower_ascii(v.name)] = v;
        }
    }
    return store;
}

bool save(RegistryRoot root, const Store& store)
{
    std::string folder = registry_folder();
    std::string parent = folder.substr(0, folder.rfind('/'));
    // The parent is made before the folder inside it. The results are not looked at, because
    // save_file fails by itself when the folder is missing.
    dir_create(parent);
    dir_create(folder);
    std::ostringstream out;
    for (auto& [lower, key] : store) {
        // The key line must come before its values, since load gives each value to the last key
        // read. Map order keeps the file sorted by lower-case path.
        out << "k " << to_hex(key.path.data(), key.path.size()) << "\n";
        for (auto& [lname, v] : key.values)
            out << "v " << to_hex(v.name.data(), v.name.size()) << " " << v.value.type << " "
                << to_hex(v.value.data.data(), v.value.data.size()) << "\n";
    }
    const std::string text = out.str();
    return save_file(folder + "/" + root_file(root), text.data(), text.size());
}

} // namespace

std::string registry_folder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string home = home_folder();
    // Trailing slashes go so that the join below does not double them; a home of "/" alone is
    // kept.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    // A variable that is set but empty counts as unset.
    std::string base = config && *config ? config : home + "/.config";
    return base + "/quillstone";
}

bool registry_key_exists(RegistryRoot root, const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    Store store = load(root);
    return store.count(lower_ascii(normalise(path))) != 0;
}

bool registry_open_key(RegistryRoot root, const std::string& path, bool create, RegistryKey& key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string norm = normalise(path);
    Store store = load(root);
    // The file is written only when the key is missing; opening an existing key with create
    // changes nothing on disk.
    if (!store.count(lower_ascii(norm))) {
        if (!create)
            return false;
        // Every missing level is made, as the system's key creation does.
        std::string prefix;
        size_t at = 0;
        while (at != std::string::npos) {
            // Each turn searches past the previous prefix. For "A\b\C" the prefixes are "A", "A\b"
            // and then, with no separator left, the whole path, which ends the loop. An empty path
            // makes one entry with an empty name.
            at = norm.find('\\', prefix.empty() ? 0 : prefix.size() + 1);
            prefix = norm.substr(0, at);
            StoredKey& k = store[lower_ascii(prefix)];
            // Levels that exist keep their first spelling; only new ones take the caller's.
            if (k.path.empty())
                k.path = prefix;
        }
        // Saved before key is filled, so a failed save leaves the caller's key as it was.
        if (!save(root, store))
            return false;
    }
    key.root = root;
    key.path = norm;
    // Write access follows from the create argument, not from whether the key was new.
    key.writable = create;
    key.m_open = true;
    return true;
}

bool registry_read_value(const RegistryKey& key, const std::string& name, RegistryValue& value)
{
    if (!key.is_open())
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    // The handle holds only a root and a path, so each read loads the file again. It sees changes
    // made through other handles, and fails if the key was deleted after opening.
    Store store = load(key.root);
    auto k = store.find(lower_ascii(key.path));
    if (k == store.end())
        return false;
    auto v = k->second.values.find(lower_ascii(name));
    if (v == k->second.values.end())
        return false;
    value = v->second.value;
    return true;
}

bool registry_write_value(
    const RegistryKey& key, const std::string& name, uint32_t type, const void* data, uint32_t size)
{
    if (!key.is_open() || !key.writable)
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    Store store = load(key.root);
    // Creates the entry when the key was deleted after it was opened, and the path is then taken
    // from the handle.
    StoredKey& k = store[lower_ascii(key.path)];
    if (k.path.empty())
        k.path = key.path;
    StoredValue& v = k.values[lower_ascii(name)];
    // Writing to an existing value under another case keeps the name as first stored.
    if (v.name.empty())
        v.name = name;
    v.value.type = type;
    auto p = static_cast<const uint8_t*>(data);
    // Null data stores an empty value whatever size says.
    v.value.data.assign(p, p + (p ? size : 0));
    return save(key.root, store);
}

bool registry_delete_value(const RegistryKey& key, const std::string& name)
{
    if (!key.is_open() || !key.writable)
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    Store store = load(key.root);
    auto k = store.find(lower_ascii(key.path));
    // erase returns the number removed, so a missing value gives false and the file is not
    // rewritten.
    if (k == store.end() || !k->second.values.erase(lower_ascii(name)))
        return false;
    return save(key.root, store);
}

bool registry_delete_key(RegistryRoot root, const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::string lower = lower_ascii(normalise(path));
    Store store = load(root);
    bool found = false;
    for (auto it = store.begin(); it != store.end();) {
        // The added backslash limits the match to real sub-keys: deleting "a\b" takes "a\b\c" but
        // not "a\bc". The whole store is scanned because sub-keys need not follow their parent
        // directly; "a\b c" sorts between "a\b" and "a\b\c".
        if (it->first == lower || it->first.rfind(lower + "\\", 0) == 0) {
            it = store.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    // With nothing found the result is false and the file is left alone.
    return found && save(root, store);
}

} // namespace quil::platform
