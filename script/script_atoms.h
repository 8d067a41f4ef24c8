// The atom table: every name the script language knows, numbered 0 to 321.
#pragma once

#include <cstdint>

#include "script/script_text.h"

namespace quil {

constexpr int32_t SCRIPT_ATOM_COUNT = 322;

// Atoms the engine itself refers to.
enum ScriptAtom : int32_t {
    ATOM_NONE = 0,
    // The keywords, 1 to ATOM_LAST_KEYWORD.
    ATOM_BREAK = 1,
    ATOM_ELSE = 2,
    ATOM_SWITCH = 3,
    ATOM_CASE = 4,
    ATOM_RETURN = 5,
    ATOM_CONTINUE = 6,
    ATOM_FOR = 7,
    ATOM_DEFAULT = 9,
    ATOM_DO = 10,
    ATOM_IF = 11,
    ATOM_WHILE = 12,
    ATOM_THIS = 13,
    ATOM_NEW = 14,
    ATOM_DELETE_KEYWORD = 15,
    ATOM_TYPEOF = 16,
    ATOM_FUNCTION = 17,
    ATOM_VAR = 18,
    ATOM_TRUE = 19,
    ATOM_FALSE = 20,
    ATOM_LITTERALSTR = 21,
    ATOM_LAST_KEYWORD = ATOM_LITTERALSTR,
    ATOM_BOOKMARKS = 24,
    ATOM_WINDOW = 25,
    ATOM_DISPLAY_BOOKMARK_TIP = 71,
    ATOM_REPLACE = 114,
    ATOM_TO_STRING = 184,
    ATOM_FROM_CHAR_CODE = 195,
    ATOM_VALUE_OF = 242,
    ATOM_EVAL = 244,
    ATOM_PARSE_INT = 245,
    ATOM_PARSE_FLOAT = 246,
    ATOM_IS_NAN = 247,
    ATOM_IS_FINITE = 248,
    ATOM_SET_TIMEOUT = 252,
    ATOM_CLEAR_TIMEOUT = 253,
    ATOM_SET_INTERVAL = 254,
    ATOM_CLEAR_INTERVAL = 255,
    ATOM_MATH = 261,
    ATOM_STRING = 263,
    ATOM_DATE = 265,
    ATOM_OBJECT = 266,
    ATOM_LENGTH = 281,
    ATOM_CONSTRUCT = 317,
};

// ScriptAtomTable: the table's data (generated): one run of characters and
// SCRIPT_ATOM_COUNT + 1 offsets; atom n spans offsets n to n + 1.
struct ScriptAtomTable {
    static const char16_t* chars();
    static const uint16_t* offsets();
};
const char16_t* script_atom_chars();
const uint16_t* script_atom_offsets();

// A window on the table's characters; empty for atoms without a name.
ScriptText script_atom_name(int32_t atom);

// The atom of a name, 0 when the text is no atom name.
int32_t script_atom_of(const char16_t* text, int32_t length);

} // namespace quil
