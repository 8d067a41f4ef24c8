// The sync plan: reading, the lookups, the changes, the cursor and the
// whole-file save under the plan's lock.
#include "devices/syncplan/sync_queue_file.h"

#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "markup/markup_writer.h"
#include "platform/sys/file_error.h"
#include "platform/sys/save_file.h"

#include <string>

namespace quil {

namespace {

// New elements are written under these upper-case names, while the lookups below pass lower-case
// literals such as "file" to value_is. Renaming an element means changing both spellings.
constexpr char16_t ROOT_NAME[] = u"SYNC_FILE";
constexpr char16_t DEVICE_NAME[] = u"SYNC_DEVICE";
constexpr char16_t FILE_NAME[] = u"FILE";
constexpr char16_t ATTR_PID[] = u"pid";
constexpr char16_t ATTR_LOCATION[] = u"ebook_location";
constexpr char16_t ATTR_NEWS[] = u"sync_enews";
constexpr char16_t ATTR_PATH[] = u"path";
constexpr char16_t ATTR_ACTION[] = u"action";
constexpr char16_t ATTR_PDB_NAME[] = u"pdb_name";

// A UTF-8 text over bytes, ready for the parser.
String utf8_text(const char* bytes, uint32_t length)
{
    String text;
    text.assign(bytes, length, CODEPAGE_UTF8);
    text.select_all();
    text.set_cursor(NO_POSITION, 1);
    return text;
}

// Reads a whole file of at most `limit` bytes; false when it cannot be
// read or is larger.
bool read_whole_file(const String& path, std::string& bytes, uint32_t limit)
{
    // The size is checked before each block is appended, so bytes never grows past limit; a file
    // of exactly limit bytes is still accepted. On false, bytes may hold the part read so far.
    Win32File file;
    if (!file.open(path, OPEN_READ_SHARED, FILE_ATTR_NORMAL))
        return false;
    char block[65536];
    for (uint32_t n; (n = file.read(block, sizeof block)) > 0;) {
        if (bytes.size() + n > limit)
            return false;
        bytes.append(block, n);
    }
    return true;
}

} // namespace

const char16_t* sync_action_text(SyncAction action)
{
    switch (action) {
    case SyncAction::copy:
        return u"copy";
    case SyncAction::sync:
        return u"sync";
    case SyncAction::remove:
        return u"delete";
    }
    // Reached only by a number cast to SyncAction that names none of its values; it is then
    // written as a copy.
    return u"copy";
}

// Tries each action's own text, so reading and writing share one spelling table. The match is
// exact: "Copy" is refused, out keeps its value, and the cursor passes over such an element while
// it stays in the document.
bool sync_action_of_text(const String& text, SyncAction& out)
{
    const std::u16string t = utf16_of(text);
    for (SyncAction a : {SyncAction::copy, SyncAction::sync, SyncAction::remove})
        if (t == sync_action_text(a)) {
            out = a;
            return true;
        }
    return false;
}

// file_time takes no part, which is what lets find_queued walk without asking for file times.
bool SyncQueueEntry::same_file(const SyncQueueEntry& other) const
{
    return action == other.action && same_text_ascii_nocase(path, other.path)
        && same_text_ascii_nocase(pdb_name, other.pdb_name);
}

// ---- the cursor ----

SyncQueueFileIterator::SyncQueueFileIterator(SyncQueueFile& plan, bool with_times)
    : m_plan(plan)
    , m_with_times(with_times)
{
}

SyncQueueEntry* SyncQueueFileIterator::first(const String& pid)
{
    m_position = 0;
    return next(pid);
}

// Walks on from m_position until an element passes every filter. For pid "A", a copy or delete
// with pid "B" is skipped, while one with an empty or missing pid is yielded. A sync entry is
// judged by A's sync_enews setting alone, whatever pid it carries. An element lacking action, path
// or pdb_name is passed over.
SyncQueueEntry* SyncQueueFileIterator::next(const String& pid)
{
    m_current = nullptr;
    const MarkupDocument& doc = m_plan.m_document;
    const std::u16string wanted = utf16_of(pid);
    while (m_position < doc.node_count()) {
        // The position moves on before the filters run, so each continue goes to the next node,
        // and current_index can give the yielded node as m_position - 1.
        const uint32_t index = m_position++;
        const MarkupNode& node = doc.node_unchecked(index);
        if (node.kind != NODE_ELEMENT || !doc.value_is(node, "file"))
            continue;
        std::u16string value;
        if (!m_plan.attribute(index, ATTR_ACTION, value))
            continue;
        SyncAction action;
        if (!sync_action_of_text(string_of(value), action))
            continue;
        if (!wanted.empty()) {
            if (action == SyncAction::sync) {
                if (!m_plan.sync_enews_of(pid))
                    continue;
            } else {
                std::u16string owner;
                if (m_plan.attribute(index, ATTR_PID, owner) && !owner.empty() && owner != wanted)
                    continue;
            }
        }
        std::u16string path;
        if (!m_plan.attribute(index, ATTR_PATH, path))
            continue;
        m_entry.path = string_of(path);
        // A missing local file has no time; the entry is reused, so it
        // must not keep the previous file's.
        uint64_t time = 0;
        if (!m_with_times || path.empty() || !get_file_time(m_entry.path, time))
            time = 0;
        m_entry.file_time = FileTime::of(time);
        std::u16string pdb_name;
        if (!m_plan.attribute(index, ATTR_PDB_NAME, pdb_name))
            continue;
        m_entry.pdb_name = string_of(pdb_name);
        m_entry.action = action;
        // Set only once every field is filled, so an element rejected halfway, with m_entry
        // already partly overwritten, is never seen through current().
        m_current = &m_entry;
        return m_current;
    }
    return nullptr;
}

// ---- the plan ----

SyncQueueFile::SyncQueueFile() = default;

SyncQueueFile::SyncQueueFile(const String& path)
    : m_path(path)
{
}

// Changes made while the plan is open are written even when the holder returns early; there is no
// way to discard them. After an explicit save_and_close this does nothing, and a failed save here
// goes unreported.
SyncQueueFile::~SyncQueueFile()
{
    (void)save_and_close();
}

// The lock is taken before the file is read, so no other holder can save between this read and our
// own save. A missing file leaves bytes empty, and ensure_root then supplies the default document;
// the file itself is first written by save_and_close.
bool SyncQueueFile::open()
{
    if (m_open)
        return true;
    m_last_error = 0;
    if (m_path.is_empty()) {
        String folder;
        if (!library_folder(folder)) {
            m_last_error = platform::file_last_error();
            return false;
        }
        m_path = path_from_utf8(path_to_utf8(folder) + path_to_utf8(SYNC_PLAN_FILE_NAME));
    }
    const std::string path = path_to_utf8(m_path);
    if (!m_lock.try_take(path)) {
        m_last_error = platform::file_last_error();
        return false;
    }
    std::string bytes;
    if (path_exists(m_path) && !read_whole_file(m_path, bytes, SYNC_PLAN_MAX_BYTES)) {
        // Unreadable or too large: refused whole rather than replaced.
        m_last_error = platform::file_last_error();
        // Exceeding the size limit is not a failed file call, so there may be no system error to
        // report; without this, last_error would say 0 for a failed open.
        if (m_last_error == 0)
            m_last_error = platform::ERROR_INVALID_DATA;
        // m_open is still false here, so save_and_close would return early and not release the
        // lock.
        m_lock.release();
        return false;
    }
    m_document.reset();
    String text = utf8_text(bytes.data(), uint32_t(bytes.size()));
    (void)m_document.parse(text);
    m_open = true;
    (void)ensure_root();
    return true;
}

// The document is not cleared on closing, but the next open resets it and reads the file again, so
// changes from a failed save are lost at that point.
bool SyncQueueFile::save_and_close()
{
    if (!m_open)
        return true;
    String text;
    m_document.save_to_string(text, WRITE_SKIP_BLANK, CODEPAGE_UTF8, String());
    const bool saved = platform::save_file(path_to_utf8(m_path), text.data(), text.byte_length());
    // The error is fetched before the lock is released, so that the release cannot disturb it.
    m_last_error = saved ? 0 : platform::file_last_error();
    m_open = false;
    m_lock.release();
    return saved;
}

void SyncQueueFile::load_default()
{
    m_document.reset();
    // The size less one leaves out the literal's terminating zero, which is not part of the text.
    String text = utf8_text(SYNC_PLAN_DEFAULT_TEXT, uint32_t(sizeof SYNC_PLAN_DEFAULT_TEXT - 1));
    (void)m_document.parse(text);
}

int32_t SyncQueueFile::find_root() const
{
    for (uint32_t i = 0; i < m_document.node_count(); ++i) {
        const MarkupNode& node = m_document.node_unchecked(i);
        if (node.kind == NODE_ELEMENT && m_document.value_is(node, "sync_file"))
            return int32_t(i);
    }
    return -1;
}

// Replacing the document discards all its nodes, so node indexes obtained earlier are no longer
// valid when the root was missing.
int32_t SyncQueueFile::ensure_root()
{
    int32_t root = find_root();
    if (root >= 0)
        return root;
    load_default();
    return find_root();
}

// out is written only on success; callers that test a value must check the result first.
bool SyncQueueFile::attribute(uint32_t node, const char16_t* name, std::u16string& out) const
{
    String value;
    if (!m_document.get_attribute(node, String(name), value, true))
        return false;
    out = utf16_of(value);
    return true;
}

void SyncQueueFile::set_attribute(uint32_t node, const char16_t* name, const String& value)
{
    (void)m_document.set_attribute(node, String(name), value, true);
}

uint32_t SyncQueueFile::append_element(const char16_t* name)
{
    const int32_t root = find_root();
    if (root < 0)
        return NO_NODE;
    return m_document.add_closed_element(uint32_t(root), String(name));
}

// The pid is compared exactly, case included, unlike paths and database names. With duplicate
// elements the first one wins, for reading as for updating.
int32_t SyncQueueFile::find_device(const String& pid) const
{
    const std::u16string wanted = utf16_of(pid);
    for (uint32_t i = 0; i < m_document.node_count(); ++i) {
        const MarkupNode& node = m_document.node_unchecked(i);
        if (node.kind != NODE_ELEMENT || !m_document.value_is(node, "sync_device"))
            continue;
        std::u16string value;
        if (attribute(i, ATTR_PID, value) && value == wanted)
            return int32_t(i);
    }
    return -1;
}

void SyncQueueFile::set_device(const String& pid, int32_t location, bool news)
{
    int32_t found = find_device(pid);
    uint32_t device = found >= 0 ? uint32_t(found) : append_element(DEVICE_NAME);
    if (device == NO_NODE)
        return;
    set_attribute(device, ATTR_PID, pid);
    // The location is stored unchecked; ebook_location_of does the range check. A location of 3 is
    // saved as "3" and read back as 0.
    set_attribute(device, ATTR_LOCATION, number_string(uint32_t(location)));
    set_attribute(device, ATTR_NEWS, number_string(news ? 1 : 0));
}

// Only the settings go; the handheld's FILE elements stay queued. Without its SYNC_DEVICE,
// sync_enews_of gives false, so a walk for this pid yields no sync entries.
int32_t SyncQueueFile::remove_device(const String& pid)
{
    const int32_t device = find_device(pid);
    if (device < 0)
        return -1;
    m_document.remove_node(uint32_t(device), false);
    return 0;
}

int32_t SyncQueueFile::remove_all_devices()
{
    // Removed nodes stay in the table marked deleted, so the walk's
    // indexes hold.
    for (uint32_t i = 0; i < m_document.node_count(); ++i) {
        const MarkupNode& node = m_document.node_unchecked(i);
        if (node.kind == NODE_ELEMENT && m_document.value_is(node, "sync_device"))
            m_document.remove_node(i, false);
    }
    // Removed nodes are still counted, so this is not the number of devices removed.
    return int32_t(m_document.node_count());
}

bool SyncQueueFile::sync_enews_of(const String& pid) const
{
    const int32_t device = find_device(pid);
    std::u16string value;
    uint32_t number = 0;
    // An unknown handheld, a missing attribute and text that is not a number all mean no news; any
    // number but 0 means yes.
    if (device < 0 || !attribute(uint32_t(device), ATTR_NEWS, value)
        || !parse_decimal_u32(value, number))
        return false;
    return number != 0;
}

int32_t SyncQueueFile::ebook_location_of(const String& pid) const
{
    const int32_t device = find_device(pid);
    std::u16string value;
    uint32_t number = 0;
    if (device < 0 || !attribute(uint32_t(device), ATTR_LOCATION, value)
        || !parse_decimal_u32(value, number) || number > 2)
        return 0;
    return int32_t(number);
}

// An element with an empty or missing pid belongs to no handheld in particular and is foreign to
// none. With an empty pid argument, every element that names an owner is foreign.
bool SyncQueueFile::is_foreign(uint32_t file, const String& pid) const
{
    std::u16string owner;
    return attribute(file, ATTR_PID, owner) && !owner.empty() && owner != utf16_of(pid);
}

// For a given pid, the walk has already dropped other handhelds' copies and deletes, so
// past_foreign matters for sync entries, which it yields whatever their owner. For an empty pid
// the walk yields every owner's entries, and past_foreign keeps only those without one.
int32_t SyncQueueFile::find_queued(
    const SyncQueueEntry& entry, const String& pid, bool past_foreign)
{
    SyncQueueFileIterator it(*this, false); // same_file reads no time
    for (SyncQueueEntry* e = it.first(pid); e; e = it.next(pid))
        if (e->same_file(entry) && !(past_foreign && is_foreign(uint32_t(it.current_index()), pid)))
            return it.current_index();
    return -1;
}

void SyncQueueFile::add_file(const SyncQueueEntry& entry, const String& pid)
{
    // The same file queued for another handheld does not count, so each can have its own element.
    // One queued without an owner does count, since it already serves this handheld too.
    if (find_queued(entry, pid, true) >= 0)
        return;
    const uint32_t file = append_element(FILE_NAME);
    if (file == NO_NODE)
        return;
    set_attribute(file, ATTR_PID, pid.is_empty() ? String(u"") : pid);
    set_attribute(file, ATTR_PATH, entry.path);
    set_attribute(file, ATTR_ACTION, String(sync_action_text(entry.action)));
    set_attribute(file, ATTR_PDB_NAME, entry.pdb_name);
}

// An entry without an owner may be removed on behalf of any pid, and is then gone for every
// handheld.
void SyncQueueFile::remove_file(const SyncQueueEntry& entry, const String& pid)
{
    const int32_t file = find_queued(entry, pid, false);
    if (file >= 0 && !is_foreign(uint32_t(file), pid))
        m_document.remove_node(uint32_t(file), false);
}

std::unique_ptr<SyncQueueIterator> SyncQueueFile::create_iterator()
{
    // The cursor keeps a reference to this plan, so it must not outlive it.
    return std::make_unique<SyncQueueFileIterator>(*this);
}

} // namespace quil
