// The settings file: loading (with a damaged file moved aside), saving
// through the markup serialiser's whole-file save, the typed operations on
// sections and keys, the list sections, the proxy record and the protected
// form of passwords.
#include "shell/reader_settings.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/time/date_time.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/secrets/secrets.h"
#include "platform/ui/ipc.h"
#include "shell/settings_keys.h"
#include "shell/string_text.h"

#include <string>

namespace quil {

namespace {

// Keeps the program's settings as a markup tree in memory, with one Settings element whose child
// sections hold values as attributes or as child elements. Loading makes an object the current
// one, and the static operations work on that object under one shared lock; with no current
// object, reads report failure and writes do nothing. The typed operations convert to and from
// text and go through get_string and set_string. Changes reach the disk only through save, which
// loading calls when it had to build or repair the tree and the destructor calls at the end.
// Passwords are kept as references into the secret store.
constexpr char16_t SETTINGS_ELEMENT[] = u"Settings";
constexpr char16_t SETTINGS_DECLARATION[] = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
// Close empty elements, skip blank text, unwrap marked elements.
constexpr uint32_t SAVE_OPTIONS = 7;
constexpr int MAX_BACKUPS = 9;
constexpr char SECRET_LABEL[] = "Quillstone Reader password";

// Recursive because locked functions call each other: load calls save, and add_element_with_id
// calls add_element. A plain mutex would deadlock there.
std::recursive_mutex g_settings_lock;
// Not owned. The object loaded last takes this place, even while an earlier one still lives.
ReaderSettings* g_current = nullptr;

// Conditions of the parser that say the file was damaged: it is read on as
// far as it goes, but its content may be cut short.
bool damage_condition(int32_t condition)
{
    // A true answer makes load move the file aside and write a fresh one, so a condition belongs
    // here only if content may have been lost.
    switch (condition) {
    case MARKUP_COND_NO_EQUALS:
    case MARKUP_COND_CLOSED_MORE:
    case MARKUP_COND_UNMATCHED_END:
    case MARKUP_COND_BAD_TAG_CHAR:
    case MARKUP_COND_END_TAG_OPEN:
    case MARKUP_COND_START_TAG_CHAR:
    case MARKUP_COND_OPEN_AT_END:
    case MARKUP_COND_DUPLICATE_ATTRIBUTE:
    case MARKUP_COND_UNQUOTED_VALUE:
    case MARKUP_COND_BARE_AMPERSAND:
    case MARKUP_COND_BAD_CHARACTER:
    case MARKUP_COND_BAD_DECLARATION:
    case MARKUP_COND_COMMENT_DASHES:
    case MARKUP_COND_AFTER_DOCUMENT:
    case MARKUP_COND_OPEN_QUOTE:
        return true;
    default:
        return false;
    }
}

// A UTF-16 text of UTF-8 bytes.
void assign_utf8(String& out, const std::string& bytes)
{
    out.assign(bytes.data(), uint32_t(bytes.size()), CODEPAGE_UTF8);
    (void)out.to_utf16();
    out.select_all();
}

} // namespace

ReaderSettings::ReaderSettings()
{
    String path;
    app_data_folder(path);
    // No separator is added, so the name joins directly onto the folder text.
    path.append(String(SETTINGS_FILE_NAME));
    path.select_all();
    m_path = path;
    load();
}

ReaderSettings::ReaderSettings(const String& path)
    : m_path(path)
{
    load();
}

ReaderSettings::~ReaderSettings()
{
    auto hold = lock();
    (void)save();
    // A later object may have taken over; its pointer must survive the end of this one.
    if (g_current == this)
        g_current = nullptr;
}

ReaderSettings* ReaderSettings::current()
{
    auto hold = lock();
    // The lock ends with the return, so the pointer is good only while its object lives.
    return g_current;
}

std::unique_lock<std::recursive_mutex> ReaderSettings::lock()
{
    return std::unique_lock<std::recursive_mutex>(g_settings_lock);
}

void ReaderSettings::load()
{
    auto hold = lock();
    g_current = this;
    set_target_code_page(CODEPAGE_UTF16);
    uint32_t size = 0;
    bool damaged = false;
    if (get_file_size(m_path, size)) {
        (void)load_file(m_path, PARSE_XML);
        // save passes a declaration of its own, so the one that was read does not stay in the
        // tree.
        remove_xml_declaration();
        // An empty file is only a file not written yet; anything else that
        // did not read cleanly is kept aside.
        damaged = size != 0 && (!status().ok() || damage_condition(status().condition()));
    }
    status().clear();
    uint32_t root = child_element(0, String(SETTINGS_ELEMENT));
    // A file can parse cleanly and still hold no Settings element; with any content it counts as
    // damaged too. An empty file gets a new root but no backup.
    if (root == NO_NODE && size != 0)
        damaged = true;
    // Must come before both saves below: they write to the same path and would replace the damaged
    // file before it was kept.
    if (damaged)
        move_damaged_file();
    if (root == NO_NODE) {
        clear();
        m_settings = new_element(0, String(SETTINGS_ELEMENT));
        (void)save();
    } else {
        m_settings = int32_t(root);
        if (damaged) {
            // What was read is kept; elements the damage left open are
            // closed so that the fresh file is whole.
            for (uint32_t i = 1; i < node_count(); ++i) {
                // Node 0 is the document that holds the Settings element, so the walk starts at 1.
                MarkupNode& n = node(i);
                if (n.kind == NODE_ELEMENT && !n.closed)
                    n.closed = 1;
            }
            (void)save();
        }
    }
}

void ReaderSettings::move_damaged_file()
{
    std::string from = path_to_utf8(m_path);
    for (int n = 1; n <= MAX_BACKUPS; ++n) {
        // The names run .bak, .bak2, .bak3 and so on to .bak9. Up to .bak8 a failed rename just
        // moves on to the next name.
        std::string to = from + ".bak" + (n == 1 ? std::string() : std::to_string(n));
        // The last name is reused once every other one is taken.
        if (platform::file_rename(from, to, n == MAX_BACKUPS)) {
            // Set only after a rename that worked, so it names a file that was really moved.
            m_backup_path = path_from_utf8(to);
            return;
        }
    }
}

bool ReaderSettings::save()
{
    auto hold = lock();
    // A "/kill" from another start waits for the save instead of cutting it
    // short; another process changing the file waits for it too.
    platform::SavingScope saving;
    platform::FileLock file_lock(path_to_utf8(m_path));
    // Cleared first so that an old failure is not taken for this save's, and again afterwards so
    // that the result is told by the return value alone.
    status().clear();
    save_to_file(m_path, SAVE_OPTIONS, CODEPAGE_UTF8, String(SETTINGS_DECLARATION));
    bool saved = status().ok();
    status().clear();
    return saved;
}

int32_t ReaderSettings::new_element(int32_t parent, const String& name)
{
    // Written with an end tag of its own, as the file always had them.
    uint32_t index = add_closed_element(uint32_t(parent), name);
    // Indexes are signed on this side: -1 stands for no element, and callers test for a negative
    // value.
    return index == NO_NODE ? -1 : int32_t(index);
}

int32_t ReaderSettings::section(const char16_t* name, bool create)
{
    if (m_settings < 0)
        return -1;
    uint32_t found = child_element(uint32_t(m_settings), String(name));
    if (found != NO_NODE)
        return int32_t(found);
    return create ? new_element(m_settings, String(name)) : -1;
}

bool ReaderSettings::attribute(const char16_t* section_name, const char16_t* key, String& out)
{
    // Reading never creates a section; only set_attribute_text does, so asking for a missing key
    // leaves the tree unchanged.
    int32_t s = section(section_name, false);
    return s >= 0 && get_attribute(uint32_t(s), String(key), out, true);
}

void ReaderSettings::set_attribute_text(
    const char16_t* section_name, const char16_t* key, const String& text)
{
    int32_t s = section(section_name, true);
    if (s >= 0)
        (void)set_attribute(uint32_t(s), String(key), text, true);
}

bool ReaderSettings::get_string(const char16_t* section, const char16_t* key, String& out)
{
    auto hold = lock();
    String value;
    // The value is read into a local text first: when the key is missing, out keeps what the
    // caller put there, which lets callers preset a default. The number, flag and date readers
    // keep the same rule.
    if (!g_current || !g_current->attribute(section, key, value))
        return false;
    out = value;
    return true;
}

bool ReaderSettings::get_int(const char16_t* section, const char16_t* key, int32_t& out)
{
    String value;
    if (!get_string(section, key, value))
        return false;
    value.select_all();
    value.set_cursor(NO_POSITION, 0);
    out = value.parse_int(10);
    return true;
}

bool ReaderSettings::get_bool(const char16_t* section, const char16_t* key, bool& out)
{
    int32_t value = 0;
    if (!get_int(section, key, value))
        return false;
    // Only 1 counts as true, the value set_bool writes; a stored 0 or 2 both read as false.
    out = value == 1;
    return true;
}

bool ReaderSettings::get_date(const char16_t* section, const char16_t* key, DateTime& out)
{
    String value;
    if (!get_string(section, key, value))
        return false;
    value.select_all();
    // Parsed into a copy, so a text that is no date leaves out as it was.
    DateTime parsed = out;
    if (!parsed.parse(value))
        return false;
    out = parsed;
    return true;
}

void ReaderSettings::set_string(const char16_t* section, const char16_t* key, const String& text)
{
    auto hold = lock();
    // Changes the tree in memory only; nothing is written until the next save.
    if (g_current)
        g_current->set_attribute_text(section, key, text);
}

void ReaderSettings::set_int(const char16_t* section, const char16_t* key, int32_t value)
{
    String text = String(u"");
    text.append_int(value);
    text.select_all();
    set_string(section, key, text);
}

void ReaderSettings::set_bool(const char16_t* section, const char16_t* key, bool value)
{
    set_int(section, key, value ? 1 : 0);
}

void ReaderSettings::set_date(const char16_t* section, const char16_t* key, const DateTime& value)
{
    String text = String(u"");
    bool formatted = value.format(text, false, true, true, 0);
    text.select_all();
    // A date that cannot be formatted leaves the stored value in place.
    if (formatted)
        set_string(section, key, text);
}

int32_t ReaderSettings::find_section(const char16_t* name, bool create)
{
    auto hold = lock();
    return g_current ? g_current->section(name, create) : -1;
}

int32_t ReaderSettings::add_element(int32_t parent, const char16_t* name)
{
    auto hold = lock();
    if (!g_current)
        return -1;
    // Any negative parent means the Settings element, so the -1 of a failed find_section also adds
    // there.
    if (parent < 0)
        parent = g_current->m_settings;
    if (parent < 0 || !g_current->valid(uint32_t(parent)))
        return -1;
    // Adds without looking for an element of the same name: two calls give two elements, as a list
    // needs. set_child_text, in contrast, reuses the child it finds.
    return g_current->new_element(parent, String(name));
}

int32_t ReaderSettings::add_element_with_id(int32_t parent, const char16_t* name, const String& id)
{
    // Held over both steps so that no other thread using the lock meets the element without its
    // id. An index of 0 or more also shows that g_current is set.
    auto hold = lock();
    int32_t element = add_element(parent, name);
    if (element >= 0)
        (void)g_current->set_attribute(uint32_t(element), String(ITEM_ID), id, true);
    return element;
}

void ReaderSettings::set_child_text(int32_t parent, const char16_t* name, const String& text)
{
    auto hold = lock();
    if (!g_current || parent < 0 || !g_current->valid(uint32_t(parent)))
        return;
    uint32_t child = g_current->child_element(uint32_t(parent), String(name));
    if (child == NO_NODE) {
        int32_t made = g_current->new_element(parent, String(name));
        if (made < 0)
            return;
        child = uint32_t(made);
    }
    (void)g_current->set_text(child, text, true);
}

void ReaderSettings::set_child_int(int32_t parent, const char16_t* name, uint32_t value)
{
    String text = String(u"");
    // Written unsigned, so 3000000000 stays that number, where set_int's signed value could not
    // hold it.
    text.append_unsigned(value);
    text.select_all();
    set_child_text(parent, name, text);
}

void ReaderSettings::remove_node(int32_t index)
{
    auto hold = lock();
    // The root and the Settings element stay: every operation needs them.
    if (!g_current || index <= 0 || index == g_current->m_settings
        || !g_current->valid(uint32_t(index)))
        return;
    // The qualified name is needed because the function here hides the base class's one.
    g_current->MarkupDocument::remove_node(uint32_t(index), false);
}

std::string ReaderSettings::read_recording_device()
{
    String name;
    std::string device;
    if (get_string(SECTION_READER, KEY_RECORDING_DEVICE, name))
        device = utf8_bytes(name);
    // A key that is present but empty gives the default device as well, so the result is empty
    // only if the default is.
    return device.empty() ? utf8_bytes(String(RECORDING_DEVICE_DEFAULT)) : device;
}

bool ReaderSettings::read_proxy(ProxySettings& out)
{
    auto hold = lock();
    String action;
    // Without an action key out keeps the caller's values. The result is true on this path as on
    // the others, so it does not tell whether anything was read.
    if (!get_string(SECTION_PROXY, KEY_ACTION, action))
        return true;
    action.select_all();
    if (action.equals_text_nocase(PROXY_ACTION_NONE)) {
        out.mode = PROXY_NONE;
    } else if (action.equals_text_nocase(PROXY_ACTION_AUTO)) {
        out.mode = PROXY_AUTO;
    } else if (action.equals_text_nocase(PROXY_ACTION_CUSTOM)) {
        String address, user, password;
        int32_t port = 0;
        password.set_sensitive(true);
        // All four keys must be there before out is touched; with one missing, the mode stays as
        // the caller set it. An empty password still counts as present.
        if (get_string(SECTION_PROXY, KEY_ADDRESS, address)
            && get_int(SECTION_PROXY, KEY_PORT, port)
            && get_string(SECTION_PROXY, KEY_USERNAME, user)
            && get_string(SECTION_PROXY, KEY_PASSWORD, password)) {
            // The file holds only a reference; this swaps it for the password itself before the
            // copy into out. A failed lookup gives an empty password, and the mode still becomes
            // custom.
            unprotect_secret(password);
            out.password.set_sensitive(true);
            out.password = password;
            out.mode = PROXY_CUSTOM;
            out.user_name = user;
            address.select_all();
            address.append(String(u":"));
            // Address and port become one text: "host" and 8080 give "host:8080".
            address.append_int(port);
            address.select_all();
            out.address = address;
        }
    }
    return true;
}

void protect_secret(String& text)
{
    text.set_sensitive(true);
    std::string secret = utf8_bytes(text, true);
    std::string reference;
    // An empty secret is not stored and gives an empty reference. A failed store gives one too, so
    // text never keeps the password in place of a reference.
    if (!secret.empty()
        && platform::store_secret(SECRET_LABEL, secret, reference) != platform::SecretResult::OK)
        reference.clear();
    std::fill(secret.begin(), secret.end(), '\0');
    assign_utf8(text, reference);
}

void unprotect_secret(String& text)
{
    text.set_sensitive(true);
    std::string reference = utf8_bytes(text, true);
    std::string secret;
    // The reverse of protect_secret: text comes in as a reference and leaves as the password, or
    // empty when the lookup fails, so a reference is never used as a password.
    if (platform::lookup_secret(reference, secret) != platform::SecretResult::OK)
        secret.clear();
    assign_utf8(text, secret);
    std::fill(secret.begin(), secret.end(), '\0');
}

namespace {

bool make_folder(String& folder)
{
    if (!path_exists(folder))
        (void)create_directory(folder);
    // The second look decides, not the result of the creation: a folder that another process made
    // in between is just as good.
    return path_exists(folder);
}

} // namespace

bool setup_folder(String& out)
{
    String folder;
    program_folder(folder);
    folder.append(String(u"setup"));
    folder.select_all();
    // Set before the folder is made, so out holds the path even when the result is false.
    out = folder;
    return make_folder(out);
}

bool setup_image_folder(String& out)
{
    String folder;
    // The parent folder comes first; if it cannot be made, out is left untouched.
    if (!setup_folder(folder))
        return false;
    folder.append(String(u"/img"));
    folder.select_all();
    out = folder;
    return make_folder(out);
}

} // namespace quil
