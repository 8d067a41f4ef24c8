// The path and URL members of String: folder, file name and extension
// ranges, path roots, normalising ".." and ".", fragments and queries, and
// appending a relative path. Paths here are backslash paths; '/' is taken
// as a separator in input and becomes '\' when a path is normalised.
#include <algorithm>
#include <vector>

#include "core/text/string.h"
#include "core/text/text_chars.h"

namespace quil {

namespace {

constexpr bool is_separator(uint32_t c)
{
    return c == '/' || c == '\\';
}

// Index of the last separator in [from, to), or to when there is none.
uint32_t last_separator(const Chars& t, uint32_t from, uint32_t to)
{
    // k stays one past the tested index, so the unsigned countdown ends at from without wrapping,
    // even when from is 0.
    for (uint32_t k = to; k > from; --k)
        if (is_separator(t.c[k - 1]))
            return k - 1;
    return to;
}

uint32_t last_of(const Chars& t, uint32_t from, uint32_t to, uint32_t c)
{
    for (uint32_t k = to; k > from; --k)
        if (t.c[k - 1] == c)
            return k - 1;
    return to;
}

} // namespace

// Searches backwards, between the cursor and limit characters after it, for the last c1 or c2. For
// "a.b.c" with '.' and include set, the match is at 3 and the range becomes 0 to 4; after then
// turns it into the rest, 4 to 5. Without a match the old range stays, and after starts from its
// end.
void String::select_around_last(uint32_t c1, uint32_t c2, bool after, bool include, int32_t limit)
{
    Chars t;
    collect_chars(*this, t);
    const uint32_t from = m_cursor == NO_POSITION ? 0 : t.index_of(m_cursor);
    uint32_t stop = t.size();
    if (limit >= 0 && uint64_t(from) + uint32_t(limit) < stop)
        stop = from + uint32_t(limit);
    uint32_t found = stop;
    for (uint32_t k = stop; k > from; --k) {
        if (t.c[k - 1] == c1 || t.c[k - 1] == c2) {
            found = k - 1;
            break;
        }
    }
    if (found < stop) {
        m_range_start = 0;
        m_range_end = include ? t.pos[found + 1] : t.pos[found];
    }
    if (after) {
        m_range_start = m_range_end;
        m_range_end = m_length;
    }
    clear_condition();
}

void String::select_folder(bool include_separator)
{
    Chars t;
    collect_chars(*this, t);
    uint32_t k = last_separator(t, 0, t.size());
    m_range_start = 0;
    // Without a separator the folder is empty. For "a\b\c" the range ends at 4 with the separator
    // and at 3 without.
    m_range_end = k == t.size() ? 0 : include_separator ? t.pos[k + 1] : t.pos[k];
}

void String::select_extension(bool with_dot)
{
    Chars t;
    collect_chars(*this, t);
    uint32_t sep = last_separator(t, 0, t.size());
    uint32_t name = sep == t.size() ? 0 : sep + 1;
    // Searched from the name on, so the dot in "a.b\c" is not taken for an extension.
    uint32_t dot = last_of(t, name, t.size(), '.');
    if (dot == t.size()) {
        m_range_start = m_range_end = m_length;
        return;
    }
    m_range_start = with_dot ? t.pos[dot] : t.pos[dot + 1];
    m_range_end = m_length;
}

void String::overwrite_extension(const String& other)
{
    select_extension(false);
    overwrite_range(other);
    select_all();
}

void String::select_file_name(bool whole_path, bool keep_extension)
{
    Chars t;
    collect_chars(*this, t);
    uint32_t sep = last_separator(t, 0, t.size());
    const uint32_t file = sep == t.size() ? 0 : sep + 1;
    const uint32_t name = whole_path ? 0 : file;
    uint32_t end = t.size();
    if (!keep_extension) {
        // The dot is sought in the file name even when the whole path is selected: "a.b\c" is kept
        // in full, "a.b\c.txt" ends after the c.
        uint32_t dot = last_of(t, file, t.size(), '.');
        if (dot != t.size())
            end = dot;
    }
    m_range_start = t.pos[name];
    m_range_end = t.pos[end];
}

void String::select_path_root()
{
    Chars t;
    collect_chars(*this, t);
    const uint32_t n = t.size();
    m_range_start = 0;
    m_range_end = 0;
    if (n >= 2 && t.c[0] == '\\' && t.c[1] == '\\') {
        // Server and share: up to the fourth backslash.
        uint32_t seen = 0;
        for (uint32_t k = 0; k < n; ++k) {
            if (t.c[k] == '\\' && ++seen == 4) {
                m_range_end = t.pos[k];
                return;
            }
        }
        // With three backslashes the share runs to the end of the text, as in "\\srv\share";
        // "\\srv\" has no share name and leaves the range empty.
        if (seen == 3 && t.c[n - 1] != '\\')
            m_range_end = m_length;
        return;
    }
    // "C:" selects both characters and "C:\dir" its first three, while "C:dir" selects nothing.
    // What stands before the colon is not checked.
    if (n >= 2 && t.c[1] == ':') {
        if (n == 2)
            m_range_end = t.pos[2];
        else if (t.c[2] == '\\')
            m_range_end = t.pos[3];
    }
}

void String::select_first_component()
{
    Chars t;
    collect_chars(*this, t);
    // For "ab\cd\ef" with the cursor at 2, the backslash there is passed and the scan stops at 5,
    // so the range is 0 to 6: it begins at the start of the text, not at the cursor.
    uint32_t i = m_cursor == NO_POSITION ? 0 : t.index_of(m_cursor);
    if (i < t.size() && t.c[i] == '\\')
        ++i;
    while (i < t.size() && t.c[i] != '\\')
        ++i;
    m_range_start = 0;
    m_range_end = i < t.size() ? t.pos[i + 1] : m_length;
    m_cursor = NO_POSITION;
    m_char_width = 1;
}

// More than a test: success selects the text before the last backslash, and either result drops
// the cursor. A cursor at or past the end gives false.
bool String::ends_with_backslash()
{
    Chars t;
    collect_chars(*this, t);
    const uint32_t from = m_cursor == NO_POSITION ? 0 : t.index_of(m_cursor);
    m_cursor = NO_POSITION;
    m_char_width = 1;
    if (t.size() == 0 || from >= t.size() || t.c[t.size() - 1] != '\\')
        return false;
    m_range_start = 0;
    m_range_end = t.pos[t.size() - 1];
    return true;
}

void String::strip_trailing_backslash()
{
    m_cursor = NO_POSITION;
    if (ends_with_backslash())
        keep_range();
    select_all();
    m_cursor = NO_POSITION;
    m_char_width = 1;
}

void String::normalize_path()
{
    Chars t;
    collect_chars(*this, t);
    const uint32_t n = t.size();
    const uint32_t r0 = t.index_of(m_range_start), r1 = t.index_of(std::min(m_range_end, m_length));
    for (uint32_t k = r0; k < r1 && k < n; ++k)
        if (t.c[k] == '/')
            t.c[k] = '\\';

    // The first component as it stands, then the rest component by component.
    uint32_t i = 0;
    // The first component is not examined, so a leading ".." or the two backslashes of a share
    // path are copied as they are.
    if (i < n && t.c[i] == '\\')
        ++i;
    while (i < n && t.c[i] != '\\')
        ++i;
    if (i < n)
        ++i;
    std::vector<uint32_t> out(t.c.begin(), t.c.begin() + i);
    while (i < n) {
        uint32_t end = i;
        while (end < n && t.c[end] != '\\')
            ++end;
        const uint32_t len = end - i;
        const bool has_sep = end < n;
        if (len == 0 || (len == 1 && t.c[i] == '.')) {
            // dropped
        } else if (len == 2 && t.c[i] == '.' && t.c[i + 1] == '.') {
            // Removes the separator, then the name before it: with "C:\a\b\" collected, ".."
            // leaves "C:\a\". The empty checks make a ".." with nothing collected do nothing.
            if (!out.empty() && out.back() == '\\')
                out.pop_back();
            while (!out.empty() && out.back() != '\\')
                out.pop_back();
        } else {
            out.insert(out.end(), t.c.begin() + i, t.c.begin() + end);
            if (has_sep)
                out.push_back('\\');
        }
        i = has_sep ? end + 1 : end;
    }

    String result;
    result.set_code_page(m_code_page);
    // Must follow set_code_page, which derives a unit kind from the page and would overwrite this
    // one.
    result.m_unit_kind = m_unit_kind;
    result.set_sensitive(is_sensitive());
    for (uint32_t c : out)
        result.append_char(c);
    if (!result.ok()) {
        set_error(result.error());
        return;
    }
    const int32_t text_id = m_text_id;
    take(result);
    m_text_id = text_id;
    select_all();
    m_cursor = NO_POSITION;
    m_char_width = 1;
}

namespace {

uint32_t first_of(const Chars& t, uint32_t c)
{
    for (uint32_t k = 0; k < t.size(); ++k)
        if (t.c[k] == c)
            return k;
    return t.size();
}

} // namespace

bool String::cut_fragment()
{
    return cut_at_first('#');
}

bool String::cut_query()
{
    // In "p?q#f" the fragment goes with the query, as the cut runs to the end of the text.
    return cut_at_first('?');
}

// Cuts the whole text at its first c; the range and cursor are clipped.
bool String::cut_at_first(uint32_t c)
{
    Chars t;
    collect_chars(*this, t);
    uint32_t k = first_of(t, c);
    if (k == t.size())
        return false;
    m_length = t.pos[k];
    m_range_start = std::min(m_range_start, m_length);
    m_range_end = std::min(m_range_end, m_length);
    if (m_cursor != NO_POSITION && m_cursor > m_length)
        m_cursor = m_length;
    return true;
}

bool String::get_fragment(String& output) const
{
    Chars t;
    collect_chars(*this, t);
    uint32_t hash = first_of(t, '#');
    uint32_t query = first_of(t, '?');
    if (hash == t.size() || query < hash) {
        output.make_empty();
        return false;
    }
    const uint32_t from = t.pos[hash + 1];
    output.assign(m_buffer + from, m_length - from, m_code_page);
    return true;
}

// Shortens the base, then joins the rest with one backslash. For base "C:\a\b.htm" as a file and
// "..\c.gif", dropping the file name gives "C:\a", the ".." cuts that to "C:", and the result is
// "C:\c.gif".
void String::append_relative_path(const String& relative, bool base_is_file)
{
    Chars base;
    collect_chars(*this, base);
    auto cut_before_last_separator = [&](uint32_t& end) {
        uint32_t k = last_separator(base, 0, end);
        end = k == end ? 0 : k;
    };
    uint32_t end = base.size();
    if (base_is_file)
        cut_before_last_separator(end);
    else if (end > 0 && base.c[end - 1] == '\\')
        --end;

    String rel(relative);
    Chars r;
    collect_chars(rel, r);
    uint32_t from = 0;
    while (from + 1 < r.size() && r.c[from] == '.' && r.c[from + 1] == '.') {
        // Passes the two dots and the separator; the minimum covers a text that ends in "..".
        from = std::min(from + 3, r.size());
        cut_before_last_separator(end);
    }
    m_length = base.pos[end];
    m_range_start = 0;
    m_range_end = m_length;
    append_char('\\');
    String rest;
    // r.pos turns the character index into a byte offset in rel, whose code page the rest still
    // has; append_converted then adds it to this text.
    rest.assign(rel.data() ? rel.data() + r.pos[from] : nullptr, rel.byte_length() - r.pos[from],
        rel.code_page());
    rest.set_sensitive(rel.is_sensitive());
    append_converted(rest);
    select_all();
}

} // namespace quil
