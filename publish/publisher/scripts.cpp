// Script cleaning, the function scan, the script tag and the source
// compiler's "script" handler. The cleaner and the scan read the text as
// units of its kind (bytes, or UTF-16 units): quotes, slashes, stars and
// braces are ASCII in every page the book is written in.
#include "publish/publisher/scripts.h"

#include "core/files/win32_file.h"
#include "publish/publisher/publisher.h"
#include "publish/publisher/source_compiler.h"

#include <new>
#include <utility>
#include <vector>

namespace quil {

namespace {

// Both fields count units of the text, not bytes, and the line's own break is left out. Trimming
// only moves them, so a Line stays a view into the source text.
struct Line {
    uint32_t start;
    uint32_t length;
};

// CR and LF do not count as blank here; code that may cross a line uses any_blank instead.
template <typename U> bool is_blank(U c)
{
    return c == U(' ') || c == U('\t') || c == U('\f') || c == U('\v');
}

// A text shorter than the word fails on the bound test before the unit is read, so callers may
// pass whatever is left of the text.
template <typename U> bool at_word(const U* p, size_t n, const char* word)
{
    for (size_t i = 0; word[i]; ++i)
        if (i >= n || p[i] != U(uint8_t(word[i])))
            return false;
    return true;
}

// The offset of the first "*/" in [from, end), or end when there is none.
template <typename U> uint32_t find_comment_end(const U* p, uint32_t from, uint32_t end)
{
    for (uint32_t i = from; i + 1 < end; ++i)
        if (p[i] == U('*') && p[i + 1] == U('/'))
            return i;
    return end;
}

// The offset after the quoted text that starts at i (a backslash escapes
// the next unit); end, and closed false, when it is not closed before end.
template <typename U> uint32_t skip_quoted(const U* p, uint32_t i, uint32_t end, bool& closed)
{
    const U quote = p[i];
    // A backslash as the last unit moves j past end; the loop then stops and the result is still
    // end, not j.
    for (uint32_t j = i + 1; j < end; ++j) {
        if (p[j] == U('\\'))
            ++j;
        else if (p[j] == quote) {
            closed = true;
            return j + 1;
        }
    }
    closed = false;
    return end;
}

// Splits the text into lines, trims and drops lines at both ends unless raw, then copies each line
// without its comments. False comes back for an empty text alone. The open-comment state is
// untouched then, so a comment open before an empty block is still open after it.
template <typename U>
bool clean_units(const U* p, uint32_t n, const ScriptCleanInput& in, std::vector<U>& out)
{
    std::vector<Line> lines;
    // i runs up to n itself so that the end of the text closes the last line. "a", CR, LF, "b"
    // gives the lines (0, 1) and (3, 1); a text that ends in a break gets an empty last line.
    for (uint32_t i = 0, start = 0; i <= n; ++i) {
        if (i < n && p[i] != U('\r') && p[i] != U('\n'))
            continue;
        if (i == n && start == n && n == 0)
            break;
        lines.push_back({start, i - start});
        if (i < n && p[i] == U('\r') && i + 1 < n && p[i + 1] == U('\n'))
            ++i;
        start = i + 1;
    }
    if (lines.empty())
        return false;

    size_t first = 0, last = lines.size();
    if (!in.raw) {
        for (Line& l : lines) {
            while (l.length && is_blank(p[l.start])) {
                ++l.start;
                --l.length;
            }
            while (l.length && is_blank(p[l.start + l.length - 1]))
                --l.length;
        }
        auto count_removed = [&]() {
            if (in.line_counter)
                ++*in.line_counter;
        };
        // Each line dropped here raises the caller's counter, so it follows the first line kept:
        // with two blank lines, a counter of 10 ends at 12.
        while (first < last && lines[first].length == 0) {
            ++first;
            count_removed();
        }
        // The whole line goes and is counted. The test is made once, after the blank lines are
        // gone, so a blank line that follows this one stays.
        if (first < last && at_word(p + lines[first].start, lines[first].length, "<!--")) {
            ++first;
            count_removed();
        }
        // Lines dropped at the end shift no line before them, so they are not counted. For a text
        // of blank lines first has already reached last, and the result is empty but still true.
        while (last > first && lines[last - 1].length == 0)
            --last;
    }

    bool comment = in.open_comment && *in.open_comment;
    bool open_quote = false;
    // Room for the whole result: removing comments only shrinks the text and each line adds at
    // most one CR LF, so the appends below need no reallocation.
    out.reserve(n + 2 * (last - first));
    for (size_t k = first; k < last; ++k) {
        // The break goes out before the open-comment test, so a line that lies wholly inside a
        // comment still leaves an empty line and later lines keep their numbers.
        if (k != first) {
            out.push_back(U('\r'));
            out.push_back(U('\n'));
        }
        const uint32_t end = lines[k].start + lines[k].length;
        uint32_t i = lines[k].start;
        if (comment) {
            uint32_t close = find_comment_end(p, i, end);
            if (close == end)
                continue;
            i = close + 2;
            comment = false;
        }
        // run is the first unit not yet copied. In a line of 12 units with a block comment in
        // units 2 to 8, units 0 and 1 are copied at the comment, run becomes 9, and units 9 to 11
        // are copied after the loop.
        uint32_t run = i;
        auto keep = [&](uint32_t to) { out.insert(out.end(), p + run, p + to); };
        while (i < end) {
            const U c = p[i];
            // Quotes are tested before slashes, so slashes and stars inside a string do not start
            // a comment. An open quote ends with its line; the rest of the text is still cleaned
            // and the error is set after the loop.
            if (c == U('"') || c == U('\'')) {
                bool closed = true;
                i = skip_quoted(p, i, end, closed);
                open_quote = open_quote || !closed;
                continue;
            }
            if (c != U('/') || i + 1 >= end) {
                ++i;
                continue;
            }
            if (p[i + 1] == U('/')) {
                keep(i);
                run = end;
                break;
            }
            if (p[i + 1] != U('*')) {
                ++i;
                continue;
            }
            keep(i);
            // The search starts after both units of the opener, so its star cannot also serve as
            // the star of the close.
            uint32_t close = find_comment_end(p, i + 2, end);
            if (close == end) {
                comment = true;
                run = end;
                break;
            }
            i = close + 2;
            run = i;
        }
        if (run < end)
            keep(end);
    }
    if (open_quote && in.status)
        in.status->set_error(SCRIPT_ERR_OPEN_QUOTE);
    // A comment still open is an error only when the caller gave no place to carry it. Otherwise
    // the state is written either way, so a close found in this block clears it for the next.
    if (comment) {
        if (in.open_comment)
            *in.open_comment = 1;
        else if (in.status)
            in.status->set_error(SCRIPT_ERR_OPEN_COMMENT);
    } else if (in.open_comment) {
        *in.open_comment = 0;
    }
    return true;
}

template <typename U> uint32_t line_end(const U* p, uint32_t i, uint32_t n)
{
    while (i < n && p[i] != U('\r') && p[i] != U('\n'))
        ++i;
    return i;
}

// Takes CR LF as one break and advances by at least one unit unless i is already n, which is what
// lets the function scan finish.
template <typename U> uint32_t next_line(const U* p, uint32_t i, uint32_t n)
{
    i = line_end(p, i, n);
    if (i < n && p[i] == U('\r'))
        ++i;
    if (i < n && p[i] == U('\n'))
        ++i;
    return i;
}

template <typename U> bool is_name_unit(U c)
{
    return (c >= U('a') && c <= U('z')) || (c >= U('A') && c <= U('Z'))
        || (c >= U('0') && c <= U('9')) || c == U('_') || c == U('$') || c >= U(0x80);
}

template <typename U> bool any_blank(U c)
{
    return is_blank(c) || c == U('\r') || c == U('\n');
}

// Takes a function only where the word starts a line, and steps over its body as a whole, so
// functions nested in it are not listed. After an error, the functions found before it stay in
// out.
template <typename U>
void scan_functions(
    const U* p, uint32_t n, ErrorState& status, ChunkArray<ScriptFunction>& out, int32_t code_page)
{
    // The scan counts units while ScriptFunction holds bytes: "function f_a() {}" has 17 units, so
    // its end is 17 in a byte text and 34 in UTF-16.
    constexpr uint32_t unit = sizeof(U);
    uint32_t i = 0;
    while (i < n) {
        const uint32_t line = i;
        // Without a blank after the word, as in "functions", the line is passed over and no error
        // is set.
        if (!at_word(p + i, n - i, "function") || i + 8 >= n || !is_blank(p[i + 8])) {
            i = next_line(p, i, n);
            continue;
        }
        i += 8;
        while (i < n && is_blank(p[i]))
            ++i;
        const uint32_t name_start = i;
        while (i < n && is_name_unit(p[i]))
            ++i;
        const uint32_t name_end = i;
        if (name_end - name_start < 2 || (p[name_start] != U('f') && p[name_start] != U('F'))
            || p[name_start + 1] != U('_')) {
            status.set_error(SCRIPT_ERR_FUNCTION_NAME);
            return;
        }
        // The parenthesis may stand on a later line; the name may not, since only blanks were
        // skipped before it.
        while (i < n && any_blank(p[i]))
            ++i;
        if (i >= n || p[i] != U('(')) {
            status.set_error(SCRIPT_ERR_FUNCTION_HEADER);
            return;
        }
        // Nested parentheses are counted, and the break leaves i on the one that closes the list.
        // Reaching n means it was not closed.
        int depth = 0;
        while (i < n) {
            if (p[i] == U('"') || p[i] == U('\'')) {
                bool closed = true;
                i = skip_quoted(p, i, line_end(p, i, n), closed);
                continue;
            }
            if (p[i] == U('('))
                ++depth;
            else if (p[i] == U(')') && --depth == 0)
                break;
            ++i;
        }
        if (i >= n) {
            status.set_error(SCRIPT_ERR_FUNCTION_HEADER);
            return;
        }
        ++i;
        while (i < n && any_blank(p[i]))
            ++i;
        if (i >= n || p[i] != U('{')) {
            status.set_error(SCRIPT_ERR_FUNCTION_HEADER);
            return;
        }
        ++i;
        // Starts at 1 for the brace just passed, so the loop ends right after its match. Braces
        // inside quoted text are skipped and do not count.
        depth = 1;
        while (i < n && depth > 0) {
            if (p[i] == U('"') || p[i] == U('\'')) {
                bool closed = true;
                i = skip_quoted(p, i, line_end(p, i, n), closed);
                continue;
            }
            if (p[i] == U('{'))
                ++depth;
            else if (p[i] == U('}'))
                --depth;
            ++i;
        }
        if (depth > 0) {
            status.set_error(SCRIPT_ERR_OPEN_BODY);
            return;
        }
        ScriptFunction f;
        f.name.assign(p + name_start, (name_end - name_start) * unit, code_page);
        f.start = line * unit;
        f.end = i * unit;
        if (!f.name.ok() || out.append(f) < 0) {
            status.set_error(ERR_ARRAY_MEMORY);
            return;
        }
        // Whatever follows the closing brace on its line is not scanned.
        i = next_line(p, i, n);
    }
}

uint32_t decimal_digits(uint64_t value)
{
    uint32_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

// The number covers the tag itself, so it depends on its own digit count. The fixed part is 45
// bytes: length 0 gives 47, while length 50 is first estimated as 101, gets three digits and is
// written as 098.
std::string script_start_tag(uint32_t length)
{
    static constexpr char HEAD[] = "<SCRIPT TYPE=\"text/javascript\" ENDFILEPOS=+";
    static constexpr char TAIL[] = " >";
    constexpr uint32_t fixed = uint32_t(sizeof HEAD - 1 + sizeof TAIL - 1);
    uint32_t digits = decimal_digits(uint64_t(length) + fixed + 6);
    // A number that gains a digit by counting the tag's own digits (a
    // length just below a power of ten) takes that digit too.
    while (decimal_digits(uint64_t(length) + fixed + digits) > digits)
        ++digits;
    // The loop leaves digits at least as large as the number needs, so the zero count below cannot
    // wrap. Length 9999948 starts at 7 digits, would reach 10000000, and so ends with 8 digits and
    // 10000001.
    std::string number = std::to_string(uint64_t(length) + fixed + digits);
    return HEAD + std::string(digits - number.size(), '0') + number + TAIL;
}

// An empty text leaves the output as it was, so callers set it beforehand to what they want in
// that case.
void clean_script_text(ScriptCleanInput input)
{
    if (!input.output)
        return;
    const String& text = input.text;
    const int32_t code_page = text.code_page();
    bool had_lines = false;
    try {
        if (text.unit_kind() == UNIT_UTF16) {
            std::vector<char16_t> out;
            had_lines = clean_units(text.wide_data(), text.byte_length() / 2, input, out);
            if (had_lines)
                input.output->assign(out.data(), uint32_t(out.size() * 2), code_page);
        } else {
            std::vector<uint8_t> out;
            had_lines = clean_units(text.data(), text.byte_length(), input, out);
            if (had_lines)
                input.output->assign(out.data(), uint32_t(out.size()), code_page);
        }
    } catch (const std::bad_alloc&) {
        if (input.status)
            input.status->set_error(ERR_NO_MEMORY);
        return;
    }
    if (had_lines && !input.output->ok() && input.status)
        input.status->set_error(ERR_NO_MEMORY);
}

ScriptFunctionList::ScriptFunctionList() = default;

ScriptFunctionList::~ScriptFunctionList() = default;

void ScriptFunctionList::parse(const String& text, int32_t* line_counter, ErrorState& status)
{
    status.clear();
    m_functions.clear();
    // Cleaning does not touch the output for an empty text, so the old text must be dropped here.
    m_text.assign("", 0, text.code_page());
    ScriptCleanInput input;
    input.text = text;
    if (!input.text.ok()) {
        status.set_error(ERR_NO_MEMORY);
        return;
    }
    input.line_counter = line_counter;
    input.output = &m_text;
    input.status = &status;
    clean_script_text(std::move(input));
    if (status.ok())
        find_functions(status);
}

void ScriptFunctionList::find_functions(ErrorState& status)
{
    m_functions.clear();
    if (m_text.unit_kind() == UNIT_UTF16)
        scan_functions(
            m_text.wide_data(), m_text.byte_length() / 2, status, m_functions, m_text.code_page());
    else
        scan_functions(
            m_text.data(), m_text.byte_length(), status, m_functions, m_text.code_page());
}

// ---- the source compiler's "script" handler ----

bool SourceCompiler::script_element(Win32File& file, uint32_t node)
{
    std::string type = attribute_text(node, "type");
    for (char& c : type)
        c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (type != "text/javascript") {
        set_condition(SRC_COND_SCRIPT_TYPE);
        return false;
    }
    const MarkupNode& element = node_unchecked(node);
    String text;
    bool first = true;
    for (uint32_t i = 0; i < element.child_count(); ++i) {
        const MarkupNode& c = node_unchecked(element.child(i));
        if (c.kind == NODE_ATTRIBUTE || c.kind == NODE_ELEMENT)
            continue;
        String piece = value_of(c);
        if (first)
            text = std::move(piece);
        else
            text.append(piece);
        first = false;
    }
    // An element without text still gets its start and end tags, around an empty script.
    if (first)
        text.assign("", 0, value_code_page(element));
    int32_t line = element.line < 0 ? 0 : element.line;
    ScriptFunctionList list;
    // parse clears the status it is given, so the list's own is passed; the compiler's would lose
    // an earlier error.
    list.parse(text, &line, list.status());
    // Only a new error goes over: an earlier fault of the source stays.
    if (!list.status().ok() && ok())
        set_error(list.status().error());
    remove_children(node);

    const String& cleaned = list.cleaned_text();
    // An error from the parse does not stop the write: the cleaned text still goes out, with the
    // functions found before the error.
    const std::string tag = script_start_tag(cleaned.byte_length());
    if (!write_bytes(file, tag.data(), uint32_t(tag.size())))
        return false;
    const int64_t script_start = file.position();
    if (!write_bytes(file, reinterpret_cast<const char*>(cleaned.data()), cleaned.byte_length()))
        return false;
    const int64_t script_end = file.position();
    if (script_start < 0 || script_end < 0) {
        set_error(MARKUP_ERR_WRITE);
        return false;
    }
    // Function offsets count from the first byte of the script text, so script_start is added:
    // with 148, a function at 0 to 17 is recorded as 148 to 165.
    for (uint32_t i = 0; i < list.functions().count(); ++i) {
        const ScriptFunction& f = list.functions()[i];
        m_owner.add_script_function(f.name, 0, uint32_t(script_start) + f.start,
            uint32_t(script_start) + f.end, uint32_t(script_start), uint32_t(script_end),
            m_main_text);
    }
    (void)write_bytes(file, SCRIPT_END_TAG, uint32_t(sizeof SCRIPT_END_TAG - 1));
    return false;
}

} // namespace quil
