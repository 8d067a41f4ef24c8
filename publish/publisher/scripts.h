// Scripts of book pages as the source compiler rewrites them: the script
// text cleaned of comments and surplus blank lines (line numbers kept), the
// top-level "f_" functions found in it so the reader can look each up by
// name, and the compact tag that tells the reader where the script ends.
// Plain values on the caller's thread.
//
//   ScriptFunctionList list;
//   list.parse(text, &line, own_status);     // cleaned_text(), functions()
//   std::string tag = script_start_tag(list.cleaned_text().byte_length());
#pragma once

#include "core/containers/chunk_array.h"
#include "core/text/error_state.h"
#include "core/text/string.h"

#include <cstdint>
#include <string>

namespace quil {

constexpr int32_t SRC_COND_SCRIPT_TYPE = 84;
constexpr int32_t SCRIPT_ERR_OPEN_QUOTE = 271;
constexpr int32_t SCRIPT_ERR_OPEN_BODY = 272;
constexpr int32_t SCRIPT_ERR_FUNCTION_NAME = 273;
constexpr int32_t SCRIPT_ERR_OPEN_COMMENT = 274;
constexpr int32_t SCRIPT_ERR_FUNCTION_HEADER = 275;

// The script tag with six digits of end offset is this long; a shorter or
// longer number makes the tag shorter or longer by as many bytes.
constexpr uint32_t SCRIPT_TAG_BYTES = 51;
inline constexpr char SCRIPT_END_TAG[] = "</SCRIPT>";

// `<SCRIPT TYPE="text/javascript" ENDFILEPOS=+N >` for a cleaned script of
// length bytes: N is the distance from the tag's "<" to the end of the
// script text, with as many digits as length + 51 has (at least enough to
// hold N).
std::string script_start_tag(uint32_t length);

struct ScriptCleanInput {
    String text;
    int32_t* line_counter = nullptr; // raised for each line removed at the start
    String* output = nullptr;
    ErrorState* status = nullptr;
    // Carried from one block to the next; may be null.
    uint8_t* open_comment = nullptr;
    // Lines neither trimmed nor removed.
    uint8_t raw = 0;
};

// Comments removed line by line (quoted texts kept whole), lines joined with
// CR LF into the output in the input's code page; lines are removed only at
// the start and end (not in raw mode), so the lines between keep their
// numbers. Errors 271 (open quote) and 274 (open comment, no state given) go
// to the input's status.
void clean_script_text(ScriptCleanInput input);

struct ScriptFunction {
    String name;
    uint32_t start = 0; // the line that begins with "function"
    uint32_t end = 0; // just after the closing brace
};

class ScriptFunctionList {
public:
    ScriptFunctionList();
    ~ScriptFunctionList();
    ScriptFunctionList(const ScriptFunctionList&) = delete;
    ScriptFunctionList& operator=(const ScriptFunctionList&) = delete;

    // status cleared, the text cleaned into cleaned_text() and, when that
    // records no error, scanned for functions. The caller passes a status
    // of its own and carries a new error over to wherever it belongs.
    void parse(const String& text, int32_t* line_counter, ErrorState& status);
    // The top-level functions of the cleaned text: 273 for a name without
    // "f_", 275 for a header that is not name, parameters and "{", 272 for a
    // body the text ends in; the scan stops at the first of them.
    void find_functions(ErrorState& status);

    ErrorState& status() { return m_status; }
    const String& cleaned_text() const { return m_text; }
    const ChunkArray<ScriptFunction>& functions() const { return m_functions; }

private:
    ErrorState m_status;
    String m_text;
    ChunkArray<ScriptFunction> m_functions;
};

} // namespace quil
