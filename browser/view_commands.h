// View commands: a script-level request to a frame, a method of a host
// object (index_search on document, display_wordlist on window, ...) with
// its arguments. A frame runs one by opening a link together with the
// command, so that the document the link names builds the content that
// answers it; the frame's own command handler and its availability test
// for reader commands live beside it.
//
// The view binding makes commands from script calls the window object does
// not answer, the link actions from activated links, the reader controller
// its searches and table-of-contents moves; the frame makes the word-list
// and search-history commands of their links itself.
//
// User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "widgets/reader_command_numbers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quil {

class PageFrame;

// The atoms of the host objects and methods view commands name.
enum ViewCommandAtom : int32_t {
    COMMAND_ATOM_DOCUMENT = 23,
    COMMAND_ATOM_WINDOW = 25,
    COMMAND_ATOM_GOTO_TOC = 54,
    COMMAND_ATOM_INDEX_SEARCH = 69,
    COMMAND_ATOM_FILTERED_INDEX_SEARCH = 72,
    // Nameless: go to the position in the first argument.
    COMMAND_ATOM_GO_TO_POSITION = 75,
    COMMAND_ATOM_COND_INDEX_SEARCH = 79,
    COMMAND_ATOM_SQL_SEARCH = 96,
    COMMAND_ATOM_SQL_BULLET_SEARCH = 97,
    COMMAND_ATOM_DISPLAY_WORDLIST = 109,
    COMMAND_ATOM_ADD_TO_WORDLIST = 111,
    COMMAND_ATOM_ADD_ENTRY_TO_WORDLIST = 112,
    COMMAND_ATOM_DISPLAY_SEARCH_HISTORY = 115,
    COMMAND_ATOM_IDEOGRAM_SEARCH = 130,
};

struct CommandArgument {
    SharedWString text;
    // Whether it was given as a number (its text then holds the digits).
    bool numeric = false;
    int32_t number = 0;
};

class ViewCommand {
public:
    // No arguments; the maker sets method and object.
    ViewCommand() = default;
    ViewCommand(int32_t method_atom, int32_t object_atom)
        : method(method_atom)
        , object(object_atom)
    {
    }

    // The index of the new argument, -1 when the list cannot grow.
    int32_t add_argument(const SharedWString& text, int32_t number);
    uint32_t argument_count() const { return uint32_t(arguments.size()); }
    const CommandArgument& argument(uint32_t i) const { return arguments[i]; }
    bool has(size_t n) const { return n < arguments.size(); }
    // Argument n when it was given as a number that parses as decimal, and
    // its text (empty when absent). The list pages, which read them, keep
    // these beside their parsing of fields.
    bool number(size_t n, int32_t& out) const;
    const SharedWString& text(size_t n) const;

    // Argument n read in base 10 when it is marked numeric: unsigned, and
    // signed (frame_script_object.cpp). False when it is not numeric or
    // does not parse.
    bool argument_number(size_t n, uint32_t& out) const;
    bool argument_integer(size_t n, int32_t& out) const;
    // The call as a script writes it, for messages: "window.open('a',3)".
    // False when memory ran out.
    bool to_script_text(SharedWString& out) const;

    // The method's name and its arguments as the user reads them:
    // "index_search(apple, 3)"; the nameless atom shows its number.
    SharedWString call_text() const;

    int32_t method = 0;
    int32_t object = 0;
    std::vector<CommandArgument> arguments;
};

// The select-language search a frame runs for a list (category document):
// the statement, the title of the result list, the identifier of the list
// that asks, the record-set name and the result flags 256.
ViewCommand sql_search(const SharedWString& statement, const SharedWString& title, int32_t list_id,
    const SharedWString& recordset_name);

// Whether a document's command run takes the method with the arguments
// given: a method it knows, with as many arguments as the method needs.
bool view_command_understood(const ViewCommand& command);

// A document that answers view commands (index, query, word-list and
// history pages): it builds the content that answers the command in the
// frame. (Stands in for the list and index documents until they are built;
// a document that is not one refuses every command.)
class ViewCommandDocument {
public:
    // changed: the document was attached anew. full out: the repaint must
    // be whole; restore out: the saved place may be restored. False when
    // the document refuses the command.
    virtual bool run_command(
        PageFrame& frame, const ViewCommand& command, bool changed, bool& full, bool& restore)
        = 0;

protected:
    virtual ~ViewCommandDocument() = default;
};

} // namespace quil
