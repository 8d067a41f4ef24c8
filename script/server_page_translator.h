// Server pages: page text that mixes literal HTML with script blocks between
// "<%" and "%>". The translator turns such a text into one script: literal
// blocks become writes of the program's literal strings by index, code blocks
// are copied, expression blocks ("<%= x %>") become writes of the
// expression, and line breaks are kept so that script lines carry the page's
// line numbers. compile_server_page translates and compiles a page, or loads
// a program stored in a book's records.
//
// Made for one compilation and dropped after it; any thread, one at a time.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "script/script_compiler.h"
#include "script/script_program.h"
#include "script/script_value.h"
#include "script/token_scanner.h"

#include <cstdint>
#include <vector>

namespace quil {

class DocumentSource;

// How a stored program's records are read: the bytes of one record; false
// when it cannot be read.
class ScriptRecordReader {
public:
    virtual bool read_record(uint32_t index, std::vector<uint8_t>& bytes) = 0;

protected:
    virtual ~ScriptRecordReader() = default;
};

// Where a link's page script lies in its document.
struct ScriptReference {
    static constexpr int32_t PAGE_TEXT = 2; // server-page text in [start, end) of the text
    static constexpr int32_t STORED_PROGRAM = 3; // a stored program in records [start, end)

    int32_t kind = 0;
    int32_t reading_mode = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};

// The token ids of the server-page table set.
constexpr uint16_t SERVER_PAGE_CODE = 80; // a code block with its "%>"
constexpr uint16_t SERVER_PAGE_LAST_LITERAL = 81; // literal text up to the end
constexpr uint16_t SERVER_PAGE_LITERAL = 82; // literal text with the "<%" behind it

class ServerPageTranslator {
public:
    ServerPageTranslator();
    ServerPageTranslator(const ServerPageTranslator&) = delete;
    ServerPageTranslator& operator=(const ServerPageTranslator&) = delete;

    // Clears the lists and translates [start, end) of the document (read in
    // the reading mode). False when the first code block is not the
    // language directive, a "<%" has no "%>", the page has no directive at
    // all, or memory runs out.
    [[nodiscard]] bool translate(
        DocumentSource& document, int32_t reading_mode, uint32_t start, uint32_t end);
    // The same over a text in memory.
    [[nodiscard]] bool translate_text(const char16_t* text, uint32_t length);

    bool directive_seen() const { return m_directive_seen; }
    const std::vector<SharedWString>& script_pieces() const { return m_script; }
    ChunkArray<SharedWString>& literals() { return m_literals; }
    // The script pieces as one text (empty when memory runs out).
    SharedWString script_text() const;
    // Moves the script pieces out (the translator keeps none).
    std::vector<SharedWString> take_script_pieces() { return std::move(m_script); }

private:
    void begin();
    // Scans one window of text; false on a failed translation.
    bool scan_window(const char16_t* text, uint32_t length);
    bool finish();
    bool take_token(int32_t code);
    bool add_code(SharedWString& block);
    bool add_literal(const SharedWString& literal);
    bool add_line_breaks(const SharedWString& text);
    bool add_piece(const SharedWString& piece);

    TokenScanner m_scanner;
    bool m_directive_seen = false;
    bool m_failed = false;
    std::vector<SharedWString> m_script;
    ChunkArray<SharedWString> m_literals {4}; // pages of 16
    SharedWString m_token; // the pieces of the token being read
    const SharedWString m_write; // "Response.Write ("
    const SharedWString m_write_literal; // "Response.Write (__litteralstr "
    const SharedWString m_line_breaks; // 14 carriage-return line-feed pairs
};

// Statuses of compile_server_page beyond the script engine's own: a stored
// program whose records run out before its end.
constexpr int32_t SERVER_PAGE_INCOMPLETE = 18;

// Compiles the page script that reference names into an empty program:
// status 0; 1 when the page cannot be translated; 11 when the script does
// not compile (error, when given, then tells where, in page lines); 15 for
// an unknown reference kind; 16 when a record of a stored program cannot be
// read (records may be null: then every record is unreadable); 18 when the
// stored program is incomplete; a status of the program loader. A stored
// program's strings are in the book's code page.
[[nodiscard]] int32_t compile_server_page(DocumentSource& document,
    const ScriptReference& reference, ScriptProgram& program, const ScriptText* name,
    int32_t compile_options, ScriptRecordReader* records = nullptr, int32_t book_code_page = 1252,
    ScriptCompileError* error = nullptr);

// The same for a page text in memory (kind 2 over the whole text).
[[nodiscard]] int32_t compile_server_page_text(const char16_t* text, uint32_t length,
    ScriptProgram& program, const ScriptText* name, ScriptCompileError* error = nullptr);

} // namespace quil
