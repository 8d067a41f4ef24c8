// The server-page pass and the publisher's flow of one server page.
#include "publish/publisher/server_pages.h"

#include "core/files/win32_file.h"
#include "core/text/code_page.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/scripts.h"
#include "script/server_page_translator.h"

#include <cctype>
#include <new>
#include <string>
#include <vector>

namespace quil {

namespace {

constexpr char DIRECTIVE[] = "@Language=Javascript";

// line is the zero-based line of the page on which the piece starts, and bytes leaves out the
// block marks.
struct PagePiece {
    std::string bytes;
    bool code = false;
    int32_t line = 0;
};

// Counts LF only, so CR LF is one line and a CR alone is none.
uint32_t count_lines(const std::string& s)
{
    uint32_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

std::string line_breaks(uint32_t n)
{
    std::string out;
    out.reserve(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i)
        out += "\r\n";
    return out;
}

// The casts to unsigned char are needed because tolower is undefined for negative values other
// than EOF, which bytes from 0x80 up can be where char is signed.
size_t find_nocase(const std::string& s, const char* word, size_t from)
{
    const size_t n = std::char_traits<char>::length(word);
    for (size_t i = from; i + n <= s.size(); ++i) {
        size_t k = 0;
        while (k < n
            && std::tolower(static_cast<unsigned char>(s[i + k]))
                == std::tolower(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == n)
            return i;
    }
    return std::string::npos;
}

// "@", then "Language", "=" and "Javascript" in this order (case ignored).
bool is_directive(const std::string& block)
{
    size_t first = block.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || block[first] != '@')
        return false;
    // The 8 is the length of "language", so the equals sign is looked for after the word. Other
    // text may stand between the parts.
    size_t at = find_nocase(block, "language", first + 1);
    at = at == std::string::npos ? at : block.find('=', at + 8);
    return at != std::string::npos && find_nocase(block, "javascript", at + 1) != std::string::npos;
}

// The page cut at every "<%": text, code, text, ..., text; false (201) when a
// piece after a "<%" holds no "%>" or more than one.
bool split_page(const std::string& page, std::vector<PagePiece>& pieces)
{
    // With no block, open is npos and the first piece takes the whole page. Otherwise each turn
    // adds a code piece and a text piece, even an empty one, so code always sits at odd indexes.
    // compile_server_page relies on that order.
    size_t open = page.find("<%");
    int32_t line = 0;
    PagePiece head;
    head.bytes = page.substr(0, open);
    line += int32_t(count_lines(head.bytes));
    pieces.push_back(std::move(head));
    while (open != std::string::npos) {
        const size_t start = open + 2;
        open = page.find("<%", start);
        // The piece runs to the next opening mark or the end of the page, and its closing mark
        // must lie wholly before that. A block opened inside another block therefore fails too.
        const size_t end = open == std::string::npos ? page.size() : open;
        const size_t close = page.find("%>", start);
        if (close == std::string::npos || close + 2 > end
            || (page.find("%>", close + 2) != std::string::npos
                && page.find("%>", close + 2) + 2 <= end))
            return false;
        PagePiece code;
        code.code = true;
        code.line = line;
        code.bytes = page.substr(start, close - start);
        line += int32_t(count_lines(code.bytes));
        PagePiece text;
        text.line = line;
        text.bytes = page.substr(close + 2, end - close - 2);
        line += int32_t(count_lines(text.bytes));
        pieces.push_back(std::move(code));
        pieces.push_back(std::move(text));
    }
    return true;
}

bool put(Win32File& f, const std::string& bytes)
{
    return bytes.empty() || f.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

} // namespace

namespace publishing {

// Writes the cleaned page at the output's current position, reads it back as UTF-16 and compiles
// it. If it compiles and store_compiled is set, the stored program replaces the text. On success
// the position is left at the end of what was kept, which the caller uses to measure the page.
bool compile_server_page(
    const String& page, Win32File& output, bool store_compiled, ErrorState& status)
{
    // The page is handled as bytes of its code page; UTF-16 goes as UTF-8.
    const String* source = &page;
    String converted;
    if (page.unit_kind() == UNIT_UTF16) {
        converted = page;
        if (!converted.ok() || !converted.convert_to(CODEPAGE_UTF8)) {
            status.set_error(PUB_ERR_PAGE_PROGRAM);
            return false;
        }
        source = &converted;
    }
    // Taken now because converted is cleared below, after which source must not be read for a
    // converted page.
    const int32_t code_page
        = source->code_page() == CODEPAGE_UNKNOWN ? system_ansi_code_page() : source->code_page();
    std::vector<PagePiece> pieces;
    try {
        const std::string text(
            reinterpret_cast<const char*>(source->data()), source->byte_length());
        converted.clear();
        if (!split_page(text, pieces)) {
            status.set_error(PUB_ERR_PAGE_BLOCK);
            return false;
        }
    } catch (const std::bad_alloc&) {
        status.set_error(PUB_ERR_PAGE_PROGRAM);
        return false;
    }

    // A page without blocks needs no directive. Otherwise the first block must be one, though text
    // may come before it.
    if (pieces.size() > 1) {
        std::string& first = pieces[1].bytes;
        if (!is_directive(first)) {
            status.set_error(PUB_ERR_PAGE_DIRECTIVE);
            return false;
        }
        if (find_nocase(first, "codepage=", 0) == std::string::npos)
            status.set_condition(PUB_COND_PAGE_CODE_PAGE);
        // Its line breaks stay, so the page's lines keep their numbers.
        first = DIRECTIVE + line_breaks(count_lines(first));
    }

    // One open-comment state runs through the blocks in page order; text
    // inside a comment keeps only its line breaks.
    uint8_t open_comment = 0;
    for (size_t i = 1; i < pieces.size(); i += 2) {
        PagePiece& block = pieces[i];
        String cleaned;
        ScriptCleanInput input;
        input.text.assign(block.bytes.data(), uint32_t(block.bytes.size()), code_page);
        // The cleaner leaves its output alone for an empty block, so cleaned starts out as the
        // block itself.
        cleaned = input.text;
        input.line_counter = &block.line;
        input.output = &cleaned;
        input.status = &status;
        input.open_comment = &open_comment;
        // Raw mode keeps blank lines and indentation, so code stays on its lines within the page.
        input.raw = 1;
        clean_script_text(std::move(input));
        block.bytes.assign(reinterpret_cast<const char*>(cleaned.data()), cleaned.byte_length());
        if (open_comment && i + 1 < pieces.size())
            pieces[i + 1].bytes = line_breaks(count_lines(pieces[i + 1].bytes));
    }

    // A move of 0 from the current position only reports where the file stands. The page may start
    // anywhere in the output, so all later offsets build on start.
    const int64_t start = output.seek(0, 1);
    bool written = start >= 0;
    for (const PagePiece& piece : pieces) {
        if (!written)
            break;
        written = piece.code ? put(output, "<%") && put(output, piece.bytes) && put(output, "%>")
                             : put(output, piece.bytes);
    }
    const int64_t end = written ? output.seek(0, 1) : -1;
    if (!written || end < start || end - start > int64_t(UINT32_MAX) - 2) {
        status.set_error(PUB_ERR_STREAMS);
        return false;
    }

    // Read back in the page's own code page.
    const uint32_t length = uint32_t(end - start);
    String back;
    back.assign("", 0, code_page);
    // For an empty page the window may be null without being a failure, since nothing is read into
    // it.
    uint8_t* window = length ? back.write_window(0, length) : back.data();
    if (length && !window) {
        status.set_error(PUB_ERR_PAGE_PROGRAM);
        return false;
    }
    // The last seek puts the position back at the end of the page, because the paths that keep the
    // text return without moving it again.
    if (output.seek(start, 0) != start || (length && output.read(window, length) != length)
        || output.seek(end, 0) != end) {
        status.set_error(PUB_ERR_STREAMS);
        return false;
    }
    if (!back.convert_to(CODEPAGE_UTF16)) {
        status.set_error(back.error() == ERR_NO_MEMORY ? PUB_ERR_PAGE_PROGRAM : ERR_CODE_PAGE);
        return false;
    }
    ScriptProgramRef program = ScriptProgram::make();
    if (!program) {
        status.set_error(PUB_ERR_PAGE_PROGRAM);
        return false;
    }
    // Gives the compiler a valid pointer with a count of 0 when the page is empty.
    static const char16_t NOTHING = 0;
    const char16_t* chars = back.byte_length() ? back.wide_data() : &NOTHING;
    if (compile_server_page_text(chars, back.byte_length() / 2, *program, nullptr) != SS_OK)
        return true; // left as page text, for the reader to compile
    back.clear();

    std::vector<uint8_t> stored;
    try {
        // The stored form is built even when it will not be kept, so a failure here fails the page
        // with either setting.
        if (!program->write_stored(stored, CODEPAGE_UTF8)) {
            status.set_error(PUB_ERR_PAGE_PROGRAM);
            return false;
        }
    } catch (const std::bad_alloc&) {
        status.set_error(PUB_ERR_PAGE_PROGRAM);
        return false;
    }
    if (!store_compiled)
        return true;
    // The program overwrites the page text from start, and the truncation drops what is left of a
    // longer text: with start 100, 500 bytes of text and 300 bytes of program, the file ends at
    // 400. Anything after the page would be cut as well, so the page must be the last thing in the
    // output.
    if (stored.size() > UINT32_MAX - uint64_t(start) || output.seek(start, 0) != start
        || output.write(stored.data(), uint32_t(stored.size())) != stored.size()
        || !output.truncate(uint32_t(uint64_t(start) + stored.size()))
        || output.seek(0, 2) != int64_t(uint64_t(start) + stored.size())) {
        status.set_error(PUB_ERR_STREAMS);
        return false;
    }
    return true;
}

} // namespace publishing

bool Publisher::add_server_page_flow(const String& name, const String& page)
{
    bool created = false;
    const int32_t index = find_or_add_part(name, created);
    if (index < 0)
        return false;
    // A name that is already there counts as success; its page is neither compiled nor written a
    // second time.
    if (!created)
        return true;
    m_status.set_warning(PUB_PROGRESS_LOADING);
    const int64_t start = m_frame.seek(0, 1);
    // The part keeps its offsets as int32_t, so a start or end above 0x7FFFFFFF is refused. Each
    // failure from here on drops the part just added, so no part stays without its range.
    if (start < 0 || start > 0x7FFFFFFF) {
        m_status.set_error(PUB_ERR_STREAMS);
        m_parts.drop_last();
        return false;
    }
    if (!publishing::compile_server_page(page, m_frame, server_pages_binary, m_status)) {
        // The flow is taken back; what was written is overwritten later.
        m_parts.drop_last();
        (void)m_frame.seek(start, 0);
        return false;
    }
    // Valid as the end of the page because compile_server_page leaves the position there, whether
    // it kept the text or the program.
    const int64_t end = m_frame.seek(0, 1);
    if (end < start || end > 0x7FFFFFFF) {
        m_status.set_error(PUB_ERR_STREAMS);
        m_parts.drop_last();
        return false;
    }
    m_parts[size_t(index)].start = int32_t(start);
    m_parts[size_t(index)].end = int32_t(end);
    return true;
}

} // namespace quil
