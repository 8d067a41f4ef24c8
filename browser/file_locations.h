// Where the reader finds its own data: the program folder, the per-user
// data folder and the files the reader keeps or generates there, the
// library's database folder, the default placement of viewer windows, and
// moving a book with its annotation file into the library's book folder.
//
// Folder texts end with one separator. Results are true when the answer
// carries no error; on failure the paths given stay as they were.
#pragma once

#include "core/text/string.h"
#include "core/util/geometry.h"
#include "platform/loop/window.h"

#include <cstdint>

namespace quil {

// The folder of the running program file, with one trailing separator.
bool get_program_folder(String& out);

// The reader session's folders.
class SessionFolders {
public:
    // program_folder is given with or without a trailing separator.
    SessionFolders(const String& program_folder, int32_t value);

    const String& program_folder() const { return m_program_folder; }
    // The product folder under the user's application data.
    const String& data_folder() const { return m_data_folder; }
    int32_t value() const { return m_value; }

    bool reader_type_file(String& out) const;
    bool help_book_file(String& out) const;
    bool book_list_file(String& out) const;
    bool global_configuration_file(String& out) const;
    bool cart_page_file(String& out) const;
    bool interactions_page_file(String& out) const;

private:
    String m_program_folder;
    String m_data_folder;
    int32_t m_value;
};

// The pages the reader writes itself share this pattern.
inline constexpr char16_t GENERATED_PAGE_PATTERN[] = u"QuillstoneAutogen*.qsg";

// folder followed by name (a separator put between when folder has none).
bool join_file_name(const String& folder, String& out, const char16_t* name);
// The library folder's "database" folder, made when missing.
bool database_folder(String& out);
// Deletes every file of the folder that matches GENERATED_PAGE_PATTERN.
void delete_generated_pages(const String& folder);
// A process environment variable; false when it is not set.
bool get_environment_variable(const String& name, String& out);

// Height 95 percent of the screen's, width 73 percent of that height,
// centred across, and (screen height - height - 25) / 2 from the top.
Rect default_window_rect(int32_t screen_width, int32_t screen_height);
// The same for the desktop work area.
Rect default_window_rect();
// Centres window inside the box (x, y, width, height) given from the
// owner's top-left corner and makes it topmost; its size stays.
bool centre_window_in(platform::WindowHandle window, platform::WindowHandle owner, int32_t x,
    int32_t y, int32_t width, int32_t height);

// The frame that may be showing a book: it closes its document so that
// neither the book nor its annotation file is open while they move (the
// page frame is one).
class DocumentFrame {
public:
    virtual void close_document() = 0;

protected:
    virtual ~DocumentFrame() = default;
};

// Library book folder inside a library root.
inline constexpr char16_t LIBRARY_BOOK_FOLDER[] = u"ebooks";

// Moves the book into root's "ebooks" folder (made when missing), under a
// new name when a book of its name is there already, then its annotation
// file beside it (replacing a stale one of that name). When the annotation
// file cannot follow, the book goes back. On success book_path is the new
// path; on failure both files stand where they stood.
bool move_book_to_library(String& book_path, const String& root_folder, DocumentFrame* frame);

} // namespace quil
