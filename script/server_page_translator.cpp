// The server-page translator and the compilation of server pages.
#include "script/server_page_translator.h"

#include "bookfile/document_source.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <algorithm>
#include <new>

namespace quil {

namespace {

// Turns a server page into one script and compiles it, or loads a stored program record by record.
// The scanner cuts the text into tokens, which may run over several windows, and m_token gathers
// the characters until a token is complete. Code blocks then go to the script pieces, while
// literal text goes to a separate list that the script names by index. The literals must enter the
// program's pool before the script is compiled, because those indexes are already written in it. A
// run starts with begin() and ends with finish(), which demands that the language directive was
// met.
constexpr char16_t WRITE_LITERAL[] = u"Response.Write (__litteralstr ";
// Both writes are cut from the one array above: its first 16 characters open a write of an
// expression, all 30 a write of a literal.
constexpr uint32_t WRITE_LENGTH = 16; // "Response.Write ("
constexpr uint32_t WRITE_LITERAL_LENGTH = 30;
constexpr uint32_t LINE_BREAK_PAIRS = 14;
constexpr char16_t DIRECTIVE[] = u"@Language=Javascript";

// Just these four characters count as blank, so a no-break space beside the directive makes the
// page fail.
bool page_blank(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

// A failed append gives an empty string, which begin() notices by its length.
SharedWString line_breaks()
{
    SharedWString text;
    for (uint32_t i = 0; i < LINE_BREAK_PAIRS; ++i)
        if (!text.append_chars(u"\r\n", 2))
            return SharedWString();
    return text;
}

} // namespace

ServerPageTranslator::ServerPageTranslator()
    : m_write(WRITE_LITERAL, WRITE_LENGTH)
    , m_write_literal(WRITE_LITERAL, WRITE_LITERAL_LENGTH)
    , m_line_breaks(line_breaks())
{
    m_scanner.load_tables(SERVER_PAGE_TOKENS);
}

void ServerPageTranslator::begin()
{
    m_directive_seen = false;
    // The constructor cannot report that an allocation failed, so the lengths of its three strings
    // are checked here before each run; m_line_breaks, for one, must hold 28 characters.
    m_failed = m_write.length() != WRITE_LENGTH || m_write_literal.length() != WRITE_LITERAL_LENGTH
        || m_line_breaks.length() != 2 * LINE_BREAK_PAIRS;
    m_script.clear();
    m_literals.clear();
    m_token.release();
    // The run before may have ended with another table selected by take_token.
    m_scanner.load_tables(SERVER_PAGE_TOKENS);
    m_scanner.begin_token();
}

bool ServerPageTranslator::translate(
    DocumentSource& document, int32_t reading_mode, uint32_t start, uint32_t end)
{
    begin();
    if (m_failed)
        return false;
    if (!for_each_source_window(document, uint32_t(reading_mode), start, end,
            [this](const char16_t* text, uint32_t length) { return scan_window(text, length); }))
        return false;
    return finish();
}

bool ServerPageTranslator::translate_text(const char16_t* text, uint32_t length)
{
    begin();
    // The order matters: finish() takes what scan_window left in m_token.
    return !m_failed && scan_window(text, length) && finish();
}

bool ServerPageTranslator::scan_window(const char16_t* text, uint32_t length)
{
    int32_t position = 0;
    const int32_t available = int32_t(std::min<uint32_t>(length, INT32_MAX));
    while (position < available) {
        const int32_t from = position;
        int32_t limit = -1;
        // The scan moves position forward and returns true when a token is complete. The
        // characters passed are stored in either case, so "abc<" at the end of one window and "%"
        // at the start of the next still make one literal token.
        const bool done = m_scanner.scan(text, position, available - position, limit);
        if (position > from && !m_token.append_chars(text + from, uint32_t(position - from)))
            return false;
        if (!done)
            return true; // the token goes on in the next window
        // A token of no characters would never move on.
        if (position == from || !take_token(m_scanner.accept_code()))
            return false;
    }
    return true;
}

bool ServerPageTranslator::finish()
{
    // The text ends inside a token: it is what the state reached makes of it
    // (none for a "<%" without its "%>").
    if (!m_token.is_empty() && !take_token(m_scanner.accept_code()))
        return false;
    // A page without any code block, an empty one included, fails here because no directive was
    // seen.
    return !m_failed && m_directive_seen;
}

bool ServerPageTranslator::take_token(int32_t code)
{
    // The text is moved out first, so that the next token starts from an empty string. The caller
    // has read the accept code before begin_token() resets the scanner.
    SharedWString text = std::move(m_token);
    m_token = SharedWString();
    m_scanner.begin_token();
    const TokenInfo* info = m_scanner.info(code);
    if (!info)
        return false;
    // The switch comes before the test for skipped tokens, since a skipped token can change the
    // table too.
    if (info->switches())
        m_scanner.select_table(info->next_table);
    if (info->skipped())
        return true;
    // These two ids carry a two-character mark at their end: "x = 1;%>" has 8 characters and keeps
    // 6. The last literal ends with the text and has no mark to cut.
    if (info->id == SERVER_PAGE_CODE || info->id == SERVER_PAGE_LITERAL) {
        if (text.length() < 2)
            return false;
        // The source is a copy because the same string is also the target.
        text.assign_left(SharedWString(text), text.length() - 2);
    }
    switch (info->id) {
    case SERVER_PAGE_CODE:
        return add_code(text);
    case SERVER_PAGE_LAST_LITERAL:
    case SERVER_PAGE_LITERAL:
        return add_literal(text);
    default:
        return true;
    }
}

bool ServerPageTranslator::add_code(SharedWString& block)
{
    const char16_t* p = block.chars();
    const uint32_t n = block.length();
    uint32_t first = 0;
    while (first < n && page_blank(p[first]))
        ++first;
    if (!m_directive_seen) {
        // Blanks around the directive are allowed, but what lies between must match it exactly,
        // case included. Literal text may come before it, as add_literal does not ask for the
        // directive.
        uint32_t last = n;
        while (last > first && page_blank(p[last - 1]))
            --last;
        constexpr uint32_t length = uint32_t(std::size(DIRECTIVE) - 1);
        if (last - first != length || !std::equal(p + first, p + last, DIRECTIVE))
            return false;
        m_directive_seen = true;
        // The directive writes nothing, but its line breaks still count for
        // the lines after it.
        return add_line_breaks(block);
    }
    // The "=" becomes a blank and the characters before it are kept, line breaks included, so the
    // lines still agree with the page. "=x " gives "Response.Write ( x );".
    if (first < n && p[first] == u'=') {
        SharedWString expression;
        if (!expression.append_chars(p, first) || !expression.append_chars(u" ", 1)
            || !expression.append_chars(p + first + 1, n - first - 1)
            || !expression.append_chars(u");", 2))
            return false;
        return add_piece(m_write) && add_piece(expression);
    }
    return add_piece(block);
}

bool ServerPageTranslator::add_literal(const SharedWString& literal)
{
    // The count before the append is the index the literal gets. The third literal thus writes
    // "Response.Write (__litteralstr 2);", followed by as many line breaks as the literal holds.
    const uint32_t n = m_literals.count();
    if (m_literals.append(literal) < 0)
        return false;
    SharedWString number;
    if (!number.append_unsigned(n) || !number.append_chars(u");", 2))
        return false;
    return add_piece(m_write_literal) && add_piece(number) && add_line_breaks(literal);
}

bool ServerPageTranslator::add_line_breaks(const SharedWString& text)
{
    // Line feeds alone are counted, and each comes out as a full pair. 30 of them make pieces of
    // 14, 14 and 2 pairs.
    uint32_t count = text.count_char(u'\n');
    while (count > 0) {
        const uint32_t pairs = std::min(count, LINE_BREAK_PAIRS);
        SharedWString piece;
        piece.assign_left(m_line_breaks, 2 * pairs);
        if (piece.length() != 2 * pairs || !add_piece(piece))
            return false;
        count -= pairs;
    }
    return true;
}

bool ServerPageTranslator::add_piece(const SharedWString& piece)
{
    // The exception of a full heap ends here and becomes a false result, as for the other
    // failures.
    try {
        m_script.push_back(piece);
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return false;
    }
    return true;
}

SharedWString ServerPageTranslator::script_text() const
{
    SharedWString text;
    // Summed in 64 bits, so the total cannot wrap before it is compared with the 32-bit limit.
    uint64_t total = 0;
    for (const SharedWString& piece : m_script)
        total += piece.length();
    if (total > UINT32_MAX || !text.reserve(uint32_t(total)))
        return SharedWString();
    for (const SharedWString& piece : m_script)
        if (!text.append(piece))
            return SharedWString();
    return text;
}

namespace {

// The program's pool must be empty on entry, or the first literal would not get index 0 and the
// call would fail.
int32_t compile_translated(ServerPageTranslator& translator, ScriptProgram& program,
    const ScriptText* name, ScriptCompileError* error)
{
    // Pool entry n is literal n: equal literals are not folded together.
    ChunkArray<SharedWString>& literals = translator.literals();
    for (uint32_t i = 0; i < literals.count(); ++i)
        if (program.intern_string(ScriptText(literals[i]), true) != int32_t(i) || program.failed)
            return SS_NO_MEMORY;
    const SharedWString script = translator.script_text();
    // An empty text means lack of memory if there are pieces, but is valid for a page that yields
    // none.
    if (script.is_empty() && !translator.script_pieces().empty())
        return SS_NO_MEMORY;
    ScriptCompileError local;
    ScriptCompileError& e = error ? *error : local;
    // Gives the compiler a readable address when the script has no buffer.
    static const char16_t NOTHING = 0;
    const char16_t* chars = script.chars() ? script.chars() : &NOTHING;
    if (!compile_source(chars, int32_t(script.length()), program, e, name))
        return SS_CANNOT_PARSE;
    return SS_OK;
}

} // namespace

int32_t compile_server_page(DocumentSource& document, const ScriptReference& reference,
    ScriptProgram& program, const ScriptText* name, int32_t compile_options,
    ScriptRecordReader* records, int32_t book_code_page, ScriptCompileError* error)
{
    switch (reference.kind) {
    case ScriptReference::PAGE_TEXT: {
        // The translator must live until the compile is over, since its literals and pieces are
        // read there.
        std::unique_ptr<ServerPageTranslator> translator(new (std::nothrow) ServerPageTranslator());
        if (!translator
            || !translator->translate(
                document, reference.reading_mode, reference.start, reference.end))
            return SS_NO_MEMORY;
        return compile_translated(*translator, program, name, error);
    }
    // One loader takes the records in order and keeps its state between them; the first status
    // other than 0 ends the load.
    case ScriptReference::STORED_PROGRAM: {
        ScriptProgramLoader loader;
        std::vector<uint8_t> bytes;
        for (uint32_t index = reference.start; index < reference.end; ++index) {
            bytes.clear();
            if (!records || !records->read_record(index, bytes))
                return SS_CANNOT_LOAD;
            if (int32_t status = loader.feed(program, bytes.data(), bytes.size(), book_code_page))
                return status;
        }
        return loader.finished() ? SS_OK : SERVER_PAGE_INCOMPLETE;
    }
    default:
        return SS_NOT_IMPLEMENTED;
    }
}

int32_t compile_server_page_text(const char16_t* text, uint32_t length, ScriptProgram& program,
    const ScriptText* name, ScriptCompileError* error)
{
    std::unique_ptr<ServerPageTranslator> translator(new (std::nothrow) ServerPageTranslator());
    if (!translator || !translator->translate_text(text, length))
        return SS_NO_MEMORY;
    return compile_translated(*translator, program, name, error);
}

} // namespace quil
