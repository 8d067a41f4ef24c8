// The record store behind each book's annotation file (".qst" beside the
// book: reading positions, bookmarks, category, content stamp, cached
// metadata) and the global parameter file (display preferences and the
// library's categories). Both are Palm databases of creator QUIL whose
// records carry a four-letter tag and a big-endian payload length; fields
// are read and written through one record cursor.
//
// Result senses: operations that open or change something return true when
// they FAILED; getters return the value or a default.
//
// Nothing the user wrote is lost: before a file's annotation data is
// discarded (a foreign first record, an invalid file, a re-created global
// file, a content stamp that drops the bookmarks) the old file is copied
// beside it as "<file>.bak" (or ".bak.2" and on, never over an older copy).
#pragma once

#include "bookfile/record_database.h"
#include "core/base/counted.h"
#include "core/base/flag_enum.h"
#include "core/files/file_open.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quil {

// Reserved values of every id field.
constexpr uint32_t ANNOTATION_NO_RECORD = 0xFFFFFFFFu;
constexpr uint32_t ANNOTATION_FIRST_RECORD = 0xEFFFFFFFu;
// Insert index: behind the first record (0 in an empty file).
constexpr uint16_t ANNOTATION_DEFAULT_INDEX = 0xFFFF;

constexpr uint32_t TAG_BPAR = four_cc("BPAR");
constexpr uint32_t TAG_GPAR = four_cc("GPAR");
constexpr uint32_t TAG_BKMK = four_cc("BKMK");
constexpr uint32_t TAG_CATE = four_cc("CATE");
constexpr uint32_t TAG_DATA = four_cc("DATA");
constexpr uint32_t TAG_AUTH = four_cc("AUTH");
constexpr uint32_t TAG_GENR = four_cc("GENR");
constexpr uint32_t TAG_PUBL = four_cc("PUBL");
constexpr uint32_t TAG_ABST = four_cc("ABST");
constexpr uint32_t TAG_COVE = four_cc("COVE");
constexpr uint32_t TAG_TITL = four_cc("TITL");
constexpr uint32_t TAG_ISBN = four_cc("ISBN");
constexpr uint32_t CREATOR_QUIL = four_cc("QUIL");

constexpr uint32_t BPAR_PAYLOAD = 92;
constexpr uint32_t GPAR_PAYLOAD = 296;
// The GPAR word linking the DATA text of the preferred dictionary's path.
constexpr uint32_t GPAR_PREFERRED_DICTIONARY = 64;
constexpr uint32_t BKMK_PAYLOAD = 52;
constexpr uint32_t BPAR_RESERVED_28 = 0x51535431; // "QST1"; written, never read

// The kind word of an annotation (a BKMK record's word 20), as every layer
// reads it. The values are bits: a place bit joins a kind (a bookmark on the
// audio page is BOOKMARK | AUDIO_PLACE) and callers ask for kinds by mask.
// A stored word may hold any bits; the ones named here are those the reader
// writes and reads.
enum class AnnotationKind : uint32_t {
    ANNOTATION_NONE = 0,
    ANNOTATION_BOOKMARK = 1,
    ANNOTATION_NOTE = 2,
    ANNOTATION_HIGHLIGHT = 4,
    ANNOTATION_DRAWING = 8, // a hand-drawn page of the annotation overlay
    ANNOTATION_CORRECTION = 16, // a coloured mark with a note ("Modify")
    ANNOTATION_LINK = 32, // made by the two-step link
    // Its place is the audio page. The store keeps annotations with this bit
    // after all others (its second class), ordered by their position words.
    ANNOTATION_AUDIO_PLACE = 64,
    ANNOTATION_LINK_TARGET = 0x4000, // the far end of a link
    // Notes, highlights, corrections and links: a new one of these replaces
    // every other one of the group over the same range.
    ANNOTATION_REPLACED_GROUP = 54,
};
template <> inline constexpr bool is_flag_enum<AnnotationKind> = true;
using enum AnnotationKind;
static_assert(ANNOTATION_REPLACED_GROUP
    == (ANNOTATION_NOTE | ANNOTATION_HIGHLIGHT | ANNOTATION_CORRECTION | ANNOTATION_LINK));

constexpr char GLOBAL_PARAMETER_FILE_NAME[] = "QST_global_configuration.qst";
constexpr char GLOBAL_PARAMETER_DATABASE_NAME[] = "QST_global_configuration";

// Copies the file at path to the first free "<path>.bak", "<path>.bak.2" ...
// (never over an existing file); kept receives the new name. True on
// success; an empty or missing file needs no copy and succeeds.
bool keep_file_aside(const String& path, String* kept);

class AnnotationStore {
public:
    AnnotationStore() = default;
    AnnotationStore(const AnnotationStore&) = delete;
    AnnotationStore& operator=(const AnnotationStore&) = delete;

    virtual ~AnnotationStore();
    // data_folder: the reader's data folder text (null: the product folder
    // under the application data).
    [[nodiscard]] virtual bool open_default(const String* data_folder, bool read_only) = 0;
    [[nodiscard]] virtual bool open(const String& path, bool read_only) = 0;
    virtual bool upgrade() = 0;
    [[nodiscard]] virtual bool save();
    // Releases the cursor and closes the database, writing a writable one
    // back to its file; true when that save FAILED (the file then stays as
    // it was and the changes are gone).
    virtual bool close();

    // The path of the reference book kept in the general parameters (the
    // text linked at word 252, else at word 40); true when it FAILED (no
    // path kept).
    bool reference_path(String& out);
    // The path of the dictionary lookups of the book prefer (the text linked
    // at word 64 of the general parameters); true when it FAILED (none kept).
    bool preferred_dictionary(String& out);

    RecordDatabase* database() const { return m_db.get(); }
    bool is_open() const { return m_db != nullptr; }
    bool read_only() const { return m_read_only; }
    // Where the last discarded file was kept ("" when none).
    const String& kept_copy() const { return m_kept; }

    // ---- record primitives ----
    bool access_field(uint32_t id, uint32_t offset, uint32_t size, bool for_writing, uint32_t tag);
    bool read_u32(uint32_t id, uint32_t offset, uint32_t& value, uint32_t tag);
    bool read_u16(uint32_t id, uint32_t offset, uint16_t& value, uint32_t tag);
    bool read_u8(uint32_t id, uint32_t offset, uint8_t& value, uint32_t tag);
    bool read_32_bytes(uint32_t id, uint32_t offset, uint8_t* destination, uint32_t tag);
    bool write_u32(uint32_t id, uint32_t offset, uint32_t value, uint32_t tag);
    bool write_u16(uint32_t id, uint32_t offset, uint16_t value, uint32_t tag);
    bool write_u8(uint32_t id, uint32_t offset, uint8_t value, uint32_t tag);
    bool write_32_bytes(uint32_t id, uint32_t offset, const uint8_t* source, uint32_t tag);

    // Payload pointer (valid until the next record operation) or null.
    const uint8_t* load_record(uint16_t index, uint32_t& length, uint32_t tag);
    const uint8_t* load_record_by_id(uint32_t id, uint32_t& length, uint32_t tag);
    const char16_t* load_text(uint32_t id, uint32_t& count, uint32_t tag);
    // Calls the getter (payload and unit count) and stores the units as a
    // UTF-16 String; true when it FAILED (no payload, or out of memory).
    [[nodiscard]] bool read_text_into(
        const std::function<const char16_t*(uint32_t&)>& getter, String& out);

    [[nodiscard]] bool write_record(
        uint32_t& id, uint32_t length, uint32_t tag, uint16_t insert_index);
    [[nodiscard]] bool write_record_bytes(
        uint32_t& id, const void* bytes, uint32_t length, uint32_t tag, uint16_t insert_index);
    [[nodiscard]] bool write_record_from_buffer(
        uint32_t& id, const GrowArray<uint8_t>& bytes, uint32_t tag, uint16_t insert_index);
    [[nodiscard]] bool write_record_text(
        uint32_t& id, const char16_t* units, uint32_t count, uint32_t tag, uint16_t insert_index);
    bool delete_record_by_id(uint32_t id, uint32_t tag);
    // True when it grew the record.
    bool grow_record(
        uint16_t index, uint32_t new_length, uint32_t& old_length, uint32_t& old_tag, uint32_t tag);

    // ---- linked records ----
    bool set_linked_bytes(uint32_t owner, uint32_t field, const void* bytes, uint32_t length,
        uint32_t owner_tag, uint32_t linked_tag);
    bool set_linked_buffer(uint32_t owner, uint32_t field, const GrowArray<uint8_t>& bytes,
        uint32_t owner_tag, uint32_t linked_tag);
    bool set_linked_text(uint32_t owner, uint32_t field, const char16_t* units, uint32_t count,
        uint32_t owner_tag, uint32_t linked_tag);
    const uint8_t* get_linked_bytes(
        uint32_t owner, uint32_t field, uint32_t owner_tag, uint32_t linked_tag, uint32_t& length);
    const char16_t* get_linked_text(
        uint32_t owner, uint32_t field, uint32_t owner_tag, uint32_t linked_tag, uint32_t& count);

    void release_cursor(bool commit = false);

protected:
    // Writes through the cursor's view at payload offset (after access_field
    // or write_record). False when the view is missing or read-only.
    bool cursor_write(uint32_t offset, const void* bytes, uint32_t length);
    // Writes payload bytes of the record at index, addressed by place (the
    // growth of old records: ids of damaged files may repeat). True when it FAILED.
    bool patch_record(uint16_t index, uint32_t offset, const void* bytes, uint32_t size);
    bool patch_u32(uint16_t index, uint32_t offset, uint32_t value);
    // The text linked at a word of the general parameters; true when it FAILED.
    bool general_text(uint32_t field, String& out);
    // The id in a link field (ANNOTATION_NO_RECORD when it cannot be read).
    uint32_t linked_id(uint32_t owner, uint32_t field, uint32_t owner_tag);
    // Reads the link at field, lets write_linked replace the linked record
    // and stores the resulting id back; true when it FAILED.
    bool set_linked(uint32_t owner, uint32_t field, uint32_t owner_tag,
        const std::function<bool(uint32_t&)>& write_linked);
    [[nodiscard]] bool write_field(
        uint32_t id, uint32_t offset, const void* bytes, uint32_t size, uint32_t tag);
    // The unique id of the record at index (ANNOTATION_NO_RECORD when none).
    uint32_t record_id_at(uint16_t index);
    // The place of the record with id (ANNOTATION_FIRST_RECORD: place 0);
    // false when no record has it.
    bool record_index(uint32_t id, uint16_t& index);
    // Makes view, the record at index, the cursor's (its id and tag are the
    // caller's to set).
    void hold_view(PdbRecord* view, uint16_t index, bool read_only);
    // Releases view unchanged; true when its record has the tag.
    bool release_tagged(PdbRecord* view, uint32_t tag);
    bool database_writable() const;
    // Keeps the file at path aside before its data is dropped; true on success.
    bool keep_aside(const String& path);
    // Writes the database as it stands in memory beside path; true on success.
    bool keep_image_aside(const String& path);

    struct Cursor {
        uint32_t id = ANNOTATION_NO_RECORD;
        int32_t index = -1;
        uint32_t tag = 0xFFFFFFFFu;
        PdbRecord* view = nullptr;
        const uint8_t* data = nullptr;
        bool view_read_only = false;
    };

    std::unique_ptr<RecordDatabase> m_db;
    Cursor m_cursor;
    std::u16string m_text;
    bool m_read_only = false;
    String m_kept;
};

struct BookmarkCursor {
    int32_t bookmark_class = 1; // 1: without ANNOTATION_AUDIO_PLACE, 2: with it
    uint32_t id = ANNOTATION_NO_RECORD;
    uint16_t index = 0;
    uint32_t position = 0;
    uint32_t end = 0xFFFFFFFFu;
};

class BookAnnotationFile;

// What the content-stamp check did.
enum class ContentStampCheck {
    MATCHES, // the stamp is the document's: nothing to do
    READ_ONLY, // the stamp differs, but the store is read-only: nothing done
    RENEWED, // bookmarks kept aside and dropped, the new stamp saved
    KEEP_FAILED, // the copy could not be written: bookmarks and stamp kept
    SAVE_FAILED, // renewed in the store, but the file could not be saved
};

// The page browser's list of open annotation files.
class AnnotationOwner {
public:
    virtual void forget_annotation_file(BookAnnotationFile* store) = 0;
    // The file could not be written back as it closed: what changed since
    // its last save is lost, and the user hears of it here, once.
    virtual void annotation_save_failed(const String& annotation_path) = 0;

protected:
    virtual ~AnnotationOwner() = default;
};

// The annotation file's path for a book: a .prc book's path (or an
// extensionless one) with ".qst" in place of its extension, any other
// book's path with ".qst" appended ("a.txt" -> "a.txt.qst"). Such a book
// takes over a file of the old stem-only name beside it when it has none of
// its own and no .prc there can own it. True when it FAILED.
bool resolve_annotation_path(const String& book_path, String& out);

// The page browser's open files are shared by its holders (Ref); the last
// hold to go closes the file and tells the owner.
class BookAnnotationFile : public AnnotationStore, public Counted {
public:
    explicit BookAnnotationFile(AnnotationOwner* owner = nullptr)
        : m_owner(owner)
    {
    }
    ~BookAnnotationFile() override;

    [[nodiscard]] bool open_default(const String* data_folder, bool read_only) override;
    // book_path: the book itself; its annotation file must exist.
    [[nodiscard]] bool open(const String& book_path, bool read_only) override;
    bool create(const String& book_path, const char* name, uint32_t name_length, bool read_only);
    bool upgrade() override;

    const String& book_path() const { return m_book_path; }
    // The list the file leaves when it closes (none: it tells nobody).
    void set_owner(AnnotationOwner* owner) { m_owner = owner; }

    // ---- positions and book fields ----
    // True when it FAILED; path and length are the linked path list (null, 0 when none).
    bool first_position(
        uint32_t& primary, uint32_t& secondary, const uint8_t*& path, uint32_t& path_length);
    bool set_first_position(
        uint32_t primary, uint32_t secondary, const uint8_t* path, uint32_t path_length);
    bool second_position(
        uint32_t& primary, uint32_t& secondary, const uint8_t*& path, uint32_t& path_length);
    bool set_second_position(
        uint32_t primary, uint32_t secondary, const uint8_t* path, uint32_t path_length);
    bool second_position_valid();
    bool set_second_position_valid(bool valid);
    const uint8_t* browser_list(uint32_t& length);
    bool set_browser_list(const uint8_t* bytes, uint32_t length);
    const char16_t* book_category(uint32_t& count);
    bool set_book_category(const char16_t* units, uint32_t count);
    bool clear_book_category();
    uint32_t content_stamp();
    bool set_content_stamp(uint32_t stamp);
    // The library's words of the book: its rating and its publishing date.
    uint32_t library_rating();
    bool set_library_rating(uint32_t value);
    uint32_t visit_counter();
    bool set_visit_counter(uint32_t value);
    uint32_t library_publishing_date();
    bool set_library_publishing_date(uint32_t value);

    const char16_t* author(uint32_t& count) { return cached_text(56, TAG_AUTH, count); }
    bool set_author(const char16_t* u, uint32_t n) { return set_cached_text(56, TAG_AUTH, u, n); }
    const char16_t* genre(uint32_t& count) { return cached_text(60, TAG_GENR, count); }
    bool set_genre(const char16_t* u, uint32_t n) { return set_cached_text(60, TAG_GENR, u, n); }
    const char16_t* publisher(uint32_t& count) { return cached_text(64, TAG_PUBL, count); }
    bool set_publisher(const char16_t* u, uint32_t n)
    {
        return set_cached_text(64, TAG_PUBL, u, n);
    }
    const char16_t* abstract(uint32_t& count) { return cached_text(68, TAG_ABST, count); }
    bool set_abstract(const char16_t* u, uint32_t n) { return set_cached_text(68, TAG_ABST, u, n); }
    const char16_t* isbn(uint32_t& count) { return cached_text(72, TAG_ISBN, count); }
    bool set_isbn(const char16_t* u, uint32_t n) { return set_cached_text(72, TAG_ISBN, u, n); }
    const char16_t* cover(uint32_t& count) { return cached_text(84, TAG_COVE, count); }
    bool set_cover(const char16_t* u, uint32_t n) { return set_cached_text(84, TAG_COVE, u, n); }
    const char16_t* title(uint32_t& count) { return cached_text(88, TAG_TITL, count); }
    bool set_title(const char16_t* u, uint32_t n) { return set_cached_text(88, TAG_TITL, u, n); }

    // The page view's check when it attaches the file to a document: a stamp
    // that is neither the document's nor its byte-reversed form drops the
    // bookmarks and stores the document's, and the file is saved at once so
    // that the question is settled. The bookmarks are dropped only once the
    // file as it stood is kept aside; when that copy or the save cannot be
    // written, the result says so and file_last_error() says why.
    ContentStampCheck check_content_stamp(uint32_t document_stamp);

    // ---- bookmarks ----
    uint32_t add_bookmark(uint32_t start, uint32_t end, uint32_t primary, uint32_t secondary,
        uint32_t value, AnnotationKind kind);
    [[nodiscard]] bool read_bookmark(uint32_t id, uint32_t& start, uint32_t& end, uint32_t& primary,
        uint32_t& secondary, uint32_t& value);
    // ANNOTATION_NONE when it cannot be read.
    AnnotationKind bookmark_kind(uint32_t id);
    bool set_bookmark_value(uint32_t id, uint32_t value);
    bool set_bookmark_kind(uint32_t id, AnnotationKind kind);
    uint32_t bookmark_tag_value(uint32_t id);
    bool set_bookmark_tag_value(uint32_t id, uint32_t value);
    const char16_t* bookmark_note(uint32_t id, uint32_t& count);
    bool set_bookmark_note(uint32_t id, const char16_t* units, uint32_t count);
    // True when it FAILED.
    bool bookmark_text(uint32_t id, String& out);
    bool set_bookmark_text(uint32_t id, const char16_t* units, uint32_t count);
    const uint8_t* bookmark_path(uint32_t id, uint32_t& length);
    bool set_bookmark_path(uint32_t id, const uint8_t* bytes, uint32_t length);
    const char16_t* bookmark_label(uint32_t id, uint32_t& count);
    bool set_bookmark_label(uint32_t id, const char16_t* units, uint32_t count);
    const uint8_t* bookmark_bytes(uint32_t id, uint32_t& length);
    bool set_bookmark_bytes(uint32_t id, const uint8_t* bytes, uint32_t length);
    bool delete_bookmark(uint32_t id);
    void clear_bookmarks();
    uint32_t find_bookmark_at(uint32_t position, uint32_t end, BookmarkCursor& cursor);
    uint32_t first_bookmark_of_second_class(BookmarkCursor& cursor);
    uint32_t next_bookmark(BookmarkCursor& cursor);

private:
    const char16_t* cached_text(uint32_t field, uint32_t tag, uint32_t& count);
    bool set_cached_text(uint32_t field, uint32_t tag, const char16_t* units, uint32_t count);
    [[nodiscard]] bool read_position(uint32_t base, uint32_t path_field, uint32_t& primary,
        uint32_t& secondary, const uint8_t*& path, uint32_t& path_length);
    [[nodiscard]] bool write_position(uint32_t base, uint32_t path_field, uint32_t primary,
        uint32_t secondary, const uint8_t* path, uint32_t path_length);
    uint32_t bookmark_at_index(uint16_t index, BookmarkCursor& cursor);
    bool has_discardable_marks();
    // Opens m_db by the flags; m_db stays null when that fails.
    void open_database(const String& annotation_path, FileOpen flags);

    AnnotationOwner* m_owner = nullptr;
    String m_book_path;
    String m_path;
};

class GlobalParameterFile : public AnnotationStore {
public:
    ~GlobalParameterFile() override;

    [[nodiscard]] bool open_default(const String* data_folder, bool read_only) override;
    [[nodiscard]] bool open(const String& path, bool read_only) override;
    bool upgrade() override;

    uint32_t add_category(const char16_t* units, uint32_t count);
    bool set_category(uint32_t id, const char16_t* units, uint32_t count);
    bool delete_category(uint32_t id);
    uint32_t first_category();
    uint32_t next_category();
    uint32_t count_categories();
    uint32_t find_category(const char16_t* units, uint32_t count);
    const char16_t* category_text(uint32_t id, uint32_t& count);

private:
    uint32_t scan_categories(uint32_t from);
    uint16_t m_category_cursor = 0;
};

} // namespace quil
