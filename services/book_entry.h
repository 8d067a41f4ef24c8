// BookEntry: one book, text or HTML file of the library with the metadata
// the library view shows, kept in step with the book's annotation file.
//
// Owned by its LibraryModel, which never moves it (views may hold entry
// pointers while they hold the library lock). Every operation takes the
// entry's own lock; those that need the library (its folders, its store of
// reading-list names) take the library lock first. Getters copy a field out
// and return false when the lock cannot be taken.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/text/grow_array.h"
#include "core/text/string.h"
#include "core/thread/locks.h"
#include "services/library_types.h"

#include <cstdint>

namespace quil {

class LibraryModel;

class BookEntry {
public:
    // Unattached and empty (the news manager's records).
    BookEntry();
    // An entry of library for path (set_path finds its folder).
    BookEntry(LibraryModel* library, const String& path);
    BookEntry(const BookEntry&) = delete;
    // Copies every field, reading lists included, under both entries' locks.
    BookEntry& operator=(const BookEntry& other);
    ~BookEntry();

    // ---- getters (false when the lock cannot be taken) ----
    bool get_path(String& out) const;
    bool title(String& out) const;
    bool author(String& out) const;
    bool genre(String& out) const;
    bool publisher(String& out) const;
    bool isbn(String& out) const;
    bool abstract_text(String& out) const;
    bool cover(String& out) const;
    // A copy of its own, never sharing the entry's buffer across threads.
    bool key(SharedWString& out) const;
    // Read from the book on first use and kept (books only: text and HTML
    // entries answer false). book_key: the book's database name, ":" and
    // its unique number; false, nothing kept, when the book cannot be read.
    bool book_key(String& out);
    bool guid(String& out) { return book_key(out); }
    // The first of the book's store identifiers that is not empty (empty
    // when it has none); false, the cache emptied, when they cannot be read.
    bool store_ids_text(String& out);
    // The same, false when the book has no store identifier.
    bool book_id(String& out);
    int32_t kind() const;
    uint16_t dictionary_languages() const;
    uint32_t file_size() const;
    int32_t date_added() const;
    int32_t last_read() const;
    int32_t rating() const;
    int32_t read_count() const;
    int32_t publishing_date() const;
    int32_t folder_index() const;
    int16_t language_id() const;
    bool visible() const;
    // Not stored: what the library view shows as "ReadingTime" and "FileSize".
    uint32_t reading_time() const { return file_size() >> 11; }
    uint32_t file_size_kb() const { return file_size() >> 10; }
    // The language tag of the book (read from the book on first use).
    bool language_tag(String& out);

    // ---- plain setters (no annotation file) ----
    bool set_kind(int32_t kind);
    bool set_dictionary_languages(uint16_t languages);
    bool set_file_size(uint32_t size);
    bool set_date_added(int32_t seconds);
    bool set_folder_index(int32_t index);
    bool set_language_id(int16_t id);
    // An empty tag sets 0.
    bool set_language_tag(const String& tag);
    bool set_visible(bool visible);
    bool set_key(const SharedWString& key);

    // ---- fields written through to the annotation file ----
    // Texts: the entry changes only when the file took the text; true when
    // it changed. With write false the title is set without the file.
    bool set_title(const String& text, bool write);
    bool set_author(const String& text);
    bool set_genre(const String& text);
    bool set_publisher(const String& text);
    bool set_isbn(const String& text);
    bool set_abstract(const String& text);
    bool set_cover(const String& text);
    // Numbers: stored in the entry, then in the file; true when the file
    // took it.
    bool set_rating(int32_t value);
    bool set_read_count(int32_t value);
    bool set_publishing_date(int32_t value);

    // Empties every text and list, numbers 0 (language -2), visible, no library.
    void reset();
    // Stores the path and finds the first added folder that holds it.
    void set_path(const String& path);
    // Takes the size from the file and the cached fields from the
    // annotation file; false without an annotation file.
    bool refresh();
    // The owner's open store first; else one of its own, read-only, or
    // created when missing for writing. None when it cannot be opened.
    Ref<BookAnnotationFile> open_annotations(bool read_only);
    // Deletes the book and its annotation file (the frame's document closed
    // first, reloaded after); the entry is reset. False when not deleted.
    bool delete_file(LibraryFrame* frame);

    // ---- reading lists ----
    bool save_reading_lists();
    bool load_reading_lists(BookAnnotationFile* store);
    bool in_reading_list(const String& name) const;
    bool add_to_reading_list(const String& name, bool save);
    bool remove_from_reading_list(const String& name, bool save);
    bool clear_reading_lists(bool save);
    uint32_t reading_list_count() const;
    bool reading_list_at(uint32_t i, String& out) const;

    // The entry's path begins the folder path (at a separator).
    bool matches_file(const String& folder_path) const;
    bool is_dictionary() const;
    uint8_t input_language() const { return uint8_t(dictionary_languages() >> 8); }
    uint8_t output_language() const { return uint8_t(dictionary_languages()); }

    LibraryModel* library() const { return m_library; }

private:
    friend class LibraryModel;

    bool lock() const;
    void unlock() const;
    // Under the entry lock: writes one cached text through the store.
    bool write_text(String BookEntry::*field, const String& text,
        bool (BookAnnotationFile::*setter)(const char16_t*, uint32_t));
    bool write_number(
        int32_t BookEntry::*field, int32_t value, bool (BookAnnotationFile::*setter)(uint32_t));
    bool copy_text(const String BookEntry::*field, String& out) const;
    template <class T> T read_number(T BookEntry::*field, T fallback) const;
    template <class T> bool write_plain(T BookEntry::*field, T value);
    bool save_reading_lists_locked();
    Ref<BookAnnotationFile> open_store(bool read_only, bool* shared);
    void read_language();
    // A store of its own is closed here so that its writes reach the file;
    // true when that failed.
    static bool finish_store(Ref<BookAnnotationFile>& store, bool shared);

    String m_path;
    String m_title;
    int32_t m_kind = 0;
    uint16_t m_dictionary_languages = 0;
    SharedWString m_key;
    String m_author;
    uint32_t m_file_size = 0;
    int32_t m_date_added = 0;
    int32_t m_last_read = 0;
    int32_t m_rating = 0;
    StringArray m_reading_lists;
    int32_t m_folder_index = 0;
    String m_genre;
    String m_publisher;
    int16_t m_language_id = -2;
    String m_isbn;
    String m_abstract;
    String m_cover;
    int32_t m_read_count = 0;
    int32_t m_publishing_date = 0;
    String m_guid;
    String m_book_id;
    uint8_t m_visible = 1;
    mutable Mutex m_lock;
    LibraryModel* m_library = nullptr;
    // What the entry adds to the byte totals of its folders (its size while
    // visible), so that finding it again replaces its share instead of
    // adding it once more. Kept under the library lock.
    uint32_t m_counted_bytes = 0;
};

} // namespace quil
