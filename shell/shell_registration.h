// The reader's place on the desktop: what it writes outside its settings
// file so that the desktop knows it. Over the freedesktop mechanisms, in the
// user's own folders:
//   - the file types .prc (the reader's own books, told by their database
//     type "BOOKQUIL"), .quil and .enews: a shared-mime-info package in
//     $XDG_DATA_HOME/mime/packages, their icons in the hicolor theme, a
//     desktop entry in $XDG_DATA_HOME/applications that opens them, made the
//     types' default through xdg-mime;
//   - the tray notifier's start at log-in: an XDG autostart entry in
//     $XDG_CONFIG_HOME/autostart, and the news schedule it reads;
//   - the install paths, the previous .prc handler and the schedule in the
//     reader's own key of the registry store; the HotSync conduit's record;
//   - the removal of an older reader, its news companion and send tool.
// "/register" writes all of it, "/unregister" removes it, and every start
// renews the file types silently, writing nothing when all is in place.
//
// The desktop's tools (update-mime-database, update-desktop-database,
// xdg-mime) and every other program run as argument vectors, never through
// a shell. Calling thread only (the first thread of the process).
#pragma once

#include "core/text/string.h"
#include "devices/device_kinds.h"
#include "shell/reader_main.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

inline constexpr char READER_DESKTOP_ENTRY[] = "quillstone-reader.desktop";
inline constexpr char READER_MIME_PACKAGE[] = "quillstone-reader.xml";
inline constexpr char NOTIFIER_AUTOSTART_ENTRY[] = "quillstone-reader-notifications.desktop";
inline constexpr char NOTIFIER_AUTOSTART_NAME[] = "Quillstone Reader Notifications";
// The tray notifier and the conduit library, in the program's folder.
inline constexpr char NOTIFIER_PROGRAM[] = "Traynotifier";
inline constexpr char CONDUIT_LIBRARY[] = "libCradlelink.so";
// The older reader's main window class.
inline constexpr char OLDER_READER_WINDOW_CLASS[] = "Quillstone Reader";
// Registry values of the reader's key.
inline constexpr char VALUE_PATH[] = "Path";
inline constexpr char VALUE_FULL_NAME[] = "ZIVivaziFullName";
inline constexpr char VALUE_REDIRECT_COMMAND[] = "RedirectOldCommand";
inline constexpr char VALUE_REDIRECT_NAME[] = "RedirectOldName";
inline constexpr char VALUE_SENDER_FULL_NAME[] = "SendBookQSFullName";
// The Palm Desktop's folder, where its install tools are, is PALM_DESKTOP_KEY
// (devices/device_kinds.h).
inline constexpr char PALM_HANDLER_NAME[] = "prcFile";
// The news companion's record.
inline constexpr char COMPANION_KEY[] = "Software\\Quillstone\\FeedHarbor";
inline constexpr char COMPANION_VALUE[] = "FEEDHARBOR EXE";
// The news schedule the registration sets: weekdays, 06:00 to 08:59.
constexpr uint32_t WEEKDAYS = 62;
constexpr uint32_t SCHEDULE_EARLIEST = 360, SCHEDULE_SPREAD = 180;
// How long the registration waits for a program it ends or runs.
constexpr int PROGRAM_WAIT_MS = 10000;

// The file types, by kind.
enum class FileKind : uint8_t { ebook = 0, quilbook = 1, subscription = 2 };
struct FileTypeSpec {
    FileKind kind;
    const char* extension; // with its dot
    const char* type_word;
    uint32_t icon; // the icon resource (the e-book's may be 341 instead)
};
inline constexpr FileTypeSpec FILE_TYPES[] = {
    {FileKind::ebook, ".prc", "ebook", 200},
    {FileKind::quilbook, ".quil", "quilbook", 200},
    {FileKind::subscription, ".enews", "subscription", 214},
};
constexpr uint32_t ICON_PALM_BOOK = 341;
// "application/x-quillstone-" and the type word.
std::string mime_type_of(FileKind kind);

// The shell's folders: 0 desktop, 1 start menu, 2 start menu programs (both
// the user's applications folder), 3 program files, 4 common files.
enum class ShellFolder : int32_t {
    desktop = 0,
    start_menu = 1,
    programs = 2,
    program_files = 3,
    common_files = 4
};

// ---- the Part's operations ----
bool register_shell_integration(bool silent);
bool unregister_shell_integration();
// A foreign .prc file goes to the Palm Desktop install tool that had .prc
// files before; without one the user is told why the file is not opened.
// Whether a handler was started.
bool redirect_to_previous_handler(const String& path);
// silent: the renewal at a start, which neither waits for the desktop's
// tools nor makes the reader the default program again.
bool register_file_types(bool register_them, bool silent = false);
bool write_install_paths(bool register_them);
bool set_notifier_autostart(bool register_it);
bool start_notifier(bool stop);
// Whether the file exists; the path is given either way.
bool notifier_path(String& path);
// silent: nothing is said of a missing library.
bool register_conduit(bool register_it, bool silent = false);
bool remove_previous_reader();
bool remove_previous_companion();
bool remove_previous_sender();
void migrate_companion_news(const String& companion_path);
bool delete_shortcut(int32_t folder, const String& relative_path);
bool delete_shortcut_folder(int32_t folder, const String& relative_path);
bool shell_folder_path(int32_t folder, String& out);
// Starts the file with its folder as working folder; with wait, false when
// it has not ended within PROGRAM_WAIT_MS. parameters: one argument, or
// none when empty.
bool run_file(const String& file, const String& parameters, bool wait);

// The previous .prc handler.
bool save_redirect(String& name, String& command);
bool read_redirect(String& command, String* name);
bool palm_install_command(String& command);
bool is_palm_install_tool(const String& command);

// A command line as an argument vector: words split at blanks outside
// double quotes, the quotes removed; "%1" inside any word replaced by the
// path, or the path appended as the last word when there is none. False
// for an empty command or unbalanced quotes.
bool command_arguments(
    const std::u16string& command, const std::u16string& path, std::vector<std::string>& out);
// A program path as a desktop entry's Exec word; false for a path that
// cannot be one (control characters).
bool desktop_exec_word(const std::string& path, std::string& out);

// The ShellIntegration the reader's start-up uses.
ShellIntegration& desktop_shell_integration();

} // namespace quil
