// The reader's registration with the desktop: file types, autostart,
// install paths, the previous .prc handler, the conduit and the removal of
// older products.
#include "shell/shell_registration.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "devices/conduit_registration.h"
#include "platform/gfx/png_io.h"
#include "platform/sys/dir_find.h"
#include "platform/sys/file_posix.h"
#include "platform/sys/file_shell.h"
#include "platform/sys/folders_sys.h"
#include "platform/sys/registry_store.h"
#include "platform/sys/save_file.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/shell_exec.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/command_line.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/update_schedule.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace quil {

namespace {

using namespace platform;

// Registers and unregisters the reader through register_shell_integration and
// unregister_shell_integration, which run the single steps in turn and join their results into one
// bool. The state lives outside the process, in files under the user's data and config folders and
// in values of the registry store. The saved redirect command and name link three paths:
// registration stores them, redirect_to_previous_handler runs the command for a file, and
// unregistration reads them before deleting them. The desktop files and registry strings are
// compared with what is there before they are written, so a repeated start leaves them alone.
// Removing something that is absent counts as success.
constexpr char UNINSTALL_KEY[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char OLDER_READER_KEY[] = "SOFTWARE\\QuillStone\\Quillstone Reader PC";
// The product codes of the older reader's and the companion's uninstall
// records.
constexpr char OLDER_READER_PRODUCT_CODE[] = "{4E1B6C3A-7F52-4D09-9A61-2C8E5B7D0F13}";
constexpr char COMPANION_PRODUCT_CODE[] = "{9B3D2F60-1C7A-4E85-B4D2-6A0F8E3C5B71}";
// Must agree with the 48x48 in ICON_FOLDER, since the icon theme expects pictures of that size in
// that folder.
constexpr int32_t ICON_SIZE = 48;
constexpr char ICON_FOLDER[] = "/icons/hicolor/48x48/mimetypes/";

// ---- small helpers ----

std::string program_file_utf8()
{
    String path;
    module_file_path(path);
    return path_to_utf8(path);
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can be used as a
// folder in each case and is not empty.
std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Changes only A to Z, whatever the locale. The bytes of other UTF-8 characters pass through
// untouched.
std::string ascii_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool make_folders(const std::string& path)
{
    // Creates the path from the top down, since a folder can only be made inside an existing one.
    // For "/a/b" the prefixes are "/a" and "/a/b"; starting at 1 skips the empty prefix before the
    // leading slash.
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') {
            const std::string prefix = path.substr(0, at);
            FileInfo info;
            if (!file_info(prefix, info) && !dir_create(prefix))
                return false;
        }
    return true;
}

// The whole file; false when it cannot be read.
bool read_text(const std::string& path, std::string& out)
{
    out.clear();
    const int fd = file_open(path, true, false, FileDisposition::OPEN_EXISTING, false);
    if (fd == INVALID_FILE)
        return false;
    char buffer[8192];
    int64_t n = 0;
    while ((n = file_read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    file_close(fd);
    // The loop ends at 0 for the end of the file or below 0 for a read error. After an error out
    // may hold the first part of the file, so callers must check the result.
    return n == 0;
}

enum class Written { unchanged, written, failed };

// Saves the file whole unless it holds these bytes already.
Written write_if_changed(const std::string& path, const std::string& bytes)
{
    std::string now;
    // A file that cannot be read counts as different and is written. The unchanged result matters
    // to write_file_types, which renews the desktop's databases only after a real write.
    if (read_text(path, now) && now == bytes)
        return Written::unchanged;
    if (!make_folders(folder_of(path)) || !save_file(path, bytes.data(), bytes.size()))
        return Written::failed;
    return Written::written;
}

bool same_pixels(const Surface& a, const Surface& b)
{
    // The sizes must agree before the loops, because b is read with a's coordinates.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// An absent file is already the wanted state, so cleanup can be repeated without reporting a
// failure.
bool remove_file(const std::string& path)
{
    return !file_exists(path) || file_delete(path);
}

// ---- the registry store ----

bool read_string(RegistryRoot root, const char* key_path, const char* name, std::string& out)
{
    // Reads a text value; out is empty whenever the result is false. A value of another type, such
    // as a number, is refused rather than taken as text.
    RegistryKey key;
    RegistryValue value;
    out.clear();
    if (!registry_open_key(root, key_path, false, key) || !registry_read_value(key, name, value)
        || (value.type != REG_TYPE_STRING && value.type != REG_TYPE_EXPAND_STRING))
        return false;
    out.assign(value.data.begin(), value.data.end());
    // write_string stores the closing null with the text, so "abc" is kept as four bytes. Without
    // this trim, comparisons with a plain string would fail.
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return true;
}

bool write_string(
    RegistryRoot root, const char* key_path, const char* name, const std::string& text)
{
    RegistryKey key;
    std::string now;
    // An equal value is left alone, so the key is not opened for writing when there is nothing to
    // change.
    if (read_string(root, key_path, name, now) && now == text)
        return true;
    // The size includes the closing null, which read_string strips again.
    return registry_open_key(root, key_path, true, key)
        && registry_write_value(
            key, name, REG_TYPE_STRING, text.c_str(), uint32_t(text.size() + 1));
}

bool delete_value(RegistryRoot root, const char* key_path, const char* name)
{
    RegistryKey key;
    RegistryValue value;
    // Looks first without opening for writing. A missing key or value is already the wanted
    // result, and the key is not opened for writing just to delete nothing from it.
    if (!registry_open_key(root, key_path, false, key) || !registry_read_value(key, name, value))
        return true;
    return registry_open_key(root, key_path, true, key) && registry_delete_value(key, name);
}

bool delete_key(RegistryRoot root, const std::string& key_path)
{
    return !registry_key_exists(root, key_path) || registry_delete_key(root, key_path);
}

// ---- the desktop's files ----

std::string data_home()
{
    return xdg_data_home();
}

std::string applications_folder()
{
    return data_home() + "/applications";
}

// Icon files cannot carry the slash of a type name, so "application/x-..." becomes
// "application-x-...". The package, the desktop entry and the icon's file name all use this one
// form and must keep agreeing.
std::string icon_name_of(FileKind kind)
{
    std::string name = mime_type_of(kind);
    for (char& c : name)
        if (c == '/')
            c = '-';
    return name;
}

std::string icon_path_of(FileKind kind)
{
    return data_home() + ICON_FOLDER + icon_name_of(kind) + ".png";
}

const char* comment_of(FileKind kind)
{
    // The switch has no default and the subscription's text follows it, so the function also
    // returns a text for a value outside the listed kinds.
    switch (kind) {
    case FileKind::ebook:
        return "Quillstone eBook";
    case FileKind::quilbook:
        return "Quillstone book";
    case FileKind::subscription:
        break;
    }
    return "Quillstone news subscription";
}

// One registered type: its kind and the icon resource it shows.
struct DesktopType {
    FileKind kind;
    uint32_t icon;
};

// Builds the shared MIME package. The texts are put into the XML without escaping, so type words,
// extensions and comments must stay free of characters such as & and <.
std::string mime_package(const std::vector<DesktopType>& types)
{
    std::string xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DesktopType& t : types) {
        // The kind's number is the index into FILE_TYPES, so the table's order must follow the
        // enum.
        const FileTypeSpec& spec = FILE_TYPES[size_t(t.kind)];
        xml += "  <mime-type type=\"" + mime_type_of(t.kind) + "\">\n";
        xml += std::string("    <comment>") + comment_of(t.kind) + "</comment>\n";
        xml += "    <icon name=\"" + icon_name_of(t.kind) + "\"/>\n";
        // Only the reader's own books are its .prc files: other Palm
        // databases so named keep the type the desktop gives them, as the
        // glob weighs less than the desktop's own and the database type
        // decides between them.
        const bool ebook = t.kind == FileKind::ebook;
        xml += std::string("    <glob pattern=\"*") + spec.extension
            + (ebook ? "\" weight=\"10\"/>\n" : "\"/>\n");
        // Palm databases carry a four-letter type at byte 60 and a four-letter creator at byte 64,
        // so one eight-letter match tests both. Only the ebook kind is such a database here; the
        // others are told by their extension alone.
        if (ebook)
            xml += "    <magic priority=\"80\">\n"
                   "      <match type=\"string\" offset=\"60\" value=\"BOOKQUIL\"/>\n"
                   "    </magic>\n";
        xml += "  </mime-type>\n";
    }
    return xml + "</mime-info>\n";
}

bool desktop_entry(const std::vector<DesktopType>& types, std::string& out)
{
    // Fails only when the program's path cannot be written as an Exec word. In that case out is
    // left as it was.
    std::string exec;
    if (!desktop_exec_word(program_file_utf8(), exec))
        return false;
    // The action's name comes from the resources; the English word steps in when the text is
    // missing or empty, because an action needs a name.
    String verb;
    if (!load_resource_text(STR_OPEN, verb) || verb.is_empty())
        verb = string_of(u"Open");
    std::string mime;
    // Each type ends with a semicolon, the last one too, as the desktop entry format ends its
    // lists that way.
    for (const DesktopType& t : types)
        mime += mime_type_of(t.kind) + ";";
    // The same quoted program stands in the main Exec and in the open action. %f stays outside the
    // quotes, so the desktop replaces it with one file's path.
    out = "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Quillstone Reader\n"
          "GenericName=E-book Reader\n"
          "Comment=Read Quillstone eBooks and news\n"
          "Exec="
        + exec
        + " %f\n"
          "Icon="
        + icon_name_of(FileKind::quilbook)
        + "\n"
          "Terminal=false\n"
          "Categories=Office;Viewer;\n"
          "MimeType="
        + mime
        + "\n"
          "Actions=open;\n"
          "\n"
          "[Desktop Action open]\n"
          "Name="
        + path_to_utf8(verb) + "\nExec=" + exec + " %f\n";
    return true;
}

// The icon as a PNG file, written only when the file there shows another
// picture.
Written write_icon(FileKind kind, uint32_t icon)
{
    SurfaceRef picture = load_icon_resource(icon, ICON_SIZE);
    const std::string path = icon_path_of(kind);
    if (!picture)
        return Written::failed;
    std::string bytes;
    Surface shown;
    // Compares the decoded pictures, not the bytes, so another PNG encoding of the same pixels
    // does not cause a write. A file that is missing or does not decode is simply written anew.
    if (read_text(path, bytes)
        && decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), shown)
        && same_pixels(shown, *picture))
        return Written::unchanged;
    SaveFile save;
    if (!make_folders(folder_of(path)) || !save.begin(path))
        return Written::failed;
    // The picture goes to the temporary file first. When encoding fails the temporary is given up,
    // and an icon already in place stays.
    if (!save_png(*picture, save.temporary())) {
        save.abandon();
        return Written::failed;
    }
    return save.commit() ? Written::written : Written::failed;
}

// A desktop tool; whether it ran and succeeded (with wait), or started.
bool run_tool(const std::string& tool, const std::vector<std::string>& arguments, bool wait = true)
{
    const ProgramRun run = run_program(tool, arguments, std::string(), wait ? PROGRAM_WAIT_MS : 0);
    // With wait, success needs a start, an end within PROGRAM_WAIT_MS and status 0. Without wait
    // only the start is known, so a tool that fails later still counts as true.
    return run.started && (!wait || (run.ended && run.status == 0));
}

// A start does not wait for them: the desktop takes the new files in a
// moment later.
void refresh_desktop_databases(bool wait)
{
    (void)run_tool("update-mime-database", {data_home() + "/mime"}, wait);
    (void)run_tool("update-desktop-database", {applications_folder()}, wait);
}

// Our lines leave the user's default applications.
bool forget_defaults()
{
    const std::string path = xdg_config_home() + "/mimeapps.list";
    std::string text;
    if (!read_text(path, text))
        return true;
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The line keeps its newline, so joining the kept lines gives the text back byte for byte.
        // A last line without a newline runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        bool ours = false;
        // Compares the start of the line with the type followed by "=", so a longer type that
        // merely begins with one of ours is kept. The line goes in whichever group of the file it
        // stands.
        for (const FileTypeSpec& spec : FILE_TYPES)
            ours = ours || line.rfind(mime_type_of(spec.kind) + "=", 0) == 0;
        if (!ours)
            kept += line;
    }
    // When no line was ours the file is not touched.
    return kept == text || save_file(path, kept.data(), kept.size());
}

// Writes the package, the entry and the icons of the types; the desktop's
// databases are renewed only when something changed. Only the explicit
// registration makes the reader the types' default: a start leaves the
// user's own choice of program alone.
bool write_file_types(const std::vector<DesktopType>& types, bool silent)
{
    std::string entry;
    if (!desktop_entry(types, entry))
        return false;
    bool changed = false, ok = true;
    // Collects the outcomes without stopping: after one failed write the remaining files are still
    // attempted, and changed tells whether the databases need renewing.
    auto note = [&](Written w) {
        changed = changed || w == Written::written;
        ok = ok && w != Written::failed;
    };
    note(write_if_changed(
        data_home() + "/mime/packages/" + READER_MIME_PACKAGE, mime_package(types)));
    note(write_if_changed(applications_folder() + "/" + READER_DESKTOP_ENTRY, entry));
    for (const DesktopType& t : types)
        note(write_icon(t.kind, t.icon));
    // An explicit registration waits here, so the databases have been renewed, or the tools have
    // failed or run out of time, before xdg-mime names the entry as the default below.
    if (changed)
        refresh_desktop_databases(!silent);
    if (!silent) {
        std::vector<std::string> arguments {"default", READER_DESKTOP_ENTRY};
        for (const DesktopType& t : types)
            arguments.push_back(mime_type_of(t.kind));
        // The tool is called before ok is tested, so it runs even after an earlier failure. The
        // same "step && ok" order is used throughout the registration code, and turning it round
        // would skip steps.
        ok = run_tool("xdg-mime", arguments) && ok;
    }
    return ok;
}

// ---- the previous handler ----

std::string reader_key_string(const char* name)
{
    // A missing value gives an empty text, which callers take as "not set".
    std::string text;
    (void)read_string(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, name, text);
    return text;
}

// The program part of a command line: up to its closing quote, or its first
// blank.
std::string command_program(const std::string& command)
{
    if (!command.empty() && command[0] == '"') {
        // For "/opt/my tools/a.exe" "%1" in quotes this gives /opt/my tools/a.exe, blank included.
        // A missing closing quote takes the rest of the command.
        const size_t close = command.find('"', 1);
        return command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return command.substr(0, command.find(' '));
}

// The user's message that the file is not opened, and why.
void tell_not_a_book(const String& path)
{
    // The preset is the reason for a database of another program, so the OTHER_PROGRAM case has
    // nothing to set.
    uint32_t reason = STR_IT_IS_A_DATABASE_OF;
    switch (foreign_book_reason(path)) {
    case ForeignBook::EMPTY:
        reason = STR_THE_FILE_IS_EMPTY;
        break;
    case ForeignBook::NOT_A_DATABASE:
        reason = STR_IT_IS_NOT_A_PALM;
        break;
    case ForeignBook::DAMAGED:
        reason = STR_THE_FILE_IS_DAMAGED;
        break;
    case ForeignBook::OTHER_PROGRAM:
        break;
    }
    std::u16string text = resource_text(STR_CANNOT_BE_OPENED);
    const std::u16string name = utf16_of(path), why = resource_text(reason);
    if (size_t at = text.find(u"%1"); at != std::u16string::npos)
        text.replace(at, 2, name);
    if (size_t at = text.find(u"%2"); at != std::u16string::npos)
        text.replace(at, 2, why);
    // The same message also goes to the error stream, ahead of the box.
    std::fprintf(stderr, "reader: %s\n", path_to_utf8(string_of(text)).c_str());
    (void)kit_message_box(nullptr, text, resource_text(STR_ERROR), MB_OK | MB_ICONERROR);
}

// The companion and send tool are ended and deleted only where the path
// names their program: a value of the store is never taken for another file.
bool names_program(const std::string& path, const char* program)
{
    // The whole file name must match, apart from letter case and an optional ".exe":
    // "/x/feedharbor.EXE" passes for "FeedHarbor", while "FeedHarbor2" does not.
    const std::string name = ascii_lower(file_name_of(path));
    const std::string wanted = ascii_lower(program);
    return name == wanted || name == wanted + ".exe";
}

} // namespace

std::string mime_type_of(FileKind kind)
{
    return std::string("application/x-quillstone-") + FILE_TYPES[size_t(kind)].type_word;
}

// Makes one quoted word for an Exec line. A path holding control characters, a line break among
// them, is refused, because the entry is a text of lines. The cast to uint8_t keeps UTF-8 bytes
// above 0x7F from counting as negative and being refused.
bool desktop_exec_word(const std::string& path, std::string& out)
{
    if (path.empty())
        return false;
    std::string quoted = "\"";
    for (char c : path) {
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return false;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        // A single percent sign would start a field code such as %f, so it is doubled to stand for
        // itself.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The string escape of the file's values comes on top of the quoting.
    out.clear();
    // Each backslash is doubled a second time: /a$b is first quoted as "/a\$b" and then written as
    // "/a\\$b". A backslash of the path itself ends up as four.
    for (char c : quoted)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return true;
}

// Splits a Windows-style command line into words and puts the path in. Blanks and tabs separate
// words only outside quotes, and a backslash has no special meaning. On success out[0] is the
// program and is not empty, which redirect_to_previous_handler relies on.
bool command_arguments(
    const std::u16string& command, const std::u16string& path, std::vector<std::string>& out)
{
    out.clear();
    std::vector<std::u16string> words;
    std::u16string word;
    bool quoted = false, in_word = false;
    for (char16_t c : command) {
        if (c == u'"') {
            quoted = !quoted;
            // A quote opens a word even when nothing follows, so "" yields an empty argument
            // instead of vanishing.
            in_word = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    // An unclosed quote leaves the last word's end unknown, so the command is refused.
    if (quoted)
        return false;
    if (in_word)
        words.push_back(word);
    if (words.empty() || words[0].empty())
        return false;
    bool placed = false;
    // The path goes in after the splitting, so /b/my book.prc stays one argument despite its
    // blank.
    for (std::u16string& w : words)
        for (size_t at = w.find(u"%1"); at != std::u16string::npos; at = w.find(u"%1", at)) {
            w.replace(at, 2, path);
            // Steps over the inserted path; a file name that itself contains %1 would otherwise be
            // expanded again, without end.
            at += path.size();
            placed = true;
        }
    // A command without %1 gets the path as its last argument.
    if (!placed)
        words.push_back(path);
    for (const std::u16string& w : words)
        out.push_back(path_to_utf8(string_of(w)));
    return true;
}

// Decides by the program's file name alone, not by its folder. The name need only begin with the
// tool's name, so further characters after ".exe" do not matter.
bool is_palm_install_tool(const String& command)
{
    const std::string name = ascii_lower(file_name_of(command_program(path_to_utf8(command))));
    return name.rfind("instapp.exe", 0) == 0 || name.rfind("quickinstall.exe", 0) == 0;
}

bool palm_install_command(String& command)
{
    std::string folder;
    if (!read_string(RegistryRoot::CURRENT_USER, PALM_DESKTOP_KEY, PALM_DESKTOP_VALUE, folder)
        || folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    // QuickInstall.exe is preferred and instapp.exe is the second choice. When neither exists,
    // command keeps its value.
    std::string candidate = folder + "QuickInstall.exe";
    if (!file_exists(candidate))
        candidate = folder + "instapp.exe";
    if (!file_exists(candidate))
        return false;
    // Both parts are quoted, so a blank in the folder or in the book's path does not split them in
    // command_arguments.
    command = path_from_utf8("\"" + candidate + "\" \"%1\"");
    return true;
}

// Both parameters go in and come out. A command that already names a Palm install tool is stored
// with its name as given; another is replaced by the tool found in the Palm Desktop folder. The
// result tells only whether the values were stored, not whether a tool was found.
bool save_redirect(String& name, String& command)
{
    if (!is_palm_install_tool(command)) {
        if (palm_install_command(command)) {
            name = string_of(u"prcFile");
        } else {
            // With no tool found both are emptied and stored so, which overwrites an older
            // redirect. Readers take the empty command as "no previous handler".
            command = String();
            name = String();
        }
    }
    return write_string(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_COMMAND,
               path_to_utf8(command))
        && write_string(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_NAME,
            path_to_utf8(name));
}

bool read_redirect(String& command, String* name)
{
    // The result is true even when nothing is stored, so callers must test the texts for
    // emptiness. A null name means that only the command is wanted.
    command = path_from_utf8(reader_key_string(VALUE_REDIRECT_COMMAND));
    if (name)
        *name = path_from_utf8(reader_key_string(VALUE_REDIRECT_NAME));
    return true;
}

bool redirect_to_previous_handler(const String& path)
{
    String command, name;
    (void)read_redirect(command, nullptr);
    // A stored command that is missing or names another program is looked up again, so a Palm tool
    // installed after the registration is still found. save_redirect changes command in place, and
    // the next test sees the new value.
    if (command.is_empty() || !is_palm_install_tool(command))
        (void)save_redirect(name, command);
    std::vector<std::string> arguments;
    if (command.is_empty() || !command_arguments(utf16_of(command), utf16_of(path), arguments)) {
        tell_not_a_book(path);
        return false;
    }
    const std::string program = arguments[0];
    // The program travels apart from its arguments, so it leaves the front of the list before the
    // start. The tool is not waited for: true means only that it started.
    arguments.erase(arguments.begin());
    return run_program(program, arguments, std::string(), 0).started;
}

bool register_file_types(bool register_them, bool silent)
{
    std::vector<DesktopType> types;
    if (register_them) {
        for (const FileTypeSpec& spec : FILE_TYPES) {
            uint32_t icon = spec.icon;
            // When a Palm install tool is found, ebooks show the Palm icon. This lookup also
            // stores the redirect, so it happens at each registration, silent ones included.
            if (spec.kind == FileKind::ebook) {
                String name, command;
                (void)save_redirect(name, command);
                if (is_palm_install_tool(command))
                    icon = ICON_PALM_BOOK;
            }
            types.push_back({spec.kind, icon});
        }
        return write_file_types(types, silent);
    }
    // A previous handler keeps the types known to the desktop, as they were
    // before; without one they go with the reader.
    String name, command;
    (void)read_redirect(command, &name);
    bool ok = true;
    // The name read above decides this, so the redirect values may be deleted only at the end. The
    // desktop entry and the default associations go in either case.
    if (name.is_empty()) {
        ok = remove_file(data_home() + "/mime/packages/" + READER_MIME_PACKAGE) && ok;
        for (const FileTypeSpec& spec : FILE_TYPES)
            ok = remove_file(icon_path_of(spec.kind)) && ok;
    }
    ok = remove_file(applications_folder() + "/" + READER_DESKTOP_ENTRY) && ok;
    ok = forget_defaults() && ok;
    // Runs after the files are gone, so that the rebuilt databases no longer list them.
    refresh_desktop_databases(true);
    ok = delete_value(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_COMMAND)
        && ok;
    return delete_value(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_REDIRECT_NAME)
        && ok;
}

bool write_install_paths(bool register_them)
{
    if (!register_them) {
        // The user's key is handled first and its result kept, so the machine's key is deleted
        // even when that failed.
        const bool user = delete_key(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY);
        return delete_key(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY) && user;
    }
    const std::string program = program_file_utf8();
    const bool user
        = write_string(RegistryRoot::CURRENT_USER, READER_REGISTRY_KEY, VALUE_PATH, program);
    return write_string(RegistryRoot::LOCAL_MACHINE, READER_REGISTRY_KEY, VALUE_FULL_NAME, program)
        && user;
}

bool notifier_path(String& path)
{
    const std::string file = folder_of(program_file_utf8()) + "/" + NOTIFIER_PROGRAM;
    // The path is filled in even when the program is not there; set_notifier_autostart ignores the
    // result and uses the path alone.
    path = path_from_utf8(file);
    return file_exists(file);
}

bool set_notifier_autostart(bool register_it)
{
    const std::string entry_path = xdg_config_home() + "/autostart/" + NOTIFIER_AUTOSTART_ENTRY;
    if (!register_it)
        return remove_file(entry_path);
    // A schedule the user chose stays as it is.
    if (update_days() == 0 && update_time() == -1) {
        std::random_device device;
        std::mt19937 draw(
            device() ^ uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()));
        // The remainder runs from 0 to SCHEDULE_SPREAD - 1, so the time lies from
        // SCHEDULE_EARLIEST up to, but not including, SCHEDULE_EARLIEST + SCHEDULE_SPREAD. The one
        // drawn value goes to both the update schedule and the settings file, which must agree.
        const uint32_t minutes = SCHEDULE_EARLIEST + draw() % SCHEDULE_SPREAD;
        (void)set_update_schedule(WEEKDAYS, minutes);
        // Read fresh and saved whole under the file's lock: what a running
        // reader saved stays, and it never reads half a file.
        String settings;
        app_data_folder(settings);
        settings.append(String(SETTINGS_FILE_NAME));
        settings.select_all();
        (void)ReaderSettings::change_file(settings, [minutes] {
            // These static setters work on the current settings, which during the change are the
            // freshly read file's.
            ReaderSettings::set_int(SECTION_ENEWS, KEY_UPDATE_DAYS, int32_t(WEEKDAYS));
            ReaderSettings::set_int(SECTION_ENEWS, KEY_UDPDATE_TIME, int32_t(minutes));
        });
    }
    String notifier;
    (void)notifier_path(notifier);
    std::string exec;
    if (!desktop_exec_word(path_to_utf8(notifier), exec))
        return false;
    const std::string entry = std::string("[Desktop Entry]\n"
                                          "Type=Application\n"
                                          "Name=")
        + NOTIFIER_AUTOSTART_NAME + "\nExec=" + exec + "\nTerminal=false\nNoDisplay=true\n";
    return write_if_changed(entry_path, entry) != Written::failed;
}

bool run_file(const String& file, const String& parameters, bool wait)
{
    const std::string program = path_to_utf8(file);
    if (program.empty() || !file_exists(program))
        return false;
    std::vector<std::string> arguments;
    // The parameters are passed as one argument, blanks included; they are not split into words.
    if (!parameters.is_empty())
        arguments.push_back(path_to_utf8(parameters));
    const ProgramRun run
        = run_program(program, arguments, folder_of(program), wait ? PROGRAM_WAIT_MS : 0);
    // With wait it is enough that the program ended; its exit status is not looked at, unlike in
    // run_tool.
    return run.started && (!wait || run.ended);
}

bool start_notifier(bool stop)
{
    String notifier;
    if (!notifier_path(notifier))
        return false;
    // Not waited for, so true means that the notifier, or the call with /kill that stops it, was
    // started.
    return run_file(notifier, stop ? string_of(u"/kill") : String(), false);
}

bool register_conduit(bool register_it, bool silent)
{
    const std::string library = folder_of(program_file_utf8()) + "/" + CONDUIT_LIBRARY;
    // Unregistering does not ask whether the library is still there, so a registration can be
    // taken back after the file has gone.
    if (!register_it)
        return unregister_conduit_library(path_from_utf8(library));
    if (!file_exists(library)) {
        // Told by "/register" on the error stream; a start says nothing,
        // and no box comes at every start.
        if (!silent)
            std::fprintf(stderr, "reader: the HotSync conduit %s is not there\n", library.c_str());
        // The quiet start still returns false, which makes the whole register_shell_integration
        // report false.
        return false;
    }
    return register_conduit_library(path_from_utf8(library));
}

bool shell_folder_path(int32_t folder, String& out)
{
    std::string path;
    // Numbers that match no case end in the default, which returns false and leaves out alone. The
    // start menu and its programs folder are one place here, the user's applications folder.
    switch (ShellFolder(folder)) {
    case ShellFolder::desktop:
        path = special_folder_path(FOLDER_DESKTOP, false);
        break;
    case ShellFolder::start_menu:
    case ShellFolder::programs:
        path = applications_folder();
        break;
    case ShellFolder::program_files:
        program_files_folder(out);
        return true;
    case ShellFolder::common_files:
        common_files_folder(out);
        return true;
    default:
        return false;
    }
    out = path_from_utf8(path);
    return !path.empty();
}

bool delete_shortcut(int32_t folder, const String& relative_path)
{
    String base;
    if (!shell_folder_path(folder, base))
        return false;
    const std::string path = path_to_utf8(base) + "/" + path_to_utf8(relative_path);
    // A shortcut that is not there counts as deleted.
    return !file_exists(path) || shell_operation(ShellOperation::DELETE, path, std::string());
}

bool delete_shortcut_folder(int32_t folder, const String& relative_path)
{
    return delete_shortcut(folder, relative_path);
}

bool remove_previous_reader()
{
    // The running older reader is ended before its files and keys are taken away. The steps that
    // follow are best effort: their results are dropped and the function returns true.
    kill_running_instance(OLDER_READER_WINDOW_CLASS);
    (void)delete_key(RegistryRoot::LOCAL_MACHINE, OLDER_READER_KEY);
    (void)delete_shortcut(
        int32_t(ShellFolder::programs), string_of(u"Quillstone/Quillstone Reader PC.desktop"));
    (void)delete_shortcut(
        int32_t(ShellFolder::desktop), string_of(u"Quillstone Reader PC.desktop"));
    (void)delete_shortcut_folder(
        int32_t(ShellFolder::program_files), string_of(u"Quillstone/Quillstone Reader PC"));
    (void)delete_key(
        RegistryRoot::LOCAL_MACHINE, std::string(UNINSTALL_KEY) + "\\" + OLDER_READER_PRODUCT_CODE);
    // Only the older reader's own files of the program folder: the books,
    // databases and packages there may be anyone's.
    const std::string folder = folder_of(program_file_utf8());
    for (const char* name : {"quilbook.ico", "quilbook.ini"})
        (void)remove_file(folder + "/" + name);
    const std::string uninstall = folder + "/uninstall";
    if (file_exists(uninstall))
        (void)shell_operation(ShellOperation::DELETE, uninstall, std::string());
    return true;
}

// Copies the companion's news files, each with the .xsl file of the same stem beside it, into the
// reader's news folder. A file already there is not overwritten, since a free name is sought
// first.
void migrate_companion_news(const String& companion_path)
{
    const std::string source = folder_of(path_to_utf8(companion_path)) + "/Data";
    String news;
    if (!news_folder(news))
        return;
    std::string target = path_to_utf8(news);
    // Trims trailing slashes so that names can be joined with one slash; a lone "/" is kept.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    // A list of folders still to visit replaces recursion, so the depth of the tree does not use
    // up the call stack.
    std::vector<std::string> open {source};
    while (!open.empty()) {
        const std::string folder = open.back();
        open.pop_back();
        DirSearch search;
        DirEntry entry;
        for (bool more = search.first(folder + "/*", entry); more; more = search.next(entry)) {
            if (entry.name == "." || entry.name == "..")
                continue;
            const std::string path = folder + "/" + entry.name;
            if (entry.is_directory) {
                open.push_back(path);
                continue;
            }
            const size_t dot = entry.name.rfind('.');
            if (dot == std::string::npos || ascii_lower(entry.name.substr(dot)) != ".enews")
                continue;
            const std::string stem = entry.name.substr(0, dot);
            const std::string twin = folder + "/" + stem + ".xsl";
            const bool has_twin = file_exists(twin);
            std::string name = stem;
            // The plain stem is tried first, then numbers from 0: with news.enews taken the copy
            // becomes news_0.enews, then news_1.enews. A name must be free for the .xsl too,
            // because the two files belong together by their common stem.
            for (uint32_t n = 0; file_exists(target + "/" + name + ".enews")
                 || (has_twin && file_exists(target + "/" + name + ".xsl"));
                 ++n)
                name = stem + "_" + std::to_string(n);
            (void)shell_operation(ShellOperation::COPY, path, target + "/" + name + ".enews");
            if (has_twin)
                (void)shell_operation(ShellOperation::COPY, twin, target + "/" + name + ".xsl");
        }
    }
}

bool remove_previous_companion()
{
    for (ShellFolder folder : {ShellFolder::programs, ShellFolder::desktop})
        (void)delete_shortcut(
            int32_t(folder), string_of(u"Quillstone/Quillstone Feed Harbor.desktop"));
    (void)delete_key(
        RegistryRoot::LOCAL_MACHINE, std::string(UNINSTALL_KEY) + "\\" + COMPANION_PRODUCT_CODE);
    std::string path;
    // The folder to clean is derived from this value, so nothing beyond this point runs unless it
    // names the companion's program.
    if (!read_string(RegistryRoot::CURRENT_USER, COMPANION_KEY, COMPANION_VALUE, path)
        || path.empty() || !names_program(path, "FeedHarbor"))
        return true;
    // The companion is told to end and is waited for before its file is deleted. Its news is
    // migrated even when the program itself is already gone.
    if (file_exists(path)) {
        (void)run_file(path_from_utf8(path), string_of(u"-k"), true);
        (void)file_delete(path);
    }
    // Must come before the deletion below, because the news lies inside the Data folder.
    migrate_companion_news(path_from_utf8(path));
    const std::string folder = folder_of(path);
    if (file_exists(folder + "/Data"))
        (void)shell_operation(ShellOperation::DELETE, folder + "/Data", std::string());
    for (const char* name : {"Cradlelink.dll", "config.xml"})
        (void)remove_file(folder + "/" + name);
    return true;
}

bool remove_previous_sender()
{
    const std::string path = reader_key_string(VALUE_SENDER_FULL_NAME);
    // An empty, foreign or outdated path means there is nothing to remove. Otherwise the tool
    // first takes back its own registration, which it can do only while its file exists.
    if (path.empty() || !names_program(path, "SendBookQS") || !file_exists(path))
        return true;
    (void)run_file(path_from_utf8(path), string_of(u"/unregserver"), true);
    (void)file_delete(path);
    return true;
}

bool register_shell_integration(bool silent)
{
    bool ok = true;
    // Removing older products, the install paths and the autostart belong to the explicit
    // registration only. A silent start renews just the file types and the conduit and starts the
    // notifier.
    if (!silent) {
        ok = remove_previous_reader() && ok;
        ok = remove_previous_companion() && ok;
        ok = remove_previous_sender() && ok;
        ok = write_install_paths(true) && ok;
        ok = set_notifier_autostart(true) && ok;
    }
    ok = register_file_types(true, silent) && ok;
    ok = register_conduit(true, silent) && ok;
    // The notifier starts last, so on an explicit registration its schedule has been dealt with
    // before it runs.
    return start_notifier(false) && ok;
}

bool unregister_shell_integration()
{
    bool ok = register_conduit(false);
    // Must precede write_install_paths(false), which deletes the registry key holding the redirect
    // name. In the other order the name would read as empty, and the types would be removed
    // although a previous handler exists.
    ok = register_file_types(false) && ok;
    ok = write_install_paths(false) && ok;
    return set_notifier_autostart(false) && ok;
}

ShellIntegration& desktop_shell_integration()
{
    // Adapts the free functions to the ShellIntegration interface and drops their results. The
    // quil:: prefix is needed: inside a member the bare name means the member itself, which would
    // call itself without end.
    struct Desktop final : ShellIntegration {
        void register_shell_integration(bool silent) override
        {
            (void)quil::register_shell_integration(silent);
        }
        void unregister_shell_integration() override { (void)quil::unregister_shell_integration(); }
        void redirect_to_previous_handler(const String& path) override
        {
            (void)quil::redirect_to_previous_handler(path);
        }
    };
    // Created at the first call and kept until the program ends, so callers may hold the reference
    // but must not delete the object.
    static Desktop desktop;
    return desktop;
}

} // namespace quil
