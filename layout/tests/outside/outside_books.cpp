// The outside book set: texts read off this machine, manuals rendered by
// man, code pages by glibc's iconv, PalmDoc books by txt2pdbdoc.
#include "layout/tests/outside/outside_books.h"

#include "core/text/string.h"
#include "layout/tests/outside/outside_sets.h"
#include "testsupport/book_fixture.h"
#include "testsupport/command_output.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace quil::test {

namespace {

const char LICENCES[] = "/usr/share/common-licenses";
const char DICTIONARIES[] = "/usr/share/dict";
const char DOCS[] = "/usr/share/doc";

// Manual folders, with how many of their pages the whole set and the sample
// take (spread evenly over the name order).
struct ManualFolder {
    const char* path;
    size_t whole, sample;
};
const ManualFolder MANUAL_FOLDERS[]
    = {{"/usr/share/man/man1", 400, 2}, {"/usr/share/man/man8", 40, 1},
        {"/usr/share/man/de/man1", 40, 1}, {"/usr/share/man/fr/man1", 30, 0}};

// Of the word lists, the sample takes none: each is a book of thousands of
// pages. The whole set takes every list.
constexpr size_t CHANGELOGS_WHOLE = 120, CHANGELOGS_SAMPLE = 2;
const char* const SAMPLE_LICENCES[] = {"Apache-2.0", "GPL-3"};

bool has_suffix(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size()
        && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string base_name(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// count of the items spread evenly over them (all when there are fewer).
template <typename T> std::vector<T> spread(const std::vector<T>& items, size_t count)
{
    if (items.size() <= count)
        return items;
    std::vector<T> out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(items[i * items.size() / count]);
    return out;
}

// The files of a folder itself, links to other files left out (each text
// comes once).
std::vector<std::string> plain_files(const char* folder)
{
    std::vector<std::string> out;
    for (std::string& path : files_under(folder, false)) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            out.push_back(std::move(path));
    }
    return out;
}

// Converts with iconv; false when a character has no place in the target
// (or the input is not in the source code page).
bool convert(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return false;
    out.assign(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    const size_t done = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (done == size_t(-1))
        return false;
    out.resize(out.size() - dst_left);
    return true;
}

std::u16string utf16_of_le(const std::string& bytes)
{
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return out;
}

// Windows-1252 by iconv, byte by byte where a byte names no character.
std::u16string decoded_1252(const std::string& bytes)
{
    std::string wide;
    if (convert("UTF-16LE", "CP1252", bytes, wide))
        return utf16_of_le(wide);
    std::u16string out;
    for (char b : bytes) {
        std::string one;
        out += convert("UTF-16LE", "CP1252", std::string(1, b), one)
            ? utf16_of_le(one)
            : std::u16string(1, uint8_t(b));
    }
    return out;
}

// A text of this machine: UTF-8 when it is valid UTF-8 throughout, else
// (a change log in Latin-1, say) Windows-1252, as a PalmDoc reader takes it.
SourceText text_of(std::string name, std::string bytes)
{
    std::string wide;
    const TextCode code
        = convert("UTF-16LE", "UTF-8", bytes, wide) ? TextCode::UTF8 : TextCode::CP1252;
    return {std::move(name), std::move(bytes), code};
}

std::string rendered_manual(const std::string& path)
{
    int status = 0;
    std::string text = command_output(
        "LC_ALL=C.UTF-8 MANWIDTH=72 man -P cat " + shell_quoted(path) + " 2>/dev/null", status);
    return status == 0 ? text : std::string();
}

void add_manuals(std::vector<SourceText>& out, bool whole)
{
    for (const ManualFolder& folder : MANUAL_FOLDERS) {
        std::vector<std::string> pages = files_under(folder.path, false);
        for (const std::string& path : spread(pages, whole ? folder.whole : folder.sample)) {
            std::string text = rendered_manual(path);
            if (!text.empty())
                out.push_back(text_of("man " + path, std::move(text)));
        }
    }
}

// The folders of a folder, in name order.
std::vector<std::string> folders_under(const char* folder)
{
    std::vector<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (it->is_directory(error))
            out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

void add_changelogs(std::vector<SourceText>& out, bool whole)
{
    std::vector<std::string> logs;
    for (const std::string& folder : folders_under(DOCS))
        for (std::string& path : files_under(folder.c_str(), false))
            if (base_name(path).rfind("changelog", 0) == 0 && has_suffix(path, ".gz"))
                logs.push_back(std::move(path));
    std::sort(logs.begin(), logs.end());
    for (const std::string& path : spread(logs, whole ? CHANGELOGS_WHOLE : CHANGELOGS_SAMPLE)) {
        std::string text = inflate_gzip(read_file(path));
        if (!text.empty())
            out.push_back(text_of(path, std::move(text)));
    }
}

// Each UTF-8 text from the from-th on that holds characters beyond ASCII,
// turned into Windows-1252 by iconv (characters 1252 lacks become iconv's
// transliteration), as a text of its own.
void add_1252_copies(std::vector<SourceText>& out, size_t from)
{
    const size_t count = out.size();
    for (size_t i = from; i < count; ++i) {
        const SourceText& t = out[i];
        if (t.code != TextCode::UTF8 || std::all_of(t.bytes.begin(), t.bytes.end(), [](char c) {
                return uint8_t(c) < 0x80;
            }))
            continue;
        std::string narrow;
        if (convert("CP1252//TRANSLIT", "UTF-8", t.bytes, narrow))
            out.push_back({t.name + " (1252)", std::move(narrow), TextCode::CP1252});
    }
}

} // namespace

std::vector<SourceText> outside_book_texts(bool whole)
{
    std::vector<SourceText> out;
    for (const std::string& path : plain_files(LICENCES)) {
        const std::string name = base_name(path);
        if (whole
            || std::find(std::begin(SAMPLE_LICENCES), std::end(SAMPLE_LICENCES), name)
                != std::end(SAMPLE_LICENCES))
            out.push_back(text_of(path, read_file(path)));
    }
    add_manuals(out, whole);
    add_changelogs(out, whole);
    add_1252_copies(out, 0);
    // The word lists last: each takes longer than all the texts before it.
    if (whole) {
        const size_t lists = out.size();
        for (const std::string& path : plain_files(DICTIONARIES))
            if (base_name(path).find('.') == std::string::npos)
                out.push_back(text_of(path, read_file(path)));
        add_1252_copies(out, lists);
    }
    out.erase(
        std::remove_if(out.begin(), out.end(), [](const SourceText& t) { return t.bytes.empty(); }),
        out.end());
    return out;
}

std::u16string decoded_text(const SourceText& text)
{
    std::string wide;
    if (text.code == TextCode::UTF8 && convert("UTF-16LE", "UTF-8", text.bytes, wide))
        return utf16_of_le(wide);
    return decoded_1252(text.bytes);
}

bool is_letter(char16_t c)
{
    if (c <= 0x20 || (c >= 0x7F && c <= 0xA0))
        return false;
    switch (c) {
    case 0x00AD: // soft hyphen
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x2060:
    case 0x3000:
    case 0xFEFF:
        return false;
    default:
        return !(c >= 0x2000 && c <= 0x200F);
    }
}

std::u16string letters_of(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text)
        if (is_letter(c))
            out += c;
    return out;
}

const char* book_kind_name(BookKind kind)
{
    switch (kind) {
    case BookKind::PALMDOC_COMPRESSED:
        return "PalmDoc compressed";
    case BookKind::PALMDOC_UNCOMPRESSED:
        return "PalmDoc uncompressed";
    case BookKind::MARKUP:
        return "markup book";
    }
    return "";
}

std::filesystem::path write_book(
    const SourceText& text, BookKind kind, const std::filesystem::path& folder, std::string& error)
{
    if (kind == BookKind::MARKUP) {
        BookBuilder b;
        b.spec.encoding = text.code == TextCode::UTF8 ? CODEPAGE_UTF8 : CODEPAGE_WINDOWS_1252;
        b.spec.compression = 2;
        b.text = html_of_plain_text(text.bytes);
        const Bytes image = b.image().build();
        const std::filesystem::path path = folder / "book.prc";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        if (!out) {
            error = "the markup book cannot be written";
            return {};
        }
        return path;
    }
    const std::filesystem::path source = folder / "text.txt", path = folder / "book.pdb";
    {
        std::ofstream out(source, std::ios::binary | std::ios::trunc);
        out.write(text.bytes.data(), std::streamsize(text.bytes.size()));
        if (!out) {
            error = "the text cannot be written";
            return {};
        }
    }
    int status = 0;
    const std::string flag = kind == BookKind::PALMDOC_UNCOMPRESSED ? "-c " : "";
    command_output("txt2pdbdoc " + flag + "'Outside check' " + shell_quoted(source.string()) + " "
            + shell_quoted(path.string()) + " 2>&1",
        status);
    if (status != 0) {
        error = "txt2pdbdoc failed (" + std::to_string(status) + ")";
        return {};
    }
    return path;
}

} // namespace quil::test
