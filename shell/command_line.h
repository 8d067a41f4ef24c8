// The reader's command line: the argument after the program name, the
// switches that do their work and exit ("/kill", "/register",
// "/unregister"), the start modes, and what a file given as argument means
// (a book of the reader, or a .prc file of another program).
//
// The line is read as a whole, as the start-up always read it: everything
// after the program name is one argument, so a path with spaces needs no
// quotes. An argument that starts with a double quote loses that quote and,
// when it ends with one, the closing quote; nothing else.
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>

namespace quil {

// The start mode of the program, kept by the application object and handed
// to a running instance.
enum StartMode : int32_t {
    START_NORMAL = 0, // no start action; an argument is carried, not acted on
    START_SYNC = 1, // synchronise news with a handheld ("/sync...")
    START_OPEN_FILE = 2, // open the file given as argument
    START_UPDATE_NEWS = 3, // update the news subscriptions ("/updatenews")
};

enum class StartSwitch {
    NONE,
    KILL, // "/kill": end the running instance
    REGISTER, // "/register", "/regserver"
    UNREGISTER, // "/unregister", "/unregserver"
};

struct StartCommand {
    StartSwitch action = StartSwitch::NONE;
    int32_t mode = START_NORMAL;
    String argument; // UTF-16, the quotes removed
    // A .prc file that is neither a book of the reader nor a PalmDoc text:
    // it goes to the program that handled .prc files before the reader.
    bool foreign_book = false;
};

// The line a program started with these arguments would have had: the
// program name (quoted) and the arguments joined by spaces.
std::u16string command_line_of(int argc, const char* const* argv);
// The argument of a whole command line: the program name skipped (up to
// the closing quote of a quoted one, else to the first space) and the
// spaces after it.
String command_line_argument(const std::u16string& line);
// The switch, start mode and argument an argument asks for; files are
// looked at on disk.
StartCommand read_start_command(const String& argument);

// Whether the file is a book of the reader (creator QUIL, type BOOK) or a
// PalmDoc text (creator REAd, type TEXt); the title is the database name,
// or the book's full name where record 0 holds one.
bool probe_ebook_file(const String& path, String& title);

// Why a .prc file is no book of the reader, for the user.
enum class ForeignBook { EMPTY, NOT_A_DATABASE, DAMAGED, OTHER_PROGRAM };
ForeignBook foreign_book_reason(const String& path);

} // namespace quil
