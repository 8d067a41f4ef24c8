// The command line: the argument, the switches, the start modes and the
// look at a file given as argument.
#include "shell/command_line.h"

#include "bookfile/book_summary.h"
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "shell/string_text.h"

namespace quil {

namespace {

bool is_blank_char(char16_t c)
{
    // Used to tell an argument of nothing but blanks from a real one. command_line_argument()
    // skips spaces only, so a tab can still reach this test.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

char16_t fold(char16_t c)
{
    // Upper and lower case lie 32 apart in ASCII, as K (75) and k (107) do. Other letters,
    // accented ones included, pass unchanged.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// ASCII case folded: the whole text, or (prefix) its start.
bool matches(const std::u16string& text, const char16_t* word, bool prefix)
{
    // Only the text is folded, so the word has to be given in lower case or its capitals would
    // match nothing.
    size_t n = 0;
    while (word[n]) {
        if (n >= text.size() || fold(text[n]) != word[n])
            return false;
        ++n;
    }
    // n is now the word's length. "/killer" against "/kill" stops at 5 of 7 units and fails as a
    // whole word, but would pass as a prefix.
    return prefix || n == text.size();
}

} // namespace

std::u16string command_line_of(int argc, const char* const* argv)
{
    std::u16string line = u"\"";
    // The quotes are written even when there is no program name, so command_line_argument() still
    // finds a quoted name to skip.
    if (argc > 0 && argv[0])
        line += utf16_from_utf8(argv[0]);
    line += u"\"";
    for (int i = 1; i < argc; ++i) {
        // The arguments get no quotes of their own: my book.prc, split by the shell in two, reads
        // back as one path. Runs of spaces between arguments come back as one.
        line += u" ";
        line += utf16_from_utf8(argv[i] ? argv[i] : "");
    }
    return line;
}

String command_line_argument(const std::u16string& line)
{
    size_t at = 0;
    if (!line.empty() && line[0] == u'"') {
        // For "quil" /sync with the name in quotes, the closing quote is at 5, so at becomes 6 and
        // the loop below moves it to 7, the slash. Without a closing quote the whole line is the
        // name and the argument is empty.
        size_t close = line.find(u'"', 1);
        at = close == std::u16string::npos ? line.size() : close + 1;
    } else {
        size_t space = line.find(u' ');
        at = space == std::u16string::npos ? line.size() : space;
    }
    while (at < line.size() && line[at] == u' ')
        ++at;
    return string_of(line.substr(at));
}

StartCommand read_start_command(const String& argument)
{
    StartCommand command;
    std::u16string arg = utf16_of(argument);
    bool blank = true;
    // An empty argument keeps blank at true, which is what makes the look at arg[0] below valid.
    for (char16_t c : arg)
        blank = blank && is_blank_char(c);
    if (!blank) {
        // A quoted argument loses its opening quote and a closing quote
        // that matches it, never another character.
        if (arg[0] == u'"') {
            arg.erase(0, 1);
            // An argument of a single quote is empty after the erase, and back() must not be
            // called on an empty string.
            if (!arg.empty() && arg.back() == u'"')
                arg.pop_back();
        }
        // Only "/sync" is matched as a prefix, so text may follow it; the other switches have to
        // be the whole argument.
        if (matches(arg, u"/kill", false))
            command.action = StartSwitch::KILL;
        else if (matches(arg, u"/register", false) || matches(arg, u"/regserver", false))
            command.action = StartSwitch::REGISTER;
        else if (matches(arg, u"/unregister", false) || matches(arg, u"/unregserver", false))
            command.action = StartSwitch::UNREGISTER;
        else if (matches(arg, u"/updatenews", false))
            command.mode = START_UPDATE_NEWS;
        else if (matches(arg, u"/sync", true))
            command.mode = START_SYNC;
    }
    command.argument = string_of(arg);
    // Switches, modes and blank arguments leave before the disk is touched. Only what may be a
    // path goes on.
    if (command.action != StartSwitch::NONE || command.mode != START_NORMAL || blank)
        return command;
    uint32_t size = 0;
    // Text that names no readable file stays in START_NORMAL, carried along but not acted on.
    if (!get_file_size(command.argument, size))
        return command;
    size_t name = arg.find_last_of(u"/\\");
    name = name == std::u16string::npos ? 0 : name + 1;
    // A dot in a folder name is no extension: in "/a.b/c" the name starts at 5 and the dot is at
    // 2, so the extension is empty.
    size_t dot = arg.rfind(u'.');
    std::u16string extension
        = dot == std::u16string::npos || dot < name ? std::u16string() : arg.substr(dot + 1);
    bool prc = matches(extension, u"prc", false);
    // Only .prc files are opened and probed; the other two extensions are accepted by name alone.
    if (prc) {
        String title;
        if (!probe_ebook_file(command.argument, title)) {
            command.foreign_book = true;
            return command;
        }
    }
    if (prc || matches(extension, u"quil", false) || matches(extension, u"enews", false))
        command.mode = START_OPEN_FILE;
    return command;
}

bool probe_ebook_file(const String& path, String& title)
{
    int32_t code = DB_OK;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    if (!db)
        return false;
    uint32_t type = 0, creator = 0;
    if (!db->info(nullptr, nullptr, nullptr, &type, &creator))
        return false;
    bool book = creator == four_cc("QUIL") && type == four_cc("BOOK");
    bool palmdoc = creator == four_cc("REAd") && type == four_cc("TEXt");
    if (!book && !palmdoc)
        return false;
    SharedWString database_name, full_name;
    // read_book_title() returns true on failure, the reverse of the other calls here.
    bool failed
        = read_book_title(db.get(), nullptr, nullptr, nullptr, nullptr, &database_name, &full_name);
    // The full name counts only for the reader's own type. A PalmDoc text, or a book without a
    // full name, gets the database name.
    const SharedWString& name
        = !failed && book && !full_name.is_empty() ? full_name : database_name;
    if (!failed && name.chars() && name.length()) {
        title = string_of(utf16_of(name));
        return true;
    }
    // The 32-byte name field, in code page 1252.
    const char* field = db->name();
    uint32_t length = 0;
    // The field may fill all 32 bytes with no closing zero, so the count stops there by itself. A
    // null field gives length 0.
    while (field && length < 32 && field[length])
        ++length;
    title.assign(field, length, CODEPAGE_WINDOWS_1252);
    (void)title.to_utf16();
    title.select_all();
    return true;
}

ForeignBook foreign_book_reason(const String& path)
{
    uint32_t size = 0;
    // A size that could not be read is not taken for an empty file; such a path goes on to the
    // open below.
    if (get_file_size(path, size) && size == 0)
        return ForeignBook::EMPTY;
    int32_t code = DB_OK;
    std::unique_ptr<RecordDatabase> db = open_record_database(path, OPEN_READ_SHARED, 0, 0, &code);
    uint32_t type = 0, creator = 0;
    if (!db || !db->info(nullptr, nullptr, nullptr, &type, &creator))
        return ForeignBook::NOT_A_DATABASE;
    // The same two creator and type pairs as in probe_ebook_file(). With them present the header
    // is the reader's, so the trouble is put down to damage and not to another program.
    const bool ours = (creator == four_cc("QUIL") && type == four_cc("BOOK"))
        || (creator == four_cc("REAd") && type == four_cc("TEXt"));
    return ours ? ForeignBook::DAMAGED : ForeignBook::OTHER_PROGRAM;
}

} // namespace quil
