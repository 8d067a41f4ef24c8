// Text utilities over String: relative paths, lists, the language tag table,
// and small byte helpers. The escapes and references are in text_escapes.cpp.
#include "core/text/text_utils.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/text/code_page.h"
#include "core/text/text_chars.h"

namespace quil {

// ---- paths ------------------------------------------------------------------------------

namespace {

// The absolute-path rule of the file layer, on characters: "\\...", "X:\..."
// and this system's own "/...".
bool is_absolute_text(const String& path)
{
    // The test runs on characters, so the same positions hold for 8-bit and 16-bit text.
    Chars t;
    collect_chars(path, t);
    if (t.size() >= 2 && t.c[0] == '\\' && t.c[1] == '\\')
        return true;
    // The character before the colon is not checked. "X:" without a backslash after it counts as
    // relative.
    if (t.size() >= 3 && t.c[1] == ':' && t.c[2] == '\\')
        return true;
    return t.size() >= 1 && t.c[0] == '/';
}

} // namespace

// The result is inverted: false means path is usable, whether resolved or left alone, and true
// means the new text holds an error.
bool resolve_relative_path(String& path, const String& base, bool base_is_file)
{
    if (is_absolute_text(path))
        return false;
    Chars t;
    collect_chars(path, t);
    // Letter case is ignored. Another scheme is not recognised here and is joined to the base like
    // a relative path.
    if (equals_nocase_ascii(t, 0, "http:"))
        return false;
    // An empty path becomes the base itself, file name included, whatever base_is_file says.
    if (path.is_empty()) {
        path = base;
        return !path.ok();
    }
    String result(base);
    result.select_all();
    result.append_relative_path(path, base_is_file);
    result.normalize_path();
    // path is still read by the append above, so it is replaced only once the joined text is
    // complete.
    path.take(result);
    return !path.ok();
}

// Path "C:\a\c\d.txt" with folder "C:\a\b\" shares "C:\a\" (5 characters); one separator of the
// folder is left, so the result is "..\c\d.txt". True means that path was not absolute or that the
// result holds an error. False also covers a path left unchanged because its first component
// differs from the folder's.
bool make_relative_path(String& path, const String& base, bool base_is_file, bool exact_case)
{
    if (!is_absolute_text(path))
        return true;
    // The base folder ends with exactly one separator.
    String folder(base);
    if (base_is_file) {
        folder.select_folder(true);
        folder.keep_range();
    } else {
        // The loop relies on ends_with_backslash leaving a shorter range for keep_range to keep.
        // With one separator added back, the count below is one per folder.
        while (folder.ends_with_backslash())
            folder.keep_range();
        folder.select_all();
        folder.append_char('\\');
    }
    folder.select_all();
    String p(path);
    p.select_all();
    const uint32_t c = p.common_prefix_length(folder, exact_case);
    String first(p);
    first.select_first_component();
    const uint32_t first_length = first.range_char_count();
    // The two paths differ already in the first component, such as the drive, so no chain of "..\"
    // can join them.
    if (c < first_length)
        return false;

    Chars fp, pp;
    collect_chars(folder, fp);
    collect_chars(p, pp);
    uint32_t d = 0;
    // Each separator of the folder beyond the common part is one level to climb, and becomes one
    // "..\" below.
    for (uint32_t i = c; i < fp.size(); ++i)
        d += fp.c[i] == '\\';
    uint32_t last_sep = 0;
    bool have_sep = false;
    // The common part can end inside a name, so the copy starts after its last separator.
    // "C:\abc\" and "C:\abd\x" share "C:\ab", yet the rest is taken from after "C:\" and gives
    // "..\abd\x".
    for (uint32_t i = 0; i < c && i < pp.size(); ++i) {
        if (pp.c[i] == '\\') {
            last_sep = i;
            have_sep = true;
        }
    }
    String result;
    // The tag is set first, so that the dots are appended in the form of the path that follows
    // them.
    result.set_code_page(p.code_page());
    for (uint32_t i = 0; i < d; ++i) {
        result.append_char('.');
        result.append_char('.');
        result.append_char('\\');
    }
    // last_sep counts characters; pos turns it into the byte offset that append_bytes needs.
    uint32_t from = have_sep ? pp.pos[last_sep + 1] : 0;
    result.append_bytes(p.data() + from, p.byte_length() - from, p.code_page());
    // result was built from nothing, so the mark is carried over from the path.
    result.set_sensitive(p.is_sensitive());
    path.take(result);
    path.select_all();
    return !path.ok();
}

// ---- lists --------------------------------------------------------------------------------

void split_string(const String& text, const String& separator, StringArray& output)
{
    output.reset(5);
    String work;
    work.copy_from(text); // pieces are taken from the range start on
    work.set_cursor(NO_POSITION, 1);
    auto add_piece = [&](uint32_t from, uint32_t to) {
        String piece;
        // Offsets are in bytes. An empty text may have no buffer, and then no offset is added to
        // the null pointer.
        piece.set_raw(work.data() ? work.data() + from : nullptr, to - from, work.unit_kind(),
            work.code_page());
        piece.set_sensitive(work.is_sensitive());
        output.append(piece);
    };
    uint32_t piece_start = 0;
    // An empty separator would match without moving forward, so it is ruled out here and the whole
    // text becomes one piece.
    while (!separator.range_empty() && piece_start < work.byte_length()
        && work.find(separator, true)) {
        const uint32_t match_start = work.range_start(), match_end = work.range_end();
        // Neighbouring separators give an empty piece: "a,,b" splits into "a", "" and "b".
        add_piece(piece_start, match_start);
        piece_start = match_end;
        // The search goes on from the end of the match, so matches do not overlap.
        work.set_cursor(match_end, 0);
        work.ErrorState::clear();
    }
    // The rest is added even when empty: "a," gives "a" and "", and an empty text gives one empty
    // piece.
    add_piece(std::min(piece_start, work.byte_length()), work.byte_length());
}

void join_strings(const StringArray& array, const String& separator, String& output, int32_t tag)
{
    // output is emptied before the inputs are read, so it must be neither the separator nor an
    // element of array.
    output.make_empty();
    // With no tag given, the first element decides the code page, and the later pieces and
    // separators are converted to it.
    if (tag == CODEPAGE_UNKNOWN && array.count() > 0)
        tag = array.at(0).code_page();
    output.set_code_page(tag);
    for (uint32_t i = 0; i < array.count(); ++i) {
        if (i > 0)
            output.append_converted(separator);
        output.append_converted(array.at(i));
    }
    output.select_all();
}

// ---- language tags ------------------------------------------------------------------------

// clang-format off
LanguageTagTable LANGUAGE_TAG_TABLE = {
    {u"neutral", 7, 0x0000}, {u"af", 2, 0x0036}, {u"sq", 2, 0x001C}, {u"ar-dz", 5, 0x1401}, {u"ar-bh", 5, 0x3C01},
    {u"ar-eg", 5, 0x0C01}, {u"ar-eg", 5, 0x0801}, {u"ar-jo", 5, 0x2C01}, {u"ar-kw", 5, 0x3401}, {u"ar-lb", 5, 0x3001},
    {u"ar-lb", 5, 0x1001}, {u"ar-ma", 5, 0x1801}, {u"ar-om", 5, 0x2001}, {u"ar-qa", 5, 0x4001}, {u"ar-sa", 5, 0x0401},
    {u"ar-sy", 5, 0x2801}, {u"ar-tn", 5, 0x1C01}, {u"ar-ae", 5, 0x3801}, {u"ar-ye", 5, 0x2401}, {u"ar", 2, 0x0001},
    {u"hy", 2, 0x002B}, {u"az", 2, 0x082C}, {u"az", 2, 0x042C}, {u"eu", 2, 0x002D}, {u"be", 2, 0x0023},
    {u"bn", 2, 0x0045}, {u"bg", 2, 0x0002}, {u"ca", 2, 0x0003}, {u"zh-hk", 5, 0x0C04}, {u"zh-cn", 5, 0x0804},
    {u"zh-sg", 5, 0x1004}, {u"zh-tw", 5, 0x0404}, {u"zh", 2, 0x0004}, {u"hr", 2, 0x001A}, {u"cs", 2, 0x0005},
    {u"da", 2, 0x0006}, {u"nl-be", 5, 0x0813}, {u"nl", 2, 0x0413}, {u"en-au", 5, 0x0C09}, {u"en-bz", 5, 0x2809},
    {u"en-ca", 5, 0x1009}, {u"en-ie", 5, 0x1809}, {u"en-jm", 5, 0x2009}, {u"en-nz", 5, 0x1409}, {u"en-ph", 5, 0x3409},
    {u"en-za", 5, 0x1C09}, {u"en-tt", 5, 0x2C09}, {u"en-gb", 5, 0x0809}, {u"en-us", 5, 0x0409}, {u"en-zw", 5, 0x3009},
    {u"en", 2, 0x0009}, {u"et", 2, 0x0025}, {u"fo", 2, 0x0038}, {u"fa", 2, 0x0029}, {u"fi", 2, 0x000B},
    {u"fr-be", 5, 0x080C}, {u"fr-ca", 5, 0x0C0C}, {u"fr", 2, 0x040C}, {u"fr-lu", 5, 0x140C}, {u"fr-mc", 5, 0x180C},
    {u"fr-ch", 5, 0x100C}, {u"ka", 2, 0x0037}, {u"de-at", 5, 0x0C07}, {u"de", 2, 0x0407}, {u"de-li", 5, 0x1407},
    {u"de-lu", 5, 0x1007}, {u"de-ch", 5, 0x0807}, {u"el", 2, 0x0008}, {u"gu", 2, 0x0047}, {u"he", 2, 0x000D},
    {u"hi", 2, 0x0039}, {u"hu", 2, 0x000E}, {u"is", 2, 0x000F}, {u"id", 2, 0x0021}, {u"it", 2, 0x0410},
    {u"it-ch", 5, 0x0810}, {u"ja", 2, 0x0011}, {u"kn", 2, 0x004B}, {u"kk", 2, 0x003F}, {u"x-kok", 5, 0x0057},
    {u"ko", 2, 0x0412}, {u"lv", 2, 0x0026}, {u"lt", 2, 0x0427}, {u"mk", 2, 0x002F}, {u"ms", 2, 0x083E},
    {u"ms", 2, 0x043E}, {u"ml", 2, 0x004C}, {u"mt", 2, 0x003A}, {u"mr", 2, 0x004E}, {u"ne", 2, 0x0061},
    {u"no", 2, 0x0414}, {u"no", 2, 0x0814}, {u"or", 2, 0x0048}, {u"pl", 2, 0x0015}, {u"pt-br", 5, 0x0416},
    {u"pt", 2, 0x0816}, {u"pa", 2, 0x0046}, {u"rm", 2, 0x0017}, {u"ro-mo", 5, 0x0018}, {u"ro", 2, 0x0018},
    {u"ru-mo", 5, 0x0019}, {u"ru", 2, 0x0019}, {u"sz", 2, 0x003B}, {u"sa", 2, 0x004F}, {u"sr", 2, 0x0C1A},
    {u"sr", 2, 0x081A}, {u"sk", 2, 0x001B}, {u"sl", 2, 0x0024}, {u"sb", 2, 0x002E}, {u"es-ar", 5, 0x2C0A},
    {u"es-bo", 5, 0x400A}, {u"es-cl", 5, 0x340A}, {u"es-co", 5, 0x240A}, {u"es-cr", 5, 0x140A}, {u"es-do", 5, 0x1C0A},
    {u"es-ec", 5, 0x300A}, {u"es-sv", 5, 0x440A}, {u"es-gt", 5, 0x100A}, {u"es-hn", 5, 0x480A}, {u"es-mx", 5, 0x080A},
    {u"es-ni", 5, 0x4C0A}, {u"es-pa", 5, 0x180A}, {u"es-py", 5, 0x3C0A}, {u"es-pe", 5, 0x280A}, {u"es-pr", 5, 0x500A},
    {u"es", 2, 0x040A}, {u"es-uy", 5, 0x380A}, {u"es-ve", 5, 0x200A}, {u"sx", 2, 0x0030}, {u"sw", 2, 0x0041},
    {u"sv-fi", 5, 0x081D}, {u"sv", 2, 0x041D}, {u"ta", 2, 0x0049}, {u"tt", 2, 0x0044}, {u"te", 2, 0x004A},
    {u"th", 2, 0x001E}, {u"ts", 2, 0x0031}, {u"tn", 2, 0x0032}, {u"tr", 2, 0x001F}, {u"uk", 2, 0x0022},
    {u"ur", 2, 0x0020}, {u"uz", 2, 0x0843}, {u"uz", 2, 0x0443}, {u"vi", 2, 0x002A}, {u"xh", 2, 0x0034},
    {u"zu", 2, 0x0035},
    {nullptr, 0, 0},
};
// clang-format on

uint16_t language_id_from_tag(const char16_t* tag, uint32_t length)
{
    // A return of 0 stands for "neutral" as well as for no match.
    if (!tag)
        return 0;
    for (uint32_t i = 0; i < LANGUAGE_TAG_COUNT; ++i) {
        const LanguageTag& e = LANGUAGE_TAG_TABLE[i];
        // The comparison is exact, so "EN-US" is not found. Where a tag appears twice the first
        // entry wins: "ar-eg" gives 0x0C01. The lengths are compared first, which keeps memcmp
        // within the table's text.
        if (e.length == length && std::memcmp(e.tag, tag, length * sizeof(char16_t)) == 0)
            return e.id;
    }
    return 0;
}

const char16_t* language_tag_from_id(uint16_t id, uint32_t& length)
{
    // Returns the first entry with this id and sets length only on a hit, so the order of the
    // table matters: 0x0018 gives "ro-mo", which stands before "ro".
    auto find = [&](uint16_t want) -> const char16_t* {
        for (uint32_t i = 0; i < LANGUAGE_TAG_COUNT; ++i) {
            if (LANGUAGE_TAG_TABLE[i].id == want) {
                length = LANGUAGE_TAG_TABLE[i].length;
                return LANGUAGE_TAG_TABLE[i].tag;
            }
        }
        return nullptr;
    };
    length = 0;
    if (const char16_t* t = find(id))
        return t;
    // Sub-language 1 and 0 stand in for each other; others have no fallback.
    if (id > 0x3FF && (id >> 10) == 1)
        return find(uint16_t(id & 0x3FF));
    // The low 10 bits are the language and the bits above them the sub-language. 0x0007 has no
    // entry of its own, so 0x0407 is tried and gives "de".
    if ((id >> 10) == 0)
        return find(uint16_t(id | 0x400));
    return nullptr;
}

namespace {

bool names_existing_file(const String& path)
{
    String utf8(path);
    utf8.select_all();
    if (!utf8.convert_to(CODEPAGE_UTF8))
        return false;
    // A std::string must not be built from a null pointer, so an empty text without a buffer is
    // replaced by "".
    std::string p(reinterpret_cast<const char*>(
                      utf8.data() ? utf8.data() : reinterpret_cast<const uint8_t*>("")),
        utf8.byte_length());
    // Done after the conversion, because in UTF-8 a backslash byte cannot be part of a longer
    // character, as it can in some multibyte pages.
    for (char& c : p)
        if (c == '\\')
            c = '/';
    std::error_code ec;
    // With the error code overload, a path that cannot be examined gives false instead of an
    // exception. A directory gives false too.
    return !p.empty() && std::filesystem::is_regular_file(p, ec);
}

} // namespace

// Tries the exact language, then a more general tag, then "neutral". Language 7 with sub-language
// 2 asks for "de-ch" (0x0807), then "de", then "neutral". out is written only when a file is
// found.
bool localized_file_path(const String& path_template, const String& placeholder, uint16_t language,
    uint16_t sub_language, String& out)
{
    const char16_t* tags[3] = {};
    uint32_t lengths[3] = {};
    // Multiplying by 1024 moves the sub-language above the 10 language bits.
    tags[0] = language_tag_from_id(uint16_t(language + 1024 * sub_language), lengths[0]);
    if (sub_language != 0)
        tags[1] = language_tag_from_id(language, lengths[1]);
    // Sub-language 1 is left out, because the first lookup already asked for that very id.
    if ((sub_language == 0 || !tags[1]) && sub_language != 1)
        tags[1] = language_tag_from_id(uint16_t(language + 1024), lengths[1]);
    tags[2] = u"neutral";
    lengths[2] = 7;
    for (int k = 0; k < 3; ++k) {
        if (!tags[k])
            continue;
        String tag_text;
        tag_text.assign(tags[k], lengths[k] * 2, CODEPAGE_UTF16);
        // The tag must be in the template's code page before it is put into the template's text.
        if (path_template.code_page() != CODEPAGE_UTF16)
            tag_text.convert_to(path_template.code_page());
        // Each try starts from a new candidate, since replace_all uses up the placeholder.
        String candidate(path_template);
        candidate.select_all();
        String pattern(placeholder);
        candidate.replace_all(pattern, tag_text);
        candidate.select_all();
        if (names_existing_file(candidate)) {
            out.take(candidate);
            return true;
        }
    }
    return false;
}

// ---- helpers -------------------------------------------------------------------------------

void fill_bytes(void* buffer, uint8_t byte, uint32_t count)
{
    // volatile makes every write count, so clearing a buffer that is not read again is not
    // optimised away; LazyOutput depends on this.
    volatile uint8_t* p = static_cast<uint8_t*>(buffer);
    uint32_t i = 0;
    // Repeats the byte four times: 0xAB gives 0xABABABAB.
    const uint32_t word = 0x01010101u * byte;
    // Single bytes are written until the address is a multiple of 4. Nine bytes from an address
    // ending in 1 take 3 single bytes, one word and 2 single bytes.
    while (i < count && (reinterpret_cast<uintptr_t>(p + i) & 3))
        p[i++] = byte;
    for (; i + 4 <= count; i += 4)
        *reinterpret_cast<volatile uint32_t*>(p + i) = word;
    for (; i < count; ++i)
        p[i] = byte;
}

const uint8_t* find_bytes(const void* buffer, uint32_t size, const void* pattern, uint32_t length)
{
    // The length test also keeps size - length below from wrapping around.
    if (!buffer || !pattern || length > size)
        return nullptr;
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    // An empty pattern matches at the start; this returns before the pattern's first byte is read.
    if (length == 0)
        return b;
    const uint8_t first = *static_cast<const uint8_t*>(pattern);
    // One past the last place where the pattern still fits: size 5 and length 2 give b + 4, so the
    // last start tried is 3. This keeps memcmp inside the buffer.
    const uint8_t* end = b + (size - length) + 1;
    for (const uint8_t* p = b; p < end;) {
        p = static_cast<const uint8_t*>(std::memchr(p, first, size_t(end - p)));
        if (!p)
            return nullptr;
        if (std::memcmp(p, pattern, length) == 0)
            return p;
        // Moves on by a single byte, so a match that overlaps a failed try is still found.
        ++p;
    }
    return nullptr;
}

void yes_no_text(int32_t value, String& out)
{
    // Note the order: 0 is yes and 1 is no. parse_yes_no uses the same values and gives 2 for
    // other text.
    out.assign_utf16(value == 0 ? u"yes" : value == 1 ? u"no" : u"unknown");
}

int32_t parse_yes_no(const String& text)
{
    if (text.equals_text_nocase(u"yes"))
        return 0;
    if (text.equals_text_nocase(u"no"))
        return 1;
    return 2;
}

// Expects the name without its '&' and ';'.
bool is_known_entity_name(const char* name)
{
    if (!name)
        return false;
    if (name[0] == '#')
        return name[1] && name[2];
    size_t n = std::strlen(name);
    // Ten or more characters are refused; blank_unknown_entities collects at most nine.
    if (n == 0 || n >= 10)
        return false;
    // A binary search, so ENTITY_NAMES must stay sorted in strcmp order. Letter case counts.
    uint32_t lo = 0, hi = ENTITY_NAME_COUNT;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        int r = std::strcmp(ENTITY_NAMES[mid], name);
        if (r == 0)
            return true;
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void fill_spaces(char* buffer, uint32_t offset, uint32_t count)
{
    if (buffer)
        std::memset(buffer + offset, ' ', count);
}

// Works in place and keeps the length, so offsets into the text stay valid.
void blank_unknown_entities(char* text, uint32_t length)
{
    if (!text)
        return;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != '&')
            continue;
        // Room for nine characters and the closing zero.
        char name[10];
        uint32_t j = 0;
        while (j < 9 && i + 1 + j < length && text[i + 1 + j] != ';') {
            name[j] = text[i + 1 + j];
            ++j;
        }
        name[j] = 0;
        // A name of more than nine characters stops the scan before its ';' and so counts as not
        // closed.
        const bool closed = i + 1 + j < length && text[i + 1 + j] == ';';
        if (closed && is_known_entity_name(name)) {
            // Puts i on the ';', and the loop goes on after it.
            i += j + 1;
            continue;
        }
        // The '&', the collected characters and the one after them, but
        // never past the end of the text.
        uint32_t n = j + 2;
        // "&foo;" has j = 3, so 5 characters are blanked. "&ab" at the end of the text gives 4,
        // cut to the 3 that remain.
        if (n > length - i)
            n = length - i;
        fill_spaces(text, i, n);
        i += n - 1;
    }
}

} // namespace quil
