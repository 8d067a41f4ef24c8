// The library's path comparisons: equal paths, the folder that holds a
// path (only at a separator) and file extensions, over UTF-16 units.
#include "services/library_types.h"

#include <string_view>

namespace quil {

namespace {

// The text's range as UTF-16 units; other tags are converted first.
std::u16string_view units_of(const String& text, String& scratch)
{
    // The returned view points into text or into scratch, so both must outlive it; each caller
    // declares its scratch strings beside the views for that.
    const String* s = &text;
    if (text.code_page() != CODEPAGE_UTF16) {
        scratch = text;
        scratch.to_utf16();
        s = &scratch;
    }
    const uint8_t* start = s->range_data();
    uint32_t bytes = s->range_byte_length();
    if (!start || bytes < 2)
        return {};
    // Two bytes make one unit and an odd last byte is dropped: 7 bytes give 3 units.
    return std::u16string_view(reinterpret_cast<const char16_t*>(start), bytes / 2);
}

bool is_separator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

char16_t fold_ascii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

} // namespace

// The records' names are not compared, so a folder listed under another name is still the same
// folder.
bool FolderRecord::same_folder(const FolderRecord& other) const
{
    return kind == other.kind && path_equals(path, other.path);
}

// Unit for unit: letter case counts, and "/books/" differs from "/books".
bool path_equals(const String& a, const String& b)
{
    String sa, sb;
    return units_of(a, sa) == units_of(b, sb);
}

bool folder_holds_path(const String& folder, const String& path)
{
    String sf, sp;
    std::u16string_view f = units_of(folder, sf);
    std::u16string_view p = units_of(path, sp);
    // "/books/" is cut to "/books", but a lone "/" stays, or the root folder would become empty
    // and hold nothing.
    while (f.size() > 1 && is_separator(f.back()))
        f.remove_suffix(1);
    // "/books" matches the start of both "/books/a.prc" and "/bookshelf"; the unit after it, '/'
    // against 's', then tells them apart.
    if (f.empty() || p.size() < f.size() || p.substr(0, f.size()) != f)
        return false;
    // "/" itself ends in its separator.
    return p.size() == f.size() || is_separator(p[f.size()]) || is_separator(f.back());
}

String utf16_text(const String& text)
{
    String out = text;
    out.select_all();
    if (out.code_page() != CODEPAGE_UTF16)
        out.to_utf16();
    return out;
}

// The pointer belongs to text, which must stay alive while it is used.
const char16_t* utf16_data(const String& text)
{
    return text.is_empty() ? u"" : text.wide_data();
}

bool extension_is(const String& path, const char16_t* extension)
{
    String scratch;
    std::u16string_view p = units_of(path, scratch);
    size_t dot = p.find_last_of(u'.');
    size_t slash = p.find_last_of(u"/\\");
    // A dot before the last separator belongs to a folder: "a.b/readme" has its dot at 1 and its
    // slash at 3, so it has no extension.
    if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && slash > dot))
        return false;
    // The dot is left out, so callers pass u"pdb" and not u".pdb"; "BOOK.PDB" then matches it.
    std::u16string_view ext = p.substr(dot + 1);
    std::u16string_view want(extension);
    if (ext.size() != want.size())
        return false;
    for (size_t i = 0; i < ext.size(); ++i)
        if (fold_ascii(ext[i]) != fold_ascii(want[i]))
            return false;
    return true;
}

} // namespace quil
