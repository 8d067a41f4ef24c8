// The book annotation file: opening and creating the ".qst" beside a book,
// growing records written by older versions, the book's fields on its BPAR
// record, and bookmarks kept in bookmark order behind it.
#include "bookfile/annotation_store.h"

#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "core/files/win32_file.h"
#include "core/text/text_utils.h"
#include "platform/sys/file_posix.h"

#include <cstring>

namespace quil {

namespace {

// Keeps a book's reading positions, cached fields and bookmarks in a record database whose first
// record must be a BPAR. Opening or creating resolves the path, opens the database and checks that
// record; the field methods then read or write big-endian words at fixed payload offsets, or
// follow such a word to a linked record. Bookmarks are inserted at the place a binary search
// gives, and the cursor walks rely on that order. The methods share one database and one record
// cursor, which is released before records are searched or walked. Most bool results here are true
// on failure.
constexpr FileOpen OPEN_READ_HIDDEN = OPEN_READ_SHARED | FILE_HIDDEN;
constexpr FileOpen OPEN_RW_EXISTING_HIDDEN
    = FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING | FILE_HIDDEN | FILE_UNUSED_BIT;
constexpr FileOpen OPEN_RW_ALWAYS_HIDDEN = OPEN_RW_EXISTING_HIDDEN | FILE_OPEN_ALWAYS;
constexpr FileOpen OPEN_READ_AGAIN = OPEN_READ_SHARED;
static_assert(bits_of(OPEN_READ_HIDDEN) == 297 && bits_of(OPEN_RW_EXISTING_HIDDEN) == 779
    && bits_of(OPEN_RW_ALWAYS_HIDDEN) == 783);

// Bookmark link fields that name DATA records (40 is a value).
constexpr uint32_t BOOKMARK_LINKS[] = {24, 28, 32, 36, 44, 48};

// Fields not listed stay 0, among them the first position at 4 and 8 and the flags at 48. Links
// start as ANNOTATION_NO_RECORD because 0 would read as a record id; the content stamp at 24
// starts with the same value, meaning not yet stamped.
void bpar_creation_payload(uint8_t* p)
{
    std::memset(p, 0, BPAR_PAYLOAD);
    auto put = [p](uint32_t offset, uint32_t value) { write_u32_be(p + offset, value); };
    for (uint32_t offset :
        {0u, 12u, 16u, 24u, 32u, 36u, 40u, 44u, 56u, 60u, 64u, 68u, 72u, 84u, 88u})
        put(offset, ANNOTATION_NO_RECORD);
    put(20, 127);
    put(28, BPAR_RESERVED_28);
}

// A bookmark record as the search sees it: tag, and the words the order
// reads; words a short record lacks read as 0.
struct BookmarkKey {
    uint32_t tag = 0xFFFFFFFFu;
    uint32_t start = 0, end = 0, word2 = 0, word3 = 0;
    AnnotationKind kind = ANNOTATION_NONE;
};

BookmarkKey key_of(const uint8_t* data, uint32_t size)
{
    BookmarkKey k;
    if (size >= 4)
        std::memcpy(&k.tag, data, 4);
    // Offsets count from the payload, which follows an 8-byte header, and 4 more bytes must be
    // there for the word itself. The kind at offset 20 is therefore read only from records of at
    // least 32 bytes.
    auto word
        = [&](uint32_t offset) { return size >= 12 + offset ? read_be32(data + 8 + offset) : 0u; };
    k.start = word(0);
    k.end = word(4);
    k.word2 = word(8);
    k.word3 = word(12);
    k.kind = AnnotationKind(word(20));
    return k;
}

int compare_unsigned(uint32_t a, uint32_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// The bookmark order: BPAR first, other non-bookmarks next (all equal),
// then bookmarks without the audio-place bit by start, then those with it
// by word 3 and word 2.
int bookmark_order(const BookmarkKey& a, const BookmarkKey& b)
{
    if (a.tag == TAG_BPAR)
        return b.tag == TAG_BPAR ? 0 : -1;
    if (b.tag == TAG_BPAR)
        return 1;
    bool a_mark = a.tag == TAG_BKMK, b_mark = b.tag == TAG_BKMK;
    // Two non-bookmarks compare equal whatever their tags, so a search among them settles nothing
    // about their order. A bookmark sorts after them.
    if (!a_mark || !b_mark)
        return a_mark == b_mark ? 0 : a_mark ? 1 : -1;
    bool a_second = any_of(a.kind, ANNOTATION_AUDIO_PLACE),
         b_second = any_of(b.kind, ANNOTATION_AUDIO_PLACE);
    if (a_second != b_second)
        return a_second ? 1 : -1;
    if (!a_second)
        return compare_unsigned(a.start, b.start);
    // The audio-place class ignores start altogether. With (word3, word2) pairs, (1, 9) comes
    // before (2, 0), and word2 decides only between equal word3 values.
    int c = compare_unsigned(a.word3, b.word3);
    return c ? c : compare_unsigned(a.word2, b.word2);
}

// Binary search in bookmark order (the shared search's steps), reading each
// record with its size so that a short or damaged record is never read past.
uint16_t search_bookmark_place(RecordDatabase& db, const BookmarkKey& key)
{
    int count = db.record_count();
    if (count == 0)
        return 0;
    auto compare_at = [&](int i) {
        PdbRecord* view = db.get_record(uint16_t(i), false);
        // An unreadable record counts as lying after the key, which sends the search to the lower
        // half.
        if (!view)
            return 1;
        int c = bookmark_order(key_of(view->data(), view->size()), key);
        db.release_record(view, false);
        return c;
    };
    int low = 0, high = count - 1;
    while (low < high) {
        int middle = (low + high) / 2;
        int c = compare_at(middle);
        if (c < 0)
            low = middle + 1;
        else if (c == 0)
            return uint16_t(middle);
        else
            high = middle - 1;
    }
    int c = compare_at(low);
    if (c == 0)
        return uint16_t(low);
    return uint16_t(c < 0 ? low + 1 : low);
}

bool read_key_at(RecordDatabase& db, uint16_t index, BookmarkKey& key)
{
    PdbRecord* view = db.get_record(index, false);
    if (!view)
        return false;
    // The key is a copy of the words, so it stays usable after the view is released.
    key = key_of(view->data(), view->size());
    db.release_record(view, false);
    return true;
}

bool is_prc_extension(const std::string& extension)
{
    // Setting bit 0x20 folds ASCII capitals to small letters, so ".PRC" and ".Prc" both pass.
    return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'p'
        && (extension[2] | 0x20) == 'r' && (extension[3] | 0x20) == 'c';
}

// Earlier versions named every book's file after the book's stem alone. A
// book that is not a .prc takes that file over as its own when it has none
// yet and no .prc beside it can own the file; the rename never replaces.
void adopt_shared_annotation_file(
    const std::string& shared, const std::string& stem, const std::string& own)
{
    if (platform::file_exists(own) || !platform::file_exists(shared))
        return;
    for (const char* prc : {".prc", ".PRC", ".Prc"})
        if (platform::file_exists(stem + prc))
            return;
    // A file that stays where it is only keeps its old name: nothing is lost.
    (void)platform::file_rename(shared, own, false);
}

} // namespace

// Returns true when no usable path results, including for an empty book path. It can also rename a
// file on disk, through the adoption below, so it is more than a text computation.
bool resolve_annotation_path(const String& book_path, String& out)
{
    std::string path = path_to_utf8(book_path);
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.find_last_of('.');
    // A dot inside a folder name is no extension: in "dir.v2/book" the dot comes before the slash,
    // so the whole path is the stem.
    bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    std::string stem = has_extension ? path.substr(0, dot) : path;
    std::string shared = stem + ".qst";
    // A .prc book (or one without an extension) keeps the name its files
    // always had; any other book keeps its extension in the name, so that
    // "a.txt" and "a.prc" in one folder never share one file.
    bool own_name = !has_extension || is_prc_extension(path.substr(dot));
    // "b/a.txt" gives "b/a.txt.qst", while "b/a.prc" gives "b/a.qst".
    std::string own = own_name ? shared : path + ".qst";
    if (!own_name && !book_path.is_empty())
        adopt_shared_annotation_file(shared, stem, own);
    out = path_from_utf8(own);
    // Books on handhelds keep their annotation files where the device's own
    // reader expects them; no device back-end answers on this system, so the
    // file beside the book is the answer.
    return !out.ok() || !book_path.ok() || book_path.is_empty();
}

BookAnnotationFile::~BookAnnotationFile()
{
    // The last hold went: the file is written back as it closes.
    const String book = m_book_path;
    const bool failed = close();
    if (!m_owner)
        return;
    // The owner is told to forget this object before it hears of a failed save, so it no longer
    // lists a file that is being destroyed.
    m_owner->forget_annotation_file(this);
    String path;
    if (failed && !resolve_annotation_path(book, path))
        m_owner->annotation_save_failed(path);
}

// Reports failure whatever the arguments, by the convention of open() and create().
bool BookAnnotationFile::open_default(const String*, bool)
{
    return true;
}

void BookAnnotationFile::open_database(const String& annotation_path, FileOpen flags)
{
    m_db = open_record_database(annotation_path, flags, CREATOR_QUIL, TAG_BPAR, nullptr);
}

// Opens an existing file only and returns true on failure. Records are not upgraded here, so the
// readers must cope with shorter ones. The book path, file path and read-only state are set only
// once the first record has proved to be a BPAR.
bool BookAnnotationFile::open(const String& book_path, bool read_only)
{
    close();
    String path;
    if (book_path.error() == ERR_NO_MEMORY || resolve_annotation_path(book_path, path))
        return true;
    open_database(path, read_only ? OPEN_READ_HIDDEN : OPEN_RW_EXISTING_HIDDEN);
    uint32_t length = 0;
    if (m_db && !load_record(0, length, TAG_BPAR)) {
        // Somebody else's file: closing must not write it back.
        m_db->discard_changes();
        close();
    }
    // load_record leaves the shared cursor on record 0; it is let go before the caller uses the
    // store.
    release_cursor();
    if (!m_db)
        return true;
    m_read_only = read_only;
    m_book_path = book_path;
    m_path = path;
    return false;
}

// Opens the book's file or makes one, and leaves it with a BPAR as first record and with records
// grown to the current size. An existing valid file keeps its contents and its name.
bool BookAnnotationFile::create(
    const String& book_path, const char* name, uint32_t name_length, bool read_only)
{
    close();
    // The steps below write records even for a read-only caller, so the asked-for mode is set only
    // after they are done.
    m_read_only = false;
    String path;
    if (book_path.error() == ERR_NO_MEMORY || resolve_annotation_path(book_path, path))
        return true;
    int32_t code = DB_OK;
    // The existing file is tried first because the code tells a file that is no database, which
    // must be kept aside, from other failures such as a missing file, where opening with
    // FILE_OPEN_ALWAYS is enough.
    m_db = open_record_database(path, OPEN_RW_EXISTING_HIDDEN, CREATOR_QUIL, TAG_BPAR, &code);
    if (!m_db && code == DB_INVALID) {
        // A file that is not a database becomes a new one; the old bytes
        // are kept beside it first.
        if (!keep_aside(path))
            return true;
        // The disposition is one field of the flags, not a single bit, so the old value is cleared
        // before FILE_CREATE_ALWAYS is put in.
        open_database(path, without(OPEN_RW_ALWAYS_HIDDEN, FILE_DISPOSITION) | FILE_CREATE_ALWAYS);
    } else if (!m_db) {
        open_database(path, OPEN_RW_ALWAYS_HIDDEN);
    }
    if (!m_db)
        return true;
    uint32_t length = 0;
    bool has_first = m_db->record_count() > 0 && load_record(0, length, TAG_BPAR);
    release_cursor();
    if (!has_first) {
        if (m_db->record_count() > 0) {
            if (!keep_aside(path)) {
                // Keeping the file is the condition for emptying it.
                m_db->discard_changes();
                close();
                return true;
            }
            // Deleting from the last record down keeps the indexes of those still to be deleted
            // unchanged.
            for (uint32_t i = m_db->record_count(); i > 0; --i)
                m_db->delete_record(uint16_t(i - 1));
        }
        if (name) {
            char wanted[32] = {};
            // 27 characters and the 4 of "_PAR" make 31, which leaves the last of the 32 bytes as
            // the terminator. The buffer starts zeroed, so the suffix needs no terminator of its
            // own: "Moby" becomes "Moby_PAR".
            uint32_t n = name_length < 27 ? name_length : 27;
            std::memcpy(wanted, name, n);
            std::memcpy(wanted + std::strlen(wanted), "_PAR", 4);
            if (std::strncmp(wanted, m_db->name(), 32) != 0)
                m_db->set_name(wanted);
        }
        uint8_t payload[BPAR_PAYLOAD];
        bpar_creation_payload(payload);
        uint32_t id = ANNOTATION_FIRST_RECORD;
        if (write_record_bytes(id, payload, BPAR_PAYLOAD, TAG_BPAR, ANNOTATION_DEFAULT_INDEX)) {
            close();
            return true;
        }
    }
    upgrade();
    m_read_only = read_only;
    // Creating and upgrading needed write access, so a read-only caller gets the finished file
    // closed and opened again with the reading flags.
    if (read_only) {
        close();
        open_database(path, OPEN_READ_AGAIN);
        if (!m_db)
            return true;
    }
    m_book_path = book_path;
    m_path = path;
    return false;
}

// Lengthens short BKMK and BPAR records and gives the added fields their defaults. Returns true
// when any record grew, not on failure. A second run finds nothing left to grow.
bool BookAnnotationFile::upgrade()
{
    if (!m_db)
        return false;
    bool grew = false;
    for (uint32_t i = 0; i < m_db->record_count(); ++i) {
        uint16_t index = uint16_t(i);
        uint32_t length = 0, tag = 0;
        if (grow_record(index, BKMK_PAYLOAD, length, tag, TAG_BKMK)) {
            grew = true;
            for (uint32_t offset : {36u, 40u, 44u, 48u})
                if (length <= offset)
                    patch_u32(index, offset, ANNOTATION_NO_RECORD);
        }
        // The tag was reported by the call above, which grows bookmarks only; a BPAR therefore
        // reaches its own growth here.
        if (tag == TAG_BPAR && grow_record(index, BPAR_PAYLOAD, length, tag, TAG_BPAR)) {
            grew = true;
            auto set = [&](uint32_t offset, uint32_t value) { patch_u32(index, offset, value); };
            if (length <= 28)
                set(28, BPAR_RESERVED_28);
            if (length <= 32)
                set(32, ANNOTATION_NO_RECORD);
            // Offsets 36 to 48 belong together: the second position, its path link and its flag
            // word. A record too short for the flag word gets all of them reset, so the position
            // does not pass as valid.
            if (length <= 48) {
                for (uint32_t offset : {36u, 40u, 44u})
                    set(offset, ANNOTATION_NO_RECORD);
                set(48, 0);
            }
            if (length <= 52)
                set(52, 0);
            // Each test stands alone, so an old record runs through all the later groups. One of
            // 56 bytes keeps its rating at 52 and gets the defaults from 56 up to 88.
            if (length <= 56) {
                for (uint32_t offset : {56u, 60u, 64u, 68u, 72u})
                    set(offset, ANNOTATION_NO_RECORD);
                set(76, 0);
                set(80, 0);
            }
            if (length <= 84)
                set(84, ANNOTATION_NO_RECORD);
            if (length <= 88)
                set(88, ANNOTATION_NO_RECORD);
        }
    }
    release_cursor();
    return grew;
}

// ---- book fields ----

bool BookAnnotationFile::read_position(uint32_t base, uint32_t path_field, uint32_t& primary,
    uint32_t& secondary, const uint8_t*& path, uint32_t& path_length)
{
    path = nullptr;
    path_length = 0;
    if (read_u32(ANNOTATION_FIRST_RECORD, base, primary, TAG_BPAR)
        || read_u32(ANNOTATION_FIRST_RECORD, base + 4, secondary, TAG_BPAR))
        return true;
    path = get_linked_bytes(ANNOTATION_FIRST_RECORD, path_field, TAG_BPAR, TAG_DATA, path_length);
    return false;
}

// The words are written before the path, and the first failure ends the work, so a true result can
// leave the words before it already changed.
bool BookAnnotationFile::write_position(uint32_t base, uint32_t path_field, uint32_t primary,
    uint32_t secondary, const uint8_t* path, uint32_t path_length)
{
    if (write_u32(ANNOTATION_FIRST_RECORD, base, primary, TAG_BPAR)
        || write_u32(ANNOTATION_FIRST_RECORD, base + 4, secondary, TAG_BPAR))
        return true;
    return set_linked_bytes(
        ANNOTATION_FIRST_RECORD, path_field, path, path_length, TAG_BPAR, TAG_DATA);
}

// The first position lies at 4 and 8, with its path link at 12.
bool BookAnnotationFile::first_position(
    uint32_t& primary, uint32_t& secondary, const uint8_t*& path, uint32_t& path_length)
{
    return read_position(4, 12, primary, secondary, path, path_length);
}

bool BookAnnotationFile::set_first_position(
    uint32_t primary, uint32_t secondary, const uint8_t* path, uint32_t path_length)
{
    return write_position(4, 12, primary, secondary, path, path_length);
}

// The second position lies at 36 and 40, with its path link at 44. It is returned whether or not
// it is marked valid; callers ask second_position_valid() for that.
bool BookAnnotationFile::second_position(
    uint32_t& primary, uint32_t& secondary, const uint8_t*& path, uint32_t& path_length)
{
    return read_position(36, 44, primary, secondary, path, path_length);
}

bool BookAnnotationFile::set_second_position(
    uint32_t primary, uint32_t secondary, const uint8_t* path, uint32_t path_length)
{
    return write_position(36, 44, primary, secondary, path, path_length);
}

bool BookAnnotationFile::second_position_valid()
{
    uint32_t word = 0;
    return !read_u32(ANNOTATION_FIRST_RECORD, 48, word, TAG_BPAR) && (word & 1);
}

bool BookAnnotationFile::set_second_position_valid(bool valid)
{
    uint32_t word = 0;
    if (read_u32(ANNOTATION_FIRST_RECORD, 48, word, TAG_BPAR))
        return true;
    // Only bit 0 is the flag. The other bits of the word are carried over, so 6 becomes 7 when set
    // and 7 goes back to 6 when cleared.
    word = valid ? word | 1 : word & ~1u;
    return write_u32(ANNOTATION_FIRST_RECORD, 48, word, TAG_BPAR);
}

const uint8_t* BookAnnotationFile::browser_list(uint32_t& length)
{
    return get_linked_bytes(ANNOTATION_FIRST_RECORD, 32, TAG_BPAR, TAG_DATA, length);
}

bool BookAnnotationFile::set_browser_list(const uint8_t* bytes, uint32_t length)
{
    return set_linked_bytes(ANNOTATION_FIRST_RECORD, 32, bytes, length, TAG_BPAR, TAG_DATA);
}

// The category record carries the tag TAG_CATE, not TAG_DATA, so reader and writer must name the
// same tag.
const char16_t* BookAnnotationFile::book_category(uint32_t& count)
{
    return get_linked_text(ANNOTATION_FIRST_RECORD, 16, TAG_BPAR, TAG_CATE, count);
}

bool BookAnnotationFile::set_book_category(const char16_t* units, uint32_t count)
{
    return set_linked_text(ANNOTATION_FIRST_RECORD, 16, units, count, TAG_BPAR, TAG_CATE);
}

bool BookAnnotationFile::clear_book_category()
{
    return set_book_category(nullptr, 0);
}

namespace {
// A word that cannot be read gives the fallback, so callers cannot tell a missing word from one
// that stores that very value.
uint32_t bpar_word(AnnotationStore& store, uint32_t offset, uint32_t fallback)
{
    uint32_t value = fallback;
    if (store.read_u32(ANNOTATION_FIRST_RECORD, offset, value, TAG_BPAR))
        return fallback;
    return value;
}
} // namespace

uint32_t BookAnnotationFile::content_stamp()
{
    return bpar_word(*this, 24, ANNOTATION_NO_RECORD);
}
bool BookAnnotationFile::set_content_stamp(uint32_t stamp)
{
    return write_u32(ANNOTATION_FIRST_RECORD, 24, stamp, TAG_BPAR);
}
uint32_t BookAnnotationFile::library_rating()
{
    return bpar_word(*this, 52, 0);
}
bool BookAnnotationFile::set_library_rating(uint32_t value)
{
    return write_u32(ANNOTATION_FIRST_RECORD, 52, value, TAG_BPAR);
}
uint32_t BookAnnotationFile::visit_counter()
{
    return bpar_word(*this, 76, 0);
}
bool BookAnnotationFile::set_visit_counter(uint32_t value)
{
    return write_u32(ANNOTATION_FIRST_RECORD, 76, value, TAG_BPAR);
}
uint32_t BookAnnotationFile::library_publishing_date()
{
    return bpar_word(*this, 80, 0);
}
bool BookAnnotationFile::set_library_publishing_date(uint32_t value)
{
    return write_u32(ANNOTATION_FIRST_RECORD, 80, value, TAG_BPAR);
}

// The caller supplies both the link's offset and the tag of the linked record; a text must be read
// with the tag it was written under.
const char16_t* BookAnnotationFile::cached_text(uint32_t field, uint32_t tag, uint32_t& count)
{
    return get_linked_text(ANNOTATION_FIRST_RECORD, field, TAG_BPAR, tag, count);
}

bool BookAnnotationFile::set_cached_text(
    uint32_t field, uint32_t tag, const char16_t* units, uint32_t count)
{
    return set_linked_text(ANNOTATION_FIRST_RECORD, field, units, count, TAG_BPAR, tag);
}

// Answers whether clear_bookmarks() would lose something: any bookmark, or a first position that
// is not all zero and without a path. The second position does not count because clearing leaves
// it alone.
bool BookAnnotationFile::has_discardable_marks()
{
    for (uint32_t i = 0; m_db && i < m_db->record_count(); ++i) {
        BookmarkKey key;
        PdbRecord* view = m_db->get_record(uint16_t(i), false);
        if (!view)
            continue;
        key = key_of(view->data(), view->size());
        m_db->release_record(view, false);
        if (key.tag == TAG_BKMK)
            return true;
    }
    uint32_t primary = 0, secondary = 0, path_length = 0;
    const uint8_t* path = nullptr;
    if (first_position(primary, secondary, path, path_length))
        return false;
    return primary || secondary || path;
}

ContentStampCheck BookAnnotationFile::check_content_stamp(uint32_t document_stamp)
{
    uint32_t stamp = content_stamp();
    // The stamp is also accepted in the other byte order: a stored 0x44332211 matches a document
    // stamp of 0x11223344.
    if (stamp == document_stamp || stamp == byte_swap32(document_stamp))
        return ContentStampCheck::MATCHES;
    // Tested before any change, so a file that cannot be written keeps its bookmarks and old
    // stamp. A newly created, writable file has no marks, passes the next test without a copy and
    // simply receives the stamp.
    if (!database_writable())
        return ContentStampCheck::READ_ONLY;
    if (has_discardable_marks()) {
        // The bookmarks are the user's own: the file as it stands in memory
        // is written beside the annotation file before they are dropped.
        if (!keep_image_aside(m_path))
            return ContentStampCheck::KEEP_FAILED;
    }
    clear_bookmarks();
    // Saved now: a stamp left only in memory would ask again at the next
    // open, and keep yet another copy.
    if (set_content_stamp(document_stamp) || save())
        return ContentStampCheck::SAVE_FAILED;
    return ContentStampCheck::RENEWED;
}

// ---- bookmarks ----

uint32_t BookAnnotationFile::add_bookmark(uint32_t start, uint32_t end, uint32_t primary,
    uint32_t secondary, uint32_t value, AnnotationKind kind)
{
    if (!m_db)
        return ANNOTATION_NO_RECORD;
    release_cursor();
    uint8_t payload[BKMK_PAYLOAD];
    uint32_t words[13] = {start, end, primary, secondary, value, bits_of(kind)};
    // Words 6 to 12 are the fields at 24 to 48. All start as ANNOTATION_NO_RECORD, both the links
    // and the value at 40, and are filled later by the setters.
    for (uint32_t i = 6; i < 13; ++i)
        words[i] = ANNOTATION_NO_RECORD;
    for (uint32_t i = 0; i < 13; ++i)
        write_u32_be(payload + 4 * i, words[i]);
    // The end is left out of the key because the order does not read it. Inserting at the found
    // place is what keeps the bookmarks sorted for the later searches.
    BookmarkKey key;
    key.tag = TAG_BKMK;
    key.start = start;
    key.word2 = primary;
    key.word3 = secondary;
    key.kind = kind;
    uint16_t place = search_bookmark_place(*m_db, key);
    uint32_t id = ANNOTATION_NO_RECORD;
    // The id goes in as ANNOTATION_NO_RECORD and comes back as the id of the new record; no
    // existing bookmark is replaced.
    if (write_record_bytes(id, payload, BKMK_PAYLOAD, TAG_BKMK, place))
        return ANNOTATION_NO_RECORD;
    return id;
}

bool BookAnnotationFile::read_bookmark(uint32_t id, uint32_t& start, uint32_t& end,
    uint32_t& primary, uint32_t& secondary, uint32_t& value)
{
    // One check covers the first 20 payload bytes, so the five words can be read straight from the
    // cursor, past its 8-byte header. The kind at 20 lies outside this range and has its own
    // reader.
    if (access_field(id, 0, 20, false, TAG_BKMK))
        return true;
    const uint8_t* p = m_cursor.data + 8;
    start = read_be32(p);
    end = read_be32(p + 4);
    primary = read_be32(p + 8);
    secondary = read_be32(p + 12);
    value = read_be32(p + 16);
    return false;
}

AnnotationKind BookAnnotationFile::bookmark_kind(uint32_t id)
{
    uint32_t kind = 0;
    return read_u32(id, 20, kind, TAG_BKMK) ? ANNOTATION_NONE : AnnotationKind(kind);
}

bool BookAnnotationFile::set_bookmark_value(uint32_t id, uint32_t value)
{
    return write_u32(id, 16, value, TAG_BKMK);
}

// The record is rewritten where it stands. The bookmark order holds only as long as the
// ANNOTATION_AUDIO_PLACE bit keeps its value, since that bit decides the class the record is
// sorted into.
bool BookAnnotationFile::set_bookmark_kind(uint32_t id, AnnotationKind kind)
{
    return write_u32(id, 20, bits_of(kind), TAG_BKMK);
}

uint32_t BookAnnotationFile::bookmark_tag_value(uint32_t id)
{
    uint32_t value = ANNOTATION_NO_RECORD;
    return read_u32(id, 40, value, TAG_BKMK) ? ANNOTATION_NO_RECORD : value;
}

bool BookAnnotationFile::set_bookmark_tag_value(uint32_t id, uint32_t value)
{
    return write_u32(id, 40, value, TAG_BKMK);
}

const char16_t* BookAnnotationFile::bookmark_note(uint32_t id, uint32_t& count)
{
    return get_linked_text(id, 28, TAG_BKMK, TAG_DATA, count);
}

bool BookAnnotationFile::set_bookmark_note(uint32_t id, const char16_t* units, uint32_t count)
{
    return set_linked_text(id, 28, units, count, TAG_BKMK, TAG_DATA);
}

// Plain text at 48 wins; without it, the older field at 44 is decoded from its percent form. The
// result is true when neither is there or the conversion fails. Lengths are doubled because the
// store counts UTF-16 units and assign() takes bytes.
bool BookAnnotationFile::bookmark_text(uint32_t id, String& out)
{
    uint32_t count = 0;
    if (const char16_t* units = get_linked_text(id, 48, TAG_BKMK, TAG_DATA, count)) {
        out.assign(units, count * 2, CODEPAGE_UTF16);
        return !out.ok();
    }
    const char16_t* older = get_linked_text(id, 44, TAG_BKMK, TAG_DATA, count);
    if (!older)
        return true;
    String encoded;
    encoded.assign(older, count * 2, CODEPAGE_UTF16);
    return !percent_code_string(encoded, out, false);
}

bool BookAnnotationFile::set_bookmark_text(uint32_t id, const char16_t* units, uint32_t count)
{
    return set_linked_text(id, 48, units, count, TAG_BKMK, TAG_DATA);
}

const uint8_t* BookAnnotationFile::bookmark_path(uint32_t id, uint32_t& length)
{
    return get_linked_bytes(id, 32, TAG_BKMK, TAG_DATA, length);
}

bool BookAnnotationFile::set_bookmark_path(uint32_t id, const uint8_t* bytes, uint32_t length)
{
    return set_linked_bytes(id, 32, bytes, length, TAG_BKMK, TAG_DATA);
}

const char16_t* BookAnnotationFile::bookmark_label(uint32_t id, uint32_t& count)
{
    return get_linked_text(id, 24, TAG_BKMK, TAG_DATA, count);
}

bool BookAnnotationFile::set_bookmark_label(uint32_t id, const char16_t* units, uint32_t count)
{
    return set_linked_text(id, 24, units, count, TAG_BKMK, TAG_DATA);
}

const uint8_t* BookAnnotationFile::bookmark_bytes(uint32_t id, uint32_t& length)
{
    return get_linked_bytes(id, 36, TAG_BKMK, TAG_DATA, length);
}

bool BookAnnotationFile::set_bookmark_bytes(uint32_t id, const uint8_t* bytes, uint32_t length)
{
    return set_linked_bytes(id, 36, bytes, length, TAG_BKMK, TAG_DATA);
}

// The linked records go first, since their ids can be read only while the bookmark still exists. A
// link that cannot be read counts as no record, and the result tells only of the bookmark's own
// deletion.
bool BookAnnotationFile::delete_bookmark(uint32_t id)
{
    for (uint32_t field : BOOKMARK_LINKS) {
        uint32_t linked = ANNOTATION_NO_RECORD;
        if (read_u32(id, field, linked, TAG_BKMK))
            linked = ANNOTATION_NO_RECORD;
        delete_record_by_id(linked, TAG_DATA);
    }
    return delete_record_by_id(id, TAG_BKMK);
}

void BookAnnotationFile::clear_bookmarks()
{
    if (!m_db)
        return;
    set_first_position(0, 0, nullptr, 0);
    // The ids are gathered before anything is deleted, because each deletion shifts the indexes
    // the cursor walks by. Two walks are needed: next_bookmark() ends where the class changes.
    std::vector<uint32_t> ids;
    BookmarkCursor cursor;
    for (uint32_t id = find_bookmark_at(0, ANNOTATION_NO_RECORD, cursor);
         id != ANNOTATION_NO_RECORD; id = next_bookmark(cursor))
        ids.push_back(id);
    for (uint32_t id = first_bookmark_of_second_class(cursor); id != ANNOTATION_NO_RECORD;
         id = next_bookmark(cursor))
        ids.push_back(id);
    for (uint32_t id : ids)
        delete_bookmark(id);
}

uint32_t BookAnnotationFile::bookmark_at_index(uint16_t index, BookmarkCursor& cursor)
{
    // Cleared first, so every early return leaves a cursor on which next_bookmark() also stops.
    cursor.id = ANNOTATION_NO_RECORD;
    uint32_t length = 0;
    const uint8_t* p = load_record(index, length, TAG_BKMK);
    // 24 bytes are needed for the kind at offset 20. The words are taken before the cursor is
    // released because p points into the record it holds.
    if (!p || length < 24) {
        release_cursor();
        return ANNOTATION_NO_RECORD;
    }
    bool second = any_of(AnnotationKind(read_be32(p + 20)), ANNOTATION_AUDIO_PLACE);
    uint32_t start = read_be32(p);
    release_cursor();
    // The end is exclusive: with an end of 100, a bookmark starting at 99 is returned and one
    // starting at 100 ends the walk, as does one of the other class.
    if (second != (cursor.bookmark_class == 2) || start >= cursor.end)
        return ANNOTATION_NO_RECORD;
    cursor.id = record_id_at(index);
    cursor.index = index;
    return cursor.id;
}

uint32_t BookAnnotationFile::find_bookmark_at(
    uint32_t position, uint32_t end, BookmarkCursor& cursor)
{
    cursor = BookmarkCursor();
    cursor.position = position;
    cursor.end = end;
    if (!m_db)
        return ANNOTATION_NO_RECORD;
    release_cursor();
    BookmarkKey key;
    key.tag = TAG_BKMK;
    key.start = position;
    uint16_t n = search_bookmark_place(*m_db, key);
    uint16_t answer = n;
    // Steps back over neighbours that start at the position or stretch across it. With 30-80,
    // 45-60 and 70-75 at indexes 1 to 3, position 50 gives place 3, and the walk goes back to 1.
    // It stops at the first neighbour that does not cover the position, and leaves out index 0,
    // the BPAR's place.
    for (int i = int(n) - 1; n > 1 && i >= 1; --i) {
        BookmarkKey k;
        if (!read_key_at(*m_db, uint16_t(i), k) || k.tag != TAG_BKMK
            || any_of(k.kind, ANNOTATION_AUDIO_PLACE))
            break;
        if (!(k.start == position || (k.start < position && k.end > position)))
            break;
        answer = uint16_t(i);
    }
    return bookmark_at_index(answer, cursor);
}

uint32_t BookAnnotationFile::first_bookmark_of_second_class(BookmarkCursor& cursor)
{
    cursor = BookmarkCursor();
    cursor.bookmark_class = 2;
    if (!m_db)
        return ANNOTATION_NO_RECORD;
    release_cursor();
    // With word 2 and word 3 left at 0 the key sorts no later than any other audio-place bookmark,
    // so the search leads to the start of that class. If there is none, the check in
    // bookmark_at_index() turns the place down.
    BookmarkKey key;
    key.tag = TAG_BKMK;
    key.kind = ANNOTATION_AUDIO_PLACE;
    uint16_t n = search_bookmark_place(*m_db, key);
    // The search may land inside a run of equal keys; the first of them is
    // the first of the class.
    while (n > 0) {
        BookmarkKey k;
        if (!read_key_at(*m_db, uint16_t(n - 1), k) || k.tag != TAG_BKMK
            || !any_of(k.kind, ANNOTATION_AUDIO_PLACE) || bookmark_order(k, key) != 0)
            break;
        --n;
    }
    return bookmark_at_index(n, cursor);
}

uint32_t BookAnnotationFile::next_bookmark(BookmarkCursor& cursor)
{
    if (!m_db || cursor.id == ANNOTATION_NO_RECORD)
        return ANNOTATION_NO_RECORD;
    release_cursor();
    uint16_t index = cursor.index;
    // Records may have been added or removed since the last step, so the index is trusted only
    // while it still holds the same id. If a record was inserted before a bookmark at index 4, the
    // lookup finds it at 5 and the walk goes on at 6. A deleted bookmark ends the walk.
    if (index >= m_db->record_count() || record_id_at(index) != cursor.id) {
        if (!m_db->find_record_by_id(cursor.id, &index)) {
            cursor.id = ANNOTATION_NO_RECORD;
            return ANNOTATION_NO_RECORD;
        }
    }
    if (uint32_t(index) + 1 >= m_db->record_count()) {
        cursor.id = ANNOTATION_NO_RECORD;
        return ANNOTATION_NO_RECORD;
    }
    return bookmark_at_index(uint16_t(index + 1), cursor);
}

} // namespace quil
