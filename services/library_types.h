// The small records and interfaces the library model shares with its
// neighbours: the watched folder record, the listener the shell's left pane
// implements, and the two stand-ins for the page browser's pieces that the
// library calls (its owner, the document manager, with the cache of open
// annotation files; and a page frame that shows a book the library moves or
// deletes). Book kinds and the library's path comparisons live here too.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/base/counted.h"
#include "core/text/string.h"

#include <cstdint>

namespace quil {

// Kinds of library entries: book types of the header below 700, text and
// HTML files, and everything up to 767 that iterators show.
constexpr int32_t KIND_TEXT_FILE = 701;
constexpr int32_t KIND_HTML_FILE = 702;
constexpr int32_t KIND_NEWS_FIRST = 256; // news books are never added
constexpr int32_t KIND_NEWS_LAST = 511;
constexpr int32_t KIND_ENEWS = 257;
constexpr int32_t KIND_ITERATED_LAST = 767;
constexpr int32_t KIND_BOOK_DEFAULT = 2; // what a header without a type counts as

// Dictionary languages of a book without a dictionary index.
constexpr uint16_t NO_DICTIONARY = 0xFFFF;

// What the rescan worker tells the listeners when its scan ends.
constexpr int32_t RESCAN_NOTIFY_NONE = 0;
constexpr int32_t RESCAN_FOLDER_SCANNED = 1;
constexpr int32_t RESCAN_FOLDER_REMOVED = 2;
constexpr int32_t RESCAN_FOLDER_RESCANNED = 3;
constexpr int32_t RESCAN_FOLDER_HIDDEN = 4;

// Kinds of watched folders.
constexpr int32_t FOLDER_KIND_LIBRARY = 0;
constexpr int32_t FOLDER_KIND_ADDED = 1;

struct FolderRecord {
    String path;
    String name; // shown to the user
    int32_t kind = FOLDER_KIND_LIBRARY;
    // The summed sizes of the visible entries under the folder; recounted,
    // never added to again for an entry it already holds.
    int64_t byte_total = 0;
    uint8_t scanned = 0;

    // Same folder: equal paths and equal kinds.
    bool same_folder(const FolderRecord& other) const;
};

// Told when folders are scanned or removed. Calls arrive on the thread that
// built the library (the user-interface thread), never with the library's
// lock held, so a listener may call the library again.
class LibraryListener {
public:
    virtual void folder_scanned(const String& path, const String& name) = 0;
    virtual void folder_removed(const String& path) = 0;
    virtual void folder_rescanned(const String& path) = 0;
    virtual void folder_hidden(const String& path) = 0;

protected:
    virtual ~LibraryListener() = default;
};

// Stand-in for the page frame of the browser: the library closes the book
// it shows before moving or deleting its file, and opens the link again
// after.
class LibraryFrame {
public:
    virtual void close_document() = 0;
    virtual void reload() = 0;

protected:
    virtual ~LibraryFrame() = default;
};

// Stand-in for the document manager that owns the library: its cache of
// open annotation files. The library asks it before opening a book's
// annotation file itself; a store found there is shared, not reopened.
// The library calls it from the rescan worker too, under the library lock.
class LibraryOwner {
public:
    // The open annotation file of a book path (with a new hold), or none.
    virtual Ref<BookAnnotationFile> find_annotation_file(const String& book_path) = 0;

protected:
    virtual ~LibraryOwner() = default;
};

// ---- path comparisons ----
// Paths compare case-sensitively, as the file system looks them up; a
// folder holds a path only when the folder's path is followed by a
// separator there (or the two are equal): "Books" never holds "Books2".
bool path_equals(const String& a, const String& b);
bool folder_holds_path(const String& folder, const String& path);
// The text after the last dot of the file name, compared without case.
bool extension_is(const String& path, const char16_t* extension);
// The whole text as UTF-16 (tag 65002), and a pointer to its units ("" when
// empty) that lives as long as the text.
String utf16_text(const String& text);
const char16_t* utf16_data(const String& text);

} // namespace quil
