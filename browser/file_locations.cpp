// File locations of the reader session and the library's book move.
#include "browser/file_locations.h"

#include "bookfile/annotation_store.h"
#include "core/files/dir_walk.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "platform/sys/file_posix.h"
#include "platform/ui/window_system.h"

#include <cstdlib>
#include <string>

namespace quil {

namespace {

// Strips the whole run of trailing separators before adding one, so "/a//" becomes "/a/". The root
// "/" survives because the slash is put back; an empty path also becomes "/".
std::string with_one_separator(std::string path)
{
    while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path + '/';
}

// Writes out only on success, so callers keep their old value after a failure. An empty folder
// gets no separator, which leaves the bare name. The disk is not consulted, so the name may also
// be a search pattern, as in delete_generated_pages.
bool joined(const String& folder, const char16_t* name, String& out)
{
    if (!folder.ok())
        return false;
    std::string f = path_to_utf8(folder);
    if (!f.empty() && f.back() != '/' && f.back() != '\\')
        f += '/';
    String result = path_from_utf8(f + path_to_utf8(name));
    if (!result.ok())
        return false;
    out = std::move(result);
    return true;
}

// "name.ext", then "name (2).ext", "name (3).ext", ...: the first that is
// not in folder. Empty when every candidate is taken.
std::string free_name_in(const std::string& folder, const std::string& file_name)
{
    // Bounds the search: past this number the function gives up with an empty result, which the
    // caller must check.
    constexpr int LAST_CANDIDATE = 9999;
    size_t dot = file_name.find_last_of('.');
    // Only the last dot splits the name: "a.b.prc" gives "a.b" and ".prc", so its second candidate
    // is "a.b (2).prc". A name whose only dot comes first, such as ".notes", counts as all stem
    // and becomes ".notes (2)".
    std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    std::string extension = stem.size() == file_name.size() ? "" : file_name.substr(stem.size());
    for (int n = 1; n <= LAST_CANDIDATE; ++n) {
        std::string candidate
            = n == 1 ? file_name : stem + " (" + std::to_string(n) + ")" + extension;
        // The folder and candidate are joined as they stand, so folder must already end in a
        // separator.
        if (!path_exists(path_from_utf8(folder + candidate)))
            return folder + candidate;
    }
    return {};
}

std::string file_name_of(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool get_program_folder(String& out)
{
    String folder;
    program_folder(folder);
    if (!folder.ok())
        return false;
    // Unlike joined, this assigns out before testing it, so out is overwritten even when the
    // result is false.
    out = path_from_utf8(with_one_separator(path_to_utf8(folder)));
    return out.ok();
}

// A constructor cannot return a failure. If the data folder comes out not ok, it shows later, when
// the methods that build on it return false.
SessionFolders::SessionFolders(const String& program_folder, int32_t value)
    : m_program_folder(path_from_utf8(with_one_separator(path_to_utf8(program_folder))))
    , m_value(value)
{
    app_data_folder(m_data_folder);
}

// Like the other file methods below, this only composes a path; true does not mean that the file
// exists.
bool SessionFolders::reader_type_file(String& out) const
{
    return join_file_name(m_program_folder, out, u"quiltype.prc");
}

bool SessionFolders::help_book_file(String& out) const
{
    return join_file_name(m_program_folder, out, u"quilhelp.prc");
}

bool SessionFolders::book_list_file(String& out) const
{
    return join_file_name(m_data_folder, out, u"quilbook.qsl");
}

bool SessionFolders::global_configuration_file(String& out) const
{
    return join_file_name(m_data_folder, out, u"QST_global_configuration.qst");
}

bool SessionFolders::cart_page_file(String& out) const
{
    return join_file_name(m_data_folder, out, u"QuillstoneAutogenCart.qsg");
}

bool SessionFolders::interactions_page_file(String& out) const
{
    return join_file_name(m_data_folder, out, u"QuillstoneAutogenInteract.qsg");
}

bool join_file_name(const String& folder, String& out, const char16_t* name)
{
    return joined(folder, name, out);
}

// Creates the folder on first use, so after true it is there to be opened. The caller's out is
// untouched on every failure.
bool database_folder(String& out)
{
    String library;
    if (!library_folder(library))
        return false;
    String folder;
    if (!joined(library, u"database", folder))
        return false;
    if (!path_exists(folder) && !create_directory(folder))
        return false;
    out = std::move(folder);
    return true;
}

// Deletion is best effort: one file that cannot be deleted does not stop the rest, and the caller
// is not told.
void delete_generated_pages(const String& folder)
{
    String pattern;
    if (!joined(folder, GENERATED_PAGE_PATTERN, pattern))
        return;
    StringArray pages;
    if (!list_files(pattern, pages))
        return;
    for (uint32_t i = 0; i < pages.count(); ++i)
        (void)delete_path(pages.at(i));
}

bool get_environment_variable(const String& name, String& out)
{
    std::string key = path_to_utf8(name);
    // The environment stores entries as name=value, so a name that is empty or holds "=" can match
    // none.
    if (key.empty() || key.find('=') != std::string::npos)
        return false;
    const char* value = std::getenv(key.c_str());
    if (!value)
        return false;
    String text = path_from_utf8(value);
    if (!text.ok())
        return false;
    out = std::move(text);
    return true;
}

// The height leads and the width follows from it. A 1920 by 1080 screen gives height 1026, width
// 748, x 586 and y (1080 - 1026 - 25) / 2 = 14. Multiplying before dividing keeps the integer
// percentages from collapsing to 0.
Rect default_window_rect(int32_t screen_width, int32_t screen_height)
{
    Rect r;
    r.height = screen_height * 95 / 100;
    r.width = r.height * 73 / 100;
    r.x = (screen_width - r.width) / 2;
    r.y = (screen_height - r.height - 25) / 2;
    return r;
}

Rect default_window_rect()
{
    platform::IntRect area = platform::get_work_area();
    return default_window_rect(area.width(), area.height());
}

// The box to centre in is given relative to the owner's top left corner, and the window keeps its
// size. With the owner at left 100, x 20, width 400 and a window 200 wide, left becomes 100 + 20 +
// 100 = 220. The window is made topmost only if the move succeeded.
bool centre_window_in(platform::WindowHandle window, platform::WindowHandle owner, int32_t x,
    int32_t y, int32_t width, int32_t height)
{
    platform::IntRect own, box;
    if (!platform::get_window_rect(window, own) || !platform::get_window_rect(owner, box))
        return false;
    int32_t left = box.left + x + (width - own.width()) / 2;
    int32_t top = box.top + y + (height - own.height()) / 2;
    return platform::move_window(window, left, top, own.width(), own.height(), true)
        && platform::set_topmost(window, true);
}

bool move_book_to_library(String& book_path, const String& root_folder, DocumentFrame* frame)
{
    std::string book = path_to_utf8(book_path);
    String annotation;
    // resolve_annotation_path gives 0 on success, hence the negation. A book without an annotation
    // file is moved alone.
    bool has_annotation
        = !resolve_annotation_path(book_path, annotation) && path_exists(annotation);
    // The document is closed before the rename, and it stays closed when a later step fails.
    if (frame)
        frame->close_document();

    String target_folder;
    if (!joined(root_folder, LIBRARY_BOOK_FOLDER, target_folder))
        return false;
    if (!path_exists(target_folder) && !create_directory(target_folder))
        return false;

    // Everything is checked before anything moves: a same-named book in
    // the library is never replaced, and the annotation file moves only
    // once its book has.
    std::string book_target
        = free_name_in(with_one_separator(path_to_utf8(target_folder)), file_name_of(book));
    if (book_target.empty())
        return false;
    String new_path = path_from_utf8(book_target);
    String annotation_target;
    // The annotation's new path is worked out while the book is still in its old place, so a
    // failure here needs no undoing.
    if (has_annotation && resolve_annotation_path(new_path, annotation_target))
        return false;
    if (!platform::file_rename(book, book_target, false))
        return false;
    // If the annotation cannot follow, the book is renamed back so that the two stay together. The
    // result of that rename is ignored, and the move counts as failed either way.
    if (has_annotation
        && !platform::file_rename(
            path_to_utf8(annotation), path_to_utf8(annotation_target), true)) {
        (void)platform::file_rename(book_target, book, false);
        return false;
    }
    // Set last, so after any failure the caller still holds the original path.
    book_path = std::move(new_path);
    return true;
}

} // namespace quil
