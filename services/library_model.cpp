// LibraryModel: entries, their hash buckets, folders and their byte
// totals, listeners, dictionaries, iteration and distinct values.
#include "services/library_model.h"

#include "bookfile/annotation_store.h"
#include "bookfile/book_summary.h"
#include "bookfile/open_record_database.h"
#include "bookfile/pdb_reader.h"
#include "core/base/byte_order.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/program/program_folders.h"
#include "core/text/text_utils.h"
#include "core/time/file_time.h"
#include "platform/sys/file_kind.h"
#include "resources/string_ids.h"
#include "services/library_rescan.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quil {

namespace {

// The title of a text or HTML file: its file name without the extension.
String file_title(const String& path)
{
    String name = path;
    name.select_file_name(false, false);
    name.keep_range();
    return name;
}

// The file's creation time as Unix seconds, stored by add_book_file as the date added. A time that
// cannot be read or does not fit gives 0.
int32_t creation_seconds(const String& path)
{
    uint64_t time = 0;
    if (!get_file_creation_time(path, time))
        return 0;
    bool fits = false;
    uint64_t seconds = FileTime::of(time).to_unix_time(&fits);
    return fits ? int32_t(seconds) : 0;
}

// Record 0 of a book with its container's header, read with two reads (the
// header with the whole record table, then record 0) rather than mapping
// the file: a scan reads a few kilobytes per book. The table is checked as
// the mapped reader checks it; the reader then stands over a one-record
// image of the book.
constexpr uint32_t RECORD0_READ_LIMIT = 1u << 20;

// Holds the one-record image and the reader over it. The image is declared before the reader, so
// it is destroyed after it, and the database from database() lasts no longer than this object.
class Record0Image {
public:
    bool read(const String& path)
    {
        Win32File file;
        if (!file.open(path, OPEN_READ_SHARED, 0))
            return false;
        uint64_t size = file.file_size();
        uint8_t head[PDB_TABLE_OFFSET];
        if (size < PDB_TABLE_OFFSET || file.read(head, PDB_TABLE_OFFSET) != PDB_TABLE_OFFSET)
            return false;
        uint32_t count = read_be16(head + PDB_COUNT_OFFSET);
        uint32_t table_bytes = PDB_ENTRY_BYTES * count;
        // Record 0 must exist, and a table running past the end of the file is refused before
        // memory is taken for it.
        if (count == 0 || PDB_TABLE_OFFSET + uint64_t(table_bytes) > size)
            return false;
        std::vector<uint8_t> table(table_bytes);
        if (file.read(table.data(), table_bytes) != table_bytes)
            return false;
        // Every offset is checked, though just the first two are used below. An offset equal to
        // the file size passes, as an empty last record may have it.
        for (uint32_t i = 0; i < count; ++i)
            if (read_be32(&table[PDB_ENTRY_BYTES * i]) > size)
                return false;
        uint64_t start = read_be32(&table[0]);
        // Record 0 ends where record 1 starts, or at the end of the file when it is the sole
        // record. Offsets 1000 and 5000 give 4000 bytes; a second offset below the first is
        // refused.
        uint64_t end = count > 1 ? read_be32(&table[PDB_ENTRY_BYTES]) : size;
        if (end < start)
            return false;
        // A record longer than the limit is cut to its first 1 MiB rather than refused.
        uint32_t length = uint32_t(std::min<uint64_t>(end - start, RECORD0_READ_LIMIT));
        // The image is the header, one table entry, two zero bytes and then the record. With the
        // PDB format's 78-byte header and 8-byte entries the record starts at 78 + 8 + 2 = 88.
        const uint32_t at = PDB_TABLE_OFFSET + PDB_ENTRY_BYTES + 2;
        m_image.assign(at + size_t(length), 0);
        std::memcpy(m_image.data(), head, PDB_TABLE_OFFSET);
        // The copied header and entry still describe the whole book, so the count becomes 1 and
        // the entry's offset the record's new place in the image.
        write_u16_be(&m_image[PDB_COUNT_OFFSET], 1);
        std::memcpy(&m_image[PDB_TABLE_OFFSET], &table[0], PDB_ENTRY_BYTES);
        write_u32_be(&m_image[PDB_TABLE_OFFSET], at);
        // An empty record 0 skips the read, since the image then ends at that position and has no
        // byte there to point to.
        if (file.seek(int64_t(start), 0) != int64_t(start)
            || (length && file.read(&m_image[at], length) != length))
            return false;
        return m_reader.open_memory(m_image.data(), m_image.size());
    }
    RecordDatabase* database() { return &m_reader; }

private:
    std::vector<uint8_t> m_image;
    PdbReader m_reader;
};

} // namespace

// ---- locks ----

LibraryLock::LibraryLock(const LibraryModel* library)
    : m_library(library)
    , m_held(library && library->lock())
{
}

// Unlocks just what the constructor locked; after a failed lock the mutex is left alone.
LibraryLock::~LibraryLock()
{
    if (m_held)
        m_library->unlock();
}

// One wait for both mutexes means that a thread never keeps one while waiting for the other, so
// two threads naming them in opposite order cannot block each other. A missing handle or a
// negative wait result leaves the pair not held.
PairLock::PairLock(Mutex& a, Mutex& b)
    : m_a(a)
    , m_b(b)
{
    HandleArray handles;
    handles.append(a.handle());
    handles.append(b.handle());
    m_held = a.handle() && b.handle() && wait_for_all(handles, -1) >= 0;
}

PairLock::~PairLock()
{
    if (m_held) {
        m_a.unlock();
        m_b.unlock();
    }
}

// ---- construction ----

LibraryModel::LibraryModel(LibraryOwner* owner)
    : m_owner(owner)
{
    m_lock.create(nullptr, nullptr);
    m_notices = std::make_unique<LibraryNotices>(this);
}

LibraryModel::~LibraryModel()
{
    // Running scans stop at their next file; none may outlive the model.
    m_cancelled_drives.store(0xFFFFFFFFu);
    // Waits without holding the library mutex, which the workers need to finish their current
    // file. Entries and notices are freed after this, when no worker can use them.
    wait_for_workers();
    clear();
    m_notices.reset();
}

bool LibraryModel::lock() const
{
    return m_lock.lock(-1);
}

void LibraryModel::unlock() const
{
    m_lock.unlock();
}

void LibraryModel::bind(GlobalParameterFile* reading_list_store, const String& data_folder)
{
    LibraryLock lock(this);
    m_reading_list_store = reading_list_store;
    m_data_folder = data_folder;
    // Kept apart from the path, so that binding an empty path still differs from never having been
    // bound.
    m_data_folder_bound = true;
}

// Hidden entries count too. A result of 0 may also mean that the mutex could not be taken.
uint32_t LibraryModel::entry_count() const
{
    LibraryLock lock(this);
    return lock.held() ? m_entries.count() : 0;
}

// ---- buckets ----

uint32_t LibraryModel::bucket_of(const String& path)
{
    // The low eight bits give 0 to 255, one value for each of the LIBRARY_BUCKETS lists.
    return path.hash() & 0xFF;
}

// Reads the path's UTF-16 units directly, so callers convert it first. Each unit goes in low byte
// first, then high byte; an empty path gives the starting value 2166136261.
uint32_t LibraryModel::path_hash_of(const String& path)
{
    // FNV-1a over the UTF-16 units.
    uint32_t h = 2166136261u;
    const char16_t* units = utf16_data(path);
    for (uint32_t i = 0, n = path.byte_length() / 2; i < n; ++i) {
        h = (h ^ (units[i] & 0xFF)) * 16777619u;
        h = (h ^ (units[i] >> 8)) * 16777619u;
    }
    return h;
}

// Files the entry under its current m_path, which must be final by now. The node goes to the head
// of its bucket, so iteration meets the newest entry of a bucket first. The caller holds the
// library mutex.
void LibraryModel::link_node(BookEntry* entry, Node* node)
{
    node->entry = entry;
    node->path_hash = path_hash_of(entry->m_path);
    uint32_t b = bucket_of(entry->m_path);
    node->next = m_buckets[b];
    m_buckets[b] = node;
    m_by_hash.emplace(node->path_hash, node);
}

LibraryModel::Node* LibraryModel::find_node(const String& path) const
{
    // The buckets' hash folds the characters of a path together, so that
    // similar paths crowd few buckets: lookups go through the whole-path
    // hash, the buckets keep the order of iteration.
    auto [first, last] = m_by_hash.equal_range(path_hash_of(path));
    // Different paths can share a hash, so the paths themselves decide.
    for (auto it = first; it != last; ++it)
        if (path_equals(it->second->entry->m_path, path))
            return it->second;
    return nullptr;
}

// Frees the node but not the entry. old_path must be the path the entry was linked under, because
// it selects the bucket to search. No iterator may stand on this entry, as its next step reads the
// node.
bool LibraryModel::unlink_node(BookEntry* entry, const String& old_path)
{
    // Walks the links rather than the nodes, so the first node of a bucket is taken out in the
    // same way as a later one.
    for (Node** at = &m_buckets[bucket_of(old_path)]; *at; at = &(*at)->next) {
        if ((*at)->entry == entry) {
            Node* gone = *at;
            *at = gone->next;
            // The hash stored in the node is used, and the node is matched by address, so that
            // other paths with the same hash stay in the map.
            auto [first, last] = m_by_hash.equal_range(gone->path_hash);
            for (auto it = first; it != last; ++it) {
                if (it->second == gone) {
                    m_by_hash.erase(it);
                    break;
                }
            }
            delete gone;
            return true;
        }
    }
    return false;
}

// ---- entries ----

BookEntry* LibraryModel::add_file(const String& path, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    LibraryLock lock(this);
    if (!lock.held() || path.is_empty())
        return nullptr;
    String wide = utf16_text(path);
    // A path on no watched mount has the bit 0 and is therefore never taken as cancelled.
    if (classify_drive_bit(wide) & m_cancelled_drives.load()) {
        if (cancelled)
            *cancelled = true;
        return nullptr;
    }
    // A known path is not added twice: its entry is checked against the disk again. This brings
    // back an entry hidden before a rescan when its file is still there, and hides one whose file
    // is gone.
    if (Node* node = find_node(wide)) {
        BookEntry* entry = node->entry;
        uint32_t size = 0;
        bool exists = get_file_size(wide, size);
        entry->set_visible(exists);
        if (exists)
            entry->set_file_size(size);
        // Runs in both cases: a vanished file takes its bytes out of the folder totals, a changed
        // size corrects them.
        account_bytes(entry);
        return entry;
    }
    // Only regular files are opened: a pipe named like a book would block.
    if (!platform::is_regular_file(path_to_utf8(wide)))
        return nullptr;
    if (extension_is(wide, u"txt"))
        return add_book_file(wide, KIND_TEXT_FILE);
    if (extension_is(wide, u"html") || extension_is(wide, u"htm"))
        return add_book_file(wide, KIND_HTML_FILE);
    // Kind 0 makes add_book_file read the real kind from the book's own header.
    if (extension_is(wide, u"prc") || extension_is(wide, u"pdb") || extension_is(wide, u"quil"))
        return add_book_file(wide, 0);
    return nullptr;
}

// Builds the entry completely before handing it to add_entry; any failure on the way frees it and
// leaves the library unchanged. The title, kind, languages and key of a book come from record 0,
// those of text and HTML files from the path and the given kind, without a key.
BookEntry* LibraryModel::add_book_file(const String& path, int32_t kind)
{
    std::unique_ptr<BookEntry> entry(new (std::nothrow) BookEntry(this, path));
    if (!entry)
        return nullptr;
    if (kind == KIND_TEXT_FILE || kind == KIND_HTML_FILE) {
        entry->set_kind(kind);
        // Two zero language bytes keep the entry out of the dictionaries.
        entry->set_dictionary_languages(0);
        entry->set_title(file_title(path), false);
    } else {
        int32_t type = 0;
        int32_t language_pair = 0;
        SharedWString database_name, full_name;
        {
            Record0Image book;
            // read_book_title reports failure by a true result, unlike read.
            if (!book.read(path)
                || read_book_title(book.database(), &type, nullptr, &language_pair, nullptr,
                    &database_name, &full_name))
                return nullptr;
        }
        // Replaced before the range test below, so that a book without a type is judged by the
        // default kind.
        if (type == -1)
            type = KIND_BOOK_DEFAULT;
        // News kinds get no entry here, and add_file returns null for them without setting
        // cancelled.
        if (type >= KIND_NEWS_FIRST && type <= KIND_NEWS_LAST)
            return nullptr;
        // The title prefers the full name and falls back to the database name. The key is the
        // database name in either case.
        const SharedWString& shown = full_name.is_empty() ? database_name : full_name;
        String title;
        title.assign(shown.chars(), shown.length() * 2, CODEPAGE_UTF16);
        String decoded;
        // The converted text replaces the title if both the call and the string succeeded;
        // otherwise the title stays as read.
        if (xml_escape(title, decoded, false) && decoded.ok())
            title = utf16_text(decoded);
        entry->set_kind(type);
        entry->set_dictionary_languages(uint16_t(language_pair));
        entry->set_title(title, false);
        entry->set_key(database_name);
    }
    entry->set_date_added(creation_seconds(path));
    entry->refresh();
    // The address is taken first, because the unique_ptr is empty after the move.
    BookEntry* added = entry.get();
    return add_entry(std::move(entry)) ? added : nullptr;
}

// Takes ownership in every case: on failure the entry is freed with the argument. It does not look
// for an entry with the same path, which add_file does before it gets here.
bool LibraryModel::add_entry(std::unique_ptr<BookEntry> entry)
{
    LibraryLock lock(this);
    if (!lock.held() || !entry)
        return false;
    // Allocated before the append, so that running out of memory here leaves the entry list as it
    // was.
    Node* node = new (std::nothrow) Node {nullptr, nullptr, 0};
    if (!node)
        return false;
    if (m_entries.append(entry.get()) < 0) {
        delete node;
        return false;
    }
    // Ownership passes to m_entries once the append has succeeded. m_dictionaries and the node
    // merely point to the entry, and clear and delete_entry free it.
    BookEntry* e = entry.release();
    e->m_library = this;
    if (e->is_dictionary())
        m_dictionaries.append(e);
    link_node(e, node);
    // Nothing has been counted for this entry yet, so account_bytes adds its full size.
    e->m_counted_bytes = 0;
    account_bytes(e);
    return true;
}

// Applies the difference between what the entry counts now and what it counted last. A visible
// 500-byte book that is hidden has a share of 0 and a change of -500, taken from every folder
// holding its path. It takes no lock, so the caller must hold the library mutex.
void LibraryModel::account_bytes(BookEntry* entry)
{
    uint32_t share = entry->visible() ? entry->file_size() : 0;
    int64_t change = int64_t(share) - int64_t(entry->m_counted_bytes);
    entry->m_counted_bytes = share;
    if (change == 0)
        return;
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        if (folder_holds_path(m_folders[i].path, entry->m_path))
            m_folders[i].byte_total += change;
}

// The entries' counted shares are reset along with the totals; otherwise account_bytes would see
// no change and leave the totals at 0.
void LibraryModel::recount_folder_bytes()
{
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        m_folders[i].byte_total = 0;
    for (uint32_t k = 0; k < m_entries.count(); ++k) {
        m_entries[k]->m_counted_bytes = 0;
        account_bytes(m_entries[k]);
    }
}

bool LibraryModel::find_by_path(const String& path, BookEntry** out)
{
    *out = nullptr;
    LibraryLock lock(this);
    if (!lock.held())
        return false;
    // Entries are hashed by their UTF-16 paths, so the path is brought to that form before the
    // lookup.
    Node* node = find_node(utf16_text(path));
    *out = node ? node->entry : nullptr;
    return node != nullptr;
}

bool LibraryModel::find_by_link_path(const SharedWString& path, BookEntry** out)
{
    String text;
    text.assign(path.chars(), path.length() * 2, CODEPAGE_UTF16);
    return find_by_path(text, out);
}

// The mutex is held over both the lookup and the reading of the key, so the entry cannot be
// deleted in between.
bool LibraryModel::key_for_path(const String& path, SharedWString& key)
{
    LibraryLock lock(this);
    BookEntry* entry = nullptr;
    return lock.held() && find_by_path(path, &entry) && entry->key(key);
}

// Searches the visible entries one by one, as no index by key exists. When several share the key,
// the first in bucket order wins; a hidden entry is not found.
bool LibraryModel::path_for_key(const SharedWString& key, SharedWString& path)
{
    std::unique_ptr<LibraryIterator> it = iterate_all();
    for (BookEntry* e = it->first(); e; e = it->next()) {
        SharedWString k;
        if (!e->key(k) || k.length() != key.length()
            || !std::equal(k.chars(), k.chars() + k.length(), key.chars()))
            continue;
        String p;
        e->get_path(p);
        path = SharedWString(p.wide_data(), p.byte_length() / 2);
        return true;
    }
    return false;
}

bool LibraryModel::refresh_link(const OebLink& link)
{
    BookEntry* entry = nullptr;
    LibraryLock lock(this);
    return lock.held() && find_by_link_path(link.text, &entry) && entry->refresh();
}

// Deletes the file first: when that fails, the model keeps the entry unchanged. On success the
// entry is freed, and pointers to it must not be used again.
bool LibraryModel::delete_entry(BookEntry* entry, LibraryFrame* frame)
{
    LibraryLock lock(this);
    if (!lock.held() || !entry)
        return false;
    String old_path;
    // Read before the file goes, as the folder totals and the bucket are both found by this path.
    entry->get_path(old_path);
    if (!entry->delete_file(frame))
        return false;
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        if (folder_holds_path(m_folders[i].path, old_path))
            m_folders[i].byte_total -= entry->m_counted_bytes;
    unlink_node(entry, old_path);
    // Fills the gap with the last element instead of shifting, so the order changes. Dictionary
    // indices obtained earlier may then mean another dictionary.
    auto drop = [entry](ChunkArray<BookEntry*>& list) {
        for (uint32_t i = 0; i < list.count(); ++i) {
            if (list[i] == entry) {
                list[i] = list[list.count() - 1];
                list.drop_back(1);
                return;
            }
        }
    };
    drop(m_dictionaries);
    drop(m_entries);
    delete entry;
    return true;
}

// Moves the book's file and then refiles the same entry under its new path, so pointers to the
// entry stay good. If the book's file cannot be moved, the entry and the totals are unchanged.
bool LibraryModel::move_entry(BookEntry* entry, int32_t folder_index, LibraryFrame* frame)
{
    LibraryLock lock(this);
    if (!lock.held() || !entry || folder_index < 0 || uint32_t(folder_index) >= m_folders.count())
        return false;
    String old_path;
    entry->get_path(old_path);
    const String folder = m_folders[uint32_t(folder_index)].path;
    // A null frame skips this. The document stays closed even if the move then fails.
    if (frame)
        frame->close_document();
    String annotation, moved_annotation, target;
    // resolve_annotation_path returns true on failure. The path is worked out from the book's old
    // place, before the book moves.
    bool has_annotation = !resolve_annotation_path(old_path, annotation) && path_exists(annotation);
    if (!move_file_into_folder(old_path, folder, target, false))
        return false;
    // The book's move stands whether or not the annotation file could follow.
    if (has_annotation)
        move_file_into_folder(annotation, folder, moved_annotation, false);
    // Its share leaves the old folders and joins the new ones.
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        if (folder_holds_path(m_folders[i].path, old_path))
            m_folders[i].byte_total -= entry->m_counted_bytes;
    // With the share at 0, account_bytes below adds the full size at the new path. For a 500-byte
    // book, a folder holding both paths loses 500 here and gains 500 there.
    entry->m_counted_bytes = 0;
    unlink_node(entry, old_path);
    if (entry->lock()) {
        // Changed before link_node runs, which hashes m_path. The entry's own lock is taken inside
        // the library mutex, in the order used throughout.
        entry->m_path = utf16_text(target);
        entry->m_folder_index = folder_index;
        entry->unlock();
    }
    if (Node* node = new (std::nothrow) Node {nullptr, nullptr, 0})
        link_node(entry, node);
    account_bytes(entry);
    return true;
}

// Frees all nodes and entries but keeps the watched folders, whose totals go back to 0. Every
// entry pointer held outside becomes invalid.
void LibraryModel::clear()
{
    LibraryLock lock(this);
    m_by_hash.clear();
    for (Node*& head : m_buckets) {
        while (head) {
            Node* next = head->next;
            delete head;
            head = next;
        }
    }
    for (uint32_t i = 0; i < m_entries.count(); ++i)
        delete m_entries[i];
    m_entries.clear();
    m_dictionaries.clear();
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        m_folders[i].byte_total = 0;
}

// ---- folders ----

uint32_t LibraryModel::folder_count() const
{
    LibraryLock lock(this);
    return lock.held() ? m_folders.count() : 0;
}

bool LibraryModel::folder_at(uint32_t i, FolderRecord& out) const
{
    LibraryLock lock(this);
    if (!lock.held() || i >= m_folders.count())
        return false;
    out = m_folders[i];
    return true;
}

// The index holds until a folder is removed, since removal moves the last folder into the gap. -1
// stands for no match and for a mutex that could not be taken.
int32_t LibraryModel::find_folder(const FolderRecord& record) const
{
    LibraryLock lock(this);
    if (!lock.held())
        return -1;
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        if (m_folders[i].same_folder(record))
            return int32_t(i);
    return -1;
}

bool LibraryModel::has_folder(const FolderRecord& record) const
{
    return find_folder(record) >= 0;
}

// Returns the index of a matching folder without changing it, or adds the record and claims the
// known entries it holds. -1 means failure.
int32_t LibraryModel::find_or_add_folder(const FolderRecord& record)
{
    LibraryLock lock(this);
    if (!lock.held())
        return -1;
    int32_t found = find_folder(record);
    if (found >= 0)
        return found;
    FolderRecord* added = m_folders.append_new();
    if (!added)
        return -1;
    *added = record;
    added->path = utf16_text(record.path);
    // The record may carry a total of its own; the folder's total is summed from the entries
    // below.
    added->byte_total = 0;
    register_drive(added->path);
    uint32_t index = m_folders.count() - 1;
    // Its share of the entries already known, and the entries it holds now.
    for (uint32_t k = 0; k < m_entries.count(); ++k) {
        BookEntry* e = m_entries[k];
        if (!folder_holds_path(added->path, e->m_path))
            continue;
        // m_counted_bytes is 0 for a hidden entry, so this adds just what is visible.
        added->byte_total += e->m_counted_bytes;
        // Index 0 also stands for entries that no later folder has claimed. Adding folder 2 turns
        // an entry's 0 into 2, but an entry already in folder 1 stays there.
        if (index > 0 && e->folder_index() == 0)
            e->set_folder_index(int32_t(index));
    }
    return int32_t(index);
}

// Removes the folder from the list alone; its entries remain in the library. With folders 0 to 3,
// removing 1 moves folder 3 to index 1 and leaves three.
bool LibraryModel::remove_folder_record(const FolderRecord& record)
{
    LibraryLock lock(this);
    if (!lock.held())
        return false;
    int32_t found = find_folder(record);
    if (found < 0)
        return false;
    uint32_t last = m_folders.count() - 1;
    if (uint32_t(found) != last)
        m_folders[uint32_t(found)] = m_folders[last];
    m_folders[last] = FolderRecord();
    m_folders.drop_back(1);
    // The last folder took the removed one's index: every entry's index is
    // found again so that folder filters keep meaning what they did.
    for (uint32_t k = 0; k < m_entries.count(); ++k) {
        BookEntry* e = m_entries[k];
        // The first match from index 1 on wins; an entry that none of those folders holds gets 0.
        int32_t index = 0;
        for (uint32_t i = 1; i < m_folders.count(); ++i) {
            if (folder_holds_path(m_folders[i].path, e->m_path)) {
                index = int32_t(i);
                break;
            }
        }
        e->set_folder_index(index);
    }
    return true;
}

// A book held by two watched folders counts in both: 500 bytes add 1000 to this sum.
int64_t LibraryModel::total_folder_bytes() const
{
    LibraryLock lock(this);
    int64_t total = 0;
    if (lock.held())
        for (uint32_t i = 0; i < m_folders.count(); ++i)
            total += m_folders[i].byte_total;
    return total;
}

bool LibraryModel::reset_default_folders()
{
    LibraryLock lock(this);
    if (!lock.held())
        return false;
    for (uint32_t i = 0; i < m_folders.count(); ++i)
        m_folders[i] = FolderRecord();
    m_folders.empty();
    FolderRecord record;
    if (!library_folder(record.path))
        return false;
    // A missing resource text is no failure; the folder then has an empty name.
    if (!load_resource_text(STR_MY_LIBRARY, record.name))
        record.name.make_empty();
    record.kind = FOLDER_KIND_LIBRARY;
    if (find_or_add_folder(record) < 0)
        return false;
    // Starts again from zero, so the shares that find_or_add_folder has just added are not counted
    // twice.
    recount_folder_bytes();
    return true;
}

bool LibraryModel::ensure_default_folders()
{
    {
        LibraryLock lock(this);
        if (!lock.held())
            return false;
        // A list with even one folder is left alone; the default is built for an empty one.
        if (m_folders.count() > 0)
            return true;
    }
    return reset_default_folders();
}

// Hides entries instead of deleting them, so that add_file can show them again when a scan finds
// their files. It takes no lock, so the caller must hold the library mutex.
void LibraryModel::hide_entries_under(const String& folder_path)
{
    for (uint32_t k = 0; k < m_entries.count(); ++k) {
        BookEntry* e = m_entries[k];
        if (e->matches_file(folder_path)) {
            e->set_visible(false);
            account_bytes(e);
        }
    }
}

// ---- listeners ----

bool LibraryModel::add_listener(LibraryListener* listener)
{
    LibraryLock lock(this);
    if (!lock.held() || !listener)
        return false;
    // A listener already in the list is refused, so that it is not told twice.
    for (uint32_t i = 0; i < m_listeners.count(); ++i)
        if (m_listeners[i] == listener)
            return false;
    return m_listeners.append(listener) >= 0;
}

bool LibraryModel::remove_listener(LibraryListener* listener)
{
    LibraryLock lock(this);
    if (!lock.held())
        return false;
    for (uint32_t i = 0; i < m_listeners.count(); ++i) {
        if (m_listeners[i] == listener) {
            // Shifts the later listeners down, which keeps the order in which they were added.
            for (uint32_t k = i + 1; k < m_listeners.count(); ++k)
                m_listeners[k - 1] = m_listeners[k];
            m_listeners.drop_back(1);
            return true;
        }
    }
    return false;
}

// ---- dictionaries ----

uint32_t LibraryModel::dictionary_count() const
{
    LibraryLock lock(this);
    return lock.held() ? m_dictionaries.count() : 0;
}

// Drops the hidden dictionaries in place and keeps the order of the others: visible, hidden,
// visible gives kept = 2 and drops one slot. Later indices shift. The caller holds the library
// mutex.
void LibraryModel::rebuild_dictionaries()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_dictionaries.count(); ++i)
        if (m_dictionaries[i]->visible())
            m_dictionaries[kept++] = m_dictionaries[i];
    m_dictionaries.drop_back(m_dictionaries.count() - kept);
}

// Appends to out the indices of dictionaries with the wanted input language, those with the wanted
// output language first. For input 9 and output 7, a list of 9-9, 9-7 and 9-12 gives 1, 0, 2. The
// result is true even when no output language matched.
bool LibraryModel::select_by_code(
    int32_t input_language, int32_t output_language, GrowArray<int32_t>& out, char selector)
{
    LibraryLock lock(this);
    if (!lock.held())
        return false;
    // Just the low ten bits are compared, so that variants of a language match: 0x409 and 0x809
    // both give 9.
    const int32_t in = input_language & 0x3FF;
    const int32_t want_out = output_language & 0x3FF;
    std::vector<int32_t> aside;
    bool any = false;
    for (uint32_t i = 0; i < m_dictionaries.count(); ++i) {
        BookEntry* e = m_dictionaries[i];
        int32_t entry_in = e->input_language() & 0x3FF;
        int32_t entry_out = e->output_language() & 0x3FF;
        if (entry_in == 0)
            continue;
        // A comma leaves out dictionaries within one language, so the example above gives 1, 2. A
        // minus sign keeps just those, giving 0. Other selectors filter nothing.
        if (selector == ',' && entry_in == entry_out)
            continue;
        if (selector == '-' && entry_in != entry_out)
            continue;
        if (entry_in != in)
            continue;
        any = true;
        if (entry_out == want_out)
            out.append(int32_t(i));
        else
            aside.push_back(int32_t(i));
    }
    for (int32_t i : aside)
        out.append(i);
    return any;
}

// i is an index as select_by_code gives it. It holds until the dictionary list changes; one out of
// range returns false.
bool LibraryModel::dictionary_title(uint32_t i, String& out)
{
    LibraryLock lock(this);
    return lock.held() && i < m_dictionaries.count() && m_dictionaries[i]->title(out);
}

// Here too i counts the dictionaries, not all entries.
bool LibraryModel::entry_key(uint32_t i, SharedWString& out)
{
    LibraryLock lock(this);
    return lock.held() && i < m_dictionaries.count() && m_dictionaries[i]->key(out);
}

bool LibraryModel::dictionary_path(uint32_t i, String& out)
{
    LibraryLock lock(this);
    return lock.held() && i < m_dictionaries.count() && m_dictionaries[i]->get_path(out);
}

// ---- iteration ----

LibraryIterator::LibraryIterator(
    LibraryModel* library, int32_t min_kind, int32_t max_kind, int32_t folder)
    : m_lock(library)
    , m_library(library)
    , m_min_kind(min_kind)
    , m_max_kind(max_kind)
    , m_folder(folder)
{
}

// Can be called again to start over; a null m_node makes advance begin at the head of bucket 0.
BookEntry* LibraryIterator::first()
{
    m_bucket = 0;
    m_node = nullptr;
    return m_lock.held() ? advance() : nullptr;
}

// Call it until it first returns null; after that, first() is the way to start again.
BookEntry* LibraryIterator::next()
{
    return m_lock.held() ? advance() : nullptr;
}

// Goes along the current bucket's list, then through the following buckets, until an entry passes
// the filters or the buckets run out.
BookEntry* LibraryIterator::advance()
{
    using Node = LibraryModel::Node;
    const Node* node = static_cast<const Node*>(m_node);
    for (;;) {
        node = node ? node->next : m_library->m_buckets[m_bucket];
        while (!node) {
            if (++m_bucket >= LIBRARY_BUCKETS) {
                m_node = nullptr;
                m_bucket = LIBRARY_BUCKETS;
                return nullptr;
            }
            node = m_library->m_buckets[m_bucket];
        }
        // Stored before the filters are applied, so that the next call continues after this node.
        m_node = node;
        BookEntry* e = node->entry;
        int32_t kind = e->kind();
        // Both kind limits are inclusive, so equal limits select a single kind.
        if (e->visible() && kind >= m_min_kind && kind <= m_max_kind
            && (m_folder == -1 || e->folder_index() == m_folder))
            return e;
    }
}

std::unique_ptr<LibraryIterator> LibraryModel::iterate_all()
{
    // Leaves out entries with a negative kind or one above KIND_ITERATED_LAST; -1 accepts every
    // folder.
    return iterate(0, KIND_ITERATED_LAST, -1);
}

std::unique_ptr<LibraryIterator> LibraryModel::iterate(
    int32_t min_kind, int32_t max_kind, int32_t folder)
{
    return std::make_unique<LibraryIterator>(this, min_kind, max_kind, folder);
}

namespace {

// Keeps the first spelling met: after "Fantasy", a later "fantasy" is dropped. Empty text is never
// added.
void append_distinct(StringArray& out, const String& text)
{
    if (text.is_empty())
        return;
    for (uint32_t i = 0; i < out.count(); ++i)
        if (out.at(i).equals_nocase(text))
            return;
    out.append(text);
}

} // namespace

// Adds the genres of visible entries in bucket order, not sorted. out is not cleared first, so
// values already in it also count as duplicates.
bool LibraryModel::distinct_genres(StringArray& out)
{
    std::unique_ptr<LibraryIterator> it = iterate_all();
    for (BookEntry* e = it->first(); e; e = it->next()) {
        String genre;
        if (e->genre(genre))
            append_distinct(out, genre);
    }
    return out.ok();
}

// Works as distinct_genres does, with the language tags; an entry without a tag is passed over.
bool LibraryModel::distinct_languages(StringArray& out)
{
    std::unique_ptr<LibraryIterator> it = iterate_all();
    for (BookEntry* e = it->first(); e; e = it->next()) {
        String tag;
        if (e->language_tag(tag))
            append_distinct(out, tag);
    }
    return out.ok();
}

} // namespace quil
