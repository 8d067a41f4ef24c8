// BookEntry: field access under the entry's lock, the fields written
// through to the book's annotation file, the refresh from it, the
// reading lists of one book, and the book's own identifiers.
#include "services/book_entry.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/book_identity.h"
#include "bookfile/book_summary.h"
#include "bookfile/exth_block.h"
#include "bookfile/open_record_database.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "services/library_model.h"

#include <string>

namespace quil {

namespace {

// Holds an entry's lock for a scope.
class EntryScope {
public:
    // Waiting for the lock can fail, and the result is kept instead of being reported from here.
    // Every user that depends on the lock has to ask held() before touching the fields.
    explicit EntryScope(const BookEntry& entry, Mutex& lock)
        : m_lock(lock)
        , m_held(lock.lock(-1))
    {
    }
    ~EntryScope()
    {
        // A lock that was not obtained must not be released.
        if (m_held)
            m_lock.unlock();
    }
    bool held() const { return m_held; }

private:
    Mutex& m_lock;
    bool m_held;
};

// Halves the byte length, so it is right only for UTF-16 text: 10 bytes are 5 units. Callers
// convert with utf16_text first or pass names already kept in that form.
uint32_t unit_count(const String& text)
{
    return text.byte_length() / 2;
}

// The UTF-16 text of a getter of the annotation file, empty when absent.
String stored_text(const char16_t* chars, uint32_t count)
{
    String out;
    // The length is given in bytes. A null pointer gets length 0 whatever count says.
    out.assign(chars, chars ? count * 2 : 0, CODEPAGE_UTF16);
    return out;
}

// Kinds from 700 to KIND_ITERATED_LAST are not books; those on either side are, so 699 passes and
// 700 does not.
bool is_book_kind(int32_t kind)
{
    return kind < 700 || kind > KIND_ITERATED_LAST;
}

} // namespace

BookEntry::BookEntry()
{
    // The lock has to exist before reset, which takes it.
    m_lock.create(nullptr, nullptr);
    reset();
}

BookEntry::BookEntry(LibraryModel* library, const String& path)
    : BookEntry()
{
    // The delegated constructor has just set the library to null through reset. It must be
    // assigned before set_path, which searches the library's folders.
    m_library = library;
    set_path(path);
}

BookEntry::~BookEntry() = default;

// Copies the fields but not m_library: the target stays with the library it already had.
BookEntry& BookEntry::operator=(const BookEntry& other)
{
    // Besides saving work, this protects the reading lists, which are emptied before they are
    // copied from the other entry.
    if (this == &other)
        return *this;
    // Both entries stay locked for the whole copy, so no half-changed entry is seen. If the locks
    // are not obtained, the target is left as it was.
    PairLock both(m_lock, other.m_lock);
    if (!both.held())
        return *this;
    m_path = other.m_path;
    m_title = other.m_title;
    m_kind = other.m_kind;
    m_dictionary_languages = other.m_dictionary_languages;
    // The key is built again from characters and length, as it is in key and set_key.
    m_key = SharedWString(other.m_key.chars(), other.m_key.length());
    m_author = other.m_author;
    m_file_size = other.m_file_size;
    m_date_added = other.m_date_added;
    m_last_read = other.m_last_read;
    m_rating = other.m_rating;
    m_reading_lists.reset(other.m_reading_lists.count());
    for (uint32_t i = 0; i < other.m_reading_lists.count(); ++i)
        m_reading_lists.append(other.m_reading_lists.at(i));
    m_folder_index = other.m_folder_index;
    m_genre = other.m_genre;
    m_publisher = other.m_publisher;
    m_language_id = other.m_language_id;
    m_isbn = other.m_isbn;
    m_abstract = other.m_abstract;
    m_cover = other.m_cover;
    m_read_count = other.m_read_count;
    m_publishing_date = other.m_publishing_date;
    m_guid = other.m_guid;
    m_book_id = other.m_book_id;
    m_visible = other.m_visible;
    return *this;
}

// For callers that need several calls to see one state. A true result must be matched by unlock.
// Methods here take the lock again while holding it, as refresh does through load_reading_lists,
// so it has to admit the same thread repeatedly.
bool BookEntry::lock() const
{
    return m_lock.lock(-1);
}

void BookEntry::unlock() const
{
    m_lock.unlock();
}

// ---- getters ----

bool BookEntry::copy_text(const String BookEntry::*field, String& out) const
{
    // The text getters come through here with a pointer to their field. When the lock fails, out
    // keeps its old content.
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    out = this->*field;
    return true;
}

// The fallback is returned when the lock fails. A caller cannot tell it from a stored value that
// is equal to it.
template <class T> T BookEntry::read_number(T BookEntry::*field, T fallback) const
{
    EntryScope scope(*this, m_lock);
    return scope.held() ? this->*field : fallback;
}

// Changes the value in memory alone; the annotation file is not touched. The setters that also
// save use write_text or write_number.
template <class T> bool BookEntry::write_plain(T BookEntry::*field, T value)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    this->*field = value;
    return true;
}

bool BookEntry::get_path(String& out) const
{
    return copy_text(&BookEntry::m_path, out);
}
bool BookEntry::title(String& out) const
{
    return copy_text(&BookEntry::m_title, out);
}
bool BookEntry::author(String& out) const
{
    return copy_text(&BookEntry::m_author, out);
}
bool BookEntry::genre(String& out) const
{
    return copy_text(&BookEntry::m_genre, out);
}
bool BookEntry::publisher(String& out) const
{
    return copy_text(&BookEntry::m_publisher, out);
}
bool BookEntry::isbn(String& out) const
{
    return copy_text(&BookEntry::m_isbn, out);
}
bool BookEntry::abstract_text(String& out) const
{
    return copy_text(&BookEntry::m_abstract, out);
}
bool BookEntry::cover(String& out) const
{
    return copy_text(&BookEntry::m_cover, out);
}

bool BookEntry::key(SharedWString& out) const
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    out = SharedWString(m_key.chars(), m_key.length());
    return true;
}

int32_t BookEntry::kind() const
{
    return read_number(&BookEntry::m_kind, 0);
}
uint16_t BookEntry::dictionary_languages() const
{
    return read_number(&BookEntry::m_dictionary_languages, uint16_t(0));
}
uint32_t BookEntry::file_size() const
{
    return read_number(&BookEntry::m_file_size, 0u);
}
int32_t BookEntry::date_added() const
{
    return read_number(&BookEntry::m_date_added, 0);
}
int32_t BookEntry::last_read() const
{
    return read_number(&BookEntry::m_last_read, 0);
}
int32_t BookEntry::rating() const
{
    return read_number(&BookEntry::m_rating, 0);
}
int32_t BookEntry::read_count() const
{
    return read_number(&BookEntry::m_read_count, 0);
}
int32_t BookEntry::publishing_date() const
{
    return read_number(&BookEntry::m_publishing_date, 0);
}
int32_t BookEntry::folder_index() const
{
    return read_number(&BookEntry::m_folder_index, 0);
}
int16_t BookEntry::language_id() const
{
    // The fallback is the same -2 that reset stores for a language not looked up yet.
    return read_number(&BookEntry::m_language_id, int16_t(-2));
}
bool BookEntry::visible() const
{
    return read_number(&BookEntry::m_visible, uint8_t(0)) != 0;
}

bool BookEntry::is_dictionary() const
{
    // Read once into a local, so that both comparisons see one value even if another thread
    // changes the field.
    uint16_t languages = dictionary_languages();
    return languages != 0 && languages != NO_DICTIONARY;
}

bool BookEntry::matches_file(const String& folder_path) const
{
    EntryScope scope(*this, m_lock);
    return scope.held() && folder_holds_path(folder_path, m_path);
}

// ---- plain setters ----

bool BookEntry::set_kind(int32_t kind)
{
    return write_plain(&BookEntry::m_kind, kind);
}
bool BookEntry::set_dictionary_languages(uint16_t languages)
{
    return write_plain(&BookEntry::m_dictionary_languages, languages);
}
bool BookEntry::set_file_size(uint32_t size)
{
    return write_plain(&BookEntry::m_file_size, size);
}
bool BookEntry::set_date_added(int32_t seconds)
{
    return write_plain(&BookEntry::m_date_added, seconds);
}
bool BookEntry::set_folder_index(int32_t index)
{
    return write_plain(&BookEntry::m_folder_index, index);
}
bool BookEntry::set_language_id(int16_t id)
{
    return write_plain(&BookEntry::m_language_id, id);
}
bool BookEntry::set_visible(bool visible)
{
    return write_plain(&BookEntry::m_visible, uint8_t(visible ? 1 : 0));
}

bool BookEntry::set_language_tag(const String& tag)
{
    String wide = utf16_text(tag);
    // An empty tag gives id 0. That differs from -2, so language_tag will not look into the book
    // afterwards.
    uint16_t id = wide.is_empty() ? 0 : language_id_from_tag(utf16_data(wide), unit_count(wide));
    return set_language_id(int16_t(id));
}

bool BookEntry::set_key(const SharedWString& key)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    m_key = SharedWString(key.chars(), key.length());
    return true;
}

void BookEntry::reset()
{
    EntryScope scope(*this, m_lock);
    m_path.make_empty();
    m_title.make_empty();
    m_author.make_empty();
    m_genre.make_empty();
    m_publisher.make_empty();
    m_isbn.make_empty();
    m_abstract.make_empty();
    m_cover.make_empty();
    m_guid.make_empty();
    m_book_id.make_empty();
    m_key.release();
    m_reading_lists.reset(0);
    m_kind = 0;
    m_dictionary_languages = 0;
    m_file_size = 0;
    m_date_added = 0;
    m_last_read = 0;
    m_rating = 0;
    m_folder_index = 0;
    // The value -2 means not read yet and makes language_tag open the book on first use, while
    // read_language leaves -1 when it finds nothing.
    m_language_id = -2;
    m_read_count = 0;
    m_publishing_date = 0;
    m_visible = 1;
    // The entry is detached from its library too. This also happens after delete_file, which ends
    // with a reset.
    m_library = nullptr;
}

void BookEntry::set_path(const String& path)
{
    String wide = utf16_text(path);
    {
        // This inner scope releases the entry before the library is locked below. Holding it
        // longer would reverse the order of library first, entry second, and could deadlock with
        // refresh.
        EntryScope scope(*this, m_lock);
        if (!scope.held())
            return;
        m_path = wide;
        m_folder_index = 0;
    }
    if (!m_library)
        return;
    // The library's folders, then the entry: the lock order.
    LibraryLock library(m_library);
    if (!library.held())
        return;
    // Index 0 is the value left when no folder matches, so the search starts at 1. The first
    // folder that holds the path wins.
    for (uint32_t i = 1; i < m_library->m_folders.count(); ++i) {
        if (folder_holds_path(m_library->m_folders[i].path, wide)) {
            set_folder_index(int32_t(i));
            break;
        }
    }
}

// ---- the annotation file ----

Ref<BookAnnotationFile> BookEntry::open_annotations(bool read_only)
{
    // The flag ends here, so the caller does not learn whether the file is one that the owner
    // already has open.
    bool shared = false;
    return open_store(read_only, &shared);
}

// Gives the annotation file in one of three ways: the object that the library's owner already has
// open, a file opened for reading, or one opened through create for writing. The flag shared tells
// finish_store whether to close it. Null means no path or a failed open.
Ref<BookAnnotationFile> BookEntry::open_store(bool read_only, bool* shared)
{
    *shared = false;
    if (m_path.is_empty())
        return nullptr;
    if (m_library && m_library->owner()) {
        // An object that is already open is preferred, even for reading, so that changes made
        // through it and through this entry meet in one place.
        Ref<BookAnnotationFile> open = m_library->owner()->find_annotation_file(m_path);
        if (open) {
            *shared = true;
            return open;
        }
    }
    Ref<BookAnnotationFile> store = make_counted<BookAnnotationFile>();
    if (!store)
        return nullptr;
    if (read_only) {
        // The result of open is true on failure, as it is for create, close and the setters of
        // this class.
        if (store->open(m_path, true))
            return nullptr;
        return store;
    }
    // The database name is the book's; files without one (text and HTML)
    // take their file name, since a database must carry a name.
    String name;
    if (!m_key.is_empty()) {
        name.assign(m_key.chars(), m_key.length() * 2, CODEPAGE_UTF16);
    } else {
        name = m_path;
        name.select_file_name(false, false);
        name.keep_range();
    }
    // Converting before the cut leaves one byte per character, so the limit of 31 cannot split
    // one. A name of 40 bytes keeps its first 31.
    name.convert_to(CODEPAGE_WINDOWS_1252);
    uint32_t length = name.byte_length() > 31 ? 31 : name.byte_length();
    const char* bytes = name.is_empty() ? "" : name.c_str();
    if (store->create(m_path, bytes, length, false))
        return nullptr;
    return store;
}

// Returns true when closing failed. A shared file stays open for its owner and counts as no
// failure, and so does a missing one.
bool BookEntry::finish_store(Ref<BookAnnotationFile>& store, bool shared)
{
    if (shared || !store)
        return false;
    bool failed = store->close();
    store.reset();
    return failed;
}

bool BookEntry::refresh()
{
    // The library is locked before the entry because load_reading_lists, called below, needs both
    // in that order.
    LibraryLock library(m_library);
    EntryScope scope(*this, m_lock);
    // An entry without a library needs just its own lock.
    if (!scope.held() || (m_library && !library.held()))
        return false;
    uint32_t size = 0;
    // The size comes from the book itself, so it is updated even if there turns out to be no
    // annotation file. If it cannot be read, the old one stays.
    if (get_file_size(m_path, size))
        m_file_size = size;
    bool shared = false;
    // Opened for reading, so a refresh does not create a file for a book that has none.
    Ref<BookAnnotationFile> store = open_store(true, &shared);
    if (!store)
        return false;
    load_reading_lists(store.get());
    m_rating = int32_t(store->library_rating());
    m_read_count = int32_t(store->visit_counter());
    m_publishing_date = int32_t(store->library_publishing_date());
    // Pairs a text field with the getter that fills it, so that one loop serves all seven.
    struct Cached {
        String BookEntry::*field;
        const char16_t* (BookAnnotationFile::*getter)(uint32_t&);
    } cached[] = {
        {&BookEntry::m_author, &BookAnnotationFile::author},
        {&BookEntry::m_genre, &BookAnnotationFile::genre},
        {&BookEntry::m_publisher, &BookAnnotationFile::publisher},
        {&BookEntry::m_abstract, &BookAnnotationFile::abstract},
        {&BookEntry::m_isbn, &BookAnnotationFile::isbn},
        {&BookEntry::m_cover, &BookAnnotationFile::cover},
        {&BookEntry::m_title, &BookAnnotationFile::title},
    };
    for (const Cached& c : cached) {
        uint32_t count = 0;
        // A text missing from the file leaves the field as it is, for instance with a title set in
        // memory alone. The three numbers above are overwritten in any case.
        const char16_t* text = (store.get()->*c.getter)(count);
        if (text && count > 0)
            this->*c.field = stored_text(text, count);
    }
    // Nothing was written, so a failed close does not change the result.
    finish_store(store, shared);
    return true;
}

// Saves a text to the annotation file and then to the field. True means that the save worked and
// the text differs from the old one; saving an equal text returns false, just as a failure does.
bool BookEntry::write_text(String BookEntry::*field, const String& text,
    bool (BookAnnotationFile::*setter)(const char16_t*, uint32_t))
{
    // Held from opening to closing, so two writers cannot interleave on the same entry.
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    bool shared = false;
    Ref<BookAnnotationFile> store = open_store(false, &shared);
    if (!store)
        return false;
    String wide = utf16_text(text);
    bool failed = (store.get()->*setter)(utf16_data(wide), unit_count(wide));
    // finish_store stands first in the expression so that it runs even after the setter failed;
    // the other way round the file would be left unclosed.
    failed = finish_store(store, shared) || failed;
    // The field is still unchanged here, so after a failure memory keeps the old text.
    if (failed)
        return false;
    // The comparison has to come before the assignment, which would make the two equal.
    bool changed = !(this->*field).equals(wide, false, true);
    this->*field = wide;
    return changed;
}

bool BookEntry::write_number(
    int32_t BookEntry::*field, int32_t value, bool (BookAnnotationFile::*setter)(uint32_t))
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    bool shared = false;
    Ref<BookAnnotationFile> store = open_store(false, &shared);
    if (!store)
        return false;
    // The field is set before the save and keeps the new value if that fails, unlike in
    // write_text. The result reports just whether the save worked.
    this->*field = value;
    bool failed = (store.get()->*setter)(uint32_t(value));
    failed = finish_store(store, shared) || failed;
    return !failed;
}

bool BookEntry::set_title(const String& text, bool write)
{
    // Without write the title stays in memory and no file is opened or created.
    if (write)
        return write_text(&BookEntry::m_title, text, &BookAnnotationFile::set_title);
    return write_plain(&BookEntry::m_title, utf16_text(text));
}
bool BookEntry::set_author(const String& text)
{
    return write_text(&BookEntry::m_author, text, &BookAnnotationFile::set_author);
}
bool BookEntry::set_genre(const String& text)
{
    return write_text(&BookEntry::m_genre, text, &BookAnnotationFile::set_genre);
}
bool BookEntry::set_publisher(const String& text)
{
    return write_text(&BookEntry::m_publisher, text, &BookAnnotationFile::set_publisher);
}
bool BookEntry::set_isbn(const String& text)
{
    return write_text(&BookEntry::m_isbn, text, &BookAnnotationFile::set_isbn);
}
bool BookEntry::set_abstract(const String& text)
{
    return write_text(&BookEntry::m_abstract, text, &BookAnnotationFile::set_abstract);
}
bool BookEntry::set_cover(const String& text)
{
    return write_text(&BookEntry::m_cover, text, &BookAnnotationFile::set_cover);
}
// Rating, read count and publishing date are the parameter record's two
// library words and its visit counter.
bool BookEntry::set_rating(int32_t value)
{
    // The number travels as unsigned and refresh casts it back, so -1 survives the round trip.
    return write_number(&BookEntry::m_rating, value, &BookAnnotationFile::set_library_rating);
}
bool BookEntry::set_read_count(int32_t value)
{
    return write_number(&BookEntry::m_read_count, value, &BookAnnotationFile::set_visit_counter);
}
bool BookEntry::set_publishing_date(int32_t value)
{
    return write_number(
        &BookEntry::m_publishing_date, value, &BookAnnotationFile::set_library_publishing_date);
}

bool BookEntry::delete_file(LibraryFrame* frame)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    // The document is closed first so that the frame is no longer using the files when they are
    // deleted.
    if (frame)
        frame->close_document();
    // On failure the entry keeps its path and fields, but the document stays closed and the frame
    // is not reloaded.
    if (!delete_book_files(m_path))
        return false;
    if (frame)
        frame->reload();
    reset();
    return true;
}

// ---- the book's own identifiers ----

void BookEntry::read_language()
{
    // Set before anything can fail, so each early return leaves -1 and language_tag does not open
    // the same book again and again. The caller holds the lock.
    m_language_id = -1;
    // Narrower than is_book_kind: just kinds 0 to 699 are opened for their language.
    if (m_kind < 0 || m_kind >= 700)
        return;
    int32_t code = 0;
    std::unique_ptr<RecordDatabase> db
        = open_record_database(m_path, OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return;
    // The reader works on db, which is declared earlier and so is destroyed after it.
    BookFileReader reader;
    if (reader.open(*db, nullptr, CODEPAGE_WINDOWS_1252, CODEPAGE_UTF16) == BOOK_OK)
        m_language_id = int16_t(reader.locale());
}

bool BookEntry::language_tag(String& out)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    // The book is opened on the first request alone; later calls use the stored id.
    if (m_language_id == -2)
        read_language();
    uint32_t length = 0;
    const char16_t* tag = language_tag_from_id(uint16_t(m_language_id), length);
    // An id without a tag gives an empty text, and the method still returns true.
    out.assign(tag, tag ? length * 2 : 0, CODEPAGE_UTF16);
    return true;
}

bool BookEntry::book_key(String& out)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held() || !is_book_kind(m_kind))
        return false;
    // The key is read from the book just while the field is empty, and goes straight into it for
    // later calls. A result other than 0 is a failure.
    if (m_guid.is_empty() && book_key_text(m_path, m_guid) != 0)
        return false;
    out = m_guid;
    return true;
}

bool BookEntry::store_ids_text(String& out)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held() || !is_book_kind(m_kind))
        return false;
    if (m_book_id.is_empty()) {
        String id3, id1, id2;
        if (!read_book_store_ids(m_path, id3, id1, id2)) {
            m_book_id.make_empty();
            return false;
        }
        // The first text that is not empty wins, in the order id3, id1, id2. If all three are
        // empty the field stays empty, so the next call reads the book again.
        m_book_id = !id3.is_empty() ? id3 : !id1.is_empty() ? id1 : id2;
    }
    out = m_book_id;
    return true;
}

bool BookEntry::book_id(String& out)
{
    String text;
    // store_ids_text succeeds with an empty text when the book has no ids. Here that counts as a
    // failure, and out is left alone.
    if (!store_ids_text(text) || text.is_empty())
        return false;
    out = text;
    return true;
}

// ---- reading lists ----

bool BookEntry::in_reading_list(const String& name) const
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    // The lists hold UTF-16 names, so the argument is converted once before the comparisons.
    String wide = utf16_text(name);
    for (uint32_t i = 0; i < m_reading_lists.count(); ++i)
        if (m_reading_lists.at(i).equals(wide, false, true))
            return true;
    return false;
}

// The count can change before the next call. To walk the lists with reading_list_at, hold lock()
// around the whole loop.
uint32_t BookEntry::reading_list_count() const
{
    EntryScope scope(*this, m_lock);
    return scope.held() ? m_reading_lists.count() : 0;
}

bool BookEntry::reading_list_at(uint32_t i, String& out) const
{
    EntryScope scope(*this, m_lock);
    if (!scope.held() || i >= m_reading_lists.count())
        return false;
    out = m_reading_lists.at(i);
    return true;
}

bool BookEntry::save_reading_lists()
{
    EntryScope scope(*this, m_lock);
    return scope.held() && save_reading_lists_locked();
}

// Expects the entry's lock to be held, which is how the adding, removing and clearing methods call
// it after their change.
bool BookEntry::save_reading_lists_locked()
{
    std::u16string text;
    for (uint32_t i = 0; i < m_reading_lists.count(); ++i) {
        const String& name = m_reading_lists.at(i);
        text.append(utf16_data(name), unit_count(name));
        // Each name is closed by a zero unit, the last one too: "A" and "Bc" give A, 0, B, c, 0,
        // five units.
        text.push_back(u'\0');
    }
    {
        // Nothing is written when the file holds the same text already.
        bool shared = false;
        Ref<BookAnnotationFile> current = open_store(true, &shared);
        uint32_t count = 0;
        const char16_t* stored = current ? current->book_category(count) : nullptr;
        // Without a file, an empty list counts as already saved, so no file is created just to
        // hold nothing.
        bool same = current ? std::u16string(stored ? stored : u"", stored ? count : 0) == text
                            : text.empty();
        // The reading copy is closed before the same path is opened for writing below.
        finish_store(current, shared);
        if (same)
            return true;
    }
    bool shared = false;
    Ref<BookAnnotationFile> store = open_store(false, &shared);
    if (!store)
        return false;
    bool failed = store->set_book_category(text.data(), uint32_t(text.size()));
    failed = finish_store(store, shared) || failed;
    return !failed;
}

// Replaces the lists in memory with the stored ones. The library is locked first, which is
// harmless under refresh since it already holds both locks in that order.
bool BookEntry::load_reading_lists(BookAnnotationFile* store)
{
    LibraryLock library(m_library);
    EntryScope scope(*this, m_lock);
    if (!scope.held() || !store)
        return false;
    uint32_t count = 0;
    const char16_t* text = store->book_category(count);
    // The stored text is the whole list: loading again gives the same list.
    m_reading_lists.reset(0);
    if (!text)
        return true;
    // The count is needed because the text contains zero units; without it the string would end
    // after the first name.
    std::u16string all(text, count);
    size_t start = 0;
    // Each pass takes the units between start and the next zero unit. Units after the last zero
    // are not taken as a name.
    for (size_t nul = all.find(u'\0'); nul != std::u16string::npos;
         start = nul + 1, nul = all.find(u'\0', start)) {
        // Two zero units in a row hold no name. The loop's step still moves start past the second
        // one.
        if (nul == start)
            continue;
        String name;
        name.assign(all.data() + start, uint32_t(nul - start) * 2, CODEPAGE_UTF16);
        if (m_library && library.held())
            m_library->category_id(name);
        m_reading_lists.append(name);
    }
    return true;
}

bool BookEntry::add_to_reading_list(const String& name, bool save)
{
    LibraryLock library(m_library);
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    String wide = utf16_text(name);
    // A name already in the lists returns true at once, without a second copy and without a save.
    for (uint32_t i = 0; i < m_reading_lists.count(); ++i)
        if (m_reading_lists.at(i).equals(wide, false, true))
            return true;
    if (m_library && library.held())
        m_library->category_id(wide);
    m_reading_lists.append(wide);
    return save ? save_reading_lists_locked() : true;
}

bool BookEntry::remove_from_reading_list(const String& name, bool save)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    String wide = utf16_text(name);
    uint32_t n = m_reading_lists.count();
    for (uint32_t i = 0; i < n; ++i) {
        if (!m_reading_lists.at(i).equals(wide, false, true))
            continue;
        // The last name fills the gap, so the order is not kept: removing A from A, B, C leaves C,
        // B. When the name is itself the last, nothing has to move.
        if (i + 1 < n)
            m_reading_lists.at(i) = m_reading_lists.at(n - 1);
        m_reading_lists.remove(n - 1);
        return save && save_reading_lists_locked();
    }
    return false;
}

bool BookEntry::clear_reading_lists(bool save)
{
    EntryScope scope(*this, m_lock);
    if (!scope.held())
        return false;
    m_reading_lists.reset(0);
    // Saving an empty list writes an empty text over the stored names, or does nothing when there
    // is no annotation file.
    return save ? save_reading_lists_locked() : true;
}

} // namespace quil
