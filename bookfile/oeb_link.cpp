// Internal links: parsing, resolving against a base, composing, fragments,
// markers and query parameters, and the confinement of links from books.
#include "bookfile/oeb_link.h"

#include "bookfile/database_name.h"
#include "core/files/file_utils.h"
#include "core/text/string.h"
#include "core/text/text_utils.h"

#include <memory>
#include <new>

namespace quil {

// Turns link texts into a kind, a code and a stored text, and back again. parse splits off an
// "oeb:" command or a file path, resolve joins a relative path to a base link and keeps links from
// a book's pages within its folder or the library folder, and compose rebuilds the text. The flag
// text_encoded tells whether the stored path is percent-encoded; decoding and comparing depend on
// it. The fragment ("$" or "#" onward) is held apart from the text, and parse leaves it to its
// callers. The free functions at the end read markers and query parameters.
const OebWord OEB_COMMANDS[OEB_COMMAND_COUNT] = {
    {u"qst_iconlib", OEB_ICON_LIBRARY},
    {u"library", OEB_LIBRARY},
    {u"redirect", OEB_REDIRECT},
    {u"bookstore", OEB_BOOKSTORE},
    {u"bookmarks", OEB_BOOKMARKS},
    {u"about", OEB_ABOUT},
    {u"cart", OEB_CART},
    {u"database", OEB_REDIRECT},
};

const OebWord OEB_PARAMETERS[OEB_PARAMETER_COUNT] = {
    {u"name", OEB_PARAMETER_NAME},
    {u"cat", OEB_PARAMETER_CAT},
    {u"title", OEB_PARAMETER_TITLE},
    {u"action", OEB_PARAMETER_ACTION},
    {u"subpath", OEB_PARAMETER_SUBPATH},
    {u"param", OEB_PARAMETER_PARAM},
};

namespace {

// These two are row numbers in OEB_COMMANDS, so they must follow any change in the order of that
// table. parse needs the row because "redirect" and "database" share the code OEB_REDIRECT.
constexpr uint32_t COMMAND_REDIRECT_ENTRY = 2;
constexpr uint32_t COMMAND_DATABASE_ENTRY = 7;
constexpr char16_t SCHEME[] = u"oeb:";
constexpr uint32_t SCHEME_LENGTH = 4;
constexpr char16_t HISTORY_LINK[] = u"oeb:database?name=quillstone_history";
constexpr char16_t WORD_LIST_LINK[] = u"oeb:database?name=quillstone_wordlist";
// Files whose parts a link can name: a link from a page inside one is
// confined to the folder that holds it.
constexpr const char16_t* BOOK_EXTENSIONS[] = {u".prc", u".pdb", u".quil", u".enews"};

uint32_t length_of(const char16_t* s)
{
    uint32_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool starts_with(const SharedWString& text, const char16_t* prefix)
{
    const uint32_t n = length_of(prefix);
    return text.length() >= n && text.compare_chars(prefix, n, true) == 0;
}

// Compares the characters from from up to, but not including, to with the whole word, exactly and
// with case. A range of another length never matches, so "lib" is not taken for "library".
bool equals(const SharedWString& text, uint32_t from, uint32_t to, const char16_t* word)
{
    const uint32_t n = length_of(word);
    if (to - from != n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (text[from + i] != word[i])
            return false;
    }
    return true;
}

// The first "$" or "#" of the text, or its length.
uint32_t fragment_start(const SharedWString& text)
{
    // index_of_char gives the text's length when the character is absent, so the smaller of the
    // two is right with one mark, both or none.
    const uint32_t dollar = text.index_of_char(u'$');
    const uint32_t hash = text.index_of_char(u'#');
    return dollar < hash ? dollar : hash;
}

bool contains(const SharedWString& text, const char16_t* part)
{
    const SharedWString needle(part);
    return text.find(needle) < text.length();
}

// Index just past the last occurrence of part, or 0.
uint32_t end_of_last(const SharedWString& text, const char16_t* part)
{
    const uint32_t n = length_of(part);
    // i is the end of a candidate, tried from the right: in "a.prc/b.prc/c" the first match ends
    // at 11. The test i > 0 ends the loop for an empty part, where i >= n would hold forever.
    for (uint32_t i = text.length(); i >= n && i > 0; --i) {
        if (equals(text, i - n, i, part))
            return i;
    }
    return 0;
}

bool is_separator(char16_t c)
{
    return c == u'/' || c == u'\\';
}

// Folds only A to Z, so other letters compare exactly as they are written.
char16_t ascii_lower16(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The scheme of a text ("name:" at its start, RFC 3986 characters; a drive
// letter counts as one). False when the text begins with none.
bool has_scheme(const SharedWString& text, uint32_t& colon)
{
    auto letter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (text.is_empty() || !letter(text[0]))
        return false;
    for (uint32_t i = 1; i < text.length(); ++i) {
        const char16_t c = text[i];
        if (c == u':') {
            colon = i;
            return true;
        }
        // A character that no scheme may hold, such as "/", ends the search, so the colon in
        // "a/b:c" does not make a scheme. colon is set only when the result is true.
        if (!letter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'-' && c != u'.')
            return false;
    }
    return false;
}

// Only the text is folded, so name must be given in lower case. colon is the index has_scheme
// found, which is also the scheme's length.
bool scheme_is(const SharedWString& text, uint32_t colon, const char16_t* name)
{
    if (colon != length_of(name))
        return false;
    for (uint32_t i = 0; i < colon; ++i) {
        if (ascii_lower16(text[i]) != name[i])
            return false;
    }
    return true;
}

// A path with its "." and ".." components worked out and "/" between the
// rest. A ".." that would climb above the root of an absolute path stays at
// the root and sets escaped; a relative path keeps its leading "..".
bool normalize_path(const SharedWString& path, SharedWString& out, bool& escaped)
{
    escaped = false;
    const uint32_t n = path.length();
    // The result is never longer than the path, since each separator written stands for one read.
    // The extra element keeps the allocation from being empty for an empty path.
    std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[n + 1]);
    if (!buffer)
        return false;
    char16_t* w = buffer.get();
    uint32_t length = 0;
    const bool absolute = n > 0 && is_separator(path[0]);
    if (absolute)
        w[length++] = u'/';
    const uint32_t root = length;
    // The end of the leading ".." components of a relative path, which a
    // later ".." does not take away.
    uint32_t kept = root;
    for (uint32_t i = 0; i < n;) {
        uint32_t end = i;
        while (end < n && !is_separator(path[end]))
            ++end;
        const uint32_t len = end - i;
        const bool dot = len == 1 && path[i] == u'.';
        const bool dots = len == 2 && path[i] == u'.' && path[i + 1] == u'.';
        // Doubled separators, a trailing one and the leading one of an absolute path all show up
        // here as empty components.
        if (len == 0 || dot) {
            // an empty or "." component names the same folder
        } else if (dots && length > kept) {
            // Takes back the last component: for "/a/../../b" the first ".." cuts "/a" to "/", the
            // second finds nothing left and sets escaped, and the result is "/b".
            while (length > kept && w[length - 1] != u'/')
                --length;
            if (length > root)
                --length; // the separator before the dropped component
        } else if (dots && absolute) {
            escaped = true;
        } else {
            // A separator goes only between components, so a relative result does not start with
            // one and the root's is not doubled.
            if (length > root)
                w[length++] = u'/';
            for (uint32_t k = 0; k < len; ++k)
                w[length++] = path[i + k];
            // In "a/../../b" the second ".." has nothing to drop and is written, giving "../b".
            // Moving kept past it stops a further ".." from cancelling it, which would turn two
            // steps up into none.
            if (dots)
                kept = length;
        }
        i = end + 1;
    }
    SharedWString result;
    // A path such as "." or "a/.." leaves nothing, which is a valid empty result and not a
    // failure.
    if (length > 0 && !result.append_chars(w, length))
        return false;
    out = result;
    return true;
}

// The first book file of a path (its extension, A-Z folded): the length of
// the path up to and with that component, or 0 when none.
uint32_t book_prefix_length(const SharedWString& path)
{
    const uint32_t n = path.length();
    for (uint32_t i = 0; i < n;) {
        uint32_t end = i;
        while (end < n && !is_separator(path[end]))
            ++end;
        for (const char16_t* extension : BOOK_EXTENSIONS) {
            const uint32_t e = length_of(extension);
            // The component must have at least one character before the extension, so a folder
            // named just ".prc" is not a book.
            if (end - i <= e)
                continue;
            bool same = true;
            for (uint32_t k = 0; k < e && same; ++k)
                same = ascii_lower16(path[end - e + k]) == extension[k];
            // Components are tried from the left, so the outermost book wins:
            // "books/Guide.PRC/a.gif" gives 15, the end of "Guide.PRC".
            if (same)
                return end;
        }
        i = end + 1;
    }
    return 0;
}

// The folder part of a path: up to its last separator (the root's own
// separator kept); empty when it has none.
void folder_of(const SharedWString& path, SharedWString& out)
{
    uint32_t cut = path.length();
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    // Drops the separator itself unless it is the root's: "lib/a.prc" gives "lib", "/a.prc" gives
    // "/", and "a.prc" gives an empty folder.
    if (cut > 1)
        --cut;
    out.assign_substring(path, 0, cut);
}

// Whether a normalised path lies in a normalised folder (or is it).
bool lies_in(const SharedWString& path, const SharedWString& folder)
{
    uint32_t n = folder.length();
    if (n == 0) {
        // The current folder of a relative book path: relative paths that do
        // not climb out of it.
        return !path.is_empty() && path[0] != u'/' && !starts_with(path, u"..");
    }
    if (folder[n - 1] == u'/')
        --n; // the root
    if (n == 0)
        return !path.is_empty() && path[0] == u'/';
    if (path.length() < n || path.compare_chars(folder.chars(), n, true) != 0)
        return false;
    // The character after the folder must be a separator, or "lib2/x" would count as lying in
    // "lib".
    return path.length() == n || path[n] == u'/';
}

// Where a link from a page of a book may lead: the book's folder and the
// library folder.
struct LinkConfinement {
    // While false there is no restriction and the other fields mean nothing. confinement_of sets
    // it last, once the paths are filled in.
    bool active = false;
    SharedWString book_path; // normalised
    SharedWString book_folder;
    SharedWString library_folder;

    bool allows(const SharedWString& normalized) const
    {
        // An empty book_folder means the current folder, but an empty library_folder means none
        // was given. Without the is_empty test it would let in relative paths as if it were the
        // current folder too.
        return lies_in(normalized, book_folder)
            || (!library_folder.is_empty() && lies_in(normalized, library_folder));
    }
};

} // namespace

bool link_percent_encode(const SharedWString& text, SharedWString& out)
{
    // Works on a copy, so out keeps its old value when the coding fails.
    SharedWString coded(text);
    if (!coded.url_code(true, true))
        return false;
    out = coded;
    return true;
}

// Undoes percent escapes and turns "+" into a space. Each escape gives one character of value 0 to
// 255 ("%2F" gives 2 * 16 + 15 = 47, "/"); several are not joined into one. out changes only on
// success.
bool link_percent_decode(const SharedWString& text, SharedWString& out)
{
    const uint32_t n = text.length();
    SharedWString result;
    // Decoding never lengthens the text, so this one reservation covers the appends below, whose
    // results are not checked.
    if (n > 0 && !result.reserve(n))
        return false;
    for (uint32_t i = 0; i < n;) {
        const char16_t c = text[i];
        // A "%" with fewer than two characters after it is kept as it is, while one followed by
        // two characters that are not both hex digits fails the whole text.
        if (c == u'%' && n - i > 2) {
            uint8_t hi = 0;
            uint8_t lo = 0;
            if (!hex_digit_value(text[i + 1], hi) || !hex_digit_value(text[i + 2], lo))
                return false;
            result.append_raw_fill(char16_t(hi * 16 + lo), 1);
            i += 3;
            continue;
        }
        result.append_raw_fill(c == u'+' ? u' ' : c, 1);
        ++i;
    }
    out = result;
    return true;
}

// Sets kind, code, text, text_encoded and container_length, but never the fragment, which callers
// take from the link text themselves. keep_as_is matters only for file paths: they are stored as
// written instead of encoded. After a false return some fields may already have changed.
bool OebLink::parse(const SharedWString& link_text, bool keep_as_is)
{
    container_length = 0;
    const uint32_t cut = fragment_start(link_text);
    if (!starts_with(link_text, SCHEME)) {
        if (starts_with(link_text, u"http:"))
            return false;
        kind = LINK_FILE;
        code = 0;
        SharedWString path;
        path.assign_substring(link_text, 0, cut);
        text_encoded = false;
        if (keep_as_is) {
            text = path;
            return true;
        }
        if (!link_percent_encode(path, text))
            return false;
        text_encoded = true;
        return true;
    }
    text_encoded = false;
    uint32_t word_end = cut;
    bool code_fixed = false;
    uint32_t query = 0;
    // A "?" past the cut belongs to the fragment and starts no query. The command word then ends
    // at the cut.
    if (link_text.find_char(u'?', query, SCHEME_LENGTH) && query < cut) {
        word_end = query;
        // The query is stored with its "?", so compose can append it straight after the command
        // word.
        text.assign_substring(link_text, query, cut - query);
        const SharedWString history(HISTORY_LINK);
        const SharedWString word_list(WORD_LIST_LINK);
        // The whole link text is compared, fragment included. code_fixed keeps the code set here
        // from being replaced by the "database" row's OEB_REDIRECT further down.
        if (link_text.compare(history, false) == 0) {
            code = OEB_HISTORY;
            code_fixed = true;
        } else if (link_text.compare(word_list, false) == 0) {
            code = OEB_WORD_LIST;
            code_fixed = true;
        }
    } else {
        text.release();
    }
    uint32_t entry = 0;
    while (entry < OEB_COMMAND_COUNT
        && !equals(link_text, SCHEME_LENGTH, word_end, OEB_COMMANDS[entry].word))
        ++entry;
    if (entry == OEB_COMMAND_COUNT)
        return false;
    if (!code_fixed)
        code = OEB_COMMANDS[entry].code;
    kind = code == OEB_LIBRARY || code == OEB_BOOKMARKS || code == OEB_ABOUT ? LINK_SPECIAL_PAGE
                                                                             : LINK_COMMAND_PAGE;
    // A library link that names a title is treated as a redirect: "oeb:library?title=x" is stored
    // as kind LINK_REDIRECT and composes as "oeb:redirect?title=x".
    if (code == OEB_LIBRARY && (starts_with(text, u"?title=") || starts_with(text, u"?name="))) {
        kind = LINK_REDIRECT;
        code = OEB_REDIRECT;
    } else if (entry == COMMAND_REDIRECT_ENTRY) {
        // The row decides here, not the code. This also gives the history and word list links the
        // kind LINK_DATABASE_VIEW while they keep their own codes.
        kind = LINK_REDIRECT;
    } else if (entry == COMMAND_DATABASE_ENTRY) {
        kind = LINK_DATABASE_VIEW;
    }
    return true;
}

bool OebLink::parse_link_form(const SharedWString& link_text)
{
    if (!parse(link_text, true))
        return false;
    // The text is taken to be in the form compose gives with its query, where paths are already
    // encoded. Encoding it again would turn each "%" into an escape of its own.
    text_encoded = kind == LINK_FILE;
    return true;
}

bool OebLink::parse_encoded(const String& path)
{
    SharedWString wide;
    if (!wide.assign_string(path))
        return false;
    if (starts_with(wide, SCHEME) || starts_with(wide, u"http:"))
        return parse(wide, false);
    // A path is no link text: its "#" and "$" belong to the file's name
    // ("C# Guide.prc") and are encoded with the rest.
    container_length = 0;
    kind = LINK_FILE;
    code = 0;
    if (!link_percent_encode(wide, text))
        return false;
    text_encoded = true;
    return true;
}

bool OebLink::assign(const SharedWString& link_text, const OebLink* base)
{
    if (base)
        return resolve(link_text, *base);
    // Set before parse, so the fragment is replaced even when the text then turns out not to be a
    // link.
    if (!link_fragment_part(link_text, fragment))
        fragment.release();
    return parse(link_text, true);
}

bool OebLink::parse_book_part(const SharedWString& link_text, int32_t split)
{
    const bool ok = parse(link_text, true);
    // These follow parse because it resets container_length to 0 and chooses a kind of its own.
    // split counts characters of the stored text, up to the end of the book's name.
    container_length = split;
    kind = LINK_BOOK_PART;
    return ok;
}

// With with_query the result is the full text form; without it, the bare path or command, decoded
// if it was stored encoded. out is written only on success.
bool OebLink::compose(SharedWString& out, bool with_query) const
{
    SharedWString result;
    bool ok = true;
    switch (kind) {
    case LINK_COMMAND_PAGE: {
        uint32_t entry = 0;
        // Takes the first row with the code. Redirects and database views cannot go this way,
        // since they share a code and the search would give "redirect" for both, so their words
        // are fixed below.
        while (entry < OEB_COMMAND_COUNT && OEB_COMMANDS[entry].code != code)
            ++entry;
        if (entry == OEB_COMMAND_COUNT)
            return false;
        const OebWord& word = OEB_COMMANDS[entry];
        ok = result.append_chars(SCHEME, SCHEME_LENGTH)
            && result.append_chars(word.word, length_of(word.word)) && result.append(text);
        break;
    }
    case LINK_REDIRECT:
        ok = result.append_chars(u"oeb:redirect", 12) && result.append(text);
        break;
    case LINK_DATABASE_VIEW:
        ok = result.append_chars(u"oeb:database", 12) && result.append(text);
        break;
    case LINK_FILE:
    case LINK_BOOK_PART:
    case LINK_OBJECT_DATABASE:
        if (with_query && !text_encoded) {
            // The text form is the encoded one, so that parse_link_form
            // takes back exactly this path.
            SharedWString path;
            SharedWString query;
            const uint32_t mark = text.index_of_char(u'?');
            path.assign_substring(text, 0, mark);
            query.assign_tail(text, mark);
            // Only the path is encoded. The query is added afterwards so that its "?" still
            // separates the two.
            ok = link_percent_encode(path, result) && result.append(query);
            break;
        }
        result = text;
        break;
    case LINK_TEXT_ONLY:
        result = text;
        break;
    // A kind without a case, such as LINK_SPECIAL_PAGE, has no text form here and fails.
    default:
        return false;
    }
    if (!ok)
        return false;
    if (!with_query) {
        SharedWString path;
        // The query is cut before decoding. In the other order an escaped "%3F" in a file name
        // would become "?" and the name would be cut there.
        path.assign_substring(result, 0, result.index_of_char(u'?'));
        // Only a path the link code encoded is decoded: any other keeps its
        // "+" and "%" as the names of its files have them.
        if (text_encoded) {
            if (!link_percent_decode(path, result))
                return false;
        } else {
            result = path;
        }
    }
    out = result;
    return true;
}

void OebLink::to_string(String& out) const
{
    SharedWString composed;
    // Each failure of compose is reported as ERR_NO_MEMORY, also a bad escape or a kind it does
    // not handle, so the caller learns of it only through the string's error.
    if (!compose(composed, false) || !composed.to_string(out))
        out.set_error(ERR_NO_MEMORY);
}

bool OebLink::compose_with_fragment(SharedWString& out) const
{
    SharedWString result;
    if (!compose(result, true) || !result.append(fragment))
        return false;
    out = result;
    return true;
}

bool OebLink::set_position_marker(uint32_t n)
{
    // Number 5 gives "$5", which link_marker_value reads back as 5.
    SharedWString marker;
    if (!marker.append_fill(u'$', 1) || !marker.append_unsigned(n))
        return false;
    fragment = marker;
    return true;
}

bool OebLink::set_offset_marker(uint32_t n)
{
    SharedWString marker;
    // Offset 120 gives "##-pos120", the form link_offset_of_fragment reads.
    if (!marker.append_chars(u"##-pos", 6) || !marker.append_unsigned(n))
        return false;
    fragment = marker;
    return true;
}

bool OebLink::set_entry_marker(const SharedWString& path)
{
    SharedWString marker;
    if (!marker.append_chars(u"$eo=", 4) || !marker.append_part(path, 0, path.index_of_char(u'?')))
        return false;
    fragment = marker;
    return true;
}

bool OebLink::set_database_name(const SharedWString& name)
{
    SharedWString safe;
    if (!sanitize_database_name(name, safe))
        return false;
    SharedWString query;
    if (!query.append_chars(u"?name=", 6) || !query.append(safe))
        return false;
    // The same text parse leaves for an "oeb:database?name=" link, so compose gives that link
    // back. code stays as it was; neither compose nor compare looks at it for this kind.
    text = query;
    text_encoded = false;
    kind = LINK_DATABASE_VIEW;
    return true;
}

// Orders by kind, then by code for command pages, then by text; the fragment and container_length
// do not count. Texts are compared as stored, so an encoded and a plain form of one path can
// differ.
int OebLink::compare(const OebLink& other) const
{
    auto order = [](uint32_t k) { return k == LINK_OBJECT_DATABASE ? uint32_t(LINK_FILE) : k; };
    const uint32_t a = order(kind);
    const uint32_t b = order(other.kind);
    if (a != b)
        return a < b ? -1 : 1;
    if (a == LINK_COMMAND_PAGE && code != other.code)
        return code < other.code ? -1 : 1;
    return text.compare(other.text, false);
}

int OebLink::compare_with_fragment(const OebLink& other, const SharedWString& other_fragment) const
{
    const int order = compare(other);
    return order != 0 ? order : fragment.compare(other_fragment, false);
}

namespace {

// The place a link of a book's page may name, or inactive for other bases.
bool confinement_of(
    const OebLink& base, const SharedWString& library_folder, LinkConfinement& confinement)
{
    if (base.kind != LINK_FILE && base.kind != LINK_BOOK_PART && base.kind != LINK_OBJECT_DATABASE)
        return true;
    SharedWString path;
    if (!base.compose(path, false))
        return false;
    uint32_t book = 0;
    if (base.kind == LINK_BOOK_PART) {
        // The book's characters, counted in the text as it is stored.
        SharedWString stored;
        // container_length counts stored characters, which may be escapes, so the book is cut out
        // first and decoded after. Without a split the whole text is the book.
        stored.assign_substring(base.text, 0,
            base.container_length > 0 ? uint32_t(base.container_length) : base.text.length());
        if (base.text_encoded && !link_percent_decode(stored, path))
            return false;
        if (!base.text_encoded)
            path = stored;
        book = path.length();
    } else {
        book = book_prefix_length(path);
        if (book == 0)
            return true;
    }
    SharedWString book_path;
    book_path.assign_substring(path, 0, book);
    bool escaped = false;
    if (!normalize_path(book_path, confinement.book_path, escaped))
        return false;
    folder_of(confinement.book_path, confinement.book_folder);
    if (!library_folder.is_empty()
        && !normalize_path(library_folder, confinement.library_folder, escaped))
        return false;
    confinement.active = true;
    return true;
}

} // namespace

bool OebLink::resolve(
    const SharedWString& link_text, const OebLink& base, const SharedWString& library_folder)
{
    // Starts as a copy of the base, so a link that is only a fragment needs nothing more. On
    // failure the object is left with the base's values, not its earlier ones.
    text = base.text;
    text_encoded = base.text_encoded;
    container_length = base.container_length;
    kind = base.kind;
    code = base.code;
    extra = base.extra;
    fragment.release();

    OebLink r;
    (void)link_fragment_part(link_text, r.fragment);
    if (!r.parse(link_text, true))
        return false;
    LinkConfinement confinement;
    if (!confinement_of(base, library_folder, confinement))
        return false;
    const bool file_link
        = r.kind == LINK_FILE || r.kind == LINK_BOOK_PART || r.kind == LINK_OBJECT_DATABASE;
    String r_path;
    // For a kind compose cannot write, this only sets an error in r_path, which does no harm
    // because the path is looked at for file links alone.
    r.to_string(r_path);
    const bool absolute = file_link && is_absolute_path(r_path);
    if (confinement.active && file_link) {
        // A book's page names files of its own folder: it has no business
        // with absolute paths, drives or schemes the reader does not know.
        uint32_t colon = 0;
        if (absolute)
            return false;
        if (has_scheme(r.text, colon) && !scheme_is(r.text, colon, u"http")
            && !scheme_is(r.text, colon, u"https"))
            return false;
    }
    // Links that need no base folder stand on their own: commands, absolute paths and whatever is
    // followed from a command page.
    if (base.kind == LINK_COMMAND_PAGE || !file_link || absolute) {
        *this = r;
        return true;
    }
    if (base.kind != LINK_FILE && base.kind != LINK_BOOK_PART && base.kind != LINK_OBJECT_DATABASE)
        return false;
    code = 0;
    // Only a fragment was given, so the target is another place in the base's own document.
    if (r.text.is_empty()) {
        fragment = r.fragment;
        return true;
    }
    SharedWString b;
    if (!base.compose(b, false))
        return false;
    // A link to another book starts from the folder holding the current one, not from inside it:
    // with base "lib/a.prc/p.htm", "b.prc" becomes "lib/b.prc".
    if (contains(r.text, u".prc") && contains(b, u".prc"))
        b.assign_substring(b, 0, end_of_last(b, u".prc"));
    SharedWString query;
    // The query is set aside so that slashes and dots in it are not worked out as path components,
    // and is added back after the encoding.
    query.assign_tail(r.text, r.text.index_of_char(u'?'));
    SharedWString relative;
    if (!r.compose(relative, false))
        return false;
    // The base's folder (none for a bare relative file name), then the link.
    SharedWString joined;
    uint32_t cut = b.length();
    while (cut > 0 && !is_separator(b[cut - 1]))
        --cut;
    if (!joined.append_part(b, 0, cut) || !joined.append(relative))
        return false;
    SharedWString merged;
    bool escaped = false;
    if (!normalize_path(joined, merged, escaped))
        return false;
    // Judged on the merged path, so it is the end of the link that counts. From
    // "/books/a.prc/p.htm", "../b.htm" gives "/books/b.htm" and is allowed; "../../x.htm" gives
    // "/x.htm" and is refused.
    if (confinement.active && (escaped || !confinement.allows(merged)))
        return false;
    SharedWString encoded;
    if (!link_percent_encode(merged, encoded) || !encoded.append(query))
        return false;
    if (base.kind == LINK_BOOK_PART) {
        // The split must count the stored (encoded) characters of the book,
        // and a link that leaves the book names a plain file.
        const SharedWString& book = confinement.book_path;
        // The link stays in the book only if a separator follows the book's path: for
        // "/books/a.prc" the character at 12 must be "/". confinement is filled in for each base
        // of kind LINK_BOOK_PART that gets this far.
        if (merged.length() > book.length()
            && merged.compare_chars(book.chars(), book.length(), true) == 0
            && merged[book.length()] == u'/') {
            SharedWString book_encoded;
            if (!link_percent_encode(book, book_encoded))
                return false;
            container_length = int32_t(book_encoded.length());
        } else {
            kind = LINK_FILE;
            container_length = 0;
        }
    }
    text = encoded;
    text_encoded = true;
    fragment = r.fragment;
    return true;
}

bool link_query_part(const SharedWString& text, SharedWString& out, bool with_mark)
{
    uint32_t mark = 0;
    if (!text.find_char(u'?', mark))
        return false;
    // The tail runs to the end of the text, so a fragment after the query comes along. out is
    // untouched when there is no "?".
    out.assign_tail(text, with_mark ? mark : mark + 1);
    return true;
}

bool link_fragment_part(const SharedWString& text, SharedWString& out)
{
    // out is replaced in either case, and becomes empty when the text has no fragment.
    out.assign_tail(text, fragment_start(text));
    return !out.is_empty();
}

bool link_hash_part(const SharedWString& text, SharedWString& out)
{
    // Unlike link_fragment_part, a "$" does not count: "a$5#b" gives "#b", not "$5#b".
    out.assign_tail(text, text.index_of_char(u'#'));
    return !out.is_empty();
}

bool link_has_hash(const SharedWString& text)
{
    return text.index_of_char(u'#') < text.length();
}

bool link_has_offset_fragment(const SharedWString& text)
{
    const uint32_t hash = text.index_of_char(u'#');
    // hash + 1 < length is false both for a missing "#", where hash is the length, and for one at
    // the very end, so the second character is read only when it exists.
    return hash + 1 < text.length() && text[hash + 1] == u'#';
}

namespace {

// A whole run of decimal digits as a number of at most 32 bits; -1 when the
// run is empty, holds anything else or is larger.
int64_t decimal_run(const SharedWString& text, uint32_t from, uint32_t to)
{
    if (from >= to)
        return -1;
    int64_t value = 0;
    for (uint32_t i = from; i < to; ++i) {
        const char16_t c = text[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        // Tested after each digit, so value cannot overflow however long the run is: 4294967295
        // passes and 4294967296 gives -1.
        if (value > int64_t(UINT32_MAX))
            return -1;
    }
    return value;
}

} // namespace

int64_t link_offset_of_fragment(const SharedWString& fragment)
{
    if (!starts_with(fragment, u"##"))
        return -1;
    const uint32_t n = fragment.length();
    // Starts past "##-" and goes through the parts between "-" signs. In "##-x1-pos7" the part
    // "x1" is too short, and "pos7" gives 7. A "pos" with no valid number is passed over too.
    for (uint32_t i = 3; i < n;) {
        const uint32_t end = fragment.index_of_char(u'-', i);
        if (end - i >= 3 && equals(fragment, i, i + 3, u"pos")) {
            const int64_t value = decimal_run(fragment, i + 3, end);
            if (value >= 0)
                return value;
        }
        i = end + 1;
    }
    return -1;
}

bool link_marker_value(const SharedWString& text, int64_t& number_out, SharedWString& name_out)
{
    number_out = -1;
    uint32_t mark = 0;
    if (!text.find_char(u'$', mark))
        return false;
    // The whole rest must be digits to count as a number: "$5" gives 5 and an empty name, "$eo=a"
    // gives -1 and the name "eo=a".
    const int64_t value = decimal_run(text, mark + 1, text.length());
    if (value >= 0) {
        number_out = value;
        name_out.release();
    } else {
        name_out.assign_tail(text, mark + 1);
    }
    return true;
}

bool parse_link_parameters(
    const SharedWString& text, ChunkArray<int32_t>& codes, ChunkArray<SharedWString>& values)
{
    uint32_t mark = 0;
    if (!text.find_char(u'?', mark))
        return false;
    // The arrays may already hold entries; the result tells whether this call added some, not
    // whether they are empty.
    const uint32_t start = codes.count();
    const uint32_t from = mark + 1;
    uint32_t end = text.index_of_char(u'#', from);
    const uint32_t dollar = text.index_of_char(u'$', from);
    end = dollar < end ? dollar : end;
    for (uint32_t i = from; i < end;) {
        uint32_t equal = text.index_of_char(u'=', i, int32_t(end));
        // A part without "=" or with an empty name ends the reading, and the parameters found
        // before it are kept.
        if (equal == end || equal == i)
            break;
        // Unknown names are kept as OEB_PARAMETER_OTHER, so "?name=a&x=1" gives two entries, the
        // second with the value "1".
        int32_t parameter = OEB_PARAMETER_OTHER;
        for (const OebWord& word : OEB_PARAMETERS) {
            if (equals(text, i, equal, word.word)) {
                parameter = word.code;
                break;
            }
        }
        // The value runs to the next "&", so a further "=" belongs to it: "name=a=b" has the value
        // "a=b". Values are stored as written, without decoding.
        const uint32_t value_end = text.index_of_char(u'&', equal + 1, int32_t(end));
        SharedWString value;
        value.assign_substring(text, equal + 1, value_end - equal - 1);
        if (codes.append(parameter) < 0 || values.append(value) < 0)
            return codes.count() > start;
        i = value_end + 1;
    }
    return codes.count() > start;
}

bool oeb_anchor_link_test(const SharedWString& link_text)
{
    OebLink link;
    // A text that does not parse counts as no such link. Only the kind is asked for, so the path
    // need not be encoded.
    return link.parse(link_text, true) && link.is_command_page_or_book_part();
}

} // namespace quil
