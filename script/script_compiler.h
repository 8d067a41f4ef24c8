// One-pass compiler of script text into a ScriptProgram.
#pragma once

#include <cstdint>

#include "script/script_program.h"
#include "script/script_text.h"

namespace quil {

enum ScriptCompileCode : int32_t {
    SC_OK = 0,
    SC_NO_MEMORY = 1,
    SC_UNEXPECTED = 2,
    SC_EXPECTED = 3,
    SC_NEWLINE_IN_STRING = 4,
    SC_NO_LOOP = 5,
    SC_RETURN_OUTSIDE = 6,
    SC_DECLARATION = 7,
    SC_PREMATURE_END = 8,
    SC_BAD_TOKEN = 9,
    SC_NUMBER = 10,
    SC_BAD_RULE = 11,
    SC_BAD_STEP = 12,
    SC_NOT_IMPLEMENTED = 13,
    SCRIPT_COMPILE_ERROR_COUNT = 14,
};

struct ScriptCompileError {
    int32_t code = 0;
    int32_t line = 0;
    int32_t column = 0;
    ScriptText text; // token name for codes 2 and 3
};

const char* script_compile_error_text(int32_t code);
// Names of token codes as compile errors show them ("" outside the table
// of script_tokens.h).
const char* script_token_name(int32_t token);

// Most rules that may be open at once (nested blocks, parentheses, calls);
// deeper text fails with code 1 as if the parse stack could not grow.
constexpr int32_t SCRIPT_MAX_NESTING = 400;

// Compiles text into an empty program; with a function name the whole text is
// the body of a function of that name (so `return` is allowed).
[[nodiscard]] bool compile_script(const ScriptText& text, ScriptProgram& program,
    ScriptCompileError& error, const ScriptText* function_name = nullptr);
[[nodiscard]] bool compile_source(const char16_t* text, int32_t length, ScriptProgram& program,
    ScriptCompileError& error, const ScriptText* function_name = nullptr);

} // namespace quil
